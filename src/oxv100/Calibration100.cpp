/*
 * Links the stored calibration constants, the channel correction engines and the alignment
 * measurements of the device. At initialisation the constants are read and passed to the engines
 * and to the IF normalization objects. Before a run, one engine is chosen from the present tuning,
 * or the replay engine for a streamed record, and is given its frequencies, path configuration and
 * normalization. The alignment drives the hardware itself: it sets fixed gains, captures ADC data,
 * averages the spectrum and stores the result in the same normalization objects that the engines
 * are pointed at, then has the settings written again.
 */
#include "oxv100/Calibration100.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "acquisition/IQConsumerInterface.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/UnitConversion.h"
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"
#include "oxv100/Alignment100.h"
#include "interfaces/ChipInterfaces.h"
#include "shared/ConfigFile.h"

namespace OXV100_API {

using OXV_API::ConfigType;
using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

namespace {

// Holds the most recently constructed calibration object, or null. Atomic, so the pointer itself
// can be read while another thread sets or clears it; it does not keep the object alive.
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
    // The hardware model receives a plain pointer; ownership of the constants stays with this
    // object.
    _hw.SetCalibConstants(_constants.get());
    g_current.store(this);
}

cCalibration100::~cCalibration100() {
    cCalibration100* self = this;
    // Clears the pointer only if it still refers to this object. If B was constructed after A,
    // destroying A leaves B as the current one.
    g_current.compare_exchange_strong(self, nullptr);
}

cCalibration100* cCalibration100::Current() { return g_current.load(); }

// ---- initialisation ----

void cCalibration100::initialize() {
    // A constant that cannot be read keeps its defaults (nominal gains, correction off).
    _constants->Initialize(false);
    // Must follow the reading of the constants above, because each engine takes its parameters
    // from them.
    for (std::int32_t type = 0; type < kNumChannelCorrections; ++type) SetChannelCorrectionParameterFromCalibConst(type);
    SetIFNormCorrectionFromCalibConst();
}

ReturnStatus cCalibration100::SetChannelCorrectionParameterFromCalibConst(std::int32_t type) {
    // The range check comes first because the type is used to pick an engine in the next
    // statement.
    if (type < 0 || type >= kNumChannelCorrections) return Status::kParameterError;
    return OXV100_API::SetChannelCorrectionParameterFromCalibConst(Engine(type), type, *_constants);
}

ReturnStatus cCalibration100::SetIFNormCorrectionFromCalibConst() {
    // Without a usable constant, every normalization object gets empty tables in place of what it
    // held, and the result is still Ok: a missing constant is not an error here.
    IFChanRespNormCalibConstant& constant = _constants->IFChanRespNorm();
    if (!constant.OkToUse()) {
        for (auto& norm : _ifNorms) {
            DSPL::VecReal64 freqs;
            DSPL::VecReal64 response;
            norm->SetCalNorm(freqs, response, 0.0, 0.0, true);
        }
        return Status::kOk;
    }
    // Each row reports the first IF path it was taken on, and that path, not the row number,
    // decides which normalization object is filled. If the second row fails, the first row's data
    // is already in place.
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
        // Ownership is taken before the status is looked at, so arrays handed out by a failing
        // call are released on the early return too.
        const Owned<double> f(rawFreqs);
        const Owned<float> d(rawData);
        if (status != Status::kOk) return status;
        // The count is bounded before it sizes the vectors and the loop; zero, negative or huge
        // counts and missing arrays are refused.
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
    // With no frequency settings the earlier choice is kept, which is null if no engine was chosen
    // before; SetupBeforeRun checks for that.
    if (fs == nullptr) return _current;
    bool highGain = false;
    // A missing LF gain stage counts as not being in high gain mode.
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

// Prepares the chosen engine for the coming run and reports through the argument whether
// correction is on. With no frequency settings or no engine it reports false; with correction
// disabled it returns before touching the engine's run parameters.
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
        // Switched on here so that the enabled check below lets a replay through; the record's own
        // enabled flag is handed over later, with its response.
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

    // The offset is signed: 100.0 MHz requested with 99.9 MHz tuned gives +100 kHz.
    double offset = requested - tuned;
    double centre = tuned;
    // In a replay, the tuned centre and the offset come from the record, because its response
    // belongs to that tuning and not to the present one.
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
    // The engine gets a pointer to the shared object, not a table, so the object must outlive its
    // use by the engine.
    _current->SetIFNormCorrection(&IFNorm(GetChanNormByFirstIFPath(firstIFPath)));

    // The engineering configuration file may switch the alignment's normalization and the
    // factory correction off.
    bool correction = correctionEnabled;
    // An entry counts only when the file gives it, and it can only switch off: a file that says on
    // does not enable what the engine has disabled.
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
        // The band is looked up by the requested frequency, not the tuned one. One is taken off
        // the end index so that the range stops just before the band's end: start index 4 and end
        // index 9 are passed as 4 and 8. When no band is found, the engine keeps its earlier
        // indexes.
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

// The same constant serves as the upper and the lower limit, so changing it moves both.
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
    // Makes two separate RF control writes and opens no transaction itself; a caller that wants
    // them grouped opens one around the call, as the normalization does.
    _rf.SetNrmSourceSelect(on);
    _rf.SetNrmSourceEnable(on);
}

ReturnStatus cCalibration100::CalGP_SetAdcAveragePowerNumPoints(int points) {
    // A length of zero means that the point count was not accepted. Otherwise the length is kept
    // for the later capture, and the IQ record is set to half of it, two ADC samples to one IQ
    // sample: 2000 samples need a record of 1000.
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
    // Bandwidth and record length go first, so a refused value returns before any RF switch or
    // gain has been changed.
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
    // The attenuator and the gain stages are optional; one that is absent is skipped without an
    // error.
    if (OXV_API::iAttenuator* atten = _rf.getRFAttenuator()) atten->SetAttenuation(rfAtten);
    if (OXV_API::iGain* gain = _rf.getIFGain()) gain->SetGain(ifGain);
    if (OXV_API::iGain* gain = _rf.getLFGain()) gain->SetGain(lfGain);
    _rf.closeTransaction();
    _dataManager.SetTriggerMode(0);
    _dataManager.SetTriggerPositionPercent(50.0);
    return Status::kOk;
}

// ---- ADC measurements ----

ReturnStatus cCalibration100::CalGP_AcquireADcData(DSPL::VecReal32& samples) {
    // This object and the record length below stay in scope until the function returns, so they
    // cover the run, the wait and the reading of the samples.
    const OXV_API::SweptListAside plainRecord(_dataManager);
    // The record holds the capture's points whatever record length the caller set since.
    OXV_API::CaptureRecordLength recordLength(_dataManager);
    recordLength.Set(_adcCaptureLength / 2);
    ReturnStatus status = _dataManager.Run(0);
    if (status != Status::kOk) return status;
    bool ready = false;
    status = _dataManager.WaitForIQDataReady(_captureWaitMs, &ready);
    // The transfer is stopped whatever the wait gave.
    _dataManager.Stop();
    // A timeout is not returned here; the ready flag decides in the next statement, and gives the
    // same status if nothing arrived.
    if (status != Status::kOk && status != Status::kDataNotReady) return status;
    if (!ready) return Status::kDataNotReady;
    // The read takes an int count while the capture length is 64 bits wide, so a longer capture is
    // refused before the cast.
    if (_adcCaptureLength > std::numeric_limits<int>::max()) return Status::kParameterError;
    // The scale maps ADC code 32767 to 1.0; the code extremes in CalGP_GetAdcAveragePowerRaw are
    // converted back with the same number, so the two must change together.
    return _iqConsumer.GetADCData(&samples, static_cast<int>(_adcCaptureLength), 1.0f / 32767.0f, nullptr);
}

ReturnStatus cCalibration100::CalGP_GetAdcAveragePowerRaw(float* dBm) { return CalGP_GetAdcAveragePowerRaw(dBm, nullptr, nullptr); }

ReturnStatus cCalibration100::CalGP_GetAdcAveragePowerRaw(float* dBm, int* maxCode, int* minCode) {
    if (dBm == nullptr) return Status::kParameterError;
    DSPL::VecReal32 samples;
    ReturnStatus status = CalGP_AcquireADcData(samples);
    if (status != Status::kOk) return status;
    double power = 0.0;
    status = _iqConsumer.GetADCDataPower(&power, &samples);
    if (status != Status::kOk) return status;
    *dBm = static_cast<float>(power);
    // Either output may be null, and an empty capture leaves both untouched. The casts cut toward
    // zero: a sample of 0.5 becomes 16383.
    if ((maxCode != nullptr || minCode != nullptr) && samples.GetSize() > 0) {
        const float* first = samples.GetPtr(0);
        const auto [lo, hi] = std::minmax_element(first, first + samples.GetSize());
        if (maxCode != nullptr) *maxCode = static_cast<int>(*hi * 32767.0f);
        if (minCode != nullptr) *minCode = static_cast<int>(*lo * 32767.0f);
    }
    return Status::kOk;
}

ReturnStatus cCalibration100::CalGP_GetAdcPeakPower(float* dBm) {
    if (dBm == nullptr) return Status::kParameterError;
    DSPL::VecReal32 samples;
    const ReturnStatus status = CalGP_AcquireADcData(samples);
    if (status != Status::kOk) return status;
    // The search window of the tone: the whole band on the LF path, near 0 Hz for a low RF
    // centre frequency, else all but the band edges.
    float offset = 0.01f;
    // Offset and length are fractions, so the default window runs from 0.01 to 0.99. The LF path
    // uses 0 to 0.9, and a centre of 30 MHz or less uses 0.49 to 0.51. The LF test comes first and
    // wins when both apply.
    float length = 0.98f;
    const OXV_API::FreqSettingsStruct* fs = _hw.GetFreqSettings();
    if (fs != nullptr && fs->LFPath != 0) {
        offset = 0.0f;
        length = 0.9f;
    } else if (fs != nullptr && fs->CenterFreq <= 30e6) {
        offset = 0.49f;
        length = 0.02f;
    }
    try {
        DSPL::CWSignalAmplitudeEstimator estimator;
        DSPL::Real32 amplitude = 0.0f;
        estimator.Apply(amplitude, samples, offset, length);
        // The estimate is a peak amplitude: 1.0 gives 0.707 rms, which into 50 ohms is 0.01 W, or
        // 10 dBm.
        const double rms = amplitude / std::sqrt(2.0);
        const double watts = rms * rms / 50.0;
        // no tone at all (a silent converter): minus infinity, not the logarithm of zero
        *dBm = watts > 0.0 ? static_cast<float>(DSPL::UnitConversion::Watt2dBm(watts))
                           : -std::numeric_limits<float>::infinity();
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }
    return Status::kOk;
}

// ---- alignment ----

ReturnStatus cCalibration100::CalIFCRNorm100_Measure(double freq, DSPL::VecReal64& frequencies,
                                                     DSPL::VecReal32& response, double& start, double& step,
                                                     double& ctrFreqOffset, bool& lo1HighSide,
                                                     OXV_API::FirstIFPathType& firstIFPath) {
    // Captures at one frequency and returns the averaged response with its frequency axis and
    // tuning details. The frequency axis is filled before the capture, so the outputs are
    // meaningful only when the status is Ok.
    const IFChanRespNormCalibConstant::CalibSettings& s = _constants->IFChanRespNorm().GetCalibSettings();
    const IFResponseMeasureSettings measure{s.recordLength, s.spectrumLength, s.firstBin, s.lastBin, s.blocksAveraged};
    // The settings come from flash: the capture they ask for must be one the device can take.
    const std::int64_t total = static_cast<std::int64_t>(s.blocksAveraged) * s.recordLength;
    if (s.spectrumLength < 2 || s.lastBin < s.firstBin || s.blocksAveraged < 1 || s.recordLength < 1 ||
        total > std::numeric_limits<int>::max()) {
        return Status::kParameterError;
    }

    // Running must not apply the reference level: the set-up below holds the gains.
    const bool bypass = _dataManager.GetBypassRefLevelBeforeRun();
    _dataManager.SetBypassRefLevelBeforeRun(true);
    // Each return from here on must pass through this helper, otherwise the bypass would stay on
    // for later runs. It puts back the value found on entry, not a fixed one.
    const auto restore = [&](ReturnStatus status) {
        _dataManager.SetBypassRefLevelBeforeRun(bypass);
        return status;
    };

    ReturnStatus status = SetupHwForCalibration(s.bandwidth, static_cast<int>(total), s.twentyDbAtten != 0,
                                                s.preamp != 0, s.meAmp != 0, s.rfAttenuation, s.ifVgaGain, 0.0);
    if (status != Status::kOk) return restore(status);
    // Tuned when the acquisition runs.
    status = _dataManager.SetCenterFreqInternal(freq);
    if (status != Status::kOk) return restore(status);
    double sampleRate = 0.0;
    status = _dataManager.GetAdcSamplingFreq(sampleRate);
    if (status != Status::kOk) return restore(status);

    // The points span the sample rate with one interval fewer than points: 1121 points at 112 MHz
    // would be 100 kHz apart.
    step = sampleRate / (s.spectrumLength - 1);
    // Places the requested frequency at the middle kept bin. For bins 30 to 530, the start is 250
    // steps below it and 501 points follow. The halving is an integer division, so an even number
    // of points puts the frequency just below the middle.
    start = freq - ((s.lastBin - s.firstBin) / 2) * step;
    const std::int32_t kept = s.lastBin - s.firstBin + 1;
    frequencies.Resize(kept);
    for (std::int32_t i = 0; i < kept; ++i) frequencies[i] = start + i * step;

    DSPL::VecReal32 samples;
    status = CalGP_AcquireADcData(samples);
    if (status != Status::kOk) return restore(status);
    // Read after the capture, because tuning takes place when the acquisition runs. Without
    // settings, the three outputs keep the values the caller gave them.
    if (const OXV_API::FreqSettingsStruct* fs = _hw.GetFreqSettings()) {
        ctrFreqOffset = fs->CenterFreqOffset;
        lo1HighSide = fs->LO1HighSide != 0;
        firstIFPath = static_cast<OXV_API::FirstIFPathType>(fs->FirstIFPath);
    }
    return restore(AverageIFResponse(samples, measure, response));
}

ReturnStatus cCalibration100::CalIFCRNorm100_Normalize() {
    double centre = 0.0;
    double refLevel = 0.0;
    // Remembered for the end, since the measurements below retune the device.
    _dataManager.GetCenterFreq(&centre);
    _dataManager.GetReferenceLevel(&refLevel);
    const IFChanRespNormCalibConstant::CalibSettings& s = _constants->IFChanRespNorm().GetCalibSettings();
    const double alignFreqs[2] = {s.alignFreqRow0, s.alignFreqRow1};

    _rf.openTransaction();
    // The source has to be on before the first measurement and stays on for both.
    SetNrmSourceEnable(true);
    _rf.closeTransaction();

    ReturnStatus status = Status::kOk;
    for (double f : alignFreqs) {
        DSPL::VecReal64 frequencies;
        DSPL::VecReal32 response;
        double start = 0.0;
        double step = 0.0;
        double offset = 0.0;
        bool lo1HighSide = true;
        OXV_API::FirstIFPathType path = OXV_API::kFirstIFLow;
        status = CalIFCRNorm100_Measure(f, frequencies, response, start, step, offset, lo1HighSide, path);
        // Leaves the loop rather than the function, so the source is still switched off and the
        // settings are still written again. A result already stored for the first frequency is
        // kept.
        if (status != Status::kOk) break;
        // The stored reference is read back in reverse point order; the measurement follows it.
        const DSPL::Int32 n = response.GetSize();
        DSPL::VecReal64 reversed(n);
        // With 501 points, reversed point 0 is measured point 500. Only the response is turned
        // round; the frequencies are passed as measured.
        for (DSPL::Int32 i = 0; i < n; ++i) reversed[i] = response[n - 1 - i];
        // The path the hardware reported during the capture selects the object, so the order of
        // the two frequencies does not matter.
        IFNorm(GetChanNormByFirstIFPath(path)).SetTemperatureNorm(frequencies, reversed, f, offset, lo1HighSide);
    }
    // Done after the loop, when both frequencies have had their turn, and also after a failure.
    Engine(kCCRFHighFirstIF).UpdateNormData();
    Engine(kCCRFLowFirstIF).UpdateNormData();

    _rf.openTransaction();
    SetNrmSourceEnable(false);
    _rf.closeTransaction();

    // Every setting is written again (the measurement wrote around the model's caches).
    _dataManager.ResetCachedValues(10e6, refLevel);
    _dataManager.ResetCachedValues(112e6, refLevel);
    // The caller's own centre frequency comes last, so it is the one left in force after the two
    // fixed ones.
    _dataManager.ResetCachedValues(centre, refLevel);
    return status;
}

}  // namespace OXV100_API
