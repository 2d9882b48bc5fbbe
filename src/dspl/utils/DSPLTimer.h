#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;

using UInt64 = std::uint64_t;

// Times short code sections. The "cycles" are ticks of the monotonic clock
// (std::chrono::steady_clock, nanoseconds on Linux) and m_clockMHz is that clock's tick rate in
// MHz, so cycles / m_clockMHz is always microseconds.
//
// Usage: construct (measures the cost of one clock reading), StartTimer(), run the section,
// then GetElapsedTimeInUs() or GetElapsedTimeInCycle(). Elapsed queries may be repeated; each
// measures from the same start. A section shorter than the reading overhead gives 0.
//
// One object per owner; not synchronised (one thread at a time).
class DSPLTimer {
public:
    DSPLTimer();
    virtual ~DSPLTimer() = default;

    // Reads the tick rate of the clock, in MHz.
    void SetClockFreqMHz();
    Real64 GetClockFreqMHz() const { return m_clockMHz; }

    // Takes the start reading and returns it.
    UInt64 StartTimer();
    // Ticks since StartTimer() minus the reading overhead; 0 when the interval is shorter than
    // the overhead.
    UInt64 GetElapsedTimeInCycle();
    Real32 ConvertTimeToUs(UInt64 cycles) const;
    Real32 GetElapsedTimeInUs();
    // Mean cost of one reading over ten back-to-back pairs. Overwrites the start reading.
    UInt64 MeasOverhead();

    // Times 10000 forward 1024-point Fourier transforms and records the figures as the case
    // name; always passes.
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    static UInt64 ReadClock();

    Real64 m_clockMHz;
    UInt64 m_overheadCycles;
    UInt64 m_startCycles;
    UInt64 m_stopCycles;
};

}  // namespace DSPL
