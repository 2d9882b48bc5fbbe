// A host that restarts an IF recording (or stops an IQ stream's recording) while the
// recording's callback, reporting the end of the last one, does some work and then makes a
// control call: both return. The restart waits for the recording's writer thread to end (the
// stop, for the thread ending the stream, which waits for the writer), and that thread is the
// one in the callback, so the callback's call is refused ("Failed") instead of waiting for the
// caller lock the host's call holds. Both units, callback work of 5 ms and 200 ms, several
// rounds in a row; each row in a child process of its own under a hang guard (a deadlock fails
// the row by time).

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/IFStreamRig.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr ReturnStatus kRefused = 3004;  // "Failed": the caller-lock holder waits for this thread
constexpr int kRestarts = 3;

pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the thread is blocked in the kernel (state S): the host thread makes no other wait
// between the moment it says it restarts and the restart's wait for the writer thread.
bool ThreadBlocked(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

std::atomic<pid_t> g_host{0};
std::atomic<bool> g_hostRestarts{false};
std::atomic<bool> g_lastRecording{false};
std::atomic<int> g_workMs{5};
std::atomic<int> g_ends{0};       // end reports entered
std::atomic<int> g_calls{0};      // control calls made from them, returned
std::atomic<ReturnStatus> g_callStatus{-1};

// Inside an end report: once the host's restart (or stop) waits, the callback's work, then a
// control call.
void CallOnceTheHostWaits() {
    if (!oxv_test::WaitUntil([] { return g_hostRestarts.load() && ThreadBlocked(g_host.load()); })) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(g_workMs.load()));
    g_callStatus = CONFIG_SetReferenceLevel(-10.0);
    g_calls.fetch_add(1);
}

// The end of a recording: the control call of the family the recording belongs to.
void OnRecordingState(bool active) {
    if (active) return;
    g_ends.fetch_add(1);
    if (g_lastRecording.load()) return;
    CallOnceTheHostWaits();
}

// A unit pacing its frames at a quarter of real time, connected, the host's thread noted.
struct PacedUnit {
    PacedUnit(bool larger, const char* serial, int workMs) : unit(usb.Plug(Described(larger, serial))) {
        EXPECT_EQ(DEVICE_Connect(0), 0);
        g_host = ThisThreadId();
        g_workMs = workMs;
    }
    static oxv_emu::InstrumentDescription Described(bool larger, const char* serial) {
        auto description = larger ? oxv_emu::Larger(serial) : oxv_emu::Compact(serial);
        description.pacing = oxv_emu::Pacing::RealTime;
        description.pacingSpeed = 0.25;
        return description;
    }
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

// After the rounds, control calls go on as before.
void ExpectControlCallsGoOn() {
    double level = 0.0;
    EXPECT_EQ(CONFIG_SetReferenceLevel(-20.0), 0) << "control calls go on as before";
    EXPECT_EQ(CONFIG_GetReferenceLevel(&level), 0);
    EXPECT_EQ(level, -20.0);
}

// Each unit with callback work of 5 ms and 200 ms, each row in a child process.
void ExpectEachRowPasses(void (*scenario)(bool larger, int workMs)) {
    std::vector<oxv_test::ChildCase> rows;
    for (const bool larger : {false, true}) {
        for (const int workMs : {5, 200}) {
            rows.push_back({std::string(larger ? "larger" : "compact") + ", callback work " + std::to_string(workMs) + " ms",
                            [scenario, larger, workMs] { scenario(larger, workMs); }});
        }
    }
    oxv_test::ExpectEachPassesInChild(rows, 2 * oxv_test::kHangGuard, 4);
}

void RestartsBesideTheEndCallback(bool larger, int workMs) {
    PacedUnit scene(larger, larger ? "C700031" : "B700031", workMs);
    ASSERT_FALSE(::testing::Test::HasFailure());
    oxv_test::TempDir dir{oxv_test::MemoryTempBase()};
    ASSERT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF), 0);
    ASSERT_EQ(IFSTREAM_SetDiskFilePath(dir.path().c_str()), 0);
    ASSERT_EQ(IFSTREAM_SetDiskFilenameBase("if"), 0);
    ASSERT_EQ(IFSTREAM_SetDiskFilenameSuffix(0), 0);
    ASSERT_EQ(IFSTREAM_SetDiskFileLength(5), 0);  // ends by itself after a few blocks
    ASSERT_EQ(IFSTREAM_SetDiskFileCount(1), 0);
    ASSERT_EQ(RegisterStreamADCStateChangeCallback(&OnRecordingState), 0);
    ASSERT_EQ(IFSTREAM_SetEnable(true), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    for (int round = 0; round < kRestarts; ++round) {
        ASSERT_TRUE(oxv_test::WaitUntil([&] { return g_ends.load() == round + 1; })) << "recording " << round << " ends";
        if (round + 1 == kRestarts) g_lastRecording = true;  // the recording started now ends plainly
        g_hostRestarts = true;
        const ReturnStatus restarted = IFSTREAM_SetEnable(true);
        g_hostRestarts = false;
        EXPECT_EQ(restarted, 0) << "restart " << round;
        ASSERT_TRUE(oxv_test::WaitUntil([&] { return g_calls.load() == round + 1; }))
            << "the callback's call returned, restart " << round;
        EXPECT_EQ(g_callStatus.load(), kRefused) << "the restart waited for the callback's thread, restart " << round;
    }
    ASSERT_TRUE(oxv_test::WaitUntil([&] { return g_ends.load() == kRestarts + 1; })) << "the last recording ends";
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IFSTREAM_SetEnable(false), 0);
    ExpectControlCallsGoOn();
    for (int k = 0; k <= kRestarts; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "if-%05d.zqf", k);
        const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(dir.path() / name);
        EXPECT_TRUE(check.wholeFrames) << name;
        EXPECT_GT(check.frames, 0u) << name;
    }
    EXPECT_EQ(DEVICE_Disconnect(), 0);
}

// The IQ stream's recording ends by itself at its length on a thread of its own, which waits
// for the file-output thread; the write-status callback's report of the end meets the host's
// stop of the stream the same way.
std::atomic<int> g_iqEnds{0};
void OnIQWriteStatus(bool writing) {
    if (writing) return;
    g_iqEnds.fetch_add(1);
    CallOnceTheHostWaits();
}

void StopsBesideTheIQEndCallback(bool larger, int workMs) {
    PacedUnit scene(larger, larger ? "C700032" : "B700032", workMs);
    ASSERT_FALSE(::testing::Test::HasFailure());
    oxv_test::TempDir dir{oxv_test::MemoryTempBase()};
    const std::string base = (dir.path() / "iq").string();
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_FILE_SIQ, IQSODT_INT16), 0);
    ASSERT_EQ(IQSTREAM_SetDiskFilenameBase(base.c_str()), 0);
    ASSERT_EQ(IQSTREAM_SetDiskFilenameSuffix(0), 0);
    ASSERT_EQ(IQSTREAM_SetDiskFileLength(5), 0);
    ASSERT_EQ(IQSTREAM_SetDiskFileWriteStatusCallback(&OnIQWriteStatus), 0);
    for (int round = 0; round < kRestarts; ++round) {
        ASSERT_EQ(IQSTREAM_Start(), 0) << "start " << round;
        ASSERT_EQ(DEVICE_Run(), 0);
        ASSERT_TRUE(oxv_test::WaitUntil([&] { return g_iqEnds.load() == round + 1; })) << "recording " << round << " ends";
        g_hostRestarts = true;
        const ReturnStatus stopped = IQSTREAM_Stop();
        g_hostRestarts = false;
        EXPECT_EQ(stopped, 0) << "stop " << round;
        ASSERT_TRUE(oxv_test::WaitUntil([&] { return g_calls.load() == round + 1; }))
            << "the callback's call returned, stop " << round;
        EXPECT_EQ(g_callStatus.load(), kRefused) << "the stop waited for the callback's thread, stop " << round;
        bool complete = false, writing = false;
        EXPECT_EQ(IQSTREAM_GetDiskFileWriteStatus(&complete, &writing), 0);
        EXPECT_TRUE(complete);
        EXPECT_EQ(DEVICE_Stop(), 0);
    }
    ExpectControlCallsGoOn();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
}

TEST(IFRecordingRestart, ARestartBesideTheEndCallbacksControlCallBothReturn) {
    ExpectEachRowPasses(&RestartsBesideTheEndCallback);
}

TEST(IQRecordingStop, AStopBesideTheEndCallbacksControlCallBothReturn) {
    ExpectEachRowPasses(&StopsBesideTheIQEndCallback);
}

}  // namespace
