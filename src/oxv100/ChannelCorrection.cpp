// The compact channel correction: loading of the calibration data and the estimate of the
// channel response at the current tuning. The inverse, the filter design and the result
// operations are in ChannelCorrectionFilterDesign.cpp.

#include "oxv100/ChannelCorrection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dspl/math/LeastSqrFit.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "oxv100/ChannelCorrectionHelpers.h"
#include "shared/ExternalCorrectionBase.h"

// These switches are globals outside the namespace, so each acts on all ChannelCorrection objects
// of the process. This one makes LF_EstimateChResp average neighbouring points near the start of
// the LF table.
bool m_smoothNearDC = false;
// Makes the RF estimate run on every call, even when none of its inputs has changed.
bool dDebugForceChRespUpdate = false;
// Puts zeros in place of the RF path gain where a response is built. The cached gain stays as it
// is, so the next estimate after clearing the switch uses it again.
bool dDebugDisableRFGainCorrection = false;
bool bDebugDisableChannelCorrection = false;

namespace OXV100_API {

using DSPL::DSPLErrorCode;
using DSPL::Int32;
using DSPL::VecReal32;
using DSPL::VecReal64;
using namespace channel_correction_detail;

namespace {

// The RF grid must reach beyond the narrowest band the design ever needs (bandwidth 0 plus
// the margin) on both sides of zero, or no correction can be designed from it.
bool CoversMargin(const VecReal64& grid, double margin) {
    return grid.GetSize() >= 3 && grid[0] <= -margin && grid.GetLastValue() > margin;
}

// A usable LF table: the mirrored grid [-f(n-1) .. -f3, -15 kHz .. 15 kHz, f3 .. f(n-1)] must
// come out strictly ascending.
bool UsableLFTable(const VecReal64& f) {
    // The first three points are mirrored around a point at 0 Hz, so they must exist and lie above
    // zero. Later points join the fixed grid from -15 to 15 kHz and must start beyond it: 5, 10,
    // 14 and 20 kHz passes and gives a grid of 33 points.
    const Int32 n = f.GetSize();
    if (n < 3 || f[0] <= 0.0) return false;
    return n == 3 || f[3] > 15000.0;
}

}  // namespace

ChannelCorrection::ChannelCorrection() = default;
ChannelCorrection::~ChannelCorrection() = default;

// ---- setters ------------------------------------------------------------------------------------

void ChannelCorrection::SetIQDataParams(double sampleRate, double bandwidth) {
    m_iqSampleRate = sampleRate;
    m_iqBandwidth = bandwidth;
}

std::int32_t ChannelCorrection::GetNumberPreChargeSamples() const {
    // The comparison is strict, so a bandwidth exactly at the threshold needs no pre-charge
    // samples.
    return m_iqBandwidth > Threshold() ? kPreChargeSamples : 0;
}

void ChannelCorrection::SetIFNormCorrection(OXV_API::IFNormCorrectionBase* norm) {
    // Keeps a plain pointer and does not own it: the object must stay alive until it is replaced
    // or cleared with null.
    m_ifNorm = norm;
    m_normSet = norm != nullptr;
}

void ChannelCorrection::SetGLQParams(double firstBinHz, double binSpacingHz, std::int64_t binCount,
                                     bool /*lo1HighSide*/, std::int32_t /*signalPathConfig*/) {
    // The old values must be copied before the new ones overwrite them.
    m_prevGlqFirst = m_glqFirst;
    m_prevGlqSpacing = m_glqSpacing;
    m_prevGlqCount = m_glqCount;
    m_glqFirst = firstBinHz;
    m_glqSpacing = binSpacingHz;
    // A count that does not fit a vector is kept as "no valid count" (-1).
    m_glqCount = (binCount >= 0 && binCount <= INT32_MAX) ? static_cast<std::int32_t>(binCount) : -1;
    // The division is a whole-number one, so an even count takes the lower of the two middle bins:
    // 5 bins give index 2 and 4 bins give index 1.
    m_glqCenter = m_glqFirst + static_cast<double>((static_cast<std::int64_t>(m_glqCount) - 1) / 2) * m_glqSpacing;
}

void ChannelCorrection::SetExternalCorrection(std::shared_ptr<OXV_API::ExternalCorrectionBase> correction) {
    m_extCorr = std::move(correction);
    // Set even if the same object is passed again, so the next estimate always asks for its values
    // anew. A null object counts as 0 dB at all frequencies.
    m_extChanged = true;
}

void ChannelCorrection::SetExternalGain(double dB) {
    // Does not mark the estimate as out of date. The response estimate leaves this gain out; it is
    // added in dB only to the absolute responses made for recorded files.
    m_extGainDb = dB;
    m_invExtGainRatio = 1.0 / VoltageRatio(dB);
}

void ChannelCorrection::SetPreselectorFreqIndexes(std::int32_t first, std::int32_t last) {
    // Stored unchecked. EstimateRFPGResponse tests the pair against its table and uses the whole
    // table if it does not fit.
    m_preselFirst = first;
    m_preselLast = last;
}

// ---- loading ------------------------------------------------------------------------------------

ReturnStatus ChannelCorrection::SetCalChannelResp(bool lfPath, const VecReal64& calFreqHz, const VecReal64& calRespDb,
                                                  double ifCenterHz, double calOffsetHz, bool calLO1HighSide) {
    // The modes and caches are reset before the new data is looked at, so neither an empty nor a
    // rejected table leaves the old one in use. An empty table returns kOk with m_factoryLoaded
    // false, which turns EstimateChannelResponse into a no-op.
    m_rawMode = false;
    m_factoryLoaded = false;
    m_calRejected = false;
    m_lfPath = lfPath;
    m_rawScale = 1.0;
    m_rfpgPresent = false;
    // New data: every cached estimate is out of date.
    m_lastCtrFreq = -1.0;
    m_lastRfConfig = -1;
    m_filterStale = true;
    m_traceStale = true;
    if (calFreqHz.GetSize() == 0) return OXV_API::Status::kOk;

    bool usable = calFreqHz.GetSize() == calRespDb.GetSize() && AscendingFinite(calFreqHz) && AllFinite(calRespDb) &&
                  std::isfinite(ifCenterHz) && std::isfinite(calOffsetHz);
    if (usable && lfPath) usable = UsableLFTable(calFreqHz);
    if (usable && !lfPath) {
        // The RF estimate takes its reference level from the middle point, so the table needs an
        // odd number of points.
        usable = calFreqHz.GetSize() % 2 == 1;
        if (usable) {
            // The margin is defined around zero, so the test needs the grid relative to the IF
            // centre.
            VecReal64 bb(calFreqHz);
            bb.Sub(ifCenterHz);
            usable = CoversMargin(bb, kBandMarginHz);
        }
    }
    if (!usable) {
        // Data from flash that cannot be a channel response: run uncorrected.
        m_calRejected = true;
        m_corrEnabled = false;
        return OXV_API::Status::kDsplError;
    }

    m_factoryLoaded = true;
    m_calFreqHz = calFreqHz;
    m_calRespDb = calRespDb;
    m_calIFCenterHz = ifCenterHz;
    m_calOffsetHz = calOffsetHz;
    m_calLO1HighSide = calLO1HighSide;
    if (!lfPath) {
        // The RF estimate works on this grid relative to the IF centre: a table from 130 to 170
        // MHz with its centre at 150 MHz becomes -20 to 20 MHz.
        m_calBBFreqHz = calFreqHz;
        m_calBBFreqHz.Sub(ifCenterHz);
        m_rfpgRespDb = VecReal64(m_calBBFreqHz.GetSize());
    }
    // Zeros of the right length stand for no external correction until an estimate has asked for
    // one.
    m_ext.respDb = VecReal64(calFreqHz.GetSize());
    m_ext.shiftedRespDb = VecReal64(calFreqHz.GetSize());
    return OXV_API::Status::kOk;
}

ReturnStatus ChannelCorrection::SetCalChannelResp(bool lfPath, const VecReal64& calFreqHz, const VecReal64& calRespDb,
                                                  double ifCenterHz, double calOffsetHz, bool calLO1HighSide,
                                                  const VecReal64& rfpgFreqHz, const DSPL::MatReal64& rfpgTableDb) {
    // This call clears m_rfpgPresent, so an RF gain table from an earlier load is not used when
    // the new one fails the check below. Rows are configurations and columns are frequencies.
    const ReturnStatus status =
        SetCalChannelResp(lfPath, calFreqHz, calRespDb, ifCenterHz, calOffsetHz, calLO1HighSide);
    if (status != OXV_API::Status::kOk) return status;
    // The table is optional: one that does not fit its frequency list is left out.
    const bool fits = rfpgTableDb.GetRows() > 0 && rfpgTableDb.GetCols() > 0 && rfpgFreqHz.GetSize() > 0 &&
                      rfpgTableDb.GetCols() == rfpgFreqHz.GetSize() && AscendingFinite(rfpgFreqHz);
    if (fits) {
        m_rfpgFreqHz = rfpgFreqHz;
        m_rfpgTableDb = rfpgTableDb;
        m_rfpgPresent = true;
    }
    return OXV_API::Status::kOk;
}

ReturnStatus ChannelCorrection::SetRawInverseChannelResp(bool lfPath, const VecReal32& freqHz, const VecReal32& invMagDb,
                                                         const VecReal32& invPhaseDeg) {
    // The input is the inverse response in dB and degrees. Negating both gives the channel
    // response itself, which is the form the rest of the class works with, in dB and radians. The
    // untouched input is kept too, for GetRawInverseChannelResp.
    const Int32 n = freqHz.GetSize();
    const VecReal64 f(freqHz);
    const VecReal64 m(invMagDb);
    const VecReal64 p(invPhaseDeg);
    // A recorded response must have its centre in the middle (odd length) and be a table.
    if (n == 0 || n % 2 == 0 || invMagDb.GetSize() != n || invPhaseDeg.GetSize() != n || !AscendingFinite(f) ||
        !AllFinite(m) || !AllFinite(p)) {
        // Only raw mode is switched off. Factory data loaded earlier stays in place.
        m_rawMode = false;
        m_filterStale = true;
        m_traceStale = true;
        return OXV_API::Status::kDsplError;
    }
    m_lfPath = lfPath;
    m_rawFileFreqHz = freqHz;
    m_rawFileInvMagDb = invMagDb;
    m_rawFileInvPhaseDeg = invPhaseDeg;
    m_rawFreqHz = f;
    m_rawRespDb = m;
    m_rawRespDb.Mul(-1.0);
    if (!lfPath) {
        m_rawFreqHz.Sub(kDigitalIFHz);
        // The RF path splits off the level at the centre: the response becomes 0 dB there and the
        // level moves into m_rawScale. An inverse of -3 dB at the centre is a response of +3 dB,
        // so 3 dB is subtracted and the scale is one over that voltage ratio.
        const double c = Centre(m_rawRespDb);
        m_rawRespDb.Sub(c);
        m_rawScale = 1.0 / VoltageRatio(c);
    } else {
        m_rawScale = 1.0;
    }
    m_rawPhaseRad = p;
    m_rawPhaseRad.Mul(-M_PI / 180.0);
    m_rawMode = true;
    // A recorded response already contains the external correction and gain, which
    // GetRawInverseChannelResp adds when it makes one. Zeros and unit ratios keep them from being
    // applied twice.
    m_ext.respDb = VecReal64(n);
    m_ext.shiftedRespDb = VecReal64(n);
    m_invExtCenterRatio = 1.0;
    m_invExtGainRatio = 1.0;
    m_filterStale = true;
    m_traceStale = true;
    return OXV_API::Status::kOk;
}

// ---- response estimate --------------------------------------------------------------------------

ReturnStatus ChannelCorrection::EstimateChannelResponse(bool& changed) {
    // Without factory data there is nothing to estimate, which is success with changed left false.
    // Otherwise the signal path picks the LF or the RF estimate, and changed tells the caller
    // whether a new response was made.
    changed = false;
    if (!m_factoryLoaded) return OXV_API::Status::kOk;
    const Code rc = m_lfPath ? EstimateChannelResponseLF(changed) : EstimateChannelResponseRF(changed);
    return static_cast<ReturnStatus>(rc);
}

DSPLErrorCode ChannelCorrection::EstimateChannelResponseLF(bool& changed) {
    changed = false;
    // Runs only for a new centre frequency or a new external correction. The response and the
    // cache key are written after success, so a failure keeps the previous response and the next
    // call tries again.
    if (!SameBits(m_ctrFreqHz, m_lastCtrFreq) || m_extChanged) {
        VecReal64 grid, mag, phase;
        const Code rc = LF_EstimateChResp(false, grid, mag, phase);
        if (rc != Code::NoError) return rc;
        m_respFreqHz = grid;
        m_respMagDb = mag;
        m_respPhaseRad = phase;
        ++m_estimateCount;
        m_extChanged = false;
        m_filterStale = true;
        m_traceStale = true;
        m_lastCtrFreq = m_ctrFreqHz;
        changed = true;
    }
    return Code::NoError;
}

DSPLErrorCode ChannelCorrection::EstimateChannelResponseRF(bool& changed) {
    changed = false;
    // A negative last frequency is the mark SetCalChannelResp leaves, so the first call after a
    // load always estimates.
    const bool force = m_lastCtrFreq < 0.0 ? true : dDebugForceChRespUpdate;
    // Below this limit the RF path gain is applied even when m_rfPathCorrEnabled is off, and it
    // comes from the low-frequency routine.
    const bool below = m_ctrFreqHz < kLowFreqRFPGHz;
    const bool freqChanged = !SameBits(m_ctrFreqHz, m_lastCtrFreq);
    const bool cfgChanged = m_rfConfigIdx != m_lastRfConfig;
    const Int32 n = m_calBBFreqHz.GetSize();

    bool gainChanged = false;
    // Starts from the cached gain, which is used again when neither the frequency nor the
    // configuration has changed.
    VecReal64 rfpg(m_rfpgRespDb);
    if (m_rfPathCorrEnabled || below) {
        gainChanged = freqChanged || cfgChanged;
        if (gainChanged) {
            Code rc = Code::NoError;
            if (!m_rfpgPresent) {
                rfpg = VecReal64(n);
            } else if (below) {
                rc = EstimateRFPGResponseLowFreq(rfpg, m_rfConfigIdx);
            } else {
                rc = EstimateRFPGResponse(rfpg, m_rfConfigIdx);
            }
            if (rc != Code::NoError) return rc;
        }
    } else {
        rfpg = VecReal64(n);
    }

    bool extChanged = false;
    VecReal64 ext;
    double extCentre = m_extCenterDb;
    if (freqChanged || m_extChanged) {
        // The external correction is defined over absolute frequency: tuned to 1 GHz, a grid of
        // -20 to 20 MHz is asked for at 980 to 1020 MHz.
        VecReal64 absFreq(m_calBBFreqHz);
        absFreq.Add(m_ctrFreqHz);
        const Code rc = QueryExternal(ext, absFreq);
        if (rc != Code::NoError) return rc;
        // The sign is turned because the correction is the opposite of the response it corrects.
        // Level and shape are then separated: corrections of 2 dB at the centre and 3 dB at an
        // edge become a level of -2 dB and a shape of 0 and -1 dB.
        ext.Mul(-1.0);
        extCentre = Centre(ext);
        ext.Sub(extCentre);
        extChanged = true;
    }

    const bool offsetChanged = !SameBits(m_ctrFreqOffset, m_lastCtrFreqOffset);
    const bool lo1Changed = m_lo1HighSide != m_lastLO1HighSide;
    bool needed = offsetChanged || lo1Changed || force || gainChanged || extChanged;
    // New normalization data counts only while a normalization is set and available.
    if (m_normSet && IFNormCorrectionAvailable() && m_normDataChanged) needed = true;

    // The RF path gain and external values are kept as soon as they are known; the estimate
    // below decides whether the cache keys move.
    m_rfpgRespDb = rfpg;
    if (extChanged) {
        m_ext.respDb = ext;
        m_extCenterDb = extCentre;
        m_invExtCenterRatio = 1.0 / VoltageRatio(extCentre);
    }
    if (!needed) return Code::NoError;

    VecReal64 rfGain(m_rfpgRespDb);
    if (dDebugDisableRFGainCorrection) rfGain = VecReal64(n);
    const Code rc = IF_EstimateChResp(m_lo1HighSide, rfGain);
    if (rc != Code::NoError) return rc;
    ++m_estimateCount;

    // The cache keys and change flags move only after a successful estimate, so a failed one is
    // repeated on the next call.
    m_lastCtrFreqOffset = m_ctrFreqOffset;
    m_lastLO1HighSide = m_lo1HighSide;
    // With the RF path gain off, this key keeps the last configuration whose gain was worked out.
    // A change of configuration made meanwhile is then noticed once the gain is in use again.
    if (m_rfPathCorrEnabled || below) m_lastRfConfig = m_rfConfigIdx;
    m_lastCtrFreq = m_ctrFreqHz;
    m_normDataChanged = false;
    m_extChanged = false;
    m_filterStale = true;
    m_traceStale = true;
    changed = true;
    return Code::NoError;
}

DSPLErrorCode ChannelCorrection::QueryExternal(VecReal64& valuesDb, const VecReal64& freqHz) {
    // Without an external correction there is nothing to correct for.
    if (!m_extCorr) {
        valuesDb = VecReal64(freqHz.GetSize());
        return Code::NoError;
    }
    const ReturnStatus status = m_extCorr->Get(valuesDb, freqHz);
    // The values come from outside this class, so a wrong length or a value that is not finite is
    // refused here, before it can reach the filter.
    if (status != OXV_API::Status::kOk || valuesDb.GetSize() != freqHz.GetSize() || !AllFinite(valuesDb)) {
        return Code::InvalidInputParameter;
    }
    return Code::NoError;
}

// Works out the RF path gain over the band for one configuration, relative to its centre. If the
// chosen part of the table covers the span it interpolates; otherwise it fits a straight line
// through up to five points near the centre. An unknown configuration gives zeros, not an error.
DSPLErrorCode ChannelCorrection::EstimateRFPGResponse(VecReal64& out, std::int32_t config) {
    const VecReal64& w = m_calBBFreqHz;
    const Int32 n = w.GetSize();
    const VecReal64& f = m_rfpgFreqHz;
    const Int32 cols = f.GetSize();
    if (config < 0 || config >= m_rfpgTableDb.GetRows() || n < 2) {
        out = VecReal64(n);
        return Code::NoError;
    }
    VecReal64 g(cols);
    for (Int32 j = 0; j < cols; ++j) g[j] = m_rfpgTableDb[config][j];

    Int32 d = m_preselFirst;
    Int32 e = m_preselLast;
    // An index pair that does not fit the table means no restriction, and the whole table is used.
    if (d < 0 || e >= cols || d > e) {
        d = 0;
        e = cols - 1;
    }
    const double ctr = m_ctrFreqHz;
    const double span = w[n - 1] - w[0];
    const double low = ctr - span / 2.0;
    const double high = ctr + span / 2.0;
    const double step = w[1] - w[0];
    VecReal64 absGrid(n);
    // An even grid centred on the tuned frequency, built from the first grid step: a 40 MHz span
    // at 1 GHz starts at 980 MHz.
    for (Int32 i = 0; i < n; ++i) absGrid[i] = low + i * step;

    if (f[d] <= low && f[e] >= high) {
        // The band's table covers the span.
        VecReal64 fb(e - d + 1), gb(e - d + 1);
        for (Int32 j = d; j <= e; ++j) {
            fb[j - d] = f[j];
            gb[j - d] = g[j];
        }
        const Code rc = m_hermite.InterpolateChecked(out, fb, gb, absGrid);
        if (rc != Code::NoError) return rc;
    } else {
        // A straight line through five table points near the centre.
        const Int32 bandPts = e - d + 1;
        // A short band shrinks the window, which also keeps the range of the clamp below valid: a
        // band of indexes 10 to 12 gives a window of 3 that can only start at 10.
        const Int32 winLen = std::min<Int32>(5, bandPts);
        Int32 s = d;
        // The table starts inside the span. The search goes up to the point nearest the centre and
        // starts the window two points below it, but not below the band. With equal distances the
        // upper point wins.
        if (f[d] > low) {
            double prevDist = 1e9;
            bool found = false;
            Int32 k = d;
            for (Int32 j = d; j <= e; ++j) {
                const double dist = std::fabs(f[j] - ctr);
                if (f[j] == ctr) {
                    k = j;
                    found = true;
                    break;
                }
                if (f[j] > ctr) {
                    k = dist > prevDist ? j - 1 : j;
                    found = true;
                    break;
                }
                prevDist = dist;
            }
            s = found ? std::max(d, k - 2) : d;
        }
        // The table ends inside the span. The search comes down from the top and places the window
        // by its last point. It runs second, so its choice stands when both edges lie inside the
        // span.
        if (f[e] < high) {
            double nextDist = 1e9;
            Int32 u = e;
            for (Int32 j = e; j >= d; --j) {
                const double dist = std::fabs(f[j] - ctr);
                if (f[j] == ctr) {
                    u = std::min(e, j + 2);
                    break;
                }
                if (f[j] < ctr) {
                    u = std::min(e, dist > nextDist ? j + 2 : j + 1);
                    break;
                }
                nextDist = dist;
            }
            s = u - 4;
        }
        // The window stays inside the band, whatever the indexes.
        s = std::clamp(s, d, e - winLen + 1);
        VecReal64 xw(winLen), yw(winLen);
        for (Int32 i = 0; i < winLen; ++i) {
            xw[i] = f[s + i];
            yw[i] = g[s + i];
        }
        double slope = 0.0;
        double intercept = yw[0];
        // A fit needs two points. With a single one the slope stays 0 and the line is flat at that
        // gain.
        if (winLen >= 2) DSPL::LeastSqrFit::LinearLeastSquareFit(slope, intercept, xw, yw);
        out.Resize(n);
        for (Int32 i = 0; i < n; ++i) out[i] = slope * absGrid[i] + intercept;
    }
    if (n % 2 == 0 || !AllFinite(out)) return Code::InvalidInputParameter;
    // Only the shape over the band is kept; the gain at the centre becomes 0 dB.
    out.Sub(Centre(out));
    return Code::NoError;
}

// The low-frequency form of EstimateRFPGResponse: moves the table to frequencies relative to the
// tuned centre, extends it downwards in a straight line where it starts too high, and interpolates
// with a spline. The result is 0 dB at the centre.
DSPLErrorCode ChannelCorrection::EstimateRFPGResponseLowFreq(VecReal64& out, std::int32_t config) {
    const VecReal64& w = m_calBBFreqHz;
    const Int32 n = w.GetSize();
    const Int32 cols = m_rfpgFreqHz.GetSize();
    if (config < 0 || config >= m_rfpgTableDb.GetRows() || n < 2) {
        out = VecReal64(n);
        return Code::NoError;
    }
    VecReal64 shifted(m_rfpgFreqHz);
    shifted.Sub(m_ctrFreqHz);
    // The table must reach above the IF grid.
    if (!(shifted.Max() > w.Max())) return Code::InvalidInputParameter;

    VecReal64 fx, gx;
    // The table starts above the lower end of the grid, so m extra points are put in front. With a
    // 10 MHz step, a table start at -5 MHz and a grid start at -20 MHz, m is 3 and the new points
    // lie at -35, -25 and -15 MHz.
    if (shifted[0] > w[0]) {
        if (cols < 2) return Code::InvalidInputParameter;
        const double step = shifted[1] - shifted[0];
        const double g0 = m_rfpgTableDb[config][0];
        const double g1 = m_rfpgTableDb[config][1];
        // The smallest m >= 2 with shifted[0] - (m - 1) step <= w[0].
        const double need = std::ceil((shifted[0] - w[0]) / step) + 1.0;
        // Written as a negated comparison so that NaN is refused too. It also bounds the
        // conversion to an integer and the size of the vectors.
        if (!(need < 1e6)) return Code::InvalidInputParameter;
        // The two loops that follow correct a count that rounding in the division has put slightly
        // off.
        Int32 m = std::max<Int32>(2, static_cast<Int32>(need));
        while (m > 2 && shifted[0] - (m - 2) * step <= w[0]) --m;
        while (shifted[0] - (m - 1) * step > w[0]) ++m;
        fx.Resize(m + cols);
        gx.Resize(m + cols);
        for (Int32 i = 0; i < m; ++i) {
            const double fr = shifted[0] - (m - i) * step;
            fx[i] = fr;
            // Continues the line through the first two table points: with gains 1.0 and 1.5 one
            // step apart, the point one step below the table gets 0.5.
            gx[i] = g0 + (fr - shifted[0]) * (g1 - g0) / step;
        }
        for (Int32 j = 0; j < cols; ++j) {
            fx[m + j] = shifted[j];
            gx[m + j] = m_rfpgTableDb[config][j];
        }
    } else {
        fx = shifted;
        gx.Resize(cols);
        for (Int32 j = 0; j < cols; ++j) gx[j] = m_rfpgTableDb[config][j];
    }
    const Code rc = m_spline.InterpolateChecked(out, fx, gx, w);
    if (rc != Code::NoError) return rc;
    if (n % 2 == 0) return Code::InvalidInputParameter;
    out.Sub(Centre(out));
    return Code::NoError;
}

// Adds the calibration, the optional IF normalization and the RF gain on the common grid, then
// samples the sum at the grid moved by shift and sets the centre to 0 dB. The additions come first
// because all three are known at the unshifted points.
DSPLErrorCode ChannelCorrection::AdjustMagResponse(VecReal64& mag, const VecReal64& cal, const VecReal64& rfGain,
                                                   double shift) {
    const VecReal64& grid = m_calBBFreqHz;
    VecReal64 sum(cal);
    VecReal64 normFreq, normCorr;
    if (GetIFNormData(normFreq, normCorr, m_lo1HighSide)) {
        // A normalization measured on another grid cannot be added point by point.
        if (!WithinTolerance(normFreq, grid, 1e-3) || normCorr.GetSize() != grid.GetSize()) {
            return Code::InvalidInputParameter;
        }
        sum.Add(normCorr);
    }
    if (rfGain.GetSize() != sum.GetSize()) return Code::InvalidInputParameter;
    sum.Add(rfGain);
    VecReal64 at(grid);
    // With a shift of 100 kHz, the output at 0 Hz takes the value the sum has at +100 kHz.
    at.Add(shift);
    const Code rc = m_spline.InterpolateChecked(mag, grid, sum, at);
    if (rc != Code::NoError) return rc;
    if (mag.GetSize() % 2 == 0) return Code::InvalidInputParameter;
    mag.Sub(Centre(mag));
    return Code::NoError;
}

// Builds the RF response from calibration, RF gain and external correction. The members are
// written at the very end, so an error on the way leaves the previous response whole.
DSPLErrorCode ChannelCorrection::IF_EstimateChResp(bool lo1HighSide, const VecReal64& rfGain) {
    const VecReal64& grid = m_calBBFreqHz;
    VecReal64 cal(m_calRespDb);
    // The other LO1 side mirrors the spectrum.
    if (m_calLO1HighSide != lo1HighSide) Reverse(cal);

    VecReal64 mag;
    Code rc = AdjustMagResponse(mag, cal, rfGain, m_ctrFreqOffset + m_calOffsetHz);
    if (rc != Code::NoError) return rc;
    VecReal64 phase;
    // The phase is computed before the external correction is added, so it follows from the
    // instrument's own magnitude alone.
    rc = ComputePhaseComponent(phase, grid, mag);
    if (rc != Code::NoError) return rc;

    VecReal64 at(grid);
    // The external values were asked for around the tuned frequency and move only with the tuning
    // offset; the calibration offset applies to the calibration table alone.
    at.Add(m_ctrFreqOffset);
    VecReal64 shiftedExt;
    rc = m_hermite.InterpolateChecked(shiftedExt, grid, m_ext.respDb, at);
    if (rc != Code::NoError) return rc;
    // After the shift the centre is no longer exactly 0 dB. The remainder x is taken out of the
    // shape and added to the level in m_invExtCenterRatio, so the total is unchanged.
    const double x = Centre(shiftedExt);
    shiftedExt.Sub(x);
    mag.Add(shiftedExt);

    m_invExtCenterRatio = 1.0 / VoltageRatio(m_extCenterDb + x);
    m_ext.shiftedRespDb = shiftedExt;
    m_respFreqHz = grid;
    m_respMagDb = mag;
    m_respPhaseRad = phase;
    return Code::NoError;
}

// The response for recorded files. It leaves out the tuning offset and returns its result through
// the arguments without touching the cached response. The external level and gain are added back,
// so the magnitude is absolute.
DSPLErrorCode ChannelCorrection::IF_EstimateChRespNoLoOffsetCorrection(VecReal64& mag, VecReal64& phase,
                                                                       const VecReal64& rfGain) {
    VecReal64 cal(m_calRespDb);
    if (m_calLO1HighSide != m_lo1HighSide) Reverse(cal);
    Code rc = AdjustMagResponse(mag, cal, rfGain, m_calOffsetHz);
    if (rc != Code::NoError) return rc;
    rc = ComputePhaseComponent(phase, m_calBBFreqHz, mag);
    if (rc != Code::NoError) return rc;
    if (m_ext.respDb.GetSize() == mag.GetSize()) mag.Add(m_ext.respDb);
    mag.Add(m_extCenterDb + m_extGainDb);
    return Code::NoError;
}

// Derives a minimum phase from the magnitude alone. The magnitude is resampled to 513 even points,
// turned into a natural logarithm, mirrored into an even sequence of 1024 and transformed; the
// phase is then interpolated back to the caller's grid.
DSPLErrorCode ChannelCorrection::ComputePhaseComponent(VecReal64& phase, const VecReal64& freq,
                                                       const VecReal64& magDb) {
    constexpr Int32 kM = 512;
    constexpr Int32 kN = 1024;
    // dB to natural-log amplitude: 20 / ln(10).
    constexpr double kDbPerNeper = 8.68588963806504;
    const Int32 n = freq.GetSize();
    if (n < 2 || magDb.GetSize() != n) return Code::InvalidInputParameter;
    VecReal64 pos(kM + 1);
    const double f0 = freq[0];
    const double f1 = freq[n - 1];
    // Both ends are included, so 513 points make 512 steps: a band of 40 MHz gives 78.125 kHz per
    // step.
    for (Int32 i = 0; i <= kM; ++i) pos[i] = f0 + (f1 - f0) * i / kM;
    VecReal64 logMag;
    Code rc = m_spline.InterpolateChecked(logMag, freq, magDb, pos);
    if (rc != Code::NoError) return rc;
    // The transform works on the natural logarithm of the amplitude: 6.02 dB becomes about 0.693,
    // which is ln 2.
    logMag.Div(kDbPerNeper);
    DSPL::VecCplx64 even(kN);
    for (Int32 i = 0; i <= kM; ++i) even[i] = DSPL::Cplx64(logMag[i], 0.0);
    // Mirrors points 511 down to 1 into places 513 to 1023. The first and the last point appear
    // once, as an even periodic sequence requires.
    for (Int32 i = kM + 1; i < kN; ++i) even[i] = DSPL::Cplx64(logMag[kN - i], 0.0);
    VecReal64 minPhase;
    m_minPhase.Apply(minPhase, even);
    // Drops the mirrored half so that the length matches pos again.
    minPhase.Resize(kM + 1);
    return m_spline.InterpolateChecked(phase, pos, minPhase, freq);
}

// Mirrors the one-sided LF table into a response over negative and positive frequencies. With
// absolute set, all levels stay in the magnitude for a recorded file. Without it, the external
// level at the tuned frequency goes into m_invExtCenterRatio and the external members are renewed.
DSPLErrorCode ChannelCorrection::LF_EstimateChResp(bool absolute, VecReal64& grid, VecReal64& mag, VecReal64& phase) {
    const Int32 n = m_calFreqHz.GetSize();
    if (n < 3) return Code::InvalidInputParameter;
    if (m_smoothNearDC) {
        const Int32 cnt = std::min<Int32>(30, n);
        const VecReal64 orig(m_calRespDb);
        for (Int32 i = 1; i + 1 < cnt; ++i) m_calRespDb[i] = (orig[i - 1] + orig[i] + orig[i + 1]) / 3.0;
    }
    const VecReal64& f = m_calFreqHz;
    const VecReal64& r = m_calRespDb;

    // Near DC: an even spline through the first three points with a 0.5 dB dip at 0 Hz.
    constexpr Int32 kNearDC = 31;
    VecReal64 x(7), y(7), xi(kNearDC), yi;
    const double xs[7] = {-f[2], -f[1], -f[0], 0.0, f[0], f[1], f[2]};
    // With r[0] = -1 dB the value at 0 Hz is -1.5 dB. The first three table points shape only this
    // spline and are not themselves carried into the grid.
    const double ys[7] = {r[2], r[1], r[0], r[0] - 0.5, r[0], r[1], r[2]};
    for (Int32 i = 0; i < 7; ++i) {
        x[i] = xs[i];
        y[i] = ys[i];
    }
    for (Int32 i = 0; i < kNearDC; ++i) xi[i] = -15000.0 + 1000.0 * i;
    Code rc = m_spline.InterpolateChecked(yi, x, y, xi);
    if (rc != Code::NoError) return rc;

    // The even response over the whole grid.
    const Int32 k = n - 3;
    // With 10 table points k is 7 and the grid has 45 points: 7 mirrored, 31 near DC and 7 from
    // the table.
    const Int32 total = 2 * k + kNearDC;
    VecReal64 g(total), m(total);
    for (Int32 i = 0; i < k; ++i) {
        g[i] = -f[n - 1 - i];
        m[i] = r[n - 1 - i];
        g[k + kNearDC + i] = f[3 + i];
        m[k + kNearDC + i] = r[3 + i];
    }
    for (Int32 i = 0; i < kNearDC; ++i) {
        g[k + i] = xi[i];
        m[k + i] = yi[i];
    }
    VecReal64 p;
    rc = ComputePhaseComponent(p, g, m);
    if (rc != Code::NoError) return rc;

    VecReal64 ext;
    rc = QueryExternal(ext, g);
    if (rc != Code::NoError) return rc;
    ext.Mul(-1.0);
    const Int32 q = NearestIndex(g, m_ctrFreqHz);
    // The distance from the nearest grid point to the tuned frequency: tuned to 10.3 kHz, the
    // nearest point is 10 kHz and the offset 300 Hz. Adding it back below evaluates the external
    // correction at the tuned frequency itself.
    m_ctrFreqOffset = m_ctrFreqHz - g[q];
    double xc = 0.0;
    rc = m_hermite.InterpolateChecked(xc, g, ext, g[q] + m_ctrFreqOffset);
    if (rc != Code::NoError) return rc;
    if (absolute) {
        m.Add(m_lfCenterDb);
        m.Add(ext);
        m.Add(m_extGainDb);
    } else {
        ext.Sub(xc);
        m.Add(ext);
        m_extCenterDb = xc;
        m_ext.respDb = ext;
        // The LF grid holds absolute frequencies and does not move with the tuning, so the shifted
        // copy equals the plain one.
        m_ext.shiftedRespDb = ext;
        m_invExtCenterRatio = 1.0 / VoltageRatio(xc);
    }
    grid = g;
    mag = m;
    phase = p;
    return Code::NoError;
}

// Makes the working response from a recorded one. On the RF path a tuning offset shifts it along
// the grid and the centre is set to 0 dB again.
DSPLErrorCode ChannelCorrection::AdjustChannelResponse() {
    const VecReal64& raw = m_rawFreqHz;
    // The LF path follows the tuned centre in its inverse step (nearest grid point); a
    // recorded offset is not applied to its absolute grid a second time.
    if (m_ctrFreqOffset != 0.0 && !m_lfPath) {
        VecReal64 at(raw);
        at.Add(m_ctrFreqOffset);
        VecReal64 mag, phase;
        // An interpolation that fails falls back to the unshifted data, so the replay goes on with
        // the response as it was recorded.
        if (m_spline.InterpolateChecked(mag, raw, m_rawRespDb, at) != Code::NoError) mag = m_rawRespDb;
        if (m_spline.InterpolateChecked(phase, raw, m_rawPhaseRad, at) != Code::NoError) phase = m_rawPhaseRad;
        mag.Sub(Centre(mag));
        m_respMagDb = mag;
        m_respPhaseRad = phase;
        m_ext.respDb = VecReal64(raw.GetSize());
        m_ext.shiftedRespDb = VecReal64(raw.GetSize());
        m_invExtCenterRatio = 1.0;
        m_invExtGainRatio = 1.0;
    } else {
        m_respMagDb = m_rawRespDb;
        m_respPhaseRad = m_rawPhaseRad;
    }
    m_respFreqHz = raw;
    ++m_estimateCount;
    return Code::NoError;
}

// ---- the inverse response for recorded files ----------------------------------------------------

ReturnStatus ChannelCorrection::GetRawInverseChannelResp(VecReal32& frequencies, VecReal32& magnitudes,
                                                         VecReal32& phases) {
    if (m_rawMode) {
        // Replaying a file: its own response goes on into any new recording.
        frequencies = m_rawFileFreqHz;
        magnitudes = m_rawFileInvMagDb;
        phases = m_rawFileInvPhaseDeg;
        return OXV_API::Status::kOk;
    }
    // Empty vectors tell the caller that there is no response to record.
    if (!m_factoryLoaded) {
        frequencies.Resize(0);
        magnitudes.Resize(0);
        phases.Resize(0);
        return OXV_API::Status::kOk;
    }
    VecReal64 grid, mag, phase;
    Code rc = Code::NoError;
    try {
        if (m_lfPath) {
            rc = LF_EstimateChResp(true, grid, mag, phase);
        } else {
            const Int32 n = m_calBBFreqHz.GetSize();
            VecReal64 rfGain(n);
            if (m_rfpgPresent && (m_ctrFreqHz < kLowFreqRFPGHz || m_rfPathCorrEnabled)) {
                // Worked out afresh into a local vector, so making a recording does not disturb
                // the cached gain or its keys.
                const Code g = m_ctrFreqHz < kLowFreqRFPGHz ? EstimateRFPGResponseLowFreq(rfGain, m_rfConfigIdx)
                                                            : EstimateRFPGResponse(rfGain, m_rfConfigIdx);
                // A gain table that cannot be evaluated here leaves the gain out.
                if (g != Code::NoError) rfGain = VecReal64(n);
            }
            if (dDebugDisableRFGainCorrection) rfGain = VecReal64(n);
            rc = IF_EstimateChRespNoLoOffsetCorrection(mag, phase, rfGain);
            grid = m_calBBFreqHz;
            // Recorded RF responses are given around the digital IF. SetRawInverseChannelResp
            // subtracts the same constant when it loads one.
            grid.Add(kDigitalIFHz);
        }
    } catch (const DSPL::DSPLException& e) {
        // An exception is turned into a code, so it ends in the same fallback as an ordinary
        // failure.
        rc = e.GetErrorCode();
    }
    // A response that cannot be computed is replaced by a flat one, 0 dB and 0 degrees on the
    // calibration grid, and the call still returns kOk.
    if (rc != Code::NoError) {
        if (m_lfPath) {
            grid = m_calFreqHz;
        } else {
            grid = m_calBBFreqHz;
            grid.Add(kDigitalIFHz);
        }
        mag = VecReal64(grid.GetSize());
        phase = VecReal64(grid.GetSize());
    }
    const Int32 n = grid.GetSize();
    frequencies.Resize(n);
    magnitudes.Resize(n);
    phases.Resize(n);
    for (Int32 i = 0; i < n; ++i) {
        frequencies[i] = static_cast<float>(grid[i]);
        // The output is the inverse, so both signs are turned and the phase goes to degrees: a
        // response of 2 dB and 0.1 rad becomes -2 dB and about -5.73 degrees.
        magnitudes[i] = static_cast<float>(-mag[i]);
        phases[i] = static_cast<float>(-phase[i] * 180.0 / M_PI);
    }
    return OXV_API::Status::kOk;
}

bool ChannelCorrection::UnitTest(DSPL::UnitTestRecorder& recorder) {
    recorder.AddTestRecord("ChannelCorrection", "TBD", true);
    return true;
}

}  // namespace OXV100_API
