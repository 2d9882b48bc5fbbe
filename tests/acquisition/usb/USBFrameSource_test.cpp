// The USB frame source against an emulated instrument: 48 batches in flight, whole batches
// valid and in order, short transfers not valid, the time-out, rescue and submission-failure
// paths; through the producer, a run started after a stop begins with frames of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "acquisition/DataFrame.h"
#include "acquisition/usb/USBFrameSource.h"
#include "base/StatusCodes.h"
#include "acquisition/StreamingParameters.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/ProducerRig.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;

std::atomic<int> g_callbackCalls{0};
bool RescueCallback() {
    ++g_callbackCalls;
    return true;
}

class FrameSource : public ::testing::Test {
protected:
    // Connects to a compact unit; `run` sends the Run command so frames flow.
    void SetUpSource(bool run, long waitMs = 4000) {
        unit = usb.Plug(oxv_emu::Compact("B7"));
        controller = std::make_unique<cUSBController>();
        ASSERT_EQ(controller->Connect(0), 0);
        if (run) {
            ASSERT_TRUE(controller->Run());
        }
        USBFrameSource::SetWaitTimeoutForTesting(waitMs);
        source = std::make_unique<USBFrameSource>(*controller->getUSB(), controller->getUSB()->GetBulkInEndpoint());
        USBFrameSource::SetWaitTimeoutForTesting(0);
        source->StartBuffering(&running);
    }
    void TearDown() override {
        source.reset();
        controller.reset();
        EXPECT_TRUE(usb.Misuse().empty()) << usb.Misuse().front();
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    std::unique_ptr<cUSBController> controller;
    std::atomic<bool> running{true};
    std::unique_ptr<USBFrameSource> source;
    bool error = false;
    ReturnStatus status = 0;
};

TEST_F(FrameSource, KeepsFortyEightWholeBatchesInFlightAndDeliversThemInOrder) {
    SetUpSource(true);
    for (int i = 0; i < USBFrameSource::kBatches; ++i) {
        EXPECT_EQ(source->Batch(i).BufferBytes(), 262144u);
        EXPECT_EQ(source->Batch(i).Overlapped().timeoutMs, 4000);
    }
    std::uint32_t expected = 0;
    bool first = true;
    for (int b = 0; b < 2 * USBFrameSource::kBatches + 3; ++b) {
        IFrame* frame = source->GetFrames(error, status, nullptr);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->IsDataValid());
        ASSERT_EQ(frame->GetFrameCount(), 16u);
        for (std::uint32_t k = 0; k < 16; ++k) {
            const std::uint32_t counter = Footer::FrameCounter(frame->FrameAt(k));
            if (!first) {
                ASSERT_EQ(counter, expected);
            }
            first = false;
            expected = counter + 1;
        }
        source->ReleaseFrames(frame, error, status, nullptr);
        EXPECT_EQ(source->Cursor(), (b + 1) % USBFrameSource::kBatches);
    }
    EXPECT_FALSE(error);
}

TEST_F(FrameSource, AShortTransferGivesABatchThatIsNotValid) {
    unit = nullptr;
    SetUpSource(false);
    unit->Faults().ShortTransfer(131072, 1);  // the second batch
    ASSERT_TRUE(controller->Run());
    std::vector<bool> valid;
    for (int b = 0; b < 3; ++b) {
        IFrame* frame = source->GetFrames(error, status, nullptr);
        ASSERT_NE(frame, nullptr);
        valid.push_back(frame->IsDataValid());
        source->ReleaseFrames(frame, error, status, nullptr);
    }
    EXPECT_EQ(valid, (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(error);
}

TEST_F(FrameSource, TenFailedWaitsEndTheAcquisitionWith3103) {
    SetUpSource(false, 10);  // the instrument never runs
    IFrame* frame = source->GetFrames(error, status, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsDataValid());
    EXPECT_TRUE(error);
    EXPECT_EQ(status, Status::kAcquisitionTimeout);
}

TEST_F(FrameSource, TheClientCallbackRescuesUpToEightFailedWaitsInARow) {
    SetUpSource(false, 5);
    g_callbackCalls = 0;
    for (int i = 1; i <= USBFrameSource::kMaxRescues; ++i) {
        IFrame* frame = source->GetFrames(error, status, &RescueCallback);
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->IsDataValid());
        EXPECT_EQ(source->RescueCount(), i);
        EXPECT_EQ(g_callbackCalls.load(), i);
        EXPECT_FALSE(error);
        source->ReleaseFrames(frame, error, status, &RescueCallback);
    }
    // no more rescues: the ninth call waits ten times and gives up
    IFrame* frame = source->GetFrames(error, status, &RescueCallback);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(g_callbackCalls.load(), USBFrameSource::kMaxRescues);
    EXPECT_TRUE(error);
    EXPECT_EQ(status, Status::kAcquisitionTimeout);
    EXPECT_EQ(source->RescueCount(), 0);
}

TEST_F(FrameSource, AStoppedRunGivesNoBatchAfterOneWait) {
    // a wait far longer than the hang guard: the stopped run must not sit it out
    SetUpSource(false, 2 * oxv_test::kHangGuardMs);
    running = false;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(source->GetFrames(error, status, nullptr), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    EXPECT_FALSE(error);
}

TEST_F(FrameSource, ASubmissionThatFailsEndsTheAcquisitionWith3104) {
    SetUpSource(true);
    IFrame* frame = source->GetFrames(error, status, nullptr);
    ASSERT_NE(frame, nullptr);
    usb.Unplug(unit);  // gone: the resubmission is refused
    source->ReleaseFrames(frame, error, status, nullptr);
    EXPECT_TRUE(error);
    EXPECT_EQ(status, Status::kBeginTransferError);
    EXPECT_EQ(source->Cursor(), 1);
}

// Stop, retune, start: the transfers of the stopped run are given up at the stop, so a consumer
// that takes every frame without checking descriptors sees nothing of the old settings.
TEST(ProducerRuns, TheFirstFrameAfterAStopAndARetuneCarriesTheNewDescriptor) {
    constexpr std::uint16_t kRegFrameDescriptor = 0x43;
    oxv_emu::UsbEmulator usb;
    auto unit = usb.Plug(oxv_emu::Compact("B8"));  // unpaced: every transfer in flight fills at once
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    oxv_test::CountingConsumer consumer(host.core, 1, true);
    cUSBController controller(nullptr, &params, &host);
    controller.RegisterConsumer(&consumer);
    ASSERT_EQ(controller.Connect(0), 0);
    for (std::uint16_t id = 5; id <= 7; ++id) {
        unit->SetRegister(kRegFrameDescriptor, id);
        const std::uint64_t before = consumer.frames.load();
        ASSERT_TRUE(controller.Run());
        ASSERT_TRUE(consumer.WaitForFrames(before + 2 * USBFrameSource::kFramesPerBatch));
        // by now the instrument has filled every transfer the host keeps in flight
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(controller.Stop());
        const auto footers = consumer.Footers();
        ASSERT_GT(footers.size(), before);
        EXPECT_EQ(footers[before].descriptorId, id) << "first frame of run " << id;
        EXPECT_EQ(footers.back().descriptorId, id);
    }
    controller.Disconnect();
    EXPECT_TRUE(usb.Misuse().empty()) << usb.Misuse().front();
}

}  // namespace
