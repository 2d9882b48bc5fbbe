#pragma once

#include <memory>
#include <vector>

#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/Detector.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowFactory.h"
#include "gpmeas/analysis/DetectorState.h"

namespace DSPL {

// The standard whose 6 dB bandwidth table GetRBWValue uses.
enum EMCFilterType : Int32 {
    EMCFilter_CISPR = 1,
    EMCFilter_EN55012 = 2,
    EMCFilter_EN55025 = 3,
    EMCFilter_MILGOV = 5,
    EMCFilter_DEFSTAN = 6,
    EMCFilter_FCC = 7,
    EMCFilter_DefStan_DRE01 = 8,
    EMCFilter_DefStan_DRE03 = 9,
};

// Detectors of EMC measurements over successive spectra of one tuning: average (0), +peak (1),
// quasi-peak (6), CISPR average (7), CISPR peak (8), logarithmic averages (9: natural, 11:
// decimal); the 6 dB bandwidth tables of several standards; the acquisition timing (optionally
// a fixed acquisition time and a measurement time).
//
// Monitoring mode: every tuning keeps accumulating over successive sweeps. The detector type
// m_monitorDetType counts a sweep of the current tuning at its acquisition 0; averages then
// cover every acquisition of every monitored sweep of that tuning, peaks keep growing, and the
// quasi-peak state of each tuning is saved at its last acquisition and resumed at the next
// sweep. Averages, peaks and quasi-peak states are kept per tuning. The per-tuning counters and
// states follow m_numTunings at every setupEMCMonitoringMode, so a re-plan with another tuning
// count starts them afresh at the new size.
//
// Threads: an object is used by one thread at a time; m_detType is shared by every EMC
// detector and written without synchronisation (the engine sets it at each plan).
class EMCDetector : private noncopyable {
public:
    // windowType 16: no window (then GetHWAcqParameters needs a fixed acquisition time).
    EMCDetector(Real64 freq, WindowType windowType);
    virtual ~EMCDetector();

    // f <= 150 kHz: 0.045/0.5/0.16 s; f <= 30 MHz: 0.001/0.16/0.16 s; above (and NaN):
    // 0.001/0.55/0.1 s.
    static void GetTimeConstants(Real64& charge, Real64& discharge, Real64& meter, Real64 freq);
    static void GetCornerFrequency(Real64& corner, Real64& freq);

    // 6 dB bandwidth tables (lower band bounds exclusive, upper inclusive; the last row also
    // covers frequencies below the first band and NaN).
    static void GetCISPR6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetEN55012_6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetEN55025_6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetMILGOV6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetDEFSTAN6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetFCC6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetDefStan_DRE016dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    static void GetDefStan_DRE036dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq);
    // The table of filterType; other values leave the outputs untouched.
    static void GetRBWValue(Real64& bw, Real64& min, Real64& max, Real64 freq, Int32 filterType);

    // Replaces the window (type 5 takes its factor from m_frequency).
    void SetFilterShape(WindowType windowType);
    static void SetDetector(DetectorType detType);
    static DetectorType GetDetector() { return m_detType; }

    static void getNumAcqsCISPRAvgRMS(Int32& n, Real64 freq);
    // tAcq = m_fixedAcqTime, or window factor / rbw; tMeas < 0: nAcq = floor(2 / tAcq) + 1 for
    // detectors 6, 7, 11 and floor(0.01 / tAcq) + 1 for the others; else floor(tMeas / tAcq).
    // Takes the time constants of freq. Stores m_acqTime and m_numAcq.
    void GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 rbw, Real64 freq, Real64 tMeas);
    static void EstimateAcqParas(Real64& tAcq, Real64& tMeas, Real64 charge, Real64 discharge, Real64 tRecord);

    static void GetQPChargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T);
    static void GetQPDischargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T);
    static void DoIIR(Real32& out, Real32& xMem, Real32& yMem, Real32 b0, Real32 b1, Real32 a0, Real32 a1, Real32 x,
                      Real32 xPrev, Real32 yPrev) {
        FirstOrderStep(out, xMem, yMem, b0, b1, a0, a1, x, xPrev, yPrev);
    }
    void QPInit(const VecReal32& src);
    void ApplyQP(VecReal32& dst, const VecReal32& src);

    // Per-tuning quasi-peak state of the monitoring mode (m_numTunings slots).
    void AllocateQPStateVariableMem();
    void DeallocateQPStateVariableMem();
    void initQPSaveRestoreVariables();
    void QPSaveState();
    void QPRestoreState();

    void setupEMCMonitoringMode(Real64 rbw, Real64 cf);
    void clearEMCMonitoringMode();
    void resetEMCMonitoringMode();

    // One acquisition; acqIdx < numEMCAcq.
    void Apply(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numEMCAcq, DetectorType detType);
    // Running detectors over acquisitions 0 ... acqIdx.
    void ApplyAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);
    void ApplyCISPRAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);
    void ApplydBAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);
    void ApplydBAve2(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);

    // RMS-average meter, reached by no detector type: blocks of m_rmsBlockSize acquisitions (at
    // most m_rmsBlockCount blocks), meter step m_rmsSampleTime; set them first.
    void RMSInit(const VecReal32& src, Int32 acqIdx);
    void ApplyRMS(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);
    void initRMSAvgstateVariables();
    void AllocateRMSAvgStateVariable();
    void DeallocateRMSAvgStateVariable();
    void RMSavgSaveState();
    void RMSavgRestoreState();

    Real64 GetAcqTime() const { return m_acqTime; }
    Int32 GetNumAcq() const { return m_numAcq; }
    Real64 GetFrequency() const { return m_frequency; }
    // Monitored sweeps of a tuning (0 without counters); number of counters.
    Int32 GetSweepCount(Int32 tuningIdx) const;
    Int32 GetSweepCounterSize() const { return static_cast<Int32>(m_qpVisits.size()); }
    Int32 GetQPStateSlots() const { return static_cast<Int32>(m_savedQP.size()); }
    const Window* GetWindow() const { return m_window.get(); }

    Int32 m_numTunings;
    Int32 m_tuningIdx;
    Int32 m_monitoring;
    Int32 m_monitorDetType;
    Real64 m_monitorRBW;
    bool m_useFixedAcqTime;
    Real64 m_fixedAcqTime;
    Int32 m_rmsBlockSize;
    Int32 m_rmsBlockCount;
    Real64 m_rmsSampleTime;

private:
    // Monitoring accumulators of one tuning (averages of detectors 0, 7, 11, 9 and the peaks
    // of detectors 1 and 8), so that the tunings of a plan never mix.
    struct MonitorSlot {
        VecReal32 avg, cisprAvg, dbAvg, lnAvg, peak1, peak8;
    };
    // The slot of m_tuningIdx (counters and slots grown to cover it when needed).
    MonitorSlot& CurrentMonitorSlot();
    // Monitoring average of one sweep's accumulator; c = the tuning's sweep count.
    void MonitorAverage(VecReal32& mon, const VecReal32& acc, Int32 acqIdx, Int32 numAcq);
    Int32 CurrentSweepCount() const;

    static DetectorType m_detType;

    Real64 m_chargeTime;
    Real64 m_dischargeTime;
    Real64 m_meterTime;
    Real64 m_frequency;
    std::vector<Int32> m_qpVisits;  // empty: no counters
    Real64 m_acqTime;
    Int32 m_numAcq;
    std::unique_ptr<RmsAverageState> m_savedRms;
    IIRCoef m_rmsCoef;
    RmsAverageState m_rms;
    VecReal32 m_peakAcc8;
    VecReal32 m_peakAcc1;
    VecReal32 m_cisprAvgAcc;
    VecReal32 m_avgAcc;
    VecReal32 m_dbAvgAcc;
    VecReal32 m_lnAvgAcc;
    VecReal32 m_logIn;
    std::vector<MonitorSlot> m_monSlots;  // per tuning, monitoring mode only
    std::unique_ptr<Window> m_window;
    IIRCoef m_chargeCoef;
    IIRCoef m_dischargeCoef;
    IIRCoef m_meterCoef;
    QuasiPeakState m_qp;
    bool m_qpStateAllocated;
    std::vector<QuasiPeakState> m_savedQP;
};

}  // namespace DSPL
