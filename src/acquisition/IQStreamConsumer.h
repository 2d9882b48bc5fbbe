#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <chrono>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "acquisition/IFStreamHost.h"
#include "acquisition/IQStreamProcessing.h"
#include "acquisition/RecordingStatus.h"
#include "acquisition/Timer.h"
#include "base/StatusCodes.h"
#include "dspl/infra/Vector.h"
#include "interfaces/ProductTypes.h"
#include "oxv/IQStreamTypes.h"
#include "shared/MidasHeader.h"

namespace OXV_API {

class ChannelCorrectionBase;

// Streams IQ continuously while the instrument runs. The producer hands it every frame
// (CopyFrame); it cuts the IF samples into 8192-sample blocks with one synthetic footer each,
// and four worker threads run the stages of IQStreamProcessing joined by rings:
//
//   CopyFrame -> input ring + footer ring -> stage 1 -> stage-1 I/Q rings -> stage 2 I, stage 2 Q
//   -> stage-3 I/Q rings -> stage 3 -> output ring + block-information ring -> client read
//   (GetIQData) or the file-output thread (SIQ, KIQ, Midas files).
// Without stage-2 stages (40 MHz) stage 1 feeds the stage-3 rings directly.
//
// Lifecycle: idle --Start--> enabled (threads run) --Stop, an internal stop at a sample limit,
// or the device object's stop--> idle; any number of times. Rings survive from start to start
// when their capacities stay the same.
//
// Decisions and mends:
// - The internal stop (a worker that reached a sample limit) runs Stop on a thread the
//   consumer owns; Start, Stop, Preset and the destructor join it, so it never outlives the
//   consumer. A Stop called by the write-status callback (file-output thread) takes the same
//   way instead of joining its own thread.
// - A flush that arrives while stage 1 waits for room in a stage ring completes: stage 1 then
//   drops the block it holds.
// - A sample type outside 0..3, or a thread that cannot be started: 302 and 301, nothing runs.
// - File names are never cut: a name whose multibyte form does not fit (255 bytes for the data
//   file, 512 for the header file) gives 1302. Each block is one write(2); after it the header's
//   counts are rewritten in place, so a killed recorder leaves a file that reads back to the
//   pairs it counts. A failed write ends the recording like the sample limit; the counts say
//   what reached the file.
// - Stage timing uses the steady clock in per-consumer atomics (no process-wide statics).
// - A change of the instrument's settings while a live stream runs (a retune, a level change:
//   anything that gives the frames a new descriptor id) is marked, not hidden: the stream keeps
//   its plan, and every block whose samples, or whose filters' memory, reach across frames of
//   two descriptor ids or frames of the invalid id (taken while the hardware was being
//   changed) carries IQSTRM_STATUS_FLAGGED_DISCONTINUITY. So do the blocks of a descriptor the
//   device has not (yet) described with SettingsInForce, and those of a descriptor whose
//   digital IF is not the one the plan was made for, and those of a descriptor whose channel
//   correction is not the plan's: the plan's equaliser is the channel correction of the tuning
//   and signal path the stream started with, and a retune (or a level change that switches the
//   path) selects another, which the running plan cannot take up. The blocks of a described
//   descriptor are scaled by its path gain over the one the stream started with, so an
//   unflagged block is in calibrated units at the level it was taken at, corrected with the
//   correction of its own settings. A replay's frames are taken as recorded.
//
// Threads: the producer thread calls CopyFrame (and the Consumer queries); stage 1, stage 2 I,
// stage 2 Q, stage 3 and the file-output thread are started by Start and joined by Stop; the
// internal-stop thread runs Stop. Callers' threads call everything else: setters only while
// idle (the host serialises them); client reads at any time, also from several threads at once
// (the exported read and the IQ-block consumer's stream thread).
// Locks: `_enableMutex` guards `_enabled` against CopyFrame (held through CopyFrame);
// `_inputMutex` guards the input and footer rings and the block assembly; `_stageMutex[k]`
// guard the four stage rings and the stage block-information ring (index 4); `_outputMutex`
// guards the output ring and the output block-information ring; `_stopMutex` serialises Stop
// and Start (taken by TakeStopLock: a caller never blocks on it while the internal-stop thread
// holds it to join the file-output thread, which may be in the write-status callback);
// `_stopThreadMutex` guards the internal-stop thread object; `_clientMutex` guards the client
// read's scratch and last information; `_settingsMutex` guards the settings the device
// described per descriptor id (SettingsInForce, from any thread that holds the device's
// hardware lock; read by stage 1). Order: `_stopMutex` -> `_enableMutex` -> `_inputMutex`,
// and `_clientMutex` -> `_outputMutex`; every other lock is a leaf. Flags read by the workers without
// a lock (`_enabledFlag`, `_flushRequested`, `_processingReady`, ...) are atomics.
class IQStreamConsumer : public Consumer {
public:
    static constexpr int kBlockSamples = 8192;  // samples per synthetic footer
    static constexpr int kMaxTriggers = 100;
    static constexpr int kStageBlockInfoRecords = 128;

    struct ProcBlockInfo {
        std::int64_t timestamp = 0;  // of the block's first output sample
        std::int64_t blockNumber = 0;
        std::int32_t inputSamples = 0;
        std::int32_t outputSamples = 0;
        bool gapBefore = false;
        bool gapWithin = false;
        std::int32_t discontinuityFooters = 0;  // footer flag 0x0020
        std::int32_t overrangeFooters = 0;      // footer flag 0x0001
        std::int32_t lockFaultFooters = 0;      // footer flags 0x0002/0x0004/0x0008
        std::int32_t triggerCount = 0;
        std::int32_t triggers[kMaxTriggers];
        std::int32_t inputFill = 0;
        bool inputOverflow = false;
        std::int32_t outputFill = -1;
        bool outputOverflow = false;
        // the block spans a settings change, or was taken at settings the stream cannot follow
        bool settingsChange = false;
        // the block's path gain over the one the stream started with (stage 3 applies it)
        float gainRatio = 1.0f;
        // a frame of the block was of no settings in force: no data of the stream's
        bool notInForce = false;
    };

    // The acquisition-information record of GetAcqInfo(1).
    struct AcqInfo {
        double averageLoad[4];  // percent: stage 1, stage 2 I, stage 2 Q, stage 3
        double maximumLoad[4];
        double inputFillMax;   // percent of the capacity
        double outputFillMax;
        std::int32_t stage3Blocks;
        std::int32_t droppedBlocks;
        std::int32_t overrangeFileBlocks;
    };

    // `host` must outlive the consumer (asserted non-null).
    IQStreamConsumer(cConsumerCore& core, IFStreamHost* host);
    ~IQStreamConsumer() override;

    // ---- Consumer ----
    void CopyFrame(std::uint8_t* frame) override;
    void ClearBuffer(bool) override {}
    bool IsActive() override { return _enabledFlag.load(); }

    // ---- settings ----
    static ReturnStatus SetInputBufferTimeLength(double seconds);
    static ReturnStatus SetOutputBufferTimeLength(double seconds);
    static double GetInputBufferTimeLength();
    static double GetOutputBufferTimeLength();
    ReturnStatus SetParameters(double referenceLevel, double centerFrequency, double ifFrequency,
                               double adcSampleRate, double pathGain);
    void SetAdcSampleRate(double rate) {
        std::lock_guard lock(_acqParamsMutex);
        _adcSampleRate = rate;
    }
    ReturnStatus GetMinMaxAcqBandwidth(double* minimum, double* maximum);
    ReturnStatus GetIsValidAcqBandwidth(double bw, double* valid);
    ReturnStatus SetAcqBW(double bw);
    ReturnStatus GetAcqParameters(double* acqBandwidth, double* sampleRate);
    // A control call while no stream runs: the processing's plan for the requested bandwidth.
    void PlanWhileStopped();
    ReturnStatus SetOutputConfiguration(int destination, int dataType);
    void SetChannelCorrectionDsp(ChannelCorrectionBase* dsp);
    void SetEnableChannelCorrection(bool enable);
    void SetProcessingEnabled(bool enable);
    void StartEmptyingBuffersProcess();
    void SetTriggered(bool triggered) { _triggered = triggered; }
    // What selects and parametrises the channel correction of a tuning and signal path (the
    // requested and tuned centre, LO side, IF path, band, LF and RF path, HDR mode, and the
    // switches of the signal path; not the attenuation and gain values, which the path gain
    // carries): two settings with equal inputs have the same correction.
    using CorrectionInputs = std::array<double, 13>;
    static CorrectionInputs CorrectionInputsOf(const FreqSettingsStruct* freq, const SignalPathSettingsStruct* path);
    // The device's settings in force for the frames stamped with `descriptorId`: the total path
    // gain (linear), the digital IF (Hz) and the inputs of their channel correction. Called by
    // the device object after each change of the hardware, under its hardware lock, whether a
    // stream runs or not; the last kDescribedSettings calls are kept (stage 1 may lag that many
    // changes behind them).
    void SettingsInForce(std::uint16_t descriptorId, double pathGain, double digitalIF,
                         const CorrectionInputs& correction);
    // The inputs of the channel correction the next Start's plan is made with (the device
    // object's settings when it starts the stream, under its hardware lock).
    void SetPlanCorrection(const CorrectionInputs& correction);
    static constexpr int kDescribedSettings = 4096;

    // Engineering settings written by the device object.
    std::atomic<bool> outputEnabled{true};
    std::atomic<bool> clearOutputRequested{false};
    std::atomic<int> threadSleepMs{1};  // negative: the workers spin
    std::atomic<bool> fileWriteFirstBlockSkip{true};

    // ---- control ----
    ReturnStatus Start();
    void Stop();
    // Whether the calling thread is the file-output thread (the write-status callback runs there).
    bool OnFileOutputThread() const { return _fileThreadId.load() == std::this_thread::get_id(); }
    bool GetEnabled();
    void Preset();
    bool ProcessingEnabledReported() const { return _processingEnabled.load() && !_flushRequested.load(); }
    bool ProcessingReadyReported() const {
        return _enabledFlag.load() && _processingReady.load() && !_flushRequested.load();
    }

    // ---- client output and status (IQStreamClient.cpp) ----
    ReturnStatus SetClientOutputSize(int minimum, int bufferSize);
    int GetClientBufferSize() const { return _clientBufferSize.load(); }
    int GetClientMinimumSize() const { return _clientMinimumSize.load(); }
    ReturnStatus SetClientOutputLength(int milliseconds);
    ReturnStatus SetClientOutputSamples(std::uint64_t samples);
    // Samples read into `buffer` (pairs of the configured type; it must hold the client buffer
    // size); 0 when nothing is ready. Null: the count a read would deliver now. `info`, when
    // given and samples were read, receives this read's information in the same step, so a
    // read on another thread cannot slip in between.
    int GetIQData(void* buffer, IQSTRMIQINFO* info = nullptr);
    bool GetIQDataReady() { return GetIQData(nullptr) > 0; }
    // The information of the last read, whichever thread made it.
    void GetIQDataInfo(IQSTRMIQINFO* info);
    void ClearAcqStatus() { _stickyStatus.store(0); }
    void* GetAcqInfo(int kind);
    ReturnStatus GetChannelCorrectionCoefficients(int* count, DSPL::Cplx32** coefficients);
    ReturnStatus ApplyEQ_ExternalData(int count, DSPL::Cplx32* data, bool reset, double* delay);

    // ---- file output (IQStreamFiles.cpp) ----
    ReturnStatus SetDiskFilename(const wchar_t* directory, const wchar_t* base);
    ReturnStatus SetDiskFilenameSuffix(int mode);
    ReturnStatus SetDiskFileLength(int milliseconds);
    ReturnStatus SetDiskFileNumberOut(int count);
    ReturnStatus SetDiskFileWriteStatusCallback(void (*callback)(bool));
    void GetFileInfo(IQSTRMFILEINFO* info);
    void GetDiskFileWriteStatus(bool* complete, bool* writing) const;
    // The status of the recording last started: 0, or kRecordingWriteFailed once a write to
    // its files failed (the recording then ended, complete as at its length limit, its data
    // file cut back to the last whole block and the samples that reached it counted; a
    // recording that got no sample into its file leaves no file). Cleared by the next start.
    // Or kRecordingGotNoValidFrames once a stream with a length limit (client or file) got
    // frames of no settings in force for its length + 200 ms: it then ended, short of it.
    ReturnStatus FileWriteStatus() const {
        if (_writeFailed.load()) return kRecordingWriteFailed;
        return _noValidFrames.load() ? kRecordingGotNoValidFrames : Status::kOk;
    }

    // ---- read-outs for tests and diagnostics ----
    double OutputScaleFactor() const { return _outputScaleFactor; }
    double TotalDelay() const { return _totalDelay; }
    int TotalDecimation() const { return _totalDecimation; }
    int OutputBlockSize() const { return _outputBlockSize; }
    double OutputSampleRate() const { return _outputSampleRate; }
    std::int64_t InputRingCapacity() const { return _inputCapacity; }
    std::int64_t OutputRingCapacity() const { return _outputCapacity; }
    std::uint64_t FramesTaken() const { return _framesTaken.load(); }
    std::uint64_t FramesLost() const { return _framesLost.load(); }
    std::uint64_t FramesDropped() const { return _framesDropped.load(); }
    std::int64_t DroppedOutputBlocks() const { return _stage3Dropped.load(); }
    std::uint64_t SampleLimit() const { return _sampleLimit; }
    std::uint64_t FileSampleLimit() const { return _fileSampleLimit; }
    const IQStreamProcessing& Processing() const { return *_processing; }
    // Where the status dump goes when it is written (tests); empty: the default rule.
    static void SetStatusFileForTesting(const std::string& path);
    // The next ring allocation of Start fails as if memory had run out (tests).
    static void FailNextAllocationForTesting();

private:
    friend struct IQStreamFilesProbe;  // tests and benchmarks reach the file writer's steps

    // Where the fields a SIQ/KIQ header changes after each block lie in it (byte offsets).
    struct HeaderFields {
        std::size_t samples = 0, samplesLen = 0;  // the sample count's digits
        std::size_t status = 0, statusLen = 0;    // the acquisition status, 0x%08X
        bool valid = false;
    };

    void _Initialize();
    void _Release();
    ReturnStatus _InitializeBuffers();
    void _ReleaseBuffers();
    ReturnStatus StartProcessingThreads();
    void _InitiateInternalStop();
    void JoinInternalStop();
    // `_stopMutex`, waited for only by joining the internal-stop thread or by helper sleeps
    std::unique_lock<std::mutex> TakeStopLock();
    void Sleep() const;
    bool _GetIFSamples(int count, int footers, std::int16_t* buffer, ProcBlockInfo* info);
    void _Stage1_Thread();
    void _Stage2_Thread(int sel);
    void _Stage3_Thread();
    void _DoFlush();
    bool FlushSeen(bool& acked);
    void ResetStats();
    void RecordStage(int slot, long microseconds);
    // Stage 1: whether the block of these footers spans a settings change or was taken at
    // settings the stream cannot follow, and its gain ratio (live data only).
    void JudgeSettings(const DataFrameFooter* footers, int count, ProcBlockInfo* info);

    bool _GetOutputDataRecord(int minimum, int maximum, int* count, DSPL::Cplx32* buffer, ProcBlockInfo* info);
    std::uint32_t _EncodeAcqStatus(const ProcBlockInfo* info);
    void _WriteDebugFile();

    ReturnStatus _InitializeFileOutput();
    void _FileOutput_Thread();
    void _FinalizeFileOutput();
    void _SetOutputFileTimestampInfo();
    ReturnStatus _SetOutputFilenames();
    // The whole SIQ/KIQ header; `fields`, when given, receives where the per-block fields lie.
    std::vector<std::uint8_t> _FormatHeaderInfo(HeaderFields* fields = nullptr);
    void _NotifyFileWriteStatus(bool writing);
    bool WriteHeaderInPlace();

    IFStreamHost* const _host;

    // stream parameters
    double _referenceLevel = 0.0, _centerFrequency = 1e9, _ifFrequency = 28e6, _adcSampleRate = 112e6,
           _pathGain = 1.0;

    // processing
    std::unique_ptr<IQStreamProcessing> _processing;
    double _outputScaleFactor = 1.0;
    DSPL::VecCplx32 _eqCopy;
    double _requestedBandwidth = 40e6;
    double _acqBandwidth = 40e6;
    int _totalDecimation = 2;
    double _outputSampleRate = 56e6;
    double _totalDelay = 0.0;
    bool _triggered = false;

    // destination
    bool _toClient = true, _toFile = false;
    int _destination = 0;
    int _dataType = 0;
    bool _isFloat = true, _isScaledFloat = false, _isInt32 = false, _isInt16 = false;
    int _bytesPerPair = 8;

    // state flags
    std::mutex _enableMutex;
    // A leaf lock, held for microseconds: the stream plan's inputs and outputs while no stream
    // runs (_ifFrequency, _pathGain, _adcSampleRate, _requestedBandwidth, _acqBandwidth,
    // _outputSampleRate, _totalDecimation, _outputBlockSize and _processing's parameters), which
    // GetAcqParameters (a getter, any thread) reads beside the control calls that set them; it
    // computes the plan of a stopped stream on its own and changes none of them.
    // Taken after _enableMutex.
    mutable std::mutex _acqParamsMutex;
    bool _enabled = false;                // guarded by _enableMutex
    std::atomic<bool> _enabledFlag{false};  // its lock-free copy for the workers
    std::atomic<bool> _processingEnabled{true};
    std::atomic<bool> _processingReady{false};
    std::atomic<bool> _flushRequested{false};
    std::atomic<int> _flushAcks{0};

    // block geometry
    int _inputBlockSize = 65536;
    int _footersPerBlock = 8;
    double _timePerBlock = 65536 / 112e6;
    int _outputBlockSize = 32768;

    // block assembly (guarded by _inputMutex)
    bool _firstFrame = true;
    DataFrameFooter _blockFooter{};
    int _blockFill = 0;
    std::uint32_t _lastFrameCounter = 0;
    // The descriptor id of the last frame taken (kept across a flush, cleared at Start).
    std::optional<std::uint16_t> _lastFrameDescriptor;
    // Set in a synthetic block footer's flags (never a frame's: CopyFrame keeps only 0x3F of
    // those) when a frame of the block has another descriptor id than the frame before it, or
    // the invalid one.
    static constexpr std::uint16_t kSettingsChangedInBlock = 0x1000;
    // Set besides it when a frame of the block is of no settings in force (its descriptor is not
    // the consumers'): the block is handed to the client flagged, but counts toward no length
    // limit and is not written to a file.
    static constexpr std::uint16_t kNotInForceInBlock = 0x0800;

    // stage-1 bookkeeping (stage-1 thread)
    std::uint64_t _lastFooterTimestamp = 0;
    bool _havePrevious = false;
    std::int64_t _blockCounter = 0;
    std::int64_t _discontinuities = 0;
    std::vector<std::int64_t> _discontinuityLog;
    std::vector<std::int32_t> _inputFillLog;
    std::atomic<std::int64_t> _inputFillMax{0};
    std::vector<std::int32_t> _pendingTriggers;
    // The descriptor id whose settings the output follows, whether the plan can follow them
    // (their digital IF), their gain ratio, and the blocks still to flag after a settings
    // change (their filters' memory holds the change).
    std::optional<std::uint16_t> _followedDescriptor;
    bool _followable = true;
    float _gainRatio = 1.0f;
    int _settleBlocks = 0;

    // the settings the device described, newest last (guarded by _settingsMutex)
    struct DescribedSettings {
        std::uint16_t descriptorId = 0;
        double pathGain = 1.0;
        double digitalIF = 0.0;
        CorrectionInputs correction{};
    };
    CorrectionInputs _planCorrection{};  // guarded by _settingsMutex
    std::mutex _settingsMutex;
    std::vector<DescribedSettings> _described;  // a ring of kDescribedSettings, made at the first call
    std::size_t _describedNext = 0;
    std::size_t _describedCount = 0;

    // rings
    std::mutex _inputMutex;
    std::unique_ptr<CircularBuffer<std::int16_t>> _inputRing;
    std::unique_ptr<CircularBuffer<DataFrameFooter>> _footerRing;
    std::mutex _outputMutex;
    // I, Q interleaved floats (a plain element type: the ring's storage is not zero-filled)
    std::unique_ptr<CircularBuffer<float>> _outputRing;
    std::unique_ptr<CircularBuffer<ProcBlockInfo>> _outputInfoRing;
    std::mutex _stageMutex[5];
    std::unique_ptr<CircularBuffer<float>> _stageRing[4];  // stage-1 I, stage-1 Q, stage-3 I, stage-3 Q
    std::unique_ptr<CircularBuffer<ProcBlockInfo>> _stageInfoRing;
    std::int64_t _inputCapacity = 0, _outputCapacity = 0;

    // counters
    std::atomic<std::uint64_t> _framesTaken{0}, _framesLost{0}, _framesDropped{0};
    std::atomic<std::int64_t> _stage3Blocks{0}, _stage3Dropped{0};
    std::atomic<bool> _inputOverflow{false};
    bool _outputOverflow = false;  // guarded by _outputMutex
    std::atomic<std::int64_t> _outputFillMax{0};
    std::atomic<std::int64_t> _outputFillNow{0};  // output ring fill, for readers without the lock
    std::atomic<std::int64_t> _inputFillNow{0};   // input ring fill, likewise

    // threads
    std::thread _stage1Thread, _stage2Thread[2], _stage3Thread, _fileThread;
    bool _stage2Used = false;
    std::mutex _stopMutex;
    std::mutex _stopThreadMutex;
    std::thread _stopThread;  // guarded by _stopThreadMutex
    std::atomic<bool> _internalStopStarted{false};
    // the file-output thread's id while it runs (a Stop from its callback must not join it)
    std::atomic<std::thread::id> _fileThreadId{};

    // status
    std::atomic<std::uint32_t> _stickyStatus{0};
    AcqInfo _acqInfo{};

    // profiling (slots: stage 1, stage 2 I, stage 2 Q, stage 3, file writer)
    struct StageStats {
        std::atomic<int> count{0};
        std::atomic<double> sumUs{0.0};
        std::atomic<double> maxUs{0.0};
    };
    StageStats _stats[5];

    // client output
    std::atomic<int> _clientMinimumSize{0}, _clientBufferSize{0};
    // Read sizes asked for while the stream ran, applied at the next start (control calls).
    std::optional<std::pair<int, int>> _pendingClientSize;
    // The caller's last request (minimum, size; 0: the default), picked again for each new
    // decimation, so that a bandwidth change keeps the caller's size rather than the default.
    // Control calls only.
    std::pair<int, int> _requestedClientSize{0, 0};
    int _clientOutputLengthMs = 0;
    std::uint64_t _clientOutputSamples = 0;
    std::uint64_t _sampleLimit = 0;
    std::uint64_t _samplesDelivered = 0;  // stage-3 thread
    std::mutex _clientMutex;  // client reads: guards the three below
    std::vector<float> _clientFloat;
    IQSTRMIQINFO _clientInfo{};
    std::int32_t _clientTriggers[kMaxTriggers];

    // file output
    std::wstring _directory, _baseName, _suffixText, _dataFileName, _headerFileName, _timestampSuffix;
    int _numberOfFiles = 1;
    int _suffixMode = -1;
    int _suffixCounter = -1;
    wchar_t* _fileNames[2] = {nullptr, nullptr};
    FILE* _dataFile = nullptr;
    FILE* _headerFile = nullptr;
    double _fileLengthMs = 10.0;
    std::atomic<bool> _fileOutputActive{false}, _writing{false}, _writeComplete{false};
    std::atomic<bool> _writeFailed{false};  // FileWriteStatus; written by the writer, then the stop
    // Frames whose descriptor is not the consumers' (of no settings in force: before a change
    // took, or after a change whose writes failed) are not the stream's data: the blocks that
    // hold one are flagged, and a stream with a length limit that gets no other frame for its
    // length + 200 ms ends (FileWriteStatus). The producer thread writes the clock under the
    // enable lock; Start sets the limit before the stream is enabled.
    std::chrono::microseconds _noValidFramesLimit{0};
    std::optional<std::chrono::steady_clock::time_point> _lastValidFrame;
    std::atomic<bool> _noValidFrames{false};
    std::atomic<int> _discontinuousFileBlocks{0}, _overrangeFileBlocks{0};
    std::atomic<std::uint32_t> _fileAcqStatus{0};
    std::uint64_t _fileSampleLimit = 0;
    std::atomic<std::uint64_t> _samplesWritten{0};
    std::atomic<std::uint64_t> _firstSampleTimestamp{0};
    std::int64_t _firstSampleSeconds = 0;
    std::uint64_t _firstSampleNanoseconds = 0;
    std::atomic<void (*)(bool)> _writeStatusCallback{nullptr};
    struct tm _creationTime {};
    unsigned _creationMilliseconds = 0;
    std::string _creationText;
    std::unique_ptr<MidasHeader> _midas;
    std::size_t _headerBytes = 0;  // SIQ/KIQ header length written at the start
    // The SIQ/KIQ header as last written, and where its per-block fields lie in it (above), so that the
    // writer rewrites only those after each block (a whole header costs far more: texts, the
    // device strings' conversion). Set at the start of a recording and used by the file-output
    // thread, then by _FinalizeFileOutput after that thread ended: one thread at a time.
    std::vector<std::uint8_t> _headerImage;
    HeaderFields _headerFields;
    std::uint64_t _headerFirstTimestamp = 0;  // the first-sample time stamp the image shows
    // The device's texts for the headers, read once per recording.
    std::string _fileNomenclature, _fileSerial, _fileHwVersion, _fileSwText;
    bool _FormatHeaderFields(std::uint64_t samples, std::uint32_t status);
    bool _WriteWholeHeader();
};

}  // namespace OXV_API
