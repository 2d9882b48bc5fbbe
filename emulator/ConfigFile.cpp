/*
 * Builds the text of a USB configuration file and keeps it on disk for as long as a TempConfigFile
 * lives. The constructor makes a fresh directory and writes the text there, Write replaces it
 * later, and the destructor deletes the directory.
 */
#include "emulator/ConfigFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "usb/UsbIds.h"

namespace oxv_emu {

namespace ids = OXV_API::UsbIds;

std::vector<std::pair<std::uint16_t, std::uint16_t>> DefaultAcceptedIds() {
    return {{ids::kMakerVendorId, ids::kCompactProductId},
            {ids::kMakerVendorId, ids::kLargerProductId},
            {ids::kBootVendorId, ids::kBootProductId}};
}

std::string CyusbConfigText(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& list) {
    std::string text =
        "# USB devices the instrument library may use\n"
        "LogFile /tmp/cyusb.log\n"
        "PIDFile /tmp/cyusb.pid\n"
        "<VPD>\n";
    char line[64];
    for (const auto& [vid, pid] : list) {
        // Ids print as four zero-padded lowercase hex digits, so 0x4B4 becomes 04b4.
        std::snprintf(line, sizeof line, "%04x %04x Instrument\n", vid, pid);
        text += line;
    }
    text += "</VPD>\n";
    return text;
}

TempConfigFile::TempConfigFile(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "oxv-usb-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so afterwards pattern holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    _dir = pattern;
    _file = _dir / "cyusb.conf";
    Write(text);
}

TempConfigFile::~TempConfigFile() {
    // With an error_code a failed removal cannot throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
}

void TempConfigFile::Write(const std::string& text) const {
    std::ofstream out(_file, std::ios::trunc);
    out << text;
}

}  // namespace oxv_emu
