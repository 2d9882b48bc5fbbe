/*
 * Drives the swept consumer by hand, without a device, to pin how announced acquisitions and raw
 * frames turn into delivered data. Typically an acquisition is announced under a descriptor id
 * written into the core, frames carrying that id are copied in, and the result is taken from the
 * data list. The announcement has to come first, since a frame without a matching descriptor is
 * refused. Ids, frame counter and time stamp run on through a test, so expected samples and stamps
 * follow from the frames fed so far. The last tests exercise the bounded queue of unique pointers
 * by itself.
 */
#include "measurements/swept/SweptConsumer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "SweptDevice.h"
#include "measurements/swept/UniquePtrCB.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using swept_test::FrameSpec;
using swept_test::MakeFrame;

// A measurement configuration that only carries a tag.
struct TagConfig : MeasurementConfigBase {
    explicit TagConfig(int t) : tag(t) {}
    // Hands out a new object through a raw pointer, so the caller has to take ownership. The tag
    // survives the copy, which keeps a delivered configuration traceable to its announcement.
    TagConfig* Clone() const override { return new TagConfig(*this); }
    int tag;
};

// The tag is acquisitionId * 10 + sampleIndex: id 8 with index 0 carries 80, id 3 with index 0
// carries 30. Delivered groups are recognised by this number, which stays unambiguous while the
// sample index is below 10.
SweptAcquisitionConfig Acquisition(std::uint32_t acquisitionId, std::int32_t samples, std::uint16_t sampleIndex = 0,
                                   bool trigger = false, std::uint32_t preTrigger = 0, std::int32_t offset = 0) {
    SweptAcquisitionConfig c;
    c.acquisitionId = acquisitionId;
    c.measurementConfig = std::make_unique<TagConfig>(static_cast<int>(acquisitionId * 10 + sampleIndex));
    c.NumSamplesFromOffset = samples;
    c.offset = offset;
    c.preTriggerLength = preTrigger;
    c.scale = 1.0;
    c.sampleIndex = sampleIndex;
    c.triggerEnabled = trigger;
    return c;
}

class SweptConsumerTest : public ::testing::Test {
protected:
    // With {0} a single sample set completes an acquisition. Tests that need two sets per
    // acquisition call Init again with {0, 1}.
    void SetUp() override { consumer.Init({0}); }

    // Announces an acquisition under a fresh frame-descriptor id, which it returns.
    std::uint16_t Announce(std::uint32_t frames, SweptAcquisitionConfig config) {
        // The consumer learns the id through the core, not as an argument, so it has to be set
        // before SetCurrentFrameInfo. The pre-increment makes the first id 1.
        core.currentDescriptorId = ++nextId;
        EXPECT_TRUE(consumer.SetCurrentFrameInfo(frames, std::move(config)));
        return nextId;
    }
    // Feeds one frame of the given id; frames count and stamp on continuously.
    void Feed(std::uint16_t id, std::uint16_t flags = 0, std::uint16_t trigger = 0) {
        FrameSpec s;
        s.id = id;
        s.counter = counter++;
        s.stamp = stamp;
        // The stamp moves on by one tick per sample, independently of the counter, so a test can
        // bump the counter alone and fake a gap without shifting the time.
        stamp += kSamplesPerFrame;
        s.flags = flags;
        s.trigger1 = trigger;
        // The modulo keeps the value inside 16 bits: the largest is 1000 * 29 = 29000. Frame 3
        // starts at 3000, and frames less than 30 apart can be told from each other by their first
        // sample.
        s.firstSample = static_cast<std::int16_t>(1000 * (s.counter % 30));
        auto frame = MakeFrame(s);
        consumer.CopyFrame(frame.data());
    }
    static float FirstSampleOfFrame(std::uint32_t frameCounter) {
        return static_cast<float>(static_cast<std::int16_t>(1000 * (frameCounter % 30)));
    }

    // Declared ahead of the consumer because the consumer is constructed from it; members are
    // built in this order and destroyed in reverse.
    cConsumerCore core;
    SweptConsumer consumer{core};
    std::uint16_t nextId = 0;
    std::uint32_t counter = 0;
    std::uint64_t stamp = 5000;
};

// The first id counts as expired once the second is 1 to 0x7FFF steps ahead of it modulo 65536. A
// larger distance reads as the second id being the older one.
TEST(SweptConsumerIds, FrameIdExpiryFollowsTheHalfCircle) {
    EXPECT_TRUE(SweptConsumer::IsFrameIDExpired(5, 5 + 0x7FFF));
    EXPECT_FALSE(SweptConsumer::IsFrameIDExpired(5, 5 + 0x8001));
    // As second argument 0xFFFF expires nothing, not even 0xFFFE, which is one step behind it.
    for (std::uint16_t x : {0, 1, 5, 0x7FFE, 0x8000, 0xFFFE, 0xFFFF}) {
        EXPECT_FALSE(SweptConsumer::IsFrameIDExpired(x, 0xFFFF)) << x;
    }
    // Against 0x7FFE, the ids 0x7FFF to 0xFFFD are 1 to 0x7FFF ahead and expire it, while 0xFFFE
    // is 0x8000 ahead and does not. The loop variable has 32 bits because a 16-bit one would wrap
    // to 0 and the loop would not end.
    for (std::uint32_t y = 0; y <= 0xFFFF; ++y) {
        const bool expected = y > 0x7FFE && y < 0xFFFE;
        ASSERT_EQ(SweptConsumer::IsFrameIDExpired(0x7FFE, static_cast<std::uint16_t>(y)), expected) << y;
    }
    // wrapping: the id after 0xFFFE is 1 (0xFFFF is never a valid id)
    EXPECT_TRUE(SweptConsumer::IsFrameIDExpired(0xFFFE, 1));
    // Seen from 1, the id 0xFFFE is 0xFFFD steps ahead, far beyond the half circle, so it is taken
    // as older.
    EXPECT_FALSE(SweptConsumer::IsFrameIDExpired(1, 0xFFFE));
}

// Longer acquisitions get shorter lists, between 10 entries and 1: 68 frames still allow 10, 69
// allow 9, and 343 and 700 both leave 1. A request for zero frames has to yield the upper bound
// too.
TEST_F(SweptConsumerTest, ListLimitsFollowTheAcquisitionLength) {
    const struct {
        int frames;
        std::uint64_t limit;
    } cases[] = {{68, 10}, {69, 9}, {100, 6}, {343, 1}, {700, 1}, {0, 10}, {1, 10}};
    for (const auto& c : cases) {
        consumer.SetDataFramesRequested(c.frames);
        EXPECT_EQ(consumer.GetMaxFrameDescriptorListSize(), c.limit) << c.frames;
        EXPECT_EQ(consumer.GetMaxDataListSize(), c.limit) << c.frames;
        EXPECT_EQ(consumer.RequestedFrames(), c.frames);
    }
}

TEST_F(SweptConsumerTest, TriggerIsTakenOnlyAfterThePreTriggerIsBuffered) {
    // 1 frame of samples + 1 frame for the pre-trigger
    const std::uint16_t id = Announce(1, Acquisition(0, kSamplesPerFrame, 0, true, 3000));
    Feed(id, FooterFlag::kTrigger1, 10);  // too early: 3000 samples are not buffered yet
    Feed(id);                             // no trigger: the window slides
    EXPECT_EQ(consumer.GetDataListSize(), 0u);
    Feed(id, FooterFlag::kTrigger1, 500);  // taken: 8178 samples precede this frame
    ASSERT_EQ(consumer.GetDataListSize(), 1u);
    EXPECT_TRUE(consumer.WaitForTrigger());

    std::unique_ptr<SweptAcquisitionData> data;
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data && data->IsValid());
    const SweptSampleData& set = data->GetSweptSampleData(0);
    // The index counts from the start of the buffered window. Frame 0 has slid out, so the 8178
    // samples of frame 1 precede the 500 of frame 2, which gives 8678.
    EXPECT_EQ(set.firstTrigger1Index, 8178 + 500);
    // the ring holds frames 1 and 2; delivery starts 3000 samples before the trigger
    const std::uint64_t frame1Stamp = 5000 + kSamplesPerFrame;
    EXPECT_EQ(set.triggerTimeStamp, frame1Stamp + 8178 + 500);
    // Two frames were buffered, but the delivered length is the one that was asked for.
    ASSERT_EQ(set.sweptSampleData.GetSize(), static_cast<int>(kSamplesPerFrame));
    const std::int32_t start = 8178 + 500 - 3000;  // in frame 1
    // The start is 8678 - 3000 = 5678, and frame 1 begins at 1000, so the expected value is 6678.
    // This relies on the samples of a frame rising by one per sample.
    EXPECT_EQ(set.sweptSampleData[0], static_cast<float>(static_cast<std::int16_t>(FirstSampleOfFrame(1) + start)));
}

TEST_F(SweptConsumerTest, BadFrameRestartsTheCountAndOnlyCleanFramesAreDelivered) {
    const std::uint16_t id = Announce(3, Acquisition(0, 3 * kSamplesPerFrame));
    // Frames 0 and 1 are clean, yet the three frames have to be consecutive, so both are lost when
    // frame 2 turns out bad.
    Feed(id);
    Feed(id);
    Feed(id, FooterFlag::kOscUnlock);  // frame 2: bad
    Feed(id);
    Feed(id);
    EXPECT_EQ(consumer.GetDataListSize(), 0u) << "two clean frames since the bad one";
    Feed(id);
    ASSERT_EQ(consumer.GetDataListSize(), 1u);
    std::unique_ptr<SweptAcquisitionData> data;
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data->IsValid());
    const SweptSampleData& set = data->GetSweptSampleData(0);
    // Delivery covers frames 3, 4 and 5, the first clean run of the requested length.
    EXPECT_EQ(set.frameCounter, 3u);
    EXPECT_EQ(set.flags, 0u) << "the bad frame is not among the delivered ones";
    EXPECT_EQ(set.sweptSampleData[0], FirstSampleOfFrame(3));
    EXPECT_EQ(set.sweptSampleData[2 * kSamplesPerFrame], FirstSampleOfFrame(5));
    // a frame after completion has no acquisition to go to
    const auto refused = SweptConsumer::RefusedFrames();
    Feed(id);
    // The total is static and other tests raise it as well, hence the comparison with a value
    // taken just before.
    EXPECT_EQ(SweptConsumer::RefusedFrames(), refused + 1);
    EXPECT_EQ(consumer.GetDataListSize(), 0u);
}

TEST_F(SweptConsumerTest, GroupsBySampleIndexAndDiscardsOlderIncompleteGroups) {
    consumer.Init({0, 1});
    // Id 7 is announced with index 0 alone, so its group stays incomplete when both indexes are
    // required. Id 8 gets both.
    const std::uint16_t a = Announce(1, Acquisition(7, 100, 0));
    const std::uint16_t b = Announce(1, Acquisition(8, 100, 0));
    const std::uint16_t c = Announce(1, Acquisition(8, 100, 1));
    Feed(a);
    Feed(b);
    Feed(c);
    // The list counts sample sets, not groups: three entries, although just one group is complete.
    ASSERT_EQ(consumer.GetDataListSize(), 3u);
    std::unique_ptr<SweptAcquisitionData> data;
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data && data->IsValid());
    EXPECT_EQ(dynamic_cast<TagConfig*>(data->GetMeasConfig())->tag, 80) << "configuration of id 8, index 0";
    EXPECT_EQ(data->GetSweptSampleData(0).sweptSampleData[0], FirstSampleOfFrame(1));
    EXPECT_EQ(data->GetSweptSampleData(1).sweptSampleData[0], FirstSampleOfFrame(2));
    EXPECT_EQ(consumer.GetDataListSize(), 0u) << "id 7 is discarded";
    EXPECT_EQ(consumer.GetLastValidReceivedAcquisitionID(), 7u);
}

TEST_F(SweptConsumerTest, HeaderWordsOfADeliveredSet) {
    // trigger found far into a long pre-trigger: the index reads 0xFFFF
    const std::uint16_t id = Announce(9, Acquisition(0, 70000, 0, true, 60000));
    // Eight frames hold 65424 samples, enough for the 60000 before the trigger. The trigger in the
    // ninth lies at 65424 + 200 = 65624, which no longer fits 16 bits. Delivery runs from 5624 to
    // 75624 and so reaches into a tenth frame.
    for (int k = 0; k < 8; ++k) Feed(id);
    Feed(id, FooterFlag::kTrigger1 | FooterFlag::kTimeSync, 200);
    Feed(id);
    std::unique_ptr<SweptAcquisitionData> data;
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data && data->IsValid());
    const SweptSampleData& set = data->GetSweptSampleData(0);
    EXPECT_EQ(set.firstTrigger1Index, 0xFFFF);
    EXPECT_EQ(set.timeSyncIndex, 65424u) << "the time sync at index 0 of that frame, below the clip";
    EXPECT_EQ(set.flags & (FooterFlag::kTrigger1 | FooterFlag::kTimeSync), FooterFlag::kTrigger1 | FooterFlag::kTimeSync);

    // without a trigger the start stamp advances by the offset once, one tick per sample
    const std::uint16_t id2 = Announce(2, Acquisition(1, 10000, 0, false, 0, 2240));
    // Read before feeding, because Feed moves the stamp on. The offset of 2240 plus 10000 samples
    // makes 12240, which fits the two announced frames.
    const std::uint64_t first = stamp;
    Feed(id2);
    counter += 5;  // a counter gap inside the delivered frames
    Feed(id2);
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data->IsValid());
    const SweptSampleData& second = data->GetSweptSampleData(0);
    EXPECT_EQ(second.startTimeStamp, first + 2240);
    EXPECT_EQ(second.flags & FooterFlag::kDiscontinuity, FooterFlag::kDiscontinuity);
    EXPECT_EQ(second.sweptSampleData.GetSize(), 10000) << "a gap is reported, not treated as a failure";
}

// A frame of a later acquisition, arriving while an earlier one is incomplete, makes the consumer
// ask for the earlier one again. Repeated failures of the same acquisition are counted, and the
// seventh ends the retries.
TEST_F(SweptConsumerTest, OvertakenAcquisitionIsRetriedSixTimesThenGivenUpAsInvalid) {
    auto fail = [&](std::uint16_t flags) {
        const std::uint16_t a = Announce(2, Acquisition(3, 2 * kSamplesPerFrame));
        const std::uint16_t b = Announce(2, Acquisition(4, 2 * kSamplesPerFrame));
        Feed(a, flags);  // one frame of the first, then the stream moves on
        Feed(b);
    };
    for (int attempt = 1; attempt <= 6; ++attempt) {
        fail(FooterFlag::kAdcOverrange);
        const auto request = consumer.GetRetryAcquisitionID();
        // Reading the request does not clear it, as the refusal below shows. The next attempt
        // announces acquisition 3 again, which is accepted, and so is acquisition 4 after it.
        ASSERT_TRUE(request.has_value()) << attempt;
        EXPECT_EQ(request->acquisitionId, 3u);
        EXPECT_EQ(request->status, FooterFlag::kAdcOverrange) << "flags of the frames held for it";
        EXPECT_TRUE(consumer.IsFrameDescriptorListEmpty());
        // while the request is pending another id is not announced
        core.currentDescriptorId = ++nextId;
        EXPECT_FALSE(consumer.SetCurrentFrameInfo(1, Acquisition(9, 10)));
    }
    // the seventh failure in a row gives the acquisition up
    fail(0);
    EXPECT_FALSE(consumer.GetRetryAcquisitionID().has_value());
    EXPECT_EQ(consumer.GetLastValidReceivedAcquisitionID(), 3u);
    std::unique_ptr<SweptAcquisitionData> data;
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->IsValid()) << "delivered, but not as good data";
    // The abandoned set has no samples and is flagged as discontinuous, so a reader has to check
    // validity before indexing into it.
    EXPECT_EQ(data->GetSweptSampleData(0).sweptSampleData.GetSize(), 0);
    EXPECT_EQ(data->GetSweptSampleData(0).flags & FooterFlag::kDiscontinuity, FooterFlag::kDiscontinuity);
}

// An acquisition of two sample sets whose frames never come (overtaken before its first frame)
// is given up as one failed group: the reader gets a result for that step, then the next.
TEST_F(SweptConsumerTest, AcquisitionOvertakenBeforeItBeganIsGivenUpAsOneFailedGroup) {
    consumer.Init({0, 1});
    std::uint16_t next = 0;
    for (int attempt = 1; attempt <= 7; ++attempt) {
        Announce(1, Acquisition(3, 100, 0));
        Announce(1, Acquisition(3, 100, 1));
        // The first id of step 4 is kept. Its second set has next + 1, as ids are handed out one
        // by one.
        next = Announce(1, Acquisition(4, 100, 0));
        Announce(1, Acquisition(4, 100, 1));
        // This frame belongs to step 4 while neither set of step 3 has received one, so step 3 is
        // overtaken as a whole. Six rounds end in a request, the seventh does not.
        Feed(next);
        ASSERT_EQ(consumer.GetRetryAcquisitionID().has_value(), attempt < 7) << attempt;
    }
    // Completes step 4, whose index 0 got its frame in the seventh round.
    Feed(next + 1);
    std::unique_ptr<SweptAcquisitionData> data;
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetStatus(), Status::kFailed);
    EXPECT_EQ(dynamic_cast<TagConfig*>(data->GetMeasConfig())->tag, 30) << "the step that failed";
    ASSERT_TRUE(consumer.GetData(data));
    ASSERT_TRUE(data && data->IsValid()) << "the next step is taken as it comes";
    EXPECT_EQ(dynamic_cast<TagConfig*>(data->GetMeasConfig())->tag, 40);
}

TEST_F(SweptConsumerTest, RefusedFrames) {
    const auto refused = SweptConsumer::RefusedFrames();
    const std::uint16_t a = Announce(1, Acquisition(0, 100));
    Feed(0xFFFF);  // the hardware's id copy is invalid
    Feed(static_cast<std::uint16_t>(a - 1));  // older than anything announced
    // Neither frame used up the announcement, which is still in the list for the check on recorded
    // files below.
    EXPECT_EQ(SweptConsumer::RefusedFrames(), refused + 2);
    EXPECT_FALSE(consumer.IsFrameDescriptorListEmpty());

    // a pre-trigger that leaves no room for the trigger frame is refused when announced
    core.currentDescriptorId = ++nextId;
    // The pre-trigger of 16356 samples compares with one announced frame of 8178. A refused
    // announcement must leave the list as it was.
    EXPECT_FALSE(consumer.SetCurrentFrameInfo(1, Acquisition(1, 100, 0, true, 2 * kSamplesPerFrame)));
    EXPECT_EQ(consumer.GetFrameDescriptorListSize(), 1u);

    // frames of a recorded file are never used
    const auto dropped = SweptConsumer::DroppedFrames();
    core.dataSourceMode = cConsumerCore::kFilePaced;
    // The id is announced and this one frame would complete it, so the source mode alone keeps the
    // list empty. Such a frame counts as dropped, not as refused.
    Feed(a);
    EXPECT_EQ(SweptConsumer::DroppedFrames(), dropped + 1);
    EXPECT_EQ(consumer.GetDataListSize(), 0u);
}

TEST_F(SweptConsumerTest, InactiveConsumerReleasesEveryWait) {
    std::unique_ptr<SweptAcquisitionData> data;
    // The lambda writes through a reference to data, so this thread leaves it alone until
    // waitData.get() has returned.
    auto waitData = std::async(std::launch::async, [&] { return consumer.WaitForData(data); });
    auto waitTrigger = std::async(std::launch::async, [&] { return consumer.WaitForTrigger(); });
    EXPECT_EQ(waitData.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    consumer.Stop();
    EXPECT_FALSE(waitData.get());
    EXPECT_FALSE(waitTrigger.get());
    // True does not imply data here: once the consumer is inactive, callers have to test the
    // pointer as well.
    EXPECT_TRUE(consumer.GetData(data)) << "inactive: at once";
    EXPECT_EQ(data, nullptr) << "and the output untouched";
    EXPECT_TRUE(consumer.ProcessingReady());
    core.currentDescriptorId = 77;
    EXPECT_FALSE(consumer.SetCurrentFrameInfo(1, Acquisition(0, 10)));
}

TEST_F(SweptConsumerTest, PauseTakesEffectAtTheNextReadinessCheckAndResumeCancelsIt) {
    // PauseConsumer blocks until a readiness check takes the request, so it runs on another
    // thread. The check is repeated below because a single one could come before the request is
    // made.
    auto pause = std::async(std::launch::async, [&] { return consumer.PauseConsumer(); });
    // the acquiring thread's next readiness check takes the request
    while (pause.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) consumer.ProcessingReady();
    EXPECT_TRUE(pause.get());
    EXPECT_TRUE(consumer.IsPaused());
    EXPECT_FALSE(consumer.ProcessingReady());
    auto waiting = std::async(std::launch::async, [&] { return consumer.WaitForProcessingReady(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    consumer.ResumeConsumer();
    EXPECT_TRUE(waiting.get());

    // a request that nobody takes is cancelled by a resume
    auto pending = std::async(std::launch::async, [&] { return consumer.PauseConsumer(); });
    // With no readiness check running, the request stays open. The resume is repeated as well,
    // since one that comes too early finds nothing to cancel.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    while (pending.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) consumer.ResumeConsumer();
    EXPECT_FALSE(pending.get());
}

TEST(UniquePtrCB, ReadTimesOutOrReturnsWhatIsWritten) {
    UniquePtrCB<int> queue(2);
    std::unique_ptr<int> out;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Read(out, 30), -1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, oxv_test::kHangGuard);
    // The bound lies 5 ms under the requested 30 to leave room for timer granularity.
    EXPECT_GE(waited, std::chrono::milliseconds(25));

    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto value = std::make_unique<int>(42);
        // A successful write takes the element over and leaves the caller's pointer null.
        EXPECT_EQ(queue.Write(value, 0), 0);
        EXPECT_EQ(value, nullptr);
    });
    const auto t1 = std::chrono::steady_clock::now();
    long status = queue.Read(out, oxv_test::kHangGuardMs);
    // A read that ends without an element gets one more try before the status is judged.
    if (status != 0) status = queue.Read(out, oxv_test::kHangGuardMs);
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, oxv_test::kHangGuard);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(*out, 42);
}

TEST(UniquePtrCB, LoweredMaximumReportsNoSpaceUntilDrained) {
    UniquePtrCB<int> queue(4);
    for (int i = 0; i < 3; ++i) {
        auto v = std::make_unique<int>(i);
        ASSERT_EQ(queue.Write(v, 0), 0);
    }
    // Lowering the maximum discards nothing. With three elements and a maximum of 1, the free
    // space has to read 0 instead of wrapping below zero as an unsigned number.
    queue.SetMaxSize(1);
    EXPECT_EQ(queue.ElementsInBuffer(), 3u);
    EXPECT_EQ(queue.SpaceAvailable(), 0u);
    auto extra = std::make_unique<int>(9);
    EXPECT_EQ(queue.Write(extra, 0), -1);
    EXPECT_NE(extra, nullptr) << "a refused element stays with the caller";
    std::unique_ptr<int> out;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(queue.Read(out, 0), 0);
        EXPECT_EQ(*out, i) << "first in, first out";
        // After the second read one element is left and still fills the maximum of 1, so space
        // appears with the third read.
        EXPECT_EQ(queue.SpaceAvailable(), i == 2 ? 1u : 0u);
    }
}

}  // namespace
