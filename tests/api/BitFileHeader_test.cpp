// The front end's bit-file header check: a header built by hand gives the data's place, and no
// buffer, however cut or scrambled, is read outside its length (run under ASan: every buffer is
// a heap block of exactly its length).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "BitFile.h"
#include "OXV_API.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

ReturnStatus Decode(const Bytes& file, std::uint32_t& offset, int& length) {
    // a copy of exactly the length asked for, so that ASan sees any read past it
    std::vector<char> exact(file.begin(), file.end());
    return decodeFPGABitFile(exact.data(), static_cast<std::uint32_t>(exact.size()), &offset, &length);
}

TEST(BitFileHeader, AWellFormedHeaderGivesTheDataOffsetAndLength) {
    const Bytes data(600, 0x3C);
    std::uint32_t offset = 0;
    int length = 0;
    ASSERT_EQ(Decode(capi_test::BitFile(data), offset, length), 0);
    EXPECT_EQ(offset, capi_test::kBitFileDataOffset);
    EXPECT_EQ(length, 600);
}

TEST(BitFileHeader, LengthsThatDoNotMatchTheFileAreFormatErrors) {
    std::uint32_t offset = 0;
    int length = 0;
    EXPECT_EQ(Decode(Bytes(99, 0), offset, length), 4203);
    // the stated data end one byte before or after the end of the file
    EXPECT_EQ(Decode(capi_test::BitFile(Bytes(600, 1), -1), offset, length), 4203);
    EXPECT_EQ(length, 599) << "the outputs hold what the header says";
    EXPECT_EQ(Decode(capi_test::BitFile(Bytes(600, 1), +1), offset, length), 4203);
    // a wrong key
    Bytes file = capi_test::BitFile(Bytes(600, 1));
    file[capi_test::kBitFileDataOffset - 5] = 'f';
    EXPECT_EQ(Decode(file, offset, length), 4203);
}

TEST(BitFileHeader, TruncatedAndRandomBuffersAreRefusedWithoutReadingOutside) {
    const Bytes file = capi_test::BitFile(Bytes(300, 0xA5));
    std::uint32_t offset = 0;
    int length = 0;
    for (std::size_t n = 1; n < file.size(); ++n) {  // (an empty vector has no data pointer: 302)
        EXPECT_EQ(Decode(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), offset, length), 4203) << n;
    }
    // random bytes, and headers whose keys are right but whose lengths are random
    std::mt19937 rng(59);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes b(100 + rng() % 400);
        for (auto& v : b) v = static_cast<std::uint8_t>(rng());
        if (trial % 2) {
            Bytes keyed = capi_test::BitFile(Bytes(b.size() % 200 + 100, 0));
            for (int k = 0; k < 6; ++k) keyed[rng() % keyed.size()] = static_cast<std::uint8_t>(rng());
            b = keyed;
        }
        const ReturnStatus status = Decode(b, offset, length);
        EXPECT_TRUE(status == 0 || status == 4203) << status;
        if (status == 0) {
            EXPECT_EQ(std::uint64_t{offset} + static_cast<std::uint64_t>(length), b.size());
        }
    }
}

}  // namespace
