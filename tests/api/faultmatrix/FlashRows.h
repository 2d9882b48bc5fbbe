#pragma once

// The fault matrix's rows of the functions of Flash.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> FlashRows() {
    return {
        FM_S(GetFlashDirectory, _, _, 256).LeftOut("pending: clean call status 9901"),
        FM_S(GetFactoryCalFlashDirectory, _, 256).LeftOut("pending: clean call status 9901"),
        FM_S(TestFlash).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
        FM_S(TestFactoryCalFlash).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
        FM_S(MountFlash).LeftOut("pending: clean call status 3402"),
        FM_S(MountFactoryCalFlash).LeftOut("pending: clean call status 3402"),
        FM_S(AddFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(AddFactoryCalFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(RetrieveFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(RetrieveFactoryCalFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(RetrievePathToFlashFile, _, _, 256).LeftOut("pending: clean call status 9901"),
        FM_S(RetrievePathToFactoryCalFlashFile, _, 256).LeftOut("pending: clean call status 9901"),
        FM_S(DeleteFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(DeleteFactoryCalFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(ExistFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(ExistFactoryCalFlashFile).LeftOut("pending: clean call status 9901"),
        FM_S(FlashGetSize).LeftOut("pending: its clean call sends nothing"),
        FM_S(FlashGetPageSize).LeftOut("pending: its clean call sends nothing"),
        FM_S(FlashGetSubSectorSize).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetFlashUnprotectedRegionStartPage).LeftOut("pending: its clean call sends nothing"),
        FM_S(FlashSetOverrideProtectedRegion).LeftOut("pending: its clean call sends nothing"),
        FM_S(FlashGetOverrideProtectedRegion).LeftOut("pending: its clean call sends nothing"),
        FM_S(FlashReadPage).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
        FM_S(FlashReadPages, _, _, _, 1).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
        FM_S(FlashWritePage).LeftOut(kRewritesTheUnit),
        FM_S(FlashWritePages, _, _, _, 1).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseSubSector).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseSubSectorRange).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseDevice).LeftOut(kRewritesTheUnit),
        FM_S(UpdateStrongbox, _, 256).LeftOut(kRewritesTheUnit),
        FM_S(ReadStrongbox).LeftOut("pending: clean call status 302"),
        FM_S(UpdateStrongboxTimestamp).LeftOut(kRewritesTheUnit),
        FM_S(ReadStrongboxTimestamp).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
        FM_S(ClearStrongbox).LeftOut(kRewritesTheUnit),
    };
}

}  // namespace fault_matrix
