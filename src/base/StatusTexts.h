#pragma once

#include "oxv/Types.h"

namespace OXV_API {

// The fixed English text of a status code; "no error message implemented!" for codes without
// one. The returned texts are static.
const char* StatusText(ReturnStatus status) noexcept;

}  // namespace OXV_API
