#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "acquisition/Frame.h"
#include "acquisition/ProducerFrameStats.h"
#include "acquisition/ProducerHost.h"
#include "interfaces/UsbDevice.h"
#include "acquisition/StreamingParameters.h"
#include "oxv/Types.h"

namespace OXV_API {

class cDataManager;

// The producer: its thread moves batches of data frames from a frame source (the instrument
// over USB, or a recorded file) to the registered consumers. Per batch it applies the time
// and forced triggers, corrects the footers for the signal-path timing delay, records the
// latest footer events, gathers the GNSS text carried in the footers, keeps frame statistics
// when asked, then hands each frame to every consumer that wants it.
//
// Lifecycle: built by ProducerFactory (the USB controller owns it); consumers registered once,
// before the first run. The first StartBuffering starts the thread; it survives between runs
// (waiting, without spinning, while not running); Disconnect ends and joins it. When the
// source reports a lost instrument the thread sets the status on every consumer and ends;
// the next StartBuffering after a Disconnect starts a new one.
// A live source keeps transfers in flight only during a run: at a stop the thread cancels
// them and reaps every one (frames they hold belong to the stopped run's settings), and
// EndBuffering returns once that is done (bounded wait); the next run submits them afresh.
// A run started before the thread saw the stop is restarted the same way. A file source is
// started once per thread (its start rewinds the replay).
//
// Threads and locks:
// - Caller threads (the USB controller, under its exchange lock): InitializeBuffer,
//   StartBuffering, EndBuffering, Disconnect, RegisterConsumer, ClearErrors. They take
//   `_controlMutex`, which guards `_thread` and `_bulkInEndpoint`; the producer thread never
//   takes it, so Disconnect may join while holding it. The host callbacks it calls run on
//   its thread, which never joins itself (a lifecycle call from a callback is refused above).
// - Caller threads (the device object): trigger flags, SetTriggerTime, GetFooterEventInfo,
//   GetGNSSDataFromDataStream, SetFrameTimingAdjustFactor, frame statistics.
// - The producer thread: produceFrames, triggerHandler, extractFooterInfo, deliverFrames and
//   every CopyFrame.
// - `_timeTriggerMutex` guards the time-trigger fields; `_gnssMutex` guards the GNSS ring and
//   its out buffer; `_wakeMutex` pairs with `_wake` (the idle wait) and `_quiet` (the stop's
//   wait for the reaped transfers) and guards `_runGeneration`, `_sourceQuiet` and `_threadEnded`. All are
//   leaf locks.
//   Lock order: USB controller's exchange lock, then `_controlMutex`, then the leaf locks.
// - The run state, alive flag, trigger flags, footer events, adjust ticks, callback and the
//   process-wide disconnected state are atomics. `_consumers` is written only before the
//   first StartBuffering.
class Producer {
public:
    static constexpr int kFooterEventKinds = 5;
    static constexpr int kGnssTextChars = 4000;

    Producer(cDataManager* dataManager, const StreamingParameters* parameters, ProducerHost* host = nullptr);
    virtual ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // Ignored while running or for the endpoint already held; otherwise stores it and stops an
    // existing thread (its source was built on the old endpoint).
    virtual void InitializeBuffer(unsigned long endpoint);
    virtual void StartBuffering();
    virtual void EndBuffering();
    virtual bool GetRunState() { return _runState.load(); }
    // Stops the run, asks waiting consumers to give up, joins the thread.
    virtual void Disconnect();
    virtual void IQDataRequired(bool required) { _iqDataRequired = required; }
    bool IsIQDataRequired() const { return _iqDataRequired.load(); }
    virtual void produceFrames(const StreamingParameters* parameters);
    virtual void deliverFrames(IFrame* frame, IFrameSource* source, IThrottle* throttle, int* counter);
    virtual void init();

    // The device object's services (consumer core, reference time). Without a host the thread
    // does nothing. Set before the first StartBuffering.
    void SetHost(ProducerHost* host) { _host = host; }
    ProducerHost* Host() const { return _host; }
    // The USB device the live frame source runs on (the controller's). Set before runs.
    void AttachUsbDevice(cUsbDevice* device) { _usb = device; }
    cDataManager* MyDataManager() const { return _dataManager; }

    void RegisterConsumer(IConsumer* consumer);
    const std::vector<IConsumer*>& Consumers() const { return _consumers; }

    // The process-wide disconnected state. In file mode a nonzero reason is ignored.
    void SetDisconnected(bool disconnected, ReturnStatus reason);
    static bool GetDisconnected() { return _disconnected.load(); }
    static ReturnStatus GetDisconnectedReason() { return _disconnectedReason.load(); }
    void ClearErrors();

    // Triggers (from the device object).
    void ForceTrigger() { _forceTrigger = true; }
    void SetTriggered(bool triggered) { _triggered = triggered; }
    void SetTimeTriggerSource(bool timeSource) { _timeTriggerSource = timeSource; }
    // Arms the time trigger: seconds 0 with a repeat means now; seconds 0 without a repeat is
    // refused (false). Repeat in nanoseconds, 0 for a single trigger.
    bool SetTriggerTime(std::time_t seconds, std::uint64_t nanoseconds, std::uint64_t repeat);
    void GetTriggerTime(std::time_t* seconds, std::uint64_t* nanoseconds, std::uint64_t* repeat);

    // Signal-path timing delay, subtracted from every footer time stamp: 0 .. one frame.
    // Returns false (nothing changed) for a value outside that range.
    bool SetFrameTimingAdjustFactor(double seconds);
    std::int64_t getFrameTimingAdjustTicks() const { return _frameTimingAdjustTicks.load(); }

    // Time stamp of a footer event kind (0 overrange, 1 unused, 2 time sync, 3 trigger, 4 last
    // frame); true when nonzero. Kinds 0-3 are cleared by the read; 0 and 4 read 0 when not
    // running. Another kind is refused (false).
    bool GetFooterEventInfo(int kind, std::uint64_t* timestamp);
    // Moves up to 4000 characters of GNSS text into the out buffer (NUL-terminated) and points
    // `*text` at it; returns the number moved. One reader at a time.
    int GetGNSSDataFromDataStream(const char** text);

    void SetDataTransferEventCallbacks(const DataTransferEvents* events);

    ProducerFrameStats& FrameStats() { return *_frameStats; }

    // Builds the frame source for a recorded file. Unset (or set to null) the producer builds a
    // FileFrameSource; tests install their own sources through it.
    using FileSourceFactory =
        std::function<std::unique_ptr<IFrameSource>(Producer&, const StreamingParameters&, int framesPerBatch)>;
    static void SetFileFrameSourceFactory(FileSourceFactory factory);

    // The period of one batch of 16 frames, for real-time file replay.
    static constexpr double kBatchPeriodSec = 16 * kSamplesPerFrame / kAdcSampleRate;

protected:
    void triggerHandler(IFrame* frame);
    void extractFooterInfo(IFrame* frame);
    // Offset of the (next) time trigger inside [start, end]: -2 a single trigger already
    // passed, -1 not in the range.
    std::int64_t isTimebaseTriggerInRange(std::uint64_t rangeStartTimestamp, std::uint64_t rangeEndTimestamp);
    bool FileMode() const { return _streamingParameters.sourceMode == 1; }

    std::atomic<bool> _runState{false};
    std::atomic<bool> _alive{false};
    std::vector<IConsumer*> _consumers;
    unsigned long _bulkInEndpoint = 0;
    std::thread _thread;
    StreamingParameters _streamingParameters;
    std::atomic<bool> _iqDataRequired{false};
    cDataManager* _dataManager = nullptr;
    ProducerHost* _host = nullptr;
    cUsbDevice* _usb = nullptr;

    std::atomic<bool> _forceTrigger{false};
    std::atomic<bool> _triggered{false};
    std::atomic<bool> _timeTriggerSource{false};
    std::mutex _timeTriggerMutex;
    std::time_t _timeTriggerStartTimeSec = 0;
    std::uint64_t _timeTriggerStartTimeNsec = 0;
    std::uint64_t _timeTriggerRepeat = 0;
    std::uint64_t _timeTriggerStartTimestamp = 0;
    std::uint64_t _timeTriggerIntervalTicks = 0;

    std::array<std::atomic<std::uint64_t>, kFooterEventKinds> _footerEvents{};

    std::mutex _gnssMutex;
    std::unique_ptr<CircularBuffer<char>> _gnssText;
    std::unique_ptr<char[]> _gnssTextOut;

    std::atomic<double> _frameTimingAdjustFactor{0.0};
    std::atomic<std::int64_t> _frameTimingAdjustTicks{0};
    int _timeSyncCarry = -1;  // producer thread only

    std::atomic<tDataTransferEvent_FrameReadError> _dataTransferCallback{nullptr};
    std::unique_ptr<ProducerFrameStats> _frameStats;

    static std::atomic<bool> _disconnected;
    static std::atomic<ReturnStatus> _disconnectedReason;

private:
    void WaitWhileIdle();
    void JoinThread();
    bool LiveSource() const { return _streamingParameters.sourceMode == 0; }
    // The producer thread: the live source holds nothing of a run (`ending`: the thread returns,
    // also while running).
    void MarkSourceQuiet(bool ending);

    std::mutex _controlMutex;
    std::mutex _wakeMutex;
    std::condition_variable _wake;
    std::condition_variable _quiet;
    std::uint64_t _runGeneration = 0;  // runs started; the thread restarts its source per run
    bool _sourceQuiet = true;          // no transfer of a stopped run is in flight
    bool _threadEnded = true;          // no producer thread runs (none started, or it returned)
};

// File replay without real time: delivery paced by the consumers (or by records with a skip
// between them) instead of by time.
class FileProducer : public Producer {
public:
    using Producer::Producer;
    void deliverFrames(IFrame* frame, IFrameSource* source, IThrottle* throttle, int* counter) override;

    // Test hook: the wait for each consumer's processing-complete signal (500 ms).
    void SetProcessingWaitForTesting(int milliseconds) { _processingWaitMs = milliseconds; }

private:
    int _processingWaitMs = 500;
};

// A FileProducer for file replay that is not real time, otherwise a Producer.
std::unique_ptr<Producer> ProducerFactory(cDataManager* dataManager, const StreamingParameters* parameters,
                                          ProducerHost* host = nullptr);

}  // namespace OXV_API
