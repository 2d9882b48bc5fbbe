#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "oxv/Types.h"

namespace OXV_API {

// Names and opens the files of IF streaming to disk: per OpenNewDiskFile one data file and,
// for the split formats, a header file beside it, in sequences limited to a maximum count. It
// keeps the caller's file settings (directory, base name, suffix mode, maximum count) from one
// sequence to the next; the one instance lives from its first use until the IF stream consumer
// that owns the settings is destroyed (DestroyInstance).
//
// Names: the directory is the caller's choice of where its recordings go and is used as given;
// the base name must be a safe name (no separator, no "..", see shared/SafeName.h), so the
// files stay inside that directory (302 otherwise); what the library adds (suffix, extension)
// is formatted with bounds,
// and a name that would not fit kMaxPathBytes (or a last component beyond kMaxNameBytes) is
// refused with 302 rather than cut to a name that could point at another file.
//
// Threads: the setters run on callers' threads while no stream is active; OpenNewDiskFile and
// ResetForNewSequence run on the thread starting the stream and then on its writer thread.
// `_mutex` guards every field (a leaf lock) so a setter that races a writer stays well defined.
class FileServer {
public:
    static constexpr std::size_t kMaxPathBytes = 4096;  // with the terminating zero
    static constexpr std::size_t kMaxNameBytes = 255;   // the last path component
    static constexpr std::uint32_t kDefaultMaximumCount = 10;
    static constexpr int kNoSuffix = -2;

    // The current time for the time-stamp suffix: 0 and seconds, nanoseconds since the epoch,
    // or a non-zero status.
    using ClockFunction = std::function<ReturnStatus(std::int64_t*, std::uint64_t*)>;

    // The one instance, created on first use.
    static FileServer& use();
    static void DestroyInstance();

    ReturnStatus SetPath(const char* path);
    ReturnStatus SetBaseFileName(const char* name);
    ReturnStatus SetFilenameSuffix(int mode);
    void SetMaximumAutoSaveFileCount(std::uint32_t count);
    void SetDiskFileFormat(bool versioned, bool midas, bool split);
    // The clock for the time-stamp suffix (the device's current time); without one, or when it
    // fails, the system clock is used.
    void SetClock(ClockFunction clock);
    void ResetForNewSequence();

    // Opens the next file (pair) of the sequence. 0 with both outputs null: the sequence is
    // complete. 0 with both set: opened (the same pointer for combined formats). 1201: null
    // outputs or a file that would not open. 302: a name too long.
    ReturnStatus OpenNewDiskFile(FILE** dataFile, FILE** headerFile, bool* nullFile);

    // Names of the last files opened (for tests and diagnostics).
    std::string LastDataFileName() const;
    std::string LastHeaderFileName() const;
    int SuffixMode() const;

private:
    FileServer() = default;
    std::string SuffixText();  // caller holds _mutex

    static std::unique_ptr<FileServer> s_FileServer;
    static std::mutex s_instanceMutex;

    mutable std::mutex _mutex;
    std::string _path;
    std::string _baseName;
    int _suffixMode = -1;
    bool _versioned = true;
    bool _midas = false;
    bool _split = false;
    std::uint32_t _maximumCount = kDefaultMaximumCount;
    std::int32_t _filesOpened = 0;
    ClockFunction _clock;
    std::string _lastData;
    std::string _lastHeader;
};

}  // namespace OXV_API
