// The flash, Strongbox, product-information and programming entry points end to end against
// emulated instruments: what reaches the NOR flash and the calibration-config blocks, in which
// commands and modes, and what the caller gets back. The programming functions need no device
// object, so the front end's flash is programmed on an emulated larger-series unit at USB level;
// the flash file system, which only the larger series mounts at connect, is installed on the
// compact connection through the device object's storage hook.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../shared/FlashTestSupport.h"
#include "BitFile.h"
#include "CApiStates.h"
#include "LargerFlashLayout.h"
#include "api/FirmwareProgramming.h"
#include "device/DataManager.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Command codes as the emulated unit logs them. The tests match them against the command field of
// each exchange; kEraseMfc and kWriteMfc are the front-end counterparts of kErase and kWritePage.
constexpr std::uint16_t kWritePage = 6, kErase = 10, kMode = 11, kConfigure = 14, kEraseMfc = 26, kWriteMfc = 27;
// Sixteen of these pages fill one 4096-byte sub-sector, so page numbers and sub-sector numbers for
// the same place differ by a factor of 16: page 2048 starts sub-sector 128.
constexpr std::uint32_t kPage = 256;

// Deterministic test data in which misplaced bytes show. The factor 13 is odd, so a full page
// holds each byte value once and is never all 0xFF, and the i >> 8 term shifts each page by one
// against the page before: with seed 3, page 0 begins with 21 and page 1 with 22. Other seeds
// shift the whole sequence by multiples of 7.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 13 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// Erased NOR flash reads as 0xFF. An empty vector also passes, so callers must ask for a length
// above zero for the result to mean anything.
bool AllErased(const Bytes& b) {
    for (std::uint8_t v : b) {
        if (v != 0xFF) return false;
    }
    return true;
}

// Fixture for the programming functions that address an instrument by index instead of through a
// connection. It starts without an instrument: a test describes one, plugs it and stores it in
// unit before it uses Main, FrontEnd, Log or Count, which all dereference that pointer.
class Programming : public ::testing::Test {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        // With the pauses at zero the tests don't sit through the waits around mode changes; the
        // one test that measures a wait sets its own value.
        OXV_API::SetProgrammingPausesForTesting(0ms);
    }
    void TearDown() override {
        // The pause setting lives in the library, not in the fixture, so it would carry over into
        // later tests of the same process if it were not set back here.
        OXV_API::SetProgrammingPausesForTesting(1000ms);
        DEVICE_Disconnect();
    }
    std::string Write(const Bytes& bytes, const std::string& name = "image.bin") {
        const auto path = dir.path() / name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed to the code under test. A second call with
        // the same name replaces the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    Bytes Main(std::uint32_t offset, std::uint32_t length) {
        // Reads the emulated flash from the model itself, so what was stored is checked
        // independently of the library's own read functions.
        return unit->With([&](oxv_emu::DeviceModel& m) { return m.MainFlash().Read(offset, length); });
    }
    Bytes FrontEnd(std::uint32_t offset, std::uint32_t length) {
        // FrontEndFlash() yields a pointer, so this needs a unit whose description has
        // options.frontEnd set.
        return unit->With([&](oxv_emu::DeviceModel& m) { return m.FrontEndFlash()->Read(offset, length); });
    }
    // (command, first parameter) of every exchange since the last ClearLogs.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Log() const {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        // A request too short to carry a parameter is recorded as 0xFFFF, so it still has an entry
        // to compare; the configure command in the reset test appears this way.
        for (const auto& c : unit->Commands()) out.emplace_back(c.command, c.request.size() > 3 ? c.request[3] : 0xFFFF);
        return out;
    }
    // Counts commands sent, whether or not they succeeded: a page write answered with an error
    // status is included.
    int Count(std::uint16_t command) const {
        int n = 0;
        for (const auto& c : unit->Commands()) n += c.command == command;
        return n;
    }

    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// Programming takes two separate visits to flash mode, one for the erase and one for the writes,
// each closed by a return to run mode. The test follows that order in the log and then checks the
// stored bytes on both sides of the region's end.
TEST_F(Programming, ProgramFPGAErasesItsRegionInFlashModeAndWritesTheFileFromPage2048) {
    auto desc = oxv_emu::Compact("B000101");
    // old contents in the region and a neighbour just past it that must survive
    desc.flashImages.push_back({false, 2048 * kPage, Pattern(3000, 1)});
    // The erased range is sub-sectors 128 to 383, which is 256 * 4096 bytes or 1 MiB, so
    // sub-sector 384 is the first one an erase running too far would destroy.
    desc.flashImages.push_back({false, 384 * 4096, Pattern(512, 2)});
    unit = usb.Plug(desc);
    const Bytes image = Pattern(70000, 3);
    const std::string path = Write(image);

    // The checks below index the log from zero, so anything exchanged before programming has to be
    // dropped first.
    unit->ClearLogs();
    ASSERT_EQ(ProgramFPGA(path.c_str(), 0), 0);
    const auto log = Log();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], std::make_pair(kMode, std::uint16_t{1}));
    EXPECT_EQ(log[1], std::make_pair(kErase, std::uint16_t{128}));
    EXPECT_EQ(unit->Commands()[1].request[4], 383) << "last sub-sector";
    EXPECT_EQ(log[2], std::make_pair(kMode, std::uint16_t{0}));
    EXPECT_EQ(log[3], std::make_pair(kMode, std::uint16_t{1}));
    // Four commands come before the first page write: mode on, erase, mode off, mode on. That puts
    // it at index 4, with its page number in request[5].
    EXPECT_EQ(unit->Commands()[4].request[5], 2048) << "first page written";
    EXPECT_EQ(log.back(), std::make_pair(kMode, std::uint16_t{0}));
    // Rounded up to whole pages: 70000 bytes are 273 full pages and 112 bytes more, so 274 writes
    // are expected.
    EXPECT_EQ(Count(kWritePage), static_cast<int>((image.size() + kPage - 1) / kPage));
    unit->With([](oxv_emu::DeviceModel& m) { EXPECT_FALSE(m.FlashMode()); });

    EXPECT_EQ(Main(2048 * kPage, static_cast<std::uint32_t>(image.size())), image);
    // The range starts inside the last written page, so this covers both the 144 bytes that fill
    // up that page and the untouched pages after it.
    EXPECT_TRUE(AllErased(Main(2048 * kPage + static_cast<std::uint32_t>(image.size()), 4096)));
    EXPECT_EQ(Main(384 * 4096, 512), Pattern(512, 2));
}

// Both checks on the image, that it can be read and that it fits, have to come before the erase,
// because a failure after it would cost the instrument its working contents. Status 3003 stands
// for an unreadable file and 302 for one that is too large.
TEST_F(Programming, AnImageThatCannotBeReadOrDoesNotFitLeavesTheFlashUntouched) {
    auto desc = oxv_emu::Compact("B000102");
    desc.flashImages.push_back({false, 0, Pattern(4096, 4)});
    desc.flashImages.push_back({false, 2048 * kPage, Pattern(4096, 5)});
    unit = usb.Plug(desc);
    // One byte more than the 1 MiB region holds. The next image does the same for the 512 KiB
    // region at the start of the flash, sub-sectors 0 to 127.
    const std::string tooBig = Write(Bytes((1u << 20) + 1, 0x5A), "fpga.bit");
    const std::string fx3TooBig = Write(Bytes((512u << 10) + 1, 0x5A), "fx3.img");
    const std::string missing = (dir.path() / "missing.img").string();

    unit->ClearLogs();
    EXPECT_EQ(ProgramFPGA(tooBig.c_str(), 0), 302);
    EXPECT_EQ(ProgramFX3(fx3TooBig.c_str(), 0), 302);
    EXPECT_EQ(ProgramFPGA(missing.c_str(), 0), 3003);
    EXPECT_EQ(ProgramFX3(missing.c_str(), 0), 3003);
    EXPECT_EQ(ProgramFX3(dir.path().string().c_str(), 0), 3003) << "a directory is not an image";
    EXPECT_EQ(programFlashPages(0, missing.c_str(), 0), 3003) << "a missing file is not a success";
    // the compact's 4 MiB end at page 16384: a file from page 16383 has room for 256 bytes
    EXPECT_EQ(programFlashPages(16383, Write(Bytes(257, 1), "tail.bin").c_str(), 0), 302);
    // Mode changes are tolerated here; what must not appear is an erase or a page write.
    EXPECT_TRUE(unit->Commands().empty() || Count(kErase) + Count(kWritePage) == 0);
    EXPECT_EQ(Main(0, 4096), Pattern(4096, 4));
    EXPECT_EQ(Main(2048 * kPage, 4096), Pattern(4096, 5));
}

TEST_F(Programming, PagesAreWrittenInTurnAndAnErasedPageIsNotSent) {
    unit = usb.Plug(oxv_emu::Compact("B000103"));
    // 513 bytes from page 4000: two whole pages and one byte, the rest of that page erased
    const Bytes image = Pattern(513, 6);
    unit->ClearLogs();
    ASSERT_EQ(programFlashPages(4000, Write(image).c_str(), 0), 0);
    std::vector<std::uint16_t> pages;
    for (const auto& c : unit->Commands()) {
        if (c.command == kWritePage) pages.push_back(c.request[5]);
    }
    // The third page number shows that the single leftover byte gets a page write of its own: 513
    // = 2 * 256 + 1.
    EXPECT_EQ(pages, (std::vector<std::uint16_t>{4000, 4001, 4002}));
    EXPECT_EQ(Main(4000 * kPage, 513), image);
    EXPECT_TRUE(AllErased(Main(4000 * kPage + 513, 255)));

    // a page of 0xFF in the middle of an image is already in an erased flash
    Bytes gap = Pattern(3 * kPage, 7);
    // Only the middle page is blanked. The two around it still hold pattern data, so they must be
    // sent, which gives two writes for three pages.
    std::fill(gap.begin() + kPage, gap.begin() + 2 * kPage, 0xFF);
    unit->ClearLogs();
    ASSERT_EQ(programFlashPages(4100, Write(gap, "gap.bin").c_str(), 0), 0);
    EXPECT_EQ(Count(kWritePage), 2);
    EXPECT_EQ(Main(4100 * kPage, 3 * kPage), gap);
}

TEST_F(Programming, AFailedPageWriteReturnsItsStatusAndTheControllerEndsInRunMode) {
    unit = usb.Plug(oxv_emu::Compact("B000104"));
    // The skip of 1 lets the first page write through, so the second one fails. The image of 1000
    // bytes needs four pages, which leaves two that must not be sent afterwards.
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, kWritePage, 1, /*skip*/ 1});
    unit->ClearLogs();
    EXPECT_EQ(programFlashPages(5000, Write(Pattern(1000, 8)).c_str(), 0), 3418);
    EXPECT_EQ(Count(kWritePage), 2) << "no page after the failed one";
    EXPECT_EQ(Log().back(), std::make_pair(kMode, std::uint16_t{0}));
    unit->With([](oxv_emu::DeviceModel& m) { EXPECT_FALSE(m.FlashMode()); });
}

// Besides the normal sequences, this covers a failure at each stage: a refused entry into flash
// mode stops the erase, while a failed configuration must still be followed by the return to run
// mode.
TEST_F(Programming, EraseAndResetRunTheirStepsInFlashMode) {
    auto desc = oxv_emu::Compact("B000105");
    desc.flashImages.push_back({false, 0, Pattern(8192, 9)});
    unit = usb.Plug(desc);
    unit->ClearLogs();
    ASSERT_EQ(EraseFX3(0), 0);
    EXPECT_EQ(Log(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{kMode, 1}, {kErase, 0}, {kMode, 0}}));
    EXPECT_EQ(unit->Commands()[1].request[4], 127);
    EXPECT_TRUE(AllErased(Main(0, 8192)));

    unit->ClearLogs();
    ASSERT_EQ(ResetFPGA(0), 0);
    EXPECT_EQ(Log(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{kMode, 1}, {kConfigure, 0xFFFF}, {kMode, 0}}));

    // a refused mode change is a write failure and nothing is erased
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, kMode, 1});
    unit->ClearLogs();
    EXPECT_EQ(EraseFPGA(0), 3418);
    EXPECT_EQ(Count(kErase), 0);
    // a configuration that fails still leaves the controller in run mode
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, kConfigure, 1});
    unit->ClearLogs();
    EXPECT_EQ(ResetFPGA(0), 3201);
    EXPECT_EQ(Log().back(), std::make_pair(kMode, std::uint16_t{0}));
    // an instrument that is not there
    EXPECT_EQ(EraseFX3(7), 3418);

    // the FPGA erase waits in flash mode before it erases
    OXV_API::SetProgrammingPausesForTesting(80ms);
    unit->ClearLogs();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(EraseFPGA(0), 0);
    // Only a lower bound is checked, on a monotonic clock, so neither a slow machine nor a change
    // of the system time can fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
    EXPECT_EQ(Log(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{kMode, 1}, {kErase, 128}, {kMode, 0}}));
}

// Plugs its unit in SetUp, so its tests can use the helpers at once. The front-end flash starts
// with 4096 bytes of old data, which makes both an erase and the lack of one visible.
class FrontEndProgramming : public Programming {
protected:
    void SetUp() override {
        // The override hides the base version, so it is called explicitly; without it the pauses
        // would stay long and an earlier connection could still be open.
        Programming::SetUp();
        auto desc = oxv_emu::Larger("C000106");
        desc.options.frontEnd = true;
        // the front end's flash is reached without a mode change
        desc.requireFlashMode = false;
        desc.flashImages.push_back({true, 0, Pattern(4096, 10)});
        unit = usb.Plug(desc);
    }
    // What the front end's flash must hold for `data`: byte pairs exchanged, an odd last byte
    // paired with 0xFF.
    static Bytes Exchanged(Bytes data) {
        // The padding has to come before the exchange, as it makes the size even and keeps i + 1
        // in range. The bytes A, B, C become A, B, C, 0xFF and then B, A, 0xFF, C.
        if (data.size() % 2) data.push_back(0xFF);
        for (std::size_t i = 0; i < data.size(); i += 2) std::swap(data[i], data[i + 1]);
        return data;
    }
};

TEST_F(FrontEndProgramming, TheConfigurationGoesInPagesWithItsBytePairsExchanged) {
    const Bytes config = Pattern(600, 11);
    unit->ClearLogs();
    // The configuration is wrapped in a bit file, yet the flash is expected to hold the 600
    // configuration bytes from offset 0, so the wrapping must be stripped before the pages are
    // formed.
    ASSERT_EQ(ProgramFPGA_MFC(Write(capi_test::BitFile(config), "mfc.bit").c_str(), 0), 0);
    ASSERT_GE(unit->Commands().size(), 4u);
    EXPECT_EQ(Log()[0], std::make_pair(kEraseMfc, std::uint16_t{0}));
    EXPECT_EQ(unit->Commands()[0].request[4], 127);
    std::vector<std::uint16_t> pages;
    for (const auto& c : unit->Commands()) {
        EXPECT_NE(c.command, kMode) << "no mode change on the front end's path";
        if (c.command == kWriteMfc) pages.push_back(c.request[5]);
    }
    EXPECT_EQ(pages, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(FrontEnd(0, 600), Exchanged(config));
    EXPECT_TRUE(AllErased(FrontEnd(600, 4096 - 600)));

    // odd length: the last byte lands after a 0xFF
    const Bytes odd = Pattern(513, 12);
    // Page 100 lies in sub-sector 6, inside the range that the preceding call erased, so these
    // pages land on blank flash.
    ASSERT_EQ(programFlashPages_MFC(100, Write(capi_test::BitFile(odd), "odd.bit").c_str(), 0), 0);
    EXPECT_EQ(FrontEnd(100 * kPage, 514), Exchanged(odd));
    EXPECT_EQ(FrontEnd(100 * kPage + 512, 2), (Bytes{0xFF, odd[512]}));
}

// The file is examined in full before the first exchange, so unlike the main-flash test this one
// requires an empty command log. A file that fails the format check gives 4203, one with too large
// a configuration 302.
TEST_F(FrontEndProgramming, ABitFileThatDoesNotCheckOrFitErasesNothing) {
    unit->ClearLogs();
    EXPECT_EQ(ProgramFPGA_MFC(Write(capi_test::BitFile(Pattern(600, 13), 1), "long.bit").c_str(), 0), 4203);
    EXPECT_EQ(ProgramFPGA_MFC(Write(capi_test::BitFile(Bytes((512u << 10) + 2, 0x11)), "big.bit").c_str(), 0), 302);
    EXPECT_EQ(ProgramFPGA_MFC((dir.path() / "none.bit").string().c_str(), 0), 3003);
    EXPECT_EQ(programFlashPages_MFC(0, Write(Bytes(500, 0), "zeros.bit").c_str(), 0), 4203);
    EXPECT_TRUE(unit->Commands().empty());
    EXPECT_EQ(FrontEnd(0, 4096), Pattern(4096, 10));
}

TEST_F(Programming, SearchReportsEveryDeviceAndFillsTwentyTerminatedEntries) {
    for (int i = 0; i < 25; ++i) {
        auto desc = oxv_emu::Compact("S" + std::to_string(1000 + i));
        if (i == 3) desc.usbProduct = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        usb.Plug(desc);
    }
    int indexes[FX3_MAX_DEVICES] = {};
    wchar_t serials[FX3_MAX_DEVICES][FX3_SERIAL_LEN];
    wchar_t products[FX3_MAX_DEVICES][FX3_PRODUCT_LEN];
    // The fill character makes an untouched entry or a missing terminator show up in the
    // comparisons below.
    std::wmemset(&serials[0][0], L'#', FX3_MAX_DEVICES * FX3_SERIAL_LEN);
    std::wmemset(&products[0][0], L'#', FX3_MAX_DEVICES * FX3_PRODUCT_LEN);
    int count = 0;
    ASSERT_EQ(SearchAvailableFX3Devices(indexes, serials, products, &count), 0);
    // The count is of the devices found, not of the entries filled, so it can exceed the array
    // length. A caller that loops over the arrays must stop at FX3_MAX_DEVICES.
    EXPECT_EQ(count, 25);
    for (int i = 0; i < FX3_MAX_DEVICES; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(indexes[i], i);
        EXPECT_EQ(std::wstring(serials[i]), L"S" + std::to_wstring(1000 + i));
        EXPECT_EQ(products[i][FX3_PRODUCT_LEN - 1], L'\0') << "every entry ends";
        // The 26-letter product name of device 3 is cut to its first 15 characters to leave room
        // for the terminator.
        EXPECT_EQ(std::wstring(products[i]), i == 3 ? L"ABCDEFGHIJKLMNO" : L"OXV110");
    }
}

// A boot image: "CY", one section, the end marker with its entry, the checksum.
Bytes BootImage(const Bytes& section, std::uint32_t address, std::uint32_t entry) {
    Bytes out = {'C', 'Y', 0x00, 0xB0};
    // Appends a value with its low byte first: 0x40000010 goes out as 10 00 00 40.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The length is given in 32-bit words, so 1024 bytes are written as 256. The section size must
    // be a multiple of 4, which the checksum loop relies on as well when it reads four bytes at a
    // time.
    put32(static_cast<std::uint32_t>(section.size() / 4));
    put32(address);
    out.insert(out.end(), section.begin(), section.end());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < section.size(); i += 4) {
        // The checksum adds up the section's little-endian words, without lengths or addresses,
        // and wraps modulo 2^32. The top byte is converted to unsigned before its shift, since
        // shifting it by 24 as an int could reach the sign bit.
        sum += static_cast<std::uint32_t>(section[i] | section[i + 1] << 8 | section[i + 2] << 16) |
               static_cast<std::uint32_t>(section[i + 3]) << 24;
    }
    // A section length of zero marks the end, and the word after it, which would otherwise be a
    // load address, is the entry point.
    put32(0);
    put32(entry);
    put32(sum);
    return out;
}

// Loading needs exactly one boot loader: none gives 103 and two give 104, so the function refuses
// rather than picks one. The message buffer is filled in every case, on success too.
TEST_F(Programming, DownloadFWLoadsTheOneBootLoaderAndSaysWhyWhenItCannot) {
    const std::string path = Write(BootImage(Pattern(1024, 14), 0x40000000, 0x40000010), "fx3.img");
    char message[FX3_MESSAGE_LEN];
    std::memset(message, '#', sizeof message);
    EXPECT_EQ(DownloadFW(path.c_str(), message), 103);
    EXPECT_STREQ(message, "Boot loader not running");

    unit = usb.Plug(oxv_emu::BootDevice());
    int running = -1;
    ASSERT_EQ(NumCypressBootLoadersRunning(&running), 0);
    EXPECT_EQ(running, 1);
    ASSERT_EQ(DownloadFW(path.c_str(), message), 0);
    EXPECT_STREQ(message, "SUCCESSFUL");
    unit->With([&](oxv_emu::DeviceModel& m) {
        // Checked first because at() throws for a missing address. The fatal assertion leaves just
        // this lambda, not the test.
        ASSERT_EQ(m.LoadedRam().count(0x40000000u), 1u);
        EXPECT_EQ(m.LoadedRam().at(0x40000000u), Pattern(1024, 14));
    });

    usb.Plug(oxv_emu::BootDevice());
    ASSERT_EQ(NumCypressBootLoadersRunning(&running), 0);
    // The device that was loaded above still counts as a running boot loader, so adding one more
    // makes two.
    EXPECT_EQ(running, 2);
    EXPECT_EQ(DownloadFW(path.c_str(), message), 104);
    EXPECT_STREQ(message, "Please connect only one boot loader");
}

// ---- through the device object, connected to an emulated compact instrument ----

class ConnectedFlash : public ::testing::Test {
protected:
    // The connection is made before each test body, and a fatal failure here keeps the body from
    // running against an unconnected library.
    void SetUp() override {
        DEVICE_Disconnect();
        auto desc = oxv_emu::Compact("B000200");
        desc.options.frontEnd = true;  // gives the emulated unit a front-end flash to reach
        unit = usb.Plug(desc);
        const ReturnStatus connected = DEVICE_Connect(0);
        ASSERT_EQ(connected, 0);
    }
    void TearDown() override { DEVICE_Disconnect(); }

    // The compact series mounts no flash file system at connect; install the larger series'
    // layout (main and front-end flash with their file systems) on this connection.
    void InstallFileSystems() {
        // Works on the current connection, so it belongs after SetUp. Tests call it themselves
        // because some of them check the behaviour without a file system.
        capi_test::InstallLargerFlashLayout();
    }
    std::string Write(const Bytes& bytes, const std::string& name) {
        const auto path = sandbox.temp.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // A file that cannot be opened yields an empty vector, so comparing with non-empty contents
    // also proves that the file exists.
    static Bytes ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    int Count(std::uint16_t command) const {
        int n = 0;
        for (const auto& c : unit->Commands()) n += c.command == command;
        return n;
    }

    flash_test::Sandbox sandbox;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(ConnectedFlash, RawPagesRoundTripOnTheMainFlashAndAnyOtherDeviceValueMeansIt) {
    std::uint32_t size = 0;
    ASSERT_EQ(FlashGetSize(SystemFlash, &size), 0);
    EXPECT_EQ(size, 4u << 20);
    std::uint32_t start = 99;
    ASSERT_EQ(GetFlashUnprotectedRegionStartPage(SystemFlash, &start), 0);
    // Page 800 * 16 = 12800 is the first page of sub-sector 800. The test writes from there on, so
    // the protected region has to end before it.
    EXPECT_LT(start, 800u * 16);

    const Bytes data = Pattern(3 * kPage, 20);
    ASSERT_EQ(FlashEraseSubSectorRange(SystemFlash, 800, 801), 0);
    ASSERT_EQ(FlashWritePages(SystemFlash, 800 * 16, reinterpret_cast<const char*>(data.data()), 3), 0);
    const Bytes one = Pattern(kPage, 21);
    ASSERT_EQ(FlashWritePage(SystemFlash, 801 * 16, reinterpret_cast<const char*>(one.data())), 0);
    // The same place as a byte address: page 12800 * 256 equals sub-sector 800 * 4096. Reading it
    // from the model shows that the write reached the flash, before the library's own read is
    // tried.
    EXPECT_EQ(unit->With([](oxv_emu::DeviceModel& m) { return m.MainFlash().Read(800 * 4096, 3 * kPage); }), data);

    std::vector<char> back(3 * kPage);
    ASSERT_EQ(FlashReadPages(SystemFlash, 800 * 16, back.data(), 3), 0);
    EXPECT_EQ(Bytes(back.begin(), back.end()), data);
    char page[kPage];
    ASSERT_EQ(FlashReadPage(7, 801 * 16, page), 0) << "device 7 is the main flash";
    EXPECT_EQ(Bytes(page, page + kPage), one);
    ASSERT_EQ(FlashEraseSubSector(-3, 801), 0);
    ASSERT_EQ(FlashReadPage(SystemFlash, 801 * 16, page), 0);
    EXPECT_TRUE(AllErased(Bytes(page, page + kPage)));
    // 4 MiB hold 16384 pages, numbered 0 to 16383, so 1 << 14 is the first page that does not
    // exist.
    EXPECT_EQ(FlashReadPage(SystemFlash, 1u << 14, page), 3403) << "past the 4 MiB";
    unit->With([](oxv_emu::DeviceModel& m) { EXPECT_FALSE(m.FlashMode()); });
}

TEST_F(ConnectedFlash, GeometryIsTheSameOnEitherDevice) {
    // without a front end the compact unit has no second flash
    std::uint32_t bytes = 0;
    EXPECT_EQ(FlashGetPageSize(MFCFlash, &bytes), 4200);
    InstallFileSystems();
    for (const FlashDeviceType device : std::vector<FlashDeviceType>{SystemFlash, MFCFlash, 5}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(FlashGetPageSize(device, &bytes), 0);
        EXPECT_EQ(bytes, 256u);
        ASSERT_EQ(FlashGetSubSectorSize(device, &bytes), 0);
        EXPECT_EQ(bytes, 4096u);
    }
    ASSERT_EQ(FlashGetSize(MFCFlash, &bytes), 0);
    EXPECT_EQ(bytes, 2u << 20);
}

TEST_F(ConnectedFlash, AFlashFileGoesInComesBackAndIsDeleted) {
    InstallFileSystems();
    ASSERT_EQ(MountFactoryCalFlash(true), 0);
    // 5000 bytes is more than one 4096-byte sub-sector, so the file cannot fit in a single one.
    const Bytes contents = Pattern(5000, 22);
    const std::wstring source = std::filesystem::path(Write(contents, "rfgain.cal")).wstring();
    ASSERT_EQ(AddFactoryCalFlashFile(source.c_str(), "rfgain.cal", true), 0);
    bool exists = false;
    ASSERT_EQ(ExistFactoryCalFlashFile("rfgain.cal", &exists), 0);
    EXPECT_TRUE(exists);
    char listing[2000] = {};
    ASSERT_EQ(GetFactoryCalFlashDirectory(listing, sizeof listing), 0);
    EXPECT_NE(std::string(listing).find("rfgain.cal"), std::string::npos) << listing;

    const auto copy = sandbox.temp.path() / "copy.cal";
    ASSERT_EQ(RetrieveFactoryCalFlashFile(copy.wstring().c_str(), "rfgain.cal"), 0);
    EXPECT_EQ(ReadFile(copy), contents);
    wchar_t cached[1000] = {};
    ASSERT_EQ(RetrievePathToFactoryCalFlashFile(cached, 1000, "rfgain.cal"), 0);
    EXPECT_EQ(ReadFile(std::filesystem::path(cached)), contents);

    ASSERT_EQ(DeleteFactoryCalFlashFile("rfgain.cal"), 0);
    ASSERT_EQ(ExistFactoryCalFlashFile("rfgain.cal", &exists), 0);
    EXPECT_FALSE(exists);
    // Deleting is not idempotent: a name that is already gone is reported as 3416.
    EXPECT_EQ(DeleteFactoryCalFlashFile("rfgain.cal"), 3416);

    // the front end's file system is a separate one
    ASSERT_EQ(MountFlash(MFCFlash, true), 0);
    ASSERT_EQ(AddFlashFile(MFCFlash, source.c_str(), "mfc.cal", true), 0);
    ASSERT_EQ(ExistFactoryCalFlashFile("mfc.cal", &exists), 0);
    EXPECT_FALSE(exists);
    ASSERT_EQ(ExistFlashFile(MFCFlash, "mfc.cal", &exists), 0);
    EXPECT_TRUE(exists);

    // formatting loses the files
    ASSERT_EQ(AddFactoryCalFlashFile(source.c_str(), "keep.cal", true), 0);
    // Passing true formats the file system as part of mounting, so this call on a mounted system
    // empties it.
    ASSERT_EQ(MountFactoryCalFlash(true), 0);
    ASSERT_EQ(ExistFactoryCalFlashFile("keep.cal", &exists), 0);
    EXPECT_FALSE(exists);
}

TEST_F(ConnectedFlash, WithoutAFileSystemTheFileFunctionsSayNotMounted) {
    EXPECT_EQ(MountFactoryCalFlash(true), 3402);
    bool exists = true;
    EXPECT_NE(ExistFactoryCalFlashFile("a.cal", &exists), 0);
}

TEST_F(ConnectedFlash, TheStrongboxKeepsABlobAndATimestamp) {
    const std::string blob = "license: 0123456789abcdef";
    ASSERT_EQ(UpdateStrongbox(blob.data(), static_cast<std::uint32_t>(blob.size())), 0);
    ASSERT_EQ(UpdateStrongboxTimestamp(0x0123456789ABCDEFull), 0);
    std::vector<char> out(65280);
    // One byte below the required capacity is refused although the stored blob has just 25 bytes:
    // the check is against the largest possible blob, not the present one.
    std::uint32_t length = 65279;
    EXPECT_EQ(ReadStrongbox(out.data(), &length), 302) << "room for any blob is required";
    length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(ReadStrongbox(out.data(), &length), 0);
    EXPECT_EQ(std::string(out.data(), length), blob);
    std::uint64_t stamp = 0;
    ASSERT_EQ(ReadStrongboxTimestamp(&stamp), 0);
    EXPECT_EQ(stamp, 0x0123456789ABCDEFull);

    ASSERT_EQ(ClearStrongbox(), 0);
    // The length is the capacity on the way in and the blob's size on the way out, so it has to be
    // set again before every read.
    length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(ReadStrongbox(out.data(), &length), 0);
    EXPECT_EQ(length, 0u) << "no blob after clearing";
}

TEST_F(ConnectedFlash, FlashModeIsEnteredAndLeftAroundEachAccessAndItsFailuresAreReported) {
    unit->ClearLogs();
    ASSERT_EQ(TestFactoryCalFlash(7), 0);
    ASSERT_EQ(unit->Commands().size(), 2u);
    EXPECT_EQ(unit->Commands()[0].request[3], 1);
    EXPECT_EQ(unit->Commands()[1].request[3], 0);

    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, kMode, 1});
    unit->ClearLogs();
    EXPECT_EQ(FlashEraseSubSector(SystemFlash, 900), 3006);
    EXPECT_EQ(Count(kErase), 0);
    // The skip lets the change into flash mode succeed and fails the change back. The two cases
    // are told apart by status: 3006 for entering, 3007 for leaving.
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, kMode, 1, /*skip*/ 1});
    EXPECT_EQ(FlashEraseSubSector(SystemFlash, 900), 3007);
}

TEST_F(ConnectedFlash, ProductInformationIsReadWrittenAndDefaultedWithoutABlock) {
    char f[4][100];
    ASSERT_EQ(GetFlashProductInfoData(f[0], f[1], f[2], f[3], 100), 0);
    EXPECT_STREQ(f[0], "OXV110");
    EXPECT_STREQ(f[2], "B000200");

    // a block copied out to a file comes back into another block unchanged
    const auto file = sandbox.temp.path() / "block0.bin";
    ASSERT_EQ(CopyCalProductInfoDataFromFlashToFile(0, file.string().c_str()), 0);
    EXPECT_EQ(ReadFile(file).size(), 1024u);
    ASSERT_EQ(CopyCalProductInfoDataFromFileToFlash(12, file.string().c_str()), 0);
    // A missing block becomes an empty vector, which cannot equal the 1024-byte file, so an
    // unwritten block fails the comparison instead of throwing.
    EXPECT_EQ(unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(12).value_or(Bytes{}); }), ReadFile(file));

    // texts longer than a field are cut to 255 characters and terminated
    const std::string longText(300, 'x');
    ASSERT_EQ(SetFlashProductInfoData("OXV2Q", longText.c_str(), "Q42", "opt"), 0);
    const Bytes block = unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(0).value_or(Bytes{}); });
    ASSERT_EQ(block.size(), 1024u);
    // Each text has a 256-byte field, so the second one fills bytes 256 to 511: 255 characters of
    // the 300 given, then the terminator at 511.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 256), 255), std::string(255, 'x'));
    EXPECT_EQ(block[511], 0);
    EXPECT_EQ(SetFlashProductInfoString(4, "x"), 302);
    ASSERT_EQ(SetFlashProductInfoString(ProductInfoSerialNumber, "NEW-7"), 0);
    char text[100];
    ASSERT_EQ(GetFlashProductInfoString(ProductInfoSerialNumber, text, 100), 0);
    EXPECT_STREQ(text, "NEW-7");
    // The capacity includes the terminator, so 4 leaves room for three characters of "OXV2Q".
    ASSERT_EQ(GetFlashProductInfoString(ProductInfoFamily, text, 4), 0);
    EXPECT_STREQ(text, "OXV") << "cut to the capacity";

    ASSERT_EQ(FlashEraseCalProductInfoData(0), 0);
    // With the block erased the call still succeeds and hands out default texts, so a caller
    // cannot tell from the status that no block was there.
    ASSERT_EQ(GetFlashProductInfoData(f[0], f[1], f[2], f[3], 100), 0);
    EXPECT_STREQ(f[0], "oxv2xx");
    EXPECT_STREQ(f[1], "noProduct");
    EXPECT_STREQ(f[2], "noSerial");
    EXPECT_STREQ(f[3], "noOption");
}

TEST(FlashWhileReplaying, TheStrongboxIsNotSupported) {
    capi_test::LibraryStateFixture library;
    ASSERT_EQ(library.Enter(capi_test::LibraryState::Playback), 0);
    char out[16];
    std::uint32_t length = sizeof out;
    // The 16-byte buffer would get 302 on a live connection; 9901 here shows that the playback
    // state is tested before the capacity.
    EXPECT_EQ(ReadStrongbox(out, &length), 9901);
    EXPECT_EQ(UpdateStrongbox("x", 1), 9901);
}

}  // namespace
