#pragma once

// Set-ups of the calibration rows: a flash file system on the larger units, calibration tables
// laid out in the library, and a saved table to recall. Their exchanges are not the row's.

#include "Helpers.h"

namespace fault_matrix {

// Three points of a table, kept where a call may read or keep them.
struct CalTablePoints {
    double freqs[3] = {100e6, 1e9, 3e9};
    double offsets[3] = {-1e6, 0.0, 1e6};
    double points[3] = {0.1, 0.2, 0.3};
    float gains[3] = {-0.5f, -1.25f, -2.0f};
    int lo[3] = {1, 2, 3};
    int dac0[3] = {100, 200, 300};
    int dac10[3] = {10, 20, 30};
};
inline CalTablePoints& Points() {
    static CalTablePoints points;
    return points;
}

// The larger units keep their calibration constants in the flash file system: mounted, or
// laid out afresh when the unit's flash holds none.
inline void FlashMounted() {
    if (ThisUnit().compact) return;
    if (MountFlash(SystemFlash, false) != 0) (void)MountFlash(SystemFlash, true);
}

// A calibration constant written to the larger units' flash file system: a failed mode change
// into flash mode answers 3006, the change back (the last exchange) 3007, a flash page read
// 3419, a page write or a sub-sector erase 3418.
inline Row FlashFileWrite(Row row) {
    return std::move(row)
        .FailsWithStatusAt(-1, 3007)
        .FailsWithStatusFor(oxv_emu::kCmdChangeControllerMode, 3006)
        .FailsWithStatusFor(oxv_emu::kCmdReadFlashPage, 3419)
        .FailsWithStatusFor(oxv_emu::kCmdReadFlashPages, 3419)
        .FailsWithStatusFor(oxv_emu::kCmdWriteFlashPage, 3418)
        .FailsWithStatusFor(oxv_emu::kCmdEraseFlashSubSectors, 3418);
}
// ... read back from it: the file comes from the host's copy between a mode change into flash
// mode (3006) and back (3007).
inline Row FlashFileRead(Row row) { return std::move(row).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007); }
// A calibration-config block read from the compact: the mode changes (3006, 3007), the block's
// header read 3303 and its data read 3304.
inline Row CalConfigRead(Row row) {
    return std::move(row)
        .FailsWithStatusAt(0, 3006)
        .FailsWithStatusAt(-1, 3007)
        .FailsWithStatusFor(oxv_emu::kCmdReadBlockDataHeader, 3303)
        .FailsWithStatusFor(oxv_emu::kCmdReadBlockData, 3304);
}
// A constant both series save: a block on the compact, a file on the larger units.
inline Row SavedOnEither(Row row) {
    return std::move(row)
        .On(Compact, [](Row& r) { r = CalConfigWrite(r); })
        .On(Larger, [](Row& r) { r = FlashFileWrite(r); });
}
inline Row RecalledOnEither(Row row) {
    return std::move(row)
        .On(Compact, [](Row& r) { r = CalConfigRead(r); })
        .On(Larger, [](Row& r) { r = FlashFileRead(r); });
}
// A function of one series only: the other answers 9901 at once.
inline Row LargerOnly(Row row) {
    return std::move(row).SendsNothingOn(Compact, kNotSupported).CleanAnswersOn(Compact, 9901, kNotSupported);
}
inline Row CompactOnly(Row row) {
    return std::move(row).SendsNothingOn(Larger, kNotSupported).CleanAnswersOn(Larger, 9901, kNotSupported);
}
// The reference oscillator's DAC setting recalled: read as above, then written to the DAC
// (3002 when that write fails). The mode change back to run mode comes before the write: the
// second exchange on the larger units, the fourth on the compact (after the block's header and
// data reads).
inline Row DacRecalled(Row row) {
    return std::move(row)
        .On(Compact,
            [](Row& r) {
                (void)std::move(r)
                    .FailsWithStatusAt(0, 3006)
                    .FailsWithStatusAt(3, 3007)
                    .FailsWithStatusFor(oxv_emu::kCmdReadBlockDataHeader, 3303)
                    .FailsWithStatusFor(oxv_emu::kCmdReadBlockData, 3304);
            })
        .On(Larger, [](Row& r) { (void)std::move(r).FailsWithStatusAt(0, 3006).FailsWithStatusAt(1, 3007); });
}

// Set-ups made of calls: each runs them in turn (their answers are the set-up's, not the row's).
template <class... F>
std::function<void()> Then(F... steps) {
    return [=] { (steps(), ...); };
}

// The tables a save writes, laid out in the library (three points each).
inline void LfspTable() {
    CalTablePoints& p = Points();
    (void)CAL_LFSP_InitData(0, 0, 4, 3, p.freqs);
    (void)CAL_LFSP_InitData(1, 0, 2, 3, p.freqs);
    (void)CAL_LFSP_SetData(0, 1, 3, p.gains, p.points);
}
inline void RfspTable() {
    CalTablePoints& p = Points();
    (void)CAL_RFSP_InitData(0, 0, 3, p.freqs);
    (void)CAL_RFSP_SetData(0, 2, 3, p.gains, p.points);
}
inline void TgFlatTable() {
    CalTablePoints& p = Points();
    (void)CAL_TGFlat_InitCalData(3, p.freqs);
    (void)CAL_TGFlat_SetCalData(3, p.freqs, p.lo, p.dac0, p.dac10, -10.5f);
}
inline void IfcrTable() {
    CalTablePoints& p = Points();
    (void)CAL_IFCR_InitChRespData(1, 3);
    (void)CAL_IFCR_SetChRespData(0, 1e9, -1e6, 1e6, 3, p.gains);
}
inline void RfcrTable() {
    CalTablePoints& p = Points();
    (void)CAL_RFCR_InitRFChRespData(0, 3, p.offsets, 3, p.freqs);
    (void)CAL_RFCR_SetRFChRespData(0, 3, p.gains);
}
inline void Lo1LevelSaved() {
    CalTablePoints& p = Points();
    (void)CAL_LO1Level_SaveCalData(3, p.freqs, p.lo);
}
inline void Lo1MfcLevelSaved() {
    CalTablePoints& p = Points();
    (void)CAL_LO1MFCLevel_SaveCalData(3, p.freqs, p.lo);
}
inline void Norm200Table() {
    (void)CAL_RFSPNorm200_InitCalData(1);
    (void)CAL_RFSPNorm200_SetCalData(0, 1e9, 0.5f, 0.25f, 0.125f);
}
inline void IfVgaTable() {
    (void)CalRFSP_InitIFVgaData(3);
    (void)CalRFSP_SetIFVgaData(3, Points().gains);
}
inline void RfAttenTable() {
    (void)CalRFSP_InitRFAttenuatorData(3, Points().freqs);
    (void)CalRFSP_SetRFAttenuatorData(0, 3, Points().gains);
}
inline void RfGainTable() {
    (void)CalRFSP_InitRFGainData(3, Points().freqs);
    (void)CalRFSP_SetRFGainData(0, 3, Points().gains);
}

// A VCO tuning table handed out into room for all its entries.
inline Answer TuningTable(ReturnStatus (*get)(int*, VcoBandTableEntry*)) {
    static VcoBandTableEntry entries[4096];
    int count = 4096;
    const ReturnStatus s = get(&count, entries);
    std::string value(reinterpret_cast<const char*>(&count), sizeof count);
    if (s == 0 && count > 0 && count <= 4096)
        value.append(reinterpret_cast<const char*>(entries), sizeof(VcoBandTableEntry) * static_cast<std::size_t>(count));
    return Answer{s, value};
}

}  // namespace fault_matrix
