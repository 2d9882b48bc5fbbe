/*
 * Turns configuration text into a settings record and calls on an actions object, and formats the
 * settings and both tables back into text. ParseHwConfig takes pieces from one PieceReader, splits
 * each into a token and a number and looks the token up in the command table. A table command goes
 * on reading rows from that same reader, so the reader's position is the state shared by both
 * loops. The formatter relies on the parser's column order and blank-line rule for its output to
 * read back.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shared/ConfigFileSettings.h"

namespace OXV_API {

// Names must be upper case, because SplitCommand upper-cases the token before the exact
// comparison. Fill every slot: a shorter list would leave a null name, which the string comparison
// in ParseHwConfig cannot take.
const ConfigFileCmd _configFileCmds[_numConfigFileCmds] = {
    {"NOREAD", CfgNoRead},
    {"RESET", CfgReset},
    {"20DBATTEN", Cfg20dBAtten},
    {"PREAMP", CfgPreamp},
    {"MEAMP", CfgMEAmp},
    {"RFATTEN", CfgRFAtten},
    {"MFC10DBATTEN", CfgMFC10dBAtten},
    {"FILTERBAND", CfgFilterBand},
    {"IFVGA", CfgIFVGA},
    {"LFVGA", CfgLFVGA},
    {"TOTALPATHGAIN", CfgTotalPathGain},
    {"CALCADCPOWER", CfgCalcADCPower},
    {"FREQBANDTABLE", CfgFreqBandTable},
    {"REFLEVELTABLE", CfgRefLevelTable},
    {"DUMPSETTINGS", CfgDumpSettings},
    {"REFLEVELCONFIG", CfgRefLevelConfig},
    {"APPLYGAINALIGN", CfgApplyGainAlign},
    {"APPLYIFCRALIGN", CfgApplyIFCRAlign},
    {"APPLYCHANCORRCALIB", CfgApplyChanCorrCalib},
    {"APPLYGAINNORM", CfgApplyGainNorm},
    {"DUMPGAINNORM", CfgDumpGainNorm},
};

// Leaves `loaded` and `fileTime` to the caller. The flag of a new command has to be cleared here
// too, or it would survive a RESET and the next parse.
void DefaultConfigFileCmds(ConfigFileSettings& s) {
    s.noRead = false;
    s.twentyDbAttenGiven = false;
    s.preampGiven = false;
    s.meAmpGiven = false;
    s.rfAttenGiven = false;
    s.mfc10dBAttenGiven = false;
    s.filterBandGiven = false;
    s.ifVGAGiven = false;
    s.lfVGAGiven = false;
    s.totalPathGainGiven = false;
    s.calcADCPower = false;
    s.dumpSettings = false;
    s.refLevelConfigGiven = false;
    s.applyGainAlignGiven = false;
    s.applyIFCRAlignGiven = false;
    s.applyChanCorrCalibGiven = false;
    s.applyGainNormGiven = false;
    s.dumpGainNorm = false;
}

const char* LookupConfigCmdString(ConfigFileCmdType type) {
    // Searches by type because the position in the table is not the enum value: CALCADCPOWER is
    // entry 11 but has the value 13.
    for (const ConfigFileCmd& c : _configFileCmds) {
        if (c.type == type) return c.name;
    }
    return nullptr;
}

namespace {

// The cast matters for bytes above 127: isspace is undefined for a negative char.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads the text in pieces the way a fixed line buffer does: up to and including the next
// newline, at most `limit` characters.
class PieceReader {
public:
    explicit PieceReader(std::string_view text) : m_text(text) {}
    // A line longer than `limit` comes out as several pieces, each then handled as a line of its
    // own: with a limit of 499, a 600-character line gives 499 and then 101. `limit` must be above
    // 0, or the position would not advance. A returned piece then holds at least one character, so
    // callers may look at piece[0].
    bool Next(std::size_t limit, std::string& piece) {
        if (m_pos >= m_text.size()) return false;
        const std::size_t nl = m_text.find('\n', m_pos);
        std::size_t end = nl == std::string_view::npos ? m_text.size() : nl + 1;
        end = std::min(end, m_pos + limit);
        piece.assign(m_text.substr(m_pos, end - m_pos));
        m_pos = end;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool IsBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), IsSpace);
}

// Sequential number scanning in the manner of "%le %d ...": each conversion starts where the
// previous one ended; after the first that fails, the remaining fields are 0. Values that are
// not finite or do not fit count as 0.
class NumberScanner {
public:
    // Keeps only the pointer, so the zero-terminated text must outlive the scanner.
    explicit NumberScanner(const char* p) : m_p(p) {}
    double Double() {
        if (m_failed) return 0.0;
        char* end = nullptr;
        const double v = std::strtod(m_p, &end);
        if (end == m_p) {
            m_failed = true;
            return 0.0;
        }
        m_p = end;
        // An overflowing value such as 1e999 becomes 0 without setting `m_failed`, so the fields
        // after it are still read.
        return std::isfinite(v) ? v : 0.0;
    }
    std::int32_t Int() {
        if (m_failed) return 0;
        char* end = nullptr;
        // strtoll sets errno only on an error, so a stale ERANGE would otherwise turn a good value
        // into 0.
        errno = 0;
        const long long v = std::strtoll(m_p, &end, 10);
        if (end == m_p) {
            m_failed = true;
            return 0;
        }
        m_p = end;
        // A number beyond int32, such as 3000000000, counts as 0, and scanning goes on behind it.
        if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
        return static_cast<std::int32_t>(v);
    }

private:
    const char* m_p;
    bool m_failed = false;
};

// The integer part of a file value, clamped to int32 (non-finite values are already 0).
std::int32_t Truncate(double v) {
    const double t = std::trunc(v);
    // The bounds are tested before the cast, since converting an out-of-range double to an integer
    // is undefined.
    if (t <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (t >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<std::int32_t>(t);
}

// 1 and 1.9 are on; 0, 2, -1 and a missing number are off.
bool IsOn(double v) { return Truncate(v) == 1; }

// Reads table rows up to an empty line or the end of the text; '#' lines inside a table are
// skipped. At most maxRows rows are kept, the rest read and dropped.
template <typename Row, typename ParseRow>
std::vector<Row> ReadTable(PieceReader& reader, std::size_t rowChars, int maxRows, ParseRow parse) {
    std::vector<Row> rows;
    std::string piece;
    while (reader.Next(rowChars, piece)) {
        // A line of white space alone also ends the table. Without such a line, a following
        // "PREAMP 1" is taken as a row of zeros instead of a command.
        if (IsBlank(piece)) break;
        // Only a '#' in the first column counts; an indented one is parsed as a row.
        if (piece[0] == '#') continue;
        // Rows past the limit are still consumed, so that they do not reach the command loop.
        if (static_cast<int>(rows.size()) < maxRows) rows.push_back(parse(piece.c_str()));
    }
    return rows;
}

// The order of the calls is the column order and must match the row format in FormatHwConfigDump.
// A short row "1e9 2e9 0 3" gives StartFreq 1e9, EndFreq 2e9, LFPath false and FilterBand 3, with
// the rest 0 or false.
RfBandDescriptorType ParseBandRow(const char* line) {
    NumberScanner scan(line);
    RfBandDescriptorType r{};
    r.StartFreq = scan.Double();
    r.EndFreq = scan.Double();
    r.LFPath = scan.Int() != 0;
    r.FilterBand = scan.Int();
    r.FirstIFPath = scan.Int();
    r.LO1HighSide = scan.Int() != 0;
    r.SecondLOSetting = scan.Int();
    r.SwapIQ = scan.Int() != 0;
    return r;
}

RefLevelTableStruct ParseRefRow(const char* line) {
    NumberScanner scan(line);
    RefLevelTableStruct r{};
    r.StartFreq = scan.Double();
    // An integer column between doubles: written as 2.5 it reads as 2, and IF1Freq then starts at
    // ".5", which shifts the columns after it.
    r.FilterBand = scan.Int();
    r.IF1Freq = scan.Double();
    r.InputPathLoss = scan.Double();
    r.TwentyDbLoss = scan.Double();
    r.PreampGain = scan.Double();
    r.RFAttenError = scan.Double();
    r.MEAmpGain = scan.Double();
    r.IFPathLossDelta = scan.Double();
    r.IFGainError = scan.Double();
    return r;
}

// Splits a command line into its upper-cased first token and first number. False when the line
// has no token or the token is too long to be a command.
bool SplitCommand(const std::string& line, std::string& token, double& value) {
    std::size_t p = 0;
    while (p < line.size() && IsSpace(line[p])) ++p;
    // A zero byte ends the token as well as white space does. "RFATTEN=10" has neither, so it
    // stays one token and matches no command.
    std::size_t e = p;
    while (e < line.size() && !IsSpace(line[e]) && line[e] != '\0') ++e;
    if (e == p || e - p > kMaxTokenChars) return false;
    token = line.substr(p, e - p);
    for (char& c : token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Scans on from the end of the token: "rfatten 10 x" gives RFATTEN and 10, and the rest of the
    // line is ignored.
    NumberScanner scan(line.c_str() + e);
    value = scan.Double();
    return true;
}

}  // namespace

// Does not clear `s` first; the caller defaults the flags. Actions are called as each line is
// read, so a command given twice acts twice, while `s` keeps the last value.
void ParseHwConfig(std::string_view text, bool mfc10dBAvailable, ConfigFileSettings& s, ConfigFileActions& act) {
    PieceReader reader(text);
    std::string piece;
    std::string token;
    while (reader.Next(kLineChars, piece)) {
        if (piece[0] == '#' || IsBlank(piece)) continue;
        double v = 0.0;
        if (!SplitCommand(piece, token, v)) continue;
        const ConfigFileCmd* cmd = nullptr;
        for (const ConfigFileCmd& c : _configFileCmds) {
            if (token == c.name) {
                cmd = &c;
                break;
            }
        }
        if (cmd == nullptr) continue;
        switch (cmd->type) {
        case CfgNoRead:
            // Commands above this line keep their effect, both in `s` and on the instrument.
            s.noRead = true;
            return;
        case CfgReset:
            s.loaded = true;
            // Clears the flags set by earlier lines, but does not take back the actions already
            // called for them.
            DefaultConfigFileCmds(s);
            break;
        case Cfg20dBAtten:
            s.twentyDbAttenGiven = true;
            s.twentyDbAttenOn = IsOn(v);
            act.Set20dBAttenEnable(s.twentyDbAttenOn);
            break;
        case CfgPreamp:
            s.preampGiven = true;
            s.preampOn = IsOn(v);
            act.SetPreampSelect(s.preampOn);
            break;
        case CfgMEAmp:
            s.meAmpGiven = true;
            s.meAmpOn = IsOn(v);
            act.SetMEAmpSelect(s.meAmpOn);
            break;
        case CfgRFAtten:
            s.rfAttenGiven = true;
            s.rfAtten = v;
            act.SetRFAttenuation(v);
            break;
        case CfgMFC10dBAtten:
            if (mfc10dBAvailable) {
                s.mfc10dBAttenGiven = true;
                s.mfc10dBAttenOn = IsOn(v);
                act.SetMFC10dBEnable(s.mfc10dBAttenOn);
            } else {
                // Without the attenuator the command counts as not given, so the dump leaves it
                // out and no action is called.
                s.mfc10dBAttenGiven = false;
                s.mfc10dBAttenOn = false;
            }
            break;
        case CfgFilterBand:
            s.filterBandGiven = true;
            s.filterBand = Truncate(v);
            // Only the low eight bits go to the action, while the record keeps the whole number:
            // 258 is stored as 258 and sent as 2.
            act.SetFreqBandSelect(static_cast<std::uint8_t>(s.filterBand & 0xFF));
            break;
        case CfgIFVGA:
            s.ifVGAGiven = true;
            s.ifVGA = v;
            act.SetIFGain(v);
            break;
        case CfgLFVGA:
            s.lfVGAGiven = true;
            s.lfVGA = v;
            act.SetLFGain(v);
            break;
        case CfgTotalPathGain:
            s.totalPathGainGiven = true;
            s.totalPathGain = v;
            break;
        case CfgFreqBandTable: {
            const auto rows = ReadTable<RfBandDescriptorType>(reader, kLineChars, kMaxBandRows, ParseBandRow);
            // A table without rows still calls the action, with a count of 0 and a pointer that
            // may be null.
            act.ReplaceFreqBandTable(rows.data(), static_cast<int>(rows.size()));
            break;
        }
        case CfgRefLevelTable: {
            const auto rows = ReadTable<RefLevelTableStruct>(reader, kRefRowChars, kMaxRefRows, ParseRefRow);
            act.ReplaceRefLevelTable(rows.data(), static_cast<int>(rows.size()));
            break;
        }
        case CfgCalcADCPower:
            s.calcADCPower = true;
            break;
        case CfgDumpSettings:
            s.dumpSettings = true;
            break;
        case CfgRefLevelConfig:
            s.refLevelConfigGiven = true;
            s.refLevelConfig = Truncate(v);
            break;
        case CfgApplyGainAlign:
            // From here on, settings are only recorded, with no action called. The given flag
            // tells an explicit 0 (given, off) from a command that is absent.
            s.applyGainAlignGiven = true;
            s.applyGainAlignOn = IsOn(v);
            break;
        case CfgApplyIFCRAlign:
            s.applyIFCRAlignGiven = true;
            s.applyIFCRAlignOn = IsOn(v);
            break;
        case CfgApplyChanCorrCalib:
            s.applyChanCorrCalibGiven = true;
            s.applyChanCorrCalibOn = IsOn(v);
            break;
        case CfgApplyGainNorm:
            s.applyGainNormGiven = true;
            s.applyGainNormOn = IsOn(v);
            break;
        case CfgDumpGainNorm:
            s.dumpGainNorm = true;
            break;
        }
    }
}

namespace {

// The format is a run-time argument, so callers must match the argument types to it themselves.
void Append(std::string& out, const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length the full text would have had, so the count is capped at the 255
    // characters the buffer can hold. A negative result adds nothing.
    if (n > 0) out.append(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

// Each line starts with its newline instead of ending with one, so the text opens with an empty
// line, which the parser skips.
std::string FormatHwConfigDump(const ConfigFileSettings& s, const RfBandDescriptorType* bands, int bandCount,
                               const RefLevelTableStruct* refRows, int refCount) {
    std::string out;
    auto intLine = [&](ConfigFileCmdType t, bool given, int value) {
        if (given) Append(out, "\n%s %d", LookupConfigCmdString(t), value);
    };
    auto doubleLine = [&](ConfigFileCmdType t, bool given, double value) {
        // %le keeps seven significant digits, so 1234567890 is written as 1.234568e+09 and reads
        // back rounded.
        if (given) Append(out, "\n%s %le", LookupConfigCmdString(t), value);
    };
    auto flagLine = [&](ConfigFileCmdType t, bool set) {
        if (set) Append(out, "\n%s", LookupConfigCmdString(t));
    };
    // `noRead` is not written: a NOREAD line would stop the parser before it reached the tables.
    // Bools go out as 1 or 0, the form IsOn reads.
    intLine(Cfg20dBAtten, s.twentyDbAttenGiven, s.twentyDbAttenOn);
    intLine(CfgPreamp, s.preampGiven, s.preampOn);
    intLine(CfgMEAmp, s.meAmpGiven, s.meAmpOn);
    doubleLine(CfgRFAtten, s.rfAttenGiven, s.rfAtten);
    intLine(CfgMFC10dBAtten, s.mfc10dBAttenGiven, s.mfc10dBAttenOn);
    intLine(CfgFilterBand, s.filterBandGiven, s.filterBand);
    doubleLine(CfgIFVGA, s.ifVGAGiven, s.ifVGA);
    doubleLine(CfgLFVGA, s.lfVGAGiven, s.lfVGA);
    doubleLine(CfgTotalPathGain, s.totalPathGainGiven, s.totalPathGain);
    flagLine(CfgCalcADCPower, s.calcADCPower);
    flagLine(CfgDumpSettings, s.dumpSettings);
    intLine(CfgRefLevelConfig, s.refLevelConfigGiven, s.refLevelConfig);
    intLine(CfgApplyGainAlign, s.applyGainAlignGiven, s.applyGainAlignOn);
    intLine(CfgApplyIFCRAlign, s.applyIFCRAlignGiven, s.applyIFCRAlignOn);
    intLine(CfgApplyChanCorrCalib, s.applyChanCorrCalibGiven, s.applyChanCorrCalibOn);
    intLine(CfgApplyGainNorm, s.applyGainNormGiven, s.applyGainNormOn);
    flagLine(CfgDumpGainNorm, s.dumpGainNorm);
    out += "\n";

    out += "\n#StartFreq EndFreq LFPath FilterBand FirstIFPath LO1HighSide SecondLOSetting SwapIQ";
    out += "\nFREQBANDTABLE";
    // With a null table the heading and the command are still written, without rows.
    for (int i = 0; bands != nullptr && i < bandCount; ++i) {
        const RfBandDescriptorType& r = bands[i];
        Append(out, "\n%le %le %d %d %d %d %d %d", r.StartFreq, r.EndFreq, int{r.LFPath}, r.FilterBand, r.FirstIFPath,
               int{r.LO1HighSide}, r.SecondLOSetting, int{r.SwapIQ});
    }
    // Together with the newline that opens the next heading, this makes the empty line that ends
    // the band table. Without it, ReadTable would take REFLEVELTABLE and its rows as band rows.
    out += "\n";

    out += "\n#StartFreq FilterBand IF1Freq InputPathLoss TwentyDbLoss PreampGain RFAttenError MEAmpGain "
           "IFPathLossDelta IFGainError";
    out += "\nREFLEVELTABLE";
    for (int i = 0; refRows != nullptr && i < refCount; ++i) {
        const RefLevelTableStruct& r = refRows[i];
        // The columns must stay in the order ParseRefRow reads them. The last row needs no
        // newline, as the end of the text also ends a table.
        Append(out, "\n%le %d %le %le %le %le %le %le %le %le", r.StartFreq, r.FilterBand, r.IF1Freq, r.InputPathLoss,
               r.TwentyDbLoss, r.PreampGain, r.RFAttenError, r.MEAmpGain, r.IFPathLossDelta, r.IFGainError);
    }
    return out;
}

}  // namespace OXV_API
