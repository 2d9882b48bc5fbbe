#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "interfaces/ChipInterfaces.h"
#include "hw/ShadowRegisters.h"

namespace OXV_API {
class RFControlBase;
}

// The larger series' ADF5355 synthesizer: in mode 0 the first LO on boards other than 9 (its
// charge pump three-stated; the ADF4155 closes the loop), in mode 1 the tracking generator's
// LO with a channel plan that keeps the output on a 100 Hz grid. A tuning either lets the chip
// autocalibrate its VCO or, for a frequency in the VCO cache, loads the known core, band and
// bias ("preselection"), which is much faster.
class LO_ADF5355 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    enum ADF5355Mode : int { FirstLO = 0, TrackingGeneratorLO = 1 };
    struct TgChannelParams {
        std::uint32_t rCounter;
        bool narrowLoopFilter;
        std::uint32_t chargePump;
    };
    struct VcoBandTableEntry {
        std::uint8_t core;
        std::uint8_t band;
        std::uint8_t bias;
    };
    static const std::map<double, TgChannelParams> _TgChannelParameters;
    static const OXV_API::RegisterFieldMapEntry _regMap[];
    static constexpr int kRegMapRows = 50;
    static const OXV_API::RegisterFieldMapEntry* DEBUG_GetRegisterFieldMap(int* count);

    LO_ADF5355(OXV_API::RFControlBase* rf, ADF5355Mode mode, unsigned short select);

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    void SetLOFreq(double f) override { SetLOFreq(f, 0.0, false, _refFreq); }
    void SetLOFreq(double f, bool quick) override { SetLOFreq(f, 0.0, quick, _refFreq); }
    void SetLOFreq(double f, double rf, bool quick) override { SetLOFreq(f, rf, quick, _refFreq); }
    // A non-finite frequency or a non-finite or non-positive reference is ignored (no words);
    // others are held within 54 MHz to 13.6 GHz.
    void SetLOFreq(double f, double rf, bool quick, double ref) override;
    double GetLOFreq() override;
    double GetRefFreq() override { return _refFreq; }
    void SetRefFreq(double ref) override { _refFreq = ref; }
    double GetPhaseDetectorFreq() override;
    double GetIBSpurOffset() override;
    void SetDisableRfOutput(bool off) override;
    void SetEnableVnaMode(bool on) override { _vnaMode = on; }
    bool GetEnableVnaMode() override { return _vnaMode; }
    void SetOutputPower(double dBm) override;
    double GetOutputPower() override;
    unsigned LockDetectMicroSeconds() override { return _lockTime; }
    void ReadbackVcoSettings(unsigned* a, unsigned* b) override;
    void CacheVcoSettings() override;
    void GetLastVcoSettings(unsigned char* core, unsigned char* band, unsigned char* bias) override;
    void RemoveVcoCacheEntry(double f) override { _vcoCache.erase(CalcCacheFreq(f)); }
    bool ExistVcoCacheEntry(double f) override { return _vcoCache.count(CalcCacheFreq(f)) != 0; }
    void ClearVcoTable() override { _vcoCache.clear(); }
    // Replaces the VCO cache with the calibration's VCO table (the generator's in mode 1, LO1's
    // in mode 0); null changes nothing. Table rows below the VCO range are not cached, nor are
    // rows whose core, band or bias the chip cannot take (core 1 to 4, band 0 to 255, bias 0
    // to 15): those frequencies calibrate the VCO as uncached ones do.
    void SetCalibData(OXV_API::CalibrationBaseConstants* constants) override;
    void WritePendingRegisters(bool quick, bool cached) override;
    void WritePendingRegister(unsigned char reg) override { _shadow.WritePending(reg); }
    void BulkWritePendingRegister(unsigned char reg) override { _shadow.BulkWritePending(reg); }
    void CommitBulkWritePendingRegisters() override { _shadow.CommitBulk(); }
    void WriteRegister(unsigned char reg, unsigned value) override { _shadow.SetPending(reg, value); }
    unsigned ReadRegister(unsigned char reg) override;
    void WriteRegisterField(unsigned char index, unsigned value) override { _shadow.WriteField(index, value); }
    unsigned ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) override;

    // The VCO cache key of a frequency (Hz, on the 1 MHz grid).
    std::uint64_t CalcCacheFreq(double f) const;
    // Adds a cache entry (as calibration data or a read-back would).
    void AddVcoCacheEntry(double f, VcoBandTableEntry entry) { _vcoCache[CalcCacheFreq(f)] = entry; }
    ADF5355Mode GetMode() const { return _mode; }

private:
    // Mode 0: the output level for a tuning to `f` with RF frequency `rf`.
    double FirstLOOutputLevel(double f, double rf);
    void WriteVcoPreselectionRegisters(bool quick);
    void WriteVcoAutocalRegisters();
    unsigned Field(unsigned index);

    OXV_API::RFControlBase* _rf;  // not owned
    ADF5355Mode _mode;
    ShadowRegisters _shadow;
    double _lo = 0.0;
    double _rfFreq = 0.0;
    bool _doubled = false;
    std::uint8_t _exponent = 0;
    std::uint8_t _powerCode = 1;
    bool _vnaMode = false;
    std::uint16_t _lockTime;
    VcoBandTableEntry _last{};
    std::map<std::uint64_t, VcoBandTableEntry> _vcoCache;
    std::uint32_t _tunedOutA = 1;  // the output enables the last tuning chose
    std::uint32_t _tunedOutB = 1;
};
