// The kernel layer's exported self test and its diagnostic text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dspl/infra/TargetLib.h"
#include "support/SelfTest.h"

namespace {

TEST(TargetLib, SelfTestPasses) { OXV_EXPECT_SELF_TEST(DSPL::TargetLib::UnitTest); }

TEST(TargetLib, CpuAndLibInfoLines) {
    // Held in a string of its own, so the calls at the end of the test cannot change the text
    // being checked.
    const std::string info = DSPL::TargetLib::GetCpuAndLibInfo();
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(info.rfind("CPU  : Clk:", 0), 0u) << info;
    EXPECT_NE(info.find(" MHz  Cache:"), std::string::npos);
    EXPECT_NE(info.find("\nCPU  : Features:0x"), std::string::npos);
    EXPECT_NE(info.find(" ]\nIPP  : Name:"), std::string::npos);
    EXPECT_NE(info.find("\nIPPs : Name:"), std::string::npos);
    EXPECT_NE(info.find("\nIPPvm: Name:FFTW  Ver:fftw-3"), std::string::npos) << info;
    EXPECT_EQ(info.back(), '\n');
    EXPECT_LE(info.size(), 2249u);
    // One static buffer, overwritten by every call.
    EXPECT_EQ(DSPL::TargetLib::GetCpuAndLibInfo(), DSPL::TargetLib::GetCpuAndLibInfo());
}

TEST(TargetLib, StretchIsANoOp) {
    DSPL::UInt8 src[4] = {1, 2, 3, 4}, dst[4] = {9, 9, 9, 9};
    // dst starts with values that differ from src, so a single copied byte would show.
    DSPL::TargetLib::StretchBitmap(src, 2, 2, 2, 0, 0, 2, 2, dst, 2, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(std::memcmp(dst, "\x09\x09\x09\x09", 4), 0);
    // Called twice in a row: releasing again with nothing left to release must do no harm.
    DSPL::TargetLib::DestroyStretchBuffer();
    DSPL::TargetLib::DestroyStretchBuffer();
}

}  // namespace
