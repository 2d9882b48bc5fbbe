// The flash device, the Strongbox and the flash file system against the emulated instrument's
// NOR flash (erase to 0xFF, programs only clear bits), including writes cut short by a device
// that disappears part-way, as after a power cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../shared/FlashTestSupport.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"

using namespace OXV_API;
using namespace flash_test;

namespace {

// One emulated larger-series instrument and a controller connected to it.
class Bench {
public:
    explicit Bench(oxv_emu::InstrumentDescription description = oxv_emu::Larger("C000042"))
        : unit(usb.Plug(std::move(description))) {
        Connect();
    }
    ~Bench() { controller.reset(); }

    void Connect() {
        controller = std::make_unique<cUSBController>();
        ASSERT_EQ(controller->Connect(0), 0);
    }
    // The instrument loses power and comes back; the host connects again. Flash contents stay.
    void PowerCycle() {
        controller.reset();
        usb.Unplug(unit);
        unit->Faults().Clear();
        usb.Plug(unit);
        Connect();
    }
    std::vector<uint8_t> Nor(uint32_t offset, uint32_t length) {
        return unit->With([&](oxv_emu::DeviceModel& m) { return m.MainFlash().Read(offset, length); });
    }
    std::vector<uint16_t> CommandIds() const {
        std::vector<uint16_t> ids;
        for (const auto& c : unit->Commands()) ids.push_back(c.command);
        return ids;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    std::unique_ptr<cUSBController> controller;
};

bool Erased(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

TEST(FlashDeviceOverUsb, PagesRangesAndSubSectorsReachTheNorFlash) {
    auto description = oxv_emu::Larger("C000042");
    const auto image = Pattern(8192, 1);
    description.flashImages.push_back({false, 0x100000, image});
    Bench bench(description);
    FlashDevice flash(SystemFlash, bench.controller.get(), 16, false);
    ASSERT_TRUE(bench.controller->ChangeControllerMode(FlashMode));

    // 3000 bytes: one 11-page read and one single-page read for the last 184 bytes.
    bench.unit->ClearLogs();
    std::vector<char> out(3000);
    ASSERT_EQ(flash.ReadFlashPages(4096, out.data(), 3000), 0);
    EXPECT_EQ(bench.CommandIds(), (std::vector<uint16_t>{29, 7}));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));

    // Writes: whole pages, the remainder padded with 0xFF.
    const auto data = Pattern(320, 2);
    ASSERT_EQ(flash.EraseSubSector(300), 0);
    ASSERT_EQ(flash.WriteFlashPages(4800, reinterpret_cast<const char*>(data.data()), 320), 0);
    const auto nor = bench.Nor(4800 * 256, 512);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), nor.begin()));
    EXPECT_TRUE(Erased(std::vector<uint8_t>(nor.begin() + 320, nor.end())));

    // Ranges beyond the chip are refused before any command.
    bench.unit->ClearLogs();
    EXPECT_EQ(flash.ReadFlashPage(65536, out.data()), 3403);
    EXPECT_EQ(flash.ReadFlashPages(65535, out.data(), 257), 3403);
    EXPECT_EQ(flash.EraseSubSectorRange(4095, 2), 3403);
    EXPECT_EQ(flash.EraseSubSectorRange(65535, 2), 3403) << "16 bits would wrap to sub-sector 0";
    EXPECT_EQ(flash.EraseSubSectorRange(10, 0), 3403);
    EXPECT_EQ(flash.EraseSubSectorRange(1, 0xFFFFFFFFu), 3403);
    // Below the unprotected region nothing is written or erased unless overridden.
    flash.UpdateStartLocation(400, 6400);
    EXPECT_EQ(flash.WriteFlashPage(6399, out.data()), 3403);
    EXPECT_EQ(flash.EraseSubSector(399), 3403);
    EXPECT_EQ(flash.EraseDevice(), 3403);
    EXPECT_TRUE(bench.CommandIds().empty());
    flash.SetOverrideProtectedRegion(true);
    EXPECT_EQ(flash.EraseSubSector(399), 0);
    EXPECT_TRUE(bench.controller->ChangeControllerMode(RunMode));
}

TEST(FlashDeviceOverUsb, TheFrontEndFlashReadsPageByPage) {
    auto description = oxv_emu::Larger("C000042");
    description.options.frontEnd = true;
    Bench bench(description);
    FlashDevice flash(MFCFlash, bench.controller.get(), 2, false);
    ASSERT_TRUE(bench.controller->ChangeControllerMode(FlashMode));
    const auto data = Pattern(600, 3);
    ASSERT_EQ(flash.EraseSubSector(200), 0);
    ASSERT_EQ(flash.WriteFlashPages(3200, reinterpret_cast<const char*>(data.data()), 600), 0);
    bench.unit->ClearLogs();
    std::vector<char> out(600);
    ASSERT_EQ(flash.ReadFlashPages(3200, out.data(), 600), 0);
    EXPECT_EQ(bench.CommandIds(), (std::vector<uint16_t>{28, 28, 28}));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));
}

TEST(StrongboxOnNorFlash, AWriteCutShortAtAnyPointLeavesThePreviousBlobReadable) {
    const auto previous = Pattern(1000, 1);
    const auto next = Pattern(1200, 2);
    bool cutBetweenDataAndHeader = false;
    bool completed = false;
    for (uint64_t n = 0; n < 400 && !completed; ++n) {
        Bench bench;
        FlashDevice flash(SystemFlash, bench.controller.get(), 16, false);
        {
            Strongbox box(*bench.controller, flash, 16);
            ASSERT_EQ(box.UpdateBlob(reinterpret_cast<const char*>(previous.data()), 1000), 0);
            bench.unit->Faults().DisappearAfter(n);
            completed = box.UpdateBlob(reinterpret_cast<const char*>(next.data()), 1200) == 0;
        }
        // Bank 2 is the target: its data complete but its header page still erased?
        const uint32_t header = 65280u * 256u;
        const auto data = bench.Nor(header + 256, 1200);
        const bool betweenDataAndHeader =
            std::equal(next.begin(), next.end(), data.begin()) && Erased(bench.Nor(header, 256));
        cutBetweenDataAndHeader = cutBetweenDataAndHeader || betweenDataAndHeader;

        bench.PowerCycle();
        FlashDevice again(SystemFlash, bench.controller.get(), 16, false);
        Strongbox box(*bench.controller, again, 16);
        std::vector<char> out(65280);
        unsigned length = 65280;
        ASSERT_EQ(box.ReadBlob(out.data(), &length), 0) << n;
        const std::vector<uint8_t> got(out.begin(), out.begin() + length);
        if (completed) {
            EXPECT_EQ(got, next) << n;
        } else if (betweenDataAndHeader) {
            EXPECT_EQ(got, previous) << "cut after " << n << " operations";
        } else {
            // Cut before the header went out, or after it (the reply or the return to run
            // mode was lost): one blob or the other, whole.
            EXPECT_TRUE(got == previous || got == next) << "cut after " << n << " operations";
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(cutBetweenDataAndHeader);
}

TEST(StrongboxOnNorFlash, ModeBracketAndTimeStamps) {
    Bench bench;
    FlashDevice flash(SystemFlash, bench.controller.get(), 16, false);
    Strongbox box(*bench.controller, flash, 16);
    bench.unit->ClearLogs();
    ASSERT_EQ(box.UpdateTimestamp(0x1122334455667788ull), 0);
    uint64_t value = 0;
    ASSERT_EQ(box.ReadTimestamp(&value), 0);
    EXPECT_EQ(value, 0x1122334455667788ull);
    const auto ids = bench.CommandIds();
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(ids.front(), 11);
    EXPECT_EQ(ids.back(), 11);
    // A flash mode that cannot be entered: 3006, nothing else sent.
    bench.unit->ClearLogs();
    bench.unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, 11, 1, 0, 1});
    EXPECT_EQ(box.ReadTimestamp(&value), 3006);
    EXPECT_EQ(bench.CommandIds(), (std::vector<uint16_t>{11}));
    // Run mode that cannot be restored replaces a success.
    bench.unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, 11, 1, 1, 1});
    EXPECT_EQ(box.ReadTimestamp(&value), 3007);
}

// A time-stamp slot whose state, counter and CRC read erased but whose value bytes do not (a
// page program cut short) cannot take a new value on NOR flash: programming only clears bits,
// so the value would be stored damaged, fail its CRC and leave the update unreadable.
TEST(StrongboxOnNorFlash, ASlotWithProgrammedBytesIsNotTakenAsEmpty) {
    Bench bench;
    FlashDevice flash(SystemFlash, bench.controller.get(), 16, false);
    Strongbox box(*bench.controller, flash, 16);
    ASSERT_TRUE(bench.controller->ChangeControllerMode(FlashMode));
    std::vector<uint8_t> page(256, 0xFF);
    page[0] = 't';
    for (int i = 20; i < 28; ++i) page[i] = 0x00;  // slot 0: only its value bytes programmed
    ASSERT_EQ(flash.EraseSubSector(box.TimestampSubSector(1)), 0);
    ASSERT_EQ(flash.WriteFlashPage(box.TimestampPage(1), reinterpret_cast<const char*>(page.data())), 0);
    ASSERT_TRUE(bench.controller->ChangeControllerMode(RunMode));
    ASSERT_EQ(box.UpdateTimestamp(55), 0);  // bank 1
    uint64_t value = 0;
    ASSERT_EQ(box.ReadTimestamp(&value), 0);
    EXPECT_EQ(value, 55u);
    ASSERT_EQ(box.UpdateTimestamp(77), 0);  // bank 2
    ASSERT_EQ(box.UpdateTimestamp(99), 0);  // bank 1 again
    ASSERT_EQ(box.ReadTimestamp(&value), 0);
    EXPECT_EQ(value, 99u);
}

// What a power cut during a file-system write-back leaves behind, at every point of it.
TEST(FlashFileSystemOnNorFlash, AWriteBackCutShortAtAnyPoint) {
    const auto a = Pattern(700, 1);
    const auto b = Pattern(900, 2);
    const auto c = Pattern(1500, 3);
    bool lostFileSystem = false;   // cut between the header erase and the new header
    bool keptOldOne = false;       // cut before the erase: the previous state stays
    bool completed = false;
    for (uint64_t n = 0; n < 400 && !completed; ++n) {
        Sandbox sandbox;
        Bench bench;
        {
            FlashDevice flash(SystemFlash, bench.controller.get(), 16, false);
            FlashFileSystem fs1(&flash, 1600, 64);
            ASSERT_TRUE(bench.controller->ChangeControllerMode(FlashMode));
            ASSERT_EQ(fs1.Format("OXV211A", "C000042"), 0);
            ASSERT_EQ(fs1.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(a.data()), 700, "a", true), 0);
            bench.unit->Faults().DisappearAfter(n);
            completed = fs1.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(b.data()), 900, "b", true) == 0;
        }
        bench.PowerCycle();
        ASSERT_TRUE(bench.controller->ChangeControllerMode(FlashMode));
        FlashDevice flash(SystemFlash, bench.controller.get(), 16, false);
        FlashFileSystem fs2(&flash, 1600, 64);
        const ReturnStatus mounted = fs2.Mount("OXV211A", "C000042", false);
        unsigned files = 0;
        if (mounted == 3216) {
            lostFileSystem = true;
            ASSERT_FALSE(completed);
            ASSERT_EQ(fs2.Mount("OXV211A", "C000042", true), 0) << n;
        } else {
            ASSERT_EQ(mounted, 0) << n;
            ASSERT_EQ(fs2.GetNumFiles(&files), 0);
            if (files == 1) keptOldOne = true;
            EXPECT_EQ(files, completed ? 2u : files) << n;
        }
        // Whatever was left, the next file lands intact, also over pages an interrupted
        // write-back had programmed.
        ASSERT_EQ(fs2.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(c.data()), 1500, "c", true), 0) << n;
        FlashFileSystem reader(&flash, 1600, 64);
        ASSERT_EQ(reader.Mount("OXV211A", "READER", false), 0) << n;
        std::vector<char> out(2000);
        unsigned size = 0;
        ASSERT_EQ(reader.RetrieveFileToMemoryBuffer(out.data(), 2000, &size, "c"), 0) << n;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), c) << n;
        if (files >= 1) {
            ASSERT_EQ(reader.RetrieveFileToMemoryBuffer(out.data(), 2000, &size, "a"), 0) << n;
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), a) << n;
        }
        EXPECT_TRUE(bench.controller->ChangeControllerMode(RunMode));
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(lostFileSystem);
    EXPECT_TRUE(keptOldOne);
}
