// The device object's IF streaming and playback operations: playback refuses IF recording,
// the forwards reach the IF stream consumer, null outputs are refused, and the replay
// bookkeeping.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "support/TempDir.h"

namespace {

using namespace OXV_API;

std::atomic<int> g_completed{0};
void OnCompleted() { g_completed.fetch_add(1); }

class DataManagerStreamingTest : public ::testing::Test {
protected:
    void TearDown() override { cDataManager::destroy(); }

    oxv_emu::UsbEmulator usb;
};

TEST_F(DataManagerStreamingTest, PlaybackRefusesRecordingAndNullOutputsAreRefused) {
    cDataManager::create(true, nullptr);
    cDataManager& dm = *cDataManager::use();
    EXPECT_EQ(dm.StartStreamADCToDisk(), 3105);
    EXPECT_EQ(dm.SetStreamADCToDiskEnabled(true), 3105);
    bool active = true;
    ASSERT_EQ(dm.GetStreamADCToDiskActive(&active), 0);
    EXPECT_FALSE(active);

    EXPECT_EQ(dm.GetStreamADCToDiskActive(nullptr), 302);
    EXPECT_EQ(dm.PLAYBACK_HasReplayCompleted(nullptr), 302);
    EXPECT_EQ(dm.SetStreamADCToDiskPath(nullptr), 302);
    EXPECT_EQ(dm.SetStreamADCToDiskFilenameBase(nullptr), 302);
    int n = 0;
    EXPECT_EQ(dm.IFSTREAM_GetIFData(nullptr, &n, nullptr), 302);
    EXPECT_EQ(dm.IFSTREAM_GetIFFrames(nullptr, &n, &n), 302);
    EXPECT_EQ(dm.IFSTREAM_GetAcqParameters(nullptr, nullptr, nullptr), 302);
    EXPECT_EQ(dm.IFSTREAM_GetScalingParameters(nullptr, nullptr), 302);
    EXPECT_EQ(dm.IFSTREAM_GetEQParameters(nullptr, nullptr, nullptr, nullptr), 302);
    EXPECT_EQ(dm.IFSTREAM_GetIFDataBufferSize(nullptr, &n), 0);
    EXPECT_EQ(n, 130848);
    // no product objects: no IF centre to report, and no channel correction
    double bw, rate, ifc;
    EXPECT_EQ(dm.IFSTREAM_GetAcqParameters(&bw, &rate, &ifc), 101);
    int count = -1;
    float *f, *a, *p;
    EXPECT_EQ(dm.IFSTREAM_GetEQParameters(&count, &f, &a, &p), 303);
    EXPECT_EQ(count, 0);
}

TEST_F(DataManagerStreamingTest, ReplayCompletedFlagAndCallbacks) {
    cDataManager::create(true, nullptr);
    cDataManager& dm = *cDataManager::use();
    bool done = true;
    ASSERT_EQ(dm.PLAYBACK_HasReplayCompleted(&done), 0);
    EXPECT_FALSE(done);
    g_completed = 0;
    dm.PLAYBACK_SignalReplayCompleted();  // without a callback: only the flag
    ASSERT_EQ(dm.PLAYBACK_HasReplayCompleted(&done), 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(g_completed.load(), 0);

    EXPECT_EQ(dm.PLAYBACK_RegisterCompletedCallback(&OnCompleted), 0);
    EXPECT_EQ(dm.PLAYBACK_GetCompletedCallbackFxn(), &OnCompleted);
    dm.PLAYBACK_SignalReplayCompleted();
    EXPECT_EQ(g_completed.load(), 1);
    auto position = [](int) {};
    EXPECT_EQ(dm.PLAYBACK_RegisterPositionCallback(+position), 0);
    EXPECT_EQ(dm.PLAYBACK_GetPositionCallbackFxn(), +position);
}

TEST_F(DataManagerStreamingTest, ForwardsReachTheStreamConsumer) {
    cDataManager::create();
    cDataManager& dm = *cDataManager::use();
    // to the client: starts without files, and settings are refused while it runs
    EXPECT_EQ(dm.IFSTREAM_SetOutputConfiguration(0), 0);
    ASSERT_EQ(dm.SetStreamADCToDiskEnabled(true), 0);
    bool active = false;
    ASSERT_EQ(dm.GetStreamADCToDiskActive(&active), 0);
    EXPECT_TRUE(active);
    EXPECT_EQ(dm.StartStreamADCToDisk(), 1202);
    EXPECT_EQ(dm.SetStreamADCToDiskMaxTime(100), 1202);
    EXPECT_EQ(dm.SetStreamADCToDiskMode(1), 1202);
    EXPECT_EQ(dm.SetStreamADCToDiskMaxFileCount(2), 1202);
    EXPECT_EQ(dm.SetStreamADCToDiskFilenameSuffix(2), 1202);
    EXPECT_EQ(dm.RegisterStreamADCStateChangeCallback(nullptr), 1202);
    std::uint8_t* data = nullptr;
    int bytes = 0, frames = 0;
    EXPECT_EQ(dm.IFSTREAM_GetIFFrames(&data, &bytes, &frames), 1211);  // nothing runs
    EXPECT_EQ(dm.SetStreamADCToDiskEnabled(false), 0);
    ASSERT_EQ(dm.GetStreamADCToDiskActive(&active), 0);
    EXPECT_FALSE(active);
    EXPECT_EQ(dm.IFSTREAM_GetIFFrames(&data, &bytes, &frames), 1212);

    // to a file: without an instrument the header cannot be filled, so the start fails with
    // that status and leaves no file behind
    oxv_test::TempDir dir;
    EXPECT_EQ(dm.SetStreamADCToDiskMode(1), 0);
    EXPECT_EQ(dm.SetStreamADCToDiskPath(dir.path().c_str()), 0);
    EXPECT_EQ(dm.SetStreamADCToDiskFilenameBase("rec"), 0);
    EXPECT_NE(dm.StartStreamADCToDisk(), 0);
    ASSERT_EQ(dm.GetStreamADCToDiskActive(&active), 0);
    EXPECT_FALSE(active);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
