#pragma once

#include <cstdint>

namespace OXV_API {

// Satellite-system selection of the GNSS receiver: 1 GPS+GLONASS, 2 GPS+BeiDou, 3 GPS,
// 4 GLONASS, 5 BeiDou.
using GNSS_SATSYS = std::int32_t;

// The GNSS receiver driver interface. Every operation has a harmless default ("nothing",
// false) so that a product without a receiver answers without one. Time-outs are in
// microseconds and budget the whole operation.
class iGPS {
public:
    iGPS() = default;
    virtual ~iGPS() = default;
    iGPS(const iGPS&) = delete;
    iGPS& operator=(const iGPS&) = delete;

    virtual void Initialize() {}
    virtual bool Enabled() { return false; }
    virtual void Enable(bool) {}
    virtual bool AntGetPowered() { return false; }
    virtual void AntSetPowered(bool) {}
    // Sends a NUL-terminated text as it is (no checksum or line end added).
    virtual bool Send(const char* /*text*/, std::uint32_t /*timeoutUs*/) { return false; }
    // One line of receiver output without its line end, NUL-terminated in `size` characters.
    virtual void Receive(char* buffer, int size, std::uint32_t /*timeoutUs*/) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
    }
    virtual void ResetIO(bool) {}
    virtual bool SetSatSystem(GNSS_SATSYS) { return false; }
    virtual bool GetSatSystem(GNSS_SATSYS*) { return false; }
    virtual bool SetEnableOutputNavMessages(int) { return false; }
    virtual bool GetEnableOutputNavMessages(int*) { return false; }
    virtual bool SetEnableAllNavMessagesInDataStream(bool) { return false; }
    virtual bool GetEnableAllNavMessagesInDataStream(bool*) { return false; }
    virtual bool QueryRxFirmwareVersion() { return false; }
    virtual bool SetSyncPPSNMEA(bool) { return false; }
};

}  // namespace OXV_API
