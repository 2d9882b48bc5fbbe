// Search, connect, disconnect, reset, simulation mode and the process-wide switches that
// outlive the device object.

#include <algorithm>
#include <cwchar>
#include <string>

#include "api/Boundary.h"
#include "oxv/Calibration.h"
#include "api/DeviceLink.h"
#include "oxv/Device.h"
#include "shared/StringConversion.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;

constexpr int kMaxDevices = DEVICE_MAX_DEVICES;

// Copies at most capacity - 1 characters of text and terminates.
template <typename Char, typename Text>
void CopyBounded(Char* destination, std::size_t capacity, const Text& text) {
    // The capacity must be at least 1, because 0 - 1 would wrap to a huge bound. With capacity 16,
    // a text of 20 characters has its first 15 copied and the terminator written at index 15.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), n, destination);
    destination[n] = Char{};
}

// The last results of DEVICE_SearchInt and DEVICE_SearchIntW (the index array is shared), and
// of the older Search. Shared by every caller: a second search overwrites the first.
int gDeviceIDs[kMaxDevices];
char gDeviceSerialArray[kMaxDevices][DEVICE_SERIAL_LEN];
char gDeviceTypeArray[kMaxDevices][DEVICE_TYPE_LEN];
// DEVICE_SearchInt fills one pointer for each device found, aimed at the matching row of the
// arrays above. Entries beyond the found count keep what an earlier search left there, so a reader
// must stop at the count.
const char* gDeviceSerialPtrs[kMaxDevices];
const char* gDeviceTypePtrs[kMaxDevices];
wchar_t gDeviceSerialArrayW[kMaxDevices][DEVICE_SERIAL_LEN];
wchar_t gDeviceTypeArrayW[kMaxDevices][DEVICE_TYPE_LEN];
const wchar_t* gDeviceSerialPtrsW[kMaxDevices];
const wchar_t* gDeviceTypePtrsW[kMaxDevices];
// Kept apart from gDeviceSerialArrayW, so Search and DEVICE_SearchIntW do not overwrite each
// other's serial numbers. The pointers that Search hands out lead into these rows.
wchar_t gSearchDevSN[kMaxDevices][DEVICE_SERIAL_LEN];

// The connection check comes first because use() is dereferenced right after it; the short circuit
// keeps that from happening when the check fails.
bool PlaybackActive() {
    return cDataManager::CheckConnection() == Status::kOk && cDataManager::use()->GetPlaybackMode();
}

}  // namespace

// ---- search ----

ReturnStatus DEVICE_SearchW(int* numDevicesFound, int deviceIDs[DEVICE_MAX_DEVICES],
                            wchar_t deviceSerial[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN],
                            wchar_t deviceType[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN]) {
    return RunBoundary([&]() -> ReturnStatus {
        if (numDevicesFound == nullptr) return Status::kParameterError;
        *numDevicesFound = 0;
        // The count is already zero here, so a search that fails leaves the caller with no devices
        // rather than with a stale number.
        OXV_API::cUSBController::DeviceList devices;
        const ReturnStatus status = link::Search(PlaybackActive(), devices);
        if (status != Status::kOk) return status;
        // The caller's arrays hold DEVICE_MAX_DEVICES rows, so devices beyond that number are
        // dropped without an error, and the reported count is the clamped one.
        const int found = static_cast<int>(std::min<std::size_t>(devices.size(), kMaxDevices));
        for (int i = 0; i < found; ++i) {
            const auto& [index, serial, model] = devices[static_cast<std::size_t>(i)];
            // Each of the three arrays is optional: a null one is skipped and the others are still
            // filled. Only the count is required.
            if (deviceIDs != nullptr) deviceIDs[i] = index;
            if (deviceSerial != nullptr) CopyBounded(deviceSerial[i], DEVICE_SERIAL_LEN, serial);
            // Model names are at most 15 characters.
            if (deviceType != nullptr) CopyBounded(deviceType[i], 16, model);
        }
        *numDevicesFound = found;
        return Status::kOk;
    });
}

ReturnStatus DEVICE_Search(int* numDevicesFound, int deviceIDs[DEVICE_MAX_DEVICES],
                           char deviceSerial[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN],
                           char deviceType[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN]) {
    return RunBoundary([&]() -> ReturnStatus {
        if (numDevicesFound == nullptr) return Status::kParameterError;
        *numDevicesFound = 0;
        int found = 0;
        int ids[kMaxDevices] = {};
        wchar_t serials[kMaxDevices][DEVICE_SERIAL_LEN] = {};
        wchar_t types[kMaxDevices][DEVICE_TYPE_LEN] = {};
        // The wide search does the work and this function only converts its result. When it fails,
        // found is still 0, so the loop copies nothing and the failure status goes out with a
        // count of 0.
        const ReturnStatus status = DEVICE_SearchW(&found, ids, serials, types);
        for (int i = 0; i < found; ++i) {
            if (deviceIDs != nullptr) deviceIDs[i] = ids[i];
            // The bound is applied after the conversion, to the narrow text, because the
            // conversion decides how many chars the text takes.
            if (deviceSerial != nullptr)
                CopyBounded(deviceSerial[i], DEVICE_SERIAL_LEN, OXV_API::wstring2string(serials[i]));
            if (deviceType != nullptr)
                CopyBounded(deviceType[i], DEVICE_TYPE_LEN, OXV_API::wstring2string(types[i]));
        }
        *numDevicesFound = found;
        return status;
    });
}

// Hands out pointers to the static arrays above instead of filling buffers of the caller. The
// caller must not free them, and has to copy what it wants to keep beyond the next search.
ReturnStatus DEVICE_SearchInt(int* numDevicesFound, int** deviceIDs, const char*** deviceSerial,
                              const char*** deviceType) {
    return RunBoundary([&]() -> ReturnStatus {
        if (numDevicesFound == nullptr) return Status::kParameterError;
        *numDevicesFound = 0;
        int found = 0;
        const ReturnStatus status = DEVICE_Search(&found, gDeviceIDs, gDeviceSerialArray, gDeviceTypeArray);
        for (int i = 0; i < found; ++i) {
            gDeviceSerialPtrs[i] = gDeviceSerialArray[i];
            gDeviceTypePtrs[i] = gDeviceTypeArray[i];
        }
        *numDevicesFound = found;
        // The pointers are handed out even when the search failed; the count of 0 then says that
        // no entry may be read.
        if (deviceIDs != nullptr) *deviceIDs = gDeviceIDs;
        if (deviceSerial != nullptr) *deviceSerial = gDeviceSerialPtrs;
        if (deviceType != nullptr) *deviceType = gDeviceTypePtrs;
        return status;
    });
}

ReturnStatus DEVICE_SearchIntW(int* numDevicesFound, int** deviceIDs, const wchar_t*** deviceSerial,
                               const wchar_t*** deviceType) {
    return RunBoundary([&]() -> ReturnStatus {
        if (numDevicesFound == nullptr) return Status::kParameterError;
        *numDevicesFound = 0;
        int found = 0;
        // The IDs go into the same array that DEVICE_SearchInt uses, while the texts have wide
        // arrays of their own. A caller still holding the results of DEVICE_SearchInt therefore
        // sees its IDs replaced but its texts unchanged.
        const ReturnStatus status = DEVICE_SearchW(&found, gDeviceIDs, gDeviceSerialArrayW, gDeviceTypeArrayW);
        for (int i = 0; i < found; ++i) {
            gDeviceSerialPtrsW[i] = gDeviceSerialArrayW[i];
            gDeviceTypePtrsW[i] = gDeviceTypeArrayW[i];
        }
        *numDevicesFound = found;
        if (deviceIDs != nullptr) *deviceIDs = gDeviceIDs;
        if (deviceSerial != nullptr) *deviceSerial = gDeviceSerialPtrsW;
        if (deviceType != nullptr) *deviceType = gDeviceTypePtrsW;
        return status;
    });
}

ReturnStatus Search(int64_t deviceIDs[DEVICE_MAX_DEVICES], const wchar_t* deviceSerial[DEVICE_MAX_DEVICES],
                    int* numDevicesFound) {
    return RunBoundary([&]() -> ReturnStatus {
        // All three outputs are written unconditionally, so all three are required.
        if (OXV_API::AnyNull(deviceIDs, deviceSerial, numDevicesFound)) return Status::kParameterError;
        *numDevicesFound = 0;
        int found = 0;
        int ids[kMaxDevices] = {};
        wchar_t types[kMaxDevices][DEVICE_TYPE_LEN] = {};
        const ReturnStatus status = DEVICE_SearchW(&found, ids, gSearchDevSN, types);
        // Leaves before the outputs are filled: the count stays 0 and the caller's two arrays are
        // not touched.
        if (status != Status::kOk) return status;
        *numDevicesFound = found;
        for (int i = 0; i < found; ++i) {
            // The search yields int IDs, while this older interface takes 64-bit ones, so they are
            // widened one by one.
            deviceIDs[i] = ids[i];
            deviceSerial[i] = gSearchDevSN[i];
        }
        return Status::kOk;
    });
}

// ---- connect, disconnect, reset ----

ReturnStatus DEVICE_Disconnect() {
    // Answered before the boundary is entered, so a call from a host callback leaves the device
    // object as it is.
    if (OXV_API::InHostCallback()) return Status::kNotAllowedInCallback;
    // A disconnect releases the unit whatever its exchanges on the way answer (every one of a
    // lost unit's fails): its own status is the answer.
    return OXV_API::RunBoundary(
        []() -> ReturnStatus {
            // Having no device object counts as success. Disconnecting twice is therefore
            // harmless, and ConnectAndInitialize can disconnect without asking first.
            if (!link::DeviceExists()) return Status::kOk;
            // no new getter or data read reaches the object that goes
            cDataManager::MakeUnreachable();
            // The order matters: the object is first made unreachable, then the unit is released
            // through it, and only then is it destroyed. The status is kept in a local because the
            // object is gone by the time it is returned.
            const ReturnStatus status = link::Disconnect(*cDataManager::use());
            link::DestroyDevice();
            return status;
        },
        {}, OXV_API::FailedExchanges::BodyAnswers);
}
OXV_TWIN(ReturnStatus, Disconnect, DEVICE_Disconnect, (), ())

ReturnStatus ConnectAndInitialize(int deviceID, bool preset) {
    return OXV_API::RunOutsideCallback([&]() -> ReturnStatus {
        // Lives until the lambda returns, so it spans the whole sequence: dropping the old
        // connection, creating the object, connecting and presetting.
        const link::SetUpScope setUp;
        // The status is ignored on purpose: DEVICE_Disconnect destroys the old object even when
        // releasing the unit reports an error, so the new connection starts from a fresh one
        // either way.
        DEVICE_Disconnect();
        link::CreateDevice(false);
        if (!link::DeviceExists()) return Status::kMemoryAllocation;
        cDataManager& dm = *cDataManager::use();
        // The calibration object built by the connect takes the process-wide calibration mode.
        dm.SetCalibMode(GetCalibMode());
        // Must be made before the connect, so that a failed exchange in either the connect or the
        // preset is noticed. link::Preset gives no status that is looked at here, so its failures
        // show only through this watch.
        const OXV_API::ExchangeFailureWatch exchanges;
        ReturnStatus status = link::Connect(dm, deviceID, preset);
        if (status == Status::kOk && preset) {
            link::Preset(dm);
        }
        // Applies only when the connect itself reported success; otherwise its own status is
        // returned. The device object is not destroyed here, only disconnected, and the next
        // ConnectAndInitialize replaces it.
        if (status == Status::kOk && exchanges.Failed()) {
            // A connection set up from a lost or false reply is no connection: nothing stays
            // connected, and the next connect starts afresh.
            (void)link::Disconnect(dm);
            status = Status::kTransferError;
        }
        return status;
    });
}

ReturnStatus DEVICE_Connect(int deviceID) { return ConnectAndInitialize(deviceID, true); }
OXV_FORWARDER(DEVICE_Connect, ConnectAndInitialize)
OXV_TWIN(ReturnStatus, Connect, DEVICE_Connect, (int deviceID), (deviceID))

ReturnStatus DEVICE_Reset(int deviceID) {
    return OXV_API::RunOutsideCallback([&]() -> ReturnStatus {
        const link::SetUpScope setUp;
        // Unlike ConnectAndInitialize, this neither disconnects nor connects first: the reboot is
        // given just a device object and the device ID.
        link::CreateDevice(false);
        if (!link::DeviceExists()) return Status::kMemoryAllocation;
        return link::Reboot(*cDataManager::use(), deviceID);
    });
}
OXV_TWIN(ReturnStatus, ResetDevice, DEVICE_Reset, (int deviceID), (deviceID))

ReturnStatus ResetDeviceOnConnect(int deviceID, bool* resetDone) {
    return OXV_API::RunOutsideCallback([&]() -> ReturnStatus {
        const link::SetUpScope setUp;
        // Checked before CreateDevice, so a call with a null pointer does not create a device
        // object as a side effect.
        if (resetDone == nullptr) return Status::kParameterError;
        link::CreateDevice(false);
        if (!link::DeviceExists()) return Status::kMemoryAllocation;
        return link::ResetDeviceOnConnect(*cDataManager::use(), deviceID, resetDone);
    });
}

ReturnStatus SetSimMode() {
    return OXV_API::RunOutsideCallback([]() -> ReturnStatus {
        const link::SetUpScope setUp;
        // The argument true asks for the simulated device; the connect and reset functions pass
        // false.
        link::CreateDevice(true);
        return Status::kOk;
    });
}

// Answers kOk unconditionally, without a device object or a connection.
ReturnStatus POST_QueryStatus() { return Status::kOk; }

ReturnStatus DEVICE_POST_SetEnable(bool enable) {
    // A static member, so it can be set before any device object exists and keeps its value across
    // connects and disconnects.
    cDataManager::s_PostLevel = enable ? 1 : 0;
    return Status::kOk;
}

ReturnStatus DEVICE_POST_GetEnable(bool* enabled) {
    if (enabled == nullptr) return Status::kParameterError;
    *enabled = cDataManager::s_PostLevel != 0;
    return Status::kOk;
}

ReturnStatus DEVICE_AllowResetOnError(bool* allowed) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (allowed == nullptr) return Status::kParameterError;
        // A device object can exist without its product objects, and getProductDataManager() is
        // reached only once they are known to be there.
        if (!dm.HasProductObjects()) return Status::kNotConnected;
        return dm.getProductDataManager().AllowResetOnError(allowed);
    });
}

ReturnStatus DEVICE_SetAllocateConsumerBuffersAtConstruction(bool enable) {
    return RunGated([&](cDataManager& dm) { return link::SetAllocateConsumerBuffersAtConstruction(dm, enable); });
}
