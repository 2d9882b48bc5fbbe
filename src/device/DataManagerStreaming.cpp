// The device object's IF streaming, IF file recording and playback bookkeeping operations:
// thin forwards to the IF stream consumer, and the view of the device the stream's file
// headers are filled from.

#include <cstdio>

#include "base/HostCallback.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "acquisition/DataFrame.h"
#include "device/DataManager.h"
#include "dspl/infra/Vector.h"

namespace OXV_API {

namespace {
constexpr ReturnStatus kNotWithoutHardware = 3105;  // "Operation not allowed when not connected to hardware"

std::string VersionText(std::uint8_t major, std::uint8_t minor) {
    char text[16];
    std::snprintf(text, sizeof text, "V%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return text;
}
}  // namespace

// ---- IF stream and IF file recording ----

ReturnStatus cDataManager::StartStreamADCToDisk() {
    if (GetPlaybackMode()) return kNotWithoutHardware;
    // The consumer keeps its own trigger mode; bring it up to date while it is idle.
    _fileConsumer->SetTriggerMode(Settings()->triggerMode);
    // the recording is of the caller's settings: what an operation moved is applied first
    if (const ReturnStatus owed = ApplyOwedSettings(); owed != Status::kOk) return owed;
    return _fileConsumer->StartStreaming();
}

ReturnStatus cDataManager::StopStreamADCToDisk() {
    // 0, or the failure that ended the recording (told until the next start)
    return _fileConsumer->StopStreaming();
}

ReturnStatus cDataManager::StopStreamADCToDiskFromCallback() {
    if (!_fileConsumer->OnWriterThread()) return Status::kNotAllowedInCallback;
    return _fileConsumer->StopStreaming();
}

ReturnStatus cDataManager::SetStreamADCToDiskEnabled(bool enabled) {
    return enabled ? StartStreamADCToDisk() : StopStreamADCToDisk();
}

ReturnStatus cDataManager::SetStreamADCToDiskPath(const char* path) { return _fileConsumer->SetPath(path); }

ReturnStatus cDataManager::SetStreamADCToDiskFilenameBase(const char* name) {
    return _fileConsumer->SetBaseFileName(name);
}

ReturnStatus cDataManager::SetStreamADCToDiskFilenameSuffix(int mode) { return _fileConsumer->SetFilenameSuffix(mode); }

ReturnStatus cDataManager::SetStreamADCToDiskMaxTime(std::int64_t milliseconds) {
    return _fileConsumer->SetMaximumRecordTime(milliseconds);
}

ReturnStatus cDataManager::SetStreamADCToDiskMode(int mode) { return _fileConsumer->SetStreamingMode(mode); }

ReturnStatus cDataManager::SetStreamADCToDiskMaxFileCount(int count) {
    return _fileConsumer->SetMaximumAutoSaveFileCount(count);
}

ReturnStatus cDataManager::RegisterStreamADCStateChangeCallback(void (*callback)(bool)) {
    return _fileConsumer->RegisterStreamADCStateChangeCallback(callback);
}

ReturnStatus cDataManager::IFSTREAM_SetOutputConfiguration(IFSOUTDEST destination) {
    return _fileConsumer->SetOutputConfiguration(destination);
}

ReturnStatus cDataManager::GetStreamADCToDiskActive(bool* active) {
    if (active == nullptr) return Status::kParameterError;
    *active = _fileConsumer->IsStreaming();
    // a recording that failed says so from the moment it is known until the next start
    return _fileConsumer->EndStatus();
}

ReturnStatus cDataManager::IFSTREAM_GetIFDataBufferSize(int* bytes, int* samples) {
    return FileConsumer::GetIFDataBufferSize(bytes, samples);
}

ReturnStatus cDataManager::IFSTREAM_GetIFData(std::int16_t* samples, int* count, IFSTRMDATAINFO* info) {
    return _fileConsumer->GetIFData(samples, count, info);
}

ReturnStatus cDataManager::IFSTREAM_GetIFFrames(std::uint8_t** data, int* bytes, int* frames) {
    return _fileConsumer->GetIFFrames(data, bytes, frames);
}

// The IF stream's parameters are those of the caller's settings as last applied (the record),
// never of a tuning an operation made for its own purposes: the next IF stream starts at them.
ReturnStatus cDataManager::IFSTREAM_GetAcqParameters(double* bandwidth, double* sampleRate, double* ifCenter) {
    if (bandwidth == nullptr || sampleRate == nullptr || ifCenter == nullptr) return Status::kParameterError;
    const auto settings = Settings();
    if (!settings->product) return Status::kNotConnected;
    *bandwidth = 40e6;
    *sampleRate = kAdcSampleRate;
    *ifCenter = settings->applied.digitalIF;
    return Status::kOk;
}

ReturnStatus cDataManager::IFSTREAM_GetScalingParameters(double* scale, double* ifFrequency) {
    if (scale == nullptr || ifFrequency == nullptr) return Status::kParameterError;
    const auto settings = Settings();
    *scale = settings->applied.pathGain / 32767.0;
    *ifFrequency = settings->product && settings->applied.lfPath ? settings->applied.digitalIF : 28e6;
    return Status::kOk;
}

ReturnStatus cDataManager::IFSTREAM_GetEQParameters(int* count, float** frequencies, float** amplitudes,
                                                   float** phases) {
    return _fileConsumer->GetEQParameters(count, frequencies, amplitudes, phases);
}

// ---- playback bookkeeping ----

ReturnStatus cDataManager::PLAYBACK_RegisterPositionCallback(void (*callback)(int percent)) {
    _playbackPositionCallback = callback;
    return Status::kOk;
}

ReturnStatus cDataManager::PLAYBACK_RegisterCompletedCallback(void (*callback)()) {
    _playbackCompletedCallback = callback;
    return Status::kOk;
}

void (*cDataManager::PLAYBACK_GetPositionCallbackFxn())(int) { return _playbackPositionCallback.load(); }

void (*cDataManager::PLAYBACK_GetCompletedCallbackFxn())() { return _playbackCompletedCallback.load(); }

void cDataManager::PLAYBACK_SignalReplayCompleted() {
    _replayCompleted = true;
    if (auto* callback = _playbackCompletedCallback.load()) CallHostCallback(callback);
}

ReturnStatus cDataManager::PLAYBACK_HasReplayCompleted(bool* completed) {
    if (completed == nullptr) return Status::kParameterError;
    *completed = _replayCompleted.load();
    return Status::kOk;
}

// ---- the device as the IF stream sees it ----

std::string DataManagerStreamHost::GetAPIVersion() {
    char text[64] = {};
    return _dm.GetAPIVersion(text) == Status::kOk ? std::string(text) : std::string();
}

std::string DataManagerStreamHost::GetFirmwareVersion() {
    std::uint8_t major = 0, minor = 0;
    return _dm.GetFirmwareVersion(&major, &minor) == Status::kOk ? VersionText(major, minor) : std::string();
}

std::string DataManagerStreamHost::GetFPGAVersion() {
    std::uint8_t major = 0, minor = 0;
    return _dm.GetFPGAVersion(&major, &minor) == Status::kOk ? VersionText(major, minor) : std::string();
}

std::string DataManagerStreamHost::GetHWVersion() {
    std::uint8_t version = 0;
    if (_dm.GetHWVersion(&version) != Status::kOk) return {};
    return std::to_string(static_cast<unsigned>(version));
}

std::string DataManagerStreamHost::GetDeviceSerialNumber() {
    std::string serial;
    return _dm.GetDeviceSerialNumber(&serial) == Status::kOk ? serial : std::string();
}

std::wstring DataManagerStreamHost::GetDeviceNomenclature() {
    std::wstring name;
    return _dm.GetDeviceNomenclature(&name) == Status::kOk ? name : std::wstring();
}

ReturnStatus DataManagerStreamHost::GetReferenceLevel(double* value) { return _dm.GetReferenceLevel(value); }

ReturnStatus DataManagerStreamHost::GetCenterFreq(double* value) { return _dm.GetCenterFreq(value); }

ReturnStatus DataManagerStreamHost::GetTriggerMode(uint32_t* value) {
    *value = static_cast<uint32_t>(_dm.Settings()->triggerMode);
    return Status::kOk;
}

ReturnStatus DataManagerStreamHost::GetTriggerSource(uint32_t* value) {
    *value = static_cast<uint32_t>(_dm.Settings()->triggerSource);
    return Status::kOk;
}

ReturnStatus DataManagerStreamHost::GetTriggerTransition(uint32_t* value) {
    *value = static_cast<uint32_t>(_dm.Settings()->triggerTransition);
    return Status::kOk;
}

ReturnStatus DataManagerStreamHost::GetIFPowerTriggerLevel(double* value) {
    *value = _dm.Settings()->ifPowerTriggerLevel;
    return Status::kOk;
}

// The recording's header is written at the start and by the writer at each file roll-over,
// beside other threads' tunings: its reads of the tuning are the copies published for the
// getters, or, for the correction's tables, a read under the hardware lock (the header's
// writer waits at most for the sequence under way).
ReturnStatus DataManagerStreamHost::GetCenterFrequencyAtSampledIF(double* value) {
    return _dm.GetCenterFrequencyAtSampledIF(value);
}

double DataManagerStreamHost::GetDeviceTemperature() { return _dm.ReadTemp(); }

bool DataManagerStreamHost::IsAligned() {
    bool aligned = false;
    return _dm.IsAligned(&aligned) == Status::kOk && aligned;
}

uint32_t DataManagerStreamHost::GetFrequencyReferenceSource() {
    bool external = false;
    return _dm.GetExternalRefEnable(&external) == Status::kOk && external ? 1u : 0u;
}

void DataManagerStreamHost::GetReferenceTime(int64_t* seconds, uint64_t* nanoseconds, uint64_t* timestamp) {
    _dm.REFTIME_GetReferenceTime(seconds, nanoseconds, timestamp);
}

uint64_t DataManagerStreamHost::GetTimestampRate() {
    std::uint64_t rate = 0;
    _dm.REFTIME_GetTimestampRate(&rate);
    return rate;
}

uint32_t DataManagerStreamHost::GetReferenceTimeSource() {
    REFTIME_SRC source = 0;
    _dm.REFTIME_GetReferenceTimeSource(&source);
    return static_cast<uint32_t>(source);
}

double DataManagerStreamHost::GetTotalPathGain() { return _dm.GetTotalPathGain(false); }

double DataManagerStreamHost::GetPathDelaySec() { return _dm.GetPathDelaySec(); }

bool DataManagerStreamHost::IsChannelResponseCorrectionEnabled() {
    return _dm.Settings()->applied.channelResponseCorrection;
}

bool DataManagerStreamHost::IsLFPathEnabled() {
    return _dm.Settings()->applied.lfPath;
}

void DataManagerStreamHost::GetRawInverseChannelResp(std::vector<float>& frequencies, std::vector<float>& amplitudes,
                                                     std::vector<float>& phases) {
    frequencies.clear();
    amplitudes.clear();
    phases.clear();
    const auto hardware = _dm.HoldHardware();  // the selection and its engines change under it
    CalibrationBase* calibration = _dm.getCalibration();
    ChannelCorrectionBase* correction = calibration != nullptr ? calibration->GetCurrentChannelCorrectionDsp() : nullptr;
    if (correction == nullptr) throw Status::kDataNotReady;
    DSPL::VecReal32 f, a, p;
    const ReturnStatus status = correction->GetRawInverseChannelResp(f, a, p);
    if (status != Status::kOk) throw status;
    auto copy = [](const DSPL::VecReal32& v, std::vector<float>& out) {
        out.resize(static_cast<std::size_t>(v.GetSize()));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = *v.GetPtr(static_cast<DSPL::Int32>(i));
    };
    copy(f, frequencies);
    copy(a, amplitudes);
    copy(p, phases);
}

ReturnStatus DataManagerStreamHost::GetTimeFromTimestamp(std::uint64_t t, std::int64_t* seconds,
                                                         std::uint64_t* nanoseconds) {
    return _dm.REFTIME_GetTimeFromTimestamp(t, seconds, nanoseconds);
}

ReturnStatus DataManagerStreamHost::GetCurrentTime(std::int64_t* seconds, std::uint64_t* nanoseconds) {
    return _dm.REFTIME_GetCurrentTime(seconds, nanoseconds, nullptr);
}

}  // namespace OXV_API
