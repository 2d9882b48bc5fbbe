// The producer end to end: the USB controller builds it, runs the emulated instrument and the
// frames reach a consumer through the 48-transfer frame source; faults in the instrument and
// on the link reach the consumer as the documented statuses.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "acquisition/Producer.h"
#include "acquisition/usb/USBFrameSource.h"
#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/ProducerRig.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using oxv_test::CountingConsumer;
using oxv_test::TestProducerHost;

class ProducerRun : public ::testing::Test {
protected:
    void Connect(oxv_emu::InstrumentDescription desc, bool keepFooters = false) {
        unit = usb.Plug(std::move(desc));
        consumer = std::make_unique<CountingConsumer>(host.core, 1, keepFooters);
        controller = std::make_unique<cUSBController>(nullptr, &params, &host);
        controller->RegisterConsumer(consumer.get());
        ASSERT_EQ(controller->Connect(0), 0);
        producer = controller->GetProducer();
        ASSERT_NE(producer, nullptr);
    }
    void TearDown() override {
        if (controller) {
            const auto t0 = std::chrono::steady_clock::now();
            controller->Disconnect();
            EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);  // a clean stop, not a hang
            controller.reset();
        }
        EXPECT_TRUE(usb.Misuse().empty()) << usb.Misuse().front();
        ProducerFrameStats::_frameStatsControl = 0;
        USBFrameSource::SetWaitTimeoutForTesting(0);
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    StreamingParameters params;
    TestProducerHost host;
    std::unique_ptr<CountingConsumer> consumer;
    std::unique_ptr<cUSBController> controller;  // destroyed before the consumer
    Producer* producer = nullptr;
};

TEST_F(ProducerRun, FramesArriveInOrderAndStopCleanly) {
    Connect(oxv_emu::Compact("B1"));
    EXPECT_FALSE(controller->GetRunState());
    ASSERT_TRUE(controller->Run());
    EXPECT_TRUE(controller->GetRunState());
    ASSERT_TRUE(consumer->WaitForFrames(3000));
    std::uint64_t now = 0;
    EXPECT_TRUE(producer->GetFooterEventInfo(4, &now));
    ASSERT_TRUE(controller->Stop());
    EXPECT_FALSE(controller->GetRunState());
    EXPECT_EQ(consumer->counterBreaks.load(), 0u);
    EXPECT_EQ(consumer->timestampBreaks.load(), 0u);
    EXPECT_EQ(consumer->GetErrorCode(), 0);

    // a second run on the same thread continues the stream; the frames still in flight at the
    // stop were dropped, so the counter may jump once, where the new run starts
    const std::uint64_t before = consumer->frames.load();
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(consumer->WaitForFrames(before + 1000));
    ASSERT_TRUE(controller->Stop());
    EXPECT_LE(consumer->counterBreaks.load(), 1u);
}

TEST_F(ProducerRun, CounterGapAndShortTransferShowAsCounterBreaks) {
    Connect(oxv_emu::Compact("B1"), true);
    ProducerFrameStats::_frameStatsControl = 1;
    unit->Faults().FrameCounterGap(5, 100);
    unit->Faults().ShortTransfer(131072, 20);  // 8 frames, the batch is dropped
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(consumer->WaitForFrames(1500));
    ASSERT_TRUE(controller->Stop());
    std::vector<std::uint32_t> jumps;
    const auto footers = consumer->Footers();
    for (std::size_t i = 1; i < footers.size(); ++i) {
        const std::uint32_t step = footers[i].frameCounter - footers[i - 1].frameCounter;
        if (step != 1) jumps.push_back(step);
    }
    std::sort(jumps.begin(), jumps.end());
    EXPECT_EQ(jumps, (std::vector<std::uint32_t>{6, 9}));
    EXPECT_EQ(producer->FrameStats().ErrorCount(), 2u);
}

TEST_F(ProducerRun, ADeviceThatDisappearsStopsTheProducerWithItsStatus) {
    Connect(oxv_emu::Compact("B1"));
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(consumer->WaitForFrames(500));
    unit->Faults().DisappearAfter(10);
    ASSERT_TRUE(consumer->WaitForError());
    const ReturnStatus status = consumer->GetErrorCode();
    EXPECT_TRUE(status == Status::kBeginTransferError || status == Status::kAcquisitionTimeout) << status;
    EXPECT_TRUE(Producer::GetDisconnected());
    EXPECT_EQ(Producer::GetDisconnectedReason(), status);
    // the thread has ended: no run state, no more frames
    for (const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
         controller->GetRunState() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(controller->GetRunState());
    const std::uint64_t frames = consumer->frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(consumer->frames.load(), frames);
}

TEST_F(ProducerRun, AnInstrumentThatSendsNothingEndsTheRunWith3103) {
    Connect(oxv_emu::Compact("B1"));
    USBFrameSource::SetWaitTimeoutForTesting(10);
    // the producer runs but the instrument never got the Run command
    producer->InitializeBuffer(controller->getUSB()->GetBulkInEndpoint());
    producer->StartBuffering();
    ASSERT_TRUE(consumer->WaitForError());
    EXPECT_EQ(consumer->GetErrorCode(), Status::kAcquisitionTimeout);
    // a new connection clears the consumers' errors
    controller->Disconnect();
    ASSERT_EQ(controller->Connect(0), 0);
    EXPECT_EQ(consumer->GetErrorCode(), 0);
    EXPECT_FALSE(Producer::GetDisconnected());
}

TEST_F(ProducerRun, TimeSyncNearTheFrameEndIsReportedInTheNextFrame) {
    auto desc = oxv_emu::Compact("B1");
    const std::uint64_t period = 50 * std::uint64_t{kSamplesPerFrame};
    desc.scene.ppsPeriod = period;
    desc.scene.ppsOffset = 8000;  // index 8000 of every 50th frame
    Connect(desc, true);
    ASSERT_TRUE(producer->SetFrameTimingAdjustFactor(400 / 112e6));
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(consumer->WaitForFrames(1000));
    std::uint64_t event = 0;
    ASSERT_TRUE(producer->GetFooterEventInfo(2, &event));
    ASSERT_TRUE(controller->Stop());
    EXPECT_EQ((event - 8000) % period, 0u);  // the pulse keeps its true sample time

    int flagged = 0;
    for (const auto& f : consumer->Footers()) {
        EXPECT_EQ((f.timestamp + 400) % kSamplesPerFrame, 0u);
        if (f.flags & FooterFlag::kTimeSync) {
            ++flagged;
            EXPECT_EQ(f.timeSyncIndex, 222);
            // the frame after the one the pulse fell in
            EXPECT_EQ((f.timestamp + 400) % period, std::uint64_t{kSamplesPerFrame});
        }
    }
    EXPECT_GE(flagged, 19);
}

TEST_F(ProducerRun, AForcedTriggerMarksTheFirstFrameOfTheNextBatch) {
    Connect(oxv_emu::Compact("B1"), true);
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(consumer->WaitForFrames(200));
    producer->ForceTrigger();
    std::uint64_t trigger = 0;
    for (const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
         !producer->GetFooterEventInfo(3, &trigger) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(trigger, 0u);
    ASSERT_TRUE(consumer->WaitForFrames(consumer->frames.load() + 100));
    ASSERT_TRUE(controller->Stop());
    std::vector<std::uint64_t> marked;
    const auto footers = consumer->Footers();
    for (const auto& f : footers) {
        if (f.flags & FooterFlag::kTrigger1) {
            EXPECT_EQ(f.trigger1Index, 0);
            EXPECT_EQ((f.frameCounter - footers.front().frameCounter) % 16, 0u);  // first of its batch
            marked.push_back(f.timestamp);
        }
    }
    EXPECT_EQ(marked, (std::vector<std::uint64_t>{trigger}));
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU the whole process spends over 300 ms of wall time, as a fraction.
double CpuShareOver300Ms() {
    const double c0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return (ProcessCpuSeconds() - c0) / 0.3;
}

TEST_F(ProducerRun, AStoppedOrStarvedProducerDoesNotSpin) {
    Connect(oxv_emu::Compact("B1"));
    ASSERT_TRUE(controller->Run());
    ASSERT_TRUE(consumer->WaitForFrames(100));
    ASSERT_TRUE(controller->Stop());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(CpuShareOver300Ms(), 0.3);  // stopped: the thread waits for the next run

    // running, but the instrument sends nothing: the waits poll gently
    ASSERT_TRUE(controller->Abort());
    producer->StartBuffering();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(CpuShareOver300Ms(), 0.3);
    EXPECT_EQ(consumer->GetErrorCode(), 0);
}

// Real-time pacing: the instrument makes frames at 112 MS/s and drops them (counter jump and
// discontinuity flag) when the host falls more than its FIFO behind. A short run in CI; set
// OXV_PACED_RUN_SECONDS (e.g. 60) for the long one. Whether the producer keeps real time is
// measured in bench/paced_producer.cpp (a loaded machine holds off the emulator's thread as
// well): here the paced stream runs and its figures are printed.
// The emulator fills transfers on the USB event thread, where real hardware fills them by DMA
// without the scheduler. On a heavily loaded machine that thread alone can be held off longer
// than the emulator's default 64-frame FIFO (4.7 ms) while the producer still has 40 of its 48
// transfers queued, so the FIFO is set to 1024 frames (75 ms) here (OXV_PACED_FIFO_FRAMES sets
// another size). A producer slower than real time still shows: its backlog grows without
// bound and overflows any FIFO within the run.
TEST_F(ProducerRun, RealTimePacedRunDelivers) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "keeping real time needs a build without sanitizers";
#endif
    double seconds = 3.0;
    if (const char* s = std::getenv("OXV_PACED_RUN_SECONDS")) seconds = std::max(1.0, std::atof(s));
    std::uint64_t fifo = 1024;
    if (const char* f = std::getenv("OXV_PACED_FIFO_FRAMES")) fifo = std::strtoull(f, nullptr, 10);
    auto desc = oxv_emu::Compact("B1");
    desc.pacing = oxv_emu::Pacing::RealTime;
    Connect(desc);
    unit->SetFifoFrames(fifo);
    // Without losses on an idle machine; a second run (both reported) when the first lost frames.
    bool lossFree = false;
    for (int attempt = 1; attempt <= 2 && !lossFree; ++attempt) {
        if (attempt > 1) {  // a fresh controller, producer and consumer on the same instrument
            controller->Disconnect();
            controller.reset();
            consumer = std::make_unique<CountingConsumer>(host.core);
            controller = std::make_unique<cUSBController>(nullptr, &params, &host);
            controller->RegisterConsumer(consumer.get());
            ASSERT_EQ(controller->Connect(0), 0);
        }
        ASSERT_TRUE(controller->Run());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ASSERT_TRUE(controller->Stop());
        const std::uint64_t frames = consumer->frames.load();
        const std::uint64_t breaks = consumer->counterBreaks.load();
        const std::uint64_t flags = consumer->discontinuities.load();
        const double expected = seconds / kFramePeriodSec;
        std::printf("paced run %d: %.0f s, FIFO %llu frames: %llu frames (%.4f of real time), counter breaks %llu, "
                    "discontinuities %llu\n",
                    attempt, seconds, static_cast<unsigned long long>(fifo), static_cast<unsigned long long>(frames),
                    static_cast<double>(frames) / expected, static_cast<unsigned long long>(breaks),
                    static_cast<unsigned long long>(flags));
        // the count only shows the stream ran: on a loaded machine it also depends on how soon
        // the run starts and stops
        EXPECT_GT(static_cast<double>(frames), 0.1 * expected);
        lossFree = breaks == 0 && flags == 0;
    }
}

}  // namespace

namespace {

// The device object hosts the producer: its consumer core and frame descriptor are the ones
// the frames are checked against.
struct NoHardware {
    void SetFrameDescriptor(std::uint16_t) {}
};

TEST(DeviceObjectProducer, FramesReachConsumersOnTheDeviceObjectsCore) {
    oxv_emu::UsbEmulator usb;
    usb.Plug(oxv_emu::Compact("B2"));
    cDataManager::create();
    cDataManager* device = cDataManager::use();
    {
        oxv_test::CountingConsumer consumer(device->ConsumerCore());
        cUSBController& controller = *device->getUSBController();
        controller.RegisterConsumer(&consumer);
        ASSERT_EQ(controller.Connect(0), 0);
        ASSERT_TRUE(controller.Run());
        ASSERT_TRUE(consumer.WaitForFrames(100));
        EXPECT_EQ(device->ConsumerCore().dataSourceMode.load(), cConsumerCore::kLive);

        // frames carry the instrument's descriptor id (0 until one is handed out)
        std::vector<std::uint8_t> frame(kDataFrameBytes);
        EXPECT_TRUE(consumer.ValidateFrameHeader(frame.data()));
        FrameDescriptor& fd = device->getFrameDescriptor();
        NoHardware hw;
        {
            std::lock_guard lock(fd.lock);
            fd.InvalidateHwCopy(&hw);
            fd.Advance();
            fd.SendToHwAndConsumers(&hw);
        }
        EXPECT_EQ(device->ConsumerCore().currentDescriptorId.load(), 1);
        EXPECT_FALSE(consumer.ValidateFrameHeader(frame.data()));
        ASSERT_TRUE(controller.Stop());
        controller.Disconnect();  // joins the producer before the consumer goes
    }
    cDataManager::destroy();
    EXPECT_TRUE(usb.Misuse().empty());
}

}  // namespace
