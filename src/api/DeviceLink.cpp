// The device-object operations the exported functions reach, each forwarding to the device
// object, its measurement manager, its USB controller or the producer; where the exported
// record differs from the internal one, the conversion is here.

#include "api/DeviceLink.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "acquisition/IQConsumer.h"
#include "acquisition/IQConsumerInterface.h"
#include "acquisition/Producer.h"
#include "base/StatusCodes.h"
#include "measurements/MeasurementManager.h"
#include "measurements/swept/IQSwept.h"
#include "hw/GNSSHandler.h"
#include "oxv/Config.h"
#include "oxv/IQBlock.h"

namespace OXV_API::link {

namespace {

// Set by the exported functions that create and destroy the device object (only they do).
std::atomic<bool> g_deviceExists{false};

}  // namespace

// ---- lifetime ----

bool DeviceExists() { return g_deviceExists.load() && cDataManager::exists(); }

// Does nothing when the flag is already set, so an existing object keeps the mode it was created
// with, playback included. The caller gets no sign of that; to change the mode, DestroyDevice has
// to come first.
void CreateDevice(bool simulation) {
    if (g_deviceExists.load()) {
        return;
    }
    // The flag is set only after create returns. If create throws, the flag stays false and a
    // later call can try again.
    cDataManager::create(simulation, nullptr, cDataManager::Reachable::AfterSetUp);
    g_deviceExists = true;
}

// Takes the same path as CreateDevice with simulation fixed to true and a parameter pointer in
// place of null. Both share the one flag, so whichever runs first wins until DestroyDevice.
void CreatePlaybackDevice(const StreamingParameters& parameters) {
    if (g_deviceExists.load()) {
        return;
    }
    cDataManager::create(true, &parameters, cDataManager::Reachable::AfterSetUp);
    g_deviceExists = true;
}

// The object goes first and the flag last. Until destroy has returned, both create functions still
// see the flag and return early, so they cannot start a second object during the teardown.
// DeviceExists needs the flag and cDataManager::exists() together, so it may answer false before
// the flag is cleared.
void DestroyDevice() {
    cDataManager::destroy();
    g_deviceExists = false;
}

// Pairs the two calls through object lifetime, so reachability comes back on every way out of the
// enclosing block, early returns and exceptions included. Hold it in a named local: an unnamed
// temporary would be destroyed at the end of its own statement and cover nothing.
SetUpScope::SetUpScope() { cDataManager::MakeUnreachable(); }
SetUpScope::~SetUpScope() { cDataManager::MakeReachable(); }

// ---- search and connection ----

ReturnStatus Search(bool playback, cUSBController::DeviceList& devices) { return cDataManager::Search(playback, devices); }
ReturnStatus Connect(cDataManager& dm, int index, bool preset) { return dm.Connect(index, preset); }
ReturnStatus Preset(cDataManager& dm) { return dm.Preset(); }
ReturnStatus Disconnect(cDataManager& dm) { return dm.Disconnect(); }
ReturnStatus Reboot(cDataManager& dm, int index) { return dm.Reboot(index); }
ReturnStatus ResetDeviceOnConnect(cDataManager& dm, int index, bool* required) {
    return dm.ResetDeviceOnConnect(index, required);
}
// Only stores a flag in the consumer core. Nothing is allocated here and there is no failure path,
// hence the constant kOk.
ReturnStatus SetAllocateConsumerBuffersAtConstruction(cDataManager& dm, bool enable) {
    dm.ConsumerCore().allocateBuffersAtConstruction = enable;
    return Status::kOk;
}

// ---- measurement manager: without a software measurement it hands each request to the
// device object unchanged ----

ReturnStatus MeasRun(cDataManager& dm, RunStartMode mode) { return dm.getMeasurementManager()->Run(mode); }
ReturnStatus MeasStop(cDataManager& dm) { return dm.getMeasurementManager()->Stop(); }
ReturnStatus MeasSetCenterFreq(cDataManager& dm, double hz) { return dm.getMeasurementManager()->SetCenterFreq(hz); }
ReturnStatus MeasSetCenterFreqInternal(cDataManager& dm, double hz) {
    return dm.getMeasurementManager()->SetCenterFreqInternal(hz);
}
ReturnStatus MeasGetCenterFreq(cDataManager& dm, double* hz) { return dm.getMeasurementManager()->GetCenterFreq(hz); }
ReturnStatus MeasSetIQBandwidth(cDataManager& dm, double hz) { return dm.getMeasurementManager()->SetIQBandwidth(hz); }
ReturnStatus MeasGetIQBandwidth(cDataManager& dm, double* hz) {
    return dm.getMeasurementManager()->GetIQBandwidth(hz);
}
ReturnStatus MeasSetIQRecordLength(cDataManager& dm, std::int64_t samples) {
    return dm.getMeasurementManager()->SetIQRecordLength(samples);
}
ReturnStatus MeasGetIQRecordLength(cDataManager& dm, std::int64_t* samples) {
    return dm.getMeasurementManager()->GetIQRecordLength(samples);
}

// ---- run state, limits and settings ----

// The USB controller's run state: whether its producer transfers frames.
ReturnStatus GetRunState(cDataManager& dm, std::int32_t* runMode) {
    cUSBController* usb = dm.getUSBController();
    // Without a controller *runMode is left as the caller had it, so the caller must look at the
    // status before using it.
    if (usb == nullptr) return Status::kNotConnected;
    *runMode = usb->GetRunState() ? 1 : 0;
    return Status::kOk;
}
// This and the plain forwards after it pass output pointers on unchecked; what a null pointer
// leads to is decided by the device object, not here.
ReturnStatus GetTunedCenterFreq(cDataManager& dm, double* hz) { return dm.GetTunedCenterFreq(hz); }
ReturnStatus GetMaxCenterFreq(cDataManager& dm, double* hz) { return dm.GetMaxCenterFreq(hz); }
ReturnStatus GetMinCenterFreq(cDataManager& dm, double* hz) { return dm.GetMinCenterFreq(hz); }
ReturnStatus GetCenterFrequencyAtSampledIF(cDataManager& dm, double* hz) { return dm.GetCenterFrequencyAtSampledIF(hz); }
ReturnStatus SetNarrowFilterSelect(cDataManager& dm, bool on) { return dm.SetNarrowFilterSelect(on); }
ReturnStatus GetNarrowFilterSelect(cDataManager& dm, bool* on) { return dm.GetNarrowFilterSelect(on); }
ReturnStatus GetExternalRefFrequency(cDataManager& dm, double* hz) { return dm.GetExternalRefFrequency(hz); }
ReturnStatus GetMaxSpan(cDataManager& dm, double* hz) { return dm.GetMaxSpan(hz); }
ReturnStatus GetMinSpan(cDataManager& dm, double* hz) { return dm.GetMinSpan(hz); }
ReturnStatus GetIQSampleRate(cDataManager& dm, double* rate) { return dm.GetIQSampleRate(rate); }
ReturnStatus GetMaxAcquisitionSamples(cDataManager& dm, std::uint32_t* samples) {
    return dm.GetMaxAcquisitionSamples(samples);
}
ReturnStatus IQBlockIQStreamEnable(cDataManager& dm, bool enable) { return dm.IQStreamEnable(enable); }
// The leading :: selects the exported record. Inside this namespace a bare IQHeader would name the
// internal one, which has the same name but different field names.
ReturnStatus GetIQHeader(cDataManager& dm, ::IQHeader* header) {
    OXV_API::IQHeader internal;
    const ReturnStatus status = dm.GetIQHeader(&internal);
    // Returning before the copy keeps the caller's record untouched on failure, so it never
    // receives fields of an unfilled internal header.
    if (status != Status::kOk) return status;
    // Copied field by field because the names differ between the records: trigger1Index becomes
    // triggerIndex and trigger2Index becomes secondaryIndex. A field added to the exported record
    // needs its own line here.
    header->centerFreq = internal.centerFrequency;
    header->bandwidth = internal.iqBandwidth;
    header->acqFlags = internal.acqFlags;
    header->timestamp = internal.timestamp;
    header->frameCounter = internal.frameCounter;
    header->triggerIndex = internal.trigger1Index;
    header->secondaryIndex = internal.trigger2Index;
    header->timeSyncIndex = internal.timeSyncIndex;
    return Status::kOk;
}
// The exported record's flag is the new-list flag of the device object's record; the caller
// checked the count and the arrays. A spectrum trace under way steps through the device's
// stepped configuration: the change waits for its end (MeasurementManager::AtTraceBoundary).
ReturnStatus SweptIQSetConfig(cDataManager& dm, bool enable, ::sAutoSteppingInfo* info) {
    // The count is signed in the exported record and unsigned in the internal one. Without this
    // test a count of -1 would turn into 4294967295 in the cast below. Testing before
    // BetweenTraces also means a bad count is answered without waiting for a trace. A count of 0
    // passes.
    if (info != nullptr && info->count < 0) return Status::kParameterError;
    // The lambda captures enable and info by reference, so it has to run before this function
    // returns; it must not be queued for later.
    return dm.BetweenTraces([&]() -> ReturnStatus {
        // A null info is a valid request: enable is passed on alone, with no step list.
        if (info == nullptr) return dm.SweptIQSetConfig(enable, nullptr);
        OXV_API::sAutoSteppingInfo steps;
        steps.newList = info->enabled;
        steps.count = static_cast<std::uint32_t>(info->count);
        // Only the array pointers are handed over, no elements are copied here, so the caller's
        // arrays must stay valid throughout the call, including the wait for a trace to end.
        steps.frequencies = info->centerFrequencies;
        steps.bandwidths = info->iqBandwidths;
        return dm.SweptIQSetConfig(enable, &steps);
    });
}

// ---- frequency reference and GNSS correction ----

ReturnStatus DecodeFreqRefUserSettingString(cDataManager& dm, const char* text, FREQREF_USER_INFO* info) {
    return dm.CONFIG_DecodeFreqRefUserSettingString(text, info);
}

ReturnStatus SetFreqRefUserSetting(cDataManager& dm, const char* text) { return dm.CONFIG_SetFreqRefUserSetting(text); }

// The exported function's buffer is documented as FREQREF_USER_SETTING_LEN characters.
ReturnStatus GetFreqRefUserSetting(cDataManager& dm, char* text) {
    return dm.CONFIG_GetFreqRefUserSetting(text, FREQREF_USER_SETTING_LEN);
}
ReturnStatus SetValueRefOscDac(cDataManager& dm, std::uint32_t value) {
    dm.SetRefOscDac(value);
    return Status::kOk;  // whatever the driver reported
}

ReturnStatus GetValueRefOscDac(cDataManager& dm, std::uint32_t* value) {
    if (value == nullptr) return Status::kParameterError;
    *value = dm.GetRefOscDac(false);
    return Status::kOk;
}

// Translates the exported mode to the device's control value, which is one lower: modes 2, 3 and 4
// become 1, 2 and 3. Mode 0 is refused before the device is asked. Other unknown modes, such as 1
// or 7, reach the switch only when the control was read successfully and is not 0, so a read
// failure is reported ahead of the bad mode.
ReturnStatus SetModeGnssFreqRefCorrection(cDataManager& dm, std::int32_t mode) {
    if (mode == 0) return Status::kParameterError;
    std::int32_t control = 0;
    // Reads the current control first, because this function may only change the mode of a
    // correction that is already on; it can neither switch it on nor off.
    const ReturnStatus status = dm.GNSS_GetEnableFreqRefCorrection(&control);
    if (status != Status::kOk) return status;
    // Correction off: GNSS is not the selected source, so there is no mode to choose.
    if (control == 0) return Status::kParameterError;
    switch (mode) {
        case 2: return dm.GNSS_SetEnableFreqRefCorrection(1);
        case 3: return dm.GNSS_SetEnableFreqRefCorrection(2);
        case 4: return dm.GNSS_SetEnableFreqRefCorrection(3);
        default: return Status::kParameterError;
    }
}

// The reverse of SetModeGnssFreqRefCorrection. The device's status is returned as it came, after
// the conversion, and control starts at 0 so that a read that fails without writing it yields mode
// 0.
ReturnStatus GetModeGnssFreqRefCorrection(cDataManager& dm, std::int32_t* mode) {
    if (mode == nullptr) return Status::kParameterError;
    *mode = 0;
    std::int32_t control = 0;
    const ReturnStatus status = dm.GNSS_GetEnableFreqRefCorrection(&control);
    // Indexed by the control value: 0 gives 0, 1 gives 2, 2 gives 3 and 3 gives 4. Mode 1 is never
    // reported. Keep the table in step with the switch in the setter.
    static constexpr std::int32_t kModeOfControl[4] = {0, 2, 3, 4};
    // The range test protects the table index. A control outside 0 to 3, say 5, leaves *mode at
    // the 0 set above.
    if (control >= 0 && control <= 3) *mode = kModeOfControl[control];
    return status;
}

// Either output may be null here, and the ones given are cleared before the handler is looked up,
// so they are defined even when kGnssNotEnabled is returned. The original pointers, null included,
// then go on to the handler.
ReturnStatus GetStatusGnssFreqRefCorrection(cDataManager& dm, std::int32_t* state, std::int32_t* quality) {
    if (state != nullptr) *state = 0;
    if (quality != nullptr) *quality = 0;
    GNSSHandler* handler = dm.getGNSSHandler();
    if (handler == nullptr) return Status::kGnssNotEnabled;
    handler->GetStatusFreqRefCorrection(state, quality);
    return Status::kOk;
}

ReturnStatus GetStatusGnssFreqRefCorrectionOffset(cDataManager& dm, double* frequency, double* phase) {
    // Preset before the handler lookup, so a caller that gets kGnssNotEnabled finds -1e13 and not
    // a 0 that could pass for a real offset.
    if (frequency != nullptr) *frequency = -1e13;
    if (phase != nullptr) *phase = -1e13;
    GNSSHandler* handler = dm.getGNSSHandler();
    if (handler == nullptr) return Status::kGnssNotEnabled;
    handler->GetStatusFreqRefCorrectionOffset(frequency, phase);
    return Status::kOk;
}

ReturnStatus SetEnableGnssTimeRefAlign(cDataManager& dm, bool enable) {
    GNSSHandler* handler = dm.getGNSSHandler();
    if (handler == nullptr) return Status::kGnssNotEnabled;
    handler->SetEnableTimeRefAlign(enable);
    return Status::kOk;
}

ReturnStatus GetEnableGnssTimeRefAlign(cDataManager& dm, bool* enable) {
    // A null pointer is refused here, unlike in the two status functions above, since this
    // function has just one output and nothing to report without it.
    if (enable == nullptr) return Status::kParameterError;
    *enable = false;
    GNSSHandler* handler = dm.getGNSSHandler();
    if (handler == nullptr) return Status::kGnssNotEnabled;
    handler->GetEnableTimeRefAlign(enable);
    return Status::kOk;
}

ReturnStatus GetStatusGnssTimeRefAlign(cDataManager& dm, bool* aligned) {
    if (aligned == nullptr) return Status::kParameterError;
    *aligned = false;
    GNSSHandler* handler = dm.getGNSSHandler();
    if (handler == nullptr) return Status::kGnssNotEnabled;
    handler->GetStatusTimeRefAlign(aligned);
    return Status::kOk;
}

// ---- trigger ----

ReturnStatus GetTriggerMode(cDataManager& dm, TriggerMode* mode) { return dm.GetTriggerMode(mode); }
ReturnStatus SetTriggerSource(cDataManager& dm, TriggerSource source) { return dm.SetTriggerSource(source); }
ReturnStatus GetTriggerSource(cDataManager& dm, TriggerSource* source) { return dm.GetTriggerSource(source); }
ReturnStatus SetTriggerTransition(cDataManager& dm, TriggerTransition transition) {
    return dm.SetTriggerTransition(transition);
}
ReturnStatus GetTriggerTransition(cDataManager& dm, TriggerTransition* transition) {
    return dm.GetTriggerTransition(transition);
}
ReturnStatus SetIFPowerTriggerLevel(cDataManager& dm, double dBm) { return dm.SetIFPowerTriggerLevel(dBm); }
ReturnStatus GetIFPowerTriggerLevel(cDataManager& dm, double* dBm) { return dm.GetIFPowerTriggerLevel(dBm); }
ReturnStatus GetTriggerPositionPercent(cDataManager& dm, double* percent) { return dm.GetTriggerPositionPercent(percent); }
ReturnStatus ForceTrigger(cDataManager& dm) { return dm.ForceTrigger(); }
ReturnStatus SetTriggerTime(cDataManager& dm, std::int64_t sec, std::uint64_t nsec, std::uint64_t repeatNsec) {
    return dm.SetTriggerTime(sec, nsec, repeatNsec);
}
ReturnStatus GetTriggerTime(cDataManager& dm, std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* repeatNsec) {
    return dm.GetTriggerTime(sec, nsec, repeatNsec);
}

// ---- reference time ----

ReturnStatus SetReferenceTime(cDataManager& dm, std::int64_t sec, std::uint64_t nsec, std::uint64_t timestamp,
                              std::int32_t source) {
    return dm.REFTIME_SetReferenceTime(sec, nsec, timestamp, source);
}
ReturnStatus GetReferenceTime(cDataManager& dm, std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp) {
    return dm.REFTIME_GetReferenceTime(sec, nsec, timestamp);
}
ReturnStatus GetCurrentTime(cDataManager& dm, std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp) {
    return dm.REFTIME_GetCurrentTime(sec, nsec, timestamp);
}
ReturnStatus GetTimeFromTimestamp(cDataManager& dm, std::uint64_t timestamp, std::int64_t* sec, std::uint64_t* nsec) {
    return dm.REFTIME_GetTimeFromTimestamp(timestamp, sec, nsec);
}
ReturnStatus GetTimestampFromTime(cDataManager& dm, std::int64_t sec, std::uint64_t nsec, std::uint64_t* timestamp) {
    return dm.REFTIME_GetTimestampFromTime(sec, nsec, timestamp);
}
ReturnStatus GetTimestampRate(cDataManager& dm, std::uint64_t* rate) { return dm.REFTIME_GetTimestampRate(rate); }
ReturnStatus GetReferenceTimeSource(cDataManager& dm, std::int32_t* source) { return dm.REFTIME_GetReferenceTimeSource(source); }
ReturnStatus GetIntervalSinceRefTimeSet(cDataManager& dm, double* seconds) {
    return dm.REFTIME_GetIntervalSinceRefTimeSet(seconds);
}

// ---- frame footers and statistics ----

namespace {
// The producer the device object's USB controller owns; null without one.
Producer* ProducerOf(cDataManager& dm) {
    // Both steps can give null, the controller and its producer. Callers fold the two cases into
    // one answer, kNotConnected.
    cUSBController* usb = dm.getUSBController();
    return usb != nullptr ? usb->GetProducer() : nullptr;
}
// Returns the address of the object the producer hands out by reference, so it must not be kept
// beyond the producer's life. The callers below fetch it anew on each call.
ProducerFrameStats* FrameStats(cDataManager& dm) {
    Producer* producer = ProducerOf(dm);
    return producer != nullptr ? &producer->FrameStats() : nullptr;
}
}  // namespace

// Without a producer neither output is written. The kind is passed on unchecked.
ReturnStatus GetFooterEventInfo(cDataManager& dm, int kind, bool* occurred, std::uint64_t* timestamp) {
    Producer* producer = ProducerOf(dm);
    if (producer == nullptr) return Status::kNotConnected;
    *occurred = producer->GetFooterEventInfo(kind, timestamp);
    return Status::kOk;
}

// The producer's return value is the length, and it sets *text itself. No characters are copied
// here, so the caller receives a pointer to storage it does not own.
ReturnStatus GetGNSSDataFromDataStream(cDataManager& dm, int* length, const char** text) {
    Producer* producer = ProducerOf(dm);
    if (producer == nullptr) return Status::kNotConnected;
    *length = producer->GetGNSSDataFromDataStream(text);
    return Status::kOk;
}

// The control is an int and not a bool because it carries more than on and off: FrameStatsReset
// sends -1 through the same path.
ReturnStatus FrameStatsEnable(cDataManager& dm, int control) {
    ProducerFrameStats* stats = FrameStats(dm);
    if (stats == nullptr) return Status::kNotConnected;
    stats->Enable(control);
    return Status::kOk;
}

ReturnStatus FrameStatsReset(cDataManager& dm) { return FrameStatsEnable(dm, -1); }

ReturnStatus FrameStatsGetData(cDataManager& dm, int* counts, std::uint32_t* counters, std::uint64_t* stamps,
                               std::int64_t* times) {
    ProducerFrameStats* stats = FrameStats(dm);
    if (stats == nullptr) return Status::kNotConnected;
    stats->GetData(counts, counters, stamps, times);
    return Status::kOk;
}

ReturnStatus FrameStatsGetString(cDataManager& dm, char* text) {
    ProducerFrameStats* stats = FrameStats(dm);
    if (stats == nullptr) return Status::kNotConnected;
    const std::string summary = stats->GetString();
    // Leaves one place for the terminator. A summary of 1200 characters is cut to 999, with the
    // terminator in text[999]; one of 40 is copied whole and ends at text[40].
    const std::size_t n = std::min<std::size_t>(summary.size(), kFrameStatsTextCapacity - 1);
    // memcpy adds no terminator, so the next line has to. Bytes after it keep their earlier
    // contents.
    std::memcpy(text, summary.data(), n);
    text[n] = '\0';
    return Status::kOk;
}

// ---- identity, log, configuration file, power ----

ReturnStatus GetMFCSerialNumber(cDataManager& dm, std::string* serial) {
    // The controller takes the string by reference, so serial must not be null. Without a
    // controller the string stays unchanged.
    cUSBController* usb = dm.getUSBController();
    if (usb == nullptr) {
        return Status::kNotConnected;
    }
    return usb->GetMFCSerialNumber(*serial);
}

// The hardware-configuration override file of the connected product (nothing to switch before
// a product is set up).
void SetHwConfigFileEnable(cDataManager& dm, bool enable) { dm.DEBUG_SetHwConfigFileEnable(enable); }
// The library keeps no log: the device object's operations do nothing.
void EnableLogging(cDataManager& dm, bool enable) { dm.EnableLogging(enable); }
ReturnStatus GetLog(cDataManager& dm, char* buffer, int size) { return dm.GetLog(buffer, size); }

// Only the larger series monitors aux data.
bool AuxMonitorPresent(cDataManager& dm) { return dm.AuxMonitorPresent(); }
ReturnStatus ReadBatteryStatus(cDataManager& dm, std::uint16_t words[7]) {
    AUX_DATA_BatteryStatus battery{};
    const ReturnStatus status = dm.ReadBatteryAuxData(&battery);
    // The words are written only on success, so a failed read leaves the caller's array as it was.
    if (status != Status::kOk) return status;
    words[0] = battery.statusFlags;
    words[1] = battery.chargeLevel;
    words[2] = battery.batteryStatus;
    // Fills words[3] to words[6] from reserved[0] to reserved[3]. An array parameter is just a
    // pointer, so the 7 in the signature is not enforced and the caller must provide that many
    // elements.
    for (int i = 0; i < 4; ++i) words[3 + i] = battery.reserved[i];
    return Status::kOk;
}

// ---- IQ-block buffer time ----

void SetIQBlockBufferTime(double seconds) { IQConsumer::SetIQRecordMaximumTimeLength(seconds); }
// Getter and setter use static functions of IQConsumer, so neither needs a device object, and the
// value is not tied to one.
double GetIQBlockBufferTime() { return IQConsumer::GetIQRecordMaximumTimeLength(); }

}  // namespace OXV_API::link
