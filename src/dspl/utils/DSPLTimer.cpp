/*
 * Measures elapsed time as steady-clock ticks between a stored start reading and a later one, less
 * the average cost of a reading, and converts ticks to microseconds.
 */
#include "dspl/utils/DSPLTimer.h"

#include <chrono>

namespace DSPL {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

DSPLTimer::DSPLTimer() : m_clockMHz(0.0), m_overheadCycles(0), m_startCycles(0), m_stopCycles(0) {
    SetClockFreqMHz();
    // MeasOverhead leaves its last reading in m_startCycles, so StartTimer() must be called before
    // the section to be timed.
    m_overheadCycles = MeasOverhead();
}

UInt64 DSPLTimer::ReadClock() {
    return static_cast<UInt64>(Clock::now().time_since_epoch().count());
}

void DSPLTimer::SetClockFreqMHz() {
    // Ticks per second / 1e6; 1000 for a nanosecond clock.
    m_clockMHz = static_cast<Real64>(Clock::period::den) / static_cast<Real64>(Clock::period::num) / 1.0e6;
}

UInt64 DSPLTimer::StartTimer() {
    m_startCycles = ReadClock();
    return m_startCycles;
}

UInt64 DSPLTimer::GetElapsedTimeInCycle() {
    m_stopCycles = ReadClock();
    // Unsigned arithmetic would wrap to nearly 2^64 for an interval shorter than the overhead.
    const UInt64 elapsed = m_stopCycles >= m_startCycles ? m_stopCycles - m_startCycles : 0;
    // With an overhead of 40 ticks, an interval of 500 gives 460 and one of 30 gives 0.
    return elapsed > m_overheadCycles ? elapsed - m_overheadCycles : 0;
}

Real32 DSPLTimer::ConvertTimeToUs(UInt64 cycles) const {
    // At 1000 ticks per microsecond, 2500 ticks give 2.5; the division is done in Real64 and
    // narrowed afterwards.
    return static_cast<Real32>(static_cast<Real64>(cycles) / m_clockMHz);
}

Real32 DSPLTimer::GetElapsedTimeInUs() { return ConvertTimeToUs(GetElapsedTimeInCycle()); }

UInt64 DSPLTimer::MeasOverhead() {
    UInt64 sum = 0;
    for (int i = 0; i < 10; ++i) {
        const UInt64 first = StartTimer();
        const UInt64 second = StartTimer();
        sum += second - first;  // steady: never negative
    }
    return sum / 10;
}

}  // namespace DSPL
