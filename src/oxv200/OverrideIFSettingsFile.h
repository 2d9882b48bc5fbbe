#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace OXV_API {

// One parsed line of the IF override file.
struct OverrideIFSettingsFileCommandStruct {
    std::int32_t kind = 0;  // 0 "=", 1 ">", 2 "<"
    double freq = 0.0;      // Hz
    char token[80] = {};    // NUL-terminated, at most 79 characters
    double value = 0.0;
};

// The engineering IF override file "wd_if_override.txt" in the engineering directory: each
// line "<op> <MHz> <token> <value>" says that at frequencies equal to (within 1 mHz), above or
// below the given one the named setting takes the value. Lines starting with '#' and empty
// lines are skipped; malformed lines, unknown operators and tokens over 79 characters are
// ignored. ReadFile re-parses only when the file's time or bytes changed; a missing file
// clears the commands.
//
// Threads: none; its owner (the hardware model) calls it from one thread.
class OverrideIFSettingsFile {
public:
    static constexpr const char* kFileName = "c:\\temp\\_wendrill\\wd_if_override.txt";
    static constexpr std::size_t kMaxTokenLength = 79;

    struct FileSettings {
        bool active = false;
        std::int64_t fileTime = 0;
        std::vector<OverrideIFSettingsFileCommandStruct> commands;
    };

    OverrideIFSettingsFile() = default;

    void Enable(bool on) { _enabled = on; }
    bool Enable() const { return _enabled; }

    // True when this call parsed the file; false when disabled, missing, unreadable or unchanged.
    bool ReadFile();
    // Parses one line and appends its command when it is one.
    void ProcessConfigFileCmd(const char* line, std::FILE* unused = nullptr);
    void DefaultConfigurationSettings(bool active);
    std::int32_t GetNumCommands() const { return static_cast<std::int32_t>(_commands.size()); }
    bool IsApplicable(std::int32_t index, double freq) const;
    // The last command for `token` (case ignored) that applies at `freq`, or -1.
    std::int32_t FindApplicableToken(const char* token, double freq) const;
    bool GetOverrideValue(const char* token, double freq, double& value) const;
    FileSettings GetFileSettings() const { return {_active, _fileTime, _commands}; }

    static std::filesystem::path FilePath();

private:
    bool _active = false;
    std::int64_t _fileTime = 0;
    std::vector<OverrideIFSettingsFileCommandStruct> _commands;
    std::string _bytes;  // the file as last parsed
    bool _haveBytes = false;
    bool _enabled = true;
};

}  // namespace OXV_API
