// IQ streaming: IQ at a chosen bandwidth to the caller or to files, the stream's process-wide
// buffer times and its engineering controls.

#include <cmath>
#include <source_location>
#include <cstring>
#include <cwchar>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "oxv/IQStream.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::IQStreamConsumer;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
using OXV_API::RunWithDeviceObject;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;

// The narrow base name is widened into a buffer of this many wide characters, terminator
// included; a longer name is refused rather than cut.
constexpr std::size_t kWideNameCapacity = 500;

// The explicit list, unlike a range test, refuses a number that falls between two enumerators as
// well as one outside them. A new destination must be added here before
// IQSTREAM_SetOutputConfiguration will pass it on.
bool KnownDestination(int destination) {
    switch (destination) {
        case IQSOD_CLIENT:
        case IQSOD_FILE_KIQ:
        case IQSOD_FILE_SIQ:
        case IQSOD_FILE_SIQ_SPLIT:
        case IQSOD_FILE_MIDAS:
        case IQSOD_FILE_MIDAS_DET: return true;
        default: return false;
    }
}

// Reinterprets the caller's array in place and copies nothing, so the device works on the caller's
// own memory. This depends on both pair types having the same size, which the assertion below
// enforces.
DSPL::Cplx32* AsDsp(Cplx32* pairs) { return reinterpret_cast<DSPL::Cplx32*>(pairs); }

}  // namespace

// If the sizes differed, every element after the first would be read at the wrong offset through
// AsDsp and through the pointer that IQSTREAM_GetEQCoefficients hands back. A change to either
// type that alters its size stops the build here.
static_assert(sizeof(Cplx32) == sizeof(DSPL::Cplx32), "the exported pair is the DSP pair");

// ---- bandwidth ----

ReturnStatus IQSTREAM_GetMaxAcqBandwidth(double* maxBandwidthHz) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (maxBandwidthHz == nullptr) return Status::kParameterError;
        // The device object reports both limits in one call, so the one not asked for goes into a
        // local and is dropped. IQSTREAM_GetMinAcqBandwidth does the same with the maximum.
        double minimum = 0.0;
        return dm.IQStreamGetMinMaxAcqBandwidth(&minimum, maxBandwidthHz);
    });
}

ReturnStatus IQSTREAM_GetMinAcqBandwidth(double* minBandwidthHz) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (minBandwidthHz == nullptr) return Status::kParameterError;
        double maximum = 0.0;
        return dm.IQStreamGetMinMaxAcqBandwidth(minBandwidthHz, &maximum);
    });
}

ReturnStatus IQSTREAM_SetAcqBandwidth(double bwHz_req) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // NaN lies in no range and an infinity is no bandwidth: refused without a change
        if (OXV_API::AnyNonFinite(bwHz_req)) return Status::kParameterError;
        double actual = 0.0;
        // This call both judges the request and fills in the bandwidth to use. From here on only
        // `actual` is applied, never the requested figure.
        const ReturnStatus validity = dm.IQStreamGetIsValidAcqBandwidth(bwHz_req, &actual);
        // The status is kept rather than returned at once, so that the stream below is given the
        // bandwidth even when this step fails.
        const ReturnStatus set = link::MeasSetIQBandwidth(dm, actual);
        // the device hands a changed bandwidth to the stream; an unchanged one may still be
        // new to the stream
        dm.IQStreamSetAcqBW(actual);
        // A request judged not valid is still applied in its `actual` form, so a status other than
        // kOk does not mean that nothing changed. The verdict on the request comes first, and the
        // status of the set is seen only when that verdict is kOk.
        return validity != Status::kOk ? validity : set;
    });
}

ReturnStatus IQSTREAM_GetAcqParameters(double* bwHz_act, double* srSps) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNull(bwHz_act, srSps)) return Status::kParameterError;
        return dm.IQStreamGetAcqParameters(bwHz_act, srSps);
    });
}

// ---- equaliser ----

OXV_GATED_SETTER(IQSTREAM_SetEnableEQ, bool, dm.IQStreamSetEnableEQ(value))

ReturnStatus IQSTREAM_GetEQCoefficients(int* count, Cplx32** coefficients) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNull(count, coefficients)) return Status::kParameterError;
        // The device call needs the address of a pointer to its own pair type, so it fills this
        // local and the pointer is converted afterwards. The caller's pointer is overwritten
        // whatever the status, and becomes null if the call leaves `taps` untouched. The
        // coefficients themselves are not copied here.
        DSPL::Cplx32* taps = nullptr;
        const ReturnStatus status = dm.IQStreamGetEQCoefficients(count, &taps);
        *coefficients = reinterpret_cast<Cplx32*>(taps);
        return status;
    });
}

ReturnStatus IQSTREAM_ApplyEQ_ExternalData(int count, Cplx32* samples, bool reset, double* delay) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // At least one sample is required, and `delay` is mandatory even for a caller with no use
        // for it. `reset` goes through unchanged.
        if (count < 1 || OXV_API::AnyNull(samples, delay)) return Status::kParameterError;
        return dm.IQStreamApplyEQ_ExternalData(count, AsDsp(samples), reset, delay);
    });
}

// ---- destination and files ----

ReturnStatus IQSTREAM_SetOutputConfiguration(IQSOUTDEST dest, IQSOUTDTYPE dtype) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The data type is tested as a range, which holds only while its enumerators run without
        // gaps from IQSODT_SINGLE to IQSODT_SINGLE_SCALE_INT32. A type added after the last one is
        // refused until this bound moves.
        if (!KnownDestination(dest) || dtype < IQSODT_SINGLE || dtype > IQSODT_SINGLE_SCALE_INT32) {
            return Status::kParameterError;
        }
        return dm.IQStreamSetOutputConfiguration(dest, dtype);
    });
}

// The wide name goes straight to the device object. The length limit of the narrow variant comes
// from its conversion buffer and does not apply here.
ReturnStatus IQSTREAM_SetDiskFilenameBaseW(const wchar_t* filenameBaseW) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (filenameBaseW == nullptr) return Status::kParameterError;
        return dm.IQStreamSetDiskFilename(filenameBaseW);
    });
}

ReturnStatus IQSTREAM_SetDiskFilenameBase(const char* filenameBase) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (filenameBase == nullptr) return Status::kParameterError;
        // a name that does not fit the wide buffer is refused, never cut or overrun
        if (std::strlen(filenameBase) >= kWideNameCapacity) return Status::kParameterError;
        wchar_t wide[kWideNameCapacity];
        // The conversion follows the current C locale and gives a negative result for bytes it
        // cannot decode, so such a name is refused too. With the length test above, the longest
        // name accepted is 499 bytes, which leaves room for the terminator.
        if (std::swprintf(wide, kWideNameCapacity, L"%hs", filenameBase) < 0) return Status::kParameterError;
        // `wide` lives on this call's stack, so the pointer handed over is good only until the
        // device call returns.
        return dm.IQStreamSetDiskFilename(wide);
    });
}

OXV_GATED_SETTER(IQSTREAM_SetDiskFilenameSuffix, int, dm.IQStreamSetDiskFilenameSuffix(value))

ReturnStatus IQSTREAM_SetDiskFileLength(int msec) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Zero is let through to the device object; only negative lengths are refused here.
        if (msec < 0) return Status::kParameterError;
        return dm.IQStreamSetDiskFileLength(msec);
    });
}

ReturnStatus IQSTREAM_SetDiskFileWriteStatusCallback(IQSTREAM_WriteStatusCallback callback) {
    // The pointer is passed on as given, null included. Code running inside this callback reaches
    // the special branch of IQSTREAM_Stop.
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamSetDiskFileWriteStatusCallback(callback); });
}

ReturnStatus IQSTREAM_GetDiskFileWriteStatus(bool* isComplete, bool* isWriting) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Both flags must be supplied, even by a caller interested in just one of them.
        if (OXV_API::AnyNull(isComplete, isWriting)) return Status::kParameterError;
        return dm.IQStreamGetDiskFileWriteStatus(isComplete, isWriting);
    });
}

OXV_GATED_GETTER(IQSTREAM_GetFileInfo, IQSTRMFILEINFO, dm.IQStreamGetFileInfo(out))
OXV_TWIN(ReturnStatus, IQSTREAM_GetDiskFileInfo, IQSTREAM_GetFileInfo, (IQSTRMFILEINFO* fileinfo), (fileinfo))

// ---- client output ----

OXV_GATED_SETTER(IQSTREAM_SetIQDataBufferSize, int, dm.IQStreamSetIQDataBufferSize(value, value))
OXV_GATED_GETTER(IQSTREAM_GetIQDataBufferSize, int, dm.IQStreamGetIQDataBufferSize(out))
OXV_GATED_SETTER(IQSTREAM_SetClientOutputLength, int, dm.IQStreamSetClientOutputLength(value))
OXV_GATED_SETTER(IQSTREAM_SetClientOutputSamples, uint64_t, dm.IQStreamSetClientOutputSamples(value))

ReturnStatus IQSTREAM_WaitForIQDataReady(int timeoutMsec, bool* ready) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (ready == nullptr) return Status::kParameterError;
        // The timeout is not tested here, so zero and negative values reach the device object
        // unchanged.
        return dm.IQStreamWaitForIQDataReady(timeoutMsec, ready);
    });
}

ReturnStatus IQSTREAM_GetIQData(void* iqdata, int* iqlen, IQSTRMIQINFO* iqinfo) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // `iqinfo` is left out of this test and is passed on even when null. The data and length
        // pointers are required.
        if (OXV_API::AnyNull(iqdata, iqlen)) return Status::kParameterError;
        return dm.IQStreamGetIQData(iqdata, iqlen, iqinfo);
    });
}

// ---- control ----

ReturnStatus IQSTREAM_Start() {
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamStart(); });
}

ReturnStatus IQSTREAM_Stop() {
    // From the stream's own write-status callback a stop only requests the stop (no caller
    // lock: the holder may be waiting for this thread); from another callback it is refused.
    if (OXV_API::InHostCallback()) {
        // This path calls a different device operation from the normal stop below. A kOk from it
        // acknowledges a request, so the caller must not take it as proof that the stream has
        // already stopped.
        return OXV_API::RunGatedStopRequestFromCallback(
            [](cDataManager& dm) { return dm.IQStreamStopFromCallback(); });
    }
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamStop(); });
}

OXV_GATED_GETTER(IQSTREAM_GetEnabled, bool, dm.IQStreamGetEnabled(out))
OXV_TWIN(ReturnStatus, IQSTREAM_GetEnable, IQSTREAM_GetEnabled, (bool* enabled), (enabled))
OXV_GATED_SETTER(IQSTREAM_SetEnableProcessing, bool, dm.IQStreamSetProcessingEnabled(value))
OXV_GATED_GETTER(IQSTREAM_GetEnableProcessing, bool, dm.IQStreamGetProcessingEnabled(out))
OXV_GATED_GETTER(IQSTREAM_GetProcessingReady, bool, dm.IQStreamGetProcessingReady(out))

ReturnStatus IQSTREAM_ClearAllBuffers() {
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamStartEmptyingBuffersProcess(); });
}

OXV_GATED_SETTER(IQSTREAM_SetEnableOutput, bool, dm.IQStreamSetOutputEnabled(value))
OXV_GATED_GETTER(IQSTREAM_GetEnableOutput, bool, dm.IQStreamGetOutputEnabled(out))

ReturnStatus IQSTREAM_ClearOutputBuffer() {
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamClearOutputBuffer(); });
}

// ---- process-wide buffer times (ungated) ----

ReturnStatus IQSTREAM_SetInputBufferTimeLength(double seconds) {
    // The setting belongs to IQStreamConsumer as a whole, so no device object is needed. Only NaN
    // and infinities are refused here; the consumer's own status answers for other values.
    return RunBoundary([&]() -> ReturnStatus {
        if (OXV_API::AnyNonFinite(seconds)) return Status::kParameterError;
        return IQStreamConsumer::SetInputBufferTimeLength(seconds);
    });
}

ReturnStatus IQSTREAM_GetInputBufferTimeLength(double* seconds) {
    // The getter reads a value through a static call and has no device status to report, so null
    // is its one error case. The output-buffer getter follows the same pattern.
    if (seconds == nullptr) return Status::kParameterError;
    *seconds = IQStreamConsumer::GetInputBufferTimeLength();
    return Status::kOk;
}

ReturnStatus IQSTREAM_SetOutputBufferTimeLength(double seconds) {
    return RunBoundary([&]() -> ReturnStatus {
        if (OXV_API::AnyNonFinite(seconds)) return Status::kParameterError;
        return IQStreamConsumer::SetOutputBufferTimeLength(seconds);
    });
}

ReturnStatus IQSTREAM_GetOutputBufferTimeLength(double* seconds) {
    if (seconds == nullptr) return Status::kParameterError;
    *seconds = IQStreamConsumer::GetOutputBufferTimeLength();
    return Status::kOk;
}

// ---- engineering controls (ungated, but on the device object's stream) ----

ReturnStatus IQSTREAM_ClearAcqStatus() {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamClearAcqStatus(); });
}

ReturnStatus IQSTREAM_GetAcqInfo(int kind, void** record) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // Only the record pointer is tested here. `kind` is passed on as it is, and the device
        // object's status answers for it.
        if (record == nullptr) return Status::kParameterError;
        return dm.IQStreamGetAcqInfo(kind, record);
    });
}

ReturnStatus IQSTREAM_SetThreadSleepControl(int control) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamSetThreadSleepControl(control); });
}

// False becomes -1, not 0. The value 0 can be sent only by calling IQSTREAM_SetThreadSleepControl
// directly.
ReturnStatus IQSTREAM_SetThreadSleepEnable(bool enable) { return IQSTREAM_SetThreadSleepControl(enable ? 1 : -1); }
OXV_FORWARDER(IQSTREAM_SetThreadSleepEnable, IQSTREAM_SetThreadSleepControl)

ReturnStatus IQSTREAM_SetFileWriteFirstBlockSkip(bool skip) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus { return dm.IQStreamSetFileWriteFirstBlockSkip(skip); });
}
