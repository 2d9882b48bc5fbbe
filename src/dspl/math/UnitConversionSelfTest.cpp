// Built-in self test of the unit conversions: round trips through every unit, and the 0 dBm
// levels in each unit against their known values. One twin per precision.

#include <cmath>
#include <string>

#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

namespace {

constexpr const char* kGroup = "UnitConversion";

// Vector and precision traits of the two twins.
template <typename T>
struct Twin;

// Single precision limits: apart from tolAmps and tolVolts, every tolerance here is
// SingleTolerance. Near applies a tolerance as an absolute difference, in the unit of the value it
// compares.
template <>
struct Twin<Real32> {
    using Vec = VecReal32;
    static constexpr const char* kSuffix = "Real32";
    static constexpr Real32 tolRoundTrip = SingleTolerance;
    static constexpr Real32 tolAmps = 1e-5f;
    static constexpr Real32 tolVolts = 0.001f;
    static constexpr Real32 tolChainWatts = SingleTolerance;   // cases 12, 13, 16, 17
    static constexpr Real32 tolChainDb = SingleTolerance;      // cases 14, 15
    static constexpr Real32 tolMinus10 = SingleTolerance;      // cases 19 to 27
    static constexpr Real32 tolVecOffset = SingleTolerance;    // dBW, dBmV vectors
    static constexpr Real32 tolVecBig = SingleTolerance;       // dBuV, dBuVm, dBuAm vectors
    static constexpr Real32 tolVecCurrent = SingleTolerance;   // uA, dBuA, dBmA vectors
    static constexpr Real32 tolVecAmps = SingleTolerance;
    static constexpr Real32 tolDeg = SingleTolerance;
    static constexpr bool degLast = false;
};

// Limits cast from a float literal keep the rounding of the float: 1e-6f widens to about
// 9.99999997e-7, not to the double 1e-6. Retyping them as double literals would move the limits
// slightly.
template <>
struct Twin<Real64> {
    using Vec = VecReal64;
    static constexpr const char* kSuffix = "Real64";
    static constexpr Real64 tolRoundTrip = 3e-14;
    static constexpr Real64 tolAmps = 1e-7;
    static constexpr Real64 tolVolts = 1e-5;
    static constexpr Real64 tolChainWatts = static_cast<Real64>(1e-6f);
    static constexpr Real64 tolChainDb = 3e-14;
    static constexpr Real64 tolMinus10 = static_cast<Real64>(SingleTolerance);
    static constexpr Real64 tolVecOffset = 3e-14;
    static constexpr Real64 tolVecBig = static_cast<Real64>(SingleTolerance);
    static constexpr Real64 tolVecCurrent = static_cast<Real64>(3e-13f);
    static constexpr Real64 tolVecAmps = 3e-14;
    static constexpr Real64 tolDeg = static_cast<Real64>(1e-10f);
    static constexpr bool degLast = true;
};

// Runs the cases for one precision; T picks the overloads, the vector type and the limits. A
// failed case is recorded and the run goes on. VectorChains and VectorOffsets both write m_D
// before they read it, so neither needs the other to have run.
template <typename T>
class Cases {
public:
    using Tw = Twin<T>;
    using Vec = typename Tw::Vec;
    using UC = UnitConversion;

    explicit Cases(UnitTestRecorder& recorder) : m_rec(recorder) {}

    // The call order is the order of the records. Real32 runs Degrees as case 18. Real64 runs it
    // last, as case 45, so there the -10 dBm round trips already start at 18 and each later case
    // comes one place earlier than its number below.
    void Run() {
        ScalarRoundTrips();
        VectorChains();
        if (!Tw::degLast) Degrees();
        Minus10RoundTrips();
        AbsoluteLevels();
        VectorOffsets();
        VectorAmps();
        if (Tw::degLast) Degrees();
    }

private:
    // "dBm<->Watt " + "Real32" + tail.
    void Record(const char* head, const char* tail, bool pass) {
        // Scalar heads end in a blank and vector heads do not, which gives "dBm<->Watt Real32" but
        // "dBm<->uA VecReal32". The string is local, so the pointer passed on is good only during
        // the call.
        const std::string name = std::string(head) + Tw::kSuffix + tail;
        m_rec.AddTestRecord(kGroup, name.c_str(), pass);
    }
    // The limit itself still passes. A NaN fails, because every comparison with it is false.
    static bool Near(T value, T expected, T tol) { return std::fabs(value - expected) <= tol; }

    // Cases 1 to 9.
    void ScalarRoundTrips() {
        // A ratio of 0.1 is -20 dB as a voltage ratio and -10 dB as a power ratio, so the two
        // pairs cannot be swapped unnoticed in the forward step.
        const T ratio = static_cast<T>(0.1);
        Record("dB<->Voltage Ratio ", "", Near(UC::dB2VoltageRatio(UC::VoltageRatio2dB(ratio)), ratio, Tw::tolRoundTrip));
        Record("dB<->Power Ratio ", "", Near(UC::dB2PowerRatio(UC::PowerRatio2dB(ratio)), ratio, Tw::tolRoundTrip));

        // The same number serves as W, V, dBm and dBV in turn: as power, 0.2 W is 23.0103 dBm. In
        // Real64 it is the widened float, about 0.200000003, which does no harm because each
        // result is compared with x itself.
        const T x = static_cast<T>(0.2f);
        Record("dBm<->Watt ", "", Near(UC::dBm2Watt(UC::Watt2dBm(x)), x, Tw::tolRoundTrip));
        Record("dBm<->Volt ", "", Near(UC::dBm2Volt(UC::Volt2dBm(x)), x, Tw::tolRoundTrip));
        // 0.2 V gives 0.04 / 50 = 0.0008 W, and the root of 0.0008 * 50 is 0.2 V again. The square
        // keeps the argument of Watt2Volt from being negative, as its assertion demands.
        Record("Watt<->Volt ", "", Near(UC::Watt2Volt(UC::Volt2Watt(x)), x, Tw::tolRoundTrip));
        Record("dBm<->dBV ", "", Near(UC::dBV2dBm(UC::dBm2dBV(x)), x, Tw::tolRoundTrip));
        Record("dBV<->Volt ", "", Near(UC::dBV2Volt(UC::Volt2dBV(x)), x, Tw::tolRoundTrip));
        Record("dBV<->Watt ", "", Near(UC::Watt2dBV(UC::dBV2Watt(x)), x, Tw::tolRoundTrip));

        // 1 V across 50 ohm is 0.02 A. The way back starts from the computed current, and both
        // halves must hold for the single record to pass.
        const T amps = UC::Volts2Amps(static_cast<T>(1));
        const T volts = UC::Amps2Volts(amps);
        const bool ampsOk = Near(amps, static_cast<T>(0.02), Tw::tolAmps);
        const bool voltsOk = Near(volts, static_cast<T>(1), Tw::tolVolts);
        Record("Volts<->Amps ", "", ampsOk && voltsOk);
    }

    // Cases 10 to 17: each chain feeds the next.
    void VectorChains() {
        Vec in;
        // The ramp is 1, 2, 3, 4, 5. Starting at 1 keeps zero away from the logarithms, where the
        // guard would enter the result.
        in.Ramp(5, 1, 1);
        Vec db, back;
        UC::VoltageRatio2dB(db, in);
        UC::dB2VoltageRatio(back, db);
        Record("Voltage Ratio->dB->Voltage Ratio Vec", "", back.IsEqual(in, Tw::tolRoundTrip));
        Vec db2, back2;
        UC::PowerRatio2dB(db2, in);
        UC::dB2PowerRatio(back2, db2);
        Record("Power Ratio->dB->Power Ratio Vec", "", back2.IsEqual(in, Tw::tolRoundTrip));

        Vec W;
        W.Ramp(5, 1, 1);
        // Case 12, first element: 1 W is 30 dBm, which is 7.0711 V, and 7.0711 squared over 50 is
        // 1 W.
        UC::Watt2dBm(m_D, W);
        UC::dBm2Volt(m_V, m_D);
        Vec W2;
        UC::Volt2Watt(W2, m_V);
        Record("Watt->dBm->Volt->Watt Vec", "", W2.IsEqual(W, Tw::tolChainWatts));

        // Case 13 walks the other way from W2, the result of case 12, and overwrites m_V and m_D.
        // Afterwards m_V, m_D and m_W describe the same five levels, which the following cases use
        // as references.
        UC::Watt2Volt(m_V, W2);
        UC::Volt2dBm(m_D, m_V);
        UC::dBm2Watt(m_W, m_D);
        Record("Watt<-dBm<-Volt<-Watt Vec", " ", W2.IsEqual(m_W, Tw::tolChainWatts));

        Vec B, V1;
        UC::dBm2dBV(B, m_D);
        UC::dBV2Volt(V1, B);
        Record("dBm->dBV->Volt Vec", "", V1.IsEqual(m_V, Tw::tolChainDb));

        // B is rebuilt from the voltages here, and cases 16 and 17 go on using this version, not
        // the one derived from m_D.
        UC::Volt2dBV(B, m_V);
        Vec D1;
        UC::dBV2dBm(D1, B);
        Record("dBm<-dBV<-Volt Vec", "", D1.IsEqual(m_D, Tw::tolChainDb));

        Vec W1;
        // The vector form computes 10^(x/10) / 50 directly, so this compares it with watts that
        // were reached through dBm.
        UC::dBV2Watt(W1, B);
        Record("dBV->Watt Vec", "", W1.IsEqual(m_W, Tw::tolChainWatts));

        Vec B1;
        UC::Watt2dBV(B1, W1);
        Record("dBV<-uWatt Vec", "", B.IsEqual(B1, Tw::tolChainWatts));
    }

    void Degrees() {
        Vec deg;
        deg.Ramp(5, 0, 1);
        Vec rad, back;
        UC::Deg2Rad(rad, deg);
        UC::Rad2Deg(back, rad);
        Record("deg<->rad Vec", "", deg.IsEqual(back, Tw::tolDeg));
    }

    // Cases 19 to 27: -10 dBm there and back.
    void Minus10RoundTrips() {
        const T x = static_cast<T>(-10);
        const T tol = Tw::tolMinus10;
        // Adding 10 moves the expected result to 0, so the limit applies to the plain error in dB.
        // For example, -10 dBm is -40 dBW and comes back as -10.
        auto rec = [&](const char* head, T back) { Record(head, "", Near(back + 10, 0, tol)); };
        rec("dBm<->dBW ", UC::dBW2dBm(UC::dBm2dBW(x)));
        rec("dBm<->dBuW ", UC::dBuW2dBm(UC::dBm2dBuW(x)));
        rec("dBm<->dBmV ", UC::dBmV2dBm(UC::dBm2dBmV(x)));
        rec("dBm<->dBuV ", UC::dBuV2dBm(UC::dBm2dBuV(x)));
        rec("dBm<->uA ", UC::uA2dBm(UC::dBm2uA(x)));
        rec("dBm<->dBuA ", UC::dBuA2dBm(UC::dBm2dBuA(x)));
        rec("dBm<->dBmA ", UC::dBmA2dBm(UC::dBm2dBmA(x)));
        rec("dBm<->dBuV/m ", UC::dBuVm2dBm(UC::dBm2dBuVm(x)));
        rec("dBm<->dBuA/m ", UC::dBuAm2dBm(UC::dBm2dBuAm(x)));
    }

    // Cases 28 to 36: 0 dBm in each unit.
    void AbsoluteLevels() {
        const T x = 0;
        // Round trips cannot see an offset that is wrong by the same amount both ways; these fixed
        // figures can. They hang together: 0.223607 V over 50 ohm is 4472.14 uA, or 73.0103 dBuA,
        // and 106.9897 dBuV less 51.5266 dB for 120 pi ohm is 55.4631 dBuA/m.
        auto rec = [&](const char* head, T value, T expected, T tol) { Record(head, "-II", Near(value, expected, tol)); };
        rec("dBm<->dBmV ", UC::dBm2dBmV(x), static_cast<T>(46.9897), static_cast<T>(1e-4));
        rec("dBm<->dBmA ", UC::dBm2dBmA(x), static_cast<T>(13.0103), static_cast<T>(1e-4));
        rec("dBm<->Watt ", UC::dBm2Watt(x), static_cast<T>(0.001), static_cast<T>(1e-4));
        rec("dBm<->Volt ", UC::dBm2Volt(x), static_cast<T>(0.223607), static_cast<T>(1e-4));
        rec("dBm<->uA ", UC::dBm2uA(x), static_cast<T>(4472.14), static_cast<T>(0.01));
        rec("dBm<->dBuV ", UC::dBm2dBuV(x), static_cast<T>(106.99), static_cast<T>(0.001));
        rec("dBm<->dBuA ", UC::dBm2dBuA(x), static_cast<T>(73.0103), static_cast<T>(1e-4));
        rec("dBm<->dBuV/m ", UC::dBm2dBuVm(x), static_cast<T>(106.99), static_cast<T>(0.001));
        rec("dBm<->dBuA/m ", UC::dBm2dBuAm(x), static_cast<T>(55.4631), static_cast<T>(1e-4));
    }

    // Cases 37 to 44: D goes through every unit and back; errors carry from case to case.
    void VectorOffsets() {
        m_D.Resize(4);
        m_D[0] = 30;
        m_D[1] = 20;
        m_D[2] = 10;
        m_D[3] = static_cast<T>(-0.0);
        const Vec R = m_D;
        Vec t;
        // The way back writes into m_D, the input of the next chain, while R stays the reference.
        // Each limit must therefore cover the error gathered so far, and reordering the chains
        // changes what each limit has to absorb.
        auto chain = [&](const char* head, auto to, auto from, T tol) {
            to(t, m_D);
            from(m_D, t);
            Record(head, "", m_D.IsEqual(R, tol));
        };
        // The conversions are overloaded, so their bare names cannot be passed to an auto
        // parameter. The lambdas pick the vector overload for Vec.
        chain("dBm<->dBW Vec", [](Vec& d, const Vec& s) { UC::dBm2dBW(d, s); }, [](Vec& d, const Vec& s) { UC::dBW2dBm(d, s); },
              Tw::tolVecOffset);
        chain("dBm<->dBmV Vec", [](Vec& d, const Vec& s) { UC::dBm2dBmV(d, s); },
              [](Vec& d, const Vec& s) { UC::dBmV2dBm(d, s); }, Tw::tolVecOffset);
        chain("dBm<->dBuV Vec", [](Vec& d, const Vec& s) { UC::dBm2dBuV(d, s); },
              [](Vec& d, const Vec& s) { UC::dBuV2dBm(d, s); }, Tw::tolVecBig);
        // This unit is linear, not a level: 30 dBm is 1 W, or 141421 uA, and the way back needs a
        // logarithm.
        chain("dBm<->uA Vec", [](Vec& d, const Vec& s) { UC::dBm2uA(d, s); }, [](Vec& d, const Vec& s) { UC::uA2dBm(d, s); },
              Tw::tolVecCurrent);
        chain("dBm<->dBuA Vec", [](Vec& d, const Vec& s) { UC::dBm2dBuA(d, s); },
              [](Vec& d, const Vec& s) { UC::dBuA2dBm(d, s); }, Tw::tolVecCurrent);
        chain("dBm<->dBmA Vec", [](Vec& d, const Vec& s) { UC::dBm2dBmA(d, s); },
              [](Vec& d, const Vec& s) { UC::dBmA2dBm(d, s); }, Tw::tolVecCurrent);
        chain("dBm<->dBuVm Vec", [](Vec& d, const Vec& s) { UC::dBm2dBuVm(d, s); },
              [](Vec& d, const Vec& s) { UC::dBuVm2dBm(d, s); }, Tw::tolVecBig);
        chain("dBm<->dBuAm Vec", [](Vec& d, const Vec& s) { UC::dBm2dBuAm(d, s); },
              [](Vec& d, const Vec& s) { UC::dBuAm2dBm(d, s); }, Tw::tolVecBig);
    }

    // Case 45.
    void VectorAmps() {
        // The voltages are 0, 1, 2, 3. Element 0 of expected is not assigned below, so the case
        // relies on a sized vector starting out as zero.
        Vec V;
        V.Ramp(4, 0, 1);
        Vec expected(4);
        expected[1] = static_cast<T>(0.02);
        expected[2] = static_cast<T>(0.04);
        expected[3] = static_cast<T>(0.06);
        Vec a(4), v(4);
        UC::Volts2Amps(a, V);
        UC::Amps2Volts(v, a);
        const bool ampsOk = a.IsEqual(expected, Tw::tolVecAmps);
        const bool voltsOk = v.IsEqual(V, Tw::tolVecAmps);
        Record("Volts<->Amps Vec", "", ampsOk && voltsOk);
    }

    UnitTestRecorder& m_rec;
    // The vectors the chains of cases 12 to 17 and 37 to 44 share.
    Vec m_D, m_V, m_W;
};

}  // namespace

void UnitConversion::TestReal32(UnitTestRecorder& recorder) { Cases<Real32>(recorder).Run(); }

void UnitConversion::TestReal64(UnitTestRecorder& recorder) { Cases<Real64>(recorder).Run(); }

// The return value is true whatever the cases gave; the verdicts are found only in the recorder.
bool UnitConversion::UnitTest(UnitTestRecorder& recorder) {
    TestReal32(recorder);
    TestReal64(recorder);
    return true;
}

}  // namespace DSPL
