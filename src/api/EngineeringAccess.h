#pragma once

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

// A status-returning body with the device object: 101 without one. The body runs under the
// device's hardware lock: these entry points tune and write chip registers, and a sweep or a
// measurement thread may be tuning at the same time.
template <typename Body>
ReturnStatus WithDevice(Body&& body) noexcept {
    return RunGuarded([&]() -> ReturnStatus {
        if (!link::DeviceExists()) return Status::kNotConnected;
        cDataManager& dm = *cDataManager::use();
        const auto hardware = dm.HoldHardware();
        return body(dm);
    });
}

// A body without a result: 0 once it ran, 101 without a device object.
template <typename Body>
ReturnStatus DoWithDevice(Body&& body) noexcept {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        body(dm);
        return Status::kOk;
    });
}

// DoWithDevice for a body that keeps the caller's numbers: 302 when any is not finite (after the
// 101 without a device object), and the body does not run.
template <typename Body, typename... Numbers>
ReturnStatus DoWithFinite(Body&& body, Numbers... numbers) noexcept {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        if (AnyNonFinite(numbers...)) return Status::kParameterError;
        body(dm);
        return Status::kOk;
    });
}

// A value-returning body with the device object: `neutral` without one, or when it throws.
template <typename T, typename Body>
T ValueWithDevice(T neutral, Body&& body) noexcept {
    T out = neutral;
    const ReturnStatus status = WithDevice([&](cDataManager& dm) -> ReturnStatus {
        out = body(dm);
        return Status::kOk;
    });
    return status == Status::kOk ? out : neutral;
}

// The same behind the connection gate.
template <typename T, typename Body>
T GatedValue(T neutral, Body&& body) noexcept {
    T out = neutral;
    const ReturnStatus status = RunGated([&](cDataManager& dm) -> ReturnStatus {
        const auto hardware = dm.HoldHardware();
        out = body(dm);
        return Status::kOk;
    });
    return status == Status::kOk ? out : neutral;
}

// RF control as the full class (the trigger-level and reset operations are not on the
// interface); null for a device object without one.
inline RFControl* FullRF(cDataManager& dm) { return dynamic_cast<RFControl*>(dm.getRFPtr()); }

}  // namespace OXV_API::engineering
