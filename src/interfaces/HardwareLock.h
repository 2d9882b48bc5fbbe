#pragma once

#include <mutex>

namespace OXV_API {

// The device object's hardware lock, for the threads below the device object that run a tuning
// sequence of their own (the VNA controller's steps read the tuning they acquire at). The lock
// is recursive; the device object's header gives the lock order.
class HardwareLockHolder {
public:
    virtual std::unique_lock<std::recursive_mutex> HoldHardware() = 0;

protected:
    ~HardwareLockHolder() = default;
};

// The hardware lock of `device` when it has one (a device object without hardware has none:
// nothing to hold).
template <class Device>
std::unique_lock<std::recursive_mutex> HoldHardwareOf(Device& device) {
    auto* holder = dynamic_cast<HardwareLockHolder*>(&device);
    return holder != nullptr ? holder->HoldHardware() : std::unique_lock<std::recursive_mutex>();
}

}  // namespace OXV_API
