#pragma once

#include <cstdint>

#include "interfaces/RFControlTypes.h"  // Product_e, FilterBandType, TgBridgePath, LoRfOutput

// Records and enumerations that pass between the device object and the product objects
// (hardware model, calibration, channel correction, constants, diagnostics).

namespace OXV_API {

// ---- enumerations of the exported interface ----
// The exported C enums convert to these implicitly; their values pass through unchanged.
using TriggerMode = std::int32_t;          // 0 free run, 1 triggered
using RunStartMode = std::int32_t;         // 0 prepare and start the transfer, else prepare only
using SPO_MODE = std::int32_t;             // signal-path optimisation
using FREQREF_SOURCE = std::int32_t;       // 0 internal, 1 external, 2 GNSS, 3 user; 999 invalid
using RFLFPathSelectionType = std::int32_t;  // 1 LF path, 2 RF path, 3 automatic by band
using SweptIQMode = std::int32_t;          // 1 continuous sweeping
using VNA_WindowType = std::int32_t;
using REFTIME_SRC = std::int32_t;          // 0 none, 1 system clock, 2 GNSS, 3 user (host)

inline constexpr RFLFPathSelectionType kRFLFPathAuto = 3;

// ---- product enumerations ----
// The RF path configuration: 0 the 20 dB input attenuator on, 1 nothing switched in, 2 the
// mid-engine amplifier, 3 pre-amplifier and mid-engine amplifier; 4 is "no configuration".
enum ConfigType : std::int32_t {
    kConfigInputAtten = 0,
    kConfigThrough = 1,
    kConfigMEAmp = 2,
    kConfigPreampMEAmp = 3,
    kConfigNone = 4,
};
enum FirstIFPathType : std::int32_t { kFirstIFLow = 0, kFirstIFHigh = 1 };
enum SecondLOSettingType : std::int32_t { kSecondLOLow = 0, kSecondLOHigh = 1 };
enum LFSPCALID : std::int32_t {};   // LF signal-path calibration id
enum TGCALID : std::int32_t {};     // tracking-generator calibration id
enum VNASrcPowerLevel : std::int32_t {};
enum VNATestType : std::int32_t {};
enum NORMSRCCFG : std::int32_t {};  // normalisation-source configuration
enum ChannelCorrectionType : std::int32_t {};

// Self tests: a test number and its outcome.
using TestID = std::int32_t;
enum TestStatus : std::int32_t { kTestPass = 0, kTestFail = 1, kTestNotAvailable = 2 };
enum POSTMode : std::int32_t { kPostOff = 0, kPostOn = 1 };

// ---- records ----

// The device object's limits and defaults; the product hardware model fills it
// (cHW::GetDeviceSettings). The defaults are the device object's own.
struct DeviceSettings {
    double maxSpan = 40e6;
    double minSpan = 100.0;
    double maxCenterFreq = 6.2e9;
    double minCenterFreq = 9000.0;
    double adcSamplingFreq = 112e6;
    double defaultCenterFreq = 1.5e9;
    double defaultIQBandwidth = 40e6;
    double defaultReferenceLevel = 0.0;
    std::int32_t defaultIQRecordLength = 1024;
    double reserved = 15.0;  // carried from the product model; read by nothing
    double vnaMinFreq = 10e6;
    double vnaMaxFreq = 6.2e9;
};

// The hardware settings for one centre frequency.
struct FreqSettingsStruct {
    std::uint8_t LFPath = 0;
    std::int32_t FilterBand = 0;
    std::int32_t FirstIFPath = 0;
    std::int32_t SecondLOSetting = 0;
    std::int32_t Lo1RfOuputSelected = 0;  // larger series
    std::int32_t RFPathSelected = 0;      // larger series
    std::uint8_t LO1HighSide = 0;
    std::uint8_t SwapIQ = 0;
    double LO1Freq = 0.0;
    double LO2Freq = 0.0;   // larger series
    double TgLOFreq = 0.0;  // larger series
    double IF1Freq = 0.0;
    double DigitalIFFreq = 0.0;
    double CenterFreqOffset = 0.0;
    double CenterFreq = 0.0;
    double TunedCenterFreq = 0.0;
    // larger series: the high-dynamic-range path (no tuning selects it yet)
    std::uint8_t HDRMode = 0;
};

// The hardware settings for one reference level.
struct SignalPathSettingsStruct {
    double RefLevel = 0.0;
    std::uint8_t PreampEnable = 0;
    std::uint8_t InputAttenEnable = 0;  // the 20 dB input attenuator
    std::uint8_t MEAmpEnable = 0;       // the mid-engine amplifier
    double RFAttenSetting = 0.0;
    double IFVGASetting = 0.0;
    double LFVGASetting = 0.0;
    // larger series
    std::uint8_t Atten20dBEnable = 0;     // the 20 dB attenuator
    std::uint8_t MFC10dBAttenEnable = 0;  // the MFC 10 dB attenuator
    double IFAttenSetting = 0.0;          // dB
};

// One row of a band table.
struct RfBandDescriptorType {
    double StartFreq = 0.0;
    double EndFreq = 0.0;
    std::uint8_t LFPath = 0;
    std::int32_t FilterBand = 0;
    std::int32_t FirstIFPath = 0;
    std::int32_t SecondLOSetting = 0;
    std::int32_t Lo1RfOuputSelected = 0;
    std::int32_t RFPathSelected = 0;
    std::uint8_t LO1HighSide = 0;
    std::uint8_t SwapIQ = 0;
};

// One row of a reference-level table (losses and gains in dB).
struct RefLevelTableStruct {
    double StartFreq = 0.0;
    std::int32_t FilterBand = 0;
    double IF1Freq = 0.0;
    double InputPathLoss = 0.0;
    double TwentyDbLoss = 0.0;
    double PreampGain = 0.0;
    double RFAttenError = 0.0;
    double MEAmpGain = 0.0;
    double IFPathLossDelta = 0.0;
    double IFGainError = 0.0;
};

// The product's fixed hardware facts. Every field a product does not set reads zero.
struct HwLimitsStruct {
    std::int32_t BoardVersion = 0;
    std::uint8_t HfHwPresent = 0;
    std::uint8_t TgHwPresent = 0;
    std::uint8_t MfcHwPresent = 0;
    // compact series
    double LowIF1Freq = 0.0;
    double HighIF1Freq = 0.0;
    double DigitalIFFreq = 0.0;
    double MaxRFAttenuation = 0.0;
    double IFVGAMin = 0.0;
    double IFVGAMax = 0.0;
    double LFVGAMin = 0.0;
    double LFVGAMax = 0.0;
    std::int32_t RefOscDacMax = 0;
    std::int32_t RefOscDacDefault = 0;
    std::uint8_t DefaultTable = 0;
    // larger series
    std::uint8_t Mfc18GHzHwPresent = 0;
    std::uint8_t Mfc10dBAttenPresent = 0;
    std::int32_t LOHwRevision = 0;
    double MaxCenterFreq = 0.0;
    double MinCenterFreq = 0.0;
};

// Nominal gains of the compact signal-path components, dB.
struct ComponentsGainStruct {
    double RFPathGain = 0.0;
    double SignalPathGain = 0.0;
    double PathGainOffset = 0.0;
    double TwentyDbAttenGain = 0.0;
    double MEAmpGain = 0.0;
    double PreampGain = 0.0;
    double Unused = 0.0;
    double IF1PathAGain = 0.0;
    double LFPathGain = 0.0;
    double GainRefFreq = 0.0;  // Hz
};

// The hardware settings behind one VNA source power level.
struct VNASrcPowerLevelHwSettings {
    double referenceLevel = 0.0;
    double tgOutputLevel = 0.0;
    bool autoAttenuation = false;
    double rfAttenuation = 0.0;
    bool preamp = false;
};

// Records of the larger series' calibration steps, defined with them.
struct VNA_OnePortCal_CalKitInfo;
struct VNA_OnePortCal_HwConfig;
struct VcoBandTableEntry;

// The larger series' tracking-generator state, as its hardware model last set it.
struct TgSettingsStruct {
    bool Enabled = false;
    double RequestedFreq = 0.0;  // Hz, after clamping to the generator's range
    double GridFreq = 0.0;       // Hz, RequestedFreq on the tuning grid
    double OutputFreq = 0.0;     // Hz, what the synthesizer reports it produces
    double FreqError = 0.0;      // Hz, OutputFreq - RequestedFreq
    bool MixedMode = false;      // output is the mixing product with the first LO
    double Lo1Freq = 0.0;        // Hz
    LoRfOutput RfOutput{};       // 1 above the high crossover, else 0
    double OutputLevel = 0.0;    // dBm
    TgBridgePath BridgePath = 3;  // 3: no bridge
    double IBSpurOffset = 0.0;   // Hz, synthesizer distance from an integer multiple of its comparison frequency
    double PhaseDetectorFreq = 56e6;  // Hz
};

}  // namespace OXV_API
