// The IQ stream's signal processing: each stage alone on 65536-sample IF blocks at 40 MHz,
// 5 MHz and 9765.625 Hz, and the whole path with the emulated instrument paced at 3x real time
// (336 MS/s) through the USB frame source, the producer and the consumer's four stage threads,
// to a draining client and to a SIQ int16 file on a memory file system. xRealTime is the
// multiple of 112 MS/s of IF input. In the paced runs framesDropped, blocksDropped and the
// overflow bits must stay 0; the per-stage figures there are the stage's own rate (MS/s of IF
// input while it works) and its load in percent of the real-time block period.
// BM_IQStreamFileHeaderRewrite times the header update the file writer makes after every output
// block, against the block's duration at 40 MHz (32768 pairs at 56 MS/s = 585.1 us).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "RealTimeRate.h"
#include "RecordingBench.h"
#include "acquisition/IQStreamProcessing.h"
#include "support/IQStreamRig.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;
using oxv_bench::BenchDir;

constexpr int kBlock = 65536;

std::vector<std::int16_t> Signal() {
    std::vector<std::int16_t> x(kBlock);
    for (int k = 0; k < kBlock; ++k) x[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(9000 * std::cos(0.7 * k));
    return x;
}

// range(0): bandwidth in Hz; range(1): 0 all stages, 1 stage 1, 2 stage 2 (one branch), 3 stage 3
void BM_IQStreamStages(benchmark::State& state) {
    IQStreamProcessing p;
    p.SetParams(28.3e6, 112e6, static_cast<double>(state.range(0)), 1.0, kBlock);
    double scale = 0, delay = 0;
    p.Setup(-1, &scale, &delay);
    const auto x = Signal();
    DSPL::VecReal32 i, q, i2, q2;
    p.ApplyStage1(x.data(), kBlock, i, q);
    p.ApplyStage2(0, i, i2);
    DSPL::VecCplx32 z(i2.GetSize());
    const int part = static_cast<int>(state.range(1));
    for (auto _ : state) {
        if (part == 0 || part == 1) p.ApplyStage1(x.data(), kBlock, i, q);
        if (part == 0 || part == 2) p.ApplyStage2(0, i, i2);
        if (part == 0) p.ApplyStage2(1, q, q2);
        if (part == 0 || part == 3) p.ApplyStage3(z);
        benchmark::DoNotOptimize(z.GetPtr(0));
    }
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_IQStreamStages)
    ->ArgsProduct({{40000000, 5000000, 9765}, {0, 1, 2, 3}})
    ->ArgNames({"bw", "stage"});

// range(0): bandwidth in Hz (9765 stands for 9765.625); range(1): 0 client, 1 SIQ int16 file
void BM_IQStreamFromEmulator3x(benchmark::State& state) {
    BenchDir dir;
    oxv_test::CwStreamSetup setup;
    setup.bandwidth = state.range(0) == 9765 ? 9765.625 : static_cast<double>(state.range(0));
    setup.toneOffsetHz = 0.1 * setup.bandwidth;
    setup.pacingSpeed = 3.0;
    setup.duration = std::chrono::milliseconds(600);
    if (state.range(1) == 1) setup.siqFile = dir.p / "bench";
    oxv_test::CwStreamResult r;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        r = oxv_test::RunCwStream(setup);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // the stage blocks hold 65536 IF samples; a block lasts 585.1 us at the real rate
    const double inputSamples = static_cast<double>(r.info.stage3Blocks) * kBlock;
    state.counters["xRealTime"] = benchmark::Counter(inputSamples / oxv_bench::kRealTimeRate, benchmark::Counter::kIsRate);
    state.counters["framesDropped"] = static_cast<double>(r.framesDropped);
    state.counters["blocksDropped"] = static_cast<double>(r.blocksDropped);
    state.counters["overflowBits"] = static_cast<double>(r.statusOr & 0x28u);
    const char* names[4] = {"s1", "s2I", "s2Q", "s3"};
    for (int k = 0; k < 4; ++k) {
        const double load = r.info.averageLoad[k];
        state.counters[std::string(names[k]) + "_MSps"] = load > 0 ? 112.0 / (load / 100.0) : 0.0;
        state.counters[std::string(names[k]) + "_load%"] = load;
        state.counters[std::string(names[k]) + "_max%"] = r.info.maximumLoad[k];
    }
}
BENCHMARK(BM_IQStreamFromEmulator3x)
    ->ArgsProduct({{40000000, 5000000, 9765}, {0, 1}})
    ->ArgNames({"bw", "siq"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// range(0): the destination (1 KIQ, 2 SIQ, 11 Midas), int16 samples.
void BM_IQStreamFileHeaderRewrite(benchmark::State& state) {
    BenchDir dir;
    oxv_test::TestProducerHost producer;
    oxv_test::TestIFStreamHost host;
    IQStreamConsumer c{producer.core, &host};
    c.SetAcqBW(40e6);
    c.SetOutputConfiguration(static_cast<int>(state.range(0)), 2);
    c.SetDiskFilename((dir.p.wstring() + L"/").c_str(), L"header");  // the directory is taken as a prefix
    if (IQStreamFilesProbe::Open(c) != 0) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    std::uint64_t samples = 0;
    bool ok = true;
    for (auto _ : state) {
        samples += 32768;
        ok = IQStreamFilesProbe::Rewrite(c, samples) && ok;
    }
    IQStreamFilesProbe::Close(c);
    if (!ok) state.SkipWithError("rewrite failed");
    // percent of one 32768-pair block at 56 MS/s
    state.counters["%ofBlock"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (32768.0 / 56e6) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IQStreamFileHeaderRewrite)->ArgName("dest")->Arg(1)->Arg(2)->Arg(11)->Unit(benchmark::kMicrosecond);

}  // namespace
