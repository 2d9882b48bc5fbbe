// The hardware-configuration file's text format: commands, numbers, tables and the dump, which
// must read back as the same configuration.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/ConfigFileSettings.h"

using namespace OXV_API;

namespace {

// Records every request in file order as text.
struct Recorder : ConfigFileActions {
    std::vector<std::string> calls;
    std::vector<RfBandDescriptorType> bands;
    std::vector<RefLevelTableStruct> refs;
    // The row vectors look the same after a replacement with no rows as after none at all; these
    // counters tell the two apart.
    int bandReplacements = 0;
    int refReplacements = 0;
    // std::to_string turns a bool into 1 or 0 and a double into six decimals, so 12.5 is recorded
    // as 12.500000. The expected strings below depend on that.
    void Set20dBAttenEnable(bool on) override { calls.push_back("20dB " + std::to_string(on)); }
    void SetPreampSelect(bool on) override { calls.push_back("preamp " + std::to_string(on)); }
    void SetMEAmpSelect(bool on) override { calls.push_back("meamp " + std::to_string(on)); }
    void SetRFAttenuation(double dB) override { calls.push_back("rfatten " + std::to_string(dB)); }
    void SetMFC10dBEnable(bool on) override { calls.push_back("mfc10 " + std::to_string(on)); }
    void SetFreqBandSelect(std::uint8_t band) override { calls.push_back("band " + std::to_string(band)); }
    void SetIFGain(double dB) override { calls.push_back("ifgain " + std::to_string(dB)); }
    void SetLFGain(double dB) override { calls.push_back("lfgain " + std::to_string(dB)); }
    // The rows are copied, so they can be compared after the parse has returned.
    void ReplaceFreqBandTable(const RfBandDescriptorType* rows, int count) override {
        bands.assign(rows, rows + count);
        ++bandReplacements;
    }
    void ReplaceRefLevelTable(const RefLevelTableStruct* rows, int count) override {
        refs.assign(rows, rows + count);
        ++refReplacements;
    }
};

// Parses into a fresh record that is already marked as loaded; the RESET case relies on this to
// show that the flag survives. The mfc argument says whether the unit has the 10 dB attenuator of
// that name.
ConfigFileSettings Parse(const std::string& text, Recorder& rec, bool mfc = false) {
    ConfigFileSettings s;
    s.loaded = true;
    ParseHwConfig(text, mfc, s, rec);
    return s;
}

}  // namespace

TEST(ConfigFileParse, CommandTable) {
    EXPECT_STREQ(LookupConfigCmdString(CfgPreamp), "PREAMP");
    EXPECT_STREQ(LookupConfigCmdString(CfgCalcADCPower), "CALCADCPOWER");
    EXPECT_STREQ(LookupConfigCmdString(CfgDumpGainNorm), "DUMPGAINNORM");
    // 21 is a number the table has no command for, so the lookup must give null instead of a
    // neighbouring string.
    EXPECT_EQ(LookupConfigCmdString(static_cast<ConfigFileCmdType>(21)), nullptr);
    // Pins two neighbouring entries by index, so that an insertion or swap before or between them
    // shows up.
    EXPECT_EQ(_configFileCmds[11].type, CfgCalcADCPower);
    EXPECT_EQ(_configFileCmds[12].type, CfgFreqBandTable);
}

TEST(ConfigFileParse, CommandsApplyInFileOrder) {
    Recorder rec;
    // The mixed case and leading spaces show that names match regardless of case and indentation.
    // IFVGA uses its first number and ignores the 7 and 8, and the unknown command is passed over
    // without ending the parse.
    const auto s = Parse(
        "# engineering overrides\n"
        "preamp 1\n"
        "\n"
        "  20dBAtten 0\n"
        "MEAMP 1.9\n"  // truncated to 1: on
        "RFATTEN 12.5\n"
        "FILTERBAND 261\n"  // the switch gets the low byte, the record the number
        "IFVGA -3.25 7 8\n"
        "LFVGA 4\n"
        "TOTALPATHGAIN -42.5\n"
        "REFLEVELCONFIG 0\n"
        "APPLYGAINNORM 2\n"
        "CALCADCPOWER\n"
        "UNKNOWN 5\n",
        rec);
    // Holds only the commands that go to the hardware. The path gain, reference level, gain
    // normalisation and ADC power commands change the settings record without a request. Band 261
    // reaches the switch as 261 - 256 = 5.
    const std::vector<std::string> expected = {"preamp 1",  "20dB 0", "meamp 1", "rfatten 12.500000", "band 5",
                                               "ifgain -3.250000", "lfgain 4.000000"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_TRUE(s.preampGiven && s.preampOn);
    EXPECT_TRUE(s.twentyDbAttenGiven);
    EXPECT_FALSE(s.twentyDbAttenOn);
    EXPECT_TRUE(s.meAmpOn);
    EXPECT_EQ(s.rfAtten, 12.5);
    EXPECT_EQ(s.filterBand, 261);
    EXPECT_EQ(s.ifVGA, -3.25);
    EXPECT_TRUE(s.totalPathGainGiven);
    EXPECT_EQ(s.totalPathGain, -42.5);
    // The separate flag is needed because 0 is a legal value: without it a given 0 would look like
    // a command that was absent.
    EXPECT_TRUE(s.refLevelConfigGiven);
    EXPECT_EQ(s.refLevelConfig, 0);
    EXPECT_TRUE(s.applyGainNormGiven);
    // A switch is on only when its truncated number is exactly 1, so 2 gives off.
    EXPECT_FALSE(s.applyGainNormOn);
    EXPECT_TRUE(s.calcADCPower);
    EXPECT_FALSE(s.dumpSettings);
    EXPECT_FALSE(s.noRead);
}

TEST(ConfigFileParse, BadNumbersCountAsZero) {
    // A missing, non-numeric or non-finite number becomes 0, and 1e999 belongs here because it
    // overflows to infinity. Trailing letters end a number without voiding it, so 7x is 7, and
    // hexadecimal is accepted.
    const struct {
        const char* line;
        double expected;
    } cases[] = {{"RFATTEN", 0.0},        {"RFATTEN abc", 0.0},    {"RFATTEN nan", 0.0},
                 {"RFATTEN -inf", 0.0},   {"RFATTEN 1e999", 0.0},  {"RFATTEN 7x", 7.0},
                 {"RFATTEN 0x10", 16.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Recorder rec;
        ConfigFileSettings s;
        // Starting from 99 proves that a bad number really stores 0 and does not just leave the
        // field alone.
        s.rfAtten = 99.0;
        ParseHwConfig(c.line, false, s, rec);
        EXPECT_TRUE(s.rfAttenGiven);
        EXPECT_EQ(s.rfAtten, c.expected);
    }
    // Integers beyond int32 are clamped rather than wrapped.
    Recorder rec;
    // 4294967297 is 2^32 + 1: wrapped to 32 bits it would be 1 and switch the preamp on, while the
    // clamped value is not 1 and means off.
    auto s = Parse("FILTERBAND 1e300\nREFLEVELCONFIG -1e300\nPREAMP 4294967297\n", rec);
    EXPECT_EQ(s.filterBand, INT32_MAX);
    EXPECT_EQ(s.refLevelConfig, INT32_MIN);
    EXPECT_FALSE(s.preampOn);
}

TEST(ConfigFileParse, NoReadResetAndLongTokens) {
    Recorder rec;
    // NOREAD ends the parse at its line: the earlier PREAMP has already made its request, and
    // MEAMP makes none.
    auto s = Parse("PREAMP 1\nNOREAD\nMEAMP 1\n", rec);
    EXPECT_TRUE(s.noRead);
    EXPECT_FALSE(s.meAmpGiven);
    EXPECT_EQ(rec.calls.size(), 1u);

    Recorder rec2;
    // RESET drops the given flags and the dump request collected so far, and parsing goes on, so
    // the MEAMP after it counts.
    s = Parse("PREAMP 1\nDUMPSETTINGS\nRESET\nMEAMP 1\n", rec2);
    EXPECT_FALSE(s.preampGiven);  // cleared by RESET, value kept
    EXPECT_TRUE(s.preampOn);
    EXPECT_FALSE(s.dumpSettings);
    EXPECT_TRUE(s.meAmpGiven);
    EXPECT_TRUE(s.loaded);

    // A token longer than 255 characters is not a command; a line longer than 499 characters is
    // read in pieces, the second of which can be a command.
    Recorder rec3;
    // The '#' and 498 x's make 499 characters, exactly one piece. The comment therefore ends there
    // and the next piece starts at PREAMP.
    s = Parse(std::string(256, 'P') + " 1\n" + "#" + std::string(498, 'x') + "PREAMP 1\n", rec3);
    EXPECT_TRUE(s.preampGiven);
    EXPECT_EQ(rec3.calls.size(), 1u);
}

TEST(ConfigFileParse, MfcAttenuatorOnlyWhereFitted) {
    Recorder rec;
    // Without the attenuator the command is ignored altogether: neither the record nor the
    // hardware sees it.
    auto s = Parse("MFC10DBATTEN 1\n", rec, false);
    EXPECT_FALSE(s.mfc10dBAttenGiven);
    EXPECT_TRUE(rec.calls.empty());
    s = Parse("MFC10DBATTEN 1\n", rec, true);
    EXPECT_TRUE(s.mfc10dBAttenGiven && s.mfc10dBAttenOn);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"mfc10 1"});
}

TEST(ConfigFileParse, Tables) {
    Recorder rec;
    // A blank line ends a table, so PREAMP is a command again, while a comment row does not end
    // it. The ninth number, 99, is surplus and ignored. The second table ends with the text and
    // must still be delivered.
    Parse("FREQBANDTABLE\n"
          "0 22e6 1 1 1 1 1 0\n"
          "# a comment row is skipped\n"
          "22e6 700e6 0 1 1 1 0 1\n"
          "700e6 8.1e9 0 2 1 0 1 1 99\n"
          "\n"
          "PREAMP 1\n"
          "REFLEVELTABLE\n"
          "20e6 0 20e6 0 20\n"
          "4e7 bad\n",
          rec);
    ASSERT_EQ(rec.bands.size(), 3u);
    // Column order: start, end, LF, band, first IF, LO1 high side, LO2, swap.
    EXPECT_EQ(rec.bands[1].EndFreq, 700e6);
    EXPECT_EQ(rec.bands[1].LO1HighSide, 1);
    EXPECT_EQ(rec.bands[1].SecondLOSetting, 0);
    EXPECT_EQ(rec.bands[1].SwapIQ, 1);
    EXPECT_EQ(rec.bands[2].LO1HighSide, 0);
    EXPECT_EQ(rec.bands[2].SecondLOSetting, 1);
    EXPECT_EQ(rec.bands[2].Lo1RfOuputSelected, 0);  // not carried by the row format
    EXPECT_EQ(rec.calls, std::vector<std::string>{"preamp 1"});
    ASSERT_EQ(rec.refs.size(), 2u);
    // The row stops after its fifth column, the 20 dB loss; the columns after it, such as the
    // preamp gain, read as 0.
    EXPECT_EQ(rec.refs[0].TwentyDbLoss, 20.0);
    EXPECT_EQ(rec.refs[0].PreampGain, 0.0);  // missing
    EXPECT_EQ(rec.refs[1].StartFreq, 4e7);
    EXPECT_EQ(rec.refs[1].FilterBand, 0);  // malformed

    // An empty table still replaces (with no rows); rows beyond the limit are dropped.
    Recorder rec2;
    std::string many = "FREQBANDTABLE\n";
    // Writes 20 rows more than the limit, each a valid band from i to i + 1, so that the limit
    // alone can drop rows.
    for (int i = 0; i < kMaxBandRows + 20; ++i) many += std::to_string(i) + " " + std::to_string(i + 1) + " 0 1 1 1 1 1\n";
    many += "\nREFLEVELTABLE\n";
    Parse(many, rec2);
    EXPECT_EQ(rec2.bands.size(), static_cast<std::size_t>(kMaxBandRows));
    EXPECT_EQ(rec2.refReplacements, 1);
    EXPECT_TRUE(rec2.refs.empty());
}

TEST(ConfigFileParse, DumpReadsBackAsTheSameConfiguration) {
    Recorder rec;
    // Picks commands with and without numbers, switches both on and off, and both tables, so that
    // each form has to survive the round trip.
    const std::string text =
        "PREAMP 1\n20DBATTEN 0\nRFATTEN 10.25\nFILTERBAND 3\nIFVGA -7\nTOTALPATHGAIN 1.5\nDUMPSETTINGS\n"
        "REFLEVELCONFIG 2\nAPPLYIFCRALIGN 1\nDUMPGAINNORM\n"
        "FREQBANDTABLE\n0 22e6 1 1 1 1 1 0\n22e6 6.22e9 0 2 0 1 0 1\n\n"
        "REFLEVELTABLE\n2e7 0 2e7 0 20 0 0 0 0 0\n4e7 1 2.442e9 0.1 20 -0.01 0 12.5 2 0\n";
    const auto s = Parse(text, rec);
    const std::string dump =
        FormatHwConfigDump(s, rec.bands.data(), static_cast<int>(rec.bands.size()), rec.refs.data(),
                           static_cast<int>(rec.refs.size()));
    // The newline in front ties the match to the start of a line, so a mention inside a comment or
    // a longer name does not count.
    EXPECT_NE(dump.find("\nPREAMP 1\n"), std::string::npos);
    EXPECT_NE(dump.find("\n20DBATTEN 0\n"), std::string::npos);
    // Decimal settings are written with an exponent and six decimals; 10.25 fits that exactly and
    // so reads back unchanged.
    EXPECT_NE(dump.find("\nRFATTEN 1.025000e+01\n"), std::string::npos);
    EXPECT_NE(dump.find("\nFREQBANDTABLE\n0.000000e+00 2.200000e+07 1 1 1 1 1 0\n"), std::string::npos);

    Recorder back;
    // Comparing the second dump with the first covers all that the dump prints, without listing
    // the fields one by one.
    const auto s2 = Parse(dump, back);
    EXPECT_EQ(FormatHwConfigDump(s2, back.bands.data(), static_cast<int>(back.bands.size()), back.refs.data(),
                                 static_cast<int>(back.refs.size())),
              dump);
    // The dump lists commands by type, so only the order of the requests may differ.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(back.calls), sorted(rec.calls));
    EXPECT_EQ(back.bands.size(), 2u);
    EXPECT_EQ(back.refs.size(), 2u);
    EXPECT_EQ(back.refs[1].IF1Freq, 2.442e9);
    EXPECT_EQ(back.refs[1].PreampGain, -0.01);
}
