// The swept controllers against the scripted device: its producer thread feeds the swept
// consumer the frames of every acquisition once the RF transaction reaches the "hardware".

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "SweptDevice.h"
#include "measurements/swept/IQSwept.h"
#include "measurements/swept/IQTriggerConfig.h"
#include "measurements/swept/VNASwept.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using swept_test::Emission;
using swept_test::ScriptedDevice;

// Polls the condition once per millisecond on the calling thread and gives up with false when the
// limit has passed. The condition is tested before the deadline, so one that already holds
// succeeds even with a limit of zero. It reads state that other threads change, so whatever it
// calls has to be thread-safe.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = oxv_test::kHangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads in slices of 100 ms until a result arrives or the hang guard runs out. A null return lets
// a test fail at its assertion instead of blocking for good when the controller delivers nothing.
template <typename Controller, typename Result>
std::unique_ptr<Result> NextResult(Controller& controller) {
    std::unique_ptr<Result> result;
    const auto deadline = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while (controller.ResultQueue().Read(result, 100) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
    }
    return result;
}

std::unique_ptr<IQResult> NextIQ(IQSweptController& c) { return NextResult<IQSweptController, IQResult>(c); }
std::unique_ptr<VNAResult> NextVNA(VNASweptController& c) { return NextResult<VNASweptController, VNAResult>(c); }

// Gives each frequency the same 40 MHz bandwidth. The bandwidth list is sized before the
// frequencies are moved away, since afterwards the size of the source vector could no longer be
// relied on.
IQControllerAcquisitionConfig IQConfig(std::vector<double> frequencies, std::int32_t triggerMode = 0) {
    IQControllerAcquisitionConfig c;
    c.iqBandwidths.assign(frequencies.size(), 40e6);
    c.frequencies = std::move(frequencies);
    c.recordLength = 1000;
    c.triggerMode = triggerMode;
    return c;
}

// A gate the acquiring thread waits at until the test opens it.
class Gate {
public:
    // Records the arrival before blocking, so a test that calls WaitReached later still sees it.
    // The wait releases the mutex, which is what allows Open to get in. Once opened, the gate
    // stays open and later callers pass straight through.
    void Wait() {
        std::unique_lock lock(_m);
        _reached = true;
        _cv.notify_all();
        _cv.wait(lock, [this] { return _open; });
    }
    // When this returns, the acquiring thread stands inside the hook and makes no progress until
    // Open, so the test can arrange the device and the consumer around a known step.
    void WaitReached() {
        std::unique_lock lock(_m);
        _cv.wait(lock, [this] { return _reached; });
    }
    void Open() {
        std::lock_guard lock(_m);
        _open = true;
        _cv.notify_all();
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _reached = false;
    bool _open = false;
};

// Five results from three frequencies show the sweep wrapping back to its first step. The second
// start has to begin with its own start index, which also shows that no record of the first run is
// left over.
TEST(IQSweptController, SweepsFromTheStartIndexAndDeliversRecordsInStepOrder) {
    ScriptedDevice device;
    IQSweptController controller(device);
    const std::vector<double> freqs = {1e9, 2e9, 3e9};
    ASSERT_EQ(controller.StartAcquisitions(IQConfig(freqs), 7), 0);  // beyond the list: index 0
    std::vector<double> centres;
    for (int k = 0; k < 5; ++k) {
        auto result = NextIQ(controller);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
        // The device may supply more samples than the record needs; the result holds exactly the
        // 1000 that IQConfig asks for.
        EXPECT_EQ(result->iqSamples.GetSize(), 1000) << "cut to the record length";
        EXPECT_EQ(result->iqBandwidth, 40e6);
        centres.push_back(result->centerFrequency);
    }
    EXPECT_EQ(centres, (std::vector<double>{1e9, 2e9, 3e9, 1e9, 2e9}));
    controller.StopAcquisitions();
    EXPECT_FALSE(device.consumer.IsActive());
    // Stopping empties the queue, so results not read before the stop are lost.
    EXPECT_EQ(controller.ResultQueue().ElementsInBuffer(), 0u);

    ASSERT_EQ(controller.StartAcquisitions(IQConfig(freqs), 2), 0);
    auto first = NextIQ(controller);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->centerFrequency, 3e9);
    controller.StopAcquisitions();
}

// A status from either initialisation step comes back unchanged from StartAcquisitions. The two
// subclasses replace one step each, and the last case makes the real initialisation fail by taking
// the consumer away.
TEST(IQSweptController, StartFailuresReturnTheirStatusWithBothThreadsIdle) {
    struct FailingConsumerInit : IQSweptController {
        using IQSweptController::IQSweptController;
        ReturnStatus InitConsumer() override { return 3004; }
    };
    struct FailingControllerInit : IQSweptController {
        using IQSweptController::IQSweptController;
        ReturnStatus InitControllerImplementation(const IQControllerAcquisitionConfig&) override { return 302; }
    };
    ScriptedDevice device;
    {
        FailingConsumerInit controller(device);
        EXPECT_EQ(controller.StartAcquisitions(IQConfig({1e9}), 0), 3004);
        // A failed start leaves the controller stopped, so a caller may still call stop without
        // having to know whether the start succeeded.
        EXPECT_TRUE(controller.IsStopped());
        controller.StopAcquisitions();  // returns at once
    }
    {
        FailingControllerInit controller(device);
        EXPECT_EQ(controller.StartAcquisitions(IQConfig({1e9}), 0), 302);
        EXPECT_FALSE(device.consumer.IsActive());
        // The failure comes before the sweep begins, so no step was tuned.
        EXPECT_EQ(device.Prepares().size(), 0u);
    }
    device.withConsumer = false;
    IQSweptController controller(device);
    EXPECT_EQ(controller.StartAcquisitions(IQConfig({1e9}), 0), 302);
}

// Acquisition 1 fails while later steps are already announced. The controller has to go back to
// that step, acquire it and its successors again, and deliver one result per step. The gate and
// the held frames fix the moment at which the failure is noticed, which makes the list of tuned
// frequencies predictable.
TEST(IQSweptController, RetryReacquiresFromTheFailedStepInOrderThenContinues) {
    ScriptedDevice device;
    Gate gate;
    device.prepareHook = [&](int count) {
        if (count == 4) gate.Wait();
    };
    // the second acquisition gets one frame (flagged overrange) and loses the rest
    device.SetScript([](const Emission& e, int frame, std::vector<std::uint8_t>& bytes) {
        // Sequence numbers count from 0, so 1 is the second acquisition. Returning false withholds
        // a frame; after its flagged first frame the acquisition starves and is overtaken by the
        // next one.
        if (e.sequence != 1) return true;
        if (frame > 0) return false;
        Footer::SetFlags(bytes.data(), FooterFlag::kAdcOverrange);
        return true;
    });
    // Frames are held from before the start, so the failure cannot show up until step 4 is tuning
    // at the gate.
    device.HoldFrames(true);
    IQSweptController controller(device);
    const std::vector<double> freqs = {1e9, 2e9, 3e9, 4e9, 5e9};
    ASSERT_EQ(controller.StartAcquisitions(IQConfig(freqs), 0), 0);
    gate.WaitReached();  // steps 0..3 announced, step 4 is tuning
    device.HoldFrames(false);
    // The request has to be pending before the gate opens, otherwise step 4 could be acquired
    // normally and the expected order would change.
    ASSERT_TRUE(WaitUntil([&] { return device.consumer.GetRetryAcquisitionID().has_value(); }));
    EXPECT_EQ(device.consumer.GetRetryAcquisitionID()->acquisitionId, 1u);
    gate.Open();
    // The comparison below looks at ten tunings, so the sweep has to get that far before it is
    // stopped.
    ASSERT_TRUE(WaitUntil([&] { return device.Prepares().size() >= 10; }));

    std::vector<double> centres;
    for (int k = 0; k < 6; ++k) {
        auto result = NextIQ(controller);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
        centres.push_back(result->centerFrequency);
    }
    controller.StopAcquisitions();

    const auto prepares = device.Prepares();
    // The first five are the original sweep. The retry then goes back to 2e9 and runs through 5e9
    // again, after which the sweep wraps to 1e9. The 5e9 at position 4 was being tuned under the
    // pending request and is repeated at position 8.
    const std::vector<double> expected = {1e9, 2e9, 3e9, 4e9, 5e9, 2e9, 3e9, 4e9, 5e9, 1e9};
    ASSERT_GE(prepares.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(prepares[k].frequency, expected[k]) << k;
        // The flags of the failed acquisition reach the tuning of the step that is repeated,
        // position 5, and no other.
        EXPECT_EQ(prepares[k].retryStatus, k == 5 ? FooterFlag::kAdcOverrange : 0) << k;
    }
    // nothing lost, nothing doubled: every step once, in order
    EXPECT_EQ(centres, (std::vector<double>{1e9, 2e9, 3e9, 4e9, 5e9, 1e9}));
}

// A retry request can name an acquisition that the controller no longer remembers. It then has to
// drop the request and go on with the sweep, not start over from some guessed step.
TEST(IQSweptController, RetryForAnAcquisitionNoLongerInTheHistoryIsDropped) {
    ScriptedDevice device;
    Gate gate;
    device.prepareHook = [&](int count) {
        if (count == 3) gate.Wait();
    };
    IQSweptController controller(device);
    const std::vector<double> freqs = {1e9, 2e9, 3e9, 4e9, 5e9, 6e9};
    ASSERT_EQ(controller.StartAcquisitions(IQConfig(freqs), 0), 0);
    // Takes the results of steps 0 to 2, so that acquisition 0 is complete well before the late
    // request for it.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(NextIQ(controller));
    gate.WaitReached();
    // With the acquiring thread at the gate and no descriptor outstanding, the test can announce
    // an acquisition in its place without mixing it with real ones.
    ASSERT_TRUE(WaitUntil([&] { return device.consumer.IsFrameDescriptorListEmpty(); }));
    // a late request for acquisition 0, long complete and pruned from the history
    device.core.currentDescriptorId = 4000;
    SweptAcquisitionConfig stale;
    stale.acquisitionId = 0;
    // Two frames are announced but just one will come, which leaves the acquisition incomplete.
    stale.NumSamplesFromOffset = 2 * kSamplesPerFrame;
    stale.sampleIndex = 0;
    ASSERT_TRUE(device.consumer.SetCurrentFrameInfo(2, std::move(stale)));
    // Id 4000 gets one of its two frames, then 4001 moves the stream past it. This is how the
    // consumer is brought to ask for acquisition 0 again.
    for (std::uint16_t id : {4000, 4001}) {
        swept_test::FrameSpec spec;
        spec.id = id;
        auto frame = swept_test::MakeFrame(spec);
        device.consumer.CopyFrame(frame.data());
    }
    ASSERT_EQ(device.consumer.GetRetryAcquisitionID()->acquisitionId, 0u);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return device.Prepares().size() >= 8; }));
    auto next = NextIQ(controller);
    controller.StopAcquisitions();
    ASSERT_TRUE(next);
    // Step 3 at 4e9 was tuning while the request was pending and gives no result, so the next one
    // comes from a later step.
    EXPECT_GT(next->centerFrequency, 4e9) << "the sweep went on (the step tuned under the request is lost)";
    const auto prepares = device.Prepares();
    for (std::size_t k = 0; k < 8; ++k) {
        // Eight tunings run through the six frequencies and on to the first two again. A repeated
        // step would shift the rest of the sequence.
        EXPECT_EQ(prepares[k].frequency, freqs[k % freqs.size()]) << "nothing acquired again, " << k;
        EXPECT_EQ(prepares[k].retryStatus, 0) << k;
    }
}

// A paused consumer keeps the acquiring thread waiting for readiness. Stopping has to release that
// wait, or the stop would wait for a thread that cannot finish.
TEST(IQSweptController, StopReturnsWhileTheConsumerIsPaused) {
    ScriptedDevice device;
    IQSweptController controller(device);
    ASSERT_EQ(controller.StartAcquisitions(IQConfig({1e9, 2e9}), 0), 0);
    ASSERT_TRUE(NextIQ(controller));
    // The pause completes when the acquiring thread next checks for readiness, so a running sweep
    // is needed for the future to become ready.
    auto paused = std::async(std::launch::async, [&] { return device.consumer.PauseConsumer(); });
    ASSERT_EQ(paused.wait_for(oxv_test::kHangGuard), std::future_status::ready);
    EXPECT_TRUE(paused.get());
    // Runs on a second thread so that the time it takes can be bounded by the hang guard.
    auto stop = std::async(std::launch::async, [&] { controller.StopAcquisitions(); });
    ASSERT_EQ(stop.wait_for(oxv_test::kHangGuard), std::future_status::ready);
    EXPECT_FALSE(device.consumer.IsActive());
    // Announcements that were open at the pause are cleared by the stop, so a later run does not
    // inherit them.
    EXPECT_TRUE(device.consumer.IsFrameDescriptorListEmpty());
}

// The queue is sized from the duration of an acquisition: slow steps get few places, fast ones
// more. The first part checks that a running sweep does this by itself, the second calls the
// resizing directly.
TEST(IQSweptController, ResultQueueFollowsTheAcquisitionTime) {
    ScriptedDevice device;
    // That is 24534 samples, for which the acquisition takes four frames and not three.
    device.iqAdcLength = 3 * kSamplesPerFrame;
    IQSweptController controller(device);
    ASSERT_EQ(controller.StartAcquisitions(IQConfig({1e9, 2e9}), 0), 0);
    ASSERT_TRUE(NextIQ(controller));
    EXPECT_EQ(controller.GetLastAcquisitionTime(), 292u);  // 4 frames of 8178 samples
    // The sweep has already resized its queue for 292 us; the same pair of numbers appears in the
    // table below.
    EXPECT_EQ(controller.ResultQueue().GetMaxSize(), 7u);
    controller.StopAcquisitions();

    const struct {
        std::uint32_t us;
        unsigned long size;
    } cases[] = {{5000, 1}, {150, 10}, {292, 7}, {1000, 2}};
    for (const auto& c : cases) {
        // Sizes fall from 10 at 150 us to 7 at 292 us and 2 at 1000 us. At 5000 us one place has
        // to remain, since a queue without any could not pass on a result.
        controller.ResizeResultQueue(c.us);
        EXPECT_EQ(controller.ResultQueue().GetMaxSize(), c.size) << c.us;
    }
}

// Mode 0 waits for no trigger, mode 1 at step index 0, mode 2 at each step. The run in mode 1 then
// checks that steps without the wait neither report a trigger nor hold up the sweep.
TEST(IQSweptController, TriggerModeOneWaitsOnlyAtTheFirstStepOfEverySweep) {
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(IQSweptController::IsAcquisitionTriggerEnabled(i, 0), false);
        EXPECT_EQ(IQSweptController::IsAcquisitionTriggerEnabled(i, 1), i == 0);
        EXPECT_EQ(IQSweptController::IsAcquisitionTriggerEnabled(i, 2), true);
    }
    ScriptedDevice device;
    // Each frame carries the trigger flag, whatever step it belongs to, so a difference between
    // steps comes from the controller's configuration and not from the data.
    device.SetScript([](const Emission&, int, std::vector<std::uint8_t>& bytes) {
        Footer::SetFlags(bytes.data(), FooterFlag::kTrigger1);
        Footer::SetTrigger1Index(bytes.data(), 100);
        return true;
    });
    IQSweptController controller(device);
    const std::vector<double> freqs = {1e9, 2e9, 3e9, 4e9, 5e9};
    ASSERT_EQ(controller.StartAcquisitions(IQConfig(freqs, 1), 0), 0);
    // Eleven results cover two sweeps of five steps and the start of a third, so the triggered
    // step is seen at k = 0, 5 and 10.
    for (int k = 0; k < 11; ++k) {
        auto result = NextIQ(controller);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0) << k;
        const bool first = result->centerFrequency == 1e9;
        // a triggered step reports where the trigger was
        EXPECT_EQ(result->sampleHeader[2] >> 32 & 0xFFFF, first ? 100u : 0u) << k;
    }
    controller.StopAcquisitions();
    // untriggered steps are sent with a timed pause, triggered ones wait for the trigger
    std::size_t untriggered = 0;
    const auto prepares = device.Prepares();
    // Adds 1 for each tuning away from 1e9, the one frequency that waits for the trigger in this
    // mode.
    for (const auto& p : prepares) untriggered += p.frequency != 1e9;
    std::lock_guard lock(device.rf.mutex);
    // The stop may fall between the tuning of a step and its pause, so the number of pauses may be
    // one short of the untriggered tunings. The sum in the next line avoids subtracting from an
    // unsigned count that could be 0.
    EXPECT_LE(device.rf.pauses.size(), untriggered);
    EXPECT_GE(device.rf.pauses.size() + 1, untriggered);
}

// When the instrument counts frames itself, a step longer than four frames starts one frame later,
// by an offset of 8178 samples. Shorter steps keep an offset of 0.
TEST(IQSweptController, InstrumentCountingFramesSkipsTheFirstFrameOfLongSteps) {
    SweptAcquisitionConfig acquisition;
    IQSweptController::AdjustAcquisitionLengthForWaitForFrames(acquisition, 32712);
    EXPECT_EQ(acquisition.offset, 0);
    // The limit is 4 * 8178 = 32712 samples, which is still left alone; one sample more brings in
    // the offset.
    IQSweptController::AdjustAcquisitionLengthForWaitForFrames(acquisition, 32713);
    EXPECT_EQ(acquisition.offset, 8178);

    ScriptedDevice device;
    device.rf.waitForFrames = true;
    device.iqAdcLength = 40000;  // 5 frames; 6 with the skipped one
    IQSweptController controller(device);
    // The third argument selects the number of steps per commit meant for an instrument that waits
    // for frames.
    ASSERT_EQ(controller.StartAcquisitions(IQConfig({1e9, 2e9, 3e9}), 0, IQSweptController::kStepsPerCommitWaitForFrames), 0);
    for (int k = 0; k < 8; ++k) {
        auto result = NextIQ(controller);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
    }
    controller.StopAcquisitions();
    // The recorded writes are shared with the device's side, so they are read under its mutex even
    // after the stop.
    std::lock_guard lock(device.rf.mutex);
    ASSERT_FALSE(device.rf.scratchWrites.empty());
    for (const auto& [id, value] : device.rf.scratchWrites) {
        EXPECT_EQ(id, OXVScratchPad::SweptIQ);
        // 40000 samples need 5 frames. With the offset it is 48178 samples and 6 frames, and that
        // larger count is what the instrument has to be told.
        EXPECT_EQ(value, 6);
    }
}

// A step whose tuning fails leaves no transaction of its own open: other threads' register
// writes go out at once afterwards. A batch of earlier steps it found open stays open for the
// step that commits it, and a committing step sends it even when it fails.
TEST(IQSweptController, AFailedTuningRestoresTheTransactionStateItFound) {
    ScriptedDevice device;
    IQSweptController controller(device);
    const IQControllerAcquisitionConfig config = IQConfig({1e9});
    // one sweep binds the consumer and sizes the cache; the steps below run on this thread
    ASSERT_EQ(controller.StartAcquisitions(config, 0), 0);
    ASSERT_TRUE(NextIQ(controller));
    controller.StopAcquisitions();
    // Starts the cases from a known state, whatever the stopped sweep left open.
    device.rf.closeTransaction();
    device.hw.waitForLock = false;  // steps batch into one another
    // From here on each tuning fails with this status, which has to come back unchanged from the
    // step.
    device.prepareStatus = 3014;
    const struct {
        const char* name;
        bool foundOpen, commit, openAfter;
    } cases[] = {
        {"nothing open, batching step", false, false, false},
        {"nothing open, committing step", false, true, false},
        {"batch open, batching step", true, false, true},
        {"batch open, committing step", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands for the batch that earlier steps would have left open.
        if (c.foundOpen) device.rf.openTransaction();
        // Called directly on this thread, with no sweep running, so the transaction state before
        // and after belongs to this one step.
        EXPECT_EQ(controller.AcquireDataAtFrequencyImplementation(0, 1e9, true, c.commit, config, 0), 3014);
        // The transaction stays open in a single case: it was open before and the step does not
        // commit.
        EXPECT_EQ(device.rf.open.load(), c.openAfter);
        const int sent = device.rf.writesSent.load();
        device.rf.writeRegister(0x10, 1);
        // Checks the effect as well as the flag: a register write goes out at once when no
        // transaction is open and is held back when one is.
        EXPECT_EQ(device.rf.writesSent.load(), sent + (c.openAfter ? 0 : 1));
        // Closes what the third case leaves open, so that the next one starts clean.
        device.rf.closeTransaction();
    }
}

// Checks the conversion of IQ record lengths into ADC sample counts against the same source set up
// by hand, then the trigger position in percent and the inputs that are refused.
TEST(IQTriggerConfig, PreTriggerLengthWithTheTriggerAtTheStart) {
    IQTriggerConfig config(28e6, 5e6, 112e6);
    DSPL::DigitalSource source;
    source.SetSource(28e6, 10e6, 112e6);
    source.SetParameters(0.0, 5e6);
    EXPECT_EQ(config.GetIFToIQDecimation(), std::round(112e6 / source.GetSampFreq()));
    // Both outputs start at -1, so a call that claims success without writing them would fail the
    // comparisons.
    std::int64_t adc = -1;
    std::int64_t pre = -1;
    ASSERT_TRUE(config.SetIQTriggerConfig({10, 40, 0.0, 1000}, adc, pre));
    // The first field extends the record: 10 + 1000 = 1010 IQ samples are converted to the ADC
    // rate.
    EXPECT_EQ(adc, source.GetRequiredOrigDataLen(1010));
    // With the trigger at 0 percent, the pre-trigger comes from the second field alone, 40 IQ
    // samples converted and then shortened by the pre-charge time.
    EXPECT_EQ(pre, source.GetRequiredOrigDataLen(40) - source.GetPreChargeTime());
    ASSERT_TRUE(config.SetIQTriggerConfig({0, 0, 50.0, 1000}, adc, pre));
    // With both extra lengths 0 and the trigger at 50 percent, about half of the record lies
    // before it. Rounding and filter lengths keep this from being exact, hence the margin of 2
    // percent of that half.
    EXPECT_NEAR(static_cast<double>(pre), 0.5 * static_cast<double>(adc), 0.5 * static_cast<double>(adc) * 0.02);
    // A position of 120 percent lies outside the record and is refused.
    EXPECT_FALSE(config.SetIQTriggerConfig({0, 0, 120.0, 1000}, adc, pre));
    EXPECT_FALSE(IQTriggerConfig().SetIQTriggerConfig({0, 0, 0.0, 1000}, adc, pre)) << "no plan";
}

// ---- VNA ----

VNAControllerAcquisitionConfig VNAConfig(std::vector<double> frequencies, std::int32_t samples,
                                         std::uint16_t delay = 0) {
    VNAControllerAcquisitionConfig c;
    c.frequencies = std::move(frequencies);
    c.adcSamplesPerPoint = samples;
    c.initialAcquisitionDelay = delay;
    return c;
}

class VNASweptControllerTest : public ::testing::Test {
protected:
    // The processing has to look for the tone that the scripted frames contain, so the
    // intermediate frequency is set to it before a controller starts.
    void SetUp() override { device.hw.freq.DigitalIFFreq = device.toneFrequency; }
    ScriptedDevice device;
};

// Each point yields two records, one per path, and the result is the second path divided by the
// first in amplitude and phase. The test also pins the timing and the record layout requested from
// the device.
TEST_F(VNASweptControllerTest, PointTimingAndTheRatioOfTheTwoPaths) {
    VNASweptController controller(device);
    ASSERT_EQ(controller.StartAcquisitions(VNAConfig({1e9, 1.5e9, 2e9}, 10000), 0), 0);
    const double expectedMagnitude = device.amplitude[1] / device.amplitude[0];
    const double expectedPhase = device.phase[1] - device.phase[0];
    // Four results from three frequencies take in the wrap to the start of the sweep.
    for (int k = 0; k < 4; ++k) {
        auto result = NextVNA(controller);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
        EXPECT_EQ(result->flags, 0);
        EXPECT_EQ(result->tgFrequency, 1e9);
        EXPECT_NEAR(std::hypot(result->ratio.re, result->ratio.im), expectedMagnitude, 1e-3);
        // The difference is compared without wrapping, which works as long as the scripted phases
        // differ by less than pi, the range of atan2.
        EXPECT_NEAR(std::atan2(result->ratio.im, result->ratio.re), expectedPhase, 1e-3);
    }
    controller.StopAcquisitions();
    EXPECT_GE(device.runs.load(), 1);
    EXPECT_EQ(device.Tuned().front(), 1e9);
    const auto calls = device.VnaCalls();
    ASSERT_FALSE(calls.empty());
    // 219 us is the length of three frames of about 73 us at 112 MHz, one more than the two frames
    // of data.
    EXPECT_EQ(calls[0].totalUs, 219);
    EXPECT_EQ(calls[0].frames, 2);
    EXPECT_EQ(calls[0].delay, 0);
    const auto configs = device.VnaConfigs();
    ASSERT_GE(configs.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(configs[k].sampleIndex, k);
        EXPECT_EQ(configs[k].NumSamplesFromOffset, 10000);
        // The first 2240 samples are skipped. Together with the 10000 wanted this makes 12240,
        // which is why two frames of 8178 are requested.
        EXPECT_EQ(configs[k].offset, 2240);
        EXPECT_EQ(configs[k].acquisitionId, configs[0].acquisitionId) << "both records belong to one point";
        EXPECT_DOUBLE_EQ(configs[k].scale, 1.0 / 32767.0);
    }
}

// A minimum bandwidth of 1000 Hz asks for longer records than the configured 10000 samples, and
// the longer of the two demands has to win.
TEST_F(VNASweptControllerTest, SpurAvoidanceLengthensTheRecords) {
    device.hw.minIFBWValue = 1000.0;
    VNASweptController controller(device);
    ASSERT_EQ(controller.StartAcquisitions(VNAConfig({1e9}, 10000), 0), 0);
    ASSERT_TRUE(NextVNA(controller));
    controller.StopAcquisitions();
    const auto configs = device.VnaConfigs();
    ASSERT_FALSE(configs.empty());
    // 112000 samples are 1 ms at 112 MHz, one period of 1000 Hz. With the offset of 2240 they need
    // 114240 samples, which just fit 14 frames (114492).
    EXPECT_EQ(configs[0].NumSamplesFromOffset, 112000);
    EXPECT_EQ(device.VnaCalls()[0].frames, 14);
}

// Switching the output needs time to settle, so a point that follows a switch is acquired later.
// The second half checks the detection by itself.
TEST_F(VNASweptControllerTest, ABandChangeDelaysTheNextPoint) {
    // The output depends on the frequency, so a sweep over 1e9 and 2e9 switches at each point
    // after the first.
    device.tgScript = [](double f, TgSettingsStruct& tg) { tg.RfOutput = static_cast<LoRfOutput>(f > 1.5e9 ? 1 : 0); };
    VNASweptController controller(device);
    ASSERT_EQ(controller.StartAcquisitions(VNAConfig({1e9, 2e9}, 10000, 50), 0), 0);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(NextVNA(controller));
    controller.StopAcquisitions();
    const auto calls = device.VnaCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].delay, 50);
    // The configured delay of 50 stays in and 10000 is added for the switch.
    EXPECT_EQ(calls[1].delay, 10050);
    EXPECT_EQ(calls[2].delay, 10050) << "and back again";

    bool flag = false;
    LoRfOutput output{};
    TgSettingsStruct tg;
    tg.MixedMode = true;
    // The first two arguments hold the last known state and are updated by the call, so the same
    // settings report a change once and then no more. Leaving mixed mode counts as a change just
    // as entering it does.
    EXPECT_TRUE(VNASweptController::IsTgBandChanged(flag, output, tg));
    EXPECT_FALSE(VNASweptController::IsTgBandChanged(flag, output, tg));
    tg.MixedMode = false;
    EXPECT_TRUE(VNASweptController::IsTgBandChanged(flag, output, tg));
    EXPECT_FALSE(VNASweptController::IsTgBandChanged(flag, output, tg));
}

// Zero, negative and overlong records are not rejected at the start. The sweep runs and each point
// reports 302, so a reader waiting for results gets an answer instead of silence.
TEST_F(VNASweptControllerTest, PointsOutsideTheRecordLimitsReportAParameterError) {
    for (std::int32_t samples : {0, -5, 8000000}) {
        // A fresh device per length, so the empty call list below speaks for that length alone.
        ScriptedDevice local;
        VNASweptController controller(local);
        ASSERT_EQ(controller.StartAcquisitions(VNAConfig({1e9, 2e9}, samples), 0), 0);
        for (int k = 0; k < 3; ++k) {
            auto result = NextVNA(controller);
            ASSERT_TRUE(result) << samples;
            EXPECT_EQ(result->status, 302) << samples;
        }
        controller.StopAcquisitions();
        EXPECT_TRUE(local.VnaCalls().empty()) << "nothing is acquired";
    }
}

// Starts and stops of one controller from two threads at once, as a VNA measurement's worker
// starts and cancels its own sweeps while a caller or a disconnect cancels them: a start
// returns once its run is under way, a stop's clean-up (the processor's window, the result
// queue, the history) never meets a run the other thread started, and afterwards the
// controller measures as before.
TEST_F(VNASweptControllerTest, StartsAndStopsFromTwoThreadsAtOnce) {
    VNASweptController controller(device);
    VNAControllerAcquisitionConfig config = VNAConfig({1e9, 1.5e9}, 10000);
    config.window = 1;  // the processing sizes the window's coefficients, the reset frees them
    // The whole exchange runs inside a future, which lets the test report a deadlock between start
    // and stop after a bounded time.
    auto churn = std::async(std::launch::async, [&] {
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            while (!done.load()) controller.StopAcquisitions();
        });
        // Repeated so that the other thread's stops fall at many different points of a run.
        for (int i = 0; i < 40; ++i) {
            // A stop from the other thread may end the run at once, but it must not turn the start
            // into a failure.
            EXPECT_EQ(controller.StartAcquisitions(config, 0), 0) << i;
            // until a point was processed or the other thread stopped the run
            const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
            // Three ways out: the run was stopped, a point is in the queue, or the hang guard ran
            // out. Without the first, a cancelled run would be waited for until the guard expires.
            while (!controller.IsStopped() && controller.ResultQueue().ElementsInBuffer() == 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            controller.StopAcquisitions();
        }
        // Has to be set before the join, since the other thread loops until it sees it.
        done.store(true);
        canceller.join();
    });
    ASSERT_EQ(churn.wait_for(2 * oxv_test::kHangGuard), std::future_status::ready) << "a start or a stop never returned";
    churn.get();

    EXPECT_EQ(controller.Processor().Window().type, 0) << "the last stop reset the window";
    ASSERT_EQ(controller.StartAcquisitions(config, 0), 0);
    const double expectedMagnitude = device.amplitude[1] / device.amplitude[0];
    for (int k = 0; k < 2; ++k) {
        auto result = NextVNA(controller);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
        EXPECT_NEAR(std::hypot(result->ratio.re, result->ratio.im), expectedMagnitude, 1e-3);
    }
    // A processed point sets the window up again, so the earlier reset did not leave the processor
    // unusable.
    EXPECT_EQ(controller.Processor().Window().type, 1);
    controller.StopAcquisitions();
}

// ---- VNA processor on synthetic records ----

std::unique_ptr<SweptAcquisitionData> TwoRecords(double tone, double a0, double q0, double a1, double q1,
                                                 std::uint64_t start0, std::uint64_t start1, int n) {
    // The configuration gets the same tone that the records are built from, and the groups consist
    // of the indexes 0 and 1 that the loop below fills.
    auto data = std::make_unique<SweptAcquisitionData>(
        std::make_unique<VNAMeasurementConfig>(1e9, 112e6, tone, 2e9), std::vector<std::uint16_t>{0, 1});
    const double a[2] = {a0, a1};
    const double q[2] = {q0, q1};
    const std::uint64_t start[2] = {start0, start1};
    for (std::uint16_t k = 0; k < 2; ++k) {
        SweptSampleData& set = data->GetSweptSampleData(k);
        set.startTimeStamp = start[k];
        set.sweptSampleData.Resize(n);
        for (int i = 0; i < n; ++i) {
            // one continuous tone: its phase runs on with the sample clock
            const double cycles = std::fmod(static_cast<double>(start[k] + i) * (tone / 112e6), 1.0);
            // Each path has its own amplitude and phase on top of the common clock. Reducing the
            // cycles to a fraction first keeps the cosine's argument small, so precision does not
            // suffer at large time stamps.
            set.sweptSampleData[i] = static_cast<float>(a[k] * std::cos(2.0 * M_PI * cycles + q[k]));
        }
    }
    // Called after both records are filled, so that the data is judged by its final contents.
    data->UpdateValid();
    return data;
}

// The two records of a point start at different times, and the tone's phase moves on in between.
// That shift has to be taken out through the time stamps, leaving the phase between the paths.
TEST(VNASweptProcessor, RatioOfTwoPathsIsIndependentOfTheirStartTimes) {
    swept_test::BareDevice device;
    VNASweptProcessor processor(device);
    const int n = 10000;
    // 893 cycles fit exactly into the 10000 samples, so the tone can be measured without an error
    // from a partial cycle, even with no window.
    const double tone = 893.0 * 112e6 / n;  // whole cycles in a record
    const double a0 = 0.4, q0 = 0.7, a1 = 0.1, q1 = -2.2;
    for (std::int32_t window : {0, 1, 2, 3}) {
        // One sample of delay turns the tone by 0.0893 cycles, about 32 degrees, so an uncorrected
        // shift would stand out at once against the tolerance of 1e-4.
        for (std::uint64_t dt : {0ull, 1ull, 12345ull, 24541ull, 9876543ull}) {
            VNAControllerAcquisitionConfig config;
            config.window = window;
            auto data = TwoRecords(tone, a0, q0, a1, q1, 4000000, 4000000 + dt, n);
            VNAResult result;
            ASSERT_EQ(processor.ProcessResult(config, data, result), 0);
            // The amplitude ratio is 0.25 and the phase -2.9, giving about -0.243 and -0.060.
            // Comparing both parts avoids trouble with a phase that wraps near -pi.
            const double re = a1 / a0 * std::cos(q1 - q0);
            const double im = a1 / a0 * std::sin(q1 - q0);
            EXPECT_NEAR(result.ratio.re, re, 1e-4) << window << " " << dt;
            EXPECT_NEAR(result.ratio.im, im, 1e-4) << window << " " << dt;
            EXPECT_EQ(processor.Window().type, window);
        }
    }
    // The reset returns to type 0 and drops the coefficients, so the next use of a window has to
    // compute them again.
    processor.ResetProcessor();
    EXPECT_EQ(processor.Window().type, 0);
    EXPECT_EQ(processor.Window().coefficients.GetSize(), 0);
}

// A flag on either record can fail the point, and the kind of flag decides the status. The ratio
// must then stay at zero so that no stale or meaningless value gets out.
TEST(VNASweptProcessor, RecordFlagsAndAMissingReference) {
    swept_test::BareDevice device;
    VNASweptProcessor processor(device);
    VNAControllerAcquisitionConfig config;
    const double tone = 893.0 * 112e6 / 10000;
    const struct {
        std::uint16_t flags0, flags1;
        ReturnStatus status;
    } cases[] = {{0, 0x01, 9000}, {0x02, 0, 9001}, {0, 0x08, 9001}, {0x20, 0, 303}, {0x40, 0x200, 0}};
    // Flags are written after the records are built and before they are processed, one pair per
    // case. The last pair, 0x40 and 0x200, is reported as 0x240 but does not fail the point.
    for (const auto& c : cases) {
        auto data = TwoRecords(tone, 0.4, 0.0, 0.2, 0.0, 0, 0, 10000);
        data->GetSweptSampleData(0).flags = c.flags0;
        data->GetSweptSampleData(1).flags = c.flags1;
        VNAResult result;
        EXPECT_EQ(processor.ProcessResult(config, data, result), c.status) << c.flags0 << " " << c.flags1;
        EXPECT_EQ(result.flags, c.flags0 | c.flags1) << "the flags examined are reported whatever the status";
        if (c.status != 0) {
            EXPECT_EQ(result.ratio.re, 0.0);
            EXPECT_EQ(result.ratio.im, 0.0);
        }
    }
    // no tone on the reference path: no ratio, and no NaN either
    auto silent = TwoRecords(tone, 0.0, 0.0, 0.2, 0.0, 0, 0, 10000);
    VNAResult result;
    // The reference has amplitude 0 and would be the divisor, so the processing has to stop with a
    // status before it divides.
    EXPECT_EQ(processor.ProcessResult(config, silent, result), 3004);
    EXPECT_EQ(result.ratio.re, 0.0);
    EXPECT_EQ(result.ratio.im, 0.0);
}

}  // namespace
