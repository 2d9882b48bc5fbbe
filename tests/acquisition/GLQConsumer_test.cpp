// The GLQ consumer fed frame by frame on the test's thread (standing in for the producer): its
// worker steps through the samples into a real persistence engine, drops and restarts on an
// overflow, marks triggered steps, and signals each step during replay with a skip time.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "acquisition/DataFrame.h"
#include "acquisition/GLQConsumer.h"
#include "gpmeas/analysis/GLQProcessing.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using namespace std::chrono_literals;

// A frame of a full-scale/4 tone at `hz` (112 MS/s), with footer fields.
std::vector<std::uint8_t> ToneFrame(std::uint32_t counter, std::uint16_t flags, double hz, std::uint16_t id = 0) {
    std::vector<std::uint8_t> f(kDataFrameBytes, 0);
    const std::uint64_t first = std::uint64_t{counter} * kSamplesPerFrame;
    for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        const double t = static_cast<double>(first + i) / 112e6;
        const auto v = static_cast<std::int16_t>(std::lround(8191.0 * std::cos(2 * std::numbers::pi * hz * t)));
        Footer::Put16(f.data(), 2 * i, static_cast<std::uint16_t>(v));
    }
    Footer::Put16(f.data(), Footer::kDescriptorId, id);
    Footer::Put32(f.data(), Footer::kFrameCounter, counter);
    Footer::SetFlags(f.data(), flags);
    Footer::SetTimestamp(f.data(), first);
    return f;
}

// Feeding ends when the engine has a display frame, bounded by time rather than by a count of
// frames: a slow engine (a sanitizer's, a busy machine's) stretches its display frame over more
// frames, and the overflows it drops meanwhile add more.
constexpr std::chrono::milliseconds kFeedLimit = oxv_test::kHangGuard;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = oxv_test::kHangGuard) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class GLQConsumerTest : public ::testing::Test {
protected:
    void Plan(bool onlyTriggered) {
        engine.InitTimeStampTicksPerSecond(112e6);
        engine.SetParameters(112e6, 10e6, 300e3, 28e6, 101, 1, DSPL::GLQProcessing::VerticalUnitdBm, 0.0, -100.0,
                             false, 1.0, onlyTriggered);
        engine.Configure(true, false);
    }

    cConsumerCore core;
    DSPL::GLQProcessing engine;
    // last: its worker ends before the engine goes
    std::unique_ptr<GLQConsumer> consumer = std::make_unique<GLQConsumer>(core, false);
};

TEST_F(GLQConsumerTest, StepLimitsAndScale) {
    EXPECT_EQ(GLQConsumer::kMaxStepSamples, 16'347'822);
    EXPECT_EQ(GLQConsumer::kSampleScale, 3.0518509447574615e-05f);
    EXPECT_EQ(static_cast<double>(GLQConsumer::kSampleScale), 3.0518509447574615e-05);
}

TEST_F(GLQConsumerTest, FramesBecomeSpectraWithTheToneAtItsFrequency) {
    Plan(false);
    consumer->StartGLQ(&engine);
    ASSERT_TRUE(consumer->GetGLQEnabled());
    EXPECT_EQ(consumer->RequestedFrames(), 2);
    // (a display frame spans 1/24 s of samples, about 570 frames, or more when the engine is slow)
    const auto feedEnd = std::chrono::steady_clock::now() + kFeedLimit;
    for (std::uint32_t k = 1; !engine.IsFrameBufferAvailable() && std::chrono::steady_clock::now() < feedEnd; ++k) {
        auto f = ToneFrame(k, 0, 30e6);
        consumer->CopyFrame(f.data());
        std::this_thread::sleep_for(50us);
    }
    ASSERT_TRUE(WaitFor([&] { return consumer->GLQFrameReady(); }));
    const DSPL::GLQFrameBuffer& fb = *engine.GetFrameBuffer();
    ASSERT_EQ(fb.numSpectrumTraces, 3);
    // the peak of the maximum trace sits at 30 MHz: column (30 - 23) / 10 * 100
    const DSPL::VecReal32& trace = fb.spectrumTraces[0];
    int peak = 0;
    for (int i = 1; i < trace.GetSize(); ++i)
        if (trace[i] > trace[peak]) peak = i;
    EXPECT_NEAR(peak, 70, 1);
    EXPECT_FALSE(fb.containTrigger);
    EXPECT_GT(consumer->StepCount(), 0u);
    EXPECT_TRUE(consumer->EndGLQ());
    EXPECT_FALSE(consumer->EndGLQ()) << "not active any more";
}

TEST_F(GLQConsumerTest, ATriggerInAnySpannedFrameMarksTheStep) {
    Plan(true);  // only triggered blocks make frames
    consumer->StartGLQ(&engine);
    for (std::uint32_t k = 1; k <= 200; ++k) {
        auto f = ToneFrame(k, 0, 30e6);
        consumer->CopyFrame(f.data());
    }
    // The worker has taken every whole step of them. What it leaves is less than a step, whose
    // length follows the engine's processing time: no fixed count fits a sanitized build too.
    ASSERT_TRUE(WaitFor([&] { return consumer->AwaitingSamples(); }));
    EXPECT_FALSE(engine.IsFrameBufferAvailable()) << "no trigger, no frame";
    const auto feedEnd = std::chrono::steady_clock::now() + kFeedLimit;
    for (std::uint32_t k = 201; !engine.IsFrameBufferAvailable() && std::chrono::steady_clock::now() < feedEnd; ++k) {
        auto f = ToneFrame(k, k % 3 == 0 ? FooterFlag::kTrigger1 : 0, 30e6);
        consumer->CopyFrame(f.data());
        std::this_thread::sleep_for(50us);
    }
    ASSERT_TRUE(WaitFor([&] { return consumer->GLQFrameReady(); }));
    EXPECT_TRUE(engine.GetFrameBuffer()->containTrigger);
}

TEST_F(GLQConsumerTest, OverflowDropsTheFrameHoldsDeliveryAndRestartsClean) {
    // no plan: the worker has nothing to feed and the ring fills up
    consumer->StartGLQ(&engine);
    for (std::uint32_t k = 1; k <= GLQConsumer::kRingFrames; ++k) {
        auto f = ToneFrame(k, 0, 1e6);
        consumer->CopyFrame(f.data());
    }
    EXPECT_EQ(consumer->SamplesBuffered(), GLQConsumer::kRingSamples);
    EXPECT_EQ(consumer->OverflowCount(), 0u);
    auto extra = ToneFrame(GLQConsumer::kRingFrames + 1, 0, 1e6);
    consumer->CopyFrame(extra.data());
    EXPECT_EQ(consumer->OverflowCount(), 1u);
    // the worker empties both rings and lets delivery resume
    ASSERT_TRUE(WaitFor([&] { return !consumer->DataReady(); }));
    EXPECT_EQ(consumer->SamplesBuffered(), 0);
}

TEST_F(GLQConsumerTest, FramesOfOldSettingsAreNotTaken) {
    core.currentDescriptorId = 5;
    consumer->StartGLQ(&engine);
    auto old = ToneFrame(1, 0, 1e6, 4);
    consumer->CopyFrame(old.data());
    EXPECT_EQ(consumer->SamplesBuffered(), 0);
    auto current = ToneFrame(2, 0, 1e6, 5);
    consumer->CopyFrame(current.data());
    EXPECT_EQ(consumer->SamplesBuffered(), kSamplesPerFrame);
}

TEST_F(GLQConsumerTest, ReplayWithASkipTimeSignalsEveryStep) {
    core.dataSourceMode = cConsumerCore::kFileWithSkip;
    consumer = std::make_unique<GLQConsumer>(core, true);
    core.dataSourceMode = cConsumerCore::kFileWithSkip;  // the constructor resets it
    Plan(false);
    consumer->StartGLQ(&engine);
    // the worker asks for one step's worth of frames
    ASSERT_TRUE(WaitFor([&] { return consumer->RequestedFrames() == 1; }));
    for (std::uint32_t k = 1; k <= 4; ++k) {
        consumer->ResetProcessingCompleteFlag();
        const auto steps = consumer->StepCount();
        auto f = ToneFrame(k, 0, 30e6);
        consumer->CopyFrame(f.data());
        EXPECT_TRUE(consumer->WaitForProcessingCompleteSignal(oxv_test::kHangGuardMs)) << k;
        // a frame can hold more than one step: the signal may be the previous frame's last step
        EXPECT_TRUE(WaitFor([&] { return consumer->StepCount() > steps; })) << k;
    }
}

TEST_F(GLQConsumerTest, IdleWorkerSleeps) {
    Plan(false);
    consumer->StartGLQ(&engine);
    std::this_thread::sleep_for(20ms);
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(200ms);
    const double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuSeconds, 0.1) << "a starved worker must not spin";
}

}  // namespace
