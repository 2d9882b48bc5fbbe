/*
 * Assigns the compact series' values to the product constants its base class declares, all in the
 * constructor's body.
 */
#include "oxv100/Definitions100.h"

#include "control/RFControlTypes.h"

namespace OXV100_API {

cDefinitions100::cDefinitions100() {
    PRODUCT_CONSTANT0 = 70.0;
    PRODUCT_CONSTANT1 = 0;
    PRODUCT_CONSTANT2 = 1;
    PRODUCT_CONSTANT3 = 1;
    PRODUCT_CONSTANT4 = 7;
    MAX_IF_POWER_TRIGGER_LEVEL = 33554431;  // 2^25 - 1
    PRODUCT_FAMILY = OXV_API::ProductOXV100;
}

}  // namespace OXV100_API
