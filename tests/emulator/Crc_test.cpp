#include <gtest/gtest.h>

#include <string>

#include "emulator/Crc.h"

namespace {

// Published check values (the CRC of the ASCII text "123456789") and the page CRC's own
// documented value for "abc".
TEST(EmulatorCrc, MatchesPublishedCheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(oxv_emu::Crc16Arc(check.data(), check.size()), 0xBB3D);
    EXPECT_EQ(oxv_emu::Crc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(oxv_emu::FlashPageCrc("abc", 3), 0xA218);
    EXPECT_EQ(oxv_emu::Crc16Arc("", 0), 0);
}

// A CRC with initial value 0 and no final XOR is linear: crc(a ^ b) = crc(a) ^ crc(b) for
// equal lengths. A bit-order or table mistake breaks it, so it checks every input length.
TEST(EmulatorCrc, SixteenBitCrcsAreLinear) {
    std::string a(37, '\0'), b(37, '\0'), x(37, '\0');
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<char>(i * 7 + 3);
        b[i] = static_cast<char>(i * 13 + 101);
        x[i] = static_cast<char>(a[i] ^ b[i]);
    }
    for (std::size_t n = 1; n <= a.size(); ++n) {
        EXPECT_EQ(oxv_emu::Crc16Arc(x.data(), n), oxv_emu::Crc16Arc(a.data(), n) ^ oxv_emu::Crc16Arc(b.data(), n));
        EXPECT_EQ(oxv_emu::FlashPageCrc(x.data(), n),
                  oxv_emu::FlashPageCrc(a.data(), n) ^ oxv_emu::FlashPageCrc(b.data(), n));
    }
}

}  // namespace
