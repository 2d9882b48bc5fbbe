// The device object's connection lifecycle against emulated compact instruments: the connect
// sequence and its refusals (power-on self test, versions, boot loader), the state after the
// preset, runs with frame-descriptor changes, and disconnect.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "usb/ControlPacket.h"
#include "acquisition/IQConsumer.h"
#include "device/DataManager.h"
#include "device/NeutralProductObjects.h"
#include "emulator/Fixture.h"

namespace {

using namespace OXV_API;
using Id = ControlCommandId;

// The instrument's log holds raw 16-bit command numbers, so ids are converted before they are
// compared with it.
std::uint16_t Cmd(Id id) { return static_cast<std::uint16_t>(id); }

// Gives each test an emulated instrument and the device object connected to it. The tests judge
// the device object mostly from the other side, by the commands and register accesses the
// instrument logged, and clear those logs before the step they are interested in.
class ConnectionTest : public ::testing::Test {
protected:
    // The protocol errors are checked after the device object is destroyed, so that errors caused
    // by the closing traffic count too. Tests that loop over several instruments reset `unit`
    // themselves, and then there is nothing left to check here.
    void TearDown() override {
        cDataManager::destroy();
        cDataManager::SetProductFactoryForTesting(nullptr);
        if (unit) {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(unit->ProtocolErrors().empty()) << unit->ProtocolErrors().front();
        }
    }
    // Plugs `description`, makes a live device object and connects to index 0.
    ReturnStatus Connect(oxv_emu::InstrumentDescription description, bool initialize = true) {
        unit = usb.Plug(std::move(description));
        cDataManager::create();
        device = cDataManager::use();
        return device->Connect(0, initialize);
    }
    std::vector<std::uint16_t> CommandIds() const {
        std::vector<std::uint16_t> ids;
        for (const auto& c : unit->Commands()) ids.push_back(c.command);
        return ids;
    }
    // Position of the first `id` at or after `from`; the log's size when there is none.
    static std::size_t Find(const std::vector<std::uint16_t>& ids, Id id, std::size_t from = 0) {
        // `from` may equal the log's size, which lets searches be chained: if one id is missing, a
        // search that starts from its result also returns the size. It must not be larger than
        // that, or the start iterator would lie past the end.
        return static_cast<std::size_t>(std::find(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.end(), Cmd(id)) -
                                        ids.begin());
    }
    // The values written to the frame-descriptor register (compact map: register 67).
    std::vector<std::uint16_t> DescriptorWrites() const {
        std::vector<std::uint16_t> values;
        for (const auto& access : unit->RegisterLog()) {
            // Reads of the register are in the same log and are left out, so the result holds just
            // the ids written, in order.
            if (access.kind == oxv_emu::RegisterAccess::Write && access.address == 67) values.push_back(access.value);
        }
        return values;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    // Not owned, and set by Connect. It dangles after cDataManager::destroy(), so a test that
    // destroys the object has to fetch it again before using it.
    cDataManager* device = nullptr;
};

TEST_F(ConnectionTest, CompactConnectRunsTheSequenceAndPresets) {
    ASSERT_EQ(Connect(oxv_emu::Compact("B010203")), 0);
    EXPECT_EQ(cDataManager::CheckConnection(), 0);
    EXPECT_EQ(cDataManager::s_connectedDeviceID, 0);
    ASSERT_TRUE(device->HasProductObjects());

    // Identity and capabilities, then the self-test result, then the versions, then the
    // set-up, whose frame flush is the first run.
    const std::vector<std::uint16_t> ids = CommandIds();
    const std::size_t version = Find(ids, Id::GetVersion);
    const std::size_t post = Find(ids, Id::GetPOST);
    // Starts at the self-test query, so it finds the second version request and not the one that
    // read the identity. If the self test was never queried, both positions equal the log's size
    // and the `post` before `versionCheck` check fails.
    const std::size_t versionCheck = Find(ids, Id::GetVersion, post);
    const std::size_t run = Find(ids, Id::Run);
    const std::size_t stop = Find(ids, Id::Stop, run);
    // Covers a missing run as well: `stop` is searched from `run`, so without a run it is also the
    // log's size. This is fatal because the order checks below make sense only when the flush is
    // there.
    ASSERT_LT(stop, ids.size()) << "the flush runs and stops";
    EXPECT_LT(version, post);
    EXPECT_LT(post, versionCheck);
    EXPECT_LT(versionCheck, run);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), Cmd(Id::Run)), 1);
    // Nothing is tuned before the checks passed.
    const std::size_t firstWrite = Find(ids, Id::WriteRegisters);
    // Compared with the second version request, the last of the checks, so a register write any
    // earlier fails the test.
    EXPECT_GT(firstWrite, versionCheck);

    // The flush leaves its record length; the preset that follows every connect clears it.
    EXPECT_EQ(device->Preset(), 0);
    EXPECT_EQ(device->GetIQRecordLength(), 0);
    EXPECT_FALSE(device->GetGLQSpectrumEnabled());
    EXPECT_FALSE(device->GetGLQSpectrogramEnabled());
    EXPECT_EQ(device->GetLastAlignmentStatus(), 3004);
    double value = 0.0;
    // The getters report what the preset stored: 1.5 GHz and a reference level of 0.
    EXPECT_EQ(device->GetCenterFreq(&value), 0);
    EXPECT_EQ(value, 1.5e9);
    EXPECT_FALSE(device->CenterFreqCache().isDirty()) << "the preset tuned the default frequency";
    EXPECT_EQ(device->GetReferenceLevel(&value), 0);
    EXPECT_EQ(value, 0.0);
    bool needed = false;
    EXPECT_EQ(device->IsAlignmentNeeded(&needed), 0);
    EXPECT_TRUE(needed) << "never aligned";
    REFTIME_SRC source = 0;
    device->REFTIME_GetReferenceTimeSource(&source);
    EXPECT_EQ(source, 1) << "reference time from the system clock";

    std::uint8_t major = 0, minor = 0;
    EXPECT_EQ(device->GetFPGAVersion(&major, &minor), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 7);
    std::string serial;
    EXPECT_EQ(device->GetDeviceSerialNumber(&serial), 0);
    EXPECT_EQ(serial, "B010203");
}

TEST_F(ConnectionTest, PowerOnSelfTestFailuresMapToStatuses) {
    struct Case {
        std::vector<std::uint16_t> codes;
        ReturnStatus expected;
    };
    // The mapping is not one fixed offset. Codes 1 to 5 give 200 plus the code, while 6 and 7 give
    // 207 and 208, so 206 is never produced here. Code 0 and the codes above 7 fall back to 302.
    // With {6, 1} the answer is 207, not 201.
    const Case cases[] = {
        {{1}, 201}, {{2}, 202}, {{3}, 203}, {{4}, 204}, {{5}, 205},  {{6}, 207},
        {{7}, 208}, {{0}, 302}, {{8}, 302}, {{9}, 302}, {{6, 1}, 207},  // only the first record counts
    };
    for (const Case& c : cases) {
        oxv_emu::InstrumentDescription d = oxv_emu::Compact();
        d.postFailures = c.codes;
        EXPECT_EQ(Connect(d), c.expected) << "first code " << c.codes.front();
        // The log stays readable after the refused connect because the test holds the instrument
        // through its own shared_ptr.
        const std::vector<std::uint16_t> ids = CommandIds();
        EXPECT_EQ(Find(ids, Id::Run), ids.size()) << "no set-up after a failed self test";
        // Each case needs a new device object and a new instrument. The object is destroyed before
        // its instrument is unplugged, and `unit` is cleared so that TearDown does not look at the
        // unplugged one.
        cDataManager::destroy();
        usb.Unplug(unit);
        unit.reset();
    }
}

TEST_F(ConnectionTest, UnreadableSelfTestResultIsATransferError) {
    unit = usb.Plug(oxv_emu::Compact());
    // The fault needs a plugged instrument and has to be in place before the connect reads the
    // self-test result. The Connect helper does both steps in one go, so this test spells them
    // out.
    unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, Cmd(Id::GetPOST)});
    cDataManager::create();
    EXPECT_EQ(cDataManager::use()->Connect(0, true), 3002);
}

TEST_F(ConnectionTest, VersionsBelowTheMinimumCloseTheInstrument) {
    struct Case {
        std::uint8_t fpgaMajor, fpgaMinor, fwMajor, fwMinor;
        ReturnStatus expected;
    };
    // The major number decides first: firmware 2.0 passes although its minor 0 is below the 7 of
    // the minimum 1.7, and FPGA 0.9 is refused although its minor 9 is above the 0 of the minimum
    // 1.0. Firmware 1.6 has the right major and fails on the minor.
    const Case cases[] = {
        {1, 0, 1, 7, 0},    // the minimums themselves pass
        {3, 7, 1, 6, 102},  // controller firmware 1.6
        {0, 9, 2, 4, 102},  // FPGA 0.x
        {3, 7, 2, 0, 0},
    };
    for (const Case& c : cases) {
        oxv_emu::InstrumentDescription d = oxv_emu::Compact();
        d.fpgaMajor = c.fpgaMajor;
        d.fpgaMinor = c.fpgaMinor;
        d.fx3Major = c.fwMajor;
        d.fx3Minor = c.fwMinor;
        // Connects without initialization, which shows that the version check does not depend on
        // it.
        EXPECT_EQ(Connect(d, false), c.expected) << int(c.fwMajor) << "." << int(c.fwMinor);
        EXPECT_EQ(cDataManager::CheckConnection(), c.expected == 0 ? 0 : 101) << "102 closes the device";
        cDataManager::destroy();
        usb.Unplug(unit);
        unit.reset();
    }
}

TEST_F(ConnectionTest, NoInstrumentAndBootLoaderAreRefusedBeforeProductSetUp) {
    cDataManager::create();
    device = cDataManager::use();
    EXPECT_EQ(device->Connect(0, true), 101);
    EXPECT_EQ(cDataManager::s_connectedDeviceID, -1);
    // The failed object is dropped first, as the Connect helper below creates a new one.
    cDataManager::destroy();

    EXPECT_EQ(Connect(oxv_emu::BootDevice()), 102);
    // The object itself outlives the refusal and can still be queried; only the instrument is
    // closed.
    EXPECT_FALSE(device->HasProductObjects());
    EXPECT_EQ(cDataManager::CheckConnection(), 101);
}

TEST_F(ConnectionTest, AnInstrumentOnAUsb2PortIsRefusedAndClosed) {
    auto d = oxv_emu::Compact();
    d.usb2Link = true;
    EXPECT_EQ(Connect(d), 205);
    EXPECT_FALSE(device->HasProductObjects());
    EXPECT_EQ(cDataManager::CheckConnection(), 101) << "the device is closed";
}

TEST_F(ConnectionTest, DisconnectTwiceIsHarmless) {
    ASSERT_EQ(Connect(oxv_emu::Compact()), 0);
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_EQ(cDataManager::s_connectedDeviceID, -1);
    EXPECT_EQ(cDataManager::CheckConnection(), 101);
    // The flag stays set after the disconnect has finished, so it does not mean that one is still
    // under way.
    EXPECT_TRUE(device->IsDisconnecting());
    // Drops the traffic of the connect and the first disconnect, so that what is left in the log
    // can only come from the second one.
    unit->ClearLogs();
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_TRUE(unit->Commands().empty()) << "a closed device is not touched";
}

TEST_F(ConnectionTest, DisconnectWhileRunningStopsTheTransfer) {
    ASSERT_EQ(Connect(oxv_emu::Compact()), 0);
    ASSERT_EQ(device->Run(0), 0);
    // Fatal, because the check after the disconnect proves nothing unless a transfer was running.
    ASSERT_TRUE(unit->Running());
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_FALSE(unit->Running());
}

TEST_F(ConnectionTest, AdcTestModeKeepsFramesOfAnyDescriptorUntilItIsSwitchedOff) {
    ASSERT_EQ(Connect(oxv_emu::Compact()), 0);
    // Removes the settling wait of the mode change, which an emulated instrument does not need.
    device->SetADCTestModeSettleMs(0);
    // Dropping is the normal state after a connect. It is checked first so that the switch back at
    // the end is known to restore it.
    ASSERT_TRUE(device->getIQConsumer()->DropsInvalidFrames());
    ASSERT_EQ(device->DEBUG_SetADCTestMode(1), 0);
    EXPECT_FALSE(device->getIQConsumer()->DropsInvalidFrames());
    ASSERT_EQ(device->DEBUG_SetADCTestMode(0), 0);
    EXPECT_TRUE(device->getIQConsumer()->DropsInvalidFrames());
}

// ---- runs and tuning against the compact hardware model ----

TEST_F(ConnectionTest, RunHandsOutADescriptorIdAndRetunesOnlyWhenTheFrequencyChanged) {
    ASSERT_EQ(Connect(oxv_emu::Compact()), 0);
    // One full run and stop first, so that any tuning still pending is done and the next run
    // differs from it only by its id.
    ASSERT_EQ(device->Run(0), 0);
    ASSERT_EQ(device->Stop(), 0);
    const std::uint16_t first = device->CurrentDescriptorId();

    unit->ClearLogs();
    ASSERT_EQ(device->Run(0), 0);
    // Each run that starts from a stopped state takes the next id, even when nothing was retuned.
    EXPECT_EQ(device->CurrentDescriptorId(), first + 1);
    // Only the descriptor changes: invalid, then the new id; no LO lock wait.
    EXPECT_EQ(DescriptorWrites(), (std::vector<std::uint16_t>{0xFFFF, static_cast<std::uint16_t>(first + 1)}));
    const std::vector<std::uint16_t> ids = CommandIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), Cmd(Id::WaitForLOLock)), 0);

    // A run while frames flow re-arms only: no new id.
    ASSERT_EQ(device->Run(0), 0);
    EXPECT_EQ(device->CurrentDescriptorId(), first + 1);
    ASSERT_EQ(device->Stop(), 0);

    // Ids wrap from 0xFFFE to 1.
    device->SetDescriptorIdForTesting(0xFFFE);
    // The id after 0xFFFE is 1: 0xFFFF is the mark written while a change is in progress, so it
    // cannot serve as an id, and 0 is passed over too. Run(1) takes a new id just as a real run
    // does, but starts no transfer.
    ASSERT_EQ(device->Run(1), 0) << "prepare only";
    EXPECT_FALSE(unit->Running());
    EXPECT_EQ(device->CurrentDescriptorId(), 1);
}

TEST_F(ConnectionTest, RetuneWritesTheHardwareInsideOneDescriptorChange) {
    ASSERT_EQ(Connect(oxv_emu::Compact()), 0);
    // Taken after the connect, whose preset and flush have already used up ids, so the test
    // compares with this value and not with a fixed number.
    const std::uint16_t before = device->CurrentDescriptorId();
    unit->ClearLogs();
    ASSERT_EQ(device->SetCenterFreqUser(2.4e9), 0);
    EXPECT_FALSE(device->CenterFreqCache().isDirty());
    const std::vector<std::uint16_t> writes = DescriptorWrites();
    // Exactly two writes means that all steps of the retune share one change: 0xFFFF first, then
    // the new id. It also guarantees that both searches below find an entry.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes.front(), 0xFFFF);
    EXPECT_EQ(writes.back(), before + 1);
    // Between the two, the tuning itself went out (more register traffic than the two ids).
    const auto log = unit->RegisterLog();
    const auto isDescriptor = [](const oxv_emu::RegisterAccess& a) {
        return a.kind == oxv_emu::RegisterAccess::Write && a.address == 67;
    };
    const auto firstId = std::find_if(log.begin(), log.end(), isDescriptor);
    // Stepping past `firstId` is valid because two descriptor writes were asserted above.
    const auto secondId = std::find_if(firstId + 1, log.end(), isDescriptor);
    // A distance of 1 would mean that the two id writes were neighbours, with no tuning between
    // them.
    EXPECT_GT(secondId - firstId, 1);

    // The same frequency again: nothing reaches the instrument.
    unit->ClearLogs();
    EXPECT_EQ(device->SetCenterFreqUser(2.4e9), 0);
    EXPECT_TRUE(unit->Commands().empty());
}

}  // namespace

namespace {

// A hardware model for a generation whose own model is not part of the build.
class MinimalHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    // As the getters return the addresses of members, the settings can be changed by the caller
    // and last as long as the model does.
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double, bool, double) override { return 0; }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
};

void LargerProductDoubles(cDataManager& device, Product_e product) {
    // A fatal assertion leaves only this function, not the test that triggered it. With a wrong
    // product the device object would get no product objects, and the test would be marked as
    // failed.
    ASSERT_EQ(product, ProductOXV200);
    auto hw = std::make_unique<MinimalHW>();
    // The calibration object refers to the model, so it is built while `hw` still owns it; the
    // move below does not change the model's address.
    auto calibration = std::make_unique<NeutralCalibration>(device, device.getRF(), *hw, *device.getUSBController());
    auto diagnostics = std::make_unique<NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::make_unique<DataManagerProduct>(), std::move(calibration),
                             std::move(diagnostics));
}

TEST_F(ConnectionTest, LargerSeriesWithUnmountableCalibrationFilesConnectsAndSaysWhy) {
    // Set before the connect, which calls the factory; TearDown removes it again.
    cDataManager::SetProductFactoryForTesting(&LargerProductDoubles);
    ASSERT_EQ(Connect(oxv_emu::Larger()), 0) << "blank flash: no file system to mount";
    // The connect reports success, so the error string is the only place in this test where the
    // failed mount can be seen. Only part of the text is compared, which leaves room for further
    // detail around it.
    EXPECT_NE(device->GetCalibrationErrorString().find("Calibration files could not be mounted"), std::string::npos)
        << device->GetCalibrationErrorString();
    EXPECT_EQ(device->Disconnect(), 0);
}

}  // namespace
