// The IQ-block consumer fed with hand-made frames: record capture with and without a trigger,
// the pre-trigger window, header and acquisition information, the readers and their refusals,
// the ring's size limits, the channel-correction hand-off and the IQ stream as record source.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "base/StatusCodes.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "shared/ConfigFile.h"
#include "support/AdcPowerDump.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;

// Samples in one frame. The literal expectations below rest on it being 8178: a trigger at sample
// 100 of a record's second frame is expected at 8178 + 100 = 8278.
constexpr std::int64_t kSpf = kSamplesPerFrame;

// Sample i of frame `counter` holds a value that tells where it came from.
std::int16_t SampleValue(std::uint32_t counter, std::int64_t i) {
    // The values count on across frame borders, so sample 8178 of one frame would equal sample 0
    // of the next, and a lost or repeated frame shows as a jump. They run from -15000 to 15010,
    // which fits 16 bits, and repeat only after 30011 samples, a little over three and a half
    // frames.
    return static_cast<std::int16_t>((static_cast<std::int64_t>(counter) * kSpf + i) % 30011 - 15000);
}

// The defaults describe a plain frame without flags, so a test names just the fields that matter
// to it. Designated initializers must follow the order of declaration: .flags comes before
// .trigger1, and .descriptor last.
struct FrameSpec {
    std::uint32_t counter = 0;
    std::uint16_t flags = 0;
    std::uint16_t trigger1 = 0;
    std::uint16_t trigger2 = 0;
    std::uint16_t timeSync = 0;
    std::uint16_t descriptor = 0;
};

// Builds the raw bytes as CopyFrame takes them: 16-bit samples from the start of the buffer, then
// the footer fields through the Footer helpers. Bytes that no line here writes stay zero, because
// the vector is value-initialized.
std::vector<std::uint8_t> MakeFrame(const FrameSpec& s) {
    std::vector<std::uint8_t> f(kDataFrameBytes);
    for (std::int64_t i = 0; i < kSpf; ++i) {
        const std::int16_t v = SampleValue(s.counter, i);
        std::memcpy(f.data() + 2 * i, &v, 2);
    }
    Footer::Put16(f.data(), Footer::kDescriptorId, s.descriptor);
    Footer::Put32(f.data(), Footer::kFrameCounter, s.counter);
    Footer::Put16(f.data(), Footer::kTrigger1Index, s.trigger1);
    Footer::Put16(f.data(), Footer::kTrigger2Index, s.trigger2);
    Footer::Put16(f.data(), Footer::kTimeSyncIndex, s.timeSync);
    Footer::Put16(f.data(), Footer::kFlags, s.flags);
    // One tick per IF sample, counted from 1,000,000 at frame 0. TimestampOf repeats this formula
    // for the expectations, so the two must change together.
    Footer::Put64(f.data(), Footer::kTimestamp, 1'000'000ull + s.counter * static_cast<std::uint64_t>(kSpf));
    return f;
}

// Timestamp of a frame's first sample: frame 2 gives 1,000,000 + 2 * 8178 = 1,016,356. The product
// is formed in 64 bits, so a large counter does not wrap it.
std::uint64_t TimestampOf(std::uint32_t counter) { return 1'000'000ull + counter * static_cast<std::uint64_t>(kSpf); }

class IQConsumerTest : public ::testing::Test {
protected:
    // The maximum record time is a static setting that outlives the fixture. It is put back both
    // before and after each test, so a test that raises it to 9 s cannot influence the next one,
    // whatever the order.
    void SetUp() override { IQConsumer::SetIQRecordMaximumTimeLength(2.25); }
    void TearDown() override { IQConsumer::SetIQRecordMaximumTimeLength(2.25); }

    // Run preparation for a record of `adc` IF samples, `pre` of them before the trigger.
    void Prepare(bool triggered, std::int64_t adc, std::int64_t pre, std::int64_t iqLength = 0) {
        consumer.SetTriggerMode(triggered);
        // Rounds up to whole frames: 20000 samples need (20000 + 8177) / 8178 = 3 frames. The
        // frames of the pre-trigger window are not counted here; the consumer adds them itself, as
        // RequestedFrames() shows.
        consumer.SetDataFramesRequested(static_cast<int>((adc + kSpf - 1) / kSpf));
        ASSERT_EQ(consumer.SetADcLength(adc, pre), Status::kOk);
        consumer.SetDecimationFactor(1.0);
        consumer.SetIQLength(iqLength);
        // Comes last, once all settings are in place: it drops the previous record and lets the
        // consumer accept frames again.
        consumer.ClearBuffer(false);
    }
    // The frame buffer lives only for this call, so the samples read back later must have been
    // copied inside CopyFrame.
    void Feed(FrameSpec s) {
        auto f = MakeFrame(s);
        consumer.CopyFrame(f.data());
    }
    // Both ends are included: FeedPlain(10, 11) feeds two frames. The counters are consecutive, so
    // the frames form an unbroken run.
    void FeedPlain(std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t c = first; c <= last; ++c) Feed({.counter = c});
    }
    // The record's first IF samples, scaled back to the stored integers.
    std::vector<float> Read(int start, int length) {
        // The fill value lies outside the range of SampleValue, so an element the reader failed to
        // write cannot pass for a sample. A successful read also uses up the record, so a test
        // gets one Read per record.
        std::vector<float> out(static_cast<std::size_t>(length), -99999.0f);
        EXPECT_EQ(consumer.GetIFSamples(out.data(), start, length, 32767.0), Status::kOk);
        return out;
    }

    // Declared before the consumer, which is constructed with it; members are destroyed in reverse
    // order, so the core also outlives the consumer.
    cConsumerCore core;
    IQConsumer consumer{core};
};

TEST_F(IQConsumerTest, MaximumRecordTimeIsClampedToOneToNineSeconds) {
    struct Case {
        double in;
        double stored;
        ReturnStatus status;
    };
    // An out-of-range request is not ignored: the nearest limit is stored and 302 reports the
    // change. NaN has no nearest limit and ends at the lower one, 1.0.
    for (const Case& c : {Case{0.5, 1.0, 302}, Case{1.0, 1.0, 0}, Case{2.25, 2.25, 0}, Case{9.0, 9.0, 0},
                          Case{9.5, 9.0, 302}, Case{std::nan(""), 1.0, 302}}) {
        EXPECT_EQ(IQConsumer::SetIQRecordMaximumTimeLength(c.in), c.status) << c.in;
        EXPECT_EQ(IQConsumer::GetIQRecordMaximumTimeLength(), c.stored) << c.in;
    }
    // whole frames for the time plus 0.1 s and one frame
    EXPECT_EQ(IQConsumer::FrameBufferBytesFor(2.25), 527'317'533);
    // 9.1 s at 112 million samples per second is 1,019,200,000 samples of two bytes, plus their
    // share of footers and one more frame. The result still lies below 2^31.
    EXPECT_EQ(IQConsumer::FrameBufferBytesFor(9.0), 2'041'905'941);
}

TEST_F(IQConsumerTest, UntriggeredRecordCompletesWithItsLastFrameAndDropsLaterOnes) {
    Prepare(false, 3 * kSpf, 0);
    FeedPlain(10, 11);
    EXPECT_FALSE(consumer.DataReady());
    std::vector<float> none(4);
    // A record that is still filling, with two of its three frames in, is refused and not handed
    // out in part.
    EXPECT_EQ(consumer.GetIFSamples(none.data(), 0, 4, 1.0), Status::kDataNotReady);
    Feed({.counter = 12});
    EXPECT_TRUE(consumer.DataReady());
    Feed({.counter = 13});  // live: dropped until the next run clears the consumer

    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 10u);
    EXPECT_EQ(h.timestamp, TimestampOf(10));
    EXPECT_EQ(h.trigger1Index, 0);  // untriggered: the pre-trigger length, here 0

    const auto all = Read(0, static_cast<int>(3 * kSpf));
    // The places where a misplaced frame would show: the first sample, both sides of the first
    // frame border and the last sample of the record. Index i belongs to frame 10 + i / 8178, so
    // 8178 is sample 0 of frame 11.
    for (std::int64_t i : {std::int64_t{0}, kSpf - 1, kSpf, 3 * kSpf - 1}) {
        EXPECT_EQ(all[static_cast<std::size_t>(i)], SampleValue(static_cast<std::uint32_t>(10 + i / kSpf), i % kSpf)) << i;
    }

    // the next run starts a new record
    consumer.ClearBuffer(false);
    // No new Prepare is needed: ClearBuffer keeps the settings, so three frames again complete a
    // record. Its header must name frame 20, not the dropped frame 13.
    FeedPlain(20, 22);
    ASSERT_TRUE(consumer.DataReady());
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 20u);
}

TEST_F(IQConsumerTest, PreTriggerWindowOfTwoFramesIgnoresEarlyTriggers) {
    // 10000 pre-trigger samples: a window of two frames, full once the third frame overflows it
    Prepare(true, 20000, 10000);
    // Three frames hold the 20000 samples, and two more hold the 10000 pre-trigger samples, since
    // one frame of 8178 would be too short.
    EXPECT_EQ(consumer.RequestedFrames(), 3 + 2);
    const std::uint16_t trig = FooterFlag::kTrigger1;
    // Frames 1 and 2 fill the window and frame 3 pushes frame 1 out. Triggers up to that point are
    // ignored, because the history before them might not cover the pre-trigger length. Frame 4 is
    // the first whose trigger counts.
    Feed({.counter = 1, .flags = trig, .trigger1 = 5});
    Feed({.counter = 2, .flags = trig, .trigger1 = 5});
    Feed({.counter = 3, .flags = trig, .trigger1 = 5});
    Feed({.counter = 4, .flags = trig, .trigger1 = 500});  // starts the record
    Feed({.counter = 5});
    EXPECT_FALSE(consumer.DataReady());
    // The fifth frame of the record, after 2, 3, 4 and 5, so it completes the five requested. Its
    // time sync position must be counted from the start of frame 2: 4 * 8178 + 77 = 32789.
    Feed({.counter = 6, .flags = FooterFlag::kTimeSync, .timeSync = 77});
    ASSERT_TRUE(consumer.DataReady());

    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 2u);  // frames 2 and 3 are the window
    // Frame 4 is the third frame of the record, so its sample 500 has index 2 * 8178 + 500 =
    // 16856. The ignored triggers at sample 5 of frames 2 and 3 must leave no trace in this index.
    const std::int64_t trigger = 2 * kSpf + 500;
    EXPECT_EQ(h.trigger1Index, trigger);
    EXPECT_EQ(h.timeSyncIndex, 4 * kSpf + 77);
    // The timestamp belongs to the first sample of the record, not to the first stored frame:
    // 16856 - 10000 = 6856 ticks after the start of frame 2.
    EXPECT_EQ(h.timestamp, TimestampOf(2) + static_cast<std::uint64_t>(trigger - 10000));
    // The flags are gathered over the whole record: the trigger bit comes from its early frames,
    // the time sync bit from its last one.
    EXPECT_EQ(h.acqFlags, trig | FooterFlag::kTimeSync);

    // the record's first sample is 10000 samples before the trigger
    const auto s = Read(0, 20000);
    const std::int64_t first = trigger - 10000;  // counted from frame 2
    EXPECT_EQ(s[0], SampleValue(static_cast<std::uint32_t>(2 + first / kSpf), first % kSpf));
    EXPECT_EQ(s[10000], SampleValue(4, 500));  // the trigger sample
}

TEST_F(IQConsumerTest, OneFrameWindowPutsTheTriggerFrameSecond) {
    // 1000 pre-trigger samples fit into one frame, so only the frame just before the trigger is
    // kept. Frame 1 has left the window by the time frame 3 triggers.
    Prepare(true, 4000, 1000);
    FeedPlain(1, 2);
    Feed({.counter = 3, .flags = FooterFlag::kTrigger1, .trigger1 = 100});
    FeedPlain(4, 5);
    ASSERT_TRUE(consumer.DataReady());
    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 2u);
    EXPECT_EQ(h.trigger1Index, 8278);
    // The trigger is at 8178 + 100 = 8278, and the record begins 1000 samples earlier, at 7278,
    // which is still inside frame 2.
    EXPECT_EQ(h.timestamp, TimestampOf(2) + 7278);
    EXPECT_EQ(Read(0, 1)[0], SampleValue(2, 7278));
}

TEST_F(IQConsumerTest, SecondTriggerAloneStartsTheRecordAtItsPosition) {
    Prepare(true, 4000, 1000);
    FeedPlain(1, 2);
    Feed({.counter = 3, .flags = FooterFlag::kTrigger2, .trigger2 = 300});
    FeedPlain(4, 5);
    ASSERT_TRUE(consumer.DataReady());
    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.trigger1Index, 0);
    EXPECT_EQ(h.trigger2Index, kSpf + 300);
    // The trigger sits at 8178 + 300 = 8478 from the start of frame 2, so the record begins at
    // sample 7478 of that frame. The second trigger sets the start just as the first one does,
    // while trigger1Index stays 0.
    EXPECT_EQ(Read(0, 1)[0], SampleValue(2, 300 - 1000 + kSpf));
}

TEST_F(IQConsumerTest, AcquisitionInfoFromTriggerPositionAndDecimation) {
    Prepare(true, 4000, 1000, 1000);
    // Must follow Prepare, which sets the factor back to 1.
    consumer.SetDecimationFactor(4.0);
    consumer.SetTriggerPositionPercent(25.0);
    FeedPlain(1, 2);
    Feed({.counter = 3, .flags = FooterFlag::kTrigger1 | FooterFlag::kAdcOverrange | FooterFlag::kLockFault2,
          .trigger1 = 100});
    FeedPlain(4, 5);
    ASSERT_TRUE(consumer.DataReady());
    IQBLK_ACQINFO info{};
    ASSERT_EQ(consumer.GetIQAcqInfo(&info), 0);
    EXPECT_EQ(info.triggerTimestamp, TimestampOf(2) + 8278);
    // 25 percent of the 1000 IQ samples. At a decimation of 4 these 250 samples span 1000 ADC
    // ticks, which is the distance from sample 0 to the trigger checked on the next line.
    EXPECT_EQ(info.triggerSampleIndex, 250u);
    EXPECT_EQ(info.sample0Timestamp, info.triggerTimestamp - 1000);
    EXPECT_EQ(info.acqStatus, IQBLK_STAT_INPUT_OVERRANGE | IQBLK_STAT_ACQ_SYS_ERROR);
}

TEST_F(IQConsumerTest, StatusBitsFollowTheFooterFlags) {
    struct Case {
        std::uint16_t flags;
        std::uint32_t status;
    };
    // Three different fault flags share status bit 0x4, while 0x0020 moves to 0x8. The last case
    // combines flags that must not appear in the status at all, which also shows that nothing is
    // left over from the cases before it.
    for (const Case& c : {Case{0x0001, 0x1}, Case{0x0002, 0x2}, Case{0x0004, 0x4}, Case{0x0008, 0x4},
                          Case{0x0010, 0x4}, Case{0x0020, 0x8}, Case{0x0040 | 0x0200 | 0x0400, 0x0}}) {
        Prepare(false, 2 * kSpf, 0);
        Feed({.counter = 1});
        // The flag is in the second frame, so a status taken from the first frame alone would miss
        // it.
        Feed({.counter = 2, .flags = c.flags});
        IQBLK_ACQINFO info{};
        ASSERT_EQ(consumer.GetIQAcqInfo(&info), 0);
        EXPECT_EQ(info.acqStatus, c.status) << std::hex << c.flags;
    }
}

TEST_F(IQConsumerTest, FramesOfOtherSettingsAreNotStored) {
    core.currentDescriptorId = 7;
    Prepare(false, kSpf, 0);
    // The record is one frame long, so either of the first two frames would complete it if it were
    // stored. Both 0xFFFF and another settings number are passed over, and the record begins with
    // the frame that carries the current number, 7.
    Feed({.counter = 1, .descriptor = 0xFFFF});
    Feed({.counter = 2, .descriptor = 6});
    EXPECT_FALSE(consumer.DataReady());
    Feed({.counter = 3, .descriptor = 7});
    ASSERT_TRUE(consumer.DataReady());
    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 3u);
}

TEST_F(IQConsumerTest, ARecordIsReadOnceAndItsHeaderStays) {
    Prepare(false, 2 * kSpf, 0);
    FeedPlain(1, 2);
    std::vector<float> a(100);
    ASSERT_EQ(consumer.GetIFSamples(a.data(), 0, 100, 1.0), Status::kOk);
    // The first successful read uses up the record for GetIFSamples and GetADCData alike. The
    // header is kept apart from that state and can still be fetched.
    EXPECT_EQ(consumer.GetIFSamples(a.data(), 0, 100, 1.0), Status::kDataNotReady);
    DSPL::VecReal32 adc;
    EXPECT_EQ(consumer.GetADCData(&adc, 100, 1.0f, nullptr), Status::kDataNotReady);
    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 1u);
}

TEST_F(IQConsumerTest, IFSamplesStartWhereAsked) {
    Prepare(false, 2 * kSpf, 0);
    FeedPlain(1, 2);
    std::vector<float> tooFar(10);
    // The record has 16356 samples; starting at 16351, ten samples would run five past its end.
    // The request is refused as a whole, not shortened.
    EXPECT_EQ(consumer.GetIFSamples(tooFar.data(), static_cast<int>(2 * kSpf - 5), 10, 32767.0), Status::kParameterError);
    EXPECT_EQ(consumer.GetIFSamples(tooFar.data(), -1, 10, 32767.0), Status::kParameterError);
    EXPECT_EQ(consumer.GetIFSamples(nullptr, 0, 10, 32767.0), Status::kParameterError);
    // This read succeeds after three refused ones: a refusal does not use up the record.
    const auto s = Read(static_cast<int>(kSpf - 2), 4);  // across the frame boundary
    const std::vector<std::int16_t> expected{SampleValue(1, kSpf - 2), SampleValue(1, kSpf - 1), SampleValue(2, 0),
                                             SampleValue(2, 1)};
    EXPECT_EQ(s, std::vector<float>(expected.begin(), expected.end()));
}

TEST_F(IQConsumerTest, ADCDataIsScaledAndCarriesTheFirstTimestamp) {
    Prepare(false, kSpf, 0);
    FeedPlain(5, 5);
    DSPL::VecReal32 adc;
    std::uint64_t ts = 0;
    ASSERT_EQ(consumer.GetADCData(&adc, 3, 0.5f, &ts), Status::kOk);
    ASSERT_EQ(adc.GetSize(), 3);
    EXPECT_EQ(ts, TimestampOf(5));
    // The factor multiplies the stored codes directly, whereas GetIFSamples divides them by its
    // full-scale argument.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(adc[i], 0.5f * SampleValue(5, i));
}

TEST_F(IQConsumerTest, ADCPowerOfASineIgnoresItsOffset) {
    // 0.1 V peak into 50 ohm: 0.1^2 / 2 / 50 W = 0.1 mW = -10 dBm
    DSPL::VecReal32 x(8000);
    // 8000 samples are exactly 100 periods of 80, so the sine averages to zero and the mean is the
    // 0.3 offset alone. A broken period would leave part of the sine in the mean and shift the
    // power.
    for (int i = 0; i < 8000; ++i) x[i] = static_cast<float>(0.3 + 0.1 * std::sin(2 * M_PI * i / 80.0));
    double dBm = 0;
    ASSERT_EQ(consumer.GetADCDataPower(&dBm, &x), Status::kOk);
    EXPECT_NEAR(dBm, -10.0, 0.01);
    // The sine is zero at index 0, so this element is the bare offset. It would read about 0 if
    // the offset were removed in the caller's vector.
    EXPECT_FLOAT_EQ(x[0], 0.3f);  // the caller's samples are left alone
}

TEST_F(IQConsumerTest, ADCPowerOfAConstantCaptureIsMinusInfinityNotACrash) {
    DSPL::VecReal32 x(64);
    // 0.25 is exact in binary, and so is the mean of 64 such values. The remainder is therefore
    // exactly zero and its logarithm minus infinity; a rounded value could leave a tiny finite
    // power.
    for (int i = 0; i < 64; ++i) x[i] = 0.25f;  // a stuck converter: no signal after the offset
    double dBm = 0;
    ASSERT_EQ(consumer.GetADCDataPower(&dBm, &x), Status::kOk);
    EXPECT_TRUE(std::isinf(dBm) && dBm < 0);
}

TEST_F(IQConsumerTest, ReadersRefuseWithoutARecordOrWithBadArguments) {
    DSPL::VecCplx32 iq;
    EXPECT_EQ(consumer.GetIQData(iq, 100, 28e6, 40e6, 112e6, 1.0), Status::kDataNotReady);
    // There is still no record here, yet the answer is a parameter error: the count is checked
    // before the state of the data.
    EXPECT_EQ(consumer.GetIQData(iq, 0, 28e6, 40e6, 112e6, 1.0), Status::kParameterError);
    Prepare(false, 4 * kSpf, 0, 1000);
    FeedPlain(1, 4);
    // plans the digital source cannot make are refused, not asserted
    EXPECT_EQ(consumer.GetIQData(iq, 100, 28e6, 0.0, 112e6, 1.0), Status::kParameterError);
    EXPECT_EQ(consumer.GetIQData(iq, 100, 28e6, 60e6, 112e6, 1.0), Status::kParameterError);
    EXPECT_EQ(consumer.GetIQData(iq, 100, std::nan(""), 40e6, 112e6, 1.0), Status::kParameterError);
    // a count beyond the record gives the whole record, unshortened
    ASSERT_EQ(consumer.GetIQData(iq, 5000, 28e6, 40e6, 112e6, 1.0), Status::kOk);
    EXPECT_EQ(iq.GetSize(), 1000);
}

TEST_F(IQConsumerTest, ShortCountCutsTheRecord) {
    Prepare(false, 4 * kSpf, 0, 1000);
    FeedPlain(1, 4);
    DSPL::VecCplx32 iq;
    ASSERT_EQ(consumer.GetIQData(iq, 10, 28e6, 40e6, 112e6, 1.0), Status::kOk);
    EXPECT_EQ(iq.GetSize(), 10);
}

TEST_F(IQConsumerTest, RecordLongerThanTheMaximumTimeIsRefused) {
    const auto maxSamples = static_cast<std::int64_t>(2.25 * 112e6);
    EXPECT_EQ(consumer.SetADcLength(maxSamples, 0), Status::kOk);
    // 2.4 s is beyond even the 0.1 s the ring keeps in reserve above the 2.25 s maximum.
    EXPECT_EQ(consumer.SetADcLength(static_cast<std::int64_t>(2.4 * 112e6), 0), Status::kParameterError);
    EXPECT_EQ(consumer.SetADcLength(-1, 0), Status::kParameterError);
    // a longer maximum takes effect with the next set-up, 64-bit sizes beyond 2^31 bytes
    ASSERT_EQ(IQConsumer::SetIQRecordMaximumTimeLength(9.0), 0);
    EXPECT_EQ(consumer.SetADcLength(static_cast<std::int64_t>(9.0 * 112e6), 0), Status::kOk);
}

// Some compilers announce a sanitizer by a macro, others through __has_feature. The latter is
// tested in an #if of its own, because a preprocessor that lacks it could not parse the call even
// behind a false condition.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST_F(IQConsumerTest, RingThatCannotBeAllocatedGives301AndStoresNothing) {
    if (UnderSanitizer()) GTEST_SKIP() << "sanitizers reserve the address space this test limits";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    // room for what the process holds now and a little more, far less than a 2 GB ring
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(f, nullptr);
    // The first number in statm is the size of the whole address space in pages, the same quantity
    // that RLIMIT_AS limits.
    unsigned long pages = 0;
    ASSERT_EQ(std::fscanf(f, "%lu", &pages), 1);
    std::fclose(f);
    rlimit tight = old;
    tight.rlim_cur = pages * 4096ul + (256ul << 20);
    // A soft limit cannot be set above the hard one, so where the hard limit is already lower the
    // test cannot set up its condition.
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < tight.rlim_cur) GTEST_SKIP();
    // Raised first so that the 8 s record below is within the permitted time. It can then fail
    // only for want of memory, not as a parameter error.
    ASSERT_EQ(IQConsumer::SetIQRecordMaximumTimeLength(9.0), 0);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const ReturnStatus status = consumer.SetADcLength(static_cast<std::int64_t>(8.0 * 112e6), 0);
    // The limit holds for the whole process, so it covers just the one call and is lifted before
    // the status is checked; later allocations, the test framework's included, need the room.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    EXPECT_EQ(status, Status::kMemoryAllocation);
    consumer.SetDataFramesRequested(1);
    // One requested frame would complete a record if there were a ring to store it in.
    Feed({.counter = 1});
    EXPECT_FALSE(consumer.DataReady());
    // and recovers once memory is there
    EXPECT_EQ(consumer.SetADcLength(kSpf, 0), Status::kOk);
    Feed({.counter = 2});
    EXPECT_TRUE(consumer.DataReady());
}

// A correction that multiplies by a constant (or fails), to see that the consumer hands the
// digital source's output through the record's copy of it exactly when it is active.
class ScalingCorrection : public ChannelCorrectionBase {
public:
    void SetExternalCorrection(std::shared_ptr<ExternalCorrectionBase>) override {}
    void UpdateExternalCorrection() override {}
    void SetExternalGain(double) override {}
    // The consumer is meant to use GetRecordCorrection instead. No test expects 9901, so a status
    // from this method would stand out.
    ReturnStatus GetChannelFilter(std::unique_ptr<ChannelCorrectionFilterBase>&) override { return 9901; }
    bool IsChannelResponseCorrectionEnabled() override { return enabled; }
    ReturnStatus GetRecordCorrection(std::unique_ptr<ChannelCorrectionFilterBase>& filter) override {
        // Counted before the failure check, so a failed attempt counts as a call too.
        ++calls;
        if (fail) return 3008;
        filter = std::make_unique<ChannelCorrectionFilter>(false, 0, scale);
        return 0;
    }
    bool enabled = true;
    bool fail = false;
    float scale = 2.0f;
    int calls = 0;
};

TEST_F(IQConsumerTest, ActiveChannelCorrectionIsAppliedToTheRecord) {
    ScalingCorrection cc;
    // Runs a complete record each time, because a conversion uses up the one before. The input
    // frames are the same, so results differ only by the correction.
    auto convert = [&](DSPL::VecCplx32& iq) {
        Prepare(false, 4 * kSpf, 0, 1000);
        FeedPlain(1, 4);
        return consumer.GetIQData(iq, 1000, 28e6, 40e6, 112e6, 1.0);
    };
    DSPL::VecCplx32 plain, corrected, failed;
    ASSERT_EQ(convert(plain), 0);
    consumer.SetChannelCorrectionDsp(&cc);
    ASSERT_EQ(convert(corrected), 0);
    EXPECT_EQ(cc.calls, 1);
    ASSERT_EQ(corrected.GetSize(), plain.GetSize());
    for (int i : {0, 500, 999}) EXPECT_FLOAT_EQ(corrected[i].re, 2 * plain[i].re);
    cc.fail = true;
    // The failure's status reaches the caller unchanged; uncorrected data is not passed off as a
    // success.
    EXPECT_EQ(convert(failed), 3008);
    cc.enabled = false;
    ASSERT_EQ(convert(failed), 0);
    // One call from the corrected run and one from the failed run. The run with the correction
    // switched off must not ask for a filter.
    EXPECT_EQ(cc.calls, 2);
}

// A record is corrected with the correction copied when its settings were taken, whatever the
// engine holds when it is converted (a retune on another thread sets the engine up anew).
TEST_F(IQConsumerTest, RecordIsCorrectedWithTheCorrectionCopiedForIt) {
    ScalingCorrection cc;
    DSPL::VecCplx32 plain, corrected;
    Prepare(false, 4 * kSpf, 0, 1000);
    FeedPlain(1, 4);
    ASSERT_EQ(consumer.GetIQData(plain, 1000, 28e6, 40e6, 112e6, 1.0), 0);
    consumer.SetChannelCorrectionDsp(&cc);
    Prepare(false, 4 * kSpf, 0, 1000);
    FeedPlain(1, 4);
    // Taken before the engine is changed below, so it holds the factor 2. This is also the one
    // call that cc.calls counts.
    const RecordCorrection copied = consumer.CorrectionForRecord();
    cc.scale = 5.0f;
    cc.fail = true;  // the engine now could not correct at all
    ASSERT_EQ(consumer.GetIQData(corrected, 1000, 28e6, 40e6, 112e6, 1.0, copied), 0);
    EXPECT_EQ(cc.calls, 1) << "the conversion does not consult the engine";
    ASSERT_EQ(corrected.GetSize(), plain.GetSize());
    // Factor 2 from the copy, not the 5 the engine holds by now.
    for (int i : {0, 500, 999}) EXPECT_FLOAT_EQ(corrected[i].re, 2 * plain[i].re);
}

// The override file's CALCADCPOWER switch, on.
class AdcPowerSwitch final : public ConfigFileBase {
public:
    ConfigFileSettings GetFileSettings() override {
        ConfigFileSettings s;
        s.calcADCPower = true;
        return s;
    }
};

// A file that cannot be opened gives an empty string, which equals none of the expected texts.
// Opening follows links, so the caller has to check separately whether the path itself is a link.
std::string Contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The power dump at every IQ read: links planted at its name and at the name of the temporary
// an older writer used are never written through; the dump replaces the link at its own name
// with a file of its three lines, and leaves nothing else behind.
TEST_F(IQConsumerTest, AdcPowerDumpReplacesALinkAndWritesThroughNone) {
    namespace fs = std::filesystem;
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    // Declared after the temporary directory and so destroyed before it: the global directory
    // setting is cleared, also when an assertion leaves the test early, before the directory it
    // names is removed.
    struct Restore {
        ~Restore() { DSPL::EngineeringDir::Set({}); }
    } restore;
    const fs::path dump = dir.path() / "adcDataPower.txt";
    const fs::path victim = dir.path() / "victim.txt";
    const fs::path partVictim = dir.path() / "part-victim.txt";
    std::ofstream(victim) << "keep me";
    std::ofstream(partVictim) << "keep me too";
    fs::create_symlink(victim, dump);
    // The link's target has a text of its own, so a write through either link can be told apart.
    fs::create_symlink(partVictim, dir.path() / "adcDataPower.txt.part");

    AdcPowerSwitch on;
    consumer.SetConfigFile(&on);
    Prepare(false, 4 * kSpf, 0, 1000);
    FeedPlain(1, 4);
    DSPL::VecCplx32 iq;
    ASSERT_EQ(consumer.GetIQData(iq, 1000, 28e6, 40e6, 112e6, 1.0), Status::kOk);
    // The switch is a local object that ends before the fixture's consumer does, so the consumer
    // must let go of its address.
    consumer.SetConfigFile(nullptr);

    EXPECT_EQ(Contents(victim), "keep me");
    EXPECT_EQ(Contents(partVictim), "keep me too");
    // symlink_status looks at the entry itself. A check that follows links would accept the old
    // link too, since its target is a regular file.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dump))) << "the link at the dump's name is replaced";
    const oxv_test::AdcPowerDump d = oxv_test::ParseAdcPowerDump(Contents(dump));
    const int maxCode = d.maxCode, minCode = d.minCode;
    const double maxValue = d.maxValue;
    // the frames hold codes from -15000 to 15010 (see SampleValue), scaled by 1/32767
    EXPECT_EQ(maxCode, 15010);
    EXPECT_EQ(minCode, -15000);
    EXPECT_NEAR(maxValue, 15010.0 / 32767.0, 1e-6);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 4) << "the two victims, the dump and the untouched link: no temporary left";
}

// An IQ stream that hands out numbered blocks of `block` samples.
class FakeStream : public IQStreamSource {
public:
    // The rate of 56 MHz is half the 112 MHz ADC rate, so one IQ sample of this stream lasts two
    // ADC ticks.
    ReturnStatus GetAcqParameters(double* bw, double* rate) override {
        *bw = 40e6;
        *rate = 56e6;
        return 0;
    }
    ReturnStatus SetOutputConfiguration(int d, int t) override {
        destination = d;
        type = t;
        return 0;
    }
    ReturnStatus SetIQDataBufferSize(int) override { return 0; }
    ReturnStatus GetIQDataBufferSize(int* size) override {
        *size = block;
        return 0;
    }
    ReturnStatus SetClientOutputLength(int) override { return 0; }
    ReturnStatus Start() override {
        ++starts;
        running = true;
        return 0;
    }
    ReturnStatus Stop() override {
        running = false;
        return 0;
    }
    // Writes a whole block, so the buffer must hold the size GetIQDataBufferSize reports. The real
    // part is the block number and the imaginary part the index within it, so each sample tells
    // its origin. While stopped it returns success with zero samples.
    ReturnStatus GetIQData(DSPL::Cplx32* buffer, int* samples, BlockInfo* info) override {
        *samples = 0;
        if (!running) return 0;
        for (int i = 0; i < block; ++i) buffer[i] = DSPL::Cplx32(static_cast<float>(next), static_cast<float>(i));
        *samples = block;
        info->timestamp = 5000u + static_cast<std::uint64_t>(next) * 100u;
        // Block 2 alone carries a status bit, and it lies in the middle of the 250-sample record,
        // so the consumer has to gather the status over all blocks it keeps.
        info->acqStatus = next == 2 ? 0x20u : 0u;
        ++next;
        return 0;
    }
    ReturnStatus ClearAcqStatus() override {
        ++clears;
        return 0;
    }
    // Atomic because blocks can be fetched on another thread while the test looks at this flag.
    std::atomic<bool> running{false};
    std::atomic<int> next{0};
    int block = 100;
    int destination = -1, type = -1, starts = 0, clears = 0;
};

TEST_F(IQConsumerTest, RecordFromTheIQStreamSkipsItsFirstBlock) {
    FakeStream stream;
    consumer.SetIQStreamSource(&stream);
    EXPECT_FALSE(consumer.IQStreamStart(250));  // not enabled
    consumer.IQStreamEnable(true);
    consumer.SetTriggerMode(true);
    EXPECT_FALSE(consumer.IQStreamStart(250));  // triggered records come from the frames
    consumer.SetTriggerMode(false);
    ASSERT_TRUE(consumer.IQStreamStart(250));
    EXPECT_EQ(stream.destination, 0);
    EXPECT_EQ(stream.type, 0);
    // Blocks arrive without further help from the test, so it waits here; the time limit turns a
    // stalled stream into a failure, not a hang.
    ASSERT_TRUE(consumer.WaitForOutDataReady(oxv_test::kHangGuardMs));
    EXPECT_FALSE(stream.running.load());  // stopped once the record was full

    DSPL::VecCplx32 iq;
    // The zeros would be refused for a record made from frames. A stream record is already IQ
    // data, so no conversion plan is needed, and a count above 250 again gives the whole record.
    ASSERT_EQ(consumer.GetIQData(iq, 1000, 0, 0, 0, 0), Status::kOk);
    ASSERT_EQ(iq.GetSize(), 250);
    EXPECT_EQ(iq[0].re, 1.0f);  // block 0 was discarded
    EXPECT_EQ(iq[249].re, 3.0f);
    // With block 0 gone, blocks 1 and 2 give 200 samples and block 3 the last 50, so sample 249 is
    // index 49 of block 3. The rest of block 3 is cut off.
    EXPECT_EQ(iq[249].im, 49.0f);
    EXPECT_EQ(stream.clears, 1);
    OXV_API::IQHeader h;
    ASSERT_EQ(consumer.GetIQHeader(&h), 0);
    EXPECT_EQ(h.frameCounter, 666u);
    // Status 0x20 of block 2 comes back as the discontinuity flag in the header and as a transfer
    // error in the acquisition information below.
    EXPECT_EQ(h.acqFlags, FooterFlag::kDiscontinuity);
    IQBLK_ACQINFO info{};
    ASSERT_EQ(consumer.GetIQAcqInfo(&info), 0);
    EXPECT_EQ(info.acqStatus, IQBLK_STAT_DATA_XFER_ERROR);
    // Block 1 is stamped 5000 + 100 = 5100. The 250 samples span 500 ADC ticks and half of that is
    // 250, which gives 5350.
    EXPECT_EQ(info.triggerTimestamp, 5100u + 250u * 2u / 2u);  // first kept block + half the record in ADC ticks
    consumer.IQStreamEnable(false);
    // The stream is local to the test and ends before the consumer, so it is detached first.
    consumer.SetIQStreamSource(nullptr);
}

}  // namespace
