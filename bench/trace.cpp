// The software spectrum measurement. Through the public header on the emulated compact
// instrument, unpaced: traces per second for SPECTRUM_AcquireTrace + SPECTRUM_WaitForTraceReady
// + SPECTRUM_GetTrace at the defaults (40 MHz span, 300 kHz RBW, 801 points, trace 1 positive
// peak; target at least 200 traces/s) and for a 1 GHz span (stepped). Without a device: the
// stepped-spectrum engine's cost per tuning step (Apply1 + Apply2) for the defaults' plan, with
// xRealTime the multiple of 112 MS/s of IF samples that the step's IQ record stands for.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "RealTimeRate.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Vector.h"
#include "emulator/Fixture.h"
#include "gpmeas/analysis/SteppedPsd.h"

namespace {

// range(0): span in Hz
void BM_TracesPerSecond(benchmark::State& state) {
    DEVICE_Disconnect();
    oxv_emu::UsbEmulator usb;
    oxv_emu::InstrumentDescription d = oxv_emu::Compact("BENCH37");
    d.rfScene = oxv_emu::RfScene{{{1.0001e9, -20.0, 0.0}}, -160.0};
    auto unit = usb.Plug(d);
    if (DEVICE_Connect(0) != 0 || CONFIG_SetCenterFreq(1e9) != 0 || SPECTRUM_SetEnable(true) != 0) {
        state.SkipWithError("connect");
        return;
    }
    Spectrum_Settings s{};
    SPECTRUM_GetSettings(&s);
    s.span = static_cast<double>(state.range(0));
    s.rbw = s.span > 40e6 ? 1e6 : 300e3;
    if (SPECTRUM_SetSettings(s) != 0) {
        state.SkipWithError("settings");
        DEVICE_Disconnect();
        return;
    }
    std::vector<float> trace(static_cast<std::size_t>(s.traceLength));
    int points = 0;
    for (auto _ : state) {
        bool ready = false;
        if (SPECTRUM_AcquireTrace() != 0) {
            state.SkipWithError("acquire");
            break;
        }
        for (int i = 0; i < 50 && !ready; ++i) SPECTRUM_WaitForTraceReady(200, &ready);
        if (!ready) {
            state.SkipWithError("no trace");
            break;
        }
        SPECTRUM_GetTrace(SpectrumTrace1, static_cast<int>(trace.size()), trace.data(), &points);
        benchmark::DoNotOptimize(trace.data());
    }
    state.counters["traces/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    DEVICE_Stop();
    DEVICE_Disconnect();
}
BENCHMARK(BM_TracesPerSecond)->Arg(40'000'000)->Arg(1'000'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine alone: one tuning of the defaults' plan (40 MHz span at 56 MS/s, 300 kHz RBW,
// 801 points, Kaiser window), a tone plus noise, Apply1 then Apply2 with the positive peak.
void BM_EngineStep(benchmark::State& state) {
    DSPL::SteppedSpectrum engine;
    DSPL::VecReal64 freqs, spans;
    DSPL::VecInt32 samples, traces;
    double rbw = 0, vbw = 0;
    engine.Init(freqs, spans, samples, traces, rbw, vbw, 40e6, 1e9, 300e3, DSPL::WinKaiser, 801, 40e6, 56e6, 0,
                DSPL::DetPlusPeak, false, 0.0, 0, false);
    engine.m_powerUnit = DSPL::PowerUnit_dBm;
    const int n = samples[0];
    DSPL::VecCplx32 record(n);
    for (int i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * 0.1234 * i;
        record[i] = DSPL::Cplx32(static_cast<float>(0.03 * std::cos(phase)), static_cast<float>(0.03 * std::sin(phase)));
    }
    DSPL::VecReal32 spectrum, points;
    for (auto _ : state) {
        engine.Apply1(spectrum, record, 0, DSPL::DetPlusPeak);
        engine.Apply2(points, spectrum, 0, DSPL::DetPlusPeak);
        benchmark::DoNotOptimize(points.GetPtr(0));
    }
    state.counters["IQ samples/step"] = n;
    // the step's record stands for n IQ samples at 56 MS/s, i.e. n x 2 IF samples
    oxv_bench::ReportRealTime(state, 2.0 * n, "IFSamples/s");
}
BENCHMARK(BM_EngineStep);

}  // namespace
