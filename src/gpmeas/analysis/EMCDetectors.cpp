/*
 * Turns repeated spectra into detector readings (averages, log averages, peaks, quasi-peak and
 * RMS) and supplies the filter bandwidths and acquisition counts that go with them.
 * GetHWAcqParameters comes before a quasi-peak run, because it stores the acquisition time and
 * time constants from which the filter coefficients are made. Apply then takes one spectrum per
 * call, with acqIdx rising from 0 to numEMCAcq - 1: index 0 starts a run and the last index closes
 * it. In monitoring mode, results also carry over from sweep to sweep for each tuning, governed by
 * the sweep counts in m_qpVisits. ApplyRMS is a separate path with its own state, which Apply does
 * not call.
 */
#include "gpmeas/analysis/EMCDetectors.h"

#include <algorithm>
#include <limits>
#include <new>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"
#include "gpmeas/analysis/QuasiPeakDetector.h"

namespace DSPL {

// Static, so one SetDetector call changes it for every EMCDetector. It steers GetHWAcqParameters
// and setupEMCMonitoringMode; Apply ignores it and uses the detector type passed to it.
DetectorType EMCDetector::m_detType = DetAverage;

namespace {

// One band of a bandwidth table: lo < f <= hi.
struct BandRow {
    // Every row here keeps bw within min and max, ends included; a new row should do the same.
    Real64 lo, hi, bw, min, max;
};

// With this as lower edge, the test freq > lo also holds for zero and negative frequencies, so the
// first row has no gap beneath it.
constexpr Real64 kNoLow = -std::numeric_limits<Real64>::infinity();

// The first matching row wins. Because the lower edge is open and the upper one closed, a
// frequency on a shared edge belongs to the lower band: 150000 matches the row ending there, not
// the one starting there. A frequency outside all rows takes the values of otherwise, whose lo and
// hi are not read.
template <std::size_t N>
void LookUp(Real64& bw, Real64& min, Real64& max, Real64 freq, const BandRow (&rows)[N], const BandRow& otherwise) {
    for (const BandRow& r : rows) {
        if (freq > r.lo && freq <= r.hi) {
            bw = r.bw;
            min = r.min;
            max = r.max;
            return;
        }
    }
    bw = otherwise.bw;
    min = otherwise.min;
    max = otherwise.max;
}

constexpr BandRow kAbove1G{0, 0, 1000000.0, 100000.0, 10000000.0};

// Both ways of failing, a bad_alloc and a null result, end in the same DSPLException, so callers
// can use the returned window without a null check.
std::unique_ptr<Window> NewWindow(WindowType type) {
    std::unique_ptr<Window> w;
    try {
        w = WindowFactory::MakeWindow(type);
    } catch (const std::bad_alloc&) {
        w.reset();
    }
    if (!w) DSPL_THROW_MSG(DSPLErrorCode::MemoryAllocationError, "memory allocation error");
    return w;
}

// Makes acc the first spectrum of a run, or adds src to it.
void Accumulate(VecReal32& acc, const VecReal32& src, bool restart) {
    // A changed spectrum length also restarts the sum, since vectors of different size cannot be
    // added bin by bin.
    if (restart || acc.GetSize() != src.GetSize()) {
        VecUtils::Copy(acc, src, 0, -1);
    } else {
        acc.Add(src);
    }
}

// dst = mean of acquisitions 0 ... acqIdx, summed in acc; dst may be src.
void RunningMean(VecReal32& dst, VecReal32& acc, const VecReal32& src, Int32 acqIdx) {
    // The input is added to acc before dst is written, which is what lets dst and src be the same
    // vector. Inputs 2, 4 and 9 make acc 2, 6 and 15 and dst 2, 3 and 5. acc keeps the undivided
    // sum, which MonitorAverage needs afterwards.
    Accumulate(acc, src, acqIdx == 0);
    VecUtils::Copy(dst, acc, 0, -1);
    dst.Div(static_cast<Real32>(acqIdx + 1));
}

}  // namespace

// The RMS block size starts at 0 and must be set before ApplyRMS, which asserts that it is
// positive. The acquisition time is also 0 until GetHWAcqParameters fills it.
EMCDetector::EMCDetector(Real64 freq, WindowType windowType)
    : m_numTunings(0),
      m_tuningIdx(0),
      m_monitoring(0),
      m_monitorDetType(0),
      m_monitorRBW(0.0),
      m_useFixedAcqTime(false),
      m_fixedAcqTime(0.0),
      m_rmsBlockSize(0),
      m_rmsBlockCount(0),
      m_rmsSampleTime(0.0),
      m_chargeTime(0.0),
      m_dischargeTime(0.0),
      m_meterTime(0.0),
      m_frequency(freq),
      m_acqTime(0.0),
      m_numAcq(0),
      m_rmsCoef{},
      m_chargeCoef{},
      m_dischargeCoef{},
      m_meterCoef{},
      m_qpStateAllocated(false) {
    GetTimeConstants(m_chargeTime, m_dischargeTime, m_meterTime, freq);
    // Type 16 leaves m_window null. GetHWAcqParameters then works only with a fixed acquisition
    // time, or after SetFilterShape has made a window.
    if (static_cast<Int32>(windowType) != 16) {
        m_window = NewWindow(windowType);
        if (windowType == WinCISPR6dB) m_window->Set6dBBWParam(freq);
    }
}

EMCDetector::~EMCDetector() = default;

// Quasi-peak time constants in seconds for a frequency in Hz. Upper edges are inclusive: exactly
// 150 kHz still gets the 45 ms charge time, anything above it 1 ms.
void EMCDetector::GetTimeConstants(Real64& charge, Real64& discharge, Real64& meter, Real64 freq) {
    if (freq <= 150000.0) {
        charge = 0.045;
        discharge = 0.5;
        meter = 0.16;
    } else if (freq <= 30000000.0) {
        charge = 0.001;
        discharge = 0.16;
        meter = 0.16;
    } else {
        charge = 0.001;
        discharge = 0.55;
        meter = 0.1;
    }
}

void EMCDetector::GetCornerFrequency(Real64& corner, Real64& freq) { CISPRDetector::GetCornerFrequency(corner, freq); }

// The rows join without gaps, so the fallback applies only above 1 GHz. For example, 1 MHz gives
// 9000 Hz with limits 1000 and 10000.
void EMCDetector::GetCISPR6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{kNoLow, 150000.0, 200.0, 10.0, 1000.0},
                                       {150000.0, 30000000.0, 9000.0, 1000.0, 10000.0},
                                       {30000000.0, 1000000000.0, 120000.0, 10000.0, 500000.0}};
    LookUp(bw, min, max, freq, rows, {0, 0, 952381.0, 100000.0, 10000000.0});
}

// The single row covers 30 MHz (excluded) to 1 GHz (included); frequencies on either side of it
// get the fallback of 1392000 Hz.
void EMCDetector::GetEN55012_6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{30000000.0, 1000000000.0, 167040.0, 10000.0, 500000.0}};
    LookUp(bw, min, max, freq, rows, {0, 0, 1392000.0, 100000.0, 10000000.0});
}

void EMCDetector::GetEN55025_6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    // The two satellite-navigation bands are closed at both ends.
    if ((freq >= 1567e6 && freq <= 1583e6) || (freq >= 1591e6 && freq <= 1613e6)) {
        bw = 12528.0;
        min = 1000.0;
        max = 15000.0;
        return;
    }
    static constexpr BandRow rows[] = {{kNoLow, 150000.0, 278.4, 10.0, 1000.0},
                                       {150000.0, 30000000.0, 12528.0, 1000.0, 15000.0},
                                       {30000000.0, 1000000000.0, 167040.0, 10000.0, 500000.0},
                                       {1000000000.0, 18000000000.0, 167040.0, 10000.0, 500000.0}};
    LookUp(bw, min, max, freq, rows, {0, 0, 1392000.0, 100000.0, 10000000.0});
}

void EMCDetector::GetMILGOV6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{30.0, 1000.0, 10.0, 1.0, 100.0},
                                       {1000.0, 10000.0, 100.0, 10.0, 1000.0},
                                       {10000.0, 150000.0, 1000.0, 100.0, 10000.0},
                                       {150000.0, 30000000.0, 10000.0, 1000.0, 10000.0},
                                       {30000000.0, 1000000000.0, 100000.0, 10000.0, 1000000.0}};
    LookUp(bw, min, max, freq, rows, kAbove1G);
}

// Differs from GetMILGOV6dBBW only in the lowest edge, 20 Hz instead of 30 Hz, so 25 Hz finds the
// 10 Hz row here.
void EMCDetector::GetDEFSTAN6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{20.0, 1000.0, 10.0, 1.0, 100.0},
                                       {1000.0, 10000.0, 100.0, 10.0, 1000.0},
                                       {10000.0, 150000.0, 1000.0, 100.0, 10000.0},
                                       {150000.0, 30000000.0, 10000.0, 1000.0, 10000.0},
                                       {30000000.0, 1000000000.0, 100000.0, 10000.0, 1000000.0}};
    LookUp(bw, min, max, freq, rows, kAbove1G);
}

// Same rows as GetCISPR6dBBW; the two part only above 1 GHz, where this one gives 1000000 Hz
// instead of 952381 Hz.
void EMCDetector::GetFCC6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{kNoLow, 150000.0, 200.0, 10.0, 1000.0},
                                       {150000.0, 30000000.0, 9000.0, 1000.0, 10000.0},
                                       {30000000.0, 1000000000.0, 120000.0, 10000.0, 500000.0}};
    LookUp(bw, min, max, freq, rows, kAbove1G);
}

// Like GetDEFSTAN6dBBW, except that 30 MHz to 1 GHz is split at 450 MHz, with a tenth of the
// bandwidth in the lower part.
void EMCDetector::GetDefStan_DRE016dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{20.0, 1000.0, 10.0, 1.0, 100.0},
                                       {1000.0, 10000.0, 100.0, 10.0, 1000.0},
                                       {10000.0, 150000.0, 1000.0, 100.0, 10000.0},
                                       {150000.0, 30000000.0, 10000.0, 1000.0, 10000.0},
                                       {30000000.0, 450000000.0, 10000.0, 1000.0, 100000.0},
                                       {450000000.0, 1000000000.0, 100000.0, 10000.0, 1000000.0}};
    LookUp(bw, min, max, freq, rows, kAbove1G);
}

// Adds a narrower band from 1.6 to 30 MHz to the DRE01 rows, so bandwidth does not simply grow
// with frequency: 1 MHz gives 10000 Hz, 2 MHz gives 1000 Hz and 100 MHz gives 10000 Hz again.
void EMCDetector::GetDefStan_DRE036dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq) {
    static constexpr BandRow rows[] = {{20.0, 1000.0, 10.0, 1.0, 100.0},
                                       {1000.0, 10000.0, 100.0, 10.0, 1000.0},
                                       {10000.0, 150000.0, 1000.0, 100.0, 10000.0},
                                       {150000.0, 1600000.0, 10000.0, 1000.0, 10000.0},
                                       {1600000.0, 30000000.0, 1000.0, 100.0, 10000.0},
                                       {30000000.0, 450000000.0, 10000.0, 1000.0, 100000.0},
                                       {450000000.0, 1000000000.0, 100000.0, 10000.0, 1000000.0}};
    LookUp(bw, min, max, freq, rows, kAbove1G);
}

void EMCDetector::GetRBWValue(Real64& bw, Real64& min, Real64& max, Real64 freq, Int32 filterType) {
    switch (filterType) {
        case EMCFilter_CISPR: GetCISPR6dBBW(bw, min, max, freq); return;
        case EMCFilter_EN55012: GetEN55012_6dBBW(bw, min, max, freq); return;
        case EMCFilter_EN55025: GetEN55025_6dBBW(bw, min, max, freq); return;
        case EMCFilter_MILGOV: GetMILGOV6dBBW(bw, min, max, freq); return;
        case EMCFilter_DEFSTAN: GetDEFSTAN6dBBW(bw, min, max, freq); return;
        case EMCFilter_FCC: GetFCC6dBBW(bw, min, max, freq); return;
        case EMCFilter_DefStan_DRE01: GetDefStan_DRE016dBBW(bw, min, max, freq); return;
        case EMCFilter_DefStan_DRE03: GetDefStan_DRE036dBBW(bw, min, max, freq); return;
        // An unknown filter type leaves bw, min and max as the caller passed them, so they need
        // valid values beforehand.
        default: return;
    }
}

void EMCDetector::SetFilterShape(WindowType windowType) {
    // The old window is released first. If NewWindow throws, the detector is left without a window
    // rather than with the previous one.
    m_window.reset();
    m_window = NewWindow(windowType);
    if (windowType == WinCISPR6dB) m_window->Set6dBBWParam(m_frequency);
}

void EMCDetector::SetDetector(DetectorType detType) { m_detType = detType; }

void EMCDetector::getNumAcqsCISPRAvgRMS(Int32& n, Real64 freq) {
    if (freq <= 150000.0) {
        n = 10;
    } else if (freq <= 30000000.0) {
        n = 15;
    } else if (freq <= 1000000000.0) {
        n = 150;
    } else {
        n = 1000;
    }
}

// Fixes the length and number of acquisitions and refreshes the time constants for freq. The
// results are also kept in members, because QPInit later reads m_acqTime; call this before a
// quasi-peak run and again when the bandwidth or frequency changes.
void EMCDetector::GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 rbw, Real64 freq, Real64 tMeas) {
    if (m_useFixedAcqTime) {
        tAcq = m_fixedAcqTime;
    } else {
        DSPL_ASSERT(m_window!=NULL);
        // Acquisition time is inversely proportional to bandwidth: a window parameter of 2 at 1000
        // Hz gives 2 ms.
        tAcq = static_cast<Real64>(m_window->m_6dBBWParam) / rbw;
    }
    GetTimeConstants(m_chargeTime, m_dischargeTime, m_meterTime, freq);
    // A negative tMeas asks for a default total time, 2 s for the three slow detectors and 10 ms
    // for the rest. With tAcq at 1 ms, the ratio handed to AcqCount is 2000 or 10. Zero counts as
    // a given time and takes the other branch.
    if (tMeas < 0.0) {
        const bool slow = m_detType == DetCISPRQuasiPeak || m_detType == DetCISPRAvg || m_detType == DetCISPRRmsAvg;
        nAcq = AcqCount((slow ? 2.0 : 0.01) / tAcq, 1);
    } else {
        nAcq = AcqCount(tMeas / tAcq, 0);
    }
    m_acqTime = tAcq;
    m_numAcq = nAcq;
}

void EMCDetector::EstimateAcqParas(Real64& tAcq, Real64& tMeas, Real64 charge, Real64 discharge, Real64 tRecord) {
    CISPRDetector::EstimateAcqParas(tAcq, tMeas, charge, discharge, tRecord);
}

void EMCDetector::GetQPChargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T) {
    QPChargeCoef(b0, b1, a0, a1, tau, T);
}

void EMCDetector::GetQPDischargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T) {
    QPDischargeCoef(b0, b1, a0, a1, tau, T);
}

// The only place where the quasi-peak coefficients are computed. A sweep resumed through
// QPRestoreState therefore runs with those of the latest QPInit.
void EMCDetector::QPInit(const VecReal32& src) {
    QPFilterCoefs(m_chargeCoef, m_dischargeCoef, m_meterCoef, m_chargeTime, m_dischargeTime, m_meterTime, m_acqTime);
    m_qp.Reset(src.GetSize());
}

void EMCDetector::ApplyQP(VecReal32& dst, const VecReal32& src) {
    m_qp.Step(dst, src, m_chargeCoef, m_dischargeCoef, m_meterCoef);
}

void EMCDetector::AllocateQPStateVariableMem() {
    DSPL_ASSERT(m_numTunings>=0);
    // Clearing before the resize discards every saved state; resize alone would keep the old
    // states of the tunings that still fit.
    m_savedQP.clear();
    m_savedQP.resize(static_cast<std::size_t>(m_numTunings));
    m_qpStateAllocated = true;
}

void EMCDetector::DeallocateQPStateVariableMem() {
    m_savedQP.clear();
    m_savedQP.shrink_to_fit();
    m_qpStateAllocated = false;
}

// Drops the states like DeallocateQPStateVariableMem, but without asking the vector to give back
// its capacity.
void EMCDetector::initQPSaveRestoreVariables() {
    m_savedQP.clear();
    m_qpStateAllocated = false;
}

void EMCDetector::QPSaveState() {
    // The per-tuning state exists only when the plan's detector was the quasi-peak; a
    // quasi-peak applied under another plan detector gets it here.
    if (!m_qpStateAllocated || static_cast<Int32>(m_savedQP.size()) != m_numTunings) AllocateQPStateVariableMem();
    DSPL_ASSERT(m_tuningIdx>=0 && m_tuningIdx<static_cast<Int32>(m_savedQP.size()));
    // m_qp is one working state used in turn by all tunings, so it has to be copied out here
    // before another tuning starts.
    m_savedQP[static_cast<std::size_t>(m_tuningIdx)].CopyFrom(m_qp);
}

void EMCDetector::QPRestoreState() {
    // If the storage has to be created here, what gets restored is a newly constructed state.
    // Apply then compares its bin count with the spectrum and calls QPInit if they differ.
    if (!m_qpStateAllocated || static_cast<Int32>(m_savedQP.size()) != m_numTunings) AllocateQPStateVariableMem();
    DSPL_ASSERT(m_tuningIdx>=0 && m_tuningIdx<static_cast<Int32>(m_savedQP.size()));
    m_qp.CopyFrom(m_savedQP[static_cast<std::size_t>(m_tuningIdx)]);
}

// Can be called again with an unchanged plan: the sweep counts and slots then stay, and monitoring
// carries on. m_numTunings must already hold the new plan's count.
void EMCDetector::setupEMCMonitoringMode(Real64 rbw, Real64 cf) {
    DSPL_ASSERT(m_numTunings>=0);
    const std::size_t n = static_cast<std::size_t>(m_numTunings);
    // A re-plan with another tuning count restarts every tuning at the new size; counters and
    // states of the old plan would be indexed out of bounds.
    if (m_qpVisits.size() != n || m_monSlots.size() != n) {
        m_qpVisits.assign(n, 0);
        m_monSlots.clear();
        m_monSlots.resize(n);
    }
    // Results taken at another bandwidth or centre must not be mixed. Zeroing the counts is
    // enough, because the next sweep of each tuning then counts as its first and overwrites what
    // its slot holds. The comparison is exact, so even a tiny change restarts.
    if (rbw != m_monitorRBW || cf != m_frequency) {
        std::fill(m_qpVisits.begin(), m_qpVisits.end(), 0);
        m_monitorRBW = rbw;
        m_frequency = cf;
    }
    // Quasi-peak states are made ahead of time only if the quasi-peak is the selected detector.
    // Otherwise, states sized for another tuning count are dropped, and QPSaveState or
    // QPRestoreState recreates them on demand.
    if (m_detType == DetCISPRQuasiPeak && (!m_qpStateAllocated || m_savedQP.size() != n)) {
        AllocateQPStateVariableMem();
    } else if (m_qpStateAllocated && m_savedQP.size() != n) {
        DeallocateQPStateVariableMem();
    }
}

void EMCDetector::clearEMCMonitoringMode() {
    m_qpVisits.clear();
    m_qpVisits.shrink_to_fit();
    m_monSlots.clear();
    m_monSlots.shrink_to_fit();
    if (m_qpStateAllocated) DeallocateQPStateVariableMem();
}

void EMCDetector::resetEMCMonitoringMode() {
    // The slots keep their old data, which the next sweep replaces once its count is back at 1.
    if (m_monitoring != 0) std::fill(m_qpVisits.begin(), m_qpVisits.end(), 0);
}

Int32 EMCDetector::GetSweepCount(Int32 tuningIdx) const {
    // An index outside the plan reads as 0 sweeps, so this can be called before monitoring has
    // been set up.
    if (tuningIdx < 0 || tuningIdx >= static_cast<Int32>(m_qpVisits.size())) return 0;
    return m_qpVisits[static_cast<std::size_t>(tuningIdx)];
}

Int32 EMCDetector::CurrentSweepCount() const { return GetSweepCount(m_tuningIdx); }

void EMCDetector::ApplyAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    (void)numAcq;
    RunningMean(dst, m_avgAcc, src, acqIdx);
}

// Same arithmetic as ApplyAve but with its own sum, so both detectors can run on the same
// acquisitions without disturbing each other.
void EMCDetector::ApplyCISPRAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    (void)numAcq;
    RunningMean(dst, m_cisprAvgAcc, src, acqIdx);
}

// Averages logarithms and converts back, which yields the geometric mean: inputs 1 and 100 have
// logs 0 and 2, mean 1, result 10. m_dbAvgAcc is left holding the sum of log10 values, not of
// powers.
void EMCDetector::ApplydBAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    (void)numAcq;
    MathUtils::Log10(m_logIn, src, MathUtils::Log0CheckType::NoCheck);
    RunningMean(m_logIn, m_dbAvgAcc, m_logIn, acqIdx);
    MathUtils::Pow10(dst, m_logIn);
}

// The same mean as ApplydBAve by natural logarithms, with Ln asked to check for zeros. Its sum is
// in another log base, so m_lnAvgAcc and m_dbAvgAcc are not interchangeable.
void EMCDetector::ApplydBAve2(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    (void)numAcq;
    MathUtils::Ln(m_logIn, src, MathUtils::Log0CheckType::Check);
    RunningMean(m_logIn, m_lnAvgAcc, m_logIn, acqIdx);
    MathUtils::Exp(dst, m_logIn);
}

void EMCDetector::MonitorAverage(VecReal32& mon, const VecReal32& acc, Int32 acqIdx, Int32 numAcq) {
    // A tuning whose sweep was never counted (the monitored detector type did not run first)
    // averages as a first sweep instead of dividing by zero.
    const Int32 c = std::max(CurrentSweepCount(), 1);
    // Zeroing matters even though a first sweep weights the old content by 0, since an infinity or
    // NaN left in mon would turn that product into NaN.
    if ((acqIdx == 0 && c == 1) || mon.GetSize() != acc.GetSize()) {
        mon.Resize(acc.GetSize());
        mon.SetZero();
    }
    // acc holds the complete sum of the sweep only at the last acquisition; folding it in earlier
    // would count spectra more than once.
    if (acqIdx != numAcq - 1) return;
    // As n is Real64, the products (c - 1) * n and c * n are formed in floating point and cannot
    // overflow Int32 in long monitoring.
    const Real64 n = static_cast<Real64>(numAcq);
    const Real32 keep = static_cast<Real32>((c - 1) * n);
    const Real32 scale = static_cast<Real32>(1.0 / (c * n));
    const Int32 len = mon.GetSize();
    if (len == 0) return;
    Real32* m = mon.GetPtr(0);
    const Real32* a = acc.GetPtr(0);
    // Turns the old mean back into a sum, adds this sweep and divides by the new total. With n =
    // 2, sweep sums 6 and 10 give 6 / 2 = 3 first, then (3 * 2 + 10) / 4 = 4, the mean of all four
    // acquisitions.
    for (Int32 k = 0; k < len; ++k) m[k] = (m[k] * keep + a[k]) * scale;
}

// Grows the slots and the sweep counts together so that m_tuningIdx is valid in both; index 4 in a
// plan of 2 tunings makes room for 5. Growing can move the slots, so a reference from an earlier
// call must not be kept.
EMCDetector::MonitorSlot& EMCDetector::CurrentMonitorSlot() {
    DSPL_ASSERT(m_tuningIdx>=0);
    const std::size_t need = static_cast<std::size_t>(std::max(m_numTunings, m_tuningIdx + 1));
    if (m_monSlots.size() < need) m_monSlots.resize(need);
    if (m_qpVisits.size() < need) m_qpVisits.resize(need, 0);
    return m_monSlots[static_cast<std::size_t>(m_tuningIdx)];
}

// While a sweep runs, the averaging detectors return the mean of that sweep so far; in monitoring
// mode the last call replaces it with the mean over all counted sweeps. Finish one tuning's sweep
// before starting another, because the working sums and m_qp are shared between tunings.
void EMCDetector::Apply(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numEMCAcq, DetectorType detType) {
    DSPL_ASSERT(acqIdx < numEMCAcq);
    DSPL_ASSERT(acqIdx>=0);
    const bool monitoring = m_monitoring != 0;
    const bool last = acqIdx == numEMCAcq - 1;
    // Must come before the count is raised, because this call makes m_qpVisits large enough for
    // the index.
    MonitorSlot* slot = monitoring ? &CurrentMonitorSlot() : nullptr;
    // Several detectors may be fed the same acquisition, so only the monitored type advances the
    // sweep count, and only at index 0. It has to run first, or the others would see the count of
    // the previous sweep.
    if (monitoring && acqIdx == 0 && static_cast<Int32>(detType) == m_monitorDetType) {
        ++m_qpVisits[static_cast<std::size_t>(m_tuningIdx)];
    }
    switch (detType) {
        case DetAverage:
        case DetCISPRAvg: {
            if (detType == DetAverage) {
                ApplyAve(dst, src, acqIdx, numEMCAcq);
            } else {
                ApplyCISPRAve(dst, src, acqIdx, numEMCAcq);
            }
            if (monitoring) {
                VecReal32& mon = detType == DetAverage ? slot->avg : slot->cisprAvg;
                MonitorAverage(mon, detType == DetAverage ? m_avgAcc : m_cisprAvgAcc, acqIdx, numEMCAcq);
                if (last) VecUtils::Copy(dst, mon, 0, -1);
            }
            return;
        }
        case DetDBAverage:
        case DetCISPRRmsAvg: {
            if (detType == DetDBAverage) {
                ApplydBAve2(dst, src, acqIdx, numEMCAcq);
            } else {
                ApplydBAve(dst, src, acqIdx, numEMCAcq);
            }
            if (monitoring) {
                VecReal32& mon = detType == DetDBAverage ? slot->lnAvg : slot->dbAvg;
                MonitorAverage(mon, detType == DetDBAverage ? m_lnAvgAcc : m_dbAvgAcc, acqIdx, numEMCAcq);
                // The slot stores a mean of logarithms, so it is converted back with the inverse
                // of the log that filled it: Exp for the natural log, Pow10 for log10.
                if (last) {
                    if (detType == DetDBAverage) {
                        MathUtils::Exp(dst, mon);
                    } else {
                        MathUtils::Pow10(dst, mon);
                    }
                }
            }
            return;
        }
        case DetPlusPeak:
        case DetCISPRPlusPeak: {
            VecReal32* peak = nullptr;
            if (monitoring) {
                peak = detType == DetPlusPeak ? &slot->peak1 : &slot->peak8;
            } else {
                peak = detType == DetPlusPeak ? &m_peakAcc1 : &m_peakAcc8;
            }
            // Without monitoring, each run starts a new peak. With it, only the first sweep does,
            // so a bin that reached 5 in sweep 1 still reads 5 after a sweep 2 that peaks at 3.
            const bool restart = acqIdx == 0 && (!monitoring || CurrentSweepCount() == 1);
            if (restart || peak->GetSize() != src.GetSize()) {
                VecUtils::Copy(*peak, src, 0, -1);
            } else {
                MathUtils::MaxVectorPairs(*peak, *peak, src);
            }
            VecUtils::Copy(dst, *peak, 0, -1);
            return;
        }
        case DetCISPRQuasiPeak: {
            if (acqIdx == 0) {
                // The first counted sweep starts the filters anew; later ones resume the state
                // this tuning had at the end of its previous sweep, so the long time constants act
                // across sweeps.
                const Int32 c = CurrentSweepCount();
                if (!monitoring || c == 1) {
                    QPInit(src);
                } else if (c > 1) {
                    QPRestoreState();
                }
                // Nothing to resume (never saved, or another spectrum length): start afresh.
                if (m_qp.Bins() != src.GetSize()) QPInit(src);
            }
            ApplyQP(dst, src);
            if (monitoring && last) QPSaveState();
            return;
        }
        default: break;
    }
    // Reached only by a detector type without a case above; dst has not been written.
    DSPL_ASSERT(false);
}

void EMCDetector::RMSInit(const VecReal32& src, Int32 acqIdx) {
    QPChargeCoef(m_rmsCoef, m_meterTime, m_rmsSampleTime);
    m_rms.Reset(src.GetSize(), acqIdx == 0);
}

// Index 0 or a changed spectrum length resets the RMS state. m_rmsSampleTime and m_meterTime must
// be set by then, because the coefficients are computed only at such a reset.
void EMCDetector::ApplyRMS(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq) {
    DSPL_ASSERT(acqIdx>=0 && acqIdx<numAcq);
    DSPL_ASSERT(m_rmsBlockSize>0);
    if (acqIdx == 0 || m_rms.sum().GetSize() != src.GetSize()) RMSInit(src, 0);
    m_rms.Step(dst, src, acqIdx, m_rmsBlockSize, m_rmsBlockCount, m_rmsCoef);
}

void EMCDetector::initRMSAvgstateVariables() { m_savedRms.reset(); }

void EMCDetector::AllocateRMSAvgStateVariable() { m_savedRms = std::make_unique<RmsAverageState>(); }

void EMCDetector::DeallocateRMSAvgStateVariable() { m_savedRms.reset(); }

// One saved state serves the whole detector, unlike the quasi-peak, which keeps one per tuning; a
// second save overwrites the first.
void EMCDetector::RMSavgSaveState() {
    if (!m_savedRms) AllocateRMSAvgStateVariable();
    m_savedRms->CopyFrom(m_rms);
}

void EMCDetector::RMSavgRestoreState() {
    // With nothing saved, m_rms stays as it is. A restored state carries on only if the next
    // ApplyRMS call has an index above 0 and the same spectrum length, since otherwise it resets
    // m_rms.
    if (!m_savedRms) return;
    m_rms.CopyFrom(*m_savedRms);
}

}  // namespace DSPL
