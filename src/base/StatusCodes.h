/*
 * Gives names to the numeric results that library code returns or throws. Each constant has type
 * ReturnStatus, so one thrown inside a body run by RunGuarded lands in its first handler and comes
 * back unchanged: throwing kNotConnected returns 101. StatusText finds the message for the same
 * number by value, so a number changed here must change in its table too. That table also holds
 * codes that have no name here, such as 103 and 1201.
 */
#pragma once

#include "oxv/Types.h"

// Named status codes used inside the library (their texts are the one table of
// base/StatusTexts.cpp).
namespace OXV_API::Status {

// Zero has the text "No Error". The one lower code in the text table, -1 for "Not Implemented",
// has no name here, so a test for negative values does not find failures.
inline constexpr ReturnStatus kOk = 0;
inline constexpr ReturnStatus kNotConnected = 101;
inline constexpr ReturnStatus kIncompatibleFirmware = 102;
inline constexpr ReturnStatus kRebootFailed = 105;
inline constexpr ReturnStatus kGnssNotInstalled = 106;
inline constexpr ReturnStatus kGnssNotEnabled = 107;
// RunGuarded returns this when std::bad_alloc escapes a body, so a body need not catch allocation
// failures itself to have them reported as 301.
inline constexpr ReturnStatus kMemoryAllocation = 301;
// Distinct from kBadArgument (3420), whose text belongs to the flash file system; a comparison
// with one does not match the other.
inline constexpr ReturnStatus kParameterError = 302;
inline constexpr ReturnStatus kDataNotReady = 303;
inline constexpr ReturnStatus kTraceLengthError = 1101;
inline constexpr ReturnStatus kMeasurementNotEnabled = 1102;
inline constexpr ReturnStatus kSpanLessThanRbw = 1103;
inline constexpr ReturnStatus kFreqOutOfRange = 1104;
inline constexpr ReturnStatus kStreamedFileHeader = 1205;
inline constexpr ReturnStatus kStreamedFileOpen = 1206;
// Stands ahead of 1207 although its number is higher. Order has no effect in this list, unlike in
// the text table, where the compiler checks it.
inline constexpr ReturnStatus kInvalidPlaybackParameter = 1209;
inline constexpr ReturnStatus kStreamingNotSupported = 1207;
inline constexpr ReturnStatus kPlaybackEndOfFile = 1210;
inline constexpr ReturnStatus kIQStreamDataTypeNotSupported = 1301;
inline constexpr ReturnStatus kIQStreamFileOpenFailed = 1302;
inline constexpr ReturnStatus kIQStreamBandwidthOutOfRange = 1303;
inline constexpr ReturnStatus kIQStreamNotEnabled = 1304;
// The general time-out. Running out of time while waiting for acquisition data has its own code,
// 3103, whose text reports the device as disconnected.
inline constexpr ReturnStatus kTimeoutError = 3001;
inline constexpr ReturnStatus kTransferError = 3002;
inline constexpr ReturnStatus kOpeningFile = 3003;
// RunGuarded's last resort: an exception that none of its other handlers matches comes back as
// 3004, so the code alone does not tell what was thrown.
inline constexpr ReturnStatus kFailed = 3004;
inline constexpr ReturnStatus kCrcError = 3005;
inline constexpr ReturnStatus kChangingToFlashMode = 3006;
inline constexpr ReturnStatus kChangingToRunMode = 3007;
// RunGuarded returns this for a DSPL::DSPLException. Without that handler the exception would fall
// through to catch (...) and be reported as 3004.
inline constexpr ReturnStatus kDsplError = 3008;
inline constexpr ReturnStatus kLOLockFailed = 3009;
inline constexpr ReturnStatus kExtRefNotEnabled = 3010;
inline constexpr ReturnStatus kFailedToReadFile = 3013;
inline constexpr ReturnStatus kSweptConsumerNotActive = 3014;
inline constexpr ReturnStatus kAcquisitionTimeout = 3103;
inline constexpr ReturnStatus kBeginTransferError = 3104;
// The skipped number 3105 is taken: the text table gives it "Operation not allowed when not
// connected to hardware", so it is not free for a new code.
inline constexpr ReturnStatus kFinishTransferError = 3106;
inline constexpr ReturnStatus kFpgaConfigurationFailed = 3201;
inline constexpr ReturnStatus kCalCWNormFailure = 3202;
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
inline constexpr ReturnStatus kInconsistentFileSystem = 3216;
inline constexpr ReturnStatus kCalConfigHeaderWrite = 3301;
inline constexpr ReturnStatus kCalConfigDataWrite = 3302;
inline constexpr ReturnStatus kCalConfigHeaderRead = 3303;
inline constexpr ReturnStatus kCalConfigDataRead = 3304;
inline constexpr ReturnStatus kCalConfigErase = 3305;
inline constexpr ReturnStatus kCalConfigFileSize = 3306;
inline constexpr ReturnStatus kInvalidCalibConstantFileFormat = 3307;
inline constexpr ReturnStatus kMismatchedCalibConstantSize = 3308;
inline constexpr ReturnStatus kCalConfigurationInvalid = 3309;
// The codes from 3401 to 3428 run without a gap, and 3501 is already in the text table, so an
// addition to this group has to fall between 3429 and 3500.
inline constexpr ReturnStatus kUnexpectedSize = 3401;
inline constexpr ReturnStatus kNotMounted = 3402;
inline constexpr ReturnStatus kOutOfRange = 3403;
inline constexpr ReturnStatus kIndexNotFound = 3404;
inline constexpr ReturnStatus kReadErrorCRC = 3405;
// Separate from kImportFileNotFound (3413) and kFileNotFound (3416); code that handles a missing
// file has to test for the one its call can return.
inline constexpr ReturnStatus kReadFileMissing = 3406;
inline constexpr ReturnStatus kCreateCacheIndex = 3407;
inline constexpr ReturnStatus kCreateCachedDataFile = 3408;
inline constexpr ReturnStatus kUnsupportedFileSize = 3409;
inline constexpr ReturnStatus kInsufficentSpace = 3410;
inline constexpr ReturnStatus kInconsistentState = 3411;
inline constexpr ReturnStatus kTooManyFiles = 3412;
inline constexpr ReturnStatus kImportFileNotFound = 3413;
inline constexpr ReturnStatus kImportFileReadError = 3414;
inline constexpr ReturnStatus kImportFileError = 3415;
inline constexpr ReturnStatus kFileNotFound = 3416;
inline constexpr ReturnStatus kReadBufferTooSmall = 3417;
inline constexpr ReturnStatus kFlashWriteFailure = 3418;
inline constexpr ReturnStatus kFlashReadFailure = 3419;
inline constexpr ReturnStatus kBadArgument = 3420;
inline constexpr ReturnStatus kCreateFile = 3421;
inline constexpr ReturnStatus kArchiveDirectoryNotFound = 3422;
inline constexpr ReturnStatus kArchiveDirectoryNotWriteable = 3423;
inline constexpr ReturnStatus kArchiveWriteFile = 3424;
inline constexpr ReturnStatus kArchiveGenerateFilename = 3425;
inline constexpr ReturnStatus kArchiveBoost = 3426;
inline constexpr ReturnStatus kArchiveStd = 3427;
inline constexpr ReturnStatus kArchiveGeneric = 3428;
// Self tests: the test-set directory, its log and the limits file.
inline constexpr ReturnStatus kPathNotDirectory = 3702;
inline constexpr ReturnStatus kPathDoesNotExist = 3703;
inline constexpr ReturnStatus kCannotOpenLogFile = 3704;
inline constexpr ReturnStatus kCannotOpenLimitFile = 3705;
inline constexpr ReturnStatus kCannotRetrieveErrorInfo = 3801;
inline constexpr ReturnStatus kAlignmentSignal112MHzTooLow = 3901;
inline constexpr ReturnStatus kAlignmentSignal10MHzTooLow = 3902;
inline constexpr ReturnStatus kInvalidCalibration = 3903;
inline constexpr ReturnStatus kNormalizationCacheInvalid = 3904;
inline constexpr ReturnStatus kInvalidAlignmentCache = 3905;
inline constexpr ReturnStatus kExternalRefLockAfterAlignment = 3906;
inline constexpr ReturnStatus kErrorWritingMFCCalFile = 4201;
inline constexpr ReturnStatus kMfcFileFormat = 4203;
inline constexpr ReturnStatus kMfcFlashCorrupt = 4204;
inline constexpr ReturnStatus kErrorADCOverrange = 9000;
inline constexpr ReturnStatus kErrorOscUnlock = 9001;
inline constexpr ReturnStatus kNotSupported = 9901;
// Connect: the power-on self test's first failure code 1..7 (the connect check never
// produces 206; the larger series' self-test POST does).
inline constexpr ReturnStatus kPostHWConfiguration = 201;
inline constexpr ReturnStatus kPostUSBPortPower = 202;
inline constexpr ReturnStatus kPostControlBus = 203;
inline constexpr ReturnStatus kPostDataBus = 204;
// Sits among the kPost names without sharing their prefix, so a search for that prefix misses 205.
inline constexpr ReturnStatus kNotUSB3 = 205;
inline constexpr ReturnStatus kPostDiagnosticFailed = 206;
inline constexpr ReturnStatus kPostMissingVoltage = 207;
inline constexpr ReturnStatus kPostUSBLink = 208;
// The highest code in the text table; a larger value, such as 10000, gets StatusText's fallback
// text.
inline constexpr ReturnStatus kPlaceholderError = 9999;

}  // namespace OXV_API::Status

namespace OXV_API {
// The device layers' historical names for the same set.
namespace ControlStatus = Status;
namespace FlashStatus = Status;
}  // namespace OXV_API
