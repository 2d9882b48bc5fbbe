// The device object's debug and engineering operations: register access, chip drivers,
// diagnostic sensors, producer information and the override-file switch. Thin forwards; the
// decisions they carry are the register windows and the failure codes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "interfaces/ChipInterfaces.h"
#include "shared/ConfigFile.h"

namespace OXV_API {

namespace {

constexpr ReturnStatus kHardwareAccess = 3012;  // "Failed to access hardware": a register list
                                                // that could not be read
constexpr std::uint32_t kBatteryWindow = 0x2400;
constexpr std::uint32_t kChargerWindow = 0x2500;
// Returned when there is no sensor. It lies far below any real reading, so a caller can tell it
// apart, which the 0.0 of the ADC and gain getters does not allow.
constexpr double kNoTemperature = -9999.0;

// An instrument without this ADC reads as 0.0, the same as a genuine zero. The five diagnostic ADC
// getters differ only in the chip pointer they pass in.
double ScaledSensor(iADC* adc, std::uint8_t channel) {
    return adc != nullptr ? adc->ReadScaledSensor(static_cast<iADC::Sensor>(channel)) : 0.0;
}

// The value is preset to the sentinel and handed to the driver by pointer, so -9999 comes back
// both when the sensor is absent and when the driver leaves the value unwritten.
double TemperatureSensor(iTempSense* sensor, std::uint8_t channel) {
    double value = kNoTemperature;
    if (sensor != nullptr) sensor->ReadScaledSensor(static_cast<iTempSense::Sensor>(channel), &value);
    return value;
}

}  // namespace

// ---- registers ----

ReturnStatus cDataManager::GetRegisterValue(std::uint32_t addr, std::uint32_t* value) {
    if (value == nullptr) return Status::kParameterError;
    RegAddrValuePair pair{addr, 0};
    // The pair starts at 0 and is copied out whether or not the read worked, so on a transfer
    // error the caller's old value is gone and only the returned status tells whether the new one
    // counts.
    const bool ok = _usb->ReadRegisters(&pair, 1);
    *value = pair.value;
    return ok ? Status::kOk : Status::kTransferError;
}

ReturnStatus cDataManager::SetRegisterValue(std::uint32_t addr, std::uint32_t value) {
    const RegAddrValuePair pair{addr, value};
    return _usb->WriteRegisters(&pair, 1) ? Status::kOk : Status::kTransferError;
}

ReturnStatus cDataManager::GetRegisterValues(const std::uint32_t* addrs, std::uint32_t* values, int count, bool flush) {
    // The count is tested before the pointers: an empty list gives 3012 even with null arrays,
    // while null arrays with a positive count give a parameter error.
    if (count <= 0) return kHardwareAccess;
    if (addrs == nullptr || values == nullptr) return Status::kParameterError;
    std::vector<RegAddrValuePair> pairs(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i].addr = addrs[i];
    // This goes through the RF object, not straight to the controller as the single-register read
    // does, and the flush flag is passed inverted. A failure is reported as 3012 instead of a
    // transfer error, and the values are copied out in either case.
    const bool ok = _rf->readRegisters(pairs.data(), count, !flush);
    for (std::size_t i = 0; i < pairs.size(); ++i) values[i] = pairs[i].value;
    return ok ? Status::kOk : kHardwareAccess;
}

// The kind selects the address space: 0 takes the full address, 1 goes to the ADC chip's own
// registers, and 2 and 3 place the low byte of the register in the battery or charger window.
ReturnStatus cDataManager::DeviceGetRegisterValue(int kind, std::uint32_t reg, std::uint32_t* value) {
    if (value == nullptr) return Status::kParameterError;
    switch (kind) {
        case 0: return GetRegisterValue(reg, value);
        case 1: {
            // A missing ADC is not an error here: the value becomes 0 and the status stays OK.
            iADC* adc = _rf->getADC();
            *value = adc != nullptr ? adc->ReadRegister(static_cast<unsigned char>(reg & 0xFF)) : 0u;
            return Status::kOk;
        }
        // Only the low byte survives, so the access cannot leave its window: register 0x12 becomes
        // 0x2412, and 0x112 becomes 0x2412 as well.
        case 2: return GetRegisterValue(kBatteryWindow | (reg & 0xFF), value);
        case 3: return GetRegisterValue(kChargerWindow | (reg & 0xFF), value);
        default: return Status::kParameterError;
    }
}

// Unlike the getter, this accepts kinds 0 and 1 only; the battery and charger kinds fall to the
// default and return a parameter error.
ReturnStatus cDataManager::DeviceSetRegisterValue(int kind, std::uint32_t reg, std::uint32_t value) {
    switch (kind) {
        case 0: return SetRegisterValue(reg, value);
        case 1:
            if (iADC* adc = _rf->getADC()) {
                // Register and value are both cut to eight bits, so a value of 0x1A5 is written as
                // 0xA5. Without an ADC nothing is written and the status is still OK.
                adc->WriteRegister(static_cast<unsigned char>(reg & 0xFF), static_cast<unsigned char>(value & 0xFF));
            }
            return Status::kOk;
        default: return Status::kParameterError;
    }
}

// ---- signal path and synthesizers ----

ReturnStatus cDataManager::DEBUG_Initialize() {
    // The RF object is initialized before the hardware model, the same order as in the connect
    // set-up. Without a hardware model this step has already run when not-connected is returned.
    _rf->Initialize();
    return _hw ? _hw->Initialize() : Status::kNotConnected;
}

// The chip setters in this group do nothing when the driver is absent, and the matching getters
// return 0, so a set followed by a get does not prove that the chip exists.
void cDataManager::DEBUG_SetIFGain(double dB) {
    if (iGain* g = _rf->getIFGain()) g->SetGain(dB);
}
double cDataManager::DEBUG_GetIFGain() {
    iGain* g = _rf->getIFGain();
    return g != nullptr ? g->GetGain() : 0.0;
}
void cDataManager::DEBUG_SetLFGain(double dB) {
    if (iGain* g = _rf->getLFGain()) g->SetGain(dB);
}
double cDataManager::DEBUG_GetLFGain() {
    iGain* g = _rf->getLFGain();
    return g != nullptr ? g->GetGain() : 0.0;
}
void cDataManager::DEBUG_SetAtten(double dB) {
    if (iAttenuator* a = _rf->getRFAttenuator()) a->SetAttenuation(dB);
}
double cDataManager::DEBUG_GetAtten() {
    iAttenuator* a = _rf->getRFAttenuator();
    return a != nullptr ? a->GetAttenuation() : 0.0;
}
void cDataManager::DEBUG_SetRFAtten(double dB) {
    // This is the same attenuator object that DEBUG_SetAtten drives, but addressed with an
    // explicit second argument of 0; the getter below passes the same 0.
    if (iAttenuator* a = _rf->getRFAttenuator()) a->SetAttenuation(dB, 0);
}
double cDataManager::DEBUG_GetRFAtten() {
    iAttenuator* a = _rf->getRFAttenuator();
    return a != nullptr ? a->GetAttenuation(0) : 0.0;
}
void cDataManager::DEBUG_SetIFAtten(double dB) {
    if (iAttenuator* a = _rf->getIFAttenuator()) a->SetAttenuation(dB);
}
double cDataManager::DEBUG_GetIFAtten() {
    iAttenuator* a = _rf->getIFAttenuator();
    return a != nullptr ? a->GetAttenuation() : 0.0;
}
void cDataManager::DEBUG_SetRefClkExt(bool measure, double freq) {
    if (iCGen* c = _rf->getCGen()) c->SetExtMode(measure, freq);
}
void cDataManager::DEBUG_SetRefClkInt() {
    if (iCGen* c = _rf->getCGen()) c->SetIntMode();
}
bool cDataManager::DEBUG_GetRefClkExt() {
    iCGen* c = _rf->getCGen();
    return c != nullptr && c->GetExtMode();
}
bool cDataManager::DEBUG_GetRefClkLocked() { return _rf->RefClkLocked(); }
bool cDataManager::DEBUG_LO1Locked() { return _rf->LO1Locked(); }
bool cDataManager::DEBUG_LO1ClockLocked() { return _rf->LO1ClockLocked(); }
bool cDataManager::DEBUG_LO2Locked() { return _rf->LO2Locked(); }
void cDataManager::DEBUG_SetLO2Register(std::uint32_t reg, std::uint32_t value) {
    // The driver takes the value first and the register second, the reverse of this method's
    // parameters. Both are integers, so swapping them would compile without an error.
    if (iLO* lo = _rf->getLO2()) lo->SetRegister(value, reg);
}
std::uint32_t cDataManager::DEBUG_GetLO2Register(std::uint8_t reg) {
    iLO* lo = _rf->getLO2();
    return lo != nullptr ? lo->GetRegister(reg) : 0u;
}

// ---- diagnostic sensors ----

double cDataManager::GetDiagADC1ScaledValue(std::uint8_t channel) { return ScaledSensor(_rf->getDiagADC1(), channel); }
double cDataManager::GetDiagADC2ScaledValue(std::uint8_t channel) { return ScaledSensor(_rf->getDiagADC2(), channel); }
double cDataManager::GetDiagMFCADC1ScaledValue(std::uint8_t channel) {
    return ScaledSensor(_rf->getDiagMFCADC1(), channel);
}
double cDataManager::GetDiagMFCADC2ScaledValue(std::uint8_t channel) {
    return ScaledSensor(_rf->getDiagMFCADC2(), channel);
}
double cDataManager::GetDiagMFCADC3ScaledValue(std::uint8_t channel) {
    return ScaledSensor(_rf->getDiagMFCADC3(), channel);
}
double cDataManager::DEBUG_GetTempSenseScaledValue(std::uint8_t channel) {
    return TemperatureSensor(_rf->getTempSensor(), channel);
}
double cDataManager::DEBUG_GetMFCTempSenseScaledValue(std::uint8_t channel) {
    return TemperatureSensor(_rf->getTempSensorMFC(), channel);
}

// ---- producer and controller information ----

ReturnStatus cDataManager::GetFooterEventInfo(int kind, bool* present, std::uint64_t* timestamp) {
    // The timestamp means something only when the present flag comes back true: with no producer
    // the flag is false and the timestamp is left as the caller had it.
    if (present == nullptr || timestamp == nullptr) return Status::kParameterError;
    Producer* producer = _usb->GetProducer();
    *present = producer != nullptr && producer->GetFooterEventInfo(kind, timestamp);
    return Status::kOk;
}

ReturnStatus cDataManager::GetGNSSDataFromDataStream(int* count, const char** text) {
    if (count == nullptr || text == nullptr) return Status::kParameterError;
    Producer* producer = _usb->GetProducer();
    // With no producer the text points at a string literal, so the caller can read it as an empty
    // string without a null check.
    if (producer == nullptr) {
        *count = 0;
        *text = "";
        return Status::kOk;
    }
    *count = producer->GetGNSSDataFromDataStream(text);
    return Status::kOk;
}

ReturnStatus cDataManager::SetDataTransferEventCallbacks(const DataTransferEvents* events) {
    if (_usb) _usb->SetDataTransferEventCallbacks(events);
    return Status::kOk;
}

ReturnStatus cDataManager::FrameStatsEnable(int control) {
    if (Producer* producer = _usb->GetProducer()) producer->FrameStats().Enable(control);
    return Status::kOk;
}

ReturnStatus cDataManager::FrameStatsGetData(int* counts, std::uint32_t* u32s, std::uint64_t* u64s,
                                             std::int64_t* i64s) {
    if (counts == nullptr || u32s == nullptr || u64s == nullptr || i64s == nullptr) return Status::kParameterError;
    Producer* producer = _usb->GetProducer();
    if (producer == nullptr) {
        // Only the three counts are cleared; the other arrays keep their old contents, so a caller
        // should look at the counts before using them.
        std::fill(counts, counts + 3, 0);
        return Status::kOk;
    }
    producer->FrameStats().GetData(counts, u32s, u64s, i64s);
    return Status::kOk;
}

ReturnStatus cDataManager::FrameStatsGetString(char* out, int capacity) {
    // Capacity must be at least 1, because capacity - 1 is converted to an unsigned size below and
    // a negative result would become a huge limit.
    if (out == nullptr || capacity <= 0) return Status::kParameterError;
    Producer* producer = _usb->GetProducer();
    const std::string text = producer != nullptr ? producer->FrameStats().GetString() : std::string();
    // One byte is kept for the terminator: a capacity of 16 takes at most 15 characters, and a
    // capacity of 1 gives an empty string. Longer text is cut without an error.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return Status::kOk;
}

// ---- override file ----

void cDataManager::DEBUG_SetHwConfigFileEnable(bool on) {
    // The switch lives in the configuration file object reached through the hardware model. If
    // either is missing, the request is dropped and not remembered for a later connect.
    if (ConfigFile* file = _hw ? _hw->GetConfigFile() : nullptr) file->Enable(on);
}

bool cDataManager::DEBUG_GetHwConfigFileEnable() {
    const ConfigFile* file = _hw ? _hw->GetConfigFile() : nullptr;
    return file != nullptr && file->Enable();
}

// ---- ADC captures ----

ReturnStatus cDataManager::DEBUG_GetADCSamples(float* out, int count, std::uint64_t* firstTimestamp) {
    if (out == nullptr || count <= 0) return Status::kParameterError;
    if (!_iqConsumer) return Status::kNotConnected;
    DSPL::VecReal32 samples;
    const ReturnStatus status = _iqConsumer->GetADCData(&samples, count, 1.0F, firstTimestamp);
    if (status != Status::kOk) return status;
    // Fewer samples than requested may arrive. The rest of the output is then left untouched and
    // the shortfall is not reported, so a caller who needs to notice it must prefill the buffer.
    const int delivered = std::min(count, static_cast<int>(samples.GetSize()));
    for (int i = 0; i < delivered; ++i) out[i] = *samples.GetPtr(i);
    return Status::kOk;
}

ReturnStatus cDataManager::DEBUG_GetADCData(std::int16_t* out, int frames) {
    if (out == nullptr || frames <= 0) return Status::kParameterError;
    // Each frame holds 8178 samples, so the output needs room for frames * 8178 words, 16356 for
    // two frames. The product is formed in 64 bits because it exceeds an int from 262593 frames
    // on; such a request is refused before anything is captured.
    const std::int64_t count = static_cast<std::int64_t>(frames) * 8178;
    if (count > std::numeric_limits<int>::max()) return Status::kMemoryAllocation;
    if (!_iqConsumer) return Status::kNotConnected;
    DSPL::VecReal32 samples;
    const ReturnStatus status = _iqConsumer->GetADCData(&samples, static_cast<int>(count), 1.0F, nullptr);
    if (status != Status::kOk) return status;
    const std::int64_t delivered = std::min<std::int64_t>(count, samples.GetSize());
    for (std::int64_t i = 0; i < delivered; ++i) {
        // truncation towards zero, clamped so a scaled sample cannot overflow the 16-bit word
        const float v = *samples.GetPtr(static_cast<DSPL::Int32>(i));
        // For example 40000.7 becomes 32767 and -3.9 becomes -3. NaN and infinities become 0,
        // since NaN would pass through the clamp and its conversion to an integer is undefined.
        out[i] = std::isfinite(v) ? static_cast<std::int16_t>(std::clamp(v, -32768.0F, 32767.0F)) : 0;
    }
    return Status::kOk;
}

ReturnStatus cDataManager::DEBUG_SetADCTestMode(int mode) {
    iADC* adc = _rf ? _rf->getADC() : nullptr;
    if (adc == nullptr) return Status::kNotConnected;
    adc->SetTestMode(mode);
    // The pause follows the mode change and precedes the frame filter change, so on a return to
    // mode 0 invalid frames are dropped again only after the settling time.
    _rf->SynchronizedSleep(_adcTestModeSettleMs);
    // with a test pattern on, frames carry no valid descriptor id: keep them all
    if (_iqConsumer) _iqConsumer->DropInvalidFrames(mode == 0);
    return Status::kOk;
}

}  // namespace OXV_API
