// The IF stream path: the emulated instrument paced at 3x real time (41,085 frames/s,
// 673 MB/s) through the USB frame source and the producer into the IF stream consumer, written
// to .zqf files on a memory file system, to "nullfile" and to a reading client; and the
// consumer alone (CopyFrame and the writer thread) fed as fast as it takes frames. Real time
// is 13,695 frames/s = 224 MB/s; xRealTime is the multiple of it. The dropped, gaps and
// invalid counters must stay 0 (on a loaded machine the emulated instrument itself may lose
// frames, shown as "flagged").

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "RealTimeRate.h"
#include "acquisition/FileConsumer.h"
#include "acquisition/FileServer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/IFStreamRig.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;

constexpr std::uint64_t kFramesPerIteration = 4096;

// A private directory on the memory file system, removed with its contents.
struct BenchDir {
    BenchDir() {
        std::string pattern = (oxv_test::MemoryTempBase() / "oxv-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) p = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!p.empty()) fs::remove_all(p, ec);
    }
    const fs::path& path() const { return p; }
    fs::path p;
};

enum Target { kZqfFile = 0, kNullFile = 1, kClient = 2 };

// Removes the finished files of a sequence (all but the newest), so a long run does not fill
// the memory file system.
void PruneFinished(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i + 1 < files.size(); ++i) fs::remove(files[i], ec);
}

void ReportCounters(benchmark::State& state, const FileConsumer::Counters& c) {
    state.counters["dropped"] = c.dropped;
    state.counters["gaps"] = c.gaps;
    state.counters["invalid"] = c.invalid;
    state.counters["flagged"] = c.flagged;
}

void BM_IFStreamFromEmulator3x(benchmark::State& state) {
    const auto target = static_cast<Target>(state.range(0));
    FileServer::DestroyInstance();
    oxv_emu::UsbEmulator usb;
    auto description = oxv_emu::Compact("BENCHIF");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.pacingSpeed = 3.0;
    auto unit = usb.Plug(description);
    BenchDir dir;
    StreamingParameters params;
    oxv_test::TestProducerHost producerHost;
    oxv_test::TestIFStreamHost host;
    FileConsumer consumer(producerHost.core, &host, 32);
    consumer.DropInvalidFrames(false);
    consumer.SetPath(dir.path().c_str());
    consumer.SetBaseFileName(target == kNullFile ? "nullfile" : "bench");
    consumer.SetFilenameSuffix(0);
    consumer.SetMaximumRecordTime(1000);
    consumer.SetMaximumAutoSaveFileCount(-1);
    consumer.SetOutputConfiguration(target == kClient ? IFDestination::kClient : IFDestination::kFramed);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &producerHost);
    controller->RegisterConsumer(&consumer);
    if (controller->Connect(0) != 0 || consumer.StartStreaming() != 0 || !controller->Run()) {
        state.SkipWithError("no emulated instrument");
        return;
    }
    std::atomic<bool> reading{target == kClient};
    std::atomic<std::uint64_t> clientFrames{0};
    std::thread client;
    if (target == kClient) {
        client = std::thread([&] {
            std::vector<std::int16_t> samples(FileConsumer::kClientSamples);
            int count;
            IFSTRMDATAINFO info;
            while (reading.load()) {
                if (consumer.GetIFData(samples.data(), &count, &info) == 0) clientFrames += FileConsumer::kClientFrames;
            }
        });
    }
    auto taken = [&] {
        return target == kClient ? clientFrames.load() : static_cast<std::uint64_t>(consumer.GetCounters().queued);
    };
    std::uint64_t goal = taken() + 2000;  // past the start-up
    while (taken() < goal) std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (auto _ : state) {
        goal += kFramesPerIteration;
        while (taken() < goal) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (target == kZqfFile) PruneFinished(dir.path());
        }
    }
    reading = false;
    if (client.joinable()) client.join();
    controller->Stop();
    consumer.StopStreaming();
    controller->Disconnect();
    ReportCounters(state, consumer.GetCounters());
    const double bytes = static_cast<double>(state.iterations()) * kFramesPerIteration * kDataFrameBytes;
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    oxv_bench::ReportRealTime(state, static_cast<double>(kFramesPerIteration) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_IFStreamFromEmulator3x)
    ->ArgName("target")
    ->Arg(kZqfFile)
    ->Arg(kNullFile)
    ->Arg(kClient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The consumer's own ceiling: frames handed to CopyFrame as fast as it takes them, the writer
// thread writing 512 KiB blocks to a .zqf on the memory file system.
// Reference: the same paced emulator into a consumer that only counts frames (what the
// emulator and the producer deliver on this machine, without the IF stream consumer).
void BM_PacedEmulatorReference3x(benchmark::State& state) {
    oxv_emu::UsbEmulator usb;
    auto description = oxv_emu::Compact("BENCHREF");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.pacingSpeed = 3.0;
    auto unit = usb.Plug(description);
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    oxv_test::CountingConsumer consumer(host.core);
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
    controller->RegisterConsumer(&consumer);
    if (controller->Connect(0) != 0 || !controller->Run()) {
        state.SkipWithError("no emulated instrument");
        return;
    }
    std::uint64_t goal = consumer.frames.load() + 2000;
    while (consumer.frames.load() < goal) std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (auto _ : state) {
        goal += kFramesPerIteration;
        while (consumer.frames.load() < goal) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    controller->Stop();
    controller->Disconnect();
    state.counters["flagged"] = static_cast<double>(consumer.discontinuities.load());
    oxv_bench::ReportRealTime(state, static_cast<double>(kFramesPerIteration) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_PacedEmulatorReference3x)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriterPathToMemoryFile(benchmark::State& state) {
    FileServer::DestroyInstance();
    BenchDir dir;
    cConsumerCore core;
    oxv_test::TestIFStreamHost host;
    FileConsumer consumer(core, &host, 32);
    consumer.SetPath(dir.path().c_str());
    consumer.SetBaseFileName("writer");
    consumer.SetFilenameSuffix(0);
    consumer.SetMaximumRecordTime(1000);
    consumer.SetMaximumAutoSaveFileCount(-1);
    core.dataSourceMode = cConsumerCore::kFilePaced;  // wait for room rather than drop
    if (consumer.StartStreaming() != 0) {
        state.SkipWithError("cannot open a file");
        return;
    }
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t k = 0; k < 64; ++k) frames.push_back(oxv_test::MakeFrame(k));
    std::uint32_t counter = 1;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < kFramesPerIteration; ++i, ++counter) {
            std::uint8_t* f = frames[counter % 64].data();
            Footer::Put32(f, Footer::kFrameCounter, counter);
            Footer::SetTimestamp(f, std::uint64_t{counter} * kSamplesPerFrame);
            consumer.CopyFrame(f);
        }
        state.PauseTiming();
        PruneFinished(dir.path());
        state.ResumeTiming();
    }
    consumer.StopStreaming();
    ReportCounters(state, consumer.GetCounters());
    const double bytes = static_cast<double>(state.iterations()) * kFramesPerIteration * kDataFrameBytes;
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    oxv_bench::ReportRealTime(state, static_cast<double>(kFramesPerIteration) * kSamplesPerFrame, "samples/s");
}
BENCHMARK(BM_WriterPathToMemoryFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
