// Throughput of the streaming FIR filters in input samples per second on one core, and as a
// multiple of the instrument's real-time rate (112 MS/s). Blocks of 8192 samples, the size of
// the IQ stream's blocks.
//
// - SFIRFilterDec, decimation by 2 with the IQ stream's 31-tap half-band, complex and real data;
// - SFIRFilterDec, decimation by 2 with 101 real taps on complex data;
// - SFIRFilter with 101 complex taps on complex data (the channel-correction filter);
// - the engine's direct form against its FFT method over tap counts (how FftMinTaps was chosen),
//   single rate and decimating, on complex and on real data.

#include <benchmark/benchmark.h>

#include <cmath>

#include "dspl/filters/FirCore.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Vector.h"

#include "RealTimeRate.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

constexpr Int32 kBlock = 8192;

using oxv_test::RandomReal;

VecCplx32 RandomCplx(Int32 n, unsigned seed) { return VecCplx32(RandomReal(n, seed), RandomReal(n, seed + 1)); }

// 31-tap half-band low pass (windowed sinc, every second tap zero).
VecReal32 HalfBand31() {
    VecReal32 h(31);
    for (Int32 i = 0; i < 31; ++i) {
        const Int32 k = i - 15;
        const double w = 0.54 + 0.46 * std::cos(M_PI * k / 16.0);
        h[i] = k == 0 ? 0.5f : (k % 2 == 0 ? 0.0f : static_cast<Real32>(w * std::sin(M_PI * k / 2) / (M_PI * k)));
    }
    return h;
}

void Report(benchmark::State& state, Int64 inputsPerIteration) {
    oxv_bench::ReportRealTime(state, static_cast<double>(inputsPerIteration), "in_samples/s");
}

void BM_SFIRFilterDec_HalfBand31_D2_Cplx(benchmark::State& state) {
    SFIRFilterDec dec(HalfBand31(), 2, 0);
    const VecCplx32 x = RandomCplx(kBlock, 1);
    VecCplx32 y;
    for (auto _ : state) {
        dec.Apply(y, x);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_SFIRFilterDec_HalfBand31_D2_Cplx);

void BM_SFIRFilterDec_HalfBand31_D2_Real(benchmark::State& state) {
    SFIRFilterDec dec(HalfBand31(), 2, 0);
    const VecReal32 x = RandomReal(kBlock, 2);
    VecReal32 y;
    for (auto _ : state) {
        dec.Apply(y, x);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_SFIRFilterDec_HalfBand31_D2_Real);

void BM_SFIRFilterDec_101RealTaps_D2_Cplx(benchmark::State& state) {
    SFIRFilterDec dec(RandomReal(101, 3), 2, 0);
    const VecCplx32 x = RandomCplx(kBlock, 4);
    VecCplx32 y;
    for (auto _ : state) {
        dec.Apply(y, x);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_SFIRFilterDec_101RealTaps_D2_Cplx);

void BM_SFIRFilter_101CplxTaps_Cplx(benchmark::State& state) {
    SFIRFilter filter(RandomCplx(101, 5));
    const VecCplx32 x = RandomCplx(kBlock, 6);
    VecCplx32 y;
    for (auto _ : state) {
        filter.Apply(y, x, false);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_SFIRFilter_101CplxTaps_Cplx);

// Engine method comparison: args (taps, complex taps, use FFT); complex data throughout.
void BM_FirCore_Method(benchmark::State& state) {
    const Int32 taps = static_cast<Int32>(state.range(0));
    const bool cplxTaps = state.range(1) != 0, fft = state.range(2) != 0;
    const FirCore::Method method = fft ? FirCore::Method::Fft : FirCore::Method::Direct;
    FirCore core;
    const VecCplx32 ct = RandomCplx(taps, 7);
    const VecReal32 rt = RandomReal(taps, 8);
    if (cplxTaps) core.Configure(ct.GetPtr(0), taps, method);
    else core.Configure(rt.GetPtr(0), taps, 1, 0, method);
    const VecCplx32 x = RandomCplx(kBlock, 9);
    VecCplx32 y(kBlock), history(taps);
    for (auto _ : state) {
        core.RunCplx(x.GetPtr(0), kBlock, y.GetPtr(0), history.GetPtr(0));
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_FirCore_Method)->ArgsProduct({{8, 16, 24, 32, 48, 64, 101, 128}, {0, 1}, {0, 1}});

}  // namespace

namespace {

// The same for the decimating engine: args (real taps, factor D, use FFT); complex data.
void BM_FirCore_DecMethod(benchmark::State& state) {
    const Int32 taps = static_cast<Int32>(state.range(0)), down = static_cast<Int32>(state.range(1));
    const FirCore::Method method = state.range(2) != 0 ? FirCore::Method::Fft : FirCore::Method::Direct;
    FirCore core;
    const VecReal32 rt = RandomReal(taps, 8);
    core.Configure(rt.GetPtr(0), taps, down, 0, method);
    const VecCplx32 x = RandomCplx(kBlock, 9);
    VecCplx32 y(kBlock / down), history(taps);
    for (auto _ : state) {
        core.RunCplx(x.GetPtr(0), kBlock, y.GetPtr(0), history.GetPtr(0));
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_FirCore_DecMethod)->ArgsProduct({{24, 32, 48, 64, 101, 128, 200}, {2, 4}, {0, 1}});

// The same on real data.
void BM_FirCore_DecMethodReal(benchmark::State& state) {
    const Int32 taps = static_cast<Int32>(state.range(0)), down = static_cast<Int32>(state.range(1));
    const FirCore::Method method = state.range(2) != 0 ? FirCore::Method::Fft : FirCore::Method::Direct;
    FirCore core;
    const VecReal32 rt = RandomReal(taps, 8);
    core.Configure(rt.GetPtr(0), taps, down, 0, method);
    const VecReal32 x = RandomReal(kBlock, 9);
    VecReal32 y(kBlock / down), history(taps);
    for (auto _ : state) {
        core.RunReal(x.GetPtr(0), kBlock, y.GetPtr(0), history.GetPtr(0));
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_FirCore_DecMethodReal)->ArgsProduct({{24, 32, 48, 64, 101, 128, 200}, {2, 4}, {0, 1}});

}  // namespace
