/*
 * Tunes an ADF5355 synthesizer that serves either as first LO or as tracking generator LO.
 * SetLOFreq works out all divider words in locals, fills the pending shadow registers and leaves
 * the sending to WritePendingRegisters. That takes the preselection path when _vcoCache holds the
 * VCO's core, band and bias for the frequency, and the slower autocalibration path otherwise. The
 * cache is filled from calibration data by SetCalibData, or from the chip itself by
 * CacheVcoSettings after a tuning. The frequency getters work backwards from register fields and
 * the doubler and divider state kept by the last tuning.
 */
#include "hw/LO_ADF5355.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "interfaces/CalibrationBase.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/RFControlBase.h"
#include "usb/ExchangeWatch.h"
#include "hw/ChipAccess.h"

namespace {

// Each value is the row number of the same field in _regMap, so both lists must keep the same
// order and length. An entry added to one alone would make WriteField and Field reach the wrong
// bits.
enum Field : unsigned {
    Int, Prescaler, VCOAutocal, Frac1, Mod2, Frac2, Phase, PhaseAdjust, PhaseResync, SDLoadReset, CounterReset,
    CPThreeState, PowerDown, PDPolarity, MuxLogicLevel, RefMode, CPCurrent, DoubleBuffer, RCounter, RDivByTwo,
    ReferenceDoubler, MuxOut, OutputPower, RfOutAEnable, RfOutBEnable, MTLD, BleedCurrent, DividerSelect,
    FeedbackSelect, NegativeBleed, GatedBleed, LockDetectMode, FracNLDPrecision, LockLossMode, LDCycleCount,
    VCOReadback, LESync, SynthLockTimeout, ALCTimeout, VCOBandTimeout, VCOBandDivision, ADCEnable, ADCConversion,
    ADCClockDivider, VCORead, VCOWrite, VCOBand, VCOBias, VCOCore, PhaseResyncDivider,
};

constexpr double kMinFreq = 54e6;
constexpr double kMaxFreq = 13.6e9;
constexpr double kVcoMin = 3.4e9;
constexpr double kVcoMax = 6.8e9;
constexpr double kPrescalerThreshold = 4.7e9;
// FRAC1 has 24 bits, so one step of it is 1 / 2^24 of the phase detector frequency.
constexpr double kTwo24 = 16777216.0;
constexpr std::uint32_t kMaxRCounter = 1023;
constexpr double kDefaultSpacing = 5000.0;
constexpr auto kAutocalLockWait = std::chrono::milliseconds(10);

// Euclid's algorithm on doubles (the remainders shrink, so it ends; capped all the same).
double Gcd(double a, double b) {
    a = std::fabs(a);
    b = std::fabs(b);
    // Gcd(50e6, 300) runs through the remainders 200, 100 and 0 and returns 100. If b is 0 the
    // result is a.
    for (int i = 0; i < 4096 && b > 0.0; ++i) {
        const double t = std::fmod(a, b);
        a = b;
        b = t;
    }
    return a;
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The distance of `rf` from the nearest harmonic of `p` (harmonics truncated to whole Hz).
double HarmonicDistance(double rf, double p) {
    // With rf at 1000 MHz and p at 60 MHz the neighbours are 960 and 1020 MHz, so the distance is
    // 20 MHz.
    const double k = std::floor(rf / p);
    return std::fmin(std::fabs(std::trunc(k * p) - rf), std::fabs(std::trunc((k + 1) * p) - rf));
}

}  // namespace

// The key is the channel spacing in Hz, and the values are the R counter, the narrow loop filter
// switch and the charge pump code. SetLOFreq takes the first key not below its spacing: 300 Hz
// uses the row of 400, with R = 10.
const std::map<double, LO_ADF5355::TgChannelParams> LO_ADF5355::_TgChannelParameters = {
    {100, {35, true, 2}},  {200, {20, true, 2}},  {400, {10, true, 2}},  {500, {8, true, 2}},
    {700, {5, false, 6}},  {800, {5, false, 6}},  {1000, {4, false, 5}}, {1400, {4, false, 5}},
    {1600, {4, false, 5}}, {2000, {2, false, 4}}, {2500, {2, false, 4}}, {2800, {2, false, 4}},
    {3200, {2, false, 4}}, {3500, {1, false, 2}}, {4000, {1, false, 2}}, {5000, {1, false, 2}},
};

// The columns are name, register, lowest bit and width: Frac1 is 24 bits of register 1 from bit 4
// up. Bits 0 to 3 of each word hold the register's own number, so no field starts below bit 4.
const OXV_API::RegisterFieldMapEntry LO_ADF5355::_regMap[kRegMapRows] = {
    {"Int", 0, 4, 16},              {"Prescaler", 0, 20, 1},        {"VCOAutocal", 0, 21, 1},
    {"Frac1", 1, 4, 24},            {"Mod2", 2, 4, 14},             {"Frac2", 2, 18, 14},
    {"Phase", 3, 4, 24},            {"PhaseAdjust", 3, 28, 1},      {"PhaseResync", 3, 29, 1},
    {"SDLoadReset", 3, 30, 1},      {"CounterReset", 4, 4, 1},      {"CPThreeState", 4, 5, 1},
    {"PowerDown", 4, 6, 1},         {"PDPolarity", 4, 7, 1},        {"MuxLogicLevel", 4, 8, 1},
    {"RefMode", 4, 9, 1},           {"CPCurrent", 4, 10, 4},        {"DoubleBuffer", 4, 14, 1},
    {"RCounter", 4, 15, 10},        {"RDivByTwo", 4, 25, 1},        {"ReferenceDoubler", 4, 26, 1},
    {"MuxOut", 4, 27, 3},           {"OutputPower", 6, 4, 2},       {"RfOutAEnable", 6, 6, 1},
    {"RfOutBEnable", 6, 10, 1},     {"MTLD", 6, 11, 1},             {"BleedCurrent", 6, 13, 8},
    {"DividerSelect", 6, 21, 3},    {"FeedbackSelect", 6, 24, 1},   {"NegativeBleed", 6, 29, 1},
    {"GatedBleed", 6, 30, 1},       {"LockDetectMode", 7, 4, 1},    {"FracNLDPrecision", 7, 5, 2},
    {"LockLossMode", 7, 7, 1},      {"LDCycleCount", 7, 8, 2},      {"VCOReadback", 7, 12, 3},
    {"LESync", 7, 25, 1},           {"SynthLockTimeout", 9, 4, 5},  {"ALCTimeout", 9, 9, 5},
    {"VCOBandTimeout", 9, 14, 10},  {"VCOBandDivision", 9, 24, 8},  {"ADCEnable", 10, 4, 1},
    {"ADCConversion", 10, 5, 1},    {"ADCClockDivider", 10, 6, 8},  {"VCORead", 10, 26, 3},
    {"VCOWrite", 10, 29, 3},        {"VCOBand", 11, 4, 8},          {"VCOBias", 11, 12, 4},
    {"VCOCore", 11, 16, 4},         {"PhaseResyncDivider", 12, 16, 16},
};

const OXV_API::RegisterFieldMapEntry* LO_ADF5355::DEBUG_GetRegisterFieldMap(int* count) {
    if (count != nullptr) *count = kRegMapRows;
    return _regMap;
}

LO_ADF5355::LO_ADF5355(OXV_API::RFControlBase* rf, ADF5355Mode mode, unsigned short select)
    : _rf(rf),
      _mode(mode),
      _shadow(rf, select, mode == FirstLO ? 6 : 10, _regMap, kRegMapRows),
      _lockTime(mode == FirstLO ? 500 : 100) {}

std::uint64_t LO_ADF5355::CalcCacheFreq(double f) const {
    if (!std::isfinite(f)) return 0;
    // Rounding would give 6800 MHz to a tracking generator frequency just above 6.8 GHz, and
    // SetLOFreq, which compares the key with the VCO's maximum, would not use the doubler. The
    // next key up forces it.
    if (_mode == TrackingGeneratorLO && f > 6.8e9 && f < 6.801e9) return 6801000000ull;
    // Frequencies are pooled to the nearest MHz: 5.6204 GHz and 5.62 GHz share the key 5620000000.
    // The clamp keeps the value within the integer's range.
    const double key = std::round(Clamp(f, 0.0, 1e15) / 1e6) * 1e6;
    return static_cast<std::uint64_t>(key);
}

void LO_ADF5355::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    _vnaMode = false;
    if (_mode == FirstLO) {
        // The first LO's reference is switched on, with a pause after it, before the first tuning
        // needs it. ReadbackVcoSettings switches it off again when it ends.
        _rf->SetDisableRefToLO1(false);
        _rf->WriteScratchPadU16(OXVScratchPad::Pause, 10);
    }
    // This level lasts for the tracking generator; the first LO's is chosen anew in each tuning by
    // FirstLOOutputLevel.
    SetOutputPower(_mode == FirstLO ? -1.0 : -4.0);
    SetLOFreq(_mode == FirstLO ? 5.62e9 : 4.62e9, 1e9, true);
}

void LO_ADF5355::SetOutputPower(double dBm) {
    // Only the four levels 3 dB apart have a code. -3.6 rounds to -4 and gets code 0, while 0 dBm
    // matches none and falls to +2 dBm for the first LO or -4 dBm for the tracking generator. The
    // code reaches the chip with the next tuning.
    const double r = std::round(dBm);
    if (r == -4) {
        _powerCode = 0;
    } else if (r == -1) {
        _powerCode = 1;
    } else if (r == 2) {
        _powerCode = 2;
    } else if (r == 5) {
        _powerCode = 3;
    } else {
        _powerCode = _mode == FirstLO ? 2 : 0;
    }
}

double LO_ADF5355::GetOutputPower() { return -4.0 + 3.0 * _powerCode; }

// The order of the tests decides: a doubled LO gets -4 dBm even when rf is above 7.5 GHz, and the
// calibration is asked only when neither limit applies. A calibrated level that is not one of the
// four steps is replaced by SetOutputPower's fallback.
double LO_ADF5355::FirstLOOutputLevel(double f, double rf) {
    if (f > kVcoMax) return -4.0;  // the doubler's output
    if (rf > 7.5e9) return 5.0;    // LO1 drives the front end
    int level = 0;
    int unused = 0;
    // The calibrated level for this LO frequency; a unit without one runs at the nominal level.
    if (_calibration != nullptr && _calibration->CalLO1Level_GetOutputLevel(f, level, unused) == 0) {
        return static_cast<double>(level);
    }
    return -1.0;
}

void LO_ADF5355::SetLOFreq(double f, double rf, bool quick, double ref) {
    // An unusable request is dropped without a report and the previous tuning stays. rf is not
    // checked here, so the places that use it test it themselves.
    if (!std::isfinite(f) || !std::isfinite(ref) || ref <= 0.0) return;
    const double requested = f;
    f = Clamp(f, kMinFreq, kMaxFreq);

    // Channel plan (the clamped frequency, so that an out-of-range request uses the limit's).
    double spacing = kDefaultSpacing;
    std::uint32_t r = 1;
    std::uint32_t chargePump = 2;
    bool narrow = false;
    const bool channelPlan = _mode == TrackingGeneratorLO && _rf->GetBoardVersion() > 6;
    if (channelPlan) {
        // Counts how many whole 100 Hz steps the frequency lies above the 5 kHz raster, 0 to 49.
        // With a 100 MHz reference and a frequency ending in 300 Hz, s is 3, the spacing is Gcd(50
        // MHz, 300 Hz) = 100 Hz and the table gives R = 35 with the narrow filter. At s = 0 the
        // defaults stay.
        const double s = std::floor(std::fmod(f, 5000.0) / 100.0);
        if (s > 0) {
            spacing = Gcd(ref / 2.0, 100.0 * s);
            auto row = _TgChannelParameters.lower_bound(spacing);
            // The spacing never exceeds 4900 Hz, so a row always exists; the last one serves.
            if (row == _TgChannelParameters.end()) row = std::prev(row);
            r = row->second.rCounter;
            narrow = row->second.narrowLoopFilter;
            chargePump = row->second.chargePump;
        }
    }

    // Cache and VCO.
    const std::uint64_t key = CalcCacheFreq(f);
    VcoBandTableEntry cachedEntry{};
    bool cached = false;
    if (auto it = _vcoCache.find(key); it != _vcoCache.end()) {
        // Register 11 selects the core one-hot in 4 bits: other cores are not usable.
        if (it->second.core >= 1 && it->second.core <= 4) {
            cachedEntry = it->second;
            cached = true;
        }
    }
    bool doubled = false;
    std::uint8_t exponent = 0;
    double vco = f;
    // The rounded key decides, not f, so the doubler choice matches the key under which the cache
    // entry was found.
    if (static_cast<double>(key) > kVcoMax) {
        doubled = true;
        vco = f / 2.0;
        if (_mode == TrackingGeneratorLO) {
            // The doubler doubles the VCO's steps as well, so the VCO needs half the spacing, and
            // R doubles to go with it.
            spacing /= 2.0;
            r *= 2;
        }
    } else {
        // Finds the output divider as a power of two: 1 GHz becomes 2 and then 4 GHz, so the
        // exponent is 2. The lowest frequency, 54 MHz, reaches 3456 MHz with exponent 6, which
        // still fits the 3-bit field.
        while (vco < kVcoMin) {
            vco *= 2.0;
            ++exponent;
        }
    }

    // Phase detector.
    const double effectiveRef = _mode == TrackingGeneratorLO ? ref / 2.0 : ref;
    bool high = vco > kPrescalerThreshold;
    // The smallest N depends on the prescaler bit, which is set for a VCO above 4.7 GHz.
    const double minN = high ? 75 : 23;
    double pfd = effectiveRef / r;
    double n = vco / pfd;
    // A larger R lowers the phase detector frequency and so raises N. For the first LO at 5.62 GHz
    // with a 100 MHz reference, R = 1 gives N = 56.2, below 75; R = 2 gives 50 MHz and N = 112.4.
    while (n < minN) {
        if (++r > kMaxRCounter) return;  // no divider reaches the minimum: nothing is written
        pfd = effectiveRef / r;
        n = vco / pfd;
    }
    // INT has 16 bits. Written as a negation, the test also turns away a NaN.
    if (!(n < 65536.0)) return;
    std::uint32_t integer = static_cast<std::uint32_t>(n);
    // N is split into INT + (FRAC1 + FRAC2 / MOD2) / 2^24. For N = 112.4 the fraction is
    // 6710886.4, so FRAC1 is 6710886. MOD2 is 50 MHz / Gcd(50 MHz, 1 MHz) = 50, and FRAC2 is 50 *
    // 0.4 = 20.
    const double fraction = (n - integer) * kTwo24;
    std::uint32_t frac1 = static_cast<std::uint32_t>(fraction);
    double mod2 = std::round(pfd / Gcd(pfd, _mode == TrackingGeneratorLO ? spacing : 1e6));
    // MOD2 has 14 bits, so 16383 is the most it can hold; a result that is not finite becomes 2.
    mod2 = Clamp(std::isfinite(mod2) ? mod2 : 2.0, 2.0, 16383.0);
    std::uint32_t frac2 = static_cast<std::uint32_t>(std::round(mod2 * (fraction - frac1)));
    std::uint32_t mod2Word = static_cast<std::uint32_t>(mod2);

    // Integer search: a cached first-LO tuning may run integer-N with the phase detector
    // whose harmonics lie farthest from the RF frequency. That only holds where the external
    // PLL closes the loop (LO revision 1) and this chip's dividers just set spur positions;
    // where the chip locks on its own words, an integer N off the VCO's ratio would move LO1.
    if (_mode == FirstLO && cached && rf > 0.0 && std::isfinite(rf) && _rf->QueryLOHWRevision() == 1) {
        // The candidates keep the phase detector between about 125 and 60 MHz: a 5.62 GHz VCO
        // tries N from 44 to 92.
        const auto lo = static_cast<std::uint32_t>(vco / 125e6);
        const auto hi = static_cast<std::uint32_t>(vco / 60e6);
        std::uint32_t best = lo;
        if (lo < hi) {
            double bestDistance = -1.0;
            for (std::uint32_t candidate = lo; candidate < hi; ++candidate) {
                if (candidate == 0) continue;
                const double distance = HarmonicDistance(rf, vco / candidate);
                // The strict comparison keeps the lower N, and with it the higher phase detector
                // frequency, when two are equally far away.
                if (distance > bestDistance) {
                    bestDistance = distance;
                    best = candidate;
                }
                // More than 40 MHz is far enough: the first candidate to reach it has just become
                // the best one, and the search ends.
                if (distance > 40e6) break;
            }
        }
        integer = best;
        frac1 = 0;
        frac2 = 0;
        mod2Word = 0;
        // N may now be as low as 44, under the minimum of 75 that goes with the set prescaler bit.
        high = false;
    }

    // Derived codes.
    const auto bandDivision = static_cast<std::uint32_t>(Clamp(std::ceil(pfd / 2.4e6), 2, 255));
    // The limits in this block match the field widths, 8 or 10 bits. A 50 MHz phase detector with
    // N = 112.4 gives band division 21, band timeout 84, bleed 14 and ADC divider 125.
    const auto bandTimeout = static_cast<std::uint32_t>(Clamp(std::ceil(pfd * 50e-6 / 30), 2, 1023));
    const double bleed = std::ceil(5.64 / n / 0.00375);
    const auto bleedCode = static_cast<std::uint32_t>(bleed > 255 ? 255 : bleed);
    const std::uint32_t adcDivider =
        (pfd > 0 && pfd <= 200e6) ? static_cast<std::uint32_t>(Clamp(std::ceil((pfd / 100e3 - 2) / 4), 0, 255)) : 140;

    // Everything is computable: the tuning takes effect.
    _refFreq = ref;
    // Without a cache entry the last settings are cleared, and they stay 0 until
    // ReadbackVcoSettings fetches what the chip chose.
    _last = cached ? cachedEntry : VcoBandTableEntry{};
    _doubled = doubled;
    _exponent = exponent;
    // This is the clamped frequency; CacheVcoSettings forms its key from it, so the entry is found
    // again by the same request.
    _lo = f;
    _rfFreq = rf;
    if (channelPlan) _rf->SetNarrowTGLoopBWFilterEnable(narrow);
    // Must come before OutputPower is filled in below, since it sets _powerCode.
    if (_mode == FirstLO) SetOutputPower(FirstLOOutputLevel(requested, rf));

    // Each word starts as its bare register number, which clears fields left by an earlier tuning,
    // VCOAutocal among them.
    for (std::uint8_t reg = 0; reg <= 12; ++reg) _shadow.SetPending(reg, reg);
    _shadow.WriteField(Int, integer);
    _shadow.WriteField(Prescaler, high ? 1 : 0);
    _shadow.WriteField(Frac1, frac1);
    _shadow.WriteField(Mod2, mod2Word);
    _shadow.WriteField(Frac2, frac2);
    _shadow.WriteField(MuxOut, _mode == FirstLO ? 7 : 6);
    _shadow.WriteField(RDivByTwo, _mode == FirstLO ? 0 : 1);
    _shadow.WriteField(RCounter, r);
    _shadow.WriteField(DoubleBuffer, 1);
    _shadow.WriteField(CPCurrent, chargePump);
    _shadow.WriteField(RefMode, _mode == FirstLO ? 1 : 0);
    _shadow.WriteField(MuxLogicLevel, 1);
    _shadow.WriteField(PDPolarity, 1);
    _shadow.WriteField(CPThreeState, _mode == FirstLO ? 1 : 0);
    // Without a cache entry the counters are held in reset until WriteVcoAutocalRegisters has sent
    // all registers and releases them.
    _shadow.WriteField(CounterReset, cached ? 0 : 1);
    _shadow.SetPending(5, 0x00800025);
    // SetPending replaces the whole word, so it has to precede the field writes of the same
    // register; the same goes for registers 7, 10 and 11 below.
    _shadow.SetPending(6, 0x14000006);
    _shadow.WriteField(NegativeBleed, 1);
    _shadow.WriteField(FeedbackSelect, 1);
    _shadow.WriteField(DividerSelect, exponent);
    _shadow.WriteField(BleedCurrent, (_mode == TrackingGeneratorLO && narrow) ? 0 : bleedCode);
    // Both bits are kept so that SetDisableRfOutput can put back what this tuning chose. B is 1
    // only without the doubler; A is 0 only for a doubled tracking generator LO.
    _tunedOutB = doubled ? 0 : 1;
    _tunedOutA = (_mode == FirstLO || !doubled) ? 1 : 0;
    _shadow.WriteField(RfOutBEnable, _tunedOutB);
    _shadow.WriteField(RfOutAEnable, _tunedOutA);
    _shadow.WriteField(OutputPower, _powerCode);
    _shadow.SetPending(7, 0x10000007);
    _shadow.WriteField(LESync, 1);
    _shadow.WriteField(VCOReadback, 6);
    _shadow.WriteField(LDCycleCount, (_mode == TrackingGeneratorLO && narrow) ? 0 : 3);
    _shadow.WriteField(FracNLDPrecision, 3);
    _shadow.SetPending(8, 0x102D0428);
    _shadow.WriteField(VCOBandDivision, bandDivision);
    _shadow.WriteField(VCOBandTimeout, bandTimeout);
    _shadow.WriteField(ALCTimeout, 30);
    _shadow.WriteField(SynthLockTimeout, 12);
    _shadow.SetPending(10, 0x00C0000A);
    _shadow.WriteField(ADCClockDivider, adcDivider);
    _shadow.WriteField(ADCConversion, 1);
    _shadow.WriteField(ADCEnable, 1);
    if (cached) {
        // Core 3, band 100 and bias 5 give 0x600000 + 0x40000 + 0x5000 + 0x640, and with the
        // register number 0x64564B. The check at the cache lookup keeps the core within 1 to 4,
        // without which the shift could be negative.
        _shadow.SetPending(11, (0x600000u + (0x10000u << (cachedEntry.core - 1)) + cachedEntry.bias * 0x1000u +
                                cachedEntry.band * 0x10u) |
                                   11u);
    } else {
        _shadow.SetPending(11, 0x0061300B);
    }
    _shadow.SetPending(12, 0x41C);
    WritePendingRegisters(quick, cached);
}

void LO_ADF5355::WritePendingRegisters(bool quick, bool cached) {
    // The frequency is queued for the scratch pad ahead of the chip's words, in different units:
    // MHz for the tracking generator, so 4620 for 4.62 GHz, and quarter MHz for the first LO, so
    // 22480 for 5.62 GHz.
    if (_mode == TrackingGeneratorLO) {
        _rf->WriteScratchPadU16Queue(OXVScratchPad::LOProgramming2, chip_access::ToWord(_lo * 1e-6));
    } else {
        _rf->WriteScratchPadDoubleQueue(OXVScratchPad::LO1PfdSetting, _lo);
        _rf->WriteScratchPadU16Queue(OXVScratchPad::LOProgramming, chip_access::ToWord(_lo * 4e-6));
    }
    if (cached) {
        WriteVcoPreselectionRegisters(quick);
    } else {
        WriteVcoAutocalRegisters();
    }
}

void LO_ADF5355::WriteVcoPreselectionRegisters(bool quick) {
    // The whole sequence is gathered and committed as one bulk write, so leftovers of an earlier
    // one have to go first.
    _shadow.ClearBulk();
    if (quick) _shadow.BulkWritePending(12);
    const std::uint32_t reg10 = _shadow.Pending(10);
    const std::uint32_t vcoWrite = 7u << 29;
    // Register 11 with core, band and bias is sent twice, each time behind a register 10 whose
    // VCOWrite field is first 1 and then 3. The order of these four words matters.
    _shadow.SetPending(10, (reg10 & ~vcoWrite) | (1u << 29));
    _shadow.BulkWritePending(10);
    _shadow.BulkWritePending(11);
    _shadow.SetPending(10, (reg10 & ~vcoWrite) | (3u << 29));
    _shadow.BulkWritePending(10);
    _shadow.BulkWritePending(11);
    _shadow.SetPending(10, reg10);
    // The shadow records the plain word instead of the last one sent, so the passing VCOWrite code
    // does not show up in later reads of the shadow.
    _shadow.SetWritten(10, reg10);
    for (int reg = 9; reg >= 0; --reg) {
        const auto r = static_cast<std::uint8_t>(reg);
        // Unless quick is set, registers whose word has not changed are left out. Register 0 goes
        // out in any case, as the last one.
        if (quick || r == 0 || !_shadow.Unchanged(r)) _shadow.BulkWritePending(r);
    }
    _shadow.CommitBulk();
    _lockTime = _mode == FirstLO ? 500 : 100;
}

void LO_ADF5355::WriteVcoAutocalRegisters() {
    // This first pass carries CounterReset = 1 and VCOAutocal = 0 from SetLOFreq. The reset is
    // then released through register 4, and only after a pause does register 0 go out again with
    // VCOAutocal set.
    for (int reg = 12; reg >= 0; --reg) _shadow.WritePending(static_cast<std::uint8_t>(reg));
    _shadow.WriteField(CounterReset, 0);
    _shadow.WriteField(MuxOut, 7);
    _shadow.WriteField(VCOReadback, 6);
    _shadow.WritePending(4);
    _rf->WriteScratchPadU16(OXVScratchPad::Pause, 300);
    _shadow.WriteField(VCOAutocal, 1);
    _shadow.WritePending(0);
    const auto start = std::chrono::steady_clock::now();
    // Polls without sleeping until the lock shows or 10 ms have passed. Running out of time is not
    // reported; the sequence simply goes on.
    while (!(_mode == TrackingGeneratorLO ? _rf->TGLocked() : _rf->LO1VcoLocked()) &&
           std::chrono::steady_clock::now() - start < kAutocalLockWait) {
    }
    _rf->WriteScratchPadU16(OXVScratchPad::TimedSequence, 5);
    _rf->openTransaction();
    if (_mode == TrackingGeneratorLO) {
        // Gives MuxOut back the value SetLOFreq uses for the tracking generator; the first LO
        // stays at 7, which is its normal value.
        _shadow.WriteField(MuxOut, 6);
        _shadow.WriteField(VCOReadback, 0);
        _shadow.WritePending(4);
    }
    // The chip had to search for its VCO setting, so this figure is longer than the 500 or 100 of
    // a preselected tuning.
    _lockTime = 2000;
}

unsigned LO_ADF5355::ReadRegister(unsigned char reg) {
    // With read-back enabled the word comes from the chip side and replaces the shadow's, along
    // with whether the exchange succeeded. Otherwise the last written word is returned and nothing
    // is transferred.
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        const OXV_API::ExchangeFailureWatch watch;
        const std::uint32_t word = _rf->readbackSPIShadowRegister(_shadow.Select(), reg);
        _shadow.SetWritten(reg, word, !watch.Failed());
    }
    return _shadow.Written(reg);
}

unsigned LO_ADF5355::ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) {
    // A shift of 32 or more is undefined for a 32-bit word.
    if (shift >= 32) return 0;
    return (ReadRegister(reg) >> shift) & shadow::Ones(width);
}

// The index must be one of the Field values; it is not checked. With read-back enabled each call
// costs a register read.
unsigned LO_ADF5355::Field(unsigned index) {
    const OXV_API::RegisterFieldMapEntry& row = _regMap[index];
    return ReadRegisterField(row.reg, row.width, row.shift);
}

double LO_ADF5355::GetPhaseDetectorFreq() {
    const unsigned r = Field(RCounter);
    if (r == 0) return 0.0;
    // For the tracking generator with a 100 MHz reference and R = 35 this is 100 / 2 / 35, about
    // 1.43 MHz.
    return _refFreq / (Field(RDivByTwo) ? 2.0 : 1.0) / r;
}

double LO_ADF5355::GetLOFreq() {
    const double pfd = GetPhaseDetectorFreq();
    const unsigned mod2 = Field(Mod2);
    const double frac2 = mod2 != 0 ? static_cast<double>(Field(Frac2)) / mod2 : 0.0;
    // Reverses the split made in SetLOFreq: (112 + (6710886 + 20 / 50) / 2^24) * 50 MHz is 5.62
    // GHz. The doubler and divider then come from members, not from the chip.
    const double vco = (Field(Int) + (Field(Frac1) + frac2) / kTwo24) * pfd;
    if (_doubled) return std::round(2.0 * vco);
    return std::round(vco / static_cast<double>(1u << (_exponent & 7u)));
}

double LO_ADF5355::GetIBSpurOffset() {
    const double p = GetPhaseDetectorFreq();
    // The negated test also catches a NaN; 0 stands for "no tuning to judge".
    if (!(p > 0.0) || !std::isfinite(_rfFreq)) return 0.0;
    return HarmonicDistance(_rfFreq, p);
}

void LO_ADF5355::SetDisableRfOutput(bool off) {
    _shadow.WriteField(RfOutAEnable, off ? 0 : _tunedOutA);
    _shadow.WriteField(RfOutBEnable, off ? 0 : _tunedOutB);
    // Both bits sit in register 6, so one write is enough and the dividers and the VCO setting are
    // left alone.
    _shadow.WritePending(6);
}

void LO_ADF5355::ReadbackVcoSettings(unsigned* a, unsigned* b) {
    // The reads flush and reopen the transaction: the scope closes it at the end unless a
    // caller had one open.
    OXV_API::RFTransactionScope transaction(*_rf);
    if (_mode == TrackingGeneratorLO) {
        // The tracking generator's read-back needs MuxOut at 7; it is set back to 6 after the
        // second read.
        _shadow.WriteField(MuxOut, 7);
        _shadow.WritePending(4);
    } else {
        _rf->SetDisableRefToLO1(false);
        _rf->WriteScratchPadU16(OXVScratchPad::Pause, 10);
    }
    const auto read = [this]() {
        if (_mode == TrackingGeneratorLO) {
            _rf->StartTGVcoReadback();
            return _rf->GetTGVcoReadback();
        }
        _rf->StartLO1VcoReadback();
        return _rf->GetLO1VcoReadback();
    };
    const OXV_API::ExchangeFailureWatch exchanges;
    // The first read, with VCORead at 1, yields core and band; the second, with VCORead at 3,
    // yields the bias.
    _shadow.WriteField(VCORead, 1);
    _shadow.WritePending(10);
    _shadow.WriteField(VCOReadback, 7);
    _shadow.WritePending(7);
    const std::uint32_t first = read();
    _rf->openTransaction();
    _shadow.WriteField(VCORead, 3);
    _shadow.WritePending(10);
    _shadow.WriteField(VCOReadback, 7);
    _shadow.WritePending(7);
    const std::uint32_t second = read();
    if (_mode == TrackingGeneratorLO) {
        _rf->openTransaction();
        _shadow.WriteField(MuxOut, 6);
        _shadow.WritePending(4);
        (void)_rf->TGLocked();
    } else {
        // Switches off the reference that was switched on above for the two reads.
        _rf->SetDisableRefToLO1(true);
        (void)_rf->LO1Locked();
    }
    if (exchanges.Failed()) {
        // no read-back: the settings last used stay the last known, and the words are none
        if (a != nullptr) *a = 0;
        if (b != nullptr) *b = 0;
        return;
    }
    // The first word 0x36400000 means core 3 and band 0x64 = 100; the second word 0x00500000 means
    // bias 5.
    _last.core = static_cast<std::uint8_t>((first >> 28) & 7u);
    _last.band = static_cast<std::uint8_t>((first >> 20) & 0xFFu);
    _last.bias = static_cast<std::uint8_t>((second >> 20) & 0xFu);
    if (a != nullptr) *a = first;
    if (b != nullptr) *b = second;
}

void LO_ADF5355::CacheVcoSettings() {
    // The chip must still be tuned to _lo when this is called, because the settings read now are
    // stored under that frequency. An existing entry is kept and saves the read-back.
    const std::uint64_t key = CalcCacheFreq(_lo);
    if (_vcoCache.count(key) != 0) return;
    const OXV_API::ExchangeFailureWatch readback;
    ReadbackVcoSettings(nullptr, nullptr);
    if (readback.Failed()) return;  // a read-back that failed is no setting to tune with later
    _vcoCache[key] = _last;
}

void LO_ADF5355::GetLastVcoSettings(unsigned char* core, unsigned char* band, unsigned char* bias) {
    if (core != nullptr) *core = _last.core;
    if (band != nullptr) *band = _last.band;
    if (bias != nullptr) *bias = _last.bias;
}

void LO_ADF5355::SetCalibData(OXV_API::CalibrationBaseConstants* constants) {
    if (constants == nullptr) return;
    // Entries learned by read-back go as well. If the table turns out to be missing or unusable,
    // the cache stays empty and tunings use autocalibration.
    _vcoCache.clear();
    DSPL::iVcoCalibConstant* table =
        _mode == TrackingGeneratorLO ? constants->GetTgVcoCalibConstant() : constants->GetLo1VcoCalibConstant();
    if (table == nullptr) return;
    const std::int32_t n = table->GetNumFrequencies();
    const std::int32_t perFrequency = table->GetNumSettings();
    // Core, band and bias: a table with fewer settings per frequency cannot preselect.
    if (n <= 0 || perFrequency < 3) return;
    const auto columns = static_cast<std::size_t>(n);
    std::vector<float> settings(columns * static_cast<std::size_t>(perFrequency));
    std::vector<double> frequencies(columns);
    std::int32_t count = 0;
    if (table->GetCalibData(&count, settings.data(), frequencies.data()) != 0) return;
    // Settings are stored setting-major: every core, then every band, then every bias.
    const auto code = [&](int setting, std::size_t i, int highest, std::uint8_t& out) {
        // With 200 frequencies, the band of frequency 3 is found at 1 * 200 + 3 = 203.
        const float v = settings[static_cast<std::size_t>(setting) * columns + i];
        // Also refuses NaN, and keeps the cast below in range. Fractions are cut off, so a core of
        // 4.7 passes as 4.
        if (!(v >= 0.0f && v < static_cast<float>(highest) + 1.0f)) return false;
        out = static_cast<std::uint8_t>(v);
        return true;
    };
    // The count the table reports is limited to the space allocated from its earlier answer.
    const std::size_t rows = count > 0 ? std::min(columns, static_cast<std::size_t>(count)) : 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const double f = frequencies[i];
        // Lower output frequencies can enter the cache only through CacheVcoSettings.
        if (!std::isfinite(f) || f < kVcoMin) continue;
        VcoBandTableEntry entry{};
        if (!code(0, i, 4, entry.core) || entry.core == 0 || !code(1, i, 255, entry.band) ||
            !code(2, i, 15, entry.bias)) {
            continue;
        }
        // When two rows round to the same MHz, the later one wins.
        _vcoCache[CalcCacheFreq(f)] = entry;
    }
}
