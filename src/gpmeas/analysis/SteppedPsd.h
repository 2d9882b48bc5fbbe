#pragma once

#include <atomic>
#include <memory>

#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/Detector.h"
#include "dspl/transforms/PowerUnit.h"
#include "dspl/transforms/WindowFactory.h"

namespace DSPL {

class ChirpZ;
class CISPRDetector;
class EMCDetector;
class UnitTestRecorder;
class VideoBandwidth;
class Window;

// Swept spectrum computed in software from IQ records. A span wider than one acquisition is
// planned into a row of tunings (centre frequency steps), each acquired as one IQ record; each
// record is windowed and zoom-transformed (chirp-z) exactly at the trace frequencies, detected
// down to trace points and stitched onto the previous tunings.
//
// Use:
//   Init(...)                       plans (and, unless plan-only, sets up the processing);
//                                   cheap to call before every sweep: unchanged inputs return
//                                   at once, a centre-only change shifts the tunings.
//   for k = 0 ... nTuning - 1:      tunings in increasing order, starting at 0
//     Apply1(spectrum, iq_k, k, 1)  the tuning's spectrum values
//     Apply2(points, spectrum, k, d) one or more times (one per trace detector): the tuning's
//                                   trace points in m_powerUnit; concatenated in tuning order
//                                   they form the trace.
//   Apply3 / Apply4                 CISPR (window 5) and EMC (m_useEMCDetector) detectors,
//                                   one call per acquisition of a tuning.
//
// Plan: with span <= acquisition span, one tuning whose trace has i_tracePnts points (and
// m_traceUpsampleRate chirp-z points per trace point). Otherwise an odd number >= 3 of tunings
// spaced m_spanPerTuning apart; the trace may be upsampled for stitching by the odd rate
// m_stitchUpsampleRate, and the per-tuning output counts (o_tuningTraces) then carry a
// remainder from tuning to tuning (a tuning may yield no point; its samples are carried).
// Invariants: sum of o_tuningTraces = i_tracePnts; the tuning count is 1 or odd >= 3.
//
// Calibration: the windows' coefficients sum to 1, so a complex tone of amplitude A reads
// 20 log10(A) dB with power unit 0, and 20 log10(A) + 10 with power unit 1 (dBm into 50 ohms
// for an IQ record scaled in volts peak); power unit 2 gives linear power. Noise reads its
// density times the equivalent noise bandwidth (GetEquivalentNoiseBandwidthHz).
//
// After the first sweep of a plan nothing is allocated: work vectors keep their storage from
// tuning to tuning and sweep to sweep (the dB-average detector 9 is the exception: the trace
// detector allocates its logarithms).
//
// Diagnostics: the plan dump "SSInitInfo.txt" is written into the engineering directory once
// armed by a plan with span 20123456 Hz directly followed by one with span 20654321 Hz (or
// always with m_dumpInitInfo); a plan with span 20987654 Hz disarms it.
//
// Threads: no locks; an engine and its work vectors are used by one thread at a time (its
// owner serialises Init and Apply). The instance counters and the dump state are process-wide
// atomics; the detector type of the CISPR and EMC detectors is process-wide too (set at Init).
class SteppedSpectrum : private noncopyable {
public:
    SteppedSpectrum();
    virtual ~SteppedSpectrum();

    // ---- plan and set-up (SteppedPsdPlan.cpp, SteppedPsdSetup.cpp) ----
    // Inputs equal to the stored ones (i_searchTuningPlan is not compared) return the stored
    // plan at once; a new i_CF alone shifts the tunings.
    // Preconditions (assertions): i_span > 0, i_RBW > 0, i_tracePnts > 1, i_acqSpan > 0,
    // i_acqSampleRate > 0, i_acqSpan < i_acqSampleRate, i_actualSamplesPerTune 0 or > 2,
    // i_VBW >= 0, i_actualCISPRAcqNum >= 0; a multi-tuning plan needs an odd i_tracePnts.
    // Throws DSPLException 11001 when a helper object cannot be made (the plan is then torn down).
    void Init(VecReal64& o_tuningFreq, VecReal64& o_tuningSpan, VecInt32& o_tuningSamples, VecInt32& o_tuningTraces,
              Real64& o_rbwActual, Real64& o_vbwActual, Real64 i_span, Real64 i_CF, Real64 i_RBW, WindowType i_window,
              Int32 i_tracePnts, Real64 i_acqSpan, Real64 i_acqSampleRate, Int32 i_actualSamplesPerTune,
              DetectorType i_detType, bool i_planOnly, Real64 i_VBW, Int32 i_actualCISPRAcqNum,
              bool i_searchTuningPlan);
    // RBW length, samples per tuning, compress / video-filter mode and actual RBW.
    void CalcTimeDomainParams(Real64 rbw, Real64 vbw, DetectorType detType, Int32 actualSamplesPerTune,
                              Real64 acqSampleRate, bool planOnly);
    // Writes "SSInitInfo.txt" when armed; 1 when written.
    Int32 DumpInitInfo();

    void GetUpsampleRate(Int32& traceUps, Int32& stitchUps) const;
    Real64 GetDftBinBandwidthHz() const;
    // Need a set-up window (initialised engine).
    Real64 GetEquivalentNoiseBandwidthBins();
    Real64 GetEquivalentNoiseBandwidthHz();
    Real64 GetNoiseMarkerCorrection();
    // spacing / ENBW in Hz; spacing > 0.
    Real64 GetIntegratedPowerCorrectionFactor(Real64 freqPointSpacingHz);
    // Spacing of the trace points (true) or of the chirp-z points (false).
    Real64 GetIntegratedPowerCorrectionFactor(bool traceSpacing);
    static bool IsCISPRDetector(DetectorType detType);
    void resetEMCMonitoringMode();

    // Test signals: a complex tone of freq cycles per sample (computed in double), and uniform
    // noise in [-0.5, 0.5) on both parts (seed 0 at every call).
    static void GenCW(VecCplx32& dst, Real64 freq, Int32 len);
    static void GenNoise(VecCplx32& dst, Int32 len);

    // ---- processing (SteppedPsdProcessing.cpp) ----
    // Spectrum values of tuning tuningIdx from its IQ record (exactly the planned samples).
    void Apply1(VecReal32& dst, const VecCplx32& src, Int32 tuningIdx, DetectorType detType);
    // Trace points of the tuning from its Apply1 output, in m_powerUnit. CISPR detector types
    // act as +Peak. Repeated calls for one tuning (other detectors) leave the carry alone.
    void Apply2(VecReal32& dst, const VecReal32& src, Int32 tuningIdx, DetectorType detType);
    // Apply1 and Apply2 with the detector of Init.
    void Apply(VecReal32& dst, const VecCplx32& src, Int32 tuningIdx);
    // dB (unit 0), dB + 10 (m_powerUnit 1) or a copy (unit > 1); power and magnitude forms.
    void ConvertUnit(VecReal32& dst, const VecReal32& src, PowerUnit unit);
    void ConvertUnitMag(VecReal32& dst, const VecReal32& src, PowerUnit unit);
    // One acquisition through the CISPR detector (window 5) or the EMC detector.
    void Apply3(VecReal32& dst, const VecReal32& src, Int32 tuningIdx, Int32 acqIdx, DetectorType detType);
    void Apply4(VecReal32& dst, const VecReal32& src, Int32 tuningIdx, Int32 acqIdx, DetectorType detType);

    // ---- read-only views of the plan (for the measurement and for tests) ----
    struct PlanFigures {
        Int32 nTuning;
        Real64 spanPerTuning;
        Int32 tracePntsPerTuning;
        Int32 traceUpsampleRate;
        Int32 stitchUpsampleRate;
        Int32 rbwLength;
        Int32 samplesPerTuning;
        Int32 winLength;
        Int32 cztInLen, cztOutLen, cztOutLenNotLast;
        Real64 cztSampleRate, cztFreqStart, cztFreqStep;
        Real64 rbwActual;
        Real64 rbwFactor;
        bool compress, videoFilter;
        bool searchTuningPlan;  // the flag of the plan in use
        bool initialized;
    };
    PlanFigures GetPlanFigures() const;
    // Points each tuning contributes to the stitched (upsampled) trace.
    const VecInt32& GetTuningTracePnts() const { return m_tuningTracePnts; }
    Int32 GetNumCISPRAcq() const { return m_numCISPRAcq; }
    Int32 GetNumEMCAcq() const { return m_numEMCAcq; }
    Int32 GetId() const { return m_id; }
    const Window* GetWindow() const { return m_win.get(); }
    const ChirpZ* GetChirpZ() const { return m_chirpZ.get(); }
    const CISPRDetector* GetCISPRDetector() const { return m_cdet.get(); }
    const EMCDetector* GetEMCDetector() const { return m_emcdet.get(); }
    static Int32 GetExistCount() { return m_ExistCount.load(std::memory_order_relaxed); }
    static Int32 GetConstructCount() { return m_ConstructCount.load(std::memory_order_relaxed); }

    // ---- exported self tests (SteppedPsdSelfTest.cpp) ----
    DSPL_EXPORT static int UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static int VarnholtTuning(UnitTestRecorder& recorder);
    DSPL_EXPORT static int OriginalUnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static int TestVBW(UnitTestRecorder& recorder);
    DSPL_EXPORT static int MemoryLeakTest(UnitTestRecorder& recorder);

    // ---- switches the owner sets directly ----
    bool m_useEMCDetector;
    bool m_emcMonitoring;
    Int32 m_emcMonitorDetType;
    bool m_Apply1OutIsMagSqr;
    PowerUnit m_powerUnit;
    Real64 m_emcMeasTime;
    bool m_dumpInitInfo;

private:
    // Work vectors of the processing: made by the set-up, released by a re-plan.
    struct WorkVectors {
        VecCplx32 m_segment;
        VecCplx32 m_cztOut;
        VecReal32 m_segmentMag;
        VecReal32 m_apply1Out;
        VecReal32 m_power;
        VecReal32 m_detected;
        VecReal32 m_tailDetected;
        VecReal32 m_stitchAcc;
        VecReal32 m_tail;
        VecReal32 m_carry;
        VecReal32 m_savedCarry;
    };

    void TearDown();
    void MakeWindow(WindowType type, Real64 cf);
    void PlanSingleTuning(Real64 i_span, Real64 i_CF, Int32 i_tracePnts, Real64 i_acqSpan, Real64 i_acqSampleRate,
                          Real64 i_RBW, Real64 i_VBW, DetectorType i_detType, Int32 i_actualSamplesPerTune,
                          bool i_planOnly);
    // Default (searching false) or searching multi-tuning plan; returns the stitched points.
    Int32 PlanTracePointsPerTuning(Real64 i_span, Int32 i_tracePnts, Real64 i_acqSpan, bool i_searchTuningPlan);
    void PlanMultiTuning(Real64 i_span, Real64 i_CF, Int32 stitchedPnts, Real64 i_acqSpan, Real64 i_acqSampleRate,
                         Real64 i_RBW, Real64 i_VBW, DetectorType i_detType, Int32 i_actualSamplesPerTune,
                         bool i_planOnly);
    void PlanOutputTraces();
    void SetUpProcessing(Real64 i_CF, Real64 i_RBW, WindowType i_window, DetectorType i_detType,
                         Int32 i_actualCISPRAcqNum);
    void SetUpEMCDetector(Real64 i_CF, Real64 i_RBW, WindowType i_window, Real64 i_VBW, Real64 i_acqSampleRate,
                          DetectorType i_detType, Int32 i_actualCISPRAcqNum);
    void StoreInputs(Real64 i_span, Real64 i_CF, Real64 i_RBW, WindowType i_window, Int32 i_tracePnts,
                     Real64 i_acqSpan, Real64 i_acqSampleRate, Int32 i_actualSamplesPerTune, DetectorType i_detType,
                     Real64 i_VBW, Int32 i_actualCISPRAcqNum, bool i_searchTuningPlan);
    Int32 TuningCount() const { return m_tuningFreq.GetSize(); }
    // Writes the dump file; 1 when written.
    Int32 WriteInitInfo();

    Real64 m_span, m_CF, m_RBW, m_VBW;
    WindowType m_windowType;
    DetectorType m_detType;
    Int32 m_tracePnts;
    Real64 m_acqSpan, m_acqSampleRate;
    Int32 m_actualSamplesPerTune;
    Int32 m_actualCISPRAcqNum;
    bool m_searchTuningPlan;
    VecReal64 m_tuningFreq;
    VecReal64 m_tuningSpan;
    VecInt32 m_tuningSamples;
    VecInt32 m_tuningTracePnts;
    VecInt32 m_tuningTraces;
    Real64 m_rbwActual;
    Real64 m_vbwActual;
    bool m_bInitialized;
    Real64 m_rbwFactor;
    Real64 m_enbwBins;
    Real64 m_spanPerTuning;
    Int32 m_tracePntsPerTuning;
    Int32 m_traceUpsampleRate;
    Int32 m_stitchUpsampleRate;
    bool m_compress;
    bool m_videoFilter;
    Int32 m_rbwLength;
    Int32 m_samplesPerTuning;
    Int32 m_winLength;
    Int32 m_cztInLen, m_cztOutLen, m_cztOutLenNotLast;
    Real64 m_cztSampleRate, m_cztFreqStart, m_cztFreqStep;
    Int32 m_numCISPRAcq;
    Int32 m_numEMCAcq;
    Int32 m_compressFactor;
    Int32 m_prevTuningIdx;
    std::unique_ptr<Window> m_win;
    std::unique_ptr<ChirpZ> m_chirpZ;
    std::unique_ptr<CISPRDetector> m_cdet;
    std::unique_ptr<VideoBandwidth> m_vbw;
    std::unique_ptr<EMCDetector> m_emcdet;
    std::unique_ptr<WorkVectors> m_work;
    Int32 m_id;

    static std::atomic<Int32> m_ExistCount;
    static std::atomic<Int32> m_ConstructCount;
};

}  // namespace DSPL
