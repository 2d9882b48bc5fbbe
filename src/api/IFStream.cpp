// IF streaming: the raw IF frames to files or to the caller, and the data-transfer event
// callbacks of the frame transfer.

#include <cstring>

#include "api/Boundary.h"
#include "oxv/IFStream.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;

// Entry points that carry IF streaming settings, reads and callback registrations to the data
// manager. Calls go through RunGated, and argument tests sit inside the lambda, so a refusal by
// the gate is reported ahead of a bad argument. The exception is a stop requested from inside a
// host callback, which takes a separate gated route. This file holds no state of its own; settings
// and stream data belong to the manager. The helper here lists the output destinations that may be
// passed on, so a new destination has to be added to its switch or it is refused.
bool KnownDestination(int destination) {
    switch (destination) {
        case IFSOD_CLIENT:
        case IFSOD_FILE_ZQF:
        case IFSOD_FILE_ZQHZQA:
        case IFSOD_FILE_MIDAS:
        case IFSOD_FILE_MIDAS_DET: return true;
        default: return false;
    }
}

}  // namespace

// The public records mirror the stream's own; the block record is copied field by field.
static_assert(sizeof(IFSTRMDATAINFO) == sizeof(OXV_API::IFSTRMDATAINFO));

// ---- settings ----

ReturnStatus IFSTREAM_SetOutputConfiguration(IFSOUTDEST destination) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // refused before the stream sees it, so a bad value changes nothing
        if (!KnownDestination(destination)) return Status::kParameterError;
        return dm.IFSTREAM_SetOutputConfiguration(destination);
    });
}

// Only a stop from inside a host callback leaves the ordinary path. Enabling goes through the
// normal gate wherever it is called from, and so does a stop made outside a callback.
ReturnStatus IFSTREAM_SetEnable(bool enable) {
    // From the recording's own state callback a stop only sets the stop request (no caller
    // lock: the holder may be waiting for this writer); from another callback it is refused.
    if (!enable && OXV_API::InHostCallback()) {
        return OXV_API::RunGatedStopRequestFromCallback(
            [](cDataManager& dm) { return dm.StopStreamADCToDiskFromCallback(); });
    }
    return RunGated([&](cDataManager& dm) { return dm.SetStreamADCToDiskEnabled(enable); });
}
OXV_TWIN(ReturnStatus, SetStreamADCToDiskEnabled, IFSTREAM_SetEnable, (bool enable), (enable))
OXV_GATED_GETTER(IFSTREAM_GetActiveStatus, bool, dm.GetStreamADCToDiskActive(out))
OXV_TWIN(ReturnStatus, GetStreamADCToDiskActive, IFSTREAM_GetActiveStatus, (bool* active), (active))
OXV_GATED_SETTER(IFSTREAM_SetDiskFileMode, StreamingMode, dm.SetStreamADCToDiskMode(value))
OXV_TWIN(ReturnStatus, SetStreamADCToDiskMode, IFSTREAM_SetDiskFileMode, (StreamingMode mode), (mode))

ReturnStatus IFSTREAM_SetDiskFilePath(const char* path) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Only a null pointer is refused here. An empty string passes this test and is left to the
        // manager to judge.
        if (path == nullptr) return Status::kParameterError;
        return dm.SetStreamADCToDiskPath(path);
    });
}
OXV_TWIN(ReturnStatus, SetStreamADCToDiskPath, IFSTREAM_SetDiskFilePath, (const char* path), (path))

ReturnStatus IFSTREAM_SetDiskFilenameBase(const char* base) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (base == nullptr) return Status::kParameterError;
        return dm.SetStreamADCToDiskFilenameBase(base);
    });
}
OXV_TWIN(ReturnStatus, SetStreamADCToDiskFilenameBase, IFSTREAM_SetDiskFilenameBase, (const char* base), (base))

OXV_GATED_SETTER(IFSTREAM_SetDiskFilenameSuffix, int, dm.SetStreamADCToDiskFilenameSuffix(value))
OXV_TWIN(ReturnStatus, SetStreamADCToDiskFilenameSuffix, IFSTREAM_SetDiskFilenameSuffix, (int suffixCtl), (suffixCtl))

ReturnStatus IFSTREAM_SetDiskFileLength(int msec) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Zero is accepted and handed on; only negative lengths stop here. The value stays in
        // milliseconds, so 2500 reaches the manager as a 64-bit 2500.
        if (msec < 0) return Status::kParameterError;
        return dm.SetStreamADCToDiskMaxTime(static_cast<std::int64_t>(msec));
    });
}
OXV_TWIN(ReturnStatus, SetStreamADCToDiskMaxTime, IFSTREAM_SetDiskFileLength, (int msec), (msec))

OXV_GATED_SETTER(IFSTREAM_SetDiskFileCount, int, dm.SetStreamADCToDiskMaxFileCount(value))
OXV_TWIN(ReturnStatus, SetStreamADCToDiskMaxFileCount, IFSTREAM_SetDiskFileCount, (int maxFiles), (maxFiles))

ReturnStatus RegisterStreamADCStateChangeCallback(IFSTREAM_StateChangeCallback callback) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.RegisterStreamADCStateChangeCallback(callback); });
}

// ---- parameters ----

ReturnStatus IFSTREAM_GetIFDataBufferSize(int* buffSize, int* numSamples) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus { return dm.IFSTREAM_GetIFDataBufferSize(buffSize, numSamples); });
}

ReturnStatus IFSTREAM_GetAcqParameters(double* bwHz_act, double* srSps, double* cfAtIfHz) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // One null pointer refuses the whole call before the manager runs, so the other outputs
        // are not written either.
        if (OXV_API::AnyNull(bwHz_act, srSps, cfAtIfHz)) return Status::kParameterError;
        return dm.IFSTREAM_GetAcqParameters(bwHz_act, srSps, cfAtIfHz);
    });
}

ReturnStatus IFSTREAM_GetScalingParameters(double* scaleFactor, double* scaleFreq) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNull(scaleFactor, scaleFreq)) return Status::kParameterError;
        return dm.IFSTREAM_GetScalingParameters(scaleFactor, scaleFreq);
    });
}

ReturnStatus IFSTREAM_GetEQParameters(int* numPoints, float** freq, float** ampl, float** phase) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The last three arguments are addresses of the caller's pointers, not of arrays to fill.
        // All four must be present, even when only the point count is of interest.
        if (OXV_API::AnyNull(numPoints, freq, ampl, phase)) return Status::kParameterError;
        return dm.IFSTREAM_GetEQParameters(numPoints, freq, ampl, phase);
    });
}

// ---- client reads ----

ReturnStatus IFSTREAM_GetIFFrames(uint8_t** data, int* numBytes, int* numFrames) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNull(data, numBytes, numFrames)) return Status::kParameterError;
        return dm.IFSTREAM_GetIFFrames(data, numBytes, numFrames);
    });
}

ReturnStatus IFSTREAM_GetIFData(int16_t* data, int* numSamples, IFSTRMDATAINFO* dataInfo) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNull(data, numSamples, dataInfo)) return Status::kParameterError;
        // Zero-initialised, so a field the manager leaves alone reaches the caller as zero rather
        // than as stack contents.
        OXV_API::IFSTRMDATAINFO info{};
        // The status is held back until the record has been copied, so dataInfo is overwritten on
        // failure as well as on success. Callers must look at the status before using it.
        const ReturnStatus status = dm.IFSTREAM_GetIFData(data, numSamples, &info);
        // A field added to both records still satisfies the size assertion above, but does not
        // reach the caller until it gets its own assignment here.
        dataInfo->timestamp = info.timestamp;
        dataInfo->triggerCount = info.triggerCount;
        dataInfo->triggerIndices = info.triggerIndices;
        dataInfo->acqStatus = info.acqStatus;
        return status;
    });
}

// ---- data-transfer events ----

ReturnStatus SetDataTransferEventCallbacks(const DataTransferEvents* events) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Null is a valid argument and is passed through as null; ClearDataTransferEventCallbacks
        // relies on this. A non-null record takes the other branch even if its frameReadError is
        // null.
        if (events == nullptr) return dm.SetDataTransferEventCallbacks(nullptr);
        // the frame transfer keeps the callback, not the caller's record
        const OXV_API::DataTransferEvents copy{events->frameReadError};
        // The address is that of a local, valid only until this call returns, so the receiver has
        // to take what it needs during the call.
        return dm.SetDataTransferEventCallbacks(&copy);
    });
}

ReturnStatus ClearDataTransferEventCallbacks() { return SetDataTransferEventCallbacks(nullptr); }
OXV_FORWARDER(ClearDataTransferEventCallbacks, SetDataTransferEventCallbacks)
