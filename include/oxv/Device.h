/* DEVICE_ family: device information and status texts. */
#pragma once

#include "oxv/Types.h"

/* Writes the library's version text (four dot-separated numbers) into apiVersion, which must
 * hold at least 100 characters. Works without an instrument. */
OXV_EXPORT ReturnStatus DEVICE_GetAPIVersion(char* apiVersion);
OXV_EXPORT ReturnStatus GetAPIVersion(char* apiVersion);

/* Fixed English text of a status code; never null, never to be freed. */
OXV_EXPORT const char* DEVICE_GetErrorString(ReturnStatus status);
OXV_EXPORT const char* GetErrorString(ReturnStatus status);
