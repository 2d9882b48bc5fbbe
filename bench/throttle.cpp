// The replay throttle's timing: what a zero-period throttle costs per call, how far a 1 ms
// schedule of 200 deliveries overshoots its 199 ms, and how long the two deliveries that make
// up a delay of 2.4 periods wait (the schedule says: not at all). These are the throttle's
// promptness; the tests check only what a loaded machine cannot upset.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "acquisition/Frame.h"

namespace {

using OXV_API::SubMillisecondTimedThrottle;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_ThrottleZeroPeriodCall(benchmark::State& state) {
    SubMillisecondTimedThrottle throttle(0.0);
    for (auto _ : state) benchmark::DoNotOptimize(throttle.BlockUntilNextFrameDelivery());
}
BENCHMARK(BM_ThrottleZeroPeriodCall);

// overshootMs: the 200 deliveries' time beyond the 199 ms their deadlines take
void BM_ThrottleOneMsSchedule(benchmark::State& state) {
    double overshoot = 0;
    for (auto _ : state) {
        SubMillisecondTimedThrottle throttle(0.001);
        throttle.BlockUntilNextFrameDelivery();
        const auto start = Clock::now();
        for (int i = 0; i < 200; ++i) throttle.BlockUntilNextFrameDelivery();
        overshoot += MsSince(start) - 199.0;
    }
    state.counters["overshootMs"] = benchmark::Counter(overshoot, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ThrottleOneMsSchedule)->Unit(benchmark::kMillisecond)->UseRealTime();

// makeUpMs: the two deliveries after a delay of 2.4 periods of 5 ms (well below one period)
void BM_ThrottleMakesUpAShortDelay(benchmark::State& state) {
    constexpr auto kPeriod = std::chrono::milliseconds(5);
    double makeUp = 0;
    for (auto _ : state) {
        SubMillisecondTimedThrottle throttle(0.005);
        throttle.BlockUntilNextFrameDelivery();
        std::this_thread::sleep_for(kPeriod * 17 / 5);
        const auto t = Clock::now();
        throttle.BlockUntilNextFrameDelivery();
        throttle.BlockUntilNextFrameDelivery();
        makeUp += MsSince(t);
    }
    state.counters["makeUpMs"] = benchmark::Counter(makeUp, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ThrottleMakesUpAShortDelay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
