// The compact series' factory calibration steps: each table of a calibration constant is filled
// through small steps that a production station drives (set the hardware for one point, ask
// for the signal to apply, measure, hand a row to the constant, store it), plus the two
// normalizations measured with the internal source and the reference-oscillator DAC
// calibration against an external reference.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "base/LockDiscipline.h"
#include "interfaces/HardwareLock.h"
#include "usb/DataManagerBase.h"
#include "interfaces/DataManagerProduct.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Matrix.h"
#include "dspl/math/UnitConversion.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/Calibration100.h"
#include "oxv100/CalibrationTest.h"
#include "shared/ConfigFile.h"

namespace OXV100_API {

using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

namespace {

// The step of the stored constant: the default file first, then the instrument. Both are
// attempted; the instrument's status counts first.
template <typename Constant>
ReturnStatus Save(Constant& constant) {
    const ReturnStatus file = constant.FileWrite();
    const ReturnStatus flash = constant.FlashWrite();
    // A file failure is reported only when the instrument write succeeded, so kOk means that both
    // copies were stored.
    return flash != Status::kOk ? flash : file;
}

// Not opened as it stands: DumpGainNormData passes it through EngineeringDir::PathFor, which gives
// the path that is used.
constexpr char kGainNormDumpFile[] = "c:\\temp\\tn_gainNorm.txt";
// A dump file larger than this is started anew.
constexpr std::uintmax_t kGainNormDumpMaxBytes = 1000000;

// Reference-oscillator calibration: voltage-sensor channel of the oscillator's tuning voltage,
// and the bounds of its search.
constexpr unsigned char kRefOscVoltageChannel = 6;
// Serves two tests: two successive reference readings this close end the wait for the reference,
// and a free-running voltage this close to the reference counts as a match.
constexpr double kRefOscTolerance = 0.001;       // V
constexpr double kRefOscCoarseThreshold = 0.04;  // V: beyond it the DAC moves 10 steps
// Readings are one second apart, so sampling the reference voltage takes at most ten seconds.
constexpr int kRefOscReferenceReadings = 10;
// Bounds the passes of the search loop, not the DAC steps: a pass that only confirms a match uses
// one up as well. Each pass waits at least a second, so a search that never settles runs for more
// than a minute and a half.
constexpr int kRefOscIterations = 100;

}  // namespace

// ---- waits ----

void cCalibration100::SynchronizedSleep(std::uint32_t ms) {
    // The hook replaces the real wait completely, so a test that installs it spends no time here;
    // an empty hook leaves the RF control's sleep in force.
    if (_sleepHooks.synchronized) _sleepHooks.synchronized(ms);
    else _rf.SynchronizedSleep(ms);
}

void cCalibration100::PlainSleep(std::uint32_t ms) {
    // The two hooks are independent: setting only the synchronized one still leaves real delays
    // wherever this wait is used, as in the lower-neighbour check of the reference-oscillator
    // calibration.
    if (_sleepHooks.plain) _sleepHooks.plain(ms);
    else OXV_API::wait::Sleep(std::chrono::milliseconds(ms));
}

// ---- reference oscillator ----

ReturnStatus cCalibration100::ReferenceOscillatorSetDacSetting(unsigned int dac) { return _constants->RefOsc().SetDacSetting(dac); }

ReturnStatus cCalibration100::ReferenceOscillatorGetDacSetting(unsigned int* dac) { return _constants->RefOsc().GetDacSetting(dac); }

ReturnStatus cCalibration100::ReferenceOscillatorGetTemperature(double* celsius) {
    if (celsius == nullptr) return Status::kParameterError;
    return _constants->RefOsc().GetTemperature(celsius);
}

ReturnStatus cCalibration100::ReferenceOscillatorSaveDacSetting() { return Save(_constants->RefOsc()); }

// Recall reads the instrument's copy only; the default file that Save also writes is not
// consulted. The other recall steps work the same way, and RecallCalDataFromFile is the way to
// load from a file.
ReturnStatus cCalibration100::ReferenceOscillatorRecallDacSetting() { return _constants->RefOsc().FlashRead(); }

ReturnStatus cCalibration100::ReferenceOscillatorCalibrateDacSetting(unsigned int* result) {
    if (result == nullptr) return Status::kParameterError;
    OXV_API::iDAC* dac = _rf.getDAC();
    OXV_API::iVoltSense* sensor = _rf.getVoltSensor();
    // Checked before the external reference is switched, so an instrument that lacks either chip
    // interface is left untouched.
    if (dac == nullptr || sensor == nullptr) return Status::kNotSupported;

    // 1. The tuning voltage the external reference locks the oscillator to. The product part
    // switches the reference and waits for its lock.
    OXV_API::DataManagerProduct& product = _dataManager.getProductDataManager();
    ReturnStatus status = product.SetExternalRefEnable(true);
    if (status != Status::kOk) {
        // The reference is switched off again even though enabling it failed, so that a
        // half-completed switch does not stay in force. The caller gets the first error, not the
        // result of this call.
        product.SetExternalRefEnable(false);
        return status;
    }
    double reference = 0.0;
    // NaN makes the first comparison false, whatever the voltage, so at least two readings are
    // taken before the loop can end early.
    double previous = std::nan("");
    for (int i = 0; i < kRefOscReferenceReadings; ++i) {
        SynchronizedSleep(1000);
        reference = sensor->ReadVoltage(kRefOscVoltageChannel);
        // Two successive readings less than 1 mV apart mean the voltage has stopped moving. If
        // that never happens, the last of the ten readings serves as the reference and no error is
        // raised.
        if (std::abs(reference - previous) < kRefOscTolerance) break;
        previous = reference;
    }
    // The search below needs the oscillator running free, because under the external reference its
    // voltage would not show the effect of the DAC. If switching back fails, the step ends before
    // the DAC has been written.
    status = product.SetExternalRefEnable(false);
    if (status != Status::kOk) return status;

    // 2. Walk the DAC until the free-running voltage meets it.
    std::int64_t dacMax = 1023;
    // The hardware model's limit replaces the default of 1023 only when it is present and
    // positive; a zero limit would pin the whole search to DAC value 0.
    if (const OXV_API::HwLimitsStruct* limits = _hw.GetHwLimits(); limits != nullptr && limits->RefOscDacMax > 0) {
        dacMax = limits->RefOscDacMax;
    }
    unsigned int start = 0;
    _constants->RefOsc().GetDacSetting(&start);
    // A stored setting above the limit is pulled down to it, so the search begins inside 0 to
    // dacMax and the range check on each step keeps it there.
    std::int64_t value = std::min<std::int64_t>(start, dacMax);
    // Writes one DAC value, waits, and returns the tuning voltage minus the reference: positive
    // means the voltage is too high. The DAC stays at the probed value afterwards, so whoever
    // probes has to write the final value again.
    const auto measure = [&](std::int64_t v, bool synchronized, std::uint32_t ms) {
        dac->SetDAC(static_cast<unsigned>(v));
        if (synchronized) SynchronizedSleep(ms);
        else PlainSleep(ms);
        return sensor->ReadVoltage(kRefOscVoltageChannel) - reference;
    };
    dac->SetDAC(static_cast<unsigned>(value));
    // The oscillator has just left the external reference and may be far from its free-running
    // state, so it gets a longer wait here than the one second used for each search step.
    SynchronizedSleep(5000);

    // True when the previous pass already found the current value within tolerance. Success needs
    // two such passes in a row, so one lucky reading taken while the voltage is still drifting
    // does not end the search.
    bool near = false;
    for (int i = 0; i < kRefOscIterations; ++i) {
        const double d = measure(value, true, 1000);
        if (std::abs(d) >= kRefOscTolerance) {
            near = false;
            // The strict comparison decides the step: from DAC value 500, a difference of +0.05 V
            // moves to 490, while +0.02 V moves to 499. A difference of exactly 0.04 V still takes
            // the single step.
            const std::int64_t step = std::abs(d) > kRefOscCoarseThreshold ? 10 : 1;
            // The search relies on the tuning voltage rising with the DAC value: too high a
            // voltage lowers the DAC and too low a one raises it. On hardware with the opposite
            // slope it would walk away from the match.
            const std::int64_t next = d > 0 ? value - step : value + step;
            // A step that would leave the DAC range ends the search as failed, with value still at
            // the last setting inside the range.
            if (next < 0 || next > dacMax) break;
            value = next;
            continue;
        }
        if (!near) {
            // First match: wait two more seconds and measure the same value again on the next
            // pass, which itself waits another second.
            SynchronizedSleep(2000);
            near = true;
            continue;
        }
        // Settled: compare with both neighbours (that exist) and keep the closest.
        std::int64_t best = value;
        double bestD = std::abs(d);
        // The ends of the range have only one neighbour. Without these two checks, value 0 would
        // probe -1, which the cast to unsigned turns into a huge DAC setting.
        if (value > 0) {
            const double below = std::abs(measure(value - 1, false, 2000));
            if (below < bestD) {
                best = value - 1;
                bestD = below;
            }
        }
        if (value < dacMax) {
            const double above = std::abs(measure(value + 1, true, 2000));
            // The upper neighbour has to beat both the settled value and, if that was already
            // better, the lower one. With differences of 0.8 mV at the value, 0.5 mV below and 0.3
            // mV above, the upper wins; with 0.6 mV above, the lower stays. A tie keeps the
            // earlier choice.
            if (above < std::abs(d) && (best == value || above < bestD)) best = value + 1;
        }
        // The DAC still holds the last neighbour probed, so the chosen value must be written again
        // even when it is the settled one.
        dac->SetDAC(static_cast<unsigned>(best));
        *result = static_cast<unsigned int>(best);
        return Status::kOk;
    }
    // Reached when the passes run out or the range ends. The last value is still applied and
    // reported along with kFailed, so a caller must check the status before using the result.
    dac->SetDAC(static_cast<unsigned>(value));
    *result = static_cast<unsigned int>(value);
    return Status::kFailed;
}

// ---- LF path VGA ----

ReturnStatus cCalibration100::CalLFSP_AdjustLFGainPower(bool, float* dBm) {
    // Corrects the caller's level in place by the gain of the VGA setting last selected, so the
    // hardware set-up for the point has to come first. For example, -10 dBm with a calculated gain
    // of 20 dB becomes -30 dBm. Calling it twice on the same variable subtracts the gain twice.
    if (dBm == nullptr) return Status::kParameterError;
    *dBm -= static_cast<float>(_constants->LFPathGain().CalcVgaGain_dB(_lfVgaSetting));
    return Status::kOk;
}

ReturnStatus cCalibration100::CalLFSP_InitLFVgaData(int count, int ids, int* idList, int freqCount, double* freqs) {
    return _constants->LFPathGain().InitData(count, ids, idList, freqCount, freqs);
}

ReturnStatus cCalibration100::CalLFSP_SetHWConfigurationForLFVgaCal(int index) {
    if (!LFPathGainCalibConstant::IsValidVgaId(index)) return Status::kParameterError;
    const auto& s = _constants->LFPathGain().GetCalibSettings();
    // Remembered for CalLFSP_AdjustLFGainPower, which has no index parameter of its own. It is
    // stored before the hardware is touched and therefore changes even when the set-up fails.
    _lfVgaSetting = LFPathGainCalibConstant::MapVgaIdToSetting(index);
    // Only the LF gain varies from point to point; the 20 dB attenuator is on, both amplifiers are
    // off, and the RF attenuation and IF gain are fixed, so differences between measured points
    // come from the LF VGA.
    return SetupHwForCalibration(s.bandwidth, s.capturePoints, true, false, false, 0.0, 20.0, _lfVgaSetting);
}

ReturnStatus cCalibration100::CalLFSP_GetSignalLevelForLFVgaCal(int index, float* level) {
    return _constants->LFPathGain().GetSignalSourceLevel(index, level);
}

ReturnStatus cCalibration100::CalLFSP_SetLFVgaLevelData(int count, float* gains) {
    return _constants->LFPathGain().SetCalibData(count, gains);
}

ReturnStatus cCalibration100::CalLFSP_SetLFVgaLevelDataByFreq(int vgaId, int count, float* gains) {
    return _constants->LFPathGain().SetCalibDataByFreq(vgaId, count, gains);
}

ReturnStatus cCalibration100::CalLFSP_GetLFVgaLevelData(int* count, float** gains) {
    return _constants->LFPathGain().GetCalibData(count, gains);
}

ReturnStatus cCalibration100::CalLFSP_GetLFVgaLevelDataByFreqVgaIdList(int* count, int** ids) {
    return _constants->LFPathGain().GetCalibDataByFreqVgaIdList(count, ids);
}

ReturnStatus cCalibration100::CalLFSP_GetLFVgaLevelDataByFreq(int vgaId, int* count, float** gains, double** freqs) {
    return _constants->LFPathGain().GetCalibDataByFreq(vgaId, count, gains, freqs);
}

ReturnStatus cCalibration100::CalLFSP_SaveLFVgaData() { return Save(_constants->LFPathGain()); }

ReturnStatus cCalibration100::CalLFSP_RecallLFVgaData() { return _constants->LFPathGain().FlashRead(); }

// ---- IF VGA ----

ReturnStatus cCalibration100::CalRFSP_SetHWConfigurationForIFVgaCal(int index) {
    const auto& s = _constants->IFVGA().GetCalibSettings();
    // The sign is tested before the cast, since a negative index converted to size_t would become
    // a very large number.
    if (index < 0 || static_cast<std::size_t>(index) >= s.settings.size()) return Status::kParameterError;
    // The point's setting goes in as the IF gain while the attenuation and amplifier switches keep
    // the constant's fixed values, which isolates the IF VGA in the measurement.
    return SetupHwForCalibration(s.bandwidth, s.capturePoints, s.twentyDbAtten != 0, s.preamp != 0, s.meAmp != 0,
                                 s.rfAttenuation, s.settings[static_cast<std::size_t>(index)], 0.0);
}

ReturnStatus cCalibration100::CalRFSP_GetSignalLevelForIFVgaCal(int index, float* level) {
    return _constants->IFVGA().GetSignalLevelForCal(index, level);
}

ReturnStatus cCalibration100::CalRFSP_InitIFVgaData(int count) { return _constants->IFVGA().InitCalibData(count); }

ReturnStatus cCalibration100::CalRFSP_SetIFVgaData(int count, float* gains) { return _constants->IFVGA().SetCalibData(count, gains); }

ReturnStatus cCalibration100::CalRFSP_GetIFVgaData(int* count, float** gains) { return _constants->IFVGA().GetCalibData(count, gains); }

ReturnStatus cCalibration100::CalRFSP_SaveIFVgaData() { return Save(_constants->IFVGA()); }

ReturnStatus cCalibration100::CalRFSP_RecallIFVgaData() { return _constants->IFVGA().FlashRead(); }

// ---- RF step attenuator ----

ReturnStatus cCalibration100::CalRFSP_SetHWConfigurationForRFAttenuatorCal(int index) {
    const auto& s = _constants->RFAtten().GetCalibSettings();
    if (index < 0 || static_cast<std::size_t>(index) >= s.settings.size()) return Status::kParameterError;
    // The mirror image of the IF VGA step: here the point's setting is the RF attenuation and the
    // IF gain is held fixed.
    return SetupHwForCalibration(s.bandwidth, s.capturePoints, s.twentyDbAtten != 0, s.preamp != 0, s.meAmp != 0,
                                 s.settings[static_cast<std::size_t>(index)], s.ifVgaGain, 0.0);
}

ReturnStatus cCalibration100::CalRFSP_GetSignalLevelForRFAttenuatorCal(int index, float* level) {
    return _constants->RFAtten().GetSignalLevelForCal(index, level);
}

ReturnStatus cCalibration100::CalRFSP_InitRFAttenuatorData(int count, double* freqs) {
    return _constants->RFAtten().InitCalibData(count, freqs);
}

ReturnStatus cCalibration100::CalRFSP_SetRFAttenuatorData(int row, int count, float* gains) {
    return _constants->RFAtten().SetCalibData(row, count, gains);
}

ReturnStatus cCalibration100::CalRFSP_GetRFAttenuatorData(int row, int* count, float** gains, double** freqs) {
    return _constants->RFAtten().GetCalibData(row, count, gains, freqs);
}

ReturnStatus cCalibration100::CalRFSP_SaveRFAttenuatorData() { return Save(_constants->RFAtten()); }

ReturnStatus cCalibration100::CalRFSP_RecallRFAttenuatorData() { return _constants->RFAtten().FlashRead(); }

// ---- RF path gain ----

ReturnStatus cCalibration100::CalRFSP_SetHWConfigurationForRFGainCal(int config) {
    // Checked while config is still a plain integer, before the cast to ConfigType, so MapConfig
    // is reached only with an accepted id.
    if (!RFPathGainCalibConstant::IsValidRFSPGainId(config)) return Status::kParameterError;
    RFPathGainCalibConstant& gain = _constants->RFPathGain();
    bool atten = false;
    bool preamp = false;
    bool meAmp = false;
    // Translates the configuration into the three switch positions of its signal path;
    // attenuation, IF gain, bandwidth and capture length are the same for each configuration.
    const ReturnStatus status = gain.MapConfig(static_cast<OXV_API::ConfigType>(config), atten, preamp, meAmp);
    if (status != Status::kOk) return status;
    const auto& s = gain.GetCalibSettings();
    return SetupHwForCalibration(s.bandwidth, s.capturePoints, atten, preamp, meAmp, s.rfAttenuation, s.ifVgaGain, 0.0);
}

ReturnStatus cCalibration100::CalRFSP_GetSignalLevelForRFGainCal(int config, float* level) {
    return _constants->RFPathGain().GetSignalSourceLevel(static_cast<OXV_API::ConfigType>(config), level);
}

ReturnStatus cCalibration100::CalRFSP_InitRFGainData(int count, double* freqs) {
    return _constants->RFPathGain().InitFreqData(count, freqs);
}

ReturnStatus cCalibration100::CalRFSP_AdjustRFGainPower(float* dBm) {
    if (dBm == nullptr) return Status::kParameterError;
    const auto& s = _constants->RFPathGain().GetCalibSettings();
    double centre = 0.0;
    // The attenuator's gain depends on frequency, so the device must already be tuned to the point
    // being calibrated. Both stage gains are then taken off the level: -20 dBm with an attenuator
    // gain of -10 dB and an IF gain of 15 dB becomes -25 dBm.
    _dataManager.GetCenterFreq(&centre);
    *dBm -= static_cast<float>(_constants->RFAtten().Gain_dB(s.rfAttenuation, centre) +
                               _constants->IFVGA().Gain_dB(s.ifVgaGain));
    return Status::kOk;
}

ReturnStatus cCalibration100::CalRFSP_SetRFGainData(int config, int count, float* gains) {
    return _constants->RFPathGain().SetCalibData(static_cast<OXV_API::ConfigType>(config), count, gains);
}

ReturnStatus cCalibration100::CalRFSP_GetRFGainData(int config, int* count, float** gains, double** freqs) {
    return _constants->RFPathGain().GetCalibData(static_cast<OXV_API::ConfigType>(config), count, gains, freqs);
}

ReturnStatus cCalibration100::CalRFSP_SaveRFGainData() { return Save(_constants->RFPathGain()); }

ReturnStatus cCalibration100::CalRFSP_RecallRFGainData() { return _constants->RFPathGain().FlashRead(); }

// ---- IF channel response ----

ReturnStatus cCalibration100::CalIFCR_InitChRespData(int rows, int points) {
    return _constants->IFChanResp().InitCalibData(rows, points);
}

ReturnStatus cCalibration100::CalIFCR_SetChRespData(int row, double rfFreq, double start, double step, int count,
                                                    float* data) {
    return _constants->IFChanResp().SetCalibData(row, rfFreq, start, step, count, data);
}

ReturnStatus cCalibration100::CalIFCR_GetChRespData(int row, double* rfFreq, double* start, double* step, int* count,
                                                    float** data, double* ctrFreqOffset, bool* lo1HighSide) {
    return _constants->IFChanResp().GetCalibData(row, rfFreq, start, step, count, data, ctrFreqOffset, lo1HighSide);
}

ReturnStatus cCalibration100::CalIFCR_SaveChRespData() { return Save(_constants->IFChanResp()); }

ReturnStatus cCalibration100::CalIFCR_RecallChRespData() { return _constants->IFChanResp().FlashRead(); }

// ---- RF path gain normalization ----

ReturnStatus cCalibration100::CalRFSPGainNorm100_Measure(DSPL::MatReal32& data) {
    RFPathGainNormCalibConstant& norm = _constants->RFPathGainNorm();
    const auto& s = norm.GetCalibSettings();
    // The count comes from the stored settings and drives the index into the frequency table, so
    // it is held between 0 and the table's maximum. A count of 0 gives a matrix without columns.
    const std::int32_t freqs = std::clamp<std::int32_t>(s.numFreqs, 0, RFPathGainNormCalibConstant::kMaxFreqs);
    // At least one reading per point, because the average below divides by this number.
    const std::int32_t readings = std::max<std::int32_t>(s.readingsPerPoint, 1);
    data.Resize(3, freqs);

    _rf.SetNrmSourceSelect(true);
    _rf.SetNrmSourceEnable(true);
    ReturnStatus status = Status::kOk;
    // A failure ends the loops through their conditions or the break, never through a return, so
    // that control always reaches the lines that switch the source off.
    for (std::int32_t k = 0; k < 3 && status == Status::kOk; ++k) {
        bool atten = false;
        bool preamp = false;
        bool meAmp = false;
        status = _constants->RFPathGain().MapConfig(static_cast<OXV_API::ConfigType>(s.configs[static_cast<std::size_t>(k)]),
                                                    atten, preamp, meAmp);
        if (status != Status::kOk) break;
        // The amplifier switches follow the mapped configuration, but the 20 dB attenuator follows
        // the normalization's own setting for all three rows.
        status = SetupHwForCalibration(s.bandwidth, s.capturePoints, s.twentyDbAtten != 0, preamp, meAmp,
                                       s.rfAttenuation, s.ifVgaGain, 0.0);
        for (std::int32_t f = 0; f < freqs && status == Status::kOk; ++f) {
            // The lambda limits the hardware hold to the tuning itself: it is released on return,
            // before the power readings start their captures.
            status = [&] {
                const auto hardware = HoldHardwareOf(DataManager());  // a tuning of its own
                return _hw.SetCenterFreq(s.freqs[static_cast<std::size_t>(f)], true, -1.0);
            }();
            double watts = 0.0;
            for (std::int32_t r = 0; r < readings && status == Status::kOk; ++r) {
                float dBm = 0.0f;
                status = CalGP_GetAdcAveragePowerRaw(&dBm);
                // Powers are averaged in watts, since averaging dBm would understate the mean: -10
                // and -20 dBm give 0.055 mW, about -12.6 dBm, not -15. A failed reading may add a
                // meaningless value here, but the status check below keeps it out of the matrix.
                watts += DSPL::UnitConversion::dBm2Watt(static_cast<double>(dBm));
            }
            if (status == Status::kOk) {
                // A source that delivers nothing reads minus infinity, as a single reading does.
                data[k][f] = watts > 0.0 ? static_cast<float>(DSPL::UnitConversion::Watt2dBm(watts / readings))
                                         : -std::numeric_limits<float>::infinity();
            }
        }
    }
    _rf.SetNrmSourceSelect(false);
    _rf.SetNrmSourceEnable(false);
    // A failed set-up, tuning or reading leaves the matrix incomplete: it is not handed on.
    return status;
}

// Measures exactly as CalRFSPGainNorm100_Normalize does, but stores the result as the calibration
// data, whereas Normalize hands it over as the normalization data. Neither call stores anything in
// the instrument.
ReturnStatus cCalibration100::CalRFSPGainNorm100_Calibrate() {
    DSPL::MatReal32 data;
    const ReturnStatus status = CalRFSPGainNorm100_Measure(data);
    if (status != Status::kOk) return status;
    return _constants->RFPathGainNorm().SetCalibData(data);
}

ReturnStatus cCalibration100::CalRFSPGainNorm100_Normalize() {
    DSPL::MatReal32 data;
    ReturnStatus status = CalRFSPGainNorm100_Measure(data);
    if (status != Status::kOk) return status;
    status = _constants->RFPathGainNorm().SetNormData(data);
    // The dump depends on the configuration file's switch alone, so a measurement that SetNormData
    // rejected is still logged. The returned status remains that of SetNormData.
    if (OXV_API::ConfigFile* file = _hw.GetConfigFile(); file != nullptr && file->GetFileSettings().dumpGainNorm) {
        DumpGainNormData(kGainNormDumpFile, data);
    }
    return status;
}

ReturnStatus cCalibration100::CalRFSPGainNorm100_GetCalData(int row, int* count, double** freqs, float** data) {
    return _constants->RFPathGainNorm().GetCalibData(row, count, freqs, data);
}

// Writes the instrument only; unlike the steps that go through Save, it leaves no default file
// behind.
ReturnStatus cCalibration100::CalRFSPGainNorm100_SaveCalData() { return _constants->RFPathGainNorm().FlashWrite(); }

ReturnStatus cCalibration100::CalRFSPGainNorm100_RecallCalData() { return _constants->RFPathGainNorm().FlashRead(); }

void cCalibration100::DumpGainNormData(const char* path, const DSPL::MatReal32& data) {
    const std::filesystem::path file = DSPL::EngineeringDir::PathFor(path);
    // A log that grows from run to run and starts over once it is past its bound.
    std::FILE* out = DSPL::OpenBoundedLogStream(file.c_str(), kGainNormDumpMaxBytes);
    if (out == nullptr) return;
    const std::time_t now = std::time(nullptr);
    // Zero-filled so that the record carries an empty time line when the local time cannot be
    // obtained.
    char timeText[64] = {};
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) std::strftime(timeText, sizeof timeText, "%a %b %e %H:%M:%S %Y", &local);
    std::string serial;
    _dataManager.GetDeviceSerialNumber(&serial);
    std::fprintf(out, "\n%s\n%s\n%g degC\n", timeText, serial.c_str(), _dataManager.ReadTemp());
    const auto& s = _constants->RFPathGainNorm().GetCalibSettings();
    // The matrix has one row per configuration, but the text has one line per frequency, so the
    // loops are swapped: 1 GHz with three readings prints as 1000000000, -10.5, -11, -12. The
    // second bound keeps the index inside the settings' frequency table.
    for (DSPL::Int32 f = 0; f < data.GetCols() && static_cast<std::size_t>(f) < s.freqs.size(); ++f) {
        std::fprintf(out, "%.0f", s.freqs[static_cast<std::size_t>(f)]);
        for (DSPL::Int32 r = 0; r < data.GetRows(); ++r) std::fprintf(out, ", %g", static_cast<double>(data[r][f]));
        std::fprintf(out, "\n");
    }
    std::fclose(out);
}

// ---- IF channel-response normalization ----

ReturnStatus cCalibration100::CalIFCRNorm100_Calibrate() {
    IFChanRespNormCalibConstant& norm = _constants->IFChanRespNorm();
    const auto& s = norm.GetCalibSettings();
    // Both end bins are included, hence the + 1: bins 10 to 20 make 11 points. The size is set
    // before the rows are handed over.
    norm.SetCalibSize(2, s.lastBin - s.firstBin + 1);
    // Goes through the member function, not the RF control directly, because the member also waits
    // for the source to settle before the first measurement.
    SetNrmSourceEnable(true);
    ReturnStatus status = Status::kOk;
    const double alignFreqs[2] = {s.alignFreqRow0, s.alignFreqRow1};
    for (int i = 0; i < 2 && status == Status::kOk; ++i) {
        DSPL::VecReal64 frequencies;
        DSPL::VecReal32 response;
        double start = 0.0;
        double step = 0.0;
        double offset = 0.0;
        bool lo1HighSide = true;
        OXV_API::FirstIFPathType path = OXV_API::kFirstIFLow;
        status = CalIFCRNorm100_Measure(alignFreqs[i], frequencies, response, start, step, offset, lo1HighSide, path);
        // The tuning the measurement ran under is stored with the response, so the row records its
        // first bin, step, centre offset and LO side as well as its levels. A rejected row ends
        // the loop just like a failed measurement.
        if (status == Status::kOk) status = norm.SetCalibData(i, response, alignFreqs[i], start, step, offset, lo1HighSide);
    }
    // Reached on success and failure alike, as the loop has no return, so the internal source does
    // not stay on.
    SetNrmSourceEnable(false);
    return status;
}

ReturnStatus cCalibration100::CalIFCRNorm100_GetCalData(int row, int* count, double** freqs, float** data) {
    return _constants->IFChanRespNorm().GetCalibData(row, count, freqs, data);
}

ReturnStatus cCalibration100::CalIFCRNorm100_SaveCalData() { return Save(_constants->IFChanRespNorm()); }

ReturnStatus cCalibration100::CalIFCRNorm100_RecallCalData() { return _constants->IFChanRespNorm().FlashRead(); }

// ---- files and the test bench ----

namespace {

// Maps the block number to its constant and applies f to it. The constants are separate types, so
// f must accept each of them; the callers below do this by taking a CalibConstantBase reference.
// The numbers must stay in step with the calibration-config blocks.
template <typename F>
ReturnStatus WithConstantOfKind(CalibrationConstants100& set, int kind, F&& f) {
    switch (kind) {
        case 1: return f(set.RefOsc());
        case 2: return f(set.LFPathGain());
        case 3: return f(set.IFVGA());
        case 4: return f(set.RFAtten());
        case 5: return f(set.RFPathGain());
        case 6: return f(set.IFChanResp());
        case 7: return f(set.RFPathGainNorm());
        case 8: return f(set.IFChanRespNorm());
        default: return Status::kParameterError;
    }
}

}  // namespace

ReturnStatus cCalibration100::RecallCalDataFromFile(int kind, char* path) {
    if (path == nullptr) return Status::kParameterError;
    // Passing a path selects the caller's file instead of the constant's default one. Only the
    // constant in memory is the target here; this function does not write it to the instrument.
    return WithConstantOfKind(*_constants, kind, [path](CalibConstantBase& c) { return c.FileRead(path); });
}

ReturnStatus cCalibration100::SaveCalDataToFile(int kind, char* path) {
    if (path == nullptr) return Status::kParameterError;
    // Writes the constant as it now stands in memory, which may differ from the instrument's copy
    // if a step has changed it without saving.
    return WithConstantOfKind(*_constants, kind, [path](CalibConstantBase& c) { return c.FileWrite(path); });
}

ReturnStatus cCalibration100::TestCalibration(int test, int second, double a, double b) {
    // The test bench works on this live object, so whatever it changes in the constants or the
    // hardware set-up remains after the call unless the test itself restores it.
    return CalibrationTest::Run(*this, test, second, a, b);
}

}  // namespace OXV100_API
