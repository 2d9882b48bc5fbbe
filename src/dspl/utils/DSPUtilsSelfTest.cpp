// Built-in self tests of the signal utilities: small hand-made vectors with known results, and
// the frequency shift against a double-precision tone over records of up to ten million samples.

#include <cmath>

#include "dspl/infra/IntVector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/selftest/VectorOf.h"
#include "dspl/utils/DSPUtils.h"

namespace DSPL {

namespace {

constexpr const char* kGroup = "DSPUtils";
constexpr Real32 kTol = SingleTolerance;
constexpr Real32 kPiOver4 = 0.78539819f;
constexpr Real32 kTwoPi32 = 6.2831855f;

// The bound is absolute, not relative to the expected value. A NaN compares false and so fails the
// check.
bool Near(Real32 value, Real32 expected) { return std::fabs(value - expected) <= kTol; }

VecReal32 Real32Of(std::initializer_list<Real32> values) { return selftest::VectorOf<VecReal32>(values); }
VecCplx32 Cplx32Of(std::initializer_list<Cplx32> values) { return selftest::VectorOf<VecCplx32>(values); }

// Every real and imaginary part of a within tol of b.
bool PartsWithin(const VecCplx32& a, const VecCplx32& b, Real32 tol) {
    // Unequal sizes fail here, before the loop indexes b by the length of a.
    if (a.GetSize() != b.GetSize()) return false;
    for (Int32 i = 0; i < a.GetSize(); ++i) {
        // Written as a negated "within tol" so that a NaN in either vector fails; testing for
        // "greater than tol" would let it pass.
        if (!(std::fabs(a[i].re - b[i].re) <= tol && std::fabs(a[i].im - b[i].im) <= tol)) return false;
    }
    return true;
}

}  // namespace

bool DSPUtils::UnitTest(UnitTestRecorder& recorder) {
    auto rec = [&recorder](const char* name, bool pass) { recorder.AddTestRecord(kGroup, name, pass); };

    const VecReal32 A = Real32Of({1, 2, 3, 4, 5});
    const VecReal32 B = Real32Of({1, 2, 3});
    const VecCplx32 C = Cplx32Of({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    const VecReal32 x = Real32Of({1, 2, 3});
    const VecReal32 y = Real32Of({2, 3});
    const VecCplx32 a = Cplx32Of({{2, 3}, {1, 1}});
    const VecCplx32 b = Cplx32Of({{1, 1}, {2, 2}, {3, 3}});
    // Not const, because the in-place Unwrap further down overwrites it.
    VecReal32 P = Real32Of({-2.0f, -1.8f, 1.7f, 1.9f, 2.2f});
    // The step from -1.8 to 1.7 is 3.5, more than half a turn, so one full turn comes off that
    // value and those after it: 1.7 - 6.2831855 = -4.5831855.
    const VecReal32 U = Real32Of({-2.0f, -1.8f, -4.5831852f, -4.3831854f, -4.0831852f});

    VecReal32 out;
    CumSum(out, B);
    rec("CumSum", out.IsEqual(Real32Of({1, 3, 6}), kTol));

    const VecReal32 magC = Real32Of({0, 1.4142135f, 2.8284271f, 4.2426405f, 5.6568542f});
    Mag(out, C);
    rec("Mag", out.IsEqual(magC, kTol));
    MagSqr(out, C);
    rec("MagSqr", out.IsEqual(Real32Of({0, 2, 8, 18, 32}), kTol));

    // Peak 5 over mean 3.
    rec("PeakToAve", Near(PeakToAve(A), 1.6666666f));
    // The squares of 1 to 5 sum to 55. Those of C sum to 2 (0 + 1 + 4 + 9 + 16) = 60. The norms
    // are the roots of these sums, and the RMS values are the roots of 55 / 5 = 11 and 60 / 5 =
    // 12.
    rec("Norm(Real32)", Near(Norm(A), 7.4161978f));
    rec("Norm(Cplx32)", Near(static_cast<Real32>(Norm(C)), 7.745966f));
    rec("SumSqrMag(Real32)", Near(SumSqrMag(A), 55.0f));
    rec("SumSqrMag(Cplx32)", Near(static_cast<Real32>(SumSqrMag(C)), 60.0f));
    rec("RootMeanSqr(Real32)", Near(RootMeanSqr(A), 3.3166239f));
    rec("RootMeanSqr(Cplx32)", Near(static_cast<Real32>(RootMeanSqr(C)), 3.4641016f));

    VecInt32 ints, shifted, expectedInts(6);
    ints.Ramp(6, 0, 1);
    // For length 6 the halves swap, giving 3 4 5 0 1 2.
    for (Int32 i = 0; i < 6; ++i) expectedInts[i] = (i + 3) % 6;
    FFTShift(shifted, ints);
    rec("FFTShift(VecInt32)", shifted.IsEqual(expectedInts, 0));

    VecReal32 mag, phase;
    // The mag and phase computed here feed PolarToCart and serve as the reference for Phase, so an
    // error here can fail those records as well.
    CartToPolar(mag, phase, C);
    const VecReal32 phaseC = Real32Of({0, kPiOver4, kPiOver4, kPiOver4, kPiOver4});
    rec("CartToPolar", mag.IsEqual(magC, kTol) && phase.IsEqual(phaseC, kTol));

    VecCplx32 cplx;
    PolarToCart(cplx, mag, phase);
    rec("PolarToCart", cplx.IsEqual(C, kTol));

    VecReal32 ph;
    Phase(ph, C);
    rec("Phase", ph.IsEqual(phase, kTol));

    Unwrap(out, P, kTwoPi32);
    rec("Unwrap", out.IsEqual(U, kTol));
    // Starts at index 1 with P[1] itself as the reference, so the first two values stay as they
    // are and the rest must reach the same U. It has to follow the out-of-place call, which needs
    // the wrapped P.
    Unwrap(P, 1, P[1], kTwoPi32);
    rec("Unwrap with Ref", P.IsEqual(U, kTol));

    VecCplx32 rotated(C);
    RotatePhase(rotated, kPiOver4);
    // 0.7853982 + 5.4977875 is one full turn, so the two rotations together must give C back.
    RotatePhase(rotated, 5.4977875f);
    rec("RotatePhase", rotated.IsEqual(C, kTol));

    CrossCorr(out, x, y);
    // The shorter input acts as if padded to length 3, which gives 2 * 3 - 1 = 5 lags and the
    // leading 0. The others are 1*3 = 3, 1*2 + 2*3 = 8, 2*2 + 3*3 = 13 and 3*2 = 6. Swapping the
    // inputs reverses the order.
    rec("Xcorr Real32 -Ia", out.IsEqual(Real32Of({0, 3, 8, 13, 6}), kTol));
    CrossCorr(out, y, x);
    rec("Xcorr Real32 -Ib", out.IsEqual(Real32Of({6, 13, 8, 3, 0}), kTol));
    CrossCorr(cplx, a, b);
    // The second argument is the conjugated one: the first lag is (2 + 3j)(3 - 3j) = 15 + 3j.
    rec("Xcorr Cplx32 -I", cplx.IsEqual(Cplx32Of({{15, 3}, {16, 2}, {9, 1}, {2, 0}, {0, 0}}), kTol));

    {
        VecReal32 s1, s2;
        s1.Ramp(5, 1, 1);
        s2.Ramp(10, 1, 1);
        // Four lags of three products each, with s1 read from index 1 and s2 from index 2. The
        // first lag is 2*3 + 3*4 + 4*5 = 38.
        CrossCorr(out, 4, s1, 1, s2, 2, 3);
        VecReal32 expected(4);
        for (Int32 j = 0; j < 4; ++j) {
            Real32 sum = 0;
            for (Int32 i = 0; i < 3; ++i) sum += s1[1 + i] * s2[2 + j + i];
            expected[j] = sum;
        }
        rec("Xcorr Real32 -II", out.IsEqual(expected, kTol));
    }
    {
        VecCplx32 c1(5), c2(10);
        for (Int32 k = 0; k < 5; ++k) c1[k] = Cplx32(static_cast<Real32>(k + 1), -static_cast<Real32>(k + 1));
        for (Int32 k = 0; k < 10; ++k) c2[k] = Cplx32(static_cast<Real32>(k + 1), -static_cast<Real32>(k + 1));
        CrossCorr(cplx, 4, c1, 1, c2, 2, 3);
        // Conjugated only after CrossCorr has read c1, so that the plain products below form the
        // expected sum of conj(c1) c2. Its first value is 2 (6 + 12 + 20) = 76.
        MathUtils::Conj(c1);
        VecCplx32 expected(4);
        for (Int32 j = 0; j < 4; ++j) {
            Cplx32 sum;
            for (Int32 i = 0; i < 3; ++i) sum += c1[1 + i] * c2[2 + j + i];
            expected[j] = sum;
        }
        rec("Xcorr Cplx32 -II", cplx.IsEqual(expected, kTol));
    }

    VecReal32 o1, o2;
    // No values are listed for the convolutions; the checks are that swapping the operands leaves
    // the result unchanged.
    Conv(o1, x, y);
    Conv(o2, y, x);
    rec("Conv Real32", o1.IsEqual(o2, kTol));
    {
        const VecReal64 x64(x), y64(y);
        VecReal64 p1, p2;
        Conv(p1, x64, y64);
        Conv(p2, y64, x64);
        rec("Conv Real64", p1.IsEqual(p2, 3e-14));
    }
    {
        VecCplx32 q1, q2;
        Conv(q1, a, b);
        Conv(q2, b, a);
        rec("Conv Cplx32", q1.IsEqual(q2, kTol));
    }

    {
        const VecReal32 d = Real32Of({1, -2, 3});
        VecReal32 e;
        e.Ramp(5, 1, 1);
        Real32 r = 0;
        // Three terms, d from index 0 and e from index 1: 1*2 - 2*3 + 3*4 = 8.
        DotProd(r, d, 0, e, 1, 3);
        rec("DotProd-Real32", Near(r, 8.0f));

        VecCplx32 D, E;
        D.Import(d, d);
        E.Import(e, e);
        Cplx32 rc;
        DotProd(rc, D, 0, E, 1, 3);
        // Both inputs carry a factor 1 + j, whose square is 2j, so the real result 8 becomes 16j.
        // A conjugating product would give 16 + 0j instead.
        rec("DotProd-Cplx32", Near(rc.re, 0.0f) && Near(rc.im, 16.0f));

        const VecCplx64 D64(D), E64(E);
        Cplx64 r64;
        DotProd(r64, D64, 0, E64, 1, 3);
        rec("DotProd-Cplx64", std::fabs(r64.re) <= kTol && std::fabs(r64.im - 16.0) <= kTol);
    }

    VecReal32 taps;
    LowPass(taps, 0.4f, 81);
    // Only the centre tap, index 40 of 81, is compared. It lies close to the ideal filter's value:
    // 2 * 0.4 = 0.8 here, 1 - 0.8 = 0.2 for the high pass and 2 (0.3 - 0.2) = 0.2 for the band
    // pass.
    rec("LowPass", Near(taps[40], 0.80016387f));
    HighPass(taps, 0.4f, 81);
    rec("HighPass", Near(taps[40], 0.20035495f));
    BandPass(taps, 0.2f, 0.3f, 81);
    rec("BandPass", Near(taps[40], 0.20048667f));

    {
        VecReal64 r, avg;
        r.Ramp(8, 0, 1);
        MovingAverage(avg, r, 3);
        // A centred mean of three leaves a ramp unchanged. The ends must stay 0 and 7 too, so a
        // one-sided mean there, such as (0 + 1) / 2, would fail.
        rec("Moving Average", avg.IsEqual(r, 3e-14));
    }

    UnitTestFreqShift(recorder);
    return true;
}

bool DSPUtils::UnitTestFreqShift(UnitTestRecorder& recorder) {
    // Real32 values just below 1 are 2^-24 apart, so this allows two such steps.
    constexpr Real32 kTolShift = 1.1920929e-7f;  // 2^-23
    bool cplxOk = true;
    bool realOk = true;
    for (Int32 k = 0; k < 10; ++k) {
        const Int32 n = k == 0 ? 10000000 : 1000000;
        // Runs from -0.9123 to 0.94548, so both signs occur and the kernel's block length varies
        // from 96 to 1152 samples.
        const Real64 f = -0.9123 + 0.20642 * k;
        const Real64 phi = -2.9706900132345084 + 0.6624362269359438 * k;

        VecCplx32 ref;
        MathUtils::Expj_EP(ref, n, f, phi);

        {
            // Neither part is a multiple of eight samples, so both calls also run the tail code
            // after the last full rotor group.
            const Int32 n1 = n / 3;
            VecCplx32 src1, src2, out, part;
            // With a constant input of 1 the output is the rotor itself and compares directly with
            // the reference tone.
            src1.Set(Cplx32(1, 0), n1);
            src2.Set(Cplx32(1, 0), n - n1);
            // The first call leaves the phase of the next sample here and the second starts from
            // it; a phase error at the joint would show in all of the second part.
            Real64 phase = phi;
            FreqShift(out, src1, f, &phase);
            FreqShift(part, src2, f, &phase);
            VecUtils::Append(out, part);
            // The comparison stands first so that it runs for every k, even after an earlier
            // failure.
            cplxOk = PartsWithin(out, ref, kTolShift) && cplxOk;
        }
        {
            const Int32 n1 = n / 7;
            VecReal32 src1, src2;
            src1.Set(1.0f, n1);
            src2.Set(1.0f, n - n1);
            VecCplx32 out, part;
            Real64 phase = phi;
            FreqShift(out, src1, f, &phase);
            FreqShift(part, src2, f, &phase);
            VecUtils::Append(out, part);
            realOk = PartsWithin(out, ref, kTolShift) && realOk;
        }
    }
    recorder.AddTestRecord(kGroup, "FreqShift-CtoC", cplxOk);
    recorder.AddTestRecord(kGroup, "FreqShift-RtoC", realOk);
    return true;
}

}  // namespace DSPL
