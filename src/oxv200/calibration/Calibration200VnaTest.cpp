// The VNA one-port engineering test bench of the larger series: test frequency lists, the
// standards and a device under test measured point by point, stored calibrations dumped, the
// raw bridge-path amplitudes, and the process-wide acquisition values. Every result goes to a
// file in the engineering directory.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/vna/OnePortCorrection.h"
#include "gpmeas/vna/VNACoaxCalKitCorrection.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv/VnaTuning.h"
#include "oxv200/calibration/Calibration200.h"

namespace OXV200_API {

using OXV_API::ReturnStatus;
using OXV_API::VNASrcPowerLevel;
using STDID = DSPL::iVNAOnePortCalibConstant::VNA1P_STDID;
namespace Status = OXV_API::Status;

namespace {

constexpr const char* kFreqListPrefix = "c:\\temp\\_wendrill\\wd_vnaFreqList";
constexpr const char* kTempConstantFile = "c:\\temp\\_wendrill\\Tempwd_vnaOnePortCC.bin";
constexpr const char* kStandardFiles[3] = {"c:\\temp\\_wendrill\\wd_rcOPEN.csv", "c:\\temp\\_wendrill\\wd_rcSHORT.csv",
                                           "c:\\temp\\_wendrill\\wd_rcLOAD.csv"};
constexpr const char* kSaveTestFiles[3] = {"c:\\temp\\_wendrill\\wd_vnaOPENSaveTest.csv",
                                           "c:\\temp\\_wendrill\\wd_vnaSHORTSaveTest.csv",
                                           "c:\\temp\\_wendrill\\wd_vnaLOADSaveTest.csv"};
constexpr const char* kKitSaveTestFile = "c:\\temp\\_wendrill\\wd_vnaCalKitInfoSaveTest.txt";
constexpr const char* kRawDutFile = "c:\\temp\\_wendrill\\wd_unRcDUT.csv";
constexpr const char* kCorrectedDutFile = "c:\\temp\\_wendrill\\wd_rcDUT.csv";
constexpr const char* kCalTermFiles[3] = {"c:\\temp\\_wendrill\\wd_DebugCalEd.csv", "c:\\temp\\_wendrill\\wd_DebugCalEs.csv",
                                          "c:\\temp\\_wendrill\\wd_DebugCalEr.csv"};
constexpr const char* kMeasTermFiles[3] = {"c:\\temp\\_wendrill\\wd_DebugMeasEd.csv",
                                           "c:\\temp\\_wendrill\\wd_DebugMeasEs.csv",
                                           "c:\\temp\\_wendrill\\wd_DebugMeasEr.csv"};
constexpr const char* kBridgeFiles[3] = {"c:\\temp\\_wendrill\\wd_estAmpCrossover.csv",
                                         "c:\\temp\\_wendrill\\wd_estAmpReference.csv",
                                         "c:\\temp\\_wendrill\\wd_estAmpReflection.csv"};
// A test list longer than this is a typing error, not a measurement plan.
constexpr std::int64_t kMaxTestPoints = 1000000;
constexpr std::int64_t kBridgeRecordLength = 56000;
constexpr double kOverrangeAmplitude = 999.999;

// The two test lists, shared by every instrument of the process.
struct TestLists {
    std::mutex mutex;
    std::vector<double> standard;
    std::vector<double> dut;
};
TestLists& Lists() {
    static TestLists lists;
    return lists;
}

// The bench's result files are engineering dumps: saved whole, without syncs.
constexpr DSPL::ReplaceFileOptions kDumpSave{.durability = DSPL::SaveDurability::kScratch};

// Puts a written dump in place: 3003 when it could not be written whole (the old file stays).
ReturnStatus Finish(DSPL::FileSave& file) {
    return file.Commit() == DSPL::ReplaceFileResult::kOk ? Status::kOk : Status::kOpeningFile;
}

// What a failed DSP step of the correction means to the bench.
template <class F>
ReturnStatus Dspl(F&& f) {
    try {
        f();
        return Status::kOk;
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }
}

ReturnStatus DumpTerm(const char* path, const DSPL::VecReal64& f, const DSPL::VecCplx64& term,
                      const std::vector<double>& temperature) {
    const DSPL::Int32 n = term.GetSize();
    if (f.GetSize() != n || static_cast<DSPL::Int32>(temperature.size()) != n) return Status::kParameterError;
    std::vector<double> freq(static_cast<std::size_t>(n)), re(freq.size()), im(freq.size());
    for (DSPL::Int32 i = 0; i < n; ++i) {
        freq[static_cast<std::size_t>(i)] = f[i];
        re[static_cast<std::size_t>(i)] = term[i].re;
        im[static_cast<std::size_t>(i)] = term[i].im;
    }
    return cCalibration200::DumpVNAOnePortRC(path, n, freq.data(), re.data(), im.data(), temperature.data());
}

// Parses one list line as a whole finite number (surrounding blanks allowed).
bool ParseFrequency(const std::string& line, double& out) {
    const char* begin = line.c_str();
    char* end = nullptr;
    errno = 0;
    out = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(out)) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == ',') ++end;
    return *end == '\0';
}

}  // namespace

std::vector<double> cCalibration200::VnaTestStandardList() {
    std::lock_guard<std::mutex> lock(Lists().mutex);
    return Lists().standard;
}

std::vector<double> cCalibration200::VnaTestDutList() {
    std::lock_guard<std::mutex> lock(Lists().mutex);
    return Lists().dut;
}

// ---- dumps ----

ReturnStatus cCalibration200::DumpVNAOnePortRC(const char* path, int n, const double* f, const double* re,
                                               const double* im, const double* temperature) {
    if (path == nullptr || n < 0 || (n > 0 && (f == nullptr || re == nullptr || im == nullptr || temperature == nullptr))) {
        return Status::kParameterError;
    }
    DSPL::FileSave file(DSPL::EngineeringDir::PathFor(path), kDumpSave);
    if (!file) return Status::kOpeningFile;
    std::fprintf(file.Stream(), "%%Freq, RC Real, RC Imag, Return Loss, Temp\n");
    for (int i = 0; i < n; ++i) {
        std::fprintf(file.Stream(), "%.16g,%.16g,%.16g,%.16g,%.2f,\n", f[i], re[i], im[i],
                     10.0 * std::log10(re[i] * re[i] + im[i] * im[i]), temperature[i]);
    }
    return Finish(file);
}

ReturnStatus cCalibration200::DumpVNAOnePortRC(const char* path, const DSPL::VecReal64& f, const DSPL::VecReal64& re,
                                               const DSPL::VecReal64& im, const DSPL::VecReal64& temperature) {
    const DSPL::Int32 n = f.GetSize();
    if (re.GetSize() != n || im.GetSize() != n || temperature.GetSize() != n) return Status::kParameterError;
    if (n == 0) return DumpVNAOnePortRC(path, 0, nullptr, nullptr, nullptr, nullptr);
    return DumpVNAOnePortRC(path, n, f.GetPtr(0), re.GetPtr(0), im.GetPtr(0), temperature.GetPtr(0));
}

ReturnStatus cCalibration200::DumpVNAOnePortCalKitInfo(const char* path, const OXV_API::VNA_OnePortCal_CalKitInfo& kit) {
    if (path == nullptr) return Status::kParameterError;
    DSPL::FileSave file(DSPL::EngineeringDir::PathFor(path), kDumpSave);
    if (!file) return Status::kOpeningFile;
    std::FILE* out = file.Stream();
    std::fprintf(out, "Calibration kit short parameters:\n---------------------------------\n");
    std::fprintf(out, "shortOffsetDelay %f\nshortOffsetZ0 %f\nshortOffsetLoss %f\n", kit.shortOffsetDelay,
                 kit.shortOffsetZ0, kit.shortOffsetLoss);
    std::fprintf(out, "shortL0 %f\nshortL1 %f\nshortL2 %f\nshortL3 %f\n\n", kit.shortL0, kit.shortL1, kit.shortL2,
                 kit.shortL3);
    std::fprintf(out, "Calibration kit open parameters:\n--------------------------------\n");
    std::fprintf(out, "openOffsetDelay %f\nopenOffsetZ0 %f\nopenOffsetLoss %f\n", kit.openOffsetDelay, kit.openOffsetZ0,
                 kit.openOffsetLoss);
    std::fprintf(out, "openL0 %f\nopenL1 %f\nopenL2 %f\nopenL3 %f\n", kit.openL0, kit.openL1, kit.openL2, kit.openL3);
    return Finish(file);
}

// ---- measurements ----

ReturnStatus cCalibration200::VNA_OnePort_TestMeasureSTD(VNASrcPowerLevel level, STDID id, int n, const double* freqs) {
    if (n <= 0 || freqs == nullptr) return Status::kParameterError;
    if (_rf.QueryLOHWRevision() == 1) {
        if (OXV_API::iLO* pll = _rf.getPLL()) pll->SetDisableLO1FreqOffset(true);
    }
    std::vector<double> re(static_cast<std::size_t>(n)), im(re.size()), temperature(re.size());
    const ReturnStatus status = VNAOnePortSweepAcqCore(n, freqs, re.data(), im.data(), temperature.data());
    if (status != Status::kOk) return status;
    return CAL_VNA_OnePort_SetCalData(level, id, n, re.data(), im.data(), temperature.data());
}

ReturnStatus cCalibration200::VNA_OnePort_TestSaveStandard(STDID id) {
    DSPL::VecReal64 f, re, im, temperature;
    const ReturnStatus status = CAL_VNA_OnePort_GetCalData(VNASrcPowerLevel{0}, id, f, re, im, temperature);
    if (status != Status::kOk) return status;
    if (id < 0 || id > 2) return Status::kOk;
    return DumpVNAOnePortRC(kStandardFiles[id], f, re, im, temperature);
}

ReturnStatus cCalibration200::VNA_OnePort_TestSaveToFlash() {
    ReturnStatus status = CAL_VNA_OnePort_SaveCalData();
    if (status == Status::kOk) status = CAL_VNA_OnePort_RecallCalData();
    OXV_API::VNA_OnePortCal_CalKitInfo kit{};
    if (status == Status::kOk) status = CAL_VNA_OnePort_GetCalibKitInfo(kit);
    if (status == Status::kOk) status = DumpVNAOnePortCalKitInfo(kKitSaveTestFile, kit);
    for (int id = 0; id < 3 && status == Status::kOk; ++id) {
        DSPL::VecReal64 f, re, im, temperature;
        status = CAL_VNA_OnePort_GetCalData(VNASrcPowerLevel{0}, STDID{id}, f, re, im, temperature);
        if (status == Status::kOk) status = DumpVNAOnePortRC(kSaveTestFiles[id], f, re, im, temperature);
    }
    return status;
}

ReturnStatus cCalibration200::VNA_OnePort_TestMeasureDUT(VNASrcPowerLevel level, int n, const double* freqs,
                                                         bool applyCal, bool otherFreqs, bool useModels) {
    if (n <= 0 || freqs == nullptr) return Status::kParameterError;
    if (_rf.QueryLOHWRevision() == 1) {
        if (OXV_API::iLO* pll = _rf.getPLL()) pll->SetDisableLO1FreqOffset(true);
    }
    DSPL::VecReal64 calFreqs;
    DSPL::MatReal64 calRe, calIm, calTemp;
    ReturnStatus status = Status::kOk;
    if (applyCal) {
        status = CAL_VNA_OnePort_GetCalData(level, calFreqs, calRe, calIm, calTemp);
        if (status != Status::kOk) return status;
    }
    std::vector<double> re(static_cast<std::size_t>(n)), im(re.size()), temperature(re.size());
    status = VNAOnePortSweepAcqCore(n, freqs, re.data(), im.data(), temperature.data());
    if (status != Status::kOk) return status;
    status = DumpVNAOnePortRC(kRawDutFile, n, freqs, re.data(), im.data(), temperature.data());
    if (!applyCal) return status;

    OXV_API::VNA_OnePortCal_CalKitInfo kit{};
    status = CAL_VNA_OnePort_GetCalibKitInfo(kit);
    if (status != Status::kOk) return status;
    DSPL::VNACoaxCalKitCorrection model;
    DSPL::VNACoaxCalKitCorrection::VNACoaxCalKitInfo& k = model.m_calKitInfo;
    k.m_openOffsetDelay = kit.openOffsetDelay * 1e-12;
    k.m_openOffsetZ0 = kit.openOffsetZ0;
    k.m_openOffsetLoss = kit.openOffsetLoss;
    k.m_openC0 = kit.openL0 * 1e-15;
    k.m_openC1 = kit.openL1 * 1e-27;
    k.m_openC2 = kit.openL2 * 1e-36;
    k.m_openC3 = kit.openL3 * 1e-45;
    k.m_shortOffsetDelay = kit.shortOffsetDelay * 1e-12;
    // Kits were recorded with the short's impedance and loss either way round: a 50 ohm first
    // value is the impedance.
    if (kit.shortOffsetZ0 >= 49.99999 && kit.shortOffsetZ0 <= 50.00001) {
        k.m_shortOffsetZ0 = kit.shortOffsetZ0;
        k.m_shortOffsetLoss = kit.shortOffsetLoss;
    } else {
        k.m_shortOffsetLoss = kit.shortOffsetZ0;
        k.m_shortOffsetZ0 = kit.shortOffsetLoss;
    }
    k.m_shortL0 = kit.shortL0 * 1e-12;
    k.m_shortL1 = kit.shortL1 * 1e-24;
    k.m_shortL2 = kit.shortL2 * 1e-33;
    k.m_shortL3 = kit.shortL3 * 1e-42;

    DSPL::VecReal64 measFreqs;
    measFreqs.Resize(n);
    DSPL::VecCplx64 raw, corrected;
    raw.Resize(n);
    for (int i = 0; i < n; ++i) {
        measFreqs[i] = freqs[i];
        raw[i] = DSPL::Cplx64{re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]};
    }
    DSPL::MatReal64 bands;
    status = _hw.GetVNAFreqBandRange(bands);
    if (status != Status::kOk) return status;
    DSPL::VnaOnePortCorrection correction;
    status = Dspl([&] {
        DSPL::VecCplx64 openModel, shortModel;
        model.ComputeOpenReflectionCoefficient(openModel, calFreqs);
        model.ComputeShortReflectionCoefficient(shortModel, calFreqs);
        if (useModels) {
            correction.Init(calFreqs, calRe, calIm, bands, openModel, shortModel);
        } else {
            correction.Init(calFreqs, calRe, calIm, bands);
        }
        if (!correction.IsCalValid()) DSPL_THROW(DSPL::DSPLErrorCode::UnexpectedSoftwareError);
        correction.SetMeasurementFrequencies(measFreqs);
        correction.ApplyCorrection(corrected, raw, otherFreqs);
    });
    if (status != Status::kOk) return status;
    if (corrected.GetSize() != n) return Status::kFailed;
    std::vector<double> cre(re.size()), cim(re.size());
    for (int i = 0; i < n; ++i) {
        cre[static_cast<std::size_t>(i)] = corrected[i].re;
        cim[static_cast<std::size_t>(i)] = corrected[i].im;
    }
    status = DumpVNAOnePortRC(kCorrectedDutFile, n, freqs, cre.data(), cim.data(), temperature.data());
    if (status != Status::kOk) return status;
    // The calibration-frequency terms carry the calibration's own temperatures (the mean over
    // the standards at each frequency); the measurement-frequency terms the measured ones.
    std::vector<double> calTemperature(static_cast<std::size_t>(calFreqs.GetSize()), 0.0);
    for (DSPL::Int32 j = 0; j < calFreqs.GetSize() && calTemp.GetRows() > 0 && j < calTemp.GetCols(); ++j) {
        double sum = 0.0;
        for (DSPL::Int32 r = 0; r < calTemp.GetRows(); ++r) sum += calTemp[r][j];
        calTemperature[static_cast<std::size_t>(j)] = sum / calTemp.GetRows();
    }
    const DSPL::VecCplx64* calTerms[3] = {&correction.GetEd(), &correction.GetEs(), &correction.GetEr()};
    const DSPL::VecCplx64* measTerms[3] = {&correction.GetWorkingEd(), &correction.GetWorkingEs(),
                                           &correction.GetWorkingEr()};
    for (int t = 0; t < 3 && status == Status::kOk; ++t) {
        status = DumpTerm(kCalTermFiles[t], calFreqs, *calTerms[t], calTemperature);
    }
    for (int t = 0; t < 3 && status == Status::kOk; ++t) {
        status = DumpTerm(kMeasTermFiles[t], measFreqs, *measTerms[t], temperature);
    }
    return status;
}

ReturnStatus cCalibration200::ComputeBridgePathAmplitude(std::int32_t path, int n, const double* freqs) {
    if (path < 1 || path > 3 || n <= 0 || freqs == nullptr) return Status::kParameterError;
    ReturnStatus status = VNA_OnePort_SetMeasurementConfiguration(path);
    if (status != Status::kOk) return status;
    (void)_dataManager.SetIQRecordLength(kBridgeRecordLength);
    std::vector<double> amplitude(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        status = CAL_VNA_OnePort_SetFrequency(freqs[i]);
        if (status != Status::kOk) return status;
        // One capture of raw ADC samples (the device object's record, scaled to volts).
        DSPL::VecReal32 samples;
        status = _dataManager.Run(0);
        bool ready = false;
        if (status == Status::kOk) status = _dataManager.WaitForIQDataReady(1000, &ready);
        if (status == Status::kOk && !ready) status = Status::kDataNotReady;
        std::uint64_t stamp = 0;
        if (status == Status::kOk) {
            status = _iqConsumer.GetADCData(&samples, AdcPoints(), 1.0f / 32767.0f, &stamp);
        }
        if (status == Status::kOk) {
            OXV_API::IQHeader header{};
            status = _dataManager.GetIQHeader(&header);
            if (status == Status::kOk && (header.acqFlags & 0x1u) != 0) status = Status::kErrorADCOverrange;
        }
        (void)_dataManager.Stop();
        if (status == Status::kErrorADCOverrange) {
            amplitude[static_cast<std::size_t>(i)] = kOverrangeAmplitude;
            continue;
        }
        if (status != Status::kOk) return status;
        double dBm = 0.0;
        status = _iqConsumer.GetADCDataPower(&dBm, &samples);
        if (status != Status::kOk) return status;
        amplitude[static_cast<std::size_t>(i)] = dBm + _constants->TotalPathGain();
    }
    DSPL::FileSave file(DSPL::EngineeringDir::PathFor(kBridgeFiles[path - 1]), kDumpSave);
    if (!file) return Status::kOpeningFile;
    for (int i = 0; i < n; ++i) {
        std::fprintf(file.Stream(), "%.16g,%.16g\n", freqs[i], amplitude[static_cast<std::size_t>(i)]);
    }
    const ReturnStatus written = Finish(file);
    return written != Status::kOk ? written : status;
}

// ---- the test step ----

ReturnStatus cCalibration200::CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType test, double p1, double p2, double p3,
                                                         double p4) {
    TestLists& lists = Lists();
    const auto makeLists = [&](std::vector<double> dut, std::vector<double> standard) {
        OXV_API::VNA_OnePortCal_CalKitInfo kit{};
        SetVnaCalKitDefault(kit);
        const auto stdCount = static_cast<int>(standard.size());
        const auto dutCount = static_cast<int>(dut.size());
        {
            std::lock_guard<std::mutex> lock(lists.mutex);
            lists.dut = std::move(dut);
            lists.standard = standard;
        }
        const ReturnStatus status = CAL_VNA_OnePort_InitCalData(3, stdCount, standard.empty() ? nullptr : standard.data(), kit);
        GlobalVna_DutNumPts = dutCount;
        GlobalVna_StdNumPts = stdCount;
        return status;
    };
    const auto standardMeasure = [&](int id) {
        const std::vector<double> list = VnaTestStandardList();
        return VNA_OnePort_TestMeasureSTD(VNASrcPowerLevel{0}, STDID{id}, static_cast<int>(list.size()), list.data());
    };

    switch (static_cast<std::int32_t>(test)) {
        case 0: {
            if (!std::isfinite(p1) || !std::isfinite(p2) || !std::isfinite(p3)) return Status::kParameterError;
            std::vector<double> list;
            if (p3 >= 0) {
                if (p3 == 0 && p1 <= p2) return Status::kParameterError;  // would never end
                std::int64_t count = 0;
                for (double v = p1; v <= p2; v += p3) {
                    if (++count > kMaxTestPoints) return Status::kParameterError;
                }
                if (p2 > p1 + static_cast<double>(count - 1) * p3) ++count;
                for (std::int64_t k = 0; k < count; ++k) list.push_back(p1 + static_cast<double>(k) * p3);
                if (!list.empty()) {
                    double lo = 0.0, hi = 0.0;
                    if (_dataManager.VNAGetMinMaxFreq(&lo, &hi) == Status::kOk && list.back() > hi) {
                        // The last value comes down to the maximum; values it would now lie
                        // below or on go, so the list stays ascending.
                        list.back() = hi;
                        while (list.size() > 1 && list[list.size() - 2] >= hi) list.erase(list.end() - 2);
                    }
                }
            } else {
                const double copies = std::trunc(-p3);
                if (copies > static_cast<double>(kMaxTestPoints)) return Status::kParameterError;
                list.assign(static_cast<std::size_t>(copies), p1);
            }
            DSPL::VecReal64 merged;
            const ReturnStatus edges =
                _hw.VNAOnePortInsertBandEdgeCalFreqs(static_cast<std::int32_t>(list.size()), list.data(), merged);
            std::vector<double> standard;
            if (edges == Status::kOk) {
                for (DSPL::Int32 i = 0; i < merged.GetSize(); ++i) standard.push_back(merged[i]);
            } else {
                standard = list;  // a product without the band plan: the list as it is
            }
            return makeLists(std::move(list), std::move(standard));
        }
        case 1: {
            if (!std::isfinite(p1) || std::round(p1) < INT_MIN || std::round(p1) > INT_MAX) return Status::kParameterError;
            const std::string name = std::string(kFreqListPrefix) + std::to_string(static_cast<long long>(std::round(p1))) + ".csv";
            // Read whole and bounded: a FIFO or a device at the name is refused, not waited on.
            std::string text;
            if (DSPL::ReadRegularFileText(DSPL::EngineeringDir::PathFor(name).c_str(), DSPL::kMaxTextFileBytes,
                                          text) != DSPL::ReadFileResult::kOk) {
                return Status::kOpeningFile;
            }
            std::istringstream in(text);
            std::vector<double> list;
            std::string line;
            while (std::getline(in, line)) {
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                double f = 0.0;
                if (!ParseFrequency(line, f)) return Status::kParameterError;
                if (static_cast<std::int64_t>(list.size()) >= kMaxTestPoints) return Status::kParameterError;
                list.push_back(f);
            }
            std::vector<double> dut = list;
            return makeLists(std::move(dut), std::move(list));
        }
        case 10: {
            if (!std::isfinite(p3)) return Status::kParameterError;
            VNAOnePortCalibConstant& vna = _constants->VNAOnePort();
            VNAOnePortCalibConstant::CalibSettings s = vna.GetCalibSettings();
            s.Levels[0].preamp = p1 > 0;
            s.Levels[0].autoAttenuation = p2 > 0;
            s.Levels[0].rfAttenuation = p3;
            vna.SetDebugCalibSettings(s);
            return Status::kOk;
        }
        case 20:
            return VNA_OnePort_SetHWConfiguration(p1, p2);
        case 30: {
            const bool ok = std::isfinite(p1) && std::isfinite(p2) && std::isfinite(p3) && p1 >= 0 && p1 <= 65535 &&
                            p2 >= 1 && p2 <= INT_MAX && p3 >= 0 && p3 < 4;
            if (!ok) return Status::kParameterError;
            GlobalVna_InitialAcquisitionDelayInUsec = static_cast<int>(p1);
            GlobalVna_AcqNumSamples = static_cast<int>(p2);
            GlobalVna_WindowType = static_cast<int>(p3);
            return Status::kOk;
        }
        case 100:
            return standardMeasure(0);
        case 200:
            return standardMeasure(1);
        case 300:
            return standardMeasure(2);
        case 101:
            return VNA_OnePort_TestSaveStandard(STDID{0});
        case 201:
            return VNA_OnePort_TestSaveStandard(STDID{1});
        case 301:
            return VNA_OnePort_TestSaveStandard(STDID{2});
        case 1000:
            return CAL_VNA_OnePort_SaveCalData();
        case 1001:
            (void)_constants->VNAOnePort().FileWrite(kTempConstantFile);
            return Status::kOk;
        case 1100:
            return VNA_OnePort_TestSaveToFlash();
        case 2000: {
            const VNASrcPowerLevel level{(p1 > 1 && p1 < 3 && p2 < 3) ? 1 : 0};
            std::vector<double> dut = VnaTestDutList();
            if (dut.empty() && !(p2 > 0 && p3 > 0)) return Status::kParameterError;
            if (p1 >= 3) {
                if (dut.empty()) return Status::kParameterError;
                return VNA_OnePort_TestMeasureDUT(VNASrcPowerLevel{0}, static_cast<int>(dut.size()), dut.data(), false,
                                                  false, p4 > 0);
            }
            VNAOnePortCalibConstant& vna = _constants->VNAOnePort();
            ReturnStatus status = Status::kOk;
            if (p1 > 0) {
                (void)vna.FlashRead();
                if (p2 > 0) status = CAL_VNA_OnePort_SetHWConfiguration(level);
            } else {
                (void)vna.FileRead(kTempConstantFile);
                if (p2 > 0) {
                    const OXV_API::VNASrcPowerLevelHwSettings l =
                        vna.GetCalibSettings().Levels[static_cast<std::size_t>(level)];
                    status = VNA_OnePort_SetHWConfiguration(l.tgOutputLevel, l.referenceLevel);
                }
            }
            if (status != Status::kOk) return status;
            std::vector<double> list;
            if (p3 > 0) {
                DSPL::VecReal64 f;
                status = vna.GetFreqSettings(f);
                if (status != Status::kOk) return status;
                for (DSPL::Int32 i = 0; i < f.GetSize(); ++i) list.push_back(f[i]);
                GlobalVna_DutNumPts = static_cast<int>(list.size());
            } else {
                list = std::move(dut);
            }
            if (list.empty()) return Status::kParameterError;
            return VNA_OnePort_TestMeasureDUT(level, static_cast<int>(list.size()), list.data(), true, !(p3 > 0), p4 > 0);
        }
        case 3000: {
            const std::vector<double> list = VnaTestStandardList();
            ReturnStatus status = Status::kOk;
            const double enabled[3] = {p1, p2, p3};
            for (int path = 1; path <= 3; ++path) {
                if (!(enabled[path - 1] > 0)) continue;
                status = ComputeBridgePathAmplitude(path, static_cast<int>(list.size()), list.data());
            }
            return status;
        }
        default:
            return Status::kParameterError;
    }
}

}  // namespace OXV200_API
