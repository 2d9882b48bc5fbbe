#include <cstring>

#include "api/Boundary.h"
#include "oxv/Device.h"
#include "version/Version.h"

ReturnStatus GetAPIVersion(char* apiVersion) {
    return OXV_API::RunGuarded([&]() -> ReturnStatus {
        if (!apiVersion) return OXV_API::Status::kParameterError;
        std::strcpy(apiVersion, OXV_API::kApiVersionText);
        return OXV_API::Status::kOk;
    });
}

OXV_TWIN(ReturnStatus, DEVICE_GetAPIVersion, GetAPIVersion, (char* apiVersion), (apiVersion))
