// Fast playback: a recording in the page cache replayed through the file frame source and the
// consumer-paced file producer to one counting consumer, as fast as it is taken. Each
// iteration replays the whole recording (4096 frames) from a fresh producer thread; `dropped`
// counts frames of the file that did not arrive (must be 0). Real time is 13,695 frames/s (one
// frame of 8178 samples every 73.0 us); xRealTime is the multiple of it (the target is 3,
// 41,085 frames/s).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "RealTimeRate.h"
#include "acquisition/DataFrame.h"
#include "acquisition/Producer.h"
#include "support/ProducerRig.h"
#include "support/Recording.h"

namespace {

using namespace OXV_API;

constexpr std::uint32_t kFrames = 4096;  // 64 MiB

class ReplayHost : public oxv_test::TestProducerHost {
public:
    void SignalPlaybackCompleted() override { completed = true; }
    std::atomic<bool> completed{false};
};

void BM_FastReplayFromPageCache(benchmark::State& state) {
    std::string pattern = (oxv_test::MemoryTempBase() / "oxv_bench_playback_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path dir = pattern;
    const auto file = dir / "bench.zqf";
    // written once, so the replay reads from the page cache
    if (!oxv_test::WriteRecording(file, kFrames)) {
        std::filesystem::remove_all(dir);
        state.SkipWithError("cannot write the recording");
        return;
    }
    StreamingParameters params;
    params.sourceMode = 1;
    params.filePath = file.wstring();
    params.stopPercent = 100;
    std::uint64_t dropped = 0, breaks = 0, frames = 0;
    for (auto _ : state) {
        ReplayHost host;
        oxv_test::CountingConsumer consumer(host.core);
        auto producer = ProducerFactory(nullptr, &params, &host);
        producer->RegisterConsumer(&consumer);
        producer->StartBuffering();
        while (!host.completed.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::microseconds(50));
        producer->Disconnect();
        frames += consumer.frames.load();
        dropped += kFrames - consumer.frames.load();
        breaks += consumer.counterBreaks.load();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["counterBreaks"] = static_cast<double>(breaks);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    oxv_bench::ReportRealTime(state, static_cast<double>(kFrames) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_FastReplayFromPageCache)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
