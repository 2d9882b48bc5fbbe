#pragma once

#include <cmath>
#include <source_location>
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

// Every exported body runs through RunBoundary (directly or through the helpers below): it
// looks the exported function up in the table of exported names by its call site
// (api/CallClasses.inc), takes what the class needs for the whole call (the caller lock for a
// control call; nothing for a getter or a data read) and runs the body under RunGuarded. A
// helper of our own between the exported function and the boundary passes its own caller's
// site on (a defaulted `site` parameter), so the table still names the exported function.
//
// A command exchange of the call that failed makes the call a failure (3002), whatever its body
// made of it: a lost write is not a success, a lost read not a reading. The one call whose own
// status answers for its exchanges is the disconnect (FailedExchanges::BodyAnswers): it
// releases the unit whatever the stops it sends on the way answer, and its failures then count
// for no enclosing call either (a connect that disconnects first).
enum class FailedExchanges { FailTheCall, BodyAnswers };

template <typename Body>
ReturnStatus RunBoundaryAs(CallClass callClass, Body&& body,
                           FailedExchanges rule = FailedExchanges::FailTheCall) noexcept {
    return RunGuarded([&]() -> ReturnStatus {
        const CallerTurn turn(callClass);
        if (turn.Refused()) return Status::kNotAllowedInCallback;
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
ReturnStatus RunBoundary(Body&& body, const std::source_location& site = std::source_location::current()) noexcept {
    return RunBoundaryAs(CallClassOf(site), std::forward<Body>(body));
}

// The calling pattern of a gated exported function: the connection gate (101 "Not Connected"
// without a connected device object, and the body does not run), then the body with the device
// object, under RunBoundary. The body checks its own arguments and calls one device operation.
template <typename Body>
ReturnStatus RunGatedAs(CallClass callClass, Body&& body) noexcept {
    return RunBoundaryAs(callClass, [&]() -> ReturnStatus {
        const ReturnStatus gate = cDataManager::CheckConnection();
        if (gate != Status::kOk) {
            return gate;
        }
        return body(*cDataManager::use());
    });
}
template <typename Body>
ReturnStatus RunGated(Body&& body, const std::source_location& site = std::source_location::current()) noexcept {
    return RunGatedAs(CallClassOf(site), std::forward<Body>(body));
}

// The calling pattern of the ungated functions that still need the device object (engineering,
// flash, Strongbox, product information, frame statistics, file names): 101 "Not Connected"
// without one, whether or not an instrument is connected; then the body with the device object
// under RunBoundary. The body checks its own arguments.
template <typename Body>
ReturnStatus RunWithDeviceObject(Body&& body, const std::source_location& site = std::source_location::current()) noexcept {
    return RunBoundary(
        [&]() -> ReturnStatus {
            if (!link::DeviceExists()) return Status::kNotConnected;
            return body(*cDataManager::use());
        },
        site);
}

// The calling pattern of a lifecycle call (disconnect, reset, stop, a stream or recording stop,
// playback open, simulation mode): refused with a status and no side effect when made from
// inside a host callback, where it would stop, join or destroy the thread the callback runs on.
template <typename Body>
ReturnStatus RunOutsideCallback(Body&& body, const std::source_location& site = std::source_location::current()) noexcept {
    if (InHostCallback()) return Status::kNotAllowedInCallback;
    return RunBoundary(std::forward<Body>(body), site);
}
// The same for a gated lifecycle call (a stop of the device, a stream or the audio).
template <typename Body>
ReturnStatus RunGatedOutsideCallback(Body&& body,
                                     const std::source_location& site = std::source_location::current()) noexcept {
    if (InHostCallback()) return Status::kNotAllowedInCallback;
    return RunGated(std::forward<Body>(body), site);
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
#define OXV_TWIN(result, twin, partner, params, args) \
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
