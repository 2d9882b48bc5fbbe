// A narrow swept IQ step through the public header on an emulated unit: one step of a stepped
// list at the smallest IQ bandwidth with a 64-sample record (IQBLK_WaitForIQDataReady +
// IQBLK_GetIQDataCplx + IQBLK_FinishedIQData per iteration), its wall time against the
// instrument time of the frames the step takes (frames x 73.0 us, as the swept controller
// planned them). "xInstrument" is wall time over instrument time: 1 keeps up with the
// instrument, above 1 is slower than it.
//
// range(0): 0 compact unit, 1 larger unit; range(1): 0 unpaced (the unit streams as fast as the
// host reads: the host's cost alone), 1 real time.
//
// Run it idle and beside a load (a parallel build, or `for i in $(seq 8); do (while :; do :;
// done &) ; done`) to see how a loaded host stretches a step.

#include <benchmark/benchmark.h>

#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "measurements/swept/IQSwept.h"

namespace {

constexpr double kFramePeriodUs = 73.0;

void BM_NarrowSweptStep(benchmark::State& state) {
    const bool larger = state.range(0) != 0;
    const bool paced = state.range(1) != 0;
    DEVICE_Disconnect();
    oxv_emu::UsbEmulator usb;
    oxv_emu::InstrumentDescription d = larger ? oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, false, 8, "CBENCH1")
                                              : oxv_emu::Compact("BBENCH1");
    d.pacing = paced ? oxv_emu::Pacing::RealTime : oxv_emu::Pacing::Unpaced;
    d.scene.tones.push_back({1e6, 0.1, 0.0});
    d.scene.noiseRms = 1e-4;
    auto unit = usb.Plug(d);
    double minBandwidth = 0;
    constexpr int kRecord = 64;
    if (DEVICE_Connect(0) != 0 || IQBLK_GetMinIQBandwidth(&minBandwidth) != 0 ||
        IQBLK_SetIQRecordLength(kRecord) != 0) {
        state.SkipWithError("connect");
        DEVICE_Disconnect();
        return;
    }
    double hz[1] = {1.02e9};
    double bw[1] = {minBandwidth};
    sAutoSteppingInfo info{true, 1, hz, bw};
    if (UseAutoStepping(true, &info) != 0 || DEVICE_Run() != 0 || IQBLK_AcquireIQData() != 0) {
        state.SkipWithError("stepped list");
        DEVICE_Disconnect();
        return;
    }
    std::vector<Cplx32> iq(kRecord);
    double instrumentUs = 0;
    double failed = 0;
    const auto nextRecord = [&]() -> bool {
        bool ready = false;
        // a bench, not a test: a step that takes a minute is reported as an error
        if (IQBLK_WaitForIQDataReady(60000, &ready) != 0 || !ready) return false;
        int got = 0;
        if (IQBLK_GetIQDataCplx(iq.data(), &got, kRecord) != 0) ++failed;
        IQBLK_FinishedIQData();
        return true;
    };
    if (!nextRecord()) {  // the first step plans and sizes everything
        state.SkipWithError("no first record");
    } else {
        failed = 0;
        for (auto _ : state) {
            if (!nextRecord()) {
                state.SkipWithError("no record within a minute");
                break;
            }
            // the controller's plan for the step: (frames + 1) x 73.0 us
            const std::uint32_t plannedUs =
                OXV_API::cDataManager::use()->getIQSweptController().GetLastAcquisitionTime();
            instrumentUs += plannedUs > kFramePeriodUs ? plannedUs - kFramePeriodUs : 0.0;
        }
    }
    const double steps = static_cast<double>(state.iterations());
    if (steps > 0) {
        state.counters["frames/step"] = instrumentUs / steps / kFramePeriodUs;
        state.counters["instrument ms/step"] = instrumentUs / steps / 1000.0;
        state.counters["failed steps"] = failed;
        // wall ms per step is the benchmark's own time; xInstrument its ratio to the above
        state.counters["xInstrument"] =
            benchmark::Counter(instrumentUs / 1e6, static_cast<benchmark::Counter::Flags>(benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert));
    }
    DEVICE_Stop();
    UseAutoStepping(false, nullptr);
    DEVICE_Disconnect();
}
BENCHMARK(BM_NarrowSweptStep)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"larger", "paced"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
