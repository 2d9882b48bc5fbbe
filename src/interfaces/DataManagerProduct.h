#pragma once

#include <cstdint>

#include "base/StatusCodes.h"

namespace OXV_API {

// The product part of the device object: the frequency-plan decision after calibration, the
// first LO, the external frequency reference with its lock wait, and whether an error may
// reset the instrument. The device object owns one per connection (OXV100_API::DataManager100,
// OXV200_API::DataManager200).
//
// Threads: called by the device object on the callers' threads; the external-reference lock
// wait busy-polls on the caller's thread. No lock of its own.
class DataManagerProduct {
public:
    DataManagerProduct() = default;
    virtual ~DataManagerProduct() = default;
    DataManagerProduct(const DataManagerProduct&) = delete;
    DataManagerProduct& operator=(const DataManagerProduct&) = delete;

    virtual ReturnStatus InitAfterCalibration() { return Status::kOk; }
    virtual ReturnStatus AllowResetOnError(bool* allow) {
        if (allow != nullptr) {
            *allow = true;
        }
        return Status::kOk;
    }
    virtual double GetLO1Freq() { return 0.0; }
    virtual void SetLO1Freq(double /*freq*/) {}
    virtual void SetLO1Freq(double, double, bool) {}
    virtual ReturnStatus SetExternalRefEnable(bool) { return Status::kOk; }
    virtual ReturnStatus GetExternalRefEnable(bool* /*enabled*/) { return Status::kOk; }
    virtual std::int64_t GetLastElapsedExtRefLockTimeMilliseconds() { return 0; }
};

}  // namespace OXV_API
