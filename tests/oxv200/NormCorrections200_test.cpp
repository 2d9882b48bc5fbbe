// The larger series' IF and HDR normalization corrections and the ideal PRBS tables.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "oxv200/correction/NormCorrections200.h"

using namespace OXV200_API;
using DSPL::VecReal32;
using DSPL::VecReal64;

// Checks the ideal PRBS reference tables against quoted values, then the corrections built around
// them. The tables come from static getters and hold one complex number per point, magnitude in re
// and phase in im. RemoveLinearFitFromPhase takes the straight line out of a phase curve, after
// unwrapping it on request. IFNormCorrection needs its reference from SetCalNorm before
// SetNormSourceDifference can form a difference, which GetNormData then hands out.
// HDRNormCorrection can give its ideal reference before any data are set.
TEST(IdealPRBS200, TablesPassThroughTheQuotedRowsAndSpanTheirRanges) {
    const DSPL::VecCplx64& p = IdealPRBSTables::Ideal40MHzPRBS();
    ASSERT_EQ(p.GetSize(), 915);
    const std::vector<std::tuple<int, double, double>> rows = {{0, -5.529187580866784, 4.421360473030785},
                                                               {456, 0.0059596098032719, 6.948932732133754},
                                                               {457, 0.0, 6.424450492959821},
                                                               {914, -11.450469615818015, 9.56366109007097}};
    for (const auto& [i, mag, phase] : rows) {
        EXPECT_EQ(p[i].re, mag) << i;
        EXPECT_EQ(p[i].im, phase) << i;
    }
    double magMax = -1e9, magMin = 1e9, phMax = -1e9, phMin = 1e9;
    for (int i = 0; i < 915; ++i) {
        magMax = std::max(magMax, p[i].re);
        magMin = std::min(magMin, p[i].re);
        phMax = std::max(phMax, p[i].im);
        phMin = std::min(phMin, p[i].im);
        // The step limit applies to the magnitude: the phase drops by 0.524 between points 456 and
        // 457 and would fail it.
        if (i > 0) {
            EXPECT_LT(std::fabs(p[i].re - p[i - 1].re), 0.5) << "smooth at " << i;
        }
    }
    EXPECT_NEAR(magMax, 1.71, 1e-12);
    EXPECT_NEAR(magMin, -11.450469615818015, 1e-12);
    EXPECT_NEAR(phMin, -20.3, 1e-12);
    EXPECT_NEAR(phMax, 31.3, 1e-12);

    const DSPL::VecCplx64& h = IdealPRBSTables::IdealHDRPRBSFreqResp();
    const VecReal64& f = IdealPRBSTables::IdealHDRPRBSFreqsHz();
    ASSERT_EQ(h.GetSize(), 879);
    ASSERT_EQ(f.GetSize(), 879);
    EXPECT_EQ(h[0].re, -50.38076424314043);
    EXPECT_EQ(h[439].im, 0.4563717398147533);
    EXPECT_EQ(h[878].re, -51.092879884838574);
    for (int i = 0; i < 879; ++i) {
        // The grid is a slice of 16383 bins spread over 56 MHz, about 3418.18 Hz apart, from
        // 21.4935 MHz at bin 6288 to 24.4947 MHz at bin 7166. The tolerance is about one rounding
        // step of a double of this size.
        EXPECT_NEAR(f[i], (6288.0 + i) * 56e6 / 16383.0, 4e-9);
        EXPECT_GE(h[i].re, -51.092879884838574 - 1e-12);
        EXPECT_LE(h[i].re, -50.38076424314043 + 1e-12);
        EXPECT_GT(h[i].im, -std::numbers::pi);
        EXPECT_LE(h[i].im, std::numbers::pi);
    }
}

TEST(IdealPRBS200, RemoveLinearFitFromPhase) {
    VecReal64 linear;
    linear.Ramp(50, 0.7, -0.3);
    RemoveLinearFitFromPhase(linear, false);
    for (int i = 0; i < 50; ++i) EXPECT_NEAR(linear[i], 0.0, 1e-12);

    // A steep linear phase, wrapped: unwrapping restores the line, which then fits away.
    VecReal64 wrapped(60);
    // remainder folds the line at half a turn: 2.7 at point 3 is followed by 3.6 - 2 pi = -2.683,
    // a jump of 5.38. Steps of 0.9 stay below pi, so unwrapping is unambiguous.
    for (int i = 0; i < 60; ++i) wrapped[i] = std::remainder(0.9 * i, 2.0 * std::numbers::pi);
    VecReal64 kept(wrapped);
    RemoveLinearFitFromPhase(wrapped, true);
    for (int i = 0; i < 60; ++i) EXPECT_NEAR(wrapped[i], 0.0, 1e-9);
    RemoveLinearFitFromPhase(kept, false);
    double biggestStep = 0.0;
    for (int i = 1; i < 60; ++i) biggestStep = std::max(biggestStep, std::fabs(kept[i] - kept[i - 1]));
    EXPECT_GT(biggestStep, 5.0) << "without unwrapping the 2 pi jumps stay";
}

TEST(IFNormCorrection200, ReferenceDifferenceAndRefusedMeasurements) {
    IFNormCorrection norm;
    VecReal64 f, b, pd, dev;
    // A recognizable filling, so that a refused GetNormData can be seen to leave the vector alone.
    f.Set(-1.0, 3);
    EXPECT_FALSE(norm.GetNormData(f, b, pd, dev));
    EXPECT_EQ(f.GetSize(), 3) << "outputs untouched";

    VecReal64 freqs;
    freqs.Ramp(915, -20e6, 40e6 / 914);
    VecReal32 refMag, refPhase, curMag, curPhase;
    refMag.Set(1.0f, 915);
    curMag.Set(0.25f, 915);
    refPhase.Set(0.0f, 915);
    curPhase.Set(0.5f, 915);
    const DSPL::VecCplx64& ideal = IdealPRBSTables::Ideal40MHzPRBS();
    // The reference is the ideal phase plus a line of 0.01 per point, which the deviation output
    // has to remove again.
    for (int i = 0; i < 915; ++i) refPhase[i] = static_cast<float>(ideal[i].im + 0.01 * i);
    ASSERT_EQ(norm.SetCalNorm(freqs, refMag, refPhase, 43e6, 0.0), 0);
    EXPECT_TRUE(norm.ReferenceSet());

    EXPECT_EQ(norm.SetNormSourceDifference(freqs, curMag, curPhase, 43e6 + 0.01), 302) << "another centre";
    VecReal64 shorter;
    shorter.Ramp(914, 0.0, 1.0);
    EXPECT_EQ(norm.SetNormSourceDifference(shorter, curMag, curPhase, 43e6), 302) << "another length";
    EXPECT_FALSE(norm.DataValid());

    // A centre 0.0005 Hz off still matches the reference, while the 0.01 Hz above did not.
    ASSERT_EQ(norm.SetNormSourceDifference(freqs, curMag, curPhase, 43e6 + 5e-4), 0);
    ASSERT_TRUE(norm.GetNormData(f, b, pd, dev));
    EXPECT_EQ(f.GetSize(), 915);
    // The difference is reference minus current: 1.0 - 0.25.
    EXPECT_DOUBLE_EQ(b[100], 0.75);
    EXPECT_NEAR(pd[0], double(refPhase[0]) - 0.5, 1e-6);
    // The reference deviates from the ideal phase by a line only: nothing is left.
    for (int i = 0; i < 915; i += 57) EXPECT_NEAR(dev[i], 0.0, 1e-4) << i;

    VecReal64 empty;
    // An empty frequency vector is accepted and clears the reference instead of being an error.
    ASSERT_EQ(norm.SetCalNorm(empty, refMag, refPhase, 0.0, 0.0), 0);
    EXPECT_FALSE(norm.ReferenceSet());
    EXPECT_TRUE(norm.DataValid()) << "valid data stay";
    // Had the old reference still been in use, the difference would now become 1.0 - 0.0 instead
    // of staying at 0.75.
    curMag.Set(0.0f, 915);
    EXPECT_EQ(norm.SetNormSourceDifference(freqs, curMag, curPhase, 43e6), 0);
    ASSERT_TRUE(norm.GetNormData(f, b, pd, dev));
    EXPECT_DOUBLE_EQ(b[100], 0.75) << "without a reference nothing changes";
}

TEST(HDRNormCorrection200, DataAndIdealReference) {
    HDRNormCorrection hdr;
    VecReal64 f, m, p;
    EXPECT_FALSE(hdr.GetNormData(f, m, p));
    hdr.GetIdealRef(f, m, p);
    ASSERT_EQ(f.GetSize(), 879);
    EXPECT_EQ(m[0], -50.38076424314043);
    EXPECT_EQ(p[878], 0.4012732267488285);
    VecReal64 nf, nm, np;
    nf.Ramp(5, 1.0, 1.0);
    nm.Set(2.0, 5);
    np.Set(-1.0, 5);
    ASSERT_EQ(hdr.SetNormData(nf, nm, np), 0);
    ASSERT_TRUE(hdr.GetNormData(f, m, p));
    EXPECT_EQ(f.GetSize(), 5);
    EXPECT_EQ(m[4], 2.0);
}
