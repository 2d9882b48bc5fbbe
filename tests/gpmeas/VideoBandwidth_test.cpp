// Video bandwidth model: the averaging counts of the fitted model at its documented points.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpmeas/analysis/VideoBandwidth.h"

using DSPL::VideoBandwidth;

namespace {

struct CountCase {
    double x;          // VBW / RBW
    double sigma;      // spread of the model
    double count;      // GetSamples(x)
    double countLog;   // GetSamplesLog(x)
};

// Counts of the fitted model: below sigma 1.4 (1.75 for the logarithmic model) the count is the
// rounded 18.9225 / sigma^2 (31.0249 / sigma^2), above sigma 5.2 it is 1.
const CountCase kCounts[] = {
    {0.00001, 0.02941, 21878, 35871}, {0.0001, 0.093, 2188, 3587},  {0.0004, 0.23035, 357, 585},
    {0.01, 0.61441, 50, 82},          {0.1, 2.27785, 3.7415, 5.6059}, {0.5, 4.15544, 1.1219, 1.2142},
    {1, 4.87115, 1.0537, 1.0961},     {2, 5.54553, 1, 1},             {3, -47.75966, 0, 0},
};

}  // namespace

TEST(VideoBandwidth, CountsFollowTheFittedModel) {
    VideoBandwidth vbw;
    DSPL::VecReal64 high, low;
    high.Import(VideoBandwidth::m_sigmaCoef1, 6);
    low.Import(VideoBandwidth::m_sigmaCoef2, 6);
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(vbw.GetSigma(high, low, 0.5, c.x), c.sigma, 1e-5);
        EXPECT_NEAR(vbw.GetSamples(c.x), c.count, 1e-4);
        EXPECT_NEAR(vbw.GetSamplesLog(c.x), c.countLog, 1e-4);
    }
}

TEST(VideoBandwidth, SigmaBranchesMeetAtTheirThresholds) {
    VideoBandwidth vbw;
    DSPL::VecReal64 high, low;
    high.Import(VideoBandwidth::m_sigmaCoef1, 6);
    low.Import(VideoBandwidth::m_sigmaCoef2, 6);
    // Square-root branch just below 0.0004, the low polynomial from 0.0004 on, the high one
    // from 0.5 on; the documented spreads pin each branch.
    EXPECT_NEAR(vbw.GetSigma(high, low, 0.5, 0.0004), 0.23035, 1e-5);
    EXPECT_NEAR(vbw.GetSigma(high, low, 0.5, 0.00039999), 9.3 * std::sqrt(0.00039999), 1e-15);
    EXPECT_NEAR(vbw.GetSigma(high, low, 0.5, 0.1), 2.27785, 1e-5);
    EXPECT_NEAR(vbw.GetSigma(high, low, 0.5, 0.5), 4.15544, 1e-5);
    EXPECT_NEAR(vbw.GetSigma(high, low, 0.5, 2.4), 0.566, 1e-3);
}

TEST(VideoBandwidth, RecordLengthIsTheRoundedCountTimesTheRbwLength) {
    VideoBandwidth vbw;
    EXPECT_EQ(vbw.GetSamples(0.1, 186), 696);  // 3.7415 x 186 = 695.9
    EXPECT_EQ(vbw.GetSamplesLog(0.1, 186), static_cast<int>(std::lround(vbw.GetSamplesLog(0.1) * 186)));
    EXPECT_EQ(vbw.GetSamples(1.0, 33438), 35234);
    // Beyond the fitted range the counts are not monotonic (the engine then skips the video
    // filter whenever the length does not exceed one RBW length).
    EXPECT_EQ(vbw.GetSamples(2.4, 1), 59);
    EXPECT_EQ(vbw.GetSamples(2.5, 1), 2);
    EXPECT_EQ(vbw.GetSamples(2.6, 1), 0);
    // Tiny ratios saturate instead of overflowing the length.
    EXPECT_EQ(vbw.GetSamples(1e-12, 1000000), std::numeric_limits<int>::max());
}
