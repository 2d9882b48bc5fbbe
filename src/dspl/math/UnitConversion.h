#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Level conversions of an RF input with a fixed 50 ohm reference impedance: 0 dBm = 1 mW =
// 0.22360679774998 V rms = 106.9897 dBuV = 13.0103 dBmA. Static and stateless; callable from any
// thread.
//
// Every conversion has a scalar Real32 and Real64 form and a vector form (dst, src) that sizes dst
// to src and may be given the same vector twice. The Real32 scalars evaluate logarithms, powers
// and roots in Real64 and round once at the end.
//
// Scalar and vector forms deliberately differ in a few formulas (both are kept because callers
// and stored results depend on the exact figures):
// - Watt2dBm / dBm2Watt: scalar 10 log10(1000 x) and 10^(x/10) 0.001; vector 10 log10(x) + 30 and
//   10^((x - 30)/10).
// - Volt2dBm / dBm2Volt: scalar 20 log10(x / 0.22360679774998) and 10^(x/20) 0.22360679774998;
//   vector 20 log10(x) + 13.01029995663981 and 10^((x - 13.01029995663981)/20).
// - dBV2Watt / Watt2dBV: scalar through dBm; vector 10^(x/10) / 50 and 10 log10(50 x).
// - Vector logarithms carry the zero guard, scalar ones require a positive argument (assertion
//   "in>0").
// Preconditions (programming errors): Watt2Volt(Real32) asserts "powerInWatt>=0"; a vector form
// other than Volts2Amps/Amps2Volts needs a non-empty source.
class UnitConversion {
public:
    // Ratios and dB. The vector logarithms add the zero guard 9.99994610111476e-41 first, so a zero
    // element gives a very low finite level (-800 dB for a voltage ratio) instead of a failure.
    static Real32 VoltageRatio2dB(Real32 x);
    static Real64 VoltageRatio2dB(Real64 x);
    static void VoltageRatio2dB(VecReal32& dst, const VecReal32& src);
    static void VoltageRatio2dB(VecReal64& dst, const VecReal64& src);
    static Real32 PowerRatio2dB(Real32 x);
    static Real64 PowerRatio2dB(Real64 x);
    static void PowerRatio2dB(VecReal32& dst, const VecReal32& src);
    static void PowerRatio2dB(VecReal64& dst, const VecReal64& src);
    static Real32 dB2VoltageRatio(Real32 x);
    static Real64 dB2VoltageRatio(Real64 x);
    static void dB2VoltageRatio(VecReal32& dst, const VecReal32& src);
    static void dB2VoltageRatio(VecReal64& dst, const VecReal64& src);
    static Real32 dB2PowerRatio(Real32 x);
    static Real64 dB2PowerRatio(Real64 x);
    static void dB2PowerRatio(VecReal32& dst, const VecReal32& src);
    static void dB2PowerRatio(VecReal64& dst, const VecReal64& src);

    // Power: W, dBm, dBW, dBuW.
    static Real32 Watt2dBm(Real32 x);
    static Real64 Watt2dBm(Real64 x);
    static void Watt2dBm(VecReal32& dst, const VecReal32& src);
    static void Watt2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2Watt(Real32 x);
    static Real64 dBm2Watt(Real64 x);
    static void dBm2Watt(VecReal32& dst, const VecReal32& src);
    static void dBm2Watt(VecReal64& dst, const VecReal64& src);
    static Real32 dBW2dBm(Real32 x);
    static Real64 dBW2dBm(Real64 x);
    static void dBW2dBm(VecReal32& dst, const VecReal32& src);
    static void dBW2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBW(Real32 x);
    static Real64 dBm2dBW(Real64 x);
    static void dBm2dBW(VecReal32& dst, const VecReal32& src);
    static void dBm2dBW(VecReal64& dst, const VecReal64& src);
    static Real32 dBuW2dBm(Real32 x);
    static Real64 dBuW2dBm(Real64 x);
    static void dBuW2dBm(VecReal32& dst, const VecReal32& src);
    static void dBuW2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBuW(Real32 x);
    static Real64 dBm2dBuW(Real64 x);
    static void dBm2dBuW(VecReal32& dst, const VecReal32& src);
    static void dBm2dBuW(VecReal64& dst, const VecReal64& src);

    // Voltage into 50 ohm: V rms, V peak, dBV, dBmV, dBuV, and V <-> W.
    static Real32 Volt2dBm(Real32 x);
    static Real64 Volt2dBm(Real64 x);
    static void Volt2dBm(VecReal32& dst, const VecReal32& src);
    static void Volt2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2Volt(Real32 x);
    static Real64 dBm2Volt(Real64 x);
    static void dBm2Volt(VecReal32& dst, const VecReal32& src);
    static void dBm2Volt(VecReal64& dst, const VecReal64& src);
    static Real32 PeakVolt2dBm(Real32 x);
    static Real64 PeakVolt2dBm(Real64 x);
    static void PeakVolt2dBm(VecReal32& dst, const VecReal32& src);
    static void PeakVolt2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2PeakVolt(Real32 x);
    static Real64 dBm2PeakVolt(Real64 x);
    static void dBm2PeakVolt(VecReal32& dst, const VecReal32& src);
    static void dBm2PeakVolt(VecReal64& dst, const VecReal64& src);
    static Real32 Volt2Watt(Real32 x);
    static Real64 Volt2Watt(Real64 x);
    static void Volt2Watt(VecReal32& dst, const VecReal32& src);
    static void Volt2Watt(VecReal64& dst, const VecReal64& src);
    static Real32 Watt2Volt(Real32 x);
    static Real64 Watt2Volt(Real64 x);
    static void Watt2Volt(VecReal32& dst, const VecReal32& src);
    static void Watt2Volt(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBV(Real32 x);
    static Real64 dBm2dBV(Real64 x);
    static void dBm2dBV(VecReal32& dst, const VecReal32& src);
    static void dBm2dBV(VecReal64& dst, const VecReal64& src);
    static Real32 dBV2dBm(Real32 x);
    static Real64 dBV2dBm(Real64 x);
    static void dBV2dBm(VecReal32& dst, const VecReal32& src);
    static void dBV2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBmV(Real32 x);
    static Real64 dBm2dBmV(Real64 x);
    static void dBm2dBmV(VecReal32& dst, const VecReal32& src);
    static void dBm2dBmV(VecReal64& dst, const VecReal64& src);
    static Real32 dBmV2dBm(Real32 x);
    static Real64 dBmV2dBm(Real64 x);
    static void dBmV2dBm(VecReal32& dst, const VecReal32& src);
    static void dBmV2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBuV(Real32 x);
    static Real64 dBm2dBuV(Real64 x);
    static void dBm2dBuV(VecReal32& dst, const VecReal32& src);
    static void dBm2dBuV(VecReal64& dst, const VecReal64& src);
    static Real32 dBuV2dBm(Real32 x);
    static Real64 dBuV2dBm(Real64 x);
    static void dBuV2dBm(VecReal32& dst, const VecReal32& src);
    static void dBuV2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBV2Volt(Real32 x);
    static Real64 dBV2Volt(Real64 x);
    static void dBV2Volt(VecReal32& dst, const VecReal32& src);
    static void dBV2Volt(VecReal64& dst, const VecReal64& src);
    static Real32 Volt2dBV(Real32 x);
    static Real64 Volt2dBV(Real64 x);
    static void Volt2dBV(VecReal32& dst, const VecReal32& src);
    static void Volt2dBV(VecReal64& dst, const VecReal64& src);
    static Real32 dBV2Watt(Real32 x);
    static Real64 dBV2Watt(Real64 x);
    static void dBV2Watt(VecReal32& dst, const VecReal32& src);
    static void dBV2Watt(VecReal64& dst, const VecReal64& src);
    static Real32 Watt2dBV(Real32 x);
    static Real64 Watt2dBV(Real64 x);
    static void Watt2dBV(VecReal32& dst, const VecReal32& src);
    static void Watt2dBV(VecReal64& dst, const VecReal64& src);

    // Current into 50 ohm: uA, dBuA, dBmA.
    static Real32 dBm2uA(Real32 x);
    static Real64 dBm2uA(Real64 x);
    static void dBm2uA(VecReal32& dst, const VecReal32& src);
    static void dBm2uA(VecReal64& dst, const VecReal64& src);
    static Real32 uA2dBm(Real32 x);
    static Real64 uA2dBm(Real64 x);
    static void uA2dBm(VecReal32& dst, const VecReal32& src);
    static void uA2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBuA(Real32 x);
    static Real64 dBm2dBuA(Real64 x);
    static void dBm2dBuA(VecReal32& dst, const VecReal32& src);
    static void dBm2dBuA(VecReal64& dst, const VecReal64& src);
    static Real32 dBuA2dBm(Real32 x);
    static Real64 dBuA2dBm(Real64 x);
    static void dBuA2dBm(VecReal32& dst, const VecReal32& src);
    static void dBuA2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBmA(Real32 x);
    static Real64 dBm2dBmA(Real64 x);
    static void dBm2dBmA(VecReal32& dst, const VecReal32& src);
    static void dBm2dBmA(VecReal64& dst, const VecReal64& src);
    static Real32 dBmA2dBm(Real32 x);
    static Real64 dBmA2dBm(Real64 x);
    static void dBmA2dBm(VecReal32& dst, const VecReal32& src);
    static void dBmA2dBm(VecReal64& dst, const VecReal64& src);

    // Field strength, taken as the level at the input (antenna factor 0 dB/m); the magnetic field
    // through the free-space impedance 120 pi ohm.
    static Real32 dBuVm2dBm(Real32 x);
    static Real64 dBuVm2dBm(Real64 x);
    static void dBuVm2dBm(VecReal32& dst, const VecReal32& src);
    static void dBuVm2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBuVm(Real32 x);
    static Real64 dBm2dBuVm(Real64 x);
    static void dBm2dBuVm(VecReal32& dst, const VecReal32& src);
    static void dBm2dBuVm(VecReal64& dst, const VecReal64& src);
    static Real32 dBuAm2dBm(Real32 x);
    static Real64 dBuAm2dBm(Real64 x);
    static void dBuAm2dBm(VecReal32& dst, const VecReal32& src);
    static void dBuAm2dBm(VecReal64& dst, const VecReal64& src);
    static Real32 dBm2dBuAm(Real32 x);
    static Real64 dBm2dBuAm(Real64 x);
    static void dBm2dBuAm(VecReal32& dst, const VecReal32& src);
    static void dBm2dBuAm(VecReal64& dst, const VecReal64& src);

    // Linear V <-> A (50 ohm) and angles. The vector Volts2Amps/Amps2Volts accept an empty source.
    static Real32 Volts2Amps(Real32 x);
    static Real64 Volts2Amps(Real64 x);
    static void Volts2Amps(VecReal32& dst, const VecReal32& src);
    static void Volts2Amps(VecReal64& dst, const VecReal64& src);
    static Real32 Amps2Volts(Real32 x);
    static Real64 Amps2Volts(Real64 x);
    static void Amps2Volts(VecReal32& dst, const VecReal32& src);
    static void Amps2Volts(VecReal64& dst, const VecReal64& src);
    static Real32 Deg2Rad(Real32 x);
    static Real64 Deg2Rad(Real64 x);
    static void Deg2Rad(VecReal32& dst, const VecReal32& src);
    static void Deg2Rad(VecReal64& dst, const VecReal64& src);
    static Real32 Rad2Deg(Real32 x);
    static Real64 Rad2Deg(Real64 x);
    static void Rad2Deg(VecReal32& dst, const VecReal32& src);
    static void Rad2Deg(VecReal64& dst, const VecReal64& src);
    // dBpT <-> dBuV/m (double precision only).
    static Real64 dBpT2dBuVm(Real64 x);
    static Real64 dBuVm2dBpT(Real64 x);
    static void dBpT2dBuVm(VecReal64& dst, const VecReal64& src);
    static void dBuVm2dBpT(VecReal64& dst, const VecReal64& src);

    // In place.
    static void Deg2Rad(VecReal32& srcdst);
    static void Deg2Rad(VecReal64& srcdst);
    static void Rad2Deg(VecReal32& srcdst);
    static void Rad2Deg(VecReal64& srcdst);

    // Self tests: UnitTest runs TestReal32 then TestReal64 (group "UnitConversion").
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static void TestReal32(UnitTestRecorder& recorder);
    DSPL_EXPORT static void TestReal64(UnitTestRecorder& recorder);
};

}  // namespace DSPL
