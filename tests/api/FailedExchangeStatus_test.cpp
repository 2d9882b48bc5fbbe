// Calls one of whose own command exchanges fails, through the public header against emulated
// units: the call answers the transfer failure (3002) where it used to answer something else
// (a connect that stayed half open, a self test's "Failed", register access's "Failed to access
// hardware"), keeps nothing it built on the failure, and the same call answers 0 once the fault
// has passed. The IQ block reads after a start that failed answer that failure, never an older
// record.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "emulator/FaultPlan.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "measurements/MeasurementManager.h"
#include "shared/FlashCacheManager.h"
#include "support/HangGuard.h"
#include "support/IFStreamRig.h"
#include "support/TempDir.h"

namespace {

using oxv_emu::ReplyFault;

constexpr ReturnStatus kTransferError = 3002;
constexpr ReturnStatus kFailedToAccessHardware = 3012;
constexpr std::uint16_t kAnyCommand = 0;

ReplyFault Fault(ReplyFault::Kind kind, std::uint16_t command, int skip = 0, int count = 1) {
    ReplyFault f{kind, command, 7, skip, count};
    return f;
}

const ReplyFault::Kind kKinds[] = {ReplyFault::ErrorStatus, ReplyFault::Timeout, ReplyFault::Lost};

struct Unit {
    const char* name;
    std::function<oxv_emu::InstrumentDescription()> describe;
};

const Unit kUnits[] = {
    {"compact", [] { return oxv_emu::Compact("B850001"); }},
    {"larger", [] { return oxv_emu::LargerUnit(oxv_emu::LargerRange::Max18GHz, true, 9, "C850001"); }},
};

// The aux monitor stays off, so that no poll of its own takes a fault meant for the call.
class FailedExchangeStatus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(AUX_DATA_SetEnableOnConnect(false), 0); }
    void Plug(const Unit& u) {
        DEVICE_Disconnect();
        if (unit) usb.Unplug(unit);
        unit = usb.Plug(u.describe());
    }
    void TearDown() override {
        if (unit) unit->Faults().Clear();
        DEVICE_Stop();
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_EQ(AUX_DATA_SetEnableOnConnect(true), 0);
    }
    // The position, among the register reads since the logs were cleared, of the first read of
    // register `address`.
    int ReadOf(std::uint16_t address) const {
        int reads = 0;
        for (const oxv_emu::CommandRecord& c : unit->Commands()) {
            if (c.command != oxv_emu::kCmdReadRegisters) continue;
            // sequence, length, command, count, then the addresses
            if (c.request.size() > 4 && c.request[4] == address) return reads;
            ++reads;
        }
        return -1;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// A connect whose own register read fails (the first, and one of the unit's set-up before any
// thread of the connection runs): it answers the failure and nothing stays connected.
TEST_F(FailedExchangeStatus, AConnectWhoseReadFailedAnswersItAndLeavesNothingConnected) {
    constexpr std::uint16_t kTimeStampHighWord = 0x4F;
    for (const Unit& u : kUnits) {
        Plug(u);
        unit->ClearLogs();
        ASSERT_EQ(DEVICE_Connect(0), 0) << u.name;
        const int latched = ReadOf(kTimeStampHighWord);
        ASSERT_GT(latched, 2) << u.name << ": the connect latches the time stamp after its set-up";
        ASSERT_EQ(DEVICE_Disconnect(), 0);
        for (const int read : {0, latched / 2}) {
            for (const ReplyFault::Kind kind : kKinds) {
                SCOPED_TRACE(std::string(u.name) + ", read " + std::to_string(read) + ", fault " +
                             std::to_string(kind));
                unit->Faults().Add(Fault(kind, oxv_emu::kCmdReadRegisters, read));
                EXPECT_EQ(DEVICE_Connect(0), kTransferError);
                EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u) << "the read was made";
                unit->Faults().Clear();
                double centre = 0;
                EXPECT_EQ(CONFIG_GetCenterFreq(&centre), 101) << "no half-open device";
                EXPECT_EQ(DEVICE_Connect(0), 0) << "the next connect starts afresh";
                EXPECT_EQ(DEVICE_Disconnect(), 0);
            }
        }
    }
}

// A self test whose register reads fail has measured the link, not the unit.
TEST_F(FailedExchangeStatus, ASelfTestWhoseExchangeFailedAnswersTheTransferFailure) {
    struct Case {
        const Unit& unit;
        std::int32_t test;
    };
    const Case cases[] = {{kUnits[0], 2}, {kUnits[1], 0}};  // the temperature; the FPGA registers
    for (const Case& c : cases) {
        Plug(c.unit);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        for (const ReplyFault::Kind kind : kKinds) {
            SCOPED_TRACE(std::string(c.unit.name) + ", test " + std::to_string(c.test) + ", fault " +
                         std::to_string(kind));
            std::int32_t result = -1;
            ASSERT_EQ(EST_RunTest(c.test, &result), 0) << "the clean test";
            ASSERT_EQ(result, 0);
            unit->Faults().Add(Fault(kind, oxv_emu::kCmdReadRegisters, 0, -1));
            unit->ClearLogs();
            EXPECT_EQ(EST_RunTest(c.test, &result), kTransferError);
            EXPECT_EQ(result, 1) << "the test failed";
            unit->Faults().Clear();
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

// Register access: a single register's read or write that failed is a transfer failure; a list
// that could not be read keeps its own answer.
TEST_F(FailedExchangeStatus, RegisterAccessAnswersAFailedExchange) {
    constexpr std::uint32_t kScratch = 0x0060;
    struct Case {
        const char* name;
        std::function<ReturnStatus()> call;
        ReturnStatus failed;
    };
    std::uint32_t value = 0;
    std::uint32_t addresses[2] = {kScratch, 0x0001};
    std::uint32_t values[2] = {};
    const Case cases[] = {
        {"GetRegisterValue", [&] { return GetRegisterValue(kScratch, &value); },
         kTransferError},
        {"SetRegisterValue", [&] { return SetRegisterValue(kScratch, 0x0100); },
         kTransferError},
        {"DeviceGetRegisterValue FPGA", [&] { return DeviceGetRegisterValue(0, kScratch, &value); }, kTransferError},
        {"DeviceGetRegisterValue battery", [&] { return DeviceGetRegisterValue(2, 0x01, &value); }, kTransferError},
        {"DeviceSetRegisterValue FPGA", [&] { return DeviceSetRegisterValue(0, kScratch, 0x0100); }, kTransferError},
        {"GetRegisterValues", [&] { return GetRegisterValues(addresses, values, 2, 1); },
         kFailedToAccessHardware},
    };
    for (const Unit& u : kUnits) {
        Plug(u);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        for (const Case& c : cases) {
            for (const ReplyFault::Kind kind : kKinds) {
                SCOPED_TRACE(std::string(u.name) + ", " + c.name + ", fault " + std::to_string(kind));
                ASSERT_EQ(c.call(), 0) << "the clean call";
                unit->Faults().Add(Fault(kind, kAnyCommand));  // the call's first exchange
                EXPECT_EQ(c.call(), c.failed);
                EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u);
                unit->Faults().Clear();
            }
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

// Switching the frequency reference while every read of the lock detector fails: the wait
// ends at the first failed poll with the transfer failure, in a few dozen exchanges (it used to
// poll for its whole 5 s bound, tens of thousands of them); the reference then switches cleanly.
TEST_F(FailedExchangeStatus, AReferenceSwitchWhosePollFailsEndsWithTheFailure) {
    constexpr std::size_t kFewReads = 100;  // the switch and its fall-back, each stopping at a failed read
    for (const Unit& u : kUnits) {
        Plug(u);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        for (const ReplyFault::Kind kind : {ReplyFault::ErrorStatus, ReplyFault::WrongSequence}) {
            for (const FREQREF_SOURCE source : {FREQREF_SOURCE(1), FREQREF_SOURCE(0)}) {
                SCOPED_TRACE(std::string(u.name) + ", source " + std::to_string(source) + ", fault " +
                             std::to_string(kind));
                ASSERT_EQ(CONFIG_SetFrequencyReferenceSource(source == 1 ? 0 : 1), 0) << "from the other source";
                unit->ClearLogs();
                unit->Faults().Add(Fault(kind, oxv_emu::kCmdReadRegisters, 0, -1));
                EXPECT_EQ(CONFIG_SetFrequencyReferenceSource(source), kTransferError);
                unit->Faults().Clear();
                std::size_t reads = 0;
                for (const oxv_emu::CommandRecord& c : unit->Commands()) reads += c.command == oxv_emu::kCmdReadRegisters;
                EXPECT_LE(reads, kFewReads) << "the wait polls no further after a failed read";
                EXPECT_EQ(CONFIG_SetFrequencyReferenceSource(source), 0) << "clean again";
            }
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

// An IQ stream of a set length whose retune reached nothing (every register write lost): the
// frames that follow are of no settings in force, so its blocks are flagged, count toward
// nothing and the stream cannot fill its length; it ends at its length + 200 ms with 1211,
// told by IQSTREAM_GetEnabled and IQSTREAM_Stop. The same stream after a good start fills its
// length, unflagged but for its first blocks, and ends with 0.
TEST_F(FailedExchangeStatus, AStreamWhoseRetuneReachedNothingEndsWithTheFailure) {
    constexpr int kLengthMs = 400;
    constexpr ReturnStatus kGotNoValidFrames = 1211;
    constexpr std::uint32_t kFlagged = 0x8000;  // IQSTRM_STATUS_FLAGGED_DISCONTINUITY
    for (const Unit& u : kUnits) {
        Plug(u);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
        ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
        ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
        int size = 0;
        ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
        double bandwidth = 0, rate = 0;
        ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
        const double lengthSamples = rate * kLengthMs / 1000.0;
        std::vector<Cplx32> block(static_cast<std::size_t>(size));
        // Reads until the stream ends and what it left: the samples of its unflagged blocks, and
        // its end's status.
        const auto readToTheEnd = [&](double* unflagged) {
            *unflagged = 0;
            bool enabled = true;
            ReturnStatus status = 0;
            const bool ended = oxv_test::WaitUntil(
                [&] {
                    int got = 0;
                    IQSTRMIQINFO info{};
                    if (IQSTREAM_GetIQData(block.data(), &got, &info) == 0 && (info.acqStatus & kFlagged) == 0) {
                        *unflagged += got;
                    }
                    status = IQSTREAM_GetEnabled(&enabled);
                    return !enabled;
                },
                oxv_test::kHangGuard);
            EXPECT_TRUE(ended) << "the stream ends";
            for (int got = 1; got > 0;) {  // what it left to read
                IQSTRMIQINFO info{};
                got = 0;
                if (IQSTREAM_GetIQData(block.data(), &got, &info) != 0) break;
                if ((info.acqStatus & kFlagged) == 0) *unflagged += got;
            }
            return status;
        };
        for (const bool lost : {true, false}) {
            SCOPED_TRACE(std::string(u.name) + (lost ? ", retune lost" : ", clean"));
            ASSERT_EQ(IQSTREAM_SetClientOutputLength(kLengthMs), 0);
            ASSERT_EQ(IQSTREAM_Start(), 0);
            ASSERT_EQ(DEVICE_Run(), 0);
            if (lost) {
                unit->Faults().Add(Fault(ReplyFault::Lost, oxv_emu::kCmdWriteRegisters, 0, -1));
                unit->Faults().Add(Fault(ReplyFault::Lost, oxv_emu::kCmdWriteRegistersOverlapped, 0, -1));
                EXPECT_EQ(CONFIG_SetCenterFreq(1.001e9), kTransferError);
                unit->Faults().Clear();
            }
            double unflagged = 0;
            const ReturnStatus end = readToTheEnd(&unflagged);
            if (lost) {
                EXPECT_EQ(end, kGotNoValidFrames);
                EXPECT_LT(unflagged, lengthSamples / 2) << "nothing after the retune is the stream's data";
                EXPECT_EQ(IQSTREAM_Stop(), kGotNoValidFrames);
            } else {
                EXPECT_EQ(end, 0);
                EXPECT_GT(unflagged, lengthSamples / 2) << "its length, unflagged but for its start";
                EXPECT_EQ(IQSTREAM_Stop(), 0);
            }
            EXPECT_EQ(DEVICE_Stop(), 0);
        }
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

// The IQ block reads after an acquisition whose start failed: no record is of it, and the one
// before is not handed back in its place; the next good start gives a record again.
TEST_F(FailedExchangeStatus, IQBlockReadsAfterAFailedAcquireAnswerItsFailure) {
    constexpr int kLength = 4096;
    for (const Unit& u : kUnits) {
        Plug(u);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
        const auto acquireAndRead = [&](ReturnStatus expected) {
            bool ready = false;
            if (expected == 0) {
                ASSERT_EQ(IQBLK_WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), 0);
                ASSERT_TRUE(ready);
            } else {
                EXPECT_EQ(IQBLK_WaitForIQDataReady(50, &ready), expected);
                EXPECT_FALSE(ready);
            }
            std::vector<float> iq(2 * kLength);
            int count = -1;
            EXPECT_EQ(IQBLK_GetIQData(iq.data(), &count, kLength), expected);
            EXPECT_EQ(count, expected == 0 ? kLength : 0);
            IQBLK_ACQINFO info{};
            EXPECT_EQ(IQBLK_GetIQAcqInfo(&info), expected);
            EXPECT_EQ(DEVICE_Stop(), 0);
        };
        for (const ReplyFault::Kind kind : kKinds) {
            SCOPED_TRACE(std::string(u.name) + ", Run fault " + std::to_string(kind));
            ASSERT_EQ(IQBLK_AcquireIQData(), 0);
            acquireAndRead(0);  // a good record is held
            unit->Faults().Add(Fault(kind, oxv_emu::kCmdRun));
            EXPECT_EQ(IQBLK_AcquireIQData(), kTransferError);
            unit->Faults().Clear();
            acquireAndRead(kTransferError);
            ASSERT_EQ(IQBLK_AcquireIQData(), 0);
            acquireAndRead(0);
        }
        EXPECT_EQ(DEVICE_Stop(), 0);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

}  // namespace

// A trace whose Run exchange fails tells that failure to the next call that concerns it,
// however the caller's calls fall against the measurement thread: a trace still under way
// answers the caller's AcquireTrace through its wait; one that has already ended answers it
// at once, instead of a fresh trace taking its place unseen. Then a clean trace.
TEST_F(FailedExchangeStatus, ATraceWhoseRunFailedTellsItToTheNextCall) {
    for (const Unit& u : kUnits) {
        Plug(u);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
        OXV_API::MeasurementManager& manager = *OXV_API::cDataManager::use()->getMeasurementManager();
        for (const bool ended : {true, false}) {
            for (const ReplyFault::Kind kind : kKinds) {
                SCOPED_TRACE(std::string(u.name) + (ended ? ", after the trace's end" : ", beside the trace") +
                             ", fault " + std::to_string(kind));
                unit->Faults().Add(Fault(kind, oxv_emu::kCmdRun));
                ASSERT_EQ(DEVICE_Run(), 0) << "the trace starts on its own thread";
                if (ended) {
                    ASSERT_EQ(manager.AtTraceBoundary([] { return ReturnStatus{0}; }), 0);
                    EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u) << "the trace sent its Run";
                }
                bool ready = true;
                ReturnStatus status = SPECTRUM_AcquireTrace();
                if (status == 0) status = SPECTRUM_WaitForTraceReady(oxv_test::kHangGuardMs, &ready);
                EXPECT_EQ(status, kTransferError);
                unit->Faults().Clear();
                EXPECT_EQ(DEVICE_Stop(), 0);
                ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
                EXPECT_EQ(SPECTRUM_WaitForTraceReady(oxv_test::kHangGuardMs, &ready), 0);
                EXPECT_TRUE(ready) << "the next trace";
                EXPECT_EQ(DEVICE_Stop(), 0);
            }
        }
        EXPECT_EQ(SPECTRUM_SetEnable(false), 0);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
    }
}

// A calibration save whose write-back to the flash file system fails once it has begun erasing
// (the erase of the header's sub-sector, the table's page, the header's page): the save
// answers the flash write failure, and the next save writes the file system back whole, so a
// fresh connection mounts it and finds the file again. (The failure used to leave the flash
// without a header: every later save, and every mount, answered 3216.)
TEST_F(FailedExchangeStatus, AFlashSaveCutShortIsWrittenBackByTheNext) {
    constexpr ReturnStatus kFlashWriteFailure = 3418;
    const oxv_test::TempDir dir;
    OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache");
    struct Cut {
        const char* what;
        std::uint16_t command;
        int skip;
    };
    const Cut cuts[] = {
        {"the erase", oxv_emu::kCmdEraseFlashSubSectors, 0},
        {"the table", oxv_emu::kCmdWriteFlashPage, 1},
        {"the header", oxv_emu::kCmdWriteFlashPage, 2},
    };
    Plug({"larger, front end", [] { return oxv_emu::LargerUnit(oxv_emu::LargerRange::Max18GHz, true, 9, "C850002"); }});
    ASSERT_EQ(DEVICE_Connect(0), 0);
    ASSERT_EQ(MountFlash(SystemFlash, true), 0);
    double frequencies[2] = {1e9, 2e9};
    int levels[2] = {3, 4};
    const auto save = [&] { return CAL_LO1MFCLevel_SaveCalData(2, frequencies, levels); };
    for (const Cut& cut : cuts) {
        for (const ReplyFault::Kind kind : kKinds) {
            SCOPED_TRACE(std::string(cut.what) + ", fault " + std::to_string(kind));
            ASSERT_EQ(save(), 0) << "the clean save";
            unit->Faults().Add(Fault(kind, cut.command, cut.skip));
            ++levels[0];
            EXPECT_EQ(save(), kFlashWriteFailure);
            EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u);
            unit->Faults().Clear();
            EXPECT_EQ(save(), 0) << "the next save";
            ASSERT_EQ(DEVICE_Disconnect(), 0);
            ASSERT_EQ(DEVICE_Connect(0), 0);
            EXPECT_EQ(MountFlash(SystemFlash, false), 0) << "a fresh connection mounts it";
            int count = 0;
            double* savedFrequencies = nullptr;
            int* savedLevels = nullptr;
            ASSERT_EQ(CAL_LO1MFCLevel_GetCalData(&count, &savedFrequencies, &savedLevels), 0);
            ASSERT_EQ(count, 2);
            EXPECT_EQ(savedLevels[0], levels[0]) << "the file read back at connect is the last one saved";
            std::free(savedFrequencies);
            std::free(savedLevels);
        }
    }
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    OXV_API::FlashCacheManager::SetCacheRootOverride({});
}

// A product-information field set over a read of the block that failed: the other three fields
// are unknown, so the block stays as it was and the set answers the failure; once the fault
// has passed the set replaces the one field and keeps the other three.
TEST_F(FailedExchangeStatus, AProductInfoFieldSetOverAFailedReadLeavesTheBlockAsItWas) {
    struct Read {
        const char* what;
        std::uint16_t command;
        ReturnStatus status;  // "Cal Config Header Read", "Cal Config Data Read"
    };
    const Read reads[] = {{"the header", oxv_emu::kCmdReadBlockDataHeader, 3303},
                          {"the data", oxv_emu::kCmdReadBlockData, 3304}};
    for (const Unit& u : kUnits) {
        Plug(u);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        const auto block = [&] {
            return unit->With([](oxv_emu::DeviceModel& m) { return m.Blocks().Load(0).value_or(std::vector<std::uint8_t>{}); });
        };
        const std::vector<std::uint8_t> stored = block();
        ASSERT_EQ(stored.size(), 1024u);
        for (const Read& read : reads) {
            for (const ReplyFault::Kind kind : kKinds) {
                SCOPED_TRACE(std::string(u.name) + ", " + read.what + ", fault " + std::to_string(kind));
                unit->Faults().Add(Fault(kind, read.command));
                const ReturnStatus status = SetFlashProductInfoString(ProductInfoOptions, "changed");
                EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u);
                unit->Faults().Clear();
                EXPECT_EQ(status, read.status);
                EXPECT_EQ(block(), stored) << "the block was rewritten over a failed read";
            }
        }
        ASSERT_EQ(SetFlashProductInfoString(ProductInfoOptions, "changed"), 0);
        const std::vector<std::uint8_t> changed = block();
        ASSERT_EQ(changed.size(), 1024u);
        EXPECT_EQ(std::vector<std::uint8_t>(changed.begin(), changed.begin() + 768),
                  std::vector<std::uint8_t>(stored.begin(), stored.begin() + 768));
        EXPECT_STREQ(reinterpret_cast<const char*>(changed.data() + 768), "changed");
        ASSERT_EQ(DEVICE_Disconnect(), 0);
    }
}
