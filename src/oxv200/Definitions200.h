#pragma once

#include <string>

#include "interfaces/ControlRegisters.h"

namespace OXV200_API {

// The larger series' product constants.
class cDefinitions200 : public OXV_API::cDefinitions {
public:
    cDefinitions200();
    std::string DeviceNomenclature() const override { return "OXV211A"; }
};

}  // namespace OXV200_API
