#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "interfaces/ChipInterfaces.h"

namespace OXV_API {
class RFControlBase;
}

// The compact series' temperature sensor (DS1722), by SPI with the temperature-monitor select.
class TempMon_DS1722 : public OXV_API::iTempSense {
public:
    explicit TempMon_DS1722(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override;
    // Degrees C: the signed high byte plus the low byte's top four bits in 1/16 degree;
    // kSensorReadFailed (-9999) when any exchange of the read failed.
    double ReadTemp() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
};

// The larger series' temperature sensors (LM95214), behind FPGA register windows: instance 0
// on the main board, instance 1 on the microwave front end. A channel read within the same
// second as its last read answers from the kept value.
class TempSense_LM95214 : public OXV_API::iTempSense {
public:
    // `instance` 0 or 1; anything else is a programming error.
    TempSense_LM95214(OXV_API::RFControlBase* rf, int instance);

    void Initialize() override {}
    // Channel 1 in degrees C; kSensorReadFailed (-9999) when the read fails.
    double ReadTemp() override;
    bool ReadScaledSensor(Sensor sensor, double* out) override;

private:
    bool ReadRaw(int channel, std::uint16_t& raw);

    OXV_API::RFControlBase* _rf;  // not owned
    std::uint32_t _base;
    std::array<std::uint16_t, 5> _raw{};
    std::array<std::time_t, 5> _readAt{};
    std::array<bool, 5> _valid{};
};

// The compact series' voltage monitor (AD7888).
class VoltMon_AD7888 : public OXV_API::iVoltSense {
public:
    explicit VoltMon_AD7888(OXV_API::RFControlBase* rf) : _rf(rf) {}

    // Volts of channel `channel` (0 to 7): the conversion asked for by one control word is
    // answered during the next, so the word goes out twice and the second answer counts.
    // kSensorReadFailed (-9999) when any exchange of the read failed.
    double ReadVoltage(unsigned char channel) override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
};
