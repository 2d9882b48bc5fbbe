#include "emulator/LargerRf.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <numbers>

#include "emulator/Protocol.h"

namespace oxv_emu {

namespace larger {

namespace {
// Register numbers and bits of the larger FPGA's signal-path controls.
constexpr std::uint16_t kFrontEndReg = 48;
constexpr int kInputAttenuatorBit = 0;  // the 20 dB attenuator switched in
constexpr int kPreampSelectBit = 3;
constexpr int kPreampEnableBit = 4;
constexpr std::uint16_t kLfPathReg = 49;  // bit 0 path enable, bit 1 power-up
constexpr std::uint16_t kLoIfReg = 50;
constexpr int kLowIfEnableBit = 1;
constexpr int kHighIfEnableBit = 2;
constexpr int kLo1SynthEnableBit = 0;
constexpr int kLo2EnableBit = 3;
constexpr std::uint16_t kTriggerDataReg = 64;  // bit 0 data inversion
constexpr std::uint16_t kSwitchReg = 54;       // bit 0 input switch, bits 8-12 band filters, LO path selects
constexpr std::uint16_t kNormSourceReg = 55;
constexpr std::uint16_t kMfcSwitchReg = 52;     // bit 1 IF switch 2 to the MFC, bit 5 LO1 to the MFC

std::uint32_t Field(std::uint32_t word, int shift, int width) { return (word >> shift) & ((1u << width) - 1u); }
}  // namespace

Adf5355State DecodeAdf5355(const std::array<std::uint32_t, 13>& r, double referenceHz) {
    const std::uint32_t integer = Field(r[0], 4, 16);
    const std::uint32_t frac1 = Field(r[1], 4, 24);
    const std::uint32_t mod2 = Field(r[2], 4, 14);
    const std::uint32_t frac2 = Field(r[2], 18, 14);
    const std::uint32_t rCounter = Field(r[4], 15, 10);
    const bool halve = Field(r[4], 25, 1) != 0;
    const bool doubler = Field(r[4], 26, 1) != 0;
    Adf5355State st;
    st.divider = Field(r[6], 21, 3);
    st.outA = Field(r[6], 6, 1) != 0;
    st.outB = Field(r[6], 10, 1) == 0;  // the chip's output-B bit is a power-down
    if (integer == 0 || rCounter == 0 || (!st.outA && !st.outB)) return st;
    const double pfd = referenceHz * (doubler ? 2.0 : 1.0) / (halve ? 2.0 : 1.0) / rCounter;
    const double fraction = (frac1 + (mod2 != 0 ? static_cast<double>(frac2) / mod2 : 0.0)) / 16777216.0;
    const double vco = (integer + fraction) * pfd;
    // The VCO covers 3.4 to 6.8 GHz; outside it the loop cannot lock and there is no output.
    if (vco < 3.39e9 || vco > 6.81e9) return st;
    st.vcoHz = vco;
    return st;
}

double Adf5355FrequencyHz(const std::array<std::uint32_t, 13>& r, double referenceHz) {
    const Adf5355State st = DecodeAdf5355(r, referenceHz);
    if (st.vcoHz <= 0.0) return 0.0;
    // The board takes LO1 from the doubled output (B) whenever that is powered.
    if (st.outB) return 2.0 * st.vcoHz;
    return st.vcoHz / static_cast<double>(1u << st.divider);
}

double Hmc833FrequencyHz(std::uint32_t r, std::uint32_t n, std::uint32_t vcoReg2, std::uint32_t vcoReg3) {
    if (r == 0 || n < 16) return 0.0;
    const double vco = n * kLo2ReferenceHz / r;
    if ((vcoReg3 & 1u) == 0) return 2.0 * vco;  // the doubler drives the output
    const std::uint32_t divider = vcoReg2 & 0x3Fu;
    if (divider == 0) return 0.0;  // output muted
    return vco / divider;
}

}  // namespace larger

using namespace larger;

LargerRf::LargerRf(LargerHardware hardware, larger::UnitLevels unit)
    : _unit(std::move(unit)),
      _hw(hardware), _lo(LoHardwareRevision(hardware.boardVersion)), _mfc([&] {
          MfcHardware m = hardware.mfc;
          m.mainBoardVersion = hardware.boardVersion;
          return m;
      }()) {
    Reset();
}

void LargerRf::Reset() {
    _regs.fill(0);
    _enablesWritten = false;
    _lo1.fill(0);
    _lo2.fill(0);
    _lo2Vco.fill(0);
    _rfAttenCode = 0;
    _ifAttenCode = _hw.boardVersion > 2 ? 0xDDu : 0xBBu;  // 17 dB on either attenuator
    _ifGainCode = 16;                                   // 12 dB
    _lo1Written = _lo2Written = false;
    _lo.Reset();
    _mfc.Reset();
}

void LargerRf::OnRegister(std::uint16_t address, std::uint16_t value) {
    if (address < _regs.size()) {
        _regs[address] = value;
        if (address == kLoIfReg) _enablesWritten = true;
    } else if (!_lo.OnRegister(address, value)) {
        _mfc.OnRegister(address, value);
    }
}

void LargerRf::OnSpi(std::uint32_t select, std::uint32_t word) {
    if (select == kSelectRfAttenuator) {
        if (Pe43704AttenuationDb(word)) _rfAttenCode = word & 0x7Fu;
    } else if (select == kSelectIfAttenuator) {
        _ifAttenCode = word & 0xFFu;
    } else if (select == kSelectIfGain) {
        _ifGainCode = word & 0xFFu;
    } else if (select == kSelectLo1) {
        const std::uint32_t address = word & 0xFu;  // the register number rides in the word
        if (address < _lo1.size()) _lo1[address] = word;
        _lo1Written = true;
    } else if (select == kSelectLo2) {
        _lo2Written = true;
        // open-mode word: register in bits 25-30, value in bits 1-24
        const std::uint32_t address = (word >> 25) & 0x3Fu;
        const std::uint32_t value = (word >> 1) & 0xFFFFFFu;
        if (address < _lo2.size()) _lo2[address] = value;
        if (address == 5) {
            // the VCO subsystem: its register in bits 3-6, its data from bit 7
            const std::uint32_t vcoReg = (value >> 3) & 0xFu;
            if (vcoReg < _lo2Vco.size()) _lo2Vco[vcoReg] = value >> 7;
        }
    } else {
        _lo.OnSpi(select, word);
    }
}

LargerRf::Locks LargerRf::LockState() const {
    const LargerLo::FirstLo lo1 = _lo.Lo1(_lo1, _lo1Written, _regs[kSwitchReg]);
    const LargerRfState s = State();
    // A synthesizer switched off shows no lock: LO1 by register 50 bit 0, LO2 by bit 3 (boards
    // from version 3 on switch it; earlier ones keep it running), once the host has written
    // the switches. The FPGA latches no loss of lock for a synthesizer the host switched off.
    const bool lo1On = !_enablesWritten || Bit(kLoIfReg, kLo1SynthEnableBit);
    const bool lo2On = !_enablesWritten || _hw.boardVersion <= 2 || Bit(kLoIfReg, kLo2EnableBit);
    Locks l;
    l.lo1 = {lo1.programmed, lo1On && lo1.hz > 0.0, lo1.hz, !lo1On};
    l.lo2 = {_lo2Written, lo2On && s.lo2Hz > 0.0, s.lo2Hz, !lo2On};
    if (_lo.Revision() == 1) l.lo1Clock = {lo1.clockProgrammed, lo1.clockHz > 0.0, lo1.clockHz};
    return l;
}

LargerRfState LargerRf::State() const {
    LargerRfState s;
    s.loRevision = _lo.Revision();
    const LargerLo::FirstLo lo1 = _lo.Lo1(_lo1, _lo1Written, _regs[kSwitchReg]);
    s.lo1Hz = lo1.hz;
    s.lo1ClockHz = lo1.clockHz;
    s.lo1Level = _lo.Lo1OutputLevel(_lo1, _lo1Written);
    s.lo2Hz = _lo.Revision() == 2 ? _lo.Lo2Hmc704(_lo2, _regs[kSwitchReg])
                                  : Hmc833FrequencyHz(_lo2[2], _lo2[3], _lo2Vco[2], _lo2Vco[3]);
    s.mainBand = MainBandOfFilterField(static_cast<std::uint16_t>((_regs[kSwitchReg] >> 8) & 0x1Fu), _hw.boardVersion);
    s.mfc = _mfc.State(_regs[kMfcSwitchReg]);
    s.lfPath = Bit(kLfPathReg, 0) && Bit(kLfPathReg, 1);
    s.highIf = Bit(kLoIfReg, kHighIfEnableBit);
    s.lowIf = Bit(kLoIfReg, kLowIfEnableBit);
    s.dataInversion = Bit(kTriggerDataReg, 0);
    s.inputAttenuator = Bit(kFrontEndReg, kInputAttenuatorBit);
    s.preamp = Bit(kFrontEndReg, kPreampSelectBit) && Bit(kFrontEndReg, kPreampEnableBit);
    s.rfAttenuationDb = *Pe43704AttenuationDb(_rfAttenCode);
    s.ifAttenuationDb = _hw.boardVersion > 2 ? Dat31r5AttenuationDb(_ifAttenCode) : Hmc759AttenuationDb(_ifAttenCode);
    s.ifVgaDb = Adl5201GainDb(_ifGainCode);
    s.source = DecodeNormSource(_regs[kFrontEndReg], _regs[kSwitchReg], _regs[kNormSourceReg]);
    const double if1 = s.highIf ? kHighFirstIfHz : kLowFirstIfHz;
    if (s.lfPath) {
        s.tunedCenterHz = 28e6;
    } else if (s.mfc.active) {
        // the doubled LO1 converts from either side; the preselector picks the side
        const double lo = s.mfc.lo1Multiplier * s.lo1Hz;
        if (s.highIf && !s.lowIf && lo > 0.0) {
            const double below = lo - if1;
            s.tunedCenterHz = below >= s.mfc.lowHz && below <= s.mfc.highHz ? below : lo + if1;
        }
    } else if (s.highIf != s.lowIf && s.lo1Hz > 0.0) {
        s.tunedCenterHz = s.lo1Hz - if1;
    }
    return s;
}

std::optional<LargerRf::Response> LargerRf::ResponseAt(double rfHz, bool fromRfInput) const {
    const LargerRfState s = State();
    const Settings settings{s.inputAttenuator, s.preamp, s.rfAttenuationDb, s.ifVgaDb, s.ifAttenuationDb};
    double gain = 0.0;
    double adcHz = 0.0;
    if (s.lfPath) {
        if (rfHz < 0.0 || rfHz > kLfPathTopHz) return std::nullopt;
        gain = kLfPathGainDb + PathGainDb(_unit, Path::Lf, settings, rfHz);
        if (s.mfc.tenDbIn && fromRfInput) gain += kMfcTenDbNominalDb;  // the front end's input attenuator
        adcHz = rfHz;
    } else {
        // Exactly one first-IF path must be enabled; both or neither leave the ADC without signal.
        if (s.highIf == s.lowIf || s.lo1Hz <= 0.0 || s.lo2Hz <= 0.0) return std::nullopt;
        const double if1Center = s.highIf ? kHighFirstIfHz : kLowFirstIfHz;
        // The band filter in front of the first mixer: the MFC's preselector (whose IF goes
        // to the high-IF path) or the main board's filter.
        double low = 0.0, high = 0.0;
        if (s.mfc.active) {
            if (s.mfc.band < 0 || s.mfc.lo1Multiplier <= 0.0 || !s.highIf) return std::nullopt;
            low = s.mfc.lowHz;
            high = s.mfc.highHz;
        } else {
            if (!BandRangeHz(s.mainBand, low, high)) return std::nullopt;
            low -= kFilterSkirtHz;
            high += kFilterSkirtHz;
        }
        if (rfHz < low || rfHz > high) return std::nullopt;
        const double lo1 = s.mfc.active ? s.mfc.lo1Multiplier * s.lo1Hz : s.lo1Hz;
        const double if1 = std::abs(lo1 - rfHz);
        if (std::abs(if1 - if1Center) > kFirstIfHalfWidthHz) return std::nullopt;
        const double if2 = std::abs(if1 - s.lo2Hz);
        if (std::abs(if2 - kSecondIfHz) > kSecondIfHalfWidthHz) return std::nullopt;
        if (s.mfc.active) {
            const MfcSettings mfc{s.mfc.tenDbIn, s.mfc.twentyDb, s.mfc.preamp, s.mfc.stepAttenuationDb, s.ifVgaDb,
                                  s.ifAttenuationDb};
            gain = kMfcPathGainDb + MfcPathGainDb(_unit, mfc, rfHz);
        } else {
            gain = (s.highIf ? kHighIfPathGainDb : kLowIfPathGainDb) +
                   PathGainDb(_unit, s.highIf ? Path::HighIf : Path::LowIf, settings, rfHz);
            if (s.mfc.tenDbIn && fromRfInput) gain += kMfcTenDbNominalDb;
        }
        gain += IfResponseDb(_unit, if2 - kSecondIfHz);
        adcHz = if2;
    }
    // Negating every other sample moves a tone by half the sample rate.
    if (s.dataInversion) adcHz += kSampleRate / 2.0;
    return Response{gain, adcHz};
}

void LargerRf::AddPrbs(Prbs kind, double levelDbm, Scene& scene) const {
    const auto& lines = PrbsLines(kind);
    std::vector<double> key;
    key.reserve(2 * lines.size());
    std::vector<std::optional<Response>> responses;
    for (const PrbsLine& line : lines) {
        responses.push_back(ResponseAt(line.frequencyHz, false));
        key.push_back(responses.back() ? responses.back()->gainDb : -999.0);
        key.push_back(responses.back() ? responses.back()->adcHz : 0.0);
    }
    const std::size_t period = PrbsPeriodSamples(kind);
    const double df = PrbsLineSpacingHz(kind);
    if (_prbs.kind != kind || _prbs.key != key || !_prbs.period) {
        // Every line lies on the grid of the period, and the path moves all lines alike (up or
        // down, mirrored or not): an ADC frequency a = carrier + sign x line index x df. One
        // period of the sum of the lines without the carrier is enough.
        _prbs = PrbsTable{kind, key, 0.0, nullptr};
        auto table = std::make_shared<std::vector<std::complex<double>>>(period);
        std::optional<std::size_t> first;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (responses[k]) {
                first = k;
                break;
            }
        }
        if (first) {
            const double m0 = std::round(lines[*first].frequencyHz / df);
            int sign = 1;
            for (std::size_t k = *first + 1; k < lines.size(); ++k) {
                if (responses[k]) {
                    sign = responses[k]->adcHz > responses[*first]->adcHz ? 1 : -1;
                    break;
                }
            }
            _prbs.carrierHz = responses[*first]->adcHz - sign * m0 * df;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (!responses[k]) continue;
                const double amplitude = std::pow(10.0, (levelDbm + lines[k].relativeDb + responses[k]->gainDb - kFullScaleDbm) / 20.0);
                const double m = std::round(lines[k].frequencyHz / df);
                const double cycles = std::fmod(sign * m, static_cast<double>(period)) / static_cast<double>(period);
                const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * cycles);
                std::complex<double> z = std::polar(amplitude, sign * lines[k].phaseRad);
                for (std::size_t n = 0; n < period; ++n) {
                    if (n % 1024 == 0) {
                        const double c = std::fmod(cycles * static_cast<double>(n), 1.0);
                        z = std::polar(amplitude, sign * lines[k].phaseRad + 2.0 * std::numbers::pi * c);
                    }
                    (*table)[n] += z;
                    z *= step;
                }
            }
        }
        _prbs.period = std::move(table);
    }
    const auto table = _prbs.period;
    const long double carrierCycles = static_cast<long double>(_prbs.carrierHz) / static_cast<long double>(kSampleRate);
    scene.custom = [table, carrierCycles, period](std::uint64_t firstSample, std::int16_t* out, std::size_t count) {
        constexpr std::size_t kAnchor = 4096;
        std::complex<double> carrier, step = std::polar(1.0, 2.0 * std::numbers::pi *
                                                                 static_cast<double>(carrierCycles - std::floor(carrierCycles)));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t n = firstSample + i;
            if (i % kAnchor == 0) {
                const long double c = std::fmod(carrierCycles * static_cast<long double>(n), 1.0L);
                carrier = std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>(c));
            }
            const double v = std::real(carrier * (*table)[n % period]) * 32767.0;
            out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
            carrier *= step;
        }
    };
}

Scene LargerRf::AdcScene(const RfScene& rf, const Scene& timing) const {
    Scene scene = timing;
    scene.custom = nullptr;
    scene.ifCenterHz = 0.0;  // tones carry their whole ADC frequency; the sampling folds them
    scene.tones.clear();
    scene.noiseRms = 0.0;
    const LargerRfState s = State();
    std::vector<RfTone> tones;
    if (s.source.rfInput) {
        tones = rf.tones;
    } else if (!_normSourceDead) {
        if (s.source.toneHz) {
            const double level = *s.source.toneHz < 50e6 ? _unit.source10MHzDbm : _unit.source112MHzDbm;
            tones.push_back({*s.source.toneHz, level, 0.0});
        }
        if (s.source.prbs != Prbs::None && tones.empty()) {
            AddPrbs(s.source.prbs, _unit.prbsCentreLineDbm, scene);
            return scene;
        }
    }
    for (const RfTone& t : tones) {
        const auto r = ResponseAt(t.frequencyHz, s.source.rfInput);
        if (!r) continue;
        const double adcDbm = t.levelDbm + r->gainDb;
        scene.tones.push_back({r->adcHz, std::pow(10.0, (adcDbm - kFullScaleDbm) / 20.0), t.phaseRad});
    }
    // The input's noise (a terminated input when the source is switched in), over the Nyquist
    // band at the gain of the tuned centre.
    const double centre = s.lfPath ? 10e6 : s.tunedCenterHz;
    if (centre > 0.0) {
        if (const auto r = ResponseAt(centre)) {
            const double noiseDbm = rf.noiseFloorDbmPerHz + 10.0 * std::log10(kSampleRate / 2.0) + r->gainDb;
            scene.noiseRms = std::sqrt(0.5 * std::pow(10.0, (noiseDbm - kFullScaleDbm) / 10.0));
        }
    }
    return scene;
}

}  // namespace oxv_emu
