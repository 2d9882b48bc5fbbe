/* Public interface of libOXV_API: includes every function family. */
#pragma once

#include "oxv/Types.h"
#include "oxv/Device.h"
#include "oxv/GLQBitmap.h"
