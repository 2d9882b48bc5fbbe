#pragma once

// What the LF inverse response of either series' channel correction must be, worked out from
// the response it was computed from. Header-only.
//
// The inverse covers the response grid from the last point at or below the band's lower edge
// (centre - half) to the first at or above its upper edge (centre + half), or the grid's end
// where the band runs past it. The centre's offset is its distance from the nearest of those
// points; the grid is moved by it and counted from the centre. The magnitude is the response
// negated with its level at the centre taken out, the phase the response's negated without its
// least-squares straight line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dspl/infra/Vector.h"

namespace oxv_test {

// The grid points the inverse starts and ends at, and the one nearest the centre.
struct LFInverseSpan {
    double first;
    double last;
    double nearest;
};

// An LF inverse response as an engine left it.
struct LFInverseResult {
    const DSPL::VecReal64& freqHz;
    const DSPL::VecReal64& magDb;
    const DSPL::VecReal64& phaseRad;
    double ctrOffset;
};

inline DSPL::Int32 IndexOf(const DSPL::VecReal64& v, double x) {
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) {
        if (v[i] == x) return i;
    }
    return -1;
}

// Checks `inv` against the response (grid, magDb, phaseRad) for centre ctr and the expected
// span. Where the centre falls on a grid point, no interpolation is involved and the
// magnitude and the phase are checked point by point.
inline void ExpectLFInverse(const DSPL::VecReal64& grid, const DSPL::VecReal64& magDb, const DSPL::VecReal64& phaseRad,
                            double ctr, const LFInverseSpan& span, const LFInverseResult& inv,
                            const std::string& what) {
    SCOPED_TRACE(what);
    const DSPL::Int32 lo = IndexOf(grid, span.first);
    const DSPL::Int32 hi = IndexOf(grid, span.last);
    const DSPL::Int32 near = IndexOf(grid, span.nearest);
    ASSERT_TRUE(lo >= 0 && hi > lo && near >= lo && near <= hi) << "span not on the response grid";
    const DSPL::Int32 n = hi - lo + 1;
    ASSERT_EQ(inv.freqHz.GetSize(), n);
    ASSERT_EQ(inv.magDb.GetSize(), n);
    ASSERT_EQ(inv.phaseRad.GetSize(), n);
    EXPECT_DOUBLE_EQ(inv.ctrOffset, ctr - span.nearest);
    for (DSPL::Int32 i = 0; i < n; ++i) {
        EXPECT_NEAR(inv.freqHz[i], grid[lo + i] + inv.ctrOffset - ctr, 1e-6) << i;
    }
    const DSPL::Int32 b = near - lo;
    EXPECT_EQ(inv.magDb[b], 0.0) << "level at the centre taken out";

    // The phase's straight line is the least-squares one: what is left is orthogonal to a
    // constant and to the frequency.
    double mean = 0.0;
    for (DSPL::Int32 i = 0; i < n; ++i) mean += inv.freqHz[i] / n;
    double sum = 0.0, cross = 0.0, ff = 0.0, pp = 0.0;
    for (DSPL::Int32 i = 0; i < n; ++i) {
        const double u = inv.freqHz[i] - mean;
        sum += inv.phaseRad[i];
        cross += inv.phaseRad[i] * u;
        ff += u * u;
        pp += inv.phaseRad[i] * inv.phaseRad[i];
    }
    EXPECT_NEAR(sum, 0.0, 1e-9);
    EXPECT_LE(std::fabs(cross), 1e-9 * std::sqrt(ff * pp) + 1e-12);

    if (inv.ctrOffset != 0.0) return;
    // Phase plus the response's phase: a straight line over the grid.
    const double r0 = inv.phaseRad[0] + phaseRad[lo];
    const double r1 = inv.phaseRad[n - 1] + phaseRad[hi];
    for (DSPL::Int32 i = 0; i < n; ++i) {
        EXPECT_NEAR(inv.magDb[i], magDb[near] - magDb[lo + i], 1e-9) << i;
        const double line = r0 + (r1 - r0) * (grid[lo + i] - grid[lo]) / (grid[hi] - grid[lo]);
        EXPECT_NEAR(inv.phaseRad[i] + phaseRad[lo + i], line, 1e-9) << i;
    }
}

}  // namespace oxv_test
