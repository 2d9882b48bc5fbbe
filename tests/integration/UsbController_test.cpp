// Whole device flows of the USB controller against emulated instruments: search across both
// series, reboot with re-enumeration, and a session from connect to disconnect.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "usb/UsbIds.h"
#include "usb/USBController.h"
#include "emulator/ConfigFile.h"
#include "emulator/Fixture.h"

namespace {

namespace ids = OXV_API::UsbIds;
using OXV_API::cUSBController;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs the USB controller through whole flows against emulated instruments and checks both its
// answers and what the emulator recorded. The search test plugs in a mix of devices and compares
// the list found, the reboot test follows an instrument that returns and one that does not, and
// the session test moves through flash and run modes. This helper gives an instrument another
// model name by replacing its product information in calibration block 0. It works on a copy of
// the description and must be applied before Plug. The tests end by requiring an empty misuse
// list.
oxv_emu::InstrumentDescription WithModel(oxv_emu::InstrumentDescription d, const std::string& model) {
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock(model, "OXV", d.serialNumber, "");
    return d;
}

TEST(UsbControllerFlow, SearchListsTheAcceptedInstrumentsOfBothSeries) {
    auto accepted = oxv_emu::DefaultAcceptedIds();
    // Lets the foreign product past the driver configuration, so it is the controller's own check
    // that has to reject it.
    accepted.push_back({ids::kMakerVendorId, 0x0005});
    oxv_emu::UsbEmulator usb(oxv_emu::CyusbConfigText(accepted));
    usb.Plug(oxv_emu::Compact("B100"));                                  // 0
    usb.Plug(WithModel(oxv_emu::Larger("C200"), "oxv244b"));              // 1
    usb.Plug(oxv_emu::Foreign(ids::kMakerVendorId, 0x0005));              // 2: unknown product
    usb.Plug(WithModel(oxv_emu::Compact("B101"), "OXV110B-SMA"));         // 3
    usb.Plug(oxv_emu::BootDevice());                                      // 4: no firmware
    usb.Plug(oxv_emu::Larger("C201"));                                    // 5
    usb.Plug(WithModel(oxv_emu::Larger("C202"), "OXV999X"));              // 6: not a model we drive
    cUSBController controller;

    const auto found = controller.Search();
    // Rejected devices still use up their index, so the list runs 0, 1, 3, 5 and each number is
    // the position in which the device was plugged in. The model is matched without regard to case
    // and with a suffix allowed, but is returned as stored.
    const cUSBController::DeviceList expected = {
        {0, L"B100", L"OXV110"}, {1, L"C200", L"oxv244b"}, {3, L"B101", L"OXV110B-SMA"}, {5, L"C201", L"OXV211A"}};
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(controller.CheckConnection());

    // every device the configuration allows, without any check
    const auto all = controller.SearchAvailableFX3Devices();
    ASSERT_EQ(all.size(), 7u);
    // The boot device has no firmware and still appears here, with its own serial number and
    // product text.
    EXPECT_EQ(std::get<1>(all[4]), L"0000000004BE");
    EXPECT_EQ(std::get<2>(all[4]), L"WestBridge");
    EXPECT_FALSE(controller.CheckConnection());
    EXPECT_TRUE(usb.Misuse().empty());
}

TEST(UsbControllerFlow, RebootWaitsForTheInstrumentToComeBack) {
    oxv_emu::UsbEmulator usb;
    auto unit = usb.Plug(oxv_emu::Larger("C300"));
    cUSBController controller;
    // Short waits keep the test quick. The 400 ms is the limit measured further down.
    controller.SetRebootWaits(20ms, 400ms, 10ms);

    ASSERT_EQ(controller.Connect(0), 0);
    EXPECT_EQ(controller.RebootStatus(0), 0);
    EXPECT_EQ(unit->Reboots(), 1);
    // An empty log must stop the test, since back() is called on it next.
    ASSERT_FALSE(unit->ControlLog().empty());
    EXPECT_EQ(unit->ControlLog().back().requestType, 0x80);
    EXPECT_EQ(unit->ControlLog().back().request, 0x80);
    // the instrument enumerated anew and answers a fresh connection
    ASSERT_EQ(controller.Connect(0), 0);
    EXPECT_TRUE(controller.Echo());

    // one that never comes back: 105 once the wait has run out
    unit->Faults().GoneAfterReboot();
    const auto start = Clock::now();
    EXPECT_EQ(controller.RebootStatus(0), 105);
    // Only a lower bound, so a slow machine cannot fail it; giving up early would.
    EXPECT_GE(Clock::now() - start, 400ms);
    EXPECT_FALSE(unit->Present());
    EXPECT_FALSE(controller.Reboot(0));  // nothing left to open
    usb.Plug(unit);                      // power cycled by hand
    EXPECT_EQ(controller.Connect(0), 0);
    EXPECT_TRUE(usb.Misuse().empty());
}

TEST(UsbControllerFlow, SessionFromConnectToDisconnect) {
    oxv_emu::UsbEmulator usb;
    auto d = oxv_emu::Larger("C400");
    d.options.frontEnd = true;
    auto unit = usb.Plug(d);
    cUSBController controller;
    ASSERT_EQ(controller.Connect(0), 0);
    EXPECT_EQ(controller.GetDeviceNomenclature(false), L"OXV211A");

    // a calibration block, a flash page and the front end's serial number in one session
    std::vector<unsigned char> block(3000);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (auto& b : block) b = static_cast<unsigned char>(rng());
    ASSERT_EQ(controller.CalConfigWrite(7, 3000, block.data()), 0);
    int length = 0;
    unsigned char* raw = nullptr;
    ASSERT_EQ(controller.CalConfigRead(7, &length, &raw), 0);
    // The caller owns the array that CalConfigRead returns. It is taken over before the length
    // check, so a failed ASSERT does not leak it.
    std::unique_ptr<unsigned char[]> read(raw);
    ASSERT_EQ(length, 3000);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), read.get()));

    // The front end's serial number and the flash pages are handled in flash mode; run mode is
    // restored before the registers and Run.
    ASSERT_TRUE(controller.ChangeControllerMode(OXV_API::FlashMode));
    ASSERT_EQ(controller.SetMFCSerialNumber("MFC-0042"), 0);
    std::string serial;
    ASSERT_EQ(controller.GetMFCSerialNumber(serial), 0);
    EXPECT_EQ(serial, "MFC-0042");
    // Erasing comes first because programming flash can only clear bits.
    ASSERT_EQ(controller.EraseFlashSubSectors(100, 100, OXV_API::SystemFlash), 0);
    ASSERT_EQ(controller.WriteFlashPage(1600, block.data(), 256, OXV_API::SystemFlash), 0);
    // A page of 256 bytes is 128 words, and eleven pages are read although one was written.
    std::vector<unsigned short> pages(11 * 128);
    ASSERT_EQ(controller.ReadFlashPages(1600, pages.data(), 11), 0);
    // Words hold the low byte first: bytes 0x12, 0x34 read as 0x3412. Word 128 opens the second
    // page, which was erased but not written, so it reads 0xFFFF.
    EXPECT_EQ(pages[0], block[0] | block[1] << 8);
    EXPECT_EQ(pages[128], 0xFFFF);
    ASSERT_TRUE(controller.ChangeControllerMode(OXV_API::RunMode));

    // registers: a write of many pairs, a read back through the other command
    std::vector<OXV_API::RegAddrValuePair> pairs;
    for (std::uint32_t i = 0; i < 1000; ++i) pairs.push_back({0x0800 + i, i * 3});
    ASSERT_TRUE(controller.WriteRegisters(pairs.data(), 1000));
    // Cleared so that the values compared below can only come from the device.
    for (auto& p : pairs) p.value = 0;
    ASSERT_TRUE(controller.ReadRegisters(pairs.data(), 1000));
    for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(pairs[i].value, i * 3);

    ASSERT_TRUE(controller.Run());
    ASSERT_TRUE(controller.Stop());
    // Unlike Run and Stop, which answer true, Disconnect is expected to answer false here.
    EXPECT_FALSE(controller.Disconnect());
    EXPECT_TRUE(unit->ProtocolErrors().empty());
    EXPECT_TRUE(usb.Misuse().empty());
}

}  // namespace
