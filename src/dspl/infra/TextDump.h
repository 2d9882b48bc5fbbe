#pragma once

#include <string>

namespace DSPL {

// Where a text dump or import named `path` lives. Fixed Windows-style names (a drive prefix such
// as "c:" or any backslash, e.g. "c:\temp\_wendrill\DTF_abs.txt") map to the engineering
// directory with their file name kept (EngineeringDir::PathFor); every other path is used as
// given, relative to the working directory.
std::string TextFilePath(const char* path);

}  // namespace DSPL
