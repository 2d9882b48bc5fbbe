#pragma once

#include <cstdint>

#include "gpmeas/source/DigitalSource.h"

namespace OXV_API {

// What a record needs besides its length.
struct IQTriggerConfigData {
    std::int32_t extraIQSamples = 0;      // the channel correction's extra IQ samples (0 when off)
    std::int64_t preChargeSamples = 0;    // the channel correction's pre-charge samples (0 when off)
    double triggerPosition = 0.0;         // percent of the record before the trigger
    std::int64_t recordLength = 0;        // IQ samples
};

// IQ sample rate, decimation and ADC sample counts of an IQ record, from the decimating
// digital source's plan for a bandwidth. Used for IQ-block runs and for swept IQ steps.
//
// Threads: none; one thread at a time.
class IQTriggerConfig {
public:
    IQTriggerConfig() = default;
    IQTriggerConfig(double ifFrequency, double iqBandwidth, double adcSampleRate);

    double GetIQSampleRate() const { return m_source.GetSampFreq(); }
    double GetIFToIQDecimation() const { return m_decimation; }
    // ADC samples of the whole record and of its part before the trigger (pre-charge included).
    // False (outputs untouched) without a plan, for a negative length or a position out of 0..100.
    bool SetIQTriggerConfig(IQTriggerConfigData data, std::int64_t& adcLength, std::int64_t& preTriggerAdcLength) const;

private:
    DSPL::DigitalSource m_source;
    double m_decimation = 0.0;
};

}  // namespace OXV_API
