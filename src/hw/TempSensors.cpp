#include "hw/TempSensors.h"

#include "interfaces/RFControlBase.h"
#include "dspl/infra/Assert.h"
#include "hw/ChipAccess.h"
#include "usb/ExchangeWatch.h"

using OXV_API::cControlRegisters;
using OXV_API::RegAddrValuePair;

namespace {
constexpr std::uint32_t kDs1722Configure = 0x80F8;  // write configuration: continuous, 12 bits
constexpr std::uint32_t kDs1722ReadLow = 0x0100;
constexpr std::uint32_t kDs1722ReadHigh = 0x0200;
constexpr double kLm95214DegreesPerCount = 0.003906369212927641;
}  // namespace

// ---- TempMon_DS1722 ----

void TempMon_DS1722::Initialize() {
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_TEMP_MONITOR), kDs1722Configure);
}

double TempMon_DS1722::ReadTemp() {
    // The reading is the chip's only when every write that asked for it and both reads got
    // through: a lost request leaves the previous answer in the read-back register.
    const OXV_API::ExchangeFailureWatch watch;
    const std::uint32_t select = chip_access::Select(*_rf, &cControlRegisters::CS_TEMP_MONITOR);
    const std::uint32_t answer = chip_access::Register(*_rf, &cControlRegisters::SPI_SENSOR_READBACK_REG);
    _rf->openTransaction();
    _rf->spiWriteRegister(select, kDs1722Configure);
    _rf->spiWriteRegister(select, kDs1722ReadLow);
    const std::uint32_t low = _rf->readRegister(answer) & 0xFFu;
    if (watch.Failed()) {
        _rf->closeTransaction();
        return OXV_API::kSensorReadFailed;  // no second request behind a reply that did not come
    }
    _rf->openTransaction();
    _rf->spiWriteRegister(select, kDs1722ReadHigh);
    const auto high = static_cast<std::int8_t>(_rf->readRegister(answer) & 0xFFu);
    // The reads flushed the writes; the transaction they left open ends here, so later writes
    // of the caller are not held back.
    _rf->closeTransaction();
    if (watch.Failed()) return OXV_API::kSensorReadFailed;
    return high + (low >> 4) * 0.0625;
}

// ---- TempSense_LM95214 ----

TempSense_LM95214::TempSense_LM95214(OXV_API::RFControlBase* rf, int instance) : _rf(rf) {
    DSPL_ASSERT(instance == 0 || instance == 1);
    _base = instance == 0 ? 0x2300u : 0x2C00u;
}

bool TempSense_LM95214::ReadRaw(int channel, std::uint16_t& raw) {
    if (channel < 0 || channel > 4) {
        raw = 0;
        return false;
    }
    const auto c = static_cast<std::size_t>(channel);
    const std::time_t now = std::time(nullptr);
    if (_valid[c] && _readAt[c] == now) {
        raw = _raw[c];
        return true;
    }
    const auto ch = static_cast<std::uint32_t>(channel);
    RegAddrValuePair pairs[2] = {{_base | (0x10u + ch), 0}, {_base | (0x20u + ch), 0}};
    const bool ok = _rf->readRegisters(pairs, 2);
    if (!ok) {
        raw = 0;
        return false;
    }
    raw = static_cast<std::uint16_t>(((pairs[0].value & 0xFFu) << 8) | (pairs[1].value & 0xFFu));
    _raw[c] = raw;
    _readAt[c] = now;
    _valid[c] = true;
    return true;
}

bool TempSense_LM95214::ReadScaledSensor(Sensor sensor, double* out) {
    std::uint16_t raw = 0;
    if (!ReadRaw(static_cast<int>(sensor), raw)) {
        // A channel beyond the sensor's scales to 0.
        if (out != nullptr && (static_cast<int>(sensor) > 4)) *out = 0.0;
        return false;
    }
    if (out == nullptr) return false;
    *out = static_cast<std::int16_t>(raw) * kLm95214DegreesPerCount;
    return true;
}

double TempSense_LM95214::ReadTemp() {
    double temperature = 0.0;
    return ReadScaledSensor(Channel1, &temperature) ? temperature : -9999.0;
}

// ---- VoltMon_AD7888 ----

double VoltMon_AD7888::ReadVoltage(unsigned char channel) {
    const std::uint32_t select = chip_access::Select(*_rf, &cControlRegisters::CS_VOLT_MONITOR);
    const std::uint32_t answer = chip_access::Register(*_rf, &cControlRegisters::SPI_SENSOR_READBACK_REG);
    const std::uint32_t control = ((std::uint32_t{channel} & 7u) << 11) | 0x400u;
    const OXV_API::ExchangeFailureWatch watch;
    _rf->spiWriteRegister(select, control);
    (void)_rf->readRegister(answer);  // the previous conversion's answer
    _rf->spiWriteRegister(select, control);
    const std::uint32_t r = _rf->readRegister(answer);
    if (watch.Failed()) return OXV_API::kSensorReadFailed;
    return r * 3.0 / 4096.0;
}
