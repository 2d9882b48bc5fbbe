// The factory steps for the larger series' synthesizers: the VCO tuning tables derived by
// tuning the chip over a 1 MHz grid and reading back the VCO it chose, the forced LO1 output
// level, and the LO1 reference-frequency override table.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/HardwareLock.h"
#include "interfaces/ControlRegisters.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/VcoBandTableEntry.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/calibration/Calibration200.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

constexpr double kGridStepHz = 1e6;
// Candidates outside this window are dropped, not clamped, so grid points at its edges are tested
// with fewer tunings.
constexpr double kTuningWindowLowHz = 3.4e9;
constexpr double kTuningWindowHighHz = 13.6e9;
constexpr int kAttemptsPerGridPoint = 6;
constexpr std::int32_t kLockCheckUs = 20000;
constexpr std::uint16_t kPreTunePauseUs = 10;
constexpr std::uint16_t kTgLockWaitLimitUs = 20000;
constexpr double kRetuneCenterHz = 1e9;
constexpr double kLO1RefFreqHz = 112e6;
constexpr const char* kLO1VcoDumpFile = "c:\\temp\\_wendrill\\wd_LO1_VCO.txt";

constexpr int kLevelAttempts = 6;
constexpr std::int32_t kLevelLockCheckUs = 10000;
constexpr double kLevelReferenceCenterHz = 100e6;

// The scratch pad takes 16-bit words, so only the low half of a register mask can be used as a
// lock-wait mask.
std::uint16_t Mask16(const tRegValue& field) { return static_cast<std::uint16_t>(field.Mask() & 0xFFFFu); }

}  // namespace

// What differs between the LO1 and the tracking-generator derivations.
struct cCalibration200::VcoDerivation {
    // Borrowed from the RF control object and dereferenced without a check during the derivation,
    // so it must be set before the plan is used.
    iLO* lo = nullptr;
    iLO* pll = nullptr;  // tuned with LO1 on LO hardware revision 1
    double firstHz = 0.0;
    double lastHz = 0.0;
    // Distance from the grid point to the two extra frequencies, one on each side, that must lock
    // as well.
    double neighbourHz = 0.0;
    // Candidates above this are skipped at the grid point equal to it (0: none).
    double capGridHz = 0.0;
    // Selects which lock status is checked and whether the LO1-only steps before tuning are sent.
    bool firstLO = true;
    std::uint16_t lockMask = 0;
};

// Walks the grid, demands a lock at each point and its neighbours, then reads back the VCO
// settings and stores them as three columns. The constant is not touched until the whole grid has
// succeeded, so a lock failure leaves its previous table in place.
ReturnStatus cCalibration200::DeriveVcoTable(const VcoDerivation& plan, VcoCalibTables& constant,
                                             const std::string& dumpPath) {
    plan.lo->ClearVcoTable();
    std::vector<double> grid;
    std::map<double, VcoBandTableEntry> settings;
    // Grid frequencies are counted in whole steps so that no rounding drift creeps in.
    const auto points = static_cast<std::int64_t>((plan.lastHz - plan.firstHz) / kGridStepHz + 0.5) + 1;
    // The half step added above rounds the division to the nearest whole step, and the extra one
    // includes the last frequency. From 3.7 to 7.5 GHz this makes 3801 points.
    for (std::int64_t k = 0; k < points; ++k) {
        const double f = plan.firstHz + static_cast<double>(k) * kGridStepHz;
        std::vector<double> candidates;
        // The order matters: the settings are read back once the list is finished, so the last
        // tuning before that is the upper neighbour, unless it was dropped.
        for (const double c : {f, f - plan.neighbourHz, f + plan.neighbourHz}) {
            // At 3.4 GHz the lower neighbour falls just below the window and is dropped, leaving
            // two candidates.
            if (c < kTuningWindowLowHz || c > kTuningWindowHighHz) continue;
            // The exact comparison works because grid frequencies are whole numbers of hertz,
            // which a double holds exactly at this size. With a cap of 6.8 GHz only that point
            // loses its upper neighbour; at 6.801 GHz all three candidates are tuned.
            if (plan.capGridHz > 0.0 && f == plan.capGridHz && c > plan.capGridHz) continue;
            candidates.push_back(c);
        }
        bool done = false;
        // An attempt counts only if every candidate locks in the same pass. One failure ends the
        // pass, and the next attempt starts again from the first candidate.
        for (int attempt = 0; attempt < kAttemptsPerGridPoint && !done; ++attempt) {
            done = true;
            for (const double c : candidates) {
                // One register packet per tuning: the instrument waits for lock itself.
                _rf.openTransaction();
                _rf.ClearScratchPadQueue();
                // The reference and the pause are dealt with before LO1 is retuned, so they
                // precede the tuning inside the same packet. The tracking generator does without
                // these steps.
                if (plan.firstLO) {
                    _rf.SetDisableRefToLO1(false);
                    _rf.WriteScratchPadU16(OXVScratchPad::Pause, kPreTunePauseUs);
                    if (plan.pll != nullptr) plan.pll->EnableCpThreeState(true);
                }
                plan.lo->SetLOFreq(c, true);
                if (plan.firstLO && plan.pll != nullptr) plan.pll->SetLOFreq(c, true);
                _rf.CommitScratchPadQueue();
                if (!plan.firstLO) _rf.WriteScratchPadU16(OXVScratchPad::LockWaitLimit, kTgLockWaitLimitUs);
                // Read after SetLOFreq, so the detect time is asked for with the new frequency
                // already set. It and the mask follow the committed tuning and are still part of
                // the same transaction.
                _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime,
                                       static_cast<std::uint16_t>(plan.lo->LockDetectMicroSeconds()));
                _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask, plan.lockMask);
                _rf.closeTransaction();
                // Starts as false, so a status check that fails without setting it counts as not
                // locked and leads to another attempt.
                bool locked = false;
                if (plan.firstLO) {
                    (void)_hw.CheckLo1LockStatus(locked, kLockCheckUs);
                } else {
                    (void)_hw.CheckTgLockStatus(locked, kLockCheckUs);
                }
                if (!locked) {
                    plan.lo->RemoveVcoCacheEntry(f);
                    done = false;
                    break;
                }
            }
        }
        // One grid point that fails all its attempts ends the derivation, since a table with a gap
        // is not stored.
        if (!done) return Status::kLOLockFailed;
        VcoBandTableEntry e;
        plan.lo->GetLastVcoSettings(&e.core, &e.band, &e.biasCode);
        grid.push_back(f);
        settings[f] = e;
    }

    const auto n = static_cast<std::int32_t>(grid.size());
    // The frequencies have to be in place before SetCalibData below delivers the settings for the
    // same n points.
    ReturnStatus status = constant.InitCalibData(n, grid.data());
    if (status != Status::kOk) return status;
    // Laid out by column, not by point: with three points, slots 0 to 2 hold the cores, 3 to 5 the
    // bands and 6 to 8 the bias codes. GetVcoTable unpacks the same layout, so both must change
    // together.
    std::vector<float> buffer(static_cast<std::size_t>(3) * grid.size());
    std::ostringstream dump;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // The lookup by floating-point key is reliable because the grid holds the very values the
        // map was filled with.
        const VcoBandTableEntry& e = settings[grid[i]];
        buffer[i] = e.core;
        buffer[grid.size() + i] = e.band;
        buffer[2 * grid.size() + i] = e.biasCode;
        if (!dumpPath.empty()) {
            dump << "freq " << grid[i] << "\tvcoSettings.core " << unsigned{e.core} << "\tvcoSettings.band "
                 << unsigned{e.band} << "\tvcoSettings.biasCode " << unsigned{e.biasCode} << '\n';
        }
    }
    // An engineering aid: a dump that cannot be written does not fail the derivation.
    if (!dumpPath.empty()) {
        (void)DSPL::ReplaceFileText(dumpPath, dump.str(),
                                    DSPL::ReplaceFileOptions{.durability = DSPL::SaveDurability::kScratch});
    }
    return constant.SetCalibData(n, buffer.data());
}

ReturnStatus cCalibration200::CAL_LO1VCO_DeriveTuningTable() {
    VcoDerivation plan;
    plan.lo = _rf.getLO1();
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    // Unknown limits are treated as not being revision 1, so the clock bypass and the reference
    // change are then left out.
    const bool revision1 = limits != nullptr && limits->LOHwRevision == 1;
    plan.pll = _rf.getPLL();
    // The PLL is indispensable only on revision 1; elsewhere the derivation runs without it if it
    // is null.
    if (plan.lo == nullptr || (revision1 && plan.pll == nullptr)) return Status::kFailed;
    plan.firstHz = kTuningWindowLowHz;
    // Gives 10201 grid points with the MFC hardware present and 5361 without it.
    plan.lastHz = _rf.QueryMfcHwPresent() ? 13.6e9 : 8.76e9;
    // Just under half a grid step, so tunings of adjoining points come close without meeting: the
    // upper neighbour of one lies 2 Hz below the lower neighbour of the next.
    plan.neighbourHz = 499999.0;
    plan.firstLO = true;
    plan.lockMask = Mask16(_rf.GetRegisters().LO1_LOCK_LOST);

    (void)_dataManager.SetTgEnable(false);
    if (revision1) {
        _rf.SetLO1ClockBypass(true);
        plan.lo->SetRefFreq(kLO1RefFreqHz);
        plan.pll->SetRefFreq(kLO1RefFreqHz);
    }
    const ReturnStatus status =
        DeriveVcoTable(plan, _constants->Lo1Vco(), DSPL::EngineeringDir::PathFor(kLO1VcoDumpFile).string());
    // Undone before the status is returned, so a failed derivation does not leave the bypass on
    // either.
    if (revision1) _rf.SetLO1ClockBypass(false);
    {
        // The guard lives until the end of this block and so covers the whole transaction. The
        // retune takes the instrument away from the last grid frequency, whether or not the
        // derivation succeeded.
        const auto hardware = HoldHardwareOf(_dataManager);
        _rf.openTransaction();
        (void)_hw.SetCenterFreq(kRetuneCenterHz, false, -1.0);
        _rf.closeTransaction();
    }
    return status;
}

ReturnStatus cCalibration200::CAL_TGVCO_DeriveTuningTable() {
    if (!_rf.GetTGEnable()) (void)_hw.SetTgEnable(true);
    VcoDerivation plan;
    plan.lo = _rf.getTGLO();
    if (plan.lo == nullptr) return Status::kFailed;
    plan.firstHz = 3.7e9;
    plan.lastHz = 7.5e9;
    // Leaves 10 kHz between the upper neighbour of one grid point and the lower neighbour of the
    // next.
    plan.neighbourHz = 495000.0;
    plan.capGridHz = 6.8e9;
    plan.firstLO = false;
    plan.lockMask = Mask16(_rf.GetRegisters().TG_LOCK_LOST);
    // The empty path switches the text dump off for the tracking generator.
    const ReturnStatus status = DeriveVcoTable(plan, _constants->TgVco(), std::string());
    // In a transaction of its own: the read-back after a failed lock can leave one open, and
    // the switch-off must reach the instrument now, not with some later register access.
    _rf.openTransaction();
    (void)_hw.SetTgEnable(false);
    _rf.closeTransaction();
    return status;
}

ReturnStatus cCalibration200::GetVcoTable(VcoCalibTables& constant, int& count, VcoBandTableEntry* entries) {
    if (entries == nullptr) return Status::kParameterError;
    // A caller with room for 100 entries and a table of 3801 gets kParameterError and a count of
    // 3801. A count of 0 can be used to ask for the size, but the entries pointer must be non-null
    // even then.
    const std::int32_t n = constant.GetNumFrequencies();
    // The table's size comes from flash, so the caller says how much room it has: a table that
    // does not fit is not copied, and the caller learns how many entries it needs.
    if (count < n) {
        count = n;
        return Status::kParameterError;
    }
    std::vector<float> settings(static_cast<std::size_t>(3) * static_cast<std::size_t>(n > 0 ? n : 0));
    std::vector<double> freqs(static_cast<std::size_t>(n > 0 ? n : 0));
    std::int32_t got = 0;
    const ReturnStatus status = constant.GetCalibData(&got, settings.data(), freqs.data());
    if (status != Status::kOk) return status;
    // A reported count outside 0 to n is replaced by n, the size the vectors were made for.
    if (got < 0 || got > n) got = n;
    // The columns are spaced by the full table size, even when fewer entries were returned.
    const auto columns = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        // Toward zero into a byte, as the chip's fields are.
        entries[i].core = static_cast<std::uint8_t>(settings[i]);
        entries[i].band = static_cast<std::uint8_t>(settings[columns + i]);
        entries[i].biasCode = static_cast<std::uint8_t>(settings[2 * columns + i]);
    }
    count = got;
    return Status::kOk;
}

ReturnStatus cCalibration200::CAL_LO1VCO_GetTuningTable(int& count, VcoBandTableEntry* entries) {
    return GetVcoTable(_constants->Lo1Vco(), count, entries);
}
// Deriving hands the table to the constant; this separate step asks the constant to write it to
// flash, and the recall step reads it back from there.
ReturnStatus cCalibration200::CAL_LO1VCO_SaveTuningTable() { return _constants->Lo1Vco().FlashWrite(); }
ReturnStatus cCalibration200::CAL_LO1VCO_RecallTuningTable() { return _constants->Lo1Vco().FlashRead(); }
ReturnStatus cCalibration200::CAL_TGVCO_GetTuningTable(int& count, VcoBandTableEntry* entries) {
    return GetVcoTable(_constants->TgVco(), count, entries);
}
ReturnStatus cCalibration200::CAL_TGVCO_SaveTuningTable() { return _constants->TgVco().FlashWrite(); }
ReturnStatus cCalibration200::CAL_TGVCO_RecallTuningTable() { return _constants->TgVco().FlashRead(); }

// ---- LO1 output level ----

ReturnStatus cCalibration200::CalLO1Level_SetOutputPower(double frequency, int power, int aux) {
    // The forced level is handed to the constant before LO1 is retuned, and a level it rejects
    // returns before any register is written.
    const ReturnStatus status = _constants->Lo1OutputPower().SetManufacturingOutputLevel(frequency, power, aux);
    if (status != Status::kOk) return status;
    const cControlRegisters& map = _rf.GetRegisters();
    // The instrument is told to wait for both oscillators, although the check after the
    // transaction asks about LO1 alone.
    const auto mask = static_cast<std::uint16_t>(Mask16(map.LO1_LOCK_LOST) | Mask16(map.LO2_LOCK_LOST));
    iLO* lo1 = _rf.getLO1();
    // Each attempt sends the complete tuning again in a transaction of its own and ends the loop
    // at the first lock.
    for (int attempt = 0; attempt < kLevelAttempts; ++attempt) {
        _rf.openTransaction();
        _rf.SetDisableRefToLO1(false);
        _rf.WriteScratchPadU16(OXVScratchPad::Pause, kPreTunePauseUs);
        _rf.ClearScratchPadQueue();
        (void)_hw.SetLO1Freq(frequency, kLevelReferenceCenterHz, false);
        _rf.CommitScratchPadQueue();
        _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime,
                               static_cast<std::uint16_t>(lo1 != nullptr ? lo1->LockDetectMicroSeconds() : 0u));
        _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask, mask);
        _rf.closeTransaction();
        bool locked = false;
        (void)_hw.CheckLo1LockStatus(locked, kLevelLockCheckUs);
        if (locked) return Status::kOk;
    }
    return Status::kErrorOscUnlock;
}

// Unlike the LO1 step above, this one only hands the level over: it does not retune, check for
// lock or pass on the constant's status.
ReturnStatus cCalibration200::CalLO1MFCLevel_SetOutputPower(double frequency, int power, int aux) {
    (void)_constants->Lo1MFCOutputPower().SetManufacturingOutputLevel(frequency, power, aux);
    return Status::kOk;
}

// Generates the same three steps for each level table. Saving writes flash only after SetCalibData
// has accepted the data. The aux array may be null when saving, in which case the null goes on to
// the constant, but reading back needs all four outputs.
#define OXV200_LO1_LEVEL_STEPS(Family, constant)                                                                  \
    ReturnStatus cCalibration200::Family##_SaveCalData(int count, double* freqs, int* power, int* aux) {         \
        if (freqs == nullptr || power == nullptr) return Status::kParameterError;                                 \
        const ReturnStatus status = _constants->constant().SetCalibData(count, freqs, power, aux);                \
        if (status != Status::kOk) return status;                                                                 \
        return _constants->constant().FlashWrite();                                                               \
    }                                                                                                             \
    ReturnStatus cCalibration200::Family##_GetCalData(int* count, double** freqs, int** power, int** aux) {      \
        if (count == nullptr || freqs == nullptr || power == nullptr || aux == nullptr) {                         \
            return Status::kParameterError;                                                                       \
        }                                                                                                         \
        return _constants->constant().GetCalibData(count, freqs, power, aux);                                     \
    }                                                                                                             \
    ReturnStatus cCalibration200::Family##_GetOutputLevel(double frequency, int& power, int& aux) {              \
        return _constants->constant().GetOutputLevel(frequency, power, aux);                                      \
    }

// Defines CalLO1Level_SaveCalData, CalLO1Level_GetCalData and CalLO1Level_GetOutputLevel, so a
// text search for those full names will not find their bodies here.
OXV200_LO1_LEVEL_STEPS(CalLO1Level, Lo1OutputPower)
OXV200_LO1_LEVEL_STEPS(CalLO1MFCLevel, Lo1MFCOutputPower)
#undef OXV200_LO1_LEVEL_STEPS

ReturnStatus cCalibration200::CalLO1Level_ForceMinPowerLevelAndUpdateCalibrationFile() {
    return _constants->Lo1OutputPower().ForceMinPowerLevelAndUpdateCalibrationFile();
}

// ---- LO1 reference-frequency table ----

ReturnStatus cCalibration200::CalLO1RefFreq_Export(std::string path) {
    return _constants->Lo1VcoFreqOverride().ExportCSV(std::move(path));
}

ReturnStatus cCalibration200::CalLO1RefFreq_Import(std::string path) {
    return _constants->Lo1VcoFreqOverride().ImportCSV(std::move(path));
}

ReturnStatus cCalibration200::CalLO1RefFreq_GetNumFreqPoints(int& count) {
    count = _constants->Lo1VcoFreqOverride().GetNumFreqs();
    return Status::kOk;
}

ReturnStatus cCalibration200::CalLO1RefFreq_GetTableEntry(int index, double& core, double& reference, double& range,
                                                          int& offset) {
    // The index is passed on without a range check here; CalLO1RefFreq_GetNumFreqPoints reports
    // how many points the table has.
    return _constants->Lo1VcoFreqOverride().GetTableEntry(index, core, reference, range, offset);
}

}  // namespace OXV200_API
