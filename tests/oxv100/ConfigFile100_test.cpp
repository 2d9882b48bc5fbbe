// The hardware-configuration override file attached to the compact hardware model on an
// emulated instrument: enabling, change detection, commands reaching the hardware, tables and
// the dump.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "oxv100/Compact100Bench.h"

using namespace hw100test;
namespace fs = std::filesystem;

// Each ConfigFile takes the next index when it is constructed and builds both of its file names
// from it. The names are therefore compared with FileIndex() and not with a fixed number, which
// would depend on how many objects earlier tests in the same process had made.
TEST(ConfigFile100, NamesFollowTheFileIndex) {
    Compact100 c;
    EXPECT_EQ(c.hw->GetConfigFile(), c.config.get());
    const auto n = std::to_string(c.config->FileIndex());
    EXPECT_EQ(c.config->FilePath(), c.dir.path() / ("tn_hwConfig_" + n + ".txt"));
    EXPECT_EQ(c.config->DumpPath(), c.dir.path() / ("dump_tn_hwConfig_" + n + ".txt"));
    // Construction alone attaches the object: with no further call the hardware reports this newer
    // file in place of the bench's own.
    OXV_API::ConfigFile second(*c.hw, *c.bench.rf);
    EXPECT_EQ(second.FileIndex(), c.config->FileIndex() + 1);
    EXPECT_EQ(c.hw->GetConfigFile(), &second);
}

// The file exists and holds a valid command, so the zero return, the unset flags, the absent dump
// and the empty bus log all come from the disabled state and not from a lack of input.
TEST(ConfigFile100, DisabledReadsNothing) {
    Compact100 c;
    c.WriteConfig("PREAMP 1\n");
    EXPECT_FALSE(c.config->Enable());
    EXPECT_EQ(c.config->ReadHwConfigFile(), 0);
    EXPECT_FALSE(c.config->GetFileSettings().loaded);
    EXPECT_FALSE(c.config->GetFileSettings().preampGiven);
    EXPECT_FALSE(fs::exists(c.config->DumpPath()));
    EXPECT_TRUE(c.bench.Writes().empty());
}

TEST(ConfigFile100, PreampCommandSwitchesThePreampAndIsDumped) {
    Compact100 c;
    c.config->Enable(true);
    // The keyword is in lower case on purpose: it must still be recognised, and the dump searched
    // below writes it back in upper case.
    c.WriteConfig("preamp 1\n");
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
    const auto s = c.config->GetFileSettings();
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.preampGiven);
    EXPECT_TRUE(s.preampOn);
    // Bit 3 is the preamp's select bit. Its enable is bit 4 of the same register, so testing the
    // wrong one would say nothing about this command.
    EXPECT_TRUE(c.Bit(kFrontEndReg, 3));
    const std::string dump = c.ReadFile(c.config->DumpPath());
    // The newlines on both sides pin a whole line, so a longer keyword or value that merely
    // contains this text cannot match.
    EXPECT_NE(dump.find("\nPREAMP 1\n"), std::string::npos);
    EXPECT_NE(dump.find("\nFREQBANDTABLE\n"), std::string::npos);
    EXPECT_NE(dump.find("\nREFLEVELTABLE\n"), std::string::npos);

    // The override holds against the reference-level computation.
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    ASSERT_EQ(c.hw->SetReferenceLevel(0), 0);
    EXPECT_EQ(c.hw->GetSignalPathSettings()->PreampEnable, 1);
    EXPECT_TRUE(c.Bit(kFrontEndReg, 3));
}

// ReadHwConfigFile returns 1 when it parsed the file and 0 when it did not. The three stages
// change nothing, then the time alone, then the bytes alone, so each trigger is seen by itself.
TEST(ConfigFile100, ParsedOnlyWhenTimeOrBytesChange) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("MEAMP 1\n");
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
    // The first read has already put its command on the bus. Without this clear, the empty-log
    // check after the second read would fail on those older writes.
    c.bench.Clear();
    EXPECT_EQ(c.config->ReadHwConfigFile(), 0);
    EXPECT_TRUE(c.bench.Writes().empty());
    // A skipped read keeps the settings from the last parse; it does not fall back to defaults.
    EXPECT_TRUE(c.config->GetFileSettings().meAmpGiven);
    // Touched: same bytes, new time.
    const auto path = c.config->FilePath();
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
    EXPECT_EQ(c.config->ReadHwConfigFile(), 0);
    // New bytes, same time.
    const auto t = fs::last_write_time(path);
    // The new text has the same length as the old one and the old time is put back afterwards, so
    // neither time nor size gives the change away. Just comparing the contents can find it.
    c.WriteConfig("MEAMP 0\n");
    fs::last_write_time(path, t);
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
    EXPECT_FALSE(c.config->GetFileSettings().meAmpOn);
}

// NOREAD ends the parse at its own line: the read still counts as done and returns 1, but the
// PREAMP command below it has no effect on settings or hardware.
TEST(ConfigFile100, NoReadStops) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("# overrides\nNOREAD\nPREAMP 1\n");
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
    EXPECT_TRUE(c.config->GetFileSettings().noRead);
    EXPECT_FALSE(c.config->GetFileSettings().preampGiven);
    EXPECT_FALSE(c.Bit(kFrontEndReg, 3));
}

TEST(ConfigFile100, BandTableReplacesTheModelsTable) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("FREQBANDTABLE\n0 22e6 1 1 1 1 1 0\n22e6 3e9 0 2 1 1 1 1\n3e9 8.1e9 0 4 0 0 0 0\n\nFILTERBAND 3\n");
    ASSERT_EQ(c.config->ReadHwConfigFile(), 1);
    int count = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    c.hw->GetFreqBandTable(count, &bands);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(bands[2].StartFreq, 3e9);
    // The filter-band override reaches the tuning; the table decides the rest.
    ASSERT_EQ(c.hw->SetCenterFreq(5e9, false, -1), 0);
    // 5 GHz falls in the third row of the file's table, which carries a 4 where FILTERBAND asks
    // for 3. The override wins for the filter band, while the first IF path still comes from the
    // row.
    EXPECT_EQ(c.hw->GetFreqSettings()->FilterBand, 3);
    EXPECT_EQ(c.hw->GetFreqSettings()->FirstIFPath, 0);
    // The filter band takes the low three bits of this register. The mask drops the other fields
    // that share it.
    EXPECT_EQ(c.bench.Get(kBandReg) & 7u, 3u);
}

TEST(ConfigFile100, DeletedFileRestoresDefaults) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("PREAMP 1\nDUMPSETTINGS\n");
    ASSERT_EQ(c.config->ReadHwConfigFile(), 1);
    ASSERT_TRUE(c.config->GetFileSettings().loaded);
    fs::remove(c.config->FilePath());
    // The return is 0 because nothing was parsed, yet the call is not idle: it resets the settings
    // and rewrites the dump, as the checks below show.
    EXPECT_EQ(c.config->ReadHwConfigFile(), 0);
    const auto s = c.config->GetFileSettings();
    EXPECT_FALSE(s.loaded);
    EXPECT_FALSE(s.preampGiven);
    EXPECT_FALSE(s.dumpSettings);
    const std::string dump = c.ReadFile(c.config->DumpPath());
    EXPECT_EQ(dump.find("PREAMP"), std::string::npos);
    // A search backwards from position 0 can match only at the very start, so this tests that the
    // dump begins with the band table heading.
    EXPECT_EQ(dump.rfind("\n\n#StartFreq EndFreq", 0), 0u);  // tables only
    // The same file written again is parsed again.
    c.WriteConfig("PREAMP 1\nDUMPSETTINGS\n");
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
}

TEST(ConfigFile100, DumpReadsBackAsTheSameSettings) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("20DBATTEN 0\nRFATTEN 6.5\nIFVGA -4\nLFVGA 12\nTOTALPATHGAIN -3.25\nREFLEVELCONFIG 0\n"
                  "APPLYGAINALIGN 1\nAPPLYCHANCORRCALIB 0\nCALCADCPOWER\nDUMPGAINNORM\nMFC10DBATTEN 1\n");
    ASSERT_EQ(c.config->ReadHwConfigFile(), 1);
    const auto first = c.config->GetFileSettings();
    EXPECT_FALSE(first.mfc10dBAttenGiven);  // the compact series has no such attenuator
    const std::string dump = c.ReadFile(c.config->DumpPath());
    // The dump becomes the next input. Parsing it must give the same settings and, in turn, write
    // a byte-identical dump.
    fs::copy_file(c.config->DumpPath(), c.config->FilePath(), fs::copy_options::overwrite_existing);
    ASSERT_EQ(c.config->ReadHwConfigFile(), 1);
    const auto second = c.config->GetFileSettings();
    EXPECT_EQ(c.ReadFile(c.config->DumpPath()), dump);
    EXPECT_EQ(second.rfAtten, 6.5);
    // Given and on are separate flags, so "20DBATTEN 0" is an override that forces the attenuator
    // off, which differs from having no such command.
    EXPECT_TRUE(second.twentyDbAttenGiven);
    EXPECT_FALSE(second.twentyDbAttenOn);
    EXPECT_EQ(second.ifVGA, -4.0);
    EXPECT_EQ(second.lfVGA, 12.0);
    EXPECT_EQ(second.totalPathGain, -3.25);
    EXPECT_TRUE(second.refLevelConfigGiven);
    EXPECT_TRUE(second.applyGainAlignOn);
    EXPECT_TRUE(second.applyChanCorrCalibGiven);
    EXPECT_FALSE(second.applyChanCorrCalibOn);
    EXPECT_TRUE(second.calcADCPower);
    EXPECT_TRUE(second.dumpGainNorm);
    int count = 0;
    OXV_API::RefLevelTableStruct* refs = nullptr;
    c.hw->GetRefLevelTable(count, &refs);
    // The dump also carries the tables. Reading them back must leave the default 157 rows, neither
    // appended to nor cut short.
    EXPECT_EQ(count, 157);
}

TEST(ConfigFile100, OverridesAndSettingsDump) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("RFATTEN 3\nIFVGA 2\nDUMPSETTINGS\n");
    // ReadHwConfigFile is not called in this test. Tuning and levelling pick up the file
    // themselves, so both overrides must be in force after these two calls.
    ASSERT_EQ(c.hw->SetCenterFreq(1e9, false, -1), 0);
    ASSERT_EQ(c.hw->SetReferenceLevel(0), 0);
    const auto& sp = *c.hw->GetSignalPathSettings();
    EXPECT_EQ(sp.RFAttenSetting, 3.0);
    EXPECT_EQ(sp.IFVGASetting, 2.0);
    const std::string text = c.ReadFile(c.dir.path() / "tn_settings.txt");
    EXPECT_NE(text.find("CenterFreq:      1000000000\n"), std::string::npos);
    EXPECT_NE(text.find("FilterBand:      2\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nRefLevel:         0\n"), std::string::npos);
    EXPECT_NE(text.find("RFAttenSetting:   3\n"), std::string::npos);
}

TEST(ConfigFile100, DisableDefaultsAndReenableAppliesAgain) {
    Compact100 c;
    c.config->Enable(true);
    c.WriteConfig("PREAMP 1\n");
    ASSERT_EQ(c.config->ReadHwConfigFile(), 1);
    c.config->Enable(false);
    EXPECT_FALSE(c.config->GetFileSettings().loaded);
    EXPECT_FALSE(c.config->GetFileSettings().preampGiven);
    // The preamp is switched off by hand so that the bit checked at the end can be set only by the
    // file being applied again. The file has not changed, so the 1 returned below also shows that
    // the disable and enable cycle overrides the unchanged-file check.
    c.bench.rf->SetPreampSelect(false);
    c.config->Enable(true);
    EXPECT_EQ(c.config->ReadHwConfigFile(), 1);
    EXPECT_TRUE(c.Bit(kFrontEndReg, 3));
}
