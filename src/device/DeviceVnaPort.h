#pragma once

#include <memory>

#include "measurements/vna/VnaTypes.h"

namespace OXV_API {

class cDataManager;

// The VNA measurement's device services over a connected larger-series device object; null
// for any other product (the VNA measurement then has no device).
std::unique_ptr<VnaDevicePort> MakeDeviceVnaPort(cDataManager& dm);

}  // namespace OXV_API
