#pragma once

#include "base/StatusCodes.h"

namespace OXV_API {

// How a recording to disk (IF or IQ stream files) that ended by itself tells why. Its stop and
// its status getters answer it from the moment it is known until the next start.

// A write to one of the recording's files failed (a full disk, a file-size limit, an I/O
// error): the recording ended there, its file cut back to its last whole frame or sample.
inline constexpr ReturnStatus kRecordingWriteFailed = Status::kArchiveWriteFile;  // "errorArchiveWriteFile"

// Frames kept arriving but none that the recording could take (all of another frame
// descriptor) for as long as a file may take to fill: the recording ended, short of its length.
inline constexpr ReturnStatus kRecordingGotNoValidFrames = 1211;  // "IF Streaming acquisition buffer read timed-out"

}  // namespace OXV_API
