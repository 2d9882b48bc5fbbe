// RF control's register layer against the emulated instrument: transactions, bit fields
// through the aliases, hardware-timed pauses, the synchronised sleep and the front-end guard.

#include <chrono>
#include <atomic>
#include <functional>
#include <numeric>
#include <thread>

#include "rf/RFControlBench.h"

using namespace rfbench;
using OXV_API::RegAddrValuePair;
using OXV_API::tRegValue;

namespace {

std::vector<Access> RepeatedWrites(std::uint32_t address, std::uint32_t value, int n) {
    return std::vector<Access>(static_cast<std::size_t>(n), W(address, value));
}

}  // namespace

TEST(RFControlTransactions, WritesOutsideATransactionGoOutOneByOne) {
    Bench b(CompactUnit());
    ASSERT_TRUE(b.connected);
    b.rf->writeRegister(0x30, 0x12);
    b.rf->writeRegister(0x31, 0x34);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x30, 0x12), W(0x31, 0x34)}));
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{1, 1}));
}

TEST(RFControlTransactions, PacketBoundariesFollowThePairLimit) {
    struct Case {
        const char* name;
        oxv_emu::InstrumentDescription unit;
        int writes;
        std::vector<int> packets;
    };
    auto largeLarger = LargerUnit();  // 3072-byte packets: 765 pairs
    auto smallLarger = LargerUnit();
    smallLarger.largePackets = false;
    smallLarger.overlappedWrite = false;
    const std::vector<Case> cases = {
        {"empty transaction sends nothing", CompactUnit(), 0, {}},
        {"one write", CompactUnit(), 1, {1}},
        {"exactly one packet", CompactUnit(), 253, {253}},
        {"254 writes split 253 + 1", CompactUnit(), 254, {253, 1}},
        {"507 writes split 253 + 253 + 1", CompactUnit(), 507, {253, 253, 1}},
        {"253-pair larger unit", smallLarger, 254, {253, 1}},
        {"766 writes split 765 + 1", largeLarger, 766, {765, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.unit);
        b.rf->openTransaction();
        for (int i = 0; i < c.writes; ++i) b.rf->writeRegister(0x30, static_cast<std::uint32_t>(i));
        if (c.writes >= 254 && c.packets.size() > 1) {
            // The full packet left when the first write beyond it arrived, before the close.
            EXPECT_EQ(b.WritePackets().size(), c.packets.size() - 1);
        }
        b.rf->closeTransaction();
        EXPECT_EQ(b.WritePackets(), c.packets);
        // Program order survives the packet boundaries.
        const auto writes = b.Writes();
        ASSERT_EQ(writes.size(), static_cast<std::size_t>(c.writes));
        for (int i = 0; i < c.writes; ++i) EXPECT_EQ(writes[static_cast<std::size_t>(i)].value, static_cast<std::uint32_t>(i & 0xFFFF));
    }
}

TEST(RFControlTransactions, AReadFlushesReadsAndReopens) {
    Bench b(CompactUnit());
    b.Set(0x40, 0x00A5);
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    b.rf->writeRegister(0x31, 2);
    EXPECT_TRUE(b.Log().empty());
    EXPECT_EQ(b.rf->readRegister(0x40), 0xA5u);
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x30, 1), W(0x31, 2), R(0x40, 0xA5)}));
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{2}));
    // Still open, with an empty queue: the next write waits for the close.
    b.Clear();
    b.rf->writeRegister(0x32, 3);
    EXPECT_TRUE(b.Log().empty());
    b.rf->closeTransaction();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x32, 3)}));
}

TEST(RFControlTransactions, AnotherThreadsExchangeSendsTheQueuedWritesFirst) {
    // A batch left open (a swept step that commits later) and a write or read of another
    // thread: the instrument takes the batch's writes first, as they were made, and the other
    // thread's access after them; the batch stays open for its owner's next writes.
    struct Case {
        const char* name;
        std::function<void(OXV_API::RFControl&)> access;
        std::vector<Access> seen;  // the other thread's accesses, as the instrument saw them
    };
    const std::vector<Case> cases = {
        {"a write", [](OXV_API::RFControl& rf) { rf.writeRegister(0x40, 5); }, {W(0x40, 5)}},
        {"a read", [](OXV_API::RFControl& rf) { EXPECT_EQ(rf.readRegister(0x41), 0x5Au); }, {R(0x41, 0x5A)}},
        {"a read list",
         [](OXV_API::RFControl& rf) {
             RegAddrValuePair pairs[1] = {{0x41, 0}};
             EXPECT_TRUE(rf.readRegisters(pairs, 1, true));
             EXPECT_EQ(pairs[0].value & 0xFFFFu, 0x5Au);
         },
         {R(0x41, 0x5A)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(CompactUnit());
        b.Set(0x41, 0x5A);
        b.Clear();
        b.rf->openTransaction();
        b.rf->writeRegister(0x30, 1);
        b.rf->writeRegister(0x31, 2);
        std::thread other([&] { c.access(*b.rf); });
        other.join();
        std::vector<Access> expected{W(0x30, 1), W(0x31, 2)};
        expected.insert(expected.end(), c.seen.begin(), c.seen.end());
        EXPECT_EQ(b.Log(), expected);
        ASSERT_FALSE(b.WritePackets().empty());
        EXPECT_EQ(b.WritePackets().front(), 2) << "the batch in one packet of its own";
        // the owner's transaction is still open: its next write waits for its close
        b.Clear();
        EXPECT_TRUE(b.rf->isTransactionOpen());
        b.rf->writeRegister(0x32, 3);
        EXPECT_TRUE(b.Log().empty());
        b.rf->closeTransaction();
        EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x32, 3)}));
    }
}

TEST(RFControlTransactions, ReadListKeepsTheQueueWhenAsked) {
    Bench b(CompactUnit());
    b.Set(0x41, 7);
    b.Set(0x42, 9);
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    RegAddrValuePair pairs[2] = {{0x41, 0}, {0x42, 0}};
    ASSERT_TRUE(b.rf->readRegisters(pairs, 2, true));
    EXPECT_EQ(pairs[0].value, 7u);
    EXPECT_EQ(pairs[1].value, 9u);
    EXPECT_EQ(b.Log(), (std::vector<Access>{R(0x41, 7), R(0x42, 9)}));  // the write waits
    b.rf->closeTransaction();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x30, 1)}));

    // Without keepQueued the list read flushes first, as a single read does.
    b.Clear();
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 2);
    ASSERT_TRUE(b.rf->readRegisters(pairs, 2));
    EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x30, 2), R(0x41, 7), R(0x42, 9)}));
    b.rf->closeTransaction();
}

TEST(RFControlTransactions, ReadListRejectsEmptyRequests) {
    Bench b(CompactUnit());
    RegAddrValuePair pair{0x41, 0};
    EXPECT_FALSE(b.rf->readRegisters(nullptr, 1));
    EXPECT_FALSE(b.rf->readRegisters(&pair, 0));
    EXPECT_FALSE(b.rf->readRegisters(&pair, -3));
    EXPECT_TRUE(b.CommandIds().empty());
}

TEST(RFControlTransactions, DiscardDropsQueuedWritesButStaysOpen) {
    Bench b(CompactUnit());
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    b.rf->discardTransaction();
    b.rf->writeRegister(0x31, 2);
    EXPECT_TRUE(b.Log().empty());
    b.rf->closeTransaction();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x31, 2)}));
}

TEST(RFControlTransactions, OpenIsIdempotentAndCloseEndsItForEverybody) {
    Bench b(CompactUnit());
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    b.rf->openTransaction();  // no nesting: nothing changes
    b.rf->writeRegister(0x31, 2);
    b.rf->closeTransaction();
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{2}));
    b.rf->writeRegister(0x32, 3);  // no transaction any more: at once
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{2, 1}));
}

TEST(RFControlTransactions, DestructionDropsAnOpenTransaction) {
    Bench b(CompactUnit());
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    b.rf.reset();
    EXPECT_TRUE(b.Log().empty());
}

TEST(RFControlBits, FieldWritesUseTheAliasesWithoutReading) {
    struct Case {
        const char* name;
        tRegValue field;
        std::uint32_t value;
        std::vector<Access> writes;
    };
    const std::vector<Case> cases = {
        {"zero clears the field", {3, 1}, 0, {W(0x4035, 0x0008)}},
        {"all ones sets the field", {3, 1}, 1, {W(0x8035, 0x0008)}},
        {"all ones of a wide field", {8, 5}, 0x1F, {W(0x8035, 0x1F00)}},
        {"mixed value: clear, then the value's bits", {8, 5}, 0x02, {W(0x4035, 0x1F00), W(0x8035, 0x0200)}},
        {"bits beyond the width are dropped", {8, 2}, 0x7, {W(0x8035, 0x0300)}},
        {"mixed value, out-of-width bits dropped", {8, 2}, 0x5, {W(0x4035, 0x0300), W(0x8035, 0x0100)}},
        {"undefined field: one harmless clear", {0, 0}, 1, {W(0x4035, 0x0000)}},
    };
    Bench b(CompactUnit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.Clear();
        b.rf->writeRegisterBits(0x35, c.field, c.value);
        EXPECT_EQ(b.Log(), c.writes);
    }
}

TEST(RFControlBits, FieldWritesLeaveOtherBitsAndReadBack) {
    Bench b(CompactUnit());
    b.Set(0x35, 0xA0F5);
    b.rf->writeRegisterBits(0x35, {4, 4}, 0x6);
    EXPECT_EQ(b.Get(0x35), 0xA065);
    EXPECT_EQ(b.rf->readRegisterBits(0x35, {4, 4}), 0x6u);
    EXPECT_EQ(b.rf->readRegisterBits(0x35, {12, 4}), 0xAu);
    EXPECT_EQ(b.rf->readRegisterBits(0x35, {0, 16}), 0xA065u);
}

TEST(RFControlBits, FieldWritesAreQueuedInATransaction) {
    Bench b(CompactUnit());
    b.rf->openTransaction();
    b.rf->writeRegisterBits(0x35, {8, 5}, 0x0D);
    EXPECT_TRUE(b.Log().empty());
    b.rf->closeTransaction();
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{2}));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x4035, 0x1F00), W(0x8035, 0x0D00)}));
}

TEST(RFControlTiming, SynchronizedSleepKeepsTheHostInStep) {
    {
        Bench b(CompactUnit());
        b.rf->SynchronizedSleep(0);
        EXPECT_EQ(b.Log(), (std::vector<Access>{R(0x0000, 0x0110)}));
    }
    {
        // A short sleep polls register 0 until the time has passed.
        Bench b(CompactUnit());
        const auto start = std::chrono::steady_clock::now();
        b.rf->SynchronizedSleep(20);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
        const auto log = b.Log();
        ASSERT_FALSE(log.empty());
        for (const Access& a : log) EXPECT_EQ(a, R(0x0000, 0x0110));
    }
    {
        // On the larger series the hardware commit goes out first, with the queued writes.
        Bench b(LargerUnit());
        b.rf->openTransaction();
        b.rf->writeRegister(0x30, 5);
        b.rf->SynchronizedSleep(0);
        EXPECT_EQ(b.Log(), (std::vector<Access>{W(0x30, 5), W(0x10BC, 0), R(0x0000, 0x0200)}));
        // The transaction it found open is open again.
        b.Clear();
        b.rf->writeRegister(0x31, 6);
        EXPECT_TRUE(b.Log().empty());
        b.rf->closeTransaction();
    }
}

TEST(RFControlTiming, LongSynchronizedSleepSleepsWithoutReading) {
    Bench b(CompactUnit());
    const auto start = std::chrono::steady_clock::now();
    b.rf->SynchronizedSleep(250);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(b.Log().empty());
}

// A settle of seconds leaves RF control to the other threads: a register read and the
// transaction calls of another thread (a retune, the hardware lock's release) come back while
// it waits, and the settle's own transaction is open again after it.
TEST(RFControlTiming, ALongSettleLetsOtherThreadsThrough) {
    for (bool larger : {false, true}) {
        SCOPED_TRACE(larger ? "larger" : "compact");
        Bench b(larger ? LargerUnit() : CompactUnit());
        std::atomic<bool> settling{false};
        std::atomic<bool> settled{false};
        bool openAfter = false;
        std::thread settle([&] {
            b.rf->openTransaction();
            settling = true;
            b.rf->SynchronizedSleep(3000);
            settled = true;
            openAfter = b.rf->isTransactionOpen();
            b.rf->closeTransaction();
        });
        while (!settling.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well inside the settle
        (void)b.rf->readRegister(0x0000);
        b.rf->openTransaction();
        b.rf->writeRegister(0x30, 5);
        b.rf->closeTransaction();
        b.rf->CloseTransactionUnlessBusy();
        EXPECT_FALSE(settled.load()) << "another thread's RF calls waited for the settle";
        settle.join();
        EXPECT_TRUE(openAfter);
    }
}

TEST(RFControlTiming, CompactPausesAreDummyWritesOfRegisterZero) {
    struct Case {
        std::uint32_t us;
        int writes;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {50, 1}, {51, 2}, {120, 3}, {5000, 100}}) {
        SCOPED_TRACE(c.us);
        Bench b(CompactUnit());
        b.rf->PauseMicroseconds(c.us);
        EXPECT_TRUE(b.Log().empty());  // the pause leaves its transaction open
        b.rf->closeTransaction();
        EXPECT_EQ(b.Writes(), RepeatedWrites(0x0000, 0, c.writes));
        EXPECT_EQ(b.WritePackets().size(), c.writes == 0 ? 0u : 1u);
    }
}

TEST(RFControlTiming, LargerPausesUseThePauseRegisterInChunks) {
    {
        Bench b(LargerUnit());
        b.rf->PauseMicroseconds(120);  // outside a transaction: at once
        EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x10C3, 120)}));
    }
    {
        Bench b(LargerUnit());
        b.rf->openTransaction();
        b.rf->PauseMicroseconds(12000);
        EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x10C3, 5000), W(0x10C3, 5000), W(0x10C3, 2000)}));
        EXPECT_EQ(b.WritePackets(), (std::vector<int>{1, 1, 1}));  // flushed after each chunk
        b.Clear();
        b.rf->writeRegister(0x30, 1);  // and a transaction is open afterwards
        EXPECT_TRUE(b.Log().empty());
        b.rf->closeTransaction();
    }
}

TEST(RFControlTiming, HardwareCommitOnlyOnTheLargerSeries) {
    Bench compact(CompactUnit());
    compact.rf->SyncHardwareCommit();
    EXPECT_TRUE(compact.Log().empty());
    Bench larger(LargerUnit());
    larger.rf->SyncHardwareCommit();
    EXPECT_EQ(larger.Writes(), (std::vector<Access>{W(0x10BC, 0)}));
}

TEST(RFControlRegisters, FrameDescriptorAndReset) {
    Bench b(LargerUnit());
    b.rf->SetFrameDescriptor(0x1234);
    b.rf->SetFrameDescriptor(0xFFFF);
    b.rf->Reset();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x43, 0x1234), W(0x43, 0xFFFF), W(0x8010, 0x0001)}));
}

TEST(RFControlRegisters, FrontEndRegistersDoNotExistWithoutTheFrontEnd) {
    Bench b(LargerUnit());
    ASSERT_FALSE(b.rf->QueryMfcHwPresent());
    RegAddrValuePair pairs[2] = {{0x0041, 0}, {0x2DFF, 0}};
    EXPECT_FALSE(b.rf->readRegisters(pairs, 2));
    EXPECT_EQ(b.rf->readRegister(0x2820), 0u);
    b.rf->writeRegister(0x2820, 1);
    b.rf->writeRegister(0x2820 | 0x8000, 1);  // the aliases address the same register
    b.rf->writeRegisterBits(0x2822, {0, 5}, 3);
    EXPECT_TRUE(b.CommandIds().empty());
    // Neighbouring blocks pass.
    pairs[1].addr = 0x2E00;
    EXPECT_TRUE(b.rf->readRegisters(pairs, 2));
    b.rf->writeRegister(0x27FF, 1);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x27FF, 1)}));
}

TEST(RFControlRegisters, FrontEndRegistersPassWithTheFrontEndOrOnTheCompactSeries) {
    Bench withFrontEnd(FrontEndUnit());
    ASSERT_TRUE(withFrontEnd.rf->QueryMfcHwPresent());
    withFrontEnd.rf->writeRegister(0x2820, 1);
    EXPECT_EQ(withFrontEnd.Writes(), (std::vector<Access>{W(0x2820, 1)}));

    Bench compact(CompactUnit());
    compact.rf->writeRegister(0x2820, 1);
    EXPECT_EQ(compact.Writes(), (std::vector<Access>{W(0x2820, 1)}));

    Bench noProduct(LargerUnit(), false);  // before the product is set there is no guard
    noProduct.rf->writeRegister(0x2820, 1);
    EXPECT_EQ(noProduct.Writes(), (std::vector<Access>{W(0x2820, 1)}));
}

TEST(RFControlRegisters, FailedReadsGiveZero) {
    Bench b(CompactUnit());
    b.Set(0x41, 0x1234);
    b.unit->Faults().Add(oxv_emu::ReplyFault{oxv_emu::ReplyFault::ErrorStatus, 4, 3, 0, 1});
    EXPECT_EQ(b.rf->readRegister(0x41), 0u);
    EXPECT_EQ(b.rf->readRegister(0x41), 0x1234u);
}

TEST(RFControlTransactions, WritesOfOtherThreadsBesideAnOpenTransaction) {
    // Several threads write while one thread's transaction is open: none of their writes is
    // lost or torn, and each thread's arrive in its own order.
    Bench b(CompactUnit());
    constexpr int kThreads = 4;
    constexpr int kWrites = 150;
    b.rf->openTransaction();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) b.rf->writeRegister(0x30u + static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(i));
        });
    }
    for (auto& th : threads) th.join();
    b.rf->closeTransaction();
    const auto packets = b.WritePackets();
    EXPECT_EQ(std::accumulate(packets.begin(), packets.end(), 0), kThreads * kWrites);
    for (int count : packets) EXPECT_LE(count, 253);
    // Each thread's writes arrive in its own order.
    std::vector<std::uint32_t> next(kThreads, 0);
    for (const Access& a : b.Writes()) {
        const auto t = a.address - 0x30u;
        ASSERT_LT(t, static_cast<std::uint32_t>(kThreads));
        EXPECT_EQ(a.value, next[t]++);
    }
    EXPECT_TRUE(b.unit->ProtocolErrors().empty());
}
