// The exported texts of the status codes; the table itself is base/StatusTexts.cpp.

#include "api/CallClasses.h"
#include "base/StatusTexts.h"
#include "oxv/Device.h"

const char* GetErrorString(ReturnStatus status) { return OXV_API::StatusText(status); }
const char* DEVICE_GetErrorString(ReturnStatus status) { return GetErrorString(status); }
OXV_FORWARDER(DEVICE_GetErrorString, GetErrorString)
