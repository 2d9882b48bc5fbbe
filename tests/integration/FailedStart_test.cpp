// A start whose register writes do not all reach the instrument, through the public header: a
// register packet lost inside the start (the emulator's fault plan) makes the start answer a
// failure and leaves the unit stopped, and the next start, without DEVICE_Stop, sends the whole
// preparation again and gives good data, judged by the tone of the emulated scene. A table of
// start kinds (IQ block, spectrum trace, IQ stream, IF stream) crossed with the lost packet
// (the first and the last write packet of the start) on the compact unit. Then the Run
// exchange itself faulted (seven kinds of reply fault) for four starts on a compact and a
// larger unit: the unit is sent Stop and left stopped, DEVICE_Stop sends Stop to a unit that
// may still run and tells a Stop that failed, and the next clean start gives the scene.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "emulator/DeviceModel.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "support/HangGuard.h"
#include "support/IFStreamRig.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_test::Cplx;

constexpr double kCentre = 1e9;
constexpr double kToneOffset = 200e3;  // the scene's tone, from the centre
constexpr std::uint16_t kWriteRegisters = 5;
constexpr std::uint16_t kWriteRegistersOverlapped = 30;

// One kind of start: the start itself (its first failure; a spectrum tells it through the
// trace wait), a read of the data it gives that checks the scene's tone, and the end of a good
// run (with the stream stops that belong to it).
struct StartKind {
    std::string name;
    std::function<ReturnStatus()> start;
    std::function<void()> checkTone;
    std::function<void()> finish;
};

ReturnStatus FirstFailure(std::initializer_list<std::function<ReturnStatus()>> steps) {
    for (const auto& step : steps) {
        const ReturnStatus status = step();
        if (status != 0) return status;
    }
    return 0;
}

void ExpectToneOffset(const std::vector<Cplx>& x, double rate, const char* what) {
    ASSERT_GT(x.size(), 1000u) << what;
    const oxv_test::Measured m = oxv_test::StrongestTone(x, rate);
    EXPECT_NEAR(m.offsetHz, kToneOffset, 5e3) << what << ": the scene's tone";
}

constexpr int kLength = 8192;

StartKind IQBlockStart() {
    return {"IQBlock",
            [] {
                return FirstFailure({[] { return IQBLK_SetIQRecordLength(kLength); }, [] { return IQBLK_AcquireIQData(); }});
            },
            [] {
                bool ready = false;
                ASSERT_TRUE(oxv_test::WaitUntil([&] { return IQBLK_WaitForIQDataReady(50, &ready) == 0 && ready; },
                                                oxv_test::kHangGuard))
                    << "the record comes";
                std::vector<Cplx32> pairs(kLength);
                int count = 0;
                ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, kLength), 0);
                ASSERT_EQ(count, kLength);
                double rate = 0;
                ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
                std::vector<Cplx> x(pairs.size());
                for (std::size_t i = 0; i < x.size(); ++i) x[i] = {pairs[i].i, pairs[i].q};
                ExpectToneOffset(x, rate, "IQ block");
            },
            [] { EXPECT_EQ(DEVICE_Stop(), 0); }};
}

StartKind SpectrumStart() {
    return {"Spectrum",
            [] {
                const ReturnStatus status = SPECTRUM_AcquireTrace();
                if (status != 0) return status;
                // the trace's wait tells what the measurement's start answered
                bool ready = false;
                ReturnStatus waited = 0;
                oxv_test::WaitUntil(
                    [&] { return (waited = SPECTRUM_WaitForTraceReady(50, &ready)) != 0 || ready; },
                    oxv_test::kHangGuard);
                return waited;
            },
            [] {
                Spectrum_Settings settings{};
                ASSERT_EQ(SPECTRUM_GetSettings(&settings), 0);
                std::vector<float> trace(static_cast<std::size_t>(settings.traceLength));
                int points = 0;
                ASSERT_EQ(SPECTRUM_GetTrace(SpectrumTrace1, settings.traceLength, trace.data(), &points), 0);
                ASSERT_EQ(points, settings.traceLength);
                std::size_t peak = 0;
                for (std::size_t i = 1; i < trace.size(); ++i) {
                    if (trace[i] > trace[peak]) peak = i;
                }
                const double f = settings.actualStartFreq + static_cast<double>(peak) * settings.actualFreqStepSize;
                EXPECT_NEAR(f - kCentre, kToneOffset, 2.0 * settings.actualFreqStepSize + 1e3)
                    << "the trace's peak is the scene's tone";
            },
            [] { EXPECT_EQ(DEVICE_Stop(), 0); }};
}

StartKind IQStreamStart() {
    return {"IQStream",
            [] { return FirstFailure({[] { return IQSTREAM_Start(); }, [] { return DEVICE_Run(); }}); },
            [] {
                int size = 0;
                ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
                double bandwidth = 0, rate = 0;
                ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
                std::vector<Cplx32> block(static_cast<std::size_t>(size));
                std::vector<Cplx> x;
                ASSERT_TRUE(oxv_test::WaitUntil(
                    [&] {
                        int got = 0;
                        IQSTRMIQINFO info{};
                        if (IQSTREAM_GetIQData(block.data(), &got, &info) == 0) {
                            for (int i = 0; i < got; ++i) x.emplace_back(block[i].i, block[i].q);
                        }
                        return x.size() >= 8192;
                    },
                    oxv_test::kHangGuard))
                    << "IQ blocks come";
                ExpectToneOffset(x, rate, "IQ stream");
            },
            [] {
                EXPECT_EQ(DEVICE_Stop(), 0);
                EXPECT_EQ(IQSTREAM_Stop(), 0);
            }};
}

StartKind IFStreamStart() {
    return {"IFStream",
            [] {
                // a stream left enabled by a failed start stays so (enabling it again is refused)
                bool active = false;
                return FirstFailure({[&] { return IFSTREAM_GetActiveStatus(&active); },
                                     [&] { return active ? 0 : IFSTREAM_SetEnable(true); },
                                     [] { return DEVICE_Run(); }});
            },
            [] {
                std::vector<std::int16_t> samples(IFSTRM_BLOCK_SAMPLES);
                int count = 0;
                IFSTRMDATAINFO info{};
                ASSERT_TRUE(oxv_test::WaitUntil(
                    [&] { return IFSTREAM_GetIFData(samples.data(), &count, &info) == 0 && count > 0; },
                    oxv_test::kHangGuard))
                    << "IF blocks come";
                // the real IF samples: the tone sits beside the digital IF, on either side
                std::vector<Cplx> x(1 << 15);
                for (std::size_t i = 0; i < x.size(); ++i) x[i] = {static_cast<double>(samples[i]), 0.0};
                double rate = 0, bandwidth = 0, ifCentre = 0;
                ASSERT_EQ(IFSTREAM_GetAcqParameters(&bandwidth, &rate, &ifCentre), 0);
                const oxv_test::Measured m = oxv_test::StrongestTone(x, rate);
                EXPECT_NEAR(std::abs(std::abs(m.offsetHz) - ifCentre), kToneOffset, 20e3) << "the scene's tone at IF";
            },
            [] {
                EXPECT_EQ(DEVICE_Stop(), 0);
                EXPECT_EQ(IFSTREAM_SetEnable(false), 0);
            }};
}

struct Case {
    StartKind kind;
    bool lastPacket;  // the start's last write packet is lost; else its first
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.kind.name << (c.lastPacket ? " last write" : " first write"); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.kind.name + (info.param.lastPacket ? "_LastWrite" : "_FirstWrite");
}

class FailedStartBase : public ::testing::Test {
protected:
    // The larger unit: 18 GHz with a generator, LO hardware of board `board`.
    void Connect(bool spectrum, bool larger = false, std::uint8_t board = 9) {
        DEVICE_Disconnect();
        auto d = larger ? oxv_emu::LargerUnit(oxv_emu::LargerRange::Max18GHz, true, board, "C850001")
                        : oxv_emu::Compact("B850001");
        d.rfScene = oxv_emu::RfScene{{{kCentre + kToneOffset, -20.0, 0.0}}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(10e6), 0);
        ASSERT_EQ(SPECTRUM_SetDefault(), 0);
        Spectrum_Settings settings{};
        ASSERT_EQ(SPECTRUM_GetSettings(&settings), 0);
        settings.span = 2e6;
        settings.rbw = 10e3;
        ASSERT_EQ(SPECTRUM_SetSettings(settings), 0);
        ASSERT_EQ(SPECTRUM_SetEnable(spectrum), 0);
        ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
        ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
        ASSERT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_CLIENT), 0);
    }
    void TearDown() override {
        if (!unit) return;
        unit->Faults().Clear();
        DEVICE_Stop();
        IQSTREAM_Stop();
        IFSTREAM_SetEnable(false);
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }

    // The register-write packets the instrument took since the logs were cleared.
    std::vector<std::uint16_t> WritePackets() const {
        std::vector<std::uint16_t> ids;
        for (const oxv_emu::CommandRecord& c : unit->Commands()) {
            if (c.command == kWriteRegisters || c.command == kWriteRegistersOverlapped) ids.push_back(c.command);
        }
        return ids;
    }

    // How many commands of id `command` the instrument took since the logs were cleared.
    std::size_t CommandsOf(std::uint16_t command) const {
        std::size_t n = 0;
        for (const oxv_emu::CommandRecord& c : unit->Commands()) n += c.command == command ? 1 : 0;
        return n;
    }

    static bool Running() {
        bool running = true;
        EXPECT_EQ(DEVICE_GetEnable(&running), 0);
        return running;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

class FailedStart : public FailedStartBase, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override { Connect(GetParam().kind.name == "Spectrum"); }
};

TEST_P(FailedStart, AnswersTheFailureStaysStoppedAndTheNextStartGivesGoodData) {
    const StartKind& kind = GetParam().kind;
    // A clean start from the stopped unit, as the faulted one will be: its data are good, and
    // its write packets are the ones the faulted start sends.
    ASSERT_EQ(kind.start(), 0);
    kind.checkTone();
    kind.finish();
    ASSERT_FALSE(Running());
    unit->ClearLogs();
    ASSERT_EQ(kind.start(), 0);
    const std::vector<std::uint16_t> writes = WritePackets();
    kind.checkTone();
    kind.finish();
    ASSERT_FALSE(writes.empty()) << "a start from a stopped unit writes registers";

    const std::size_t lost = GetParam().lastPacket ? writes.size() - 1 : 0;
    std::size_t skip = 0;  // of the same command id before the lost one
    for (std::size_t i = 0; i < lost; ++i) skip += writes[i] == writes[lost] ? 1 : 0;
    unit->Faults().Add({oxv_emu::ReplyFault::Lost, writes[lost], 1, static_cast<int>(skip), 1});
    const ReturnStatus failed = kind.start();
    EXPECT_NE(failed, 0) << "a start whose register packet " << lost << " of " << writes.size() << " was lost";
    EXPECT_FALSE(Running()) << "a failed start leaves the unit stopped";
    EXPECT_FALSE(unit->Running());
    unit->Faults().Clear();

    // no DEVICE_Stop: the next start prepares everything again
    ASSERT_EQ(kind.start(), 0);
    kind.checkTone();
    kind.finish();
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const StartKind& kind : {IQBlockStart(), SpectrumStart(), IQStreamStart(), IFStreamStart()}) {
        cases.push_back({kind, false});
        cases.push_back({kind, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Compact, FailedStart, ::testing::ValuesIn(Cases()), CaseName);

// The sequence: a retune whose packet is lost answers the failure and keeps the
// caller's centre owed; the next IQ block retunes and holds the tone.
TEST_F(FailedStartBase, LostRetunePacketIsToldAndTheNextRecordRetunes) {
    ASSERT_NO_FATAL_FAILURE(Connect(false));
    const StartKind kind = IQBlockStart();
    ASSERT_EQ(kind.start(), 0);
    kind.checkTone();
    kind.finish();
    unit->Faults().Add({oxv_emu::ReplyFault::Lost, 0, 1, 0, -1});
    EXPECT_NE(CONFIG_SetCenterFreq(kCentre - 1e6), 0) << "a retune that reached nothing";
    unit->Faults().Clear();
    double centre = 0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_EQ(centre, kCentre - 1e6) << "the caller's centre is kept, owed to the instrument";
    ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
    ASSERT_EQ(kind.start(), 0);
    kind.checkTone();
    kind.finish();
}

// A retune whose write packets did not all arrive: the instrument may stamp the old id, the
// new one or none, over settings that are neither the old nor the new, so the consumers take
// frames of neither id until a change succeeds; the next start applies what is owed and its
// record holds the tone at the new centre. Cases: the first write packet lost (the rest,
// with the new id, arrives), its reply timed out (everything arrives), every packet lost.
TEST_F(FailedStartBase, AFailedRetuneLeavesNoFrameOfEitherIdTakenUntilTheNextStart) {
    struct Case {
        const char* name;
        oxv_emu::ReplyFault::Kind kind;
        int count;  // write packets faulted from the retune's first
    };
    const Case cases[] = {
        {"first packet lost", oxv_emu::ReplyFault::Lost, 1},
        {"first reply timed out", oxv_emu::ReplyFault::Timeout, 1},
        {"every packet lost", oxv_emu::ReplyFault::Lost, -1},
    };
    for (bool larger : {false, true}) {
        // board 8: the first LO of board 9 keeps a lost write's registers as written, so its
        // next start cannot mend the tuning (a fault of that chip's driver, not of the start)
        ASSERT_NO_FATAL_FAILURE(Connect(false, larger, 8));
        OXV_API::cDataManager* device = OXV_API::cDataManager::use();
        ASSERT_NE(device, nullptr);
        const StartKind kind = IQBlockStart();
        double centre = kCentre;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(larger ? "larger, " : "compact, ") + c.name);
            ASSERT_EQ(kind.start(), 0);
            kind.checkTone();
            const std::uint16_t before = device->CurrentDescriptorId();
            ASSERT_EQ(device->ConsumerCore().currentDescriptorId.load(), before);
            unit->Faults().Add({c.kind, kWriteRegisters, 1, 0, c.count});
            centre = centre == kCentre ? kCentre - 1e6 : kCentre;
            EXPECT_EQ(CONFIG_SetCenterFreq(centre), 3002) << "a retune whose writes did not all arrive";
            unit->Faults().Clear();
            const std::uint16_t handedOut = device->CurrentDescriptorId();
            const std::uint16_t stamped = unit->With([](oxv_emu::DeviceModel& m) { return m.FrameDescriptor(); });
            const std::uint16_t taken = device->ConsumerCore().currentDescriptorId.load();
            EXPECT_NE(taken, before) << "frames of the old id are taken";
            EXPECT_NE(taken, handedOut) << "frames of the new id are taken";
            EXPECT_NE(taken, stamped) << "frames the instrument stamps are taken";
            kind.finish();
            // the next start sends what is owed: its record holds the tone at the new centre
            ASSERT_EQ(kind.start(), 0);
            EXPECT_EQ(device->ConsumerCore().currentDescriptorId.load(), device->CurrentDescriptorId());
            bool ready = false;
            ASSERT_TRUE(oxv_test::WaitUntil([&] { return IQBLK_WaitForIQDataReady(50, &ready) == 0 && ready; },
                                            oxv_test::kHangGuard));
            std::vector<Cplx32> pairs(kLength);
            int count = 0;
            ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, kLength), 0);
            double rate = 0;
            ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
            std::vector<Cplx> x(pairs.size());
            for (std::size_t i = 0; i < x.size(); ++i) x[i] = {pairs[i].i, pairs[i].q};
            const oxv_test::Measured m = oxv_test::StrongestTone(x, rate);
            EXPECT_NEAR(m.offsetHz, kCentre + kToneOffset - centre, 5e3) << "the tone at the new centre";
            kind.finish();
            // back at the scene's centre for the next case's clean start
            ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
            centre = kCentre;
        }
        TearDown();
        usb.Unplug(unit);
        unit.reset();
    }
}

// ---- the Run exchange faulted ----

// A start by DEVICE_Run with the spectrum measurement enabled: the measurement's own run.
StartKind DeviceRunStart() {
    StartKind kind = SpectrumStart();
    kind.name = "DeviceRun";
    kind.start = [] {
        const ReturnStatus status = DEVICE_Run();
        if (status != 0) return status;
        bool ready = false;
        ReturnStatus waited = 0;
        oxv_test::WaitUntil([&] { return (waited = SPECTRUM_WaitForTraceReady(50, &ready)) != 0 || ready; },
                            oxv_test::kHangGuard);
        return waited;
    };
    return kind;
}

struct RunFault {
    std::string name;
    oxv_emu::ReplyFault fault;
};

std::vector<RunFault> RunFaults() {
    using F = oxv_emu::ReplyFault;
    const std::uint16_t run = oxv_emu::kCmdRun;
    F timeout{F::Timeout, run};
    F lost{F::Lost, run};
    F error{F::ErrorStatus, run, 7};
    F sequence{F::WrongSequence, run};
    F command{F::WrongCommand, run};
    F delayed{F::Delayed, run};
    delayed.delay = std::chrono::milliseconds(700);  // past the host's reply wait
    F truncated{F::Truncate, run};
    truncated.word = 3;  // shorter than its length word
    return {{"Timeout", timeout},       {"Lost", lost},           {"ErrorStatus", error}, {"WrongSequence", sequence},
            {"WrongCommand", command}, {"Delayed", delayed},     {"Truncated", truncated}};
}

struct RunCase {
    bool larger;
    StartKind kind;
    RunFault fault;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << (c.larger ? "larger " : "compact ") << c.kind.name << " run " << c.fault.name;
}

std::string RunCaseName(const ::testing::TestParamInfo<RunCase>& info) {
    return std::string(info.param.larger ? "Larger_" : "Compact_") + info.param.kind.name + "_" + info.param.fault.name;
}

class FailedRunExchange : public FailedStartBase, public ::testing::WithParamInterface<RunCase> {
protected:
    void SetUp() override {
        const std::string& name = GetParam().kind.name;
        Connect(name == "Spectrum" || name == "DeviceRun", GetParam().larger);
    }
    // What a failed start leaves for the caller to end besides the run: the streams it enabled.
    void EndStreams() {
        const std::string& name = GetParam().kind.name;
        if (name == "IQStream") {
            EXPECT_EQ(IQSTREAM_Stop(), 0);
        }
        if (name == "IFStream") {
            EXPECT_EQ(IFSTREAM_SetEnable(false), 0);
        }
    }
};

TEST_P(FailedRunExchange, StopsTheUnitAndTheNextStartGivesTheScene) {
    const StartKind& kind = GetParam().kind;
    const oxv_emu::ReplyFault runFault = GetParam().fault.fault;
    ASSERT_EQ(kind.start(), 0);
    kind.checkTone();
    kind.finish();
    ASSERT_FALSE(unit->Running());

    // The Run's exchange fails: the start tells it, and a Stop leaves the unit stopped.
    unit->ClearLogs();
    unit->Faults().Add(runFault);
    EXPECT_EQ(kind.start(), 3002) << "a start whose Run exchange failed";
    EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u) << "the Run was sent";
    EXPECT_FALSE(Running());
    EXPECT_FALSE(unit->Running()) << "the instrument is stopped after a failed start";
    EXPECT_GE(CommandsOf(oxv_emu::kCmdStop), 1u) << "the failed start sent Stop";
    EndStreams();
    EXPECT_EQ(DEVICE_Stop(), 0);

    // The same, with the failed start's Stop and DEVICE_Stop's first Stop lost too: the unit may
    // still run, so DEVICE_Stop sends Stop whatever the host's transfer state, tells the lost
    // one, and the next DEVICE_Stop stops the unit.
    ASSERT_FALSE(unit->Running());
    unit->Faults().Add(runFault);
    unit->Faults().Add({oxv_emu::ReplyFault::Lost, oxv_emu::kCmdStop, 1, 0, 2});
    EXPECT_EQ(kind.start(), 3002);
    EXPECT_FALSE(Running());
    unit->ClearLogs();
    EXPECT_EQ(DEVICE_Stop(), 3002) << "DEVICE_Stop whose Stop was lost";
    EXPECT_EQ(CommandsOf(oxv_emu::kCmdStop), 0u) << "the lost Stop never arrived";
    EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u) << "DEVICE_Stop sent Stop";
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(CommandsOf(oxv_emu::kCmdStop), 1u) << "DEVICE_Stop sent Stop to a unit that may run";
    EXPECT_FALSE(unit->Running());
    unit->ClearLogs();
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(CommandsOf(oxv_emu::kCmdStop), 0u) << "a stopped unit is not sent Stop again";
    EndStreams();

    // the fault has passed: the next start runs and its data hold the scene's tone
    unit->Faults().Clear();
    ASSERT_EQ(kind.start(), 0);
    EXPECT_TRUE(unit->Running());
    kind.checkTone();
    kind.finish();
    EXPECT_FALSE(unit->Running());
}

std::vector<RunCase> RunCases() {
    std::vector<RunCase> cases;
    for (bool larger : {false, true}) {
        for (const StartKind& kind : {DeviceRunStart(), IQBlockStart(), IQStreamStart(), IFStreamStart()}) {
            for (const RunFault& fault : RunFaults()) cases.push_back({larger, kind, fault});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothUnits, FailedRunExchange, ::testing::ValuesIn(RunCases()), RunCaseName);

}  // namespace
