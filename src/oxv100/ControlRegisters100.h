#pragma once

#include "interfaces/ControlRegisters.h"

namespace OXV100_API {

// The compact series' FPGA register map. Fields the compact hardware lacks stay 0.
class cControlRegisters100 : public OXV_API::cControlRegisters {
public:
    cControlRegisters100();
};

}  // namespace OXV100_API
