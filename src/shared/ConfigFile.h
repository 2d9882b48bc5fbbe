#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shared/ConfigFileSettings.h"

namespace OXV_API {

class cHW;
class RFControlBase;

// The configuration-file interface the device core and the product models see.
class ConfigFileBase {
public:
    virtual ConfigFileSettings GetFileSettings() = 0;
    virtual int ReadHwConfigFile() { return 0; }
    virtual void DefaultConfigurationSettings(bool /*loaded*/) {}

protected:
    ConfigFileBase() = default;
    ~ConfigFileBase() = default;  // owners delete the concrete ConfigFile
};

// The engineering hardware-configuration override file "c:\temp\tn_hwConfig_<n>.txt" (n: the
// object's file index), which lives in the engineering directory under its file name
// (tn_hwConfig_<n>.txt). While enabled, every read parses the file when its time or bytes
// changed: switch and gain commands go to RF control at once, table commands replace the
// hardware model's tables, everything else lands in the settings record that the product
// models consult. After each parse, and when the file disappears, the dump
// "dump_tn_hwConfig_<n>.txt" is written beside it (a scratch save: an engineering file,
// rewritten at every change).
//
// Threads and locks: no thread of its own. The hardware model calls ReadHwConfigFile before
// each tuning and reference-level change (callers' threads and the device object's
// measurement and sweep threads, inside the device's hardware changes); the enable switch
// and DefaultConfigurationSettings come from any caller's thread; GetFileSettings is read from
// any thread, the IQ block's data path included.
// - `m_writeMutex` (the writer lock) is held for the whole of ReadHwConfigFile, Enable,
//   DefaultConfigurationSettings and DumpHwConfigToFile, and guards `m_settings` (the working
//   record), `m_bytes` and changes of `m_enabled`. ReadHwConfigFile calls RF control and the
//   hardware model while holding it.
// - `m_publishMutex` (a leaf lock) guards `m_published`, the whole record readers get: a
//   writer replaces it in one step once a parse or a defaulting is complete, so a reader sees
//   the settings before or after it, never half a file.
// - `m_enabled` is atomic, so Enable() reads it without a lock.
// Lock order: the device's hardware-change lock, then `m_writeMutex`, then RF control's mutex
// (and what RF control takes after it). `m_publishMutex` is a leaf: nothing is called while
// it is held.
class ConfigFile final : public ConfigFileBase {
public:
    // Registers itself as `hw`'s configuration file; disabled, defaults.
    ConfigFile(cHW& hw, RFControlBase& rf);
    ~ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    void Enable(bool on);
    bool Enable() const { return m_enabled.load(); }

    // 1 when this call parsed the file, else 0.
    int ReadHwConfigFile() override;
    // A copy of the settings last published.
    ConfigFileSettings GetFileSettings() override;
    void DefaultConfigurationSettings(bool loaded) override;
    void DumpHwConfigToFile();

    std::uint32_t FileIndex() const { return m_fileIndex; }
    std::filesystem::path FilePath() const;
    std::filesystem::path DumpPath() const;

private:
    // All require `m_writeMutex`.
    void DefaultLocked(bool loaded);
    void DumpLocked();
    void Publish();

    std::mutex m_writeMutex;
    ConfigFileSettings m_settings;       // the working record; guarded by m_writeMutex
    std::optional<std::string> m_bytes;  // the bytes last parsed, none after a defaulting; m_writeMutex
    mutable std::mutex m_publishMutex;
    ConfigFileSettings m_published;  // guarded by m_publishMutex
    cHW& m_hw;                       // not owned
    RFControlBase& m_rf;             // not owned
    std::atomic<bool> m_enabled{false};
    const std::uint32_t m_fileIndex;
};

}  // namespace OXV_API
