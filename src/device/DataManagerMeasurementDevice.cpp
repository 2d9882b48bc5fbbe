/*
 * Passes each measurement-side request straight to the device object and returns its answer
 * unchanged. Nothing is checked, cached or locked on the way, so argument rules, status codes and
 * thread rules are those of the device object's operation with the same name. A change in
 * behaviour belongs there, since callers that use the device object directly would not see one
 * made here.
 */
#include "device/DataManagerMeasurementDevice.h"

#include "device/DataManager.h"

namespace OXV_API {

// The user and internal centre setters stay separate down to the device object; swapping the two
// would compile without complaint, as their signatures match.
ReturnStatus DataManagerMeasurementDevice::SetCenterFreqUser(double hz) { return _device.SetCenterFreqUser(hz); }
ReturnStatus DataManagerMeasurementDevice::SetCenterFreqInternal(double hz) {
    return _device.SetCenterFreqInternal(hz);
}
ReturnStatus DataManagerMeasurementDevice::GetCenterFreq(double* hz) { return _device.GetCenterFreq(hz); }
ReturnStatus DataManagerMeasurementDevice::SetIQBandwidth(double hz) { return _device.SetIQBandwidth(hz); }
ReturnStatus DataManagerMeasurementDevice::GetIQBandwidth(double* hz) { return _device.GetIQBandwidth(hz); }
ReturnStatus DataManagerMeasurementDevice::SetIQRecordLength(std::int64_t samples) {
    return _device.SetIQRecordLength(samples);
}
ReturnStatus DataManagerMeasurementDevice::GetIQRecordLength(std::int64_t* samples) {
    return _device.GetIQRecordLength(samples);
}
// Centre, bandwidth and record length travel in one call, so the device object can treat them as
// one change and answer through the single changed flag.
ReturnStatus DataManagerMeasurementDevice::SetTraceAcquisition(double centerFreq, double iqBandwidth,
                                                              std::int64_t recordLength, bool* changed) {
    return _device.SetTraceAcquisition(centerFreq, iqBandwidth, recordLength, changed);
}
// There is no status to return, so a caller cannot learn from this call whether ending the
// acquisition worked.
void DataManagerMeasurementDevice::EndTraceAcquisition() { _device.EndTraceAcquisition(); }
ReturnStatus DataManagerMeasurementDevice::Run(RunStartMode mode) { return _device.Run(mode); }
ReturnStatus DataManagerMeasurementDevice::Stop() { return _device.Stop(); }
ReturnStatus DataManagerMeasurementDevice::WaitForIQDataReady(int timeoutMs, bool* ready) {
    return _device.WaitForIQDataReady(timeoutMs, ready);
}
ReturnStatus DataManagerMeasurementDevice::GetIQHeader(IQHeader* header) { return _device.GetIQHeader(header); }
// The record is passed by reference, so the device object works on the caller's own vector and no
// copy is made here.
ReturnStatus DataManagerMeasurementDevice::GetIQData(DSPL::VecCplx32& record, int length) {
    return _device.GetIQData(record, length);
}
ReturnStatus DataManagerMeasurementDevice::FinishedIQData() { return _device.FinishedIQData(); }
ReturnStatus DataManagerMeasurementDevice::GetMinCenterFreq(double* hz) { return _device.GetMinCenterFreq(hz); }
ReturnStatus DataManagerMeasurementDevice::GetMaxCenterFreq(double* hz) { return _device.GetMaxCenterFreq(hz); }
ReturnStatus DataManagerMeasurementDevice::GetMaxSpan(double* hz) { return _device.GetMaxSpan(hz); }
ReturnStatus DataManagerMeasurementDevice::GetMaxIQSampleRate(double* rate) {
    return _device.GetMaxIQSampleRate(rate);
}
ReturnStatus DataManagerMeasurementDevice::SweptIQSetConfig(bool enable, sAutoSteppingInfo* info) {
    return _device.SweptIQSetConfig(enable, info);
}
ReturnStatus DataManagerMeasurementDevice::SweptIQGetSweepMode(SweptIQMode& mode) {
    return _device.SweptIQGetSweepMode(mode);
}

}  // namespace OXV_API
