#pragma once

#include "api/Boundary.h"
#include "api/DeviceLink.h"

namespace OXV_API {

// The calling pattern of the ungated factory functions that still need the device object (flash,
// Strongbox, product information): 101 "Not Connected" without one, whether or not an
// instrument is connected; then the body under RunBoundary. The body checks its own arguments
// before it calls one device operation.
template <typename Body>
ReturnStatus RunWithDeviceObject(Body&& body, const std::source_location& site = std::source_location::current()) noexcept {
    return RunBoundary(
        [&]() -> ReturnStatus {
            if (!link::DeviceExists()) return Status::kNotConnected;
            return body(*cDataManager::use());
        },
        site);
}

}  // namespace OXV_API
