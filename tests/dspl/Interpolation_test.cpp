// Interpolation family: the worked tables, the natural and clamped spline and the monotone
// cubic Hermite interpolant against independent textbook implementations (extrapolation
// included), order independence, the checked entries for tables from outside, the factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Interpolation.h"
#include "dspl/interp/InterpolationFactory.h"
#include "dspl/interp/NearestInterpolation.h"
#include "dspl/interp/Spline.h"

using namespace DSPL;

namespace {

using Table = std::vector<double>;

// The intervals are 2, 2, 4, 5 and 1 long, and the values turn at 3, 5 and 14, so uneven spacing
// and sign changes of the secants are both covered.
const Table kX = {1, 3, 5, 9, 14, 15};
const Table kY = {0, 1, -1, 4, 10, 0};

VecReal64 V64(const Table& t) {
    VecReal64 v(static_cast<Int32>(t.size()));
    for (std::size_t i = 0; i < t.size(); ++i) v[static_cast<Int32>(i)] = t[i];
    return v;
}
VecReal32 V32(const Table& t) {
    VecReal32 v(static_cast<Int32>(t.size()));
    for (std::size_t i = 0; i < t.size(); ++i) v[static_cast<Int32>(i)] = static_cast<Real32>(t[i]);
    return v;
}

// Points from below to beyond the table, the knots themselves included.
Table Probe(const Table& x, int perInterval) {
    Table p;
    // Reaches 0.7 of the end interval past each end, which needs at least two knots. For kX, lo =
    // 1 - 1.4 = -0.4 and hi = 15 + 0.7 = 15.7.
    const double lo = x.front() - 0.7 * (x[1] - x[0]), hi = x.back() + 0.7 * (x.back() - x[x.size() - 2]);
    for (int i = 0; i <= perInterval * static_cast<int>(x.size()); ++i)
        p.push_back(lo + (hi - lo) * i / (perInterval * static_cast<double>(x.size())));
    // The even grid need not hit the knots, so they are appended. The list is therefore not
    // sorted, and a lookup has to go back to the start of the table.
    p.insert(p.end(), x.begin(), x.end());
    return p;
}

// Interval used for t: the last knot at or below t, clamped to the end intervals.
std::size_t IntervalOf(const Table& x, double t) {
    // For kX, t = 3 gives 1, anything below 3 gives 0, and 15 or more gives 4, the last interval.
    // Extrapolation thus continues the end pieces.
    std::size_t k = 0;
    while (k + 2 < x.size() && x[k + 1] <= t) ++k;
    return k;
}

// Textbook cubic spline: second derivatives M from the tridiagonal system (Thomas algorithm),
// evaluated in power form on each interval. Natural ends unless a slope is given.
Table ReferenceSpline(const Table& x, const Table& y, const Table& pts, const double* slope0 = nullptr,
                      const double* slopeN = nullptr) {
    const std::size_t n = x.size();
    // The vectors start at zero, and the natural end rows rely on it: their off-diagonal and
    // right-hand entries are never set.
    Table h(n - 1), sub(n), diag(n), sup(n), rhs(n);
    for (std::size_t i = 0; i + 1 < n; ++i) h[i] = x[i + 1] - x[i];
    const auto sec = [&](std::size_t i) { return (y[i + 1] - y[i]) / h[i]; };
    if (slope0) {
        // This row, 2*h0*M0 + h0*M1 = 6*(sec0 - slope), makes the first cubic leave the first knot
        // with the given slope.
        diag[0] = 2 * h[0];
        sup[0] = h[0];
        rhs[0] = 6 * (sec(0) - *slope0);
    } else {
        // The row reads 1 * M0 = 0, so the curvature vanishes at the end.
        diag[0] = 1;
    }
    // Each interior row makes the slopes of the two cubics meeting at knot i agree. With two
    // points there is no such row.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        sub[i] = h[i - 1];
        diag[i] = 2 * (h[i - 1] + h[i]);
        sup[i] = h[i];
        rhs[i] = 6 * (sec(i) - sec(i - 1));
    }
    if (slopeN) {
        sub[n - 1] = h[n - 2];
        diag[n - 1] = 2 * h[n - 2];
        // The difference is the other way round than at the first knot, because here the cubic
        // arrives at the knot instead of leaving it.
        rhs[n - 1] = 6 * (*slopeN - sec(n - 2));
    } else {
        diag[n - 1] = 1;
    }
    // Forward elimination clears the lower diagonal. No pivoting is needed: with ascending x, each
    // diagonal entry outweighs the other entries of its row.
    for (std::size_t i = 1; i < n; ++i) {
        const double w = sub[i] / diag[i - 1];
        diag[i] -= w * sup[i - 1];
        rhs[i] -= w * rhs[i - 1];
    }
    Table m(n);
    m[n - 1] = rhs[n - 1] / diag[n - 1];
    // The test comes before the decrement, so i runs from n - 2 down to 0 and the unsigned index
    // does not wrap inside the loop.
    for (std::size_t i = n - 1; i-- > 0;) m[i] = (rhs[i] - sup[i] * m[i + 1]) / diag[i];

    Table out;
    for (double t : pts) {
        const std::size_t k = IntervalOf(x, t);
        const double d = t - x[k];
        // This is the slope of the cubic at the left knot; the next line adds the terms in d, d
        // squared and d cubed in nested form.
        const double b = sec(k) - h[k] * (2 * m[k] + m[k + 1]) / 6;
        out.push_back(y[k] + d * (b + d * (m[k] / 2 + d * (m[k + 1] - m[k]) / (6 * h[k]))));
    }
    return out;
}

// Fritsch-Carlson monotone cubic Hermite interpolation: interior slopes by the weighted
// harmonic mean of the secants (zero where they differ in sign), ends by the three-point
// formula limited to keep the shape; Hermite basis on each interval.
Table ReferencePchip(const Table& x, const Table& y, const Table& pts) {
    const std::size_t n = x.size();
    Table h(n - 1), del(n - 1), d(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        del[i] = (y[i + 1] - y[i]) / h[i];
    }
    const auto sgn = [](double v) { return (v > 0) - (v < 0); };
    if (n == 2) {
        // With a single secant both slopes equal it, and the Hermite cubic becomes the straight
        // line. The end formula below would need a second interval.
        d[0] = d[1] = del[0];
    } else {
        for (std::size_t k = 1; k + 1 < n; ++k) {
            // The product is also zero when a secant is flat, which would otherwise divide by zero
            // below. The slope then keeps its initial 0.
            if (sgn(del[k - 1]) * sgn(del[k]) <= 0) continue;
            // At knot 9 of kX the intervals are 4 and 5 and the secants 1.25 and 1.2. The weights
            // become 14 and 13, and the slope 27 / (11.2 + 10.83), about 1.225.
            const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            d[k] = (w1 + w2) / (w1 / del[k - 1] + w2 / del[k]);
        }
        // h0 and d0 belong to the end interval, h1 and d1 to its neighbour.
        const auto end = [&](double h0, double h1, double d0, double d1) {
            // At the first knot of kX this gives (6 * 0.5 + 2 * 1) / 4 = 1.25. The secants there
            // differ in sign, but 1.25 is below the limit of 1.5 and stays.
            double v = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
            // At the left end of the step table the formula gives -0.5 against a flat secant, so
            // the slope becomes 0 and the curve does not dip.
            if (sgn(v) != sgn(d0)) v = 0;
            else if (sgn(d0) != sgn(d1) && std::fabs(v) > std::fabs(3 * d0)) v = 3 * d0;
            return v;
        };
        d[0] = end(h[0], h[1], del[0], del[1]);
        // The intervals go in from the end inwards, so the same formula serves the right side.
        // Three points are the least for which n - 3 is a valid index.
        d[n - 1] = end(h[n - 2], h[n - 3], del[n - 2], del[n - 3]);
    }
    Table out;
    for (double t : pts) {
        const std::size_t k = IntervalOf(x, t);
        // s runs from 0 to 1 inside the interval; for extrapolated points it is negative or above
        // 1, and the end cubic simply continues.
        const double s = (t - x[k]) / h[k];
        const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
        const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
        // The slopes are multiplied by h because the basis is written in s, not in t.
        out.push_back(h00 * y[k] + h10 * h[k] * d[k] + h01 * y[k + 1] + h11 * h[k] * d[k + 1]);
    }
    return out;
}

// Runs the double-precision vector form on the caller's own object, so whatever that object keeps
// from an earlier call takes part in this one.
Table Eval(Interpolation& interp, const Table& x, const Table& y, const Table& pts) {
    VecReal64 yi;
    EXPECT_EQ(interp.Interpolate(yi, V64(x), V64(y), V64(pts)), DSPLErrorCode::NoError);
    return Table(yi.GetPtr(0), yi.GetPtr(0) + yi.GetSize());
}

// The size check returns from this helper before indexing past the shorter table, but the calling
// test goes on. A tolerance of 0 demands equal values.
void ExpectClose(const Table& got, const Table& want, double tol, const Table& pts) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << pts[i];
}

struct NamedTable {
    const char* name;
    Table x, y;
};

// Two points leave no interior knot and three leave exactly one, which are the smallest systems
// the references solve. Every x is strictly ascending, as the references need.
std::vector<NamedTable> WorkedTables() {
    Table grid, sine, runge;
    for (int i = 0; i <= 20; ++i) {
        const double v = i / 10.0 - 1.0;
        grid.push_back(v);
        sine.push_back(std::sin(v * static_cast<double>(3.1415927f) * 0.5));
        runge.push_back(1.0 / (1.0 + 25.0 * v * v));
    }
    return {{"knots", kX, kY},
            {"sine", grid, sine},
            {"runge", grid, runge},
            {"step", {0, 1, 2, 3, 4}, {0, 0, 1, 1, 1}},
            {"uneven", {-3, -2.5, 0, 0.1, 4, 7.5}, {2, -1, -1, 3, 2.5, 8}},
            {"two points", {0, 1}, {1, 3}},
            {"three points", {0, 2, 3}, {1, -1, 4}}};
}

}  // namespace

TEST(Interpolation, LinearAndNearestOnTheWorkedTable) {
    const Table pts = {0.9, 1.0, 2.0, 5.9, 14.5, 15.1, 3.0};
    // Beyond the ends the line of the end interval goes on: 0.9 gives -0.1 * 0.5 = -0.05, and 15.1
    // gives 0.1 * -10 = -1. The final 3.0 makes the lookup go back.
    const Table linear = {-0.05, 0, 0.5, 0.125, 5, -1, 1};
    // Midpoints do not all fall to the same side: 2.0 takes the value of the upper knot 3, while
    // 14.5 takes that of the lower knot 14.
    const Table nearest = {0, 0, 1, -1, 10, 0, 1};
    Interpolation lin;
    NearestInterpolation near;
    ExpectClose(Eval(lin, kX, kY, pts), linear, 1e-12, pts);
    ExpectClose(Eval(near, kX, kY, pts), nearest, 0.0, pts);

    // Single precision, scalar forms through the subclass.
    Real32 v = 0;
    near.Interpolate(v, V32(kX), V32(kY), 2.0f);
    EXPECT_EQ(v, 1.0f);
    // The linear result at 14.5 would be 5, so getting 10 shows that a call through the base
    // reaches the nearest-value version.
    Interpolation& asBase = near;
    asBase.Interpolate(v, V32(kX), V32(kY), 14.5f);
    EXPECT_EQ(v, 10.0f);
    lin.Interpolate(v, V32(kX), V32(kY), 15.1f);
    EXPECT_NEAR(v, -1.0f, 1e-5f);

    // Two points: the line through them on both sides; the midpoint takes the first value.
    ExpectClose(Eval(lin, {0, 1}, {1, 3}, {-1, 0.5, 2}), {-1, 2, 5}, 1e-12, {-1, 0.5, 2});
    ExpectClose(Eval(near, {0, 1}, {1, 3}, {0.5, 0.50001}), {1, 3}, 0.0, {0.5, 0.50001});

    // The output starts with three elements, so a size of 0 afterwards shows that it was emptied
    // and not just left alone.
    VecReal64 yi(3);
    EXPECT_EQ(lin.Interpolate(yi, V64(kX), V64(kY), VecReal64()), DSPLErrorCode::NoError);
    EXPECT_EQ(yi.GetSize(), 0);
}

TEST(Interpolation, NaNPointGivesNaNWithoutLeavingTheTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Interpolation lin;
    Spline spline;
    CubicHermiteInterpolation pchip;
    for (Interpolation* interp : std::initializer_list<Interpolation*>{&lin, &spline, &pchip}) {
        // NaN compares false with every knot, so it gives a search no direction. The 2.0 after it
        // checks that the next lookup still works.
        const Table r = Eval(*interp, kX, kY, {nan, 2.0});
        EXPECT_TRUE(std::isnan(r[0]));
        EXPECT_FALSE(std::isnan(r[1]));
    }
}

TEST(Spline, NaturalAndClampedMatchTheTextbookSolve) {
    for (const NamedTable& t : WorkedTables()) {
        SCOPED_TRACE(t.name);
        const Table pts = Probe(t.x, 9);
        Spline natural;
        ExpectClose(Eval(natural, t.x, t.y, pts), ReferenceSpline(t.x, t.y, pts), 1e-10, pts);

        const double s0 = 0.75, sn = -2.0;
        Spline clamped;
        clamped.SetBoundaryCondition1(s0);
        clamped.SetBoundaryCondition2(sn);
        ExpectClose(Eval(clamped, t.x, t.y, pts), ReferenceSpline(t.x, t.y, pts, &s0, &sn), 1e-10, pts);
        // The object still holds both slopes, and the natural result returns only if this call
        // drops them both.
        clamped.SetNaturalSpline();
        ExpectClose(Eval(clamped, t.x, t.y, pts), ReferenceSpline(t.x, t.y, pts), 1e-10, pts);
    }
}

TEST(Spline, WorkedValuesAndEndConditionThreshold) {
    Spline s;
    const Table pts = {0.9, 1.0, 5.9, 15.1};
    // 0.9 and 15.1 lie outside the table, and 1.0 is a knot and must return its own value.
    ExpectClose(Eval(s, kX, kY, pts), {-0.094367, 0, -1.437648, -1.102918}, 1e-6, pts);

    // Exactly 1e30 is a (steep) clamped end, not the natural one.
    const double steep = 1e30;
    Spline clamped;
    clamped.SetBoundaryCondition1(steep);
    const Table c = Eval(clamped, kX, kY, {2.0});
    // The values are near 3e29, so a tolerance of 1e18 still asks for about eleven matching
    // digits.
    EXPECT_NEAR(c[0], ReferenceSpline(kX, kY, {2.0}, &steep)[0], 1e18);
    // A natural end would give a value of ordinary size here, so this shows that the slope was
    // really used.
    EXPECT_GT(std::fabs(c[0]), 1e20);
}

TEST(Spline, TableFormsAndPointOrderGiveTheSameValues) {
    std::vector<double> pts = Probe(kX, 7);
    Spline s;
    VecReal32 direct, viaTable, table;
    s.Interpolate(direct, V32(kX), V32(kY), V32(pts));
    // The table forms take y before x, the reverse of the direct form above; swapping two vectors
    // of the same type would still compile.
    ASSERT_TRUE(s.MakeSplineTable(table, V32(kY), V32(kX)));
    ASSERT_TRUE(s.Interpolate(viaTable, V32(pts), V32(kY), V32(kX), table));
    EXPECT_TRUE(direct == viaTable);
    EXPECT_EQ(s.Interpolate(static_cast<Real32>(pts[5]), V32(kY), V32(kX), table), direct[5]);

    std::vector<double> shuffled = pts;
    // The fixed seed gives the same order on every run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    const Table a = Eval(s, kX, kY, shuffled);
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        // A point that occurs twice is found at its first place, which is enough because only its
        // value is used.
        const std::size_t j = static_cast<std::size_t>(std::find(pts.begin(), pts.end(), shuffled[i]) - pts.begin());
        const Table one = Eval(s, kX, kY, {pts[j]});
        // Exact equality is meant: a value must not depend on which points were evaluated before
        // it.
        EXPECT_EQ(a[i], one[0]);
    }
}

// The remembered interval of a large table must not lead the table forms of a smaller one
// outside their arrays.
TEST(Spline, RememberedIntervalOfALargerTableIsIgnored) {
    Table bigX, bigY;
    for (int i = 0; i < 100; ++i) {
        bigX.push_back(i);
        bigY.push_back(std::sin(0.1 * i));
    }
    Spline s, fresh;
    // 98.5 falls in interval 98, while the small table has only intervals 0 to 4.
    Eval(s, bigX, bigY, {98.5});
    VecReal32 table, freshTable;
    ASSERT_TRUE(s.MakeSplineTable(table, V32(kY), V32(kX)));
    Eval(s, bigX, bigY, {98.5});  // the table forms do not reset the interval
    ASSERT_TRUE(fresh.MakeSplineTable(freshTable, V32(kY), V32(kX)));
    // The fresh object has never seen the large table, so equality shows that the old interval has
    // no influence.
    EXPECT_EQ(s.Interpolate(6.0f, V32(kY), V32(kX), table), fresh.Interpolate(6.0f, V32(kY), V32(kX), freshTable));
}

TEST(CubicHermiteInterpolation, MatchesFritschCarlsonIncludingExtrapolation) {
    for (const NamedTable& t : WorkedTables()) {
        SCOPED_TRACE(t.name);
        const Table pts = Probe(t.x, 9);
        CubicHermiteInterpolation pchip;
        ExpectClose(Eval(pchip, t.x, t.y, pts), ReferencePchip(t.x, t.y, pts), 1e-12, pts);
    }
}

TEST(CubicHermiteInterpolation, WorkedValuesMonotoneAndOrderIndependent) {
    CubicHermiteInterpolation pchip;
    const Table step = Eval(pchip, {0, 1, 2, 3, 4}, {0, 0, 1, 1, 1}, {0.5, 1.5, 2.5, 6.0});
    // Each knot from 1 to 3 touches a flat secant and has slope 0, so the rise passes 0.5 halfway
    // and does not overshoot. Past the end the flat last piece stays at 1.
    ExpectClose(step, {0, 0.5, 1, 1}, 1e-15, {0.5, 1.5, 2.5, 6.0});
    ExpectClose(Eval(pchip, {0, 1}, {1, 3}, {-1, 2}), {-1, 5}, 1e-15, {-1, 2});

    // Monotone data stay monotone between the knots.
    const Table x = {0, 0.3, 0.35, 2, 5, 5.1, 9}, y = {0, 0.1, 3, 3.2, 3.2, 7, 7.5};
    Table pts;
    for (int i = 0; i <= 900; ++i) pts.push_back(i / 100.0);
    const Table v = Eval(pchip, x, y, pts);
    // The small allowance covers rounding, above all on the flat stretch from 2 to 5, where
    // neighbouring values should be equal.
    for (std::size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i], v[i - 1] - 1e-12) << pts[i];

    // Descending points drive the lookup the other way, and each must still give exactly the same
    // value.
    Table reversed(pts.rbegin(), pts.rend());
    const Table r = Eval(pchip, x, y, reversed);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(r[v.size() - 1 - i], v[i]);

    // Single precision: computed in double, rounded once.
    const auto narrowed = [](const Table& t) {
        Table r;
        for (double v : t) r.push_back(static_cast<Real32>(v));
        return r;
    };
    VecReal32 yi32;
    pchip.Interpolate(yi32, V32(x), V32(y), V32(pts));
    // The inputs are first rounded to float, as V32 does, and then evaluated in double. Rounding
    // this result once must match the single-precision form bit for bit; float arithmetic inside
    // could differ in the last digits.
    const Table v32 = Eval(pchip, narrowed(x), narrowed(y), narrowed(pts));
    for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(yi32[static_cast<Int32>(i)], static_cast<Real32>(v32[i]));
}

TEST(CubicHermiteInterpolation, UnorderedAbscissasThrow10002) {
    CubicHermiteInterpolation pchip;
    VecReal64 yi;
    // The marker value must survive the exception, which shows that the abscissas are refused
    // before any output is written.
    yi.Set(7.0, 2);
    try {
        pchip.Interpolate(yi, V64({1, 3, 3, 4}), V64({0, 1, 2, 3}), V64({1.5, 2}));
        FAIL() << "no exception";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter);
        EXPECT_STREQ(e.GetMessage(), "invalid input parameter");
    }
    EXPECT_EQ(yi[0], 7.0);
    // This exit is a static member that throws; it does not end the process.
    EXPECT_THROW(CubicHermiteInterpolation::exit(-5), DSPLException);
}

// Tables read from flash or files go through the checked entries: a bad table gives 10002 and
// leaves the output alone, for every kind, both precisions and the scalar forms.
TEST(Interpolation, CheckedEntriesReportBadTables) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        const char* what;
        Table x, y;
    };
    // The last two entries need their own checks. NaN compares false both ways, so a test for
    // descending neighbours misses it, and the infinite abscissa is in ascending order.
    const std::vector<Bad> bad = {{"empty", {}, {}},
                                  {"one point", {1}, {2}},
                                  {"sizes differ", {1, 2, 3}, {1, 2}},
                                  {"descending", {3, 2, 1}, {1, 2, 3}},
                                  {"repeated abscissa", {1, 3, 3, 4}, {0, 1, 2, 3}},
                                  {"NaN abscissa", {1, nan, 3}, {0, 1, 2}},
                                  {"infinite abscissa", {1, 2, INFINITY}, {0, 1, 2}}};
    InterpolationFactory factory;
    for (InterpolationType type : {LinearInterpolationType, SplineInterpolationType, NearestInterpolationType,
                                   CubicHermiteInterpolationType}) {
        // The factory hands over ownership, so the caller has to delete the object.
        std::unique_ptr<Interpolation> interp(factory.MakeInterpolation(type));
        for (const Bad& b : bad) {
            SCOPED_TRACE(testing::Message() << "type " << type << ": " << b.what);
            VecReal64 yi64;
            // Every output starts at 5, so a partial write before the error return would show
            // below.
            yi64.Set(5.0, 1);
            VecReal32 yi32;
            yi32.Set(5.0f, 1);
            Real64 s64 = 5.0;
            Real32 s32 = 5.0f;
            EXPECT_EQ(interp->InterpolateChecked(yi64, V64(b.x), V64(b.y), V64({2.0})),
                      DSPLErrorCode::InvalidInputParameter);
            EXPECT_EQ(interp->InterpolateChecked(yi32, V32(b.x), V32(b.y), V32({2.0})),
                      DSPLErrorCode::InvalidInputParameter);
            EXPECT_EQ(interp->InterpolateChecked(s64, V64(b.x), V64(b.y), 2.0), DSPLErrorCode::InvalidInputParameter);
            EXPECT_EQ(interp->InterpolateChecked(s32, V32(b.x), V32(b.y), 2.0f), DSPLErrorCode::InvalidInputParameter);
            EXPECT_EQ(yi64[0], 5.0);
            EXPECT_EQ(yi32[0], 5.0f);
            EXPECT_EQ(s64, 5.0);
            EXPECT_EQ(s32, 5.0f);
        }
        Real64 good = 0;
        // The same object must still work after all the refusals. 3.0 is a knot, so every kind
        // returns its value 1.
        EXPECT_EQ(interp->InterpolateChecked(good, V64(kX), V64(kY), 3.0), DSPLErrorCode::NoError);
        EXPECT_NEAR(good, 1.0, 1e-12);
    }

    // The spline itself rejects a table that is too short instead of reading outside it.
    Spline s;
    VecReal64 yi;
    yi.Set(5.0, 1);
    EXPECT_EQ(s.Interpolate(yi, V64({1}), V64({2}), V64({1.5})), DSPLErrorCode::InvalidInputParameter);
    EXPECT_EQ(yi[0], 5.0);
    VecReal32 table;
    EXPECT_FALSE(s.MakeSplineTable(table, V32({2}), V32({1})));
    VecReal32 out;
    // The table comes from the build that just failed, so this call has to refuse as well.
    EXPECT_FALSE(s.Interpolate(out, V32({1.5}), V32({2}), V32({1}), table));
}

TEST(InterpolationFactory, MakesEachKind) {
    InterpolationFactory factory;
    const Table pts = {2.0, 6.0, 16.0};
    // At 16 the linear form follows the last secant to 0 - 10 = -10, while the nearest form keeps
    // the last value, 0. At 6 the linear value is -1 + 1.25 = 0.25.
    const std::pair<InterpolationType, Table> expected[] = {
        {LinearInterpolationType, {0.5, 0.25, -10}},
        {NearestInterpolationType, {1, -1, 0}},
        {SplineInterpolationType, ReferenceSpline(kX, kY, pts)},
        {CubicHermiteInterpolationType, ReferencePchip(kX, kY, pts)}};
    for (const auto& [type, want] : expected) {
        std::unique_ptr<Interpolation> interp(factory.MakeInterpolation(type));
        ExpectClose(Eval(*interp, kX, kY, pts), want, 1e-10, pts);
    }
}

using InterpolationDeathTest = testing::Test;

// The plain entries assert where the checked ones return an error code, so these cases need a
// build with assertions enabled. Each statement runs in a child process and leaves the objects
// here unchanged.
TEST_F(InterpolationDeathTest, ProgrammingErrorsStopAtTheirAssertions) {
    Interpolation lin;
    NearestInterpolation near;
    Spline s;
    VecReal64 yi;
    // The pattern is a regular expression, so the parentheses of the asserted text are escaped.
    EXPECT_DEATH(lin.Interpolate(yi, V64({1, 1, 2}), V64({1, 2, 3}), V64({1.5})), "CheckAscendingOrder\\(x\\)");
    EXPECT_DEATH(near.Interpolate(yi, V64({1}), V64({1}), V64({1.5})), "x.GetSize\\(\\)>1");
    EXPECT_DEATH(s.Interpolate(yi, V64({1, 2}), V64({1}), V64({1.5})), "Assertion `0' failed");
    InterpolationFactory factory;
    EXPECT_DEATH(factory.MakeInterpolation(static_cast<InterpolationType>(7)), "Assertion `0' failed");
}
