// How long a getter takes on a second caller thread while the instrument works. Through the
// public header on emulated units (unpaced: the work runs as fast as the host allows, which is
// the hardest case for a getter): CONFIG_GetCenterFreq is called over and over beside
//
// - a tracking-generator sweep (larger unit; the sweep retunes on its own thread),
// - a spectrum trace loop (500 MHz span, stepped) on another caller thread,
// - IQ block acquisitions and reads (1 M samples at 40 MHz) on another caller thread,
// - the IQ stream (40 MHz, to the client) read on another caller thread.
//
// Each call's time is taken on its own; the counters give the median (p50_us), the 99th
// percentile (p99_us) and the longest call (max_us) in microseconds. A getter reads a published
// copy of the setting and never waits for the instrument's tuning, so all three stay in the
// microseconds however the work beside it goes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Work { GeneratorSweep, SpectrumTraces, IQBlocks, IQStream };

// The work beside the getter: started on a unit, run on a thread of its own (or on the
// library's threads), stopped at the end.
class Beside {
public:
    explicit Beside(Work work) : _work(work) {}
    ~Beside() { Stop(); }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    bool Start() {
        switch (_work) {
            case Work::GeneratorSweep:
                if (TRKGEN_SetEnable(true) != 0 || SetTgSweepParams(1.5e9, 6e9, 400, 200) != 0) return false;
                return TgSweepRun() == 0;
            case Work::SpectrumTraces: {
                Spectrum_Settings s{};
                if (SPECTRUM_SetEnable(true) != 0 || SPECTRUM_GetSettings(&s) != 0) return false;
                s.span = 500e6;
                s.rbw = 1e6;
                if (SPECTRUM_SetSettings(s) != 0) return false;
                _thread = std::thread([this, length = s.traceLength] {
                    std::vector<float> trace(static_cast<std::size_t>(length));
                    while (!_stop.load()) {
                        bool ready = false;
                        if (SPECTRUM_AcquireTrace() != 0) return;
                        for (int i = 0; i < 100 && !ready && !_stop.load(); ++i) SPECTRUM_WaitForTraceReady(100, &ready);
                        int points = 0;
                        if (ready) SPECTRUM_GetTrace(SpectrumTrace1, length, trace.data(), &points);
                    }
                });
                return true;
            }
            case Work::IQBlocks: {
                constexpr int kLength = 1 << 20;
                if (IQBLK_SetIQBandwidth(40e6) != 0 || IQBLK_SetIQRecordLength(kLength) != 0) return false;
                _thread = std::thread([this] {
                    std::vector<Cplx32> pairs(kLength);
                    while (!_stop.load()) {
                        bool ready = false;
                        if (IQBLK_AcquireIQData() != 0) return;
                        for (int i = 0; i < 100 && !ready && !_stop.load(); ++i) IQBLK_WaitForIQDataReady(100, &ready);
                        int got = 0;
                        if (ready) IQBLK_GetIQDataCplx(pairs.data(), &got, kLength);
                    }
                });
                return true;
            }
            case Work::IQStream: {
                if (IQSTREAM_SetAcqBandwidth(40e6) != 0 || IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE) != 0 ||
                    IQSTREAM_SetIQDataBufferSize(65536) != 0 || IQSTREAM_Start() != 0 || DEVICE_Run() != 0) {
                    return false;
                }
                int size = 0;
                if (IQSTREAM_GetIQDataBufferSize(&size) != 0 || size < 1) return false;
                _thread = std::thread([this, size] {
                    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
                    while (!_stop.load()) {
                        bool ready = false;
                        IQSTREAM_WaitForIQDataReady(100, &ready);
                        int got = 0;
                        IQSTRMIQINFO info{};
                        if (ready) IQSTREAM_GetIQData(buffer.data(), &got, &info);
                    }
                });
                return true;
            }
        }
        return false;
    }

    void Stop() {
        if (_stopped) return;
        _stopped = true;
        _stop = true;
        if (_thread.joinable()) _thread.join();
        switch (_work) {
            case Work::GeneratorSweep:
                TgSweepStop();
                TRKGEN_SetEnable(false);
                break;
            case Work::SpectrumTraces: SPECTRUM_SetEnable(false); break;
            case Work::IQBlocks: DEVICE_Stop(); break;
            case Work::IQStream:
                DEVICE_Stop();
                IQSTREAM_Stop();
                break;
        }
    }

private:
    Work _work;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    bool _stopped = false;
};

double Percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// The getter timed: the centre (a published copy), or the attenuation and the preamplifier's
// state (state the hardware model holds, published at each tuning sequence's end).
// Or the IQ sample rate, which the tuning under way decides (beside IQ blocks: it never waits
// for a record's conversion).
enum class Getter { Centre, Attenuation, Preamp, SampleRate };

void GetterBeside(benchmark::State& state, Work work, bool larger, Getter getter = Getter::Centre) {
    DEVICE_Disconnect();
    oxv_emu::UsbEmulator usb;
    oxv_emu::InstrumentDescription d = larger
                                           ? oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "CBENCH84")
                                           : oxv_emu::Compact("BBENCH84");
    d.rfScene = oxv_emu::RfScene{{{1.0001e9, -20.0, 0.0}}, -160.0};
    auto unit = usb.Plug(d);
    if (DEVICE_Connect(0) != 0 || CONFIG_SetCenterFreq(1e9) != 0) {
        state.SkipWithError("connect");
        return;
    }
    {
        Beside beside(work);
        if (!beside.Start()) {
            state.SkipWithError("the work beside");
        } else {
            std::vector<double> us;
            us.reserve(1 << 20);
            for (auto _ : state) {
                double value = 0.0;
                bool on = false;
                const Clock::time_point t0 = Clock::now();
                switch (getter) {
                    case Getter::Centre: CONFIG_GetCenterFreq(&value); break;
                    case Getter::Attenuation: CONFIG_GetRFAttenuator(&value); break;
                    case Getter::Preamp: CONFIG_GetRFPreampEnable(&on); break;
                    case Getter::SampleRate: IQBLK_GetIQSampleRate(&value); break;
                }
                const Clock::time_point t1 = Clock::now();
                benchmark::DoNotOptimize(value);
                benchmark::DoNotOptimize(on);
                us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            beside.Stop();
            std::sort(us.begin(), us.end());
            state.counters["p50_us"] = Percentile(us, 0.50);
            state.counters["p99_us"] = Percentile(us, 0.99);
            state.counters["max_us"] = us.empty() ? 0.0 : us.back();
        }
    }
    DEVICE_Disconnect();
}

Getter Timed(const benchmark::State& state) { return static_cast<Getter>(state.range(1)); }
void BM_GetterBesideGeneratorSweep(benchmark::State& state) {
    GetterBeside(state, Work::GeneratorSweep, true, Timed(state));
}
void BM_GetterBesideSpectrumTraces(benchmark::State& state) {
    GetterBeside(state, Work::SpectrumTraces, state.range(0) != 0, Timed(state));
}
void BM_GetterBesideIQBlocks(benchmark::State& state) {
    GetterBeside(state, Work::IQBlocks, state.range(0) != 0, Timed(state));
}
void BM_GetterBesideIQStream(benchmark::State& state) {
    GetterBeside(state, Work::IQStream, state.range(0) != 0, Timed(state));
}

// range(0): 0 the compact unit, 1 the larger one; range(1): the getter (Getter)
BENCHMARK(BM_GetterBesideGeneratorSweep)
    ->ArgsProduct({{1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_GetterBesideSpectrumTraces)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_GetterBesideIQBlocks)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetterBesideIQStream)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
