// A host program that links only the shared library: it makes the exported DSP filters and
// the containers their signatures take, drives them and reads their results, so the export
// list is known to be enough to use them (a missing symbol fails the link or the load).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "dspl/filters/DecimationFilter.h"
#include "dspl/filters/FIRFilterFactory.h"
#include "dspl/filters/ShapedPulseFilters.h"
#include "dspl/filters/UserDefinedFilters.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "gpmeas/RBWFilter.h"
#include "gpmeas/SWZeroSpan.h"
#include "gpmeas/source/DigitalIQDownconverter.h"
#include "gpmeas/analysis/DigitalZoom.h"

// Runs each check in turn and goes on after a failed one, so a single run names every failure.
// Exit status 2 means no private directory could be entered, 1 that a check failed, 0 that all
// held.
int main() {
    using namespace DSPL;
    // The self-test recorder writes its log into the working directory: a private one.
    char dir[] = "/tmp/oxv-host-XXXXXX";
    // mkdtemp fills in the X's in place, so dir has to be a writable array; it later names the
    // directory to remove.
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 2;
    int failures = 0;
    auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what);
            ++failures;
        }
    };
    std::unique_ptr<FIRBaseFilter> f(FIRFilterFactory::MakeFilter(RootRaisedCosine));
    f->SetParameters(20.0f, 5.0f, 0.5f, f->GetRecommendedTapSize(20.0f, 5.0f, 0.5f));
    VecReal32 in(101), out;
    // A unit impulse at the middle makes the output the filter's own taps. At 20/5 = 4 samples per
    // symbol and roll-off 0.5 the centre is (1 - 0.5 + 4 * 0.5/pi)/4 = 0.28415.
    in[50] = 1.0f;
    f->Apply(out, in, true);
    check(out.GetSize() == 101 && std::fabs(out[50] - 0.28415495f) < 1e-6f, "root-raised-cosine centre");
    try {
        f->SetParameters(20.0f, 5.0f, 0.5f, 0);
        // Reached only if nothing was thrown, so a silently accepted count is a failure too.
        check(false, "tap count 0 accepted");
    } catch (const DSPLException& e) {
        check(e.GetErrorCode() == DSPLErrorCode::InvalidInputParameter, "error code");
    }
    IntegralUserDefinedFilter u;
    VecCplx32 pulse(32), stream(64), res;
    // Indices 8 to 23 are sixteen ones, matching the 16.0f below; by sample 63 the impulse at 10
    // has passed the whole pulse and the integral rests at 1.
    for (Int32 i = 8; i <= 23; ++i) pulse[i] = Cplx32(1.0f, 0.0f);
    stream[10] = Cplx32(1.0f, 0.0f);
    u.SetParameters(1e6f, 250e3f, 0.0f, 0);
    u.SetUserTaps(pulse, 16.0f);
    u.Apply(res, stream, true);
    check(res.GetSize() == 64 && std::fabs(res[63].re - 1.0f) < 1e-6f, "integral step");
    VecReal32 taps(27);
    taps.Set(1.0f / 27, 27);
    DecimationFilter d(2, taps);
    check(d.GetFilterChargeTime() == 78, "charge time");
    // The auxiliary measurement classes.
    RBWFilter rbw(40.0f, 50.0f);
    VecUInt32 words;
    rbw.Apply(words, 50.0f, 20.0f, 40, 18);
    check(words.GetSize() == 40 && words[18] == 11675u, "RBW filter words");
    SWZeroSpan zs(40.0, 50.0);
    Int64 len = 0;
    Real64 rate = 0.0;
    // && runs Init first, so len is read only after it has been filled in.
    check(zs.Init(len, rate, 1.0, 1, 50.0) == DSPLErrorCode::NoError && len == 348, "zero span init");
    VecCplx32 iq(zs.GetRequiredInputLength(10));
    iq.Set(Cplx32(0.1f, 0.0f), iq.GetSize());
    VecReal32 trace;
    zs.ApplyRBW(trace, iq, PowerUnit_dBm);
    // An amplitude of 0.1 V into 50 ohms is 0.01/(2 * 50) W = 0.1 mW, which is -10 dBm.
    check(trace.GetSize() == 10 && std::fabs(trace[0] - (-10.0f)) < 1e-3f, "zero span level");
    auto conv = std::make_unique<DigitalIQDownconverter>();
    Real64 outRate = 0.0, delay = 0.0;
    Int32 inputs = 0;
    conv->SetParameters(outRate, inputs, delay, 2e9, 6.25e9, 1e9, 10, false);
    VecReal32 real(1000);
    VecCplx32 bb;
    check(conv->Apply(bb, real) == 0 && bb.GetSize() == 230, "down-converter");
    // bb still holds 230 samples here, so size 0 shows that an empty block clears the output.
    check(conv->Apply(bb, VecReal32()) == 0 && bb.GetSize() == 0, "down-converter empty block");
    auto zoom = std::make_unique<DigitalZoom>(1e9, 1e7, 2.5e7);
    check(zoom->SetParameters(1.003e9, 1e6, 1000, WinBlackmanHarris, 0) == 48086, "zoom design");
    // A static data member is a symbol of its own, which calling the methods would not test.
    check(DigitalZoom::halfBandFilterCoefs[0] == 0.5f, "zoom table");
    UnitTestRecorder recorder;
    check(GaussianFilter::UnitTest(recorder) && recorder.GetNumberOfFailures() == 0, "self test");
    check(SWZeroSpan::UnitTest(recorder) && recorder.GetNumberOfFailures() == 0, "zero span self test");
    std::printf("%d failures\n", failures);
    // rmdir removes only an empty directory, and this relative name resolves only before the
    // chdir.
    unlink("DSPLUnitTestDebug.log");
    if (chdir("/") == 0) rmdir(dir);
    return failures == 0 ? 0 : 1;
}
