// Aux status, controller log, ADC capture, inline time stamps, profiling data and POST.

#include <cmath>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>

#include "ControlFixture.h"
#include "base/StatusCodes.h"
#include "dspl/infra/EngineeringDir.h"
#include "support/TempDir.h"

namespace control_test {
namespace {

namespace status = OXV_API::ControlStatus;
using oxv_emu::ReplyFault;

TEST_F(ControllerTest, AuxMessageIsTheReplyBoundedByItsOwnLength) {
    Connect(oxv_emu::Larger());
    unit->QueueAux(1, {0x1111, 0x2222, 0x3333});
    unit->QueueAux(3, {0x4444});
    std::vector<unsigned short> message;
    EXPECT_EQ(controller->ReadAuxilliaryData(0x000B, 0, message), 0);
    const auto log = Commands();
    const auto& sent = log.back();
    EXPECT_EQ(sent.request, oxv_emu::host::Request(sent.sequence, 25, {0, 0x000B}));
    EXPECT_EQ(message, (std::vector<unsigned short>(sent.reply.begin(), sent.reply.end())));
    ASSERT_EQ(message.size(), 15u);  // 5 header, reserved, mask, kind 1 (2 + 3), kind 3 (2 + 1)
    EXPECT_EQ(message[6], 0x000A);
    EXPECT_EQ(message[9], 0x1111);

    // a length word that claims less than was sent: the message stops where the reply says
    unit->QueueAux(1, {0x1111, 0x2222, 0x3333});
    unit->Faults().Add({ReplyFault::PatchWord, 25, 0, 0, 1, {}, 1, 2 * 8});
    EXPECT_EQ(controller->ReadAuxilliaryData(0x0002, 0, message), 0);
    EXPECT_EQ(message.size(), 8u);
    // A failed exchange is a failure with no message: a reply that claims more than arrived,
    // no reply, an error status, another command's reply.
    const struct {
        const char* name;
        ReplyFault fault;
    } failures[] = {
        {"longer than arrived", {ReplyFault::PatchWord, 25, 0, 0, 1, {}, 1, 0xFFFE}},
        {"no reply", {ReplyFault::Timeout, 25, 0, 0, 1}},
        {"error status", {ReplyFault::ErrorStatus, 25, 5, 0, 1}},
        {"another command id", {ReplyFault::WrongCommand, 25, 0, 0, 1}},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        unit->QueueAux(1, {0x1111, 0x2222, 0x3333});
        unit->Faults().Add(f.fault);
        EXPECT_EQ(controller->ReadAuxilliaryData(0x0002, 0, message), 3002);
        EXPECT_TRUE(message.empty());
    }
}

TEST_F(ControllerTest, ControllerLogIsReadToItsEnd) {
    oxv_emu::InstrumentDescription d = oxv_emu::Larger();
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    d.controllerLog = text;
    Connect(d);

    std::vector<char> buffer(4000, '#');
    ASSERT_TRUE(controller->GetLog(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(std::string(buffer.data()), text);
    const auto first = Commands().front();
    EXPECT_EQ(first.request, oxv_emu::host::Request(first.sequence, 25, {0, 0x0300}));
    EXPECT_EQ(Commands()[1].request[4], 0x0200);

    // a buffer too small for everything keeps the parts that fitted, and the log is still
    // read to its end (the firmware starts over only on 0x0300)
    unit->ClearLogs();
    std::vector<char> small(1000, '#');
    ASSERT_TRUE(controller->GetLog(small.data(), 1000));
    const std::string kept(small.data());
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), 998u);
    EXPECT_EQ(kept, text.substr(0, kept.size()));
    EXPECT_EQ(Commands().back().reply[8], 0);  // the last request got the end marker

    EXPECT_FALSE(controller->GetLog(small.data(), 999));
    // a part whose count claims more text than the reply holds fails the read
    unit->Faults().Add({ReplyFault::PatchWord, 25, 0, 1, 1, {}, 8, 500});
    EXPECT_FALSE(controller->GetLog(buffer.data(), static_cast<int>(buffer.size())));
}

TEST_F(ControllerTest, CompactSeriesHasNoLog) {
    Connect(oxv_emu::Compact());
    std::vector<char> buffer(1000, '#');
    EXPECT_TRUE(controller->GetLog(buffer.data(), 1000));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ControllerTest, AdcCaptureComesInChunksOf500) {
    oxv_emu::InstrumentDescription d = oxv_emu::Larger();
    d.scene.tones = {{1e6, oxv_emu::AmplitudeFromDbfs(-6)}};
    Connect(d);
    std::vector<short> samples(8192, 0x7777);
    unsigned short captureStatus = 0xFFFF;
    ASSERT_EQ(controller->GetCaptureADCData(samples.data(), 8192, &captureStatus, false, true), status::kOk);
    std::vector<std::uint16_t> chunks;
    for (const auto& c : Commands()) {
        if (c.command == 25) chunks.push_back(c.request[5]);
    }
    std::vector<std::uint16_t> expected(16, 500);
    expected.push_back(192);
    EXPECT_EQ(chunks, expected);
    // configured for 8192 samples (code 3), then started
    std::vector<std::uint16_t> control;
    for (const auto& a : unit->RegisterLog()) {
        if (a.kind == oxv_emu::RegisterAccess::Write && a.address == 0x71) control.push_back(a.value);
    }
    EXPECT_EQ(control, (std::vector<std::uint16_t>{0x34, 0x35, 6}));
    // the chunks join into one coherent capture of the 29 MHz tone (IF centre 28 MHz + 1 MHz)
    // at half full scale: its DFT at exactly that frequency has magnitude N x peak / 2
    double re = 0, im = 0;
    const double w = 2 * M_PI * 29e6 / 112e6;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        re += samples[n] * std::cos(w * static_cast<double>(n));
        im -= samples[n] * std::sin(w * static_cast<double>(n));
    }
    EXPECT_NEAR(std::hypot(re, im) / (8192 * 32767 * 0.5 / 2), 1.0, 0.01);

    EXPECT_EQ(controller->GetCaptureADCData(samples.data(), 1000, &captureStatus, false, false), status::kParameterError);

    // a result already waiting: its status and no samples
    unit->ClearLogs();
    unit->SetRegister(0x72, 0x0011);
    EXPECT_EQ(controller->GetCaptureADCData(samples.data(), 1024, &captureStatus, false, false), status::kOk);
    EXPECT_EQ(captureStatus, 0x0011);
    for (const auto& c : Commands()) EXPECT_NE(c.command, 25);

    // a chunk reply shorter than its count fails
    unit->SetRegister(0x72, 0);
    unit->Faults().Add({ReplyFault::PatchWord, 25, 0, 0, 1, {}, 1, 2 * 100});
    EXPECT_EQ(controller->GetCaptureADCData(samples.data(), 1024, &captureStatus, true, false), status::kFailed);
}

TEST_F(ControllerTest, InlineTimestampsAreTenRegisterQuadruples) {
    Connect(oxv_emu::Larger());
    for (int k = 0; k < 10; ++k) {
        const std::uint64_t stamp = 0x0123456789ABCDEFull * static_cast<std::uint64_t>(k + 1);
        for (int part = 0; part < 4; ++part) {
            unit->SetRegister(static_cast<std::uint16_t>(0x1100 + 4 * k + part),
                              static_cast<std::uint16_t>(stamp >> (16 * part)));
        }
    }
    std::vector<unsigned long> stamps{42};
    ASSERT_EQ(controller->ReadInlineTimestamps(stamps), status::kOk);
    ASSERT_EQ(stamps.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(stamps[static_cast<std::size_t>(k)], 0x0123456789ABCDEFull * static_cast<std::uint64_t>(k + 1));
    }
    unit->Faults().Add({ReplyFault::ErrorStatus, 4, 3, 0, 1});
    EXPECT_EQ(controller->ReadInlineTimestamps(stamps), status::kFailed);
    EXPECT_TRUE(stamps.empty());
}

TEST_F(ControllerTest, ProfilingIntervalsInMicroseconds) {
    Connect(oxv_emu::Larger());
    // five entries: the count and four time stamps 48, 96 and 4800 ticks apart, the last wrapped
    const std::uint16_t entries[5] = {5, 65000, 65048, 65144, static_cast<std::uint16_t>((65144 + 4800) % 65536)};
    for (int i = 0; i < 5; ++i) unit->SetRegister(static_cast<std::uint16_t>(0x1200 + i), entries[i]);
    std::vector<float> intervals;
    ASSERT_EQ(controller->ReadProfilingData(intervals, 10), status::kOk);
    EXPECT_EQ(Commands().back().request[3], 12);  // count + 2 registers
    ASSERT_EQ(intervals.size(), 4u);
    EXPECT_NEAR(intervals[0], 0.0, 1e-5);   // 48 ticks = 1 us, minus 1
    EXPECT_NEAR(intervals[1], 1.0, 1e-5);   // 96 ticks = 2 us, minus 1
    EXPECT_NEAR(intervals[2], 99.0, 1e-4);  // 4800 ticks = 100 us, minus 1
    EXPECT_NEAR(intervals[3], 4944 / 48.0, 1e-3);

    unit->SetRegister(0x1200, 13);  // more entries than were read
    EXPECT_EQ(controller->ReadProfilingData(intervals, 10), status::kFailed);
    for (const std::uint16_t n : {0, 1}) {  // too few entries for a total
        unit->SetRegister(0x1200, n);
        EXPECT_EQ(controller->ReadProfilingData(intervals, 10), status::kFailed) << n;
        EXPECT_TRUE(intervals.empty());
    }
    unit->SetRegister(0x1200, 2);
    ASSERT_EQ(controller->ReadProfilingData(intervals, 10), status::kOk);
    EXPECT_EQ(intervals, std::vector<float>{0.0f});
}

TEST_F(ControllerTest, PostFailuresAreBoundedByCapacityAndReply) {
    oxv_emu::InstrumentDescription d = oxv_emu::Compact();
    d.postFailures = {3, 7, 1, 2};
    Connect(d);
    OXV_API::OXVPost::POSTFailure failures[3] = {};
    int count = -1;
    ASSERT_TRUE(controller->GetPOST(&count, failures, 3));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(failures[0], OXV_API::OXVPost::ControlBus);
    EXPECT_EQ(failures[2], OXV_API::OXVPost::HWConfiguration);

    // the device claims 600 failures in a reply that carries four
    unit->Faults().Add({ReplyFault::PatchWord, 23, 0, 0, 1, {}, 5, 600});
    OXV_API::OXVPost::POSTFailure many[1000] = {};
    ASSERT_TRUE(controller->GetPOST(&count, many, 1000));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(many[3], OXV_API::OXVPost::USBPortPower);

    EXPECT_FALSE(controller->GetPOST(nullptr, many, 1000));
    EXPECT_FALSE(controller->GetPOST(&count, nullptr, 1000));
    unit->Faults().Add({ReplyFault::ErrorStatus, 23, 3, 0, 1});
    EXPECT_FALSE(controller->GetPOST(&count, many, 1000));
    EXPECT_EQ(count, 0);
}


TEST_F(ControllerTest, DebugFramesAreTheLowBytesOfTheFrameWords) {
    oxv_emu::InstrumentDescription d = oxv_emu::Compact();
    d.scene.tones = {{3e6, 0.3}};
    Connect(d);
    oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());
    ASSERT_TRUE(controller->Run());
    std::vector<short> items(2 * 8192, -1);
    ASSERT_TRUE(controller->GET_DEBUG_DATA(items.data(), 2));
    controller->Stop();
    DSPL::EngineeringDir::Set({});
    // the footers (word 8178 on) carry consecutive frame counters in word 8182
    EXPECT_EQ(items[8192 + 8182], items[8182] + 1);
    EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](short v) { return v >= 0 && v <= 255; }));
    std::ifstream csv(dir.path() / "test.csv");
    int lines = 0;
    for (std::string line; std::getline(csv, line);) ++lines;
    EXPECT_EQ(lines, 2 * 8192);
}

}  // namespace
}  // namespace control_test
