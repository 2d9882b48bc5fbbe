// Bad-argument calls of every exported function of the device, configuration, reference-time,
// trigger and IQ-block families (null pointers, negative and huge counts, NaN, out-of-range
// enumerations), each run with no device object, with a simulated one, connected to an
// emulated compact instrument and replaying a recording. Every call must return a status of the status table and never
// crash; where the library itself refuses the argument the status is 302. Later families add
// their rows to the one table below.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <type_traits>
#include <string>
#include <vector>

#include "CApiStates.h"
#include "api/CalibrationPassThrough.h"
#include "api/CalibrationTable.h"

namespace {

using capi_test::LibraryState;
using capi_test::LibraryStateFixture;

constexpr ReturnStatus kAnyKnown = -1000;  // any status with a text of its own
const double kNaN = std::nan("");

struct BadCall {
    const char* name;
    bool gated;              // 101 before the arguments are looked at when unconnected
    ReturnStatus expected;   // once the call is reached: 302, or kAnyKnown
    std::function<ReturnStatus()> call;
    bool measures = false;   // runs acquisitions: only called where it cannot reach an instrument
};

// Scratch outputs the rows write into (sized for every call that passes one).
struct Scratch {
    double d = 0;
    bool b = false;
    int i = 0;
    int32_t e = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    float samples[2 * 1024] = {};
    float q[1024] = {};
    Cplx32 pairs[1024] = {};
    char text[1000] = {};
    ExternalCorrectionTableType table{true, -3, nullptr, nullptr};
    ExternalCorrectionTableType unbacked{true, 5, nullptr, nullptr};
    double downHz[2] = {2e9, 1e9};
    double upHz[2] = {1e9, 2e9};
    double belowZeroHz[2] = {-1.0, 1e9};
    double db[2] = {1.0, 2.0};
    double nanDb[2] = {1.0, std::nan("")};
    ExternalCorrectionTableType descending{true, 2, downHz, db};
    ExternalCorrectionTableType nanGain{true, 2, upHz, nanDb};
    ExternalCorrectionTableType negative{true, 2, belowZeroHz, db};
    sAutoSteppingInfo negativeSteps{true, -1, nullptr, nullptr};
    sAutoSteppingInfo unbackedSteps{true, 4, nullptr, nullptr};
};

std::vector<BadCall> BadCalls(Scratch& s) {
    const ReturnStatus P = 302;
    return {
        // search and connection
        {"DEVICE_Search(null count)", false, P, [] { return DEVICE_Search(nullptr, nullptr, nullptr, nullptr); }},
        {"DEVICE_SearchW(null count)", false, P, [] { return DEVICE_SearchW(nullptr, nullptr, nullptr, nullptr); }},
        {"DEVICE_SearchInt(null count)", false, P, [] { return DEVICE_SearchInt(nullptr, nullptr, nullptr, nullptr); }},
        {"DEVICE_SearchIntW(null count)", false, P, [] { return DEVICE_SearchIntW(nullptr, nullptr, nullptr, nullptr); }},
        {"Search(null arrays)", false, P, [&s] { return Search(nullptr, nullptr, &s.i); }},
        {"ResetDeviceOnConnect(-1, null)", false, P, [] { return ResetDeviceOnConnect(-1, nullptr); }},
        {"DEVICE_POST_GetEnable(null)", false, P, [] { return DEVICE_POST_GetEnable(nullptr); }},
        {"DEVICE_AllowResetOnError(null)", true, P, [] { return DEVICE_AllowResetOnError(nullptr); }},
        // information
        {"DEVICE_GetAPIVersion(null)", false, P, [] { return DEVICE_GetAPIVersion(nullptr); }},
        {"DEVICE_GetNomenclatureW(null)", false, P, [] { return DEVICE_GetNomenclatureW(nullptr); }},
        {"DEVICE_GetNomenclature(null)", false, P, [] { return DEVICE_GetNomenclature(nullptr); }},
        {"DEVICE_GetFWVersion(null)", false, P, [] { return DEVICE_GetFWVersion(nullptr); }},
        {"DEVICE_GetFPGAVersion(null)", false, P, [] { return DEVICE_GetFPGAVersion(nullptr); }},
        {"DEVICE_GetHWVersion(null)", false, P, [] { return DEVICE_GetHWVersion(nullptr); }},
        {"DEVICE_GetSerialNumber(null)", false, P, [] { return DEVICE_GetSerialNumber(nullptr); }},
        {"DEVICE_GetInfo(null)", true, P, [] { return DEVICE_GetInfo(nullptr); }},
        {"DEVICE_GetMFCFPGAVersion(null)", false, P, [] { return DEVICE_GetMFCFPGAVersion(nullptr); }},
        {"DEVICE_GetMFCHWVersion(null)", false, P, [] { return DEVICE_GetMFCHWVersion(nullptr); }},
        {"DEVICE_GetMFCSerialNumber(null)", false, P, [] { return DEVICE_GetMFCSerialNumber(nullptr); }},
        {"SetMFCSerialNumber(null)", true, P, [] { return SetMFCSerialNumber(nullptr); }},
        {"DEVICE_GetOverTemperatureStatus(null)", true, P, [] { return DEVICE_GetOverTemperatureStatus(nullptr); }},
        {"POWER_GetStatus(null)", true, P, [] { return POWER_GetStatus(nullptr); }},
        // aux status
        {"AUX_DATA_ReadBattery(null)", true, P, [] { return AUX_DATA_ReadBattery(nullptr); }},
        {"AUX_DATA_ReadTemperature(null)", true, P, [] { return AUX_DATA_ReadTemperature(nullptr); }},
        {"AUX_DATA_ReadADC(null)", true, P, [] { return AUX_DATA_ReadADC(nullptr); }},
        {"AUX_DATA_ReadGNSSMessage(null)", true, P, [] { return AUX_DATA_ReadGNSSMessage(nullptr); }},
        {"AUX_DATA_ReadGNSSTimeStamp(null)", true, P, [] { return AUX_DATA_ReadGNSSTimeStamp(nullptr); }},
        {"AUX_DATA_ReadAllItems(nulls)", true, P,
         [] { return AUX_DATA_ReadAllItems(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"AUX_DATA_GetEnableOnConnect(null)", false, P, [] { return AUX_DATA_GetEnableOnConnect(nullptr); }},
        {"AUX_DATA_SetEnableOnConnect(true)", false, kAnyKnown, [] { return AUX_DATA_SetEnableOnConnect(true); }},
        {"AUX_DATA_StartMonitoring/StopMonitoring", true, kAnyKnown,
         [] { (void)AUX_DATA_StartMonitoring(); return AUX_DATA_StopMonitoring(); }},
        // GNSS receiver and handler
        {"GNSS_GetHwInstalled(null)", true, P, [] { return GNSS_GetHwInstalled(nullptr); }},
        {"GNSS_GetEnable(null)", true, P, [] { return GNSS_GetEnable(nullptr); }},
        {"GNSS_SetEnable(false)", true, kAnyKnown, [] { return GNSS_SetEnable(false); }},
        {"GNSS_ResetIO(false)", true, kAnyKnown, [] { return GNSS_ResetIO(false); }},
        {"GNSS_SetAntennaPower(false)", true, kAnyKnown, [] { return GNSS_SetAntennaPower(false); }},
        {"GNSS_GetAntennaPower(null)", true, P, [] { return GNSS_GetAntennaPower(nullptr); }},
        {"GNSS_ClearNavMessageData()", true, kAnyKnown, [] { return GNSS_ClearNavMessageData(); }},
        {"GNSS_SendControlMessage(null)", true, P, [] { return GNSS_SendControlMessage(nullptr, 0); }},
        {"GNSS_RetrieveDataMessage(null)", true, P, [] { return GNSS_RetrieveDataMessage(nullptr, 10, 0); }},
        {"GNSS_RetrieveDataMessage(size 0)", true, P, [&s] { return GNSS_RetrieveDataMessage(s.text, 0, 0); }},
        {"GNSS_RetrieveDataMessage(size INT_MIN)", true, P, [&s] { return GNSS_RetrieveDataMessage(s.text, INT_MIN, 0); }},
        {"GNSS_SetSatSystem(0)", true, P, [] { return GNSS_SetSatSystem(0); }},
        {"GNSS_SetSatSystem(INT_MIN)", true, P, [] { return GNSS_SetSatSystem(INT_MIN); }},
        {"GNSS_SetSatSystem(6)", true, P, [] { return GNSS_SetSatSystem(6); }},
        {"GNSS_GetSatSystem(null)", true, P, [] { return GNSS_GetSatSystem(nullptr); }},
        {"GNSS_GetNavMessageData(nulls)", true, P, [] { return GNSS_GetNavMessageData(nullptr, nullptr); }},
        {"GNSS_Get1PPSTimestamp(nulls)", true, P, [] { return GNSS_Get1PPSTimestamp(nullptr, nullptr); }},
        {"GNSS_GetStatusRxLock(null)", true, P, [] { return GNSS_GetStatusRxLock(nullptr); }},
        {"GNSS_SetDataExternalNavMessage(null)", true, P, [] { return GNSS_SetDataExternalNavMessage(nullptr); }},
        {"GNSS_SetDataExternalNavMessage(garbage)", true, kAnyKnown,
         [] { return GNSS_SetDataExternalNavMessage("$GPRMC,,,*\x01\xff$$**ZZ\r\n"); }},
        {"GNSS_SetEnableDebugOutput(0, null)", true, kAnyKnown, [] { return GNSS_SetEnableDebugOutput(0, nullptr); }},
        {"GNSS_SetEnableOutputNavMessages(INT_MIN)", true, kAnyKnown,
         [] { return GNSS_SetEnableOutputNavMessages(INT_MIN); }},
        {"GNSS_GetEnableOutputNavMessages(null)", true, P, [] { return GNSS_GetEnableOutputNavMessages(nullptr); }},
        {"GNSS_SetEnableAllNavMessagesInDataStream(false)", true, kAnyKnown,
         [] { return GNSS_SetEnableAllNavMessagesInDataStream(false); }},
        {"GNSS_GetEnableAllNavMessagesInDataStream(null)", true, P,
         [] { return GNSS_GetEnableAllNavMessagesInDataStream(nullptr); }},
        {"GNSS_QueryRxFirmwareVersion()", true, kAnyKnown, [] { return GNSS_QueryRxFirmwareVersion(); }},
        {"GNSS_SetSyncPPSNMEA(true)", true, kAnyKnown, [] { return GNSS_SetSyncPPSNMEA(true); }},
        // audio and the settings callback
        {"AUDIO_StartAudio/StopAudio", true, kAnyKnown, [] { (void)AUDIO_StartAudio(); return AUDIO_StopAudio(); }},
        {"AUDIO_Start/Stop", true, kAnyKnown, [] { (void)AUDIO_Start(); return AUDIO_Stop(); }},
        {"AUDIO_Running(null)", true, P, [] { return AUDIO_Running(nullptr); }},
        {"AUDIO_GetEnable(null)", true, P, [] { return AUDIO_GetEnable(nullptr); }},
        {"AUDIO_GetData(nulls)", true, P, [] { return AUDIO_GetData(nullptr, 10, nullptr); }},
        {"AUDIO_GetData(size 0)", true, P, [&s] { return AUDIO_GetData(reinterpret_cast<int16_t*>(s.text), 0, nullptr); }},
        {"AUDIO_RegisterDataCallback(null)", true, kAnyKnown, [] { return AUDIO_RegisterDataCallback(nullptr); }},
        {"AUDIO_RegisterDebugCallback(null)", true, kAnyKnown, [] { return AUDIO_RegisterDebugCallback(nullptr); }},
        {"AUDIO_SetMode(-1)", true, P, [] { return AUDIO_SetMode(-1); }},
        {"AUDIO_SetMode(6)", true, P, [] { return AUDIO_SetMode(6); }},
        {"AUDIO_GetMode(null)", true, P, [] { return AUDIO_GetMode(nullptr); }},
        {"AUDIO_SetVolume(NaN)", true, kAnyKnown, [] { return AUDIO_SetVolume(std::nanf("")); }},
        {"AUDIO_GetVolume(null)", true, P, [] { return AUDIO_GetVolume(nullptr); }},
        {"AUDIO_SetMute(true)", true, kAnyKnown, [] { return AUDIO_SetMute(true); }},
        {"AUDIO_GetMute(null)", true, P, [] { return AUDIO_GetMute(nullptr); }},
        {"AUDIO_SetFrequencyOffset(NaN)", true, kAnyKnown, [] { return AUDIO_SetFrequencyOffset(kNaN); }},
        {"AUDIO_GetFrequencyOffset(null)", true, P, [] { return AUDIO_GetFrequencyOffset(nullptr); }},
        {"RF_RegisterSettingsChangedCallback(null)", true, kAnyKnown,
         [] { return RF_RegisterSettingsChangedCallback(nullptr); }},
        {"GetLog(null)", false, P, [] { return GetLog(nullptr, 100); }},
        {"GetLog(size -5)", false, P, [&s] { return GetLog(s.text, -5); }},
        {"GetLog(size 99)", false, P, [&s] { return GetLog(s.text, 99); }},
        {"FrameStatsEnable(INT_MIN)", true, kAnyKnown, [] { return FrameStatsEnable(INT_MIN); }},
        {"FrameStatsGetData(nulls)", true, P, [] { return FrameStatsGetData(nullptr, nullptr, nullptr, nullptr); }},
        {"FrameStatsGetString(null)", true, P, [] { return FrameStatsGetString(nullptr); }},
        // run control and events
        {"GetRunState(null)", true, P, [] { return GetRunState(nullptr); }},
        {"DEVICE_GetEnable(null)", true, P, [] { return DEVICE_GetEnable(nullptr); }},
        {"DEVICE_GetEventStatus(4)", true, P, [&s] { return DEVICE_GetEventStatus(4, &s.b, &s.u64); }},
        {"DEVICE_GetEventStatus(-1, nulls)", true, P, [] { return DEVICE_GetEventStatus(-1, nullptr, nullptr); }},
        {"DEVICE_GetEventStatus(INT_MAX)", true, P, [&s] { return DEVICE_GetEventStatus(INT_MAX, &s.b, &s.u64); }},
        {"DEVICE_GetEventStatus(0, nulls)", true, kAnyKnown, [] { return DEVICE_GetEventStatus(0, nullptr, nullptr); }},
        {"DEVICE_GetGnssRxMessageDataFromDataStream(nulls)", true, P,
         [] { return DEVICE_GetGnssRxMessageDataFromDataStream(nullptr, nullptr); }},
        // configuration
        {"CONFIG_SetCenterFreq(NaN)", true, kAnyKnown, [] { return CONFIG_SetCenterFreq(kNaN); }},
        {"CONFIG_SetCenterFreq(-inf)", true, kAnyKnown, [] { return CONFIG_SetCenterFreq(-INFINITY); }},
        {"SetCenterFreqInternal(NaN)", true, kAnyKnown, [] { return SetCenterFreqInternal(kNaN); }},
        {"CONFIG_GetCenterFreq(null)", true, P, [] { return CONFIG_GetCenterFreq(nullptr); }},
        {"CONFIG_GetTunedCenterFreq(null)", true, P, [] { return CONFIG_GetTunedCenterFreq(nullptr); }},
        {"CONFIG_GetMaxCenterFreq(null)", true, P, [] { return CONFIG_GetMaxCenterFreq(nullptr); }},
        {"CONFIG_GetMinCenterFreq(null)", true, P, [] { return CONFIG_GetMinCenterFreq(nullptr); }},
        {"GetCenterFrequencyAtSampledIF(null)", true, P, [] { return GetCenterFrequencyAtSampledIF(nullptr); }},
        {"CONFIG_SetReferenceLevel(NaN)", true, kAnyKnown, [] { return CONFIG_SetReferenceLevel(kNaN); }},
        {"CONFIG_SetReferenceLevel(1e300)", true, kAnyKnown, [] { return CONFIG_SetReferenceLevel(1e300); }},
        {"CONFIG_GetReferenceLevel(null)", true, P, [] { return CONFIG_GetReferenceLevel(nullptr); }},
        {"CONFIG_SetRFAttenuator(NaN)", true, kAnyKnown, [] { return CONFIG_SetRFAttenuator(kNaN); }},
        {"CONFIG_SetRFAttenuator(-1e9)", true, kAnyKnown, [] { return CONFIG_SetRFAttenuator(-1e9); }},
        {"CONFIG_GetRFAttenuator(null)", true, P, [] { return CONFIG_GetRFAttenuator(nullptr); }},
        {"CONFIG_GetRFAttenuatorStepSize(null)", true, P, [] { return CONFIG_GetRFAttenuatorStepSize(nullptr); }},
        {"CONFIG_GetAutoAttenuationEnable(null)", true, P, [] { return CONFIG_GetAutoAttenuationEnable(nullptr); }},
        {"CONFIG_GetRFPreampEnable(null)", true, P, [] { return CONFIG_GetRFPreampEnable(nullptr); }},
        {"CONFIG_GetRFInputEnable(null)", true, P, [] { return CONFIG_GetRFInputEnable(nullptr); }},
        {"CONFIG_GetNarrowFilterEnable(null)", true, P, [] { return CONFIG_GetNarrowFilterEnable(nullptr); }},
        {"GetSignalPathOptimizationMode(null)", true, P, [] { return GetSignalPathOptimizationMode(nullptr); }},
        {"SetSignalPathOptimizationMode(-7)", true, kAnyKnown, [] { return SetSignalPathOptimizationMode(-7); }},
        {"CONFIG_GetExternalRefEnable(null)", true, P, [] { return CONFIG_GetExternalRefEnable(nullptr); }},
        {"CONFIG_GetExternalRefFrequency(null)", true, P, [] { return CONFIG_GetExternalRefFrequency(nullptr); }},
        {"GetInternalReferenceOut(null)", true, P, [] { return GetInternalReferenceOut(nullptr); }},
        {"CONFIG_SetFrequencyReferenceSource(4)", true, kAnyKnown, [] { return CONFIG_SetFrequencyReferenceSource(4); }},
        {"CONFIG_SetFrequencyReferenceSource(-1)", true, kAnyKnown,
         [] { return CONFIG_SetFrequencyReferenceSource(-1); }},
        {"CONFIG_GetFrequencyReferenceSource(null)", true, P, [] { return CONFIG_GetFrequencyReferenceSource(nullptr); }},
        {"CONFIG_DecodeFreqRefUserSettingString(null, null)", true, P,
         [] { return CONFIG_DecodeFreqRefUserSettingString(nullptr, nullptr); }},
        {"CONFIG_SetFreqRefUserSetting(null)", true, P, [] { return CONFIG_SetFreqRefUserSetting(nullptr); }},
        {"CONFIG_SetFreqRefUserSetting(garbage)", true, kAnyKnown,
         [] { return CONFIG_SetFreqRefUserSetting("$FRU,,,,*999999999999"); }},
        {"CONFIG_GetFreqRefUserSetting(null)", true, P, [] { return CONFIG_GetFreqRefUserSetting(nullptr); }},
        {"CONFIG_GetValueRefOscDac(null)", true, P, [] { return CONFIG_GetValueRefOscDac(nullptr); }},
        {"CONFIG_SetValueRefOscDac(UINT32_MAX)", true, kAnyKnown, [] { return CONFIG_SetValueRefOscDac(UINT32_MAX); }},
        {"CONFIG_SetModeGnssFreqRefCorrection(99)", true, kAnyKnown,
         [] { return CONFIG_SetModeGnssFreqRefCorrection(99); }},
        {"CONFIG_GetModeGnssFreqRefCorrection(null)", true, P, [] { return CONFIG_GetModeGnssFreqRefCorrection(nullptr); }},
        {"CONFIG_GetStatusGnssFreqRefCorrection(nulls)", true, P,
         [] { return CONFIG_GetStatusGnssFreqRefCorrection(nullptr, nullptr); }},
        {"CONFIG_GetStatusGnssFreqRefCorrectionOffset(nulls)", true, kAnyKnown,
         [] { return CONFIG_GetStatusGnssFreqRefCorrectionOffset(nullptr, nullptr); }},
        {"CONFIG_GetEnableGnssTimeRefAlign(null)", true, P, [] { return CONFIG_GetEnableGnssTimeRefAlign(nullptr); }},
        {"CONFIG_GetStatusGnssTimeRefAlign(null)", true, P, [] { return CONFIG_GetStatusGnssTimeRefAlign(nullptr); }},
        {"SetExternalCorrectionTables(count -3)", true, P,
         [&s] { return SetExternalCorrectionTables(&s.table, nullptr, nullptr); }},
        {"SetExternalCorrectionTables(no arrays)", true, P,
         [&s] { return SetExternalCorrectionTables(nullptr, &s.unbacked, nullptr); }},
        {"SetExternalGainIndB(NaN)", true, kAnyKnown, [] { return SetExternalGainIndB(kNaN); }},
        {"SetExternalCorrectionTables(descending)", true, P,
         [&s] { return SetExternalCorrectionTables(&s.descending, nullptr, nullptr); }},
        {"SetExternalCorrectionTables(NaN gain)", true, P,
         [&s] { return SetExternalCorrectionTables(nullptr, nullptr, &s.nanGain); }},
        {"SetExternalCorrectionTables(below 0 Hz)", true, P,
         [&s] { return SetExternalCorrectionTables(&s.negative, nullptr, nullptr); }},
        {"UseAutoStepping(count -1)", true, P, [&s] { return UseAutoStepping(true, &s.negativeSteps); }},
        {"UseAutoStepping(no arrays)", true, P, [&s] { return UseAutoStepping(true, &s.unbackedSteps); }},
        {"UseAutoStepping(true, null)", true, kAnyKnown, [] { return UseAutoStepping(true, nullptr); }},
        // alignment
        {"ALIGN_GetAlignmentNeeded(null)", true, P, [] { return ALIGN_GetAlignmentNeeded(nullptr); }},
        {"IsAlignmentNeeded(null)", true, P, [] { return IsAlignmentNeeded(nullptr); }},
        {"ALIGN_GetWarmupStatus(null)", true, P, [] { return ALIGN_GetWarmupStatus(nullptr); }},
        {"IsWarmedUp(null)", true, P, [] { return IsWarmedUp(nullptr); }},
        {"IsAligned(null)", true, P, [] { return IsAligned(nullptr); }},
        {"GetMinutesForFirstAlignment(null)", true, P, [] { return GetMinutesForFirstAlignment(nullptr); }},
        {"GetMinutesForOtherAlignment(null)", true, P, [] { return GetMinutesForOtherAlignment(nullptr); }},
        {"ALIGN_RunAlignment()", true, kAnyKnown, [] { return ALIGN_RunAlignment(); }},
        {"RunAlignment()", true, kAnyKnown, [] { return RunAlignment(); }},
        // reference time
        {"REFTIME_SetReferenceTime(-1, huge ns)", true, kAnyKnown,
         [] { return REFTIME_SetReferenceTime(-1, UINT64_MAX, UINT64_MAX); }},
        {"REFTIME_GetReferenceTime(nulls)", true, kAnyKnown, [] { return REFTIME_GetReferenceTime(nullptr, nullptr, nullptr); }},
        {"REFTIME_GetCurrentTime(nulls)", true, kAnyKnown, [] { return REFTIME_GetCurrentTime(nullptr, nullptr, nullptr); }},
        {"REFTIME_GetTimeFromTimestamp(nulls)", true, P, [] { return REFTIME_GetTimeFromTimestamp(0, nullptr, nullptr); }},
        {"REFTIME_GetTimeFromTimestamp(UINT64_MAX)", true, kAnyKnown,
         [&s] { return REFTIME_GetTimeFromTimestamp(UINT64_MAX, &s.i64, &s.u64); }},
        {"REFTIME_GetTimestampFromTime(null)", true, P, [] { return REFTIME_GetTimestampFromTime(0, 0, nullptr); }},
        {"REFTIME_GetTimestampFromTime(INT64_MIN)", true, kAnyKnown,
         [&s] { return REFTIME_GetTimestampFromTime(INT64_MIN, UINT64_MAX, &s.u64); }},
        {"REFTIME_GetTimestampRate(null)", true, P, [] { return REFTIME_GetTimestampRate(nullptr); }},
        {"REFTIME_GetReferenceTimeSource(null)", true, P, [] { return REFTIME_GetReferenceTimeSource(nullptr); }},
        {"REFTIME_GetIntervalSinceRefTimeSet(null)", true, P, [] { return REFTIME_GetIntervalSinceRefTimeSet(nullptr); }},
        // trigger
        {"TRIG_SetTriggerMode(-1)", true, kAnyKnown, [] { return TRIG_SetTriggerMode(-1); }},
        {"TRIG_SetTriggerMode(12345)", true, kAnyKnown, [] { return TRIG_SetTriggerMode(12345); }},
        {"TRIG_GetTriggerMode(null)", true, P, [] { return TRIG_GetTriggerMode(nullptr); }},
        {"TRIG_SetTriggerSource(99)", true, kAnyKnown, [] { return TRIG_SetTriggerSource(99); }},
        {"TRIG_SetTriggerSource(-4)", true, kAnyKnown, [] { return TRIG_SetTriggerSource(-4); }},
        {"TRIG_GetTriggerSource(null)", true, P, [] { return TRIG_GetTriggerSource(nullptr); }},
        {"TRIG_SetTriggerTransition(-5)", true, kAnyKnown, [] { return TRIG_SetTriggerTransition(-5); }},
        {"TRIG_SetTriggerTransition(INT_MAX)", true, kAnyKnown, [] { return TRIG_SetTriggerTransition(INT_MAX); }},
        {"TRIG_GetTriggerTransition(null)", true, P, [] { return TRIG_GetTriggerTransition(nullptr); }},
        {"TRIG_SetIFPowerTriggerLevel(NaN)", true, kAnyKnown, [] { return TRIG_SetIFPowerTriggerLevel(kNaN); }},
        {"TRIG_SetIFPowerTriggerLevel(inf)", true, kAnyKnown, [] { return TRIG_SetIFPowerTriggerLevel(INFINITY); }},
        {"TRIG_GetIFPowerTriggerLevel(null)", true, P, [] { return TRIG_GetIFPowerTriggerLevel(nullptr); }},
        {"TRIG_SetTriggerPositionPercent(NaN)", true, kAnyKnown, [] { return TRIG_SetTriggerPositionPercent(kNaN); }},
        {"TRIG_SetTriggerPositionPercent(-50)", true, kAnyKnown, [] { return TRIG_SetTriggerPositionPercent(-50); }},
        {"TRIG_GetTriggerPositionPercent(null)", true, P, [] { return TRIG_GetTriggerPositionPercent(nullptr); }},
        {"TRIG_SetTriggerTime(-1, huge)", true, kAnyKnown, [] { return TRIG_SetTriggerTime(-1, UINT64_MAX, UINT64_MAX); }},
        {"TRIG_GetTriggerTime(nulls)", true, kAnyKnown, [] { return TRIG_GetTriggerTime(nullptr, nullptr, nullptr); }},
        // IQ blocks
        {"IQBLK_GetMaxIQBandwidth(null)", true, P, [] { return IQBLK_GetMaxIQBandwidth(nullptr); }},
        {"IQBLK_GetMinIQBandwidth(null)", true, P, [] { return IQBLK_GetMinIQBandwidth(nullptr); }},
        {"IQBLK_SetIQBandwidth(NaN)", true, P, [] { return IQBLK_SetIQBandwidth(kNaN); }},
        {"IQBLK_SetIQBandwidth(-1)", true, kAnyKnown, [] { return IQBLK_SetIQBandwidth(-1); }},
        {"SetIQBandwidth(NaN)", true, kAnyKnown, [] { return SetIQBandwidth(kNaN); }},
        {"IQBLK_GetIQBandwidth(null)", true, P, [] { return IQBLK_GetIQBandwidth(nullptr); }},
        {"IQBLK_GetIQSampleRate(null)", true, P, [] { return IQBLK_GetIQSampleRate(nullptr); }},
        {"IQBLK_GetMaxIQRecordLength(null)", true, P, [] { return IQBLK_GetMaxIQRecordLength(nullptr); }},
        {"GetMaxAcquisitionSamples(null)", true, P, [] { return GetMaxAcquisitionSamples(nullptr); }},
        {"IQBLK_SetIQRecordLength(-1)", true, P, [] { return IQBLK_SetIQRecordLength(-1); }},
        {"IQBLK_SetIQRecordLength(INT_MAX)", true, kAnyKnown, [] { return IQBLK_SetIQRecordLength(INT_MAX); }},
        {"SetIQRecordLength(INT64_MIN)", true, P, [] { return SetIQRecordLength(INT64_MIN); }},
        {"IQBLK_GetIQRecordLength(null)", true, P, [] { return IQBLK_GetIQRecordLength(nullptr); }},
        {"IQBLK_SetIQRecordMaximumTimeLength(-inf)", false, P,
         [] { return IQBLK_SetIQRecordMaximumTimeLength(-INFINITY); }},
        {"IQBLK_GetIQRecordMaximumTimeLength(null)", false, P, [] { return IQBLK_GetIQRecordMaximumTimeLength(nullptr); }},
        {"IQBLK_WaitForIQDataReady(null)", false, P, [] { return IQBLK_WaitForIQDataReady(10, nullptr); }},
        {"IQBLK_WaitForIQDataReady(-5 ms)", true, kAnyKnown, [&s] { return IQBLK_WaitForIQDataReady(-5, &s.b); }},
        {"IQBLK_GetIQAcqInfo(null)", true, P, [] { return IQBLK_GetIQAcqInfo(nullptr); }},
        {"GetIQHeader(null)", true, P, [] { return GetIQHeader(nullptr); }},
        {"IQBLK_GetIQData(null count)", false, P, [&s] { return IQBLK_GetIQData(s.samples, nullptr, 16); }},
        {"IQBLK_GetIQData(null samples)", false, P, [&s] { return IQBLK_GetIQData(nullptr, &s.i, 16); }},
        {"IQBLK_GetIQData(-1)", false, P, [&s] { return IQBLK_GetIQData(s.samples, &s.i, -1); }},
        {"IQBLK_GetIQData(INT_MIN)", false, P, [&s] { return IQBLK_GetIQData(s.samples, &s.i, INT_MIN); }},
        {"IQBLK_GetIQData(0)", true, kAnyKnown, [&s] { return IQBLK_GetIQData(s.samples, &s.i, 0); }},
        {"IQBLK_GetIQDataDeinterleaved(null Q)", false, P,
         [&s] { return IQBLK_GetIQDataDeinterleaved(s.samples, nullptr, &s.i, 16); }},
        {"IQBLK_GetIQDataDeinterleaved(-9)", false, P,
         [&s] { return IQBLK_GetIQDataDeinterleaved(s.samples, s.q, &s.i, -9); }},
        {"IQBLK_GetIQDataCplx(null)", false, P, [&s] { return IQBLK_GetIQDataCplx(nullptr, &s.i, 16); }},
        {"IQBLK_GetIQDataCplx(null count)", false, P, [&s] { return IQBLK_GetIQDataCplx(s.pairs, nullptr, 16); }},
        {"GetIQData(start 1)", false, P, [&s] { return GetIQData(s.samples, 1, 16); }},
        {"GetIQData(length -1)", false, P, [&s] { return GetIQData(s.samples, 0, -1); }},
        {"GetIQData(null)", false, P, [] { return GetIQData(nullptr, 0, 16); }},
        {"GetIQDataDeinterleaved(null I)", false, P, [&s] { return GetIQDataDeinterleaved(nullptr, s.q, 0, 16); }},
        {"GetIQDataCplx(start INT_MAX)", false, P, [&s] { return GetIQDataCplx(s.pairs, INT_MAX, 16); }},
        {"GetIFSamples(null)", true, P, [] { return GetIFSamples(nullptr, 0, 10); }},
        {"GetIFSamples(first -1)", true, P, [&s] { return GetIFSamples(s.samples, -1, 10); }},
        {"GetIFSamples(count -1)", true, P, [&s] { return GetIFSamples(s.samples, 0, -1); }},
        {"SetSweptIQMode(77)", true, kAnyKnown, [] { return SetSweptIQMode(77); }},
        {"GetSweptIQMode(null)", true, P, [] { return GetSweptIQMode(nullptr); }},
        // playback: the ranges are refused before any device object is touched
        {"PLAYBACK_OpenDiskFile(null name)", false, 1209, [] { return PLAYBACK_OpenDiskFile(nullptr, 0, 100, 0.0, false, false); }},
        {"PLAYBACK_OpenDiskFile(start 100)", false, 1209, [] { return PLAYBACK_OpenDiskFile(L"x.zqf", 100, 100, 0.0, false, false); }},
        {"PLAYBACK_OpenDiskFile(start 30, stop 30)", false, 1209, [] { return PLAYBACK_OpenDiskFile(L"x.zqf", 30, 30, 0.0, false, false); }},
        {"PLAYBACK_OpenDiskFile(INT_MIN, INT_MAX)", false, 1209,
         [] { return PLAYBACK_OpenDiskFile(L"x.zqf", INT_MIN, INT_MAX, kNaN, true, true); }},
        {"PLAYBACK_OpenDiskFile(stop 101)", false, 1209, [] { return PLAYBACK_OpenDiskFile(L"x.zqf", 0, 101, -1.0, false, true); }},
        {"PLAYBACK_GetReplayComplete(null)", true, P, [] { return PLAYBACK_GetReplayComplete(nullptr); }},
        {"PLAYBACK_RegisterPositionCallback(null)", true, kAnyKnown, [] { return PLAYBACK_RegisterPositionCallback(nullptr); }},
        {"PLAYBACK_RegisterCompletedCallback(null)", true, kAnyKnown, [] { return PLAYBACK_RegisterCompletedCallback(nullptr); }},
    };
}

// The calibration pass-throughs, from their table: every pointer null, every number out of
// range (-1, NaN). A row with a pointer parameter must answer 302.
template <class P>
OXV_API::cal::CArg<P> BadValue() {
    using C = OXV_API::cal::CArg<P>;
    if constexpr (std::is_pointer_v<C>) return nullptr;
    else if constexpr (std::is_floating_point_v<C>) return std::numeric_limits<C>::quiet_NaN();
    else return static_cast<C>(-1);
}
template <class Sig>
struct CalRow;
template <class... P>
struct CalRow<ReturnStatus (OXV_API::CalibrationBase::*)(P...)> {
    template <class Fn>
    static BadCall Make(const char* name, Fn fn, bool measures) {
        constexpr bool anyPointer = (std::is_pointer_v<OXV_API::cal::CArg<P>> || ...);
        return {name, true, anyPointer ? 302 : kAnyKnown, [fn] { return fn(BadValue<P>()...); }, measures};
    }
};

void AddCalibrationRows(std::vector<BadCall>& rows) {
    // The normalizations measure for minutes on an instrument: the integration tests run them.
    const auto measures = [](std::string_view name) {
        return name == "CAL_RFSPNorm100_Calibrate" || name == "CAL_RFSPNorm100_Normalize" ||
               name == "CAL_IFCRNorm100_Calibrate" || name == "CAL_IFCRNorm100_Normalize";
    };
#define CAL_BAD_ROW(cname, operation, types)                                                       \
    rows.push_back(CalRow<ReturnStatus(OXV_API::CalibrationBase::*) types>::Make(                 \
        #cname "(nulls, -1, NaN)", [](auto... a) { return cname(a...); }, measures(#cname)));
    OXV_CALIBRATION_PASS_THROUGHS(CAL_BAD_ROW)
#undef CAL_BAD_ROW
}

std::vector<BadCall> CalibrationCalls(Scratch& s) {
    const ReturnStatus P = 302;
    std::vector<BadCall> rows = {
        {"SetCalibMode/GetCalibMode", false, kAnyKnown, [] { SetCalibMode(false); return GetCalibMode() ? 3004 : 0; }},
        {"SetBypassRefLevelBeforeRun(true)", true, kAnyKnown, [] { return SetBypassRefLevelBeforeRun(true); }},
        {"GetCalibConstantFilesVersion(nulls)", true, P,
         [] { return GetCalibConstantFilesVersion(nullptr, nullptr, nullptr); }},
        {"GetCalibConstantFilesErrorString(null)", true, P, [] { return GetCalibConstantFilesErrorString(nullptr, 10); }},
        {"GetCalibConstantFilesErrorString(capacity -1)", true, P,
         [&s] { return GetCalibConstantFilesErrorString(s.text, -1); }},
        {"GetCalGainData(-1..9, NaN)", false, kAnyKnown,
         [] {
             for (int kind = -1; kind <= 9; ++kind) (void)GetCalGainData(kind, kNaN, kNaN);
             return GetCalGainData(9, 1.0, 1e9) == 0.0 ? 0 : 3004;
         }},
        {"CAL_GP_ConfigureNormSource(-1)", true, kAnyKnown, [] { return CAL_GP_ConfigureNormSource(-1); }},
        {"CAL_GP_EnablePeakPowerAveraging(INT_MIN)", true, kAnyKnown, [] { return CAL_GP_EnablePeakPowerAveraging(INT_MIN); }},
        {"CAL_GP_EnablePeakPowerWideSearch(-1)", true, kAnyKnown, [] { return CAL_GP_EnablePeakPowerWideSearch(-1); }},
        {"TestCalibration(-1)", true, kAnyKnown, [] { return TestCalibration(-1, -1, kNaN, kNaN); }},
        {"TestCalibration(19)", true, kAnyKnown, [] { return TestCalibration(19, 0, 0, 0); }},
        {"CAL_RFSP_InitData(0, null)", true, P, [] { return CAL_RFSP_InitData(0, 0, 3, nullptr); }},
        {"CAL_RFSP_InitData(6)", true, -1, [] { return CAL_RFSP_InitData(6, 0, 3, nullptr); }},
        {"CAL_RFSP_SetHWConfiguration(INT_MIN)", true, -1, [] { return CAL_RFSP_SetHWConfiguration(INT_MIN, -1); }},
        {"CAL_RFSP_GetSignalLevel(1, null)", true, P, [] { return CAL_RFSP_GetSignalLevel(1, -1, nullptr); }},
        {"CAL_RFSP_SetData(2, nulls)", true, P, [] { return CAL_RFSP_SetData(2, -1, -1, nullptr, nullptr); }},
        {"CAL_RFSP_GetData(3, nulls)", true, P, [] { return CAL_RFSP_GetData(3, -1, nullptr, nullptr, nullptr, nullptr); }},
        {"CAL_RFSP_GetData(7, nulls)", true, -1, [] { return CAL_RFSP_GetData(7, -1, nullptr, nullptr, nullptr, nullptr); }},
        {"CAL_RFSP_SaveData(6)", true, -1, [] { return CAL_RFSP_SaveData(6); }},
        {"CAL_RFSP_RecallData(-1)", true, -1, [] { return CAL_RFSP_RecallData(-1); }},
        {"CAL_LO1Level_SetOutputPower(NaN)", true, kAnyKnown, [] { return CAL_LO1Level_SetOutputPower(kNaN, -1); }},
        {"CAL_LO1Level_SaveCalData(nulls)", true, P, [] { return CAL_LO1Level_SaveCalData(-1, nullptr, nullptr); }},
        {"CAL_LO1Level_GetCalData(nulls)", true, P, [] { return CAL_LO1Level_GetCalData(nullptr, nullptr, nullptr); }},
        {"CAL_LO1Level_GetOutputLevel(null)", true, P, [] { return CAL_LO1Level_GetOutputLevel(kNaN, nullptr); }},
        {"CAL_LO1MFCLevel_SetOutputPower(NaN)", true, kAnyKnown, [] { return CAL_LO1MFCLevel_SetOutputPower(kNaN, -1); }},
        {"CAL_LO1MFCLevel_SaveCalData(nulls)", true, P, [] { return CAL_LO1MFCLevel_SaveCalData(-1, nullptr, nullptr); }},
        {"CAL_LO1MFCLevel_GetCalData(nulls)", true, P, [] { return CAL_LO1MFCLevel_GetCalData(nullptr, nullptr, nullptr); }},
        {"CAL_LO1MFCLevel_GetOutputLevel(null)", true, P, [] { return CAL_LO1MFCLevel_GetOutputLevel(kNaN, nullptr); }},
        {"CAL_LO1RefFreq_Export(null)", true, P, [] { return CAL_LO1RefFreq_Export(nullptr); }},
        {"CAL_LO1RefFreq_Import(null)", true, P, [] { return CAL_LO1RefFreq_Import(nullptr); }},
        {"CalLFSP_AdjustLFGainPower(null)", true, P, [] { return CalLFSP_AdjustLFGainPower(nullptr); }},
        {"CalGP_GetAdcAveragePowerRaw(null)", true, P, [] { return CalGP_GetAdcAveragePowerRaw(nullptr); }},
        {"CAL_ArchiveFiles(nulls)", true, P, [] { return CAL_ArchiveFiles(nullptr, nullptr, 100); }},
        {"CAL_ArchiveFiles(capacity 0)", true, P, [&s] { return CAL_ArchiveFiles(s.text, s.text, 0); }},
    };
    AddCalibrationRows(rows);
    return rows;
}

bool HasText(ReturnStatus status) {
    return std::strcmp(DEVICE_GetErrorString(status), "no error message implemented!") != 0;
}

class NoCrashMatrix : public ::testing::TestWithParam<LibraryState> {};

TEST_P(NoCrashMatrix, EveryBadCallReturnsAKnownStatus) {
    LibraryStateFixture library;
    const ReturnStatus entered = library.Enter(GetParam());
    if ((GetParam() == LibraryState::Connected || GetParam() == LibraryState::Playback) &&
        capi_test::NotYetAvailable(entered)) {
        GTEST_SKIP() << "connecting is not available in this build yet";
    }
    ASSERT_EQ(entered, 0);
    Scratch scratch;
    std::vector<BadCall> calls = BadCalls(scratch);
    for (BadCall& c : CalibrationCalls(scratch)) calls.push_back(std::move(c));
    for (const BadCall& c : calls) {
        if (c.measures && GetParam() != LibraryState::Unconnected) continue;
        const ReturnStatus status = c.call();
        ReturnStatus expected = c.expected;
        if (GetParam() == LibraryState::Unconnected && c.gated) expected = 101;
        if (expected == kAnyKnown) {
            EXPECT_TRUE(HasText(status)) << c.name << " returned " << status;
        } else {
            EXPECT_EQ(status, expected) << c.name;
        }
    }
    // The event refusal clears both outputs.
    scratch.b = true;
    scratch.u64 = 99;
    if (DEVICE_GetEventStatus(4, &scratch.b, &scratch.u64) == 302) {
        EXPECT_FALSE(scratch.b);
        EXPECT_EQ(scratch.u64, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(States, NoCrashMatrix,
                         ::testing::Values(LibraryState::Unconnected, LibraryState::Simulated, LibraryState::Connected,
                                           LibraryState::Playback),
                         capi_test::StateName);

}  // namespace
