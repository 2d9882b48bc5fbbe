// One-port error correction: raw readings synthesised from known error terms through the
// three-term model must give the terms back and correct any device to its own reflection.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "dspl/selftest/VectorOf.h"
#include "gpmeas/vna/OnePortCorrection.h"
#include "gpmeas/vna/VNACoaxCalKitCorrection.h"

using namespace DSPL;

namespace {

struct Terms {
    Cplx64 ed, es, er;
};

// What the bridge reads for a device of reflection g.
Cplx64 Measure(const Terms& t, Cplx64 g) { return t.ed + t.er * g / (Cplx64(1) - t.es * g); }

VecReal64 V64(std::initializer_list<Real64> v) { return selftest::VectorOf<VecReal64>(v); }

MatReal64 Bands(std::initializer_list<std::pair<Real64, Real64>> rows) {
    MatReal64 m;
    if (rows.size() == 0) return m;
    m.Resize(static_cast<Int32>(rows.size()), 2);
    Int32 i = 0;
    for (const auto& r : rows) {
        m[i][0] = r.first;
        m[i][1] = r.second;
        ++i;
    }
    return m;
}

// Raw open, short and load readings as the 3 x N matrices of the calibration store.
struct RawStandards {
    MatReal64 re, im;
};

RawStandards Synthesise(const VecReal64& f, const std::function<Terms(Real64)>& terms,
                        const std::function<Cplx64(Int32)>& open, const std::function<Cplx64(Int32)>& shrt) {
    const Int32 n = f.GetSize();
    RawStandards raw{MatReal64(3, n), MatReal64(3, n)};
    for (Int32 i = 0; i < n; ++i) {
        const Terms t = terms(f[i]);
        const Cplx64 m[3] = {Measure(t, open(i)), Measure(t, shrt(i)), Measure(t, Cplx64(0))};
        for (Int32 k = 0; k < 3; ++k) {
            raw.re[k][i] = m[k].re;
            raw.im[k][i] = m[k].im;
        }
    }
    return raw;
}

Cplx64 IdealOpen(Int32) { return Cplx64(1); }
Cplx64 IdealShort(Int32) { return Cplx64(-1); }

double Dist(Cplx64 a, Cplx64 b) { return Abs(a - b); }

// Error terms linear in frequency inside each band and jumping at the band edge 2 (a switched
// signal path): piecewise-linear data are reproduced exactly by two-point band interpolation.
Terms BandedTerms(Real64 f) {
    if (f <= 2.0) return {Cplx64(0.02 * f, -0.01), Cplx64(0.05, 0.03 * f), Cplx64(0.8 - 0.1 * f, 0.2 * f)};
    return {Cplx64(0.3, 0.1 * f), Cplx64(-0.04 * f, 0.02), Cplx64(0.5, -0.3 + 0.05 * f)};
}

// Restores the process-wide interpolation switch.
struct PchipSwitch {
    explicit PchipSwitch(bool on) { VnaOnePortCorrection::VNA_USE_PCHIP = on; }
    ~PchipSwitch() { VnaOnePortCorrection::VNA_USE_PCHIP = false; }
};

}  // namespace

TEST(OnePortCorrection, WorkedExampleIdealStandards) {
    VnaOnePortCorrection c;
    c.Init(V64({1e9}), VecCplx64(VecReal64(V64({0.9}))), VecCplx64(VecReal64(V64({-0.8}))),
           VecCplx64(VecReal64(V64({0.05}))), MatReal64());
    ASSERT_TRUE(c.IsCalValid());
    EXPECT_NEAR(Dist(c.GetEd()[0], Cplx64(0.05)), 0, 1e-15);
    EXPECT_NEAR(Dist(c.GetEs()[0], Cplx64(0)), 0, 1e-15);
    EXPECT_NEAR(Dist(c.GetEr()[0], Cplx64(0.85)), 0, 1e-15);

    // The raw open corrects to +1, the raw short to -1.
    VecCplx64 raw(1), corrected;
    raw[0] = Cplx64(0.9);
    c.ApplyCorrection(corrected, raw, false);
    EXPECT_NEAR(Dist(corrected[0], Cplx64(1)), 0, 1e-15);
    EXPECT_EQ(raw[0], Cplx64(0.9));  // raw is left alone
    raw[0] = Cplx64(-0.8);
    c.ApplyCorrection(corrected, raw, false);
    EXPECT_NEAR(Dist(corrected[0], Cplx64(-1)), 0, 1e-15);
}

// Random error terms and random (non-ideal) open and short reflections: Init recovers the
// terms, and a device of random reflection is corrected back to itself.
TEST(OnePortCorrection, RoundTripRecoversTermsAndDevice) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    const auto rc = [&](double scale) { return Cplx64(u(rng) * scale, u(rng) * scale); };
    const Int32 n = 40;
    VecReal64 f(n);
    std::vector<Terms> t(n);
    VecCplx64 go(n), gs(n), dut(n), rawDut(n);
    for (Int32 i = 0; i < n; ++i) {
        f[i] = 1e8 + 5e7 * i;
        t[i] = {rc(0.5), rc(0.5), Cplx64(0.6, 0) + rc(0.5)};
        const double po = u(rng), ps = u(rng);
        go[i] = Cplx64(std::cos(po), std::sin(po)) * 0.99;
        gs[i] = Cplx64(-std::cos(ps), -std::sin(ps)) * 0.98;
        dut[i] = rc(2.0);
        rawDut[i] = Measure(t[i], dut[i]);
    }
    const RawStandards raw = Synthesise(f, [&](Real64 x) { return t[static_cast<Int32>(std::lround((x - 1e8) / 5e7))]; },
                                        [&](Int32 i) { return go[i]; }, [&](Int32 i) { return gs[i]; });

    VnaOnePortCorrection c;
    c.Init(f, raw.re, raw.im, MatReal64(), go, gs);
    EXPECT_FALSE(c.UsesIdealStandards());
    for (Int32 i = 0; i < n; ++i) {
        EXPECT_LT(Dist(c.GetEd()[i], t[i].ed), 1e-12) << i;
        EXPECT_LT(Dist(c.GetEs()[i], t[i].es), 1e-12) << i;
        EXPECT_LT(Dist(c.GetEr()[i], t[i].er), 1e-12) << i;
    }
    VecCplx64 corrected;
    c.ApplyCorrection(corrected, rawDut, false);
    for (Int32 i = 0; i < n; ++i) EXPECT_LT(Dist(corrected[i], dut[i]), 1e-9) << i;

    // The measurement at the calibration frequencies: the scalar form agrees.
    c.SetMeasurementFrequencies(f);
    for (Int32 i = 0; i < n; ++i) {
        Cplx64 one;
        c.ApplyCorrection(one, i, rawDut[i]);
        EXPECT_LT(Dist(one, dut[i]), 1e-9) << i;
        EXPECT_TRUE(c.HasWorkingTerms(i));
    }

    // Taking the standards as ideal when they are not leaves an error behind.
    VnaOnePortCorrection ideal;
    ideal.Init(f, raw.re, raw.im, MatReal64());
    ideal.ApplyCorrection(corrected, rawDut, false);
    EXPECT_GT(Dist(corrected[0], dut[0]), 1e-3);
}

// The kit model as the standards' reflections: a calibration with the kit's open and short
// and a device read through the same bridge.
TEST(OnePortCorrection, CalibrationWithCoaxKitModel) {
    VNACoaxCalKitCorrection kit;
    kit.m_calKitInfo.m_openOffsetDelay = 29.2e-12;
    kit.m_calKitInfo.m_openC0 = 49.4e-15;
    kit.m_calKitInfo.m_openC1 = -310e-27;
    kit.m_calKitInfo.m_openC2 = 23e-36;
    kit.m_calKitInfo.m_shortOffsetDelay = 31.8e-12;
    kit.m_calKitInfo.m_shortL0 = 2.1e-12;
    kit.m_calKitInfo.m_shortOffsetLoss = 1.3e9 / std::sqrt(1e9);
    VecReal64 f(30);
    for (Int32 i = 0; i < 30; ++i) f[i] = 3e8 + 2e8 * i;
    VecCplx64 go, gs;
    kit.ComputeOpenReflectionCoefficient(go, f);
    kit.ComputeShortReflectionCoefficient(gs, f);
    const auto terms = [](Real64 x) {
        const double ph = 2e-9 * x;
        return Terms{Cplx64(0.03, -0.02), Cplx64(0.1 * std::cos(ph), 0.1 * std::sin(ph)),
                     Cplx64(0.7 * std::cos(-3 * ph), 0.7 * std::sin(-3 * ph))};
    };
    const RawStandards raw = Synthesise(f, terms, [&](Int32 i) { return go[i]; }, [&](Int32 i) { return gs[i]; });
    VnaOnePortCorrection c;
    c.Init(f, raw.re, raw.im, MatReal64(), go, gs);
    const Cplx64 dut(0.2, -0.3);
    VecCplx64 rawDut(30), corrected;
    for (Int32 i = 0; i < 30; ++i) rawDut[i] = Measure(terms(f[i]), dut);
    c.ApplyCorrection(corrected, rawDut, false);
    for (Int32 i = 0; i < 30; ++i) EXPECT_LT(Dist(corrected[i], dut), 1e-9) << i;
}

TEST(OnePortCorrection, IdealModelsEqualIdealInit) {
    const VecReal64 f = V64({1e9, 2e9, 3e9});
    const RawStandards raw = Synthesise(f, BandedTerms, IdealOpen, IdealShort);
    VecCplx64 plusOne, minusOne;
    plusOne.Set(Cplx64(1), 3);
    minusOne.Set(Cplx64(-1), 3);
    VnaOnePortCorrection ideal, models;
    ideal.Init(f, raw.re, raw.im, MatReal64());
    models.Init(f, raw.re, raw.im, MatReal64(), plusOne, minusOne);
    EXPECT_TRUE(ideal.GetEs().IsEqual(models.GetEs(), 1e-15));
    EXPECT_TRUE(ideal.GetEr().IsEqual(models.GetEr(), 1e-15));
    EXPECT_TRUE(ideal.GetEd() == models.GetEd());

    // The vector form of Init gives the same as the matrix form.
    VecCplx64 o(3), s(3), l(3);
    for (Int32 i = 0; i < 3; ++i) {
        o[i] = Cplx64(raw.re[0][i], raw.im[0][i]);
        s[i] = Cplx64(raw.re[1][i], raw.im[1][i]);
        l[i] = Cplx64(raw.re[2][i], raw.im[2][i]);
    }
    const VnaOnePortCorrection vec(f, o, s, l, MatReal64());
    EXPECT_TRUE(vec.GetEr() == ideal.GetEr());
}

TEST(OnePortCorrection, OpenReadLikeShortThrows12001) {
    VecCplx64 same(2);
    same[0] = Cplx64(0.5, 0.1);
    same[1] = Cplx64(0.5, 0.1);
    VecCplx64 s(same);
    s[0] = Cplx64(-0.5);  // open and short alike at the second frequency only
    VnaOnePortCorrection c;
    try {
        c.Init(V64({1, 2}), same, s, VecCplx64(2), MatReal64());
        FAIL() << "no exception";
    } catch (const DSPLException& e) {
        EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::DivideByZeroError);
    }
    // No half-made calibration is left to interpolate from: measurements pass through.
    EXPECT_FALSE(c.IsCalValid());
    c.SetMeasurementFrequencies(V64({1, 2}));
    Cplx64 out;
    c.ApplyCorrection(out, 1, Cplx64(0.25, 0.5));
    EXPECT_EQ(out, Cplx64(0.25, 0.5));
}

TEST(OnePortCorrection, ScalarFormPassesThroughWithoutTerms) {
    VnaOnePortCorrection c;
    c.SetMeasurementFrequencies(V64({1, 2, 3}));  // uncalibrated measurement
    const Cplx64 raw(0.3, -0.7);
    for (Int32 index : {0, 2, 5}) {
        Cplx64 out(9, 9);
        c.ApplyCorrection(out, index, raw);
        EXPECT_EQ(out, raw);
        EXPECT_FALSE(c.HasWorkingTerms(index));
    }
    EXPECT_EQ(c.GetWorkingEd().GetSize(), 0);

    const VecReal64 f = V64({1, 2, 3});
    const RawStandards std3 = Synthesise(f, BandedTerms, IdealOpen, IdealShort);
    c.Reset();
    c.Init(f, std3.re, std3.im, MatReal64());
    c.SetMeasurementFrequencies(V64({1.5, 2.5}));
    Cplx64 out;
    c.ApplyCorrection(out, 2, raw);  // beyond the two working terms
    EXPECT_EQ(out, raw);
}

// An equal list is ignored even after a new calibration; Reset makes it count again.
TEST(OnePortCorrection, EqualMeasurementListIsIgnoredUntilReset) {
    const VecReal64 f = V64({1, 2, 3, 4});
    const VecReal64 meas = V64({1.5, 2.5});
    const RawStandards a = Synthesise(f, BandedTerms, IdealOpen, IdealShort);
    const RawStandards b = Synthesise(f, [](Real64 x) { Terms t = BandedTerms(x); t.ed += Cplx64(0.1); return t; },
                                      IdealOpen, IdealShort);
    VnaOnePortCorrection c;
    c.Init(f, a.re, a.im, MatReal64());
    c.SetMeasurementFrequencies(meas);
    const VecCplx64 first(c.GetWorkingEd());

    c.Init(f, b.re, b.im, MatReal64());
    c.SetMeasurementFrequencies(meas);
    EXPECT_TRUE(c.GetWorkingEd() == first);

    c.Reset();
    EXPECT_FALSE(c.IsCalValid());
    c.Init(f, b.re, b.im, MatReal64());
    c.SetMeasurementFrequencies(meas);
    EXPECT_NEAR(c.GetWorkingEd()[0].re - first[0].re, 0.1, 1e-12);
}

// Bands [1, 2] and [2, 3]: each band is interpolated from its own calibration frequencies
// only, the band stop is inclusive, and the terms come in measurement order.
TEST(OnePortCorrection, BandsInterpolateSeparately) {
    const VecReal64 cal = V64({1, 1.5, 2, 2.5, 3});
    const VecReal64 meas = V64({1.5, 1.75, 2, 2.5, 2.75, 3});
    const RawStandards raw = Synthesise(cal, BandedTerms, IdealOpen, IdealShort);
    for (bool pchip : {false, true}) {
        const PchipSwitch sw(pchip);
        VnaOnePortCorrection c;
        c.Init(cal, raw.re, raw.im, Bands({{1, 2}, {2, 3}}));
        c.SetMeasurementFrequencies(meas);
        ASSERT_EQ(c.GetWorkingEd().GetSize(), meas.GetSize());
        for (Int32 i = 0; i < meas.GetSize(); ++i) {
            const Terms t = BandedTerms(meas[i]);
            EXPECT_LT(Dist(c.GetWorkingEd()[i], t.ed), 1e-12) << pchip << " " << meas[i];
            EXPECT_LT(Dist(c.GetWorkingEs()[i], t.es), 1e-12) << pchip << " " << meas[i];
            EXPECT_LT(Dist(c.GetWorkingEr()[i], t.er), 1e-12) << pchip << " " << meas[i];
            const Cplx64 dut(0.1 * i, -0.05 * i);
            Cplx64 out;
            c.ApplyCorrection(out, i, Measure(t, dut));
            EXPECT_LT(Dist(out, dut), 1e-9);
        }
    }
    // One interpolation over the jump at 2 would not reproduce the band values.
    VnaOnePortCorrection whole;
    whole.Init(cal, raw.re, raw.im, MatReal64());
    whole.SetMeasurementFrequencies(meas);
    EXPECT_GT(Dist(whole.GetWorkingEd()[1], BandedTerms(1.75).ed), 1e-3);
}

TEST(OnePortCorrection, SingleCalibrationFrequencyBand) {
    const VecReal64 cal = V64({1.5, 2, 2.5});
    const RawStandards raw = Synthesise(cal, BandedTerms, IdealOpen, IdealShort);
    VnaOnePortCorrection c;
    c.Init(cal, raw.re, raw.im, Bands({{1, 2}, {2, 3}}));
    c.SetMeasurementFrequencies(V64({1.75, 2.5}));
    EXPECT_EQ(c.GetWorkingEd()[1], c.GetEd()[2]);
    EXPECT_EQ(c.GetWorkingEs()[1], c.GetEs()[2]);
    EXPECT_EQ(c.GetWorkingEr()[1], c.GetEr()[2]);
    EXPECT_TRUE(c.HasWorkingTerms(1));
}

// Frequencies that no calibration serves (below the first band, at its start, in a band
// without calibration frequencies, above the last band) pass through, and every other
// frequency keeps its own terms: nothing shifts.
TEST(OnePortCorrection, UnservedFrequenciesPassThroughWithoutShiftingOthers) {
    const VecReal64 cal = V64({1.25, 1.5, 2, 3.5, 4});
    auto terms = [](Real64 f) {
        return Terms{Cplx64(0.01 * f, 0.02), Cplx64(0.03, -0.01 * f), Cplx64(0.9, 0.05 * f)};
    };
    const RawStandards raw = Synthesise(cal, terms, IdealOpen, IdealShort);
    VnaOnePortCorrection c;
    c.Init(cal, raw.re, raw.im, Bands({{1, 2}, {2, 3}, {3, 4}}));
    const VecReal64 meas = V64({0.5, 1, 1.5, 2.5, 3.75, 4.5});
    const bool served[6] = {false, false, true, false, true, false};
    c.SetMeasurementFrequencies(meas);
    ASSERT_EQ(c.GetWorkingEd().GetSize(), 6);

    VecCplx64 rawDut(6), vecOut;
    const Cplx64 dut(-0.2, 0.4);
    for (Int32 i = 0; i < 6; ++i) rawDut[i] = Measure(terms(meas[i]), dut);
    c.ApplyCorrection(vecOut, rawDut, true);
    for (Int32 i = 0; i < 6; ++i) {
        Cplx64 out;
        c.ApplyCorrection(out, i, rawDut[i]);
        EXPECT_EQ(c.HasWorkingTerms(i), served[i]) << meas[i];
        if (served[i]) {
            EXPECT_LT(Dist(out, dut), 1e-9) << meas[i];
        } else {
            EXPECT_EQ(out, rawDut[i]) << meas[i];
        }
        EXPECT_EQ(vecOut[i], out) << meas[i];
    }
}

// A band whose calibration frequencies do not reach its measurement frequencies is refused;
// the list is not kept, so setting it again is refused again rather than silently ignored.
TEST(OnePortCorrection, UncoveredBandThrows10002) {
    const VecReal64 cal = V64({1.5, 2, 2.5, 3});
    const RawStandards raw = Synthesise(cal, BandedTerms, IdealOpen, IdealShort);
    VnaOnePortCorrection c;
    c.Init(cal, raw.re, raw.im, Bands({{1, 2}, {2, 3}}));
    const VecReal64 meas = V64({1.2, 2.5});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            c.SetMeasurementFrequencies(meas);
            FAIL() << "no exception";
        } catch (const DSPLException& e) {
            EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter);
        }
        EXPECT_EQ(c.GetWorkingEd().GetSize(), 0);
        EXPECT_EQ(c.GetMeasurementFrequencies().GetSize(), 0);
    }
    c.SetMeasurementFrequencies(V64({1.6, 2.5}));
    EXPECT_EQ(c.GetWorkingEd().GetSize(), 2);
}

// Without bands the interpolators' end rule extends the terms; piecewise-linear data are
// extended exactly by both interpolators, and the switch really selects the interpolator.
TEST(OnePortCorrection, NoBandsExtrapolateAndSwitchSelectsInterpolator) {
    const VecReal64 cal = V64({1, 2, 3, 4});
    auto linear = [](Real64 f) { return Terms{Cplx64(0.1 * f, -0.02 * f), Cplx64(0.01, 0.02 * f), Cplx64(1.0 - 0.1 * f, 0)}; };
    const RawStandards raw = Synthesise(cal, linear, IdealOpen, IdealShort);
    for (bool pchip : {false, true}) {
        const PchipSwitch sw(pchip);
        VnaOnePortCorrection c;
        c.Init(cal, raw.re, raw.im, MatReal64());
        c.SetMeasurementFrequencies(V64({0.5, 2.25, 4.5}));
        for (Int32 i = 0; i < 3; ++i) {
            const Real64 f = c.GetMeasurementFrequencies()[i];
            EXPECT_LT(Dist(c.GetWorkingEd()[i], linear(f).ed), 1e-12) << pchip << " " << f;
            EXPECT_LT(Dist(c.GetWorkingEr()[i], linear(f).er), 1e-12) << pchip << " " << f;
        }
    }
    // A step in the directivity: the shape-preserving interpolator stays flat beside it, the
    // natural spline overshoots.
    auto step = [](Real64 f) { return Terms{Cplx64(f < 2.5 ? 0.0 : 0.2), Cplx64(0.0), Cplx64(0.9)}; };
    const RawStandards rawStep = Synthesise(cal, step, IdealOpen, IdealShort);
    double ed[2];
    for (bool pchip : {false, true}) {
        const PchipSwitch sw(pchip);
        VnaOnePortCorrection c;
        c.Init(cal, rawStep.re, rawStep.im, MatReal64());
        c.SetMeasurementFrequencies(V64({1.5}));
        ed[pchip] = c.GetWorkingEd()[0].re;
    }
    EXPECT_LT(std::fabs(ed[1]), 1e-15);
    EXPECT_GT(std::fabs(ed[0]), 1e-3);
}

TEST(OnePortCorrection, SingleCalibrationFrequencyWithoutBands) {
    const VecReal64 cal = V64({2});
    const RawStandards raw = Synthesise(cal, BandedTerms, IdealOpen, IdealShort);
    VnaOnePortCorrection c;
    c.Init(cal, raw.re, raw.im, MatReal64());
    c.SetMeasurementFrequencies(V64({1.5, 2, 2.5}));
    EXPECT_FALSE(c.HasWorkingTerms(0));
    EXPECT_TRUE(c.HasWorkingTerms(1));
    EXPECT_FALSE(c.HasWorkingTerms(2));
    const Cplx64 dut(0.4, 0.1);
    Cplx64 out;
    c.ApplyCorrection(out, 1, Measure(BandedTerms(2), dut));
    EXPECT_LT(Dist(out, dut), 1e-12);
}

// Calibration frequencies out of order (a damaged store) are reported, not asserted.
TEST(OnePortCorrection, UnorderedCalibrationFrequenciesThrow10002) {
    const VecReal64 cal = V64({1, 3, 2, 4});
    const RawStandards raw = Synthesise(cal, BandedTerms, IdealOpen, IdealShort);
    for (bool pchip : {false, true}) {
        const PchipSwitch sw(pchip);
        VnaOnePortCorrection c;
        c.Init(cal, raw.re, raw.im, MatReal64());
        EXPECT_THROW(c.SetMeasurementFrequencies(V64({1.5, 2.5})), DSPLException);
    }
}

TEST(OnePortCorrection, SliceVectorByValue) {
    const VecReal64 v = V64({1, 1.5, 2, 2.5, 3});
    struct Case {
        Real64 lo, hi;
        Int32 pos, wantPos;
        std::vector<Real64> want;
    };
    const Case cases[] = {
        {1, 2, 0, 1, {1.5, 2}},     // start exclusive, stop inclusive
        {2, 3, 1, 3, {2.5, 3}},     // scanning from a later position
        {0, 0.5, 0, 0, {}},         // first value above hi
        {3, 4, 0, 0, {}},           // nothing above lo
        {1, 3, 5, 5, {}},           // position at the end
        {0, 10, 2, 2, {2, 2.5, 3}}, // starts at pos
    };
    for (const Case& k : cases) {
        Int32 pos = k.pos;
        VecReal64 slice;
        VnaOnePortCorrection::SliceVectorByValue(k.lo, k.hi, v, pos, slice);
        EXPECT_EQ(pos, k.wantPos) << k.lo << " " << k.hi;
        ASSERT_EQ(slice.GetSize(), static_cast<Int32>(k.want.size())) << k.lo << " " << k.hi;
        for (Int32 i = 0; i < slice.GetSize(); ++i) EXPECT_EQ(slice[i], k.want[static_cast<std::size_t>(i)]);
    }
}

TEST(OnePortCorrectionDeathTest, PreconditionsAreAsserted) {
    VnaOnePortCorrection c;
    EXPECT_DEATH(c.Init(VecReal64(), VecCplx64(), VecCplx64(), VecCplx64(), MatReal64()), "calFreq.GetSize\\(\\) > 0");
    EXPECT_DEATH(c.Init(V64({1, 2}), VecCplx64(2), VecCplx64(1), VecCplx64(2), MatReal64()),
                 "rawShortRC.GetSize\\(\\) == m_NumCalPoints");
    EXPECT_DEATH(c.Init(V64({1, 2}), MatReal64(3, 3), MatReal64(3, 2), MatReal64()),
                 "oslReal.GetSize\\(\\) == NumStds\\*m_NumCalPoints");
    VecReal64 cal = V64({1, 2, 3});
    const RawStandards raw = Synthesise(cal, BandedTerms, IdealOpen, IdealShort);
    EXPECT_DEATH(
        {
            c.Init(cal, raw.re, raw.im, Bands({{0, 2}, {2.5, 3}}));
            c.SetMeasurementFrequencies(V64({1, 3}));
        },
        "m_vnaFreqBandRange\\[freqIdx - 1\\]\\[1\\] == m_vnaFreqBandRange\\[freqIdx\\]\\[0\\]");
    EXPECT_DEATH(
        {
            VecCplx64 out;
            c.Init(cal, raw.re, raw.im, MatReal64());
            c.ApplyCorrection(out, VecCplx64(2), false);
        },
        "numF.GetSize\\(\\) == m_wkgEd.GetSize\\(\\)");
}
