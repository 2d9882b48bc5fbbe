/*
 * Converts attenuation and gain requests in dB into device codes, sends them through RF control
 * and turns codes back into dB. The setters store the code in the object; most getters use that
 * copy unless SPI read-back is enabled, in which case the shadow register supplies it.
 * Attenuator_HMC939A instead goes through the front-end level calls and skips unchanged codes. On
 * the larger series several setters also publish the clamped request in hundredths of a dB, so the
 * published figure can be finer than the step actually set.
 */
#include "hw/Attenuators.h"

#include <cmath>

#include "interfaces/RFControlBase.h"
#include "dspl/math/UnitConversion.h"
#include "hw/ChipAccess.h"

using OXV_API::cControlRegisters;
using OXV_API::ProductOXV200;

namespace {

constexpr std::uint32_t kRFAttenuatorSelect = 8;
constexpr std::uint32_t kTGAttenuatorSelect = 256;

// The code of an attenuator with an inverted code in `step` dB steps: negative requests give
// 255 (0 dB), requests above `max` dB the code `maxCode`, others 255 - dB / step.
std::uint8_t InvertedCode(double dB, double max, double step, std::uint8_t maxCode) {
    if (dB < 0.0) return 0xFF;
    if (dB > max) return maxCode;
    // Truncation toward zero picks the next lower attenuation step. With 0.5 dB steps, 10 dB gives
    // -21, which is 235 as a byte, and 10.3 dB gives -21.6 and the same 235. At 31.5 dB the result
    // is 192, which meets the code for larger requests.
    return static_cast<std::uint8_t>(static_cast<int>(-dB / step - 1.0) & 0xFF);
}

// The inverted code back in dB (negative: 10 dB reads -10).
double InvertedCodeDb(std::uint8_t code, double step) {
    // The signed cast undoes the inversion: 235 reads as -21, plus 1 is -20, times 0.5 is -10 dB.
    // Code 255 gives 0.
    return (static_cast<std::int8_t>(code) + 1) * step;
}

bool Larger(OXV_API::RFControlBase& rf) { return rf.GetProduct() == ProductOXV200; }

std::uint16_t HundredthsDb(double dB, double low, double high) {
    // Clamping comes before scaling, so the word stays within the part's range; 12.25 dB becomes
    // 1225.
    return chip_access::ToWord((dB < low ? low : (dB > high ? high : dB)) * 100.0);
}

}  // namespace

// ---- Attenuator_HMC624 ----

void Attenuator_HMC624::SetAttenuation(double dB) {
    // NaN would fail both range checks in InvertedCode and reach a float-to-integer cast, which is
    // undefined for it. The other setters drop it for the same kind of reason.
    if (std::isnan(dB)) return;
    _code = InvertedCode(dB, 31.5, 0.5, 192);
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_RF_ATTENUATOR_HMC624), _code);
}

double Attenuator_HMC624::GetAttenuation() {
    std::uint8_t code = _code;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        code = static_cast<std::uint8_t>(
            _rf->readbackSPIShadowRegister(chip_access::Select(*_rf, &cControlRegisters::CS_RF_ATTENUATOR_HMC624), 0));
    }
    return InvertedCodeDb(code, 0.5);
}

// ---- Attenuator_PE43704 ----

void Attenuator_PE43704::SetAttenuation(double dB, unsigned char index) {
    if (std::isnan(dB)) return;
    const double a = std::fabs(dB);
    // Quarter-dB steps, rounded down: 10.3 dB gives 41.2, so code 41 or 10.25 dB. The limit 31.75
    // dB is exactly 127.
    _code = a > 31.75 ? 127 : static_cast<std::uint8_t>(static_cast<int>(a * 4.0) & 0x7F);
    // The index travels above the code byte, so index 2 at 10 dB sends 0x228. The stored code is
    // shared by all indexes and holds the latest setting.
    _rf->spiWriteRegister(_select, _code | (std::uint32_t{index} << 8));
    if (Larger(*_rf)) {
        // The select value tells which attenuator this object drives and so which scratch-pad word
        // it may write; other selects publish nothing.
        if (_select == kRFAttenuatorSelect) _rf->WriteScratchPadU16(OXVScratchPad::RFAttenuator, HundredthsDb(a, 0, 31.75));
        if (_select == kTGAttenuatorSelect) _rf->WriteScratchPadU16(OXVScratchPad::TGAttenuator, HundredthsDb(a, 0, 31.75));
    }
}

double Attenuator_PE43704::GetAttenuation(unsigned char index) {
    std::uint8_t code = _code;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        code = static_cast<std::uint8_t>(_rf->readbackSPIShadowRegister(_select, std::uint32_t{index} << 8) & 0x7F);
    }
    return code * 0.25;
}

// ---- Attenuator_HMC939A ----

void Attenuator_HMC939A::SetAttenuation(double dB) {
    if (std::isnan(dB)) return;
    const double a = std::fabs(dB);
    // Fractions are dropped, so 12.9 dB sets 12. Larger requests are caught first, which keeps the
    // code within 0 to 31.
    const std::uint8_t code = a > 31.0 ? 31 : static_cast<std::uint8_t>(a);
    if (!_rf->QueryMfcHwPresent()) {
        _code = 0;
        return;
    }
    // 0xFF lies outside the valid codes, so the comparison below cannot match and the write goes
    // out. The check must therefore stay ahead of that comparison.
    if (_watch.Moved()) _code = 0xFF;  // a lost packet may have carried the last code
    if (code == _code) return;
    _code = code;  // before the write: its packet's failure moves the generation after it
    _rf->SetMFCRFAttenuatorLevel(code);
}

double Attenuator_HMC939A::GetAttenuation() {
    // The level comes from RF control, not from the stored code, which serves only to detect
    // changes.
    return _rf->QueryMfcHwPresent() ? _rf->GetMFCRFAttenuatorLevel() : 0.0;
}

// ---- IFAttenuator_DAT31R5 ----

void IFAttenuator_DAT31R5::SetAttenuation(double dB) {
    if (std::isnan(dB)) return;
    _code = InvertedCode(dB, 31.5, 0.5, 192);
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_IF_ATTENUATOR), _code);
    if (Larger(*_rf)) _rf->WriteScratchPadU16(OXVScratchPad::IFAttenuator, HundredthsDb(dB, 0, 31.5));
}

double IFAttenuator_DAT31R5::GetAttenuation() {
    std::uint8_t code = _code;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        code = static_cast<std::uint8_t>(
            _rf->readbackSPIShadowRegister(chip_access::Select(*_rf, &cControlRegisters::CS_IF_ATTENUATOR), 0));
    }
    // The helper returns a negative figure, so the sign is flipped to report 10 dB as +10.
    return -InvertedCodeDb(code, 0.5);
}

// ---- IFAttenuator_HMC759LP3E ----

void IFAttenuator_HMC759LP3E::SetAttenuation(double dB) {
    if (std::isnan(dB)) return;
    // With the finer step 10 dB becomes -41, or 215, and 31.75 dB becomes -128, or 128, the same
    // code as for requests beyond the range.
    _code = InvertedCode(dB, 31.75, 0.25, 128);
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_IF_ATTENUATOR), _code);
    if (Larger(*_rf)) _rf->WriteScratchPadU16(OXVScratchPad::IFAttenuator, HundredthsDb(dB, 0, 31.75));
}

double IFAttenuator_HMC759LP3E::GetAttenuation() {
    std::uint8_t code = _code;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        code = static_cast<std::uint8_t>(
            _rf->readbackSPIShadowRegister(chip_access::Select(*_rf, &cControlRegisters::CS_IF_ATTENUATOR), 0));
    }
    return -InvertedCodeDb(code, 0.25);
}

// ---- IFGain_ADL5201 ----

void IFGain_ADL5201::SetGain(double dB) {
    if (std::isnan(dB)) return;
    if (dB < -11.5) {
        _code = 63;
    } else if (dB > 20.0) {
        _code = 0;
    } else {
        // The code counts half-dB steps down from +20 dB: 0 dB is 40 and -11.5 dB is 63.
        // Truncation rounds the gain up, so 3.3 dB gives 33.4, code 33 and 3.5 dB.
        _code = static_cast<std::uint8_t>(static_cast<int>(-2.0 * dB + 40.0));
    }
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_IF_GAIN), _code);
    if (Larger(*_rf)) {
        const double gain = dB < -11.5 ? -11.5 : (dB > 20.0 ? 20.0 : dB);
        // The offset of 100 dB keeps negative gains positive in the unsigned word: -11.5 dB is
        // stored as 8850 and 0 dB as 10000.
        _rf->WriteScratchPadU16(OXVScratchPad::IFGain, chip_access::ToWord((gain + 100.0) * 100.0));
    }
}

double IFGain_ADL5201::GetGain() {
    std::uint8_t code = _code;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        code = static_cast<std::uint8_t>(
            _rf->readbackSPIShadowRegister(chip_access::Select(*_rf, &cControlRegisters::CS_IF_GAIN), 0) & 0x3F);
    }
    return (static_cast<int>(code) - 40) * -0.5;
}

// ---- LFGain_AD8370 ----

namespace {
constexpr double kAd8370Step = 0.055744;         // linear gain per code step, low mode
constexpr double kAd8370HighMode = 7.079458;     // extra linear gain of the high mode
constexpr double kAd8370MaxRatio = 50.118937957504;
// Equals 18 steps of the high mode, just above the 127 steps the low mode can reach. Requests
// below it round to at most 127 and so fit the seven-bit field.
constexpr double kAd8370HighThresholdRatio = 7.103471521536;
}  // namespace

std::uint8_t LFGain_AD8370::dbToGainCode(double dB) {
    const double hi = DSPL::UnitConversion::VoltageRatio2dB(kAd8370MaxRatio);
    const double lo = DSPL::UnitConversion::VoltageRatio2dB(kAd8370Step);
    const double th = DSPL::UnitConversion::VoltageRatio2dB(kAd8370HighThresholdRatio);
    // NaN counts as the lowest gain.
    const double g = std::isnan(dB) ? lo : (dB < lo ? lo : (dB > hi ? hi : dB));
    const bool high = g >= th;
    // The step count is linear in voltage ratio, not in dB. For 20 dB the ratio 10 divided by
    // 0.3946 rounds to 25, giving code 0x99, which reads back as about 19.88 dB.
    const double d = std::round(DSPL::UnitConversion::dB2VoltageRatio(g) / ((high ? kAd8370HighMode : 1.0) * kAd8370Step));
    const unsigned steps = static_cast<unsigned>(d);
    // At least one step is kept, because zero steps would leave gainCodeToDb with a ratio of 0,
    // which has no finite dB value.
    const unsigned low7 = (steps & 0xFFu) == 0 ? 1u : (steps & 0x7Fu);
    return static_cast<std::uint8_t>(low7 | (high ? 0x80u : 0u));
}

double LFGain_AD8370::gainCodeToDb(std::uint8_t code) {
    return DSPL::UnitConversion::VoltageRatio2dB((code & 0x7F) * kAd8370Step * ((code & 0x80) ? kAd8370HighMode : 1.0));
}

void LFGain_AD8370::SetGain(double dB) {
    // NaN leaves the device unchanged here; the conversion's own NaN rule matters to callers that
    // only ask about a setting.
    if (std::isnan(dB)) return;
    _code = dbToGainCode(dB);
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_LF_GAIN), _code);
}
