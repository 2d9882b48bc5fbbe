// Firmware download into an emulated boot device: image checks before anything is sent, the
// vendor requests that carry the sections and the entry, and the failures a download meets.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "usb/Fx3BootImage.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/TempDir.h"

namespace {

using OXV_API::cUSBController;
using OXV_API::Fx3BootImage;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// One block of an image and the address it loads at. MakeImage reads the data four bytes at a
// time, so another length would index past its end.
struct Section {
    std::uint32_t address;
    Bytes data;  // a multiple of 4 bytes
};

void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An image written from the boot loader's documented layout.
Bytes MakeImage(const std::vector<Section>& sections, std::uint32_t entry, std::uint8_t control = 0x00,
                std::uint8_t type = 0xB0, std::uint32_t checksumDelta = 0) {
    Bytes out = {'C', 'Y', control, type};
    // Sums the section data alone, as 32-bit words modulo 2^32; lengths, addresses and the entry
    // stay out of it.
    std::uint32_t sum = 0;
    for (const Section& s : sections) {
        Put32(out, static_cast<std::uint32_t>(s.data.size() / 4));
        Put32(out, s.address);
        out.insert(out.end(), s.data.begin(), s.data.end());
        for (std::size_t i = 0; i < s.data.size(); i += 4) {
            sum += static_cast<std::uint32_t>(s.data[i] | s.data[i + 1] << 8 | s.data[i + 2] << 16) |
                   static_cast<std::uint32_t>(s.data[i + 3]) << 24;
        }
    }
    // A zero length ends the section list; the word after it is then the entry address instead of
    // a load address.
    Put32(out, 0);
    Put32(out, entry);
    Put32(out, sum + checksumDelta);
    return out;
}

// The i >> 8 term changes the bytes from one 256-byte block to the next. Without it the sequence
// would repeat every 256 bytes, and a chunk stored at the wrong multiple of that would compare
// equal.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

class BootLoaderTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of its statement, so the file is complete before its
    // path is returned. The counter gives each image a file of its own.
    std::string Write(const Bytes& image) {
        const auto path = dir.path() / ("image" + std::to_string(++files) + ".img");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));
        return path.string();
    }
    // Prefills the text buffer, so a caller can tell a download that wrote a message from one that
    // returned without touching it. The path is copied because DownloadFW is handed a mutable
    // character pointer.
    ReturnStatus Download(const std::string& path, std::string& message) {
        char text[100];
        std::strcpy(text, "untouched");
        std::string p = path;
        const ReturnStatus status = controller.DownloadFW(p.data(), text);
        message = text;
        return status;
    }

    oxv_test::TempDir dir;
    int files = 0;
    oxv_emu::UsbEmulator usb;
    cUSBController controller;
    void SetUp() override { controller.SetFirmwareEntryWait(0ms); }
};

TEST_F(BootLoaderTest, ValidImageLandsInRamInChunksAndStartsAtItsEntry) {
    auto unit = usb.Plug(oxv_emu::BootDevice());
    const Section big{0x40000000, Pattern(5000, 1)};
    const Section small{0x40080000, Pattern(16, 2)};
    const std::string path = Write(MakeImage({big, small}, 0x40000100));
    EXPECT_EQ(controller.NumBootLoadersRunning(), 1);

    std::string message;
    EXPECT_EQ(Download(path, message), 0);
    EXPECT_EQ(message, "SUCCESSFUL");

    const auto log = unit->ControlLog();
    ASSERT_EQ(log.size(), 4u);
    struct Expected {
        std::uint16_t value, index;
        std::size_t bytes;
    };
    // The load address is split over two fields: value has the low 16 bits, index the high 16. The
    // 5000 bytes at 0x40000000 go as 4096 and 904, the second at 0x40001000, hence 0x1000 and
    // 0x4000. The last request has no data and names the entry, 0x40000100.
    const Expected expected[] = {{0x0000, 0x4000, 4096}, {0x1000, 0x4000, 904}, {0x0000, 0x4008, 16}, {0x0100, 0x4000, 0}};
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].requestType, 0x40);
        EXPECT_EQ(log[i].request, 0xA0);
        EXPECT_EQ(log[i].value, expected[i].value);
        EXPECT_EQ(log[i].index, expected[i].index);
        EXPECT_EQ(log[i].data.size(), expected[i].bytes);
    }
    unit->With([&](oxv_emu::DeviceModel& m) {
        const auto& ram = m.LoadedRam();
        ASSERT_EQ(ram.size(), 3u);
        // The RAM map is keyed by each chunk's address, so the two pieces of the big section are
        // joined before comparing.
        Bytes first = ram.at(0x40000000);
        const Bytes& second = ram.at(0x40001000);
        first.insert(first.end(), second.begin(), second.end());
        EXPECT_EQ(first, big.data);
        EXPECT_EQ(ram.at(0x40080000), small.data);
        EXPECT_EQ(m.EntryAddress(), std::optional<std::uint32_t>(0x40000100));
    });
    EXPECT_TRUE(usb.Misuse().empty());
}

TEST_F(BootLoaderTest, DamagedImagesSendNothing) {
    auto unit = usb.Plug(oxv_emu::BootDevice());
    const Section s{0x40000000, Pattern(64, 3)};
    const Bytes good = MakeImage({s}, 0x40000000);
    // Overwrites one 32-bit word of the valid image. Offset 4, just after the four header bytes,
    // is the first section's length.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        Bytes image;
        ReturnStatus status;
    };
    // Only the checksum mismatch has a status of its own. The length 0x100 claims 1024 bytes where
    // 64 follow, 1000004 is one word over the limit, and 0xFFFFFFF0 plus 32 ends at 0x100000010.
    // Cutting after 4 + 8 + 64 bytes stops right behind the section data.
    const Case cases[] = {
        {"control byte 0x01", MakeImage({s}, 0, 0x01), 3013},
        {"type 0xB1", MakeImage({s}, 0, 0x00, 0xB1), 3013},
        {"wrong checksum", MakeImage({s}, 0, 0x00, 0xB0, 1), 3005},
        {"no CY", [&] { Bytes b = good; b[1] = 'X'; return b; }(), 3013},
        {"section longer than the file", patched(4, 0x00000100), 3013},
        {"section length overflows 32 bits x 4", patched(4, 0xFFFFFFFF), 3013},
        {"section above 1,000,000 bytes", MakeImage({{0, Bytes(1000004)}}, 0), 3013},
        {"address range beyond 2^32", MakeImage({{0xFFFFFFF0u, Pattern(32, 4)}}, 0), 3013},
        {"no terminating section", Bytes(good.begin(), good.begin() + 4 + 8 + 64), 3013},
        {"no checksum", Bytes(good.begin(), good.end() - 4), 3013},
        {"empty file", Bytes{}, 3013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        EXPECT_EQ(Download(Write(c.image), message), c.status);
        EXPECT_EQ(message, "FAILED");
        EXPECT_TRUE(unit->ControlLog().empty());
    }
    // What cannot be opened as an image file, a FIFO without a writer (which must not block) and
    // a directory among them, is 3003.
    const auto fifo = dir.path() / "fifo.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {dir.path() / "missing.img", fifo, dir.path()}) {
        SCOPED_TRACE(path.string());
        std::string message;
        EXPECT_EQ(Download(path.string(), message), 3003);
        EXPECT_EQ(message, "FAILED");
        EXPECT_TRUE(unit->ControlLog().empty());
    }
}

TEST(Fx3BootImage, EveryTruncationOfAValidImageIsRefused) {
    const Bytes good = MakeImage({{0x100, Pattern(40, 5)}, {0x2000, Pattern(8, 6)}}, 0x100);
    Fx3BootImage image;
    ASSERT_EQ(Fx3BootImage::Parse(good, image), 0);
    EXPECT_EQ(image.sections.size(), 2u);
    EXPECT_EQ(image.entryAddress, 0x100u);
    // Cuts the 80-byte image at each length from 0 to 79, so the cut falls inside the header, both
    // sections and the trailer.
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_NE(Fx3BootImage::Parse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), image), 0)
            << n;
        // The same object held two sections from the successful parse, so a refusal has to clear
        // the earlier result.
        EXPECT_TRUE(image.sections.empty());
    }
}

// Exactly one boot device may be present: none gives 103, two give 104. Both return before the
// message is written, unlike the FAILED of a refused image.
TEST_F(BootLoaderTest, BootDeviceCountDecidesBeforeAnythingIsOpened) {
    const std::string path = Write(MakeImage({{0, Pattern(8, 7)}}, 0));
    std::string message;
    EXPECT_EQ(Download(path, message), 103) << "empty bus";
    EXPECT_EQ(message, "untouched");

    auto compact = usb.Plug(oxv_emu::Compact("B1"));
    EXPECT_EQ(controller.NumBootLoadersRunning(), 0) << "an instrument with firmware is no boot loader";
    EXPECT_EQ(Download(path, message), 103);
    EXPECT_EQ(message, "untouched");
    EXPECT_TRUE(compact->ControlLog().empty());

    auto a = usb.Plug(oxv_emu::BootDevice());
    auto b = usb.Plug(oxv_emu::BootDevice());
    EXPECT_EQ(controller.NumBootLoadersRunning(), 2);
    EXPECT_EQ(Download(path, message), 104);
    EXPECT_EQ(message, "untouched");
    EXPECT_TRUE(a->ControlLog().empty());
    EXPECT_TRUE(b->ControlLog().empty());
}

TEST_F(BootLoaderTest, FailedRequestEndsTheDownload) {
    // A whole download of 10000 bytes would take requests of 4096, 4096 and 1808 bytes and then
    // the entry.
    const std::string path = Write(MakeImage({{0x40000000, Pattern(10000, 8)}}, 0x40000000));
    for (const bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "no answer" : "stall");
        auto unit = usb.Plug(oxv_emu::BootDevice());
        // Lets the first request through and fails the second; the failed one leaves no log entry.
        unit->Faults().FailControl(1, 1, timeout);
        std::string message;
        EXPECT_EQ(Download(path, message), 3002);
        EXPECT_EQ(message, "FAILED");
        const auto log = unit->ControlLog();
        ASSERT_EQ(log.size(), 1u) << "nothing after the failed second request";
        unit->With([](oxv_emu::DeviceModel& m) { EXPECT_FALSE(m.EntryAddress().has_value()); });
        // Without this the second pass would find two boot devices and get 104 instead of 3002.
        usb.Unplug(unit);
    }
}

}  // namespace
