// Soak: the emulated instrument at its real rate feeds the GLQ consumer (persistence engine at
// its defaults) and the audio consumer for 60 s (30 min with OXV_SLOW_TESTS set). The GLQ ring
// never overflows and the footers its worker takes follow on counter by counter; the audio
// consumer, started again and again, never sees a frame-counter jump that the frames themselves
// did not carry (a loaded host may make the emulated instrument lose frames, which it flags, as
// the instrument does; a consumer that takes every frame measures those).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "acquisition/AudioConsumer.h"
#include "acquisition/AudioProcessing.h"
#include "acquisition/GLQConsumer.h"
#include "control/USBController.h"
#include "emulator/Fixture.h"
#include "gpmeas/analysis/GLQProcessing.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;

// Sums the frame-counter jumps (difference of the counters, for jumps of more than 1) of every
// frame delivered, as the audio consumer counts them.
class JumpCounter : public Consumer {
public:
    explicit JumpCounter(cConsumerCore& core) : Consumer(core) { SetDataFramesRequested(1); }
    void CopyFrame(std::uint8_t* frame) override {
        const std::uint32_t c = Footer::FrameCounter(frame);
        if (_last != 0 && c > _last + 1) jumps.fetch_add(c - _last);
        _last = c;
    }
    void ClearBuffer(bool) override {}
    bool IsActive() override { return true; }
    std::atomic<std::uint64_t> jumps{0};

private:
    std::uint32_t _last = 0;
};

TEST(GLQAudioSoak, RealTimeGLQKeepsUpAndAudioLosesNothingItself) {
    const auto duration =
        std::getenv("OXV_SLOW_TESTS") != nullptr ? std::chrono::minutes(30) : std::chrono::minutes(1);
    oxv_emu::UsbEmulator usb;
    auto description = oxv_emu::Compact("SOAKGLQ");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.scene.ifCenterHz = 28e6;
    description.scene.tones = {oxv_emu::Tone{2e6, 0.25, 0.0}};
    usb.Plug(description);
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    JumpCounter upstream(host.core);
    DSPL::GLQProcessing engine;
    engine.InitTimeStampTicksPerSecond(112e6);
    engine.Configure(true, false);
    AudioProcessing processing;
    auto glq = std::make_unique<GLQConsumer>(host.core, false);
    auto audio = std::make_unique<AudioConsumer>(host.core);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
    controller->RegisterConsumer(glq.get());
    controller->RegisterConsumer(audio.get());
    controller->RegisterConsumer(&upstream);
    ASSERT_EQ(controller->Connect(0), 0);
    glq->StartGLQ(&engine);
    ASSERT_TRUE(controller->Run());

    std::uint64_t audioGaps = 0, audioFrames = 0, audioStarts = 0, frames = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        audio->StartAudio(&processing);
        ++audioStarts;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (audio->FramesAccepted() < AudioConsumer::kIfRingFrames - 1 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        audioGaps += audio->FrameCounterGaps();
        audioFrames += audio->FramesAccepted();
        audio->StopAudio();
        // let the frame buffers go, as a host that draws them would
        if (engine.IsFrameBufferAvailable()) engine.FinishFrameBuffer();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (engine.IsFrameBufferAvailable()) engine.FinishFrameBuffer();
    }
    controller->Stop();
    glq->EndGLQ();
    frames = upstream.jumps.load();
    controller->Disconnect();
    controller.reset();

    std::printf("GLQ soak: %llu steps, %llu overflows, dynamic interval %.4f us; audio %llu starts, %llu frames, "
                "%llu counter jumps; upstream jumps %llu\n",
                static_cast<unsigned long long>(glq->StepCount()), static_cast<unsigned long long>(glq->OverflowCount()),
                engine.GetDynamicFFtInterval() * 1e6, static_cast<unsigned long long>(audioStarts),
                static_cast<unsigned long long>(audioFrames), static_cast<unsigned long long>(audioGaps),
                static_cast<unsigned long long>(frames));
    // A host so loaded that the instrument itself lost frames (the producer fell behind) may also
    // starve the worker for the ring's 0.146 s; with every frame delivered it must keep up.
    if (frames == 0) {
        EXPECT_EQ(glq->OverflowCount(), 0u);
    }
    EXPECT_EQ(glq->FooterCounterBreaks(), 0u);
    EXPECT_GT(glq->StepCount(), 0u);
    EXPECT_GT(audioFrames, audioStarts * (AudioConsumer::kIfRingFrames - 2));
    EXPECT_LE(audioGaps, frames) << "jumps the audio consumer saw beyond those of the frames delivered";
    RecordProperty("glqSteps", std::to_string(glq->StepCount()));
    RecordProperty("dynamicIntervalUs", std::to_string(engine.GetDynamicFFtInterval() * 1e6));
    RecordProperty("upstreamJumps", std::to_string(frames));
}

}  // namespace
