#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "emulator/RfScene.h"
#include "emulator/Scene.h"

namespace oxv_emu {

// The analog signal path of a compact instrument, as the hardware would carry it. Written from
// the chips' and the FPGA's own rules (register bits, chip words), independently of the
// library: the instrument only learns its state from what the host writes.
//
// The compact receiver: below 22 MHz a direct LF path (LF VGA) to the ADC; above it a
// preselection filter band, an input 20 dB attenuator, preamplifier and mid-engine amplifier,
// a 0-31.5 dB step attenuator, the first mixer with LO1 (MAX2870) to a first IF of 2.44 GHz or
// 1.19 GHz (1.25 GHz on boards 1 and 2), the second mixer with LO2 (ADF4360) to a 140 MHz
// second IF, the IF VGA, and the ADC at 112 MS/s, which folds 140 MHz down to 28 MHz. The
// FPGA's data inversion negates every other sample, which mirrors the spectrum about 28 MHz.
namespace compact {

inline constexpr double kReferenceHz = 112e6;
inline constexpr double kFullScaleDbm = 10.0;  // a full-scale sinusoid at the ADC, into 50 ohm
inline constexpr double kHighFirstIfHz = 2.44e9;
inline constexpr double kSecondIfHz = 140e6;
inline constexpr double kFirstIfHalfWidthHz = 30e6;   // flat pass band of the first-IF filters
inline constexpr double kSecondIfHalfWidthHz = 30e6;  // and of the second-IF filter
inline constexpr double kLfPathTopHz = 30e6;          // the LF path's low-pass
inline constexpr double kFilterBandRejectionDb = 60.0;
// The internal normalization source (register 48: bit 2 selects it in place of the RF input,
// bit 1 powers it): white noise of this density at the RF input, dBm/Hz.
inline constexpr double kNormSourceDbmPerHz = -125.0;

// Chip selects of the serial-bus bridge (bits of the bridge command word).
inline constexpr std::uint32_t kSelectLfGain = 1u << 0;
inline constexpr std::uint32_t kSelectRfAttenuator = 1u << 1;
inline constexpr std::uint32_t kSelectLo1 = 1u << 2;
inline constexpr std::uint32_t kSelectLo2 = 1u << 3;
inline constexpr std::uint32_t kSelectIfGain = 1u << 4;
inline constexpr std::uint32_t kSelectVoltMonitor = 1u << 7;  // AD7888 supply monitor
inline constexpr std::uint32_t kSelectTempMonitor = 1u << 8;  // DS1722 temperature sensor
inline constexpr std::uint32_t kSelectDataAdc = 1u << 9;      // LT2261 data ADC

// The DS1722's answer to a read word (address in the high byte: 0x01 the temperature's low
// byte, 0x02 its high byte; 12-bit two's complement in 1/16 degC, left-justified), or nothing
// for another word.
std::optional<std::uint32_t> Ds1722Answer(std::uint32_t word, double celsius);

double LowFirstIfHz(int boardVersion);

// The instrument's true gains, in dB, of its parts (what a factory calibration would measure).
// The frequency slopes and the small departures from the nominal part values make a calibrated
// level differ from a nominal one by up to about 2 dB, as on a real unit.
struct RfSwitches {
    bool inputAttenuator = true;  // the 20 dB input attenuator
    bool preamp = false;
    bool meAmp = false;
};
// RF input to ADC with the step attenuator at 0 dB and the IF VGA at its 0 dB setting.
double RfPathGainDb(const RfSwitches& switches, bool highFirstIf, double rfHz);
// The RF path's gain falls as the board warms: its change from the gain at the board
// temperature the factory calibrated it at (kFactoryCelsius), in dB.
inline constexpr double kFactoryCelsius = 34.3;
double RfPathTemperatureDriftDb(double celsius);
// Gain (negative) of the step attenuator at a nominal attenuation.
double RfAttenuatorGainDb(double attenuationDb, double rfHz);
// True gain of the IF VGA at a nominal setting (dB).
double IfVgaGainDb(double nominalDb);
// LF path: RF input to ADC with the LF VGA's gain left out (add the VGA's own gain).
double LfPathBaseGainDb(double rfHz);
// Preselection filter pass band of a filter-band code (1-8), Hz.
struct Band {
    double lowHz;
    double highHz;
};
std::optional<Band> FilterBandPassband(int code);

// Decoded chip codes.
double Max2870FrequencyHz(const std::array<std::uint32_t, 6>& registers);  // 0 when unprogrammed
double Adf4360FrequencyHz(std::uint32_t nLatch, std::uint32_t rLatch, std::uint32_t controlLatch);
double Hmc624AttenuationDb(std::uint32_t code);
double Adl5201GainDb(std::uint32_t code);
std::optional<double> Ad8370GainDb(std::uint32_t code);  // nothing: muted (code 0)

}  // namespace compact

// What the instrument's signal path is set to.
struct CompactRfState {
    double lo1Hz = 0.0;
    double lo2Hz = 0.0;
    bool lfPath = false;       // the LF path is powered and routed to the ADC
    bool rfPath = false;       // the IF path from the mixers is routed to the ADC
    int filterBand = 0;
    bool highFirstIf = false;
    bool dataInversion = false;
    compact::RfSwitches switches;
    double rfAttenuationDb = 0.0;  // nominal, from the attenuator code
    double ifVgaDb = 0.0;          // nominal, from the IF VGA code
    std::optional<double> lfVgaDb;
    // The RF frequency that the path puts at the 28 MHz digital IF, 0 when none: what the
    // instrument is tuned to.
    double tunedCenterHz = 0.0;
};

// Follows the registers and chip words of a compact instrument and makes the ADC scene of an
// RF scene. Not thread-safe: the device model serialises access.
class CompactRf {
public:
    explicit CompactRf(int boardVersion);

    // After every host register write (base address, resulting value) and every chip word.
    void OnRegister(std::uint16_t address, std::uint16_t value);
    void OnSpi(std::uint32_t select, std::uint32_t word);
    void Reset();  // power-on: registers and chips lose their state
    // Fault: the normalization source puts out nothing, powered or not (a dead noise diode).
    void SetNormSourceDead(bool dead) { _normSourceDead = dead; }
    // The board's temperature, which the RF path's gain follows.
    void SetBoardTemperature(double celsius) { _celsius = celsius; }

    CompactRfState State() const;
    // Gain from the RF input to the ADC (dBm to dBm) for a tone at `rfHz`, and the frequency at
    // which the ADC samples it (before its folding, data inversion included); nothing when the
    // tone does not reach the ADC.
    struct Response {
        double gainDb;
        double adcHz;
    };
    std::optional<Response> ResponseAt(double rfHz) const;

    // The ADC scene: `timing`'s events and noise seed, with the tones and noise of `rf`.
    Scene AdcScene(const RfScene& rf, const Scene& timing) const;

private:
    // `source`: the path from the normalization source, which replaces the RF input.
    std::optional<Response> RfResponse(double rfHz, bool source = false) const;
    bool Bit(std::uint16_t reg, int bit) const;

    int _boardVersion;
    std::array<std::uint16_t, 128> _regs{};
    std::array<std::uint32_t, 6> _lo1{};
    bool _lo1Programmed = false;
    std::array<std::uint32_t, 4> _lo2{};  // by latch address: control, R, N
    std::uint32_t _rfAttenCode = 0xFF;
    std::uint32_t _ifGainCode = 40;
    std::uint32_t _lfGainCode = 0;
    bool _normSourceDead = false;
    double _celsius = compact::kFactoryCelsius;
};

}  // namespace oxv_emu
