// The device object's aux-status operations: items taken from the aux monitor's queues.

#include <cstring>

#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "hw/AuxMonitor.h"

namespace OXV_API {

namespace {

// 3501 means the device has no monitor at all; 3502 means the monitor exists but gave no usable
// item of the asked kind, so a later call may succeed.
constexpr ReturnStatus kNoMonitor = 3501;  // "Monitoring not available on this device"
constexpr ReturnStatus kNoItem = 3502;     // "Requested aux data ... not available ..."

// Takes the oldest item of `kind` and copies its payload; an item of another payload type is
// treated as missing.
template <typename Item, typename T>
ReturnStatus ReadAuxData(AuxMonitor& monitor, AUX_DATA_Event kind, T* out) {
    // The item is owned here and destroyed on return, so the payload has to be copied out before
    // then. An item of the wrong payload type is dropped with it, not put back.
    const std::unique_ptr<AuxDataMessage> item = monitor.GetAuxData(kind);
    // The cast of a null pointer is null too, so one test covers both an empty queue and a wrong
    // type.
    const auto* typed = dynamic_cast<const Item*>(item.get());
    if (typed == nullptr) return kNoItem;
    *out = typed->payload;
    return Status::kOk;
}

}  // namespace

// The monitor is tested before the pointer: without a monitor, even a null `out` answers 3501.
// With no item queued the result is 3502 and `out` keeps its contents.
ReturnStatus cDataManager::ReadBatteryAuxData(AUX_DATA_BatteryStatus* out) {
    if (!_auxMonitor) return kNoMonitor;
    if (out == nullptr) return Status::kParameterError;
    return ReadAuxData<BatteryAuxData>(*_auxMonitor, AUX_DATA_BATTERY, out);
}

ReturnStatus cDataManager::ReadTemperatureAuxData(AUX_DATA_Temperature* out) {
    if (!_auxMonitor) return kNoMonitor;
    if (out == nullptr) return Status::kParameterError;
    return ReadAuxData<TemperatureAuxData>(*_auxMonitor, AUX_DATA_TEMPERATURE, out);
}

ReturnStatus cDataManager::ReadADCAuxData(AUX_DATA_ADCDataBlock* out) {
    if (!_auxMonitor) return kNoMonitor;
    if (out == nullptr) return Status::kParameterError;
    return ReadAuxData<ADCAuxData>(*_auxMonitor, AUX_DATA_ADC_DIAGNOSTICS, out);
}

// Stream 1 selects the second stream; any other value, such as 0 or 2, reads the first.
ReturnStatus cDataManager::ReadGNSSData(AUX_DATA_GNSSMessage* out, int stream) {
    if (!_auxMonitor) return kNoMonitor;
    if (out == nullptr) return Status::kParameterError;
    // Only the first character is cleared; the bytes behind it keep their old values when no
    // message is queued.
    out->message[0] = '\0';
    const AUX_DATA_Event kind = stream == 1 ? AUX_DATA_GNSS_MESSAGE_STREAM2 : AUX_DATA_GNSS_MESSAGE;
    ReadAuxData<GNSSMessageAuxData>(*_auxMonitor, kind, out);  // none: the empty text, status 0
    return Status::kOk;
}

ReturnStatus cDataManager::ReadGNSSTimeStamp(AUX_DATA_GNSSTimeStamp* out, int stream) {
    if (!_auxMonitor) return kNoMonitor;
    if (out == nullptr) return Status::kParameterError;
    const AUX_DATA_Event kind = stream == 1 ? AUX_DATA_GNSS_TIMESTAMP_STREAM2 : AUX_DATA_GNSS_TIMESTAMP;
    // A missing time stamp is reported through the record, reset to {false, 0}, and not through
    // the status.
    if (ReadAuxData<GNSSTimeStampAuxData>(*_auxMonitor, kind, out) != Status::kOk) *out = {false, 0};
    return Status::kOk;
}

// Only the message queue of the chosen stream is purged; time stamps are not asked for here.
ReturnStatus cDataManager::PurgeGNSSData(int stream) {
    if (!_auxMonitor) return kNoMonitor;
    _auxMonitor->PurgeAuxData(stream == 1 ? AUX_DATA_GNSS_MESSAGE_STREAM2 : AUX_DATA_GNSS_MESSAGE);
    return Status::kOk;
}

ReturnStatus cDataManager::ReadAllAuxData(AUX_DATA_BatteryStatus* battery, AUX_DATA_GNSSMessage* gnssMessage,
                                          AUX_DATA_GNSSTimeStamp* gnssTimeStamp, AUX_DATA_Temperature* temperature,
                                          AUX_DATA_ADCDataBlock* adcBlock) {
    if (!_auxMonitor) return kNoMonitor;
    // All five pointers are checked before the first read, so a null one costs the caller no
    // queued item.
    if (battery == nullptr || gnssMessage == nullptr || gnssTimeStamp == nullptr || temperature == nullptr ||
        adcBlock == nullptr) {
        return Status::kParameterError;
    }
    const ReturnStatus status = ReadBatteryAuxData(battery);
    // The battery item is the required one: without it the call ends with 3502 and the other four
    // kinds are not taken from their queues.
    if (status != Status::kOk) return status;
    // Each record stays as the caller passed it when there is no such item.
    ReadAuxData<GNSSMessageAuxData>(*_auxMonitor, AUX_DATA_GNSS_MESSAGE, gnssMessage);
    ReadAuxData<GNSSTimeStampAuxData>(*_auxMonitor, AUX_DATA_GNSS_TIMESTAMP, gnssTimeStamp);
    ReadAuxData<TemperatureAuxData>(*_auxMonitor, AUX_DATA_TEMPERATURE, temperature);
    ReadAuxData<ADCAuxData>(*_auxMonitor, AUX_DATA_ADC_DIAGNOSTICS, adcBlock);
    // Status 0 vouches for the battery record alone; a caller who must know whether another record
    // was filled has to preset it.
    return Status::kOk;
}

ReturnStatus cDataManager::StartAuxMonitoring() {
    if (!_auxMonitor) return kNoMonitor;
    _auxMonitor->StartMonitoring();
    return Status::kOk;
}

// The read methods test only that the monitor exists, not whether monitoring is running, so they
// can still be called after this.
ReturnStatus cDataManager::StopAuxMonitoring() {
    if (!_auxMonitor) return kNoMonitor;
    _auxMonitor->StopMonitoring();
    return Status::kOk;
}

}  // namespace OXV_API
