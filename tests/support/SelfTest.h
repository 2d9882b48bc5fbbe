#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dspl/selftest/UnitTestRecorder.h"
#include "support/TempDir.h"

namespace oxv_test {

// Runs one exported DSP self test with a fresh recorder and reports, through GoogleTest, every
// case that the recorder saw as "**FAILURE**" and a test that recorded nothing at all.
// Returns the number of cases recorded.
int ExpectSelfTestPasses(const std::string& name, const std::function<bool(DSPL::UnitTestRecorder&)>& selfTest);

// Runs a self test and returns how many cases it recorded (verdicts not checked).
int SelfTestRecordCount(const std::function<bool(DSPL::UnitTestRecorder&)>& selfTest);

// Fixture for self-test runs: the recorder writes its log into the working directory, so the
// test runs in a private temporary one.
class SelfTestDir : public testing::Test {
protected:
    TempDir m_dir;
    ScopedWorkingDir m_cwd{m_dir.path()};
};

}  // namespace oxv_test

// OXV_EXPECT_SELF_TEST(DSPL::VecReal32::UnitTest);
#define OXV_EXPECT_SELF_TEST(fn) ::oxv_test::ExpectSelfTestPasses(#fn, [](DSPL::UnitTestRecorder& r) { return fn(r); })
// The same, and the self test must record exactly `cases` cases.
#define OXV_EXPECT_SELF_TEST_CASES(fn, cases) EXPECT_EQ(OXV_EXPECT_SELF_TEST(fn), (cases)) << #fn
