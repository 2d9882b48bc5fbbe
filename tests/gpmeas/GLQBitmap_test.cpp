// Persistence engine: the hit bitmap (rows, decay, units, normalisation) and the spectrum traces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "GLQTestSupport.h"
#include "dspl/infra/Matrix.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/infra/CpuFeatures.h"
#include "gpmeas/analysis/GLQKernels.h"

using namespace glq_test;
using DSPL::MatReal32;

namespace {

// Sum of all cells, and the one non-zero cell of a column (-1 when none).
Real64 Total(const MatReal32& m) {
    Real64 s = 0;
    for (Int32 i = 0; i < m.GetSize(); ++i) s += *m.GetPtr(i);
    return s;
}
Int32 HitRow(const MatReal32& m, Int32 col) {
    for (Int32 r = 0; r < m.GetRows(); ++r) {
        if (m[r][col] != 0.0f) return r;
    }
    return -1;
}

// Height 201 from 0 to -100 dBm: rows are 0.5 dB apart and row k collects the values within
// a quarter dB of -k/2 dBm.
TEST(GLQBitmap, RowsAreHalfARowEitherSideOfTheirLevel) {
    auto glq = MakeEngine(Params());
    struct Point {
        Real64 dbm;
        Int32 row;  // -1: no hit
    };
    const Point points[] = {{-0.24, 0}, {-0.26, 1}, {+0.26, -1}, {-0.1, 0}, {-50.0, 100}, {-99.9, 200},
                            {-100.2, 200}, {-100.26, -1}, {-170.0, -1}, {+30.0, -1}};
    VecReal32 power(801);  // 0 W everywhere: far below the bottom
    Int32 col = 0;
    for (const Point& p : points) power[col++] = static_cast<Real32>(Watts(p.dbm));
    power[col++] = std::numeric_limits<Real32>::quiet_NaN();
    power[col++] = std::numeric_limits<Real32>::infinity();
    power[col++] = -1.0f;
    MatReal32 bitmap(201, 801);
    bitmap.SetZero();
    glq->ProcessSpectrumBitmap(power, bitmap, 0.0, -100.0);
    col = 0;
    Int32 hits = 0;
    for (const Point& p : points) {
        EXPECT_EQ(HitRow(bitmap, col++), p.row) << p.dbm;
        hits += p.row >= 0;
    }
    EXPECT_EQ(Total(bitmap), hits);
}

// With top equal to bottom the row height is 0 and every row position is infinite or NaN:
// nothing may be written, anywhere (the address sanitizer build checks "anywhere").
TEST(GLQBitmap, ZeroRowHeightHitsNothing) {
    for (Int32 height : {201, 1}) {
        auto glq = std::make_unique<GLQProcessing>();
        glq->Initialize(height, 2, 249700, 24, 1.6e-5, 300000.0);
        Params p;
        p.top = p.bottom = -50.0;
        SetParams(*glq, p);
        glq->Configure(true, false);
        VecReal32 power(801);
        const Real64 levels[] = {-60.0, -50.0, -40.0, 1e30, -1e30};
        for (Int32 k = 0; k < 801; ++k) power[k] = static_cast<Real32>(Watts(levels[k % 5]));
        power[7] = static_cast<Real32>(Watts(-50.0));
        MatReal32 bitmap(height, 801);
        bitmap.SetZero();
        glq->ProcessSpectrumBitmap(power, bitmap, -50.0, -50.0);
        EXPECT_EQ(Total(bitmap), 0.0) << height;
        // And through the engine, with a real signal.
        VecReal32 block = Tone(833, 0.01, 30e6);
        EXPECT_TRUE(glq->Apply(block, 0.0, false, 0, 0.0));
    }
}

TEST(GLQBitmap, DecayFactorAndSequence) {
    GLQProcessing glq;  // 24 frames per second
    EXPECT_DOUBLE_EQ(glq.CalcDecayFactor(false, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(glq.CalcDecayFactor(false, 0.25), -1.0);
    EXPECT_DOUBLE_EQ(glq.CalcDecayFactor(false, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(glq.CalcDecayFactor(false, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(glq.CalcDecayFactor(true, 0.25), 1.0);

    MatReal32 m(2, 3);
    m.SetZero();
    m[1][2] = 3.0f;
    const Real32 expected[] = {1.5f, 0.75f, 0.375f, 0.0f};
    for (Real32 e : expected) {
        GLQProcessing::DecaySpectrumBitmap(m, 0.5f);
        EXPECT_EQ(m[1][2], e);
    }
    m[0][0] = 5.0f;
    GLQProcessing::DecaySpectrumBitmap(m, 1.0f);
    EXPECT_EQ(m[0][0], 5.0f);
    GLQProcessing::DecaySpectrumBitmap(m, -1.0f);
    EXPECT_EQ(Total(m), 0.0);
}

// A tone in a span much narrower than the resolution bandwidth gives the same power at every
// point and on every bank entry (within 1e-5), so spectra can be set by the tone amplitude.
class GLQFlatSpectrum : public ::testing::Test {
protected:
    static constexpr Int32 kPerFrame = 5;
    void Make(Params p, GLQProcessing::TraceType t0, GLQProcessing::TraceType t1, GLQProcessing::TraceType t2) {
        glq = std::make_unique<GLQProcessing>();
        // 20000 frames per second: floor(50 us / 8.5625 us) = 5 blocks per frame.
        glq->Initialize(201, 2, 249700, 20000, 1.6e-5, 300000.0);
        p.span = 1e3;
        p.fcenter = 30e6;
        SetParams(*glq, p);
        glq->SetSpectrumTraceType(0, t0);
        glq->SetSpectrumTraceType(1, t1);
        glq->SetSpectrumTraceType(2, t2);
        glq->Configure(true, false);
        ASSERT_EQ(ReadPlan(*glq).perFrame, kPerFrame);
    }
    void Block(Real64 amplitude) {
        VecReal32 b = Tone(833, amplitude, 30e6, 1000 * count);
        glq->Apply(b, static_cast<Real64>(++count), false, 0, 0.0);
    }
    Real64 Trace(Int32 t, Int32 point = 400) {
        VecReal32 out;
        EXPECT_TRUE(glq->GetSpectrumTrace(t, out));
        return out[point];
    }
    std::unique_ptr<GLQProcessing> glq;
    Int64 count = 0;
};

TEST_F(GLQFlatSpectrum, TraceKindsCombineBlocksAndFrames) {
    Make(Params(), GLQProcessing::TraceAverage, GLQProcessing::TraceMaxHold, GLQProcessing::TraceMin);
    const Real64 p1 = 0.01, p2 = 0.0025;  // 1 V and 0.5 V peak
    for (Int32 i = 0; i < kPerFrame; ++i) Block(1.0);
    ASSERT_TRUE(glq->IsFrameAvailable());
    EXPECT_NEAR(Trace(0), p1, p1 * 1e-5);
    for (Int32 i = 0; i < kPerFrame; ++i) Block(0.5);
    EXPECT_NEAR(Trace(0), p2, p2 * 1e-5);  // restarted per frame
    EXPECT_NEAR(Trace(1), p1, p1 * 1e-5);  // held across frames
    EXPECT_NEAR(Trace(2), p2, p2 * 1e-5);
    // A mixed frame: three blocks at 1 V, two at 0.5 V.
    for (Real64 a : {1.0, 0.5, 1.0, 0.5, 1.0}) Block(a);
    EXPECT_NEAR(Trace(0), (3 * p1 + 2 * p2) / 5, p1 * 1e-5);
    EXPECT_NEAR(Trace(2), p2, p2 * 1e-5);
    glq->ResetGLQ();
    count = 0;
    for (Int32 i = 0; i < kPerFrame; ++i) Block(0.5);
    EXPECT_NEAR(Trace(1), p2, p2 * 1e-5);  // the hold forgets on reset
}

TEST_F(GLQFlatSpectrum, OtherTraceKinds) {
    Make(Params(), GLQProcessing::TraceMax, GLQProcessing::TraceMinHold, GLQProcessing::TraceAverage);
    const Real64 p1 = 0.01, p2 = 0.0025;
    for (Real64 a : {0.5, 1.0, 0.5, 0.5, 0.5}) Block(a);
    EXPECT_NEAR(Trace(0), p1, p1 * 1e-5);
    EXPECT_NEAR(Trace(1), p2, p2 * 1e-5);
    for (Int32 i = 0; i < kPerFrame; ++i) Block(1.0);
    EXPECT_NEAR(Trace(0), p1, p1 * 1e-5);
    EXPECT_NEAR(Trace(1), p2, p2 * 1e-5);  // the minimum of both frames
    EXPECT_NEAR(Trace(2), p1, p1 * 1e-5);
    // Traces hold watts whatever the axis unit.
    Params volts;
    volts.unit = GLQProcessing::VerticalUnitVolt;
    volts.top = 1.0;
    volts.bottom = 0.0;
    Make(volts, GLQProcessing::TraceMax, GLQProcessing::TraceMinHold, GLQProcessing::TraceAverage);
    for (Int32 i = 0; i < kPerFrame; ++i) Block(1.0);
    EXPECT_NEAR(Trace(2), p1, p1 * 1e-5);
}

// The same tone (0.01 W, 0.7071 V rms, 14.14 mA) lands in the row its level gives in each unit.
TEST_F(GLQFlatSpectrum, RowsInEachVerticalUnit) {
    struct UnitCase {
        GLQProcessing::VerticalUnitType unit;
        Real64 top, bottom, level;
    };
    const Real64 volts = std::sqrt(0.01 * 50.0);
    const UnitCase cases[] = {{GLQProcessing::VerticalUnitdBm, 20, -120, 10.0},
                              {GLQProcessing::VerticalUnitWatt, 0.011, 0.0, 0.01},
                              {GLQProcessing::VerticalUnitVolt, 1.0, 0.0, volts},
                              {GLQProcessing::VerticalUnitAmp, 0.02, 0.0, volts / 50.0}};
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.unit);
        Params p;
        p.unit = c.unit;
        p.top = c.top;
        p.bottom = c.bottom;
        Make(p, GLQProcessing::TraceMax, GLQProcessing::TraceMin, GLQProcessing::TraceAverage);
        Block(1.0);
        DSPL::MatReal32 bitmap;
        ASSERT_TRUE(glq->GetSpectrumBitmap(bitmap));
        const Real64 h = (c.top - c.bottom) / 200;
        EXPECT_EQ(HitRow(bitmap, 400), static_cast<Int32>((c.top + h / 2 - c.level) / h));
    }
}

// Several points per column add up in one cell; the reader sees the count per point.
TEST_F(GLQFlatSpectrum, BitmapIsNormalisedByThePointsPerColumn) {
    Params p;
    p.tppbp = 3;
    Make(p, GLQProcessing::TraceMax, GLQProcessing::TraceMin, GLQProcessing::TraceAverage);
    VecReal32 untouched(3);
    untouched.Set(7.0f, 3);
    EXPECT_FALSE(glq->GetSpectrumBitmap(untouched));  // nothing processed yet
    EXPECT_EQ(untouched.GetSize(), 3);
    EXPECT_EQ(untouched[0], 7.0f);
    Block(0.01);  // -30 dBm: row 60 of the 0 .. -100 dBm axis
    Block(0.01);
    VecReal32 flat;
    ASSERT_TRUE(glq->GetSpectrumBitmap(flat));
    ASSERT_EQ(flat.GetSize(), 801 * 201);
    EXPECT_EQ(flat[60 * 801 + 400], 2.0f);  // 3 points x 2 blocks in the cell, per point 2
}

TEST(GLQBitmap, TraceIndexIsChecked) {
    auto glq = MakeEngine(Params());
    VecReal32 out;
    ExpectRejected([&] { glq->GetSpectrumTrace(3, out); }, "invalid trace index");
    ExpectRejected([&] { glq->GetSpectrumTrace(-1, out); }, "invalid trace index");
    EXPECT_FALSE(glq->GetSpectrumTrace(0, out));
}

TEST(GLQBitmap, DecimationCombinesGroupsAndDropsTheRemainder) {
    GLQProcessing glq;
    VecReal32 src(10), dst;
    const Real32 values[] = {1, 5, 3, -2, 8, 0, 4, 4, 4, 100};
    for (Int32 i = 0; i < 10; ++i) src[i] = values[i];
    glq.DecimSpectrum(dst, src, GLQProcessing::TraceAverage, 3);
    ASSERT_EQ(dst.GetSize(), 3);
    EXPECT_FLOAT_EQ(dst[0], 3.0f);
    EXPECT_FLOAT_EQ(dst[1], 2.0f);
    EXPECT_FLOAT_EQ(dst[2], 4.0f);
    glq.DecimSpectrum(dst, src, GLQProcessing::TraceMaxHold, 3);
    EXPECT_EQ(dst[0], 5.0f);
    EXPECT_EQ(dst[1], 8.0f);
    glq.DecimSpectrum(dst, src, GLQProcessing::TraceMin, 3);
    EXPECT_EQ(dst[1], -2.0f);
    EXPECT_EQ(dst[2], 4.0f);
    for (auto t : {GLQProcessing::TraceAverage, GLQProcessing::TraceMax, GLQProcessing::TraceMinHold}) {
        glq.DecimSpectrum(dst, src, t, 1);
        EXPECT_TRUE(dst == src);
    }
}

// The polynomial dBm conversion of the bitmap path against the library's vector conversion.
TEST(GLQBitmap, FastDbmConversionAgreesWithTheLibrary) {
    std::vector<Real32> in;
    for (Real64 e = -44.0; e <= 37.0; e += 0.0137) in.push_back(static_cast<Real32>(std::pow(10.0, e)));
    for (Real32 special : {0.0f, -0.0f, -1.0f, 1e-39f, 1e-45f, std::numeric_limits<Real32>::infinity(),
                           std::numeric_limits<Real32>::quiet_NaN(), std::numeric_limits<Real32>::max()}) {
        in.push_back(special);
    }
    const Int32 n = static_cast<Int32>(in.size());
    VecReal32 src, ref;
    src.Import(in.data(), n);
    DSPL::UnitConversion::Watt2dBm(ref, src);
    std::vector<Real32> fast(n);
    DSPL::glq::WattToDbm(in.data(), fast.data(), n);
    for (Int32 i = 0; i < n; ++i) {
        if (std::isnan(ref[i])) {
            EXPECT_TRUE(std::isnan(fast[i])) << in[i];
        } else if (std::isinf(ref[i])) {
            EXPECT_EQ(fast[i], ref[i]) << in[i];
        } else {
            // A few single-precision steps of the result (3e-5 dB at 300 dB).
            EXPECT_NEAR(fast[i], ref[i], 2e-5 + 2e-7 * std::fabs(ref[i])) << in[i];
        }
    }
}

}  // namespace

namespace {

Real32 FloatStep(Real32 x) { return std::nextafter(std::fabs(x), std::numeric_limits<Real32>::infinity()) - std::fabs(x); }

// The explicit AVX2 dBm conversion against the plain loop: the same polynomial, with fused
// multiply-adds, so within a few float steps; the powers the polynomial does not cover (placed
// both in the vector part and in the tail) take the library logarithm in both, to the bit.
TEST(GLQKernelsSimd, DbmConversionFollowsThePlainLoop) {
    if (!DSPL::CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::vector<Real32> src;
    for (Real64 e = -44.0; e <= 37.0; e += 0.0937) src.push_back(static_cast<Real32>(std::pow(10.0, e)));
    const Real32 special[] = {0.0f, -0.0f, -1.0f, 1e-39f, 1e-45f, std::numeric_limits<Real32>::infinity(),
                              std::numeric_limits<Real32>::quiet_NaN(), std::numeric_limits<Real32>::max()};
    for (std::size_t i = 0; i < std::size(special); ++i) src[5 + 97 * i] = special[i];
    const Int32 total = static_cast<Int32>(src.size());
    for (int offset = 0; offset < 3; ++offset) {
        for (Int32 len : {1, 7, 8, 15, 16, 17, 31, 40, total - 3}) {
            std::vector<Real32> a(len + 4, 77.0f), b(len + 4, 77.0f);
            DSPL::glq::plain::WattToDbm(src.data() + offset, a.data() + offset, len);
            DSPL::glq::avx2::WattToDbm(src.data() + offset, b.data() + offset, len);
            for (Int32 i = 0; i < len + 4; ++i) {
                const Real32 x = a[i], y = b[i];
                if (std::isnan(x) || std::isinf(x)) {
                    EXPECT_TRUE(std::memcmp(&x, &y, sizeof x) == 0) << i << " len " << len;
                } else {
                    EXPECT_LE(std::fabs(x - y), 4.0f * FloatStep(x) + 2e-6f) << i << " len " << len << " offset " << offset;
                }
            }
        }
    }
}

// Hits through the AVX2 path and the plain loop land in the same cells with the same sums:
// points on and off the bitmap (below row 0), widths with and without a tail, several points
// per column (the plain loop in both), a bitmap that already holds counts.
TEST(GLQKernelsSimd, HitsMatchThePlainLoop) {
    if (!DSPL::CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 gen(5);
    const Int32 height = 13;
    std::uniform_int_distribution<Int32> row(-3, height - 1);
    for (Int32 perColumn : {1, 3}) {
        for (Int32 width : {1, 7, 8, 9, 24, 61}) {
            std::vector<Int32> rows(static_cast<std::size_t>(width * perColumn));
            for (Int32& r : rows) r = row(gen);
            std::vector<Real32> a(static_cast<std::size_t>(width * height)), b;
            for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Real32>(i % 5) * 0.5f;
            b = a;
            std::vector<Real32> expect = a;
            for (Int32 j = 0; j < width * perColumn; ++j) {
                if (rows[j] >= 0) expect[static_cast<std::size_t>(rows[j] * width + j / perColumn)] += 1.0f;
            }
            DSPL::glq::plain::AccumulateHits(rows.data(), width, perColumn, a.data());
            DSPL::glq::avx2::AccumulateHits(rows.data(), width, perColumn, b.data());
            EXPECT_EQ(a, expect) << "width " << width << " per column " << perColumn;
            EXPECT_EQ(b, expect) << "width " << width << " per column " << perColumn;
        }
    }
}

// The transform bank's radix-7 step: each row's Q-point DFT holds the bins of the 7Q-point DFT
// of the block where SevenRowIndex says (rows 4 to 6 one bin on, across the wrap too), for
// blocks of one, some and all seven chunks and rows with and without a vector tail; the plain
// loops and the AVX2 versions both. The reordering to power takes every bin from there.
TEST(GLQKernelsSimd, SevenRowSplitGivesTheDftBins) {
    using DSPL::Cplx32;
    using Ref = std::complex<Real64>;
    const bool simd = DSPL::CpuHasAvx2();
    std::mt19937 gen(11);
    std::normal_distribution<Real32> noise(0.0f, 1.0f);
    for (Int32 Q : {5, 37, 64}) {
        const Int32 L = 7 * Q;
        std::vector<Cplx32> tw(static_cast<std::size_t>(3 * Q));
        for (Int32 p = 1; p <= 3; ++p) {
            for (Int32 j = 0; j < Q; ++j) {
                const Ref w = std::polar(1.0, -2.0 * M_PI * j * p / L);
                tw[static_cast<std::size_t>((p - 1) * Q + j)] = Cplx32(static_cast<Real32>(w.real()), static_cast<Real32>(w.imag()));
            }
        }
        for (Int32 chunks : {1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "Q " << Q << " chunks " << chunks);
            std::vector<Cplx32> y(static_cast<std::size_t>(chunks * Q));
            for (Cplx32& v : y) v = Cplx32(noise(gen), noise(gen));
            std::vector<Ref> want(L);
            Real64 peak = 0.0;
            for (Int32 k = 0; k < L; ++k) {
                for (Int32 n = 0; n < chunks * Q; ++n) want[k] += Ref(y[n].re, y[n].im) * std::polar(1.0, -2.0 * M_PI * ((Int64(n) * k) % L) / L);
                peak = std::max(peak, std::abs(want[k]));
            }
            for (int path = 0; path < (simd ? 2 : 1); ++path) {
                std::vector<Cplx32> rows(static_cast<std::size_t>(L));
                if (path == 0) DSPL::glq::plain::SplitSeven(y.data(), Q, chunks, tw.data(), rows.data());
                if (path == 1) DSPL::glq::avx2::SplitSeven(y.data(), Q, chunks, tw.data(), rows.data());
                std::vector<Ref> bins(static_cast<std::size_t>(L));  // the rows' DFTs, in double
                for (Int32 r = 0; r < 7; ++r) {
                    for (Int32 m = 0; m < Q; ++m) {
                        for (Int32 j = 0; j < Q; ++j) {
                            const Cplx32 v = rows[static_cast<std::size_t>(r * Q + j)];
                            bins[static_cast<std::size_t>(r * Q + m)] += Ref(v.re, v.im) * std::polar(1.0, -2.0 * M_PI * ((j * m) % Q) / Q);
                        }
                    }
                }
                Real64 err = 0.0;
                for (Int32 k = 0; k < L; ++k) err = std::max(err, std::abs(bins[DSPL::glq::SevenRowIndex(k, Q)] - want[k]));
                EXPECT_LT(err / peak, 1e-6) << "path " << path;
            }

            // Made from windowed real samples and factors on the fly, the last chunk filled all
            // but three points, a few points or one (the points beyond leave it out): the rows
            // of the stored product, and the same windowed samples left behind.
            for (Int32 n : {chunks * Q - 3, (chunks - 1) * Q + std::min(6, Q), (chunks - 1) * Q + 1}) {
                if (n < 1 || n <= (chunks - 1) * Q) continue;
                SCOPED_TRACE(testing::Message() << "n " << n);
                std::vector<Real32> x(static_cast<std::size_t>(n)), window(x.size());
                std::vector<Cplx32> pre(x.size()), product(static_cast<std::size_t>(chunks * Q));
                for (Int32 i = 0; i < n; ++i) {
                    x[i] = noise(gen);
                    window[i] = 0.5f + 0.25f * noise(gen);
                    pre[i] = Cplx32(noise(gen), noise(gen));
                    product[i] = Cplx32(x[i] * window[i] * pre[i].re, x[i] * window[i] * pre[i].im);
                }
                std::vector<Cplx32> stored(static_cast<std::size_t>(L));
                DSPL::glq::plain::SplitSeven(product.data(), Q, chunks, tw.data(), stored.data());
                Real64 scale = 0.0;
                for (const Cplx32& v : stored) scale = std::max(scale, static_cast<Real64>(std::hypot(v.re, v.im)));
                for (int path = 0; path < (simd ? 2 : 1); ++path) {
                    std::vector<Real32> xw = x;
                    std::vector<Cplx32> scratch(product.size()), rows(static_cast<std::size_t>(L));
                    if (path == 0) {
                        DSPL::glq::plain::PremultiplySplitSeven(xw.data(), window.data(), pre.data(), n, Q, chunks, tw.data(),
                                                                scratch.data(), rows.data());
                    } else {
                        DSPL::glq::avx2::PremultiplySplitSeven(xw.data(), window.data(), pre.data(), n, Q, chunks, tw.data(),
                                                               scratch.data(), rows.data());
                    }
                    Real64 err = 0.0;
                    for (Int32 i = 0; i < L; ++i) err = std::max(err, static_cast<Real64>(std::hypot(rows[i].re - stored[i].re, rows[i].im - stored[i].im)));
                    EXPECT_LT(err / scale, 1e-6) << "path " << path;
                    for (Int32 i = 0; i < n; ++i) ASSERT_EQ(xw[i], x[i] * window[i]) << i << " path " << path;
                }
            }

            std::vector<Cplx32> rows(static_cast<std::size_t>(L));
            for (Cplx32& v : rows) v = Cplx32(noise(gen), noise(gen));
            std::vector<Real32> gain(static_cast<std::size_t>(L));
            for (Real32& g : gain) g = 0.5f + std::fabs(noise(gen));
            for (Int32 n : {1, L - 60, L - 3, L}) {
                if (n < 1) continue;
                for (int path = 0; path < (simd ? 2 : 1); ++path) {
                    std::vector<Real32> power(static_cast<std::size_t>(L) + 1, -1.0f);
                    if (path == 0) DSPL::glq::plain::InterleaveSevenPower(rows.data(), Q, gain.data(), power.data(), n);
                    if (path == 1) DSPL::glq::avx2::InterleaveSevenPower(rows.data(), Q, gain.data(), power.data(), n);
                    for (Int32 k = 0; k < n; ++k) {
                        const Cplx32 v = rows[DSPL::glq::SevenRowIndex(k, Q)];
                        const Real32 want = (v.re * v.re + v.im * v.im) * gain[k];
                        ASSERT_NEAR(power[k], want, 1e-6f * want) << "k " << k << " n " << n << " path " << path;
                    }
                    EXPECT_EQ(power[n], -1.0f) << "n " << n << " path " << path;
                }
            }
        }
    }
}

}  // namespace
