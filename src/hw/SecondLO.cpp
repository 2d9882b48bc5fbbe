/*
 * Turns second-LO frequencies into register words for four synthesizer chips and sends them by
 * SPI, looking the chip select up at each write. Each driver's SetRegister caches what it sends,
 * and tuning works from that state, so Initialize has to run first to load the reference and
 * control registers that later tuning leaves alone. The two HMC drivers also publish the frequency
 * to the scratch pad for the firmware. They can replay a text file of register lines instead,
 * which passes through the same SetRegister.
 */
#include "hw/SecondLO.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "hw/ChipAccess.h"

using OXV_API::cControlRegisters;

namespace second_lo {

// The first snprintf only measures, and the second fills a buffer one longer for the terminator.
// "LO2_%1.0f.txt" with 1.12e9 gives LO2_1120000000.txt; a format that fails or prints nothing
// gives an empty name.
std::string RegisterFileName(const char* pattern, double f) {
    const int length = std::snprintf(nullptr, 0, pattern, f);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), pattern, f);
    return std::string(text.data());
}

namespace {

// One hexadecimal number at `p` (leading blanks skipped); false when there is none or it does
// not fit 32 bits.
bool ParseHex(const char*& p, unsigned& value) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const unsigned long v = std::strtoul(p, &end, 16);
    // Both range tests are needed: where long has 32 bits an overflow saturates to 0xFFFFFFFF and
    // only ERANGE shows it, and where it has 64 bits the comparison catches values that are too
    // wide.
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFul) return false;
    value = static_cast<unsigned>(v);
    // Moving `p` past the number lets the next call read the value after the register; on failure
    // it stays put.
    p = end;
    return true;
}

// Calls `set(value, register)` for every line "register value" (hexadecimal) of the file;
// comment lines (#) and blank lines are skipped, other lines that do not read are ignored.
// False when the file cannot be read (missing, or not a regular file).
template <typename Set>
bool ForEachRegisterLine(const std::string& fileName, Set set) {
    std::string text;
    const auto path = DSPL::EngineeringDir::PathFor(fileName);
    // The whole text is read before the first `set`, so a file that cannot be read causes no
    // register writes.
    if (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text) != DSPL::ReadFileResult::kOk) {
        return false;
    }
    std::istringstream in(std::move(text));
    std::string line;
    while (std::getline(in, line)) {
        // A blank line of a file with CRLF endings arrives here as a lone carriage return.
        if (line.empty() || line[0] == '#' || line[0] == '\r') continue;
        const char* p = line.c_str();
        unsigned reg = 0;
        unsigned value = 0;
        // The file puts the register first but `set` takes the value first: the line "3 28" calls
        // set(0x28, 3).
        if (ParseHex(p, reg) && ParseHex(p, value)) set(value, reg);
    }
    return true;
}

}  // namespace
}  // namespace second_lo

namespace {

std::uint32_t Lo2Select(OXV_API::RFControlBase& rf) { return chip_access::Select(rf, &cControlRegisters::CS_LO2); }

// The second-LO frequency in 100 kHz units, as the firmware reads it.
void PublishLO2(OXV_API::RFControlBase& rf, double f) {
    // 1.12 GHz becomes 11200 and 4.48 GHz becomes 44800, both within the 16-bit word.
    rf.WriteScratchPadU16(OXVScratchPad::LO2Programming, chip_access::ToWord(f * 1e-5, false));
}

}  // namespace

// ---- LO2_ADF4360 ----

void LO2_ADF4360::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    _prescaler = 8;
    // GetLOFreq multiplies by this step while SetLOFreq divides by a literal 4 MHz, so a different
    // R counter means changing both.
    _step = 4e6;
    SetRegister(0x240071);  // R counter: 112 MHz / 28 = 4 MHz
    SetRegister(_rf->IsQualVersion() ? 0x0D5128 : 0x0B5120);  // control latch
    // This has to come last: `_latch` holds the latest word of whatever kind, and GetLOFreq
    // decodes it as an N latch.
    SetToHighFreq();
}

// Splits the VCO frequency into N = 8 * B + A steps of 4 MHz. For 1.11 GHz the VCO runs at 2220
// MHz, so mhz is 2222, N is 555, B is 69 and A is 3; GetLOFreq turns that back into 1.11 GHz.
void LO2_ADF4360::SetLOFreq(double f) {
    if (std::isnan(f)) return;
    const bool halved = f <= 1.6375e9;
    const double vco = halved ? 2.0 * f : f;
    // Half a step up, so that the truncation below rounds.
    double mhz = vco / 1e6 + 2.0;
    // The limits apply after the half step has been added, so N stays within 513 to 612.
    if (mhz > 2450.0) mhz = 2450.0;
    if (mhz < 2054.0) mhz = 2054.0;
    const unsigned nc = static_cast<unsigned>(mhz / 4.0);
    const unsigned b = nc / _prescaler;
    const unsigned a = nc % _prescaler;
    // The low bits 2 address the N latch; A starts at bit 2, B at bit 8, and bit 22 halves the
    // output.
    SetRegister(2u | (halved ? 0x400000u : 0u) | ((b & 0x1FFFu) << 8) | ((a & 0x1Fu) << 2));
}

void LO2_ADF4360::SetToLowFreq() { SetLOFreq(_rf->IsQualVersion() ? 1.05e9 : 1.11e9); }

void LO2_ADF4360::SetToHighFreq() { SetLOFreq(2.3e9); }

double LO2_ADF4360::GetLOFreq() {
    const unsigned a = (_latch >> 2) & 0x1Fu;
    const unsigned b = (_latch >> 8) & 0x1FFFu;
    const double f = (a + static_cast<double>(b) * _prescaler) * _step;
    return (_latch & 0x400000u) ? f / 2.0 : f;
}

void LO2_ADF4360::SetRegister(unsigned word) {
    _latch = word & 0xFFFFFFu;
    _rf->spiWriteRegister(Lo2Select(*_rf), word);
}

// ---- LO2_HMC704LP4E ----

void LO2_HMC704LP4E::SetRegister(unsigned value, unsigned index) {
    if (index >= _registers.size()) return;
    value &= 0xFFFFFFu;
    _registers[index] = value;
    // In open mode register 3 with value 20 goes out as 0x06000028. The other layout puts the
    // register at bit 3 and the value from bit 8.
    const unsigned word = _openMode ? ((index << 25) | (value << 1)) : ((index << 3) | (value << 8));
    _rf->spiWriteRegister(Lo2Select(*_rf), word);
}

unsigned LO2_HMC704LP4E::GetRegister(int index) {
    // The mask wraps the index into the 64 cached registers, so a negative or large one cannot run
    // past the array.
    const unsigned i = static_cast<unsigned>(index) & 0x3Fu;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        return (_rf->readbackSPIShadowRegister(Lo2Select(*_rf), i << 25) >> 1) & 0xFFFFFFu;
    }
    return _registers[i];
}

void LO2_HMC704LP4E::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    SetRegister(32, 0);  // soft reset
    // Pairs are register then value, the reverse of SetRegister's arguments, and go out in the
    // order listed. The first entry returns register 0 to 0 after the reset.
    static constexpr std::pair<unsigned, unsigned> kStart[] = {
        {0, 0},      {1, 2},      {2, 2},  {6, 198602}, {7, 333}, {8, 114431}, {9, 0x3FFF}, {10, 6144},
        {11, 492001}, {12, 0},    {15, 129}, {3, 20},     {4, 0},   {5, 0}};
    for (const auto& [index, value] : kStart) SetRegister(value, index);
    SetLOFreq(kHighFreq);
    _rf->WriteScratchPadU16(OXVScratchPad::Pause, 50000);
}

// The comparison is exact, so callers should pass kLowFreq or kHighFreq themselves; a frequency 1
// Hz off changes nothing.
void LO2_HMC704LP4E::SetLOFreq(double f) {
    if (f == kLowFreq) SetToLowFreq();
    if (f == kHighFreq) SetToHighFreq();
}

// Switches only the output path; no PLL register is written, so the loop set up by Initialize
// keeps its settings.
void LO2_HMC704LP4E::SetToLowFreq() {
    _rf->SetLO2OutHighFreqPathSelect(false);
    _current = kLowFreq;
    PublishLO2(*_rf, _current);
}

void LO2_HMC704LP4E::SetToHighFreq() {
    _rf->SetLO2OutHighFreqPathSelect(true);
    _current = kHighFreq;
    PublishLO2(*_rf, _current);
}

bool LO2_HMC704LP4E::ForceUnlock() {
    SetRegister(16, 2);
    _rf->WriteScratchPadU16(OXVScratchPad::Pause, 20000);
    return true;
}

// Reruns the whole start sequence, which ends on the high frequency, so a caller that was on the
// low one has to select it again.
void LO2_HMC704LP4E::ForceRelock() { Initialize(_calibration); }

// The frequency names the file and is what gets published; no register value is computed from it.
void LO2_HMC704LP4E::LoadRegistersFromFile(double f) {
    _current = f;
    const bool found = second_lo::ForEachRegisterLine(second_lo::RegisterFileName("LO2_%1.0f.txt", f),
                                                      [this](unsigned value, unsigned reg) { SetRegister(value, reg); });
    if (found) PublishLO2(*_rf, f);
}

// ---- LO2_HMC833LP6GE ----

namespace {
constexpr double kHmc833Reference = 112e6;
constexpr unsigned kHmc833MinN = 16;
constexpr unsigned kHmc833MaxN = 0x7FFFF;  // the integer part of N has 19 bits
constexpr double kHmc833MaxDivider = 64;   // 2^6, programmed as 62
}  // namespace

void LO2_HMC833LP6GE::SetRegister(unsigned value, unsigned index) {
    if (index >= _registers.size()) return;
    value &= 0xFFFFFFu;
    // R and N are mirrored here so that PlanFor and GetLOFreq follow every write, including those
    // from a register file.
    if (index == 2) _r = value;
    if (index == 3) _n = value;
    _registers[index] = value;
    _rf->spiWriteRegister(Lo2Select(*_rf), (index << 25) | (value << 1));
}

unsigned LO2_HMC833LP6GE::GetRegister(int index) {
    const unsigned i = static_cast<unsigned>(index) & 0x3Fu;
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        return (_rf->readbackSPIShadowRegister(Lo2Select(*_rf), i << 25) >> 1) & 0xFFFFFFu;
    }
    return _registers[i];
}

void LO2_HMC833LP6GE::SetVCORegister(unsigned value, unsigned vcoReg) {
    if (vcoReg >= _vcoRegisters.size()) return;
    _vcoRegisters[vcoReg] = value;
    // VCO register 3 with value 64 becomes 24 | 8192 = 0x2018 in register 5.
    SetRegister((vcoReg << 3) | (value << 7), 5);
}

void LO2_HMC833LP6GE::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    _refFreq = kHmc833Reference;
    _k = 1.0;
    SetRegister(2, 1);
    SetRegister(GetDivider(), 2);
    static constexpr std::pair<unsigned, unsigned> kStart[] = {
        {3, 25},      {4, 0},      {5, 0},       {6, 197578}, {7, 77},   {8, 12697343},
        {9, 6508},    {10, 16454}, {11, 1015905}, {12, 0},    {15, 129}};
    for (const auto& [index, value] : kStart) SetRegister(index == 9 ? GetReg9() : value, index);
    // Needs register 2 written first, because N is scaled by R. With R = 1 and k = 0.5 it replaces
    // the table's N of 25 with 20.
    SetLOFreq(4.48e9);
}

// Works out the settings without touching the driver, which lets TuneLO refuse a frequency before
// anything is written.
bool LO2_HMC833LP6GE::PlanFor(double f, Plan& plan) const {
    if (!std::isfinite(f) || f <= 0.0) return false;
    // Between 1.5 and 3 GHz this factor stays, so the outcome depends on the last tuning: 2.24 GHz
    // gives N = 40 after 1.12 GHz, but 10, which is refused, after 4.48 GHz.
    plan.k = _k;
    plan.setVcoReg3 = true;
    plan.vcoReg3 = 0;
    if (f > 3e9) {
        plan.k = 0.5;  // VCO doubler
        plan.vcoReg3 = 64;
    } else if (f < 1.5e9) {
        // The smallest power of two that lifts f to at least 1.5 GHz: 1.12 GHz needs a factor of
        // 1.34, so k is 2 and N is 20.
        const double k = std::exp2(std::ceil(std::log2(1.5e9 / f)));
        if (!(k <= kHmc833MaxDivider)) return false;
        // N is computed with 62, not 64: 29 MHz gets k = 62 and N = 16.
        plan.k = k == kHmc833MaxDivider ? 62.0 : k;
        plan.vcoReg3 = 81;
    } else {
        plan.setVcoReg3 = false;
    }
    const double n = std::round(_r * f * plan.k / kHmc833Reference);
    // The range is tested on the double, since converting one that does not fit an unsigned is
    // undefined.
    if (!(n >= kHmc833MinN && n <= kHmc833MaxN)) return false;
    plan.n = static_cast<unsigned>(n);
    return true;
}

bool LO2_HMC833LP6GE::IsTunable(double f) const {
    Plan plan{};
    return PlanFor(f, plan);
}

bool LO2_HMC833LP6GE::TuneLO(double f) {
    Plan plan{};
    if (!PlanFor(f, plan)) return false;
    _current = f;
    _k = plan.k;
    if (plan.setVcoReg3) SetVCORegister(plan.vcoReg3, 3);
    // Uses the factor just stored, rounded up so that 0.5 becomes 1: 1.12 GHz gives 128 | 2 = 130
    // and 4.48 GHz gives 192 | 1 = 193.
    const unsigned vcoReg2 = (std::fabs(f - 1.12e9) < 30e6 ? 128u : 192u) | static_cast<unsigned>(std::ceil(_k));
    SetVCORegister(vcoReg2, 2);
    SetVCORegister(0, 0);
    SetRegister(plan.n, 3);
    PublishLO2(*_rf, f);
    return true;
}

// Computed from N, R and k rather than from the requested frequency, so it shows the rounding to
// whole N: a request for 4.5 GHz reports 4.48 GHz.
double LO2_HMC833LP6GE::GetLOFreq() {
    if (_r == 0 || _k == 0.0) return 0.0;
    return _n * kHmc833Reference / _r / _k;
}

void LO2_HMC833LP6GE::LoadRegistersFromFile(double f) {
    _current = f;
    const bool found = second_lo::ForEachRegisterLine(
        second_lo::RegisterFileName("c:\\temp\\_wendrill\\LO2_%1.0f.txt", f),
        [this](unsigned value, unsigned reg) { SetRegister(value, reg); });
    if (found) PublishLO2(*_rf, f);
}

// ---- LO2_ADF4106 ----

void LO2_ADF4106::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    // The low two bits of each word address its latch, so these four fill latches 3, 2, 0 and 1 in
    // that order.
    SetRegister(0x1F8093);
    SetRegister(0x1F8092);
    SetRegister(0x020010);
    SetRegister(0x000501);
}

void LO2_ADF4106::SetRegister(unsigned word) {
    _latches[word & 3u] = word;
    _rf->spiWriteRegister(Lo2Select(*_rf), word);
}

unsigned LO2_ADF4106::GetRegister(int index) {
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        return _rf->readbackSPIShadowRegister(Lo2Select(*_rf), static_cast<unsigned>(index));
    }
    // Only the low two bits of the index count, matching how SetRegister files each word.
    return _latches[static_cast<unsigned>(index) & 3u];
}
