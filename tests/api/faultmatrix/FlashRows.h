#pragma once

// The fault matrix's rows of the functions of Flash.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> FlashRows() {
    return {
        FM_S(GetFlashDirectory, _, _, 256).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(GetFactoryCalFlashDirectory, _, 256).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(TestFlash).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007),
        FM_S(TestFactoryCalFlash).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007),
        FM_S(MountFlash).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(MountFactoryCalFlash).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(AddFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(AddFactoryCalFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(RetrieveFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(RetrieveFactoryCalFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(RetrievePathToFlashFile, _, _, 256).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(RetrievePathToFactoryCalFlashFile, _, 256).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(DeleteFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(DeleteFactoryCalFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(ExistFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(ExistFactoryCalFlashFile).LeftOut("pending: needs a flash file system laid out on the emulated unit (it answers 3402/3216/3420 without one, 9901 on the compact)"),
        FM_S(FlashGetSize).SendsNothing(kReadAtConnect),
        FM_S(FlashGetPageSize).SendsNothing(kReadAtConnect),
        FM_S(FlashGetSubSectorSize).SendsNothing(kReadAtConnect),
        FM_S(GetFlashUnprotectedRegionStartPage).SendsNothing(kReadAtConnect),
        FM_S(FlashSetOverrideProtectedRegion).SendsNothing(kLibraryOnly),
        FM_S(FlashGetOverrideProtectedRegion).SendsNothing(kPublishedGetter),
        FM_S(FlashReadPage).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3419),
        FM_S(FlashReadPages, _, _, _, 1).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3419),
        FM_S(FlashWritePage).LeftOut(kRewritesTheUnit),
        FM_S(FlashWritePages, _, _, _, 1).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseSubSector).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseSubSectorRange).LeftOut(kRewritesTheUnit),
        FM_S(FlashEraseDevice).LeftOut(kRewritesTheUnit),
        FM_S(UpdateStrongbox, _, 256).LeftOut(kRewritesTheUnit),
        FM_S(ReadStrongbox).SendsNothing(kLibraryOnly).CleanAnswers(302, "an empty key names no strongbox entry"),
        FM_S(UpdateStrongboxTimestamp).LeftOut(kRewritesTheUnit),
        FM_S(ReadStrongboxTimestamp).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3419),
        FM_S(ClearStrongbox).LeftOut(kRewritesTheUnit),
    };
}

}  // namespace fault_matrix
