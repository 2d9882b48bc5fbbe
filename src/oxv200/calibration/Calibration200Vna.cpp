// The VNA one-port factory calibration of the larger series: the constant's accessors, the
// hardware set-up of a source power level, the bridge-path configurations, the two sweeps
// (the device object's streaming VNA acquisitions and a point-by-point sweep) and the
// single-frequency reflection measurement with its instrument-timed path switch.

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "usb/DataManagerBase.h"
#include "usb/ExchangeWatch.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "usb/USBControlBase.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowFactory.h"
#include "gpmeas/vna/CWPhasorEstimator.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv/VnaTuning.h"
#include "oxv200/calibration/Calibration200.h"

// Process-wide tuning values (exported; see oxv/VnaTuning.h).
int GlobalVna_AcqNumSamples = 112000;
int GlobalVna_InitialAcquisitionDelayInUsec = 0;
int GlobalVna_WindowType = 0;
int GlobalVna_StdNumPts = -1;
int GlobalVna_DutNumPts = -1;

namespace OXV200_API {

using OXV_API::ReturnStatus;
using OXV_API::VNASrcPowerLevel;
using STDID = DSPL::iVNAOnePortCalibConstant::VNA1P_STDID;
namespace Status = OXV_API::Status;

namespace {

constexpr double kSampleRateHz = 112e6;
constexpr int kMaxCaptures = 10;
constexpr int kIQWaitMs = 10000;
constexpr std::int32_t kSettlingUs = 10000;
constexpr OXV_API::TgBridgePath kNoBridge = 3;
constexpr std::uint16_t kAdcOverrangeFlag = 0x1;  // the record's ADC clipped

bool LevelOk(VNASrcPowerLevel level) { return level == 0 || level == 1; }

// What the last reflection measurement left behind, shared by every instrument of the process
// (a TG band or output change needs the full settling delay on the next one).
struct SettlingState {
    std::mutex mutex;
    bool first = true;
    bool previousLow = true;
    std::int32_t previousRfOutput = 0;
};
SettlingState& Settling() {
    static SettlingState state;
    return state;
}

}  // namespace

// ---- the constant's accessors ----

ReturnStatus cCalibration200::CAL_VNA_OnePort_InitCalData(int standards, int n, double* freqs,
                                                          OXV_API::VNA_OnePortCal_CalKitInfo& kit) {
    if (n > 0 && freqs == nullptr) return Status::kParameterError;
    return _constants->VNAOnePort().InitCalibData(standards, n, freqs, kit);
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_SetCalData(VNASrcPowerLevel level, STDID id, int n, double* re,
                                                         double* im, double* temperature) {
    if (re == nullptr || im == nullptr || temperature == nullptr) return Status::kParameterError;
    return _constants->VNAOnePort().SetCalibData(level, id, n, re, im, temperature);
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetCalData(VNASrcPowerLevel level, STDID id, int& n, double*& re,
                                                         double*& im, double*& temperature) {
    std::int32_t count = 0;
    const ReturnStatus status = _constants->VNAOnePort().GetCalibData(level, id, &count, &re, &im, &temperature);
    if (status == Status::kOk) n = count;
    return status;
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetCalData(VNASrcPowerLevel level, STDID id, DSPL::VecReal64& freqs,
                                                         DSPL::VecReal64& re, DSPL::VecReal64& im,
                                                         DSPL::VecReal64& temperature) {
    return _constants->VNAOnePort().GetCalibData(level, id, freqs, re, im, temperature);
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetCalData(VNASrcPowerLevel level, DSPL::VecReal64& freqs,
                                                         DSPL::MatReal64& re, DSPL::MatReal64& im,
                                                         DSPL::MatReal64& temperature) {
    return _constants->VNAOnePort().GetCalibData(level, freqs, re, im, temperature);
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetStandardCalData(VNASrcPowerLevel level, STDID id, int* n,
                                                                 double** freqs, double** re, double** im,
                                                                 double** temperature) {
    if (n == nullptr) return Status::kParameterError;
    std::int32_t count = 0;
    const ReturnStatus status = _constants->VNAOnePort().GetStandardCalData(level, id, &count, freqs, re, im, temperature);
    if (status == Status::kOk) *n = count;
    return status;
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetCalFreqs(int* n, double** freqs) {
    if (n == nullptr) return Status::kParameterError;
    std::int32_t count = 0;
    const ReturnStatus status = _constants->VNAOnePort().GetCalibFreqs(&count, freqs);
    if (status == Status::kOk) *n = count;
    return status;
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetCalibKitInfo(OXV_API::VNA_OnePortCal_CalKitInfo& kit) {
    return _constants->VNAOnePort().GetCalibKitInfo(kit);
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_IsCalDataValid(bool& valid, VNASrcPowerLevel level) {
    valid = _constants->VNAOnePort().IsCalDataValid(level);
    return Status::kOk;
}

std::int64_t cCalibration200::VnaOnePortCalDateTime() const { return _constants->VNAOnePort().HeaderDateTime(); }

ReturnStatus cCalibration200::CAL_VNA_OnePort_SaveCalData() { return _constants->VNAOnePort().FlashWrite(); }

ReturnStatus cCalibration200::CAL_VNA_OnePort_RecallCalData() { return _constants->VNAOnePort().FlashRead(); }

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetHWConfiguration(OXV_API::VNA_OnePortCal_HwConfig& config,
                                                                 VNASrcPowerLevel level) {
    if (!LevelOk(level)) return Status::kParameterError;
    const VNAOnePortCalibConstant::CalibSettings s = _constants->VNAOnePort().GetCalibSettings();
    const OXV_API::VNASrcPowerLevelHwSettings& l = s.Levels[static_cast<std::size_t>(level)];
    config.acquisitionParameter = s.IQBandwidth;
    config.ifSamplesPerFreq = s.NumPoints;
    config.referenceLevel = l.referenceLevel;
    config.tgOutputLevel = l.tgOutputLevel;
    config.autoAttenuation = l.autoAttenuation;
    config.rfAttenuation = l.rfAttenuation;
    config.preamp = l.preamp;
    return Status::kOk;
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_GetNumFreq_Test(bool standards, int& n) {
    n = standards ? GlobalVna_StdNumPts : GlobalVna_DutNumPts;
    return Status::kOk;
}

void cCalibration200::SetVnaCalKitDefault(OXV_API::VNA_OnePortCal_CalKitInfo& kit) {
    kit.shortOffsetDelay = 42.063;
    kit.shortOffsetZ0 = 50;
    kit.shortOffsetLoss = 0.7;
    kit.shortL0 = kit.shortL1 = kit.shortL2 = kit.shortL3 = 0;
    kit.openOffsetDelay = 37.026;
    kit.openOffsetZ0 = 50;
    kit.openOffsetLoss = 0.7;
    kit.openL0 = 99.14;
    kit.openL1 = 353.6;
    kit.openL2 = 62.23;
    kit.openL3 = 0;
}

// ---- hardware set-up ----

ReturnStatus cCalibration200::VNA_OnePort_InitializeHWConfiguration(VNASrcPowerLevel level) {
    if (!LevelOk(level)) return Status::kParameterError;
    const VNAOnePortCalibConstant::CalibSettings s = _constants->VNAOnePort().GetCalibSettings();
    const OXV_API::VNASrcPowerLevelHwSettings& l = s.Levels[static_cast<std::size_t>(level)];
    (void)_dataManager.SetIQRecordLength(s.NumPoints / 2);
    (void)_dataManager.SetIQBandwidth(s.IQBandwidth);
    ReturnStatus status = _dataManager.SetTgEnable(true);
    if (status != Status::kOk) return status;
    status = _dataManager.SetEnableVnaMode(true);
    if (status != Status::kOk) return status;
    _rf.SetTGCrossover(true);
    _rf.SetTGBridgeSelect(kNoBridge);
    if (OXV_API::HwLimitsStruct* limits = _hw.GetHwLimits(); limits != nullptr && limits->BoardVersion > 5) {
        _rf.SetTGVNASelect(true);
    }
    (void)_hw.SetTgOutputLevel(l.tgOutputLevel);
    if (_rf.QueryLOHWRevision() == 1) {
        if (OXV_API::iLO* pll = _rf.getPLL()) pll->SetDisableLO1FreqOffset(true);
    }
    _rf.SetBridgeSwitchSelect(true);
    _rf.SetInputSwitchSelect(false);
    (void)_dataManager.SetPreampEnable(l.preamp);
    (void)_dataManager.SetAutoAttenuationMode(l.autoAttenuation);
    (void)_dataManager.SetRFAttenuator(l.rfAttenuation);
    _dataManager.SetBypassRefLevelBeforeRun(false);
    (void)_dataManager.SetReferenceLevel(l.referenceLevel);
    _hw.SetNarrowFilterSelect(true);
    return CAL_VNA_OnePort_SetFrequency(1e9);
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_SetHWConfiguration(VNASrcPowerLevel level) {
    return VNA_OnePort_InitializeHWConfiguration(level);
}

ReturnStatus cCalibration200::VNA_OnePort_SetHWConfiguration(double tgLevel, double refLevel) {
    if (!std::isfinite(tgLevel) || !std::isfinite(refLevel)) return Status::kParameterError;
    const ReturnStatus status = _constants->VNAOnePort().SetConfiguration(tgLevel, refLevel);
    if (status != Status::kOk) return status;
    return VNA_OnePort_InitializeHWConfiguration(VNASrcPowerLevel{0});
}

ReturnStatus cCalibration200::VNA_OnePort_SetMeasurementConfiguration(std::int32_t config) {
    switch (config) {
        case 0:
            return VNA_OnePort_InitializeHWConfiguration(VNASrcPowerLevel{0});
        case 1:
            _rf.SetTGCrossover(true);
            _rf.SetTGBridgeSelect(1);
            return Status::kOk;
        case 2:
            _rf.SetTGCrossover(false);
            _rf.SetTGBridgeSelect(0);
            return Status::kOk;
        case 3:
            _rf.SetTGCrossover(false);
            _rf.SetTGBridgeSelect(2);
            _rf.SetTGBridgeEnable(true);
            _rf.SetInputSwitchSelect(false);
            return Status::kOk;
        default:
            return Status::kParameterError;
    }
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_SetFrequency(double freq) {
    if (!std::isfinite(freq)) return Status::kParameterError;
    return _dataManager.SetCenterFreqUser(freq);
}

// ---- sweeps ----

ReturnStatus cCalibration200::CAL_VNA_OnePort_MeasureStandard(VNASrcPowerLevel level, STDID id) {
    if (!LevelOk(level) || id < 0 || id > 2) return Status::kParameterError;
    // The set-up's switch writes and the sweep's own steps return nothing: a standard measured
    // while any exchange of this thread failed was not measured on the set-up it names, and is
    // not kept.
    const OXV_API::ExchangeFailureWatch watch;
    ReturnStatus status = CAL_VNA_OnePort_SetHWConfiguration(level);
    if (watch.Failed()) return Status::kTransferError;
    if (status != Status::kOk) return status;
    int n = 0;
    double* freqs = nullptr;
    status = CAL_VNA_OnePort_GetCalFreqs(&n, &freqs);
    const std::unique_ptr<double[]> owned(freqs);
    if (status != Status::kOk) return status;
    if (n <= 0 || freqs == nullptr) return Status::kParameterError;
    std::vector<double> re(static_cast<std::size_t>(n)), im(re.size()), temperature(re.size());
    status = VNA_OnePort_RunSweep(n, freqs, re.data(), im.data(), temperature.data());
    if (watch.Failed()) return Status::kTransferError;
    if (status != Status::kOk) return status;
    return CAL_VNA_OnePort_SetCalData(level, id, n, re.data(), im.data(), temperature.data());
}

ReturnStatus cCalibration200::VNA_OnePort_RunSweep(int n, const double* freqs, double* re, double* im,
                                                   double* temperature) {
    if (n <= 0 || freqs == nullptr || re == nullptr || im == nullptr || temperature == nullptr) {
        return Status::kParameterError;
    }
    DSPL::VecReal64 list;
    list.Resize(n);
    for (int i = 0; i < n; ++i) list[i] = freqs[i];
    ReturnStatus status = _dataManager.VNAStartAcquisitions(
        list, GlobalVna_AcqNumSamples, static_cast<std::uint16_t>(GlobalVna_InitialAcquisitionDelayInUsec),
        GlobalVna_WindowType);
    for (int i = 0; status == Status::kOk && i < n; ++i) {
        std::uint16_t id = 0;
        double freq = 0.0, level = 0.0;
        DSPL::Cplx64 result{};
        status = _dataManager.VNAComputeVnaResult(id, freq, level, result);
        if (status != Status::kOk) break;
        // A result for another frequency means the acquisitions came out of order: nothing
        // after it can be matched to the list.
        if (freq != freqs[i]) {
            status = Status::kFailed;
            break;
        }
        re[i] = result.re;
        im[i] = result.im;
        temperature[i] = _dataManager.ReadTemp();
    }
    (void)_dataManager.VNACancelAcquisitions();
    return status;
}

ReturnStatus cCalibration200::ComputeAcqWindow(DSPL::VecReal32& window, int n) {
    static constexpr DSPL::WindowType kTypes[] = {DSPL::WindowType{1}, DSPL::WindowType{8}, DSPL::WindowType{3}};
    const int type = GlobalVna_WindowType;
    if (type == 0) {
        window.Resize(0);
        return Status::kOk;
    }
    if (type < 0 || type > 3 || n <= 0) return Status::kParameterError;
    std::unique_ptr<DSPL::Window> w = DSPL::WindowFactory::MakeWindow(kTypes[type - 1], n, 0.0f);
    if (!w) return Status::kParameterError;
    w->GetCoefficients(window);
    return Status::kOk;
}

ReturnStatus cCalibration200::VNAOnePortSweepAcqCore(int n, const double* freqs, double* re, double* im,
                                                     double* temperature) {
    if (n <= 0 || freqs == nullptr || re == nullptr || im == nullptr || temperature == nullptr) {
        return Status::kParameterError;
    }
    const int samples = GlobalVna_AcqNumSamples;
    DSPL::VecReal32 window;
    ReturnStatus status = ComputeAcqWindow(window, samples);
    if (status != Status::kOk) return status;
    for (int i = 0; i < n; ++i) {
        status = CAL_VNA_OnePort_SetFrequency(freqs[i]);
        if (status != Status::kOk) return status;
        status = VNA_OnePort_MeasureReflectionCoefficient(&re[i], &im[i], samples, window);
        if (status != Status::kOk) return status;
        temperature[i] = _dataManager.ReadTemp();
    }
    return Status::kOk;
}

// ---- one reflection measurement ----

std::int32_t cCalibration200::VnaSettlingDelayUs(bool lowBand, std::int32_t rfOutput) {
    SettlingState& s = Settling();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::int32_t delay = 0;
    if (s.first) {
        delay = kSettlingUs;
    } else if (s.previousLow != lowBand) {
        delay = kSettlingUs;
    } else if (!lowBand && rfOutput != s.previousRfOutput) {
        delay = kSettlingUs;
    }
    s.first = false;
    s.previousLow = lowBand;
    s.previousRfOutput = rfOutput;
    return delay;
}

void cCalibration200::ResetVnaSettlingState() {
    SettlingState& s = Settling();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.first = true;
    s.previousLow = true;
    s.previousRfOutput = 0;
}

std::int64_t cCalibration200::VnaReflectionRecordLength(std::int32_t n, std::int32_t delayUs, std::int64_t extra) {
    const auto windowUs = static_cast<std::uint16_t>(static_cast<std::int64_t>(n * 1e6 / kSampleRateHz + 0.5)) + 10;
    const double us = static_cast<double>(delayUs) + 2.0 * (windowUs + 120) + 1000.0;
    std::int64_t length = extra + static_cast<std::int64_t>(us * 1e-6 * kSampleRateHz + 0.5);
    if (length % 2 != 0) ++length;
    return length;
}

ReturnStatus cCalibration200::CAL_VNA_OnePort_MeasureReflectionCoefficient(double* re, double* im) {
    if (re == nullptr || im == nullptr) return Status::kParameterError;
    GlobalVna_InitialAcquisitionDelayInUsec = 2000;
    DSPL::VecReal32 window;
    // As a standard's sweep: a coefficient measured while an exchange failed is not handed out.
    const OXV_API::ExchangeFailureWatch watch;
    double measuredRe = 0.0, measuredIm = 0.0;
    const ReturnStatus status = VNA_OnePort_MeasureReflectionCoefficient(
        &measuredRe, &measuredIm, _constants->VNAOnePort().GetCalibSettings().NumPoints, window);
    if (watch.Failed()) return Status::kTransferError;
    if (status != Status::kOk) return status;
    *re = measuredRe;
    *im = measuredIm;
    return Status::kOk;
}

ReturnStatus cCalibration200::VNA_OnePort_MeasureReflectionCoefficient(double* re, double* im, int n,
                                                                       DSPL::VecReal32& window) {
    if (re == nullptr || im == nullptr || n <= 0) return Status::kParameterError;
    double fs = 0.0;
    if (_dataManager.GetAdcSamplingFreq(fs) != Status::kOk || !(fs > 0.0)) fs = kSampleRateHz;
    const OXV_API::FreqSettingsStruct* freq = _hw.GetFreqSettings();
    const OXV_API::TgSettingsStruct* tg = _hw.GetTgSettings();
    if (freq == nullptr || tg == nullptr) return Status::kNotSupported;
    const double fIf = (tg->OutputFreq - tg->RequestedFreq) + freq->DigitalIFFreq;
    const std::int32_t d0 = VnaSettlingDelayUs(tg->MixedMode, tg->RfOutput);
    double minBandwidth = 0.0;
    if (_hw.IsMinIFBWToAvoidIntergerBoundarySpur(tg->IBSpurOffset, minBandwidth) && minBandwidth > 0.0) {
        n = static_cast<int>(fs / minBandwidth + 0.5);
    }
    const int windowType = GlobalVna_WindowType;
    if (window.GetSize() != n) {
        const ReturnStatus status = ComputeAcqWindow(window, n);
        if (status != Status::kOk) return status;
    }
    DSPL::CWPhasorEstimator estimator(n, fIf, fs);
    const std::int32_t d = d0 + GlobalVna_InitialAcquisitionDelayInUsec;
    const auto m = static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(static_cast<std::int64_t>(n * 1e6 / kSampleRateHz + 0.5)) + 10);

    DSPL::VecReal32 samples;
    std::int64_t extra = 0;
    std::int64_t recordLength = 0;
    std::uint64_t first = 0, x = 0, y = 0;
    for (int capture = 1;; ++capture) {
        _rf.openTransaction();
        ReturnStatus status = VNA_OnePort_SetMeasurementConfiguration(2);
        if (status != Status::kOk) {
            _rf.discardTransaction();
            return status;
        }
        recordLength = VnaReflectionRecordLength(n, d, extra);
        if (recordLength > INT32_MAX) {
            _rf.discardTransaction();
            return Status::kFailed;
        }
        (void)_dataManager.SetIQRecordLength(recordLength / 2);
        status = _dataManager.Run(0);
        if (status != Status::kOk) {
            _rf.closeTransaction();
            return status;
        }
        // The instrument runs this sequence on its own clock: wait d, mark 1 (reference window
        // start), wait m, switch to the reflected path, wait 20, mark 2 (reflected window
        // start), wait m, mark 3.
        _rf.openTransaction();
        const auto pause = [&](std::uint32_t us) {
            _rf.WriteScratchPadU16(OXVScratchPad::Pause, static_cast<std::uint16_t>(us));
        };
        const auto mark = [&](std::uint16_t k) { _rf.WriteScratchPadU16(OXVScratchPad::VNAReflection, k); };
        pause(static_cast<std::uint32_t>(d));
        mark(0);
        pause(0);
        mark(1);
        pause(m);
        (void)VNA_OnePort_SetMeasurementConfiguration(3);
        pause(0);
        pause(20);
        mark(2);
        pause(m);
        mark(3);
        _rf.closeTransaction();
        _rf.closeTransaction();

        std::vector<unsigned long> stamps;
        status = _usb.ReadInlineTimestamps(stamps);
        bool ready = false;
        if (status == Status::kOk) status = _dataManager.WaitForIQDataReady(kIQWaitMs, &ready);
        if (status == Status::kOk && !ready) status = Status::kDataNotReady;
        if (status != Status::kOk) {
            (void)_dataManager.Stop();
            return status;
        }
        (void)_dataManager.Stop();
        status = _iqConsumer.GetADCData(&samples, static_cast<int>(recordLength), 1.0f / 32767.0f, &first);
        if (status != Status::kOk) return status;
        if (stamps.size() < 3) return Status::kFailed;
        x = stamps[1];
        y = stamps[2];
        if (x < first || y < first || y < x) return Status::kFailed;
        const std::uint64_t needed = (y - first) + static_cast<std::uint64_t>(n);
        if (needed < static_cast<std::uint64_t>(recordLength) && needed <= static_cast<std::uint64_t>(samples.GetSize())) {
            break;
        }
        if (capture >= kMaxCaptures || needed > static_cast<std::uint64_t>(INT32_MAX)) return Status::kFailed;
        extra = static_cast<std::int64_t>(needed) - recordLength + 100001;
    }
    OXV_API::IQHeader header{};
    if (_dataManager.GetIQHeader(&header) == Status::kOk && (header.acqFlags & kAdcOverrangeFlag) != 0) {
        return Status::kErrorADCOverrange;
    }
    const auto phasor = [&](std::uint64_t at) {
        DSPL::VecReal32 block;
        block.Resize(n);
        const bool weigh = windowType != 0 && window.GetSize() == n;
        for (int k = 0; k < n; ++k) {
            const float v = samples[static_cast<DSPL::Int32>(at - first) + k];
            block[k] = weigh ? v * window[k] : v;
        }
        return estimator.EstimatePhasor(block);
    };
    const DSPL::Cplx64 p1 = phasor(x);
    const DSPL::Cplx64 p2 = phasor(y);
    const std::complex<double> a(p1.re, p1.im), b(p2.re, p2.im);
    if (std::abs(a) == 0.0 || !std::isfinite(std::abs(a)) || !std::isfinite(std::abs(b))) return Status::kFailed;
    const double turn = -2.0 * M_PI * fIf * static_cast<double>(y - x) / fs;
    const std::complex<double> gamma = (b / a) * std::polar(1.0, turn);
    *re = gamma.real();
    *im = gamma.imag();
    return Status::kOk;
}

}  // namespace OXV200_API
