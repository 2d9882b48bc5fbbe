// Throughput of the IF-to-IQ digital source on one core, in IF input samples per second and as
// a multiple of the instrument's real-time rate (112 MS/s). The record is the device case: real
// IF samples at 112 MS/s with the signal centred at 28 MHz, about 2 M samples (a 1 M-sample IQ
// record at 40 MHz). The mixer alone is measured beside the signal utilities' FreqShift, which
// it replaces on this path.
//
// When liquid-dsp is installed, BM_Liquid_HalfBandChain runs the same conversion at 40 MHz with
// it as the comparison anchor: the record as complex samples, mixed down by its oscillator and
// decimated by 2 by its half-band resampler (semi-length 13: 53 taps, near our 51), in rounds
// of 4096 samples.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#if defined(OXV_BENCH_HAVE_LIQUID)
#include <complex>
#include <vector>

#include <liquid/liquid.h>
#endif

#include "dspl/infra/Vector.h"
#include "dspl/utils/DSPUtils.h"
#include "gpmeas/source/DigitalSource.h"
#include "gpmeas/source/HalfBandKernels.h"

#include "RealTimeRate.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

using oxv_bench::kRealTimeRate;
constexpr double kIF = 28e6;

VecReal32 RandomIF(Int32 n) { return oxv_test::RandomReal(n, 1); }

void Report(benchmark::State& state, Int64 n) {
    oxv_bench::ReportRealTime(state, static_cast<double>(n), "IFsamples/s");
}

// range(0): IQ bandwidth in Hz. The input is the 40 MHz record's length for every bandwidth.
void BM_DigitalSource_IFRecord(benchmark::State& state) {
    const double span = static_cast<double>(state.range(0));
    DigitalSource plan;
    plan.SetSource(kIF, 80e6, kRealTimeRate);
    plan.SetParameters(0, 40e6);
    const Int32 n = static_cast<Int32>(plan.GetRequiredOrigDataLen(1 << 20));
    const VecReal32 in = RandomIF(n);

    DigitalSource ds;
    ds.SetSource(kIF, 2 * span, kRealTimeRate);
    ds.SetParameters(0, span);
    VecCplx32 out;
    for (auto _ : state) {
        ds.Apply(out, in, true, 0);
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    state.counters["IQsamples"] = out.GetSize();
    state.SetLabel(halfband::KernelName());
    Report(state, n);
}

// range(0): IQ bandwidth in Hz; a 1024-sample IQ record (a step of a swept measurement), where
// the per-call set-up counts.
void BM_DigitalSource_SmallRecord(benchmark::State& state) {
    const double span = static_cast<double>(state.range(0));
    DigitalSource ds;
    ds.SetSource(kIF, 2 * span, kRealTimeRate);
    ds.SetParameters(0, span);
    const Int32 n = static_cast<Int32>(ds.GetRequiredOrigDataLen(1024));
    const VecReal32 in = RandomIF(n);
    VecCplx32 out;
    for (auto _ : state) {
        ds.Apply(out, in, true, 0);
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    Report(state, n);
}

void BM_Mixer_Fused(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    const VecReal32 in = RandomIF(n);
    VecCplx32 e(n / 2 + 1), o(n / 2 + 1);
    const halfband::MixerSetup setup(0.1, -0.25);
    for (auto _ : state) {
        halfband::MixRealSplit(setup, 0, in.GetPtr(0), n, e.GetPtr(0), o.GetPtr(0));
        benchmark::DoNotOptimize(e.GetPtr(0));
    }
    Report(state, n);
}

void BM_Mixer_FreqShift(benchmark::State& state) {
    const Int32 n = static_cast<Int32>(state.range(0));
    const VecReal32 in = RandomIF(n);
    VecCplx32 out;
    for (auto _ : state) {
        double phase = 0.1;
        DSPUtils::FreqShift(out, in, -0.25, &phase);
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    Report(state, n);
}

#if defined(OXV_BENCH_HAVE_LIQUID)
void BM_Liquid_HalfBandChain(benchmark::State& state) {
    DigitalSource plan;
    plan.SetSource(kIF, 80e6, kRealTimeRate);
    plan.SetParameters(0, 40e6);
    const Int32 n = static_cast<Int32>(plan.GetRequiredOrigDataLen(1 << 20)) & ~1;
    const VecReal32 in = RandomIF(n);
    nco_crcf osc = nco_crcf_create(LIQUID_VCO);
    nco_crcf_set_frequency(osc, static_cast<float>(2.0 * M_PI * kIF / kRealTimeRate));
    resamp2_crcf hb = resamp2_crcf_create(13, 0.0f, 60.0f);
    constexpr Int32 kRound = 4096;
    std::vector<std::complex<float>> x(kRound), mixed(kRound), out(static_cast<std::size_t>(n / 2));
    for (auto _ : state) {
        Int32 k = 0;
        for (Int32 pos = 0; pos < n; pos += kRound) {
            const Int32 cnt = std::min(kRound, n - pos);
            for (Int32 i = 0; i < cnt; ++i) x[i] = std::complex<float>(in[pos + i], 0.0f);
            nco_crcf_mix_block_down(osc, x.data(), mixed.data(), static_cast<unsigned>(cnt));
            for (Int32 i = 0; i + 1 < cnt; i += 2) resamp2_crcf_decim_execute(hb, &mixed[i], &out[k++]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    resamp2_crcf_destroy(hb);
    nco_crcf_destroy(osc);
    Report(state, n);
}
#endif

}  // namespace

#if defined(OXV_BENCH_HAVE_LIQUID)
BENCHMARK(BM_Liquid_HalfBandChain)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_DigitalSource_IFRecord)->Arg(40000000)->Arg(20000000)->Arg(1000000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigitalSource_SmallRecord)->Arg(40000000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mixer_Fused)->Arg(4096)->Arg(2097201)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mixer_FreqShift)->Arg(4096)->Arg(2097201)->Unit(benchmark::kMicrosecond);
