#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "control/CalibrationBase.h"
#include "control/VNACalKitInfo.h"
#include "oxv200/calibration/CalibrationConstants200.h"
#include "oxv200/calibration/NormalizationCache.h"
#include "oxv200/correction/ChannelCorrection.h"
#include "oxv200/correction/NormCorrections200.h"

namespace OXV200_API {

// The larger series' calibration control: owns the constant set, the channel-correction
// engines (one per ChannelCorrectionType, 0 RF low IF, 1 RF high IF, 2 LF with pre-amplifier,
// 3 LF without, 4 HDR, plus one for recorded streams), and the IF and HDR normalizations. At
// construction it loads the engines from the constants; before every run it selects the engine
// of the tuned path and sets its tuning.
//
// `initialize` applies the normalization cache of the last alignment (NormalizationCache) and
// passes its status on; only on success does it switch the HDR engine's correction on.
//
// Threads: none of its own. Construction and initialize run on the connect thread, the run
// set-up on the run-preparation thread (inside the RF register transaction), the rest on the
// callers' threads; the device object serialises them.
class cCalibration200 final : public OXV_API::CalibrationBase {
public:
    static constexpr std::int32_t kEngines = 5;
    static constexpr std::int32_t kAdcPoints = 8192;
    static constexpr double kAlignmentTempDiffCelsius = 3.0;
    static constexpr std::int32_t kMinutesForFirstAlignment = 30;
    static constexpr std::int32_t kMinutesForOtherAlignment = 120;

    cCalibration200(OXV_API::DataManagerBase& device, OXV_API::RFControlBase& rf, OXV_API::cHW& hw,
                    OXV_API::cUSBControlBase& usb, OXV_API::IQConsumerInterface& iq);
    ~cCalibration200() override;

    void initialize() override;
    void SetupBeforeRun(bool& correctionEnabled) override;
    OXV_API::CalibrationBaseConstants* GetCalibConstants() override { return _constants.get(); }
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override;
    ReturnStatus SetChannelCorrectionExternalGain(double dB) override;
    OXV_API::ChannelCorrectionBase* GetCurrentChannelCorrectionDsp() override { return _current; }
    OXV_API::ChannelCorrectionBase* SelectChannelCorrectionDsp() override;
    OXV_API::ConfigType GetCurrentSignalPathConfig() override;
    ReturnStatus ConfigureNormSource(OXV_API::NORMSRCCFG cfg) override;
    bool getCCFromStreaming() override { return _ccFromStreaming; }
    void setCCFromStreaming(bool on) override { _ccFromStreaming = on; }

    ReturnStatus Get_Cal_Warmup(bool* on) override;
    ReturnStatus Set_Cal_Warmup(bool on) override;
    ReturnStatus GetUpperAlignmentTempDiffCelsius(double* celsius) override;
    ReturnStatus GetLowerAlignmentTempDiffCelsius(double* celsius) override;
    ReturnStatus GetMinutesForFirstAlignment(int* minutes) override;
    ReturnStatus GetMinutesForOtherAlignment(int* minutes) override;

    // The constant set's error list.
    ReturnStatus GetCalibConstantFilesErrorString(char* text, std::int32_t capacity);
    // Hands the recorded stream's response to the streaming engine.
    ReturnStatus SetupCCForStreaming();

    // The loaders from the constants (run by the constructor).
    ReturnStatus SetChannelCorrectionParameterFromCalibConst(OXV_API::ChannelCorrectionType type);
    ReturnStatus SetRFChRespCorrectionFromCalibConst(OXV_API::ChannelCorrectionType type);
    void SetIFNormCorrectionFromCalibConst();
    void SetHighPhaseCorrectionFromCalibConst();

    // ---- measurement set-up and ADC readings (Calibration200Setup.cpp, Calibration200Adc.cpp) ----
    // Puts the signal path into one defined state for a calibration capture. The IF levels are
    // forced to -11.5 dB gain and 31 dB attenuation on the LF path or with `forceIfDefaults`,
    // and the attenuation to 31 dB when the requested centre is 25 MHz or below.
    ReturnStatus SetupHwForCalibration(double iqBandwidth, int adcPoints, bool mfc10dB, bool atten20dB, bool preamp,
                                       bool meAmp, double rfAtten, double ifGain, double ifAtten,
                                       bool forceIfDefaults);
    ReturnStatus CalGP_SetAdcAveragePowerNumPoints(int n) override;
    // One block of the ADC point count of raw samples (scaled by 1/32767); 9000 on overrange,
    // 9001 on an oscillator unlock; the device is stopped whatever happens once it ran.
    ReturnStatus CalGP_AcquireADcData(DSPL::VecReal32& samples);
    ReturnStatus CalGP_AcquireIFSamples(DSPL::VecReal32& samples, unsigned long& timeStamp);
    ReturnStatus CalGP_GetAdcPeakPower(float* level) override;
    ReturnStatus CalGP_GetAdcAveragePowerRaw(float* power) override;
    ReturnStatus CalGP_GetAdcAveragePowerRaw(float* power, int* maxCode, int* minCode) override;
    ReturnStatus CalGP_GetAdcCwPower(float*) { return OXV_API::Status::kNotSupported; }
    ReturnStatus MeasureCWHeadroom(double frequency, double iqBandwidth, int adcPoints, int readings, double rfAtten,
                                   double* headroom);
    ReturnStatus MeasureADCHeadroom() override;
    // How many peak readings a first reading of `level_dBm` asks for (1 at -10 dBm and above,
    // doubling per 10 dB down to 32 below -50 dBm).
    static int PeakReadingsFor(double level_dBm);
    // Waits this long for a capture (tests on a loaded machine raise it).
    void SetCaptureWaitMs(int ms) { _captureWaitMs = ms; }

    // ---- alignment and IF/gain normalizations (Calibration200Alignment.cpp) ----
    ReturnStatus RunAlignment() override;
    ReturnStatus CalRFSPIFVgaNorm_Measure(DSPL::VecReal32& levels);
    ReturnStatus CalRFSPIFVgaNorm_Calibrate() override;
    ReturnStatus CalRFSPIFVgaNorm_Normalize() override;
    ReturnStatus CalRFSPIFAttenNorm_Measure(DSPL::VecReal32& levels);
    ReturnStatus CalRFSPIFAttenNorm_Calibrate() override;
    ReturnStatus CalRFSPIFAttenNorm_Normalize() override;
    ReturnStatus CalRFSPGainNorm200_Measure(bool preamp, DSPL::VecReal32& levels);
    ReturnStatus CalRFSPGainNorm200_Normalize() override;
    // The last gain measurement's "config=<i>,cf=<Hz>" label (engineering aid).
    const char* PlotTitle() const { return _plotTitle.data(); }

    // ---- PRBS, HDR and highband phase (Calibration200Prbs.cpp) ----
    ReturnStatus CalPRBSNorm200_Measure(double centre, DSPL::VecReal64& frequencies, DSPL::VecReal32& magnitudes,
                                        DSPL::VecReal32& phases, bool& lo1HighSide);
    ReturnStatus CalPRBSNorm200_Calibrate() override;
    ReturnStatus CalPRBSNorm200_Normalize() override;
    ReturnStatus NormHDR_PRBS200_Measure(double centre, DSPL::VecReal64& frequencies, DSPL::VecReal64& magnitudes,
                                         DSPL::VecReal64& phases);
    ReturnStatus NormHDR_PRBS200_Run() override;
    ReturnStatus CalHighPhase200_Measure(double centre, DSPL::VecReal64& frequencies, DSPL::VecReal32& magnitudes,
                                         DSPL::VecReal32& phases, bool& lo1HighSide);
    ReturnStatus CalHighPhase200_Calibrate() override;

    // ---- VNA one-port factory calibration (Calibration200Vna.cpp) ----
    // Process-wide state shared by every instrument: the reflection measurement's settling
    // state and the engineering test lists, each behind its own mutex (never held together,
    // never across a hardware call); the exported GlobalVna_ values are plain variables read
    // once per measurement.
    // Power levels outside 0-1 and standards outside 0-2 are 302 (the constant's checks).
    ReturnStatus CAL_VNA_OnePort_InitCalData(int standards, int n, double* freqs,
                                             OXV_API::VNA_OnePortCal_CalKitInfo& kit) override;
    ReturnStatus CAL_VNA_OnePort_SetCalData(OXV_API::VNASrcPowerLevel level, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id,
                                            int n, double* re, double* im, double* temperature) override;
    ReturnStatus CAL_VNA_OnePort_GetCalData(OXV_API::VNASrcPowerLevel level, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id,
                                            int& n, double*& re, double*& im, double*& temperature) override;
    ReturnStatus CAL_VNA_OnePort_GetCalData(OXV_API::VNASrcPowerLevel level, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id,
                                            DSPL::VecReal64& freqs, DSPL::VecReal64& re, DSPL::VecReal64& im,
                                            DSPL::VecReal64& temperature);
    ReturnStatus CAL_VNA_OnePort_GetCalData(OXV_API::VNASrcPowerLevel level, DSPL::VecReal64& freqs, DSPL::MatReal64& re,
                                            DSPL::MatReal64& im, DSPL::MatReal64& temperature) override;
    ReturnStatus CAL_VNA_OnePort_GetStandardCalData(OXV_API::VNASrcPowerLevel level,
                                                    DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id, int* n,
                                                    double** freqs, double** re, double** im,
                                                    double** temperature) override;
    ReturnStatus CAL_VNA_OnePort_GetCalFreqs(int* n, double** freqs) override;
    ReturnStatus CAL_VNA_OnePort_GetCalibKitInfo(OXV_API::VNA_OnePortCal_CalKitInfo& kit) override;
    ReturnStatus CAL_VNA_OnePort_IsCalDataValid(bool& valid, OXV_API::VNASrcPowerLevel level) override;
    ReturnStatus CAL_VNA_OnePort_SaveCalData() override;
    ReturnStatus CAL_VNA_OnePort_RecallCalData() override;
    ReturnStatus CAL_VNA_OnePort_GetHWConfiguration(OXV_API::VNA_OnePortCal_HwConfig& config,
                                                    OXV_API::VNASrcPowerLevel level) override;
    ReturnStatus CAL_VNA_OnePort_SetHWConfiguration(OXV_API::VNASrcPowerLevel level) override;
    ReturnStatus CAL_VNA_OnePort_SetFrequency(double freq) override;
    ReturnStatus CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel level,
                                                 DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id) override;
    ReturnStatus CAL_VNA_OnePort_MeasureReflectionCoefficient(double* re, double* im) override;
    ReturnStatus CAL_VNA_OnePort_GetNumFreq_Test(bool standards, int& n) override;
    ReturnStatus CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType test, double p1, double p2, double p3,
                                            double p4) override;
    ReturnStatus VNA_OnePort_SetHWConfiguration(double tgLevel, double refLevel);
    ReturnStatus VNA_OnePort_InitializeHWConfiguration(OXV_API::VNASrcPowerLevel level);
    // 0 full set-up of level 0, 1 crossover, 2 reference path, 3 reflected path; else 302.
    ReturnStatus VNA_OnePort_SetMeasurementConfiguration(std::int32_t config);
    ReturnStatus VNA_OnePort_RunSweep(int n, const double* freqs, double* re, double* im, double* temperature);
    ReturnStatus VNAOnePortSweepAcqCore(int n, const double* freqs, double* re, double* im, double* temperature);
    ReturnStatus VNA_OnePort_MeasureReflectionCoefficient(double* re, double* im, int n, DSPL::VecReal32& window);
    // Window type 0: empty; 1-3: the acquisition windows; else 302.
    static ReturnStatus ComputeAcqWindow(DSPL::VecReal32& window, int n);
    static void SetVnaCalKitDefault(OXV_API::VNA_OnePortCal_CalKitInfo& kit);
    // The reflection capture's pieces: the settling delay for the TG band and output (and the
    // remembered state it updates), and the record length in samples.
    static std::int32_t VnaSettlingDelayUs(bool lowBand, std::int32_t rfOutput);
    static void ResetVnaSettlingState();
    static std::int64_t VnaReflectionRecordLength(std::int32_t n, std::int32_t delayUs, std::int64_t extra);

    // ---- VNA one-port engineering test steps (Calibration200VnaTest.cpp) ----
    ReturnStatus VNA_OnePort_TestMeasureSTD(OXV_API::VNASrcPowerLevel level, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id,
                                            int n, const double* freqs);
    ReturnStatus VNA_OnePort_TestSaveStandard(DSPL::iVNAOnePortCalibConstant::VNA1P_STDID id);
    ReturnStatus VNA_OnePort_TestSaveToFlash();
    ReturnStatus VNA_OnePort_TestMeasureDUT(OXV_API::VNASrcPowerLevel level, int n, const double* freqs, bool applyCal,
                                            bool otherFreqs, bool useModels);
    ReturnStatus ComputeBridgePathAmplitude(std::int32_t path, int n, const double* freqs);
    static ReturnStatus DumpVNAOnePortRC(const char* path, int n, const double* f, const double* re, const double* im,
                                         const double* temperature);
    static ReturnStatus DumpVNAOnePortRC(const char* path, const DSPL::VecReal64& f, const DSPL::VecReal64& re,
                                         const DSPL::VecReal64& im, const DSPL::VecReal64& temperature);
    static ReturnStatus DumpVNAOnePortCalKitInfo(const char* path, const OXV_API::VNA_OnePortCal_CalKitInfo& kit);
    // The process-wide test lists of the engineering steps (standard and DUT frequencies).
    static std::vector<double> VnaTestStandardList();
    static std::vector<double> VnaTestDutList();

    // ---- for the series' own code and tests ----
    CalibrationConstants200& Constants() { return *_constants; }
    ChannelCorrection& Engine(std::int32_t type) { return *_engines[static_cast<std::size_t>(type)]; }
    ChannelCorrection& StreamingEngine() { return *_streaming; }
    IFNormCorrection& IFNorm(std::int32_t index) { return *_ifNorm[static_cast<std::size_t>(index)]; }
    HDRNormCorrection& HDRNorm() { return *_hdrNorm; }
    ReturnStatus LastInitializeStatus() const { return _initializeStatus; }
    NormalizationCache& NormCache() { return *_normCache; }
    std::int32_t AdcPoints() const { return _adcPoints; }
    // Whether the warm-up sweep was last switched on (process-wide).
    static bool CalWarmup();

private:
    std::unique_ptr<CalibrationConstants200> _constants;
    std::unique_ptr<ChannelCorrection> _streaming;
    std::array<std::unique_ptr<ChannelCorrection>, kEngines> _engines;
    ChannelCorrection* _current = nullptr;
    bool _ccFromStreaming = false;
    std::int32_t _adcPoints = kAdcPoints;
    std::array<std::unique_ptr<IFNormCorrection>, 2> _ifNorm;
    std::unique_ptr<HDRNormCorrection> _hdrNorm;
    std::unique_ptr<NormalizationCache> _normCache;
    ReturnStatus _initializeStatus = OXV_API::Status::kOk;

    // The measurement helpers behind the public steps.
    struct PrbsCapture;
    ReturnStatus AveragePeakPower(int readings, double& level_dBm);
    ReturnStatus MeasureIFSteps(bool vga, DSPL::VecReal32& levels);
    ReturnStatus NormalizeIFSteps(bool vga);
    ReturnStatus CapturePrbs(double centre, PrbsCapture& capture, DSPL::VecReal32& samples, double& offset,
                             bool& lo1HighSide);
    bool DumpRequested();
    void DumpIFStepNormData(bool vga, const DSPL::VecReal32& measured, const DSPL::VecReal32& reference,
                            ReturnStatus status);
    void DumpGainNORMData(const DSPL::VecReal32& withoutPreamp, const DSPL::VecReal32& withPreamp,
                          ReturnStatus status);
    int _captureWaitMs = 1000;
    std::array<char, 128> _plotTitle{};
};

}  // namespace OXV200_API
