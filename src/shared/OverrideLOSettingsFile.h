#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace OXV_API {

// One register field a synthesizer driver lets the file override.
struct OverrideLOSettingsFileKeywordStruct {
    std::int32_t chipId = 0;
    std::string name;  // at most 79 characters
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::uint8_t index = 0;  // position of the field in the driver's register map
};

// One parsed line of the file. Fields a line's target does not set stay zero.
struct OverrideLOSettingsFileCommandStruct {
    std::int32_t target = 0;      // 0 "sa", 1 "tg", 2 "cf"
    std::int32_t comparator = 0;  // 0 '=', 1 '>', 2 '<'
    std::int32_t chipId = 0;      // "sa"/"tg": the second number, rounded
    double frequency = 0.0;       // "sa"/"tg": the first number
    std::string keyword;          // at most 79 characters
    std::int32_t value = 0;       // "sa"/"tg": the last number, rounded
    double lowerHz = 0.0;         // "cf": the numbers in MHz, as Hz
    double upperHz = 0.0;
    double offsetHz = 0.0;
};

struct OverrideLOSettingsFileSettings {
    bool loaded = false;
    std::time_t fileTime = 0;
    std::vector<OverrideLOSettingsFileKeywordStruct> keywords;
    std::vector<OverrideLOSettingsFileCommandStruct> commands;
};

// The engineering LO-settings override file "c:\temp\_wendrill\wd_lo_override.txt", which lives
// in the engineering directory under its file name (wd_lo_override.txt). One command a line:
// target, comparator, two numbers, keyword and value separated by white space; '#' lines and
// empty lines are skipped, anything else that is not such a command is dropped: so is a line
// with a number that is malformed, partial or not finite (also once scaled to Hz), or a chip id
// or value that does not fit 32 bits once rounded. The file is read without blocking, regular
// files only; anything else at its name counts as no file.
//
// A synthesizer driver registers its field names and owns one reader; nothing in the library
// reads the file yet, so it has no effect on an instrument.
//
// Threads: none of its own; its owner calls it from one thread at a time.
class OverrideLOSettingsFile {
public:
    enum Target : int { kSa = 0, kTg = 1, kCf = 2 };

    OverrideLOSettingsFile() = default;

    void Enable(bool on) { m_enabled = on; }
    bool Enable() const { return m_enabled; }

    void AddKeyword(int chipId, const char* name, int a, int b, int c, std::uint8_t index);
    // 1 when this call parsed the file, else 0.
    int ReadFile();
    void DefaultConfigurationSettings(bool loaded);
    OverrideLOSettingsFileSettings GetFileSettings() const { return m_settings; }
    int GetNumCommands() const { return static_cast<int>(m_settings.commands.size()); }

    bool IsApplicable(int target, int command, int chipId, double f) const;
    int FindApplicableToken(int target, const char* keyword, int chipId, double f) const;
    int GetKeywordIndex(int command, int chipId) const;
    bool GetOverrideDetails(int target, int command, int chipId, double f, std::uint8_t& index,
                            std::uint32_t& value) const;
    bool GetPfdDetails(int target, int chipId, double f, int& rDivByTwo, int& rCounter) const;
    bool GetRefFreqDetails(int target, int chipId, double f, double& frequency) const;
    bool GetPFDForCFOverrideDetails(int target, int chipId, double f, int& value) const;
    bool GetPFDForLO1OverrideDetails(int target, int chipId, double f, int& value) const;
    bool GetOverrideValue(const char* keyword, int target, int chipId, double f, std::uint16_t& value) const;
    bool GetLO1OffsetHz(double f, double& offset) const;
    bool GetLO2OffsetHz(double f, double& offset) const;

    static std::filesystem::path FilePath();

private:
    void Parse(const std::string& bytes);
    bool ParseLine(const std::string& line);
    bool Offset(double f, const char* own, double& offset) const;

    OverrideLOSettingsFileSettings m_settings;
    std::optional<std::string> m_bytes;  // the bytes last parsed
    bool m_enabled = true;
};

}  // namespace OXV_API
