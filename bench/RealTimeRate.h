#pragma once

// The instrument's real-time rate and the throughput counters the streaming benchmarks report.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace oxv_bench {

// 112 MS/s of 16-bit IF samples.
constexpr double kRealTimeRate = 112e6;

// Items processed, `rateName` (samples per second) and xRealTime, the multiple of the real-time
// rate, for `samplesPerIteration` samples handled by each iteration.
inline void ReportRealTime(benchmark::State& state, double samplesPerIteration, const char* rateName) {
    const double samples = static_cast<double>(state.iterations()) * samplesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters[rateName] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(samples / kRealTimeRate, benchmark::Counter::kIsRate);
}

}  // namespace oxv_bench
