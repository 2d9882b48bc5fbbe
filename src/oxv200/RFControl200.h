#pragma once

#include <cstdint>
#include <functional>

#include "interfaces/RFControlBase.h"
#include "interfaces/RFControlProduct.h"

namespace OXV200_API {

// The larger series' half of RF control: the power-up and shutdown of the analog hardware
// (the microwave front end included), the lock checks of the local oscillators, and the
// amplifier, LO2, noise-source and input-path switches whose fields are the larger map's. It
// reaches registers and chips only through the RF control that owns it; register numbers and
// fields come from the map at every call.
//
// Threads: called by RF control under its recursive mutex. The lock checks wait the driver's
// lock-detect time on the caller's thread (steady clock).
class RFControl200 : public OXV_API::RFControlProduct {
public:
    explicit RFControl200(OXV_API::RFControlBase& rf) : _rf(rf) {}

    void InitializeProduct() override;
    void Shutdown() override;
    double ReadTemp() override;
    bool LO1Locked(bool includeTG, bool includeLO1Clock) override;
    bool LO1ClockLocked() override;
    bool LO2Locked() override;
    bool LO1VcoLocked() override;
    bool GetLO2Enable() override;
    void SetLO2Enable(bool on) override;
    bool GetMEAmpEnable() override;
    // Boards 6 and later keep the mid-engine amplifier on whatever is asked.
    void SetMEAmpEnable(bool on) override;
    bool GetMEAmpSelect() override;
    void SetMEAmpSelect(bool on) override;
    bool GetLFAmpEnable() override;
    void SetLFAmpEnable(bool on) override;
    // The hardware bit disables the noise source.
    bool GetNrmSourceEnable() override;
    void SetNrmSourceEnable(bool on) override;
    std::uint32_t NrmSourceSettleMs() const override;
    int GetDigitalPathDelaySamples() override;
    void SetPreampEnable(bool on) override;
    void SetInputEnable(bool on) override;
    bool GetInputEnable() override;

    // Front-end module power-up; false when the 18 GHz module does not answer its health check.
    bool PowerOn18GHzMFCModule();
    bool PowerOn32GHzMFCModule();

    std::uint8_t BoardVersion() const { return _boardVersion; }
    // How the lock checks wait a driver's lock-detect time; tests replace it.
    void SetLockDetectWait(std::function<void(unsigned microseconds)> wait) { _lockDetectWait = std::move(wait); }

private:
    // Register 22 bits: every required bit set, then, after the lock-detect time, no sticky bit.
    bool LockedAfterDetectTime(std::uint32_t required, unsigned detectUs, std::uint32_t sticky);
    void WaitMicroseconds(unsigned us);

    OXV_API::RFControlBase& _rf;  // the owner
    std::uint8_t _boardVersion = 0;
    std::function<void(unsigned)> _lockDetectWait;
};

}  // namespace OXV200_API
