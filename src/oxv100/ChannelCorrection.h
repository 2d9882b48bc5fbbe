#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/StatusCodes.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Spline.h"
#include "dspl/transforms/FT.h"
#include "gpmeas/MinimumPhase.h"

namespace DSPL {
class UnitTestRecorder;
}

// Process-wide debug switches a host may set; the library never writes them.
DSPL_EXPORT extern bool m_smoothNearDC;                  // smooth the first LF calibration points
DSPL_EXPORT extern bool dDebugForceChRespUpdate;         // re-estimate the RF response on every request
DSPL_EXPORT extern bool dDebugDisableRFGainCorrection;   // keep the RF path gain out of the response
DSPL_EXPORT extern bool bDebugDisableChannelCorrection;  // no correction filter, no trace correction

namespace OXV_API {
class ExternalCorrectionBase;
}

namespace OXV100_API {

// The compact series' channel correction for one signal path (the RF path through one first
// IF, or the LF path through one LF gain mode, or the replay of a recorded file).
//
// It keeps the factory channel response of its path and, for the current tuning, estimates
// the instrument's response over the IQ band (magnitude in dB, minimum phase in radians),
// inverts it and designs a complex FIR correction of 101 to 1001 taps from it. The result is
// delivered as a block filter (Apply), as a streaming filter object (GetChannelFilter) and as a
// per-bin power factor for GLQ traces (GetTraceCorrectionFactor).
//
// Setters only store; the result operations re-estimate what the stored settings made stale:
// the response when the tuning, configuration, external correction or IF normalization
// changed, the taps when the response or the IQ sample rate or bandwidth changed, the trace
// correction when the response or the GLQ bins changed.
//
// Calibration data come from the instrument's flash or a recorded file and are checked when
// they are loaded: a grid that is not strictly ascending and finite, an RF grid of even length
// or one that cannot cover any correctable band is refused (status 3008); the object then
// behaves as if it had no data (records pass through, trace factors are ones) and correction
// stays off. A grid that is too narrow for the current IQ bandwidth makes the result
// operations return 3008; Apply then still delivers the record, uncorrected.
//
// Threads: no lock of its own. Setters and result operations (which update cached estimates)
// all run under the device object's hardware lock: the retunes of any thread set the engine up
// under it, and the IQ-block read holds it while it applies the correction to a record.
class ChannelCorrection final : public OXV_API::ChannelCorrectionBase {
public:
    // Tap counts, thresholds of the IQ bandwidth above which a filter is used, and the
    // pre-charge samples added to each side of a filtered record.
    static constexpr std::int32_t kMinTaps = 101;
    static constexpr std::int32_t kMaxTaps = 1001;
    static constexpr double kRFFirThresholdHz = 40000.0;
    static constexpr double kLFFirThresholdHz = 10000.0;
    static constexpr std::int32_t kPreChargeSamples = 1001;
    // Below this tuned centre frequency the RF path gain comes from the table's low end.
    static constexpr double kLowFreqRFPGHz = 35e6;
    // The digital IF of the recorded inverse response.
    static constexpr double kDigitalIFHz = 28e6;
    // Margin of the response grid beyond the IQ band on each side.
    static constexpr double kBandMarginHz = 3e6;

    ChannelCorrection();
    ~ChannelCorrection() override;

    // ---- the channel-correction interface ----
    ReturnStatus GetRawInverseChannelResp(DSPL::VecReal32& frequencies, DSPL::VecReal32& magnitudes,
                                          DSPL::VecReal32& phases) override;
    void SetIQDataParams(double sampleRate, double bandwidth) override;
    std::int32_t GetNumberExtraIQSamples() const override { return 2 * GetNumberPreChargeSamples(); }
    std::int32_t GetNumberPreChargeSamples() const override;
    void SetCtrFreqOffset(double hz) override { m_ctrFreqOffset = hz; }
    void SetLO1HighSideInjection(bool highSide) override { m_lo1HighSide = highSide; }
    void SetCtrFreqHz(double hz) override { m_ctrFreqHz = hz; }
    void SetRFConfigIdx(std::int32_t config) override { m_rfConfigIdx = config; }
    void SetIFNormCorrection(OXV_API::IFNormCorrectionBase* norm) override;
    bool IsChannelResponseNormalizationEnabled() override { return true; }
    void EnableChannelResponseNormalization(bool on) override { m_normEnabled = on; }
    void SetGLQParams(double firstBinHz, double binSpacingHz, std::int64_t binCount, bool lo1HighSide,
                      std::int32_t signalPathConfig) override;
    bool IsChannelResponseCorrectionEnabled() override { return m_corrEnabled; }
    // Refused calibration data keep correction off.
    void EnableChannelResponseCorrection(bool on) override { m_corrEnabled = on && !m_calRejected; }
    bool IsChannelResponseRFCorrectionEnabled() override { return false; }
    void EnableRFPathCorrection(bool on) override { m_rfPathCorrEnabled = on; }
    void SetExternalCorrection(std::shared_ptr<OXV_API::ExternalCorrectionBase> correction) override;
    void UpdateExternalCorrection() override { m_extChanged = true; }
    void SetExternalGain(double dB) override;
    void SetPreselectorFreqIndexes(std::int32_t first, std::int32_t last) override;
    ReturnStatus GetTraceCorrectionFactor(DSPL::VecReal64& factor) override;
    ReturnStatus Apply(DSPL::VecCplx32& out, const DSPL::VecCplx32& in) override;
    ReturnStatus GetChannelFilter(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) override;
    ReturnStatus GetRecordCorrection(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) override;
    void UpdateNormData() override { m_normDataChanged = true; }

    // ---- compact only, for the calibration controller ----
    // Loads the factory response of the path (an empty frequency list: no factory data).
    // 0, or 3008 when the data are refused (see above).
    ReturnStatus SetCalChannelResp(bool lfPath, const DSPL::VecReal64& calFreqHz, const DSPL::VecReal64& calRespDb,
                                   double ifCenterHz, double calOffsetHz, bool calLO1HighSide);
    // The same with the RF path gain table: one row per RF configuration 0..3, one column per
    // frequency of rfpgFreqHz.
    ReturnStatus SetCalChannelResp(bool lfPath, const DSPL::VecReal64& calFreqHz, const DSPL::VecReal64& calRespDb,
                                   double ifCenterHz, double calOffsetHz, bool calLO1HighSide,
                                   const DSPL::VecReal64& rfpgFreqHz, const DSPL::MatReal64& rfpgTableDb);
    // Loads an inverse response read from a recorded file (frequencies Hz, inverse magnitudes
    // dB, inverse phases degrees) for replay. 0, or 3008 when the response is refused (replay
    // then passes data through).
    ReturnStatus SetRawInverseChannelResp(bool lfPath, const DSPL::VecReal32& freqHz, const DSPL::VecReal32& invMagDb,
                                          const DSPL::VecReal32& invPhaseDeg);
    void GetCorrectionFilterCoeffients(DSPL::VecCplx64& taps) const { taps = m_taps; }

    // Re-estimates the response when its inputs changed; `changed` tells whether it did.
    // 0 or the DSP library's error code.
    ReturnStatus EstimateChannelResponse(bool& changed);

    // ---- read-only views for tests and diagnostics ----
    bool HasFactoryData() const { return m_factoryLoaded; }
    bool IsRawMode() const { return m_rawMode; }
    bool IsCalibrationRejected() const { return m_calRejected; }
    bool IsLFPath() const { return m_lfPath; }
    double GetCtrFreqOffset() const { return m_ctrFreqOffset; }
    double GetDCNormalization() const { return m_dcNorm; }
    double GetRawScale() const { return m_rawScale; }
    const DSPL::VecReal64& GetResponseFreqHz() const { return m_respFreqHz; }
    const DSPL::VecReal64& GetResponseMagDb() const { return m_respMagDb; }
    const DSPL::VecReal64& GetResponsePhaseRad() const { return m_respPhaseRad; }
    const DSPL::VecReal64& GetRFPathGainResponseDb() const { return m_rfpgRespDb; }
    const DSPL::VecReal64& GetInverseFreqHz() const { return m_invFreqHz; }
    const DSPL::VecReal64& GetInverseMagDb() const { return m_invMagDb; }
    const DSPL::VecReal64& GetInversePhaseRad() const { return m_invPhaseRad; }
    // The LF inverse response's level at the centre (0 while replaying a recorded response).
    double GetLFCenterDb() const { return m_lfCenterDb; }
    // How many times the response was estimated (cache tests).
    std::int64_t GetEstimateCount() const { return m_estimateCount; }

    // The design helpers, public for tests.
    static double FindMinimumDifference(const DSPL::VecReal64& v);
    static void FindRangeIdxInside(const DSPL::VecReal64& v, double a, double b, std::int32_t& lo, std::int32_t& hi);
    // Extends yIn on xIn = xOut[lo..hi] to all of xOut with order-2 tails that reach 0 at the
    // grid's ends. DSP error code when the grids do not fit (spacing, fewer than 10 points).
    static DSPL::DSPLErrorCode AnchorEdgesToZero(DSPL::VecReal64& out, const DSPL::VecReal64& xIn,
                                                 const DSPL::VecReal64& yIn, const DSPL::VecReal64& xOut,
                                                 std::int32_t lo, std::int32_t hi);
    // The taps of an inverse response (invRe/invIm on invFreq) designed on grid g (zero
    // frequency at index h): the response is interpolated onto g[lo..hi], taken to 0 at the
    // grid's ends, inverse transformed and its zero-delay tap put back at h. Shared by both
    // series' designs.
    static DSPL::DSPLErrorCode TapsFromInverseResponse(DSPL::VecCplx64& taps, DSPL::Spline& spline, DSPL::FT& ft,
                                                       const DSPL::VecReal64& invFreq, const DSPL::VecReal64& invRe,
                                                       const DSPL::VecReal64& invIm, const DSPL::VecReal64& g,
                                                       std::int32_t lo, std::int32_t hi, std::int32_t h);

    // The LF inverse response of both series around ctr: CentredInverse over the grid points
    // from the last at or below ctr - half to the first at or above ctr + half (the grid's first
    // or last point where the band runs past it; the whole grid when it lies wholly at or below
    // ctr - half; a NaN ctr finds neither edge and takes the whole grid too), with its real
    // and imaginary parts. InvalidInputParameter, nothing stored, for a response that does not
    // match its grid or a grid wholly at or above ctr + half.
    static DSPL::DSPLErrorCode LFInverseResponse(DSPL::Spline& spline, const DSPL::VecReal64& grid,
                                                 const DSPL::VecReal64& magDb, const DSPL::VecReal64& phaseRad,
                                                 double ctr, double half, DSPL::VecReal64& invFreq,
                                                 DSPL::VecReal64& invMagDb, DSPL::VecReal64& invPhaseRad,
                                                 DSPL::VecReal64& invRe, DSPL::VecReal64& invIm, double& ctrOffset,
                                                 double& centreDb);
    // The inverse over grid[lo..hi]: the response negated, moved onto the grid shifted so that
    // a point falls on ctr (ctrOffset = ctr - nearest grid point), its level at ctr removed
    // (centreDb) and its linear phase fitted out; frequencies come back relative to ctr.
    static DSPL::DSPLErrorCode CentredInverse(DSPL::Spline& spline, const DSPL::VecReal64& grid,
                                              const DSPL::VecReal64& magDb, const DSPL::VecReal64& phaseRad,
                                              std::int32_t lo, std::int32_t hi, double ctr, DSPL::VecReal64& invFreq,
                                              DSPL::VecReal64& invMagDb, DSPL::VecReal64& invPhaseRad,
                                              double& ctrOffset, double& centreDb);

    DSPL_EXPORT static bool UnitTest(DSPL::UnitTestRecorder& recorder);

private:
    struct ExternalResponseStruct {
        DSPL::VecReal64 respDb;         // on the calibration grid, negated, centre removed
        DSPL::VecReal64 shiftedRespDb;  // the same at the grid shifted by the centre offset
    };

    using Code = DSPL::DSPLErrorCode;

    bool HasData() const { return m_factoryLoaded || m_rawMode; }
    double Threshold() const { return m_lfPath ? kLFFirThresholdHz : kRFFirThresholdHz; }
    bool FilterUsed() const;

    // ---- response estimation ----
    Code EstimateChannelResponseLF(bool& changed);
    Code EstimateChannelResponseRF(bool& changed);
    Code EstimateRFPGResponse(DSPL::VecReal64& out, std::int32_t config);
    Code EstimateRFPGResponseLowFreq(DSPL::VecReal64& out, std::int32_t config);
    Code IF_EstimateChResp(bool lo1HighSide, const DSPL::VecReal64& rfGain);
    // The response without the offset correction, for recorded files.
    Code IF_EstimateChRespNoLoOffsetCorrection(DSPL::VecReal64& mag, DSPL::VecReal64& phase,
                                               const DSPL::VecReal64& rfGain);
    Code AdjustMagResponse(DSPL::VecReal64& mag, const DSPL::VecReal64& cal, const DSPL::VecReal64& rfGain,
                           double shift);
    Code ComputePhaseComponent(DSPL::VecReal64& phase, const DSPL::VecReal64& freq, const DSPL::VecReal64& magDb);
    Code LF_EstimateChResp(bool absolute, DSPL::VecReal64& grid, DSPL::VecReal64& mag, DSPL::VecReal64& phase);
    Code AdjustChannelResponse();
    Code QueryExternal(DSPL::VecReal64& valuesDb, const DSPL::VecReal64& freqHz);
    // The IF normalization for the LO1 side, when one is set, switched on and has data.
    bool GetIFNormData(DSPL::VecReal64& freqHz, DSPL::VecReal64& correctionDb, bool lo1HighSide);
    // Whether the IF normalization set has a correction available.
    bool IFNormCorrectionAvailable() const;

    // ---- filter design ----
    Code EstimateFilterCoefficients();
    // What every handed-out filter starts with: without calibration data the pass-through filter
    // (answered kOk), a failed design (kDsplError), or nothing when the coefficients are ready.
    std::optional<ReturnStatus> DesignForHandOut(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter);
    Code IF_EstimateInverseChResp();
    Code LF_EstimateInverseChResp();
    Code IF_DeriveCorrectionFilter();
    Code LF_DeriveCorrectionFilter();
    // Taps from the inverse response over the N-point design grid (both paths).
    Code DesignTaps(std::int32_t n);
    Code GLQComputeTraceCorrection();
    // The uncorrected record for Apply when the design failed (pre-charge dropped).
    void PassThrough(DSPL::VecCplx32& out, const DSPL::VecCplx32& in) const;
    ReturnStatus ApplyUnchecked(DSPL::VecCplx32& out, const DSPL::VecCplx32& in);

    // Settings.
    double m_ctrFreqHz = 0.0;
    double m_ctrFreqOffset = 1e10;
    bool m_lo1HighSide = false;
    double m_iqSampleRate = 0.0;
    double m_iqBandwidth = 0.0;
    std::int32_t m_rfConfigIdx = 0;
    std::int32_t m_preselFirst = 0;
    std::int32_t m_preselLast = 0;
    OXV_API::IFNormCorrectionBase* m_ifNorm = nullptr;
    std::shared_ptr<OXV_API::ExternalCorrectionBase> m_extCorr;
    double m_extGainDb = 0.0;
    double m_invExtGainRatio = 1.0;  // G
    bool m_corrEnabled = false;
    bool m_normEnabled = false;
    bool m_rfPathCorrEnabled = false;

    // Factory data.
    bool m_lfPath = false;
    bool m_factoryLoaded = false;
    bool m_calRejected = false;
    DSPL::VecReal64 m_calFreqHz;
    DSPL::VecReal64 m_calRespDb;
    double m_calIFCenterHz = 0.0;
    double m_calOffsetHz = 0.0;
    bool m_calLO1HighSide = true;
    DSPL::VecReal64 m_calBBFreqHz;
    DSPL::VecReal64 m_rfpgFreqHz;
    DSPL::MatReal64 m_rfpgTableDb;
    bool m_rfpgPresent = false;

    // Raw inverse response (replay).
    bool m_rawMode = false;
    DSPL::VecReal64 m_rawFreqHz;
    DSPL::VecReal64 m_rawRespDb;
    DSPL::VecReal64 m_rawPhaseRad;
    double m_rawScale = 1.0;  // R
    DSPL::VecReal32 m_rawFileFreqHz;
    DSPL::VecReal32 m_rawFileInvMagDb;
    DSPL::VecReal32 m_rawFileInvPhaseDeg;

    // Estimates.
    DSPL::VecReal64 m_respFreqHz;
    DSPL::VecReal64 m_respMagDb;
    DSPL::VecReal64 m_respPhaseRad;
    DSPL::VecReal64 m_rfpgRespDb;
    ExternalResponseStruct m_ext;
    double m_extCenterDb = 0.0;
    double m_invExtCenterRatio = 1.0;  // E
    double m_lfCenterDb = 0.0;
    std::int64_t m_estimateCount = 0;

    // Cache keys and marks.
    double m_lastCtrFreq = -1.0;
    double m_lastCtrFreqOffset = -1.0;
    bool m_lastLO1HighSide = false;
    std::int32_t m_lastRfConfig = -1;
    bool m_extChanged = false;
    bool m_normSet = false;
    bool m_normDataChanged = false;
    bool m_filterStale = true;
    bool m_traceStale = true;

    // Inverse response and filter.
    DSPL::VecReal64 m_invFreqHz;
    DSPL::VecReal64 m_invMagDb;
    DSPL::VecReal64 m_invPhaseRad;
    DSPL::VecReal64 m_invRe;
    DSPL::VecReal64 m_invIm;
    DSPL::VecCplx64 m_taps;
    DSPL::VecCplx32 m_taps32;
    double m_dcNorm = 1.0;
    double m_lastSampleRate = -1.0;
    double m_lastBandwidth = -1.0;

    // GLQ trace correction.
    double m_glqFirst = -1.0;
    double m_glqSpacing = -1.0;
    std::int32_t m_glqCount = -1;
    double m_glqCenter = 0.0;
    double m_prevGlqFirst = -1.0;
    double m_prevGlqSpacing = -1.0;
    std::int32_t m_prevGlqCount = -1;
    double m_traceCtrFreq = -1.0;
    std::int32_t m_traceRfConfig = -1;
    DSPL::VecReal64 m_traceCorr;

    // Engines.
    DSPL::Spline m_spline;
    DSPL::CubicHermiteInterpolation m_hermite;
    DSPL::MinimumPhase m_minPhase;
    DSPL::FT m_ft;
    DSPL::SFIRFilter m_fir;  // block convolution of Apply (history flushed per record)
};

}  // namespace OXV100_API
