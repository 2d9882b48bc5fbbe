#pragma once

#include <cstdint>
#include <string>

#include "device/DataManager.h"
#include "usb/USBController.h"
#include "oxv/Types.h"

// The exported records; the device object has internal records of the same names in OXV_API.
struct FREQREF_USER_INFO;
struct IQHeader;
struct sAutoSteppingInfo;

// The device-object operations the exported functions reach through the measurement manager,
// the USB controller, the producer or a conversion of an exported record, in one place. Each
// forwards to the operation it stands for. The exported functions call only these and the
// device object's own operations, so a change of where an operation lives changes this file
// alone.
//
// Threads: called on the callers' threads, like the exported functions; the process-wide
// values here are atomics.
namespace OXV_API::link {

// ---- the device object's lifetime as the exported functions drive it ----
// Whether a device object exists (connected or not).
bool DeviceExists();
// create(simulation, no parameters) / destroy(); DestroyDevice does nothing without one.
void CreateDevice(bool simulation);
// A simulated device object that replays a recording (none must exist).
void CreatePlaybackDevice(const StreamingParameters& parameters);
// Unreachable to new leases first (cDataManager::destroy), then deleted once those in flight end.
void DestroyDevice();
// A lifecycle call's set-up of the device object (connect, reset, playback open, simulation
// mode): for its lifetime the calls that hold a lease (getters, data reads, read-backs) reach
// no device object and answer 101 "Not Connected"; at its end they reach the object the set-up
// left, if any. The leases in flight keep the object they reached until they end.
class SetUpScope {
public:
    SetUpScope();
    ~SetUpScope();
    SetUpScope(const SetUpScope&) = delete;
    SetUpScope& operator=(const SetUpScope&) = delete;
};

// ---- search and connection ----
ReturnStatus Search(bool playback, cUSBController::DeviceList& devices);
ReturnStatus Connect(cDataManager& dm, int index, bool preset);
ReturnStatus Preset(cDataManager& dm);
ReturnStatus Disconnect(cDataManager& dm);
ReturnStatus Reboot(cDataManager& dm, int index);
ReturnStatus ResetDeviceOnConnect(cDataManager& dm, int index, bool* required);
ReturnStatus SetAllocateConsumerBuffersAtConstruction(cDataManager& dm, bool enable);

// ---- the measurement manager's run control and acquisition settings ----
ReturnStatus MeasRun(cDataManager& dm, RunStartMode mode);
ReturnStatus MeasStop(cDataManager& dm);
ReturnStatus MeasSetCenterFreq(cDataManager& dm, double hz);
ReturnStatus MeasSetCenterFreqInternal(cDataManager& dm, double hz);
ReturnStatus MeasGetCenterFreq(cDataManager& dm, double* hz);
ReturnStatus MeasSetIQBandwidth(cDataManager& dm, double hz);
ReturnStatus MeasGetIQBandwidth(cDataManager& dm, double* hz);
ReturnStatus MeasSetIQRecordLength(cDataManager& dm, std::int64_t samples);
ReturnStatus MeasGetIQRecordLength(cDataManager& dm, std::int64_t* samples);

// ---- run state, limits and settings ----
ReturnStatus GetRunState(cDataManager& dm, std::int32_t* runMode);
ReturnStatus GetTunedCenterFreq(cDataManager& dm, double* hz);
ReturnStatus GetMaxCenterFreq(cDataManager& dm, double* hz);
ReturnStatus GetMinCenterFreq(cDataManager& dm, double* hz);
ReturnStatus GetCenterFrequencyAtSampledIF(cDataManager& dm, double* hz);
ReturnStatus SetNarrowFilterSelect(cDataManager& dm, bool on);
ReturnStatus GetNarrowFilterSelect(cDataManager& dm, bool* on);
ReturnStatus GetExternalRefFrequency(cDataManager& dm, double* hz);
ReturnStatus GetMaxSpan(cDataManager& dm, double* hz);
ReturnStatus GetMinSpan(cDataManager& dm, double* hz);
ReturnStatus GetIQSampleRate(cDataManager& dm, double* rate);
ReturnStatus GetMaxAcquisitionSamples(cDataManager& dm, std::uint32_t* samples);
ReturnStatus IQBlockIQStreamEnable(cDataManager& dm, bool enable);
// The device object's header of the last record, as the exported record.
ReturnStatus GetIQHeader(cDataManager& dm, ::IQHeader* header);
// The stepped IQ configuration, handed to the device object's SweptIQSetConfig between two
// spectrum traces (a trace under way keeps the list it started with); 3004 when that trace
// stalls.
ReturnStatus SweptIQSetConfig(cDataManager& dm, bool enable, ::sAutoSteppingInfo* info);

// ---- frequency reference and GNSS correction ----
ReturnStatus DecodeFreqRefUserSettingString(cDataManager& dm, const char* text, FREQREF_USER_INFO* info);
ReturnStatus SetFreqRefUserSetting(cDataManager& dm, const char* text);
ReturnStatus GetFreqRefUserSetting(cDataManager& dm, char* text);
ReturnStatus SetValueRefOscDac(cDataManager& dm, std::uint32_t value);
ReturnStatus GetValueRefOscDac(cDataManager& dm, std::uint32_t* value);
ReturnStatus SetModeGnssFreqRefCorrection(cDataManager& dm, std::int32_t mode);
ReturnStatus GetModeGnssFreqRefCorrection(cDataManager& dm, std::int32_t* mode);
ReturnStatus GetStatusGnssFreqRefCorrection(cDataManager& dm, std::int32_t* state, std::int32_t* quality);
ReturnStatus GetStatusGnssFreqRefCorrectionOffset(cDataManager& dm, double* first, double* second);
ReturnStatus SetEnableGnssTimeRefAlign(cDataManager& dm, bool enable);
ReturnStatus GetEnableGnssTimeRefAlign(cDataManager& dm, bool* enable);
ReturnStatus GetStatusGnssTimeRefAlign(cDataManager& dm, bool* aligned);

// ---- trigger ----
ReturnStatus GetTriggerMode(cDataManager& dm, TriggerMode* mode);
ReturnStatus SetTriggerSource(cDataManager& dm, TriggerSource source);
ReturnStatus GetTriggerSource(cDataManager& dm, TriggerSource* source);
ReturnStatus SetTriggerTransition(cDataManager& dm, TriggerTransition transition);
ReturnStatus GetTriggerTransition(cDataManager& dm, TriggerTransition* transition);
ReturnStatus SetIFPowerTriggerLevel(cDataManager& dm, double dBm);
ReturnStatus GetIFPowerTriggerLevel(cDataManager& dm, double* dBm);
ReturnStatus GetTriggerPositionPercent(cDataManager& dm, double* percent);
ReturnStatus ForceTrigger(cDataManager& dm);
ReturnStatus SetTriggerTime(cDataManager& dm, std::int64_t sec, std::uint64_t nsec, std::uint64_t repeatNsec);
ReturnStatus GetTriggerTime(cDataManager& dm, std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* repeatNsec);

// ---- reference time ----
ReturnStatus SetReferenceTime(cDataManager& dm, std::int64_t sec, std::uint64_t nsec, std::uint64_t timestamp,
                              std::int32_t source);
ReturnStatus GetReferenceTime(cDataManager& dm, std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp);
ReturnStatus GetCurrentTime(cDataManager& dm, std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp);
ReturnStatus GetTimeFromTimestamp(cDataManager& dm, std::uint64_t timestamp, std::int64_t* sec, std::uint64_t* nsec);
ReturnStatus GetTimestampFromTime(cDataManager& dm, std::int64_t sec, std::uint64_t nsec, std::uint64_t* timestamp);
ReturnStatus GetTimestampRate(cDataManager& dm, std::uint64_t* rate);
ReturnStatus GetReferenceTimeSource(cDataManager& dm, std::int32_t* source);
ReturnStatus GetIntervalSinceRefTimeSet(cDataManager& dm, double* seconds);

// ---- frame footers and the producer's statistics ----
ReturnStatus GetFooterEventInfo(cDataManager& dm, int kind, bool* occurred, std::uint64_t* timestamp);
ReturnStatus GetGNSSDataFromDataStream(cDataManager& dm, int* length, const char** text);
ReturnStatus FrameStatsEnable(cDataManager& dm, int control);
ReturnStatus FrameStatsReset(cDataManager& dm);
// Writes nothing and gives 0 counts while the statistics are disabled.
ReturnStatus FrameStatsGetData(cDataManager& dm, int* counts, std::uint32_t* counters, std::uint64_t* stamps,
                               std::int64_t* times);
// Writes the statistics text (at most 999 characters, terminated) into text[1000].
inline constexpr std::size_t kFrameStatsTextCapacity = 1000;
ReturnStatus FrameStatsGetString(cDataManager& dm, char* text);

// ---- identity, log, configuration file, power ----
ReturnStatus GetMFCSerialNumber(cDataManager& dm, std::string* serial);
void SetHwConfigFileEnable(cDataManager& dm, bool enable);
void EnableLogging(cDataManager& dm, bool enable);
ReturnStatus GetLog(cDataManager& dm, char* buffer, int size);
// Whether the device object monitors aux data (larger series); false on the compact series.
bool AuxMonitorPresent(cDataManager& dm);
// The first seven words of the last battery status item (3502 when none has arrived).
ReturnStatus ReadBatteryStatus(cDataManager& dm, std::uint16_t words[7]);

// ---- the IQ-block consumer's process-wide buffer time (seconds, already within 1 to 9) ----
void SetIQBlockBufferTime(double seconds);
double GetIQBlockBufferTime();

}  // namespace OXV_API::link
