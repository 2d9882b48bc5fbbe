// Time from a complete IQ record in the IQ-block consumer's ring to the converted IQ samples, on
// the caller's thread (one core): the frames read out of the ring, scaled and passed through the
// digital source. The case is a 1 M-sample record at 40 MHz bandwidth (56 MS/s, about 2 M IF
// samples in 257 frames). Besides the real-time multiple of the IF samples converted, it
// reports xAcqTime: the conversion time as a fraction of the record's own acquisition time
// (the target is at most 0.25).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/source/DigitalSource.h"

#include "RealTimeRate.h"

using namespace OXV_API;

namespace {

constexpr double kIF = 28e6;

std::vector<std::vector<std::uint8_t>> ToneFrames(std::int64_t frames) {
    std::vector<std::vector<std::uint8_t>> out;
    const double step = 2.0 * M_PI * (kIF + 1e6) / 112e6;
    for (std::int64_t k = 0; k < frames; ++k) {
        std::vector<std::uint8_t> f(kDataFrameBytes);
        for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
            const double n = static_cast<double>(k * kSamplesPerFrame + i);
            const auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::cos(step * n)));
            std::memcpy(f.data() + 2 * i, &v, 2);
        }
        Footer::Put32(f.data(), Footer::kFrameCounter, static_cast<std::uint32_t>(k));
        Footer::Put64(f.data(), Footer::kTimestamp, static_cast<std::uint64_t>(k) * kSamplesPerFrame);
        out.push_back(std::move(f));
    }
    return out;
}

void BM_IQBlock_Convert(benchmark::State& state) {
    const auto iqLength = static_cast<std::int64_t>(state.range(0));
    const double bandwidth = static_cast<double>(state.range(1));
    DSPL::DigitalSource plan;
    plan.SetSource(kIF, 2 * bandwidth, oxv_bench::kRealTimeRate);
    plan.SetParameters(0, bandwidth);
    const std::int64_t adc = plan.GetRequiredOrigDataLen(iqLength);
    const std::int64_t frames = (adc + kSamplesPerFrame - 1) / kSamplesPerFrame;
    auto data = ToneFrames(frames);

    cConsumerCore core;
    IQConsumer consumer(core);
    consumer.SetDataFramesRequested(static_cast<int>(frames));
    if (consumer.SetADcLength(adc, 0) != 0) {
        state.SkipWithError("set-up refused");
        return;
    }
    consumer.SetIQLength(iqLength);
    DSPL::VecCplx32 iq;
    for (auto _ : state) {
        state.PauseTiming();
        consumer.ClearBuffer(true);
        for (auto& f : data) consumer.CopyFrame(f.data());
        state.ResumeTiming();
        if (consumer.GetIQData(iq, static_cast<int>(iqLength), kIF, bandwidth, oxv_bench::kRealTimeRate, 1.0) != 0) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(iq.GetPtr(0));
    }
    oxv_bench::ReportRealTime(state, static_cast<double>(adc), "IFsamples/s");
    // seconds of conversion per second of acquisition
    const double acquisition = static_cast<double>(iqLength) / plan.GetSampFreq();
    state.counters["xAcqTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * acquisition,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["IQsamples"] = static_cast<double>(iq.GetSize());
}

}  // namespace

BENCHMARK(BM_IQBlock_Convert)->Args({1000000, 40000000})->Args({1000000, 5000000})->Args({1024, 40000000})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
