#pragma once

#include <memory>

#include "interfaces/CalibrationBase.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/DiagnosticsBase.h"

namespace OXV_API {

class cDataManager;

// The least product objects that let a connect and a run proceed where the real object comes
// with a later part of the library: they give neutral answers (no correction, no alignment
// data) and 9901 "Command is not supported by this instrument." for their own operations.
// The device object builds them in InitializeProduct until the real ones replace them.

// Self tests: none available.
class NeutralDiagnostics final : public DiagnosticsBase {
public:
    NeutralDiagnostics(DataManagerBase& dataManager, RFControlBase& rf) : DiagnosticsBase(dataManager, rf) {}
    ReturnStatus EST_RunTest(TestID, TestStatus* status) override;
    ReturnStatus EST_QueryStatus(TestID, TestStatus* status, char* text) override;
    ReturnStatus EST_StartNewTestSet(const char*) override { return Status::kNotSupported; }
    ReturnStatus EST_RunPOST(POSTMode) override { return Status::kNotSupported; }
    bool EST_GetPOSTSuccess() override { return false; }
    double EST_readADCPower(std::int64_t, bool* ok) override;
    void EST_SetAllDefaultLimits() override {}
    void EST_SetTestLimit(TestID, std::int32_t, double) override {}
    void EST_GetTestLimit(TestID, std::int32_t, double* value) override;
    void EST_SaveTestLimits(const char*) override {}
    ReturnStatus EST_LoadTestLimits(const char*) override { return Status::kNotSupported; }
    const char* EST_GetTestName(TestID) override { return ""; }
};

// Calibration constants: none stored (total path gain 0 dB, every constant absent).
class NeutralCalibConstants final : public CalibrationBaseConstants {
public:
    ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t* count) override;
};

// Calibration without data: no channel correction, no alignment (its steps answer 9901).
class NeutralCalibration final : public CalibrationBase {
public:
    NeutralCalibration(DataManagerBase& dataManager, RFControlBase& rf, cHW& hw, cUSBControlBase& usb);
    CalibrationBaseConstants* GetCalibConstants() override { return &_constants; }
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override { return Status::kNotSupported; }
    ReturnStatus SetChannelCorrectionExternalGain(double) override { return Status::kNotSupported; }

private:
    NeutralCalibConstants _constants;
};


}  // namespace OXV_API
