// Throughput of the Fourier transforms and of the chirp-z transform, in transforms per second.
// The persistence engine computes one chirp-z of 833 samples onto 801 bins per spectrum; the
// instrument delivers one frame every 73.0 us, so "xFrameRate" is transforms per frame period.

#include <benchmark/benchmark.h>

#include <random>

#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/FFT.h"
#include "dspl/transforms/FT.h"

using namespace DSPL;

namespace {

constexpr double kFramePeriod = 73.0e-6;

template <typename V, typename C>
V Random(Int32 n) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> dist(-1, 1);
    V v(n);
    using R = decltype(C::re);
    for (Int32 i = 0; i < n; ++i) v[i] = C(static_cast<R>(dist(gen)), static_cast<R>(dist(gen)));
    return v;
}

void Report(benchmark::State& state) {
    const double n = static_cast<double>(state.iterations());
    state.counters["transforms/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["xFrameRate"] = benchmark::Counter(n * kFramePeriod, benchmark::Counter::kIsRate);
}

// Argument: log2 of the length; second argument 1 runs in place; third argument 1 calls
// Prepare first (measured plans). The estimated rows run first: once a length is measured,
// every later plan of it in the process runs at the measured speed.
void BM_FFT_Cplx32(benchmark::State& state) {
    const Int32 order = static_cast<Int32>(state.range(0));
    FFT fft(order, false);
    if (state.range(2)) fft.Prepare();
    const VecCplx32 x = Random<VecCplx32, Cplx32>(fft.GetFFTLen());
    VecCplx32 y(x);
    for (auto _ : state) {
        if (state.range(1)) {
            fft.Forward(y);
        } else {
            fft.Forward(y, x);
        }
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state);
}
BENCHMARK(BM_FFT_Cplx32)
    ->Args({11, 0, 0})
    ->Args({11, 1, 0})
    ->Args({16, 0, 0})
    ->Args({11, 0, 1})
    ->Args({11, 1, 1})
    ->Args({16, 0, 1});

void BM_FFT_Cplx64(benchmark::State& state) {
    FFT fft(static_cast<Int32>(state.range(0)), true);
    const VecCplx64 x = Random<VecCplx64, Cplx64>(fft.GetFFTLen());
    VecCplx64 y;
    for (auto _ : state) {
        fft.Forward(y, x);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state);
}
BENCHMARK(BM_FFT_Cplx64)->Arg(11);

// Any-length transform: a power of two, a smooth length and a prime.
void BM_FT_Cplx32(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    FT ft;
    const VecCplx32 x = Random<VecCplx32, Cplx32>(n);
    VecCplx32 y;
    for (auto _ : state) {
        ft.Forward(y, x);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state);
}
BENCHMARK(BM_FT_Cplx32)->Arg(2048)->Arg(2000)->Arg(2053);

void BM_FT_Real32(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    FT ft;
    VecReal32 x(n);
    const VecCplx32 c = Random<VecCplx32, Cplx32>(n);
    c.GetReal(x);
    VecCplx32 y;
    for (auto _ : state) {
        ft.Forward(y, x);
        benchmark::DoNotOptimize(y.GetPtr(0));
    }
    Report(state);
}
BENCHMARK(BM_FT_Real32)->Arg(2048)->Arg(2053);

// The persistence engine's zoom: 833 samples onto 801 bins (2048-point FFTs inside).
void BM_ChirpZ_833_801(benchmark::State& state) {
    const bool doublePrec = state.range(0) != 0;
    ChirpZ czt(833, 28e6, 801, -10e6, 25e3, doublePrec);
    const VecCplx32 x32 = Random<VecCplx32, Cplx32>(833);
    const VecCplx64 x64(x32);
    VecCplx32 y32;
    VecCplx64 y64;
    for (auto _ : state) {
        // The engine calls SetParameters before every block; unchanged, it costs a comparison.
        czt.SetParameters(833, 28e6, 801, -10e6, 25e3, doublePrec);
        if (doublePrec) {
            czt.Apply(y64, x64);
            benchmark::DoNotOptimize(y64.GetPtr(0));
        } else {
            czt.Apply(y32, x32);
            benchmark::DoNotOptimize(y32.GetPtr(0));
        }
    }
    Report(state);
}
BENCHMARK(BM_ChirpZ_833_801)->Arg(0)->Arg(1);

}  // namespace
