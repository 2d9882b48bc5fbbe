/*
 * Checks the vector classes: storage, filling, statistics, comparison, arithmetic, conversion and
 * failure behaviour. The storage tests treat a vector as an allocation with a capacity and a view,
 * a start and a size, that moves inside it. They run the same steps for eight element types, with
 * Val and Fill turning small integers into elements and ViewOf turning them back. A seeded random
 * run then compares VecReal32 with a simple model of that allocation. Runtime failures are
 * expected as exceptions with a code, broken preconditions as failed assertions in death tests.
 */
#include "dspl/infra/Vector.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/IntVector.h"
#include "support/DeathCases.h"
#include "support/TempDir.h"

using namespace DSPL;

namespace {

// Element value k of each element type (complex: k - jk, so the parts differ).
template <typename T>
T Val(int k) {
    // Decided at compile time, because T{}.re does not exist for the scalar types and the first
    // branch would not compile for them.
    if constexpr (std::is_same_v<T, Cplx32> || std::is_same_v<T, Cplx64>) {
        using R = decltype(T{}.re);
        return T(static_cast<R>(k), -static_cast<R>(k));
    } else {
        return static_cast<T>(k);
    }
}

// Inverse of Val: for each element it searches for the smallest k from 0 to 999 whose Val equals
// it. Expected views can then be written as the same integers for every element type.
template <typename V>
std::vector<int> ViewOf(const V& v) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(v[0])>>;
    std::vector<int> out;
    for (Int32 i = 0; i < v.GetSize(); ++i) {
        int k = 0;
        while (k < 1000 && !(v[i] == Val<T>(k))) ++k;
        // -1 marks an element that matches no k, such as garbage or a complex value whose parts do
        // not belong together.
        out.push_back(k == 1000 ? -1 : k);
    }
    return out;
}

template <typename V>
void Fill(V& v, std::initializer_list<int> ks) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(v[0])>>;
    // Resize comes first because operator[] asserts on the current size. It also puts the view
    // back at the start of the allocation.
    v.Resize(static_cast<Int32>(ks.size()));
    Int32 i = 0;
    for (int k : ks) v[i++] = Val<T>(k);
}

}  // namespace

// ---- Storage rules, the same for every element type -----------------------------------------

template <typename V>
class VectorStorage : public testing::Test {};
using AllVectors = testing::Types<VecReal32, VecReal64, VecCplx32, VecCplx64, VecUInt8, VecInt16, VecInt32, VecUInt32>;
// Every TYPED_TEST of this suite is compiled and run once for each type in the list.
TYPED_TEST_SUITE(VectorStorage, AllVectors);

// Each step runs one operation and then states the capacity and the view (element values by
// their index k, see Val).
TYPED_TEST(VectorStorage, ResizeTrimAndTruncateSequences) {
    using V = TypeParam;
    // capacity and view describe the state after op has run.
    struct Step {
        const char* what;
        std::function<void(V&)> op;
        Int32 capacity;
        std::vector<int> view;
    };
    // The steps build on each other, so their order matters. Trim(2, 3) on {1, ..., 5} shows {3,
    // 4}, and Resize(2) then shows {1, 2} because the view returns to the start of the allocation.
    // Truncate counts from the current view: 1 on {1, 2, 3, 4} gives {2, 3, 4}, then (1, 1) gives
    // {3}. Growing to 6 exceeds the capacity of 5, so new zeroed storage replaces the old values.
    const std::vector<Step> steps = {
        {"construct 5", [](V& v) { v = V(5); }, 5, {0, 0, 0, 0, 0}},
        {"fill 1..5", [](V& v) { Fill(v, {1, 2, 3, 4, 5}); }, 5, {1, 2, 3, 4, 5}},
        {"shrink keeps storage", [](V& v) { v.Resize(3); }, 5, {1, 2, 3}},
        {"regrow within capacity shows old data", [](V& v) { v.Resize(5); }, 5, {1, 2, 3, 4, 5}},
        {"trim 2..3", [](V& v) { v.Trim(2, 3); }, 5, {3, 4}},
        {"resize resets the view start", [](V& v) { v.Resize(2); }, 5, {1, 2}},
        {"resize 4", [](V& v) { v.Resize(4); }, 5, {1, 2, 3, 4}},
        {"truncate from 1", [](V& v) { v.Truncate(1); }, 5, {2, 3, 4}},
        {"truncate 1,1", [](V& v) { v.Truncate(1, 1); }, 5, {3}},
        {"truncate 0,0 keeps the view", [](V& v) { v.Truncate(0, 0); }, 5, {3}},
        {"trim to the end", [](V& v) { v.Resize(5); v.Trim(3, -1); }, 5, {4, 5}},
        {"growth reallocates zeroed", [](V& v) { v.Resize(6); }, 6, {0, 0, 0, 0, 0, 0}},
        {"resize 0 keeps storage", [](V& v) { v.Resize(0); }, 6, {}},
    };
    // One vector goes through the whole table; a failed step can therefore make later ones fail as
    // well.
    V v;
    for (const Step& s : steps) {
        s.op(v);
        EXPECT_EQ(v.GetCapacity(), s.capacity) << s.what;
        EXPECT_EQ(ViewOf(v), s.view) << s.what;
    }
}

TYPED_TEST(VectorStorage, CopiesAreDeepAndCopyOnlyTheView) {
    using V = TypeParam;
    V a;
    Fill(a, {1, 2, 3, 4, 5});
    // Leaves three visible elements in an allocation of five, so the copy's capacity tells whether
    // the view or the whole allocation was copied.
    a.Trim(1, 3);
    V b(a);
    EXPECT_EQ(b.GetCapacity(), 3);
    EXPECT_EQ(ViewOf(b), (std::vector<int>{2, 3, 4}));
    // Larger than the source, so the assignment must also reduce the visible size.
    V c(7);
    c = b;
    EXPECT_EQ(ViewOf(c), (std::vector<int>{2, 3, 4}));
    using T = std::remove_cv_t<std::remove_reference_t<decltype(b[0])>>;
    // Writing to one copy must not show in the other two, which rules out shared storage.
    c[0] = Val<T>(9);
    EXPECT_EQ(ViewOf(b), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(ViewOf(a), (std::vector<int>{2, 3, 4}));
}

// A length of zero or less fills the elements already in view and keeps the size, so on an empty
// vector it does nothing.
TYPED_TEST(VectorStorage, SetFillsResizingOnlyForAPositiveLength) {
    using V = TypeParam;
    using T = std::remove_cv_t<std::remove_reference_t<decltype(V(1)[0])>>;
    V v;
    v.Set(Val<T>(7), 0);
    EXPECT_EQ(v.GetSize(), 0);
    v.Set(Val<T>(7), 4);
    EXPECT_EQ(ViewOf(v), (std::vector<int>{7, 7, 7, 7}));
    v.Set(Val<T>(9), 0);
    EXPECT_EQ(ViewOf(v), (std::vector<int>{9, 9, 9, 9}));
    v.Set(Val<T>(2), -3);
    EXPECT_EQ(ViewOf(v), (std::vector<int>{2, 2, 2, 2}));
}

// A randomised sequence of resizes, views, fills and assignments checked against a model of the
// allocation (capacity, contents, view offset and size). Run under AddressSanitizer it also shows
// that no operation reads or writes outside the allocation and that nothing leaks.
TEST(VectorModel, RandomOperationSequencesFollowTheResizeRule) {
    // mem stands for the whole allocation and its size is the capacity. Contents outside the view
    // are kept too, because a later resize can bring them back into view.
    struct Model {
        std::vector<float> mem;
        Int32 offset = 0;
        Int32 size = 0;
    };
    // The fixed seed makes a failing step number repeatable.
    std::mt19937 rng(12345);
    // Both bounds are included.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    VecReal32 v;
    VecReal32 other;
    Model m;
    // Climbs through the run so that data left from earlier steps shows up as a mismatch. It rises
    // by about 40 a step at most, some 160,000 in total, well below 2^24, so each value is an
    // exact float.
    float next = 1.0f;
    for (int step = 0; step < 4000; ++step) {
        // Operations that need a visible element do nothing when the view is empty; the comparison
        // at the end of the step still runs.
        const int op = uniform(0, 6);
        if (op == 0) {  // resize
            const Int32 n = uniform(0, 40);
            v.Resize(n);
            // Growth past the capacity drops the old contents and zeroes everything. A smaller or
            // equal size leaves mem alone, so old values can reappear.
            if (n > static_cast<Int32>(m.mem.size())) m.mem.assign(static_cast<std::size_t>(n), 0.0f);
            m.offset = 0;
            m.size = n;
        } else if (op == 1 && m.size > 0) {  // trim
            const Int32 b = uniform(0, m.size - 1);
            // The end index is inclusive and not before b, so the new size is e - b + 1. The
            // offset accumulates because b counts from the current view.
            const Int32 e = uniform(b, m.size - 1);
            v.Trim(b, e);
            m.offset += b;
            m.size = e - b + 1;
        } else if (op == 2 && m.size > 0) {  // truncate
            const Int32 o = uniform(0, m.size - 1);
            // At least 1, because a length of 0 at a non-zero offset breaks a precondition of
            // Truncate.
            const Int32 len = uniform(1, m.size - o);
            v.Truncate(o, len);
            m.offset += o;
            m.size = len;
        } else if (op == 3) {  // write the view
            for (Int32 i = 0; i < m.size; ++i) {
                v[i] = next;
                m.mem[static_cast<std::size_t>(m.offset + i)] = next;
                next += 1.0f;
            }
        } else if (op == 4) {  // assign from another vector: the whole-view copy
            // Element i becomes next + i. The model below repeats that formula, so next may
            // advance only after it has been copied.
            other.Ramp(uniform(0, 40), next, 1.0f);
            v = other;
            const Int32 n = other.GetSize();
            // Assignment follows the resize rule: storage is replaced only when the source does
            // not fit, and the view starts at 0 again.
            if (n > static_cast<Int32>(m.mem.size())) m.mem.assign(static_cast<std::size_t>(n), 0.0f);
            for (Int32 i = 0; i < n; ++i) m.mem[static_cast<std::size_t>(i)] = next + static_cast<float>(i);
            next += static_cast<float>(n);
            m.offset = 0;
            m.size = n;
        } else if (op == 5 && m.size > 0) {  // import from an array
            std::vector<float> src(static_cast<std::size_t>(uniform(1, 40)));
            for (float& x : src) x = (next += 1.0f);
            v.Import(src.data(), static_cast<Int32>(src.size()));
            const Int32 n = static_cast<Int32>(src.size());
            if (n > static_cast<Int32>(m.mem.size())) m.mem.assign(static_cast<std::size_t>(n), 0.0f);
            // Overwrites the first n places; anything behind them stays in the model, as it must
            // in the vector.
            std::copy(src.begin(), src.end(), m.mem.begin());
            m.offset = 0;
            m.size = n;
        } else if (op == 6) {  // self-assignment changes nothing, even on a narrowed view
            // Written as *&v to keep compilers from warning about self-assignment. An assignment
            // that began with a resize would move the view back to the start and show other
            // elements.
            v = *&v;
        }
        // ASSERT stops at the first difference, since each later step would start from a state
        // that no longer matches the model.
        ASSERT_EQ(v.GetCapacity(), static_cast<Int32>(m.mem.size())) << "step " << step;
        ASSERT_EQ(v.GetSize(), m.size) << "step " << step;
        for (Int32 i = 0; i < m.size; ++i) {
            ASSERT_EQ(v[i], m.mem[static_cast<std::size_t>(m.offset + i)]) << "step " << step << " element " << i;
        }
    }
}

// ---- Filling, statistics, comparison --------------------------------------------------------

TEST(VecReal, RampComputesOffsetPlusSlopeTimesIndex) {
    VecReal32 f;
    f.Ramp(4, 1.0f, 0.5f);
    // Every float converts to double and back unchanged, so the two conversions must give an equal
    // vector.
    EXPECT_EQ(f, VecReal32(VecReal64(f)));
    const float expected[4] = {1.0f, 1.5f, 2.0f, 2.5f};
    for (Int32 i = 0; i < 4; ++i) EXPECT_EQ(f[i], expected[i]);
    VecReal64 d(3);
    // Length 0 empties the view but keeps the storage of three elements.
    d.Ramp(0, 1.0, 1.0);
    EXPECT_EQ(d.GetSize(), 0);
    EXPECT_EQ(d.GetCapacity(), 3);
}

TEST(VecReal, ExtremesMeanSumAndSampleDeviation) {
    VecReal64 v;
    const Real64 data[5] = {9, 1, 5, 5, 0};
    v.Import(data, 5);
    Real64 value = 0;
    Int32 index = -1;
    v.Max(value, index, 1, 3);  // window {1, 5, 5}: the first 5, counted from the view start
    EXPECT_EQ(value, 5);
    EXPECT_EQ(index, 2);
    // The last two arguments are start and length: the window is {5, 5, 0}, and the index 4 counts
    // from the view start, not from the window.
    v.Min(value, index, 2, 3);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(index, 4);
    // The window is {9, 1}, the first two elements.
    EXPECT_EQ(v.Max(0, 2), 9);
    v.Max(value, index);
    EXPECT_EQ(index, 0);
    v.Min(value, index);
    EXPECT_EQ(index, 4);
    EXPECT_DOUBLE_EQ(v.Sum(), 20);
    EXPECT_DOUBLE_EQ(v.Mean(), 4);

    VecReal32 s;
    const Real32 four[4] = {1, 2, 3, 4};
    s.Import(four, 4);
    // The squared deviations from 2.5 add up to 5 and are divided by n - 1 = 3, giving about
    // 1.291. Dividing by 4 would give about 1.118.
    EXPECT_NEAR(s.StdDev(), std::sqrt(5.0 / 3.0), 1e-6);
}

TEST(VecComparison, ElementEqualityFollowsFloatingPointRules) {
    const Real64 nan = std::numeric_limits<Real64>::quiet_NaN();
    VecReal64 a(2);
    VecReal64 b(2);
    a[1] = nan;
    b[1] = nan;
    EXPECT_FALSE(a == b);  // a NaN never equals anything, even the same bit pattern
    // A shortcut that treats an object as equal to itself would break this.
    EXPECT_TRUE(a != a);
    VecReal32 pz(1);
    VecReal32 nz(1);
    nz[0] = -0.0f;
    EXPECT_TRUE(pz == nz);
    VecCplx32 cz(1);
    VecCplx32 cnz(1);
    cnz[0] = Cplx32(-0.0f, -0.0f);
    EXPECT_TRUE(cz == cnz);
    // A default vector and one built with length 0 are equal; the next line shows that different
    // sizes compare unequal without an assertion.
    EXPECT_TRUE(VecCplx64() == VecCplx64(0));
    EXPECT_FALSE(VecReal32(2) == VecReal32(3));
}

TEST(VecComparison, IsEqualUsesTheToleranceAndPrintsTheFirstMismatch) {
    VecReal32 a(3);
    VecReal32 b(3);
    b[1] = 0.5f;
    // The difference is exactly the tolerance, so the limit itself still counts as equal.
    EXPECT_TRUE(a.IsEqual(b, 0.5f));
    // The mismatch goes to standard output and is captured to compare it in full. Err is this
    // minus the argument: 0 - 0.5 = -0.5.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(a.IsEqual(b, 0.25f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n ==>> Idx:1, Vec:0.00000000e+00, Arg:5.00000000e-01, Err:-5.00000000e-01, Tol:2.50000000e-01 <<==");

    VecCplx64 c(1);
    VecCplx64 d(1);
    // One part is NaN and the other matches. Comparisons with NaN are false, so the check has to
    // require "within tolerance" and not look for "above tolerance".
    d[0] = Cplx64(0.0, std::numeric_limits<Real64>::quiet_NaN());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.IsEqual(d, 1e9));  // a NaN difference never matches
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Idx:0"), std::string::npos);

    // For these three types a size mismatch returns false and prints nothing. VecReal64 asserts
    // equal sizes instead, as the death test below shows.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(VecReal32(3).IsEqual(VecReal32(4), 1.0f));
    EXPECT_FALSE(VecCplx32(3).IsEqual(VecCplx32(4), 1.0f));
    EXPECT_FALSE(VecCplx64(3).IsEqual(VecCplx64(4), 1.0));
    EXPECT_TRUE(VecReal32().IsEqual(VecReal32(0), 0.0f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(VecCplx, ExtremesByMagnitudeFirstWins) {
    struct Case {
        std::vector<Cplx64> data;
        Int32 maxIndex;
        Int32 minIndex;
    };
    // In the second row, element 1 has the larger squared magnitude (1.71 against 1.02) although
    // element 2 has the larger real part. In the last row all magnitudes are 5, so the first
    // element wins both searches.
    const std::vector<Case> cases = {
        {{{1, 0}, {0, 1}, {-1, 0}}, 0, 0},
        {{{0.4, 0.17}, {0.92, 0.93}, {0.93, 0.4}, {-0.2, 0.1}}, 1, 3},
        {{{0, 0}, {0, 0}}, 0, 0},
        {{{3, 4}, {-5, 0}, {0, -5}}, 0, 0},
    };
    for (const Case& c : cases) {
        VecCplx64 v;
        v.Import(c.data.data(), static_cast<Int32>(c.data.size()));
        Cplx64 value;
        Int32 index = -1;
        v.Max(value, index);
        EXPECT_EQ(index, c.maxIndex);
        EXPECT_EQ(value, c.data[static_cast<std::size_t>(c.maxIndex)]);
        EXPECT_EQ(v.Max(), value);
        v.Min(value, index);
        EXPECT_EQ(index, c.minIndex);
        EXPECT_EQ(v.Min(), value);
        // Repeats the maximum search in single precision, where the same index must come out.
        VecCplx32 s(v);
        Cplx32 value32;
        s.Max(value32, index);
        EXPECT_EQ(index, c.maxIndex);
    }
}

// ---- Arithmetic -----------------------------------------------------------------------------

TEST(VecArithmetic, VectorAndConstantFormsInPlace) {
    VecReal32 a;
    const Real32 x[3] = {10, 20, 30};
    const Real32 y[3] = {1, 2, 3};
    a.Import(x, 3);
    VecReal32 b;
    b.Import(y, 3);
    // The steps run on one vector: Sub gives {9, 18, 27}, Div {9, 9, 9}, Mul {9, 18, 27} again,
    // and adding 1 ends at {10, 19, 28}.
    a.Sub(b);  // this - other
    EXPECT_EQ(a[0], 9);
    a.Div(b);  // this / other
    EXPECT_EQ(a[1], 9);
    a.Mul(b);
    a.Add(1.0f);
    EXPECT_EQ(a[2], 28);

    VecCplx32 c(2);
    c[0] = Cplx32(1, 2);
    c[1] = Cplx32(-3, 0.5f);
    VecCplx32 byReal(c);
    VecCplx32 byCplx(c);
    byReal.Mul(2.0f);
    byCplx.Mul(Cplx32(2, 0));
    // Scaling by a real number must equal multiplying by the same number with a zero imaginary
    // part.
    EXPECT_TRUE(byReal == byCplx);
    EXPECT_EQ(byReal[0], Cplx32(2, 4));
    byCplx.Mul(Cplx32(0, 1));  // (2 + 4j) j = -4 + 2j
    EXPECT_EQ(byCplx[0], Cplx32(-4, 2));

    VecCplx32 d(4);
    VecCplx32 e(3);
    e.Set(Cplx32(1, 1), 3);
    // d starts as zeros and receives two subtractions of 1 + j, so the untouched ends show the
    // limits of the range.
    d.Sub(e, 1, 1, 2);  // elements 1 and 2 only
    EXPECT_EQ(d[0], Cplx32(0, 0));
    EXPECT_EQ(d[1], Cplx32(-1, -1));
    EXPECT_EQ(d[2], Cplx32(-1, -1));
    EXPECT_EQ(d[3], Cplx32(0, 0));
}

// The two forms differ in what the caller finds after the exception: dividing by a vector
// completes every element first, dividing by a constant checks the divisor before changing
// anything.
TEST(VecArithmetic, DivisionByZeroThrowsAfterComputingOrBeforeTouching) {
    VecReal64 a(2);
    a[0] = 1;
    a[1] = 4;
    // Element 0 keeps its initial zero and triggers the error; element 1 still has to be computed
    // as 4 / 2.
    VecReal64 divisor(2);
    divisor[1] = 2;
    try {
        a.Div(divisor);
        ADD_FAILURE() << "expected 12001";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::DivideByZeroError);
    }
    EXPECT_EQ(a[0], std::numeric_limits<Real64>::infinity());  // computed before the throw
    EXPECT_EQ(a[1], 2);

    VecCplx32 c(1);
    c[0] = Cplx32(1, 2);
    try {
        c.Div(Cplx32(0, 0));
        ADD_FAILURE() << "expected 12001";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::DivideByZeroError);
    }
    EXPECT_EQ(c[0], Cplx32(1, 2));  // untouched
}

// ---- Conversion, import and export ----------------------------------------------------------

TEST(VecConversion, NarrowingSaturatesAndIntegerAssignmentTruncates) {
    VecReal64 d(4);
    // 1e39 is beyond the largest float, about 3.4e38. The conversion clamps to FLT_MAX where a
    // plain cast could give infinity.
    d[0] = 1e39;
    d[1] = -1e39;
    d[2] = 0.1;
    d[3] = -2.5;
    VecReal32 f;
    f = d;
    EXPECT_EQ(f[0], FLT_MAX);
    EXPECT_EQ(f[1], -FLT_MAX);
    // An in-range value rounds to the nearest float, just as the literal 0.1f does.
    EXPECT_EQ(f[2], 0.1f);
    VecReal32 g(d);
    EXPECT_TRUE(f == g);
    VecInt32 i;
    i = d;
    EXPECT_EQ(i[0], INT_MAX);
    EXPECT_EQ(i[1], INT_MIN);
    EXPECT_EQ(i[3], -2);
    VecReal64 back;
    back = i;
    EXPECT_EQ(back[3], -2.0);
    VecCplx64 wide(2);
    // Each part is converted by itself: the real part clamps while the imaginary part rounds.
    wide[0] = Cplx64(1e39, -0.1);
    VecCplx32 narrow(wide);
    EXPECT_EQ(narrow[0], Cplx32(FLT_MAX, -0.1f));
}

// Complex data can arrive as two separate arrays or as one array of real and imaginary pairs; the
// length counts complex elements in both forms.
TEST(VecImportExport, ComplexPartsAndInterleavedForms) {
    const Real32 re[3] = {1, 2, 3};
    const Real32 im[3] = {-1, -2, -3};
    VecCplx32 c;
    c.Import(re, im, 3);
    EXPECT_EQ(c[2], Cplx32(3, -3));
    const Real32 interleaved[4] = {5, 6, 7, 8};
    VecCplx32 i;
    // Two elements consume all four floats, so element 1 is the pair 7, 8.
    i.Import(interleaved, 2);
    EXPECT_EQ(i[1], Cplx32(7, 8));
    VecReal32 r;
    VecReal32 m;
    c.GetReal(r);
    c.GetImag(m);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(m[1], -2);
    Real64 wr[3] = {};
    Real64 wi[3] = {};
    c.Export(wr, wi, 3);
    EXPECT_EQ(wi[2], -3.0);
    c.Export(wr, wi, 0);  // the element-by-element forms accept 0

    VecReal32 realOnly(2);
    realOnly[1] = 4;
    // The braces matter: with round brackets this line would declare a function that takes a
    // VecReal64. The same holds for none below.
    VecCplx64 fromReal{VecReal64(realOnly)};
    EXPECT_EQ(fromReal[1], Cplx64(4, 0));
    VecCplx32 both(r, m);
    EXPECT_TRUE(both == c);
    // The constructor accepts two empty parts, although Import with the same arguments stops at an
    // assertion in the death test below.
    VecCplx32 none{VecReal32(), VecReal32()};
    EXPECT_EQ(none.GetSize(), 0);

    VecReal32 f;
    const Real64 d[2] = {0.1, 1e39};
    f.Import(d, 2);
    EXPECT_EQ(f[0], 0.1f);
    EXPECT_EQ(f[1], FLT_MAX);
    Real64 out[2] = {};
    f.Export(out, 2);
    // 0.1 was rounded to float on the way in, so the exported double is the widened 0.1f and
    // differs from the double 0.1.
    EXPECT_EQ(out[0], static_cast<Real64>(0.1f));
}

// ---- Failures -------------------------------------------------------------------------------

TEST(VecAllocation, FailureDumpsThrowsAndLeavesTheVectorReleased) {
    oxv_test::TempDir dir;
    // The dump file is written to this directory. The setting is global, so it is reset at the
    // end, before the temporary directory goes away.
    EngineeringDir::Set(dir.path());
    VecReal64 v(10);
    try {
        // The request comes to 2,147,475,648 bytes, just under 2 GiB.
        v.Resize(268434456);  // beyond the allocator's limit for 8-byte elements
        ADD_FAILURE() << "expected 11001";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::MemoryAllocationError);
    }
    // The old ten elements are gone: a failed growth does not restore the previous contents but
    // leaves an empty vector that can be resized again.
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_EQ(v.GetCapacity(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "DSPLMemoryAllocError.txt"));
    v.Resize(3);  // usable again
    EXPECT_EQ(v.GetSize(), 3);

    // With 16-byte elements half the count reaches about the same number of bytes. Here the
    // constructor itself throws, so no object exists afterwards.
    EXPECT_THROW(VecCplx64(134216728), DSPLException);
    EngineeringDir::Set({});
}

namespace {
// A vector class without its own allocator.
class NoAllocator : public BaseVector<Real32> {};
}  // namespace

TEST(VecAllocation, BaseAllocatorIsAnUnexpectedSoftwareError) {
    NoAllocator v;
    try {
        // Capacity is 0, so even one element has to go through the base class allocator, which
        // throws; the size must stay 0.
        v.Resize(1);
        ADD_FAILURE() << "expected 10001";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::UnexpectedSoftwareError);
    }
    EXPECT_EQ(v.GetSize(), 0);
}

using VectorDeathTest = testing::Test;

TEST_F(VectorDeathTest, PreconditionsStopAtTheirAssertions) {
    // The patterns must match the text printed by the assertion, where NULL appears as __null, the
    // spelling used by GCC and Clang. Truncate with length 0 is refused at offset 2, although (0,
    // 0) on a non-empty vector is accepted. Max(1, 3) fails because 1 + 3 exceeds the size of 3.
    // Sum needs at least one element.
    const std::vector<oxv_test::DeathCase> cases = {
        {"offset>=0 && offset<m_size", [] { VecReal32 v; v.Truncate(0, 0); }},
        {"begIdx>=0 && begIdx<m_size && begIdx <= endIdx", [] { VecReal32 v(4); v.Truncate(2, 0); }},
        {"offset\\+len<=m_size", [] { VecReal32 v(4); v.Truncate(2, 3); }},
        {"endIdx>=0 && endIdx<m_size", [] { VecReal32 v(4); v.Trim(1, 4); }},
        {"idx>=0 && idx<m_size", [] { VecReal32 v; v.GetPtr(0); }},
        {"m_pBuf!=__null && i>=0 && i<m_size", [] { VecReal32 v(2); v[2] = 1; }},
        {"m_pBuf!=__null && m_size>0", [] { VecReal32 v(1); v.Resize(0); v.GetLastValue(); }},
        {"len>=0", [] { VecReal32 v(-1); }},
        {"len>=0", [] { VecReal64 v(4); v.Resize(-1); }},
        {"len>=0", [] { VecReal32 v; v.Ramp(-1, 0, 1); }},
        {"m_size==other.m_size", [] { VecReal64 a(3); a.IsEqual(VecReal64(4), 1.0); }},
        {"m_size==other.m_size", [] { VecCplx32 a(3); a.Add(VecCplx32(2)); }},
        {"re.GetSize\\(\\)==im.GetSize\\(\\)", [] { VecCplx64 c(VecReal64(2), VecReal64(3)); }},
        {"idx>=0 && idx<m_size", [] { VecCplx32 c; c.Import(VecReal32(), VecReal32()); }},
        {"pDest!=__null && len <=m_size", [] { VecReal32 v(2); Real32 out[3]; v.Export(out, 3); }},
        {"pSrc!=__null", [] { VecReal64 v; v.Import(static_cast<const Real64*>(nullptr), 2); }},
        {"windowStart\\+windowLength<=m_size", [] { VecReal32 v(3); v.Max(1, 3); }},
        {"len>=1", [] { VecReal32 v; v.Sum(); }},
    };
    oxv_test::ExpectEachDies(cases);
}
