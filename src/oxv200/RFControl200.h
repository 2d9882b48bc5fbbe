#pragma once

#include "control/RFControlBase.h"
#include "control/RFControlProduct.h"

namespace OXV200_API {

// The larger series' half of RF control. It reaches the chips and registers through the RF
// control that owns it (which holds the drivers). For now it keeps the product-part defaults;
// the larger series' power-up, lock checks (LO1, LO1 clock, LO2, VCO) and switches are
// added here.
//
// Threads: called by RF control under its recursive mutex.
class RFControl200 : public OXV_API::RFControlProduct {
public:
    explicit RFControl200(OXV_API::RFControlBase& rf) : _rf(rf) {}

protected:
    OXV_API::RFControlBase& _rf;  // the owner
};

}  // namespace OXV200_API
