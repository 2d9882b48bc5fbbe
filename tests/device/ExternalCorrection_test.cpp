// The host's external-correction tables: their stored form, the values read on a grid (checked
// against the closed form of the monotone cubic Hermite curve, whose slopes are zero at a point
// next to a flat segment), the refusals that keep the tables in force, and a Set racing the
// readers of a running correction.

#include "device/ExternalCorrection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dspl/infra/Vector.h"

namespace {

using OXV_API::ExternalCorrection;

struct Table {
    std::vector<double> freqs;
    std::vector<double> gains;
    bool enable = true;
    ExternalCorrectionTableType c() {
        return {enable, static_cast<int32_t>(freqs.size()), freqs.data(), gains.data()};
    }
};

DSPL::VecReal64 Grid(std::initializer_list<double> hz) {
    DSPL::VecReal64 v(static_cast<DSPL::Int32>(hz.size()));
    DSPL::Int32 i = 0;
    for (double f : hz) v[i++] = f;
    return v;
}

std::vector<double> Values(ExternalCorrection& ec, std::initializer_list<double> hz) {
    DSPL::VecReal64 out;
    EXPECT_EQ(ec.Get(out, Grid(hz)), 0);
    return std::vector<double>(out.GetPtr(0), out.GetPtr(0) + out.GetSize());
}

// The bounds a compact unit gives its correction: -1 MHz to 6.2 GHz.
struct ExternalCorrectionTables : ::testing::Test {
    ExternalCorrection ec{nullptr};
    void SetUp() override { ec.SetMinMaxFreqHz(-1e6, 6.2e9); }
    Table rising{{1e9, 2e9}, {1.0, 3.0}};
};

TEST_F(ExternalCorrectionTables, StoredFormAddsTheBoundsAndKeepsNoHostArray) {
    ExternalCorrectionTableType t = rising.c();
    ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    rising.freqs = {5.0, 6.0};  // the host reuses its arrays
    rising.gains = {9.0, 9.0};
    const ExternalCorrection::RFExternalCorrection e = ec.Entry(0);
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.freqMHz, (std::vector<double>{-1.0, 1000.0, 2000.0, 6200.0}));
    EXPECT_EQ(e.gainDb, (std::vector<double>{1.0, 1.0, 3.0, 3.0}));
    EXPECT_FALSE(ec.Entry(1).enabled);
    EXPECT_FALSE(ec.Entry(3).enabled);

    // A table that reaches the upper bound ends 1 MHz past its last point.
    for (double last : {6.2e9, 7e9}) {
        Table reach{{1e9, last}, {1.0, 2.0}};
        ExternalCorrectionTableType r = reach.c();
        ASSERT_EQ(ec.Set(&r, nullptr, nullptr), 0);
        EXPECT_DOUBLE_EQ(ec.Entry(0).freqMHz.back(), last * 1e-6 + 1.0);
    }
}

TEST_F(ExternalCorrectionTables, ValuesFollowTheMonotoneCubicAndTablesAddInDb) {
    ExternalCorrectionTableType t = rising.c();
    ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    // Zero slopes at 1 and 2 GHz: f(s) = 1 + 2 (3 s^2 - 2 s^3) over the segment.
    const std::vector<double> v = Values(ec, {0.0, 0.5e9, 1e9, 1.25e9, 1.5e9, 2e9, 3e9, 6e9, 6.2e9});
    const double expected[] = {1.0, 1.0, 1.0, 1.3125, 2.0, 3.0, 3.0, 3.0, 3.0};
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], expected[i], 1e-12) << i;
    double one = 0.0;
    ASSERT_EQ(ec.Get(one, 1.75e9), 0);
    EXPECT_NEAR(one, 1.0 + 2.0 * (3 * 0.5625 - 2 * 0.421875), 1e-12);

    // Two flat tables add; a disabled one with filled arrays adds nothing.
    Table one1{{0.5e9, 3e9}, {1.0, 1.0}}, two{{0.1e9, 4e9, 5e9}, {2.0, 2.0, 2.0}}, off{{1e9, 2e9}, {40.0, -40.0}, false};
    ExternalCorrectionTableType a = one1.c(), b = two.c(), c = off.c();
    ASSERT_EQ(ec.Set(&a, &b, &c), 0);
    for (double x : Values(ec, {-2e6, 0.0, 1e6, 2.2e9, 6.2e9})) EXPECT_NEAR(x, 3.0, 1e-12);
}

// The debug switch reads a grid that lies inside the table without the extension points: a
// two-point table is then read as its straight line.
TEST_F(ExternalCorrectionTables, DebugSwitchDropsTheExtensionPointsInsideTheTable) {
    ExternalCorrectionTableType t = rising.c();
    ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    ecDebugSpecial = true;
    const std::vector<double> inside = Values(ec, {1.25e9, 1.5e9, 1.75e9});
    const std::vector<double> wider = Values(ec, {0.5e9, 1.25e9, 3e9});
    ecDebugSpecial = false;
    EXPECT_NEAR(inside[0], 1.5, 1e-12);
    EXPECT_NEAR(inside[2], 2.5, 1e-12);
    EXPECT_NEAR(wider[1], 1.3125, 1e-12) << "a grid beyond the table keeps them";
    EXPECT_NEAR(Values(ec, {1.25e9})[0], 1.3125, 1e-12);
}

TEST_F(ExternalCorrectionTables, AGridBelowZeroHertzReadsTheTableMirrored) {
    Table fromZero{{0.0, 1e9}, {1.0, 3.0}};
    ExternalCorrectionTableType t = fromZero.c();
    ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    std::vector<double> f, g;
    ASSERT_TRUE(ec.CreateTwoSidedFreqMagTable(0, f, g));
    EXPECT_EQ(f, (std::vector<double>{-6200.0, -1000.0, 0.0, 1000.0, 6200.0})) << "0 Hz once";
    EXPECT_EQ(g, (std::vector<double>{3.0, 3.0, 1.0, 3.0, 3.0}));
    EXPECT_FALSE(ec.CreateTwoSidedFreqMagTable(1, f, g));

    const std::vector<double> v = Values(ec, {-1.5e9, -0.5e9, 0.0, 0.5e9, 1.5e9});
    const double expected[] = {3.0, 2.0, 1.0, 2.0, 3.0};
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], expected[i], 1e-12) << i;

    // A table that starts above 0 Hz mirrors both of its points.
    ExternalCorrectionTableType r = rising.c();
    ASSERT_EQ(ec.Set(&r, nullptr, nullptr), 0);
    ASSERT_TRUE(ec.CreateTwoSidedFreqMagTable(0, f, g));
    EXPECT_EQ(f, (std::vector<double>{-6200.0, -2000.0, -1000.0, 1000.0, 2000.0, 6200.0}));
}

TEST_F(ExternalCorrectionTables, UnusableTablesAreRefusedAndTheTablesInForceStay) {
    ExternalCorrectionTableType t = rising.c();
    ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Table table;
        bool nullFreqs = false;
    };
    const Case cases[] = {
        {"descending", {{2e9, 1e9}, {1.0, 3.0}}},
        {"repeated frequency", {{1e9, 1e9}, {1.0, 3.0}}},
        {"NaN gain", {{1e9, 2e9}, {1.0, nan}}},
        {"infinite frequency", {{1e9, inf}, {1.0, 3.0}}},
        {"NaN frequency", {{nan, 2e9}, {1.0, 3.0}}},
        {"below 0 Hz", {{-1e3, 2e9}, {1.0, 3.0}}},
        {"null array with points", {{1e9, 2e9}, {1.0, 3.0}}, true},
        // Finite points whose gain change over frequency change is not: the slopes and every
        // value read would be NaN.
        {"points a denormal apart", {{0.0, 1e-305}, {1.0, 3.0}}},
        {"gain change beyond double range", {{1e9, 2e9}, {-1e308, 1e308}}},
        // A finite slope over points so close that the interval's cubic is not finite.
        {"points too close for the cubic", {{0.0, 1e-300}, {0.0, 1e-10}}},
    };
    for (const Case& k : cases) {
        Table bad = k.table;
        ExternalCorrectionTableType b = bad.c();
        if (k.nullFreqs) b.frequencies = nullptr;
        Table good{{1e9}, {7.0}};
        ExternalCorrectionTableType g = good.c();
        EXPECT_EQ(ec.Set(&g, &b, nullptr), 302) << k.what;
        EXPECT_NEAR(Values(ec, {1.5e9})[0], 2.0, 1e-12) << k.what << ": the earlier tables still apply";
    }
    // A disabled or empty table is not read at all.
    ExternalCorrectionTableType ignored{false, 3, nullptr, nullptr}, empty{true, 0, nullptr, nullptr};
    EXPECT_EQ(ec.Set(&ignored, &empty, nullptr), 0);
    EXPECT_EQ(Values(ec, {1.5e9})[0], 0.0);

    DSPL::VecReal64 out;
    EXPECT_EQ(ec.Get(out, Grid({1e9, 2e9})), 302) << "the grids are symmetric: an odd length";
    EXPECT_EQ(ec.Get(out, Grid({nan})), 302);
}

// Set on the caller's thread while a measurement thread reads: every read sees one whole set
// of tables (all 1 dB or all 2 dB), never a mixture or a table being built.
TEST(ExternalCorrectionThreads, SetWhileAnotherThreadGets) {
    ExternalCorrection ec(nullptr);
    Table one{{0.0, 1e9, 3e9}, {1.0, 1.0, 1.0}}, two{{1e6, 2e9}, {2.0, 2.0}};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, reads{0};
    {
        ExternalCorrectionTableType t = one.c();
        ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    }
    std::thread reader([&] {
        DSPL::VecReal64 grid(101), out;
        for (DSPL::Int32 i = 0; i < grid.GetSize(); ++i) grid[i] = 1e8 + 4e7 * i;
        while (!done.load() || reads.load() < 50) {
            if (ec.Get(out, grid) != 0 || out.GetSize() != grid.GetSize()) ++bad;
            const double level = std::round(out.GetSize() > 0 ? out[0] : -1.0);
            if (level != 1.0 && level != 2.0) ++bad;
            for (DSPL::Int32 i = 0; i < out.GetSize(); ++i) {
                if (std::fabs(out[i] - level) > 1e-9) ++bad;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ExternalCorrectionTableType t = (i % 2 ? one : two).c();
        ASSERT_EQ(ec.Set(&t, nullptr, nullptr), 0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
