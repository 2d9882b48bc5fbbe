#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "emulator/LargerRf.h"
#include "emulator/Scene.h"

namespace oxv_emu {

// The tracking generator and reflection bridge of a larger-series instrument, as the hardware
// would behave. Written from the chips' and the FPGA's own rules, independently of the library.
//
// The generator's synthesizer (an ADF5355 on select bit 10, a 112 MHz reference) makes either
// the output itself (high band, TG control register bit 4) or a tone that the board mixes with
// LO1, the output then being |LO1 - synthesizer| (mixed mode). Its level follows the level code
// of scratch-pad register 25 (-100 x dBm, two's complement). The output goes through the
// reflection bridge to the test port, where a device under test sits (an open at the port by
// default; or a cable of some length, velocity factor and loss ending in any termination, so
// that its reflection Gamma(f) depends on frequency); the receiver input sees, by the bridge
// select field (TG control bits 8-9) and the crossover bit (10, active low: clear bypasses the
// bridge):
//   select 0, no crossover   reference path: the generator's output at the coupling loss;
//   select 2, no crossover   reflected path: that times the bridge's raw reflection
//                            e00 + e01e10 Gamma / (1 - e11 Gamma) (directivity, tracking and
//                            source match of a real bridge), with the bridge enabled (bit 1);
//   anything else            nothing from the generator.
//
// Timed sequence of one register packet: the firmware runs scratch-pad 195 pauses in device
// time (the device model keeps that clock); a write of k (0-9) to scratch-pad 213 stamps mark k
// with the ADC sample index at which it runs, readable as four words from register 4352 + 4k
// on (least significant first); a path switch takes effect at the sample index at which its
// write runs.
//
// Not thread-safe: the device model serialises access (its instrument lock).
class LargerTg {
public:
    static constexpr std::uint16_t kTgControlReg = 0x35;
    static constexpr std::uint16_t kMarkRegister = 213;          // scratch-pad id
    static constexpr std::uint16_t kLevelRegister = 25;          // scratch-pad id
    static constexpr std::uint16_t kFirstStampRegister = 4352;   // mark 0, four words
    static constexpr int kMarks = 10;
    static constexpr double kReferenceHz = 112e6;
    static constexpr double kBridgeLossDb = -6.0;  // generator output to receiver input, either path

    // The bridge's error terms: a one-port calibration has to remove them.
    static constexpr std::complex<double> kDirectivity{0.03, 0.04};
    static constexpr std::complex<double> kSourceMatch{0.05, -0.06};
    static constexpr std::complex<double> kTracking{0.8, 0.3};

    // The device under test: a cable (length 0: the termination sits right at the port) of
    // velocity factor `velocityFactor` whose loss, `lossDbPer100m` at 1 GHz, grows with the
    // root of frequency, ending in `termination` (1 open, -1 short, 0 load).
    struct Dut {
        std::complex<double> termination{1.0, 0.0};
        double lengthM = 0.0;
        double velocityFactor = 1.0;
        double lossDbPer100m = 0.0;
        std::complex<double> ReflectionAt(double hz) const;
    };

    LargerTg() { Reset(); }
    void Reset();

    // After every applied host register write: base address, resulting value, and the device
    // time (sample index) at which it runs. A mark write returns {mark, sample index} for the
    // device model to store.
    std::optional<std::pair<int, std::uint64_t>> OnRegister(std::uint16_t address, std::uint16_t value,
                                                            std::uint64_t sampleIndex);
    // Every chip word; true when it was the generator's synthesizer's.
    bool OnSpi(std::uint32_t select, std::uint32_t word);

    void SetDutReflection(std::complex<double> gamma) { _dut = Dut{gamma}; }
    void SetDut(const Dut& dut) { _dut = dut; }
    const Dut& DeviceUnderTest() const { return _dut; }
    // What the reflected path over the reference path reads for a reflection `gamma`.
    static std::complex<double> RawReflection(std::complex<double> gamma);

    bool Enabled() const { return (_control & 1u) != 0; }
    bool HighBand() const { return (_control >> 4 & 1u) != 0; }
    int BridgeSelect() const { return static_cast<int>(_control >> 8 & 3u); }
    // The synthesizer's frequency, 0 when unprogrammed or its VCO is out of range.
    double SynthesizerHz() const;
    // Whether the synthesizer's loop can lock (programmed, VCO in range).
    bool SynthesizerLocks() const { return SynthesizerHz() > 0.0; }
    // The generator's output frequency with LO1 at `lo1Hz` (0 when there is none).
    double OutputHz(double lo1Hz) const;
    double OutputLevelDbm() const { return static_cast<std::int16_t>(_levelCode) / -100.0; }
    // The path switch times (sample index, the path the receiver sees from then on).
    enum class Path { None, Reference, Reflected };
    using Schedule = std::vector<std::pair<std::uint64_t, Path>>;
    const Schedule& PathSchedule() const { return *_schedule; }
    // The gain from generator output to receiver input of a path at output frequency `hz`.
    std::complex<double> PathGain(Path path, double hz) const;

    // The ADC scene: `base` (the RF scene through the signal path) plus the generator's tone
    // through the bridge, switching path at the scheduled sample indices; unchanged while the
    // generator is off or its output falls outside the receiver's passband.
    Scene AdcScene(const Scene& base, const LargerRf& path) const;

private:
    Path CurrentPath() const;
    void NoteSwitch(std::uint64_t sampleIndex);

    std::uint16_t _control = 0;
    std::uint16_t _levelCode = 0;
    std::array<std::uint32_t, 13> _synth{};
    Dut _dut;
    // Shared with the scenes handed out, which keep the schedule of their time.
    std::shared_ptr<Schedule> _schedule;
};

}  // namespace oxv_emu
