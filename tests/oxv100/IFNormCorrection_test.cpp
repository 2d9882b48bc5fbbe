// The IF normalization correction: the drift of the IF response since the factory, centred
// at 0 dB, and its mirror for the opposite LO1 side.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "oxv100/calibration/IFNormCorrection.h"

using OXV100_API::IFNormCorrection;

namespace {

// The vector gets its full size before the loop because the elements are written by index; an
// empty list gives a vector of size zero.
DSPL::VecReal64 Vec(std::initializer_list<double> values) {
    DSPL::VecReal64 v(static_cast<DSPL::Int32>(values.size()));
    DSPL::Int32 i = 0;
    for (double x : values) v[i++] = x;
    return v;
}

// Copying into a std::vector lets EXPECT_EQ compare a whole result at once. The comparison is
// exact, which works because the expected values are whole numbers that a double holds without
// rounding.
std::vector<double> Std(const DSPL::VecReal64& v) {
    std::vector<double> out;
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

// Three points spaced evenly around the centre, with a flat 0 dB response, so the drift equals
// whatever is later measured.
struct Reference {
    DSPL::VecReal64 freqs = Vec({1.99e9, 2e9, 2.01e9});
    DSPL::VecReal64 zeros = Vec({0, 0, 0});
    static constexpr double kCtr = 2e9;
    static constexpr double kOffset = 125.0;
};

}  // namespace

TEST(IFNormCorrection, DriftIsCentredAndMirroredForTheOtherSide) {
    IFNormCorrection n;
    Reference ref;
    DSPL::VecReal64 freqs, correction;
    double ctr = 0, offset = 0;
    EXPECT_FALSE(n.GetNormData(freqs, correction, ctr, offset, false));
    // The reference goes in before the measurement: a measurement that arrives without one is
    // accepted but yields no correction.
    ASSERT_EQ(n.SetCalNorm(ref.freqs, ref.zeros, Reference::kCtr, Reference::kOffset, false), 0);
    auto latest = Vec({1, 2, 4});
    ASSERT_EQ(n.SetTemperatureNorm(ref.freqs, latest, Reference::kCtr, Reference::kOffset, false), 0);

    ASSERT_TRUE(n.GetNormData(freqs, correction, ctr, offset, false));
    // The drift is {1, 2, 4} minus zeros; subtracting its middle value 2 gives {-1, 0, 2}. The
    // frequencies come back relative to the centre, so 1.99e9 becomes -10e6.
    EXPECT_EQ(Std(correction), (std::vector<double>{-1, 0, 2}));
    EXPECT_EQ(Std(freqs), (std::vector<double>{-10e6, 0, 10e6}));
    EXPECT_EQ(ctr, Reference::kCtr);
    EXPECT_EQ(offset, Reference::kOffset);
    // Asking for the other LO1 side reverses the response order only. The frequency axis stays
    // ascending, and the stored correction needs no new measurement.
    ASSERT_TRUE(n.GetNormData(freqs, correction, ctr, offset, true));
    EXPECT_EQ(Std(correction), (std::vector<double>{2, 0, -1}));
    EXPECT_EQ(Std(freqs), (std::vector<double>{-10e6, 0, 10e6}));
}

TEST(IFNormCorrection, OnlyMatchingMeasurementsFormACorrection) {
    IFNormCorrection n;
    Reference ref;
    auto latest = Vec({1, 2, 4});
    // Without a reference the measurement is kept but gives nothing.
    EXPECT_EQ(n.SetTemperatureNorm(ref.freqs, latest, Reference::kCtr, Reference::kOffset, false), 0);
    // A status of 0 therefore does not prove that a correction exists; callers have to ask for it
    // separately.
    EXPECT_FALSE(n.CorrectionAvailable());
    ASSERT_EQ(n.SetCalNorm(ref.freqs, ref.zeros, Reference::kCtr, Reference::kOffset, false), 0);
    ASSERT_EQ(n.SetTemperatureNorm(ref.freqs, latest, Reference::kCtr, Reference::kOffset, false), 0);

    // A flat response would centre to {0, 0, 0}, so a wrongly accepted measurement would show up
    // against the expected {-1, 0, 2}.
    auto other = Vec({5, 5, 5});
    auto four = Vec({1, 2, 3, 4});
    auto evenRef = Vec({1, 2, 3, 4});
    struct Case {
        const char* what;
        DSPL::VecReal64* freqs;
        DSPL::VecReal64* response;
        double ctr, offset;
        bool high;
    };
    // Each row departs from the reference in one respect. The centre and offset rows are off by
    // 0.01 Hz, ten times the matching tolerance.
    const Case cases[] = {
        {"other LO1 side", &ref.freqs, &other, Reference::kCtr, Reference::kOffset, true},
        {"other centre", &ref.freqs, &other, Reference::kCtr + 0.01, Reference::kOffset, false},
        {"other offset", &ref.freqs, &other, Reference::kCtr, Reference::kOffset + 0.01, false},
        {"other point count", &four, &four, Reference::kCtr, Reference::kOffset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal has to do two things: return a nonzero status and leave the earlier correction
        // in place.
        EXPECT_NE(n.SetTemperatureNorm(*c.freqs, *c.response, c.ctr, c.offset, c.high), 0);
        DSPL::VecReal64 freqs, correction;
        double ctr = 0, offset = 0;
        ASSERT_TRUE(n.GetNormData(freqs, correction, ctr, offset, false));
        EXPECT_EQ(Std(correction), (std::vector<double>{-1, 0, 2}));  // the previous one
    }
    // Within the 1e-3 Hz tolerance it matches.
    EXPECT_EQ(n.SetTemperatureNorm(ref.freqs, other, Reference::kCtr + 5e-4, Reference::kOffset, false), 0);

    // An even point count has no centre point: refused.
    IFNormCorrection even;
    // The reference itself is accepted with four points; only the measurement is refused.
    // Everything else matches, so the point count is the sole cause.
    ASSERT_EQ(even.SetCalNorm(evenRef, four, 0.0, 0.0, false), 0);
    EXPECT_NE(even.SetTemperatureNorm(evenRef, four, 0.0, 0.0, false), 0);
    EXPECT_FALSE(even.CorrectionAvailable());
}

TEST(IFNormCorrection, EmptyReferenceKeepsAnAvailableCorrection) {
    IFNormCorrection n;
    Reference ref;
    auto latest = Vec({1, 2, 4});
    ASSERT_EQ(n.SetCalNorm(ref.freqs, ref.zeros, Reference::kCtr, Reference::kOffset, false), 0);
    ASSERT_EQ(n.SetTemperatureNorm(ref.freqs, latest, Reference::kCtr, Reference::kOffset, false), 0);
    DSPL::VecReal64 empty;
    // Empty vectors remove the reference and still return 0, but the correction already formed
    // survives.
    ASSERT_EQ(n.SetCalNorm(empty, empty, 0.0, 0.0, false), 0);
    EXPECT_FALSE(n.ReferenceSet());
    DSPL::VecReal64 freqs, correction;
    double ctr = 0, offset = 0;
    ASSERT_TRUE(n.GetNormData(freqs, correction, ctr, offset, false));
    EXPECT_EQ(Std(correction), (std::vector<double>{-1, 0, 2}));
    // Later measurements no longer change it.
    auto other = Vec({7, 7, 7});
    // Status 0 again, as for a measurement without a reference. If it were used, the flat 7s would
    // turn the correction into zeros.
    EXPECT_EQ(n.SetTemperatureNorm(ref.freqs, other, Reference::kCtr, Reference::kOffset, false), 0);
    ASSERT_TRUE(n.GetNormData(freqs, correction, ctr, offset, false));
    EXPECT_EQ(Std(correction), (std::vector<double>{-1, 0, 2}));
}
