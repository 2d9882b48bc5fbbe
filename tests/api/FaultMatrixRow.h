#pragma once

// One row of the fault matrix: an exported function, a usable call of it, and what its answer
// must be. A call returns an Answer: the status (0 for a function that returns a value instead)
// and the bytes of what it handed back (its outputs, or its return value).
//
// Calls are built from the function itself: `StatusCall(fn, args...)` for a function that
// answers a status, `ValueCall(fn, args...)` for one that returns its result. The arguments
// given are used in order; `_` and every argument left out is filled in: a pointer gets its own
// zeroed scratch area (an output the call may write, or an empty input), a callback nullptr and
// a number 0. What the call wrote into its non-const pointer arguments is the row's value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <vector>

#include "OXV_API.h"
#include "emulator/FaultPlan.h"

namespace fault_matrix {

struct Answer {
    std::int64_t status = 0;
    std::string value;  // the bytes the call handed back
    bool operator==(const Answer&) const = default;
};

using Call = std::function<Answer()>;

struct AutoArg {};
inline constexpr AutoArg _{};

// The scratch areas the filled-in pointers point at: one per parameter, zeroed before every
// call. They outlive the call (a function may keep a pointer to its buffer).
inline constexpr std::size_t kScratchParams = 24;
inline constexpr std::size_t kScratchBytes = 64 * 1024;
inline constexpr std::size_t kCapturedBytes = 256;  // of each output area
struct alignas(64) ScratchAreas {
    unsigned char area[kScratchParams][kScratchBytes];
};
inline ScratchAreas& Scratch() {
    static auto* areas = new ScratchAreas{};
    return *areas;
}

namespace detail {

template <class P>
constexpr bool kIsOutput =
    std::is_pointer_v<P> && !std::is_function_v<std::remove_pointer_t<P>> && !std::is_const_v<std::remove_pointer_t<P>>;

template <class P, std::size_t I, class Given>
P ArgAt(const Given& given) {
    if constexpr (I < std::tuple_size_v<Given>) {
        using G = std::tuple_element_t<I, Given>;
        if constexpr (!std::is_same_v<G, AutoArg>) return static_cast<P>(std::get<I>(given));
    }
    static_assert(I < kScratchParams, "more parameters than scratch areas");
    if constexpr (std::is_pointer_v<P> && std::is_function_v<std::remove_pointer_t<P>>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<P>) {
        return reinterpret_cast<P>(Scratch().area[I]);
    } else {
        return P{};
    }
}

template <class P, std::size_t I, class Given>
void KeepOutput(const Given&, std::string& value) {
    if constexpr (kIsOutput<P>) {
        bool filled = I >= std::tuple_size_v<Given>;
        if constexpr (I < std::tuple_size_v<Given>) filled = std::is_same_v<std::tuple_element_t<I, Given>, AutoArg>;
        if (filled) value.append(reinterpret_cast<const char*>(Scratch().area[I]), kCapturedBytes);
    }
}

template <class R>
void KeepResult(const R& result, std::string& value) {
    if constexpr (std::is_same_v<R, const char*>) {
        value += result != nullptr ? result : "(null)";
    } else {
        value.append(reinterpret_cast<const char*>(&result), sizeof result);
    }
}

template <bool kStatus, class R, class... P, class Given, std::size_t... I>
Answer Invoke(R (*fn)(P...), const Given& given, std::index_sequence<I...>) {
    for (auto& area : Scratch().area) std::memset(area, 0, sizeof area);
    std::tuple<P...> args{ArgAt<P, I>(given)...};
    Answer answer;
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, args);
    } else {
        const R result = std::apply(fn, args);
        if constexpr (kStatus) {
            answer.status = static_cast<std::int64_t>(result);
        } else {
            KeepResult(result, answer.value);
        }
    }
    (KeepOutput<P, I>(given, answer.value), ...);
    return answer;
}

}  // namespace detail

template <class... P, class... G>
Call StatusCall(ReturnStatus (*fn)(P...), G... given) {
    static_assert(sizeof...(G) <= sizeof...(P));
    return [fn, given = std::make_tuple(given...)] {
        return detail::Invoke<true>(fn, given, std::index_sequence_for<P...>{});
    };
}

template <class R, class... P, class... G>
Call ValueCall(R (*fn)(P...), G... given) {
    static_assert(sizeof...(G) <= sizeof...(P));
    return [fn, given = std::make_tuple(given...)] {
        return detail::Invoke<false>(fn, given, std::index_sequence_for<P...>{});
    };
}

// The bytes of a value, to state a function's failure value.
template <class T>
std::string Bytes(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The unit the rows run against, for rows whose answer depends on what it has.
struct UnitTraits {
    bool compact = false;
    int board = 0;  // a larger unit's board version
    bool frontEnd = false;
    bool generator = false;
};
inline UnitTraits& ThisUnit() {
    static UnitTraits traits;
    return traits;
}
using UnitIs = bool (*)(const UnitTraits&);
inline bool Compact(const UnitTraits& u) { return u.compact; }
inline bool Larger(const UnitTraits& u) { return !u.compact; }
inline bool WithFrontEnd(const UnitTraits& u) { return u.frontEnd; }
inline bool WithoutFrontEnd(const UnitTraits& u) { return !u.frontEnd; }
inline bool WithGenerator(const UnitTraits& u) { return u.generator; }
inline bool WithoutGenerator(const UnitTraits& u) { return !u.generator; }

struct Row;
using RowEdit = std::function<void(Row&)>;

struct Row {
    Row(std::string n, Call c, bool value = false) : name(std::move(n)), call(std::move(c)), returnsValue(value) {}

    std::string name;  // the export it stands for
    Call call;
    bool returnsValue = false;  // the function returns its result (FM_V), not a status
    // The true answer: the clean call's status and value (true), or only its status: the value
    // holds what changes from call to call by nature (time stamps, counters, fresh data).
    bool sameValue = true;
    // A function that returns its result: the value it gives on failure.
    std::optional<std::string> failureValue;
    // The status a faulted call answers: for every kind of fault (else the family's), and for
    // single kinds. A kind's status 0 says the library gets the instrument's answer after all
    // (the call asks again): the faulted call then gives the clean call's answer.
    std::optional<std::int64_t> failureStatus;
    std::vector<std::pair<oxv_emu::ReplyFault::Kind, std::int64_t>> kindStatus;
    // A clean call that answers a failure by design, and why (else a clean call answers 0).
    std::optional<std::int64_t> cleanStatus;
    const char* cleanReason = nullptr;
    // A clean call that sends no command, and why by design.
    const char* sendsNothing = nullptr;
    // A start: the clean call starts the instrument; after a faulted one the instrument is
    // stopped, and the scene check (after the next clean call) finds the scene in fresh data:
    // it answers what it found wrong, empty when the data hold the scene.
    bool start = false;
    std::function<std::string()> sceneCheck;
    std::function<void()> before;  // readies the unit before every call; its exchanges are not the row's
    std::function<void()> after;   // puts the unit back after every call (stops what it started)
    // A call whose job is done whatever its exchanges answer (a disconnect releases the unit even
    // when every stop it sends on the way fails): under a fault it may answer success when this
    // says the job was done.
    std::function<bool()> doneRegardless;
    const char* leftOut = nullptr;  // why the row is not run against the instrument
    bool realTimeouts = false;      // its time-outs take the host's whole reply wait

    // Changes for the units `where` holds for (applied before the row runs).
    std::vector<std::pair<UnitIs, RowEdit>> unitEdits;

    Row&& StatusOnly() && { sameValue = false; return std::move(*this); }
    template <class T>
    Row&& FailsWith(T v) && { failureValue = Bytes(v); return std::move(*this); }
    Row&& FailsWithStatus(std::int64_t s) && { failureStatus = s; return std::move(*this); }
    Row&& FailsWithStatus(oxv_emu::ReplyFault::Kind k, std::int64_t s) && {
        kindStatus.emplace_back(k, s);
        return std::move(*this);
    }
    Row&& CleanAnswers(std::int64_t s, const char* why) && {
        cleanStatus = s;
        cleanReason = why;
        return std::move(*this);
    }
    Row&& SendsNothing(const char* why) && { sendsNothing = why; return std::move(*this); }
    Row&& Start(std::function<std::string()> check) && {
        start = true;
        sceneCheck = std::move(check);
        return std::move(*this);
    }
    Row&& Before(std::function<void()> f) && { before = std::move(f); return std::move(*this); }
    Row&& After(std::function<void()> f) && { after = std::move(f); return std::move(*this); }
    Row&& DoneRegardless(std::function<bool()> f) && { doneRegardless = std::move(f); return std::move(*this); }
    Row&& LeftOut(const char* why) && { leftOut = why; return std::move(*this); }
    Row&& RealTimeouts() && { realTimeouts = true; return std::move(*this); }
    Row&& On(UnitIs where, RowEdit edit) && {
        unitEdits.emplace_back(where, std::move(edit));
        return std::move(*this);
    }
    Row&& SendsNothingOn(UnitIs where, const char* why) && {
        return std::move(*this).On(where, [why](Row& r) { r.sendsNothing = why; });
    }
    Row&& CleanAnswersOn(UnitIs where, std::int64_t s, const char* why) && {
        return std::move(*this).On(where, [s, why](Row& r) {
            r.cleanStatus = s;
            r.cleanReason = why;
        });
    }
    Row&& FailsWithStatusOn(UnitIs where, std::int64_t s) && {
        return std::move(*this).On(where, [s](Row& r) { r.failureStatus = s; });
    }
    Row&& LeftOutOn(UnitIs where, const char* why) && {
        return std::move(*this).On(where, [why](Row& r) { r.leftOut = why; });
    }
    // The row as it runs on this unit.
    Row ForThisUnit() const {
        Row r = *this;
        for (const auto& [where, edit] : unitEdits)
            if (where(ThisUnit())) edit(r);
        return r;
    }
};

// A row named after the function it calls.
#define FM_S(fn, ...) ::fault_matrix::Row(#fn, ::fault_matrix::StatusCall(&fn __VA_OPT__(, ) __VA_ARGS__))
#define FM_V(fn, ...) ::fault_matrix::Row(#fn, ::fault_matrix::ValueCall(&fn __VA_OPT__(, ) __VA_ARGS__), true)

}  // namespace fault_matrix
