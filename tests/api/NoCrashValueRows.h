#pragma once

// The functions of the value matrix: every exported C function with a float or double
// parameter, and the exported functions that take doubles in a record or an array. Each entry
// names its numbers with a usable value each; a row replaces one of them by a bad value and
// keeps the others (included by NoCrashValueMatrix_test.cpp).

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "OXV_API.h"

namespace capi_test {

// A small recording the playback row opens (written by the matrix when the child starts).
const wchar_t* PlaybackFile();

enum class ValueFamily { Config, IQ, Trace, TgVna, Calibration, Engineering };

// What a row is expected to answer once its function is reached.
enum class ValueAnswer {
    Status,          // any status of the status table
    Value,           // a value, not a status: returning is enough
    RefusedUnusable  // 302 for a value no setting can use (the stepped lists)
};

struct ValueParam {
    const char* name;
    double usable;
};

struct ValueFunction {
    const char* name;
    ValueFamily family;
    std::vector<ValueParam> params;
    std::function<std::int64_t(const double*)> call;
    ValueAnswer answer = ValueAnswer::Status;
    bool gated = true;  // 101 without a device object (false: its numbers may be checked first)
};

// A double handed to a float parameter: out-of-range magnitudes saturate at the largest
// float, and the smallest double denormal becomes the smallest float denormal, so every row
// stays the kind of value it names.
inline float F(double v) {
    if (std::isnan(v) || std::isinf(v) || v == 0.0) return static_cast<float>(v);
    const double m = std::fabs(v);
    if (m > std::numeric_limits<float>::max()) return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(v));
    if (m < std::numeric_limits<float>::denorm_min())
        return std::copysign(std::numeric_limits<float>::denorm_min(), static_cast<float>(v));
    return static_cast<float>(v);
}

// A step list's centre is usable from 0 Hz up; its bandwidth lies in the unit's IQ bandwidths.
inline bool StepCentreUsable(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1e9; }

inline std::vector<ValueFunction> ValueFunctions() {
    using VF = ValueFamily;
    using A = const double*;
    static Cplx32 samples[64];
    static double out[8];
    static int ints[8];
    static float floats[64];
    static uint16_t hits[64];
    static uint16_t colours[64];
    static uint8_t bitmapIn[16 * 16];
    static uint8_t bitmapOut[16 * 16];
    static int16_t lines[4 * 64];
    static int16_t* lineBuffers[1] = {lines};
    static char vco[32];
    static std::uint64_t handle = 0;
    static VNAMsmtCtrlResultStatus measurement{};
    const auto Kit = [](A a) {
        VNA_OnePortCal_CalKitInfo kit{};
        double* f = &kit.shortOffsetDelay;
        for (int i = 0; i < 15; ++i) f[i] = a[i];
        return kit;
    };
    const std::vector<ValueParam> kitParams = {
        {"shortOffsetDelay", 31e-12}, {"shortOffsetZ0", 50.0}, {"shortOffsetLoss", 1e9}, {"shortL0", 0.0},
        {"shortL1", 0.0},           {"shortL2", 0.0},        {"shortL3", 0.0},         {"openOffsetDelay", 29e-12},
        {"openOffsetZ0", 50.0},     {"openOffsetLoss", 1e9}, {"openC0", 50e-15},       {"openC1", 0.0},
        {"openC2", 0.0},            {"openC3", 0.0},         {"extra", 0.0}};
    std::vector<ValueParam> kitRequestParams = {{"ifBandwidth", 10e3}, {"freqs[0]", 1e8}, {"freqs[1]", 2e8}};
    kitRequestParams.insert(kitRequestParams.end(), kitParams.begin(), kitParams.end());

    std::vector<ValueFunction> f = {
        // ---- configuration, audio, trigger ----
        {"CONFIG_SetCenterFreq", VF::Config, {{"cf", 1e9}}, [](A a) { return CONFIG_SetCenterFreq(a[0]); }},
        {"SetCenterFreq", VF::Config, {{"cf", 1e9}}, [](A a) { return SetCenterFreq(a[0]); }},
        {"SetCenterFreqInternal", VF::Config, {{"cf", 1e9}}, [](A a) { return SetCenterFreqInternal(a[0]); }},
        {"CONFIG_SetReferenceLevel", VF::Config, {{"refLevel", 0.0}}, [](A a) { return CONFIG_SetReferenceLevel(a[0]); }},
        {"SetReferenceLevel", VF::Config, {{"refLevel", 0.0}}, [](A a) { return SetReferenceLevel(a[0]); }},
        {"CONFIG_SetRFAttenuator", VF::Config, {{"value", 10.0}}, [](A a) { return CONFIG_SetRFAttenuator(a[0]); }},
        {"SetRFAttenuator", VF::Config, {{"value", 10.0}}, [](A a) { return SetRFAttenuator(a[0]); }},
        {"SetExternalGainIndB", VF::Config, {{"gain", 0.0}}, [](A a) { return SetExternalGainIndB(a[0]); }},
        {"AUDIO_SetVolume", VF::Config, {{"volume", 0.5}}, [](A a) { return AUDIO_SetVolume(F(a[0])); }},
        {"AUDIO_SetFrequencyOffset", VF::Config, {{"freqOffsetHz", 0.0}},
         [](A a) { return AUDIO_SetFrequencyOffset(a[0]); }},
        {"TRIG_SetIFPowerTriggerLevel", VF::Config, {{"level", -20.0}},
         [](A a) { return TRIG_SetIFPowerTriggerLevel(a[0]); }},
        {"SetIFPowerTriggerLevel", VF::Config, {{"level", -20.0}}, [](A a) { return SetIFPowerTriggerLevel(a[0]); }},
        {"TRIG_SetTriggerPositionPercent", VF::Config, {{"trigPosPercent", 10.0}},
         [](A a) { return TRIG_SetTriggerPositionPercent(a[0]); }},
        {"SetTriggerPositionPercent", VF::Config, {{"trigPosPercent", 10.0}},
         [](A a) { return SetTriggerPositionPercent(a[0]); }},
        {"SetExternalCorrectionTables", VF::Config,
         {{"frequencies[0]", 1e8}, {"frequencies[1]", 2e9}, {"gains[0]", 1.0}, {"gains[1]", 2.0}},
         [](A a) {
             double hz[2] = {a[0], a[1]};
             double db[2] = {a[2], a[3]};
             ExternalCorrectionTableType t{true, 2, hz, db};
             return SetExternalCorrectionTables(&t, nullptr, nullptr);
         }},
        {"UseAutoStepping(centre)", VF::Config, {{"centerFrequencies[0]", 1e9}},
         [](A a) {
             double hz[2] = {a[0], 1.02e9};
             double bw[2] = {20e6, 20e6};
             sAutoSteppingInfo info{true, 2, hz, bw};
             return UseAutoStepping(true, &info);
         },
         ValueAnswer::RefusedUnusable},
        {"UseAutoStepping(bandwidth)", VF::Config, {{"iqBandwidths[0]", 20e6}},
         [](A a) {
             double hz[2] = {1e9, 1.02e9};
             double bw[2] = {a[0], 20e6};
             sAutoSteppingInfo info{true, 2, hz, bw};
             return UseAutoStepping(true, &info);
         },
         ValueAnswer::RefusedUnusable},
        // ---- IQ block, IQ stream, playback ----
        {"IQBLK_SetIQBandwidth", VF::IQ, {{"iqBandwidth", 5e6}}, [](A a) { return IQBLK_SetIQBandwidth(a[0]); }},
        {"SetIQBandwidth", VF::IQ, {{"iqBandwidth", 5e6}}, [](A a) { return SetIQBandwidth(a[0]); }},
        {"IQBLK_SetIQRecordMaximumTimeLength", VF::IQ, {{"seconds", 2.25}},
         [](A a) { return IQBLK_SetIQRecordMaximumTimeLength(a[0]); }, ValueAnswer::Status, false},
        {"IQSTREAM_SetAcqBandwidth", VF::IQ, {{"bwHz_req", 5e6}}, [](A a) { return IQSTREAM_SetAcqBandwidth(a[0]); }},
        {"IQSTREAM_SetInputBufferTimeLength", VF::IQ, {{"seconds", 0.1}},
         [](A a) { return IQSTREAM_SetInputBufferTimeLength(a[0]); }, ValueAnswer::Status, false},
        {"IQSTREAM_SetOutputBufferTimeLength", VF::IQ, {{"seconds", 0.1}},
         [](A a) { return IQSTREAM_SetOutputBufferTimeLength(a[0]); }, ValueAnswer::Status, false},
        {"IQSTREAM_ApplyEQ_ExternalData", VF::IQ, {{"samples[0].i", 0.5}, {"samples[1].q", -0.5}},
         [](A a) {
             samples[0] = {F(a[0]), 0.0f};
             samples[1] = {0.0f, F(a[1])};
             return IQSTREAM_ApplyEQ_ExternalData(64, samples, true, out);
         }},
        {"PLAYBACK_OpenDiskFile", VF::IQ, {{"skipTimeSec", 0.0}},
         [](A a) { return PLAYBACK_OpenDiskFile(PlaybackFile(), 0, 100, a[0], false, false); }, ValueAnswer::Status,
         false},
        // ---- spectrum, persistence spectrum, bitmap helpers ----
        {"SPECTRUM_SetSettings", VF::Trace,
         {{"span", 10e6}, {"rbw", 100e3}, {"vbw", 100e3}, {"actualStartFreq", 0.0}, {"actualStopFreq", 0.0},
          {"actualFreqStepSize", 0.0}, {"actualRBW", 0.0}, {"actualVBW", 0.0}},
         [](A a) {
             Spectrum_Settings s{a[0], a[1], true, a[2], 801, 0, 0, a[3], a[4], a[5], a[6], a[7], 0};
             return SPECTRUM_SetSettings(s);
         }},
        {"GLQ_SetParameters", VF::Trace,
         {{"span", 10e6}, {"rbw", 100e3}, {"verticalTop", 0.0}, {"verticalBottom", -100.0}, {"persistenceTimeSec", 1.0}},
         [](A a) { return GLQ_SetParameters(a[0], a[1], 201, 1, 0, a[2], a[3], false, a[4], false); }},
        {"GLQ_GetRBWRange", VF::Trace, {{"span", 10e6}}, [](A a) { return GLQ_GetRBWRange(a[0], out, out + 1); }},
        {"GLQ_FindRBWRange", VF::Trace, {{"span", 10e6}}, [](A a) { return GLQ_FindRBWRange(a[0], out, out + 1); }},
        {"GLQ_SetSogramParameters", VF::Trace,
         {{"timePerBitmapLine", 0.1}, {"timeResolution", 0.01}, {"powerMax", 0.0}, {"powerMin", -100.0}},
         [](A a) { return GLQ_SetSogramParameters(a[0], a[1], a[2], a[3]); }},
        {"NormalizeDensity", VF::Trace, {{"data[0]", 0.5}, {"factor", 2.0}},
         [](A a) {
             for (float& x : floats) x = 0.25f;
             floats[0] = F(a[0]);
             NormalizeDensity(floats, 64, F(a[1]));
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"MapDensityDataToColorRange", VF::Trace, {{"src[0]", 0.5}, {"lo", 0.0}, {"hi", 1.0}},
         [](A a) {
             for (float& x : floats) x = 0.25f;
             floats[0] = F(a[0]);
             MapDensityDataToColorRange(floats, colours, 64, F(a[1]), F(a[2]));
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"MapHitDataToColorRange", VF::Trace, {{"lo", 0.0}, {"hi", 100.0}},
         [](A a) {
             for (int i = 0; i < 64; ++i) hits[i] = static_cast<uint16_t>(i * 1000);
             MapHitDataToColorRange(hits, colours, 64, F(a[0]), F(a[1]));
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"StretchBitmap", VF::Trace,
         {{"xFactor", 1.0}, {"yFactor", 1.0}, {"xShift", 0.0}, {"yShift", 0.0}, {"xCenter", 8.0}, {"yCenter", 8.0}},
         [](A a) {
             StretchBitmap(bitmapIn, 16, 16, 16, 0, 0, 16, 16, bitmapOut, 16, 16, 16, 0, 0, a[0], a[1], a[2], a[3],
                           a[4], a[5], 1);
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"SimulateGLQOgramTraces", VF::Trace, {{"scale", 1.0}},
         [](A a) {
             SimulateGLQOgramTraces(lineBuffers, 1, 4 * 64, 4, 64, F(a[0]));
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        // ---- tracking generator and VNA ----
        {"TRKGEN_SetOutputLevel", VF::TgVna, {{"level", -10.0}}, [](A a) { return TRKGEN_SetOutputLevel(a[0]); }},
        {"SetTgOutputLevel", VF::TgVna, {{"level", -10.0}}, [](A a) { return SetTgOutputLevel(a[0]); }},
        {"SetTgOutputLevelInternal", VF::TgVna, {{"level", -10.0}}, [](A a) { return SetTgOutputLevelInternal(a[0]); }},
        {"SetTgFreq", VF::TgVna, {{"frequency", 1e9}}, [](A a) { return SetTgFreq(a[0]); }},
        {"SetTgFineAttenuatorLevel", VF::TgVna, {{"level", 1.0}}, [](A a) { return SetTgFineAttenuatorLevel(a[0]); }},
        {"SetTgSweepParams", VF::TgVna, {{"start", 1e9}, {"stop", 1.1e9}},
         [](A a) {
             const ReturnStatus s = SetTgSweepParams(a[0], a[1], 3, 10);
             (void)TgSweepStop();
             return s;
         }},
        {"VNA_DTFSetup_GetResultsByDistanceReq", VF::TgVna,
         {{"distance", 10.0}, {"centre", 1e9}, {"velocityFactor", 0.7}, {"bandwidth", 1e8}},
         [](A a) {
             static int32_t used = 0;
             return VNA_DTFSetup_GetResultsByDistanceReq(a[0], a[1], a[2], a[3], 0, &used, out, out + 1, out + 2,
                                                         out + 3, out + 4, ints, ints + 1);
         }},
        {"VNA_DTFSetup_GetResultsByBandwidthLimit", VF::TgVna,
         {{"distance", 10.0}, {"centre", 1e9}, {"velocityFactor", 0.7}, {"bandwidth", 1e8}},
         [](A a) {
             static int32_t used = 0;
             return VNA_DTFSetup_GetResultsByBandwidthLimit(a[0], a[1], a[2], a[3], 0, &used, out, out + 1, out + 2,
                                                            out + 3, out + 4, ints, ints + 1);
         }},
        {"VNA_DTFSetup_SetMinMaxDistValues", VF::TgVna, {{"minDist", 1.0}, {"maxDist", 100.0}},
         [](A a) { return VNA_DTFSetup_SetMinMaxDistValues(a[0], a[1]); }},
        {"VNA_DTFSetup_SetMinMaxBandwidthValues", VF::TgVna, {{"minFreq", 1e8}, {"maxFreq", 2e9}},
         [](A a) { return VNA_DTFSetup_SetMinMaxBandwidthValues(a[0], a[1]); }},
        {"VNA_InitializeCalibration", VF::TgVna, kitRequestParams,
         [Kit](A a) {
             double hz[2] = {a[1], a[2]};
             VNASweepAcqInfo request{0, a[0], 2, hz, 0, 0};
             VNA_OnePortCal_CalKitInfo kit = Kit(a + 3);
             if (handle == 0) (void)VNA_CreateCalibration(&handle);
             const ReturnStatus s = VNA_InitializeCalibration(handle, &request, &kit, 3);
             (void)VNA_CancelCalibration();
             return s;
         },
         ValueAnswer::Status, false},
        {"VNA_InitializeMeasurement", VF::TgVna,
         {{"ifBandwidth", 10e3}, {"freqs[0]", 1e8}, {"freqs[1]", 2e8}, {"velocityFactor", 0.7},
          {"cableLossDbPer100m", 10.0}},
         [](A a) {
             double hz[2] = {a[1], a[2]};
             VNASweepAcqInfo request{0, a[0], 2, hz, 0, 0};
             measurement = {};
             measurement.velocityFactor = a[3];
             measurement.cableLossDbPer100m = a[4];
             return VNA_InitializeMeasurement(&measurement, &request, 0);
         },
         ValueAnswer::Status, false},
        {"VNA_Calibration_SetCalKitData", VF::TgVna, kitParams,
         [Kit](A a) {
             if (handle == 0) (void)VNA_CreateCalibration(&handle);
             VNA_OnePortCal_CalKitInfo kit = Kit(a);
             return VNA_Calibration_SetCalKitData(handle, &kit);
         },
         ValueAnswer::Status, false},
        // ---- calibration entry points ----
        {"GetCalGainData", VF::Calibration, {{"setting", 10.0}, {"frequency", 1e9}},
         [](A a) {
             for (int kind = 0; kind <= 8; ++kind) (void)GetCalGainData(kind, a[0], a[1]);
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"TestCalibration", VF::Calibration, {{"a", 1e9}, {"b", 10.0}},
         [](A a) { return TestCalibration(0, 0, a[0], a[1]); }},
        {"CAL_LO1Level_SetOutputPower", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1Level_SetOutputPower(a[0], 3); }},
        {"CAL_LO1Level_GetOutputLevel", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1Level_GetOutputLevel(a[0], ints); }},
        {"CAL_LO1MFCLevel_SetOutputPower", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1MFCLevel_SetOutputPower(a[0], 3); }},
        {"CAL_LO1MFCLevel_GetOutputLevel", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1MFCLevel_GetOutputLevel(a[0], ints); }},
        {"CAL_GP_SetADCOverloadLevel", VF::Calibration, {{"frequency", 1e9}, {"level", -10.0}},
         [](A a) { return CAL_GP_SetADCOverloadLevel(a[0], F(a[1])); }},
        {"CAL_GP_GetADCOverloadLevel", VF::Calibration, {{"frequency", 1e9}},
         [](A a) { return CAL_GP_GetADCOverloadLevel(a[0], floats); }},
        {"CAL_VNA_OnePort_SetFrequency", VF::Calibration, {{"frequency", 1e9}},
         [](A a) { return CAL_VNA_OnePort_SetFrequency(a[0]); }},
        {"CAL_VNA_OnePort_GPTestStep", VF::Calibration, {{"a", 1e9}, {"b", 1.0}, {"c", 1.0}, {"d", 1.0}},
         [](A a) { return CAL_VNA_OnePort_GPTestStep(0, a[0], a[1], a[2], a[3]); }},
        {"CAL_IFCR_SetChRespData", VF::Calibration, {{"a", 1e9}, {"b", 40e6}, {"c", 1e6}, {"data[0]", 0.0}},
         [](A a) {
             for (float& x : floats) x = 0.0f;
             floats[0] = F(a[3]);
             return CAL_IFCR_SetChRespData(0, a[0], a[1], a[2], 41, floats);
         }},
        {"CalIFCR_SetChRespData", VF::Calibration, {{"a", 1e9}, {"b", 40e6}, {"c", 1e6}, {"data[0]", 0.0}},
         [](A a) {
             for (float& x : floats) x = 0.0f;
             floats[0] = F(a[3]);
             return CalIFCR_SetChRespData(0, a[0], a[1], a[2], 41, floats);
         }},
        {"CAL_TGFlat_SetCalData", VF::Calibration, {{"frequencies[0]", 1e9}, {"level", -10.0}},
         [](A a) {
             double hz[1] = {a[0]};
             int v[3] = {0, 0, 0};
             return CAL_TGFlat_SetCalData(1, hz, v, v + 1, v + 2, F(a[1]));
         }},
        {"CAL_LO1Level_SetOutputPowerEx", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1Level_SetOutputPowerEx(a[0], 3, 0); }},
        {"CAL_LO1Level_GetOutputLevelEx", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1Level_GetOutputLevelEx(a[0], ints, ints + 1); }},
        {"CAL_LO1MFCLevel_SetOutputPowerEx", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1MFCLevel_SetOutputPowerEx(a[0], 3, 0); }},
        {"CAL_LO1MFCLevel_GetOutputLevelEx", VF::Calibration, {{"frequency", 5e9}},
         [](A a) { return CAL_LO1MFCLevel_GetOutputLevelEx(a[0], ints, ints + 1); }},
        {"CAL_RFSPNorm200_SetCalData", VF::Calibration, {{"frequency", 1e9}, {"a", -10.0}, {"b", -10.0}, {"c", -10.0}},
         [](A a) { return CAL_RFSPNorm200_SetCalData(0, a[0], F(a[1]), F(a[2]), F(a[3])); }},
        {"CAL_HighPhase200_SetCenterFreq", VF::Calibration, {{"frequency", 1e9}},
         [](A a) { return CAL_HighPhase200_SetCenterFreq(a[0]); }},
        {"CAL_VNA_OnePort_InitCalData", VF::Calibration, [&] {
             std::vector<ValueParam> p = {{"frequencies[0]", 1e8}, {"frequencies[1]", 2e8}};
             p.insert(p.end(), kitParams.begin(), kitParams.end());
             return p;
         }(),
         [Kit](A a) {
             double hz[2] = {a[0], a[1]};
             VNA_OnePortCal_CalKitInfo kit = Kit(a + 2);
             return CAL_VNA_OnePort_InitCalData(0, 2, hz, &kit);
         }},
        {"CAL_RFSP_InitData", VF::Calibration, {{"frequencies[0]", 1e9}, {"frequencies[1]", 2e9}},
         [](A a) {
             double hz[2] = {a[0], a[1]};
             return CAL_RFSP_InitData(0, 0, 2, hz);
         }},
        {"CAL_TGFlat_InitCalData", VF::Calibration, {{"frequencies[0]", 1e9}, {"frequencies[1]", 2e9}},
         [](A a) {
             double hz[2] = {a[0], a[1]};
             return CAL_TGFlat_InitCalData(2, hz);
         }},
        // ---- synthesizers, hardware access, self tests ----
        {"SetLOFreq", VF::Engineering, {{"frequency", 5e9}}, [](A a) { return SetLOFreq(a[0]); }},
        {"LO1SetFreq", VF::Engineering, {{"frequency", 5e9}}, [](A a) { return LO1SetFreq(a[0]); }},
        {"LO1SetFreqEx", VF::Engineering, {{"frequency", 5e9}, {"clockFrequency", 0.0}},
         [](A a) { return LO1SetFreqEx(0, a[0], a[1]); }},
        {"SetLO2Freq", VF::Engineering, {{"frequency", 4e9}}, [](A a) { return SetLO2Freq(a[0]); }},
        {"TGLOSetFreq", VF::Engineering, {{"frequency", 5e9}}, [](A a) { return TGLOSetFreq(a[0]); }},
        {"SetTgLoTuningResolution", VF::Engineering, {{"resolution", 1e3}},
         [](A a) { return SetTgLoTuningResolution(a[0]); }},
        {"SetLo1ClockFreqOverride", VF::Engineering, {{"frequency", 0.0}},
         [](A a) { return SetLo1ClockFreqOverride(a[0]); }},
        {"LO1SetFreqAndWaitForLockEx", VF::Engineering, {{"frequency", 5e9}, {"clockFrequency", 0.0}},
         [](A a) { (void)LO1SetFreqAndWaitForLockEx(0, vco, a[0], a[1]); return std::int64_t{0}; }, ValueAnswer::Value},
        {"LMX2594_LO1SetFreqAndWaitForLock", VF::Engineering, {{"frequency", 5e9}, {"clockFrequency", 0.0}},
         [](A a) { (void)LMX2594_LO1SetFreqAndWaitForLock(0, a[0], a[1]); return std::int64_t{0}; }, ValueAnswer::Value},
        {"LO1SetFreqAndWaitForLock", VF::Engineering, {{"frequency", 5e9}},
         [](A a) { (void)LO1SetFreqAndWaitForLock(vco, a[0]); return std::int64_t{0}; }, ValueAnswer::Value},
        {"TGSetFreqAndWaitForLock", VF::Engineering, {{"frequency", 5e9}},
         [](A a) { (void)TGSetFreqAndWaitForLock(vco, a[0]); return std::int64_t{0}; }, ValueAnswer::Value},
        {"Lo2SetFreqAndWaitForLock", VF::Engineering, {{"frequency", 4e9}},
         [](A a) { (void)Lo2SetFreqAndWaitForLock(a[0]); return std::int64_t{0}; }, ValueAnswer::Value},
        {"Lo1ClockSetFreqAndWaitForLock", VF::Engineering, {{"frequency", 100e6}},
         [](A a) { (void)Lo1ClockSetFreqAndWaitForLock(a[0]); return std::int64_t{0}; }, ValueAnswer::Value},
        {"SetMFCRFAttenuatorLevel", VF::Engineering, {{"dB", 10.0}}, [](A a) { return SetMFCRFAttenuatorLevel(a[0]); }},
        {"SetIFGain", VF::Engineering, {{"dB", 10.0}}, [](A a) { return SetIFGain(a[0]); }},
        {"SetLFGain", VF::Engineering, {{"dB", 10.0}}, [](A a) { return SetLFGain(a[0]); }},
        {"SetIFAtten", VF::Engineering, {{"dB", 10.0}}, [](A a) { return SetIFAtten(a[0]); }},
        {"SetRFAtten", VF::Engineering, {{"dB", 10.0}}, [](A a) { return SetRFAtten(a[0]); }},
        {"SetRFAttenuatorLevel", VF::Engineering, {{"dB", 10.0}}, [](A a) { return SetRFAttenuatorLevel(a[0]); }},
        {"SetRefClkExt", VF::Engineering, {{"frequency", 10e6}}, [](A a) { return SetRefClkExt(1, a[0]); }},
        {"ResetCachedValues", VF::Engineering, {{"centerFrequency", 1e9}, {"referenceLevel", 0.0}},
         [](A a) { return ResetCachedValues(a[0], a[1]); }},
        {"SetReferenceLevelInternal", VF::Engineering, {{"referenceLevel", 0.0}},
         [](A a) { return SetReferenceLevelInternal(a[0]); }},
        {"EST_SetTestLimit", VF::Engineering, {{"value", -12.5}}, [](A a) { return EST_SetTestLimit(1, 2, a[0]); }},
    };
    return f;
}

}  // namespace capi_test
