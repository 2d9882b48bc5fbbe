// The exported persistence-engine self test, run under CTest.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gpmeas/analysis/GLQProcessing.h"
#include "support/SelfTest.h"

TEST(GLQSelfTest, SpectrumSelfTestPasses) { OXV_EXPECT_SELF_TEST(DSPL::GLQProcessing::UnitTest); }

// The timing runs judge nothing; they must run through and print their settings.
TEST(GLQSelfTest, TimingRunsPrintTheirSettings) {
    auto glq = std::make_unique<DSPL::GLQProcessing>();
    testing::internal::CaptureStdout();
    glq->TestGLQBitmapProcessing();
    DSPL::GLQProcessing::TestUnitConversionTiming();
    const std::string out = testing::internal::GetCapturedStdout();
    // 400 kHz: 625 samples, 801 points, min(ceil(1634 1700 / 1426), floor(1 / 24 / 10.42 us)).
    EXPECT_NE(out.find("\nFFT/frame: 1948, # samples: 625, # freq bins: 801"), std::string::npos) << out;
    EXPECT_NE(out.find("\nBitmap size: 801,201"), std::string::npos);
    EXPECT_NE(out.find("\nGet Frame:                           "), std::string::npos);
    EXPECT_NE(out.find("\nWatt2dBm:  "), std::string::npos);
    {
        DSPL::Int64 frames = 0, ffts = 0;
        glq->GetFrameInfo(frames, ffts);
        EXPECT_EQ(frames, 2);
        EXPECT_EQ(ffts, 2 * 1948);
    }
}
