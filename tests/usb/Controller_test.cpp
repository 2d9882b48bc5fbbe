// Connection, identity, product table and the producer seam of the USB controller.

#include <string>

#include "ControlFixture.h"
#include "usb/UsbIds.h"
#include "emulator/ConfigFile.h"

namespace control_test {
namespace {

namespace ids = OXV_API::UsbIds;
using oxv_emu::ReplyFault;

TEST(AllowableDevice, AcceptsExactlyTheListedModelsInAnyCase) {
    struct Case {
        std::string model;
        bool allowed;
        std::string converted;
    };
    // The refused names are near misses: no variant letter, a trailing blank that is not trimmed,
    // and an unlisted number. The placeholder OXVxxx is refused as well.
    for (const Case& c : {Case{"oxv211a", true, "OXV211A"}, Case{"OXV110B-sma", true, "OXV110B-SMA"},
                          Case{"OXV200P", true, "OXV200P"}, Case{"OXV244B", true, "OXV244B"},
                          Case{"OXV211", false, "OXV211"}, Case{"OXV211A ", false, "OXV211A "},
                          Case{"OXV245A", false, "OXV245A"}, Case{"", false, ""}, Case{"OXVxxx", false, "OXVXXX"}}) {
        // IsAllowableDevice upper-cases its argument in place, so it gets a copy. The conversion
        // is expected for refused names too.
        std::string model = c.model;
        EXPECT_EQ(cUSBController::IsAllowableDevice(model), c.allowed) << c.model;
        EXPECT_EQ(model, c.converted);
    }
}

TEST(ProductTable, ByProductId) {
    struct Case {
        int id, product;
        bool oxv, reset, fileSystem, logging;
    };
    // The last id, 0x0005, is in no product's row and gets the same answers as the boot device:
    // product 3 with every feature off.
    for (const Case& c : {Case{ids::kCompactProductId, 0, true, true, false, false},
                          Case{ids::kLargerProductId, 1, true, true, true, true},
                          Case{ids::kBootProductId, 3, false, false, false, false}, Case{0x0005, 3, false, false, false, false}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(cUSBController::getProductFromId(c.id), c.product);
        EXPECT_EQ(cUSBController::productIsOXV(c.id), c.oxv);
        EXPECT_EQ(cUSBController::productRequiresResetOnConnect(c.id), c.reset);
        EXPECT_EQ(cUSBController::productUsesFlashFileSystem(c.id), c.fileSystem);
        EXPECT_EQ(cUSBController::productSupportsLogging(c.id), c.logging);
    }
}

TEST_F(ControllerTest, ConnectIdentifiesThePacketCapabilitiesAnew) {
    unit = usb.Plug(oxv_emu::Larger("C1"));
    auto compact = usb.Plug(oxv_emu::Compact("B1"));
    controller = std::make_unique<cUSBController>();
    EXPECT_EQ(controller->GetDeviceNomenclature(true), L"OXVxxx");  // nothing open at construction

    ASSERT_EQ(controller->Connect(0), 0);
    EXPECT_EQ(controller->GetProductValue(), cUSBController::kProductLarger);
    EXPECT_TRUE(controller->SupportsLargePackets());
    EXPECT_TRUE(controller->SupportsOverlappedWrite());
    EXPECT_EQ(controller->GetMaxRegisterPairs(), 765);
    EXPECT_TRUE(controller->ProductUsesFlashFileSystem());
    EXPECT_TRUE(controller->ProductSupportsLogging());
    EXPECT_EQ(controller->GetSerialNumber(), L"C1");
    // the firmware is asked for its version, then for the two capabilities
    EXPECT_EQ(CommandIds(), (std::vector<std::uint16_t>{3, 4, 4}));

    // Connects to the second instrument without a Disconnect in between. The packet limits and
    // product features must now come from the compact unit, with nothing kept from the larger one.
    ASSERT_EQ(controller->Connect(1), 0);
    EXPECT_EQ(controller->GetProductValue(), cUSBController::kProductCompact);
    EXPECT_FALSE(controller->SupportsLargePackets());
    EXPECT_FALSE(controller->SupportsOverlappedWrite());
    EXPECT_EQ(controller->GetMaxRegisterPairs(), 253);
    EXPECT_FALSE(controller->ProductUsesFlashFileSystem());
    EXPECT_EQ(controller->GetSerialNumber(), L"B1");

    // the larger series is always sent flash mode
    unit->ClearLogs();
    ASSERT_EQ(controller->Connect(0), 0);
    // Connecting sends commands of its own, so the log is cleared again to leave only the mode
    // change.
    unit->ClearLogs();
    EXPECT_TRUE(controller->ChangeControllerMode(OXV_API::RunMode));
    EXPECT_EQ(Commands().back().request[3], 1);
    EXPECT_TRUE(controller->CheckConnection());
    // False is the expected result of a good disconnect, as it is for Close in the open test; the
    // next line confirms that the connection is gone.
    EXPECT_FALSE(controller->Disconnect());
    EXPECT_FALSE(controller->CheckConnection());
}

TEST(ControllerConnect, OnlyOurProductsAndTheBootDeviceAreAccepted) {
    auto accepted = oxv_emu::DefaultAcceptedIds();
    // The unknown product is added to the accepted ids so that the device is listed at index 0.
    // The refusal below then comes from the controller's own product check and not from the
    // configuration.
    accepted.push_back({ids::kMakerVendorId, 0x0005});
    oxv_emu::UsbEmulator usb(oxv_emu::CyusbConfigText(accepted));
    auto other = usb.Plug(oxv_emu::Foreign(ids::kMakerVendorId, 0x0005));
    auto boot = usb.Plug(oxv_emu::BootDevice());
    cUSBController controller;

    EXPECT_EQ(controller.Connect(0), 1);  // the maker's id with an unknown product
    // A refused connection leaves the small-packet limits in force.
    EXPECT_FALSE(controller.SupportsLargePackets());
    EXPECT_EQ(controller.GetMaxRegisterPairs(), 253);

    EXPECT_EQ(controller.Connect(1), 0);  // the boot device is accepted, with no product
    EXPECT_EQ(controller.GetProductValue(), cUSBController::kProductNone);
    EXPECT_FALSE(controller.QuerySupportFor3072BytePackets());
    EXPECT_TRUE(boot->Commands().empty());  // it has no command channel
    // The boot device needs no reset on connect, so this returns 0; the compact unit in the open
    // test returns 1.
    EXPECT_EQ(controller.ResetDeviceOnConnect(1), 0);

    EXPECT_EQ(controller.Connect(2), 1);  // nothing there
    EXPECT_TRUE(usb.Misuse().empty());
}

TEST(ControllerConnect, WithoutAConfigurationFileThereIsNoDevice) {
    oxv_emu::UsbEmulator usb;
    auto unit = usb.Plug(oxv_emu::Compact());
    // The file is present, but its only line is no keyword, which the parser reports by throwing.
    // The calls below must answer as if no device existed and let no exception out.
    usb.WriteConfig("not a keyword\n");
    cUSBController controller;
    EXPECT_EQ(controller.Connect(0), 1);
    EXPECT_TRUE(controller.Search().empty());
    EXPECT_TRUE(controller.SearchAvailableFX3Devices().empty());
    EXPECT_FALSE(controller.CheckConnection());
    EXPECT_FALSE(controller.Echo());
    EXPECT_EQ(controller.GetDeviceNomenclature(true), L"OXVxxx");
    // The instrument is plugged in all the same, so an empty log shows that none of these calls
    // reached it.
    EXPECT_TRUE(unit->Commands().empty());
}

TEST_F(ControllerTest, OpenTriesOnceMoreAfterAFailure) {
    unit = usb.Plug(oxv_emu::Compact());
    controller = std::make_unique<cUSBController>();
    // One failure is used up by the first try and the second try succeeds. With two failures,
    // further down, both tries of a single Open are spent and it returns false.
    unit->Faults().FailOpens(1);
    EXPECT_TRUE(controller->Open(0));
    EXPECT_FALSE(controller->Close());
    unit->Faults().FailOpens(2);
    EXPECT_FALSE(controller->Open(0));
    // Both planned failures are used up by now, so this call can open the device itself.
    EXPECT_EQ(controller->ResetDeviceOnConnect(0), 1);  // compact: reset on connect, left open
    EXPECT_TRUE(controller->CheckConnection());
}

TEST_F(ControllerTest, RunAndStopDriveTheProducer) {
    unit = usb.Plug(oxv_emu::Compact());
    const OXV_API::StreamingParameters params;
    // Passing streaming parameters gives the controller a producer; the default-constructed one at
    // the end of the test has none.
    controller = std::make_unique<cUSBController>(nullptr, &params);
    ASSERT_NE(controller->GetProducer(), nullptr);
    ASSERT_EQ(controller->Connect(0), 0);
    EXPECT_FALSE(controller->GetRunState());
    ASSERT_TRUE(controller->Run());
    EXPECT_TRUE(unit->Running());
    EXPECT_TRUE(controller->GetRunState());
    ASSERT_TRUE(controller->Stop());
    EXPECT_FALSE(unit->Running());
    EXPECT_FALSE(controller->GetRunState());
    // Fails the next command 1, so Run gets an error when it tries to start the instrument. It
    // must return false, and the run state must not claim that streaming began.
    unit->Faults().Add({ReplyFault::ErrorStatus, 1, 3, 0, 1});
    EXPECT_FALSE(controller->Run());  // prepared, never started
    EXPECT_FALSE(controller->GetRunState());
    EXPECT_FALSE(controller->Disconnect());

    // the programming controller has no producer; its forwards do nothing
    cUSBController bare;
    EXPECT_EQ(bare.GetProducer(), nullptr);
    EXPECT_FALSE(bare.GetRunState());
    // Nothing is compared here: the test passes if the call returns although there is no producer
    // to forward to.
    bare.SetDataTransferEventCallbacks(nullptr);
}

}  // namespace
}  // namespace control_test
