/*
 * Compares a control-register record with a table of expected values inside a gtest test. The
 * OXV_CONTROL_REGISTER lists apply a macro to each field of one kind, so Check defines one
 * comparison per kind and expands the lists with it. The same expansions collect the field names,
 * against which the table's own keys are tested at the end. Keys must therefore be spelled exactly
 * as in the lists.
 */
#pragma once

// Checks a product register map against a table of expected values, field by field: every
// field of the record is compared, and a field the table does not name must be 0.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "interfaces/ControlRegisters.h"

namespace regmap {

using OXV_API::tRegValue;

// A name belongs in the map of its field's kind, because each comparison in Check looks only in
// its own map.
struct Expected {
    std::map<std::string, std::int32_t> numbers;  // register numbers and plain values
    std::map<std::string, tRegValue> fields;
    std::map<std::string, std::vector<std::int32_t>> lists;
    std::map<std::string, std::vector<tRegValue>> fieldLists;
};

// The flag is printed only when set: shift 4 and width 2 give "{4, 2}", or "{4, 2, true}" with the
// flag.
inline std::string Show(const tRegValue& f) {
    return "{" + std::to_string(f.shift) + ", " + std::to_string(f.width) + (f.flag ? ", true}" : "}");
}

inline void Check(const OXV_API::cControlRegisters& m, const Expected& e) {
    // Filled by the expansions below, so the loops over the table's keys have to come after them.
    std::set<std::string> known;
// The braces give each expansion its own scope, so that `it` can be declared again for the next
// field.
#define CHECK_NUMBER(name)                                                   \
    {                                                                        \
        const auto it = e.numbers.find(#name);                               \
        EXPECT_EQ(m.name, it == e.numbers.end() ? 0 : it->second) << #name;  \
        known.insert(#name);                                                 \
    }
// EXPECT_TRUE with Show puts both values into the message in readable form.
#define CHECK_FIELD(name)                                                                  \
    {                                                                                      \
        const auto it = e.fields.find(#name);                                              \
        const tRegValue want = it == e.fields.end() ? tRegValue{} : it->second;            \
        EXPECT_TRUE(m.name == want) << #name << ": " << Show(m.name) << " != " << Show(want); \
        known.insert(#name);                                                               \
    }
// Here n only sizes the default of zeros. Vector equality includes the length, so a table list of
// 3 values fails against a field of 4.
#define CHECK_LIST(name, n)                                                                      \
    {                                                                                            \
        const auto it = e.lists.find(#name);                                                     \
        std::vector<std::int32_t> want = it == e.lists.end() ? std::vector<std::int32_t>(n, 0) : it->second; \
        EXPECT_EQ(std::vector<std::int32_t>(m.name.begin(), m.name.end()), want) << #name;       \
        known.insert(#name);                                                                     \
    }
// The length is asserted before the loop, which would otherwise index past the end of a short
// table list. ASSERT_EQ returns from Check, so a wrong length also skips the remaining fields and
// the name checks; it compiles only because Check returns void.
#define CHECK_FIELD_LIST(name, n)                                                                \
    {                                                                                            \
        const auto it = e.fieldLists.find(#name);                                                \
        std::vector<tRegValue> want = it == e.fieldLists.end() ? std::vector<tRegValue>(n) : it->second; \
        ASSERT_EQ(want.size(), static_cast<std::size_t>(n)) << #name;                            \
        for (int i = 0; i < n; ++i) {                                                            \
            EXPECT_TRUE(m.name[static_cast<std::size_t>(i)] == want[static_cast<std::size_t>(i)])  \
                << #name << "[" << i << "]: " << Show(m.name[static_cast<std::size_t>(i)]);       \
        }                                                                                        \
        known.insert(#name);                                                                     \
    }
    OXV_CONTROL_REGISTER_NUMBERS(CHECK_NUMBER)
    OXV_CONTROL_REGISTER_VALUES(CHECK_NUMBER)
    OXV_CONTROL_REGISTER_FIELDS(CHECK_FIELD)
    OXV_CONTROL_REGISTER_LISTS(CHECK_LIST)
    OXV_CONTROL_REGISTER_FIELD_LISTS(CHECK_FIELD_LIST)
#undef CHECK_NUMBER
#undef CHECK_FIELD
#undef CHECK_LIST
#undef CHECK_FIELD_LIST
    // The table names only fields the record has.
    for (const auto& [name, v] : e.numbers) EXPECT_TRUE(known.count(name)) << "unknown field " << name;
    for (const auto& [name, v] : e.fields) EXPECT_TRUE(known.count(name)) << "unknown field " << name;
    for (const auto& [name, v] : e.lists) EXPECT_TRUE(known.count(name)) << "unknown list " << name;
    for (const auto& [name, v] : e.fieldLists) EXPECT_TRUE(known.count(name)) << "unknown list " << name;
}

// The register numbers in record order.
inline std::vector<std::string> RegisterNumberNames() {
    // Expanding the same list that Check uses keeps the order and the spelling in step with the
    // record.
    std::vector<std::string> names;
#define NAME(name) names.push_back(#name);
    OXV_CONTROL_REGISTER_NUMBERS(NAME)
#undef NAME
    return names;
}

}  // namespace regmap
