// The tracking-generator operations of the larger series' hardware model: enable, tuning on
// the TG grid (mixed mode below the low crossover, direct above it), output level with the
// flatness correction, bridge path, step attenuator and lock check.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "usb/DataManagerBase.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/HW200.h"

namespace OXV200_API {

using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

namespace {

constexpr std::uint16_t kTgEnableMarker = 100;  // written to the TG enable register when switching on
constexpr OXV_API::TgBridgePath kNoBridge = 3;

}  // namespace

// Puts only the cached values back to their defaults; nothing is written to the hardware.
void cHW200::ResetTgSettings() {
    OXV_API::TgSettingsStruct& t = _tgSettings;
    t.Enabled = false;
    t.RequestedFreq = t.GridFreq = t.OutputFreq = t.FreqError = 0.0;
    t.OutputLevel = 0.0;
    t.IBSpurOffset = 0.0;
    t.PhaseDetectorFreq = 56e6;
    t.BridgePath = kNoBridge;
}

// The frequency the generator mixes against in its low band. Revision 1 takes it from the PLL,
// others from LO1, and a chip that isn't there gives 0.
double cHW200::TgMixingLOFreq() const {
    OXV_API::iLO* lo = _hwLimits.LOHwRevision == 1 ? _rf.getPLL() : _rf.getLO1();
    return lo != nullptr ? lo->GetLOFreq() : 0.0;
}

// Switching on pins the LO1 reference before the retune, because the reference choice made while
// tuning looks at the override first. Switching off lifts the pin without a retune, so the
// automatic reference returns with the next tuning.
void cHW200::EnableTgStep(bool on) {
    _rf.SetTGEnable(on);
    if (!on) {
        SetEnableVnaMode(false);
        _lo1ClockFreqOverride = 0.0;
    } else {
        _lo1ClockFreqOverride = kTgLo1RefFreq;
    }
    if (_hwLimits.LOHwRevision == 1) {
        if (OXV_API::iLO* pll = _rf.getPLL()) pll->SetDisableLO1FreqOffset(on);
    }
    // Runs only while the cache says off. SetTgEnable clears Enabled beforehand; without that, a
    // repeated switch-on would fall through to the reset below and drop the lock enable.
    if (on && !_tgSettings.Enabled) {
        _rf.WriteScratchPadU16(OXVScratchPad::TimedSequence, kTgEnableMarker);
        if (OXV_API::iLO* tg = _rf.getTGLO()) tg->Initialize(_dataManager.getCalibration());
        _rf.SetTGBridgeEnable(false);
        _rf.SetTGBridgeSelect(kNoBridge);
        _rf.SetTGLockEn(true);
        // Must be set before the retune, which tunes the generator only if it counts as on.
        _tgSettings.Enabled = true;
        // Re-tunes LO1 with the pinned reference and, the TG being on now, the TG.
        (void)SetCenterFreq(_freqSettings.CenterFreq, false, -1);
        return;
    }
    ResetTgSettings();
    _rf.SetTGLockEn(false);
}

// Sends when the state differs, when _override is set or when the last send is in doubt; otherwise
// a repeated call costs no traffic.
ReturnStatus cHW200::SetTgEnable(bool on) {
    RefreshCaches();
    const bool send = on != _tgSettings.Enabled || _override || _tgEnableUnsure;
    _tgEnableUnsure = false;  // before the writes: a lost packet makes it unsure again
    if (send) {
        // Switching on again runs the whole enable (it is taken as off until it has).
        if (on) _tgSettings.Enabled = false;
        EnableTgStep(on);
    }
    _tgSettings.Enabled = on;
    return Status::kOk;
}

// With readback enabled the register decides and the cache is brought in line with it. Without
// generator hardware the answer is false in either case.
bool cHW200::GetTgEnabled() {
    const bool present = _hwLimits.TgHwPresent != 0;
    if (_rf.getReadbackSPIShadowRegistersEnabled()) {
        _tgSettings.Enabled = present && _rf.GetTGEnable();
        return _tgSettings.Enabled;
    }
    return present && _tgSettings.Enabled;
}

void cHW200::SetTgLoTuningResolution(double hz) {
    if (!std::isfinite(hz) || hz <= 0.0) return;
    // Keeps the number of grid steps up to the maximum frequency within 32 bits, which
    // RoundTgFreqForVNA relies on. For a maximum of 7.5 GHz a 1 Hz grid is ignored, while 10 Hz
    // gives 750 million steps and is accepted.
    if (!(_tgMaxFreq / hz < 2147483648.0)) return;
    _tgResolutionHz = hz;
}

double cHW200::RoundTgFreqForVNA(double freq) const {
    // Rounds to the nearest step, halves upward for positive values: on a 10 kHz grid 1,234,567 Hz
    // is 123.46 steps and becomes 1.23 MHz.
    const double steps = std::trunc(freq / _tgResolutionHz + 0.5);
    if (!(std::fabs(steps) < 2147483647.0)) return freq;  // off the grid's range: left as given
    return static_cast<double>(static_cast<std::int32_t>(steps)) * _tgResolutionHz;
}

// Clamps to the generator's range, rounds to the grid, then tunes. LO1 has to be at its final
// frequency by then, since the low band is produced as a difference from it.
ReturnStatus cHW200::SetTgFreq(double freq) {
    if (std::isnan(freq)) return Status::kParameterError;
    const double f1 = std::max(_tgMinFreq, std::min(_tgMaxFreq, freq));
    const double g = RoundTgFreqForVNA(f1);
    _tgHighBand = g > LFP_CROSSOVER_FREQ;
    _rf.SetTGBandHighbandSelect(_tgHighBand);
    if (_tgHighBand) _rf.SetTGMBHBSourceHighbandSelect(g > HFP_CROSSOVER_FREQ);
    OXV_API::TgSettingsStruct& t = _tgSettings;
    t.RequestedFreq = f1;
    // Stored before the level call that follows, because the flatness correction there reads
    // GridFreq.
    t.GridFreq = g;
    (void)SetTgOutputLevel(t.OutputLevel);

    const double lo1 = TgMixingLOFreq();
    OXV_API::iLO* tg = _rf.getTGLO();
    double actual = 0.0;
    if (tg != nullptr) {
        // Above the low crossover the synthesizer runs at the output frequency itself. Below it,
        // an LO1 of 5 GHz and a wanted 10 MHz set it to 4.99 GHz, and the subtraction further down
        // turns that back into 10 MHz.
        tg->SetLOFreq(_tgHighBand ? g : std::fabs(lo1 - g), g, false);
        actual = tg->GetLOFreq();
    }
    t.OutputFreq = _tgHighBand ? actual : lo1 - actual;
    t.MixedMode = !_tgHighBand;
    t.Lo1Freq = lo1;
    t.RfOutput = OXV_API::LoRfOutput{g > HFP_CROSSOVER_FREQ ? 1 : 0};
    // Measured against the clamped request, so it contains the grid rounding as well as the
    // synthesizer's own error.
    t.FreqError = t.OutputFreq - t.RequestedFreq;
    if (tg != nullptr) {
        t.IBSpurOffset = tg->GetIBSpurOffset();
        t.PhaseDetectorFreq = tg->GetPhaseDetectorFreq();
    }
    _rf.WriteScratchPadDouble(OXVScratchPad::TGFrequency, g);
    return Status::kOk;
}

ReturnStatus cHW200::GetTgFreq(double* freq) {
    if (freq == nullptr) return Status::kParameterError;
    OXV_API::iLO* tg = _rf.getTGLO();
    // Derived from what the synthesizer reports, undoing the low-band mixing of SetTgFreq, and not
    // from the cached grid frequency.
    const double synth = tg != nullptr ? tg->GetLOFreq() : 0.0;
    *freq = _tgHighBand ? synth : std::fabs(TgMixingLOFreq() - synth);
    return Status::kOk;
}

ReturnStatus cHW200::SetTgOutputLevel(double level) {
    if (std::isnan(level)) return Status::kParameterError;
    level = std::max(kTgMinLevel, std::min(kTgMaxLevel, level));
    ReturnStatus status = Status::kOk;
    DSPL::iTGFlatnessCalibConstant* flatness =
        _calibConstants != nullptr ? _calibConstants->GetTGFlatnessCalibConstant() : nullptr;
    bool valid = false;
    // Without valid flatness data the power, attenuator and DAC stay as they are; the level is
    // still recorded and written to the scratch pad.
    if (_tgCalDataEnabled && flatness != nullptr && flatness->GetValid(&valid) == Status::kOk && valid) {
        // One requested level at the current grid frequency is split into three settings, which is
        // why SetTgFreq repeats this call on each tuning.
        std::int32_t loPower = 0, attenuation = 0, dac = 0;
        (void)_calibConstants->TGGainCorrection(_tgSettings.GridFreq, level, loPower, attenuation, dac);
        if (OXV_API::iLO* tg = _rf.getTGLO()) tg->SetOutputPower(static_cast<double>(loPower));
        status = SetTGAttenuation(static_cast<double>(attenuation));
        if (OXV_API::iDAC* d = _rf.getTGDAC()) {
            d->SetDAC(static_cast<unsigned>(dac), OXV_API::iDAC::NormalOperation);
        }
    }
    _tgSettings.OutputLevel = level;
    // Hundredths with the sign reversed: a level of -12.34 is stored as 1234.
    const auto code = static_cast<std::int32_t>(std::trunc(-100.0 * level + 0.5));
    _rf.WriteScratchPadU16(OXVScratchPad::TGOutputLevel, static_cast<std::uint16_t>(code & 0xFFFF));
    return status;
}

ReturnStatus cHW200::SetTgOutputLevelInternal(double level) {
    if (std::isnan(level)) return Status::kParameterError;
    ReturnStatus status = Status::kOk;
    RefreshCaches();
    // The cache keeps the level as asked, so asking again is a no-op (unless a packet was lost).
    const bool send = level != _tgSettings.OutputLevel || _override || _tgLevelUnsure;
    _tgLevelUnsure = false;
    if (send) status = SetTgOutputLevel(level);
    // Replaces the clamped value that SetTgOutputLevel stored. A later SetTgFreq passes this raw
    // level through the clamp again, so it can't push the output out of range.
    _tgSettings.OutputLevel = level;
    return status;
}

ReturnStatus cHW200::GetTgOutputLevel(double* level) {
    if (level == nullptr) return Status::kParameterError;
    *level = _tgSettings.OutputLevel;
    return Status::kOk;
}

// Uses the result of the last wait for lock; the return status is kOk whether or not it locked.
// After a lock the VCO settings are cached for reuse at this frequency.
ReturnStatus cHW200::CheckTgLockStatus(bool& locked, std::int32_t) {
    locked = _rf.GetLastWaitForLockStatus();
    OXV_API::iLO* tg = _rf.getTGLO();
    if (tg == nullptr) return Status::kOk;
    if (locked) {
        tg->CacheVcoSettings();
    } else {
        // Forces a full VCO selection at this frequency next time.
        unsigned a = 0, b = 0;
        tg->RemoveVcoCacheEntry(tg->GetLOFreq());
        tg->ReadbackVcoSettings(&a, &b);
    }
    return Status::kOk;
}

ReturnStatus cHW200::SetTGAttenuation(double attenuation) {
    if (std::isnan(attenuation)) return Status::kParameterError;
    if (OXV_API::iAttenuator* a = _rf.getTGAttenuator()) a->SetAttenuation(attenuation, 1);
    return Status::kOk;
}

ReturnStatus cHW200::GetTGAttenuation(double* attenuation) {
    if (attenuation == nullptr) return Status::kParameterError;
    // Reads channel 1, the one SetTGAttenuation writes, and reports a positive number, or 0 if
    // there is no attenuator.
    OXV_API::iAttenuator* a = _rf.getTGAttenuator();
    *attenuation = a != nullptr ? std::fabs(a->GetAttenuation(1)) : 0.0;
    return Status::kOk;
}

ReturnStatus cHW200::SetTgBridgeEnable(bool on) {
    _rf.SetTGBridgeEnable(on);
    return Status::kOk;
}

ReturnStatus cHW200::GetTgBridgeEnable(bool* on) {
    if (on == nullptr) return Status::kParameterError;
    *on = _rf.GetTGBridgeEnable();
    return Status::kOk;
}

// Choosing a path also switches the bridge on, and choosing path 3 switches it off. The path is
// set before the enable.
ReturnStatus cHW200::SetTgBridgeSelect(OXV_API::TgBridgePath path) {
    RefreshCaches();
    const bool send = path != _tgSettings.BridgePath || _override || _tgBridgeUnsure;
    _tgBridgeUnsure = false;
    _tgSettings.BridgePath = path;
    if (send) {
        _rf.SetTGBridgeSelect(path);
        _rf.SetTGBridgeEnable(path != kNoBridge);
    }
    return Status::kOk;
}

// Asks the control object instead of the cache that SetTgBridgeSelect compares with.
ReturnStatus cHW200::GetTgBridgeSelect(OXV_API::TgBridgePath* path) {
    if (path == nullptr) return Status::kParameterError;
    *path = _rf.GetTGBridgeSelect();
    return Status::kOk;
}

}  // namespace OXV200_API
