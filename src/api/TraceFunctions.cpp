// The SPECTRUM_ functions: the software spectrum measurement of the measurement manager.

#include <source_location>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "measurements/MeasurementManager.h"
#include "oxv/Trace.h"

namespace {
using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::SpectrumMeas;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;

// The body with the spectrum measurement of the connected device object.
template <typename Body>
ReturnStatus WithSpectrum(Body&& body, OXV_API::ExportClass bound = {}) {
    // Runs behind the gate, so a refused call never reaches the body. The body gets a reference,
    // which requires that a connected device object has both a measurement manager and a spectrum
    // measurement.
    return RunGated(
        [&](cDataManager& dm) -> ReturnStatus { return body(*dm.getMeasurementManager()->GetSpectrumMeas()); },
        bound);
}
}  // namespace

ReturnStatus SPECTRUM_SetEnable(bool enable) {
    return WithSpectrum([&](SpectrumMeas& s) {
        s.Enable(enable);
        return Status::kOk;
    });
}

ReturnStatus SPECTRUM_GetEnable(bool* enable) {
    return WithSpectrum([&](SpectrumMeas& s) {
        // Checked inside the gate, so without a usable device the caller gets the gate's status
        // even when the pointer is null.
        if (enable == nullptr) return Status::kParameterError;
        *enable = s.Enable();
        return Status::kOk;
    });
}

ReturnStatus SPECTRUM_SetDefault() {
    return WithSpectrum([](SpectrumMeas& s) {
        s.SetDefault();
        return Status::kOk;
    });
}

ReturnStatus SPECTRUM_SetSettings(Spectrum_Settings settings) {
    return WithSpectrum([&](SpectrumMeas& s) -> ReturnStatus {
        // The actual* fields are outputs and not read.
        if (OXV_API::AnyNonFinite(settings.span, settings.rbw, settings.vbw)) return OXV_API::Status::kParameterError;
        // Only finiteness is judged here. For the rest the measurement decides, and its status
        // goes back to the caller unchanged.
        return s.SetSettings(settings);
    });
}

ReturnStatus SPECTRUM_GetSettings(Spectrum_Settings* settings) {
    // The pointer is handed on as it is and the measurement's own status is returned; the getters
    // below work the same way.
    return WithSpectrum([&](SpectrumMeas& s) { return s.GetSettings(settings); });
}

ReturnStatus SPECTRUM_SetTraceType(SpectrumTraces trace, bool enable, SpectrumDetectors detector) {
    return WithSpectrum([&](SpectrumMeas& s) { return s.SetTraceType(trace, enable, detector); });
}

ReturnStatus SPECTRUM_GetTraceType(SpectrumTraces trace, bool* enable, SpectrumDetectors* detector) {
    return WithSpectrum([&](SpectrumMeas& s) { return s.GetTraceType(trace, enable, detector); });
}

ReturnStatus SPECTRUM_GetLimits(Spectrum_Limits* limits) {
    return WithSpectrum([&](SpectrumMeas& s) { return s.GetLimits(limits); });
}

ReturnStatus SPECTRUM_AcquireTrace() {
    // Starting goes through the device link with the whole device object, not through
    // WithSpectrum, because it is a run of the device rather than a setting of the measurement.
    return RunGated([](cDataManager& dm) { return link::MeasRun(dm, 0); });
}

ReturnStatus SPECTRUM_WaitForDataReady(int timeoutMsec, bool* ready) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (ready == nullptr) return Status::kParameterError;
        // The wait belongs to the measurement manager, not to the spectrum measurement, and runs
        // inside the gate for up to the time it is given.
        return dm.getMeasurementManager()->SPECTRUM_WaitForDataReady(timeoutMsec, ready);
    });
}

ReturnStatus SPECTRUM_WaitForTraceReady(int timeoutMsec, bool* ready) {
    // A second name for the same wait, so a change to the waiting belongs in
    // SPECTRUM_WaitForDataReady.
    return SPECTRUM_WaitForDataReady(timeoutMsec, ready);
}
OXV_FORWARDER(SPECTRUM_WaitForTraceReady, SPECTRUM_WaitForDataReady)

ReturnStatus SPECTRUM_GetTrace(SpectrumTraces trace, int maxTracePoints, float* traceData, int* outTracePoints) {
    // maxTracePoints states the room in traceData, and the number of points comes back through
    // outTracePoints.
    return WithSpectrum([&](SpectrumMeas& s) { return s.GetTrace(trace, maxTracePoints, traceData, outTracePoints); });
}

ReturnStatus SPECTRUM_GetTraceInfo(Spectrum_TraceInfo* traceInfo) {
    return WithSpectrum([&](SpectrumMeas& s) { return s.GetTraceInfo(traceInfo); });
}
