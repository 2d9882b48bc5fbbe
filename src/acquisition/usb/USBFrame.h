#pragma once

#include "acquisition/DataFrame.h"
#include "acquisition/Frame.h"
#include "acquisition/usb/OverlappedIO.h"

namespace OXV_API {

// One batch of frames received by one asynchronous transfer: the transfer's buffer is the
// batch's payload (16 frames of 16384 bytes for the USB frame source).
class USBFrame : public IFrame, public OverlappedIO {
public:
    USBFrame(cUsbDevice& device, tUsbEndpoint endpoint, std::uint32_t frameCount, long waitTimeoutMs)
        : IFrame(frameCount, static_cast<std::uint32_t>(kDataFrameBytes)),
          OverlappedIO(device, endpoint, static_cast<std::size_t>(frameCount) * kDataFrameBytes, waitTimeoutMs) {}
    std::uint8_t* Payload() override { return Buffer(); }
};

}  // namespace OXV_API
