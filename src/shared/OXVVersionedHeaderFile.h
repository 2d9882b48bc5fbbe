#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "oxv/Types.h"
#include "shared/VersionedHeaderFile.h"

namespace OXV_API {

// What the IF data-file header takes from the device when it is filled (UpdateContents), one
// call per value, in the order the header asks for them. This is the seam to the device core:
// it implements this interface over the device object and the exported getters (the version,
// serial-number and nomenclature texts, reference level, centre frequency, temperature,
// alignment, frequency reference, trigger settings, IF centre, reference time, path gain and
// delay, and the product calibration's channel correction). Tests implement it directly.
class IFHeaderDeviceSource {
public:
    virtual ~IFHeaderDeviceSource() = default;

    // Texts as the getters leave them (empty when a getter failed).
    virtual std::string GetAPIVersion() = 0;
    virtual std::string GetFirmwareVersion() = 0;
    virtual std::string GetFPGAVersion() = 0;
    virtual std::string GetDeviceSerialNumber() = 0;
    virtual std::wstring GetDeviceNomenclature() = 0;

    // Getters whose non-zero status stops the fill.
    virtual ReturnStatus GetReferenceLevel(double* value) = 0;
    virtual ReturnStatus GetCenterFreq(double* value) = 0;
    virtual ReturnStatus GetTriggerMode(uint32_t* value) = 0;
    virtual ReturnStatus GetTriggerSource(uint32_t* value) = 0;
    virtual ReturnStatus GetTriggerTransition(uint32_t* value) = 0;
    virtual ReturnStatus GetIFPowerTriggerLevel(double* value) = 0;
    virtual ReturnStatus GetCenterFrequencyAtSampledIF(double* value) = 0;

    virtual double GetDeviceTemperature() = 0;
    virtual bool IsAligned() = 0;
    virtual uint32_t GetFrequencyReferenceSource() = 0;

    // The device's reference time: calendar seconds and nanoseconds of the reference point, the
    // time stamp counted there, the time-stamp rate (ticks per second) and the time source.
    virtual void GetReferenceTime(int64_t* seconds, uint64_t* nanoseconds, uint64_t* timestamp) = 0;
    virtual uint64_t GetTimestampRate() = 0;
    virtual uint32_t GetReferenceTimeSource() = 0;

    virtual double GetTotalPathGain() = 0;  // without the preamplifier term (GetTotalPathGain(false))
    virtual double GetPathDelaySec() = 0;

    // Channel correction: false when the product has none or it is disabled.
    virtual bool IsChannelResponseCorrectionEnabled() = 0;
    virtual bool IsLFPathEnabled() = 0;
    // Frequencies, amplitudes (dB) and phases (degrees) of the inverse channel response. May
    // throw; the tables are then recorded as empty.
    virtual void GetRawInverseChannelResp(std::vector<float>& frequencies, std::vector<float>& amplitudes,
                                          std::vector<float>& phases) = 0;
};

// The 16384-byte header of the IF data files (.zqf, or .zqh beside .zqa). Writers fill it from
// the device (UpdateContents) and write it; readers build a fresh object, Read it and retrieve
// items. Not thread-safe: one owner uses it.
class OXVVersionedHeaderFile : public VersionedHeaderFile {
public:
    static const VersionTriple _currentVersion;  // 1.2.0
    static constexpr uint64_t kTotalSize = 16384;
    static constexpr const char* kFileId = "Velmorant OXV100 Data File";
    static constexpr uint32_t kEndianCheck = 0x12345678u;
    static constexpr long kFileFormatOffset = 516;
    static constexpr long kStartTimestampOffset = 2184;

    // `device` may be null for a header that is only read; it must outlive the header.
    explicit OXVVersionedHeaderFile(IFHeaderDeviceSource* device = nullptr);
    ~OXVVersionedHeaderFile() override;

    // Fills the items from the device, in file order. A getter's failure stops it with that
    // status thrown as a ReturnStatus (the items set before keep their new values); so does a
    // version text that holds no version (3004) and a header without a device (101).
    void UpdateContents() override;

    // As the base, and also refuses a table count beyond the 501 entries the tables hold.
    bool Read(FILE* file) override;

    // Reads File_Format at byte 516 and returns to the start; none for a file too short.
    std::optional<VersionTriple> GetVersionFromDiskFile(FILE* file) override;

    // 1: framed data (the frame descriptor is recorded); any other value: raw samples.
    virtual void SetMode(int32_t streamingMode);
    int32_t Mode() const { return m_mode; }

    // Patches Start_Timestamp and Start_WallTime (bytes 2184 to 2219) of a header already in
    // the file; false when a seek or write fails.
    bool WriteFinalValues(FILE* file, uint64_t startTimestamp, const WallTime* startTime);

    // Calls `getter(&value)`; returns the value, or throws the getter's non-zero status.
    template <typename T, typename Getter>
    static T GetSingleAPIValue(Getter&& getter) {
        T value{};
        const ReturnStatus status = getter(&value);
        if (status != 0) {
            throw status;
        }
        return value;
    }

private:
    // An update that misses is a layout error in this class, never something a device causes.
    template <typename T>
    void Set(const char* cluster, const char* item, const T& value);
    void UpdateChannelCorrection();

    IFHeaderDeviceSource* m_device;
    int32_t m_mode = 0;
};

}  // namespace OXV_API
