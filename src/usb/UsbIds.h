#pragma once

#include <cstdint>

// The USB ids the library accepts, in one place. They must also be listed in the USB
// configuration file (/etc/cyusb.conf) for a device to be seen at all.
namespace OXV_API::UsbIds {

inline constexpr std::uint16_t kMakerVendorId = 0x1209;
inline constexpr std::uint16_t kCompactProductId = 0x0001;  // OXV100 series
inline constexpr std::uint16_t kLargerProductId = 0x0002;   // OXV200 series
// The USB controller chip's own boot device, before its firmware runs.
inline constexpr std::uint16_t kBootVendorId = 0x04B4;
inline constexpr std::uint16_t kBootProductId = 0x00F3;

}  // namespace OXV_API::UsbIds
