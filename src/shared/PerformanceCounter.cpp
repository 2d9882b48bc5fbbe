#include "shared/PerformanceCounter.h"

#include <chrono>

#include "dspl/infra/Assert.h"

namespace OXV_API {

bool QueryPerformanceFrequency(int64_t* frequency) {
    DSPL_ASSERT(frequency != NULL);
    *frequency = 1000000;
    return true;
}

bool QueryPerformanceCounter(int64_t* count) {
    DSPL_ASSERT(count != NULL);
    // steady_clock, not the wall clock: intervals must survive clock adjustments.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    *count = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return true;
}

}  // namespace OXV_API
