// The exported self tests of the math utilities and the timer.

#include <gtest/gtest.h>

#include "dspl/math/MathUtils.h"
#include "dspl/utils/DSPLTimer.h"
#include "support/SelfTest.h"

TEST(MathSelfTests, MathUtils) { OXV_EXPECT_SELF_TEST(DSPL::MathUtils::UnitTest); }

// Always passes; the case name carries the measured figures.
TEST(MathSelfTests, DSPLTimer) { OXV_EXPECT_SELF_TEST(DSPL::DSPLTimer::UnitTest); }
