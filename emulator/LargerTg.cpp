#include "emulator/LargerTg.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "emulator/Protocol.h"

namespace oxv_emu {

namespace {

// The TG control register fields that pick the receiver's path.
constexpr std::uint16_t kPathBits = 0x0002 | 0x0300 | 0x0400;

}  // namespace

void LargerTg::Reset() {
    _control = 0;
    _levelCode = 0;
    _synth.fill(0);
    _schedule = std::make_shared<Schedule>(Schedule{{0, Path::None}});
}

std::complex<double> LargerTg::Dut::ReflectionAt(double hz) const {
    if (lengthM <= 0.0) return termination;
    constexpr double kLightSpeed = 299792458.0;
    // There and back: phase 2 beta L, loss twice the one-way loss.
    const double oneWayDb = lossDbPer100m * lengthM / 100.0 * std::sqrt(std::max(hz, 0.0) / 1e9);
    const double magnitude = std::pow(10.0, -2.0 * oneWayDb / 20.0);
    const double phase = -2.0 * 2.0 * std::numbers::pi * hz * lengthM / (velocityFactor * kLightSpeed);
    return termination * std::polar(magnitude, phase);
}

std::complex<double> LargerTg::RawReflection(std::complex<double> gamma) {
    return kDirectivity + kTracking * gamma / (1.0 - kSourceMatch * gamma);
}

LargerTg::Path LargerTg::CurrentPath() const {
    // The crossover (bridge bypassed) is active low.
    const bool crossover = (_control >> 10 & 1u) == 0;
    const bool bridge = (_control >> 1 & 1u) != 0;
    if (crossover) return Path::None;
    if (BridgeSelect() == 0) return Path::Reference;
    if (BridgeSelect() == 2 && bridge) return Path::Reflected;
    return Path::None;
}

std::complex<double> LargerTg::PathGain(Path path, double hz) const {
    const double coupling = std::pow(10.0, kBridgeLossDb / 20.0);
    switch (path) {
        case Path::Reference:
            return {coupling, 0.0};
        case Path::Reflected:
            return coupling * RawReflection(_dut.ReflectionAt(hz));
        default:
            return {0.0, 0.0};
    }
}

void LargerTg::NoteSwitch(std::uint64_t sampleIndex) {
    const Path path = CurrentPath();
    auto next = std::make_shared<Schedule>(*_schedule);
    // A switch never takes effect before one already scheduled.
    const std::uint64_t at = std::max(sampleIndex, next->back().first);
    if (next->back().second == path) return;
    if (next->size() > 1 && next->back().first == at) {
        // Several writes of one instant (select, then enable) make one switch.
        next->pop_back();
        if (next->back().second == path) {
            _schedule = std::move(next);
            return;
        }
    }
    next->emplace_back(at, path);
    // Keep the list short: only what a capture can still reach matters.
    if (next->size() > 64) next->erase(next->begin(), next->end() - 64);
    _schedule = std::move(next);
}

std::optional<std::pair<int, std::uint64_t>> LargerTg::OnRegister(std::uint16_t address, std::uint16_t value,
                                                                  std::uint64_t sampleIndex) {
    if (address == kTgControlReg) {
        const bool pathChanged = ((_control ^ value) & kPathBits) != 0;
        _control = value;
        if (pathChanged) NoteSwitch(sampleIndex);
    } else if (address == ScratchPad(kLevelRegister)) {
        _levelCode = value;
    } else if (address == ScratchPad(kMarkRegister) && value < kMarks) {
        return std::make_pair(static_cast<int>(value), sampleIndex);
    }
    return std::nullopt;
}

bool LargerTg::OnSpi(std::uint32_t select, std::uint32_t word) {
    if (select != kSelectTgLo) return false;
    const std::uint32_t address = word & 0xFu;
    if (address < _synth.size()) _synth[address] = word;
    return true;
}

double LargerTg::SynthesizerHz() const {
    const larger::Adf5355State st = larger::DecodeAdf5355(_synth, kReferenceHz);
    if (st.vcoHz <= 0.0) return 0.0;
    // Output B is the doubled VCO; output A the VCO through the output divider.
    if (st.outB && !st.outA) return 2.0 * st.vcoHz;
    return st.vcoHz / static_cast<double>(1u << st.divider);
}

double LargerTg::OutputHz(double lo1Hz) const {
    const double synth = SynthesizerHz();
    if (synth <= 0.0) return 0.0;
    if (HighBand()) return synth;
    return lo1Hz > 0.0 ? std::abs(lo1Hz - synth) : 0.0;
}

Scene LargerTg::AdcScene(const Scene& base, const LargerRf& path) const {
    if (!Enabled()) return base;
    const double outputHz = OutputHz(path.State().lo1Hz);
    if (outputHz <= 0.0) return base;
    const auto response = path.ResponseAt(outputHz);
    if (!response) return base;
    const double dbm = OutputLevelDbm() + response->gainDb;
    const double amplitude = std::pow(10.0, (dbm - larger::kFullScaleDbm) / 20.0);
    const double cyclesPerSample = response->adcHz / kSampleRate;
    Scene scene = base;
    const std::vector<Tone> tones = base.tones;
    const double ifCenter = base.ifCenterHz;
    // A receiver that mirrors the spectrum (a high-side LO) turns every phase of the input
    // round: the ADC sees the conjugate of the path's phase.
    const auto above = path.ResponseAt(outputHz + 1e3);
    const bool mirrored = above && above->adcHz < response->adcHz;
    const std::shared_ptr<const Schedule> schedule = _schedule;
    std::vector<std::complex<double>> gains;
    for (const auto& entry : *schedule) {
        const std::complex<double> g = PathGain(entry.second, outputHz);
        gains.push_back(mirrored ? std::conj(g) : g);
    }
    scene.custom = [tones, ifCenter, amplitude, cyclesPerSample, schedule, gains](std::uint64_t first, std::int16_t* out,
                                                                           std::size_t count) {
        // Tones by phasor rotation, restarted from the exact phase every chunk: the per-sample
        // cosine and remainder made the generator slower than the instrument's real time.
        constexpr std::size_t kChunk = 4096;
        const double twoPi = 2.0 * std::numbers::pi;
        std::vector<double> acc(count, 0.0);
        auto addTone = [&](double cps, std::complex<double> gain, std::size_t from, std::size_t to) {
            const std::complex<double> step = std::polar(1.0, twoPi * cps);
            for (std::size_t chunk = from; chunk < to; chunk += kChunk) {
                const std::size_t end = std::min(to, chunk + kChunk);
                const double c = std::fmod(cps * static_cast<double>(first + chunk), 1.0);
                std::complex<double> p = gain * std::polar(1.0, twoPi * c);
                for (std::size_t i = chunk; i < end; ++i) {
                    acc[i] += p.real();
                    p *= step;
                }
            }
        };
        for (const Tone& t : tones) {
            addTone((ifCenter + t.offsetHz) / kSampleRate, std::polar(t.amplitude, t.phaseRad), 0, count);
        }
        // The path in force at `first`, then each switch as its sample comes.
        std::size_t k = 0;
        while (k + 1 < schedule->size() && (*schedule)[k + 1].first <= first) ++k;
        std::size_t i = 0;
        while (i < count) {
            std::size_t end = count;
            if (k + 1 < schedule->size()) {
                const std::uint64_t next = (*schedule)[k + 1].first;
                end = std::min<std::uint64_t>(count, next - first);
            }
            const std::complex<double> g = gains[k];
            if (g != std::complex<double>{0.0, 0.0}) addTone(cyclesPerSample, amplitude * g, i, end);
            i = end;
            if (k + 1 < schedule->size() && i < count) ++k;
        }
        for (std::size_t n = 0; n < count; ++n) {
            const double v = std::clamp(acc[n] * 32767.0, -32768.0, 32767.0);
            out[n] = static_cast<std::int16_t>(std::lround(v));
        }
    };
    return scene;
}

}  // namespace oxv_emu
