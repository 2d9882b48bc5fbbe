/*
 * Tunes an LMX2594 synthesizer by choosing a phase-detector (PFD) row for the wanted output,
 * working out N and the fraction, and sending the register words that changed. SetLOFreq picks the
 * row, computeDividerAndFract and getMaxMashOrder fill _lmxParams, and UpdateLOHW turns these into
 * fields and writes them. Field writes only alter the _pending words; WritePendingRegister copies
 * a word to _written as it goes out, and the settings check reads fields back from there.
 * Initialize has to run before the first tuning, because it resets the chip, sends the full
 * register set and rebuilds _lmxParams from it. The table of known VCO settings is shared by the
 * instances under its own lock, while the rest of the state belongs to one instance.
 */
#include "hw/LO_LMX2594.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "interfaces/CalibrationBase.h"
#include "usb/ControlPacket.h"
#include "interfaces/RFControlBase.h"
#include "usb/ExchangeWatch.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"

namespace {

namespace lmx {
// The order must match the rows of _regMap one for one, because WriteRegisterField and
// WrittenField use these values as row indexes. A field added in one place only shifts the later
// ones onto wrong registers.
enum Field : unsigned {
    POWERDN, RESET, MUXOUT_LD_SEL, FCAL_EN, FCAL_LPFD_ADJ, FCAL_HPFD_ADJ, OUT_MUTE, VCO_PHASE_SYNC_EN, RAMP_EN, CAL_CLK_DIV, DOBUF_OVRD, VCO_CAPCTRL_FORCE, VCO_DACISET_FORCE, OSC_2X, MULT, PLL_R, PLL_R_PRE, CP_EN, CP_IUP, CP_IDN, VCO_DACISET, VCO_DACISET_STRT, VCO_CAPCTRL, VCO_SEL_FORCE, VCO_SEL, VCO_SEL_START, PLL_N_18_16, PLL_N, PFD_DLY_SEL, MASH_SYNC_EN, PLL_DEN_31_16, PLL_DEN, MASH_SEED_31_16, MASH_SEED, PLL_NUM_31_16, PLL_NUM, MASH_ORDER, MASH_RESET_N, OUTA_PD, OUTB_PD, OUTA_PWR, OUTB_PWR, OUT_ISEL, OUTA_MUX, OUTB_MUX, LD_TYPE, LD_DLY, MASH_RST_CNT_31_16, MASH_RST_CNT, SYSREF_REPEAT, SYSREF_EN, SYSREF_PULSE, SYSREF_DIV_PRE, SYSREF_DIV, JESD_DAC1_CTRL, JESD_DAC2_CTRL, JESD_DAC3_CTRL, JESD_DAC4_CTRL, SYSREF_PULSE_CNT, CHDIV, VCO_CAPCODE_START, VCO_CAPCODE, QUICK_RECAL_EN, RB_VCO_SEL, RB_LD_VTUNE, RB_VCO_CAPCTRL, RB_VCO_DACISET
};
}  // namespace lmx

// Requests are clamped to this output range, which keeps the VCO within its own limits: 4.62 GHz
// is made by halving 9.24 GHz, and an output just under 7.5 GHz by halving just under 15 GHz.
constexpr double kMinOut = 4.62e9;
constexpr double kMaxOut = 13.59e9;
constexpr double kMinVco = 7.5e9;
constexpr double kMaxVco = 15e9;
constexpr double kRfSpurDistance = 22e6;
constexpr double kVcoSpurDistance = 6e6;
constexpr double kRfRatingLimit = 7.5e9;
constexpr double kOsc336 = 336e6;
constexpr double kOsc1120 = 1120e6;
// These two values are commands passed in place of a frequency. Both lie far below kMinOut, so
// they can't collide with an output the chip is able to make.
constexpr double kSelfTestTrigger = 100123456.0;
constexpr double kResetTrigger = 1000000.0;
constexpr double kUnlockRelockFreq = 6.12e9;
// Registers 110 to 112 hold the RB_ readback fields, so writes stop at 109 while reads cover 0 to
// 112, which makes 113 registers.
constexpr std::uint8_t kFirstReadOnlyRegister = 110;
constexpr int kMaxReadRegisters = 113;

// The index is the register number. DefaultRegisters copies the words into the pending set, and
// Initialize sends them from there.
constexpr std::uint16_t kDefaultWords[110] = {
    0x211C, 0x080B, 0x0500, 0x0642, 0x0A43, 0x00C8, 0xC802, 0x40B2, 0x2000, 0x0604,
    0x10D8, 0x0018, 0x5007, 0x4000, 0x1A50, 0x064F, 0x0080, 0x00FA, 0x0064, 0x27B7,
    0xE04C, 0x0401, 0x0001, 0x007C, 0x071A, 0x0624, 0x0DB0, 0x0002, 0x0488, 0x2108,
    0x2108, 0x43E8, 0x0393, 0x1E21, 0x0000, 0x0004, 0x004C, 0x0404, 0x0000, 0x0140,
    0x0000, 0x0000, 0x0000, 0x00A0, 0x1FA3, 0xC0C0, 0x07FF, 0x0300, 0x0300, 0x4180,
    0x0000, 0x0080, 0x0820, 0x0000, 0x0000, 0x0000, 0x0000, 0x0020, 0x8001, 0x0001,
    0x03E8, 0x00BC, 0x00AF, 0x0000, 0x1388, 0x0000, 0x01F4, 0x0000, 0x03E8, 0x0000,
    0x0000, 0x0081, 0x0000, 0x003F, 0x0000, 0x0800, 0x0000, 0x0000, 0x0000, 0x004C,
    0xCCCC, 0x0000, 0x0A00, 0x0000, 0x0001, 0xBF00, 0x0000, 0x0001, 0xD800, 0x0000,
    0x0001, 0xEC00, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0888, 0x0400, 0x0000,
    0x0000, 0x0011, 0x3F00, 0x0000, 0x0000, 0x0021, 0x0000, 0x0000, 0x0000, 0x0000,
};

// A shift by 32 is undefined for a 32-bit value, hence the separate case. A width of 6 gives 0x3F.
constexpr std::uint32_t Ones(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// The minimum N of integer mode for a VCO frequency.
std::uint32_t IntegerMinN(double vco) { return vco < 12500000010.0 ? 28u : 32u; }

// Euclid's algorithm on doubles that hold whole numbers: remainders are then exactly 0 or at least
// 1, and 0.5 tells them apart. Gcd(160, 320) goes through (320, 160) and (160, 0) to 160.
double Gcd(double a, double b) {
    while (b > 0.5) {
        const double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    return a;
}

// The carriage return is stripped at the end only, which lets files with Windows line ends parse.
// The result points into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Empty fields are kept, so column numbers stay true: "1,,3" gives three fields, and an empty line
// gives one empty field. The views point into the line, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        out.push_back(Trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// A whole field as a finite decimal number.
bool ParseDouble(std::string_view s, double* out) {
    if (s.empty()) return false;
    const std::string text(s);
    std::istringstream in(text);
    // The classic locale keeps the point as decimal separator whatever the program's global locale
    // is.
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    if (in.fail() || !std::isfinite(v)) return false;
    in >> std::ws;
    // Text left after the number, as in "12x", refuses the field.
    if (!in.eof()) return false;
    *out = v;
    return true;
}

// A whole field as an integer within [lo, hi].
bool ParseInt(std::string_view s, long long lo, long long hi, long long* out) {
    // std::from_chars does not take a leading plus sign, so one is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping before the end refuses "7a", and the output stays untouched on failure.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The VCO calibration fields that suit a phase-detector and an oscillator frequency.
struct VcoCalibrationFields {
    std::uint16_t lpfdAdjust;
    std::uint16_t hpfdAdjust;
    std::uint16_t clockDivider;
};
// Both UpdateLOHW and the settings check use this function, so the fields sent and the fields
// expected follow the same limits. A 160 MHz PFD with the 1120 MHz oscillator gives 0, 2 and 3.
// The comparisons are strict: exactly 200 MHz still gives 2 for the high adjustment.
VcoCalibrationFields VcoCalibrationFieldsFor(double pfd, double osc) {
    return {static_cast<std::uint16_t>(pfd < 2.5e6 ? 3 : pfd < 5e6 ? 2 : pfd < 10e6 ? 1 : 0),
            static_cast<std::uint16_t>(pfd > 200e6 ? 3 : pfd > 150e6 ? 2 : pfd > 100e6 ? 1 : 0),
            static_cast<std::uint16_t>(osc > 800e6 ? 3 : osc > 400e6 ? 2 : osc > 200e6 ? 1 : 0)};
}

// The callers treat the two failures differently: an absent file is a normal case that leaves the
// table empty, while an unreadable one is reported as an error.
enum class EngineeringText { kRead, kAbsent, kUnreadable };

// An engineering file read whole without blocking. A missing file, or anything at its name
// that is not a regular file (a FIFO, a device, a directory), counts as absent; a regular file
// too large or failing to read is unreadable.
EngineeringText ReadEngineeringText(const char* windowsName, std::string& text) {
    const std::filesystem::path path = DSPL::EngineeringDir::PathFor(windowsName);
    switch (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text)) {
        case DSPL::ReadFileResult::kOk: return EngineeringText::kRead;
        case DSPL::ReadFileResult::kCannotOpen: return EngineeringText::kAbsent;
        case DSPL::ReadFileResult::kTooLarge:
        case DSPL::ReadFileResult::kReadFailed: break;
    }
    return EngineeringText::kUnreadable;
}

// A '#' anywhere drops the whole line, not only the text after it, so a data row can't carry a
// trailing remark.
bool SkippedLine(const std::string& line) {
    return line.find('#') != std::string::npos || Trim(line).empty();
}

}  // namespace

using Params = LO_LMX2594::LMX2594Params;
using Row = LO_LMX2594::LMX2594fPfdParams;

const char* const LO_LMX2594::vcoCalibrationFileName = "c:\\temp\\_wendrill\\wd_lmx2594_vcoCal.csv";
const char* const LO_LMX2594::fPfdTableOverrideFileName = "c:\\temp\\_wendrill\\wd_LO1PfdTableOverride.txt";

// The columns are the PFD in Hz, 1120 MHz source (otherwise 336), doubler, pre-divider,
// multiplier, R, fraction mode, denominator base, a spare number, numerator offset and delay
// adjustment. The PFD must equal what the source and dividers give, as in row 4 with 336 / 2 = 168
// MHz, because N is computed from it while only the dividers reach the chip.
const LO_LMX2594::PfdTable LO_LMX2594::_fPfdParamTblDefault = {
    {1, {1120e6 / 9, true, 0, 9, 1, 1, ScaledDenominator, 1120, -1.0, 1, 0}},
    {2, {140e6, true, 0, 8, 1, 1, ScaledDenominator, 280, -1.0, 1, 0}},
    {3, {160e6, true, 0, 7, 1, 1, ScaledDenominator, 320, -1.0, 1, 0}},
    {4, {168e6, false, 0, 2, 1, 1, ScaledDenominator, 336, -1.0, 1, 0}},
    {5, {1120e6 / 6, true, 0, 6, 1, 1, ScaledDenominator, 560, -1.0, 1, 0}},
};

// Being empty has an effect: SetLOFreq then lets the main table accept its best-rated row even
// when that rating is 0.
const LO_LMX2594::PfdTable LO_LMX2594::_fPfdParamTblAlternateDefault = {};

// Used in place of the current table while _funcTest is set, so the functional test does not
// depend on rows read from a file.
const LO_LMX2594::PfdTable LO_LMX2594::_fPfdParamTestTable = {
    {1, {140e6, true, 0, 8, 1, 1, ScaledDenominator, 280, -1.0, 1, 0}},
    {2, {160e6, true, 0, 7, 1, 1, ScaledDenominator, 320, -1.0, 1, 0}},
    {3, {168e6, false, 0, 2, 1, 1, ScaledDenominator, 336, -1.0, 1, 0}},
    {4, {1120e6 / 6, true, 0, 6, 1, 1, ScaledDenominator, 560, -1.0, 1, 0}},
    {5, {224e6, true, 0, 5, 1, 1, ScaledDenominator, 448, -1.0, 1, 0}},
    {6, {280e6, true, 0, 4, 1, 1, ScaledDenominator, 560, -1.0, 1, 0}},
    {7, {336e6, false, 0, 1, 1, 1, ScaledDenominator, 672, -1.0, 1, 0}},
    {8, {1120e6 / 3, true, 0, 3, 1, 1, ScaledDenominator, 1120, -1.0, 1, 0}},
};

// Columns: output, output divider, oscillator, VCO, PFD and N. Each row is an exact integer case,
// such as 4.64 GHz x 2 = 9.28 GHz = 58 x 160 MHz.
const LO_LMX2594::FuncTestRow LO_LMX2594::_funcTestParamTbl[8] = {
    {4.64e9, 2, kOsc1120, 9.28e9, 160e6, 58},      {4.69e9, 2, kOsc1120, 9.38e9, 140e6, 67},
    {4.704e9, 2, kOsc336, 9.408e9, 336e6, 28},     {4.928e9, 2, kOsc1120, 9.856e9, 224e6, 44},
    {5.04e9, 2, kOsc336, 10.08e9, 336e6, 30},      {5.6e9, 2, kOsc1120, 11.2e9, 1120e6 / 3, 30},
    {9.52e9, 1, kOsc1120, 9.52e9, 280e6, 34},      {9.576e9, 1, kOsc336, 9.576e9, 168e6, 57},
};

// Columns: name, register, lowest bit and width, so CHDIV takes bits 6 to 10 of register 75.
// Values wider than one register have two rows, such as PLL_N_18_16 and PLL_N.
const OXV_API::RegisterFieldMapEntry LO_LMX2594::_regMap[_regMapSize] = {
    {"POWERDN", 0, 0, 1},
    {"RESET", 0, 1, 1},
    {"MUXOUT_LD_SEL", 0, 2, 1},
    {"FCAL_EN", 0, 3, 1},
    {"FCAL_LPFD_ADJ", 0, 5, 2},
    {"FCAL_HPFD_ADJ", 0, 7, 2},
    {"OUT_MUTE", 0, 9, 1},
    {"VCO_PHASE_SYNC_EN", 0, 14, 1},
    {"RAMP_EN", 0, 15, 1},
    {"CAL_CLK_DIV", 1, 0, 2},
    {"DOBUF_OVRD", 7, 14, 1},
    {"VCO_CAPCTRL_FORCE", 8, 11, 1},
    {"VCO_DACISET_FORCE", 8, 14, 1},
    {"OSC_2X", 9, 12, 1},
    {"MULT", 10, 7, 5},
    {"PLL_R", 11, 4, 8},
    {"PLL_R_PRE", 12, 0, 12},
    {"CP_EN", 13, 14, 1},
    {"CP_IUP", 14, 4, 3},
    {"CP_IDN", 14, 9, 3},
    {"VCO_DACISET", 16, 0, 9},
    {"VCO_DACISET_STRT", 17, 0, 9},
    {"VCO_CAPCTRL", 19, 0, 8},
    {"VCO_SEL_FORCE", 20, 10, 1},
    {"VCO_SEL", 20, 11, 3},
    {"VCO_SEL_START", 20, 14, 1},
    {"PLL_N_18_16", 34, 0, 3},
    {"PLL_N", 36, 0, 16},
    {"PFD_DLY_SEL", 37, 8, 6},
    {"MASH_SYNC_EN", 37, 15, 1},
    {"PLL_DEN_31_16", 38, 0, 16},
    {"PLL_DEN", 39, 0, 16},
    {"MASH_SEED_31_16", 40, 0, 16},
    {"MASH_SEED", 41, 0, 16},
    {"PLL_NUM_31_16", 42, 0, 16},
    {"PLL_NUM", 43, 0, 16},
    {"MASH_ORDER", 44, 0, 3},
    {"MASH_RESET_N", 44, 5, 1},
    {"OUTA_PD", 44, 6, 1},
    {"OUTB_PD", 44, 7, 1},
    {"OUTA_PWR", 44, 8, 6},
    {"OUTB_PWR", 45, 0, 6},
    {"OUT_ISEL", 45, 9, 2},
    {"OUTA_MUX", 45, 11, 2},
    {"OUTB_MUX", 46, 0, 2},
    {"LD_TYPE", 59, 0, 1},
    {"LD_DLY", 60, 0, 16},
    {"MASH_RST_CNT_31_16", 69, 0, 16},
    {"MASH_RST_CNT", 70, 0, 16},
    {"SYSREF_REPEAT", 71, 2, 1},
    {"SYSREF_EN", 71, 3, 1},
    {"SYSREF_PULSE", 71, 4, 1},
    {"SYSREF_DIV_PRE", 71, 5, 3},
    {"SYSREF_DIV", 72, 0, 11},
    {"JESD_DAC1_CTRL", 73, 0, 6},
    {"JESD_DAC2_CTRL", 73, 6, 6},
    {"JESD_DAC3_CTRL", 74, 0, 6},
    {"JESD_DAC4_CTRL", 74, 6, 6},
    {"SYSREF_PULSE_CNT", 74, 12, 4},
    {"CHDIV", 75, 6, 5},
    {"VCO_CAPCODE_START", 78, 0, 1},
    {"VCO_CAPCODE", 78, 1, 8},
    {"QUICK_RECAL_EN", 78, 9, 1},
    {"RB_VCO_SEL", 110, 5, 3},
    {"RB_LD_VTUNE", 110, 9, 2},
    {"RB_VCO_CAPCTRL", 111, 0, 8},
    {"RB_VCO_DACISET", 112, 0, 9},
};

const OXV_API::RegisterFieldMapEntry* LO_LMX2594::DEBUG_GetRegisterFieldMap(int* count) {
    if (count != nullptr) *count = _regMapSize;
    return _regMap;
}

// A function-local static is built on first use, with thread-safe construction, so it is ready
// even for an instance created during static initialisation.
std::mutex& LO_LMX2594::VcoCalLock() {
    static std::mutex lock;
    return lock;
}

// The caller must hold VcoCalLock for as long as it uses the returned reference. Keys are output
// frequencies in Hz.
std::map<double, LO_LMX2594::LMX2594VCOField>& LO_LMX2594::VcoCalTable() {
    static std::map<double, LMX2594VCOField> table;
    return table;
}

std::size_t LO_LMX2594::VcoCalTableSize() {
    std::lock_guard<std::mutex> lock(VcoCalLock());
    return VcoCalTable().size();
}

// The body fills the pending words but sends none of them; that waits for Initialize. Each new
// instance also clears and reloads the shared VCO table, which affects the instances already
// running.
LO_LMX2594::LO_LMX2594(OXV_API::RFControlBase* rf, unsigned short registerBase)
    : _rf(rf), _base(registerBase), _watch(rf) {
    for (int i = 0; i < _regMapSize; ++i) {
        const OXV_API::RegisterFieldMapEntry& row = _regMap[i];
        // The map's names are NUL-padded to 20 characters, without a terminator at full length.
        const std::string name(row.name, strnlen(row.name, sizeof row.name));
        // The row number goes along as the keyword's id, which is the same index that
        // WriteRegisterField takes.
        _overrideFile.AddKeyword(kOverrideChipId, name.c_str(), row.reg, row.shift, row.width,
                                 static_cast<std::uint8_t>(i));
    }
    DefaultRegisters();
    (void)readVcoCalibrationFile();
}

void LO_LMX2594::DefaultRegisters() {
    // Only the pending side is reset. _written still describes what was last sent, so a later
    // unforced pass sends just the differences.
    _pending.clear();
    for (int reg = 109; reg >= 0; --reg) _pending[static_cast<std::uint8_t>(reg)] = kDefaultWords[reg];
}

// ---- register shadow ----

std::uint32_t LO_LMX2594::Pending(std::uint8_t reg) const {
    const auto it = _pending.find(reg);
    // A register that is not in the map reads as 0, so a first field write to it starts from an
    // all-zero word.
    return it == _pending.end() ? 0u : it->second;
}

std::uint32_t LO_LMX2594::Written(std::uint8_t reg) const {
    const auto it = _written.find(reg);
    return it == _written.end() ? 0u : it->second;
}

// An unsure register keeps its last word for WrittenField, but Unchanged won't let a write to it
// be skipped until an exchange succeeds.
void LO_LMX2594::SetWritten(std::uint8_t reg, std::uint32_t word, bool known) {
    _written[reg] = word;
    if (known) {
        _unsure.erase(reg);
    } else {
        _unsure.insert(reg);
    }
}

// Tells whether a write can be skipped. A register never written compares as 0, so the comparison
// means something only after the forced pass in Initialize.
bool LO_LMX2594::Unchanged(std::uint8_t reg) {
    if (_watch.Moved()) {
        // The failure is not tied to one register here, so each word recorded so far becomes
        // doubtful and is sent again when next pending.
        for (const auto& [r, word] : _written) _unsure.insert(r);
    }
    return _unsure.count(reg) == 0 && Pending(reg) == Written(reg);
}

std::uint32_t LO_LMX2594::ShiftAndMask(unsigned index, std::uint32_t value) const {
    if (index >= static_cast<unsigned>(_regMapSize)) return 0;
    // Excess bits are dropped, not limited: 64 in the 6-bit OUTA_PWR would become 0. Callers must
    // bring values into range first.
    return (value & Ones(_regMap[index].width)) << _regMap[index].shift;
}

// Changes one field of the pending word and keeps its neighbours; nothing is sent. For OUTA_PWR =
// 31 the mask is 0x3F00 and the bits put in are 0x1F00. An unknown index is ignored.
void LO_LMX2594::WriteRegisterField(unsigned char index, unsigned value) {
    if (index >= _regMapSize) return;
    const OXV_API::RegisterFieldMapEntry& row = _regMap[index];
    const std::uint32_t mask = Ones(row.width) << row.shift;
    _pending[row.reg] = (Pending(row.reg) & ~mask) | ShiftAndMask(index, value);
}

// Reads the word last sent or read, so a field changed by WriteRegisterField shows here only after
// its register has been written.
std::uint32_t LO_LMX2594::WrittenField(unsigned index) const {
    if (index >= static_cast<unsigned>(_regMapSize)) return 0;
    const OXV_API::RegisterFieldMapEntry& row = _regMap[index];
    return (Written(row.reg) >> row.shift) & Ones(row.width);
}

void LO_LMX2594::WritePendingRegister(unsigned char reg) {
    if (reg >= kFirstReadOnlyRegister) return;
    const auto it = _pending.find(reg);
    if (it == _pending.end()) return;
    // Recorded before the write: a failure of its packet, now or when a batch goes out,
    // moves the generation after it and leaves the register unsure.
    SetWritten(reg, it->second, true);
    _rf->writeRegister(std::uint32_t{reg} | _base, it->second);
}

void LO_LMX2594::WritePendingRegisters(bool force, bool /*unused*/) {
    if (_pending.empty()) return;
    // The map is ordered by register number, so walking it backwards sends the highest register
    // first.
    for (auto it = _pending.rbegin(); it != _pending.rend(); ++it) {
        const std::uint8_t reg = it->first;
        // Register 0 is left to the end and then sent even if unchanged, so a tuning with FCAL_EN
        // set starts a calibration each time.
        if (reg == 0) continue;
        if (!force && Unchanged(reg)) continue;
        WritePendingRegister(reg);
    }
    // Register 0 goes last: it carries FCAL_EN, which starts the VCO calibration.
    WritePendingRegister(0);
}

unsigned LO_LMX2594::ReadRegister(unsigned char reg) {
    const std::uint8_t r = reg & 0x7Fu;
    // The watch is created before the read so that it covers this exchange; a failed read is
    // stored as unsure.
    const OXV_API::ExchangeFailureWatch watch;
    const std::uint32_t value = _rf->readRegister(std::uint32_t{r} | _base);
    SetWritten(r, value, !watch.Failed());
    return value;
}

// Extracts from the stored word without touching the bus, so call ReadRegister first when the
// chip's present value matters. Shifts of 32 or more are undefined, hence the early return.
unsigned LO_LMX2594::ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) {
    if (shift >= 32) return 0;
    return (Written(reg) >> shift) & Ones(width);
}

// Returns 1 on success and 0 on failure or bad arguments. The caller's address array is changed in
// place, each entry being cut to 7 bits.
int LO_LMX2594::ReadRegisters(unsigned* addrs, unsigned* values, int n) {
    if (addrs == nullptr || values == nullptr || n <= 0 || n > kMaxReadRegisters) return 0;
    std::vector<OXV_API::RegAddrValuePair> pairs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        addrs[i] &= 0x7Fu;
        pairs[static_cast<std::size_t>(i)].addr = addrs[i] | _base;
    }
    const bool ok = _rf->readRegisters(pairs.data(), n);
    for (int i = 0; i < n; ++i) {
        values[i] = pairs[static_cast<std::size_t>(i)].value;
        // Register 112 is the highest one kept in the shadow; values at 113 to 127 go back to the
        // caller only. After a failed exchange the values are still copied out, but marked unsure.
        if (addrs[i] <= 112) SetWritten(static_cast<std::uint8_t>(addrs[i]), values[i], ok);
    }
    return ok ? 1 : 0;
}

// ---- initialisation ----

void LO_LMX2594::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    _vnaMode = false;
    // Tuning returns to the built-in tables and the rows read from the override file are dropped,
    // so that file has to be read again after an initialisation.
    _currentTable = &_fPfdParamTblDefault;
    _alternateTable = &_fPfdParamTblAlternateDefault;
    _filePfdTable.clear();
    _filePfdTableHigh.clear();

    // Pulses the chip's reset bit through register 0, with a timed step in between. The reset
    // changes registers behind the shadow's back, so the pass that follows is forced instead of
    // comparing words.
    WriteRegisterField(lmx::RESET, 1);
    WritePendingRegister(0);
    _rf->WriteScratchPadU16(OXVScratchPad::TimedSequence, 10);
    WriteRegisterField(lmx::RESET, 0);
    WritePendingRegister(0);
    WritePendingRegisters(true, false);
    WritePendingRegister(0);

    Params& p = _lmxParams;
    p.oscFreq = kOsc1120;
    // From here on the parameters are rebuilt from the words just sent, so _lmxParams matches the
    // chip before any tuning. A zero divider gives a PFD of 0 instead of a division by zero.
    const double r = static_cast<double>(WrittenField(lmx::PLL_R_PRE)) * WrittenField(lmx::PLL_R);
    p.pfdFreq = r > 0 ? (WrittenField(lmx::OSC_2X) + 1) * p.oscFreq * WrittenField(lmx::MULT) / r : 0.0;
    p.N = WrittenField(lmx::PLL_N);
    p.numerator = WrittenField(lmx::PLL_NUM);
    p.denominator = WrittenField(lmx::PLL_DEN);
    const double fraction = p.denominator != 0 ? static_cast<double>(p.numerator) / p.denominator : 0.0;
    p._fVco = (p.N + fraction) * p.pfdFreq;
    // The field is 3 bits wide and can hold 5 to 7, which the MASH order type has no use for, so
    // it is held to 4.
    p.mashOrder = static_cast<MashOrder>(std::min(WrittenField(lmx::MASH_ORDER), 4u));
    p.pfdDelaySel = static_cast<std::uint16_t>(WrittenField(lmx::PFD_DLY_SEL));
    p.OUTA_PD = WrittenField(lmx::OUTA_PD) != 0;
    p.OUTB_PD = WrittenField(lmx::OUTB_PD) != 0;
    p.OUTA_MUX = static_cast<std::uint16_t>(WrittenField(lmx::OUTA_MUX));
    p.OUTB_MUX = static_cast<std::uint16_t>(WrittenField(lmx::OUTB_MUX));
    p.VCO_PHASE_SYNC_EN = WrittenField(lmx::VCO_PHASE_SYNC_EN) != 0;
    p.CHDIV = static_cast<std::uint16_t>(WrittenField(lmx::CHDIV));
    p.FCAL_LPFD_ADJ = static_cast<std::uint16_t>(WrittenField(lmx::FCAL_LPFD_ADJ));
    p.FCAL_HPFD_ADJ = static_cast<std::uint16_t>(WrittenField(lmx::FCAL_HPFD_ADJ));
    p.CAL_CLK_DIV = static_cast<std::uint16_t>(WrittenField(lmx::CAL_CLK_DIV));
    _pfdDelayAdjust = 0;
    (void)validateLMXsettings();
    _rf->WriteScratchPadU16(OXVScratchPad::Pause, 50000);
}

void LO_LMX2594::ResetChip() {
    // The open transaction is closed first, so the wait below falls between the two reset writes
    // and not beside a batch still being collected.
    _rf->closeTransaction();
    WriteRegisterField(lmx::RESET, 1);
    WritePendingRegister(0);
    _rf->SynchronizedSleep(500);
    WriteRegisterField(lmx::RESET, 0);
    WritePendingRegister(0);
    // Initialize alone resends whatever is pending. Restoring the defaults first also discards
    // earlier field changes.
    DefaultRegisters();
    Initialize(_calibration);
}

// ---- tuning ----

double LO_LMX2594::computeDistanceToResidual(double rf, double pfd) {
    // An RF that is zero, negative, NaN or at least 7.5 GHz has no spur limit here: the 2.2 GHz
    // returned passes the 22 MHz test in getIntegerPFD.
    if (!(rf > 0) || !(rf < kRfRatingLimit)) return 100 * kRfSpurDistance;
    // Below the first multiple the distance is taken to the PFD itself, not to zero.
    if (rf < pfd) return pfd - rf;
    // The nearest multiple: an RF of 1 GHz with a 160 MHz PFD gives 6.25, so k = 6 and the
    // distance is 40 MHz.
    const double k = std::trunc(rf / pfd + 0.5);
    return std::fabs(std::round(rf - k * pfd));
}

// Rates a fractional row by how far the VCO and the RF lie from multiples of the PFD. With RF 1
// GHz, VCO 9.9 GHz and PFD 160 MHz, the VCO is 20 MHz from 62 x 160 MHz and the RF 40 MHz from 6 x
// 160 MHz. The rating is 40/22 x 20/6, about 6.06, and the secondary is 14 x 18 = 252.
double LO_LMX2594::computePFDDistanceRating(double rf, double vco, double pfd, double* secondary) {
    const double k = std::trunc(vco / pfd + 0.5);
    const double d = std::fabs(std::round(vco - k * pfd));
    double factor = 1.0;
    double second = 0.0;
    if (rf > 0 && rf < kRfRatingLimit) {
        const double r = computeDistanceToResidual(rf, pfd);
        // Each factor is at least 1, so the secondary still ranks rows when one of the distances
        // is too short and the main rating falls to 0.
        second = std::max((d - kVcoSpurDistance) / 1e6, 1.0) * std::max((r - kRfSpurDistance) / 1e6, 1.0);
        factor = r > kRfSpurDistance ? r / kRfSpurDistance : 0.0;
    } else {
        second = d / 1e6;
    }
    if (secondary != nullptr) *secondary = second;
    const double ratio = vco / pfd;
    // 44 and 48 are the smallest N of the fourth MASH order in getMashOrderParams; a row that
    // can't reach them rates 0.
    const bool highEnoughN = vco <= 10e9 ? ratio >= 44 : ratio >= 48;
    return factor * (d > kVcoSpurDistance ? d / kVcoSpurDistance : 0.0) * (highEnoughN ? 1.0 : 0.0);
}

// Splits vco / pfd into N and a fraction. With 10 GHz, 160 MHz, base 320 and the scaled mode, the
// quotient is 62.5, so N is 62, the denominator 4294967040 and the numerator 2147483520. A row
// offset of 1 then raises the output by 160 MHz / 4294967040, about 0.04 Hz.
void LO_LMX2594::computeDividerAndFract(double pfd, double vco, std::uint32_t base, FractMode mode,
                                        std::int32_t offset, Params& p) {
    const double q = vco / pfd;
    double n = std::trunc(q);
    const double x = q - n;
    const double b = base == 0 ? 1.0 : static_cast<double>(base);
    double num = 0.0;
    double den = 1.0;
    if (mode == FixedDenominator) {
        den = b;
        num = std::trunc(x * b + 0.5);
    } else if (mode == ScaledDenominator) {
        // The largest multiple of the base that fits 32 bits, so fractions with that base stay
        // exact: 320 x 13421772 = 4294967040, or 0xFFFFFF00.
        den = b * std::floor(4294967295.0 / b);
        num = std::trunc(x * den + 0.5);
    } else {
        const double m = std::trunc(x * b + 0.5);
        // A zero fraction would have no useful divisor, so the base itself is used and the result
        // is 0/1. With base 320, a half gives 160/320 and reduces to 1/2.
        const double g = m > 0 ? Gcd(m, b) : b;
        num = m / g;
        den = b / g;
    }
    // The offset may push the numerator out of range: below zero it stops at 0, and at the
    // denominator or above it carries one into N.
    if (offset != 0) {
        num += offset;
        if (num < 0) num = 0;
        if (num >= den) {
            num -= den;
            n += 1;
        }
    }
    p.N = static_cast<std::uint32_t>(n);
    p.numerator = static_cast<std::uint32_t>(num);
    p.denominator = static_cast<std::uint32_t>(den);
    p.pfdFreq = pfd;
    // The signed difference between the VCO frequency these settings give and the one asked for,
    // in Hz.
    p.freqError = n * pfd + num * pfd / den - vco;
}

// Higher orders and higher VCO frequencies need a larger N and a longer delay: the third order
// needs 36 and 3 at 9.28 GHz, but 40 and 4 at 11.2 GHz. In integer mode the limit sits 10 Hz above
// 12.5 GHz, so exactly 12.5 GHz still counts as the lower band. Either output pointer may be null.
void LO_LMX2594::getMashOrderParams(int order, double vco, std::uint32_t* minN, std::uint16_t* pfdDelay) {
    std::uint32_t n = 28;
    std::uint16_t delay = 1;
    switch (order) {
    case MashInteger:
        if (vco < 12500000010.0) { n = 28; delay = 1; } else { n = 32; delay = 2; }
        break;
    case MashFirst:
        if (vco < 10000010000.0) { n = 28; delay = 1; } else if (vco < 12500000010.0) { n = 32; delay = 2; } else { n = 36; delay = 3; }
        break;
    case MashSecond:
        if (vco < 10000000010.0) { n = 32; delay = 2; } else { n = 36; delay = 3; }
        break;
    case MashThird:
        if (vco < 10000000010.0) { n = 36; delay = 3; } else { n = 40; delay = 4; }
        break;
    default:
        if (vco < 10000000010.0) { n = 44; delay = 5; } else { n = 48; delay = 6; }
        break;
    }
    if (minN != nullptr) *minN = n;
    if (pfdDelay != nullptr) *pfdDelay = delay;
}

namespace {
// The MASH order's PFD delay moved by a row's adjustment, held to the chip's range.
std::uint16_t AdjustedDelay(std::uint16_t delay, int adjust) {
    // The sum is formed as int so that a negative adjustment can't wrap around. Without an
    // adjustment the delay passes through unclamped.
    if (adjust == 0) return delay;
    const int d = static_cast<int>(delay) + adjust;
    return static_cast<std::uint16_t>(std::clamp(d, LO_LMX2594::_minPfdDelaySel, LO_LMX2594::_maxPfdDelaySel));
}
}  // namespace

void LO_LMX2594::getMaxMashOrder(const Row& row, double vco, std::uint32_t n) {
    int order = MashInteger;
    if (n != 0) {
        if (vco < 10000000010.0) {
            if (n > 43) {
                order = row.pfdFreq <= 240e6 ? MashFourth : MashThird;
            } else if (n > 35) {
                order = MashThird;
            } else if (n < 32) {
                order = MashFirst;
            } else {
                order = MashSecond;
            }
        } else {
            if (n >= 48) {
                order = row.pfdFreq <= 240e6 ? MashFourth : MashThird;
            } else if (n >= 40) {
                order = MashThird;
            } else if (n > 35) {
                order = MashSecond;
            } else {
                order = MashFirst;
            }
        }
    }
    _lmxParams.mashOrder = static_cast<MashOrder>(order);
    std::uint16_t delay = 1;
    getMashOrderParams(order, vco, nullptr, &delay);
    _lmxParams.pfdDelaySel = AdjustedDelay(delay, row.pfdDelayAdjust);
}

// Finds the fastest PFD that divides the VCO exactly. In the default table 10.08 GHz is 54 x
// 186.67, 60 x 168, 63 x 160, 72 x 140 and 81 x 124.44 MHz, so 186.67 MHz wins unless the RF lies
// within 22 MHz of one of its multiples.
bool LO_LMX2594::getIntegerPFD(double rf, const PfdTable& table, int* id) const {
    const double vco = _lmxParams._fVco;
    double best = 0.0;
    bool found = false;
    for (const auto& [rowId, row] : table) {
        if (_forcedPfdId >= 0 && rowId != _forcedPfdId) continue;
        if (!(row.pfdFreq > 0)) continue;
        const double q = vco / row.pfdFreq;
        // Rows such as 1120e6 / 9 have no exact binary value, so the quotient may miss a whole
        // number by a rounding error.
        if (std::fabs(q - std::round(q)) > 1e-6) continue;
        if (row.pfdFreq <= best) continue;
        if (std::round(q) < IntegerMinN(vco)) continue;
        // A forced row skips the spur test but not the tests above. If it isn't an integer case
        // the search fails, and SetLOFreq goes on to try the same row as a fraction.
        if (_forcedPfdId < 0 && !(computeDistanceToResidual(rf, row.pfdFreq) > kRfSpurDistance)) continue;
        best = row.pfdFreq;
        *id = rowId;
        found = true;
    }
    return found;
}

bool LO_LMX2594::getFractionalPFD(double rf, const PfdTable& table, bool fallback, int* id) const {
    const double vco = _lmxParams._fVco;
    // For a forced row only its presence in the table matters; its PFD and N limits are not looked
    // at.
    if (_forcedPfdId >= 0) {
        if (table.count(_forcedPfdId) == 0) return false;
        *id = _forcedPfdId;
        return true;
    }
    std::uint32_t minN = 0;
    getMashOrderParams(_minFracMashOrder, vco, &minN, nullptr);
    int bestId = -1;
    int bestSecondaryId = -1;
    double bestRating = -1.0;
    double bestSecondary = -1.0;
    for (const auto& [rowId, row] : table) {
        if (!(row.pfdFreq > 0) || row.pfdFreq > _maxFracfPfd || vco / row.pfdFreq < minN) continue;
        double secondary = 0.0;
        const double rating = computePFDDistanceRating(rf, vco, row.pfdFreq, &secondary);
        // Equal ratings go to the later row, which has the higher id. Starting from -1 lets a row
        // rated 0 be recorded too.
        if (rating >= bestRating) {
            bestRating = rating;
            bestId = rowId;
        }
        if (secondary >= bestSecondary) {
            bestSecondary = secondary;
            bestSecondaryId = rowId;
        }
    }
    // With the fallback a best rating of 0 is good enough. Without it the secondary rating
    // decides, so the search fails only when no row meets the PFD and N limits above.
    if (bestId >= 0 && (bestRating > 0 || fallback)) {
        *id = bestId;
        return true;
    }
    if (bestSecondaryId >= 0) {
        *id = bestSecondaryId;
        return true;
    }
    return false;
}

// Chooses a row in order of preference: an integer row of the current table, a fractional one
// there, then a fractional one of the alternate table. A frequency that is not finite is ignored
// before any state changes.
void LO_LMX2594::SetLOFreq(double f, double rf, bool /*unused*/) {
    if (!std::isfinite(f) || !std::isfinite(rf)) return;
    if (std::trunc(f) == kSelfTestTrigger) {
        (void)runFunctionalTests();
        return;
    }
    if (std::trunc(f) == kResetTrigger) {
        ResetChip();
        return;
    }
    _rfFreq = rf;
    const double lo = std::clamp(f, kMinOut, kMaxOut);
    Params p = _lmxParams;
    p.outputFreq = lo;
    // The VCO can't run below 7.5 GHz, so lower outputs are halved from twice the frequency: 6.12
    // GHz comes from 12.24 GHz.
    p.outputDivider = lo < kMinVco ? 2 : 1;
    p._fVco = lo * p.outputDivider;

    const PfdTable* current = _funcTest ? &_fPfdParamTestTable : _currentTable;
    const PfdTable* alternate = _funcTest ? &_fPfdParamTblAlternateDefault : _alternateTable;
    _forcedPfdId = -1;
    // A requested id counts only if one of the tables has it; otherwise the request is dropped and
    // the choice is automatic.
    if (!_funcTest && _requestedPfdId >= 0) {
        if (current->count(_requestedPfdId) != 0 || alternate->count(_requestedPfdId) != 0) {
            _forcedPfdId = _requestedPfdId;
        } else {
            _requestedPfdId = -1;
        }
    }
    const Params previous = _lmxParams;
    // The searches below read the new VCO frequency from _lmxParams, so it must be stored before
    // them; the earlier copy allows a return if no row fits.
    _lmxParams = p;

    int id = -1;
    if (getIntegerPFD(rf, *current, &id)) {
        const Row& row = current->at(id);
        _lmxParams.mashOrder = MashInteger;
        // The row's numerator offset is left out here, because it would turn an integer setting
        // into a fraction.
        computeDividerAndFract(row.pfdFreq, _lmxParams._fVco, row.denominatorBase, row.fractMode, 0, _lmxParams);
        std::uint16_t delay = 1;
        getMashOrderParams(MashInteger, _lmxParams._fVco, nullptr, &delay);
        _lmxParams.pfdDelaySel = AdjustedDelay(delay, row.pfdDelayAdjust);
        _loFreq = lo;
        UpdateLOHW(rf, f, row, true);
        return;
    }
    const PfdTable* used = current;
    // The current table may use its fallback only if there is no alternate table to try.
    if (!getFractionalPFD(rf, *current, alternate->empty(), &id)) {
        used = alternate;
        if (!getFractionalPFD(rf, *alternate, false, &id)) {
            // No row can reach this VCO: nothing is written and the last set-up stays.
            _lmxParams = previous;
            _settingsFailure = "no phase-detector row for the VCO frequency";
            return;
        }
    }
    const Row& row = used->at(id);
    _lmxParams.mashOrder = MashThird;
    computeDividerAndFract(row.pfdFreq, _lmxParams._fVco, row.denominatorBase, row.fractMode, row.numeratorOffset,
                           _lmxParams);
    // Must come after the divider step, since the order depends on N. It replaces the provisional
    // third order set above.
    getMaxMashOrder(row, _lmxParams._fVco, _lmxParams.N);
    _loFreq = lo;
    UpdateLOHW(rf, f, row, true);
}

// Sends the chosen row and _lmxParams to the hardware. f is the request before clamping and serves
// as the key into the VCO table; the clamped output is in p.outputFreq.
void LO_LMX2594::UpdateLOHW(double rf, double f, const Row& row, bool calibrate) {
    Params& p = _lmxParams;
    // 1 sends the VCO straight to output A, 0 sends the channel divider's output.
    p.OUTA_MUX = p.outputDivider != 2 ? 1 : 0;
    p.oscFreq = row.oscSelect1120 ? kOsc1120 : kOsc336;
    const double pfd = row.pfdFreq;
    const VcoCalibrationFields cal = VcoCalibrationFieldsFor(pfd, p.oscFreq);
    p.FCAL_LPFD_ADJ = cal.lpfdAdjust;
    p.FCAL_HPFD_ADJ = cal.hpfdAdjust;
    p.CAL_CLK_DIV = cal.clockDivider;
    _pfdDelayAdjust = row.pfdDelayAdjust;

    _rf->SetLO1ClockInHighFreqPathSelect(row.oscSelect1120);
    _rf->SetLO1OutFilteredPathSelect(p.outputFreq < kMinVco);
    _rf->SetLO1OutMFCPathSelect(rf > kRfRatingLimit);

    // These levels hold when there is no calibration, when its lookup fails, and during the
    // functional test, which expects a power of 31.
    int power = 31;
    int isel = p.outputFreq < 8e9 ? 3 : 0;
    if (_calibration != nullptr && !_funcTest) {
        int calPower = 0;
        int calIsel = 0;
        const OXV_API::ReturnStatus status = rf <= kRfRatingLimit
                                                 ? _calibration->CalLO1Level_GetOutputLevel(p.outputFreq, calPower, calIsel)
                                                 : _calibration->CalLO1MFCLevel_GetOutputLevel(p.outputFreq, calPower, calIsel);
        if (status == 0) {
            // The fields are 6 and 2 bits wide: keep a calibration value inside them.
            power = std::clamp(calPower, 0, 63);
            isel = std::clamp(calIsel, 0, 3);
        }
    }
    p.OUTA_PWR = static_cast<std::uint16_t>(power);
    p.OUT_ISEL = static_cast<std::uint8_t>(isel);

    WriteRegisterField(lmx::OSC_2X, row.OSC_2X);
    WriteRegisterField(lmx::PLL_R_PRE, row.PLL_R_PRE);
    WriteRegisterField(lmx::MULT, row.MULT);
    WriteRegisterField(lmx::PLL_R, row.PLL_R);
    WriteRegisterField(lmx::PLL_N, p.N & 0xFFFFu);
    WriteRegisterField(lmx::PLL_N_18_16, (p.N >> 16) & 7u);
    WriteRegisterField(lmx::PLL_NUM, p.numerator & 0xFFFFu);
    WriteRegisterField(lmx::PLL_NUM_31_16, p.numerator >> 16);
    // Each half goes to its own 16-bit register: 0xFFFFFF00 is sent as 0xFF00 and 0xFFFF.
    WriteRegisterField(lmx::PLL_DEN, p.denominator & 0xFFFFu);
    WriteRegisterField(lmx::PLL_DEN_31_16, p.denominator >> 16);
    WriteRegisterField(lmx::MASH_ORDER, static_cast<unsigned>(p.mashOrder));
    WriteRegisterField(lmx::PFD_DLY_SEL, p.pfdDelaySel);
    WriteRegisterField(lmx::OUTA_MUX, p.OUTA_MUX);
    WriteRegisterField(lmx::OUTA_PWR, p.OUTA_PWR);
    WriteRegisterField(lmx::OUT_ISEL, p.OUT_ISEL);
    WriteRegisterField(lmx::FCAL_LPFD_ADJ, p.FCAL_LPFD_ADJ);
    WriteRegisterField(lmx::FCAL_HPFD_ADJ, p.FCAL_HPFD_ADJ);
    WriteRegisterField(lmx::CAL_CLK_DIV, p.CAL_CLK_DIV);

    bool cached = false;
    LMX2594VCOField entry{};
    {
        std::lock_guard<std::mutex> lock(VcoCalLock());
        // The match is on the exact double, so a row for 6120 MHz serves a request of 6.12e9 Hz
        // and no neighbouring one. The entry is copied out under the lock because another instance
        // may reload the table.
        const auto it = VcoCalTable().find(f);
        if (it != VcoCalTable().end()) {
            cached = true;
            entry = it->second;
        }
    }
    // The force bits are also cleared when there is no entry, or the chip would stay on the VCO
    // settings of an earlier tuning.
    WriteRegisterField(lmx::VCO_SEL_FORCE, cached ? 1 : 0);
    WriteRegisterField(lmx::VCO_DACISET_FORCE, cached ? 1 : 0);
    WriteRegisterField(lmx::VCO_CAPCTRL_FORCE, cached ? 1 : 0);
    if (cached) {
        WriteRegisterField(lmx::VCO_SEL, entry.VCO_SEL);
        WriteRegisterField(lmx::VCO_DACISET, entry.VCO_DACISET);
        WriteRegisterField(lmx::VCO_CAPCTRL, entry.VCO_CAPCTRL);
        // With the core, capacitor code and current forced, no calibration is needed, so writing
        // register 0 must not start one.
        WriteRegisterField(lmx::FCAL_EN, 0);
    } else {
        WriteRegisterField(lmx::FCAL_EN, calibrate ? 1 : 0);
    }

    // SetLOPFDFreq reads this value back to tune again to the same output.
    _rf->WriteScratchPadDouble(OXVScratchPad::LO1PfdSetting, p.outputFreq);
    // In steps of 250 kHz: 6.12 GHz becomes 24480, and the 13.59 GHz maximum becomes 54360, which
    // still fits 16 bits.
    _rf->WriteScratchPadU16(OXVScratchPad::LOProgramming, static_cast<std::uint16_t>(std::lround(p.outputFreq * 4e-6)));
    // In steps of 10 kHz, so a 160 MHz PFD becomes 16000.
    _rf->WriteScratchPadU16(OXVScratchPad::LOProgramming3, static_cast<std::uint16_t>(pfd * 1e-4));

    WritePendingRegisters(false, false);
    (void)validateLMXsettings();
}

bool LO_LMX2594::validateLMXsettings() { return validateLMXsettings(_lmxParams, _pfdDelayAdjust); }

// Checks the given parameters against the chip's limits, taking the reference path from the
// registers last written, so it has to run after the write. It records the outcome in
// _settingsFailure and undoes nothing.
bool LO_LMX2594::validateLMXsettings(const Params& p, std::int8_t pfdDelayAdjust) {
    std::string failure;
    // Only the first failure is kept, so the order of the checks decides which message is
    // reported.
    const auto check = [&failure](bool ok, const char* what) {
        if (!ok && failure.empty()) failure = what;
    };
    const unsigned osc2x = WrittenField(lmx::OSC_2X);
    const unsigned rPre = WrittenField(lmx::PLL_R_PRE);
    const unsigned mult = WrittenField(lmx::MULT);
    const unsigned pllR = WrittenField(lmx::PLL_R);
    const double preDivided = rPre != 0 ? (osc2x + 1) * p.oscFreq / rPre : 0.0;
    // The reference limits apply only when the multiplier is in use; at 1 it passes the reference
    // through, as with 1120 / 8 = 140 MHz.
    if (mult != 1) {
        check(mult != 2 && mult <= 6, "MULT must be 1 or 3 to 6");
        check(preDivided >= 30e6 && preDivided <= 70e6, "pre-divided reference outside 30 to 70 MHz");
        check(preDivided * mult >= 180e6 && preDivided * mult <= 250e6, "multiplied reference outside 180 to 250 MHz");
    }
    check(!(preDivided * mult > 250e6) || pllR == 1, "a reference above 250 MHz needs PLL_R 1");
    check(p.numerator < p.denominator, "numerator not below denominator");
    std::uint32_t minN = 0;
    std::uint16_t delay = 0;
    getMashOrderParams(p.mashOrder, p._fVco, &minN, &delay);
    check(p.N >= 28 && p.N >= minN, "N below the minimum of the MASH order");
    check(p.pfdDelaySel == AdjustedDelay(delay, pfdDelayAdjust), "PFD delay not the MASH order's (as the row adjusts it)");
    // The limit depends on the order: 400 MHz for integer, 240 MHz for the fourth and 300 MHz for
    // the rest.
    const double maxPfd = p.mashOrder == MashInteger ? 400e6 : p.mashOrder == MashFourth ? 240e6 : 300e6;
    check(p.pfdFreq <= maxPfd, "phase detector too fast for the MASH order");
    check(p._fVco >= kMinVco && p._fVco <= kMaxVco, "VCO outside 7.5 to 15 GHz");
    const VcoCalibrationFields cal = VcoCalibrationFieldsFor(p.pfdFreq, p.oscFreq);
    check(p.FCAL_LPFD_ADJ == cal.lpfdAdjust && p.FCAL_HPFD_ADJ == cal.hpfdAdjust && p.CAL_CLK_DIV == cal.clockDivider,
          "VCO calibration fields do not suit the phase detector and oscillator");
    check(!p.OUTA_PD && p.OUTB_PD, "output A must be on and output B off");
    if (p.CHDIV >= 3 && (p.CHDIV % 2) == 1) check(p._fVco <= 11.3e9, "VCO too high for an odd channel divider");
    if (p.CHDIV >= 4 && (p.CHDIV % 2) == 0) check(p._fVco <= 10e9, "VCO too high for an even channel divider");
    if (p.CHDIV >= 16) check(!p.VCO_PHASE_SYNC_EN, "phase sync with a large channel divider");
    _settingsFailure = failure;
    return failure.empty();
}

// ---- PFD choice by caller ----

void LO_LMX2594::SetLOPFDFreq(int id) {
    // Retunes to the last output with a chosen row. Both frequencies come from the scratch pad and
    // not from this object's own members.
    const double lo = _rf->ReadScratchPadDouble(OXVScratchPad::LO1PfdSetting);
    const double rf = _rf->ReadScratchPadDouble(OXVScratchPad::LO1ClockOverride);
    _requestedPfdId = id;
    SetLOFreq(lo, rf, false);
    // The request holds for this one tuning; the next SetLOFreq chooses for itself again.
    _requestedPfdId = -1;
    _forcedPfdId = -1;
}

// Lists the current table first and then the alternate one, stopping after n entries. An id
// present in both tables appears twice.
unsigned LO_LMX2594::GetSupportedLO1PFDFreqs(unsigned short* ids, double* freqs, unsigned n) {
    if (ids == nullptr || freqs == nullptr) return 0;
    unsigned count = 0;
    for (const PfdTable* table : {_currentTable, _alternateTable}) {
        for (const auto& [id, row] : *table) {
            if (count >= n) return count;
            ids[count] = static_cast<unsigned short>(id);
            freqs[count] = row.pfdFreq;
            ++count;
        }
    }
    return count;
}

bool LO_LMX2594::ForceUnlock() {
    SetLOFreq(kUnlockRelockFreq);
    // Doubling the pre-divider halves the PFD while N stays, so lock would need the VCO at 6.12
    // GHz instead of 12.24 GHz, below its 7.5 GHz minimum. The written field already holds the
    // row's divider because SetLOFreq has sent it. _lmxParams is not changed, and the next tuning
    // writes the row's own divider again.
    WriteRegisterField(lmx::PLL_R_PRE, WrittenField(lmx::PLL_R_PRE) * 2);
    // Set explicitly because a tuning that used a stored VCO entry leaves calibration off.
    WriteRegisterField(lmx::FCAL_EN, 1);
    WritePendingRegisters(false, false);
    _rf->WriteScratchPadU16(OXVScratchPad::Pause, 20000);
    return true;
}

// ---- functional test ----

bool LO_LMX2594::runFunctionalTests() {
    // The flag makes SetLOFreq use the test table and ignore requested rows and level calibration.
    // The test really tunes the chip and leaves it at the last row, 9.576 GHz.
    _funcTest = true;
    _funcTestReport.clear();
    std::ostringstream report;
    for (const FuncTestRow& row : _funcTestParamTbl) {
        // An RF of 0 switches off the spur test, so the fastest integer row is chosen.
        SetLOFreq(row.loFreq, 0.0, false);
        const Params& p = _lmxParams;
        // The PFD is compared within 1 Hz because 1120e6 / 3 is not a whole number. The output B
        // and CHDIV values are not set by tuning; they come from Initialize, which must have run
        // before.
        const bool ok = p.outputFreq == row.loFreq && p.outputDivider == row.divider && p.oscFreq == row.oscFreq &&
                        p._fVco == row.vco && std::fabs(p.pfdFreq - row.pfd) < 1.0 && p.N == row.N &&
                        p.numerator == 0 && p.denominator == 0xFFFFFF00u && p.mashOrder == MashInteger &&
                        p.pfdDelaySel == 1 && std::fabs(p.freqError) <= maxAllowableFErr && p.OUTA_PWR == 31 &&
                        p.OUTB_PD && p.OUTB_MUX == 3 && p.CHDIV == 0 && p.OUTA_MUX == (row.divider == 1 ? 1 : 0) &&
                        LastSettingsCheckPassed();
        if (!ok) report << "mismatch at " << row.loFreq << " Hz; ";
    }
    _funcTest = false;
    _funcTestReport = report.str();
    return _funcTestReport.empty();
}

// ---- engineering files ----

bool LO_LMX2594::readVcoCalibrationFile() {
    // Held during the whole reload so that no tuning sees a half-filled table. The mutex is not
    // recursive, so VcoCalTableSize must not be called from here.
    std::lock_guard<std::mutex> lock(VcoCalLock());
    auto& table = VcoCalTable();
    table.clear();
    std::string text;
    switch (ReadEngineeringText(vcoCalibrationFileName, text)) {
        case EngineeringText::kAbsent: return true;
        case EngineeringText::kUnreadable: return false;
        case EngineeringText::kRead: break;
    }
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (SkippedLine(line)) continue;
        const auto fields = SplitFields(line);
        double mhz = 0.0;
        long long sel = 0;
        long long cap = 0;
        long long dac = 0;
        // Only columns 0, 4, 5 and 6 are used, and their ranges are those of the 3, 8 and 9 bit
        // fields they end up in.
        if (fields.size() < 7 || !ParseDouble(fields[0], &mhz) || !ParseInt(fields[4], 0, 7, &sel) ||
            !ParseInt(fields[5], 0, 255, &cap) || !ParseInt(fields[6], 0, 511, &dac)) {
            // One bad row discards the whole table, and tunings then fall back on the chip's own
            // calibration.
            table.clear();
            return false;
        }
        // emplace keeps the first of two rows with the same frequency, and the MHz value is turned
        // into the Hz key that UpdateLOHW looks up.
        table.emplace(mhz * 1e6, LMX2594VCOField{static_cast<std::uint8_t>(sel), static_cast<std::uint8_t>(cap),
                                                 static_cast<std::uint16_t>(dac)});
    }
    return true;
}

bool LO_LMX2594::readPfdTableOverrideFile() {
    _filePfdTable.clear();
    _filePfdTableHigh.clear();
    std::string text;
    switch (ReadEngineeringText(fPfdTableOverrideFileName, text)) {
        case EngineeringText::kAbsent: return true;
        case EngineeringText::kUnreadable: return false;
        case EngineeringText::kRead: break;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (SkippedLine(line)) continue;
        const auto f = SplitFields(line);
        long long id = 0, osc2x = 0, rPre = 0, mult = 0, pllR = 0, mode = 0, base = 0, offset = 0, adjust = 0;
        double oscMHz = 0.0, pfdMHz = 0.0, spare = 0.0;
        // The first eleven columns are required; the twelfth, the delay adjustment, stays 0 when
        // missing.
        const bool ok = f.size() >= 11 && ParseInt(f[0], 0, 0x7FFFFFFF, &id) && ParseDouble(f[1], &oscMHz) &&
                        ParseDouble(f[2], &pfdMHz) && ParseInt(f[3], 0, 1, &osc2x) && ParseInt(f[4], 1, 255, &rPre) &&
                        ParseInt(f[5], 1, 255, &mult) && ParseInt(f[6], 1, 255, &pllR) &&
                        ParseInt(f[7], 0, 2, &mode) && ParseInt(f[8], 1, 0xFFFFFFFFLL, &base) &&
                        ParseDouble(f[9], &spare) && ParseInt(f[10], -0x7FFFFFFFLL, 0x7FFFFFFF, &offset) &&
                        (f.size() < 12 || ParseInt(f[11], -128, 127, &adjust));
        if (!ok) {
            _filePfdTable.clear();
            _filePfdTableHigh.clear();
            return false;
        }
        // Only exactly 1120 selects that oscillator; other values mean 336 MHz. Ids from 100 up go
        // to the high table, and a repeated id replaces the earlier row.
        const Row row{pfdMHz * 1e6, oscMHz == 1120.0, static_cast<std::uint8_t>(osc2x), static_cast<std::uint8_t>(rPre),
                      static_cast<std::uint8_t>(mult), static_cast<std::uint8_t>(pllR), static_cast<FractMode>(mode),
                      static_cast<std::uint32_t>(base), spare, static_cast<std::int32_t>(offset),
                      static_cast<std::int8_t>(adjust)};
        (id > 99 ? _filePfdTableHigh : _filePfdTable)[static_cast<int>(id)] = row;
    }
    return true;
}

// Checks that each row's PFD is what its source and dividers give, compared in whole Hz. For 1120
// MHz / 9 a value of 124444444 Hz passes and 124444000 Hz does not. An empty table passes.
bool LO_LMX2594::validatefPfdTables(const PfdTable& table) {
    for (const auto& [id, row] : table) {
        const double osc = row.oscSelect1120 ? kOsc1120 : kOsc336;
        const double div = static_cast<double>(row.PLL_R_PRE) * row.PLL_R;
        if (div <= 0) return false;
        const double expected = (row.OSC_2X ? 2.0 : 1.0) * osc * row.MULT / div;
        if (std::trunc(row.pfdFreq) != std::trunc(expected)) return false;
    }
    return true;
}
