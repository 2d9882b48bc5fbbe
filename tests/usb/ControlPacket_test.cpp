/*
 * Checks the layout and the size limit of a control packet, which is three header words followed
 * by payload words. Packets are built word by word and from a ready array, then compared by
 * length, header value and serialised order. The death test covers the assertion that stops a
 * packet growing past its limit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "usb/ControlPacket.h"

namespace {

using OXV_API::ControlCommandId;
using OXV_API::ControlPacket;

TEST(ControlPacket, WordsHeaderAndSerialisedForm) {
    ControlPacket p(0xBEEF, ControlCommandId::WriteRegisters);
    EXPECT_EQ(p.GetByteLength(), 6);
    p.AddWord(1);
    p.AddWord(0x0030);
    p.AddWord(0x1234);
    p.AddWord(0xFFFF);
    EXPECT_EQ(p.GetWordLength(), 7);
    EXPECT_EQ(p.GetByteLength(), 14);
    // The header words are stacked from the low end: 0xBEEF, then the byte length 14 (0x000E),
    // then the command 5.
    EXPECT_EQ(p.GetHeader(), 0x0005'000E'BEEFull);
    p.SetSetCommandID(30);
    std::vector<std::uint16_t> out(7);
    p.GetSerializedPacket(out.data());
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0xBEEF, 14, 30, 1, 0x0030, 0x1234, 0xFFFF}));

    // a packet built from words keeps its write index at the header
    const ControlPacket q(out.data(), 7);
    EXPECT_EQ(q.GetWriteIndex(), 3);
    EXPECT_EQ(q.GetWord(4), 0x0030);
    EXPECT_EQ(q.GetValidWordCount(), 7);
    // never more than a packet holds
    std::vector<std::uint16_t> big(2000, 7);
    ControlPacket r(big.data(), 2000);
    EXPECT_EQ(r.GetValidWordCount(), ControlPacket::kMaxWords);
}

TEST(ControlPacketDeathTest, A1537thWordIsAProgrammingError) {
    ControlPacket p(0, ControlCommandId::WriteRegisters);
    // Counting from 3 allows for the header, so the loop ends with the packet exactly full.
    for (int i = 3; i < ControlPacket::kMaxWords; ++i) p.AddWord(0);
    EXPECT_EQ(p.GetByteLength(), 3072);
    EXPECT_DEATH(p.AddWord(0), "_serialMapWriteIndex < \\(3072\\)/2");
}

}  // namespace
