// Arithmetic kernels: operand order of the in-place forms, integer saturation, the timing of
// the division-by-zero exception, complex products against std::complex, byte logic.

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TargetLib.h"

using namespace DSPL;

namespace {

// Calls the element-wise arithmetic functions of TargetLib on small arrays and compares the
// results with values worked out by hand or with std::complex. The in-place functions take the
// source or constant first and the destination second, and they overwrite the destination, so
// several tests feed one result into the next call. Integer functions are checked at the ends of
// their range, and divisions at zero and near-zero divisors. Most comparisons are exact because
// the inputs are chosen to give exactly representable results.
TEST(TargetLibArith, InPlaceFormsTakeTheDestinationAsLeftOperand) {
    Real32 src[] = {1, 2}, dst[] = {10, 20};
    // The result is dst - src, so 10 - 1 = 9 and 20 - 2 = 18. The reverse order would give -9 and
    // -18.
    TargetLib::Sub_32f_I(src, dst, 2);
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(dst[1], 18);
    Real32 d2[] = {10, 20}, s2[] = {2, 4};
    TargetLib::Div_32f_I(s2, d2, 2);
    EXPECT_EQ(d2[0], 5);
    EXPECT_EQ(d2[1], 5);
    Real64 d3[] = {10, 20};
    TargetLib::SubC_64f_I(3, d3, 2);
    EXPECT_EQ(d3[1], 17);
    // The subtraction above left {7, 17} in d3, so the first element becomes 7 / 4 = 1.75.
    TargetLib::DivC_64f_I(4, d3, 2);
    EXPECT_EQ(d3[0], 1.75);
    Cplx64 c[] = {{1, 1}};
    TargetLib::SubC_64fc_I(Cplx64(0, 3), c, 1);
    // (1 + j) - 3j = 1 - 2j, which is the input of the division that follows.
    EXPECT_EQ(c[0], Cplx64(1, -2));
    TargetLib::DivC_64fc_I(Cplx64(0, 1), c, 1);  // (1 - 2j) / j = -2 - j
    EXPECT_EQ(c[0], Cplx64(-2, -1));
}

TEST(TargetLibArith, IntegerFormsSaturate) {
    // Each run works on a single element and widens the result to Int32, so one table can hold
    // 16-bit and 32-bit, signed and unsigned functions.
    struct Case { const char* name; std::function<Int32()> run; Int32 expected; };
    // Results outside the type's range are clipped: 30000 + 10000 gives 32767 and -300 * 300 gives
    // -32768. The last argument of the 16u functions divides by a power of two, so (12 - 2) / 4 =
    // 2.5, while -1 doubles 40000 to 80000, which clips to 65535. Halves round to the even
    // neighbour: 2.5 becomes 2 and 3.5 becomes 4. The smallest Int32 has no positive counterpart,
    // so its absolute value clips too.
    const Case cases[] = {
        {"AddC_16s_I", [] { Int16 v = 30000; TargetLib::AddC_16s_I(10000, &v, 1); return Int32(v); }, 32767},
        {"SubC_16s_I", [] { Int16 v = -30000; TargetLib::SubC_16s_I(10000, &v, 1); return Int32(v); }, -32768},
        {"MulC_16s_I", [] { Int16 v = -300; TargetLib::MulC_16s_I(300, &v, 1); return Int32(v); }, -32768},
        {"Add_16s_I", [] { Int16 s = 20000, v = 20000; TargetLib::Add_16s_I(&s, &v, 1); return Int32(v); }, 32767},
        {"Sub_16s_I", [] { Int16 s = 20000, v = -20000; TargetLib::Sub_16s_I(&s, &v, 1); return Int32(v); }, -32768},
        {"Mul_16s_I", [] { Int16 s = 200, v = 200; TargetLib::Mul_16s_I(&s, &v, 1); return Int32(v); }, 32767},
        {"Mul_16s_I exact", [] { Int16 s = -7, v = 9; TargetLib::Mul_16s_I(&s, &v, 1); return Int32(v); }, -63},
        {"AddC_32s_I", [] { Int32 v = 2147483000; TargetLib::AddC_32s_I(1000, &v, 1); return v; }, 2147483647},
        {"SubC_32s_I", [] { Int32 v = -2147483000; TargetLib::SubC_32s_I(1000, &v, 1); return v; }, -2147483647 - 1},
        {"MulC_32s_I", [] { Int32 v = 100000; TargetLib::MulC_32s_I(-100000, &v, 1); return v; }, -2147483647 - 1},
        {"Add_32s_I", [] { Int32 s = 2000000000, v = 2000000000; TargetLib::Add_32s_I(&s, &v, 1); return v; }, 2147483647},
        {"Sub_32s_I", [] { Int32 s = 5, v = 12; TargetLib::Sub_32s_I(&s, &v, 1); return v; }, 7},
        {"Mul_32s_I", [] { Int32 s = 65536, v = 65536; TargetLib::Mul_32s_I(&s, &v, 1); return v; }, 2147483647},
        {"Abs_32s min", [] { Int32 s = -2147483647 - 1, v; TargetLib::Abs_32s(&s, &v, 1); return v; }, 2147483647},
        {"Abs_32s", [] { Int32 s = -5, v; TargetLib::Abs_32s(&s, &v, 1); return v; }, 5},
        {"SubC_16u below 0", [] { UInt16 s = 5, v; TargetLib::SubC_16u(&s, 10, &v, 1, 0); return Int32(v); }, 0},
        {"SubC_16u", [] { UInt16 s = 65535, v; TargetLib::SubC_16u(&s, 1, &v, 1, 0); return Int32(v); }, 65534},
        {"SubC_16u scaled", [] { UInt16 s = 12, v; TargetLib::SubC_16u(&s, 2, &v, 1, 2); return Int32(v); }, 2},  // 2.5 -> 2
        {"DivC_16u_I 2.5", [] { UInt16 v = 5; TargetLib::DivC_16u_I(2, &v, 1, 0); return Int32(v); }, 2},
        {"DivC_16u_I 3.5", [] { UInt16 v = 7; TargetLib::DivC_16u_I(2, &v, 1, 0); return Int32(v); }, 4},
        {"DivC_16u_I 2.33", [] { UInt16 v = 7; TargetLib::DivC_16u_I(3, &v, 1, 0); return Int32(v); }, 2},
        {"DivC_16u_I scaled", [] { UInt16 v = 40000; TargetLib::DivC_16u_I(1, &v, 1, -1); return Int32(v); }, 65535},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

// Constant forms refuse before touching the data; array forms compute every element first.
TEST(TargetLibArith, DivisionByZeroThrows12001WithItsTiming) {
    // Every case works on the same three doubles whatever its element type, so the checks after
    // the loop's try block can be shared.
    struct Case {
        const char* name;
        std::function<void(std::vector<Real64>&)> run;  // operates on a 3-element working copy
        // True for the array forms, where the other elements must already hold their quotients
        // when the exception leaves the function.
        bool touchedBeforeThrow;
    };
    const Case cases[] = {
        {"DivC_32f_I", [](std::vector<Real64>& d) {
             Real32 f[3] = {Real32(d[0]), Real32(d[1]), Real32(d[2])};
             // The kernel leaves by an exception, so a plain copy after the call would never run.
             // The destructor runs while the stack unwinds and writes the local array back to d,
             // which lets the caller see what the kernel had done by then.
             struct Restore { std::vector<Real64>& d; Real32* f; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = f[i]; } } r{d, f};
             TargetLib::DivC_32f_I(0.0f, f, 3);
         }, false},
        {"DivC_64f_I", [](std::vector<Real64>& d) { TargetLib::DivC_64f_I(-0.0, d.data(), 3); }, false},
        {"DivC_32fc_I", [](std::vector<Real64>& d) {
             Cplx32 c[3] = {{Real32(d[0]), 0}, {Real32(d[1]), 0}, {Real32(d[2]), 0}};
             // Only the real parts are copied back. The imaginary parts of the data and of the
             // divisors are all zero here.
             struct Restore { std::vector<Real64>& d; Cplx32* c; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = c[i].re; } } r{d, c};
             TargetLib::DivC_32fc_I(Cplx32(0, 0), c, 3);
         }, false},
        {"DivC_64fc_I", [](std::vector<Real64>& d) {
             Cplx64 c[3] = {{d[0], 0}, {d[1], 0}, {d[2], 0}};
             struct Restore { std::vector<Real64>& d; Cplx64* c; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = c[i].re; } } r{d, c};
             TargetLib::DivC_64fc_I(Cplx64(0, 0), c, 3);
         }, false},
        {"DivC_16u_I", [](std::vector<Real64>& d) {
             // The values 8, 6 and 12 fit in UInt16 and return to double unchanged, so the
             // untouched check can compare exactly.
             UInt16 u[3] = {UInt16(d[0]), UInt16(d[1]), UInt16(d[2])};
             struct Restore { std::vector<Real64>& d; UInt16* u; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = u[i]; } } r{d, u};
             TargetLib::DivC_16u_I(0, u, 3, 0);
         }, false},
        {"Div_32f_I", [](std::vector<Real64>& d) {
             // The zero divisor sits in the middle, so the third element shows whether the loop
             // went on after meeting it.
             Real32 f[3] = {Real32(d[0]), Real32(d[1]), Real32(d[2])}, s[3] = {2, 0, 4};
             struct Restore { std::vector<Real64>& d; Real32* f; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = f[i]; } } r{d, f};
             TargetLib::Div_32f_I(s, f, 3);
         }, true},
        {"Div_64f_I", [](std::vector<Real64>& d) { const Real64 s[3] = {2, 0, 4}; TargetLib::Div_64f_I(s, d.data(), 3); }, true},
        {"Div_32fc_I", [](std::vector<Real64>& d) {
             Cplx32 c[3] = {{Real32(d[0]), 0}, {Real32(d[1]), 0}, {Real32(d[2]), 0}}, s[3] = {{2, 0}, {0, 0}, {4, 0}};
             struct Restore { std::vector<Real64>& d; Cplx32* c; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = c[i].re; } } r{d, c};
             TargetLib::Div_32fc_I(s, c, 3);
         }, true},
        {"Div_64fc_I", [](std::vector<Real64>& d) {
             Cplx64 c[3] = {{d[0], 0}, {d[1], 0}, {d[2], 0}}, s[3] = {{2, 0}, {0, 0}, {4, 0}};
             struct Restore { std::vector<Real64>& d; Cplx64* c; ~Restore() { for (int i = 0; i < 3; ++i) d[i] = c[i].re; } } r{d, c};
             TargetLib::Div_64fc_I(s, c, 3);
         }, true},
    };
    for (const Case& c : cases) {
        // A new vector for each case keeps one case's changes out of the next. 8 and 12 divide
        // evenly by 2 and 4, which allows exact checks.
        std::vector<Real64> data = {8, 6, 12};
        try {
            c.run(data);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const DSPLException& e) {
            EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::DivideByZeroError) << c.name;
            // Compares the text of the two strings, not their addresses.
            EXPECT_STREQ(e.GetMessage(), "divide-by-zero error") << c.name;
            // Looks only for the name inside the path, since the directory part depends on where
            // the build runs.
            EXPECT_NE(std::string(e.GetSourceFile()).find("TargetLib"), std::string::npos) << c.name;
            EXPECT_GT(e.GetLine(), 0) << c.name;
        }
        // The middle element is left unchecked for the array forms, because only its neighbours
        // have an ordinary quotient.
        if (c.touchedBeforeThrow) {
            EXPECT_EQ(data[0], 4) << c.name;   // 8 / 2
            EXPECT_EQ(data[2], 3) << c.name;   // 12 / 4: elements after the zero divisor computed too
        } else {
            EXPECT_EQ(data, (std::vector<Real64>{8, 6, 12})) << c.name;
        }
    }
}

TEST(TargetLibArith, ArrayDivisionGivesIeeeQuotientsOnlyWhenNoDivisorIsZero) {
    Real64 d[] = {1, -1, 1e-300};
    // 1e-320 is subnormal but not zero, so a kernel that took it for zero would throw here. 1 /
    // 1e-320 is beyond the range of double and gives infinity, and 1e-300 / 1e300 is too small for
    // it and gives 0.
    const Real64 s[] = {1e-320, 3, 1e300};  // tiny but non-zero divisors do not throw
    EXPECT_NO_THROW(TargetLib::Div_64f_I(s, d, 3));
    EXPECT_TRUE(std::isinf(d[0]));
    EXPECT_DOUBLE_EQ(d[1], -1.0 / 3.0);
    EXPECT_EQ(d[2], 0.0);
}

// Complex products of the vectorised loops against std::complex, for odd lengths and
// misaligned starts.
TEST(TargetLibArith, ComplexProductsMatchStdComplex) {
    // The fixed seed makes each run use the same numbers.
    std::mt19937 gen(3);
    std::uniform_real_distribution<Real32> dist(-10, 10);
    std::vector<Cplx32> a(40), b(40);
    for (auto& z : a) z = Cplx32(dist(gen), dist(gen));
    for (auto& z : b) z = Cplx32(dist(gen), dist(gen));
    for (int offset = 0; offset < 3; ++offset) {
        // The highest index used is 2 + 33 = 35, which stays inside the 40 elements and includes
        // the one read by the past-the-end check.
        for (Int32 len : {1, 3, 7, 17, 33}) {
            std::vector<Cplx32> out(40), inPlace(a.begin(), a.end()), scaled(a.begin(), a.end());
            TargetLib::Mul_32fc(a.data() + offset, b.data() + offset, out.data() + offset, len);
            TargetLib::Mul_32fc_I(b.data() + offset, inPlace.data() + offset, len);
            TargetLib::MulC_32fc_I(Cplx32(0.5f, -2.0f), scaled.data() + offset, len);
            for (Int32 i = offset; i < offset + len; ++i) {
                const std::complex<Real64> x(a[i].re, a[i].im), y(b[i].re, b[i].im);
                // The expected values are formed in double, so their own error does not count.
                // With parts up to 10, a product part can reach 200, where neighbouring floats are
                // about 1.5e-5 apart, so 1e-4 allows a few rounding steps.
                const std::complex<Real64> p = x * y, q = x * std::complex<Real64>(0.5, -2.0);
                EXPECT_NEAR(out[i].re, p.real(), 1e-4);
                EXPECT_NEAR(out[i].im, p.imag(), 1e-4);
                // The in-place form must round exactly as the three-array form does, so this
                // comparison has no tolerance.
                EXPECT_EQ(inPlace[i], out[i]);
                EXPECT_NEAR(scaled[i].re, q.real(), 1e-4);
                EXPECT_NEAR(scaled[i].im, q.imag(), 1e-4);
            }
            EXPECT_EQ(inPlace[offset + len], a[offset + len]);  // past the end untouched
        }
    }
    Cplx64 x[] = {{1, 2}}, y[] = {{3, -1}};
    TargetLib::Mul_64fc_I(y, x, 1);
    // (1 + 2j)(3 - j) = 3 - j + 6j + 2 = 5 + 5j.
    EXPECT_EQ(x[0], Cplx64(5, 5));
}

TEST(TargetLibArith, FloatFormsOverArrays) {
    // v goes through four calls in turn: adding w gives {1.5, 2, 2}, multiplying by w gives {0.75,
    // 8, -2}, adding 1 gives {1.75, 9, -1}, and multiplying by -2 gives {-3.5, -18, 2}. Float
    // holds each of these exactly, so whole vectors can be compared with ==.
    std::vector<Real32> v = {1, -2, 3};
    const std::vector<Real32> w = {0.5f, 4, -1};
    TargetLib::Add_32f_I(w.data(), v.data(), 3);
    EXPECT_EQ(v, (std::vector<Real32>{1.5f, 2, 2}));
    TargetLib::Mul_32f_I(w.data(), v.data(), 3);
    EXPECT_EQ(v, (std::vector<Real32>{0.75f, 8, -2}));
    TargetLib::AddC_32f_I(1, v.data(), 3);
    TargetLib::MulC_32f_I(-2, v.data(), 3);
    EXPECT_EQ(v, (std::vector<Real32>{-3.5f, -18, 2}));
    std::vector<Cplx64> c = {{1, 1}, {2, -2}};
    const std::vector<Cplx64> d = {{1, 0}, {0, 1}};
    // The sum is {2 + j, 2 - j}. The subtraction that follows must bring back the starting values,
    // of which c[0] is checked.
    TargetLib::Add_64fc_I(d.data(), c.data(), 2);
    EXPECT_EQ(c[1], Cplx64(2, -1));
    TargetLib::Sub_64fc_I(d.data(), c.data(), 2);
    EXPECT_EQ(c[0], Cplx64(1, 1));
    TargetLib::AddC_64fc_I(Cplx64(0, 1), c.data(), 2);
    TargetLib::MulC_64fc_I(Cplx64(0, 1), c.data(), 2);  // (1 + 2j) j = -2 + j
    EXPECT_EQ(c[0], Cplx64(-2, 1));
}

TEST(TargetLibArith, ByteLogic) {
    // The pairs cover a full mask, a single bit and complementary patterns: 0xAA and 0x55 share no
    // bit, so And gives 0x00 while Or and Xor both give 0xFF.
    const UInt8 a[] = {0xF0, 0x0F, 0xAA}, b[] = {0xFF, 0x01, 0x55};
    UInt8 d[3];
    TargetLib::And_8u(a, b, d, 3);
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), (std::vector<UInt8>{0xF0, 0x01, 0x00}));
    TargetLib::Or_8u(a, b, d, 3);
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), (std::vector<UInt8>{0xFF, 0x0F, 0xFF}));
    TargetLib::Xor_8u(a, b, d, 3);
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), (std::vector<UInt8>{0x0F, 0x0E, 0xFF}));
    TargetLib::Not_8u(a, d, 3);
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), (std::vector<UInt8>{0x0F, 0xF0, 0x55}));
    // Puts a back into d for the in-place calls, which from here on each work on the result of the
    // one before.
    std::memcpy(d, a, 3);
    TargetLib::And_8u_I(b, d, 3);
    TargetLib::Or_8u_I(a, d, 3);  // (a & b) | a == a
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), std::vector<UInt8>(a, a + 3));
    // d equals a at this point, so Xor with a must clear every byte, and the Not that follows
    // turns the zeros into 0xFF.
    TargetLib::Xor_8u_I(a, d, 3);
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), (std::vector<UInt8>{0, 0, 0}));
    TargetLib::Not_8u_I(d, 3);
    EXPECT_EQ(std::vector<UInt8>(d, d + 3), (std::vector<UInt8>{0xFF, 0xFF, 0xFF}));
}

}  // namespace
