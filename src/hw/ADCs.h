#pragma once

#include <cstdint>

#include "interfaces/ChipInterfaces.h"

namespace OXV_API {
class RFControlBase;
}

// The data ADC of both series (LTC2261), reached by SPI with the ADC select of the map.
class ADC_LT2261 : public OXV_API::iADC {
public:
    explicit ADC_LT2261(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override {}
    void WriteRegister(unsigned char reg, unsigned char value) override;
    // The chip answers into the bridge's read-back register; the low byte is the value.
    unsigned char ReadRegister(unsigned char reg) override;
    // Sets the test-pattern mode (register 4 bits 3-5); true once register 4 reads non-zero.
    bool SetTestMode(int mode) override;
    void EnableLVDSMode() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
};

// The larger series' monitor ADCs (ADT7411), behind FPGA register windows: instances 0 and 1
// on the main board, 2 to 4 on the microwave front end (absent front end: writes do nothing,
// reads give 0).
class ADC_ADT7411 : public OXV_API::iADC {
public:
    // `index` 0 to 4; anything else is a programming error.
    ADC_ADT7411(OXV_API::RFControlBase* rf, int index);

    void Initialize() override;
    void WriteRegister(unsigned char reg, unsigned char value) override;
    unsigned char ReadRegister(unsigned char reg) override;
    // Temperature in degrees C, the supply in V, the analog inputs scaled by instance.
    double ReadScaledSensor(Sensor sensor) override;

    // The 10-bit reading of a channel (0 when the read fails or the channel does not exist).
    std::uint32_t ReadRaw(int sensor);

private:
    bool Reachable() const;
    double ScaleInput(int input, std::uint32_t raw);

    OXV_API::RFControlBase* _rf;  // not owned
    int _index;
    std::uint32_t _base;
    bool _frontEnd;
    bool _module18GHz = false;
    bool _revisionFlag = false;
};
