// The larger series' channel correction: loading of the calibration data and the estimate of
// the channel response at the current tuning. The inverse, the filter design and the result
// operations are in ChannelCorrectionDesign.cpp.

#include "oxv200/correction/ChannelCorrection.h"

#include <algorithm>
#include <cmath>

#include "dspl/utils/DSPUtils.h"
#include "oxv100/ChannelCorrectionHelpers.h"
#include "oxv200/correction/NormCorrections200.h"
#include "shared/ExternalCorrectionBase.h"

namespace OXV200_API {

using DSPL::DSPLErrorCode;
using DSPL::Int32;
using DSPL::VecReal32;
using DSPL::VecReal64;
namespace Status = OXV_API::Status;
using namespace OXV100_API::channel_correction_detail;

namespace {

VecReal64 Zeros(Int32 n) {
    VecReal64 v;
    v.Set(0.0, n);
    return v;
}

VecReal64 Smooth(const VecReal64& v, Int32 width) {
    VecReal64 out;
    DSPL::DSPUtils::MovingAverage(out, v, width);
    return out;
}

// The LF model's grid for calibration frequencies f: the mirrored outer points, a 1 kHz grid
// from -f2 to f2, the outer points again. Empty when f cannot give an ordered grid.
VecReal64 LFGrid(const VecReal64& f) {
    const Int32 n = f.GetSize();
    // At least three points are needed because f[2] bounds the fine grid, and f[0] must be
    // positive so that the mirrored points stay clear of the originals.
    if (n < 3 || !AscendingFinite(f) || !(f[0] > 0.0)) return {};
    // With f[2] = 100 kHz, k is 200 and the fine part has 201 points; five calibration points then
    // give 2 x 2 + 201 = 205 in all. With f[2] = 100.5 kHz, k is 201 and the total comes out even,
    // which SetCalChannelResp refuses. The upper limit on k keeps the cast and the allocation
    // within bounds.
    const double k = std::floor(2.0 * f[2] / 1000.0);
    if (!(k >= 2.0) || k > 1e7) return {};
    const auto fine = static_cast<Int32>(k) + 1;
    VecReal64 g(2 * (n - 3) + fine);
    Int32 at = 0;
    for (Int32 i = n - 1; i >= 3; --i) g[at++] = -f[i];
    for (Int32 i = 0; i < fine; ++i) g[at++] = -f[2] + 1000.0 * i;
    for (Int32 i = 3; i < n; ++i) g[at++] = f[i];
    return AscendingFinite(g) ? g : VecReal64{};
}

}  // namespace

ChannelCorrection::ChannelCorrection() = default;
ChannelCorrection::~ChannelCorrection() = default;

// ---- setters ----

void ChannelCorrection::SetIQDataParams(double sampleRate, double bandwidth) {
    m_sampleRate = sampleRate;
    m_bandwidth = bandwidth;
}

std::int32_t ChannelCorrection::GetNumberPreChargeSamples() const {
    // The comparison is strict, so a bandwidth equal to the threshold needs no extra samples.
    // Above it the count is the longest filter length, whatever length is designed later.
    return m_bandwidth > Threshold() ? kMaxTaps : 0;
}

void ChannelCorrection::SetIFNormCorrection(OXV_API::IFNormCorrectionBase* norm) {
    // An object of another type becomes null here, and the estimation then runs as if no
    // normalization were linked.
    m_ifNorm = dynamic_cast<IFNormCorrection*>(norm);
}

void ChannelCorrection::SetHDRNormCorrection(OXV_API::HDRNormCorrectionBase* norm) {
    m_hdrNorm = dynamic_cast<HDRNormCorrection*>(norm);
}

void ChannelCorrection::EnableHDRChannelResponseCorrection(bool on) {
    m_hdrAvailable = on;
    m_calPresent = true;
}

void ChannelCorrection::SetGLQParams(double start, double step, std::int64_t count, bool, std::int32_t) {
    m_prevGlqStart = m_glqStart;
    m_prevGlqStep = m_glqStep;
    m_prevGlqCount = m_glqCount;
    m_glqStart = start;
    m_glqStep = step;
    // A count that does not fit 32 bits is stored as -1 rather than truncated.
    m_glqCount = (count >= 0 && count <= INT32_MAX) ? static_cast<std::int32_t>(count) : -1;
    // The integer division picks the lower middle point for an even count: start 0, step 10 and
    // count 800 give index 399 and a centre of 3990; count 801 gives index 400 and 4000.
    m_glqCentre = m_glqStart + static_cast<double>((static_cast<std::int64_t>(m_glqCount) - 1) / 2) * m_glqStep;
}

void ChannelCorrection::SetExternalCorrection(std::shared_ptr<OXV_API::ExternalCorrectionBase> correction) {
    m_ext = std::move(correction);
}

void ChannelCorrection::SetExternalGain(double dB) {
    m_extGainDb = dB;
    m_extGainFactor = 1.0 / VoltageRatio(dB);
}

void ChannelCorrection::SetBandStartEndFreqs(double start, double stop) {
    m_bandStart = start;
    m_bandStop = stop;
}

void ChannelCorrection::SetCalBandStartEndFreqs(double start, double stop) {
    m_calBandStart = start;
    m_calBandStop = stop;
}

ReturnStatus ChannelCorrection::SetCalChannelResp(bool lfPath, const VecReal64& frequencies,
                                                  const VecReal64& response, double calFreq, double calOffset) {
    m_lfPath = lfPath;
    m_calPresent = true;
    const Int32 n = frequencies.GetSize();
    // An empty grid is a legal way to say that the path has no calibration; it is not an error,
    // and the arrays of an earlier call are left alone.
    if (n == 0) {
        m_calPresent = false;
        return Status::kOk;
    }
    // What the estimation would otherwise trip over later is refused now.
    const bool usable = response.GetSize() == n && AllFinite(response) && std::isfinite(calFreq) &&
                        std::isfinite(calOffset) &&
                        (lfPath ? LFGrid(frequencies).GetSize() % 2 == 1 : (n % 2 == 1 && AscendingFinite(frequencies)));
    if (!usable) {
        m_calPresent = false;
        return Status::kDsplError;
    }
    m_calFreqs = frequencies;
    m_calResp = response;
    m_calFreq = calFreq;
    m_calOffset = calOffset;
    // The IF estimate works on offsets from the calibration frequency, so the absolute grid is
    // shifted by calFreq. The LF estimate uses m_calFreqs directly and leaves the offset grid
    // empty.
    if (!lfPath) {
        m_offsetGrid = frequencies;
        m_offsetGrid.Sub(calFreq);
    } else {
        m_offsetGrid = VecReal64{};
    }
    m_rfResp = Zeros(m_offsetGrid.GetSize());
    m_extResp.respDb = Zeros(n);
    m_extResp.shiftedRespDb = Zeros(n);
    // New data: the next estimation starts afresh.
    m_lastCtrFreq = -1.0;
    m_filterDirty = m_traceDirty = true;
    return Status::kOk;
}

ReturnStatus ChannelCorrection::SetRFChannelResponseCal(bool second, const VecReal64& offsets,
                                                        const VecReal64& rfFreqs, const DSPL::MatReal64& table) {
    RFChannelResponse& t = m_rfTables[second ? 1 : 0];
    const bool fits = offsets.GetSize() >= 2 && rfFreqs.GetSize() >= 1 && AscendingFinite(offsets) &&
                      AscendingFinite(rfFreqs) && table.GetRows() == rfFreqs.GetSize() &&
                      table.GetCols() == offsets.GetSize();
    // Resetting the remembered index makes EstimateIF rebuild the RF response for index 0 or 1
    // even if the tuning has not moved. It happens before the shape test because a refused table
    // changes the response too: RFResponseForCurrentFreq returns zeros for an emptied one.
    m_lastRfConfigIdx = -1;
    if (!fits) {
        t.offsets.Resize(0);
        t.rfFreqs.Resize(0);
        t.table.Dealloc();
        return Status::kDsplError;
    }
    t.offsets = offsets;
    t.rfFreqs = rfFreqs;
    t.table = table;
    return Status::kOk;
}

void ChannelCorrection::SetHighbandPhaseCal(const VecReal64& frequencies, const VecReal64& second,
                                            const VecReal64& phase, double value1, double value2) {
    m_hbFreqs = frequencies;
    m_hbSecond = second;
    m_hbValue1 = value1;
    m_hbValue2 = value2;
    const DSPL::VecCplx64& ideal = IdealPRBSTables::Ideal40MHzPRBS();
    // Only a phase over the ideal reference's points, on an ordered grid, can be used.
    if (phase.GetSize() != ideal.GetSize() || frequencies.GetSize() != phase.GetSize() ||
        !AscendingFinite(frequencies) || !AllFinite(phase)) {
        m_hbDeviation = VecReal64{};
        m_hbAvailable = false;
        return;
    }
    VecReal64 deviation(phase.GetSize());
    for (Int32 i = 0; i < phase.GetSize(); ++i) deviation[i] = phase[i] - ideal[i].im;
    // A phase that is linear in frequency is a pure delay, so the fitted line is removed and the
    // deviation from the ideal reference is kept as the distortion.
    RemoveLinearFitFromPhase(deviation, true);
    m_hbDeviation = deviation;
    m_hbAvailable = true;
}

ReturnStatus ChannelCorrection::SetRawInverseChannelResp(bool, const VecReal32&, const VecReal32&,
                                                         const VecReal32&) {
    m_corrEnabled = false;
    return Status::kNotSupported;
}

ReturnStatus ChannelCorrection::AdjustChannelResponse() {
    m_corrEnabled = false;
    return Status::kNotSupported;
}

// ---- estimation ----

DSPLErrorCode ChannelCorrection::EstimateChannelResponse(bool& changed) {
    changed = false;
    // HDR mode takes the IF branch even when the LF path is selected, since its response comes
    // from the normalization data and not from the LF gain table.
    return Guard([&] { return m_lfPath && !m_hdrMode ? EstimateLF(changed) : EstimateIF(changed); });
}

// Re-estimates when the centre frequency or the external correction has changed. The remembered
// frequency and the flags are updated after success only, so a failed estimate is tried again on
// the next call.
DSPLErrorCode ChannelCorrection::EstimateLF(bool& changed) {
    if (SameBits(m_ctrFreqHz, m_lastCtrFreq) && !m_extChanged) return Code::NoError;
    const Code rc = LF_EstimateChResp(false);
    if (rc != Code::NoError) return rc;
    m_extChanged = false;
    m_filterDirty = m_traceDirty = true;
    m_lastCtrFreq = m_ctrFreqHz;
    ++m_estimateCount;
    changed = true;
    return Code::NoError;
}

// Refreshes the RF and external parts where their inputs changed, then rebuilds the whole response
// if anything that feeds it differs. The remembered inputs are committed at the very end; an early
// error return leaves them as they were, and the next call repeats the work.
DSPLErrorCode ChannelCorrection::EstimateIF(bool& changed) {
    const bool freqChanged = !SameBits(m_ctrFreqHz, m_lastCtrFreq);
    // SetCalChannelResp sets the remembered frequency to -1, so new calibration data force a
    // rebuild here.
    bool respChanged = m_lastCtrFreq < 0.0;
    if (freqChanged || m_rfConfigIdx != m_lastRfConfigIdx) {
        if (m_rfPathEnabled) {
            const Code rc = RFResponseForCurrentFreq();
            if (rc != Code::NoError) return rc;
        } else {
            m_rfResp = Zeros(m_offsetGrid.GetSize());
        }
        respChanged = true;
    }
    // The external correction is sampled at absolute frequencies, so a retune changes it as much
    // as new correction data do.
    if (freqChanged || m_extChanged) {
        const Code rc = ExternalResponse();
        if (rc != Code::NoError) return rc;
        respChanged = true;
    }
    const bool offChanged = !SameBits(m_ctrFreqOffset, m_lastCtrFreqOffset);
    bool recompute = offChanged || respChanged;
    if (m_hdrMode) {
        // A pending change counts only while the linked object holds data.
        recompute = recompute || (m_hdrNorm != nullptr && m_hdrNorm->DataSet() && m_hdrChanged);
    } else {
        recompute = recompute || (m_ifNorm != nullptr && m_ifNorm->DataValid() && m_normChanged);
    }
    // Kept as an integer so that the initial m_lastFlip of -1 differs from both states and the
    // first call cannot be skipped.
    const std::int32_t flip = m_flip ? 1 : 0;
    if (!recompute && flip == m_lastFlip) return Code::NoError;

    if (m_hdrMode) {
        VecReal64 f, m, p;
        if (m_hdrNorm != nullptr && m_hdrNorm->GetNormData(f, m, p)) {
            if (m.GetSize() != f.GetSize() || p.GetSize() != f.GetSize() || !AscendingFinite(f)) {
                return Code::InvalidInputParameter;
            }
            m_respFreq = f;
            m_respMag = m;
            m_respPhase = p;
        } else {
            m_respMag = Zeros(m_respMag.GetSize());
            m_respPhase = Zeros(m_respPhase.GetSize());
            m_respFreq = Zeros(m_respFreq.GetSize());
        }
    } else {
        const Code rc = IF_EstimateChResp(false, m_ctrFreqOffset);
        if (rc != Code::NoError) return rc;
    }
    m_normChanged = m_hdrChanged = m_extChanged = false;
    m_filterDirty = m_traceDirty = true;
    m_lastCtrFreq = m_ctrFreqHz;
    m_lastCtrFreqOffset = m_ctrFreqOffset;
    m_lastRfConfigIdx = m_rfConfigIdx;
    m_lastFlip = flip;
    ++m_estimateCount;
    changed = true;
    return Code::NoError;
}

DSPLErrorCode ChannelCorrection::QueryExternal(VecReal64& valuesDb, const VecReal64& freqs) {
    ++m_extQueries;
    // No external-correction object: nothing to correct for.
    if (!m_ext) {
        valuesDb = Zeros(freqs.GetSize());
        return Code::NoError;
    }
    // A failed call, a wrong length and a non-finite value are all treated alike, so callers can
    // index the result by their own grid.
    if (m_ext->Get(valuesDb, freqs) != Status::kOk || valuesDb.GetSize() != freqs.GetSize() || !AllFinite(valuesDb)) {
        return Code::InvalidInputParameter;
    }
    return Code::NoError;
}

// Samples the external correction around the centre frequency, negates it and splits it into a
// centre level and a shape relative to it. Values of 1, 2 and 4 dB become -1, -2 and -4; the
// centre level is -2 dB and the stored shape is 1, 0 and -2 dB.
DSPLErrorCode ChannelCorrection::ExternalResponse() {
    const Int32 n = m_offsetGrid.GetSize();
    if (n == 0) {
        m_extCentreDb = 0.0;
        m_extCentreFactor = 1.0;
        return Code::NoError;
    }
    // Only an odd grid has a true middle element for e[n / 2].
    if (n % 2 != 1) return Code::InvalidInputParameter;
    VecReal64 x(m_offsetGrid);
    x.Add(m_ctrFreqHz);
    VecReal64 e;
    const Code rc = QueryExternal(e, x);
    if (rc != Code::NoError) return rc;
    e.Mul(-1.0);
    m_extCentreDb = e[n / 2];
    e.Sub(m_extCentreDb);
    m_extResp.respDb = e;
    m_extCentreFactor = 1.0 / VoltageRatio(m_extCentreDb);
    return Code::NoError;
}

// Derives the phase that belongs to a magnitude curve under the minimum-phase assumption. The
// curve is resampled to 513 even steps from f[0] to f[n - 1], mirrored into a 1024-point even
// sequence, transformed, and its first half is interpolated back onto f. The absolute position of
// f does not matter, only its spacing.
DSPLErrorCode ChannelCorrection::ComputeMinimumPhase(const VecReal64& f, const VecReal64& magDb, VecReal64& phase) {
    constexpr Int32 kHalf = 512;
    constexpr Int32 kN = 1024;
    // This is 20 / ln(10). The transform needs natural-log magnitudes: 6.02 dB becomes about
    // 0.693, the logarithm of 2.
    constexpr double kDbPerNeper = 8.68588963806504;
    const Int32 n = f.GetSize();
    if (n < 2 || magDb.GetSize() != n || !(f[n - 1] > f[0])) return Code::InvalidInputParameter;
    VecReal64 g(kHalf + 1);
    for (Int32 i = 0; i <= kHalf; ++i) g[i] = f[0] + (f[n - 1] - f[0]) * i / kHalf;
    VecReal64 logMag;
    Code rc = m_spline.InterpolateChecked(logMag, f, magDb, g);
    if (rc != Code::NoError) return rc;
    logMag.Div(kDbPerNeper);
    DSPL::VecCplx64 even(kN);
    for (Int32 i = 0; i <= kHalf; ++i) even[i] = DSPL::Cplx64(logMag[i], 0.0);
    // Mirrors bins 1 to 511 without repeating the two ends: bin 513 takes logMag[511] and bin 1023
    // takes logMag[1].
    for (Int32 i = kHalf + 1; i < kN; ++i) even[i] = DSPL::Cplx64(logMag[kN - i], 0.0);
    VecReal64 minPhase;
    m_minPhase.Apply(minPhase, even);
    minPhase.Resize(kHalf + 1);
    return m_spline.InterpolateChecked(phase, g, minPhase, f);
}

// Interpolates the selected table in two passes: first each offset column along RF frequency, then
// the resulting row along the offset grid. A missing table or an empty grid gives a flat 0 dB
// response, not an error.
DSPLErrorCode ChannelCorrection::RFResponseForCurrentFreq() {
    const Int32 n = m_offsetGrid.GetSize();
    // Any index other than 1 selects table 0.
    const std::size_t k = m_rfConfigIdx == 1 ? 1 : 0;
    const RFChannelResponse& t = m_rfTables[k];
    const Int32 r = t.rfFreqs.GetSize();
    const Int32 cols = t.offsets.GetSize();
    if (n == 0 || r == 0 || cols < 2) {
        m_rfResp = Zeros(n);
        return Code::NoError;
    }
    // Whole megahertz are used, so 1234.567 MHz is looked up as 1234 MHz and small retunes inside
    // one megahertz share a response.
    const double f = std::trunc(m_ctrFreqHz / 1e6) * 1e6;
    const Int32 i = NearestIndex(t.rfFreqs, f);
    // At most seven rows around the nearest one take part, cut off at the table ends: with ten
    // rows and i = 1 the window is rows 0 to 4.
    const Int32 lo = std::max<Int32>(i - 3, 0);
    const Int32 hi = std::min<Int32>(i + 3, r - 1);
    VecReal64 values(cols);
    VecReal64 rows(hi - lo + 1), column(hi - lo + 1);
    for (Int32 j = lo; j <= hi; ++j) rows[j - lo] = t.rfFreqs[j];
    for (Int32 c = 0; c < cols; ++c) {
        // A single row offers nothing to interpolate between, so its values are taken directly.
        if (hi == lo) {
            values[c] = t.table[lo][c];
            continue;
        }
        for (Int32 j = lo; j <= hi; ++j) column[j - lo] = t.table[j][c];
        VecReal64 at(1), v;
        at[0] = f;
        const Code rc = m_pchip.InterpolateChecked(v, rows, column, at);
        if (rc != Code::NoError) return rc;
        values[c] = v[0];
    }
    VecReal64 resp;
    const Code rc = m_pchip.InterpolateChecked(resp, t.offsets, values, m_offsetGrid);
    if (rc != Code::NoError) return rc;
    const Int32 centre = std::min<Int32>(cols / 2, n - 1);
    resp.Sub(resp[centre]);
    m_rfResp = resp;
    return Code::NoError;
}

// Builds magnitude m and phase p on the offset grid from the calibration and the optional
// normalization, shifts them to the current tuning, then adds the RF and external parts. The raw
// form keeps absolute external levels for the exported table, while the normal form keeps the
// shape and puts the external level into m_extCentreFactor.
DSPLErrorCode ChannelCorrection::IF_EstimateChResp(bool raw, double offset) {
    const VecReal64& x = m_offsetGrid;
    const Int32 n = x.GetSize();
    if (n < 3 || n % 2 != 1 || m_calResp.GetSize() != n) return Code::InvalidInputParameter;
    const Int32 mid = (n - 1) / 2;
    VecReal64 m(m_calResp);
    VecReal64 p = Zeros(n);
    Code rc = Code::NoError;

    VecReal64 fN, b, phaseDiff, d;
    if (m_normEnabled && m_ifNorm != nullptr && m_ifNorm->GetNormData(fN, b, phaseDiff, d)) {
        if (fN.GetSize() < 2 || b.GetSize() != fN.GetSize() || d.GetSize() != fN.GetSize() || !AscendingFinite(fN)) {
            return Code::InvalidInputParameter;
        }
        // The range is half open: 4.0005 GHz belongs to the highband, 7.5005 GHz does not.
        const bool highband = m_ctrFreqHz >= kHighbandStartHz && m_ctrFreqHz < kHighbandStopHz;
        VecReal64 add;
        if (!highband) {
            rc = m_pchip.InterpolateChecked(add, fN, Smooth(d, 3), x);
            if (rc != Code::NoError) return rc;
            p.Add(add);
        } else {
            if (m_hbAvailable) {
                rc = m_pchip.InterpolateChecked(add, m_hbFreqs, Smooth(m_hbDeviation, 3), x);
                if (rc != Code::NoError) return rc;
                p.Add(add);
            }
            // Subtracting the 15-point average leaves only the fast ripple of b, so in the
            // highband its slow trend does not alter the calibrated magnitude.
            b.Sub(Smooth(b, 15));
        }
        VecReal64 bx, phi;
        rc = m_pchip.InterpolateChecked(bx, fN, Smooth(b, 3), x);
        if (rc != Code::NoError) return rc;
        // The magnitude bx is taken out of the response together with the phase it implies, so
        // that both stay consistent.
        rc = ComputeMinimumPhase(x, bx, phi);
        if (rc != Code::NoError) return rc;
        m.Sub(bx);
        p.Sub(phi);
    }

    // A flipped spectrum moves the other way. With offset 1000 Hz, m_calOffset 200 Hz and flip on,
    // s is -1200 Hz and each grid point x reads the curve at x - 1200.
    double s = offset + m_calOffset;
    if (m_flip) s = -s;
    VecReal64 xs(x);
    xs.Add(s);
    VecReal64 ms, ps;
    rc = m_spline.InterpolateChecked(ms, x, m, xs);
    if (rc != Code::NoError) return rc;
    rc = m_spline.InterpolateChecked(ps, x, p, xs);
    if (rc != Code::NoError) return rc;

    // The RF and external responses are read with the tuning offset alone; the calibration offset
    // and the flip sign apply to the IF curve.
    VecReal64 xo(x);
    xo.Add(offset);
    if (m_rfPathEnabled && m_rfResp.GetSize() == n) {
        VecReal64 a, phi;
        rc = m_pchip.InterpolateChecked(a, x, m_rfResp, xo);
        if (rc != Code::NoError) return rc;
        // The flip step at the end reverses the whole sum, so reversing this part first returns it
        // to its own order.
        if (m_flip) Reverse(a);
        rc = ComputeMinimumPhase(xs, a, phi);
        if (rc != Code::NoError) return rc;
        ms.Add(a);
        ps.Add(phi);
    }
    // The calibration and RF parts are made relative to the centre before the external part goes
    // in, so that the raw form can still carry an absolute level.
    ms.Sub(ms[mid]);

    if (!raw) {
        VecReal64 e;
        rc = m_pchip.InterpolateChecked(e, x, m_extResp.respDb, xo);
        if (rc != Code::NoError) return rc;
        // After the shift the middle of the shape is no longer 0 dB. Its value moves from the
        // shape to the factor: a centre level of -2 dB and v = -0.5 dB give a factor covering -2.5
        // dB in total.
        const double v = e[mid];
        e.Sub(v);
        ms.Add(e);
        m_extResp.shiftedRespDb = e;
        m_extCentreFactor = (1.0 / VoltageRatio(m_extCentreDb)) * (1.0 / VoltageRatio(v));
    } else {
        VecReal64 absolute(m_extResp.respDb);
        absolute.Add(m_extCentreDb + m_extGainDb);
        ms.Add(absolute);
    }
    // Mirroring a complex spectrum means reversing the frequency order and conjugating, hence the
    // negated phase.
    if (m_flip) {
        Reverse(ms);
        Reverse(ps);
        ps.Mul(-1.0);
    }
    m_respFreq = x;
    m_respMag = ms;
    m_respPhase = ps;
    return Code::NoError;
}

// Extends the one-sided LF gain table to a two-sided response. The inner part is a spline through
// seven mirrored points, the outer calibration points are copied to both sides, and the phase is
// derived from the combined magnitude before the external correction is added.
DSPLErrorCode ChannelCorrection::LF_EstimateChResp(bool raw) {
    const VecReal64& f = m_calFreqs;
    const VecReal64& r = m_calResp;
    const Int32 n = f.GetSize();
    const VecReal64 grid = LFGrid(f);
    if (grid.GetSize() == 0 || r.GetSize() != n) return Code::InvalidInputParameter;

    VecReal64 x7(7), y7(7);
    const double xs[7] = {-f[2], -f[1], -f[0], 0.0, f[0], f[1], f[2]};
    // The table has no point at 0 Hz, so one is set 0.5 dB below the first: r[0] = 10 dB gives 9.5
    // dB there.
    const double ys[7] = {r[2], r[1], r[0], r[0] - 0.5, r[0], r[1], r[2]};
    for (Int32 i = 0; i < 7; ++i) {
        x7[i] = xs[i];
        y7[i] = ys[i];
    }
    // The sizes must mirror LFGrid: five calibration points and a 205-point grid give 2 outer
    // points per side and 201 fine ones.
    const Int32 outer = n - 3;
    const Int32 fine = grid.GetSize() - 2 * outer;
    VecReal64 fineGrid(fine), yFine;
    for (Int32 i = 0; i < fine; ++i) fineGrid[i] = grid[outer + i];
    Code rc = m_spline.InterpolateChecked(yFine, x7, y7, fineGrid);
    if (rc != Code::NoError) return rc;
    VecReal64 mag(grid.GetSize());
    Int32 at = 0;
    for (Int32 i = n - 1; i >= 3; --i) mag[at++] = r[i];
    for (Int32 i = 0; i < fine; ++i) mag[at++] = yFine[i];
    for (Int32 i = 3; i < n; ++i) mag[at++] = r[i];

    VecReal64 phase;
    rc = ComputeMinimumPhase(grid, mag, phase);
    if (rc != Code::NoError) return rc;

    VecReal64 e;
    rc = QueryExternal(e, grid);
    if (rc != Code::NoError) return rc;
    e.Mul(-1.0);
    const Int32 k = NearestIndex(grid, m_ctrFreqHz);
    // This overwrites the offset set by the caller with the distance to the nearest grid point: a
    // centre of 12.3 kHz next to a 12 kHz point gives 300 Hz.
    m_ctrFreqOffset = m_ctrFreqHz - grid[k];
    VecReal64 at1(1), v1;
    at1[0] = m_ctrFreqHz;
    rc = m_pchip.InterpolateChecked(v1, grid, e, at1);
    if (rc != Code::NoError) return rc;
    const double v = v1[0];
    if (!raw) {
        m_extCentreDb = v;
        e.Sub(v);
        mag.Add(e);
        m_extCentreFactor = 1.0 / VoltageRatio(v);
    } else {
        // The raw form leaves e absolute and adds the centre level of the inverse LF response and
        // the external gain.
        e.Add(m_lfCentreDb + m_extGainDb);
        mag.Add(e);
    }
    m_respFreq = grid;
    m_respMag = mag;
    m_respPhase = phase;
    return Code::NoError;
}

// ---- raw inverse response ----

ReturnStatus ChannelCorrection::GetRawInverseChannelResp(VecReal32& frequencies, VecReal32& magnitudes,
                                                         VecReal32& phases) {
    Code rc = Code::NoError;
    VecReal64 f, m, p;
    if (m_lfPath && !m_hdrMode) {
        rc = Guard([&] { return LF_EstimateChResp(true); });
        f = m_respFreq;
        m = m_respMag;
        p = m_respPhase;
        // On failure the calibration grid still supplies the frequencies, and the check further
        // down fills in zero corrections.
        if (rc != Code::NoError) f = m_calFreqs;
    } else if (m_hdrMode) {
        if (m_hdrNorm == nullptr || !m_hdrNorm->GetNormData(f, m, p)) {
            f = m_respFreq;
            m = Zeros(f.GetSize());
            p = Zeros(f.GetSize());
        }
        // The data are offsets around the digital IF: -1 MHz is reported as 27 MHz.
        f.Add(kDigitalIFHz);
    } else {
        const VecReal64 keepFreq = m_respFreq, keepMag = m_respMag, keepPhase = m_respPhase;
        rc = Guard([&] {
            if (m_rfPathEnabled) {
                const Code r = RFResponseForCurrentFreq();
                if (r != Code::NoError) return r;
            }
            // The table is estimated at zero tuning offset, so it does not depend on the offset
            // currently set.
            return IF_EstimateChResp(true, 0.0);
        });
        f = m_respFreq;
        m = m_respMag;
        p = m_respPhase;
        // The raw form is for the file only: the run's estimate stays as it was.
        m_respFreq = keepFreq;
        m_respMag = keepMag;
        m_respPhase = keepPhase;
        if (rc != Code::NoError) f = m_offsetGrid;
        f.Add(kDigitalIFHz);
    }
    // Any failure or length mismatch yields a table of zero corrections over the chosen
    // frequencies, and the method still returns kOk; a caller cannot tell this from a flat
    // response by the status.
    if (rc != Code::NoError || m.GetSize() != f.GetSize() || p.GetSize() != f.GetSize()) {
        m = Zeros(f.GetSize());
        p = Zeros(f.GetSize());
    }
    const Int32 n = f.GetSize();
    frequencies.Resize(n);
    magnitudes.Resize(n);
    phases.Resize(n);
    for (Int32 i = 0; i < n; ++i) {
        frequencies[i] = static_cast<float>(f[i]);
        // Negating dB and phase gives the inverse response, with the phase in degrees: 1.5 dB and
        // 0.5 rad become -1.5 dB and about -28.65 degrees.
        magnitudes[i] = static_cast<float>(-m[i]);
        phases[i] = static_cast<float>(-p[i] * 180.0 / M_PI);
    }
    return Status::kOk;
}

}  // namespace OXV200_API
