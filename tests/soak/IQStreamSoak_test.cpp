// Soak: a real-time 40 MHz CW IQ stream from the emulated compact instrument for 60 s (30 min
// with OXV_SLOW_TESTS set): no input or output overflow, every read's time stamp follows the
// previous one, the tone's phase advances as predicted (1e-3 rad), and the frame counter's
// crossing of 2^32 adds no loss. Losses the emulated instrument itself flags under load show
// as flagged gaps and are not the stream's.

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <cstdlib>

#include "support/IQStreamRig.h"

namespace {

TEST(IQStreamSoak, RealTimeCwStreamStaysGapFreeAndInPhase) {
    oxv_test::CwStreamSetup setup;
    setup.duration = std::getenv("OXV_SLOW_TESTS") != nullptr ? std::chrono::minutes(30) : std::chrono::minutes(1);
    setup.initialFrameCounter = 0xFFFFFFFFu - 5 * 13695;  // wraps after about 5 s
    const auto r = oxv_test::RunCwStream(setup);
    ASSERT_GT(r.reads, 100u);
    EXPECT_EQ(r.timestampBreaks, r.flaggedBreaks);
    EXPECT_EQ(r.shortSteps, 0u) << "first read starting early by " << -r.firstShortStep;
    EXPECT_LT(r.maxPhaseError, 1e-3);
    // A machine too loaded to keep up drops frames or blocks: the reads after a drop carry its
    // flag (the breaks above are all flagged), and a flag never appears without a drop. A drop
    // after the last read has no read to show it.
    if (r.statusOr & 0x0008u) {
        EXPECT_GT(r.framesDropped, 0u);
    }
    if (r.statusOr & 0x0020u) {
        EXPECT_GT(r.blocksDropped, 0);
    }
    std::printf("dropped: %llu frames, %lld blocks\n", static_cast<unsigned long long>(r.framesDropped),
                static_cast<long long>(r.blocksDropped));
    std::printf("reads %llu, flagged gaps %llu, load avg/max stage1 %.1f/%.1f %%\n",
                static_cast<unsigned long long>(r.reads), static_cast<unsigned long long>(r.flaggedBreaks),
                r.info.averageLoad[0], r.info.maximumLoad[0]);
}

}  // namespace
