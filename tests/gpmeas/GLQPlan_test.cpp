// Persistence engine: planning figures, parameter checks, the dithered transform bank and the
// power scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "GLQTestSupport.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/ChirpZ.h"
#include "gpmeas/analysis/GLQTransformBank.h"

using namespace glq_test;
using DSPL::Cplx32;
using DSPL::GLQTransformBank;

namespace {

struct PlanCase {
    Real64 rbw;
    Int32 numTd;
    Real64 actualRbw;
    Int32 numFd;
    Real64 step;
    Real64 interval;
    Int32 perFrame;
    GLQProcessing::AcqIntervalTypes type;
};

// Worked by hand from the planning rules: N_td = ceil(2.2292 fs / RBW); g = ceil(span N_td /
// fs / 801), made odd; interval = max(t_fft, 16 us - t_fft, 16 us - 833 / fs); F = min(
// ceil(1634 1700 / (N_td + N_fd)), floor(1 / 24 / interval)).
const PlanCase kPlans[] = {
    {300e3, 833, 299724.36974790, 801, 50000.0, 8.5625e-6, 1700, GLQProcessing::AcqIntervalSignalLimited},
    {30e3, 8323, 29997.645079899, 4005, 40e6 / 4004, 74.3125e-6, 226, GLQProcessing::AcqIntervalBlockLimited},
    {5e6, 50, 4993408.0, 801, 50000.0, 16e-6 - 50 / 112e6, 2678, GLQProcessing::AcqIntervalSignalLimited},
};

TEST(GLQPlan, FiguresAtTheDefaultAndTwoOtherResolutions) {
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(c.rbw);
        Params p;
        p.rbw = c.rbw;
        auto glq = MakeEngine(p);
        const Plan plan = ReadPlan(*glq);
        EXPECT_EQ(plan.numTd, c.numTd);
        EXPECT_NEAR(plan.rbw, c.actualRbw, 1e-6);
        EXPECT_EQ(plan.numFd, c.numFd);
        EXPECT_NEAR(plan.interval, c.interval, 1e-15);
        EXPECT_EQ(plan.perFrame, c.perFrame);
        EXPECT_EQ(plan.type, c.type);
        EXPECT_DOUBLE_EQ(plan.fftTime, c.numTd / kFs);
        EXPECT_EQ(glq->GetDynamicFFtInterval(), plan.interval);
        Int32 points = 0;
        Real64 first = 0, last = 0, step = 0;
        glq->GetFreqSettings(points, first, last, step);
        EXPECT_EQ(points, c.numFd);
        EXPECT_DOUBLE_EQ(step, c.step);
        EXPECT_DOUBLE_EQ(first, 8e6);
        EXPECT_NEAR(last, 48e6, 1e-6);
    }
}

TEST(GLQPlan, TransformLengthIsClampedToTheConfiguredLimits) {
    Params p;
    p.rbw = 1.0;  // would need 2.5e8 samples
    p.span = 1e3;
    EXPECT_EQ(MakeEngine(p)->GetTransformBank().GetInLen(), 249700);
    p.rbw = 1e12;  // would need one sample
    p.span = 40e6;
    auto glq = MakeEngine(p);
    EXPECT_EQ(ReadPlan(*glq).numTd, 2);
    EXPECT_DOUBLE_EQ(ReadPlan(*glq).rbw, kWindowFactor * kFs / 2);
    // A minimum of one sample: the block is its own window.
    glq->Initialize(201, 1, 249700, 24, 1.6e-5, 300000.0);
    glq->Configure(true, false);
    ASSERT_EQ(ReadPlan(*glq).numTd, 1);
    VecReal32 one(1);
    one[0] = 0.5f;  // a DC sample: 0.25 x 2 / 50 W at every frequency
    ASSERT_TRUE(glq->Apply(one, 0.0, false, 0, 0.0));
    EXPECT_FLOAT_EQ(glq->GetPower()[400], 0.01f);
}

TEST(GLQPlan, GridHasAnOddNumberOfPointsPerTracePoint) {
    Params p;
    p.tppbp = 2;  // 1602 trace points still need only one point each
    EXPECT_EQ(ReadPlan(*MakeEngine(p)).numFd, 1602);
    // One bin is fs / 833 wide; 1.5 bins per trace point gives g = 2, made 3.
    p.tppbp = 1;
    p.span = 1.5 * 801 * kFs / 833;
    EXPECT_EQ(ReadPlan(*MakeEngine(p)).numFd, 3 * 801);
}

TEST(GLQPlan, IntervalLongerThanAFrameGivesOneBlockPerFrame) {
    auto glq = std::make_unique<GLQProcessing>();
    glq->Initialize(201, 2, 249700, 24, 0.1, 300000.0);  // 100 ms > 1/24 s
    SetParams(*glq, Params());
    glq->Configure(true, false);
    const Plan plan = ReadPlan(*glq);
    EXPECT_EQ(plan.perFrame, 1);
    EXPECT_NEAR(plan.interval, 0.1 - 833 / kFs, 1e-12);
    for (Int32 b = 0; b < 3; ++b) {
        VecReal32 block = Tone(plan.numTd, 0.1, 30e6);
        ASSERT_TRUE(glq->Apply(block, 1000.0 * (b + 1), false, 0, 0.0));
        EXPECT_TRUE(glq->IsFrameAvailable());
        EXPECT_GE(glq->GetDynamicFFtInterval(), plan.interval);
    }
    Int64 frames = 0, ffts = 0;
    glq->GetFrameInfo(frames, ffts);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(ffts, 3);
}

TEST(GLQPlan, RbwRangeFollowsTheTransformLengthLimits) {
    GLQProcessing glq;
    Real64 lo = 0, hi = 0;
    glq.FindRBWRange(112e6, 40e6, lo, hi);
    EXPECT_NEAR(lo, 999.88145775, 1e-6);
    EXPECT_NEAR(hi, 124835200.0, 1e-3);
}

TEST(GLQPlan, ParameterChecksUseTheirMessagesAndChangeNothing) {
    GLQProcessing glq;
    const Params good;
    auto set = [&](Real64 fs, Real64 span, Real64 rbw, Int32 width, Int32 tppbp, Int32 unit, Real64 top,
                   Real64 bottom) {
        return [=, &glq] {
            glq.SetParameters(fs, span, rbw, 1e6, width, tppbp, static_cast<GLQProcessing::VerticalUnitType>(unit),
                              top, bottom, false, 1.0, false);
        };
    };
    ExpectRejected(set(0, 40e6, 3e5, 801, 1, 0, 0, -100), "invalid sampling frequency");
    ExpectRejected(set(kFs, -1, 3e5, 801, 1, 0, 0, -100), "invalid span");
    ExpectRejected(set(kFs, 40e6, NAN, 801, 1, 0, 0, -100), "invalid RBW");
    ExpectRejected(set(kFs, 40e6, 3e5, 0, 1, 0, 0, -100), "invalid bitmap width");
    ExpectRejected(set(kFs, 40e6, 3e5, 801, 14, 0, 0, -100), "invalid trace points per bitmap point");
    ExpectRejected(set(kFs, 40e6, 3e5, 801, 0, 0, 0, -100), "invalid trace points per bitmap point");
    ExpectRejected(set(kFs, 40e6, 3e5, 801, 1, 0, -100, 0), "invalid vertical top is less than vertical bottom");
    ExpectRejected(set(kFs, 40e6, 3e5, 801, 1, 4, 0, -100), "invalid unit type");
    EXPECT_NO_THROW(set(kFs, 40e6, 3e5, 801, 13, 0, -50, -50)());

    ExpectRejected([&] { glq.SetSpectrumTraceType(3, GLQProcessing::TraceAverage); }, "invalid trace index");
    ExpectRejected([&] { glq.SetSpectrumTraceType(-1, GLQProcessing::TraceAverage); }, "invalid trace index");
    ExpectRejected([&] { glq.SetSpectrumTraceType(0, static_cast<GLQProcessing::TraceType>(5)); },
                   "invalid trace type");
    ExpectRejected([&] { glq.SetSogramTraceType(GLQProcessing::TraceMaxHold); }, "invalid trace type");
    ExpectRejected([&] { glq.SetSignalPathGain(0.0); }, "invalid signal path gain");

    ExpectRejected([&] { glq.Initialize(0, 2, 100, 24, 1e-5, 3e5); }, "invalid bitmap height");
    ExpectRejected([&] { glq.Initialize(201, 0, 100, 24, 1e-5, 3e5); }, "invalid minimum number of samples");
    ExpectRejected([&] { glq.Initialize(201, 2, 0, 24, 1e-5, 3e5); }, "invalid maximum number of samples");
    ExpectRejected([&] { glq.Initialize(201, 200, 100, 24, 1e-5, 3e5); }, "minimum number of samples > maximum");
    ExpectRejected([&] { glq.Initialize(201, 2, 100, 0, 1e-5, 3e5); }, "invalid frames per second");
    ExpectRejected([&] { glq.Initialize(201, 2, 100, 24, -1, 3e5); }, "invalid minimum signal duration");
    ExpectRejected([&] { glq.Initialize(201, 2, 100, 24, 1e-5, 0); }, "invalid auto RBW value");

    ExpectRejected([&] { glq.InitSogram(0, 10, 1e-3, 267, 255); }, "invalid number of spectrogram bitmap lines");
    ExpectRejected([&] { glq.InitSogram(500, 0, 1e-3, 267, 255); }, "invalid number of spectrogram trace lines");
    ExpectRejected([&] { glq.InitSogram(500, 10, 0, 267, 255); }, "invalid spectrogram time trace time resolution");
    ExpectRejected([&] { glq.InitSogram(500, 10, 1e-3, 0, 255); }, "invalid spectrogram bitamp width");
    ExpectRejected([&] { glq.InitSogram(500, 10, 1e-3, 267, 0); },
                   "invalid number of steps in spectrogram bitmap pixel");

    // The rejected calls left the engine as constructed: the default plan of the good parameters.
    SetParams(glq, good);
    glq.Configure(true, false);
    const Plan plan = ReadPlan(glq);
    EXPECT_EQ(plan.numTd, 833);
    EXPECT_EQ(plan.height, 201);
    EXPECT_EQ(plan.perFrame, 1700);
}

TEST(GLQPlan, ConfigureWithBothOutputsOffKeepsThePlan) {
    Params p;
    auto glq = MakeEngine(p);
    p.rbw = 30e3;
    SetParams(*glq, p);
    glq->Configure(false, false);
    const Plan plan = ReadPlan(*glq);
    EXPECT_EQ(plan.numTd, 833);
    EXPECT_FALSE(plan.spectrumOn);
    glq->Configure(true, false);
    EXPECT_EQ(ReadPlan(*glq).numTd, 8323);
}

// The device core sets parameters while blocks are processed and configures afterwards: the
// running plan (its bitmap geometry included) must stay as it was until then.
TEST(GLQPlan, SettersDoNotChangeTheRunningPlan) {
    Params p;
    auto glq = MakeEngine(p);
    p.width = 2001;
    p.tppbp = 13;
    SetParams(*glq, p);
    glq->Initialize(1001, 2, 249700, 24, 1.6e-5, 300000.0);
    glq->SetSpectrumTraceType(2, GLQProcessing::TraceMinHold);
    VecReal32 block = Tone(833, 0.01, 30e6);
    ASSERT_TRUE(glq->Apply(block, 0.0, false, 0, 0.0));
    DSPL::MatReal32 bitmap;
    ASSERT_TRUE(glq->GetSpectrumBitmap(bitmap));
    EXPECT_EQ(bitmap.GetRows(), 201);
    EXPECT_EQ(bitmap.GetCols(), 801);
    const Plan plan = ReadPlan(*glq);
    EXPECT_EQ(plan.width, 801);
    EXPECT_EQ(plan.height, 201);
    EXPECT_EQ(plan.traceLength, 801);
    glq->Configure(true, false);
    EXPECT_EQ(ReadPlan(*glq).traceLength, 2001 * 13);
    EXPECT_EQ(ReadPlan(*glq).height, 1001);
}

TEST(GLQPlan, BlocksOfAnotherLengthAreNotProcessed) {
    GLQProcessing unplanned;
    VecReal32 block = Tone(833, 1.0, 30e6);
    EXPECT_FALSE(unplanned.Apply(block, 0.0, false, 0, 0.0));
    auto glq = MakeEngine(Params());
    VecReal32 shortBlock = Tone(832, 1.0, 30e6);
    EXPECT_FALSE(glq->Apply(shortBlock, 0.0, false, 0, 0.0));
    EXPECT_TRUE(glq->Apply(block, 0.0, false, 0, 0.0));
    Int64 frames = 0, ffts = 0;
    glq->GetFrameInfo(frames, ffts);
    EXPECT_EQ(ffts, 1);
}

// A real tone of A volts peak on a grid point reads A^2 / 100 W there (its power into 50 ohm),
// on the first block, whose grid is not offset.
TEST(GLQPlan, ToneOfAVoltsPeakReadsItsPowerInto50Ohm) {
    for (Real64 a : {1.0, 0.5, 0.01}) {
        SCOPED_TRACE(a);
        Params p;
        p.top = 20;
        p.bottom = -120;
        auto glq = MakeEngine(p);
        const Plan plan = ReadPlan(*glq);
        VecReal32 block = Tone(plan.numTd, a, 30e6);  // point 440 of 8 MHz + k 50 kHz
        glq->Apply(block, 0.0, false, 0, 0.0);
        const Real64 watts = glq->GetPower()[440];
        EXPECT_NEAR(watts, a * a / 100, a * a / 100 * 1e-5);
        // The same level in dBm hits the bitmap row of 10 log10(A^2 / 100 1000).
        VecReal32 bitmap;
        ASSERT_TRUE(glq->GetSpectrumBitmap(bitmap));
        const Int32 row = static_cast<Int32>(std::floor((20 + 0.35 - Dbm(a * a / 100)) / 0.7));
        EXPECT_EQ(bitmap[row * 801 + 440], 1.0f);
    }
}

TEST(GLQPlan, SignalPathGainAndFlatnessScaleThePower) {
    auto glq = MakeEngine(Params());
    const Plan plan = ReadPlan(*glq);
    VecReal32 block = Tone(plan.numTd, 1.0, 30e6);
    glq->Apply(block, 0.0, false, 0, 0.0);
    const Real32 base = glq->GetPower()[440];
    // A flatness of another length is ignored; one of N_fd points applies point by point.
    VecReal64 wrongLength;
    wrongLength.Set(3.0, 1000);
    VecReal64 flatness;
    flatness.Set(1.0, plan.numFd);
    flatness[440] = 4.0;
    for (const auto& [gain, flat, factor] :
         {std::tuple{2.0, &wrongLength, 4.0}, std::tuple{1.0, &flatness, 4.0}, std::tuple{0.5, &flatness, 1.0}}) {
        glq->UpdateSignalPathGainFlatness(gain, *flat);
        glq->ResetGLQ();
        glq->Configure(true, false);  // back to the first bank entry
        block = Tone(plan.numTd, 1.0, 30e6);
        glq->Apply(block, 0.0, false, 0, 0.0);
        EXPECT_NEAR(glq->GetPower()[440], base * factor, base * factor * 1e-6);
    }
}

// Entry i of the bank evaluates the grid offset by (i - 30) / 61 of a point spacing; the blocks
// run through the entries 30, 31, ..., 60, 60, 59, ..., 0, 0, 1, ...
TEST(GLQPlan, BlocksWalkTheDitherBankUpAndDown) {
    auto glq = MakeEngine(Params());
    const Plan plan = ReadPlan(*glq);
    Int32 points = 0;
    Real64 first = 0, last = 0, step = 0;
    glq->GetFreqSettings(points, first, last, step);
    GLQTransformBank bank;
    bank.Configure(plan.numTd, kFs, plan.numFd, first, step);
    std::vector<Real32> gain(plan.numFd, static_cast<Real32>(2.0 / 50.0)), power(plan.numFd);

    std::vector<Int32> used;
    for (Int32 b = 0; b < 95; ++b) {
        VecReal32 block = Tone(plan.numTd, 1.0, 30.01e6, 977 * b);
        glq->Apply(block, b, false, 0, 0.0);  // leaves the windowed block behind
        Int32 match = -1;
        for (Int32 e = 0; e < GLQTransformBank::kEntries && match < 0; ++e) {
            bank.ApplyPower(block.GetPtr(0), e, gain.data(), power.data());
            bool same = true;
            for (Int32 k = 0; k < plan.numFd && same; ++k) same = power[k] == glq->GetPower()[k];
            if (same) match = e;
        }
        used.push_back(match);
    }
    std::vector<Int32> expected;
    for (Int32 e = 30; e <= 60; ++e) expected.push_back(e);
    for (Int32 e = 60; e >= 0; --e) expected.push_back(e);
    for (Int32 e = 0; static_cast<Int32>(expected.size()) < 95; ++e) expected.push_back(e);
    EXPECT_EQ(used, expected);
}

// The shared-filter bank equals 61 separate zoom transforms with offset start frequencies,
// within single-precision rounding, in all of its forms: tabulated and factored offsets, each
// by chirp-z or, when the spacing divides the sample rate, by the direct DFT (folded when the
// block is longer than the DFT).
TEST(GLQPlan, TransformBankMatchesSeparateChirpZTransforms) {
    struct Case {
        Int32 n, m;
        Real64 f0, df;
        bool tabulated, direct;
    };
    for (const Case& c : {Case{833, 801, 8e6, 50e3, true, true}, Case{833, 801, 8e6, 47e3, true, false},
                          Case{20011, 300, 20e6, 7.5e3, false, false}, Case{20011, 300, 20e6, 25e3, false, true},
                          Case{3001, 150, 1.3e6, 56e3, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.df);
        GLQTransformBank bank;
        bank.Configure(c.n, kFs, c.m, c.f0, c.df);
        ASSERT_EQ(bank.IsPrecomputed(), c.tabulated);
        ASSERT_EQ(bank.IsDirect(), c.direct);
        std::mt19937 gen(3);
        std::normal_distribution<Real32> noise(0.0f, 0.01f);
        VecReal32 x = Tone(c.n, 0.7, c.f0 + 101.3 * c.df);
        for (Int32 i = 0; i < c.n; ++i) x[i] += noise(gen);
        DSPL::VecCplx32 in32(x);
        DSPL::VecCplx64 in64(in32);
        std::vector<Cplx32> mine(c.m);
        for (Int32 e : {0, 17, 30, 60}) {
            SCOPED_TRACE(e);
            const Real64 start = c.f0 + (e - 30) * c.df / 61;
            DSPL::ChirpZ single(c.n, kFs, c.m, start, c.df, false), twice(c.n, kFs, c.m, start, c.df, true);
            DSPL::VecCplx32 out32;
            DSPL::VecCplx64 ref;
            single.Apply(out32, in32);
            twice.Apply(ref, in64);
            bank.ApplyComplex(x.GetPtr(0), e, mine.data());
            Real64 peak = 0, errMine = 0, errSingle = 0;
            for (Int32 k = 0; k < c.m; ++k) {
                peak = std::max(peak, std::hypot(ref[k].re, ref[k].im));
                errMine = std::max(errMine, std::hypot(mine[k].re - ref[k].re, mine[k].im - ref[k].im));
                errSingle = std::max(errSingle, std::hypot(out32[k].re - ref[k].re, out32[k].im - ref[k].im));
            }
            EXPECT_LT(errMine / peak, 2e-6);
            EXPECT_LT(errMine, 2.0 * errSingle + 1e-7 * peak);
        }
    }
}

TEST(GLQPlan, FftLengthHoldsTheConvolutionAndPrefersPowersOfTwo) {
    EXPECT_EQ(GLQTransformBank::ChooseFftLength(1633), 2048);
    EXPECT_EQ(GLQTransformBank::ChooseFftLength(850), 1024);
    EXPECT_EQ(GLQTransformBank::ChooseFftLength(1425), 1536);
    EXPECT_EQ(GLQTransformBank::ChooseFftLength(12327), 12800);
    EXPECT_EQ(GLQTransformBank::ChooseFftLength(1), 1);
    for (DSPL::Int64 len = 1; len < 70000; len += 37) {
        const Int32 l = GLQTransformBank::ChooseFftLength(len);
        EXPECT_GE(l, len);
        EXPECT_LT(l, 2 * len);
    }
}

// The dynamic interval keeps running totals; they must equal the definition: the mean of the
// held processing times plus the frame overhead and the backlog excess, never below the plan.
TEST(GLQPlan, DynamicIntervalFollowsItsDefinition) {
    // A three-row bitmap keeps the frame overhead (its decay) negligible next to the tolerance.
    auto glq = std::make_unique<GLQProcessing>();
    glq->Initialize(3, 2, 249700, 24, 1.6e-5, 300000.0);
    SetParams(*glq, Params());
    glq->Configure(true, false);
    const Plan plan = ReadPlan(*glq);
    const Int32 F = plan.perFrame;
    std::mt19937 gen(5);
    std::uniform_real_distribution<Real64> proc(2e-6, 14e-6), backlog(0.0, 1e-3);
    std::vector<Real64> times(F), backlogs(F);
    for (Int64 count = 1; count <= 3 * F + 7; ++count) {
        // One block is processed for real to keep the count; its measured time is replaced.
        VecReal32 block = Tone(plan.numTd, 0.1, 30e6);
        glq->Apply(block, static_cast<Real64>(count), false, 0, 0.0);
        const Real64 p = proc(gen), b = count % 500 < 250 ? backlog(gen) : 1e-4;
        glq->UpdateDynamicFFtInterval(p, b);
        times[(count - 1) % F] = p;
        backlogs[(count - 1) % F] = b;
        if (count % 97 != 0 && count < 3 * F) continue;
        const Int32 n = static_cast<Int32>(std::min<Int64>(count, F));
        Real64 sum = 0, low = backlogs[0];
        for (Int32 i = 0; i < n; ++i) {
            sum += times[i];
            low = std::min(low, backlogs[i]);
        }
        // The frame overhead of this test stays tiny; allow for it.
        const Real64 slack = std::max(0.0, low - 40960.0 / 112e6);
        const Real64 expected = std::max((sum + slack) / n, plan.interval);
        EXPECT_GE(glq->GetDynamicFFtInterval(), expected - 1e-15) << count;
        EXPECT_NEAR(glq->GetDynamicFFtInterval(), expected, 5e-7) << count;
        EXPECT_GE(glq->GetDynamicFFtInterval(), plan.interval);
    }
}

}  // namespace
