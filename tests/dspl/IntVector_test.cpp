/*
 * Checks the integer vectors of DSPL: saturating arithmetic, extremes, fills and ramps, raw import
 * and export, assignment, comparison with a tolerance, and the assertions that stop misuse. Small
 * builders turn brace lists into vectors, and Elements copies the live elements back into a
 * std::vector so that whole results compare in one expectation. The arithmetic and death tests run
 * tables of closures. The others call one method after another on the same objects, so the order
 * of their statements matters.
 */
#include "dspl/infra/IntVector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "dspl/selftest/VectorOf.h"
#include "support/DeathCases.h"

using namespace DSPL;

namespace {

using selftest::VectorOf;

VecInt16 I16(std::initializer_list<Int16> v) { return VectorOf<VecInt16>(v); }
VecInt32 I32(std::initializer_list<Int32> v) { return VectorOf<VecInt32>(v); }
VecUInt32 U32(std::initializer_list<UInt32> v) { return VectorOf<VecUInt32>(v); }
VecReal32 R32(std::initializer_list<Real32> v) { return VectorOf<VecReal32>(v); }
VecReal64 R64(std::initializer_list<Real64> v) { return VectorOf<VecReal64>(v); }

template <typename V>
auto Elements(const V& v) {
    // Adding 0 promotes 8- and 16-bit elements to int, so their results compare directly with a
    // std::vector<int>.
    std::vector<decltype(v[0] + 0)> out;
    for (Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

}  // namespace

// Results beyond the element type stick at its limits.
TEST(IntVector, ArithmeticAndSumsSaturate) {
    struct Case {
        const char* what;
        std::function<std::vector<int>()> run;
        std::vector<int> expected;
    };
    // Each closure returns its result as int, so one table serves both element widths.
    const std::vector<Case> cases = {
        {"Int16 sum",
         [] { return std::vector<int>{I16({30000, 30000}).Sum()}; },
         {32767}},
        {"Int16 add",
         [] {
             VecInt16 a = I16({30000, 30000});
             // 30000 + 10000 = 40000 passes 32767, so both elements stick there.
             a.Add(I16({10000, 10000}));
             const auto e = Elements(a);
             return std::vector<int>(e.begin(), e.end());
         },
         {32767, 32767}},
        {"Int16 sub",
         [] {
             VecInt16 a = I16({-30000});
             a.Sub(I16({10000}));
             return std::vector<int>{a[0]};
         },
         {-32768}},
        {"Int16 mul const",
         [] {
             VecInt16 a = I16({300, -300, 3});
             // 300 * 200 = 60000 and its negative stick at the two limits, while 3 * 200 = 600
             // fits and stays exact.
             a.Mul(static_cast<Int16>(200));
             const auto e = Elements(a);
             return std::vector<int>(e.begin(), e.end());
         },
         {32767, -32768, 600}},
        {"Int32 add const",
         [] {
             VecInt32 a = I32({INT_MAX - 1, INT_MIN + 1});
             // The first element passes INT_MAX by 4 and sticks. The second stays in range and
             // must be exact.
             a.Add(5);
             const auto e = Elements(a);
             return std::vector<int>(e.begin(), e.end());
         },
         {INT_MAX, INT_MIN + 6}},
        {"Int32 sub and mul",
         [] {
             VecInt32 a = I32({INT_MIN + 1, 70000});
             a.Sub(I32({5, 0}));
             // The first element already sticks at INT_MIN, and multiplying by 1 keeps it there.
             // 70000 * 70000 = 4.9e9 passes INT_MAX.
             a.Mul(I32({1, 70000}));
             const auto e = Elements(a);
             return std::vector<int>(e.begin(), e.end());
         },
         {INT_MIN, INT_MAX}},
        {"Int32 sum", [] { return std::vector<int>{I32({INT_MAX, 1, 1}).Sum()}; }, {INT_MAX}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(IntVector, ExtremesReportTheFirstOccurrence) {
    const VecInt16 a = I16({3, -7, 9, 9, -7});
    Int16 v = 0;
    Int32 i = -1;
    // 9 stands at indices 2 and 3, and -7 at 1 and 4; the lower index must be reported.
    a.Max(v, i);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(i, 2);
    a.Min(v, i);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(i, 1);
    const VecInt32 b = I32({4, 4, 1});
    Int32 w = 0;
    b.Max(w, i);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(b.Min(), 1);
}

TEST(IntVector, SetRampAndReuseOfCapacity) {
    VecInt16 a(3);
    // A size argument of 0 keeps the present three elements; the 5 below enlarges the vector.
    a.Set(7, 0);
    EXPECT_EQ(Elements(a), (std::vector<int>{7, 7, 7}));
    a.Set(7, 5);
    EXPECT_EQ(a.GetCapacity(), 5);
    EXPECT_EQ(Elements(a), (std::vector<int>{7, 7, 7, 7, 7}));
    VecUInt32 u(2);
    u.Set(0xFFFFFFFFu, 0);
    EXPECT_EQ(u[1], 0xFFFFFFFFu);

    VecInt32 r;
    r.Ramp(4, 10, -3);
    EXPECT_EQ(Elements(r), (std::vector<int>{10, 7, 4, 1}));
    r.Ramp(3, INT_MAX, 1);  // 32-bit two's complement wrap
    EXPECT_EQ(Elements(r), (std::vector<int>{INT_MAX, INT_MIN, INT_MIN + 1}));

    VecInt32 big(10);
    // Keeping the address makes a reallocation visible: importing 3 elements into room for 10 must
    // reuse the buffer.
    const Int32* start = big.GetPtr(0);
    const Int32 src[3] = {1, 2, 3};
    big.Import(src, 3);
    EXPECT_EQ(big.GetCapacity(), 10);
    EXPECT_EQ(big.GetPtr(0), start);
    EXPECT_EQ(Elements(big), (std::vector<int>{1, 2, 3}));
    Int32 out[2] = {};
    big.Export(out, 2);
    EXPECT_EQ(out[1], 2);

    VecUInt8 bytes;
    const UInt8 raw[2] = {0, 255};
    bytes.Import(raw, 2);
    UInt8 back[2] = {};
    bytes.Export(back, 2);
    EXPECT_EQ(back[1], 255);
}

TEST(IntVector, AssignmentRulesPerClass) {
    // VecInt32 reuses its capacity and accepts an empty source.
    VecInt32 dst(8);
    dst = I32({1, 2});
    EXPECT_EQ(dst.GetCapacity(), 8);
    dst = VecInt32();
    EXPECT_EQ(dst.GetSize(), 0);
    // The byte, 16-bit and unsigned vectors always take exactly the source's size.
    VecInt16 s(8);
    s = I16({1, 2});
    EXPECT_EQ(s.GetCapacity(), 2);
    VecUInt8 b(8);
    b = VecUInt8(3);
    EXPECT_EQ(b.GetCapacity(), 3);
    VecUInt32 u(1);
    VecUInt32 w = U32({5, 6, 7});
    // Leaves {6, 7}, so the assignment below must copy from 6 on and take a capacity of 2, not the
    // former 3.
    w.Trim(1, 2);
    u = w;
    EXPECT_EQ(u.GetCapacity(), 2);
    EXPECT_EQ(u[0], 6u);
    // Self-assignment must keep the data; releasing the target's buffer before copying would
    // destroy the source.
    u = u;
    EXPECT_EQ(u[1], 7u);

    VecInt32 fromReal;
    // Fractions are cut toward zero, and 3.0e9 lies above INT_MAX and sticks there.
    fromReal = R32({1.7f, -1.7f, 3.0e9f});
    EXPECT_EQ(Elements(fromReal), (std::vector<int>{1, -1, INT_MAX}));
    fromReal.Import(R64({-3.0e9, 2.999}));
    EXPECT_EQ(Elements(fromReal), (std::vector<int>{INT_MIN, 2}));
}

TEST(IntVector, IsEqualWithIntegerTolerance) {
    // Different sizes are unequal whatever the tolerance.
    EXPECT_FALSE(VecInt32(3).IsEqual(VecInt32(4), 100));
    EXPECT_TRUE(VecInt16().IsEqual(VecInt16(0), 0));
    // The difference 65535 does not fit in 16 bits, so it has to be formed in a wider type. The
    // tolerance itself still counts as equal.
    EXPECT_TRUE(I16({-32768}).IsEqual(I16({32767}), 65535));
    EXPECT_FALSE(I16({-32768}).IsEqual(I16({32767}), 65534));
    EXPECT_TRUE(I32({5, 9}).IsEqual(I32({7, 9}), 2));
    EXPECT_FALSE(I32({5, 9}).IsEqual(I32({8, 9}), 2));
    // Unsigned words differ in wrapping 32-bit arithmetic: 0 and 0xFFFFFFFF are 1 apart.
    EXPECT_TRUE(U32({0}).IsEqual(U32({0xFFFFFFFFu}), 1));
    // The most negative 32-bit difference is the largest, not a small one.
    EXPECT_FALSE(I32({INT_MIN}).IsEqual(I32({0}), INT_MAX));
}

using IntVectorDeathTest = testing::Test;

TEST_F(IntVectorDeathTest, PreconditionsStopAtTheirAssertions) {
    // The patterns contain __null because GCC's headers define NULL that way and the assertion
    // prints its expanded expression. The first three show that these classes refuse an empty
    // source, which VecInt32 accepts.
    const std::vector<oxv_test::DeathCase> cases = {
        {"rhs.m_pBuf !=__null", [] { VecInt16 a(2); a = VecInt16(0); }},
        {"rhs.m_pBuf !=__null", [] { VecUInt8 a; a = VecUInt8(); }},
        {"rhs.m_pBuf !=__null", [] { VecUInt32 a; a = VecUInt32(); }},
        {"len>=0", [] { VecInt32 a; a.Ramp(-1, 0, 1); }},
        {"tolerance>=0", [] { VecInt32(1).IsEqual(VecInt32(1), -1); }},
        {"m_size==other.m_size", [] { VecInt16 a(2); a.Add(VecInt16(3)); }},
        {"pSrc!=__null", [] { VecInt16 a; a.Import(nullptr, 1); }},
        {"pDest!=__null && len <=m_size", [] { VecInt32 a(1); Int32 out[2]; a.Export(out, 2); }},
    };
    oxv_test::ExpectEachDies(cases);
}
