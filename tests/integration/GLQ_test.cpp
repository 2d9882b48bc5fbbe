// The persistence spectrum end to end: the emulated compact instrument sends a tone, the
// producer feeds the GLQ consumer beside the IQ-block consumer, and the tone shows in the
// engine's maximum trace at its frequency and at the level the IQ record measures.

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <complex>
#include <numbers>

#include "acquisition/GLQConsumer.h"
#include "device/DataManager.h"
#include "dspl/infra/Vector.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;

constexpr double kIF = 28e6;
constexpr double kAmplitude = 0.25;
constexpr double kOffset = 1.3e6;

// A display frame takes a fixed count of blocks however long each takes; a sanitized build
// beside the rest of the suite has been seen to need more than 20 s for them.
constexpr int kFrameWaitMs = oxv_test::kHangGuardMs;

std::complex<double> ToneAmplitude(const DSPL::VecCplx32& x, double freq) {
    std::complex<double> sum = 0;
    for (int i = 0; i < x.GetSize(); ++i) {
        sum += std::complex<double>(x[i].re, x[i].im) * std::polar(1.0, -2 * std::numbers::pi * freq * i);
    }
    return sum / static_cast<double>(x.GetSize());
}

TEST(GLQEndToEnd, EmulatedToneAppearsAtItsFrequencyAndTheIQRecordsLevel) {
    oxv_emu::UsbEmulator usb;
    auto desc = oxv_emu::Compact("G1");
    desc.scene.ifCenterHz = kIF;
    desc.scene.tones = {oxv_emu::Tone{kOffset, kAmplitude, 0.0}};
    usb.Plug(desc);
    cDataManager::create();
    // However the test ends, the device (and with it the producer thread) goes before the
    // emulated bus does at exit.
    struct Destroy {
        ~Destroy() { cDataManager::destroy(); }
    } destroyAtEnd;
    cDataManager* device = cDataManager::use();
    ASSERT_EQ(device->Connect(0, true), 0);
    ASSERT_EQ(device->SetIQBandwidth(5e6), 0);
    ASSERT_EQ(device->SetIQRecordLength(20000), 0);
    ASSERT_EQ(device->GLQ_SetParameters(10e6, 100e3, 201, 1, DSPL::GLQProcessing::VerticalUnitdBm, 0.0, -100.0, false,
                                        1.0, false),
              0);
    ASSERT_EQ(device->GLQ_Configure(true, false), 0);
    ASSERT_EQ(device->SetGLQEnabled(true), 0);
    ASSERT_EQ(device->Run(0), 0);

    bool ready = false;
    ASSERT_EQ(device->WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), 0);
    ASSERT_TRUE(ready);
    DSPL::VecCplx32 iq;
    ASSERT_EQ(device->GetIQData(iq, 20000), 0);
    double rate = 0;
    ASSERT_EQ(device->GetIQSampleRate(&rate), 0);
    const double digitalIF = device->getHW().GetDigitalIFFreq();
    const double iqVolts = std::abs(ToneAmplitude(iq, (kIF + kOffset - digitalIF) / rate));
    const double iqDbm = 10 * std::log10(iqVolts * iqVolts / (2 * 50) * 1e3);

    // a few frames, so that the maximum trace has seen the tone from every dither position
    GLQ_FrameBuffer record{};
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(device->WaitForGLQDataReady(kFrameWaitMs, &ready), 0);
        ASSERT_TRUE(ready) << "steps " << device->getGLQConsumer()->StepCount() << " overflows "
                           << device->getGLQConsumer()->OverflowCount() << " interval "
                           << device->getGLQProcessing()->GetDynamicFFtInterval();
        ASSERT_EQ(device->GLQ_GetFrameBuffer(&record), 0);
        if (frame < 2) device->GLQ_FinishFrameBuffer();
    }
    ASSERT_GE(record.numSpectrumTraces, 1);
    const float* trace = record.spectrumTraces[0];  // maximum
    int peak = 0;
    for (int i = 1; i < record.spectrumTraceLength; ++i)
        if (trace[i] > trace[peak]) peak = i;
    DSPL::Int32 points = 0;
    DSPL::Real64 first = 0, last = 0, step = 0;
    device->getGLQProcessing()->GetFreqSettings(points, first, last, step);
    // each trace point reduces `ratio` transform points
    ASSERT_EQ(points % record.spectrumTraceLength, 0);
    const int ratio = points / record.spectrumTraceLength;
    const double expectedIndex = ((kIF + kOffset - first) / step - (ratio - 1) / 2.0) / ratio;
    EXPECT_NEAR(peak, expectedIndex, 1.0) << "first " << first << " step " << step;
    const double glqDbm = 10 * std::log10(trace[peak] * 1e3);
    EXPECT_NEAR(glqDbm, iqDbm, 1.0);
    // Keeping up in real time is the soak's and the benchmark's to show: they run alone, while
    // this test shares the machine with the rest of the suite.
    if (device->getGLQConsumer()->OverflowCount() != 0) {
        std::printf("loaded machine: %llu GLQ overflows\n",
                    static_cast<unsigned long long>(device->getGLQConsumer()->OverflowCount()));
    }
    device->GLQ_FinishFrameBuffer();

    EXPECT_EQ(device->Stop(), 0);
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_FALSE(device->getGLQConsumer()->GetGLQEnabled()) << "disconnect ends the worker";
}

}  // namespace
