#pragma once

#include <array>
#include <cstdint>

namespace oxv_emu {

// The first and second local oscillators of a larger-series instrument for each LO hardware
// generation, decoded from the chip words and register-window writes the host sends, by the
// chips' own data-sheet rules (never from the scratch-pad values the host publishes):
//   revision 0 (board versions up to 5): LO1 an ADF5355 on its own 98 MHz reference;
//   revision 1 (board versions above 5 but 9): the ADF5355 provides the VCO and its output stage
//     (doubler, divider), an ADF4155 closes the loop on the reference an LMX2571 synthesizes
//     from 112 MHz (or 112 MHz itself with the clock bypassed, register 54 bit 14);
//   revision 2 (board version 9): LO1 an LMX2594 behind the register window 0x3000, fed from
//     the 1120 MHz or 336 MHz oscillator (register 54 bit 14); LO2 an HMC704 PLL at 1.12 GHz,
//     multiplied by four on its high-frequency path (register 54 bit 7 clear).
// LO2 on revisions 0 and 1 is an HMC833 (LargerRf decodes it).
namespace larger {

inline constexpr double kLo1ClockInputHz = 112e6;
inline constexpr double kLmx2594HighOscillatorHz = 1120e6;
inline constexpr double kLmx2594LowOscillatorHz = 336e6;
inline constexpr std::uint16_t kLmx2594Window = 0x3000;
// Revision 2: the tuning range of the VCO the HMC704's loop steers.
inline constexpr double kHmc704VcoLowHz = 1.0e9;
inline constexpr double kHmc704VcoHighHz = 1.25e9;

// Chip selects of the serial-bus bridge (bits of the bridge command word, or 1 << bulk chip id).
inline constexpr std::uint32_t kSelectPll = 1u << 12;      // ADF4155
inline constexpr std::uint32_t kSelectLo1Clock = 1u << 14;  // LMX2571

int LoHardwareRevision(int boardVersion);

// Chip decoders: the frequency the chip puts out, 0 when it is not programmed consistently,
// powered down or its VCO is out of range (it cannot lock there).
// LMX2571: its 16-bit registers 0-63 (F1 profile in 1-8, F2 in 17-24; register 0 chooses).
double Lmx2571FrequencyHz(const std::array<std::uint16_t, 64>& registers, double inputHz);
// ADF4155: the VCO frequency its loop locks (registers 0-4), 0 with the charge pump three-stated.
double Adf4155VcoHz(const std::array<std::uint32_t, 16>& registers, double referenceHz);
// ADF5355 output stage (register 6) driven by an external loop at `vcoHz`.
double Adf5355OutputHz(const std::array<std::uint32_t, 13>& registers, double vcoHz);
// LMX2594: its 16-bit registers 0-127.
double Lmx2594FrequencyHz(const std::array<std::uint16_t, 128>& registers, double oscillatorHz);
// HMC704: R (register 2), integer N (3) and fractional N (4) over the 112 MHz reference; 0
// outside its VCO's range.
double Hmc704FrequencyHz(std::uint32_t r, std::uint32_t n, std::uint32_t frac);

}  // namespace larger

// The LO chips that LargerRf does not decode itself, and the choice of chips by revision.
// Not thread-safe: the device model serialises access.
class LargerLo {
public:
    explicit LargerLo(int loRevision) : _revision(loRevision) { Reset(); }
    int Revision() const { return _revision; }
    void Reset();

    void OnSpi(std::uint32_t select, std::uint32_t word);
    // Register-window writes (the LMX2594's); returns whether the address was one of them.
    bool OnRegister(std::uint16_t address, std::uint16_t value);

    struct FirstLo {
        double hz = 0.0;       // LO1 output, 0 when not locked
        double clockHz = 0.0;  // revision 1: the LMX2571's output
        bool programmed = false;       // the host has written the LO1 chips
        bool clockProgrammed = false;  // revision 1: the host has written the LMX2571
    };
    // `adf5355` the ADF5355's registers (revisions 0 and 1), `reg54` the FPGA register 54.
    FirstLo Lo1(const std::array<std::uint32_t, 13>& adf5355, bool adf5355Written, std::uint16_t reg54) const;
    // Revision 2 only (the others use the HMC833): from the HMC704's registers.
    double Lo2Hmc704(const std::array<std::uint32_t, 16>& hmc, std::uint16_t reg54) const;
    // LO1's output level as its chip holds it: on revisions 0 and 1 the ADF5355's output-power
    // code (register 6 bits 4-5: -4, -1, +2, +5 dBm); on revision 2 the LMX2594's OUTA_PWR
    // (register 44 bits 8-13) and OUT_ISEL (register 45 bits 9-10). -1 while unprogrammed.
    struct Lo1Level {
        int power = -1;
        int currentSelect = -1;
    };
    Lo1Level Lo1OutputLevel(const std::array<std::uint32_t, 13>& adf5355, bool adf5355Written) const;

private:
    int _revision;
    std::array<std::uint32_t, 16> _pll{};
    std::array<std::uint16_t, 64> _clock{};
    std::array<std::uint16_t, 128> _lmx2594{};
    bool _pllWritten = false;
    bool _clockWritten = false;
    bool _lmx2594Written = false;
};

}  // namespace oxv_emu
