// A host program that links only the shared library: it makes the exported DSP filters and
// the containers their signatures take, drives them and reads their results, so the export
// list is known to be enough to use them (a missing symbol fails the link or the load).
#include <cmath>
#include <cstdio>
#include <memory>

#include "dspl/filters/DecimationFilter.h"
#include "dspl/filters/FIRFilterFactory.h"
#include "dspl/filters/ShapedPulseFilters.h"
#include "dspl/filters/UserDefinedFilters.h"
#include "dspl/selftest/UnitTestRecorder.h"

int main() {
    using namespace DSPL;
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
    in[50] = 1.0f;
    f->Apply(out, in, true);
    check(out.GetSize() == 101 && std::fabs(out[50] - 0.28415495f) < 1e-6f, "root-raised-cosine centre");
    try {
        f->SetParameters(20.0f, 5.0f, 0.5f, 0);
        check(false, "tap count 0 accepted");
    } catch (const DSPLException& e) {
        check(e.GetErrorCode() == DSPLErrorCode::InvalidInputParameter, "error code");
    }
    IntegralUserDefinedFilter u;
    VecCplx32 pulse(32), stream(64), res;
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
    UnitTestRecorder recorder;
    check(GaussianFilter::UnitTest(recorder) && recorder.GetNumberOfFailures() == 0, "self test");
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
