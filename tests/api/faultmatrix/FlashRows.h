#pragma once

// The fault matrix's rows of the functions of Flash.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> FlashRows() {
    return {
        FM_S(GetFlashDirectory, _, _, 256),
        FM_S(GetFactoryCalFlashDirectory, _, 256),
        FM_S(TestFlash),
        FM_S(TestFactoryCalFlash),
        FM_S(MountFlash),
        FM_S(MountFactoryCalFlash),
        FM_S(AddFlashFile),
        FM_S(AddFactoryCalFlashFile),
        FM_S(RetrieveFlashFile),
        FM_S(RetrieveFactoryCalFlashFile),
        FM_S(RetrievePathToFlashFile, _, _, 256),
        FM_S(RetrievePathToFactoryCalFlashFile, _, 256),
        FM_S(DeleteFlashFile),
        FM_S(DeleteFactoryCalFlashFile),
        FM_S(ExistFlashFile),
        FM_S(ExistFactoryCalFlashFile),
        FM_S(FlashGetSize),
        FM_S(FlashGetPageSize),
        FM_S(FlashGetSubSectorSize),
        FM_S(GetFlashUnprotectedRegionStartPage),
        FM_S(FlashSetOverrideProtectedRegion),
        FM_S(FlashGetOverrideProtectedRegion),
        FM_S(FlashReadPage),
        FM_S(FlashReadPages, _, _, _, 1),
        FM_S(FlashWritePage).LeftOut(kRewritesTheUnit),
        FM_S(FlashWritePages, _, _, _, 1).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseSubSector).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseSubSectorRange).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseDevice).LeftOut(kRewritesTheUnit),
        FM_S(UpdateStrongbox, _, 256).LeftOut(kRewritesTheUnit),
        FM_S(ReadStrongbox),
        FM_S(UpdateStrongboxTimestamp).LeftOut(kRewritesTheUnit),
        FM_S(ReadStrongboxTimestamp),
        FM_S(ClearStrongbox).LeftOut(kRewritesTheUnit),
    };
}

}  // namespace fault_matrix
