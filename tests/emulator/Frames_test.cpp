#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <thread>

#include "emulator/FrameGenerator.h"
#include "emulator/HostPackets.h"
#include "emulator/Instrument.h"
#include "emulator/Protocol.h"
#include "emulator/UsbBus.h"
#include "support/PluggedUnitTest.h"

namespace {

using oxv_emu::FrameGenerator;
using oxv_emu::Instrument;
using oxv_emu::kFrameBytes;
using oxv_emu::kSamplesPerFrame;

struct Footer {
    std::uint16_t eventData, descriptorId, trigger2, trigger1, timeSync, flags;
    std::uint32_t counter;
    std::uint64_t timestamp;
};

template <class T>
T Le(const std::uint8_t* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(p[i]) << (8 * i));
    return v;
}

Footer FooterOf(const std::uint8_t* frame) {
    const std::uint8_t* f = frame + 16356;
    return {Le<std::uint16_t>(f + 4),  Le<std::uint16_t>(f + 6),  Le<std::uint16_t>(f + 12), Le<std::uint16_t>(f + 14),
            Le<std::uint16_t>(f + 16), Le<std::uint16_t>(f + 18), Le<std::uint32_t>(f + 8),  Le<std::uint64_t>(f + 20)};
}

std::vector<std::int16_t> SamplesOf(const std::uint8_t* frame) {
    std::vector<std::int16_t> s(kSamplesPerFrame);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(Le<std::uint16_t>(frame + 2 * i));
    return s;
}

TEST(EmulatorFrames, FootersCountFramesAndTimeInSamples) {
    FrameGenerator gen({}, 1000, 5);
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (std::uint32_t k = 0; k < 3; ++k) {
        gen.NextFrame(frame.data(), 0x1234, 0);
        const Footer f = FooterOf(frame.data());
        EXPECT_EQ(f.counter, 5 + k);
        EXPECT_EQ(f.timestamp, 1000 + k * 8178);
        EXPECT_EQ(f.descriptorId, 0x1234);
        EXPECT_EQ(f.flags, 0);
    }
    gen.Skip(10);
    gen.NextFrame(frame.data(), 1, 0);
    EXPECT_EQ(FooterOf(frame.data()).counter, 18u);
    EXPECT_EQ(FooterOf(frame.data()).timestamp, 1000u + 13 * 8178);
}

// A tone relative to the IF: its DFT bin at the absolute frequency carries the amplitude, and
// two frames made one after the other equal one synthesis of the whole span (no phase jump
// at the frame boundary).
TEST(EmulatorFrames, ToneHasItsFrequencyAmplitudeAndContinuousPhase) {
    oxv_emu::Scene scene;
    scene.ifCenterHz = 28e6;
    scene.tones = {{1.5e6, 0.25, 0.3}};
    const std::uint64_t t0 = 123456789;
    FrameGenerator gen(scene, t0, 0);
    std::vector<std::uint8_t> a(kFrameBytes), b(kFrameBytes);
    gen.NextFrame(a.data(), 1, 0);
    gen.NextFrame(b.data(), 1, 0);

    FrameGenerator whole(scene, 0, 0);
    std::vector<std::int16_t> span(2 * kSamplesPerFrame);
    whole.Synthesize(t0, span.data(), span.size());
    const auto sa = SamplesOf(a.data()), sb = SamplesOf(b.data());
    EXPECT_TRUE(std::equal(sa.begin(), sa.end(), span.begin()));
    EXPECT_TRUE(std::equal(sb.begin(), sb.end(), span.begin() + kSamplesPerFrame));

    std::complex<double> bin = 0, off = 0;
    for (std::size_t n = 0; n < sa.size(); ++n) {
        const double w = 2 * std::numbers::pi * static_cast<double>(n) / 112e6;
        bin += static_cast<double>(sa[n]) * std::polar(1.0, -w * 29.5e6);
        off += static_cast<double>(sa[n]) * std::polar(1.0, -w * 20e6);
    }
    const double amplitude = 2 * std::abs(bin) / static_cast<double>(sa.size()) / 32767.0;
    EXPECT_NEAR(amplitude, 0.25, 0.0025);
    EXPECT_LT(2 * std::abs(off) / static_cast<double>(sa.size()) / 32767.0, 0.003);
}

TEST(EmulatorFrames, NoiseHasItsRmsAndClippingSetsOverrange) {
    oxv_emu::Scene scene;
    scene.noiseRms = 0.05;
    FrameGenerator gen(scene, 0, 0);
    std::vector<std::uint8_t> frame(kFrameBytes);
    gen.NextFrame(frame.data(), 1, 0);
    double sum2 = 0;
    for (std::int16_t s : SamplesOf(frame.data())) sum2 += static_cast<double>(s) * s;
    EXPECT_NEAR(std::sqrt(sum2 / kSamplesPerFrame) / 32767.0, 0.05, 0.0025);
    EXPECT_EQ(FooterOf(frame.data()).flags & oxv_emu::kFlagOverrange, 0);

    scene.noiseRms = 0;
    scene.tones = {{0, 1.2, 0}};
    gen.SetScene(scene);
    gen.NextFrame(frame.data(), 1, 0);
    EXPECT_EQ(FooterOf(frame.data()).flags & oxv_emu::kFlagOverrange, oxv_emu::kFlagOverrange);
}

TEST(EmulatorFrames, TriggersTimeSyncAndEventText) {
    oxv_emu::Scene scene;
    const std::uint64_t t0 = 81780;
    scene.triggerTimes = {t0 + 100, t0 + 8178 + 5, t0 + 8178 + 50};
    scene.ppsPeriod = 112'000'000;
    scene.ppsOffset = t0 + 2 * 8178 + 7;
    FrameGenerator gen(scene, t0, 0);
    gen.QueueEventText("$G");
    std::vector<std::uint8_t> frame(kFrameBytes);
    gen.NextFrame(frame.data(), 1, 0);
    Footer f = FooterOf(frame.data());
    EXPECT_EQ(f.flags, oxv_emu::kFlagTrigger1 | oxv_emu::kFlagEventData);
    EXPECT_EQ(f.trigger1, 100);
    EXPECT_EQ(f.eventData, '$');
    gen.NextFrame(frame.data(), 1, 0);
    f = FooterOf(frame.data());
    EXPECT_EQ(f.flags, oxv_emu::kFlagTrigger1 | oxv_emu::kFlagTrigger2 | oxv_emu::kFlagEventData);
    EXPECT_EQ(f.trigger1, 5);
    EXPECT_EQ(f.trigger2, 50);
    EXPECT_EQ(f.eventData, 'G');
    gen.NextFrame(frame.data(), 1, oxv_emu::kFlagOscUnlock);
    f = FooterOf(frame.data());
    EXPECT_EQ(f.flags, oxv_emu::kFlagTimeSync | oxv_emu::kFlagOscUnlock);
    EXPECT_EQ(f.timeSync, 7);
}

// ---- the instrument's transport side, without libusb ----

class EmulatorInstrument : public oxv_test::PluggedUnitTest {
protected:
    oxv_emu::host::Words Command(Instrument& unit, std::uint16_t cmd, const oxv_emu::host::Words& payload = {}) {
        const auto request = oxv_emu::host::Request(sequence++, cmd, payload);
        const auto bytes = oxv_emu::host::Bytes(request, oxv_emu::host::HostTransferLength(request, 1024));
        if (unit.CommandOut(incarnation, bytes.data(), bytes.size()) != Instrument::Io::Ok) return {};
        std::vector<std::uint8_t> in(1024);
        std::size_t n = 0;
        if (unit.ReplyIn(incarnation, in.data(), in.size(), &n) != Instrument::Io::Ok) return {};
        oxv_emu::host::Words reply(n / 2);
        for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
        return reply;
    }

    std::uint16_t sequence = 1;
};

TEST_F(EmulatorInstrument, RunDeliversBatchesCarryingTheDescriptorRegister) {
    auto unit = Plug(oxv_emu::Compact());
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    auto outcome = unit->ServiceBulk(incarnation, batch.data(), batch.size(), Instrument::Clock::now());
    EXPECT_EQ(outcome.kind, Instrument::BulkOutcome::NotReady);  // no run yet

    Command(*unit, 5, {1, 0x43, 0x0042});
    Command(*unit, 1);
    EXPECT_TRUE(unit->Running());
    std::uint32_t expected = 0;
    for (int b = 0; b < 2; ++b) {
        outcome = unit->ServiceBulk(incarnation, batch.data(), batch.size(), Instrument::Clock::now());
        ASSERT_EQ(outcome.kind, Instrument::BulkOutcome::Completed);
        ASSERT_EQ(outcome.length, batch.size());
        for (std::size_t k = 0; k < 16; ++k) {
            const Footer f = FooterOf(batch.data() + k * kFrameBytes);
            EXPECT_EQ(f.counter, expected);
            EXPECT_EQ(f.timestamp, expected * 8178ull);
            EXPECT_EQ(f.descriptorId, 0x42);
            ++expected;
        }
    }
    Command(*unit, 2);
    outcome = unit->ServiceBulk(incarnation, batch.data(), batch.size(), Instrument::Clock::now());
    EXPECT_EQ(outcome.kind, Instrument::BulkOutcome::NotReady);
    EXPECT_EQ(unit->FramesSent(), 32u);
}

TEST_F(EmulatorInstrument, BulkFaultsShortStallGapAndFlags) {
    auto unit = Plug(oxv_emu::Compact());
    Command(*unit, 1);
    unit->Faults().ShortTransfer(131072, 1);
    unit->Faults().StallTransfer(2);
    unit->Faults().FrameCounterGap(5, 20, true);
    unit->Faults().FooterFlags(oxv_emu::kFlagOscUnlock, 2, 3);
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    const auto now = Instrument::Clock::now();
    auto o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    ASSERT_EQ(o.kind, Instrument::BulkOutcome::Completed);
    EXPECT_EQ(FooterOf(batch.data() + 3 * kFrameBytes).flags, oxv_emu::kFlagOscUnlock);
    EXPECT_EQ(FooterOf(batch.data() + 5 * kFrameBytes).flags, 0);
    o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(o.kind, Instrument::BulkOutcome::Completed);
    EXPECT_EQ(o.length, 131072u);  // eight frames, 16..23
    o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(o.kind, Instrument::BulkOutcome::Stalled);
    o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    ASSERT_EQ(o.kind, Instrument::BulkOutcome::Completed);
    // frames 24..39 of the device's count; before the 20th frame made, the counter jumped by 5
    const Footer first = FooterOf(batch.data());
    EXPECT_EQ(first.counter, 29u);
    EXPECT_EQ(first.timestamp, 29ull * 8178);
    EXPECT_EQ(FooterOf(batch.data()).flags, 0);
}

TEST_F(EmulatorInstrument, ReplyFaults) {
    auto unit = Plug(oxv_emu::Compact());
    using RF = oxv_emu::ReplyFault;
    unit->Faults().Add({RF::Timeout, 22, 0, 0, 1});
    EXPECT_TRUE(Command(*unit, 22).empty());
    EXPECT_FALSE(Command(*unit, 22).empty());

    unit->Faults().Add({RF::ErrorStatus, 0, 7, 1, 1});  // the second exchange of any kind
    EXPECT_EQ(oxv_emu::host::Status(Command(*unit, 22)), 0);
    EXPECT_EQ(oxv_emu::host::Status(Command(*unit, 3)), 7);

    unit->Faults().Add({RF::WrongSequence, 3, 1, 0, 1});
    const std::uint16_t seq = sequence;
    EXPECT_EQ(Command(*unit, 3)[0], static_cast<std::uint16_t>(seq + 1));
    unit->Faults().Add({RF::WrongCommand, 0, 1, 0, 1});
    EXPECT_NE(Command(*unit, 22)[2], 22);

    // a lost command has no effect at all
    unit->Faults().Add({RF::Lost, 5, 1, 0, 1});
    Command(*unit, 5, {1, 0x30, 0x1111});
    EXPECT_EQ(unit->Register(0x30), 0);
    // a timed-out command was carried out, only its reply is missing
    unit->Faults().Add({RF::Timeout, 5, 1, 0, 1});
    Command(*unit, 5, {1, 0x30, 0x2222});
    EXPECT_EQ(unit->Register(0x30), 0x2222);
}

TEST_F(EmulatorInstrument, DisappearsAfterItsOperations) {
    auto unit = Plug(oxv_emu::Compact());
    unit->Faults().DisappearAfter(4);  // two exchanges of two transfers each
    EXPECT_FALSE(Command(*unit, 22).empty());
    EXPECT_FALSE(Command(*unit, 22).empty());
    EXPECT_TRUE(Command(*unit, 22).empty());
    EXPECT_FALSE(unit->Present());
    EXPECT_TRUE(oxv_emu::UsbBus::Instance().Present().empty());
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    EXPECT_EQ(unit->ServiceBulk(incarnation, batch.data(), batch.size(), Instrument::Clock::now()).kind,
              Instrument::BulkOutcome::NoDevice);
    // plugged in again it is a new incarnation: the old one stays dead
    oxv_emu::UsbBus::Instance().Plug(unit);
    unit->Faults().Clear();
    EXPECT_TRUE(Command(*unit, 22).empty());
    incarnation = unit->Incarnation();
    EXPECT_FALSE(Command(*unit, 22).empty());
}

TEST_F(EmulatorInstrument, RealTimePacingWaitsForTheAdcAndLosesFramesWhenTheHostLags) {
    auto d = oxv_emu::Compact();
    d.pacing = oxv_emu::Pacing::RealTime;
    auto unit = Plug(d);
    unit->SetFifoFrames(16);
    const auto before = Instrument::Clock::now();
    Command(*unit, 1);
    const auto after = Instrument::Clock::now();
    const auto period = std::chrono::duration<double>(8178 / 112e6);
    auto framesBy = [&](Instrument::Clock::time_point runStart, Instrument::Clock::time_point t) {
        return std::floor(std::chrono::duration<double>(t - runStart) / period);
    };
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    // served with a time no later than the run's start (a busy machine may take longer than a
    // batch's 1.2 ms between the run and `after`): no frame is due yet
    auto o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), before);
    ASSERT_EQ(o.kind, Instrument::BulkOutcome::NotReady);
    // 16 frames of 73.02 us are due 1.168 ms after the run started
    EXPECT_GE(o.retryAt - before, std::chrono::microseconds(1168));
    EXPECT_LE(o.retryAt - after, std::chrono::microseconds(1169));
    o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), o.retryAt + std::chrono::microseconds(10));
    ASSERT_EQ(o.kind, Instrument::BulkOutcome::Completed);
    EXPECT_EQ(FooterOf(batch.data()).counter, 0u);

    // 20 ms on about 274 frames were made; the 16-frame buffer kept only the newest, so the
    // next batch starts 16 + 16 frames before the newest one
    const auto later = after + std::chrono::milliseconds(20);
    o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), later);
    ASSERT_EQ(o.kind, Instrument::BulkOutcome::Completed);
    const Footer f = FooterOf(batch.data());
    EXPECT_EQ(f.flags & oxv_emu::kFlagDiscontinuity, oxv_emu::kFlagDiscontinuity);
    EXPECT_GE(static_cast<double>(f.counter), framesBy(after, later) - 32.0);
    EXPECT_LE(static_cast<double>(f.counter), framesBy(before, later) - 32.0);
    EXPECT_EQ(f.timestamp, static_cast<std::uint64_t>(f.counter) * 8178);
}

// The event loop reads the clock once per pass and then serves every transfer in flight with
// it, so a pass that began just before the Run command serves transfers with a time from
// before the run started. Such a time has no frames due yet: the batches wait, and no frame
// is ever sent twice or stamped with a time already sent.
TEST_F(EmulatorInstrument, ATransferServedWithATimeBeforeTheRunStartRepeatsNoFrame) {
    auto d = oxv_emu::Compact();
    d.pacing = oxv_emu::Pacing::RealTime;
    auto unit = Plug(d);
    const auto passStart = Instrument::Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // about 27 frame periods
    Command(*unit, 1);
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    bool haveLast = false;
    std::uint32_t lastCounter = 0;
    std::uint64_t lastTimestamp = 0;
    auto checkBatch = [&](const char* when) {
        for (std::size_t k = 0; k < 16; ++k) {
            const Footer f = FooterOf(batch.data() + k * kFrameBytes);
            if (haveLast) {
                ASSERT_GT(f.counter, lastCounter) << when << ", frame " << k;
                ASSERT_GE(f.timestamp, lastTimestamp + 8178) << when << ", frame " << k;
            }
            haveLast = true;
            lastCounter = f.counter;
            lastTimestamp = f.timestamp;
        }
    };
    // the rest of the pass: the 48 transfers a host keeps in flight
    for (int t = 0; t < 48; ++t) {
        const auto o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), passStart);
        if (o.kind == Instrument::BulkOutcome::NotReady) {
            EXPECT_GT(o.retryAt, passStart);
            EXPECT_LT(o.retryAt, Instrument::Clock::now() + std::chrono::seconds(1));
            continue;
        }
        ASSERT_EQ(o.kind, Instrument::BulkOutcome::Completed);
        checkBatch("served with the pass's time");
    }
    // the next passes, each when its batch is due
    auto due = Instrument::Clock::now();
    for (int t = 0; t < 8;) {
        const auto o = unit->ServiceBulk(incarnation, batch.data(), batch.size(), due);
        if (o.kind == Instrument::BulkOutcome::NotReady) {
            ASSERT_GE(o.retryAt, due);
            due = o.retryAt + std::chrono::microseconds(10);
            continue;
        }
        ASSERT_EQ(o.kind, Instrument::BulkOutcome::Completed) << "batch " << t;
        checkBatch("served once due");
        ++t;
    }
}

}  // namespace

namespace {

std::vector<std::uint16_t> DescriptorIds(const std::vector<std::uint8_t>& batch, std::size_t frames) {
    std::vector<std::uint16_t> ids;
    for (std::size_t k = 0; k < frames; ++k) ids.push_back(FooterOf(batch.data() + k * kFrameBytes).descriptorId);
    return ids;
}

}  // namespace

// A new descriptor id is stamped only once the pauses queued before it in its packet have run
// in device time (the retune's settling), not while the retuned hardware settles; stopped,
// the pauses run out before any frame.
TEST_F(EmulatorInstrument, DescriptorIdFollowsTheRetunePause) {
    using V = std::vector<std::uint16_t>;
    const std::uint16_t invalid = 0xFFFF;
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    const auto now = Instrument::Clock::now();

    auto compact = Plug(oxv_emu::Compact());
    Command(*compact, 5, {1, 0x43, 0x10});
    Command(*compact, 1);
    ASSERT_EQ(compact->ServiceBulk(incarnation, batch.data(), batch.size(), now).kind, Instrument::BulkOutcome::Completed);
    EXPECT_EQ(DescriptorIds(batch, 2), (V{0x10, 0x10}));
    // invalidate, two 50 us pause writes (11200 ticks: the next two frames start before
    // they end), the new id
    Command(*compact, 5, {4, 0x43, invalid, 0x0000, 0, 0x0000, 0, 0x43, 0x11});
    ASSERT_EQ(compact->ServiceBulk(incarnation, batch.data(), batch.size(), now).kind, Instrument::BulkOutcome::Completed);
    EXPECT_EQ(DescriptorIds(batch, 4), (V{invalid, invalid, 0x11, 0x11}));
    Command(*compact, 5, {1, 0x43, 0x12});  // no pause: at once
    compact->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(DescriptorIds(batch, 1), (V{0x12}));
    // a packet waits for the pauses of the one before (100 us settling, then 200 us of
    // acquisition): the frames of that time carry the first packet's ids
    Command(*compact, 5, {8, 0x43, invalid, 0x0000, 0, 0x0000, 0, 0x43, 0x20, 0x0000, 0, 0x0000, 0, 0x0000, 0, 0x0000, 0});
    Command(*compact, 5, {2, 0x43, invalid, 0x43, 0x21});
    compact->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(DescriptorIds(batch, 7), (V{invalid, invalid, 0x20, 0x20, 0x20, 0x21, 0x21}));
    Command(*compact, 2);
    Command(*compact, 5, {4, 0x43, invalid, 0x0000, 0, 0x0000, 0, 0x43, 0x13});
    Command(*compact, 1);
    compact->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(DescriptorIds(batch, 1), (V{0x13})) << "the pause ran while stopped";
    Command(*compact, 2);

    // the larger series pauses through scratch-pad 195: 250 us = 28000 ticks spans 4 frames
    auto larger = Plug(oxv_emu::Larger());
    Command(*larger, 5, {1, 0x43, 4});
    Command(*larger, 1);
    Command(*larger, 5, {3, 0x43, invalid, 0x10C3, 250, 0x43, 5});
    ASSERT_EQ(larger->ServiceBulk(incarnation, batch.data(), batch.size(), now).kind, Instrument::BulkOutcome::Completed);
    EXPECT_EQ(DescriptorIds(batch, 6), (V{invalid, invalid, invalid, invalid, 5, 5}));
    EXPECT_EQ(larger->Register(0x43), 5) << "the register holds the id as written";
}

// Frames lost inside an acquisition: the counter jumps after the acquisition's first frames;
// later acquisitions run whole.
TEST_F(EmulatorInstrument, FramesDropInsideAnAcquisition) {
    auto unit = Plug(oxv_emu::Compact());
    Command(*unit, 5, {1, 0x43, 1});
    unit->Faults().DropInAcquisition(3, 2, 1, 1);  // the second acquisition from now
    Command(*unit, 1);
    std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
    const auto now = Instrument::Clock::now();
    auto counters = [&](std::size_t frames) {
        std::vector<std::uint32_t> c;
        for (std::size_t k = 0; k < frames; ++k) c.push_back(FooterOf(batch.data() + k * kFrameBytes).counter);
        return c;
    };
    unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(counters(4), (std::vector<std::uint32_t>{0, 1, 2, 3})) << "the first acquisition passes";
    Command(*unit, 5, {1, 0x43, 2});
    unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    EXPECT_EQ(counters(4), (std::vector<std::uint32_t>{16, 17, 21, 22}));
    EXPECT_EQ(FooterOf(batch.data() + 2 * kFrameBytes).timestamp, 21ull * 8178);
    EXPECT_EQ(FooterOf(batch.data() + 2 * kFrameBytes).flags, 0) << "lost without a flag";
    EXPECT_EQ(unit->Faults().AcquisitionDropsMade(), 1u);
    Command(*unit, 5, {1, 0x43, 3});
    unit->ServiceBulk(incarnation, batch.data(), batch.size(), now);
    const auto next = counters(4);
    EXPECT_EQ(next[3] - next[0], 3u) << "one acquisition only";
    Command(*unit, 2);
}
