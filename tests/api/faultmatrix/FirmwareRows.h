#pragma once

// The fault matrix's rows of the functions of Firmware.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> FirmwareRows() {
    return {
        FM_S(SearchAvailableFX3Devices).LeftOut("pending: its clean call sends nothing"),
        FM_S(NumCypressBootLoadersRunning).LeftOut("pending: its clean call sends nothing"),
        FM_S(DownloadFW).LeftOut(kRewritesTheUnit),
        FM_S(EraseFX3).LeftOut(kRewritesTheUnit),
        FM_S(EraseFPGA).LeftOut(kRewritesTheUnit),
        FM_S(EraseFPGA_MFC).LeftOut(kRewritesTheUnit),
        FM_S(ResetFPGA).LeftOut(kRewritesTheUnit),
        FM_S(programFlashPages).LeftOut(kRewritesTheUnit),
        FM_S(programFlashPages_MFC).LeftOut(kRewritesTheUnit),
        FM_S(ProgramFX3).LeftOut(kRewritesTheUnit),
        FM_S(ProgramFPGA).LeftOut(kRewritesTheUnit),
        FM_S(ProgramFPGA_MFC).LeftOut(kRewritesTheUnit),
        FM_S(decodeFPGABitFile, _, 256).LeftOut("pending: clean call status 4203"),
        FM_S(FlashEraseCalProductInfoData).LeftOut(kRewritesTheUnit),
        FM_S(CopyCalProductInfoDataFromFlashToFile).LeftOut("pending: clean call status 3003"),
        FM_S(CopyCalProductInfoDataFromFileToFlash).LeftOut(kRewritesTheUnit),
        FM_S(SetFlashProductInfoData).LeftOut(kRewritesTheUnit),
        FM_S(GetFlashProductInfoData, _, _, _, _, 256).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
        FM_S(SetFlashProductInfoString).LeftOut(kRewritesTheUnit),
        FM_S(GetFlashProductInfoString, _, _, 256).LeftOut("pending: a faulted call answers 3006, expected status 3002"),
    };
}

}  // namespace fault_matrix
