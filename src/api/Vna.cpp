// VNA_ entry points: the device object's VNA measurement (calibration, reflection sweeps,
// distance-to-fault set-up) and the user calibrations kept by handle.

#include <cmath>
#include <source_location>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "measurements/vna/VNACalibration.h"
#include "measurements/vna/VNAMeas.h"
#include "oxv/Vna.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::cVNACalibration;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
using OXV_API::VNACalibrationControl;
using OXV_API::VNAMeas;
namespace Status = OXV_API::Status;

// Checks arguments at the API edge and passes the work either to the VNA measurement or to a
// stored calibration. Device calls go through WithVna, which finds the measurement behind the
// gate; calls on a calibration handle go through WithCalibration, which needs no gate and no
// device. A calibration is created or read first, then set up with a request and a kit, then run
// standard by standard; a measurement is likewise initialised before it is started. Stop and
// cancel may come from inside a host callback and then take a route without the caller lock.
static_assert(sizeof(::VNA_OnePortCal_CalKitInfo) == sizeof(OXV_API::VNA_OnePortCal_CalKitInfo) &&
                  std::is_trivially_copyable_v<OXV_API::VNA_OnePortCal_CalKitInfo>,
              "the kit record crosses the boundary as bytes");
// The DTF set-up calls let the VNA object write an enum through the caller's int32_t pointer, so
// the two must have the same size or the write would miss or overrun the caller's variable.
static_assert(sizeof(int32_t) == sizeof(OXV_API::VNA_DTFResolution));

// Text sizes count the terminator, so 100 means at most 99 characters. The getters receive no
// length from the caller, whose buffer must therefore be at least this large.
constexpr std::size_t kIdentityText = 100;
constexpr std::size_t kUserText = 32;
constexpr std::size_t kNotesText = 1280;
// Room for the time text: 24 characters, a newline and the terminator make 26. The calibration
// type word uses the same size.
constexpr std::size_t kShortText = 26;

// The VNA measurement behind the gate.
template <typename Body>
ReturnStatus WithVna(Body&& body, OXV_API::ExportClass bound = {}) {
    return RunGated(
        [&](cDataManager& dm) -> ReturnStatus {
            // The manager can exist without a VNA measurement; testing here lets each body take a
            // reference and skip the null case.
            VNAMeas* vna = dm.getVNAMeas();
            if (vna == nullptr) return Status::kNotSupported;
            return body(*vna);
        },
        bound);
}

// A stop or cancel made inside a VNA callback: it only sets the request, so it takes no caller
// lock (the holder may be waiting for the thread the callback runs on).
template <typename Body>
ReturnStatus StopFromCallback(Body&& body) {
    return OXV_API::RunGatedStopRequestFromCallback([&](cDataManager& dm) -> ReturnStatus {
        VNAMeas* vna = dm.getVNAMeas();
        if (vna == nullptr) return Status::kNotSupported;
        return body(*vna);
    });
}

// A calibration's body, ungated: 302 for a null pointer among `pointers`, 0 without action for
// a handle the registry does not hold.
template <typename Body, typename... Pointers>
// (`bound` comes first, the pointers last: each export passes `{}`, which takes its class.)
ReturnStatus WithCalibration(OXV_API::ExportClass bound, std::uint64_t handle, Body&& body, const Pointers*... pointers) {
    return OXV_API::RunBoundary([&]() -> ReturnStatus {
        // The pointers are tested before the handle is looked up, so a null pointer is reported
        // even when the handle is unknown.
        if (OXV_API::AnyNull(pointers...)) return Status::kParameterError;
        // The shared pointer keeps the calibration alive until the body returns, even if its
        // handle is destroyed on another thread meanwhile.
        std::shared_ptr<cVNACalibration> cal = VNACalibrationControl::useCalibration(handle);
        if (!cal) return Status::kOk;
        return body(*cal);
    }, bound);
}

// The kit's numbers (the tail is carried as bytes) are all finite.
bool KitFinite(const VNA_OnePortCal_CalKitInfo& k) {
    return !OXV_API::AnyNonFinite(k.shortOffsetDelay, k.shortOffsetZ0, k.shortOffsetLoss, k.shortL0, k.shortL1,
                                  k.shortL2, k.shortL3, k.openOffsetDelay, k.openOffsetZ0, k.openOffsetLoss,
                                  k.openC0, k.openC1, k.openC2, k.openC3, k.extra);
}

// The request's bandwidth and its frequencies (when it has them) are all finite.
bool RequestFinite(const VNASweepAcqInfo& r) {
    if (OXV_API::AnyNonFinite(r.ifBandwidth)) return false;
    // A request without a list passes: calibration set-up allows that, while measurement set-up
    // refuses a null list before it calls this function.
    if (r.freqs == nullptr) return true;
    // Reads numFreqs entries, so the caller's array must really hold that many.
    for (std::uint32_t i = 0; i < r.numFreqs; ++i) {
        if (OXV_API::AnyNonFinite(r.freqs[i])) return false;
    }
    return true;
}

// At most capacity - 1 characters and a terminator.
void CopyText(char* out, const std::string& text, std::size_t capacity) {
    // The capacity must be at least 1, since 0 - 1 would wrap to a huge size. With capacity 32 and
    // a text of 40 characters, n is 31 and the terminator goes to out[31].
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The C library's time text ("Wed Jun 30 21:49:08 1993\n") of a local time, formatted
// reentrantly; false for a time that does not fit 26 bytes.
bool TimeText(std::int64_t seconds, char* out) {
    // Emptied first, so that the early returns below leave a valid empty string.
    out[0] = '\0';
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return false;
    // tm_year counts from 1900: 93 gives 1993.
    const long year = 1900L + tm.tm_year;
    // A fifth year digit would not fit in the 26 bytes, and the weekday and month must lie inside
    // the two name tables they index below.
    if (year < 0 || year > 9999 || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return false;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The width in %3d also supplies the space before the day: the 30th prints as "Jun 30" and the
    // 5th as "Jun  5", so the columns stay fixed. The names come from the tables and not from the
    // locale.
    const int n = std::snprintf(out, kShortText, "%.3s %.3s%3d %.2d:%.2d:%.2d %ld\n", kDays[tm.tm_wday],
                                kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, year);
    // snprintf returns the length it needed, without the terminator. 25 fits; 26 or more means the
    // text was cut, and a cut text is cleared instead of being handed out.
    if (n < 0 || static_cast<std::size_t>(n) >= kShortText) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Tested before an int32_t is cast to VNASrcPowerLevel, so that no other number reaches the
// factory calibration lookups.
bool ValidLevel(int32_t level) { return level == 0 || level == 1; }

}  // namespace

// ---- callbacks ----

ReturnStatus VNA_RegisterCalibrationStatusCallback(VNA_CalibrationStatusCallback cb) {
    // Registration passes the gate like any other VNA call, and the pointer goes on untested, null
    // included. The same holds for the four registrations that follow.
    return WithVna([&](VNAMeas& v) { return v.RegisterCalibrationStatusCallback(cb); });
}
ReturnStatus VNA_RegisterCalibrationCompleteCallback(VNA_CalibrationCompleteCallback cb) {
    return WithVna([&](VNAMeas& v) { return v.RegisterCalibrationCompleteCallback(cb); });
}
ReturnStatus VNA_RegisterMeasurementFrequencyCallback(VNA_MeasurementFrequencyCallback cb) {
    return WithVna([&](VNAMeas& v) { return v.RegisterMeasurementFrequencyCallback(cb); });
}
ReturnStatus VNA_RegisterMeasurementDistanceCallback(VNA_MeasurementDistanceCallback cb) {
    return WithVna([&](VNAMeas& v) { return v.RegisterMeasurementDistanceCallback(cb); });
}
ReturnStatus VNA_RegisterMeasurementCompleteCallback(VNA_MeasurementCompleteCallback cb) {
    return WithVna([&](VNAMeas& v) { return v.RegisterMeasurementCompleteCallback(cb); });
}

// ---- limits ----

ReturnStatus VNA_GetFreqResolution(double* resolution) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Tested inside the gate, so a refusal by the gate is reported ahead of a null pointer.
        if (resolution == nullptr) return Status::kParameterError;
        const VNAMeas* v = dm.getConstVNAMeas();
        // The measurement object is only asked whether it has a device; the value itself then
        // comes from the manager.
        if (v == nullptr || !v->HasDevice()) return Status::kNotSupported;
        return dm.VNAGetFreqResolution(resolution);
    });
}

ReturnStatus VNA_GetMinMaxFreq(double* minFreq, double* maxFreq) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Both pointers are required; a caller who wants one limit must still take the other.
        if (minFreq == nullptr || maxFreq == nullptr) return Status::kParameterError;
        const VNAMeas* v = dm.getConstVNAMeas();
        if (v == nullptr || !v->HasDevice()) return Status::kNotSupported;
        return dm.VNAGetMinMaxFreq(minFreq, maxFreq);
    });
}

ReturnStatus VNA_GetCalDeltaTempLimit(double* degreesC) {
    return WithVna([&](VNAMeas& v) -> ReturnStatus {
        // Comes after the lookup in WithVna, so a null pointer gives kNotSupported when there is
        // no VNA measurement, and kParameterError otherwise.
        if (degreesC == nullptr) return Status::kParameterError;
        *degreesC = v.GetCalDeltaTempLimitInC();
        return Status::kOk;
    });
}

// ---- distance-to-fault set-up ----

ReturnStatus VNA_DTFSetup_GetResultsByDistanceReq(double distance, double centre, double vf, double bandwidth,
                                                  int32_t wanted, int32_t* used, double* first, double* resolution,
                                                  double* cover, double* startFreq, double* stopFreq, int* points,
                                                  int* modes) {
    return WithVna([&](VNAMeas& v) {
        // The wanted resolution is cast without a range test. The used one is written straight
        // into the caller's int32_t, which relies on the size assertion near the top.
        return v.DTFSetup_GetResultsByDistanceReq(distance, centre, vf, bandwidth,
                                                  static_cast<OXV_API::VNA_DTFResolution>(wanted),
                                                  reinterpret_cast<OXV_API::VNA_DTFResolution*>(used), first,
                                                  resolution, cover, startFreq, stopFreq, points, modes);
    });
}

// Takes the same arguments in the same order as the distance request above, but has the VNA object
// work from the bandwidth limit; a change to one signature normally belongs in both.
ReturnStatus VNA_DTFSetup_GetResultsByBandwidthLimit(double distance, double centre, double vf, double bandwidth,
                                                     int32_t wanted, int32_t* used, double* first, double* resolution,
                                                     double* cover, double* startFreq, double* stopFreq, int* points,
                                                     int* modes) {
    return WithVna([&](VNAMeas& v) {
        return v.DTFSetup_GetResultsByBandwidthLimit(distance, centre, vf, bandwidth,
                                                     static_cast<OXV_API::VNA_DTFResolution>(wanted),
                                                     reinterpret_cast<OXV_API::VNA_DTFResolution*>(used), first,
                                                     resolution, cover, startFreq, stopFreq, points, modes);
    });
}

ReturnStatus VNA_DTFSetup_GetMinMaxValuesReq(double* minDist, double* maxDist, double* minSpan, double* maxSpan,
                                             double* minCentre, double* maxCentre) {
    return WithVna([&](VNAMeas& v) {
        return v.DTFSetup_GetMinMaxValuesReq(minDist, maxDist, minSpan, maxSpan, minCentre, maxCentre);
    });
}

ReturnStatus VNA_DTFSetup_SetMinMaxDistValues(double minDist, double maxDist) {
    return WithVna([&](VNAMeas& v) {
        // NaN and infinities stop here, before the VNA object sees either limit. Whether the
        // minimum lies below the maximum is not tested at this level.
        if (OXV_API::AnyNonFinite(minDist, maxDist)) return OXV_API::Status::kParameterError;
        return v.DTFSetup_SetMinMaxDistValues(minDist, maxDist);
    });
}

ReturnStatus VNA_DTFSetup_SetMinMaxBandwidthValues(double minFreq, double maxFreq) {
    return WithVna([&](VNAMeas& v) {
        // Both values are tested together, so one bad limit keeps the other from being applied
        // too.
        if (OXV_API::AnyNonFinite(minFreq, maxFreq)) return OXV_API::Status::kParameterError;
        return v.DTFSetup_SetMinMaxBandwidthValues(minFreq, maxFreq);
    });
}

// ---- calibration ----

ReturnStatus VNA_InitializeCalibration(uint64_t handle, VNASweepAcqInfo* request, VNA_OnePortCal_CalKitInfo* kit,
                                       uint32_t standards) {
    // Tested ahead of the gate, so bad arguments are reported even without a device. The null
    // tests must stay in front of the finite tests, which dereference both pointers.
    if (handle == 0 || request == nullptr || kit == nullptr || standards < 1 || standards > 3 ||
        !RequestFinite(*request) || !KitFinite(*kit)) {
        return Status::kParameterError;
    }
    return WithVna([&](VNAMeas& v) {
        // The public and internal kit are separate types with the same size, so the record is
        // copied as bytes into a local one. The assertion at the top fails the build if their
        // sizes drift apart.
        OXV_API::VNA_OnePortCal_CalKitInfo internal;
        std::memcpy(static_cast<void*>(&internal), kit, sizeof internal);
        return v.InitCalibData(handle, standards, *request, internal);
    });
}

ReturnStatus VNA_CalibrateStandard(uint64_t handle, int32_t standard) {
    // The handle is only tested against 0 and is not passed on: RunCalibration receives just the
    // standard. The calibration it works for is the one given to VNA_InitializeCalibration, which
    // must therefore come first.
    if (handle == 0 || standard < 0 || standard > 2) return Status::kParameterError;
    return WithVna([&](VNAMeas& v) { return v.RunCalibration(static_cast<OXV_API::VNA1P_STDID>(standard)); });
}

ReturnStatus VNA_CancelCalibration(void) {
    // One body serves both routes. The result of CancelCalibration is dropped, so kOk says the
    // request was made, not that something was running.
    const auto cancel = [](VNAMeas& v) {
        (void)v.CancelCalibration();
        return Status::kOk;
    };
    // Inside a callback, the ordinary gate could wait for a lock whose holder is itself waiting
    // for this thread; the callback route avoids that deadlock.
    return OXV_API::InHostCallback() ? StopFromCallback(cancel) : WithVna(cancel);
}

ReturnStatus VNA_Calibration_GetCalFreqs(double** frequencies, int* count) {
    // The outputs are cleared right after this test and before the gate, so every later failure
    // leaves a null pointer and a count of 0.
    if (frequencies == nullptr || count == nullptr) return Status::kParameterError;
    *frequencies = nullptr;
    *count = 0;
    return WithVna([&](VNAMeas& v) -> ReturnStatus {
        DSPL::VecReal64 list;
        const ReturnStatus status = v.GetCalibFreqs(list);
        // An empty list returns the status of GetCalibFreqs, so kOk can come with a null pointer
        // and a count of 0; the caller must look at the count.
        if (status != Status::kOk || list.GetSize() < 1) return status;
        // The array passes to the caller, who must release it with free and not delete, as it
        // comes from malloc. The outputs are set only after it is filled.
        auto* out = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(list.GetSize())));
        if (out == nullptr) return Status::kMemoryAllocation;
        for (int i = 0; i < list.GetSize(); ++i) out[i] = list[i];
        *frequencies = out;
        *count = list.GetSize();
        return Status::kOk;
    });
}

// ---- measurement ----

ReturnStatus VNA_InitializeMeasurement(VNAMsmtCtrlResultStatus* status, VNASweepAcqInfo* request, uint64_t handle) {
    // Stricter than calibration set-up: a measurement needs a frequency list that is present and
    // not empty. The handle is not tested here, so 0 goes on to InitMeas.
    if (status == nullptr || request == nullptr || request->numFreqs == 0 || request->freqs == nullptr ||
        !RequestFinite(*request)) {
        return Status::kParameterError;
    }
    return WithVna([&](VNAMeas& v) -> ReturnStatus {
        // The frequencies are fitted to the hardware limits before InitMeas reads the same
        // request; in the other order the sweep would be set up from the unadjusted list. A
        // failure here ends the call with InitMeas untouched.
        const ReturnStatus adjusted = v.AdjustFrequencyListForHWFreqLimit(*request);
        if (adjusted != Status::kOk) return adjusted;
        return v.InitMeas(*status, *request, handle);
    });
}

ReturnStatus VNA_StartMeasureReflectionCoef(void) {
    // Takes no arguments, because the sweep is described beforehand through
    // VNA_InitializeMeasurement.
    return WithVna([](VNAMeas& v) { return v.RunMeasurement(); });
}

ReturnStatus VNA_StopMeasurement(void) {
    // Unlike cancel, this passes on the status that the VNA object returns.
    const auto stop = [](VNAMeas& v) { return v.StopMeasurement(); };
    return OXV_API::InHostCallback() ? StopFromCallback(stop) : WithVna(stop);
}

// ---- factory calibration ----

ReturnStatus VNA_FactoryCalibration_Exists(int32_t level, bool* exists) {
    return RunBoundary([&]() -> ReturnStatus {
        if (exists == nullptr) return Status::kParameterError;
        // RunBoundary does not apply the gate, so the device is tested by hand before the manager
        // is used. Without a device, *exists keeps its old value.
        if (!OXV_API::link::DeviceExists()) return Status::kNotConnected;
        const VNAMeas* v = cDataManager::use()->getConstVNAMeas();
        *exists = v != nullptr && ValidLevel(level) && v->ValidFactoryCal(static_cast<OXV_API::VNASrcPowerLevel>(level));
        return Status::kOk;
    });
}

ReturnStatus VNA_FactoryCalibration_GetDateTime(int32_t level, char* text) {
    return RunBoundary([&]() -> ReturnStatus {
        if (text == nullptr) return Status::kParameterError;
        // Emptied before the device test, so that every failure from here on leaves an empty
        // string. The buffer must hold 26 bytes.
        text[0] = '\0';
        if (!OXV_API::link::DeviceExists()) return Status::kNotConnected;
        const VNAMeas* v = cDataManager::use()->getConstVNAMeas();
        long when = 0;
        // An invalid level is an error here, whereas VNA_FactoryCalibration_Exists answers it with
        // false and kOk. The time in `when` is used only if the lookup succeeds.
        if (v == nullptr || !ValidLevel(level) ||
            !v->GetFactoryCalDateTime(static_cast<OXV_API::VNASrcPowerLevel>(level), when)) {
            return Status::kParameterError;
        }
        return TimeText(when, text) ? Status::kOk : Status::kParameterError;
    });
}

// ---- calibration handles and files ----

ReturnStatus VNA_DestroyCalibration(uint64_t* handle) {
    if (handle == nullptr) return Status::kParameterError;
    return RunGated([&](cDataManager&) {
        // The registry works on a local copy, and whatever it leaves there is written back to the
        // caller.
        std::uint64_t h = *handle;
        VNACalibrationControl::destroyCalibration(h);
        *handle = h;
        return Status::kOk;
    });
}

ReturnStatus VNA_CreateCalibration(uint64_t* handle) {
    // The incoming value matters: the calibration it names is destroyed before a new one is made.
    // The caller must therefore set it to 0 or to a handle that may go, since a leftover number
    // could name a calibration still in use.
    if (handle == nullptr) return Status::kParameterError;
    (void)VNA_DestroyCalibration(handle);
    return RunGated([&](cDataManager&) {
        *handle = VNACalibrationControl::createCalibration();
        return Status::kOk;
    });
}

ReturnStatus VNA_ReadCalibration(uint64_t* handle, const char* fileName) {
    return RunBoundary([&]() -> ReturnStatus {
        if (handle == nullptr || fileName == nullptr) return Status::kParameterError;
        *handle = 0;
        // Unlike VNA_CreateCalibration, the old handle is overwritten without destroying its
        // calibration; a caller who no longer needs that one must destroy it beforehand.
        std::uint64_t h = VNACalibrationControl::createCalibration();
        std::shared_ptr<cVNACalibration> cal = VNACalibrationControl::useCalibration(h);
        // A file that cannot be read does not show in the status, which stays kOk. The new
        // calibration is destroyed again, and the caller receives h as destroyCalibration leaves
        // it.
        if (!cal || cal->readFile(fileName) != Status::kOk) {
            VNACalibrationControl::destroyCalibration(h);
        }
        *handle = h;
        return Status::kOk;
    });
}

ReturnStatus VNA_WriteCalibration(uint64_t handle, const char* fileName) {
    // The file name is passed a second time as the pointer to test for null. An unknown handle
    // gives kOk with no file written, so that status alone does not prove a file exists.
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { return c.writeFile(fileName); }, fileName);
}

// As in the other getters by handle, an unknown handle gives kOk and leaves the output untouched;
// a caller can preset the buffer to tell the cases apart.
ReturnStatus VNA_Calibration_GetSoftwareVersion(uint64_t handle, char* text) {
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { CopyText(text, c.header.softwareVersion, kIdentityText); return Status::kOk; },
        text);
}
ReturnStatus VNA_Calibration_GetNomenclature(uint64_t handle, char* text) {
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { CopyText(text, c.header.nomenclature, kIdentityText); return Status::kOk; },
        text);
}
ReturnStatus VNA_Calibration_GetSerialNumber(uint64_t handle, char* text) {
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { CopyText(text, c.header.serialNumber, kIdentityText); return Status::kOk; },
        text);
}
ReturnStatus VNA_Calibration_GetUser(uint64_t handle, char* text) {
    // Returns at most 31 characters.
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { CopyText(text, c.header.user, kUserText); return Status::kOk; }, text);
}
ReturnStatus VNA_Calibration_SetUser(uint64_t handle, const char* text) {
    // The text is stored without a length test, while VNA_Calibration_GetUser cuts at 31
    // characters: a name of 40 is kept but read back short.
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { c.header.user = text; return Status::kOk; }, text);
}
ReturnStatus VNA_Calibration_GetNotes(uint64_t handle, char* text) {
    // The caller's buffer must hold 1280 bytes, far more than for the other texts.
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { CopyText(text, c.header.notes, kNotesText); return Status::kOk; }, text);
}
ReturnStatus VNA_Calibration_SetNotes(uint64_t handle, const char* text) {
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { c.header.notes = text; return Status::kOk; }, text);
}
ReturnStatus VNA_Calibration_GetType(uint64_t handle, char* text) {
    return WithCalibration(
        {}, handle,
        [&](cVNACalibration& c) {
            // 0 reads "Full" and 1 reads "Custom"; any other type gives an empty string, still
            // with kOk.
            const int type = c.header.calibrationType;
            CopyText(text, type == 0 ? "Full" : type == 1 ? "Custom" : "", kShortText);
            return Status::kOk;
        },
        text);
}
ReturnStatus VNA_Calibration_GetDateTime(uint64_t handle, char* text) {
    return WithCalibration(
        {}, handle,
        [&](cVNACalibration& c) { return TimeText(c.header.creationTime, text) ? Status::kOk : Status::kParameterError; },
        text);
}
ReturnStatus VNA_Calibration_GetTemperature(uint64_t handle, double* degreesC) {
    return WithCalibration(
        {}, handle,
        [&](cVNACalibration& c) {
            // Without a valid temperature the output keeps its old value and the status is still
            // kOk, so the caller should preset it to something recognisable.
            if (c.data.raw.temperatureValid) *degreesC = c.data.raw.temperature;
            return Status::kOk;
        },
        degreesC);
}
ReturnStatus VNA_Calibration_GetSourcePowerLevel(uint64_t handle, int* level) {
    return WithCalibration(
        {}, handle, [&](cVNACalibration& c) { *level = c.header.sourcePowerLevel; return Status::kOk; }, level);
}
ReturnStatus VNA_Calibration_GetFrequencyInfo(uint64_t handle, double* firstFreq, double* lastFreq, int* count) {
    return WithCalibration(
        {}, handle,
        [&](cVNACalibration& c) {
            c.GetFrequencyCalRange(*firstFreq, *lastFreq);
            // The reported count is one less than the stored one: 402 gives 401. The test keeps a
            // stored 0 from becoming -1.
            const std::int32_t n = c.header.customFrequencyCount;
            *count = n > 0 ? n - 1 : 0;
            return Status::kOk;
        },
        firstFreq, lastFreq, count);
}
ReturnStatus VNA_Calibration_GetCalKitData(uint64_t handle, VNA_OnePortCal_CalKitInfo* kit) {
    return WithCalibration(
        {}, handle,
        [&](cVNACalibration& c) {
            // The size is that of the stored kit, and the caller's record must be at least as
            // large.
            std::memcpy(static_cast<void*>(kit), &c.data.kit, sizeof c.data.kit);
            return Status::kOk;
        },
        kit);
}
ReturnStatus VNA_Calibration_SetCalKitData(uint64_t handle, VNA_OnePortCal_CalKitInfo* kit) {
    return WithCalibration(
        {}, handle,
        [&](cVNACalibration& c) {
            // Tested before the copy, so a refused kit leaves the stored one unchanged. It runs
            // only for a known handle; an unknown one gives kOk whatever the kit holds.
            if (!KitFinite(*kit)) return Status::kParameterError;
            std::memcpy(static_cast<void*>(&c.data.kit), kit, sizeof c.data.kit);
            return Status::kOk;
        },
        kit);
}
