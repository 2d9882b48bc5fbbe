#pragma once

#include <optional>
#include <source_location>
#include <string_view>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"

namespace OXV_API {

// What an exported name is, for the locks the boundary takes (api/CallClasses.inc has the
// table and the meaning of each class).
enum class CallClass : unsigned char { Control, Getter, DataRead, Variable };

// The class of exported name `name`; none when the table does not hold it.
std::optional<CallClass> FindCallClass(std::string_view name) noexcept;
// The exported name a boundary call site runs in: the function name of `site` without its
// result type, scope and parameters ("ReturnStatus CONFIG_SetCenterFreq(double)" gives
// "CONFIG_SetCenterFreq", a lambda inside it the same).
std::string_view ExportedNameOf(const std::source_location& site) noexcept;
// The class of the exported function a boundary call site runs in. A site outside the table
// (a helper of our own that reached the boundary without passing its caller's site on) counts
// as Control, the safe side; a test build stops there, naming it.
CallClass CallClassOf(const std::source_location& site) noexcept;
// Every name in the table, in order (the export check compares it with the export list).
void ForEachCallClass(void (*visit)(std::string_view name, CallClass callClass, void* context), void* context);

// The locks a call of its class takes for the whole call: the caller lock for a control call.
// Made inside a host callback, a control call waits its turn unless the holder of the caller
// lock waits for the thread the callback runs on (a join, a stop or restart of the callback's
// activity, a lock that thread holds; CallerLock keeps the table of waits): then it is refused
// (Refused(): answer 3004) rather than deadlock.
class CallerTurn {
public:
    explicit CallerTurn(CallClass callClass) {
        if (callClass != CallClass::Control) return;
        if (InHostCallback()) {
            _held = CallerLock::Instance().LockFromCallback();
            _refused = !_held;
        } else {
            CallerLock::Instance().Lock();
            _held = true;
        }
    }
    ~CallerTurn() {
        if (_held) CallerLock::Instance().Unlock();
    }
    CallerTurn(const CallerTurn&) = delete;
    CallerTurn& operator=(const CallerTurn&) = delete;
    bool Refused() const { return _refused; }

private:
    bool _held = false;
    bool _refused = false;
};

}  // namespace OXV_API
