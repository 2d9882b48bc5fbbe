// The write stream in device time on the larger unit: a write of the frame-wait word holds the
// writes behind it until that many frames have been made, and while a wait or a pause runs
// the unit keeps streaming frame by frame as the host reads, so no frame the host reads is
// lost however long the wait.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulator/HostPackets.h"
#include "emulator/Instrument.h"
#include "emulator/Protocol.h"
#include "emulator/UsbBus.h"
#include "support/PluggedUnitTest.h"

namespace {

using oxv_emu::Instrument;
using oxv_emu::kFrameBytes;

constexpr std::uint16_t kDescriptor = 0x43;
constexpr std::uint16_t kFrameWait = 0x1000 | 233;
constexpr std::uint16_t kPause = 0x1000 | 195;
constexpr std::uint16_t kCommit = 0x1000 | 188;
constexpr std::uint16_t kInvalid = 0xFFFF;

template <class T>
T Le(const std::uint8_t* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(p[i]) << (8 * i));
    return v;
}

struct Frame {
    std::uint16_t id, flags;
    std::uint32_t counter;
};

class EmulatorFrameWait : public oxv_test::PluggedUnitTest {
protected:
    // Register writes in one packet, (address, value) pairs; true when the unit answered.
    bool Write(Instrument& unit, const std::vector<std::uint16_t>& pairs) {
        oxv_emu::host::Words payload{static_cast<std::uint16_t>(pairs.size() / 2)};
        payload.insert(payload.end(), pairs.begin(), pairs.end());
        return Command(unit, 5, payload);
    }
    bool Command(Instrument& unit, std::uint16_t cmd, const oxv_emu::host::Words& payload = {}) {
        const auto request = oxv_emu::host::Request(sequence++, cmd, payload);
        const auto bytes = oxv_emu::host::Bytes(request, oxv_emu::host::HostTransferLength(request, 1024));
        if (unit.CommandOut(incarnation, bytes.data(), bytes.size()) != Instrument::Io::Ok) return false;
        std::vector<std::uint8_t> in(1024);
        std::size_t n = 0;
        return unit.ReplyIn(incarnation, in.data(), in.size(), &n) == Instrument::Io::Ok;
    }

    // Reads `count` frames one batch at a time; with real-time pacing each batch is asked for
    // when the unit says it is due (device clock driven by the given times, no sleeping).
    std::vector<Frame> Read(Instrument& unit, std::size_t count) {
        std::vector<Frame> frames;
        std::vector<std::uint8_t> batch(oxv_emu::kBatchBytes);
        while (frames.size() < count) {
            const auto o = unit.ServiceBulk(incarnation, batch.data(), batch.size(), clock);
            if (o.kind == Instrument::BulkOutcome::NotReady) {
                if (o.retryAt == Instrument::Clock::time_point::max()) break;  // not running
                clock = o.retryAt + std::chrono::microseconds(10);  // past the rounding of the due time
                continue;
            }
            if (o.kind != Instrument::BulkOutcome::Completed) break;
            for (std::size_t k = 0; k + kFrameBytes <= o.length && frames.size() < count; k += kFrameBytes) {
                const std::uint8_t* f = batch.data() + k + oxv_emu::kFooterOffset;
                frames.push_back({Le<std::uint16_t>(f + 6), Le<std::uint16_t>(f + 18), Le<std::uint32_t>(f + 8)});
            }
        }
        return frames;
    }

    static std::vector<std::uint16_t> Ids(const std::vector<Frame>& frames) {
        std::vector<std::uint16_t> ids;
        for (const Frame& f : frames) ids.push_back(f.id);
        return ids;
    }

    std::uint16_t sequence = 1;
    Instrument::Clock::time_point clock = Instrument::Clock::now();
};

// Steps queued in one packet are stepped through by counting frames; the next packet runs
// behind the last wait. A unit that cannot wait for frames applies everything at once.
TEST_F(EmulatorFrameWait, QueuedStepsAreSteppedThroughByCountingFrames) {
    using V = std::vector<std::uint16_t>;
    auto unit = Plug(oxv_emu::Larger());
    ASSERT_TRUE(Write(*unit, {kDescriptor, 1}));
    ASSERT_TRUE(Command(*unit, 1));
    ASSERT_EQ(Ids(Read(*unit, 1)), (V{1}));
    ASSERT_TRUE(Write(*unit, {kDescriptor, kInvalid, kDescriptor, 2, kFrameWait, 3, kDescriptor, 3, kFrameWait, 5,
                              kDescriptor, 4, kFrameWait, 2}));
    ASSERT_TRUE(Write(*unit, {kDescriptor, 5}));
    EXPECT_EQ(Ids(Read(*unit, 12)), (V{2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5, 5}));
    // a wait of 0 frames does not hold the writes behind it
    ASSERT_TRUE(Write(*unit, {kFrameWait, 0, kDescriptor, 6}));
    EXPECT_EQ(Ids(Read(*unit, 1)), (V{6}));
    ASSERT_TRUE(Command(*unit, 2));

    oxv_emu::InstrumentDescription d = oxv_emu::Larger();
    d.waitForFrames = false;
    auto plain = Plug(d);
    ASSERT_TRUE(Write(*plain, {kDescriptor, 1}));
    ASSERT_TRUE(Command(*plain, 1));
    ASSERT_TRUE(Write(*plain, {kDescriptor, 2, kFrameWait, 3, kDescriptor, 3}));
    EXPECT_EQ(Ids(Read(*plain, 2)), (V{3, 3})) << "the word is only a register here";
    ASSERT_TRUE(Command(*plain, 2));
}

// A packet with a hardware commit is answered only once its writes have run: the host's next
// packet runs a reply turnaround (125 us) after its end, not back to back with it as behind a
// packet without one. (146 us is two frames; with the turnaround, four frames start.)
TEST_F(EmulatorFrameWait, APacketAfterACommitRunsOneTurnaroundLater) {
    using V = std::vector<std::uint16_t>;
    auto unit = Plug(oxv_emu::Larger());
    ASSERT_TRUE(Write(*unit, {kDescriptor, 1}));
    ASSERT_TRUE(Command(*unit, 1));
    ASSERT_EQ(Ids(Read(*unit, 1)), (V{1}));
    ASSERT_TRUE(Write(*unit, {kDescriptor, 2, kPause, 146, kCommit, 0}));
    ASSERT_TRUE(Write(*unit, {kDescriptor, 3, kPause, 146}));
    ASSERT_TRUE(Write(*unit, {kDescriptor, 4}));
    EXPECT_EQ(Ids(Read(*unit, 7)), (V{2, 2, 2, 2, 3, 3, 4}));
    ASSERT_TRUE(Command(*unit, 2));
}

// A step far longer than any buffer (the frames of a 0.4 s wait, then half a second of pauses
// sent while the host has not read yet): every frame reaches the host, in order, without a
// gap or a discontinuity flag, whether the unit streams as fast as the host reads or at its
// real rate.
TEST_F(EmulatorFrameWait, NoFrameIsLostWhileTheHostReadsThroughLongWaits) {
    for (const oxv_emu::Pacing pacing : {oxv_emu::Pacing::Unpaced, oxv_emu::Pacing::RealTime}) {
        SCOPED_TRACE(pacing == oxv_emu::Pacing::Unpaced ? "unpaced" : "real time");
        oxv_emu::InstrumentDescription d = oxv_emu::Larger();
        d.pacing = pacing;
        auto unit = Plug(d);
        clock = Instrument::Clock::now();
        ASSERT_TRUE(Write(*unit, {kDescriptor, 1}));
        ASSERT_TRUE(Command(*unit, 1));
        constexpr std::uint16_t kStepFrames = 5708;
        ASSERT_TRUE(Write(*unit, {kDescriptor, kInvalid, kDescriptor, 2, kFrameWait, kStepFrames, kDescriptor, 3}));
        // each packet waits for the one before: 100 pauses of 5 ms, 68.5 frames each
        for (int k = 0; k < 100; ++k) ASSERT_TRUE(Write(*unit, {kPause, 5000}));
        ASSERT_TRUE(Write(*unit, {kDescriptor, 4}));
        const std::size_t pauseFrames = (100 * 5000 * 112 + 8177) / 8178;
        const std::vector<Frame> frames = Read(*unit, kStepFrames + pauseFrames + 4);
        ASSERT_EQ(frames.size(), kStepFrames + pauseFrames + 4);
        std::size_t step = 0, pause = 0;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            if (k > 0) {
                ASSERT_EQ(frames[k].counter, frames[k - 1].counter + 1) << "a frame was lost";
            }
            ASSERT_EQ(frames[k].flags & oxv_emu::kFlagDiscontinuity, 0);
            step += frames[k].id == 2;
            pause += frames[k].id == 3;
        }
        EXPECT_EQ(step, kStepFrames);
        // the pauses start where the first packet's wait ends, on a frame boundary
        EXPECT_GE(pause + 1, pauseFrames);
        EXPECT_LE(pause, pauseFrames);
        EXPECT_EQ(frames.back().id, 4);
        ASSERT_TRUE(Command(*unit, 2));
    }
}

}  // namespace
