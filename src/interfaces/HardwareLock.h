#pragma once

#include "base/LockDiscipline.h"

namespace OXV_API {

// The device object's hardware lock, for the threads below the device object that run a tuning
// sequence of their own (the VNA controller's steps read the tuning they acquire at). The lock
// is recursive; the device object's header gives the lock order.
class HardwareLockHolder {
public:
    virtual HardwareHold HoldHardware() = 0;

protected:
    ~HardwareLockHolder() = default;
};

// The hardware lock of `device` when it has one (a device object without hardware has none:
// nothing to hold).
template <class Device>
HardwareHold HoldHardwareOf(Device& device) {
    auto* holder = dynamic_cast<HardwareLockHolder*>(&device);
    return holder != nullptr ? holder->HoldHardware() : HardwareHold();
}

}  // namespace OXV_API
