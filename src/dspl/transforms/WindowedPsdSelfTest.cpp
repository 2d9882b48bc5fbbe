// Self tests of the windowed magnitude spectrum and of the trace detector.

#include <cmath>
#include <memory>

#include "dspl/infra/Vector.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/Detector.h"
#include "dspl/transforms/WindowedPsd.h"

namespace DSPL {

// The input is a real ramp 0 to 6 in complex form, so bins f and -f have equal magnitude and the
// expected values mirror around index 3. That centre is 0 Hz: the weighted mean of the ramp is
// just under 3.5, and 20 log10(3.5) = 10.88 dB.
bool Spectrum::UnitTest(UnitTestRecorder& recorder) {
    VecCplx32 in(7);
    for (Int32 k = 0; k < 7; ++k) in[k] = Cplx32(static_cast<Real32>(k), 0.0f);
    auto spectrum = std::make_unique<Spectrum>(7, WinBlackmanHarris, 0.0f);
    VecReal32 out;
    spectrum->Apply(out, in);
    static const Real32 expect[7] = {-21.392347f, -2.0568686f, 7.8001766f, 10.881152f,
                                     7.8001766f,  -2.0568686f, -21.392347f};
    VecReal32 ref;
    ref.Import(expect, 7);
    recorder.AddTestRecord("Spectrum", "Size=7", out.IsEqual(ref, SingleTolerance));
    return true;
}

bool Detector::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "Detector";
    static const Real32 input[6] = {0.0f, 2.0f, 1.0f, 0.1f, 0.2f, 0.3f};
    VecReal32 x, out;
    x.Import(input, 6);
    struct Case {
        const char* name;
        DetectorType type;
        Int32 count;
        Real32 expect[4];
    };
    // The blocks of three are {0, 2, 1} and {0.1, 0.2, 0.3}. MaxMin gives two values per block,
    // hence count 4; Rms of the first block is sqrt(5 / 3) = 1.291.
    static const Case cases[] = {
        {"Ave", DetAverage, 2, {1.0f, 0.2f}},
        {"Max", DetPlusPeak, 2, {2.0f, 0.3f}},
        {"Min", DetMinusPeak, 2, {0.0f, 0.1f}},
        {"MaxMin", DetPlusMinusPeak, 4, {2.0f, 0.0f, 0.3f, 0.1f}},
        {"Rms", DetRMS, 2, {1.2909944f, 0.2160247f}},
        {"Sample", DetSample, 2, {0.0f, 0.1f}},
    };
    for (const Case& c : cases) {
        DetectAndDecimate(out, x, 3, c.type);
        VecReal32 ref;
        ref.Import(c.expect, c.count);
        recorder.AddTestRecord(group, c.name, out.IsEqual(ref, SingleTolerance));
    }
    DetectAndDecimate(out, x, 3, DetDBAverage);
    // Averaging in dB gives the geometric mean, (0.1 * 0.2 * 0.3)^(1/3) = 0.1817 for the second
    // block. The first holds a 0, which has no finite dB value, so its result is checked against a
    // small bound.
    const bool pass = out.GetSize() == 2 && out[0] < 1e-10f &&
                      std::fabs(static_cast<Real64>(out[1]) - 0.18171206) <= 1e-5;
    recorder.AddTestRecord(group, "DBAve", pass);
    return true;
}

}  // namespace DSPL
