#pragma once

#include <cstdint>

namespace OXV_API {

// Records that pass through the product hardware model: the settings for one centre frequency,
// the settings for one reference level, one row of a band table and one row of a
// reference-level table.

enum FirstIFPathType : std::int32_t { FirstIFPathLow = 0, FirstIFPathHigh = 1 };
enum SecondLOSettingType : std::int32_t { SecondLOLow = 0, SecondLOHigh = 1 };
// 1 forces the LF path, 2 forces the RF path, 3 chooses by band.
enum RFLFPathSelectionType : std::int32_t { RFLFPathForceLF = 1, RFLFPathForceRF = 2, RFLFPathAuto = 3 };

struct FreqSettingsStruct {
    std::uint8_t LFPath = 0;
    std::int32_t FilterBand = 0;
    std::int32_t FirstIFPath = 0;
    std::int32_t SecondLOSetting = 0;
    std::int32_t Lo1RfOuputSelected = 0;
    std::int32_t RFPathSelected = 0;
    std::uint8_t LO1HighSide = 0;
    std::uint8_t SwapIQ = 0;
    double LO1Freq = 0.0;
    double LO2Freq = 0.0;
    double LO1ClockFreq = 0.0;
    double IF1Freq = 0.0;
    double DigitalIFFreq = 0.0;
    double CenterFreqOffset = 0.0;
    double CenterFreq = 0.0;
    double TunedCenterFreq = 0.0;
};

struct SignalPathSettingsStruct {
    double RefLevel = 0.0;
    std::uint8_t PreampEnable = 0;
    std::uint8_t InputAttenEnable = 0;
    std::uint8_t MEAmpEnable = 0;
    double RFAttenSetting = 0.0;
    double IFVGASetting = 0.0;
    double LFVGASetting = 0.0;
};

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

}  // namespace OXV_API
