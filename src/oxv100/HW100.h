#pragma once

#include <set>

#include <cstdint>
#include <vector>

#include "interfaces/HW.h"
#include "interfaces/ProductTypes.h"
#include "interfaces/RFControlBase.h"

namespace OXV_API {
class DataManagerBase;
class CalibrationBaseConstants;
struct ConfigFileSettings;
}  // namespace OXV_API

namespace OXV100_API {

// The compact series' hardware model: turns a centre frequency into filter band, first IF,
// LO1/LO2 settings and switch positions (FreqPlan100.h), and a reference level into the RF path
// configuration (20 dB input attenuator, preamplifier, mid-engine amplifier), RF attenuation
// and IF/LF VGA gains. Every switch and gain is written only when it changes, unless the
// override flag is set (the device core sets it while it re-applies every setting). It drives
// the hardware only through RF control and the chip drivers RF control owns.
//
// Threads: no lock of its own. The device object serialises tuning and level changes (its
// frame-descriptor lock and RF control's transaction); RF control locks each register access.
// The LO1 lock wait polls RF control on the caller's thread with a short sleep between reads.
class cHW100 : public OXV_API::cHW {
public:
    // The RF path configurations (20 dB attenuator, preamplifier, ME amplifier) by ConfigType.
    struct RfComponentsSetting {
        bool twentyDbAtten;
        bool preamp;
        bool meAmp;
    };
    static const RfComponentsSetting _rfComponentsSetting[4];

    cHW100(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf);
    ~cHW100() override;

    ReturnStatus Initialize() override;
    void SetCalibConstants(OXV_API::CalibrationBaseConstants* constants) override { _calibConstants = constants; }
    void GetDeviceSettings(OXV_API::DeviceSettings& settings) override;
    ReturnStatus SetCenterFreq(double freq, bool noIQSwap, double digitalIFOverride) override;
    ReturnStatus CheckLo1LockStatus(bool& locked, std::int32_t timeoutUs) override;
    ReturnStatus SetReferenceLevel(double refLevel) override;
    ReturnStatus GetRequestedCenterFreq(double* freq) override;
    ReturnStatus GetTunedCenterFreq(double* freq) override;
    double GetCenterFreqOffset() override { return _freqSettings.CenterFreqOffset; }
    double GetDigitalIFFreq() override { return _freqSettings.DigitalIFFreq; }
    double getRFStartFreq() const override { return _rfStartFreq; }
    bool IsLFPathEnabled() const override { return _freqSettings.LFPath != 0; }
    void GetRefLevelTable(int& count, OXV_API::RefLevelTableStruct** table) override;
    void GetFreqBandTable(int& count, OXV_API::RfBandDescriptorType** table) override;
    void UpdateRefLevelTable(OXV_API::RefLevelTableStruct* rows, std::int32_t count) override;
    void UpdateFreqBandTable(OXV_API::RfBandDescriptorType* rows, std::int32_t count) override;
    ReturnStatus GetCenterFreqSettings(double freq, OXV_API::FreqSettingsStruct& settings) override;
    void SetRFLFPathSelection(OXV_API::RFLFPathSelectionType selection) override { _rfLfPathSelection = selection; }
    OXV_API::RFLFPathSelectionType GetRFLFPathSelection() override { return _rfLfPathSelection; }
    void SetFrameDescriptor(std::uint16_t id) override;
    bool IsRfLowPathSelected() const override { return _freqSettings.RFPathSelected == 0; }
    OXV_API::RFControlBase* GetRFControl() override { return &_rf; }
    OXV_API::FreqSettingsStruct* GetFreqSettings() override { return &_freqSettings; }
    std::int32_t GetFreqBandIndex(double freq) override;
    OXV_API::SignalPathSettingsStruct* GetSignalPathSettings() override { return &_signalPathSettings; }
    OXV_API::ComponentsGainStruct GetDefaultComponentsGain() override;
    OXV_API::HwLimitsStruct* GetHwLimits() override { return &_hwLimits; }
    double GetAnalogPathDelay(OXV_API::FreqSettingsStruct& settings) override;
    double GetExtTrigInPathDelay(OXV_API::FreqSettingsStruct& settings) override;
    double GetSignalPathDelay(OXV_API::FreqSettingsStruct& settings) override;
    double GetSignalPathTimingAdjustFactor(OXV_API::FreqSettingsStruct& settings) override;
    void UpdateFreqBandTableFreqPlanRev0() override;
    void UpdateFreqBandTableToLastest() override;
    // The override: every change-only write goes out, the chip drivers' and RF control's
    // included (their shadows are forgotten when it is switched on).
    void SetOverride(bool on) override;

    // Board-version predicates: 1 or 2; 3; above 3; above 6 (the B model).
    bool IsHwRevB() const;
    bool IsHwRevC() const;
    bool IsHwAfterRevC() const;
    bool IsHwOXV110B() const;
    // A copy of band row `index` (the caller keeps it inside the table).
    OXV_API::RfBandDescriptorType GetFreqBandSettings(int index) const;
    // ADC full scale: 10 log10(10/3) dBm, and the same at 50 ohm (+10 log10 3: 10 dBm).
    static double ADcFullScalePower();
    static double ADcFullScalePowerFiftyOhm();
    // Writes "c:\temp\tn_settings.txt" (engineering directory): the frequency and signal-path
    // settings in force.
    void DumpSettings();

    // Whether a cached gain must be rewritten: any difference, NaN on either side included.
    static bool GainDiffers(double cached, double value) { return !(cached == value); }

    ReturnStatus GetReferenceLevel(double* refLevel);
    // The signal-path settings for reference level `refLevel` at frequency `freq`, with the
    // engineering file's overrides applied; only the fields it decides are written.
    ReturnStatus GetRefLevelSettings(double refLevel, double freq, OXV_API::SignalPathSettingsStruct& settings);
    // Resets the engineering file's settings and loads the board's band table and the default
    // reference-level table.
    void DefaultConfigurationSettings(bool loaded);

private:
    void InitializeBasedOnHw();
    // Whether a cached value must be written, updating the cache. Callers update before they
    // write: a write whose packet fails then leaves every cache unsure (RefreshCaches).
    bool Changed(bool& cache, bool value);
    bool Changed(std::int32_t& cache, std::int32_t value);
    bool Changed(double& cache, double value);
    // After a lost packet (RF control's shadow generation moved) no cache says what the
    // instrument holds: each is unsure until its next write. Answers whether `cache` was unsure
    // (and takes it as sure from now).
    bool TakeUnsure(const void* cache);
    OXV_API::ConfigFileSettings FileSettings() const;
    void SelectLFPath(double refLevel, double freq, bool nominal, OXV_API::SignalPathSettingsStruct& settings);
    void SelectRFPath(double refLevel, double freq, bool lowIF, bool nominal,
                      OXV_API::SignalPathSettingsStruct& settings);

    OXV_API::DataManagerBase& _dataManager;  // not owned
    OXV_API::RFControlBase& _rf;             // not owned
    OXV_API::CalibrationBaseConstants* _calibConstants = nullptr;  // not owned
    double _rfStartFreq = 22e6;
    double _digitalPathDelaySamples = 25.75;
    bool _override = false;
    OXV_API::RFLFPathSelectionType _rfLfPathSelection = OXV_API::kRFLFPathAuto;
    OXV_API::FreqSettingsStruct _freqSettings;
    OXV_API::SignalPathSettingsStruct _signalPathSettings;
    std::vector<OXV_API::RfBandDescriptorType> _bandTable;
    std::vector<OXV_API::RefLevelTableStruct> _refLevelTable;
    // What the hardware holds.
    bool _lfPathCache = false;
    std::int32_t _filterBandCache = 0;
    std::int32_t _firstIFPathCache = 0;
    std::int32_t _lo2SettingCache = 0;
    bool _iqSwapCache = false;
    bool _preampSelectCache = false;
    bool _twentyDbAttenCache = false;
    bool _meAmpSelectCache = false;
    double _rfAttenCache = 1e6;
    double _ifVGACache = 1e6;
    double _lfVGACache = 1e6;
    std::set<const void*> _unsureCaches;  // the caches above a lost packet may have carried
    OXV_API::ShadowWatch _shadowWatch;
    OXV_API::HwLimitsStruct _hwLimits;
};

}  // namespace OXV100_API
