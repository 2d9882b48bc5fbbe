#pragma once

#include "hw/GNSSHandler.h"

namespace OXV_API {

class cDataManager;

// The GNSS handler's view of the device object: product, time-stamp rate, the reference DAC,
// the aux stream of the handler (larger series) or the footer's 1PPS (compact series), the
// reference time, a steady clock and the system's UTC time. Called on the handler thread.
class DeviceGnssHost final : public GNSSHandler::Host {
public:
    explicit DeviceGnssHost(cDataManager& dm) : _dm(dm) {}
    int Product() override;
    int HwVersion() override;
    std::uint64_t TimestampRate() override;
    std::uint32_t GetRefOscDac() override;
    void SetRefOscDac(std::uint32_t value) override;
    bool ReceiverEnabled() override;
    bool ReadText(std::string& text) override;
    void PurgeText() override;
    bool Read1Pps(std::uint64_t& stamp) override;
    void Set1PPsEnable(bool on) override;
    int RefTimeSource() override;
    double SecondsSinceRefTimeSet() override;
    void SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t stamp) override;
    double NowSec() override;
    std::time_t SystemTimeUtc() override;

private:
    cDataManager& _dm;
};

}  // namespace OXV_API
