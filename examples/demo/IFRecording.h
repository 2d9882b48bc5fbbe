#pragma once

#include <string>

// Records the connected instrument's IF stream to one framed .zqf file (header, then whole
// frames) of about `milliseconds` in `directory`, with the library's IF stream consumer and
// writer: the path a host takes to record. Returns the file's path, or an empty text with the
// status in `*status`.
//
// The IF stream functions (IFSTREAM_) are not exported yet; until they are, this one helper
// drives the device object's IF stream operations that they will call. Everything else in the
// demo uses the public header only.
std::string RecordIFToFile(const std::string& directory, int milliseconds, int* status);
