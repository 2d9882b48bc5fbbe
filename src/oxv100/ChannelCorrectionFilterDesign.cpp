// The compact channel correction's second half: the inverse of the estimated response, the
// design of the FIR correction and the three result operations (Apply, GetChannelFilter,
// GetTraceCorrectionFactor).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/math/LeastSqrFit.h"
#include "oxv100/ChannelCorrection.h"
#include "oxv100/ChannelCorrectionHelpers.h"

namespace OXV100_API {

using DSPL::DSPLErrorCode;
using DSPL::Int32;
using DSPL::VecCplx32;
using DSPL::VecCplx64;
using DSPL::VecReal64;
using namespace channel_correction_detail;

namespace {

// Tap count of a design from the grid's resolution: odd, within the filter's limits.
Int32 ClampTaps(double k, bool rfRule) {
    // Converting infinity, NaN or a value too large for Int32 is undefined, so those leave before
    // the cast. A zero grid step in the callers makes k infinite and ends here.
    if (!(k < 1e6)) return ChannelCorrection::kMaxTaps;  // also NaN
    if (k < 0.0) return ChannelCorrection::kMinTaps;
    const auto ki = static_cast<Int32>(k);
    Int32 n = 0;
    if (rfRule) {
        // The smallest odd number above ki: 100 gives 101, and 101 gives 103. The caller has
        // already floored k, so the step up makes the design grid finer than the response grid.
        n = ki % 2 == 0 ? ki + 1 : ki + 2;
    } else {
        // The smallest odd number not below ki: 100 gives 101, and 101 stays 101. The caller
        // rounds k up first, so no resolution is lost here.
        n = ki % 2 == 1 ? ki : ki + 1;
    }
    return std::clamp(n, ChannelCorrection::kMinTaps, ChannelCorrection::kMaxTaps);
}

// Order-2 least-squares polynomial through the points, evaluated at xs[from..to] into out.
// The abscissas are centred and scaled first: the same polynomial, without the loss of
// precision that squares of frequencies in Hz bring into the normal equations.
DSPLErrorCode FitTail(VecReal64& out, const VecReal64& px, const VecReal64& py, const VecReal64& xs, Int32 from,
                      Int32 to, double origin, double scale) {
    // The fit runs in u = (x - origin) / scale, so the coefficients hold only for abscissas mapped
    // the same way. The evaluation below must keep using the same origin and scale.
    VecReal64 u(px.GetSize());
    for (Int32 i = 0; i < px.GetSize(); ++i) u[i] = (px[i] - origin) / scale;
    VecReal64 c;
    DSPL::LeastSqrFit::Polyfit(c, u, py, 2);
    // An order-2 fit has three coefficients; any other size, or a value that is not finite, means
    // that the points gave no usable polynomial. out is still untouched at this point.
    if (c.GetSize() != 3 || !AllFinite(c)) return DSPLErrorCode::InvalidInputParameter;
    for (Int32 i = from; i <= to; ++i) {
        double y = 0.0;
        DSPL::LeastSqrFit::Polyval(y, (xs[i] - origin) / scale, c);
        out[i] = y;
    }
    return DSPLErrorCode::NoError;
}

}  // namespace

// ---- design helpers -----------------------------------------------------------------------------

double ChannelCorrection::FindMinimumDifference(const VecReal64& v) {
    // With fewer than two points there is no step. The huge value makes fs / step small, so
    // ClampTaps ends near its lower limit instead of dividing by zero.
    if (v.GetSize() < 2) return 1e9;
    // The differences are signed, so the frequencies must ascend. A descending pair gives a
    // negative step, and with it a negative k in ClampTaps.
    double best = v[1] - v[0];
    for (Int32 i = 2; i < v.GetSize(); ++i) best = std::min(best, v[i] - v[i - 1]);
    return best;
}

// Finds the indices that bracket the open interval (a, b), one point beyond the inner points on
// each side. For v = -2, -1, 0, 1, 2 with a = -1.5 and b = 1.5 the result is lo = 0 and hi = 4. v
// must ascend.
void ChannelCorrection::FindRangeIdxInside(const VecReal64& v, double a, double b, std::int32_t& lo,
                                           std::int32_t& hi) {
    const Int32 n = v.GetSize();
    // lo stays -1 when no point lies above a, and also becomes -1 when the first point is already
    // above a. Callers therefore treat a negative lo as a band that the grid does not enclose.
    lo = -1;
    for (Int32 i = 0; i < n; ++i) {
        if (v[i] > a) {
            lo = i - 1;
            break;
        }
    }
    // hi is -1 when no point lies below b, and n, one past the end, when the last point is still
    // below b. Callers must check both before using it as an index.
    hi = -1;
    for (Int32 i = n - 1; i >= 0; --i) {
        if (v[i] < b) {
            hi = i + 1;
            break;
        }
    }
}

// Spreads yIn, known on xOut[lo..hi], over the whole grid. The inner part is copied, and each
// missing tail comes from a parabola fitted through the ten nearest known points and a zero at the
// grid's end. The fit is least squares, so the end value is drawn towards zero, not forced to it.
DSPLErrorCode ChannelCorrection::AnchorEdgesToZero(VecReal64& out, const VecReal64& xIn, const VecReal64& yIn,
                                                   const VecReal64& xOut, std::int32_t lo, std::int32_t hi) {
    constexpr Int32 kTailPoints = 10;
    const Int32 n = xOut.GetSize();
    const Int32 m = xIn.GetSize();
    // xIn must be exactly the part lo..hi of xOut, and it needs at least ten points because each
    // tail fit reads ten. A very narrow band on a coarse grid is refused here.
    if (n < 2 || m < kTailPoints || yIn.GetSize() != m || lo < 0 || hi >= n || hi - lo + 1 != m) {
        return DSPLErrorCode::InvalidInputParameter;
    }
    // Only the first steps are compared, which is enough for evenly spaced grids. The negated
    // comparison also refuses NaN.
    if (!(std::fabs((xOut[1] - xOut[0]) - (xIn[1] - xIn[0])) < 1.0e-3)) return DSPLErrorCode::InvalidInputParameter;
    out.Resize(n);
    const double origin = xOut[0];
    // With the first grid point as origin and the full span as scale, the abscissas of both fits
    // lie between 0 and 1.
    const double scale = xOut[n - 1] - xOut[0];
    if (!(scale > 0.0)) return DSPLErrorCode::InvalidInputParameter;

    // With lo = 3 the points 0 to 2 are filled by the fit. With lo = 0 the known data already
    // starts at the grid's first point and no tail is needed.
    if (lo > 0) {
        VecReal64 px(kTailPoints + 1), py(kTailPoints + 1);
        px[0] = xOut[0];
        py[0] = 0.0;
        for (Int32 i = 0; i < kTailPoints; ++i) {
            px[i + 1] = xIn[i];
            py[i + 1] = yIn[i];
        }
        const DSPLErrorCode rc = FitTail(out, px, py, xOut, 0, lo - 1, origin, scale);
        if (rc != DSPLErrorCode::NoError) return rc;
    }
    for (Int32 i = 0; i < m; ++i) out[lo + i] = yIn[i];
    // The mirror image of the lower tail: the last ten known points, then the zero at the last
    // grid point, in ascending order.
    if (hi < n - 1) {
        VecReal64 px(kTailPoints + 1), py(kTailPoints + 1);
        for (Int32 i = 0; i < kTailPoints; ++i) {
            px[i] = xIn[m - kTailPoints + i];
            py[i] = yIn[m - kTailPoints + i];
        }
        px[kTailPoints] = xOut[n - 1];
        py[kTailPoints] = 0.0;
        const DSPLErrorCode rc = FitTail(out, px, py, xOut, hi + 1, n - 1, origin, scale);
        if (rc != DSPLErrorCode::NoError) return rc;
    }
    return DSPLErrorCode::NoError;
}

// ---- inverse response ---------------------------------------------------------------------------

DSPLErrorCode ChannelCorrection::IF_EstimateInverseChResp() {
    // The frequencies here are relative to the tuned centre, so the band is symmetric about zero.
    // The slice is taken one point wide of the band on each side, so that later interpolation
    // inside the band has data around it.
    const VecReal64& f = m_respFreqHz;
    const Int32 n = f.GetSize();
    if (n < 2 || m_respMagDb.GetSize() != n || m_respPhaseRad.GetSize() != n) return Code::InvalidInputParameter;
    const double half = 0.5 * m_iqBandwidth + kBandMarginHz;
    // On an ascending grid this ends at the last point at or below -half, and the loop after it at
    // the first point at or above +half. With steps of 1 from -5 to 5 and half = 3.5, the slice
    // runs from -4 to 4.
    Int32 lo = -1;
    for (Int32 i = 0; i < n; ++i) {
        if (f[i] <= -half) lo = i;
    }
    Int32 hi = 0;
    for (Int32 i = 0; i < n; ++i) {
        if (f[i] < half) hi = i + 1;
    }
    // A grid that does not reach beyond the band plus the margin on both sides cannot give
    // a correction for this bandwidth.
    if (lo < 0 || hi >= n || hi <= lo) return Code::InvalidInputParameter;
    m_invFreqHz = Slice(f, lo, hi);
    m_invMagDb = Slice(m_respMagDb, lo, hi);
    // Negating the dB value takes the reciprocal of the magnitude, and negating the phase reverses
    // the rotation, so together they form 1/H. A response of 2 dB and 0.3 rad becomes -2 dB and
    // -0.3 rad.
    m_invMagDb.Mul(-1.0);
    m_invPhaseRad = Slice(m_respPhaseRad, lo, hi);
    m_invPhaseRad.Mul(-1.0);
    ToCartesian(m_invMagDb, m_invPhaseRad, m_invRe, m_invIm);
    return Code::NoError;
}

DSPLErrorCode ChannelCorrection::LF_EstimateInverseChResp() {
    const double half = 0.5 * m_iqBandwidth + kBandMarginHz;
    // A NaN centre has no band: refused here, before anything is stored (the shared search
    // would take the whole grid).
    if (std::isnan(m_ctrFreqHz + half)) return Code::InvalidInputParameter;
    double centreDb = 0.0;
    // The results go straight into the members that DesignTaps reads later. m_lfCenterDb is the
    // exception and is set only after success.
    const Code rc = LFInverseResponse(m_spline, m_respFreqHz, m_respMagDb, m_respPhaseRad, m_ctrFreqHz, half,
                                      m_invFreqHz, m_invMagDb, m_invPhaseRad, m_invRe, m_invIm, m_ctrFreqOffset,
                                      centreDb);
    if (rc != Code::NoError) return rc;
    // A replayed response carries no level of its own at the centre.
    m_lfCenterDb = m_rawMode ? 0.0 : centreDb;
    return Code::NoError;
}

// Selects the part of the grid around the band and hands it to CentredInverse. Unlike the RF path
// it accepts a band that runs past the grid and uses the points there are. Apart from the spline
// it is given, it works only on its arguments.
DSPLErrorCode ChannelCorrection::LFInverseResponse(DSPL::Spline& spline, const VecReal64& grid,
                                                   const VecReal64& magDb, const VecReal64& phaseRad, double ctr,
                                                   double half, VecReal64& invFreq, VecReal64& invMagDb,
                                                   VecReal64& invPhaseRad, VecReal64& invRe, VecReal64& invIm,
                                                   double& ctrOffset, double& centreDb) {
    const Int32 n = grid.GetSize();
    if (n < 2 || magDb.GetSize() != n || phaseRad.GetSize() != n) return Code::InvalidInputParameter;
    const double low = ctr - half;
    const double high = ctr + half;
    // The last point at or below the lower edge and the first at or above the upper one; the
    // grid's first and last point where the band runs past them, and the whole grid when it
    // lies wholly at or below the lower edge.
    Int32 lo = 0;
    // For the grid 0, 1, 2, 3, 4 with ctr = 0.5 and half = 1.5, low is -1 and no point matches, so
    // lo stays 0. high is 2, which gives hi = 2.
    for (Int32 i = 0; i < n; ++i) {
        if (grid[i] <= low) lo = i;
    }
    if (lo == n - 1) lo = 0;
    Int32 hi = n - 1;
    // Walking downwards leaves hi at the first point at or above the upper edge. If there is none,
    // the last grid point set above remains.
    for (Int32 i = n - 1; i >= 0; --i) {
        if (grid[i] >= high) hi = i;
    }
    if (hi <= lo) return Code::InvalidInputParameter;
    const Code rc = CentredInverse(spline, grid, magDb, phaseRad, lo, hi, ctr, invFreq, invMagDb, invPhaseRad,
                                   ctrOffset, centreDb);
    if (rc != Code::NoError) return rc;
    ToCartesian(invMagDb, invPhaseRad, invRe, invIm);
    return Code::NoError;
}

// Inverts the slice and moves its grid so that one point falls exactly on ctr. The level at the
// centre can then be read from a sample, and the output frequencies are relative to ctr.
DSPLErrorCode ChannelCorrection::CentredInverse(DSPL::Spline& spline, const VecReal64& grid, const VecReal64& magDb,
                                                const VecReal64& phaseRad, Int32 lo, Int32 hi, double ctr,
                                                VecReal64& invFreq, VecReal64& invMagDb, VecReal64& invPhaseRad,
                                                double& ctrOffset, double& centreDb) {
    const VecReal64 f = Slice(grid, lo, hi);
    VecReal64 m = Slice(magDb, lo, hi);
    VecReal64 p = Slice(phaseRad, lo, hi);
    m.Mul(-1.0);
    p.Mul(-1.0);

    const Int32 b = NearestIndex(f, ctr);
    // For points 10, 20, 30 and ctr = 22 the nearest is 20, so the offset is 2 and the shifted
    // grid is 12, 22, 32.
    ctrOffset = ctr - f[b];
    VecReal64 fs(f);
    fs.Add(ctrOffset);
    VecReal64 m1, p1;
    Code rc = spline.InterpolateChecked(m1, f, m, fs);
    if (rc != Code::NoError) return rc;
    rc = spline.InterpolateChecked(p1, f, p, fs);
    if (rc != Code::NoError) return rc;
    // The magnitudes are already negated, so this is the correction at the centre: a response of
    // -3 dB there gives +3. Subtracting it leaves the inverse at 0 dB at the centre.
    centreDb = m1[b];
    m1.Sub(centreDb);

    // Remove the linear phase (a pure delay).
    double slope = 0.0;
    double intercept = 0.0;
    VecReal64 p2;
    // Only p2 is used afterwards; slope and intercept are outputs that the call requires.
    DSPL::LeastSqrFit::LinearLeastSquareFit(slope, intercept, p2, fs, p1);

    invMagDb = m1;
    invPhaseRad = p2;
    invFreq = fs;
    // Point b is now at zero: 12, 22, 32 with ctr = 22 becomes -10, 0, 10. This matches the
    // zero-centred grid built in DesignTaps.
    invFreq.Sub(ctr);
    return Code::NoError;
}

// ---- filter design ------------------------------------------------------------------------------

DSPLErrorCode ChannelCorrection::DesignTaps(std::int32_t n) {
    // Shared by both paths. It needs an odd n and the m_inv vectors of the current settings, so an
    // inverse estimate must have run first. m_taps is replaced only when the design succeeds.
    const double fs = m_iqSampleRate;
    const Int32 h = (n - 1) / 2;
    // The N-point grid with zero frequency at h, built as the transform's bins with the upper
    // half moved below zero.
    VecReal64 g(n);
    const double df = fs / n;
    // With n = 5 and fs = 10, df is 2 and h is 2, so the grid is -4, -2, 0, 2, 4.
    for (Int32 i = 0; i < n; ++i) g[i] = i < h ? df * (i + h + 1) - fs : df * (i - h);

    Int32 lo = -1;
    Int32 hi = -1;
    FindRangeIdxInside(g, -m_iqBandwidth / 2.0, m_iqBandwidth / 2.0, lo, hi);
    // The band edges must have grid points at or beyond them on both sides. The outermost point is
    // fs (n - 1) / (2n), so a bandwidth close to or above the sample rate is refused.
    if (lo < 0 || hi < 0 || hi >= n || hi <= lo) return Code::InvalidInputParameter;
    VecCplx64 taps;
    const Code rc = TapsFromInverseResponse(taps, m_spline, m_ft, m_invFreqHz, m_invRe, m_invIm, g, lo, hi, h);
    if (rc != Code::NoError) return rc;
    m_taps = taps;
    return Code::NoError;
}

// Turns the inverse response into n taps: interpolate onto the design grid within the band, extend
// to the grid's ends, reorder and transform. The code relies on n = 2h + 1 and on zero frequency
// sitting at g[h].
DSPLErrorCode ChannelCorrection::TapsFromInverseResponse(VecCplx64& taps, DSPL::Spline& spline, DSPL::FT& ft,
                                                         const VecReal64& invFreq, const VecReal64& invRe,
                                                         const VecReal64& invIm, const VecReal64& g, Int32 lo, Int32 hi,
                                                         Int32 h) {
    const Int32 n = g.GetSize();
    const VecReal64 xin = Slice(g, lo, hi);
    VecReal64 reIn, imIn, re, im;
    // Real and imaginary parts are interpolated and extended separately, which avoids working on a
    // phase that could wrap.
    Code rc = spline.InterpolateChecked(reIn, invFreq, invRe, xin);
    if (rc != Code::NoError) return rc;
    rc = spline.InterpolateChecked(imIn, invFreq, invIm, xin);
    if (rc != Code::NoError) return rc;
    rc = AnchorEdgesToZero(re, xin, reIn, g, lo, hi);
    if (rc != Code::NoError) return rc;
    rc = AnchorEdgesToZero(im, xin, imIn, g, lo, hi);
    if (rc != Code::NoError) return rc;

    // Zero frequency first, inverse transform (1/N), then the zero-delay tap back to h.
    VecCplx64 spectrum(n);
    // For n = 5 and h = 2 the source order j is 2, 3, 4, 0, 1: zero and the positive frequencies
    // first, then the negative ones, as the transform expects.
    for (Int32 i = 0; i < n; ++i) {
        const Int32 j = (i + h) % n;
        spectrum[i] = DSPL::Cplx64(re[j], im[j]);
    }
    VecCplx64 x;
    ft.Inverse(x, spectrum);
    taps = VecCplx64(n);
    // At i = h the index is (2h + 1) % n = 0, so the zero-delay tap lands in the middle.
    // ApplyUnchecked relies on this when it skips (taps - 1) / 2 output samples.
    for (Int32 i = 0; i < n; ++i) taps[i] = x[(i + h + 1) % n];
    return Code::NoError;
}

// Designs the taps and then sets their gain at zero frequency to m_dcNorm. m_taps32, the copy used
// for filtering, is written last, so an error on the way leaves the previous one in place.
DSPLErrorCode ChannelCorrection::IF_DeriveCorrectionFilter() {
    const double fs = m_iqSampleRate;
    const Int32 n = ClampTaps(std::floor(fs / FindMinimumDifference(m_invFreqHz)), true);
    Code rc = DesignTaps(n);
    if (rc != Code::NoError) return rc;

    // The sum of the taps is the filter's response at zero frequency. Only its magnitude is
    // normalised; its phase stays as designed.
    DSPL::Cplx64 sum(0.0, 0.0);
    for (Int32 i = 0; i < m_taps.GetSize(); ++i) sum += m_taps[i];
    const double s = std::hypot(sum.re, sum.im);
    if (!(s > 0.0) || !std::isfinite(s)) return Code::DivideByZeroError;

    // The gain at the requested centre relative to the tuned one, without the external part.
    VecReal64 lin(m_respMagDb);
    // The external part is taken off in dB, before the conversion to a linear ratio. It is skipped
    // when its length does not match the response grid.
    if (m_ext.shiftedRespDb.GetSize() == lin.GetSize()) lin.Sub(m_ext.shiftedRespDb);
    for (Int32 i = 0; i < lin.GetSize(); ++i) lin[i] = VoltageRatio(lin[i]);
    double atOffset = 0.0;
    double atZero = 0.0;
    rc = m_spline.InterpolateChecked(atOffset, m_respFreqHz, lin, -m_ctrFreqOffset);
    if (rc != Code::NoError) return rc;
    rc = m_spline.InterpolateChecked(atZero, m_respFreqHz, lin, 0.0);
    if (rc != Code::NoError) return rc;
    const double dcNorm = atOffset / atZero;
    // Also catches a zero response at the tuned centre, where the division gives infinity or NaN.
    if (!std::isfinite(dcNorm)) return Code::DivideByZeroError;
    m_dcNorm = dcNorm;
    // If the sum has magnitude 4 and m_dcNorm is 0.9, the taps are multiplied by 0.225 and their
    // sum then has magnitude 0.9.
    m_taps.Mul(m_dcNorm / s);
    m_taps32 = VecCplx32(m_taps);
    return Code::NoError;
}

// No gain normalisation follows the design, because CentredInverse has already brought the inverse
// to 0 dB at the centre.
DSPLErrorCode ChannelCorrection::LF_DeriveCorrectionFilter() {
    const double fs = m_iqSampleRate;
    const Int32 n = ClampTaps(std::ceil(fs / FindMinimumDifference(m_invFreqHz)), false);
    // The grid (i + (1 - N) / 2) fs / N is the same grid as the RF path's, zero at (N - 1) / 2,
    // and the taps come from it the same way.
    const Code rc = DesignTaps(n);
    if (rc != Code::NoError) return rc;
    m_taps32 = VecCplx32(m_taps);
    return Code::NoError;
}

// Brings the taps up to date and does nothing when response, sample rate and bandwidth are
// unchanged. Every result that needs taps or m_dcNorm goes through here first.
DSPLErrorCode ChannelCorrection::EstimateFilterCoefficients() {
    // The comparisons are written negated so that NaN is refused together with values out of
    // range.
    if (!(m_iqSampleRate > 0.0) || !std::isfinite(m_iqSampleRate) || !(m_iqBandwidth >= 0.0) ||
        !std::isfinite(m_iqBandwidth)) {
        return Code::InvalidInputParameter;
    }
    bool stale = false;
    if (m_rawMode) {
        // A replayed response is adjusted only when marked stale. The flag is cleared at the end
        // of a successful design, so a failed one is tried again on the next call.
        if (m_filterStale) {
            const Code rc = AdjustChannelResponse();
            if (rc != Code::NoError) return rc;
        }
        stale = m_filterStale;
    } else {
        bool changed = false;
        const Code rc = m_lfPath ? EstimateChannelResponseLF(changed) : EstimateChannelResponseRF(changed);
        if (rc != Code::NoError) return rc;
        stale = changed || m_filterStale;
    }
    // The sample rate and bandwidth of the last successful design act as the cache key, next to
    // the stale state.
    if (!stale && SameBits(m_iqSampleRate, m_lastSampleRate) && SameBits(m_iqBandwidth, m_lastBandwidth)) {
        return Code::NoError;
    }
    // The inverse must come first: the derive step takes both its tap count and its spectrum from
    // the m_inv vectors.
    Code rc = m_lfPath ? LF_EstimateInverseChResp() : IF_EstimateInverseChResp();
    if (rc != Code::NoError) return rc;
    rc = m_lfPath ? LF_DeriveCorrectionFilter() : IF_DeriveCorrectionFilter();
    if (rc != Code::NoError) return rc;
    m_filterStale = false;
    m_lastSampleRate = m_iqSampleRate;
    m_lastBandwidth = m_iqBandwidth;
    return Code::NoError;
}

// ---- result operations --------------------------------------------------------------------------

bool ChannelCorrection::FilterUsed() const {
    // The comparison is strict, so a bandwidth exactly at the threshold is corrected with a plain
    // scale factor instead of the filter.
    return !bDebugDisableChannelCorrection && m_iqBandwidth > Threshold() && m_corrEnabled;
}

// Frames the record without filtering or scaling it. out and in may be the same object, so the
// length is read before out changes.
void ChannelCorrection::PassThrough(VecCplx32& out, const VecCplx32& in) const {
    const Int32 n = in.GetSize();
    const Int32 p = GetNumberPreChargeSamples();
    if (&out != &in) out = in;
    // A record no longer than the pre-charge is returned whole instead of being trimmed to
    // nothing.
    if (p == 0 || n <= p) return;
    // The record as the filter would have framed it: pre-charge dropped at both ends.
    const Int32 last = FilterUsed() && n > 2 * p ? n - p - 1 : n - 1;
    // With n = 100 and p = 10 the filter framing keeps samples 10 to 89. Without the filter only
    // the front is dropped, which keeps 10 to 99.
    out.Trim(p, last);
}

ReturnStatus ChannelCorrection::Apply(VecCplx32& out, const VecCplx32& in) {
    // Without correction data the record is copied whole, pre-charge included.
    if (!HasData()) {
        if (&out != &in) out = in;
        return OXV_API::Status::kOk;
    }
    Code rc = Code::NoError;
    try {
        rc = EstimateFilterCoefficients();
        // Inside the try block, so an exception during filtering also ends in PassThrough. A
        // kParameterError from ApplyUnchecked is returned directly, without that fallback.
        if (rc == Code::NoError) return ApplyUnchecked(out, in);
    } catch (const DSPL::DSPLException& e) {
        rc = e.GetErrorCode();
    }
    // The design failed: the caller still gets the record, uncorrected, and the status.
    PassThrough(out, in);
    return OXV_API::Status::kDsplError;
}

// Expects an up-to-date design. It either filters and scales the record or, when the filter is not
// in use, drops the pre-charge and applies a single factor.
ReturnStatus ChannelCorrection::ApplyUnchecked(VecCplx32& out, const VecCplx32& in) {
    const double g = m_invExtGainRatio;
    const double e = m_invExtCenterRatio;
    const double r = m_rawScale;
    const Int32 n = in.GetSize();
    const Int32 pre = GetNumberPreChargeSamples();
    if (FilterUsed()) {
        const Int32 taps = m_taps32.GetSize();
        // The first (taps - 1) / 2 outputs are the filter's delay and the next pre samples the
        // pre-charge. With 101 taps and pre = 10 the kept part starts at sample 60.
        const Int32 start = (taps - 1) / 2 + pre;
        const Int32 length = n - GetNumberExtraIQSamples();
        // The kept range must be non-empty and end within the record, otherwise the Trim below
        // would reach past the data.
        if (length <= 0 || start + length > n) return OXV_API::Status::kParameterError;
        // Block convolution: every record starts from an empty delay line.
        if (m_fir.HasTaps(m_taps32)) {
            // When the same taps are already loaded, only the state is cleared. Without this, the
            // end of the previous record would run into the start of this one.
            m_fir.Flush();
        } else {
            m_fir.SetTaps(m_taps32);
        }
        m_fir.Apply(out, in, false);
        out.Trim(start, start + length - 1);
        // m_dcNorm is absent here because the RF taps already contain it. The branch without the
        // filter has to multiply by it explicitly.
        out.Mul(static_cast<float>(g * e * r));
        return OXV_API::Status::kOk;
    }
    if (n < pre) return OXV_API::Status::kParameterError;
    if (&out != &in) out = in;
    if (pre > 0) {
        // A record of pre-charge alone is valid and gives an empty result. It is handled apart
        // because Trim(pre, n - 1) would have its end before its start.
        if (n == pre) {
            out.Resize(0);
            return OXV_API::Status::kOk;
        }
        out.Trim(pre, n - 1);
    }
    const float s = m_lfPath ? static_cast<float>(r) : static_cast<float>(r) * static_cast<float>(m_dcNorm);
    // Switching the correction off removes only the external gain factors. The raw scale and, on
    // the RF path, m_dcNorm still apply through s.
    const float k = (bDebugDisableChannelCorrection || !m_corrEnabled) ? 1.0f : static_cast<float>(g * e);
    if (out.GetSize() > 0) out.Mul(s * k);
    return OXV_API::Status::kOk;
}

// Common first step of the two functions that hand out a filter. A returned status is final and
// the caller passes it on; nullopt means that the design is current and the caller must build the
// filter itself.
std::optional<ReturnStatus> ChannelCorrection::DesignForHandOut(
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) {
    if (!HasData()) {
        // Without data the caller gets a neutral object: no taps, no pre-charge and a gain of 1.
        filter = std::make_unique<OXV_API::ChannelCorrectionFilter>(false, 0, 1.0f);
        return OXV_API::Status::kOk;
    }
    Code rc = Code::NoError;
    try {
        rc = EstimateFilterCoefficients();
    } catch (const DSPL::DSPLException& e) {
        rc = e.GetErrorCode();
    }
    // filter is left as the caller passed it when the design fails.
    if (rc != Code::NoError) return OXV_API::Status::kDsplError;
    return std::nullopt;
}

// Describes what ApplyUnchecked would do as an object instead of applying it. The two must change
// together, or a record corrected through the object would differ from one corrected by Apply.
ReturnStatus ChannelCorrection::GetRecordCorrection(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) {
    using OXV_API::ChannelCorrectionFilter;
    if (const auto early = DesignForHandOut(filter)) return *early;
    // the framing and scales of ApplyUnchecked
    const double g = m_invExtGainRatio;
    const double e = m_invExtCenterRatio;
    const double r = m_rawScale;
    const Int32 pre = GetNumberPreChargeSamples();
    if (FilterUsed()) {
        filter = std::make_unique<ChannelCorrectionFilter>(true, pre, static_cast<float>(g * e * r), m_taps32);
        return OXV_API::Status::kOk;
    }
    // The products are formed in float in the same order as in ApplyUnchecked, so both arrive at
    // the same scale.
    const float s = m_lfPath ? static_cast<float>(r) : static_cast<float>(r) * static_cast<float>(m_dcNorm);
    const float k = (bDebugDisableChannelCorrection || !m_corrEnabled) ? 1.0f : static_cast<float>(g * e);
    filter = std::make_unique<ChannelCorrectionFilter>(false, pre, s * k);
    return OXV_API::Status::kOk;
}

ReturnStatus ChannelCorrection::GetChannelFilter(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) {
    using OXV_API::ChannelCorrectionFilter;
    // The design runs even for the branches without taps, since the RF ones still need the
    // m_dcNorm that it computes.
    if (const auto early = DesignForHandOut(filter)) return *early;

    const auto gain = static_cast<float>(m_invExtGainRatio * m_invExtCenterRatio);
    const std::int32_t pre = GetNumberPreChargeSamples();
    const std::int32_t half = (m_taps32.GetSize() - 1) / 2;
    const bool on = m_corrEnabled;
    if (m_lfPath) {
        if (bDebugDisableChannelCorrection) {
            filter = std::make_unique<ChannelCorrectionFilter>(false, pre, 1.0f);
        } else if (m_iqBandwidth <= kLFFirThresholdHz) {
            filter = std::make_unique<ChannelCorrectionFilter>(false, pre, on ? gain : 1.0f);
        } else if (on) {
            filter = std::make_unique<ChannelCorrectionFilter>(true, half, gain, m_taps32);
        } else {
            filter = std::make_unique<ChannelCorrectionFilter>(false, pre, 1.0f);
        }
        return OXV_API::Status::kOk;
    }
    const auto d = static_cast<float>(m_dcNorm);
    if (bDebugDisableChannelCorrection) {
        filter = std::make_unique<ChannelCorrectionFilter>(false, pre, d);
    } else if (m_iqBandwidth <= kRFFirThresholdHz) {
        filter = std::make_unique<ChannelCorrectionFilter>(false, pre, on ? gain * d : d);
    } else if (on) {
        filter = std::make_unique<ChannelCorrectionFilter>(true, half, gain * d, m_taps32);
    } else {
        filter = std::make_unique<ChannelCorrectionFilter>(false, pre, d);
    }
    return OXV_API::Status::kOk;
}

// Computes one power factor per bin: the inverse of the response relative to its level at
// m_glqCenter, times the squared scales. m_traceCorr is replaced only on success.
DSPLErrorCode ChannelCorrection::GLQComputeTraceCorrection() {
    const Int32 count = m_glqCount;
    if (count < 0 || !std::isfinite(m_glqFirst) || !std::isfinite(m_glqSpacing)) return Code::InvalidInputParameter;
    VecReal64 bins(count);
    // With first = -1, spacing = 0.5 and count = 5 the bins are -1, -0.5, 0, 0.5 and 1.
    for (Int32 i = 0; i < count; ++i) bins[i] = m_glqFirst + i * m_glqSpacing;
    VecReal64 m;
    if (count > 0) {
        const Code rc = m_spline.InterpolateChecked(m, m_respFreqHz, m_respMagDb, bins);
        if (rc != Code::NoError) return rc;
    }
    // A single bin serves as its own reference, so its factor is just the scale. From two bins on,
    // the level at the centre is interpolated between the bins.
    double c = count > 0 ? m[0] : 0.0;
    if (count >= 2) {
        const Code rc = m_spline.InterpolateChecked(c, bins, m, m_glqCenter);
        if (rc != Code::NoError) return rc;
    }
    const double e = m_invExtCenterRatio;
    const double g = m_invExtGainRatio;
    const double r = m_rawScale;
    // Squared because these ratios multiply samples in ApplyUnchecked, while the trace factors
    // apply to power.
    const double scale = e * e * g * g * r * r;
    VecReal64 factor(count);
    // A bin 3 dB below the centre level gets a factor of about 2, before the scale.
    for (Int32 i = 0; i < count; ++i) factor[i] = PowerRatio(-(m[i] - c)) * scale;
    m_traceCorr = factor;
    return Code::NoError;
}

ReturnStatus ChannelCorrection::GetTraceCorrectionFactor(VecReal64& factor) {
    // No bins set yet (SetGLQParams comes first).
    if (m_glqCount < 0) return OXV_API::Status::kParameterError;
    VecReal64 ones;
    // The neutral answer, one per bin, returned both without data and when the correction is
    // switched off.
    ones.Set(1.0, m_glqCount);
    if (!HasData()) {
        factor = ones;
        return OXV_API::Status::kOk;
    }
    Code rc = Code::NoError;
    try {
        bool changed = false;
        if (m_rawMode) {
            // The trace has its own stale flag, apart from m_filterStale, so bringing the filter
            // up to date does not hide a change from the trace.
            if (m_traceStale) rc = AdjustChannelResponse();
            changed = m_traceStale;
        } else {
            rc = m_lfPath ? EstimateChannelResponseLF(changed) : EstimateChannelResponseRF(changed);
        }
        if (rc != Code::NoError) return OXV_API::Status::kDsplError;
        const bool glqChanged = !SameBits(m_glqFirst, m_prevGlqFirst) || !SameBits(m_glqSpacing, m_prevGlqSpacing) ||
                                m_glqCount != m_prevGlqCount;
        // changed alone is not enough: the filter path uses the same estimators and may already
        // have taken in a new centre or configuration. Comparing with the values stored at the
        // last trace computation catches that.
        if (changed || m_traceStale || glqChanged || !SameBits(m_lastCtrFreq, m_traceCtrFreq) ||
            m_lastRfConfig != m_traceRfConfig || m_traceCorr.GetSize() != m_glqCount) {
            rc = GLQComputeTraceCorrection();
            if (rc != Code::NoError) return OXV_API::Status::kDsplError;
            // The stale flag and the keys are updated only after success, so a failed computation
            // is repeated on the next call.
            m_traceStale = false;
            m_prevGlqFirst = m_glqFirst;
            m_prevGlqSpacing = m_glqSpacing;
            m_prevGlqCount = m_glqCount;
            m_traceCtrFreq = m_lastCtrFreq;
            m_traceRfConfig = m_lastRfConfig;
        }
    } catch (const DSPL::DSPLException&) {
        return OXV_API::Status::kDsplError;
    }
    // The factors are kept current even while the correction is off, and only the returned vector
    // is swapped for ones.
    factor = (m_corrEnabled && !bDebugDisableChannelCorrection) ? m_traceCorr : ones;
    return OXV_API::Status::kOk;
}

}  // namespace OXV100_API
