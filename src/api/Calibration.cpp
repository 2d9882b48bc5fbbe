// Calibration entry points: the process-wide calibration mode, the functions with logic of
// their own, and the pass-throughs generated from CalibrationTable.h.

#include <atomic>
#include <source_location>
#include <cstring>
#include <string>

#include "api/Boundary.h"
#include "api/CalibrationPassThrough.h"
#include "api/CalibrationTable.h"
#include "api/DeviceLink.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "device/RevisionInfo.h"
#include "oxv/Calibration.h"

namespace {

using OXV_API::AbstractRevisionInfo;
using OXV_API::CalibrationBase;
using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
using OXV_API::RunWithDeviceObject;
namespace Status = OXV_API::Status;

// Outlives every device object; handed to each new one by DEVICE_Connect.
std::atomic<bool> g_calibMode{false};

// Only the lowest eight bits decide: 1 and -1 give true, but 256 (0x100) gives false because its
// low byte is 0. The cast to unsigned comes first so that the mask works on a well-defined bit
// pattern for negative values too.
bool LowByte(int value) { return (static_cast<unsigned>(value) & 0xFFu) != 0; }

// Gated; the body checks its arguments first, then answers 9901 when the device object has no
// calibration object (NeedCalibration). A calibration operation drives the instrument, so it
// comes between two spectrum traces (3004 with nothing done when the trace under way stalls),
// as the pass-throughs do.
template <typename Body>
ReturnStatus WithCalibration(Body&& body, OXV_API::ExportClass bound = {}) {
    // The order is gate, then the pause between traces, then body. A null calibration object is
    // passed on to body and not refused here, which lets each body check its arguments first;
    // every body that uses the pointer must therefore run OXV_NEED_CALIBRATION before it does.
    return RunGated(
        [&](cDataManager& dm) -> ReturnStatus {
            // getCalibration() is called inside the inner lambda, so the pointer is fetched when
            // the operation gets its turn and not before the wait.
            return dm.BetweenTraces([&]() -> ReturnStatus { return body(dm, dm.getCalibration()); });
        },
        bound);
}
// The return leaves the lambda the macro is used in, not the exported function, so that lambda
// must return a ReturnStatus.
#define OXV_NEED_CALIBRATION(c) \
    if ((c) == nullptr) return Status::kNotSupported

// RF signal-path calibration ids: 0/1 the 1 dB step attenuator, 2/3 the 20 dB, 4/5 the 10 dB
// attenuator; the odd id of each pair passes true.
constexpr ReturnStatus kNotImplemented = -1;
// The callers split valid ids with id < 2, id < 4 and a final return for the rest. That last
// branch means 4 or 5 only because this test has run before it: without it, id 6 would reach the
// 10 dB attenuator and id -1 the 1 dB one.
bool ValidRfspId(int id) { return id >= 0 && id <= 5; }

}  // namespace

// ---- process-wide settings and functions with logic of their own ----

bool GetCalibMode(void) { return g_calibMode.load(); }

// Neither this nor the getter enters the boundary or needs a device object; the atomic alone makes
// them usable from several threads.
void SetCalibMode(bool mode) { g_calibMode.store(mode); }

// Needs a device object but no connected instrument, so the flag can be set while nothing is
// connected.
ReturnStatus SetBypassRefLevelBeforeRun(bool bypass) {
    return RunWithDeviceObject([&](cDataManager& dm) {
        dm.SetBypassRefLevelBeforeRun(bypass);
        return Status::kOk;
    });
}

ReturnStatus GetCalibConstantFilesVersion(char** names, char** versions, int* count) {
    // The revision information lists the versions of the calibration-constant set.
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // This check must stay ahead of the status handling below, which writes *count even when
        // the answer is 9901.
        if (OXV_API::AnyNull(names, versions, count)) return Status::kParameterError;
        AbstractRevisionInfo* info = dm.getRevisionInfo();
        const ReturnStatus status =
            info != nullptr ? info->GetCalibConstantFilesVersion(names, versions, count) : Status::kNotSupported;
        // no constants to list (simulation, no calibration set): an empty list, whatever the path
        if (status == Status::kNotSupported) *count = 0;
        // The 9901 is still returned along with the count of 0, so a caller that looks only at the
        // count sees an empty list.
        return status;
    });
}

ReturnStatus GetCalibConstantFilesErrorString(char* text, int capacity) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (text == nullptr || capacity <= 0) return Status::kParameterError;
        CalibrationBase* calibration = dm.getCalibration();
        // 9901 covers two cases here: no calibration object, or one that holds no constants. The
        // first test must come first, as the second calls through the pointer.
        if (calibration == nullptr || calibration->GetCalibConstants() == nullptr) return Status::kNotSupported;
        return calibration->GetCalibConstants()->GetCalibConstantFilesErrorString(text, capacity);
    });
}

double GetCalGainData(int kind, double setting, double frequency) {
    // No device object, calibration object or constant of the kind: 0.0 (no status to say why).
    double gain = 0.0;
    (void)RunBoundary([&]() -> ReturnStatus {
        // There is no connection gate, so constants can be read from a device object whose
        // instrument is not connected. DeviceExists() guards the use() call.
        cDataManager* dm = OXV_API::link::DeviceExists() ? cDataManager::use() : nullptr;
        CalibrationBase* calibration = dm != nullptr ? dm->getCalibration() : nullptr;
        OXV_API::CalibrationBaseConstants* k = calibration != nullptr ? calibration->GetCalibConstants() : nullptr;
        if (k == nullptr) return Status::kOk;
        // setting is read in three ways: kinds 1, 2, 3 and 8 only ask whether it is above 0, kinds
        // 4, 5 and 6 pass the number itself on, and kinds 0 and 7 ignore it.
        switch (kind) {
            case 0:
                // Kind 0 is the negated gain at setting 0.0: a stored gain of -1.5 dB comes back
                // as 1.5. Kind 4 reads the same constant at the caller's setting and keeps its
                // sign.
                if (auto* c = k->GetRFPathRF1dBAttenCalibConstant()) gain = -c->Gain_dB(false, 0.0, frequency);
                break;
            case 1:
                // Any positive setting selects the same state, so 1 and 20 give the same result,
                // and 0 and -1 both select the other state.
                if (auto* c = k->GetRFPathRF20dBAttenCalibConstant()) gain = c->Gain_dB(false, setting > 0, frequency);
                break;
            case 2:
            case 3:
                if (auto* c = k->GetRFPathGainCalibConstant()) {
                    // The result is the gain with the second flag off minus the gain with it as
                    // asked. With 3 dB off and 15 dB on, a positive setting gives 3 - 15 = -12; at
                    // 0 or below both terms take the same arguments and cancel to 0.
                    gain = c->Gain_dB(false, false, false, frequency) - c->Gain_dB(false, setting > 0, false, frequency);
                }
                break;
            case 4:
                if (auto* c = k->GetRFPathRF1dBAttenCalibConstant()) gain = c->Gain_dB(false, setting, frequency);
                break;
            case 5:
                if (auto* c = k->GetRFPathIFAttenCalibConstant()) gain = c->Gain_dB(setting);
                break;
            case 6:
                if (auto* c = k->GetRFPathIFVGACalibConstant()) gain = c->Gain_dB(setting);
                break;
            case 7: gain = k->TotalPathGain(); break;
            case 8:
                if (auto* c = k->GetRFPathRF10dBAttenCalibConstant()) gain = c->Gain_dB(false, setting > 0, frequency);
                break;
            // An unknown kind leaves gain at 0.0, which a caller cannot tell from a constant that
            // really is 0 dB.
            default: break;
        }
        return Status::kOk;
    });
    return gain;
}

ReturnStatus CAL_GP_ConfigureNormSource(int configuration) {
    // WithCalibration is not used because it would demand a connected instrument; here a device
    // object is enough. The calibration object is checked before the wait between traces, so a
    // missing one is answered at once.
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        CalibrationBase* calibration = dm.getCalibration();
        if (calibration == nullptr) return Status::kNotSupported;
        // the source switches the input a spectrum trace under way reads
        return dm.BetweenTraces([&] {
            // The cast does no range check, so a number outside the enumeration reaches
            // ConfigureNormSource as it is.
            return calibration->ConfigureNormSource(static_cast<OXV_API::NORMSRCCFG>(configuration));
        });
    });
}

ReturnStatus CAL_GP_EnablePeakPowerAveraging(int enable) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        OXV_NEED_CALIBRATION(c);
        // Through LowByte, an enable of 256 turns the averaging off although the int is not 0.
        c->SetPeakPowerAveraging(LowByte(enable));
        return Status::kOk;
    });
}

ReturnStatus CAL_GP_EnablePeakPowerWideSearch(int enable) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        OXV_NEED_CALIBRATION(c);
        // The same low-byte rule as for the averaging applies to this switch.
        c->SetPeakPowerWideSearch(LowByte(enable));
        return Status::kOk;
    });
}

ReturnStatus TestCalibration(int test, int second, double a, double b) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        OXV_NEED_CALIBRATION(c);
        return c->TestCalibration(test, second, a, b);
    });
}

// The second parameter is unnamed and ignored. The id carries two things: its pair selects the
// attenuator and its lowest bit the flag, so id 3 means the 20 dB attenuator with true.
ReturnStatus CAL_RFSP_InitData(int id, int, int count, double* frequencies) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        // The checks run in a fixed order, id, then pointer, then calibration object, so id 9 with
        // a null array answers -1 and not 302.
        if (!ValidRfspId(id)) return kNotImplemented;
        if (frequencies == nullptr) return Status::kParameterError;
        const bool odd = (id & 1) != 0;
        OXV_NEED_CALIBRATION(c);
        if (id < 2) return c->CalRFSP_InitRF1dBAttenuatorData(odd, count, frequencies);
        if (id < 4) return c->CalRFSP_InitRF20dBAttenuatorData(odd, count, frequencies);
        return c->CalRFSP_InitRF10dBAttenuatorData(odd, count, frequencies);
    });
}

ReturnStatus CAL_RFSP_SetHWConfiguration(int id, int step) {
    return WithCalibration([&](cDataManager& dm, CalibrationBase* c) -> ReturnStatus {
        // An id no step has is refused with nothing changed; a step's set-up holds its gains
        // through the runs that follow (the bypass stays set).
        if (!ValidRfspId(id)) return kNotImplemented;
        // Set before the step's own set-up runs and not cleared by any CAL_RFSP_ function here;
        // SetBypassRefLevelBeforeRun(false) is the call that hands false to the same operation.
        dm.SetBypassRefLevelBeforeRun(true);
        OXV_NEED_CALIBRATION(c);
        if (id < 2) return c->CalRFSP_SetHWConfigurationForRF1dBAttenuatorCal(step);
        if (id < 4) return c->CalRFSP_SetHWConfigurationForRF20dBAttenuatorCal(step);
        return c->CalRFSP_SetHWConfigurationForRF10dBAttenuatorCal(step);
    });
}

ReturnStatus CAL_RFSP_GetSignalLevel(int id, int step, float* level) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        if (!ValidRfspId(id)) return kNotImplemented;
        if (level == nullptr) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        // The parity of the id plays no part here: ids 0 and 1 measure the same thing, and step
        // alone tells the operation where in the sequence it is.
        if (id < 2) return c->CalRFSP_GetSignalLevelForRF1dBAttenuatorCal(step, level);
        if (id < 4) return c->CalRFSP_GetSignalLevelForRF20dBAttenuatorCal(step, level);
        return c->CalRFSP_GetSignalLevelForRF10dBAttenuatorCal(step, level);
    });
}

ReturnStatus CAL_RFSP_SetData(int id, int row, int count, float* values, double* frequencies) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        if (!ValidRfspId(id)) return kNotImplemented;
        if (OXV_API::AnyNull(values, frequencies)) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        // The row is given by the caller and not derived from the id, unlike in CAL_RFSP_InitData,
        // so ids 0 and 1 with the same row address the same data.
        if (id < 2) return c->CalRFSP_SetRF1dBAttenuatorData(row, count, values, frequencies);
        if (id < 4) return c->CalRFSP_SetRF20dBAttenuatorData(row, count, values, frequencies);
        return c->CalRFSP_SetRF10dBAttenuatorData(row, count, values, frequencies);
    });
}

ReturnStatus CAL_RFSP_GetData(int id, int row, int* count, float** values, double** frequencies, double** extra) {
    // An invalid id still goes through WithCalibration, so the gate answers first: without a
    // connection the result is 101, and -1 comes only when an instrument is there.
    if (!ValidRfspId(id)) {
        return WithCalibration([](cDataManager&, CalibrationBase*) { return kNotImplemented; });
    }
    using Sig = ReturnStatus (CalibrationBase::*)(int, int*, float**, double**, double**);
    // The cast to Sig names the exact signature wanted, so the template argument stays unambiguous
    // even if the operation is overloaded. The leading {} is not one of the operation's arguments;
    // the five after it match the five types in Sig.
    if (id < 2) {
        return OXV_API::cal::PassThrough<static_cast<Sig>(&CalibrationBase::CalRFSP_GetRF1dBAttenuatorData)>::Call(
            {}, row, count, values, frequencies, extra);
    }
    if (id < 4) {
        return OXV_API::cal::PassThrough<static_cast<Sig>(&CalibrationBase::CalRFSP_GetRF20dBAttenuatorData)>::Call(
            {}, row, count, values, frequencies, extra);
    }
    return OXV_API::cal::PassThrough<static_cast<Sig>(&CalibrationBase::CalRFSP_GetRF10dBAttenuatorData)>::Call(
        {}, row, count, values, frequencies, extra);
}

ReturnStatus CAL_RFSP_SaveData(int id) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        if (!ValidRfspId(id)) return kNotImplemented;
        OXV_NEED_CALIBRATION(c);
        // Both ids of a pair save the same attenuator's data, so one call per pair is enough.
        if (id < 2) return c->CalRFSP_SaveRF1dBAttenuatorData();
        if (id < 4) return c->CalRFSP_SaveRF20dBAttenuatorData();
        return c->CalRFSP_SaveRF10dBAttenuatorData();
    });
}

ReturnStatus CAL_RFSP_RecallData(int id) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        if (!ValidRfspId(id)) return kNotImplemented;
        OXV_NEED_CALIBRATION(c);
        // Recalling follows the same pairing as saving: ids 2 and 3 both bring back the 20 dB
        // data.
        if (id < 2) return c->CalRFSP_RecallRF1dBAttenuatorData();
        if (id < 4) return c->CalRFSP_RecallRF20dBAttenuatorData();
        return c->CalRFSP_RecallRF10dBAttenuatorData();
    });
}

// The plain form is the extended one with its last argument fixed at 0.
ReturnStatus CAL_LO1Level_SetOutputPower(double frequency, int level) { return CAL_LO1Level_SetOutputPowerEx(frequency, level, 0); }
OXV_FORWARDER(CAL_LO1Level_SetOutputPower, CAL_LO1Level_SetOutputPowerEx)

ReturnStatus CAL_LO1Level_SaveCalData(int count, double* frequencies, int* levels) {
    // The extended form takes a null last array as "none".
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        // Only the two arrays are checked; count goes on to the calibration object as given.
        if (OXV_API::AnyNull(frequencies, levels)) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        return c->CalLO1Level_SaveCalData(count, frequencies, levels, nullptr);
    });
}

ReturnStatus CAL_LO1Level_GetCalData(int* count, double** frequencies, int** levels) {
    // Starts as null so that the free below does nothing when the extended call fails before it
    // hands out an array.
    int* none = nullptr;
    const ReturnStatus status = CAL_LO1Level_GetCalDataEx(count, frequencies, levels, &none);
    // The plain form has no parameter for the fourth array, so it must be released here or it
    // would leak; the other two stay with the caller.
    std::free(none);
    return status;
}

ReturnStatus CAL_LO1Level_GetOutputLevel(double frequency, int* level) {
    // The extended form reports a second number that this signature has no place for, so it goes
    // into a local and is discarded.
    int dropped = 0;
    return CAL_LO1Level_GetOutputLevelEx(frequency, level, &dropped);
}

ReturnStatus CAL_LO1MFCLevel_SetOutputPower(double frequency, int level) {
    return CAL_LO1MFCLevel_SetOutputPowerEx(frequency, level, 0);
}
OXV_FORWARDER(CAL_LO1MFCLevel_SetOutputPower, CAL_LO1MFCLevel_SetOutputPowerEx)

ReturnStatus CAL_LO1MFCLevel_SaveCalData(int count, double* frequencies, int* levels) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        if (OXV_API::AnyNull(frequencies, levels)) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        // The null last array means "none", as in CAL_LO1Level_SaveCalData.
        return c->CalLO1MFCLevel_SaveCalData(count, frequencies, levels, nullptr);
    });
}

ReturnStatus CAL_LO1MFCLevel_GetCalData(int* count, double** frequencies, int** levels) {
    // The same handling as in CAL_LO1Level_GetCalData: the extra array is taken over here and
    // freed, and a null one is harmless to free.
    int* none = nullptr;
    const ReturnStatus status = CAL_LO1MFCLevel_GetCalDataEx(count, frequencies, levels, &none);
    std::free(none);
    return status;
}

ReturnStatus CAL_LO1MFCLevel_GetOutputLevel(double frequency, int* level) {
    int dropped = 0;
    return CAL_LO1MFCLevel_GetOutputLevelEx(frequency, level, &dropped);
}

ReturnStatus CAL_LO1RefFreq_Export(char* path) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        // The check has to precede std::string(path) below, since building a string from a null
        // pointer is undefined.
        if (path == nullptr) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        return c->CalLO1RefFreq_Export(std::string(path));
    });
}

ReturnStatus CAL_LO1RefFreq_Import(char* path) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        // As in the export, a null path is refused before it is turned into a string, and before a
        // missing calibration object is reported.
        if (path == nullptr) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        return c->CalLO1RefFreq_Import(std::string(path));
    });
}

ReturnStatus CalLFSP_AdjustLFGainPower(float* power) {
    return WithCalibration([&](cDataManager&, CalibrationBase* c) -> ReturnStatus {
        if (power == nullptr) return Status::kParameterError;
        OXV_NEED_CALIBRATION(c);
        // The first argument is fixed at false, so callers of this entry point cannot choose it.
        return c->CalLFSP_AdjustLFGainPower(false, power);
    });
}

// Forwards without a gate of its own; the connection check and the call class are applied once,
// inside the partner.
ReturnStatus CalGP_GetAdcAveragePowerRaw(float* power) { return CAL_GP_GetAdcAveragePowerRaw(power); }
OXV_FORWARDER(CalGP_GetAdcAveragePowerRaw, CAL_GP_GetAdcAveragePowerRaw)

ReturnStatus CAL_ArchiveFiles(char* name, char* archivePath, int capacity) {
    // Uses RunGated directly, so this function itself neither waits for a gap between traces nor
    // answers 9901 for a missing calibration object.
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Refusing a capacity of 0 or less also protects the cast below, where -1 would turn into
        // a huge size and pass the length test.
        if (OXV_API::AnyNull(name, archivePath) || capacity <= 0) return Status::kParameterError;
        std::string report;
        std::string path;
        const ReturnStatus status = dm.ArchiveCalibrationFiles(name, report, &path);
        if (status != Status::kOk) return status;
        // The >= keeps room for the terminating null: a path of 10 characters needs a capacity of
        // 11. The archive operation has already succeeded by this point, so this answer means that
        // only the path was not delivered.
        if (path.size() >= static_cast<std::size_t>(capacity)) return Status::kBufferLengthTooSmall;
        // The extra byte copies the terminator that c_str() guarantees.
        std::memcpy(archivePath, path.c_str(), path.size() + 1);
        return Status::kOk;
    });
}

// ---- the pass-throughs ----

#define OXV_DEFINE_PASS_THROUGH(cname, operation, types)                                                   \
    ReturnStatus cname(OXV_CAL_PARAMS(types)) {                                                              \
        using Signature = ReturnStatus(CalibrationBase::*) types;                                            \
        return OXV_API::cal::PassThrough<static_cast<Signature>(&CalibrationBase::operation)>::Call(        \
            {} OXV_CAL_COMMA_ARGS(types));                                                                       \
    }
// Each table row becomes one exported function. The cast inside the macro ties the row's types to
// an overload of the operation, so a row that matches none fails to compile. A new plain operation
// therefore needs a table row, not a body here.
OXV_CALIBRATION_PASS_THROUGHS(OXV_DEFINE_PASS_THROUGH)
#undef OXV_DEFINE_PASS_THROUGH
