#include "emulator/LargerRf.h"

#include <cmath>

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
constexpr std::uint16_t kTriggerDataReg = 64;  // bit 0 data inversion
constexpr std::uint16_t kMfcSwitchReg = 52;     // bit 1 IF switch 2 to the MFC, bit 5 LO1 to the MFC
constexpr std::uint16_t kPathSwitchReg = 54;    // bits 8-12 band filters, LO path selects

std::uint32_t Field(std::uint32_t word, int shift, int width) { return (word >> shift) & ((1u << width) - 1u); }
}  // namespace

double Adf5355FrequencyHz(const std::array<std::uint32_t, 13>& r, double referenceHz) {
    const std::uint32_t integer = Field(r[0], 4, 16);
    const std::uint32_t frac1 = Field(r[1], 4, 24);
    const std::uint32_t mod2 = Field(r[2], 4, 14);
    const std::uint32_t frac2 = Field(r[2], 18, 14);
    const std::uint32_t rCounter = Field(r[4], 15, 10);
    const bool halve = Field(r[4], 25, 1) != 0;
    const bool doubler = Field(r[4], 26, 1) != 0;
    const std::uint32_t divider = Field(r[6], 21, 3);
    const bool outA = Field(r[6], 6, 1) != 0;
    const bool outB = Field(r[6], 10, 1) != 0;
    if (integer == 0 || rCounter == 0 || (!outA && !outB)) return 0.0;
    const double pfd = referenceHz * (doubler ? 2.0 : 1.0) / (halve ? 2.0 : 1.0) / rCounter;
    const double fraction = (frac1 + (mod2 != 0 ? static_cast<double>(frac2) / mod2 : 0.0)) / 16777216.0;
    const double vco = (integer + fraction) * pfd;
    // The VCO covers 3.4 to 6.8 GHz; outside it the loop cannot lock and there is no output.
    if (vco < 3.39e9 || vco > 6.81e9) return 0.0;
    // The board takes LO1 from the doubled output when output B is off.
    if (!outB) return 2.0 * vco;
    return vco / static_cast<double>(1u << divider);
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

LargerRf::LargerRf(LargerHardware hardware)
    : _hw(hardware), _lo(LoHardwareRevision(hardware.boardVersion)), _mfc([&] {
          MfcHardware m = hardware.mfc;
          m.mainBoardVersion = hardware.boardVersion;
          return m;
      }()) {
    Reset();
}

void LargerRf::Reset() {
    _regs.fill(0);
    _lo1.fill(0);
    _lo2.fill(0);
    _lo2Vco.fill(0);
    _lo1Written = _lo2Written = false;
    _lo.Reset();
    _mfc.Reset();
}

void LargerRf::OnRegister(std::uint16_t address, std::uint16_t value) {
    if (address < _regs.size()) {
        _regs[address] = value;
    } else if (!_lo.OnRegister(address, value)) {
        _mfc.OnRegister(address, value);
    }
}

void LargerRf::OnSpi(std::uint32_t select, std::uint32_t word) {
    if (select == kSelectLo1) {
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
    const LargerLo::FirstLo lo1 = _lo.Lo1(_lo1, _lo1Written, _regs[kPathSwitchReg]);
    const LargerRfState s = State();
    Locks l;
    l.lo1 = {lo1.programmed, lo1.hz > 0.0, lo1.hz};
    l.lo2 = {_lo2Written, s.lo2Hz > 0.0, s.lo2Hz};
    if (_lo.Revision() == 1) l.lo1Clock = {lo1.clockProgrammed, lo1.clockHz > 0.0, lo1.clockHz};
    return l;
}

LargerRfState LargerRf::State() const {
    LargerRfState s;
    s.loRevision = _lo.Revision();
    const LargerLo::FirstLo lo1 = _lo.Lo1(_lo1, _lo1Written, _regs[kPathSwitchReg]);
    s.lo1Hz = lo1.hz;
    s.lo1ClockHz = lo1.clockHz;
    s.lo2Hz = _lo.Revision() == 2 ? _lo.Lo2Hmc704(_lo2, _regs[kPathSwitchReg])
                                  : Hmc833FrequencyHz(_lo2[2], _lo2[3], _lo2Vco[2], _lo2Vco[3]);
    s.mainBand = MainBandOfFilterField(static_cast<std::uint16_t>((_regs[kPathSwitchReg] >> 8) & 0x1Fu), _hw.boardVersion);
    s.mfc = _mfc.State(_regs[kMfcSwitchReg]);
    s.lfPath = Bit(kLfPathReg, 0) && Bit(kLfPathReg, 1);
    s.highIf = Bit(kLoIfReg, kHighIfEnableBit);
    s.lowIf = Bit(kLoIfReg, kLowIfEnableBit);
    s.dataInversion = Bit(kTriggerDataReg, 0);
    s.inputAttenuator = Bit(kFrontEndReg, kInputAttenuatorBit);
    s.preamp = Bit(kFrontEndReg, kPreampSelectBit) && Bit(kFrontEndReg, kPreampEnableBit);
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

std::optional<LargerRf::Response> LargerRf::ResponseAt(double rfHz) const {
    const LargerRfState s = State();
    double gain = 0.0;
    double adcHz = 0.0;
    if (s.lfPath) {
        if (rfHz < 0.0 || rfHz > kLfPathTopHz) return std::nullopt;
        gain = kLfPathGainDb;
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
        gain = s.mfc.active ? kMfcPathGainDb : s.highIf ? kHighIfPathGainDb : kLowIfPathGainDb;
        adcHz = if2;
    }
    if (s.inputAttenuator) gain += kInputAttenuatorDb;
    if (s.preamp) gain += kPreampGainDb;
    // Negating every other sample moves a tone by half the sample rate.
    if (s.dataInversion) adcHz += kSampleRate / 2.0;
    return Response{gain, adcHz};
}

Scene LargerRf::AdcScene(const RfScene& rf, const Scene& timing) const {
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
    scene.noiseRms = 0.0;
    const LargerRfState s = State();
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
