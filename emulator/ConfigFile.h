#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace oxv_emu {

// The ids a test configuration file lists by default: both series and the boot device.
std::vector<std::pair<std::uint16_t, std::uint16_t>> DefaultAcceptedIds();

// Text of a USB configuration file in its usual form (comments, LogFile, PIDFile, the <VPD>
// block with one line per id).
std::string CyusbConfigText(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ids);

// A private temporary directory (mkdtemp) holding a configuration file; removed with its
// contents on destruction.
class TempConfigFile {
public:
    explicit TempConfigFile(const std::string& text);
    ~TempConfigFile();
    TempConfigFile(const TempConfigFile&) = delete;
    TempConfigFile& operator=(const TempConfigFile&) = delete;

    const std::filesystem::path& Path() const { return _file; }
    void Write(const std::string& text) const;

private:
    std::filesystem::path _dir;
    std::filesystem::path _file;
};

}  // namespace oxv_emu
