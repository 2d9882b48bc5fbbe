// Time from a complete IQ record in the IQ-block consumer's ring to the converted IQ samples, on
// the caller's thread (one core): the frames read out of the ring, scaled and passed through the
// digital source. The case is a 1 M-sample record at 40 MHz bandwidth (56 MS/s, about 2 M IF
// samples in 257 frames). Besides the real-time multiple of the IF samples converted, it
// reports xAcqTime: the conversion time as a fraction of the record's own acquisition time
// (the target is at most 0.25).
//
// BM_IQBlock_ConvertCorrected adds the channel correction (the compact series' engine, a
// 561-tap correction at 40 MHz) to records of 1 M and 16 M samples: mode 0 corrects with the
// engine itself (Apply, which needs the lock that guards the engine for the whole record),
// mode 1 with the copy taken for the record (GetRecordCorrection, applied outside any lock).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "gpmeas/source/DigitalSource.h"
#include "oxv100/ChannelCorrection.h"
#include "shared/ExternalCorrectionBase.h"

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

// The digital source's plan for a bandwidth: the IF sampled at the real-time rate.
DSPL::DigitalSource PlanFor(double bandwidth) {
    DSPL::DigitalSource plan;
    plan.SetSource(kIF, 2 * bandwidth, oxv_bench::kRealTimeRate);
    plan.SetParameters(0, bandwidth);
    return plan;
}

// A record of `adc` IF samples of the tone in an IQ-block consumer's ring, put back before each
// timed read.
struct RingRecord {
    explicit RingRecord(std::int64_t adc)
        : frames((adc + kSamplesPerFrame - 1) / kSamplesPerFrame), data(ToneFrames(frames)), consumer(core) {
        consumer.SetDataFramesRequested(static_cast<int>(frames));
        accepted = consumer.SetADcLength(adc, 0) == 0;
    }
    void Refill(benchmark::State& state) {
        state.PauseTiming();
        consumer.ClearBuffer(true);
        for (auto& f : data) consumer.CopyFrame(f.data());
        state.ResumeTiming();
    }
    std::int64_t frames;
    std::vector<std::vector<std::uint8_t>> data;
    cConsumerCore core;
    IQConsumer consumer;
    bool accepted = false;
};

void BM_IQBlock_Convert(benchmark::State& state) {
    const auto iqLength = static_cast<std::int64_t>(state.range(0));
    const double bandwidth = static_cast<double>(state.range(1));
    const DSPL::DigitalSource plan = PlanFor(bandwidth);
    const std::int64_t adc = plan.GetRequiredOrigDataLen(iqLength);
    RingRecord ring(adc);
    if (!ring.accepted) {
        state.SkipWithError("set-up refused");
        return;
    }
    IQConsumer& consumer = ring.consumer;
    consumer.SetIQLength(iqLength);
    DSPL::VecCplx32 iq;
    for (auto _ : state) {
        ring.Refill(state);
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


// A flat external correction (0 dB).
class FlatExternal : public ExternalCorrectionBase {
public:
    ReturnStatus Get(DSPL::VecReal64& values, const DSPL::VecReal64& freqs) override {
        values.Resize(freqs.GetSize());
        for (int i = 0; i < freqs.GetSize(); ++i) values[i] = 0.0;
        return 0;
    }
};

// The compact series' engine with a gentle IF response on a 100 kHz grid, tuned for 40 MHz.
void SetUpEngine(OXV100_API::ChannelCorrection& cc, double sampleRate, double bandwidth) {
    constexpr double kIFCentre = 140e6;
    const int points = 501;
    DSPL::VecReal64 freqs(points), resp(points);
    for (int i = 0; i < points; ++i) {
        const double bb = (i - (points - 1) / 2) * 100e3;
        freqs[i] = kIFCentre + bb;
        resp[i] = 1.5 * bb / 25e6 + 0.5 * std::cos(2.0 * M_PI * bb / 20e6);
    }
    cc.SetCalChannelResp(false, freqs, resp, kIFCentre, 0.0, true);
    cc.EnableChannelResponseCorrection(true);
    cc.SetExternalCorrection(std::make_shared<FlatExternal>());
    cc.SetCtrFreqOffset(0.0);
    cc.SetLO1HighSideInjection(true);
    cc.SetCtrFreqHz(1e9);
    cc.SetRFConfigIdx(1);
    cc.SetIQDataParams(sampleRate, bandwidth);
}

void BM_IQBlock_ConvertCorrected(benchmark::State& state) {
    const auto iqLength = static_cast<std::int64_t>(state.range(0));
    const bool copied = state.range(1) != 0;
    constexpr double bandwidth = 40e6;
    const DSPL::DigitalSource plan = PlanFor(bandwidth);
    OXV100_API::ChannelCorrection cc;
    SetUpEngine(cc, plan.GetSampFreq(), bandwidth);
    const std::int64_t record = iqLength + cc.GetNumberExtraIQSamples();
    const std::int64_t adc = plan.GetRequiredOrigDataLen(record);
    RingRecord ring(adc);
    if (!ring.accepted) {
        state.SkipWithError("set-up refused");
        return;
    }
    IQConsumer& consumer = ring.consumer;
    // no length cut: the engine's Apply, after the conversion, needs the whole converted record
    consumer.SetIQLength(0);
    const RecordCorrection none;
    {
        // the correction's design is made once, before the timing
        DSPL::VecCplx32 warm(static_cast<DSPL::Int32>(2 * cc.GetNumberExtraIQSamples() + 16)), warmOut;
        std::unique_ptr<ChannelCorrectionFilterBase> filter;
        if (cc.Apply(warmOut, warm) != 0 || cc.GetRecordCorrection(filter) != 0) {
            state.SkipWithError("no correction design");
            return;
        }
    }
    DSPL::VecCplx32 out;
    for (auto _ : state) {
        ring.Refill(state);
        ReturnStatus status = 0;
        if (copied) {
            // the copy is taken under the engine's lock when the record's settings are taken
            RecordCorrection correction;
            std::unique_ptr<ChannelCorrectionFilterBase> filter;
            correction.status = cc.GetRecordCorrection(filter);
            correction.filter = std::move(filter);
            status = consumer.GetIQData(out, static_cast<int>(record), kIF, bandwidth, oxv_bench::kRealTimeRate, 1.0,
                                        correction);
        } else {
            // as the conversion did it: a record of its own for the uncorrected samples
            DSPL::VecCplx32 uncorrected;
            status = consumer.GetIQData(uncorrected, static_cast<int>(record), kIF, bandwidth, oxv_bench::kRealTimeRate, 1.0,
                                        none);
            if (status == 0) status = cc.Apply(out, uncorrected);
        }
        if (status != 0 || out.GetSize() < iqLength) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(out.GetPtr(0));
    }
    oxv_bench::ReportRealTime(state, static_cast<double>(adc), "IFsamples/s");
    state.counters["IQsamples"] = static_cast<double>(out.GetSize());
}

}  // namespace

BENCHMARK(BM_IQBlock_Convert)->Args({1000000, 40000000})->Args({1000000, 5000000})->Args({1024, 40000000})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
// range(0): IQ samples; range(1): 0 the engine's Apply (before), 1 the record's copy (after)
BENCHMARK(BM_IQBlock_ConvertCorrected)->ArgsProduct({{1 << 20, 16 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
