#pragma once

#include "interfaces/ControlRegisters.h"

namespace OXV200_API {

// The larger series' FPGA register map, including the microwave front end's block
// (0x2800-0x2DFF). Fields only the compact series has stay 0.
class cControlRegisters200 : public OXV_API::cControlRegisters {
public:
    cControlRegisters200();
};

}  // namespace OXV200_API
