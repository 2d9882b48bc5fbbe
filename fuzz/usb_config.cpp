// The USB configuration file (accepted vendor and product ids).

#include <sstream>

#include "FuzzSupport.h"
#include "usb/CyusbConfig.h"
#include "usb/UsbDeviceError.h"
#include "emulator/ConfigFile.h"

using namespace OXV_API;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The length goes in with the pointer because the input has no terminating zero, and zero
    // bytes inside it must reach the parser too.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        // Only UsbDeviceError counts as an orderly refusal; any other exception leaves this
        // function and ends the run as a finding.
        const CyusbConfig config = ParseCyusbConfig(in, "fuzz.conf");
        FUZZ_CHECK(config.ids.size() <= CyusbConfig::kMaxIds);
        for (const VPD& id : config.ids) FUZZ_CHECK(id.desc.size() <= CyusbConfig::kMaxDescription);
    } catch (const UsbDeviceError&) {
        // a syntax error: reported, not a crash
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // The handwritten third text adds a comment line, the LogFile and PIDFile settings and a
    // tab-separated entry with a description.
    const std::string texts[] = {
        oxv_emu::CyusbConfigText(oxv_emu::DefaultAcceptedIds()),
        oxv_emu::CyusbConfigText({{0x04B4, 0x00F1}}),
        "# comment\nLogFile /tmp/cyusb.log\nPIDFile /tmp/cyusb.pid\n<VPD>\n04b4\t00f1\tOne\n</VPD>\n",
    };
    for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
    return seeds;
}
