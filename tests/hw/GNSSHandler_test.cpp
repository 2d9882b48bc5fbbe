// The GNSS handler in simulated seconds: a host whose clock, 1PPS stamps, DAC and reference
// time the test controls (the oscillator is the emulator's model), then a short real-time run
// of the handler thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "emulator/GnssReceiver.h"
#include "dspl/infra/EngineeringDir.h"
#include "hw/GNSSHandler.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using OXV_API::GNSSHandler;

// Stamp ticks per second. One tick is about 8.9 ns, which is the finest pulse error the handler
// can see.
constexpr std::uint64_t kRate = 112000000;

// Takes calendar values as people write them, while tm counts years from 1900 and months from 0.
// timegm reads the fields as UTC, so the results do not depend on the machine's time zone.
std::time_t Utc(int year, int month, int day, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return timegm(&t);
}

// Stands in for the instrument: tests set the fields, the handler reads them through the
// overrides, and what it writes back is recorded for the checks. Nothing here locks, so while a
// handler thread runs a test should leave the fields alone.
struct FakeHost : GNSSHandler::Host {
    int product = 0;
    double now = 1000.0;
    std::time_t system = Utc(2026, 12, 31, 12, 0, 0);
    std::uint32_t dac = 2048;
    int dacWrites = 0;
    std::optional<std::uint64_t> pulse;
    std::string text;
    int refSource = 0;
    // Far in the past, so the reference time looks about 1e9 seconds old until the handler sets
    // it.
    double refSetAt = -1e9;
    struct RefTime {
        std::int64_t sec;
        std::uint64_t nsec;
        std::uint64_t stamp;
    };
    std::optional<RefTime> refTime;
    int ppsEnableCalls = 0;
    bool realClock = false;

    int Product() override { return product; }
    int HwVersion() override { return 3; }
    std::uint64_t TimestampRate() override { return kRate; }
    std::uint32_t GetRefOscDac() override { return dac; }
    void SetRefOscDac(std::uint32_t v) override {
        dac = v;
        ++dacWrites;
    }
    bool ReceiverEnabled() override { return true; }
    // Hands over all waiting text once. The swap moves the caller's old content into the member,
    // so the clear is needed or that content would come back on the next read.
    bool ReadText(std::string& out) override {
        out.swap(text);
        text.clear();
        return !out.empty();
    }
    void PurgeText() override { text.clear(); }
    // A pulse is delivered once and then forgotten; a later pass without a new pulse gets false
    // and leaves the stamp alone.
    bool Read1Pps(std::uint64_t& stamp) override {
        if (!pulse) return false;
        stamp = *pulse;
        pulse.reset();
        return true;
    }
    void Set1PPsEnable(bool) override { ++ppsEnableCalls; }
    int RefTimeSource() override { return refSource; }
    double SecondsSinceRefTimeSet() override { return NowSec() - refSetAt; }
    // Besides recording the call, this changes what RefTimeSource and SecondsSinceRefTimeSet
    // report. Tests that start a second handler on the same host therefore put refSource back to 0
    // first.
    void SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t stamp) override {
        refTime = RefTime{sec, nsec, stamp};
        refSource = 2;
        refSetAt = NowSec();
    }
    double NowSec() override {
        return realClock ? std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()
                         : now;
    }
    std::time_t SystemTimeUtc() override { return system; }
};

// The handler keeps using the host it was built on, so host is declared first and is destroyed
// last.
struct Handler : ::testing::Test {
    FakeHost host;
    std::optional<GNSSHandler> handler;
    void Start(int product = 0) {
        host.product = product;
        // Emplacing destroys any earlier handler, so a loop can call Start again and get fresh
        // lock, events and counts. The host's fields carry over. Without the thread, work happens
        // only in RunPass.
        handler.emplace(host);
        handler->StartWithoutThread();
    }
    // Product 1 gets its text from the host's receiver port, the others through the external
    // message call, so the same test can drive both paths.
    void Feed(const std::string& text) {
        if (host.product == 1) {
            host.text += text;
        } else {
            handler->SetDataExternalNavMessage(text.c_str());
        }
    }
    // One second: a fix sentence, then the pulse of the next second.
    void Second(const std::string& fix, std::uint64_t stamp) {
        // The order matters: the fix needs a pass of its own before the pulse arrives, because the
        // pulse is dated from the fix already held, as that fix's second plus one.
        host.now += 1.0;
        Feed(fix);
        handler->RunPass();
        host.pulse = stamp;
        handler->RunPass();
    }
    bool Locked() {
        bool locked = false;
        handler->GetStatusRxLock(&locked);
        return locked;
    }
};

const std::string kRmcExample = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
const std::string kGgaExample = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

TEST_F(Handler, NmeaChecksumsDecideWhetherAFixCounts) {
    Start();
    handler->SetEnableTimeRefAlign(true);  // the compact series processes nothing otherwise
    Feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a\r\n");
    handler->RunPass();
    EXPECT_FALSE(Locked()) << "lower-case checksum digits do not pass";
    // The same sentence split over two deliveries, with upper-case digits.
    Feed(kRmcExample.substr(0, 20));
    handler->RunPass();
    // The first 20 characters end inside the latitude, after 4807, so the pass in between has to
    // keep the unfinished sentence for this half to complete.
    Feed(kRmcExample.substr(20));
    handler->RunPass();
    EXPECT_TRUE(Locked());
    // One event: the refused sentence left none, and the two halves count as a single sentence.
    EXPECT_EQ(handler->EventCount(), 1u);
}

// Times, days, months and years that no receiver sends are failed reads: the lock and the
// events go, whichever of GGA, RMC or ZDA carries them (a plain int conversion of these overflows).
TEST_F(Handler, ImpossibleTimesAndDatesAreFailedReads) {
    using oxv_emu::GnssReceiver;
    const std::string bad[] = {
        "GPGGA,1e300,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
        "GPGGA,-1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
        "GPGGA,240000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
        "GPGGA,inf,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
        "GPRMC,nan,A,4807.038,N,01131.000,E,0,0,311226,,",
        "GPRMC,123519,A,4807.038,N,01131.000,E,0,0,321226,,",   // day 32
        "GPRMC,123519,A,4807.038,N,01131.000,E,0,0,001226,,",   // day 0
        "GPRMC,123519,A,4807.038,N,01131.000,E,0,0,311326,,",   // month 13
        "GPZDA,123519.00,300000,12,2026,00,00",
        "GPZDA,123519.00,0,12,2026,00,00",
        "GPZDA,123519.00,31,13,2026,00,00",
        "GPZDA,123519.00,31,12,10000,00,00",
        "GPZDA,123519.00,31,12,99999999999999999999,00,00",
        "GPZDA,nan,31,12,2026,00,00",
    };
    for (int product : {0, 1})  // the external-message path and the instrument's aux text
    for (const std::string& body : bad) {
        Start(product);
        handler->SetEnableTimeRefAlign(true);
        // A good fix comes first so that there is a lock and an event to lose; without it the
        // checks below would hold even if the bad sentence were ignored.
        Feed(kGgaExample);
        handler->RunPass();
        ASSERT_TRUE(Locked());
        Feed(GnssReceiver::Sentence(body));
        handler->RunPass();
        EXPECT_FALSE(Locked()) << product << " " << body;
        EXPECT_EQ(handler->EventCount(), 0u) << product << " " << body;
    }
    // The edges that are good still count.
    for (const char* body : {"GPZDA,235959.99,31,12,9999,00,00", "GPZDA,000000,1,1,0,00,00",
                             "GPRMC,000000,A,4807.038,N,01131.000,E,0,0,010100,,"}) {
        Start();
        handler->SetEnableTimeRefAlign(true);
        Feed(kGgaExample);
        handler->RunPass();
        Feed(GnssReceiver::Sentence(body));
        handler->RunPass();
        EXPECT_TRUE(Locked()) << body;
        // One event from the GGA and one from the edge sentence, so the latter was accepted and
        // not merely skipped.
        EXPECT_EQ(handler->EventCount(), 2u) << body;
    }
}

TEST_F(Handler, GgaWithoutFixUnlocksAndClearsTheEvents) {
    Start();
    handler->SetEnableTimeRefAlign(true);  // the compact series processes nothing otherwise
    Feed(kGgaExample);
    handler->RunPass();
    ASSERT_TRUE(Locked());
    // The only changes that matter here are the time and the fix quality, 0 in place of 1. The
    // checksum is valid, so the sentence is read and its lack of a fix is what unlocks.
    Feed(oxv_emu::GnssReceiver::Sentence("GPGGA,123520,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"));
    handler->RunPass();
    EXPECT_FALSE(Locked());
    EXPECT_EQ(handler->EventCount(), 0u);
}

TEST_F(Handler, LockTimesOutAfterFiveSecondsWithoutAFix) {
    Start();
    handler->SetEnableTimeRefAlign(true);  // the compact series processes nothing otherwise
    Feed(kGgaExample);
    handler->RunPass();
    host.now += 4.9;
    handler->RunPass();
    EXPECT_TRUE(Locked());
    // Now 5.1 s after the fix, past the limit of five. The lock is dropped by the pass that
    // follows, not by the clock moving.
    host.now += 0.2;
    handler->RunPass();
    EXPECT_FALSE(Locked());
}

TEST_F(Handler, RmcFixThenPulseSetsTheReferenceTime) {
    Start();
    handler->SetEnableTimeRefAlign(true);
    const std::uint64_t s = 5'000'000'000ull;
    Second(oxv_emu::GnssReceiver::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,311226,003.1,W"), s);
    ASSERT_TRUE(host.refTime.has_value());
    // The fix says 12:35:19 and the pulse after it marks the start of the next second, so stamp s
    // is tied to 12:35:20.
    EXPECT_EQ(host.refTime->sec, Utc(2026, 12, 31, 12, 35, 19) + 1);
    EXPECT_EQ(host.refTime->nsec, 0u);
    EXPECT_EQ(host.refTime->stamp, s);
    bool aligned = false;
    handler->GetStatusTimeRefAlign(&aligned);
    EXPECT_TRUE(aligned);
    EXPECT_EQ(host.ppsEnableCalls, 1) << "the compact series arms the footer 1PPS when alignment is enabled";
}

TEST_F(Handler, FixFractionsBecomeNanosecondsAndANegativeFractionBorrowsASecond) {
    struct Case {
        const char* time;
        std::time_t expectedSec;
        std::uint64_t expectedNsec;
    };
    // For 12:35:19.995 the nearest whole second is 20 with -0.005 left. The pulse adds one second,
    // giving 21 - 0.005, and since nanoseconds are unsigned a second is borrowed: 20 s and
    // 995000000 ns.
    const Case cases[] = {
        {"123519.250", Utc(2026, 12, 31, 12, 35, 19) + 1, 250000000u},
        // 0.995 splits into the next whole second and -0.005.
        {"123519.995", Utc(2026, 12, 31, 12, 35, 20) + 1 - 1, 995000000u},
    };
    for (const Case& c : cases) {
        host.refTime.reset();
        host.refSource = 0;
        Start();
        handler->SetEnableTimeRefAlign(true);
        Second(oxv_emu::GnssReceiver::Sentence(std::string("GPRMC,") + c.time + ",A,4807.038,N,01131.000,E,0,0,311226,,"),
               7'000'000'000ull);
        ASSERT_TRUE(host.refTime.has_value()) << c.time;
        EXPECT_EQ(host.refTime->sec, c.expectedSec) << c.time;
        // The fraction passes through floating point, so 2 ns of rounding is allowed; the whole
        // seconds must match exactly.
        EXPECT_NEAR(static_cast<double>(host.refTime->nsec), static_cast<double>(c.expectedNsec), 2.0) << c.time;
    }
}

TEST_F(Handler, LoneGgaTakesTheSystemDateOnlyOnTheSameSideOfNoon) {
    const std::string gga = oxv_emu::GnssReceiver::Sentence("GPGGA,235958,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    // Both times are after noon, so the system's 31 December is taken as the date of the GGA.
    host.system = Utc(2026, 12, 31, 23, 59, 59);
    Start();
    handler->SetEnableTimeRefAlign(true);
    Second(gga, 9'000'000'000ull);
    ASSERT_TRUE(host.refTime.has_value());
    EXPECT_EQ(host.refTime->sec, Utc(2026, 12, 31, 23, 59, 58) + 1);

    host.refTime.reset();
    host.refSource = 0;
    // Three seconds after the fix, but the system date is already 1 January. Joining it to
    // 23:59:58 would set the time almost a day ahead, so no reference time is set at all.
    host.system = Utc(2027, 1, 1, 0, 0, 1);
    Start();
    handler->SetEnableTimeRefAlign(true);
    Second(gga, 9'000'000'000ull);
    EXPECT_FALSE(host.refTime.has_value());
}

TEST_F(Handler, GgaTakesTheDateOfTheRmcOfItsOwnSecondOnly) {
    // On the same side of noon as the GGA, so the system date is usable whenever the RMC's date is
    // not taken.
    host.system = Utc(2026, 6, 15, 12, 30, 0);
    const std::string gga = oxv_emu::GnssReceiver::Sentence("GPGGA,120001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    // The RMC is dated 2 March 2024. One second before the GGA it lends that date; two seconds
    // before, it is too old and the system's 15 June 2026 is used.
    const struct {
        const char* rmcTime;
        std::time_t expected;
    } cases[] = {{"120000", Utc(2024, 3, 2, 12, 0, 1) + 1}, {"115959", Utc(2026, 6, 15, 12, 0, 1) + 1}};
    for (const auto& c : cases) {
        host.refTime.reset();
        host.refSource = 0;
        Start();
        handler->SetEnableTimeRefAlign(true);
        Feed(oxv_emu::GnssReceiver::Sentence(std::string("GPRMC,") + c.rmcTime + ",A,4807.038,N,01131.000,E,0,0,020324,,"));
        Second(gga, 11'000'000'000ull);
        ASSERT_TRUE(host.refTime.has_value()) << c.rmcTime;
        EXPECT_EQ(host.refTime->sec, c.expected) << c.rmcTime;
    }
}

TEST_F(Handler, StampDifferencesLessThanHalfASecondApartFail) {
    Start();
    // A quarter of a second rounds to no whole seconds, so there is nothing to measure against and
    // both results are -1.
    const auto d = handler->_getTimestampDiff(1000, 1000 + kRate / 4);
    EXPECT_EQ(d.seconds, -1);
    EXPECT_EQ(d.offset, -1.0);
    // Rounded to the nearest second this is 3 with 7 ticks missing. The offset is relative to the
    // whole span: -7 / 336000000, about -2.1e-8.
    const auto e = handler->_getTimestampDiff(1000, 1000 + 3 * kRate - 7);
    EXPECT_EQ(e.seconds, 3);
    EXPECT_EQ(e.remainder, -7);
    EXPECT_DOUBLE_EQ(e.offset, -7.0 / (3.0 * kRate));
    // These stamps are exactly one second apart, yet the call fails: the first stamp is 0.
    EXPECT_EQ(handler->_getTimestampDiff(0, kRate).seconds, -1);
}

// Discipline in simulated seconds: the fix of each second keeps the lock, the pulse comes
// from the oscillator model.
struct Discipline : Handler {
    oxv_emu::GnssReceiver oscillator;
    int second = 0;
    void Tick() {
        ++second;
        // The model gets the DAC value before it makes the next pulse, which closes the loop: a
        // correction made in one second shows in the pulse of the next.
        oscillator.SetDac(host.dac);
        char body[96];
        // Builds hhmmss from 12:00:00. Second 75 gives 120000 + 15 + 100 = 120115, or 12:01:15;
        // this holds for runs shorter than an hour.
        std::snprintf(body, sizeof body, "GPGGA,%06d,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
                      120000 + second % 60 + second / 60 * 100);
        Second(oxv_emu::GnssReceiver::Sentence(body), oscillator.NextPulse());
    }
    int State() {
        int state = 0, quality = 0;
        handler->GetStatusFreqRefCorrection(&state, &quality);
        return state;
    }
};

TEST_F(Discipline, ExactPulsesChangeNothing) {
    oscillator.SetOscillator(kRate, 2048, 1e-7);
    Start();
    ASSERT_TRUE(handler->SetEnableFreqRefCorrection(1, true));
    for (int i = 0; i < 12; ++i) Tick();
    EXPECT_EQ(host.dacWrites, 0);
    // Preset to 1 so that the 0.0 checked below has to come from the handler.
    double offset = 1;
    handler->GetStatusFreqRefCorrectionOffset(&offset, nullptr);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(State(), 2) << "TRACKING";
}

TEST_F(Discipline, AJumpingPulseRestartsTheMeasurement) {
    oscillator.SetOscillator(kRate, 2048, 1e-7);
    Start();
    handler->SetEnableFreqRefCorrection(1, true);
    for (int i = 0; i < 4; ++i) Tick();
    ASSERT_EQ(handler->PpsCount(), 4u);
    // The extra 3e-5 s is 3360 ticks, far more than an oscillator offset in these tests could
    // cause.
    oscillator.SetOscillator(kRate, 2048, 1e-7, 3e-5);  // this one second runs 1.00003 s
    Tick();
    // The late pulse is not thrown away; it becomes the first of the new measurement.
    EXPECT_EQ(handler->PpsCount(), 1u);
}

TEST_F(Discipline, OffsetOfOnePartPerMillionIsCorrectedAtFiveSeconds) {
    oscillator.SetOscillator(kRate, 2038, 1e-7);  // DAC 2048 runs +1e-6
    Start();
    handler->SetEnableFreqRefCorrection(1, true);
    // Six pulses enclose five seconds. At +1e-6 they gather 5 * 112 = 560 extra ticks, and with
    // 1e-7 per DAC step the correction is ten steps down, from 2048 to 2038.
    for (int i = 0; i < 6; ++i) Tick();
    EXPECT_EQ(host.dac, 2038u);
    int state = 0, quality = 0;
    handler->GetStatusFreqRefCorrection(&state, &quality);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(quality, 1);
}

TEST_F(Discipline, ClosedLoopReachesTheBestQualityAndHoldStaysPut) {
    // The DAC starts seven steps too high, an offset of 7e-7. The 1.5e-9 s of disturbance is about
    // a sixth of a tick, so it can move a stamp by one tick at most.
    oscillator.SetOscillator(kRate, 2041, 1e-7, 1.5e-9);
    Start();
    handler->SetEnableFreqRefCorrection(1, true);
    int quality = 0;
    for (int i = 0; i < 90 && quality != 3; ++i) {
        Tick();
        int state = 0;
        handler->GetStatusFreqRefCorrection(&state, &quality);
    }
    EXPECT_EQ(quality, 3);
    double offset = 1;
    handler->GetStatusFreqRefCorrectionOffset(&offset, nullptr);
    // A quarter of one DAC step, so no neighbouring setting would be closer.
    EXPECT_LT(std::fabs(offset), 2.5e-8);
    EXPECT_EQ(host.dac, 2041u);

    ASSERT_TRUE(handler->SetEnableFreqRefCorrection(3, false));
    const std::uint32_t held = host.dac;
    // The held DAC is now 41 steps off, an offset of 4.1e-6. Under control 1 that would be
    // corrected within these 12 seconds, so an unchanged DAC shows that the hold works.
    oscillator.SetOscillator(kRate, 2000, 1e-7);  // a large offset appears
    for (int i = 0; i < 12; ++i) Tick();
    EXPECT_EQ(State(), 4) << "HOLDING-INT";
    EXPECT_EQ(host.dac, held);
}

TEST_F(Handler, ControlsOutsideZeroToThreeAreRefused) {
    Start();
    EXPECT_FALSE(handler->SetEnableFreqRefCorrection(4, true));
    EXPECT_FALSE(handler->SetEnableFreqRefCorrection(-1, true));
}

TEST_F(Handler, StopEndsAWaitForAPendingControlChange) {
    Start();
    ASSERT_TRUE(handler->SetEnableFreqRefCorrection(1, true));  // pending until a pass
    // No pass runs in this test, so the first change stays pending and this second call waits.
    // Only StopHandler can release it, and if it did not, the join below would hang.
    std::thread setter([&] { handler->SetEnableFreqRefCorrection(0, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handler->StopHandler();
    setter.join();
    EXPECT_FALSE(handler->Running());
}

TEST_F(Handler, ThreadTakesExternalTextAndStopsAtOnce) {
    // Nobody advances the simulated time while the thread runs, so the host switches to the steady
    // clock.
    host.realClock = true;
    host.product = 0;
    handler.emplace(host);
    handler->StartHandler();
    handler->SetEnableTimeRefAlign(true);
    handler->SetDataExternalNavMessage(kGgaExample.c_str());
    bool locked = false;
    // Polls until the thread has taken the text; the guard only bounds a failing run, and a good
    // one leaves as soon as the lock shows.
    for (const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
         !locked && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        handler->GetStatusRxLock(&locked);
    }
    EXPECT_TRUE(locked);
    const auto before = std::chrono::steady_clock::now();
    handler->StopHandler();
    EXPECT_LT(std::chrono::steady_clock::now() - before, oxv_test::kHangGuard);
    // Stopping also drops the lock, so a stopped handler does not go on reporting an old fix.
    handler->GetStatusRxLock(&locked);
    EXPECT_FALSE(locked);
}

// The debug control file names a file of the engineering directory: it is created there (not
// beside the process), and a name that could leave the directory, a link or a FIFO give no
// debug file and leave every other file alone.
TEST(GnssDebugControls, OutputIsAFileOfTheEngineeringDirectoryOrNothing) {
    oxv_test::TempDir engineering, cwd, elsewhere;
    // Declared after the directories, so it is destroyed before the directory it points into.
    oxv_test::ScopedWorkingDir inCwd(cwd.path());
    DSPL::EngineeringDir::Set(engineering.path());
    const auto control = engineering.path() / "gnssctl.txt";
    const auto victim = elsewhere.path() / "victim.txt";
    oxv_test::WriteFileBytes(victim, "keep");
    std::filesystem::create_symlink(victim, engineering.path() / "link.txt");
    FakeHost host;
    // Resets the controls before each handler is built so that the control file is read anew.
    // Starting and stopping is enough to write the header line. An empty text leaves the control
    // path as it is, which the FIFO case needs.
    const auto start = [&](const std::string& controlText) {
        if (!controlText.empty()) oxv_test::WriteFileBytes(control, controlText);
        GNSSHandler::ResetDebugControlsForTesting();
        GNSSHandler handler(host);
        handler.StartHandler();
        handler.StopHandler();
    };

    start("1\ngnss-debug.txt\n");
    EXPECT_NE(oxv_test::ReadFileBytes(engineering.path() / "gnss-debug.txt").find("GNSS HANDLER START"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "gnss-debug.txt"));

    for (const std::string& name : {victim.string(), std::string("../victim.txt"), std::string("link.txt")}) {
        start("1\n" + name + "\n");
        EXPECT_EQ(oxv_test::ReadFileBytes(victim), "keep") << name;
    }
    // The link itself must survive too: it was neither followed nor replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(engineering.path() / "link.txt"));

    // A FIFO as the control file: the start does not wait for a writer.
    std::filesystem::remove(control);
    ASSERT_TRUE(oxv_test::MakeFifo(control));
    const auto before = std::chrono::steady_clock::now();
    start("");
    EXPECT_LT(std::chrono::steady_clock::now() - before, oxv_test::kHangGuard);
    // The directory setting is shared by the whole process and the temporary directory is about to
    // go, so it is cleared for the tests that follow.
    DSPL::EngineeringDir::Set({});
}

}  // namespace
