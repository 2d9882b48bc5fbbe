/*
 * Covers four small helpers that share no state: the scoped mutex's label, the performance
 * counter's rate, conversion between wide and narrow strings under a named locale, and the
 * arithmetic of OXVTime. The conversion tests name their locale where the result depends on it,
 * and use the environment's locale just for ASCII text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "shared/GlobalMutex.h"
#include "shared/OXVTime.h"
#include "shared/PerformanceCounter.h"
#include "shared/StringConversion.h"

using namespace OXV_API;

TEST(ScopedGlobalMutex, KeepsAtMost63CharactersOfTheLabel) {
    const std::string longLabel(100, 'x');
    ScopedGlobalMutex guard(deviceMutex, longLabel.c_str());
    EXPECT_EQ(std::string(guard.Label()), std::string(63, 'x'));
}

TEST(ScopedGlobalMutex, NullLabelIsUnnamedAndNestingDoesNotBlock) {
    ScopedGlobalMutex outer(flashMutex, nullptr);
    EXPECT_STREQ(outer.Label(), "unnamed");
    // The named mutexes take no lock on this platform: a nested guard must not deadlock.
    ScopedGlobalMutex inner(flashMutex, "nested");
    EXPECT_STREQ(inner.Label(), "nested");
}

TEST(PerformanceCounter, MicrosecondTicksMeasureAnInterval) {
    int64_t frequency = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 1000000);

    int64_t start = 0;
    int64_t end = 0;
    // The wall clock is read before the first counter and again after the second, so its interval
    // encloses the measured one. The extra microsecond allowed below covers rounding down.
    const auto wallStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(QueryPerformanceCounter(&start));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(QueryPerformanceCounter(&end));
    const auto wallElapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wallStart).count();
    const int64_t ticks = end - start;
    EXPECT_GE(ticks, 20000);
    EXPECT_LE(ticks, wallElapsed + 1);
}

TEST(StringConversion, Utf8RoundTripOfNonAsciiText) {
    // The three characters take two, three and four bytes in UTF-8.
    const std::wstring wide = L"OXV\u00e9\u4e2d\U0001F600";
    const std::string narrow = wstring2string(wide, "C.UTF-8");
    EXPECT_EQ(narrow, "OXV\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
    EXPECT_EQ(string2wstring(narrow, "C.UTF-8"), wide);
}

TEST(StringConversion, UnconvertibleCharactersAreSkipped) {
    // The C locale's character set is ASCII.
    EXPECT_EQ(wstring2string(L"a\u00e9b\u4e2dc", "C"), "abc");
    // The literal is split because b is a hex digit and would otherwise join the escape before it.
    EXPECT_EQ(string2wstring("a\xc3\xa9" "b", "C"), L"ab");
    // Invalid and truncated UTF-8 sequences.
    EXPECT_EQ(string2wstring("a\xff" "b\xc3", "C.UTF-8"), L"ab");
    // An unknown locale name falls back to "C" instead of failing.
    EXPECT_EQ(wstring2string(L"SN-42\u00e9", "xx_NOWHERE.bogus"), "SN-42");
}

TEST(StringConversion, EnvironmentLocaleConvertsAscii) {
    EXPECT_EQ(wstring2string(L"B021234"), "B021234");
    EXPECT_EQ(string2wstring("OXV110"), L"OXV110");
    EXPECT_EQ(wstring2string(L""), "");
}

TEST(OXVTime, NormalisesNanoseconds) {
    // 1 s and 1,700,000,000 ns carry one second over, giving 2 s and 700,000,000 ns.
    OXVTime t(1, 1700000000);
    int64_t s = 0;
    uint64_t ns = 0;
    t.Get(s, ns);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(ns, 700000000u);
}

TEST(OXVTime, ArithmeticAndOrdering) {
    const OXVTime a(5, 100);
    const OXVTime b(2, 200);
    const OXVTime diff = a - b;
    // 100 - 200 ns borrows a second: 5 - 2 - 1 = 2 s and 1,000,000,100 - 200 = 999,999,900 ns.
    EXPECT_EQ(diff, OXVTime(2, 999999900));
    EXPECT_EQ(diff + b, a);  // subtraction undone by addition, with a carry

    OXVTime c = b;
    c += OXVTime(0, 999999900);
    // 200 + 999,999,900 ns is 1,000,000,100 ns, so one second is carried and 100 ns stay.
    EXPECT_EQ(c, OXVTime(3, 100));
    c -= OXVTime(3, 100);
    EXPECT_EQ(c, OXVTime(0, 0));

    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(OXVTime(2, 200) <= b);
    EXPECT_TRUE(OXVTime(2, 201) >= b);
    EXPECT_TRUE(OXVTime(2, 201) != b);
    // The seconds decide before the nanoseconds are looked at.
    EXPECT_FALSE(OXVTime(3, 0) < OXVTime(2, 999999999));

    EXPECT_DOUBLE_EQ(OXVTime(3, 0) / OXVTime(1, 500000000), 2.0);
}

TEST(OXVTimeDeathTest, SubtractingALaterTimeIsAProgrammingError) {
    // The cast to void drops the unused result, and the empty pattern accepts whatever the dying
    // process prints.
    EXPECT_DEATH({ (void)(OXVTime(1, 0) - OXVTime(2, 0)); }, "");
}
