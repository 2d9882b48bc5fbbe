// The IQ stream consumer: settings, start and stop, frame intake, the stage threads and the
// flush. Client output and status are in IQStreamClient.cpp, the files in IQStreamFiles.cpp.

#include "acquisition/IQStreamConsumer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "acquisition/FrameDescriptor.h"
#include "base/LockDiscipline.h"
#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"

namespace OXV_API {

namespace {

// The two lengths are shared by all consumers in the process. _InitializeBuffers reads them, so a
// change made while a stream runs takes effect at the next start.
std::atomic<double> s_inputBufferTimeLengthSec{0.25};
std::atomic<double> s_outputBufferTimeLengthSec{0.5};
// Set by the test hook and used up by the next MakeRing call, so one request fails one ring and
// with it the whole buffer setup.
std::atomic<bool> s_failNextAllocation{false};

constexpr double kDefaultInputSec = 0.25;
constexpr double kDefaultOutputSec = 0.5;
constexpr std::int64_t kFrameRoom = 16357;  // more than two frames of samples
constexpr std::int64_t kSaturation = 1000000;
// Hz by which a tuning's digital IF may differ from the stream's plan and still be followed.
constexpr double kIfTolerance = 10.0;

// A negative value asks for the fallback and is no error. Values out of range are stored clamped
// and reported: 0.05 becomes 0.1 and 12 becomes 10, both with kParameterError. The negated
// comparison also catches NaN, which ends up as 0.1.
ReturnStatus SetBufferTime(std::atomic<double>& target, double seconds, double fallback) {
    if (seconds < 0) {
        target = fallback;
        return Status::kOk;
    }
    if (!(seconds >= 0.1)) {
        target = 0.1;
        return Status::kParameterError;
    }
    if (seconds > 10.0) {
        target = 10.0;
        return Status::kParameterError;
    }
    target = seconds;
    return Status::kOk;
}

// Keeps a ring of the right size and just empties it, so a restart with an unchanged plan
// allocates nothing. The comparison uses elements + 1 because a ring reports one more than it was
// asked for. May throw std::bad_alloc, which _InitializeBuffers turns into a status.
template <class T>
void MakeRing(std::unique_ptr<CircularBuffer<T>>& ring, std::int64_t elements) {
    if (s_failNextAllocation.exchange(false)) throw std::bad_alloc();
    if (ring && ring->Capacity() == elements + 1) {
        ring->Clear();
        return;
    }
    // The old ring goes first, so that the old and the new one never take up memory at the same
    // time.
    ring.reset();
    ring = std::make_unique<CircularBuffer<T>>(elements);
}

}  // namespace

void IQStreamConsumer::FailNextAllocationForTesting() { s_failNextAllocation = true; }

IQStreamConsumer::IQStreamConsumer(cConsumerCore& core, IFStreamHost* host)
    : Consumer(core), _host(host), _midas(std::make_unique<MidasHeader>()) {
    DSPL_ASSERT(host != nullptr);
    _Initialize();
}

// The threads capture this, so they have to be stopped and joined before the members go.
IQStreamConsumer::~IQStreamConsumer() { _Release(); }

// ---- settings ----

ReturnStatus IQStreamConsumer::SetInputBufferTimeLength(double s) {
    return SetBufferTime(s_inputBufferTimeLengthSec, s, kDefaultInputSec);
}
ReturnStatus IQStreamConsumer::SetOutputBufferTimeLength(double s) {
    return SetBufferTime(s_outputBufferTimeLengthSec, s, kDefaultOutputSec);
}
double IQStreamConsumer::GetInputBufferTimeLength() { return s_inputBufferTimeLengthSec.load(); }
double IQStreamConsumer::GetOutputBufferTimeLength() { return s_outputBufferTimeLengthSec.load(); }

// Everything but the ADC rate is stored even when kParameterError comes back; a refused rate
// leaves the earlier one in force.
ReturnStatus IQStreamConsumer::SetParameters(double referenceLevel, double centerFrequency, double ifFrequency,
                                             double adcSampleRate, double pathGain) {
    _referenceLevel = referenceLevel;
    _centerFrequency = centerFrequency;
    std::lock_guard lock(_acqParamsMutex);
    _ifFrequency = ifFrequency;
    _pathGain = pathGain;
    // the stream runs at the instrument's one ADC rate; anything else would break the plan
    if (DSPL::MathUtils::Round(adcSampleRate) != IQStreamProcessing::kInputSampleRate) return Status::kParameterError;
    // The check rounds to whole hertz, so a rate off by a fraction of a hertz passes, and it is
    // stored here as given, not rounded.
    _adcSampleRate = adcSampleRate;
    return Status::kOk;
}

// Flattens the settings a correction depends on into one array of doubles, so that JudgeSettings
// can compare two states with a single ==. A null argument leaves its slots at NaN, which makes
// the result unequal even to itself, so settings not known are never taken for the plan's.
IQStreamConsumer::CorrectionInputs IQStreamConsumer::CorrectionInputsOf(const FreqSettingsStruct* freq,
                                                                      const SignalPathSettingsStruct* path) {
    CorrectionInputs inputs{};
    inputs.fill(std::numeric_limits<double>::quiet_NaN());  // unknown: equal to nothing
    if (freq != nullptr) {
        inputs[0] = freq->CenterFreq;
        inputs[1] = freq->TunedCenterFreq;
        inputs[2] = freq->LO1HighSide;
        inputs[3] = freq->FirstIFPath;
        inputs[4] = freq->FilterBand;
        inputs[5] = freq->LFPath;
        inputs[6] = freq->RFPathSelected;
        inputs[7] = freq->HDRMode;
    }
    if (path != nullptr) {
        inputs[8] = path->PreampEnable;
        inputs[9] = path->InputAttenEnable;
        inputs[10] = path->MEAmpEnable;
        inputs[11] = path->Atten20dBEnable;
        inputs[12] = path->MFC10dBAttenEnable;
    }
    return inputs;
}

// The lock is the one JudgeSettings holds while it compares, as the stage 1 thread may be reading
// the array at that moment.
void IQStreamConsumer::SetPlanCorrection(const CorrectionInputs& correction) {
    std::lock_guard lock(_settingsMutex);
    _planCorrection = correction;
}

// Records what a descriptor id stands for, for JudgeSettings to look up when frames with that id
// arrive. The table is a ring: once full, the oldest description is overwritten.
void IQStreamConsumer::SettingsInForce(std::uint16_t descriptorId, double pathGain, double digitalIF,
                                       const CorrectionInputs& correction) {
    std::lock_guard lock(_settingsMutex);
    if (_described.empty()) _described.resize(static_cast<std::size_t>(kDescribedSettings));
    _described[_describedNext] = {descriptorId, pathGain, digitalIF, correction};
    _describedNext = (_describedNext + 1) % _described.size();
    // The count stops at the table size, so the search in JudgeSettings covers filled entries and
    // no others.
    _describedCount = std::min(_describedCount + 1, _described.size());
}

ReturnStatus IQStreamConsumer::GetMinMaxAcqBandwidth(double* minimum, double* maximum) {
    _processing->GetMinMaxAcqBandwidth(minimum, maximum);
    return Status::kOk;
}

// The two ends are treated differently: a bandwidth below the minimum is raised to it with kOk,
// one above the maximum is lowered to it with kIQStreamBandwidthOutOfRange. NaN fails the first
// comparison and so becomes the minimum. valid may be null.
ReturnStatus IQStreamConsumer::GetIsValidAcqBandwidth(double bw, double* valid) {
    double lo = 0, hi = 0;
    _processing->GetMinMaxAcqBandwidth(&lo, &hi);
    double v = bw;
    ReturnStatus status = Status::kOk;
    if (!(bw >= lo)) {
        v = lo;
    } else if (bw > hi) {
        v = hi;
        status = Status::kIQStreamBandwidthOutOfRange;
    }
    if (valid != nullptr) *valid = v;
    return status;
}

// Stores the clamped value, not the one asked for, even when the status reports it out of range.
ReturnStatus IQStreamConsumer::SetAcqBW(double bw) {
    double valid = 0;
    const ReturnStatus status = GetIsValidAcqBandwidth(bw, &valid);
    {
        std::lock_guard lock(_acqParamsMutex);
        _requestedBandwidth = valid;
    }
    // A running stream keeps its plan; the new bandwidth applies at the next start.
    if (_enabledFlag.load()) return status;
    // Has to come before the client size is set, because that size is chosen from the decimation
    // this call computes.
    PlanWhileStopped();
    // the caller's size, picked for the new decimation
    SetClientOutputSize(_requestedClientSize.first, _requestedClientSize.second);
    return status;
}

void IQStreamConsumer::PlanWhileStopped() {
    std::lock_guard lock(_acqParamsMutex);
    // Checked again under the lock: StartProcessingThreads sets the flag while holding the same
    // mutex, so a plan is either finished before the stream runs or not touched at all.
    if (_enabledFlag.load()) return;
    _processing->SetParams(_ifFrequency, _adcSampleRate, _requestedBandwidth, _pathGain, _inputBlockSize);
    _processing->GetParams(&_acqBandwidth, &_outputSampleRate, &_totalDecimation, &_outputBlockSize);
}

ReturnStatus IQStreamConsumer::GetAcqParameters(double* acqBandwidth, double* sampleRate) {
    double bandwidth = 0.0, rate = 0.0;
    {
        // a running stream answers its plan; otherwise the plan of the requested bandwidth,
        // computed here without touching the processing
        std::lock_guard lock(_acqParamsMutex);
        // The flag cannot turn true between this test and the reads, since a start sets it under
        // _acqParamsMutex.
        if (_enabledFlag.load()) {
            bandwidth = _acqBandwidth;
            rate = _outputSampleRate;
        } else {
            IQStreamProcessing::PlanOf(_requestedBandwidth, &bandwidth, &rate);
        }
    }
    if (acqBandwidth != nullptr) *acqBandwidth = bandwidth;
    if (sampleRate != nullptr) *sampleRate = rate;
    return Status::kOk;
}

// Destination and data type are judged one after the other, and the valid part of a bad pair is
// still taken: an unknown destination falls back to the client while the type is stored all the
// same.
ReturnStatus IQStreamConsumer::SetOutputConfiguration(int destination, int dataType) {
    ReturnStatus status = Status::kOk;
    switch (destination) {
        case IQSOD_CLIENT:
        case IQSOD_FILE_KIQ:
        case IQSOD_FILE_SIQ:
        case IQSOD_FILE_SIQ_SPLIT:
        case IQSOD_FILE_MIDAS:
        case IQSOD_FILE_MIDAS_DET:
            break;
        default:
            destination = IQSOD_CLIENT;
            status = Status::kParameterError;
    }
    _destination = destination;
    _toClient = destination == IQSOD_CLIENT;
    _toFile = !_toClient;
    if (dataType < 0 || dataType > 3) return Status::kParameterError;  // the type stays
    _dataType = dataType;
    _isFloat = dataType == IQSODT_SINGLE || dataType == IQSODT_SINGLE_SCALE_INT32;
    _isScaledFloat = dataType == IQSODT_SINGLE_SCALE_INT32;
    _isInt32 = dataType == IQSODT_INT32;
    _isInt16 = dataType == IQSODT_INT16;
    // A pair is two values: 2 x 2 bytes for 16-bit integers, 2 x 4 bytes for 32-bit integers and
    // for floats.
    _bytesPerPair = _isInt16 ? 4 : 8;
    // The refusal comes after the fields are set, so the refused combination stays stored until
    // the next call.
    if (destination == IQSOD_FILE_KIQ && _isFloat) return Status::kIQStreamDataTypeNotSupported;
    return status;
}

// Silently ignored while the stream runs, because the stage threads are using the processing
// object without a lock.
void IQStreamConsumer::SetChannelCorrectionDsp(ChannelCorrectionBase* dsp) {
    if (!_enabledFlag.load()) _processing->SetChannelCorrectionDsp(dsp);
}

void IQStreamConsumer::SetEnableChannelCorrection(bool enable) {
    if (!_enabledFlag.load()) _processing->equaliserEnabled = enable;
}

// Just the change from enabled to disabled asks for a flush; disabling twice does not ask again.
// CopyFrame turns frames away while the flag is off, so the buffers stay empty after the flush.
void IQStreamConsumer::SetProcessingEnabled(bool enable) {
    const bool was = _processingEnabled.exchange(enable);
    if (was && !enable) StartEmptyingBuffersProcess();
}

void IQStreamConsumer::StartEmptyingBuffersProcess() {
    if (!_enabledFlag.load()) return;
    // The acknowledgements are zeroed before the request is raised; the other way round, a stage
    // thread could count itself in and have its count wiped, and _DoFlush would wait for it in
    // vain. This call only asks: the flush itself runs later on the stage 1 thread.
    _flushAcks.store(0, std::memory_order_seq_cst);
    _flushRequested.store(true, std::memory_order_seq_cst);
}

// ---- defaults ----

void IQStreamConsumer::_Initialize() {
    SetErrorCode(0);
    _framesRequested = 0;
    SetOutDataReady(true);
    _inputOverflow = false;
    _outputOverflow = false;
    _enabled = false;
    // Must be false before the setters below, several of which do nothing or less on a running
    // stream.
    _enabledFlag = false;
    _processingEnabled = true;
    _flushRequested = false;
    _flushAcks = 0;
    _processingReady = false;
    outputEnabled = true;
    clearOutputRequested = false;
    // Created ahead of SetAcqBW, which asks it for the bandwidth limits and then for a plan.
    _processing = std::make_unique<IQStreamProcessing>();
    _inputBlockSize = 65536;
    // One footer describes kBlockSamples input samples, so with the 8192-sample blocks a
    // processing block of 65536 samples comes with 8 footers.
    _footersPerBlock = _inputBlockSize / kBlockSamples;
    // Comes before SetAcqBW, whose plan is made from the IF, rate and gain stored here.
    SetParameters(0.0, 1e9, 28e6, 112e6, 1.0);
    SetAcqBW(40e6);
    _timePerBlock = _inputBlockSize / 112e6;
    SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE);
    SetClientOutputSize(0, 0);
    threadSleepMs = 1;
    fileWriteFirstBlockSkip = true;
    _clientOutputLengthMs = 0;
    _clientOutputSamples = 0;
    _directory.clear();
    _baseName = L"iqstream";
    _suffixMode = -1;
    _suffixCounter = -1;
    _fileLengthMs = 10.0;
    _numberOfFiles = 1;
    _fileOutputActive = false;
    _writing = false;
    _writeComplete = false;
    _writeFailed = false;
    _writeStatusCallback = nullptr;
    _dataFile = _headerFile = nullptr;
}

// Threads end first, then the rings and the processing they work on are freed. _processing is null
// afterwards, so _Initialize has to run before the object is used again, as Preset does.
void IQStreamConsumer::_Release() {
    Stop();
    JoinInternalStop();
    _ReleaseBuffers();
    _processing.reset();
}

void IQStreamConsumer::Preset() {
    _Release();
    _Initialize();
}

// ---- buffers ----

ReturnStatus IQStreamConsumer::_InitializeBuffers() {
    // The output lock is held throughout and the input and stage locks are taken inside it, so
    // code that holds one of those must not go on to take _outputMutex.
    std::lock_guard outLock(_outputMutex);
    // The 0.1 keeps a product that falls just short of a whole number from being truncated to one
    // less.
    std::int64_t c = static_cast<std::int64_t>(_outputSampleRate * s_outputBufferTimeLengthSec.load() + 0.1);
    // From here on c counts output blocks: at least 32768 samples' worth, rounded down to whole
    // blocks. At 56e6 samples/s and 0.5 s, 28000000 samples in blocks of 16384 give 1708.
    c = std::max<std::int64_t>(c, 32768) / _outputBlockSize;
    // f counts footers, and the sample ring is sized from it so that both rings cover the same
    // number of blocks. The default 0.25 s gives 28000000 / 16384, so f is 1708.
    const std::int64_t f = static_cast<std::int64_t>(112e6 * s_inputBufferTimeLengthSec.load() + 0.1) / 16384;
    try {
        // The ring holds single floats, two for each I/Q pair, hence the factor 2; _outputCapacity
        // below counts pairs.
        MakeRing(_outputRing, 2 * c * _outputBlockSize);
        MakeRing(_outputInfoRing, c + 5);
        {
            std::lock_guard inLock(_inputMutex);
            MakeRing(_inputRing, f * kBlockSamples);
            MakeRing(_footerRing, f);
        }
        for (int k = 0; k < 4; ++k) {
            std::lock_guard lock(_stageMutex[k]);
            // Rings 0 and 1 lie between stages 1 and 2, rings 2 and 3 in front of stage 3. Stage 2
            // takes half an input block at a time, so the first two hold 64 such pieces (32 x
            // 65536 / 32768) and the last two hold 32 output blocks.
            MakeRing(_stageRing[k], 32LL * (k < 2 ? _inputBlockSize : _outputBlockSize));
        }
        std::lock_guard lock(_stageMutex[4]);
        MakeRing(_stageInfoRing, kStageBlockInfoRecords);
    } catch (const std::bad_alloc&) {
        // One failure frees every ring, so the stream is left with a full set or with none, and
        // CopyFrame finds no input ring to write to.
        _outputRing.reset();
        _outputInfoRing.reset();
        _inputRing.reset();
        _footerRing.reset();
        for (auto& r : _stageRing) r.reset();
        _stageInfoRing.reset();
        _inputCapacity = _outputCapacity = 0;
        return Status::kMemoryAllocation;
    }
    _outputCapacity = c * _outputBlockSize;
    _inputCapacity = f * kBlockSamples;
    _outputFillNow = 0;
    _inputFillNow = 0;
    return Status::kOk;
}

void IQStreamConsumer::_ReleaseBuffers() {
    {
        // Each lock is held just for its own rings. _Release has joined the stage threads by now,
        // and CopyFrame tests for a missing ring under _inputMutex.
        std::lock_guard outLock(_outputMutex);
        _outputRing.reset();
        _outputInfoRing.reset();
    }
    {
        std::lock_guard inLock(_inputMutex);
        _inputRing.reset();
        _footerRing.reset();
    }
    for (int k = 0; k < 4; ++k) {
        std::lock_guard lock(_stageMutex[k]);
        _stageRing[k].reset();
    }
    std::lock_guard lock(_stageMutex[4]);
    _stageInfoRing.reset();
}

// ---- start and stop ----

std::unique_lock<std::mutex> IQStreamConsumer::TakeStopLock() {
    // Never a plain wait for this lock: the internal-stop thread holds it while it joins the
    // file-output thread, whose write-status callback may be making a control call that waits
    // for the caller lock this thread holds. Waiting for the internal stop to end instead is a
    // join, which the boundary sees (the callback's call is then refused, not left waiting).
    std::unique_lock<std::mutex> stopLock(_stopMutex, std::defer_lock);
    while (!stopLock.try_lock()) {
        JoinInternalStop();  // nothing on the internal-stop thread itself
        if (stopLock.try_lock()) break;
        // Reached when the lock belongs to a Start or Stop on some other thread, where there is
        // nothing to join; the wait is then a 1 ms poll.
        wait::Sleep(std::chrono::milliseconds(1));
    }
    return stopLock;
}

// Plans, allocates, opens the file output and resets all run state, in that order, and only then
// starts the threads. Starting a running stream is no error and changes nothing. An internal stop
// of the previous run is collected first, since it may still be ending that run.
ReturnStatus IQStreamConsumer::Start() {
    JoinInternalStop();
    const std::unique_lock<std::mutex> stopLock = TakeStopLock();
    {
        std::lock_guard lock(_enableMutex);
        if (_enabled) return Status::kOk;
    }
    // Arms _InitiateInternalStop again, which acts once per run.
    _internalStopStarted = false;
    const double scale = (_isInt32 || _isScaledFloat) ? 256.0 : _isInt16 ? 1.0 : -1.0;
    {
        std::lock_guard lock(_acqParamsMutex);
        _processing->SetParams(_ifFrequency, _adcSampleRate, _requestedBandwidth, _pathGain, _inputBlockSize);
        _processing->GetParams(&_acqBandwidth, &_outputSampleRate, &_totalDecimation, &_outputBlockSize);
        _processing->Setup(scale, &_outputScaleFactor, &_totalDelay);
    }
    // Decides how the stages are wired: with a decimation of 2 the quotient is 1 and stage 1 feeds
    // stage 3 directly; with 4 it is 2 and the two stage 2 threads run in between. _DoFlush counts
    // its acknowledgements by the same flag.
    _stage2Used = _totalDecimation / 2 > 1;
    _timePerBlock = _inputBlockSize / _adcSampleRate;
    {
        // asked for while the last run went on, or earlier: picked for this start's decimation
        const auto [minimum, size] = _pendingClientSize.value_or(_requestedClientSize);
        // A pending size is used up by one start; without one, the size last requested applies.
        _pendingClientSize.reset();
        SetClientOutputSize(minimum, size);
    }

    // Needs the output rate and block size that GetParams has just delivered.
    ReturnStatus status = _InitializeBuffers();
    if (status != Status::kOk) return status;

    _sampleLimit = 0;
    _samplesDelivered = 0;
    if (_toClient && _clientOutputLengthMs != 0) {
        // A sample count, when set, wins over the length in milliseconds. Otherwise the length is
        // converted: 100 ms at 56e6 samples/s is 5600000 samples. A negative length counts by its
        // absolute value and, unlike a positive one, stays for later starts.
        _sampleLimit = _clientOutputSamples != 0
                           ? _clientOutputSamples
                           : static_cast<std::uint64_t>(DSPL::MathUtils::Round(
                                 std::fabs(static_cast<double>(_clientOutputLengthMs)) * 0.001 * _outputSampleRate));
        if (_clientOutputLengthMs > 0) _clientOutputLengthMs = 0;  // for this start only
    } else if (_clientOutputSamples != 0) {
        _sampleLimit = _clientOutputSamples;
        if (_clientOutputLengthMs > 0) _clientOutputLengthMs = 0;
    }
    if (_sampleLimit != 0) _sampleLimit = std::max<std::uint64_t>(_sampleLimit, 100);

    status = _InitializeFileOutput();
    if (status != Status::kOk) return status;

    {
        // the longest the stream's length limits take to fill, client or file
        const std::uint64_t limit = std::max(_sampleLimit, _toFile ? _fileSampleLimit : std::uint64_t{0});
        const double seconds = _outputSampleRate > 0.0 ? static_cast<double>(limit) / _outputSampleRate : 0.0;
        // Limits how long a stream with a length may go without a valid frame before CopyFrame
        // ends it: its own duration plus 200 ms, so 5600000 samples at 56e6 samples/s give 300000
        // microseconds. Zero, for an unlimited stream, switches the check off.
        _noValidFramesLimit = limit == 0 ? std::chrono::microseconds{0}
                                         : std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6) + 200000);
        _noValidFrames = false;
    }
    {
        std::lock_guard inLock(_inputMutex);
        _lastValidFrame.reset();
        _firstFrame = true;
        _blockFooter = {};
        _blockFill = 0;
        _lastFrameCounter = 0;
        _lastFrameDescriptor.reset();
    }
    // With no descriptor followed yet, JudgeSettings takes the first one it cannot look up as the
    // settings the stream was started with, at a gain ratio of 1.
    _followedDescriptor.reset();
    _followable = true;
    _gainRatio = 1.0f;
    _settleBlocks = 0;
    _framesTaken = 0;
    _framesLost = 0;
    _framesDropped = 0;
    _stickyStatus = 0;
    _inputOverflow = false;
    {
        std::lock_guard outLock(_outputMutex);
        _outputOverflow = false;
    }
    _flushRequested = false;
    _flushAcks = 0;
    _processingReady = false;
    // This and the trigger list below are used by the stage 1 thread without a lock, so they have
    // to be reset here, before that thread exists.
    _havePrevious = false;
    _lastFooterTimestamp = 0;
    _blockCounter = 0;
    _discontinuities = 0;
    _discontinuityLog.clear();
    _inputFillLog.clear();
    _inputFillMax = 0;
    _outputFillMax = 0;
    _pendingTriggers.clear();
    _stage3Blocks = 0;
    _stage3Dropped = 0;
    ResetStats();
    return StartProcessingThreads();
}

ReturnStatus IQStreamConsumer::StartProcessingThreads() {
    SetOutDataReady(true);  // frame delivery waits until stage 1 asks for data
    _framesRequested = _footersPerBlock;
    {
        std::lock_guard lock(_enableMutex);
        std::lock_guard params(_acqParamsMutex);  // no getter recomputes the plan from here on
        // Set before any thread is created, because the stage loops run only while the flag is
        // true and would otherwise end at once. _enabled is the copy read under the mutex,
        // _enabledFlag the one the loops poll.
        _enabled = true;
        _enabledFlag = true;
    }
    try {
        // Started from the end of the chain towards its head, so that every consumer is there
        // before stage 1 lets the first block in.
        if (_fileOutputActive.load()) _fileThread = std::thread([this] { _FileOutput_Thread(); });
        if (_stage2Used) {
            _stage2Thread[0] = std::thread([this] { _Stage2_Thread(IQStreamProcessing::I_SEL); });
            _stage2Thread[1] = std::thread([this] { _Stage2_Thread(IQStreamProcessing::Q_SEL); });
        }
        _stage3Thread = std::thread([this] { _Stage3_Thread(); });
        _stage1Thread = std::thread([this] { _Stage1_Thread(); });
    } catch (const std::system_error&) {
        // undo: nothing may run
        {
            // Clearing the flag makes the threads that did start leave their loops, so the joins
            // below come to an end. The file output was already opened by Start and is closed here
            // too.
            std::lock_guard lock(_enableMutex);
            _enabled = false;
            _enabledFlag = false;
        }
        _framesRequested = 0;
        for (std::thread* t : {&_fileThread, &_stage2Thread[0], &_stage2Thread[1], &_stage3Thread, &_stage1Thread}) {
            wait::Join(*t);
        }
        _FinalizeFileOutput();
        return Status::kMemoryAllocation;
    }
    return Status::kOk;
}

// May be called at any time and more than once: the work below is done by the call that finds the
// stream enabled. A stop under way on the internal thread is waited for at the end, so the stream
// is down on return, except for a call from the file-output thread or from one racing with another
// join.
void IQStreamConsumer::Stop() {
    // From the write-status callback on the file-output thread: that thread cannot join itself,
    // and a Stop already joining it would wait for it forever; the stop runs on its own thread.
    if (_fileThreadId.load() == std::this_thread::get_id()) {
        _InitiateInternalStop();
        return;
    }
    {
        const std::unique_lock<std::mutex> stopLock = TakeStopLock();
        bool was = false;
        {
            // CopyFrame holds this mutex for its whole run, so taking it waits for a frame being
            // copied, and no further frame gets in afterwards.
            std::lock_guard lock(_enableMutex);
            was = _enabled;
            _enabled = false;
            _enabledFlag = false;
        }
        if (was) {
            SetOutDataReady(true);
            _framesRequested = 0;
            _processingReady = false;
            // Every one of these threads watches the enabled flag. The files are finalised after
            // the joins, when the file-output thread can no longer write to them.
            for (std::thread* t :
                 {&_stage1Thread, &_stage2Thread[0], &_stage2Thread[1], &_stage3Thread, &_fileThread}) {
                wait::Join(*t);
            }
            _FinalizeFileOutput();
            _WriteDebugFile();
        }
    }
    // Outside the scope of the stop lock: the internal thread's Stop needs that lock, and joining
    // it while holding the lock would leave both waiting.
    JoinInternalStop();
}

bool IQStreamConsumer::GetEnabled() {
    std::lock_guard lock(_enableMutex);
    return _enabled;
}

// Lets a thread that Stop would have to join, such as stage 3 or the file output, end the stream:
// Stop runs on a thread of its own. The exchange lets the first request of a run through and
// ignores the rest.
void IQStreamConsumer::_InitiateInternalStop() {
    if (_internalStopStarted.exchange(true)) return;
    std::lock_guard lock(_stopThreadMutex);
    // Assigning to a std::thread that is still joinable ends the program, so an uncollected one is
    // left for JoinInternalStop.
    if (_stopThread.joinable()) return;  // the last one has not been collected yet
    try {
        _stopThread = std::thread([this] { Stop(); });
    } catch (const std::system_error&) {
        _internalStopStarted = false;  // the caller's Stop still ends the stream
    }
}

// The thread object is moved out under the lock, so exactly one caller joins it; others find it
// empty and carry on. On the stop thread itself nothing is moved, as a thread cannot join itself.
void IQStreamConsumer::JoinInternalStop() {
    std::thread stopper;
    {
        std::lock_guard lock(_stopThreadMutex);
        if (_stopThread.joinable() && _stopThread.get_id() != std::this_thread::get_id()) stopper = std::move(_stopThread);
    }
    // joined outside the lock: the stop thread's own Stop ends here too
    wait::Join(stopper);
}

// A setting of zero or less gives up the time slice without a delay, which shortens the reaction
// time at the price of a busy loop.
void IQStreamConsumer::Sleep() const {
    const int ms = threadSleepMs.load();
    if (ms > 0) {
        wait::Sleep(std::chrono::milliseconds(ms));
    } else {
        wait::Yield();
    }
}

// ---- frame intake (producer thread) ----

void IQStreamConsumer::CopyFrame(std::uint8_t* frame) {
    // Frames arriving while processing is off or a flush is pending are turned away without being
    // counted as dropped or lost.
    if (!_processingEnabled.load() || _flushRequested.load()) return;
    // Held to the end so that Stop cannot slip in halfway. The order is _enableMutex, then
    // _inputMutex.
    std::lock_guard enableLock(_enableMutex);
    if (!_enabled) return;
    bool signal = false;
    {
        std::unique_lock inLock(_inputMutex);
        if (!_inputRing || !_footerRing) return;
        const std::int64_t capacity = _inputCapacity;
        if (_core.dataSourceMode.load() == cConsumerCore::kFilePaced) {
            // Reading from a file can wait, so the producer is held back while either side is over
            // a third full, for at most 500 x 10 ms = 5 s. The input lock is released for each
            // sleep, or stage 1 could never drain the ring.
            for (int k = 0; k < 500; ++k) {
                const std::int64_t used = _inputRing->Used();
                const bool outputBusy = _outputFillNow.load() > _outputCapacity / 3;
                const bool inputBusy = used > capacity / 3 && used <= capacity + 1 - kFrameRoom;
                if (!outputBusy && !inputBusy) break;
                inLock.unlock();
                wait::Sleep(std::chrono::milliseconds(10));
                inLock.lock();
                // Leaves without copying: _enableMutex is still held here, and a Stop would
                // otherwise have to sit out the rest of the wait.
                if (_core.stopRequested.load()) return;
            }
        }
        // capacity + 1 is what the ring itself reports, so a frame is refused once fewer than
        // kFrameRoom places are free. The overflow flag stays up until stage 1 has drained the
        // ring below half.
        if (_inputRing->Used() > capacity + 1 - kFrameRoom) {
            _framesDropped.fetch_add(1);
            SetOutDataReady(true);
            _inputOverflow = true;
            return;
        }
        const DataFrameFooter footer = Footer::Read(frame);
        const int d0 = _firstFrame ? 0 : _blockFill;
        if (_firstFrame) {
            _blockFooter = {};
            _blockFooter.timestamp = footer.timestamp;
            _blockFooter.frameCounter = 0;  // block number
            _blockFooter.descriptorId = footer.descriptorId;
            _blockFill = 0;
            _firstFrame = false;
        }
        const int d = d0;
        // How many of the frame's samples still belong to the current block; the rest open the
        // next one. With 8000 of 8192 samples filled, f is 192.
        const int f = std::min<int>(kSamplesPerFrame, kBlockSamples - d);
        // The low six flag bits collect over all frames that touch the block. The trigger bits lie
        // outside this mask and are set together with their index.
        _blockFooter.flags |= footer.flags & 0x3F;
        if (_core.dataSourceMode.load() == cConsumerCore::kLive) {
            // this frame's first samples lie in the block being filled
            // A frame of the settings before a change that reached the instrument is of the
            // stream as it was (the block of the change is flagged below); after a change whose
            // writes were lost no frame is of the settings in force until a change succeeds.
            const bool inForce = ValidateFrameHeader(frame) ||
                                 _core.currentDescriptorId.load() != cConsumerCore::kNoFramesDescriptorId;
            // Flags the block in which the descriptor changes from one frame to the next, as well
            // as frames without a valid id. JudgeSettings reads these flags later.
            if (footer.descriptorId == FrameDescriptor::kInvalidId || !inForce ||
                (_lastFrameDescriptor && *_lastFrameDescriptor != footer.descriptorId)) {
                _blockFooter.flags |= kSettingsChangedInBlock;
            }
            if (!inForce) _blockFooter.flags |= kNotInForceInBlock;
            _lastFrameDescriptor = footer.descriptorId;
            const auto now = std::chrono::steady_clock::now();
            // Before any valid frame, the clock starts at the first frame seen, so a stream that
            // never gets one still runs into the limit.
            if (inForce || !_lastValidFrame) _lastValidFrame = now;
            if (!inForce && _noValidFramesLimit.count() > 0 && now - *_lastValidFrame > _noValidFramesLimit &&
                !_noValidFrames.exchange(true)) {
                _InitiateInternalStop();  // it cannot be filled
            }
        }
        const bool t1 = (footer.flags & FooterFlag::kTrigger1) != 0;
        const bool t2 = (footer.flags & FooterFlag::kTrigger2) != 0;
        // Index 1 goes to the first trigger 1 of the block. A second trigger 1 falls through to
        // index 2 if that is free, while a trigger 2 uses index 2 alone. With the places taken,
        // further triggers of the block are dropped.
        auto place = [&](bool fromTrigger2, int position) {
            DataFrameFooter& b = _blockFooter;
            const auto p = static_cast<std::uint16_t>(position);
            if (!fromTrigger2 && !(b.flags & FooterFlag::kTrigger1)) {
                b.trigger1Index = p;
                b.flags |= FooterFlag::kTrigger1;
            } else if (!(b.flags & FooterFlag::kTrigger2)) {
                b.trigger2Index = p;
                b.flags |= FooterFlag::kTrigger2;
            }
        };
        // Trigger positions count from the start of the frame. With d = 8000 and f = 192, index
        // 100 lands at 8100 in this block, and index 500 is left for the next block, at 500 - 192
        // = 308.
        if (t1 && footer.trigger1Index < f) place(false, d + footer.trigger1Index);
        if (t2 && footer.trigger2Index < f) place(true, d + footer.trigger2Index);
        if (d + static_cast<int>(kSamplesPerFrame) >= kBlockSamples) {
            if (_footerRing->Free() > 0) _footerRing->Add(_blockFooter);
            DataFrameFooter next{};
            next.frameCounter = _blockFooter.frameCounter + 1;
            next.descriptorId = footer.descriptorId;
            // Taken from the current frame, not counted on from the previous block, so lost or
            // dropped frames show up as a jump between footers, which _GetIFSamples reports as a
            // gap.
            next.timestamp = footer.timestamp + static_cast<std::uint64_t>(f);
            // The tail of this frame lies in the new block, so its flags apply there as well.
            next.flags = footer.flags & 0x3F;
            _blockFooter = next;
            _blockFill = static_cast<int>(kSamplesPerFrame) - f;
            // triggers beyond this block: a 0x0080 one in trigger1Index; a 0x0100 one there too
            // when free, else in trigger2Index
            if (t1 && footer.trigger1Index >= f) {
                _blockFooter.trigger1Index = static_cast<std::uint16_t>(footer.trigger1Index - f);
                _blockFooter.flags |= FooterFlag::kTrigger1;
            }
            if (t2 && footer.trigger2Index >= f) {
                const auto p = static_cast<std::uint16_t>(footer.trigger2Index - f);
                if (!(_blockFooter.flags & FooterFlag::kTrigger1)) {
                    _blockFooter.trigger1Index = p;
                    _blockFooter.flags |= FooterFlag::kTrigger1;
                } else {
                    _blockFooter.trigger2Index = p;
                    _blockFooter.flags |= FooterFlag::kTrigger2;
                }
            }
        } else {
            _blockFill += static_cast<int>(kSamplesPerFrame);
        }
        std::int16_t samples[kSamplesPerFrame];
        std::memcpy(samples, frame, sizeof samples);
        _inputRing->Add(samples, kSamplesPerFrame);
        _inputFillNow = _inputRing->Used();
        _framesTaken.fetch_add(1);
        const std::uint32_t counter = footer.frameCounter;
        // Zero means no frame has been seen yet. After frame 10, frame 14 adds three lost frames.
        if (_lastFrameCounter != 0 && counter != _lastFrameCounter + 1) {
            _framesLost.fetch_add(static_cast<std::uint32_t>(counter - _lastFrameCounter - 1));
        }
        _lastFrameCounter = counter;
        signal = _core.dataSourceMode.load() == cConsumerCore::kFileWithSkip &&
                 _outputFillNow.load() < _outputCapacity / 3 && _inputRing->Used() < _inputCapacity / 3;
    }
    // Called after the input lock is released, so that whoever it wakes does not run straight into
    // that lock.
    if (signal) SignalProcessingComplete();
}

// ---- stage 1 ----

bool IQStreamConsumer::_GetIFSamples(int count, int footers, std::int16_t* buffer, ProcBlockInfo* info) {
    // Sets the upper limit for footers: a caller must not ask for more than 64 at a time.
    DataFrameFooter blockFooters[64];
    std::int64_t fill = 0;
    {
        std::lock_guard inLock(_inputMutex);
        if (!_inputRing) return false;
        fill = _inputRing->Used();
        // Deliveries are asked for again once the ring is under half full, well below the level at
        // which CopyFrame refuses frames, so the flag does not flip with every frame.
        if (DataReady() && fill < _inputCapacity / 2) {
            SetOutDataReady(false);
            _inputOverflow = false;
        }
        // Samples and footers are taken together or not at all. Taking one without the other would
        // pair all later footers with the wrong samples.
        if (!_enabledFlag.load() || fill < count || _footerRing->Used() < footers) return false;
        _inputRing->Take(buffer, count);
        _footerRing->Take(blockFooters, footers);
        _inputFillNow = _inputRing->Used();
    }
    if (fill > _inputFillMax.load()) _inputFillMax = fill;
    if (_inputFillLog.size() < 10000) _inputFillLog.push_back(static_cast<std::int32_t>(fill));
    // Asks a file source for more once both ends are under a third full, the same levels CopyFrame
    // uses for its own signal.
    if (_inputFillNow.load() < _inputCapacity / 3 && _outputFillNow.load() < _outputCapacity / 3) {
        SignalProcessingComplete();
    }

    *info = ProcBlockInfo{};
    const std::uint64_t first = blockFooters[0].timestamp;
    const std::uint64_t last = blockFooters[footers - 1].timestamp;
    // Timestamps count input samples, so consecutive footers must lie kBlockSamples apart; eight
    // footers of 8192 samples span 7 x 8192 = 57344. The first block after a start or a flush has
    // no predecessor and is checked only within itself.
    if (_havePrevious) {
        info->gapBefore = first - _lastFooterTimestamp != static_cast<std::uint64_t>(kBlockSamples);
        info->gapWithin = last - first != static_cast<std::uint64_t>(footers - 1) * kBlockSamples;
    } else {
        info->gapWithin = last - first != static_cast<std::uint64_t>(footers - 1) * kBlockSamples;
    }
    if (info->gapBefore || info->gapWithin) {
        // The log keeps the first 100 block numbers; the counter goes on beyond that.
        if (_discontinuityLog.size() < 100) _discontinuityLog.push_back(_blockCounter);
        ++_discontinuities;
    }
    _havePrevious = true;
    _lastFooterTimestamp = last;

    std::vector<std::int32_t> fresh;
    for (int k = 0; k < footers; ++k) {
        const DataFrameFooter& b = blockFooters[k];
        if (b.flags & FooterFlag::kDiscontinuity) ++info->discontinuityFooters;
        if (b.flags & FooterFlag::kAdcOverrange) ++info->overrangeFooters;
        if (b.flags & (FooterFlag::kOscUnlock | FooterFlag::kLockFault1 | FooterFlag::kLockFault2)) {
            ++info->lockFaultFooters;
        }
        if ((b.flags & FooterFlag::kTrigger1) && fresh.size() < kMaxTriggers) {
            // Positions count from the start of the whole processing block: index 100 in footer 2
            // is 2 x 8192 + 100 = 16484.
            fresh.push_back(k * kBlockSamples + b.trigger1Index);
        }
        if ((b.flags & FooterFlag::kTrigger2) && fresh.size() < kMaxTriggers) {
            fresh.push_back(k * kBlockSamples + b.trigger2Index);
        }
    }
    const int outSize = count / _totalDecimation;
    std::vector<std::int32_t> stillPending;
    auto keep = [&](std::int32_t position) {
        // Positions here are in output samples. The filter delay can push a trigger past the end
        // of this block, and it then waits for the block it falls in.
        if (position < outSize) {
            if (info->triggerCount < kMaxTriggers) info->triggers[info->triggerCount++] = position;
        } else if (stillPending.size() < kMaxTriggers) {
            stillPending.push_back(position);
        }
    };
    // Waiting positions are relative to the previous block, so one block length is taken off:
    // 16500 with 16384 output samples becomes 116. They go first, ahead of this block's own
    // triggers, when the table is short of room.
    for (std::int32_t p : _pendingTriggers) keep(p - outSize);
    for (std::int32_t p : fresh) {
        // From input to output position, with the filters' delay added: 16484 with a delay of 100
        // and a decimation of 4 gives 16584 / 4 = 4146.
        keep(static_cast<std::int32_t>(DSPL::MathUtils::Round((p + _totalDelay) / _totalDecimation)));
    }
    _pendingTriggers = std::move(stillPending);
    for (int k = info->triggerCount; k < kMaxTriggers; ++k) info->triggers[k] = -1;

    // The counterpart of the shift applied to the triggers: the block's first output sample
    // belongs to an input sample one delay before the block's first.
    info->timestamp = static_cast<std::int64_t>(first) - static_cast<std::int64_t>(DSPL::MathUtils::Round(_totalDelay));
    info->blockNumber = _blockCounter++;
    info->inputSamples = count;
    info->outputSamples = outSize;
    info->inputFill = static_cast<std::int32_t>(fill);
    info->inputOverflow = _inputOverflow.load();
    // Filled in by stage 3 when the block enters the output ring.
    info->outputFill = -1;
    info->outputOverflow = false;
    JudgeSettings(blockFooters, footers, info);
    return true;
}

// Runs on the stage 1 thread once per block and decides whether the block is of settings the plan
// fits, and by which gain stage 3 has to scale it. Sources other than a live one keep the values
// info was created with.
void IQStreamConsumer::JudgeSettings(const DataFrameFooter* footers, int count, ProcBlockInfo* info) {
    if (_core.dataSourceMode.load() != cConsumerCore::kLive) return;
    int lastChange = -1;  // the last 8192-sample part of the block in which a change falls
    for (int k = 0; k < count; ++k) {
        if ((footers[k].flags & kSettingsChangedInBlock) != 0) lastChange = k;
        if ((footers[k].flags & kNotInForceInBlock) != 0) info->notInForce = true;
    }
    const bool spansChange = lastChange >= 0;
    if (spansChange) {
        // Output sample p is made of the input samples from p - 2 x delay (the filters' memory)
        // to p: the blocks after this one that reach back to its last change are flagged too.
        const double reach = (lastChange + 1.0) * kBlockSamples + 2.0 * _totalDelay;
        // The number of further blocks to flag. A change in the last of eight parts with a delay
        // of 1000 reaches 65536 + 2000 samples, just over one block of 65536, so one more block is
        // flagged; a change in the first part usually needs none.
        _settleBlocks = static_cast<int>(std::ceil(reach / _inputBlockSize)) - 1;
        info->settingsChange = true;
    } else if (_settleBlocks > 0) {
        --_settleBlocks;
        info->settingsChange = true;
    }
    if (!spansChange) {
        // every frame of the block carries the first footer's descriptor id
        const std::uint16_t id = footers[0].descriptorId;
        // The lookup is done when the id differs from the one followed. An id without a
        // description is not stored, so it is looked up again for each block until its description
        // arrives.
        if (!_followedDescriptor || *_followedDescriptor != id) {
            std::optional<DescribedSettings> described;
            bool sameCorrection = false;
            {
                // newest first: the ids of the kept descriptions are all different (an id comes
                // back only after 65534 others)
                std::lock_guard lock(_settingsMutex);
                for (std::size_t k = 1; k <= _describedCount; ++k) {
                    // The table size is added before k is subtracted to keep the unsigned index
                    // from going below zero: with _describedNext at 0 and k at 1 it gives the last
                    // entry.
                    const DescribedSettings& d = _described[(_describedNext + _described.size() - k) % _described.size()];
                    if (d.descriptorId == id) {
                        described = d;
                        break;
                    }
                }
                // (NaN inputs, of settings not known, compare unequal)
                sameCorrection = described && described->correction == _planCorrection;
            }
            if (described) {
                _followedDescriptor = id;
                // a digital IF the plan was not made for shifts the band: no gain makes it good
                // (the synthesizers' few hertz of resolution aside); nor can a correction other
                // than the plan's be taken up
                _followable = std::fabs(described->digitalIF - _ifFrequency) <= kIfTolerance &&
                              std::isfinite(described->pathGain) && described->pathGain > 0.0 && _pathGain > 0.0 &&
                              sameCorrection;
                // The filters were scaled for the plan's path gain, so a described gain of 1 under
                // a plan of 2 gives 0.5, which stage 3 multiplies in.
                _gainRatio = _followable ? static_cast<float>(described->pathGain / _pathGain) : 1.0f;
            } else if (!_followedDescriptor) {
                // the stream's first settings: those it was started with
                _followedDescriptor = id;
                _followable = true;
                _gainRatio = 1.0f;
            } else {
                info->settingsChange = true;  // settings the device has not described (yet)
            }
        }
    }
    // Stays in effect block after block until a descriptor turns up that can be followed.
    if (!_followable) info->settingsChange = true;
    info->gainRatio = _gainRatio;
}

// Called by stages 2 and 3 when they are idle or stuck on a full ring. Acknowledges a pending
// flush once, then holds the thread until stage 1 has emptied the rings. True tells the caller to
// discard whatever part of a block it still has.
bool IQStreamConsumer::FlushSeen(bool& acked) {
    if (!_flushRequested.load()) return false;
    if (!acked) {
        acked = true;
        _flushAcks.fetch_add(1);
    }
    while (_flushRequested.load() && _enabledFlag.load()) Sleep();
    acked = false;
    return true;
}

// Runs on the stage 1 thread, which counts itself in and then waits for the others. Nothing is
// cleared until all of them stand still, since a stage still at work could add an old block to an
// emptied ring.
void IQStreamConsumer::_DoFlush() {
    _flushAcks.fetch_add(1);
    const int expected = _stage2Used ? 4 : 2;
    while (_flushAcks.load() < expected) {
        // A stop ends the wait with the request still raised; Start clears it for the next run.
        if (!_enabledFlag.load()) return;
        Sleep();
    }
    {
        std::lock_guard inLock(_inputMutex);
        _inputRing->Clear();
        _footerRing->Clear();
        _inputOverflow = false;
        // The next frame opens a new block at position 0, with a block number starting from 0
        // again.
        _firstFrame = true;
        _blockFooter = {};
        _blockFill = 0;
        _inputFillNow = 0;
    }
    // Forgets the last timestamp, so that the jump caused by the flush itself is not reported as a
    // gap.
    _havePrevious = false;
    _lastFooterTimestamp = 0;
    _pendingTriggers.clear();
    for (int k = 0; k < 4; ++k) {
        std::lock_guard lock(_stageMutex[k]);
        _stageRing[k]->Clear();
    }
    {
        std::lock_guard lock(_stageMutex[4]);
        _stageInfoRing->Clear();
    }
    {
        std::lock_guard outLock(_outputMutex);
        _outputRing->Clear();
        _outputInfoRing->Clear();
        _outputOverflow = false;
        _outputFillNow = 0;
    }
    _stickyStatus = 0;
    // Comes after all the clearing, because this store releases the waiting stages and lets
    // CopyFrame take frames again.
    _flushRequested.store(false, std::memory_order_seq_cst);
    _flushAcks.store(0, std::memory_order_seq_cst);
}

void IQStreamConsumer::ResetStats() {
    for (auto& s : _stats) {
        s.count = 0;
        s.sumUs = 0.0;
        s.maxUs = 0.0;
    }
}

void IQStreamConsumer::RecordStage(int slot, long microseconds) {
    StageStats& s = _stats[slot];
    const double us = static_cast<double>(microseconds);
    s.count.fetch_add(1);
    s.sumUs.fetch_add(us);
    double m = s.maxUs.load();
    // A failed exchange reloads m with the current maximum, so the loop ends as soon as another
    // thread has stored a larger one.
    while (us > m && !s.maxUs.compare_exchange_weak(m, us)) {
    }
}

void IQStreamConsumer::_Stage1_Thread() {
    _host->SetThreadPriority(30);
    _processingReady = true;
    std::vector<std::int16_t> input(static_cast<std::size_t>(_inputBlockSize));
    DSPL::VecReal32 i, q;
    ProcBlockInfo info;
    Timer timer;
    const int ringI = _stage2Used ? 0 : 2;
    const int ringQ = _stage2Used ? 1 : 3;
    // hands a block on, retrying; false when a flush or the stop came first
    auto handOn = [&](int ring, const DSPL::VecReal32& v) {
        // A full ring makes stage 1 wait here. The input ring then fills up behind it, and in the
        // end it is CopyFrame that drops live frames, not a stage in the middle of a block.
        while (_enabledFlag.load()) {
            if (_flushRequested.load()) return false;
            {
                std::lock_guard lock(_stageMutex[ring]);
                if (_stageRing[ring]->Add(v.GetPtr(0), v.GetSize())) return true;
            }
            Sleep();
        }
        return false;
    };
    while (_enabledFlag.load()) {
        if (_flushRequested.load()) {
            _DoFlush();
            continue;
        }
        if (!_GetIFSamples(_inputBlockSize, _footersPerBlock, input.data(), &info)) {
            Sleep();
            continue;
        }
        timer.start();
        _processing->ApplyStage1(input.data(), _inputBlockSize, i, q);
        RecordStage(0, timer.elapsed());
        if (!handOn(ringI, i) || !handOn(ringQ, q)) continue;
        std::lock_guard lock(_stageMutex[4]);
        if (_stageInfoRing->Free() > 0) _stageInfoRing->Add(info);
    }
}

void IQStreamConsumer::_Stage2_Thread(int sel) {
    _host->SetThreadPriority(30);
    const int half = _inputBlockSize / 2;
    DSPL::VecReal32 in(half), out;
    Timer timer;
    bool acked = false;
    while (_enabledFlag.load()) {
        bool got = false;
        {
            std::lock_guard lock(_stageMutex[sel]);
            got = _stageRing[sel]->Take(in.GetPtr(0), half);
        }
        if (!got) {
            if (!FlushSeen(acked)) Sleep();
            continue;
        }
        timer.start();
        _processing->ApplyStage2(sel, in, out);
        RecordStage(1 + sel, timer.elapsed());
        while (_enabledFlag.load()) {
            {
                std::lock_guard lock(_stageMutex[2 + sel]);
                if (_stageRing[2 + sel]->Add(out.GetPtr(0), out.GetSize())) break;
            }
            if (FlushSeen(acked)) break;  // the result is dropped
            Sleep();
        }
    }
}

void IQStreamConsumer::_Stage3_Thread() {
    _host->SetThreadPriority(30);
    const int b = _outputBlockSize;
    std::vector<float> bi(static_cast<std::size_t>(b)), bq(static_cast<std::size_t>(b));
    DSPL::VecCplx32 block(b);
    ProcBlockInfo info;
    Timer timer;
    bool acked = false;
    while (_enabledFlag.load()) {
        bool haveI = false, haveQ = false, haveInfo = false;
        while (_enabledFlag.load() && !(haveI && haveQ && haveInfo)) {
            // The three parts arrive separately. The flags remember which are already here, so
            // each ring is read once per block and I, Q and info stay in step.
            if (!haveI) {
                std::lock_guard lock(_stageMutex[2]);
                haveI = _stageRing[2]->Take(bi.data(), b);
            }
            if (!haveQ) {
                std::lock_guard lock(_stageMutex[3]);
                haveQ = _stageRing[3]->Take(bq.data(), b);
            }
            if (!haveInfo) {
                std::lock_guard lock(_stageMutex[4]);
                haveInfo = _stageInfoRing->Take(&info, 1);
            }
            if (haveI && haveQ && haveInfo) break;
            if (FlushSeen(acked)) {
                // Parts already taken belong to the flushed data; kept, they would be joined with
                // parts of a newer block.
                haveI = haveQ = haveInfo = false;
                continue;
            }
            Sleep();
        }
        if (!(haveI && haveQ && haveInfo)) break;
        block.Resize(b);
        DSPL::Cplx32* z = block.GetPtr(0);
        for (int k = 0; k < b; ++k) z[k] = DSPL::Cplx32(bi[static_cast<std::size_t>(k)], bq[static_cast<std::size_t>(k)]);
        timer.start();
        _processing->ApplyStage3(block);
        if (info.gainRatio != 1.0f) {
            // taken at another level than the one the filters were scaled for
            DSPL::Cplx32* out = block.GetPtr(0);
            for (DSPL::Int32 k = 0; k < block.GetSize(); ++k) out[k] *= info.gainRatio;
        }
        RecordStage(3, timer.elapsed());
        bool limitReached = false;
        std::int64_t fill = 0;
        {
            std::lock_guard outLock(_outputMutex);
            // A request to clear is carried out here, before the new block is added, so that block
            // is the first one the client sees afterwards.
            if (clearOutputRequested.exchange(false)) {
                _outputRing->Clear();
                _outputInfoRing->Clear();
            }
            if (outputEnabled.load()) {
                // Free counts floats, b counts pairs. Stage 3 never waits for room: a block that
                // does not fit is dropped whole, so a slow client does not hold up the stages
                // before it.
                if (_outputRing->Free() / 2 >= b) {
                    _outputRing->Add(&block.GetPtr(0)->re, 2 * static_cast<std::int64_t>(b));
                    info.outputFill = static_cast<std::int32_t>(_outputRing->Used() / 2);
                    // Tells the reader that blocks were dropped just before this one; the flag is
                    // lowered once it has been passed on.
                    info.outputOverflow = _outputOverflow;
                    if (_outputInfoRing->Free() > 0) _outputInfoRing->Add(info);
                    // Samples taken while the settings were not in force are delivered but do not
                    // count towards the length limit.
                    if (!info.notInForce) _samplesDelivered += static_cast<std::uint64_t>(b);
                    // Tested per block, so the total can pass the limit by up to a block: a limit
                    // of 100 is met by the first block of 16384.
                    limitReached = _sampleLimit != 0 && _samplesDelivered >= _sampleLimit;
                    _outputOverflow = false;
                } else {
                    if (_stage3Dropped.load() < kSaturation) _stage3Dropped.fetch_add(1);
                    _outputOverflow = true;
                }
            }
            fill = _outputRing->Used() / 2;
            _outputFillNow = fill;
        }
        if (fill > _outputFillMax.load()) _outputFillMax = fill;
        if (_stage3Blocks.load() < kSaturation) _stage3Blocks.fetch_add(1);
        // Done after the output lock is released, and through the internal stop, as this thread is
        // one of those Stop joins.
        if (limitReached) _InitiateInternalStop();
    }
}

}  // namespace OXV_API
