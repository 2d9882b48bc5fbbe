// The GLQ and audio consumers behind the producer, fed by the emulated instrument paced at 1x and
// 3x the real frame rate (13,695 and 41,085 frames/s), and the audio chain's demodulation
// stages on blocks in memory.
//
// GLQ: the persistence engine at its default settings (40 MHz span, 300 kHz RBW, 801 columns,
// spectrum on). "overflows" must stay 0 (no frame dropped for a full ring); "dynIntervalUs" is
// the block spacing the engine settled at (planned: 8.5625 us); "steps/s" the blocks it took.
// Audio: each iteration starts audio, waits for the 799 frames its ring takes and stops;
// "counterGaps" counts frame-counter jumps it saw (0: none refused); "upstreamBreaks" those that a
// consumer taking every frame saw, i.e. frames lost before delivery.
// Demodulation: first mix, both decimators and the second mix on one 448,000-sample block;
// xRealTime is the multiple of 112 MS/s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "RealTimeRate.h"
#include "acquisition/AudioConsumer.h"
#include "acquisition/AudioProcessing.h"
#include "acquisition/GLQConsumer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "gpmeas/analysis/GLQProcessing.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;

constexpr std::uint64_t kFramesPerIteration = 4000;

oxv_emu::InstrumentDescription PacedUnit(double speed) {
    auto desc = oxv_emu::Compact("GLQBENCH");
    desc.pacing = oxv_emu::Pacing::RealTime;
    desc.pacingSpeed = speed;
    desc.scene.ifCenterHz = 28e6;
    desc.scene.tones = {oxv_emu::Tone{3e6, 0.25, 0.0}};
    return desc;
}

void BM_GLQConsumerPaced(benchmark::State& state) {
    const double speed = static_cast<double>(state.range(0));
    oxv_emu::UsbEmulator usb;
    usb.Plug(PacedUnit(speed));
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    oxv_test::CountingConsumer counter(host.core);
    auto engine = std::make_unique<DSPL::GLQProcessing>();
    engine->InitTimeStampTicksPerSecond(112e6);
    engine->Configure(true, false);
    auto glq = std::make_unique<GLQConsumer>(host.core, false);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
    controller->RegisterConsumer(glq.get());
    controller->RegisterConsumer(&counter);
    if (controller->Connect(0) != 0) {
        state.SkipWithError("no emulated instrument");
        return;
    }
    glq->StartGLQ(engine.get());
    if (!controller->Run()) {
        state.SkipWithError("no transfer");
        return;
    }
    std::uint64_t target = counter.frames.load() + 1000;  // past the start-up
    while (counter.frames.load() < target) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const std::uint64_t firstFrames = counter.frames.load();
    const std::uint64_t firstSteps = glq->StepCount();
    const std::uint64_t firstOverflows = glq->OverflowCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        target += kFramesPerIteration;
        while (counter.frames.load(std::memory_order_acquire) < target) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double>(counter.frames.load() - firstFrames);
    const double steps = static_cast<double>(glq->StepCount() - firstSteps);
    state.counters["overflows"] = static_cast<double>(glq->OverflowCount() - firstOverflows);
    state.counters["dynIntervalUs"] = engine->GetDynamicFFtInterval() * 1e6;
    state.counters["steps/s"] = steps / seconds;
    state.counters["frames/s"] = frames / seconds;
    controller->Stop();
    glq->EndGLQ();
    controller->Disconnect();
    controller.reset();
    oxv_bench::ReportRealTime(state, static_cast<double>(kFramesPerIteration) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_GLQConsumerPaced)->Arg(1)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AudioConsumerPaced(benchmark::State& state) {
    const double speed = static_cast<double>(state.range(0));
    oxv_emu::UsbEmulator usb;
    usb.Plug(PacedUnit(speed));
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    AudioProcessing processing;
    oxv_test::CountingConsumer counter(host.core);
    auto audio = std::make_unique<AudioConsumer>(host.core);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
    controller->RegisterConsumer(audio.get());
    controller->RegisterConsumer(&counter);
    if (controller->Connect(0) != 0 || !controller->Run()) {
        state.SkipWithError("no emulated instrument");
        return;
    }
    std::uint64_t gaps = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        audio->StartAudio(&processing);
        while (audio->FramesAccepted() < AudioConsumer::kIfRingFrames - 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        gaps += audio->FrameCounterGaps();
        frames += audio->FramesAccepted();
        audio->StopAudio();
    }
    state.counters["counterGaps"] = static_cast<double>(gaps);
    // frames the producer itself never got (a paced emulator that cannot keep its pace skips
    // counters): these show in counterGaps too, but are no refusal of the consumer
    state.counters["upstreamBreaks"] = static_cast<double>(counter.counterBreaks.load());
    controller->Stop();
    controller->Disconnect();
    controller.reset();
    oxv_bench::ReportRealTime(state, static_cast<double>(frames) * kSamplesPerFrame / static_cast<double>(state.iterations()),
                              "samples/s");
}
BENCHMARK(BM_AudioConsumerPaced)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The audio consumer's own cost per frame, on frames in memory: one start, 799 frames, one stop.
void BM_AudioConsumerCopyFrame(benchmark::State& state) {
    cConsumerCore core;
    AudioProcessing processing;
    AudioConsumer audio(core);
    std::vector<std::uint8_t> frame(kDataFrameBytes, 0);
    std::uint64_t refused = 0;
    for (auto _ : state) {
        audio.StartAudio(&processing);
        while (audio.DataReady()) std::this_thread::yield();  // the worker releases the start's hold
        for (std::uint32_t k = 1; k < AudioConsumer::kIfRingFrames; ++k) {
            Footer::Put32(frame.data(), Footer::kFrameCounter, k);
            audio.CopyFrame(frame.data());
        }
        refused += AudioConsumer::kIfRingFrames - 1 - audio.FramesAccepted();
        audio.StopAudio();
    }
    state.counters["refused"] = static_cast<double>(refused);
    oxv_bench::ReportRealTime(state, (AudioConsumer::kIfRingFrames - 1.0) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_AudioConsumerCopyFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AudioDemodStages(benchmark::State& state) {
    const double ifHz = static_cast<double>(state.range(0));
    AudioProcessor proc;
    proc.SetParams(ifHz, 112e6, AudioProcessing::kInputBlock);
    proc.Setup(0);
    std::vector<float> in(AudioProcessing::kInputBlock);
    for (std::size_t n = 0; n < in.size(); ++n) {
        in[n] = static_cast<float>(0.25 * std::cos(2 * std::numbers::pi * (ifHz + 1e3) * static_cast<double>(n) / 112e6));
    }
    DSPL::VecReal32 i, q, di, dq;
    DSPL::VecCplx32 joined;
    for (auto _ : state) {
        proc.ApplyMix1(in.data(), AudioProcessing::kInputBlock, i, q);
        proc.ApplyDecimationFIR(0, i, di);
        proc.ApplyDecimationFIR(1, q, dq);
        joined.Resize(di.GetSize());
        for (int k = 0; k < di.GetSize(); ++k) joined[k] = DSPL::Cplx32(di[k], dq[k]);
        proc.ApplyMix2(joined);
        benchmark::DoNotOptimize(joined.GetPtr(0));
    }
    oxv_bench::ReportRealTime(state, AudioProcessing::kInputBlock, "samples/s");
}
// 0 Hz needs the second mix; 10.7 MHz does not.
BENCHMARK(BM_AudioDemodStages)->Arg(0)->Arg(10'700'000)->Unit(benchmark::kMillisecond);

}  // namespace
