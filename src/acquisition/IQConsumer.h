#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "acquisition/IQConsumerInterface.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "gpmeas/source/DigitalSource.h"
#include "oxv/IQBlock.h"
#include "shared/ConfigFile.h"

namespace OXV_API {

class ChannelCorrectionBase;
class ChannelCorrectionFilterBase;

// The channel correction of one IQ record, copied from the product's engine when the record's
// settings are taken (IQConsumer::CorrectionForRecord), so that the record is converted and
// corrected later without the engine and without the lock that guards it. Read-only once made:
// conversions on several threads may share one.
struct RecordCorrection {
    std::shared_ptr<ChannelCorrectionFilterBase> filter;  // none: the record is not corrected
    ReturnStatus status = 0;  // the design's failure, told instead of the record
};

// The in-process IQ stream seen as a record source: the client side of the exported IQSTREAM_
// functions that the IQ-block consumer uses. The device object attaches one when the IQ stream
// exists; without one, records always come from the frames.
class IQStreamSource {
public:
    struct BlockInfo {
        std::uint64_t timestamp = 0;  // device time of the block's first sample
        std::uint32_t acqStatus = 0;  // 0x1 overrange; 0x2, 0x20 discontinuity
    };
    virtual ~IQStreamSource() = default;
    virtual ReturnStatus GetAcqParameters(double* bandwidth, double* sampleRate) = 0;
    virtual ReturnStatus SetOutputConfiguration(int destination, int dataType) = 0;
    virtual ReturnStatus SetIQDataBufferSize(int size) = 0;
    virtual ReturnStatus GetIQDataBufferSize(int* size) = 0;
    virtual ReturnStatus SetClientOutputLength(int milliseconds) = 0;
    virtual ReturnStatus Start() = 0;
    virtual ReturnStatus Stop() = 0;
    // Copies at most one block (at most the buffer size) of complex samples; `samples` gets the
    // count (0 when none is waiting).
    virtual ReturnStatus GetIQData(DSPL::Cplx32* buffer, int* samples, BlockInfo* info) = 0;
    virtual ReturnStatus ClearAcqStatus() = 0;
};

// Captures one IQ record at a time. On the producer thread it stores whole frames in a byte
// ring, sliding a window of pre-trigger frames until the trigger comes, and sets the data-ready
// flag once the record is complete. On the caller's thread it reads the frames out (consuming
// them), scales the IF samples and turns them into IQ through the digital source and, when one
// is active, the channel correction. Optionally the record comes from the IQ stream instead,
// gathered by a thread of its own.
//
// Record life: cleared -> filling the pre-trigger window (triggered only) -> begun -> complete
// (data ready; live frames dropped) -> read (frames consumed). Run preparation clears it.
//
// Decisions where the design leaves room:
// - Triggered mode and the IQ stream do not mix: IQStreamStart refuses (false, frames are used)
//   while triggered mode is set, and SetTriggerMode(true) stops a stream this consumer runs.
// - A record is read once. A second read (or a read after a partial one) finds the record's
//   frames gone and reports 303 "Data Not Ready" with the outputs untouched; header and
//   acquisition information stay available until the next record.
// - GetIFSamples' `start` moves the starting point: it returns the record's samples
//   start .. start + length - 1 (302 when that runs past what the record holds).
//
// Threads: CopyFrame, RequestedFrames, IsActive and DataReady on the producer thread; the
// readers (GetIQData, GetADCData, GetIFSamples), the header getters and the set-up on caller
// threads; the IQ-stream loop on its own thread.
// Locks: `_readMutex` serialises the readers and the stream's start and stop (it guards the
// digital source, the channel-correction pointer and `_frameScratch`); `_frameBufferMutex`
// guards the ring, `_footers` and the record state (everything from `_triggerSeen` to
// `_timeSyncSampleIndex`, the lengths and the header and acquisition information);
// `_iqStreamMutex` guards the IQ-stream buffer and counters. `_readMutex` also guards
// `_configFile`. Order: `_readMutex`, then
// `_iqStreamMutex`, then `_frameBufferMutex`; the consumer base's locks are leaves. The ring is
// read out one frame per hold of `_frameBufferMutex`; the conversion runs without it.
class IQConsumer : public Consumer, public IQConsumerInterface {
public:
    // The class-wide time length of IF data the frame ring can hold, in seconds (1 to 9; 2.25
    // at load). A value outside stores the nearest limit and returns 302.
    static ReturnStatus SetIQRecordMaximumTimeLength(double seconds);
    static double GetIQRecordMaximumTimeLength();
    // Ring bytes for `seconds` of IF data: whole frames for the time plus 0.1 s and one frame.
    static std::int64_t FrameBufferBytesFor(double seconds);

    explicit IQConsumer(cConsumerCore& core);
    ~IQConsumer() override;
    IQConsumer(const IQConsumer&) = delete;
    IQConsumer& operator=(const IQConsumer&) = delete;

    // ---- Consumer ----
    int RequestedFrames() override;  // plus 2 in triggered mode
    void CopyFrame(std::uint8_t* frame) override;
    // In data-source mode 2 only a forced clear acts (the replay paces itself by the ring).
    void ClearBuffer(bool force) override;
    bool IsActive() override { return _active.load(); }
    bool DataReady() override { return Consumer::DataReady(); }
    void SetActive(bool active) { _active.store(active); }

    // ---- set-up (run preparation) ----
    // Stores the IF samples per record and those before the trigger; grows the ring when it
    // cannot hold the record (the size comes from the maximum record time as it is now).
    // 302 for negative lengths or a record longer than the maximum record time allows; 301
    // when the ring cannot be allocated (the consumer then holds no ring and stores nothing).
    ReturnStatus SetADcLength(std::int64_t adcSamples, std::int64_t preTriggerSamples);
    void SetDecimationFactor(double factor);
    void SetIQLength(std::int64_t iqSamples);
    void SetChannelCorrectionDsp(ChannelCorrectionBase* correction);
    void SetTriggerMode(bool triggered);
    bool GetTriggerMode() const { return _triggerMode.load(); }
    void SetTriggerPositionPercent(double percent);
    double GetTriggerPositionPercent();
    // The engineering configuration file of the connected product (not owned; null detaches).
    // While it holds CALCADCPOWER, GetIQData writes the record's ADC power and extremes to
    // adcDataPower.txt in the engineering directory. Waits for a read under way.
    void SetConfigFile(ConfigFileBase* file);

    // ---- readers (caller threads) ----
    // The record as `count` (or fewer, when the record is shorter) IQ samples: IF samples
    // scaled by pathGain / 32767, mixed from `ifFrequency` to 0 Hz and filtered to
    // `bandwidth` by the digital source, then channel-corrected when a correction is active.
    // 303 without a complete record, 302 for count < 1 or an unusable plan, 301 when memory
    // runs out, or the correction's own status.
    // `correction` is the record's, copied when its settings were taken; the form without it
    // takes the engine's correction as it is now (CorrectionForRecord, under the engine's lock).
    // Neither needs the engine's lock while it converts.
    using IQConsumerInterface::GetIQData;
    ReturnStatus GetIQData(DSPL::VecCplx32& out, int count, double ifFrequency, double bandwidth, double adcSampleRate,
                           double pathGain, const RecordCorrection& correction);
    ReturnStatus GetIQData(DSPL::VecCplx32& out, int count, double ifFrequency, double bandwidth, double adcSampleRate,
                           double pathGain);
    // The correction a record taken now gets from the channel-correction engine set for the
    // run: none when none is set or it is switched off. Requires the lock that guards the
    // engine (the device object's hardware lock).
    RecordCorrection CorrectionForRecord();
    // `length` IF samples times `scale`; the first stored frame's time stamp when asked.
    ReturnStatus GetADCData(DSPL::VecReal32* samples, int length, float scale, std::uint64_t* firstTimestamp) override;
    // The record's IF samples start .. start + length - 1, times scale / 32767.
    ReturnStatus GetIFSamples(float* out, int start, int length, double scale);
    ReturnStatus GetADCDataPower(double* dBm, DSPL::VecReal32* samples) override;
    ReturnStatus GetIQHeader(IQHeader* header) override;
    ReturnStatus GetIQAcqInfo(IQBLK_ACQINFO* info);
    // The frame-descriptor id of the last completed record's frames (it stays, like its header,
    // until the next record); none before a record or when frames are taken whatever their id.
    std::optional<std::uint16_t> RecordDescriptorId();

    // ---- IQ stream as the record source ----
    // Not owned; null detaches (stopping a stream this consumer runs).
    void SetIQStreamSource(IQStreamSource* source);
    void IQStreamEnable(bool enable);
    bool IQStreamEnabled() const { return _iqStreamMode.load(); }
    // Called by run preparation with the record length: true when the record will come from the
    // IQ stream (the frame set-up is then skipped). IQStreamStop is IQStreamStart(-1).
    bool IQStreamStart(int length);
    void IQStreamStop() { IQStreamStart(-1); }

private:
    // Where the record's IF samples start in the stored frames.
    struct ReadPlan {
        std::int64_t skipFrames = 0;   // frames before the record's first sample
        std::int64_t firstSample = 0;  // within the first used frame
    };

    // Reads `length` IF samples of the record from sample `start` on, times `scale`, into `out`
    // (consuming the record's frames). 303 when the ring does not hold the whole record, 302
    // when the range runs past it. Requires `_readMutex`.
    ReturnStatus ReadIFSamples(float* out, std::int64_t start, std::int64_t length, double scale,
                               std::uint64_t* firstTimestamp);
    // Requires `_frameBufferMutex`.
    ReadPlan PlanRead() const;
    void ClearRecordLocked();
    void UpdateHeaderFromFrames();
    void RebuildHeaderLocked();
    void RebuildAcqInfoLocked();
    std::int64_t RecordTriggerSampleIndex() const;
    std::int64_t FramesInRing() const;

    // Requires `_readMutex`; `samples` is the record's scaled IF (length >= 1).
    void DumpADCPower(DSPL::VecReal32& samples, double scale);

    void IQStreamThreadFunction();
    void StopStreamLocked();  // requires `_iqStreamMutex`

    std::atomic<bool> _active{true};
    std::atomic<bool> _triggerMode{false};

    std::mutex _readMutex;
    DSPL::DigitalSource _digitalSource;
    // set by the run preparation and read by CorrectionForRecord, both under the hardware lock
    std::atomic<ChannelCorrectionBase*> _channelCorrection{nullptr};
    ConfigFileBase* _configFile = nullptr;
    std::vector<std::uint8_t> _frameScratch;
    // The record's IF samples, kept between records of moderate size: fresh pages for every
    // record would cost more than the conversion.
    std::unique_ptr<DSPL::VecReal32> _ifSamples;

    std::mutex _frameBufferMutex;
    std::unique_ptr<CircularBuffer<unsigned char>> _frameBuffer;
    std::deque<DataFrameFooter> _footers;  // one per stored frame, oldest first
    std::uint64_t _recordGeneration = 0;   // counts clears: a reader notices one mid-read
    std::int64_t _frameBufferMaxBytes = 0;
    bool _triggerSeen = false;
    bool _preTriggerFilled = false;
    std::int64_t _triggerFrameIndex = -1;
    double _triggerPositionPercent = 50.0;
    std::int64_t _iqLength = 0;
    double _decimationFactor = 1.0;
    std::int64_t _adcLength = 0;
    std::int64_t _preTriggerLength = 0;
    std::int64_t _recordStartOffset = 0;
    std::uint16_t _recordFlags = 0;
    std::uint64_t _firstTimestamp = 0;
    std::optional<std::uint16_t> _recordDescriptorId;
    std::uint32_t _firstFrameCounter = 0;
    std::int64_t _trigger1SampleIndex = -1;
    std::int64_t _trigger2SampleIndex = -1;
    std::int64_t _timeSyncSampleIndex = -1;
    // The trigger that began the record when its frame carries only the second trigger.
    std::int64_t _startTriggerSampleIndex = -1;
    IQHeader _iqHeader;
    IQBLK_ACQINFO _acqInfo{};

    std::atomic<bool> _iqStreamMode{false};
    std::mutex _iqStreamMutex;
    IQStreamSource* _iqStream = nullptr;
    bool _iqStreamRunning = false;
    double _iqStreamBandwidth = 0.0;
    double _iqStreamSampleRate = 0.0;
    std::vector<DSPL::Cplx32> _iqStreamBuffer;
    std::int64_t _iqStreamFill = 0;
    std::int64_t _iqStreamBlockCount = -1;
    std::atomic<bool> _iqStreamThreadRunning{false};
    std::thread _iqStreamThread;
};

}  // namespace OXV_API
