// Calibration-config blocks through the controller, against the emulated block store.

#include <memory>
#include <random>

#include "ControlFixture.h"
#include "base/StatusCodes.h"
#include "emulator/Crc.h"

namespace control_test {
namespace {

namespace status = OXV_API::ControlStatus;
using oxv_emu::ReplyFault;

// A fixed seed gives the same bytes on every run, so a failing size or offset can be reproduced.
// Each byte is the low eight bits of one generator draw.
std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

// The outcome of one block read. The buffer is owned here, so a test may stop at a failed ASSERT
// without leaking it.
struct Read {
    ReturnStatus status = -1;
    int length = 0;
    std::unique_ptr<unsigned char[]> data;
};

Read ReadBlock(cUSBController& c, OXVBlock::BlockID id) {
    Read r;
    unsigned char* raw = nullptr;
    // CalConfigRead hands its buffer over through raw, and it may do so even when the status is an
    // error. Ownership is therefore taken whatever the status, and data stays null when no buffer
    // was delivered.
    r.status = c.CalConfigRead(id, &r.length, &raw);
    r.data.reset(raw);
    return r;
}

TEST(CalConfigCrc, IsCrc16Arc) {
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(cUSBController::CalcCRC(9, check), 0xBB3D);  // the catalogued check value
    EXPECT_EQ(cUSBController::CalcCRC(0, check), 0);
    // The check value pins the algorithm; this comparison shows that the controller and the
    // emulator agree on a longer input too.
    const auto bytes = RandomBytes(1000, 3);
    EXPECT_EQ(cUSBController::CalcCRC(1000, bytes.data()), oxv_emu::Crc16Arc(bytes.data(), bytes.size()));
}

TEST_F(ControllerTest, BlocksRoundTripInWholePagesInsideTheFlashModeBracket) {
    Connect(oxv_emu::Compact());
    // The sizes sit around the page limits: 1 is nearly all padding, 256 fills one page, 1024
    // fills four, and 1025 needs a fifth page for a single byte.
    for (const int size : {1, 256, 1024, 1025}) {
        SCOPED_TRACE(size);
        // The previous round ended with a read, whose commands must not be counted among those of
        // this write.
        unit->ClearLogs();
        const auto data = RandomBytes(static_cast<std::size_t>(size), static_cast<unsigned>(size));
        ASSERT_EQ(controller->CalConfigWrite(5, size, data.data()), status::kOk);

        const auto log = Commands();
        // Five commands are the shortest write: flash mode on, erase, one page, header, flash mode
        // off. Stopping here also keeps the indexing from both ends of the log in range.
        ASSERT_GE(log.size(), 5u);
        // The expected request is built with the logged sequence number, so only the command and
        // its payload are under test: 1 enters flash mode and 0 leaves it.
        EXPECT_EQ(log.front().request, oxv_emu::host::Request(log.front().sequence, 11, {1}));
        EXPECT_EQ(log.back().request, oxv_emu::host::Request(log.back().sequence, 11, {0}));
        EXPECT_EQ(log[1].command, 20);               // erase first
        EXPECT_EQ(log[log.size() - 2].command, 16);  // header last
        std::vector<const oxv_emu::CommandRecord*> pages;
        for (const auto& c : log) {
            if (c.command == 18) pages.push_back(&c);
        }
        // Rounds up to whole pages: 256 gives 511 / 256 = 1, and 1025 gives 1280 / 256 = 5.
        const std::size_t expectedPages = (static_cast<std::size_t>(size) + 255) / 256;
        ASSERT_EQ(pages.size(), expectedPages);
        // the last page carries the data's tail and 0xFF after it
        const auto& last = pages.back()->request;
        // For 1025 bytes this is 1025 - 256 * 4 = 1. For 256 it is 256 - 0 = 256, so a full last
        // page has no padding to check.
        const std::size_t tail = static_cast<std::size_t>(size) - 256 * (expectedPages - 1);
        for (std::size_t b = 0; b < 256; ++b) {
            // The page's bytes start at word 5 of the request, two to a word with the lower half
            // first. Byte 3, for example, is the upper half of last[6].
            const std::uint16_t w = last[5 + b / 2];
            const auto byte = static_cast<unsigned char>(b % 2 == 0 ? w & 0xFF : w >> 8);
            ASSERT_EQ(byte, b < tail ? data[256 * (expectedPages - 1) + b] : 0xFF) << b;
        }
        // what the instrument stored is the data, under a header the firmware agrees with
        const auto stored = unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(5); });
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, data);

        const Read r = ReadBlock(*controller, 5);
        ASSERT_EQ(r.status, status::kOk);
        ASSERT_EQ(r.length, size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), r.data.get()));
        // Checked after the read, so it covers the mode left behind by the read as well as by the
        // write.
        EXPECT_FALSE(unit->With([](oxv_emu::DeviceModel& m) { return m.FlashMode(); }));
    }
}

TEST_F(ControllerTest, CorruptedBlockIsDeliveredWithCrcError) {
    Connect(oxv_emu::Compact());
    const auto data = RandomBytes(700, 9);
    ASSERT_EQ(controller->CalConfigWrite(2, 700, data.data()), status::kOk);
    unit->With([](oxv_emu::DeviceModel& m) {
        // Changes one stored byte directly in the emulator, so the data no longer matches the CRC
        // recorded when the block was written.
        m.Blocks().Corrupt(2, 600, 0x00);
        return 0;
    });
    const Read r = ReadBlock(*controller, 2);
    EXPECT_EQ(r.status, status::kCrcError);
    // The length and the buffer must arrive despite the error status; both are asserted because
    // the lines below index into the data.
    ASSERT_EQ(r.length, 700);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.data[600], 0x00);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 600, r.data.get()));
}

TEST_F(ControllerTest, BlockIdBeyondTheStoreIsRefusedInsideTheBracket) {
    Connect(oxv_emu::Compact());
    // One valid byte, so the block id alone is the reason for the refusal.
    const unsigned char byte = 1;
    EXPECT_EQ(controller->CalConfigWrite(OXVBlock::kNoBlock, 1, &byte), status::kParameterError);
    EXPECT_EQ(CommandIds(), (std::vector<std::uint16_t>{11, 11}));  // flash mode, run mode, nothing erased
    EXPECT_EQ(Commands().back().request[3], 0);
    EXPECT_FALSE(unit->With([](oxv_emu::DeviceModel& m) { return m.FlashMode(); }));
    EXPECT_EQ(controller->CalConfigWrite(3, 0, &byte), status::kParameterError);
    EXPECT_EQ(controller->CalConfigWrite(3, 1, nullptr), status::kParameterError);

    // a failed return to run mode replaces the operation's status
    unit->Faults().Add({ReplyFault::ErrorStatus, 11, 3, 1, 1});
    // The fault skips one command 11, the switch to flash mode, and hits the second, the switch
    // back. Without it the same call returned kParameterError above.
    EXPECT_EQ(controller->CalConfigWrite(OXVBlock::kNoBlock, 1, &byte), status::kChangingToRunMode);
    // a failed switch to flash mode does nothing else
    unit->ClearLogs();
    // With nothing skipped, the fault hits the first command 11, the switch to flash mode.
    unit->Faults().Add({ReplyFault::ErrorStatus, 11, 3, 0, 1});
    EXPECT_EQ(controller->CalConfigWrite(3, 1, &byte), status::kChangingToFlashMode);
    // A single command 11 means that a bracket which was never entered is not closed either.
    EXPECT_EQ(CommandIds(), (std::vector<std::uint16_t>{11}));
}

TEST_F(ControllerTest, BlockReadFailuresHaveTheirOwnStatus) {
    Connect(oxv_emu::Compact());
    // no header: the block is absent
    EXPECT_EQ(ReadBlock(*controller, 9).status, status::kCalConfigHeaderRead);

    struct LengthCase {
        std::uint32_t length;
        ReturnStatus expected;
    };
    for (const LengthCase& c : {LengthCase{0, status::kCalConfigFileSize}, LengthCase{10000001, status::kCalConfigFileSize},
                                LengthCase{0xFFFFFFFF, status::kCalConfigFileSize}}) {
        // The header goes straight into the store, which lets it claim a length that does not come
        // from a real write.
        unit->With([&](oxv_emu::DeviceModel& m) { return m.Blocks().WriteHeader(4, {0, c.length}); });
        const Read r = ReadBlock(*controller, 4);
        EXPECT_EQ(r.status, c.expected) << c.length;
        // A refused length delivers no buffer, unlike the failed page read below.
        EXPECT_EQ(r.data, nullptr);
    }

    // a page that cannot be read: the buffer is the caller's all the same
    const auto data = RandomBytes(600, 1);
    // Replaces the bad header that the loop left in block 4.
    ASSERT_EQ(controller->CalConfigWrite(4, 600, data.data()), status::kOk);
    // One command 19 succeeds and the next fails, so the read breaks off partway through the data.
    unit->Faults().Add({ReplyFault::ErrorStatus, 19, 3, 1, 1});
    const Read r = ReadBlock(*controller, 4);
    EXPECT_EQ(r.status, status::kCalConfigDataRead);
    EXPECT_NE(r.data, nullptr);

    // write failures, step by step
    struct WriteCase {
        std::uint16_t command;
        int skip;
        ReturnStatus expected;
    };
    // 600 bytes take (600 + 255) / 256 = 3 pages, so skipping 1 or 2 commands fails the second or
    // the third page. Each fault fires once, which lets the next case get past the step that
    // failed before.
    for (const WriteCase& c : {WriteCase{20, 0, status::kCalConfigErase}, WriteCase{18, 1, status::kCalConfigDataWrite},
                               WriteCase{18, 2, status::kCalConfigDataWrite},
                               WriteCase{16, 0, status::kCalConfigHeaderWrite}}) {
        unit->Faults().Add({ReplyFault::ErrorStatus, c.command, 3, c.skip, 1});
        EXPECT_EQ(controller->CalConfigWrite(4, 600, data.data()), c.expected) << c.command;
    }
}

TEST_F(ControllerTest, NomenclatureComesFromTheProductInformationBlock) {
    oxv_emu::InstrumentDescription d = oxv_emu::Larger("C77");
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV243B-EXTENDED-NAME", "OXV", "C77", "");
    Connect(d);
    EXPECT_EQ(controller->GetDeviceNomenclature(false), L"OXV243B-EXTENDE");  // 15 characters
    EXPECT_EQ(controller->GetDeviceNomenclature(true), L"OXV243B-EXTENDE");
    // With the block gone, the same call falls back to the placeholder, so the name is read from
    // the instrument again and not remembered.
    unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Erase(0); });
    EXPECT_EQ(controller->GetDeviceNomenclature(false), L"OXVxxx");
}

}  // namespace
}  // namespace control_test
