/*
 * Checks the typed allocation functions and the report written when an allocation fails. Block
 * tests watch a process-wide count of system allocations to tell a request refused by the limit
 * check from one that reached the allocator. Report tests point the shared engineering directory
 * at a temporary one, call the dump, read the file back and compare its text. That directory is
 * global state, so the tests that set it clear it again before they end.
 */
#include "dspl/infra/DSPLMalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

using DSPL::DSPLMalloc;
using DSPL::Int32;

namespace {

// Takes one typed allocator and its largest permitted count. The limits passed in equal (2^31 - 1)
// / element size, rounded down, minus 1000: for 8-byte elements 268435455 - 1000 = 268434455.
template <typename F>
void ExpectLimit(F alloc, Int32 largest) {
    // The largest count passes the limit check (the system may still refuse that much memory);
    // one more, zero and negative counts are refused without asking the system allocator.
    const auto before = DSPL::detail::SystemAllocationCount();
    EXPECT_EQ(alloc(largest + 1), nullptr);
    EXPECT_EQ(alloc(0), nullptr);
    EXPECT_EQ(alloc(-1), nullptr);
    EXPECT_EQ(alloc(INT32_MIN), nullptr);
    EXPECT_EQ(DSPL::detail::SystemAllocationCount(), before);
    auto* p = alloc(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    // Exactly one more system allocation than before, so the four refused requests added none and
    // this one was counted.
    EXPECT_EQ(DSPL::detail::SystemAllocationCount(), before + 1);
    DSPLMalloc::Delete(p);
}

}  // namespace

TEST(DSPLMalloc, CountLimitsPerElementType) {
    ExpectLimit(DSPLMalloc::MallocBit, 2147482647);
    ExpectLimit(DSPLMalloc::MallocUInt8, 2147482647);
    ExpectLimit(DSPLMalloc::MallocByte, 2147482647);
    ExpectLimit(DSPLMalloc::MallocInt16, 1073740823);
    ExpectLimit(DSPLMalloc::MallocInt32, 536869911);
    ExpectLimit(DSPLMalloc::MallocReal32, 536869911);
    ExpectLimit(DSPLMalloc::MallocReal64, 268434455);
    ExpectLimit(DSPLMalloc::MallocCplx32, 268434455);
    ExpectLimit(DSPLMalloc::MallocCplx64, 134216727);
}

TEST(DSPLMalloc, BlocksAreAlignedAndWritable) {
    for (Int32 n : {1, 3, 63, 64, 65, 1000, 12345}) {
        auto* p = DSPLMalloc::MallocCplx64(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << n;
        p[n - 1] = DSPL::Cplx64(1.0, 2.0);  // last element is inside the block
        DSPLMalloc::Delete(p);
    }
    // Deleting a null pointer is accepted and does nothing the test would notice.
    DSPLMalloc::Delete(nullptr);
}

TEST(DSPLMalloc, ErrorDumpWritesTheReport) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    // 1000 items are 1000 / 1024 = 0.9766 K-items, printed as 0.977, and 1000 * 8 bytes make the
    // total of 8000.
    DSPLMalloc::MallocErrorDump(1000, 8, "Failed DSPLMalloc::MallocReal64");
    DSPL::EngineeringDir::Set({});

    std::ifstream in(dir.path() / "DSPLMemoryAllocError.txt");
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    // "Timestamp: " + the classic 24-character local time text, an empty line, counts, message.
    const std::regex expected(
        "Timestamp: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\n"
        "System failed to allocate 1000 items \\(0\\.977 K-items\\) x 8 bytes each = 8000 total bytes\n"
        "Failed DSPLMalloc::MallocReal64 \n");
    // regex_match has to cover the whole file, so extra text before or after the report fails too.
    EXPECT_TRUE(std::regex_match(ss.str(), expected)) << ss.str();
}

TEST(DSPLMalloc, ErrorDumpWithoutMessageAndUnwritableDirectory) {
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    // One item above the 8-byte limit: the total of 2147475648 bytes still has to print in full.
    // The null message leaves out the last line, which the search for a space before a newline
    // confirms.
    DSPLMalloc::MallocErrorDump(268434456, 8, nullptr);
    std::ifstream in(dir.path() / "DSPLMemoryAllocError.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("System failed to allocate 268434456 items (262143.023 K-items) x 8 bytes each = "
                            "2147475648 total bytes\n"),
              std::string::npos);
    EXPECT_EQ(ss.str().back(), '\n');
    EXPECT_EQ(ss.str().find(" \n"), std::string::npos);

    // The parent directory does not exist, so the report file cannot be opened and the dump throws
    // instead of returning quietly.
    DSPL::EngineeringDir::Set(dir.path() / "missing" / "dir");
    try {
        DSPLMalloc::MallocErrorDump(1, 1, "x");
        ADD_FAILURE() << "expected 13001";
    } catch (const DSPL::DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPL::DSPLErrorCode::ErrorOpeningFile);
    }
    DSPL::EngineeringDir::Set({});
}

TEST(DSPLMalloc, SelfTest) { OXV_EXPECT_SELF_TEST(DSPL::DSPLMalloc::UnitTest); }

TEST(EngineeringDir, WindowsStyleDumpPathsKeepOnlyTheFileName) {
    // Both kinds of slash count as separators, and what follows the last one is appended to the
    // directory set here. Drive letters and parent steps in the given path are therefore dropped.
    DSPL::EngineeringDir::Set("/tmp/eng");
    EXPECT_EQ(DSPL::EngineeringDir::PathFor("c:\\temp\\SSInitInfo.txt"), "/tmp/eng/SSInitInfo.txt");
    EXPECT_EQ(DSPL::EngineeringDir::PathFor("c:/temp/DSPLMemoryAllocError.txt"), "/tmp/eng/DSPLMemoryAllocError.txt");
    EXPECT_EQ(DSPL::EngineeringDir::PathFor("plain.txt"), "/tmp/eng/plain.txt");
    EXPECT_EQ(DSPL::EngineeringDir::PathFor("../../etc/passwd"), "/tmp/eng/passwd");
    DSPL::EngineeringDir::Set({});
}
