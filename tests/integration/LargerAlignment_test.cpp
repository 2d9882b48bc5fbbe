// The larger series' alignment end to end on an emulated unit, through the public header: the
// alignment runs on the unit's built-in normalization source (tones and PRBS) and takes out a
// drift of the IF response that appeared since the factory; its results go to the
// normalization cache in the test's cache directory, and a reconnect restores them and records
// whether the unit still counts as aligned (warm-up and due times on a test clock).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "shared/AlignmentClock.h"
#include "device/DataManager.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "oxv200/calibration/Calibration200.h"
#include "shared/FlashCacheManager.h"
#include "support/IQRecord.h"
#include "support/LargerCalibration.h"
#include "support/TempDir.h"

namespace {

using Cplx = std::complex<double>;
using namespace std::chrono_literals;

constexpr const char* kSerial = "C031012";

oxv_emu::InstrumentDescription Unit() {
    auto d = oxv_emu::Larger(kSerial);
    d.model = "OXV212A";
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock(d.model, d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = 3;
    d.options.hfHardware = true;
    d.options.trackingGenerator = false;
    d.rfScene = oxv_emu::RfScene{{}, -160.0};
    return d;
}

class LargerAlignment : public ::testing::Test {
protected:
    // The calibration image is made on a private unit before the test's own unit is plugged.
    static void SetUpTestSuite() {
        DEVICE_Disconnect();
        image = std::make_unique<oxv_emu::FlashImage>(oxv_test::LargerCalibrationImage(Unit()));
    }
    static void TearDownTestSuite() { image.reset(); }

    void SetUp() override {
        DEVICE_Disconnect();
        cache = std::make_unique<oxv_test::TempDir>();
        OXV_API::FlashCacheManager::SetCacheRootOverride(cache->path());
        // The test clock: real time from the start of the test plus what the test adds.
        OXV_API::SetAlignmentClockForTesting(
            [start = std::chrono::system_clock::now(), this] { return start + std::chrono::minutes(minutesAhead.load()); });
        auto d = Unit();
        d.flashImages.push_back(*image);
        unit = usb.Plug(d);
        unit->SetTemperature(35.0);
        Connect();
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
        EXPECT_TRUE(unit->ProtocolErrors().empty());
        OXV_API::SetAlignmentClockForTesting({});
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
    }

    void Connect() {
        ASSERT_EQ(DEVICE_Connect(0), 0);
        // A loaded machine may take longer than the instrument's capture wait.
        auto* cal = dynamic_cast<OXV200_API::cCalibration200*>(OXV_API::cDataManager::use()->getCalibration());
        ASSERT_NE(cal, nullptr);
        cal->SetCaptureWaitMs(30000);
    }
    void Reconnect() {
        ASSERT_EQ(DEVICE_Disconnect(), 0);
        Connect();
    }
    static ReturnStatus LastAlignmentStatus() { return OXV_API::cDataManager::use()->GetLastAlignmentStatus(); }
    std::filesystem::path CacheFile() const { return cache->path() / "NormalizationCache" / "norm.bin"; }
    void SetIfTilt(double db) {
        unit->With([db](oxv_emu::DeviceModel& m) {
            m.SetLargerIfTilt(db);
            return 0;
        });
    }

    // Levels (dBm) of tones at these offsets from 1 GHz, each correlated at its own frequency
    // over one record at 40 MHz bandwidth.
    std::vector<double> ToneLevels(const std::vector<double>& offsets) {
        oxv_emu::RfScene scene{{}, -160.0};
        for (double offset : offsets) scene.tones.push_back({kCentre + offset, kToneDbm, offset / 1e6});
        unit->SetRfScene(scene);
        std::vector<double> levels;
        [&] {
            constexpr int kLength = 1 << 18;
            // A centre 1 kHz off and back: the record starts after the scene changed.
            ASSERT_EQ(CONFIG_SetCenterFreq(kCentre + 1e3), 0);
            ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
            ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
            ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
            const oxv_test::IQRecord r = oxv_test::AcquireIQRecord(kLength);
            if (r.samples.empty()) return;
            const double rate = r.rate;
            for (double offset : offsets) {
                Cplx sum = 0;
                const Cplx step = std::polar(1.0, -2.0 * std::numbers::pi * offset / rate);
                Cplx turn = 1.0;
                for (int i = 0; i < kLength; ++i) {
                    if (i % 4096 == 0) turn = std::polar(1.0, -2.0 * std::numbers::pi * offset * i / rate);
                    sum += r.samples[static_cast<std::size_t>(i)] * turn;
                    turn *= step;
                }
                levels.push_back(20.0 * std::log10(std::abs(sum) / kLength) + 10.0);
            }
        }();
        return levels;
    }
    double Spread(const std::vector<double>& levels) {
        if (levels.empty()) return 1e9;
        const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
        return *high - *low;
    }

    static constexpr double kCentre = 1e9;
    static constexpr double kToneDbm = -25.0;
    const std::vector<double> kOffsets{-18e6, -12e6, -6e6, 0.1e6, 6e6, 12e6, 18e6};

    static inline std::unique_ptr<oxv_emu::FlashImage> image;
    std::atomic<int> minutesAhead{0};
    std::unique_ptr<oxv_test::TempDir> cache;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(LargerAlignment, AlignmentTakesOutAnIfTiltThatAppearedSinceTheFactory) {
    const auto factory = ToneLevels(kOffsets);
    EXPECT_LT(Spread(factory), 0.3) << "flat with the factory calibration";

    SetIfTilt(1.0);
    const auto tilted = ToneLevels(kOffsets);
    EXPECT_GT(Spread(tilted), 0.6) << "the drift shows before the alignment";

    ASSERT_EQ(ALIGN_RunAlignment(), 0);
    bool aligned = false;
    EXPECT_EQ(IsAligned(&aligned), 0);
    EXPECT_TRUE(aligned);
    const auto levels = ToneLevels(kOffsets);
    EXPECT_LT(Spread(levels), 0.3) << "flat again once aligned";
    for (double level : levels) EXPECT_NEAR(level, kToneDbm, 0.5);
}

TEST_F(LargerAlignment, ResultGoesToTheCacheAndAReconnectRestoresIt) {
    SetIfTilt(1.0);
    ASSERT_EQ(ALIGN_RunAlignment(), 0);

    // The unit's serial at byte 128; not warmed up (byte 214) right after connecting.
    std::ifstream in(CacheFile(), std::ios::binary);
    ASSERT_TRUE(in) << CacheFile();
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 384u);
    EXPECT_EQ(std::string(bytes.data() + 128), kSerial);
    EXPECT_EQ(bytes[214], 0);

    // The restored alignment is in force (the tilt stays taken out without aligning again), but
    // made before warm-up it does not count: 3905.
    Reconnect();
    EXPECT_EQ(LastAlignmentStatus(), 3905);
    bool aligned = true;
    EXPECT_EQ(IsAligned(&aligned), 0);
    EXPECT_FALSE(aligned);
    EXPECT_LT(Spread(ToneLevels(kOffsets)), 0.3);

    // Warmed up (30 minutes after connecting on the test clock): aligned again, and the cache
    // says so.
    minutesAhead = 31;
    bool warm = false;
    EXPECT_EQ(ALIGN_GetWarmupStatus(&warm), 0);
    EXPECT_TRUE(warm);
    ASSERT_EQ(ALIGN_RunAlignment(), 0);
    std::ifstream again(CacheFile(), std::ios::binary);
    std::vector<char> warmBytes((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    ASSERT_GT(warmBytes.size(), 214u);
    EXPECT_EQ(warmBytes[214], 1);

    // A reconnect records what the temperature check says: aligned while the temperature and
    // the time since the alignment are within their limits, else 3905.
    struct Case {
        double celsius;
        int minutesLater;
        ReturnStatus expected;
    };
    for (const Case& c : {Case{35.0, 0, 0}, Case{36.5, 100, 0}, Case{39.0, 0, 3905}, Case{35.0, 121, 3905}}) {
        SCOPED_TRACE(testing::Message() << c.celsius << " degC, " << c.minutesLater << " min later");
        unit->SetTemperature(c.celsius);
        minutesAhead = 31 + c.minutesLater;
        Reconnect();
        EXPECT_EQ(LastAlignmentStatus(), c.expected);
        EXPECT_EQ(IsAligned(&aligned), 0);
        EXPECT_EQ(aligned, c.expected == 0);
    }
}

}  // namespace

namespace {

// The alignment writes the hardware model, its path and the calibration constants while another
// thread takes and lets go the hardware lock (a getter that reads the tuning); the lock's release
// hook then copies those very fields. The alignment makes its writes under the lock, so the
// ThreadSanitizer build sees no race; every build sees both threads finish and the alignment
// succeed.
TEST_F(LargerAlignment, AlignmentBesideAThreadThatTakesTheHardwareLock) {
    SetIfTilt(1.0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread getter([&] {
        while (!done.load()) {
            double rate = 0.0;
            if (IQBLK_GetIQSampleRate(&rate) == 0) ++reads;
            std::this_thread::yield();
        }
    });
    const ReturnStatus status = ALIGN_RunAlignment();
    done.store(true);
    getter.join();
    EXPECT_EQ(status, 0);
    EXPECT_GT(reads.load(), 0) << "the getter ran beside the alignment";
}

}  // namespace
