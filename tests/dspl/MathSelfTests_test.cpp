// The exported self tests of the math utilities and the timer.

#include <gtest/gtest.h>

#include "dspl/math/MathUtils.h"
#include "support/SelfTest.h"

TEST(MathSelfTests, MathUtils) { OXV_EXPECT_SELF_TEST(DSPL::MathUtils::UnitTest); }
