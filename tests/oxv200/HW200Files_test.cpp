// The larger-series hardware model's engineering files: IF gain and MFC band attenuation
// overrides, the LO1 reference override file and the settings dump.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "oxv200/Larger200Bench.h"

using namespace hw200test;

namespace {

const char* kGainRow = "0,1000,2000,-10,0,0,20,0,10,5,9\n";

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(HW200Files, IFGainOverrideAppliesOnItsBoardOnly) {
    for (std::uint8_t board : {9, 10}) {
        Larger200 u(Unit(board), "OXV211A", false);
        u.WriteEngineeringFile("wd_SystemGainOverride.csv",
                               std::string("#0,1000,2000,-10,0,0,20,0,1,1,9\n0,1000,2000,-10,0,0,20,0,2,2,9 # note\n") +
                                   kGainRow + "0,1000,2000\n");
        ASSERT_EQ(u.hw->Initialize(), 0);
        EXPECT_EQ(u.hw->IFGainOverrides().Rows(), board == 9 ? 1u : 0u);
        double att = -1, vga = -1;
        const bool hit = u.hw->IFGainOverrides().GetOverride(1500e6, -5, 15, false, att, vga);
        EXPECT_EQ(hit, board == 9);
        if (board != 9) continue;
        EXPECT_EQ(att, 10);
        EXPECT_EQ(vga, 5);
        // The windows are open below and closed above.
        EXPECT_FALSE(u.hw->IFGainOverrides().GetOverride(1000e6, -5, 15, false, att, vga));
        EXPECT_TRUE(u.hw->IFGainOverrides().GetOverride(2000.9e6, 0, 20, false, att, vga));
        EXPECT_FALSE(u.hw->IFGainOverrides().GetOverride(1500e6, -10, 15, false, att, vga));
        EXPECT_FALSE(u.hw->IFGainOverrides().GetOverride(1500e6, -5, 0, false, att, vga));
        EXPECT_FALSE(u.hw->IFGainOverrides().GetOverride(1500e6, -5, 15, true, att, vga));
        // Through the level computation: -5 dBm gives 15 dB of attenuation at 1.5 GHz.
        OXV_API::SignalPathSettingsStruct s;
        ASSERT_EQ(u.hw->GetRefLevelSettings(-5, 1.5e9, s), 0);
        EXPECT_EQ(s.IFAttenSetting, 10);
        EXPECT_EQ(s.IFVGASetting, 5);
    }
}

TEST(HW200Files, MfcBandAttenuationOverrides) {
    Larger200 u(Unit(8), "OXV211A", false);
    u.WriteEngineeringFile("wd_mfcBandAtten.csv", "12,3\n12,5\n13,12\n14\n# 15,1\n");
    ASSERT_EQ(u.hw->Initialize(), 0);
    std::uint8_t att = 99;
    EXPECT_TRUE(u.hw->GetMfcBandAttenuationOverride(12, att));
    EXPECT_EQ(att, 3);
    att = 99;
    EXPECT_FALSE(u.hw->GetMfcBandAttenuationOverride(13, att));  // 12 dB is out of range
    EXPECT_FALSE(u.hw->GetMfcBandAttenuationOverride(15, att));
    EXPECT_EQ(att, 99);
    EXPECT_FALSE(u.hw->ReadMfcBandAttenuationOverrideFile(u.dir.path() / "missing.csv"));
    EXPECT_FALSE(u.hw->GetMfcBandAttenuationOverride(12, att));
}

TEST(HW200Files, ReferenceOverrideFile) {
    Larger200 u(Unit(8));
    EXPECT_FALSE(u.hw->ReadRefOverrideFile());  // missing: the default rows only
    const std::size_t defaults = u.hw->RefOverrideTable().size();
    EXPECT_EQ(defaults, 16u);
    u.WriteEngineeringFile("refOverrideTable.txt",
                           "# LO1 ref range\n  4000 102.5 0.5 trailing\n4100 abc 0\n3401 96 0\n4200\t77\t1\n");
    ASSERT_TRUE(u.hw->ReadRefOverrideFile());
    const auto& t = u.hw->RefOverrideTable();
    ASSERT_EQ(t.count(4000.0), 1u);
    EXPECT_EQ(t.at(4000.0).refFreqMHz, 102.5);
    EXPECT_EQ(t.at(4000.0).rangeMHz, 0.5);
    EXPECT_EQ(t.count(4100.0), 0u);
    EXPECT_EQ(t.at(3401.0).refFreqMHz, 96.0);  // overwrites the default row
    EXPECT_EQ(t.at(4200.0).rangeMHz, 1.0);
    EXPECT_EQ(t.size(), defaults + 2);
    EXPECT_EQ(u.hw->FindReferenceFrequency(4000.4e6, 980e6), 102.5e6);
    // Initialisation restores the default rows.
    ASSERT_EQ(u.hw->Initialize(), 0);
    EXPECT_EQ(u.hw->RefOverrideTable().size(), defaults);
}

// The override files are read at connect: a FIFO or a directory at their names is no file, and
// must neither stall the connect nor count as a table.
TEST(HW200Files, OverrideFilesThatAreNotRegularFilesAreAbsent) {
    Larger200 u(Unit(9), "OXV211A", false);
    const std::size_t defaults = u.hw->RefOverrideTable().size();
    const std::filesystem::path fifos[] = {u.dir.path() / "wd_SystemGainOverride.csv",
                                           u.dir.path() / "wd_mfcBandAtten.csv"};
    for (const auto& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(u.dir.path() / "refOverrideTable.txt");

    auto connect = std::async(std::launch::async, [&] {
        return std::make_pair(u.hw->Initialize(), u.hw->ReadRefOverrideFile());
    });
    bool stalled = false;
    while (connect.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        // A reader stuck on a FIFO: give it a writer so that it sees the end and the test ends.
        stalled = true;
        for (const auto& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    EXPECT_FALSE(stalled) << "a read blocked on a FIFO";
    const auto [initialized, refRead] = connect.get();
    EXPECT_EQ(initialized, 0);
    EXPECT_FALSE(refRead);
    EXPECT_EQ(u.hw->IFGainOverrides().Rows(), 0u);
    std::uint8_t att = 99;
    EXPECT_FALSE(u.hw->GetMfcBandAttenuationOverride(12, att));
    EXPECT_EQ(u.hw->RefOverrideTable().size(), defaults);
}

TEST(HW200Files, SettingsDump) {
    Larger200 u(Unit(8));
    ASSERT_EQ(u.Tune(1e9), 0);
    ASSERT_EQ(u.Level(-30), 0);
    u.hw->DumpSettings();
    const std::string text = ReadText(u.dir.path() / "wd_settings.txt");
    EXPECT_NE(text.find("CenterFreq:         1000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FilterBand:         0\n"), std::string::npos);
    EXPECT_NE(text.find("LO1HighSide:        1\n"), std::string::npos);
    EXPECT_NE(text.find("IF1Freq:            4620000000\nDigitalIFFreq:      "), std::string::npos);
    EXPECT_NE(text.find("\n\nRefLevel:           -30\n"), std::string::npos);
    EXPECT_NE(text.find("RFAttenSetting:     10\n"), std::string::npos);
    EXPECT_NE(text.find("20dBAttenEnable:    0\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(HW200Files, MfcBandAttenuationReachesTheLevelAndTheInstrument) {
    Larger200 u(MfcUnit(false, 1), "OXV200P", false);
    std::uint32_t code = 0;
    std::uint8_t nominal = 0;
    ASSERT_TRUE(u.bench.rf->GetMfcBandAttenuation(OXV_API::FilterBandType{12}, code, nominal));
    const std::uint8_t forced = nominal == 7 ? 5 : 7;
    u.WriteEngineeringFile("wd_mfcBandAtten.csv", std::to_string(code) + "," + std::to_string(forced) + "\n");
    ASSERT_EQ(u.hw->Initialize(), 0);
    u.hw->SetAutoAttenuationMode(false);
    u.hw->SetUserAttenuation(-5);  // below the MFC 10 dB step: all of it on the RF attenuator
    OXV_API::SignalPathSettingsStruct s;
    ASSERT_EQ(u.hw->GetRefLevelSettings(0, 12e9, s), 0);
    EXPECT_EQ(s.RFAttenSetting, 5 + forced);
    EXPECT_EQ(u.Scratch(30), forced);
    // Outside the front end's bands nothing is taken off.
    ASSERT_EQ(u.hw->GetRefLevelSettings(0, 1e9, s), 0);
    EXPECT_EQ(s.RFAttenSetting, 5);
}
