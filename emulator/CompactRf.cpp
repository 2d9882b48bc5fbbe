#include "emulator/CompactRf.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "emulator/Protocol.h"

namespace oxv_emu {

namespace compact {

namespace {
// Register numbers and bits of the compact FPGA's signal-path controls.
constexpr std::uint16_t kFrontEndReg = 48;
constexpr int kInputAttenuatorOffBit = 0;  // active low: 0 switches the 20 dB attenuator in
constexpr int kNormSourceEnableBit = 1;
constexpr int kNormSourceSelectBit = 2;
constexpr int kPreampSelectBit = 3;
constexpr int kPreampEnableBit = 4;
constexpr int kMeAmpSelectBit = 5;
constexpr int kMeAmpEnableBit = 6;
constexpr std::uint16_t kLfPathReg = 50;  // bit 0 LF path power-up
constexpr std::uint16_t kFilterBandReg = 51;  // bits 0-2
constexpr std::uint16_t kFirstIfReg = 52;
constexpr int kLo1OutEnableBit = 1;
constexpr int kFirstIfHighBit = 2;
constexpr int kFirstMixerEnableBit = 3;
constexpr std::uint16_t kSecondIfReg = 53;
constexpr int kSecondMixerEnableBit = 0;
constexpr int kLo2EnableBit = 1;
constexpr int kIfPathEnableBit = 2;
constexpr int kIfPathSelectBit = 4;
constexpr std::uint16_t kTriggerDataReg = 64;  // bit 0 data inversion

// An amplifier switched into the path without power passes next to nothing.
constexpr double kUnpoweredAmplifierDb = -40.0;

double Ghz(double hz) { return hz / 1e9; }
}  // namespace

std::optional<std::uint32_t> Ds1722Answer(std::uint32_t word, double celsius) {
    // The 12-bit conversion saturates at the register's range and truncates towards minus
    // infinity, like the converter.
    const double sixteenths = std::clamp(std::floor(celsius * 16.0), -2048.0, 2047.0);
    const auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(sixteenths) * 16);
    switch ((word >> 8) & 0xFFu) {
        case 0x01: return raw & 0xFFu;
        case 0x02: return (raw >> 8) & 0xFFu;
        default: return std::nullopt;
    }
}

double LowFirstIfHz(int boardVersion) { return boardVersion == 1 || boardVersion == 2 ? 1.25e9 : 1.19e9; }

double RfPathGainDb(const RfSwitches& s, bool highFirstIf, double rfHz) {
    const double g = Ghz(rfHz);
    double gain = -5.3 - 0.1 * g + 0.15 * std::sin(2.0 * std::numbers::pi * g / 1.7);
    if (s.inputAttenuator) gain += -14.6 - 0.05 * g;
    if (s.preamp) gain += 15.3 - 0.1 * g;
    if (s.meAmp) gain += 12.4 - 0.05 * g;
    if (!highFirstIf) gain += 5.5;
    return gain;
}

double RfPathTemperatureDriftDb(double celsius) { return -0.1 * (celsius - kFactoryCelsius); }

double RfAttenuatorGainDb(double attenuationDb, double rfHz) { return -attenuationDb * (1.0 + 0.004 * Ghz(rfHz)); }

double IfVgaGainDb(double nominalDb) { return 1.01 * nominalDb; }

double LfPathBaseGainDb(double rfHz) { return -10.7 - 0.02 * rfHz / 1e6; }

std::optional<Band> FilterBandPassband(int code) {
    // Neighbouring bands overlap a little, as real preselection filters do.
    static constexpr Band kBands[] = {{0.0, 0.75e9},    {0.65e9, 1.9e9},  {1.65e9, 2.75e9}, {2.65e9, 3.75e9},
                                      {3.65e9, 5.0e9},  {4.9e9, 5.75e9},  {5.65e9, 7.45e9}, {7.35e9, 8.15e9}};
    if (code < 1 || code > 8) return std::nullopt;
    return kBands[code - 1];
}

double Max2870FrequencyHz(const std::array<std::uint32_t, 6>& r) {
    const std::uint32_t n = (r[0] >> 15) & 0xFFFFu;
    const std::uint32_t frac = (r[0] >> 3) & 0xFFFu;
    const std::uint32_t mod = (r[1] >> 3) & 0xFFFu;
    const std::uint32_t rCounter = (r[2] >> 14) & 0x3FFu;
    const bool doubler = (r[2] >> 25) & 1u;
    const bool halve = (r[2] >> 24) & 1u;
    const std::uint32_t divider = (r[4] >> 20) & 0x7u;
    if (n == 0 || mod == 0 || rCounter == 0) return 0.0;
    const double pfd = kReferenceHz * (doubler ? 2.0 : 1.0) / (rCounter * (halve ? 2.0 : 1.0));
    const double vco = (n + static_cast<double>(frac) / mod) * pfd;
    // The VCO covers 3 to 6 GHz; outside it the loop cannot lock and there is no output.
    if (vco < 2.99e9 || vco > 6.01e9) return 0.0;
    return vco / static_cast<double>(1u << divider);
}

double Adf4360FrequencyHz(std::uint32_t nLatch, std::uint32_t rLatch, std::uint32_t controlLatch) {
    const std::uint32_t a = (nLatch >> 2) & 0x1Fu;
    const std::uint32_t b = (nLatch >> 8) & 0x1FFFu;
    const bool divideBy2 = (nLatch >> 22) & 1u;
    const std::uint32_t r = (rLatch >> 2) & 0x3FFFu;
    const std::uint32_t prescalerCode = (controlLatch >> 22) & 0x3u;
    const std::uint32_t p = prescalerCode == 0 ? 8 : prescalerCode == 1 ? 16 : 32;
    if (r == 0 || b == 0 || b < a) return 0.0;
    const double vco = (static_cast<double>(b) * p + a) * (kReferenceHz / r);
    return divideBy2 ? vco / 2.0 : vco;
}

double Hmc624AttenuationDb(std::uint32_t code) { return static_cast<double>(~code & 0x3Fu) * 0.5; }

double Adl5201GainDb(std::uint32_t code) { return 20.0 - 0.5 * static_cast<double>(code & 0x3Fu); }

std::optional<double> Ad8370GainDb(std::uint32_t code) {
    const std::uint32_t steps = code & 0x7Fu;
    if (steps == 0) return std::nullopt;
    const double ratio = steps * 0.055744 * ((code & 0x80u) ? 7.079458 : 1.0);
    return 20.0 * std::log10(ratio);
}

}  // namespace compact

using namespace compact;

CompactRf::CompactRf(int boardVersion) : _boardVersion(boardVersion) { Reset(); }

void CompactRf::Reset() {
    _regs.fill(0);
    _lo1.fill(0);
    _lo1Programmed = false;
    _lo2.fill(0);
    _rfAttenCode = 0x00;  // the attenuator powers up at its largest attenuation
    _ifGainCode = 63;     // and the VGA at its least gain
    _lfGainCode = 0;      // muted
}

void CompactRf::OnRegister(std::uint16_t address, std::uint16_t value) {
    if (address < _regs.size()) _regs[address] = value;
}

void CompactRf::OnSpi(std::uint32_t select, std::uint32_t word) {
    switch (select) {
        case kSelectLo1: {
            const std::uint32_t address = word & 0x7u;  // the register number rides in the word
            if (address < _lo1.size()) {
                _lo1[address] = word;
                _lo1Programmed = true;
            }
            break;
        }
        case kSelectLo2:
            _lo2[word & 0x3u] = word;
            break;
        case kSelectRfAttenuator:
            _rfAttenCode = word & 0xFFu;
            break;
        case kSelectIfGain:
            _ifGainCode = word & 0xFFu;
            break;
        case kSelectLfGain:
            _lfGainCode = word & 0xFFu;
            break;
        default:
            break;
    }
}

bool CompactRf::Bit(std::uint16_t reg, int bit) const { return (_regs[reg] >> bit) & 1u; }

CompactRfState CompactRf::State() const {
    CompactRfState s;
    s.lo1Hz = _lo1Programmed ? Max2870FrequencyHz(_lo1) : 0.0;
    s.lo2Hz = Adf4360FrequencyHz(_lo2[2], _lo2[1], _lo2[0]);
    s.lfPath = Bit(kLfPathReg, 0) && !Bit(kSecondIfReg, kIfPathSelectBit);
    s.rfPath = Bit(kSecondIfReg, kIfPathSelectBit) && !Bit(kLfPathReg, 0);
    s.filterBand = _regs[kFilterBandReg] & 0x7;
    s.highFirstIf = Bit(kFirstIfReg, kFirstIfHighBit);
    s.dataInversion = Bit(kTriggerDataReg, 0);
    s.switches.inputAttenuator = !Bit(kFrontEndReg, kInputAttenuatorOffBit);
    s.switches.preamp = Bit(kFrontEndReg, kPreampSelectBit);
    s.switches.meAmp = Bit(kFrontEndReg, kMeAmpSelectBit);
    s.rfAttenuationDb = Hmc624AttenuationDb(_rfAttenCode);
    s.ifVgaDb = Adl5201GainDb(_ifGainCode);
    s.lfVgaDb = Ad8370GainDb(_lfGainCode);
    if (s.lfPath) {
        s.tunedCenterHz = 28e6;  // the LF path samples the input directly
    } else if (s.rfPath && s.lo1Hz > 0.0 && s.lo2Hz > 0.0) {
        // The RF frequency whose first IF converts to the centre of the second IF, on whichever
        // side of LO1 the filter band passes.
        const double if1 = s.lo2Hz + kSecondIfHz;
        const auto band = FilterBandPassband(s.filterBand);
        for (double rf : {s.lo1Hz - if1, s.lo1Hz + if1}) {
            if (band && rf >= band->lowHz && rf <= band->highHz) {
                s.tunedCenterHz = rf;
                break;
            }
        }
    }
    return s;
}

std::optional<CompactRf::Response> CompactRf::RfResponse(double rfHz, bool source) const {
    const CompactRfState s = State();
    const bool powered = Bit(kFirstIfReg, kLo1OutEnableBit) && Bit(kFirstIfReg, kFirstMixerEnableBit) &&
                         Bit(kSecondIfReg, kSecondMixerEnableBit) && Bit(kSecondIfReg, kLo2EnableBit) &&
                         Bit(kSecondIfReg, kIfPathEnableBit);
    if (!powered || Bit(kFrontEndReg, kNormSourceSelectBit) != source || s.lo1Hz <= 0.0 || s.lo2Hz <= 0.0) {
        return std::nullopt;
    }

    double gain = RfPathGainDb(s.switches, s.highFirstIf, rfHz) + RfPathTemperatureDriftDb(_celsius);
    if (s.switches.preamp && !Bit(kFrontEndReg, kPreampEnableBit)) gain += kUnpoweredAmplifierDb;
    if (s.switches.meAmp && !Bit(kFrontEndReg, kMeAmpEnableBit)) gain += kUnpoweredAmplifierDb;
    const auto band = FilterBandPassband(s.filterBand);
    if (!band || rfHz < band->lowHz || rfHz > band->highHz) gain -= kFilterBandRejectionDb;
    gain += RfAttenuatorGainDb(s.rfAttenuationDb, rfHz);
    gain += IfVgaGainDb(s.ifVgaDb);

    const double if1 = std::abs(rfHz - s.lo1Hz);
    const double if1Center = s.highFirstIf ? kHighFirstIfHz : LowFirstIfHz(_boardVersion);
    if (std::abs(if1 - if1Center) > kFirstIfHalfWidthHz) return std::nullopt;
    const double if2 = std::abs(if1 - s.lo2Hz);
    if (std::abs(if2 - kSecondIfHz) > kSecondIfHalfWidthHz) return std::nullopt;
    return Response{gain, if2};
}

std::optional<CompactRf::Response> CompactRf::ResponseAt(double rfHz) const {
    const CompactRfState s = State();
    std::optional<Response> r;
    if (s.lfPath) {
        if (rfHz >= 0.0 && rfHz <= kLfPathTopHz && s.lfVgaDb) r = Response{LfPathBaseGainDb(rfHz) + *s.lfVgaDb, rfHz};
    } else if (s.rfPath) {
        r = RfResponse(rfHz);
    }
    // Negating every other sample moves a tone by half the sample rate: f and 56 MHz - f trade
    // places after the ADC's folding.
    if (r && s.dataInversion) r->adcHz += kSampleRate / 2.0;
    return r;
}

Scene CompactRf::AdcScene(const RfScene& rf, const Scene& timing) const {
    Scene scene = timing;
    scene.custom = nullptr;
    scene.ifCenterHz = 0.0;  // tones carry their whole ADC frequency; the sampling folds them
    scene.tones.clear();
    for (const RfTone& t : rf.tones) {
        const auto r = ResponseAt(t.frequencyHz);
        if (!r) continue;
        const double adcDbm = t.levelDbm + r->gainDb;
        scene.tones.push_back({r->adcHz, std::pow(10.0, (adcDbm - kFullScaleDbm) / 20.0), t.phaseRad});
    }
    // Noise over the Nyquist band, at the gain of the tuned centre (the path is flat enough
    // across 56 MHz for a noise floor).
    scene.noiseRms = 0.0;
    const CompactRfState s = State();
    const double centre = s.lfPath ? 10e6 : s.tunedCenterHz;
    if (s.rfPath && Bit(kFrontEndReg, kNormSourceSelectBit)) {
        // The normalization source in place of the input: its noise (when powered) through the
        // path, and nothing of the RF input.
        // An unpowered (or dead) source leaves its terminated output: the thermal floor.
        const auto r = centre > 0.0 ? RfResponse(centre, true) : std::nullopt;
        if (r) {
            const bool sourceOn = Bit(kFrontEndReg, kNormSourceEnableBit) && !_normSourceDead;
            const double density = sourceOn ? kNormSourceDbmPerHz : rf.noiseFloorDbmPerHz;
            const double noiseDbm = density + 10.0 * std::log10(kSampleRate / 2.0) + r->gainDb;
            scene.noiseRms = std::sqrt(0.5 * std::pow(10.0, (noiseDbm - kFullScaleDbm) / 10.0));
        }
        return scene;
    }
    if (centre > 0.0) {
        if (const auto r = ResponseAt(centre)) {
            const double noiseDbm = rf.noiseFloorDbmPerHz + 10.0 * std::log10(kSampleRate / 2.0) + r->gainDb;
            // a full-scale sinusoid (10 dBm) has a mean square of 0.5 in full-scale units
            scene.noiseRms = std::sqrt(0.5 * std::pow(10.0, (noiseDbm - kFullScaleDbm) / 10.0));
        }
    }
    return scene;
}

}  // namespace oxv_emu
