#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/LargerLevels.h"
#include "emulator/NormSource.h"
#include "emulator/LargerLo.h"
#include "emulator/LargerMfc.h"
#include "emulator/RfScene.h"
#include "emulator/Scene.h"

namespace oxv_emu {

// The analog signal path of a larger-series instrument on the main board (LF path, high and low
// first IF), as the hardware would carry it. Written from the chips' and the FPGA's own rules,
// independently of the library: the instrument only learns its state from what the host writes.
//
// Below 22 MHz the LF path bypasses the mixers and the ADC samples the input directly. Above it
// LO1 (an ADF5355 on LO hardware revision 0) sits above the input by the first IF, 4.62 GHz with
// the high-IF path enabled or 1.26 GHz with the low-IF path; LO2 (an HMC833) 140 MHz below the
// first IF brings it to 140 MHz, which the 112 MS/s ADC folds to 28 MHz. A high-side LO1 mirrors
// the spectrum; the FPGA's data inversion (negating every other sample) mirrors it back.
// Levels follow the 20 dB attenuator, the pre-amplifier, the RF step attenuator, the IF
// attenuator and the IF VGA as written, with the unit's own deviations and IF response
// (LargerLevels.h); the input switch chooses between the RF input and the built-in normalization
// source (NormSource.h). LO hardware revisions 1 and 2 (LargerLo) and the band filters and
// microwave front end (LargerMfc) are modelled in their own files.
namespace larger {

inline constexpr double kFullScaleDbm = 10.0;  // a full-scale sinusoid at the ADC, into 50 ohm
inline constexpr double kLo1ReferenceHz = 98e6;  // the LO1 synthesizer's reference on revision 0
inline constexpr double kLo2ReferenceHz = 112e6;
inline constexpr double kHighFirstIfHz = 4.62e9;
inline constexpr double kLowFirstIfHz = 1.26e9;
inline constexpr double kSecondIfHz = 140e6;
inline constexpr double kFirstIfHalfWidthHz = 30e6;
inline constexpr double kSecondIfHalfWidthHz = 30e6;
inline constexpr double kLfPathTopHz = 30e6;

// Chip selects of the serial-bus bridge (bits of the bridge command word).
inline constexpr std::uint32_t kSelectLo1 = 1u << 6;   // ADF5355
inline constexpr std::uint32_t kSelectLo2 = 1u << 13;  // HMC833
inline constexpr std::uint32_t kSelectDataAdc = 1u << 11;  // LT2261 data ADC

// Nominal gains, RF input to ADC, in dB (the 20 dB attenuator switched out, no pre-amplifier,
// the step attenuator at 0 dB and the IF chain at its reference settings).
inline constexpr double kLfPathGainDb = 0.0;
inline constexpr double kHighIfPathGainDb = 0.0;
inline constexpr double kLowIfPathGainDb = 0.0;
inline constexpr double kInputAttenuatorDb = kInputAttenuatorNominalDb;
inline constexpr double kPreampGainDb = kPreampNominalDb;
// The microwave front end's high-band path at its design gain (elements: LargerLevels.h).
inline constexpr double kMfcPathGainDb = 0.0;

// Decoded chip codes: the ADF5355's output from its registers 0, 1, 2, 4 and 6 (0 when
// unprogrammed or its VCO out of range), the HMC833's from its registers 2 (R), 3 (N) and its
// VCO-subsystem registers 2 (output divider) and 3 (bit 0 clear: the doubler drives the output).
// The ADF5355's VCO as programmed (0 when unprogrammed, with both outputs off, or outside the
// VCO's range) and its output stage; how the outputs are wired is the board's.
struct Adf5355State {
    double vcoHz = 0.0;
    bool outA = false;
    bool outB = false;  // the doubled output powered (register 6 bit 10 clear)
    std::uint32_t divider = 0;  // output A divides the VCO by 2^divider
};
Adf5355State DecodeAdf5355(const std::array<std::uint32_t, 13>& registers, double referenceHz);
double Adf5355FrequencyHz(const std::array<std::uint32_t, 13>& registers, double referenceHz);
double Hmc833FrequencyHz(std::uint32_t r, std::uint32_t n, std::uint32_t vcoReg2, std::uint32_t vcoReg3);

}  // namespace larger

// What the instrument's signal path is set to.
struct LargerRfState {
    int loRevision = 0;
    double lo1Hz = 0.0;
    double lo1ClockHz = 0.0;  // LO hardware revision 1: the LO1 reference the LMX2571 makes
    double lo2Hz = 0.0;
    LargerLo::Lo1Level lo1Level;  // LO1's output-level codes as its chip holds them
    bool lfPath = false;
    bool highIf = false;
    bool lowIf = false;
    bool dataInversion = false;
    bool inputAttenuator = false;
    bool preamp = false;
    double rfAttenuationDb = 0.0;                      // nominal, from the PE43704 code
    double ifAttenuationDb = larger::kIfAttenuatorReferenceDb;  // nominal, from its code
    double ifVgaDb = larger::kIfVgaReferenceDb;        // nominal, from the ADL5201 code
    larger::NormSourceState source;
    int mainBand = -1;       // the main board's band filter, -1 when none is selected
    LargerMfc::Path mfc;     // the microwave front end
    // The RF frequency that the path puts at the 28 MHz digital IF, 0 when none.
    double tunedCenterHz = 0.0;
};

// Follows the registers and chip words of a larger-series instrument and makes the ADC scene of
// an RF scene. Not thread-safe: the device model serialises access.
struct LargerHardware {
    int boardVersion = 3;
    MfcHardware mfc;
};

class LargerRf {
public:
    // A unit with the given levels; board versions above 2 carry the DAT-31R5 IF attenuator.
    explicit LargerRf(LargerHardware hardware = {}, larger::UnitLevels unit = larger::IdealUnit());

    // After every host register write (base address, resulting value) and every chip word.
    void OnRegister(std::uint16_t address, std::uint16_t value);
    void OnSpi(std::uint32_t select, std::uint32_t word);
    void Reset();
    const larger::UnitLevels& Unit() const { return _unit; }
    void SetUnit(larger::UnitLevels unit) { _unit = std::move(unit); }
    // Fault or drift: the IF response's tilt, dB from the low to the high edge of +-20 MHz.
    void SetIfTilt(double db) { _unit.tiltDb = db; }
    // Fault: the normalization source puts out nothing (tones and PRBS).
    void SetNormSourceDead(bool dead) { _normSourceDead = dead; }

    LargerRfState State() const;
    // The lock-detect state of each synthesizer: empty while the host has not programmed it
    // (it keeps its power-on state), else whether it is locked and at what frequency.
    struct Lock {
        bool programmed = false;
        bool locked = false;
        double hz = 0.0;
        bool switchedOff = false;  // the host switched the synthesizer off (not a loss of lock)
    };
    struct Locks {
        Lock lo1, lo2, lo1Clock;
    };
    Locks LockState() const;
    struct Response {
        double gainDb;
        double adcHz;  // before the ADC's folding, data inversion included
    };
    // `fromRfInput` false: a tone of the main board's own normalization source, switched in
    // behind the microwave front end (its 10 dB input attenuator does not reach it).
    std::optional<Response> ResponseAt(double rfHz, bool fromRfInput = true) const;
    Scene AdcScene(const RfScene& rf, const Scene& timing) const;

private:
    // One period of the PRBS as the ADC sees it (complex, before the carrier), for the mapping
    // of its lines through the path; rebuilt only when the mapping changes.
    struct PrbsTable {
        larger::Prbs kind = larger::Prbs::None;
        std::vector<double> key;  // gain and ADC frequency of every line
        double carrierHz = 0.0;
        std::shared_ptr<const std::vector<std::complex<double>>> period;
    };
    void AddPrbs(larger::Prbs kind, double levelDbm, Scene& scene) const;

    bool Bit(std::uint16_t reg, int bit) const { return (_regs[reg] >> bit) & 1u; }

    std::array<std::uint16_t, 128> _regs{};
    std::array<std::uint32_t, 13> _lo1{};
    std::array<std::uint32_t, 16> _lo2{};
    std::array<std::uint32_t, 8> _lo2Vco{};
    larger::UnitLevels _unit;
    bool _normSourceDead = false;
    bool _enablesWritten = false;  // the host has written the synthesizer switches (register 50)
    std::uint32_t _rfAttenCode = 0;     // 0 dB
    std::uint32_t _ifAttenCode = 0xDD;  // 17 dB: the FPGA loads the IF chain's reference settings
    std::uint32_t _ifGainCode = 16;     // 12 dB
    mutable PrbsTable _prbs;
    bool _lo1Written = false;
    bool _lo2Written = false;
    LargerHardware _hw;
    LargerLo _lo;
    LargerMfc _mfc;
};

}  // namespace oxv_emu
