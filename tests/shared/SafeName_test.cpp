/*
 * Checks the two name validators: a table drives IsSafeName with a limit of 30 characters, and
 * small hand-built arrays drive IsSafeNameField, which must find a terminator inside the given
 * size.
 */
#include "shared/SafeName.h"

#include <gtest/gtest.h>

#include <string>

using OXV_API::IsSafeName;
using OXV_API::IsSafeNameField;

TEST(SafeName, AcceptsOnlyPlainNamesWithinTheLength) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"wd_refOscCC.bin", true},
        {"zr_mfc-cw-adjust.zip", true},
        {"C000042", true},
        {".hidden", true},
        {"a..b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"/abs", false},
        {"with space", false},
        {"tab\t", false},
        {std::string("nul\0x", 5), false},
        {"\x7f", false},
        {"caf\xc3\xa9", false},
        {"star*", false},
        {std::string(30, 'a'), true},
        {std::string(31, 'a'), false},
    };
    // The limit of 30 separates the last two rows: 30 letters pass, 31 fail.
    for (const Case& c : cases) EXPECT_EQ(IsSafeName(c.name, 30), c.safe) << c.name;
}

TEST(SafeName, FieldsNeedTheirTerminator) {
    // The slashes would be refused within a name, so passing shows that bytes behind the
    // terminator are not judged.
    char field[8] = {'a', 'b', 'c', 0, '/', '/', '/', '/'};
    EXPECT_TRUE(IsSafeNameField(field, sizeof field, 7));
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(IsSafeNameField(full, sizeof full, 7));
    char empty[4] = {0, 'a', 'b', 0};
    EXPECT_FALSE(IsSafeNameField(empty, sizeof empty, 7));
    EXPECT_FALSE(IsSafeNameField(nullptr, 4, 7));
}
