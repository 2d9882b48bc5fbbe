#pragma once

namespace OXV_API {

// The product-specific half of RF control: the power-up and shutdown of the signal path, the
// temperature reading, the LO lock checks and the switches whose register bits differ between
// the series. RF control owns one (built by its product set-up) and forwards these operations
// to it. The defaults here answer 0 or false and do nothing; GetInputEnable answers true.
//
// Threads: called by RF control, which holds its recursive mutex around every call.
class RFControlProduct {
public:
    RFControlProduct() = default;
    virtual ~RFControlProduct() = default;
    RFControlProduct(const RFControlProduct&) = delete;
    RFControlProduct& operator=(const RFControlProduct&) = delete;

    virtual void InitializeProduct() {}
    virtual void Shutdown() {}
    virtual double ReadTemp() { return 0.0; }
    virtual bool LO1Locked(bool /*includeTG*/, bool /*includeLO1Clock*/) { return false; }
    virtual bool LO1ClockLocked() { return false; }
    virtual bool LO2Locked() { return false; }
    virtual bool LO1VcoLocked() { return false; }
    virtual bool GetLO2Enable() { return false; }
    virtual void SetLO2Enable(bool) {}
    virtual bool GetMEAmpEnable() { return false; }
    virtual void SetMEAmpEnable(bool) {}
    virtual bool GetMEAmpSelect() { return false; }
    virtual void SetMEAmpSelect(bool) {}
    virtual bool GetLFAmpEnable() { return false; }
    virtual void SetLFAmpEnable(bool) {}
    virtual bool GetNrmSourceEnable() { return false; }
    // The normalisation source's switch alone; RF control settles it (NrmSourceSettleMs after
    // switching it on) outside its own lock and the hardware lock.
    virtual void SetNrmSourceEnable(bool) {}
    virtual std::uint32_t NrmSourceSettleMs() const { return 0; }
    virtual int GetDigitalPathDelaySamples() { return 0; }
    virtual void SetPreampEnable(bool) {}
    virtual void SetInputEnable(bool) {}
    virtual bool GetInputEnable() { return true; }
    virtual bool IsMFC() { return false; }
};

}  // namespace OXV_API
