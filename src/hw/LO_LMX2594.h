#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "interfaces/ChipInterfaces.h"
#include "interfaces/RFControlBase.h"
#include "shared/OverrideLOSettingsFile.h"

// The first LO of board 9 (LMX2594): 4.62 to 13.59 GHz from a 7.5 to 15 GHz VCO, divided by 2
// below 7.5 GHz. A tuning picks a phase-detector set-up from a table, integer-N when one divides
// the VCO exactly, otherwise fractional with the row whose harmonics stay furthest from the VCO
// and from the RF frequency being received. The chip's 16-bit registers sit in an FPGA register
// window (window base OR register number).
//
// No status is returned: out-of-range frequencies are clamped, non-finite ones are ignored (no
// words written). Settings checks and the functional test record their outcome
// (LastSettingsCheckPassed, runFunctionalTests' result) instead of stopping the host.
//
// The written copy is what was sent: once RF control's shadow generation moves (a packet
// lost, whenever it went out), every register written so far is unsure and the next
// WritePendingRegisters sends it whatever its value; its written copy keeps the value sent.
//
// Threads: used under RF control's mutex like every driver. The VCO calibration table is
// shared by all instances and guarded by its own lock.
class LO_LMX2594 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    enum MashOrder : int { MashInteger = 0, MashFirst = 1, MashSecond = 2, MashThird = 3, MashFourth = 4 };
    enum FractMode : int { ReducedFraction = 0, FixedDenominator = 1, ScaledDenominator = 2 };

    struct LMX2594Params {
        double outputFreq = 0.0;
        std::int16_t outputDivider = 1;
        double oscFreq = 1120e6;
        double _fVco = 0.0;
        double pfdFreq = 0.0;
        std::uint32_t N = 0;
        std::uint32_t numerator = 0;
        std::uint32_t denominator = 1;
        MashOrder mashOrder = MashInteger;
        std::uint16_t pfdDelaySel = 1;
        double freqError = 0.0;
        std::uint16_t OUTA_MUX = 0;
        std::uint16_t FCAL_LPFD_ADJ = 0;
        std::uint16_t FCAL_HPFD_ADJ = 0;
        std::uint16_t CAL_CLK_DIV = 0;
        bool OUTA_PD = false;
        std::uint16_t OUTA_PWR = 31;
        bool OUTB_PD = true;
        std::uint16_t OUTB_MUX = 3;
        std::uint16_t CHDIV = 0;
        bool VCO_PHASE_SYNC_EN = false;
        std::uint8_t OUT_ISEL = 0;
    };
    struct LMX2594fPfdParams {
        double pfdFreq;
        bool oscSelect1120;  // true: the 1120 MHz input, false: the 336 MHz input
        std::uint8_t OSC_2X;
        std::uint8_t PLL_R_PRE;
        std::uint8_t MULT;
        std::uint8_t PLL_R;
        FractMode fractMode;
        std::uint32_t denominatorBase;
        double spareFreq;
        std::int32_t numeratorOffset;
        std::int8_t pfdDelayAdjust;
    };
    using PfdTable = std::map<int, LMX2594fPfdParams>;
    struct LMX2594VCOField {
        std::uint8_t VCO_SEL;
        std::uint8_t VCO_CAPCTRL;
        std::uint16_t VCO_DACISET;
    };
    // One expected set-up of the functional test.
    struct FuncTestRow {
        double loFreq;
        std::int16_t divider;
        double oscFreq;
        double vco;
        double pfd;
        std::uint32_t N;
    };

    static const PfdTable _fPfdParamTblDefault;
    static const PfdTable _fPfdParamTblAlternateDefault;
    static const PfdTable _fPfdParamTestTable;
    static const FuncTestRow _funcTestParamTbl[8];
    static const OXV_API::RegisterFieldMapEntry _regMap[];
    static constexpr int _regMapSize = 67;
    static constexpr double maxAllowableFErr = 0.1;
    static constexpr int _minFracMashOrder = 3;
    static constexpr int _minPfdDelaySel = 1;
    static constexpr int _maxPfdDelaySel = 10;
    static constexpr double _maxFracfPfd = 300000000.0;
    static const char* const vcoCalibrationFileName;
    static const char* const fPfdTableOverrideFileName;
    static const OXV_API::RegisterFieldMapEntry* DEBUG_GetRegisterFieldMap(int* count);

    LO_LMX2594(OXV_API::RFControlBase* rf, unsigned short registerBase);

    void Initialize(OXV_API::CalibrationBase* calibration) override;
    void SetLOFreq(double f) override { SetLOFreq(f, 0.0, false); }
    void SetLOFreq(double f, bool b) override { SetLOFreq(f, 0.0, b); }
    // Tunes to f (held within 4.62 to 13.59 GHz) for reception at rf. 100123456 Hz runs the
    // functional test, 1000000 Hz resets the chip. Non-finite f or rf: ignored.
    void SetLOFreq(double f, double rf, bool unused) override;
    void SetLOFreq(double f, double rf, bool b, double /*ref*/) override { SetLOFreq(f, rf, b); }
    void SetLOPFDFreq(int id) override;
    double GetLOFreq() override { return _loFreq; }
    void SetEnableVnaMode(bool on) override { _vnaMode = on; }
    bool GetEnableVnaMode() override { return _vnaMode; }
    unsigned GetSupportedLO1PFDFreqs(unsigned short* ids, double* freqs, unsigned n) override;
    unsigned LockDetectMicroSeconds() override { return 500; }
    bool ForceUnlock() override;
    void ForceRelock() override { SetLOFreq(6.12e9); }
    void WritePendingRegisters(bool force, bool /*unused*/) override;
    void WritePendingRegister(unsigned char reg) override;
    void WriteRegister(unsigned char reg, unsigned value) override { _pending[reg] = value & 0xFFFFu; }
    unsigned ReadRegister(unsigned char reg) override;
    int ReadRegisters(unsigned* addrs, unsigned* values, int n) override;
    void WriteRegisterField(unsigned char index, unsigned value) override;
    unsigned ReadRegisterField(unsigned char reg, unsigned char width, unsigned char shift) override;

    // Tunes to every functional-test frequency with the test table and compares the set-up
    // with the expected one. False on any mismatch (the mismatches are kept in
    // FunctionalTestReport).
    bool runFunctionalTests();
    const std::string& FunctionalTestReport() const { return _funcTestReport; }
    // Reloads the shared VCO calibration table; false for a malformed line (table emptied).
    bool readVcoCalibrationFile();
    // Fills the two file PFD tables; false for a malformed line (both emptied).
    bool readPfdTableOverrideFile();
    void DefaultRegisters();
    std::uint32_t ShiftAndMask(unsigned index, std::uint32_t value) const;

    const LMX2594Params& LmxParams() const { return _lmxParams; }
    const PfdTable& FilePfdTable(bool highIds) const { return highIds ? _filePfdTableHigh : _filePfdTable; }
    // Whether the last set-up passed the chip's settings rules (which one failed otherwise).
    bool LastSettingsCheckPassed() const { return _settingsFailure.empty(); }
    const std::string& LastSettingsFailure() const { return _settingsFailure; }
    static std::size_t VcoCalTableSize();
    // The settings rules applied to the set-up `p`, tuned with a row whose PFD delay adjustment
    // is `pfdDelayAdjust`, against the reference fields last written; the outcome is recorded
    // as after a tuning. Tunings check their own set-up; tests hand it ones no table produces.
    bool validateLMXsettings(const LMX2594Params& p, std::int8_t pfdDelayAdjust);
    // The LO-settings override reader with this chip's register fields as its keywords (chip id
    // kOverrideChipId). Nothing consults it when tuning.
    const OXV_API::OverrideLOSettingsFile& OverrideSettingsFile() const { return _overrideFile; }
    static constexpr int kOverrideChipId = 2594;

    // Exposed for tests: the spur-distance measures and the fraction.
    static double computeDistanceToResidual(double rf, double pfd);
    static double computePFDDistanceRating(double rf, double vco, double pfd, double* secondary);
    static void computeDividerAndFract(double pfd, double vco, std::uint32_t base, FractMode mode, std::int32_t offset,
                                       LMX2594Params& p);
    static void getMashOrderParams(int order, double vco, std::uint32_t* minN, std::uint16_t* pfdDelay);
    static bool validatefPfdTables(const PfdTable& table);

private:
    std::uint32_t Pending(std::uint8_t reg) const;
    std::uint32_t Written(std::uint8_t reg) const;
    // Records a word the chip holds; `known` false leaves the register unsure.
    void SetWritten(std::uint8_t reg, std::uint32_t word, bool known);
    // Whether the change-only write of `reg` may be skipped (see the class comment).
    bool Unchanged(std::uint8_t reg);
    std::uint32_t WrittenField(unsigned index) const;
    bool getIntegerPFD(double rf, const PfdTable& table, int* id) const;
    bool getFractionalPFD(double rf, const PfdTable& table, bool fallback, int* id) const;
    void getMaxMashOrder(const LMX2594fPfdParams& row, double vco, std::uint32_t n);
    void UpdateLOHW(double rf, double f, const LMX2594fPfdParams& row, bool calibrate);
    bool validateLMXsettings();
    void ResetChip();
    static std::mutex& VcoCalLock();
    static std::map<double, LMX2594VCOField>& VcoCalTable();  // guarded by VcoCalLock

    OXV_API::RFControlBase* _rf;  // not owned
    std::uint16_t _base;
    std::map<std::uint8_t, std::uint32_t> _pending;
    std::map<std::uint8_t, std::uint32_t> _written;
    std::set<std::uint8_t> _unsure;  // written registers a lost packet may have carried
    OXV_API::ShadowWatch _watch;
    bool _funcTest = false;
    bool _vnaMode = false;
    double _loFreq = 112e6;
    double _rfFreq = 0.0;
    LMX2594Params _lmxParams;
    std::int8_t _pfdDelayAdjust = 0;  // of the row in force; none after Initialize
    const PfdTable* _currentTable = &_fPfdParamTblDefault;
    const PfdTable* _alternateTable = &_fPfdParamTblAlternateDefault;
    int _requestedPfdId = -1;
    int _forcedPfdId = -1;
    PfdTable _filePfdTable;      // ids up to 99
    PfdTable _filePfdTableHigh;  // ids from 100
    std::string _settingsFailure;
    std::string _funcTestReport;
    OXV_API::OverrideLOSettingsFile _overrideFile;
};
