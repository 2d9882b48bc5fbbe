/*
 * Moves calibration tables between stored bodies and CalTable objects, and finds the neighbouring
 * entries a lookup works between. Reading fills a temporary vector first, so a table changes only
 * after its whole block was read. The search helpers rely on ascending input, which
 * StrictlyAscending can confirm for frequencies, and they share no state.
 */
#include "oxv200/calibration/CalibTables.h"

#include <cmath>

namespace OXV200_API {

using OXV_API::CalibBufferReader;
using OXV_API::CalibBufferWriter;

namespace {
bool PlausibleShape(std::int32_t rows, std::int32_t cols) {
    return rows >= 0 && rows <= kMaxCalTableRows && cols >= 0;
}
}  // namespace

bool ReadCalTable(const CalibBufferReader& in, std::int64_t offset, std::int32_t rows, std::int32_t cols,
                  CalTable<float>& table) {
    std::vector<float> values;
    // The shape is tested before the product is used: at most 64 rows times a 32-bit column count
    // cannot overflow 64 bits.
    if (!PlausibleShape(rows, cols) || !in.Floats(offset, std::int64_t(rows) * cols, values)) return false;
    table.Assign(rows, cols, std::move(values));
    return true;
}

bool ReadCalTable(const CalibBufferReader& in, std::int64_t offset, std::int32_t rows, std::int32_t cols,
                  CalTable<double>& table) {
    std::vector<double> values;
    if (!PlausibleShape(rows, cols) || !in.Doubles(offset, std::int64_t(rows) * cols, values)) return false;
    table.Assign(rows, cols, std::move(values));
    return true;
}

void WriteCalTable(CalibBufferWriter& out, const CalTable<float>& table) { out.Floats(table.Data()); }
void WriteCalTable(CalibBufferWriter& out, const CalTable<double>& table) { out.Doubles(table.Data()); }

bool StrictlyAscending(const std::vector<double>& values) {
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (!(values[i] > values[i - 1])) return false;
    }
    // The pair loop never looks at a list of one, so a lone NaN is caught here. An empty list
    // passes.
    for (double v : values) {
        if (std::isnan(v)) return false;
    }
    return true;
}

std::int32_t CountBeyond(const CalTable<float>& table, double limit) {
    std::int32_t n = 0;
    for (float v : table.Data()) {
        if (std::fabs(static_cast<double>(v)) > limit) ++n;
    }
    return n;
}

std::int32_t FreqIndex(const std::vector<double>& f, double x) {
    const auto n = static_cast<std::int32_t>(f.size());
    if (n <= 1) return 0;
    std::int32_t index = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        if (f[static_cast<std::size_t>(i)] > x) break;
        index = i;
    }
    return index;
}

void FreqIndexes(const std::vector<double>& f, double x, std::int32_t& lo, std::int32_t& hi) {
    const auto n = static_cast<std::int32_t>(f.size());
    std::int32_t i = FreqIndex(f, x);
    // With f = {1, 2, 4} and x = 9, FreqIndex gives 2, which has no right neighbour, so the pair
    // becomes (1, 2).
    if (i >= n - 1) i = n - 2;
    if (i < 0) i = 0;
    lo = i;
    hi = i + 1;
}

void BracketSetting(const std::vector<float>& s, double a, std::int32_t& r0, std::int32_t& r1) {
    const auto m = static_cast<std::int32_t>(s.size());
    r0 = 0;
    r1 = 1;
    if (m < 2 || a < s[0]) return;
    for (std::int32_t k = 0; k + 1 < m; ++k) {
        // A value equal to an inner setting takes the lower pair: in {0, 10, 20}, 10 gives (0, 1).
        if (s[static_cast<std::size_t>(k)] <= a && a <= s[static_cast<std::size_t>(k + 1)]) {
            r0 = k;
            r1 = k + 1;
            return;
        }
    }
    r0 = m - 2;
    r1 = m - 1;
}

}  // namespace OXV200_API
