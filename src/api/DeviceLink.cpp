// Operations that the exported functions reach and that their owners do not provide yet
// answer 9901 "Command is not supported by this instrument." here, as the device object's base
// does; the rest forward one to one.

#include "api/DeviceLink.h"

#include <atomic>

#include "api/StatusCodes.h"

namespace OXV_API::link {

namespace {

constexpr ReturnStatus kNotYet = Status::kNotSupported;

// Set by the exported functions that create and destroy the device object (only they do).
std::atomic<bool> g_deviceExists{false};
std::atomic<double> g_iqBlockBufferTime{2.25};

}  // namespace

// ---- lifetime ----

bool DeviceExists() { return g_deviceExists.load(); }

void CreateDevice(bool simulation) {
    if (g_deviceExists.load()) {
        return;
    }
    cDataManager::create(simulation, nullptr);
    g_deviceExists = true;
}

void DestroyDevice() {
    cDataManager::destroy();
    g_deviceExists = false;
}

// ---- search and connection ----

ReturnStatus Search(bool, cUSBController::DeviceList&) { return kNotYet; }
ReturnStatus Connect(cDataManager&, int, bool) { return kNotYet; }
ReturnStatus Preset(cDataManager&) { return kNotYet; }
ReturnStatus Disconnect(cDataManager&) { return Status::kOk; }
ReturnStatus Reboot(cDataManager&, int) { return kNotYet; }
ReturnStatus ResetDeviceOnConnect(cDataManager&, int, bool*) { return kNotYet; }
ReturnStatus SetAllocateConsumerBuffersAtConstruction(cDataManager&, bool) { return kNotYet; }

// ---- measurement manager: without a software measurement it hands each request to the
// device object unchanged, which is what these do until it exists ----

ReturnStatus MeasRun(cDataManager& dm, RunStartMode mode) { return dm.Run(mode); }
ReturnStatus MeasStop(cDataManager& dm) { return dm.Stop(); }
ReturnStatus MeasSetCenterFreq(cDataManager& dm, double hz) { return dm.SetCenterFreqUser(hz); }
ReturnStatus MeasSetCenterFreqInternal(cDataManager& dm, double hz) { return dm.SetCenterFreqInternal(hz); }
ReturnStatus MeasGetCenterFreq(cDataManager& dm, double* hz) { return dm.GetCenterFreq(hz); }
ReturnStatus MeasSetIQBandwidth(cDataManager& dm, double hz) { return dm.SetIQBandwidth(hz); }
ReturnStatus MeasGetIQBandwidth(cDataManager& dm, double* hz) { return dm.GetIQBandwidth(hz); }
ReturnStatus MeasSetIQRecordLength(cDataManager& dm, std::int64_t samples) { return dm.SetIQRecordLength(samples); }
ReturnStatus MeasGetIQRecordLength(cDataManager& dm, std::int64_t* samples) { return dm.GetIQRecordLength(samples); }

// ---- run state, limits and settings ----

ReturnStatus GetRunState(cDataManager&, std::int32_t*) { return kNotYet; }
ReturnStatus GetTunedCenterFreq(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetMaxCenterFreq(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetMinCenterFreq(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetCenterFrequencyAtSampledIF(cDataManager&, double*) { return kNotYet; }
ReturnStatus SetNarrowFilterSelect(cDataManager&, bool) { return kNotYet; }
ReturnStatus GetNarrowFilterSelect(cDataManager&, bool*) { return kNotYet; }
ReturnStatus GetExternalRefFrequency(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetMaxSpan(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetMinSpan(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetIQSampleRate(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetMaxAcquisitionSamples(cDataManager&, std::uint32_t*) { return kNotYet; }
ReturnStatus IQBlockIQStreamEnable(cDataManager&, bool) { return kNotYet; }

// ---- frequency reference and GNSS correction ----

ReturnStatus DecodeFreqRefUserSettingString(cDataManager&, const char*, FREQREF_USER_INFO*) { return kNotYet; }
ReturnStatus SetFreqRefUserSetting(cDataManager&, const char*) { return kNotYet; }
ReturnStatus GetFreqRefUserSetting(cDataManager&, char*) { return kNotYet; }
ReturnStatus SetValueRefOscDac(cDataManager&, std::uint32_t) { return kNotYet; }
ReturnStatus GetValueRefOscDac(cDataManager&, std::uint32_t*) { return kNotYet; }
ReturnStatus SetModeGnssFreqRefCorrection(cDataManager&, std::int32_t) { return kNotYet; }
ReturnStatus GetModeGnssFreqRefCorrection(cDataManager&, std::int32_t*) { return kNotYet; }
ReturnStatus GetStatusGnssFreqRefCorrection(cDataManager&, std::int32_t*, std::int32_t*) { return kNotYet; }
ReturnStatus GetStatusGnssFreqRefCorrectionOffset(cDataManager&, double*, double*) { return kNotYet; }
ReturnStatus SetEnableGnssTimeRefAlign(cDataManager&, bool) { return kNotYet; }
ReturnStatus GetEnableGnssTimeRefAlign(cDataManager&, bool*) { return kNotYet; }
ReturnStatus GetStatusGnssTimeRefAlign(cDataManager&, bool*) { return kNotYet; }

// ---- trigger ----

ReturnStatus GetTriggerMode(cDataManager&, TriggerMode*) { return kNotYet; }
ReturnStatus SetTriggerSource(cDataManager&, TriggerSource) { return kNotYet; }
ReturnStatus GetTriggerSource(cDataManager&, TriggerSource*) { return kNotYet; }
ReturnStatus SetTriggerTransition(cDataManager&, TriggerTransition) { return kNotYet; }
ReturnStatus GetTriggerTransition(cDataManager&, TriggerTransition*) { return kNotYet; }
ReturnStatus SetIFPowerTriggerLevel(cDataManager&, double) { return kNotYet; }
ReturnStatus GetIFPowerTriggerLevel(cDataManager&, double*) { return kNotYet; }
ReturnStatus GetTriggerPositionPercent(cDataManager&, double*) { return kNotYet; }
ReturnStatus ForceTrigger(cDataManager&) { return kNotYet; }
ReturnStatus SetTriggerTime(cDataManager&, std::int64_t, std::uint64_t, std::uint64_t) { return kNotYet; }
ReturnStatus GetTriggerTime(cDataManager&, std::int64_t*, std::uint64_t*, std::uint64_t*) { return kNotYet; }

// ---- reference time ----

ReturnStatus SetReferenceTime(cDataManager&, std::int64_t, std::uint64_t, std::uint64_t, std::int32_t) {
    return kNotYet;
}
ReturnStatus GetReferenceTime(cDataManager&, std::int64_t*, std::uint64_t*, std::uint64_t*) { return kNotYet; }
ReturnStatus GetCurrentTime(cDataManager&, std::int64_t*, std::uint64_t*, std::uint64_t*) { return kNotYet; }
ReturnStatus GetTimeFromTimestamp(cDataManager&, std::uint64_t, std::int64_t*, std::uint64_t*) { return kNotYet; }
ReturnStatus GetTimestampFromTime(cDataManager&, std::int64_t, std::uint64_t, std::uint64_t*) { return kNotYet; }
ReturnStatus GetTimestampRate(cDataManager&, std::uint64_t*) { return kNotYet; }
ReturnStatus GetReferenceTimeSource(cDataManager&, std::int32_t*) { return kNotYet; }
ReturnStatus GetIntervalSinceRefTimeSet(cDataManager&, double*) { return kNotYet; }

// ---- frame footers and statistics ----

ReturnStatus GetFooterEventInfo(cDataManager&, int, bool*, std::uint64_t*) { return kNotYet; }
ReturnStatus GetGNSSDataFromDataStream(cDataManager&, int*, const char**) { return kNotYet; }
ReturnStatus FrameStatsEnable(cDataManager&, int) { return kNotYet; }
ReturnStatus FrameStatsReset(cDataManager&) { return kNotYet; }
ReturnStatus FrameStatsGetData(cDataManager&, int*, std::uint32_t*, std::uint64_t*, std::int64_t*) { return kNotYet; }
ReturnStatus FrameStatsGetString(cDataManager&, char*) { return kNotYet; }

// ---- identity, log, configuration file, power ----

ReturnStatus GetMFCSerialNumber(cDataManager& dm, std::string* serial) {
    cUSBController* usb = dm.getUSBController();
    if (usb == nullptr) {
        return Status::kNotConnected;
    }
    return usb->GetMFCSerialNumber(*serial);
}

// The configuration file that holds the override switch comes with the hardware override
// files; until then there is nothing to switch.
void SetHwConfigFileEnable(cDataManager&, bool) {}
// The library keeps no log: both are the device object's no-operations.
void EnableLogging(cDataManager&, bool) {}
ReturnStatus GetLog(cDataManager&, char*, int) { return Status::kOk; }

// Only the larger series monitors aux data.
bool AuxMonitorPresent(cDataManager&) { return false; }
ReturnStatus ReadBatteryStatus(cDataManager&, std::uint16_t*) { return Status::kNotSupported; }

// ---- IQ-block buffer time ----

void SetIQBlockBufferTime(double seconds) { g_iqBlockBufferTime = seconds; }
double GetIQBlockBufferTime() { return g_iqBlockBufferTime.load(); }

}  // namespace OXV_API::link
