#pragma once

#include <cstdint>

#include "acquisition/IQConsumerInterface.h"
#include "interfaces/ProductTypes.h"
#include "dspl/infra/Vector.h"
#include "oxv/Types.h"

namespace OXV_API {

struct sAutoSteppingInfo;

// Marks the measurement thread for as long as it lives: its data reads (WaitForIQDataReady,
// GetIQHeader, GetIQData) wait, bounded, for the device's data gate that a caller's read may
// hold, instead of answering 303 "Data Not Ready" at once as a caller's read does; a trace
// would otherwise end on another thread's poll. Not nestable across threads: it marks only the
// thread that makes it.
class DataGateWaitScope {
public:
    DataGateWaitScope();
    ~DataGateWaitScope();
    DataGateWaitScope(const DataGateWaitScope&) = delete;
    DataGateWaitScope& operator=(const DataGateWaitScope&) = delete;
    // Whether the calling thread is marked.
    static bool Active();
};

// The device operations the measurement manager and the spectrum measurement use: the device
// object in the library (DataManagerMeasurementDevice), a double in the tests. Called from the
// callers' threads and the manager's thread, never both at once for one measurement (see
// MeasurementManager.h).
class MeasurementDevice {
public:
    virtual ~MeasurementDevice() = default;
    virtual ReturnStatus SetCenterFreqUser(double hz) = 0;
    virtual ReturnStatus SetCenterFreqInternal(double hz) = 0;
    virtual ReturnStatus GetCenterFreq(double* hz) = 0;
    virtual ReturnStatus SetIQBandwidth(double hz) = 0;
    virtual ReturnStatus GetIQBandwidth(double* hz) = 0;
    virtual ReturnStatus SetIQRecordLength(std::int64_t samples) = 0;
    virtual ReturnStatus GetIQRecordLength(std::int64_t* samples) = 0;
    // A trace's own acquisition (centre, IQ bandwidth, record length): the plain runs acquire
    // at it until it ends, while the caller's settings and their getters stay as the caller
    // set them. `changed` (may be null) tells whether it differs from the one in force.
    virtual ReturnStatus SetTraceAcquisition(double centerFreq, double iqBandwidth, std::int64_t recordLength,
                                             bool* changed) = 0;
    virtual void EndTraceAcquisition() = 0;
    virtual ReturnStatus Run(RunStartMode mode) = 0;
    virtual ReturnStatus Stop() = 0;
    virtual ReturnStatus WaitForIQDataReady(int timeoutMs, bool* ready) = 0;
    virtual ReturnStatus GetIQHeader(IQHeader* header) = 0;
    virtual ReturnStatus GetIQData(DSPL::VecCplx32& record, int length) = 0;
    virtual ReturnStatus FinishedIQData() = 0;
    virtual ReturnStatus GetMinCenterFreq(double* hz) = 0;
    virtual ReturnStatus GetMaxCenterFreq(double* hz) = 0;
    virtual ReturnStatus GetMaxSpan(double* hz) = 0;
    virtual ReturnStatus GetMaxIQSampleRate(double* rate) = 0;
    virtual ReturnStatus SweptIQSetConfig(bool enable, sAutoSteppingInfo* info) = 0;
    virtual ReturnStatus SweptIQGetSweepMode(SweptIQMode& mode) = 0;
};

}  // namespace OXV_API
