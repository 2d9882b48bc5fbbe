/*
 * Gives the register-map getter a fallback that asserts, since the base pointer stays null.
 */
#include "interfaces/RFControlBase.h"

#include "dspl/infra/Assert.h"

namespace OXV_API {

const cControlRegisters& RFControlBase::GetRegisters() const {
    DSPL_ASSERT(_registers != nullptr);
    return *_registers;
}

}  // namespace OXV_API
