// The larger series' calibration captures: the signal-path set-up before a capture, one block of
// raw ADC samples, the CW peak and average power readings, and the ADC headroom measurement that
// starts every alignment.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "acquisition/IQConsumerInterface.h"
#include "interfaces/HardwareLock.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/math/MathUtils.h"
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/calibration/Calibration200.h"
#include "oxv200/calibration/CalibrationScopes200.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

constexpr double kAdcScale = 1.0 / 32767.0;
constexpr double kIfDefaultsAttenuation = 31.0;
constexpr double kIfDefaultsGain = -11.5;
// At or below this requested centre the set-up forces the IF attenuator to its maximum.
constexpr double kLowRfCentreHz = 25e6;
constexpr double kFailedReading_dBm = -999.0;

// A silent record reads minus infinity (no tone), never a level.
double WattsTo_dBm(double watts) { return 10.0 * std::log10(watts * 1000.0); }

double AmplitudeTo_dBm(double amplitude) {
    const double rms = amplitude / std::sqrt(2.0);
    return WattsTo_dBm(rms * rms / 50.0);
}


// How long a capture of `points` ADC samples waits for its record: the capture's own length at
// the device's ADC rate (none when the rate is unknown), plus `marginMs` for the run to start
// and the frames to arrive.
int CaptureWaitMs(const DataManagerBase& device, int points, int marginMs) {
    double rate = 0.0;
    const bool known = device.GetAdcSamplingFreq(rate) == Status::kOk && std::isfinite(rate) && rate > 0.0;
    const double captureMs = known ? std::ceil(1000.0 * std::max(points, 0) / rate) : 0.0;
    const double waitMs = captureMs + std::max(marginMs, 0);
    return waitMs < double(std::numeric_limits<int>::max()) ? static_cast<int>(waitMs) : std::numeric_limits<int>::max();
}

// One run of the device and `points` raw ADC samples of its record; 9000 for an overrange in the
// record's status word, 9001 for an oscillator unlock. The record is waited for as long as the
// capture takes and `marginMs` more. Once the run started the device is stopped whatever
// happened; a record that did not come, or shorter than asked for, is 303.
ReturnStatus AcquireAdcBlock(DataManagerBase& device, IQConsumerInterface& iq, cHW& hw, int points, int marginMs,
                             DSPL::VecReal32& samples, std::uint64_t* stamp) {
    const SweptListAside plainRecord(device);
    // The record holds the capture's points whatever record length the caller set since.
    CaptureRecordLength recordLength(device);
    recordLength.Set(points / 2);
    ReturnStatus status = device.Run(0);
    if (status != Status::kOk) return status;
    bool ready = false;
    status = device.WaitForIQDataReady(CaptureWaitMs(device, points, marginMs), &ready);
    if (status == Status::kOk && !ready) status = Status::kDataNotReady;
    if (status == Status::kOk) status = iq.GetADCData(&samples, points, float(kAdcScale), stamp);
    if (status == Status::kOk && samples.GetSize() < points) status = Status::kDataNotReady;
    if (status == Status::kOk) {
        IQHeader header;
        status = iq.GetIQHeader(&header);
        if (status == Status::kOk) {
            const HwLimitsStruct* limits = hw.GetHwLimits();
            const std::uint16_t unlockBits = limits != nullptr && limits->LOHwRevision == 1 ? 0x080E : 0x000E;
            if ((header.acqFlags & 0x0001) != 0) {
                status = Status::kErrorADCOverrange;
            } else if ((header.acqFlags & unlockBits) != 0) {
                status = Status::kErrorOscUnlock;
            }
        }
    }
    (void)device.Stop();
    return status;
}

}  // namespace

// ---- set-up ----

ReturnStatus cCalibration200::SetupHwForCalibration(double iqBandwidth, int adcPoints, bool mfc10dB, bool atten20dB,
                                                    bool preamp, bool meAmp, double rfAtten, double ifGain,
                                                    double ifAtten, bool forceIfDefaults) {
    const ReturnStatus status = _dataManager.SetIQBandwidth(iqBandwidth);
    if (status != Status::kOk) return status;
    (void)CalGP_SetAdcAveragePowerNumPoints(adcPoints);

    bool lfPath = false;
    double centre = 0.0;
    if (const FreqSettingsStruct* fs = _hw.GetFreqSettings()) {
        lfPath = fs->LFPath != 0;
        centre = fs->CenterFreq;
    }
    double gain = ifGain;
    double attenuation = centre > kLowRfCentreHz ? ifAtten : kIfDefaultsAttenuation;
    if (lfPath || forceIfDefaults) {
        gain = kIfDefaultsGain;
        attenuation = kIfDefaultsAttenuation;
    }

    _rf.SetMFC10dBEnable(mfc10dB, false);
    _rf.Set20dBAttenSelect(atten20dB);
    _rf.SetPreampSelect(preamp);
    _rf.SetPreampEnable(preamp);
    _rf.SetMFC20dBThruPreampPath(Mfc20dBThruPreampPath(preamp ? 0 : (atten20dB ? 2 : 1)));
    _rf.SetMEAmpSelect(forceIfDefaults || meAmp);
    _rf.SetMEAmpEnable(meAmp);

    if (iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(rfAtten, 0);
    if (iAttenuator* a = _rf.getMFCAttenuator()) a->SetAttenuation(rfAtten);
    if (iGain* g = _rf.getIFGain()) g->SetGain(gain);
    if (iAttenuator* a = _rf.getIFAttenuator()) a->SetAttenuation(attenuation);

    (void)_dataManager.SetTriggerMode(0);
    (void)_dataManager.SetTriggerPositionPercent(50.0);
    return Status::kOk;
}

ReturnStatus cCalibration200::CalGP_SetAdcAveragePowerNumPoints(int n) {
    // Above 2^30 the next power of two is beyond an int.
    if (n <= 1 || n > (1 << 30)) return Status::kParameterError;
    const DSPL::Int32 points = DSPL::MathUtils::GetPowerOfTwoInteger_GTorEQ(static_cast<DSPL::Int32>(n));
    _adcPoints = points;
    return _dataManager.SetIQRecordLength(points / 2);
}

// ---- capture ----

ReturnStatus cCalibration200::CalGP_AcquireADcData(DSPL::VecReal32& samples) {
    return AcquireAdcBlock(_dataManager, _iqConsumer, _hw, _adcPoints, _captureWaitMs, samples, nullptr);
}

ReturnStatus cCalibration200::CalGP_AcquireIFSamples(DSPL::VecReal32& samples, unsigned long& timeStamp) {
    std::uint64_t stamp = 0;
    const ReturnStatus status =
        AcquireAdcBlock(_dataManager, _iqConsumer, _hw, _adcPoints, _captureWaitMs, samples, &stamp);
    if (status == Status::kOk) timeStamp = static_cast<unsigned long>(stamp);
    return status;
}

// ---- power readings ----

int cCalibration200::PeakReadingsFor(double level_dBm) {
    if (level_dBm >= -10.0) return 1;
    if (level_dBm >= -20.0) return 2;
    if (level_dBm >= -30.0) return 4;
    if (level_dBm >= -40.0) return 8;
    if (level_dBm >= -50.0) return 16;
    return 32;
}

ReturnStatus cCalibration200::CalGP_GetAdcPeakPower(float* level) {
    if (level == nullptr) return Status::kParameterError;
    bool lfPath = false;
    double f = 0.0;
    if (const FreqSettingsStruct* fs = _hw.GetFreqSettings()) {
        lfPath = fs->LFPath != 0;
        f = fs->CenterFreq;
    }
    // Search window of the tone as fractions of the 0..56 MHz ADC spectrum: around the tone
    // itself on the LF path (which samples it directly), around the 28 MHz digital IF otherwise.
    double offset = 0.48;
    double width = 0.04;
    if (lfPath) {
        const double span = f < 400e3 ? 2000.0 : 50000.0;
        offset = (f - span) / 56e6;
        width = 2.0 * span / 56e6;
    }
    // A window outside the spectrum (a centre below the LF span) cannot hold the tone.
    if (!(offset >= 0.0) || offset + width > 1.0) return Status::kParameterError;

    DSPL::VecReal32 samples;
    ReturnStatus result = CalGP_AcquireADcData(samples);
    // An overrange or an unlock is found in a record that was fetched: that record still gives
    // the level, reported with the failure. A run, wait or fetch that failed gave no record.
    const bool recordFetched =
        result == Status::kOk || result == Status::kErrorADCOverrange || result == Status::kErrorOscUnlock;
    if (!recordFetched) return result;
    double sum = 0.0;
    int readings = 1;
    try {
        DSPL::CWSignalAmplitudeEstimator estimator;
        DSPL::Real32 amplitude = 0.0f;
        estimator.Apply(amplitude, samples, float(offset), float(width));
        sum = amplitude;
        // After a failed capture no further captures are made.
        if (result == Status::kOk) readings = PeakReadingsFor(AmplitudeTo_dBm(amplitude));
        for (int i = 1; i < readings; ++i) {
            const ReturnStatus status = CalGP_AcquireADcData(samples);
            if (status != Status::kOk) {
                // The readings taken so far make the level; the failure is the result.
                result = status;
                readings = i;
                break;
            }
            estimator.Apply(amplitude, samples, float(offset), float(width));
            sum += amplitude;
        }
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }

    double correction = 0.0;
    if (!lfPath && f <= kLowRfCentreHz) {
        correction = -_constants->IFAtten().CalcDeltaMaxToDefault(kIfDefaultsAttenuation);
    }
    *level = static_cast<float>(AmplitudeTo_dBm(sum / readings) + correction);
    return result;
}

ReturnStatus cCalibration200::CalGP_GetAdcAveragePowerRaw(float* power) {
    return CalGP_GetAdcAveragePowerRaw(power, nullptr, nullptr);
}

ReturnStatus cCalibration200::CalGP_GetAdcAveragePowerRaw(float* power, int* maxCode, int* minCode) {
    if (power == nullptr) return Status::kParameterError;
    DSPL::VecReal32 samples;
    const ReturnStatus status = CalGP_AcquireADcData(samples);
    if (samples.GetSize() == 0) return status != Status::kOk ? status : Status::kDataNotReady;
    double dBm = 0.0;
    const ReturnStatus powerStatus = _iqConsumer.GetADCDataPower(&dBm, &samples);
    if (powerStatus != Status::kOk) return status != Status::kOk ? status : powerStatus;
    *power = static_cast<float>(dBm);
    if (maxCode != nullptr || minCode != nullptr) {
        const float* first = samples.GetPtr(0);
        const auto [lo, hi] = std::minmax_element(first, first + samples.GetSize());
        if (maxCode != nullptr) *maxCode = static_cast<int>(*hi * 32767.0f);
        if (minCode != nullptr) *minCode = static_cast<int>(*lo * 32767.0f);
    }
    return status;
}

ReturnStatus cCalibration200::AveragePeakPower(int readings, double& level_dBm) {
    // A record asking for no readings has no level to give.
    if (readings < 1) {
        level_dBm = kFailedReading_dBm;
        return Status::kParameterError;
    }
    double watts = 0.0;
    for (int i = 0; i < readings; ++i) {
        float reading = 0.0f;
        const ReturnStatus status = CalGP_GetAdcPeakPower(&reading);
        if (status != Status::kOk) {
            level_dBm = kFailedReading_dBm;
            return status;
        }
        watts += std::pow(10.0, static_cast<double>(reading) / 10.0) / 1000.0;
    }
    level_dBm = WattsTo_dBm(watts / readings);
    return Status::kOk;
}

// ---- headroom ----

ReturnStatus cCalibration200::MeasureCWHeadroom(double frequency, double iqBandwidth, int adcPoints, int readings,
                                                double rfAtten, double* headroom) {
    if (headroom == nullptr) return Status::kParameterError;
    (void)_dataManager.SetCenterFreq(frequency, false, -1.0);
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    const bool lfPath = fs != nullptr && fs->LFPath != 0;
    ReturnStatus result =
        SetupHwForCalibration(iqBandwidth, adcPoints, false, false, false, false, rfAtten, 12.0, 17.0, lfPath);
    double level = kFailedReading_dBm;
    const ReturnStatus status = AveragePeakPower(readings, level);
    if (result == Status::kOk) result = status;
    *headroom = WattsTo_dBm(0.01) - level - rfAtten;
    return result;
}

ReturnStatus cCalibration200::MeasureADCHeadroom() {
    constexpr double kMaxHeadroom_dB = 50.0;
    BypassRefLevelScope bypass(_dataManager);
    (void)ConfigureNormSource(NORMSRCCFG(2));
    double h112 = 0.0;
    const ReturnStatus s112 = MeasureCWHeadroom(112e6, 40e6, 8000, 1, 20.0, &h112);
    {
        // The constants are read inside every tuning sequence: written under its lock.
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        _constants->SetADCHeadroomRFPath(h112);
    }
    (void)ConfigureNormSource(NORMSRCCFG(1));
    double h10 = 0.0;
    const ReturnStatus s10 = MeasureCWHeadroom(10e6, 40e6, 8000, 1, 20.0, &h10);
    {
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        _constants->SetADCHeadroomLFPath(h10);
    }
    (void)ConfigureNormSource(NORMSRCCFG(0));

    if (s112 != Status::kOk) return s112;
    if (h112 > kMaxHeadroom_dB) return Status::kAlignmentSignal112MHzTooLow;
    if (s10 != Status::kOk) return s10;
    if (h10 > kMaxHeadroom_dB) return Status::kAlignmentSignal10MHzTooLow;
    return Status::kOk;
}

}  // namespace OXV200_API
