/*
 * Drives four DAC types through RF control, three over SPI and the AD5322 through a hardware
 * register. SetDAC cuts the code to the converter's width, remembers it and sends it with the
 * command or power bits that the part's word carries. Where GetDAC is defined here, it reads the
 * hardware side if that is available.
 */
#include "hw/DACs.h"

#include "interfaces/RFControlBase.h"
#include "hw/ChipAccess.h"

using OXV_API::cControlRegisters;

namespace {
constexpr std::uint32_t kTrackingGeneratorDacSelect = 512;
}  // namespace

// ---- DAC_LTC1661 ----

void DAC_LTC1661::SetDAC(unsigned code, PowerMode /*mode*/) {
    // Larger codes wrap instead of saturating: 1024 becomes 0.
    _code = code & 0x3FFu;
    // Command 0xF: load input A and update both outputs; the code sits in bits 2-11.
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_DAC_LTC1661), 0xF000u + _code * 4u);
}

// ---- DAC121S101 ----

void DAC121S101::SetDAC(unsigned code, PowerMode mode) {
    _code = code & 0xFFFu;
    _mode = mode;
    // The mode goes in bits 12-13 above the code: mode value 1 with code 0x800 sends 0x1800.
    _rf->spiWriteRegister(_select, ((static_cast<unsigned>(mode) & 3u) << 12) | _code);
    if (_select == kTrackingGeneratorDacSelect && _rf->GetProduct() == OXV_API::ProductOXV200) {
        // The scratch pad receives the bare code, without the mode bits.
        _rf->WriteScratchPadU16(OXVScratchPad::DAC, static_cast<std::uint16_t>(_code));
    }
}

unsigned DAC121S101::GetDAC() {
    if (_rf->getReadbackSPIShadowRegistersEnabled()) return _rf->readbackSPIShadowRegister(_select, 0);
    return _code;
}

// ---- DAC_AD5680 ----

void DAC_AD5680::SetDAC(unsigned code, PowerMode mode) {
    _code = code & 0x3FFFFu;
    _mode = mode;
    _rf->spiWriteRegister(_select, _code * 4u);
}

unsigned DAC_AD5680::GetDAC() {
    // The shift undoes the factor of 4 applied in SetDAC.
    if (_rf->getReadbackSPIShadowRegistersEnabled()) return _rf->readbackSPIShadowRegister(_select, 0) >> 2;
    return _code;
}

// ---- DAC_AD5322 ----

DAC_AD5322::DAC_AD5322(OXV_API::RFControlBase* rf, std::uint32_t reg, Channel channel, ReferenceMode reference,
                       std::uint32_t initialCode)
    : _rf(rf), _register(reg), _initial(initialCode & 0xFFFu), _code(_initial) {
    if (reference == ReferenceBuffered) {
        // Bit 15 selects the channel and bit 14 the buffered reference.
        _commandBits = channel == ChannelA ? 0x4000 : 0xC000;
    } else {
        _commandBits = channel == ChannelA ? 0x0000 : 0x8000;
    }
}

bool DAC_AD5322::Active() const {
    // The hardware query is made only when the register number matches.
    return _register == chip_access::Register(*_rf, &cControlRegisters::MFC_LO_DAC_REG) && _rf->QueryMfcHwPresent();
}

void DAC_AD5322::SetDAC(unsigned code, PowerMode mode) {
    _code = code & 0xFFFu;
    _mode = mode;
    // An inactive DAC still remembers code and mode but writes nothing, and GetDAC then returns 0.
    if (!Active()) return;
    std::uint32_t power = 0;
    if (mode == PowerDown1) power = 0x1000;
    if (mode == PowerDown2) power = 0x2000;
    if (mode == PowerDown3) power = 0x3000;
    // The three fields don't overlap: code 0x123 with PowerDown2 on the buffered second channel
    // gives 0xE123.
    _rf->writeRegister(_register, _code | power | _commandBits);
}

unsigned DAC_AD5322::GetDAC() {
    if (!Active()) return 0;
    return _rf->readRegister(_register) & 0xFFFu;
}
