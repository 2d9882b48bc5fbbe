#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace OXV_API {

// One accepted USB id from the configuration file.
struct VPD {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string desc;  // at most 29 characters
};

// The USB configuration file: comment lines ('#'), `LogFile` and `PIDFile` lines, and a
// <VPD> ... </VPD> block of accepted ids (vendor id, product id, one-word description).
struct CyusbConfig {
    static constexpr std::size_t kMaxIds = 99;
    static constexpr std::size_t kMaxDescription = 29;
    static constexpr std::size_t kMaxLinePiece = 2047;

    std::vector<VPD> ids;
    std::string logFile;  // kept, not used
    std::string pidFile;  // kept, not used
};

// Parses the file's text. A line whose first token is not a keyword is a syntax error: the
// line is reported on standard output and UsbDeviceError is thrown. `path` only names the
// file in that report.
CyusbConfig ParseCyusbConfig(std::istream& in, const std::string& path);

// Reads and parses the configuration file at CyusbConfigPath(); UsbDeviceError when it
// cannot be opened ("Unable to open Cypress configuration file") or does not parse.
CyusbConfig ReadCyusbConfig();

// The configuration file's path: /etc/cyusb.conf, unless a test has set another.
std::string CyusbConfigPath();

// Test hook: makes the USB layer read its configuration from `path` (an empty path restores
// /etc/cyusb.conf). Tests never touch the system file.
void SetCyusbConfigPathForTesting(const std::string& path);

}  // namespace OXV_API
