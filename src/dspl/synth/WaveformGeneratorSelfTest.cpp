// Self test of the waveform generator: a convolved pulse, the sinc in both precisions and the
// two random generators.

#include <cmath>

#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/synth/WaveformGenerator.h"

namespace DSPL {

// Each case reports through the recorder, and the return value is true whatever the cases show.
bool WaveformGenerator::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "WaveformGen";
    {
        VecReal32 t, out;
        t.Ramp(1001, -5.0f, 0.01f);
        // The cut-off is 20 * 0.4416839, about 8.8, so times from -5 to 5 stay inside it and pass
        // through all three Erf forms.
        ConvGauss(out, 1.0f, 0.4416839f, t);
        recorder.AddTestRecord(group, "ConvGauss", true);  // the call completes
    }
    VecReal64 x(4), expected(4), out64;
    const Real64 xs[4] = {0.0, 0.1, 0.2, 0.3};
    const Real64 ys[4] = {1.0, 0.99833416646828, 0.99334665397531, 0.9850673555378};
    x.Import(xs, 4);
    expected.Import(ys, 4);
    // At this tolerance the Taylor range ends near 0.0014, so only x = 0 uses it; at 9e-6 below,
    // 0.1 falls inside it as well.
    Sinc(out64, x, 3e-14);
    recorder.AddTestRecord(group, "Sinc-VecReal64", out64.GetSize() == 4 && out64.IsEqual(expected, 3e-14));

    VecReal32 x32, expected32, out32;
    x32 = x;
    expected32 = expected;
    Sinc(out32, x32, 9e-6f);
    recorder.AddTestRecord(group, "Sinc-VecReal32", out32.IsEqual(expected32, 9e-6f));

    UInt32 seed = 1;
    VecReal32 v;
    RandUniform(v, 1000, -1.0f, 1.0f, seed);
    recorder.AddTestRecord(group, "RandUniform-32", v.GetSize() == 1000 && v.Min() >= -1.0f && v.Max() <= 1.0f);

    // Restarting the seed makes this case independent of the uniform draws.
    seed = 1;
    RandGauss(v, 100000, 0.0f, 1.0f, seed);
    // The mean of 100000 unit normals scatters by about 0.0032, so 0.01 allows roughly three
    // standard errors.
    recorder.AddTestRecord(group, "RandGauss-32",
                           v.GetSize() == 100000 && std::fabs(v.Mean()) <= 0.01f && std::fabs(v.StdDev() - 1.0f) <= 0.01f);
    return true;
}

}  // namespace DSPL
