// The device object's reference time (conversions between device time stamps and calendar
// time, the reference pair and its sources) and its trigger settings (register values of the
// IF power thresholds, what reaches RF control, position limits, time trigger arming).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/DataManager.h"
#include "device/ReferenceTime.h"
#include "emulator/Fixture.h"

namespace {

using namespace OXV_API;

constexpr std::uint64_t kRate = 112000000;

std::int64_t SystemSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- reference time: pure conversions ----

TEST(ReferenceTime, ConvertsBothWaysAroundTheReference) {
    struct Case {
        ReferenceTimePair ref;
        std::uint64_t ts;
        std::int64_t sec;
        std::uint64_t nsec;
    };
    const Case cases[] = {
        // 112,000,112 ticks after (1000 s, 0 ns) are 1 s and 1 us later.
        {{1000, 0, 0}, 112000112, 1001, 1000},
        // 112 ticks (1 us) before a reference at 500 ns borrows a second.
        {{1000, 500, 1000000000}, 1000000000 - 112, 999, 999999500},
        // Nanoseconds that carry into the next second.
        {{50, 999999000, 7}, 7 + 224, 51, 1000},
        {{50, 250, 7}, 7, 50, 250},
    };
    for (const Case& c : cases) {
        std::int64_t sec = 0;
        std::uint64_t nsec = 0;
        TimestampToTime(c.ref, kRate, c.ts, sec, nsec);
        EXPECT_EQ(sec, c.sec) << c.ts;
        EXPECT_EQ(nsec, c.nsec) << c.ts;
        EXPECT_EQ(TimeToTimestamp(c.ref, kRate, c.sec, c.nsec), c.ts);
    }
}

TEST(ReferenceTime, RoundsToTheNearestNanosecondAndTick) {
    const ReferenceTimePair ref{0, 0, 0};
    std::int64_t sec = 0;
    std::uint64_t nsec = 0;
    // One tick is 8.93 ns: rounds up to 9.
    TimestampToTime(ref, kRate, 1, sec, nsec);
    EXPECT_EQ(nsec, 9u);
    // 4 ns is 0.448 ticks, 5 ns 0.56.
    EXPECT_EQ(TimeToTimestamp(ref, kRate, 0, 4), 0u);
    EXPECT_EQ(TimeToTimestamp(ref, kRate, 0, 5), 1u);
}

// ---- reference time on the device object ----

class ReferenceTimeDevice : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::create(true, nullptr);  // playback: no instrument clock
        device = cDataManager::use();
    }
    void TearDown() override { cDataManager::destroy(); }
    cDataManager* device = nullptr;
};

TEST_F(ReferenceTimeDevice, StartsAtTheDefaultPairAndRate) {
    std::int64_t sec = 0;
    std::uint64_t nsec = 0, ts = 0, rate = 0;
    REFTIME_SRC source = -1;
    EXPECT_EQ(device->REFTIME_GetReferenceTime(&sec, &nsec, &ts), 0);
    EXPECT_EQ(sec, 1);
    EXPECT_EQ(nsec, 1u);
    EXPECT_EQ(ts, 1u);
    device->REFTIME_GetTimestampRate(&rate);
    EXPECT_EQ(rate, kRate);
    device->REFTIME_GetReferenceTimeSource(&source);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(device->REFTIME_GetReferenceTime(nullptr, nullptr, nullptr), 0);
}

TEST_F(ReferenceTimeDevice, SetReferenceNormalisesNanosecondsAndKeepsTheSource) {
    ASSERT_EQ(device->REFTIME_SetReferenceTime(5, 2750000000ull, 42, 3), 0);
    std::int64_t sec = 0;
    std::uint64_t nsec = 0, ts = 0;
    device->REFTIME_GetReferenceTime(&sec, &nsec, &ts);
    EXPECT_EQ(sec, 7);
    EXPECT_EQ(nsec, 750000000u);
    EXPECT_EQ(ts, 42u);
    REFTIME_SRC source = 0;
    device->REFTIME_GetReferenceTimeSource(&source);
    EXPECT_EQ(source, 3);
    double interval = -1.0;
    EXPECT_EQ(device->REFTIME_GetIntervalSinceRefTimeSet(&interval), 0);
    EXPECT_EQ(interval, 0.0);

    // The device's conversions use the pair.
    ASSERT_EQ(device->REFTIME_SetReferenceTime(1000, 0, 1, 3), 0);
    device->REFTIME_GetTimeFromTimestamp(112000113, &sec, &nsec);
    EXPECT_EQ(sec, 1001);
    EXPECT_EQ(nsec, 1000u);
    device->REFTIME_GetTimestampFromTime(1001, 1000, &ts);
    EXPECT_EQ(ts, 112000113u);
}

TEST_F(ReferenceTimeDevice, SystemClockReferenceMarksASecondBoundary) {
    const std::int64_t before = SystemSecond();
    ASSERT_EQ(device->REFTIME_SetReferenceTime(0, 0, 0, 3), 0);
    std::int64_t sec = 0;
    std::uint64_t nsec = 7, ts = 0;
    device->REFTIME_GetReferenceTime(&sec, &nsec, &ts);
    EXPECT_GT(sec, before) << "waits for the next calendar second";
    EXPECT_LE(sec, SystemSecond());
    EXPECT_EQ(nsec, 0u);
    EXPECT_NE(ts, 0u);
    REFTIME_SRC source = 0;
    device->REFTIME_GetReferenceTimeSource(&source);
    EXPECT_EQ(source, 1) << "the system clock, whatever the caller named";
}

TEST_F(ReferenceTimeDevice, PlaybackTimeStampsFollowAMonotonicClockAtTheRate) {
    const std::uint64_t first = device->REFTIME_GetCurrentTimestampValue();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t second = device->REFTIME_GetCurrentTimestampValue();
    // 20 ms of wall time is at least 2.24e6 ticks; process CPU time would barely move.
    EXPECT_GE(second - first, 2240000u);
    EXPECT_LT(second - first, 2240000u * 50);

    EXPECT_EQ(device->REFTIME_SetTimestampRate(0), 302) << "every conversion divides by it";
    std::uint64_t rate = 0;
    device->REFTIME_GetTimestampRate(&rate);
    EXPECT_EQ(rate, kRate);
}

// ---- trigger settings against a connected compact instrument ----

class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit = usb.Plug(oxv_emu::Compact());
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        rf = dynamic_cast<RFControl*>(device->getRFPtr());
        ASSERT_NE(rf, nullptr);
        unit->ClearLogs();
    }
    void TearDown() override { cDataManager::destroy(); }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    RFControl* rf = nullptr;
};

TEST_F(TriggerTest, IFPowerRegisterValues) {
    EXPECT_EQ(device->CalcIFPowerTriggerRegValue(0.0, 1.0), 765836);
    // 20 dB of path gain lowers the amplitude ten times, the power a hundred times.
    EXPECT_EQ(device->CalcIFPowerTriggerRegValue(0.0, 10.0), 7658);
    EXPECT_EQ(device->CalcIFPowerTriggerRegValue(30.0, 1.0), 33554431) << "capped at the 25-bit maximum";
    EXPECT_EQ(device->CalcIFPowerTriggerRegValue(0.0, 0.0), 33554431) << "no gain: never fires";
    EXPECT_EQ(device->CalcIFPowerTriggerRegValue(-200.0, 1.0), 0);
}

TEST_F(TriggerTest, RunWritesTheThresholdsWithHysteresis) {
    struct Case {
        TriggerTransition transition;
        double highDbm, lowDbm;
    };
    // -10 dBm: high -10 and low -12; the falling form: low -10, high -8. The register values
    // go through the run's path gain (the calibration's nominal gain on this instrument).
    const Case cases[] = {{1, -10.0, -12.0}, {2, -8.0, -10.0}};
    ASSERT_EQ(device->SetTriggerSource(1), 0);
    ASSERT_EQ(device->SetIFPowerTriggerLevel(-10.0), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(device->SetTriggerTransition(c.transition), 0);
        ASSERT_EQ(device->Run(1), 0);
        const double gain = device->GetTotalPathGain(false);
        const auto word = [&](std::uint16_t reg) { return unit->Register(reg); };
        EXPECT_EQ(static_cast<int>(word(80) | (word(81) << 16)), device->CalcIFPowerTriggerRegValue(c.highDbm, gain))
            << "transition " << c.transition;
        EXPECT_EQ(static_cast<int>(word(82) | (word(83) << 16)), device->CalcIFPowerTriggerRegValue(c.lowDbm, gain))
            << "transition " << c.transition;
        EXPECT_TRUE(rf->GetIFPowerComputation());
    }
    double level = 0.0;
    EXPECT_EQ(device->GetIFPowerTriggerLevel(&level), 0);
    EXPECT_EQ(level, -10.0);
}

TEST_F(TriggerTest, ChangesReachRFControlOnlyWhenTheyChange) {
    EXPECT_EQ(device->SetTriggerMode(0), 0);
    EXPECT_EQ(device->SetTriggerSource(0), 0);
    EXPECT_EQ(device->SetTriggerTransition(1), 0);
    EXPECT_TRUE(unit->RegisterLog().empty()) << "current values write nothing";

    EXPECT_EQ(device->SetTriggerMode(1), 0);
    EXPECT_EQ(rf->GetTriggerMode(), 1u);
    // The time trigger leaves the hardware trigger idle but keeps the stored edge.
    EXPECT_EQ(device->SetTriggerSource(2), 0);
    EXPECT_EQ(rf->GetTriggerTransition(), 0);
    TriggerTransition transition = 0;
    EXPECT_EQ(device->GetTriggerTransition(&transition), 0);
    EXPECT_EQ(transition, 1);
    EXPECT_EQ(device->SetTriggerSource(1), 0);
    EXPECT_EQ(rf->GetTriggerSource(), 1);
    EXPECT_EQ(rf->GetTriggerTransition(), 1) << "the stored edge again";
    TriggerSource source = 0;
    TriggerMode mode = 0;
    device->GetTriggerSource(&source);
    device->GetTriggerMode(&mode);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(device->Preset(), 0);
    device->GetTriggerMode(&mode);
    EXPECT_EQ(mode, 0) << "the preset clears the stored mode";
}

TEST_F(TriggerTest, PositionLimitsAndTimeTriggerArming) {
    double position = -1.0;
    const struct {
        double requested, held;
    } cases[] = {{50.0, 50.0}, {150.0, 50.0}, {-1.0, 50.0}, {0.0, 0.0}, {100.0, 100.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(device->SetTriggerPositionPercent(c.requested), 0);
        device->GetTriggerPositionPercent(&position);
        EXPECT_EQ(position, c.held) << c.requested;
    }

    // Seconds 0 arm at the current second of the reference time, nanoseconds 0.
    std::int64_t nowSec = 0;
    device->REFTIME_GetCurrentTime(&nowSec, nullptr, nullptr);
    ASSERT_EQ(device->SetTriggerTime(0, 250, 0), 0);
    std::int64_t sec = 0;
    std::uint64_t nsec = 1, repeat = 1;
    EXPECT_EQ(device->GetTriggerTime(&sec, &nsec, &repeat), 0);
    EXPECT_GE(sec, nowSec);
    EXPECT_LE(sec, nowSec + 1);
    EXPECT_EQ(nsec, 0u);
    EXPECT_EQ(repeat, 0u);
    ASSERT_EQ(device->SetTriggerTime(1234, 500, 1000000), 0);
    device->GetTriggerTime(&sec, &nsec, &repeat);
    EXPECT_EQ(sec, 1234);
    EXPECT_EQ(nsec, 500u);
    EXPECT_EQ(repeat, 1000000u);
}

}  // namespace
