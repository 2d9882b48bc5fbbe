// Run control, configuration, frequency reference, footer events, external corrections and
// the stepped IQ configuration.

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "oxv/Config.h"
#include "oxv/Device.h"
#include "device/ExternalCorrection.h"

namespace {
using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;
}  // namespace

// ---- run control ----

ReturnStatus DEVICE_Run() {
    // An ordinary run passes 0 as the second argument. DEVICE_PrepareForRun passes 1, and goes to
    // the device object directly rather than through the link layer.
    return RunGated([](cDataManager& dm) { return link::MeasRun(dm, 0); });
}
// The parameter list is given twice, first with types and then as bare arguments, so both must be
// edited together when a signature changes. The pairs below follow the same form.
OXV_TWIN(ReturnStatus, Run, DEVICE_Run, (), ())

ReturnStatus DEVICE_Stop() {
    // This uses the outside-callback variant of the gate, unlike the other run-control calls here.
    // IQSTREAM_Stop has a separate request path for its own callback; this function has none.
    return OXV_API::RunGatedOutsideCallback([](cDataManager& dm) { return link::MeasStop(dm); });
}
OXV_TWIN(ReturnStatus, Stop, DEVICE_Stop, (), ())

ReturnStatus DEVICE_PrepareForRun() {
    // The argument 1 is what sets this apart from DEVICE_Run, so the two must not be merged
    // without keeping it.
    return RunGated([](cDataManager& dm) { return dm.Run(1); });
}
OXV_TWIN(ReturnStatus, PrepareForRun, DEVICE_PrepareForRun, (), ())

ReturnStatus DEVICE_StartFrameTransfer() {
    return RunGated([](cDataManager& dm) { return dm.StartFrameTransfer(); });
}
OXV_TWIN(ReturnStatus, StartFrameTransfer, DEVICE_StartFrameTransfer, (), ())

OXV_GATED_GETTER(GetRunState, RunMode, link::GetRunState(dm, out))

ReturnStatus DEVICE_GetEnable(bool* enable) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (enable == nullptr) return Status::kParameterError;
        // Starting from RUNMODE_STOPPED means that a state read which fails without writing the
        // mode is reported as not enabled. The caller's flag is written whatever the status, and
        // is true only for RUNMODE_RUNNING; any other mode gives false.
        RunMode mode = RUNMODE_STOPPED;
        const ReturnStatus status = link::GetRunState(dm, &mode);
        *enable = mode == RUNMODE_RUNNING;
        return status;
    });
}

ReturnStatus Preset() {
    return RunGated([](cDataManager& dm) { return link::Preset(dm); });
}
OXV_TWIN(ReturnStatus, CONFIG_Preset, Preset, (), ())

// ---- frequency, level and RF path ----

OXV_GATED_SETTER(SetCenterFreq, double, link::MeasSetCenterFreq(dm, value))
OXV_TWIN(ReturnStatus, CONFIG_SetCenterFreq, SetCenterFreq, (double cf), (cf))
OXV_GATED_GETTER(GetCenterFreq, double, link::MeasGetCenterFreq(dm, out))
OXV_TWIN(ReturnStatus, CONFIG_GetCenterFreq, GetCenterFreq, (double* cf), (cf))
OXV_GATED_SETTER(SetCenterFreqInternal, double, link::MeasSetCenterFreqInternal(dm, value))
OXV_GATED_GETTER(GetTunedCenterFreq, double, link::GetTunedCenterFreq(dm, out))
OXV_TWIN(ReturnStatus, CONFIG_GetTunedCenterFreq, GetTunedCenterFreq, (double* cf), (cf))
OXV_GATED_GETTER(GetMaxCenterFreq, double, link::GetMaxCenterFreq(dm, out))
OXV_TWIN(ReturnStatus, CONFIG_GetMaxCenterFreq, GetMaxCenterFreq, (double* maxCF), (maxCF))
OXV_GATED_GETTER(GetMinCenterFreq, double, link::GetMinCenterFreq(dm, out))
OXV_TWIN(ReturnStatus, CONFIG_GetMinCenterFreq, GetMinCenterFreq, (double* minCF), (minCF))
OXV_GATED_GETTER(GetCenterFrequencyAtSampledIF, double, link::GetCenterFrequencyAtSampledIF(dm, out))
OXV_GATED_SETTER(SetReferenceLevel, double, dm.SetReferenceLevel(value))
OXV_TWIN(ReturnStatus, CONFIG_SetReferenceLevel, SetReferenceLevel, (double refLevel), (refLevel))
OXV_GATED_GETTER(GetReferenceLevel, double, dm.GetReferenceLevel(out))
OXV_TWIN(ReturnStatus, CONFIG_GetReferenceLevel, GetReferenceLevel, (double* refLevel), (refLevel))
// An attenuation that is no number is ignored and answered with 0, as other unusable ones are.
ReturnStatus SetRFAttenuator(double value) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Returning before the device call leaves the current attenuation as it was. The kOk is
        // deliberate and differs from IQSTREAM_SetAcqBandwidth, which answers the same kind of
        // input with kParameterError, so a caller cannot tell from the status that the value was
        // ignored.
        if (OXV_API::AnyNonFinite(value)) return Status::kOk;
        return dm.SetRFAttenuator(value);
    });
}
OXV_TWIN(ReturnStatus, CONFIG_SetRFAttenuator, SetRFAttenuator, (double value), (value))
OXV_GATED_GETTER(GetRFAttenuator, double, dm.GetRFAttenuator(out))
OXV_TWIN(ReturnStatus, CONFIG_GetRFAttenuator, GetRFAttenuator, (double* value), (value))
OXV_GATED_GETTER(GetRFAttenuatorStepSize, float, dm.GetRFAttenuatorStepSize(out))
OXV_TWIN(ReturnStatus, CONFIG_GetRFAttenuatorStepSize, GetRFAttenuatorStepSize, (float* step), (step))
OXV_GATED_SETTER(SetAutoAttenuationMode, bool, dm.SetAutoAttenuationMode(value))
OXV_TWIN(ReturnStatus, CONFIG_SetAutoAttenuationEnable, SetAutoAttenuationMode, (bool enable), (enable))
OXV_GATED_GETTER(GetAutoAttenuationMode, bool, dm.GetAutoAttenuationMode(out))
OXV_TWIN(ReturnStatus, CONFIG_GetAutoAttenuationEnable, GetAutoAttenuationMode, (bool* enable), (enable))
OXV_GATED_SETTER(SetPreampEnable, bool, dm.SetPreampEnable(value))
OXV_TWIN(ReturnStatus, CONFIG_SetRFPreampEnable, SetPreampEnable, (bool enable), (enable))
OXV_GATED_GETTER(GetPreampEnable, bool, dm.GetPreampEnable(out))
OXV_TWIN(ReturnStatus, CONFIG_GetRFPreampEnable, GetPreampEnable, (bool* enable), (enable))
OXV_GATED_SETTER(SetInputEnable, bool, dm.SetInputEnable(value))
OXV_TWIN(ReturnStatus, CONFIG_SetRFInputEnable, SetInputEnable, (bool enable), (enable))
OXV_GATED_GETTER(GetInputEnable, bool, dm.GetInputEnable(out))
OXV_TWIN(ReturnStatus, CONFIG_GetRFInputEnable, GetInputEnable, (bool* enable), (enable))
OXV_GATED_SETTER(SetNarrowFilterSelect, bool, link::SetNarrowFilterSelect(dm, value))
OXV_TWIN(ReturnStatus, CONFIG_SetNarrowFilterEnable, SetNarrowFilterSelect, (bool enable), (enable))
OXV_GATED_GETTER(GetNarrowFilterSelect, bool, link::GetNarrowFilterSelect(dm, out))
OXV_TWIN(ReturnStatus, CONFIG_GetNarrowFilterEnable, GetNarrowFilterSelect, (bool* enable), (enable))
OXV_GATED_GETTER(GetSignalPathOptimizationMode, SPO_MODE, dm.GetSignalPathOptimizationMode(out))
OXV_GATED_SETTER(SetSignalPathOptimizationMode, SPO_MODE, dm.SetSignalPathOptimizationMode(value))

// ---- frequency reference ----

OXV_GATED_SETTER(SetExternalRefEnable, bool, dm.SetExternalRefEnable(value))
OXV_TWIN(ReturnStatus, CONFIG_SetExternalRefEnable, SetExternalRefEnable, (bool exRefEn), (exRefEn))
OXV_GATED_GETTER(GetExternalRefEnable, bool, dm.GetExternalRefEnable(out))
OXV_TWIN(ReturnStatus, CONFIG_GetExternalRefEnable, GetExternalRefEnable, (bool* exRefEn), (exRefEn))
OXV_GATED_GETTER(GetExternalRefFrequency, double, link::GetExternalRefFrequency(dm, out))
OXV_TWIN(ReturnStatus, CONFIG_GetExternalRefFrequency, GetExternalRefFrequency, (double* extFreq), (extFreq))
OXV_GATED_SETTER(SetInternalReferenceOut, bool, dm.SetInternalReferenceOut(value))
OXV_GATED_GETTER(GetInternalReferenceOut, bool, dm.GetInternalReferenceOut(out))
OXV_GATED_SETTER(CONFIG_SetFrequencyReferenceSource, FREQREF_SOURCE, dm.CONFIG_SetFrequencyReferenceSource(value))
OXV_GATED_GETTER(CONFIG_GetFrequencyReferenceSource, FREQREF_SOURCE, dm.CONFIG_GetFrequencyReferenceSource(out))

ReturnStatus CONFIG_DecodeFreqRefUserSettingString(const char* settingStr, FREQREF_USER_INFO* settingInfo) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Both pointers are needed because the decoded result goes to the caller's structure.
        // Whether the text itself is well formed is answered by the link call's status.
        if (OXV_API::AnyNull(settingStr, settingInfo)) return Status::kParameterError;
        return link::DecodeFreqRefUserSettingString(dm, settingStr, settingInfo);
    });
}

ReturnStatus CONFIG_SetFreqRefUserSetting(const char* settingStr) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Only null is refused here. The text is passed on undecoded, so a caller wanting to look
        // at its content first can use CONFIG_DecodeFreqRefUserSettingString.
        if (settingStr == nullptr) return Status::kParameterError;
        return link::SetFreqRefUserSetting(dm, settingStr);
    });
}

OXV_GATED_GETTER(CONFIG_GetFreqRefUserSetting, char, link::GetFreqRefUserSetting(dm, out))
OXV_GATED_SETTER(CONFIG_SetValueRefOscDac, uint32_t, link::SetValueRefOscDac(dm, value))
OXV_GATED_GETTER(CONFIG_GetValueRefOscDac, uint32_t, link::GetValueRefOscDac(dm, out))

ReturnStatus CONFIG_IncDecValueRefOscDac(bool increment) {
    // The read, the step and the write share one gated call, so a caller does not have to combine
    // the getter and the setter itself. A current value of 100 becomes 101 with `increment` true
    // and 99 with it false.
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        std::uint32_t value = 0;
        link::GetValueRefOscDac(dm, &value);  // its status is not the result
        value = increment ? value + 1u : value - 1u;
        // The result of the whole operation is the status of this write, and any limit on the
        // value is left to the setter.
        return link::SetValueRefOscDac(dm, value);
    });
}

OXV_GATED_SETTER(CONFIG_SetModeGnssFreqRefCorrection, GFR_MODE, link::SetModeGnssFreqRefCorrection(dm, value))
OXV_GATED_GETTER(CONFIG_GetModeGnssFreqRefCorrection, GFR_MODE, link::GetModeGnssFreqRefCorrection(dm, out))

ReturnStatus CONFIG_GetStatusGnssFreqRefCorrection(GFR_STATE* state, GFR_QUALITY* quality) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // State and quality are delivered as a pair, so a caller wanting only one must still
        // supply both.
        if (OXV_API::AnyNull(state, quality)) return Status::kParameterError;
        return link::GetStatusGnssFreqRefCorrection(dm, state, quality);
    });
}

ReturnStatus CONFIG_GetStatusGnssFreqRefCorrectionOffset(double* offset1, double* offset2) {
    // Unlike the status function above, this one passes its two pointers on without testing them
    // here.
    return RunGated([&](cDataManager& dm) { return link::GetStatusGnssFreqRefCorrectionOffset(dm, offset1, offset2); });
}

OXV_GATED_SETTER(CONFIG_SetEnableGnssTimeRefAlign, bool, link::SetEnableGnssTimeRefAlign(dm, value))
OXV_GATED_GETTER(CONFIG_GetEnableGnssTimeRefAlign, bool, link::GetEnableGnssTimeRefAlign(dm, out))
OXV_GATED_GETTER(CONFIG_GetStatusGnssTimeRefAlign, bool, link::GetStatusGnssTimeRefAlign(dm, out))

// ---- footer events and the data stream's GNSS text ----

ReturnStatus DEVICE_GetEventStatus(int eventID, bool* eventOccurred, uint64_t* eventTimestamp) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The exported event numbers and the producer's record kinds differ in order.
        static constexpr int kKinds[] = {0, 3, 2, 1};
        // The range must match the four entries of the table, since the event number is used as
        // its index below. A wrong number also clears whichever outputs were supplied, so the
        // caller does not go on with values from an earlier call.
        if (eventID < 0 || eventID > 3) {
            if (eventOccurred != nullptr) *eventOccurred = false;
            if (eventTimestamp != nullptr) *eventTimestamp = 0;
            return Status::kParameterError;
        }
        bool occurred = false;
        std::uint64_t timestamp = 0;
        // The table swaps two of the numbers: event 1 asks for kind 3 and event 3 for kind 1,
        // while 0 and 2 stay as they are. Passing the event number directly would report the wrong
        // event for 1 and 3.
        const ReturnStatus status = link::GetFooterEventInfo(dm, kKinds[eventID], &occurred, &timestamp);
        // Either output may be null, which is why the link call fills locals first. They are
        // copied out whatever the status, so if the call writes nothing the caller receives false
        // and 0.
        if (eventOccurred != nullptr) *eventOccurred = occurred;
        if (eventTimestamp != nullptr) *eventTimestamp = timestamp;
        return status;
    });
}

ReturnStatus DEVICE_GetGnssRxMessageDataFromDataStream(int* msgLen, const char** message) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The message comes back as a pointer to constant text rather than in a buffer of the
        // caller's, and no copy is made here. The length is returned separately and is required
        // too.
        if (OXV_API::AnyNull(msgLen, message)) return Status::kParameterError;
        return link::GetGNSSDataFromDataStream(dm, msgLen, message);
    });
}

// ---- external corrections and stepped IQ ----

ReturnStatus SetExternalCorrections() { return Status::kOk; }

ReturnStatus SetExternalCorrectionTables(ExternalCorrectionTableType* table1, ExternalCorrectionTableType* table2,
                                         ExternalCorrectionTableType* table3) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // A table's count and arrays are read by the correction: a negative count, or a table
        // it could not interpolate, is refused here.
        for (const ExternalCorrectionTableType* t : {table1, table2, table3}) {
            // A null table is skipped and counts as acceptable. The negative count is tested
            // first, so TableUsable is not called for such a table. All three are examined before
            // the device sees any of them, so one bad table refuses the whole set and leaves the
            // corrections unchanged.
            if (t != nullptr && (t->count < 0 || !OXV_API::ExternalCorrection::TableUsable(t)))
                return Status::kParameterError;
        }
        // The tables are handed over together, with null standing in its own place, so table 3
        // stays the third argument even when table 2 is absent.
        return dm.EXTCORR_SetExternalCorrectionTables(table1, table2, table3);
    });
}

OXV_GATED_SETTER(SetExternalGainIndB, double, dm.EXTCORR_SetExternalGainIndB(value))

ReturnStatus UseAutoStepping(bool enable, sAutoSteppingInfo* info) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // No info at all is accepted, and so is a count of 0 with null arrays. Once the count is
        // positive both arrays must exist: a count of 3 with frequencies but no bandwidths is
        // refused. The test does not look at `enable`, so a malformed info is refused when
        // switching stepping off as well.
        if (info != nullptr &&
            (info->count < 0 || (info->count > 0 && (info->centerFrequencies == nullptr || info->iqBandwidths == nullptr))))
            return Status::kParameterError;
        // The array pointers are not copied here, and their lengths cannot be tested: the caller
        // vouches that each holds at least `count` entries.
        return link::SweptIQSetConfig(dm, enable, info);
    });
}
