// The stepped spectrum's 13 GHz stitched run with a 100 Hz RBW (about a minute): 501 tunings of
// 1114600 samples each through one engine.

#include <gtest/gtest.h>

#include "gpmeas/analysis/SteppedPsd.h"
#include "support/SelfTest.h"

TEST(SteppedSpectrumSlow, MemoryLeakTestPasses) { OXV_EXPECT_SELF_TEST(DSPL::SteppedSpectrum::MemoryLeakTest); }
