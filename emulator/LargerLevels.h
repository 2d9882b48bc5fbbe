#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxv_emu {

// The level side of a larger-series instrument's signal path: the gain elements decoded from
// the words the host writes (the chips' own codes), the unit's own departures from the nominal
// gains (what its factory calibration measures), and the response of the IF filters.
//
// Gains are RF input to ADC, in dB. The design puts the RF path at 0 dB with the RF step
// attenuator at 0 dB, the 20 dB attenuator out, the IF VGA at its 12 dB reference and the IF
// attenuator at its 17 dB reference; the LF path (which bypasses the IF chain) at 0 dB with the
// step attenuator at 0 dB. A unit departs from that by its deviation table (at most
// kMaxDeviationDb) and by small scale errors of its IF VGA and IF attenuator.
namespace larger {

// Chip selects of the serial-bus bridge.
inline constexpr std::uint32_t kSelectIfGain = 1u << 0;         // ADL5201 IF VGA
inline constexpr std::uint32_t kSelectRfAttenuator = 1u << 3;   // PE43704 RF step attenuator
inline constexpr std::uint32_t kSelectIfAttenuator = 1u << 4;   // DAT-31R5 (boards above 2) or HMC759

inline constexpr double kIfVgaReferenceDb = 12.0;
inline constexpr double kIfAttenuatorReferenceDb = 17.0;
inline constexpr double kInputAttenuatorNominalDb = -20.0;
inline constexpr double kPreampNominalDb = 20.0;
inline constexpr double kMfcTenDbNominalDb = -10.0;
inline constexpr double kMfcTwentyDbNominalDb = -20.0;
inline constexpr double kMfcPreampNominalDb = 20.0;
inline constexpr double kMaxDeviationDb = 1.5;
// The IF filters' ripple stays within this (peak to peak), so a flat reading across the IF
// band needs no correction finer than it.
inline constexpr double kMaxRippleDb = 0.2;

// Chip codes.
// PE43704: 7-bit code of 0.25 dB steps in bits 0-6, the attenuator index in bits 8-15 (only
// index 0 is the RF path's); nothing for another index.
std::optional<double> Pe43704AttenuationDb(std::uint32_t word);
// DAT-31R5: 0.5 dB steps, the code's low six bits inverted.
double Dat31r5AttenuationDb(std::uint32_t code);
// HMC759LP3E: 0.25 dB steps, the code's low seven bits inverted.
double Hmc759AttenuationDb(std::uint32_t code);
// ADL5201: +20 dB at code 0, 0.5 dB less per step, 6-bit code.
double Adl5201GainDb(std::uint32_t code);
// HMC939A of the microwave front end: 1 dB steps, register 0x2822 bits 0-4.
double Hmc939AttenuationDb(std::uint16_t registerValue);

// One unit's departures from the nominal gains.
struct UnitLevels {
    // Deviation of the path gain from its nominal value against RF frequency (linear between
    // points, held beyond them), per path: LF, RF through the low first IF, RF through the high
    // first IF.
    std::vector<double> frequenciesHz;
    std::vector<double> lfDeviationDb;
    std::vector<double> lowIfDeviationDb;
    std::vector<double> highIfDeviationDb;
    double inputAttenuatorErrorDb = 0.0;  // the 20 dB attenuator's departure from -20 dB
    double rfAttenuatorScale = 1.0;       // true attenuation = nominal x scale
    double ifVgaScale = 1.0;              // true gain relative to the reference = nominal x scale
    double ifAttenuatorScale = 1.0;
    double preampGainDb = kPreampNominalDb;
    // IF response: a ripple of this depth (dB, 0 at the IF centre) and period across the IF,
    // and a tilt (dB from the low to the high edge, +-20 MHz about the IF centre).
    double rippleDepthDb = 0.0;
    double ripplePeriodHz = 12e6;
    double tiltDb = 0.0;
    // The built-in normalization source's tone levels (dBm at the RF input), and its PRBS
    // level (dBm of the line at the centre of the ideal table).
    double source10MHzDbm = -10.8;
    double source112MHzDbm = -11.2;
    double prbsCentreLineDbm = -40.0;
    double hdrPrbsReferenceDbm = 0.0;  // added to the HDR table's own (absolute) dB values
    // The microwave front end's high-band path (RF input through the front end to the first IF,
    // then the main board's high-IF chain): its deviation from the design gain against RF
    // frequency (linear between points, held beyond them).
    std::vector<double> mfcFrequenciesHz;
    std::vector<double> mfcDeviationDb;
};

// A unit with the nominal gains everywhere and a flat IF.
UnitLevels IdealUnit();
// The unit of a serial number: reproducible departures within the limits above.
UnitLevels UnitFor(const std::string& serial);

enum class Path { Lf, LowIf, HighIf };
double DeviationDb(const UnitLevels& unit, Path path, double rfHz);
// IF response at `offsetHz` from the second IF's centre (before the ADC folds it).
double IfResponseDb(const UnitLevels& unit, double offsetHz);

// The true gain of the parts at their nominal settings.
struct Settings {
    bool inputAttenuator = false;
    bool preamp = false;
    double rfAttenuationDb = 0.0;
    double ifVgaDb = kIfVgaReferenceDb;
    double ifAttenuationDb = kIfAttenuatorReferenceDb;
};
// RF input to ADC at `rfHz` for a path and settings, the IF response left out.
double PathGainDb(const UnitLevels& unit, Path path, const Settings& settings, double rfHz);
// The microwave front end's high-band path at `rfHz`, the IF response left out: the unit's
// deviation, the front end's 10 dB attenuator, 20 dB path or pre-amplifier and step attenuator
// (nominal values), and the main board's IF chain.
struct MfcSettings {
    bool tenDb = false;
    bool twentyDb = false;
    bool preamp = false;
    double stepAttenuationDb = 0.0;
    double ifVgaDb = kIfVgaReferenceDb;
    double ifAttenuationDb = kIfAttenuatorReferenceDb;
};
double MfcPathGainDb(const UnitLevels& unit, const MfcSettings& settings, double rfHz);
// The IF VGA's and IF attenuator's true gain relative to their reference settings.
double IfVgaRelativeDb(const UnitLevels& unit, double nominalDb);
double IfAttenuatorRelativeDb(const UnitLevels& unit, double nominalAttenuationDb);

}  // namespace larger
}  // namespace oxv_emu
