// Throughput of the streaming digital IQ down-converter on one core, in real input samples per
// second and as a multiple of the instrument's real-time rate (112 MS/s). The stream is the
// device case: IF samples at 112 MS/s, the band centred at 28 MHz, delivered in frames of 8178
// samples (one every 73.0 us in real time). range(0) is the decimation D: the span is chosen so
// that the design picks it (L = 20 D + 1 taps).

#include <benchmark/benchmark.h>

#include "dspl/infra/Vector.h"
#include "gpmeas/source/DigitalIQDownconverter.h"

#include "RealTimeRate.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

constexpr DSPL::Int32 kFrame = 8178;
constexpr DSPL::Int32 kFrames = 64;

void BM_IQDownconverter_Frames(benchmark::State& state) {
    const double d = static_cast<double>(state.range(0));
    const double rate = oxv_bench::kRealTimeRate;
    DigitalIQDownconverter conv;
    Real64 outRate = 0.0, delay = 0.0;
    Int32 inputs = 0;
    conv.SetParameters(outRate, inputs, delay, 28e6, rate, 0.8 * rate / d, 1000, false);
    if (conv.GetDecimation() != state.range(0)) state.SkipWithError("unexpected decimation");
    const VecReal32 frame = oxv_test::RandomReal(kFrame, 3);
    VecCplx32 out;
    for (auto _ : state) {
        for (Int32 f = 0; f < kFrames; ++f) {
            conv.Apply(out, frame);
            benchmark::DoNotOptimize(out.GetPtr(0));
        }
    }
    state.counters["taps"] = conv.GetFilterLength();
    oxv_bench::ReportRealTime(state, static_cast<double>(kFrame) * kFrames, "samples/s");
}

}  // namespace

BENCHMARK(BM_IQDownconverter_Frames)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);
