#pragma once

#include <functional>
#include <string>

#include "dspl/selftest/UnitTestRecorder.h"

namespace oxv_test {

// Runs one exported DSP self test with a fresh recorder and reports, through GoogleTest, every
// case that the recorder saw as "**FAILURE**" and a test that recorded nothing at all.
void ExpectSelfTestPasses(const std::string& name, const std::function<bool(DSPL::UnitTestRecorder&)>& selfTest);

}  // namespace oxv_test

// OXV_EXPECT_SELF_TEST(DSPL::VecReal32::UnitTest);
#define OXV_EXPECT_SELF_TEST(fn) ::oxv_test::ExpectSelfTestPasses(#fn, [](DSPL::UnitTestRecorder& r) { return fn(r); })
