#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "interfaces/ChipInterfaces.h"
#include "hw/ShadowRegisters.h"

namespace OXV_API {
class RFControlBase;
}

// The first LO's tunable reference (LMX2571) on larger-series boards above 5 except 9: one of
// 19 integer settings between 70 and 140 MHz (VCO = N x 224 MHz, divided by 4 to 7 and by 8
// or 16), programmed into the chip's F1 profile as 24-bit words with the register number in
// bits 16-22. Writes go as one bulk list (channel 14) per tuning.
//
// The working reference table is shared by all instances (Initialize resets it, the
// engineering override file changes it); a lock of its own guards it, so instances on
// different devices may use it from different threads.
class LO_LMX2571 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    struct LMX2571RefFreqParams {
        std::uint8_t PLL_N_F1;
        std::uint8_t firstDivider;  // 4 to 7
        std::uint8_t CHDIV2_F1;     // 3: divide by 8, 4: by 16
        std::uint8_t CP_IUP;
        std::uint8_t CP_IDN;
        std::uint8_t CP_GAIN;
        std::uint8_t LF_R3_F1;
        std::uint8_t LF_R4_F1;
        std::uint8_t defaultPower;
    };
    static const std::map<double, LMX2571RefFreqParams> _refFreqTableDefault;
    static const OXV_API::RegisterFieldMapEntry _regMap[];
    static constexpr int kRegMapRows = 56;
    static const OXV_API::RegisterFieldMapEntry* DEBUG_GetRegisterFieldMap(int* count);

    LO_LMX2571(OXV_API::RFControlBase* rf, unsigned short select);

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    void SetLOFreq(double f) override { SetLOFreq(f, false); }
    // Tunes to the nearest table row (f held within 70 to 192 MHz); `all` sends every pending
    // register. A NaN frequency is ignored.
    void SetLOFreq(double f, bool all) override;
    double GetLOFreq() override;
    void SetOutputPower(double power) override;
    double GetOutputPower() override;
    unsigned GetSupportedLOFreqs(double* out, unsigned n) override;
    unsigned LockDetectMicroSeconds() override { return 0; }
    void WritePendingRegisters(bool all, bool /*unused*/) override;
    void WritePendingRegister(unsigned char reg) override { _shadow.WritePending(reg); }
    void BulkWritePendingRegister(unsigned char reg) override { _shadow.BulkWritePending(reg); }
    void CommitBulkWritePendingRegisters() override { _shadow.CommitBulk(); }
    void WriteRegister(unsigned char reg, unsigned value) override { _shadow.SetPending(reg, value); }
    unsigned ReadRegister(unsigned char reg) override;
    void WriteRegisterField(unsigned char index, unsigned value) override { _shadow.WriteField(index, value); }
    unsigned ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) override;

    // Rows of the engineering file "refParamOverrideTable.txt" (frequency in Hz, then the nine
    // settings) replace or add working-table rows. False when the file cannot be opened.
    bool ReadRefParamsOverrideFile();
    void DefaultRegisters();

private:
    static std::mutex& TableLock();
    static std::map<double, LMX2571RefFreqParams>& Table();  // guarded by TableLock

    OXV_API::RFControlBase* _rf;  // not owned
    ShadowRegisters _shadow;
    double _current = 112e6;
    int _outputPower = -1;  // -1: the row's default
    std::uint8_t _defaultPower = 7;
};
