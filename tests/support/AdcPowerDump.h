#pragma once

// The IQ block's ADC power dump ("<dBm> MaxAmpl: <value> <code> MinAmpl: <value> <code>"),
// read back by the tests that make the library write it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace oxv_test {

struct AdcPowerDump {
    double dBm = 0.0;
    double maxValue = 0.0;
    double minValue = 0.0;
    int maxCode = 0;
    int minCode = 0;
};

// Parses the dump's text; a malformed dump fails the calling test.
inline AdcPowerDump ParseAdcPowerDump(const std::string& text) {
    AdcPowerDump d;
    std::istringstream in(text);
    std::string maxTag, minTag;
    in >> d.dBm >> maxTag >> d.maxValue >> d.maxCode >> minTag >> d.minValue >> d.minCode;
    EXPECT_FALSE(in.fail()) << "malformed power dump: " << text;
    EXPECT_EQ(maxTag, "MaxAmpl:");
    EXPECT_EQ(minTag, "MinAmpl:");
    return d;
}

}  // namespace oxv_test
