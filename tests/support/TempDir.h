#pragma once

#include <filesystem>

namespace oxv_test {

// A private temporary directory (mkdtemp) removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    // The same under `base` (e.g. a memory file system for streaming tests).
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Changes the working directory for the lifetime of the object: for tests of code that writes
// documented relative paths (the self-test log, the dumps), so that they write into their own
// temporary directory. The working directory is the process's: while one is in force no other
// thread of the test may use relative paths (CTest runs each test in a process of its own).
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();

private:
    std::filesystem::path m_previous;
};

}  // namespace oxv_test
