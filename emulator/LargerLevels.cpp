#include "emulator/LargerLevels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oxv_emu::larger {

std::optional<double> Pe43704AttenuationDb(std::uint32_t word) {
    if (((word >> 8) & 0xFFu) != 0) return std::nullopt;
    return static_cast<double>(word & 0x7Fu) * 0.25;
}

double Dat31r5AttenuationDb(std::uint32_t code) { return static_cast<double>(~code & 0x3Fu) * 0.5; }

double Hmc759AttenuationDb(std::uint32_t code) { return static_cast<double>(~code & 0x7Fu) * 0.25; }

double Adl5201GainDb(std::uint32_t code) { return 20.0 - 0.5 * static_cast<double>(code & 0x3Fu); }

double Hmc939AttenuationDb(std::uint16_t registerValue) { return static_cast<double>(registerValue & 0x1Fu); }

UnitLevels IdealUnit() {
    UnitLevels u;
    u.frequenciesHz = {0.0};
    u.lfDeviationDb = {0.0};
    u.lowIfDeviationDb = {0.0};
    u.highIfDeviationDb = {0.0};
    u.mfcFrequenciesHz = {0.0};
    u.mfcDeviationDb = {0.0};
    return u;
}

namespace {

// A reproducible stream of numbers in [-1, 1) from a serial number (FNV-1a, then xorshift).
class Draws {
public:
    explicit Draws(const std::string& text) {
        for (unsigned char c : text) {
            _state ^= c;
            _state *= 0x100000001B3ull;
        }
    }
    double Next() {
        _state ^= _state << 13;
        _state ^= _state >> 7;
        _state ^= _state << 17;
        return static_cast<double>(_state >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }

private:
    std::uint64_t _state = 0xCBF29CE484222325ull;
};

double Interpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
    if (x.empty() || y.size() != x.size()) return 0.0;
    if (at <= x.front()) return y.front();
    if (at >= x.back()) return y.back();
    const auto hi = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), at) - x.begin());
    const std::size_t lo = hi - 1;
    return y[lo] + (y[hi] - y[lo]) * (at - x[lo]) / (x[hi] - x[lo]);
}

}  // namespace

UnitLevels UnitFor(const std::string& serial) {
    Draws d(serial);
    UnitLevels u;
    // Every 250 MHz up to 8 GHz, the LF path's below 30 MHz on its own grid: a slow slope and
    // a wavy part, kept within the limit.
    for (int i = 0; i <= 32; ++i) u.frequenciesHz.push_back(250e6 * i);
    // The front end dominates: both first-IF paths share the table.
    const double slope = 0.3 * d.Next();
    for (std::size_t i = 0; i < u.frequenciesHz.size(); ++i) {
        const double g = u.frequenciesHz[i] / 1e9;
        const double value = 0.4 * d.Next() + slope * g / 4.0 + 0.3 * d.Next();
        u.lowIfDeviationDb.push_back(std::clamp(value, -kMaxDeviationDb, kMaxDeviationDb));
        u.highIfDeviationDb.push_back(u.lowIfDeviationDb.back());
    }
    // The LF path below 30 MHz varies little; its table shares the grid (held above 250 MHz).
    const double lf0 = 0.5 * d.Next(), lf1 = 0.5 * d.Next();
    for (std::size_t i = 0; i < u.frequenciesHz.size(); ++i) u.lfDeviationDb.push_back(i == 0 ? lf0 : lf1);
    u.inputAttenuatorErrorDb = 0.3 * d.Next();
    u.rfAttenuatorScale = 1.0 + 0.01 * d.Next();
    u.ifVgaScale = 1.0 + 0.01 * d.Next();
    u.ifAttenuatorScale = 1.0 + 0.01 * d.Next();
    u.preampGainDb = kPreampNominalDb + 1.0 * d.Next();
    u.rippleDepthDb = 0.5 * kMaxRippleDb * (1.5 + 0.5 * d.Next());
    u.ripplePeriodHz = 12e6 * (1.0 + 0.2 * d.Next());
    u.source10MHzDbm = -10.8 + 0.5 * d.Next();
    u.source112MHzDbm = -11.2 + 0.5 * d.Next();
    u.prbsCentreLineDbm = -40.0 + 0.5 * d.Next();
    // The front end every 500 MHz from 7 to 32 GHz: a falling trend over the range (cables,
    // doubler) and a wavy part; drawn last, so the values above stay as they were.
    const double fall = -0.8 + 0.2 * d.Next();
    for (int i = 0; i <= 50; ++i) {
        const double f = 7e9 + 500e6 * i;
        u.mfcFrequenciesHz.push_back(f);
        const double value = fall * (f - 7e9) / 25e9 + 0.5 * d.Next();
        u.mfcDeviationDb.push_back(std::clamp(value, -kMaxDeviationDb, kMaxDeviationDb));
    }
    return u;
}

double DeviationDb(const UnitLevels& unit, Path path, double rfHz) {
    switch (path) {
        case Path::Lf: return Interpolate(unit.frequenciesHz, unit.lfDeviationDb, rfHz);
        case Path::LowIf: return Interpolate(unit.frequenciesHz, unit.lowIfDeviationDb, rfHz);
        case Path::HighIf: return Interpolate(unit.frequenciesHz, unit.highIfDeviationDb, rfHz);
    }
    return 0.0;
}

double MfcPathGainDb(const UnitLevels& unit, const MfcSettings& s, double rfHz) {
    double gain = Interpolate(unit.mfcFrequenciesHz, unit.mfcDeviationDb, rfHz);
    if (s.tenDb) gain += kMfcTenDbNominalDb;
    if (s.twentyDb) gain += kMfcTwentyDbNominalDb;
    if (s.preamp) gain += kMfcPreampNominalDb;
    gain -= s.stepAttenuationDb;
    return gain + IfVgaRelativeDb(unit, s.ifVgaDb) + IfAttenuatorRelativeDb(unit, s.ifAttenuationDb);
}

double IfResponseDb(const UnitLevels& unit, double offsetHz) {
    // The ripple is symmetric about the IF centre (0 there, down to -depth), the tilt linear.
    const double ripple =
        unit.ripplePeriodHz > 0.0 ? -0.5 * unit.rippleDepthDb * (1.0 - std::cos(2.0 * std::numbers::pi * offsetHz / unit.ripplePeriodHz))
                                  : 0.0;
    return ripple + unit.tiltDb * offsetHz / 40e6;
}

double IfVgaRelativeDb(const UnitLevels& unit, double nominalDb) {
    return (nominalDb - kIfVgaReferenceDb) * unit.ifVgaScale;
}

double IfAttenuatorRelativeDb(const UnitLevels& unit, double nominalAttenuationDb) {
    return -(nominalAttenuationDb - kIfAttenuatorReferenceDb) * unit.ifAttenuatorScale;
}

double PathGainDb(const UnitLevels& unit, Path path, const Settings& s, double rfHz) {
    double gain = DeviationDb(unit, path, rfHz);
    if (s.inputAttenuator) gain += kInputAttenuatorNominalDb + unit.inputAttenuatorErrorDb;
    if (s.preamp) gain += unit.preampGainDb;
    gain -= s.rfAttenuationDb * unit.rfAttenuatorScale;
    if (path != Path::Lf) gain += IfVgaRelativeDb(unit, s.ifVgaDb) + IfAttenuatorRelativeDb(unit, s.ifAttenuationDb);
    return gain;
}

}  // namespace oxv_emu::larger
