#pragma once

#include <string>

namespace DSPL {

// Where a text dump or import named `path` lives. Fixed Windows-style names (a drive prefix such
// as "c:" or any backslash, e.g. "c:\temp\_wendrill\DTF_abs.txt") and bare file names map to
// the engineering directory with their file name kept (EngineeringDir::PathFor), like the other
// engineering dumps; a POSIX path with a directory part is used as given.
std::string TextFilePath(const char* path);

}  // namespace DSPL
