#pragma once

#include <cstdint>

#include "interfaces/ChipInterfaces.h"

namespace OXV_API {
class RFControlBase;
}

// The compact series' reference PLL (ADF4001): internal oscillator or one external frequency.
class CGen_ADF4001 : public OXV_API::iCGen {
public:
    explicit CGen_ADF4001(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override;
    void SetExtMode() override;
    void SetIntMode() override;
    bool GetExtMode() override { return _extMode; }
    void WriteRegister(unsigned word) override;
    unsigned ReadRegister(unsigned char command) override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    bool _extMode = false;
};

// The larger series' reference PLL (ADF4106): 28 external frequencies from 1 to 20 MHz (22 on
// boards below 3), given by the caller or measured with the FPGA's reference counter.
class CGen_ADF4106 : public OXV_API::iCGen {
public:
    // One external reference: its frequency, the reference counts that identify it, and the
    // four latches that set the PLL up for it (written 3, 1, 2, 4).
    struct ExtRefTuning {
        double frequency;
        std::uint32_t countLow;
        std::uint32_t countHigh;
        std::uint32_t latch1;
        std::uint32_t latch2;
        std::uint32_t latch3;
        std::uint32_t latch4;
    };
    static const ExtRefTuning _extRefTuningTable[];
    static const ExtRefTuning _extRefTuningTableOld[];
    static constexpr int _numExtRefTuningTable = 28;
    static constexpr int _numExtRefTuningTableOld = 22;

    explicit CGen_ADF4106(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override;
    void SetExtMode() override { SetExtMode(true, 10e6); }
    // Measured or given frequency; an unknown one falls back to 10 MHz.
    void SetExtMode(bool measure, double freq) override;
    // The external frequency in force, -1 in internal mode.
    double GetExtFreq() override { return _extMode ? _extFreq : -1.0; }
    void SetIntMode() override;
    bool GetExtMode() override { return _extMode; }
    void WriteRegister(unsigned word) override;
    unsigned ReadRegister(unsigned char command) override;

    void setRefCounterLatch(unsigned r);
    void setCounterLatch(unsigned a, unsigned b, unsigned c);

private:
    OXV_API::RFControlBase* _rf;  // not owned
    bool _extMode = false;
    double _extFreq = -1.0;
};
