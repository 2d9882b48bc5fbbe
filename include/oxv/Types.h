/* Types shared by every function family. */
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#include "oxv/Export.h"

/* Status of every exported function: 0 is success; the texts are given by
 * DEVICE_GetErrorString. */
typedef int32_t ReturnStatus;

#ifdef __cplusplus
namespace OXV_API {
using ReturnStatus = ::ReturnStatus;
}
#endif
