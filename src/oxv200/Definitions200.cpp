/*
 * Sets the larger series' values for constants inherited from cDefinitions when the object is
 * constructed; nothing else happens here.
 */
#include "oxv200/Definitions200.h"

#include "interfaces/RFControlTypes.h"

namespace OXV200_API {

cDefinitions200::cDefinitions200() {
    PRODUCT_CONSTANT0 = 70.0;
    PRODUCT_CONSTANT1 = 0;
    PRODUCT_CONSTANT2 = 0;
    PRODUCT_CONSTANT3 = 0;
    PRODUCT_CONSTANT4 = 0;
    MAX_IF_POWER_TRIGGER_LEVEL = 0x1FFFFFF;
    PRODUCT_FAMILY = OXV_API::ProductOXV200;
}

}  // namespace OXV200_API
