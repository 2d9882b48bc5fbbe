#pragma once

#include <new>
#include <utility>

#include "dspl/infra/DSPLException.h"
#include "api/StatusCodes.h"
#include "oxv/Types.h"

namespace OXV_API {

// Runs the body of an exported function and turns anything it throws into a status code, so
// that nothing leaves the library as an exception: a thrown ReturnStatus is that status, a DSP
// exception (which has no std::exception base) is "Error occurred in DSPL", an exhausted
// allocator is "Memory buffer allocation failed", anything else "Failed".
template <typename Body>
ReturnStatus RunGuarded(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (ReturnStatus status) {
        return status;
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    } catch (const std::bad_alloc&) {
        return Status::kMemoryAllocation;
    } catch (...) {
        return Status::kFailed;
    }
}

}  // namespace OXV_API

// Defines an unprefixed twin that forwards its arguments unchanged to its prefixed partner:
//   OXV_TWIN(ReturnStatus, GetAPIVersion, DEVICE_GetAPIVersion, (char* v), (v))
#define OXV_TWIN(result, twin, partner, params, args) \
    result twin params { return partner args; }
