#include "acquisition/Frame.h"

#include <chrono>
#include <thread>

#include "base/LockDiscipline.h"
#include "shared/PerformanceCounter.h"

namespace OXV_API {

SubMillisecondTimedThrottle::SubMillisecondTimedThrottle(double periodSec) {
    std::int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    const double ticks = periodSec * static_cast<double>(frequency);
    // a period that is not a finite positive number never waits
    _periodTicks = ticks > 0.0 && ticks < 9.0e18 ? static_cast<std::int64_t>(ticks) : 0;
}

bool SubMillisecondTimedThrottle::BlockUntilNextFrameDelivery() {
    if (_periodTicks <= 0) return true;
    std::int64_t now = 0;
    QueryPerformanceCounter(&now);
    if (_nextDelivery == 0 || now - _nextDelivery >= kResyncPeriods * _periodTicks) {
        // the first delivery, or a stall too long to make up: a new schedule from now
        _nextDelivery = now + _periodTicks;
        return true;
    }
    std::int64_t frequency = 1;
    QueryPerformanceFrequency(&frequency);
    const std::int64_t spinTicks = kSpinMicroseconds * frequency / 1'000'000;
    const std::int64_t sleepTicks = _nextDelivery - now - spinTicks;
    if (sleepTicks > 0) {
        wait::Sleep(std::chrono::microseconds(sleepTicks * 1'000'000 / frequency));
        QueryPerformanceCounter(&now);
    }
    while (now < _nextDelivery) {
        wait::Yield();
        QueryPerformanceCounter(&now);
    }
    _nextDelivery += _periodTicks;
    return true;
}

}  // namespace OXV_API
