// The larger series' product part of the device object: the first LO and the external
// reference switch with its lock wait (on a simulated clock).

#include <gtest/gtest.h>

#include <algorithm>

#include "oxv200/DataManager200.h"
#include "oxv200/Larger200Bench.h"

using namespace hw200test;

namespace {

constexpr std::uint16_t kStickyLockReg = 0x1B;  // bit 0: reference clock lost lock (latched)

// The bench unit is declared before the data manager, which takes its RF control and hardware
// model by reference. The wait hooks capture this object's address, so a copied Product would
// still move the clock of the first one.
struct Product {
    explicit Product(std::uint8_t board = 8) : u(Unit(board)), dm(*u.bench.rf, *u.hw) {
        // Waiting moves the clock and takes no real time, so the five-second time-out below ends
        // at once.
        dm.SetWaitHooks({[this] { return now; }, [this](std::uint32_t ms) { now += std::chrono::milliseconds(ms); }});
    }
    int StickyReads() const {
        const auto log = u.bench.Log();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const rfbench::Access& a) {
            return a.kind == 'R' && a.address == kStickyLockReg;
        }));
    }
    Larger200 u;
    OXV200_API::DataManager200 dm;
    std::chrono::steady_clock::time_point now{};
};

}  // namespace

TEST(DataManager200, FirstSwitchIsFullAndARepeatTouchesNothing) {
    Product p;
    ASSERT_EQ(p.dm.SetExternalRefEnable(false), 0);
    // The flag is latched, so one read cannot tell a past loss of lock from a present one.
    EXPECT_GE(p.StickyReads(), 2);
    EXPECT_GE(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 200);
    EXPECT_LE(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 203);
    // An emptied log makes the counts below belong to the repeated call alone.
    p.u.bench.Clear();
    ASSERT_EQ(p.dm.SetExternalRefEnable(false), 0);
    EXPECT_TRUE(p.u.bench.Writes().empty());
    EXPECT_EQ(p.StickyReads(), 0);
    // Starts at the opposite value, so a call that leaves the output alone fails the test.
    bool enabled = true;
    ASSERT_EQ(p.dm.GetExternalRefEnable(&enabled), 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(p.dm.GetExternalRefEnable(nullptr), 302);
}

TEST(DataManager200, StableExternalReferenceLocksAfterTwoHundredMilliseconds) {
    Product p;
    ASSERT_EQ(p.dm.SetExternalRefEnable(true), 0);
    EXPECT_TRUE(p.u.bench.rf->GetExtRefSelect());
    EXPECT_GE(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 200);
    EXPECT_LE(p.dm.GetLastElapsedExtRefLockTimeMilliseconds(), 203);
}

TEST(DataManager200, NeverClearingFlagTimesOut) {
    Product p;
    // The bit stays set in the bench however often it is read, so the wait runs to its limit.
    p.u.bench.Set(kStickyLockReg, 1);
    EXPECT_EQ(p.dm.SetExternalRefEnable(true), 3009);
    const auto elapsed = p.dm.GetLastElapsedExtRefLockTimeMilliseconds();
    EXPECT_GT(elapsed, 5000 - 1);
    EXPECT_LE(elapsed, 5002);
    // The switch itself has been made: after 3009 the external reference is still the one
    // selected.
    bool enabled = false;
    ASSERT_EQ(p.dm.GetExternalRefEnable(&enabled), 0);
    EXPECT_TRUE(enabled);
    // Back to the internal reference: a time-out there is not reported.
    EXPECT_EQ(p.dm.SetExternalRefEnable(false), 0);
}

TEST(DataManager200, FirstLOComesFromItsSynthesizer) {
    Product rev1(8);
    rev1.dm.SetLO1Freq(5.6e9);
    // The reported frequency has to equal what the synthesizer gives, while the request is met
    // within 10 Hz. Board 8 is read through getPLL, board 4 through getLO1.
    EXPECT_EQ(rev1.dm.GetLO1Freq(), rev1.u.bench.rf->getPLL()->GetLOFreq());
    EXPECT_NEAR(rev1.dm.GetLO1Freq(), 5.6e9, 10.0);
    Product rev0(4);
    rev0.dm.SetLO1Freq(5.6e9, 980e6, false);
    EXPECT_EQ(rev0.dm.GetLO1Freq(), rev0.u.bench.rf->getLO1()->GetLOFreq());
    EXPECT_NEAR(rev0.dm.GetLO1Freq(), 5.6e9, 10.0);
}
