/*
 * Gives names to the fixed numbers that control code returns as a ReturnStatus, with 0 for
 * success. Callers receive only the number, and StatusText looks its text up by that number, so
 * changing a value changes what callers see. A new code without a text there reads "no error
 * message implemented!".
 */
#pragma once

#include "oxv/Types.h"

// The status codes the USB controller's operations return (texts in api/StatusTexts.cpp).
namespace OXV_API::ControlStatus {

inline constexpr ReturnStatus kOk = 0;
inline constexpr ReturnStatus kIncompatibleFirmware = 102;
inline constexpr ReturnStatus kRebootFailed = 105;
// The list is not strictly ascending, 302 stands before 301, so search all of it before adding a
// number.
inline constexpr ReturnStatus kParameterError = 302;
inline constexpr ReturnStatus kMemoryAllocation = 301;
inline constexpr ReturnStatus kFailed = 3004;
inline constexpr ReturnStatus kCrcError = 3005;
inline constexpr ReturnStatus kFlashModeFailed = 3006;
inline constexpr ReturnStatus kRunModeFailed = 3007;
inline constexpr ReturnStatus kFpgaConfigurationFailed = 3201;
inline constexpr ReturnStatus kCalConfigHeaderWrite = 3301;
inline constexpr ReturnStatus kCalConfigDataWrite = 3302;
inline constexpr ReturnStatus kCalConfigHeaderRead = 3303;
inline constexpr ReturnStatus kCalConfigDataRead = 3304;
inline constexpr ReturnStatus kCalConfigErase = 3305;
inline constexpr ReturnStatus kCalConfigFileSize = 3306;
inline constexpr ReturnStatus kFlashWriteFailure = 3418;
inline constexpr ReturnStatus kFlashReadFailure = 3419;
inline constexpr ReturnStatus kMfcFlashCorrupt = 4204;
inline constexpr ReturnStatus kNotSupported = 9901;

}  // namespace OXV_API::ControlStatus
