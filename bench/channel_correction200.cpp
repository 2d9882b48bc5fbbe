// Throughput of the larger series' channel correction (ChannelCorrection::Apply, FFT
// overlap-save through 1001 complex taps, delay line flushed per record) on one core, as output
// samples per second, as a multiple of the IQ output rate at the 40 MHz span (56 MS/s complex,
// "xIQRate40MHz"; the target is 4x) and of the instrument's real-time rate (xRealTime).

#include <benchmark/benchmark.h>

#include <cmath>

#include "dspl/infra/Vector.h"
#include "oxv200/correction/ChannelCorrection.h"

#include "RealTimeRate.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

constexpr double kIQRate40MHz = 56e6;

// An RF-path correction whose fine offset grid (10 kHz) gives the full 1001 taps at 56 MS/s.
void SetUp1001Taps(OXV200_API::ChannelCorrection& cc) {
    const Int32 points = 10001;
    VecReal64 f(points), r(points);
    for (Int32 i = 0; i < points; ++i) {
        const double x = (i - 5000) * 10e3;
        f[i] = 1.26e9 + x;
        r[i] = 1.5 * x / 25e6 + 0.5 * std::cos(2.0 * M_PI * x / 20e6);
    }
    cc.SetCalChannelResp(false, f, r, 1.26e9, 0.0);
    cc.EnableChannelResponseCorrection(true);
    cc.SetCtrFreqOffset(0.0);
    cc.SetCtrFreqHz(1e9);
    cc.SetIQDataParams(kIQRate40MHz, 40e6);
}

void BM_ChannelCorrection200_Apply_1001Taps(benchmark::State& state) {
    OXV200_API::ChannelCorrection cc;
    SetUp1001Taps(cc);
    const auto record = static_cast<Int32>(state.range(0));
    const VecCplx32 in(oxv_test::RandomReal(record + cc.GetNumberExtraIQSamples(), 1),
                       oxv_test::RandomReal(record + cc.GetNumberExtraIQSamples(), 2));
    VecCplx32 out;
    if (cc.Apply(out, in) != 0) state.SkipWithError("design failed");
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    state.counters["taps"] = taps.GetSize();
    for (auto _ : state) {
        cc.Apply(out, in);
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    oxv_bench::ReportRealTime(state, record, "out_samples/s");
    const double samples = static_cast<double>(state.iterations()) * record;
    state.counters["xIQRate40MHz"] = benchmark::Counter(samples / kIQRate40MHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChannelCorrection200_Apply_1001Taps)->Arg(8192)->Arg(65536)->Arg(1 << 20);

}  // namespace
