// Flash pages, sub-sectors, FPGA configuration and the front end's serial-number page.

#include <chrono>

#include "ControlFixture.h"
#include "base/StatusCodes.h"
#include "emulator/Crc.h"

namespace control_test {
namespace {

namespace status = OXV_API::ControlStatus;
using OXV_API::MFCFlash;
using OXV_API::SystemFlash;
using oxv_emu::ReplyFault;
using Clock = std::chrono::steady_clock;

// Gives the flash tests a unit with a front end that is already in flash mode and has empty logs,
// so a test can count its own commands from zero. It also gives them a view of the stored bytes
// that doesn't pass through the controller.
class FlashTest : public ControllerTest {
protected:
    // The description comes in by value, so setting the front-end option leaves the caller's copy
    // alone. The logs are cleared last, because the mode change is itself a logged command and
    // would upset the counts. A failed ASSERT here leaves only Start, not the test that called it.
    void Start(oxv_emu::InstrumentDescription d) {
        d.options.frontEnd = true;
        Connect(d);
        ASSERT_TRUE(controller->ChangeControllerMode(OXV_API::FlashMode));
        unit->ClearLogs();
    }
    // Reads the emulated memory itself, so a write is checked without relying on the controller's
    // read commands. Offset and length are in bytes: page 40 starts at 40 * 256 = 10240. The
    // front-end pointer is dereferenced unchecked, so a front end must be present, which Start
    // arranges.
    std::vector<std::uint8_t> Flash(bool frontEnd, std::uint32_t offset, std::uint32_t length) {
        return unit->With([&](oxv_emu::DeviceModel& m) {
            return (frontEnd ? *m.FrontEndFlash() : m.MainFlash()).Read(offset, length);
        });
    }
};

// Needs no connected unit. The fixed value for "abc" pins the algorithm itself; the 256-byte page
// then checks that controller and emulator agree over a full page.
TEST(FlashPageCrc, MatchesTheFirmwaresCrc) {
    oxv_emu::UsbEmulator usb;
    cUSBController controller;
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(controller.FastCRC(3, abc), 0xA218);
    std::vector<unsigned char> page(256);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<unsigned char>(i * 7 + 3);
    EXPECT_EQ(controller.FastCRC(256, page.data()), oxv_emu::FlashPageCrc(page.data(), page.size()));
}

TEST_F(FlashTest, PagesWriteAndReadBackOnBothFlashes) {
    Start(oxv_emu::Larger());
    for (const auto device : {SystemFlash, MFCFlash}) {
        SCOPED_TRACE(device);
        const bool frontEnd = device == MFCFlash;
        unit->ClearLogs();
        // 10 bytes: the rest of the page is 0xFF and the firmware accepts the CRC of all 256
        const unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_EQ(controller->WriteFlashPage(40, ten, 10, device), status::kOk);
        ASSERT_EQ(Commands().size(), 1u);
        EXPECT_EQ(Commands().back().command, frontEnd ? 27 : 6);
        auto stored = Flash(frontEnd, 40 * 256, 256);
        EXPECT_TRUE(std::equal(ten, ten + 10, stored.begin()));
        EXPECT_TRUE(std::all_of(stored.begin() + 10, stored.end(), [](std::uint8_t b) { return b == 0xFF; }));

        unsigned short words[128] = {};
        ASSERT_EQ(controller->ReadFlashPage(40, words, 128, device), status::kOk);
        EXPECT_EQ(Commands().back().command, frontEnd ? 28 : 7);
        // Each word takes its low byte from the lower address: bytes 0 and 1 give 0x0100, bytes 8
        // and 9 give 0x0908. Word 5 is the first one wholly in the padding.
        EXPECT_EQ(words[0], 0x0100);
        EXPECT_EQ(words[4], 0x0908);
        EXPECT_EQ(words[5], 0xFFFF);

        // all 0xFF: an erased page already holds it, nothing is sent
        const std::vector<unsigned char> blank(256, 0xFF);
        const auto before = Commands().size();
        EXPECT_EQ(controller->WriteFlashPage(41, blank.data(), 256, device), status::kOk);
        EXPECT_EQ(controller->WriteFlashPage(41, nullptr, 0, device), status::kOk);
        EXPECT_EQ(Commands().size(), before);
        // The buffer holds only 256 bytes, so the length has to be refused before the data is
        // looked at.
        EXPECT_EQ(controller->WriteFlashPage(41, blank.data(), 257, device), status::kParameterError);

        // a word count other than 128 fails although the exchange succeeded
        EXPECT_EQ(controller->ReadFlashPage(40, words, 127, device), status::kFlashReadFailure);
        // The count rises by one: the wrong word count is reported after the page was requested,
        // not before.
        EXPECT_EQ(Commands().size(), before + 1);

        // erase sub-sector 2 (pages 32-47): the page reads 0xFF again
        ASSERT_EQ(controller->EraseFlashSubSectors(2, 2, device), status::kOk);
        EXPECT_EQ(Commands().back().command, frontEnd ? 26 : 10);
        stored = Flash(frontEnd, 40 * 256, 256);
        EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
    // refused by the firmware: the operations' own failure codes
    unit->Faults().Add({ReplyFault::ErrorStatus, 6, 3, 0, 1});
    // The byte must differ from 0xFF. A blank page is skipped without traffic, so the write would
    // succeed and the queued fault would never be met.
    const unsigned char one = 0;
    EXPECT_EQ(controller->WriteFlashPage(1, &one, 1, SystemFlash), status::kFlashWriteFailure);
    unit->Faults().Add({ReplyFault::ErrorStatus, 10, 3, 0, 1});
    EXPECT_EQ(controller->EraseFlashSubSectors(0, 0, SystemFlash), status::kFlashWriteFailure);
    unit->Faults().Add({ReplyFault::ErrorStatus, 14, 3, 0, 1});
    EXPECT_EQ(controller->ConfigureFPGA(), status::kFpgaConfigurationFailed);
}

TEST_F(FlashTest, MultiPageReadsNeedLargePacketsAndUndoTheByteOrder) {
    oxv_emu::InstrumentDescription d = oxv_emu::Larger();
    d.flashImages.push_back({false, 10 * 256, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}});
    // The last four bytes of page 20, the eleventh page of a read that starts at page 10. They
    // show that the final words of the longest read arrive in place.
    d.flashImages.push_back({false, 20 * 256 + 252, {0xA1, 0xA2, 0xA3, 0xA4}});
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // The second pass connects a new unit with the other byte order, so the one from the first
        // pass is unplugged beforehand.
        if (unit) usb.Unplug(unit);
        d.flashPagesSwapped = swapped;
        Start(d);
        std::vector<unsigned short> words(11 * 128);
        ASSERT_EQ(controller->ReadFlashPages(10, words.data(), 11), status::kOk);
        // The payload is the first page and the number of pages, not the last page.
        EXPECT_EQ(Commands().back().request, oxv_emu::host::Request(Commands().back().sequence, 29, {10, 11}));
        EXPECT_EQ(words[0], 0x3344);  // bytes 44 33 22 11 as stored, whatever order they travelled in
        EXPECT_EQ(words[1], 0x1122);
        EXPECT_EQ(words[2], 0x7788);
        EXPECT_EQ(words[10 * 128 + 126], 0xA2A1);
        EXPECT_EQ(words[10 * 128 + 127], 0xA4A3);
        EXPECT_EQ(words[5], 0xFFFF);
    }
    const auto before = Commands().size();
    // Twelve pages are 12 * 256 = 3072 bytes, which would fill a 3072-byte packet before any
    // header word. Eleven take 2816.
    std::vector<unsigned short> words(12 * 128);
    EXPECT_EQ(controller->ReadFlashPages(0, words.data(), 12), status::kParameterError);
    EXPECT_EQ(Commands().size(), before);

    usb.Unplug(unit);
    Start(oxv_emu::Compact());  // 1024-byte packets: no multi-page reads
    // Two pages are only 512 bytes, so it is the device's packet size that rules this out, not the
    // amount of data.
    EXPECT_EQ(controller->ReadFlashPages(0, words.data(), 2), status::kParameterError);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(FlashTest, FrontEndSerialNumberPage) {
    Start(oxv_emu::Larger());
    std::string serial;
    // never written: the CRC does not match and the serial number is unknown
    EXPECT_EQ(controller->GetMFCSerialNumber(serial), status::kOk);
    EXPECT_EQ(serial, "unknown");

    // With its terminator the string fills bytes 0 to 127 exactly; from byte 128 on the page stays
    // 0xFF.
    const std::string longest(127, 'S');
    ASSERT_EQ(controller->SetMFCSerialNumber(longest), status::kOk);
    auto page = Flash(true, 2048 * 256, 256);
    EXPECT_EQ(page[126], 'S');
    EXPECT_EQ(page[127], 0);
    EXPECT_EQ(page[128], 0xFF);
    // The CRC covers the first 252 bytes and sits in the last four, low byte first.
    const std::uint32_t crc = oxv_emu::Crc32(page.data(), 252);
    // The top byte is widened to unsigned before the shift; as a promoted int, a value of 0x80 or
    // more would be shifted into the sign bit.
    EXPECT_EQ(page[252] | page[253] << 8 | page[254] << 16 | static_cast<std::uint32_t>(page[255]) << 24, crc);
    EXPECT_EQ(controller->GetMFCSerialNumber(serial), status::kOk);
    EXPECT_EQ(serial, longest);

    EXPECT_EQ(controller->SetMFCSerialNumber(std::string(128, 'S')), status::kParameterError);

    // a valid CRC over a page without a terminator in bytes 0-128
    std::vector<std::uint8_t> corrupt(256, 'X');
    const std::uint32_t c = oxv_emu::Crc32(corrupt.data(), 252);
    for (int i = 0; i < 4; ++i) corrupt[252 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
    unit->With([&](oxv_emu::DeviceModel& m) {
        // Page 2048 lies in sub-sector 2048 / 16 = 128. Erasing it removes the serial number
        // stored earlier in this test.
        m.FrontEndFlash()->EraseSubSector(128);
        m.FrontEndFlash()->Load(2048 * 256, corrupt);
        return 0;
    });
    // Unlike the never-written page, which returns kOk, a page with a matching CRC but no
    // terminator is an error. The string still held the long serial number, so "unknown" shows it
    // was overwritten.
    EXPECT_EQ(controller->GetMFCSerialNumber(serial), status::kMfcFlashCorrupt);
    EXPECT_EQ(serial, "unknown");
}

TEST_F(FlashTest, LongOperationsRestoreTheStoredTimeout) {
    Start(oxv_emu::Compact());
    auto* device = controller->getUSB();
    const auto in = device->GetInterruptInEndpoint();
    // A value unlike the usual 500 ms, so that putting back a default instead of the stored
    // time-out would be noticed. It is checked after a success and after a failure.
    device->SetEndpointTimeout(in, 1234);
    EXPECT_EQ(controller->ConfigureFPGA(), status::kOk);
    EXPECT_EQ(device->GetEndpointTimeout(in), 1234u);
    unit->Faults().Add({ReplyFault::ErrorStatus, 10, 3, 0, 1});
    EXPECT_EQ(controller->EraseFlashSubSectors(0, 1, SystemFlash), status::kFlashWriteFailure);
    EXPECT_EQ(device->GetEndpointTimeout(in), 1234u);
}

// An erase that takes longer than the 500 ms a command normally waits, but less than its own
// time-out, succeeds; the next command then gets its own reply.
TEST_F(FlashTest, SlowEraseWithinItsTimeoutSucceeds) {
    Start(oxv_emu::Compact());
    // Page 16 is the first page of sub-sector 1. Without the erase its first word would read
    // 0x0201, so the 0xFFFF below can't come from a page that was blank all along.
    const unsigned char data[4] = {1, 2, 3, 4};
    ASSERT_EQ(controller->WriteFlashPage(16, data, 4, SystemFlash), status::kOk);
    ReplyFault slow{ReplyFault::Delayed, 10, 0, 0, 1};
    slow.delay = std::chrono::milliseconds(800);
    unit->Faults().Add(slow);
    const auto start = Clock::now();
    EXPECT_EQ(controller->EraseFlashSubSectors(1, 1, SystemFlash), status::kOk);
    // The bound is slightly under the 800 ms delay to allow for timing slack, yet well over 500
    // ms, so the erase must have waited for its reply.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(750));
    unsigned short words[128] = {};
    ASSERT_EQ(controller->ReadFlashPage(16, words, 128, SystemFlash), status::kOk);
    EXPECT_EQ(words[0], 0xFFFF);  // erased, and this is the read's reply, not the erase's
    unsigned char major = 0, minor = 0;
    EXPECT_TRUE(controller->GetVersion(&major, &minor));
    EXPECT_EQ(minor, 4);
}

}  // namespace
}  // namespace control_test
