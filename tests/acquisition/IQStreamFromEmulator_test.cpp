// The IQ stream behind the producer and the USB frame source, fed by the emulated compact
// instrument at its real rate with a CW tone: every read follows the previous one in time,
// the tone keeps its predicted phase from read to read, and nothing is dropped. On a loaded
// machine the emulated instrument may itself lose frames (flagged 0x0020 and shown as a gap);
// only unflagged breaks are the stream's.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "support/IQStreamRig.h"
#include "support/TempDir.h"

namespace {

// Sanitized builds are many times slower than the instrument's real rate: they stream at a
// twentieth of it for longer, so the same continuity, phase and level checks still run.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kPacingSpeed = 0.05;
constexpr std::chrono::milliseconds kDuration{4000};
#else
constexpr double kPacingSpeed = 1.0;
constexpr std::chrono::milliseconds kDuration{1500};
#endif

TEST(IQStreamFromEmulator, RealTimeCwStreamFollowsOnInTimeAndPhase) {
    oxv_test::CwStreamSetup setup;
    // the counter wraps within the run
    setup.initialFrameCounter = 0xFFFFFFFFu - static_cast<std::uint32_t>(3000 * kPacingSpeed);
    setup.pacingSpeed = kPacingSpeed;
    setup.duration = kDuration;
    const auto r = oxv_test::RunCwStream(setup);
    ASSERT_GT(r.reads, 3u);
    EXPECT_EQ(r.timestampBreaks, r.flaggedBreaks);
    EXPECT_EQ(r.shortSteps, 0u) << "first read starting early by " << -r.firstShortStep;
    EXPECT_LT(r.maxPhaseError, 1e-3);
    EXPECT_NEAR(r.amplitude, 0.3, 0.003);  // full-scale fraction x path gain 1
    // A machine too loaded to keep up drops frames or blocks: the reads after a drop carry its
    // flag (the breaks above are all flagged), and a flag never appears without a drop. A drop
    // after the last read has no read to show it.
    if (r.statusOr & 0x0008u) {
        EXPECT_GT(r.framesDropped, 0u);
    }
    if (r.statusOr & 0x0020u) {
        EXPECT_GT(r.blocksDropped, 0);
    }
    if (r.framesDropped + static_cast<std::uint64_t>(r.blocksDropped) > 0) {
        std::printf("loaded machine: %llu frames, %lld blocks dropped (flagged)\n",
                    static_cast<unsigned long long>(r.framesDropped), static_cast<long long>(r.blocksDropped));
    }
}

// A stop, a retune and a start in the middle of a stream at the full rate: frames the host
// held from before the stop are given up, so the stream shows one flagged gap there and never
// an unflagged step back in time.
TEST(IQStreamFromEmulator, AStopAndRetuneMidStreamLeaveOnlyFlaggedGaps) {
    oxv_test::CwStreamSetup setup;
    setup.pacingSpeed = kPacingSpeed;
    setup.duration = kDuration;
    setup.restartMidway = true;
    const auto r = oxv_test::RunCwStream(setup);
    // (a machine busy enough may leave few reads; every one of them is checked)
    ASSERT_GE(r.reads, 2u);
    EXPECT_GT(r.readsAfterRestart, 0u);
    EXPECT_EQ(r.timestampBreaks, r.flaggedBreaks) << "first unflagged break off by " << r.firstUnflaggedBreak;
    EXPECT_EQ(r.shortSteps, 0u) << "first read starting early by " << -r.firstShortStep;
}

TEST(IQStreamFromEmulator, NarrowBandStreamToSiqFile) {
    oxv_test::TempDir dir(oxv_test::MemoryTempBase());
    oxv_test::CwStreamSetup setup;
    setup.bandwidth = 5e6;
    setup.toneOffsetHz = 0.5e6;
    setup.siqFile = dir.path() / "cw";
    setup.pacingSpeed = kPacingSpeed;
    setup.duration = kDuration;
    const auto r = oxv_test::RunCwStream(setup);
    EXPECT_GT(r.samplesWritten, 50000u);  // up to 10 MS at 7 MS/s; far fewer on a loaded machine
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "cw.siq"), 1024u + 4u * r.samplesWritten);
    EXPECT_GE(r.samplesWritten, 0u);
}

}  // namespace
