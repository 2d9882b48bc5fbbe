/*
 * Checks a byte ring whose positions live in a header and whose bytes live in separate storage,
 * both handed to each call. Ring owns one such pair and turns a read into a string that can be
 * compared. Append moves the write position and Read the read position, and the tests follow both
 * through wraps, partial reads, rejected text and resets, with capacities of 8 or 4 to keep the
 * arithmetic visible.
 */
#include "shared/CharacterCircularBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using OXV_API::CharacterCircularBuffer;
using OXV_API::CharacterCircularBufferHeader;

namespace {

struct Ring {
    // The '#' filler marks bytes that no append has touched.
    explicit Ring(int32_t capacity) : bytes(static_cast<size_t>(capacity), '#') {
        header.capacity = capacity;
        CharacterCircularBuffer::Reset(header);
    }
    // One read of at most maxLength - 1 bytes.
    std::string ReadAll(int32_t maxLength = 64, bool resetFirst = false) {
        // Holds 64 bytes, so maxLength must not exceed 64.
        char out[64];
        const int32_t n = CharacterCircularBuffer::Read(header, bytes.data(), out, maxLength, resetFirst);
        // The length is passed explicitly because stored text may contain NUL bytes, at which a
        // plain C string would end.
        return std::string(out, static_cast<size_t>(n));
    }
    CharacterCircularBufferHeader header;
    std::string bytes;
};

}  // namespace

TEST(CharacterCircularBuffer, AppendWrapsAndReadsOldestFirst) {
    Ring ring(8);
    ASSERT_TRUE(CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "abcdef", true));
    EXPECT_EQ(ring.header.writePosition, 7);
    EXPECT_FALSE(ring.header.wrapped);
    EXPECT_EQ(ring.bytes.substr(0, 7), std::string("abcdef\0", 7));

    // Four bytes with the terminator start at position 7: x fills the last byte, y, z and NUL go
    // to 0 to 2, so writing continues at 3.
    ASSERT_TRUE(CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "xyz", true));
    EXPECT_TRUE(ring.header.wrapped);
    EXPECT_EQ(ring.header.writePosition, 3);
    EXPECT_EQ(ring.bytes, std::string("yz\0def\0x", 8));  // 1 byte at the end, 3 at the start

    // Once wrapped, the oldest byte is the next to be overwritten, so reading restarts at the
    // write position.
    CharacterCircularBuffer::ResetReadLocation(ring.header);
    EXPECT_EQ(ring.header.readPosition, 3);
    EXPECT_EQ(CharacterCircularBuffer::GetRemainingReadCount(ring.header), 8);
    EXPECT_EQ(ring.ReadAll(), std::string("def\0xyz\0", 8));
    EXPECT_EQ(CharacterCircularBuffer::GetRemainingReadCount(ring.header), 0);
    EXPECT_EQ(ring.ReadAll(), "");
}

TEST(CharacterCircularBuffer, TooLongTextStoresNothing) {
    Ring ring(8);
    EXPECT_FALSE(CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "12345678", true));  // 9 bytes
    EXPECT_EQ(ring.header.writePosition, 0);
    EXPECT_EQ(ring.bytes, std::string(8, '#'));
    // Exactly the capacity fits and wraps the write position to 0.
    EXPECT_TRUE(CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "12345678", false));
    // An empty ring also has write position 0; the wrapped flag tells the two apart.
    EXPECT_EQ(ring.header.writePosition, 0);
    EXPECT_TRUE(ring.header.wrapped);
}

TEST(CharacterCircularBuffer, ReadInPiecesAcrossTheWrap) {
    Ring ring(8);
    CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "abcde", false);
    EXPECT_EQ(ring.ReadAll(4), "abc");  // at most maxLength - 1 bytes and a terminator
    CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "fghij", false);  // wraps: "ij" at the start
    // The first read left d and e, and five bytes were added: 2 + 5 = 7.
    EXPECT_EQ(CharacterCircularBuffer::GetRemainingReadCount(ring.header), 7);
    EXPECT_EQ(ring.ReadAll(), "defghij");
    // Reading again from the oldest byte sees the whole ring.
    EXPECT_EQ(ring.ReadAll(64, true), "cdefghij");
}

TEST(CharacterCircularBuffer, ReadLimits) {
    Ring ring(8);
    CharacterCircularBuffer::Append(ring.header, ring.bytes.data(), "abc", false);
    char out[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(CharacterCircularBuffer::Read(ring.header, ring.bytes.data(), out, 0, false), 0);
    EXPECT_EQ(out[0], '?');
    EXPECT_EQ(CharacterCircularBuffer::Read(ring.header, ring.bytes.data(), out, 1, false), 0);
    EXPECT_EQ(out[0], '\0') << "room for the terminator only";
    EXPECT_EQ(CharacterCircularBuffer::GetRemainingReadCount(ring.header), 3);

    Ring empty(8);
    out[0] = '?';
    EXPECT_EQ(CharacterCircularBuffer::Read(empty.header, empty.bytes.data(), out, 4, false), 0);
    EXPECT_EQ(out[0], '?') << "nothing to read leaves the output untouched";
}

TEST(CharacterCircularBuffer, SpecialResetReadsTheWholeRing) {
    Ring ring(4);
    // The bytes are planted without Append, so the header still describes an empty ring until the
    // special reset.
    ring.bytes = "wxyz";
    CharacterCircularBuffer::SpecialResetReadAllMemory(ring.header);
    EXPECT_EQ(CharacterCircularBuffer::GetRemainingReadCount(ring.header), 4);
    EXPECT_EQ(ring.ReadAll(), "wxyz");
    EXPECT_EQ(CharacterCircularBuffer::GetRemainingReadCount(ring.header), 0);
}
