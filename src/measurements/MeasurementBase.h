#pragma once

#include <cstdint>

#include "acquisition/IQConsumerInterface.h"
#include "dspl/infra/Vector.h"
#include "oxv/Types.h"

namespace OXV_API {

// What the current acquisition of a software measurement needs of the device.
struct MeasurementAcqSettings {
    double centerFreq = 0.0;      // Hz
    double iqBandwidth = 0.0;     // Hz
    std::int64_t numAcqs = 0;     // acquisitions of the whole measurement
    double acqSpan = 0.0;         // Hz
    double acqSampleRate = 0.0;   // IQ samples/s
    std::int64_t recordLength = 0;  // IQ samples
};

// A software measurement that the measurement manager runs on its thread, one IQ record per
// acquisition. Setup runs on the caller's thread inside MeasurementManager::Run; Reset inside
// MeasurementManager::Stop; the others on the manager's thread.
class MeasurementBase {
public:
    // Prepares the plan from the settings.
    virtual ReturnStatus Setup() = 0;
    // Undoes the device-side preparation.
    virtual ReturnStatus Reset() = 0;
    // Clears the results and goes to the first acquisition of the plan Setup installed; a
    // failure ends the measurement with its status.
    virtual ReturnStatus SetupForFirstAcqusition() = 0;
    virtual void SetupForNextAcqusition() = 0;
    virtual MeasurementAcqSettings GetAcqSettings() = 0;
    // Processes one IQ record.
    virtual ReturnStatus Apply(IQHeader header, DSPL::VecCplx32& record) = 0;
    virtual bool IsMeasCompleted() = 0;

    // Error reports of exception handlers: nothing is kept.
    static void LogError(const char*, const char*, int, const char*) {}

protected:
    MeasurementBase() = default;
    ~MeasurementBase() = default;
    MeasurementBase(const MeasurementBase&) = default;
    MeasurementBase& operator=(const MeasurementBase&) = default;
};

}  // namespace OXV_API
