// The device object's tracking-generator operations and sweep, on a hardware-model double
// with a generator.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using namespace std::chrono_literals;

// Exercises the device object's tracking-generator calls and its frequency sweep against a
// hardware double that counts calls and records tuned frequencies. The fixture creates a simulated
// device object, hands the double over to it and keeps a raw pointer for looking inside. The
// enable and tuning tests compare status codes with plain counters on the test thread. The sweep
// tunes from a thread of its own, so its frequencies go into a list behind a mutex. Sweep tests
// set parameters, start the run, wait for a number of tunes and then end it.
class GeneratorHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    bool IsTgHwPresent() override { return present; }
    bool GetTgEnabled() override { return enabled; }
    // Counts the call before storing the state, so a test can tell a request that reached the
    // hardware from one the device object answered by itself.
    ReturnStatus SetTgEnable(bool on) override {
        ++enableCalls;
        enabled = on;
        return 0;
    }
    ReturnStatus SetTgFreq(double f) override {
        ++tgTunes;
        tgFreq = f;
        return 0;
    }
    // A missing lock is reported through the flag with a success status, so the device object sees
    // "not locked" rather than a failed call.
    ReturnStatus CheckTgLockStatus(bool& locked, std::int32_t) override {
        ++tgChecks;
        locked = tgLocks;
        return 0;
    }
    ReturnStatus SetCenterFreq(double f, bool, double) override {
        std::lock_guard lock(mutex);
        tuned.push_back(f);
        return 0;
    }
    // Returns a copy made under the lock, so a test can walk through it while the sweep may still
    // be appending.
    std::vector<double> Tuned() {
        std::lock_guard lock(mutex);
        return tuned;
    }
    std::size_t TuneCount() {
        std::lock_guard lock(mutex);
        return tuned.size();
    }

    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    bool present = true;
    bool enabled = false;
    bool tgLocks = true;
    int enableCalls = 0;
    int tgTunes = 0;
    int tgChecks = 0;
    double tgFreq = 0.0;
    // Guards the tuned list, which the sweep appends to while the test thread reads it. The plain
    // counters are not covered by it.
    std::mutex mutex;
    std::vector<double> tuned;
};

// The callback is a plain function without state, so its count lives outside the fixture and SetUp
// has to reset it.
std::atomic<int> g_callbacks{0};
void CountCallback() { ++g_callbacks; }

class TrackingGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::create(true, nullptr);
        device = cDataManager::use();
        auto hw = std::make_unique<GeneratorHW>();
        // Must be read before the move below, which leaves hw empty. The device object owns the
        // model from then on, so this pointer must not be used after destroy().
        model = hw.get();
        device->SetProductObjects(std::move(hw), nullptr, nullptr, nullptr);
        g_callbacks = 0;
        device->SetTgEnableChangeCallback(&CountCallback);
    }
    void TearDown() override {
        device->SetTgEnableChangeCallback(nullptr);
        cDataManager::destroy();
    }
    // Waits (bounded) until the sweep has tuned `count` points.
    bool WaitForTunes(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
        while (model->TuneCount() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // Counts once more after the loop, so a tune that arrives just at the deadline still
        // passes.
        return model->TuneCount() >= count;
    }

    oxv_emu::UsbEmulator usb;
    cDataManager* device = nullptr;
    GeneratorHW* model = nullptr;
};

TEST_F(TrackingGeneratorTest, EnableGateAndCallback) {
    model->present = false;
    // Without generator hardware the request is refused before the model or the callback is
    // reached.
    EXPECT_EQ(device->SetTgEnable(true), 9901);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(model->enableCalls, 0);

    model->present = true;
    // Asking for the state already held succeeds without a hardware call or a callback; just a
    // real change produces both.
    EXPECT_EQ(device->SetTgEnable(false), 0) << "already off";
    EXPECT_EQ(model->enableCalls, 0);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(device->SetTgEnable(true), 0);
    EXPECT_EQ(model->enableCalls, 1);
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(device->SetTgEnable(true), 0) << "enabling an enabled generator";
    EXPECT_EQ(model->enableCalls, 1);
    EXPECT_EQ(g_callbacks, 1);
}

TEST_F(TrackingGeneratorTest, DisabledGeneratorRefusesEverySettingWithFailed) {
    double value = 0.0;
    bool flag = false;
    TgBridgePath path = 0;
    EXPECT_EQ(device->SetTgOutputLevel(-10.0), 3004);
    EXPECT_EQ(device->SetTgOutputLevelInternal(-10.0), 3004);
    EXPECT_EQ(device->GetTgOutputLevel(&value), 3004);
    EXPECT_EQ(device->SetTgBridgeSelect(2), 3004);
    EXPECT_EQ(device->GetTgBridgeSelect(&path), 3004);
    EXPECT_EQ(device->SetTgBridgeEnable(true), 3004);
    EXPECT_EQ(device->GetTgBridgeEnable(&flag), 3004);
    EXPECT_EQ(device->SetTgFineAttenuatorLevel(3.0), 3004);
    EXPECT_EQ(device->GetTgFineAttenuatorLevel(&value), 3004);
    EXPECT_EQ(device->GetTgFreq(&value), 3004);
    EXPECT_EQ(device->SetTgFreq(1e9), 3004);
    EXPECT_EQ(model->tgTunes, 0);
    // Starts as true so that the false below proves the call wrote it. The status is 0 even with
    // the generator off, so a caller has to read the flag.
    bool locked = true;
    EXPECT_EQ(device->WaitForTgLock(locked, 1e9), 0);
    EXPECT_FALSE(locked);
    EXPECT_EQ(model->tgChecks, 0);
}

TEST_F(TrackingGeneratorTest, TuningRetriesFiveTimesThenReportsNoLock) {
    // Tuning needs an enabled generator; otherwise SetTgFreq would return 3004 before reaching the
    // model.
    ASSERT_EQ(device->SetTgEnable(true), 0);
    EXPECT_EQ(device->SetTgFreq(1.5e9), 0);
    EXPECT_EQ(model->tgTunes, 1);
    EXPECT_EQ(model->tgChecks, 1);
    EXPECT_EQ(model->tgFreq, 1.5e9);

    model->tgLocks = false;
    // Clears the counts of the successful tuning, so the 6 below belongs to the failing call
    // alone: 1 tuning plus 5 retunes, with a lock check after each.
    model->tgTunes = 0;
    model->tgChecks = 0;
    EXPECT_EQ(device->SetTgFreq(2e9), 3009);
    EXPECT_EQ(model->tgTunes, 6) << "the first tuning and five retunes";
    EXPECT_EQ(model->tgChecks, 6);
}

TEST_F(TrackingGeneratorTest, SweepParametersAreChecked) {
    // Comparisons with NaN are false, and 1e9 is less than infinity, so a plain "stop is not above
    // start" test would let these values through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double start, stop;
    } refused[] = {{2e9, 1e9}, {1e9, 1e9}, {nan, 2e9}, {1e9, nan}, {1e9, inf}, {-inf, 1e9}};
    for (const Case& c : refused) {
        EXPECT_EQ(device->SetTgSweepParams(c.start, c.stop, 3, 0), 302) << c.start << " " << c.stop;
    }
    EXPECT_EQ(device->SetTgSweepParams(1e9, 2e9, 0, 0), 0) << "0 points keeps the unsigned step";
}

TEST_F(TrackingGeneratorTest, SweepStepsThroughThePointsAndStartsAgain) {
    EXPECT_EQ(device->TgSweepStop(), 0) << "stopping an idle sweep";
    // Three points give a step of (2e9 - 1e9) / 2 = 0.5e9, so a pass tunes 1.0e9, 1.5e9 and 2.0e9.
    ASSERT_EQ(device->SetTgSweepParams(1e9, 2e9, 3, 0), 0);
    double cached = 0.0;
    device->GetCenterFreq(&cached);
    ASSERT_EQ(device->TgSweepRun(), 0);
    ASSERT_EQ(device->SetTgSweepParams(5e9, 6e9, 2, 0), 0) << "takes effect at the next run";
    EXPECT_EQ(device->TgSweepRun(), 0) << "a running sweep is left alone";
    // One tune more than the three points, so the return to the start is seen. Had the second
    // parameter set been taken up early, 5e9 or 6e9 would show among these four.
    ASSERT_TRUE(WaitForTunes(4));
    EXPECT_EQ(device->TgSweepStop(), 0);
    const std::vector<double> tuned = model->Tuned();
    ASSERT_GE(tuned.size(), 4u);
    EXPECT_EQ(tuned[0], 1.0e9);
    EXPECT_EQ(tuned[1], 1.5e9);
    EXPECT_EQ(tuned[2], 2.0e9);
    EXPECT_EQ(tuned[3], 1.0e9);
    const std::size_t after = model->TuneCount();
    // With a dwell of 0, a sweep still running would add tunes during this pause.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(model->TuneCount(), after) << "nothing tunes after the stop";
    double now = 0.0;
    device->GetCenterFreq(&now);
    EXPECT_EQ(now, cached) << "the sweep leaves the centre-frequency setting alone";
}

TEST_F(TrackingGeneratorTest, OnePointSweepTunesTheStartEveryPass) {
    // With one point there is no interval to divide by; the start repeats and the stop of 4e9 is
    // not tuned.
    ASSERT_EQ(device->SetTgSweepParams(3e9, 4e9, 1, 0), 0);
    ASSERT_EQ(device->TgSweepRun(), 0);
    ASSERT_TRUE(WaitForTunes(3));
    device->TgSweepStop();
    for (double f : model->Tuned()) EXPECT_EQ(f, 3e9);
}

TEST_F(TrackingGeneratorTest, DisconnectAndDestructionEndADwellingSweepPromptly) {
    // a dwell far beyond the hang guard: the ends below must cut it short
    constexpr auto kDwellUs = std::chrono::microseconds(2 * oxv_test::kHangGuard).count();
    // The dwell is in microseconds and is cast to 32 bits, so twice the hang guard must stay below
    // 4294 seconds or the value would wrap to a short dwell.
    ASSERT_EQ(device->SetTgSweepParams(1e9, 2e9, 3, static_cast<std::uint32_t>(kDwellUs)), 0);
    ASSERT_EQ(device->TgSweepRun(), 0);
    // After the first tune the sweep is in its long dwell, which is the wait the disconnect has to
    // interrupt.
    ASSERT_TRUE(WaitForTunes(1));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    const std::size_t after = model->TuneCount();
    std::this_thread::sleep_for(15ms);
    EXPECT_EQ(model->TuneCount(), after) << "no sweep thread is left";

    // No new parameters are set: the run after the disconnect reuses the stored ones, including
    // the long dwell.
    ASSERT_EQ(device->TgSweepRun(), 0) << "a new sweep after the disconnect";
    ASSERT_TRUE(WaitForTunes(after + 1));
    t0 = std::chrono::steady_clock::now();
    cDataManager::destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    cDataManager::create(true, nullptr);  // for TearDown
    device = cDataManager::use();
}

}  // namespace
