/*
 * Checks the pieces that carry frames from the instrument to a consumer: the footer layout, the
 * descriptor ids that tie a frame to the current settings, the consumer's filter and signals, and
 * the ring buffer. Footer values are read back from frames built by the emulator, so reader and
 * writer are separate code. The descriptor and consumer tests meet in cConsumerCore, whose
 * currentDescriptorId is published by FrameDescriptor and compared with a frame's id by the
 * consumer. The ring is tested alone, with plain integers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer.h"
#include "acquisition/DataFrame.h"
#include "acquisition/FrameDescriptor.h"
#include "emulator/FrameGenerator.h"
#include "support/ProducerRig.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using oxv_test::CountingConsumer;

// Footer fields read back from frames the emulated instrument made (its own byte writer).
TEST(DataFrameFooter, AccessorsReadTheInstrumentsLittleEndianLayout) {
    oxv_emu::Scene scene;
    // Times are absolute sample counts. The base of 2^32 makes the timestamp need its upper half,
    // while the footer holds offsets from the frame's start: 100 and 7000 here, 4321 for the time
    // sync.
    scene.triggerTimes = {0x1'0000'0000ull + 100, 0x1'0000'0000ull + 7000};
    scene.ppsPeriod = 112'000'000;
    scene.ppsOffset = 0x1'0000'0000ull + 4321;
    oxv_emu::FrameGenerator gen(scene, 0x1'0000'0000ull, 0xFFFF'FFFEu);
    // Event text leaves one character per frame, in the low byte of the event field: '$' in the
    // first frame, 'G' in the second.
    gen.QueueEventText("$G");
    std::vector<std::uint8_t> frame(kDataFrameBytes);
    gen.NextFrame(frame.data(), 0xBEEF, FooterFlag::kOscUnlock);

    const DataFrameFooter f = Footer::Read(frame.data());
    EXPECT_EQ(f.descriptorId, 0xBEEF);
    EXPECT_EQ(f.frameCounter, 0xFFFF'FFFEu);
    EXPECT_EQ(f.timestamp, 0x1'0000'0000ull);
    EXPECT_EQ(f.trigger1Index, 100);
    EXPECT_EQ(f.trigger2Index, 7000);
    EXPECT_EQ(f.timeSyncIndex, 4321);
    EXPECT_EQ(f.eventData & 0xFF, '$');
    // Only kOscUnlock was passed in; the generator adds the other four because a trigger pair, a
    // time sync and event text fall in this frame.
    EXPECT_EQ(f.flags, FooterFlag::kOscUnlock | FooterFlag::kTrigger1 | FooterFlag::kTrigger2 |
                           FooterFlag::kTimeSync | FooterFlag::kEventData);

    gen.NextFrame(frame.data(), 1, 0);
    EXPECT_EQ(Footer::FrameCounter(frame.data()), 0xFFFF'FFFFu);
    EXPECT_EQ(Footer::Timestamp(frame.data()), 0x1'0000'0000ull + kSamplesPerFrame);
    EXPECT_EQ(Footer::EventData(frame.data()) & 0xFF, 'G');

    // patches land on the documented bytes
    Footer::SetTimestamp(frame.data(), 0x0102030405060708ull);
    Footer::SetTrigger1Index(frame.data(), 0x0A0B);
    const std::uint8_t expectTs[] = {8, 7, 6, 5, 4, 3, 2, 1};
    // The timestamp fills the last eight bytes of the 16384-byte frame, least significant byte
    // first.
    EXPECT_EQ(std::memcmp(frame.data() + 16376, expectTs, 8), 0);
    EXPECT_EQ(frame[16370], 0x0B);
    EXPECT_EQ(frame[16371], 0x0A);
}

// Stands in for the hardware. Each write is stored with the id the consumers had at that instant,
// so the order of the two updates can be checked afterwards.
struct RecordingHw {
    cConsumerCore* core;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;  // (value written, core id at that moment)
    void SetFrameDescriptor(std::uint16_t id) { writes.emplace_back(id, core->currentDescriptorId.load()); }
};

TEST(FrameDescriptor, IdsWrapFrom0xFFFETo1AndNeverReach0xFFFFOr0) {
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 1}, {1, 2}, {0xFFFD, 0xFFFE}, {0xFFFE, 1}, {0xFFFF, 1}};
    for (auto [from, to] : cases) EXPECT_EQ(FrameDescriptor::NextId(from), to) << from;
    // Fourteen steps reach 0xFFFE and the fifteenth gives 1, so 40 steps cross the wrap and go on
    // beyond it.
    std::uint16_t id = 0xFFF0;
    for (int i = 0; i < 40; ++i) {
        id = FrameDescriptor::NextId(id);
        ASSERT_NE(id, 0);
        ASSERT_NE(id, 0xFFFF);
    }
}

TEST(FrameDescriptor, SettingsChangeInvalidatesHardwareThenUpdatesHardwareBeforeConsumers) {
    cConsumerCore core;
    FrameDescriptor fd(core);
    RecordingHw hw{&core, {}};
    fd.id = 0xFFFE;
    core.currentDescriptorId = 0xFFFE;
    {
        // One hold of the lock spans all three steps, so the id cannot change between invalidating
        // and publishing.
        std::lock_guard lock(fd.lock);
        fd.InvalidateHwCopy(&hw);
        fd.Advance();
        fd.SendToHwAndConsumers(&hw);
    }
    ASSERT_EQ(hw.writes.size(), 2u);
    // 0xFFFF is never produced by NextId, so frames stamped with it cannot match a current id
    // while the settings change.
    EXPECT_EQ(hw.writes[0], std::make_pair(std::uint16_t{0xFFFF}, std::uint16_t{0xFFFE}));
    // the hardware got the new id while the consumers still held the old one
    EXPECT_EQ(hw.writes[1], std::make_pair(std::uint16_t{1}, std::uint16_t{0xFFFE}));
    EXPECT_EQ(core.currentDescriptorId.load(), 1);
}

std::vector<std::uint8_t> FrameWithId(std::uint16_t id) {
    std::vector<std::uint8_t> f(kDataFrameBytes);
    Footer::Put16(f.data(), Footer::kDescriptorId, id);
    return f;
}

TEST(Consumer, ValidatesDescriptorIdsUnlessTold) {
    cConsumerCore core;
    CountingConsumer c(core);
    struct Case {
        std::uint16_t current, frame;
        // With drop set, only an equal id passes; 0xFFFF fails even next to 0xFFFE. With drop
        // clear, any id passes, including 0xFFFF.
        bool drop, accepted;
    } cases[] = {
        {7, 7, true, true},        {7, 8, true, false},    {1, 0xFFFF, true, false},
        {0xFFFE, 0xFFFF, true, false}, {7, 0xFFFF, false, true}, {0, 5, false, true},
    };
    for (const Case& k : cases) {
        core.currentDescriptorId = k.current;
        c.DropInvalidFrames(k.drop);
        EXPECT_EQ(c.ValidateFrameHeader(FrameWithId(k.frame).data()), k.accepted) << k.current << " " << k.frame;
    }
}

TEST(Consumer, NewFrameRequestClearsTheBufferFirstSameRequestDoesNot) {
    cConsumerCore core;
    CountingConsumer c(core, 4);
    // Taken as a baseline, because construction may itself clear the buffer.
    const int clearsAfterBuild = c.clears.load();
    c.SetDataFramesRequested(4);
    EXPECT_EQ(c.clears.load(), clearsAfterBuild);
    c.SetDataFramesRequested(9);
    EXPECT_EQ(c.clears.load(), clearsAfterBuild + 1);
    EXPECT_EQ(c.RequestedFrames(), 9);
}

TEST(Consumer, ProcessingCompleteSignalIsConsumedByTheWait) {
    cConsumerCore core;
    CountingConsumer c(core);
    EXPECT_TRUE(c.IsProcessingComplete());  // set at construction
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.WaitForProcessingCompleteSignal(oxv_test::kHangGuardMs));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard / 2) << "taken without waiting";
    EXPECT_FALSE(c.IsProcessingComplete());

    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.WaitForProcessingCompleteSignal(60));
    EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(60));

    // The delay lets the wait normally begin first; a signal that came earlier would be kept and
    // still satisfy it.
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.SignalProcessingComplete();
    });
    EXPECT_TRUE(c.WaitForProcessingCompleteSignal(oxv_test::kHangGuardMs));
    signaller.join();
    EXPECT_FALSE(c.IsProcessingComplete());
}

TEST(CircularBuffer, HoldsExactlyNAndRefusesRangesThatDoNotFit) {
    CircularBuffer<int> ring(5);
    // Capacity counts one slot more than the ring can hold: 6 for 5 elements.
    EXPECT_EQ(ring.Capacity(), 6);
    const std::vector<int> six{1, 2, 3, 4, 5, 6};
    // A range that does not fit is refused whole, not stored in part.
    EXPECT_FALSE(ring.Add(six.data(), 6));
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Add(six.data(), 0));
    EXPECT_TRUE(ring.Add(six.data(), 5));
    EXPECT_EQ(ring.Used(), 5);
    EXPECT_EQ(ring.Free(), 0);
    EXPECT_FALSE(ring.Add(six.data(), 1));

    // wrap around: take 3, add 3 (split across the end), read back in order
    int out[5] = {};
    EXPECT_TRUE(ring.Take(out, 3));
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{1, 2, 3}));
    const int more[] = {7, 8, 9};
    EXPECT_TRUE(ring.Add(more, 3));
    // Only five are held, and `out` has room for five, so the refused call must neither copy nor
    // consume; the next Take still gets them all.
    EXPECT_FALSE(ring.Take(out, 6));
    EXPECT_TRUE(ring.Take(out, 5));
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{4, 5, 7, 8, 9}));

    // single adds overwrite the oldest when full; Skip drops from the front
    for (int i = 10; i < 17; ++i) ring.Add(i);
    // Seven adds into an empty ring of five overwrite 10 and 11, leaving 12 to 16. Skip(1) then
    // drops 12, and Skip(5) is refused with four left, removing nothing.
    EXPECT_EQ(ring.Used(), 5);
    EXPECT_TRUE(ring.Skip(1));
    EXPECT_FALSE(ring.Skip(5));
    EXPECT_TRUE(ring.Take(out, 4));
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{13, 14, 15, 16}));
}

}  // namespace
