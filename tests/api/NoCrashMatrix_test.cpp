// Bad-argument calls of every exported function of the device, configuration, reference-time,
// trigger, IQ-block, IF/IQ streaming, spectrum, GLQ, calibration, flash and programming, synthesizer,
// hardware-access, self-test, tracking-generator and VNA families (null pointers, negative and huge counts, NaN, out-of-range
// enumerations), each run with no device object, with a simulated one, connected to an
// emulated compact and to an emulated larger instrument, and replaying a recording. Every call
// must return a status of the status table and never crash; where the library itself refuses
// the argument the status is 302. Every row runs in every state. Later families add their rows
// to the one table below.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <limits>
#include <string_view>
#include <type_traits>
#include <string>
#include <tuple>
#include <vector>

#include "CApiStates.h"
#include "NoCrashChildRunner.h"
#include "api/CalibrationPassThrough.h"
#include "api/CalibrationTable.h"
#include "api/EngineeringSwitchTable.h"

namespace {

using capi_test::LibraryState;
using capi_test::LibraryStateFixture;

// A sentinel for the expected column, not a status: the test compares the expected value with it
// and, on a match, asks HasText about the returned status instead of testing equality. It has to
// differ from each status a row names exactly, and -1 is one of those in the CAL_RFSP rows, so a
// plain -1 could not serve here.
constexpr ReturnStatus kAnyKnown = -1000;  // any status with a text of its own
// Only the larger unit has an aux monitor: elsewhere (the compact series, simulation, playback)
// the aux readers answer 3501 after the gate, whatever their outputs; with it they refuse a
// null output with 302.
constexpr ReturnStatus kNoAuxMonitor = 3501;
// Rows can name it without a capture because it has static storage. NaN is tried apart from huge
// and negative numbers because comparisons such as x < low and x > high are both false for it, so
// a range check written that way lets it through.
const double kNaN = std::nan("");

// One row of the matrix: a call with its bad arguments already bound, plus what the test needs to
// judge the status it returns. It is a plain aggregate, so the tables below list the values by
// position and may leave off the last one. Adding or reordering a field shifts the meaning of
// those lists.
struct BadCall {
    // Printed when the row fails. The pointer is not owned; the tables here pass string literals,
    // including the ones CAL_BAD_ROW joins from a function name and a suffix, and these last for
    // the whole run.
    const char* name;
    // Read in the Unconnected state alone, where it replaces the expected status with 101. A row
    // marked false must therefore give its expected status in all five states, as
    // DEVICE_GetAPIVersion(null) does with 302 even when no device object exists.
    bool gated;              // 101 before the arguments are looked at when unconnected
    // Some rows name other exact codes, for example 1209 for a bad playback range, 3003 for an
    // unusable programming file, 4203 for undecodable bytes or -1 from the CAL_RFSP calls.
    // kNoAuxMonitor is also an exact value, but the test turns it into 302 for the larger unit.
    ReturnStatus expected;   // once the call is reached: 302, or kAnyKnown
    // Takes no arguments, so whatever the call needs is captured or static. Many rows capture the
    // Scratch by reference, which means a row must not be invoked after the Scratch it was built
    // from is gone. Building a row does not run it.
    std::function<ReturnStatus()> call;
    bool measures = false;   // runs acquisitions: only called where it cannot reach an instrument
};

// Scratch outputs the rows write into (sized for every call that passes one).
struct Scratch {
    // The scalars are output slots shared by many rows, so a row that cares about a slot's earlier
    // content has to set it itself. GLQ_GetRBWRange(NaN) even passes this one double for both of
    // its outputs.
    double d = 0;
    bool b = false;
    // Receives counts in the IQ, IF and trace calls. Passing a valid address here leaves the other
    // argument, such as a null sample pointer or a count of -1, as the one thing wrong with the
    // call.
    int i = 0;
    int32_t e = 0;
    // Takes timestamps and nanosecond parts. The row that checks whether the event refusal clears
    // its outputs first puts 99 in here, so that a zero afterwards proves a write.
    uint64_t u64 = 0;
    int64_t i64 = 0;
    // Room for 1024 interleaved I/Q pairs, two floats each. The rows ask for at most 16 pairs,
    // which is 32 floats, so a call that goes ahead and writes stays inside the array. One IF
    // stream row passes the same memory as 16-bit samples.
    float samples[2 * 1024] = {};
    float q[1024] = {};
    // Used as the complex output of the IQ block calls and as the in-and-out buffer of
    // IQSTREAM_ApplyEQ_ExternalData, whose rows pass lengths of 0 and INT_MIN with this valid
    // pointer so that the length is the fault under test.
    Cplx32 pairs[1024] = {};
    // General byte buffer for strings, messages and flash pages. GetFlashProductInfoData cuts it
    // into four outputs at offsets 0, 100, 200 and 300, so shrinking it below 400 bytes would make
    // those addresses invalid.
    char text[1000] = {};
    // An enabled correction table with a count of -3 and no arrays. A loop or allocation driven by
    // this count without a check would go wrong at once, so the expected answer is a refusal with
    // 302.
    ExternalCorrectionTableType table{true, -3, nullptr, nullptr};
    // Claims five entries but gives no frequency or gain array. Unlike the negative count, the
    // number itself is plausible, so this row exercises the pointer check on the arrays.
    ExternalCorrectionTableType unbacked{true, 5, nullptr, nullptr};
    // Falls from 2 GHz to 1 GHz, so the axis is in the wrong order while both values are ordinary
    // frequencies.
    double downHz[2] = {2e9, 1e9};
    // A rising axis without any fault. It is paired with a bad gain in nanGain and with a count of
    // 0 in noSteps, so that the refusal in those rows cannot come from the frequencies.
    double upHz[2] = {1e9, 2e9};
    // Rises from -1 Hz to 1 GHz. The order is right, so an ordering check alone would accept it
    // and the refusal has to come from the sign of the first entry.
    double belowZeroHz[2] = {-1.0, 1e9};
    double db[2] = {1.0, 2.0};
    // The first gain is fine and the second is NaN, so a check that looks at the first entry alone
    // would miss it. The frequencies it is paired with are good.
    double nanDb[2] = {1.0, std::nan("")};
    // From here on some members point at arrays inside the same object. Copying a Scratch would
    // leave the copy's tables pointing at the original's arrays, so it is built in place, as a
    // local or on the heap behind a unique_ptr, and handed around by reference.
    ExternalCorrectionTableType descending{true, 2, downHz, db};
    ExternalCorrectionTableType nanGain{true, 2, upHz, nanDb};
    ExternalCorrectionTableType negative{true, 2, belowZeroHz, db};
    // The stepping list has the same two faults as the correction tables: here a count of -1, and
    // in the next member four steps without arrays. Both are expected to be refused with 302.
    sAutoSteppingInfo negativeSteps{true, -1, nullptr, nullptr};
    sAutoSteppingInfo unbackedSteps{true, 4, nullptr, nullptr};
    // A pointer slot for calls that hand back an address. IQSTREAM_GetAcqInfo gets it as a record
    // pointer and IFSTREAM_GetIFFrames as a frame pointer, so its type is only borrowed in the
    // second case.
    void* record = nullptr;
    // The row passes its c_str(), so the string has to live as long as the call does. Parentheses
    // are needed: with braces, 500 and 'n' would be taken as a list of characters. The row expects
    // 302 for a name of this length.
    std::string longName = std::string(500, 'n');
    // Has its first flag set, real arrays and zero steps, and is expected to be refused with 302.
    // Compare keptSteps, which also counts zero but has the flag cleared and no arrays, and for
    // which the row accepts whatever known status comes back.
    sAutoSteppingInfo noSteps{true, 0, upHz, db};
    // As with the gains, the NaN sits in the second place so that the whole list has to be looked
    // at.
    double nanHz[2] = {1e9, std::nan("")};
    // Used twice: with stepping switched on the row expects 302, while with stepping switched off
    // the same list may answer with whatever known status, so the list's content is not held
    // against the call there.
    sAutoSteppingInfo nanSteps{true, 2, nanHz, db};
    // First flag cleared, no steps and no arrays, passed while switching stepping on. The row is
    // named for keeping the list, so null arrays are not treated as a certain refusal here.
    sAutoSteppingInfo keptSteps{false, 0, nullptr, nullptr};
};

// Builds the rows for the device, configuration, streaming and playback functions. Nothing is
// called while the table is built; each row holds a lambda that runs later. The rows of one child
// share one library state, so a setter such as GNSS_SetEnable(false) or UseAutoStepping leaves its
// effect for the rows below it. Put a new row where such leftovers do not change its answer.
std::vector<BadCall> BadCalls(Scratch& s) {
    // Use this value for a new row when the library's own check must catch the argument, and
    // kAnyKnown when the value may be accepted, clamped or refused further down.
    // IQBLK_SetIQBandwidth shows both: NaN must be refused with 302, while -1 may give whatever
    // status has a text.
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
        {"AUX_DATA_ReadBattery(null)", true, kNoAuxMonitor, [] { return AUX_DATA_ReadBattery(nullptr); }},
        {"AUX_DATA_ReadTemperature(null)", true, kNoAuxMonitor, [] { return AUX_DATA_ReadTemperature(nullptr); }},
        {"AUX_DATA_ReadADC(null)", true, kNoAuxMonitor, [] { return AUX_DATA_ReadADC(nullptr); }},
        {"AUX_DATA_ReadGNSSMessage(null)", true, kNoAuxMonitor, [] { return AUX_DATA_ReadGNSSMessage(nullptr); }},
        {"AUX_DATA_ReadGNSSTimeStamp(null)", true, kNoAuxMonitor, [] { return AUX_DATA_ReadGNSSTimeStamp(nullptr); }},
        {"AUX_DATA_ReadAllItems(nulls)", true, kNoAuxMonitor,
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
        {"UseAutoStepping(0 steps)", true, P, [&s] { return UseAutoStepping(true, &s.noSteps); }},
        {"UseAutoStepping(NaN step)", true, P, [&s] { return UseAutoStepping(true, &s.nanSteps); }},
        {"UseAutoStepping(keep list)", true, kAnyKnown, [&s] { return UseAutoStepping(true, &s.keptSteps); }},
        {"UseAutoStepping(false, list)", true, kAnyKnown, [&s] { return UseAutoStepping(false, &s.nanSteps); }},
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
        {"IQBLK_GetIQData(null count)", true, P, [&s] { return IQBLK_GetIQData(s.samples, nullptr, 16); }},
        {"IQBLK_GetIQData(null samples)", true, P, [&s] { return IQBLK_GetIQData(nullptr, &s.i, 16); }},
        {"IQBLK_GetIQData(-1)", true, P, [&s] { return IQBLK_GetIQData(s.samples, &s.i, -1); }},
        {"IQBLK_GetIQData(INT_MIN)", true, P, [&s] { return IQBLK_GetIQData(s.samples, &s.i, INT_MIN); }},
        {"IQBLK_GetIQData(0)", true, kAnyKnown, [&s] { return IQBLK_GetIQData(s.samples, &s.i, 0); }},
        {"IQBLK_GetIQDataDeinterleaved(null Q)", true, P,
         [&s] { return IQBLK_GetIQDataDeinterleaved(s.samples, nullptr, &s.i, 16); }},
        {"IQBLK_GetIQDataDeinterleaved(-9)", true, P,
         [&s] { return IQBLK_GetIQDataDeinterleaved(s.samples, s.q, &s.i, -9); }},
        {"IQBLK_GetIQDataCplx(null)", true, P, [&s] { return IQBLK_GetIQDataCplx(nullptr, &s.i, 16); }},
        {"IQBLK_GetIQDataCplx(null count)", true, P, [&s] { return IQBLK_GetIQDataCplx(s.pairs, nullptr, 16); }},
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
        // self-test limits: five per test
        {"EST_SetTestLimit(index 5)", true, P, [] { return EST_SetTestLimit(1, 5, 1.0); }},
        {"EST_SetTestLimit(index -1)", true, P, [] { return EST_SetTestLimit(1, -1, 1.0); }},
        {"EST_GetTestLimit(index INT_MAX)", true, P, [&s] { return EST_GetTestLimit(1, INT_MAX, &s.d); }},
        // playback: the ranges are refused before any device object is touched
        {"PLAYBACK_OpenDiskFile(null name)", false, 1209, [] { return PLAYBACK_OpenDiskFile(nullptr, 0, 100, 0.0, false, false); }},
        {"PLAYBACK_OpenDiskFile(start 100)", false, 1209, [] { return PLAYBACK_OpenDiskFile(L"x.zqf", 100, 100, 0.0, false, false); }},
        {"PLAYBACK_OpenDiskFile(start 30, stop 30)", false, 1209, [] { return PLAYBACK_OpenDiskFile(L"x.zqf", 30, 30, 0.0, false, false); }},
        {"PLAYBACK_OpenDiskFile(INT_MIN, INT_MAX)", false, 1209,
         [] { return PLAYBACK_OpenDiskFile(L"x.zqf", INT_MIN, INT_MAX, kNaN, true, true); }},
        {"PLAYBACK_OpenDiskFile(stop 101)", false, 1209, [] { return PLAYBACK_OpenDiskFile(L"x.zqf", 0, 101, -1.0, false, true); }},
        {"PLAYBACK_GetReplayComplete(null)", true, P, [] { return PLAYBACK_GetReplayComplete(nullptr); }},
        {"PLAYBACK_HasReplayCompleted(null)", true, P, [] { return PLAYBACK_HasReplayCompleted(nullptr); }},
        {"PLAYBACK_RegisterPositionCallback(null)", true, kAnyKnown, [] { return PLAYBACK_RegisterPositionCallback(nullptr); }},
        {"PLAYBACK_RegisterCompletedCallback(null)", true, kAnyKnown, [] { return PLAYBACK_RegisterCompletedCallback(nullptr); }},
        // IF stream
        {"IFSTREAM_SetOutputConfiguration(7)", true, P, [] { return IFSTREAM_SetOutputConfiguration(static_cast<IFSOUTDEST>(7)); }},
        {"IFSTREAM_SetOutputConfiguration(-1)", true, P, [] { return IFSTREAM_SetOutputConfiguration(static_cast<IFSOUTDEST>(-1)); }},
        {"IFSTREAM_SetEnable(false)", true, kAnyKnown, [] { return IFSTREAM_SetEnable(false); }},
        {"SetStreamADCToDiskEnabled(false)", true, kAnyKnown, [] { return SetStreamADCToDiskEnabled(false); }},
        {"IFSTREAM_GetActiveStatus(null)", true, P, [] { return IFSTREAM_GetActiveStatus(nullptr); }},
        {"GetStreamADCToDiskActive(null)", true, P, [] { return GetStreamADCToDiskActive(nullptr); }},
        {"IFSTREAM_SetDiskFileMode(99)", true, kAnyKnown, [] { return IFSTREAM_SetDiskFileMode(static_cast<StreamingMode>(99)); }},
        {"SetStreamADCToDiskMode(INT_MIN)", true, kAnyKnown, [] { return SetStreamADCToDiskMode(static_cast<StreamingMode>(INT_MIN)); }},
        {"IFSTREAM_SetDiskFilePath(null)", true, P, [] { return IFSTREAM_SetDiskFilePath(nullptr); }},
        {"SetStreamADCToDiskPath(null)", true, P, [] { return SetStreamADCToDiskPath(nullptr); }},
        {"IFSTREAM_SetDiskFilenameBase(null)", true, P, [] { return IFSTREAM_SetDiskFilenameBase(nullptr); }},
        {"SetStreamADCToDiskFilenameBase(null)", true, P, [] { return SetStreamADCToDiskFilenameBase(nullptr); }},
        {"IFSTREAM_SetDiskFilenameBase(../x)", true, P, [] { return IFSTREAM_SetDiskFilenameBase("../if-escaped"); }},
        {"SetStreamADCToDiskFilenameBase(a/b)", true, P, [] { return SetStreamADCToDiskFilenameBase("a/b"); }},
        {"IFSTREAM_SetDiskFilenameSuffix(INT_MIN)", true, kAnyKnown, [] { return IFSTREAM_SetDiskFilenameSuffix(INT_MIN); }},
        {"SetStreamADCToDiskFilenameSuffix(INT_MAX)", true, kAnyKnown, [] { return SetStreamADCToDiskFilenameSuffix(INT_MAX); }},
        {"IFSTREAM_SetDiskFileLength(-1)", true, P, [] { return IFSTREAM_SetDiskFileLength(-1); }},
        {"SetStreamADCToDiskMaxTime(INT_MIN)", true, P, [] { return SetStreamADCToDiskMaxTime(INT_MIN); }},
        {"IFSTREAM_SetDiskFileCount(-1)", true, kAnyKnown, [] { return IFSTREAM_SetDiskFileCount(-1); }},
        {"SetStreamADCToDiskMaxFileCount(INT_MIN)", true, kAnyKnown, [] { return SetStreamADCToDiskMaxFileCount(INT_MIN); }},
        {"IFSTREAM_GetIFDataBufferSize(nulls)", true, kAnyKnown, [] { return IFSTREAM_GetIFDataBufferSize(nullptr, nullptr); }},
        {"IFSTREAM_GetIFData(null data)", true, P, [&s] { return IFSTREAM_GetIFData(nullptr, &s.i, nullptr); }},
        {"IFSTREAM_GetIFData(null count)", true, P,
         [&s] { return IFSTREAM_GetIFData(reinterpret_cast<int16_t*>(s.samples), nullptr, nullptr); }},
        {"IFSTREAM_GetIFFrames(nulls)", true, P, [] { return IFSTREAM_GetIFFrames(nullptr, nullptr, nullptr); }},
        {"IFSTREAM_GetIFFrames(null count)", true, P,
         [&s] { return IFSTREAM_GetIFFrames(reinterpret_cast<uint8_t**>(&s.record), &s.i, nullptr); }},
        {"IFSTREAM_GetAcqParameters(nulls)", true, P, [] { return IFSTREAM_GetAcqParameters(nullptr, nullptr, nullptr); }},
        {"IFSTREAM_GetScalingParameters(nulls)", true, P, [] { return IFSTREAM_GetScalingParameters(nullptr, nullptr); }},
        {"IFSTREAM_GetEQParameters(nulls)", true, P, [] { return IFSTREAM_GetEQParameters(nullptr, nullptr, nullptr, nullptr); }},
        {"RegisterStreamADCStateChangeCallback(null)", true, kAnyKnown, [] { return RegisterStreamADCStateChangeCallback(nullptr); }},
        {"SetDataTransferEventCallbacks(null)", true, kAnyKnown, [] { return SetDataTransferEventCallbacks(nullptr); }},
        {"ClearDataTransferEventCallbacks()", true, kAnyKnown, [] { return ClearDataTransferEventCallbacks(); }},
        // IQ stream
        {"IQSTREAM_GetMaxAcqBandwidth(null)", true, P, [] { return IQSTREAM_GetMaxAcqBandwidth(nullptr); }},
        {"IQSTREAM_GetMinAcqBandwidth(null)", true, P, [] { return IQSTREAM_GetMinAcqBandwidth(nullptr); }},
        {"IQSTREAM_SetAcqBandwidth(NaN)", true, P, [] { return IQSTREAM_SetAcqBandwidth(kNaN); }},
        {"IQSTREAM_SetAcqBandwidth(-inf)", true, kAnyKnown, [] { return IQSTREAM_SetAcqBandwidth(-INFINITY); }},
        {"IQSTREAM_SetAcqBandwidth(1e300)", true, kAnyKnown, [] { return IQSTREAM_SetAcqBandwidth(1e300); }},
        {"IQSTREAM_GetAcqParameters(nulls)", true, P, [] { return IQSTREAM_GetAcqParameters(nullptr, nullptr); }},
        {"IQSTREAM_SetEnableEQ(false)", true, kAnyKnown, [] { return IQSTREAM_SetEnableEQ(false); }},
        {"IQSTREAM_GetEQCoefficients(nulls)", true, P, [] { return IQSTREAM_GetEQCoefficients(nullptr, nullptr); }},
        {"IQSTREAM_ApplyEQ_ExternalData(0)", true, P, [&s] { return IQSTREAM_ApplyEQ_ExternalData(0, s.pairs, true, &s.d); }},
        {"IQSTREAM_ApplyEQ_ExternalData(INT_MIN)", true, P,
         [&s] { return IQSTREAM_ApplyEQ_ExternalData(INT_MIN, s.pairs, true, &s.d); }},
        {"IQSTREAM_ApplyEQ_ExternalData(null samples)", true, P,
         [&s] { return IQSTREAM_ApplyEQ_ExternalData(16, nullptr, false, &s.d); }},
        {"IQSTREAM_ApplyEQ_ExternalData(null delay)", true, P,
         [&s] { return IQSTREAM_ApplyEQ_ExternalData(16, s.pairs, false, nullptr); }},
        {"IQSTREAM_SetOutputConfiguration(dest 7)", true, P,
         [] { return IQSTREAM_SetOutputConfiguration(static_cast<IQSOUTDEST>(7), IQSODT_SINGLE); }},
        {"IQSTREAM_SetOutputConfiguration(type 4)", true, P,
         [] { return IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, static_cast<IQSOUTDTYPE>(4)); }},
        {"IQSTREAM_SetOutputConfiguration(type -1)", true, P,
         [] { return IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, static_cast<IQSOUTDTYPE>(-1)); }},
        {"IQSTREAM_SetDiskFilenameBaseW(null)", true, P, [] { return IQSTREAM_SetDiskFilenameBaseW(nullptr); }},
        {"IQSTREAM_SetDiskFilenameBase(null)", true, P, [] { return IQSTREAM_SetDiskFilenameBase(nullptr); }},
        {"IQSTREAM_SetDiskFilenameBase(500 characters)", true, P,
         [&s] { return IQSTREAM_SetDiskFilenameBase(s.longName.c_str()); }},
        {"IQSTREAM_SetDiskFilenameSuffix(INT_MIN)", true, kAnyKnown, [] { return IQSTREAM_SetDiskFilenameSuffix(INT_MIN); }},
        {"IQSTREAM_SetDiskFileLength(-1)", true, P, [] { return IQSTREAM_SetDiskFileLength(-1); }},
        {"IQSTREAM_SetDiskFileWriteStatusCallback(null)", true, kAnyKnown,
         [] { return IQSTREAM_SetDiskFileWriteStatusCallback(nullptr); }},
        {"IQSTREAM_SetIQDataBufferSize(INT_MIN)", true, kAnyKnown, [] { return IQSTREAM_SetIQDataBufferSize(INT_MIN); }},
        {"IQSTREAM_GetIQDataBufferSize(null)", true, P, [] { return IQSTREAM_GetIQDataBufferSize(nullptr); }},
        {"IQSTREAM_Start() then IQSTREAM_Stop()", true, kAnyKnown,
         [] {
             // The stream is stopped whether or not it started, so the rows after this one do not
             // run with a stream left on. Both statuses are kept because the row can hand back
             // just one.
             const ReturnStatus started = IQSTREAM_Start();
             const ReturnStatus stopped = IQSTREAM_Stop();
             // The start failure wins because it explains a later stop failure. If start gives 0
             // and stop gives 302 the row reports 302; if start gives 101 the row reports 101,
             // whatever stop answered.
             return started != 0 ? started : stopped;
         }},
        {"IQSTREAM_Stop()", true, kAnyKnown, [] { return IQSTREAM_Stop(); }},
        {"IQSTREAM_GetEnabled(null)", true, P, [] { return IQSTREAM_GetEnabled(nullptr); }},
        {"IQSTREAM_GetEnable(null)", true, P, [] { return IQSTREAM_GetEnable(nullptr); }},
        {"IQSTREAM_SetEnableProcessing(true)", true, kAnyKnown, [] { return IQSTREAM_SetEnableProcessing(true); }},
        {"IQSTREAM_GetEnableProcessing(null)", true, P, [] { return IQSTREAM_GetEnableProcessing(nullptr); }},
        {"IQSTREAM_GetProcessingReady(null)", true, P, [] { return IQSTREAM_GetProcessingReady(nullptr); }},
        {"IQSTREAM_ClearAllBuffers()", true, kAnyKnown, [] { return IQSTREAM_ClearAllBuffers(); }},
        {"IQSTREAM_SetEnableOutput(true)", true, kAnyKnown, [] { return IQSTREAM_SetEnableOutput(true); }},
        {"IQSTREAM_GetEnableOutput(null)", true, P, [] { return IQSTREAM_GetEnableOutput(nullptr); }},
        {"IQSTREAM_ClearOutputBuffer()", true, kAnyKnown, [] { return IQSTREAM_ClearOutputBuffer(); }},
        {"IQSTREAM_SetClientOutputLength(INT_MIN)", true, kAnyKnown, [] { return IQSTREAM_SetClientOutputLength(INT_MIN); }},
        {"IQSTREAM_SetClientOutputSamples(UINT64_MAX)", true, kAnyKnown,
         [] { return IQSTREAM_SetClientOutputSamples(UINT64_MAX); }},
        {"IQSTREAM_WaitForIQDataReady(null)", true, P, [] { return IQSTREAM_WaitForIQDataReady(-5, nullptr); }},
        {"IQSTREAM_WaitForIQDataReady(-5 ms)", true, kAnyKnown, [&s] { return IQSTREAM_WaitForIQDataReady(-5, &s.b); }},
        {"IQSTREAM_GetIQData(null data)", true, P, [&s] { return IQSTREAM_GetIQData(nullptr, &s.i, nullptr); }},
        {"IQSTREAM_GetIQData(null count)", true, P, [&s] { return IQSTREAM_GetIQData(s.samples, nullptr, nullptr); }},
        {"IQSTREAM_GetDiskFileWriteStatus(nulls)", true, P, [] { return IQSTREAM_GetDiskFileWriteStatus(nullptr, nullptr); }},
        {"IQSTREAM_GetDiskFileWriteStatus(null writing)", true, P,
         [&s] { return IQSTREAM_GetDiskFileWriteStatus(&s.b, nullptr); }},
        {"IQSTREAM_GetFileInfo(null)", true, P, [] { return IQSTREAM_GetFileInfo(nullptr); }},
        {"IQSTREAM_GetDiskFileInfo(null)", true, P, [] { return IQSTREAM_GetDiskFileInfo(nullptr); }},
        {"IQSTREAM_SetInputBufferTimeLength(NaN)", false, P, [] { return IQSTREAM_SetInputBufferTimeLength(kNaN); }},
        {"IQSTREAM_SetInputBufferTimeLength(1e300)", false, P,
         [] {
             // The status is saved before the second call, so the row judges the huge length
             // alone. The row is ungated and expects 302 in each state, the unconnected one
             // included.
             const ReturnStatus status = IQSTREAM_SetInputBufferTimeLength(1e300);
             // Passes -1 afterwards so that 1e300 is not the last value handed in when the
             // following rows run. Its status is dropped on purpose, since it is not the call
             // under test.
             IQSTREAM_SetInputBufferTimeLength(-1);
             return status;
         }},
        {"IQSTREAM_GetInputBufferTimeLength(null)", false, P, [] { return IQSTREAM_GetInputBufferTimeLength(nullptr); }},
        {"IQSTREAM_SetOutputBufferTimeLength(NaN)", false, P, [] { return IQSTREAM_SetOutputBufferTimeLength(kNaN); }},
        {"IQSTREAM_SetOutputBufferTimeLength(0)", false, P,
         [] {
             // Same pattern as for the input buffer, with zero as the bad length: the answer to
             // 0.0 is saved first and is what the row returns.
             const ReturnStatus status = IQSTREAM_SetOutputBufferTimeLength(0.0);
             IQSTREAM_SetOutputBufferTimeLength(-1);
             return status;
         }},
        {"IQSTREAM_GetOutputBufferTimeLength(null)", false, P, [] { return IQSTREAM_GetOutputBufferTimeLength(nullptr); }},
        // ungated, but 101 without a device object: listed as gated
        {"IQSTREAM_ClearAcqStatus()", true, kAnyKnown, [] { return IQSTREAM_ClearAcqStatus(); }},
        {"IQSTREAM_GetAcqInfo(1, null)", true, P, [] { return IQSTREAM_GetAcqInfo(1, nullptr); }},
        {"IQSTREAM_GetAcqInfo(INT_MIN)", true, kAnyKnown, [&s] { return IQSTREAM_GetAcqInfo(INT_MIN, &s.record); }},
        {"IQSTREAM_SetThreadSleepControl(INT_MIN)", true, kAnyKnown, [] { return IQSTREAM_SetThreadSleepControl(INT_MIN); }},
        {"IQSTREAM_SetThreadSleepEnable(true)", true, kAnyKnown, [] { return IQSTREAM_SetThreadSleepEnable(true); }},
        {"IQSTREAM_SetFileWriteFirstBlockSkip(true)", true, kAnyKnown, [] { return IQSTREAM_SetFileWriteFirstBlockSkip(true); }},
    };
}

// The calibration pass-throughs, from their table: every pointer null, every number out of
// range (-1, NaN). A row with a pointer parameter must answer 302.
template <class P>
OXV_API::cal::CArg<P> BadValue() {
    using C = OXV_API::cal::CArg<P>;
    // The branches are chosen at compile time, which is required because nullptr does not convert
    // to a number and -1 cannot be cast to a pointer with static_cast. The last branch also covers
    // unsigned types, where -1 wraps to the largest value (4294967295 for 32 bits), and bool,
    // where it becomes true. The result has the parameter's own type, so a null double pointer
    // stays a double pointer when passed through a generic lambda.
    if constexpr (std::is_pointer_v<C>) return nullptr;
    else if constexpr (std::is_floating_point_v<C>) return std::numeric_limits<C>::quiet_NaN();
    else return static_cast<C>(-1);
}
// Declared but not defined, so a table entry whose type does not fit the specialization below
// fails to compile instead of quietly getting no row.
template <class Sig>
struct CalRow;
// Matches a pointer to a CalibrationBase member function just to get its parameter types as the
// pack P. The type alone is used; no such pointer is formed and no CalibrationBase object is
// needed, since the row goes through the C function.
template <class... P>
struct CalRow<ReturnStatus (OXV_API::CalibrationBase::*)(P...)> {
    // Turns one table entry into a row. The C function arrives wrapped in a lambda, and the bad
    // arguments are generated from the parameter types, so a changed signature in the table
    // changes the row without an edit here.
    template <class Fn>
    static BadCall Make(const char* name, Fn fn, bool measures) {
        // True when at least one parameter is a pointer. For a function without parameters the
        // fold over an empty pack is false, so its row accepts whatever known status it returns.
        constexpr bool anyPointer = (std::is_pointer_v<OXV_API::cal::CArg<P>> || ...);
        // Each parameter gets its own BadValue, in order: for parameters (double, int, double*)
        // the call is fn(NaN, -1, nullptr) and the expected status is 302. Without the pointer it
        // would be fn(NaN, -1) with kAnyKnown. The rows count as gated, so unconnected they must
        // answer 101. The lambda keeps a copy of fn because the row outlives this function.
        return {name, true, anyPointer ? 302 : kAnyKnown, [fn] { return fn(BadValue<P>()...); }, measures};
    }
};

// The software spectrum and the persistence spectrum: null outputs, values outside their
// tables and non-finite numbers.
void AddTraceAndGLQRows(std::vector<BadCall>& rows, Scratch& s) {
    // The group's rows are appended to the caller's vector, not returned as a new one. As in
    // BadCalls, this status marks arguments the library must refuse by itself.
    const ReturnStatus P = 302;
    // Static because the lambdas run after this function has returned; a local array would be gone
    // by then. Static storage also lets them use it without a capture. The trace rows that pass it
    // ask for no more than 16 points, which is its size.
    static float trace[16];
    // Same lifetime reason as trace. The rows ask for -1 or 16 points, so a call that goes on to
    // fill the line stays within the 16 elements.
    static int16_t line[16];
    // The braces set all fields to zero first, so the fields not assigned below have a defined
    // value when the structure is passed.
    Spectrum_Settings nanSpan{};
    // The span is the fault under test. The resolution bandwidth and trace length beside it get
    // ordinary values so that they are not what causes the refusal.
    nanSpan.span = kNaN;
    nanSpan.rbw = 300e3;
    nanSpan.traceLength = 801;
    // Filled by position, with 9 as the window and usable numbers before it. If a field is added
    // to or moved in Spectrum_Settings this list has to follow, or the 9 ends up in another field.
    // Both settings are captured by value because these locals end with the function.
    Spectrum_Settings badWindow{40e6, 300e3, false, 300e3, 801, 9, 0, 0, 0, 0, 0, 0, 0};
    // Collected in a local list first, so the rows can be written as a braced table and then added
    // behind whatever the caller already has.
    std::vector<BadCall> more = {
        {"SPECTRUM_SetEnable(false)", true, kAnyKnown, [] { return SPECTRUM_SetEnable(false); }},
        {"SPECTRUM_GetEnable(null)", true, P, [] { return SPECTRUM_GetEnable(nullptr); }},
        {"SPECTRUM_SetDefault", true, kAnyKnown, [] { return SPECTRUM_SetDefault(); }},
        {"SPECTRUM_SetSettings(NaN span)", true, P, [nanSpan] { return SPECTRUM_SetSettings(nanSpan); }},
        {"SPECTRUM_SetSettings(window 9)", true, P, [badWindow] { return SPECTRUM_SetSettings(badWindow); }},
        {"SPECTRUM_GetSettings(null)", true, P, [] { return SPECTRUM_GetSettings(nullptr); }},
        {"SPECTRUM_SetTraceType(3)", true, P, [] { return SPECTRUM_SetTraceType(3, true, 0); }},
        {"SPECTRUM_SetTraceType(detector -1)", true, P, [] { return SPECTRUM_SetTraceType(0, true, -1); }},
        {"SPECTRUM_GetTraceType(nulls)", true, P, [] { return SPECTRUM_GetTraceType(0, nullptr, nullptr); }},
        {"SPECTRUM_GetTraceType(INT_MIN)", true, P, [&s] { return SPECTRUM_GetTraceType(INT_MIN, &s.b, &s.e); }},
        {"SPECTRUM_GetLimits(null)", true, P, [] { return SPECTRUM_GetLimits(nullptr); }},
        {"SPECTRUM_AcquireTrace", true, kAnyKnown, [] { return SPECTRUM_AcquireTrace(); }, true},
        {"SPECTRUM_WaitForDataReady(null)", true, P, [] { return SPECTRUM_WaitForDataReady(10, nullptr); }},
        {"SPECTRUM_WaitForTraceReady(-5 ms)", true, kAnyKnown, [&s] { return SPECTRUM_WaitForTraceReady(-5, &s.b); }},
        {"SPECTRUM_GetTrace(0 points)", true, P, [&s] { return SPECTRUM_GetTrace(0, 0, trace, &s.i); }},
        {"SPECTRUM_GetTrace(null)", true, P, [&s] { return SPECTRUM_GetTrace(0, 16, nullptr, &s.i); }},
        {"SPECTRUM_GetTrace(trace 5)", true, P, [&s] { return SPECTRUM_GetTrace(5, 16, trace, &s.i); }},
        {"SPECTRUM_GetTraceInfo(null)", true, P, [] { return SPECTRUM_GetTraceInfo(nullptr); }},
        {"GLQ_SetEnable(false)", true, kAnyKnown, [] { return GLQ_SetEnable(false); }},
        {"SetGLQEnabled(false)", true, kAnyKnown, [] { return SetGLQEnabled(false); }},
        {"GLQ_GetEnable(null)", true, P, [] { return GLQ_GetEnable(nullptr); }},
        {"GetGLQEnabled(null)", true, P, [] { return GetGLQEnabled(nullptr); }},
        {"GLQ_SetParameters(NaN)", true, P,
         [] { return GLQ_SetParameters(kNaN, kNaN, -1, -1, 0, kNaN, kNaN, true, kNaN, true); }},
        {"GLQ_SetParameters(unit 7)", true, P,
         [] { return GLQ_SetParameters(10e6, 100e3, 201, 1, 7, 0.0, -100.0, false, 1.0, false); }},
        {"GLQ_SetParameters(width -1)", true, kAnyKnown,
         [] { return GLQ_SetParameters(10e6, 100e3, -1, 0, 0, -100.0, 0.0, false, -1.0, false); }},
        {"GLQ_SetSpectrumTraceType(3)", true, P, [] { return GLQ_SetSpectrumTraceType(3, 0); }},
        {"GLQ_SetSpectrumTraceType(type 9)", true, P, [] { return GLQ_SetSpectrumTraceType(0, 9); }},
        {"GLQ_Configure(false, false)", true, kAnyKnown, [] { return GLQ_Configure(false, false); }},
        {"GLQ_GetSettings(null)", true, P, [] { return GLQ_GetSettings(nullptr); }},
        {"GLQ_GetRBWRange(nulls)", true, P, [] { return GLQ_GetRBWRange(1e6, nullptr, nullptr); }},
        {"GLQ_GetRBWRange(NaN)", true, P, [&s] { return GLQ_GetRBWRange(kNaN, &s.d, &s.d); }},
        {"GLQ_FindRBWRange(-1)", true, P, [&s] { return GLQ_FindRBWRange(-1.0, &s.d, &s.d); }},
        {"GLQ_Reset", true, kAnyKnown, [] { return GLQ_Reset(); }},
        {"GLQ_ResetGLQ", true, kAnyKnown, [] { return GLQ_ResetGLQ(); }},
        {"GLQ_GetFrameInfo(nulls)", true, P, [] { return GLQ_GetFrameInfo(nullptr, nullptr); }},
        {"GLQ_SetSogramParameters(NaN)", true, P, [] { return GLQ_SetSogramParameters(kNaN, kNaN, kNaN, kNaN); }},
        {"GLQ_SetSogramTraceType(max hold)", true, P, [] { return GLQ_SetSogramTraceType(2); }},
        {"GLQ_SetSogramTraceType(-1)", true, P, [] { return GLQ_SetSogramTraceType(-1); }},
        {"GLQ_GetSogramSettings(null)", true, P, [] { return GLQ_GetSogramSettings(nullptr); }},
        {"GLQ_GetSogramHiResLineCount(null)", true, P, [] { return GLQ_GetSogramHiResLineCount(nullptr); }},
        {"GLQ_GetSogramHiResLineCountLatest(null)", true, P, [] { return GLQ_GetSogramHiResLineCountLatest(nullptr); }},
        {"GLQ_GetSogramHiResLineTriggered(null)", true, P, [] { return GLQ_GetSogramHiResLineTriggered(nullptr, 0); }},
        {"GLQ_GetSogramHiResLineTriggered(INT_MIN)", true, kAnyKnown,
         [&s] { return GLQ_GetSogramHiResLineTriggered(&s.b, INT_MIN); }},
        {"GLQ_GetSogramHiResLineTimestamp(null)", true, P, [] { return GLQ_GetSogramHiResLineTimestamp(nullptr, 0); }},
        {"GLQ_GetSogramHiResLineTimestamp(INT_MAX)", true, kAnyKnown,
         [&s] { return GLQ_GetSogramHiResLineTimestamp(&s.d, INT_MAX); }},
        {"GLQ_GetSogramHiResLine(nulls)", true, P,
         [] { return GLQ_GetSogramHiResLine(nullptr, nullptr, 0, nullptr, 0, 16); }},
        {"GLQ_GetSogramHiResLine(-1 points)", true, P,
         [&s] { return GLQ_GetSogramHiResLine(line, &s.i, 0, &s.d, 0, -1); }},
        {"GLQ_GetSogramHiResLine(line INT_MAX)", true, kAnyKnown,
         [&s] { return GLQ_GetSogramHiResLine(line, &s.i, INT_MAX, &s.d, 0, 16); }},
        {"GLQ_GetFrameBuffer(null)", true, P, [] { return GLQ_GetFrameBuffer(nullptr); }},
        {"GLQ_FinishFrameBuffer", true, kAnyKnown, [] { return GLQ_FinishFrameBuffer(); }},
        {"GLQ_IsFrameBufferAvailable(null)", true, P, [] { return GLQ_IsFrameBufferAvailable(nullptr); }},
        {"GLQ_WaitForDataReady(null)", true, P, [] { return GLQ_WaitForDataReady(10, nullptr); }},
        {"WaitForGLQDataReady(-1 ms)", true, kAnyKnown, [&s] { return WaitForGLQDataReady(-1, &s.b); }},
    };
    // Moved and not copied, as each row carries a std::function. The source list is dropped right
    // after the loop, so its emptied rows are not seen again.
    for (BadCall& c : more) rows.push_back(std::move(c));
}

// Makes one row for each entry of the shared pass-through table, in table order. An entry added to
// that table gets a row here without further work. GroupCalls relies on the order when it deals
// the rows out to two groups.
void AddCalibrationRows(std::vector<BadCall>& rows) {
    // The normalizations measure for minutes on an instrument: the integration tests run them.
    const auto measures = [](std::string_view name) {
        // Compares by content through string_view. The names must be spelled exactly as in the
        // table, because they are matched against the function name turned into text; a renamed
        // function would lose its mark without a compile error.
        return name == "CAL_RFSPNorm100_Calibrate" || name == "CAL_RFSPNorm100_Normalize" ||
               name == "CAL_IFCRNorm100_Calibrate" || name == "CAL_IFCRNorm100_Normalize";
    };
// The table passes the parameter types as a parenthesized list, so placing it after the member
// pointer part completes a member function type for CalRow to take apart. The operation argument
// is not needed here. The generic lambda lets a function of whatever arity be passed on as one
// object, and the name is built from literals so that it stays valid.
#define CAL_BAD_ROW(cname, operation, types)                                                       \
    rows.push_back(CalRow<ReturnStatus(OXV_API::CalibrationBase::*) types>::Make(                 \
        #cname "(nulls, -1, NaN)", [](auto... a) { return cname(a...); }, measures(#cname)));
    // Expands to one push_back per table entry. The macro is removed right after, so it does not
    // leak into the row headers included further down.
    OXV_CALIBRATION_PASS_THROUGHS(CAL_BAD_ROW)
#undef CAL_BAD_ROW
}

// Hand-written rows for the calibration calls that need their own arguments or their own expected
// status, which the generated rows cannot express. The first argument of the CAL_RFSP calls
// decides the answer: 0 to 3 with null pointers gives 302 in the rows here, while 6, 7 or -1 gives
// -1.
std::vector<BadCall> CalibrationCalls(Scratch& s) {
    const ReturnStatus P = 302;
    // A row's expected -1 is compared exactly, like 302. It must not be read as a wildcard;
    // kAnyKnown is the one value that means that.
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
             // Eleven calls, for the kinds -1 to 9, each with NaN in both other places. Their
             // results are gains and are ignored: the loop is there to show that the calls return
             // at all, including for the kinds at both ends.
             for (int kind = -1; kind <= 9; ++kind) (void)GetCalGainData(kind, kNaN, kNaN);
             // The function returns a number and not a status, so the result is turned into one to
             // fit the row's return type: 0 when kind 9 gives exactly 0.0.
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
    return rows;
}

// The flash, Strongbox, product-information and programming entry points. The programming
// functions open their own controller: their rows name an instrument index that does not
// exist or fail on the file first, so no row reaches a connected instrument's flash.
std::vector<BadCall> FlashCalls(Scratch& s) {
    const ReturnStatus P = 302;
    // These buffers are static because the rows are called after this function has returned. Being
    // static they are also shared by the tables built in the test, unlike the members of Scratch,
    // so no row should depend on what they contain from an earlier call.
    static uint32_t u32 = 0;
    // A real buffer for the path row that passes a capacity of 0, so that the capacity and not the
    // pointer is what must be refused.
    static wchar_t wide[100] = {};
    // This array and the two below are the valid arguments for the search call whose count pointer
    // is null. They have 20 places each because the count cannot be returned and a call that did
    // write would need somewhere to put its devices.
    static int indexes[20] = {};
    static wchar_t serials[20][100] = {};
    static wchar_t products[20][20] = {};
    // Two hundred zero bytes, passed with their true length of 200 and with valid outputs. The
    // null and length checks are thus satisfied and the decoder has to look at the content, which
    // is why the row expects 4203 and not 302.
    static unsigned char notABitFile[200] = {};
    return {
        // flash file systems
        {"GetFlashDirectory(null)", true, P, [] { return GetFlashDirectory(SystemFlash, nullptr, 10); }},
        {"GetFlashDirectory(capacity 0)", true, P, [&s] { return GetFlashDirectory(MFCFlash, s.text, 0); }},
        {"GetFactoryCalFlashDirectory(capacity -1)", true, P, [&s] { return GetFactoryCalFlashDirectory(s.text, -1); }},
        {"TestFlash(-5, 7)", true, kAnyKnown, [] { return TestFlash(-5, 7); }},
        {"TestFactoryCalFlash(INT_MIN)", true, kAnyKnown, [] { return TestFactoryCalFlash(INT_MIN); }},
        {"MountFlash(99, false)", true, kAnyKnown, [] { return MountFlash(99, false); }},
        {"MountFactoryCalFlash(false)", true, kAnyKnown, [] { return MountFactoryCalFlash(false); }},
        {"AddFlashFile(nulls)", true, P, [] { return AddFlashFile(SystemFlash, nullptr, nullptr, true); }},
        {"AddFactoryCalFlashFile(null path)", true, P, [] { return AddFactoryCalFlashFile(nullptr, "a", false); }},
        {"RetrieveFlashFile(null name)", true, P, [] { return RetrieveFlashFile(MFCFlash, L"a", nullptr); }},
        {"RetrieveFactoryCalFlashFile(null path)", true, P, [] { return RetrieveFactoryCalFlashFile(nullptr, "a"); }},
        {"RetrievePathToFlashFile(capacity 0)", true, P, [] { return RetrievePathToFlashFile(SystemFlash, wide, 0, "a"); }},
        {"RetrievePathToFactoryCalFlashFile(null)", true, P,
         [] { return RetrievePathToFactoryCalFlashFile(nullptr, 100, "a"); }},
        {"DeleteFlashFile(null)", true, P, [] { return DeleteFlashFile(-1, nullptr); }},
        {"DeleteFactoryCalFlashFile(null)", true, P, [] { return DeleteFactoryCalFlashFile(nullptr); }},
        {"ExistFlashFile(null out)", true, P, [] { return ExistFlashFile(SystemFlash, "a", nullptr); }},
        {"ExistFactoryCalFlashFile(null name)", true, P, [&s] { return ExistFactoryCalFlashFile(nullptr, &s.b); }},
        // raw flash
        {"FlashGetSize(null)", true, P, [] { return FlashGetSize(SystemFlash, nullptr); }},
        {"FlashGetPageSize(null)", true, P, [] { return FlashGetPageSize(MFCFlash, nullptr); }},
        {"FlashGetSubSectorSize(null)", true, P, [] { return FlashGetSubSectorSize(INT_MIN, nullptr); }},
        {"GetFlashUnprotectedRegionStartPage(null)", true, P,
         [] { return GetFlashUnprotectedRegionStartPage(SystemFlash, nullptr); }},
        {"FlashSetOverrideProtectedRegion(7, false)", true, kAnyKnown, [] { return FlashSetOverrideProtectedRegion(7, false); }},
        {"FlashGetOverrideProtectedRegion(null)", true, P, [] { return FlashGetOverrideProtectedRegion(MFCFlash, nullptr); }},
        {"FlashReadPage(null)", true, P, [] { return FlashReadPage(SystemFlash, 0, nullptr); }},
        {"FlashReadPage(UINT32_MAX)", true, kAnyKnown, [&s] { return FlashReadPage(SystemFlash, UINT32_MAX, s.text); }},
        {"FlashReadPages(count 0)", true, P, [&s] { return FlashReadPages(SystemFlash, 0, s.text, 0); }},
        {"FlashReadPages(count UINT32_MAX)", true, P, [&s] { return FlashReadPages(SystemFlash, 0, s.text, UINT32_MAX); }},
        {"FlashWritePage(null)", true, P, [] { return FlashWritePage(SystemFlash, 100, nullptr); }},
        {"FlashWritePages(count 0)", true, P, [&s] { return FlashWritePages(MFCFlash, 0, s.text, 0); }},
        {"FlashWritePages(null)", true, P, [] { return FlashWritePages(SystemFlash, 0, nullptr, 1); }},
        {"FlashEraseSubSector(UINT32_MAX)", true, kAnyKnown, [] { return FlashEraseSubSector(SystemFlash, UINT32_MAX); }},
        {"FlashEraseSubSectorRange(5, 4)", true, P, [] { return FlashEraseSubSectorRange(SystemFlash, 5, 4); }},
        {"FlashEraseSubSectorRange(0, UINT32_MAX)", true, P,
         [] { return FlashEraseSubSectorRange(SystemFlash, 0, UINT32_MAX); }},
        {"FlashEraseDevice(MFCFlash)", true, kAnyKnown, [] { return FlashEraseDevice(MFCFlash); }},
        // Strongbox
        {"UpdateStrongbox(null)", true, P, [] { return UpdateStrongbox(nullptr, 16); }},
        {"ReadStrongbox(null data)", true, P, [] { return ReadStrongbox(nullptr, &u32); }},
        {"ReadStrongbox(null length)", true, P, [&s] { return ReadStrongbox(s.text, nullptr); }},
        {"UpdateStrongboxTimestamp(UINT64_MAX)", true, kAnyKnown, [] { return UpdateStrongboxTimestamp(UINT64_MAX); }},
        {"ReadStrongboxTimestamp(null)", true, P, [] { return ReadStrongboxTimestamp(nullptr); }},
        {"ClearStrongbox()", true, kAnyKnown, [] { return ClearStrongbox(); }},
        // product information and calibration-config blocks
        {"FlashEraseCalProductInfoData(-1)", true, P, [] { return FlashEraseCalProductInfoData(-1); }},
        {"FlashEraseCalProductInfoData(20)", true, P, [] { return FlashEraseCalProductInfoData(20); }},
        {"CopyCalProductInfoDataFromFlashToFile(null)", true, P, [] { return CopyCalProductInfoDataFromFlashToFile(0, nullptr); }},
        {"CopyCalProductInfoDataFromFileToFlash(block -1)", true, P,
         [] { return CopyCalProductInfoDataFromFileToFlash(-1, "/nonexistent/block"); }},
        {"SetFlashProductInfoData(nulls)", true, P, [] { return SetFlashProductInfoData(nullptr, "p", nullptr, "o"); }},
        {"GetFlashProductInfoData(nulls)", true, P,
         [] { return GetFlashProductInfoData(nullptr, nullptr, nullptr, nullptr, 100); }},
        {"GetFlashProductInfoData(capacity 0)", true, P,
         [&s] { return GetFlashProductInfoData(s.text, s.text + 100, s.text + 200, s.text + 300, 0); }},
        {"SetFlashProductInfoString(4)", true, P, [] { return SetFlashProductInfoString(4, "x"); }},
        {"SetFlashProductInfoString(null)", true, P, [] { return SetFlashProductInfoString(ProductInfoSerialNumber, nullptr); }},
        {"GetFlashProductInfoString(-1)", true, P, [&s] { return GetFlashProductInfoString(-1, s.text, 100); }},
        {"GetFlashProductInfoString(capacity 0)", true, P, [&s] { return GetFlashProductInfoString(0, s.text, 0); }},
        // programming: no device object, no gate
        {"SearchAvailableFX3Devices(nulls)", false, P, [] { return SearchAvailableFX3Devices(nullptr, nullptr, nullptr, nullptr); }},
        {"SearchAvailableFX3Devices(null count)", false, P,
         [] { return SearchAvailableFX3Devices(indexes, serials, products, nullptr); }},
        {"NumCypressBootLoadersRunning(null)", false, P, [] { return NumCypressBootLoadersRunning(nullptr); }},
        {"DownloadFW(null message)", false, P, [] { return DownloadFW("/nonexistent/fw.img", nullptr); }},
        {"DownloadFW(missing file)", false, kAnyKnown, [&s] { return DownloadFW("/nonexistent/fw.img", s.text); }},
        {"EraseFX3(-1)", false, kAnyKnown, [] { return EraseFX3(-1); }},
        {"EraseFPGA(INT_MIN)", false, kAnyKnown, [] { return EraseFPGA(INT_MIN); }},
        {"EraseFPGA_MFC(INT_MAX)", false, kAnyKnown, [] { return EraseFPGA_MFC(INT_MAX); }},
        {"ResetFPGA(-1)", false, kAnyKnown, [] { return ResetFPGA(-1); }},
        {"programFlashPages(page -1)", false, P, [] { return programFlashPages(-1, "/nonexistent/image", 0); }},
        {"programFlashPages(page 65536)", false, P, [] { return programFlashPages(65536, "/nonexistent/image", 0); }},
        {"programFlashPages(null)", false, P, [] { return programFlashPages(0, nullptr, 0); }},
        {"programFlashPages(/dev/zero)", false, 3003, [] { return programFlashPages(0, "/dev/zero", -1); }},
        {"programFlashPages_MFC(page 8192)", false, P, [] { return programFlashPages_MFC(8192, "/nonexistent/bit", 0); }},
        {"programFlashPages_MFC(missing)", false, 3003, [] { return programFlashPages_MFC(0, "/nonexistent/bit", -1); }},
        {"ProgramFX3(null)", false, P, [] { return ProgramFX3(nullptr, 0); }},
        {"ProgramFX3(missing)", false, 3003, [] { return ProgramFX3("/nonexistent/fx3.img", INT_MAX); }},
        {"ProgramFPGA(directory)", false, 3003, [] { return ProgramFPGA("/", -1); }},
        {"ProgramFPGA_MFC(/dev/null)", false, 3003, [] { return ProgramFPGA_MFC("/dev/null", -1); }},
        {"decodeFPGABitFile(nulls)", false, P, [] { return decodeFPGABitFile(nullptr, 100, nullptr, nullptr); }},
        {"decodeFPGABitFile(zeros)", false, 4203,
         [&s] { return decodeFPGABitFile(reinterpret_cast<const char*>(notABitFile), 200, &u32, &s.i); }},
    };
}
#include "NoCrashEngineeringRows.h"
#include "NoCrashVnaRows.h"
#include "NoCrashNonFiniteRows.h"

// The library answers an unlisted status with this placeholder text, so a status counts as known
// when the text differs. The literal must match the library's wording to the letter. If the two
// drift apart, each status looks known and the kAnyKnown rows stop checking anything but the
// return itself.
bool HasText(ReturnStatus status) {
    return std::strcmp(DEVICE_GetErrorString(status), "no error message implemented!") != 0;
}

// The rows come in groups, each its own test per state, so that the slow ones (the larger
// unit's calibrations measure for seconds) run beside the others.
enum class RowGroup { Device, TraceAndGLQ, Calibration, PassThroughsEven, PassThroughsOdd, Flash, Engineering, TgVna,
                      // A new group needs four edits that belong together: the enumerator, a case
                      // in GroupCalls, a name at the same position in MatrixName, and an entry in
                      // the instantiation at the end of the file.
                      NonFinite };

// Builds the rows of one group, bound to the given Scratch. The test calls it once for the names
// and expectations and again for the rows that are really run, and pairs the two lists by index.
// It must therefore give the same rows in the same order each time and must not depend on the
// library's state.
std::vector<BadCall> GroupCalls(RowGroup group, Scratch& scratch) {
    std::vector<BadCall> calls;
    // There is no default branch. A group without a case would come back with no rows, and a test
    // over zero rows has nothing to fail on.
    switch (group) {
        case RowGroup::Device:
            calls = BadCalls(scratch);
            // The event refusal clears both outputs.
            calls.push_back({"DEVICE_GetEventStatus(4) clears its outputs", false, 0, [&scratch]() -> ReturnStatus {
                                 // Both outputs start with values that a cleared output cannot
                                 // have, true and 99. Starting from false and 0 would make an
                                 // untouched output look cleared.
                                 scratch.b = true;
                                 scratch.u64 = 99;
                                 // Without a connection the call answers 101 before it looks at
                                 // the arguments, so there is no clearing to judge and the row
                                 // passes with 0. That is why it can be listed as ungated with an
                                 // expected 0. Whether the status is right when connected is
                                 // judged by the DEVICE_GetEventStatus(4) row of the same group.
                                 if (DEVICE_GetEventStatus(4, &scratch.b, &scratch.u64) != 302) return 0;
                                 // With both outputs cleared the row gives the expected 0. If the
                                 // timestamp still holds 99 it gives 3004, which differs from 0
                                 // and is reported as a failure.
                                 return !scratch.b && scratch.u64 == 0 ? 0 : 3004;
                             }});
            break;
        case RowGroup::TraceAndGLQ: AddTraceAndGLQRows(calls, scratch); break;
        case RowGroup::Calibration: calls = CalibrationCalls(scratch); break;
        // The two halves share one branch because they build the same full list and differ just in
        // where they start. Splitting by position, and not by name, keeps them about equal in
        // number as the table grows.
        case RowGroup::PassThroughsEven:
        case RowGroup::PassThroughsOdd: {
            std::vector<BadCall> all;
            AddCalibrationRows(all);
            // The even half starts at row 0 and the odd half at row 1.
            const std::size_t first = group == RowGroup::PassThroughsEven ? 0 : 1;
            // With five rows the even group takes 0, 2 and 4 and the odd group 1 and 3, so
            // together they cover the table with no row twice. The rows left behind in the full
            // list are dropped; the other group builds its own.
            for (std::size_t i = first; i < all.size(); i += 2) calls.push_back(std::move(all[i]));
            break;
        }
        case RowGroup::Flash: calls = FlashCalls(scratch); break;
        // This group and the next two come from the headers included above. They are included
        // inside the unnamed namespace and after the tables, so that they can use BadCall, Scratch
        // and the constants.
        case RowGroup::Engineering: calls = EngineeringCalls(scratch); break;
        case RowGroup::TgVna: calls = TgVnaCalls(scratch); break;
        // Takes no Scratch, unlike the other tables, so its rows do not use the shared buffers
        // passed in here.
        case RowGroup::NonFinite: calls = NonFiniteCalls(); break;
    }
    return calls;
}

using MatrixParam = std::tuple<RowGroup, LibraryState>;

// Adds no members and no set-up of its own. The library state is entered by the enter step in the
// test body, so that it is made where the rows run and not once per fixture.
class NoCrashMatrix : public ::testing::TestWithParam<MatrixParam> {};

// The rows run in a child process, so that a row that aborts or hangs fails alone and the
// rows after it still run (in a new child).
TEST_P(NoCrashMatrix, EveryBadCallReturnsAKnownStatus) {
    // The first part of the parameter picks the table, the second the state in which its rows are
    // run. The same table is used for each state, and the differences are worked out after the
    // run.
    const auto [group, state] = GetParam();
    // Exists so that the table can be built here. The lambdas in rows are bound to this object but
    // are not called through it; the rows that run are bound to the other Scratch made in enter.
    Scratch listed;
    const std::vector<BadCall> rows = GroupCalls(group, listed);  // names and expectations only
    // This and the next two variables stay empty until enter fills them, and live out here so that
    // enter, row and leave can share them. The order matters as well: locals are destroyed in
    // reverse, so the calls go before the buffers they refer to, and the buffers before the
    // library state.
    std::unique_ptr<LibraryStateFixture> library;
    std::unique_ptr<Scratch> scratch;
    std::vector<BadCall> calls;
    capi_test::ChildRows run;
    // The number of rows the runner has to go through. It comes from the first list, while row
    // below indexes the second, so both must have the same length.
    run.count = rows.size();
    // Prepares everything a run of rows needs from scratch: a new library fixture, new buffers and
    // new calls. As a new child is used after a row that aborts or hangs, nothing half-written by
    // that row is carried into the rows that follow.
    run.enter = [&]() -> std::int64_t {
        library = std::make_unique<LibraryStateFixture>();
        scratch = std::make_unique<Scratch>();
        // Must come after the new Scratch is made, since the lambdas store references to it.
        // Binding them to the other Scratch would make the rows write into the object meant for
        // the names.
        calls = GroupCalls(group, *scratch);
        // Entering the state comes last and its status is handed to the runner, so that a state
        // that cannot be entered shows up as such and not as a series of odd row results.
        return library->Enter(state);
    };
    // The index has the same meaning as in rows, which is what lets the checks below find the name
    // and expected status for each result. The status is widened to 64 bits for the trip back.
    run.row = [&](std::size_t i) -> std::int64_t { return calls[i].call(); };
    // Drops the calls first and then the library fixture, whose destruction leaves the state. The
    // Scratch is left alone here, so the buffers that were handed to the library still exist while
    // the fixture is torn down.
    run.leave = [&] {
        calls.clear();
        library.reset();
    };
    // Filled by the runner when leaving the state goes wrong and left empty otherwise. It is
    // separate from the row results because such trouble cannot be blamed on a single row.
    std::string afterRows;
    const std::vector<capi_test::ChildRowOutcome> outcomes = capi_test::RunRowsInChildren(run, &afterRows);
    // An EXPECT and not an ASSERT, so the results of the rows are still checked and reported when
    // leaving the state failed.
    EXPECT_TRUE(afterRows.empty()) << "leaving the state: " << afterRows;
    // The outcomes are read by the same index as the rows, so the runner has to give one outcome
    // per row, including rows that did not return.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BadCall& c = rows[i];
        const capi_test::ChildRowOutcome& o = outcomes[i];
        // Without a returned status there is nothing to compare; the detail text says what
        // happened instead. The failure is recorded under the row's name and the loop goes on, so
        // one run shows all the rows in trouble.
        if (o.kind != capi_test::ChildRowOutcome::Kind::Returned) {
            ADD_FAILURE() << c.name << ": " << o.detail;
            // If the state itself could not be entered, the remaining rows would say the same
            // thing again. Stopping here leaves one clear message in place of one for each row.
            if (o.kind == capi_test::ChildRowOutcome::Kind::StateFailed) break;
            continue;
        }
        // Undoes the widening done by row, so that the comparison and the error text lookup use
        // the library's own type.
        const auto status = static_cast<ReturnStatus>(o.status);
        // Starts from the table's value and adapts it to the state. For AUX_DATA_ReadBattery(null)
        // this gives 101 when unconnected, 3501 for simulation, the compact unit and playback, and
        // 302 for the larger unit.
        ReturnStatus expected = c.expected;
        // Replaces kAnyKnown as well, so unconnected a gated setter must answer exactly 101 and
        // another known status is a failure.
        if (state == LibraryState::Unconnected && c.gated) expected = 101;
        // The two adjustments cannot both apply, as they ask for different states. Rows that
        // expect 3501 for another reason would be changed here too, so that value is kept for the
        // aux readers.
        if (state == LibraryState::ConnectedLarger && expected == kNoAuxMonitor) expected = 302;
        // The sentinel has to be handled before the equality check, otherwise -1000 would be
        // compared with the real status. Here a success of 0 and a refusal are equally fine, as
        // long as the library has a text for the code.
        if (expected == kAnyKnown) {
            EXPECT_TRUE(HasText(status)) << c.name << " returned " << status;
        } else {
            EXPECT_EQ(status, expected) << c.name;
        }
    }
}

// Gives each test a readable name made of the group and the state, joined by an underscore, in
// place of the running number GoogleTest would use. The names must be unique within the suite and
// may contain just letters, digits and underscores.
std::string MatrixName(const ::testing::TestParamInfo<MatrixParam>& info) {
    // Indexed by the enumerator's value, so the order must be that of RowGroup: Device is 0 and
    // NonFinite is 8. A name missing here would make the last group read past the end, and two
    // swapped names would label the results wrongly.
    static const char* const groups[] = {"Device",      "TraceAndGLQ", "Calibration", "PassThroughsEven", "PassThroughsOdd",
                                         "Flash",       "Engineering", "TgVna",       "NonFinite"};
    // StateName is itself a name generator for a plain LibraryState parameter, so the state is
    // wrapped in the parameter type it takes. The 0 fills the index that type requires; the name
    // wanted here depends on the state.
    return std::string(groups[static_cast<int>(std::get<0>(info.param))]) + "_" +
           capi_test::StateName(::testing::TestParamInfo<LibraryState>(std::get<1>(info.param), 0));
}

// Nine groups times five states give 45 tests, each of which can be run or filtered by itself, for
// instance all Flash tests or a single state. A group or state that is left out of these lists is
// not run at all, even if its rows compile.
INSTANTIATE_TEST_SUITE_P(
    GroupsAndStates, NoCrashMatrix,
    ::testing::Combine(::testing::Values(RowGroup::Device, RowGroup::TraceAndGLQ, RowGroup::Calibration,
                                         RowGroup::PassThroughsEven, RowGroup::PassThroughsOdd, RowGroup::Flash,
                                         RowGroup::Engineering, RowGroup::TgVna, RowGroup::NonFinite),
                       ::testing::Values(LibraryState::Unconnected, LibraryState::Simulated, LibraryState::Connected,
                                         LibraryState::ConnectedLarger, LibraryState::Playback)),
    MatrixName);

}  // namespace
