#pragma once

#include <string>

#include "interfaces/ControlRegisters.h"

namespace OXV100_API {

// The compact series' product constants.
class cDefinitions100 : public OXV_API::cDefinitions {
public:
    cDefinitions100();
    std::string DeviceNomenclature() const override { return "OXV110"; }
};

}  // namespace OXV100_API
