// Self tests of the Fourier transforms (FFT, FT) and of the chirp-z transform.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/MathUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/FFT.h"
#include "dspl/transforms/FT.h"
#include "dspl/utils/DSPLTimer.h"

namespace DSPL {

namespace {

constexpr Real32 kTol32 = SingleTolerance;
constexpr Real64 kTol64 = 3e-14;

// The four-point reference: x = 0, 1, 2, 3; X its forward transform; y the inverse
// transform of x itself (divided by 4).
template <typename V, typename C>
void FourPointReference(V& x, V& X, V& y) {
    // Worked by hand, X[1] = 1(-j) + 2(-1) + 3(j) = -2 + 2j. As x is real, its inverse is the
    // conjugate of X divided by 4, hence y[1] = -0.5 - 0.5j.
    x.Resize(4);
    X.Resize(4);
    y.Resize(4);
    for (Int32 i = 0; i < 4; ++i) x[i] = C(i, 0);
    X[0] = C(6, 0);
    X[1] = C(-2, 2);
    X[2] = C(-2, 0);
    X[3] = C(-2, -2);
    y[0] = C(1.5, 0);
    y[1] = C(-0.5, -0.5);
    y[2] = C(-0.5, 0);
    y[3] = C(-0.5, 0.5);
}

// Whether v holds `first` at element 0 and `rest` everywhere else, every part within tol
// (compared in place: the long cases would otherwise need reference vectors of up to 256 MiB).
template <typename V, typename C, typename R>
bool HoldsImpulse(const V& v, C first, C rest, R tol) {
    for (Int32 i = 0; i < v.GetSize(); ++i) {
        const C e = i == 0 ? first : rest;
        const R dRe = v[i].re - e.re;
        const R dIm = v[i].im - e.im;
        // Written as a negated range check so that a NaN, for which every comparison is false,
        // counts as a mismatch.
        if (!(dRe <= tol && dRe >= -tol && dIm <= tol && dIm >= -tol)) {
            std::printf("\n ==>> Idx:%i, Vec:%.8e %.8e, Arg:%.8e %.8e, Tol:%.8e <<==", i, static_cast<double>(v[i].re),
                        static_cast<double>(v[i].im), static_cast<double>(e.re), static_cast<double>(e.im),
                        static_cast<double>(tol));
            return false;
        }
    }
    return true;
}

// In-place forward then inverse of 2^order samples of 1 + 1j for order 2, 4, ..., 24; stops
// at the first order that fails.
template <typename V, typename C, typename R>
bool PowerOfTwoRoundTrip(bool doublePrec, R tol) {
    for (Int32 order = 2; order <= 24; order += 2) {
        FFT fft(order, doublePrec);
        // n is a power of two no larger than 2^24, so it converts to single precision exactly and
        // adds no error to the expected value.
        const Int32 n = fft.GetFFTLen();
        V v;
        v.Set(C(1, 1), n);
        fft.Forward(v);
        // A constant input puts everything in bin 0: four samples of 1 + 1j give 4 + 4j there and
        // zero in the other bins. The tolerance is absolute and does not grow with n.
        if (!HoldsImpulse(v, C(static_cast<R>(n), static_cast<R>(n)), C(0, 0), tol)) return false;
        fft.Inverse(v);
        if (!HoldsImpulse(v, C(1, 1), C(1, 1), tol)) return false;
    }
    return true;
}

}  // namespace

bool FFT::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "FFT";
    {
        VecCplx32 x, X, y, out;
        FourPointReference<VecCplx32, Cplx32>(x, X, y);
        // Order 2 means 2^2 = 4 points, matching the reference vectors.
        auto fft = std::make_unique<FFT>(2, false);
        fft->Forward(out, x);
        recorder.AddTestRecord(group, "Forward-32b", out.IsEqual(X, kTol32));
        // The inverse gets x itself, not the spectrum just computed, so an error in one direction
        // cannot be cancelled by the same error in the other.
        fft->Inverse(out, x);
        recorder.AddTestRecord(group, "Inverse-32b", out.IsEqual(y, kTol32));
    }
    {
        VecCplx64 x, X, y, out;
        FourPointReference<VecCplx64, Cplx64>(x, X, y);
        auto fft = std::make_unique<FFT>(2, true);
        fft->Forward(out, x);
        recorder.AddTestRecord(group, "Forward-64b", out.IsEqual(X, kTol64));
        fft->Inverse(out, x);
        recorder.AddTestRecord(group, "Inverse-64b", out.IsEqual(y, kTol64));
    }
    recorder.AddTestRecord(group, "FwdInv-32b-II", PowerOfTwoRoundTrip<VecCplx32, Cplx32>(false, kTol32));
    recorder.AddTestRecord(group, "FwdInv-64b-II", PowerOfTwoRoundTrip<VecCplx64, Cplx64>(true, kTol64));
    return true;
}

namespace {

// Pseudo-random samples in [0, 1) from the C library generator with a fixed seed.
void FillRandom(VecCplx32& v, Int32 n) {
    v.Resize(n);
    // Reseeding on each call gives every run the same samples, which keeps timings comparable.
    std::srand(123456);
    const Real32 scale = 1.0f / 2147483648.0f;
    for (Int32 i = 0; i < n; ++i) {
        // The two draws are separate statements because the order in which constructor arguments
        // are evaluated is unspecified; this way the real part comes first.
        const Real32 re = static_cast<Real32>(std::rand()) * scale;
        const Real32 im = static_cast<Real32>(std::rand()) * scale;
        v[i] = Cplx32(re, im);
    }
}

}  // namespace

void FFT::UnitTimeTest(UnitTestRecorder& recorder, int count, int order) {
    VecCplx32 in, out;
    const Int32 size = Int32{1} << order;
    FillRandom(in, size);
    auto fft = std::make_unique<FFT>(order, false);
    fft->Forward(out, in);  // plans and sizes the output outside the timed span
    DSPLTimer timer;
    timer.StartTimer();
    for (int i = 0; i < count; ++i) fft->Forward(out, in);
    const UInt64 elapsed = timer.GetElapsedTimeInCycle();
    // The average over the runs, so count must be greater than zero.
    const UInt64 perTransform = static_cast<UInt64>(static_cast<Real32>(elapsed) / static_cast<Real32>(count));
    char text[200];
    std::snprintf(text, sizeof(text), " Count=%d Size=%d, Elapsed=%.3f us/FFT", count, size,
                  static_cast<double>(timer.ConvertTimeToUs(perTransform)));
    // Recorded as passed whatever the time was: the entry reports a speed and judges nothing.
    recorder.AddTestRecord("FFT", text, true);
}

bool FFT::UnitTimeTest(UnitTestRecorder& recorder) {
    // Pairs of run count and order. The counts fall faster than the sizes grow: 62500 runs of 64
    // points process 4,000,000 samples, while 6 runs of 65536 points process 393,216.
    static const int kRuns[][2] = {{62500, 6}, {25000, 7}, {10000, 8}, {4000, 9}, {1600, 10}, {640, 11},
                                   {256, 12},  {102, 13},  {40, 14},   {16, 15},  {6, 16}};
    for (const auto& run : kRuns) UnitTimeTest(recorder, run[0], run[1]);
    for (int order = 17; order <= 24; ++order) UnitTimeTest(recorder, 2, order);
    return true;
}

void FFT::UnitLoopTest() {
    const Int32 size = Int32{1} << 24;
    VecCplx32 in, out(size);
    std::printf("Preparing FFT, Size=%d\n", size);
    FillRandom(in, size);
    FFT fft(24, false);
    std::printf("FFT infinite loop started.\n");
    std::printf("To stop the program, hit Control+C twice.\n");
    // Flushed here because the loop below never ends and prints nothing, so buffered text might
    // never appear.
    std::fflush(stdout);
    for (;;) fft.Forward(out, in);
}

bool FT::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "FT";
    {
        VecCplx32 x, X, y;
        FourPointReference<VecCplx32, Cplx32>(x, X, y);
        // The scaling is stated explicitly because the expected y includes the division by 4.
        auto ft = std::make_unique<FT>(FftDivInvByN, AlgHintAccurate);
        VecCplx32 out(4);
        ft->Forward(out, x);
        recorder.AddTestRecord(group, "Forward--Cplx32", out.IsEqual(X, kTol32));
        ft->Inverse(out, x);
        recorder.AddTestRecord(group, "Inverse--Cplx32", out.IsEqual(y, kTol32));

        VecReal32 r(4);
        for (Int32 i = 0; i < 4; ++i) r[i] = static_cast<Real32>(i);
        VecCplx32 spectrum;
        ft->Forward(spectrum, r);
        // Real input must still yield all 4 bins, not just the 3 non-redundant ones, so the
        // mirrored X[3] = -2 - 2j is checked too.
        recorder.AddTestRecord(group, "Forward--Real32", spectrum.GetSize() == 4 && spectrum.IsEqual(X, kTol32));
        VecReal32 back;
        ft->Inverse(back, spectrum);
        recorder.AddTestRecord(group, "Forward--Real32", back.IsEqual(r, kTol32));
    }
    {
        bool pass = true;
        for (Int32 n = 2; n <= 20 && pass; n += 2) {
            auto ft = std::make_unique<FT>();
            // Lengths of 9, 21, 69 and so on up to 1048581 are never powers of two, unlike those
            // in the FFT tests.
            const Int32 len = (Int32{1} << n) + 5;
            VecCplx32 v;
            v.Set(Cplx32(1, 1), len);
            ft->Forward(v, v);
            const Real32 fl = static_cast<Real32>(len);
            // Bin 0 grows with the length, so the tolerance does too: for 9 points it is 9 times
            // kTol32. After the inverse the values are back near 1 and the plain tolerance
            // applies.
            pass = HoldsImpulse(v, Cplx32(fl, fl), Cplx32(0, 0), fl * kTol32);
            ft->Inverse(v, v);
            // Having pass on the left keeps a forward failure from being overwritten by a good
            // inverse.
            pass = pass && HoldsImpulse(v, Cplx32(1, 1), Cplx32(1, 1), kTol32);
        }
        recorder.AddTestRecord(group, "FwdInv-Cplx32-II", pass);
    }
    {
        bool pass = true;
        for (Int32 n = 2; n <= 20 && pass; n += 2) {
            auto ft = std::make_unique<FT>();
            // Starts at 11 points and ends at 1048583, again avoiding powers of two.
            const Int32 len = (Int32{1} << n) + 7;
            VecReal32 v;
            v.Set(1.0f, len);
            VecCplx32 spectrum;
            ft->Forward(spectrum, v);
            const Real32 fl = static_cast<Real32>(len);
            // The size is compared first, since HoldsImpulse checks only the elements present and
            // would accept an empty vector.
            pass = spectrum.GetSize() == len && HoldsImpulse(spectrum, Cplx32(fl, 0), Cplx32(0, 0), fl * kTol32);
            ft->Inverse(v, spectrum);
            VecReal32 ones;
            ones.Set(1.0f, len);
            pass = pass && v.IsEqual(ones, kTol32);
        }
        recorder.AddTestRecord(group, "FwdInv-Real32-II", pass);
    }
    return true;
}

bool ChirpZ::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "ChirpZ";
    {
        VecCplx32 in(8), reference, result;
        for (Int32 k = 0; k < 8; ++k) in[k] = Cplx32(static_cast<Real32>(k), 0);
        auto ft = std::make_unique<FT>();
        // With these settings the result should equal an 8-point DFT, whose bins lie 1/8 = 0.125
        // of the sample rate apart, so FT can serve as the reference.
        auto czt = std::make_unique<ChirpZ>(8, 1.0, 8, 0.0, 0.125, false);
        ft->Forward(reference, in);
        czt->Apply(result, in);
        // The tolerance follows the size of the spectrum. The samples 0 to 7 add up to 28 in bin
        // 0, and a maximum of 28 would allow an error of about 3.3e-5.
        const Real32 tol = MathUtils::Abs(reference.Max()) * 1.1920929e-06f;
        recorder.AddTestRecord(group, "Real32", result.IsEqual(reference, tol));
    }
    {
        VecCplx64 in(8), reference, result;
        for (Int32 k = 0; k < 8; ++k) in[k] = Cplx64(k, 0);
        auto ft = std::make_unique<FT>();
        // Declared outside the try so that it outlives it. Only construction is guarded; an
        // exception from the transforms below leaves the test.
        std::unique_ptr<ChirpZ> czt;
        try {
            czt = std::make_unique<ChirpZ>(8, 1.0, 8, 0.0, 0.125, true);
        } catch (const DSPLException& e) {
            // An engine that cannot offer double precision reports 10002: skip that case.
            if (e.GetErrorCode() == DSPLErrorCode::InvalidInputParameter) return true;
            // Any other error code is passed on to the caller.
            throw DSPLException(e);
        }
        ft->Forward(reference, in);
        czt->Apply(result, in);
        const Real64 tol = MathUtils::Abs(reference.Max()) * 2.220446049250313e-14;
        recorder.AddTestRecord(group, "Real64", result.IsEqual(reference, tol));
    }
    return true;
}

}  // namespace DSPL
