// The device object's IQ-stream operations: thin forwards to the IQ stream consumer, with the
// current tuning handed over when a stream starts, and the IQ-block consumer's stream source.

#include <chrono>
#include <thread>

#include "acquisition/IQConsumer.h"
#include "base/LockDiscipline.h"
#include "device/DataManager.h"
#include "base/HostCallback.h"
#include "measurements/MeasurementManager.h"

namespace OXV_API {

namespace {

// The IQ-block consumer's record source: the device object's own IQ-stream operations, so the
// block path never re-enters the exported functions and their connection gate.
class DeviceIQStreamSource final : public IQStreamSource {
public:
    // Only a reference is stored, so the device object must outlive this source.
    explicit DeviceIQStreamSource(cDataManager& dm) : _dm(dm) {}
    ReturnStatus GetAcqParameters(double* bandwidth, double* sampleRate) override {
        return _dm.IQStreamGetAcqParameters(bandwidth, sampleRate);
    }
    ReturnStatus SetOutputConfiguration(int destination, int dataType) override {
        return _dm.IQStreamSetOutputConfiguration(destination, dataType);
    }
    // The block path has one size to give, so it goes in as both the minimum and the size of the
    // device operation.
    ReturnStatus SetIQDataBufferSize(int size) override { return _dm.IQStreamSetIQDataBufferSize(size, size); }
    ReturnStatus GetIQDataBufferSize(int* size) override { return _dm.IQStreamGetIQDataBufferSize(size); }
    ReturnStatus SetClientOutputLength(int milliseconds) override {
        return _dm.IQStreamSetClientOutputLength(milliseconds);
    }
    ReturnStatus Start() override { return _dm.IQStreamStart(); }
    ReturnStatus Stop() override { return _dm.IQStreamStop(); }
    // The device call fills a local record, and only the timestamp and the acquisition status are
    // handed on. When no samples came, info keeps what the caller had in it, so a poll that finds
    // nothing does not wipe the details of the previous block.
    ReturnStatus GetIQData(DSPL::Cplx32* buffer, int* samples, BlockInfo* info) override {
        IQSTRMIQINFO record{};
        const ReturnStatus status = _dm.IQStreamGetIQData(buffer, samples, &record);
        // The null test on samples has to come before the dereference: the device call answers a
        // null pointer with an error status, and control still reaches this line.
        if (info != nullptr && samples != nullptr && *samples > 0) {
            info->timestamp = record.timestamp;
            info->acqStatus = record.acqStatus;
        }
        return status;
    }
    ReturnStatus ClearAcqStatus() override { return _dm.IQStreamClearAcqStatus(); }

private:
    cDataManager& _dm;
};

}  // namespace

// The concrete class is local to this file, so callers get it through the interface. The caller
// owns the returned object, which refers to dm and must not be used after dm is gone.
std::unique_ptr<IQStreamSource> MakeDeviceIQStreamSource(cDataManager& dm) {
    return std::make_unique<DeviceIQStreamSource>(dm);
}

// Every step that can fail returns its own status before Start is reached, so the consumer starts
// only after the traces are ended, the owed settings applied and the parameters accepted. A
// reordering would let the stream take over a tuning that is about to change.
ReturnStatus cDataManager::IQStreamStart() {
    IQStreamConsumer& c = *_iqStreamConsumer;
    // A start while the stream is enabled reports success and changes nothing: a tuning altered
    // since then is not handed over until the stream has been stopped and started again.
    if (c.GetEnabled()) return Status::kOk;
    // The stream is of the caller's settings: a disabled spectrum's stepped acquisition ends,
    // what an operation or a trace step left on the instrument is applied, and the tuning
    // below is then the caller's.
    if (const ReturnStatus ended = _measurementManager->EndDisabledTraces(); ended != Status::kOk) return ended;
    if (const ReturnStatus owed = ApplyOwedSettings(); owed != Status::kOk) return owed;
    double referenceLevel = 0.0;
    double centre = 0.0;
    // This value stays in force when there is no hardware object; otherwise the hardware's own
    // digital IF replaces it below.
    double digitalIF = 28e6;
    {
        // The hold lasts to the end of this block, so that level, centre, IF and correction inputs
        // are read together as one tuning. It has ended by the time SetParameters and Start run.
        const auto hardware = HoldHardware();
        GetReferenceLevel(&referenceLevel);
        centre = Settings()->centerFreq;
        // The centre from the settings is the fallback for a missing hardware object; with one
        // present, its requested centre is asked for.
        if (_hw) _hw->GetRequestedCenterFreq(&centre);
        if (_hw) digitalIF = _hw->GetDigitalIFFreq();
        // the plan's equaliser is the channel correction of this tuning and signal path
        c.SetPlanCorrection(_hw ? IQStreamConsumer::CorrectionInputsOf(_hw->GetFreqSettings(), _hw->GetSignalPathSettings())
                                : IQStreamConsumer::CorrectionInputs{});
    }
    // The consumer must have its parameters before Start, and a refusal here leaves it unstarted.
    const ReturnStatus status =
        c.SetParameters(referenceLevel, centre, digitalIF, _deviceSettings.adcSamplingFreq, _totalPathGain);
    if (status != Status::kOk) return status;
    return c.Start();
}

// The status returned is that of the file recording, read after the stop so that it covers the end
// of the recording too. An error here therefore does not mean that the stream is still running.
ReturnStatus cDataManager::IQStreamStop() {
    _iqStreamConsumer->Stop();
    return _iqStreamConsumer->FileWriteStatus();
}

// Accepts a call only from the consumer's file output thread; from another thread the stream is
// left alone and an error comes back. Since the stop is merely requested at this point, kOk does
// not mean that the stream has ended, and no file status is given, unlike in IQStreamStop.
ReturnStatus cDataManager::IQStreamStopFromCallback() {
    if (!_iqStreamConsumer->OnFileOutputThread()) return Status::kNotAllowedInCallback;
    _iqStreamConsumer->Stop();  // on its own thread: only requests the stop
    return Status::kOk;
}

// The flag is written even when the status is an error, so after a failed recording a caller can
// get both a valid flag and the failure.
ReturnStatus cDataManager::IQStreamGetEnabled(bool* enabled) {
    if (enabled == nullptr) return Status::kParameterError;
    *enabled = _iqStreamConsumer->GetEnabled();
    // a recording that failed says so until the next start
    return _iqStreamConsumer->FileWriteStatus();
}

// The ADC rate is handed over with each bandwidth, so the consumer has the current rate before a
// start passes it again. kOk says only that the values were handed on, not that the bandwidth is a
// valid one.
ReturnStatus cDataManager::IQStreamSetAcqBW(double hz) {
    _iqStreamConsumer->SetAcqBW(hz);
    _iqStreamConsumer->SetAdcSampleRate(_deviceSettings.adcSamplingFreq);
    return Status::kOk;
}

// Both results are required: if one pointer is null, neither is written.
ReturnStatus cDataManager::IQStreamGetMinMaxAcqBandwidth(double* minimum, double* maximum) {
    if (minimum == nullptr || maximum == nullptr) return Status::kParameterError;
    return _iqStreamConsumer->GetMinMaxAcqBandwidth(minimum, maximum);
}

// The answer comes back through a double, not a bool, and the status is the consumer's own.
ReturnStatus cDataManager::IQStreamGetIsValidAcqBandwidth(double hz, double* valid) {
    if (valid == nullptr) return Status::kParameterError;
    return _iqStreamConsumer->GetIsValidAcqBandwidth(hz, valid);
}

ReturnStatus cDataManager::IQStreamGetAcqParameters(double* bandwidth, double* sampleRate) {
    return _iqStreamConsumer->GetAcqParameters(bandwidth, sampleRate);
}

// The call goes to the class and not to the consumer object, so the length, in seconds, is not a
// setting of this device object's consumer alone. The output buffer length below works the same
// way.
ReturnStatus cDataManager::IQStreamSetInputBufferTimeLength(double seconds) {
    return IQStreamConsumer::SetInputBufferTimeLength(seconds);
}

ReturnStatus cDataManager::IQStreamGetInputBufferTimeLength(double* seconds) {
    if (seconds == nullptr) return Status::kParameterError;
    *seconds = IQStreamConsumer::GetInputBufferTimeLength();
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamSetOutputBufferTimeLength(double seconds) {
    return IQStreamConsumer::SetOutputBufferTimeLength(seconds);
}

ReturnStatus cDataManager::IQStreamGetOutputBufferTimeLength(double* seconds) {
    if (seconds == nullptr) return Status::kParameterError;
    *seconds = IQStreamConsumer::GetOutputBufferTimeLength();
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamSetEnableEQ(bool enable) {
    _iqStreamConsumer->SetEnableChannelCorrection(enable);
    return Status::kOk;
}

// The caller passes the address of a pointer and gets an array's address back, not a copy in a
// buffer of its own.
ReturnStatus cDataManager::IQStreamGetEQCoefficients(int* count, DSPL::Cplx32** coefficients) {
    return _iqStreamConsumer->GetChannelCorrectionCoefficients(count, coefficients);
}

ReturnStatus cDataManager::IQStreamApplyEQ_ExternalData(int count, DSPL::Cplx32* data, bool reset, double* delay) {
    return _iqStreamConsumer->ApplyEQ_ExternalData(count, data, reset, delay);
}

ReturnStatus cDataManager::IQStreamSetOutputConfiguration(int destination, int dataType) {
    return _iqStreamConsumer->SetOutputConfiguration(destination, dataType);
}

// The whole path goes in as the consumer's second argument, and null is refused before the
// consumer is reached.
ReturnStatus cDataManager::IQStreamSetDiskFilename(const wchar_t* path) {
    if (path == nullptr) return Status::kParameterError;
    return _iqStreamConsumer->SetDiskFilename(L"", path);
}

ReturnStatus cDataManager::IQStreamSetDiskFilenameSuffix(int mode) { return _iqStreamConsumer->SetDiskFilenameSuffix(mode); }

ReturnStatus cDataManager::IQStreamSetDiskFileLength(int milliseconds) {
    return _iqStreamConsumer->SetDiskFileLength(milliseconds);
}

ReturnStatus cDataManager::IQStreamSetClientOutputLength(int milliseconds) {
    return _iqStreamConsumer->SetClientOutputLength(milliseconds);
}

ReturnStatus cDataManager::IQStreamSetClientOutputSamples(std::uint64_t samples) {
    return _iqStreamConsumer->SetClientOutputSamples(samples);
}

ReturnStatus cDataManager::IQStreamSetDiskFileWriteStatusCallback(void (*callback)(bool)) {
    return _iqStreamConsumer->SetDiskFileWriteStatusCallback(callback);
}

// The minimum and the size are separate here, while the block consumer's source passes one number
// for both.
ReturnStatus cDataManager::IQStreamSetIQDataBufferSize(int minimum, int size) {
    return _iqStreamConsumer->SetClientOutputSize(minimum, size);
}

ReturnStatus cDataManager::IQStreamGetIQDataBufferSize(int* size) {
    if (size == nullptr) return Status::kParameterError;
    *size = _iqStreamConsumer->GetClientBufferSize();
    return Status::kOk;
}

// The count is output only: its incoming value is not read, and it is set to what the consumer
// delivered. No data is not an error, so callers must test the count and not just the status, as
// the block consumer's source does.
ReturnStatus cDataManager::IQStreamGetIQData(void* out, int* count, IQSTRMIQINFO* info) {
    if (out == nullptr || count == nullptr) return Status::kParameterError;
    *count = _iqStreamConsumer->GetIQData(out, info);
    return Status::kOk;
}

// Polls until data is ready, the consumer reports an error or the time is up. Running out of time
// returns kOk with ready false, so the status alone does not tell that data is there. A timeout of
// 0 or less looks once and returns without sleeping.
ReturnStatus cDataManager::IQStreamWaitForIQDataReady(int timeoutMs, bool* ready) {
    if (ready == nullptr) return Status::kParameterError;
    *ready = false;
    IQStreamConsumer& c = *_iqStreamConsumer;
    if (!c.GetEnabled()) return Status::kIQStreamNotEnabled;
    // A negative timeout counts as 0, so -5 gives an end of now. The steady clock keeps a change
    // of the system time from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        *ready = c.GetIQDataReady();
        // The error is passed on even when data is ready, so ready can be true together with an
        // error status.
        const ReturnStatus error = c.GetErrorCode();
        if (*ready || error != 0) return error;
        // The time is tested after the look at the consumer, so there is at least one look, and
        // data that arrives during the last sleep is still found.
        if (timeoutMs < 1 || std::chrono::steady_clock::now() >= end) return Status::kOk;
        // The sleep keeps the loop from occupying a processor core; in return, data may be noticed
        // a millisecond or more after it is ready.
        wait::Sleep(std::chrono::milliseconds(1));
    }
}

ReturnStatus cDataManager::IQStreamGetFileInfo(IQSTRMFILEINFO* info) {
    if (info == nullptr) return Status::kParameterError;
    _iqStreamConsumer->GetFileInfo(info);
    return Status::kOk;
}

// The flags are requested first and the recording's status is returned after them, so an error
// status does not mean that they were skipped.
ReturnStatus cDataManager::IQStreamGetDiskFileWriteStatus(bool* complete, bool* writing) {
    _iqStreamConsumer->GetDiskFileWriteStatus(complete, writing);
    return _iqStreamConsumer->FileWriteStatus();
}

ReturnStatus cDataManager::IQStreamClearAcqStatus() {
    _iqStreamConsumer->ClearAcqStatus();
    return Status::kOk;
}

// The pointer is untyped: the caller has to cast it according to the kind it asked for. kOk means
// only that info was written.
ReturnStatus cDataManager::IQStreamGetAcqInfo(int kind, void** info) {
    if (info == nullptr) return Status::kParameterError;
    *info = _iqStreamConsumer->GetAcqInfo(kind);
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamSetProcessingEnabled(bool enable) {
    _iqStreamConsumer->SetProcessingEnabled(enable);
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamGetProcessingEnabled(bool* enabled) {
    if (enabled == nullptr) return Status::kParameterError;
    *enabled = _iqStreamConsumer->ProcessingEnabledReported();
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamGetProcessingReady(bool* ready) {
    if (ready == nullptr) return Status::kParameterError;
    *ready = _iqStreamConsumer->ProcessingReadyReported();
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamStartEmptyingBuffersProcess() {
    _iqStreamConsumer->StartEmptyingBuffersProcess();
    return Status::kOk;
}

// Sets the consumer's atomic flag and returns at once, without waiting for a running stream to act
// on it.
ReturnStatus cDataManager::IQStreamSetOutputEnabled(bool enable) {
    _iqStreamConsumer->outputEnabled = enable;
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamGetOutputEnabled(bool* enabled) {
    if (enabled == nullptr) return Status::kParameterError;
    *enabled = _iqStreamConsumer->outputEnabled.load();
    return Status::kOk;
}

// Nothing is emptied by this call itself: it raises a request for the consumer, so samples may
// still be in the buffer on return.
ReturnStatus cDataManager::IQStreamClearOutputBuffer() {
    _iqStreamConsumer->clearOutputRequested = true;
    return Status::kOk;
}

// The value is stored in milliseconds exactly as given.
ReturnStatus cDataManager::IQStreamSetThreadSleepControl(int milliseconds) {
    _iqStreamConsumer->threadSleepMs = milliseconds;
    return Status::kOk;
}

ReturnStatus cDataManager::IQStreamSetFileWriteFirstBlockSkip(bool skip) {
    _iqStreamConsumer->fileWriteFirstBlockSkip = skip;
    return Status::kOk;
}

}  // namespace OXV_API
