/*
 * Adapts the device object to the interface the IF stream fills its file headers from. Calls go to
 * the device object's getters or its published settings record, and nothing is cached here. Where
 * a signature has no status, a failed version, serial or alignment query becomes an empty string
 * or false.
 */
#pragma once

#include "acquisition/IFStreamHost.h"

namespace OXV_API {

class cDataManager;

// The device object as the IF stream consumer and its file headers see it (DataManagerStreaming.cpp).
// Threads: as IFStreamHost; the reference-time reads take the device object's reference-time
// lock, the rest are the device object's own getters.
class DataManagerStreamHost final : public IFStreamHost {
public:
    explicit DataManagerStreamHost(cDataManager& dm) : _dm(dm) {}

    std::string GetAPIVersion() override;
    // Formatted as "V%u.%u", so major 2 and minor 7 give "V2.7".
    std::string GetFirmwareVersion() override;
    std::string GetFPGAVersion() override;
    std::string GetDeviceSerialNumber() override;
    std::wstring GetDeviceNomenclature() override;
    ReturnStatus GetReferenceLevel(double* value) override;
    ReturnStatus GetCenterFreq(double* value) override;
    // The pointer must not be null: the trigger getters write through it unchecked.
    ReturnStatus GetTriggerMode(uint32_t* value) override;
    ReturnStatus GetTriggerSource(uint32_t* value) override;
    ReturnStatus GetTriggerTransition(uint32_t* value) override;
    ReturnStatus GetIFPowerTriggerLevel(double* value) override;
    ReturnStatus GetCenterFrequencyAtSampledIF(double* value) override;
    double GetDeviceTemperature() override;
    bool IsAligned() override;
    // 1 for the external reference, 0 for another source or a failed query.
    uint32_t GetFrequencyReferenceSource() override;
    void GetReferenceTime(int64_t* seconds, uint64_t* nanoseconds, uint64_t* timestamp) override;
    uint64_t GetTimestampRate() override;
    uint32_t GetReferenceTimeSource() override;
    // A voltage ratio, not dB (20 dB reads 10), as last refreshed.
    double GetTotalPathGain() override;
    double GetPathDelaySec() override;
    bool IsChannelResponseCorrectionEnabled() override;
    bool IsLFPathEnabled() override;
    // Throws a ReturnStatus on failure, with the vectors already emptied.
    void GetRawInverseChannelResp(std::vector<float>& frequencies, std::vector<float>& amplitudes,
                                  std::vector<float>& phases) override;

    ReturnStatus GetTimeFromTimestamp(std::uint64_t timestamp, std::int64_t* seconds,
                                      std::uint64_t* nanoseconds) override;
    ReturnStatus GetCurrentTime(std::int64_t* seconds, std::uint64_t* nanoseconds) override;
    std::string GetHWVersion() override;

private:
    // Not owned; must outlive this object.
    cDataManager& _dm;
};

}  // namespace OXV_API
