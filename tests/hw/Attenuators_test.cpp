// Attenuators and gain stages: codes written for requests in dB, read-back values and the
// scratch-pad words the larger series publishes.

#include <cmath>
#include <limits>

#include "hw/Attenuators.h"
#include "hw/HwBench.h"

using namespace hwtest;
using rfbench::LargerUnit;

namespace {
// NaN requests must leave a device untouched, while infinity must clamp to the largest
// attenuation.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Attenuator_HMC624, Codes) {
    Bench b(rfbench::CompactUnit());
    Attenuator_HMC624 att(b.rf.get());
    struct Case {
        double dB;
        std::uint32_t code;
        double readBack;
    };
    // The code is 255 less one per 0.5 dB, with a partial step dropped: 10.3 dB is 20.6 steps, so
    // 20 count and the code is 235. Requests below zero are held at 0 dB and those past 31.5 dB at
    // 63 steps, so infinity also ends at 192. The read-back is the attenuation with its sign
    // reversed.
    for (const Case& c : {Case{10, 235, -10}, Case{40, 192, -31.5}, Case{-3, 255, 0}, Case{0, 255, 0}, Case{31.5, 192, -31.5},
                          Case{10.3, 235, -10}, Case{0.5, 254, -0.5}, Case{kInf, 192, -31.5}}) {
        b.Clear();
        att.SetAttenuation(c.dB);
        EXPECT_EQ(Spi(b, 1u << 1), (Words{c.code})) << c.dB;
        EXPECT_DOUBLE_EQ(att.GetAttenuation(), c.readBack) << c.dB;
    }
    // A NaN request sends nothing and keeps the stored value, so the read-back is still the -31.5
    // dB left by the infinity case that ends the table.
    b.Clear();
    att.SetAttenuation(kNaN);
    EXPECT_TRUE(b.Log().empty());
    EXPECT_DOUBLE_EQ(att.GetAttenuation(), -31.5);
}

TEST(Attenuator_PE43704, CodesIndexAndPublishedAttenuation) {
    Bench b(LargerUnit(6));
    Attenuator_PE43704 rf(b.rf.get(), 8);
    struct Case {
        double dB;
        unsigned char index;
        std::uint32_t word;
        std::uint32_t published;  // 0.01 dB
    };
    // The low seven bits count 0.25 dB steps and the index starts at bit 8. 10.3 dB is 41.2 steps,
    // sent as 41. A negative request counts by its magnitude: -5 dB is 20 steps (0x14), and index
    // 1 makes it 0x114. Large requests stop at 127 steps.
    for (const Case& c : {Case{10.3, 0, 41, 1030}, Case{40, 0, 127, 3175}, Case{-5, 1, 0x114, 500}, Case{31.75, 0, 127, 3175},
                          Case{1e30, 0, 127, 3175}}) {
        b.Clear();
        rf.SetAttenuation(c.dB, c.index);
        EXPECT_EQ(Spi(b, 8), (Words{c.word})) << c.dB;
        // The published value is clamped but not rounded to a step: 10.3 dB publishes 1030,
        // although its 41 steps amount to 10.25 dB.
        EXPECT_EQ(WritesTo(b, ScratchPad(19)), (std::vector<std::uint32_t>{c.published})) << c.dB;
        EXPECT_DOUBLE_EQ(rf.GetAttenuation(), (c.word & 0x7F) * 0.25);
    }
    Attenuator_PE43704 tg(b.rf.get(), 256);
    b.Clear();
    // Initialize sends and publishes 0 dB, which is the leading 0 in both lists. This instance
    // publishes to word 23, so word 19 must stay unwritten.
    tg.Initialize();
    tg.SetAttenuation(10.0);
    EXPECT_EQ(Spi(b, 256), (Words{0, 40}));
    EXPECT_EQ(WritesTo(b, ScratchPad(23)), (std::vector<std::uint32_t>{0, 1000}));
    EXPECT_TRUE(WritesTo(b, ScratchPad(19)).empty());

    // The compact series publishes nothing.
    Bench compact(rfbench::CompactUnit());
    Attenuator_PE43704 onCompact(compact.rf.get(), 8);
    onCompact.SetAttenuation(10.3);
    EXPECT_TRUE(WritesTo(compact, ScratchPad(19)).empty());
}

TEST(IFAttenuators, Codes) {
    Bench board2(LargerUnit(2));
    IFAttenuator_HMC759LP3E hmc759(board2.rf.get());
    struct Case {
        double dB;
        std::uint32_t code;
        double readBack;
        std::uint32_t published;
    };
    // The code falls from 255 by one per 0.25 dB: 10 dB is 40 steps, giving 215, and the 31.75 dB
    // limit is 127 steps, giving 128. Negative requests become 0 dB here, not their magnitude, and
    // the read-back is positive.
    for (const Case& c : {Case{31.75, 128, 31.75, 3175}, Case{40, 128, 31.75, 3175}, Case{10, 215, 10, 1000}, Case{-1, 255, 0, 0},
                          Case{0.25, 254, 0.25, 25}}) {
        board2.Clear();
        hmc759.SetAttenuation(c.dB);
        EXPECT_EQ(Spi(board2, 1u << 4), (Words{c.code})) << c.dB;
        EXPECT_DOUBLE_EQ(hmc759.GetAttenuation(), c.readBack) << c.dB;
        EXPECT_EQ(WritesTo(board2, ScratchPad(20)), (std::vector<std::uint32_t>{c.published})) << c.dB;
    }

    Bench board6(LargerUnit(6));
    IFAttenuator_DAT31R5 dat(board6.rf.get());
    // This part has the same inverted code in 0.5 dB steps: 17 dB is 34 steps, so 221, and the
    // limit of 31.5 dB gives 192. It publishes to the same word as the HMC759LP3E.
    for (const Case& c : {Case{10, 235, 10, 1000}, Case{40, 192, 31.5, 3150}, Case{-2, 255, 0, 0}, Case{17, 221, 17, 1700}}) {
        board6.Clear();
        dat.SetAttenuation(c.dB);
        EXPECT_EQ(Spi(board6, 1u << 4), (Words{c.code})) << c.dB;
        EXPECT_DOUBLE_EQ(dat.GetAttenuation(), c.readBack) << c.dB;
        EXPECT_EQ(WritesTo(board6, ScratchPad(20)), (std::vector<std::uint32_t>{c.published})) << c.dB;
    }
}

// Requests are reduced to whole dB by magnitude, so 10.7 and -10.2 both mean 10, and 99 is held at
// 31.
TEST(Attenuator_HMC939A, OnlyChangesReachTheFrontEnd) {
    Bench b(rfbench::FrontEndUnit());
    Attenuator_HMC939A att(b.rf.get(), 0x2822);
    att.SetAttenuation(10.7);
    EXPECT_DOUBLE_EQ(att.GetAttenuation(), 10.0);
    b.Clear();
    att.SetAttenuation(-10.2);  // the same code: nothing is written
    EXPECT_TRUE(b.Writes().empty());
    att.SetAttenuation(99);
    EXPECT_DOUBLE_EQ(att.GetAttenuation(), 31.0);

    // On this unit the request is dropped altogether: no traffic is logged and the read-back stays
    // at 0 dB.
    Bench plain(LargerUnit(6));
    Attenuator_HMC939A absent(plain.rf.get(), 0x2822);
    absent.SetAttenuation(10);
    EXPECT_DOUBLE_EQ(absent.GetAttenuation(), 0.0);
    EXPECT_TRUE(plain.Log().empty());
}

TEST(IFGain_ADL5201, CodesAndPublishedGain) {
    Bench b(LargerUnit(6));
    IFGain_ADL5201 gain(b.rf.get());
    struct Case {
        double dB;
        std::uint32_t code;
        double readBack;
        std::uint32_t published;  // (gain + 100 dB) in 0.01 dB
    };
    // The code counts 0.5 dB steps down from 20 dB: 17 dB is code 6, and the last code, 63, is
    // -11.5 dB. The published value follows the clamped gain, and its offset keeps it positive:
    // -11.5 dB becomes 88.5 dB, or 8850.
    for (const Case& c : {Case{20, 0, 20, 12000}, Case{0, 40, 0, 10000}, Case{-20, 63, -11.5, 8850}, Case{25, 0, 20, 12000},
                          Case{17, 6, 17, 11700}, Case{-11.5, 63, -11.5, 8850}}) {
        b.Clear();
        gain.SetGain(c.dB);
        EXPECT_EQ(Spi(b, 1), (Words{c.code})) << c.dB;
        EXPECT_DOUBLE_EQ(gain.GetGain(), c.readBack) << c.dB;
        EXPECT_EQ(WritesTo(b, ScratchPad(21)), (std::vector<std::uint32_t>{c.published})) << c.dB;
    }
    EXPECT_FALSE(gain.IsHighGainMode());
    EXPECT_EQ(gain.GetGainFromSetting(3.0), 0.0);
}

TEST(LFGain_AD8370, GainCodes) {
    Bench b(rfbench::CompactUnit());
    LFGain_AD8370 gain(b.rf.get());
    struct Case {
        double dB;
        std::uint32_t code;
        bool high;
    };
    // Bit 7 selects high mode and the low bits hold the linear gain in rounded steps: 0 dB is 1 /
    // 0.055744 = 17.9, so 18 (0x12). Low mode ends at 127 steps, about 17.0 dB, so 17.03 dB needs
    // high mode, again with 18 steps (0x92). The lowest code is 1, since a count of 0 would have
    // no gain in dB.
    for (const Case& c : {Case{34, 0xFF, true}, Case{0, 0x12, false}, Case{17.03, 0x92, true}, Case{-30, 0x01, false},
                          Case{1, 0x14, false}, Case{40, 0xFF, true}}) {
        b.Clear();
        gain.SetGain(c.dB);
        EXPECT_EQ(Spi(b, 1), (Words{c.code})) << c.dB;
        EXPECT_EQ(gain.IsHighGainMode(), c.high) << c.dB;
        EXPECT_EQ(gain.IsHighGainModeGain(c.dB), c.high) << c.dB;
        // The gain of the code: linear steps of 0.055744, 7.079458 more in high mode.
        const double linear = (c.code & 0x7F) * 0.055744 * (c.high ? 7.079458 : 1.0);
        EXPECT_NEAR(gain.GetGain(), 20 * std::log10(linear), 1e-9) << c.dB;
    }
    EXPECT_NEAR(LFGain_AD8370::gainCodeToDb(0x12), 0.029, 5e-4);
    // The result is the gain of the code chosen for the request, not the request itself: 18 steps
    // give 1.0034, or 0.029 dB.
    EXPECT_NEAR(gain.GetGainFromSetting(0.0), 0.029, 5e-4);
    b.Clear();
    // SetGain must stop NaN before any write, because the conversion by itself would turn it into
    // the lowest code, 0x01.
    gain.SetGain(kNaN);
    EXPECT_TRUE(b.Log().empty());
    EXPECT_EQ(LFGain_AD8370::dbToGainCode(kNaN), 0x01);
}
