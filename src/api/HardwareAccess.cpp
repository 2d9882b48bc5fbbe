// Hardware access entry points: single switches, supplies, front end, gain stages, DACs,
// sensors, registers, battery and the USB controller's log. Thin calls of RF control, its chip
// drivers and the device object; the decisions here are the gates, the missing-driver answers
// and the argument checks.

#include <cstdint>
#include <cstring>
#include <source_location>
#include <string_view>

#include "api/EngineeringAccess.h"
#include "interfaces/HW.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv/HardwareAccess.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RFControlBase;
using OXV_API::engineering::Byte;
using OXV_API::engineering::DoWithDevice;
using OXV_API::engineering::DoWithFinite;
using OXV_API::engineering::WriteWithDevice;
using OXV_API::engineering::WriteWithFinite;
using OXV_API::engineering::FullRF;
using OXV_API::engineering::GatedValue;
using OXV_API::engineering::LowByte;
using OXV_API::engineering::ValueWithDevice;
using OXV_API::engineering::WithDevice;
namespace Status = OXV_API::Status;

// The smallest buffer GetFX3Log accepts. It also guarantees room for the 14 bytes, terminator
// included, of the text written when there is no connection.
constexpr int kMinLogCapacity = 100;

// A write of RF control's registers on the caller's behalf (see WriteWithDevice).
template <typename Body>
ReturnStatus WithRF(Body&& body, OXV_API::ExportClass bound = {}) {
    // What the body returns is discarded, so the caller learns whether the write could be run but
    // not what a driver answered. Operations with a status of their own go through WithDevice or
    // RunGated instead.
    return WriteWithDevice([&](cDataManager& dm) { body(dm.getRF()); }, bound);
}
template <typename T, typename Body>
T RFValue(T neutral, Body&& body, OXV_API::ExportClass bound = {}) {
    // The getters built on this have no status to return. The neutral value is therefore
    // indistinguishable from a real reading of the same value, such as false or 0.
    return ValueWithDevice<T>(neutral, [&](cDataManager& dm) { return body(dm.getRF()); }, bound);
}

}  // namespace

// ---- RF path switches, supplies, normalisation source, front end, trigger ----

// The supply switch is a controller command followed by its settle, not a register write: it
// takes no hardware lock (nothing sleeps under it).
#define OXV_HW_DEFINE_SWITCH(cname, operation)                                                     \
    ReturnStatus Set##cname(int on) {                                                              \
        if constexpr (std::string_view(#cname) == "3_3VEn") {                                      \
            return DoWithDevice([&](cDataManager& dm) { dm.getRF().Set##operation(LowByte(on)); });\
        }                                                                                          \
        return WithRF([&](RFControlBase& rf) { rf.Set##operation(LowByte(on)); });                 \
    }                                                                                              \
    bool Get##cname(void) {                                                                        \
        return RFValue(false, [](RFControlBase& rf) { return rf.Get##operation(); });              \
    }
// Each entry pairs the suffix of the exported names with the RF control operation behind them, and
// the two may differ. The path is chosen by comparing the suffix as text, so renaming the 3_3VEn
// entry without changing that comparison would put its settle under the hardware lock.
OXV_HW_PLAIN_SWITCHES(OXV_HW_DEFINE_SWITCH)
#undef OXV_HW_DEFINE_SWITCH

#define OXV_HW_DEFINE_DEBUG_SWITCH(name)                                                           \
    ReturnStatus Set##name(int on) {                                                               \
        return WriteWithDevice([&](cDataManager& dm) { dm.DEBUG_Set##name(LowByte(on)); });        \
    }                                                                                              \
    bool Get##name(void) {                                                                         \
        return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_Get##name(); });      \
    }
OXV_HW_DEBUG_SWITCHES(OXV_HW_DEFINE_DEBUG_SWITCH)
#undef OXV_HW_DEFINE_DEBUG_SWITCH

// The normalisation source settles after it is switched on (half a second on the compact
// series): the switch is written under the hardware lock, the settle made after it is given up.
ReturnStatus SetNrmSourceEnable(int on) {
    // Uses DoWithDevice because the body sleeps. The part that needs the lock takes it for itself
    // through TuneBypassingSettings.
    return DoWithDevice([&](cDataManager& dm) {
        const bool enable = LowByte(on);
        dm.TuneBypassingSettings([&] { dm.getRF().WriteNrmSourceEnable(enable); });
        // Only switching on waits; switching off returns as soon as the write is done.
        if (enable) dm.getRF().SynchronizedSleep(dm.getRF().NrmSourceSettleMs());
    });
}
bool GetNrmSourceEnable(void) {
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_GetNrmSourceEnable(); });
}

ReturnStatus SetFreqBandSelect(int band) {
    // The band is reduced to a byte before it reaches RF control, and no check of its range is
    // made here.
    return WithRF([&](RFControlBase& rf) { rf.SetFreqBandSelect(static_cast<std::uint8_t>(Byte(band))); });
}
int GetFreqBandSelect(void) {
    return RFValue(0, [](RFControlBase& rf) { return static_cast<int>(rf.GetFreqBandSelect()); });
}

ReturnStatus SetLO2Enable(int on) {
    // One transaction, so the enable and its companion bits go out together.
    return WithRF([&](RFControlBase& rf) {
        // The open and close calls must enclose the setter, since the grouping of the bits depends
        // on it running between them.
        rf.openTransaction();
        rf.SetLO2Enable(LowByte(on));
        rf.closeTransaction();
    });
}
bool GetLO2Enable(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.GetLO2Enable(); });
}

ReturnStatus SetLO1BalunBypass(int on) {
    // The flag selects one of two output settings, 1 for on and 0 for off. The getter below
    // compares with 1, so a further setting would read as false.
    return WithRF([&](RFControlBase& rf) { rf.SetLO1RfOutput(static_cast<OXV_API::RfOut>(LowByte(on) ? 1 : 0)); });
}
bool GetLO1BalunBypass(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.GetLO1RfOutput() == 1; });
}

ReturnStatus Set28VoltSourceEnable(int on) {
    // Power first, then the output.
    return WithRF([&](RFControlBase& rf) {
        // Both calls receive the same flag and keep the same order in either direction, so on
        // switching off the power is also handled before the output.
        rf.Set28VoltPowerEnable(LowByte(on));
        rf.Set28VoltOutputEnable(LowByte(on));
    });
}
bool Get28VoltSourceEnable(void) {
    // Reports the output enable and not the power enable, so power without output reads as false.
    return RFValue(false, [](RFControlBase& rf) { return rf.Get28VoltOutputEnable(); });
}

// ---- microwave front end ----

int GetMFCBoardRevision(void) {
    // The answer is 0 when there is no device to ask, so 0 does not prove that a board of that
    // revision is fitted.
    return RFValue(0, [](RFControlBase& rf) { return rf.GetMFCBoardRevision(); });
}
bool GetMFCHardwarePresent(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.QueryMfcHwPresent(); });
}
bool GetMFC18GHzModulePresent(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.QueryMfc18GHzModulePresent(); });
}
ReturnStatus SetMFC10dBEnable(int on) {
    return WithRF([&](RFControlBase& rf) { rf.SetMFC10dBEnable(LowByte(on), false); });
}
bool GetMFC10dBEnable(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.GetMFC10dBEnable(); });
}

// Defines a setter and getter pair that carries an enum as int32_t. The number is cast without a
// range check, so callers must pass a value of the named enum. A getter result of 0 can be a
// selection or the neutral answer.
#define OXV_HW_DEFINE_SELECTION(name, type)                                                        \
    ReturnStatus Set##name(int32_t value) {                                                        \
        return WithRF([&](RFControlBase& rf) { rf.Set##name(static_cast<OXV_API::type>(value)); }); \
    }                                                                                              \
    int32_t Get##name(void) {                                                                      \
        return RFValue<int32_t>(0, [](RFControlBase& rf) { return static_cast<int32_t>(rf.Get##name()); }); \
    }
// The first two entries share one enum but call different RF control operations, so they are
// separate settings and not two names for one.
OXV_HW_DEFINE_SELECTION(MFC20dBThruPreampSwitchOut, Mfc20dBThruPreampPath)
OXV_HW_DEFINE_SELECTION(MFC20dBThruPreampPath, Mfc20dBThruPreampPath)
OXV_HW_DEFINE_SELECTION(MfcPreselectorPath, MfcPreselectorFilterSelect)
OXV_HW_DEFINE_SELECTION(MFCMidEngineAmpFilterBandSelect, MfcMidEngineAmpFilterSelect)
OXV_HW_DEFINE_SELECTION(MfcLO1InputBandPath, MFCLO1InputFilter_Select)
OXV_HW_DEFINE_SELECTION(MfcLO1X2BandPath, MFCLO1X2Filter_Select)
#undef OXV_HW_DEFINE_SELECTION

ReturnStatus SetMfcLO1BandPath(int32_t inputFilter, int32_t x2Filter) {
    // Both filters go out in a single write. Setting them through the two separate exports would
    // let another caller in between.
    return WithRF([&](RFControlBase& rf) {
        rf.SetMfcLO1BandPath(static_cast<OXV_API::MFCLO1InputFilter_Select>(inputFilter),
                             static_cast<OXV_API::MFCLO1X2Filter_Select>(x2Filter));
    });
}

ReturnStatus SetMFCRFAttenuatorLevel(double dB) {
    // The level appears twice: inside the body that writes it and after the body, where
    // WriteWithFinite can test it. Leaving out the second would leave it nothing to test.
    return WriteWithFinite([&](cDataManager& dm) {
        // Where RF control has no such attenuator the write is skipped, and the status does not
        // tell the caller so.
        if (OXV_API::iAttenuator* a = dm.getRF().getMFCAttenuator()) a->SetAttenuation(dB);
    }, dB);
}
double GetMFCRFAttenuatorLevel(void) {
    return RFValue(0.0, [](RFControlBase& rf) {
        OXV_API::iAttenuator* a = rf.getMFCAttenuator();
        // A missing attenuator reads as 0.0, the same as one set to 0 dB.
        return a != nullptr ? a->GetAttenuation() : 0.0;
    });
}
ReturnStatus SetMFCLOControlDAC(unsigned value) {
    return WithRF([&](RFControlBase& rf) {
        // The mask keeps the low 16 bits, so a larger value wraps rather than stopping at the top:
        // 0x12345 is written as 0x2345.
        if (OXV_API::iDAC* d = rf.getMFCLOControlDAC()) d->SetDAC(value & 0xFFFFu);
    });
}
unsigned GetMFCLOControlDAC(void) {
    return RFValue(0u, [](RFControlBase& rf) {
        OXV_API::iDAC* d = rf.getMFCLOControlDAC();
        return d != nullptr ? d->GetDAC() : 0u;
    });
}

// ---- attenuators, gain stages and DACs ----

ReturnStatus SetIFGain(double dB) {
    // The gains and attenuations named DEBUG_ go through the device object, not straight to a chip
    // driver, so changes to their behaviour belong there.
    return WriteWithFinite([&](cDataManager& dm) { dm.DEBUG_SetIFGain(dB); }, dB);
}
double GetIFGain(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) { return dm.DEBUG_GetIFGain(); });
}
ReturnStatus SetLFGain(double dB) {
    return WriteWithFinite([&](cDataManager& dm) { dm.DEBUG_SetLFGain(dB); }, dB);
}
double GetLFGain(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) { return dm.DEBUG_GetLFGain(); });
}
ReturnStatus SetIFAtten(double dB) {
    return WriteWithFinite([&](cDataManager& dm) { dm.DEBUG_SetIFAtten(dB); }, dB);
}
double GetIFAtten(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) { return dm.DEBUG_GetIFAtten(); });
}
ReturnStatus SetRFAtten(double dB) {
    return WriteWithFinite([&](cDataManager& dm) { dm.DEBUG_SetRFAtten(dB); }, dB);
}
double GetRFAtten(void) {
    return ValueWithDevice(0.0, [](cDataManager& dm) { return dm.DEBUG_GetRFAtten(); });
}
ReturnStatus SetRFAttenuatorLevel(double dB) {
    return WriteWithFinite([&](cDataManager& dm) {
        // Speaks to the attenuator driver directly, whereas SetRFAtten above goes through the
        // device object. Without a driver nothing is written.
        if (OXV_API::iAttenuator* a = dm.getRF().getRFAttenuator()) a->SetAttenuation(dB, 0);
    }, dB);
}
double GetRFAttenuatorLevel(void) {
    return RFValue(0.0, [](RFControlBase& rf) {
        OXV_API::iAttenuator* a = rf.getRFAttenuator();
        return a != nullptr ? a->GetAttenuation() : 0.0;
    });
}
ReturnStatus SetDAC(unsigned value) {
    return WithRF([&](RFControlBase& rf) {
        // The value is passed at its full width, unlike the one for SetMFCLOControlDAC, which is
        // masked. A missing DAC makes this a call without effect.
        if (OXV_API::iDAC* d = rf.getDAC()) d->SetDAC(value, OXV_API::iDAC::NormalOperation);
    });
}
unsigned GetDAC(void) {
    return RFValue(0u, [](RFControlBase& rf) {
        OXV_API::iDAC* d = rf.getDAC();
        return d != nullptr ? d->GetDAC() : 0u;
    });
}

// ---- reference clock ----

ReturnStatus SetRefClkExt(int measure, double frequency) {
    // Only the frequency is tested for being finite; measure is an int used as a flag and passes
    // through LowByte like the other switches.
    return WriteWithFinite([&](cDataManager& dm) { dm.DEBUG_SetRefClkExt(LowByte(measure), frequency); }, frequency);
}
ReturnStatus SetRefClkInt(void) {
    return WriteWithDevice([](cDataManager& dm) { dm.DEBUG_SetRefClkInt(); });
}
bool GetRefClkExt(void) {
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_GetRefClkExt(); });
}
bool GetRefClkLocked(void) {
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.DEBUG_GetRefClkLocked(); });
}
// The duration itself is the result; without a device object it is the gate's status (101).
int64_t GetLastElapsedExtRefLockTimeMilliseconds(void) {
    std::int64_t milliseconds = 0;
    const ReturnStatus status = WithDevice([&](cDataManager& dm) -> ReturnStatus {
        // WithDevice can hand back only a status, so the duration leaves the body through this
        // captured variable.
        milliseconds = dm.GetLastElapsedExtRefLockTimeMilliseconds();
        return Status::kOk;
    });
    return status == Status::kOk ? milliseconds : status;
}

// ---- ADC data and sensors ----

ReturnStatus DEBUG_GetADCData(int16_t* samples, int frames) {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        // The length is counted in frames here and in samples in GetADCSamples. The size of the
        // buffer cannot be checked from a pointer, so the caller must provide room for all the
        // data asked for.
        if (samples == nullptr || frames <= 0) return Status::kParameterError;
        return dm.DEBUG_GetADCData(samples, frames);
    });
}
ReturnStatus GetADCSamples(float* samples, int count, uint64_t* timestamp) {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        if (samples == nullptr || count <= 0) return Status::kParameterError;
        // The timestamp pointer is not tested here and reaches the device object even when it is
        // null; only samples and count are required at this level.
        return dm.DEBUG_GetADCSamples(samples, count, timestamp);
    });
}
ReturnStatus SetADCTestMode(int mode) {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        if (mode < 0 || mode > 7) return Status::kParameterError;  // a 3-bit field of the ADC
        // the pattern replaces the data a spectrum trace under way would read
        return dm.BetweenTraces([&] { return dm.DEBUG_SetADCTestMode(mode); });
    });
}
ReturnStatus GetCaptureADCData(int16_t* samples, int count, uint16_t* words, int skipArming, int configure) {
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (samples == nullptr || words == nullptr || count <= 0) return Status::kParameterError;
        // The hold must have a name so that it lasts to the end of the body and covers the whole
        // capture; an unnamed temporary would be gone before the next line. It is taken after the
        // argument checks, so a bad call does not hold up the hardware.
        const auto hardware = dm.HoldHardware();
        return dm.GetCaptureADCData(samples, count, words, LowByte(skipArming), LowByte(configure));
    });
}
double ReadVoltage(int channel) {
    return RFValue(0.0, [&](RFControlBase& rf) {
        OXV_API::iVoltSense* v = rf.getVoltSensor();
        // A missing sensor reads as 0.0, which looks the same as a measured 0 V.
        return v != nullptr ? v->ReadVoltage(Byte(channel)) : 0.0;
    });
}
double GetDiagADC1ScaledValue(int channel) {
    // This and the four readers below differ only in the converter they ask. The channel is
    // reduced by Byte and passed on without a range check here.
    return ValueWithDevice(0.0, [&](cDataManager& dm) { return dm.GetDiagADC1ScaledValue(Byte(channel)); });
}
double GetDiagADC2ScaledValue(int channel) {
    return ValueWithDevice(0.0, [&](cDataManager& dm) { return dm.GetDiagADC2ScaledValue(Byte(channel)); });
}
double GetDiagMFCADC1ScaledValue(int channel) {
    return ValueWithDevice(0.0, [&](cDataManager& dm) { return dm.GetDiagMFCADC1ScaledValue(Byte(channel)); });
}
double GetDiagMFCADC2ScaledValue(int channel) {
    return ValueWithDevice(0.0, [&](cDataManager& dm) { return dm.GetDiagMFCADC2ScaledValue(Byte(channel)); });
}
double GetDiagMFCADC3ScaledValue(int channel) {
    return ValueWithDevice(0.0, [&](cDataManager& dm) { return dm.GetDiagMFCADC3ScaledValue(Byte(channel)); });
}
double GetTempSenseScaledValue(int sensor) {
    return ValueWithDevice(0.0, [&](cDataManager& dm) {
        // The reading goes through the device object, but the sensor driver belongs to RF control,
        // so its presence is tested there first. Without it the answer is 0.0, which is also a
        // possible temperature.
        return dm.getRF().getTempSensor() != nullptr ? dm.DEBUG_GetTempSenseScaledValue(Byte(sensor)) : 0.0;
    });
}
double GetMFCTempSenseScaledValue(int sensor) {
    return ValueWithDevice(0.0, [&](cDataManager& dm) {
        // Tests the front end's own sensor, which can be missing while the one used by
        // GetTempSenseScaledValue is present.
        return dm.getRF().getTempSensorMFC() != nullptr ? dm.DEBUG_GetMFCTempSenseScaledValue(Byte(sensor)) : 0.0;
    });
}

// ---- trigger and IF power (operations of the full RF control) ----

#define OXV_HW_DEFINE_LEVEL(name)                                                                  \
    ReturnStatus Set##name(uint32_t value) {                                                       \
        return WriteWithDevice([&](cDataManager& dm) {                                             \
            if (OXV_API::RFControl* rf = FullRF(dm)) rf->Set##name(value);                         \
        });                                                                                        \
    }                                                                                              \
    uint32_t Get##name(void) {                                                                     \
        return ValueWithDevice<uint32_t>(0, [](cDataManager& dm) -> uint32_t {                     \
            OXV_API::RFControl* rf = FullRF(dm);                                                   \
            return rf != nullptr ? rf->Get##name() : 0u;                                           \
        });                                                                                        \
    }
// FullRF gives null where the RF control lacks these operations. A setter then writes nothing
// without reporting it, and a getter returns 0.
OXV_HW_DEFINE_LEVEL(IFPowerTriggerLevelHigh)
OXV_HW_DEFINE_LEVEL(IFPowerTriggerLevelLow)
OXV_HW_DEFINE_LEVEL(TriggerDelay)
#undef OXV_HW_DEFINE_LEVEL

uint32_t GetIFPowerLevel(void) {
    return ValueWithDevice<uint32_t>(0, [](cDataManager& dm) -> uint32_t {
        OXV_API::RFControl* rf = FullRF(dm);
        // Read-only counterpart of the levels above, with the same answer of 0 when the full RF
        // control is not there.
        return rf != nullptr ? rf->GetIFPowerLevel() : 0u;
    });
}

// ---- FPGA registers and device state ----

ReturnStatus GetRegisterValue(uint32_t address, uint32_t* value) {
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (value == nullptr) return Status::kParameterError;
        return dm.GetRegisterValue(address, value);  // a getter: waits only for its exchange
    });
}
ReturnStatus SetRegisterValue(uint32_t address, uint32_t value) {
    return OXV_API::RunGated([&](cDataManager& dm) {
        // The inner lambda returns the status of the write, and TuneBypassingSettings passes it
        // out. The caller therefore sees a failed write, unlike with the switches built on WithRF.
        return dm.TuneBypassingSettings([&] { return dm.SetRegisterValue(address, value); });
    });
}
ReturnStatus GetRegisterValues(uint32_t* addresses, uint32_t* values, int count, int flush) {
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Both arrays must hold count entries. A count of zero is refused rather than treated as
        // an empty request.
        if (addresses == nullptr || values == nullptr || count <= 0) return Status::kParameterError;
        return dm.GetRegisterValues(addresses, values, count, LowByte(flush));
    });
}
ReturnStatus DeviceGetRegisterValue(int device, uint32_t address, uint32_t* value) {
    return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (value == nullptr) return Status::kParameterError;
        // The device number is passed on unchecked, so an unknown one is answered by the device
        // object.
        return dm.DeviceGetRegisterValue(device, address, value);
    });
}
ReturnStatus DeviceSetRegisterValue(int device, uint32_t address, uint32_t value) {
    return OXV_API::RunGated([&](cDataManager& dm) {
        // Takes the same bypassing path as SetRegisterValue, so a write to a chosen device is
        // ordered against other hardware work in the same way.
        return dm.TuneBypassingSettings([&] { return dm.DeviceSetRegisterValue(device, address, value); });
    });
}
uint64_t GetFPGaTimeStamp(void) {
    // The type has to be spelled out: from the literal 0 the compiler would deduce int, and the
    // 64-bit stamp would be cut down on its way back.
    return RFValue<uint64_t>(0, [](RFControlBase& rf) { return rf.GetFPGaTimeStamp(); });
}
uint32_t GetFrameID(void) {
    return RFValue<uint32_t>(0, [](RFControlBase& rf) { return rf.GetFrameID(); });
}
bool CheckIfBusyGPIF(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.CheckIfBusyGPIF(); });
}
bool GetBusyInitOverride(void) {
    return ValueWithDevice(false, [](cDataManager& dm) { return dm.GetBusyInitOverride(); });
}
ReturnStatus GetTestItem(uint32_t item, uint32_t* value) {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        if (value == nullptr) return Status::kParameterError;
        // Unlike the RFValue getters, this one returns the status of RF control, so a failed read
        // can be told from a value of 0.
        return dm.getRF().GetTestItem(item, value);
    });
}
ReturnStatus GetTestItems(uint32_t* items, uint32_t* values, int count) {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        if (items == nullptr || values == nullptr || count <= 0) return Status::kParameterError;
        return dm.getRF().GetTestItems(items, values, count);
    });
}
ReturnStatus SetTestItem(uint32_t item, uint32_t value) {
    return WithDevice([&](cDataManager& dm) {
        // Reading an item above needs no tuning step, while a write goes through
        // TuneBypassingSettings as the register writes do.
        return dm.TuneBypassingSettings([&] { return dm.getRF().SetTestItem(item, value); });
    });
}
ReturnStatus SetTestItems(uint32_t* items, uint32_t* values, int count) {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        if (items == nullptr || values == nullptr || count <= 0) return Status::kParameterError;
        // The arrays are checked before the tuning step is entered, so a refused call does not
        // touch the hardware.
        return dm.TuneBypassingSettings([&] { return dm.getRF().SetTestItems(items, values, count); });
    });
}
ReturnStatus ResetRF(void) {
    return WriteWithDevice([](cDataManager& dm) {
        // Reset exists on the full RF control only. On another kind the call changes nothing, and
        // the status does not show it.
        if (OXV_API::RFControl* rf = FullRF(dm)) rf->Reset();
    });
}
ReturnStatus InitializeRF(void) {
    return WriteWithDevice([](cDataManager& dm) {
        // Separate from ResetRF: neither export calls the other, so a caller who wants both has to
        // make both calls.
        if (OXV_API::RFControl* rf = FullRF(dm)) rf->Initialize();
    });
}
ReturnStatus DEBUG_Initialize(void) {
    // Hands back the status of the device object's own initialisation, where InitializeRF above
    // has none to report.
    return WithDevice([](cDataManager& dm) { return dm.TuneBypassingSettings([&] { return dm.DEBUG_Initialize(); }); });
}
ReturnStatus SetReadFromHWEnabled(int enable) {
    return DoWithDevice([&](cDataManager& dm) {
        // The setter needs the full RF control, while the getter below asks the base class. Where
        // FullRF gives null, the flag keeps its value and the getter still answers.
        if (OXV_API::RFControl* rf = FullRF(dm)) rf->SetReadbackSPIShadowRegistersEnabled(LowByte(enable));
    });
}
bool GetReadFromHWEnabled(void) {
    return RFValue(false, [](RFControlBase& rf) { return rf.getReadbackSPIShadowRegistersEnabled(); });
}
ReturnStatus ResetCachedValues(double centerFrequency, double referenceLevel) {
    return WithDevice([&](cDataManager& dm) {
        // The lambda has no declared return type, so both of its returns must have exactly the
        // same type. Both numbers are tested before either one is passed on.
        if (OXV_API::AnyNonFinite(centerFrequency, referenceLevel)) return Status::kParameterError;
        return dm.ResetCachedValues(centerFrequency, referenceLevel);
    });
}
ReturnStatus SetReferenceLevelInternal(double referenceLevel) {
    return WithDevice([&](cDataManager& dm) {
        // NaN and infinities stop here; any finite level, however large, goes on to the device
        // object.
        if (OXV_API::AnyNonFinite(referenceLevel)) return Status::kParameterError;
        return dm.SetReferenceLevelInternal(referenceLevel);
    });
}

// ---- battery (the device object's Smart Battery operations: 3601 dead bus, 3603 no battery) ----

bool IsBatteryPresent(void) {
    // The answer is a plain bool, so false covers both a device without a battery and a call that
    // the gate did not let through.
    return GatedValue(false, [](cDataManager& dm) { return dm.IsBatteryPresent(); });
}
ReturnStatus ReadBatteryChargerRegisterValue(uint32_t reg, uint32_t* value) {
    // The output pointer of this and the following battery calls is not tested here; it goes to
    // the device object as given, and the status returned is the device object's own.
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryChargerRegisterValue(reg, value); });
}
ReturnStatus ReadBatteryRegisterValue(uint32_t reg, uint32_t* value) {
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryRegisterValue(reg, value); });
}
ReturnStatus ReadBatteryVoltage(double* volts) {
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryVoltage(volts); });
}
ReturnStatus ReadBatteryCurrent(double* amps) {
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryCurrent(amps); });
}
ReturnStatus ReadBatteryRelativeCharge(double* percent) {
    // The battery readers share one form: the gate runs first, then a single device operation that
    // writes the output and gives the status.
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryRelativeCharge(percent); });
}
ReturnStatus ReadBatteryTemperature(double* celsius) {
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryTemperature(celsius); });
}
ReturnStatus ReadBatteryInternalStatus(uint32_t* status) {
    return OXV_API::RunGated([&](cDataManager& dm) { return dm.ReadBatteryInternalStatus(status); });
}

// ---- USB controller log ----

ReturnStatus GetFX3Log(char* text, int capacity) {
    // Uses RunBoundary rather than RunGated, because the text must be filled in even when there is
    // no connection, and a gated body would not be run then.
    return OXV_API::RunBoundary([&]() -> ReturnStatus {
        if (text == nullptr || capacity < kMinLogCapacity) return Status::kParameterError;
        // The connection is tested by hand before use() is called, since the device object is
        // needed only on the connected path.
        const ReturnStatus gate = cDataManager::CheckConnection();
        if (gate != Status::kOk) {
            std::strcpy(text, "Not connected");  // fits: capacity is at least 100
            // The caller gets both the readable text and the status of the gate, so the text alone
            // should not be taken for a log.
            return gate;
        }
        return cDataManager::use()->GetFX3Log(text, capacity);
    });
}

int CheckUSBLinkErrors(void) {
    return RFValue(0, [](RFControlBase& rf) {
        // Any nonzero count is reduced to 1 and also causes the controller's log to be dumped, so
        // this query has a side effect. A result of 0 means no recorded errors or no device to
        // ask.
        if (rf.ReadScratchPadU16(OXVScratchPad::USBLinkError) == 0) return 0;
        (void)rf.DumpFX3Log();
        return 1;
    });
}

// ---- legacy logging and option calls ----

void LogMessage(const char*) {}
// The calls in this section ignore their arguments and touch neither the device nor the gate, so
// they can be made at any time, connected or not.
void LogErrorMessage(const char*) {}
void GetLogDesc(void) {}
void GetLogStats(void) {}
void DumpMemoryLog(void) {}
void DumpLogData(void) {}
void SetBypassCalibrationFiles(int) {}
// A fixed answer: a value given to SetBypassCalibrationFiles is not stored and cannot be read
// back.
int GetBypassCalibrationFiles(void) { return 0; }
bool UsingOverridesLO(void) { return false; }
void SetMFCSimulation(int) {}
// Stays false whatever was passed to SetMFCSimulation.
bool GetMFCSimulation(void) { return false; }
void SetMappedLogBit(int) {}
void ClearMappedLogBit(int) {}
// Answers false for every bit, including one just passed to SetMappedLogBit.
bool IsSetMappedLogBit(int) { return false; }
void SetCurrentLogMask(uint32_t) {}
// The mask reads as 0 even after SetCurrentLogMask, so saving and restoring it through this pair
// has no effect. The option mask below works the same way.
uint32_t GetCurrentLogMask(void) { return 0; }
void SetCurrentOptionMask(uint32_t) {}
uint32_t GetCurrentOptionMask(void) { return 0; }
void MeasureLoggerOverhead(void) {}
void ResetLog(void) {}
void SetDefaultLogMask(void) {}
