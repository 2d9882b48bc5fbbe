// Reference clock generators: the latch words for the internal reference and for external
// references given or measured.

#include "hw/CGen.h"
#include "hw/HwBench.h"

using namespace hwtest;
using rfbench::LargerUnit;

TEST(CGen_ADF4001, Latches) {
    Bench b(rfbench::CompactUnit());
    CGen_ADF4001 cgen(b.rf.get());
    cgen.Initialize();
    EXPECT_FALSE(cgen.GetExtMode());
    cgen.SetExtMode();
    EXPECT_TRUE(cgen.GetExtMode());
    cgen.SetIntMode();
    EXPECT_FALSE(cgen.GetExtMode());
    // The low two bits of each word pick the latch. 0x100014 carries 5 from bit 2 up and 0x003801
    // carries 56 from bit 8 up, a ratio of 11.2, the same as the 112 to 10 of the larger series
    // below.
    EXPECT_EQ(Spi(b, 1u << 6), (Words{0x168196, 0x100014, 0x003801, 0x168092, 0x168196}));
}

TEST(CGen_ADF4106, InitialAndInternalLatches) {
    Bench board5(LargerUnit(5));
    CGen_ADF4106 cgen(board5.rf.get());
    cgen.Initialize();
    cgen.SetIntMode();
    // Seven words: three from the first load, whose low bits 11 pick the initialization latch,
    // then four from the second. 0x04F816 and 0x04F812 differ only in bit 2, the counter reset,
    // held while both counters load and then released.
    EXPECT_EQ(Spi(board5, 1u << 5), (Words{0x04F813, 0x120028, 0x000E01, 0x04F816, 0x120028, 0x000E01, 0x04F812}));
    EXPECT_EQ(cgen.GetExtFreq(), -1.0);

    Bench board2(LargerUnit(2));
    CGen_ADF4106 old(board2.rf.get());
    old.Initialize();
    old.SetIntMode();
    EXPECT_EQ(Spi(board2, 1u << 5), (Words{0x04F893, 0x120028, 0x000E01, 0x04F896, 0x120028, 0x000E01, 0x04F892}));
}

TEST(CGen_ADF4106, ExternalReferences) {
    struct Case {
        std::uint8_t board;
        bool measure;
        std::uint16_t count;
        double given;
        double selected;
        Words latches;  // after the reset word (and the counter set-up when measuring)
    };
    // Both counters bring the reference to 112 MHz. For 2.048 MHz on board 5, R is 0x140 >> 2 = 80
    // and N is 64 * 68 + 23 = 4375, and 2.048 MHz / 80 * 4375 = 112 MHz. Board 2 divides by 16 and
    // multiplies by 8 * 109 + 3 = 875.
    const Case cases[] = {
        {5, true, 7000, 0, 2.048e6, {0xC4F816, 0x100140, 0x00445D, 0xC4F812}},
        {5, true, 5000, 0, 10e6, {0xC4F816, 0x100640, 0x004601, 0xC4F812}},   // between rows
        {5, true, 1433, 0, 10e6, {0xC4F816, 0x100640, 0x004601, 0xC4F812}},
        {5, false, 0, 1.544e6, 1.544e6, {0xDFF816, 0x100304, 0x00DAC1, 0xDFF812}},
        {5, false, 0, 1.5e6, 10e6, {0xC4F816, 0x100640, 0x004601, 0xC4F812}},  // unknown: 10 MHz
        {5, false, 0, 10e6, 10e6, {0xC4F816, 0x100640, 0x004601, 0xC4F812}},
        {2, false, 0, 2.048e6, 2.048e6, {0x04F896, 0x120040, 0x006D0D, 0x04F892}},
        {2, true, 7000, 0, 2.048e6, {0x04F896, 0x120040, 0x006D0D, 0x04F892}},
        {2, false, 0, 1.544e6, 10e6, {0x04F896, 0x120028, 0x000E01, 0x04F892}},  // not on old boards
    };
    for (const Case& c : cases) {
        Bench b(LargerUnit(c.board));
        // The count falls as the reference rises: 7000 * 2.048 MHz and 1433 * 10 MHz are both
        // about 1.433e10. A count of 5000 would mean about 2.87 MHz, which fits neither and ends
        // at 10 MHz.
        b.Set(0x19, c.count);
        CGen_ADF4106 cgen(b.rf.get());
        cgen.SetExtMode(c.measure, c.given);
        Words expected{0x0000A0};
        if (c.measure) {
            expected.push_back(c.board > 2 ? 0x1F8842 : 0x1F88C2);
            expected.push_back(0x000040);
        }
        expected.insert(expected.end(), c.latches.begin(), c.latches.end());
        EXPECT_EQ(Spi(b, 1u << 5), expected) << c.selected;
        EXPECT_TRUE(cgen.GetExtMode());
        EXPECT_EQ(cgen.GetExtFreq(), c.selected);
        // External reference selected, the internal reference output off, the counter off again.
        EXPECT_EQ(b.Get(0x14) & 1, 1);
        EXPECT_EQ(b.Get(0x18) & 0x10, 0);
    }
}

TEST(CGen_ADF4106, CounterLatchHelpers) {
    Bench b(LargerUnit(5));
    CGen_ADF4106 cgen(b.rf.get());
    cgen.setRefCounterLatch(10);
    // 70 lands at bit 8 (0x4600) and 1 at bit 2 (0x04); the last bit set is the latch address,
    // giving 0x004605.
    cgen.setCounterLatch(1, 70, 0);
    EXPECT_EQ(Spi(b, 1u << 5), (Words{0x100028, 0x004605}));
}
