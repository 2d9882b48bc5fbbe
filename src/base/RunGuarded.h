#pragma once

#include <new>
#include <utility>

#include "base/StatusCodes.h"
#include "dspl/infra/DSPLException.h"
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
