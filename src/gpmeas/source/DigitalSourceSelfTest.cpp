// Self tests of the decimating digital source: planning answers, output lengths of one call and
// of records cut into blocks, a tone at the new centre coming out as a constant (complex and
// real input), and the impulse response at the pre-charge time.

#include <cmath>
#include <memory>
#include <numbers>

#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "gpmeas/source/DigitalSource.h"

namespace DSPL {

namespace {

constexpr const char* kGroup = "DigitalSource";
// The 999 MHz tone in a 25 MS/s record centred on 1 GHz, radians per sample.
constexpr Real64 kTone999 = -0.25132741228718347;

Int32 OutLen(const DigitalSource& ds, Int64 inLen) {
    Real64 rate = 0;
    Int64 len = 0;
    ds.GetOutputParameters(rate, len, inLen);
    return static_cast<Int32>(len);
}

// A unit tone of `step` radians per sample, cosine and sine in double rounded to single.
VecCplx32 UnitTone(Int32 n, Real64 step) {
    VecCplx32 x(n);
    for (Int32 i = 0; i < n; ++i) {
        x[i] = Cplx32(static_cast<Real32>(std::cos(step * i)), static_cast<Real32>(std::sin(step * i)));
    }
    return x;
}

// The record in two calls (first half with reset, the rest continuing), outputs joined.
template <typename Vec>
void ApplyInTwoHalves(DigitalSource& ds, VecCplx32& joined, const Vec& in) {
    const Int32 n = in.GetSize();
    Vec first, second;
    VecUtils::Copy(first, in, 0, n / 2);
    VecUtils::Copy(second, in, n / 2, n - n / 2);
    VecCplx32 a, b;
    ds.Apply(a, first, true, 0);
    ds.Apply(b, second, false, 0);
    VecUtils::Concat(joined, a, b);
}

bool IsConstant(const VecCplx32& v, Cplx32 value, Real32 tol) {
    VecCplx32 expected;
    if (v.GetSize() > 0) expected.Set(value, v.GetSize());
    return v.IsEqual(expected, tol);
}

}  // namespace

bool DigitalSource::UnitTest(UnitTestRecorder& recorder) {
    OriginalUnitTest(recorder);
    BatchTest(recorder);
    BatchFreqShiftTest(recorder);
    RFInputTest(recorder);
    ImpulseTest(recorder);
    return true;
}

bool DigitalSource::OriginalUnitTest(UnitTestRecorder& recorder) {
    auto ds = std::make_unique<DigitalSource>();

    // Two half-band stages, no last stage.
    ds->SetSource(260, 40, 50);
    ds->SetParameters(260, 6.1);
    recorder.AddTestRecord(kGroup, "PreChargeTime", ds->GetPreChargeTime() == 39);

    {
        const VecCplx32 in(static_cast<Int32>(ds->GetRequiredOrigDataLen(990)));
        VecCplx32 out;
        ds->Apply(out, in, true, 0);
        recorder.AddTestRecord(kGroup, "CheckLen", out.GetSize() == 990);
    }

    ds->SetSource(1e9, 1e7, 2.5e7);
    recorder.AddTestRecord(kGroup, "GetMaxSpanLimit",
                           ds->GetMaxSpanLimit(2.5e7) == 1e7 && ds->GetMaxSpanLimit(2.4e7) == 1e7 &&
                               ds->GetMaxSpanLimit(1.25e7) == 1e7 && ds->GetMaxSpanLimit(1.24e7) == 1e7 &&
                               ds->GetMaxSpanLimit(6.25e6) == 5e6);

    const Int32 n = ds->SetParameters(9.99e8, 1e6) + 10000;
    Real64 rate = 0;
    Int64 length = 0;
    ds->GetOutputParameters(rate, length, n);
    recorder.AddTestRecord(kGroup, "Get", ds->GetSampFreq() == rate && n >= ds->GetRequiredOrigDataLen(length));

    {
        // Only the 999 MHz tone (amplitude 0.5) lies inside the 1 MHz span; each term is rounded
        // to single precision and the terms are summed in single precision.
        const Real64 f[4] = {9.95999e8, 9.95998e8, 1.00256e9, 1.00345e9};
        const Real64 amp[4] = {0.05, 0.0125, 1, 1};
        VecCplx32 in(n);
        for (Int32 i = 0; i < n; ++i) {
            Cplx32 s(static_cast<Real32>(0.5 * std::cos(kTone999 * i)), static_cast<Real32>(0.5 * std::sin(kTone999 * i)));
            for (Int32 t = 0; t < 4; ++t) {
                const Real64 w = 2.0 * std::numbers::pi * (f[t] - 1e9) / 2.5e7;
                s += Cplx32(static_cast<Real32>(amp[t] * std::cos(w * i)), static_cast<Real32>(amp[t] * std::sin(w * i)));
            }
            in[i] = s;
        }
        VecCplx32 out;
        ds->Apply(out, in, true, 0);
        recorder.AddTestRecord(kGroup, "Apply", out.GetSize() == length && IsConstant(out, Cplx32(0.5f, 0), 1e-4f));
    }

    // Nothing to decimate, then four stages and the last stage.
    const Real64 newSpan[2] = {4.5e6, 1e6};
    const char* names[2] = {"Apply2", "Apply3"};
    for (Int32 c = 0; c < 2; ++c) {
        ds = std::make_unique<DigitalSource>();
        ds->SetSource(1.5e9, 4.5e6, 5e7);
        ds->SetParameters(1.5e9, newSpan[c]);
        const VecCplx32 in(static_cast<Int32>(ds->GetRequiredOrigDataLen(293)));
        VecCplx32 out;
        ds->Apply(out, in, true, 0);
        recorder.AddTestRecord(kGroup, names[c], out.GetSize() == 293);
    }
    return true;
}

bool DigitalSource::BatchTest(UnitTestRecorder& recorder) {
    auto ds = std::make_unique<DigitalSource>();
    ds->SetSource(1e9, 1e7, 2.5e7);
    const Int32 l0 = ds->SetParameters(1e9, 1e6) + 10000;
    bool pass = true;
    for (Int32 k = 0; k < 50; ++k) {
        const Int32 n = l0 + k;
        VecCplx32 in(n);
        for (Int32 i = 0; i < n; ++i) in[i] = Cplx32(static_cast<Real32>(static_cast<Real64>(i) / n), 0);
        // Blocks of c, c, c and n - 3c samples.
        const Int32 c = n / 4;
        const Int32 from[5] = {0, c, 2 * c, 3 * c, n};
        VecCplx32 joined, block, blockOut;
        for (Int32 b = 0; b < 4; ++b) {
            VecUtils::Copy(block, in, from[b], from[b + 1] - from[b]);
            ds->Apply(blockOut, block, b == 0, 0);
            VecUtils::Append(joined, blockOut);
        }
        pass = pass && joined.GetSize() == OutLen(*ds, n);
    }
    recorder.AddTestRecord(kGroup, "Batch Test", pass);
    return true;
}

bool DigitalSource::BatchFreqShiftTest(UnitTestRecorder& recorder) {
    auto ds = std::make_unique<DigitalSource>();
    ds->SetSource(1e9, 1e7, 2.5e7);
    const Int32 n = ds->SetParameters(9.99e8, 1e6) + 10000;
    VecCplx32 joined;
    ApplyInTwoHalves(*ds, joined, UnitTone(n, kTone999));
    recorder.AddTestRecord(kGroup, "Batch Freq Shift",
                           joined.GetSize() == OutLen(*ds, n) && IsConstant(joined, Cplx32(1, 0), 1e-4f));
    return true;
}

bool DigitalSource::RFInputTest(UnitTestRecorder& recorder) {
    // Real samples at 500 MS/s with a unit cosine at the 100 MHz source centre, moved to 0 Hz;
    // the real form doubles its output, so the cosine of amplitude 1 comes out as 1.
    auto ds = std::make_unique<DigitalSource>();
    ds->SetSource(1e8, 4e8, 5e8);
    const Int32 n = ds->SetParameters(0, 1e7) + 10000;
    VecReal32 in(n);
    for (Int32 i = 0; i < n; ++i) in[i] = static_cast<Real32>(std::cos(-1.2566370614359172 * i));
    VecCplx32 joined;
    ApplyInTwoHalves(*ds, joined, in);
    recorder.AddTestRecord(kGroup, "RF Input Test",
                           joined.GetSize() == OutLen(*ds, n) && IsConstant(joined, Cplx32(1, 0), 1e-4f));
    return true;
}

bool DigitalSource::ImpulseTest(UnitTestRecorder& recorder) {
    // Output 0 is centred on the pre-charge time and sees only the centre taps (0.5 per stage).
    auto ds = std::make_unique<DigitalSource>();
    ds->SetSource(1e9, 1e7, 2.5e7);
    const Int32 l0 = ds->SetParameters(1e9, 1e6) + 10000;
    bool pass = true;
    for (Int32 k = 0; k < 50 && pass; ++k) {
        const Int32 n = l0 + k;
        VecCplx32 in(n), out;
        in[ds->GetPreChargeTime()] = Cplx32(1, 0);
        ds->Apply(out, in, true, 0);
        pass = out.GetSize() == OutLen(*ds, n);
        if (pass) {
            VecCplx32 expected(out.GetSize());
            expected[0] = Cplx32(0.0625f, 0);
            pass = out.IsEqual(expected, 1e-4f);
        }
    }
    recorder.AddTestRecord(kGroup, "Impulse Test", pass);
    return true;
}

}  // namespace DSPL
