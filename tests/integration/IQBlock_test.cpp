// IQ records end to end: the emulated compact instrument sends a tone scene, the producer
// delivers the frames to the IQ-block consumer, and the record comes back as IQ samples whose
// tone, amplitude and timing the scene predicts.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "acquisition/Producer.h"
#include "device/DataManager.h"
#include "usb/USBController.h"
#include "dspl/infra/Vector.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "gpmeas/source/DigitalSource.h"
#include "support/ProducerRig.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using oxv_test::TestProducerHost;

constexpr double kIF = 28e6;   // the scene's IF centre: the compact's digital IF
constexpr double kAmplitude = 0.25;  // of full scale
constexpr double kPathGain = 3.5;    // volts at full scale

class IQBlockRun : public ::testing::Test {
protected:
    void SetUp() override {
        IQConsumer::SetIQRecordMaximumTimeLength(2.25);
        unit = usb.Plug(oxv_emu::Compact("B7"));
        consumer = std::make_unique<IQConsumer>(host.core);
        controller = std::make_unique<cUSBController>(nullptr, &params, &host);
        controller->RegisterConsumer(consumer.get());
        ASSERT_EQ(controller->Connect(0), 0);
    }
    void TearDown() override {
        controller->Disconnect();
        controller.reset();
        EXPECT_TRUE(usb.Misuse().empty());
    }

    void Scene(double toneOffset) {
        oxv_emu::Scene scene;
        scene.ifCenterHz = kIF;
        scene.tones = {oxv_emu::Tone{toneOffset, kAmplitude, 0.0}};
        scene.triggerPeriod = triggerPeriod;
        scene.triggerOffset = triggerOffset;
        unit->SetScene(scene);
        // New settings, new descriptor id: frames of the last scene still on their way are
        // not taken, as after a retune.
        ++descriptor;
        unit->SetRegister(oxv_emu::kRegFrameDescriptor, descriptor);
        host.core.currentDescriptorId = descriptor;
    }
    // Run preparation as the device object does it, then one run until the record is complete.
    void Acquire(std::int64_t adc, std::int64_t pre, std::int64_t iqLength, bool triggered) {
        consumer->SetTriggerMode(triggered);
        consumer->SetDataFramesRequested(static_cast<int>((adc + kSamplesPerFrame - 1) / kSamplesPerFrame));
        ASSERT_EQ(consumer->SetADcLength(adc, pre), 0);
        consumer->SetIQLength(iqLength);
        consumer->ClearBuffer(false);
        ASSERT_TRUE(controller->Run());
        const bool ready = consumer->WaitForOutDataReady(oxv_test::kHangGuardMs);
        ASSERT_TRUE(controller->Stop());
        ASSERT_TRUE(ready);
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    StreamingParameters params;
    TestProducerHost host;
    std::unique_ptr<IQConsumer> consumer;
    std::unique_ptr<cUSBController> controller;  // destroyed before the consumer
    std::uint16_t descriptor = 0;
    std::uint64_t triggerPeriod = 0;
    std::uint64_t triggerOffset = 0;
};

// Least-squares fit of a complex tone at `freq` (cycles per sample): amplitude and the
// rms of what is left.
struct ToneFit {
    std::complex<double> a;
    double residualRms;
};
ToneFit FitTone(const DSPL::VecCplx32& x, double freq) {
    const int n = x.GetSize();
    std::complex<double> sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += std::complex<double>(x[i].re, x[i].im) * std::polar(1.0, -2 * std::numbers::pi * freq * i);
    }
    const std::complex<double> a = sum / static_cast<double>(n);
    double r = 0;
    for (int i = 0; i < n; ++i) {
        r += std::norm(std::complex<double>(x[i].re, x[i].im) - a * std::polar(1.0, 2 * std::numbers::pi * freq * i));
    }
    return {a, std::sqrt(r / n)};
}

TEST_F(IQBlockRun, ToneAboveTheIFComesBackAsAComplexToneWithThePathGainsAmplitude) {
    struct Case {
        double bandwidth;
        std::int64_t length;
        double offset;  // inside the band
    };
    for (const Case& c : {Case{40e6, 1024, 1e6}, Case{40e6, 1'000'000, 1e6}, Case{5e6, 1024, 1e6},
                          Case{5e6, 1'000'000, 1e6}, Case{100e3, 1024, 20e3}}) {
        SCOPED_TRACE(testing::Message() << c.bandwidth << " Hz, " << c.length << " samples");
        Scene(c.offset);
        DSPL::DigitalSource plan;
        plan.SetSource(kIF, 2 * c.bandwidth, 112e6);
        plan.SetParameters(0, c.bandwidth);
        const std::int64_t adc = plan.GetRequiredOrigDataLen(c.length);
        Acquire(adc, 0, c.length, false);

        DSPL::VecCplx32 iq;
        ASSERT_EQ(consumer->GetIQData(iq, static_cast<int>(c.length), kIF, c.bandwidth, 112e6, kPathGain), 0);
        ASSERT_EQ(iq.GetSize(), c.length);
        const ToneFit fit = FitTone(iq, c.offset / plan.GetSampFreq());
        // peak volts: the ADC amplitude times full-scale volts (half-band ripple well inside 1 %)
        EXPECT_NEAR(std::abs(fit.a), kAmplitude * kPathGain, 0.01 * kAmplitude * kPathGain);
        // nothing else in the record: a tone at -1 MHz (an image) or elsewhere would remain here
        EXPECT_LT(fit.residualRms, 0.01 * kAmplitude * kPathGain);
        EXPECT_EQ(consumer->GetIQData(iq, 10, kIF, c.bandwidth, 112e6, kPathGain), Status::kDataNotReady);
    }
}

TEST_F(IQBlockRun, TriggeredRecordStartsItsPreTriggerSamplesBeforeTheTrigger) {
    // a trigger every 40 frames and a bit, at varying places in its frame
    triggerPeriod = 40 * kSamplesPerFrame + 1234;
    triggerOffset = 5000;
    Scene(1e6);
    const std::int64_t pre = 10000;
    const std::int64_t adc = 30000;
    Acquire(adc, pre, 0, true);
    OXV_API::IQHeader h;
    IQBLK_ACQINFO info{};
    ASSERT_EQ(consumer->GetIQHeader(&h), 0);
    consumer->SetTriggerPositionPercent(50.0);
    ASSERT_EQ(consumer->GetIQAcqInfo(&info), 0);
    EXPECT_EQ((info.triggerTimestamp - triggerOffset) % triggerPeriod, 0u) << info.triggerTimestamp;
    EXPECT_EQ(h.timestamp, info.triggerTimestamp - pre);
    EXPECT_EQ(h.acqFlags & FooterFlag::kTrigger1, FooterFlag::kTrigger1);

    // the samples are the scene's at the header's time stamp onwards
    std::vector<float> s(static_cast<std::size_t>(adc));
    ASSERT_EQ(consumer->GetIFSamples(s.data(), 0, static_cast<int>(adc), 32767.0), 0);
    const long double cycles = (kIF + 1e6) / 112e6L;
    int mismatches = 0;
    for (std::int64_t k = 0; k < adc; k += 97) {
        const long double t = static_cast<long double>(h.timestamp + static_cast<std::uint64_t>(k));
        const double phase = 2 * std::numbers::pi * static_cast<double>(std::fmod(cycles * t, 1.0L));
        const double expected = std::round(kAmplitude * 32767.0 * std::cos(phase));
        if (std::abs(s[static_cast<std::size_t>(k)] - expected) > 1.0) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace

namespace {

// Through the device object: connect, run with the IQ settings, wait, fetch.
TEST(IQBlockDevice, RunWaitAndFetchARecordOfTheToneScene) {
    oxv_emu::UsbEmulator usb;
    auto desc = oxv_emu::Compact("B8");
    desc.scene.ifCenterHz = kIF;
    desc.scene.tones = {oxv_emu::Tone{1e6, kAmplitude, 0.0}};
    auto unit = usb.Plug(desc);
    cDataManager::create();
    cDataManager* device = cDataManager::use();
    ASSERT_EQ(device->Connect(0, true), 0);
    ASSERT_EQ(device->SetIQBandwidth(5e6), 0);
    ASSERT_EQ(device->SetIQRecordLength(20000), 0);
    ASSERT_EQ(device->Run(0), 0);
    bool ready = false;
    ASSERT_EQ(device->WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), 0);
    ASSERT_TRUE(ready) << "core id " << device->ConsumerCore().currentDescriptorId.load() << " hw id "
                       << unit->Register(oxv_emu::kRegFrameDescriptor) << " running " << unit->Running()
                       << " requested " << device->getIQConsumer()->RequestedFrames();
    DSPL::VecCplx32 iq;
    ASSERT_EQ(device->GetIQData(iq, 20000), 0);
    ASSERT_EQ(iq.GetSize(), 20000);
    double rate = 0;
    ASSERT_EQ(device->GetIQSampleRate(&rate), 0);
    const double digitalIF = device->getHW().GetDigitalIFFreq();
    const ToneFit fit = FitTone(iq, (kIF + 1e6 - digitalIF) / rate);
    const double expected = kAmplitude * device->GetTotalPathGain(false);
    EXPECT_NEAR(std::abs(fit.a), expected, 0.01 * expected);
    EXPECT_LT(fit.residualRms, 0.01 * expected);
    EXPECT_EQ(device->Stop(), 0);
    EXPECT_EQ(device->Disconnect(), 0);
    cDataManager::destroy();
}

}  // namespace
