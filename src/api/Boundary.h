#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

#include "base/HostCallback.h"
#include "base/RunGuarded.h"
#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "oxv/Types.h"

namespace OXV_API {

// The calling pattern of a gated exported function: the connection gate (101 "Not Connected"
// without a connected device object, and the body does not run), then the body with the device
// object, under RunGuarded. The body checks its own arguments and calls one device operation.
template <typename Body>
ReturnStatus RunGated(Body&& body) noexcept {
    return RunGuarded([&]() -> ReturnStatus {
        const ReturnStatus gate = cDataManager::CheckConnection();
        if (gate != Status::kOk) {
            return gate;
        }
        return body(*cDataManager::use());
    });
}

// The calling pattern of a lifecycle call (disconnect, reset, stop, a stream or recording stop,
// playback open, simulation mode): refused with a status and no side effect when made from
// inside a host callback, where it would stop, join or destroy the thread the callback runs on.
template <typename Body>
ReturnStatus RunOutsideCallback(Body&& body) noexcept {
    if (InHostCallback()) return Status::kNotAllowedInCallback;
    return RunGuarded(std::forward<Body>(body));
}
// The same for a gated lifecycle call (a stop of the device, a stream or the audio).
template <typename Body>
ReturnStatus RunGatedOutsideCallback(Body&& body) noexcept {
    if (InHostCallback()) return Status::kNotAllowedInCallback;
    return RunGated(std::forward<Body>(body));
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
