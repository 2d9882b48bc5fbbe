/*
 * Turns the digital source's plan for one bandwidth into the ADC sample counts a record needs. The
 * constructor fixes the plan and its rounded decimation; SetIQTriggerConfig only reads them, so
 * one object can size many records.
 */
#include "measurements/swept/IQTriggerConfig.h"

#include <cmath>
#include <limits>

namespace OXV_API {

IQTriggerConfig::IQTriggerConfig(double ifFrequency, double iqBandwidth, double adcSampleRate) {
    m_source.SetSource(ifFrequency, 2.0 * iqBandwidth, adcSampleRate);
    m_source.SetParameters(0.0, iqBandwidth);
    m_decimation = std::trunc(std::round(adcSampleRate / m_source.GetSampFreq()));
}

bool IQTriggerConfig::SetIQTriggerConfig(IQTriggerConfigData data, std::int64_t& adcLength,
                                         std::int64_t& preTriggerAdcLength) const {
    if (m_decimation <= 0.0 || data.recordLength < 0 || data.extraIQSamples < 0 || data.preChargeSamples < 0 ||
        !(data.triggerPosition >= 0.0 && data.triggerPosition <= 100.0)) {
        return false;
    }
    std::int64_t iqSamples = 0;
    if (__builtin_add_overflow(data.extraIQSamples, data.recordLength, &iqSamples)) return false;
    // saturates at INT64_MAX; such a record (or one near it) cannot be acquired
    const std::int64_t total = m_source.GetRequiredOrigDataLen(iqSamples);
    if (total > std::numeric_limits<std::int64_t>::max() / 4) return false;
    const std::int64_t extra = m_source.GetRequiredOrigDataLen(data.extraIQSamples);
    // The trigger position applies to the record without the channel correction's extra samples: a
    // total of 10000, an extra of 2000 and a position of 25 give 2000. The pre-charge need is then
    // added and the source's own pre-charge time taken off, so the result can be negative and is
    // checked below.
    const std::int64_t pre =
        static_cast<std::int64_t>(std::trunc(static_cast<double>(total - extra) * 0.01 * data.triggerPosition)) +
        m_source.GetRequiredOrigDataLen(data.preChargeSamples) - m_source.GetPreChargeTime();
    if (total < 0 || pre < 0) return false;
    adcLength = total;
    preTriggerAdcLength = pre;
    return true;
}

}  // namespace OXV_API
