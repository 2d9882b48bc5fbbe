// The hardware-configuration override file on a connected emulated unit, driven from several
// threads at once as a host may drive it (retunes, the enable switch, readers of the settings),
// and what its read and its dump do with the files they meet.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "interfaces/HW.h"
#include "oxv100/Compact100Bench.h"
#include "shared/ConfigFile.h"
#include "support/ChildCase.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using OXV_API::ConfigFile;
using OXV_API::ConfigFileSettings;

// A unit connected through the public header, its engineering directory private.
class ConnectedUnit {
public:
    explicit ConnectedUnit(bool larger) {
        DSPL::EngineeringDir::Set(dir.path());
        DEVICE_Disconnect();
        unit = usb.Plug(larger ? oxv_emu::Larger("C660001") : oxv_emu::Compact("B660001"));
        connected = DEVICE_Connect(0) == 0;
        if (connected) file = OXV_API::cDataManager::use()->getHW().GetConfigFile();
    }
    ~ConnectedUnit() {
        DEVICE_Disconnect();
        DSPL::EngineeringDir::Set({});
    }
    ConnectedUnit(const ConnectedUnit&) = delete;
    ConnectedUnit& operator=(const ConnectedUnit&) = delete;

    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    bool connected = false;
    ConfigFile* file = nullptr;
};

// Two files that give different commands and different values for a shared one.
constexpr const char* kFileA = "PREAMP 1\nRFATTEN 6\nTOTALPATHGAIN -3.5\nREFLEVELCONFIG 1\n";
constexpr const char* kFileB = "# second\nMEAMP 1\nIFVGA 4\nTOTALPATHGAIN 2.25\nAPPLYGAINNORM 1\nDUMPGAINNORM\n";

enum class Seen { kDefaults, kA, kB, kMixed };

// Which whole state a settings record is: the defaults (nothing loaded, nothing given), or
// exactly what one of the two files gives.
Seen Classify(const ConfigFileSettings& s) {
    const auto only = [&](bool a, bool b, bool c, bool d, bool e, bool f) {
        return s.preampGiven == a && s.rfAttenGiven == b && s.refLevelConfigGiven == c && s.meAmpGiven == d &&
               s.ifVGAGiven == e && s.applyGainNormGiven == f && s.dumpGainNorm == (d && e && f);
    };
    const bool othersGiven = s.noRead || s.twentyDbAttenGiven || s.mfc10dBAttenGiven || s.filterBandGiven ||
                             s.lfVGAGiven || s.calcADCPower || s.dumpSettings || s.applyGainAlignGiven ||
                             s.applyIFCRAlignGiven || s.applyChanCorrCalibGiven;
    if (othersGiven) return Seen::kMixed;
    if (!s.loaded) return only(false, false, false, false, false, false) && !s.totalPathGainGiven ? Seen::kDefaults
                                                                                                  : Seen::kMixed;
    if (!s.totalPathGainGiven) return Seen::kMixed;
    if (only(true, true, true, false, false, false) && s.preampOn && s.rfAtten == 6.0 && s.refLevelConfig == 1 &&
        s.totalPathGain == -3.5) {
        return Seen::kA;
    }
    if (only(false, false, false, true, true, true) && s.meAmpOn && s.ifVGA == 4.0 && s.applyGainNormOn &&
        s.totalPathGain == 2.25) {
        return Seen::kB;
    }
    return Seen::kMixed;
}

class ConfigFileThreads : public ::testing::TestWithParam<bool> {};

// One thread retunes and rewrites the file between retunes (alternating contents, so that
// every retune with the override on parses it), one reads the settings in a loop, one toggles
// the override from C. Every record read is one whole state; under the thread sanitizer the
// run is also free of data races and lock-order inversions.
TEST_P(ConfigFileThreads, RetunesTogglesAndReadersSeeWholeSettings) {
    ConnectedUnit u(GetParam());
    ASSERT_TRUE(u.connected);
    ASSERT_NE(u.file, nullptr);
    ConfigFile& file = *u.file;

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, sawA{0}, sawB{0}, reads{0};
    const auto note = [&](const ConfigFileSettings& s) {
        switch (Classify(s)) {
            case Seen::kA: ++sawA; break;
            case Seen::kB: ++sawB; break;
            case Seen::kMixed: ++mixed; break;
            case Seen::kDefaults: break;
        }
    };

    std::thread reader([&] {
        while (!done.load()) {
            note(file.GetFileSettings());
            ++reads;
        }
    });
    std::thread toggler([&] {
        for (bool on = true; !done.load(); on = !on) {
            SetHwConfigFileEnable(on);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        SetHwConfigFileEnable(false);
    });

    int failedRetunes = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 200 && std::chrono::steady_clock::now() < until; ++i) {
        oxv_test::WriteFileBytes(file.FilePath(), i % 2 == 0 ? kFileA : kFileB);
        if (CONFIG_SetCenterFreq(1e9 + (i % 2) * 1e6) != 0) ++failedRetunes;
        note(file.GetFileSettings());
    }
    done = true;
    reader.join();
    toggler.join();

    EXPECT_EQ(failedRetunes, 0);
    EXPECT_EQ(mixed.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(sawA.load() + sawB.load(), 0) << "no retune parsed the file";
    EXPECT_FALSE(file.Enable());
    EXPECT_EQ(Classify(file.GetFileSettings()), Seen::kDefaults) << "switched off last";
}

INSTANTIATE_TEST_SUITE_P(Units, ConfigFileThreads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Larger" : "Compact"; });

// What the read takes and what the dump's save does, each case in a child with a time limit
// so that a read that blocks fails its case instead of stalling the run.
TEST(ConfigFileFiles, ReadTakesRegularFilesOnlyAndTheDumpIsAWholeFileSave) {
    using oxv_test::ChildCase;
    // With the override on and the given thing at the file's name: the read returns at once
    // with nothing loaded.
    const auto readRefuses = [](const char* name, auto plant) {
        return ChildCase{name, [plant] {
                             hw100test::Compact100 c;
                             plant(c.config->FilePath());
                             c.config->Enable(true);
                             EXPECT_EQ(c.config->ReadHwConfigFile(), 0);
                             EXPECT_FALSE(c.config->GetFileSettings().loaded);
                         }};
    };
    // A file parsed with the given hazard at the dump's name.
    const auto dumpCase = [](const char* name, auto check) {
        return ChildCase{name, [check] {
                             hw100test::Compact100 c;
                             c.config->Enable(true);
                             oxv_test::WriteFileBytes(c.config->FilePath(), "PREAMP 1\n");
                             check(*c.config, c.dir.path());
                         }};
    };
    oxv_test::ExpectEachPassesInChild({
        readRefuses("fifo", [](const fs::path& p) { ASSERT_TRUE(oxv_test::MakeFifo(p)); }),
        readRefuses("directory", [](const fs::path& p) { fs::create_directory(p); }),
        readRefuses("link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }),
        dumpCase("link at the dump",
                 [](ConfigFile& file, const fs::path& dir) {
                     const fs::path other = dir / "elsewhere.txt";
                     oxv_test::WriteFileBytes(other, "keep");
                     fs::create_symlink(other, file.DumpPath());
                     ASSERT_EQ(file.ReadHwConfigFile(), 1);
                     EXPECT_TRUE(oxv_test::ReadFileBytes(other) == "keep") << "the link's target was written";
                     EXPECT_FALSE(fs::is_symlink(file.DumpPath()));
                     EXPECT_NE(oxv_test::ReadFileBytes(file.DumpPath()).find("\nPREAMP 1\n"), std::string::npos);
                 }),
        dumpCase("fifo at the dump",
                 [](ConfigFile& file, const fs::path&) {
                     ASSERT_TRUE(oxv_test::MakeFifo(file.DumpPath()));
                     EXPECT_EQ(file.ReadHwConfigFile(), 1) << "parsed; only the dump is refused";
                     EXPECT_TRUE(file.GetFileSettings().preampGiven);
                 }),
        dumpCase("umask 077",
                 [](ConfigFile& file, const fs::path&) {
                     const mode_t previous = ::umask(077);
                     const int parsed = file.ReadHwConfigFile();
                     ::umask(previous);
                     ASSERT_EQ(parsed, 1);
                     struct stat st {};
                     ASSERT_EQ(::stat(file.DumpPath().c_str(), &st), 0);
                     EXPECT_EQ(st.st_mode & 0777, 0600u);
                 }),
        dumpCase("failed write keeps the old dump",
                 [](ConfigFile& file, const fs::path& dir) {
                     ASSERT_EQ(file.ReadHwConfigFile(), 1);
                     const std::string old = oxv_test::ReadFileBytes(file.DumpPath());
                     ASSERT_GT(old.size(), 200u);
                     oxv_test::WriteFileBytes(file.FilePath(), "MEAMP 1\n");
                     const auto names = [&] {
                         std::set<std::string> out;
                         for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
                         return out;
                     };
                     const std::set<std::string> before = names();
                     int parsed = 0;
                     {
                         oxv_test::FileSizeLimit limit(100);
                         ASSERT_TRUE(limit.Active());
                         parsed = file.ReadHwConfigFile();
                     }
                     EXPECT_EQ(parsed, 1);
                     EXPECT_EQ(oxv_test::ReadFileBytes(file.DumpPath()), old);
                     EXPECT_EQ(names(), before) << "no temporary left behind";
                 }),
    });
}

}  // namespace
