/*
 * Lets measurement code drive the device object through the abstract MeasurementDevice interface,
 * without depending on the device class itself. Calls arrive through the virtual methods and go on
 * to the one device object given at construction. The adapter has no other state, so several of
 * them on the same device object act on the same settings and acquisition.
 */
#pragma once

#include "measurements/MeasurementDevice.h"

namespace OXV_API {

// A declaration is enough because only a reference is held here; the source file includes the full
// class for the calls.
class cDataManager;

// The device object as a MeasurementDevice (plain forwards).
class DataManagerMeasurementDevice final : public MeasurementDevice {
public:
    // The device object is not owned and must outlive the adapter.
    explicit DataManagerMeasurementDevice(cDataManager& device) : _device(device) {}
    ReturnStatus SetCenterFreqUser(double hz) override;
    ReturnStatus SetCenterFreqInternal(double hz) override;
    ReturnStatus GetCenterFreq(double* hz) override;
    ReturnStatus SetIQBandwidth(double hz) override;
    ReturnStatus GetIQBandwidth(double* hz) override;
    ReturnStatus SetIQRecordLength(std::int64_t samples) override;
    ReturnStatus GetIQRecordLength(std::int64_t* samples) override;
    ReturnStatus SetTraceAcquisition(double centerFreq, double iqBandwidth, std::int64_t recordLength,
                                     bool* changed) override;
    void EndTraceAcquisition() override;
    ReturnStatus Run(RunStartMode mode) override;
    ReturnStatus Stop() override;
    ReturnStatus WaitForIQDataReady(int timeoutMs, bool* ready) override;
    ReturnStatus GetIQHeader(IQHeader* header) override;
    ReturnStatus GetIQData(DSPL::VecCplx32& record, int length) override;
    ReturnStatus FinishedIQData() override;
    ReturnStatus GetMinCenterFreq(double* hz) override;
    ReturnStatus GetMaxCenterFreq(double* hz) override;
    ReturnStatus GetMaxSpan(double* hz) override;
    ReturnStatus GetMaxIQSampleRate(double* rate) override;
    ReturnStatus SweptIQSetConfig(bool enable, sAutoSteppingInfo* info) override;
    ReturnStatus SweptIQGetSweepMode(SweptIQMode& mode) override;

private:
    // Being a reference, it is bound once: the adapter cannot be pointed at another device object
    // or assigned to.
    cDataManager& _device;
};

}  // namespace OXV_API
