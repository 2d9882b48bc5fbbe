// The connection gate and the functions that work without an instrument, through the public
// header only.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CApiStates.h"

namespace {

using capi_test::LibraryStateFixture;

// Exercises the public API with no instrument attached and checks how it answers: 101 where a
// connection is needed, 302 for refused arguments, and a normal result where neither applies. A
// table pairs function names with ready-made calls, and one loop runs it and reports failures by
// name. Further tests look at what happens to output arguments, at whether the arguments or the
// connection are checked first, and at settings that outlive a connection. The library holds its
// state between calls, so every test constructs a LibraryStateFixture before its first API call.
struct GatedCall {
    const char* name;
    // Takes no arguments because each closure already carries them. That is what lets functions
    // with quite different signatures share one table and one loop.
    std::function<ReturnStatus()> call;
};

// Every gated function of the device, configuration, reference-time, trigger, IQ-block,
// IF/IQ streaming, spectrum, GLQ, tracking-generator and VNA families (and those that need the
// device object), called
// with valid arguments, so that only the gate can refuse them.
std::vector<GatedCall> GatedCalls() {
    // These output targets are static for two reasons. The closures capture nothing and may still
    // name a static, and they run after this function has returned, when ordinary locals would be
    // gone. Many entries write to the same variable, so no value left in one of them means
    // anything; only the returned status is used.
    static double d;
    static float f;
    static bool b;
    // Some entries pass this address for two outputs of one call, as IFSTREAM_GetIFDataBufferSize
    // does. That is acceptable only because the stored numbers are never examined.
    static int i;
    static uint32_t u32;
    // The first of these serves as a timestamp target and also as the calibration handle for
    // VNA_CreateCalibration and VNA_DestroyCalibration. The other two let the reference-time and
    // trigger-time calls have a separate address for each output.
    static uint64_t u64, u64b, u64c;
    static int64_t i64;
    // Receives the enumeration outputs, such as trigger mode, run state and reference source.
    // Passing its address compiles because those API types are plain 32-bit integers; a change to
    // a real enum type would break these entries at compile time.
    static int32_t e;
    // Shared by the text outputs. GetFX3Log is told that 1000 characters are available, so the
    // array must not become shorter than that without changing the entry too.
    static char text[1000];
    static float samples[2048], qSamples[1024];
    // Holds one structure per I/Q pair, so 1024 elements match the 1024 requested by the complex
    // fetches. The equaliser entry uses the first 16.
    static Cplx32 pairs[1024];
    // Having static storage, the records from here on start out zeroed, so no entry hands the
    // library indeterminate contents.
    static DEVICE_IDINFO info;
    static POWER_StatusInfo power;
    static AUX_DATA_BatteryStatus battery;
    static AUX_DATA_Temperature temperature;
    static AUX_DATA_ADCDataBlock adc;
    static AUX_DATA_GNSSMessage gnssText;
    static AUX_DATA_GNSSTimeStamp pps;
    static FREQREF_USER_INFO user;
    static IQBLK_ACQINFO acq;
    static IQHeader header;
    // Receives a pointer to text that the library provides. The entries do not free it and do not
    // read through it.
    static const char* constText;
    // Building the table calls nothing; each API function runs when its closure is invoked.
    // Prefixed and short spellings have separate entries because each is a public function that
    // has to answer for itself. The name is a plain string that nothing ties to the call beside
    // it, so a copied entry needs both parts changed or a failure will point at the wrong
    // function.
    return {
        {"DEVICE_AllowResetOnError", [] { return DEVICE_AllowResetOnError(&b); }},
        {"DEVICE_SetAllocateConsumerBuffersAtConstruction",
         [] { return DEVICE_SetAllocateConsumerBuffersAtConstruction(true); }},
        {"DEVICE_GetNomenclatureW", [] { static wchar_t w[100]; return DEVICE_GetNomenclatureW(w); }},
        {"DEVICE_GetNomenclature", [] { return DEVICE_GetNomenclature(text); }},
        {"GetDeviceNomenclature", [] { return GetDeviceNomenclature(text); }},
        {"DEVICE_GetFWVersion", [] { return DEVICE_GetFWVersion(text); }},
        {"GetFirmwareVersion", [] { return GetFirmwareVersion(text); }},
        {"DEVICE_GetFPGAVersion", [] { return DEVICE_GetFPGAVersion(text); }},
        {"GetFPGAVersion", [] { return GetFPGAVersion(text); }},
        {"DEVICE_GetHWVersion", [] { return DEVICE_GetHWVersion(text); }},
        {"GetHWVersion", [] { return GetHWVersion(text); }},
        {"DEVICE_GetSerialNumber", [] { return DEVICE_GetSerialNumber(text); }},
        {"GetDeviceSerialNumber", [] { return GetDeviceSerialNumber(text); }},
        {"DEVICE_GetInfo", [] { return DEVICE_GetInfo(&info); }},
        {"DEVICE_GetMFCFPGAVersion", [] { return DEVICE_GetMFCFPGAVersion(text); }},
        {"GetMFCFPGAVersion", [] { return GetMFCFPGAVersion(text); }},
        {"DEVICE_GetMFCHWVersion", [] { return DEVICE_GetMFCHWVersion(text); }},
        {"GetMFCHWVersion", [] { return GetMFCHWVersion(text); }},
        {"DEVICE_GetMFCSerialNumber", [] { return DEVICE_GetMFCSerialNumber(text); }},
        {"GetMFCSerialNumber", [] { return GetMFCSerialNumber(text); }},
        {"SetMFCSerialNumber", [] { return SetMFCSerialNumber("M1"); }},
        {"DEVICE_GetOverTemperatureStatus", [] { return DEVICE_GetOverTemperatureStatus(&b); }},
        {"POWER_GetStatus", [] { return POWER_GetStatus(&power); }},
        {"AUX_DATA_ReadBattery", [] { return AUX_DATA_ReadBattery(&battery); }},
        {"AUX_DATA_ReadTemperature", [] { return AUX_DATA_ReadTemperature(&temperature); }},
        {"AUX_DATA_ReadADC", [] { return AUX_DATA_ReadADC(&adc); }},
        {"AUX_DATA_ReadGNSSMessage", [] { return AUX_DATA_ReadGNSSMessage(&gnssText); }},
        {"AUX_DATA_ReadGNSSTimeStamp", [] { return AUX_DATA_ReadGNSSTimeStamp(&pps); }},
        {"AUX_DATA_ReadAllItems",
         [] { return AUX_DATA_ReadAllItems(&battery, &gnssText, &pps, &temperature, &adc); }},
        {"AUX_DATA_StartMonitoring", [] { return AUX_DATA_StartMonitoring(); }},
        {"AUX_DATA_StopMonitoring", [] { return AUX_DATA_StopMonitoring(); }},
        {"GNSS_GetHwInstalled", [] { return GNSS_GetHwInstalled(&b); }},
        {"GNSS_GetEnable", [] { return GNSS_GetEnable(&b); }},
        {"GNSS_SetEnable", [] { return GNSS_SetEnable(true); }},
        {"GNSS_ResetIO", [] { return GNSS_ResetIO(false); }},
        {"GNSS_SetAntennaPower", [] { return GNSS_SetAntennaPower(true); }},
        {"GNSS_GetAntennaPower", [] { return GNSS_GetAntennaPower(&b); }},
        {"GNSS_ClearNavMessageData", [] { return GNSS_ClearNavMessageData(); }},
        {"GNSS_SendControlMessage", [] { static char m[] = "$PMTK605*31\r\n"; return GNSS_SendControlMessage(m, 0); }},
        {"GNSS_RetrieveDataMessage", [] { return GNSS_RetrieveDataMessage(text, 100, 0); }},
        {"GNSS_SetSatSystem", [] { return GNSS_SetSatSystem(1); }},
        {"GNSS_GetSatSystem", [] { return GNSS_GetSatSystem(&e); }},
        {"GNSS_GetNavMessageData", [] { return GNSS_GetNavMessageData(&i, &constText); }},
        {"GNSS_Get1PPSTimestamp", [] { return GNSS_Get1PPSTimestamp(&b, &u64); }},
        {"GNSS_GetStatusRxLock", [] { return GNSS_GetStatusRxLock(&b); }},
        {"GNSS_SetDataExternalNavMessage", [] { return GNSS_SetDataExternalNavMessage("$GP"); }},
        {"GNSS_SetEnableDebugOutput", [] { return GNSS_SetEnableDebugOutput(0, nullptr); }},
        {"GNSS_SetEnableOutputNavMessages", [] { return GNSS_SetEnableOutputNavMessages(0x4000); }},
        {"GNSS_GetEnableOutputNavMessages", [] { return GNSS_GetEnableOutputNavMessages(&i); }},
        {"GNSS_SetEnableAllNavMessagesInDataStream", [] { return GNSS_SetEnableAllNavMessagesInDataStream(true); }},
        {"GNSS_GetEnableAllNavMessagesInDataStream", [] { return GNSS_GetEnableAllNavMessagesInDataStream(&b); }},
        {"GNSS_QueryRxFirmwareVersion", [] { return GNSS_QueryRxFirmwareVersion(); }},
        {"GNSS_SetSyncPPSNMEA", [] { return GNSS_SetSyncPPSNMEA(true); }},
        {"AUDIO_StartAudio", [] { return AUDIO_StartAudio(); }},
        {"AUDIO_Start", [] { return AUDIO_Start(); }},
        {"AUDIO_StopAudio", [] { return AUDIO_StopAudio(); }},
        {"AUDIO_Stop", [] { return AUDIO_Stop(); }},
        {"AUDIO_Running", [] { return AUDIO_Running(&b); }},
        {"AUDIO_GetEnable", [] { return AUDIO_GetEnable(&b); }},
        {"AUDIO_GetData", [] { static int16_t a[16]; static uint16_t n; return AUDIO_GetData(a, 16, &n); }},
        {"AUDIO_RegisterDataCallback", [] { return AUDIO_RegisterDataCallback(nullptr); }},
        {"AUDIO_RegisterDebugCallback", [] { return AUDIO_RegisterDebugCallback(nullptr); }},
        {"AUDIO_SetMode", [] { return AUDIO_SetMode(1); }},
        {"AUDIO_GetMode", [] { return AUDIO_GetMode(&e); }},
        {"AUDIO_SetVolume", [] { return AUDIO_SetVolume(0.5f); }},
        {"AUDIO_GetVolume", [] { return AUDIO_GetVolume(&f); }},
        {"AUDIO_SetMute", [] { return AUDIO_SetMute(false); }},
        {"AUDIO_GetMute", [] { return AUDIO_GetMute(&b); }},
        {"AUDIO_SetFrequencyOffset", [] { return AUDIO_SetFrequencyOffset(0.0); }},
        {"AUDIO_GetFrequencyOffset", [] { return AUDIO_GetFrequencyOffset(&d); }},
        {"RF_RegisterSettingsChangedCallback", [] { return RF_RegisterSettingsChangedCallback(nullptr); }},
        {"DEVICE_Run", [] { return DEVICE_Run(); }},
        {"Run", [] { return Run(); }},
        {"DEVICE_Stop", [] { return DEVICE_Stop(); }},
        {"Stop", [] { return Stop(); }},
        {"DEVICE_PrepareForRun", [] { return DEVICE_PrepareForRun(); }},
        {"PrepareForRun", [] { return PrepareForRun(); }},
        {"DEVICE_StartFrameTransfer", [] { return DEVICE_StartFrameTransfer(); }},
        {"StartFrameTransfer", [] { return StartFrameTransfer(); }},
        {"GetRunState", [] { return GetRunState(&e); }},
        {"DEVICE_GetEnable", [] { return DEVICE_GetEnable(&b); }},
        {"DEVICE_GetEventStatus", [] { return DEVICE_GetEventStatus(0, &b, &u64); }},
        {"DEVICE_GetGnssRxMessageDataFromDataStream",
         [] { return DEVICE_GetGnssRxMessageDataFromDataStream(&i, &constText); }},
        {"CONFIG_Preset", [] { return CONFIG_Preset(); }},
        {"Preset", [] { return Preset(); }},
        {"CONFIG_SetCenterFreq", [] { return CONFIG_SetCenterFreq(1e9); }},
        {"SetCenterFreq", [] { return SetCenterFreq(1e9); }},
        {"CONFIG_GetCenterFreq", [] { return CONFIG_GetCenterFreq(&d); }},
        {"GetCenterFreq", [] { return GetCenterFreq(&d); }},
        {"SetCenterFreqInternal", [] { return SetCenterFreqInternal(1e9); }},
        {"CONFIG_GetTunedCenterFreq", [] { return CONFIG_GetTunedCenterFreq(&d); }},
        {"GetTunedCenterFreq", [] { return GetTunedCenterFreq(&d); }},
        {"CONFIG_GetMaxCenterFreq", [] { return CONFIG_GetMaxCenterFreq(&d); }},
        {"GetMaxCenterFreq", [] { return GetMaxCenterFreq(&d); }},
        {"CONFIG_GetMinCenterFreq", [] { return CONFIG_GetMinCenterFreq(&d); }},
        {"GetMinCenterFreq", [] { return GetMinCenterFreq(&d); }},
        {"GetCenterFrequencyAtSampledIF", [] { return GetCenterFrequencyAtSampledIF(&d); }},
        {"CONFIG_SetReferenceLevel", [] { return CONFIG_SetReferenceLevel(-10); }},
        {"SetReferenceLevel", [] { return SetReferenceLevel(-10); }},
        {"CONFIG_GetReferenceLevel", [] { return CONFIG_GetReferenceLevel(&d); }},
        {"GetReferenceLevel", [] { return GetReferenceLevel(&d); }},
        {"CONFIG_SetRFAttenuator", [] { return CONFIG_SetRFAttenuator(10); }},
        {"SetRFAttenuator", [] { return SetRFAttenuator(10); }},
        {"CONFIG_GetRFAttenuator", [] { return CONFIG_GetRFAttenuator(&d); }},
        {"GetRFAttenuator", [] { return GetRFAttenuator(&d); }},
        {"CONFIG_GetRFAttenuatorStepSize", [] { return CONFIG_GetRFAttenuatorStepSize(&f); }},
        {"GetRFAttenuatorStepSize", [] { return GetRFAttenuatorStepSize(&f); }},
        {"CONFIG_SetAutoAttenuationEnable", [] { return CONFIG_SetAutoAttenuationEnable(true); }},
        {"SetAutoAttenuationMode", [] { return SetAutoAttenuationMode(true); }},
        {"CONFIG_GetAutoAttenuationEnable", [] { return CONFIG_GetAutoAttenuationEnable(&b); }},
        {"GetAutoAttenuationMode", [] { return GetAutoAttenuationMode(&b); }},
        {"CONFIG_SetRFPreampEnable", [] { return CONFIG_SetRFPreampEnable(true); }},
        {"SetPreampEnable", [] { return SetPreampEnable(true); }},
        {"CONFIG_GetRFPreampEnable", [] { return CONFIG_GetRFPreampEnable(&b); }},
        {"GetPreampEnable", [] { return GetPreampEnable(&b); }},
        {"CONFIG_SetRFInputEnable", [] { return CONFIG_SetRFInputEnable(true); }},
        {"SetInputEnable", [] { return SetInputEnable(true); }},
        {"CONFIG_GetRFInputEnable", [] { return CONFIG_GetRFInputEnable(&b); }},
        {"GetInputEnable", [] { return GetInputEnable(&b); }},
        {"CONFIG_SetNarrowFilterEnable", [] { return CONFIG_SetNarrowFilterEnable(true); }},
        {"SetNarrowFilterSelect", [] { return SetNarrowFilterSelect(true); }},
        {"CONFIG_GetNarrowFilterEnable", [] { return CONFIG_GetNarrowFilterEnable(&b); }},
        {"GetNarrowFilterSelect", [] { return GetNarrowFilterSelect(&b); }},
        {"GetSignalPathOptimizationMode", [] { return GetSignalPathOptimizationMode(&e); }},
        {"SetSignalPathOptimizationMode", [] { return SetSignalPathOptimizationMode(0); }},
        {"CONFIG_SetExternalRefEnable", [] { return CONFIG_SetExternalRefEnable(false); }},
        {"SetExternalRefEnable", [] { return SetExternalRefEnable(false); }},
        {"CONFIG_GetExternalRefEnable", [] { return CONFIG_GetExternalRefEnable(&b); }},
        {"GetExternalRefEnable", [] { return GetExternalRefEnable(&b); }},
        {"CONFIG_GetExternalRefFrequency", [] { return CONFIG_GetExternalRefFrequency(&d); }},
        {"GetExternalRefFrequency", [] { return GetExternalRefFrequency(&d); }},
        {"SetInternalReferenceOut", [] { return SetInternalReferenceOut(false); }},
        {"GetInternalReferenceOut", [] { return GetInternalReferenceOut(&b); }},
        {"CONFIG_SetFrequencyReferenceSource", [] { return CONFIG_SetFrequencyReferenceSource(FRS_INTERNAL); }},
        {"CONFIG_GetFrequencyReferenceSource", [] { return CONFIG_GetFrequencyReferenceSource(&e); }},
        {"CONFIG_DecodeFreqRefUserSettingString",
         [] { return CONFIG_DecodeFreqRefUserSettingString("$FRU,x*0", &user); }},
        {"CONFIG_SetFreqRefUserSetting", [] { return CONFIG_SetFreqRefUserSetting("$FRU,x*0"); }},
        {"CONFIG_GetFreqRefUserSetting", [] { return CONFIG_GetFreqRefUserSetting(text); }},
        {"CONFIG_SetValueRefOscDac", [] { return CONFIG_SetValueRefOscDac(100); }},
        {"CONFIG_GetValueRefOscDac", [] { return CONFIG_GetValueRefOscDac(&u32); }},
        {"CONFIG_IncDecValueRefOscDac", [] { return CONFIG_IncDecValueRefOscDac(true); }},
        {"CONFIG_SetModeGnssFreqRefCorrection", [] { return CONFIG_SetModeGnssFreqRefCorrection(GFRM_FREQTRACK); }},
        {"CONFIG_GetModeGnssFreqRefCorrection", [] { return CONFIG_GetModeGnssFreqRefCorrection(&e); }},
        {"CONFIG_GetStatusGnssFreqRefCorrection",
         [] { static int32_t q; return CONFIG_GetStatusGnssFreqRefCorrection(&e, &q); }},
        {"CONFIG_GetStatusGnssFreqRefCorrectionOffset",
         [] { return CONFIG_GetStatusGnssFreqRefCorrectionOffset(&d, &d); }},
        {"CONFIG_SetEnableGnssTimeRefAlign", [] { return CONFIG_SetEnableGnssTimeRefAlign(true); }},
        {"CONFIG_GetEnableGnssTimeRefAlign", [] { return CONFIG_GetEnableGnssTimeRefAlign(&b); }},
        {"CONFIG_GetStatusGnssTimeRefAlign", [] { return CONFIG_GetStatusGnssTimeRefAlign(&b); }},
        {"SetExternalCorrectionTables", [] { return SetExternalCorrectionTables(nullptr, nullptr, nullptr); }},
        {"SetExternalGainIndB", [] { return SetExternalGainIndB(1.0); }},
        {"UseAutoStepping", [] { return UseAutoStepping(false, nullptr); }},
        {"ALIGN_GetAlignmentNeeded", [] { return ALIGN_GetAlignmentNeeded(&b); }},
        {"IsAlignmentNeeded", [] { return IsAlignmentNeeded(&b); }},
        {"ALIGN_RunAlignment", [] { return ALIGN_RunAlignment(); }},
        {"RunAlignment", [] { return RunAlignment(); }},
        {"ALIGN_GetWarmupStatus", [] { return ALIGN_GetWarmupStatus(&b); }},
        {"IsWarmedUp", [] { return IsWarmedUp(&b); }},
        {"IsAligned", [] { return IsAligned(&b); }},
        {"GetMinutesForFirstAlignment", [] { return GetMinutesForFirstAlignment(&i); }},
        {"GetMinutesForOtherAlignment", [] { return GetMinutesForOtherAlignment(&i); }},
        {"REFTIME_SetReferenceTime", [] { return REFTIME_SetReferenceTime(1700000000, 0, 1); }},
        {"REFTIME_GetReferenceTime", [] { return REFTIME_GetReferenceTime(&i64, &u64, &u64b); }},
        {"REFTIME_GetCurrentTime", [] { return REFTIME_GetCurrentTime(&i64, &u64, &u64b); }},
        {"REFTIME_GetTimeFromTimestamp", [] { return REFTIME_GetTimeFromTimestamp(5, &i64, &u64); }},
        {"REFTIME_GetTimestampFromTime", [] { return REFTIME_GetTimestampFromTime(1700000000, 0, &u64); }},
        {"REFTIME_GetTimestampRate", [] { return REFTIME_GetTimestampRate(&u64); }},
        {"REFTIME_GetReferenceTimeSource", [] { return REFTIME_GetReferenceTimeSource(&e); }},
        {"REFTIME_GetIntervalSinceRefTimeSet", [] { return REFTIME_GetIntervalSinceRefTimeSet(&d); }},
        {"TRIG_SetTriggerMode", [] { return TRIG_SetTriggerMode(TriggerModeTriggered); }},
        {"SetTriggerMode", [] { return SetTriggerMode(TriggerModeTriggered); }},
        {"TRIG_GetTriggerMode", [] { return TRIG_GetTriggerMode(&e); }},
        {"GetTriggerMode", [] { return GetTriggerMode(&e); }},
        {"TRIG_SetTriggerSource", [] { return TRIG_SetTriggerSource(TriggerSourceIFPowerLevel); }},
        {"SetTriggerSource", [] { return SetTriggerSource(TriggerSourceIFPowerLevel); }},
        {"TRIG_GetTriggerSource", [] { return TRIG_GetTriggerSource(&e); }},
        {"GetTriggerSource", [] { return GetTriggerSource(&e); }},
        {"TRIG_SetTriggerTransition", [] { return TRIG_SetTriggerTransition(TriggerTransitionHL); }},
        {"SetTriggerTransition", [] { return SetTriggerTransition(TriggerTransitionHL); }},
        {"TRIG_GetTriggerTransition", [] { return TRIG_GetTriggerTransition(&e); }},
        {"GetTriggerTransition", [] { return GetTriggerTransition(&e); }},
        {"TRIG_SetIFPowerTriggerLevel", [] { return TRIG_SetIFPowerTriggerLevel(-20); }},
        {"SetIFPowerTriggerLevel", [] { return SetIFPowerTriggerLevel(-20); }},
        {"TRIG_GetIFPowerTriggerLevel", [] { return TRIG_GetIFPowerTriggerLevel(&d); }},
        {"GetIFPowerTriggerLevel", [] { return GetIFPowerTriggerLevel(&d); }},
        {"TRIG_SetTriggerPositionPercent", [] { return TRIG_SetTriggerPositionPercent(25); }},
        {"SetTriggerPositionPercent", [] { return SetTriggerPositionPercent(25); }},
        {"TRIG_GetTriggerPositionPercent", [] { return TRIG_GetTriggerPositionPercent(&d); }},
        {"GetTriggerPositionPercent", [] { return GetTriggerPositionPercent(&d); }},
        {"TRIG_ForceTrigger", [] { return TRIG_ForceTrigger(); }},
        {"ForceTrigger", [] { return ForceTrigger(); }},
        {"TRIG_SetTriggerTime", [] { return TRIG_SetTriggerTime(0, 0, 0); }},
        {"TRIG_GetTriggerTime", [] { return TRIG_GetTriggerTime(&i64, &u64, &u64c); }},
        {"TRIG_SetTriggerEachStitch", [] { return TRIG_SetTriggerEachStitch(true); }},
        {"IQBLK_GetMaxIQBandwidth", [] { return IQBLK_GetMaxIQBandwidth(&d); }},
        {"GetMaxIQBandwidth", [] { return GetMaxIQBandwidth(&d); }},
        {"IQBLK_GetMinIQBandwidth", [] { return IQBLK_GetMinIQBandwidth(&d); }},
        {"GetMinIQBandwidth", [] { return GetMinIQBandwidth(&d); }},
        {"IQBLK_SetIQBandwidth", [] { return IQBLK_SetIQBandwidth(5e6); }},
        {"SetIQBandwidth", [] { return SetIQBandwidth(5e6); }},
        {"IQBLK_GetIQBandwidth", [] { return IQBLK_GetIQBandwidth(&d); }},
        {"GetIQBandwidth", [] { return GetIQBandwidth(&d); }},
        {"IQBLK_GetIQSampleRate", [] { return IQBLK_GetIQSampleRate(&d); }},
        {"GetIQSampleRate", [] { return GetIQSampleRate(&d); }},
        {"IQBLK_GetMaxIQRecordLength", [] { return IQBLK_GetMaxIQRecordLength(&i); }},
        {"GetMaxAcquisitionSamples", [] { return GetMaxAcquisitionSamples(&u32); }},
        {"IQBLK_SetIQRecordLength", [] { return IQBLK_SetIQRecordLength(1024); }},
        {"SetIQRecordLength", [] { return SetIQRecordLength(1024); }},
        {"IQBLK_GetIQRecordLength", [] { return IQBLK_GetIQRecordLength(&i); }},
        {"IQBLK_AcquireIQData", [] { return IQBLK_AcquireIQData(); }},
        {"IQBLK_WaitForIQDataReady", [] { return IQBLK_WaitForIQDataReady(0, &b); }},
        {"WaitForIQDataReady", [] { return WaitForIQDataReady(0, &b); }},
        {"IQBLK_FinishedIQData", [] { return IQBLK_FinishedIQData(); }},
        {"FinishedIQData", [] { return FinishedIQData(); }},
        {"IQBLK_GetIQAcqInfo", [] { return IQBLK_GetIQAcqInfo(&acq); }},
        {"GetIQAcqInfo", [] { return GetIQAcqInfo(&acq); }},
        {"GetIQHeader", [] { return GetIQHeader(&header); }},
        {"IQBLK_GetIQData", [] { return IQBLK_GetIQData(samples, &i, 1024); }},
        {"IQBLK_GetIQDataDeinterleaved", [] { return IQBLK_GetIQDataDeinterleaved(samples, qSamples, &i, 1024); }},
        {"IQBLK_GetIQDataCplx", [] { return IQBLK_GetIQDataCplx(pairs, &i, 1024); }},
        {"GetIQData", [] { return GetIQData(samples, 0, 1024); }},
        {"GetIQDataDeinterleaved", [] { return GetIQDataDeinterleaved(samples, qSamples, 0, 1024); }},
        {"GetIQDataCplx", [] { return GetIQDataCplx(pairs, 0, 1024); }},
        {"IQBLK_IQStreamEnable", [] { return IQBLK_IQStreamEnable(false); }},
        {"GetIFSamples", [] { return GetIFSamples(samples, 0, 1024); }},
        {"SetSweptIQMode", [] { return SetSweptIQMode(1); }},
        {"GetSweptIQMode", [] { return GetSweptIQMode(&e); }},
        // IF stream and data-transfer events
        {"IFSTREAM_SetOutputConfiguration", [] { return IFSTREAM_SetOutputConfiguration(IFSOD_CLIENT); }},
        {"IFSTREAM_SetEnable", [] { return IFSTREAM_SetEnable(false); }},
        {"SetStreamADCToDiskEnabled", [] { return SetStreamADCToDiskEnabled(false); }},
        {"IFSTREAM_GetActiveStatus", [] { return IFSTREAM_GetActiveStatus(&b); }},
        {"GetStreamADCToDiskActive", [] { return GetStreamADCToDiskActive(&b); }},
        {"IFSTREAM_SetDiskFileMode", [] { return IFSTREAM_SetDiskFileMode(StreamingModeFramed); }},
        {"SetStreamADCToDiskMode", [] { return SetStreamADCToDiskMode(StreamingModeFramed); }},
        {"IFSTREAM_SetDiskFilePath", [] { return IFSTREAM_SetDiskFilePath("."); }},
        {"SetStreamADCToDiskPath", [] { return SetStreamADCToDiskPath("."); }},
        {"IFSTREAM_SetDiskFilenameBase", [] { return IFSTREAM_SetDiskFilenameBase("if"); }},
        {"SetStreamADCToDiskFilenameBase", [] { return SetStreamADCToDiskFilenameBase("if"); }},
        {"IFSTREAM_SetDiskFilenameSuffix", [] { return IFSTREAM_SetDiskFilenameSuffix(-2); }},
        {"SetStreamADCToDiskFilenameSuffix", [] { return SetStreamADCToDiskFilenameSuffix(-2); }},
        {"IFSTREAM_SetDiskFileLength", [] { return IFSTREAM_SetDiskFileLength(100); }},
        {"SetStreamADCToDiskMaxTime", [] { return SetStreamADCToDiskMaxTime(100); }},
        {"IFSTREAM_SetDiskFileCount", [] { return IFSTREAM_SetDiskFileCount(1); }},
        {"SetStreamADCToDiskMaxFileCount", [] { return SetStreamADCToDiskMaxFileCount(1); }},
        {"IFSTREAM_GetIFDataBufferSize", [] { return IFSTREAM_GetIFDataBufferSize(&i, &i); }},
        {"IFSTREAM_GetIFData",
         [] {
             // Sized by the header's own block constant, so the entry follows if the block length
             // changes. Static storage also keeps the block off the stack.
             static int16_t block[IFSTRM_BLOCK_SAMPLES];
             static IFSTRMDATAINFO ifInfo;
             return IFSTREAM_GetIFData(block, &i, &ifInfo);
         }},
        {"IFSTREAM_GetIFFrames", [] { static uint8_t* frames; return IFSTREAM_GetIFFrames(&frames, &i, &i); }},
        {"IFSTREAM_GetAcqParameters", [] { return IFSTREAM_GetAcqParameters(&d, &d, &d); }},
        {"IFSTREAM_GetScalingParameters", [] { return IFSTREAM_GetScalingParameters(&d, &d); }},
        {"IFSTREAM_GetEQParameters", [] { static float* t; return IFSTREAM_GetEQParameters(&i, &t, &t, &t); }},
        {"RegisterStreamADCStateChangeCallback", [] { return RegisterStreamADCStateChangeCallback(nullptr); }},
        {"SetDataTransferEventCallbacks", [] { static DataTransferEvents ev{}; return SetDataTransferEventCallbacks(&ev); }},
        {"ClearDataTransferEventCallbacks", [] { return ClearDataTransferEventCallbacks(); }},
        // IQ stream (the buffer times are ungated; the engineering controls need the device object)
        {"IQSTREAM_GetMaxAcqBandwidth", [] { return IQSTREAM_GetMaxAcqBandwidth(&d); }},
        {"IQSTREAM_GetMinAcqBandwidth", [] { return IQSTREAM_GetMinAcqBandwidth(&d); }},
        {"IQSTREAM_SetAcqBandwidth", [] { return IQSTREAM_SetAcqBandwidth(5e6); }},
        {"IQSTREAM_GetAcqParameters", [] { return IQSTREAM_GetAcqParameters(&d, &d); }},
        {"IQSTREAM_SetEnableEQ", [] { return IQSTREAM_SetEnableEQ(true); }},
        {"IQSTREAM_GetEQCoefficients", [] { static Cplx32* taps; return IQSTREAM_GetEQCoefficients(&i, &taps); }},
        {"IQSTREAM_ApplyEQ_ExternalData", [] { return IQSTREAM_ApplyEQ_ExternalData(16, pairs, true, &d); }},
        {"IQSTREAM_SetOutputConfiguration", [] { return IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE); }},
        {"IQSTREAM_SetDiskFilenameBaseW", [] { return IQSTREAM_SetDiskFilenameBaseW(L"iq"); }},
        {"IQSTREAM_SetDiskFilenameBase", [] { return IQSTREAM_SetDiskFilenameBase("iq"); }},
        {"IQSTREAM_SetDiskFilenameSuffix", [] { return IQSTREAM_SetDiskFilenameSuffix(-2); }},
        {"IQSTREAM_SetDiskFileLength", [] { return IQSTREAM_SetDiskFileLength(10); }},
        {"IQSTREAM_SetDiskFileWriteStatusCallback", [] { return IQSTREAM_SetDiskFileWriteStatusCallback(nullptr); }},
        {"IQSTREAM_SetIQDataBufferSize", [] { return IQSTREAM_SetIQDataBufferSize(0); }},
        {"IQSTREAM_GetIQDataBufferSize", [] { return IQSTREAM_GetIQDataBufferSize(&i); }},
        {"IQSTREAM_Start", [] { return IQSTREAM_Start(); }},
        {"IQSTREAM_Stop", [] { return IQSTREAM_Stop(); }},
        {"IQSTREAM_GetEnabled", [] { return IQSTREAM_GetEnabled(&b); }},
        {"IQSTREAM_GetEnable", [] { return IQSTREAM_GetEnable(&b); }},
        {"IQSTREAM_SetEnableProcessing", [] { return IQSTREAM_SetEnableProcessing(true); }},
        {"IQSTREAM_GetEnableProcessing", [] { return IQSTREAM_GetEnableProcessing(&b); }},
        {"IQSTREAM_GetProcessingReady", [] { return IQSTREAM_GetProcessingReady(&b); }},
        {"IQSTREAM_ClearAllBuffers", [] { return IQSTREAM_ClearAllBuffers(); }},
        {"IQSTREAM_SetEnableOutput", [] { return IQSTREAM_SetEnableOutput(true); }},
        {"IQSTREAM_GetEnableOutput", [] { return IQSTREAM_GetEnableOutput(&b); }},
        {"IQSTREAM_ClearOutputBuffer", [] { return IQSTREAM_ClearOutputBuffer(); }},
        {"IQSTREAM_SetClientOutputLength", [] { return IQSTREAM_SetClientOutputLength(0); }},
        {"IQSTREAM_SetClientOutputSamples", [] { return IQSTREAM_SetClientOutputSamples(0); }},
        {"IQSTREAM_WaitForIQDataReady", [] { return IQSTREAM_WaitForIQDataReady(0, &b); }},
        {"IQSTREAM_GetIQData", [] { return IQSTREAM_GetIQData(samples, &i, nullptr); }},
        {"IQSTREAM_GetDiskFileWriteStatus", [] { return IQSTREAM_GetDiskFileWriteStatus(&b, &b); }},
        {"IQSTREAM_GetFileInfo", [] { static IQSTRMFILEINFO fi; return IQSTREAM_GetFileInfo(&fi); }},
        {"IQSTREAM_GetDiskFileInfo", [] { static IQSTRMFILEINFO fi; return IQSTREAM_GetDiskFileInfo(&fi); }},
        {"IQSTREAM_ClearAcqStatus", [] { return IQSTREAM_ClearAcqStatus(); }},
        {"IQSTREAM_GetAcqInfo", [] { static void* record; return IQSTREAM_GetAcqInfo(1, &record); }},
        {"IQSTREAM_SetThreadSleepControl", [] { return IQSTREAM_SetThreadSleepControl(1); }},
        {"IQSTREAM_SetThreadSleepEnable", [] { return IQSTREAM_SetThreadSleepEnable(true); }},
        {"IQSTREAM_SetFileWriteFirstBlockSkip", [] { return IQSTREAM_SetFileWriteFirstBlockSkip(true); }},
        {"SPECTRUM_SetEnable", [] { return SPECTRUM_SetEnable(true); }},
        {"SPECTRUM_GetEnable", [] { return SPECTRUM_GetEnable(&b); }},
        {"SPECTRUM_SetDefault", [] { return SPECTRUM_SetDefault(); }},
        {"SPECTRUM_SetSettings", [] { return SPECTRUM_SetSettings(Spectrum_Settings{40e6, 300e3, false, 300e3, 801, 0, 0, 0, 0, 0, 0, 0, 0}); }},
        {"SPECTRUM_GetSettings", [] { static Spectrum_Settings s; return SPECTRUM_GetSettings(&s); }},
        {"SPECTRUM_SetTraceType", [] { return SPECTRUM_SetTraceType(0, true, 0); }},
        {"SPECTRUM_GetTraceType", [] { return SPECTRUM_GetTraceType(0, &b, &e); }},
        {"SPECTRUM_GetLimits", [] { static Spectrum_Limits l; return SPECTRUM_GetLimits(&l); }},
        {"SPECTRUM_AcquireTrace", [] { return SPECTRUM_AcquireTrace(); }},
        {"SPECTRUM_WaitForDataReady", [] { return SPECTRUM_WaitForDataReady(0, &b); }},
        {"SPECTRUM_WaitForTraceReady", [] { return SPECTRUM_WaitForTraceReady(0, &b); }},
        {"SPECTRUM_GetTrace", [] { return SPECTRUM_GetTrace(0, 16, samples, &i); }},
        {"SPECTRUM_GetTraceInfo", [] { static Spectrum_TraceInfo t; return SPECTRUM_GetTraceInfo(&t); }},
        {"GLQ_SetEnable", [] { return GLQ_SetEnable(false); }},
        {"SetGLQEnabled", [] { return SetGLQEnabled(false); }},
        {"GLQ_GetEnable", [] { return GLQ_GetEnable(&b); }},
        {"GetGLQEnabled", [] { return GetGLQEnabled(&b); }},
        {"GLQ_SetParameters", [] { return GLQ_SetParameters(10e6, 100e3, 201, 1, 0, 0.0, -100.0, false, 1.0, false); }},
        {"GLQ_SetSpectrumTraceType", [] { return GLQ_SetSpectrumTraceType(0, TraceTypeMax); }},
        {"GLQ_Configure", [] { return GLQ_Configure(true, false); }},
        {"GLQ_GetSettings", [] { static GLQ_SettingsInfo g; return GLQ_GetSettings(&g); }},
        {"GLQ_GetRBWRange", [] { return GLQ_GetRBWRange(1e6, &d, &d); }},
        {"GLQ_FindRBWRange", [] { return GLQ_FindRBWRange(1e6, &d, &d); }},
        {"GLQ_Reset", [] { return GLQ_Reset(); }},
        {"GLQ_ResetGLQ", [] { return GLQ_ResetGLQ(); }},
        {"GLQ_GetFrameInfo", [] { return GLQ_GetFrameInfo(&i64, &i64); }},
        {"GLQ_SetSogramParameters", [] { return GLQ_SetSogramParameters(1e-3, 1e-4, 0.0, -100.0); }},
        {"GLQ_SetSogramTraceType", [] { return GLQ_SetSogramTraceType(TraceTypeAverage); }},
        {"GLQ_GetSogramSettings", [] { static GLQ_SogramSettingsInfo g; return GLQ_GetSogramSettings(&g); }},
        {"GLQ_GetSogramHiResLineCount", [] { return GLQ_GetSogramHiResLineCount(&i); }},
        {"GLQ_GetSogramHiResLineCountLatest", [] { return GLQ_GetSogramHiResLineCountLatest(&i); }},
        {"GLQ_GetSogramHiResLineTriggered", [] { return GLQ_GetSogramHiResLineTriggered(&b, 0); }},
        {"GLQ_GetSogramHiResLineTimestamp", [] { return GLQ_GetSogramHiResLineTimestamp(&d, 0); }},
        {"GLQ_GetSogramHiResLine", [] { static int16_t l[16]; return GLQ_GetSogramHiResLine(l, &i, 0, &d, 0, 16); }},
        {"GLQ_GetFrameBuffer", [] { static GLQ_FrameBuffer g; return GLQ_GetFrameBuffer(&g); }},
        {"GLQ_FinishFrameBuffer", [] { return GLQ_FinishFrameBuffer(); }},
        {"GLQ_IsFrameBufferAvailable", [] { return GLQ_IsFrameBufferAvailable(&b); }},
        {"GLQ_WaitForDataReady", [] { return GLQ_WaitForDataReady(0, &b); }},
        {"WaitForGLQDataReady", [] { return WaitForGLQDataReady(0, &b); }},
        // synthesizer and hardware access (gated ones; the rest need only a device object)
        {"SetTgLoTuningResolution", [] { return SetTgLoTuningResolution(1e3); }},
        {"GetRegisterValue", [] { return GetRegisterValue(0x43, &u32); }},
        {"SetRegisterValue", [] { return SetRegisterValue(0x43, 1); }},
        {"GetRegisterValues", [] { static uint32_t a[1] = {0x43}; return GetRegisterValues(a, &u32, 1, 0); }},
        {"DeviceGetRegisterValue", [] { return DeviceGetRegisterValue(2, 0x1FF, &u32); }},
        {"DeviceSetRegisterValue", [] { return DeviceSetRegisterValue(0, 0x43, 1); }},
        {"GetCaptureADCData", [] { static int16_t x[16]; static uint16_t w[16]; return GetCaptureADCData(x, 16, w, 0, 0); }},
        {"ReadBatteryChargerRegisterValue", [] { return ReadBatteryChargerRegisterValue(0x13, &u32); }},
        {"ReadBatteryRegisterValue", [] { return ReadBatteryRegisterValue(0x09, &u32); }},
        {"ReadBatteryVoltage", [] { return ReadBatteryVoltage(&d); }},
        {"ReadBatteryCurrent", [] { return ReadBatteryCurrent(&d); }},
        {"ReadBatteryRelativeCharge", [] { return ReadBatteryRelativeCharge(&d); }},
        {"ReadBatteryTemperature", [] { return ReadBatteryTemperature(&d); }},
        {"ReadBatteryInternalStatus", [] { return ReadBatteryInternalStatus(&u32); }},
        {"GetFX3Log", [] { return GetFX3Log(text, 1000); }},
        // tracking generator (the engineering accessors need only a device object)
        {"TRKGEN_GetHwInstalled", [] { return TRKGEN_GetHwInstalled(&b); }},
        {"GetTgInstalled", [] { return GetTgInstalled(&b); }},
        {"TRKGEN_SetEnable", [] { return TRKGEN_SetEnable(false); }},
        {"SetTgEnable", [] { return SetTgEnable(false); }},
        {"TRKGEN_GetEnable", [] { return TRKGEN_GetEnable(&b); }},
        {"GetTgEnable", [] { return GetTgEnable(&b); }},
        {"SetTgEnableChangeCallback", [] { return SetTgEnableChangeCallback(nullptr); }},
        {"TRKGEN_SetBridgeSelect", [] { return TRKGEN_SetBridgeSelect(3); }},
        {"SetTgBridgeSelect", [] { return SetTgBridgeSelect(3); }},
        {"TRKGEN_GetBridgeSelect", [] { return TRKGEN_GetBridgeSelect(&e); }},
        {"GetTgBridgeSelect", [] { return GetTgBridgeSelect(&e); }},
        {"TRKGEN_SetOutputLevel", [] { return TRKGEN_SetOutputLevel(-10.0); }},
        {"SetTgOutputLevel", [] { return SetTgOutputLevel(-10.0); }},
        {"TRKGEN_GetOutputLevel", [] { return TRKGEN_GetOutputLevel(&d); }},
        {"GetTgOutputLevel", [] { return GetTgOutputLevel(&d); }},
        {"SetTgOutputLevelInternal", [] { return SetTgOutputLevelInternal(-10.0); }},
        {"SetTgFreq", [] { return SetTgFreq(1e9); }},
        {"GetTgFreq", [] { return GetTgFreq(&d); }},
        {"GetTgLoLocked", [] { return GetTgLoLocked(&b); }},
        {"SetTgBridgeEnable", [] { return SetTgBridgeEnable(false); }},
        {"GetTgBridgeEnable", [] { return GetTgBridgeEnable(&b); }},
        {"SetTgFineAttenuatorLevel", [] { return SetTgFineAttenuatorLevel(1.0); }},
        {"GetTgFineAttenuatorLevel", [] { return GetTgFineAttenuatorLevel(&d); }},
        {"SetTgSweepParams", [] { return SetTgSweepParams(1e9, 2e9, 11, 100); }},
        {"TgSweepRun", [] { return TgSweepRun(); }},
        {"TgSweepStop", [] { return TgSweepStop(); }},
        {"SetEnableVnaMode", [] { return SetEnableVnaMode(false); }},
        {"GetEnableVnaMode", [] { return GetEnableVnaMode(&b); }},
        {"SetTGVNASelect", [] { return SetTGVNASelect(false); }},
        {"SetTGMBHBSourceHighbandSelect", [] { return SetTGMBHBSourceHighbandSelect(false); }},
        {"SetTGBandHighbandSelect", [] { return SetTGBandHighbandSelect(false); }},
        {"SetTGDAC", [] { return SetTGDAC(0x1234); }},
        {"SetDisableTgOutput", [] { return SetDisableTgOutput(false); }},
        {"TGLOWritePendingRegisters", [] { return TGLOWritePendingRegisters(); }},
        {"TGLOWritePendingRegister", [] { return TGLOWritePendingRegister(1); }},
        {"TGLOWriteRegister", [] { return TGLOWriteRegister(1, 2); }},
        {"TGLOWriteRegisterField", [] { return TGLOWriteRegisterField(1, 2); }},
        {"TGLOGetRawVcoSettings", [] { return TGLOGetRawVcoSettings(&u32, &u32); }},
        // VNA
        {"VNA_RegisterCalibrationStatusCallback", [] { return VNA_RegisterCalibrationStatusCallback(nullptr); }},
        {"VNA_RegisterCalibrationCompleteCallback", [] { return VNA_RegisterCalibrationCompleteCallback(nullptr); }},
        {"VNA_RegisterMeasurementFrequencyCallback", [] { return VNA_RegisterMeasurementFrequencyCallback(nullptr); }},
        {"VNA_RegisterMeasurementDistanceCallback", [] { return VNA_RegisterMeasurementDistanceCallback(nullptr); }},
        {"VNA_RegisterMeasurementCompleteCallback", [] { return VNA_RegisterMeasurementCompleteCallback(nullptr); }},
        {"VNA_GetFreqResolution", [] { return VNA_GetFreqResolution(&d); }},
        {"VNA_GetMinMaxFreq", [] { static double hi; return VNA_GetMinMaxFreq(&d, &hi); }},
        {"VNA_GetCalDeltaTempLimit", [] { return VNA_GetCalDeltaTempLimit(&d); }},
        {"VNA_DTFSetup_GetResultsByDistanceReq",
         [] { static double o[5]; static int32_t used; static int n[2];
              // The five double outputs each get their own element of o, up to o + 4, and the two
              // integer outputs get n and n + 1. The array sizes are exactly those counts, so
              // another output argument needs a larger array.
              return VNA_DTFSetup_GetResultsByDistanceReq(100, 1e9, 0.7, 1e8, 0, &used, o, o + 1, o + 2, o + 3, o + 4, n, n + 1); }},
        {"VNA_DTFSetup_GetResultsByBandwidthLimit",
         [] { static double o[5]; static int32_t used; static int n[2];
              // Same argument layout as the distance variant above, but with its own arrays:
              // statics declared inside one closure are not shared with another.
              return VNA_DTFSetup_GetResultsByBandwidthLimit(100, 1e9, 0.7, 1e8, 0, &used, o, o + 1, o + 2, o + 3, o + 4, n, n + 1); }},
        {"VNA_DTFSetup_GetMinMaxValuesReq",
         [] { static double o[6]; return VNA_DTFSetup_GetMinMaxValuesReq(o, o + 1, o + 2, o + 3, o + 4, o + 5); }},
        {"VNA_DTFSetup_SetMinMaxDistValues", [] { return VNA_DTFSetup_SetMinMaxDistValues(3, 1500); }},
        {"VNA_DTFSetup_SetMinMaxBandwidthValues", [] { return VNA_DTFSetup_SetMinMaxBandwidthValues(1e7, 7.5e9); }},
        {"VNA_InitializeCalibration",
         [] { static double f[2] = {1e8, 2e8}; static VNASweepAcqInfo r{0, 1e4, 2, f, 0, 1}; static VNA_OnePortCal_CalKitInfo k;
              // The sweep record gives 2 as the number of frequencies and points at an array of
              // two, 100 MHz and 200 MHz; the number and the array must change together. The array
              // is static because the record keeps just its address. Its name hides the float f of
              // the enclosing function, which this closure does not need.
              return VNA_InitializeCalibration(1, &r, &k, 3); }},
        {"VNA_CalibrateStandard", [] { return VNA_CalibrateStandard(1, 0); }},
        {"VNA_CancelCalibration", [] { return VNA_CancelCalibration(); }},
        {"VNA_Calibration_GetCalFreqs", [] { static double* f; return VNA_Calibration_GetCalFreqs(&f, &i); }},
        {"VNA_InitializeMeasurement",
         [] { static double f[2] = {1e8, 2e8}; static VNASweepAcqInfo r{0, 1e4, 2, f, 0, 0}; static VNAMsmtCtrlResultStatus st;
              // Builds its own two-point sweep in the same way. The status record comes first in
              // this call, ahead of the sweep, unlike in the calibration call.
              return VNA_InitializeMeasurement(&st, &r, 0); }},
        {"VNA_StartMeasureReflectionCoef", [] { return VNA_StartMeasureReflectionCoef(); }},
        {"VNA_StopMeasurement", [] { return VNA_StopMeasurement(); }},
        {"VNA_FactoryCalibration_Exists", [] { return VNA_FactoryCalibration_Exists(0, &b); }},
        {"VNA_FactoryCalibration_GetDateTime", [] { return VNA_FactoryCalibration_GetDateTime(0, text); }},
        {"VNA_CreateCalibration", [] { return VNA_CreateCalibration(&u64); }},
        {"VNA_DestroyCalibration", [] { return VNA_DestroyCalibration(&u64); }},
    };
}

// No entry in the table opens a connection, so the gate is closed for the whole loop and the order
// of the entries does not matter. Since each closure supplies acceptable arguments, any answer
// other than 101 points to a function whose gate check is absent or comes too late.
TEST(CApiGate, EveryGatedFunctionAnswersNotConnectedBeforeAnyConnect) {
    LibraryStateFixture library;
    for (const GatedCall& c : GatedCalls()) {
        // An EXPECT keeps the loop going, so a single run lists each function that fails. The name
        // is printed because the line number is the same for all of them.
        EXPECT_EQ(c.call(), 101) << c.name;
    }
}

// Refused calls do not treat their outputs alike. Numbers and records keep what the caller had,
// while texts, ready flags and sample counts are reset, so that a caller who ignores the status
// sees an empty result and not an old one.
TEST(CApiGate, GatedOutputsStayUntouchedAndTextsAreEmptied) {
    LibraryStateFixture library;
    // An arbitrary value that is unlikely as a frequency, so a getter that clears or fills its
    // output before the gate is noticed.
    double value = 123.0;
    EXPECT_EQ(CONFIG_GetCenterFreq(&value), 101);
    EXPECT_EQ(value, 123.0);
    DEVICE_IDINFO info;
    // Fills the whole record with a visible character. Checking the first byte of the first text
    // afterwards is enough to tell a cleared record from an untouched one.
    std::memset(&info, 'x', sizeof info);
    EXPECT_EQ(DEVICE_GetInfo(&info), 101);
    EXPECT_EQ(info.nomenclature[0], 'x') << "the record is left untouched";
    char text[100];
    // The opposite expectation from the record above: here the fill must be gone at the first
    // character, leaving an empty string.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(DEVICE_GetFWVersion(text), 101);
    EXPECT_EQ(text[0], '\0') << "text outputs are emptied before the gate";
    // Starts as true so that the false below has to come from the call. A caller looping on this
    // flag alone must not take a refused wait for a finished block.
    bool ready = true;
    EXPECT_EQ(IQBLK_WaitForIQDataReady(10, &ready), 101);
    EXPECT_FALSE(ready);
    int count = 7;
    float samples[8];
    EXPECT_EQ(IQBLK_GetIQData(samples, &count, 4), 101);
    EXPECT_EQ(count, 0);
    // the three block fetches clear the count and pass the gate before they look at the rest
    Cplx32 pairs[4];
    // Each row has an argument that is wrong whatever the connection, a null buffer or a negative
    // count. INT_MIN is the extreme case: it has no positive counterpart in an int, and a byte
    // size computed from it would overflow, so it must not reach such arithmetic.
    const struct {
        const char* name;
        // The count pointer stays a parameter so that one closure can run with a real address and
        // again with null.
        std::function<ReturnStatus(int*)> call;
    } fetches[] = {
        {"interleaved, null samples", [](int* n) { return IQBLK_GetIQData(nullptr, n, 4); }},
        {"interleaved, negative count", [&](int* n) { return IQBLK_GetIQData(samples, n, -1); }},
        {"deinterleaved, null Q", [&](int* n) { return IQBLK_GetIQDataDeinterleaved(samples, nullptr, n, 4); }},
        {"deinterleaved, negative count", [&](int* n) { return IQBLK_GetIQDataDeinterleaved(samples, samples + 4, n, -4); }},
        {"complex, null samples", [](int* n) { return IQBLK_GetIQDataCplx(nullptr, n, 4); }},
        {"complex, negative count", [&](int* n) { return IQBLK_GetIQDataCplx(pairs, n, INT_MIN); }},
    };
    for (const auto& f : fetches) {
        // Set again in each round, because the previous fetch has already cleared it to 0 and the
        // check below would then prove nothing.
        count = 7;
        // If the arguments were examined first, the answer would be a refusal of the argument.
        // Getting 101 shows that the gate comes before that check in these functions.
        EXPECT_EQ(f.call(&count), 101) << f.name;
        EXPECT_EQ(count, 0) << f.name;
        // Clearing the count happens before the gate, so the functions must test the pointer
        // first. Without that test this call would write through null and not return 101.
        EXPECT_EQ(f.call(nullptr), 101) << f.name << ", null count";
    }
    // There is no status to report the closed gate, so a special value does it. Being far below
    // absolute zero at -273.15 degrees Celsius, it cannot be mistaken for a reading. Callers have
    // to compare against it before using the number.
    EXPECT_EQ(GetDeviceTemperature(), -999.9);
}

// These functions must not reach for the device object, because none has been created at this
// point. Several of them change library-wide settings that exist apart from any connection.
TEST(CApiGate, UngatedFunctionsWorkWithoutADeviceObject) {
    LibraryStateFixture library;
    char version[100];
    EXPECT_EQ(DEVICE_GetAPIVersion(version), 0);
    EXPECT_STREQ(version, "0.13.211.0");

    // Starts as true, the opposite of the expected default, so a getter that writes nothing would
    // fail. The switch is then turned on and read back with still no instrument present.
    bool enabled = true;
    EXPECT_EQ(DEVICE_POST_GetEnable(&enabled), 0);
    EXPECT_FALSE(enabled) << "self test off by default";
    EXPECT_EQ(DEVICE_POST_SetEnable(true), 0);
    EXPECT_EQ(DEVICE_POST_GetEnable(&enabled), 0);
    EXPECT_TRUE(enabled);
    // Returns the switch to the default found above, since it belongs to the library and not to a
    // connection.
    EXPECT_EQ(DEVICE_POST_SetEnable(false), 0);
    EXPECT_EQ(POST_QueryStatus(), 0);
    EXPECT_EQ(SetExternalCorrections(), 0);

    EXPECT_EQ(DEVICE_Disconnect(), 0);
    // The two spellings share one connection state, and closing when nothing is open counts as
    // success in both. This is what allows cleanup code to disconnect without asking first.
    EXPECT_EQ(Disconnect(), 0) << "twice in a row";

    char log[100];
    // The smallest buffer length accepted is 100: 99 is refused and 100 passes two lines further
    // down. Both this refusal and the one for a null buffer come ahead of the connection check,
    // since the answer is 302 and not 101.
    EXPECT_EQ(GetLog(log, 99), 302);
    EXPECT_EQ(GetLog(nullptr, 100), 302);
    // With an acceptable buffer the missing connection is reported twice, as the status and as
    // readable text. This differs from the version texts, which are left empty when the gate
    // refuses.
    EXPECT_EQ(GetLog(log, 100), 101);
    EXPECT_STREQ(log, "Not connected");
    // Neither of these two calls has its result checked. The test asks no more than that they
    // return when there is no device object.
    EnableLogging(true);
    SetHwConfigFileEnable(true);

    int count = 5;
    EXPECT_EQ(FrameStatsEnable(1), 101) << "needs the device object";
    EXPECT_EQ(FrameStatsReset(), 101);
    // Left without a value on purpose of the check: the call is refused, just its status matters,
    // and the array is not read afterwards. The null pointers for the other three arrays do not
    // change the answer.
    int counts[3];
    EXPECT_EQ(FrameStatsGetData(counts, nullptr, nullptr, nullptr), 101);
    (void)count;
}

// The count is the one output a search cannot do without; the arrays may be null when the caller
// does not want them. Each spelling is tried because each is a separate entry point that has to
// make the check itself.
TEST(CApiGate, SearchRefusesANullCount) {
    LibraryStateFixture library;
    int ids[DEVICE_MAX_DEVICES];
    EXPECT_EQ(DEVICE_Search(nullptr, ids, nullptr, nullptr), 302);
    EXPECT_EQ(DEVICE_SearchW(nullptr, ids, nullptr, nullptr), 302);
    EXPECT_EQ(DEVICE_SearchInt(nullptr, nullptr, nullptr, nullptr), 302);
    EXPECT_EQ(DEVICE_SearchIntW(nullptr, nullptr, nullptr, nullptr), 302);
    int64_t ids64[DEVICE_MAX_DEVICES];
    const wchar_t* serials[DEVICE_MAX_DEVICES];
    // The count is the last argument in this older form, so the null stands there and the two
    // arrays are valid.
    EXPECT_EQ(Search(ids64, serials, nullptr), 302);
}

// The setting can be written and read with no instrument, which means it applies to the library as
// a whole. A test that changes it must therefore put it back.
TEST(CApiGate, IQBlockBufferTimeIsProcessWideAndClamped) {
    LibraryStateFixture library;
    double seconds = 0.0;
    EXPECT_EQ(IQBLK_GetIQRecordMaximumTimeLength(&seconds), 0);
    // Kept for the last line of the test. The default itself is not checked, so a different
    // default would not break this test.
    const double initial = seconds;
    // Each row gives a request, the value stored and the status. The accepted range is 1 to 9
    // seconds with both ends included: 12 is stored as 9 and 0.5 as 1, both with status 302, while
    // 9 and 1 themselves return 0. The last row, 2.25, passes unchanged and also sets the value
    // that the NaN check further down relies on.
    const struct {
        double request;
        double stored;
        ReturnStatus status;
    } cases[] = {{12.0, 9.0, 302}, {0.5, 1.0, 302}, {9.0, 9.0, 0}, {1.0, 1.0, 0}, {2.25, 2.25, 0}};
    for (const auto& c : cases) {
        // A 302 here still changes the setting, to the nearer limit. The read-back is needed
        // because the status alone does not tell which value is now in force.
        EXPECT_EQ(IQBLK_SetIQRecordMaximumTimeLength(c.request), c.status) << c.request;
        EXPECT_EQ(IQBLK_GetIQRecordMaximumTimeLength(&seconds), 0);
        EXPECT_EQ(seconds, c.stored) << c.request;
    }
    // NaN compares false with both limits, so a clamp made of two comparisons would let it through
    // and store it. It has to be refused separately, and unlike the out-of-range requests it must
    // not move the setting to a limit.
    EXPECT_EQ(IQBLK_SetIQRecordMaximumTimeLength(std::nan("")), 302);
    EXPECT_EQ(IQBLK_GetIQRecordMaximumTimeLength(&seconds), 0);
    // This is the value from the last row of the table. Adding a row after it, or changing the
    // order, means changing this number too.
    EXPECT_EQ(seconds, 2.25) << "NaN changes nothing";
    EXPECT_EQ(IQBLK_GetIQRecordMaximumTimeLength(nullptr), 302);
    // Reached even when a check above has failed, because the test uses EXPECT throughout and so
    // does not return early.
    IQBLK_SetIQRecordMaximumTimeLength(initial);
}

// The older fetches check the start index before the connection, so they answer 302 here with
// nothing connected. That is the reverse of the IQBLK_ fetches, which answer 101 even for bad
// arguments. With a start index of 0 the same functions reach the gate and return 101, as their
// table entries show.
TEST(CApiGate, LegacyFetchesRefuseAStartIndexWithoutTouchingTheBuffer) {
    LibraryStateFixture library;
    float buffer[2048];
    // A known value throughout, so that a fetch which clears or fills the buffer before refusing
    // is seen at the first element.
    std::fill(std::begin(buffer), std::end(buffer), 7.0f);
    Cplx32 pairs[4] = {};
    EXPECT_EQ(GetIQData(buffer, 1, 1024), 302);
    EXPECT_EQ(GetIQDataDeinterleaved(buffer, buffer + 1024, 3, 16), 302);
    // A negative start is refused like a positive one; zero is the one value that the older
    // fetches take in these tests.
    EXPECT_EQ(GetIQDataCplx(pairs, -1, 4), 302);
    EXPECT_EQ(buffer[0], 7.0f);
}

// Shows that the gate looks for a device object and not for real hardware. The object is created,
// used for one gated call and removed again, with the same call tried before and after the
// removal.
TEST(CApiGate, SimulatedDeviceObjectPassesTheGateOnlyWhileNoneExists) {
    LibraryStateFixture library;
    EXPECT_EQ(SetSimMode(), 0);
    EXPECT_EQ(SetSimMode(), 0) << "a second call changes nothing";
    // A gated setter is enough to show the gate open. It appears in the table above as well, where
    // the same call returns 101.
    EXPECT_EQ(TRIG_SetTriggerEachStitch(true), 0) << "a simulated object counts as connected";
    // Compares with 101 and does not ask for 0, so the test claims just that the call got past the
    // missing-object check and leaves its actual result open.
    EXPECT_EQ(FrameStatsReset() == 101, false) << "the device object exists";
    // Disconnecting removes the simulated object as it would a real connection. The setter after
    // it is refused again, and the library is left without a device object for whatever test runs
    // next.
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_EQ(TRIG_SetTriggerEachStitch(true), 101);
}

}  // namespace
