#pragma once

#include <source_location>
#include <utility>

#include "base/LockDiscipline.h"

#include "base/StatusCodes.h"

namespace OXV_API {

// Whether the calling thread is inside a host callback. Every place the library calls a
// function the host registered does so through HostCallbackScope (or CallHostCallback), so
// that a lifecycle call made from inside the callback (disconnect, reset, stop, a stream or
// recording stop, playback open, simulation mode) is recognised and refused: it would stop,
// join or destroy the thread the callback runs on, or wait for that thread to move on.
//
// Thread-local and counted, so nested callbacks (a callback that calls a function that calls
// another callback) leave the marker set until the outermost one returns.
inline thread_local int t_hostCallbackDepth = 0;

inline bool InHostCallback() noexcept { return t_hostCallbackDepth > 0; }

// A host callback may block or call back into the library: never under the hardware lock (the
// wait check stops a test build there, naming the call site).
class HostCallbackScope {
public:
    explicit HostCallbackScope(const std::source_location& site = std::source_location::current()) noexcept {
        lockdiscipline::CheckMayWait(site);
        ++t_hostCallbackDepth;
    }
    ~HostCallbackScope() { --t_hostCallbackDepth; }
    HostCallbackScope(const HostCallbackScope&) = delete;
    HostCallbackScope& operator=(const HostCallbackScope&) = delete;
};

// Calls a host function with the marker set.
template <typename Function, typename... Args>
decltype(auto) CallHostCallback(Function&& function, Args&&... args) {
    HostCallbackScope scope;
    return std::forward<Function>(function)(std::forward<Args>(args)...);
}

namespace Status {
// A lifecycle call made from inside a host callback: refused, nothing changed.
inline constexpr ReturnStatus kNotAllowedInCallback = kFailed;
}  // namespace Status

}  // namespace OXV_API
