/*
 * Builds two tables of test rows, one for floating-point arguments and one for integers, each row
 * pairing a function's numbers with a closure that makes the call. The closure takes a bare
 * pointer and reads its numbers by position, so the array passed to it has to follow the order of
 * the row's params. The result comes back as a 64-bit integer, to be judged by the row's answer
 * and gated fields. The closures put their inputs and outputs in static buffers that many rows
 * share, so rows are to be run one at a time. F narrows doubles for functions that take floats.
 */
#pragma once

// The functions of the value matrix: every exported C function with a float or double
// parameter, and the exported functions that take doubles in a record or an array; then the
// exported functions with integer parameters. Each entry names its numbers with a usable value
// each; a row replaces one of them by a bad value and keeps the others (included by
// NoCrashValueMatrix_test.cpp).

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <limits>
#include <vector>

#include "OXV_API.h"

namespace capi_test {

// A small recording the playback row opens (written by the matrix when the child starts).
const wchar_t* PlaybackFile();

// The group a row belongs to. Both tables list their rows in this order, so a new row goes into
// the section of its family.
enum class ValueFamily { Config, IQ, Trace, TgVna, Calibration, Engineering };

// What a row is expected to answer once its function is reached.
enum class ValueAnswer {
    Status,          // any status of the status table
    Value,           // a value, not a status: returning is enough
    RefusedUnusable  // 302 for a value no setting can use (the stepped lists)
};

// One number of a row. The position in the params list is what ties it to the call, not the name:
// the first entry is read as a[0], the second as a[1]. The name only labels the number, so it can
// describe an array element such as "freqs[1]".
struct ValueParam {
    const char* name;
    // The value the number keeps while another number of the same row is the bad one. It has to be
    // acceptable by itself, or a refusal could not be traced to the number under test.
    double usable;
};

// One callable row of the floating-point table. The members are filled by position in braces, so
// their order here is part of the format of the table and a new member belongs at the end with a
// default.
struct ValueFunction {
    const char* name;
    ValueFamily family;
    // The length of this list is the number of doubles that call may read. Adding or removing an
    // entry means renumbering the a[...] indices in the row's closure.
    std::vector<ValueParam> params;
    // Reads its arguments without a bounds check, so the caller must supply at least params.size()
    // doubles. Status codes and plain values both widen to the 64-bit result, which lets one
    // signature serve every row.
    std::function<std::int64_t(const double*)> call;
    // Rows leave this out when a status is expected. A row that only needs to change gated still
    // has to write ValueAnswer::Status first, because the braces are filled in order.
    ValueAnswer answer = ValueAnswer::Status;
    bool gated = true;  // 101 without a device object (false: its numbers may be checked first)
};

// A double handed to a float parameter: out-of-range magnitudes saturate at the largest
// float, and the smallest double denormal becomes the smallest float denormal, so every row
// stays the kind of value it names.
inline float F(double v) {
    // NaN, infinity and zero leave early because the range checks below would change their kind:
    // infinity is above the largest float and would become finite, and zero is below the smallest
    // denormal and would become nonzero. The plain cast keeps the sign, so -0.0 stays -0.0.
    if (std::isnan(v) || std::isinf(v) || v == 0.0) return static_cast<float>(v);
    const double m = std::fabs(v);
    // Here only finite values are left. For example 1e300 becomes about 3.4e38 and -1e300 becomes
    // about -3.4e38, as copysign takes nothing but the sign from its second argument. Without this
    // step a huge finite double would reach the function as infinity, which is a different test.
    if (m > std::numeric_limits<float>::max()) return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(v));
    // The smallest double denormal, about 4.9e-324, would round to zero as a float. It becomes
    // about 1.4e-45 instead, and a negative one keeps its sign because a cast that underflows
    // still gives -0.0.
    if (m < std::numeric_limits<float>::denorm_min())
        return std::copysign(std::numeric_limits<float>::denorm_min(), static_cast<float>(v));
    // The value is now within the float range, so the cast only rounds it to a nearby float; 0.1,
    // for example, loses digits but stays an ordinary number.
    return static_cast<float>(v);
}

// A step list's centre is usable from 0 Hz up; its bandwidth lies in the unit's IQ bandwidths.
inline bool StepCentreUsable(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1e9; }

// Builds the floating-point table anew on each call and returns it by value. The closures outlive
// this function, so they may refer only to its static locals or to things they captured by copy; a
// reference to an ordinary local would dangle by the time a row runs.
inline std::vector<ValueFunction> ValueFunctions() {
    using VF = ValueFamily;
    using A = const double*;
    // Static locals need no capture, which is why most closures below have an empty capture list.
    // They also start zeroed and keep their contents from one row to the next, so a row that
    // depends on particular contents has to write them itself.
    static Cplx32 samples[64];
    // Output space for doubles. The cable distance rows use the most, five elements from out to
    // out + 4, so a row that needs more than eight must enlarge the array.
    static double out[8];
    static int ints[8];
    // Serves as input for the density and channel response rows and as output for
    // CAL_GP_GetADCOverloadLevel. What it holds on entry to a row therefore depends on which row
    // ran before.
    static float floats[64];
    static uint16_t hits[64];
    static uint16_t colours[64];
    static uint8_t bitmapIn[16 * 16];
    static uint8_t bitmapOut[16 * 16];
    // Room for 4 lines of 64 values, 256 in all. The SimulateGLQOgramTraces row passes these same
    // sizes, so they have to change together.
    static int16_t lines[4 * 64];
    // That function takes an array of buffer pointers; this one has a single entry, matching the
    // count of 1 in its call.
    static int16_t* lineBuffers[1] = {lines};
    static char vco[32];
    // Calibration handle shared by two VNA rows. Zero means none has been created yet; whichever
    // of the rows runs first creates it and the other one reuses it.
    static std::uint64_t handle = 0;
    // Static so that the address given to VNA_InitializeMeasurement stays valid after the row has
    // returned.
    static VNAMsmtCtrlResultStatus measurement{};
    // Turns fifteen consecutive numbers of a row into a calibration kit. Rows that have other
    // numbers in front pass a shifted pointer, such as a + 3, so that a[0] in here is the first
    // kit value.
    const auto Kit = [](A a) {
        VNA_OnePortCal_CalKitInfo kit{};
        // The kit is filled through a pointer to its first double, so kitParams must list its
        // entries in the order in which the structure declares its members. Swapping two entries
        // would put a value under the wrong name without any compiler message.
        double* f = &kit.shortOffsetDelay;
        // The 15 is the length of kitParams and has to follow it: a larger bound would read past
        // the row's numbers, a smaller one would leave the last entries untested.
        for (int i = 0; i < 15; ++i) f[i] = a[i];
        return kit;
    };
    // Shared by the three rows that take a kit, so each of them tries a bad value in every kit
    // number. Numbers that are usable at zero are listed as well, since they too have to be
    // replaced in turn.
    const std::vector<ValueParam> kitParams = {
        {"shortOffsetDelay", 31e-12}, {"shortOffsetZ0", 50.0}, {"shortOffsetLoss", 1e9}, {"shortL0", 0.0},
        {"shortL1", 0.0},           {"shortL2", 0.0},        {"shortL3", 0.0},         {"openOffsetDelay", 29e-12},
        {"openOffsetZ0", 50.0},     {"openOffsetLoss", 1e9}, {"openC0", 50e-15},       {"openC1", 0.0},
        {"openC2", 0.0},            {"openC3", 0.0},         {"extra", 0.0}};
    // The three request numbers come first and the kit follows, 18 numbers in all. This is why the
    // VNA_InitializeCalibration row reads a[0] to a[2] for the request and starts the kit at a +
    // 3.
    std::vector<ValueParam> kitRequestParams = {{"ifBandwidth", 10e3}, {"freqs[0]", 1e8}, {"freqs[1]", 2e8}};
    kitRequestParams.insert(kitRequestParams.end(), kitParams.begin(), kitParams.end());

    // A function exported under two names has a row for each name, since each is an entry point of
    // its own. Closures wrap a number in F where the parameter is a float and pass it on unchanged
    // where it is a double. Where one function has two rows, as UseAutoStepping does, the name
    // carries a suffix in brackets to tell them apart.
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
             // A table of two points: a[0] and a[1] are the frequencies, a[2] and a[3] the gains
             // that belong to them. The arrays live on the stack and are valid only until the
             // closure returns.
             double hz[2] = {a[0], a[1]};
             double db[2] = {a[2], a[3]};
             ExternalCorrectionTableType t{true, 2, hz, db};
             // Only the first of the three tables is given; the other two are null, so the row's
             // numbers reach the function through t alone.
             return SetExternalCorrectionTables(&t, nullptr, nullptr);
         }},
        {"UseAutoStepping(centre)", VF::Config, {{"centerFrequencies[0]", 1e9}},
         [](A a) {
             // The second step stays fixed at 1.02 GHz. With the usable centre of 1 GHz and
             // bandwidths of 20 MHz the steps cover 990 to 1010 MHz and 1010 to 1030 MHz, so they
             // meet without a gap and only a replaced first centre spoils the list.
             double hz[2] = {a[0], 1.02e9};
             double bw[2] = {20e6, 20e6};
             sAutoSteppingInfo info{true, 2, hz, bw};
             return UseAutoStepping(true, &info);
         },
         ValueAnswer::RefusedUnusable},
        {"UseAutoStepping(bandwidth)", VF::Config, {{"iqBandwidths[0]", 20e6}},
         [](A a) {
             double hz[2] = {1e9, 1.02e9};
             // The counterpart of the row above: both centres stay fixed and only the first
             // bandwidth varies, so a refusal here can be put down to the bandwidth.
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
             // One value goes into the i part of the first sample and the other into the q part of
             // the second, so both components are tried. The two samples are written in full on
             // each call, which removes the bad value left by the previous one.
             samples[0] = {F(a[0]), 0.0f};
             samples[1] = {0.0f, F(a[1])};
             // The count of 64 is the full length of samples and has to stay equal to it.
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
             // The structure is filled by position, with fixed members between the numbers under
             // test: a[2] comes after the true, and a[3] to a[7] come after the 801 and two zeros.
             // The usable zeros for the actual... members are tried as well, because a caller can
             // pass anything in them.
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
             // Other rows leave their own data in floats, so it is refilled each time. After the
             // next line only element 0 carries the value under test and the other 63 hold an
             // ordinary 0.25, which shows whether one bad element upsets the whole array.
             for (float& x : floats) x = 0.25f;
             floats[0] = F(a[0]);
             NormalizeDensity(floats, 64, F(a[1]));
             // The row has no status to report, so it answers a constant. Paired with
             // ValueAnswer::Value, reaching this line is the whole result.
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"MapDensityDataToColorRange", VF::Trace, {{"src[0]", 0.5}, {"lo", 0.0}, {"hi", 1.0}},
         [](A a) {
             // Refilled for the same reason as in the NormalizeDensity row, with a[0] as the one
             // odd element and a[1] and a[2] as the limits of the range.
             for (float& x : floats) x = 0.25f;
             floats[0] = F(a[0]);
             MapDensityDataToColorRange(floats, colours, 64, F(a[1]), F(a[2]));
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"MapHitDataToColorRange", VF::Trace, {{"lo", 0.0}, {"hi", 100.0}},
         [](A a) {
             // A ramp from 0 to 63000, which still fits in 16 bits because 63 * 1000 is below
             // 65535. With the usable limits of 0 and 100 only the first hit value lies inside the
             // range, and the rest are above it.
             for (int i = 0; i < 64; ++i) hits[i] = static_cast<uint16_t>(i * 1000);
             MapHitDataToColorRange(hits, colours, 64, F(a[0]), F(a[1]));
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"StretchBitmap", VF::Trace,
         {{"xFactor", 1.0}, {"yFactor", 1.0}, {"xShift", 0.0}, {"yShift", 0.0}, {"xCenter", 8.0}, {"yCenter", 8.0}},
         [](A a) {
             // Source and destination are both the full 16 by 16 bitmap with a row length of 16.
             // The usable numbers describe no change at all: factors of 1, shifts of 0 and a
             // centre of 8, the middle of 16.
             StretchBitmap(bitmapIn, 16, 16, 16, 0, 0, 16, 16, bitmapOut, 16, 16, 16, 0, 0, a[0], a[1], a[2], a[3],
                           a[4], a[5], 1);
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        {"SimulateGLQOgramTraces", VF::Trace, {{"scale", 1.0}},
         [](A a) {
             // One buffer of 4 * 64 values, described again as 4 by 64. The sizes match the lines
             // array, so only the scale is out of the ordinary.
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
             // The status is stored before the sweep is stopped. The stop that follows keeps
             // accepted parameters from leaving a sweep active for later rows, and its own status
             // is dropped so that it can't hide the one being tested.
             const ReturnStatus s = SetTgSweepParams(a[0], a[1], 3, 10);
             (void)TgSweepStop();
             return s;
         }},
        {"VNA_DTFSetup_GetResultsByDistanceReq", VF::TgVna,
         {{"distance", 10.0}, {"centre", 1e9}, {"velocityFactor", 0.7}, {"bandwidth", 1e8}},
         [](A a) {
             // Receives an output of the call and is never read. The sibling row below has a
             // separate variable of the same name.
             static int32_t used = 0;
             // Takes five doubles and two integers of output, which fit in the eight elements of
             // out and of ints.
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
             // The count of 2 belongs to hz, which is valid only during this call. The IF
             // bandwidth is the row's first number although it is the second member here.
             VNASweepAcqInfo request{0, a[0], 2, hz, 0, 0};
             VNA_OnePortCal_CalKitInfo kit = Kit(a + 3);
             // Creates the handle on first use. If creation fails its status is dropped and the
             // handle stays 0, so the next call tries again while this one goes on and reports
             // what VNA_InitializeCalibration says about it.
             if (handle == 0) (void)VNA_CreateCalibration(&handle);
             // Kept in a local so that the calibration can be cancelled before the row returns.
             // Without the cancel, a calibration begun with usable numbers could still be under
             // way when the next row starts.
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
             // Clears everything the previous call left in the shared structure, so the result
             // depends only on the numbers set below.
             measurement = {};
             measurement.velocityFactor = a[3];
             measurement.cableLossDbPer100m = a[4];
             return VNA_InitializeMeasurement(&measurement, &request, 0);
         },
         ValueAnswer::Status, false},
        {"VNA_Calibration_SetCalKitData", VF::TgVna, kitParams,
         [Kit](A a) {
             // Same creation on demand as in the VNA_InitializeCalibration row. Both have it so
             // that neither depends on the other having run first.
             if (handle == 0) (void)VNA_CreateCalibration(&handle);
             VNA_OnePortCal_CalKitInfo kit = Kit(a);
             return VNA_Calibration_SetCalKitData(handle, &kit);
         },
         ValueAnswer::Status, false},
        // ---- calibration entry points ----
        {"GetCalGainData", VF::Calibration, {{"setting", 10.0}, {"frequency", 1e9}},
         [](A a) {
             // One row covers the kinds 0 to 8, so every pair of setting and frequency causes nine
             // calls. The kind itself is varied in the integer table.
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
             // Zeroes all 64 elements, since the density rows leave 0.25 in them, then puts the
             // value under test in element 0. The call passes 41 as the length, which is within
             // the array.
             for (float& x : floats) x = 0.0f;
             floats[0] = F(a[3]);
             return CAL_IFCR_SetChRespData(0, a[0], a[1], a[2], 41, floats);
         }},
        {"CalIFCR_SetChRespData", VF::Calibration, {{"a", 1e9}, {"b", 40e6}, {"c", 1e6}, {"data[0]", 0.0}},
         [](A a) {
             // Same preparation as for CAL_IFCR_SetChRespData; the two exports have a row each and
             // must not depend on each other's leftovers.
             for (float& x : floats) x = 0.0f;
             floats[0] = F(a[3]);
             return CalIFCR_SetChRespData(0, a[0], a[1], a[2], 41, floats);
         }},
        {"CAL_TGFlat_SetCalData", VF::Calibration, {{"frequencies[0]", 1e9}, {"level", -10.0}},
         [](A a) {
             double hz[1] = {a[0]};
             // Three separate one-element arrays in effect: v, v + 1 and v + 2 each supply the
             // single integer that goes with the one frequency.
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
             // Built by a lambda that runs on the spot, so it may capture kitParams by reference,
             // unlike the row closures. Two frequencies come before the kit, making 17 numbers.
             std::vector<ValueParam> p = {{"frequencies[0]", 1e8}, {"frequencies[1]", 2e8}};
             p.insert(p.end(), kitParams.begin(), kitParams.end());
             return p;
         }(),
         [Kit](A a) {
             double hz[2] = {a[0], a[1]};
             // Skips the two frequencies, matching the list built just above; the offset is 2 here
             // and not 3 because this row has no IF bandwidth.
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
    // The rows remain usable after this return: the Kit helper was captured by copy and everything
    // else they touch is static.
    return f;
}

// ---- integer parameters ----
// Every integer a row gives: INT_MIN, -1, 0, INT_MAX, and INT64_MAX where the parameter's type
// holds it (`wide`). Unsigned parameters receive the same bit patterns converted, as a C caller
// passing these numbers would.
struct IntParam {
    // As in ValueParam, a label only; the position in the list decides which argument the number
    // becomes.
    const char* name;
    std::int64_t usable;
    // To be set only if the parameter has 64 bits. INT64_MAX cut down to an int is -1, a value the
    // row tries anyway, so setting it for a narrower parameter would add a repeated case under a
    // misleading label.
    bool wide = false;
};

// The integer counterpart of ValueFunction, with the same order of members and the same defaults.
// It is a separate type because a double can't hold INT64_MAX exactly: the value would round up to
// 2 to the power of 63.
struct IntFunction {
    const char* name;
    ValueFamily family;
    std::vector<IntParam> params;
    std::function<std::int64_t(const std::int64_t*)> call;
    ValueAnswer answer = ValueAnswer::Status;
    bool gated = true;
};

// The exported functions whose integers are settings, indices, counts, identifiers, times or
// register addresses. Integers that only state the size of the caller's own buffer (a capacity
// or a requested length to write into it), enumerations and the wait time-outs have no row: a
// caller that lies about its buffer or asks to wait for days gets what it asked for.
inline std::vector<IntFunction> IntFunctions() {
    using VF = ValueFamily;
    using A = const std::int64_t*;
    using U32 = std::uint32_t;
    // Narrows to int for the many parameters of that type. INT_MIN, -1, 0 and INT_MAX all pass
    // through unchanged.
    const auto I = [](std::int64_t v) { return static_cast<int>(v); };
    // Shared output targets, static so that closures can use them without a capture. The rows
    // write to them but never judge their contents.
    static double out[4];
    static float outF[4];
    static bool flag = false;
    static std::uint32_t word = 0;
    // A 64-bit output, unrelated to the IntParam member of the same name.
    static std::uint64_t wide = 0;
    static std::int64_t seconds = 0;
    // Receives the record pointer from IQSTREAM_GetAcqInfo. The row neither follows nor frees it.
    static void* record = nullptr;

    // Functions that take both kinds of number appear in both tables: here the doubles are fixed
    // at usable values, as with 1e9 and 10.0 for TestCalibration. Rows that read a floating-point
    // result return whether it equals 0.0, because braces accept a bool as a 64-bit integer but
    // reject a double as narrowing.
    std::vector<IntFunction> f = {
        // ---- configuration, trigger, reference time, events ----
        {"CONFIG_SetValueRefOscDac", VF::Config, {{"dacValue", 2048}},
         [](A a) { return CONFIG_SetValueRefOscDac(static_cast<U32>(a[0])); }},
        {"SetTriggerDelay", VF::Config, {{"delay", 0}}, [](A a) { return SetTriggerDelay(static_cast<U32>(a[0])); }},
        {"SetIFPowerTriggerLevelHigh", VF::Config, {{"level", 1000}},
         [](A a) { return SetIFPowerTriggerLevelHigh(static_cast<U32>(a[0])); }},
        {"SetIFPowerTriggerLevelLow", VF::Config, {{"level", 100}},
         [](A a) { return SetIFPowerTriggerLevelLow(static_cast<U32>(a[0])); }},
        {"TRIG_SetTriggerTime", VF::Config,
         {{"startTimeSec", 0, true}, {"startTimeNsec", 0, true}, {"repeatPeriodNsec", 0, true}},
         [](A a) {
             // The seconds are signed and go through as they are. The two nanosecond values are
             // unsigned, so -1 arrives as 18446744073709551615, the largest 64-bit number.
             return TRIG_SetTriggerTime(a[0], static_cast<std::uint64_t>(a[1]), static_cast<std::uint64_t>(a[2]));
         }},
        {"REFTIME_SetReferenceTime", VF::Config,
         {{"refTimeSec", 1700000000, true}, {"refTimeNsec", 0, true}, {"refTimestamp", 0, true}},
         [](A a) {
             return REFTIME_SetReferenceTime(a[0], static_cast<std::uint64_t>(a[1]), static_cast<std::uint64_t>(a[2]));
         }},
        {"REFTIME_GetTimeFromTimestamp", VF::Config, {{"timestamp", 112000000, true}},
         [](A a) { return REFTIME_GetTimeFromTimestamp(static_cast<std::uint64_t>(a[0]), &seconds, &wide); }},
        {"REFTIME_GetTimestampFromTime", VF::Config, {{"timeSec", 1700000000, true}, {"timeNsec", 0, true}},
         [](A a) { return REFTIME_GetTimestampFromTime(a[0], static_cast<std::uint64_t>(a[1]), &wide); }},
        {"DEVICE_GetEventStatus", VF::Config, {{"eventID", 0}},
         [I](A a) { return DEVICE_GetEventStatus(I(a[0]), &flag, &wide); }},
        // ---- IQ block, IQ stream, IF stream, playback ----
        {"IQBLK_SetIQRecordLength", VF::IQ, {{"recordLength", 1024}},
         [I](A a) { return IQBLK_SetIQRecordLength(I(a[0])); }},
        {"SetIQRecordLength", VF::IQ, {{"recordLength", 1024, true}}, [](A a) { return SetIQRecordLength(a[0]); }},
        {"IQSTREAM_SetClientOutputLength", VF::IQ, {{"msec", 0}},
         [I](A a) { return IQSTREAM_SetClientOutputLength(I(a[0])); }},
        {"IQSTREAM_SetClientOutputSamples", VF::IQ, {{"samples", 0, true}},
         [](A a) { return IQSTREAM_SetClientOutputSamples(static_cast<std::uint64_t>(a[0])); }},
        {"IQSTREAM_SetDiskFileLength", VF::IQ, {{"msec", 100}},
         [I](A a) { return IQSTREAM_SetDiskFileLength(I(a[0])); }},
        {"IQSTREAM_SetDiskFilenameSuffix", VF::IQ, {{"suffixCtl", -2}},
         [I](A a) { return IQSTREAM_SetDiskFilenameSuffix(I(a[0])); }},
        {"IQSTREAM_SetIQDataBufferSize", VF::IQ, {{"reqSize", 1}},
         [I](A a) { return IQSTREAM_SetIQDataBufferSize(I(a[0])); }},
        {"IQSTREAM_SetThreadSleepControl", VF::IQ, {{"control", 1}},
         [I](A a) { return IQSTREAM_SetThreadSleepControl(I(a[0])); }},
        {"IQSTREAM_GetAcqInfo", VF::IQ, {{"kind", 1}}, [I](A a) { return IQSTREAM_GetAcqInfo(I(a[0]), &record); }},
        {"IFSTREAM_SetDiskFileCount", VF::IQ, {{"maxFiles", 1}}, [I](A a) { return IFSTREAM_SetDiskFileCount(I(a[0])); }},
        {"IFSTREAM_SetDiskFileLength", VF::IQ, {{"msec", 100}}, [I](A a) { return IFSTREAM_SetDiskFileLength(I(a[0])); }},
        {"IFSTREAM_SetDiskFilenameSuffix", VF::IQ, {{"suffixCtl", -2}},
         [I](A a) { return IFSTREAM_SetDiskFilenameSuffix(I(a[0])); }},
        {"SetStreamADCToDiskMaxFileCount", VF::IQ, {{"maxFiles", 1}},
         [I](A a) { return SetStreamADCToDiskMaxFileCount(I(a[0])); }},
        {"SetStreamADCToDiskMaxTime", VF::IQ, {{"msec", 100}}, [I](A a) { return SetStreamADCToDiskMaxTime(I(a[0])); }},
        {"SetStreamADCToDiskFilenameSuffix", VF::IQ, {{"suffixCtl", -2}},
         [I](A a) { return SetStreamADCToDiskFilenameSuffix(I(a[0])); }},
        {"PLAYBACK_OpenDiskFile", VF::IQ, {{"startPercentage", 0}, {"stopPercentage", 100}},
         [I](A a) { return PLAYBACK_OpenDiskFile(PlaybackFile(), I(a[0]), I(a[1]), 0.0, false, false); },
         ValueAnswer::Status, false},
        // ---- spectrum, persistence spectrum ----
        {"SPECTRUM_SetSettings", VF::Trace, {{"traceLength", 801}},
         [I](A a) {
             // Only the trace length varies. The span and bandwidths repeat the usable values of
             // the floating-point row for this function, so the two rows should be kept in step.
             Spectrum_Settings s{10e6, 100e3, true, 100e3, I(a[0]), 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0};
             return SPECTRUM_SetSettings(s);
         }},
        {"GLQ_SetParameters", VF::Trace, {{"bitmapWidth", 201}, {"tracePtsPerPixel", 1}},
         [I](A a) { return GLQ_SetParameters(10e6, 100e3, I(a[0]), I(a[1]), 0, 0.0, -100.0, false, 1.0, false); }},
        {"GLQ_GetSogramHiResLineTimestamp", VF::Trace, {{"lineIndex", 0}},
         [I](A a) { return GLQ_GetSogramHiResLineTimestamp(out, I(a[0])); }},
        {"GLQ_GetSogramHiResLineTriggered", VF::Trace, {{"lineIndex", 0}},
         [I](A a) { return GLQ_GetSogramHiResLineTriggered(&flag, I(a[0])); }},
        // ---- tracking generator and VNA ----
        {"SetTgSweepParams", VF::TgVna, {{"points", 3}, {"dwellUs", 10}},
         [](A a) {
             // The conversion to 32 bits turns -1 into 4294967295 points or microseconds, and
             // INT_MIN into 2147483648. The frequencies stay at a usable 1 to 1.1 GHz.
             const ReturnStatus s = SetTgSweepParams(1e9, 1.1e9, static_cast<U32>(a[0]), static_cast<U32>(a[1]));
             (void)TgSweepStop();
             // Returned after the sweep has been stopped, as in the floating-point row, so that a
             // huge point count or dwell time does not keep a sweep going.
             return s;
         }},
        {"VNA_FactoryCalibration_Exists", VF::TgVna, {{"srcPowerLevel", 0}},
         [](A a) { return VNA_FactoryCalibration_Exists(static_cast<std::int32_t>(a[0]), &flag); }, ValueAnswer::Status,
         false},
        // ---- calibration entry points ----
        {"CAL_LO1Level_SetOutputPower", VF::Calibration, {{"level", 3}},
         [I](A a) { return CAL_LO1Level_SetOutputPower(5e9, I(a[0])); }},
        {"CAL_GP_ConfigureNormSource", VF::Calibration, {{"configuration", 0}},
         [I](A a) { return CAL_GP_ConfigureNormSource(I(a[0])); }},
        {"CAL_GP_EnablePeakPowerAveraging", VF::Calibration, {{"enable", 0}},
         [I](A a) { return CAL_GP_EnablePeakPowerAveraging(I(a[0])); }},
        {"CAL_RFSP_RecallData", VF::Calibration, {{"id", 0}}, [I](A a) { return CAL_RFSP_RecallData(I(a[0])); }},
        {"CAL_RFSP_GetSignalLevel", VF::Calibration, {{"id", 0}, {"step", 0}},
         [I](A a) { return CAL_RFSP_GetSignalLevel(I(a[0]), I(a[1]), outF); }},
        {"CAL_RFSP_SetHWConfiguration", VF::Calibration, {{"id", 0}, {"step", 0}},
         [I](A a) { return CAL_RFSP_SetHWConfiguration(I(a[0]), I(a[1])); }},
        {"CAL_ReferenceOscillator_SetDacSetting", VF::Calibration, {{"value", 2048}},
         [](A a) { return CAL_ReferenceOscillator_SetDacSetting(static_cast<unsigned>(a[0])); }},
        {"TestCalibration", VF::Calibration, {{"test", 0}, {"second", 0}},
         [I](A a) { return TestCalibration(I(a[0]), I(a[1]), 1e9, 10.0); }},
        {"GetCalGainData", VF::Calibration, {{"kind", 0}},
         [I](A a) {
             (void)GetCalGainData(I(a[0]), 10.0, 1e9);
             return std::int64_t{0};
         },
         ValueAnswer::Value, false},
        // ---- synthesizers, hardware access, diagnostics, self tests ----
        {"EST_SetTestLimit", VF::Engineering, {{"testId", 1}, {"index", 2}},
         [I](A a) { return EST_SetTestLimit(static_cast<std::int32_t>(a[0]), I(a[1]), -12.5); }},
        {"EST_GetTestLimit", VF::Engineering, {{"testId", 1}, {"index", 2}},
         [I](A a) { return EST_GetTestLimit(static_cast<std::int32_t>(a[0]), I(a[1]), out); }},
        {"EST_GetTestName", VF::Engineering, {{"testId", 1}},
         [](A a) {
             const char* name = EST_GetTestName(static_cast<std::int32_t>(a[0]));
             // Measuring the length reads the text up to its terminator, so a bad pointer shows up
             // here and not just a null one. A null name is an accepted answer and counts as 0.
             return std::int64_t{name != nullptr ? static_cast<std::int64_t>(std::char_traits<char>::length(name)) : 0};
         },
         ValueAnswer::Value, false},
        {"SetFreqBandSelect", VF::Engineering, {{"band", 0}}, [I](A a) { return SetFreqBandSelect(I(a[0])); }},
        {"SetADCTestMode", VF::Engineering, {{"mode", 0}}, [I](A a) { return SetADCTestMode(I(a[0])); }},
        {"SetLo1PFDFreqOverride", VF::Engineering, {{"id", 0}}, [I](A a) { return SetLo1PFDFreqOverride(I(a[0])); }},
        {"SetMfcPreselectorPath", VF::Engineering, {{"path", 0}},
         [](A a) { return SetMfcPreselectorPath(static_cast<std::int32_t>(a[0])); }},
        {"SetMfcLO1BandPath", VF::Engineering, {{"inputFilter", 0}, {"x2Filter", 0}},
         [](A a) { return SetMfcLO1BandPath(static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1])); }},
        {"SetMFCMidEngineAmpFilterBandSelect", VF::Engineering, {{"select", 0}},
         [](A a) { return SetMFCMidEngineAmpFilterBandSelect(static_cast<std::int32_t>(a[0])); }},
        {"SetIFAmpEnable", VF::Engineering, {{"on", 1}}, [I](A a) { return SetIFAmpEnable(I(a[0])); }},
        {"FrameStatsEnable", VF::Engineering, {{"control", 0}}, [I](A a) { return FrameStatsEnable(I(a[0])); }},
        {"SetReadFromHWEnabled", VF::Engineering, {{"enable", 0}}, [I](A a) { return SetReadFromHWEnabled(I(a[0])); }},
        {"LO1SetFreqEx", VF::Engineering, {{"quick", 0}}, [I](A a) { return LO1SetFreqEx(I(a[0]), 5e9, 0.0); }},
        {"DeviceGetRegisterValue", VF::Engineering, {{"device", 0}, {"address", 0}},
         [I](A a) { return DeviceGetRegisterValue(I(a[0]), static_cast<U32>(a[1]), &word); }},
        {"GetRegisterValue", VF::Engineering, {{"address", 0}},
         [](A a) { return GetRegisterValue(static_cast<U32>(a[0]), &word); }},
        {"GetTestItem", VF::Engineering, {{"item", 0}}, [](A a) { return GetTestItem(static_cast<U32>(a[0]), &word); }},
        {"LO1ReadRegister", VF::Engineering, {{"address", 0}},
         [I](A a) { return std::int64_t{LO1ReadRegister(I(a[0]))}; }, ValueAnswer::Value},
        {"LO1ReadRegisterField", VF::Engineering, {{"reg", 0}, {"width", 4}, {"shift", 0}},
         [I](A a) { return std::int64_t{LO1ReadRegisterField(I(a[0]), I(a[1]), I(a[2]))}; }, ValueAnswer::Value},
        {"TGLOReadRegister", VF::Engineering, {{"reg", 0}},
         [I](A a) { return std::int64_t{TGLOReadRegister(I(a[0]))}; }, ValueAnswer::Value},
        {"GetLOPLLRegister", VF::Engineering, {{"address", 0}},
         [I](A a) { return std::int64_t{GetLOPLLRegister(I(a[0]))}; }, ValueAnswer::Value},
        {"GetLO2Register", VF::Engineering, {{"index", 0}},
         [I](A a) { return std::int64_t{GetLO2Register(I(a[0]))}; }, ValueAnswer::Value},
        {"GetDiagADC1ScaledValue", VF::Engineering, {{"channel", 0}},
         [I](A a) { return std::int64_t{GetDiagADC1ScaledValue(I(a[0])) == 0.0}; }, ValueAnswer::Value},
        {"GetTempSenseScaledValue", VF::Engineering, {{"sensor", 0}},
         [I](A a) { return std::int64_t{GetTempSenseScaledValue(I(a[0])) == 0.0}; }, ValueAnswer::Value},
        {"ReadVoltage", VF::Engineering, {{"channel", 0}},
         [I](A a) { return std::int64_t{ReadVoltage(I(a[0])) == 0.0}; }, ValueAnswer::Value},
        {"MappedLogBit", VF::Engineering, {{"bit", 0}},
         [I](A a) {
             // Set, query and clear run as one row on the same bit number, so all three functions
             // see each bad value.
             SetMappedLogBit(I(a[0]));
             // Has to be read before the clear below, which would otherwise decide the answer. The
             // clear comes last so that the row does not leave the bit set for the rows after it.
             const bool set = IsSetMappedLogBit(I(a[0]));
             ClearMappedLogBit(I(a[0]));
             return std::int64_t{set};
         },
         ValueAnswer::Value, false},
    };
    return f;
}

}  // namespace capi_test
