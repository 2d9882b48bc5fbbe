// The device object's factory operations against an emulated instrument: product information,
// block copies, the flash-mode bracket, the selection of flashes a unit may lack, the
// Strongbox in playback and the firmware download entry.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace {

using namespace OXV_API;

// Runs the factory calls on an emulated unit and checks both the returned status and what the unit
// really holds or received. Each test connects for itself, because the playback test needs a
// device object created in another way.
class FactoryTest : public ::testing::Test {
protected:
    // The order matters: the unit must be plugged in before the controller connects, and the logs
    // are cleared last so that Count starts from zero after the connection traffic.
    void Connect(oxv_emu::InstrumentDescription desc) {
        unit = usb.Plug(std::move(desc));
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->getUSBController()->Connect(0), 0);
        unit->ClearLogs();
    }
    void TearDown() override { cDataManager::destroy(); }
    // Commands of the given id since the logs were last cleared.
    std::size_t Count(std::uint16_t command) const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& c : unit->Commands()) n += c.command == command;
        return n;
    }
    // Makes one controller mode change fail after letting skip of them pass. A flash operation
    // changes mode on entry and again on exit, so 0 hits the entry and 1 hits the return.
    void FailModeChange(int skip) {
        oxv_emu::ReplyFault f;
        f.kind = oxv_emu::ReplyFault::ErrorStatus;
        f.command = oxv_emu::kCmdChangeControllerMode;
        f.skip = skip;
        unit->Faults().Add(f);
    }
    // Asks the emulated unit itself, so a host that merely believes it has left flash mode would
    // still be caught.
    bool InFlashMode() {
        return unit->With([](oxv_emu::DeviceModel& m) { return m.FlashMode(); });
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    oxv_test::TempDir dir;
};

// Receives the four product texts in the order model, product, serial number and options. Each
// buffer has 300 bytes, more than the 256 bytes of a stored field.
struct Info {
    char f[4][300];
    ReturnStatus Get(cDataManager* d, int len) {
        // The fill leaves no zero byte behind, so a text that comes back without its terminator
        // cannot pass as a short string.
        std::memset(f, 'x', sizeof f);
        return d->GetFlashProductInfoData(f[0], f[1], f[2], f[3], len);
    }
};

TEST_F(FactoryTest, ProductInformationDefaultsCrcErrorsAndShortBlocks) {
    Connect(oxv_emu::Compact("B1234"));
    Info info;
    EXPECT_EQ(info.Get(device, 256), 0);
    EXPECT_STREQ(info.f[0], "OXV110");
    EXPECT_STREQ(info.f[2], "B1234");
    EXPECT_TRUE(device->ProductInfoRead());
    EXPECT_FALSE(InFlashMode());

    // With block 0 gone the read still succeeds and hands out placeholder texts, so a caller
    // cannot tell a blank unit by the status alone.
    unit->With([](oxv_emu::DeviceModel& m) { m.Blocks().Erase(0); });
    EXPECT_EQ(info.Get(device, 256), 0) << "no block 0";
    EXPECT_STREQ(info.f[0], "oxv2xx");
    EXPECT_STREQ(info.f[1], "noProduct");
    EXPECT_STREQ(info.f[2], "noSerial");
    EXPECT_STREQ(info.f[3], "noOption");
    // The length is the capacity of each buffer including the terminator: 4 leaves three
    // characters, so "noProduct" becomes "noP".
    EXPECT_EQ(info.Get(device, 4), 0);
    EXPECT_STREQ(info.f[0], "oxv");
    EXPECT_STREQ(info.f[1], "noP");

    // a short block: the fields it lacks are empty
    std::vector<std::uint8_t> shortBlock(300, 0);
    std::memcpy(shortBlock.data(), "MODEL", 5);
    // Fields start at multiples of 256. In a 300-byte block the product field has 300 - 256 = 44
    // bytes, enough for these 21 characters, while the serial number at 512 and the options at 768
    // lie past the end.
    std::memcpy(shortBlock.data() + 256, "PRODUCT-NO-TERMINATOR", 21);
    unit->With([&](oxv_emu::DeviceModel& m) { m.Blocks().Store(0, shortBlock); });
    EXPECT_EQ(info.Get(device, 256), 0);
    EXPECT_STREQ(info.f[0], "MODEL");
    EXPECT_STREQ(info.f[1], "PRODUCT-NO-TERMINATOR");
    EXPECT_STREQ(info.f[2], "");
    EXPECT_STREQ(info.f[3], "");

    // Overwrites byte 1 of the stored data, turning "MODEL" into "MXDEL", so the data no longer
    // agrees with its CRC.
    unit->With([](oxv_emu::DeviceModel& m) { m.Blocks().Corrupt(0, 1, 'X'); });
    EXPECT_EQ(info.Get(device, 256), 3005);
    EXPECT_STREQ(info.f[0], "MXDEL") << "the strings still come with a CRC error";

    EXPECT_EQ(device->GetFlashProductInfoData(nullptr, info.f[1], info.f[2], info.f[3], 10), 302);
    EXPECT_EQ(info.Get(device, 0), 302);
    char text[10];
    // Type 4 is one past the last field, yet the answer is 3005 and not 302, because block 0 is
    // still corrupt at this point.
    EXPECT_EQ(device->GetFlashProductInfoString(OXVBlock::ProductInfoType(4), text, 10), 3005)
        << "the read's failure comes first";
}

TEST_F(FactoryTest, SetProductInformationKeepsOtherFieldsAndCutsLongTexts) {
    Connect(oxv_emu::Compact("B1"));
    char model[] = "OXV110B", product[] = "P", serial[] = "S1", options[] = "OPT";
    ASSERT_EQ(device->SetFlashProductInfoData(model, product, serial, options), 0);
    char newSerial[] = "B777";
    // Changing one field must carry the other three over unchanged, since all four live together
    // in block 0.
    ASSERT_EQ(device->SetFlashProductInfoString(OXVBlock::SerialNumber, newSerial), 0);
    Info info;
    ASSERT_EQ(info.Get(device, 256), 0);
    EXPECT_STREQ(info.f[0], "OXV110B");
    EXPECT_STREQ(info.f[1], "P");
    EXPECT_STREQ(info.f[2], "B777");
    EXPECT_STREQ(info.f[3], "OPT");

    // 280 characters do not fit a 256-byte field, so 255 are kept and the last byte stays zero.
    // The 300-byte read buffer is larger than the field, so the cut can only come from storing.
    std::string longText(280, 'L');
    ASSERT_EQ(device->SetFlashProductInfoString(OXVBlock::Options, longText.data()), 0);
    char out[300];
    ASSERT_EQ(device->GetFlashProductInfoString(OXVBlock::Options, out, 300), 0);
    EXPECT_EQ(std::string(out), std::string(255, 'L'));
    // Looks at the raw block in the unit: four fields of 256 bytes make 1024, and the options, as
    // field 3, end at byte 3 * 256 + 255 = 1023.
    const auto stored = unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(0); });
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1024u);
    EXPECT_EQ((*stored)[3 * 256 + 255], 0) << "every field keeps its terminator";

    // Block 0 is intact here, so the bad type itself is reported, unlike the read of a corrupt
    // block.
    EXPECT_EQ(device->SetFlashProductInfoString(OXVBlock::ProductInfoType(4), newSerial), 302);
    EXPECT_EQ(device->SetFlashProductInfoString(OXVBlock::SerialNumber, nullptr), 302);
    EXPECT_EQ(device->SetFlashProductInfoData(model, nullptr, serial, options), 302);
    EXPECT_EQ(device->GetFlashProductInfoString(OXVBlock::ModelName, nullptr, 10), 302);
    EXPECT_FALSE(InFlashMode());
}

TEST_F(FactoryTest, BlockCopiesRoundTripThroughFiles) {
    Connect(oxv_emu::Compact("B1"));
    std::vector<std::uint8_t> block(700);
    // Because 13 is odd, the values do not repeat within 256 bytes, so a lost or shifted byte
    // changes the comparison.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13 + 1);
    unit->With([&](oxv_emu::DeviceModel& m) { m.Blocks().Store(5, block); });
    const std::string out = (dir.path() / "b5.bin").string();
    ASSERT_EQ(device->CopyCalProductInfoDataFromFlashToFile(5, out.c_str()), 0);
    // Block 5 goes out to a file and comes back as block 7, so the comparison covers both
    // directions at once.
    ASSERT_EQ(device->CopyCalProductInfoDataFromFileToFlash(7, out.c_str()), 0);
    EXPECT_EQ(unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(7); }), block);

    // A failed read leaves the file that was there.
    const std::string kept = (dir.path() / "kept.bin").string();
    oxv_test::WriteFileBytes(kept, "earlier copy");
    EXPECT_EQ(device->CopyCalProductInfoDataFromFlashToFile(9, kept.c_str()), 3303) << "no block 9";
    EXPECT_EQ(oxv_test::ReadFileBytes(kept), "earlier copy");
    // A source that does not exist and a destination whose directory does not exist both end in
    // 3003.
    EXPECT_EQ(device->CopyCalProductInfoDataFromFileToFlash(7, (dir.path() / "missing").string().c_str()), 3003);
    EXPECT_EQ(device->CopyCalProductInfoDataFromFlashToFile(5, (dir.path() / "no/dir/x").string().c_str()), 3003);
    const std::string big = (dir.path() / "big.bin").string();
    std::ofstream(big).put('x');
    // Extends a one-byte file to just over ten million bytes without having to write the content.
    std::filesystem::resize_file(big, 10000001);
    unit->ClearLogs();
    EXPECT_EQ(device->CopyCalProductInfoDataFromFileToFlash(7, big.c_str()), 3306);
    EXPECT_TRUE(unit->Commands().empty()) << "refused before anything is read or sent";
    // Block 20 is refused as a parameter, whereas block 9 above is a valid number with nothing
    // stored and gives 3303.
    EXPECT_EQ(device->CopyCalProductInfoDataFromFlashToFile(20, out.c_str()), 302);
    EXPECT_EQ(device->EraseCalProductInfoData(5), 0);
    EXPECT_FALSE(unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(5); }).has_value());
}

TEST_F(FactoryTest, BlockCopiesReplaceFilesWholeAndReadOnlyRegularFiles) {
    Connect(oxv_emu::Compact("B1"));
    // 5000 bytes exceed the 4096-byte limit set below, so the write breaks off after it has begun,
    // which is the case that could damage an existing file.
    std::vector<std::uint8_t> block(5000, 0x5A);
    unit->With([&](oxv_emu::DeviceModel& m) { m.Blocks().Store(5, block); });

    // A full disk (a file-size limit) keeps the earlier copy.
    const auto out = dir.path() / "b5.bin";
    oxv_test::WriteFileBytes(out, "earlier copy");
    {
        // The limit lasts for this scope only; the checks and file writes that follow need normal
        // file sizes again.
        oxv_test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(device->CopyCalProductInfoDataFromFlashToFile(5, out.c_str()), 3003);
    }
    EXPECT_EQ(oxv_test::ReadFileBytes(out), "earlier copy");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // A link at the path is replaced; the file it points to stays.
    oxv_test::TempDir elsewhere;
    const auto victim = elsewhere.path() / "victim.txt";
    oxv_test::WriteFileBytes(victim, "keep");
    const auto link = dir.path() / "link.bin";
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(device->CopyCalProductInfoDataFromFlashToFile(5, link.c_str()), 0);
    EXPECT_EQ(oxv_test::ReadFileBytes(victim), "keep");
    // The path now yields the block while the old target still reads "keep", so the path no longer
    // leads to that target.
    EXPECT_EQ(oxv_test::ReadFileBytes(link), std::string(block.begin(), block.end()));

    // A FIFO (it would block), a directory and a device are refused before anything is sent.
    const auto fifo = dir.path() / "fifo.bin";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    unit->ClearLogs();
    // /dev/zero never reaches an end, so reading it until the end of the file would not finish.
    for (const std::string& path : {fifo.string(), dir.path().string(), std::string("/dev/zero")}) {
        EXPECT_EQ(device->CopyCalProductInfoDataFromFileToFlash(7, path.c_str()), 3003) << path;
    }
    EXPECT_TRUE(unit->Commands().empty());
}

TEST_F(FactoryTest, FlashModeBracketAndMissingFlashes) {
    Connect(oxv_emu::Compact("B1"));
    cUSBController& usbc = *device->getUSBController();
    auto flash = std::make_unique<FlashDevice>(SystemFlash, &usbc, 4, false);
    // The page number must be fetched before the move below, after which the local pointer is
    // empty.
    const unsigned page = flash->UnprotectedStartPage();
    // Only the system flash is installed. The empty slots are what make the MFC flash calls below
    // answer 4200.
    device->InstallFlashStorage(std::move(flash), nullptr, nullptr, nullptr, nullptr);

    char data[256];
    // Gives all 256 bytes different values, so the comparison with the zeroed read buffer cannot
    // match by accident.
    for (int i = 0; i < 256; ++i) data[i] = static_cast<char>(i ^ 0x5A);
    char back[256] = {};

    unit->ClearLogs();
    // With no mode change skipped, the entry into flash mode fails, and the page write must then
    // not be attempted.
    FailModeChange(0);
    EXPECT_EQ(device->FlashWritePage(SystemFlash, page, data), 3006);
    EXPECT_EQ(Count(oxv_emu::kCmdWriteFlashPage), 0u) << "nothing done without flash mode";

    FailModeChange(1);  // the switch back after the write
    // The entry passes and the return fails, giving 3007 and not 3006: the caller learns that the
    // data was written but the bracket did not close. The count of 1 also covers the refused
    // attempt before it.
    EXPECT_EQ(device->FlashWritePage(SystemFlash, page, data), 3007);
    EXPECT_EQ(Count(oxv_emu::kCmdWriteFlashPage), 1u);
    ASSERT_EQ(device->FlashReadPage(SystemFlash, page, back), 0);
    EXPECT_EQ(std::memcmp(back, data, 256), 0) << "the write itself went through";
    EXPECT_FALSE(InFlashMode());

    std::uint32_t value = 0;
    EXPECT_EQ(device->FlashGetSize(SystemFlash, &value), 0);
    // The flash was built with size 4, which is in units of 1 << 20 bytes, so the answer is
    // 4194304.
    EXPECT_EQ(value, 4u << 20);
    EXPECT_EQ(device->FlashGetPageSize(SystemFlash, &value), 0);
    EXPECT_EQ(value, 256u);
    EXPECT_EQ(device->FlashGetSubSectorSize(MFCFlash, &value), 4200);
    EXPECT_EQ(device->FlashReadPage(MFCFlash, 0, back), 4200);
    bool exists = false;
    EXPECT_EQ(device->ExistFlashFile(SystemFlash, "x.bin", &exists), 9901) << "compact: no file system";
    EXPECT_EQ(device->AddFlashFile(MFCFlash, L"x", "x.bin", true), 4200);
    const unsigned char image[4] = {1, 2, 3, 4};
    EXPECT_EQ(device->AddFlashFileFromMemory(MFCFlash, image, 4, "x.bin", true), 4200);
    EXPECT_EQ(device->AddFlashFileFromMemory(SystemFlash, image, 4, "x.bin", true), 9901) << "compact: no file system";
    // The null image is reported before the absent file system, which would otherwise have given
    // 9901 as in the call above.
    EXPECT_EQ(device->AddFlashFileFromMemory(SystemFlash, nullptr, 4, "x.bin", true), 302);
    EXPECT_EQ(device->FlashReadPage(SystemFlash, page, nullptr), 302);
    EXPECT_EQ(device->GetFlashDirectory(SystemFlash, nullptr, 10), 302);

    std::string serial = "x";
    // Without a front end, reading its serial number succeeds and empties the string, but writing
    // one fails with 4200.
    EXPECT_EQ(device->GetMFCSerialNumber(serial), 0);
    EXPECT_EQ(serial, "") << "no front end";
    EXPECT_EQ(device->SetMFCSerialNumber("M1"), 4200);
    EXPECT_EQ(device->TestFlash(SystemFlash, 100), 9901);
    EXPECT_EQ(device->TestFlash(SystemFlash, 7), 0);
    EXPECT_FALSE(InFlashMode());
}

TEST_F(FactoryTest, StrongboxIsRefusedInPlaybackWithoutFlashTraffic) {
    unit = usb.Plug(oxv_emu::Compact("B1"));
    // A playback device object has no connection of its own, so the flash objects get this live
    // controller. Any command they sent would then show up in the unit's log.
    cUSBController controller;
    ASSERT_EQ(controller.Connect(0), 0);
    cDataManager::create(true, nullptr);
    device = cDataManager::use();
    auto flash = std::make_unique<FlashDevice>(SystemFlash, &controller, 4, false);
    // The box keeps working after the flash pointer is moved, because moving a unique_ptr hands
    // over ownership without relocating the object. It must be built first, while the local
    // pointer can still be dereferenced.
    auto box = std::make_unique<Strongbox>(controller, *flash, 4);
    device->InstallFlashStorage(std::move(flash), nullptr, nullptr, nullptr, std::move(box));
    unit->ClearLogs();
    std::vector<char> out(65280);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    std::uint64_t stamp = 0;
    EXPECT_EQ(device->ReadStrongbox(out.data(), &length), 9901);
    EXPECT_EQ(device->UpdateStrongbox("abc", 3), 9901);
    EXPECT_EQ(device->ReadStrongboxTimestamp(&stamp), 9901);
    EXPECT_EQ(device->UpdateStrongboxTimestamp(1), 9901);
    EXPECT_EQ(device->ClearStrongbox(), 9901);
    EXPECT_TRUE(unit->Commands().empty());
    // Removes the flash and the box while the local controller is still alive. TearDown destroys
    // the device object only after this body has ended, when the controller they were built on
    // would be gone.
    device->InstallFlashStorage(nullptr, nullptr, nullptr, nullptr, nullptr);
    controller.Disconnect();
}

TEST_F(FactoryTest, StrongboxRoundTripOnALiveUnit) {
    Connect(oxv_emu::Compact("B1"));
    cUSBController& usbc = *device->getUSBController();
    auto flash = std::make_unique<FlashDevice>(SystemFlash, &usbc, 4, false);
    auto box = std::make_unique<Strongbox>(usbc, *flash, 4);
    device->InstallFlashStorage(std::move(flash), nullptr, nullptr, nullptr, std::move(box));
    ASSERT_EQ(device->UpdateStrongbox("secret-blob", 11), 0);
    std::vector<char> out(65280);
    // The length goes in as the buffer's capacity and comes back as the number of bytes read, here
    // 65280 in and 11 out.
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(device->ReadStrongbox(out.data(), &length), 0);
    EXPECT_EQ(std::string(out.data(), length), "secret-blob");
    EXPECT_EQ(device->ReadStrongbox(out.data(), nullptr), 302);
    EXPECT_FALSE(InFlashMode());
}

TEST_F(FactoryTest, DownloadEntryChecksItsArgumentsAndKeepsTheTextWithoutABootLoader) {
    Connect(oxv_emu::Compact("B1"));
    char path[] = "/nonexistent.img";
    char text[100] = "caller";
    EXPECT_EQ(device->DownloadFW(nullptr, text), 302);
    EXPECT_EQ(device->DownloadFW(path, nullptr), 302);
    // With no boot loader on the bus the call gives up with 103 and leaves the caller's text as it
    // was.
    EXPECT_EQ(device->DownloadFW(path, text), 103);
    EXPECT_STREQ(text, "caller");
    usb.Plug(oxv_emu::BootDevice());
    // A zero wait keeps the test from pausing for the unit to re-enter as a boot device; one is
    // plugged in already.
    device->getUSBController()->SetFirmwareEntryWait(std::chrono::milliseconds(0));
    // Now that a boot loader is found, the call gets as far as the image file, which does not
    // exist, and the text reports the outcome as well as the status.
    EXPECT_EQ(device->DownloadFW(path, text), 3003);
    EXPECT_STREQ(text, "FAILED");
}

}  // namespace
