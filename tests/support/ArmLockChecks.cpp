// Linked into every program the project builds to test or measure the library (the test
// programs, the fuzz targets and their replays, the benchmarks): arms the lock-discipline checks
// before main runs, so a join, wait or sleep under the hardware lock, or a caller lock taken
// under it, stops the program naming the site. The library itself never arms them.

#include <cstdio>
#include <cstdlib>
#include <source_location>

#include "base/LockDiscipline.h"

namespace {

void StopTheProgram(const char* what, const std::source_location& site) noexcept {
    std::fprintf(stderr, "lock discipline: %s at %s:%u (%s)\n", what, site.file_name(),
                 static_cast<unsigned>(site.line()), site.function_name());
    std::fflush(stderr);
    std::abort();
}

const bool kArmed = (OXV_API::lockdiscipline::ArmChecks(&StopTheProgram), true);

}  // namespace
