#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "emulator/Crc.h"
#include "emulator/HostPackets.h"
#include "emulator/DeviceModel.h"
#include "emulator/Protocol.h"

namespace {

using oxv_emu::host::Exchange;
using oxv_emu::host::Request;
using oxv_emu::host::Status;
using oxv_emu::host::Words;
using oxv_emu::DeviceModel;

oxv_emu::InstrumentDescription LargerWithFrontEnd() {
    auto d = oxv_emu::Larger("C042");
    d.options.frontEnd = true;
    d.postFailures = {3};
    d.controllerLog = "boot ok";
    return d;
}

Words PageRequestPayload(std::uint16_t page, const Words& data) {
    const auto bytes = oxv_emu::host::WordBytes(data);
    Words p = {256, oxv_emu::FlashPageCrc(bytes.data(), bytes.size()), page};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Every command id, in order, on one larger-series unit with a front end: the reply echoes
// sequence and id, its length word matches its size, and it carries the status and as many
// data words as the command's reply layout has.
TEST(EmulatorCommands, EveryCommandIdHasItsReplyLayout) {
    DeviceModel model(LargerWithFrontEnd());
    const Words page = oxv_emu::host::PageWords(7);
    struct Case {
        std::uint16_t id;
        Words payload;
        std::uint16_t status;
        std::size_t dataWords;
    };
    Words blockPage = {5, 0};
    blockPage.insert(blockPage.end(), page.begin(), page.end());
    const auto pageBytes = oxv_emu::host::WordBytes(page);
    const std::uint16_t blockCrc = oxv_emu::Crc16Arc(pageBytes.data(), 200);
    const Case cases[] = {
        {11, {1}, 0, 0},  // flash mode first, so the flash and block rows can run
        {1, {}, 0, 0},
        {2, {}, 0, 0},
        {3, {}, 0, 1},
        {4, {2, 0x0000, 0x0002}, 0, 3},
        {5, {1, 0x1000, 5}, 0, 0},
        {6, PageRequestPayload(10, page), 0, 0},
        {7, {10}, 0, 128},
        {8, {}, 0, 0},
        {9, {}, oxv_emu::kStatusUnknownCommand, 0},
        {10, {0, 0}, 0, 0},
        {12, {}, oxv_emu::kStatusUnknownCommand, 0},
        {13, {1, 22, 1}, 0, 0},
        {14, {}, 0, 0},
        {15, {}, oxv_emu::kStatusUnknownCommand, 0},
        {18, blockPage, 0, 0},
        {16, {5, blockCrc, 200, 0}, 0, 0},
        {17, {5}, 0, 3},
        {19, {5, 0}, 0, 128},
        {20, {5}, 0, 0},
        {21, {}, oxv_emu::kStatusUnknownCommand, 0},
        {22, {}, 0, 0},
        {23, {}, 0, 2},
        {24, {0x0002, 100}, 0, 0},
        {25, {0, 0x001F}, 0, 2},
        {25, {0, oxv_emu::kSelectorLogFirst}, 0, 4 + 4},
        {25, {0, oxv_emu::kSelectorCaptureFirst, 10}, 0, 5 + 10},
        {26, {128, 128}, 0, 0},
        {27, PageRequestPayload(2048, page), 0, 0},
        {28, {2048}, 0, 128},
        {29, {10, 2}, 0, 1 + 256},
        {30, {1, 0x1001, 7}, 0, 0},
        {0, {}, oxv_emu::kStatusUnknownCommand, 0},
        {31, {}, oxv_emu::kStatusUnknownCommand, 0},
    };
    std::uint16_t sequence = 0xFFF0;
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.id));
        const Words reply = Exchange(model, Request(sequence, c.id, c.payload));
        ASSERT_GE(reply.size(), 5u);
        EXPECT_EQ(reply[0], sequence);
        EXPECT_EQ(reply[2], c.id);
        EXPECT_EQ(reply[1], reply.size() * 2);
        EXPECT_EQ(Status(reply), c.status);
        EXPECT_EQ(reply.size() - 5, c.dataWords);
        ++sequence;
    }
    // A few reply contents that the table's sizes do not show.
    const auto& log = model.Commands();
    auto replyOf = [&](std::uint16_t id) -> const Words& {
        for (const auto& r : log) {
            if (r.command == id) return r.reply;
        }
        static const Words none(5);
        return none;
    };
    EXPECT_EQ(replyOf(3)[5], 2 | 4 << 8);                      // firmware 2.4: major low byte
    EXPECT_EQ(replyOf(4)[6], 0x0200);                          // project code
    EXPECT_EQ(replyOf(4)[7], 3 << 8 | 7);                      // FPGA version 3.7
    EXPECT_EQ(Words(replyOf(7).begin() + 5, replyOf(7).end()), page);
    EXPECT_EQ(Words(replyOf(28).begin() + 5, replyOf(28).end()), page);
    EXPECT_EQ(replyOf(17)[5], blockCrc);
    EXPECT_EQ(replyOf(17)[6], 200);
    EXPECT_EQ(Words(replyOf(23).begin() + 5, replyOf(23).end()), (Words{1, 3}));
    EXPECT_EQ(model.PowerSwitches().at(22), true);
    EXPECT_EQ(model.FpgaConfigurations(), 1);
    EXPECT_TRUE(model.ProtocolErrors().size() == 6u);  // the six unknown ids
}

// Packet length rules: the transfer carries exactly the byte length below 1024 bytes and the
// full maximum packet from 1024 bytes on; longer requests are refused by the transfer itself.
TEST(EmulatorCommands, LengthRulesForBothPacketSizes) {
    DeviceModel compact(oxv_emu::Compact());
    DeviceModel larger(oxv_emu::Larger());
    ASSERT_EQ(compact.MaxPacketBytes(), 1024u);
    ASSERT_EQ(larger.MaxPacketBytes(), 3072u);

    auto send = [](DeviceModel& m, const Words& request, std::size_t transfer) {
        const auto bytes = oxv_emu::host::Bytes(request, transfer);
        return m.Process(bytes.data(), transfer);
    };
    // 253 pairs of register writes: 3 + 1 + 506 + 1 = 511 words, sent as its 1022 bytes
    Words pairs = {253};
    for (int i = 0; i < 253; ++i) {
        pairs.push_back(static_cast<std::uint16_t>(0x1100 + i));
        pairs.push_back(static_cast<std::uint16_t>(i));
    }
    const Words full = Request(1, 5, pairs);
    ASSERT_EQ(full.size() * 2, 1022u);
    EXPECT_EQ(Status(send(compact, full, 1022).words), 0);
    EXPECT_EQ(compact.Registers().Get(0x1100 + 252), 252);

    Words readMax = {507};
    for (int i = 0; i < 507; ++i) readMax.push_back(0);
    const Words exact1024 = Request(2, 4, readMax);  // 3 + 508 + 1 = 512 words = 1024 bytes
    ASSERT_EQ(exact1024.size() * 2, 1024u);
    const auto tooBigReply = send(compact, exact1024, 1024);
    EXPECT_TRUE(tooBigReply.accepted);
    EXPECT_EQ(Status(tooBigReply.words), oxv_emu::kStatusReplyTooLong);  // 507 values cannot come back

    Words read506 = {505};
    for (int i = 0; i < 505; ++i) read506.push_back(0);
    EXPECT_EQ(Status(send(compact, Request(3, 4, read506), 1020).words), 0);

    EXPECT_FALSE(send(compact, Request(4, 22), 1026).accepted);  // beyond the packet

    // A request above 1024 bytes on a 3072-byte device goes out padded to 3072.
    Words big = {548};
    for (int i = 0; i < 548; ++i) {
        big.push_back(0x1200);
        big.push_back(static_cast<std::uint16_t>(i));
    }
    const Words longRequest = Request(5, 5, big);
    ASSERT_EQ(longRequest.size() * 2, 2202u);
    EXPECT_EQ(Status(send(larger, longRequest, 3072).words), 0);
    EXPECT_EQ(Status(send(larger, longRequest, 2202).words), oxv_emu::kStatusMalformed);  // not padded
    EXPECT_EQ(Status(send(larger, Request(6, 22), 1024).words), oxv_emu::kStatusMalformed);

    Words noTerminator = Request(7, 22);
    noTerminator.back() = 0;
    EXPECT_EQ(Status(send(larger, noTerminator, 8).words), oxv_emu::kStatusMalformed);
    Words lengthTooBig = Request(8, 22);
    lengthTooBig[1] = 10;
    EXPECT_EQ(Status(send(larger, lengthTooBig, 8).words), oxv_emu::kStatusMalformed);
    // payload size must match the command
    EXPECT_EQ(Status(Exchange(larger, Request(9, 3, {1}))), oxv_emu::kStatusMalformed);
    EXPECT_EQ(Status(Exchange(larger, Request(10, 4, {3, 0}))), oxv_emu::kStatusMalformed);
}

TEST(EmulatorCommands, RegisterWritesHonourAliasesAndReadBack) {
    DeviceModel model(oxv_emu::Compact());
    EXPECT_EQ(Status(Exchange(model, Request(1, 5, {3, 0x0030, 0x00F0, 0x8030, 0x0003, 0x4030, 0x0030}))), 0);
    const Words reply = Exchange(model, Request(2, 4, {2, 0x0030, 0x0000}));
    ASSERT_EQ(Status(reply), 0);
    EXPECT_EQ(reply[5], 2);
    EXPECT_EQ(reply[6], 0x00C3);
    EXPECT_EQ(reply[7], 0x0110);  // project code
    // the project code survives the compact series' pause writes of 0 to register 0
    Exchange(model, Request(3, 5, {2, 0x0000, 0, 0x0000, 0}));
    EXPECT_EQ(model.Registers().Get(0), 0x0110);

    const auto& log = model.RegisterLog();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[1].address, 0x8030);
    EXPECT_EQ(log[3].kind, oxv_emu::RegisterAccess::Read);
    EXPECT_EQ(log[3].value, 0x00C3);
}

TEST(EmulatorCommands, SerialBridgeLogsChipWordsAndAnswersReadBacks) {
    DeviceModel model(oxv_emu::Larger());
    model.SetSpiReadback(1u << 11, 0x00ABCDEF);
    model.SetSpiReadback(1u << 11, 0x00000042, 0x00001234);
    // bridge write: data low, data high, command
    Exchange(model, Request(1, 5, {3, 0x22, 0x5678, 0x23, 0x1234, 0x20, 0x0004}));
    // read-back with a programmed data word, and one with the chip's default
    Exchange(model, Request(2, 5, {3, 0x22, 0x0042, 0x23, 0x0000, 0x20, 0x8800}));
    Words r = Exchange(model, Request(3, 4, {2, 0x24, 0x25}));
    EXPECT_EQ(r[6], 0x1234);
    EXPECT_EQ(r[7], 0x0000);
    Exchange(model, Request(4, 5, {3, 0x22, 0x0001, 0x23, 0x0000, 0x20, 0x8800}));
    r = Exchange(model, Request(5, 4, {2, 0x24, 0x25}));
    EXPECT_EQ(r[6], 0xCDEF);
    EXPECT_EQ(r[7], 0x00AB);
    // a bulk-write block for chip 6 carries two 32-bit chip words as address/value pairs;
    // a 0x10CE among them is chip data, not the lock wait
    Exchange(model, Request(6, 5, {3, 0x10F5, 0x0602, 0x0012, 0x3456, 0x10CE, 0xFFFF}));
    EXPECT_EQ(model.SpiWords(1u << 2), (std::vector<std::uint32_t>{0x12345678}));
    EXPECT_EQ(model.SpiWords(1u << 6), (std::vector<std::uint32_t>{0x00123456, 0x10CEFFFF}));
    EXPECT_EQ(model.SpiWords(1u << 11), (std::vector<std::uint32_t>{0x00000042, 0x00000001}));
    // a block that claims more words than the packet holds is malformed
    EXPECT_EQ(Status(Exchange(model, Request(7, 5, {2, 0x10F5, 0x0603, 0x0001, 0x0002}))), oxv_emu::kStatusMalformed);
}

TEST(EmulatorCommands, LockWaitWriteIsTrackedWithStatus29) {
    auto d = oxv_emu::Larger();
    d.lockStatus = 0x0005;  // reference and LO2 locked, LO1 not
    DeviceModel model(d);
    Words r = Exchange(model, Request(1, 5, {1, 0x10CE, 0x0001}));
    EXPECT_EQ(Status(r), 0);
    EXPECT_EQ(r[4], 0);
    r = Exchange(model, Request(2, 30, {2, 0x1000, 1, 0x10CE, 0x0002}));
    EXPECT_EQ(Status(r), oxv_emu::kStatusLockFailed);
    EXPECT_EQ(r[4], 0x0005);
    model.SetLockStatus(0x0007);
    EXPECT_EQ(Status(Exchange(model, Request(3, 5, {1, 0x10CE, 0x0002}))), 0);
}

TEST(EmulatorCommands, LargerLockWaitOnLatchedLossBitsNeedsThemClear) {
    auto d = oxv_emu::Larger();
    d.lockStatus = 0x041F;  // every lock bit set, no loss latched
    DeviceModel model(d);
    EXPECT_EQ(Status(Exchange(model, Request(1, 5, {1, 0x10CE, 0x0860}))), 0);  // LO1, LO2, LO1 clock
    model.SetLockStatus(0x041F | 0x0040);  // a past LO2 loss: the wait clears it first
    EXPECT_EQ(Status(Exchange(model, Request(2, 5, {1, 0x10CE, 0x0860}))), 0);
    model.SetLockStatus(0x041B);           // LO2 out of lock now: its loss latches again
    const Words r = Exchange(model, Request(3, 5, {1, 0x10CE, 0x0860}));
    EXPECT_EQ(Status(r), oxv_emu::kStatusLockFailed);
    EXPECT_EQ(r[4], 0x045B);
    model.SetLockStatus(0x041F);
    // Lock bits and loss bits in one mask.
    EXPECT_EQ(Status(Exchange(model, Request(4, 5, {1, 0x10CE, 0x0022}))), 0);
}

// The tracking generator's lock-detect bits (register 22: bit 3 locked, bit 7 sticky loss):
// a lock wait on the sticky bit fails while the generator is unlocked; a retune of its
// synthesizer (select bit 10) relocks an unlocked one but not a stuck one.
TEST(EmulatorCommands, TrackingGeneratorLockDetectCanBeUnlockedOrStuck) {
    DeviceModel model(oxv_emu::Larger());
    const Words wait = {1, 0x10CE, oxv_emu::kLockTgLost};
    const Words retune = {3, 0x22, 0x5678, 0x23, 0x0012, 0x20, 1u << 10};  // SPI bridge
    const Words bulkRetune = {2, 0x10F5, 0x0A01, 0x0012, 0x5678};         // bulk block, chip 10
    std::uint16_t seq = 1;
    auto status = [&](const Words& payload) { return Status(Exchange(model, Request(seq++, 5, payload))); };

    EXPECT_EQ(status(wait), 0) << "locked by default";
    EXPECT_EQ(model.Registers().Get(0x16) & 0x88, 0x08);

    model.SetTgLock(DeviceModel::TgLock::StuckUnlocked);
    EXPECT_EQ(model.Registers().Get(0x16) & 0x88, 0x80);
    Words r = Exchange(model, Request(seq++, 5, wait));
    EXPECT_EQ(Status(r), oxv_emu::kStatusLockFailed);
    EXPECT_EQ(r[4] & 0x88, 0x80) << "the lock register as the firmware read it";
    status(retune);
    status(bulkRetune);
    EXPECT_EQ(status(wait), oxv_emu::kStatusLockFailed) << "stuck: retunes do not help";
    EXPECT_EQ(status({1, 0x10CE, oxv_emu::kLockTgLocked}), oxv_emu::kStatusLockFailed) << "the detect bit too";

    for (const Words& tune : {retune, bulkRetune}) {
        model.SetTgLock(DeviceModel::TgLock::Unlocked);
        EXPECT_EQ(status(wait), oxv_emu::kStatusLockFailed);
        EXPECT_EQ(status(tune), 0);
        EXPECT_EQ(model.Registers().Get(0x16) & 0x08, 0x08) << "relocked by the retune";
        // the sticky bit stays until a wait clears it, and a wait does
        EXPECT_EQ(model.Registers().Get(0x16) & 0x80, 0x80);
        EXPECT_EQ(status({4, 0x10CD, 1, 0x10CC, 20, 0x10CE, oxv_emu::kLockTgLost, 0x1000, 0}), 0);
        EXPECT_EQ(model.Registers().Get(0x16) & 0x80, 0);
    }
    EXPECT_EQ(model.GetTgLock(), DeviceModel::TgLock::Locked);
}

TEST(EmulatorCommands, LatchesCaptureTimeStampFrameIdAndIfPower) {
    auto d = oxv_emu::Larger();
    d.initialTimestamp = 0x0001'0002'0003'0004ull;
    d.initialFrameCounter = 0x00050006;
    DeviceModel model(d);
    model.SetIfPowerLevel(0x01234567);
    Exchange(model, Request(1, 5, {1, 0x8041, 0xE000}));
    const Words r = Exchange(model, Request(2, 4, {9, 0x4C, 0x4D, 0x4E, 0x4F, 0x4A, 0x4B, 0x54, 0x55, 0x41}));
    EXPECT_EQ(Words(r.begin() + 6, r.end()), (Words{4, 3, 2, 1, 6, 5, 0x4567, 0x0123, 0}));
}

TEST(EmulatorCommands, BlocksNeedFlashModeAndKeepNorSemantics) {
    DeviceModel model(oxv_emu::Compact("B77"));
    EXPECT_EQ(Status(Exchange(model, Request(1, 17, {0}))), oxv_emu::kStatusNotInFlashMode);
    Exchange(model, Request(2, 11, {1}));
    // block 0 holds the product information: model, product, serial, options
    Words header = Exchange(model, Request(3, 17, {0}));
    ASSERT_EQ(Status(header), 0);
    EXPECT_EQ(header[6] | header[7] << 16, 1024);
    const Words page0 = Exchange(model, Request(4, 19, {0, 0}));
    EXPECT_EQ(page0[5], 'O' | 'X' << 8);
    const Words page2 = Exchange(model, Request(5, 19, {0, 2}));
    EXPECT_EQ(page2[5], 'B' | '7' << 8);

    EXPECT_EQ(Status(Exchange(model, Request(6, 17, {7}))), oxv_emu::kStatusNoSuchBlock);
    EXPECT_EQ(Status(Exchange(model, Request(7, 20, {20}))), oxv_emu::kStatusBadParameter);
    // a page written twice without an erase keeps only the bits both writes left
    Words a = {7, 3}, b = {7, 3};
    for (int i = 0; i < 128; ++i) {
        a.push_back(0xF0F0);
        b.push_back(0x3C3C);
    }
    Exchange(model, Request(8, 18, a));
    Exchange(model, Request(9, 18, b));
    EXPECT_EQ(Exchange(model, Request(10, 19, {7, 3}))[5], 0x3030);
    Exchange(model, Request(11, 20, {7}));
    EXPECT_EQ(Exchange(model, Request(12, 19, {7, 3}))[5], 0xFFFF);
    Exchange(model, Request(13, 11, {0}));
    EXPECT_FALSE(model.FlashMode());
}

TEST(EmulatorCommands, FlashPagesCheckCrcAndMultiPageReadsCanSwap) {
    auto d = oxv_emu::Larger();
    d.flashPagesSwapped = true;
    d.flashImages.push_back({false, 256 * 40, {0x11, 0x22, 0x33, 0x44, 0x55}});
    DeviceModel model(d);
    Exchange(model, Request(1, 11, {1}));
    Words bad = PageRequestPayload(3, oxv_emu::host::PageWords(1));
    bad[1] ^= 1;
    EXPECT_EQ(Status(Exchange(model, Request(2, 6, bad))), oxv_emu::kStatusCrcMismatch);
    EXPECT_EQ(model.MainFlash().Programs(), 1u);  // only the image loaded at construction
    EXPECT_EQ(Status(Exchange(model, Request(3, 6, PageRequestPayload(65535, oxv_emu::host::PageWords(1))))), 0);
    EXPECT_EQ(Status(Exchange(model, Request(4, 10, {4095, 4095}))), 0);
    EXPECT_EQ(Status(Exchange(model, Request(5, 10, {4096, 4096}))), oxv_emu::kStatusBadParameter);

    const Words r = Exchange(model, Request(6, 29, {40, 1}));
    ASSERT_EQ(Status(r), 0);
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ(r[6], 0x44 | 0x33 << 8);  // bytes 11 22 33 44 come as 44 33 22 11
    EXPECT_EQ(r[7], 0x22 | 0x11 << 8);
    EXPECT_EQ(Status(Exchange(model, Request(7, 29, {40, 12}))), oxv_emu::kStatusBadParameter);
    // no front end fitted: its flash commands are refused
    EXPECT_EQ(Status(Exchange(model, Request(8, 28, {0}))), oxv_emu::kStatusNotSupported);

    DeviceModel compact(oxv_emu::Compact());
    Exchange(compact, Request(1, 11, {1}));
    EXPECT_EQ(Status(Exchange(compact, Request(2, 29, {0, 1}))), oxv_emu::kStatusNotSupported);
}

TEST(EmulatorCommands, AuxLogAndCaptureReadsFollowTheirLayouts) {
    auto d = oxv_emu::Larger();
    d.controllerLog = std::string(200, 'a') + "xyz";
    d.scene.tones = {{0.0, 0.5, 0.0}};
    DeviceModel model(d);
    model.QueueAux(1, {1, 2, 3, 4, 5, 6, 7}, true);  // battery: stays while it is the last one
    model.QueueAux(2, {10, 11, 12, 13});
    model.QueueAux(2, {20, 21, 22, 23});
    Words r = Exchange(model, Request(1, 25, {0, 0x0006}));
    EXPECT_EQ(Words(r.begin() + 5, r.end()), (Words{0, 0x0006, 1, 7, 1, 2, 3, 4, 5, 6, 7, 2, 4, 10, 11, 12, 13}));
    r = Exchange(model, Request(2, 25, {0, 0x0004}));
    EXPECT_EQ(Words(r.begin() + 5, r.end()), (Words{0, 0x0004, 2, 4, 20, 21, 22, 23}));
    r = Exchange(model, Request(3, 25, {0, 0x0007}));
    EXPECT_EQ(Words(r.begin() + 5, r.end()), (Words{0, 0x0002, 1, 7, 1, 2, 3, 4, 5, 6, 7}));

    // the log comes in parts of 128 characters until a part of 0 words
    std::string text;
    for (std::uint16_t selector = oxv_emu::kSelectorLogFirst;; selector = oxv_emu::kSelectorLogNext) {
        r = Exchange(model, Request(4, 25, {0, selector}));
        ASSERT_EQ(r[7], 9);
        if (r[8] == 0) break;
        ASSERT_EQ(r.size(), 9u + r[8]);
        for (std::size_t i = 9; i < r.size(); ++i) {
            text += static_cast<char>(r[i] & 0xFF);
            if (r[i] >> 8) text += static_cast<char>(r[i] >> 8);
        }
    }
    EXPECT_EQ(text, d.controllerLog);

    // capture: configure for 1024 samples, start, then fetch in chunks
    Exchange(model, Request(5, 5, {3, 0x71, 4, 0x71, 5, 0x71, 6}));
    Words samples;
    for (int chunk = 0; chunk < 3; ++chunk) {
        const std::uint16_t n = chunk < 2 ? 500 : 24;
        r = Exchange(model, Request(6, 25, {0, chunk == 0 ? oxv_emu::kSelectorCaptureFirst : oxv_emu::kSelectorCaptureNext, n}));
        ASSERT_EQ(r[7], 11);
        ASSERT_EQ(r[8], n + 1);
        samples.insert(samples.end(), r.begin() + 10, r.end());
    }
    ASSERT_EQ(samples.size(), 1024u);
    int peak = 0;
    for (std::uint16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(s))));
    EXPECT_NEAR(peak, 16384, 200);  // a tone of half full scale
    EXPECT_EQ(Status(Exchange(model, Request(7, 25, {0, oxv_emu::kSelectorCaptureNext, 501}))), oxv_emu::kStatusBadParameter);
}

}  // namespace

namespace {

// The hooks through which later emulator layers follow the tuning: a chip model that answers
// read-backs from what was written to it, and a register that retunes the scene.
TEST(EmulatorCommands, ObserversSeeWritesAndChipWordsBeforeReadBacks) {
    DeviceModel model(oxv_emu::Larger());
    std::vector<std::uint16_t> seen;
    model.SetRegisterObserver([&](DeviceModel& m, std::uint16_t address, std::uint16_t value) {
        seen.push_back(address);
        if ((address & 0x3FFF) == 0x0036) {
            oxv_emu::Scene scene;
            scene.tones = {{value * 1e3, 0.1, 0.0}};
            m.SetScene(scene);
        }
    });
    std::uint32_t lastWord = 0;
    model.SetSpiObserver([&](DeviceModel& m, const oxv_emu::SpiWord& w) {
        if (!w.readback) lastWord = w.word;
        m.SetSpiReadback(w.select, lastWord + 1);
    });
    Exchange(model, Request(1, 5, {2, 0x8036, 0x0005, 0x0037, 1}));
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{0x8036, 0x0037}));
    EXPECT_DOUBLE_EQ(model.Frames().GetScene().tones.at(0).offsetHz, 5e3);
    Exchange(model, Request(2, 5, {3, 0x22, 0x0010, 0x23, 0, 0x20, 0x0040}));
    Exchange(model, Request(3, 5, {3, 0x22, 0x0000, 0x23, 0, 0x20, 0x8040}));
    EXPECT_EQ(Exchange(model, Request(4, 4, {1, 0x24}))[6], 0x0011);
}

}  // namespace
