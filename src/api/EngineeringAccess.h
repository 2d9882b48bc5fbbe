#pragma once

#include <limits>
#include <source_location>
#include <type_traits>
#include <utility>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "api/EngineeringSwitchTable.h"
#include "device/DataManager.h"
#include "rf/RFControl.h"

// The calling patterns of the synthesizer, hardware-access and self-test entry points. Most of
// them need a device object but not a connection (they reach RF control and the chip drivers
// directly); a status-returning one gives 101 without a device object, a value-returning one
// its neutral value. Everything runs under the one boundary helper.
namespace OXV_API::engineering {

// Bools arrive as int: only the low byte counts.
inline bool LowByte(int value) { return (static_cast<unsigned>(value) & 0xFFu) != 0; }
inline unsigned char Byte(int value) { return static_cast<unsigned char>(static_cast<unsigned>(value) & 0xFFu); }

// A status-returning body with the device object: 101 without one. It runs under the boundary
// (the caller lock for a control call, for the whole sequence). It does not hold the hardware
// lock: a body that writes chip registers or tunes does so through WriteWithDevice (or the
// device object's TuneBypassingSettings), and a self test that runs and stops acquisitions
// waits for the measurement threads, which take the hardware lock themselves.
template <typename Body>
ReturnStatus WithDevice(Body&& body, OXV_API::ExportClass bound = {}) noexcept {
    return RunWithDeviceObject(std::forward<Body>(body), bound);
}

// A body without a result: 0 once it ran, 101 without a device object.
template <typename Body>
ReturnStatus DoWithDevice(Body&& body, OXV_API::ExportClass bound = {}) noexcept {
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            body(dm);
            return Status::kOk;
        },
        bound);
}

// DoWithDevice for a body that writes chip registers on the caller's behalf: one hardware-lock
// hold over the body, between a descriptor invalidation and a new descriptor, the tuning then
// owed (a running acquisition never takes the frames of what it wrote as its own).
template <typename Body>
ReturnStatus WriteWithDevice(Body&& body, OXV_API::ExportClass bound = {}) noexcept {
    return DoWithDevice([&](cDataManager& dm) { dm.TuneBypassingSettings([&] { body(dm); }); }, bound);
}

// DoWithDevice for a body that keeps the caller's numbers: 302 when any is not finite (after the
// 101 without a device object), and the body does not run.
template <typename Body>
ReturnStatus DoWithFinite(Body&& body, double number,
                          OXV_API::ExportClass bound = {}) noexcept {
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            if (AnyNonFinite(number)) return Status::kParameterError;
            body(dm);
            return Status::kOk;
        },
        bound);
}
template <typename Body>
ReturnStatus DoWithFinite(Body&& body, double first, double second,
                          OXV_API::ExportClass bound = {}) noexcept {
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            if (AnyNonFinite(first, second)) return Status::kParameterError;
            body(dm);
            return Status::kOk;
        },
        bound);
}

// DoWithFinite for a body that writes chip registers (see WriteWithDevice).
template <typename Body>
ReturnStatus WriteWithFinite(Body&& body, double number,
                             OXV_API::ExportClass bound = {}) noexcept {
    return DoWithFinite([&](cDataManager& dm) { dm.TuneBypassingSettings([&] { body(dm); }); }, number, bound);
}

// A value-returning call whose command exchanges failed (3002 from the boundary) is made again,
// a few times at most: a value has no status beside it, so a lost or late reply is asked again
// rather than handed on. When every attempt failed, a floating-point value is NaN (no reading
// of the instrument is one); a count, register word or flag has no value the instrument cannot
// give, so it is `neutral`, as without a device object.
inline constexpr int kValueCallAttempts = 3;
template <typename Attempt>
ReturnStatus AttemptValueCall(Attempt&& attempt) noexcept {
    ReturnStatus status = attempt();
    for (int n = 1; n < kValueCallAttempts && status == Status::kTransferError; ++n) status = attempt();
    return status;
}
template <typename T>
T ValueAfter(ReturnStatus status, T out, T neutral) noexcept {
    if (status == Status::kOk) return out;
    if constexpr (std::is_floating_point_v<T>) {
        if (status == Status::kTransferError) return std::numeric_limits<T>::quiet_NaN();
    }
    return neutral;
}

// A value-returning body with the device object: `neutral` without one or when it throws; when
// its exchanges failed on every attempt, ValueAfter's answer.
template <typename T, typename Body>
T ValueWithDevice(T neutral, Body&& body, OXV_API::ExportClass bound = {}) noexcept {
    T out = neutral;
    const ReturnStatus status = AttemptValueCall([&] {
        return WithDevice(
            [&](cDataManager& dm) -> ReturnStatus {
                out = body(dm);
                return Status::kOk;
            },
            bound);
    });
    return ValueAfter(status, out, neutral);
}

// The same behind the connection gate.
template <typename T, typename Body>
T GatedValue(T neutral, Body&& body, OXV_API::ExportClass bound = {}) noexcept {
    T out = neutral;
    const ReturnStatus status = AttemptValueCall([&] {
        return RunGated(
            [&](cDataManager& dm) -> ReturnStatus {
                out = body(dm);
                return Status::kOk;
            },
            bound);
    });
    return ValueAfter(status, out, neutral);
}

// RF control as the full class (the trigger-level and reset operations are not on the
// interface); null for a device object without one.
inline RFControl* FullRF(cDataManager& dm) { return dynamic_cast<RFControl*>(dm.getRFPtr()); }

}  // namespace OXV_API::engineering
