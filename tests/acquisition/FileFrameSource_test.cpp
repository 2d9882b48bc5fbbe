// The file frame source and the throttles: replay positions, whole-frame batches, the end of a
// replay, looping, the position thread, and the real-time pacing. Recordings are written by the
// library's own header writer (support/Recording.h).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/DataFrame.h"
#include "acquisition/FileFrameSource.h"
#include "acquisition/Producer.h"
#include "support/ProducerRig.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;
constexpr std::uint64_t kFrame = 16384;

// A host that counts completions and offers a position callback.
class PlaybackHost : public oxv_test::TestProducerHost {
public:
    PlaybackPositionCallback GetPlaybackPositionCallback() override { return position; }
    void SignalPlaybackCompleted() override { completions.fetch_add(1); }
    PlaybackPositionCallback position = nullptr;
    std::atomic<int> completions{0};
};

struct Replay {
    std::vector<std::uint32_t> counters;  // of every frame delivered, in order
    std::vector<std::uint32_t> batchSizes;
    ReturnStatus status = 0;
};

// Asks for batches until the source reports an error (or `maxCalls`), as the producer does.
Replay Drain(FileFrameSource& source, int maxCalls = 100000) {
    Replay r;
    source.StartBuffering(nullptr);
    for (int call = 0; call < maxCalls; ++call) {
        bool error = false;
        ReturnStatus status = 0;
        IFrame* batch = source.GetFrames(error, status, nullptr);
        if (batch->IsDataValid()) {
            r.batchSizes.push_back(batch->GetFrameCount());
            for (std::uint32_t k = 0; k < batch->GetFrameCount(); ++k) {
                r.counters.push_back(Footer::FrameCounter(batch->FrameAt(k)));
            }
        }
        source.ReleaseFrames(batch, error, status, nullptr);
        if (error) {
            r.status = status;
            break;
        }
    }
    return r;
}

class FileFrameSourceTest : public ::testing::Test {
protected:
    StreamingParameters Params(std::uint32_t start, std::uint32_t stop, bool loop = false) {
        StreamingParameters p;
        p.sourceMode = 1;
        p.filePath = file.wstring();
        p.startPercent = start;
        p.stopPercent = stop;
        p.loop = loop;
        return p;
    }
    oxv_test::TempDir dir;
    fs::path file = dir.path() / "recording.zqf";
    PlaybackHost host;
    Producer producer{nullptr, nullptr, &host};
};

TEST(FileFrameSourceArithmetic, FrameCountsOffsetsAndThrottlePeriod) {
    EXPECT_EQ(FileFrameSource::computeIntegralFrameCountFromTime(0.001), 14u);  // 13.695 rounds up
    EXPECT_EQ(FileFrameSource::computeIntegralFrameCountFromTime(0.0), 0u);
    EXPECT_EQ(FileFrameSource::computeIntegralFrameCountFromTime(-1.0), 0u);
    // 500.5 frames is not above the half: 500
    EXPECT_EQ(FileFrameSource::computeIntegralFrameCountFromPercentage(50, 1001 * kFrame), 500);
    EXPECT_EQ(FileFrameSource::computeIntegralFrameCountFromPercentage(100, 1001 * kFrame), 1001);
    EXPECT_EQ(SubMillisecondTimedThrottle(0.0011682857142857144).PeriodTicks(), 1168);
    EXPECT_DOUBLE_EQ(Producer::kBatchPeriodSec, 0.0011682857142857144);
}

TEST(FileFrameSourceArithmetic, ZeroPeriodThrottleNeverWaits) {
    SubMillisecondTimedThrottle throttle(0.0);
    // what a call costs is measured in bench/throttle.cpp; here: a hundred thousand calls do not
    // add up to periods
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) EXPECT_TRUE(throttle.BlockUntilNextFrameDelivery());
    EXPECT_LT(std::chrono::steady_clock::now() - start, oxv_test::kHangGuard);
}

TEST(FileFrameSourceArithmetic, TimedThrottleKeepsToAbsoluteDeadlines) {
    // 200 periods of 1 ms after the first delivery can never take less than 199 ms; sleeping
    // to deadlines keeps them from growing with each wait's overshoot (measured in
    // bench/throttle.cpp: a loaded machine stretches any upper bound here).
    SubMillisecondTimedThrottle throttle(0.001);
    throttle.BlockUntilNextFrameDelivery();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) throttle.BlockUntilNextFrameDelivery();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::microseconds(199000));
    EXPECT_LT(elapsed, oxv_test::kHangGuard);
}

TEST(FileFrameSourceArithmetic, TimedThrottleMakesUpShortDelaysAndRestartsAfterAStall) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(5);
    SubMillisecondTimedThrottle throttle(0.005);
    throttle.BlockUntilNextFrameDelivery();
    // 2.4 periods late: the two missed deliveries go out without waiting a period (how long
    // they take is measured in bench/throttle.cpp)
    std::this_thread::sleep_for(kPeriod * 17 / 5);
    EXPECT_TRUE(throttle.BlockUntilNextFrameDelivery());
    EXPECT_TRUE(throttle.BlockUntilNextFrameDelivery());
    // a stall of more than kResyncPeriods: one delivery at once, then a new schedule from there
    std::this_thread::sleep_for(kPeriod * (SubMillisecondTimedThrottle::kResyncPeriods + 4));
    const auto t = Clock::now();
    throttle.BlockUntilNextFrameDelivery();
    throttle.BlockUntilNextFrameDelivery();
    EXPECT_GE(Clock::now() - t, kPeriod - std::chrono::microseconds(100));
}

TEST_F(FileFrameSourceTest, WholeFileReplaysEveryFrameThenEndsOnce) {
    ASSERT_TRUE(oxv_test::WriteRecording(file, 1000));
    const StreamingParameters p = Params(0, 100);
    FileFrameSource source(&producer, &p, 1);
    EXPECT_EQ(source.FileSize(), 1001 * kFrame);
    EXPECT_EQ(source.StartOffset(), kFrame);
    EXPECT_EQ(source.StopOffset(), 1001 * kFrame + kFrame);  // past the end of the file
    const Replay r = Drain(source);
    ASSERT_EQ(r.counters.size(), 1000u);
    for (std::uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(r.counters[k], k);
    EXPECT_EQ(r.status, 1210);
    EXPECT_EQ(host.completions.load(), 1);
    EXPECT_EQ(source.CompletedPercentage(), 100);  // the last read found the end of the file
    // after the end nothing is read and nothing signalled again
    bool error = false;
    ReturnStatus status = 0;
    EXPECT_FALSE(source.GetFrames(error, status, nullptr)->IsDataValid());
    EXPECT_FALSE(error);
    EXPECT_EQ(host.completions.load(), 1);
}

TEST_F(FileFrameSourceTest, StartAndStopPercentagesSelectTheFrames) {
    ASSERT_TRUE(oxv_test::WriteRecording(file, 1000));  // 1001 x 16384 bytes
    const StreamingParameters p = Params(50, 60);
    FileFrameSource source(&producer, &p, 1);
    EXPECT_EQ(source.StartOffset(), 501 * kFrame);
    // stop: 600.6 frames -> 601, offset 602 x 16384; reading goes on while the position is
    // not beyond it, so frames 500 to 601 are delivered
    EXPECT_EQ(source.StopOffset(), 602 * kFrame);
    const Replay r = Drain(source);
    ASSERT_FALSE(r.counters.empty());
    EXPECT_EQ(r.counters.front(), 500u);
    EXPECT_EQ(r.counters.back(), 601u);
    EXPECT_EQ(r.counters.size(), 102u);
    EXPECT_EQ(r.status, 1210);
    EXPECT_EQ(host.completions.load(), 1);
}

TEST_F(FileFrameSourceTest, CrashCutRecordingDeliversOnlyCompleteFrames) {
    // 40 frames and a half: real-time batches of 16 read 16, 16, then 8 whole frames
    ASSERT_TRUE(oxv_test::WriteRecording(file, 41));
    fs::resize_file(file, (1 + 40) * kFrame + kFrame / 2);
    const StreamingParameters p = Params(0, 100);
    FileFrameSource source(&producer, &p, 16);
    const Replay r = Drain(source);
    EXPECT_EQ(r.batchSizes, (std::vector<std::uint32_t>{16, 16, 8}));
    ASSERT_EQ(r.counters.size(), 40u);
    for (std::uint32_t k = 0; k < 40; ++k) EXPECT_EQ(r.counters[k], k);
    EXPECT_EQ(r.status, 1210);
    EXPECT_EQ(host.completions.load(), 1);
}

TEST_F(FileFrameSourceTest, LoopingReplayStartsEachPassAtTheStartWithoutCompletion) {
    ASSERT_TRUE(oxv_test::WriteRecording(file, 100));
    const StreamingParameters p = Params(10, 100, true);
    FileFrameSource source(&producer, &p, 16);
    const Replay r = Drain(source, 40);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(host.completions.load(), 0);
    // start 10 % of 101 frames: 10.1 -> 10, offset 11 x 16384 = frame 10
    ASSERT_GT(r.counters.size(), 200u);
    std::uint32_t expected = 10;
    for (std::uint32_t c : r.counters) {
        ASSERT_EQ(c, expected);
        expected = expected == 99 ? 10 : expected + 1;
    }
}

TEST_F(FileFrameSourceTest, SkipMovesOverTheRecording) {
    ASSERT_TRUE(oxv_test::WriteRecording(file, 100));
    StreamingParameters p = Params(0, 100);
    p.skipTimeSec = 0.001;  // 14 frames
    FileFrameSource source(&producer, &p, 1);
    EXPECT_EQ(source.SkipFrameCount(), 14u);
    source.StartBuffering(nullptr);
    bool error = false;
    ReturnStatus status = 0;
    EXPECT_EQ(Footer::FrameCounter(source.GetFrames(error, status, nullptr)->FrameAt(0)), 0u);
    source.FastForward();
    EXPECT_EQ(Footer::FrameCounter(source.GetFrames(error, status, nullptr)->FrameAt(0)), 15u);
    for (int i = 0; i < 10; ++i) source.FastForward();  // beyond the end: the end
    source.GetFrames(error, status, nullptr);
    EXPECT_FALSE(source.GetFrames(error, status, nullptr)->IsDataValid());
    EXPECT_EQ(status, 1210);
}

TEST_F(FileFrameSourceTest, FilesThatCannotBeOpenedDeliverNothing) {
    struct Case {
        const char* what;
        std::wstring name;
    };
    const std::wstring unconvertible = (dir.path() / "a").wstring() + L"\xDC80.zqf";  // a lone surrogate
    for (const Case& c : {Case{"missing", (dir.path() / "none.zqf").wstring()}, Case{"empty name", L""},
                          Case{"no equivalent in the character set", unconvertible}}) {
        SCOPED_TRACE(c.what);
        StreamingParameters p = Params(0, 100);
        p.filePath = c.name;
        FileFrameSource source(&producer, &p, 1);
        EXPECT_FALSE(source.IsOpen());
        source.StartBuffering(nullptr);
        EXPECT_EQ(source.LastError().rfind("File open failure: ", 0), 0u) << source.LastError();
        bool error = false;
        ReturnStatus status = 0;
        EXPECT_FALSE(source.GetFrames(error, status, nullptr)->IsDataValid());
        EXPECT_FALSE(error);
        EXPECT_EQ(host.completions.load(), 0);
    }
}

std::mutex g_positionsMutex;
std::vector<std::pair<int, std::chrono::steady_clock::time_point>> g_positions;
std::thread::id g_positionThread;
void OnPosition(int percent) {
    std::lock_guard lock(g_positionsMutex);
    g_positions.emplace_back(percent, std::chrono::steady_clock::now());
    g_positionThread = std::this_thread::get_id();
}

TEST_F(FileFrameSourceTest, PositionCallbackHearsTheLatestPercentAtMostEvery100Ms) {
    ASSERT_TRUE(oxv_test::WriteRecording(file, 200));
    {
        std::lock_guard lock(g_positionsMutex);
        g_positions.clear();
    }
    host.position = &OnPosition;
    const StreamingParameters p = Params(0, 100);
    std::chrono::steady_clock::time_point started;
    {
        FileFrameSource source(&producer, &p, 1);
        started = std::chrono::steady_clock::now();
        source.StartBuffering(nullptr);
        // 200 reads within a few ms: many whole-percent changes, reported in few calls
        for (int i = 0; i < 200; ++i) {
            bool error = false;
            ReturnStatus status = 0;
            source.GetFrames(error, status, nullptr);
        }
        source.UpdateCompletedPercentage(source.FileSize() / 2);  // the latest: 50 %
        ASSERT_TRUE(oxv_test::WaitUntil(
            [] {
                std::lock_guard lock(g_positionsMutex);
                return !g_positions.empty() && g_positions.back().first == 50;
            },
            oxv_test::kHangGuard));
    }
    // a few calls, one per 100 ms of the run at most (a loaded machine stretches the run)
    const auto took = std::chrono::steady_clock::now() - started;
    std::lock_guard lock(g_positionsMutex);
    EXPECT_NE(g_positionThread, std::this_thread::get_id());
    EXPECT_LE(g_positions.size(), 3u + static_cast<std::size_t>(took / std::chrono::milliseconds(100)));
    for (std::size_t i = 1; i < g_positions.size(); ++i) {
        EXPECT_GE(g_positions[i].second - g_positions[i - 1].second, std::chrono::milliseconds(99));
    }
}

}  // namespace
