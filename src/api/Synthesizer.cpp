// Synthesizer entry points: tuning, read-back and registers of the LO chips, and the lock-wait
// tuning procedures. The chip calls are thin; a chip the product lacks gives 0 and nothing is
// done. The procedures tell the firmware how to watch for lock through scratch-pad registers
// and retry up to six times.

#include <cmath>
#include <source_location>
#include <cstdint>

#include "api/EngineeringAccess.h"
#include "api/LockWait.h"
#include "interfaces/HW.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv/Calibration.h"
#include "oxv/Synthesizer.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::cHW;
using OXV_API::iLO;
using OXV_API::RFControlBase;
using OXV_API::engineering::Byte;
using OXV_API::engineering::DoWithDevice;
using OXV_API::engineering::DoWithFinite;
using OXV_API::engineering::GatedValue;
using OXV_API::engineering::LowByte;
using OXV_API::engineering::ValueWithDevice;
namespace Status = OXV_API::Status;
namespace SP = ::OXVScratchPad;
namespace lockwait = OXV_API::lockwait;

using Getter = iLO* (RFControlBase::*)() const;

// A refused number: 101 without a device object, else 302 (nothing tuned).
ReturnStatus Refused(OXV_API::ExportClass bound = {}) {
    return OXV_API::engineering::WithDevice([](cDataManager&) { return Status::kParameterError; }, bound);
}

// One call on a chip driver; nothing without the chip (or without a device object).
template <typename Body>
ReturnStatus OnChip(Getter getter, Body&& body, OXV_API::ExportClass bound = {}) {
    // The getter is a pointer to member, so one helper serves every LO. The chip is looked up
    // before TuneBypassingSettings is entered, so a product that lacks it does not disturb the
    // caller's tuning.
    return DoWithDevice(
        [&](cDataManager& dm) {
            // the caller's tuning is no longer what the chips hold
            if (iLO* lo = (dm.getRF().*getter)()) dm.TuneBypassingSettings([&] { body(*lo); });
        },
        bound);
}
// A read-back of a chip driver's registers and tuning: they change under the hardware lock
// (any thread's tuning sequence, a generator sweep's steps), so the read holds it too and
// waits at most for the sequence under way.
template <typename T, typename Body>
T FromChip(T neutral, Getter getter, Body&& body, OXV_API::ExportClass bound = {}) {
    return ValueWithDevice<T>(
        neutral,
        [&](cDataManager& dm) -> T {
            // Taken before the driver is looked up and kept until the value has been converted, so
            // the whole read sees one state of the shadow registers.
            const auto hardware = dm.HoldHardware();
            iLO* lo = (dm.getRF().*getter)();
            return lo != nullptr ? static_cast<T>(body(*lo)) : neutral;
        },
        bound);
}
// The hardware model's operation; nothing without product objects.
template <typename Body>
ReturnStatus OnHW(Body&& body, OXV_API::ExportClass bound = {}) {
    return DoWithDevice(
        [&](cDataManager& dm) {
            // The product objects must exist before getHW is used. Without them the body is
            // skipped and no tuning is owed.
            if (dm.HasProductObjects()) dm.TuneBypassingSettings([&] { body(dm.getHW()); });
        },
        bound);
}

// Lock masks for scratch pad 206: every bit of the fields that must read locked.
std::uint16_t Lo1LockMask(RFControlBase& rf, bool rev1) {
    // The masks are joined with OR, so lock means that all of these bits read locked together. The
    // clock's bit counts only on hardware revision 1; the cast fits the mask to the 16-bit
    // scratch-pad write.
    const OXV_API::cControlRegisters& map = rf.GetRegisters();
    std::uint32_t mask = map.LO1_LOCKED.Mask() | map.LO1_VCO_LOCKED.Mask();
    if (rev1) mask |= map.LO1_CLOCK_LOCKED.Mask();
    return static_cast<std::uint16_t>(mask);
}
std::uint16_t TgLockMask(RFControlBase& rf) { return static_cast<std::uint16_t>(rf.GetRegisters().TG_LOCKED.Mask()); }

// Each attempt owns three bytes: attempt 1 fills 0 to 2, attempt 2 fills 3 to 5. Since the number
// of attempts is not known beforehand, a non-null buffer must have room for 3 * kAttempts bytes.
void StoreVcoSettings(iLO& lo, char* settings, int attempt) {
    unsigned char a = 0, b = 0, c = 0;
    lo.GetLastVcoSettings(&a, &b, &c);
    if (settings == nullptr) return;
    char* out = settings + 3 * (attempt - 1);
    out[0] = static_cast<char>(a);
    out[1] = static_cast<char>(b);
    out[2] = static_cast<char>(c);
}

// A procedure's body with the device object, its RF control with a register map and its
// hardware model; 0 when any of them is missing.
template <typename Body>
int Procedure(Body&& body, OXV_API::ExportClass bound = {}) {
    return ValueWithDevice(
        0,
        [&](cDataManager& dm) -> int {
            // All three conditions are checked before the settings are bypassed, so a call that
            // answers 0 here has touched no chip. The body may then use the register map, which
            // the lock masks need, and the hardware model without further checks.
            auto* rf = OXV_API::engineering::FullRF(dm);
            if (rf == nullptr || !rf->HasRegisterMap() || !dm.HasProductObjects()) return 0;
            return dm.TuneBypassingSettings([&] { return body(dm, *rf, dm.getHW()); });
        },
        bound);
}

// Returns the number of the attempt that locked, counted from 1; 0 when nothing was tuned; and
// kNoLock when the attempts ran out or an exchange failed. A caller must therefore not read every
// non-zero result as a lock.
int Lo1LockWait(int mode, char* settings, double frequency, double clockFrequency, OXV_API::ExportClass bound = {}) {
    return Procedure([&](cDataManager&, RFControlBase& rf, cHW& hw) -> int {
        iLO* lo1 = rf.getLO1();
        if (lo1 == nullptr || !std::isfinite(frequency) || !std::isfinite(clockFrequency)) return 0;
        const bool rev1 = rf.QueryLOHWRevision() == 1;
        // On revision 1 a negative frequency is a command, not a tuning: it empties the driver's
        // VCO table and answers 0. It is tested before rounding, so -0.4 counts as negative too.
        // Other revisions go on and tune with the value.
        if (rev1 && frequency < 0) {
            lo1->ClearVcoTable();
            return 0;
        }
        const double f = std::round(frequency);
        double clock = std::round(clockFrequency);
        // A clock of 0 asks for the one that belongs to the mode and frequency. The test follows
        // the rounding, so 0.3 also counts as 0. This is the one use of mode: with a clock given
        // it has no effect.
        if (clock == 0.0) clock = lockwait::Lo1ClockFrequency(mode, f);
        // Made once before the loop, so it covers the exchanges of all attempts, not just the
        // latest.
        const OXV_API::ExchangeFailureWatch exchanges;
        for (int attempt = 1; attempt <= lockwait::kAttempts; ++attempt) {
            // The detect time and the cleared LO1TuneWithLockWait word go out before the tuning,
            // the lock mask after the queue is committed, all within one transaction.
            // TGSetFreqAndWaitForLock orders its writes differently, so do not copy one sequence
            // over the other.
            rf.openTransaction();
            rf.ClearScratchPadQueue();
            rf.WriteScratchPadU16(SP::LockDetectTime, static_cast<std::uint16_t>(lo1->LockDetectMicroSeconds()));
            rf.WriteScratchPadU16(SP::LO1TuneWithLockWait, 0);
            (void)hw.SetLO1Freq(f, clock, false);
            // Comes after SetLO1Freq and before the commit, and is repeated on every attempt
            // because each attempt tunes afresh.
            if (rev1) rf.SetDisableRefToLO1(true);
            rf.CommitScratchPadQueue();
            rf.WriteScratchPadU16(SP::LockWaitMask, Lo1LockMask(rf, rev1));
            rf.closeTransaction();
            // Starts false on every attempt, and the check's own status is dropped, so a check
            // that leaves it alone counts as not locked.
            bool locked = false;
            (void)hw.CheckLo1LockStatus(locked, lockwait::kLockWaitUs);
            // A lost or false reply is no lock result: no further attempt, the call fails
            if (exchanges.Failed()) return lockwait::kNoLock;
            // Stored before the lock result is looked at, so failed attempts leave their bytes
            // too. If attempt 3 locks, bytes 0 to 8 are filled and the rest stay as the caller had
            // them. Other revisions never write the buffer.
            if (rev1) StoreVcoSettings(*lo1, settings, attempt);
            if (locked) return attempt;
        }
        return lockwait::kNoLock;
    }, bound);
}

// Tunes the chip of `getter` to `f` inside a transaction and checks lock with `check`, six
// times at most; 0 when the product lacks the chip.
template <typename Check>
int SimpleLockWait(Getter getter, double f, Check check, OXV_API::ExportClass bound = {}) {
    // The plain form of the procedure: no scratch-pad writes, no VCO bytes and no rounding of f.
    // The check is passed in because each chip has its own lock query in the hardware model.
    // Results read as in Lo1LockWait.
    return Procedure([&](cDataManager&, RFControlBase& rf, cHW& hw) -> int {
        iLO* lo = (rf.*getter)();
        if (lo == nullptr || !std::isfinite(f)) return 0;
        const OXV_API::ExchangeFailureWatch exchanges;
        for (int attempt = 1; attempt <= lockwait::kAttempts; ++attempt) {
            rf.openTransaction();
            lo->SetLOFreq(f);
            rf.closeTransaction();
            bool locked = false;
            (void)check(hw, locked);
            // Tested before locked, so a lock reported alongside a failed exchange is not
            // believed.
            if (exchanges.Failed()) return lockwait::kNoLock;  // no lock result (the call fails)
            if (locked) return attempt;
        }
        return lockwait::kNoLock;
    }, bound);
}

}  // namespace

// ---- tuning and read-back ----

ReturnStatus SetLOFreq(double frequency) {
    return DoWithFinite([&](cDataManager& dm) {
        dm.TuneBypassingSettings([&] {
            RFControlBase& rf = dm.getRF();
            // On revision 1 the PLL is set first and LO1 then gets the same frequency; on other
            // revisions LO1 alone is set. A chip that is absent is passed over and the other is
            // still tuned.
            if (rf.QueryLOHWRevision() == 1) {
                if (iLO* pll = rf.getPLL()) pll->SetLOFreq(frequency, false);
            }
            if (iLO* lo1 = rf.getLO1()) lo1->SetLOFreq(frequency, false);
        });
    }, frequency);
}
double GetLOFreq(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) {
        RFControlBase& rf = dm.getRF();
        // Mirrors SetLOFreq: on revision 1 the PLL holds the frequency that counts, elsewhere LO1
        // does. A change to the choice in one function needs the same change in the other.
        iLO* lo = rf.QueryLOHWRevision() == 1 ? rf.getPLL() : rf.getLO1();
        return lo != nullptr ? lo->GetLOFreq() : 0.0;
    });
}
ReturnStatus LO1SetFreq(double frequency) {
    return DoWithFinite(
        [&](cDataManager& dm) {
            // Goes through the device object's LO1 operation rather than the chip driver, unlike
            // SetLOFreq above.
            dm.TuneBypassingSettings([&] { dm.SetLO1Freq(frequency); });
        },
        frequency);
}
ReturnStatus LO1SetFreqEx(int quick, double frequency, double clockFrequency) {
    return DoWithFinite(
        [&](cDataManager& dm) {
            dm.TuneBypassingSettings([&] { dm.SetLO1Freq(frequency, clockFrequency, LowByte(quick)); });
        },
        frequency, clockFrequency);
}
double LO1GetFreq(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) { return dm.GetLO1Freq(); });
}
ReturnStatus SetLO2Freq(double frequency) {
    // Refused before a chip is looked up, so the answer for a NaN or infinite frequency does not
    // depend on whether the product has an LO2.
    if (OXV_API::AnyNonFinite(frequency)) return Refused();
    return OnChip(&RFControlBase::getLO2, [&](iLO& lo) { lo.SetLOFreq(frequency); });
}
double GetLO2Freq(void) {
    return FromChip(0.0, &RFControlBase::getLO2, [](iLO& lo) { return lo.GetLOFreq(); });
}
ReturnStatus TGLOSetFreq(double frequency) {
    if (OXV_API::AnyNonFinite(frequency)) return Refused();
    return OnChip(&RFControlBase::getTGLO, [&](iLO& lo) { lo.SetLOFreq(frequency, true); });
}
double TGLOGetFreq(void) {
    return FromChip(0.0, &RFControlBase::getTGLO, [](iLO& lo) { return lo.GetLOFreq(); });
}
double GetTgLoTuningResolution(void) {
    return GatedValue(0.0, [](cDataManager& dm) {
        const auto hardware = dm.HoldHardware();  // its setter writes under it
        return dm.HasProductObjects() ? dm.getHW().GetTgLoTuningResolution() : 0.0;
    });
}
ReturnStatus SetTgLoTuningResolution(double resolution) {
    // Unlike the tuning calls this one stands behind the gate and owes no tuning: it takes the
    // hardware lock itself and only stores the resolution. Without product objects it still
    // answers kOk.
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNonFinite(resolution)) return Status::kParameterError;
        const auto hardware = dm.HoldHardware();
        if (dm.HasProductObjects()) dm.getHW().SetTgLoTuningResolution(resolution);
        return Status::kOk;
    });
}
ReturnStatus SetLo1ClockFreqOverride(double frequency) {
    if (OXV_API::AnyNonFinite(frequency)) return Refused();
    // Run as a tuning operation although it only hands over an override, so the caller's settings
    // are owed afterwards.
    return OnHW([&](cHW& hw) { hw.SetLo1ClockFreqOverride(frequency); });
}
double GetLo1ClockFreqOverride(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) {
        return dm.HasProductObjects() ? dm.getHW().GetLo1ClockFreqOverride() : 0.0;
    });
}
unsigned GetSupportedLO1PFDFreqs(unsigned short* codes, double* frequencies, unsigned capacity) {
    // Tested before any device is looked for, so null arrays give 0, the same answer as a product
    // without the chip.
    if (codes == nullptr || frequencies == nullptr) return 0;
    return FromChip(0u, &RFControlBase::getLO1,
                    [&](iLO& lo) { return lo.GetSupportedLO1PFDFreqs(codes, frequencies, capacity); });
}
ReturnStatus SetLo1PFDFreqOverride(int id) {
    return OnChip(&RFControlBase::getLO1, [&](iLO& lo) { lo.SetLOPFDFreq(id); });
}
unsigned GetSupportedLOClockFreqs(double* frequencies, unsigned capacity) {
    if (frequencies == nullptr) return 0;
    return FromChip(0u, &RFControlBase::getLO1Clock,
                    [&](iLO& lo) { return lo.GetSupportedLOFreqs(frequencies, capacity); });
}
ReturnStatus SetDisableLO1FreqOffset(int disable) {
    // The switch is kept by the PLL driver, not by LO1's, so a product without a PLL ignores the
    // call and reads back false.
    return OnChip(&RFControlBase::getPLL, [&](iLO& lo) { lo.SetDisableLO1FreqOffset(LowByte(disable)); });
}
bool GetDisableLO1FreqOffset(void) {
    return GatedValue(false, [](cDataManager& dm) {
        iLO* pll = dm.getRF().getPLL();
        return pll != nullptr && pll->GetDisableLO1FreqOffset();
    });
}
int GetLOHWRevision(void) {
    // Without a device object the answer is -1, which cannot be mistaken for the revision 1 that
    // the tuning code tests for.
    return ValueWithDevice(-1, [](cDataManager& dm) { return dm.getRF().QueryLOHWRevision(); });
}

// ---- lock indicators ----

bool LO1Locked(void) {
    // False means either not locked or no device object; a caller that must tell them apart needs
    // another call. The same holds for the two indicators below.
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_LO1Locked(); });
}
bool LO1ClockLocked(void) {
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_LO1ClockLocked(); });
}
bool LO2Locked(void) {
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_LO2Locked(); });
}

// ---- chip registers ----

ReturnStatus LO1WriteRegister(int address, unsigned value) {
    return OnChip(&RFControlBase::getLO1, [&](iLO& lo) { lo.WriteRegister(Byte(address), value); });
}
unsigned LO1ReadRegister(int address) {
    return FromChip(0u, &RFControlBase::getLO1, [&](iLO& lo) { return lo.ReadRegister(Byte(address)); });
}
int LO1ReadRegisters(unsigned* addresses, unsigned* values, int count) {
    // A count below 1 is turned away here, so the driver is handed at least one address to read.
    if (addresses == nullptr || values == nullptr || count < 1) return 0;
    return FromChip(0, &RFControlBase::getLO1, [&](iLO& lo) { return lo.ReadRegisters(addresses, values, count); });
}
ReturnStatus LO1WriteRegisterField(int field, unsigned value) {
    return OnChip(&RFControlBase::getLO1, [&](iLO& lo) { lo.WriteRegisterField(Byte(field), value); });
}
unsigned LO1ReadRegisterField(int reg, int width, int shift) {
    return FromChip(0u, &RFControlBase::getLO1,
                    [&](iLO& lo) { return lo.ReadRegisterField(Byte(reg), Byte(width), Byte(shift)); });
}
ReturnStatus LO1WritePendingRegisters(void) {
    return OnChip(&RFControlBase::getLO1, [](iLO& lo) { lo.WritePendingRegisters(false, false); });
}
ReturnStatus LO1WritePendingRegister(int reg) {
    return OnChip(&RFControlBase::getLO1, [&](iLO& lo) { lo.WritePendingRegister(Byte(reg)); });
}
ReturnStatus LO1GetRawVcoSettings(unsigned* first, unsigned* second) {
    if (first == nullptr || second == nullptr) {
        return OXV_API::engineering::WithDevice([](cDataManager&) { return Status::kParameterError; });
    }
    // A read that is run like a write: it goes through OnChip, not FromChip, so the caller's
    // tuning counts as disturbed afterwards. Without the chip neither output is written.
    return OnChip(&RFControlBase::getLO1, [&](iLO& lo) { lo.ReadbackVcoSettings(first, second); });
}
ReturnStatus SetLOPLLRegister(int address, unsigned value) {
    return OnChip(&RFControlBase::getPLL, [&](iLO& pll) {
        pll.WriteRegister(Byte(address), value);
        // The new value is followed by all nine registers, 8 down to 0, so register 0 is always
        // the last one sent. Keep the descending order when changing the range.
        for (int reg = 8; reg >= 0; --reg) pll.WritePendingRegister(static_cast<unsigned char>(reg));
    });
}
unsigned GetLOPLLRegister(int address) {
    return FromChip(0u, &RFControlBase::getPLL, [&](iLO& pll) { return pll.ReadRegister(Byte(address)); });
}
ReturnStatus SetLo1ClockRegister(int address, unsigned value) {
    return OnChip(&RFControlBase::getLO1Clock, [&](iLO& lo) { lo.WriteRegister(Byte(address), value); });
}
unsigned GetLo1ClockRegister(int address) {
    return FromChip(0u, &RFControlBase::getLO1Clock, [&](iLO& lo) { return lo.ReadRegister(Byte(address)); });
}
ReturnStatus SetLO2Register(unsigned value, unsigned index) {
    // The device object's forwarder takes (index, value) and calls SetRegister(value, index).
    return DoWithDevice([&](cDataManager& dm) {
        dm.TuneBypassingSettings([&] { dm.DEBUG_SetLO2Register(index, value); });
    });
}
unsigned GetLO2Register(int index) {
    // the driver's shadow changes with every tuning sequence: read under the hardware lock
    return ValueWithDevice(0u, [&](cDataManager& dm) {
        const auto hardware = dm.HoldHardware();
        return dm.DEBUG_GetLO2Register(Byte(index));
    });
}
ReturnStatus SetRefPLLRegister(unsigned word) {
    return DoWithDevice([&](cDataManager& dm) {
        dm.TuneBypassingSettings([&] {
            // The chip takes one whole word with no separate address, whereas the read-back below
            // names the register it wants.
            if (OXV_API::iCGen* c = dm.getRF().getCGen()) c->WriteRegister(word);
        });
    });
}
unsigned GetRefPLLRegister(int address) {
    // a read-back exchange of the chip beside the reference tuning sequences: under the hardware lock
    return ValueWithDevice(0u, [&](cDataManager& dm) {
        const auto hardware = dm.HoldHardware();
        OXV_API::iCGen* c = dm.getRF().getCGen();
        return c != nullptr ? c->ReadRegister(Byte(address)) : 0u;
    });
}

// ---- lock-wait procedures ----

int LO1SetFreqAndWaitForLockEx(int mode, char* vcoSettings, double frequency, double clockFrequency) {
    return Lo1LockWait(mode, vcoSettings, frequency, clockFrequency);
}
// The null buffer means the VCO bytes of the attempts are dropped; tuning and results are those of
// the call above.
int LMX2594_LO1SetFreqAndWaitForLock(int mode, double frequency, double clockFrequency) {
    return Lo1LockWait(mode, nullptr, frequency, clockFrequency);
}
int LO1SetFreqAndWaitForLock(char* vcoSettings, double frequency) {
    // Mode 0 with clock 0.0 leaves the choice of clock to lockwait::Lo1ClockFrequency.
    return Lo1LockWait(0, vcoSettings, frequency, 0.0);
}

int TGSetFreqAndWaitForLock(char* vcoSettings, double frequency) {
    return Procedure([&](cDataManager&, RFControlBase& rf, cHW& hw) -> int {
        iLO* tg = rf.getTGLO();
        if (tg == nullptr || !std::isfinite(frequency)) return 0;
        // Unlike LO1's procedure, this clears the VCO table for a negative frequency whatever the
        // hardware revision. The answer 0 is the same as for a missing chip or a frequency that is
        // not finite.
        if (frequency < 0) {
            tg->ClearVcoTable();
            return 0;
        }
        const OXV_API::ExchangeFailureWatch exchanges;
        for (int attempt = 1; attempt <= lockwait::kAttempts; ++attempt) {
            rf.openTransaction();
            // The tuning is queued and committed first; the wait limit, detect time and lock mask
            // follow, so they are in place before the transaction closes and the lock check
            // begins.
            rf.ClearScratchPadQueue();
            (void)hw.SetTgFreq(frequency);
            rf.CommitScratchPadQueue();
            rf.WriteScratchPadU16(SP::LockWaitLimit, static_cast<std::uint16_t>(lockwait::kLockWaitUs));
            rf.WriteScratchPadU16(SP::LockDetectTime, static_cast<std::uint16_t>(tg->LockDetectMicroSeconds()));
            rf.WriteScratchPadU16(SP::LockWaitMask, TgLockMask(rf));
            rf.closeTransaction();
            bool locked = false;
            (void)hw.CheckTgLockStatus(locked, lockwait::kLockWaitUs);
            if (exchanges.Failed()) return lockwait::kNoTgLock;  // no lock result (the call fails)
            // Kept for each attempt whose exchanges succeeded, locked or not. After a transfer
            // failure the current attempt's three bytes stay unwritten.
            StoreVcoSettings(*tg, vcoSettings, attempt);
            if (locked) return attempt;
        }
        // The generator has a no-lock value of its own, so compare with kNoTgLock here and with
        // kNoLock for the other procedures.
        return lockwait::kNoTgLock;
    });
}

int Lo2SetFreqAndWaitForLock(double frequency) {
    return SimpleLockWait(&RFControlBase::getLO2, frequency,
                          [](cHW& hw, bool& locked) { return hw.CheckLo2LockStatus(locked, lockwait::kLockWaitUs); });
}

int Lo1ClockSetFreqAndWaitForLock(double frequency) {
    return SimpleLockWait(&RFControlBase::getLO1Clock, frequency, [](cHW& hw, bool& locked) {
        return hw.CheckLo1ClockLockStatus(locked, lockwait::kLockWaitUs);
    });
}

bool LO1VCOCalibration(void) {
    ReturnStatus status = CAL_LO1VCO_DeriveTuningTable();
    // Saving is skipped when the derivation fails, so a table that was not fully derived is not
    // stored from here. The caller learns only that one of the two steps failed, not which.
    if (status == Status::kOk) status = CAL_LO1VCO_SaveTuningTable();
    return status == Status::kOk;
}

bool TGVCOCalibration(void) {
    // Same two steps as for LO1: derive first, save only on kOk.
    ReturnStatus status = CAL_TGVCO_DeriveTuningTable();
    if (status == Status::kOk) status = CAL_TGVCO_SaveTuningTable();
    return status == Status::kOk;
}
