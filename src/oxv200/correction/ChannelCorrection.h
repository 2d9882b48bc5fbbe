#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/StatusCodes.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Spline.h"
#include "dspl/transforms/FT.h"
#include "gpmeas/MinimumPhase.h"

namespace OXV_API {
class ExternalCorrectionBase;
}

namespace OXV200_API {

class IFNormCorrection;
class HDRNormCorrection;

using OXV_API::ReturnStatus;

// The larger series' channel correction for one signal path: the RF path through the low or the
// high first IF, the LF path with or without pre-amplifier, or the HDR mode.
//
// From the factory data of its path (IF channel response over an offset grid, two RF
// channel-response tables, the highband phase; or the LF path gain table) and, when switched
// on, the IF normalization, it estimates the response over the IQ band for the current tuning
// (magnitude dB, phase rad), inverts it and designs a complex FIR correction of 101 to 1001
// taps. HDR mode uses the HDR normalization data as its response. Results: Apply (IQ blocks,
// FFT convolution for long filters), GetChannelFilter (streaming filter object),
// GetTraceCorrectionFactor (GLQ traces), GetRawInverseChannelResp (tables written with IF data).
//
// Setters store; the result operations re-estimate what changed (bit-exact comparison of the
// last inputs used). Calibration data come from flash and are checked when loaded: an IF grid
// of even length, not ascending or not matching its response, fewer than three LF points or an
// LF grid that would come out even or unordered, and RF tables whose shape does not match their
// axes are refused (3008; the path then has no calibration data and records pass uncorrected).
// What cannot be seen at loading (a grid that does not cover the band, band edges outside the
// tap grid) makes the result operations return 3008; Apply then still delivers the record,
// uncorrected. Without an external-correction object the external response is 0 dB.
//
// Threads: no lock of its own. Setters and result operations (which update cached estimates)
// all run under the device object's hardware lock: the retunes of any thread set the engine up
// under it, and the IQ-block read holds it while it applies the correction to a record.
class ChannelCorrection final : public OXV_API::ChannelCorrectionBase {
public:
    static constexpr std::int32_t kMinTaps = 101;
    static constexpr std::int32_t kMaxTaps = 1001;
    static constexpr double kIFThresholdHz = 40000.0;
    static constexpr double kLFThresholdHz = 10000.0;
    static constexpr double kBandMarginHz = 3000000.0;
    static constexpr double kHDRBandMarginHz = 100000.0;
    static constexpr double kLFMinStepHz = 5000.0;
    static constexpr double kDigitalIFHz = 28000000.0;
    static constexpr double kHighbandStartHz = 4.0005e9;
    static constexpr double kHighbandStopHz = 7.5005e9;

    // One RF channel-response table: responses in dB, a row per RF frequency, a column per
    // offset frequency.
    struct RFChannelResponse {
        DSPL::VecReal64 offsets;
        DSPL::VecReal64 rfFreqs;
        DSPL::MatReal64 table;
    };
    struct ExternalResponseStruct {
        DSPL::VecReal64 respDb;         // over the offset grid, negated, centre removed
        DSPL::VecReal64 shiftedRespDb;  // the same at the grid shifted by the centre offset
    };

    ChannelCorrection();
    ~ChannelCorrection() override;

    // ---- the channel-correction interface ----
    ReturnStatus GetRawInverseChannelResp(DSPL::VecReal32& frequencies, DSPL::VecReal32& magnitudes,
                                          DSPL::VecReal32& phases) override;
    void SetIQDataParams(double sampleRate, double bandwidth) override;
    std::int32_t GetNumberExtraIQSamples() const override { return 2 * GetNumberPreChargeSamples(); }
    std::int32_t GetNumberPreChargeSamples() const override;
    void SetCtrFreqOffset(double hz) override { m_ctrFreqOffset = hz; }
    void SetChannelCorrectionFlip(bool flip) override { m_flip = flip; }
    void SetCtrFreqHz(double hz) override { m_ctrFreqHz = hz; }
    void SetRFConfigIdx(std::int32_t index) override { m_rfConfigIdx = index; }
    void SetIFNormCorrection(OXV_API::IFNormCorrectionBase* norm) override;
    bool IsChannelResponseNormalizationEnabled() override { return m_normEnabled; }
    void EnableChannelResponseNormalization(bool on) override { m_normEnabled = on; }
    void SetGLQParams(double start, double step, std::int64_t count, bool, std::int32_t) override;
    bool IsChannelResponseCorrectionEnabled() override { return m_corrEnabled; }
    void EnableChannelResponseCorrection(bool on) override { m_corrEnabled = on; }
    bool IsChannelResponseRFCorrectionEnabled() override { return m_rfPathEnabled; }
    void EnableRFPathCorrection(bool on) override { m_rfPathEnabled = on; }
    bool IsChannelResponseNormalizationAvailable() override { return m_normAvailable; }
    void SetChannelResponseNormAvailable(bool on) override { m_normAvailable = on; }
    bool IsHDRModeEnabled() override { return m_hdrMode; }
    void SetHDRMode(bool on) override { m_hdrMode = on; }
    bool IsHDRNormalizationAvailable() override { return m_hdrAvailable; }
    void EnableHDRChannelResponseCorrection(bool on) override;
    void SetHDRNormCorrection(OXV_API::HDRNormCorrectionBase* norm) override;
    void SetExternalCorrection(std::shared_ptr<OXV_API::ExternalCorrectionBase> correction) override;
    void UpdateExternalCorrection() override { m_extChanged = true; }
    void SetExternalGain(double dB) override;
    void SetBandStartEndFreqs(double start, double stop) override;
    double GetCalFreq() override { return m_calFreq; }
    void SetCalBandStartEndFreqs(double start, double stop) override;
    ReturnStatus GetTraceCorrectionFactor(DSPL::VecReal64& factor) override;
    ReturnStatus Apply(DSPL::VecCplx32& out, const DSPL::VecCplx32& in) override;
    ReturnStatus GetChannelFilter(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) override;
    ReturnStatus GetRecordCorrection(std::unique_ptr<OXV_API::ChannelCorrectionFilterBase>& filter) override;
    void UpdateNormData() override { m_normChanged = true; }

    // ---- for the calibration object ----
    // 0, or 3008 when the data are refused (the path then has none).
    ReturnStatus SetCalChannelResp(bool lfPath, const DSPL::VecReal64& frequencies, const DSPL::VecReal64& response,
                                   double calFreq, double calOffset);
    // Table 0 (false) or 1 (true); 3008, with that table emptied, for a shape that does not fit.
    ReturnStatus SetRFChannelResponseCal(bool second, const DSPL::VecReal64& offsets, const DSPL::VecReal64& rfFreqs,
                                         const DSPL::MatReal64& table);
    // A phase of another length than the ideal 915-point reference clears the highband phase.
    void SetHighbandPhaseCal(const DSPL::VecReal64& frequencies, const DSPL::VecReal64& second,
                             const DSPL::VecReal64& phase, double value1, double value2);
    void UpdateHDRNormData() { m_hdrChanged = true; }
    // The recorded-stream operations are not supported by this series: 9901, correction off.
    ReturnStatus SetRawInverseChannelResp(bool lfPath, const DSPL::VecReal32& frequencies,
                                          const DSPL::VecReal32& magnitudes, const DSPL::VecReal32& phases);
    ReturnStatus AdjustChannelResponse();
    void GetCorrectionFilterCoeffients(DSPL::VecCplx64& taps) const { taps = m_taps; }
    // 0 or the DSP library's error code; `changed` tells whether the response was recomputed.
    DSPL::DSPLErrorCode EstimateChannelResponse(bool& changed);
    DSPL::DSPLErrorCode EstimateFilterCoefficients();

    // ---- read-only views for tests ----
    bool HasCalibrationData() const { return m_calPresent; }
    bool IsLFPath() const { return m_lfPath; }
    bool HighbandPhaseAvailable() const { return m_hbAvailable; }
    double GetCtrFreqOffset() const { return m_ctrFreqOffset; }
    double GetCtrFreqHz() const { return m_ctrFreqHz; }
    bool GetFlip() const { return m_flip; }
    std::int32_t GetRFConfigIdx() const { return m_rfConfigIdx; }
    double GetExternalGainDb() const { return m_extGainDb; }
    bool ExternalChangePending() const { return m_extChanged; }
    bool IFNormLinked() const { return m_ifNorm != nullptr; }
    bool HDRNormLinked() const { return m_hdrNorm != nullptr; }
    void GetBandStartEndFreqs(double& start, double& stop) const {
        start = m_bandStart;
        stop = m_bandStop;
    }
    void GetCalBandStartEndFreqs(double& start, double& stop) const {
        start = m_calBandStart;
        stop = m_calBandStop;
    }
    double GetExternalCentreFactor() const { return m_extCentreFactor; }
    double GetGain() const { return m_gain; }
    const DSPL::VecReal64& GetResponseFreqHz() const { return m_respFreq; }
    const DSPL::VecReal64& GetResponseMagDb() const { return m_respMag; }
    const DSPL::VecReal64& GetResponsePhaseRad() const { return m_respPhase; }
    const DSPL::VecReal64& GetRFResponseDb() const { return m_rfResp; }
    const DSPL::VecReal64& GetInverseFreqHz() const { return m_invFreq; }
    const DSPL::VecReal64& GetInverseMagDb() const { return m_invMag; }
    const DSPL::VecReal64& GetInversePhaseRad() const { return m_invPhase; }
    // The LF inverse response's level at the centre.
    double GetLFCentreDb() const { return m_lfCentreDb; }
    std::int64_t GetEstimateCount() const { return m_estimateCount; }
    std::int64_t GetExternalQueryCount() const { return m_extQueries; }

private:
    using Code = DSPL::DSPLErrorCode;

    double Threshold() const { return m_lfPath ? kLFThresholdHz : kIFThresholdHz; }
    bool Active() const { return m_hdrMode ? m_hdrAvailable : m_calPresent; }
    Code EstimateLF(bool& changed);
    Code EstimateIF(bool& changed);
    Code IF_EstimateChResp(bool raw, double offset);
    Code LF_EstimateChResp(bool raw);
    Code RFResponseForCurrentFreq();
    Code ExternalResponse();
    Code QueryExternal(DSPL::VecReal64& valuesDb, const DSPL::VecReal64& freqs);
    Code ComputeMinimumPhase(const DSPL::VecReal64& f, const DSPL::VecReal64& magDb, DSPL::VecReal64& phase);
    Code IF_EstimateInverseChResp();
    Code LF_EstimateInverseChResp();
    Code DesignTaps(std::int32_t taps, bool widen);
    Code IF_DeriveCorrectionFilter();
    Code LF_DeriveCorrectionFilter();
    Code GLQComputeTraceCorrection();
    void PassThrough(DSPL::VecCplx32& out, const DSPL::VecCplx32& in) const;
    ReturnStatus ApplyDesigned(DSPL::VecCplx32& out, const DSPL::VecCplx32& in);
    // Runs `step`, turning a thrown DSP exception into its code.
    template <typename F>
    static Code Guard(F&& step) {
        try {
            return step();
        } catch (const DSPL::DSPLException& e) {
            return e.GetErrorCode() == Code::NoError ? Code::InvalidInputParameter : e.GetErrorCode();
        }
    }

    // Tuning inputs and switches.
    double m_sampleRate = 0.0;
    double m_bandwidth = 0.0;
    double m_ctrFreqHz = 0.0;
    double m_ctrFreqOffset = 1e10;
    bool m_flip = true;
    std::int32_t m_rfConfigIdx = 0;
    bool m_hdrMode = false;
    bool m_corrEnabled = false;
    bool m_rfPathEnabled = false;
    bool m_normEnabled = false;
    bool m_normAvailable = false;
    bool m_hdrAvailable = false;
    bool m_calPresent = false;
    bool m_lfPath = false;

    // Calibration data.
    DSPL::VecReal64 m_calFreqs;
    DSPL::VecReal64 m_calResp;
    double m_calFreq = 0.0;
    double m_calOffset = 0.0;
    DSPL::VecReal64 m_offsetGrid;
    std::array<RFChannelResponse, 2> m_rfTables;
    DSPL::VecReal64 m_hbFreqs;
    DSPL::VecReal64 m_hbSecond;
    DSPL::VecReal64 m_hbDeviation;
    double m_hbValue1 = 0.0;
    double m_hbValue2 = 0.0;
    bool m_hbAvailable = false;
    double m_bandStart = -1.0, m_bandStop = -1.0, m_calBandStart = -1.0, m_calBandStop = -1.0;

    // External correction.
    std::shared_ptr<OXV_API::ExternalCorrectionBase> m_ext;
    ExternalResponseStruct m_extResp;
    double m_extCentreDb = 0.0;
    double m_extCentreFactor = 1.0;
    double m_extGainDb = 0.0;
    double m_extGainFactor = 1.0;
    std::int64_t m_extQueries = 0;

    // Normalization links (borrowed).
    IFNormCorrection* m_ifNorm = nullptr;
    HDRNormCorrection* m_hdrNorm = nullptr;

    // Estimates.
    DSPL::VecReal64 m_respFreq;
    DSPL::VecReal64 m_respMag;
    DSPL::VecReal64 m_respPhase;
    DSPL::VecReal64 m_rfResp;
    std::int64_t m_estimateCount = 0;

    // Change detection.
    double m_lastCtrFreq = -1.0;
    double m_lastCtrFreqOffset = -1.0;
    std::int32_t m_lastRfConfigIdx = -1;
    std::int32_t m_lastFlip = -1;
    bool m_extChanged = false;
    bool m_normChanged = false;
    bool m_hdrChanged = false;
    bool m_filterDirty = true;
    bool m_traceDirty = true;

    // Inverse response and filter.
    DSPL::VecReal64 m_invFreq;
    DSPL::VecReal64 m_invMag;
    DSPL::VecReal64 m_invPhase;
    DSPL::VecReal64 m_invRe;
    DSPL::VecReal64 m_invIm;
    double m_lfCentreDb = 0.0;
    DSPL::VecCplx64 m_taps;
    DSPL::VecCplx32 m_taps32;
    double m_gain = 1.0;
    double m_lastSampleRate = -1.0;
    double m_lastBandwidth = -1.0;

    // Persistence trace.
    double m_glqStart = -1.0, m_glqStep = -1.0;
    std::int32_t m_glqCount = -1;
    double m_prevGlqStart = -1.0, m_prevGlqStep = -1.0;
    std::int32_t m_prevGlqCount = -1;
    double m_glqCentre = 0.0;
    double m_traceCtrFreq = -1.0;
    std::int32_t m_traceRfConfigIdx = -1;
    DSPL::VecReal64 m_traceCorr;

    // Engines.
    DSPL::Spline m_spline;
    DSPL::CubicHermiteInterpolation m_pchip;
    DSPL::MinimumPhase m_minPhase;
    DSPL::FT m_ft;
    DSPL::SFIRFilter m_fir;
};

}  // namespace OXV200_API
