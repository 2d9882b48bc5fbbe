#pragma once

#include <stdexcept>
#include <string>

namespace OXV_API {

// What the USB device layer raises on any failure of the configuration file, of libusb or of
// opening a device. The USB controller catches every one at its boundary; none reaches a
// device-object operation or an exported function.
class UsbDeviceError : public std::runtime_error {
public:
    explicit UsbDeviceError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace OXV_API
