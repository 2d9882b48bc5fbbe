#pragma once

// The fault matrix's rows of the functions of Firmware.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> FirmwareRows() {
    return {
        FM_S(SearchAvailableFX3Devices).SendsNothing(kBusSearch),
        FM_S(NumCypressBootLoadersRunning).SendsNothing(kBusSearch),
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
        FM_S(decodeFPGABitFile, _, 256).SendsNothing(kLibraryOnly).CleanAnswers(4203, "an empty buffer is no FPGA bit file"),
        FM_S(FlashEraseCalProductInfoData).LeftOut(kRewritesTheUnit),
        FM_S(CopyCalProductInfoDataFromFlashToFile).LeftOut("pending: its clean call answers 3003, it needs a path it can write"),
        FM_S(CopyCalProductInfoDataFromFileToFlash).LeftOut(kRewritesTheUnit),
        FM_S(SetFlashProductInfoData).LeftOut(kRewritesTheUnit),
        FM_S(GetFlashProductInfoData, _, _, _, _, 256).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3304).FailsWithStatus(oxv_emu::ReplyFault::Lost, 3002),
        FM_S(SetFlashProductInfoString).LeftOut(kRewritesTheUnit),
        FM_S(GetFlashProductInfoString, _, _, 256).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3304).FailsWithStatus(oxv_emu::ReplyFault::Lost, 3002),
    };
}

}  // namespace fault_matrix
