// The IQ stream's signal processing against independent expectations: the bandwidth plan and
// delays from the half-band table lengths, tone levels from the path gain, alias rejection at
// every bandwidth, the quarter-rate mixing identity and the mixer choices.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "acquisition/IQStreamProcessing.h"

namespace {

using OXV_API::IQStreamProcessing;

// One block divides evenly by the largest decimation, 8192, and then still yields 8 output
// samples, so the output counts below are whole numbers.
constexpr int kBlock = 65536;
constexpr double kPi = 3.14159265358979323846;

TEST(IQStreamProcessing, PlanFollowsTheBandwidthTable) {
    IQStreamProcessing p;
    struct Case {
        double request;
        int decimation;
        double acq;
    };
    // 40000001 is held at the 40 MHz maximum and 1 is raised to the lowest bandwidth, 9765.625 Hz.
    // 20000001 lies just above a row edge, so it keeps its own value but needs decimation 2, where
    // 20e6 gets by with 4.
    const Case cases[] = {{40e6, 2, 40e6}, {40000001, 2, 40e6}, {20000001, 2, 20000001}, {20e6, 4, 20e6}, {1, 8192, 9765.625}};
    for (const Case& c : cases) {
        p.SetParams(28e6, 112e6, c.request, 1.0, kBlock);
        double acq = 0, rate = 0;
        int dec = 0, out = 0;
        p.GetParams(&acq, &rate, &dec, &out);
        EXPECT_EQ(dec, c.decimation) << c.request;
        EXPECT_DOUBLE_EQ(acq, c.acq) << c.request;
        EXPECT_DOUBLE_EQ(rate, 112e6 / c.decimation);
        EXPECT_EQ(out, kBlock / c.decimation);
    }
    // all 13 rows: the upper edge of each keeps its decimation, a hair above halves it
    for (int k = 0; k <= 12; ++k) {
        // Doubling 9765.625 is exact in a double, so each request sits precisely on its row's
        // edge, up to 40e6 at k = 12.
        const double edge = 9765.625 * std::pow(2.0, k);
        p.SetParams(28e6, 112e6, edge, 1.0, kBlock);
        EXPECT_EQ(p.TotalDecimation(), 8192 >> k) << edge;
        EXPECT_DOUBLE_EQ(p.FilterBandwidth(), edge);
        // Nothing lies above the last row, since larger requests are held at 40 MHz.
        if (k < 12) {
            p.SetParams(28e6, 112e6, edge * 1.0001, 1.0, kBlock);
            EXPECT_EQ(p.TotalDecimation(), 4096 >> k) << edge;
            double outScale = 0, delay = 0;
            p.Setup(1.0, &outScale, &delay);
            // Stage 2 does all the halvings but one: just above the lowest edge the decimation is
            // 4096, or 2^12, with 11 stages; at k = 11 it is 2, with none.
            EXPECT_EQ(p.Stage2StageCount(), 11 - k);
        }
    }
}

TEST(IQStreamProcessing, TotalDelayIsTheSumOfTheHalfBandGroupDelays) {
    // Delays are in input samples at 112 MS/s, so a filter running behind a decimation by D counts
    // D times its own group delay.
    const std::pair<double, double> cases[] = {{40e6, 15}, {20e6, 45}, {10e6, 101}};
    for (auto [bw, delay] : cases) {
        IQStreamProcessing p;
        p.SetParams(28e6, 112e6, bw, 1.0, kBlock);
        double scale = 0, total = 0;
        p.Setup(-1, &scale, &total);
        EXPECT_DOUBLE_EQ(total, delay) << bw;
    }
}

// Runs `blocks` input blocks of a cosine of amplitude `a` at `freq` through the three stages.
std::vector<std::complex<double>> RunChain(IQStreamProcessing& p, double freq, double a, int blocks, double phase0 = 0.3) {
    // Needs SetParams and Setup done on p beforehand. Filter and mixer state stays in p from block
    // to block, so the result is one continuous stream, start-up transient included.
    std::vector<std::complex<double>> out;
    std::vector<std::int16_t> x(kBlock);
    DSPL::VecReal32 i, q, i2, q2;
    std::int64_t n0 = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < kBlock; ++k) {
            x[static_cast<std::size_t>(k)] =
                static_cast<std::int16_t>(std::lround(a * std::cos(2 * kPi * freq / 112e6 * static_cast<double>(n0 + k) + phase0)));
        }
        // The running sample index keeps the cosine's phase continuous over block borders;
        // restarting it would put a jump into every block and spoil the level and alias figures.
        n0 += kBlock;
        p.ApplyStage1(x.data(), kBlock, i, q);
        p.ApplyStage2(IQStreamProcessing::I_SEL, i, i2);
        p.ApplyStage2(IQStreamProcessing::Q_SEL, q, q2);
        DSPL::VecCplx32 z(i2.GetSize());
        for (int k = 0; k < i2.GetSize(); ++k) z[k] = DSPL::Cplx32(i2[k], q2[k]);
        p.ApplyStage3(z);
        // Stage 3 works in place, and the size is read afterwards, so whatever length it leaves is
        // what gets collected.
        for (int k = 0; k < z.GetSize(); ++k) out.emplace_back(z[k].re, z[k].im);
    }
    return out;
}

// Amplitude of the component at `freq` (Hz) in `z` sampled at `rate`, from sample `skip` on.
double Amplitude(const std::vector<std::complex<double>>& z, double freq, double rate, std::size_t skip) {
    // A single-frequency Fourier sum: the wanted component is turned to a standstill and averaged,
    // while others largely cancel. Starting k at skip only rotates the sum, which the magnitude
    // ignores. skip must be below z.size(), or the division is by zero.
    std::complex<double> acc = 0;
    for (std::size_t k = skip; k < z.size(); ++k) {
        acc += z[k] * std::exp(std::complex<double>(0, -2 * kPi * freq / rate * static_cast<double>(k)));
    }
    return std::abs(acc) / static_cast<double>(z.size() - skip);
}

TEST(IQStreamProcessing, ToneComesOutAtItsOffsetWithThePathGain) {
    const double pathGain = 3.5, a = 12000;
    // 28 MHz is exactly a quarter of the input rate, 28.9 MHz is slightly off it and 20 MHz far
    // off.
    for (double ifFreq : {28e6, 28.9e6, 20e6}) {
        for (double bw : {40e6, 5e6, 9765.625}) {
            IQStreamProcessing p;
            p.SetParams(ifFreq, 112e6, bw, pathGain, kBlock);
            double scale = 0, delay = 0;
            p.Setup(-1, &scale, &delay);
            const double rate = 112e6 / p.TotalDecimation();
            const double d = 0.1 * p.FilterBandwidth();
            // Integer division makes this 0 for decimations 2 and 16, so those run 3 blocks.
            // Decimation 8192 gives 320, cut to 48 blocks below, or 384 output samples.
            const int blocks = std::max(3, 40 * p.TotalDecimation() / 8192 * 8);
            const auto z = RunChain(p, ifFreq + d, a, std::min(blocks, 48));
            // Skipping the first half leaves the filters' filling out of the average.
            const double amplitude = Amplitude(z, d, rate, z.size() / 2);
            EXPECT_NEAR(amplitude / (a * pathGain / 32767), 1.0, 0.01) << ifFreq << " " << bw;
        }
    }
}

TEST(IQStreamProcessing, ScaledTypesAgreeAfterTheScaleFactor) {
    std::vector<std::vector<std::complex<double>>> runs;
    // A fresh processor for each scale starts all runs from the same state, so samples can be
    // compared one by one. The run with -1 is the reference.
    for (double coefficientScale : {-1.0, 1.0, 256.0}) {
        IQStreamProcessing p;
        p.SetParams(28.3e6, 112e6, 5e6, 2.0, kBlock);
        double scale = 0, delay = 0;
        p.Setup(coefficientScale, &scale, &delay);
        auto z = RunChain(p, 28.3e6 + 1e6, 9000, 4);
        for (auto& v : z) v *= scale;
        runs.push_back(std::move(z));
    }
    for (std::size_t k = 0; k < runs[0].size(); k += 97) {
        EXPECT_NEAR(std::abs(runs[1][k] - runs[0][k]), 0.0, 1e-5 * (1 + std::abs(runs[0][k])));
        EXPECT_NEAR(std::abs(runs[2][k] - runs[0][k]), 0.0, 1e-5 * (1 + std::abs(runs[0][k])));
    }
}

TEST(IQStreamProcessing, ToneThatWouldAliasIntoTheBandIsDown75dB) {
    for (int k = 0; k <= 12; ++k) {
        IQStreamProcessing p;
        p.SetParams(28e6, 112e6, 9765.625 * std::pow(2.0, k), 1.0, kBlock);
        double scale = 0, delay = 0;
        p.Setup(-1, &scale, &delay);
        const double rate = 112e6 / p.TotalDecimation();
        // At decimation 4, for example, the rate is 28 MS/s: the tone sits 21 MHz above the IF and
        // would show up at -7 MHz.
        const double offset = 0.75 * rate;  // folds to -0.25 x rate, inside the band
        const int blocks = std::max(4, std::min(48, p.TotalDecimation() / 64));
        const auto z = RunChain(p, 28e6 + offset, 16000, blocks);
        const double alias = Amplitude(z, offset - rate, rate, z.size() / 2);
        const double wanted = 16000 / 32767.0;
        // The tiny addend keeps the logarithm finite should the alias be exactly zero.
        EXPECT_LT(20 * std::log10(alias / wanted + 1e-30), -75.0) << "decimation " << p.TotalDecimation();
    }
}

TEST(IQStreamProcessing, QuarterRateModeAndItsSignPattern) {
    IQStreamProcessing p;
    p.SetParams(28.9e6, 112e6, 40e6, 1.0, kBlock);
    EXPECT_TRUE(p.QuarterRateMode());
    p.SetParams(29e6, 112e6, 40e6, 1.0, kBlock);
    EXPECT_FALSE(p.QuarterRateMode());

    // IF exactly 28 MHz, constant input c: I = 0 once filled, Q alternates 0.5 c scale
    p.SetParams(28e6, 112e6, 40e6, 1.0, kBlock);
    double scale = 0, delay = 0;
    p.Setup(1.0, &scale, &delay);
    EXPECT_EQ(p.FirstMixerLength(), 0);
    std::vector<std::int16_t> x(kBlock, 1000);
    DSPL::VecReal32 i, q;
    p.ApplyStage1(x.data(), kBlock, i, q);
    // A constant lies 28 MHz below the IF, at the half-band filter's half-gain point, hence 500
    // from 1000. After decimation by two that is half the output rate, so the sign flips with
    // every sample. The first 100 outputs are left for the filter to fill.
    for (int k = 100; k < 200; ++k) {
        EXPECT_NEAR(i[k], 0.0f, 1e-3f) << k;
        EXPECT_NEAR(std::fabs(q[k]), 500.0f, 1e-3f) << k;
        EXPECT_LT(q[k] * q[k + 1], 0.0f) << k;
    }
}

TEST(IQStreamProcessing, SecondMixerOnlyForAResidualAndNeverForATinyFrequency) {
    IQStreamProcessing p;
    double scale = 0, delay = 0;
    // 0.875 MHz at 56 MS/s is exactly 1/64: the first mixer hits it, no second mixer
    p.SetParams(28.875e6, 112e6, 5e6, 1.0, kBlock);
    p.Setup(-1, &scale, &delay);
    EXPECT_EQ(p.SecondMixerLength(), 0);
    EXPECT_LT(std::fabs(p.ResidualFrequency()), 0.01);
    // an offset the table cannot hit: a small residual is moved to about -200 Hz
    p.SetParams(28.9e6 + 0.37, 112e6, 5e6, 1.0, kBlock);
    p.Setup(-1, &scale, &delay);
    EXPECT_GT(p.SecondMixerLength(), 0);
    EXPECT_NEAR(p.SecondMixerFrequency(), -200.0, 2.0);
    EXPECT_LT(std::fabs(p.ResidualFrequency()), 0.01);
    // The three parts must add up to the IF's whole distance from 28 MHz, 900000.37 Hz; with the
    // second mixer near -200 Hz, the first therefore runs near 900200 Hz.
    EXPECT_NEAR(p.FirstMixerFrequency() + p.SecondMixerFrequency() + p.ResidualFrequency(), 0.9e6 + 0.37, 1e-6);
}

TEST(IQStreamProcessing, MixerPhasesRunOnAcrossStartsWithTheSamePlan) {
    IQStreamProcessing p;
    double scale = 0, delay = 0;
    p.SetParams(28.9e6, 112e6, 40e6, 1.0, kBlock);
    p.Setup(-1, &scale, &delay);
    // Silence is enough here, as the mixer phase advances with the number of samples and not with
    // their values.
    std::vector<std::int16_t> x(kBlock, 0);
    DSPL::VecReal32 i, q;
    p.ApplyStage1(x.data(), kBlock, i, q);
    const int phase = p.FirstMixerPhase();
    // A phase of zero would make the next check pointless, since a kept phase and a reset one
    // would look the same.
    EXPECT_NE(phase, 0);
    p.Setup(-1, &scale, &delay);
    EXPECT_EQ(p.FirstMixerPhase(), phase);
    p.SetParams(28.7e6, 112e6, 40e6, 1.0, kBlock);
    p.Setup(-1, &scale, &delay);
    // A changed IF means a new plan, and its mixer starts from zero again.
    EXPECT_EQ(p.FirstMixerPhase(), 0);
}

}  // namespace
