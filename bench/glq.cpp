// Throughput of the persistence (GLQ) engine in spectra per second, against the rate its plan
// needs to keep up with the instrument (one block every planned interval). Each case processes
// noise-plus-tone blocks through Apply with the spectrum bitmap and three traces on (and, in the
// last case, the spectrogram too), at the instrument's 112 MHz sample rate and a 40 MHz span on
// 801 bitmap columns. "xPlanned" above 1 means the engine keeps up at the planned spacing, so
// the dynamic block interval never has to grow.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "gpmeas/spectrum/GLQProcessing.h"

using namespace DSPL;

namespace {

void RunEngine(benchmark::State& state, Real64 rbw, bool sogram) {
    auto glq = std::make_unique<GLQProcessing>();
    glq->InitTimeStampTicksPerSecond(112e6);
    glq->SetParameters(112e6, 40e6, rbw, 28e6, 801, 1, GLQProcessing::VerticalUnitdBm, 0.0, -100.0, false, 1.0, false);
    glq->Configure(true, sogram);
    Int32 n = 0, perFrame = 0;
    Real32 decay = 0.0f;
    Real64 actualRbw = 0.0;
    glq->GetSettings(n, perFrame, decay, actualRbw);
    const Real64 interval = glq->GetDynamicFFtInterval();

    // 16 different blocks: a -20 dBm tone at 30 MHz in noise about 60 dB below it.
    std::mt19937 gen(7);
    std::normal_distribution<Real32> noise(0.0f, 1e-4f);
    std::vector<VecReal32> blocks(16);
    for (Int32 b = 0; b < 16; ++b) {
        blocks[b].Resize(n);
        for (Int32 i = 0; i < n; ++i) {
            blocks[b][i] = 0.0316f * std::cos(2.0 * M_PI * 30e6 / 112e6 * (i + b * 977)) + noise(gen);
        }
    }
    VecReal32 work(n);
    Real64 ticks = 0.0;
    const Real64 step = interval * 112e6;
    Int64 count = 0;
    for (auto _ : state) {
        work = blocks[count & 15];
        glq->Apply(work, ticks, false, 0, 0.0);
        if (glq->IsFrameBufferAvailable()) glq->FinishFrameBuffer();
        ticks += step;
        ++count;
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["xPlanned"] = benchmark::Counter(static_cast<double>(count) * interval, benchmark::Counter::kIsRate);
    state.counters["N_td"] = n;
    state.counters["F"] = perFrame;
    state.counters["interval_us"] = interval * 1e6;
    state.counters["dynInterval_us"] = glq->GetDynamicFFtInterval() * 1e6;
}

void BM_GLQ_Spectrum(benchmark::State& state) { RunEngine(state, static_cast<Real64>(state.range(0)), false); }
void BM_GLQ_SpectrumAndSpectrogram(benchmark::State& state) {
    RunEngine(state, static_cast<Real64>(state.range(0)), true);
}

}  // namespace

BENCHMARK(BM_GLQ_Spectrum)->ArgName("rbw")->Arg(300000)->Arg(30000)->Arg(5000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLQ_SpectrumAndSpectrogram)->ArgName("rbw")->Arg(300000)->Unit(benchmark::kMicrosecond);
