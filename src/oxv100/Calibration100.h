#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "interfaces/CalibrationBase.h"
#include "oxv100/ChannelCorrection.h"
#include "oxv100/ChannelCorrectionSetup100.h"
#include "dspl/infra/Matrix.h"
#include "oxv100/calibration/CalibrationConstants100.h"
#include "oxv100/calibration/IFNormCorrection.h"

namespace OXV100_API {

// The compact series' calibration: owns the calibration constants (handed to the hardware
// model at construction), turns them into four channel-correction engines (RF path through
// either first IF, LF path in either gain mode) plus one for replayed files and two IF
// normalizations (one per first IF), and before every run picks and configures the engine
// that serves the current tuning. It also carries the ADC measurement primitives and the
// hardware set-up that the alignment and the factory steps are built on.
//
// Lifecycle: constructed by the device object's product set-up at connect, initialize() in
// the post-connect set-up (loads the constants from the instrument's calibration-config
// blocks; missing or damaged constants leave correction off and the nominal gains in force),
// SetupBeforeRun before every run, destroyed with the device object.
//
// Threads: no lock of its own. Everything runs on the caller's thread under the device
// object's serialisation: the run preparation, or a calibration or alignment entry point
// (which must not overlap other acquisitions). The engines' own rules apply (ChannelCorrection.h).
// Not final: tests derive from it to give a step another behaviour.
class cCalibration100 : public OXV_API::CalibrationBase {
public:
    // Alignment limits the device object schedules alignments with.
    static constexpr double kAlignmentTempDiffCelsius = 3.0;
    static constexpr std::int32_t kMinutesForFirstAlignment = 30;
    static constexpr std::int32_t kMinutesForOtherAlignment = 60;
    // The ADC capture length of the power measurements until one is set.
    static constexpr std::int64_t kDefaultAdcCaptureLength = 8192;

    cCalibration100(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf, OXV_API::cHW& hw,
                    OXV_API::cUSBControlBase& usb, OXV_API::IQConsumerInterface& iqConsumer);
    ~cCalibration100() override;

    // The compact calibration in use, for the calibration self test; null when none exists.
    static cCalibration100* Current();

    // ---- the calibration interface ----
    void initialize() override;
    void SetupBeforeRun(bool& correctionEnabled) override;
    OXV_API::CalibrationBaseConstants* GetCalibConstants() override { return _constants.get(); }
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override;
    ReturnStatus SetChannelCorrectionExternalGain(double dB) override;
    OXV_API::ChannelCorrectionBase* GetCurrentChannelCorrectionDsp() override { return _current; }
    OXV_API::ChannelCorrectionBase* SelectChannelCorrectionDsp() override;
    OXV_API::ConfigType GetCurrentSignalPathConfig() override;
    void EnableRFPathCorrection(bool on) override;
    bool getCCFromStreaming() override { return _ccFromStreaming; }
    void setCCFromStreaming(bool on) override { _ccFromStreaming = on; }

    ReturnStatus CalGP_GetAdcPeakPower(float* dBm) override;
    ReturnStatus CalGP_GetAdcAveragePowerRaw(float* dBm) override;
    ReturnStatus CalGP_GetAdcAveragePowerRaw(float* dBm, int* maxCode, int* minCode) override;
    ReturnStatus CalGP_SetAdcAveragePowerNumPoints(int points) override;
    ReturnStatus CalGP_SelectSignalPath(int path) override;
    ReturnStatus Get_Cal_Warmup(bool*) override { return OXV_API::Status::kOk; }
    ReturnStatus Set_Cal_Warmup(bool) override { return OXV_API::Status::kOk; }
    // The alignment: CalIFCRNorm100_Normalize.
    ReturnStatus RunAlignment() override { return CalIFCRNorm100_Normalize(); }
    // Measures the IF response with the internal normalization source at the two alignment
    // frequencies and refreshes both IF normalizations; the instrument is returned to its
    // centre frequency and reference level whatever the outcome.
    ReturnStatus CalIFCRNorm100_Normalize() override;
    ReturnStatus GetUpperAlignmentTempDiffCelsius(double* celsius) override;
    ReturnStatus GetLowerAlignmentTempDiffCelsius(double* celsius) override;
    ReturnStatus GetMinutesForFirstAlignment(int* minutes) override;
    ReturnStatus GetMinutesForOtherAlignment(int* minutes) override;

    // ---- factory calibration steps (Calibration100Steps.cpp) ----
    // Reference oscillator DAC.
    ReturnStatus ReferenceOscillatorSetDacSetting(unsigned int dac) override;
    ReturnStatus ReferenceOscillatorGetDacSetting(unsigned int* dac) override;
    ReturnStatus ReferenceOscillatorGetTemperature(double* celsius) override;
    ReturnStatus ReferenceOscillatorSaveDacSetting() override;
    ReturnStatus ReferenceOscillatorRecallDacSetting() override;
    // With an external reference connected: finds the DAC value at which the oscillator's
    // tuning voltage (voltage-sensor channel 6) equals the one the reference locks it to. The
    // value is written to the DAC and reported, not stored.
    ReturnStatus ReferenceOscillatorCalibrateDacSetting(unsigned int* dac) override;
    // LF path VGA.
    ReturnStatus CalLFSP_AdjustLFGainPower(bool unused, float* dBm) override;
    ReturnStatus CalLFSP_InitLFVgaData(int count, int ids, int* idList, int freqCount, double* freqs) override;
    ReturnStatus CalLFSP_SetHWConfigurationForLFVgaCal(int index) override;
    ReturnStatus CalLFSP_GetSignalLevelForLFVgaCal(int index, float* level) override;
    ReturnStatus CalLFSP_SetLFVgaLevelData(int count, float* gains) override;
    ReturnStatus CalLFSP_SetLFVgaLevelDataByFreq(int vgaId, int count, float* gains) override;
    ReturnStatus CalLFSP_GetLFVgaLevelData(int* count, float** gains) override;
    ReturnStatus CalLFSP_GetLFVgaLevelDataByFreqVgaIdList(int* count, int** ids) override;
    ReturnStatus CalLFSP_GetLFVgaLevelDataByFreq(int vgaId, int* count, float** gains, double** freqs) override;
    ReturnStatus CalLFSP_SaveLFVgaData() override;
    ReturnStatus CalLFSP_RecallLFVgaData() override;
    // IF VGA.
    ReturnStatus CalRFSP_SetHWConfigurationForIFVgaCal(int index) override;
    ReturnStatus CalRFSP_GetSignalLevelForIFVgaCal(int index, float* level) override;
    ReturnStatus CalRFSP_InitIFVgaData(int count) override;
    ReturnStatus CalRFSP_SetIFVgaData(int count, float* gains) override;
    ReturnStatus CalRFSP_GetIFVgaData(int* count, float** gains) override;
    ReturnStatus CalRFSP_SaveIFVgaData() override;
    ReturnStatus CalRFSP_RecallIFVgaData() override;
    // RF step attenuator.
    ReturnStatus CalRFSP_SetHWConfigurationForRFAttenuatorCal(int index) override;
    ReturnStatus CalRFSP_GetSignalLevelForRFAttenuatorCal(int index, float* level) override;
    ReturnStatus CalRFSP_InitRFAttenuatorData(int count, double* freqs) override;
    ReturnStatus CalRFSP_SetRFAttenuatorData(int row, int count, float* gains) override;
    ReturnStatus CalRFSP_GetRFAttenuatorData(int row, int* count, float** gains, double** freqs) override;
    ReturnStatus CalRFSP_SaveRFAttenuatorData() override;
    ReturnStatus CalRFSP_RecallRFAttenuatorData() override;
    // RF path gain.
    ReturnStatus CalRFSP_SetHWConfigurationForRFGainCal(int config) override;
    ReturnStatus CalRFSP_GetSignalLevelForRFGainCal(int config, float* level) override;
    ReturnStatus CalRFSP_InitRFGainData(int count, double* freqs) override;
    ReturnStatus CalRFSP_AdjustRFGainPower(float* dBm) override;
    ReturnStatus CalRFSP_SetRFGainData(int config, int count, float* gains) override;
    ReturnStatus CalRFSP_GetRFGainData(int config, int* count, float** gains, double** freqs) override;
    ReturnStatus CalRFSP_SaveRFGainData() override;
    ReturnStatus CalRFSP_RecallRFGainData() override;
    // IF channel response.
    ReturnStatus CalIFCR_InitChRespData(int rows, int points) override;
    ReturnStatus CalIFCR_SetChRespData(int row, double rfFreq, double start, double step, int count,
                                       float* data) override;
    ReturnStatus CalIFCR_GetChRespData(int row, double* rfFreq, double* start, double* step, int* count,
                                       float** data, double* ctrFreqOffset, bool* lo1HighSide) override;
    ReturnStatus CalIFCR_SaveChRespData() override;
    ReturnStatus CalIFCR_RecallChRespData() override;
    ReturnStatus CalIFCR_Recall_ChRespData() { return CalIFCR_RecallChRespData(); }
    // The two normalizations measured with the internal source.
    ReturnStatus CalRFSPGainNorm100_Calibrate() override;
    ReturnStatus CalRFSPGainNorm100_Normalize() override;
    ReturnStatus CalRFSPGainNorm100_GetCalData(int row, int* count, double** freqs, float** data) override;
    ReturnStatus CalRFSPGainNorm100_SaveCalData() override;
    ReturnStatus CalRFSPGainNorm100_RecallCalData() override;
    ReturnStatus CalIFCRNorm100_Calibrate() override;
    ReturnStatus CalIFCRNorm100_GetCalData(int row, int* count, double** freqs, float** data) override;
    ReturnStatus CalIFCRNorm100_SaveCalData() override;
    ReturnStatus CalIFCRNorm100_RecallCalData() override;
    // The calibration test bench (CalibrationTest), handed this object for the call.
    ReturnStatus TestCalibration(int test, int second, double a, double b) override;

    // The constant of calibration-config block `kind` (1 to 8) read from / written to a file;
    // 302 for another kind.
    ReturnStatus RecallCalDataFromFile(int kind, char* path);
    ReturnStatus SaveCalDataToFile(int kind, char* path);
    // The RF path gain normalization measured with the internal source: 3 rows (configurations
    // 1 to 3) by the constant's frequencies, dBm.
    ReturnStatus CalRFSPGainNorm100_Measure(DSPL::MatReal32& data);
    // Appends (or, past 1,000,000 bytes, starts anew) one gain-normalization record to `path`
    // (an engineering file name); write errors are ignored.
    void DumpGainNormData(const char* path, const DSPL::MatReal32& data);

    // How the reference-oscillator calibration waits: a synchronized sleep (RF control) and a
    // plain one. Tests make both instant.
    struct SleepHooks {
        std::function<void(std::uint32_t ms)> synchronized;
        std::function<void(std::uint32_t ms)> plain;
    };
    void SetSleepHooksForTesting(SleepHooks hooks) { _sleepHooks = std::move(hooks); }

    OXV_API::DataManagerBase& DataManager() { return _dataManager; }
    OXV_API::cHW& HW() { return _hw; }

    // ---- compact only ----
    // Loads engine `type` (ChannelCorrectionType) from the constants; 302 for another type.
    ReturnStatus SetChannelCorrectionParameterFromCalibConst(std::int32_t type);
    // Gives both IF normalizations their factory reference from the constants (empty
    // references when the constant is not usable).
    ReturnStatus SetIFNormCorrectionFromCalibConst();
    // The normalization index of a first-IF path: 0 for the high first IF, 1 otherwise.
    static std::int32_t GetChanNormByFirstIFPath(std::int32_t firstIFPath) {
        return firstIFPath == OXV_API::kFirstIFHigh ? 0 : 1;
    }
    // Switches the internal normalization source (selection, then power; switching on waits
    // for it to settle).
    void SetNrmSourceEnable(bool on);
    // Puts the instrument in the state of one calibration measurement: IQ bandwidth, ADC
    // capture length, then the RF path switches and gains in one register transaction (around
    // the hardware model's caches), then a free-running trigger at 50 %.
    // One ADC capture of the current capture length (a run of its own), scaled to full scale 1;
    // 303 when no data arrive within a second.
    ReturnStatus CalGP_AcquireADcData(DSPL::VecReal32& samples);
    // The averaged IF response at RF frequency `freq` with the alignment's settings: the
    // kept bins' frequencies (Hz) and response (dB), the first bin and step, and the tuning the
    // measurement ran under.
    ReturnStatus CalIFCRNorm100_Measure(double freq, DSPL::VecReal64& frequencies, DSPL::VecReal32& response,
                                        double& start, double& step, double& ctrFreqOffset, bool& lo1HighSide,
                                        OXV_API::FirstIFPathType& firstIFPath);
    ReturnStatus SetupHwForCalibration(double bandwidth, int points, bool twentyDbAtten, bool preamp, bool meAmp,
                                       double rfAtten, double ifGain, double lfGain);

    // ---- views for the factory steps and tests ----
    CalibrationConstants100& Constants() { return *_constants; }
    ChannelCorrection& Engine(std::int32_t type) { return *_engines.at(static_cast<std::size_t>(type)); }
    ChannelCorrection& ReplayEngine() { return *_replayEngine; }
    IFNormCorrection& IFNorm(std::int32_t index) { return *_ifNorms.at(static_cast<std::size_t>(index)); }
    std::int64_t GetAdcCaptureLength() const { return _adcCaptureLength; }
    double GetLFVgaSetting() const { return _lfVgaSetting; }
    // Test hook: how long a capture waits for its data (1000 ms, the instrument's bound). An
    // emulated instrument on a loaded machine may need longer.
    void SetCaptureWaitMsForTesting(int ms) { _captureWaitMs = ms; }
    void SetLFVgaSetting(double dB) { _lfVgaSetting = dB; }

private:
    std::unique_ptr<CalibrationConstants100> _constants;
    std::array<std::unique_ptr<ChannelCorrection>, kNumChannelCorrections> _engines;
    std::unique_ptr<ChannelCorrection> _replayEngine;
    ChannelCorrection* _current = nullptr;  // one of the above, null until the first selection
    std::array<std::unique_ptr<IFNormCorrection>, 2> _ifNorms;
    bool _ccFromStreaming = false;
    std::int64_t _adcCaptureLength = kDefaultAdcCaptureLength;
    double _lfVgaSetting = 0.0;  // of the last LF calibration set-up
    int _captureWaitMs = 1000;
    SleepHooks _sleepHooks;

    void SynchronizedSleep(std::uint32_t ms);
    void PlainSleep(std::uint32_t ms);
};

}  // namespace OXV100_API
