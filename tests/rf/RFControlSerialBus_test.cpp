// The serial-bus bridge, bulk chip writes and the scratch-pad registers, checked against what
// the emulated instrument's chips and registers received.

#include <bit>
#include <cmath>
#include <numeric>

#include "rf/RFControlBench.h"

using namespace rfbench;
namespace SP = OXVScratchPad;

namespace {

// The words depend on both seed and position, so a dropped, repeated or swapped word breaks a
// later comparison. The sum is unsigned and wraps modulo 2^32, which is well defined; seed 1 at
// index 0 gives 0x01000193.
std::vector<std::uint32_t> ChipWords(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint32_t> words(n);
    for (std::size_t i = 0; i < n; ++i) words[i] = seed * 0x01000193u + static_cast<std::uint32_t>(i) * 0x9E3779B9u;
    return words;
}

}  // namespace

TEST(RFControlSpiBridge, DataLowThenHighThenCommand) {
    Bench b(CompactUnit());
    EXPECT_TRUE(b.rf->spiWriteRegister(0x0004, 0x12345678));
    // The 32-bit word is split as 0x5678 into 0x22 and 0x1234 into 0x23, and only then does the
    // select value go to 0x20. The comparison is ordered, so a command sent ahead of its data
    // fails here.
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x22, 0x5678), W(0x23, 0x1234), W(0x20, 0x0004)}));
    // No transaction is open, so the three writes travel as three packets of one pair.
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{1, 1, 1}));
    // The chip behind select bit 2 received the whole word.
    EXPECT_EQ(b.unit->SpiWords(0x0004), (std::vector<std::uint32_t>{0x12345678}));
}

TEST(RFControlSpiBridge, ReadbackFlushesTheBatchAndReadsBothWords) {
    Bench b(LargerUnit());
    b.unit->With([](oxv_emu::DeviceModel& m) { m.SetSpiReadback(0x0040, 0xCAFEBABE); });
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    // The second argument is sent like write data, 0x0000 to 0x22 and 0x00A1 to 0x23. The command
    // is the select value with bit 15 added: 0x0040 becomes 0x8040.
    EXPECT_EQ(b.rf->readbackSPIShadowRegister(0x0040, 0x00A10000), 0xCAFEBABEu);
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{4}));  // the queued write and the bridge in one packet
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x30, 1), W(0x22, 0x0000), W(0x23, 0x00A1), W(0x20, 0x8040)}));
    // Both halves are fetched in one read packet, 0x24 giving 0xBABE and 0x25 giving 0xCAFE.
    EXPECT_EQ(b.ReadPackets(), (std::vector<std::vector<std::uint16_t>>{{0x24, 0x25}}));
    // Left open and empty.
    b.Clear();
    // An empty log after this write shows that the transaction survived the read-back, and the
    // single write seen after closing shows that the flushed entries were not sent again.
    b.rf->writeRegister(0x31, 2);
    EXPECT_TRUE(b.Log().empty());
    b.rf->closeTransaction();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x31, 2)}));
}

TEST(RFControlSpiBridge, ReadbackOutsideABatchLeavesNoneOpen) {
    // An engineering read-back between tunings: the thread's next write goes out at once, not
    // into a batch nobody closes.
    Bench b(LargerUnit());
    b.unit->With([](oxv_emu::DeviceModel& m) { m.SetSpiReadback(0x0040, 0xCAFEBABE); });
    EXPECT_EQ(b.rf->readbackSPIShadowRegister(0x0040, 0x00A10000), 0xCAFEBABEu);
    EXPECT_FALSE(b.rf->isTransactionOpen());
    b.Clear();
    b.rf->writeRegister(0x31, 2);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x31, 2)}));
}

TEST(RFControlSpiBridge, CompactReadbackIsSixteenBits) {
    // The compact series has no high read-back register: the high half is 0, not register 0.
    Bench b(CompactUnit());
    b.unit->With([](oxv_emu::DeviceModel& m) { m.SetSpiReadback(0x0200, 0x0000BEEF); });
    EXPECT_EQ(b.rf->readbackSPIShadowRegister(0x0200, 0x1234), 0xBEEFu);
    EXPECT_EQ(b.ReadPackets(), (std::vector<std::vector<std::uint16_t>>{{0x24}}));
    b.rf->closeTransaction();
}

TEST(RFControlBulkWrite, BlockJoinsTheTransactionBehindItsHeader) {
    Bench b(LargerUnit());  // bulk writes supported
    ASSERT_TRUE(b.rf->SupportsBulkWrites());
    const auto words = ChipWords(10, 1);
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    // The block is announced by one header write to 0x10F5 with the chip index in the high byte
    // and the word count in the low byte: index 6 and 10 words give 0x060A.
    b.rf->commitBulkWritePendingRegisters(6, 0x0040, words);
    b.rf->writeRegister(0x31, 2);
    EXPECT_TRUE(b.CommandIds().empty());
    b.rf->closeTransaction();
    // A chip word takes one pair, like a register write, so the packet holds the first write, the
    // header, ten words and the last write, 13 pairs in all.
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{1 + 1 + 10 + 1}));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x30, 1), W(0x10F5, 0x060A), W(0x31, 2)}));
    // Bulk words are looked up by chip index, here 1 << 6 = 0x40, which is the same chip as the
    // select value 0x0040.
    EXPECT_EQ(b.unit->SpiWords(1u << 6), words);
    EXPECT_TRUE(b.unit->ProtocolErrors().empty());
}

TEST(RFControlBulkWrite, ABlockThatWouldNotFitStartsANewPacket) {
    auto unit = LargerUnit();
    unit.largePackets = false;  // 253 pairs per packet
    unit.overlappedWrite = false;
    Bench b(unit);
    const auto words = ChipWords(10, 2);
    b.rf->openTransaction();
    // These 245 pairs leave room for 8 more out of 253, while the block needs 11: a header and ten
    // words.
    for (int i = 0; i < 245; ++i) b.rf->writeRegister(0x30, static_cast<std::uint32_t>(i));
    b.rf->commitBulkWritePendingRegisters(10, 0x0400, words);
    // The queued pairs go out as soon as the block is found not to fit. The block itself waits for
    // the close, so header and words stay together in the second packet.
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{245}));
    b.rf->closeTransaction();
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{245, 11}));
    EXPECT_EQ(b.Writes().back(), W(0x10F5, (10u << 8) | 10u));
    EXPECT_EQ(b.unit->SpiWords(1u << 10), words);
}

TEST(RFControlBulkWrite, LongListsGoOutAsSeveralBlocks) {
    auto unit = LargerUnit();
    unit.largePackets = false;
    unit.overlappedWrite = false;
    Bench b(unit);
    // A packet of 253 pairs has room for at most 252 words behind a header, so 600 words need more
    // than one block. The checks look at the joined result and the protocol errors, not at where
    // the list was cut.
    const auto words = ChipWords(600, 3);
    b.rf->openTransaction();
    b.rf->commitBulkWritePendingRegisters(12, 0x1000, words);
    b.rf->closeTransaction();
    EXPECT_EQ(b.unit->SpiWords(1u << 12), words);
    EXPECT_TRUE(b.unit->ProtocolErrors().empty());
}

TEST(RFControlBulkWrite, WithoutATransactionOrSupportTheBridgeCarriesEachWord) {
    const auto words = ChipWords(3, 4);
    {
        Bench b(LargerUnit());
        // Index 6 and select value 0x0400 name different chips on purpose. A bulk block would
        // arrive at 1 << 6 and bridge writes arrive at 0x0400, so the place where the words turn
        // up tells which route was taken.
        b.rf->commitBulkWritePendingRegisters(6, 0x0400, words);
        EXPECT_EQ(b.Writes().size(), 9u);  // three bridge writes per word, at once
        EXPECT_EQ(b.unit->SpiWords(0x0400), words);
        EXPECT_TRUE(b.unit->SpiWords(1u << 6).empty());
    }
    {
        Bench b(CompactUnit());  // no bulk support: queued bridge writes
        b.rf->openTransaction();
        b.rf->commitBulkWritePendingRegisters(6, 0x0004, words);
        b.rf->closeTransaction();
        // Three words at three bridge writes each make nine pairs, held back until the close.
        EXPECT_EQ(b.WritePackets(), (std::vector<int>{9}));
        EXPECT_EQ(b.unit->SpiWords(0x0004), words);
    }
    {
        Bench b(LargerUnit());
        b.rf->openTransaction();
        // An empty list must not leave even a header in the queue, as closing the transaction
        // would then send it.
        b.rf->commitBulkWritePendingRegisters(6, 0x0040, {});
        b.rf->closeTransaction();
        EXPECT_TRUE(b.CommandIds().empty());
    }
}

TEST(RFControlScratchPad, SixteenBitWordsAreOneRegister) {
    Bench b(LargerUnit());
    b.rf->WriteScratchPadU16(SP::Pause, 120);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x10C3, 120)}));
    b.Set(0x10F3, 0x0007);
    EXPECT_EQ(b.rf->ReadScratchPadU16(SP::USBLinkError), 7u);
}

TEST(RFControlScratchPad, DoublesAreFourWordsLeastSignificantFirst) {
    struct Case {
        SP::SWReg id;
        std::vector<Access> writes;
    };
    // 1.0 = 0x3FF0'0000'0000'0000.
    const std::vector<Case> cases = {
        {SP::LO1Programming, {W(0x1003, 0), W(0x1004, 0), W(0x1005, 0), W(0x1006, 0x3FF0)}},
        {SP::LO1ClockOverride, {W(0x1005, 0), W(0x1006, 0), W(0x1007, 0x3FF0)}},  // word 0 kept
        {SP::LO1PfdSetting, {W(0x1001, 0), W(0x1002, 0), W(0x1003, 0x3FF0)}},
        {SP::ReferenceFrequency, {W(0x101B, 0), W(0x101C, 0), W(0x101D, 0x3FF0)}},
        {SP::TGFrequency, {W(0x100E, 0), W(0x100F, 0), W(0x1010, 0), W(0x1011, 0x3FF0)}},
    };
    // With 1.0 only the top word is non-zero, so the position of 0x3FF0 proves the word order. Ids
    // with three writes start one register later, because word 0 is skipped and keeps what it
    // held.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        Bench b(LargerUnit());
        b.rf->WriteScratchPadDouble(c.id, 1.0);
        EXPECT_EQ(b.Writes(), c.writes);
    }
}

TEST(RFControlScratchPad, DoublesReadBackFromAllFourWords) {
    Bench b(LargerUnit());
    for (double value : {-1.0 / 3.0, 6.02214076e23, 1.125e9, -0.0}) {
        SCOPED_TRACE(value);
        b.rf->WriteScratchPadDouble(SP::ReferenceLevel, value);
        const double back = b.rf->ReadScratchPadDouble(SP::ReferenceLevel);
        // Bit patterns are compared because -0.0 == 0.0 holds for doubles and would hide a lost
        // sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
    }
    // Ids whose writes skip word 0 still read it: pi placed directly in registers 0x101A-0x101D.
    const std::uint64_t pi = std::bit_cast<std::uint64_t>(3.141592653589793);
    for (int w = 0; w < 4; ++w) b.Set(static_cast<std::uint16_t>(0x101A + w), static_cast<std::uint16_t>(pi >> (16 * w)));
    b.Clear();
    EXPECT_EQ(b.rf->ReadScratchPadDouble(SP::ReferenceFrequency), 3.141592653589793);
    // The four words are fetched by four separate reads, lowest register first.
    EXPECT_EQ(b.ReadPackets(), (std::vector<std::vector<std::uint16_t>>{{0x101A}, {0x101B}, {0x101C}, {0x101D}}));
}

TEST(RFControlScratchPad, PendingQueueLandsBehindTheChipWrites) {
    Bench b(LargerUnit());
    b.rf->WriteScratchPadU16Queue(SP::Pause, 1);  // dropped by the clear below
    b.rf->openTransaction();
    b.rf->ClearScratchPadQueue();
    b.rf->WriteScratchPadU16Queue(SP::LOProgramming, 0x0ABC);
    b.rf->WriteScratchPadDoubleQueue(SP::LO1ClockOverride, 1.0);
    // This bridge write is issued after the scratch-pad values were queued, yet it comes first in
    // the log: queued values join the transaction only at the commit.
    b.rf->spiWriteRegister(0x0040, 0x00010002);
    b.rf->CommitScratchPadQueue();
    // A direct scratch-pad write also joins the open transaction, so it lands behind the values
    // just committed.
    b.rf->WriteScratchPadU16(SP::LockWaitMask, 0x0002);
    EXPECT_TRUE(b.Log().empty());
    b.rf->closeTransaction();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x22, 2), W(0x23, 1), W(0x20, 0x40), W(0x100C, 0x0ABC), W(0x1005, 0),
                                               W(0x1006, 0), W(0x1007, 0x3FF0), W(0x10CE, 2)}));
    // Committed once: the queue is empty afterwards.
    b.Clear();
    // No transaction is open now, so an entry left in the queue would show up in the log at once.
    b.rf->CommitScratchPadQueue();
    EXPECT_TRUE(b.Log().empty());
}
