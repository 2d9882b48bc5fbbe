#pragma once

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "api/CallClasses.h"
#include "api/DeviceLink.h"
#include "base/HostCallback.h"
#include "base/RunGuarded.h"
#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "oxv/Types.h"
#include "usb/ExchangeWatch.h"

namespace OXV_API {

// Every exported body runs through RunBoundary (directly or through the helpers below). The
// call's class is bound where the export is defined: each helper's defaulted `ExportClass
// bound` parameter takes, at compile time, the table row (api/CallClasses.inc) of the exported
// function whose body calls it, and a helper of our own between the export and the boundary
// passes its own on. The boundary takes what the class needs for the whole call (the caller
// lock for a control call; nothing for a getter, a data read or a read-back) and runs the body
// under RunGuarded.
//
// A command exchange of the call that failed makes the call a failure (3002), whatever its body
// made of it: a lost write is not a success, a lost read not a reading. The one call whose own
// status answers for its exchanges is the disconnect (FailedExchanges::BodyAnswers): it
// releases the unit whatever the stops it sends on the way answer, and its failures then count
// for no enclosing call either (a connect that disconnects first).
enum class FailedExchanges { FailTheCall, BodyAnswers };

namespace boundary {
// A call that does not take the caller lock (a getter, a data read, a read-back) holds a lease of
// the device object for its whole call: it reaches the object that was reachable at its start,
// or none (cDataManager::Lease), never one that a connect, disconnect or playback open on another
// thread builds or deletes under it.
class DeviceReach {
public:
    explicit DeviceReach(CallClass callClass) {
        if (callClass != CallClass::Control) _lease.emplace(callClass == CallClass::DataRead);
    }

private:
    std::optional<cDataManager::Lease> _lease;
};

template <typename Body>
ReturnStatus Run(CallClass callClass, Body&& body, FailedExchanges rule = FailedExchanges::FailTheCall) noexcept {
    return RunGuarded([&]() -> ReturnStatus {
        const CallerTurn turn(callClass);
        if (turn.Refused()) return Status::kNotAllowedInCallback;
        const DeviceReach reach(callClass);
        if (rule == FailedExchanges::BodyAnswers) {
            const ExchangeFailuresAnswered answered;
            return std::forward<Body>(body)();
        }
        const ExchangeFailureWatch exchanges;
        const ReturnStatus status = std::forward<Body>(body)();
        return status == Status::kOk && exchanges.Failed() ? Status::kTransferError : status;
    });
}
template <typename Body>
ReturnStatus RunGated(CallClass callClass, Body&& body) noexcept {
    return Run(
        callClass,
        [&]() -> ReturnStatus {
            const ReturnStatus gate = cDataManager::CheckConnection();
            if (gate != Status::kOk) {
                return gate;
            }
            return body(*cDataManager::use());
        },
        FailedExchanges::FailTheCall);
}
}  // namespace boundary

template <typename Body>
ReturnStatus RunBoundary(Body&& body, ExportClass bound = {},
                         FailedExchanges rule = FailedExchanges::FailTheCall) noexcept {
    return boundary::Run(bound.Class(), std::forward<Body>(body), rule);
}

// The calling pattern of a gated exported function: the connection gate (101 "Not Connected"
// without a connected device object, and the body does not run), then the body with the device
// object, under RunBoundary. The body checks its own arguments and calls one device operation.
template <typename Body>
ReturnStatus RunGated(Body&& body, ExportClass bound = {}) noexcept {
    return boundary::RunGated(bound.Class(), std::forward<Body>(body));
}

// A stop that a host callback requests of its own activity (a recording's state callback
// stopping the recording, a stream's write-status callback stopping the stream, a VNA callback
// stopping the measurement): behind the gate, without the caller lock, whatever the export's
// class, because the holder may be waiting for the very thread the callback runs on. The body
// only sets the stop request.
template <typename Body>
ReturnStatus RunGatedStopRequestFromCallback(Body&& body) noexcept {
    return boundary::RunGated(CallClass::Getter, std::forward<Body>(body));
}

// The calling pattern of the ungated functions that still need the device object (engineering,
// flash, Strongbox, product information, frame statistics, file names): 101 "Not Connected"
// without one, whether or not an instrument is connected; then the body with the device object
// under RunBoundary. The body checks its own arguments.
template <typename Body>
ReturnStatus RunWithDeviceObject(Body&& body, ExportClass bound = {}) noexcept {
    return RunBoundary(
        [&]() -> ReturnStatus {
            if (!link::DeviceExists()) return Status::kNotConnected;
            return body(*cDataManager::use());
        },
        bound);
}

// The calling pattern of a lifecycle call (disconnect, reset, stop, a stream or recording stop,
// playback open, simulation mode): refused with a status and no side effect when made from
// inside a host callback, where it would stop, join or destroy the thread the callback runs on.
template <typename Body>
ReturnStatus RunOutsideCallback(Body&& body, ExportClass bound = {}) noexcept {
    if (InHostCallback()) return Status::kNotAllowedInCallback;
    return RunBoundary(std::forward<Body>(body), bound);
}
// The same for a gated lifecycle call (a stop of the device, a stream or the audio).
template <typename Body>
ReturnStatus RunGatedOutsideCallback(Body&& body, ExportClass bound = {}) noexcept {
    if (InHostCallback()) return Status::kNotAllowedInCallback;
    return RunGated(std::forward<Body>(body), bound);
}

// True when any of the pointers is null: the exported functions answer 302 "Parameter Error"
// for a null required output and write nothing.
template <typename... Pointers>
constexpr bool AnyNull(const Pointers*... pointers) noexcept {
    return ((pointers == nullptr) || ...);
}

// True when any of the numbers is NaN or an infinity. An exported function that keeps a caller's
// number answers 302 "Parameter Error" for one, before anything is changed, so the value in
// force stays (a handful whose documented answer to an unusable value is 0 ignore it instead).
template <typename... Numbers>
bool AnyNonFinite(Numbers... numbers) noexcept {
    return (!std::isfinite(static_cast<double>(numbers)) || ...);
}

}  // namespace OXV_API

// Defines an unprefixed twin that forwards its arguments unchanged to its prefixed partner:
//   OXV_TWIN(ReturnStatus, GetAPIVersion, DEVICE_GetAPIVersion, (char* v), (v))
// The two rows of the table must give both the same class (a compile-time check).
#define OXV_TWIN(result, twin, partner, params, args)                                      \
    static_assert(OXV_API::TwinsAgree(#twin, #partner), #twin " and " #partner " are twins"); \
    result twin params { return partner args; }

// The two most common exported bodies: a gated setter that hands `value` to one operation, and
// a gated getter that refuses a null `out` with 302 and hands it to one operation:
//   OXV_GATED_SETTER(CONFIG_SetReferenceLevel, double, dm.SetReferenceLevel(value))
//   OXV_GATED_GETTER(CONFIG_GetReferenceLevel, double, dm.GetReferenceLevel(out))
// A floating-point value that is not finite is refused with 302 before `call` runs.
#define OXV_GATED_SETTER(name, type, call)                                                \
    ReturnStatus name(type value) {                                                      \
        return OXV_API::RunGated([&](OXV_API::cDataManager& dm) -> ReturnStatus {        \
            if constexpr (std::is_floating_point_v<type>) {                              \
                if (OXV_API::AnyNonFinite(value)) return OXV_API::Status::kParameterError; \
            }                                                                            \
            return call;                                                                 \
        });                                                                              \
    }
#define OXV_GATED_GETTER(name, type, call)                                                \
    ReturnStatus name(type* out) {                                                       \
        return OXV_API::RunGated([&](OXV_API::cDataManager& dm) -> ReturnStatus {        \
            if (out == nullptr) return OXV_API::Status::kParameterError;                 \
            return call;                                                                 \
        });                                                                              \
    }
