#pragma once

#include "oxv/Types.h"

namespace OXV_API {

// Where a firmware download goes; only the controller's RAM is supported.
enum USB_FW_DOWNLOAD_MEDIA_e : int { USB_FW_DOWNLOAD_RAM = 0 };

// The USB controller chip's boot loader: an instrument whose controller has no valid firmware
// enumerates as the bare chip, and a firmware image can be loaded into its RAM. Owned by the
// USB controller (cUSBController), which serialises every call under its exchange lock.
class cUsbController {
public:
    virtual ~cUsbController() = default;

    // Boot devices attached.
    virtual int NumBootLoadersRunning() { return 0; }
    // Opens the first attached boot device; false when there is none or it cannot be opened.
    virtual bool OpenBootLoader() = 0;
    // Loads the image at `path` into the open boot device and starts it: 0, 3003 "Opening
    // File", 3013 "Failed to read file" (malformed image), 3005 "CRC Error" (checksum) or
    // 3002 "Transfer Error" (no device, or a refused request). Nothing is sent unless the
    // whole image checks out; a failed request ends the download.
    virtual ReturnStatus DownloadFirmware(char* path, USB_FW_DOWNLOAD_MEDIA_e media) = 0;
};

}  // namespace OXV_API
