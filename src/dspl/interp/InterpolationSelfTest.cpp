// Self tests of the interpolation family and its factory.

#include <cmath>

#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Interpolation.h"
#include "dspl/interp/InterpolationFactory.h"
#include "dspl/interp/NearestInterpolation.h"
#include "dspl/interp/Spline.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

namespace {

// The index counts query points, not knots: in RunKnotCase index 50 stands for 0.9 + 0.1 * 50 =
// 5.9.
struct Expected {
    Int32 index;
    Real64 value;
};

// Knots 1, 3, 5, 9, 14, 15 with values 0, 1, -1, 4, 10, 0, evaluated at 0.9, 1.0, ..., 15.1 by
// a new object of the class; the case passes when every listed element is within tol.
template <typename Interp, Int32 N>
void RunKnotCase(UnitTestRecorder& recorder, const char* group, const Expected (&expected)[N], Real32 tol) {
    const Real64 kx[6] = {1, 3, 5, 9, 14, 15};
    const Real64 ky[6] = {0, 1, -1, 4, 10, 0};
    VecReal64 x, y, xi(143), yi;
    x.Import(kx, 6);
    y.Import(ky, 6);
    // The first point, 0.9, lies below the first knot and the last, 15.1, above the last knot, so
    // both extensions beyond the table are covered.
    for (Int32 i = 0; i < 143; ++i) xi[i] = 0.9 + 0.1 * i;
    Interpolation* interp = new Interp();
    interp->Interpolate(yi, x, y, xi);
    // The size is tested first, because the loop indexes yi and must not run on a result of
    // another length.
    bool pass = yi.GetSize() == 143;
    for (Int32 k = 0; k < N && pass; ++k) {
        pass = std::fabs(yi[expected[k].index] - expected[k].value) <= static_cast<Real64>(tol);
    }
    recorder.AddTestRecord(group, "Interpolate", pass);
    delete interp;
}

}  // namespace

// Results are reported through the recorder; the return value is true whether or not the case
// passes.
bool Interpolation::UnitTest(UnitTestRecorder& recorder) {
    // At 0.9 the first slope 0.5 gives -0.1 * 0.5 = -0.05; at 15.1 the last slope -10 gives 0 +
    // 0.1 * -10 = -1.
    const Expected expected[4] = {{0, -0.05}, {1, 0.0}, {50, 0.125}, {142, -1.0}};
    RunKnotCase<Interpolation>(recorder, "Interpolation", expected, 1e-8f);
    return true;
}

bool NearestInterpolation::UnitTest(UnitTestRecorder& recorder) {
    // Index 11 is the point 2.0, midway between knots 1 and 3; the expected 1.0 is the value of
    // the upper knot.
    const Expected expected[5] = {{0, 0.0}, {1, 0.0}, {11, 1.0}, {50, -1.0}, {142, 0.0}};
    RunKnotCase<NearestInterpolation>(recorder, "NearestInterpolation", expected, 1e-8f);
    return true;
}

bool Spline::UnitTest(UnitTestRecorder& recorder) {
    // The expected values carry six decimals, hence a wider tolerance than in the linear and
    // nearest cases.
    const Expected expected[4] = {{0, -0.094367}, {1, 0.0}, {50, -1.437648}, {142, -1.102918}};
    RunKnotCase<Spline>(recorder, "Spline", expected, 1e-6f);
    return true;
}

bool CubicHermiteInterpolation::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "CubicHermiteInterpolation";
    const auto near = [](Real64 v, Real64 e) { return std::fabs(v - e) <= 1e-5; };
    // One object serves all four cases, so the slope buffer is reused across tables and
    // precisions.
    Interpolation* interp = new CubicHermiteInterpolation();
    VecReal64 x(21), y(21), xi(101), yi;
    VecReal32 x32(21), y32(21), xi32(101), yi32;
    for (Int32 i = 0; i < 21; ++i) {
        x[i] = i / 10.0 - 1.0;
        x32[i] = static_cast<Real32>(i) / 10.0f - 1.0f;
    }
    // Points run from -1 to 0 in steps of 0.01, so every tenth one falls on a knot and index 99 is
    // -0.01.
    for (Int32 j = 0; j < 101; ++j) {
        xi[j] = j / 100.0 - 1.0;
        xi32[j] = static_cast<Real32>(j) / 100.0f - 1.0f;
    }

    for (Int32 i = 0; i < 21; ++i) y[i] = 1.0 / (25.0 * x[i] * x[i] + 1.0);
    interp->Interpolate(yi, x, y, xi);
    recorder.AddTestRecord(group, "Interpolate-I",
                           near(yi[0], 0.0384615) && near(yi[1], 0.039181) && near(yi[99], 0.99655));

    // The double case uses pi rounded to single precision, as the Real32 case does, and both share
    // the same expected values.
    const Real64 pi32 = static_cast<Real64>(3.1415927f);
    for (Int32 i = 0; i < 21; ++i) {
        x[i] = i / 10.0 - 1.0;
        y[i] = std::sin(x[i] * pi32 * 0.5);
    }
    interp->Interpolate(yi, x, y, xi);
    // These are values of the interpolant, not of the sine: at -0.01 the sine is about -0.015707,
    // which is outside the tolerance around -0.01566099.
    recorder.AddTestRecord(group, "Interpolate-II",
                           near(yi[0], -1.0) && near(yi[1], -0.9998088) && near(yi[99], -0.01566099));

    const Real32 tol32 = 1e-5f;
    const auto near32 = [&](Real32 v, Real32 e) { return std::fabs(v - e) <= tol32; };
    for (Int32 i = 0; i < 21; ++i) y32[i] = std::sin(x32[i] * 3.1415927f * 0.5f);
    interp->Interpolate(yi32, x32, y32, xi32);
    recorder.AddTestRecord(group, "Interpolate-II Real32",
                           near32(yi32[0], -1.0f) && near32(yi32[1], -0.9998088f) && near32(yi32[99], -0.01566099f));

    Real32 out = 0.0f;
    // Runs the inherited single-point form, which calls the cubic vector override; -0.99 is the
    // point of index 1 above, so the same value is expected.
    interp->Interpolate(out, x32, y32, -0.99f);
    recorder.AddTestRecord(group, "Interpolate-II Scale", near32(out, -0.9998088f));
    delete interp;
    return true;
}

bool InterpolationFactory::UnitTest(UnitTestRecorder& recorder) {
    InterpolationFactory factory;
    Interpolation* interp = factory.MakeInterpolation(LinearInterpolationType);
    // The null test is stored before the delete, as the pointer must not be used afterwards.
    const bool made = interp != nullptr;
    delete interp;
    recorder.AddTestRecord("InterpolationFactory", "MakeInterpolation", made);
    return true;
}

}  // namespace DSPL
