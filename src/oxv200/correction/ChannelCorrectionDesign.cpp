// The larger series' channel correction, second half: the inverse of the estimated response,
// the FIR design and the result operations (Apply, GetChannelFilter, GetTraceCorrectionFactor).

#include <algorithm>
#include <cmath>

#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/math/LeastSqrFit.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowFactory.h"
#include "oxv100/ChannelCorrection.h"
#include "oxv100/ChannelCorrectionHelpers.h"
#include "oxv200/correction/ChannelCorrection.h"

namespace OXV200_API {

using DSPL::DSPLErrorCode;
using DSPL::Int32;
using DSPL::VecCplx32;
using DSPL::VecCplx64;
using DSPL::VecReal64;
namespace Status = OXV_API::Status;
using namespace OXV100_API::channel_correction_detail;
// The tap-grid helpers are the same for both series.
using Compact = OXV100_API::ChannelCorrection;

namespace {

// An odd tap count within the limits: `odd` from floor(k) (k + 1, or k + 2 when that is even)
// for the IF rule, from ceil(k) (plus 1 when even) for the LF rule.
Int32 TapCount(double k, bool ifRule) {
    // This test comes before the cast because converting a huge or NaN double to an integer is
    // undefined. A zero step in the caller's division gives infinity, which lands here too.
    if (!(k < 1e6)) return ChannelCorrection::kMaxTaps;  // also NaN
    if (k < 0.0) return ChannelCorrection::kMinTaps;
    const auto ki = static_cast<Int32>(k);
    // With k = 10 both rules give 11. With k = 11 the IF rule gives 12 and then 13, while the LF
    // rule stays at 11.
    Int32 n = ifRule ? ki + 1 : ki;
    if (n % 2 == 0) n += 1;
    return std::clamp(n, ChannelCorrection::kMinTaps, ChannelCorrection::kMaxTaps);
}

}  // namespace

// ---- inverse response ----

DSPLErrorCode ChannelCorrection::IF_EstimateInverseChResp() {
    // Cuts the band plus margin out of the estimated response and negates it, leaving the result
    // in the m_inv members that DesignTaps reads. The frequencies must ascend, and the three
    // response vectors must have equal length.
    const VecReal64& f = m_respFreq;
    const Int32 n = f.GetSize();
    if (n < 2 || m_respMag.GetSize() != n || m_respPhase.GetSize() != n) return Code::InvalidInputParameter;
    const double o = m_hdrMode ? m_ctrFreqOffset : 0.0;
    const double w = m_bandwidth / 2.0 + (m_hdrMode ? kHDRBandMarginHz : kBandMarginHz);
    // Ends as the last point at or below the lower edge, because later matches overwrite earlier
    // ones. The loop for hi runs downwards for the same reason and ends on the first point at or
    // above the upper edge. The slice therefore brackets the band, and interpolation inside it
    // needs no extrapolation.
    Int32 lo = -1;
    for (Int32 i = 0; i < n; ++i) {
        if (f[i] <= o - w) lo = i;
    }
    Int32 hi = n;
    for (Int32 i = n - 1; i >= 0; --i) {
        if (f[i] >= o + w) hi = i;
    }
    // The response must reach beyond the band and its margin on both sides.
    if (lo < 0 || lo >= n - 1 || hi >= n || hi <= 0 || hi <= lo) return Code::InvalidInputParameter;
    m_invFreq = Slice(f, lo, hi);
    // Moves the HDR band centre to zero, since DesignTaps lays out its frequency grid
    // symmetrically around zero.
    if (m_hdrMode) m_invFreq.Sub(o);
    m_invMag = Slice(m_respMag, lo, hi);
    // Magnitudes are in dB, so a sign change inverts the gain: +2 dB becomes -2 dB. Negating the
    // phase in the same way cancels the phase response once the filter is applied.
    m_invMag.Mul(-1.0);
    m_invPhase = Slice(m_respPhase, lo, hi);
    m_invPhase.Mul(-1.0);
    ToCartesian(m_invMag, m_invPhase, m_invRe, m_invIm);
    return Code::NoError;
}

// The LF counterpart works from m_ctrFreqHz through the shared helper. It passes the same m_inv
// members as the IF path, so DesignTaps runs unchanged after either one.
DSPLErrorCode ChannelCorrection::LF_EstimateInverseChResp() {
    return Compact::LFInverseResponse(m_spline, m_respFreq, m_respMag, m_respPhase, m_ctrFreqHz,
                                      m_bandwidth / 2.0 + kBandMarginHz, m_invFreq, m_invMag, m_invPhase, m_invRe,
                                      m_invIm, m_ctrFreqOffset, m_lfCentreDb);
}

// ---- filter design ----

DSPLErrorCode ChannelCorrection::DesignTaps(std::int32_t n, bool widen) {
    // Samples the inverse response on an n-point frequency grid and turns it into taps. With n = 5
    // and fs = 100 the grid is -40, -20, 0, 20, 40, with zero at index h = 2. That exact centre
    // bin exists because the tap count is odd.
    const double fs = m_sampleRate;
    const Int32 h = n / 2;
    VecReal64 g(n);
    for (Int32 k = 0; k < n; ++k) g[k] = (k - h) * fs / n;
    std::int32_t lo = -1, hi = -1;
    Compact::FindRangeIdxInside(g, -m_bandwidth / 2.0, m_bandwidth / 2.0, lo, hi);
    // A band that covers fewer than two grid bins cannot be designed and is refused.
    if (lo < 0 || hi < 0 || hi >= n || hi <= lo) return Code::InvalidInputParameter;
    if (widen) {
        // Adds up to five bins on each side but stays within 1 .. n - 2, so the outermost bins are
        // left out. With lo = 3 the result is 1, not -2.
        lo = std::max(lo - 5, 1);
        hi = std::min(hi + 5, n - 2);
    }
    // The design goes into a local first, so a failure here leaves the previous m_taps in place.
    VecCplx64 taps;
    const Code rc = Compact::TapsFromInverseResponse(taps, m_spline, m_ft, m_invFreq, m_invRe, m_invIm, g, lo, hi, h);
    if (rc != Code::NoError) return rc;
    m_taps = taps;
    return Code::NoError;
}

DSPLErrorCode ChannelCorrection::IF_DeriveCorrectionFilter() {
    // The finest frequency step sets the filter length: 50 MHz sampling with a 1 MHz step gives
    // 50, hence 51 taps.
    const Int32 n = TapCount(std::floor(m_sampleRate / Compact::FindMinimumDifference(m_invFreq)), true);
    Code rc = DesignTaps(n, m_hdrMode);
    if (rc != Code::NoError) return rc;
    // Tapering the taps smears their frequency response over neighbouring bins. HDR is also the
    // mode that asks DesignTaps for the wider bin range.
    if (m_hdrMode) {
        auto window = DSPL::WindowFactory::MakeWindow(DSPL::WinBlackmanHarris);
        window->SetParameters(n);
        DSPL::VecReal32 w;
        window->GetCoefficients(w);
        if (w.GetSize() != n) return Code::InvalidInputParameter;
        for (Int32 i = 0; i < n; ++i) m_taps[i] = DSPL::Cplx64(m_taps[i].re * w[i], m_taps[i].im * w[i]);
    }
    // The sum of the taps is the filter's response at zero frequency. Dividing by its magnitude s
    // and multiplying by g makes the gain there exactly g: a sum of 3 + 4i gives s = 5, and with g
    // = 1.1 the taps are scaled by 0.22.
    DSPL::Cplx64 sum(0.0, 0.0);
    for (Int32 i = 0; i < n; ++i) sum += m_taps[i];
    const double s = std::hypot(sum.re, sum.im);
    if (!(s > 0.0) || !std::isfinite(s)) return Code::DivideByZeroError;
    // The gain at the requested centre relative to the tuned one, without the external part.
    VecReal64 lin(m_respMag);
    if (!m_hdrMode && m_extResp.shiftedRespDb.GetSize() == lin.GetSize()) lin.Sub(m_extResp.shiftedRespDb);
    // Converted from dB before interpolating, so that the quotient of the two interpolated values
    // below is a voltage gain.
    for (Int32 i = 0; i < lin.GetSize(); ++i) lin[i] = VoltageRatio(lin[i]);
    double atOffset = 0.0, atZero = 0.0;
    rc = m_spline.InterpolateChecked(atOffset, m_respFreq, lin, -m_ctrFreqOffset);
    if (rc != Code::NoError) return rc;
    rc = m_spline.InterpolateChecked(atZero, m_respFreq, lin, 0.0);
    if (rc != Code::NoError) return rc;
    const double g = atOffset / atZero;
    // A zero at the tuned centre makes the quotient infinite or NaN, and both are caught here.
    if (!std::isfinite(g)) return Code::DivideByZeroError;
    // Kept separately for the paths that scale without filtering. The taps already contain this
    // gain, so ApplyDesigned must not multiply by it again after the FIR.
    m_gain = g;
    m_taps.Mul(g / s);
    m_taps32 = VecCplx32(m_taps);
    return Code::NoError;
}

DSPLErrorCode ChannelCorrection::LF_DeriveCorrectionFilter() {
    // The lower limit on the step keeps a very finely spaced response from inflating the tap
    // count. Unlike the IF design, this one neither normalizes the taps nor sets m_gain, which is
    // why ApplyDesigned leaves m_gain out for LF.
    const double d = std::max(Compact::FindMinimumDifference(m_invFreq), kLFMinStepHz);
    const Int32 n = TapCount(std::ceil(m_sampleRate / d), false);
    // (k - (L - 1) / 2) fs / L is the IF grid for odd L. The zero-frequency bin goes first
    // before the inverse transform, as in the IF design: a plain FFTShift of an odd length would
    // put the bin above it there and shift the correction by one bin.
    const Code rc = DesignTaps(n, false);
    if (rc != Code::NoError) return rc;
    m_taps32 = VecCplx32(m_taps);
    return Code::NoError;
}

// Redesigns the filter when the response, the sample rate or the bandwidth has changed, or when it
// was marked dirty; otherwise the existing taps are kept. The response must be estimated first,
// because the inverse and the IF gain are computed from it.
DSPLErrorCode ChannelCorrection::EstimateFilterCoefficients() {
    return Guard([&]() -> Code {
        // The negated comparisons also reject NaN. A bandwidth of zero passes this check.
        if (!(m_sampleRate > 0.0) || !std::isfinite(m_sampleRate) || !(m_bandwidth >= 0.0) ||
            !std::isfinite(m_bandwidth)) {
            return Code::InvalidInputParameter;
        }
        bool changed = false;
        Code rc = EstimateChannelResponse(changed);
        if (rc != Code::NoError) return rc;
        if (!changed && !m_filterDirty && SameBits(m_sampleRate, m_lastSampleRate) &&
            SameBits(m_bandwidth, m_lastBandwidth)) {
            return Code::NoError;
        }
        // HDR takes precedence over the LF path. ApplyDesigned makes the same choice, and the two
        // must agree or the wrong gain would be applied.
        const bool lf = m_lfPath && !m_hdrMode;
        rc = lf ? LF_EstimateInverseChResp() : IF_EstimateInverseChResp();
        if (rc != Code::NoError) return rc;
        rc = lf ? LF_DeriveCorrectionFilter() : IF_DeriveCorrectionFilter();
        if (rc != Code::NoError) return rc;
        // Recorded only after both steps succeed, so a failed design for a new rate or bandwidth
        // is attempted again on the next call.
        m_filterDirty = false;
        m_lastSampleRate = m_sampleRate;
        m_lastBandwidth = m_bandwidth;
        return Code::NoError;
    });
}

// ---- result operations ----

void ChannelCorrection::PassThrough(VecCplx32& out, const VecCplx32& in) const {
    const Int32 n = in.GetSize();
    const Int32 p = GetNumberPreChargeSamples();
    if (&out != &in) out = in;
    // A record no longer than the pre-charge is returned whole instead of being cut to nothing.
    if (p == 0 || n <= p) return;
    // The record as the filter would have framed it: the pre-charge dropped at both ends.
    const Int32 last = m_corrEnabled && n > 2 * p ? n - p - 1 : n - 1;
    // With n = 100 and p = 10, samples 10 .. 89 remain when correction is enabled and 10 .. 99
    // when it is disabled.
    out.Trim(p, last);
}

// Without calibration the record is copied in full, pre-charge included. Otherwise the filter is
// brought up to date before ApplyDesigned uses it. Input and output may be the same vector.
ReturnStatus ChannelCorrection::Apply(VecCplx32& out, const VecCplx32& in) {
    if (!m_calPresent) {
        if (&out != &in) out = in;
        return Status::kOk;
    }
    if (EstimateFilterCoefficients() != Code::NoError) {
        // The caller still gets the record, uncorrected, with the status.
        PassThrough(out, in);
        return Status::kDsplError;
    }
    try {
        return ApplyDesigned(out, in);
    } catch (const DSPL::DSPLException&) {
        PassThrough(out, in);
        return Status::kDsplError;
    }
}

// Relies on a preceding successful EstimateFilterCoefficients for m_taps32 and m_gain.
ReturnStatus ChannelCorrection::ApplyDesigned(VecCplx32& out, const VecCplx32& in) {
    const double e = m_extGainFactor * m_extCentreFactor;
    const Int32 n = in.GetSize();
    const Int32 pre = GetNumberPreChargeSamples();
    const bool lf = m_lfPath && !m_hdrMode;
    // A narrow band or disabled correction needs no FIR: the pre-charge is dropped and one scale
    // factor is applied.
    if (m_bandwidth <= Threshold() || !m_corrEnabled) {
        if (n < pre) return Status::kParameterError;
        if (&out != &in) out = in;
        if (pre > 0) {
            // Handled apart because the trim range pre .. n - 1 would be reversed here.
            if (n == pre) {
                out.Resize(0);
                return Status::kOk;
            }
            out.Trim(pre, n - 1);
        }
        const float k = m_corrEnabled ? static_cast<float>(e) : 1.0f;
        // With e = 1.2 and m_gain = 0.9, IF scales by 1.08 when enabled and 0.9 when disabled; LF
        // scales by 1.2 and 1.
        const float scale = lf ? k : static_cast<float>(m_gain) * k;
        if (out.GetSize() > 0) out.Mul(scale);
        return Status::kOk;
    }
    const Int32 taps = m_taps32.GetSize();
    // Skips the pre-charge and the delay of half the filter length. For pre = 10 and 51 taps the
    // output starts at 35; with n = 1000 and 70 extra samples it is 930 long and ends at 964.
    const Int32 start = pre + (taps - 1) / 2;
    const Int32 length = n - GetNumberExtraIQSamples();
    if (length <= 0 || start + length > n) return Status::kParameterError;
    // Every block starts from an empty delay line (a full linear convolution).
    if (m_fir.HasTaps(m_taps32)) {
        m_fir.Flush();
    } else {
        m_fir.SetTaps(m_taps32);
    }
    m_fir.Apply(out, in, false);
    out.Trim(start, start + length - 1);
    out.Mul(static_cast<float>(e));
    return Status::kOk;
}

// Returns the correction as an object instead of applying it. Without calibration that object is
// neutral: no filtering, no samples dropped, unit scale.
ReturnStatus ChannelCorrection::GetRecordCorrection(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) {
    using OXV_API::ChannelCorrectionFilter;
    if (!m_calPresent) {
        filter = std::make_unique<ChannelCorrectionFilter>(false, 0, 1.0f);
        return Status::kOk;
    }
    if (EstimateFilterCoefficients() != Code::NoError) return Status::kDsplError;
    // the framing and scales of ApplyDesigned
    const double e = m_extGainFactor * m_extCentreFactor;
    const Int32 pre = GetNumberPreChargeSamples();
    const bool lf = m_lfPath && !m_hdrMode;
    if (m_bandwidth <= Threshold() || !m_corrEnabled) {
        const float k = m_corrEnabled ? static_cast<float>(e) : 1.0f;
        const float scale = lf ? k : static_cast<float>(m_gain) * k;
        filter = std::make_unique<ChannelCorrectionFilter>(false, pre, scale);
        return Status::kOk;
    }
    if (m_taps32.GetSize() == 0) return Status::kDsplError;
    filter = std::make_unique<ChannelCorrectionFilter>(true, pre, static_cast<float>(e), m_taps32);
    return Status::kOk;
}

ReturnStatus ChannelCorrection::GetChannelFilter(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) {
    using OXV_API::ChannelCorrectionFilter;
    if (!Active()) {
        filter = std::make_unique<ChannelCorrectionFilter>(false, 0, 1.0f);
        return Status::kOk;
    }
    if (EstimateFilterCoefficients() != Code::NoError) return Status::kDsplError;
    const auto e = static_cast<float>(m_extGainFactor * m_extCentreFactor);
    const std::int32_t n = GetNumberPreChargeSamples();
    // For 51 taps this is 25. It is passed in place of the pre-charge count when the returned
    // object filters.
    const std::int32_t half = (m_taps32.GetSize() - 1) / 2;
    const bool on = m_corrEnabled;
    if (m_lfPath && !m_hdrMode) {
        // LF and IF have separate bandwidth limits, below which a plain scale replaces the taps.
        if (m_bandwidth <= kLFThresholdHz) {
            filter = std::make_unique<ChannelCorrectionFilter>(false, n, on ? e : 1.0f);
        } else if (on) {
            filter = std::make_unique<ChannelCorrectionFilter>(true, half, e, m_taps32);
        } else {
            filter = std::make_unique<ChannelCorrectionFilter>(false, n, 1.0f);
        }
        return Status::kOk;
    }
    const auto g = static_cast<float>(m_gain);
    const float gain = e * g;
    if (m_bandwidth <= kIFThresholdHz) {
        filter = std::make_unique<ChannelCorrectionFilter>(false, n, on ? gain : g);
    } else if (on) {
        filter = std::make_unique<ChannelCorrectionFilter>(true, half, gain, m_taps32);
    } else {
        filter = std::make_unique<ChannelCorrectionFilter>(false, n, g);
    }
    return Status::kOk;
}

DSPLErrorCode ChannelCorrection::GLQComputeTraceCorrection() {
    const Int32 count = m_glqCount;
    if (count < 0 || !std::isfinite(m_glqStart) || !std::isfinite(m_glqStep)) return Code::InvalidInputParameter;
    VecReal64 grid(count), v;
    // Each point is computed from the start instead of by repeated addition, so rounding errors do
    // not accumulate along the trace.
    for (Int32 i = 0; i < count; ++i) grid[i] = m_glqStart + i * m_glqStep;
    if (count > 0) {
        const Code rc = m_spline.InterpolateChecked(v, m_respFreq, m_respMag, grid);
        if (rc != Code::NoError) return rc;
    }
    // A single point is its own reference, so its factor reduces to k * k. From two points on, the
    // reference is interpolated at m_glqCentre.
    double c = count > 0 ? v[0] : 0.0;
    if (count >= 2) {
        const Code rc = m_spline.InterpolateChecked(c, grid, v, m_glqCentre);
        if (rc != Code::NoError) return rc;
    }
    const double k = m_extCentreFactor * m_extGainFactor;
    VecReal64 factor(count);
    // The factor applies to power, so the voltage factor k enters squared. A point 3 dB above the
    // centre gets about 0.5 * k * k.
    for (Int32 i = 0; i < count; ++i) factor[i] = PowerRatio(-(v[i] - c)) * k * k;
    m_traceCorr = factor;
    return Code::NoError;
}

ReturnStatus ChannelCorrection::GetTraceCorrectionFactor(VecReal64& factor) {
    if (m_glqCount < 0) return Status::kParameterError;  // SetGLQParams comes first
    VecReal64 ones;
    ones.Set(1.0, m_glqCount);
    if (!m_calPresent) {
        factor = ones;
        return Status::kOk;
    }
    const Code rc = Guard([&]() -> Code {
        bool changed = false;
        Code r = EstimateChannelResponse(changed);
        if (r != Code::NoError) return r;
        const bool glqChanged = !SameBits(m_glqStart, m_prevGlqStart) || !SameBits(m_glqStep, m_prevGlqStep) ||
                                m_glqCount != m_prevGlqCount;
        // The trace factors depend on the response and the grid, so a change in either forces a
        // recomputation. The remembered values below are updated only after it succeeds.
        if (changed || m_traceDirty || glqChanged || !SameBits(m_lastCtrFreq, m_traceCtrFreq) ||
            m_lastRfConfigIdx != m_traceRfConfigIdx || m_traceCorr.GetSize() != m_glqCount) {
            r = GLQComputeTraceCorrection();
            if (r != Code::NoError) return r;
            m_traceDirty = false;
            m_traceCtrFreq = m_lastCtrFreq;
            m_traceRfConfigIdx = m_lastRfConfigIdx;
            m_prevGlqStart = m_glqStart;
            m_prevGlqStep = m_glqStep;
            m_prevGlqCount = m_glqCount;
        }
        return Code::NoError;
    });
    if (rc != Code::NoError) return Status::kDsplError;
    // The factors are computed even while correction is disabled, but the caller then receives
    // ones.
    factor = m_corrEnabled ? m_traceCorr : ones;
    return Status::kOk;
}

}  // namespace OXV200_API
