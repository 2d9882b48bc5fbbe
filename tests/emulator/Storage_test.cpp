/*
 * Exercises the emulator's storage classes without a device model: NOR flash, the block store and
 * the register file. Each test builds its own object and runs its steps in order on that state, so
 * a later expectation depends on the earlier writes. Expected values are worked by hand, except
 * the CRC, which comes from the emulator's own Crc16Arc.
 */
#include <gtest/gtest.h>

#include "emulator/BlockStore.h"
#include "emulator/Crc.h"
#include "emulator/NorFlash.h"
#include "emulator/RegisterFile.h"

namespace {

using oxv_emu::BlockStore;
using oxv_emu::NorFlash;

NorFlash::Page Filled(std::uint8_t v) {
    NorFlash::Page p;
    p.fill(v);
    return p;
}

TEST(EmulatorNorFlash, ErasedReadsOnesAndProgramsOnlyClearBits) {
    NorFlash flash(1u << 20);
    EXPECT_EQ(flash.PageCount(), 4096u);
    EXPECT_EQ(flash.SubSectorCount(), 256u);
    NorFlash::Page page;
    ASSERT_TRUE(flash.ReadPage(17, page));
    EXPECT_EQ(page, Filled(0xFF));

    ASSERT_TRUE(flash.ProgramPage(17, Filled(0xF0)));
    // Programming ANDs into the cells: 0xF0 & 0x3C = 0x30, so bits 2 and 3 stay clear although the
    // second value has them set.
    ASSERT_TRUE(flash.ProgramPage(17, Filled(0x3C)));  // a second program cannot set bits again
    flash.ReadPage(17, page);
    EXPECT_EQ(page, Filled(0x30));

    // Erasing sub-sector 1 (pages 16..31) restores the page and leaves its neighbours alone.
    ASSERT_TRUE(flash.ProgramPage(15, Filled(0x00)));
    ASSERT_TRUE(flash.ProgramPage(32, Filled(0x00)));
    ASSERT_TRUE(flash.EraseSubSector(1));
    flash.ReadPage(17, page);
    EXPECT_EQ(page, Filled(0xFF));
    flash.ReadPage(15, page);
    EXPECT_EQ(page, Filled(0x00));
    flash.ReadPage(32, page);
    EXPECT_EQ(page, Filled(0x00));
}

TEST(EmulatorNorFlash, OutOfRangeIsRefusedAndByteAccessSpansPages) {
    NorFlash flash(8192);
    NorFlash::Page page;
    // 8192 bytes make 32 pages of 256 bytes and two sub-sectors of 4096, so indexes 32 and 2 are
    // the first past the end.
    EXPECT_FALSE(flash.ReadPage(32, page));
    EXPECT_FALSE(flash.ProgramPage(32, page));
    EXPECT_FALSE(flash.EraseSubSector(2));
    // Bytes 250 to 259 cross the page boundary at 256; the read from 248 to 261 shows two erased
    // bytes on either side.
    flash.Load(250, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(flash.Read(248, 14), (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF, 0xFF}));
    // Only 8190 and 8191 exist, so the read is cut short.
    EXPECT_EQ(flash.Read(8190, 10).size(), 2u);
}

TEST(EmulatorBlockStore, StoreCarriesCrcAndLengthAndEraseRemovesHeader) {
    BlockStore blocks;
    // 1025 = 4 * 256 + 1, which leaves a single data byte on page 4.
    std::vector<std::uint8_t> data(1025);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
    blocks.Store(3, data);
    const auto header = blocks.ReadHeader(3);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, 1025u);
    EXPECT_EQ(header->crc, oxv_emu::Crc16Arc(data.data(), data.size()));
    BlockStore::Page last;
    ASSERT_TRUE(blocks.ReadPage(3, 4, last));
    EXPECT_EQ(last[0], data[1024]);
    EXPECT_EQ(last[1], 0xFF);  // the fill after the data
    EXPECT_EQ(blocks.Load(3), data);

    blocks.Corrupt(3, 10, static_cast<std::uint8_t>(data[10] ^ 1));
    // Load still returns the altered data; the mismatch shows only against the CRC in the header
    // read earlier.
    const auto damaged = blocks.Load(3);
    ASSERT_TRUE(damaged);
    EXPECT_NE(oxv_emu::Crc16Arc(damaged->data(), damaged->size()), header->crc);

    EXPECT_TRUE(blocks.Erase(3));
    EXPECT_FALSE(blocks.ReadHeader(3));
    EXPECT_FALSE(blocks.Erase(20));
    EXPECT_FALSE(blocks.WritePage(0, BlockStore::kMaxPages, last));
}

TEST(EmulatorRegisterFile, SetAndClearAliasesTouchOnlyTheGivenBits) {
    oxv_emu::RegisterFile regs;
    regs.Write(0x0030, 0x00F0);
    regs.Write(0x8030, 0x0003);  // set bits 0 and 1
    EXPECT_EQ(regs.Read(0x0030), 0x00F3);
    regs.Write(0x4030, 0x0030);  // clear bits 4 and 5
    EXPECT_EQ(regs.Read(0x0030), 0x00C3);
    EXPECT_EQ(regs.Read(0xC030), 0x00C3);  // alias bits are ignored on reads

    regs.Set(0x0001, 0x1234);
    regs.SetReadOnly(0x0001);
    // If applied, this set-alias write would turn 0x1234 into 0xFFFF.
    const auto w = regs.Write(0x8001, 0xFFFF);
    EXPECT_FALSE(w.applied);
    EXPECT_EQ(regs.Read(0x0001), 0x1234);
}

}  // namespace
