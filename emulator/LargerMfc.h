#pragma once

#include <array>
#include <cstdint>

namespace oxv_emu {

// The RF filters in front of the first mixer of a larger-series instrument: the main board's
// five band filters (register 54 bits 8-12) and the microwave front end (MFC), as the hardware
// would carry a tone. Written from the register map, independently of the library.
//
// The MFC takes over the input when the main board's IF switch 2 selects it (register 52
// bit 1) and its own high-band switch is set (0x2820: bit 3 on the 18 GHz module, code 2 in
// bits 4-5 on the other module); from board version 8 on, LO1 reaches it only through the
// LO1-to-MFC switch (register 52 bit 5). Its preselector passes one band, chosen either by a
// band index the MFC's FPGA looks up in its band plan (0x282C; the 18 GHz plan on the 18 GHz
// module with revision code 1, else the 32 GHz plan) or by the filter registers written directly
// (0x2824-0x282A); it mixes with LO1 doubled, except on the doubler bypass (0x282A = 3 with
// band index 0, the other module only), and hands the first IF to the main board's high-IF
// path. Which side of the doubled LO1 the signal lies on decides whether the spectrum is
// mirrored; the FPGA's data inversion mirrors it back.
//
// Level elements of the front end: its 10 dB attenuator sits at the instrument's input, in
// front of every path; it is a latching switch set by a pulse on 0x2820 bit 0 (in) or bit 1
// (out). In the front end's own high-band path follow the 20 dB / thru / pre-amplifier switches
// (0x2820: bits 8-14 on the 18 GHz module with codes 0x22 pre-amplifier, 0x49 thru, 0x54 20 dB;
// bits 6-12 on the other with 0x4A, 0x26, 0x15), the pre-amplifier's supply (bit 3 of 0x280A on
// the 18 GHz module, of 0x2810 on the other) and the HMC939A step attenuator (0x2822, 1 dB steps).
namespace larger {

inline constexpr double kFilterSkirtHz = 150e6;  // how far past its band edge a filter still passes

// The main board's band (0-4) selected by the filter-switch field, -1 for a combination that
// selects none; board versions up to 4 wire the switches differently from later boards.
int MainBandOfFilterField(std::uint16_t field, int boardVersion);
// A band's RF range in Hz (main board 0-4, MFC 10-45); false for a band without one.
bool BandRangeHz(int band, double& lowHz, double& highHz);

}  // namespace larger

struct MfcHardware {
    bool fitted = false;
    bool module18GHz = false;
    int boardCode = 1;  // the revision code in the board register (with the 18 GHz module, 1 is the 18 GHz band plan)
    int mainBoardVersion = 3;
};

class LargerMfc {
public:
    explicit LargerMfc(MfcHardware hardware) : _hw(hardware) { Reset(); }
    void Reset() {
        _regs.fill(0);
        _tenDbIn = false;
    }
    // MFC register writes (0x2800-0x28FF); returns whether the address was one of them.
    bool OnRegister(std::uint16_t address, std::uint16_t value);

    struct Path {
        bool active = false;       // the MFC feeds the main board's first IF
        double lo1Multiplier = 0;  // 2 through the doubler, 1 on the bypass, 0 without LO1
        int band = -1;             // the preselector's band, -1 when it passes none
        double lowHz = 0, highHz = 0;  // the preselector's passband (skirts included)
        bool tenDbIn = false;          // the input's 10 dB attenuator (every path)
        // the high-band path's elements
        bool twentyDb = false;
        bool preamp = false;
        double stepAttenuationDb = 0;  // nominal
    };
    Path State(std::uint16_t reg52) const;

private:
    std::uint16_t Reg(std::uint16_t address) const { return _regs[address - 0x2800u]; }

    MfcHardware _hw;
    std::array<std::uint16_t, 0x100> _regs{};
    bool _tenDbIn = false;
};

}  // namespace oxv_emu
