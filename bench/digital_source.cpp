// Throughput of the IF-to-IQ digital source on one core, in IF input samples per second and as
// a multiple of the instrument's real-time rate (112 MS/s). The record is the device case: real
// IF samples at 112 MS/s with the signal centred at 28 MHz, about 2 M samples (a 1 M-sample IQ
// record at 40 MHz). The mixer alone is measured beside the signal utilities' FreqShift, which
// it replaces on this path.

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_DigitalSource_IFRecord)->Arg(40000000)->Arg(20000000)->Arg(1000000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigitalSource_SmallRecord)->Arg(40000000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mixer_Fused)->Arg(4096)->Arg(2097201)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mixer_FreqShift)->Arg(4096)->Arg(2097201)->Unit(benchmark::kMicrosecond);
