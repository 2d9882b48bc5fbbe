// The exported persistence-engine self test, run under CTest.

#include <gtest/gtest.h>

#include "gpmeas/spectrum/GLQProcessing.h"
#include "support/SelfTest.h"

TEST(GLQSelfTest, SpectrumSelfTestPasses) { OXV_EXPECT_SELF_TEST(DSPL::GLQProcessing::UnitTest); }
