// Self-test entry points: each forwards to the product diagnostics of the device object.

#include <cmath>
#include <source_location>
#include <cstdint>
#include <limits>

#include "api/EngineeringAccess.h"
#include "api/SweepPause.h"
#include "interfaces/DiagnosticsBase.h"
#include "shared/DiagnosticsLog.h"
#include "usb/ExchangeWatch.h"
#include "oxv/SelfTest.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::DiagnosticsBase;
using OXV_API::engineering::ValueWithDevice;
using OXV_API::engineering::WithDevice;
namespace Status = OXV_API::Status;

constexpr const char* kUnknownTestName = "NA              ";

// The body with the diagnostics: 101 without a device object or before a product set-up.
template <typename Body>
ReturnStatus WithDiagnostics(Body&& body, OXV_API::ExportClass bound = {}) {
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            if (!dm.HasDiagnostics()) return Status::kNotConnected;
            return body(dm.getDiagnostics());
        },
        bound);
}

// A self test that runs: it acquires with settings of its own and stops what runs, so it comes
// between two spectrum traces (3004 with nothing run when the trace under way stalls), with a
// running generator sweep paused (its retunes would take the test's captures away).
template <typename Body>
ReturnStatus RunningDiagnostics(Body&& body, OXV_API::ExportClass bound = {}) {
    return WithDevice(
        [&](cDataManager& dm) -> ReturnStatus {
            if (!dm.HasDiagnostics()) return Status::kNotConnected;
            const OXV_API::SweepPause pause(dm);
            return dm.BetweenTraces([&]() -> ReturnStatus {
                // The tests work on the instrument: what they moved is owed to the caller's
                // settings. A stepped list in force is set aside for the whole test, so its
                // controller never tunes between the test's own set-up and its captures.
                const OXV_API::SweptListAside plainRecord(dm);
                const auto before = dm.BeginInstrumentOnly();
                const ReturnStatus status = body(dm.getDiagnostics());
                dm.EndInstrumentOnly(*before);
                return status;
            });
        },
        bound);
}

// Null outputs and bad indices: 302 once a device object exists (101 without one).
ReturnStatus NullArguments(OXV_API::ExportClass bound = {}) {
    return WithDevice([](cDataManager&) { return Status::kParameterError; }, bound);
}

}  // namespace

ReturnStatus EST_RunTest(int32_t testId, int32_t* status) {
    return RunningDiagnostics([&](DiagnosticsBase& d) {
        OXV_API::TestStatus result = OXV_API::kTestNotAvailable;
        const OXV_API::ExchangeFailureWatch exchanges;
        const ReturnStatus rs = d.EST_RunTest(testId, &result);
        if (status != nullptr) *status = result;
        // A test that failed while one of its exchanges did has measured the link, not the
        // unit: the call answers the transfer failure.
        return rs == Status::kFailed && exchanges.Failed() ? Status::kTransferError : rs;
    });
}

ReturnStatus EST_QueryStatus(int32_t testId, int32_t* status, char* text) {
    if (status == nullptr || text == nullptr) return NullArguments();
    return WithDiagnostics([&](DiagnosticsBase& d) -> ReturnStatus {
        OXV_API::TestStatus result = OXV_API::kTestNotAvailable;
        const ReturnStatus rs = d.EST_QueryStatus(testId, &result, text);
        *status = result;
        return rs;
    });
}

ReturnStatus EST_StartNewTestSet(const char* name) {
    return WithDiagnostics([&](DiagnosticsBase& d) { return d.EST_StartNewTestSet(name); });
}

ReturnStatus EST_RunPOST(int32_t mode) {
    return RunningDiagnostics([&](DiagnosticsBase& d) { return d.EST_RunPOST(static_cast<OXV_API::POSTMode>(mode)); });
}

bool EST_GetPOSTSuccess(void) {
    return ValueWithDevice(false, [](cDataManager& dm) {
        return dm.HasDiagnostics() && dm.getDiagnostics().EST_GetPOSTSuccess();
    });
}

double EST_readADCPower(long count, bool* ok) {
    if (ok != nullptr) *ok = false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return ValueWithDevice(nan, [&](cDataManager& dm) {
        std::uint32_t longest = 0;
        // Nothing runs for a count the IQ record cannot hold.
        if (!dm.HasDiagnostics() || count < 1 || dm.GetMaxAcquisitionSamples(&longest) != Status::kOk ||
            static_cast<unsigned long>(count) > longest) {
            return nan;
        }
        double power = nan;
        const OXV_API::SweepPause pause(dm);  // the capture at the caller's tuning, as a self test's
        (void)dm.BetweenTraces([&]() -> ReturnStatus {
            power = dm.getDiagnostics().EST_readADCPower(count, ok);
            return Status::kOk;
        });
        return power;  // NaN, with nothing run, when the trace under way stalls
    });
}

ReturnStatus EST_SetAllDefaultLimits(void) {
    return WithDiagnostics([](DiagnosticsBase& d) {
        d.EST_SetAllDefaultLimits();
        return Status::kOk;
    });
}

ReturnStatus EST_SetTestLimit(int32_t testId, int index, double value) {
    // Five limits per test: any other index touches nothing.
    if (!OXV_API::diagnostics::ValidLimitIndex(index)) return NullArguments();
    return WithDiagnostics([&](DiagnosticsBase& d) {
        // A limit that is no number is ignored, as the index check ignores others.
        if (!OXV_API::AnyNonFinite(value)) d.EST_SetTestLimit(testId, index, value);
        return Status::kOk;
    });
}

ReturnStatus EST_GetTestLimit(int32_t testId, int index, double* value) {
    if (value == nullptr || !OXV_API::diagnostics::ValidLimitIndex(index)) return NullArguments();
    return WithDiagnostics([&](DiagnosticsBase& d) -> ReturnStatus {
        d.EST_GetTestLimit(testId, index, value);
        return Status::kOk;
    });
}

ReturnStatus EST_SaveTestLimits(const char* path) {
    return WithDiagnostics([&](DiagnosticsBase& d) {
        d.EST_SaveTestLimits(path);
        return Status::kOk;
    });
}

ReturnStatus EST_LoadTestLimits(const char* path) {
    return WithDiagnostics([&](DiagnosticsBase& d) { return d.EST_LoadTestLimits(path); });
}

const char* EST_GetTestName(int32_t testId) {
    return ValueWithDevice(kUnknownTestName, [&](cDataManager& dm) -> const char* {
        if (!dm.HasDiagnostics()) return kUnknownTestName;
        const char* name = dm.getDiagnostics().EST_GetTestName(testId);
        return name != nullptr ? name : kUnknownTestName;
    });
}
