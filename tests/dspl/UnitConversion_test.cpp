// Unit conversions against 50-ohm physics computed here from first principles (P = V^2 / R,
// I = V / R, free-space impedance 120 pi ohm), the deliberate scalar/vector differences, the
// zero guard of the vector logarithms, aliasing and preconditions; and the exported self test.

#include "dspl/math/UnitConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "dspl/selftest/UnitTestRecorder.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

using namespace DSPL;
using UC = UnitConversion;

namespace {

constexpr double kR = 50.0;  // reference impedance, ohm

// Independent references (double precision, textbook definitions).
double WattsOfDbm(double dbm) { return 1e-3 * std::pow(10.0, dbm / 10.0); }
// 1 W is 1000 times the 1 mW reference, which gives 30 dBm.
double DbmOfWatts(double w) { return 10.0 * std::log10(w / 1e-3); }
// From P = V^2 / R: 0.02 W gives sqrt(0.02 * 50) = 1 V rms.
double VrmsOfWatts(double w) { return std::sqrt(w * kR); }
// Amplitudes take the factor 20, since power goes with their square; both arguments must be in the
// same unit.
double DbOf(double amplitude, double reference) { return 20.0 * std::log10(amplitude / reference); }
// About 51.53 dB, the distance between an electric level in dBuV/m and the matching magnetic level
// in dBuA/m.
double FreeSpaceDb() { return 20.0 * std::log10(120.0 * std::numbers::pi); }

// The kind selects the tolerance: absolute for levels, because a level near 0 dB would leave a
// relative tolerance no room, and relative for linear quantities, whose sizes span many decades.
enum Kind { kDb, kLinear };  // what the result is: a level in dB, or a linear quantity

// One row of the conversion table: the four overloads of one conversion, the independent formula
// they are held to and the inputs fed to all of them. The reference is a std::function because
// some formulas capture a unit constant, which a plain function pointer cannot hold.
struct Conversion {
    const char* name;
    double (*f64)(double);
    float (*f32)(float);
    void (*v64)(VecReal64&, const VecReal64&);
    void (*v32)(VecReal32&, const VecReal32&);
    Kind kind;
    std::function<double(double)> reference;
    std::vector<double> inputs;
};

// Expands to the first five initializers of a Conversion, so the order here must follow the member
// order of that struct. Each static_cast picks one overload; the bare name of an overloaded
// function has no single type to convert from.
#define UC_FORMS(fn)                                                                            \
    #fn, static_cast<double (*)(double)>(&UC::fn), static_cast<float (*)(float)>(&UC::fn),       \
        static_cast<void (*)(VecReal64&, const VecReal64&)>(&UC::fn),                            \
        static_cast<void (*)(VecReal32&, const VecReal32&)>(&UC::fn)

// Builds the table that drives AllFormsMatchFiftyOhmPhysics. Inputs of the logarithmic conversions
// stay above zero, because there the scalar forms stop on an assertion while the vector forms
// return a floor value. A new conversion needs one row here to be checked in all four forms.
std::vector<Conversion> Conversions() {
    // The lambdas capture these by value, so the returned functions remain valid after this
    // function has ended.
    const double uV = 1e-6, mA = 1e-3, uA = 1e-6;
    return {
        {UC_FORMS(VoltageRatio2dB), kDb, [](double x) { return 20 * std::log10(x); }, {0.1, 1, 2, 1e3}},
        {UC_FORMS(PowerRatio2dB), kDb, [](double x) { return 10 * std::log10(x); }, {0.1, 1, 2, 1e3}},
        {UC_FORMS(dB2VoltageRatio), kLinear, [](double x) { return std::pow(10.0, x / 20); }, {-40, -3, 0, 6, 60}},
        {UC_FORMS(dB2PowerRatio), kLinear, [](double x) { return std::pow(10.0, x / 10); }, {-40, -3, 0, 6, 60}},
        {UC_FORMS(Watt2dBm), kDb, DbmOfWatts, {1e-9, 1e-3, 0.02, 1, 10}},
        {UC_FORMS(dBm2Watt), kLinear, WattsOfDbm, {-90, -30, 0, 13, 30}},
        {UC_FORMS(dBW2dBm), kDb, [](double x) { return DbmOfWatts(std::pow(10.0, x / 10)); }, {-60, 0, 10}},
        {UC_FORMS(dBm2dBW), kDb, [](double x) { return 10 * std::log10(WattsOfDbm(x)); }, {-60, 0, 10}},
        {UC_FORMS(dBuW2dBm), kDb, [](double x) { return DbmOfWatts(1e-6 * std::pow(10.0, x / 10)); }, {-60, 0, 10}},
        {UC_FORMS(dBm2dBuW), kDb, [](double x) { return 10 * std::log10(WattsOfDbm(x) / 1e-6); }, {-60, 0, 10}},
        {UC_FORMS(Volt2dBm), kDb, [](double v) { return DbmOfWatts(v * v / kR); }, {1e-6, 0.2236068, 1, 7.07}},
        {UC_FORMS(dBm2Volt), kLinear, [](double x) { return VrmsOfWatts(WattsOfDbm(x)); }, {-100, 0, 13.0103, 30}},
        {UC_FORMS(PeakVolt2dBm), kDb, [](double vp) { return DbmOfWatts((vp / std::sqrt(2.0)) * (vp / std::sqrt(2.0)) / kR); },
         {0.01, 0.31622776601683794, 1}},
        {UC_FORMS(dBm2PeakVolt), kLinear, [](double x) { return std::sqrt(2.0) * VrmsOfWatts(WattsOfDbm(x)); }, {-50, 0, 20}},
        {UC_FORMS(Volt2Watt), kLinear, [](double v) { return v * v / kR; }, {0, 0.5, 1, 10}},
        {UC_FORMS(Watt2Volt), kLinear, VrmsOfWatts, {0, 0.001, 0.02, 2}},
        {UC_FORMS(dBm2dBV), kDb, [](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)), 1.0); }, {-50, 0, 13.0103}},
        {UC_FORMS(dBV2dBm), kDb, [](double x) { return DbmOfWatts(std::pow(std::pow(10.0, x / 20), 2) / kR); }, {-50, 0, 3}},
        {UC_FORMS(dBm2dBmV), kDb, [](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)), 1e-3); }, {-50, 0, 20}},
        {UC_FORMS(dBmV2dBm), kDb, [](double x) { return DbmOfWatts(std::pow(1e-3 * std::pow(10.0, x / 20), 2) / kR); }, {0, 46.99, 60}},
        {UC_FORMS(dBm2dBuV), kDb, [uV](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)), uV); }, {-107, 0, 20}},
        {UC_FORMS(dBuV2dBm), kDb, [uV](double x) { return DbmOfWatts(std::pow(uV * std::pow(10.0, x / 20), 2) / kR); }, {0, 60, 107}},
        {UC_FORMS(dBm2uA), kLinear, [uA](double x) { return VrmsOfWatts(WattsOfDbm(x)) / kR / uA; }, {-60, 0, 10}},
        {UC_FORMS(uA2dBm), kDb, [uA](double i) { return DbmOfWatts(std::pow(i * uA * kR, 2) / kR); }, {1, 4472.136, 1e5}},
        {UC_FORMS(dBm2dBuA), kDb, [uA](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)) / kR, uA); }, {-60, 0, 10}},
        {UC_FORMS(dBuA2dBm), kDb, [uA](double x) { return DbmOfWatts(std::pow(uA * std::pow(10.0, x / 20) * kR, 2) / kR); }, {0, 73, 90}},
        {UC_FORMS(dBm2dBmA), kDb, [mA](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)) / kR, mA); }, {-60, 0, 10}},
        {UC_FORMS(dBmA2dBm), kDb, [mA](double x) { return DbmOfWatts(std::pow(mA * std::pow(10.0, x / 20) * kR, 2) / kR); }, {-20, 0, 13}},
        {UC_FORMS(dBV2Volt), kLinear, [](double x) { return std::pow(10.0, x / 20); }, {-60, 0, 6}},
        {UC_FORMS(Volt2dBV), kDb, [](double v) { return DbOf(v, 1.0); }, {1e-3, 1, 2}},
        {UC_FORMS(dBV2Watt), kLinear, [](double x) { return std::pow(std::pow(10.0, x / 20), 2) / kR; }, {-40, 0, 10}},
        {UC_FORMS(Watt2dBV), kDb, [](double w) { return DbOf(VrmsOfWatts(w), 1.0); }, {1e-6, 0.02, 3}},
        // Field strength: the level at the input (0 dB/m antenna factor); H = E / (120 pi).
        {UC_FORMS(dBm2dBuVm), kDb, [uV](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)), uV); }, {-50, 0}},
        {UC_FORMS(dBuVm2dBm), kDb, [uV](double x) { return DbmOfWatts(std::pow(uV * std::pow(10.0, x / 20), 2) / kR); }, {40, 107}},
        {UC_FORMS(dBm2dBuAm), kDb, [uV](double x) { return DbOf(VrmsOfWatts(WattsOfDbm(x)), uV) - FreeSpaceDb(); }, {-50, 0}},
        {UC_FORMS(dBuAm2dBm), kDb, [uV](double x) { return DbmOfWatts(std::pow(uV * std::pow(10.0, (x + FreeSpaceDb()) / 20), 2) / kR); },
         {0, 55.46}},
        {UC_FORMS(Volts2Amps), kLinear, [](double v) { return v / kR; }, {-1, 0, 1, 3}},
        {UC_FORMS(Amps2Volts), kLinear, [](double i) { return i * kR; }, {-0.02, 0, 0.06}},
        {UC_FORMS(Deg2Rad), kLinear, [](double d) { return d * std::numbers::pi / 180; }, {-90, 0, 45, 180, 360}},
        {UC_FORMS(Rad2Deg), kLinear, [](double r) { return r * 180 / std::numbers::pi; }, {-1, 0, 1, std::numbers::pi}},
    };
}

// Every form of every conversion agrees with the physics. The double constants hold about 13
// significant digits; single precision is held to a couple of single-precision steps.
TEST(UnitConversion, AllFormsMatchFiftyOhmPhysics) {
    // The range-for keeps the returned temporary vector alive for the whole loop, so holding its
    // rows by reference is sound.
    for (const Conversion& c : Conversions()) {
        SCOPED_TRACE(c.name);
        VecReal64 in64(static_cast<Int32>(c.inputs.size()));
        VecReal32 in32(in64.GetSize());
        for (Int32 i = 0; i < in64.GetSize(); ++i) {
            in64[i] = c.inputs[i];
            // Most decimal inputs change slightly in this narrowing; 0.1, for example, becomes
            // about 0.1000000015.
            in32[i] = static_cast<float>(c.inputs[i]);
        }
        // The results start out empty, so each vector form has to size its destination itself. The
        // size assertions below check this before any element is read.
        VecReal64 out64;
        VecReal32 out32;
        c.v64(out64, in64);
        c.v32(out32, in32);
        ASSERT_EQ(out64.GetSize(), in64.GetSize());
        ASSERT_EQ(out32.GetSize(), in64.GetSize());
        for (Int32 i = 0; i < in64.GetSize(); ++i) {
            const double x = c.inputs[i];
            const double ref = c.reference(x);
            // The reference for single precision is evaluated at the already rounded input.
            // Otherwise the rounding of the input would be charged to the conversion as an error.
            const double ref32 = c.reference(static_cast<double>(in32[i]));
            // Levels in dB to an absolute tolerance (single precision: two steps at the ~100 dB
            // of the intermediate sums), linear quantities relative to their size.
            const double tol64 = c.kind == kDb ? 1e-11 : 1e-12 * std::fabs(ref);
            // When a linear reference is 0, both tolerances are 0 as well, so Volt2Watt(0), for
            // instance, must come out as exactly 0.
            const double tol32 = c.kind == kDb ? 1.6e-5 : 4e-7 * std::fabs(ref32);
            EXPECT_NEAR(c.f64(x), ref, tol64) << "scalar at " << x;
            EXPECT_NEAR(c.f32(static_cast<float>(x)), ref32, tol32) << "scalar single at " << x;
            EXPECT_NEAR(out64[i], ref, tol64) << "vector at " << x;
            EXPECT_NEAR(out32[i], ref32, tol32) << "vector single at " << x;
        }
    }
}

// The identities an RF engineer checks first: 0 dBm into 50 ohm.
TEST(UnitConversion, ZeroDbmTextbookLevels) {
    // 1 mW into 50 ohm: sqrt(0.001 * 50) = sqrt(0.05). The checks below pair this computed value
    // with printed textbook figures, so a slip in the test's own formula would show up too.
    const double v = std::sqrt(1e-3 * kR);  // 0.2236068 V rms
    EXPECT_NEAR(UC::dBm2Volt(0.0), v, 1e-13);
    EXPECT_NEAR(UC::dBm2Volt(0.0), 0.2236068, 1e-7);
    EXPECT_NEAR(UC::dBm2dBuV(0.0), 20 * std::log10(v / 1e-6), 1e-12);
    EXPECT_NEAR(UC::dBm2dBuV(0.0), 106.99, 0.001);
    EXPECT_NEAR(UC::dBm2dBmA(0.0), 20 * std::log10(v / kR / 1e-3), 1e-12);
    EXPECT_NEAR(UC::dBm2dBmA(0.0), 13.01, 0.001);
    EXPECT_NEAR(UC::dBm2uA(0.0), v / kR * 1e6, 1e-8);  // 4472.136 uA
    // Subtracting the two levels cancels the power and leaves the field impedance in dB: 106.99 -
    // 55.46 = 51.53.
    EXPECT_NEAR(UC::dBm2dBuV(0.0) - UC::dBm2dBuAm(0.0), 20 * std::log10(120 * std::numbers::pi), 1e-12);
    EXPECT_NEAR(UC::dBm2dBuAm(0.0), 55.463077668525, 1e-11);
    EXPECT_DOUBLE_EQ(UC::dBm2Watt(30.0), 1.0);
    EXPECT_DOUBLE_EQ(UC::Watt2dBm(1.0), 30.0);
    // These four checks are exact: the conversions are pure shifts, and both 30 and 49.5 are
    // represented exactly in binary.
    EXPECT_EQ(UC::dBm2dBW(0.0), -30.0);
    EXPECT_EQ(UC::dBm2dBuW(0.0), 30.0);
    EXPECT_EQ(UC::dBuVm2dBpT(0.0), -49.5);
    EXPECT_EQ(UC::dBpT2dBuVm(-49.5), 0.0);
    EXPECT_NEAR(UC::dBm2PeakVolt(0.0), 0.31622776601683794, 1e-15);
    // Going to peak volts and back must return to 0 dBm; 0.3162 V peak is 0.2236 V rms.
    EXPECT_NEAR(UC::PeakVolt2dBm(UC::dBm2PeakVolt(0.0)), 0.0, 1e-14);
    // 0 dBV is 1 V rms, and 1 / 50 = 0.02 W.
    EXPECT_NEAR(UC::dBV2Watt(0.0), 0.02, 1e-15);
    EXPECT_NEAR(UC::Watt2dBV(0.02), 0.0, 1e-13);
}

// The compatibility figures that differ from the exact physics in the last digits.
TEST(UnitConversion, CompatibilityConstants) {
    // The expected value lies about 5e-14 below pi. Computing the factor from std::numbers::pi
    // instead would change the last digits and break this check.
    EXPECT_EQ(UC::Deg2Rad(180.0), 3.1415926535897403);  // truncated pi/180
    EXPECT_NE(UC::Deg2Rad(180.0), std::numbers::pi);
    // This direction is exact at pi, so the two functions are not perfect inverses: taking 180
    // degrees to radians and back ends slightly below 180.
    EXPECT_EQ(UC::Rad2Deg(std::numbers::pi), 180.0);
    // Scalar Volt2dBm divides by 0.22360679774998, the vector adds 13.01029995663981.
    EXPECT_NEAR(UC::Volt2dBm(1.0), 13.010299956639773, 1e-14);
    VecReal64 one(1), out;
    one[0] = 1.0;
    UC::Volt2dBm(out, one);
    // At 1 V the logarithm is 0, so the result is the added constant itself. It differs from the
    // scalar figure by about 4e-14, more than the 1e-14 allowed above, so the two checks keep the
    // forms apart.
    EXPECT_EQ(out[0], 13.01029995663981);
    // Single-precision dBm2Volt multiplies by the single 0.2236068 widened.
    EXPECT_EQ(UC::dBm2Volt(0.0f), static_cast<float>(static_cast<double>(0.2236068f)));
}

// Vector logarithms map 0 to a finite floor instead of failing.
TEST(UnitConversion, VectorLogarithmsHaveAZeroFloor) {
    // A zero between valid neighbours must not disturb them: 1 still gives exactly 0 dB and 10
    // gives 10 dB.
    VecReal64 p(3), db;
    p[0] = 0;
    p[1] = 1;
    p[2] = 10;
    UC::PowerRatio2dB(db, p);
    // The floor corresponds to a power ratio just under 1e-40, since 10 * log10(1e-40) = -400.
    EXPECT_NEAR(db[0], -400.0000234, 1e-6);
    EXPECT_EQ(db[1], 0.0);
    EXPECT_NEAR(db[2], 10.0, 1e-14);

    // The element is never assigned, so the expected floors below depend on new vector elements
    // starting at zero.
    VecReal64 z(1), out;
    UC::VoltageRatio2dB(out, z);
    // The factor is 20 instead of 10, so the floor doubles: 2 * -400.0000234 = -800.0000468.
    EXPECT_NEAR(out[0], -800.0000468, 1e-6);
    UC::Watt2dBm(out, z);
    // The same -400.0000234 floor with the 30 dB from watts to milliwatts added.
    EXPECT_NEAR(out[0], -370.0000234, 1e-6);

    VecReal32 z32(2), out32;
    // Element 0 keeps its initial zero and meets the floor; element 1 shows that a ratio of 1
    // still gives exactly 0 dB.
    z32[1] = 1;
    UC::PowerRatio2dB(out32, z32);
    EXPECT_NEAR(out32[0], -400.0f, 1e-3f);
    EXPECT_EQ(out32[1], 0.0f);
}

// dst may be src; the empty source of Volts2Amps/Amps2Volts gives an empty result.
TEST(UnitConversion, VectorFormsWorkInPlaceAndOnViews) {
    VecReal32 v(5);
    for (Int32 i = 0; i < 5; ++i) v[i] = static_cast<float>(i + 1);
    v.Truncate(1, 3);  // view of 2, 3, 4
    // Source and destination are the same view, so each element has to be read before it is
    // overwritten, and the conversion must respect the view's offset and length.
    UC::Watt2dBm(v, v);
    ASSERT_EQ(v.GetSize(), 3);
    // Index 0 of the view is the original element 1, with value 2: 3.0103 + 30 = 33.0103 dBm.
    EXPECT_NEAR(v[0], 10 * std::log10(2.0f) + 30, 1e-5);
    EXPECT_NEAR(v[2], 10 * std::log10(4.0f) + 30, 1e-5);

    VecReal64 w(3);
    w[0] = 1;
    w[1] = 2;
    w[2] = 3;
    // Keeps indices 1 to 2, the values 2 and 3, which divided by 50 ohm give 0.04 and 0.06.
    w.Truncate(1, 2);
    UC::Volts2Amps(w, w);
    ASSERT_EQ(w.GetSize(), 2);
    EXPECT_DOUBLE_EQ(w[0], 0.04);
    EXPECT_DOUBLE_EQ(w[1], 0.06);
    // The one-argument form converts the vector in place; 0.06 rad is about 3.438 degrees.
    UC::Rad2Deg(w);
    EXPECT_NEAR(w[1], 0.06 * 180 / std::numbers::pi, 1e-12);

    // The destination starts with four elements and must shrink to none, so that a caller never
    // takes old contents for results.
    VecReal32 empty, out(4);
    UC::Volts2Amps(out, empty);
    EXPECT_EQ(out.GetSize(), 0);
    VecReal64 empty64, out64(2);
    UC::Amps2Volts(out64, empty64);
    EXPECT_EQ(out64.GetSize(), 0);
}

// The patterns match the text of the failed conditions, including their lack of blanks, so
// respelling a condition means changing its pattern. Zero is refused by these logarithms, whereas
// Watt2Volt accepts zero and stops only on negative power.
TEST(UnitConversionDeathTest, ScalarDomainErrorsAreProgrammingErrors) {
    EXPECT_DEATH(UC::Watt2Volt(-1.0f), "powerInWatt>=0");
    EXPECT_DEATH(UC::PowerRatio2dB(0.0), "in>0");
    EXPECT_DEATH(UC::Volt2dBm(0.0f), "in>0");
    VecReal32 empty, out;
    // Unlike Volts2Amps, this conversion does not accept an empty source. The parentheses are
    // escaped because the pattern is a regular expression.
    EXPECT_DEATH(UC::Watt2dBm(out, empty), "GetSize\\(\\)>0");
}

using UnitConversionSelfTest = oxv_test::SelfTestDir;

TEST_F(UnitConversionSelfTest, Passes) { OXV_EXPECT_SELF_TEST(DSPL::UnitConversion::UnitTest); }

// Calls the two precision halves directly, each with its own recorder, so a case missing from one
// cannot be hidden by an extra one in the other.
TEST_F(UnitConversionSelfTest, RecordsFortyFiveCasesPerPrecision) {
    UnitTestRecorder r32, r64;
    UnitConversion::TestReal32(r32);
    UnitConversion::TestReal64(r64);
    EXPECT_EQ(r32.GetNumberOfRecords(), 45);
    EXPECT_EQ(r64.GetNumberOfRecords(), 45);
    EXPECT_STREQ(r64.GetRecords().back().subString, "deg<->rad VecReal64");
    // Index 12 is the thirteenth record, and the blank at the end belongs to the expected text.
    // Together with the last record above, this pins the order of the cases as well as their
    // number.
    EXPECT_STREQ(std::next(r32.GetRecords().begin(), 12)->subString, "Watt<-dBm<-Volt<-Watt VecReal32 ");
}

}  // namespace
