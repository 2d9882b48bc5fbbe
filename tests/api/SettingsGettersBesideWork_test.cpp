// Every getter of the table of exported names that reports a setting, called over and over on a
// second thread while the first runs each setter between two values, then each operation (a run,
// an IQ block, an IQ stream, a stepped spectrum trace, self tests, captures, an alignment, a
// generator sweep), on emulated units of both series. Each answer is one the
// getter gave at rest for a value the caller set: before or after the setter's change, never a
// third value, never what an operation moved the instrument to; under ThreadSanitizer no report.
//
// The getters come from api/CallClasses.inc itself: every Getter row must have a value source
// in the table below (the setter it reports, a value derived from the settings, or a reason it
// reports no setting), so a new getter fails here until it is placed, and a placed one is judged
// by itself. Each getter is called through its C declaration with arguments made from its types
// (a zeroed buffer of its own for each pointer, 1 for an integer, 0 for a floating-point number);
// its answer is its return value and the bytes it wrote through each pointer.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "OXV_API.h"
#include "api/CallClasses.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "oxv100/Calibration100.h"
#include "oxv200/calibration/Calibration200.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/SceneUnits.h"
#include "support/StderrWatch.h"
#include "support/TempDir.h"

namespace {

using OXV_API::CallClass;
using oxv_test::ChildCase;
using namespace oxv_test::scene;

// ---- where each getter's answer comes from ----

enum class Source {
    Setter,       // a setting the caller sets: `setter` names the export that sets it
    Derived,      // computed from the caller's settings (a rate, a length, stream parameters)
    Instrument,   // what the instrument holds or measures now (switches, locks, sensors, registers)
    State,        // an activity's state or a count that moves while work runs
    Identity,     // a fixed fact of the unit or the library (versions, limits, options)
    Computation,  // computes from its arguments, needs no device
};

struct ValueSource {
    const char* getter;
    Source source;
    const char* setter = "";
};

#define SET(g, s) {#g, Source::Setter, #s}
#define DER(g) {#g, Source::Derived}
#define INS(g) {#g, Source::Instrument}
#define STA(g) {#g, Source::State}
#define IDN(g) {#g, Source::Identity}
#define CMP(g) {#g, Source::Computation}

const std::vector<ValueSource>& ValueSources() {
    static const std::vector<ValueSource> table{
        STA(ALIGN_GetAlignmentNeeded), STA(ALIGN_GetWarmupStatus),
        STA(AUDIO_GetEnable), SET(AUDIO_GetFrequencyOffset, AUDIO_SetFrequencyOffset), SET(AUDIO_GetMode, AUDIO_SetMode),
        SET(AUDIO_GetMute, AUDIO_SetMute), SET(AUDIO_GetVolume, AUDIO_SetVolume), STA(AUDIO_Running),
        INS(AUX_DATA_ReadADC), INS(AUX_DATA_ReadAllItems), INS(AUX_DATA_ReadBattery), INS(AUX_DATA_ReadGNSSMessage),
        INS(AUX_DATA_ReadGNSSTimeStamp), INS(AUX_DATA_ReadTemperature),
        CMP(CONFIG_DecodeFreqRefUserSettingString),
        SET(CONFIG_GetAutoAttenuationEnable, CONFIG_SetAutoAttenuationEnable), SET(CONFIG_GetCenterFreq, CONFIG_SetCenterFreq),
        SET(CONFIG_GetEnableGnssTimeRefAlign, CONFIG_SetEnableGnssTimeRefAlign),
        SET(CONFIG_GetExternalRefEnable, CONFIG_SetExternalRefEnable),
        SET(CONFIG_GetExternalRefFrequency, CONFIG_SetFrequencyReferenceSource),
        STA(CONFIG_GetFreqRefUserSetting),  // the user setting kept in the unit's flash
        SET(CONFIG_GetFrequencyReferenceSource, CONFIG_SetFrequencyReferenceSource),
        IDN(CONFIG_GetMaxCenterFreq), IDN(CONFIG_GetMinCenterFreq),
        SET(CONFIG_GetModeGnssFreqRefCorrection, CONFIG_SetModeGnssFreqRefCorrection),
        SET(CONFIG_GetNarrowFilterEnable, CONFIG_SetNarrowFilterEnable), SET(CONFIG_GetRFAttenuator, CONFIG_SetRFAttenuator),
        DER(CONFIG_GetRFAttenuatorStepSize), SET(CONFIG_GetRFInputEnable, CONFIG_SetRFInputEnable),
        SET(CONFIG_GetRFPreampEnable, CONFIG_SetRFPreampEnable), SET(CONFIG_GetReferenceLevel, CONFIG_SetReferenceLevel),
        STA(CONFIG_GetStatusGnssFreqRefCorrection), STA(CONFIG_GetStatusGnssFreqRefCorrectionOffset),
        STA(CONFIG_GetStatusGnssTimeRefAlign), INS(CONFIG_GetTunedCenterFreq),
        SET(CONFIG_GetValueRefOscDac, CONFIG_SetValueRefOscDac),
        STA(CheckIfBusyGPIF), STA(CheckUSBLinkErrors),
        IDN(DEVICE_GetAPIVersion), STA(DEVICE_GetEnable), CMP(DEVICE_GetErrorString), STA(DEVICE_GetEventStatus),
        IDN(DEVICE_GetFPGAVersion), IDN(DEVICE_GetFWVersion), IDN(DEVICE_GetHWVersion), IDN(DEVICE_GetInfo),
        IDN(DEVICE_GetMFCFPGAVersion), IDN(DEVICE_GetMFCHWVersion), IDN(DEVICE_GetMFCSerialNumber),
        IDN(DEVICE_GetNomenclature), IDN(DEVICE_GetNomenclatureW), INS(DEVICE_GetOverTemperatureStatus),
        IDN(DEVICE_GetSerialNumber), INS(DeviceGetRegisterValue),
        STA(EST_GetPOSTSuccess), CMP(EST_GetTestLimit), CMP(EST_GetTestName), STA(EST_QueryStatus),
        STA(FrameStatsGetData), STA(FrameStatsGetString),
        CMP(GLQ_FindRBWRange), SET(GLQ_GetEnable, GLQ_SetEnable), DER(GLQ_GetRBWRange),
        SET(GLQ_GetSettings, GLQ_SetParameters), SET(GLQ_GetSogramSettings, GLQ_SetSogramParameters),
        STA(GNSS_Get1PPSTimestamp), SET(GNSS_GetAntennaPower, GNSS_SetAntennaPower), SET(GNSS_GetEnable, GNSS_SetEnable),
        SET(GNSS_GetEnableAllNavMessagesInDataStream, GNSS_SetEnableAllNavMessagesInDataStream),
        SET(GNSS_GetEnableOutputNavMessages, GNSS_SetEnableOutputNavMessages), IDN(GNSS_GetHwInstalled),
        SET(GNSS_GetSatSystem, GNSS_SetSatSystem), STA(GNSS_GetStatusRxLock), IDN(GNSS_QueryRxFirmwareVersion),
        // the engineering switch and register reads: what the instrument holds now
        INS(Get1PPsEnable), INS(Get20dBAttenEnable), INS(Get20dBAttenSelect), INS(Get28VoltOutputEnable),
        INS(Get28VoltPowerEnable), INS(Get28VoltSourceEnable), INS(Get3_3VEn), INS(Get5VEn),
        IDN(GetAPIVersion), SET(GetAutoAttenuationMode, SetAutoAttenuationMode), INS(GetBridgeSwitchSelect),
        INS(GetBusyInitOverride), STA(GetBypassCalibrationFiles), IDN(GetCalibConstantFilesErrorString),
        IDN(GetCalibConstantFilesVersion), STA(GetCalibMode), SET(GetCenterFreq, SetCenterFreq),
        INS(GetCenterFrequencyAtSampledIF), STA(GetCurrentLogMask), IDN(GetCurrentOptionMask), INS(GetDAC),
        IDN(GetDeviceNomenclature), IDN(GetDeviceSerialNumber), INS(GetDeviceTemperature), INS(GetDiagADC1ScaledValue),
        INS(GetDiagADC2ScaledValue), INS(GetDiagMFCADC1ScaledValue), INS(GetDiagMFCADC2ScaledValue),
        INS(GetDiagMFCADC3ScaledValue), INS(GetDisableLO1FreqOffset), INS(GetDisableRefToLO1),
        SET(GetEnableVnaMode, SetEnableVnaMode), CMP(GetErrorString), INS(GetExtRefSelect),
        SET(GetExternalRefEnable, SetExternalRefEnable), SET(GetExternalRefFrequency, CONFIG_SetFrequencyReferenceSource),
        IDN(GetFPGAVersion), INS(GetFPGaTimeStamp), STA(GetFX3Log), INS(GetFilter1_3InSelect3), INS(GetFilter1_3OutSelect1),
        INS(GetFilter2_4InSelect2), INS(GetFilter2_4OutSelect4), INS(GetFilterSelect2_4), IDN(GetFirmwareVersion),
        INS(GetFirstIFSelect), INS(GetFirstMixerEnable), STA(GetFrameID), INS(GetFreqBandSelect),
        SET(GetGLQEnabled, GLQ_SetEnable), INS(GetHBAmpEnable), IDN(GetHWVersion), INS(GetHighIFEnable),
        INS(GetIF2LowSelect), INS(GetIFAmp3Enable), INS(GetIFAmpEnable), INS(GetIFAmpLowPowerMode), INS(GetIFAtten),
        INS(GetIFGain), INS(GetIFPathEnable), INS(GetIFPathSelect), INS(GetIFPowerComputation), INS(GetIFPowerLevel),
        INS(GetIFPowerMode), SET(GetIFPowerTriggerLevel, SetIFPowerTriggerLevel), INS(GetIFPowerTriggerLevelHigh),
        INS(GetIFPowerTriggerLevelLow), SET(GetIQBandwidth, SetIQBandwidth), DER(GetIQSampleRate),
        SET(GetInputEnable, SetInputEnable), INS(GetInputSwitchSelect), SET(GetInternalReferenceOut, SetInternalReferenceOut),
        INS(GetLFAmpEnable), INS(GetLFGain), INS(GetLFPathEnable), INS(GetLFPathPowerUp), INS(GetLO1BalunBypass),
        INS(GetLO1Clock2Disable), INS(GetLO1ClockBypass), INS(GetLO1ClockInHighFreqPathSelect), INS(GetLO1OutEnable),
        INS(GetLO1OutFilteredPathSelect), INS(GetLO1OutMFCPathSelect), INS(GetLO1Power), INS(GetLO1RFLowbandSelect),
        INS(GetLO1SynthEnable), INS(GetLO2Enable), INS(GetLO2HighFreqPowerEnable), INS(GetLO2LowFreqPowerEnable),
        INS(GetLO2OutHighFreqPathSelect), INS(GetLO2RFHighbandSelect), INS(GetLOFreq), IDN(GetLOHWRevision),
        STA(GetLastElapsedExtRefLockTimeMilliseconds), INS(GetLo1ClockFreqOverride), STA(GetLog), STA(GetLogDesc),
        STA(GetLogStats), INS(GetLowIFEnable), INS(GetMEAmpEnable), INS(GetMEAmpSelect), INS(GetMFC10dBEnable),
        INS(GetMFC10dBSwitchIn), INS(GetMFC10dBSwitchOut), IDN(GetMFC18GHzModulePresent), INS(GetMFC20dBSwitchEnable),
        INS(GetMFC20dBThruPreampPath), INS(GetMFC20dBThruPreampSwitchOut), IDN(GetMFCBoardRevision),
        IDN(GetMFCFPGAVersion), IDN(GetMFCHWVersion), IDN(GetMFCHardwarePresent), INS(GetMFCHighBandSelect),
        INS(GetMFCIFSW2SelectMFC), INS(GetMFCLOAmpEnable), INS(GetMFCLOControlDAC), INS(GetMFCMEAmpEnable),
        INS(GetMFCMidEngineAmpFilterBandSelect), INS(GetMFCPowerSuppliesEnable), INS(GetMFCPreampEnable),
        INS(GetMFCPreampSwitchEnable), INS(GetMFCRFAttenuatorLevel), IDN(GetMFCSerialNumber), STA(GetMFCSimulation),
        INS(GetMFCTempSenseScaledValue), DER(GetMaxAcquisitionSamples), IDN(GetMaxCenterFreq), IDN(GetMaxIQBandwidth),
        INS(GetMfcLO1InputBandPath), INS(GetMfcLO1X2BandPath), INS(GetMfcPreselectorPath), IDN(GetMinCenterFreq),
        IDN(GetMinIQBandwidth), IDN(GetMinutesForFirstAlignment), IDN(GetMinutesForOtherAlignment),
        SET(GetNarrowFilterSelect, SetNarrowFilterSelect), INS(GetNarrowIFFilterInputSelectNarrow),
        INS(GetNarrowIFFilterOutputSelectWide), INS(GetNarrowTGLoopBWFilterEnable), INS(GetNorm10MHzEnable),
        INS(GetNorm125MHzSelect), INS(GetNormPRBSReset), INS(GetNrmSourceEnable), INS(GetNrmSourceSelect),
        INS(GetPRBSEnable), INS(GetPRBSHiResEnable), INS(GetPRBSOutputDisable), SET(GetPreampEnable, SetPreampEnable),
        INS(GetPreampEnableInternal), INS(GetPreampSelect), INS(GetRFAtten), SET(GetRFAttenuator, SetRFAttenuator),
        INS(GetRFAttenuatorLevel), DER(GetRFAttenuatorStepSize), INS(GetRFLowPathSelect), STA(GetReadFromHWEnabled),
        INS(GetRefClkExt), INS(GetRefClkLocked), SET(GetReferenceLevel, SetReferenceLevel), INS(GetRegisterValue),
        INS(GetRegisterValues), STA(GetRunState), INS(GetSecondMixerEnable),
        SET(GetSignalPathOptimizationMode, SetSignalPathOptimizationMode), STA(GetStreamADCToDiskActive),
        SET(GetSweptIQMode, SetSweptIQMode), INS(GetTGBandHighbandSelect), INS(GetTGCrossover), INS(GetTGDAC),
        INS(GetTGMBHBSourceHighbandSelect), INS(GetTGVNASelect), INS(GetTempSenseScaledValue), INS(GetTestItem),
        INS(GetTestItems), SET(GetTgBridgeEnable, SetTgBridgeEnable), SET(GetTgBridgeSelect, SetTgBridgeSelect),
        SET(GetTgEnable, SetTgEnable), SET(GetTgFineAttenuatorLevel, SetTgFineAttenuatorLevel), SET(GetTgFreq, SetTgFreq),
        IDN(GetTgInstalled), INS(GetTgLoLocked), SET(GetTgOutputLevel, SetTgOutputLevel), INS(GetTriggerDelay),
        SET(GetTriggerMode, SetTriggerMode), SET(GetTriggerPositionPercent, SetTriggerPositionPercent),
        SET(GetTriggerSource, SetTriggerSource), SET(GetTriggerTransition, SetTriggerTransition),
        INS(GetTunedCenterFreq), STA(Get_CAL_Warmup),
        DER(IFSTREAM_GetAcqParameters),  // the centre at the sampled IF of the caller's tuning
        STA(IFSTREAM_GetActiveStatus),
        STA(IFSTREAM_GetEQParameters),  // hands out the library's tables of the stream in force
        DER(IFSTREAM_GetIFDataBufferSize),
        DER(IFSTREAM_GetScalingParameters),  // the path gain of the caller's tuning
        SET(IQBLK_GetIQBandwidth, IQBLK_SetIQBandwidth), SET(IQBLK_GetIQRecordLength, IQBLK_SetIQRecordLength),
        DER(IQBLK_GetIQRecordMaximumTimeLength), DER(IQBLK_GetIQSampleRate), IDN(IQBLK_GetMaxIQBandwidth),
        DER(IQBLK_GetMaxIQRecordLength), IDN(IQBLK_GetMinIQBandwidth),
        STA(IQSTREAM_GetAcqInfo), DER(IQSTREAM_GetAcqParameters), STA(IQSTREAM_GetDiskFileInfo),
        STA(IQSTREAM_GetDiskFileWriteStatus),
        STA(IQSTREAM_GetEQCoefficients),  // hands out the library's table of the stream in force
        STA(IQSTREAM_GetEnable), SET(IQSTREAM_GetEnableOutput, IQSTREAM_SetEnableOutput),
        SET(IQSTREAM_GetEnableProcessing, IQSTREAM_SetEnableProcessing), STA(IQSTREAM_GetEnabled),
        STA(IQSTREAM_GetFileInfo), DER(IQSTREAM_GetIQDataBufferSize),
        SET(IQSTREAM_GetInputBufferTimeLength, IQSTREAM_SetInputBufferTimeLength), IDN(IQSTREAM_GetMaxAcqBandwidth),
        IDN(IQSTREAM_GetMinAcqBandwidth), SET(IQSTREAM_GetOutputBufferTimeLength, IQSTREAM_SetOutputBufferTimeLength),
        STA(IQSTREAM_GetProcessingReady),
        STA(IsAligned), STA(IsAlignmentNeeded), IDN(IsBatteryPresent), STA(IsSetMappedLogBit), STA(IsWarmedUp),
        INS(LO1ClockLocked), INS(LO1GetFreq), INS(LO1Locked), INS(LO2Locked), CMP(LogErrorMessage), CMP(LogMessage),
        CMP(MapDensityDataToColorRange), CMP(MapHitDataToColorRange), CMP(MeasureLoggerOverhead), CMP(NormalizeDensity),
        STA(PLAYBACK_GetReplayComplete), STA(PLAYBACK_HasReplayCompleted), STA(POST_QueryStatus), INS(POWER_GetStatus),
        STA(REFTIME_GetCurrentTime), STA(REFTIME_GetIntervalSinceRefTimeSet),
        SET(REFTIME_GetReferenceTime, REFTIME_SetReferenceTime), CMP(REFTIME_GetTimeFromTimestamp),
        CMP(REFTIME_GetTimestampFromTime), IDN(REFTIME_GetTimestampRate),
        SET(REFTIME_GetReferenceTimeSource, REFTIME_SetReferenceTime),
        INS(ReadBatteryChargerRegisterValue), INS(ReadBatteryCurrent), INS(ReadBatteryInternalStatus),
        INS(ReadBatteryRegisterValue), INS(ReadBatteryRelativeCharge), INS(ReadBatteryTemperature), INS(ReadBatteryVoltage),
        INS(ReadVoltage),
        SET(SPECTRUM_GetEnable, SPECTRUM_SetEnable), IDN(SPECTRUM_GetLimits), SET(SPECTRUM_GetSettings, SPECTRUM_SetSettings),
        SET(SPECTRUM_GetTraceType, SPECTRUM_SetTraceType), CMP(StretchBitmap),
        SET(TRIG_GetIFPowerTriggerLevel, TRIG_SetIFPowerTriggerLevel), SET(TRIG_GetTriggerMode, TRIG_SetTriggerMode),
        SET(TRIG_GetTriggerPositionPercent, TRIG_SetTriggerPositionPercent),
        SET(TRIG_GetTriggerSource, TRIG_SetTriggerSource), SET(TRIG_GetTriggerTime, TRIG_SetTriggerTime),
        SET(TRIG_GetTriggerTransition, TRIG_SetTriggerTransition),
        SET(TRKGEN_GetBridgeSelect, TRKGEN_SetBridgeSelect), SET(TRKGEN_GetEnable, TRKGEN_SetEnable),
        IDN(TRKGEN_GetHwInstalled), SET(TRKGEN_GetOutputLevel, TRKGEN_SetOutputLevel),
        STA(UsingOverridesLO), IDN(VNA_GetCalDeltaTempLimit), IDN(VNA_GetFreqResolution),
        IDN(VNA_GetMinMaxFreq), CMP(decodeFPGABitFile),
    };
    return table;
}

#undef SET
#undef DER
#undef INS
#undef STA
#undef IDN
#undef CMP

bool Judged(Source s) { return s == Source::Setter || s == Source::Derived; }

// ---- calling a getter through its declaration ----

constexpr std::size_t kArgBytes = 4096;
using ArgBlock = std::array<unsigned char, kArgBytes>;

template <class T>
T MakeArg(ArgBlock& block) {
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        return reinterpret_cast<Pointee*>(block.data());
    } else if constexpr (std::is_same_v<T, bool>) {
        return false;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<T>(1);
    } else {
        return T{};
    }
}

template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

// The bytes a call wrote through an output pointer: the pointee, or a text up to its end.
template <class T>
void AppendOutput(std::string& answer, const ArgBlock& block) {
    if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>> &&
                  !std::is_const_v<std::remove_pointer_t<T>> && !std::is_void_v<std::remove_pointer_t<T>> &&
                  IsComplete<std::remove_pointer_t<T>>::value) {
        using Pointee = std::remove_pointer_t<T>;
        std::size_t bytes = sizeof(Pointee);
        if constexpr (std::is_same_v<Pointee, char>) {
            bytes = strnlen(reinterpret_cast<const char*>(block.data()), kArgBytes);
        } else if constexpr (std::is_same_v<Pointee, wchar_t>) {
            bytes = sizeof(wchar_t) * wcsnlen(reinterpret_cast<const wchar_t*>(block.data()), kArgBytes / sizeof(wchar_t));
        }
        answer.append(reinterpret_cast<const char*>(block.data()), std::min(bytes, kArgBytes));
    }
    answer.push_back('|');
}

template <class R, class... A, std::size_t... I>
std::string CallWith(R (*function)(A...), std::index_sequence<I...>) {
    std::array<ArgBlock, sizeof...(A)> blocks{};
    std::string answer;
    if constexpr (std::is_void_v<R>) {
        function(MakeArg<A>(blocks[I])...);
    } else {
        const R r = function(MakeArg<A>(blocks[I])...);
        if constexpr (std::is_arithmetic_v<R> || std::is_enum_v<R>) answer.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    answer.push_back(':');
    (AppendOutput<A>(answer, blocks[I]), ...);
    return answer;
}

struct GetterRow {
    std::string name;
    CallClass callClass;
    std::function<std::string()> call;  // the answer, as bytes
};

template <CallClass kClass, class R, class... A>
void AddRow(std::vector<GetterRow>& rows, const char* name, R (*function)(A...)) {
    rows.push_back({name, kClass, [function] { return CallWith(function, std::index_sequence_for<A...>{}); }});
}
template <CallClass kClass, class T>
void AddRow(std::vector<GetterRow>&, const char*, T*) {}  // an exported variable

std::vector<GetterRow> TableRows() {
    std::vector<GetterRow> rows;
#define OXV_CALL(name, cls) AddRow<CallClass::cls>(rows, #name, &::name);
#include "api/CallClasses.inc"
#undef OXV_CALL
    return rows;
}

// The Getter rows whose value source says they report a setting or a value derived from them.
std::vector<GetterRow> JudgedRows() {
    std::map<std::string, Source> sources;
    for (const ValueSource& v : ValueSources()) sources[v.getter] = v.source;
    std::vector<GetterRow> judged;
    for (GetterRow& row : TableRows()) {
        const auto found = sources.find(row.name);
        if (row.callClass == CallClass::Getter && found != sources.end() && Judged(found->second)) judged.push_back(row);
    }
    return judged;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < 48; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return bytes.size() > 48 ? out + "..." : out;
}

TEST(SettingsGetters, EveryGetterRowHasAValueSource) {
    std::map<std::string, CallClass> classes;
    for (const GetterRow& row : TableRows()) classes[row.name] = row.callClass;
    std::set<std::string> placed;
    for (const ValueSource& v : ValueSources()) {
        EXPECT_TRUE(placed.insert(v.getter).second) << v.getter << " is placed twice";
        const auto found = classes.find(v.getter);
        EXPECT_TRUE(found != classes.end() && found->second == CallClass::Getter) << v.getter << " is no Getter row";
        if (v.source == Source::Setter) {
            const auto setter = classes.find(v.setter);
            EXPECT_TRUE(setter != classes.end() && setter->second == CallClass::Control)
                << v.getter << ": its setter " << v.setter << " is no control call of the table";
        }
    }
    for (const auto& [name, callClass] : classes) {
        if (callClass == CallClass::Getter) {
            EXPECT_TRUE(placed.count(name)) << name << " has no value source";
        }
    }
    EXPECT_GT(JudgedRows().size(), 80u);
}

// ---- the caller's settings and what the getters answer of them ----

// What every judged getter answers, in the order of JudgedRows.
using Answers = std::vector<std::string>;

Answers ReadAll(const std::vector<GetterRow>& rows) {
    Answers a;
    for (const GetterRow& row : rows) a.push_back(row.call());
    return a;
}

// A setter between two values the unit keeps, and what its own getter answers for each.
struct Toggle {
    const char* name;
    bool compact, larger;
    std::function<ReturnStatus(int)> set;   // value 0 (the start's) or 1
    std::function<void(int, const std::string&)> expect;  // its getter answers value k
    // Setting value 1 resets other settings by its function's definition (switching the
    // generator off resets its level, frequency and bridge): value 0 then brings back its own
    // setting only.
    bool resetsOthers = false;
};

template <class T>
void ExpectValue(ReturnStatus (*getter)(T*), T value, const std::string& what) {
    T got{};
    ASSERT_EQ(getter(&got), 0) << what;
    EXPECT_EQ(got, value) << what;
}

constexpr double kMovedCentre = 1.5e9;

const std::vector<Toggle>& Toggles() {
    static const std::vector<Toggle> toggles{
        {"CONFIG_SetCenterFreq", true, true,
         [](int k) { return CONFIG_SetCenterFreq(k == 0 ? kCentre : kMovedCentre); },
         [](int k, const std::string& w) { ExpectValue(CONFIG_GetCenterFreq, k == 0 ? kCentre : kMovedCentre, w); }},
        {"CONFIG_SetReferenceLevel", true, true, [](int k) { return CONFIG_SetReferenceLevel(k == 0 ? -10.0 : -25.0); },
         [](int k, const std::string& w) { ExpectValue(CONFIG_GetReferenceLevel, k == 0 ? -10.0 : -25.0, w); }},
        {"CONFIG_SetAutoAttenuationEnable", false, true, [](int k) { return CONFIG_SetAutoAttenuationEnable(k == 1); },
         [](int k, const std::string& w) { ExpectValue(CONFIG_GetAutoAttenuationEnable, k == 1, w); }},
        {"CONFIG_SetRFAttenuator", false, true, [](int k) { return CONFIG_SetRFAttenuator(k == 0 ? -10.0 : -20.0); },
         [](int k, const std::string& w) { ExpectValue(CONFIG_GetRFAttenuator, k == 0 ? -10.0 : -20.0, w); }},
        {"CONFIG_SetRFPreampEnable", false, true, [](int k) { return CONFIG_SetRFPreampEnable(k == 1); },
         [](int k, const std::string& w) { ExpectValue(CONFIG_GetRFPreampEnable, k == 1, w); }},
        {"CONFIG_SetRFInputEnable", false, true, [](int k) { return CONFIG_SetRFInputEnable(k == 0); },
         [](int k, const std::string& w) { ExpectValue(CONFIG_GetRFInputEnable, k == 0, w); }},
        {"SetInternalReferenceOut", true, true, [](int k) { return SetInternalReferenceOut(k == 1); },
         [](int k, const std::string& w) { ExpectValue(GetInternalReferenceOut, k == 1, w); }},
        {"IQBLK_SetIQBandwidth", true, true, [](int k) { return IQBLK_SetIQBandwidth(k == 0 ? 5e6 : 10e6); },
         [](int k, const std::string& w) { ExpectValue(IQBLK_GetIQBandwidth, k == 0 ? 5e6 : 10e6, w); }},
        {"IQBLK_SetIQRecordLength", true, true, [](int k) { return IQBLK_SetIQRecordLength(k == 0 ? 16384 : 8192); },
         [](int k, const std::string& w) { ExpectValue(IQBLK_GetIQRecordLength, k == 0 ? 16384 : 8192, w); }},
        {"TRIG_SetTriggerMode", true, true, [](int k) { return TRIG_SetTriggerMode(k); },
         [](int k, const std::string& w) { ExpectValue(TRIG_GetTriggerMode, TriggerMode{k}, w); }},
        {"TRIG_SetTriggerSource", true, true, [](int k) { return TRIG_SetTriggerSource(k); },
         [](int k, const std::string& w) { ExpectValue(TRIG_GetTriggerSource, TriggerSource{k}, w); }},
        {"TRIG_SetTriggerTransition", true, true, [](int k) { return TRIG_SetTriggerTransition(k + 1); },
         [](int k, const std::string& w) { ExpectValue(TRIG_GetTriggerTransition, TriggerTransition{k + 1}, w); }},
        {"TRIG_SetIFPowerTriggerLevel", true, true, [](int k) { return TRIG_SetIFPowerTriggerLevel(k == 0 ? -20.0 : -30.0); },
         [](int k, const std::string& w) { ExpectValue(TRIG_GetIFPowerTriggerLevel, k == 0 ? -20.0 : -30.0, w); }},
        {"TRIG_SetTriggerPositionPercent", true, true,
         [](int k) { return TRIG_SetTriggerPositionPercent(k == 0 ? 10.0 : 50.0); },
         [](int k, const std::string& w) { ExpectValue(TRIG_GetTriggerPositionPercent, k == 0 ? 10.0 : 50.0, w); }},
        {"TRIG_SetTriggerTime", true, true,
         [](int k) { return k == 0 ? TRIG_SetTriggerTime(1234, 500, 1000000) : TRIG_SetTriggerTime(2000, 7, 0); },
         [](int k, const std::string& w) {
             int64_t sec = 0;
             uint64_t nsec = 0, repeat = 0;
             ASSERT_EQ(TRIG_GetTriggerTime(&sec, &nsec, &repeat), 0) << w;
             EXPECT_EQ(sec, k == 0 ? 1234 : 2000) << w;
             EXPECT_EQ(nsec, k == 0 ? 500u : 7u) << w;
             EXPECT_EQ(repeat, k == 0 ? 1000000u : 0u) << w;
         }},
        {"SPECTRUM_SetSettings", true, true,
         [](int k) {
             Spectrum_Settings s{};
             if (SPECTRUM_GetSettings(&s) != 0) return ReturnStatus{-1};
             s.rbw = k == 0 ? 300e3 : 1e6;
             return SPECTRUM_SetSettings(s);
         },
         [](int k, const std::string& w) {
             Spectrum_Settings s{};
             ASSERT_EQ(SPECTRUM_GetSettings(&s), 0) << w;
             EXPECT_EQ(s.rbw, k == 0 ? 300e3 : 1e6) << w;
         }},
        {"SPECTRUM_SetTraceType", true, true,
         [](int k) { return SPECTRUM_SetTraceType(SpectrumTrace2, k == 1, SpectrumDetector_PosPeak); },
         [](int k, const std::string& w) {
             bool on = !(k == 1);
             SpectrumDetectors detector{};
             ASSERT_EQ(SPECTRUM_GetTraceType(SpectrumTrace2, &on, &detector), 0) << w;
             EXPECT_EQ(on, k == 1) << w;
         }},
        {"IQSTREAM_SetAcqBandwidth", true, true, [](int k) { return IQSTREAM_SetAcqBandwidth(k == 0 ? 5e6 : 2.5e6); },
         [](int k, const std::string& w) {
             double bandwidth = 0, rate = 0;
             ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0) << w;
             EXPECT_EQ(bandwidth, k == 0 ? 5e6 : 2.5e6) << w;
         }},
        {"IQSTREAM_SetIQDataBufferSize", true, true, [](int k) { return IQSTREAM_SetIQDataBufferSize(k == 0 ? 4096 : 2048); },
         // the stream rounds the size to its blocks: its getter is judged by what it answers at rest
         [](int, const std::string&) {}},
        {"AUDIO_SetVolume", true, true, [](int k) { return AUDIO_SetVolume(k == 0 ? 0.5F : 0.25F); },
         [](int k, const std::string& w) { ExpectValue(AUDIO_GetVolume, k == 0 ? 0.5F : 0.25F, w); }},
        {"AUDIO_SetMute", true, true, [](int k) { return AUDIO_SetMute(k == 1); },
         [](int k, const std::string& w) { ExpectValue(AUDIO_GetMute, k == 1, w); }},
        {"AUDIO_SetFrequencyOffset", true, true, [](int k) { return AUDIO_SetFrequencyOffset(k == 0 ? 0.0 : 1000.0); },
         [](int k, const std::string& w) { ExpectValue(AUDIO_GetFrequencyOffset, k == 0 ? 0.0 : 1000.0, w); }},
        {"TRKGEN_SetOutputLevel", false, true, [](int k) { return TRKGEN_SetOutputLevel(k == 0 ? -10.0 : -20.0); },
         [](int k, const std::string& w) { ExpectValue(TRKGEN_GetOutputLevel, k == 0 ? -10.0 : -20.0, w); }},
        {"SetTgFreq", false, true, [](int k) { return SetTgFreq(k == 0 ? 1.0e9 : 1.2e9); },
         [](int k, const std::string& w) { ExpectValue(GetTgFreq, k == 0 ? 1.0e9 : 1.2e9, w); }},
        {"TRKGEN_SetEnable", false, true, [](int k) { return TRKGEN_SetEnable(k == 0); },
         [](int k, const std::string& w) { ExpectValue(TRKGEN_GetEnable, k == 0, w); }, true},
    };
    return toggles;
}

// The settings every scenario starts from (value 0 of each toggle the unit has).
void SetStart(Unit unit) {
    if (unit == Unit::Larger) {
        ASSERT_EQ(TRKGEN_SetEnable(true), 0);
    }
    for (const Toggle& t : Toggles()) {
        if (unit == Unit::Compact ? !t.compact : !t.larger) continue;
        ASSERT_EQ(t.set(0), 0) << t.name;
    }
}

// Reads every judged getter over and over on a thread of its own until stopped; each answer
// must be one of `allowed` for its row.
class GetterThread {
public:
    GetterThread(const std::vector<GetterRow>& rows, std::vector<std::set<std::string>> allowed)
        : _rows(rows), _allowed(std::move(allowed)), _thread([this] {
              while (!_done.load()) {
                  for (std::size_t i = 0; i < _rows.size(); ++i) {
                      const std::string answer = _rows[i].call();
                      if (_allowed[i].count(answer) == 0 && _wrong.size() < 20) {
                          _wrong.push_back(_rows[i].name + " answered " + Hex(answer));
                      }
                  }
                  ++_rounds;
              }
          }) {}
    ~GetterThread() { Stop(); }
    GetterThread(const GetterThread&) = delete;
    GetterThread& operator=(const GetterThread&) = delete;
    // Stops the thread after its current round and answers what it saw wrong.
    std::vector<std::string> Stop() {
        _done = true;
        if (_thread.joinable()) _thread.join();
        return _wrong;
    }
    int Rounds() const { return _rounds.load(); }

private:
    const std::vector<GetterRow>& _rows;
    std::vector<std::set<std::string>> _allowed;
    std::atomic<bool> _done{false};
    std::atomic<int> _rounds{0};
    std::vector<std::string> _wrong;  // the getter thread's own until joined
    std::thread _thread;
};

std::vector<std::set<std::string>> AllowedOf(const std::vector<Answers>& states) {
    std::vector<std::set<std::string>> allowed(states.front().size());
    for (const Answers& a : states) {
        for (std::size_t i = 0; i < a.size(); ++i) allowed[i].insert(a[i]);
    }
    return allowed;
}

void ExpectSame(const std::vector<GetterRow>& rows, const Answers& after, const Answers& before, const std::string& what) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << what << ": " << rows[i].name << " answers " << Hex(after[i]) << ", before "
                                       << Hex(before[i]);
    }
}

void ExpectNothingWrong(const std::vector<std::string>& wrong, const std::string& what) {
    for (const std::string& w : wrong) ADD_FAILURE() << what << ": " << w;
}

// Plugs and connects the unit, sets the start settings, runs `body`; a sanitizer report fails.
void OnUnit(Unit unit, const std::function<void(const std::vector<GetterRow>&)>& body) {
    const oxv_test::StderrWatch watch;
    const oxv_test::TempDir dir;
    DSPL::EngineeringDir::Set(dir.path());  // the self tests' log
    oxv_emu::UsbEmulator usb;
    const auto instrument = usb.Plug(Describe(unit, "B093001", "C093001"));
    ASSERT_EQ(DEVICE_Connect(0), 0);
    [&] {
        if (unit == Unit::Larger) {
            ASSERT_EQ(CONFIG_SetAutoAttenuationEnable(false), 0);
        }
        SetStart(unit);
        const std::vector<GetterRow> rows = JudgedRows();
        // Each getter answers alike twice at rest: otherwise no answer could be judged.
        const Answers first = ReadAll(rows);
        ExpectSame(rows, ReadAll(rows), first, "at rest");
        body(rows);
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    DSPL::EngineeringDir::Set({});
    EXPECT_TRUE(usb.Misuse().empty());
    EXPECT_FALSE(oxv_test::HasSanitizerReport(watch.Text())) << "a sanitizer report (see the child's stderr)";
}

// Each setter in turn between its two values while the getters read on a second thread.
void EachSetter(Unit unit, const std::vector<GetterRow>& rows) {
    for (const Toggle& t : Toggles()) {
        if (unit == Unit::Compact ? !t.compact : !t.larger) continue;
        const std::string what = Name(unit) + ", " + t.name;
        const Answers at0 = ReadAll(rows);
        t.expect(0, what + " value 0");
        ASSERT_EQ(t.set(1), 0) << what;
        t.expect(1, what + " value 1");
        const Answers at1 = ReadAll(rows);
        ASSERT_EQ(t.set(0), 0) << what;
        t.expect(0, what + " value 0 again");
        const Answers back = ReadAll(rows);
        if (!t.resetsOthers) ExpectSame(rows, back, at0, what + ", set back");
        GetterThread getters(rows, AllowedOf({at0, at1, back}));
        for (int i = 0; i < 40; ++i) EXPECT_EQ(t.set(i % 2 == 0 ? 1 : 0), 0) << what << " " << i;
        ExpectNothingWrong(getters.Stop(), what);
        ExpectSame(rows, ReadAll(rows), back, what + ", after the toggles");
    }
}

// ---- operations ----

bool WaitReady(ReturnStatus (*wait)(int, bool*)) {
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 100 && !ready; ++w) {
        if (wait(100, &ready) != 0) return false;
    }
    return ready;
}

void IQBlock() {
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    ASSERT_TRUE(WaitReady(IQBLK_WaitForIQDataReady));
    std::vector<Cplx32> pairs(16384);
    int got = 0;
    ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &got, 16384), 0);
    EXPECT_EQ(got, 16384);
}

void Trace() {
    ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
    ASSERT_TRUE(WaitReady(SPECTRUM_WaitForTraceReady));
}

void Stream() {
    int before = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&before), 0);
    ASSERT_EQ(IQSTREAM_Start(), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    int size = 0;
    EXPECT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    EXPECT_EQ(size, before) << "the stream reads blocks of another size than the getter answered before its start";
    // room for more than it says: a block longer than its size is judged, not written past
    std::vector<float> buffer(2 * static_cast<std::size_t>(std::max(size, 1 << 20)));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(WaitReady(IQSTREAM_WaitForIQDataReady));
        int got = 0;
        IQSTRMIQINFO info{};
        ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &got, &info), 0);
        EXPECT_LE(got, size);
    }
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
}

void SelfTest(int32_t id, ReturnStatus code) {
    int32_t status = -1;
    EXPECT_EQ(EST_RunTest(id, &status), code) << "self test " << id;
}

void GeneratorSweep() {
    ASSERT_EQ(SetTgSweepParams(1.5e9, 6e9, 40, 200), 0);
    ASSERT_EQ(TgSweepRun(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some points of it
    EXPECT_EQ(TgSweepStop(), 0);
}

// The larger unit's alignment measures with its generator off.
void GeneratorOff() {
    bool on = false;
    if (TRKGEN_GetEnable(&on) == 0 && on) {
        ASSERT_EQ(TRKGEN_SetEnable(false), 0);
    }
}
void GeneratorOn() {
    bool installed = false;
    if (TRKGEN_GetHwInstalled(&installed) == 0 && installed) {
        ASSERT_EQ(TRKGEN_SetEnable(true), 0);
    }
}

struct Operation {
    const char* name;
    bool compact, larger;
    std::function<void()> prepare;  // settings of the caller's own it needs, made before
    std::function<void()> run;
    std::function<void()> undo;     // after it
    // Getters whose settings the operation's own definition moves while it runs and puts back
    // when it ends (an alignment's calibration set-up takes the caller's IQ bandwidth, record
    // length and trigger set-up, and it tunes through the caller's centre): judged after it only.
    std::set<std::string> movesDuring = {};
    // Getters whose values the operation renews by its definition: judged neither while it runs
    // nor after it (an alignment measures the path gain anew and applies the caller's tuning
    // afresh, here with the generator off).
    std::set<std::string> renews = {};
};

// What an alignment renews: the IF stream's path gain and the centre at the sampled IF.
const std::set<std::string> kAlignmentRenews = {"IFSTREAM_GetAcqParameters", "IFSTREAM_GetScalingParameters"};

// What an alignment's calibration set-up moves while it runs.
const std::set<std::string> kCalibrationSetUp = {
    "IQBLK_GetIQBandwidth", "GetIQBandwidth", "IQBLK_GetIQRecordLength", "IQBLK_GetIQSampleRate", "GetIQSampleRate",
    "IQBLK_GetMaxIQRecordLength", "GetMaxAcquisitionSamples", "IQBLK_GetIQRecordMaximumTimeLength",
    "IQSTREAM_GetAcqParameters", "IQSTREAM_GetIQDataBufferSize", "TRIG_GetTriggerMode", "GetTriggerMode",
    "TRIG_GetTriggerPositionPercent", "GetTriggerPositionPercent", "SPECTRUM_GetSettings",
    // the alignment's own tunings, which it puts back when it ends
    "CONFIG_GetCenterFreq", "GetCenterFreq", "GetTgFreq",
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations{
        {"a run", true, true, {}, [] {
             ASSERT_EQ(DEVICE_Run(), 0);
             EXPECT_EQ(DEVICE_Stop(), 0);
         }, {}},
        {"an IQ block", true, true, {}, IQBlock, {}},
        {"an IQ stream", true, true, {}, Stream, {}},
        {"a stepped spectrum trace", true, true,
         [] {
             Spectrum_Settings s{};
             ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
             s.span = 500e6;
             ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
             ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
         },
         Trace, [] { ASSERT_EQ(SPECTRUM_SetEnable(false), 0); }},
        {"the LO1 self test", true, true, {}, [] { SelfTest(8, 0); }, {}},
        {"an ADC power capture", true, true, {}, [] {
             bool overRange = true;
             EXPECT_FALSE(std::isnan(EST_readADCPower(1000, &overRange)));
         }, {}},
        {"a calibration capture", true, true, {}, [] {
             float dBm = 0.0F;
             EXPECT_EQ(CAL_GP_GetAdcAveragePowerRaw(&dBm), 0);
         }, {}},
        {"an alignment", true, true, GeneratorOff, [] { EXPECT_EQ(ALIGN_RunAlignment(), 0); }, GeneratorOn,
         kCalibrationSetUp, kAlignmentRenews},
        {"a generator sweep", false, true, {}, GeneratorSweep, {}},
    };
    return operations;
}

// The calibration's capture wait (a second or so above a capture's time) is no bound on a loaded
// machine: the captures get the hang guard instead.
void LengthenCaptureWait() {
    OXV_API::CalibrationBase* cal = OXV_API::cDataManager::use()->getCalibration();
    if (auto* larger = dynamic_cast<OXV200_API::cCalibration200*>(cal)) larger->SetCaptureWaitMs(oxv_test::kHangGuardMs);
    if (auto* compact = dynamic_cast<OXV100_API::cCalibration100*>(cal)) {
        compact->SetCaptureWaitMsForTesting(oxv_test::kHangGuardMs);
    }
}

// Each operation while the getters read on a second thread: every answer is the one before it,
// and so is every answer after it.
void EachOperation(Unit unit, const std::vector<GetterRow>& rows) {
    LengthenCaptureWait();
    for (const Operation& op : Operations()) {
        if (unit == Unit::Compact ? !op.compact : !op.larger) continue;
        const std::string what = Name(unit) + ", " + op.name;
        if (op.prepare) op.prepare();
        std::vector<GetterRow> kept;  // all but those the operation renews
        for (const GetterRow& row : rows) {
            if (op.renews.count(row.name) == 0) kept.push_back(row);
        }
        const Answers before = ReadAll(kept);
        std::vector<GetterRow> judged;
        Answers judgedBefore;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (op.movesDuring.count(kept[i].name) != 0) continue;
            judged.push_back(kept[i]);
            judgedBefore.push_back(before[i]);
        }
        GetterThread getters(judged, AllowedOf({judgedBefore}));
        op.run();
        ExpectNothingWrong(getters.Stop(), what);
        ExpectSame(kept, ReadAll(kept), before, what + ", after it");
        if (op.undo) op.undo();
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(SettingsGetters, BesideEverySetterAndOperation) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit) + ", setters", [unit] {
                             OnUnit(unit, [unit](const std::vector<GetterRow>& rows) { EachSetter(unit, rows); });
                         }});
        cases.push_back({Name(unit) + ", operations", [unit] {
                             OnUnit(unit, [unit](const std::vector<GetterRow>& rows) {
                                 EachOperation(unit, rows);
                             });
                         }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 3 * oxv_test::kHangGuard, 4);
}

}  // namespace
