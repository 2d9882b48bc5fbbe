// Throughput of the phase-continuous frequency shift that mixes every IQ record, in samples per
// second and as a multiple of the instrument's real-time rate (112 MS/s). Arguments: record
// length and frequency in millicycles per sample; small frequencies make long blocks between
// exact re-anchorings, frequencies near 1 the shortest (100 samples).
// BM_FreqShift_SingleRotor is the textbook one-phasor recursion, for comparison; with VOLK
// installed, BM_Volk_Rotator runs VOLK's single-precision rotator in place on the same data.

#include <benchmark/benchmark.h>

#include "dspl/infra/Vector.h"
#include "dspl/utils/DSPUtils.h"

#if defined(OXV_BENCH_HAVE_VOLK)
#include <volk/volk.h>
#endif

#include <cmath>

#include "RealTimeRate.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

void Report(benchmark::State& state, Int32 n) {
    oxv_bench::ReportRealTime(state, static_cast<double>(n), "samples/s");
}

VecReal32 RandomReal(Int32 n) { return oxv_test::RandomReal(n, 7); }

VecCplx32 RandomCplx(Int32 n) {
    const VecReal32 re = RandomReal(n);
    VecCplx32 v(n);
    for (Int32 i = 0; i < n; ++i) v[i] = Cplx32(re[i], re[n - 1 - i]);
    return v;
}

// The decimating source's form: real IF samples in, complex samples out.
void BM_FreqShift_RealToCplx(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    const Real64 f = static_cast<Real64>(state.range(1)) * 1e-3;
    const VecReal32 src = RandomReal(n);
    VecCplx32 dst;
    Real64 phase = 0.3;
    for (auto _ : state) {
        DSPUtils::FreqShift(dst, src, f, &phase);
        benchmark::DoNotOptimize(dst.GetPtr(0));
    }
    Report(state, n);
}

void BM_FreqShift_InPlace(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    const Real64 f = static_cast<Real64>(state.range(1)) * 1e-3;
    VecCplx32 data = RandomCplx(n);
    Real64 phase = 0.3;
    for (auto _ : state) {
        DSPUtils::FreqShift(data, f, &phase);
        benchmark::DoNotOptimize(data.GetPtr(0));
    }
    Report(state, n);
}

void BM_FreqShift_SingleRotor(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    const Real64 f = static_cast<Real64>(state.range(1)) * 1e-3;
    VecCplx32 data = RandomCplx(n);
    const Cplx64 step(std::cos(6.283185307179586 * f), std::sin(6.283185307179586 * f));
    for (auto _ : state) {
        Cplx64 c(1, 0);
        Cplx32* p = data.GetPtr(0);
        for (Int32 i = 0; i < n; ++i) {
            p[i] = Cplx32(Cplx64(p[i]) * c);
            c *= step;
        }
        benchmark::DoNotOptimize(p);
    }
    Report(state, n);
}

#if defined(OXV_BENCH_HAVE_VOLK)
void BM_Volk_Rotator(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    const Real64 f = static_cast<Real64>(state.range(1)) * 1e-3;
    VecCplx32 data = RandomCplx(n);
    const lv_32fc_t step(static_cast<float>(std::cos(6.283185307179586 * f)),
                         static_cast<float>(std::sin(6.283185307179586 * f)));
    lv_32fc_t phase(1.0f, 0.0f);
    auto* p = reinterpret_cast<lv_32fc_t*>(data.GetPtr(0));
    for (auto _ : state) {
        volk_32fc_s32fc_x2_rotator_32fc(p, p, step, &phase, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(p);
    }
    Report(state, n);
}
#endif

// 8178: one acquisition frame; 65536: a record beyond the first-level cache.
void Args(benchmark::internal::Benchmark* b) {
    for (int64_t n : {8178, 65536}) {
        for (int64_t mf : {1, 123, 987}) b->Args({n, mf});
    }
}

}  // namespace

BENCHMARK(BM_FreqShift_RealToCplx)->Apply(Args);
BENCHMARK(BM_FreqShift_InPlace)->Apply(Args);
BENCHMARK(BM_FreqShift_SingleRotor)->Args({8178, 123})->Args({65536, 123});
#if defined(OXV_BENCH_HAVE_VOLK)
BENCHMARK(BM_Volk_Rotator)->Apply(Args);
#endif
