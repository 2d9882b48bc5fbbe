#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "interfaces/ProductTypes.h"
#include "oxv/Types.h"

namespace OXV_API {

class DataManagerBase;
class RFControlBase;

// The product self tests: runs a numbered hardware self test, keeps each test's last status
// and text, runs the power-on self test and holds test limits. The device object builds one
// per connection with the product objects; the exported EST_ functions forward to the slot of
// the same name. Every product implements every operation.
//
// Threads: tests run on the caller's thread and use the device object's run and stop; no lock
// of its own.
class DiagnosticsBase {
public:
    // Five limits per test.
    using TestLimits = std::array<double, 5>;

    DiagnosticsBase(DataManagerBase& dataManager, RFControlBase& rf) : _dataManager(dataManager), _rf(rf) {}
    virtual ~DiagnosticsBase() = default;
    DiagnosticsBase(const DiagnosticsBase&) = delete;
    DiagnosticsBase& operator=(const DiagnosticsBase&) = delete;

    virtual ReturnStatus EST_RunTest(TestID id, TestStatus* status) = 0;
    virtual ReturnStatus EST_QueryStatus(TestID id, TestStatus* status, char* text) = 0;
    virtual ReturnStatus EST_StartNewTestSet(const char* name) = 0;
    virtual ReturnStatus EST_RunPOST(POSTMode mode) = 0;
    virtual bool EST_GetPOSTSuccess() = 0;
    virtual double EST_readADCPower(std::int64_t sampleCount, bool* ok) = 0;
    virtual void EST_SetAllDefaultLimits() = 0;
    virtual void EST_SetTestLimit(TestID id, std::int32_t index, double value) = 0;
    virtual void EST_GetTestLimit(TestID id, std::int32_t index, double* value) = 0;
    virtual void EST_SaveTestLimits(const char* path) = 0;
    virtual ReturnStatus EST_LoadTestLimits(const char* path) = 0;
    virtual const char* EST_GetTestName(TestID id) = 0;

protected:
    DataManagerBase& _dataManager;
    RFControlBase& _rf;
    std::map<TestID, TestLimits> _testLimits;
};

}  // namespace OXV_API
