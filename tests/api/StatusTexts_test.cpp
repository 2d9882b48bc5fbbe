/*
 * Pins the status texts and the API version string to exact wording, so a changed character in the
 * library's table fails here. No case connects a unit first.
 */
#include <gtest/gtest.h>

#include "oxv/Device.h"

// Besides known codes, the rows probe gaps and edges: 100 sits just below 101, 3706 just past
// 3705, 10000 past 9999, and each must give the fallback text.
TEST(StatusTexts, TableLookups) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-1, "Not Implemented"},
        {0, "No Error"},
        {101, "Not Connected"},
        {206, "Device failed a POST diagnostic test"},
        {302, "Parameter Error"},
        {3005, "CRC Error"},
        {3103, "Device disconnected - timeout waiting for acquisition data"},
        {3301, "Cal Config Header Write"},
        {3502, "Requested aux data from embdedded device not available or not being actively monitored at this time"},
        {3702, "Path is not a valid directory"},
        {3703, "Path doesn't exist"},
        {3704, "Cannot open log file"},
        {3705, "Cannot open limit file"},
        {9901, "Command is not supported by this instrument."},
        {9999, "Placeholder Error"},
        {100, "no error message implemented!"},
        {3217, "no error message implemented!"},
        {3706, "no error message implemented!"},
        {10000, "no error message implemented!"},
        {-2, "no error message implemented!"},
    };
    for (const auto& c : cases) EXPECT_STREQ(DEVICE_GetErrorString(c.code), c.text) << c.code;
}

TEST(StatusTexts, SamePointerEveryCallAndTwinsAgree) {
    // EXPECT_EQ on char pointers compares addresses, not characters, so a lookup that built its
    // text in a new buffer per call would fail.
    EXPECT_EQ(DEVICE_GetErrorString(3004), DEVICE_GetErrorString(3004));
    EXPECT_EQ(GetErrorString(3004), DEVICE_GetErrorString(3004));
}

TEST(DeviceInfo, ApiVersionText) {
    char text[100] = {};
    EXPECT_EQ(DEVICE_GetAPIVersion(text), 0);
    EXPECT_STREQ(text, "0.13.211.0");
    // A null buffer must be refused with 302, "Parameter Error" in the table above.
    EXPECT_EQ(GetAPIVersion(nullptr), 302);
}
