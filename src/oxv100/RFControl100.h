#pragma once

#include "control/RFControlBase.h"
#include "control/RFControlProduct.h"

namespace OXV100_API {

// The compact series' half of RF control. It reaches the chips and registers through the RF
// control that owns it (which holds the drivers). For now it keeps the product-part defaults;
// the compact series' power-up, lock checks and switches are added here.
//
// Threads: called by RF control under its recursive mutex.
class RFControl100 : public OXV_API::RFControlProduct {
public:
    explicit RFControl100(OXV_API::RFControlBase& rf) : _rf(rf) {}

protected:
    OXV_API::RFControlBase& _rf;  // the owner
};

}  // namespace OXV100_API
