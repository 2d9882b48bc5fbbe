// Throughput of the hot DSP kernels, in samples per second and as a multiple of the
// instrument's real-time rate (112 MS/s of 16-bit IF samples). The frame size 8178 is one
// acquisition frame; 65536 shows the rate once the data leave the first-level cache.
// Each benchmark's second argument offsets the arrays by one element (views start anywhere).
// When VOLK is installed, the BM_Volk_* rows run its kernels on the same data as comparisons.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dspl/infra/TargetLib.h"

#if defined(OXV_BENCH_HAVE_VOLK)
#include <volk/volk.h>
#endif

#include "RealTimeRate.h"

using namespace DSPL;

namespace {


// Returns n pseudo-random values, one draw per real or integer element and two per complex
// element. Bodies call it ahead of their timing loops, so generation is not part of the measured
// time.
template <typename T>
std::vector<T> Random(std::size_t n) {
    // The generator is rebuilt with the same seed on each call, so equal type and length give
    // equal data. That is what makes a VOLK row comparable with its TargetLib row, and it also
    // means two calls in one body return equal contents in separate buffers.
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> dist(-1000, 1000);
    std::vector<T> v(n);
    for (auto& x : v) {
        if constexpr (std::is_same_v<T, Cplx32>) x = Cplx32(static_cast<Real32>(dist(gen)), static_cast<Real32>(dist(gen)));
        else x = static_cast<T>(dist(gen));
    }
    return v;
}

// n is the number of elements one iteration handles, not bytes or floats: a complex value counts
// as one sample, and so does a pair of factors in the dot product.
void Report(benchmark::State& state, Int32 n) {
    oxv_bench::ReportRealTime(state, static_cast<double>(n), "samples/s");
}

void BM_Convert_16s32f(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    // One element more than n, because the offset shifts the whole range: with n = 8178 and off =
    // 1 the kernel touches indices 1 to 8178, which needs 8179 elements. The other bodies size
    // their arrays by the same rule.
    const auto src = Random<Int16>(n + 1);
    std::vector<Real32> dst(n + 1);
    for (auto _ : state) {
        TargetLib::Convert_16s32f(src.data() + off, dst.data() + off, n);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Convert_32f16s(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    // Values stay within 1000 of zero, well inside the Int16 range, so the conversion needs no
    // scaling to fit.
    const auto src = Random<Real32>(n + 1);
    std::vector<Int16> dst(n + 1);
    for (auto _ : state) {
        TargetLib::Convert_32f16s(src.data() + off, dst.data() + off, n, TargetLib::RndNear, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Mul_32fc(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto a = Random<Cplx32>(n + 1), b = Random<Cplx32>(n + 1);
    std::vector<Cplx32> dst(n + 1);
    for (auto _ : state) {
        TargetLib::Mul_32fc(a.data() + off, b.data() + off, dst.data() + off, n);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Mul_32fc_I(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto a = Random<Cplx32>(n + 1);
    // The destination is also a factor, so it starts at 1+0i: the first pass then yields the
    // values of a, whereas a zero start would give products of zero.
    std::vector<Cplx32> dst(n + 1, Cplx32(1.0f, 0.0f));
    for (auto _ : state) {
        TargetLib::Mul_32fc_I(a.data() + off, dst.data() + off, n);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_MagSqr_32fc(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto src = Random<Cplx32>(n + 1);
    std::vector<Real32> dst(n + 1);
    for (auto _ : state) {
        TargetLib::MagSqr_32fc(src.data() + off, dst.data() + off, n);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Mag_32fc(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto src = Random<Cplx32>(n + 1);
    std::vector<Real32> dst(n + 1);
    for (auto _ : state) {
        TargetLib::Mag_32fc(src.data() + off, dst.data() + off, n);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_DotProd_32f(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto a = Random<Real32>(n + 1), b = Random<Real32>(n + 1);
    // The result is a single scalar, so the loop hands r itself to DoNotOptimize instead of a
    // buffer pointer. As a and b hold equal values, the sum is one of squares, around 2.2e10 for
    // 65536 elements, which a Real32 holds easily.
    Real32 r = 0;
    for (auto _ : state) {
        TargetLib::DotProd_32f(a.data() + off, b.data() + off, n, &r);
        benchmark::DoNotOptimize(r);
    }
    Report(state, n);
}

#if defined(OXV_BENCH_HAVE_VOLK)
// VOLK's kernels dispatch at their first call; the loops below run after that.
void BM_Volk_Convert_32f16i(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto src = Random<Real32>(n + 1);
    std::vector<Int16> dst(n + 1);
    for (auto _ : state) {
        // VOLK takes the destination first, the reverse of TargetLib's order. The factor 1.0f
        // leaves the values unscaled.
        volk_32f_s32f_convert_16i(dst.data() + off, src.data() + off, 1.0f, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Volk_Magnitude_32fc(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto src = Random<Cplx32>(n + 1);
    std::vector<Real32> dst(n + 1);
    // The cast relies on Cplx32 being two adjacent floats, real part first, the layout of
    // lv_32fc_t.
    const auto* in = reinterpret_cast<const lv_32fc_t*>(src.data() + off);
    for (auto _ : state) {
        volk_32fc_magnitude_32f(dst.data() + off, in, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Volk_MagnitudeSquared_32fc(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto src = Random<Cplx32>(n + 1);
    std::vector<Real32> dst(n + 1);
    const auto* in = reinterpret_cast<const lv_32fc_t*>(src.data() + off);
    for (auto _ : state) {
        volk_32fc_magnitude_squared_32f(dst.data() + off, in, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, n);
}

void BM_Volk_DotProd_32f(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0)), off = static_cast<Int32>(state.range(1));
    const auto a = Random<Real32>(n + 1), b = Random<Real32>(n + 1);
    float r = 0;
    for (auto _ : state) {
        // This entry point looks at the pointers' alignment on each call and picks an aligned or
        // unaligned kernel, so the offset row can take a different path.
        volk_32f_x2_dot_prod_32f(&r, a.data() + off, b.data() + off, static_cast<unsigned>(n));
        benchmark::DoNotOptimize(r);
    }
    Report(state, n);
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
    // Both arguments must be given, since each body reads range(0) and range(1). 8178 leaves a
    // remainder of 2 for vectors of 4, 8 or 16 elements, so those rows include tail handling;
    // 65536 divides evenly.
    b->Args({8178, 0})->Args({8178, 1})->Args({65536, 0});
}

}  // namespace

BENCHMARK(BM_Convert_16s32f)->Apply(Sizes);
BENCHMARK(BM_Convert_32f16s)->Apply(Sizes);
BENCHMARK(BM_Mul_32fc)->Apply(Sizes);
BENCHMARK(BM_Mul_32fc_I)->Apply(Sizes);
BENCHMARK(BM_MagSqr_32fc)->Apply(Sizes);
#if defined(OXV_BENCH_HAVE_VOLK)
// Registered right after its TargetLib counterpart so that the two sets of rows print together.
// The guard must match the one around the definitions.
BENCHMARK(BM_Volk_MagnitudeSquared_32fc)->Apply(Sizes);
#endif
BENCHMARK(BM_Mag_32fc)->Apply(Sizes);
BENCHMARK(BM_DotProd_32f)->Apply(Sizes);
#if defined(OXV_BENCH_HAVE_VOLK)
BENCHMARK(BM_Volk_Convert_32f16i)->Apply(Sizes);
BENCHMARK(BM_Volk_Magnitude_32fc)->Apply(Sizes);
BENCHMARK(BM_Volk_DotProd_32f)->Apply(Sizes);
#endif
