// MathUtils: built-in self test and the matrix-inverse accuracy and timing report.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/selftest/VectorOf.h"
#include "dspl/utils/DSPLTimer.h"

namespace DSPL {

namespace {

// Several Real64 references below are written with 14 decimals and can be off by 5e-15 from that
// alone, so this limit cannot be tightened to the last bit without longer literals.
constexpr Real64 kDoubleTolerance = 3e-14;
constexpr const char* kGroup = "MathUtils";

// exp(j (2 pi (-0.123) n - 1)), n = 0 .. 9.
constexpr Real64 kToneRef[10][2] = {
    {0.54030230586813972, -0.84147098480789651},  {-0.20066381004743351, -0.97966016318785134},
    {-0.82762739073838039, -0.56127791877071045}, {-0.98439347670810828, 0.1759814848628204},
    {-0.58189901650969144, 0.81326104947000496},  {0.15118800600048637, 0.9885050262095772},
    {0.79838103509183487, 0.6021525743577705},    {0.99199221474946848, -0.12629903355308942},
    {0.6220257997337082, -0.78299674613988068},   {-0.10133028792908263, -0.99485283974475803},
};

// The 4 x 4 matrix of the inverse and transpose cases.
constexpr Real32 kA[4][4] = {
    {1.80f, 2.88f, 2.05f, -0.89f},
    {5.25f, -2.95f, -0.95f, -3.80f},
    {1.58f, -2.69f, -2.90f, -1.04f},
    {-1.11f, -0.66f, -0.59f, 0.80f},
};

// The three builders return vectors by value, so a case can pass a literal list straight to a
// const vector parameter or to IsEqual.
VecReal32 Real32Of(std::initializer_list<Real32> values) { return selftest::VectorOf<VecReal32>(values); }
VecReal64 Real64Of(std::initializer_list<Real64> values) { return selftest::VectorOf<VecReal64>(values); }
VecCplx32 Cplx32Of(std::initializer_list<Cplx32> values) { return selftest::VectorOf<VecCplx32>(values); }

// Absolute difference with the limit included. A NaN value makes the comparison false and so
// counts as a miss.
bool Near(Real64 value, Real64 expected, Real64 tol) { return std::fabs(value - expected) <= tol; }

// A chain of exact integer checks that stops at the first miss.
template <typename F, typename T, typename R, std::size_t N>
bool ExactChain(F f, const T (&inputs)[N], const R (&expected)[N]) {
    // Both arrays share the one deduced N, so an input list and an expected list of different
    // lengths do not compile.
    for (std::size_t i = 0; i < N; ++i) {
        if (f(inputs[i]) != expected[i]) return false;
    }
    return true;
}

// One text line per row. Six decimals hide small errors, which is why the timing report prints its
// residual separately in exponent form.
void WriteMatrix(std::FILE* out, const MatReal64& m) {
    for (Int32 i = 0; i < m.GetRows(); ++i) {
        for (Int32 j = 0; j < m.GetCols(); ++j) std::fprintf(out, "%10.6f ", m[i][j]);
        std::fprintf(out, "\n");
    }
}

}  // namespace

// Runs the numbered cases in order and hands each outcome to the recorder. A miss does not stop
// the run, so later cases are still recorded. Some cases share the vector base, so their order
// matters.
bool MathUtils::UnitTest(UnitTestRecorder& recorder) {
    const Real32 tol = SingleTolerance;
    const Real64 tol64 = kDoubleTolerance;
    auto record = [&](const char* name, bool pass) { recorder.AddTestRecord(kGroup, name, pass); };

    // 1
    {
        VecInt32 expected(5);
        expected.Set(1, 0);
        VecInt32 input(expected);
        for (Int32 i = 0; i < input.GetSize(); ++i) input[i] = -1;
        VecInt32 out;
        // Not sized here on purpose of the case: the two-vector form has to size its destination
        // from the source.
        Abs(out, input);
        record("Abs-Int32", out.IsEqual(expected, 0));
    }

    // Shared by the cases that follow: it holds nines for case 2 and is replaced by 0 .. 4 before
    // case 4. Code moved across that assignment sees other inputs.
    VecReal32 base;
    // 2
    {
        base.Set(9.0f, 5);
        VecReal32 input(base);
        for (Int32 i = 0; i < input.GetSize(); ++i) input[i] = -input[i];
        VecReal32 out;
        Abs(out, input);
        record("Abs-Real32", out.IsEqual(base, tol));
    }
    // 3
    {
        // The 3-4-5 triangle gives a magnitude of exactly 5.
        const VecCplx32 input = Cplx32Of({Cplx32(3.0f, 4.0f), Cplx32(1.0f, 0.0f)});
        VecReal32 out;
        Abs(out, input);
        record("Abs-Cplx32", out.IsEqual(Real32Of({5.0f, 1.0f}), tol));
    }
    // Cases 4, 6 and 11 to 15 read this ramp. None of them may change it, so the ones that need
    // other values work on a copy.
    base = Real32Of({0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    // 4
    {
        VecReal32 out;
        Sqr(out, base);
        record("Sqr-Real32", out.IsEqual(Real32Of({0.0f, 1.0f, 4.0f, 9.0f, 16.0f}), tol));
    }
    // 5
    {
        VecCplx64 input(5), expected(5), out(5);
        for (Int32 k = 0; k < 5; ++k) {
            input[k] = Cplx64(k, k);
            // The complex square written out, re*re - im*im and 2*re*im. With re = im = k the real
            // part cancels: k = 3 gives 0 + 18j.
            expected[k] = Cplx64(input[k].re * input[k].re - input[k].im * input[k].im, 2.0 * input[k].re * input[k].im);
        }
        Sqr(out, input);
        record("Sqr-Cplx64", out.IsEqual(expected, tol64));
    }
    // 6
    {
        VecReal32 expected(5), out;
        // The reference is computed in Real64 by the standard library and then narrowed, so it
        // does not depend on the kernel under test.
        for (Int32 k = 0; k < 5; ++k) expected[k] = static_cast<Real32>(std::sqrt(static_cast<Real64>(k)));
        Sqrt(out, base);
        record("Sqrt-Real32", out.IsEqual(expected, tol));
    }
    // 7 - 10
    {
        // in1 carries the halves and -2.8, which tell Round and Trunc apart; in2 carries the whole
        // number -2.0, which Floor and Ceil must leave alone.
        const VecCplx32 in1 = Cplx32Of({Cplx32(2.3f, -2.3f), Cplx32(-2.8f, 2.8f), Cplx32(-0.5f, 0.5f)});
        const VecCplx32 in2 = Cplx32Of({Cplx32(2.3f, -2.3f), Cplx32(-2.3f, 2.3f), Cplx32(-2.0f, 0.0f)});
        VecCplx32 v(in1);
        Round(v);
        // Halves go away from zero, so -0.5 + 0.5j becomes -1 + 1j. Rounding halves to even would
        // give 0 here.
        record("Round32", v.IsEqual(Cplx32Of({Cplx32(2, -2), Cplx32(-3, 3), Cplx32(-1, 1)}), tol));
        // Rounding overwrites v, so each operation starts from a fresh copy of its input.
        v = in1;
        Trunc(v);
        // Truncation goes toward zero in both signs: -2.8 becomes -2 where Round gave -3.
        record("Trunc32", v.IsEqual(Cplx32Of({Cplx32(2, -2), Cplx32(-2, 2), Cplx32(0, 0)}), tol));
        v = in2;
        Floor(v);
        // Floor goes down and Ceil goes up whatever the sign: -2.3 becomes -3 here and -2 in the
        // next case.
        record("Floor32", v.IsEqual(Cplx32Of({Cplx32(2, -3), Cplx32(-3, 2), Cplx32(-2, 0)}), tol));
        v = in2;
        Ceil(v);
        record("Ceil32", v.IsEqual(Cplx32Of({Cplx32(3, -2), Cplx32(-2, 3), Cplx32(-2, 0)}), tol));
    }
    // 11
    {
        VecReal32 out;
        Cos(out, base);
        record("Cos32", out.IsEqual(Real32Of({1.0f, 0.5403023f, -0.41614684f, -0.9899925f, -0.6536436f}), tol));
    }
    // 12, 13
    {
        VecReal32 input(base), out;
        // Moves the leading 0 off the pole of the logarithm. Element 0 becomes 0.1 with logarithm
        // -1, so 1 + out[0] should be near 0; the other elements are not checked.
        input.Add(0.1f);
        Log10(out, input, 0);
        record("Log10", std::fabs(1.0f + out[0]) <= tol);
        VecReal32 inPlace(base);
        inPlace.Add(0.1f);
        Log10(inPlace, 0);
        record("Log10 in-place", std::fabs(1.0f + inPlace[0]) <= tol);
    }
    // 14
    {
        VecReal32 out, squares;
        Pow(out, base, 2.0f);
        Sqr(squares, base);
        // Checks two kernels against each other: raising to the power 2 has to agree with
        // squaring, the element 0 included.
        record("Pow", out.IsEqual(squares, tol));
    }
    // 15
    {
        VecReal32 out;
        Pow10(out, base);
        record("Pow10", out.IsEqual(Real32Of({1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f}), tol));
    }
    // 16
    {
        const Real64 ln2 = Ln(2.0);
        const Real64 xs[] = {1.0, 2.0, 3.0, 3.141592653589793, 1000000.0};
        const Real64 expected[] = {0.0, 1.0, 1.584962500721156, 1.651496129472319, 19.931568569324174};
        bool pass = true;
        // Dividing natural logarithms by ln 2 gives base-2 logarithms, so the input 2.0 has to
        // yield 1. The test on pass ends the loop at the first miss.
        for (std::size_t i = 0; pass && i < 5; ++i) pass = Near(Ln(xs[i]) / ln2, expected[i], tol64);
        record("Log2-Real64", pass);
    }
    // 17 - 22
    {
        const Int32 in17[] = {1, 2, 3, 4, 5, 8, 9, 1 << 30};
        // Neighbours of the squares 4 and 9 show that the root is rounded down; 2^30 has the exact
        // root 2^15 = 32768.
        const Int32 ex17[] = {1, 1, 1, 2, 2, 2, 3, 32768};
        record("SqrtInteger-Int32", ExactChain([](Int32 v) { return SqrtInteger(v); }, in17, ex17));

        // 3 << 29 is 1.5 * 2^30, which still fits an Int32 and lies above its largest power of
        // two, so the expected logarithm stays 30.
        const Int32 in18[] = {1, 2, 3, 4, 5, 8, 9, 1 << 30, 3 << 29};
        const Int32 ex18[] = {0, 1, 1, 2, 2, 3, 3, 30, 30};
        record("Log2Integer-Int32", ExactChain([](Int32 v) { return Log2Integer(v); }, in18, ex18));

        const Int32 in19[] = {0, 1, 2, 3, 4, 5, 8, 9, 30};
        const Int32 ex19[] = {1, 2, 4, 8, 16, 32, 256, 512, 1 << 30};
        // Pow2Integer is overloaded, so its bare name could not be deduced as F; the lambda's
        // Int32 parameter selects the overload.
        record("Pow2Integer-Int32", ExactChain([](Int32 v) { return Pow2Integer(v); }, in19, ex19));

        const Int32 in20[] = {1, 2, 3, 4, 5, 8, 256, 1 << 30};
        const bool ex20[] = {true, true, false, true, false, true, true, true};
        record("IsExactPowerOfTwoInteger-Int32",
               ExactChain([](Int32 v) { return IsExactPowerOfTwoInteger(v); }, in20, ex20));

        const Int64 in21[] = {1, 2, 3, 4, 5, 8, 256, (1 << 30) - 1, 1 << 30};
        const Int64 ex21[] = {1, 2, 4, 4, 8, 8, 256, 1 << 30, 1 << 30};
        bool pass21 = true;
        for (std::size_t i = 0; pass21 && i < 9; ++i) {
            // One list serves two overloads: the first seven values are cast and go through the
            // Int32 form, the last two go through the Int64 form.
            const Int64 got = i < 7 ? static_cast<Int64>(GetPowerOfTwoInteger_GTorEQ(static_cast<Int32>(in21[i])))
                                    : GetPowerOfTwoInteger_GTorEQ(in21[i]);
            pass21 = got == ex21[i];
        }
        record("GetPowerOfTwoInteger_GTorEQ-Int32", pass21);

        const Int32 in22[] = {1, 2, 3, 4, 5, 8, 255, (1 << 30) - 1, 1 << 30, 3 << 29};
        // Values just below a power show the rounding down: 255 gives 128, and 2^30 - 1 gives
        // 2^29.
        const Int32 ex22[] = {1, 2, 2, 4, 4, 8, 128, 1 << 29, 1 << 30, 1 << 30};
        record("GetPowerOfTwoInteger_LTorEQ-Int32",
               ExactChain([](Int32 v) { return GetPowerOfTwoInteger_LTorEQ(v); }, in22, ex22));
    }
    // 23 - 25
    {
        VecReal32 out32(3);
        Erf(out32, Real32Of({-1.2f, 0.0f, 0.7f}));
        record("Erf VecReal32", out32.IsEqual(Real32Of({-0.91031396f, 0.0f, 0.6778012f}), tol));

        VecReal64 out64(3);
        Erf(out64, Real64Of({-1.2, 0.0, 0.7}));
        record("Erf VecReal64", out64.IsEqual(Real64Of({-0.91031397822964, 0.0, 0.67780119383742}), tol64));

        const bool a = std::fabs(Erf(-1.2f) - -0.910314f) < tol;
        const bool b = std::fabs(Erf(0.0f) - 0.0f) < tol;
        const bool c = std::fabs(Erf(0.7f) - 0.6778012f) < tol;
        record("Erf Real32", a && b && c);
    }
    // 26
    {
        VecReal32 out32(3);
        VecReal64 out64(3);
        Exp(out32, Real32Of({0.0f, 1.0f, -2.0f}));
        Exp(out64, Real64Of({0.0, 1.0, -2.0}));
        const bool single = out32.IsEqual(Real32Of({1.0f, 2.7182817f, 0.13533528f}), tol);
        const bool dbl = out64.IsEqual(Real64Of({1.0, 2.71828182845905, 0.13533528323661}), tol64);
        record("Exp", single && dbl);
    }
    // 27
    {
        VecCplx32 out32(3), expected32(3);
        VecCplx64 out64(3), expected64(3);
        // 3.1415927f is the Real32 nearest to pi but not pi itself, so the imaginary part comes
        // out near -8.7e-8 and not 0. The Real64 literal in the next line is off by about 3e-15,
        // within tol64.
        Expj(out32, Real32Of({0.0f, 3.1415927f, -2.0f}));
        Expj(out64, Real64Of({0.0, 3.14159265358979, -2.0}));
        expected32[0] = Cplx32(1, 0);
        expected32[1] = Cplx32(-1, 0);
        expected32[2] = Cplx32(-0.41614684f, -0.9092974f);
        expected64[0] = Cplx64(1, 0);
        expected64[1] = Cplx64(-1, 0);
        expected64[2] = Cplx64(-0.41614683654714, -0.90929742682568);
        const bool single = out32.IsEqual(expected32, tol);
        const bool dbl = out64.IsEqual(expected64, tol64);
        record("Expj Src->Dst", single && dbl);
    }
    // 28
    {
        VecCplx64 ref64(10);
        for (Int32 n = 0; n < 10; ++n) ref64[n] = Cplx64(kToneRef[n][0], kToneRef[n][1]);
        VecCplx32 ref32;
        // The Real32 reference is narrowed from the Real64 table, so both precisions are held
        // against the same tone.
        VecUtils::Convert(ref32, ref64);
        VecCplx32 out32(10);
        VecCplx64 out64(10);
        Expj(out32, 10, -0.123f, -1.0f);
        const bool single = out32.IsEqual(ref32, tol);
        Expj(out64, 10, -0.123, -1.0);
        const bool dbl = out64.IsEqual(ref64, tol64);
        // Reuses out32, so the Real32 tone has to be compared before this call overwrites it.
        Expj_EP(out32, 10, -0.123, -1.0);
        const bool extended = out32.IsEqual(ref32, tol);
        record("Expj Freq/Phase->Dst", single && dbl && extended);
    }
    // 29
    {
        VecReal32 expected(3), out;
        expected.Set(1.0f, 0);
        // Four inputs give three differences, each of them 1 for this ramp.
        Diff(out, Real32Of({0.0f, 1.0f, 2.0f, 3.0f}));
        record("Diff", expected.IsEqual(out, tol));
    }
    // 30 - 33
    {
        MatReal32 a(4, 4), inv(4, 4), back(4, 4), trns(4, 4), expectedT(4, 4);
        for (Int32 i = 0; i < 4; ++i) {
            for (Int32 j = 0; j < 4; ++j) {
                a[i][j] = kA[i][j];
                expectedT[j][i] = kA[i][j];
            }
        }
        Inv(inv, a);
        Inv(back, inv);
        // Inverting twice has to return to the start, so no reference inverse is needed. The
        // rounding errors of both inversions count against the limit.
        record("Inv Real32", back.IsEqual(a, tol));

        MatReal64 a64(4, 4), inv64(4, 4), back64(4, 4), trns64(4, 4), expectedT64(4, 4);
        for (Int32 i = 0; i < 4; ++i) {
            for (Int32 j = 0; j < 4; ++j) {
                // Widened from the Real32 matrix and not from the decimals in kA, so a64 and
                // expectedT64 hold identical values for the transpose check.
                a64[i][j] = a[i][j];
                expectedT64[i][j] = expectedT[i][j];
            }
        }
        Inv(inv64, a64);
        Inv(back64, inv64);
        record("Inv Real64", back64.IsEqual(a64, tol64));

        Trns(trns, a);
        record("Trnspose Real32", trns.IsEqual(expectedT, tol));
        Trns(trns64, a64);
        record("Trnspose Real64", trns64.IsEqual(expectedT64, tol64));
    }
    // 34
    {
        MatReal64 m(4, 3);
        for (Int32 i = 0; i < 4; ++i) {
            for (Int32 j = 0; j < 3; ++j) m[i][j] = i + j;
        }
        VecReal64 out(4);
        // Row i is (i, i+1, i+2), so the product is i - 2(i+1) + 2(i+2) = i + 2, which gives 2, 3,
        // 4, 5.
        Mul(out, m, Real64Of({1.0, -2.0, 2.0}));
        record("Mat*Vec", out.IsEqual(Real64Of({2.0, 3.0, 4.0, 5.0}), tol64));
    }
    // 35
    {
        MatReal64 left(2, 4), right(4, 2), out(2, 2), expected(2, 2);
        for (Int32 i = 0; i < 2; ++i) {
            for (Int32 k = 0; k < 4; ++k) left[i][k] = i + k;
        }
        for (Int32 k = 0; k < 4; ++k) {
            for (Int32 j = 0; j < 2; ++j) right[k][j] = 3 + k + j;
        }
        // Worked by hand: 0*3 + 1*4 + 2*5 + 3*6 = 32. The last entry is 1*4 + 2*5 + 3*6 + 4*7 =
        // 60.
        expected[0][0] = 32;
        expected[0][1] = 38;
        expected[1][0] = 50;
        expected[1][1] = 60;
        Mul(out, left, right);
        record("Mat*Mat", out.IsEqual(expected, tol64));
    }
    // 36
    {
        VecReal32 out;
        const VecReal32 expected = Real32Of({0.0f, 1.5707964f, -1.5707964f, 0.0f});
        // The first vector is y and the second is x. The pair (0, 0) is expected to give 0, and x
        // = 0 with y = 1 or -1 gives plus or minus pi/2.
        Atan2(out, Real32Of({0.0f, 1.0f, -1.0f, 0.0f}), Real32Of({0.0f, 0.0f, 0.0f, 1.0f}));
        record("Atan2", expected.IsEqual(out, tol));
    }
    // Says only that the run reached its end; passes and misses are found in the recorder.
    return true;
}

// For each size from 2 to 6, prints a test matrix, its inverse, their product and the time of
// repeated inversions. A null name sends the report to stdout; otherwise it goes to a file that is
// committed at the end.
void MathUtils::MatrixInverseTimingTest(const char* fileName) {
    std::FILE* out = stdout;
    // Engaged only when there is a file name. It must outlive the loop because out then points to
    // its stream.
    std::optional<FileSave> save;
    if (fileName != nullptr) {
        save.emplace(fileName);
        if (!*save) return;
        out = save->Stream();
    }
    constexpr Int32 kLoops = 10000;
    MatReal64 a;
    for (Int32 n = 2; n <= 6; ++n) {
        a.Resize(n, n);
        for (Int32 i = 0; i < n; ++i) {
            // A symmetric band that falls off from the diagonal. For n = 3 the rows are 3 2 1, 2 3
            // 2 and 1 2 3, with determinant 8, so an inverse exists.
            for (Int32 j = 0; j < n; ++j) a[i][j] = n - std::abs(i - j);
        }
        std::fprintf(out, "INPUT:\n");
        WriteMatrix(out, a);

        MatReal64 b;
        try {
            Inv(b, a);
        } catch (...) {
            std::fprintf(out, "Inverse failed\n");
            // A failed size skips its product and timing, and the report goes on with the next
            // size.
            continue;
        }
        std::fprintf(out, "INVERSE:\n");
        WriteMatrix(out, b);

        MatReal64 p;
        Mul(p, a, b);
        std::fprintf(out, "PRODUCT:\n");
        Real64 residual = 0.0;
        for (Int32 i = 0; i < n; ++i) {
            for (Int32 j = 0; j < n; ++j) {
                std::fprintf(out, "%10.6f ", p[i][j]);
                // Sums the distance from the identity matrix over the whole product, so one bad
                // element is enough to raise the residual.
                residual += std::fabs(p[i][j] - (i == j ? 1.0 : 0.0));
            }
            std::fprintf(out, "\n");
        }
        std::fprintf(out, "Sum(abs(PROD-EYE)): %.5e  %s\n", residual, residual > 1e-5 ? "(UH-OH!!!)" : "");

        // One untimed inversion first, so that any cost of a first call stays out of the measured
        // loop.
        Inv(b, a);
        DSPLTimer timer;
        timer.StartTimer();
        for (Int32 k = 0; k < kLoops; ++k) Inv(b, a);
        const Real32 t = timer.GetElapsedTimeInUs();
        // t is in microseconds: 5000 prints as 5.000 msec in total and, over 10000 loops, 0.500
        // usec per inversion.
        std::fprintf(out, "TIMING:\nMatDim:%ix%i  Loops:%i  ElapsedTime:%.3f msec  PerLoop:%.3f usec\n\n", n, n, kLoops,
                     static_cast<Real64>(t) / 1000.0, static_cast<Real64>(t / static_cast<Real32>(kLoops)));
    }
    // Nothing to report to: a report that could not be written whole is simply not there.
    if (save) (void)save->Commit();
}

}  // namespace DSPL
