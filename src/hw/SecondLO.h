#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interfaces/ChipInterfaces.h"

namespace OXV_API {
class RFControlBase;
}

// Second-LO synthesizers. All write whole latches by SPI with the second-LO select of the
// register map and keep a 112 MHz reference; reads use RF control's SPI read-back when it is
// enabled, else the cached words.

// The compact series' second LO (ADF4360): 2.3 GHz (high) or 1.11 GHz (1.05 GHz on
// qualification boards) (low), in 4 MHz steps with prescaler 8.
class LO2_ADF4360 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    explicit LO2_ADF4360(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    // The VCO is held within 2054 to 2450 MHz; up to 1.6375 GHz it runs at twice the output
    // with the output divided by 2. A NaN frequency is ignored.
    void SetLOFreq(double f) override;
    void SetToLowFreq() override;
    void SetToHighFreq() override;
    double GetLOFreq() override;
    void SetRegister(unsigned word) override;
    unsigned GetRegister() override { return _latch; }

private:
    OXV_API::RFControlBase* _rf;  // not owned
    unsigned _latch = 0;          // the last N-latch word
    unsigned _prescaler = 8;
    double _step = 4e6;
};

// The second LO of board 9 (HMC704LP4E PLL): 1.12 GHz or 4.48 GHz, chosen by the output path.
class LO2_HMC704LP4E : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    explicit LO2_HMC704LP4E(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    // Only the low and the high frequency do anything.
    void SetLOFreq(double f) override;
    void SetToLowFreq() override;
    void SetToHighFreq() override;
    double GetLOFreq() override { return _current; }
    // Register `index` (0 to 63; others are ignored) = `value` (24 bits).
    void SetRegister(unsigned value, unsigned index) override;
    unsigned GetRegister(int index) override;
    unsigned LockDetectMicroSeconds() override { return 50; }
    void LoadRegistersFromFile(double f) override;
    bool ForceUnlock() override;
    void ForceRelock() override;

    static constexpr double kLowFreq = 1.12e9;
    static constexpr double kHighFreq = 4.48e9;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    double _current = 0.0;
    std::array<unsigned, 64> _registers{};
    bool _openMode = true;  // open-mode SPI words: register in bits 25-30, value in bits 1-24
};

// The second LO of the larger series' other boards (HMC833LP6GE): 1.12 GHz through the output
// divider (k = 2) or 4.48 GHz through the doubler (k = 0.5), integer N from a 112 MHz / R
// phase detector.
class LO2_HMC833LP6GE : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    explicit LO2_HMC833LP6GE(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    // Ignores (writes nothing for) a frequency that TuneLO refuses.
    void SetLOFreq(double f) override { (void)TuneLO(f); }
    void SetToLowFreq() override { SetLOFreq(1.12e9); }
    void SetToHighFreq() override { SetLOFreq(4.48e9); }
    double GetLOFreq() override;
    void SetRegister(unsigned value, unsigned index) override;
    unsigned GetRegister(int index) override;
    unsigned LockDetectMicroSeconds() override { return 50; }
    void LoadRegistersFromFile(double f) override;

    // Tunes to `f` and returns true, or returns false and changes nothing when the part cannot
    // produce it: not a positive finite frequency, an output divider beyond 62, or an integer
    // N outside 16 to 524287 (the entry points turn false into a status).
    bool TuneLO(double f);
    // Whether TuneLO would accept `f` with the current R and divider factor.
    bool IsTunable(double f) const;

    unsigned GetDivider() const { return 1; }
    unsigned GetReg9() const { return 6508; }
    // VCO-subsystem register `vcoReg` (0 to 7; others are ignored) = `value`, through register 5.
    void SetVCORegister(unsigned value, unsigned vcoReg);

private:
    struct Plan {
        double k;
        bool setVcoReg3;  // between 1.5 and 3 GHz the divider factor and VCO register 3 stay
        unsigned vcoReg3;
        unsigned n;
    };
    bool PlanFor(double f, Plan& plan) const;

    OXV_API::RFControlBase* _rf;  // not owned
    std::array<unsigned, 64> _registers{};
    std::array<unsigned, 8> _vcoRegisters{};
    unsigned _r = 1;
    unsigned _n = 0;
    double _k = 1.0;
    double _current = 0.0;
};

// An ADF4106 second LO that no product builds: four latches by their two address bits.
class LO2_ADF4106 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    explicit LO2_ADF4106(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    void SetRegister(unsigned word) override;
    unsigned GetRegister(int index) override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::array<unsigned, 4> _latches{};
};

namespace second_lo {
// The register file name for `f` printed without decimals into `pattern` (one %1.0f).
std::string RegisterFileName(const char* pattern, double f);
}  // namespace second_lo
