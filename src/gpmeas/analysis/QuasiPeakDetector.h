#pragma once

// Holds DSPL::CISPRDetector, the quasi-peak, average and peak detector of the EMC bands.

#include <array>
#include <memory>
#include <vector>

#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/Detector.h"
#include "gpmeas/analysis/DetectorState.h"

namespace DSPL {

class CISPR6dBWindow;
class UnitTestRecorder;

// CISPR 16 measuring-receiver detectors over successive spectra of one tuning: quasi-peak
// (charge/discharge detector and critically damped meter, per frequency bin), CISPR average,
// CISPR peak and a logarithmic average; plus the CISPR band tables (6 dB bandwidths, time
// constants, acquisition timing).
//
// One Apply per acquisition: the magnitude spectrum of one IQ record of the current tuning.
// A measurement of a tuning is numAcq acquisitions 0 ... numAcq - 1; the filters advance by
// m_acqTime seconds per acquisition.
//
// Bands by frequency f (Hz): f < 150 kHz; 150 kHz <= f <= 30 MHz; 30 MHz < f <= 1 GHz; above
// (and NaN).
//
// Threads: an object is used by one thread at a time. m_detType and the three RMS statics are
// shared by every detector and written without synchronisation (the engine sets m_detType at
// each plan, from the thread that owns it).
class CISPRDetector : private noncopyable {
public:
    explicit CISPRDetector(Real64 freq);
    virtual ~CISPRDetector();

    // ---- band tables ----
    static void GetTimeConstants(Real64& charge, Real64& discharge, Real64& meter, Real64 freq);
    static void GetCornerFrequency(Real64& corner, Real64& freq);
    static void Get6dBRange(Real64& bw, Real64& min, Real64& max, Real64 freq);
    // Detectors 6 and 11: min = max = the nominal bandwidth; 7 and 8: the allowed range.
    static void Get6dBBW(Real64& bw, Real64& min, Real64& max, Real64 freq, DetectorType detType);
    static void GetNumAcqs(Int32& n, Real64 freq);

    static void SetDetector(DetectorType detType);

    // ---- acquisition timing ----
    // tAcq = max(tRecord, 0.34557519963884786 charge); tMeas = 4 discharge.
    static void EstimateAcqParas(Real64& tAcq, Real64& tMeas, Real64 charge, Real64 discharge, Real64 tRecord);
    // tAcq = window factor / bw6dB, nAcq = floor(tMeas / tAcq) + 1; stores bw6dB and freq.
    void GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 bw6dB, Real64 freq, Real64 tMeas);
    // Record time (or the estimate) as step; measurement time 1.95 s for detectors 6 and 7,
    // else 4 discharge times. Stores m_acqTime and m_numAcq.
    void GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 freq, Real64 bw6dB);
    void GetHWAcqParameters(Real64& tAcq, Int32& nAcq, Real64 bw6dB);
    void GetHWAcqParameters(Int32& nAcq, Real64 bw6dB);

    // ---- filters ----
    static void GetQPChargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T);
    static void GetQPDischargeCoef(Real32& b0, Real32& b1, Real32& a0, Real32& a1, Real64 tau, Real64 T);
    static void DoIIR(Real32& out, Real32& xMem, Real32& yMem, Real32 b0, Real32 b1, Real32 a0, Real32 a1, Real32 x,
                      Real32 xPrev, Real32 yPrev) {
        FirstOrderStep(out, xMem, yMem, b0, b1, a0, a1, x, xPrev, yPrev);
    }

    // Coefficients from the time constants and m_acqTime; state zeroed and sized to src.
    void QPInit(const VecReal32& src);
    void ApplyQP(VecReal32& dst, const VecReal32& src);

    // ---- per-tuning quasi-peak state (m_multiTuningQP) ----
    void AllocateQPStateVariableMem();
    void DeallocateQPStateVariableMem();
    void initQPSaveRestoreVariables();
    void QPSaveState();
    void QPRestoreState();

    // One acquisition of detector 6, 7, 8 or 11; acqIdx < numCISPRAcq.
    void Apply(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numCISPRAcq, DetectorType detType);
    // Detector 11: geometric mean of the inputs at the last acquisition, 10^(sum of log10)
    // before it.
    void ApplyDBAve(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);

    // RMS-average meter, reached by no detector type: blocks of num_t2_acqs acquisitions (at
    // most num_acqs_calc blocks) with meter step m_ts_rms. The parameters must be set first.
    void RMSInit(const VecReal32& src, Int32 acqIdx);
    void ApplyRMS(VecReal32& dst, const VecReal32& src, Int32 acqIdx, Int32 numAcq);

    Real64 GetAcqTime() const { return m_acqTime; }
    Int32 GetNumAcq() const { return m_numAcq; }
    Real64 GetFrequency() const { return m_frequency; }
    void GetTimeConstants(Real64& charge, Real64& discharge, Real64& meter) const {
        charge = m_chargeTime;
        discharge = m_dischargeTime;
        meter = m_meterTime;
    }
    // The quasi-peak filter state (for tests and diagnostics).
    const QuasiPeakState& GetQPState() const { return m_qp; }
    Int32 GetQPVisits(Int32 tuningIdx) const;

    Int32 m_numTunings;     // set by the engine before AllocateQPStateVariableMem
    Int32 m_tuningIdx;      // set by the engine before each Apply
    Int32 m_multiTuningQP;  // non-zero: quasi-peak state per tuning carries across sweeps

    // Exported self test (quasi-peak at 1 GHz); returns true.
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

    static DetectorType m_detType;
    static Real64 m_ts_rms;
    static Int32 num_t2_acqs;
    static Int32 num_acqs_calc;

private:
    struct TuningSlot {
        std::array<Real32, 12> coef{};
        QuasiPeakState state;
    };

    Real64 m_chargeTime;
    Real64 m_dischargeTime;
    Real64 m_meterTime;
    Real64 m_frequency;
    Real64 m_bw6dB;
    Real64 m_acqTime;
    Int32 m_numAcq;
    std::vector<Int32> m_qpVisits;  // empty: absent
    IIRCoef m_rmsCoef;
    RmsAverageState m_rms;
    VecReal32 m_peakAcc;
    VecReal32 m_avgAcc;
    VecReal32 m_dbAvgAcc;
    VecReal32 m_logIn;
    std::unique_ptr<CISPR6dBWindow> m_window;
    IIRCoef m_chargeCoef;
    IIRCoef m_dischargeCoef;
    IIRCoef m_meterCoef;
    QuasiPeakState m_qp;
    bool m_useRecordTime;
    std::vector<TuningSlot> m_saved;  // empty: absent
};

}  // namespace DSPL
