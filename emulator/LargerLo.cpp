/*
 * Turns the register words written to the synthesizer chips into local oscillator frequencies in
 * Hz. The free functions are pure decoders of one chip's registers, and they return 0 for a loop
 * that is off, unprogrammed or outside its VCO range. LargerLo keeps register images that OnSpi
 * and OnRegister fill, while the caller passes in the ADF5355 and HMC704 registers and register
 * 54. Nothing is computed on a write: Lo1 and Lo2Hmc704 decode the current images when asked, so
 * registers may arrive in any order.
 */
#include "emulator/LargerLo.h"

#include <cmath>

#include "emulator/LargerRf.h"

namespace oxv_emu {

namespace larger {

namespace {
// Returns the field moved down to bit 0; width must stay below 32, or the mask's shift is
// undefined.
std::uint32_t Field(std::uint32_t word, int shift, int width) { return (word >> shift) & ((1u << width) - 1u); }
constexpr double kTwoTo24 = 16777216.0;
}  // namespace

// Picks the LO1 circuit that Lo1 decodes. Version 9 is tested first because it would otherwise
// match the "above 5" rule, which versions 6 to 8 and 10 upwards fall under.
int LoHardwareRevision(int boardVersion) {
    if (boardVersion == 9) return 2;
    return boardVersion > 5 ? 1 : 0;
}

// For example, 112 MHz in with pre-divider 1, divider 4 and N = 80 gives a 28 MHz comparison rate;
// prescaler 2 puts the VCO at 4.48 GHz, and output dividers 4 and 1 leave 1.12 GHz.
double Lmx2571FrequencyHz(const std::array<std::uint16_t, 64>& r, double inputHz) {
    if (Field(r[0], 12, 1) != 0) return 0.0;               // POWERDOWN
    const std::size_t o = Field(r[0], 6, 1) != 0 ? 16 : 0;  // F1F2_SEL: the F2 profile sits 16 registers up
    // Numerator and denominator are 24 bits wide; their top bytes share one register, the
    // numerator's in the low half.
    const std::uint32_t num = Field(r[1 + o], 0, 8) << 16 | r[2 + o];
    const std::uint32_t den = Field(r[1 + o], 8, 8) << 16 | r[3 + o];
    const std::uint32_t n = Field(r[4 + o], 0, 12);
    const std::uint32_t fracOrder = Field(r[4 + o], 12, 3);
    const double prescaler = Field(r[4 + o], 15, 1) != 0 ? 4.0 : 2.0;
    const std::uint32_t rPre = Field(r[5 + o], 0, 8);
    const std::uint32_t rDiv = Field(r[5 + o], 8, 8);
    const std::uint32_t mult = Field(r[6 + o], 0, 5);
    const std::uint32_t chdiv1 = Field(r[6 + o], 8, 2) + 4;
    const std::uint32_t chdiv2 = Field(r[6 + o], 10, 3);
    const bool outputOn = Field(r[7 + o], 6, 2) != 0;  // OUTBUF_RX_EN or OUTBUF_TX_EN
    // Rejecting zero dividers here also keeps the division below finite.
    if (n == 0 || rPre == 0 || rDiv == 0 || chdiv2 > 6 || !outputOn) return 0.0;
    // A multiplier code of 0 counts as 1, so it does not stop the loop.
    const double pfd = inputHz * (mult > 1 ? mult : 1) / (static_cast<double>(rPre) * rDiv);
    const double fraction = fracOrder != 0 && den != 0 ? static_cast<double>(num) / den : 0.0;
    const double vco = pfd * prescaler * (n + fraction);
    if (vco < 4.2e9 || vco > 5.4e9) return 0.0;  // outside the VCO's range: no lock
    return vco / chdiv1 / static_cast<double>(1u << chdiv2);
}

// A reference of 0, as from a clock chip that is off, gives 0 here too, so a dead clock carries
// through to the output.
double Adf4155VcoHz(const std::array<std::uint32_t, 16>& r, double referenceHz) {
    const std::uint32_t integer = Field(r[0], 4, 16);
    const std::uint32_t frac1 = Field(r[1], 4, 24);
    const std::uint32_t mod2 = Field(r[2], 4, 14);
    const std::uint32_t frac2 = Field(r[3], 4, 14);
    const std::uint32_t rCounter = Field(r[4], 15, 10);
    const bool threeState = Field(r[4], 5, 1) != 0;
    const bool powerDown = Field(r[4], 6, 1) != 0;
    if (integer == 0 || rCounter == 0 || threeState || powerDown || referenceHz <= 0.0) return 0.0;
    // Doubler and halver cancel when both are set.
    const double pfd = referenceHz * (Field(r[4], 26, 1) != 0 ? 2.0 : 1.0) / (Field(r[4], 25, 1) != 0 ? 2.0 : 1.0) / rCounter;
    // frac2/mod2 refines frac1 by less than one step when frac2 is below mod2; a mod2 of 0 drops
    // that part. A frac1 of 8388608 is half a comparison step.
    const double fraction = (frac1 + (mod2 != 0 ? static_cast<double>(frac2) / mod2 : 0.0)) / kTwoTo24;
    const double vco = (integer + fraction) * pfd;
    return vco < 3.39e9 || vco > 6.81e9 ? 0.0 : vco;  // the ADF5355's VCO range
}

// A 5 GHz VCO gives 10 GHz with output B off, or 1.25 GHz with B on and divider code 2 (2^2 = 4).
double Adf5355OutputHz(const std::array<std::uint32_t, 13>& r, double vcoHz) {
    if (vcoHz <= 0.0 || Field(r[4], 6, 1) != 0) return 0.0;  // no loop, or powered down
    const bool outA = Field(r[6], 6, 1) != 0;
    const bool outB = Field(r[6], 10, 1) != 0;
    if (!outA && !outB) return 0.0;
    if (!outB) return 2.0 * vcoHz;  // the board takes the doubled output when output B is off
    return vcoHz / static_cast<double>(1u << Field(r[6], 21, 3));
}

double Lmx2594FrequencyHz(const std::array<std::uint16_t, 128>& r, double oscillatorHz) {
    static constexpr std::uint32_t kChannelDivider[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 72, 96, 128, 192, 256, 384, 512, 768};
    if (Field(r[0], 0, 1) != 0) return 0.0;  // POWERDN
    const bool osc2x = Field(r[9], 12, 1) != 0;
    const std::uint32_t mult = Field(r[10], 7, 5);
    const std::uint32_t rDiv = Field(r[11], 4, 8);
    const std::uint32_t rPre = Field(r[12], 0, 12);
    const std::uint32_t n = Field(r[34], 0, 3) << 16 | r[36];
    const std::uint32_t den = static_cast<std::uint32_t>(r[38]) << 16 | r[39];
    const std::uint32_t num = static_cast<std::uint32_t>(r[42]) << 16 | r[43];
    const std::uint32_t mash = Field(r[44], 0, 3);
    const bool outAOff = Field(r[44], 6, 1) != 0;
    const std::uint32_t outAMux = Field(r[45], 11, 2);
    const std::uint32_t chdiv = Field(r[75], 6, 5);
    if (mult == 0 || rDiv == 0 || rPre == 0 || n == 0 || outAOff) return 0.0;
    const double pfd = (osc2x ? 2.0 : 1.0) * oscillatorHz * mult / (static_cast<double>(rPre) * rDiv);
    // integer mode (MASH order 0) ignores the fraction
    const double fraction = mash != 0 && den != 0 ? static_cast<double>(num) / den : 0.0;
    const double vco = pfd * (n + fraction);
    // The limits lie 100 kHz outside 7.5 and 15 GHz, so rounding in the product does not reject a
    // VCO set exactly to an edge.
    if (vco < 7.4999e9 || vco > 15.0001e9) return 0.0;
    if (outAMux == 1) return vco;
    // The divider code has five bits but the table only 18 entries, so this check must come before
    // the lookup. The undivided output has already returned and ignores the code.
    if (outAMux != 0 || chdiv >= std::size(kChannelDivider)) return 0.0;  // SYSREF or high impedance
    return vco / kChannelDivider[chdiv];
}

double Hmc704FrequencyHz(std::uint32_t r, std::uint32_t n, std::uint32_t frac) {
    // Masking comes before the zero test, so a value with only higher bits set counts as zero and
    // never reaches the division.
    r &= 0x3FFFu;
    n &= 0x7FFFFu;
    if (r == 0 || n == 0) return 0.0;
    const double hz = kLo2ReferenceHz / r * (n + (frac & 0xFFFFFFu) / kTwoTo24);
    // the loop's external VCO only tunes around 1.12 GHz: elsewhere the PLL cannot lock
    return hz < kHmc704VcoLowHz || hz > kHmc704VcoHighHz ? 0.0 : hz;
}

}  // namespace larger

using namespace larger;

// Zeroed images decode to 0 Hz, and the written flags drop with them so that LO1 no longer counts
// as programmed from these chips. The revision stays.
void LargerLo::Reset() {
    _pll.fill(0);
    _clock.fill(0);
    _lmx2594.fill(0);
    _pllWritten = _clockWritten = _lmx2594Written = false;
}

void LargerLo::OnSpi(std::uint32_t select, std::uint32_t word) {
    if (select == kSelectPll) {
        // The word is stored whole, register number included, which is why the decoder's fields
        // start at bit 4 or higher.
        _pll[word & 0xFu] = word;  // the register number rides in bits 0-3
        _pllWritten = true;
    } else if (select == kSelectLo1Clock) {
        if ((word & 0x800000u) != 0) return;  // a read request
        const std::uint32_t address = (word >> 16) & 0x7Fu;
        // Word 0x051234 puts 0x1234 in register 5. The address can reach 127, so those past the
        // image are dropped, though the chip still counts as written.
        if (address < _clock.size()) _clock[address] = static_cast<std::uint16_t>(word);
        _clockWritten = true;
    }
}

// Returns true only when the address falls in the LMX2594 window on revision 2; the window offset
// is the chip's register number.
bool LargerLo::OnRegister(std::uint16_t address, std::uint16_t value) {
    if (_revision != 2 || address < kLmx2594Window || address >= kLmx2594Window + _lmx2594.size()) return false;
    _lmx2594[address - kLmx2594Window] = value;
    _lmx2594Written = true;
    return true;
}

// Until the chip that sets the level has been written, the default level is returned instead of
// one decoded from empty registers.
LargerLo::Lo1Level LargerLo::Lo1OutputLevel(const std::array<std::uint32_t, 13>& adf5355, bool adf5355Written) const {
    Lo1Level level;
    if (_revision == 2) {
        if (!_lmx2594Written) return level;
        level.power = (_lmx2594[44] >> 8) & 0x3F;
        level.currentSelect = (_lmx2594[45] >> 9) & 0x3;
    } else if (adf5355Written) {
        level.power = static_cast<int>((adf5355[6] >> 4) & 0x3u);
    }
    return level;
}

// `programmed` tells whether the host has written the chips, not whether they lock: it can be true
// while `hz` is 0.
LargerLo::FirstLo LargerLo::Lo1(const std::array<std::uint32_t, 13>& adf5355, bool adf5355Written, std::uint16_t reg54) const {
    FirstLo lo;
    const bool bit14 = ((reg54 >> 14) & 1u) != 0;
    switch (_revision) {
        case 0:
            lo.hz = Adf5355FrequencyHz(adf5355, kLo1ReferenceHz);
            lo.programmed = adf5355Written;
            break;
        case 1: {
            lo.clockHz = Lmx2571FrequencyHz(_clock, kLo1ClockInputHz);
            // With the bypass on, LO1 runs even if the clock chip is off; `clockHz` still reports
            // that chip's own output.
            const double reference = bit14 ? kLo1ClockInputHz : lo.clockHz;  // clock bypassed: 112 MHz itself
            // The ADF4155 closes the loop around the ADF5355's VCO, so the first gives the VCO
            // frequency and the second only the output routing and division.
            lo.hz = Adf5355OutputHz(adf5355, Adf4155VcoHz(_pll, reference));
            lo.programmed = adf5355Written || _pllWritten;
            lo.clockProgrammed = _clockWritten;
            break;
        }
        default:
            lo.hz = Lmx2594FrequencyHz(_lmx2594, bit14 ? kLmx2594HighOscillatorHz : kLmx2594LowOscillatorHz);
            lo.programmed = _lmx2594Written;
            break;
    }
    return lo;
}

// With bit 7 clear the PLL frequency is quadrupled, so 1.12 GHz becomes 4.48 GHz; an unlocked PLL
// stays at 0 on both paths.
double LargerLo::Lo2Hmc704(const std::array<std::uint32_t, 16>& hmc, std::uint16_t reg54) const {
    const double pll = Hmc704FrequencyHz(hmc[2], hmc[3], hmc[4]);
    const bool highPath = ((reg54 >> 7) & 1u) == 0;  // the high-band select bit is active low here
    return highPath ? 4.0 * pll : pll;
}

}  // namespace oxv_emu
