// The producer's throughput: the whole path from the emulated instrument (unpaced) through the
// 48-transfer USB frame source and the producer thread to one counting consumer, and the
// producer's own per-batch work (trigger and footer passes, delivery) on batches in memory.
// Real time is 13,695 frames/s (one frame of 8178 samples every 73.0 us); xRealTime is the
// multiple of it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "RealTimeRate.h"
#include "acquisition/Producer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;

constexpr std::uint64_t kFramesPerIteration = 1600;

void BM_ProducerFromEmulatedInstrument(benchmark::State& state) {
    oxv_emu::UsbEmulator usb;
    auto unit = usb.Plug(oxv_emu::Compact("BENCH"));  // unpaced, silent scene: frames cost little to make
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    oxv_test::CountingConsumer consumer(host.core);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
    controller->RegisterConsumer(&consumer);
    if (controller->Connect(0) != 0 || !controller->Run()) {
        state.SkipWithError("no emulated instrument");
        return;
    }
    std::uint64_t target = consumer.frames.load() + 2000;  // past the start-up
    while (consumer.frames.load() < target) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const std::uint64_t first = consumer.frames.load();
    for (auto _ : state) {
        target += kFramesPerIteration;
        while (consumer.frames.load(std::memory_order_acquire) < target) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    const std::uint64_t frames = consumer.frames.load() - first;
    controller->Stop();
    controller->Disconnect();
    state.counters["counterBreaks"] = static_cast<double>(consumer.counterBreaks.load());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    oxv_bench::ReportRealTime(state, static_cast<double>(kFramesPerIteration) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_ProducerFromEmulatedInstrument)->UseRealTime()->Unit(benchmark::kMillisecond);

class PassProducer : public Producer {
public:
    using Producer::Producer;
    void Pass(IFrame* batch, IThrottle* throttle) {
        triggerHandler(batch);
        extractFooterInfo(batch);
        deliverFrames(batch, nullptr, throttle, nullptr);
    }
};

void BM_ProducerBatchPasses(benchmark::State& state) {
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    oxv_test::CountingConsumer consumer(host.core);
    PassProducer producer(nullptr, &params, &host);
    producer.RegisterConsumer(&consumer);
    BasicFrame batch(16, static_cast<std::uint32_t>(kDataFrameBytes));
    WideOpenThrottle throttle;
    std::uint64_t ts = 0;
    std::uint32_t counter = 0;
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < 16; ++k) {
            Footer::SetTimestamp(batch.FrameAt(k), ts);
            Footer::Put32(batch.FrameAt(k), Footer::kFrameCounter, counter++);
            ts += kSamplesPerFrame;
        }
        producer.Pass(&batch, &throttle);
    }
    oxv_bench::ReportRealTime(state, 16.0 * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_ProducerBatchPasses);

}  // namespace
