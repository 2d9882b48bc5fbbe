// Soak: the emulated instrument at its real rate streamed to 1 s .zqf files on a memory file
// system for 60 s (30 min with OXV_SLOW_TESTS set). Each finished file is checked and removed:
// every frame follows the previous one (counter + 1, time stamp + 8178), the first is the
// header's Start_Timestamp, the frame counter crosses 2^32 without a gap, and the consumer
// drops nothing. On a loaded machine the emulated instrument may lose frames when the host
// falls behind; it flags them (0x0020) as the instrument does, and only unflagged breaks fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/FileConsumer.h"
#include "acquisition/FileServer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/IFStreamRig.h"
#include "support/ProducerRig.h"
#include "support/TempDir.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;

std::vector<fs::path> Sorted(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(IFStreamSoak, RealTimeOneSecondFilesStayUnbroken) {
    const auto duration = std::getenv("OXV_SLOW_TESTS") != nullptr ? std::chrono::minutes(30)
                                                                   : std::chrono::minutes(1);
    FileServer::DestroyInstance();
    oxv_emu::UsbEmulator usb;
    auto description = oxv_emu::Compact("SOAK001");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.initialFrameCounter = 0xFFFFFFFFu - 5 * 13695;  // wraps after about 5 s
    auto unit = usb.Plug(description);
    oxv_test::TempDir dir(oxv_test::MemoryTempBase());
    StreamingParameters params;
    oxv_test::TestProducerHost producerHost;
    oxv_test::TestIFStreamHost host;
    FileConsumer consumer(producerHost.core, &host, 32);
    consumer.DropInvalidFrames(false);
    ASSERT_EQ(consumer.SetPath(dir.path().c_str()), 0);
    ASSERT_EQ(consumer.SetBaseFileName("soak"), 0);
    ASSERT_EQ(consumer.SetFilenameSuffix(0), 0);
    ASSERT_EQ(consumer.SetMaximumRecordTime(1000), 0);
    ASSERT_EQ(consumer.SetMaximumAutoSaveFileCount(-1), 0);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &producerHost);
    controller->RegisterConsumer(&consumer);
    ASSERT_EQ(controller->Connect(0), 0);
    ASSERT_EQ(consumer.StartStreaming(), 0);
    ASSERT_TRUE(controller->Run());

    std::uint64_t files = 0, frames = 0, instrumentBreaks = 0;
    auto check = [&](const fs::path& p) {
        const auto r = oxv_test::CheckFramedFile(p);
        EXPECT_TRUE(r.wholeFrames) << p;
        EXPECT_TRUE(r.frames == 0 || r.startMatches) << p;
        EXPECT_EQ(r.unflaggedBreaks, 0u) << p;
        ++files;
        frames += r.frames;
        instrumentBreaks += r.counterBreaks;
        fs::remove(p);
    };
    // Files arrive at 224 MB/s into memory: should the checks fall behind, the run stops
    // rather than fill the machine's memory.
    constexpr std::size_t kMaxPendingFiles = 6;
    bool fellBehind = false;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end && consumer.IsStreaming() && !fellBehind) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto names = Sorted(dir.path());
        fellBehind = names.size() > kMaxPendingFiles;
        for (std::size_t i = 0; i + 1 < names.size(); ++i) check(names[i]);  // the newest is open
    }
    EXPECT_FALSE(fellBehind) << "the file checks fell behind the stream";
    EXPECT_TRUE(consumer.IsStreaming());
    controller->Stop();
    consumer.StopStreaming();
    controller->Disconnect();
    for (const auto& p : Sorted(dir.path())) check(p);

    const auto c = consumer.GetCounters();
    EXPECT_EQ(c.dropped, 0u);
    EXPECT_EQ(c.invalid, 0u);
    EXPECT_LE(c.gaps, c.flagged);
    EXPECT_GE(files, 10u);
    std::printf("soak: %llu files, %llu frames, %u frames received, %llu instrument-side breaks\n",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(frames), c.received,
                static_cast<unsigned long long>(instrumentBreaks));
}

}  // namespace
