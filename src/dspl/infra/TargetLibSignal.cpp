// Whole-signal kernels: convolution, cross-correlation, down- and up-sampling.
//
// Convolution and correlation run as direct loops while the work is small (a short operand or
// few outputs) and through FFTW otherwise; both give the same result within rounding.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "dspl/infra/FftwPlanner.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

// Operands with at most this many elements are always handled directly.
constexpr Int64 kDirectShortLen = 64;

// True when a direct computation of `macs` multiply-adds is cheaper than three transforms of
// the padded length n (about 2.5 n log2 n operations each, vectorised alike).
bool PreferDirect(Int64 shorter, Int64 macs, Int64 n) {
    if (shorter <= kDirectShortLen) return true;
    const double logN = std::log2(static_cast<double>(n));
    return static_cast<double>(macs) <= 8.0 * static_cast<double>(n) * logN;
}

// Smallest length >= n whose only prime factors are 2, 3, 5 and 7 (fast in FFTW).
Int64 FastLength(Int64 n) {
    for (Int64 m = std::max<Int64>(n, 1);; ++m) {
        Int64 r = m;
        for (Int64 p : {2, 3, 5, 7}) {
            while (r % p == 0) r /= p;
        }
        if (r == 1) return m;
    }
}

// FFTW's two precisions behind one interface.
template <typename T>
struct Fftw;

template <>
struct Fftw<Real32> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static Plan R2C(int n, Real32* in, Complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan C2R(int n, Complex* in, Real32* out) { return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan C2C(int n, Complex* in, Complex* out, int sign) { return fftwf_plan_dft_1d(n, in, out, sign, FFTW_ESTIMATE); }
    static void Run(Plan p) { fftwf_execute(p); }
    static void RunR2C(Plan p, Real32* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void RunC2C(Plan p, Complex* in, Complex* out) { fftwf_execute_dft(p, in, out); }
    static void Destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Fftw<Real64> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static Plan R2C(int n, Real64* in, Complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan C2R(int n, Complex* in, Real64* out) { return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan C2C(int n, Complex* in, Complex* out, int sign) { return fftw_plan_dft_1d(n, in, out, sign, FFTW_ESTIMATE); }
    static void Run(Plan p) { fftw_execute(p); }
    static void RunR2C(Plan p, Real64* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void RunC2C(Plan p, Complex* in, Complex* out) { fftw_execute_dft(p, in, out); }
    static void Destroy(Plan p) { fftw_destroy_plan(p); }
};

// Two plans created and destroyed under the process-wide planner lock.
template <typename T>
class PlanPair {
public:
    using F = Fftw<T>;
    template <typename MakeFirst, typename MakeSecond>
    PlanPair(MakeFirst first, MakeSecond second) {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        m_first = first();
        m_second = second();
    }
    ~PlanPair() {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        if (m_first) F::Destroy(m_first);
        if (m_second) F::Destroy(m_second);
    }
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;

    typename F::Plan m_first = nullptr;
    typename F::Plan m_second = nullptr;
};

// Linear convolution c = x * y of real sequences through real transforms; writes
// dst[k] = c[first + k] for k < outLen, zero where first + k lies outside c. With reverseX,
// x is used back to front (that turns convolution into correlation).
template <typename T>
void FftConvolveReal(const T* x, Int32 lenX, bool reverseX, const T* y, Int32 lenY, T* dst, Int64 first, Int32 outLen) {
    using F = Fftw<T>;
    const Int64 full = static_cast<Int64>(lenX) + lenY - 1;
    const Int64 n = FastLength(full);
    const Int64 bins = n / 2 + 1;
    DSPL_ASSERT(2 * bins <= 0x7fffffff);
    WorkBuffer<T> bufX(static_cast<Int32>(2 * bins));
    WorkBuffer<T> bufY(static_cast<Int32>(2 * bins));
    T* px = bufX.get();
    T* py = bufY.get();
    auto* cx = reinterpret_cast<typename F::Complex*>(px);
    auto* cy = reinterpret_cast<typename F::Complex*>(py);
    PlanPair<T> plans([&] { return F::R2C(static_cast<int>(n), px, cx); },
                      [&] { return F::C2R(static_cast<int>(n), cx, px); });
    DSPL_ASSERT(plans.m_first!=NULL && plans.m_second!=NULL);

    for (Int32 i = 0; i < lenX; ++i) px[i] = reverseX ? x[lenX - 1 - i] : x[i];
    std::fill(px + lenX, px + 2 * bins, T(0));
    std::copy(y, y + lenY, py);
    std::fill(py + lenY, py + 2 * bins, T(0));

    F::Run(plans.m_first);
    F::RunR2C(plans.m_first, py, cy);
    const T scale = T(1) / static_cast<T>(n);
    for (Int64 k = 0; k < bins; ++k) {
        const T ar = px[2 * k], ai = px[2 * k + 1];
        const T br = py[2 * k], bi = py[2 * k + 1];
        px[2 * k] = (ar * br - ai * bi) * scale;
        px[2 * k + 1] = (ar * bi + ai * br) * scale;
    }
    F::Run(plans.m_second);
    for (Int32 k = 0; k < outLen; ++k) {
        const Int64 j = first + k;
        dst[k] = (j >= 0 && j < full) ? px[j] : T(0);
    }
}

// Complex counterpart: c = conj-reversed(x) * y, written as in FftConvolveReal.
void FftCorrelateCplx32(const Cplx32* x, Int32 lenX, const Cplx32* y, Int32 lenY, Cplx32* dst, Int64 first,
                        Int32 outLen) {
    using F = Fftw<Real32>;
    const Int64 full = static_cast<Int64>(lenX) + lenY - 1;
    const Int64 n = FastLength(full);
    DSPL_ASSERT(n <= 0x7fffffff);
    WorkBuffer<Cplx32> bufX(static_cast<Int32>(n));
    WorkBuffer<Cplx32> bufY(static_cast<Int32>(n));
    Cplx32* px = bufX.get();
    Cplx32* py = bufY.get();
    auto* cx = reinterpret_cast<F::Complex*>(px);
    auto* cy = reinterpret_cast<F::Complex*>(py);
    PlanPair<Real32> plans([&] { return F::C2C(static_cast<int>(n), cx, cx, FFTW_FORWARD); },
                           [&] { return F::C2C(static_cast<int>(n), cx, cx, FFTW_BACKWARD); });
    DSPL_ASSERT(plans.m_first!=NULL && plans.m_second!=NULL);

    for (Int32 i = 0; i < lenX; ++i) px[i] = DSPL::Conj(x[lenX - 1 - i]);
    std::fill(px + lenX, px + n, Cplx32());
    std::copy(y, y + lenY, py);
    std::fill(py + lenY, py + n, Cplx32());

    F::Run(plans.m_first);
    F::RunC2C(plans.m_first, cy, cy);
    const Real32 scale = 1.0f / static_cast<Real32>(n);
    for (Int64 k = 0; k < n; ++k) px[k] = px[k] * py[k] * scale;
    F::Run(plans.m_second);
    for (Int32 k = 0; k < outLen; ++k) {
        const Int64 j = first + k;
        dst[k] = (j >= 0 && j < full) ? px[j] : Cplx32();
    }
}

// Direct convolution as a sum of scaled, shifted copies of the longer operand: the inner loop
// is a contiguous multiply-add that vectorises.
template <typename T>
void DirectConvolve(const T* a, Int32 lenA, const T* b, Int32 lenB, T* dst) {
    const T* s = lenA <= lenB ? a : b;
    const T* l = lenA <= lenB ? b : a;
    const Int32 ns = std::min(lenA, lenB), nl = std::max(lenA, lenB);
    std::fill(dst, dst + (static_cast<Int64>(ns) + nl - 1), T(0));
    for (Int32 k = 0; k < ns; ++k) {
        const T w = s[k];
        T* d = dst + k;
        for (Int32 i = 0; i < nl; ++i) d[i] += w * l[i];
    }
}

template <typename T>
inline T Conjugate(T x) { return x; }
inline Cplx32 Conjugate(Cplx32 x) { return DSPL::Conj(x); }

// Direct correlation, one shifted multiply-add of b per element of a.
template <typename T>
void DirectCorrelate(const T* a, Int32 lenA, const T* b, Int32 lenB, T* dst, Int32 dstLen, Int32 lowLag) {
    std::fill(dst, dst + dstLen, T());
    for (Int32 i = 0; i < lenA; ++i) {
        const T w = Conjugate(a[i]);
        // b index i + n + lowLag must lie in [0, lenB).
        const Int64 off = static_cast<Int64>(i) + lowLag;
        const Int64 n0 = std::max<Int64>(0, -off);
        const Int64 n1 = std::min<Int64>(dstLen, static_cast<Int64>(lenB) - off);
        if (n0 >= n1) continue;
        const T* bb = b + off;
        for (Int64 n = n0; n < n1; ++n) dst[n] += w * bb[n];
    }
}

template <typename T>
void SampleDown(const T* src, Int32 srcLen, T* dst, Int32* dstLen, Int32 factor, Int32* phase) {
    const Int32 p = *phase;
    Int32 count = 0;
    for (Int64 i = p; i < srcLen; i += factor) dst[count++] = src[i];
    *dstLen = count;
    // The next block starts where this one stopped: its first kept sample is the one after
    // the last kept sample, factor positions on.
    *phase = static_cast<Int32>(((static_cast<Int64>(p) - srcLen) % factor + factor) % factor);
}

template <typename T>
void SampleUp(const T* src, Int32 srcLen, T* dst, Int32* dstLen, Int32 factor, Int32 phase) {
    const Int64 total = static_cast<Int64>(srcLen) * factor;
    std::fill(dst, dst + total, T());
    for (Int32 k = 0; k < srcLen; ++k) dst[static_cast<Int64>(k) * factor + phase] = src[k];
    *dstLen = static_cast<Int32>(total);
}

}  // namespace

// ---- Convolution and correlation ---------------------------------------------------------------

void TargetLib::Conv_32f(const Real32* a, Int32 lenA, const Real32* b, Int32 lenB, Real32* dst) {
    TL_REQUIRE(lenA, a, dst);
    TL_REQUIRE(lenB, b);
    const Int64 full = static_cast<Int64>(lenA) + lenB - 1;
    if (PreferDirect(std::min(lenA, lenB), static_cast<Int64>(lenA) * lenB, full)) DirectConvolve(a, lenA, b, lenB, dst);
    else FftConvolveReal(a, lenA, false, b, lenB, dst, 0, static_cast<Int32>(full));
}

void TargetLib::Conv_64f(const Real64* a, Int32 lenA, const Real64* b, Int32 lenB, Real64* dst) {
    TL_REQUIRE(lenA, a, dst);
    TL_REQUIRE(lenB, b);
    const Int64 full = static_cast<Int64>(lenA) + lenB - 1;
    if (PreferDirect(std::min(lenA, lenB), static_cast<Int64>(lenA) * lenB, full)) DirectConvolve(a, lenA, b, lenB, dst);
    else FftConvolveReal(a, lenA, false, b, lenB, dst, 0, static_cast<Int32>(full));
}

// Correlation is the convolution of b with a reversed (and conjugated): output n is element
// n + lowLag + lenA - 1 of that convolution.
void TargetLib::CrossCorr_32f(const Real32* a, Int32 lenA, const Real32* b, Int32 lenB, Real32* dst, Int32 dstLen,
                              Int32 lowLag) {
    TL_REQUIRE(lenA, a, dst);
    TL_REQUIRE(lenB, b);
    DSPL_ASSERT(dstLen>=1);
    const Int64 full = static_cast<Int64>(lenA) + lenB - 1;
    // The direct loop visits only overlapping positions: at most min(dstLen, lenB) per element of a.
    const Int32 reach = std::min(dstLen, lenB);
    if (PreferDirect(std::min(lenA, reach), static_cast<Int64>(lenA) * reach, full))
        DirectCorrelate(a, lenA, b, lenB, dst, dstLen, lowLag);
    else
        FftConvolveReal(a, lenA, true, b, lenB, dst, static_cast<Int64>(lowLag) + lenA - 1, dstLen);
}

void TargetLib::CrossCorr_32fc(const Cplx32* a, Int32 lenA, const Cplx32* b, Int32 lenB, Cplx32* dst, Int32 dstLen,
                               Int32 lowLag) {
    TL_REQUIRE(lenA, a, dst);
    TL_REQUIRE(lenB, b);
    DSPL_ASSERT(dstLen>=1);
    const Int64 full = static_cast<Int64>(lenA) + lenB - 1;
    // The direct loop visits only overlapping positions: at most min(dstLen, lenB) per element of a.
    const Int32 reach = std::min(dstLen, lenB);
    if (PreferDirect(std::min(lenA, reach), static_cast<Int64>(lenA) * reach, full))
        DirectCorrelate(a, lenA, b, lenB, dst, dstLen, lowLag);
    else
        FftCorrelateCplx32(a, lenA, b, lenB, dst, static_cast<Int64>(lowLag) + lenA - 1, dstLen);
}

// ---- Down- and up-sampling ---------------------------------------------------------------------

#define TL_SAMPLE_ARGS()                                      \
    TL_REQUIRE(srcLen, src, dst, dstLen, phase);              \
    DSPL_ASSERT(factor>=1 && *phase>=0 && *phase<factor)

void TargetLib::SampleDown_16s(const Int16* src, Int32 srcLen, Int16* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleDown(src, srcLen, dst, dstLen, factor, phase); }
void TargetLib::SampleDown_32f(const Real32* src, Int32 srcLen, Real32* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleDown(src, srcLen, dst, dstLen, factor, phase); }
void TargetLib::SampleDown_64f(const Real64* src, Int32 srcLen, Real64* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleDown(src, srcLen, dst, dstLen, factor, phase); }
void TargetLib::SampleDown_32fc(const Cplx32* src, Int32 srcLen, Cplx32* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleDown(src, srcLen, dst, dstLen, factor, phase); }
void TargetLib::SampleDown_64fc(const Cplx64* src, Int32 srcLen, Cplx64* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleDown(src, srcLen, dst, dstLen, factor, phase); }

void TargetLib::SampleUp_32f(const Real32* src, Int32 srcLen, Real32* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleUp(src, srcLen, dst, dstLen, factor, *phase); }
void TargetLib::SampleUp_64f(const Real64* src, Int32 srcLen, Real64* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleUp(src, srcLen, dst, dstLen, factor, *phase); }
void TargetLib::SampleUp_32fc(const Cplx32* src, Int32 srcLen, Cplx32* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleUp(src, srcLen, dst, dstLen, factor, *phase); }
void TargetLib::SampleUp_64fc(const Cplx64* src, Int32 srcLen, Cplx64* dst, Int32* dstLen, Int32 factor, Int32* phase) { TL_SAMPLE_ARGS(); SampleUp(src, srcLen, dst, dstLen, factor, *phase); }

}  // namespace DSPL
