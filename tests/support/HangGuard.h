#pragma once

// How long a test waits before it calls something a hang.

#include <chrono>

namespace oxv_test {

// The sanitizers slow everything several times over: child limits and hang guards grow with them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 10;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// A wall-clock bound in a test only catches a hang: far above what the work takes on a machine
// loaded to twice its cores. Promptness itself is measured in bench/.
inline constexpr std::chrono::seconds kHangGuard{60 * kSanitizerSlowdown};
// The same in milliseconds, for the waits that take a count of them.
inline constexpr int kHangGuardMs = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());

}  // namespace oxv_test
