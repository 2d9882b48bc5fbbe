#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "interfaces/GPS.h"

namespace OXV_API {

class RFControlBase;

// The larger series' GNSS receiver module behind the FPGA's GNSS port: a control register
// (enable, antenna power, I/O reset, all-messages-in-data-stream, receive-empty and
// transmit-full status) and transmit and receive data registers that carry two characters a
// word, the first in the high byte. Commands are the receiver's $PMTK set with an NMEA
// checksum.
//
// Threads: not thread-safe on its own. It is called from the callers' threads through the
// device object's GNSS operations, which the host serialises; every register access goes
// through RF control, whose recursive mutex serialises the USB traffic.
class GPS_SL869v2 final : public iGPS {
public:
    explicit GPS_SL869v2(RFControlBase* rf) : _rf(rf) {}

    bool Enabled() override;
    void Enable(bool on) override;
    bool AntGetPowered() override;
    void AntSetPowered(bool on) override;
    bool Send(const char* text, std::uint32_t timeoutUs) override;
    void Receive(char* buffer, int size, std::uint32_t timeoutUs) override;
    void ResetIO(bool reset) override;
    bool SetSatSystem(GNSS_SATSYS system) override;
    bool GetSatSystem(GNSS_SATSYS* system) override;
    bool SetEnableOutputNavMessages(int mask) override;
    bool GetEnableOutputNavMessages(int* mask) override;
    bool SetEnableAllNavMessagesInDataStream(bool on) override;
    bool GetEnableAllNavMessagesInDataStream(bool* on) override;
    bool QueryRxFirmwareVersion() override;
    bool SetSyncPPSNMEA(bool on) override;

    // XOR of the characters after the first up to (not including) '*'.
    static std::uint8_t CalcChecksum(const std::string& text);
    // Appends '*' (unless there), the checksum as two upper-case hex digits, CR and LF.
    static std::string AppendChecksum(std::string text);
    bool AppendChecksumAndSend(const std::string& text);

private:
    bool WaitFor(bool rxEmptyField, bool wantSet, std::uint32_t timeoutUs);
    bool TimeLeft(std::uint32_t timeoutUs) const;

    RFControlBase* _rf;  // not owned
    std::atomic<int> _enabledCache{-1};  // also read by the GNSS handler thread
    char _carried = 0;
    std::chrono::steady_clock::time_point _operationStart{};
    GNSS_SATSYS _satSystem = 0;
    int _outputMask = 0x8000;
};

}  // namespace OXV_API
