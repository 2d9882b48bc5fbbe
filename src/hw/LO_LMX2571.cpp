/*
 * Drives an LMX2571 synthesizer as a source of table frequencies: a tuning clamps the request,
 * copies a parameter row, composes the register words as pending in the shadow and sends them in
 * bulk. The row table is shared by every instance and guarded by one mutex. Initialize restores
 * its defaults, so rows taken from the override file last only until the next Initialize and
 * affect tunings made after they are read. The frequency getter works from the words last written,
 * not from the request.
 */
#include "hw/LO_LMX2571.h"

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "interfaces/RFControlBase.h"
#include "usb/ExchangeWatch.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "hw/ChipAccess.h"

namespace {

// Each enumerator is the index of the same-named row in _regMap, which is what WriteField and
// WrittenField are given. Inserting or moving an entry in one list without the other redirects
// writes to a different field.
enum Field : unsigned {
    FCAL_EN, F1F2_SEL, F1F2_MODE, F1F2_CTRL, F1F2_INIT, RXTX_POL, RXTX_CTRL, POWERDOWN, RESET, PLL_NUM_F1_HIGH,
    PLL_DEN_F1_HIGH, PLL_NUM_F1_LOW, PLL_DEN_F1_LOW, PLL_N_F1, FRAC_ORDER_F1, PLL_N_PRE_F1, PLL_R_PRE_F1, PLL_R_F1,
    MULT_F1, PFD_DELAY_F1, CHDIV1_F1, CHDIV2_F1, LF_R3_F1, LF_R4_F1, OUTBUF_RX_EN_F1, OUTBUF_TX_EN_F1,
    OUTBUF_RX_PWR_F1, OUTBUF_TX_PWR_F1, PLL_NUM_F2_HIGH, PLL_DEN_F2_HIGH, PLL_NUM_F2_LOW, PLL_DEN_F2_LOW, PLL_N_F2,
    FRAC_ORDER_F2, PLL_N_PRE_F2, PLL_R_PRE_F2, PLL_R_F2, MULT_F2, PFD_DELAY_F2, CHDIV1_F2, CHDIV2_F2, LF_R3_F2,
    LF_R4_F2, OUTBUF_RX_EN_F2, OUTBUF_TX_EN_F2, OUTBUF_RX_PWR_F2, OUTBUF_TX_PWR_F2, OUTBUF_RX_TYPE,
    OUTBUF_TX_TYPE, OUTBUF_AUTO_MUTE, MULT_WAIT, LD_EN, SDO_LD_SEL, CP_GAIN, CP_IUP, CP_IDN,
};

constexpr double kMinFreq = 70e6;
constexpr double kMaxFreq = 192e6;
constexpr std::uint8_t kBulkChannel = 14;
// Start of the downward scan in WritePendingRegisters; a pending word in a higher register would
// not be sent by it.
constexpr std::uint8_t kHighestRegister = 60;

}  // namespace

// The first three numbers of a row produce its key from a 112 MHz reference. For 80 MHz, {20, 7,
// 3} gives 20 x 112 MHz x 2 = 4480 MHz, divided by 7 and then by 2^3 = 80 MHz.
const std::map<double, LO_LMX2571::LMX2571RefFreqParams> LO_LMX2571::_refFreqTableDefault = {
    {70000000.0, {20, 4, 4, 18, 18, 0, 7, 4, 7}},  {73500000.0, {21, 4, 4, 18, 18, 0, 7, 4, 7}},
    {77000000.0, {22, 4, 4, 18, 18, 0, 7, 4, 7}},  {80000000.0, {20, 7, 3, 18, 18, 0, 7, 4, 7}},
    {80500000.0, {23, 4, 4, 18, 18, 0, 7, 4, 7}},  {84000000.0, {21, 7, 3, 18, 18, 0, 7, 4, 7}},
    {88000000.0, {22, 7, 3, 18, 18, 0, 7, 4, 7}},  {92000000.0, {23, 7, 3, 18, 18, 0, 7, 4, 7}},
    {280e6 / 3, {20, 6, 3, 18, 18, 0, 7, 4, 7}},   {96000000.0, {24, 7, 3, 18, 18, 0, 7, 4, 7}},
    {98000000.0, {21, 6, 3, 18, 18, 0, 7, 4, 7}},  {308e6 / 3, {22, 6, 3, 18, 18, 0, 7, 4, 7}},
    {322e6 / 3, {23, 6, 3, 18, 18, 0, 7, 4, 7}},   {112000000.0, {20, 5, 3, 18, 18, 0, 7, 4, 7}},
    {117600000.0, {21, 5, 3, 18, 18, 0, 7, 4, 7}}, {123200000.0, {22, 5, 3, 18, 18, 0, 7, 4, 7}},
    {128800000.0, {23, 5, 3, 18, 18, 0, 7, 4, 7}}, {134400000.0, {24, 5, 3, 18, 18, 0, 7, 4, 7}},
    {140000000.0, {20, 4, 3, 18, 18, 0, 7, 4, 7}},
};

// Columns are name, register, lowest bit and width: PLL_N_F1 is the low 12 bits of register 4.
const OXV_API::RegisterFieldMapEntry LO_LMX2571::_regMap[kRegMapRows] = {
    {"FCAL_EN", 0, 0, 1},           {"F1F2_SEL", 0, 6, 1},          {"F1F2_MODE", 0, 7, 1},
    {"F1F2_CTRL", 0, 8, 1},         {"F1F2_INIT", 0, 9, 1},         {"RXTX_POL", 0, 10, 1},
    {"RXTX_CTRL", 0, 11, 1},        {"POWERDOWN", 0, 12, 1},        {"RESET", 0, 13, 1},
    {"PLL_NUM_F1_HIGH", 1, 0, 8},   {"PLL_DEN_F1_HIGH", 1, 8, 8},   {"PLL_NUM_F1_LOW", 2, 0, 16},
    {"PLL_DEN_F1_LOW", 3, 0, 16},   {"PLL_N_F1", 4, 0, 12},         {"FRAC_ORDER_F1", 4, 12, 3},
    {"PLL_N_PRE_F1", 4, 15, 1},     {"PLL_R_PRE_F1", 5, 0, 8},      {"PLL_R_F1", 5, 8, 8},
    {"MULT_F1", 6, 0, 5},           {"PFD_DELAY_F1", 6, 5, 3},      {"CHDIV1_F1", 6, 8, 2},
    {"CHDIV2_F1", 6, 10, 3},        {"LF_R3_F1", 6, 13, 3},         {"LF_R4_F1", 7, 0, 3},
    {"OUTBUF_RX_EN_F1", 7, 6, 1},   {"OUTBUF_TX_EN_F1", 7, 7, 1},   {"OUTBUF_RX_PWR_F1", 7, 8, 5},
    {"OUTBUF_TX_PWR_F1", 8, 0, 5},  {"PLL_NUM_F2_HIGH", 17, 0, 8},  {"PLL_DEN_F2_HIGH", 17, 8, 8},
    {"PLL_NUM_F2_LOW", 18, 0, 16},  {"PLL_DEN_F2_LOW", 19, 0, 16},  {"PLL_N_F2", 20, 0, 12},
    {"FRAC_ORDER_F2", 20, 12, 3},   {"PLL_N_PRE_F2", 20, 15, 1},    {"PLL_R_PRE_F2", 21, 0, 8},
    {"PLL_R_F2", 21, 8, 8},         {"MULT_F2", 22, 0, 5},          {"PFD_DELAY_F2", 22, 5, 3},
    {"CHDIV1_F2", 22, 8, 2},        {"CHDIV2_F2", 22, 10, 3},       {"LF_R3_F2", 22, 13, 3},
    {"LF_R4_F2", 23, 0, 3},         {"OUTBUF_RX_EN_F2", 23, 6, 1},  {"OUTBUF_TX_EN_F2", 23, 7, 1},
    {"OUTBUF_RX_PWR_F2", 23, 8, 5}, {"OUTBUF_TX_PWR_F2", 24, 0, 5}, {"OUTBUF_RX_TYPE", 35, 0, 1},
    {"OUTBUF_TX_TYPE", 35, 1, 1},   {"OUTBUF_AUTO_MUTE", 35, 2, 1}, {"MULT_WAIT", 35, 3, 11},
    {"LD_EN", 39, 0, 1},            {"SDO_LD_SEL", 39, 3, 1},       {"CP_GAIN", 40, 6, 2},
    {"CP_IUP", 40, 8, 5},           {"CP_IDN", 41, 0, 5},
};

const OXV_API::RegisterFieldMapEntry* LO_LMX2571::DEBUG_GetRegisterFieldMap(int* count) {
    if (count != nullptr) *count = kRegMapRows;
    return _regMap;
}

// The mutex is not recursive, so a method holding it must not call another that takes it, such as
// SetLOFreq.
std::mutex& LO_LMX2571::TableLock() {
    static std::mutex lock;
    return lock;
}

// A working copy made on first use, which leaves the defaults intact for Initialize to restore.
// The result is a reference, so callers hold TableLock for as long as they use it.
std::map<double, LO_LMX2571::LMX2571RefFreqParams>& LO_LMX2571::Table() {
    static std::map<double, LMX2571RefFreqParams> table = _refFreqTableDefault;
    return table;
}

LO_LMX2571::LO_LMX2571(OXV_API::RFControlBase* rf, unsigned short select)
    : _rf(rf), _shadow(rf, select, kBulkChannel, _regMap, kRegMapRows) {
    DefaultRegisters();
}

void LO_LMX2571::DefaultRegisters() {
    _shadow.ClearPending();
    // A word such as 0x290812 carries the register number, 0x29 = 41, above its 16 data bits.
    static constexpr std::pair<std::uint8_t, std::uint32_t> kDefaults[] = {
        {41, 0x290812}, {40, 0x28121C}, {39, 0x2711FB}, {35, 0x230000}, {24, 0x180000}, {23, 0x170004}, {22, 0x16ED81},
        {21, 0x150101}, {20, 0x140014}, {8, 0x800000},  {7, 0x070744},  {6, 0x06ED81},  {5, 0x050101},  {4, 0x040014},
        {0, 0x000083}};
    for (const auto& [reg, word] : kDefaults) _shadow.SetPending(reg, word);
}

void LO_LMX2571::Initialize(OXV_API::CalibrationBase* calibration) {
    iLO::Initialize(calibration);
    {
        // The lock ends with this block because the tuning below takes the same mutex and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> lock(TableLock());
        Table() = _refFreqTableDefault;
    }
    SetLOFreq(112e6, true);
    _rf->WriteScratchPadU16(OXVScratchPad::TimedSequence, 20);
}

void LO_LMX2571::SetLOFreq(double f, bool all) {
    // NaN fails both comparisons of the clamp and would pass through it; infinities are clamped to
    // the limits.
    if (std::isnan(f)) return;
    f = f < kMinFreq ? kMinFreq : (f > kMaxFreq ? kMaxFreq : f);
    _current = f;
    // The row is copied so that the lock can be released before any register traffic.
    LMX2571RefFreqParams row{};
    {
        std::lock_guard<std::mutex> lock(TableLock());
        const auto& table = Table();
        if (table.empty()) return;
        auto upper = table.lower_bound(f);
        if (upper == table.end()) {
            // Beyond the last key the last row serves: with the defaults, 150 MHz gets the 140 MHz
            // row, while _current keeps 150 MHz.
            row = std::prev(upper)->second;
        } else if (upper == table.begin() || std::prev(upper) == table.begin()) {
            row = upper->second;
        } else {
            const auto lower = std::prev(upper);
            // The closer neighbour wins and a tie goes to the upper one: between 80.5 and 84 MHz,
            // 82 MHz takes 80.5 and 82.25 MHz takes 84.
            row = (upper->first - f) > (f - lower->first) ? lower->second : upper->second;
        }
    }
    // Must precede the OUTBUF_RX_PWR_F1 write below, since GetOutputPower falls back to this
    // value.
    _defaultPower = row.defaultPower;
    // Each register starts from a fixed base word and its fields are laid over it. Calling set
    // after WriteField on the same register would discard the field.
    const auto set = [this](std::uint8_t reg, std::uint32_t word) { _shadow.SetPending(reg, word); };
    set(41, 0x290800);
    _shadow.WriteField(CP_IDN, row.CP_IDN);
    set(40, 0x28001C);
    _shadow.WriteField(CP_IUP, row.CP_IUP);
    _shadow.WriteField(CP_GAIN, row.CP_GAIN);
    set(39, 0x2711F2);
    _shadow.WriteField(SDO_LD_SEL, 1);
    _shadow.WriteField(LD_EN, 1);
    set(35, 0x230000);
    set(8, 0x800000);
    set(7, 0x070000);
    _shadow.WriteField(OUTBUF_RX_PWR_F1, static_cast<std::uint32_t>(GetOutputPower()));
    _shadow.WriteField(OUTBUF_TX_EN_F1, 0);
    _shadow.WriteField(OUTBUF_RX_EN_F1, 1);
    _shadow.WriteField(LF_R4_F1, row.LF_R4_F1);
    set(6, 0x060000);
    _shadow.WriteField(LF_R3_F1, row.LF_R3_F1);
    _shadow.WriteField(CHDIV2_F1, row.CHDIV2_F1);
    // Dividers 4 to 7 are stored as 0 to 3: 7 & 3 = 3, and GetLOFreq adds the 4 back.
    _shadow.WriteField(CHDIV1_F1, row.firstDivider & 3u);
    _shadow.WriteField(PFD_DELAY_F1, 4);
    _shadow.WriteField(MULT_F1, 1);
    set(5, 0x050000);
    _shadow.WriteField(PLL_R_F1, 1);
    _shadow.WriteField(PLL_R_PRE_F1, 1);
    set(4, 0x040000);
    _shadow.WriteField(PLL_N_PRE_F1, 0);
    // Order 0 selects integer mode, so the numerator and denominator registers are not loaded
    // here.
    _shadow.WriteField(FRAC_ORDER_F1, 0);
    _shadow.WriteField(PLL_N_F1, row.PLL_N_F1);
    set(0, 0x000083);
    WritePendingRegisters(all, false);
}

// Sends pending words from the highest register down. Without `all`, words the shadow reports as
// unchanged are skipped, except register 0: it goes last and, when pending, every time, because
// its FCAL_EN bit starts the VCO calibration, which needs the other settings in place.
void LO_LMX2571::WritePendingRegisters(bool all, bool /*unused*/) {
    _shadow.ClearBulk();
    for (int reg = kHighestRegister; reg >= 0; --reg) {
        const auto r = static_cast<std::uint8_t>(reg);
        if (!_shadow.HasPending(r)) continue;
        if (all || r == 0 || !_shadow.Unchanged(r)) _shadow.BulkWritePending(r);
    }
    _shadow.CommitBulk();
    // The frequency is passed in 10 kHz units: 112 MHz becomes 11200, and the 192 MHz limit,
    // 19200, still fits 16 bits.
    _rf->WriteScratchPadU16Queue(OXVScratchPad::LOProgramming3, chip_access::ToWord(_current * 1e-4, false));
}

// Leaves out the multiplier, the R pre-divider and the fraction, which holds because SetLOFreq
// sets them to 1, 1 and integer mode. An R divider of zero yields 0 instead of a division by zero.
double LO_LMX2571::GetLOFreq() {
    const unsigned r = _shadow.WrittenField(PLL_R_F1);
    if (r == 0) return 0.0;
    const double vco = _shadow.WrittenField(PLL_N_F1) * (_refFreq / r) * (_shadow.WrittenField(PLL_N_PRE_F1) ? 4.0 : 2.0);
    return vco / (_shadow.WrittenField(CHDIV1_F1) + 4) / static_cast<double>(1u << (_shadow.WrittenField(CHDIV2_F1) & 7u));
}

// Values are truncated and held to the 5-bit field's maximum of 31; a negative one stores -1,
// which selects the row's default power again. The setting survives retuning because SetLOFreq
// asks GetOutputPower. Only register 7 is sent, so no calibration is started.
void LO_LMX2571::SetOutputPower(double power) {
    if (std::isnan(power)) return;
    if (power > 31) {
        _outputPower = 31;
    } else if (power < 0) {
        _outputPower = -1;
    } else {
        _outputPower = static_cast<int>(power);
    }
    _shadow.WriteField(OUTBUF_RX_PWR_F1, static_cast<std::uint32_t>(GetOutputPower()));
    _shadow.WritePending(7);
}

double LO_LMX2571::GetOutputPower() { return _outputPower >= 0 ? _outputPower : _defaultPower; }

// Fills `out` in ascending order and returns how many were stored, not how many exist: with n = 5
// and the 19 default rows it returns 5.
unsigned LO_LMX2571::GetSupportedLOFreqs(double* out, unsigned n) {
    if (out == nullptr) return 0;
    std::lock_guard<std::mutex> lock(TableLock());
    unsigned count = 0;
    for (const auto& [freq, params] : Table()) {
        if (count >= n) break;
        out[count++] = freq;
    }
    return count;
}

unsigned LO_LMX2571::ReadRegister(unsigned char reg) {
    if (_rf->getReadbackSPIShadowRegistersEnabled()) {
        // Constructed before the read so that a failure during that exchange is seen and passed to
        // SetWritten with the word.
        const OXV_API::ExchangeFailureWatch watch;
        const std::uint32_t word = _rf->readbackSPIShadowRegister(_shadow.Select(), std::uint32_t{reg} << 16);
        _shadow.SetWritten(reg, word, !watch.Failed());
    }
    return _shadow.Written(reg);
}

unsigned LO_LMX2571::ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) {
    // Shifting a 32-bit value by 32 or more is undefined in C++.
    if (shift >= 32) return 0;
    return (ReadRegister(reg) >> shift) & shadow::Ones(width);
}

// Adds or replaces rows and returns true once the file could be read, even if parsing stops early;
// rows stored before that point stay. It does not retune.
bool LO_LMX2571::ReadRefParamsOverrideFile() {
    // Anything but a readable regular file (a FIFO, a directory) counts as no file.
    std::string text;
    const auto path = DSPL::EngineeringDir::PathFor("c:\\temp\\_wendrill\\refParamOverrideTable.txt");
    if (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text) != DSPL::ReadFileResult::kOk) {
        return false;
    }
    std::istringstream in(std::move(text));
    static const std::regex kRow(
        R"(\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+).*)");
    std::string line;
    std::lock_guard<std::mutex> lock(TableLock());
    while (std::getline(in, line)) {
        std::smatch m;
        // Lines without ten leading whole numbers are skipped, whereas a matching line with an
        // unusable number ends the reading.
        if (!std::regex_match(line, m, kRow)) continue;
        double freq = 0.0;
        std::uint8_t values[9] = {};
        try {
            freq = std::stod(m[1].str());
            for (int i = 0; i < 9; ++i) {
                const unsigned long v = std::stoul(m[i + 2].str());
                if (v > 255) return true;  // does not fit a setting: the reading ends
                values[i] = static_cast<std::uint8_t>(v);
            }
        } catch (const std::exception&) {
            return true;  // a number that does not convert ends the reading
        }
        if (!std::isfinite(freq)) return true;
        // Reached only after all ten numbers convert, so no half-filled row is stored. Replacement
        // needs an exactly equal key: 93333333 adds a row beside the default 280e6 / 3.
        Table()[freq] = {values[0], values[1], values[2], values[3], values[4],
                         values[5], values[6], values[7], values[8]};
    }
    return true;
}
