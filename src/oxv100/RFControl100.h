#pragma once

#include "interfaces/RFControlBase.h"
#include "interfaces/RFControlProduct.h"

namespace OXV100_API {

// The compact series' half of RF control: the signal-path power-up, the temperature reading
// and the switches whose register bits are the compact map's (LO2 enable, ME amplifier enable
// and select, normalization source, preamplifier). It reaches registers and chips through the
// RF control that owns it; the compact map has no LF-amplifier field, so that switch reads
// false and writes nothing.
//
// Threads: called by RF control under its recursive mutex.
class RFControl100 : public OXV_API::RFControlProduct {
public:
    explicit RFControl100(OXV_API::RFControlBase& rf) : _rf(rf) {}

    void InitializeProduct() override;
    double ReadTemp() override;
    bool GetLO2Enable() override;
    void SetLO2Enable(bool on) override;
    bool GetMEAmpEnable() override;
    void SetMEAmpEnable(bool on) override;
    bool GetMEAmpSelect() override;
    void SetMEAmpSelect(bool on) override;
    bool GetLFAmpEnable() override;
    void SetLFAmpEnable(bool on) override;
    bool GetNrmSourceEnable() override;
    // Switching the source on waits 0.5 s (synchronized) for it to settle.
    void SetNrmSourceEnable(bool on) override;
    std::uint32_t NrmSourceSettleMs() const override;
    void SetPreampEnable(bool on) override;
    void SetInputEnable(bool) override {}
    bool GetInputEnable() override { return true; }

protected:
    OXV_API::RFControlBase& _rf;  // the owner
};

}  // namespace OXV100_API
