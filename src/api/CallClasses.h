#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <source_location>
#include <string_view>

#include "base/HostCallback.h"
#include "base/LockDiscipline.h"

namespace OXV_API {

// What an exported name is, for the locks the boundary takes (api/CallClasses.inc has the
// table and the meaning of each class).
enum class CallClass : unsigned char { Control, Getter, DataRead, ReadBack, Variable };

namespace callclasses {
struct Row {
    std::string_view name;
    CallClass callClass;
};
inline constexpr Row kTable[] = {
#define OXV_CALL(name, cls) {#name, CallClass::cls},
#include "api/CallClasses.inc"
#undef OXV_CALL
};

constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        if (!(kTable[i - 1].name < kTable[i].name)) return false;
    }
    return true;
}
static_assert(Sorted(), "api/CallClasses.inc must be sorted by name, each name once");

// The index of `name` in the table, or the table's size when it is not there. An index, not a
// pointer: g++ with -fsanitize=undefined no longer folds a comparison of an element's address
// with null at compile time, which made every export fail to compile in the asan build.
inline constexpr std::size_t kNotInTable = std::size(kTable);
constexpr std::size_t Find(std::string_view name) {
    std::size_t low = 0;
    std::size_t high = std::size(kTable);
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (kTable[mid].name < name) low = mid + 1;
        else high = mid;
    }
    return low < std::size(kTable) && kTable[low].name == name ? low : kNotInTable;
}

constexpr bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Not a constant expression: reaching it while the compiler evaluates a class is the error
// "this export is not in the table" (the note names the site's function).
inline void NotInTheTableOfExportedNames(std::string_view) {}
}  // namespace callclasses

// The exported name a function's signature, as the compiler spells it, defines: the name
// before its parameter list without result type or scope ("ReturnStatus
// CONFIG_SetCenterFreq(double)" gives "CONFIG_SetCenterFreq"; a lambda inside it the same, its
// own signature following the function's).
constexpr std::string_view ExportedNameOf(std::string_view signature) {
    const std::size_t open = signature.find('(');
    if (open == std::string_view::npos) return signature;
    std::size_t begin = open;
    while (begin > 0 && callclasses::IsNameChar(signature[begin - 1])) --begin;
    return signature.substr(begin, open - begin);
}

// The class of exported name `name`, from the table, at compile time; a name the table does
// not hold does not compile.
consteval CallClass ClassOfExport(std::string_view name) {
    const std::size_t row = callclasses::Find(name);
    if (row == callclasses::kNotInTable) {
        callclasses::NotInTheTableOfExportedNames(name);
        return CallClass::Control;
    }
    return callclasses::kTable[row].callClass;
}

// The class bound to a call made in the definition of an exported function: a defaulted
// parameter of the boundary helpers (`ExportClass bound = {}`) takes it where the export's
// body calls them, at compile time, from the table row of the function being defined. A
// helper of our own between the export and the boundary takes one the same way and passes it
// on; a helper that forgot to would be classed by its own name, which the table does not hold,
// and does not compile. The class of a call is thus fixed where its export is defined; nothing
// is looked up while the library runs.
class ExportClass {
public:
    consteval ExportClass(std::source_location site = std::source_location::current())  // NOLINT: implicit on purpose
        : _class(ClassOfExport(ExportedNameOf(site.function_name()))) {}
    constexpr CallClass Class() const { return _class; }

private:
    CallClass _class;
};

// A twin shares its partner's class: OXV_TWIN checks the two rows agree.
consteval bool TwinsAgree(std::string_view twin, std::string_view partner) {
    return ClassOfExport(twin) == ClassOfExport(partner);
}

// The class of exported name `name`; none when the table does not hold it (run-time look-up for
// the tests that compare the table with the export list).
std::optional<CallClass> FindCallClass(std::string_view name) noexcept;
// Every name in the table, in order (the export check compares it with the export list).
void ForEachCallClass(void (*visit)(std::string_view name, CallClass callClass, void* context), void* context);

// The locks a call of its class takes for the whole call: the caller lock for a control call;
// nothing for a getter, a data read or a read-back (a read-back's body holds the hardware lock
// for its read, so it waits at most for the tuning sequence under way).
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

// An exported function written out by hand that only calls another export states the same:
//   OXV_FORWARDER(IQBLK_SetIQRecordLength, SetIQRecordLength)
#define OXV_FORWARDER(forwarder, partner) \
    static_assert(OXV_API::TwinsAgree(#forwarder, #partner), #forwarder " only calls " #partner);
