#pragma once

#include <cstdint>
#include <map>

#include "interfaces/ChipInterfaces.h"
#include "hw/ShadowRegisters.h"

namespace OXV_API {
class RFControlBase;
}

// The larger series' first-LO phase-locked loop (ADF4155) on boards other than 9: it closes
// the loop around the first LO's VCO. Its reference is the tunable LO1 clock; the second
// modulus comes from a table of the clock's frequencies so that the 1 MHz grid is reached
// exactly. Writes go as one bulk list (channel 12) per tuning.
class PLL_ADF4155 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    struct Mod2Params {
        std::uint32_t multiplier;
        std::uint32_t divider1;
        std::uint32_t divider2;
    };
    static const std::map<double, Mod2Params> _mod2ParamsTbl;
    static const OXV_API::RegisterFieldMapEntry _regMap[];
    static constexpr int kRegMapRows = 33;
    static const OXV_API::RegisterFieldMapEntry* DEBUG_GetRegisterFieldMap(int* count);

    PLL_ADF4155(OXV_API::RFControlBase* rf, unsigned short select);

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    void SetLOFreq(double f) override { SetLOFreq(f, 0.0, false, _refFreq); }
    void SetLOFreq(double f, bool quick) override { SetLOFreq(f, 0.0, quick, _refFreq); }
    void SetLOFreq(double f, double rf, bool quick) override { SetLOFreq(f, rf, quick, _refFreq); }
    // Tunes with reference `ref`; a non-finite or non-positive frequency or reference is
    // ignored (no words), others are held within 54 MHz to 13.6 GHz.
    void SetLOFreq(double f, double rf, bool quick, double ref) override;
    double GetLOFreq() override;
    double GetRefFreq() override { return _refFreq; }
    void SetRefFreq(double ref) override { _refFreq = ref; }
    double GetPhaseDetectorFreq() override;
    double GetIBSpurOffset() override;
    void EnableCpThreeState(bool on) override;
    void SetDisableLO1FreqOffset(bool disable) override { _freqOffset = !disable; }
    bool GetDisableLO1FreqOffset() override { return !_freqOffset; }
    void SetEnableVnaMode(bool on) override { _vnaMode = on; }
    bool GetEnableVnaMode() override { return _vnaMode; }
    unsigned LockDetectMicroSeconds() override { return _lockTime; }
    void WritePendingRegisters(bool quick, bool /*unused*/) override;
    void WritePendingRegister(unsigned char reg) override { _shadow.WritePending(reg); }
    void BulkWritePendingRegister(unsigned char reg) override { _shadow.BulkWritePending(reg); }
    void CommitBulkWritePendingRegisters() override { _shadow.CommitBulk(); }
    void WriteRegister(unsigned char reg, unsigned value) override { _shadow.SetPending(reg, value); }
    unsigned ReadRegister(unsigned char reg) override;
    void WriteRegisterField(unsigned char index, unsigned value) override { _shadow.WriteField(index, value); }
    unsigned ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) override;

    // The second modulus for reference `ref` with phase-detector divider `k` (the grid is not
    // used); 56 for a reference that is not in the table.
    static double ComputeMOD2(double ref, double k, double grid);

private:
    unsigned Field(unsigned index);  // of the register read back or written

    OXV_API::RFControlBase* _rf;  // not owned
    ShadowRegisters _shadow;
    double _lo = 0.0;
    double _rfFreq = 0.0;
    bool _doubled = false;
    bool _freqOffset = true;
    bool _vnaMode = false;
    std::uint16_t _lockTime = 100;
};
