#pragma once

// The test environment for everything that reaches an instrument over USB: an empty emulated
// bus, a temporary USB configuration file listing the accepted ids, and the library's
// configuration-path hook pointed at it. Header-only, because it touches the library (the
// hook) and the emulator alike; test programs link both.
//
//   oxv_emu::UsbEmulator usb;                       // one per test
//   auto unit = usb.Plug(oxv_emu::Compact("B123"));  // or Larger(), BootDevice(), Foreign(...)
//   ... run the library ...
//   unit->Commands(); unit->RegisterLog(); unit->SpiWords(mask); usb.Misuse();

#include <memory>
#include <string>
#include <vector>

#include "usb/CyusbConfig.h"
#include "emulator/ConfigFile.h"
#include "emulator/UsbBus.h"

namespace oxv_emu {

class UsbEmulator {
public:
    UsbEmulator() : UsbEmulator(CyusbConfigText(DefaultAcceptedIds())) {}
    explicit UsbEmulator(const std::string& configText) : _config(configText) {
        UsbBus::Instance().UnplugAll();
        UsbBus::Instance().ClearMisuse();
        OXV_API::SetCyusbConfigPathForTesting(_config.Path().string());
    }
    ~UsbEmulator() {
        UsbBus::Instance().UnplugAll();
        OXV_API::SetCyusbConfigPathForTesting("");
    }
    UsbEmulator(const UsbEmulator&) = delete;
    UsbEmulator& operator=(const UsbEmulator&) = delete;

    std::shared_ptr<Instrument> Plug(InstrumentDescription description) {
        return UsbBus::Instance().Plug(std::move(description));
    }
    void Plug(const std::shared_ptr<Instrument>& instrument) { UsbBus::Instance().Plug(instrument); }
    void Unplug(const std::shared_ptr<Instrument>& instrument) { UsbBus::Instance().Unplug(instrument); }

    // Replaces the configuration file's text (read when the library builds its USB device).
    void WriteConfig(const std::string& text) const { _config.Write(text); }
    std::string ConfigPath() const { return _config.Path().string(); }

    std::vector<std::string> Misuse() const { return UsbBus::Instance().Misuse(); }

private:
    TempConfigFile _config;
};

}  // namespace oxv_emu
