// The least product objects (see NeutralProductObjects.h).

#include "device/NeutralProductObjects.h"

#include "acquisition/IQConsumerInterface.h"

namespace OXV_API {

namespace {
// Stands in for the IQ-block consumer, which the neutral calibration never asks anything.
class NoIQConsumer final : public IQConsumerInterface {};
// Static storage keeps the reference handed to CalibrationBase valid however long a calibration
// object lives; the instance has no state, so all of them can share it.
NoIQConsumer g_noIQConsumer;
}  // namespace

ReturnStatus NeutralDiagnostics::EST_RunTest(TestID, TestStatus* status) {
    if (status != nullptr) {
        *status = kTestNotAvailable;
    }
    return Status::kNotSupported;
}

ReturnStatus NeutralDiagnostics::EST_QueryStatus(TestID, TestStatus* status, char* text) {
    // The result pointer is optional; when given, it is written even though the call itself
    // reports failure.
    if (status != nullptr) {
        *status = kTestNotAvailable;
    }
    if (text != nullptr) {
        // Writes one byte only, so the smallest buffer will do and the caller never reads stale
        // text.
        text[0] = '\0';
    }
    return Status::kNotSupported;
}

double NeutralDiagnostics::EST_readADCPower(std::int64_t, bool* ok) {
    // The flag is what tells this 0.0 from a measured power of 0.0.
    if (ok != nullptr) {
        *ok = false;
    }
    return 0.0;
}

void NeutralDiagnostics::EST_GetTestLimit(TestID, std::int32_t, double* value) {
    if (value != nullptr) {
        *value = 0.0;
    }
}

ReturnStatus NeutralCalibConstants::GetCalibConstantFilesVersion(char**, char**, std::int32_t* count) {
    // A count of 0 tells the caller to read no versions; the two string outputs stay untouched.
    if (count != nullptr) {
        *count = 0;
    }
    return Status::kNotSupported;
}

NeutralCalibration::NeutralCalibration(DataManagerBase& dataManager, RFControlBase& rf, cHW& hw, cUSBControlBase& usb)
    : CalibrationBase(dataManager, rf, hw, usb, g_noIQConsumer) {}

}  // namespace OXV_API
