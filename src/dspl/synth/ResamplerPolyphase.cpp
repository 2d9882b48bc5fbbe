/*
 * Resamples real data at an arbitrary ratio by looking up a Kaiser-windowed sinc in a finely
 * sampled table. Only one half of the symmetric kernel is stored, with nStep entries per input
 * sample, and Tap interpolates linearly between entries. The init call builds the table; the
 * resample call then sums a left and a right wing around each output time, with the kernel
 * stretched when the factor is below 1. The time passed through pTime carries the position from
 * call to call.
 */
#include "dspl/synth/ResamplerPolyphase.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace DSPL {

namespace {

constexpr Real64 kPi = 3.141592653589793;

// I0(x) by its power series, until the last term is below 1e-21 of the sum.
Real64 BesselI0(Real64 x) {
    Real64 sum = 1.0, term = 1.0;
    const Real64 half = 0.5 * x;
    for (Int32 k = 1; k < 1000; ++k) {
        // term holds (x/2)^k / k!, whose square is the k-th series term: x = 2 adds 1, 1/4, 1/36
        // and so on to the initial 1.
        term *= half / k;
        const Real64 t2 = term * term;
        sum += t2;
        if (t2 < 1e-21 * sum) break;
    }
    return sum;
}

// Products of a wing: sum over k of x[k * dir] (T[i_k] (1 - a_k) + T[i_k + 1] a_k).
inline Real64 Tap(const Real32* T, Int64 i, Real64 a) {
    return static_cast<Real64>(T[i]) * (1.0 - a) + static_cast<Real64>(T[i + 1]) * a;
}

}  // namespace

Int32 ownsResampleInitAlloc_32f(ResamplingPolyphase_32f** ppState, Real32 window, Int32 nStep, Real32 rollf,
                                Real32 alpha) {
    // The table covers half the window plus the centre entry: window 16 and nStep 50 give 401
    // entries.
    const Int64 L = static_cast<Int64>(static_cast<Real32>(nStep) * (0.5f * window)) + 1;
    if (L > 268435454 || L < 1) return kResampleBadArgErr;
    std::vector<Real64> t;
    try {
        t.resize(static_cast<size_t>(L));
    } catch (const std::bad_alloc&) {
        return kResampleMemAllocErr;
    }
    // This is the limit of sin(rollf * x) / x at zero; the loop starts at 1 to avoid 0 / 0.
    t[0] = rollf;
    for (Int64 i = 1; i < L; ++i) {
        const Real64 x = static_cast<Real64>(i) * kPi / nStep;
        t[static_cast<size_t>(i)] = std::sin((rollf * kPi / nStep) * static_cast<Real64>(i)) / x;
    }
    const Real64 i0Alpha = BesselI0(alpha);
    for (Int64 i = 1; i < L; ++i) {
        // u runs up to 1 at the last entry, where the window has fallen to 1 / I0(alpha). The
        // centre entry has window weight 1 and is left as it is.
        const Real64 u = static_cast<Real64>(i) / static_cast<Real64>(L - 1);
        t[static_cast<size_t>(i)] *= BesselI0(alpha * std::sqrt(1.0 - u * u)) / i0Alpha;
    }
    // The branch at zero fractional delay gets unit gain.
    Real64 s = 0.0;
    for (Int64 k = 1; k * nStep < L; ++k) s += t[static_cast<size_t>(k * nStep)];
    // The stored half is mirrored, so each whole-sample entry counts twice and the centre once.
    Real64 g = 1.0 / (t[0] + 2.0 * s);
    if (t[0] < 0) g = -g;
    // The state and its table share one block, the table directly behind the struct, so a single
    // free releases both. The caller owns the block, and *ppState is written only on success.
    void* mem = std::malloc(sizeof(ResamplingPolyphase_32f) + static_cast<size_t>(L + 1) * sizeof(Real32));
    if (mem == nullptr) return kResampleMemAllocErr;
    auto* st = static_cast<ResamplingPolyphase_32f*>(mem);
    st->invStep = 1.0f / static_cast<Real32>(nStep);
    st->nStep = nStep;
    st->tableLen = static_cast<Int32>(L);
    st->norm = 1.0f;
    st->flags = 0;
    st->pTable = reinterpret_cast<Real32*>(st + 1);
    for (Int64 i = 0; i < L; ++i) st->pTable[i] = static_cast<Real32>(t[static_cast<size_t>(i)] * g);
    // Tap reads entry i + 1, so the last index needs one more entry behind it.
    st->pTable[L] = st->pTable[L - 1];
    *ppState = st;
    return kResampleNoErr;
}

Int32 ippsResamplePolyphaseInitAlloc_32f(ResamplingPolyphase_32f** ppState, Real32 window, Int32 nStep, Real32 rollf,
                                         Real32 alpha, IppHintAlgorithm hint) {
    if (ppState == nullptr) return kResampleNullPtrErr;
    if (nStep <= 0) return kResampleSizeErr;
    // The window must span at least two table steps. The negated tests also reject NaN for rollf
    // and alpha.
    if (2.0f / static_cast<Real32>(nStep) > window || !(rollf > 0.0f) || rollf > 1.0f || !(alpha >= 1.0f))
        return kResampleBadArgErr;
    const Int32 s = ownsResampleInitAlloc_32f(ppState, window, nStep, rollf, alpha);
    if (s == kResampleNoErr) (*ppState)->flags |= (hint == ippAlgHintAccurate) ? 1 : 2;
    return s;
}

Int32 ippsResamplePolyphaseFree_32f(ResamplingPolyphase_32f* pState) {
    if (pState == nullptr) return kResampleNullPtrErr;
    std::free(pState);
    return kResampleNoErr;
}

Int32 ippsResamplePolyphase_32f(const ResamplingPolyphase_32f* pState, const Real32* pSrc, Int32 len, Real32* pDst,
                                Real64 factor, Real32 norm, Real64* pTime, Int32* pOutLen) {
    // The wings read before and after the current position, so pSrc needs valid samples on both
    // sides of the block, more of them as the factor falls below 1. pDst must hold about len *
    // factor values.
    if (!pState || !pSrc || !pDst || !pTime || !pOutLen) return kResampleNullPtrErr;
    if (!(factor > 0.0) || len <= 0) return kResampleSizeErr;
    return ownsResample_32f(pState, pSrc, len, pDst, factor, norm, pTime, pOutLen);
}

Int32 ownsResampleFixedBandwidth_32f(const ResamplingPolyphase_32f* pState, const Real32* x, Int32 len, Real32* pDst,
                                     Real64 factor, Real32 norm, Real64* pTime, Int32* pOutLen) {
    const Int64 d = pState->nStep, L = pState->tableLen;
    const Real32* T = pState->pTable;
    const Real32 gain = norm * pState->norm;
    const Real64 inc = 1.0 / factor;
    Real64 t = *pTime;
    Int64 f = static_cast<Int64>(t);
    // Outputs are made while t is below the starting whole sample plus len: from t = 0 with len 10
    // and factor 2, 20 values are written and t returns as 10.
    const Int64 end = f + len;
    Int32 n = 0;
    while (t < end) {
        const Real64 phi = t - static_cast<Real64>(f);
        Real64 sum = 0.0;
        const Real64 P = phi * d;
        // The small offset keeps a product that rounding left just under a whole number on the
        // intended entry. With phi = 0.3 and 50 steps, the left wing reads entries 15, 65, 115 and
        // the right wing 35, 85, 135 and so on.
        const Int64 u = static_cast<Int64>(P + 1e-5);
        const Real64 a = P - static_cast<Real64>(u);
        for (Int64 k = 0, i = u; i < L; ++k, i += d) sum += x[f - k] * Tap(T, i, a);
        const Real64 Q = (1.0 - phi) * d;
        const Int64 v = static_cast<Int64>(Q + 1e-5);
        const Real64 b = Q - static_cast<Real64>(v);
        for (Int64 k = 0, i = v; i < L; ++k, i += d) sum += x[f + 1 + k] * Tap(T, i, b);
        pDst[n++] = static_cast<Real32>(gain * sum);
        t += inc;
        f = static_cast<Int64>(t);
    }
    *pTime = t;
    *pOutLen = n;
    return kResampleNoErr;
}

Int32 ownsResample_32f(const ResamplingPolyphase_32f* pState, const Real32* x, Int32 len, Real32* pDst, Real64 factor,
                       Real32 norm, Real64* pTime, Int32* pOutLen) {
    if (factor >= 1.0) return ownsResampleFixedBandwidth_32f(pState, x, len, pDst, factor, norm, pTime, pOutLen);
    // Below 1 the prototype is stretched by 1/factor: the bandwidth follows the output rate.
    const Int64 d = pState->nStep;
    // Stopping just short of tableLen keeps the index at most tableLen - 1, whose neighbour is the
    // extra last entry.
    const Real64 Lp = pState->tableLen - 1e-5;
    const Real32* T = pState->pTable;
    // A smaller step through the table widens the kernel: factor 0.5 with 50 steps moves 25
    // entries per input sample, so each wing spans twice as many inputs.
    const Real64 step = factor * d;
    // The stretched kernel sums about 1 / factor times as many products, so the gain is multiplied
    // by factor to keep the level.
    const Real64 gain = pState->norm * static_cast<Real64>(norm * static_cast<Real32>(factor));
    const Real64 inc = 1.0 / factor;
    Real64 t = *pTime;
    Int64 f = static_cast<Int64>(t);
    const Int64 end = f + len;
    Int32 n = 0;
    while (t < end) {
        const Real64 phi = t - static_cast<Real64>(f);
        Real64 sum = 0.0;
        Int64 k = 0;
        for (Real64 p = factor * phi * d; p < Lp; p += step, ++k) {
            const Int64 i = static_cast<Int64>(p);
            sum += x[f - k] * Tap(T, i, p - static_cast<Real64>(i));
        }
        k = 0;
        for (Real64 q = (1.0 - phi) * factor * d; q < Lp; q += step, ++k) {
            const Int64 i = static_cast<Int64>(q);
            sum += x[f + 1 + k] * Tap(T, i, q - static_cast<Real64>(i));
        }
        pDst[n++] = static_cast<Real32>(gain * sum);
        // t is left at the first output time not yet produced, which is what *pTime returns.
        t += inc;
        f = static_cast<Int64>(t);
    }
    *pTime = t;
    *pOutLen = n;
    return kResampleNoErr;
}

}  // namespace DSPL
