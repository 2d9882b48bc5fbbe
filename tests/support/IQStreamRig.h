#pragma once

// A CW IQ stream from the emulated compact instrument through the USB frame source, the
// producer and the IQ stream consumer, read by a draining client or written to a SIQ file,
// with the checks the stream tests, the soak and the benchmark share. Header-only.

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/IQStreamConsumer.h"
#include "acquisition/StreamingParameters.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "support/IFStreamRig.h"
#include "support/ProducerRig.h"

namespace oxv_test {

struct CwStreamResult {
    std::uint64_t reads = 0;
    std::uint64_t samples = 0;
    std::uint32_t statusOr = 0;       // every read's status, OR-ed
    std::uint64_t timestampBreaks = 0;  // reads whose time stamp was not the previous + its input
    std::uint64_t flaggedBreaks = 0;    // of them, reads whose status flags the gap (emulator-side loss)
    std::int64_t firstUnflaggedBreak = 0;  // time-stamp step minus the expected one, of the first
    // Reads that start before the previous read ended, flagged or not: a loss only ever moves the
    // stream forward in time, so such a read holds repeated or overlapping data or a wrong stamp.
    std::uint64_t shortSteps = 0;
    std::int64_t firstShortStep = 0;  // its step minus the expected one (negative)
    std::uint64_t readsAfterRestart = 0;   // reads after the stop and start in the middle
    double maxPhaseError = 0.0;       // rad, over reads that follow on without a gap
    double amplitude = 0.0;           // of the tone in the last read without a drop in or before it
    std::uint64_t framesDropped = 0;  // by the consumer (input ring full)
    std::int64_t blocksDropped = 0;   // output ring full
    std::uint64_t samplesWritten = 0; // file destination
    OXV_API::IQStreamConsumer::AcqInfo info{};
};

struct CwStreamSetup {
    double bandwidth = 40e6;
    double toneOffsetHz = 1.234567e6;  // within the band at 40 MHz; scaled down with the band
    double toneAmplitude = 0.3;        // fraction of full scale
    double pacingSpeed = 1.0;
    std::chrono::milliseconds duration{500};
    std::uint32_t initialFrameCounter = 0;
    std::filesystem::path siqFile;  // empty: a draining client
    // Half-way the run is stopped, the instrument retuned (a new descriptor id) and started
    // again, with the stream kept going.
    bool restartMidway = false;
};

inline CwStreamResult RunCwStream(const CwStreamSetup& s) {
    using namespace OXV_API;
    CwStreamResult r;
    oxv_emu::UsbEmulator usb;
    auto description = oxv_emu::Compact("IQS0001");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.pacingSpeed = s.pacingSpeed;
    description.initialFrameCounter = s.initialFrameCounter;
    description.scene.tones.push_back({s.toneOffsetHz, s.toneAmplitude, 0.0});
    auto unit = usb.Plug(description);
    StreamingParameters params;
    TestProducerHost producerHost;
    TestIFStreamHost host;
    IQStreamConsumer consumer(producerHost.core, &host);
    consumer.SetParameters(0.0, 1e9, 28e6, 112e6, 1.0);
    consumer.SetAcqBW(s.bandwidth);
    consumer.SetClientOutputSize(1, 1);  // the smallest reads: more of them to check
    if (s.siqFile.empty()) {
        consumer.SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE);
    } else {
        consumer.SetOutputConfiguration(IQSOD_FILE_SIQ, IQSODT_INT16);
        consumer.SetDiskFilename(L"", s.siqFile.wstring().c_str());
        consumer.SetDiskFilenameSuffix(-2);
        consumer.SetDiskFileLength(0);
    }
    auto controller = std::make_unique<cUSBController>(nullptr, &params, &producerHost);
    controller->RegisterConsumer(&consumer);
    if (controller->Connect(0) != 0 || consumer.Start() != 0 || !controller->Run()) return r;
    const double rate = consumer.OutputSampleRate();
    const int decimation = consumer.TotalDecimation();
    std::vector<DSPL::Cplx32> buffer(static_cast<std::size_t>(consumer.GetClientBufferSize()));
    bool havePrevious = false;
    std::uint64_t previousTs = 0;
    std::uint64_t previousCount = 0;
    double previousPhase = 0.0;
    bool previousGap = false;
    double previousAmplitude = 0.0;
    double lastAmplitude = 0.0;  // when no read qualifies (a machine too loaded for any)
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + s.duration;
    bool restarted = !s.restartMidway;
    while (std::chrono::steady_clock::now() < end) {
        if (!restarted && std::chrono::steady_clock::now() >= begin + s.duration / 2) {
            restarted = true;
            controller->Stop();
            unit->SetRegister(0x43, 0x1234);  // the frame descriptor of new settings
            if (!controller->Run()) break;
        }
        if (!s.siqFile.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int n = consumer.GetIQData(buffer.data());
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        IQSTRMIQINFO info{};
        consumer.GetIQDataInfo(&info);
        ++r.reads;
        if (restarted && s.restartMidway) ++r.readsAfterRestart;
        r.samples += static_cast<std::uint64_t>(n);
        r.statusOr |= info.acqStatus;
        // the tone's phase and amplitude at the read's first sample
        std::complex<double> acc = 0;
        const double w = 2 * M_PI * s.toneOffsetHz / rate;
        for (int k = 0; k < n; ++k) {
            acc += std::complex<double>(buffer[static_cast<std::size_t>(k)].re, buffer[static_cast<std::size_t>(k)].im) *
                   std::polar(1.0, -w * k);
        }
        acc /= n;
        const double amplitude = std::abs(acc);
        const double phase = std::arg(acc);
        // a gap, frames dropped before these data (input overflow), or frames the instrument
        // flagged as discontinuous, or output blocks dropped (output overflow); a gap inside the
        // previous read shows at the start of this one
        const bool gap = (info.acqStatus & (0x2u | 0x8u | 0x20u | 0x8000u)) != 0;
        if (havePrevious) {
            const std::uint64_t expected = previousTs + previousCount * static_cast<std::uint64_t>(decimation);
            if (info.timestamp < expected && r.shortSteps++ == 0) {
                r.firstShortStep = static_cast<std::int64_t>(info.timestamp - expected);
            }
            if (info.timestamp != expected) {
                ++r.timestampBreaks;
                if (gap || previousGap) {
                    ++r.flaggedBreaks;
                } else if (r.timestampBreaks == r.flaggedBreaks + 1) {
                    r.firstUnflaggedBreak = static_cast<std::int64_t>(info.timestamp - expected);
                }
            } else if (!gap && !previousGap) {
                const double advance = 2 * M_PI * s.toneOffsetHz * static_cast<double>(info.timestamp - previousTs) / 112e6;
                const double error = std::remainder(phase - previousPhase - advance, 2 * M_PI);
                r.maxPhaseError = std::max(r.maxPhaseError, std::fabs(error));
            }
        }
        // a drop inside the previous read shows in this read's flags: only then is its
        // amplitude known to come from one unbroken stretch of the tone
        if (havePrevious && !previousGap && !gap) r.amplitude = previousAmplitude;
        if (r.amplitude == 0.0) lastAmplitude = amplitude;
        havePrevious = true;
        previousGap = gap;
        previousAmplitude = amplitude;
        previousTs = info.timestamp;
        previousCount = static_cast<std::uint64_t>(n);
        previousPhase = phase;
    }
    if (r.amplitude == 0.0) r.amplitude = lastAmplitude;
    controller->Stop();
    r.info = *static_cast<IQStreamConsumer::AcqInfo*>(consumer.GetAcqInfo(1));
    consumer.Stop();
    controller->Disconnect();
    r.framesDropped = consumer.FramesDropped();
    r.blocksDropped = consumer.DroppedOutputBlocks();
    IQSTRMFILEINFO fi{};
    consumer.GetFileInfo(&fi);
    r.samplesWritten = fi.numberSamples;
    return r;
}

}  // namespace oxv_test
