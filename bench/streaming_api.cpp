// IF and IQ streaming through the public functions, with the emulated compact instrument paced
// at 3x real time (336 MS/s of IF): IFSTREAM_GetIFFrames blocks of 16 frames, and
// IQSTREAM_GetIQData at 40 MHz (56 MS/s out at the real rate). xRealTime is the multiple of
// 112 MS/s of IF input delivered to the caller. The C layer must add no copy or stall: lost
// (unflagged counter breaks), dropped frames and blocks, and the overflow bits stay 0; frames
// the emulated instrument itself flags as lost (host too slow) are counted apart.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "OXV_API.h"
#include "RealTimeRate.h"
#include "acquisition/DataFrame.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"

namespace {

// The deadline is tested only between calls, so a run can outlast this by one call; the rates
// therefore divide by measured seconds, not by this figure.
constexpr auto kRun = std::chrono::milliseconds(600);

std::shared_ptr<oxv_emu::Instrument> PlugPaced(oxv_emu::UsbEmulator& usb) {
    oxv_emu::InstrumentDescription d = oxv_emu::Compact("BENCH01");
    d.pacing = oxv_emu::Pacing::RealTime;
    d.pacingSpeed = 3.0;
    d.scene.tones.push_back({1.234567e6, 0.3, 0.0});
    return usb.Plug(d);
}

void BM_IFStreamGetIFFrames3x(benchmark::State& state) {
    oxv_emu::UsbEmulator usb;
    auto unit = PlugPaced(usb);
    DEVICE_Disconnect();
    if (DEVICE_Connect(0) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::uint64_t frames = 0, lost = 0, flagged = 0, timeouts = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The output is set and enabled before DEVICE_Run, and the clock starts after it, so
        // set-up stays out of the measured time.
        IFSTREAM_SetOutputConfiguration(IFSOD_CLIENT);
        IFSTREAM_SetEnable(true);
        DEVICE_Run();
        // Reset for each iteration, so a counter jump across a stop and restart is not taken for a
        // loss.
        bool havePrevious = false;
        std::uint32_t previous = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < kRun) {
            uint8_t* block = nullptr;
            int bytes = 0, count = 0;
            // A nonzero return counts as a timeout whatever its cause, and the clock still ends
            // the loop when each call fails.
            if (IFSTREAM_GetIFFrames(&block, &bytes, &count) != 0) {
                ++timeouts;
                continue;
            }
            for (int f = 0; f < count; ++f) {
                const std::uint8_t* frame = block + static_cast<std::size_t>(f) * OXV_API::kDataFrameBytes;
                const std::uint32_t counter = OXV_API::Footer::FrameCounter(frame);
                // The first frame has no predecessor to compare. A break counts once, however many
                // frames are missing: after 10, a 15 adds one, then 15 becomes the reference and
                // 16 is in order. The unsigned sum wraps, so 0 after 0xFFFFFFFF is no break.
                if (havePrevious && counter != previous + 1) {
                    if (OXV_API::Footer::Flags(frame) & OXV_API::FooterFlag::kDiscontinuity) {
                        ++flagged;
                    } else {
                        ++lost;
                    }
                }
                havePrevious = true;
                previous = counter;
            }
            frames += static_cast<std::uint64_t>(count);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        DEVICE_Stop();
        IFSTREAM_SetEnable(false);
    }
    const auto counters = OXV_API::cDataManager::use()->getFileConsumer()->GetCounters();
    DEVICE_Disconnect();
    // At the paced 3x, 0.6 s brings about 24,650 frames of 8178 samples, or 201.6 million; divided
    // by 0.6 s and 112 MS/s that gives 3.0.
    const double samples = static_cast<double>(frames) * OXV_API::kSamplesPerFrame;
    state.counters["xRealTime"] = samples / seconds / oxv_bench::kRealTimeRate;
    state.counters["lostFrames"] = static_cast<double>(lost);
    state.counters["droppedFrames"] = static_cast<double>(counters.dropped);
    state.counters["instrumentFlagged"] = static_cast<double>(flagged);
    state.counters["timeouts"] = static_cast<double>(timeouts);
}
// The body times its own 600 ms run, so one iteration is enough; paced delivery follows the wall
// clock, hence real time.
BENCHMARK(BM_IFStreamGetIFFrames3x)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IQStreamGetIQData40MHz3x(benchmark::State& state) {
    oxv_emu::UsbEmulator usb;
    auto unit = PlugPaced(usb);
    DEVICE_Disconnect();
    if (DEVICE_Connect(0) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    IQSTREAM_SetAcqBandwidth(40e6);
    IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE);
    IQSTREAM_SetIQDataBufferSize(0);
    int size = 0;
    IQSTREAM_GetIQDataBufferSize(&size);
    // The size counts I/Q pairs, two floats each, and is asked for only after the bandwidth,
    // output type and size request are in place.
    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
    std::uint64_t pairs = 0;
    std::uint32_t statusOr = 0;
    double seconds = 0;
    for (auto _ : state) {
        IQSTREAM_Start();
        DEVICE_Run();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < kRun) {
            int count = 0;
            IQSTRMIQINFO info{};
            IQSTREAM_GetIQData(buffer.data(), &count, &info);
            if (count == 0) continue;  // a busy reader: the stage threads never wait for it
            pairs += static_cast<std::uint64_t>(count);
            // The OR keeps a bit raised by a single block visible to the end; an empty read has
            // already been skipped and adds none.
            statusOr |= info.acqStatus & 0xFFFFu;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        DEVICE_Stop();
        IQSTREAM_Stop();
    }
    OXV_API::IQStreamConsumer& stream = *OXV_API::cDataManager::use()->getIQStreamConsumer();
    // Each pair stands for two IF samples (112 over 56 MS/s): 100.8 million pairs in 0.6 s are 168
    // MS/s out and 3.0 times real time.
    state.counters["xRealTime"] = 2.0 * static_cast<double>(pairs) / seconds / oxv_bench::kRealTimeRate;
    state.counters["MSps_out"] = static_cast<double>(pairs) / seconds / 1e6;
    state.counters["droppedFrames"] = static_cast<double>(stream.FramesDropped());
    state.counters["droppedBlocks"] = static_cast<double>(stream.DroppedOutputBlocks());
    // This and the next figure are masked bit values, not counts: a statusOr of 0x2C shows 40 here
    // (0x28) and 4 below.
    state.counters["overflowBits"] = static_cast<double>(statusOr & 0x28u);
    state.counters["fillOver75Bits"] = static_cast<double>(statusOr & 0x14u);
    DEVICE_Disconnect();
}
BENCHMARK(BM_IQStreamGetIQData40MHz3x)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
