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
constexpr std::uint32_t kSelectLo1 = 1u << 6;       // ADF5355
constexpr std::uint16_t kLockStatusRegister = 22;
constexpr std::uint16_t kSynthEnableRegister = 50;  // bit 0 LO1, bit 3 LO2
constexpr std::uint16_t kLo1Locked = 1u << 1;
constexpr std::uint16_t kLo2Locked = 1u << 2;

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

struct Live {
    std::shared_ptr<LargerDiag> diag;
    Scene timing;
    std::array<std::uint8_t, 8> adcRegs{};
    unsigned dacCode = 2048;
    bool countMode = false;
    bool checkerboard = false;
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
    for (int i = 0; i < 3; ++i) {
        for (int ch = 1; ch <= 8; ++ch) SetAdt(regs, kAdtBase[2 + i], ch, d.frontEndCounts[i][ch]);
    }
    for (int s = 0; s < 5; ++s) {
        const auto raw = static_cast<std::int16_t>(std::lround(d.boardTemps[s] * 256.0));
        const auto u = static_cast<std::uint16_t>(raw);
        regs.Set(static_cast<std::uint16_t>(kLm95214Base | (0x10 + s)), static_cast<std::uint16_t>(u >> 8));
        regs.Set(static_cast<std::uint16_t>(kLm95214Base | (0x20 + s)), static_cast<std::uint16_t>(u & 0xFFu));
    }
}

// The lock-detect bits of LO1 and LO2 from what the host set (the sticky bits are the device
// model's: its lock wait relatches a loss while a detect bit reads 0).
void UpdateLocks(DeviceModel& m, const LargerDiag& d) {
    const std::uint16_t enables = m.Registers().Get(kSynthEnableRegister);
    bool lo1 = (enables & 1u) != 0 || d.lo1FalseLock;
    const bool lo2 = (enables & (1u << 3)) != 0 || d.lo2FalseLock;
    if (d.lo1UnlockedAtHz > 0.0 && m.LargerSignalPath() != nullptr &&
        std::fabs(m.LargerSignalPath()->State().lo1Hz - d.lo1UnlockedAtHz) <= 1e6) {
        lo1 = false;
    }
    std::uint16_t lock = m.Registers().Get(kLockStatusRegister);
    lock = static_cast<std::uint16_t>(lo1 ? (lock | kLo1Locked) : (lock & ~kLo1Locked));
    lock = static_cast<std::uint16_t>(lo2 ? (lock | kLo2Locked) : (lock & ~kLo2Locked));
    m.Registers().Set(kLockStatusRegister, lock);
}

void ApplyScene(DeviceModel& m, const std::shared_ptr<Live>& live) {
    if (live->countMode) {
        Scene s = live->timing;
        live->countFrame = 0;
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
    } else if (live->checkerboard && !live->diag->checkerboardBroken) {
        Scene s = live->timing;
        s.custom = [](std::uint64_t first, std::int16_t* out, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) out[i] = ((first + i) & 1u) == 0 ? std::int16_t{-21848} : std::int16_t{21844};
        };
        m.Frames().SetScene(s);
    } else {
        m.Frames().SetScene(live->timing);
    }
}

}  // namespace

std::shared_ptr<LargerDiag> InstallLargerDiag(Instrument& instrument, LargerDiag diag, Scene timing) {
    auto live = std::make_shared<Live>();
    live->diag = std::make_shared<LargerDiag>(std::move(diag));
    live->timing = std::move(timing);
    instrument.With([&](DeviceModel& model) {
        PresetMonitors(model.Registers(), *live);
        ApplyScene(model, live);
        model.SetSpiObserver([live](DeviceModel& m, const SpiWord& w) {
            if (w.select == kSelectLo1) {
                UpdateLocks(m, *live->diag);
            } else if (w.select == kSelectMainDac) {
                live->dacCode = w.word & 0xFFFu;
                PresetMonitors(m.Registers(), *live);
            } else if (w.select == kSelectDataAdc) {
                // LT2261 serial port: bit 15 read, bits 8-14 the register, bits 0-7 the data.
                const std::uint32_t reg = (w.word >> 8) & 0x7Fu;
                if (reg >= live->adcRegs.size()) return;
                if ((w.word & 0x8000u) != 0) {
                    m.SetSpiReadback(w.select, w.word, live->adcRegs[reg]);  // shifts out in this transfer
                    return;
                }
                live->adcRegs[reg] = static_cast<std::uint8_t>(w.word & 0xFFu);
                const bool checker = ((live->adcRegs[4] >> 3) & 7u) == 5u;
                if (checker != live->checkerboard) {
                    live->checkerboard = checker;
                    ApplyScene(m, live);
                }
            }
        });
        model.SetRegisterObserver([live](DeviceModel& m, std::uint16_t wire, std::uint16_t value) {
            const std::uint16_t reg = RegisterFile::BaseAddress(wire);
            if (reg == kTestRegister && live->diag->testRegisterStuckLow != 0) {
                m.Registers().Set(reg, static_cast<std::uint16_t>(value & ~live->diag->testRegisterStuckLow));
            } else if (reg == kSynthEnableRegister) {
                UpdateLocks(m, *live->diag);
            } else if (reg == kDataTestRegister) {
                const bool count = ((value >> 1) & 3u) == 1u;
                if (count != live->countMode) {
                    live->countMode = count;
                    ApplyScene(m, live);
                }
            }
        });
    });
    return live->diag;
}

}  // namespace oxv_emu
