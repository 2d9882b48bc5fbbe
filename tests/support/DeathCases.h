#pragma once

// A table of precondition violations, each of which must stop the process at its assertion.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace oxv_test {

// text is matched against the assertion report as EXPECT_DEATH matches (a regular expression).
struct DeathCase {
    const char* text;
    std::function<void()> run;
};

inline void ExpectEachDies(const std::vector<DeathCase>& cases) {
    for (const DeathCase& c : cases) EXPECT_DEATH(c.run(), c.text) << c.text;
}

}  // namespace oxv_test
