#include "emulator/LargerDiag.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "emulator/DeviceModel.h"
#include "emulator/Instrument.h"

namespace oxv_emu {

namespace {

constexpr std::uint32_t kSelectMainDac = 1u << 2;    // DAC121S101 reference-oscillator DAC
constexpr std::uint32_t kSelectDataAdc = 1u << 11;   // LT2261
constexpr std::uint16_t kTestRegister = 0x12;
constexpr std::uint16_t kDataTestRegister = 0x70;    // bits 1-2: USB data-path test
constexpr std::uint16_t kAdtBase[5] = {0x2200, 0x2100, 0x2A00, 0x2B00, 0x2D00};
constexpr std::uint16_t kLm95214Base = 0x2300;
constexpr double kAdtSupplyVoltsPerCount = 7.0 / 1024.0;
constexpr int kFrameSamples = 8178;
constexpr std::uint16_t kMfcSupply18GHz = 0x280A;  // bit 3: MFC pre-amplifier (18 GHz module)
constexpr std::uint16_t kMfcSupply = 0x2810;        // bit 3: MFC pre-amplifier (other module)
constexpr double kMfcLoDetectorFloorVolts = 0.05;   // the detector without LO drive
constexpr std::uint16_t kMfcSwitchRegister = 52;    // bit 5: LO1 to the front end

// ADT7411 10-bit result of channel `ch` (0 temperature, 1-8 inputs, 9 supply): the high byte in
// its own register, the two low bits in a shared one.
void SetAdt(RegisterFile& regs, std::uint16_t base, int ch, std::uint32_t raw) {
    raw &= 0x3FFu;
    std::uint16_t lowReg = 0;
    int shift = 0;
    std::uint16_t highReg = 0;
    if (ch == 0) {
        lowReg = 0x03, shift = 0, highReg = 0x07;
    } else if (ch == 9) {
        lowReg = 0x03, shift = 2, highReg = 0x06;
    } else if (ch <= 4) {
        lowReg = 0x04, shift = 2 * (ch - 1), highReg = static_cast<std::uint16_t>(0x08 + ch - 1);
    } else {
        lowReg = 0x05, shift = 2 * (ch - 5), highReg = static_cast<std::uint16_t>(0x0C + ch - 5);
    }
    const std::uint16_t low = regs.Get(base | lowReg);
    regs.Set(base | lowReg, static_cast<std::uint16_t>((low & ~(3u << shift)) | ((raw & 3u) << shift)));
    regs.Set(base | highReg, static_cast<std::uint16_t>(raw >> 2));
}

std::uint32_t Counts(double value, double perCount) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(value / perCount), 0L, 1023L));
}

// Front-end ADC scales (value per count) of analog input `n` by ADC (1-3), for the fitted
// module and the board revision that changed them (revision code 2).
double FrontEndScale(int adc, int n, bool module18GHz, bool revised) {
    switch (adc) {
        case 1:
            if (module18GHz) return n == 1 || n == 4 || n == 6 ? 0.111328 : 0.222656;
            if (revised) return n == 5 ? 0.386849 : n == 4 ? 0.111328 : n == 3 ? 0.0 : 0.222656;
            return n == 5 ? 0.386849 : 0.222656;
        case 2:
            return n == 2 ? (revised ? 0.00133594 : 0.00222656) : 0.0;
        default:
            if (n == 1) return revised ? 0.333984 : 0.222656;
            return n == 3 ? -0.222656 : 0.0;
    }
}

struct Live {
    std::shared_ptr<LargerDiag> diag;
    Scene timing;
    bool mfcFitted = false;
    bool module18GHz = false;
    bool mfcRevised = false;
    unsigned dacCode = 2048;
    bool countMode = false;
    std::uint64_t countFrame = 0;
    std::uint16_t count = 0;
};

void PresetMonitors(RegisterFile& regs, const Live& live) {
    const LargerDiag& d = *live.diag;
    const std::uint32_t supply = Counts(d.supplyVolts, kAdtSupplyVoltsPerCount);
    SetAdt(regs, kAdtBase[0], 9, supply);
    SetAdt(regs, kAdtBase[1], 9, supply);
    // second monitor, input 3: counts / 1023 x supply x 2 volts
    const double tune = d.tuneVoltsAtZero + live.dacCode * d.tuneVoltsPerStep;
    const double supplyVolts = supply * kAdtSupplyVoltsPerCount;
    SetAdt(regs, kAdtBase[1], 3, Counts(tune, supplyVolts * 2.0 / 1023.0));
    for (int s = 0; s < 5; ++s) {
        const auto raw = static_cast<std::int16_t>(std::lround(d.boardTemps[s] * 256.0));
        const auto u = static_cast<std::uint16_t>(raw);
        regs.Set(static_cast<std::uint16_t>(kLm95214Base | (0x10 + s)), static_cast<std::uint16_t>(u >> 8));
        regs.Set(static_cast<std::uint16_t>(kLm95214Base | (0x20 + s)), static_cast<std::uint16_t>(u & 0xFFu));
    }
}

// The front end's monitors from what it measures and what the host switched on.
void PresetFrontEnd(DeviceModel& m, const Live& live) {
    if (!live.mfcFitted || !live.diag->mfc) return;
    const LargerDiag::Mfc& v = *live.diag->mfc;
    RegisterFile& regs = m.Registers();
    auto set = [&](int adc, int n, double value) {
        const double scale = FrontEndScale(adc, n, live.module18GHz, live.mfcRevised);
        SetAdt(regs, kAdtBase[1 + adc], n, scale == 0.0 ? 0u : Counts(value, scale));
    };
    const bool preampOn = ((regs.Get(live.module18GHz ? kMfcSupply18GHz : kMfcSupply) >> 3) & 1u) != 0;
    set(1, 1, preampOn ? v.preampMilliamps : 0.0);
    set(1, live.module18GHz ? 3 : 2, v.midEngineAmpMilliamps);
    set(1, 4, v.ifAmpMilliamps);
    // LO1 reaches the front end through the LO1-to-MFC switch (register 52 bit 5) from board
    // version 8 on, directly before; whichever input the front end passes.
    const bool routed = m.Description().boardVersion < 8 || ((regs.Get(kMfcSwitchRegister) >> 5) & 1u) != 0;
    const bool loDriven = routed && m.LargerSignalPath() != nullptr && m.LargerSignalPath()->State().lo1Hz > 0.0;
    set(2, 2, loDriven ? v.loDetectorVolts : kMfcLoDetectorFloorVolts);
    set(3, 1, v.plus3V3Milliamps);
    set(3, 3, v.minus3V3Milliamps);
}

// The frames for the test mode in force. `entered`: the mode was just switched on (the count's
// bad samples count frames from here). Outside the test modes the device model's own scene
// (an RF scene, or `timing`) carries the frames.
void ApplyScene(DeviceModel& m, const std::shared_ptr<Live>& live, bool entered) {
    if (live->countMode) {
        Scene s = live->timing;
        if (entered) live->countFrame = 0;
        s.custom = [live](std::uint64_t, std::int16_t* out, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint16_t v = live->count++;
                for (const auto& [frame, sample] : live->diag->badCountSamples) {
                    if (static_cast<std::uint64_t>(frame) == live->countFrame && static_cast<std::size_t>(sample) == i) {
                        v = static_cast<std::uint16_t>(v + 0x100);
                    }
                }
                out[i] = static_cast<std::int16_t>(v);
            }
            if (n == kFrameSamples) ++live->countFrame;
        };
        m.Frames().SetScene(s);
    } else if (entered) {
        m.SetScene(live->timing);
    }
}

// A register write or chip word may have made the device model redraw its RF scene: a test
// mode keeps the frames.
void KeepTestMode(DeviceModel& m, const std::shared_ptr<Live>& live) {
    if (live->countMode && m.GetRfScene()) ApplyScene(m, live, false);
}

}  // namespace

LargerDiag::Mfc HealthyMfc(bool module18GHz) {
    // inside the limits the self tests apply to each module
    if (module18GHz) return {62.0, 101.0, 33.0, 0.82, 188.0, -102.0};
    return {126.0, 62.0, 35.0, 1.0, 129.0, -59.0};
}

std::shared_ptr<LargerDiag> InstallLargerDiag(Instrument& instrument, LargerDiag diag, Scene timing) {
    auto live = std::make_shared<Live>();
    live->diag = std::make_shared<LargerDiag>(std::move(diag));
    live->timing = std::move(timing);
    instrument.With([&](DeviceModel& model) {
        const InstrumentDescription& d = model.Description();
        live->mfcFitted = d.options.frontEnd;
        live->module18GHz = d.options.frontEnd18GHz;
        live->mfcRevised = d.frontEndBoardRevision == 2;
        if (!live->diag->mfc) live->diag->mfc = HealthyMfc(live->module18GHz);
        PresetMonitors(model.Registers(), *live);
        PresetFrontEnd(model, *live);
        ApplyScene(model, live, true);
        model.SetSpiObserver([live](DeviceModel& m, const SpiWord& w) {
            if (w.select == kSelectMainDac) {
                live->dacCode = w.word & 0xFFFu;
                PresetMonitors(m.Registers(), *live);
            } else if (w.select == kSelectDataAdc) {
                // the device model keeps the serial port and its checkerboard; the fault is ours
                m.SetAdcTestPatternBroken(live->diag->checkerboardBroken);
                return;
            }
            PresetFrontEnd(m, *live);  // LO1 may have moved
            KeepTestMode(m, live);
        });
        model.SetRegisterObserver([live](DeviceModel& m, std::uint16_t wire, std::uint16_t value) {
            const std::uint16_t reg = RegisterFile::BaseAddress(wire);
            if (reg == kTestRegister && live->diag->testRegisterStuckLow != 0) {
                m.Registers().Set(reg, static_cast<std::uint16_t>(value & ~live->diag->testRegisterStuckLow));
            } else if (reg == kDataTestRegister) {
                const bool count = ((value >> 1) & 3u) == 1u;
                if (count != live->countMode) {
                    live->countMode = count;
                    ApplyScene(m, live, true);
                    return;
                }
            }
            PresetFrontEnd(m, *live);
            KeepTestMode(m, live);
        });
    });
    return live->diag;
}

}  // namespace oxv_emu
