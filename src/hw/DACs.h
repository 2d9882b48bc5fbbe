#pragma once

#include <cstdint>

#include "interfaces/ChipInterfaces.h"

namespace OXV_API {
class RFControlBase;
}

// The compact series' reference-oscillator DAC (LTC1661, 10 bits), initial code 512.
class DAC_LTC1661 : public OXV_API::iDAC {
public:
    explicit DAC_LTC1661(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override { SetDAC(kInitialCode, NormalOperation); }
    void SetDAC(unsigned code) override { SetDAC(code, NormalOperation); }
    // The power mode is ignored: the word always loads and updates output A.
    void SetDAC(unsigned code, PowerMode mode) override;
    unsigned GetDAC() override { return _code; }

    static constexpr unsigned kInitialCode = 512;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    unsigned _code = kInitialCode;
};

// A 12-bit DAC (DAC121S101): the larger series' reference-oscillator DAC on boards other than
// 9 (select 4, code 2048) and the tracking-generator DAC (select 512, code 2000, whose code is
// also published in scratch-pad word 24).
class DAC121S101 : public OXV_API::iDAC {
public:
    DAC121S101(OXV_API::RFControlBase* rf, std::uint32_t select, std::uint32_t initialCode)
        : _rf(rf), _select(static_cast<std::uint16_t>(select)), _initial(initialCode & 0xFFFu), _code(_initial) {}

    void Initialize() override { SetDAC(_initial, NormalOperation); }
    void SetDAC(unsigned code) override { SetDAC(code, NormalOperation); }
    void SetDAC(unsigned code, PowerMode mode) override;
    unsigned GetDAC() override;
    PowerMode GetDACPowerMode() const { return _mode; }

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint16_t _select;
    unsigned _initial;
    unsigned _code;
    PowerMode _mode = NormalOperation;
};

// The 18-bit reference-oscillator DAC of board 9 (AD5680), initial code 0x20000.
class DAC_AD5680 : public OXV_API::iDAC {
public:
    DAC_AD5680(OXV_API::RFControlBase* rf, std::uint32_t select, std::uint32_t initialCode)
        : _rf(rf), _select(static_cast<std::uint16_t>(select)), _initial(initialCode & 0x3FFFFu), _code(_initial) {}

    void Initialize() override { SetDAC(_initial, NormalOperation); }
    void SetDAC(unsigned code) override { SetDAC(code, NormalOperation); }
    void SetDAC(unsigned code, PowerMode mode) override;
    unsigned GetDAC() override;
    PowerMode GetDACPowerMode() const { return _mode; }

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint16_t _select;
    unsigned _initial;
    unsigned _code;
    PowerMode _mode = NormalOperation;
};

// The microwave front end's LO control DAC (AD5322, 12 bits), behind FPGA register `reg`. It
// acts only when `reg` is the map's front-end LO DAC register and the front end is present.
class DAC_AD5322 : public OXV_API::iDAC {
public:
    DAC_AD5322(OXV_API::RFControlBase* rf, std::uint32_t reg, Channel channel, ReferenceMode reference,
               std::uint32_t initialCode);

    void Initialize() override { SetDAC(_initial, NormalOperation); }
    void SetDAC(unsigned code) override { SetDAC(code, NormalOperation); }
    void SetDAC(unsigned code, PowerMode mode) override;
    unsigned GetDAC() override;
    PowerMode GetDACPowerMode() const { return _mode; }

private:
    bool Active() const;

    OXV_API::RFControlBase* _rf;  // not owned
    std::uint32_t _register;
    unsigned _initial;
    unsigned _code;
    std::uint16_t _commandBits;
    PowerMode _mode = NormalOperation;
};
