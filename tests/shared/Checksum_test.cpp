/*
 * Holds ComputeCRC32 to zlib's crc32 as the reference: known check values, the lookup table entry
 * by entry, random data, and continuation from an earlier CRC. A call takes a length, the data and
 * the previous CRC, and its result can feed the next call, so a block hashed in pieces must give
 * the same value as in one call.
 */
#include "shared/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

using OXV_API::Checksum;

namespace {

uint32_t ZlibCrc(const uint8_t* data, size_t length, uint32_t previous = 0) {
    return static_cast<uint32_t>(crc32(previous, data, static_cast<uInt>(length)));
}

}  // namespace

TEST(Checksum, KnownCheckValues) {
    const char* check = "123456789";
    EXPECT_EQ(Checksum::ComputeCRC32(9, check, 0), 0xCBF43926u);
    const char* test = "This is a test";
    EXPECT_EQ(Checksum::ComputeCRC32(14, test, 0), 0xC07A9F32u);
    EXPECT_TRUE(Checksum::UnitTest());
}

TEST(Checksum, ZeroLengthReturnsThePreviousCrc) {
    for (unsigned previous : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        // No bytes means nothing is folded in, and the null case below shows that length 0 needs
        // no data pointer.
        EXPECT_EQ(Checksum::ComputeCRC32(0, "x", previous), previous);
        EXPECT_EQ(Checksum::ComputeCRC32(0, nullptr, previous), previous);
    }
}

TEST(Checksum, TableIsZlibs) {
    const z_crc_t* zlibTable = get_crc_table();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(Checksum::CRC32LookupTable[i], zlibTable[i]) << "entry " << i;
    }
}

TEST(Checksum, EqualsZlibOnRandomDataInOneCallAndChained) {
    // A fixed seed makes a failure repeat with the same bytes and splits.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t length : {1u, 3u, 255u, 4096u, 100003u}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data) {
            b = static_cast<uint8_t>(byte(rng));
        }
        const uint32_t expected = ZlibCrc(data.data(), data.size());
        EXPECT_EQ(Checksum::ComputeCRC32(static_cast<unsigned>(length), data.data(), 0), expected) << length;

        // Chained over random split points, including empty pieces.
        uint32_t chained = 0;
        size_t pos = 0;
        while (pos < length) {
            // A piece may be 0 bytes long: pos then stays put and the CRC must come back
            // unchanged. The bound length - pos keeps the last piece inside the data.
            const size_t piece = std::uniform_int_distribution<size_t>(0, std::min<size_t>(length - pos, 700))(rng);
            chained = Checksum::ComputeCRC32(static_cast<unsigned>(piece), data.data() + pos, chained);
            pos += piece;
        }
        EXPECT_EQ(chained, expected) << length;
    }
}

TEST(Checksum, ContinuesFromAnyPreviousCrcLikeZlib) {
    const uint8_t data[] = {0x00, 0xFF, 0x10, 0x80, 0x7F};
    for (uint32_t previous : {0x12345678u, 0xFFFFFFFFu, 1u}) {
        EXPECT_EQ(Checksum::ComputeCRC32(sizeof(data), data, previous), ZlibCrc(data, sizeof(data), previous));
    }
}
