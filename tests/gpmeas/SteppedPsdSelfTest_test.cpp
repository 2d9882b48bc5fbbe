// The exported stepped-spectrum self tests, run under CTest.

#include <gtest/gtest.h>

#include "gpmeas/analysis/SteppedPsd.h"
#include "support/SelfTest.h"

// The self tests write their log into the working directory: each test runs in its own.
using SteppedSpectrumSelfTest = oxv_test::SelfTestDir;

TEST_F(SteppedSpectrumSelfTest, VarnholtTuningPasses) { OXV_EXPECT_SELF_TEST(DSPL::SteppedSpectrum::VarnholtTuning); }

TEST_F(SteppedSpectrumSelfTest, OriginalUnitTestPasses) { OXV_EXPECT_SELF_TEST(DSPL::SteppedSpectrum::OriginalUnitTest); }

// TestVBW reports 0 by design; its one case must pass.
TEST_F(SteppedSpectrumSelfTest, TestVBWPasses) {
    int result = -1;
    oxv_test::ExpectSelfTestPasses("DSPL::SteppedSpectrum::TestVBW", [&result](DSPL::UnitTestRecorder& r) {
        result = DSPL::SteppedSpectrum::TestVBW(r);
        return true;
    });
    EXPECT_EQ(result, 0);
}
