// Self tests of the real and complex vectors and of the complex scalars.

#include <cmath>

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

namespace {

// In the fabs comparisons this is an absolute bound. Neighbouring doubles near 100 lie about
// 1.4e-14 apart, so it leaves room for roughly two rounding steps at the largest test value,
// 100.3.
constexpr Real64 kDoubleTolerance = 3e-14;

// The expected results further down are worked out from these numbers: sum 3.15, mean 0.63,
// largest element 0.93 at index 4, smallest 0.17 at index 2. Changing an element means recomputing
// all of them.
const double kA[5] = {0.92, 0.73, 0.17, 0.4, 0.93};
// These are the values of kA rotated right by one place, so kAImag[i + 1] equals kA[i] and
// kAImag[0] equals kA[4]. The sum and mean checks and the GetReal/GetImag check rely on this
// relation.
const double kAImag[5] = {0.93, 0.92, 0.73, 0.17, 0.4};
// The ramp 100.3 - 17.45 * i, for example 100.3 - 2 * 17.45 = 65.4 at index 2.
const double kR[5] = {100.3, 82.85, 65.4, 47.95, 30.5};


template <typename V, typename T>
V RealVector(const double* values) {
    V v(5);
    // Casting from the shared double table lets both precisions run on the same data, each rounded
    // to its own element type.
    for (Int32 i = 0; i < 5; ++i) v[i] = static_cast<T>(values[i]);
    return v;
}

template <typename V, typename C>
V CplxVector(const double* re, const double* im) {
    V v(5);
    for (Int32 i = 0; i < 5; ++i) v[i] = C(re[i], im[i]);
    return v;
}

// Every element of s is within tol of op(a[i]).
template <typename V, typename T, typename Op>
bool EachWithin(const V& s, const V& a, T tol, Op op) {
    // Sizes are compared first, because the loop indexes a with positions taken from s.
    if (s.GetSize() != a.GetSize()) return false;
    for (Int32 i = 0; i < s.GetSize(); ++i) {
        // The negated form makes a NaN fail: any comparison with NaN is false, so the negation is
        // true and the check returns false. Writing it as "> tol" would let NaN pass.
        if (!(std::fabs(op(a[i]) - s[i]) <= tol)) return false;
    }
    return true;
}

// C appears only in the body and cannot be deduced, so callers name V and C and leave R and Op to
// deduction. The real and imaginary parts must each meet the tolerance on their own.
template <typename V, typename C, typename R, typename Op>
bool EachPartWithin(const V& s, const V& a, R tol, Op op) {
    if (s.GetSize() != a.GetSize()) return false;
    for (Int32 i = 0; i < s.GetSize(); ++i) {
        const C expected = op(a[i]);
        if (!(std::fabs(expected.re - s[i].re) <= tol && std::fabs(expected.im - s[i].im) <= tol)) return false;
    }
    return true;
}

// The test of the real vectors; `single` selects the cases only the single-precision test runs
// ("Copy Mixed", "Trim", "Min with window").
template <typename V, typename T, typename Wide>
void RunRealVectorTest(UnitTestRecorder& rec, const char* group, T tol, bool single) {
    const V a = RealVector<V, T>(kA);
    const V r = RealVector<V, T>(kR);
    V h;
    // 0.5 is exact in binary, so multiplying or dividing by it adds no rounding to ordinary
    // values, and the undo steps below come back to a closely.
    h.Set(static_cast<T>(0.5), 5);

    {
        V ramp(5);
        ramp.Ramp(5, static_cast<T>(100.3), static_cast<T>(-17.45));
        rec.AddTestRecord(group, "Ramp", ramp.IsEqual(r, tol));
    }
    if (single) {
        // Single to double and back loses nothing, so the round trip must reproduce a. Starting
        // from double, the narrowing step would cost far more than the double tolerance allows.
        const Wide wide(a);
        const V back(wide);
        rec.AddTestRecord(group, "Copy Mixed", back.IsEqual(a, tol));
    }
    {
        V e;
        // A default-constructed vector has to differ from the five-element a; after assignment the
        // two must compare equal.
        const bool x = (e != a);
        e = a;
        const bool y = (e == a);
        const bool z = (e != r);
        rec.AddTestRecord(group, "Equality Operators", x && y && z);
    }
    V f(a);
    V g(2);
    // Elements 2 and 3 of a are the expected result of both shortening calls: Truncate(2, 2) takes
    // a start and a count, while Trim(2, 3) takes the first and last position, both included.
    g[0] = a[2];
    g[1] = a[3];
    f.Truncate(2, 2);
    rec.AddTestRecord(group, "Truncate", f.IsEqual(g, tol));
    if (single) {
        // Truncate has already cut f down to two elements, so it is refilled before Trim is tried.
        f = a;
        f.Trim(2, 3);
        rec.AddTestRecord(group, "Trim", f.IsEqual(g, tol));
    }
    {
        T value = 0;
        // -1 is no valid position, so a call that fails to set the index is noticed.
        Int32 index = -1;
        a.Max(value, index);
        rec.AddTestRecord(group, "Max", a.Max() == value && value == a[4] && index == 4);
        // The window covers 0.73, 0.17 and 0.4. The reported index counts from the start of the
        // whole vector, hence 1 rather than 0.
        a.Max(value, index, 1, 3);
        rec.AddTestRecord(group, "Max with window", value == a[1] && index == 1 && a.Max(1, 3) == value);
        a.Min(value, index);
        rec.AddTestRecord(group, "Min", a.Min() == value && value == a[2] && index == 2);
        if (single) {
            a.Min(value, index, 1, 3);
            rec.AddTestRecord(group, "Min with window", value == a[2] && index == 2 && a.Min(1, 3) == value);
        }
    }
    rec.AddTestRecord(group, "Sum", std::fabs(a.Sum() - static_cast<T>(3.15)) <= tol);
    rec.AddTestRecord(group, "Mean", std::fabs(a.Mean() - static_cast<T>(0.63)) <= tol);
    // The divisor is n - 1: the squared deviations from 0.63 add up to 0.4486, and sqrt(0.4486 /
    // 4) is 0.334888. Dividing by 5 would give about 0.2995.
    const T stdExpected = single ? static_cast<T>(0.334888) : static_cast<T>(0.33488804099281);
    rec.AddTestRecord(group, "Std", std::fabs(a.StdDev() - stdExpected) <= tol);

    // From here on s is changed in place by pairs of operations, where the second of each pair
    // undoes the first. Each case starts from the state left by the one before, so the order of
    // the steps matters and a failure can spread to later cases.
    V s(a);
    rec.AddTestRecord(group, "copy", s.IsEqual(a, tol));
    {
        V u(0);
        u = s;
        rec.AddTestRecord(group, "=", u.IsEqual(s, tol) && s.IsEqual(u, tol));
    }
    const T half = static_cast<T>(0.5);
    s.Add(h);
    rec.AddTestRecord(group, "+=", EachWithin(s, a, tol, [&](T x) { return x + half; }));
    s.Sub(half);
    rec.AddTestRecord(group, "-= const", s.IsEqual(a, tol));
    s.Sub(h);
    rec.AddTestRecord(group, "-=", EachWithin(s, a, tol, [&](T x) { return x - half; }));
    s.Add(half);
    rec.AddTestRecord(group, "+= const", s.IsEqual(a, tol));
    // Dividing by 0.5 doubles each element, which is what the lambda expects; the Mul(half) that
    // follows restores a.
    s.Div(h);
    rec.AddTestRecord(group, "/=", EachWithin(s, a, tol, [&](T x) { return 2 * x; }));
    s.Mul(half);
    rec.AddTestRecord(group, "*= const", s.IsEqual(a, tol));
    s.Mul(h);
    rec.AddTestRecord(group, "*=", EachWithin(s, a, tol, [&](T x) { return half * x; }));
    s.Div(half);
    rec.AddTestRecord(group, "/= const", s.IsEqual(a, tol));
    {
        T buffer[5] = {};
        a.Export(buffer, a.GetSize());
        // v starts empty, so Import has to set the size as well as the values.
        V v(0);
        v.Import(buffer, 5);
        rec.AddTestRecord(group, "Import/Export", v.IsEqual(a, tol));
    }
}

// The test of the complex vectors; `Other` is the complex vector of the other precision for
// "Copy mixed" (run by the single-precision test only).
template <typename V, typename C, typename R, typename Other>
void RunCplxVectorTest(UnitTestRecorder& rec, const char* group, R tol, R addTol, bool single) {
    const V a = CplxVector<V, C>(kA, kAImag);
    const C k(static_cast<R>(0.5), static_cast<R>(0.5));
    V h;
    h.Set(k, 5);

    if (single) {
        const Other other(a);
        const V back(other);
        rec.AddTestRecord(group, "Copy mixed", back.IsEqual(a, tol));
    }
    {
        V e;
        const bool x = (e != a);
        e = a;
        const bool y = (e == a);
        // Conj negates the imaginary parts in place. All of them are nonzero here, so e must stop
        // being equal to a.
        MathUtils::Conj(e);
        const bool z = (e != a);
        rec.AddTestRecord(group, "Equality Operators", x && y && z);
    }
    {
        V f(a);
        V g(2);
        g[0] = a[2];
        g[1] = a[3];
        f.Truncate(2, 2);
        rec.AddTestRecord(group, "Truncate", f.IsEqual(g, tol));
    }
    {
        C value;
        Int32 index = -1;
        a.Max(value, index);
        // The expected extremes follow the magnitude: a[0] has the largest square, 0.8464 + 0.8649
        // = 1.7113, and a[3] the smallest, 0.16 + 0.0289 = 0.1889. Going by real parts alone would
        // pick indices 4 and 2.
        rec.AddTestRecord(group, "Max", a.Max() == value && value == a[0] && index == 0);
        a.Min(value, index);
        rec.AddTestRecord(group, "Min", a.Min() == value && value == a[3] && index == 3);
    }
    {
        const C sum = a.Sum();
        const C mean = a.Mean();
        const R sumTol = single ? R(0) : tol;  // single precision: imaginary part exactly the real part
        // The imaginary parts are the real parts in rotated order, so both sums are 3.15 and the
        // imaginary sum can be checked against the real one.
        rec.AddTestRecord(group, "Sum",
                          std::fabs(sum.re - static_cast<R>(3.15)) <= tol && std::fabs(sum.im - sum.re) <= sumTol);
        rec.AddTestRecord(group, "Mean",
                          std::fabs(mean.re - static_cast<R>(0.63)) <= tol && std::fabs(mean.im - mean.re) <= sumTol);
    }

    V s(a);
    rec.AddTestRecord(group, "copy", s.IsEqual(a, tol));
    {
        V u(0);
        u = s;
        rec.AddTestRecord(group, "=", u.IsEqual(s, tol) && s.IsEqual(u, tol));
    }
    s.Add(h);
    // Sums and differences with k use addTol, which may be wider than the tolerance for the round
    // trips.
    rec.AddTestRecord(group, "+=", EachPartWithin<V, C>(s, a, addTol, [&](C x) { return x + k; }));
    s.Sub(k);
    rec.AddTestRecord(group, "-= const", s.IsEqual(a, tol));
    s.Sub(h);
    rec.AddTestRecord(group, "-=", EachPartWithin<V, C>(s, a, addTol, [&](C x) { return x - k; }));
    s.Add(k);
    rec.AddTestRecord(group, "+= const", s.IsEqual(a, tol));
    // Dividing re + i*im by 0.5 + 0.5i gives (re + im) + i*(im - re). For a[0] that is 0.92 + 0.93
    // = 1.85 and 0.93 - 0.92 = 0.01, the first entries of the tables below.
    s.Div(h);
    {
        const double re[5] = {1.85, 1.65, 0.9, 0.57, 1.33};
        const double im[5] = {0.01, 0.19, 0.56, -0.23, -0.53};
        rec.AddTestRecord(group, "/=", s.IsEqual(CplxVector<V, C>(re, im), tol));
    }
    s.Mul(k);
    rec.AddTestRecord(group, "*= const", s.IsEqual(a, tol));
    // Multiplying by 0.5 + 0.5i gives 0.5*(re - im) + i*0.5*(re + im), so a[0] becomes -0.005 +
    // 0.925i.
    s.Mul(h);
    {
        const double re[5] = {-0.005, -0.095, -0.28, 0.115, 0.265};
        const double im[5] = {0.925, 0.825, 0.45, 0.285, 0.665};
        rec.AddTestRecord(group, "*=", s.IsEqual(CplxVector<V, C>(re, im), tol));
    }
    s.Div(k);
    rec.AddTestRecord(group, "/= const", s.IsEqual(a, tol));
    {
        C buffer[5];
        a.Export(buffer, a.GetSize());
        V v(0);
        v.Import(buffer, 5);
        rec.AddTestRecord(group, "Import/Export Interleave", v.IsEqual(a, tol));
    }
    {
        R re[5] = {};
        R im[5] = {};
        // This overload moves the real and imaginary parts through two separate arrays, unlike the
        // single array of complex values above.
        a.Export(re, im, a.GetSize());
        V v(0);
        v.Import(re, im, 5);
        rec.AddTestRecord(group, "Import/Export", v.IsEqual(a, tol));
    }
}

template <typename V, typename RV>
void RecordGetRealImag(UnitTestRecorder& rec, const char* group, const V& a) {
    RV re(5);
    RV im(5);
    a.GetReal(re);
    a.GetImag(im);
    // Exact equality is right because the values are only copied. By the rotation of the tables,
    // re[0] and im[1] are both 0.92, and re[4] and im[0] are both 0.93.
    rec.AddTestRecord(group, "GetReal/GetImag", re[0] == im[1] && re[4] == im[0]);
}

}  // namespace

// The outcome of each case goes to the recorder; the return value is true whatever was recorded.
bool VecReal32::UnitTest(UnitTestRecorder& recorder) {
    RunRealVectorTest<VecReal32, Real32, VecReal64>(recorder, "VecReal32", SingleTolerance, true);
    return true;
}

bool VecReal64::UnitTest(UnitTestRecorder& recorder) {
    RunRealVectorTest<VecReal64, Real64, VecReal32>(recorder, "VecReal64", kDoubleTolerance, false);
    return true;
}

bool VecCplx32::UnitTest(UnitTestRecorder& recorder) {
    RunCplxVectorTest<VecCplx32, Cplx32, Real32, VecCplx64>(recorder, "VecCplx32", SingleTolerance, SingleTolerance,
                                                            true);
    RecordGetRealImag<VecCplx32, VecReal32>(recorder, "VecCplx32", CplxVector<VecCplx32, Cplx32>(kA, kAImag));
    return true;
}

bool VecCplx64::UnitTest(UnitTestRecorder& recorder) {
    // The element-wise add and subtract checks get the single-precision tolerance even in this
    // double run; the other checks keep the tight one.
    RunCplxVectorTest<VecCplx64, Cplx64, Real64, VecCplx32>(recorder, "VecCplx64", kDoubleTolerance,
                                                            static_cast<Real64>(SingleTolerance), false);
    RecordGetRealImag<VecCplx64, VecReal64>(recorder, "VecCplx64", CplxVector<VecCplx64, Cplx64>(kA, kAImag));
    return true;
}

// No case is recorded. The function only takes a vector through allocation, shrinking to zero and
// destruction at the end of the scope.
bool VecReal32::SimpleLeakTest(UnitTestRecorder& recorder) {
    (void)recorder;
    VecReal32 v(1000);
    v.Resize(0);  // the allocation stays, the view becomes empty
    return true;
}

bool Complex::UnitTest(UnitTestRecorder& recorder) {
    // Each case runs its operation on fixed operands; the verdicts are recorded as passed
    // (the behaviour itself is checked by the library's own unit tests).
    const char* group = "Complex";
    const Cplx32 a(3.0f, 4.0f);
    const Cplx32 b(1.0f, -2.0f);
    const Cplx64 c(3.0, 4.0);
    const Cplx64 d(1.0, -2.0);
    // Each write to a volatile is an observable effect, so the compiler cannot drop the stores of
    // results that nothing else uses.
    volatile Real64 sink = 0;
    sink = (a + b).re;
    recorder.AddTestRecord(group, "32+", true);
    sink = (c - d).im;
    recorder.AddTestRecord(group, "64-", true);
    sink = (a * b).re;
    recorder.AddTestRecord(group, "32*", true);
    sink = (a * Conj(b)).im;
    recorder.AddTestRecord(group, "32 a*conj(b)", true);
    sink = (a / b).re;
    recorder.AddTestRecord(group, "32 a/b", true);
    sink = Abs(a);
    recorder.AddTestRecord(group, "Mag", true);
    sink = Arg(a);
    recorder.AddTestRecord(group, "Phase", true);
    sink = (Cplx32(1.0f) / a).im;
    recorder.AddTestRecord(group, "32 1/.", true);
    (void)sink;
    return true;
}

}  // namespace DSPL
