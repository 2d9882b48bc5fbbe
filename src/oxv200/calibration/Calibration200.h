#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/CalibrationBase.h"
#include "interfaces/VNACalKitInfo.h"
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

    // ---- factory calibration: constant access (Calibration200Factory.cpp) ----
    // Each step passes its arguments to one constant. The Init steps of the LF path, the RF
    // attenuators, the IF channel response and the TG flatness switch the device object's
    // bypass (raw ADC readings, total path gain 0) on; their Save steps switch it off before
    // the constant is written, whatever the write then returns.
    ReturnStatus ReferenceOscillatorSetDacSetting(unsigned int dac) override;
    ReturnStatus ReferenceOscillatorGetDacSetting(unsigned int* dac) override;
    ReturnStatus ReferenceOscillatorSaveDacSetting() override;
    ReturnStatus ReferenceOscillatorRecallDacSetting() override;
    ReturnStatus CalLFSP_InitData(OXV_API::LFSPCALID id, bool preamp, int rows, int columns, double* freqs) override;
    ReturnStatus CalLFSP_SetData(OXV_API::LFSPCALID id, int configuration, int count, float* gains,
                                 double* points) override;
    ReturnStatus CalLFSP_GetData(OXV_API::LFSPCALID id, int configuration, int* count, float** gains, double** freqs,
                                 double** points) override;
    ReturnStatus CalLFSP_SaveData() override;
    ReturnStatus CalLFSP_RecallData() override;
    ReturnStatus CalRFSP_InitRF1dBAttenuatorData(bool preamp, int count, double* freqs) override;
    ReturnStatus CalRFSP_SetRF1dBAttenuatorData(int configuration, int count, float* gains, double* points) override;
    ReturnStatus CalRFSP_GetRF1dBAttenuatorData(int configuration, int* count, float** gains, double** freqs,
                                                double** points) override;
    ReturnStatus CalRFSP_SaveRF1dBAttenuatorData() override;
    ReturnStatus CalRFSP_RecallRF1dBAttenuatorData() override;
    ReturnStatus CalRFSP_InitRF10dBAttenuatorData(bool preamp, int count, double* freqs) override;
    ReturnStatus CalRFSP_SetRF10dBAttenuatorData(int configuration, int count, float* gains, double* points) override;
    ReturnStatus CalRFSP_GetRF10dBAttenuatorData(int configuration, int* count, float** gains, double** freqs,
                                                 double** points) override;
    ReturnStatus CalRFSP_SaveRF10dBAttenuatorData() override;
    ReturnStatus CalRFSP_RecallRF10dBAttenuatorData() override;
    ReturnStatus CalRFSP_InitRF20dBAttenuatorData(bool preamp, int count, double* freqs) override;
    ReturnStatus CalRFSP_SetRF20dBAttenuatorData(int configuration, int count, float* gains, double* points) override;
    ReturnStatus CalRFSP_GetRF20dBAttenuatorData(int configuration, int* count, float** gains, double** freqs,
                                                 double** points) override;
    ReturnStatus CalRFSP_SaveRF20dBAttenuatorData() override;
    ReturnStatus CalRFSP_RecallRF20dBAttenuatorData() override;
    ReturnStatus CalRFSPIFVgaNorm_GetCalData(int* count, float** readings) override;
    ReturnStatus CalRFSPIFVgaNorm_SaveCalData() override;
    ReturnStatus CalRFSPIFVgaNorm_RecallCalData() override;
    ReturnStatus CalRFSPIFAttenNorm_GetCalData(int* count, float** readings) override;
    ReturnStatus CalRFSPIFAttenNorm_SaveCalData() override;
    ReturnStatus CalRFSPIFAttenNorm_RecallCalData() override;
    // Sizes the constant, measures the ADC headroom and stores it; bypass on only after all
    // of that succeeded (a failing measurement returns its status with nothing stored).
    ReturnStatus CalRFSPGainNorm200_InitCalData(int count) override;
    ReturnStatus CalRFSPGainNorm200_SetCalData(int index, double frequency, float a, float b, float c) override;
    ReturnStatus CalRFSPGainNorm200_GetCalData(int index, double* frequency, float* a, float* b, float* c) override;
    ReturnStatus CalRFSPGainNorm200_SaveCalData() override;
    ReturnStatus CalRFSPGainNorm200_RecallCalData() override;
    ReturnStatus CalPRBSNorm200_GetCalData(int row, int* points, double** freqs, float** mags,
                                           float** phases) override;
    ReturnStatus CalPRBSNorm200_SaveCalData() override;
    ReturnStatus CalPRBSNorm200_RecallCalData() override;
    ReturnStatus CalHighPhase200_SetCenterFreq(double frequency) override;
    ReturnStatus CalHighPhase200_GetCalData(int row, int* points, double** freqs, float** mags,
                                            float** phases) override;
    ReturnStatus CalHighPhase200_SaveCalData() override;
    ReturnStatus CalHighPhase200_RecallCalData() override;
    ReturnStatus CalTGFlat_InitCalData(int count, double* freqs) override;
    ReturnStatus CalTGFlat_SetCalData(int count, double* freqs, int* loPower, int* dac0dB, int* dac10dBDown,
                                      float referenceLevel) override;
    ReturnStatus CalTGFlat_GetCalData(int* count, double** freqs, int** loPower, int** dac0dB, int** dac10dBDown,
                                      float* referenceLevel) override;
    ReturnStatus CalTGFlat_SetAttenData(OXV_API::TGCALID id, int count, int* codes) override;
    ReturnStatus CalTGFlat_GetAttenData(OXV_API::TGCALID id, int* count, int** codes) override;
    ReturnStatus CalTGFlat_SaveCalData() override;
    ReturnStatus CalTGFlat_RecallCalData() override;
    ReturnStatus CalIFCR_InitChRespData(int records, int points) override;
    ReturnStatus CalIFCR_SetChRespData(int record, double centre, double start, double step, int points,
                                       float* data) override;
    ReturnStatus CalIFCR_GetChRespData(int record, double* centre, double* start, double* step, int* points,
                                       float** data, double* offset, bool* lo1HighSide) override;
    ReturnStatus CalIFCR_SaveChRespData() override;
    ReturnStatus CalIFCR_RecallChRespData() override;
    ReturnStatus CalRFCR_InitRFChRespData(bool second, int offsetCount, double* offsets, int freqCount,
                                          double* freqs) override;
    ReturnStatus CalRFCR_SetRFChRespData(int row, int count, float* values) override;
    ReturnStatus CalRFCR_SaveChRespData() override;
    ReturnStatus CalRFCR_RecallChRespData() override;
    ReturnStatus CalGP_SetADCOverloadLevel(double frequency, float level) override;
    ReturnStatus CalGP_GetADCOverloadLevel(double frequency, float* level) override;
    // Keeps at most 49 characters of the text (longer texts are cut).
    ReturnStatus CAL_GP_SetTestVersion(char* text) override;

    // ---- factory calibration: hardware set-up, levels, band tables (Calibration200Tables.cpp) ----
    ReturnStatus CalLFSP_SetHWConfiguration(OXV_API::LFSPCALID id, int configuration) override;
    // The attenuator steps refuse a configuration the constant does not know (302) before
    // touching any hardware.
    ReturnStatus CalRFSP_SetHWConfigurationForRF1dBAttenuatorCal(int configuration) override;
    ReturnStatus CalRFSP_SetHWConfigurationForRF10dBAttenuatorCal(int configuration) override;
    ReturnStatus CalRFSP_SetHWConfigurationForRF20dBAttenuatorCal(int configuration) override;
    ReturnStatus CalRFSPGainNorm200_SetHWConfiguration(bool preamp, bool zeroAttenuation) override;
    ReturnStatus CalIFCR_SetHWConfiguration(int configuration) override;
    // Switches the tracking generator on (fine attenuator 0 dB, no bridge, DAC 200) also after
    // a failed set-up, whose status it returns.
    ReturnStatus CalTGFlat_SetHWConfiguration() override;
    ReturnStatus CalTGFlat_SetDAC(unsigned short value) override;
    ReturnStatus CalTGFlat_SetOutputPower(int level) override;
    ReturnStatus CalTGFlat_SetAttenuator(int dB) override;
    ReturnStatus CalLFSP_GetSignalLevel(OXV_API::LFSPCALID id, int configuration, float* level) override;
    ReturnStatus CalRFSP_GetSignalLevelForRF1dBAttenuatorCal(int configuration, float* level) override;
    ReturnStatus CalRFSP_GetSignalLevelForRF10dBAttenuatorCal(int configuration, float* level) override;
    ReturnStatus CalRFSP_GetSignalLevelForRF20dBAttenuatorCal(int configuration, float* level) override;
    ReturnStatus CalRFSPGainNorm200_GetSignalLevel(float* level) override;
    ReturnStatus CalGP_GetAdcPeakPowerWithCorrection(float* level) override;
    ReturnStatus CalGP_SelectSignalPath(int path) override;
    ReturnStatus CalLFSP_AdjustLFGainPower(bool preamp, float* level) override;
    // Band tables: 2N doubles (array new, the caller's); N counts the bands that start below
    // the unit's maximum centre frequency, the first always.
    ReturnStatus CalGP_GetNumFreqBands(int* count) override;
    ReturnStatus CalGP_GetFreqBandTable(double** table) override;
    ReturnStatus CalGP_GetUserFreqBandTable(double** table) override;
    ReturnStatus CalGP_GetAdjustFreqBandTable(double** table) override;
    ReturnStatus CalRFCR_GetNumRFFreqs(int* count) override;
    ReturnStatus CalRFCR_GetRFFreqs(double** freqs) override;
    // The spread of the IF channel response of the RF paths (types 0 and 1): the offset of its
    // largest level from the point nearest the IF centre (MHz) and the level difference (dB);
    // both -1 when the constant is not valid or holds no points.
    void GetIFChRespCalDiffMaxToCenter(OXV_API::ChannelCorrectionType type, double* freqOffsetMHz,
                                       double* levelDiffdB);

    // ---- VCO tuning tables, LO1 output level, LO1 reference table (Calibration200Vco.cpp) ----
    ReturnStatus CAL_LO1VCO_DeriveTuningTable() override;
    // `count`: on entry the number of entries `entries` has room for, on return the number of
    // the table's entries; a table larger than the room gives 302 with nothing copied.
    ReturnStatus CAL_LO1VCO_GetTuningTable(int& count, OXV_API::VcoBandTableEntry* entries) override;
    ReturnStatus CAL_LO1VCO_SaveTuningTable() override;
    ReturnStatus CAL_LO1VCO_RecallTuningTable() override;
    ReturnStatus CAL_TGVCO_DeriveTuningTable() override;
    ReturnStatus CAL_TGVCO_GetTuningTable(int& count, OXV_API::VcoBandTableEntry* entries) override;
    ReturnStatus CAL_TGVCO_SaveTuningTable() override;
    ReturnStatus CAL_TGVCO_RecallTuningTable() override;
    ReturnStatus CalLO1Level_SetOutputPower(double frequency, int power, int aux) override;
    ReturnStatus CalLO1Level_SaveCalData(int count, double* freqs, int* power, int* aux) override;
    ReturnStatus CalLO1Level_GetCalData(int* count, double** freqs, int** power, int** aux) override;
    ReturnStatus CalLO1Level_GetOutputLevel(double frequency, int& power, int& aux) override;
    ReturnStatus CalLO1Level_ForceMinPowerLevelAndUpdateCalibrationFile() override;
    ReturnStatus CalLO1MFCLevel_SetOutputPower(double frequency, int power, int aux) override;
    ReturnStatus CalLO1MFCLevel_SaveCalData(int count, double* freqs, int* power, int* aux) override;
    ReturnStatus CalLO1MFCLevel_GetCalData(int* count, double** freqs, int** power, int** aux) override;
    ReturnStatus CalLO1MFCLevel_GetOutputLevel(double frequency, int& power, int& aux) override;
    ReturnStatus CalLO1RefFreq_Import(std::string path) override;
    ReturnStatus CalLO1RefFreq_Export(std::string path) override;
    ReturnStatus CalLO1RefFreq_GetNumFreqPoints(int& count) override;
    ReturnStatus CalLO1RefFreq_GetTableEntry(int index, double& core, double& reference, double& range,
                                             int& offset) override;

    // ---- MFC CW calibration write-out (Calibration200MfcCw.cpp) ----
    // Packs "config.txt" and the CSV tables of `directory` (ending in a separator) into
    // <serial>.zip there, checks that it fits the MFC file system (3409 otherwise), and only
    // then formats that file system, stores the archive as "zr_mfc-cw-adjust.zip" and records
    // the serial. A serial that is not a safe name gives 302 with nothing written.
    ReturnStatus CalGP_MFC_CSOWriteCalData(const char* directory) override;
    ReturnStatus AssembleCSOVNAData(const char*, const char*, int, int, bool) override { return OXV_API::Status::kOk; }
    ReturnStatus ProcessCSOVNAData(const char*, int) override { return OXV_API::Status::kOk; }
    ReturnStatus CalGP_MFC_CSOConvertCalData() override { return OXV_API::Status::kOk; }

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
    // The tone's level in dBm: at the 28 MHz digital IF, or at the tuned frequency on the LF
    // path, averaged over 1 to 32 records by the first one's level. A first record flagged for
    // overrange (9000) or an unlock (9001) still gives the level, with that status; a run, wait
    // or fetch that fails leaves `level` unchanged. A later record that fails ends the
    // averaging with the records taken so far and its status.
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
    // A capture waits for its record as long as the capture takes at the ADC rate and this
    // margin more (1000 ms; tests on a loaded machine raise it).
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
    std::int64_t VnaOnePortCalDateTime() const override;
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
    // One VCO tuning-table derivation (LO1 or tracking generator).
    struct VcoDerivation;
    ReturnStatus DeriveVcoTable(const VcoDerivation& plan, VcoCalibTables& constant, const std::string& dumpPath);
    ReturnStatus GetVcoTable(VcoCalibTables& constant, int& count, OXV_API::VcoBandTableEntry* entries);
    // The attenuator steps' common set-up.
    template <class Constant>
    ReturnStatus SetupForAttenuatorCal(Constant& constant, int configuration);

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
    int _captureWaitMs = 1000;  // the margin beyond the capture's own length
    std::array<char, 128> _plotTitle{};
};

}  // namespace OXV200_API
