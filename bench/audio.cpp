// Throughput of the audio demodulation chain as a multiple of the instrument's real-time rate:
// the stages one block of 448,000 IF samples (4 ms) goes through, timed one by one (the first
// mix and the decimators as separate stages and as the one pass the chain runs), the whole
// chain on one thread, and the whole chain through AudioProcessing (Apply on the calling
// thread, the rest on its worker).

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>
#include <vector>

#include "RealTimeRate.h"
#include "acquisition/AudioProcessing.h"

using namespace OXV_API;

namespace {

constexpr int kBlock = AudioProcessing::kInputBlock;

std::vector<short> ToneBlock() {
    std::vector<short> x(kBlock);
    for (int n = 0; n < kBlock; ++n) x[n] = static_cast<short>(8000.0 * std::cos(2.0 * M_PI * 0.2378 * n));
    return x;
}

void BM_Audio_Mix1(benchmark::State& state) {
    AudioProcessor p;
    p.SetParams(26.6e6, 112e6, kBlock);
    p.Setup(0);
    std::vector<float> in(kBlock, 1.0f);
    DSPL::VecReal32 i, q;
    for (auto _ : state) p.ApplyMix1(in.data(), kBlock, i, q);
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_Audio_Mix1);

void BM_Audio_Decimate14(benchmark::State& state) {
    AudioProcessor p;
    p.SetParams(26.6e6, 112e6, kBlock);
    p.Setup(0);
    DSPL::VecReal32 in(kBlock), out;
    in.SetZero();
    for (auto _ : state) {
        p.ApplyDecimationFIR(0, in, out);
        p.ApplyDecimationFIR(1, in, out);
    }
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_Audio_Decimate14);

// The one-pass first stage the chain runs: int16 IF to complex 8 MS/s, at an IF that needs a
// second mix.
void BM_Audio_MixDecimate(benchmark::State& state) {
    AudioProcessor p;
    p.SetParams(28.2e6, 112e6, kBlock);
    p.Setup(1);
    const std::vector<short> block = ToneBlock();
    DSPL::VecCplx32 out;
    for (auto _ : state) {
        p.LoadInput(block.data(), kBlock);
        p.ApplyMixDecimate(out);
    }
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_Audio_MixDecimate);

// Every stage of one block on one thread: what a single core must sustain.
void BM_Audio_ChainOneThread(benchmark::State& state) {
    AudioProcessor p;
    p.SetParams(28.2e6, 112e6, kBlock);
    p.Setup(static_cast<AudioDemodMode>(state.range(0)));
    const std::vector<short> block = ToneBlock();
    DSPL::VecCplx32 baseband;
    DSPL::VecReal32 audio;
    for (auto _ : state) {
        p.LoadInput(block.data(), kBlock);
        p.ApplyMixDecimate(baseband);
        p.ApplyMix2(baseband);
        p.ApplyFinal(baseband, audio);
    }
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_Audio_ChainOneThread)->Arg(1)->Arg(2);

// The final stage of a narrow (mode 0) and a wide (mode 2) FM mode.
void BM_Audio_Final(benchmark::State& state) {
    AudioProcessor p;
    p.SetParams(26.6e6, 112e6, kBlock);
    p.Setup(static_cast<AudioDemodMode>(state.range(0)));
    DSPL::VecCplx32 in(kBlock / AudioProcessor::kDecimation);
    for (int n = 0; n < in.GetSize(); ++n) in[n] = DSPL::Cplx32(std::cos(0.001f * n), std::sin(0.001f * n));
    DSPL::VecReal32 out;
    for (auto _ : state) p.ApplyFinal(in, out);
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_Audio_Final)->Arg(0)->Arg(2);

void BM_Audio_Chain(benchmark::State& state) {
    AudioProcessing processing;
    int outputSamples = 0;
    processing.Prepare(0, 40e6, 112e6, 26.6e6, outputSamples);
    std::vector<short> block = ToneBlock();
    std::vector<short> audio(AudioProcessing::kMaxQueuedOutput);
    for (auto _ : state) {
        processing.Apply(block.data(), kBlock);
    }
    int count = static_cast<int>(audio.size());
    processing.GetOutputData(audio.data(), count);
    processing.Stop();
    oxv_bench::ReportRealTime(state, kBlock, "IFSamples");
}
BENCHMARK(BM_Audio_Chain)->UseRealTime();

}  // namespace
