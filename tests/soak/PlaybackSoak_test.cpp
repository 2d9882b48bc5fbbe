// Soak: a recording replayed in real time, looping, for 60 s (30 min with OXV_SLOW_TESTS set)
// through the file frame source and the producer to a checking consumer. Every pass delivers
// every frame from the start position to the end once and in order, the next pass starts again
// at the start position, the replay never signals completion, and the frame rate does not pass
// the instrument's 13,695 frames/s.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "acquisition/DataFrame.h"
#include "acquisition/Producer.h"
#include "support/ProducerRig.h"
#include "support/Recording.h"
#include "support/TempDir.h"

namespace {

using namespace OXV_API;

constexpr std::uint32_t kFrames = 2009;
// 10 % of 2010 x 16384 bytes: frame 201; a pass is 1808 frames, 113 whole batches of 16
constexpr std::uint32_t kFirst = 201;

class ReplayHost : public oxv_test::TestProducerHost {
public:
    void SignalPlaybackCompleted() override { completions.fetch_add(1); }
    std::atomic<int> completions{0};
};

// Checks that counters run kFirst .. kFrames - 1, then start again at kFirst.
class PassChecker : public Consumer {
public:
    using Consumer::Consumer;
    void CopyFrame(std::uint8_t* frame) override {
        const std::uint32_t counter = Footer::FrameCounter(frame);
        const std::uint64_t n = frames.load(std::memory_order_relaxed);
        const std::uint32_t expected = n == 0 ? kFirst : (_last + 1 == kFrames ? kFirst : _last + 1);
        if (counter != expected) breaks.fetch_add(1, std::memory_order_relaxed);
        if (n > 0 && counter == kFirst) passes.fetch_add(1, std::memory_order_relaxed);
        _last = counter;
        frames.store(n + 1, std::memory_order_release);
    }
    void ClearBuffer(bool) override {}
    bool IsActive() override { return true; }
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> breaks{0};
    std::atomic<std::uint64_t> passes{0};

private:
    std::uint32_t _last = 0;  // producer thread only
};

TEST(PlaybackSoak, LoopingRealTimeReplayKeepsEveryFrameInOrderAtTheInstrumentRate) {
    const auto duration = std::getenv("OXV_SLOW_TESTS") != nullptr ? std::chrono::seconds(1800)
                                                                   : std::chrono::seconds(60);
    oxv_test::TempDir dir(oxv_test::MemoryTempBase());
    const auto file = dir.path() / "soak.zqf";
    ASSERT_TRUE(oxv_test::WriteRecording(file, kFrames));
    StreamingParameters params;
    params.sourceMode = 1;
    params.filePath = file.wstring();
    params.startPercent = 10;
    params.stopPercent = 100;
    params.loop = true;
    params.realTime = true;
    ReplayHost host;
    PassChecker checker(host.core);
    checker.SetDataFramesRequested(1);
    auto producer = ProducerFactory(nullptr, &params, &host);
    producer->RegisterConsumer(&checker);
    producer->StartBuffering();

    // the rate is taken after a second of settling
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t firstFrames = checker.frames.load();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(duration);
    const std::uint64_t frames = checker.frames.load() - firstFrames;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    producer->Disconnect();

    const double rate = static_cast<double>(frames) / seconds;
    std::printf("%.0f frames/s over %.1f s, %llu passes\n", rate, seconds,
                static_cast<unsigned long long>(checker.passes.load()));
    EXPECT_EQ(checker.breaks.load(), 0u);
    EXPECT_GT(checker.passes.load(), 1u);
    EXPECT_EQ(host.completions.load(), 0);
    // never faster than the instrument; how closely a loaded machine keeps up with it is a
    // measurement (bench/throttle.cpp), not a test
    EXPECT_LT(rate, 13695.0 * 1.01);
}

}  // namespace
