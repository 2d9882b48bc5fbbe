#pragma once

#include <string>

// Records the connected instrument's IF stream to one framed .zqf file (header, then whole
// frames) of about `milliseconds` in `directory` with the IFSTREAM_ functions: the path a host
// takes to record. Returns the file's path, or an empty text with the status in `*status`.
std::string RecordIFToFile(const std::string& directory, int milliseconds, int* status);
