// The reads of the public header against an emulated unit whose replies go wrong: every kind of
// reply fault gives a failure status or the named failure value, never a number the unit did
// not send, and once the fault has passed the same call gives the unit's own answer. Replies
// that come seconds late keep failing the reads made while they still block the unit, and are
// never taken for a later read's answer.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "emulator/Fixture.h"
#include "emulator/FaultPlan.h"
#include "OXV_API.h"
#include "support/HangGuard.h"

namespace {

using oxv_emu::ReplyFault;

constexpr double kUnitCelsius = 41.5;  // a multiple of the compact sensor's 1/16 degree
constexpr std::uint16_t kAnyCommand = 0;
constexpr std::uint16_t kReadRegisters = 4;
constexpr std::uint16_t kGetVersion = 3;
constexpr std::uint16_t kTransferError = 3002;

// What a read call answered: its status and its value as text ("" for none).
struct Answer {
    ReturnStatus status = 0;
    std::string value;
};

struct ReadCase {
    const char* name;
    std::uint16_t command;  // the command whose first exchange in the call is faulted
    std::function<Answer()> call;
    Answer truth;   // what the unit says: 41.5 degrees, FPGA 3.7, controller firmware 2.4
    bool valueOnly;  // GetDeviceTemperature has no status: its failure is the failure value
};

Answer Temperature() {
    const double celsius = GetDeviceTemperature();
    return {0, celsius == DEVICE_TEMPERATURE_UNKNOWN ? std::string("unknown") : std::to_string(celsius)};
}

Answer OverTemperature() {
    bool over = true;
    const ReturnStatus status = DEVICE_GetOverTemperatureStatus(&over);
    return {status, status == 0 ? (over ? "over" : "not over") : ""};
}

Answer Text(ReturnStatus (*read)(char*)) {
    char text[DEVICE_TEXT_LEN] = "stale";
    const ReturnStatus status = read(text);
    return {status, text};
}

const ReadCase kReads[] = {
    {"temperature, its first exchange", kAnyCommand, Temperature, {0, std::to_string(kUnitCelsius)}, true},
    {"temperature, its register read", kReadRegisters, Temperature, {0, std::to_string(kUnitCelsius)}, true},
    {"over-temperature status", kReadRegisters, OverTemperature, {0, "not over"}, false},
    {"FPGA version", kReadRegisters, [] { return Text(DEVICE_GetFPGAVersion); }, {0, "V3.7"}, false},
    {"controller firmware version", kGetVersion, [] { return Text(DEVICE_GetFWVersion); }, {0, "V2.4"}, false},
};

struct FaultCase {
    const char* name;
    ReplyFault fault;
};

ReplyFault Fault(ReplyFault::Kind kind) {
    ReplyFault f;
    f.kind = kind;
    f.status = 7;                                    // ErrorStatus
    f.delay = std::chrono::milliseconds(700);        // Delayed: past the host's 500 ms wait
    f.word = 3;                                      // Truncate: the header without its status
    return f;
}

const FaultCase kFaults[] = {
    {"reply never comes", Fault(ReplyFault::Timeout)},
    {"command lost", Fault(ReplyFault::Lost)},
    {"error status", Fault(ReplyFault::ErrorStatus)},
    {"another sequence number", Fault(ReplyFault::WrongSequence)},
    {"another command id", Fault(ReplyFault::WrongCommand)},
    {"reply after the wait", Fault(ReplyFault::Delayed)},
    {"truncated reply", Fault(ReplyFault::Truncate)},
};

class FailedReads : public ::testing::Test {
protected:
    void SetUp() override { DEVICE_Disconnect(); }
    void TearDown() override { DEVICE_Disconnect(); }

    std::shared_ptr<oxv_emu::Instrument> ConnectCompact() {
        auto unit = usb.Plug(oxv_emu::Compact("B000085"));
        unit->SetTemperature(kUnitCelsius);
        const ReturnStatus connected = DEVICE_Connect(0);
        EXPECT_EQ(connected, 0) << DEVICE_GetErrorString(connected);
        return unit;
    }

    // The call answers the failure: a failure status with no value, or (without a status)
    // the failure value.
    static void ExpectFailure(const ReadCase& read, const Answer& got) {
        if (read.valueOnly) {
            EXPECT_EQ(got.value, "unknown");
        } else {
            EXPECT_NE(got.status, 0);
            EXPECT_EQ(got.value, "") << "status " << got.status;
        }
    }

    static void ExpectTruth(const ReadCase& read, const Answer& got) {
        EXPECT_EQ(got.status, read.truth.status);
        EXPECT_EQ(got.value, read.truth.value);
    }

    oxv_emu::UsbEmulator usb;
};

TEST_F(FailedReads, EachReplyFaultGivesTheFailureThenTheNextCallTheUnitsAnswer) {
    auto unit = ConnectCompact();
    ASSERT_TRUE(unit);
    for (const ReadCase& read : kReads) {
        SCOPED_TRACE(read.name);
        ExpectTruth(read, read.call());  // clean
        for (const FaultCase& row : kFaults) {
            SCOPED_TRACE(row.name);
            ReplyFault fault = row.fault;
            fault.command = read.command;
            unit->Faults().Add(fault);
            ExpectFailure(read, read.call());
            unit->Faults().Clear();
            // A delayed reply has come by the time the next reply does (the unit answers in
            // order), and its old sequence number keeps it from passing for this answer.
            ExpectTruth(read, read.call());
        }
    }
}

TEST_F(FailedReads, OverTemperatureIsTheTransferErrorWhenTheSensorCannotBeRead) {
    auto unit = ConnectCompact();
    ASSERT_TRUE(unit);
    ReplyFault fault = Fault(ReplyFault::Lost);
    fault.command = kReadRegisters;
    unit->Faults().Add(fault);
    bool over = true;
    EXPECT_EQ(DEVICE_GetOverTemperatureStatus(&over), kTransferError);
    EXPECT_TRUE(over) << "nothing written on failure";
    unit->SetTemperature(70.0);
    EXPECT_EQ(DEVICE_GetOverTemperatureStatus(&over), 0);
    EXPECT_TRUE(over);
}

// An engineering value read whose exchanges fail on every attempt hands back no reading: NaN
// for a number (0.0 is a voltage the unit can report), the neutral false for a flag (it has no
// value the unit cannot give); without a device object the neutral value. Once the fault is
// gone the reading is the unit's again.
TEST_F(FailedReads, EngineeringValuesWhoseEveryAttemptFailedAreNoReading) {
    EXPECT_EQ(ReadVoltage(0), 0.0) << "without a device object";
    auto unit = ConnectCompact();
    ASSERT_TRUE(unit);
    const double clean = ReadVoltage(0);
    ASSERT_TRUE(std::isfinite(clean));
    ASSERT_NE(clean, 0.0) << "the unit reads a supply voltage";
    ReplyFault fault = Fault(ReplyFault::ErrorStatus);
    fault.command = kAnyCommand;
    fault.count = -1;
    unit->Faults().Add(fault);
    EXPECT_TRUE(std::isnan(ReadVoltage(0)));
    EXPECT_FALSE(GetRefClkLocked());
    unit->Faults().Clear();
    EXPECT_EQ(ReadVoltage(0), clean);
}

// Two reads whose replies come 5 s late, with time-outs that take the host's whole wait: the
// unit answers in order, so the reads made while those replies still block it fail too; once
// they have come, they are discarded by their sequence numbers and the reads answer the truth.
TEST_F(FailedReads, RepliesSecondsLateFailEveryReadUntilTheyHaveComeAndAreThenDiscarded) {
    auto unit = ConnectCompact();
    ASSERT_TRUE(unit);
    unit->Faults().SetRealTimeouts(true);
    ReplyFault late = Fault(ReplyFault::Delayed);
    late.command = kReadRegisters;
    late.count = 2;
    late.delay = std::chrono::seconds(5);
    unit->Faults().Add(late);
    const auto sent = std::chrono::steady_clock::now();

    EXPECT_EQ(GetDeviceTemperature(), DEVICE_TEMPERATURE_UNKNOWN);
    char fpga[DEVICE_TEXT_LEN] = "stale";
    EXPECT_NE(DEVICE_GetFPGAVersion(fpga), 0);
    EXPECT_STREQ(fpga, "");

    // Reads sent while the late replies still block the unit fail (a read whose 500 ms wait
    // ends before the second late reply is due cannot get its answer).
    const auto blockedUntil = sent + std::chrono::milliseconds(4000);
    if (std::chrono::steady_clock::now() < blockedUntil) {
        EXPECT_EQ(GetDeviceTemperature(), DEVICE_TEMPERATURE_UNKNOWN);
    }
    if (std::chrono::steady_clock::now() < blockedUntil) {
        bool over = true;
        EXPECT_EQ(DEVICE_GetOverTemperatureStatus(&over), kTransferError);
    }

    // Reads keep failing until the late replies have come, then give the unit's own answers.
    double celsius = DEVICE_TEMPERATURE_UNKNOWN;
    while (celsius == DEVICE_TEMPERATURE_UNKNOWN) {
        ASSERT_LT(std::chrono::steady_clock::now() - sent, oxv_test::kHangGuard) << "no reading within the hang guard";
        celsius = GetDeviceTemperature();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5))
        << "a reading while the late replies still blocked the unit";
    EXPECT_EQ(celsius, kUnitCelsius);
    EXPECT_EQ(DEVICE_GetFPGAVersion(fpga), 0);
    EXPECT_STREQ(fpga, "V3.7");
}

}  // namespace
