/*
 * Checks the vector utilities for copying, joining, resampling, deleting, converting and sorting
 * against results written out by hand. R64, I32 and Seq build inputs and Els turns a result into a
 * std::vector, so one comparison covers both size and elements. Copying cases run from a table
 * over one constant source, including calls whose source and destination are the same vector.
 * Sorting is also compared with std::stable_sort on data full of ties. Broken preconditions are
 * run as death tests, each matched to the text of the assertion that must stop it.
 */
#include "dspl/infra/VectorUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "support/DeathCases.h"

using namespace DSPL;

namespace {

// An empty list skips Import, since data() of an empty std::vector may be null, and yields a
// default vector of size 0.
VecReal64 R64(std::vector<Real64> values) {
    VecReal64 v;
    if (!values.empty()) v.Import(values.data(), static_cast<Int32>(values.size()));
    return v;
}

// Reads through operator[] and GetSize, so it sees the current view and not the allocation behind
// it.
std::vector<Real64> Els(const VecReal64& v) {
    std::vector<Real64> out;
    for (Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

std::vector<Int32> Els(const VecInt32& v) {
    std::vector<Int32> out;
    for (Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

VecInt32 I32(std::vector<Int32> values) {
    VecInt32 v;
    if (!values.empty()) v.Import(values.data(), static_cast<Int32>(values.size()));
    return v;
}

// Each element equals its own index, so a result shows directly which source positions were taken.
VecReal64 Seq(Int32 n) {
    VecReal64 v;
    v.Ramp(n, 0, 1);
    return v;
}

}  // namespace

// Each case builds its result from src = {0, ..., 9}.
TEST(VecUtils, CopyFamily) {
    struct Case {
        const char* what;
        // Builds and returns its own destination; the source is const and shared by the whole
        // table.
        std::function<VecReal64(const VecReal64&)> run;
        std::vector<Real64> expected;
    };
    const std::vector<Case> cases = {
        {"copy 3 from 5", [](const VecReal64& s) { VecReal64 d(20); VecUtils::Copy(d, s, 5, 3); return d; }, {5, 6, 7}},
        {"copy to the end", [](const VecReal64& s) { VecReal64 d; VecUtils::Copy(d, s, 5, -1); return d; },
         {5, 6, 7, 8, 9}},
        {"copy of an empty vector", [](const VecReal64&) { VecReal64 d(4); VecUtils::Copy(d, VecReal64(), 0, -1); return d; },
         {}},
        {"insert keeps the size",
         [](const VecReal64& s) {
             VecReal64 d;
             d.Set(-1, 12);
             // Source elements 2 to 6 go to positions 7 to 11, which just fills the 12 elements.
             // Insert overwrites and does not grow the destination.
             VecUtils::Insert(d, 7, s, 2, 5);
             return d;
         },
         {-1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, 6}},
        {"insert of nothing at the end",
         [](const VecReal64& s) {
             VecReal64 d;
             d.Set(-1, 2);
             // An offset equal to the size is accepted here because nothing is written.
             VecUtils::Insert(d, 2, s, 0, 0);
             return d;
         },
         {-1, -1}},
        {"concat", [](const VecReal64&) { VecReal64 d; VecUtils::Concat(d, R64({1, 2}), R64({3})); return d; }, {1, 2, 3}},
        {"concat sub-ranges",
         [](const VecReal64& s) {
             VecReal64 d;
             // A length of -1 means up to the end, so the first part is {8, 9}; the second takes
             // two elements from index 1.
             VecUtils::Concat(d, s, 8, -1, s, 1, 2);
             return d;
         },
         {8, 9, 1, 2}},
        {"append", [](const VecReal64&) { VecReal64 d = R64({1, 2}); VecUtils::Append(d, R64({3})); return d; },
         {1, 2, 3}},
        {"prepend", [](const VecReal64&) { VecReal64 d = R64({1, 2}); VecUtils::Prepend(d, R64({0})); return d; },
         {0, 1, 2}},
        {"append to itself", [](const VecReal64&) { VecReal64 d = R64({1, 2}); VecUtils::Append(d, d); return d; },
         {1, 2, 1, 2}},
        {"copy from itself",
         [](const VecReal64& s) {
             VecReal64 d(s);
             d.Trim(2, 6);  // a narrowed view: the copy must read the view, not the allocation
             // The view is {2, ..., 6}, so offset 1 gives 3, 4, 5. Reading from the start of the
             // allocation would give 1, 2, 3.
             VecUtils::Copy(d, d, 1, 3);
             return d;
         },
         {3, 4, 5}},
        {"overlapping insert into itself",
         [](const VecReal64& s) {
             VecReal64 d(s);
             // Elements 0 to 3 move to positions 1 to 4. A plain forward copy would read values it
             // had just overwritten and spread the first 0 over all four places.
             VecUtils::Insert(d, 1, d, 0, 4);
             return d;
         },
         {0, 0, 1, 2, 3, 5, 6, 7, 8, 9}},
    };
    const VecReal64 src = Seq(10);
    for (const Case& c : cases) EXPECT_EQ(Els(c.run(src)), c.expected) << c.what;
}

TEST(VecUtils, ResamplingDuplicationAndDeletion) {
    const VecReal64 x = R64({1, 2, 3, 4, 5});
    VecReal64 d;
    // Element k lands at 2k + 1 and the other places are zero.
    VecUtils::Upsample(d, x, 2, 1);
    EXPECT_EQ(Els(d), (std::vector<Real64>{0, 1, 0, 2, 0, 3, 0, 4, 0, 5}));
    // Takes indices 1 and 3; phase 0 below takes 0, 2 and 4. The result length therefore depends
    // on the phase as well as on the factor.
    VecUtils::Downsample(d, x, 2, 1);
    EXPECT_EQ(Els(d), (std::vector<Real64>{2, 4}));
    VecUtils::Downsample(d, x, 2, 0);
    EXPECT_EQ(Els(d), (std::vector<Real64>{1, 3, 5}));
    // Index 2 is taken and the next one, 5, is past the end, so one element remains.
    VecUtils::Downsample(d, x, 3, 2);
    EXPECT_EQ(Els(d), (std::vector<Real64>{3}));
    VecCplx32 c(2);
    c[1] = Cplx32(1, -1);
    VecCplx32 up;
    VecUtils::Upsample(up, c, 3, 0);
    ASSERT_EQ(up.GetSize(), 6);
    // Element 1 lands at 3 * 1 + 0; the places after it are filled with complex zeros.
    EXPECT_EQ(up[3], Cplx32(1, -1));
    EXPECT_EQ(up[4], Cplx32(0, 0));

    VecUtils::Duplicate(d, Seq(5), 3);
    EXPECT_EQ(Els(d), (std::vector<Real64>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));

    VecReal64 y = Seq(6);
    // The indices refer to the vector as it was before the call: 0, 3 and 4 leave {1, 2, 5}.
    // Deleting one at a time without adjusting them would hit the wrong elements.
    VecUtils::DeleteElement(y, I32({0, 3, 4}));
    EXPECT_EQ(Els(y), (std::vector<Real64>{1, 2, 5}));
    VecUtils::DeleteElement(y, 1);
    EXPECT_EQ(Els(y), (std::vector<Real64>{1, 5}));
    VecReal64 one = R64({7});
    VecUtils::DeleteElement(one, 0);
    EXPECT_EQ(one.GetSize(), 0);

    VecCplx64 all(3);
    VecUtils::DeleteElement(all, I32({0, 1, 2}));
    EXPECT_EQ(all.GetSize(), 0);

    VecReal64 picked;
    // Indices may repeat and come in any order, unlike those for DeleteElement, which must
    // increase.
    VecUtils::CopyByIndex(picked, R64({10, 11, 12}), I32({2, 2, 0}));
    EXPECT_EQ(Els(picked), (std::vector<Real64>{12, 12, 10}));

    VecInt32 flipped = I32({1, 2, 3});
    VecUtils::Flip(flipped);
    EXPECT_EQ(Els(flipped), (std::vector<Int32>{3, 2, 1}));
}

TEST(VecUtils, ConversionsTruncateSaturateAndRound) {
    // 1.7 and -1.7 both move toward zero. 3.0e9 is above INT_MAX, where a plain cast would be
    // undefined behaviour, so the conversion has to clamp.
    VecReal32 f(3);
    f[0] = 1.7f;
    f[1] = -1.7f;
    f[2] = 3.0e9f;
    VecInt32 i;
    VecUtils::Convert(i, f);
    EXPECT_EQ(Els(i), (std::vector<Int32>{1, -1, INT_MAX}));
    VecReal32 back;
    // 16777217 is 2^24 + 1, the first positive integer a float cannot hold. It lies midway between
    // two floats and goes to the even one; a double holds it exactly.
    VecUtils::Convert(back, I32({16777217, -3}));
    EXPECT_EQ(back[0], 16777216.0f);  // nearest float
    VecReal64 exact;
    VecUtils::Convert(exact, I32({16777217}));
    EXPECT_EQ(exact[0], 16777217.0);
    VecReal32 empty(5);
    VecUtils::Convert(empty, VecReal64());
    EXPECT_EQ(empty.GetSize(), 0);
}

// The stable index sort of the reference data, in every element type and both directions.
TEST(VecUtils, SortIsStableInBothDirections) {
    // The value 2.5 occurs at indices 0 and 4, and 0 comes first in both orders. Descending is
    // therefore not the ascending order reversed, which would put 4 before 0.
    const std::vector<Real64> data = {2.5, -1.5, 88.1, 10.2, 2.5};
    const std::vector<Int32> ascend = {1, 0, 4, 3, 2};
    const std::vector<Int32> descend = {2, 3, 0, 4, 1};
    for (auto dir : {VecUtils::Ascend, VecUtils::Descend}) {
        const std::vector<Int32>& order = dir == VecUtils::Ascend ? ascend : descend;
        VecReal64 d = R64(data);
        VecInt32 idx;
        VecUtils::Sort(d, idx, dir);
        EXPECT_EQ(Els(idx), order);
        // idx[k] is the place where sorted element k stood before the sort.
        for (Int32 k = 0; k < 5; ++k) EXPECT_EQ(d[k], data[static_cast<std::size_t>(order[k])]);

        VecReal32 f{R64(data)};
        VecUtils::Sort(f, idx, dir);
        EXPECT_EQ(Els(idx), order);
        // The same data cut to integers keeps its order and its tie, so the same index lists
        // apply.
        VecInt32 n = I32({2, -1, 88, 10, 2});
        VecUtils::Sort(n, idx, dir);
        EXPECT_EQ(Els(idx), order);
        VecCplx64 c;
        // With equal real and imaginary parts the magnitudes are |x| times the root of 2. Since
        // 1.5 < 2.5, they rank the elements just as the real parts do.
        c.Import(data.data(), data.data(), 5);
        VecUtils::Sort(c, idx, dir);
        EXPECT_EQ(Els(idx), order);
        for (Int32 k = 0; k < 5; ++k) EXPECT_EQ(c[k].re, data[static_cast<std::size_t>(order[k])]);
        VecCplx32 s(c);
        VecUtils::Sort(s, dir);
        EXPECT_TRUE(s == VecCplx32(c));  // already in order: stays
    }
}

// Against std::stable_sort on many ties, as an independent reference for the index output.
TEST(VecUtils, SortMatchesStableSortOnManyTies) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-5, 5);
    for (int trial = 0; trial < 20; ++trial) {
        const Int32 n = 1 + trial * 37;
        std::vector<Real64> data(static_cast<std::size_t>(n));
        // Gives 11 possible values from -2.5 to 2.5, while n grows from 1 to 704, so long runs of
        // equal elements are certain in the larger trials.
        for (Real64& x : data) x = value(rng) * 0.5;
        for (auto dir : {VecUtils::Ascend, VecUtils::Descend}) {
            std::vector<Int32> expected(static_cast<std::size_t>(n));
            std::iota(expected.begin(), expected.end(), 0);
            // A strict comparison in each direction leaves equal elements in index order, which is
            // the rule the index output must follow.
            std::stable_sort(expected.begin(), expected.end(), [&](Int32 a, Int32 b) {
                return dir == VecUtils::Ascend ? data[static_cast<std::size_t>(a)] < data[static_cast<std::size_t>(b)]
                                               : data[static_cast<std::size_t>(a)] > data[static_cast<std::size_t>(b)];
            });
            VecReal64 v = R64(data);
            VecInt32 idx;
            VecUtils::Sort(v, idx, dir);
            ASSERT_EQ(Els(idx), expected) << "n " << n;
        }
    }
}

using VecUtilsDeathTest = testing::Test;

TEST_F(VecUtilsDeathTest, PreconditionsStopAtTheirAssertions) {
    // The first string is a regular expression matched against the assertion text, hence the
    // escaped brackets and plus signs; rewording an assertion means changing it here too. Insert
    // fails because 10 + 5 exceeds 12. Downsample with phase 1 passes the phase check for factor 2
    // but points past a one-element vector, so the index check stops it.
    const std::vector<oxv_test::DeathCase> cases = {
        {"\\(offs1>=0 && offs1<src1.GetSize\\(\\)\\) \\|\\| \\(offs1==0 && src1.GetSize\\(\\)==0\\)",
         [] { VecReal64 d; VecUtils::Copy(d, Seq(10), 10, 0); }},
        {"offsdst\\+len1\\+len2 <= dst.GetSize\\(\\)",
         [] { VecReal64 d(12); VecUtils::Insert(d, 10, Seq(10), 2, 5); }},
        {"len1>=0 && offs1\\+len1<=src1.GetSize\\(\\)", [] { VecReal64 d; VecUtils::Copy(d, Seq(10), 5, 6); }},
        {"offsdst>=0", [] { VecReal64 d(3); VecUtils::Insert(d, -1, Seq(3), 0, 1); }},
        {"idx>=0 && idx<m_size", [] { VecReal64 d; VecUtils::Downsample(d, R64({1}), 2, 1); }},
        {"downFactor>0 && phase>=0 && phase<downFactor", [] { VecReal64 d; VecUtils::Downsample(d, Seq(4), 2, 2); }},
        {"upFactor>0 && phase >=0 && phase<upFactor", [] { VecReal64 d; VecUtils::Upsample(d, Seq(4), 0, 0); }},
        {"srcdst.GetSize\\(\\)>0", [] { VecReal64 d; VecUtils::Flip(d); }},
        {"srcdst.GetSize\\(\\)>0", [] { VecInt32 d; VecUtils::Sort(d, VecUtils::Ascend); }},
        {"idxVal>idx\\[idxIdx-1\\]", [] { VecReal64 d = Seq(5); VecUtils::DeleteElement(d, I32({3, 1})); }},
        {"dupFactor>0", [] { VecReal64 d; VecUtils::Duplicate(d, Seq(2), 0); }},
        {"idx.Max\\(\\)<src.GetSize\\(\\)", [] { VecReal64 d; VecUtils::CopyByIndex(d, Seq(2), I32({2})); }},
    };
    oxv_test::ExpectEachDies(cases);
}
