// Trace detectors against hand-worked runs.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dspl/transforms/Detector.h"

using namespace DSPL;

namespace {

// Checks that DetectAndDecimate reduces consecutive runs of downRate samples to one value, or to a
// maximum and minimum pair for DetPlusMinusPeak. Vec and Std convert between std::vector and
// VecReal32, so that inputs and expected results can be written as literal lists. The tests go
// from ordinary runs to short blocks, rate 1, in-place calls and the arguments that must abort.
VecReal32 Vec(const std::vector<float>& v) {
    VecReal32 out(Int32(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) out[Int32(i)] = v[i];
    return out;
}

std::vector<float> Std(const VecReal32& v) {
    return v.GetSize() ? std::vector<float>(v.GetPtr(0), v.GetPtr(0) + v.GetSize()) : std::vector<float>();
}

void ExpectNear(const VecReal32& got, const std::vector<float>& expect, float tol, const char* what) {
    // A size mismatch leaves this helper before the element loop, but the calling test carries on
    // with its next case.
    ASSERT_EQ(got.GetSize(), Int32(expect.size())) << what;
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_NEAR(got[Int32(i)], expect[i], tol) << what << " " << i;
}

}  // namespace

TEST(Detector, RunsOfThreeDropTheTrailingValue) {
    // 10 values, runs 0-2, 3-5, 6-8; element 9 (a huge value) must be ignored.
    const VecReal32 x = Vec({4, 1, 7, 2, 2, 8, 0.5f, 3, 1, 1000});
    // First run 4, 1, 7: the average is 12 / 3, the RMS is sqrt((16 + 1 + 49) / 3), and the dB
    // average is the geometric mean, cbrt(4 * 1 * 7). DetSample takes the first value of a run.
    struct Case {
        DetectorType type;
        std::vector<float> expect;
    } cases[] = {
        {DetAverage, {4, 4, 1.5f}},
        {DetCISPRAvg, {4, 4, 1.5f}},
        {DetPlusPeak, {7, 8, 3}},
        {DetCISPRPlusPeak, {7, 8, 3}},
        {DetMinusPeak, {1, 2, 0.5f}},
        {DetPlusMinusPeak, {7, 1, 8, 2, 3, 0.5f}},
        {DetRMS, {std::sqrt(66.0f / 3), std::sqrt(72.0f / 3), std::sqrt(10.25f / 3)}},
        {DetSample, {4, 2, 0.5f}},
        {DetDBAverage, {std::cbrt(28.0f), std::cbrt(32.0f), std::cbrt(1.5f)}},
    };
    VecReal32 out(50);  // larger than needed: keeps its storage, takes the right size
    for (const Case& c : cases) {
        Detector::DetectAndDecimate(out, x, 3, c.type);
        ExpectNear(out, c.expect, 2e-6f * 8, std::to_string(c.type).c_str());
    }
}

TEST(Detector, DocumentedEdgeCases) {
    VecReal32 out;
    // Shorter than one run: empty for every detector, also the ones a decimation rejects.
    for (Int32 t : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) {
        Detector::DetectAndDecimate(out, Vec({1, 2}), 3, static_cast<DetectorType>(t));
        // The length check has to come before the choice of detector: type 12 yields an empty
        // result here, but aborts in the death test, where full runs exist.
        EXPECT_EQ(out.GetSize(), 0) << t;
    }
    // downRate 1: +/-Peak doubles every value, everything else (6 included) copies.
    Detector::DetectAndDecimate(out, Vec({1, 2, 3}), 1, DetPlusMinusPeak);
    EXPECT_EQ(Std(out), (std::vector<float>{1, 1, 2, 2, 3, 3}));
    Detector::DetectAndDecimate(out, Vec({1, 2, 3}), 1, DetCISPRQuasiPeak);
    EXPECT_EQ(Std(out), (std::vector<float>{1, 2, 3}));

    Detector::DetectAndDecimate(out, Vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 3, DetSample);
    EXPECT_EQ(Std(out), (std::vector<float>{1, 4, 7}));
    Detector::DetectAndDecimate(out, Vec({3, 4}), 2, DetRMS);
    ExpectNear(out, {3.5355339f}, 1e-6f, "rms");
    Detector::DetectAndDecimate(out, Vec({1, 100}), 2, DetDBAverage);
    ExpectNear(out, {10}, 2e-5f, "log average");
    // A zero in the run: the zero guard keeps the logarithm finite; the result is tiny.
    Detector::DetectAndDecimate(out, Vec({0, 100}), 2, DetDBAverage);
    ASSERT_EQ(out.GetSize(), 1);
    // The result is a geometric mean, so sqrt(floor * 100) < 1e-17 means that the zero must act as
    // a value below 1e-36, yet still above zero.
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], 1e-17f);
}

TEST(Detector, OutputMayBeTheInput) {
    const VecReal32 x = Vec({5, 1, 9, 2, 6, 3, 7, 0});
    for (DetectorType t : {DetAverage, DetPlusMinusPeak, DetRMS, DetSample, DetDBAverage}) {
        VecReal32 out, inout(x);
        Detector::DetectAndDecimate(out, x, 2, t);
        // With input and output sharing storage, a run has to be read completely before its result
        // overwrites it. DetPlusMinusPeak writes two values per run of two, so its output is as
        // long as the input.
        Detector::DetectAndDecimate(inout, inout, 2, t);
        EXPECT_EQ(Std(inout), Std(out)) << t;
    }
}

TEST(DetectorDeath, Preconditions) {
    VecReal32 out, empty;
    const VecReal32 four = Vec({1, 2, 3, 4});
    // The rate matters: at downRate 1 the same detector just copies its input, as tested above.
    EXPECT_DEATH(Detector::DetectAndDecimate(out, four, 2, DetCISPRQuasiPeak), "false");
    EXPECT_DEATH(Detector::DetectAndDecimate(out, four, 2, static_cast<DetectorType>(12)), "false");
    EXPECT_DEATH(Detector::DetectAndDecimate(out, four, 2, DetCISPRRmsAvg), "false");
    // An empty input aborts, unlike a non-empty one shorter than a run, which gives an empty
    // output.
    EXPECT_DEATH(Detector::DetectAndDecimate(out, empty, 2, DetAverage), "srclen > 0");
    EXPECT_DEATH(Detector::DetectAndDecimate(out, four, 0, DetAverage), "downRate > 0");
}
