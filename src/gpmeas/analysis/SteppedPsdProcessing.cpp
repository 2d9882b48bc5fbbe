// SteppedSpectrum: per-tuning processing (Apply1, Apply2), stitching, units, detectors.

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/Window.h"
#include "dspl/utils/DSPUtils.h"
#include "gpmeas/analysis/QuasiPeakDetector.h"
#include "gpmeas/analysis/EMCDetectors.h"
#include "gpmeas/analysis/SteppedPsd.h"

namespace DSPL {

// Windows the record, runs the chirp-z transform and takes magnitudes, or their squares with
// m_Apply1OutIsMagSqr. Without compress and video filter the record is exactly one window long.
// Otherwise it is cut into segments of m_rbwLength samples, which are kept side by side for Apply2
// (compress) or averaged (video filter). detType matters only to the video filter, where
// DetDBAverage selects logarithmic averaging.
void SteppedSpectrum::Apply1(VecReal32& dst, const VecCplx32& src, Int32 tuningIdx, DetectorType detType) {
    DSPL_ASSERT(m_bInitialized);
    const Int32 nTuning = TuningCount();
    DSPL_ASSERT(tuningIdx>=0 && tuningIdx<nTuning);
    DSPL_ASSERT(src.GetSize()==m_tuningSamples[tuningIdx]);
    WorkVectors& w = *m_work;
    if (tuningIdx == 0) m_prevTuningIdx = -1;  // a new sweep: the next Apply2 starts a fresh stitch
    // Apply2 reads this factor, so it describes the latest Apply1 call; the compress branch
    // replaces the 1 with its segment count.
    m_compressFactor = 1;
    const bool lastTuning = tuningIdx == nTuning - 1;
    const Int32 n = (nTuning > 1 && !lastTuning) ? m_cztOutLenNotLast : m_cztOutLen;

    if (!m_compress && !m_videoFilter) {
        DSPL_ASSERT(src.GetSize() == m_rbwLength);
        m_win->Apply(w.m_segment, src);
        m_chirpZ->Apply(w.m_cztOut, w.m_segment);
        w.m_cztOut.Truncate(0, n);
        if (m_Apply1OutIsMagSqr) {
            DSPUtils::MagSqr(dst, w.m_cztOut);
        } else {
            DSPUtils::Mag(dst, w.m_cztOut);
        }
    } else {
        DSPL_ASSERT(src.GetSize() >= m_rbwLength);
        const Int32 size = src.GetSize();
        Int32 nSeg = 0;
        if (m_compress) {
            // Rounded down: 1000 samples with m_rbwLength 300 give 3 segments at 0, 300 and 600,
            // and the last 100 samples are not used.
            nSeg = size / m_rbwLength;
            m_compressFactor = nSeg;
            dst.Resize(nSeg * n);
        } else {
            // Rounded up so that the whole record counts: 1000 samples with m_rbwLength 300 give 4
            // segments, the last moved back from 900 to 700.
            nSeg = (size + m_rbwLength - 1) / m_rbwLength;
            DSPL_ASSERT(nSeg>1);
            dst.Resize(n);
            dst.SetZero();
        }
        // The video filter averages powers even when the output is a magnitude; the square root
        // after the loop turns the mean back.
        const bool squared = m_videoFilter || m_Apply1OutIsMagSqr;
        // Averaging logarithms and then taking Exp gives a geometric mean: powers 1 and 100
        // average to 10 here, against 50.5 for the plain mean.
        const bool logAverage = m_videoFilter && detType == DetDBAverage;
        for (Int32 i = 0; i < nSeg; ++i) {
            Int32 start = i * m_rbwLength;
            // The last segment ends at the end of the record (it may overlap its predecessor).
            if (start + m_rbwLength >= size) start = size - m_rbwLength;
            VecUtils::Copy(w.m_segment, src, start, m_rbwLength);
            m_win->Apply(w.m_segment);
            m_chirpZ->Apply(w.m_cztOut, w.m_segment);
            w.m_cztOut.Truncate(0, n);
            if (squared) {
                DSPUtils::MagSqr(w.m_segmentMag, w.m_cztOut);
            } else {
                DSPUtils::Mag(w.m_segmentMag, w.m_cztOut);
            }
            if (m_compress) {
                // The nSeg values of one frequency stay together for the detector.
                const Real32* mag = w.m_segmentMag.GetPtr(0);
                Real32* out = dst.GetPtr(0);
                // With nSeg 3, segment 1 puts frequency 2 at index 7, inside that frequency's
                // group 6 to 8.
                for (Int32 k = 0; k < n; ++k) out[k * nSeg + i] = mag[k];
            } else {
                if (logAverage) MathUtils::Ln(w.m_segmentMag, MathUtils::Log0CheckType::NoCheck);
                dst.Add(w.m_segmentMag);
            }
        }
        if (m_videoFilter) {
            dst.Div(static_cast<Real32>(nSeg));
            if (logAverage) MathUtils::Exp(dst);
            if (!m_Apply1OutIsMagSqr) MathUtils::Sqrt(dst);
        }
    }

    if (nTuning == 1) return;
    // This tuning's share of the stitched trace: the first tuning's leading points, a middle
    // tuning without its last chirp-z point (the next tuning's first covers it), the last
    // tuning's trailing points (with compress, Apply2 trims after detection).
    const Int32 size = dst.GetSize();
    if (tuningIdx == 0) {
        const Int32 keep = m_tuningTracePnts[0] * m_traceUpsampleRate * m_compressFactor;
        DSPL_ASSERT(keep>0 && keep<=size);
        dst.Truncate(0, keep);
    } else if (!lastTuning) {
        DSPL_ASSERT(size>m_compressFactor);
        dst.Truncate(0, size - m_compressFactor);
    } else if (!m_compress) {
        const Int32 keep = m_tuningTracePnts[nTuning - 1] * m_traceUpsampleRate;
        DSPL_ASSERT(keep>0 && keep<=size);
        dst.Truncate(size - keep, keep);
    }
}

// Reduces the output of Apply1 to trace points in m_powerUnit. Tunings have to come in ascending
// order, because samples left over from one pass to the next through m_carry; one tuning may be
// repeated with other detectors. dst can be empty when the samples do not yet fill an output
// point.
void SteppedSpectrum::Apply2(VecReal32& dst, const VecReal32& src, Int32 tuningIdx, DetectorType detType) {
    DSPL_ASSERT(m_bInitialized);
    const Int32 nTuning = TuningCount();
    DSPL_ASSERT(tuningIdx>=0 && tuningIdx<nTuning);
    // The quasi-peak and CISPR averaging run only through Apply3 and Apply4.
    if (IsCISPRDetector(detType)) detType = DetPlusPeak;
    WorkVectors& w = *m_work;
    const bool lastTuning = tuningIdx == nTuning - 1;

    if (m_Apply1OutIsMagSqr) {
        VecUtils::Copy(w.m_power, src, 0, -1);
    } else {
        MathUtils::Sqr(w.m_power, src);
    }

    if (m_compress) {
        Detector::DetectAndDecimate(w.m_detected, w.m_power, m_compressFactor, detType);
        if (nTuning > 1 && lastTuning) {
            Int32 keep = m_tuningTracePnts[nTuning - 1] * m_traceUpsampleRate;
            // This detector gives two values per point, so twice as many are kept.
            if (detType == DetPlusMinusPeak) keep *= 2;
            const Int32 size = w.m_detected.GetSize();
            DSPL_ASSERT(keep>0 && keep<=size);
            w.m_detected.Truncate(size - keep, keep);
        }
        VecUtils::Copy(w.m_power, w.m_detected, 0, -1);
    }

    // A single tuning has nothing to carry, so it returns before the stitch state is touched.
    if (nTuning == 1) {
        Detector::DetectAndDecimate(w.m_detected, w.m_power, m_traceUpsampleRate, detType);
        ConvertUnit(dst, w.m_detected, m_powerUnit);
        return;
    }

    // Stitch: samples that did not fill an output point in the previous tuning come first.
    const bool repeated = m_prevTuningIdx == tuningIdx;
    if (tuningIdx == 0) {
        // A repeated call on tuning 0 must not clear m_carry, since tuning 1 still needs it.
        if (m_prevTuningIdx != 0) w.m_carry.Resize(0);
        VecUtils::Copy(w.m_stitchAcc, w.m_power, 0, -1);
    } else {
        VecUtils::Concat(w.m_stitchAcc, repeated ? w.m_savedCarry : w.m_carry, w.m_power);
    }

    const Int32 accLen = w.m_stitchAcc.GetSize();
    Detector::DetectAndDecimate(w.m_detected, w.m_stitchAcc, m_traceUpsampleRate, detType);
    // With 10 samples and a rate of 4, r is 2, and those two samples become a final point of their
    // own. Before the last tuning the length must be a multiple of the rate.
    const Int32 r = accLen % m_traceUpsampleRate;
    if (r > 0) {
        DSPL_ASSERT(tuningIdx==(nTuning-1));
        VecUtils::Copy(w.m_tail, w.m_stitchAcc, accLen - r, r);
        Detector::DetectAndDecimate(w.m_tailDetected, w.m_tail, r, detType);
        // m_power is free again (the accumulator holds its samples).
        VecUtils::Concat(w.m_power, w.m_detected, w.m_tailDetected);
        VecUtils::Copy(w.m_detected, w.m_power, 0, -1);
    }
    // A second reduction for plans where one output point spans more samples than
    // m_traceUpsampleRate covers; an empty first result stays empty.
    if (m_stitchUpsampleRate > 1) {
        VecUtils::Copy(w.m_tailDetected, w.m_detected, 0, -1);
        if (w.m_tailDetected.GetSize() > 0) {
            Detector::DetectAndDecimate(w.m_detected, w.m_tailDetected, m_stitchUpsampleRate, detType);
        }
    }
    ConvertUnit(dst, w.m_detected, m_powerUnit);

    // A repeated call (another detector on the same tuning) leaves the carry as the first left it.
    if (repeated) return;
    VecUtils::Copy(w.m_savedCarry, w.m_carry, 0, -1);
    if (!lastTuning) {
        // With rates 4 and 3, e is 12: of 56 accumulated samples 48 fill four points and the last
        // 8 go in front of the next tuning.
        const Int32 e = m_traceUpsampleRate * m_stitchUpsampleRate;
        const Int32 r2 = accLen % e;
        if (r2 > 0) {
            VecUtils::Copy(w.m_carry, w.m_stitchAcc, accLen - r2, r2);
        } else {
            w.m_carry.Resize(0);
        }
    }
    m_prevTuningIdx = tuningIdx;
}

void SteppedSpectrum::Apply(VecReal32& dst, const VecCplx32& src, Int32 tuningIdx) {
    DSPL_ASSERT(m_bInitialized);
    Apply1(m_work->m_apply1Out, src, tuningIdx, m_detType);
    Apply2(dst, m_work->m_apply1Out, tuningIdx, m_detType);
}

namespace {

// Units above dBm keep the linear values; otherwise dB of src by toDB, 10 dB up for dBm.
template <class ToDB>
void ToPowerUnit(VecReal32& dst, const VecReal32& src, PowerUnit unit, bool dBm, ToDB toDB) {
    if (src.GetSize() == 0) {
        dst.Resize(0);
        return;
    }
    // Relies on the order of the PowerUnit values: those after PowerUnit_dBm are passed through
    // unconverted.
    if (unit > PowerUnit_dBm) {
        VecUtils::Copy(dst, src, 0, -1);
        return;
    }
    toDB(dst, src);
    if (dBm) dst.Add(10.0f);
}

}  // namespace

// The unit argument chooses between linear and dB, while the 10 dB step follows m_powerUnit;
// Apply2 passes m_powerUnit, so there the two agree.
void SteppedSpectrum::ConvertUnit(VecReal32& dst, const VecReal32& src, PowerUnit unit) {
    ToPowerUnit(dst, src, unit, m_powerUnit == PowerUnit_dBm,
                [](VecReal32& d, const VecReal32& s) { UnitConversion::PowerRatio2dB(d, s); });
}

void SteppedSpectrum::ConvertUnitMag(VecReal32& dst, const VecReal32& src, PowerUnit unit) {
    ToPowerUnit(dst, src, unit, m_powerUnit == PowerUnit_dBm,
                [](VecReal32& d, const VecReal32& s) { UnitConversion::VoltageRatio2dB(d, s); });
}

// Hands the spectrum of one acquisition to the CISPR detector, which needs the tuning index set
// before its Apply. src must hold magnitudes, not squares, and acqIdx must stay below
// m_numCISPRAcq. The accumulated dst can then go through Apply2 like an Apply1 output.
void SteppedSpectrum::Apply3(VecReal32& dst, const VecReal32& src, Int32 tuningIdx, Int32 acqIdx,
                             DetectorType detType) {
    DSPL_ASSERT(m_cdet.get()!=NULL);
    DSPL_ASSERT(src.GetSize()>0);
    DSPL_ASSERT(tuningIdx>=0 && tuningIdx<m_tuningFreq.GetSize());
    DSPL_ASSERT(acqIdx>=0 && acqIdx<m_numCISPRAcq);
    DSPL_ASSERT(IsCISPRDetector(detType));
    DSPL_ASSERT(!m_Apply1OutIsMagSqr);
    m_cdet->m_tuningIdx = tuningIdx;
    m_cdet->Apply(dst, src, acqIdx, m_numCISPRAcq, detType);
}

// Works as Apply3 does, but with m_emcdet and its own acquisition count, and it accepts any
// detector type.
void SteppedSpectrum::Apply4(VecReal32& dst, const VecReal32& src, Int32 tuningIdx, Int32 acqIdx,
                             DetectorType detType) {
    DSPL_ASSERT(m_emcdet.get()!=NULL);
    DSPL_ASSERT(src.GetSize()>0);
    DSPL_ASSERT(tuningIdx>=0 && tuningIdx<m_tuningFreq.GetSize());
    DSPL_ASSERT(acqIdx>=0 && acqIdx<m_numEMCAcq);
    DSPL_ASSERT(!m_Apply1OutIsMagSqr);
    m_emcdet->m_tuningIdx = tuningIdx;
    m_emcdet->Apply(dst, src, acqIdx, m_numEMCAcq, detType);
}

}  // namespace DSPL
