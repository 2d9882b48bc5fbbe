// Windows: noise and 3 dB bandwidths measured from the coefficients against the bandwidth
// factors and textbook values, unit sum and symmetry, the Kaiser mode/parameter overloads, the
// factory table, the CISPR bands, Taylor side lobes and its parameter checks, and Apply.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "dspl/infra/DSPLException.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowCosineSum.h"
#include "dspl/transforms/WindowFactory.h"
#include "dspl/transforms/WindowGauss.h"
#include "dspl/transforms/WindowKaiser.h"
#include "dspl/transforms/WindowTaylor.h"

using namespace DSPL;

namespace {

std::vector<double> Coefficients(const Window& w) {
    VecReal32 c;
    w.GetCoefficients(c);
    return std::vector<double>(c.GetPtr(0), c.GetPtr(0) + c.GetSize());
}

// |W(f)|^2 of the window at f bins (DTFT of the coefficients).
double PowerAt(const std::vector<double>& w, double f) {
    const double n = static_cast<double>(w.size());
    std::complex<double> acc = 0;
    for (std::size_t i = 0; i < w.size(); ++i) acc += w[i] * std::polar(1.0, -2 * M_PI * f * double(i) / n);
    return std::norm(acc);
}

// Full width in bins where the response falls to `ratio` of its peak power.
double Bandwidth(const std::vector<double>& w, double ratio) {
    const double peak = PowerAt(w, 0);
    double lo = 0, hi = 0.01;
    while (PowerAt(w, hi) > ratio * peak) {
        lo = hi;
        hi += 0.01;
    }
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (PowerAt(w, mid) > ratio * peak ? lo : hi) = mid;
    }
    return lo + hi;  // twice the half width
}

double Enbw(const std::vector<double>& w) {
    double s = 0, s2 = 0;
    for (double x : w) {
        s += x;
        s2 += x * x;
    }
    return static_cast<double>(w.size()) * s2 / (s * s);
}

double Sum(const std::vector<double>& w) {
    double s = 0;
    for (double x : w) s += x;
    return s;
}

}  // namespace

// The bandwidth factor of each window is its 3 dB bandwidth in bins; its noise bandwidth is
// the textbook ENBW of the shape.
TEST(Window, BandwidthsAgreeWithTheFactors) {
    struct Case {
        WindowType type;
        double enbw;  // textbook value (Gauss: from its closed form below)
    } cases[] = {{WinRect, 1.0},         {WinHann, 1.5},       {WinHamming, 1.3628},
                 {WinBlackmanHarris, 2.0044}, {WinFlatTop, 3.7702}, {WinGaussian, 0.0}};
    const Int32 N = 512;
    for (const Case& c : cases) {
        std::unique_ptr<Window> w = WindowFactory::MakeWindow(c.type);
        w->SetParameters(N);
        const auto coef = Coefficients(*w);
        const double enbw = Enbw(coef);
        double expectEnbw = c.enbw;
        if (c.type == WinGaussian) {
            const double a = 3.5;
            // The continuous window g(x) = exp(-2 a^2 x^2) on [-1/2, 1/2] has
            // ENBW = int g^2 / (int g)^2, in closed form through erf.
            const double intG = std::sqrt(M_PI / 2) / a * std::erf(a / std::sqrt(2.0));
            const double intG2 = std::sqrt(M_PI) / (2 * a) * std::erf(a);
            expectEnbw = intG2 / (intG * intG);
        }
        EXPECT_NEAR(enbw, expectEnbw, 1e-4 * expectEnbw) << c.type;
        EXPECT_NEAR(w->GetENBW(), enbw, 1e-5 * enbw) << c.type;
        EXPECT_NEAR(w->GetPowerAdjustIndB(), 10 * std::log10(enbw), 1e-4) << c.type;
        EXPECT_NEAR(Bandwidth(coef, 0.5), w->m_6dBBWParam, 0.006 * w->m_6dBBWParam) << c.type;
    }
    // The Kaiser factors are 3 dB bandwidths of their beta; the CISPR 6 dB window's (of its
    // lowest CISPR band) the 6 dB bandwidth.
    const KaiserWindow normal(N), cispr(N, KaiserWindowModeTag::CISPR);
    EXPECT_NEAR(Bandwidth(Coefficients(normal), 0.5), normal.m_6dBBWParam, 0.003 * normal.m_6dBBWParam);
    EXPECT_NEAR(Bandwidth(Coefficients(cispr), 0.5), cispr.m_6dBBWParam, 0.003 * cispr.m_6dBBWParam);
    std::unique_ptr<Window> cispr6 = WindowFactory::MakeWindow(WinCISPR6dB);
    const float factor6 = cispr6->m_6dBBWParam;
    cispr6->SetParameters(N);
    EXPECT_NEAR(Bandwidth(Coefficients(*cispr6), 0.25), factor6, 0.003 * factor6);
}

TEST(Window, CoefficientsSumToOneAndAreSymmetric) {
    for (Int32 N : {2, 3, 11, 1000, 1001}) {
        std::vector<std::unique_ptr<Window>> periodic, symmetric;
        periodic.push_back(std::make_unique<BlackmanHarrisWindow>(N));
        periodic.push_back(std::make_unique<FlatTopWindow>(N));
        periodic.push_back(std::make_unique<HannWindow>(N));
        periodic.push_back(std::make_unique<HammingWindow>(N));
        symmetric.push_back(std::make_unique<Window>(N, 0.0f));
        symmetric.push_back(std::make_unique<GaussWindow>(N));
        symmetric.push_back(std::make_unique<KaiserWindow>(N));
        symmetric.push_back(std::make_unique<CISPR3dBWindow>(N));
        symmetric.push_back(std::make_unique<CISPR6dBWindow>(N));
        symmetric.push_back(std::make_unique<TaylorWindow>(N));
        for (const auto& w : periodic) {
            const auto c = Coefficients(*w);
            ASSERT_EQ(Int32(c.size()), N);
            EXPECT_NEAR(Sum(c), 1.0, 2e-6) << N;
            EXPECT_NEAR(w->GetNBScaleFactor(), 1.0, 2e-6);
            for (Int32 n = 1; n < N; ++n) EXPECT_EQ(c[n], c[N - n]) << N << " " << n;  // w[N-n] = w[n]
        }
        for (const auto& w : symmetric) {
            const auto c = Coefficients(*w);
            ASSERT_EQ(Int32(c.size()), N);
            EXPECT_NEAR(Sum(c), 1.0, 2e-6) << N;
            for (Int32 n = 0; n < N; ++n) EXPECT_NEAR(c[n], c[N - 1 - n], 1e-7) << N << " " << n;
        }
    }
}

TEST(Window, RectangularAndHannEdgeCases) {
    Window rect(8, 3.0f);
    for (double c : Coefficients(rect)) EXPECT_FLOAT_EQ(c, 1.0f / 8);
    EXPECT_FLOAT_EQ(rect.GetENBW(), 1.0f);
    EXPECT_NEAR(rect.GetPowerAdjustIndB(), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(rect.m_6dBBWParam, 0.89f);

    HannWindow hann(16);
    EXPECT_EQ(Coefficients(hann)[0], 0.0);
    EXPECT_NEAR(hann.GetENBW(), 1.5f, 1e-6);
    HannWindow two(2);
    EXPECT_EQ(Coefficients(two), (std::vector<double>{0.0, 1.0}));
    EXPECT_FLOAT_EQ(two.GetENBW(), 2.0f);
}

// KaiserWindow(N, 0) would be ambiguous (mode 0 or beta 0): an integer second argument does
// not compile, a mode or a float does.
static_assert(!std::is_constructible_v<KaiserWindow, Int32, int>);
static_assert(std::is_constructible_v<KaiserWindow, Int32, KaiserWindowModeTag>);
static_assert(std::is_constructible_v<KaiserWindow, Int32, Real32>);
static_assert(std::is_constructible_v<KaiserWindow, Int32, double>);
static_assert(!std::is_convertible_v<int, KaiserWindowModeTag>);

TEST(Window, KaiserModesAndParameters) {
    const Int32 N = 64;
    KaiserWindow byLength(N), normal(N, KaiserWindowModeTag::Normal), cispr(N, KaiserWindowModeTag::CISPR);
    KaiserWindow byBeta(N, 16.71f), flat(N, 0.0f);
    EXPECT_EQ(Coefficients(byLength), Coefficients(byBeta));
    EXPECT_EQ(Coefficients(normal), Coefficients(byBeta));
    EXPECT_FLOAT_EQ(byLength.m_6dBBWParam, 2.2292f);
    EXPECT_FLOAT_EQ(normal.GetParam(), 16.71f);
    EXPECT_FLOAT_EQ(byBeta.m_6dBBWParam, 0.89f);
    EXPECT_EQ(cispr.GetMode(), KaiserWindowModeTag::CISPR);
    EXPECT_FLOAT_EQ(cispr.m_6dBBWParam, 2.0859f);
    EXPECT_EQ(Coefficients(cispr), Coefficients(KaiserWindow(N, 14.6f)));
    for (double c : Coefficients(flat)) EXPECT_NEAR(c, 1.0 / N, 1e-8);

    // The Kaiser shape itself: w[n] = I0(beta sqrt(1 - (2n/(N-1) - 1)^2)) / I0(beta), scaled.
    const auto c = Coefficients(KaiserWindow(N, 6.0f));
    const double scale = c[N / 2] / std::cyl_bessel_i(0.0, 6.0 * std::sqrt(1 - std::pow(2.0 * (N / 2) / (N - 1) - 1, 2)));
    for (Int32 n = 0; n < N; ++n) {
        const double r = 2.0 * n / (N - 1) - 1;
        EXPECT_NEAR(c[n], scale * std::cyl_bessel_i(0.0, 6.0 * std::sqrt(1 - r * r)), 1e-7) << n;
    }

    // SetParameters(N, mode) switches mode, beta and factor; SetParameters(N, beta) keeps them.
    KaiserWindow w(KaiserWindowModeTag::Normal);
    w.SetParameters(N, KaiserWindowModeTag::CISPR);
    EXPECT_FLOAT_EQ(w.GetParam(), 14.6f);
    EXPECT_FLOAT_EQ(w.m_6dBBWParam, 2.0859f);
    w.SetParameters(N, 3.0f);
    EXPECT_FLOAT_EQ(w.GetParam(), 3.0f);
    EXPECT_FLOAT_EQ(w.m_6dBBWParam, 2.0859f);
    w.SetParameters(N);
    EXPECT_EQ(w.GetMode(), KaiserWindowModeTag::Normal);
    EXPECT_FLOAT_EQ(w.m_6dBBWParam, 2.2292f);
}

TEST(WindowFactory, MakesTheDocumentedWindows) {
    struct Case {
        WindowType type;
        float factor;
        float paramAfterSetN;
        bool (*isClass)(const Window*);
    } cases[] = {
        {WinRect, 0.89f, 0.0f, [](const Window* w) { return typeid(*w) == typeid(Window); }},
        {WinBlackmanHarris, 1.9f, 0.0f, [](const Window* w) { return typeid(*w) == typeid(BlackmanHarrisWindow); }},
        {WinFlatTop, 3.72f, 0.0f, [](const Window* w) { return typeid(*w) == typeid(FlatTopWindow); }},
        {WinHann, 1.44f, 0.0f, [](const Window* w) { return typeid(*w) == typeid(HannWindow); }},
        {WinGaussian, 1.86f, 3.5f, [](const Window* w) { return typeid(*w) == typeid(GaussWindow); }},
        {WinCISPR6dB, 2.9405f, 14.6f, [](const Window* w) { return typeid(*w) == typeid(CISPR6dBWindow); }},
        {WinMil6dB, 2.9405f, 14.6f, [](const Window* w) { return typeid(*w) == typeid(CISPR6dBWindow); }},
        {WinKaiser, 2.2292f, 16.71f, [](const Window* w) { return typeid(*w) == typeid(KaiserWindow); }},
        {WinHamming, 1.3f, 0.0f, [](const Window* w) { return typeid(*w) == typeid(HammingWindow); }},
        {WinCISPR3dB, 2.2292f, 14.6f, [](const Window* w) { return typeid(*w) == typeid(CISPR3dBWindow); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Window> w = WindowFactory::MakeWindow(c.type);
        EXPECT_TRUE(c.isClass(w.get())) << c.type;
        EXPECT_EQ(w->GetSize(), 0);
        EXPECT_FLOAT_EQ(w->m_6dBBWParam, c.factor) << c.type;
        w->SetParameters(32);
        EXPECT_EQ(w->GetSize(), 32);
        EXPECT_FLOAT_EQ(w->GetParam(), c.paramAfterSetN) << c.type;
    }
    // The parameter form: alpha or beta 0 gives a flat window, the others ignore it.
    for (WindowType t : {WinGaussian, WinKaiser, WinCISPR3dB, WinCISPR6dB}) {
        for (double c : Coefficients(*WindowFactory::MakeWindow(t, 16, 0.0f))) EXPECT_NEAR(c, 1.0 / 16, 1e-8) << t;
    }
    EXPECT_EQ(Coefficients(*WindowFactory::MakeWindow(WinHann, 16, 7.0f)), Coefficients(HannWindow(16)));
    EXPECT_EQ(Coefficients(*WindowFactory::MakeWindow(WinGaussian, 16, 3.5f)), Coefficients(GaussWindow(16)));
}

TEST(Window, Cispr6dBFactorFollowsTheBand) {
    struct Case {
        double freq;
        float factor;
    } cases[] = {{9000, 2.9605f},
                 {std::nextafter(9000.0, 1e9), 2.9405f},
                 {150000, 2.9405f},
                 {std::nextafter(150000.0, 1e9), 2.8405f},
                 {30000000, 2.8405f},
                 {std::nextafter(30000000.0, 1e9), 2.9605f},
                 {-1, 2.9605f},
                 {std::numeric_limits<double>::quiet_NaN(), 2.9605f}};
    CISPR6dBWindow w;
    EXPECT_FLOAT_EQ(w.m_6dBBWParam, 2.9405f);
    for (const Case& c : cases) {
        w.Set6dBBWParam(c.freq);
        EXPECT_FLOAT_EQ(w.m_6dBBWParam, c.factor) << c.freq;
    }
    // No other window reacts.
    HannWindow hann(8);
    hann.Set6dBBWParam(1e5);
    EXPECT_FLOAT_EQ(hann.m_6dBBWParam, 1.44f);
}

// Taylor: nbar - 1 side lobes near the design level, and the parameter checks.
TEST(Window, TaylorSideLobesAndParameterChecks) {
    const Int32 N = 256;
    TaylorWindow w(N, -30.0f);
    const auto c = Coefficients(w);
    const double peak = PowerAt(c, 0);
    // Past the main lobe (about 1.6 bins wide each side for -30 dB, nbar 4) the highest lobe
    // is the design level.
    double highest = 0;
    for (double f = 2.0; f < 20; f += 0.01) highest = std::max(highest, PowerAt(c, f));
    EXPECT_NEAR(10 * std::log10(highest / peak), -30.0, 0.7);

    // -30 dB fits nbar 4 (2 A^2 + 0.5 = 3.98), -31 dB does not; positive levels never do.
    EXPECT_NO_THROW(TaylorWindow(8, -30.0f, 4));
    for (float sll : {-31.0f, 3.0f}) {
        TaylorWindow t(8);
        try {
            t.SetParameters(8, sll, 4);
            ADD_FAILURE() << sll;
        } catch (const DSPLException& e) {
            EXPECT_EQ(e.GetErrorCode(), DSPLErrorCode::InvalidInputParameter);
            EXPECT_STREQ(e.GetMessage(), "invalid input parameter");
        }
        // The parameters are stored and the coefficients left at 1.
        EXPECT_FLOAT_EQ(t.GetParam(), sll);
        EXPECT_EQ(t.GetNbar(), 4);
        for (double v : Coefficients(t)) EXPECT_EQ(v, 1.0);
    }
    EXPECT_NO_THROW(TaylorWindow(8, -31.0f, 5));
    EXPECT_FLOAT_EQ(TaylorWindow(8).m_6dBBWParam, 0.0f);
    EXPECT_FLOAT_EQ(TaylorWindow(8, -25.0f).m_6dBBWParam, 0.89f);
}

TEST(Window, ApplyMultipliesRealAndImaginaryParts) {
    HammingWindow w(5);
    const auto c = Coefficients(w);
    VecCplx32 x(5), y;
    VecReal32 r(5), ry;
    VecReal64 d(5), dy;
    for (Int32 i = 0; i < 5; ++i) {
        x[i] = Cplx32(float(i + 1), float(-2 * i));
        r[i] = float(i) - 1.5f;
        d[i] = 0.1 * i;
    }
    w.Apply(y, x);
    w.Apply(ry, r);
    w.Apply(dy, d);
    VecCplx32 inPlace(x);
    w.Apply(inPlace);
    for (Int32 i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(y[i].re, x[i].re * float(c[i]));
        EXPECT_FLOAT_EQ(y[i].im, x[i].im * float(c[i]));
        EXPECT_EQ(inPlace[i], y[i]);
        EXPECT_FLOAT_EQ(ry[i], r[i] * float(c[i]));
        EXPECT_DOUBLE_EQ(dy[i], d[i] * c[i]);
    }
}

TEST(WindowDeath, Preconditions) {
    VecCplx32 x(4), y;
    VecReal32 r(4);
    EXPECT_DEATH(HannWindow(1), "size >1");
    EXPECT_DEATH(Window(1, 0.0f), "size >1");
    EXPECT_DEATH(KaiserWindow(KaiserWindowModeTag::Normal).SetParameters(1), "size >1");
    EXPECT_DEATH(HannWindow(5).Apply(y, x), "m_size==src.GetSize\\(\\)");
    EXPECT_DEATH(HannWindow(5).Apply(x), "m_size==srcDst.GetSize\\(\\)");
    EXPECT_DEATH(HannWindow(5).Apply(r, r), "m_size==src.GetSize\\(\\)");
    EXPECT_DEATH(WindowFactory::MakeWindow(static_cast<WindowType>(9)), "false");
}
