#pragma once

#include <string>

#include "base/StatusCodes.h"
#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/ProductTypes.h"
#include "dspl/infra/Vector.h"

namespace DSPL {
class MatReal64;
}  // namespace DSPL

namespace OXV_API {

class DataManagerBase;
class RFControlBase;
class cHW;
class cUSBControlBase;
class IQConsumerInterface;
class CalibrationBaseConstants;
class ChannelCorrectionBase;

// The channel-correction parameters taken from a recorded file for replay: the raw inverse
// response (frequencies Hz, magnitudes dB, phases degrees, as the channel correction's
// SetRawInverseChannelResp takes them), whether correction was on in the file, and four
// values of which the compact series reads the first two (the recording's tuned centre
// frequency and its centre-frequency offset).
struct CCParametersForStreaming {
    DSPL::VecReal32 frequencies;
    DSPL::VecReal32 magnitudes;
    DSPL::VecReal32 phases;
    bool enabled = false;
    double tunedCenterFreq = 0.0;
    double centerFreqOffset = 0.0;
    double value3 = 0.0;
    double value4 = 0.0;
};

// The product calibration: initialises the product's calibration, prepares channel
// correction before each run, runs the alignment, and carries every factory calibration step
// of either series. A step the connected product lacks answers 9901 "Command is not supported
// by this instrument." and changes nothing, so the calibration entry points need no knowledge
// of the series. The device object owns one per connection (OXV100_API::cCalibration100,
// OXV200_API::cCalibration200).
//
// Order of use by the device object: construction (product set-up), initialize (post-connect
// set-up), setCCFromStreaming, then SetupBeforeRun and GetCurrentChannelCorrectionDsp before
// every run.
//
// Threads: called on the callers' threads by the device object and the calibration entry
// points; no lock of its own (the device object serialises runs, RF control its registers).
class CalibrationBase {
public:
    CalibrationBase(DataManagerBase& dataManager, RFControlBase& rf, cHW& hw, cUSBControlBase& usb,
                    IQConsumerInterface& iqConsumer)
        : _dataManager(dataManager), _rf(rf), _hw(hw), _usb(usb), _iqConsumer(iqConsumer) {}
    virtual ~CalibrationBase() = default;
    CalibrationBase(const CalibrationBase&) = delete;
    CalibrationBase& operator=(const CalibrationBase&) = delete;

    virtual void initialize() {}
    virtual void SetupBeforeRun(bool& /*correctionEnabled*/) {}
    // Every product has these.
    virtual CalibrationBaseConstants* GetCalibConstants() = 0;
    virtual ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() = 0;
    virtual ReturnStatus SetChannelCorrectionExternalGain(double dB) = 0;
    virtual ChannelCorrectionBase* GetCurrentChannelCorrectionDsp() { return nullptr; }
    virtual ChannelCorrectionBase* SelectChannelCorrectionDsp() { return nullptr; }
    virtual ConfigType GetCurrentSignalPathConfig() { return kConfigNone; }
    virtual ReturnStatus ConfigureNormSource(NORMSRCCFG) { return Status::kNotSupported; }
    virtual void EnableChannelResponseCorrection(bool) {}
    virtual void EnableRFPathCorrection(bool) {}
    virtual bool getCCFromStreaming() { return false; }
    virtual void setCCFromStreaming(bool) {}
    virtual CCParametersForStreaming* getCCParametersForStreaming() { return &_ccParametersForStreaming; }

// The calibration steps (slots 16 to 209), each answering 9901 here: (operation, arguments).
// Families by prefix: CalGP_ general measurements; RunAlignment and its limits; CAL_VNA_OnePort_
// (larger series); ReferenceOscillator; CAL_LO1VCO_, CAL_TGVCO_ (larger); CalLFSP_, CalRFSP_
// signal-path gains; CalRFSPIFVgaNorm_, CalRFSPIFAttenNorm_, CalRFCR_, the ...200 families,
// CalTGFlat_, CalLO1Level_, CalLO1MFCLevel_, CalLO1RefFreq_, MeasureADCHeadroom (larger);
// CalIFCR_ IF channel response; the ...100 families and TestCalibration (compact).
#define OXV_CALIBRATION_STEPS(X) \
    X(CalGP_GetAdcPeakPowerWithCorrection, (float*)) \
    X(CalGP_GetAdcPeakPower, (float*)) \
    X(CalGP_GetAdcAveragePowerRaw, (float*)) \
    X(CalGP_GetAdcAveragePowerRaw, (float*, int*, int*)) \
    X(CalGP_SetAdcAveragePowerNumPoints, (int)) \
    X(CalGP_SelectSignalPath, (int)) \
    X(CalGP_SetADCOverloadLevel, (double, float)) \
    X(CalGP_GetADCOverloadLevel, (double, float*)) \
    X(Get_Cal_Warmup, (bool*)) \
    X(Set_Cal_Warmup, (bool)) \
    X(CAL_GP_SetTestVersion, (char*)) \
    X(RunAlignment, ()) \
    X(GetUpperAlignmentTempDiffCelsius, (double*)) \
    X(GetLowerAlignmentTempDiffCelsius, (double*)) \
    X(GetMinutesForFirstAlignment, (int*)) \
    X(GetMinutesForOtherAlignment, (int*)) \
    X(CalGP_MFC_CSOWriteCalData, (const char*)) \
    X(AssembleCSOVNAData, (const char*, const char*, int, int, bool)) \
    X(ProcessCSOVNAData, (const char*, int)) \
    X(CalGP_MFC_CSOConvertCalData, ()) \
    X(CalGP_GetNumFreqBands, (int*)) \
    X(CalGP_GetFreqBandTable, (double**)) \
    X(CalGP_GetUserFreqBandTable, (double**)) \
    X(CalGP_GetAdjustFreqBandTable, (double**)) \
    X(CAL_VNA_OnePort_InitCalData, (int, int, double*, VNA_OnePortCal_CalKitInfo&)) \
    X(CAL_VNA_OnePort_MeasureStandard, (VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID)) \
    X(CAL_VNA_OnePort_SetCalData, (VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID, int, double*, double*, double*)) \
    X(CAL_VNA_OnePort_GetCalData, (VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID, int&, double*&, double*&, double*&)) \
    X(CAL_VNA_OnePort_GetCalFreqs, (int*, double**)) \
    X(CAL_VNA_OnePort_GetStandardCalData, (VNASrcPowerLevel, DSPL::iVNAOnePortCalibConstant::VNA1P_STDID, int*, double**, double**, double**, double**)) \
    X(CAL_VNA_OnePort_GetCalData, (VNASrcPowerLevel, DSPL::VecReal64&, DSPL::MatReal64&, DSPL::MatReal64&, DSPL::MatReal64&)) \
    X(CAL_VNA_OnePort_SetHWConfiguration, (VNASrcPowerLevel)) \
    X(CAL_VNA_OnePort_GetHWConfiguration, (VNA_OnePortCal_HwConfig&, VNASrcPowerLevel)) \
    X(CAL_VNA_OnePort_GPTestStep, (VNATestType, double, double, double, double)) \
    X(CAL_VNA_OnePort_GetNumFreq_Test, (bool, int&)) \
    X(CAL_VNA_OnePort_SaveCalData, ()) \
    X(CAL_VNA_OnePort_RecallCalData, ()) \
    X(CAL_VNA_OnePort_SetFrequency, (double)) \
    X(CAL_VNA_OnePort_MeasureReflectionCoefficient, (double*, double*)) \
    X(CAL_VNA_OnePort_GetCalibKitInfo, (VNA_OnePortCal_CalKitInfo&)) \
    X(CAL_VNA_OnePort_IsCalDataValid, (bool&, VNASrcPowerLevel)) \
    X(ReferenceOscillatorSetDacSetting, (unsigned int)) \
    X(ReferenceOscillatorGetDacSetting, (unsigned int*)) \
    X(ReferenceOscillatorGetTemperature, (double*)) \
    X(ReferenceOscillatorSaveDacSetting, ()) \
    X(ReferenceOscillatorRecallDacSetting, ()) \
    X(CAL_LO1VCO_DeriveTuningTable, ()) \
    X(CAL_LO1VCO_GetTuningTable, (int&, VcoBandTableEntry*)) \
    X(CAL_LO1VCO_SaveTuningTable, ()) \
    X(CAL_LO1VCO_RecallTuningTable, ()) \
    X(CAL_TGVCO_DeriveTuningTable, ()) \
    X(CAL_TGVCO_GetTuningTable, (int&, VcoBandTableEntry*)) \
    X(CAL_TGVCO_SaveTuningTable, ()) \
    X(CAL_TGVCO_RecallTuningTable, ()) \
    X(CalLFSP_InitData, (LFSPCALID, bool, int, int, double*)) \
    X(CalLFSP_SetHWConfiguration, (LFSPCALID, int)) \
    X(CalLFSP_GetSignalLevel, (LFSPCALID, int, float*)) \
    X(CalLFSP_SetData, (LFSPCALID, int, int, float*, double*)) \
    X(CalLFSP_GetData, (LFSPCALID, int, int*, float**, double**, double**)) \
    X(CalLFSP_SaveData, ()) \
    X(CalLFSP_RecallData, ()) \
    X(CalLFSP_AdjustLFGainPower, (bool, float*)) \
    X(CalRFSP_SetHWConfigurationForRF1dBAttenuatorCal, (int)) \
    X(CalRFSP_GetSignalLevelForRF1dBAttenuatorCal, (int, float*)) \
    X(CalRFSP_InitRF1dBAttenuatorData, (bool, int, double*)) \
    X(CalRFSP_SetRF1dBAttenuatorData, (int, int, float*, double*)) \
    X(CalRFSP_GetRF1dBAttenuatorData, (int, int*, float**, double**, double**)) \
    X(CalRFSP_SaveRF1dBAttenuatorData, ()) \
    X(CalRFSP_RecallRF1dBAttenuatorData, ()) \
    X(CalRFSP_SetHWConfigurationForRF20dBAttenuatorCal, (int)) \
    X(CalRFSP_GetSignalLevelForRF20dBAttenuatorCal, (int, float*)) \
    X(CalRFSP_InitRF20dBAttenuatorData, (bool, int, double*)) \
    X(CalRFSP_SetRF20dBAttenuatorData, (int, int, float*, double*)) \
    X(CalRFSP_GetRF20dBAttenuatorData, (int, int*, float**, double**, double**)) \
    X(CalRFSP_SaveRF20dBAttenuatorData, ()) \
    X(CalRFSP_RecallRF20dBAttenuatorData, ()) \
    X(CalRFSP_SetHWConfigurationForRF10dBAttenuatorCal, (int)) \
    X(CalRFSP_GetSignalLevelForRF10dBAttenuatorCal, (int, float*)) \
    X(CalRFSP_InitRF10dBAttenuatorData, (bool, int, double*)) \
    X(CalRFSP_SetRF10dBAttenuatorData, (int, int, float*, double*)) \
    X(CalRFSP_GetRF10dBAttenuatorData, (int, int*, float**, double**, double**)) \
    X(CalRFSP_SaveRF10dBAttenuatorData, ()) \
    X(CalRFSP_RecallRF10dBAttenuatorData, ()) \
    X(CalRFSPIFVgaNorm_Calibrate, ()) \
    X(CalRFSPIFVgaNorm_Normalize, ()) \
    X(CalRFSPIFVgaNorm_GetCalData, (int*, float**)) \
    X(CalRFSPIFVgaNorm_SaveCalData, ()) \
    X(CalRFSPIFVgaNorm_RecallCalData, ()) \
    X(CalRFSPIFAttenNorm_Calibrate, ()) \
    X(CalRFSPIFAttenNorm_Normalize, ()) \
    X(CalRFSPIFAttenNorm_GetCalData, (int*, float**)) \
    X(CalRFSPIFAttenNorm_SaveCalData, ()) \
    X(CalRFSPIFAttenNorm_RecallCalData, ()) \
    X(CalIFCR_InitChRespData, (int, int)) \
    X(CalIFCR_SetHWConfiguration, (int)) \
    X(CalIFCR_SetChRespData, (int, double, double, double, int, float*)) \
    X(CalIFCR_GetChRespData, (int, double*, double*, double*, int*, float**, double*, bool*)) \
    X(CalIFCR_SaveChRespData, ()) \
    X(CalIFCR_RecallChRespData, ()) \
    X(CalRFCR_GetNumRFFreqs, (int*)) \
    X(CalRFCR_GetRFFreqs, (double**)) \
    X(CalRFCR_InitRFChRespData, (bool, int, double*, int, double*)) \
    X(CalRFCR_SetRFChRespData, (int, int, float*)) \
    X(CalRFCR_SaveChRespData, ()) \
    X(CalRFCR_RecallChRespData, ()) \
    X(CalRFSPGainNorm200_InitCalData, (int)) \
    X(CalRFSPGainNorm200_SetHWConfiguration, (bool, bool)) \
    X(CalRFSPGainNorm200_GetSignalLevel, (float*)) \
    X(CalRFSPGainNorm200_GetCalData, (int, double*, float*, float*, float*)) \
    X(CalRFSPGainNorm200_SetCalData, (int, double, float, float, float)) \
    X(CalRFSPGainNorm200_SaveCalData, ()) \
    X(CalRFSPGainNorm200_RecallCalData, ()) \
    X(CalRFSPGainNorm200_Normalize, ()) \
    X(CalPRBSNorm200_Calibrate, ()) \
    X(CalPRBSNorm200_GetCalData, (int, int*, double**, float**, float**)) \
    X(CalPRBSNorm200_SaveCalData, ()) \
    X(CalPRBSNorm200_RecallCalData, ()) \
    X(CalPRBSNorm200_Normalize, ()) \
    X(NormHDR_PRBS200_Run, ()) \
    X(CalHighPhase200_Calibrate, ()) \
    X(CalHighPhase200_GetCalData, (int, int*, double**, float**, float**)) \
    X(CalHighPhase200_SaveCalData, ()) \
    X(CalHighPhase200_RecallCalData, ()) \
    X(CalHighPhase200_SetCenterFreq, (double)) \
    X(CalTGFlat_InitCalData, (int, double*)) \
    X(CalTGFlat_SetHWConfiguration, ()) \
    X(CalTGFlat_GetCalData, (int*, double**, int**, int**, int**, float*)) \
    X(CalTGFlat_SetCalData, (int, double*, int*, int*, int*, float)) \
    X(CalTGFlat_GetAttenData, (TGCALID, int*, int**)) \
    X(CalTGFlat_SetAttenData, (TGCALID, int, int*)) \
    X(CalTGFlat_SaveCalData, ()) \
    X(CalTGFlat_RecallCalData, ()) \
    X(CalTGFlat_SetDAC, (unsigned short)) \
    X(CalTGFlat_SetOutputPower, (int)) \
    X(CalTGFlat_SetAttenuator, (int)) \
    X(CalLO1Level_ForceMinPowerLevelAndUpdateCalibrationFile, ()) \
    X(CalLO1Level_SetOutputPower, (double, int, int)) \
    X(CalLO1Level_SaveCalData, (int, double*, int*, int*)) \
    X(CalLO1Level_GetCalData, (int*, double**, int**, int**)) \
    X(CalLO1Level_GetOutputLevel, (double, int&, int&)) \
    X(CalLO1MFCLevel_SetOutputPower, (double, int, int)) \
    X(CalLO1MFCLevel_SaveCalData, (int, double*, int*, int*)) \
    X(CalLO1MFCLevel_GetCalData, (int*, double**, int**, int**)) \
    X(CalLO1MFCLevel_GetOutputLevel, (double, int&, int&)) \
    X(CalLO1RefFreq_Import, (std::string)) \
    X(CalLO1RefFreq_Export, (std::string)) \
    X(CalLO1RefFreq_GetNumFreqPoints, (int&)) \
    X(CalLO1RefFreq_GetTableEntry, (int, double&, double&, double&, int&)) \
    X(MeasureADCHeadroom, ()) \
    X(ReferenceOscillatorCalibrateDacSetting, (unsigned int*)) \
    X(CalLFSP_InitLFVgaData, (int, int, int*, int, double*)) \
    X(CalLFSP_SetHWConfigurationForLFVgaCal, (int)) \
    X(CalLFSP_GetSignalLevelForLFVgaCal, (int, float*)) \
    X(CalLFSP_AdjustLFGainPower, (float*)) \
    X(CalLFSP_SetLFVgaLevelData, (int, float*)) \
    X(CalLFSP_SetLFVgaLevelDataByFreq, (int, int, float*)) \
    X(CalLFSP_GetLFVgaLevelData, (int*, float**)) \
    X(CalLFSP_GetLFVgaLevelDataByFreqVgaIdList, (int*, int**)) \
    X(CalLFSP_GetLFVgaLevelDataByFreq, (int, int*, float**, double**)) \
    X(CalLFSP_SaveLFVgaData, ()) \
    X(CalLFSP_RecallLFVgaData, ()) \
    X(CalRFSP_SetHWConfigurationForIFVgaCal, (int)) \
    X(CalRFSP_GetSignalLevelForIFVgaCal, (int, float*)) \
    X(CalRFSP_InitIFVgaData, (int)) \
    X(CalRFSP_SetIFVgaData, (int, float*)) \
    X(CalRFSP_GetIFVgaData, (int*, float**)) \
    X(CalRFSP_SaveIFVgaData, ()) \
    X(CalRFSP_RecallIFVgaData, ()) \
    X(CalRFSP_SetHWConfigurationForRFAttenuatorCal, (int)) \
    X(CalRFSP_GetSignalLevelForRFAttenuatorCal, (int, float*)) \
    X(CalRFSP_InitRFAttenuatorData, (int, double*)) \
    X(CalRFSP_SetRFAttenuatorData, (int, int, float*)) \
    X(CalRFSP_GetRFAttenuatorData, (int, int*, float**, double**)) \
    X(CalRFSP_SaveRFAttenuatorData, ()) \
    X(CalRFSP_RecallRFAttenuatorData, ()) \
    X(CalRFSP_SetHWConfigurationForRFGainCal, (int)) \
    X(CalRFSP_GetSignalLevelForRFGainCal, (int, float*)) \
    X(CalRFSP_InitRFGainData, (int, double*)) \
    X(CalRFSP_AdjustRFGainPower, (float*)) \
    X(CalRFSP_SetRFGainData, (int, int, float*)) \
    X(CalRFSP_GetRFGainData, (int, int*, float**, double**)) \
    X(CalRFSP_SaveRFGainData, ()) \
    X(CalRFSP_RecallRFGainData, ()) \
    X(CalRFSPGainNorm100_Calibrate, ()) \
    X(CalRFSPGainNorm100_Normalize, ()) \
    X(CalRFSPGainNorm100_GetCalData, (int, int*, double**, float**)) \
    X(CalRFSPGainNorm100_SaveCalData, ()) \
    X(CalRFSPGainNorm100_RecallCalData, ()) \
    X(CalIFCRNorm100_Calibrate, ()) \
    X(CalIFCRNorm100_GetCalData, (int, int*, double**, float**)) \
    X(CalIFCRNorm100_SaveCalData, ()) \
    X(CalIFCRNorm100_RecallCalData, ()) \
    X(CalIFCRNorm100_Normalize, ()) \
    X(TestCalibration, (int, int, double, double))

#define OXV_DECLARE_CALIBRATION_STEP(name, params) \
    virtual ReturnStatus name params { return Status::kNotSupported; }
    OXV_CALIBRATION_STEPS(OXV_DECLARE_CALIBRATION_STEP)
#undef OXV_DECLARE_CALIBRATION_STEP

    // When the factory VNA one-port calibration was made (seconds since the epoch): the
    // Date-Time of its constant file's header when the file was read, else 0.
    virtual std::int64_t VnaOnePortCalDateTime() const { return 0; }

    // Set from the process-wide calibration mode before the device object connects; read by
    // the compact frequency-plan decision.
    void SetCalibrationMode(bool on) { _calibrationMode = on; }
    bool GetCalibrationMode() const { return _calibrationMode; }

    // The peak-power measurement options of the calibration entry points (the larger series'
    // peak-power measurements read them).
    void SetPeakPowerAveraging(bool on) { _peakPowerAveraging = on; }
    bool GetPeakPowerAveraging() const { return _peakPowerAveraging; }
    void SetPeakPowerWideSearch(bool on) { _peakPowerWideSearch = on; }
    bool GetPeakPowerWideSearch() const { return _peakPowerWideSearch; }

protected:
    DataManagerBase& _dataManager;
    RFControlBase& _rf;
    cHW& _hw;
    cUSBControlBase& _usb;
    IQConsumerInterface& _iqConsumer;
    bool _calibrationMode = false;
    bool _peakPowerAveraging = true;
    bool _peakPowerWideSearch = false;
    CCParametersForStreaming _ccParametersForStreaming;
};

}  // namespace OXV_API
