/*
 * Converts signal levels between ratios and dB, watts, volts, amperes, field strengths and angles,
 * with 50 ohm as the impedance wherever power meets voltage or current. Results depend on the
 * arguments and the constants below alone, so there is no state and no call order between methods.
 * dBm is the hub: several conversions are built by going to dBm and on from there. The vector
 * forms put the source into dst and then change dst in place, so their arithmetic is split into
 * steps whose order matters. The Real32 scalar forms that need a logarithm or power evaluate it in
 * Real64 and round the result back, so scalar and vector results can differ in the last digits.
 */
#include "dspl/math/UnitConversion.h"

#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {

// Double-precision constants, exactly as the stored levels and calibrations expect them.
constexpr Real64 kDbmToDbv64 = 13.01029995663981;   // 20 log10(sqrt(0.05)): 1 mW into 50 ohm below 1 V
constexpr Real64 kDbmToDbmA64 = 13.0102999566398;   // 1 mW into 50 ohm is 4.47 mA
// 60 dB for volts to millivolts less 13.0103, so 0 dBm is 46.99 dBmV, about 223.6 mV.
constexpr Real64 kDbmToDbmV64 = 46.9897000433602;
// 120 dB for volts to microvolts less 13.0103.
constexpr Real64 kDbmToDbuV64 = 106.9897000433602;
// 60 dB above the dBmA offset, since 1 mA is 1000 uA: 13.0103 + 60 = 73.0103.
constexpr Real64 kDbmToDbuA64 = 73.0102999566398;
// Added on the way from dBpT to dBuV/m and subtracted on the way back.
constexpr Real64 kDbuVmToDbpT64 = 49.5;
constexpr Real64 kFreeSpaceDb64 = 51.5266223748352;  // 20 log10(120 pi)
// sqrt(0.001 W * 50 ohm). The scalar volt conversions divide or multiply by this, while the vector
// ones shift by kDbmToDbv; the two must describe the same voltage or scalar and vector results
// drift apart.
constexpr Real64 kVoltsAt0dBm64 = 0.22360679774998;
constexpr Real64 kDegToRad64 = 0.017453292519943;    // truncated pi/180, kept for compatibility
// Not the exact reciprocal of the truncated kDegToRad64, so degrees to radians and back loses
// about 1.7e-14 of the value.
constexpr Real64 kRadToDeg64 = 57.29577951308232;

// Single-precision counterparts (nearest floats).
constexpr Real32 kDbmToDbv32 = 13.0103f;
constexpr Real32 kDbmToDbmA32 = 13.0103f;
constexpr Real32 kDbmToDbmV32 = 46.9897f;
constexpr Real32 kDbmToDbuV32 = 106.9897f;
constexpr Real32 kDbmToDbuA32 = 73.0103f;
constexpr Real32 kFreeSpaceDb32 = 51.526623f;
constexpr Real32 kVoltsAt0dBm32 = 0.2236068f;
// Computed from the full pi rather than from kDegToRad64; the digits missing there lie far below
// single precision.
constexpr Real32 kDegToRad32 = static_cast<Real32>(3.14159265358979323846 / 180.0);
constexpr Real32 kRadToDeg32 = static_cast<Real32>(180.0 / 3.14159265358979323846);

using Guard = MathUtils::Log0CheckType;

// 10 log10 / 20 log10 of a Real32 evaluated in Real64 and rounded once.
Real32 Log10Times(Real64 factor, Real32 x) { return static_cast<Real32>(factor * MathUtils::Log10(static_cast<Real64>(x))); }

// The vector recipes shared by both precisions; each overload passes the constant of its own
// precision, so the arithmetic is the same as written out per type.
template <typename V, typename T>
void CopyAdd(V& dst, const V& src, T offset) {
    // The source is read here and nowhere else; the offset then goes onto dst alone, so src keeps
    // its values unless both are the same object.
    dst = src;
    dst.Add(offset);
}
template <typename V, typename T>
void CopySub(V& dst, const V& src, T offset) {
    // Subtracting lets both directions of a conversion share one positive constant: 0 dBm less
    // 13.0103 is -13.0103 dBV, and CopyAdd with the same constant leads back.
    dst = src;
    dst.Sub(offset);
}
// dst = factor log10(src), zero elements guarded to a very low finite level.
template <typename V, typename T>
void ScaledLog10(V& dst, const V& src, T factor) {
    dst = src;
    // The guard acts on the bare logarithm, so the level put in for a zero element is still
    // multiplied by the factor here and shifted by any offset the caller adds afterwards.
    MathUtils::Log10(dst, Guard::Check);
    dst.Mul(factor);
}
// dst = 10^(src / divisor).
template <typename V, typename T>
void Pow10Of(V& dst, const V& src, T divisor) {
    dst = src;
    // The division has to come before the power. 20 dB with divisor 20 gives 10^1 = 10 as a
    // voltage ratio, with divisor 10 it gives 10^2 = 100 as a power ratio.
    dst.Div(divisor);
    MathUtils::Pow10(dst);
}

}  // namespace

// ---- Ratios and dB ----------------------------------------------------------------------------

Real32 UnitConversion::VoltageRatio2dB(Real32 x) { return Log10Times(20.0, x); }
// The factor is 20 because power grows with the square of voltage: a voltage ratio of 10 is 20 dB,
// the same as a power ratio of 100.
Real64 UnitConversion::VoltageRatio2dB(Real64 x) { return 20.0 * MathUtils::Log10(x); }
// The literal must have the precision of the vector, as it sets the type in which the helper
// receives the factor.
void UnitConversion::VoltageRatio2dB(VecReal32& dst, const VecReal32& src) { ScaledLog10(dst, src, 20.0f); }
void UnitConversion::VoltageRatio2dB(VecReal64& dst, const VecReal64& src) { ScaledLog10(dst, src, 20.0); }

Real32 UnitConversion::PowerRatio2dB(Real32 x) { return Log10Times(10.0, x); }
// A ratio of 1 gives 0 dB, 100 gives 20 dB, and ratios below 1 give negative levels.
Real64 UnitConversion::PowerRatio2dB(Real64 x) { return 10.0 * MathUtils::Log10(x); }
void UnitConversion::PowerRatio2dB(VecReal32& dst, const VecReal32& src) { ScaledLog10(dst, src, 10.0f); }
void UnitConversion::PowerRatio2dB(VecReal64& dst, const VecReal64& src) { ScaledLog10(dst, src, 10.0); }

Real32 UnitConversion::dB2VoltageRatio(Real32 x) {
    // The quotient is formed in single precision and only then widened for the power. 6 dB becomes
    // 0.3 and then a ratio of about 1.995.
    return static_cast<Real32>(MathUtils::Pow10(static_cast<Real64>(x / 20.0f)));
}
Real64 UnitConversion::dB2VoltageRatio(Real64 x) { return MathUtils::Pow10(x / 20.0); }
void UnitConversion::dB2VoltageRatio(VecReal32& dst, const VecReal32& src) { Pow10Of(dst, src, 20.0f); }
void UnitConversion::dB2VoltageRatio(VecReal64& dst, const VecReal64& src) { Pow10Of(dst, src, 20.0); }

Real32 UnitConversion::dB2PowerRatio(Real32 x) {
    // Dividing by 10 rather than 20 makes 3 dB, not 6 dB, the level that gives a ratio of about
    // 1.995.
    return static_cast<Real32>(MathUtils::Pow10(static_cast<Real64>(x / 10.0f)));
}
Real64 UnitConversion::dB2PowerRatio(Real64 x) { return MathUtils::Pow10(x / 10.0); }
void UnitConversion::dB2PowerRatio(VecReal32& dst, const VecReal32& src) { Pow10Of(dst, src, 10.0f); }
void UnitConversion::dB2PowerRatio(VecReal64& dst, const VecReal64& src) { Pow10Of(dst, src, 10.0); }

// ---- Power ------------------------------------------------------------------------------------

Real32 UnitConversion::Watt2dBm(Real32 x) {
    // The factor 1000 turns watts into milliwatts, the reference of dBm: 0.001 W gives 0 dBm and 1
    // W gives 30 dBm.
    return static_cast<Real32>(10.0 * MathUtils::Log10(1000.0 * static_cast<Real64>(x)));
}
Real64 UnitConversion::Watt2dBm(Real64 x) { return 10.0 * MathUtils::Log10(1000.0 * x); }
void UnitConversion::Watt2dBm(VecReal32& dst, const VecReal32& src) {
    ScaledLog10(dst, src, 10.0f);
    // 10 log10(1000 x) equals 10 log10(x) + 30, so the step to milliwatts is one addition after
    // the logarithm. A zero element ends 30 dB above its guarded level.
    dst.Add(30.0f);
}
void UnitConversion::Watt2dBm(VecReal64& dst, const VecReal64& src) {
    ScaledLog10(dst, src, 10.0);
    dst.Add(30.0);
}

Real32 UnitConversion::dBm2Watt(Real32 x) {
    // The power of ten yields milliwatts, and 0.001 takes them to watts before the single rounding
    // to Real32: 30 dBm is 1000 mW, hence 1 W.
    return static_cast<Real32>(MathUtils::Pow10(static_cast<Real64>(x / 10.0f)) * 0.001);
}
Real64 UnitConversion::dBm2Watt(Real64 x) { return MathUtils::Pow10(x / 10.0) * 0.001; }
void UnitConversion::dBm2Watt(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // Going to dBW first makes the power come out in watts without a final scaling: 20 dBm becomes
    // -10, then -1, then 0.1 W. The shift must precede the division, because 30 is in dB and not
    // in decades.
    dst.Sub(30.0f);
    dst.Div(10.0f);
    MathUtils::Pow10(dst);
}
void UnitConversion::dBm2Watt(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Sub(30.0);
    dst.Div(10.0);
    MathUtils::Pow10(dst);
}

// 1 W is 1000 mW, which is 30 dB, so 0 dBW is 30 dBm.
Real32 UnitConversion::dBW2dBm(Real32 x) { return x + 30.0f; }
Real64 UnitConversion::dBW2dBm(Real64 x) { return x + 30.0; }
void UnitConversion::dBW2dBm(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, 30.0f); }
void UnitConversion::dBW2dBm(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, 30.0); }

Real32 UnitConversion::dBm2dBW(Real32 x) { return x - 30.0f; }
Real64 UnitConversion::dBm2dBW(Real64 x) { return x - 30.0; }
void UnitConversion::dBm2dBW(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, 30.0f); }
void UnitConversion::dBm2dBW(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, 30.0); }

// 1 uW is 0.001 mW, so 0 dBuW is -30 dBm. The arithmetic matches dBm2dBW because both steps go to
// a unit 1000 times larger.
Real32 UnitConversion::dBuW2dBm(Real32 x) { return x - 30.0f; }
Real64 UnitConversion::dBuW2dBm(Real64 x) { return x - 30.0; }
void UnitConversion::dBuW2dBm(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, 30.0f); }
void UnitConversion::dBuW2dBm(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, 30.0); }

Real32 UnitConversion::dBm2dBuW(Real32 x) { return x + 30.0f; }
Real64 UnitConversion::dBm2dBuW(Real64 x) { return x + 30.0; }
void UnitConversion::dBm2dBuW(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, 30.0f); }
void UnitConversion::dBm2dBuW(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, 30.0); }

// ---- Voltage ----------------------------------------------------------------------------------

Real32 UnitConversion::Volt2dBm(Real32 x) { return Log10Times(20.0, x / kVoltsAt0dBm32); }
// Dividing by the voltage of 0 dBm makes that voltage the zero point: 0.2236 V gives 0 dBm and 1 V
// gives 13.01 dBm. The input counts as an RMS value.
Real64 UnitConversion::Volt2dBm(Real64 x) { return 20.0 * MathUtils::Log10(x / kVoltsAt0dBm64); }
void UnitConversion::Volt2dBm(VecReal32& dst, const VecReal32& src) {
    ScaledLog10(dst, src, 20.0f);
    // Dividing by 0.2236 V inside the logarithm is the same as adding 13.0103 dB outside it, so
    // the helper can work on the plain volts.
    dst.Add(kDbmToDbv32);
}
void UnitConversion::Volt2dBm(VecReal64& dst, const VecReal64& src) {
    ScaledLog10(dst, src, 20.0);
    dst.Add(kDbmToDbv64);
}

Real32 UnitConversion::dBm2Volt(Real32 x) {
    // The product is formed in Real64 from the widened single-precision constant and rounded once.
    return static_cast<Real32>(MathUtils::Pow10(static_cast<Real64>(x / 20.0f)) *
                               static_cast<Real64>(kVoltsAt0dBm32));
}
Real64 UnitConversion::dBm2Volt(Real64 x) { return MathUtils::Pow10(x / 20.0) * kVoltsAt0dBm64; }
void UnitConversion::dBm2Volt(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // Turns dBm into dBV, so the power of ten gives volts directly: 0 dBm becomes -13.0103, then
    // -0.6505, then 0.2236 V.
    dst.Sub(kDbmToDbv32);
    dst.Div(20.0f);
    MathUtils::Pow10(dst);
}
void UnitConversion::dBm2Volt(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Sub(kDbmToDbv64);
    dst.Div(20.0);
    MathUtils::Pow10(dst);
}

Real32 UnitConversion::PeakVolt2dBm(Real32 x) {
    // A sine of peak voltage Vp delivers Vp * Vp / 100 W into 50 ohm, which is 10 Vp^2 in mW and
    // explains the + 10. A 1 V peak gives 10 dBm, 3.01 dB less than Volt2dBm returns for 1 V RMS.
    return static_cast<Real32>(20.0 * MathUtils::Log10(static_cast<Real64>(x)) + 10.0);
}
Real64 UnitConversion::PeakVolt2dBm(Real64 x) { return 20.0 * MathUtils::Log10(x) + 10.0; }
void UnitConversion::PeakVolt2dBm(VecReal32& dst, const VecReal32& src) {
    ScaledLog10(dst, src, 20.0f);
    dst.Add(10.0f);
}
void UnitConversion::PeakVolt2dBm(VecReal64& dst, const VecReal64& src) {
    ScaledLog10(dst, src, 20.0);
    dst.Add(10.0);
}

Real32 UnitConversion::dBm2PeakVolt(Real32 x) {
    // Exact reverse of PeakVolt2dBm: the 10 dB come off before the division, so 10 dBm gives 10^0
    // = 1 V peak.
    return static_cast<Real32>(MathUtils::Pow10(static_cast<Real64>((x - 10.0f) / 20.0f)));
}
Real64 UnitConversion::dBm2PeakVolt(Real64 x) { return MathUtils::Pow10((x - 10.0) / 20.0); }
void UnitConversion::dBm2PeakVolt(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // Must stay ahead of the division by 20, since the offset is in dB.
    dst.Sub(10.0f);
    dst.Div(20.0f);
    MathUtils::Pow10(dst);
}
void UnitConversion::dBm2PeakVolt(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Sub(10.0);
    dst.Div(20.0);
    MathUtils::Pow10(dst);
}

// V^2 / R with R = 50 ohm, so 1 V gives 0.02 W. Squaring drops the sign: -1 V also gives 0.02 W,
// and Watt2Volt then returns +1 V.
Real32 UnitConversion::Volt2Watt(Real32 x) { return x * x / 50.0f; }
Real64 UnitConversion::Volt2Watt(Real64 x) { return x * x / 50.0; }
void UnitConversion::Volt2Watt(VecReal32& dst, const VecReal32& src) {
    // Sqr takes source and destination separately, so no prior copy is needed here.
    MathUtils::Sqr(dst, src);
    dst.Div(50.0f);
}
void UnitConversion::Volt2Watt(VecReal64& dst, const VecReal64& src) {
    MathUtils::Sqr(dst, src);
    dst.Div(50.0);
}

Real32 UnitConversion::Watt2Volt(Real32 powerInWatt) {
    // A negative power has no real voltage. Zero passes and gives 0 V, while NaN fails the
    // comparison.
    DSPL_ASSERT(powerInWatt>=0);
    // The root of R * P gives RMS volts: 50 * 0.02 W = 1, hence 1 V.
    return static_cast<Real32>(MathUtils::Sqrt(static_cast<Real64>(50.0f * powerInWatt)));
}
Real64 UnitConversion::Watt2Volt(Real64 x) { return MathUtils::Sqrt(50.0 * x); }
void UnitConversion::Watt2Volt(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // The impedance belongs under the root, so the scaling comes before Sqrt.
    dst.Mul(50.0f);
    MathUtils::Sqrt(dst);
}
void UnitConversion::Watt2Volt(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Mul(50.0);
    MathUtils::Sqrt(dst);
}

// 0 dBm is 0.2236 V in 50 ohm, less than 1 V, so the dBV figure is the lower one: -13.01 dBV.
Real32 UnitConversion::dBm2dBV(Real32 x) { return x - kDbmToDbv32; }
Real64 UnitConversion::dBm2dBV(Real64 x) { return x - kDbmToDbv64; }
void UnitConversion::dBm2dBV(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, kDbmToDbv32); }
void UnitConversion::dBm2dBV(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, kDbmToDbv64); }

// Undoes dBm2dBV with the same constant, so a round trip changes the value by rounding at most.
Real32 UnitConversion::dBV2dBm(Real32 x) { return x + kDbmToDbv32; }
Real64 UnitConversion::dBV2dBm(Real64 x) { return x + kDbmToDbv64; }
void UnitConversion::dBV2dBm(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, kDbmToDbv32); }
void UnitConversion::dBV2dBm(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, kDbmToDbv64); }

Real32 UnitConversion::dBm2dBmV(Real32 x) { return x + kDbmToDbmV32; }
Real64 UnitConversion::dBm2dBmV(Real64 x) { return x + kDbmToDbmV64; }
void UnitConversion::dBm2dBmV(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, kDbmToDbmV32); }
void UnitConversion::dBm2dBmV(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, kDbmToDbmV64); }

Real32 UnitConversion::dBmV2dBm(Real32 x) { return x - kDbmToDbmV32; }
Real64 UnitConversion::dBmV2dBm(Real64 x) { return x - kDbmToDbmV64; }
void UnitConversion::dBmV2dBm(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, kDbmToDbmV32); }
void UnitConversion::dBmV2dBm(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, kDbmToDbmV64); }

// 0 dBm gives 106.99 dBuV, about 223607 uV.
Real32 UnitConversion::dBm2dBuV(Real32 x) { return x + kDbmToDbuV32; }
Real64 UnitConversion::dBm2dBuV(Real64 x) { return x + kDbmToDbuV64; }
void UnitConversion::dBm2dBuV(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, kDbmToDbuV32); }
void UnitConversion::dBm2dBuV(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, kDbmToDbuV64); }

Real32 UnitConversion::dBuV2dBm(Real32 x) { return x - kDbmToDbuV32; }
Real64 UnitConversion::dBuV2dBm(Real64 x) { return x - kDbmToDbuV64; }
void UnitConversion::dBuV2dBm(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, kDbmToDbuV32); }
void UnitConversion::dBuV2dBm(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, kDbmToDbuV64); }

Real32 UnitConversion::dBV2Volt(Real32 x) {
    // dBV refers to 1 V, so no impedance enters and the formula equals that of dB2VoltageRatio:
    // -20 dBV is 0.1 V.
    return static_cast<Real32>(MathUtils::Pow10(static_cast<Real64>(x / 20.0f)));
}
Real64 UnitConversion::dBV2Volt(Real64 x) { return MathUtils::Pow10(x / 20.0); }
void UnitConversion::dBV2Volt(VecReal32& dst, const VecReal32& src) { Pow10Of(dst, src, 20.0f); }
void UnitConversion::dBV2Volt(VecReal64& dst, const VecReal64& src) { Pow10Of(dst, src, 20.0); }

Real32 UnitConversion::Volt2dBV(Real32 x) { return Log10Times(20.0, x); }
Real64 UnitConversion::Volt2dBV(Real64 x) { return 20.0 * MathUtils::Log10(x); }
void UnitConversion::Volt2dBV(VecReal32& dst, const VecReal32& src) { ScaledLog10(dst, src, 20.0f); }
void UnitConversion::Volt2dBV(VecReal64& dst, const VecReal64& src) { ScaledLog10(dst, src, 20.0); }

// Goes through dBm, where the 50 ohm enter with the dBV offset: 0 dBV becomes 13.01 dBm and then
// 0.02 W.
Real32 UnitConversion::dBV2Watt(Real32 x) { return dBm2Watt(dBV2dBm(x)); }
Real64 UnitConversion::dBV2Watt(Real64 x) { return dBm2Watt(dBV2dBm(x)); }
void UnitConversion::dBV2Watt(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // Divides by 10 although the input is a voltage level: 10^(x/10) is already the square of the
    // voltage, which the last step divides by the impedance. This skips the dBm stage of the
    // scalar form.
    dst.Div(10.0f);
    MathUtils::Pow10(dst);
    // 0.02 is 1/50, the conductance that turns squared volts into watts.
    dst.Mul(0.02f);
}
void UnitConversion::dBV2Watt(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Div(10.0);
    MathUtils::Pow10(dst);
    dst.Div(50.0);
}

// Reverse chain of dBV2Watt: 0.02 W becomes 13.01 dBm and then 0 dBV.
Real32 UnitConversion::Watt2dBV(Real32 x) { return dBm2dBV(Watt2dBm(x)); }
Real64 UnitConversion::Watt2dBV(Real64 x) { return dBm2dBV(Watt2dBm(x)); }
void UnitConversion::Watt2dBV(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // 50 * P is the squared voltage, so the factor 10 below gives dBV with no offset: 0.02 W
    // becomes 1 and then 0 dBV. A zero power stays zero through this step and meets the guard in
    // the logarithm.
    dst.Mul(50.0f);
    MathUtils::Log10(dst, Guard::Check);
    dst.Mul(10.0f);
}
void UnitConversion::Watt2dBV(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Mul(50.0);
    MathUtils::Log10(dst, Guard::Check);
    dst.Mul(10.0);
}

// ---- Current ----------------------------------------------------------------------------------

// The Real32 forms keep the double-precision offset: microamperes span a wide range.
Real32 UnitConversion::dBm2uA(Real32 x) {
    // Widening x before the addition keeps the sum in Real64 up to the final rounding. 0 dBm gives
    // 73.0103 / 20 = 3.6505 and then about 4472 uA.
    return static_cast<Real32>(MathUtils::Pow10((static_cast<Real64>(x) + kDbmToDbuA64) / 20.0));
}
Real64 UnitConversion::dBm2uA(Real64 x) { return MathUtils::Pow10((x + kDbmToDbuA64) / 20.0); }
void UnitConversion::dBm2uA(VecReal32& dst, const VecReal32& src) {
    dst = src;
    // In the vector form the offset is the single-precision one, and the level in dBuA is held in
    // Real32 before the division.
    dst.Add(kDbmToDbuA32);
    dst.Div(20.0f);
    MathUtils::Pow10(dst);
}
void UnitConversion::dBm2uA(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Add(kDbmToDbuA64);
    dst.Div(20.0);
    MathUtils::Pow10(dst);
}

Real32 UnitConversion::uA2dBm(Real32 x) {
    // The logarithm gives dBuA and the offset takes it to dBm: 4472 uA is 73.01 dBuA, hence 0 dBm.
    return static_cast<Real32>(20.0 * MathUtils::Log10(static_cast<Real64>(x)) - kDbmToDbuA64);
}
Real64 UnitConversion::uA2dBm(Real64 x) { return 20.0 * MathUtils::Log10(x) - kDbmToDbuA64; }
void UnitConversion::uA2dBm(VecReal32& dst, const VecReal32& src) {
    ScaledLog10(dst, src, 20.0f);
    // Applied after the helper, so guarded zero elements are shifted by the offset as well.
    dst.Sub(kDbmToDbuA32);
}
void UnitConversion::uA2dBm(VecReal64& dst, const VecReal64& src) {
    ScaledLog10(dst, src, 20.0);
    dst.Sub(kDbmToDbuA64);
}

Real32 UnitConversion::dBm2dBuA(Real32 x) { return x + kDbmToDbuA32; }
Real64 UnitConversion::dBm2dBuA(Real64 x) { return x + kDbmToDbuA64; }
void UnitConversion::dBm2dBuA(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, kDbmToDbuA32); }
void UnitConversion::dBm2dBuA(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, kDbmToDbuA64); }

Real32 UnitConversion::dBuA2dBm(Real32 x) { return x - kDbmToDbuA32; }
Real64 UnitConversion::dBuA2dBm(Real64 x) { return x - kDbmToDbuA64; }
void UnitConversion::dBuA2dBm(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, kDbmToDbuA32); }
void UnitConversion::dBuA2dBm(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, kDbmToDbuA64); }

Real32 UnitConversion::dBm2dBmA(Real32 x) { return x + kDbmToDbmA32; }
Real64 UnitConversion::dBm2dBmA(Real64 x) { return x + kDbmToDbmA64; }
void UnitConversion::dBm2dBmA(VecReal32& dst, const VecReal32& src) { CopyAdd(dst, src, kDbmToDbmA32); }
void UnitConversion::dBm2dBmA(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, kDbmToDbmA64); }

// Subtracts where dBV2dBm adds the same number; mixing up the two would shift a level by 26.02 dB.
Real32 UnitConversion::dBmA2dBm(Real32 x) { return x - kDbmToDbmA32; }
Real64 UnitConversion::dBmA2dBm(Real64 x) { return x - kDbmToDbmA64; }
void UnitConversion::dBmA2dBm(VecReal32& dst, const VecReal32& src) { CopySub(dst, src, kDbmToDbmA32); }
void UnitConversion::dBmA2dBm(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, kDbmToDbmA64); }

// ---- Field strength ---------------------------------------------------------------------------

Real32 UnitConversion::dBuVm2dBm(Real32 x) { return dBuV2dBm(x); }
// The field strength is taken as numerically equal to the voltage level, so no antenna factor is
// included.
Real64 UnitConversion::dBuVm2dBm(Real64 x) { return dBuV2dBm(x); }
void UnitConversion::dBuVm2dBm(VecReal32& dst, const VecReal32& src) { dBuV2dBm(dst, src); }
void UnitConversion::dBuVm2dBm(VecReal64& dst, const VecReal64& src) { dBuV2dBm(dst, src); }

Real32 UnitConversion::dBm2dBuVm(Real32 x) { return dBm2dBuV(x); }
Real64 UnitConversion::dBm2dBuVm(Real64 x) { return dBm2dBuV(x); }
void UnitConversion::dBm2dBuVm(VecReal32& dst, const VecReal32& src) { dBm2dBuV(dst, src); }
void UnitConversion::dBm2dBuVm(VecReal64& dst, const VecReal64& src) { dBm2dBuV(dst, src); }

// Free space links the fields by E = H * 120 pi ohm, which is an addition in dB: 0 dBuA/m becomes
// 51.53 dBuV/m and then -55.46 dBm.
Real32 UnitConversion::dBuAm2dBm(Real32 x) { return dBuVm2dBm(x + kFreeSpaceDb32); }
Real64 UnitConversion::dBuAm2dBm(Real64 x) { return dBuVm2dBm(x + kFreeSpaceDb64); }
void UnitConversion::dBuAm2dBm(VecReal32& dst, const VecReal32& src) {
    // The shift needs a vector it may change and src is const, so a local copy carries it and dst
    // is written by the last call alone.
    VecReal32 shifted(src);
    shifted.Add(kFreeSpaceDb32);
    dBuVm2dBm(dst, shifted);
}
void UnitConversion::dBuAm2dBm(VecReal64& dst, const VecReal64& src) {
    VecReal64 shifted(src);
    shifted.Add(kFreeSpaceDb64);
    dBuVm2dBm(dst, shifted);
}

Real32 UnitConversion::dBm2dBuAm(Real32 x) { return dBm2dBuVm(x) - kFreeSpaceDb32; }
Real64 UnitConversion::dBm2dBuAm(Real64 x) { return dBm2dBuVm(x) - kFreeSpaceDb64; }
void UnitConversion::dBm2dBuAm(VecReal32& dst, const VecReal32& src) {
    // This call assigns dst, so the free-space term has to be taken off afterwards; done earlier,
    // it would be overwritten.
    dBm2dBuVm(dst, src);
    dst.Sub(kFreeSpaceDb32);
}
void UnitConversion::dBm2dBuAm(VecReal64& dst, const VecReal64& src) {
    dBm2dBuVm(dst, src);
    dst.Sub(kFreeSpaceDb64);
}

// A larger dBuV/m figure results, for example 0 dBpT gives 49.5 dBuV/m.
Real64 UnitConversion::dBpT2dBuVm(Real64 x) { return x + kDbuVmToDbpT64; }
Real64 UnitConversion::dBuVm2dBpT(Real64 x) { return x - kDbuVmToDbpT64; }
void UnitConversion::dBpT2dBuVm(VecReal64& dst, const VecReal64& src) { CopyAdd(dst, src, kDbuVmToDbpT64); }
void UnitConversion::dBuVm2dBpT(VecReal64& dst, const VecReal64& src) { CopySub(dst, src, kDbuVmToDbpT64); }

// ---- Linear V <-> A and angles ----------------------------------------------------------------

namespace {

// Copy and scale; an empty source gives an empty destination.
template <typename V, typename T>
void ScaledCopy(V& dst, const V& src, T factor) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>=0);
    // A separate destination takes the length of the source, also when that is 0; when both are
    // the same object the length already fits.
    if (&dst != &src) dst.Resize(len);
    // With no elements the resize has done all the work, and neither the copy nor the scaling is
    // called on an empty vector.
    if (len != 0) {
        dst = src;
        dst.Mul(factor);
    }
}

}  // namespace

// Ohm's law for 50 ohm: 1 V drives 0.02 A.
Real32 UnitConversion::Volts2Amps(Real32 x) { return x / 50.0f; }
Real64 UnitConversion::Volts2Amps(Real64 x) { return x / 50.0; }
// Multiplies by 0.02, which has no exact binary form, where the scalar divides by 50; the last
// digit may differ between them.
void UnitConversion::Volts2Amps(VecReal32& dst, const VecReal32& src) { ScaledCopy(dst, src, 0.02f); }
void UnitConversion::Volts2Amps(VecReal64& dst, const VecReal64& src) { ScaledCopy(dst, src, 0.02); }

Real32 UnitConversion::Amps2Volts(Real32 x) { return x * 50.0f; }
Real64 UnitConversion::Amps2Volts(Real64 x) { return x * 50.0; }
void UnitConversion::Amps2Volts(VecReal32& dst, const VecReal32& src) { ScaledCopy(dst, src, 50.0f); }
void UnitConversion::Amps2Volts(VecReal64& dst, const VecReal64& src) { ScaledCopy(dst, src, 50.0); }

Real32 UnitConversion::Deg2Rad(Real32 x) { return x * kDegToRad32; }
// With the truncated constant 180 degrees gives 3.14159265358974, which departs from pi in the
// 14th decimal.
Real64 UnitConversion::Deg2Rad(Real64 x) { return x * kDegToRad64; }
void UnitConversion::Deg2Rad(VecReal32& dst, const VecReal32& src) {
    dst = src;
    dst.Mul(kDegToRad32);
}
void UnitConversion::Deg2Rad(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Mul(kDegToRad64);
}
// Overwrites the angles, so a second call on the same vector would scale them again.
void UnitConversion::Deg2Rad(VecReal32& srcdst) { srcdst.Mul(kDegToRad32); }
void UnitConversion::Deg2Rad(VecReal64& srcdst) { srcdst.Mul(kDegToRad64); }

Real32 UnitConversion::Rad2Deg(Real32 x) { return x * kRadToDeg32; }
Real64 UnitConversion::Rad2Deg(Real64 x) { return x * kRadToDeg64; }
void UnitConversion::Rad2Deg(VecReal32& dst, const VecReal32& src) {
    dst = src;
    dst.Mul(kRadToDeg32);
}
void UnitConversion::Rad2Deg(VecReal64& dst, const VecReal64& src) {
    dst = src;
    dst.Mul(kRadToDeg64);
}
// In-place counterpart of the vector Deg2Rad; the degrees replace the radians and no second vector
// is involved.
void UnitConversion::Rad2Deg(VecReal32& srcdst) { srcdst.Mul(kRadToDeg32); }
void UnitConversion::Rad2Deg(VecReal64& srcdst) { srcdst.Mul(kRadToDeg64); }

}  // namespace DSPL
