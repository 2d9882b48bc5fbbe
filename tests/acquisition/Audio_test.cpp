// The audio path: the consumer's settings, blocks and flow control (delivery held when full),
// the mixing tables against hand-worked cases, the designed coefficient tables, the first mix
// and decimation against a tone, and the gain control.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <functional>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "acquisition/AudioConsumer.h"
#include "acquisition/AudioKernels.h"
#include "acquisition/AudioProcessing.h"
#include "acquisition/DataFrame.h"
#include "base/StatusCodes.h"
#include "support/HangGuard.h"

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
    const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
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

std::atomic<bool> gHoldWorker{false};
std::atomic<int> gDebugCalls{0};
// Keeps the consumer's worker (which calls it after every block) busy while gHoldWorker is set.
void HoldingDebugCallback(unsigned long, unsigned long) {
    ++gDebugCalls;
    while (gHoldWorker.load()) std::this_thread::sleep_for(1ms);
}

TEST(AudioConsumer, GathersEveryFrameIntoContiguousBlocksAndDropsWholeBlocksWhenBehind) {
    constexpr std::int64_t kBlock = AudioConsumer::kProcessingBlock;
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

    // any descriptor id is taken; counters 1, 2, then a jump of 3 to 5 ... 122: the jump drops
    // the part-filled block, so the 118 frames from counter 5 on make two whole blocks and a rest
    std::uint32_t counter = 0;
    for (int k = 0; k < 120; ++k) {
        counter += (k == 2) ? 3 : 1;
        auto f = Frame(counter, static_cast<std::uint16_t>(k * 37));
        consumer.CopyFrame(f.data());
    }
    EXPECT_EQ(consumer.FramesAccepted(), 120u);
    EXPECT_EQ(consumer.FrameCounterGaps(), 3u);
    ASSERT_TRUE(WaitUntil([&] { return consumer.IfSamplesBuffered() < kBlock; }));
    EXPECT_EQ(consumer.IfSamplesBuffered(), 118 * 8178 - 2 * kBlock);
    EXPECT_FALSE(consumer.DataReady());
    ASSERT_TRUE(WaitUntil([&] { return consumer.GetData(out, 16) == 16; })) << "audio of the blocks taken";
    consumer.StopAudio();

    // a worker that cannot keep up: delivery is never held; once all 14 slots are taken the
    // oldest waiting blocks are dropped whole, the frame counters stay continuous
    gHoldWorker = true;
    gDebugCalls = 0;
    consumer.RegisterDebugCallback(&HoldingDebugCallback);
    consumer.StartAudio(&processing);
    ASSERT_TRUE(WaitUntil([&] { return !consumer.DataReady(); }));
    constexpr int kFrames = 855;  // 15 whole blocks and 272,190 samples
    for (int sent = 1; sent <= kFrames; ++sent) {
        auto f = Frame(++counter, 0);
        consumer.CopyFrame(f.data());
        ASSERT_FALSE(consumer.DataReady()) << sent;
        if (sent == 55) {
            ASSERT_TRUE(WaitUntil([&] { return gDebugCalls.load() == 1; })) << "the worker holds the first block";
        }
    }
    EXPECT_EQ(consumer.FramesAccepted(), static_cast<std::uint64_t>(kFrames));
    EXPECT_EQ(consumer.FrameCounterGaps(), 0u);
    // the worker's block, 12 waiting and the one filling: 2 of the 15 dropped
    EXPECT_EQ(consumer.BlocksDropped(), 2u);
    EXPECT_EQ(consumer.IfSamplesBuffered(), 12 * kBlock + (kFrames * 8178 - 15 * kBlock));
    gHoldWorker = false;
    // the worker catches up: its first block and the 12 left
    ASSERT_TRUE(WaitUntil([&] { return gDebugCalls.load() == 13; }));
    EXPECT_LT(consumer.IfSamplesBuffered(), kBlock);

    consumer.StopAudio();
    consumer.RegisterDebugCallback(nullptr);
    EXPECT_FALSE(consumer.GetAudioEnabled());
    EXPECT_TRUE(consumer.WorkerExited());
    EXPECT_EQ(processing.GetMode(), 5);
    const std::int64_t left = consumer.IfSamplesBuffered();
    auto late = Frame(++counter, 0);
    consumer.CopyFrame(late.data());
    EXPECT_EQ(consumer.IfSamplesBuffered(), left) << "nothing gathered while stopped";
}

// Restarts while a producer delivers without pause, testing the hold as the producer does
// (outside the consumer's locks): a start must count no frame of before it, and the frames held
// back until the worker runs must not show as a counter jump. With the hold lasting as long as
// the processing's set-up, such phantom jumps were thousands of frames per start in a soak.
TEST(AudioConsumer, RestartsUnderContinuousDeliveryCountNoPhantomJumps) {
    cConsumerCore core;
    AudioConsumer consumer(core);
    consumer.SetHwParameters(100e6, 28e6, 40e6, 112e6);  // an IF that needs mixing tables
    AudioProcessing processing;
    std::atomic<bool> run{true};
    std::atomic<std::uint32_t> made{0};
    std::thread producer([&] {
        auto f = Frame(0, 0);
        std::uint32_t counter = 0;
        while (run.load()) {
            Footer::Put32(f.data(), Footer::kFrameCounter, ++counter);
            if (consumer.RequestedFrames() > 0 && !consumer.DataReady()) consumer.CopyFrame(f.data());
            made.store(counter);
        }
    });
    for (int start = 0; start < 12; ++start) {
        consumer.StartAudio(&processing);
        const std::uint32_t from = made.load();
        ASSERT_TRUE(WaitUntil([&] { return made.load() > from + 400 && consumer.FramesAccepted() > 200; })) << start;
        EXPECT_EQ(consumer.FrameCounterGaps(), 0u) << "start " << start;
        consumer.StopAudio();
        if (start % 2 == 1) consumer.SetMode(start % 5);  // a new mode: the set-up runs in full
    }
    run = false;
    producer.join();
}

// A carrier at the IF with a weak tone `audioHz` above it: phase modulation that FM modes
// turn into an audio tone of that frequency, and an AM mode into the same beat.
double StrongestAudioTone(AudioDemodMode mode, double ifHz, double audioHz) {
    AudioProcessing p;
    int out = 0;
    p.Prepare(mode, 1e6, 112e6, ifHz, out);
    std::vector<short> block(AudioProcessing::kInputBlock);
    std::vector<short> audio;
    std::int64_t n0 = 0;
    for (int b = 0; b < 20; ++b) {
        for (int n = 0; n < AudioProcessing::kInputBlock; ++n) {
            const double t = static_cast<double>(n0 + n) / 112e6;
            block[n] = static_cast<short>(8000.0 * std::cos(2 * M_PI * ifHz * t) +
                                          1600.0 * std::cos(2 * M_PI * (ifHz + audioHz) * t));
        }
        n0 += AudioProcessing::kInputBlock;
        p.Apply(block.data(), AudioProcessing::kInputBlock);
        short chunk[1024];
        int count = 1024;
        p.GetOutputData(chunk, count);
        if (b >= 8) audio.insert(audio.end(), chunk, chunk + count);
    }
    p.Stop();
    double best = 0, bestHz = 0;
    for (double hz = 100; hz <= 6000; hz += 10) {
        double re = 0, im = 0;
        for (std::size_t n = 0; n < audio.size(); ++n) {
            re += audio[n] * std::cos(2 * M_PI * hz * n / 32000.0);
            im += audio[n] * std::sin(2 * M_PI * hz * n / 32000.0);
        }
        if (std::hypot(re, im) > best) best = std::hypot(re, im), bestHz = hz;
    }
    return bestHz;
}

TEST(AudioProcessing, DemodulatesAToneInEveryMode) {
    for (AudioDemodMode mode : {0, 1, 2, 3, 4}) {
        EXPECT_NEAR(StrongestAudioTone(mode, 10.7e6, 1500.0), 1500.0, 10.0) << "mode " << mode;
    }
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

TEST(AudioProcessor, FusedMixAndDecimationEqualsTheTwoStagesAcrossBlocks) {
    // One IF stream through ApplyMix1 and both decimators, and through the one-pass stage, at
    // an IF that needs a second mix (tables that do not fit a block) and at 10.7 MHz.
    for (const double ifHz : {28.2e6, 10.7e6}) {
        SCOPED_TRACE(ifHz);
        AudioProcessor twoStage, fused;
        for (AudioProcessor* p : {&twoStage, &fused}) {
            p->SetParams(ifHz, 112e6, 448'000);
            p->Setup(1);
        }
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 300.0);
        std::vector<short> block(448'000);
        std::vector<float> asFloat(448'000);
        DSPL::VecReal32 i, q, di, dq;
        DSPL::VecCplx32 y;
        double worst = 0.0, scale = 0.0;
        for (int b = 0; b < 3; ++b) {
            for (int n = 0; n < 448'000; ++n) {
                const double t = static_cast<double>(b * 448'000 + n) / 112e6;
                block[n] = static_cast<short>(std::lrint(6000.0 * std::cos(2 * std::numbers::pi * (ifHz + 3e3) * t) +
                                                         noise(rng)));
                asFloat[n] = block[n];
            }
            twoStage.ApplyMix1(asFloat.data(), 448'000, i, q);
            twoStage.ApplyDecimationFIR(0, i, di);
            twoStage.ApplyDecimationFIR(1, q, dq);
            fused.LoadInput(block.data(), 448'000);
            fused.ApplyMixDecimate(y);
            ASSERT_EQ(y.GetSize(), 32'000);
            for (int k = 0; k < 32'000; ++k) {
                worst = std::max<double>(worst, std::hypot(y[k].re - di[k], y[k].im - dq[k]));
                scale = std::max<double>(scale, std::hypot(di[k], dq[k]));
            }
        }
        EXPECT_GT(scale, 2000.0);
        EXPECT_LT(worst, 2e-5 * scale);
        // without a loaded block nothing comes out
        fused.ApplyMixDecimate(y);
        EXPECT_EQ(y.GetSize(), 0);
    }
}

TEST(AudioKernels, Avx2DotDecimateEqualsThePlainOneOnUnalignedData) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    constexpr int kTaps = AudioKernels::kPaddedTaps;
    std::vector<float> storage(14 * 40 + kTaps + 1), re(kTaps + 1), im(kTaps + 1);
    for (float& v : storage) v = u(rng);
    for (int j = 0; j <= kTaps; ++j) re[j] = u(rng), im[j] = u(rng);
    // odd offsets, and counts that leave 0 .. 3 outputs for the plain tail
    for (const int count : {1, 4, 7, 38, 41}) {
        std::vector<DSPL::Cplx32> plain(count + 1), fast(count + 1);
        AudioKernels::DotDecimatePlain(storage.data() + 1, 14, count, re.data() + 1, im.data() + 1, plain.data() + 1);
        AudioKernels::DotDecimateAvx2(storage.data() + 1, 14, count, re.data() + 1, im.data() + 1, fast.data() + 1);
        for (int m = 1; m <= count; ++m) {
            EXPECT_NEAR(fast[m].re, plain[m].re, 1e-5f) << count << " " << m;
            EXPECT_NEAR(fast[m].im, plain[m].im, 1e-5f) << count << " " << m;
        }
    }
    // the conversion of IF samples: exact, extremes and a tail included
    std::vector<short> ints(40);
    for (int n = 0; n < 40; ++n) ints[n] = static_cast<short>(n % 2 ? -32768 + 977 * n : 32767 - 1313 * n);
    std::vector<float> a(41, -1.0f), b(41, -1.0f);
    AudioKernels::ToFloatPlain(ints.data() + 1, 39, a.data() + 1);
    AudioKernels::ToFloatAvx2(ints.data() + 1, 39, b.data() + 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b[1], static_cast<float>(ints[1]));
}

TEST(AudioProcessing, ABlockAfterLostInputIsSilentAndTheToneGoesOn) {
    // 1.5 kHz phase modulation at a 10.7 MHz IF; input is lost before block 12 (the stream
    // jumps by a third of a block, a phase jump of the carrier): that block and the next give
    // silence while the filters restart, and the blocks after them carry the tone again.
    AudioProcessing p;
    int outputs = 0;
    p.Prepare(1, 1e6, 112e6, 10.7e6, outputs);
    std::vector<short> block(AudioProcessing::kInputBlock);
    std::vector<short> audio;
    std::int64_t n0 = 0;
    constexpr int kBlocks = 24;
    for (int b = 0; b < kBlocks; ++b) {
        if (b == 12) n0 += AudioProcessing::kInputBlock / 3;
        for (int n = 0; n < AudioProcessing::kInputBlock; ++n) {
            const double t = static_cast<double>(n0 + n) / 112e6;
            block[n] = static_cast<short>(8000.0 * std::cos(2 * M_PI * 10.7e6 * t) +
                                          1600.0 * std::cos(2 * M_PI * (10.7e6 + 1500.0) * t));
        }
        n0 += AudioProcessing::kInputBlock;
        p.Apply(block.data(), AudioProcessing::kInputBlock, b == 12);
        short chunk[1024];
        int count = 1024;
        p.GetOutputData(chunk, count);
        audio.insert(audio.end(), chunk, chunk + count);
    }
    p.Stop();
    ASSERT_GE(audio.size(), 21u * 128u);
    const auto blockPeak = [&](int b) {
        int peak = 0;
        for (int k = b * 128; k < (b + 1) * 128; ++k) peak = std::max(peak, std::abs(static_cast<int>(audio[k])));
        return peak;
    };
    EXPECT_GT(blockPeak(11), 1000);
    EXPECT_EQ(blockPeak(12), 0);
    EXPECT_EQ(blockPeak(13), 0);
    EXPECT_GT(blockPeak(14), 1000);
    // the blocks after the restart: a clean 1.5 kHz tone, no click left from the jump
    const std::vector<short> after(audio.begin() + 14 * 128, audio.begin() + 21 * 128);
    double tone = 0, elsewhere = 0;
    for (double hz = 100; hz <= 6000; hz += 50) {
        double re = 0, im = 0;
        for (std::size_t n = 0; n < after.size(); ++n) {
            re += after[n] * std::cos(2 * M_PI * hz * n / 32000.0);
            im += after[n] * std::sin(2 * M_PI * hz * n / 32000.0);
        }
        (hz == 1500 ? tone : elsewhere) = std::max(hz == 1500 ? tone : elsewhere, std::hypot(re, im));
    }
    EXPECT_GT(tone, 4 * elsewhere);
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
    // held for 20 ms of audio (a block of 128 samples is 4 ms, however fast the blocks come):
    // the quiet blocks at 4 .. 20 ms after the loud one leave the peak, the one at 24 ms lowers
    // it by 0.9
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(p.AutoGainControl(flat, false), g) << k;
    EXPECT_NEAR(p.AutoGainControl(flat, false), g / 0.9f, 0.01f);
}

}  // namespace
