#pragma once

#include <string>

namespace OXV_API {

// A named, system-wide mutex. On Linux it takes no lock and keeps no name: within the process
// the USB controller's exchange lock serialises command exchanges, and the operations it
// brackets rely on that and on their callers' locks. It is kept so that every operation still
// says which global resource it would hold, should a real system-wide lock be wanted later.
class GlobalMutex {
public:
    explicit GlobalMutex(const wchar_t* name);

    void Lock(const char* label);
    void Unlock(const char* label);

private:
    std::wstring m_name;  // left empty on this platform
};

// Holds a GlobalMutex for its scope, labelled with the operation's name for diagnostics.
class ScopedGlobalMutex {
public:
    static constexpr int kLabelCapacity = 64;  // 63 characters and the terminator

    ScopedGlobalMutex(GlobalMutex& mutex, const char* label);
    ~ScopedGlobalMutex();
    ScopedGlobalMutex(const ScopedGlobalMutex&) = delete;
    ScopedGlobalMutex& operator=(const ScopedGlobalMutex&) = delete;

    // The label as stored: cut to 63 characters, "unnamed" when none was given.
    const char* Label() const { return m_label; }

private:
    const char* m_callerLabel;
    char m_label[kLabelCapacity];
    GlobalMutex& m_mutex;
};

// Taken around every USB command and every Strongbox operation.
extern GlobalMutex deviceMutex;
// Taken by the flash file system's archive operation.
extern GlobalMutex flashMutex;

}  // namespace OXV_API
