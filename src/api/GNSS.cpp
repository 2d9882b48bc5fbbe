// GNSS_ family: the receiver through the device object's driver, the aux monitor's GNSS text
// and 1PPS stamps, and the GNSS handler.

#include <cstring>
#include <source_location>

#include "api/Boundary.h"
#include "oxv/GNSS.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
namespace Status = OXV_API::Status;

// The purge, the text read and the 1PPS read all use this stream, so GNSS_ClearNavMessageData
// empties the same one that GNSS_GetNavMessageData reads.
constexpr int kHostStream = 0;

// 106 "GNSS Not Installed" where the hardware model has no receiver.
ReturnStatus GNSS_CheckInstalled(cDataManager& dm) {
    // This asks the device object on each call and keeps no state here.
    return dm.GNSS_HwInstalled() ? Status::kOk : Status::kGnssNotInstalled;
}

// Installed, then 107 "GNSS Not Enabled" while the receiver is off.
ReturnStatus GNSS_CheckEnabled(cDataManager& dm) {
    // The installed test comes first, so a model without a receiver answers 106 rather than 107.
    const ReturnStatus installed = GNSS_CheckInstalled(dm);
    if (installed != Status::kOk) return installed;
    bool enabled = false;
    // The status of this query is not looked at. The flag starts as false, so a query that leaves
    // it alone counts as not enabled.
    dm.GNSS_GetEnable(&enabled);
    return enabled ? Status::kOk : Status::kGnssNotEnabled;
}

// A gated body behind one of the two checks.
template <typename Check, typename Body>
ReturnStatus RunChecked(Check check, Body&& body, OXV_API::ExportClass bound = {}) {
    return RunGated(
        [&](cDataManager& dm) -> ReturnStatus {
            // The check runs before the body, so a body behind RunChecked cannot set its outputs
            // first. Functions that must clear an output even when the check fails use RunGated
            // and call the check themselves.
            const ReturnStatus status = check(dm);
            if (status != Status::kOk) return status;
            return body(dm);
        },
        bound);
}

}  // namespace

ReturnStatus GNSS_GetHwInstalled(bool* installed) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (installed == nullptr) return Status::kParameterError;
        *installed = dm.GNSS_HwInstalled();
        return Status::kOk;
    });
}

ReturnStatus GNSS_GetEnable(bool* enable) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (enable == nullptr) return Status::kParameterError;
        *enable = false;
        // The output is already false at this point, so a caller that gets 106 also reads a
        // defined value.
        const ReturnStatus installed = GNSS_CheckInstalled(dm);
        if (installed != Status::kOk) return installed;
        return dm.GNSS_GetEnable(enable);
    });
}

ReturnStatus GNSS_ClearNavMessageData() {
    return RunChecked(GNSS_CheckInstalled, [](cDataManager& dm) -> ReturnStatus {
        // The reset is raised and then released, and the purge follows last so that text queued up
        // to then is dropped from the host's stream. The returned status is that of the purge
        // alone.
        dm.GNSS_ResetIO(true);
        dm.GNSS_ResetIO(false);
        return dm.PurgeGNSSData(kHostStream);
    });
}

ReturnStatus GNSS_SetEnable(bool enable) {
    return RunChecked(GNSS_CheckInstalled, [&](cDataManager& dm) -> ReturnStatus {
        // Runs for switching off as well as on, so text from the earlier state is not read
        // afterwards. It is an exported function called from inside a gated body, so the gate is
        // entered a second time on the same thread. Its status is ignored and the switch is
        // attempted either way.
        GNSS_ClearNavMessageData();
        return dm.GNSS_SetEnable(enable);
    });
}

ReturnStatus GNSS_ResetIO(bool reset) {
    // Sets the level and leaves it there. A caller that passes true must call again with false to
    // end the reset, as GNSS_ClearNavMessageData does.
    return RunChecked(GNSS_CheckInstalled, [&](cDataManager& dm) { return dm.GNSS_ResetIO(reset); });
}

ReturnStatus GNSS_SetAntennaPower(bool powered) {
    return RunChecked(GNSS_CheckInstalled, [&](cDataManager& dm) { return dm.GNSS_SetAntennaPower(powered); });
}

ReturnStatus GNSS_GetAntennaPower(bool* powered) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (powered == nullptr) return Status::kParameterError;
        *powered = false;
        // As in GNSS_GetEnable, the output is cleared before the check, so it reads false when no
        // receiver is installed.
        const ReturnStatus installed = GNSS_CheckInstalled(dm);
        if (installed != Status::kOk) return installed;
        return dm.GNSS_GetAntennaPower(powered);
    });
}

ReturnStatus GNSS_SendControlMessage(char* message, uint32_t timeoutUsec) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (message == nullptr) return Status::kParameterError;
        // A message can only go to a receiver that is switched on, so this asks for enabled and
        // not just installed.
        const ReturnStatus enabled = GNSS_CheckEnabled(dm);
        if (enabled != Status::kOk) return enabled;
        return dm.GNSS_SendControlMessage(message, timeoutUsec);
    });
}

ReturnStatus GNSS_RetrieveDataMessage(char* buffer, int bufferSize, uint32_t timeoutUsec) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // At least one byte is needed, because the terminator is written before anything else.
        if (buffer == nullptr || bufferSize < 1) return Status::kParameterError;
        // The buffer holds an empty string from here on, so it can be read as text even when the
        // call ends with 106 or 107.
        buffer[0] = '\0';
        const ReturnStatus enabled = GNSS_CheckEnabled(dm);
        if (enabled != Status::kOk) return enabled;
        return dm.GNSS_RetrieveDataMessage(buffer, bufferSize, timeoutUsec);
    });
}

ReturnStatus GNSS_SetSatSystem(GNSS_SATSYS satSystem) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Accepts 1 to 5. The value 0 cannot be set; it is what GNSS_GetSatSystem leaves in its
        // output when a check fails.
        if (satSystem < 1 || satSystem > 5) return Status::kParameterError;
        const ReturnStatus enabled = GNSS_CheckEnabled(dm);
        if (enabled != Status::kOk) return enabled;
        return dm.GNSS_SetSatSystem(satSystem);
    });
}

ReturnStatus GNSS_GetSatSystem(GNSS_SATSYS* satSystem) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (satSystem == nullptr) return Status::kParameterError;
        *satSystem = 0;
        const ReturnStatus enabled = GNSS_CheckEnabled(dm);
        if (enabled != Status::kOk) return enabled;
        return dm.GNSS_GetSatSystem(satSystem);
    });
}

// The text is not copied: on success the caller gets a pointer into the buffer that ReadGNSSData
// handed out and does not own it. A failure after the argument check leaves a length of 0 and a
// null pointer.
ReturnStatus GNSS_GetNavMessageData(int* msgLen, const char** message) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (msgLen == nullptr || message == nullptr) return Status::kParameterError;
        *msgLen = 0;
        *message = nullptr;
        const ReturnStatus enabled = GNSS_CheckEnabled(dm);
        if (enabled != Status::kOk) return enabled;
        AUX_DATA_GNSSMessage* buffer = nullptr;
        const ReturnStatus status = dm.ReadGNSSData(&buffer, kHostStream);
        if (status != Status::kOk) return status;
        // The last byte is forced to zero so that strlen stops inside the array. Text that fills
        // the whole array loses its last character.
        buffer->message[AUX_DATA_GNSS_TEXT_LEN - 1] = '\0';
        *msgLen = static_cast<int>(std::strlen(buffer->message));
        *message = buffer->message;
        return Status::kOk;
    });
}

ReturnStatus GNSS_Get1PPSTimestamp(bool* isValid, uint64_t* timestamp1PPS) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (isValid == nullptr || timestamp1PPS == nullptr) return Status::kParameterError;
        *isValid = false;
        *timestamp1PPS = 0;
        const ReturnStatus enabled = GNSS_CheckEnabled(dm);
        if (enabled != Status::kOk) return enabled;
        AUX_DATA_GNSSTimeStamp pulse{};
        // A successful read can still carry a stamp that is not valid. The call then returns OK
        // with isValid false and the time set to 0, so callers must test the flag and not the
        // status alone.
        const ReturnStatus status = dm.ReadGNSSTimeStamp(&pulse, kHostStream);
        if (status != Status::kOk) return status;
        *isValid = pulse.valid;
        *timestamp1PPS = pulse.valid ? pulse.timestamp : 0;
        return Status::kOk;
    });
}

ReturnStatus GNSS_GetStatusRxLock(bool* locked) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (locked == nullptr) return Status::kParameterError;
        // Neither check of the receiver is made here, so the answer for a missing or disabled one
        // comes from the device object.
        return dm.GNSS_GetStatusRxLock(locked);
    });
}

ReturnStatus GNSS_SetDataExternalNavMessage(const char* message) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (message == nullptr) return Status::kParameterError;
        return dm.GNSS_SetDataExternalNavMessage(message);
    });
}

ReturnStatus GNSS_SetEnableDebugOutput(int level, const char* outputPath) {
    // The path is passed on without a null test, unlike the message pointers above.
    return RunGated([&](cDataManager& dm) { return dm.GNSS_SetEnableDebugOutput(level, outputPath); });
}

// In these lines the expression is written against names the macro supplies: dm in both kinds,
// value in a setter and out in a getter. The second argument gives the type of the exported
// parameter.
OXV_GATED_SETTER(GNSS_SetEnableOutputNavMessages, int, dm.GNSS_SetEnableOutputNavMessages(value))
OXV_GATED_GETTER(GNSS_GetEnableOutputNavMessages, int, dm.GNSS_GetEnableOutputNavMessages(out))
OXV_GATED_SETTER(GNSS_SetEnableAllNavMessagesInDataStream, bool, dm.GNSS_SetEnableAllNavMessagesInDataStream(value))
OXV_GATED_GETTER(GNSS_GetEnableAllNavMessagesInDataStream, bool, dm.GNSS_GetEnableAllNavMessagesInDataStream(out))
OXV_GATED_SETTER(GNSS_SetSyncPPSNMEA, bool, dm.GNSS_SetSyncPPSNMEA(value))

ReturnStatus GNSS_QueryRxFirmwareVersion() {
    // The version itself is not returned here; the caller gets only the status of the query.
    return RunGated([](cDataManager& dm) { return dm.GNSS_QueryRxFirmwareVersion(); });
}
