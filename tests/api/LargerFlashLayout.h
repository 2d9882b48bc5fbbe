#pragma once

// The compact series mounts no flash file system at connect. Tests that need one install the
// larger series' layout (main and front-end flash with their file systems and the strongbox)
// on the connection the device object holds.

#include <memory>

#include "device/DataManager.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"

namespace capi_test {

inline void InstallLargerFlashLayout() {
    OXV_API::cDataManager* dm = OXV_API::cDataManager::use();
    OXV_API::cUSBController* c = dm->getUSBController();
    auto system = std::make_unique<OXV_API::FlashDevice>(OXV_API::SystemFlash, c, 4, false);
    auto systemFs = std::make_unique<OXV_API::FlashFileSystem>(system.get(), 1600, 960);
    auto mfc = std::make_unique<OXV_API::FlashDevice>(OXV_API::MFCFlash, c, 2, false);
    auto mfcFs = std::make_unique<OXV_API::FlashFileSystem>(mfc.get(), 576, 1472);
    auto strongbox = std::make_unique<OXV_API::Strongbox>(*c, *system, 4);
    dm->InstallFlashStorage(std::move(system), std::move(systemFs), std::move(mfc), std::move(mfcFs),
                            std::move(strongbox));
}

}  // namespace capi_test
