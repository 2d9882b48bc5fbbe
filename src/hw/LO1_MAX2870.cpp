/*
 * Turns a wanted frequency into the register words of a MAX2870 synthesizer and sends them over
 * SPI. SetLOFreqInternal chooses divider, modulus, band, N and FRAC, puts them into copies of the
 * kept field values and passes these to the update methods, which skip a register whose fields are
 * unchanged and certain. Write then packs the fields at the positions the register map gives.
 * GetLOFreq computes from the same kept fields and does not ask the chip. Registers go out from 5
 * down to 0, both at the start and when tuning.
 */
#include "hw/LO1_MAX2870.h"

#include <cmath>

#include "interfaces/RFControlBase.h"
#include "hw/ChipAccess.h"

using OXV_API::cControlRegisters;
using OXV_API::tRegValue;

namespace {

// Which entries of the map's field lists the driver uses, in its order. The map lists some
// fields that the driver leaves alone (register 3 bits 17-23, register 4 bits 26-32 and 10-11,
// register 5 bits 25-31 and below 22); register 4's bits 29 and 30 are always set instead.
constexpr std::array<std::size_t, 3> kR0 = {0, 1, 2};
constexpr std::array<std::size_t, 5> kR1 = {0, 1, 2, 3, 4};
constexpr std::array<std::size_t, 14> kR2 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr std::array<std::size_t, 5> kR3 = {0, 1, 2, 4, 5};
// The position here is the driver's index and the value is the map's: kR4Divider, 2, means map
// entry 3, and kR4HighBand, 4, means map entry 6. An inserted or removed entry shifts the index
// constants below.
constexpr std::array<std::size_t, 9> kR4 = {1, 2, 3, 4, 6, 7, 8, 9, 10};
constexpr std::array<std::size_t, 2> kR5 = {1, 2};  // the third field has no bits
constexpr std::uint32_t kR4FixedBits = 3u << 29;

// Field positions of the driver's index `i` in register `reg`.
tRegValue FieldOf(const cControlRegisters& map, int reg, std::size_t i) {
    switch (reg) {
        case 0: return map.MAX2870_R0[kR0[i]];
        case 1: return map.MAX2870_R1[kR1[i]];
        case 2: return map.MAX2870_R2[kR2[i]];
        case 3: return map.MAX2870_R3[kR3[i]];
        case 4: return map.MAX2870_R4[kR4[i]];
        default: return i < kR5.size() ? map.MAX2870_R5[kR5[i]] : tRegValue{};
    }
}

// Field indices the tuning changes.
constexpr std::size_t kR0N = 1, kR0Frac = 2;
constexpr std::size_t kR1Modulus = 4;
constexpr std::size_t kR2BandCode = 7, kR2Eleventh = 10;
constexpr std::size_t kR4Divider = 2, kR4HighBand = 4;

constexpr double kMinFreq = 450e6;
constexpr double kMaxFreq = 6e9;
constexpr double kRetuneLow = 4.97e9;
constexpr double kRetuneHigh = 5.49e9;

}  // namespace

template <std::size_t N>
void LO1_MAX2870::Write(int reg, const std::array<std::uint16_t, N>& values, std::uint32_t fixedBits) {
    const cControlRegisters& map = _rf->GetRegisters();
    std::uint32_t word = fixedBits;
    for (std::size_t i = 0; i < N; ++i) {
        const tRegValue f = FieldOf(map, reg, i);
        // A field without bits adds nothing, and shifting a 32-bit value by 32 or more is
        // undefined in C++.
        if (f.width == 0 || f.shift >= 32) continue;
        // The mask cuts a value that is too wide, so it cannot spill into the neighbouring field.
        word |= (static_cast<std::uint32_t>(values[i]) << f.shift) & f.Mask();
    }
    const tRegValue address = map.MAX2870_ADDRESS;
    word |= (static_cast<std::uint32_t>(reg) << address.shift) & address.Mask();
    _words[static_cast<std::size_t>(reg)] = word;
    // Sure from here: a failure of this write's packet moves the generation after it.
    _unsure[static_cast<std::size_t>(reg)] = false;
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_LO1_MAX2870), word);
}

void LO1_MAX2870::setRegister0(const R0& f) { _r0 = f; Write(0, f, 0); }
void LO1_MAX2870::setRegister1(const R1& f) { _r1 = f; Write(1, f, 0); }
void LO1_MAX2870::setRegister2(const R2& f) { _r2 = f; Write(2, f, 0); }
void LO1_MAX2870::setRegister3(const R3& f) { _r3 = f; Write(3, f, 0); }
void LO1_MAX2870::setRegister4(const R4& f) { _r4 = f; Write(4, f, kR4FixedBits); }
void LO1_MAX2870::setRegister5(const R5& f) { _r5 = f; Write(5, f, 0); }

// The generation is checked before the comparison because, after a lost packet, equal field values
// no longer prove what the chip holds. The result tells whether the register was written.
#define OXV_MAX2870_UPDATE(n)                              \
    bool LO1_MAX2870::updateRegister##n(const R##n& f) {   \
        if (_watch.Moved()) _unsure.fill(true);            \
        if (!_unsure[n] && f == _r##n) return false;       \
        setRegister##n(f);                                 \
        return true;                                       \
    }
OXV_MAX2870_UPDATE(0)
OXV_MAX2870_UPDATE(1)
OXV_MAX2870_UPDATE(2)
OXV_MAX2870_UPDATE(3)
OXV_MAX2870_UPDATE(4)
OXV_MAX2870_UPDATE(5)
#undef OXV_MAX2870_UPDATE

void LO1_MAX2870::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    setRegister5({1, 1, 0});
    setRegister4({2, 1, 1, 48, 1, 1, 2, 0, 0});
    setRegister3({0, 0, 0, 0, 1});
    setRegister2({0, 2, 0, 0, 0, 4, 1, 14, 1, 1, 1, 0, 0, 0});
    // With modulus 2800 here and N 142, FRAC 2400 in register 0, the VCO runs at (142 + 2400 /
    // 2800) * 28 MHz = 4 GHz.
    setRegister1({0, 1, 0, 1, 2800});
    setRegister0({0, 142, 2400});  // 4 GHz VCO divided by 2
}

void LO1_MAX2870::SetLOFreqInternal(double f) {
    // NaN would pass both limit checks and reach the integer conversions below, which are
    // undefined for it.
    if (std::isnan(f)) return;
    if (f > kMaxFreq) f = kMaxFreq;
    if (f < kMinFreq) f = kMinFreq;

    // The divider lifts the VCO into 3 to 6 GHz, and divider times modulus is 56 in each band, so
    // the output step stays 28 MHz / 56 = 500 kHz.
    unsigned divider = 8, dividerCode = 3, modulus = 7, highBand = 0;
    if (f >= 3e9) {
        divider = 1, dividerCode = 0, modulus = 56, highBand = 1;
    } else if (f >= 1.5e9) {
        divider = 2, dividerCode = 1, modulus = 28;
    } else if (f >= 750e6) {
        divider = 4, dividerCode = 2, modulus = 14;
    }
    const double vco = f * divider;
    // Codes 7 to 14 cover 375 MHz each, with the lower end excluded: a VCO at exactly 4.5 GHz gets
    // 10, not 11.
    unsigned band = 255;
    if (vco > 5.625e9) {
        band = 14;
    } else if (vco > 5.25e9) {
        band = 13;
    } else if (vco > 4.875e9) {
        band = 12;
    } else if (vco > 4.5e9) {
        band = 11;
    } else if (vco > 4.125e9) {
        band = 10;
    } else if (vco > 3.75e9) {
        band = 9;
    } else if (vco > 3.375e9) {
        band = 8;
    } else if (vco > 3e9) {
        band = 7;
    }
    // For 2.4 GHz the divider is 2 and the VCO 4.8 GHz, so the ratio is 171.4286: N is 171 and
    // FRAC is 0.4286 * 28 = 12.
    const double ratio = vco / _pfd;
    unsigned n = static_cast<unsigned>(std::floor(ratio));
    unsigned frac = static_cast<unsigned>(std::floor((ratio - n) * modulus + 0.5));
    if (frac >= modulus) {
        // Rounded up to the next integer: the chip needs FRAC below its modulus.
        ++n;
        frac = 0;
    }

    // After a lost packet every register goes out again, the ones no tuning changes included.
    if (_watch.Moved()) _unsure.fill(true);
    if (_unsure[5]) setRegister5(_r5);
    R4 r4 = _r4;
    r4[kR4Divider] = static_cast<std::uint16_t>(dividerCode);
    r4[kR4HighBand] = static_cast<std::uint16_t>(highBand);
    updateRegister4(r4);
    if (_unsure[3]) setRegister3(_r3);
    R2 r2 = _r2;
    r2[kR2BandCode] = static_cast<std::uint16_t>(band);
    // Write cuts this to the field's width. It differs from the start value 1, so the first tuning
    // after Initialize sends register 2.
    r2[kR2Eleventh] = 255;
    updateRegister2(r2);
    R1 r1 = _r1;
    r1[kR1Modulus] = static_cast<std::uint16_t>(modulus);
    updateRegister1(r1);
    // Register 0 goes out last and without a comparison, so tuning to the same frequency again
    // still writes it.
    setRegister0({0, static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(frac)});
}

void LO1_MAX2870::SetLOFreq(double f) {
    SetLOFreqInternal(f);
    // With all other registers unchanged, the second pass normally sends register 0 alone. NaN
    // fails this test too.
    if (f >= kRetuneLow && f <= kRetuneHigh) {
        _rf->SynchronizedSleep(1);
        SetLOFreqInternal(f);
    }
}

double LO1_MAX2870::GetLOFreq() {
    const double modulus = _r1[kR1Modulus];
    // The modulus is 0 until Initialize or a register setter has filled the fields.
    if (modulus == 0) return 0.0;
    const double vco = (_r0[kR0N] + _r0[kR0Frac] / modulus) * _pfd;
    // The divider code is a power of two: code 3 divides by 8.
    return vco / static_cast<double>(1u << (_r4[kR4Divider] & 7u));
}
