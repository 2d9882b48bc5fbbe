// DSPLTimer: the timing self test, a report carried in the case name.

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Vector.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/FT.h"
#include "dspl/utils/DSPLTimer.h"

namespace DSPL {

bool DSPLTimer::UnitTest(UnitTestRecorder& recorder) {
    constexpr Int32 kLength = 1024;
    constexpr Int32 kLoops = 10000;

    auto transform = std::make_unique<FT>();
    // Real and imaginary parts from the same seed, so both hold the same values.
    VecReal32 re(kLength), im(kLength);
    UInt32 seedRe = 0x12345678u;
    UInt32 seedIm = 0x12345678u;
    TargetLib::RandUniform_Direct_32f(re.GetPtr(0), kLength, -1.0f, 1.0f, &seedRe);
    TargetLib::RandUniform_Direct_32f(im.GetPtr(0), kLength, -1.0f, 1.0f, &seedIm);
    VecCplx32 input;
    input.Import(re.GetPtr(0), im.GetPtr(0), kLength);
    VecCplx32 output(kLength);

    auto timer = std::make_unique<DSPLTimer>();
    timer->StartTimer();
    for (Int32 i = 0; i < kLoops; ++i) transform->Forward(output, input);
    const UInt64 cycles = timer->GetElapsedTimeInCycle();

    // The total is shown as a 32-bit count; a very slow run is clipped rather than wrapped.
    const Int32 total = static_cast<Int32>(std::min<UInt64>(cycles, std::numeric_limits<Int32>::max()));
    const Real32 average = static_cast<Real32>(cycles) / static_cast<Real32>(kLoops);
    char name[1024];
    std::snprintf(name, sizeof(name), "%dK FFT:  %d total clocks => %.3f avg clocks = %.3f us", kLength / 1024, total,
                  static_cast<Real64>(average), static_cast<Real64>(average / static_cast<Real32>(timer->m_clockMHz)));
    recorder.AddTestRecord("DSPLTimer", name, true);
    return true;
}

}  // namespace DSPL
