// TRKGEN_ entry points and the tracking generator's engineering accessors. The user-facing
// functions call one device operation behind the gate; the accessors first ask the hardware
// model whether a generator is fitted and touch nothing when it is not.

#include <cstdint>
#include <source_location>

#include "api/Boundary.h"
#include "api/EngineeringAccess.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv/TrackingGenerator.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::iDAC;
using OXV_API::iLO;
using OXV_API::RFControlBase;
using OXV_API::engineering::Byte;
using OXV_API::engineering::WithDevice;
namespace Status = OXV_API::Status;

// The order matters: getHW and getRFPtr are asked only once the product objects exist, and &&
// stops at the first test that fails.
bool HasTg(cDataManager& dm) { return dm.HasProductObjects() && dm.getRFPtr() != nullptr && dm.getHW().IsTgHwPresent(); }

// An accessor's body with RF control of an instrument that has a generator: 0 and nothing done
// otherwise, 101 without a device object.
template <typename Body>
// A control call's body writes the generator's registers: under the hardware lock, with a new
// frame descriptor after it and the tuning owed (TuneBypassingSettings).
ReturnStatus OnTg(Body&& body, OXV_API::ExportClass bound = {}) {
    // The class of the calling entry point decides between the locked write path and a plain call.
    // A helper built on this one must therefore hand its own bound on, as OnTgLo does, or the
    // class would be judged for the wrong call.
    const bool writes = bound.Class() == OXV_API::CallClass::Control;
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            // Without a generator the answer is kOk, so success from a setter does not prove that
            // anything was written.
            if (!HasTg(dm)) return Status::kOk;
            if (writes) return dm.TuneBypassingSettings([&] { return body(dm, dm.getRF()); });
            return body(dm, dm.getRF());
        },
        bound);
}
template <typename T, typename Body>
T FromTg(T neutral, Body&& body, OXV_API::ExportClass bound = {}) {
    T out = neutral;
    const ReturnStatus status = OXV_API::engineering::AttemptValueCall([&] {
        return WithDevice(
            [&](cDataManager& dm) -> ReturnStatus {
                // Without a generator out keeps the neutral value and the call still counts as
                // good. The status test at the end also drops a value the body had stored if the
                // call as a whole then failed.
                if (HasTg(dm)) out = body(dm, dm.getRF());
                return Status::kOk;
            },
            bound);
    });
    return status == Status::kOk ? out : neutral;
}
// A read-back of the generator LO's registers or VCO settings: it writes the driver's shadow and
// last settings (and, for the VCO, the chip's read-back fields), which a tuning sequence of any
// thread changes (a generator sweep's steps), so it holds the hardware lock for its read and
// waits at most for the sequence under way.
template <typename Body>
ReturnStatus ReadTgLo(Body&& body, OXV_API::ExportClass bound = {}) {
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            // Taken before the generator is looked for and held until the body returns, so no
            // sweep step can come between the chip lookup and the read.
            const auto hardware = dm.HoldHardware();
            if (!HasTg(dm)) return Status::kOk;
            // Without the chip the body is skipped and the answer is still kOk, so a caller must
            // give its result a value beforehand.
            if (iLO* lo = dm.getRF().getTGLO()) body(*lo);
            return Status::kOk;
        },
        bound);
}
template <typename Body>
ReturnStatus OnTgLo(Body&& body, OXV_API::ExportClass bound = {}) {
    // Passes bound through, so that OnTg sees the class of the entry point and takes the hardware
    // lock for writes.
    return OnTg(
        [&](cDataManager&, RFControlBase& rf) -> ReturnStatus {
            if (iLO* lo = rf.getTGLO()) body(*lo);
            return Status::kOk;
        },
        bound);
}

}  // namespace

// ---- user-facing ----

ReturnStatus TRKGEN_GetHwInstalled(bool* installed) {
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (installed == nullptr) return Status::kParameterError;
        *installed = HasTg(dm);
        return Status::kOk;
    });
}
// The older style of name takes the same arguments as its TRKGEN_ partner, here and in the pairs
// below, so behaviour is changed in the TRKGEN_ function alone.
OXV_TWIN(ReturnStatus, GetTgInstalled, TRKGEN_GetHwInstalled, (bool* installed), (installed))

OXV_GATED_SETTER(TRKGEN_SetEnable, bool, dm.SetTgEnable(value))
OXV_TWIN(ReturnStatus, SetTgEnable, TRKGEN_SetEnable, (bool enable), (enable))
OXV_GATED_GETTER(TRKGEN_GetEnable, bool, dm.GetTgEnable(out))
OXV_TWIN(ReturnStatus, GetTgEnable, TRKGEN_GetEnable, (bool* enable), (enable))

ReturnStatus SetTgEnableChangeCallback(TgEnableChangeCallback callback) {
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.SetTgEnableChangeCallback(callback); });
}

OXV_GATED_SETTER(TRKGEN_SetBridgeSelect, TgBridgePath, dm.SetTgBridgeSelect(value))
OXV_TWIN(ReturnStatus, SetTgBridgeSelect, TRKGEN_SetBridgeSelect, (TgBridgePath path), (path))
OXV_GATED_GETTER(TRKGEN_GetBridgeSelect, TgBridgePath, dm.GetTgBridgeSelect(out))
OXV_TWIN(ReturnStatus, GetTgBridgeSelect, TRKGEN_GetBridgeSelect, (TgBridgePath* path), (path))

OXV_GATED_SETTER(TRKGEN_SetOutputLevel, double, dm.SetTgOutputLevel(value))
OXV_TWIN(ReturnStatus, SetTgOutputLevel, TRKGEN_SetOutputLevel, (double level), (level))
OXV_GATED_GETTER(TRKGEN_GetOutputLevel, double, dm.GetTgOutputLevel(out))
OXV_TWIN(ReturnStatus, GetTgOutputLevel, TRKGEN_GetOutputLevel, (double* level), (level))

OXV_GATED_SETTER(SetTgOutputLevelInternal, double, dm.SetTgOutputLevelInternal(value))
OXV_GATED_SETTER(SetTgFreq, double, dm.SetTgFreq(value))
OXV_GATED_GETTER(GetTgFreq, double, dm.GetTgFreq(out))
OXV_GATED_GETTER(GetTgLoLocked, bool, (*out = dm.getRFPtr() != nullptr && dm.getRF().TGLocked(), Status::kOk))
OXV_GATED_SETTER(SetTgBridgeEnable, bool, dm.SetTgBridgeEnable(value))
OXV_GATED_GETTER(GetTgBridgeEnable, bool, dm.GetTgBridgeEnable(out))
OXV_GATED_SETTER(SetTgFineAttenuatorLevel, double, dm.SetTgFineAttenuatorLevel(value))
OXV_GATED_GETTER(GetTgFineAttenuatorLevel, double, dm.GetTgFineAttenuatorLevel(out))

ReturnStatus SetTgSweepParams(double start, double stop, uint32_t points, uint32_t dwellUs) {
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The stop must lie above the start: equal values are refused as well, so 1e9 to 1e9 gives
        // kParameterError. Points and dwell time are not judged here but passed on to the device
        // object.
        if (OXV_API::AnyNonFinite(start, stop) || !(stop > start)) return Status::kParameterError;
        return dm.SetTgSweepParams(start, stop, points, dwellUs);
    });
}
ReturnStatus TgSweepRun(void) {
    return OXV_API::RunGated([](cDataManager& dm) { return dm.TgSweepRun(); });
}
ReturnStatus TgSweepStop(void) {
    return OXV_API::RunGated([](cDataManager& dm) { return dm.TgSweepStop(); });
}

// ---- engineering ----

ReturnStatus SetEnableVnaMode(bool enable) {
    return OnTg([&](cDataManager& dm, RFControlBase&) { return dm.SetEnableVnaMode(enable); });
}
ReturnStatus GetEnableVnaMode(bool* enable) {
    if (enable == nullptr) return WithDevice([](cDataManager&) { return Status::kParameterError; });
    *enable = false;
    // enable already holds false at this point, because OnTg answers kOk without running the body
    // when no generator is fitted; the caller then reads false, not a stale value.
    return OnTg([&](cDataManager& dm, RFControlBase&) { return dm.GetEnableVnaMode(enable); });
}
ReturnStatus SetTGVNASelect(bool select) {
    return OnTg([&](cDataManager&, RFControlBase& rf) {
        rf.SetTGVNASelect(select);
        return Status::kOk;
    });
}
bool GetTGVNASelect(bool* select) {
    // The value is both returned and stored, and a null select is allowed. False may mean not
    // selected, no generator or a failed call.
    const bool value = FromTg(false, [](cDataManager&, RFControlBase& rf) { return rf.GetTGVNASelect(); });
    if (select != nullptr) *select = value;
    return value;
}
ReturnStatus SetTGMBHBSourceHighbandSelect(bool select) {
    return OnTg([&](cDataManager&, RFControlBase& rf) {
        rf.SetTGMBHBSourceHighbandSelect(select);
        return Status::kOk;
    });
}
bool GetTGMBHBSourceHighbandSelect(void) {
    return FromTg(false, [](cDataManager&, RFControlBase& rf) { return rf.GetTGMBHBSourceHighbandSelect(); });
}
ReturnStatus SetTGBandHighbandSelect(bool select) {
    return OnTg([&](cDataManager&, RFControlBase& rf) {
        rf.SetTGBandHighbandSelect(select);
        return Status::kOk;
    });
}
bool GetTGBandHighbandSelect(void) {
    return FromTg(false, [](cDataManager&, RFControlBase& rf) { return rf.GetTGBandHighbandSelect(); });
}
ReturnStatus SetTGDAC(unsigned code) {
    return OnTg([&](cDataManager&, RFControlBase& rf) {
        // Only the low 16 bits reach the DAC: 0x12345 is written as 0x2345, without an error. A
        // missing DAC is passed over and the call answers kOk.
        if (iDAC* dac = rf.getTGDAC()) dac->SetDAC(code & 0xFFFFu, iDAC::NormalOperation);
        return Status::kOk;
    });
}
unsigned short GetTGDAC(void) {
    return FromTg<unsigned short>(0, [](cDataManager&, RFControlBase& rf) -> unsigned short {
        iDAC* dac = rf.getTGDAC();
        // Masked to the same 16 bits as the setter uses, so a code written there compares equal
        // here. 0 also stands for no DAC and no generator.
        return dac != nullptr ? static_cast<unsigned short>(dac->GetDAC() & 0xFFFFu) : 0;
    });
}
ReturnStatus SetDisableTgOutput(bool disable) {
    // Built on OnTgLo, so like the register writes below it counts as a tuning operation, and the
    // caller's settings are owed afterwards.
    return OnTgLo([&](iLO& lo) { lo.SetDisableRfOutput(disable); });
}
ReturnStatus TGLOWritePendingRegisters(void) {
    return OnTgLo([](iLO& lo) { lo.WritePendingRegisters(false, false); });
}
ReturnStatus TGLOWritePendingRegister(int reg) {
    return OnTgLo([&](iLO& lo) { lo.WritePendingRegister(Byte(reg)); });
}
ReturnStatus TGLOWriteRegister(int reg, uint32_t value) {
    return OnTgLo([&](iLO& lo) { lo.WriteRegister(Byte(reg), value); });
}
ReturnStatus TGLOWriteRegisterField(int field, uint32_t value) {
    return OnTgLo([&](iLO& lo) { lo.WriteRegisterField(Byte(field), value); });
}
uint32_t TGLOReadRegister(int reg) {
    // Set beforehand because ReadTgLo skips the body when the generator or its LO is missing, yet
    // still answers kOk.
    uint32_t value = 0u;
    const ReturnStatus status = OXV_API::engineering::AttemptValueCall(
        [&] { return ReadTgLo([&](iLO& lo) { value = lo.ReadRegister(Byte(reg)); }); });
    // A register that holds 0 looks the same as a failed or skipped read.
    return status == Status::kOk ? value : 0u;
}
ReturnStatus TGLOGetRawVcoSettings(uint32_t* first, uint32_t* second) {
    // Refused before the lock is taken; the answer still depends on a device object being there,
    // as WithDevice looks for it first.
    if (first == nullptr || second == nullptr) return WithDevice([](cDataManager&) { return Status::kParameterError; });
    return ReadTgLo([&](iLO& lo) {
        // Read into locals of the driver's own type and copied afterwards. If no generator LO is
        // present the copy never happens: the call answers kOk and both outputs keep what the
        // caller had in them.
        unsigned a = 0, b = 0;
        lo.ReadbackVcoSettings(&a, &b);
        *first = a;
        *second = b;
    });
}
