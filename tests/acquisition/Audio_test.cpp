// The audio path: the consumer's settings and flow control (799 frames, then delivery held),
// the mixing tables against hand-worked cases, the designed coefficient tables, the first mix
// and decimation against a tone, and the gain control.

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <functional>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "acquisition/AudioConsumer.h"
#include "acquisition/AudioProcessing.h"
#include "acquisition/DataFrame.h"
#include "api/StatusCodes.h"

namespace {

using namespace OXV_API;
using namespace std::chrono_literals;

std::vector<std::uint8_t> Frame(std::uint32_t counter, std::uint16_t id) {
    std::vector<std::uint8_t> f(kDataFrameBytes, 0);
    Footer::Put16(f.data(), Footer::kDescriptorId, id);
    Footer::Put32(f.data(), Footer::kFrameCounter, counter);
    return f;
}

bool WaitUntil(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AudioConsumer, FrequencyOffsetLimits) {
    cConsumerCore core;
    AudioConsumer consumer(core);
    struct Case {
        double hz;
        ReturnStatus status;
        double kept;
    };
    for (const Case& c : {Case{2e7, 0, 2e7}, Case{-2e7, 0, -2e7}, Case{20'000'001.0, Status::kParameterError, -2e7},
                          Case{-20'000'001.0, Status::kParameterError, -2e7}, Case{NAN, Status::kParameterError, -2e7},
                          Case{1.5e3, 0, 1.5e3}}) {
        EXPECT_EQ(consumer.SetFrequencyOffset(c.hz), c.status) << c.hz;
        EXPECT_EQ(consumer.GetFrequencyOffset(), c.kept) << c.hz;
    }
}

TEST(AudioConsumer, GathersEveryFrameUntilTheRingHolds799ThenHoldsDelivery) {
    cConsumerCore core;
    core.currentDescriptorId = 3;
    AudioConsumer consumer(core);
    AudioProcessing processing;
    short out[16];
    EXPECT_EQ(consumer.GetData(out, 0), 0);
    EXPECT_EQ(consumer.GetData(out, 16), 0) << "nothing before a start";

    consumer.StartAudio(&processing);
    EXPECT_TRUE(consumer.GetAudioEnabled());
    EXPECT_EQ(consumer.RequestedFrames(), 800);
    ASSERT_TRUE(WaitUntil([&] { return !consumer.DataReady(); })) << "the worker releases the start's hold";

    // any descriptor id is taken; counters 1..799 with one jump of 3 (5 after 2)
    std::uint32_t counter = 0;
    for (int k = 0; k < 799; ++k) {
        counter += (k == 2) ? 3 : 1;
        auto f = Frame(counter, static_cast<std::uint16_t>(k * 37));
        consumer.CopyFrame(f.data());
    }
    EXPECT_EQ(consumer.FramesAccepted(), 799u);
    EXPECT_EQ(consumer.FrameCounterGaps(), 3u);
    EXPECT_EQ(consumer.IfSamplesBuffered(), 6'534'222);
    EXPECT_FALSE(consumer.DataReady());
    auto next = Frame(++counter, 0);
    consumer.CopyFrame(next.data());
    EXPECT_TRUE(consumer.DataReady()) << "the 800th frame holds delivery";
    EXPECT_EQ(consumer.FramesAccepted(), 799u);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(consumer.DataReady()) << "nothing drains the ring on this platform";
    EXPECT_EQ(consumer.GetData(out, 16), 0);

    // emptying the ring lets the worker release delivery
    consumer.ClearBuffer(false);
    ASSERT_TRUE(WaitUntil([&] { return !consumer.DataReady(); }));

    consumer.StopAudio();
    EXPECT_FALSE(consumer.GetAudioEnabled());
    EXPECT_TRUE(consumer.WorkerExited());
    EXPECT_EQ(processing.GetMode(), 5);
    auto late = Frame(++counter, 0);
    consumer.CopyFrame(late.data());
    EXPECT_EQ(consumer.IfSamplesBuffered(), 0) << "nothing gathered while stopped";
}

TEST(AudioProcessor, ClosestMixingFrequenciesOfHandWorkedCases) {
    const auto zero = AudioProcessor::_CalcClosestMixingFrequency(0.0, 112e6, 1'000'000);
    EXPECT_EQ(zero.length, 0);
    EXPECT_EQ(zero.mixing, 0.0);
    const auto m = AudioProcessor::_CalcClosestMixingFrequency(10.7e6, 112e6, 1'000'000);
    EXPECT_EQ(m.length, 1'000'003);
    EXPECT_EQ(m.periods, 95'536);
    EXPECT_NEAR(m.mixing, 10'699'999.9, 0.05);
    const auto neg = AudioProcessor::_CalcClosestMixingFrequency(-200.0, 8e6, 1'000'000);
    EXPECT_EQ(neg.length, 1'000'000);
    EXPECT_EQ(neg.periods, 25);
    EXPECT_DOUBLE_EQ(neg.mixing, -200.0);
}

TEST(AudioProcessing, MixingSetUpForZeroAnd10_7MHzAndTheFrequencyClamp) {
    AudioProcessing p;
    int out = 0;
    EXPECT_EQ(p.Prepare(0, 1e6, 112e6, 0.0, out), 448'000);
    EXPECT_EQ(out, 128);
    const AudioProcessor& proc = p.Processor();
    EXPECT_DOUBLE_EQ(proc.Mix1Frequency(), 200.0);
    EXPECT_EQ(proc.Mix1TableLength(), 1'120'000);
    EXPECT_EQ(proc.Mix1Periods(), 2);
    EXPECT_DOUBLE_EQ(proc.Mix2Frequency(), -200.0);
    EXPECT_EQ(proc.Mix2TableLength(), 1'000'000);
    EXPECT_EQ(proc.Mix2Periods(), 25);

    EXPECT_EQ(p.Prepare(0, 1e6, 112e6, 10.7e6, out), 448'000);
    EXPECT_EQ(proc.Mix1TableLength(), 1'000'003);
    EXPECT_EQ(proc.Mix1Periods(), 95'536);
    EXPECT_NEAR(proc.Mix1Frequency(), 10'699'999.9, 0.05);
    EXPECT_EQ(proc.Mix2Frequency(), 0.0);
    EXPECT_EQ(proc.Mix2TableLength(), 0);

    p.Prepare(1, 1e6, 112e6, 80e6, out);
    EXPECT_EQ(p.GetFrequency(), 56e6);
    const int starts = p.WorkerStarts();
    EXPECT_EQ(p.Prepare(1, 1e6, 112e6, 90e6, out), 448'000);
    EXPECT_EQ(p.WorkerStarts(), starts) << "same mode and clamped frequency restart nothing";
    EXPECT_TRUE(p.IsRunning());
    p.Stop();
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(p.GetMode(), 5);
}

TEST(AudioProcessor, ModesSelectTheirFilters) {
    AudioProcessor proc;
    proc.SetParams(10.7e6, 112e6, 448'000);
    struct Case {
        AudioDemodMode mode;
        int bandTaps, outputTaps, narrow;
    };
    for (const Case& c : {Case{0, 121, 151, 256}, Case{1, 101, 121, 256}, Case{2, 81, 151, 1280},
                          Case{3, 3, 151, 1280}, Case{4, 121, 121, 256}, Case{7, 121, 151, 256}}) {
        ASSERT_TRUE(proc.Setup(c.mode));
        EXPECT_EQ(proc.BandLimitCoeffs().GetSize(), c.bandTaps) << c.mode;
        EXPECT_EQ(proc.OutputCoeffs().GetSize(), c.outputTaps) << c.mode;
        EXPECT_EQ(proc.NarrowBandBlock(), c.narrow) << c.mode;
    }
}

TEST(AudioCoefficients, SizesSymmetryGivenValuesAndDcGain) {
    struct Case {
        const char* name;
        const DSPL::VecReal32& taps;
        int size;
        float first, centre;
    };
    const Case cases[] = {
        {"Stage1", AudioCoeffs::Stage1Coeffs(), 41, 0.000172858f, 0.0579999f},
        {"BwLim8k", AudioCoeffs::BwLimFilter_8kHz(), 121, 0.0009f, 0.1409f},
        {"BwLim13k", AudioCoeffs::BwLimFilter_13kHz(), 101, -0.0005f, 0.2269f},
        {"BwLim75k", AudioCoeffs::BwLimFilter_75kHz(), 81, 0.0009f, 0.2565f},
        {"Out3k", AudioCoeffs::OutputFilter_3kHz(), 121, 0.0009f, 0.1097f},
        {"Out10k", AudioCoeffs::OutputFilter_10kHz(), 151, -0.0012f, 0.0721f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.taps.GetSize(), c.size);
        EXPECT_EQ(c.taps[0], c.first);
        EXPECT_EQ(c.taps[c.size / 2], c.centre);
        double sum = 0;
        for (int i = 0; i < c.size; ++i) {
            EXPECT_EQ(c.taps[i], c.taps[c.size - 1 - i]) << i;
            sum += c.taps[i];
        }
        EXPECT_NEAR(sum, 1.0, 0.005);
        // a low pass: the response at half the sample rate is far below the DC gain
        double nyquist = 0;
        for (int i = 0; i < c.size; ++i) nyquist += (i % 2 ? -1.0 : 1.0) * c.taps[i];
        EXPECT_LT(std::fabs(nyquist), 0.05);
    }
    const DSPL::VecReal32& allPass = AudioCoeffs::FIRAllPass();
    ASSERT_EQ(allPass.GetSize(), 3);
    EXPECT_EQ(allPass[0], 0.0f);
    EXPECT_EQ(allPass[1], 0.99f);
    EXPECT_EQ(allPass[2], 0.0f);
}

TEST(AudioProcessor, FirstMixAndDecimationBringAToneAtTheIFToDCAcrossBlocks) {
    // A tone 1 kHz above a 10.7 MHz IF comes out as a 1 kHz complex tone of half its amplitude
    // at 8 MS/s, continuous from block to block (the table repeats without a phase jump).
    AudioProcessor proc;
    proc.SetParams(10.7e6, 112e6, 448'000);
    proc.Setup(0);
    const double f = 10.7e6 + 1e3;
    std::vector<float> in(448'000);
    DSPL::VecReal32 i, q, di, dq;
    std::vector<std::complex<double>> out;
    for (int block = 0; block < 3; ++block) {
        for (int n = 0; n < 448'000; ++n) {
            const double t = static_cast<double>(block * 448'000 + n) / 112e6;
            in[static_cast<std::size_t>(n)] = static_cast<float>(std::cos(2 * std::numbers::pi * f * t));
        }
        proc.ApplyMix1(in.data(), 448'000, i, q);
        ASSERT_EQ(i.GetSize(), 448'000);
        proc.ApplyDecimationFIR(0, i, di);
        proc.ApplyDecimationFIR(1, q, dq);
        ASSERT_EQ(di.GetSize(), 32'000);
        for (int k = 0; k < 32'000; ++k) out.emplace_back(di[k], dq[k]);
    }
    // after the filter has filled: magnitude 0.5, phase turning at 1 kHz (over 1000 samples,
    // so that what the 41 taps leave of the 21.4 MHz image does not count), across the block
    // boundaries at 32,000 and 64,000 too
    for (std::size_t k = 100; k + 1000 < out.size(); k += 997) {
        EXPECT_NEAR(std::abs(out[k]), 0.5, 0.005) << k;
        const double turn = std::arg(out[k + 1000] / out[k]);
        EXPECT_NEAR(turn, 2 * std::numbers::pi * 1e3 * 1000 / 8e6, 0.02) << k;
    }
    // a block of the wrong size is refused
    proc.ApplyMix1(in.data(), 1000, i, q);
    EXPECT_EQ(i.GetSize(), 448'000);
}

TEST(AudioProcessing, GainControl) {
    AudioProcessing p;
    DSPL::VecReal32 flat(128);
    flat.SetZero();
    EXPECT_FLOAT_EQ(p.AutoGainControl(flat, true), 4800.0f);
    DSPL::VecReal32 loud(128);
    for (int i = 0; i < 128; ++i) loud[i] = (i % 2) ? 1000.0f : -1000.0f;
    // peak-to-peak 2000: the peak moves a quarter of the way from 10 ... (the reset left 10)
    const float g = p.AutoGainControl(loud, false);
    EXPECT_NEAR(g, 48000.0f / (10.0f + (2000.0f - 10.0f) * 0.25f), 0.01f);
    // held for 20 ms: a quiet block right after does not lower the peak
    EXPECT_FLOAT_EQ(p.AutoGainControl(flat, false), g);
}

}  // namespace
