/*
 * Detects levels over a series of acquisitions, one vector of bins at a time, with quasi-peak,
 * average, peak, log-average and RMS weighting, using limits and time constants chosen by
 * frequency band. GetHWAcqParameters comes first: it fixes the acquisition time and count, and the
 * quasi-peak filter coefficients are worked out from that time. Apply is then called with acqIdx
 * running from 0 to the count less one; index 0 starts a series and the last index completes it,
 * with accumulators held in the object between calls. When several tunings are interleaved,
 * quasi-peak state is parked in one slot per tuning so a later visit can resume it.
 */
#include "gpmeas/analysis/QuasiPeakDetector.h"

#include <algorithm>

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "dspl/transforms/WindowKaiser.h"

namespace DSPL {

// Static, so all detector objects share these four values. ApplyRMS asserts num_t2_acqs > 0, so
// the zero default must be replaced before RMS is used.
DetectorType CISPRDetector::m_detType = DetAverage;
Real64 CISPRDetector::m_ts_rms = 0.0;
Int32 CISPRDetector::num_t2_acqs = 0;
Int32 CISPRDetector::num_acqs_calc = 0;

namespace {

enum class Band { A, B, CD, E };

// Lower bounds inclusive at 150 kHz, upper bounds inclusive at 30 MHz and 1 GHz; NaN is above.
Band BandOf(Real64 f) {
    // NaN fails each of these comparisons and so falls through to band E.
    if (f < 150000.0) return Band::A;
    if (f <= 30000000.0) return Band::B;
    if (f <= 1000000000.0) return Band::CD;
    return Band::E;
}

}  // namespace

// The acquisition time stays zero until a GetHWAcqParameters call sets it, and QPInit depends on
// it.
CISPRDetector::CISPRDetector(Real64 freq)
    : m_numTunings(0),
      m_tuningIdx(0),
      m_multiTuningQP(0),
      m_chargeTime(0.0),
      m_dischargeTime(0.0),
      m_meterTime(0.0),
      m_frequency(freq),
      m_bw6dB(0.0),
      m_acqTime(0.0),
      m_numAcq(0),
      m_rmsCoef{},
      m_window(std::make_unique<CISPR6dBWindow>()),
      m_chargeCoef{},
      m_dischargeCoef{},
      m_meterCoef{},
      m_useRecordTime(true) {
    GetTimeConstants(m_chargeTime, m_dischargeTime, m_meterTime, freq);
    m_window->Set6dBBWParam(freq);
}

CISPRDetector::~CISPRDetector() = default;

void CISPRDetector::GetTimeConstants(Real64& charge, Real64& discharge, Real64& meter, Real64 freq) {
    switch (BandOf(freq)) {
        case Band::A:
            charge = 0.045;
            discharge = 0.5;
            meter = 0.16;
            return;
        case Band::B:
            charge = 0.001;
            discharge = 0.16;
            meter = 0.16;
            return;
        case Band::CD:
        case Band::E:
            charge = 0.001;
            discharge = 0.55;
            meter = 0.1;
            return;
    }
}

// Bands A and B share one corner, so 150 kHz is no boundary here; exactly 30 MHz still gives 10
// and exactly 1 GHz gives 100.
void CISPRDetector::GetCornerFrequency(Real64& corner, Real64& freq) {
    if (freq <= 30000000.0) {
        corner = 10.0;
    } else if (freq <= 1000000000.0) {
        corner = 100.0;
    } else {
        corner = 1000.0;  // also NaN
    }
}

void CISPRDetector::Get6dBRange(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    switch (BandOf(freq)) {
        case Band::A:
            bw = 200.0;
            min = 10.0;
            max = 1000.0;
            return;
        case Band::B:
            bw = 9000.0;
            min = 1000.0;
            max = 10000.0;
            return;
        case Band::CD:
            bw = 120000.0;
            min = 10000.0;
            max = 500000.0;
            return;
        case Band::E:
            bw = 952381.0;
            min = 100000.0;
            max = 10000000.0;
            return;
    }
}

// Quasi-peak and RMS-average allow only the nominal bandwidth, so min and max collapse onto it:
// 9000 for all three in band B. Average and peak keep the band's tolerance, 1000 to 10000 there.
void CISPRDetector::Get6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq, DetectorType detType) {
    switch (detType) {
        case DetCISPRQuasiPeak:
        case DetCISPRRmsAvg:
            Get6dBRange(bw, min, max, freq);
            min = bw;
            max = bw;
            return;
        case DetCISPRAvg:
        case DetCISPRPlusPeak: Get6dBRange(bw, min, max, freq); return;
        default: break;
    }
    // Detector types outside the four above end here with bw, min and max left unwritten.
    DSPL_ASSERT(false);
}

// Fixed counts by band, independent of the count GetHWAcqParameters derives from the measuring
// time.
void CISPRDetector::GetNumAcqs(Int32& n, Real64 freq) {
    switch (BandOf(freq)) {
        case Band::A: n = 10; return;
        case Band::B: n = 15; return;
        case Band::CD: n = 100; return;
        case Band::E: n = 1000; return;
    }
}

// Changes the measuring time GetHWAcqParameters picks for every object. Apply ignores it and goes
// by its own detType argument.
void CISPRDetector::SetDetector(DetectorType detType) { m_detType = detType; }

void CISPRDetector::EstimateAcqParas(Real64& tAcq, Real64& tMeas, Real64 charge, Real64 discharge, Real64 tRecord) {
    // The record time is raised to a floor set by the charge time: with charge = 0.045 the floor
    // is about 0.01555 s, so a 0.01 s record gives 0.01555 and a 0.02 s record stays 0.02.
    tAcq = std::max(tRecord, 0.34557519963884786 * charge);
    tMeas = 4.0 * discharge;
}

// The caller supplies the measuring time here. The acquisition time is the window parameter over
// the bandwidth, so halving bw6dB doubles tAcq and halves the ratio that nAcq is taken from.
void CISPRDetector::GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 bw6dB, Real64 freq, Real64 tMeas) {
    m_bw6dB = bw6dB;
    m_frequency = freq;
    Real64 nominal = 0.0, minValue = 0.0, maxValue = 0.0;
    Get6dBRange(nominal, minValue, maxValue, freq);
    DSPL_ASSERT(bw6dB >= minValue && bw6dB <= maxValue);
    tAcq = static_cast<Real64>(m_window->m_6dBBWParam) / bw6dB;
    nAcq = AcqCount(tMeas / tAcq, 1);
    m_acqTime = tAcq;
    m_numAcq = nAcq;
}

// freq comes before bw6dB here, the reverse of the five-argument form; both are Real64, so the
// compiler won't catch a swap.
void CISPRDetector::GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 freq, Real64 bw6dB) {
    m_bw6dB = bw6dB;
    m_frequency = freq;
    Real64 nominal = 0.0, minValue = 0.0, maxValue = 0.0;
    Get6dBRange(nominal, minValue, maxValue, freq);
    DSPL_ASSERT(bw6dB>=minValue && bw6dB<=maxValue);
    m_window->Set6dBBWParam(freq);
    const Real64 tRecord = static_cast<Real64>(m_window->m_6dBBWParam) / bw6dB;
    Real64 charge = 0.0, discharge = 0.0, meter = 0.0;
    GetTimeConstants(charge, discharge, meter, freq);
    Real64 tEstimate = 0.0, tMeasEstimate = 0.0;
    EstimateAcqParas(tEstimate, tMeasEstimate, charge, discharge, tRecord);
    tAcq = m_useRecordTime ? tRecord : tEstimate;
    // Depends on the shared m_detType, so SetDetector must run first. Quasi-peak and average use a
    // fixed 1.95 s; other types take four discharge times, such as 0.64 s in band B.
    const Real64 tMeas = (m_detType == DetCISPRQuasiPeak || m_detType == DetCISPRAvg) ? 1.95 : 4.0 * discharge;
    nAcq = AcqCount(tMeas / tAcq, 1);
    m_acqTime = tAcq;
    m_numAcq = nAcq;
}

// Reuses the frequency from the constructor or the latest GetHWAcqParameters call.
void CISPRDetector::GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 bw6dB) {
    GetHWAcqParameters(tAcq, nAcq, m_frequency, bw6dB);
}

void CISPRDetector::GetHWAcqParameters(Int32& nAcq, Real64 bw6dB) {
    Real64 tAcq = 0.0;
    GetHWAcqParameters(tAcq, nAcq, m_frequency, bw6dB);
}

void CISPRDetector::GetQPChargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T) {
    QPChargeCoef(b0, b1, a0, a1, tau, T);
}

void CISPRDetector::GetQPDischargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T) {
    QPDischargeCoef(b0, b1, a0, a1, tau, T);
}

// m_acqTime is the filters' sample interval, so a new acquisition time takes effect only at the
// next QPInit.
void CISPRDetector::QPInit(const VecReal32& src) {
    QPFilterCoefs(m_chargeCoef, m_dischargeCoef, m_meterCoef, m_chargeTime, m_dischargeTime, m_meterTime, m_acqTime);
    m_qp.Reset(src.GetSize());
}

void CISPRDetector::ApplyQP(VecReal32& dst, const VecReal32& src) {
    m_qp.Step(dst, src, m_chargeCoef, m_dischargeCoef, m_meterCoef);
}

void CISPRDetector::AllocateQPStateVariableMem() {
    DSPL_ASSERT(m_numTunings>=0);
    m_qpVisits.assign(static_cast<std::size_t>(m_numTunings), 0);
    // Clearing before the resize drops old slots; resize alone would keep their saved state.
    m_saved.clear();
    m_saved.resize(static_cast<std::size_t>(m_numTunings));
}

void CISPRDetector::DeallocateQPStateVariableMem() {
    m_qpVisits.clear();
    m_qpVisits.shrink_to_fit();
    m_saved.clear();
    m_saved.shrink_to_fit();
}

// Leaves no slots at all, so multi-tuning quasi-peak fails its index asserts until
// AllocateQPStateVariableMem runs again.
void CISPRDetector::initQPSaveRestoreVariables() {
    m_qpVisits.clear();
    m_saved.clear();
}

void CISPRDetector::QPSaveState() {
    DSPL_ASSERT(m_tuningIdx>=0 && m_tuningIdx<static_cast<Int32>(m_saved.size()));
    // Coefficients are saved with the state because QPInit for another tuning overwrites the
    // members. Charge takes 0 to 3, discharge 4 to 7 and meter 8 to 11, so m_meterCoef[2] lands in
    // coef[10]; QPRestoreState must use the same layout.
    TuningSlot& slot = m_saved[static_cast<std::size_t>(m_tuningIdx)];
    for (int i = 0; i < 4; ++i) {
        slot.coef[static_cast<std::size_t>(i)] = m_chargeCoef[static_cast<std::size_t>(i)];
        slot.coef[static_cast<std::size_t>(4 + i)] = m_dischargeCoef[static_cast<std::size_t>(i)];
        slot.coef[static_cast<std::size_t>(8 + i)] = m_meterCoef[static_cast<std::size_t>(i)];
    }
    slot.state.CopyFrom(m_qp);
}

void CISPRDetector::QPRestoreState() {
    DSPL_ASSERT(m_tuningIdx>=0 && m_tuningIdx<static_cast<Int32>(m_saved.size()));
    const TuningSlot& slot = m_saved[static_cast<std::size_t>(m_tuningIdx)];
    for (int i = 0; i < 4; ++i) {
        m_chargeCoef[static_cast<std::size_t>(i)] = slot.coef[static_cast<std::size_t>(i)];
        m_dischargeCoef[static_cast<std::size_t>(i)] = slot.coef[static_cast<std::size_t>(4 + i)];
        m_meterCoef[static_cast<std::size_t>(i)] = slot.coef[static_cast<std::size_t>(8 + i)];
    }
    m_qp.CopyFrom(slot.state);
}

Int32 CISPRDetector::GetQPVisits(Int32 tuningIdx) const {
    DSPL_ASSERT(tuningIdx>=0 && tuningIdx<static_cast<Int32>(m_qpVisits.size()));
    return m_qpVisits[static_cast<std::size_t>(tuningIdx)];
}

void CISPRDetector::Apply(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numCISPRAcq,
                          DetectorType detType) {
    DSPL_ASSERT(acqIdx<numCISPRAcq);
    DSPL_ASSERT(acqIdx>=0);
    const bool last = acqIdx == numCISPRAcq - 1;
    switch (detType) {
        case DetCISPRQuasiPeak: {
            // With a single tuning nothing else disturbs m_qp between calls, so no slot is needed
            // and each series starts afresh.
            if (m_multiTuningQP == 0) {
                if (acqIdx == 0) QPInit(src);
                ApplyQP(dst, src);
                return;
            }
            DSPL_ASSERT(m_tuningIdx>=0 && m_tuningIdx<static_cast<Int32>(m_qpVisits.size()));
            Int32& visits = m_qpVisits[static_cast<std::size_t>(m_tuningIdx)];
            if (acqIdx == 0) {
                // The count runs 1, 2, 3, 0: the first visit initialises, the next three resume
                // the saved state, and the fifth starts over.
                visits = (visits + 1) % 4;
                if (visits == 1) {
                    QPInit(src);
                } else {
                    QPRestoreState();
                    // A visit that never reached its last acquisition saved nothing to resume.
                    if (m_qp.Bins() != src.GetSize()) QPInit(src);
                }
            }
            ApplyQP(dst, src);
            // The visit that wraps to 0 ends the cycle, and the next one initialises, so its state
            // is not saved.
            if (last && visits != 0) QPSaveState();
            return;
        }
        case DetCISPRAvg:
            // dst holds the running sum until the last call divides it: inputs 2, 4, 6 give 2, 6,
            // then 4. m_avgAcc itself stays undivided.
            if (acqIdx == 0) {
                VecUtils::Copy(m_avgAcc, src, 0, -1);
            } else {
                m_avgAcc.Add(src);
            }
            VecUtils::Copy(dst, m_avgAcc, 0, -1);
            if (last) dst.Div(static_cast<Real32>(numCISPRAcq));
            return;
        case DetCISPRPlusPeak:
            if (acqIdx == 0) {
                VecUtils::Copy(m_peakAcc, src, 0, -1);
            } else {
                MathUtils::MaxVectorPairs(m_peakAcc, m_peakAcc, src);
            }
            VecUtils::Copy(dst, m_peakAcc, 0, -1);
            return;
        case DetCISPRRmsAvg: ApplyDBAve(dst, src, acqIdx, numCISPRAcq); return;
        default: break;
    }
    DSPL_ASSERT(false);
}

// Averages logarithms, which gives the geometric mean: 1 and 100 yield 10, not 50.5. Before the
// last acquisition dst is the product so far, not a mean. The log is taken with NoCheck, so bins
// of src should be above zero.
void CISPRDetector::ApplyDBAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    MathUtils::Log10(m_logIn, src, MathUtils::Log0CheckType::NoCheck);
    if (acqIdx == 0) {
        VecUtils::Copy(m_dbAvgAcc, m_logIn, 0, -1);
    } else {
        m_dbAvgAcc.Add(m_logIn);
    }
    // m_logIn is free again: it holds the exponent (Pow10 needs distinct arrays).
    VecUtils::Copy(m_logIn, m_dbAvgAcc, 0, -1);
    if (acqIdx == numAcq - 1) m_logIn.Div(static_cast<Real32>(numAcq));
    MathUtils::Pow10(dst, m_logIn);
}

void CISPRDetector::RMSInit(const VecReal32& src, Int32 acqIdx) {
    QPChargeCoef(m_rmsCoef, m_meterTime, m_ts_rms);
    m_rms.Reset(src.GetSize(), acqIdx == 0);
}

void CISPRDetector::ApplyRMS(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    DSPL_ASSERT(acqIdx>=0 && acqIdx<numAcq);
    DSPL_ASSERT(num_t2_acqs>0);
    // A change in bin count restarts the accumulation even in mid-series; passing 0 makes RMSInit
    // treat it as a first acquisition.
    if (acqIdx == 0 || m_rms.sum().GetSize() != src.GetSize()) RMSInit(src, 0);
    m_rms.Step(dst, src, acqIdx, num_t2_acqs, num_acqs_calc, m_rmsCoef);
}

}  // namespace DSPL
