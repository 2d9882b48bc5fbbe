// Throughput of the swept acquisition engine on one core, against the instrument's real-time
// rate (one frame of 8178 IF samples every 73.0 us, 112 MS/s):
//
// - BM_Swept_CopyFrameAndExtract: frames through the swept consumer as the producer thread
//   hands them over (CopyFrame: id matching, ring copy, trigger bookkeeping) and their
//   extraction into a scaled float sample set (GetData), for acquisitions of 1, 4 and 30
//   frames; "frames/s" against the target of five times the frame rate (68,475 frames/s);
// - BM_Swept_IQProcessorStep: the swept IQ processor's step at 40 MHz bandwidth (digital
//   down-conversion to 56 MS/s and the streaming channel-correction filter, 1001 taps as the
//   compact calibration produces at that bandwidth), as IF input samples per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/ConsumerCore.h"
#include "acquisition/DataFrame.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "measurements/swept/IQSwept.h"
#include "measurements/swept/SweptConsumer.h"

#include "RealTimeRate.h"
#include "measurements/SweptDevice.h"
#include "support/RandomSignals.h"

using namespace OXV_API;

namespace {

constexpr double kFrameRate = kAdcSampleRate / kSamplesPerFrame;

void BM_Swept_CopyFrameAndExtract(benchmark::State& state) {
    const auto framesPerAcquisition = static_cast<std::uint32_t>(state.range(0));
    cConsumerCore core;
    SweptConsumer consumer(core);
    consumer.Init({0});
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t k = 0; k < framesPerAcquisition; ++k) {
        swept_test::FrameSpec spec;
        spec.counter = k;
        spec.stamp = 1000 + k * static_cast<std::uint64_t>(kSamplesPerFrame);
        frames.push_back(swept_test::MakeFrame(spec));
    }
    std::uint16_t id = 0;
    std::uint32_t acquisitionId = 0;
    std::unique_ptr<SweptAcquisitionData> data;
    for (auto _ : state) {
        id = static_cast<std::uint16_t>(id % 0xFFFE + 1);
        core.currentDescriptorId = id;
        SweptAcquisitionConfig config;
        config.acquisitionId = acquisitionId++;
        config.NumSamplesFromOffset = static_cast<std::int32_t>(framesPerAcquisition * kSamplesPerFrame);
        config.scale = 1.0 / 32767.0;
        config.sampleIndex = 0;
        consumer.SetCurrentFrameInfo(framesPerAcquisition, std::move(config));
        for (auto& frame : frames) {
            Footer::Put16(frame.data(), Footer::kDescriptorId, id);
            consumer.CopyFrame(frame.data());
        }
        consumer.GetData(data);
        benchmark::DoNotOptimize(data);
    }
    const double total = static_cast<double>(state.iterations()) * framesPerAcquisition;
    state.counters["frames/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["xFrameRate"] = benchmark::Counter(total / kFrameRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Swept_CopyFrameAndExtract)->Arg(1)->Arg(4)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_Swept_IQProcessorStep(benchmark::State& state) {
    const auto taps = static_cast<DSPL::Int32>(state.range(0));
    const DSPL::Int32 adcSamples = 8 * static_cast<DSPL::Int32>(kSamplesPerFrame);
    DSPL::VecCplx32 coefficients(DSPL::VecReal32(oxv_test::RandomReal(taps, 3)),
                                 DSPL::VecReal32(oxv_test::RandomReal(taps, 4)));
    const DSPL::VecReal32 samples(oxv_test::RandomReal(adcSamples, 5));

    swept_test::BareDevice device;
    IQSweptProcessor processor(device);
    IQControllerAcquisitionConfig config;
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<SweptAcquisitionData>(
            std::make_unique<IQMeasurementConfig>(1e9, -1.0, 28e6, 40e6, 0.0, kAdcSampleRate, 1 << 20, 2.0,
                                                  std::make_unique<ChannelCorrectionFilter>(true, taps / 2, 1.0f,
                                                                                            coefficients),
                                                  std::chrono::system_clock::time_point{}, 0.0, 0.0, false),
            std::vector<std::uint16_t>{0});
        data->GetSweptSampleData(0).sweptSampleData = samples;
        data->UpdateValid();
        IQResult result;
        state.ResumeTiming();
        const ReturnStatus status = processor.ProcessResult(config, data, result);
        if (status != 0) state.SkipWithError("processing failed");
        benchmark::DoNotOptimize(result);
    }
    oxv_bench::ReportRealTime(state, adcSamples, "if_samples/s");
}
BENCHMARK(BM_Swept_IQProcessorStep)->Arg(63)->Arg(1001)->Unit(benchmark::kMillisecond);

}  // namespace
