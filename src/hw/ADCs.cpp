/*
 * Drives two kinds of ADC through RF control. The ADC_LT2261 code packs register address and value
 * into SPI words and fetches answers from a separate read-back register. The ADC_ADT7411 code
 * addresses registers inside a window chosen by the instance index; a scaled reading first
 * assembles a 10-bit count and then converts it with factors for that instance and board.
 * Initialize must run before scaled readings on the front-end instances, because it sets the flags
 * that choose their factors.
 */
#include "hw/ADCs.h"

#include <array>

#include "interfaces/RFControlBase.h"
#include "dspl/infra/Assert.h"
#include "hw/ChipAccess.h"

using OXV_API::cControlRegisters;
using OXV_API::RegAddrValuePair;

// ---- ADC_LT2261 ----

void ADC_LT2261::WriteRegister(unsigned char reg, unsigned char value) {
    // The address sits in bits 8 to 10 and the value in the low byte, so register 3 with 0x49
    // becomes 0x349. The mask limits the address to three bits and keeps bit 15, the read flag
    // used by ReadRegister, clear.
    const std::uint32_t word = ((std::uint32_t{reg} << 8) & 0x7FFu) | value;
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_ADC), word);
}

unsigned char ADC_LT2261::ReadRegister(unsigned char reg) {
    // Bit 15 marks a read, so register 4 sends 0x8400. This command must go out before the
    // read-back register is fetched, or that register would not hold the answer to it.
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_ADC), (std::uint32_t{reg} | 0x80u) << 8);
    return static_cast<unsigned char>(
        _rf->readRegister(chip_access::Register(*_rf, &cControlRegisters::SPI_READBACK_LOW_REG)) & 0xFFu);
}

bool ADC_LT2261::SetTestMode(int mode) {
    const unsigned char current = ReadRegister(4);
    // The mask 0xC7 keeps bits 0 to 2 and 6 to 7 as they were read, so only the mode field
    // changes. Mode 1 over a current 0x01 gives 0x09; modes above 7 wrap to their low three bits.
    const auto value = static_cast<unsigned char>(((static_cast<unsigned>(mode) & 7u) * 8u) | (current & 0xC7u));
    for (int attempt = 0; attempt < 3; ++attempt) {
        WriteRegister(4, value);
        if (ReadRegister(4) != 0) return true;
    }
    return false;
}

void ADC_LT2261::EnableLVDSMode() { WriteRegister(3, 0x49); }

// ---- ADC_ADT7411 ----

namespace {

// The low byte of each base is zero, so a register number can be joined with a plain OR: instance
// 2, register 0x18 is 0x2A18.
constexpr std::array<std::uint32_t, 5> kAdt7411Base = {0x2200, 0x2100, 0x2A00, 0x2B00, 0x2D00};
constexpr std::uint8_t kAdtConfig1 = 0x18;
constexpr std::uint8_t kAdtControl3 = 0x1A;
constexpr double kSupplyVoltsPerCount = 7.0 / 1024.0;

// Where a channel's reading lies: the register holding its two low bits and their shift, and
// the register with its eight high bits.
struct RawLocation {
    std::uint8_t lowReg;
    std::uint8_t shift;
    std::uint8_t highReg;
};
// Indexed directly by sensor number, so the order of the rows must match the numbering that
// ReadRaw receives.
constexpr std::array<RawLocation, 10> kRawLocation = {{
    {0x03, 0, 0x07},                                                   // internal temperature
    {0x04, 0, 0x08}, {0x04, 2, 0x09}, {0x04, 4, 0x0A}, {0x04, 6, 0x0B},  // inputs 1-4
    {0x05, 0, 0x0C}, {0x05, 2, 0x0D}, {0x05, 4, 0x0E}, {0x05, 6, 0x0F},  // inputs 5-8
    {0x03, 2, 0x06},                                                   // supply
}};

}  // namespace

ADC_ADT7411::ADC_ADT7411(OXV_API::RFControlBase* rf, int index) : _rf(rf), _index(index) {
    // The index selects a table entry on the next line, so it must be in range before that.
    DSPL_ASSERT(index >= 0 && index <= 4);
    _base = kAdt7411Base[static_cast<std::size_t>(index)];
    _frontEnd = index >= 2;
}

// Front-end presence is asked anew on each call, not remembered from start-up.
bool ADC_ADT7411::Reachable() const { return !_frontEnd || _rf->QueryMfcHwPresent(); }

void ADC_ADT7411::Initialize() {
    if (_frontEnd) {
        _module18GHz = _rf->QueryMfc18GHzModulePresent();
        // The revision that counts depends on the module: 11 with the 18 GHz module, 2 without it.
        // ScaleInput picks its tables by this flag.
        _revisionFlag = _rf->GetMFCBoardRevision() == (_module18GHz ? 11 : 2);
    }
    WriteRegister(kAdtConfig1, 0x09);
    if (!_frontEnd) WriteRegister(kAdtControl3, 0x18);
}

void ADC_ADT7411::WriteRegister(unsigned char reg, unsigned char value) {
    if (!Reachable()) return;
    _rf->writeRegister(_base | reg, value);
}

unsigned char ADC_ADT7411::ReadRegister(unsigned char reg) {
    // The 0 for an absent front end looks the same to the caller as a register that holds 0.
    if (!Reachable()) return 0;
    return static_cast<unsigned char>(_rf->readRegister(_base | reg) & 0xFFu);
}

std::uint32_t ADC_ADT7411::ReadRaw(int sensor) {
    if (sensor < 0 || sensor > 9 || !Reachable()) return 0;
    const RawLocation& at = kRawLocation[static_cast<std::size_t>(sensor)];
    RegAddrValuePair pairs[2] = {{_base | at.lowReg, 0}, {_base | at.highReg, 0}};
    if (!_rf->readRegisters(pairs, 2)) return 0;
    // The pair order set above matters: entry 0 is the low-bits register, entry 1 the high one.
    // For input 3, a high byte of 0x80 and a low byte of 0x30 give 512 + 3 = 515.
    return ((pairs[1].value & 0xFFu) << 2) | ((pairs[0].value >> at.shift) & 3u);
}

double ADC_ADT7411::ReadScaledSensor(Sensor sensor) {
    const int s = static_cast<int>(sensor);
    if (s < 0 || s > 9) return 0.0;
    const std::uint32_t raw = ReadRaw(s);
    // Temperature and supply must branch off before ScaleInput, whose tables cover inputs 1 to 8
    // with an unused entry 0.
    if (s == InternalTemperature) {
        // 10-bit two's complement, a quarter degree per count.
        const int value = (raw & 0x200u) ? static_cast<int>(raw & 0x1FFu) - 512 : static_cast<int>(raw);
        // For example, 0x064 is 100 counts or 25.0 degrees, and 0x3FC becomes 508 - 512 = -4
        // counts or -1.0 degree.
        return value * 0.25;
    }
    if (s == SupplyVoltage) return raw * kSupplyVoltsPerCount;
    return ScaleInput(s, raw);
}

double ADC_ADT7411::ScaleInput(int input, std::uint32_t raw) {
    const double r = raw;
    switch (_index) {
        case 0: {
            static constexpr std::array<double, 9> k = {0, 100, 100, 200, 100, 79.95, 100, 40, 60.58};
            // Inputs on the main board are measured relative to the supply, so each conversion
            // reads the supply again. With 512 supply counts (3.5 V), a full-scale 1023 on input 1
            // gives 3.5 * 100 = 350. A failed supply read makes the result 0.
            const double supply = ReadRaw(SupplyVoltage) * kSupplyVoltsPerCount;
            return r / 1023.0 * supply * k[static_cast<std::size_t>(input)];
        }
        case 1: {
            static constexpr std::array<double, 9> k = {0, 100, 1, 2, 40, 0, 20, 20, 5.75};
            const double supply = ReadRaw(SupplyVoltage) * kSupplyVoltsPerCount;
            // Input 5 falls as its voltage rises: 0 V gives 13.0 and 0.11 V gives about 3.0. It
            // must return before the table, whose entry for it is 0.
            if (input == 5) return r / 1023.0 * supply * -90.9091 + 13.0;
            return r / 1023.0 * supply * k[static_cast<std::size_t>(input)];
        }
        case 2: {
            std::array<double, 9> f{};
            // The module is tested first because the revision flag can be set with or without it.
            if (_module18GHz) {
                f = {0, 0.111328, 0.222656, 0.222656, 0.111328, 0.222656, 0.111328, 0.222656, 0.222656};
            } else if (_revisionFlag) {
                f = {0, 0.222656, 0.222656, 0, 0.111328, 0.386849, 0.222656, 0.222656, 0.222656};
            } else {
                f = {0, 0.222656, 0.222656, 0.222656, 0.222656, 0.386849, 0.222656, 0.222656, 0.222656};
            }
            return r * f[static_cast<std::size_t>(input)];
        }
        case 3: {
            if (_revisionFlag) {
                static constexpr std::array<double, 9> f = {0,          0,           0.00133594,  0.00445313, 0.00445313,
                                                            0.00445313, -0.00373802, -0.00373802, -0.00551963};
                return r * f[static_cast<std::size_t>(input)];
            }
            // Without the revision flag, input 3 is a weighted difference against a fresh reading
            // of input 5. Without the 18 GHz module, counts of 100 on input 5 and 90 on input 3
            // give 665.13 - 603.59 = 61.54.
            if (input == 3) {
                const double raw5 = ReadRaw(5);
                return _module18GHz ? raw5 * 13.413 - r * 13.3017 : raw5 * 6.6513 - r * 6.70651;
            }
            static constexpr std::array<double, 9> f = {0,          0.00222656,  0.00222656,  0, 0.00445313,
                                                        0.00445313, -0.00373802, -0.00373802, -0.00551963};
            return r * f[static_cast<std::size_t>(input)];
        }
        // The constructor admits indexes 0 to 4, so this branch serves instance 4.
        default: {
            if (_revisionFlag) {
                static constexpr std::array<double, 9> f = {0,          0.333984,   0.222656,   -0.222656, -0.222656,
                                                            0.00557144, 0.00557144, 0.00445313, 0};
                return r * f[static_cast<std::size_t>(input)];
            }
            // Input 8 is returned as a plain count here, so the 0 in the table below does not
            // apply to it.
            if (input == 8) return r;
            static constexpr std::array<double, 9> f = {0,          0.222656,   0.222656,   -0.222656, -0.222656,
                                                        0.00557144, 0.00557144, 0.00445313, 0};
            return r * f[static_cast<std::size_t>(input)];
        }
    }
}
