#pragma once

#include <cstdint>
#include <filesystem>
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
// "dump_tn_hwConfig_<n>.txt" is written beside it.
//
// Threads: none of its own. The hardware model calls ReadHwConfigFile before each tuning and
// reference-level change, under the device object's serialisation of hardware changes; the
// enable switch comes from a caller's thread through the device object.
class ConfigFile final : public ConfigFileBase {
public:
    // Registers itself as `hw`'s configuration file; disabled, defaults.
    ConfigFile(cHW& hw, RFControlBase& rf);
    ~ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    void Enable(bool on);
    bool Enable() const { return m_enabled; }

    // 1 when this call parsed the file, else 0.
    int ReadHwConfigFile() override;
    ConfigFileSettings GetFileSettings() override { return m_settings; }
    void DefaultConfigurationSettings(bool loaded) override;
    void DumpHwConfigToFile();

    std::uint32_t FileIndex() const { return m_fileIndex; }
    std::filesystem::path FilePath() const;
    std::filesystem::path DumpPath() const;

private:
    ConfigFileSettings m_settings;
    std::optional<std::string> m_bytes;  // the bytes last parsed; none after a defaulting
    cHW& m_hw;                           // not owned
    RFControlBase& m_rf;                 // not owned
    bool m_enabled = false;
    std::uint32_t m_fileIndex;
};

}  // namespace OXV_API
