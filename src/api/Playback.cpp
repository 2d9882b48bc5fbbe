// Playback of a recorded IF file as a simulated device object.

#include <string>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "oxv/Device.h"
#include "oxv/Playback.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;

constexpr ReturnStatus kInvalidPlaybackParameter = Status::kInvalidPlaybackParameter;

}  // namespace

ReturnStatus PLAYBACK_OpenDiskFile(const wchar_t* fileName, int startPercentage, int stopPercentage,
                                   double skipTimeSec, bool loop, bool realTime) {
    return OXV_API::RunOutsideCallback([&]() -> ReturnStatus {
        // The start may be 0 to 99 and the stop must lie above it, up to 100: 0 and 100 pass,
        // while 40 and 40 are refused as an empty span. The test stands before the disconnect, so
        // a bad argument leaves the present connection alone.
        if (fileName == nullptr || startPercentage < 0 || startPercentage > 99 || stopPercentage <= startPercentage ||
            stopPercentage < 1 || stopPercentage > 100 || OXV_API::AnyNonFinite(skipTimeSec)) {
            return kInvalidPlaybackParameter;
        }
        OXV_API::StreamingParameters parameters;
        parameters.sourceMode = 1;
        parameters.filePath = fileName;
        // The casts to unsigned cannot wrap, because negative percentages were refused above.
        parameters.startPercent = static_cast<std::uint32_t>(startPercentage);
        parameters.stopPercent = static_cast<std::uint32_t>(stopPercentage);
        parameters.skipTimeSec = skipTimeSec;
        parameters.loop = loop;
        parameters.realTime = realTime;

        // The scope object is named so that it lasts to the end of the lambda and spans the
        // disconnect, the creation and the set-up steps. An unnamed temporary would end on this
        // line.
        const link::SetUpScope setUp;
        // The previous device is given up here, and a failure further down does not bring it back.
        DEVICE_Disconnect();
        link::CreatePlaybackDevice(parameters);
        // Creation is judged by whether a device object is now connected. This must come before
        // `use()` is dereferenced, and a failed check of whatever kind is reported as
        // kMemoryAllocation.
        if (cDataManager::CheckConnection() != Status::kOk) return Status::kMemoryAllocation;
        cDataManager& dm = *cDataManager::use();
        // The set-up steps run in order, each only if the one before returned kOk, and the first
        // failure is the result.
        ReturnStatus status = dm.InitializeProduct(OXV_API::ProductOXV100);
        if (status == Status::kOk) status = dm.InitializeProductCalibration(OXV_API::ProductOXV100);
        if (status == Status::kOk) status = dm.PostConnectSetup(true, true);
        if (status != Status::kOk) return status;
        // A missing calibration object is tolerated and the flag is then skipped. Otherwise it is
        // set before the file is opened.
        if (OXV_API::CalibrationBase* calibration = dm.getCalibration()) calibration->setCCFromStreaming(true);
        return dm.PLAYBACK_OpenDiskFile();
    });
}

ReturnStatus PLAYBACK_HasReplayCompleted(bool* complete) {
    return RunGated([&](cDataManager& dm) { return dm.PLAYBACK_HasReplayCompleted(complete); });
}
OXV_TWIN(ReturnStatus, PLAYBACK_GetReplayComplete, PLAYBACK_HasReplayCompleted, (bool* complete), (complete))

ReturnStatus PLAYBACK_RegisterPositionCallback(PLAYBACK_PositionCallback callback) {
    return RunGated([&](cDataManager& dm) { return dm.PLAYBACK_RegisterPositionCallback(callback); });
}

ReturnStatus PLAYBACK_RegisterCompletedCallback(PLAYBACK_CompletedCallback callback) {
    return RunGated([&](cDataManager& dm) { return dm.PLAYBACK_RegisterCompletedCallback(callback); });
}
