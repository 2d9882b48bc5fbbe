// Soak: the emulated instrument at its real rate feeds the GLQ consumer (persistence engine at
// its defaults) and the audio consumer for 60 s (30 min with OXV_SLOW_TESTS set). The GLQ ring
// never overflows and the footers its worker takes follow on counter by counter. The audio
// consumer is started and stopped again and again, each time for 0.4 s of audio:
// - it never sees a frame-counter jump that the frames delivered did not carry (a loaded host
//   may make the emulated instrument lose frames, which it flags, as the instrument does; a
//   consumer that takes every frame measures those);
// - where the host kept up (no frame lost or held back in that start), the chain loses no
//   audio time: no block dropped, and the audio given out covers the IF gathered except the
//   blocks still on their way when audio stopped. Dropping whole blocks is how the chain copes with a host too
//   loaded for it, so a start that lost frames upstream is only held to the first rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/AudioConsumer.h"
#include "acquisition/AudioProcessing.h"
#include "acquisition/GLQConsumer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "gpmeas/analysis/GLQProcessing.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;

// Sums the frame-counter jumps (difference of the counters, for jumps of more than 1) of every
// frame delivered, as the audio consumer counts them, and measures how unevenly the frames
// reach the consumers: the instrument makes them at an even pace, so the spread of (arrival
// time - the frame's own time) is how long the host held them back somewhere (a producer or
// USB event thread kept from a CPU). The instrument's buffer and the transfers in flight hide
// such a hold from the counters, but its frames then come in one burst.
class JumpCounter : public Consumer {
public:
    explicit JumpCounter(cConsumerCore& core) : Consumer(core) { SetDataFramesRequested(1); }
    void CopyFrame(std::uint8_t* frame) override {
        const std::uint32_t c = Footer::FrameCounter(frame);
        if (_last != 0 && c > _last + 1) jumps.fetch_add(c - _last);
        _last = c;
        const auto arrival = std::chrono::steady_clock::now().time_since_epoch();
        const auto own = std::chrono::nanoseconds(static_cast<std::int64_t>(Footer::Timestamp(frame) / 0.112));
        const std::int64_t lag = std::chrono::duration_cast<std::chrono::nanoseconds>(arrival - own).count();
        std::lock_guard lock(_lagMutex);
        _minLag = std::min(_minLag, lag);
        _maxLag = std::max(_maxLag, lag);
    }
    void ClearBuffer(bool) override {}
    bool IsActive() override { return true; }
    // The spread of the lags since the last call (0 without two frames).
    std::chrono::nanoseconds TakeHeldBack() {
        std::lock_guard lock(_lagMutex);
        const std::int64_t spread = _maxLag >= _minLag ? _maxLag - _minLag : 0;
        _minLag = INT64_MAX;
        _maxLag = INT64_MIN;
        return std::chrono::nanoseconds(spread);
    }
    std::atomic<std::uint64_t> jumps{0};

private:
    std::uint32_t _last = 0;
    std::mutex _lagMutex;
    std::int64_t _minLag = INT64_MAX;  // guarded by _lagMutex
    std::int64_t _maxLag = INT64_MIN;  // guarded by _lagMutex
};

// How long each thread of the process has waited, ready to run, for a CPU (ns), by thread id;
// empty where the kernel keeps no such count.
std::map<std::string, std::uint64_t> RunQueueWaits() {
    std::map<std::string, std::uint64_t> waits;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(entry.path() / "schedstat");
        std::uint64_t onCpu = 0, waiting = 0;
        if (in >> onCpu >> waiting) waits[entry.path().filename().string()] = waiting;
    }
    return waits;
}

// The longest a thread that is in `now` but not in `before` (one started in between) waited
// for a CPU.
std::chrono::nanoseconds LongestWaitOfNewThreads(const std::map<std::string, std::uint64_t>& before,
                                                 const std::map<std::string, std::uint64_t>& now) {
    std::uint64_t longest = 0;
    for (const auto& [tid, waiting] : now) {
        if (!before.contains(tid)) longest = std::max(longest, waiting);
    }
    return std::chrono::nanoseconds(longest);
}

std::atomic<std::uint64_t> gAudioSamples{0};
std::atomic<std::uint64_t> gBlocksProcessed{0};
void CountAudio(short*, unsigned short count) { gAudioSamples.fetch_add(count); }
void CountBlock(unsigned long, unsigned long) { gBlocksProcessed.fetch_add(1); }

TEST(GLQAudioSoak, RealTimeGLQKeepsUpAndAudioLosesNothingItself) {
    const auto duration =
        std::getenv("OXV_SLOW_TESTS") != nullptr ? std::chrono::minutes(30) : std::chrono::minutes(1);
    constexpr auto kAudioWindow = std::chrono::milliseconds(400);
    constexpr std::int64_t kBlock = AudioConsumer::kProcessingBlock;
    constexpr auto kStarved = std::chrono::milliseconds(20);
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
    // an FM mode on the scene's tone, so the chain mixes, decimates and demodulates for real
    audio->SetHwParameters(100e6, 28e6, 40e6, 112e6);
    audio->SetMode(1);
    audio->RegisterDataCallback(&CountAudio);
    audio->RegisterDebugCallback(&CountBlock);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
    controller->RegisterConsumer(glq.get());
    controller->RegisterConsumer(audio.get());
    controller->RegisterConsumer(&upstream);
    ASSERT_EQ(controller->Connect(0), 0);
    glq->StartGLQ(&engine);
    ASSERT_TRUE(controller->Run());

    std::uint64_t audioGaps = 0, audioFrames = 0, audioStarts = 0, keptUpStarts = 0, blocksDropped = 0,
                  blocksDroppedKeptUp = 0, blocksLostKeptUp = 0;
    std::chrono::nanoseconds longestStarved{0};
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        const std::uint64_t upstreamBefore = upstream.jumps.load();
        const std::uint64_t samplesBefore = gAudioSamples.load();
        const std::uint64_t blocksBefore = gBlocksProcessed.load();
        const int workerStartsBefore = processing.WorkerStarts();
        const auto waitsBefore = RunQueueWaits();
        (void)upstream.TakeHeldBack();
        audio->StartAudio(&processing);
        ++audioStarts;
        std::this_thread::sleep_for(kAudioWindow);
        // the audio threads are those started with audio; they are gone after the stop
        const auto audioThreadsStarved = LongestWaitOfNewThreads(waitsBefore, RunQueueWaits());
        audio->StopAudio();
        const auto heldBack = upstream.TakeHeldBack();
        // the worker has left: the counters of this start stay as they are
        const std::uint64_t upstreamJumps = upstream.jumps.load() - upstreamBefore;
        const std::uint64_t gaps = audio->FrameCounterGaps();
        const std::uint64_t accepted = audio->FramesAccepted();
        const std::uint64_t dropped = audio->BlocksDropped();
        audioGaps += gaps;
        audioFrames += accepted;
        blocksDropped += dropped;
        EXPECT_LE(gaps, upstreamJumps) << "start " << audioStarts
                                       << ": jumps the audio consumer saw beyond those of the frames delivered";
        longestStarved = std::max(longestStarved, audioThreadsStarved);
        if (dropped > 0) {
            std::printf("start %llu: %llu blocks dropped, %llu frames lost upstream, frames held back up to %.1f ms, "
                        "audio threads kept from a CPU up to %.1f ms, processing started %d times\n",
                        static_cast<unsigned long long>(audioStarts), static_cast<unsigned long long>(dropped),
                        static_cast<unsigned long long>(upstreamJumps), heldBack.count() * 1e-6,
                        audioThreadsStarved.count() * 1e-6, processing.WorkerStarts() - workerStartsBefore);
        }
        // The blocks dropped are what the chain cannot do in time. A host that kept the producer
        // from its frames (lost, or held back and then delivered in a burst), or the audio
        // threads from a CPU for long (the chain itself needs a tenth of the time; 14 blocks in
        // the consumer bridge 56 ms), excuses them.
        if (upstreamJumps == 0 && heldBack < kStarved && audioThreadsStarved < kStarved) {
            ++keptUpStarts;
            blocksDroppedKeptUp += dropped;
            // every frame of the start arrived, so its IF filled whole blocks from the first frame on
            const auto gathered = static_cast<std::int64_t>(accepted) * kSamplesPerFrame / kBlock;
            const std::int64_t waiting = audio->IfSamplesBuffered() / kBlock;
            const auto processed = static_cast<std::int64_t>(gBlocksProcessed.load() - blocksBefore);
            const auto audioBlocks =
                static_cast<std::int64_t>(gAudioSamples.load() - samplesBefore) / AudioProcessing::kOutputSamples;
            EXPECT_EQ(processed + static_cast<std::int64_t>(dropped) + waiting, gathered) << "start " << audioStarts;
            // the processing gives a block's audio out with the next block: one block's audio is
            // still inside it at the stop, and the blocks waiting in the consumer are not processed
            const std::int64_t lost = gathered - waiting - 1 - audioBlocks;
            EXPECT_LE(lost, 0) << "start " << audioStarts << ": " << gathered << " blocks gathered, " << processed
                               << " processed, " << waiting << " waiting, " << audioBlocks << " of audio out";
            if (lost > 0) blocksLostKeptUp += static_cast<std::uint64_t>(lost);
        }
        // let the frame buffers go, as a host that draws them would
        if (engine.IsFrameBufferAvailable()) engine.FinishFrameBuffer();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (engine.IsFrameBufferAvailable()) engine.FinishFrameBuffer();
    }
    controller->Stop();
    glq->EndGLQ();
    const std::uint64_t frames = upstream.jumps.load();
    controller->Disconnect();
    controller.reset();

    std::printf("GLQ soak: %llu steps, %llu overflows, dynamic interval %.4f us; audio %llu starts (%llu with "
                "the host keeping up, audio threads kept from a CPU up to %.1f ms), %llu frames, %llu counter jumps, %llu blocks dropped (%llu in starts "
                "where it kept up), %llu blocks of audio lost there; upstream jumps %llu\n",
                static_cast<unsigned long long>(glq->StepCount()), static_cast<unsigned long long>(glq->OverflowCount()),
                engine.GetDynamicFFtInterval() * 1e6, static_cast<unsigned long long>(audioStarts),
                static_cast<unsigned long long>(keptUpStarts), longestStarved.count() * 1e-6,
                static_cast<unsigned long long>(audioFrames),
                static_cast<unsigned long long>(audioGaps), static_cast<unsigned long long>(blocksDropped),
                static_cast<unsigned long long>(blocksDroppedKeptUp), static_cast<unsigned long long>(blocksLostKeptUp),
                static_cast<unsigned long long>(frames));
    // A host so loaded that the instrument itself lost frames (the producer fell behind) may also
    // starve the worker for the ring's 0.146 s; with every frame delivered it must keep up.
    if (frames == 0) {
        EXPECT_EQ(glq->OverflowCount(), 0u);
    }
    EXPECT_EQ(glq->FooterCounterBreaks(), 0u);
    EXPECT_GT(glq->StepCount(), 0u);
    // Frames reach the audio, a ring's worth at least in each start the host kept
    // up with (a host that starves the audio threads, as a sanitizer build beside other work
    // does, holds frames back).
    EXPECT_GT(audioFrames, 0u);
    EXPECT_GT(audioFrames, keptUpStarts * (AudioConsumer::kIfRingFrames - 1));
    EXPECT_EQ(blocksDroppedKeptUp, 0u) << "blocks dropped although the host kept up";
    EXPECT_EQ(blocksLostKeptUp, 0u) << "audio time lost although the host kept up";
    EXPECT_GT(gAudioSamples.load(), 0u);
    RecordProperty("glqSteps", std::to_string(glq->StepCount()));
    RecordProperty("dynamicIntervalUs", std::to_string(engine.GetDynamicFFtInterval() * 1e6));
    RecordProperty("upstreamJumps", std::to_string(frames));
    RecordProperty("audioStartsKeptUp", std::to_string(keptUpStarts));
    RecordProperty("audioBlocksDropped", std::to_string(blocksDropped));
}

}  // namespace
