/*
 * Turns a pulse supplied by the caller at its own samples per symbol into filter taps at the
 * working rate, either as the pulse itself or as its normalised running integral. Taps and rates
 * may arrive in either order: the shared helpers store whichever comes first and design once both
 * are known. The two classes differ in how they resample and in how they fill a lengthened tail.
 * The integral class also has its own Apply, which superposes pulses and holds the final level of
 * each one.
 */
#include "dspl/filters/UserDefinedFilters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace DSPL {

namespace {

// Lengths are computed in double and compared with this before any cast, so an oversized design is
// rejected rather than overflowing Int32.
constexpr Real64 kMaxLen = static_cast<Real64>(std::numeric_limits<Int32>::max());

void Invalid() { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }

// Energy centre of the pulse and its extent to the farther end, in input samples.
void CentreAndExtent(const VecCplx32& in, Real64& f, Real64& e) {
    const Int32 len = in.GetSize();
    Real64 num = 0.0, den = 0.0;
    for (Int32 i = 0; i < len; ++i) {
        const Real64 m = Norm(Cplx64(in[i]));
        num += i * m;
        den += m;
    }
    // Without positive energy, as for an all-zero or NaN pulse, the geometric middle is used. For
    // samples {0, 1, 1} the centre is 1.5 and the extent is max(1.5, 0.5) = 1.5.
    f = (len <= 0 || !(den > 0.0)) ? (len - 1) / 2.0 : num / den;
    e = std::max(f, len - 1 - f);
}

// Nearest index, halves away from zero.
Int64 Nearest(Real64 h) { return static_cast<Int64>(h >= 0.0 ? std::trunc(h + 0.5) : std::trunc(h - 0.5)); }

// r = a / b in single precision, then used in double; positive and finite or 10002.
Real64 Ratio(Real32 a, Real32 b) {
    // Here a is samples per symbol of the given pulse and b that of the design, so r is the step
    // in input samples per output tap: 8 and 4 give 2. A quotient that overflows single precision
    // is infinite and is rejected below.
    const Real64 r = static_cast<Real64>(a / b);
    if (!(r > 0.0) || !std::isfinite(r) || !std::isfinite(a) || !std::isfinite(b)) Invalid();
    return r;
}

// Sinc-interpolated value of `in` at the fractional position h (around the nearest index),
// from at most 200 samples on either side; weight sin(x)/x with x = (j - h) pi_w.
template <bool kDoublePi>
Cplx64 SincAt(const VecCplx32& in, Real64 h, Int64 idx) {
    const Int64 len = in.GetSize();
    // The window is clipped to the input and may be empty, in which case the result is 0. Callers
    // use the stored sample when h is within 0.001 of a valid index, so x does not reach 0 in the
    // division below.
    const Int64 j0 = std::max<Int64>(idx - 200, 0), j1 = std::min<Int64>(idx + 201, len);
    const Real64 pi = kDoublePi ? 3.141592653589793 : static_cast<Real64>(3.1415927f);
    Cplx64 acc(0.0, 0.0);
    for (Int64 j = j0; j < j1; ++j) {
        const Real64 x = (static_cast<Real64>(j) - h) * pi;
        // The weight and its products are rounded to single precision and only the sum runs in
        // double; changing either alters the low bits of the taps.
        const Real32 w = static_cast<Real32>(std::sin(x) / x);
        const Cplx32 v = in[static_cast<Int32>(j)];
        acc += Cplx64(static_cast<Real64>(v.re * w), static_cast<Real64>(v.im * w));
    }
    return acc;
}

void CopyUserTaps(VecCplx32& dst, const VecReal32& taps) {
    dst.Resize(taps.GetSize());
    for (Int32 i = 0; i < taps.GetSize(); ++i) dst[i] = Cplx32(taps[i], 0.0f);
}

// Common state handling of the two user classes.
template <typename F>
void SetUserTapsOf(F& f, VecCplx32& userTaps, const VecCplx32& taps, Real32 rate, VecCplx32& cplxTaps, Int32& numTaps,
                   Real32& delay, Real32& userTapRate, bool paramsSet, Real32 fs, Real32 rs, bool& isComplex,
                   bool& userTapsSet) {
    // Works on local copies, so if the resampling throws, the previous user taps and design are
    // still intact.
    VecCplx32 copy(taps);
    // Without rates there is nothing to resample to; the taps are only stored, and the design
    // follows in SetParameters.
    if (paramsSet) {
        VecCplx32 work;
        f.ComputeResampledFilterTaps(work, copy, rate, fs / rs);
        cplxTaps = work;
        numTaps = cplxTaps.GetSize();
        delay = static_cast<Real32>((numTaps - 1) / 2);
    }
    userTaps = copy;
    // Set for real input too, because CopyUserTaps has already widened it to complex with zero
    // imaginary parts.
    isComplex = true;
    userTapRate = rate;
    userTapsSet = true;
}

template <typename F>
void SetParametersOf(F& f, Real32 fs, Real32 rs, Int32 N, bool userTapsSet, bool& paramsSet, VecCplx32& userTaps,
                     Real32 userTapRate, VecCplx32& cplxTaps, Int32& numTaps, Real32& delay, Real32& sampleRate,
                     Real32& rate) {
    // With no user taps yet, only the rates are recorded, and SetUserTaps later designs from them.
    if (userTapsSet) {
        Int32 n = numTaps;
        // With unchanged rates the current taps are the starting point, including any earlier
        // resizing. N = 0 then leaves their number as it is.
        VecCplx32 work(cplxTaps);
        // A NaN compares unequal, so it recomputes.
        if (!paramsSet || fs != sampleRate || rs != rate) {
            f.ComputeResampledFilterTaps(work, userTaps, userTapRate, fs / rs);
            n = work.GetSize();
        }
        if (N > 0 && N != n) {
            f.ResizeFilterTaps(work, N, n);
            n = N;
        }
        cplxTaps = work;
        numTaps = n;
        // Integer division keeps the delay on a whole tap: 9 taps give 4, and 8 taps give 3.
        delay = static_cast<Real32>((n - 1) / 2);
    }
    // The rates are stored after the steps that can throw, so a failed call does not make the next
    // one believe the design is up to date.
    sampleRate = fs;
    paramsSet = true;
    rate = rs;
}

// Centred growth or cut; `holdLast` repeats the last old tap in the grown tail.
void Resize(VecCplx32& taps, Int32 newSize, Int32 oldSize, bool holdLast) {
    if (newSize < 1 || oldSize < 0 || oldSize > taps.GetSize()) Invalid();
    if (newSize > oldSize && holdLast && oldSize < 1) Invalid();
    // The old taps are moved aside first, because the shifted result is written into the same
    // vector.
    std::vector<Cplx32> old(static_cast<size_t>(oldSize));
    for (Int32 i = 0; i < oldSize; ++i) old[static_cast<size_t>(i)] = taps[i];
    taps.Resize(newSize);
    if (newSize > oldSize) {
        // Growing 5 taps to 8 gives pad = 1: one zero in front, the old taps at 1 to 5, and two
        // tail values. An odd difference puts the extra element at the end.
        const Int32 pad = (newSize - oldSize) / 2;
        const Cplx32 tail = holdLast ? old.back() : Cplx32(0.0f, 0.0f);
        for (Int32 k = 0; k < newSize; ++k) {
            if (k < pad) taps[k] = Cplx32(0.0f, 0.0f);
            else if (k < pad + oldSize) taps[k] = old[static_cast<size_t>(k - pad)];
            else taps[k] = tail;
        }
    } else {
        // Cutting 8 taps to 5 gives off = 1 and keeps old taps 1 to 5. Equal sizes also come here,
        // with off = 0.
        const Int32 off = (oldSize - newSize) / 2;
        for (Int32 k = 0; k < newSize; ++k) taps[k] = old[static_cast<size_t>(off + k)];
    }
}

}  // namespace

// ---- User-defined ------------------------------------------------------------------------------

UserDefinedFilter::UserDefinedFilter()
    : FIRBaseFilter(UserDefined), m_userTapRate(0.0f), m_userTapsSet(false), m_paramsSet(false), m_isComplex(false) {
    Clear();
}
UserDefinedFilter::~UserDefinedFilter() = default;

Int32 UserDefinedFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32) {
    // Without user taps a fixed count is returned. Otherwise this is no mere query: it stores the
    // new rates and redesigns the taps if they changed.
    if (!m_userTapsSet) return 1023;
    SetParameters(sampleRate, rate, 0.0f, 0);
    return m_numTaps;
}

void UserDefinedFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32, Int32 numTaps) {
    SetParametersOf(*this, sampleRate, rate, numTaps, m_userTapsSet, m_paramsSet, m_userTaps, m_userTapRate, m_cplxTaps,
                    m_numTaps, m_delay, m_sampleRate, m_rate);
}

bool UserDefinedFilter::IsComplexFilter() { return m_isComplex; }

void UserDefinedFilter::SetUserTaps(const VecCplx32& taps, Real32 rate) {
    SetUserTapsOf(*this, m_userTaps, taps, rate, m_cplxTaps, m_numTaps, m_delay, m_userTapRate, m_paramsSet,
                  m_sampleRate, m_rate, m_isComplex, m_userTapsSet);
}

void UserDefinedFilter::SetUserTaps(const VecReal32& taps, Real32 rate) {
    VecCplx32 c;
    CopyUserTaps(c, taps);
    SetUserTaps(c, rate);
}

// Drops only the flags. The tap vectors, their count and m_isComplex keep their values until new
// user taps are designed.
void UserDefinedFilter::Clear() {
    m_userTapsSet = false;
    m_paramsSet = false;
}

void UserDefinedFilter::ComputeResampledFilterTaps(VecCplx32& out, VecCplx32& in, Real32 a, Real32 b) {
    const Real64 r = Ratio(a, b);
    Real64 f, e;
    CentreAndExtent(in, f, e);
    const Real64 half = std::trunc(e / r);
    if (!(2.0 * half + 3.0 <= kMaxLen)) Invalid();
    // The count is odd, with one tap beyond the pulse extent on each side. A symmetric 9-sample
    // pulse with a = 8 and b = 4 has r = 2, f = 4 and e = 4, so half = 2, M = 7 and c = 3, and h
    // runs from 10 down to -2.
    const Int32 M = 2 * static_cast<Int32>(half) + 3;
    const Int32 c = (M - 1) / 2;
    const Int64 len = in.GetSize();
    out.Resize(M);
    out.SetZero();
    for (Int32 i = 0; i < M; ++i) {
        const Real64 h = f - static_cast<Real64>(i - c) * r;  // tap 0 samples the latest position
        const Int64 idx = Nearest(h);
        Cplx64 v;
        if (idx >= 0 && idx < len && std::fabs(h - static_cast<Real64>(idx)) < 0.001)
            v = Cplx64(in[static_cast<Int32>(idx)]);
        else
            v = SincAt<false>(in, h, idx);
        // Dividing by samples per symbol keeps the tap sum roughly independent of the output rate,
        // as a higher rate yields proportionally more taps.
        out[i] = Cplx32(static_cast<Real32>(v.re), static_cast<Real32>(v.im)) / b;
    }
}

void UserDefinedFilter::ResizeFilterTaps(VecCplx32& taps, Int32 newSize, Int32 oldSize) {
    Resize(taps, newSize, oldSize, false);
}

// ---- Integral user-defined ---------------------------------------------------------------------

IntegralUserDefinedFilter::IntegralUserDefinedFilter()
    : FIRBaseFilter(IntegralUserDefined),
      m_userTapRate(0.0f),
      m_userTapsSet(false),
      m_paramsSet(false),
      m_isComplex(false) {
    m_timeShift = 0.0f;
    Clear();
}
IntegralUserDefinedFilter::~IntegralUserDefinedFilter() = default;

Int32 IntegralUserDefinedFilter::GetRecommendedTapSize(Real32 sampleRate, Real32 rate, Real32) {
    if (!m_userTapsSet) return 1023;
    SetParameters(sampleRate, rate, 0.0f, 0);
    return m_numTaps;
}

void IntegralUserDefinedFilter::SetParameters(Real32 sampleRate, Real32 rate, Real32, Int32 numTaps) {
    SetParametersOf(*this, sampleRate, rate, numTaps, m_userTapsSet, m_paramsSet, m_userTaps, m_userTapRate, m_cplxTaps,
                    m_numTaps, m_delay, m_sampleRate, m_rate);
}

bool IntegralUserDefinedFilter::IsIntegralFilter() { return true; }
bool IntegralUserDefinedFilter::IsComplexFilter() { return m_isComplex; }

void IntegralUserDefinedFilter::SetUserTaps(const VecCplx32& taps, Real32 rate) {
    SetUserTapsOf(*this, m_userTaps, taps, rate, m_cplxTaps, m_numTaps, m_delay, m_userTapRate, m_paramsSet,
                  m_sampleRate, m_rate, m_isComplex, m_userTapsSet);
}

void IntegralUserDefinedFilter::SetUserTaps(const VecReal32& taps, Real32 rate) {
    VecCplx32 c;
    CopyUserTaps(c, taps);
    SetUserTaps(c, rate);
}

void IntegralUserDefinedFilter::Clear() {
    m_userTapsSet = false;
    m_paramsSet = false;
}

void IntegralUserDefinedFilter::ComputeResampledFilterTaps(VecCplx32& out, VecCplx32& in, Real32 a, Real32 b) {
    Real64 r = Ratio(a, b);
    // A working grid d times finer, with at least 32 points per symbol.
    Int64 d = 1;
    // Each pass halves the step and doubles the points per symbol. With a = 8 and b = 4, r goes
    // from 2 to 0.25 and d reaches 8, giving 32 points per symbol; the limit on d stops extreme
    // ratios.
    while (static_cast<Real64>(a) / r < 32.0) {
        r *= 0.5;
        d *= 2;
        if (d > (Int64(1) << 30)) Invalid();
    }
    Real64 f, e;
    CentreAndExtent(in, f, e);
    const Real32 gf = std::trunc(static_cast<Real32>(d) * b * 0.5f);  // half a symbol on the fine grid
    // The fine grid has to cover the pulse extent plus half a symbol of smoothing on each side. In
    // the same example with a 9-sample pulse, e = 4 gives 2 * (16 + 16) + 1 = 65 points.
    const Real64 Cd = 2.0 * (std::trunc(e / r) + static_cast<Real64>(gf)) + 1.0;
    if (!(Cd <= kMaxLen)) Invalid();
    Int64 C = static_cast<Int64>(Cd);
    const Int64 g = static_cast<Int64>(gf);
    Int64 S = C / d;
    // An odd tap count gives a centre tap. In the example S = 65 / 8 = 8 becomes 9 and C becomes
    // 73, so C stays at least S * d and the summing loop below remains inside diff.
    if (S % 2 == 0) {
        S += 1;
        C = S * d + 1;
        if (C > static_cast<Int64>(kMaxLen)) Invalid();
    }
    // Index of the last fine point that belongs to the centre tap; with S = 9 and d = 8 it is 39.
    // The pulse centre lies half a fine step later, so a symmetric pulse has built up about half
    // its integral at the centre tap.
    const Int64 o = d * (S / 2 + 1) - 1;
    const Int64 len = in.GetSize();
    // Each fine sample's value is added over a one-symbol window [i - g, i + g]; the windows
    // are summed through a difference array.
    std::vector<Cplx64> diff(static_cast<size_t>(C) + 1, Cplx64(0.0, 0.0));
    for (Int64 i = 0; i < C; ++i) {
        const Real64 h = (static_cast<Real64>(i) - 0.5 - static_cast<Real64>(o)) * r + f;
        const Int64 idx = Nearest(h);
        if (idx < 0 || idx >= len) continue;
        const Cplx64 v = std::fabs(h - static_cast<Real64>(idx)) < 0.001 ? Cplx64(in[static_cast<Int32>(idx)])
                                                                         : SincAt<true>(in, h, idx);
        const Int64 lo = std::max<Int64>(i - g, 0), hi = std::min<Int64>(i + g, C - 1);
        // Adding at lo and subtracting after hi lets one running sum restore all windows, so the
        // cost does not grow with g. The extra element of diff takes the subtraction when hi is C
        // - 1.
        diff[static_cast<size_t>(lo)] += v;
        diff[static_cast<size_t>(hi + 1)] -= v;
    }
    std::vector<Cplx32> taps(static_cast<size_t>(S));
    Cplx64 w(0.0, 0.0), s(0.0, 0.0);
    Int64 k = 0;
    for (Int64 q = 0; q < S; ++q) {
        for (Int64 m = 0; m < d; ++m, ++k) {
            // w is the smoothed pulse at fine point k and s its integral so far. One value of s is
            // kept after every d points, which brings the result back to the output rate.
            w += diff[static_cast<size_t>(k)];
            s += w;
        }
        taps[static_cast<size_t>(q)] = Cplx32(static_cast<Real32>(s.re), static_cast<Real32>(s.im));
    }
    const Real64 mag = std::hypot(s.re, s.im);
    // A pulse whose integral ends at 0 cannot be normalised.
    if (!(mag > 0.0) || !std::isfinite(mag)) Invalid();
    // s now holds the last tap, so scaling by its magnitude gives the final tap magnitude 1 while
    // its phase is kept.
    const Real32 factor = static_cast<Real32>(1.0 / mag);
    out.Resize(static_cast<Int32>(S));
    for (Int64 q = 0; q < S; ++q) out[static_cast<Int32>(q)] = taps[static_cast<size_t>(q)] * factor;
}

void IntegralUserDefinedFilter::ResizeFilterTaps(VecCplx32& taps, Int32 newSize, Int32 oldSize) {
    // Holds the last tap in the added tail, since an integral stays at its final level once the
    // pulse is over; zeros there would undo it.
    Resize(taps, newSize, oldSize, true);
}

namespace {

// The superposition with hold shared by the real and complex Apply forms.
template <typename T, typename TapOf>
void SuperposeHeld(BaseVector<T>& dst, const BaseVector<T>& src, Int32 numTaps, Real32 timeShift, Real32 sampleRate,
                   Real32 delay, TapOf tapOf) {
    const Int64 L = src.GetSize();
    const Real32 x = timeShift * sampleRate + delay;
    // Rounds time shift plus filter delay to a whole number of samples, by which each pulse is
    // moved earlier so that output lines up with input.
    const Real64 dd = std::floor(static_cast<Real64>(x) + 0.5);
    // Beyond +-2^62 every pulse lies outside any block; clamp so the index arithmetic stays exact.
    const Int64 D = std::isnan(dd) ? 0 : static_cast<Int64>(std::clamp(dd, -4.0e18, 4.0e18));
    const Int64 N = numTaps;
    for (Int64 j = 0; j < L; ++j) {
        // Last output this pulse reaches directly, cut to the block. With taps {0.5, 1}, D = 0 and
        // input {1, 1, 0}, the pulses end at 1 and 2 and the output is {0.5, 1.5, 2}.
        Int64 end = j - D + N - 1;
        if (end > L - 1) end = L - 1;
        else if (end < 0) continue;
        const T v = src[static_cast<Int32>(j)];
        if (!(v == T(0))) {
            Int64 start = j - D, k = 0;
            if (j < D) {
                start = 0;
                // Part of the pulse falls before the block, so its first D - j taps are skipped: D
                // = 16 and j = 3 start at tap 13.
                k = D - j;
            }
            for (; start <= end && k < N; ++start, ++k) dst[static_cast<Int32>(start)] += v * tapOf(static_cast<Int32>(k));
        }
        // Carries the sum of the finished pulses into the next output before pulse j + 1 adds its
        // last tap there. It must run for zero inputs too and in rising j, or the held level would
        // be lost.
        if (end < L - 1) dst[static_cast<Int32>(end + 1)] = dst[static_cast<Int32>(end)];
    }
}

}  // namespace

void IntegralUserDefinedFilter::Apply(VecReal32& dst, const VecReal32& srcIn, bool trim) {
    if (srcIn.GetSize() <= 0 || !trim || m_cplxTaps.GetSize() == 0) Invalid();
    // dst is zeroed before src is read, so an in-place call needs its input copied; otherwise the
    // copy is an empty vector.
    const VecReal32 copy(&dst == &srcIn ? srcIn : VecReal32());  // dst may be the input
    const VecReal32& src = &dst == &srcIn ? copy : srcIn;
    dst.Resize(src.GetSize());
    dst.SetZero();
    const VecCplx32& taps = m_cplxTaps;
    // Real output takes only the real parts of the taps. The sum starts from zero on every call,
    // so no level is carried from one block to the next.
    SuperposeHeld<Real32>(dst, src, taps.GetSize(), m_timeShift, m_sampleRate, m_delay,
                          [&taps](Int32 k) { return taps[k].re; });
}

void IntegralUserDefinedFilter::Apply(VecCplx32& dst, const VecCplx32& srcIn, bool trim) {
    if (srcIn.GetSize() <= 0 || !trim || m_cplxTaps.GetSize() == 0) Invalid();
    const VecCplx32 copy(&dst == &srcIn ? srcIn : VecCplx32());  // dst may be the input
    const VecCplx32& src = &dst == &srcIn ? copy : srcIn;
    dst.Resize(src.GetSize());
    dst.SetZero();
    const VecCplx32& taps = m_cplxTaps;
    SuperposeHeld<Cplx32>(dst, src, taps.GetSize(), m_timeShift, m_sampleRate, m_delay,
                          [&taps](Int32 k) { return taps[k]; });
}

}  // namespace DSPL
