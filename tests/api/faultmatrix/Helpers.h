#pragma once

// What the fault matrix's rows share: their reasons, helpers for their calls and checks, and
// the twins that share one row (kAliases). The rows themselves are one list per public header
// (faultmatrix/<Family>Rows.h). Rows whose outputs are pointers into the library, fresh data
// or handles state only their status as the true answer (StatusOnly). A row's call uses values
// the function accepts; the filler (FaultMatrixRow.h) gives each output its own scratch area.

#include <cmath>
#include <string>
#include <vector>

#include "../FaultMatrixRow.h"
#include "device/DataManager.h"
#include "support/HangGuard.h"
#include "support/ToneMeasure.h"

namespace fault_matrix {

inline constexpr const char* kRewritesTheUnit = "rewrites the unit's firmware, flash or identity";
inline constexpr const char* kRestartsTheUnit = "restarts the unit (it re-enumerates)";
inline constexpr const char* kReplacesTheDeviceObject = "replaces the device object the rows run against";
inline constexpr const char* kLongProcedure = "a measuring procedure of several seconds per call";
inline constexpr const char* kSettlesForSeconds = "waits seconds for the hardware to settle on every call";

inline void Stop() { (void)DEVICE_Stop(); }

// The scene at every unit's input: one tone 100 kHz above the 1 GHz centre the scene check
// tunes to.
inline constexpr double kSceneCentreHz = 1e9;
inline constexpr double kSceneToneHz = 1.0001e9;
inline constexpr double kSceneToneDbm = -20.0;

// A start's scene check: one IQ block at the scene's centre; what is wrong with it, empty when
// its tone is the scene's (offset and level).
inline std::string SceneInIQBlock() {
    if (CONFIG_SetCenterFreq(kSceneCentreHz) != 0 || CONFIG_SetReferenceLevel(0.0) != 0 ||
        IQBLK_SetIQBandwidth(10e6) != 0 || IQBLK_SetIQRecordLength(8192) != 0)
        return "the scene's settings are refused";
    double rate = 0;
    if (IQBLK_GetIQSampleRate(&rate) != 0 || rate <= 0) return "no IQ sample rate";
    ReturnStatus s = DEVICE_Run();
    if (s == 0) s = IQBLK_AcquireIQData();
    bool ready = false;
    if (s == 0) s = IQBLK_WaitForIQDataReady(oxv_test::kHangGuardMs / 6, &ready);
    std::vector<float> iq(2 * 8192);
    int got = 0;
    if (s == 0 && ready) s = IQBLK_GetIQData(iq.data(), &got, 8192);
    (void)DEVICE_Stop();
    if (s != 0) return "the acquisition answers " + std::to_string(s);
    if (!ready || got != 8192) return "no IQ block";
    std::vector<oxv_test::Cplx> x;
    for (int i = 0; i < got; ++i) x.emplace_back(iq[2 * i], iq[2 * i + 1]);
    const oxv_test::Measured m = oxv_test::StrongestTone(x, rate);
    const double offset = kSceneToneHz - kSceneCentreHz;
    if (std::abs(m.offsetHz - offset) > 2.0 * rate / 8192 || std::abs(m.levelDbm - kSceneToneDbm) > 3.0)
        return "the block's tone lies at " + std::to_string(m.offsetHz) + " Hz, " + std::to_string(m.levelDbm) +
               " dBm, not the scene's";
    return "";
}
// Nothing is connected any more: a gated getter answers 101 "Not Connected".
inline bool Released() {
    bool enabled = false;
    return DEVICE_GetEnable(&enabled) == 101;
}

// TgSweepRun sends nothing itself: it starts the sweep's thread, whose first points may fall
// within the call (a slow build) and whose faulted exchanges are that thread's, not the call's.
// Its job is done when the sweep runs.
inline bool SweepRuns() {
    const OXV_API::cDataManager* dm = OXV_API::cDataManager::exists() ? OXV_API::cDataManager::use() : nullptr;
    return dm != nullptr && dm->TgSweepRunning();
}
// Nor does TgSweepStop: the exchanges within it are the sweep thread's last points, and its
// job is done when the sweep no longer runs.
inline bool SweepStopped() { return !SweepRuns(); }

// Run, one acquisition and its wait: the wait is a hang guard, far above the acquisition's
// few milliseconds (and short enough that a faulted start that never gets ready costs little).
inline Answer Acquired(ReturnStatus (*acquire)(), ReturnStatus (*wait)(int, bool*)) {
    ReturnStatus s = DEVICE_Run();
    if (s == 0) s = acquire();
    bool ready = false;
    if (s == 0) s = wait(oxv_test::kHangGuardMs / 6, &ready);
    return Answer{s, std::string(1, ready ? 'r' : '-')};
}

// A twin and the partner it forwards to (or is forwarded from): one row stands for both.
inline constexpr const char* kAliases[][2] = {
    {"ALIGN_GetAlignmentNeeded", "IsAlignmentNeeded"},
    {"ALIGN_GetWarmupStatus", "IsWarmedUp"},
    {"ALIGN_RunAlignment", "RunAlignment"},
    {"AUDIO_GetEnable", "AUDIO_Running"},
    {"AUDIO_Start", "AUDIO_StartAudio"},
    {"AUDIO_Stop", "AUDIO_StopAudio"},
    {"CONFIG_GetAutoAttenuationEnable", "GetAutoAttenuationMode"},
    {"CONFIG_GetCenterFreq", "GetCenterFreq"},
    {"CONFIG_GetExternalRefEnable", "GetExternalRefEnable"},
    {"CONFIG_GetExternalRefFrequency", "GetExternalRefFrequency"},
    {"CONFIG_GetMaxCenterFreq", "GetMaxCenterFreq"},
    {"CONFIG_GetMinCenterFreq", "GetMinCenterFreq"},
    {"CONFIG_GetNarrowFilterEnable", "GetNarrowFilterSelect"},
    {"CONFIG_GetRFAttenuator", "GetRFAttenuator"},
    {"CONFIG_GetRFAttenuatorStepSize", "GetRFAttenuatorStepSize"},
    {"CONFIG_GetRFInputEnable", "GetInputEnable"},
    {"CONFIG_GetRFPreampEnable", "GetPreampEnable"},
    {"CONFIG_GetReferenceLevel", "GetReferenceLevel"},
    {"CONFIG_GetTunedCenterFreq", "GetTunedCenterFreq"},
    {"CONFIG_Preset", "Preset"},
    {"CONFIG_SetAutoAttenuationEnable", "SetAutoAttenuationMode"},
    {"CONFIG_SetCenterFreq", "SetCenterFreq"},
    {"CONFIG_SetExternalRefEnable", "SetExternalRefEnable"},
    {"CONFIG_SetNarrowFilterEnable", "SetNarrowFilterSelect"},
    {"CONFIG_SetRFAttenuator", "SetRFAttenuator"},
    {"CONFIG_SetRFInputEnable", "SetInputEnable"},
    {"CONFIG_SetRFPreampEnable", "SetPreampEnable"},
    {"CONFIG_SetReferenceLevel", "SetReferenceLevel"},
    {"Connect", "DEVICE_Connect"},
    {"DEVICE_GetFPGAVersion", "GetFPGAVersion"},
    {"DEVICE_GetFWVersion", "GetFirmwareVersion"},
    {"DEVICE_GetHWVersion", "GetHWVersion"},
    {"DEVICE_GetMFCFPGAVersion", "GetMFCFPGAVersion"},
    {"DEVICE_GetMFCHWVersion", "GetMFCHWVersion"},
    {"DEVICE_GetMFCSerialNumber", "GetMFCSerialNumber"},
    {"DEVICE_GetSerialNumber", "GetDeviceSerialNumber"},
    {"Disconnect", "DEVICE_Disconnect"},
    {"ForceTrigger", "TRIG_ForceTrigger"},
    {"GLQ_FindRBWRange", "GLQ_GetRBWRange"},
    {"GLQ_ResetGLQ", "GLQ_Reset"},
    {"GetAPIVersion", "DEVICE_GetAPIVersion"},
    {"GetDeviceNomenclature", "DEVICE_GetNomenclature"},
    {"GetGLQEnabled", "GLQ_GetEnable"},
    {"GetIFPowerTriggerLevel", "TRIG_GetIFPowerTriggerLevel"},
    {"GetStreamADCToDiskActive", "IFSTREAM_GetActiveStatus"},
    {"GetTgBridgeSelect", "TRKGEN_GetBridgeSelect"},
    {"GetTgEnable", "TRKGEN_GetEnable"},
    {"GetTgInstalled", "TRKGEN_GetHwInstalled"},
    {"GetTgOutputLevel", "TRKGEN_GetOutputLevel"},
    {"GetTriggerMode", "TRIG_GetTriggerMode"},
    {"GetTriggerPositionPercent", "TRIG_GetTriggerPositionPercent"},
    {"GetTriggerSource", "TRIG_GetTriggerSource"},
    {"GetTriggerTransition", "TRIG_GetTriggerTransition"},
    {"IQBLK_FinishedIQData", "FinishedIQData"},
    {"IQBLK_GetIQAcqInfo", "GetIQAcqInfo"},
    {"IQBLK_GetIQBandwidth", "GetIQBandwidth"},
    {"IQBLK_GetIQSampleRate", "GetIQSampleRate"},
    {"IQBLK_GetMaxIQBandwidth", "GetMaxIQBandwidth"},
    {"IQBLK_GetMinIQBandwidth", "GetMinIQBandwidth"},
    {"IQBLK_WaitForIQDataReady", "WaitForIQDataReady"},
    {"IQSTREAM_GetDiskFileInfo", "IQSTREAM_GetFileInfo"},
    {"IQSTREAM_GetEnable", "IQSTREAM_GetEnabled"},
    {"PLAYBACK_GetReplayComplete", "PLAYBACK_HasReplayCompleted"},
    {"PrepareForRun", "DEVICE_PrepareForRun"},
    {"ResetDevice", "DEVICE_Reset"},
    {"Run", "DEVICE_Run"},
    {"SetGLQEnabled", "GLQ_SetEnable"},
    {"SetIFPowerTriggerLevel", "TRIG_SetIFPowerTriggerLevel"},
    {"SetStreamADCToDiskEnabled", "IFSTREAM_SetEnable"},
    {"SetStreamADCToDiskFilenameBase", "IFSTREAM_SetDiskFilenameBase"},
    {"SetStreamADCToDiskFilenameSuffix", "IFSTREAM_SetDiskFilenameSuffix"},
    {"SetStreamADCToDiskMaxFileCount", "IFSTREAM_SetDiskFileCount"},
    {"SetStreamADCToDiskMaxTime", "IFSTREAM_SetDiskFileLength"},
    {"SetStreamADCToDiskMode", "IFSTREAM_SetDiskFileMode"},
    {"SetStreamADCToDiskPath", "IFSTREAM_SetDiskFilePath"},
    {"SetTgBridgeSelect", "TRKGEN_SetBridgeSelect"},
    {"SetTgEnable", "TRKGEN_SetEnable"},
    {"SetTgOutputLevel", "TRKGEN_SetOutputLevel"},
    {"SetTriggerMode", "TRIG_SetTriggerMode"},
    {"SetTriggerPositionPercent", "TRIG_SetTriggerPositionPercent"},
    {"SetTriggerSource", "TRIG_SetTriggerSource"},
    {"SetTriggerTransition", "TRIG_SetTriggerTransition"},
    {"StartFrameTransfer", "DEVICE_StartFrameTransfer"},
    {"Stop", "DEVICE_Stop"},
    {"WaitForGLQDataReady", "GLQ_WaitForDataReady"},
};
}  // namespace fault_matrix
