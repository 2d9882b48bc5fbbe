/*
 * Turns a requested LO frequency into register words for the synthesizer and sends them through a
 * register shadow. SetLOFreq picks doubling or an output divider, the reference counter and the N
 * value with its fraction, then rebuilds registers 0 to 8 as pending words that
 * WritePendingRegisters sends in one bulk transfer. The getters work backwards, deriving
 * frequencies from register fields rather than from the request. Two facts the registers don't
 * carry, the reference frequency and whether the output is doubled, are kept as members, so they
 * must change together with the words.
 */
#include "hw/PLL_ADF4155.h"

#include <cmath>
#include <numeric>

#include "interfaces/RFControlBase.h"
#include "hw/ChipAccess.h"

namespace {

// Each value is the index of its row in _regMap, so both lists must keep the same order; inserting
// a field in one alone shifts every later access.
enum Field : unsigned {
    Int, Prescaler, Frac1, Mod2, Frac2, CounterReset, CPThreeState, PowerDown, PDPolarity, MuxLogicLevel,
    CPCurrent, DoubleBuffer, RCounter, RDivByTwo, ReferenceDoubler, MuxOut, Dither2, CycleSlipReduction,
    AbpSelect, PulseBleed, PulseBleedDelay, OutputPower, RfOutEnable, MTLD, NegativeBleed, BleedCurrent,
    DividerSelect, RefMode, LockDetectMode, LockLossMode, LDCycleCount, Phase, Dither1,
};

constexpr double kGrid = 1e6;
constexpr double kMinFreq = 54e6;
constexpr double kMaxFreq = 13.6e9;
constexpr double kVcoMin = 3.4e9;
constexpr double kVcoMax = 6.8e9;
constexpr double kPrescalerThreshold = 4.7e9;
constexpr double kMod2Factor = 2.0;
constexpr double kFallbackMod2 = 56;
constexpr double kTwo24 = 16777216.0;
constexpr std::uint32_t kMaxRCounter = 1023;  // the field's 10 bits
constexpr std::uint8_t kBulkChannel = 12;

}  // namespace

// Keyed by reference frequency in Hz, which equals 112 MHz times the multiplier over both
// dividers: 112 * 40 / (4 * 16) = 70 MHz. ComputeMOD2 relies on that relation.
const std::map<double, PLL_ADF4155::Mod2Params> PLL_ADF4155::_mod2ParamsTbl = {
    {70000000.0, {40, 4, 16}},  {73500000.0, {42, 4, 16}},  {77000000.0, {44, 4, 16}},  {80000000.0, {40, 7, 8}},
    {80500000.0, {46, 4, 16}},  {84000000.0, {42, 7, 8}},   {88000000.0, {44, 7, 8}},   {92000000.0, {46, 7, 8}},
    {280e6 / 3, {40, 6, 8}},    {96000000.0, {48, 7, 8}},   {98000000.0, {42, 6, 8}},   {308e6 / 3, {44, 6, 8}},
    {322e6 / 3, {46, 6, 8}},    {112000000.0, {48, 6, 8}},  {117600000.0, {42, 5, 8}},  {123200000.0, {44, 5, 8}},
    {128800000.0, {46, 5, 8}},  {134400000.0, {48, 5, 8}},  {140000000.0, {40, 4, 8}},
};

// Columns are name, register, lowest bit and width. Fields start at bit 4 or above because the low
// four bits hold the register's own number.
const OXV_API::RegisterFieldMapEntry PLL_ADF4155::_regMap[kRegMapRows] = {
    {"Int", 0, 4, 16},           {"Prescaler", 0, 20, 1},         {"Frac1", 1, 4, 24},
    {"Mod2", 2, 4, 14},          {"Frac2", 3, 4, 14},             {"CounterReset", 4, 4, 1},
    {"CPThreeState", 4, 5, 1},   {"PowerDown", 4, 6, 1},          {"PDPolarity", 4, 7, 1},
    {"MuxLogicLevel", 4, 8, 1},  {"CPCurrent", 4, 10, 4},         {"DoubleBuffer", 4, 14, 1},
    {"RCounter", 4, 15, 10},     {"RDivByTwo", 4, 25, 1},         {"ReferenceDoubler", 4, 26, 1},
    {"MuxOut", 4, 27, 3},        {"Dither2", 4, 30, 1},           {"CycleSlipReduction", 5, 19, 1},
    {"AbpSelect", 5, 23, 1},     {"PulseBleed", 5, 25, 1},        {"PulseBleedDelay", 5, 26, 2},
    {"OutputPower", 6, 4, 2},    {"RfOutEnable", 6, 6, 1},        {"MTLD", 6, 11, 1},
    {"NegativeBleed", 6, 12, 1}, {"BleedCurrent", 6, 13, 8},      {"DividerSelect", 6, 21, 3},
    {"RefMode", 6, 30, 1},       {"LockDetectMode", 7, 4, 1},     {"LockLossMode", 7, 7, 1},
    {"LDCycleCount", 7, 8, 2},   {"Phase", 8, 4, 24},             {"Dither1", 8, 28, 1},
};

const OXV_API::RegisterFieldMapEntry* PLL_ADF4155::DEBUG_GetRegisterFieldMap(int* count) {
    if (count != nullptr) *count = kRegMapRows;
    return _regMap;
}

PLL_ADF4155::PLL_ADF4155(OXV_API::RFControlBase* rf, unsigned short select)
    : _rf(rf), _shadow(rf, select, kBulkChannel, _regMap, kRegMapRows) {}

// Multiplying ref / k by c cancels the dividers, leaving twice 112 * multiplier / g, a whole
// number apart from rounding. For 73.5 MHz and k = 2: c = 128, gcd(4704, 128) = 32, so 36.75 * 128
// / 32 * 2 = 294. A reference without a table row gets the fallback.
double PLL_ADF4155::ComputeMOD2(double ref, double k, double /*grid*/) {
    if (!std::isfinite(ref) || !std::isfinite(k) || k <= 0) return kFallbackMod2;
    auto it = _mod2ParamsTbl.lower_bound(ref);
    // Keys such as 280e6 / 3 have no exact double, hence the tolerance. A reference slightly above
    // its key makes lower_bound land on the following row, so the previous row is tried as well.
    const auto near = [ref](const auto& row) { return std::fabs(row->first - ref) <= 0.002; };
    if (it == _mod2ParamsTbl.end() || !near(it)) {
        if (it == _mod2ParamsTbl.begin()) return kFallbackMod2;
        --it;
        if (!near(it)) return kFallbackMod2;
    }
    const Mod2Params& p = it->second;
    const auto c = static_cast<std::uint64_t>(p.divider2) * p.divider1 * static_cast<std::uint64_t>(k);
    const std::uint64_t g = std::gcd(static_cast<std::uint64_t>(p.multiplier) * 112u, c);
    if (g == 0) return kFallbackMod2;
    return (ref * 1e-6 / k) * static_cast<double>(c) / static_cast<double>(g) * kMod2Factor;
}

void PLL_ADF4155::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    _vnaMode = false;
    // Passing true sends all nine registers, whatever the shadow believes the chip already holds.
    SetLOFreq(5.62e9, true);
    _rf->WriteScratchPadU16(OXVScratchPad::Pause, 5000);
}

void PLL_ADF4155::SetLOFreq(double f, double rf, bool quick, double ref) {
    // Nothing changes (state or chip) unless the whole set-up can be computed.
    if (!std::isfinite(f) || !std::isfinite(ref) || ref <= 0.0) return;
    f = f < kMinFreq ? kMinFreq : (f > kMaxFreq ? kMaxFreq : f);
    // Only the doubling decision uses this rounded value; the divider arithmetic keeps the exact
    // f.
    const double grid = std::round(f / kGrid) * kGrid;

    double vco = f;
    unsigned exponent = 0;
    bool doubled = false;
    if (grid > kVcoMax) {
        doubled = true;
        vco = f / 2.0;
    } else {
        // At the 54 MHz limit six doublings give 3.456 GHz, so the exponent stays within the 3-bit
        // DividerSelect field.
        while (vco < kVcoMin) {
            vco *= 2.0;
            ++exponent;
        }
    }

    double mod2 = ComputeMOD2(ref, 2, grid);
    const bool high = vco > kPrescalerThreshold;
    // The smallest N allowed depends on the prescaler chosen for this VCO frequency.
    const double minN = high ? 75 : 23;
    std::uint32_t r = 1;
    double n = vco / (ref / 2.0);
    if (n < minN) {
        // A larger R lowers the phase-detector frequency and so raises N. With a 140 MHz reference
        // and a 5 GHz VCO, R = 1 gives N = 71.4, below 75; R = 2 gives 142.9.
        while (vco / (ref / 2.0 / r) < minN) {
            if (++r > kMaxRCounter) return;  // no divider reaches it: nothing is written
        }
        n = vco / (ref / 2.0 / r);
        mod2 = ComputeMOD2(ref, r + 1, grid);
    }
    // N is at least 23 here and below 6.8 GHz / (ref / 2 / 1023): the integer fits.
    if (!(n < 65536.0)) return;
    const auto integer = static_cast<std::uint32_t>(n);
    // N splits into an integer, 24 bits of Frac1 and a remainder for Frac2. A 5.62 GHz VCO with a
    // 70 MHz phase detector gives N = 80.2857: Int 80, Frac1 4793490, remainder about 0.29.
    const double fraction = (n - integer) * kTwo24;
    const auto frac1 = static_cast<std::uint32_t>(fraction);
    const double mod2Int = std::trunc(mod2);
    const auto frac2 = static_cast<std::uint32_t>(std::round((fraction - frac1) * mod2 / kMod2Factor));
    // The bleed code falls as N rises: N = 100 gives 15.04, rounded up to 16.
    const double bleed = std::ceil(5.64 / n / 0.00375);
    const auto bleedCode = static_cast<std::uint32_t>(bleed > 255 ? 255 : bleed);
    // Members are assigned only after the last early return, so an abandoned tuning leaves the
    // getters describing the previous one.
    _refFreq = ref;
    _doubled = doubled;
    _lo = f;
    _rfFreq = rf;

    // Seeding each word with its register number sets the address bits and zeroes every field not
    // written below, including a CPThreeState set earlier.
    for (std::uint8_t reg = 0; reg <= 8; ++reg) _shadow.SetPending(reg, reg);
    _shadow.WriteField(Int, integer);
    _shadow.WriteField(Prescaler, high ? 1 : 0);
    _shadow.WriteField(Frac1, frac1);
    _shadow.WriteField(Mod2, static_cast<std::uint32_t>(mod2Int));
    _shadow.WriteField(Frac2, frac2);
    _shadow.WriteField(MuxOut, 6);
    _shadow.WriteField(RDivByTwo, 1);
    _shadow.WriteField(RCounter, r);
    _shadow.WriteField(DoubleBuffer, 1);
    _shadow.WriteField(CPCurrent, high ? 2 : 1);
    _shadow.WriteField(MuxLogicLevel, 1);
    _shadow.WriteField(PDPolarity, 1);
    _shadow.WriteField(PulseBleed, 1);
    _shadow.WriteField(DividerSelect, exponent);
    _shadow.WriteField(BleedCurrent, bleedCode);
    _shadow.WriteField(LDCycleCount, _rf->GetTGEnableCached() ? 3 : 0);
    _shadow.WriteField(Dither1, 1);
    _shadow.WriteField(Phase, 15359969);
    WritePendingRegisters(quick, false);
}

// Registers go out from 8 down to 0. The upper five are skipped when unchanged unless quick is
// true; 3 to 0 are sent on every call, with register 0 last.
void PLL_ADF4155::WritePendingRegisters(bool quick, bool /*unused*/) {
    _shadow.ClearBulk();
    for (std::uint8_t reg : {8, 7, 6, 5, 4}) {
        if (quick || !_shadow.Unchanged(reg)) _shadow.BulkWritePending(reg);
    }
    for (std::uint8_t reg : {3, 2, 1, 0}) _shadow.BulkWritePending(reg);
    _shadow.CommitBulk();
}

unsigned PLL_ADF4155::ReadRegister(unsigned char reg) {
    if (_rf->getReadbackSPIShadowRegistersEnabled()) return _rf->readbackSPIShadowRegister(_shadow.Select(), reg);
    return _shadow.Written(reg);
}

unsigned PLL_ADF4155::ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) {
    // Shifting a 32-bit value by 32 or more is undefined in C++.
    if (shift >= 32) return 0;
    return (ReadRegister(reg) >> shift) & shadow::Ones(width);
}

unsigned PLL_ADF4155::Field(unsigned index) {
    const OXV_API::RegisterFieldMapEntry& row = _regMap[index];
    return ReadRegisterField(row.reg, row.width, row.shift);
}

double PLL_ADF4155::GetPhaseDetectorFreq() {
    const unsigned r = Field(RCounter);
    if (r == 0) return 0.0;
    return _refFreq / (Field(RDivByTwo) ? 2.0 : 1.0) / r;
}

// Rebuilds the frequency from N and the phase-detector frequency, rounded to whole hertz. Doubling
// has no register field, so _doubled decides between multiplying by 2 and dividing by two to the
// power of DividerSelect.
double PLL_ADF4155::GetLOFreq() {
    const double pfd = GetPhaseDetectorFreq();
    const unsigned mod2 = Field(Mod2);
    const double frac2 = mod2 != 0 ? static_cast<double>(Field(Frac2)) / mod2 : 0.0;
    const double vco = (Field(Int) + (Field(Frac1) + frac2) / kTwo24) * pfd;
    if (_doubled) return std::round(2.0 * vco);
    return std::round(vco / static_cast<double>(1u << Field(DividerSelect)));
}

// Distance from the last tuning's RF frequency to the nearest multiple of the phase-detector
// frequency. At 35 MHz, 5.62 GHz lies between 5.600 and 5.635 GHz, giving 15 MHz. SetLOFreq stores
// rf unchecked, so non-finite values are caught here.
double PLL_ADF4155::GetIBSpurOffset() {
    const double p = GetPhaseDetectorFreq();
    const double r = _rfFreq;
    if (!(p > 0.0) || !std::isfinite(r)) return 0.0;
    const double k = std::floor(r / p);
    const double below = std::trunc(k * p);
    const double above = std::trunc((k + 1) * p);
    return std::fmin(std::fabs(r - below), std::fabs(above - r));
}

// Sends register 4 alone, outside the bulk sequence; the setting lasts until the next completed
// SetLOFreq.
void PLL_ADF4155::EnableCpThreeState(bool on) {
    _shadow.WriteField(CPThreeState, on ? 1 : 0);
    _shadow.WritePending(4);
}
