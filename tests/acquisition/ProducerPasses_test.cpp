// The producer's per-batch passes (time and forced triggers, footer timing correction, footer
// events, GNSS text, frame statistics) and the file-paced delivery, on batches built here.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/Producer.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;
using oxv_test::CountingConsumer;
using oxv_test::TestProducerHost;

// Each test builds frames in memory, passes them straight to a producer method and reads the
// result from the footers, the event queries or the consumer counts. Footer timestamps and indexes
// share one unit, the sample tick, at 112 ticks per microsecond, so a timestamp plus an index is
// an absolute time. Tick 0 corresponds to the test host's kEpoch. The expected indexes imply 8178
// samples per frame, the figure used in the worked examples below. Passes edit the batch in place
// and the producer keeps state between batches, so the order of calls within a test matters.
constexpr std::uint64_t kTicksPerSec = 112'000'000;

class ProbeProducer : public Producer {
public:
    using Producer::deliverFrames;
    using Producer::extractFooterInfo;
    using Producer::Producer;
    using Producer::triggerHandler;
    // Sets the run state without starting a run. GetFooterEventInfo answers false while it is off,
    // so the event tests must turn it on first; the GNSS and statistics tests do without it.
    void SetRunning(bool running) { _runState = running; }
};

// A batch of `n` frames whose footers count on from (`counter`, `ts`).
std::unique_ptr<BasicFrame> Batch(std::uint32_t n, std::uint64_t ts, std::uint32_t counter = 0) {
    auto b = std::make_unique<BasicFrame>(n, static_cast<std::uint32_t>(kDataFrameBytes));
    for (std::uint32_t k = 0; k < n; ++k) {
        // Frames follow each other without a gap: frame k starts k * 8178 ticks after `ts`. To
        // continue a batch of 16, the next one must start at ts + 16 * kSamplesPerFrame.
        Footer::SetTimestamp(b->FrameAt(k), ts + std::uint64_t{k} * kSamplesPerFrame);
        Footer::Put32(b->FrameAt(k), Footer::kFrameCounter, counter + k);
    }
    b->SetDataValid(true);
    return b;
}

// ORs into the flags already present, so a frame can carry several events and an earlier mark is
// not lost.
void AddFlags(std::uint8_t* frame, std::uint16_t flags) { Footer::SetFlags(frame, Footer::Flags(frame) | flags); }

class ProducerPasses : public ::testing::Test {
protected:
    // The producer is given the addresses of `params` and `host`, so both must be declared before
    // it: members are built in this order and destroyed in reverse.
    StreamingParameters params;
    TestProducerHost host;
    ProbeProducer producer{nullptr, &params, &host};
};

// Collects (frame number, trigger index) for the flagged frames only. An index left in an
// unflagged footer is ignored, so an empty result means that no frame is marked.
std::vector<std::pair<std::uint32_t, std::uint16_t>> Triggered(IFrame& b) {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> out;
    for (std::uint32_t k = 0; k < b.GetFrameCount(); ++k) {
        if (Footer::Flags(b.FrameAt(k)) & FooterFlag::kTrigger1) out.emplace_back(k, Footer::Trigger1Index(b.FrameAt(k)));
    }
    return out;
}

TEST_F(ProducerPasses, SingleTimeTriggerMarksTheOneFrameHoldingItsInstant) {
    producer.SetTriggered(true);
    producer.SetTimeTriggerSource(true);
    // one second and 5 us after the epoch: tick 112e6 + 560
    ASSERT_TRUE(producer.SetTriggerTime(TestProducerHost::kEpoch + 1, 5000, 0));
    // Puts the start of frame 3 at tick 112,000,000 - 100. The armed instant is tick 112,000,560,
    // so it falls 660 samples into that frame, well inside its 8178.
    const std::uint64_t start = kTicksPerSec - 3 * kSamplesPerFrame - 100;
    auto batch = Batch(16, start);
    producer.triggerHandler(batch.get());
    EXPECT_EQ(Triggered(*batch), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{3, 660}}));

    auto later = Batch(16, start + 16 * kSamplesPerFrame);  // the instant has passed
    producer.triggerHandler(later.get());
    EXPECT_TRUE(Triggered(*later).empty());

    // switched to the time trigger before any time is armed: nothing happens, nothing breaks
    ProbeProducer fresh(nullptr, &params, &host);
    fresh.SetTriggered(true);
    fresh.SetTimeTriggerSource(true);
    auto b = Batch(16, start);
    fresh.triggerHandler(b.get());
    EXPECT_TRUE(Triggered(*b).empty());
}

TEST_F(ProducerPasses, RepeatTriggerFarInThePastLandsOnEveryRepetitionInTheBatch) {
    producer.SetTriggered(true);
    producer.SetTimeTriggerSource(true);
    // At 112,000 ticks the repeat is longer than a frame, about 13.7 of them, so a frame holds at
    // most one repetition and most frames hold none.
    const std::uint64_t interval = 112'000;  // 1 ms repeat
    ASSERT_TRUE(producer.SetTriggerTime(TestProducerHost::kEpoch + 1, 0, 1'000'000));
    // a million seconds later: 1.12e8 repetitions to step over
    const std::uint64_t start = kTicksPerSec * 1'000'001 + 12345;
    auto batch = Batch(16, start);
    // stepped over in one sum, not one repetition at a time: this thread's processor time, which
    // a loaded machine does not stretch as it does the wall clock
    const auto cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto t0 = cpu();
    producer.triggerHandler(batch.get());
    EXPECT_LT(cpu() - t0, std::chrono::milliseconds(50));

    std::vector<std::pair<std::uint32_t, std::uint16_t>> expected;
    for (std::uint32_t k = 0; k < 16; ++k) {
        // repetitions sit at multiples of the interval after tick 112e6
        const std::uint64_t frameStart = start + std::uint64_t{k} * kSamplesPerFrame;
        // Rounds up to the first repetition at or after the frame's start; adding interval - 1
        // before dividing makes a frame that starts exactly on a repetition get index 0. Here the
        // batch starts 12,345 ticks past a repetition, so the next is 99,655 ticks in: frame 12
        // starts at 98,136 and gets index 1519.
        const std::uint64_t next = ((frameStart - kTicksPerSec + interval - 1) / interval) * interval + kTicksPerSec;
        // A distance of a whole frame or more means the repetition belongs to a later frame. The
        // bound also keeps the index within 16 bits.
        if (next - frameStart < kSamplesPerFrame) expected.emplace_back(k, static_cast<std::uint16_t>(next - frameStart));
    }
    // Without this, a batch that happened to hold no repetition would let a handler that marks
    // nothing pass.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Triggered(*batch), expected);

    EXPECT_FALSE(producer.SetTriggerTime(0, 0, 0));  // no time and no repeat: refused
}

TEST_F(ProducerPasses, ForcedTriggerMarksTheNextBatchOnceUnlessAlreadyTriggered) {
    // A forced trigger needs neither SetTriggered nor a time source. The request is used up by the
    // batch it marks, which is why the second batch stays clean.
    producer.ForceTrigger();
    auto b1 = Batch(16, 1000);
    producer.triggerHandler(b1.get());
    EXPECT_EQ(Triggered(*b1), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0, 0}}));

    auto b2 = Batch(16, 1000 + 16 * kSamplesPerFrame);
    producer.triggerHandler(b2.get());
    EXPECT_TRUE(Triggered(*b2).empty());

    producer.ForceTrigger();
    auto b3 = Batch(16, 1000);
    // The batch arrives with a trigger of its own at index 50. The forced one must not overwrite
    // it with index 0 or add a second mark.
    AddFlags(b3->FrameAt(0), FooterFlag::kTrigger1);
    Footer::SetTrigger1Index(b3->FrameAt(0), 50);
    producer.triggerHandler(b3.get());
    EXPECT_EQ(Triggered(*b3), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0, 50}}));
}

TEST_F(ProducerPasses, TimeSyncNearTheEndMovesToTheNextFrameAcrossBatches) {
    // The factor is in seconds and is held as whole ticks, here 400. Correction subtracts it from
    // every frame's timestamp, so an event's index must grow by the same amount to keep naming the
    // same instant.
    ASSERT_TRUE(producer.SetFrameTimingAdjustFactor(400 / 112e6));
    ASSERT_EQ(producer.getFrameTimingAdjustTicks(), 400);
    producer.SetRunning(true);
    const std::uint64_t T = 5'000'000;
    // event at index 8000 in the last frame of a batch: reported in the next batch's first frame
    auto b1 = Batch(2, T);
    AddFlags(b1->FrameAt(1), FooterFlag::kTimeSync);
    // 8000 + 400 = 8400 lies past the frame's 8178 samples, so the mark has to move to the next
    // frame at 8400 - 8178 = 222. No next frame exists in this batch, so the producer must carry
    // the event over to the following call.
    Footer::SetTimeSyncIndex(b1->FrameAt(1), 8000);
    producer.extractFooterInfo(b1.get());
    EXPECT_FALSE(Footer::Flags(b1->FrameAt(1)) & FooterFlag::kTimeSync);
    EXPECT_EQ(Footer::Timestamp(b1->FrameAt(0)), T - 400);
    // While the event is being carried over it is not yet reported. A null pointer is accepted
    // when only the answer is wanted.
    EXPECT_FALSE(producer.GetFooterEventInfo(2, nullptr));

    auto b2 = Batch(2, T + 2 * kSamplesPerFrame);
    producer.extractFooterInfo(b2.get());
    EXPECT_TRUE(Footer::Flags(b2->FrameAt(0)) & FooterFlag::kTimeSync);
    // Both descriptions give one instant: the corrected start T + 16,356 - 400 plus 222 is T +
    // 16,178, the same as the uncorrected T + 8178 + 8000.
    EXPECT_EQ(Footer::TimeSyncIndex(b2->FrameAt(0)), 222);
    EXPECT_FALSE(Footer::Flags(b2->FrameAt(1)) & FooterFlag::kTimeSync);
    std::uint64_t ts = 0;
    ASSERT_TRUE(producer.GetFooterEventInfo(2, &ts));
    // the event keeps its true sample time: frame start + 8000 before the correction
    EXPECT_EQ(ts, T + kSamplesPerFrame + 8000);

    // an event early in a frame stays in it, shifted by the correction
    auto b3 = Batch(1, T + 4 * kSamplesPerFrame);
    AddFlags(b3->FrameAt(0), FooterFlag::kTimeSync);
    Footer::SetTimeSyncIndex(b3->FrameAt(0), 10);
    producer.extractFooterInfo(b3.get());
    EXPECT_EQ(Footer::TimeSyncIndex(b3->FrameAt(0)), 410);

    EXPECT_FALSE(producer.SetFrameTimingAdjustFactor(-1e-6));
    // A correction of a whole frame is refused, as is a negative one. Below that limit an index
    // can overflow by less than a frame, so an event moves on by one frame at most. A refused
    // value leaves the earlier 400 in force.
    EXPECT_FALSE(producer.SetFrameTimingAdjustFactor(kSamplesPerFrame / 112e6));
    EXPECT_EQ(producer.getFrameTimingAdjustTicks(), 400);
}

// Kind 0 gives the start of the overrange frame, kind 3 the trigger's frame start plus its index,
// and kind 4 the start of the latest frame. Kind 1 has had no event here and answers false.
TEST_F(ProducerPasses, FooterEventKindsFollowTheirClearingRules) {
    producer.SetRunning(true);
    auto b1 = Batch(4, 1000);
    AddFlags(b1->FrameAt(2), FooterFlag::kAdcOverrange);
    AddFlags(b1->FrameAt(3), FooterFlag::kTrigger1);
    Footer::SetTrigger1Index(b1->FrameAt(3), 7);
    producer.extractFooterInfo(b1.get());
    std::uint64_t v = 0;
    EXPECT_TRUE(producer.GetFooterEventInfo(0, &v));
    EXPECT_EQ(v, 1000 + 2 * kSamplesPerFrame);
    EXPECT_FALSE(producer.GetFooterEventInfo(0, &v));  // cleared by the read
    EXPECT_TRUE(producer.GetFooterEventInfo(3, &v));
    EXPECT_EQ(v, 1000 + 3 * kSamplesPerFrame + 7);
    EXPECT_FALSE(producer.GetFooterEventInfo(1, &v));

    // Sets kind 0 again and leaves it unread, so that the next batch, not a read, is what clears
    // it.
    AddFlags(b1->FrameAt(0), FooterFlag::kAdcOverrange);
    producer.extractFooterInfo(b1.get());
    auto b2 = Batch(4, 1000 + 4 * kSamplesPerFrame);  // no overrange: kind 0 back to 0
    producer.extractFooterInfo(b2.get());
    EXPECT_FALSE(producer.GetFooterEventInfo(0, &v));
    EXPECT_TRUE(producer.GetFooterEventInfo(4, &v));
    EXPECT_EQ(v, 1000 + 7 * kSamplesPerFrame);
    EXPECT_TRUE(producer.GetFooterEventInfo(4, &v));  // kind 4 is not cleared by reading

    // Kind 4 was still readable a moment ago, so the false answer comes from the run state alone.
    producer.SetRunning(false);
    EXPECT_FALSE(producer.GetFooterEventInfo(4, &v));
    for (int bad : {-1, 5, 1000}) EXPECT_FALSE(producer.GetFooterEventInfo(bad, &v)) << bad;
}

// Frames carrying one GNSS character each.
std::unique_ptr<BasicFrame> TextBatch(const std::string& text) {
    auto b = Batch(static_cast<std::uint32_t>(text.size()), 0);
    for (std::uint32_t k = 0; k < text.size(); ++k) {
        AddFlags(b->FrameAt(k), FooterFlag::kEventData);
        // The character sits in the low byte under a fixed high byte: '$' (0x24) becomes 0x4124.
        // The cast to an unsigned byte keeps a negative char from being sign-extended over the
        // high byte.
        Footer::Put16(b->FrameAt(k), Footer::kEventData, static_cast<std::uint16_t>(0x4100 | static_cast<std::uint8_t>(text[k])));
    }
    return b;
}

TEST_F(ProducerPasses, GnssTextIsGatheredAndAFullRingIsDroppedWhole) {
    const char* text = nullptr;
    auto hello = TextBatch("$GPGGA");
    producer.extractFooterInfo(hello.get());
    // A read returns the number of characters, points `text` at them as a terminated string and
    // empties the ring. With nothing waiting it gives 0 and an empty string, not a null pointer.
    EXPECT_EQ(producer.GetGNSSDataFromDataStream(&text), 6);
    EXPECT_STREQ(text, "$GPGGA");
    EXPECT_EQ(producer.GetGNSSDataFromDataStream(&text), 0);
    EXPECT_STREQ(text, "");

    auto block = TextBatch(std::string(200, 'x'));
    for (int i = 0; i < 20; ++i) producer.extractFooterInfo(block.get());  // 4000 undrained
    auto one = TextBatch("Z");
    producer.extractFooterInfo(one.get());
    // The 4000 waiting characters are gone and only the new one remains; the ring neither
    // overwrites its oldest text one by one nor refuses the newcomer.
    EXPECT_EQ(producer.GetGNSSDataFromDataStream(&text), 1);
    EXPECT_STREQ(text, "Z");
}

TEST_F(ProducerPasses, GnssTextCanBeDrainedWhileTheProducerWritesIt) {
    auto block = TextBatch("abcdefghij");
    std::atomic<bool> done{false};
    // `read` and `seen` belong to the reader thread until join() returns, and the main thread
    // touches them only afterwards, so they need no lock.
    std::size_t read = 0;
    std::set<char> seen;
    std::thread reader([&] {
        while (!done.load()) {
            const char* text = nullptr;
            const int n = producer.GetGNSSDataFromDataStream(&text);
            read += static_cast<std::size_t>(n);
            for (int i = 0; i < n; ++i) seen.insert(text[i]);
        }
    });
    for (int i = 0; i < 2000; ++i) producer.extractFooterInfo(block.get());
    // Must come before join(), because the reader loops until it sees the flag.
    done = true;
    reader.join();
    const char* text = nullptr;
    // Picks up what was written after the reader's last pass.
    read += static_cast<std::size_t>(producer.GetGNSSDataFromDataStream(&text));
    // 2000 batches of 10 characters make 20,000 at most. Fewer is allowed, since a slow reader
    // lets the ring fill and lose its contents; more would mean text delivered twice.
    EXPECT_LE(read, 20000u);
    EXPECT_GT(read, 0u);
    for (char c : seen) EXPECT_TRUE(c >= 'a' && c <= 'j') << int(c);
}

TEST_F(ProducerPasses, FrameStatisticsCountCounterBreaks) {
    // The control is static and so shared by every producer in the process. Its old value is kept
    // and put back at the end; the checks between are EXPECTs, so a failed one still reaches the
    // restore.
    const int before = ProducerFrameStats::_frameStatsControl.exchange(1);
    producer.FrameStats().Enable(1);
    producer.extractFooterInfo(Batch(8, 0, 100).get());
    // Counters run 100 to 107, then 110 to 117. The gap is one break however many frames it
    // swallowed, recorded with 8 frames seen before it, 110 found and 108 expected.
    producer.extractFooterInfo(Batch(8, 10 * kSamplesPerFrame, 110).get());  // 108, 109 lost
    int counts[3] = {};
    std::uint32_t u32s[7] = {};
    std::uint64_t u64s[2] = {};
    std::int64_t i64s[4] = {};
    producer.FrameStats().GetData(counts, u32s, u64s, i64s);
    EXPECT_EQ(counts[0], 7);
    EXPECT_EQ(u32s[0], 16u);   // frames
    EXPECT_EQ(u32s[1], 1u);    // breaks
    EXPECT_EQ(u32s[4], 8u);    // frame count at the break
    EXPECT_EQ(u32s[5], 110u);  // counter seen
    EXPECT_EQ(u32s[6], 108u);  // counter expected
    EXPECT_EQ(u64s[1], 10 * kSamplesPerFrame);
    EXPECT_NE(producer.FrameStats().GetString().find("FrameIDErrorCount:1  FrameIDValue(Act/Exp):110/108"),
              std::string::npos);
    // Turning off the shared control silences the statistics even though this producer's own
    // Enable(1) still stands.
    ProducerFrameStats::_frameStatsControl = 0;
    producer.FrameStats().GetData(counts, u32s, u64s, i64s);
    EXPECT_EQ(counts[0], 0);
    EXPECT_TRUE(producer.FrameStats().GetString().empty());
    ProducerFrameStats::_frameStatsControl = before;
}

// A file source that skips recording between records.
class SkippingSource : public IFrameSource, public ISkippingFrameSource {
public:
    void StartBuffering(const std::atomic<bool>*) override {}
    void StopBuffering() override {}
    // Never called for data here: the test hands its batches to deliverFrames itself and uses the
    // source only for its skipping side.
    IFrame* GetFrames(bool&, ReturnStatus&, tDataTransferEvent_FrameReadError) override { return nullptr; }
    void ReleaseFrames(IFrame*, bool&, ReturnStatus&, tDataTransferEvent_FrameReadError) override {}
    std::uint64_t SkipFrameCount() const override { return 10; }
    void FastForward() override { ++fastForwards; }
    int fastForwards = 0;
};

TEST(FileProducer, SkipReplayFillsEachRequestThenWaitsClearsAndSkips) {
    StreamingParameters params;
    params.sourceMode = 1;
    TestProducerHost host;
    auto p = ProducerFactory(nullptr, &params, &host);
    auto* file = dynamic_cast<FileProducer*>(p.get());
    ASSERT_NE(file, nullptr);
    file->SetProcessingWaitForTesting(5);
    CountingConsumer two(host.core, 2), five(host.core, 5), idle(host.core, 3);
    // An inactive consumer gets no frames, and its unmet request for 3 must not hold up the end of
    // the record.
    idle.active = false;
    for (auto* c : {&two, &five, &idle}) file->RegisterConsumer(c);
    SkippingSource source;
    int counter = 0;
    // `counter` is passed by address so that the count of batches in the record survives between
    // calls. Consumer `two` stops at its 2 frames while `five` goes on to 5, the largest active
    // request, which completes the record.
    for (std::uint32_t i = 0; i < 5; ++i) file->deliverFrames(Batch(1, 0, i).get(), &source, nullptr, &counter);
    EXPECT_EQ(two.frames.load(), 2u);
    EXPECT_EQ(five.frames.load(), 5u);
    EXPECT_EQ(idle.frames.load(), 0u);
    // Completing the record does not skip yet; the skip waits for the next batch to arrive.
    EXPECT_EQ(source.fastForwards, 0);
    // Clears are compared with this starting count, so any made before the record ended do not
    // matter.
    const int clearsBefore = two.clears.load();

    file->deliverFrames(Batch(1, 0, 5).get(), &source, nullptr, &counter);  // the sixth batch
    EXPECT_EQ(source.fastForwards, 1);
    EXPECT_EQ(two.clears.load(), clearsBefore + 1);
    EXPECT_EQ(idle.clears.load(), clearsBefore + 1);  // every consumer is cleared
    EXPECT_EQ(two.frames.load(), 3u);                  // first frame of the new record
    EXPECT_EQ(five.frames.load(), 6u);
    // The count restarted for the new record, and the sixth batch is its first.
    EXPECT_EQ(counter, 1);
}

TEST(ProducerFactory, ChoosesTheFilePacedProducerOnlyForFileReplayWithoutRealTime) {
    struct Case {
        std::uint32_t mode;
        bool realTime, filePaced;
    } cases[] = {{0, false, false}, {0, true, false}, {1, true, false}, {1, false, true}, {2, false, false}};
    for (const Case& c : cases) {
        StreamingParameters p;
        p.sourceMode = c.mode;
        p.realTime = c.realTime;
        auto producer = ProducerFactory(nullptr, &p);
        // The cast yields null for any producer that is not file-paced, so one comparison covers
        // both outcomes; only mode 1 without real time expects a match.
        EXPECT_EQ(dynamic_cast<FileProducer*>(producer.get()) != nullptr, c.filePaced) << c.mode << c.realTime;
    }
}

}  // namespace
