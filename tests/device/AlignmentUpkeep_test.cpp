// The device object's alignment-upkeep decisions that need no instrument: when the temperature
// makes an alignment due, and the larger series' calibration archive (names and the mode
// changes around the flash file system's archive, on a memory flash).

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "usb/CalibrationArchive.h"
#include "device/DataManager.h"
#include "shared/FlashTestSupport.h"
#include "shared/FlashFileSystem.h"

namespace {

using OXV_API::cDataManager;
namespace fs = std::filesystem;

TEST(TemperatureAlignment, DueOutsideTheBandAroundTheLastAlignment) {
    struct Case {
        std::deque<double> readings;
        double last;
        bool due;
        std::size_t reads;
    };
    const Case cases[] = {
        {{45.0}, 40.0, false, 1},       {{45.1}, 40.0, true, 1},   {{35.0}, 40.0, false, 1},
        {{34.9}, 40.0, true, 1},        {{5000.0, 42.0}, 40.0, false, 2},  // an impossible reading is read again
        {{-5000.0, 30.0}, 40.0, true, 2}, {{1000.0}, 998.0, false, 1},      // 1000 itself is a reading
        {{30.0}, 1e10, true, 1},  // never aligned
    };
    for (const Case& c : cases) {
        std::deque<double> readings = c.readings;
        std::size_t reads = 0;
        const bool due = cDataManager::TemperatureAlignmentDue(
            [&] {
                ++reads;
                const double t = readings.front();
                readings.pop_front();
                return t;
            },
            c.last, 5.0, 5.0);
        EXPECT_EQ(due, c.due) << c.readings.front() << " after " << c.last;
        EXPECT_EQ(reads, c.reads) << c.readings.front();
    }
}

TEST(CalibrationArchive, NamesFollowWhatTheUnitHas) {
    const std::vector<std::string> base = OXV_API::CalibrationArchiveNames({3.6e9, false, false, 10});
    ASSERT_EQ(base.size(), 12u);
    EXPECT_EQ(base.front(), "wd_lo1OutputPowerCC.wdt");
    EXPECT_EQ(base.back(), "wd_rfChanRespCC.bin");

    const std::vector<std::string> all = OXV_API::CalibrationArchiveNames({7.5e9, true, true, 11});
    EXPECT_EQ(all.size(), 12u + 1 + 3 + 6 + 1);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 12, all.begin() + 16),
              (std::vector<std::string>{"wd_prbsHighCalCC.bin", "wd_tgVcoCC.bin", "wd_tgFlatnessCC.bin",
                                        "wd_vnaOnePortCC.bin"}));
    EXPECT_EQ(all.back(), "wd_lo1VcoFreqOverride.bin");
}

// The archive step on a formatted memory flash: the controller goes to flash mode and back,
// a failure to enter does nothing, a failure to return replaces the archive's status.
TEST(CalibrationArchive, ArchiveIsBracketedByTheControllerModes) {
    flash_test::Sandbox sandbox;
    OXV_API::FlashDevice device(OXV_API::SystemFlash, nullptr, 4, true);
    OXV_API::FlashFileSystem files(&device, 1600, 960);
    ASSERT_EQ(files.Format("OXV211A", "C000042"), 0);
    const char data[] = "constants";
    ASSERT_EQ(files.AddFileFromMemoryBuffer(data, sizeof data, "wd_refOscCC.bin", true), 0);
    const fs::path out = sandbox.temp.path() / "archives";
    fs::create_directories(out);
    const std::vector<std::string> names = OXV_API::CalibrationArchiveNames({3.6e9, false, false, 10});

    std::vector<int> modes;
    bool enter = true, leave = true;
    const auto change = [&](OXV_API::USBControllerMode mode) {
        modes.push_back(mode);
        return mode == OXV_API::FlashMode ? enter : leave;
    };
    std::string report = "stale";
    ASSERT_EQ(OXV_API::ArchiveCalibrationFiles(change, &files, out.string(), names, report), 0);
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));
    EXPECT_TRUE(fs::exists(out / "OXV211A_C000042_0.zip"));
    // Every listed file but the one stored is reported, one line each, in list order.
    std::string expected;
    for (const std::string& n : names) {
        if (n != "wd_refOscCC.bin") expected += "Missing " + n + "\n";
    }
    EXPECT_EQ(report, expected);

    modes.clear();
    enter = false;
    EXPECT_EQ(OXV_API::ArchiveCalibrationFiles(change, &files, out.string(), names, report), 3006);
    EXPECT_EQ(modes, (std::vector<int>{1}));
    EXPECT_FALSE(fs::exists(out / "OXV211A_C000042_1.zip")) << "nothing done";

    modes.clear();
    enter = true;
    leave = false;
    EXPECT_EQ(OXV_API::ArchiveCalibrationFiles(change, &files, (out / "missing").string(), names, report), 3007)
        << "replaces the archive's own 3422";
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));

    EXPECT_EQ(OXV_API::ArchiveCalibrationFiles(change, nullptr, out.string(), names, report), 3402);
}

}  // namespace
