// IQ data reads beside other work, through the public header on emulated units: a caller
// polling IQBLK_WaitForIQDataReady on one thread while stepped spectrum traces run on another
// (every trace completes with status 0 and shows the scene's tone at its place; every poll
// answers 0 with what is ready, or 303 only while a trace's reader holds the gate), and a long IQ
// record converted on one thread while another retunes and reads a getter (they return while
// the conversion is still under way, and the converted record shows the tone of the tuning it
// was taken at). Each scenario runs in a child process with a hang guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/SceneUnits.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_test::ChildCase;

using namespace oxv_test::scene;



void OnUnit(Unit unit, const std::function<void()>& body) {
    oxv_emu::InstrumentDescription d = unit == Unit::Compact
                                           ? oxv_emu::Compact("B089001")
                                           : oxv_emu::LargerUnit(oxv_emu::LargerRange::Max18GHz, true, 9, "C089001");
    d.rfScene = oxv_emu::RfScene{{{kToneHz, kToneDbm, 0.3}}, -160.0};
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> instrument = usb.Plug(d);
    ASSERT_EQ(DEVICE_Connect(0), 0);
    [&] {
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
        body();
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_TRUE(usb.Misuse().empty());
}

// ---- a readiness poll beside stepped traces ----

void SteppedTracesBesideAPoll() {
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    s.span = 500e6;
    s.rbw = 1e6;
    s.traceLength = 801;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    ASSERT_GT(s.actualFreqStepSize, 0.0);
    const double bin = (kToneHz - s.actualStartFreq) / s.actualFreqStepSize;

    // The poller judges every poll. One made while no trace is under way answers 0: before the
    // first trace nothing is ready, after a trace its last step's record is (the stepped
    // trace's list holds it, with that step's header). One that overlaps a trace, whose
    // measurement thread waits for the same data gate and takes the list's records through it
    // (two readers at once), answers 0 (ready as the list's records come and go) or finds the
    // gate taken (303). After the traces it polls on alone until it has made kQuietPolls polls
    // that overlapped no trace.
    constexpr int kQuietPolls = 50;
    std::atomic<bool> done{false};
    std::atomic<bool> tracing{false};
    std::atomic<int> traceEpoch{0};  // counts the starts and ends of traces
    std::atomic<int> polls{0};
    std::atomic<int> quietPolls{0};
    std::atomic<int> wrong{0};
    std::atomic<ReturnStatus> firstWrong{0};
    std::atomic<bool> firstWrongReady{false};
    std::atomic<bool> firstWrongQuiet{false};
    std::thread poller([&] {
        while (!done.load()) {
            const int epoch = traceEpoch.load();
            const bool tracingBefore = tracing.load();
            bool ready = false;
            const ReturnStatus status = IQBLK_WaitForIQDataReady(2, &ready);
            const bool quiet = !tracingBefore && !tracing.load() && traceEpoch.load() == epoch;
            const bool right = quiet ? status == 0 && ready == (epoch > 0) : status == 0 || status == 303;
            if (!right && wrong.fetch_add(1) == 0) {
                firstWrong = status;
                firstWrongReady = ready;
                firstWrongQuiet = quiet;
            }
            if (quiet) ++quietPolls;
            ++polls;
        }
    });
    struct Join {  // also when a trace's check ends the loop
        std::atomic<bool>& done;
        std::thread& thread;
        ~Join() {
            done.store(true);
            if (thread.joinable()) thread.join();
        }
    } join{done, poller};
    constexpr int kTraces = 20;
    for (int i = 0; i < kTraces; ++i) {
        SCOPED_TRACE("trace " + std::to_string(i));
        tracing = true;
        ++traceEpoch;
        ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
        bool ready = false;
        ReturnStatus status = 0;
        for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready && status == 0; ++w) {
            status = SPECTRUM_WaitForTraceReady(200, &ready);
        }
        ASSERT_EQ(status, 0) << "the trace ended with a failure";
        ASSERT_TRUE(ready);
        ++traceEpoch;
        tracing = false;
        std::vector<float> trace(801);
        int n = 0;
        ASSERT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, static_cast<int>(trace.size()), trace.data(), &n), 0);
        ASSERT_EQ(n, 801);
        const auto peak = std::max_element(trace.begin(), trace.begin() + n);
        const double at = static_cast<double>(peak - trace.begin());
        EXPECT_LE(std::abs(at - bin), 2.0) << "the peak at point " << at << ", the tone at " << bin;
        EXPECT_NEAR(*peak, kToneDbm, 6.0);
    }
    const int quietBefore = quietPolls.load();
    const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (quietPolls.load() < quietBefore + kQuietPolls && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    poller.join();
    EXPECT_GT(polls.load(), kTraces) << "the poll ran beside the traces";
    EXPECT_GE(quietPolls.load(), quietBefore + kQuietPolls) << "the polls after the traces";
    EXPECT_EQ(wrong.load(), 0) << "polls that answered otherwise; the first: status " << firstWrong.load()
                               << (firstWrongReady.load() ? ", ready" : ", not ready")
                               << (firstWrongQuiet.load() ? ", beside no trace" : ", beside a trace");
    EXPECT_EQ(SPECTRUM_SetEnable(false), 0);
}

TEST(DataReadsBesideWork, AReadinessPollLeavesEverySteppedTraceWhole) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit) + ", a readiness poll beside stepped traces",
                         [unit] { OnUnit(unit, SteppedTracesBesideAPoll); }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 2);
}

// ---- a long conversion beside a retune and a getter ----

// A record of 4 M samples is taken at the scene's centre and converted on a thread of its own;
// meanwhile another thread retunes (1 MHz down and back, over and over) and reads the sample
// rate. Neither waits for the conversion: retunes complete while it runs (one that came before
// the reader took the record could complete even if the conversion held the tuning, a second
// could not). The record, converted across the retunes, is of the tuning it was taken at.
void ConversionBesideRetunes() {
    ASSERT_EQ(IQBLK_SetIQBandwidth(10e6), 0);
    int maxLength = 0;
    ASSERT_EQ(IQBLK_GetMaxIQRecordLength(&maxLength), 0);
    const int length = std::min(maxLength, 4 << 20);
    ASSERT_GE(length, 1 << 20);
    ASSERT_EQ(IQBLK_SetIQRecordLength(length), 0);
    double rate = 0.0;
    ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 200 && !ready; ++w) ASSERT_EQ(IQBLK_WaitForIQDataReady(200, &ready), 0);
    ASSERT_TRUE(ready);

    std::vector<Cplx32> pairs(static_cast<std::size_t>(length));
    std::atomic<bool> started{false};
    std::atomic<bool> converted{false};
    ReturnStatus conversion = -1;
    int count = 0;
    std::thread reader([&] {
        started.store(true);
        conversion = IQBLK_GetIQDataCplx(pairs.data(), &count, length);
        converted.store(true);
    });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{reader};
    while (!started.load()) std::this_thread::yield();
    int during = 0;  // retunes and getter reads that returned while the conversion ran
    for (int i = 0; !converted.load(); ++i) {
        EXPECT_EQ(CONFIG_SetCenterFreq(i % 2 == 0 ? kCentre - 1e6 : kCentre), 0);
        double rateNow = 0.0;
        EXPECT_EQ(IQBLK_GetIQSampleRate(&rateNow), 0);
        if (!converted.load()) ++during;
    }
    reader.join();
    EXPECT_GE(during, 2) << "the retunes and the getter waited for the conversion";
    ASSERT_EQ(conversion, 0);
    ASSERT_EQ(count, length);
    std::vector<oxv_test::Cplx> x(1u << 16);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = {pairs[i].i, pairs[i].q};
    const oxv_test::Measured m = oxv_test::StrongestTone(x, rate);
    EXPECT_NEAR(m.offsetHz, kToneHz - kCentre, 2.0 * rate / static_cast<double>(x.size()))
        << "the record is of the tuning it was taken at";
    EXPECT_NEAR(m.levelDbm, kToneDbm, 6.0);
}

TEST(DataReadsBesideWork, ALongConversionHoldsNoRetuneOrGetter) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit) + ", a long conversion beside a retune", [unit] { OnUnit(unit, ConversionBesideRetunes); }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 2);
}

}  // namespace
