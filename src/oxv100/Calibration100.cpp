#include "oxv100/Calibration100.h"

#include <atomic>
#include <memory>

#include "control/DataManagerBase.h"
#include "control/HW.h"
#include "control/RFControlBase.h"
#include "dspl/infra/Vector.h"
#include "hw/ChipInterfaces.h"
#include "shared/ConfigFile.h"

namespace OXV100_API {

using OXV_API::ConfigType;
using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

namespace {

std::atomic<cCalibration100*> g_current{nullptr};

// Arrays that a constant hands out with array new belong to the caller.
template <typename T>
using Owned = std::unique_ptr<T[]>;

// The largest count accepted from a constant (a calibration table is never near it).
constexpr std::int32_t kMaxTablePoints = 1 << 20;

}  // namespace

cCalibration100::cCalibration100(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf,
                                 OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb,
                                 OXV_API::IQConsumerInterface& iqConsumer)
    : CalibrationBase(dataManager, rf, hw, usb, iqConsumer),
      _constants(std::make_unique<CalibrationConstants100>(dataManager, hw, usb)),
      _replayEngine(std::make_unique<ChannelCorrection>()) {
    for (auto& engine : _engines) engine = std::make_unique<ChannelCorrection>();
    for (auto& norm : _ifNorms) norm = std::make_unique<IFNormCorrection>();
    _hw.SetCalibConstants(_constants.get());
    g_current.store(this);
}

cCalibration100::~cCalibration100() {
    cCalibration100* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

cCalibration100* cCalibration100::Current() { return g_current.load(); }

// ---- initialisation ----

void cCalibration100::initialize() {
    // A constant that cannot be read keeps its defaults (nominal gains, correction off).
    _constants->Initialize(false);
    for (std::int32_t type = 0; type < kNumChannelCorrections; ++type) SetChannelCorrectionParameterFromCalibConst(type);
    SetIFNormCorrectionFromCalibConst();
}

ReturnStatus cCalibration100::SetChannelCorrectionParameterFromCalibConst(std::int32_t type) {
    if (type < 0 || type >= kNumChannelCorrections) return Status::kParameterError;
    return OXV100_API::SetChannelCorrectionParameterFromCalibConst(Engine(type), type, *_constants);
}

ReturnStatus cCalibration100::SetIFNormCorrectionFromCalibConst() {
    IFChanRespNormCalibConstant& constant = _constants->IFChanRespNorm();
    if (!constant.OkToUse()) {
        for (auto& norm : _ifNorms) {
            DSPL::VecReal64 freqs;
            DSPL::VecReal64 response;
            norm->SetCalNorm(freqs, response, 0.0, 0.0, true);
        }
        return Status::kOk;
    }
    for (std::int32_t row = 0; row < 2; ++row) {
        std::int32_t count = 0;
        double* rawFreqs = nullptr;
        float* rawData = nullptr;
        double rfFreq = 0.0;
        double start = 0.0;
        double step = 0.0;
        double offset = 0.0;
        bool lo1HighSide = true;
        OXV_API::FirstIFPathType path = OXV_API::kFirstIFLow;
        const ReturnStatus status = constant.GetCalibData(row, &count, &rawFreqs, &rawData, &rfFreq, &start, &step,
                                                          &offset, &lo1HighSide, &path);
        const Owned<double> f(rawFreqs);
        const Owned<float> d(rawData);
        if (status != Status::kOk) return status;
        if (count <= 0 || count > kMaxTablePoints || f == nullptr || d == nullptr) return Status::kParameterError;
        DSPL::VecReal64 freqs(count);
        DSPL::VecReal64 response(count);
        for (std::int32_t i = 0; i < count; ++i) {
            freqs[i] = f[static_cast<std::size_t>(i)];
            response[i] = d[static_cast<std::size_t>(i)];
        }
        IFNorm(GetChanNormByFirstIFPath(path)).SetCalNorm(freqs, response, rfFreq, offset, lo1HighSide);
    }
    return Status::kOk;
}

// ---- before a run ----

OXV_API::ChannelCorrectionBase* cCalibration100::SelectChannelCorrectionDsp() {
    const OXV_API::FreqSettingsStruct* fs = _hw.GetFreqSettings();
    if (fs == nullptr) return _current;
    bool highGain = false;
    if (OXV_API::iGain* lf = _rf.getLFGain()) highGain = lf->IsHighGainMode();
    const std::int32_t index = SelectChannelCorrectionIndex(
        fs->LFPath != 0, highGain, static_cast<OXV_API::FirstIFPathType>(fs->FirstIFPath));
    _current = &Engine(index);
    return _current;
}

ConfigType cCalibration100::GetCurrentSignalPathConfig() {
    const OXV_API::SignalPathSettingsStruct* sp = _hw.GetSignalPathSettings();
    if (sp == nullptr) return OXV_API::kConfigNone;
    return _constants->RFPathGain().MapConfig(sp->InputAttenEnable != 0, sp->PreampEnable != 0, sp->MEAmpEnable != 0);
}

void cCalibration100::SetupBeforeRun(bool& correctionEnabled) {
    const OXV_API::FreqSettingsStruct* fs = _hw.GetFreqSettings();
    if (fs == nullptr) {
        correctionEnabled = false;
        return;
    }
    const double requested = fs->CenterFreq;
    const double tuned = fs->TunedCenterFreq;
    const std::int32_t firstIFPath = fs->FirstIFPath;
    const bool lo1HighSide = fs->LO1HighSide != 0;
    const ConfigType config = GetCurrentSignalPathConfig();

    if (_ccFromStreaming) {
        _current = _replayEngine.get();
        _current->EnableChannelResponseCorrection(true);
    } else {
        SelectChannelCorrectionDsp();
    }
    if (_current == nullptr) {
        correctionEnabled = false;
        return;
    }
    correctionEnabled = _current->IsChannelResponseCorrectionEnabled();
    bool normalization = _current->IsChannelResponseNormalizationEnabled();
    if (!correctionEnabled) return;

    double offset = requested - tuned;
    double centre = tuned;
    if (_ccFromStreaming) {
        OXV_API::CCParametersForStreaming& record = _ccParametersForStreaming;
        centre = record.tunedCenterFreq;
        offset = record.centerFreqOffset;
        _current->SetRawInverseChannelResp(record.enabled, record.frequencies, record.magnitudes, record.phases);
    }
    _current->SetCtrFreqOffset(offset);
    _current->SetLO1HighSideInjection(lo1HighSide);
    _current->SetCtrFreqHz(centre);
    _current->SetRFConfigIdx(config);
    _current->SetIFNormCorrection(&IFNorm(GetChanNormByFirstIFPath(firstIFPath)));

    // The engineering configuration file may switch the alignment's normalization and the
    // factory correction off.
    bool correction = correctionEnabled;
    if (OXV_API::ConfigFile* file = _hw.GetConfigFile()) {
        const OXV_API::ConfigFileSettings settings = file->GetFileSettings();
        if (settings.applyIFCRAlignGiven && !settings.applyIFCRAlignOn) normalization = false;
        if (settings.applyChanCorrCalibGiven && !settings.applyChanCorrCalibOn) correction = false;
    }
    _current->EnableChannelResponseCorrection(correction);
    _current->EnableChannelResponseNormalization(normalization);

    RFPathGainCalibConstant& pathGain = _constants->RFPathGain();
    if (pathGain.Valid()) {
        double bandStart = 0.0;
        double bandEnd = 0.0;
        if (pathGain.GetBandStartEndFreq(requested, bandStart, bandEnd)) {
            _current->SetPreselectorFreqIndexes(pathGain.GetFreqIndex(bandStart), pathGain.GetFreqIndex(bandEnd) - 1);
        }
    }
}

// ---- forwarding to the four engines (not the replay engine) ----

void cCalibration100::EnableRFPathCorrection(bool on) {
    for (auto& engine : _engines) engine->EnableRFPathCorrection(on);
}

ReturnStatus cCalibration100::NotifyChannelCorrectionAboutExternalCorrection() {
    for (auto& engine : _engines) engine->UpdateExternalCorrection();
    return Status::kOk;
}

ReturnStatus cCalibration100::SetChannelCorrectionExternalGain(double dB) {
    for (auto& engine : _engines) engine->SetExternalGain(dB);
    return Status::kOk;
}

// ---- alignment limits ----

ReturnStatus cCalibration100::GetUpperAlignmentTempDiffCelsius(double* celsius) {
    if (celsius == nullptr) return Status::kParameterError;
    *celsius = kAlignmentTempDiffCelsius;
    return Status::kOk;
}

ReturnStatus cCalibration100::GetLowerAlignmentTempDiffCelsius(double* celsius) {
    if (celsius == nullptr) return Status::kParameterError;
    *celsius = kAlignmentTempDiffCelsius;
    return Status::kOk;
}

ReturnStatus cCalibration100::GetMinutesForFirstAlignment(int* minutes) {
    if (minutes == nullptr) return Status::kParameterError;
    *minutes = kMinutesForFirstAlignment;
    return Status::kOk;
}

ReturnStatus cCalibration100::GetMinutesForOtherAlignment(int* minutes) {
    if (minutes == nullptr) return Status::kParameterError;
    *minutes = kMinutesForOtherAlignment;
    return Status::kOk;
}

// ---- measurement set-up ----

void cCalibration100::SetNrmSourceEnable(bool on) {
    _rf.SetNrmSourceSelect(on);
    _rf.SetNrmSourceEnable(on);
}

ReturnStatus cCalibration100::CalGP_SetAdcAveragePowerNumPoints(int points) {
    const std::int64_t length = AdcCaptureLength(points);
    if (length == 0) return Status::kParameterError;
    _adcCaptureLength = length;
    return _dataManager.SetIQRecordLength(length / 2);
}

ReturnStatus cCalibration100::CalGP_SelectSignalPath(int path) {
    if (path < 1 || path > 3) return Status::kParameterError;
    _hw.SetRFLFPathSelection(path);
    return Status::kOk;
}

ReturnStatus cCalibration100::SetupHwForCalibration(double bandwidth, int points, bool twentyDbAtten, bool preamp,
                                                    bool meAmp, double rfAtten, double ifGain, double lfGain) {
    ReturnStatus status = _dataManager.SetIQBandwidth(bandwidth);
    if (status != Status::kOk) return status;
    status = CalGP_SetAdcAveragePowerNumPoints(points);
    if (status != Status::kOk) return status;
    // Written straight to RF control: the hardware model's caches do not learn of them, so its
    // next change-only write still goes out.
    _rf.openTransaction();
    _rf.Set20dBAttenEnable(twentyDbAtten);
    _rf.SetPreampSelect(preamp);
    _rf.SetMEAmpSelect(meAmp);
    if (OXV_API::iAttenuator* atten = _rf.getRFAttenuator()) atten->SetAttenuation(rfAtten);
    if (OXV_API::iGain* gain = _rf.getIFGain()) gain->SetGain(ifGain);
    if (OXV_API::iGain* gain = _rf.getLFGain()) gain->SetGain(lfGain);
    _rf.closeTransaction();
    _dataManager.SetTriggerMode(0);
    _dataManager.SetTriggerPositionPercent(50.0);
    return Status::kOk;
}

}  // namespace OXV100_API
