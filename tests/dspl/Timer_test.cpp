#include "dspl/utils/DSPLTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace DSPL;

TEST(DSPLTimer, ClockRateAndConversionToMicroseconds) {
    DSPLTimer timer;
    // steady_clock counts nanoseconds here: 1000 ticks per microsecond.
    EXPECT_EQ(timer.GetClockFreqMHz(), 1000.0);
    EXPECT_EQ(timer.ConvertTimeToUs(3000), 3.0f);
    EXPECT_EQ(timer.ConvertTimeToUs(0), 0.0f);
    EXPECT_FLOAT_EQ(timer.ConvertTimeToUs(2500000000ULL), 2500000.0f);
}

TEST(DSPLTimer, IntervalShorterThanTheOverheadIsZeroNeverAWrappedValue) {
    DSPLTimer timer;
    // Back-to-back readings are often cheaper than the measured mean overhead; unsigned
    // subtraction would then give nearly 2^64.
    for (int i = 0; i < 10000; ++i) {
        timer.StartTimer();
        const UInt64 cycles = timer.GetElapsedTimeInCycle();
        ASSERT_LT(cycles, 1000000000ULL) << "iteration " << i;
    }
    timer.StartTimer();
    EXPECT_LT(timer.GetElapsedTimeInUs(), 1.0e6f);
}

TEST(DSPLTimer, MeasuresAnIntervalFromTheSameStart) {
    DSPLTimer timer;
    const UInt64 start = timer.StartTimer();
    EXPECT_GT(start, 0u);
    // long enough that a new interval started below, however late this thread runs again, is
    // shorter than it
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Real32 first = timer.GetElapsedTimeInUs();
    EXPECT_GE(first, 300000.0f);
    EXPECT_LT(first, 6.0e7f);  // a minute: far above a loaded machine's delay, far below a unit mix-up
    // A later query measures from the same start, so it is never smaller.
    EXPECT_GE(timer.GetElapsedTimeInUs(), first);
    // A new start begins a new interval.
    timer.StartTimer();
    EXPECT_LT(timer.GetElapsedTimeInUs(), first);
}

TEST(DSPLTimer, OverheadIsSmallAndFinite) {
    DSPLTimer timer;
    const UInt64 overhead = timer.MeasOverhead();
    EXPECT_LT(overhead, 100000u);  // one clock reading is far below 0.1 ms
}
