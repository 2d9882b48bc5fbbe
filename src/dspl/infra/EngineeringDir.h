#pragma once

#include <filesystem>
#include <string_view>

namespace DSPL {

// The one directory that receives engineering and diagnostic dumps (allocation-failure dump,
// plan dumps, text dumps named by fixed Windows-style paths such as "c:\temp\x.txt").
// Default: $OXV_ENGINEERING_DIR when set, else the current working directory. Thread-safe.
class EngineeringDir {
public:
    static std::filesystem::path Get();
    // Empty path restores the default.
    static void Set(const std::filesystem::path& dir);
    // Where a dump named `fileName` goes: the file-name part of `fileName` (after the last '/' or
    // '\', so "c:\temp\a.txt" and "c:/temp/a.txt" give "a.txt") inside the engineering directory.
    static std::filesystem::path PathFor(std::string_view fileName);
};

}  // namespace DSPL
