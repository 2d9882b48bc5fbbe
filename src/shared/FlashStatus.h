/*
 * Gives the flash code one shared set of numeric results, tested against kOk. FlashFileSystem
 * mostly passes a failing code up unchanged, so the number a caller receives usually points to the
 * check that produced it.
 */
#pragma once

#include "oxv/Types.h"

// Status codes of the flash device, the flash file system with its cache, the Strongbox and the
// archive operation (texts in src/api/StatusTexts.cpp).
namespace OXV_API::FlashStatus {

inline constexpr ReturnStatus kOk = 0;
inline constexpr ReturnStatus kParameterError = 302;
inline constexpr ReturnStatus kChangingToFlashMode = 3006;
inline constexpr ReturnStatus kChangingToRunMode = 3007;
inline constexpr ReturnStatus kFileCreateMRU = 3204;
inline constexpr ReturnStatus kDeleteUnsuitableCachePath = 3205;
inline constexpr ReturnStatus kCreateCachePath = 3207;
inline constexpr ReturnStatus kCreateCachePathBoost = 3208;
inline constexpr ReturnStatus kCreateCachePathStd = 3209;
inline constexpr ReturnStatus kCreateCachePathGen = 3210;
inline constexpr ReturnStatus kBufferLengthTooSmall = 3211;
inline constexpr ReturnStatus kGetCachingDirectoryBoost = 3213;
inline constexpr ReturnStatus kGetCachingDirectoryStd = 3214;
inline constexpr ReturnStatus kGetCachingDirectoryGen = 3215;
// Set when a header's magic number, CRC or counters, or the table beside it, do not hold together.
// It is the one result of the UUID check on which Sync may format.
inline constexpr ReturnStatus kInconsistentFileSystem = 3216;
inline constexpr ReturnStatus kUnexpectedSize = 3401;
// Sync and PackFileSystem return this before they touch the flash.
inline constexpr ReturnStatus kNotMounted = 3402;
inline constexpr ReturnStatus kOutOfRange = 3403;
inline constexpr ReturnStatus kIndexNotFound = 3404;
// The bytes could be read but do not match the CRC in the table entry, whether they came from
// flash or cache.
inline constexpr ReturnStatus kReadErrorCRC = 3405;
// Also returned when an entry's size exceeds the file buffer.
inline constexpr ReturnStatus kReadFileMissing = 3406;
inline constexpr ReturnStatus kCreateCacheIndex = 3407;
inline constexpr ReturnStatus kCreateCachedDataFile = 3408;
inline constexpr ReturnStatus kUnsupportedFileSize = 3409;
inline constexpr ReturnStatus kInsufficentSpace = 3410;
// Packing gave a page total that differs from the header's used pages; nothing has been erased at
// that point.
inline constexpr ReturnStatus kInconsistentState = 3411;
inline constexpr ReturnStatus kTooManyFiles = 3412;
inline constexpr ReturnStatus kImportFileNotFound = 3413;
inline constexpr ReturnStatus kImportFileReadError = 3414;
inline constexpr ReturnStatus kImportFileError = 3415;
inline constexpr ReturnStatus kFileNotFound = 3416;
inline constexpr ReturnStatus kReadBufferTooSmall = 3417;
inline constexpr ReturnStatus kWriteFailure = 3418;
inline constexpr ReturnStatus kReadFailure = 3419;
inline constexpr ReturnStatus kBadArgument = 3420;
inline constexpr ReturnStatus kCreateFile = 3421;
inline constexpr ReturnStatus kArchiveDirectoryNotFound = 3422;
inline constexpr ReturnStatus kArchiveDirectoryNotWriteable = 3423;
inline constexpr ReturnStatus kArchiveWriteFile = 3424;
inline constexpr ReturnStatus kArchiveGenerateFilename = 3425;
inline constexpr ReturnStatus kArchiveBoost = 3426;
inline constexpr ReturnStatus kArchiveStd = 3427;
inline constexpr ReturnStatus kArchiveGeneric = 3428;
inline constexpr ReturnStatus kPlaceholderError = 9999;

}  // namespace OXV_API::FlashStatus
