#include "acquisition/Frame.h"

#include <thread>

#include "shared/PerformanceCounter.h"

namespace OXV_API {

SubMillisecondTimedThrottle::SubMillisecondTimedThrottle(double periodSec) {
    std::int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    _periodTicks = static_cast<std::int64_t>(periodSec * static_cast<double>(frequency));
}

bool SubMillisecondTimedThrottle::BlockUntilNextFrameDelivery() {
    if (_periodTicks <= 0) return true;
    std::int64_t now = 0;
    QueryPerformanceCounter(&now);
    if (_lastDelivery != 0) {
        while (now - _lastDelivery < _periodTicks) {
            std::this_thread::yield();
            QueryPerformanceCounter(&now);
        }
    }
    _lastDelivery = now;
    return true;
}

}  // namespace OXV_API
