// Throughput of the compact channel correction on complex IQ samples through 1001 taps on one
// core, as output samples per second, as a multiple of the IQ output rate at the 40 MHz span
// (56 MS/s complex, "xIQRate40MHz") and of the instrument's real-time rate (xRealTime).
//
// - ChannelCorrection::Apply, the block correction of an IQ record (FFT overlap-save, the
//   delay line flushed per record), for records of 8192 and 65536 samples;
// - ChannelCorrectionFilter::Apply, the streaming form used by swept IQ, 8192-sample blocks.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Vector.h"
#include "oxv100/ChannelCorrection.h"

#include "RealTimeRate.h"
#include "support/RandomSignals.h"

using namespace DSPL;

namespace {

constexpr double kIQRate40MHz = 56e6;

VecCplx32 RandomCplx(Int32 n, unsigned seed) {
    return VecCplx32(oxv_test::RandomReal(n, seed), oxv_test::RandomReal(n, seed + 1));
}

void Report(benchmark::State& state, double outputsPerIteration) {
    oxv_bench::ReportRealTime(state, outputsPerIteration, "out_samples/s");
    const double samples = static_cast<double>(state.iterations()) * outputsPerIteration;
    state.counters["xIQRate40MHz"] = benchmark::Counter(samples / kIQRate40MHz, benchmark::Counter::kIsRate);
}

// An RF correction whose fine calibration grid (10 kHz) gives the full 1001 taps at 56 MS/s.
void SetUp1001Taps(OXV100_API::ChannelCorrection& cc) {
    const Int32 points = 5001;
    VecReal64 f(points), r(points);
    for (Int32 i = 0; i < points; ++i) {
        const double bb = (i - 2500) * 10e3;
        f[i] = 140e6 + bb;
        r[i] = 1.5 * bb / 25e6 + 0.5 * std::cos(2.0 * M_PI * bb / 20e6);
    }
    cc.SetCalChannelResp(false, f, r, 140e6, 0.0, true);
    cc.EnableChannelResponseCorrection(true);
    cc.SetCtrFreqOffset(0.0);
    cc.SetLO1HighSideInjection(true);
    cc.SetCtrFreqHz(1e9);
    cc.SetIQDataParams(kIQRate40MHz, 40e6);
}

void BM_ChannelCorrection_Apply_1001Taps(benchmark::State& state) {
    OXV100_API::ChannelCorrection cc;
    SetUp1001Taps(cc);
    const auto record = static_cast<Int32>(state.range(0));
    const VecCplx32 in = RandomCplx(record + cc.GetNumberExtraIQSamples(), 1);
    VecCplx32 out;
    if (cc.Apply(out, in) != 0) state.SkipWithError("design failed");
    VecCplx64 taps;
    cc.GetCorrectionFilterCoeffients(taps);
    state.counters["taps"] = taps.GetSize();
    for (auto _ : state) {
        cc.Apply(out, in);
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    Report(state, record);
}
BENCHMARK(BM_ChannelCorrection_Apply_1001Taps)->Arg(8192)->Arg(65536);

void BM_ChannelCorrectionFilter_Stream_1001Taps(benchmark::State& state) {
    OXV100_API::ChannelCorrection cc;
    SetUp1001Taps(cc);
    std::unique_ptr<OXV_API::ChannelCorrectionFilterBase> filter;
    if (cc.GetChannelFilter(filter) != 0 || !filter->IsCorrectionNeeded()) state.SkipWithError("no filter");
    constexpr Int32 kBlock = 8192;
    const VecCplx32 in = RandomCplx(kBlock + filter->GetNumExtraSamples(), 2);
    std::unique_ptr<SFIRFilter> engine;
    VecCplx32 out;
    for (auto _ : state) {
        filter->Apply(out, in, engine);
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    Report(state, kBlock);
}
BENCHMARK(BM_ChannelCorrectionFilter_Stream_1001Taps);

}  // namespace
