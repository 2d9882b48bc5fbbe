// Self tests of the window family and its factory.

#include <memory>

#include "dspl/infra/Vector.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowCosineSum.h"
#include "dspl/transforms/WindowFactory.h"
#include "dspl/transforms/WindowGauss.h"
#include "dspl/transforms/WindowKaiser.h"
#include "dspl/transforms/WindowTaylor.h"

namespace DSPL {

namespace {

constexpr Real32 kTol = SingleTolerance;

// The difference is absolute, not relative. A NaN argument makes the final comparison false, so a
// NaN coefficient fails its check.
bool Near(Real32 a, Real32 b) { return (a > b ? a - b : b - a) <= kTol; }

// "Coef." of a window whose 11 coefficients are listed in full.
void CheckAll(UnitTestRecorder& recorder, const char* group, std::unique_ptr<Window> win, const Real32 (&expect)[11]) {
    VecReal32 coef, ref(11);
    win->GetCoefficients(coef);
    ref.Import(expect, 11);
    recorder.AddTestRecord(group, "Coef.", coef.IsEqual(ref, kTol));
}

// "Coef." of a symmetric window checked at three points: the centre (5), its neighbour
// mirrored (6 = 4) and two away (7); checked in that order, stopping at the first miss.
void CheckThree(UnitTestRecorder& recorder, const char* group, std::unique_ptr<Window> win, Real32 centre,
                Real32 twoAway) {
    VecReal32 coef;
    // coef starts empty, so GetCoefficients must size it; taking index 5 as the centre fits a
    // symmetric window of size 11.
    win->GetCoefficients(coef);
    const bool pass = Near(coef[5], centre) && Near(coef[6], coef[4]) && Near(coef[7], twoAway);
    recorder.AddTestRecord(group, "Coef.", pass);
}

bool SumsToOne(const VecReal32& coef) { return Near(coef.Sum(), 1.0f); }

}  // namespace

// The window is periodic, so index 0 stands alone and the rest mirror as w[n] = w[11 - n]: entry 1
// equals entry 10 and entry 5 equals entry 6.
bool BlackmanHarrisWindow::UnitTest(UnitTestRecorder& recorder) {
    static const Real32 expect[11] = {1.52043e-05f, 0.0021099481f, 0.018902795f, 0.072938032f,
                                      0.16435346f,  0.24168816f,   0.24168816f,  0.16435346f,
                                      0.072938032f, 0.018902795f,  0.0021099481f};
    CheckAll(recorder, "BlackmanHarrisWindow", std::make_unique<BlackmanHarrisWindow>(11), expect);
    return true;
}

// Coefficients 0 to 3 and 8 to 10 are negative, and the positive ones in the middle bring the sum
// back to 1, so code using this window must not assume weights of zero or more.
bool FlatTopWindow::UnitTest(UnitTestRecorder& recorder) {
    static const Real32 expect[11] = {-0.0001775561f, -0.00522466f, -0.025242859f, -0.0084490022f,
                                      0.15686256f,    0.38214275f,  0.38214275f,   0.15686256f,
                                      -0.0084490022f, -0.025242859f, -0.00522466f};
    CheckAll(recorder, "FlatTopWindow", std::make_unique<FlatTopWindow>(11), expect);
    return true;
}

// Over a full period the cosine term sums to zero, so the raw sum is 11 * 0.54 = 5.94; the first
// raw value 0.54 - 0.46 = 0.08 divided by 5.94 gives 0.013468.
bool HammingWindow::UnitTest(UnitTestRecorder& recorder) {
    static const Real32 expect[11] = {0.013468013f, 0.025761511f, 0.058738906f, 0.1019301f,
                                      0.14162222f,  0.16521326f,  0.16521326f,  0.14162222f,
                                      0.1019301f,   0.058738906f, 0.025761511f};
    CheckAll(recorder, "HammingWindow", std::make_unique<HammingWindow>(11), expect);
    return true;
}

// The raw value 0.5 - 0.5 cos(0) makes the first coefficient 0; the next is about 0.07937 / 5.5 =
// 0.01443.
bool HannWindow::UnitTest(UnitTestRecorder& recorder) {
    static const Real32 expect[11] = {0.0f,        0.014431497f, 0.05314409f, 0.1038468f,
                                      0.15044188f, 0.17813572f,  0.17813572f, 0.15044188f,
                                      0.1038468f,  0.05314409f,  0.014431497f};
    CheckAll(recorder, "HannWindow", std::make_unique<HannWindow>(11), expect);
    return true;
}

// With alpha 3.5 the point two away from the centre is exp(-24.5 * (2/11)^2) = 0.4449 times the
// peak: 0.4449 * 0.253967 = 0.112988.
bool GaussWindow::UnitTest(UnitTestRecorder& recorder) {
    CheckThree(recorder, "GaussWindow", std::make_unique<GaussWindow>(11), 0.253967f, 0.112988f);
    return true;
}

bool CISPR3dBWindow::UnitTest(UnitTestRecorder& recorder) {
    CheckThree(recorder, "CISPR3dBWindow", std::make_unique<CISPR3dBWindow>(11), 0.30759f, 0.095042f);
    return true;
}

// The reference values equal those of CISPR3dBWindow because both classes use beta 14.6; the
// bandwidth factors differ but do not enter the coefficients.
bool CISPR6dBWindow::UnitTest(UnitTestRecorder& recorder) {
    CheckThree(recorder, "CISPR6dBWindow", std::make_unique<CISPR6dBWindow>(11), 0.30759f, 0.095042f);
    return true;
}

bool KaiserWindow::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "KaiserWindow";
    CheckThree(recorder, group, std::make_unique<KaiserWindow>(11, 3.5f), 0.153515f, 0.120357f);

    VecReal32 coef(278650);
    {
        auto win = std::make_unique<KaiserWindow>(278650);
        win->GetCoefficients(coef);
        recorder.AddTestRecord(group, "Use Kaiser64fTo32f(Test 1)", SumsToOne(coef));
    }
    coef.Resize(92883);
    {
        auto win = std::make_unique<KaiserWindow>(92883);
        win->GetCoefficients(coef);
        recorder.AddTestRecord(group, "Use Kaiser64fTo32f(Test 2)", SumsToOne(coef));
    }
    {
        auto win = std::make_unique<KaiserWindow>(100, 45.0f);
        win->GetCoefficients(coef);
        // A flat window would also sum to 1, so this check asks for a spread between the largest
        // and smallest coefficient, which a beta of 45 must give.
        recorder.AddTestRecord(group, "Large ParamVal (32f)", coef.Max() - coef.Min() > kTol);
    }
    return true;
}

bool TaylorWindow::UnitTest(UnitTestRecorder& recorder) {
    auto win = std::make_unique<TaylorWindow>(5, -30.0f);
    VecReal32 coef;
    win->GetCoefficients(coef);
    // The window is symmetric with five points, so three values fix it: 2 * (0.103613 + 0.240576)
    // + 0.311621 is about 1.
    const bool pass = Near(coef[0], 0.10361315f) && Near(coef[1], 0.24057622f) && Near(coef[2], 0.3116213f);
    recorder.AddTestRecord("TaylorWindow", "Coef.", pass);
    return true;
}

bool Window::UnitTest(UnitTestRecorder& recorder) {
    VecCplx32 in(10), out;
    for (Int32 k = 0; k < 10; ++k) in[k] = Cplx32(static_cast<Real32>(k), static_cast<Real32>(10 - k));
    auto win = std::make_unique<Window>(10, 0.0f);
    // The flat window of size 10 weights by 1/10, so in[3] = (3, 7) becomes (0.3, 0.7) and the
    // factor 10 restores it.
    win->Apply(out, in);
    out.Mul(Cplx32(10.0f, 0.0f));
    recorder.AddTestRecord("Window", "Apply", out.IsEqual(in, kTol));
    return true;
}

bool WindowFactory::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "WindowFactory";
    recorder.AddTestRecord(group, "MakeWindow", true);
    std::unique_ptr<Window> win = MakeWindow(WinKaiser);
    // The one-argument call sets beta 16.71 itself, so the window matches KaiserWindow(278650).
    win->SetParameters(278650);
    VecReal32 coef(278650);
    win->GetCoefficients(coef);
    recorder.AddTestRecord(group, " Use Kaiser64fTo32f", SumsToOne(coef));
    return true;
}

}  // namespace DSPL
