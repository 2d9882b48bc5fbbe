// The IF stream consumer behind the producer and the USB frame source, fed by the emulated
// instrument at its real rate: every file of a sequence holds an unbroken run of frames that
// starts at its header's Start_Timestamp, and the consumer drops nothing. On a loaded machine
// the emulated instrument itself may lose frames when the host falls behind (it flags the
// next frame 0x0020, as the instrument does); only breaks it did not flag are the consumer's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "acquisition/FileConsumer.h"
#include "acquisition/FileServer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/IFStreamRig.h"
#include "support/ProducerRig.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;

TEST(IFStreamFromEmulator, RealTimeSequenceOfFramedFilesIsUnbroken) {
    FileServer::DestroyInstance();
    oxv_emu::UsbEmulator usb;
    auto description = oxv_emu::Compact("IFS0001");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.initialFrameCounter = 0xFFFFFFFFu - 2000;  // the counter wraps within the run
    auto unit = usb.Plug(description);
    oxv_test::TempDir dir(oxv_test::MemoryTempBase());
    StreamingParameters params;
    oxv_test::TestProducerHost producerHost;
    oxv_test::TestIFStreamHost host;
    FileConsumer consumer(producerHost.core, &host, 32);
    consumer.DropInvalidFrames(false);  // no frame descriptor is handed out here
    ASSERT_EQ(consumer.SetPath(dir.path().c_str()), 0);
    ASSERT_EQ(consumer.SetBaseFileName("live"), 0);
    ASSERT_EQ(consumer.SetFilenameSuffix(0), 0);
    ASSERT_EQ(consumer.SetMaximumRecordTime(100), 0);
    ASSERT_EQ(consumer.SetMaximumAutoSaveFileCount(3), 0);

    auto controller = std::make_unique<cUSBController>(nullptr, &params, &producerHost);
    controller->RegisterConsumer(&consumer);
    ASSERT_EQ(controller->Connect(0), 0);
    ASSERT_EQ(consumer.StartStreaming(), 0);
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(oxv_test::WaitUntil([&] { return !consumer.IsStreaming(); }, oxv_test::kHangGuard));
    controller->Stop();
    controller->Disconnect();

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u);
    const auto c = consumer.GetCounters();
    for (const auto& p : files) {
        const auto check = oxv_test::CheckFramedFile(p);
        EXPECT_TRUE(check.wholeFrames) << p;
        EXPECT_EQ(check.frames % 32, 0u) << p;
        // 100 ms in whole blocks; after a loss files close by time (300 ms) instead
        if (c.flagged == 0) {
            EXPECT_EQ(check.frames, 1376u) << p;
        }
        EXPECT_LE(check.frames, 1376u) << p;
        EXPECT_TRUE(check.startMatches) << p;
        EXPECT_EQ(check.unflaggedBreaks, 0u) << p;
        EXPECT_EQ(check.counterBreaks, check.timestampBreaks) << p;
    }
    EXPECT_EQ(c.dropped, 0u);
    EXPECT_EQ(c.invalid, 0u);
    EXPECT_LE(c.gaps, c.flagged);  // every gap the consumer saw was flagged by the instrument
    if (c.flagged != 0) std::printf("instrument-side losses under load: %u flagged frames\n", c.flagged);
}

}  // namespace
