#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ProductTypes.h"
#include "oxv200/FreqPlan200.h"
#include "oxv200/OverrideIFSettingsFile.h"

namespace OXV_API {
class DataManagerBase;
class iLO;
struct ConfigFileSettings;
}  // namespace OXV_API

namespace OXV200_API {

// One edge of a VNA band and what makes it an edge.
enum VnaBandEdgeType : std::int32_t { kVnaEdgeNone = 0, kVnaEdgeReceiver = 1, kVnaEdgeTgCrossover = 2, kVnaEdgeTgVcoCore = 3 };
struct VNABandFreqInfo {
    double BandFreq = -1.0;  // Hz
    VnaBandEdgeType EdgeType = kVnaEdgeNone;
    friend bool operator<(const VNABandFreqInfo& a, const VNABandFreqInfo& b) { return a.BandFreq < b.BandFreq; }
    friend bool operator>(const VNABandFreqInfo& a, const VNABandFreqInfo& b) { return a.BandFreq > b.BandFreq; }
};
// A VNA band: above StartFreq up to and including EndFreq (the first band also below).
struct RfVNABandDescriptorType {
    VNABandFreqInfo StartFreq;
    VNABandFreqInfo EndFreq;
};

// The engineering IF gain override table "wd_SystemGainOverride.csv": rows of eleven integers
// (unused, MHz window, reference-level window, attenuation window, pre-amplifier select, IF
// attenuation, IF VGA, board version); only the rows for the unit's board are kept.
class IFGainSettingsOverrideTable {
public:
    static constexpr int kColumns = 11;
    // Replaces the rows from `path`; true when at least one row was kept.
    bool Initialize(const std::filesystem::path& path, std::uint8_t boardVersion);
    // The last matching row's IF attenuation and IF VGA; false when none matched.
    bool GetOverride(double cf, double refLevel, double attenuation, bool preamp, double& ifAtten,
                     double& ifVga) const;
    bool Loaded() const { return _loaded; }
    std::size_t Rows() const { return _rows.size(); }

private:
    std::vector<std::vector<std::int32_t>> _rows;
    bool _loaded = false;
};

// The larger series' hardware model: turns a centre frequency into band, first IF, LO1 (with a
// chosen reference frequency), LO2, path and MFC switches, and a reference level into the
// 20 dB, MFC 10 dB, RF, IF attenuator and IF VGA settings. Hardware writes are change-only
// (against caches seeded by the initialisation) unless the override flag is set. Reaches the
// instrument only through RF control and the chip drivers RF control owns.
//
// Engineering files (all optional, in the engineering directory under their names):
// "wd_SystemGainOverride.csv", "wd_mfcBandAtten.csv", "refOverrideTable.txt" (read on request)
// and the settings dump "wd_settings.txt".
//
// The tracking generator (HW200Tg.cpp): below the low crossover its synthesizer runs at the
// distance from LO1 and the output is the mixing product (mixed mode), above it the synthesizer
// output is used directly. The VNA band plan (HW200VnaBands.cpp) keeps bands that never
// straddle a receiver band edge, a TG crossover or a TG VCO core change.
//
// Threads: no lock of its own. The device object serialises tuning and level changes (its
// frame-descriptor lock and RF control's transaction); RF control locks each register access.
// The lock polls run on the caller's thread against an injectable clock.
class cHW200 : public OXV_API::cHW {
public:
    // The LO1 reference of the default plan and the search limits, Hz.
    static constexpr double kDefaultRefFreq = 98e6;
    static constexpr double kMinResidualDist = 22e6;
    static constexpr double kResidualTestCeiling = 2.2e9;
    static constexpr double kMinIntegerDist = 7e6;
    static constexpr double kHighIF1 = 4.62e9;
    static constexpr double kLowIF1 = 1.26e9;
    static constexpr double kNominalDigitalIF = 28e6;
    static constexpr double kMinCenterFreq = 9e3;
    static constexpr double kRFStartFreq = 22e6;
    // Level limits, dB (attenuation as negative numbers).
    static constexpr double kAttenFloor = -51;
    static constexpr double kAttenCeilingManual = 0;
    static constexpr double kAttenCeilingAuto = -10;
    static constexpr double kRFAttenFloor = -31;
    static constexpr double kIFAttenFloor = -31;
    static constexpr double kIFVGAFloor = -11;
    // Used for the pre-amplifier gain while no calibration constants are set.
    static constexpr double kNominalPreampGain_dB = 25.0;

    static constexpr const char* IFGainOverrideTableFileName = "c:\\temp\\_wendrill\\wd_SystemGainOverride.csv";
    static constexpr const char* MfcBandAttenuationOverrideTableFileName = "c:\\temp\\_wendrill\\wd_mfcBandAtten.csv";
    static constexpr const char* RefOverrideTableFileName = "c:\\temp\\_wendrill\\refOverrideTable.txt";
    static constexpr const char* DumpSettingsFileName = "c:\\temp\\_wendrill\\wd_settings.txt";

    // How the lock polls tell time; tests replace it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    cHW200(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf);
    ~cHW200() override;

    // ---- construction and configuration ----
    ReturnStatus Initialize() override;
    ReturnStatus InitAfterCalibration() override;
    void SetCalibConstants(OXV_API::CalibrationBaseConstants* constants) override;
    void GetDeviceSettings(OXV_API::DeviceSettings& settings) override;
    OXV_API::RFControlBase* GetRFControl() override { return &_rf; }
    OXV_API::HwLimitsStruct* GetHwLimits() override { return &_hwLimits; }
    bool IsHfHwPresent() override { return _hwLimits.HfHwPresent != 0; }
    bool IsTgHwPresent() override { return _hwLimits.TgHwPresent != 0; }
    bool IsMfcHwPresent() override { return _hwLimits.MfcHwPresent != 0; }
    bool IsMfc18GHzHwPresent() override { return _hwLimits.Mfc18GHzHwPresent != 0; }
    bool IsGnssHwPresent() override { return true; }
    // The override: every change-only write goes out, the chip drivers' and RF control's
    // included (their shadows are forgotten when it is switched on).
    void SetOverride(bool on) override;
    OXV_API::ComponentsGainStruct GetDefaultComponentsGain() override;
    void DefaultConfigurationSettings(bool loaded);
    // The maximum centre frequency of a model with the given hardware, Hz.
    static double MaxCenterFrequencyFor(const std::string& model, bool hf, bool mfc, bool mfc18GHzModule);
    // The model's maximum, never above the top of the band plan the unit's front end uses.
    double DetermineMaxCenterFrequency() const;
    // The band plan of the fitted front end (by its board revision).
    BandTable200 BandTableForFrontEnd() const;
    // The unit serial numbers that need the slower serial-bus clock below board 11; empty by
    // default.
    void SetSPIClockSerials(std::vector<std::string> serials) { _spiClockSerials = std::move(serials); }
    void AdjustSPIClockFreq();
    // Replaces the LO1 reference override table from the per-unit constant when it is valid.
    void LoadLO1VcoFreqOverridesFromFlash();

    // ---- frequency plan and band tables ----
    ReturnStatus GetCenterFreqSettings(double freq, OXV_API::FreqSettingsStruct& settings) override;
    std::int32_t GetFreqBandIndex(double freq) override;
    // For a frequency in no band the outputs stay as they are.
    void GetFreqBandStartEndFreqs(double freq, double& start, double& stop) override;
    void GetFreqBandTable(int& count, OXV_API::RfBandDescriptorType** table) override;
    // Keeps the current table when a row is unusable here (start >= stop, an LO2 setting this
    // unit lacks) or the count is not positive.
    void UpdateFreqBandTable(OXV_API::RfBandDescriptorType* rows, std::int32_t count) override;
    void UpdateFreqBandTableFreqPlanRev0() override {}
    void UpdateFreqBandTableToLastest() override {}
    OXV_API::RfBandDescriptorType GetFreqBandSettings(int index) const;
    bool IsBandDescriptorMFC(OXV_API::FilterBandType band) override { return IsMfcFilterBand(band); }
    double getRFStartFreq() const override { return kRFStartFreq; }
    void SetRFLFPathSelection(OXV_API::RFLFPathSelectionType v) override { _rfLfPathSelection = v; }
    OXV_API::RFLFPathSelectionType GetRFLFPathSelection() override { return _rfLfPathSelection; }
    bool IsRfLowPathSelected() const override { return _freqSettings.RFPathSelected == 0; }
    // LO2 for a second-LO setting; NaN for a setting this unit cannot use.
    double GetLO2Freq(OXV_API::SecondLOSettingType setting) const;

    // ---- tuning ----
    ReturnStatus SetCenterFreq(double freq, bool noSwap, double digitalIF) override;
    ReturnStatus SetLO1Freq(double lo1, double cf, OXV_API::SecondLOSettingType lo2, bool flag);
    ReturnStatus SetLO1Freq(double lo1, double cf, bool flag) override { return SetLO1Freq(lo1, cf, OXV_API::kSecondLOHigh, flag); }
    ReturnStatus SetLO1Freq(double lo1) override { return SetLO1Freq(lo1, 0.0, OXV_API::kSecondLOHigh, false); }
    static double RoundCenterFrequency(double freq);
    double GetLo1TuningResolution() override { return 1e6; }
    ReturnStatus GetRequestedCenterFreq(double* freq) override;
    ReturnStatus GetTunedCenterFreq(double* freq) override;
    double GetCenterFreqOffset() override { return _freqSettings.CenterFreqOffset; }
    double GetDigitalIFFreq() override { return _freqSettings.DigitalIFFreq; }
    bool IsLFPathEnabled() const override { return _freqSettings.LFPath != 0; }
    OXV_API::FreqSettingsStruct* GetFreqSettings() override { return &_freqSettings; }
    void SetFrameDescriptor(std::uint16_t id) override;
    void SetNarrowFilterSelect(bool on) override;
    bool GetNarrowFilterSelect() override { return _narrowFilterSelect; }
    void SetIsWaitForLockNeeded(bool on) override { _waitForLockNeeded = on; }
    bool GetIsWaitForLockNeeded() override { return _waitForLockNeeded; }
    ReturnStatus CheckLo1LockStatus(bool& locked, std::int32_t unused) override;
    ReturnStatus CheckLo2LockStatus(bool& locked, std::int32_t timeoutUs) override;
    ReturnStatus CheckLo1ClockLockStatus(bool& locked, std::int32_t timeoutUs) const override;
    double GetAnalogPathDelay(OXV_API::FreqSettingsStruct& s) override;
    double GetExtTrigInPathDelay(OXV_API::FreqSettingsStruct& s) override;
    double GetSignalPathDelay(OXV_API::FreqSettingsStruct& s) override;
    double GetSignalPathTimingAdjustFactor(OXV_API::FreqSettingsStruct& s) override;
    void SetClock(Clock clock) { _clock = std::move(clock); }
    // The LO1 reference frequency in force, Hz.
    double GetLO1RefFreq() const { return _lo1RefFreq; }

    // ---- LO1 reference choice ----
    double FindReferenceFrequency(double lo1, double cf) const;
    // Applies `ref` and turns it into the reference in force (the fixed default without a
    // reference-clock synthesizer).
    void ConfigureReferenceFrequency(double& ref, bool flag);
    bool getIntegerRefFreq(const std::vector<double>& list, double f, double cf, double& out) const;
    bool getFractionalRefFreq(const std::vector<double>& list, double f, double cf, double& out) const;
    static double computeDist2Residual(double x, double step);
    static double computeDist2Integer(double x, double step);
    bool isBadFraction(double fMHz, double stepMHz) const;
    void SetLo1ClockFreqOverride(double freq) override;
    double GetLo1ClockFreqOverride() override;
    // The LO1 reference override rows in force (keys in MHz): the default rows, the engineering
    // file's or the per-unit constant's. Each hardware model holds its own copy.
    const RefFreqOverrideTable& RefOverrideTable() const { return _refFreqOverrideTable; }

    // ---- reference level ----
    ReturnStatus GetRefLevelSettings(double refLevel, double cf, OXV_API::SignalPathSettingsStruct& s);
    ReturnStatus SetReferenceLevel(double refLevel) override;
    ReturnStatus GetReferenceLevel(double* refLevel);
    OXV_API::SignalPathSettingsStruct* GetSignalPathSettings() override { return &_signalPathSettings; }
    void GetRefLevelTable(int&, OXV_API::RefLevelTableStruct**) override {}
    void UpdateRefLevelTable(OXV_API::RefLevelTableStruct*, std::int32_t) override {}
    void SetUserAttenuation(double attenuation) override;
    double GetUserAttenuation() override { return _userAttenuation; }
    double GetAutoAttenuation() override;
    void SetAutoAttenuationMode(bool on) override { _autoAttenuation = on; }
    bool GetAutoAttenuationMode() override { return _autoAttenuation; }
    void SetSignalPathOptimizationMode(OXV_API::SPO_MODE mode) override { _spoMode = mode; }
    OXV_API::SPO_MODE GetSignalPathOptimizationMode() override { return _spoMode; }
    void SetPreampSelect(bool on) override { _preampSelect = on; }
    bool GetPreampSelect() override { return _preampSelect; }
    float GetAttenuatorStepSize() override { return 1.0f; }
    void SetTGCalDataEnabled(bool on) override { _tgCalDataEnabled = on; }
    bool GetTGCalDataEnabled() override { return _tgCalDataEnabled; }
    void SetEnableVnaMode(bool on) override;
    bool GetEnableVnaMode() override { return _vnaMode; }
    static double ADcFullScalePower();
    static double ADcFullScalePowerFiftyOhm();

    // ---- tracking generator ----
    // Above the low crossover the TG is in high band; above the high one the high-band source
    // selection is switched in, Hz.
    static constexpr double LFP_CROSSOVER_FREQ = 3700000000.0;
    static constexpr double HFP_CROSSOVER_FREQ = 6800000000.0;
    static constexpr double kTgMinLevel = -43.0;  // dBm
    static constexpr double kTgMaxLevel = 7.0;    // dBm
    // Reference pinned for LO1 while the TG is on, Hz.
    static constexpr double kTgLo1RefFreq = 112e6;
    // Change-only: SetTgEnable, SetTgOutputLevelInternal, SetTgBridgeSelect. A NaN frequency
    // or level is 302 with nothing changed; other values are clamped.
    ReturnStatus SetTgEnable(bool on) override;
    bool GetTgEnabled() override;
    OXV_API::TgSettingsStruct* GetTgSettings() override { return &_tgSettings; }
    ReturnStatus SetTgOutputLevelInternal(double level) override;
    ReturnStatus SetTgOutputLevel(double level) override;
    ReturnStatus GetTgOutputLevel(double* level) override;
    ReturnStatus SetTgFreq(double freq) override;
    ReturnStatus GetTgFreq(double* freq) override;
    double GetTgLoTuningResolution() override { return _tgResolutionHz; }
    // Keeps the old value unless the new one is finite, positive and leaves fewer than 2^31
    // grid steps up to the TG maximum.
    void SetTgLoTuningResolution(double hz) override;
    ReturnStatus CheckTgLockStatus(bool& locked, std::int32_t timeout) override;
    ReturnStatus GetTGAttenuation(double* attenuation) override;
    ReturnStatus SetTGAttenuation(double attenuation) override;
    ReturnStatus GetTgBridgeEnable(bool* on) override;
    ReturnStatus SetTgBridgeEnable(bool on) override;
    ReturnStatus SetTgBridgeSelect(OXV_API::TgBridgePath path) override;
    ReturnStatus GetTgBridgeSelect(OXV_API::TgBridgePath* path) override;
    double GetTgMinFreq() const { return _tgMinFreq; }
    double GetTgMaxFreq() const { return _tgMaxFreq; }

    // ---- VNA band plan ----
    static constexpr double VNA_MIN_FREQ = 10000000.0;
    static constexpr int _numRfVNABandDefaultDescriptor = 8;
    static const RfVNABandDescriptorType _rfVNABandDefaultDescriptor[_numRfVNABandDefaultDescriptor];
    // Rebuilds the band table; the status of the core-boundary read (the table is built anyway).
    ReturnStatus InitVNAFreqBandTable() override;
    std::int32_t GetVNAFreqBandIndex(double freq) override;
    std::int32_t GetVNAFreqBandStartEndFreqs(double freq, double& start, double& end);
    ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64& out) override;
    ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64& out, const DSPL::VecReal64& freqs) override;
    ReturnStatus VNAOnePortGetBandEdgeCalFreqs(double start, double stop, DSPL::VecReal64& out) override;
    // The list must be ascending; n below 0 or a null list with n > 0 is 302.
    ReturnStatus VNAOnePortInsertBandEdgeCalFreqs(std::int32_t n, const double* freqs, DSPL::VecReal64& out) override;
    static ReturnStatus MergeSortedVectors(DSPL::VecReal64& out, const DSPL::VecReal64& a, const DSPL::VecReal64& b);
    static void SetVNAFreqInfo(std::vector<double>::const_iterator& it, bool& hit, double f);
    static void VNAGetTgBandEdgeFreqs(std::vector<double>& out);
    ReturnStatus VNAGetCoreBandEdgeFreqs(std::vector<double>& out);
    double RoundTgFreqForVNA(double freq) const override;
    static double RoundSaFreqForVNA(double freq) { return freq + 499999.0; }
    ReturnStatus SetVnaFrequency(double freq, OXV_API::TgBridgePath path) override;
    ReturnStatus SetVnaBridgePath(OXV_API::TgBridgePath path) override;
    ReturnStatus GetVNAHwSourcePowerLevelSettings(OXV_API::VNASrcPowerLevel level,
                                                  OXV_API::VNASrcPowerLevelHwSettings& settings) override;
    bool IsMinIFBWToAvoidIntergerBoundarySpur(double offset, double& minIFBW) override;
    const std::vector<RfVNABandDescriptorType>& VNABandTable() const { return _rfVNABandDescriptor; }

    // ---- engineering files ----
    bool ReadMfcBandAttenuationOverrideFile(const std::filesystem::path& path);
    bool GetMfcBandAttenuationOverride(std::uint32_t code, std::uint8_t& attenuation) const;
    // Resets the reference override table to the default, then adds "refOverrideTable.txt".
    bool ReadRefOverrideFile();
    void DumpSettings();
    const IFGainSettingsOverrideTable& IFGainOverrides() const { return _ifGainOverrides; }
    OXV_API::OverrideIFSettingsFile& IFOverrideFile() { return _ifOverrideFile; }

private:
    void InitializeBasedOnHw();
    void SwitchPath(bool isMFC);
    OXV_API::ConfigFileSettings FileSettings() const;
    double Now() const;
    bool PollLock(const std::function<bool()>& locked, std::int32_t timeoutUs) const;
    // Whether a change-only step must write (the value differs from the cache, the cache is
    // unset, or the override flag is set); stores the value. Callers store before they write:
    // a write that fails then leaves every cache unset (RefreshCaches).
    template <typename T>
    bool Changed(std::optional<T>& cache, T value) {
        RefreshCaches();
        if (cache.has_value() && *cache == value && !_override) return false;
        cache = value;
        return true;
    }
    // After a lost packet (RF control's shadow generation moved) the caches no longer say what
    // the instrument holds: unsets them all, so each next step writes.
    void RefreshCaches();
    OXV_API::iLO* TunedLO1() const;
    // The first-LO frequency the TG mixes with (the PLL on LO revision 1).
    double TgMixingLOFreq() const;
    void EnableTgStep(bool on);
    void ResetTgSettings();

    OXV_API::DataManagerBase& _dataManager;                        // not owned
    OXV_API::RFControlBase& _rf;                                   // not owned
    OXV_API::CalibrationBaseConstants* _calibConstants = nullptr;  // not owned
    std::vector<OXV_API::RfBandDescriptorType> _bandTable;
    OXV_API::RFLFPathSelectionType _rfLfPathSelection = OXV_API::kRFLFPathAuto;
    OXV_API::FreqSettingsStruct _freqSettings;
    OXV_API::SignalPathSettingsStruct _signalPathSettings;
    OXV_API::HwLimitsStruct _hwLimits;
    IFGainSettingsOverrideTable _ifGainOverrides;
    std::vector<std::pair<std::int32_t, std::int32_t>> _mfcBandAttenOverrides;  // code, attenuation
    // Change-only caches of the tuning (seeded by InitializeBasedOnHw) ...
    std::optional<bool> _lastLFPath;
    std::optional<std::int32_t> _lastFilterBand;
    std::optional<std::int32_t> _lastRFPath;
    std::optional<bool> _lastDataInv;
    std::optional<std::int32_t> _lastLo1RfOutput;
    std::optional<double> _lastLO2Freq;
    // ... and of the reference level (the mid-engine amplifier caches are shared).
    std::optional<bool> _lastMEAmpEnable;
    std::optional<bool> _lastMEAmpSelect;
    std::optional<bool> _lastPreamp;
    std::optional<bool> _last20dBAtten;
    std::optional<double> _lastRFAtten;
    std::optional<bool> _lastMFC10dB;
    std::optional<double> _lastIFAtten;
    std::optional<double> _lastIFVGA;
    std::optional<double> _lastRefLevel;
    std::optional<std::uint8_t> _lastMfcBandAtten = std::uint8_t{0};
    // The generator's settings are change-only too: a lost packet makes each unsure.
    bool _tgEnableUnsure = false;
    bool _tgLevelUnsure = false;
    bool _tgBridgeUnsure = false;
    OXV_API::ShadowWatch _shadowWatch;  // constructed after `_rf`
    bool _meAmpSelectSetting = true;  // the mid-engine amplifier select of the signal path (boards up to 5)
    bool _preampSelect = false;
    bool _narrowFilterSelect = false;
    double _userAttenuation = 0.0;
    bool _autoAttenuation = true;
    OXV_API::SPO_MODE _spoMode = 0;
    bool _tgCalDataEnabled = false;
    bool _override = false;
    double _digitalPathDelay = 0.0;  // s
    double _lo1ClockFreqOverride = 0.0;
    double _lo1RefFreq = kDefaultRefFreq;
    bool _vnaMode = false;
    // Tracking generator.
    OXV_API::TgSettingsStruct _tgSettings;
    double _tgResolutionHz = 500.0;
    double _tgMinFreq = 9000.0;
    double _tgMaxFreq = 3e9;
    bool _tgHighBand = false;
    std::vector<RfVNABandDescriptorType> _rfVNABandDescriptor;
    // Set by the swept controllers' threads between steps, read by tunings on any thread.
    std::atomic<bool> _waitForLockNeeded{true};
    OXV_API::OverrideIFSettingsFile _ifOverrideFile;
    RefFreqOverrideTable _refFreqOverrideTable;
    std::vector<std::string> _spiClockSerials;
    Clock _clock;
};

}  // namespace OXV200_API
