// Throughput of the persistence (GLQ) engine in spectra per second, against the rate its plan
// needs to keep up with the instrument (one block every planned interval). Each case processes
// noise-plus-tone blocks through Apply with the spectrum bitmap and three traces on (and, in the
// last case, the spectrogram too), at the instrument's 112 MHz sample rate and a 40 MHz span on
// 801 bitmap columns. "xPlanned" above 1 means the engine keeps up at the planned spacing, so
// the dynamic block interval never has to grow.
//
// The anchor BM_GLQ_AnchorFftw2048 times one FFTW 2048-point single-precision complex transform
// with a measured plan (out of place) in the same program, so that the engine's cost can be
// read as "FFT-2048 equivalents" per spectrum: us/spectrum divided by the anchor's time. The
// engine's own runs report that figure as "xFFT2048" when the anchor ran first.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <memory>
#include <random>
#include <vector>

#include "dspl/infra/FftwPlanner.h"
#include "gpmeas/analysis/GLQKernels.h"
#include "gpmeas/analysis/GLQProcessing.h"

using namespace DSPL;

namespace {

// Seconds per anchor transform, from the last anchor run (0 before it ran).
double g_anchorSeconds = 0.0;

void BM_GLQ_AnchorFftw2048(benchmark::State& state) {
    constexpr int kLen = 2048;
    fftwf_complex* in = fftwf_alloc_complex(kLen);
    fftwf_complex* out = fftwf_alloc_complex(kLen);
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        plan = fftwf_plan_dft_1d(kLen, in, out, FFTW_FORWARD, FFTW_MEASURE);
    }
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < kLen; ++i) {
        in[i][0] = dist(gen);
        in[i][1] = dist(gen);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[0][0]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_anchorSeconds = seconds / static_cast<double>(state.iterations());
    state.counters["transforms/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
}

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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        work = blocks[count & 15];
        glq->Apply(work, ticks, false, 0, 0.0);
        if (glq->IsFrameBufferAvailable()) glq->FinishFrameBuffer();
        ticks += step;
        ++count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (g_anchorSeconds > 0.0 && count > 0) {
        state.counters["xFFT2048"] = seconds / static_cast<double>(count) / g_anchorSeconds;
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["xPlanned"] = benchmark::Counter(static_cast<double>(count) * interval, benchmark::Counter::kIsRate);
    state.counters["N_td"] = n;
    // The transform each spectrum runs: its length, and 1 for one direct DFT, 0 for chirp-z (two).
    state.counters["L"] = glq->GetTransformBank().GetFftLen();
    state.counters["direct"] = glq->GetTransformBank().IsDirect() ? 1 : 0;
    state.counters["F"] = perFrame;
    state.counters["interval_us"] = interval * 1e6;
    state.counters["dynInterval_us"] = glq->GetDynamicFFtInterval() * 1e6;
}

void BM_GLQ_Spectrum(benchmark::State& state) { RunEngine(state, static_cast<Real64>(state.range(0)), false); }
void BM_GLQ_SpectrumAndSpectrogram(benchmark::State& state) {
    RunEngine(state, static_cast<Real64>(state.range(0)), true);
}

}  // namespace

BENCHMARK(BM_GLQ_AnchorFftw2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLQ_Spectrum)->ArgName("rbw")->Arg(300000)->Arg(30000)->Arg(5000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLQ_SpectrumAndSpectrogram)->ArgName("rbw")->Arg(300000)->Unit(benchmark::kMicrosecond);

namespace {

// The per-block kernels after the transform, on one spectrum of 801 points: noise about a
// level in the middle of a 201-row bitmap (rows spread like the noise floor of the engine
// runs above), so their share of a spectrum's time can be read beside the anchor.
struct KernelInput {
    VecReal32 power, dbm;
    std::vector<Int32> rows;
    std::vector<Real32> bitmap;
    KernelInput() : power(801), dbm(801), rows(801), bitmap(201 * 801) {
        std::mt19937 gen(3);
        std::exponential_distribution<Real32> noise(1.0f);
        for (Int32 k = 0; k < 801; ++k) power[k] = 1e-9f * noise(gen);
        glq::WattToDbm(power.GetPtr(0), dbm.GetPtr(0), 801);
        glq::RowPositions(dbm.GetPtr(0), 0.25f, -2.0f, 201, rows.data(), 801);
    }
};

void BM_GLQKernel_WattToDbm(benchmark::State& state) {
    KernelInput in;
    for (auto _ : state) {
        glq::WattToDbm(in.power.GetPtr(0), in.dbm.GetPtr(0), 801);
        benchmark::DoNotOptimize(in.dbm.GetPtr(0));
    }
}

void BM_GLQKernel_AccumulateHits(benchmark::State& state) {
    KernelInput in;
    for (auto _ : state) {
        glq::AccumulateHits(in.rows.data(), 801, 1, in.bitmap.data());
        benchmark::DoNotOptimize(in.bitmap.data());
    }
}

}  // namespace

BENCHMARK(BM_GLQKernel_WattToDbm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLQKernel_AccumulateHits)->Unit(benchmark::kMicrosecond);
