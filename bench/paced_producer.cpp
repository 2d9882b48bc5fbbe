// Keeping real time: the emulated instrument paced at 112 MS/s with a 1024-frame FIFO (75 ms),
// the producer and one counting consumer behind it, one second per iteration. A producer
// slower than real time overflows the FIFO: its losses show as counter breaks and
// discontinuity flags. On an idle machine both stay 0; this is a measurement, not a test,
// because a loaded machine also holds off the emulator's own thread.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "acquisition/Producer.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;

void BM_ProducerKeepsRealTime(benchmark::State& state) {
    oxv_emu::UsbEmulator usb;
    auto desc = oxv_emu::Compact("PACED");
    desc.pacing = oxv_emu::Pacing::RealTime;
    auto unit = usb.Plug(std::move(desc));
    unit->SetFifoFrames(1024);
    StreamingParameters params;
    oxv_test::TestProducerHost host;
    double frames = 0, breaks = 0, flags = 0;
    for (auto _ : state) {
        // a fresh consumer and connection per run: a counter jump between two runs is no loss
        state.PauseTiming();
        oxv_test::CountingConsumer consumer(host.core);
        auto controller = std::make_unique<cUSBController>(nullptr, &params, &host);
        controller->RegisterConsumer(&consumer);
        if (controller->Connect(0) != 0) {
            state.SkipWithError("no emulated instrument");
            break;
        }
        state.ResumeTiming();
        if (!controller->Run()) {
            state.SkipWithError("the run did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        controller->Stop();
        state.PauseTiming();
        frames += static_cast<double>(consumer.frames.load());
        breaks += static_cast<double>(consumer.counterBreaks.load());
        flags += static_cast<double>(consumer.discontinuities.load());
        controller->Disconnect();
        controller.reset();  // before the consumer
        state.ResumeTiming();
    }
    const double expected = static_cast<double>(state.iterations()) * 112e6 / kSamplesPerFrame;
    state.counters["xRealTime"] = expected > 0 ? frames / expected : 0;
    state.counters["counterBreaks"] = breaks;
    state.counters["discontinuities"] = flags;
}
BENCHMARK(BM_ProducerKeepsRealTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
