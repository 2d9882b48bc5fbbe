// The command exchange and the register commands, checked on the wire (the emulated
// instrument's log) rather than through the controller's own packet code.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <functional>
#include <thread>
#include <string>

#include "usb/ControlPacket.h"
#include "ControlFixture.h"
#include "usb/ExchangeWatch.h"

namespace control_test {
namespace {

using oxv_emu::host::Request;
using oxv_emu::ReplyFault;
using OXV_API::ControlPacket;

// ---- packet layouts ----

struct LayoutCase {
    std::string name;
    std::function<bool(cUSBController&)> call;
    std::uint16_t command;
    Words payload;
};

TEST_F(ControllerTest, CommandsGoOutWithTheirPacketLayouts) {
    oxv_emu::InstrumentDescription d = oxv_emu::Compact();
    d.requireFlashMode = false;
    Connect(d);
    const std::vector<LayoutCase> cases = {
        {"Run", [](cUSBController& c) { return c.Run(); }, 1, {}},
        {"Stop", [](cUSBController& c) { return c.Stop(); }, 2, {}},
        {"Abort", [](cUSBController& c) { return c.Abort(); }, 8, {}},
        {"Echo", [](cUSBController& c) { return c.Echo(); }, 22, {}},
        {"GetVersion",
         [](cUSBController& c) {
             unsigned char major = 0, minor = 0;
             return c.GetVersion(&major, &minor) && major == 2 && minor == 4;
         },
         3,
         {}},
        {"GetPOST",
         [](cUSBController& c) {
             int count = -1;
             OXV_API::OXVPost::POSTFailure failures[4];
             return c.GetPOST(&count, failures, 4) && count == 0;
         },
         23,
         {}},
        {"ReadRegisters",
         [](cUSBController& c) {
             RegAddrValuePair p[2] = {{0x30, 0}, {0x8031, 0}};
             return c.ReadRegisters(p, 2);
         },
         4,
         {2, 0x30, 0x8031}},
        {"WriteRegisters",
         [](cUSBController& c) {
             const RegAddrValuePair p[2] = {{0x30, 0x1234}, {0x12345, 0xABCDEF}};  // low 16 bits travel
             return c.WriteRegisters(p, 2);
         },
         5,
         {2, 0x30, 0x1234, 0x2345, 0xCDEF}},
        {"FlashMode", [](cUSBController& c) { return c.ChangeControllerMode(OXV_API::FlashMode); }, 11, {1}},
        {"RunMode", [](cUSBController& c) { return c.ChangeControllerMode(OXV_API::RunMode); }, 11, {0}},
        {"3.3V", [](cUSBController& c) { return c.Set3_3VEn(true); }, 13, {1, 22, 1}},
        {"5V", [](cUSBController& c) { return c.Set5VEn(false); }, 13, {1, 20, 0}},
        {"WaitForLOLock", [](cUSBController& c) { return c.WaitForLOLock(0, 0); }, 24, {0, 0}},
        {"ConfigureFPGA", [](cUSBController& c) { return c.ConfigureFPGA() == 0; }, 14, {}},
        {"EraseBlock", [](cUSBController& c) { return c.EraseBlockData(7); }, 20, {7}},
        {"WriteHeader", [](cUSBController& c) { return c.WriteBlockDataHeader(7, 0xBEEF, 0x00012345); }, 16,
         {7, 0xBEEF, 0x2345, 0x0001}},
        {"EraseFlash",
         [](cUSBController& c) { return c.EraseFlashSubSectors(3, 5, OXV_API::SystemFlash) == 0; },
         10,
         {3, 5}},
    };
    std::uint16_t previous = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(cases[i].call(*controller));
        const auto log = Commands();
        ASSERT_EQ(log.size(), i + 1);
        const auto& sent = log.back();
        EXPECT_EQ(sent.request, Request(sent.sequence, cases[i].command, cases[i].payload));
        EXPECT_EQ(sent.status, 0);
        if (i > 0) {
            EXPECT_EQ(sent.sequence, static_cast<std::uint16_t>(previous + 1));
        }
        previous = sent.sequence;
    }
}

TEST_F(ControllerTest, SequenceNumbersWrapAfter65536Packets) {
    Connect(oxv_emu::Compact());
    ASSERT_TRUE(controller->Echo());
    const std::uint16_t start = Commands().back().sequence;
    for (int i = 0; i < 65536; ++i) {
        ASSERT_TRUE(controller->Echo());
    }
    const auto log = Commands();
    ASSERT_EQ(log.size(), 65537u);
    EXPECT_EQ(log.back().sequence, start);  // 65536 packets later the number comes round again
    int wraps = 0;
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].sequence, static_cast<std::uint16_t>(log[i - 1].sequence + 1));
        if (log[i].sequence == 0) ++wraps;
    }
    EXPECT_EQ(wraps, 1);
}

// ---- register writes ----

std::vector<RegAddrValuePair> PlainWrites(int n) {
    std::vector<RegAddrValuePair> pairs;
    for (int i = 0; i < n; ++i) {
        pairs.push_back({static_cast<std::uint32_t>(0x0100 + i), static_cast<std::uint32_t>(0x5000 + i)});
    }
    return pairs;
}

struct SplitCase {
    bool larger;
    int pairs;
    std::vector<std::uint16_t> expectedCounts;
    std::uint16_t command;
};

TEST_F(ControllerTest, WritesBeyondOnePacketAreSplitAtThePairLimit) {
    for (const SplitCase& c : {SplitCase{false, 254, {253, 1}, 5}, SplitCase{true, 766, {765, 1}, 30},
                               SplitCase{false, 253, {253}, 5}}) {
        SCOPED_TRACE(c.pairs);
        if (unit) usb.Unplug(unit);
        Connect(c.larger ? oxv_emu::Larger() : oxv_emu::Compact());
        EXPECT_EQ(controller->GetMaxRegisterPairs(), c.larger ? 765 : 253);
        const auto pairs = PlainWrites(c.pairs);
        ASSERT_TRUE(controller->WriteRegisters(pairs.data(), c.pairs));
        const auto log = Commands();
        ASSERT_EQ(log.size(), c.expectedCounts.size());
        for (std::size_t k = 0; k < log.size(); ++k) {
            EXPECT_EQ(log[k].command, c.command);
            EXPECT_EQ(log[k].request[3], c.expectedCounts[k]);
        }
        // every pair reached the register file once, in order
        const auto writes = unit->RegisterLog();
        ASSERT_EQ(writes.size(), pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            EXPECT_EQ(writes[k].address, pairs[k].addr);
            EXPECT_EQ(unit->Register(static_cast<std::uint16_t>(pairs[k].addr)), pairs[k].value);
        }
    }
}

TEST_F(ControllerTest, BulkWriteBlockIsNeverSplitAcrossPackets) {
    Connect(oxv_emu::Compact());
    auto pairs = PlainWrites(250);
    pairs.push_back({OXV_API::kRegBulkWriteHeader, 3u << 8 | 5});  // chip 3, five chip pairs
    for (std::uint32_t i = 0; i < 5; ++i) pairs.push_back({0x0A00 + i, 0x1000 + i});
    ASSERT_TRUE(controller->WriteRegisters(pairs.data(), static_cast<int>(pairs.size())));
    const auto log = Commands();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request[3], 250);
    EXPECT_EQ(log[1].request[3], 6);
    const auto chip = unit->SpiWords(1u << 3);
    ASSERT_EQ(chip.size(), 5u);
    EXPECT_EQ(chip[4], 0x0A041004u);
}

struct OverlapCase {
    std::string name;
    std::vector<RegAddrValuePair> pairs;
    std::uint16_t command;
    bool tracked;
};

TEST_F(ControllerTest, OverlappedWriteUnlessCommitOrLockWaitIsInThePacket) {
    Connect(oxv_emu::Larger());
    ASSERT_TRUE(controller->SupportsOverlappedWrite());
    const std::vector<OverlapCase> cases = {
        {"plain", {{0x30, 1}, {0x31, 2}}, 30, false},
        {"commit", {{0x30, 1}, {OXV_API::kRegHardwareCommit, 1}}, 5, false},
        {"lock wait", {{0x30, 1}, {OXV_API::kRegLockWaitMask, 0x0003}}, 5, true},
        // inside a bulk-write block 0x10CE is chip data: neither tracked nor in the way of 30
        {"lock wait as chip data",
         {{OXV_API::kRegBulkWriteHeader, 0x0102}, {OXV_API::kRegLockWaitMask, 0x0003}, {OXV_API::kRegHardwareCommit, 9},
          {0x30, 7}},
         30,
         false},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        unit->ClearLogs();
        ASSERT_TRUE(controller->WriteRegisters(c.pairs.data(), static_cast<int>(c.pairs.size())));
        ASSERT_EQ(Commands().size(), 1u);
        EXPECT_EQ(Commands().back().command, c.command);
        if (c.tracked) {
            EXPECT_TRUE(controller->GetLastWaitForLockStatus());
            EXPECT_EQ(controller->GetLastWaitForLockRegister(), 0);
        }
    }
}

TEST_F(ControllerTest, TrackedExchangeRecordsTheLockOutcome) {
    oxv_emu::InstrumentDescription d = oxv_emu::Larger();
    d.lockStatus = 0x0401;  // bit 1 of the mask never locks
    Connect(d);
    const RegAddrValuePair wait{OXV_API::kRegLockWaitMask, 0x0003};

    // status 29: the exchange succeeded, the lock did not
    EXPECT_TRUE(controller->WriteRegisters(&wait, 1));
    EXPECT_EQ(Commands().back().status, 29);
    EXPECT_FALSE(controller->GetLastWaitForLockStatus());
    EXPECT_EQ(controller->GetLastWaitForLockRegister(), 0x0401);

    // any other failure status fails the exchange and marks the register unknown
    unit->Faults().Add({ReplyFault::ErrorStatus, 5, 3, 0, 1});
    EXPECT_FALSE(controller->WriteRegisters(&wait, 1));
    EXPECT_FALSE(controller->GetLastWaitForLockStatus());
    EXPECT_EQ(controller->GetLastWaitForLockRegister(), 0xFFFF);

    // once locked, status 0 clears the record
    unit->SetRegister(oxv_emu::kRegLockStatus, 0x041F);
    EXPECT_TRUE(controller->WriteRegisters(&wait, 1));
    EXPECT_TRUE(controller->GetLastWaitForLockStatus());
    EXPECT_EQ(controller->GetLastWaitForLockRegister(), 0);

    // an untracked exchange with status 29 is a failure and leaves the record alone
    unit->Faults().Add({ReplyFault::ErrorStatus, 30, 29, 0, 1});
    const RegAddrValuePair plain{0x30, 1};
    EXPECT_FALSE(controller->WriteRegisters(&plain, 1));
    EXPECT_TRUE(controller->GetLastWaitForLockStatus());
}

// ---- register reads ----

TEST_F(ControllerTest, ReadsAreBoundedByThePacketAndByTheReply) {
    for (const bool larger : {false, true}) {
        SCOPED_TRACE(larger ? "3072-byte packets" : "1024-byte packets");
        if (unit) usb.Unplug(unit);
        Connect(larger ? oxv_emu::Larger() : oxv_emu::Compact());
        const int most = larger ? 1530 : 506;
        std::vector<RegAddrValuePair> pairs(static_cast<std::size_t>(most) + 1);
        for (int i = 0; i <= most; ++i) {
            const auto address = static_cast<std::uint16_t>(0x0800 + i);
            pairs[static_cast<std::size_t>(i)] = {address, 0xDEAD};
            unit->SetRegister(address, static_cast<std::uint16_t>(address ^ 0x5A5A));
        }
        EXPECT_TRUE(controller->ReadRegisters(pairs.data(), 0));
        EXPECT_TRUE(Commands().empty());

        // one more than a reply can carry is refused before anything is sent
        EXPECT_FALSE(controller->ReadRegisters(pairs.data(), most + 1));
        EXPECT_TRUE(Commands().empty());

        ASSERT_TRUE(controller->ReadRegisters(pairs.data(), most));
        ASSERT_EQ(Commands().size(), 1u);
        for (int i = 0; i < most; ++i) {
            ASSERT_EQ(pairs[static_cast<std::size_t>(i)].value, (0x0800u + static_cast<unsigned>(i)) ^ 0x5A5Au);
        }
    }

    // a reply whose length word holds fewer values than were asked for: those values read 0
    RegAddrValuePair four[4] = {{0x0800, 1}, {0x0801, 1}, {0x0802, 1}, {0x0803, 1}};
    unit->Faults().Add({ReplyFault::PatchWord, 4, 0, 0, 1, {}, 1, 2 * 8});  // 5 header, count, 2 values
    EXPECT_FALSE(controller->ReadRegisters(four, 4));
    EXPECT_EQ(four[0].value, 0x0800u ^ 0x5A5Au);
    EXPECT_EQ(four[1].value, 0x0801u ^ 0x5A5Au);
    EXPECT_EQ(four[2].value, 0u);
    EXPECT_EQ(four[3].value, 0u);

    // a length word beyond what arrived is a broken reply: nothing of it is used
    unit->Faults().Add({ReplyFault::PatchWord, 4, 0, 0, 1, {}, 1, 0xFFFE});
    EXPECT_FALSE(controller->ReadRegisters(four, 4));
    EXPECT_EQ(four[3].value, 0u);
}

// A reply that arrived shorter than its own length word says (cut short on the way, or a
// length word that lies) is a failed exchange: the words it lacks never read as data. The
// same command without the fault still succeeds.
TEST_F(ControllerTest, AReplyShorterThanItsLengthWordIsAFailedExchange) {
    oxv_emu::InstrumentDescription d = oxv_emu::Larger();
    d.requireFlashMode = false;
    Connect(d);
    unit->SetRegister(0x0800, 0x1234);
    unit->QueueAux(1, {0x1111, 0x2222, 0x3333});
    struct Case {
        const char* what;
        std::uint16_t command;
        std::function<bool(cUSBController&)> call;  // true: the command gave good data
    };
    const std::vector<Case> calls = {
        {"flash page", 7,
         [](cUSBController& c) {
             unsigned short words[128];
             std::fill(std::begin(words), std::end(words), 0xAAAA);
             return c.ReadFlashPage(0, words, 128, OXV_API::SystemFlash) == 0;
         }},
        {"register read", 4,
         [](cUSBController& c) {
             RegAddrValuePair p[1] = {{0x0800, 0}};
             const bool ok = c.ReadRegisters(p, 1);
             return ok && p[0].value == 0x1234;
         }},
        {"aux read", 25,
         [](cUSBController& c) {
             std::vector<unsigned short> message;
             return c.ReadAuxilliaryData(0x0002, 0, message) == 0 && !message.empty();
         }},
        {"identity", 3,
         [](cUSBController& c) {
             unsigned char major = 0, minor = 0;
             return c.GetVersion(&major, &minor) && major == 2;
         }},
    };
    struct Fault {
        const char* what;
        ReplyFault::Kind kind;
        std::size_t word;
        std::uint16_t value;
    };
    const Fault faults[] = {
        {"cut after the status word", ReplyFault::Truncate, 5, 0},
        {"cut after two bytes", ReplyFault::Truncate, 1, 0},
        {"last word missing", ReplyFault::TruncateTail, 1, 0},
        {"length word one word too long", ReplyFault::PatchWord, 1, 0},  // value set below
        {"length word beyond the packet", ReplyFault::PatchWord, 1, 0xFFFE},
    };
    for (const Case& c : calls) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.call(*controller));  // a complete reply is accepted
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.what);
            std::uint16_t value = f.value;
            if (f.kind == ReplyFault::PatchWord && value == 0) {
                value = static_cast<std::uint16_t>(Commands().back().reply.size() * 2 + 2);
            }
            if (c.command == 25) unit->QueueAux(1, {0x1111, 0x2222, 0x3333});
            unit->Faults().Add({f.kind, c.command, 0, 0, 1, {}, f.word, value});
            EXPECT_FALSE(c.call(*controller));
            if (c.command == 25) unit->QueueAux(1, {0x1111, 0x2222, 0x3333});
            EXPECT_TRUE(c.call(*controller));  // in step again
        }
    }
}

// ---- the exchange ----

ControlPacket ReadPacket(std::uint16_t sequence, int addresses) {
    ControlPacket p(sequence, OXV_API::ControlCommandId::ReadRegisters);
    p.AddWord(static_cast<std::uint16_t>(addresses));
    for (int i = 0; i < addresses; ++i) p.AddWord(static_cast<std::uint16_t>(0x0800 + i));
    p.AddWord(OXV_API::kPacketTerminator);
    return p;
}

TEST_F(ControllerTest, RequestsOf1024BytesOrMoreTravelAsTheFullPacket) {
    Connect(oxv_emu::Compact());
    // 1024 bytes fit a 1024-byte device (the reply would not: status 8 from the device)
    ControlPacket full = ReadPacket(100, 507);
    ASSERT_EQ(full.GetByteLength(), 1024);
    EXPECT_FALSE(controller->xferPacket(&full, false));
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands().back().status, oxv_emu::kStatusReplyTooLong);
    // 1026 bytes do not: refused without traffic
    ControlPacket tooLong = ReadPacket(101, 508);
    EXPECT_FALSE(controller->xferPacket(&tooLong, false));
    EXPECT_EQ(Commands().size(), 1u);

    usb.Unplug(unit);
    Connect(oxv_emu::Larger());
    ControlPacket medium = ReadPacket(102, 545);
    ASSERT_EQ(medium.GetByteLength(), 1100);
    EXPECT_TRUE(controller->xferPacket(&medium, false));  // the device insists on 3072 bytes
    EXPECT_EQ(medium.GetWord(5), 545);                    // the reply's count word
}

TEST_F(ControllerTest, RepliesMustEchoSequenceAndCommandExceptForEcho) {
    Connect(oxv_emu::Compact());
    struct Case {
        ReplyFault::Kind kind;
        std::uint16_t command;
        bool expected;
    };
    for (const Case& c : {Case{ReplyFault::WrongCommand, 2, false}, Case{ReplyFault::WrongCommand, 22, true},
                          Case{ReplyFault::WrongSequence, 2, false}, Case{ReplyFault::WrongSequence, 22, true},
                          Case{ReplyFault::Timeout, 2, false}, Case{ReplyFault::Timeout, 22, false},
                          Case{ReplyFault::ErrorStatus, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.kind) + " on command " + std::to_string(c.command));
        unit->Faults().Add({c.kind, c.command, 5, 0, 1});
        EXPECT_EQ(c.command == 2 ? controller->Stop() : controller->Echo(), c.expected);
        // the channel is in step again for the next command
        unsigned char major = 0, minor = 0;
        EXPECT_TRUE(controller->GetVersion(&major, &minor));
        EXPECT_EQ(major, 2);
    }
}

TEST_F(ControllerTest, CommandIdsOutsideTheTableAreNotSent) {
    Connect(oxv_emu::Compact());
    for (std::uint16_t id : {0, 31, 0xFFFF}) {
        ControlPacket p(7, id);
        p.AddWord(OXV_API::kPacketTerminator);
        EXPECT_FALSE(controller->xferPacket(&p, false));
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ControllerTest, CommandsAfterCloseFailWithoutTraffic) {
    Connect(oxv_emu::Compact());
    EXPECT_FALSE(controller->Close());
    EXPECT_FALSE(controller->CheckConnection());
    EXPECT_FALSE(controller->Echo());
    RegAddrValuePair p{0x30, 0};
    EXPECT_FALSE(controller->ReadRegisters(&p, 1));
    std::vector<unsigned short> message{1, 2, 3};
    EXPECT_EQ(controller->ReadAuxilliaryData(0x1F, 0, message), 3002);
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(Commands().empty());
}

// A reply that comes after its request's wait ran out is still in the pipe when the next
// request goes: it is recognised by its sequence number and dropped, and the next command
// gets its own reply.
TEST_F(ControllerTest, LateReplyIsDiscardedNotTakenForTheNextAnswer) {
    Connect(oxv_emu::Compact());
    ReplyFault slow{ReplyFault::Delayed, 2, 0, 0, 1};
    slow.delay = std::chrono::milliseconds(800);
    unit->Faults().Add(slow);
    EXPECT_FALSE(controller->Stop());  // 500 ms is all a normal command waits
    unsigned char major = 0, minor = 0;
    ASSERT_TRUE(controller->GetVersion(&major, &minor));  // Stop's reply has no version word
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 4);
    EXPECT_TRUE(controller->Echo());
}


// Late replies of any number are dropped while the reply wait lasts: twenty of them (requests
// sent straight to the endpoint, each answered a moment late) stand before GetVersion's own.
TEST_F(ControllerTest, AnyNumberOfStaleRepliesIsDroppedWithinTheWait) {
    Connect(oxv_emu::Compact());
    constexpr int kStale = 20;
    ReplyFault late{ReplyFault::Delayed, 22, 0, 0, kStale};
    late.delay = std::chrono::milliseconds(1);
    unit->Faults().Add(late);
    OXV_API::cUsbDevice* device = controller->getUSB();
    for (int i = 0; i < kStale; ++i) {
        // an Echo with a sequence number far from the controller's
        unsigned char echo[8] = {0x00, 0xF0, 8, 0, 22, 0, 0xFF, 0xFF};
        echo[0] = static_cast<unsigned char>(i);
        long length = sizeof echo;
        ASSERT_TRUE(device->TransferData(device->GetInterruptOutEndpoint(), echo, length));
    }
    const std::uint64_t failedBefore = OXV_API::FailedExchangesOnThisThread();
    unsigned char major = 0, minor = 0;
    ASSERT_TRUE(controller->GetVersion(&major, &minor));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(OXV_API::FailedExchangesOnThisThread(), failedBefore) << "a success is no failure";
}

// Every failed exchange is noted for the thread that made it, and only for that thread; a
// failed register read leaves no value of the reply behind.
TEST_F(ControllerTest, FailedExchangesAreNotedForTheirOwnThread) {
    Connect(oxv_emu::Compact());
    unit->SetRegister(0x30, 0x1234);
    const ReplyFault::Kind kinds[] = {ReplyFault::Timeout, ReplyFault::Lost, ReplyFault::ErrorStatus,
                                      ReplyFault::WrongSequence, ReplyFault::WrongCommand, ReplyFault::Truncate};
    for (const ReplyFault::Kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        ReplyFault f{kind, 4, 5, 0, 1};
        f.word = 6;  // Truncate: the count word, no value
        unit->Faults().Add(f);
        const OXV_API::ExchangeFailureWatch watch;
        RegAddrValuePair p{0x30, 0xBEEF};
        EXPECT_FALSE(controller->ReadRegisters(&p, 1));
        EXPECT_EQ(p.value, 0u);
        EXPECT_TRUE(watch.Failed());
        const OXV_API::ExchangeFailureWatch clean;
        EXPECT_TRUE(controller->ReadRegisters(&p, 1));
        EXPECT_EQ(p.value, 0x1234u);
        EXPECT_FALSE(clean.Failed());
    }
    const OXV_API::ExchangeFailureWatch here;
    std::thread([&] {
        unit->Faults().Add({ReplyFault::Timeout, 4, 0, 0, 1});
        RegAddrValuePair p{0x30, 0};
        EXPECT_FALSE(controller->ReadRegisters(&p, 1));
    }).join();
    EXPECT_FALSE(here.Failed()) << "another thread's failure";
}

// The aux monitor polls while another thread reads registers: every reply reaches the thread
// whose request it answers.
TEST_F(ControllerTest, ConcurrentCallersNeverSeeEachOthersReplies) {
    Connect(oxv_emu::Larger());
    unit->QueueAux(2, {0xA5A5}, true);
    unit->SetRegister(0x0900, 0x1357);
    std::atomic<int> wrong{0};
    std::thread poller([&] {
        std::vector<unsigned short> message;
        for (int i = 0; i < 300; ++i) {
            controller->ReadAuxilliaryData(0x0004, 0, message);
            if (message.size() != 10 || message[2] != 25 || message[9] != 0xA5A5) ++wrong;
        }
    });
    for (int i = 0; i < 300; ++i) {
        RegAddrValuePair p{0x0900, 0};
        if (!controller->ReadRegisters(&p, 1) || p.value != 0x1357) ++wrong;
    }
    poller.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace control_test
