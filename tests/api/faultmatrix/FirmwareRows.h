#pragma once

// The fault matrix's rows of the functions of Firmware.h.

#include <vector>

#include "FlashRows.h"
#include "Helpers.h"
#include "emulator/BlockStore.h"
#include "emulator/Description.h"
#include "emulator/DeviceModel.h"
#include "emulator/UsbBus.h"

namespace fault_matrix {

// A write of the product information block (calibration-config block 0): the unit's block
// store is put back as it was after every call, so that each call meets the same blocks. A
// failed header read answers 3303, a failed data read 3304 (of a write that reads the block
// first).
inline oxv_emu::BlockStore& KeptBlocks() {
    static oxv_emu::BlockStore blocks;
    return blocks;
}
inline void KeepBlocks() {
    const auto units = oxv_emu::UsbBus::Instance().Present();
    if (units.empty()) return;
    units.front()->With([](oxv_emu::DeviceModel& m) {
        KeptBlocks() = m.Blocks();
        return 0;
    });
}
inline void RestoreBlocks() {
    const auto units = oxv_emu::UsbBus::Instance().Present();
    if (units.empty()) return;
    units.front()->With([](oxv_emu::DeviceModel& m) {
        m.Blocks() = KeptBlocks();
        return 0;
    });
}
inline Row RewritesProductInfo(Row row) {
    return CalConfigWrite(std::move(row).Before(KeepBlocks).After(RestoreBlocks))
        .FailsWithStatusFor(oxv_emu::kCmdReadBlockDataHeader, 3303)
        .FailsWithStatusFor(oxv_emu::kCmdReadBlockData, 3304);
}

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
        RewritesProductInfo(FM_S(FlashEraseCalProductInfoData, 0)),
        // The product information block copied into a file of the test's own directory: a failed
        // header read answers 3303, a failed data read 3304.
        FM_S(CopyCalProductInfoDataFromFlashToFile, 0, FlashDisk().productInfoCopy.c_str())
            .FailsWithStatusAt(0, 3006)
            .FailsWithStatusAt(-1, 3007)
            .FailsWithStatusFor(oxv_emu::kCmdReadBlockDataHeader, 3303)
            .FailsWithStatus(3304),
        RewritesProductInfo(FM_S(CopyCalProductInfoDataFromFileToFlash, 0, FlashDisk().productInfoSource.c_str())),
        RewritesProductInfo(FM_S(SetFlashProductInfoData, "OXV", "fm", "C999999", "")),
        FM_S(GetFlashProductInfoData, _, _, _, _, 256).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3304).FailsWithStatus(oxv_emu::ReplyFault::Lost, 3002),
        // The block read (its change back into run mode the 7th exchange), then written whole.
        RewritesProductInfo(FM_S(SetFlashProductInfoString, ProductInfoOptions, "fm").FailsWithStatusAt(6, 3007)),
        FM_S(GetFlashProductInfoString, _, _, 256).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3304).FailsWithStatus(oxv_emu::ReplyFault::Lost, 3002),
    };
}

}  // namespace fault_matrix
