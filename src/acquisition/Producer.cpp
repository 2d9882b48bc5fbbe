/*
 * Moves frames from a live USB source or a recorded file to the registered consumers on one
 * background thread. Control calls serialise on _controlMutex and steer that thread through _alive
 * and _runState: EndBuffering only pauses it, while Disconnect ends and joins it. In a run, each
 * pass fetches a batch, marks triggers in the frame footers, corrects and harvests the footers,
 * delivers the frames and returns the batch to the source. Consumers have to be registered before
 * the first start, because the thread walks their list without a lock. Footer events, GNSS text
 * and trigger settings cross between threads through atomics and small separate mutexes.
 */
#include "acquisition/Producer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "acquisition/ConsumerCore.h"
#include "acquisition/DataFrame.h"
#include "acquisition/FileFrameSource.h"
#include "acquisition/usb/USBFrameSource.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "dspl/infra/Assert.h"

namespace OXV_API {

// One pair for all Producer objects: constructing a producer or starting a run on one resets the
// state that the others read too.
std::atomic<bool> Producer::_disconnected{false};
std::atomic<ReturnStatus> Producer::_disconnectedReason{0};

namespace {

// Guards only the access to g_fileFactory. The producer thread copies the function under this lock
// and calls the copy after releasing it, so a factory may take its time without blocking
// SetFileFrameSourceFactory.
std::mutex g_fileFactoryMutex;
Producer::FileSourceFactory g_fileFactory;

// Frame ranges include both ends: a frame that starts at T covers T to T + kFrameSpan, and the
// next one starts one tick later.
constexpr std::uint64_t kFrameSpan = kSamplesPerFrame - 1;  // last sample of a frame, relative
// The idle wait is woken by StartBuffering and Disconnect; the time-out only bounds a missed
// wake-up.
constexpr auto kIdleWait = std::chrono::milliseconds(100);
// How long a stop waits for the transfers of its run to be cancelled and reaped; the cancels
// complete on the USB event thread within milliseconds, the bound covers a stuck device.
constexpr auto kQuietWait = std::chrono::seconds(5);
// Paced file replay: how long the first batch waits for the IQ-block consumer to start.
constexpr int kActiveChecks = 51;
// 51 checks with a pause of 10 ms give a wait of about 510 ms at most.
constexpr auto kActiveCheckPause = std::chrono::milliseconds(10);

// Keeps the thread's scheduling policy and asks for the highest priority within it. Under Linux's
// default time-sharing policy that maximum is 0, so the call changes something only when the
// thread has inherited a real-time policy.
void RaisePriority(std::thread& thread) {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(thread.native_handle(), &policy, &param) != 0) return;
    param.sched_priority = sched_get_priority_max(policy);
    pthread_setschedparam(thread.native_handle(), policy, &param);  // best effort
}

}  // namespace

// The parameters are copied, so the caller's structure may go away after construction; the
// producer thread gets a pointer to this copy. Null parameters give the defaults.
Producer::Producer(cDataManager* dataManager, const StreamingParameters* parameters, ProducerHost* host)
    : _streamingParameters(parameters != nullptr ? *parameters : StreamingParameters{}),
      _dataManager(dataManager),
      _host(host) {
    init();
}

// A producer that is still alive goes through Disconnect, which uses the host, so the host has to
// outlive it. The second join covers a thread that remained joinable after an earlier Disconnect
// made on the producer thread itself.
Producer::~Producer() {
    if (_alive.load()) Disconnect();
    JoinThread();
}

void Producer::init() {
    _runState = false;
    _bulkInEndpoint = 0;
    SetDisconnected(false, 0);
    _alive = false;
    {
        std::lock_guard lock(_gnssMutex);
        _gnssText = std::make_unique<CircularBuffer<char>>(kGnssTextChars);
        _gnssTextOut = std::make_unique<char[]>(kGnssTextChars + 1);
    }
    for (auto& e : _footerEvents) e = 0;
    _forceTrigger = false;
    _triggered = false;
    _timeTriggerSource = false;
    {
        std::lock_guard lock(_timeTriggerMutex);
        _timeTriggerStartTimeSec = 0;
        _timeTriggerStartTimeNsec = 0;
        _timeTriggerRepeat = 0;
        _timeTriggerStartTimestamp = 0;
        _timeTriggerIntervalTicks = 0;
    }
    _frameStats = std::make_unique<ProducerFrameStats>(2, 4, "c:/temp/framecap.txt", 28000, 8);
    _frameStats->Initialize();
    _frameTimingAdjustFactor = 0.0;
    _frameTimingAdjustTicks = 0;
    // -1 means that no time-sync mark is waiting; 0 or more is the sample index it takes in the
    // next frame.
    _timeSyncCarry = -1;
}

// Takes effect when the next producer thread starts, since a running thread has already built its
// source. An empty function brings back the built-in FileFrameSource.
void Producer::SetFileFrameSourceFactory(FileSourceFactory factory) {
    std::lock_guard lock(g_fileFactoryMutex);
    g_fileFactory = std::move(factory);
}

// ---- control from the USB controller ----

void Producer::RegisterConsumer(IConsumer* consumer) {
    // Order matters: the first consumer registered is treated as the IQ-block consumer. Only the
    // pointer is kept, so a consumer has to live as long as the thread can use it.
    std::lock_guard lock(_controlMutex);
    if (consumer != nullptr) _consumers.push_back(consumer);
}

void Producer::JoinThread() {
    // Never on its own thread (host callbacks run there): a later call from the owner joins it.
    if (_thread.get_id() == std::this_thread::get_id()) return;
    wait::Join(_thread);
    // An empty thread object makes joinable() false, which is what StartBuffering tests before it
    // creates a new thread.
    _thread = std::thread();
}

// Changes the endpoint only between runs; during a run, or for the endpoint already set, the call
// does nothing. The source takes its endpoint when the thread builds it, so an idle thread is
// ended here and the next StartBuffering creates one that uses the new value.
void Producer::InitializeBuffer(unsigned long endpoint) {
    std::lock_guard lock(_controlMutex);
    if (_runState.load() || endpoint == _bulkInEndpoint) return;
    if (_thread.joinable()) {
        // its source was built on the old endpoint; stopped first, so it never sees the new one
        {
            std::lock_guard wake(_wakeMutex);
            _alive = false;
            _runState = false;
        }
        if (_host != nullptr) _host->ConsumerCore().stopRequested = true;
        _wake.notify_all();
        JoinThread();
    }
    _bulkInEndpoint = endpoint;
}

void Producer::StartBuffering() {
    std::lock_guard lock(_controlMutex);
    if (_runState.load()) return;
    _alive = true;
    _disconnected = false;
    _disconnectedReason = 0;
    if (!_thread.joinable()) {
        {
            std::lock_guard wake(_wakeMutex);
            // Cleared before the thread exists. A thread that returns at once sets the flag again,
            // and clearing it afterwards would make EndBuffering wait its full time for a thread
            // that is gone.
            _threadEnded = false;
        }
        const StreamingParameters* parameters = &_streamingParameters;
        _thread = std::thread([this, parameters] { produceFrames(parameters); });
        if (_host != nullptr) RaisePriority(_thread);
    }
    // Events, text and statistics are reset while _runState is still false, so nothing that the
    // new run records is wiped.
    for (auto& e : _footerEvents) e = 0;
    {
        std::lock_guard gnss(_gnssMutex);
        _gnssText->Clear();
    }
    _frameStats->Initialize();
    {
        std::lock_guard wake(_wakeMutex);
        _runState = true;
        // The generation shows the thread a stop and start that both happened while it was busy
        // with one batch; _runState alone would look unchanged.
        ++_runGeneration;
        if (LiveSource()) _sourceQuiet = false;
    }
    _wake.notify_all();
}

// Pauses the run but keeps the thread and its source for the next start. The wait ends when
// MarkSourceQuiet reports, when the thread ends, or after kQuietWait at the latest. Called from
// the producer thread it does not wait, since that thread would be waiting for itself.
void Producer::EndBuffering() {
    std::lock_guard lock(_controlMutex);
    if (!_runState.load()) return;
    {
        std::unique_lock wake(_wakeMutex);
        _runState = false;
        // A run started after this returns must not begin with this run's frames: wait until
        // the thread has given up the transfers it had in flight.
        if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) {
            const lockdiscipline::WaitsFor waitsForThread(_thread.get_id());  // its callbacks may be waiting
            wait::For(_quiet, wake, kQuietWait, [this] { return _sourceQuiet || _threadEnded; });
        }
    }
    _frameStats->Finalize();
}

// Called on each idle pass and once when the thread ends. Testing _runState under _wakeMutex keeps
// a late idle report from overwriting the false that StartBuffering has just stored for a new run.
// A thread that is ending reports regardless, as it can hold no more transfers.
void Producer::MarkSourceQuiet(bool ending) {
    {
        std::lock_guard wake(_wakeMutex);
        if (ending) {
            _threadEnded = true;
        } else if (_runState.load()) {
            return;  // a new run began meanwhile
        }
        _sourceQuiet = true;
    }
    _quiet.notify_all();
}

// Ends the thread rather than pausing it, so the join takes the place of the wait in EndBuffering.
// From a host callback on the producer thread the join is skipped, and the loop ends by itself
// when it next tests _alive.
void Producer::Disconnect() {
    std::lock_guard lock(_controlMutex);
    {
        // WaitWhileIdle tests these flags while it holds this mutex. Changed without it, they
        // could flip between its test and its sleep, and the notify would be lost until the idle
        // time-out.
        std::lock_guard wake(_wakeMutex);
        _alive = false;
        _runState = false;
    }
    if (_host != nullptr) _host->ConsumerCore().stopRequested = true;
    _wake.notify_all();
    JoinThread();
}

// In file mode a call with a non-zero reason is dropped whole: neither the flag nor the reason
// changes, so such an error does not end the thread.
void Producer::SetDisconnected(bool disconnected, ReturnStatus reason) {
    if (FileMode() && reason != 0) return;
    _disconnected.store(disconnected, std::memory_order_seq_cst);
    _disconnectedReason.store(reason, std::memory_order_seq_cst);
}

// Delivery passes over a consumer whose error code is not zero, so this is what lets frames reach
// it again after a disconnect.
void Producer::ClearErrors() {
    std::lock_guard lock(_controlMutex);
    for (IConsumer* c : _consumers) c->SetErrorCode(0);
}

void Producer::SetDataTransferEventCallbacks(const DataTransferEvents* events) {
    _dataTransferCallback = events != nullptr ? events->frameReadError : nullptr;
}

// ---- settings from the device object ----

bool Producer::SetFrameTimingAdjustFactor(double seconds) {
    // the correction moves events by less than one frame: more would misplace the carry
    if (!(seconds >= 0.0) || seconds * kAdcSampleRate + 0.5 >= static_cast<double>(kSamplesPerFrame)) return false;
    // Reached only for a valid number: the negated test also turns away NaN, for which every
    // comparison is false.
    _frameTimingAdjustFactor = seconds;
    // Adding 0.5 rounds to the nearest tick, so 12.6 becomes 13. The range test adds the same 0.5,
    // which keeps the rounded value below kSamplesPerFrame.
    _frameTimingAdjustTicks = static_cast<std::int64_t>(kAdcSampleRate * seconds + 0.5);
    return true;
}

// Seconds of 0 with a repeat means "start now"; with no repeat either there is nothing to arm, and
// the earlier setting stays.
bool Producer::SetTriggerTime(std::time_t seconds, std::uint64_t nanoseconds, std::uint64_t repeat) {
    if (seconds == 0 && repeat == 0) return false;
    if (seconds == 0) {
        if (_host == nullptr) return false;
        _host->GetCurrentTime(&seconds, &nanoseconds);
        // The start drops to the whole second, so 12.7 s becomes 12 s. It then lies in the past,
        // and isTimebaseTriggerInRange steps on to the first repetition that is still ahead.
        nanoseconds = 0;
    }
    std::uint64_t interval = 0;
    if (repeat != 0 && _host != nullptr) {
        // The repeat goes in as the nanoseconds argument, and the difference of the two timestamps
        // gives the period in ticks without the start time in it. An interval of 0 means a single
        // trigger.
        interval = _host->GetTimestampFromTime(seconds, repeat) - _host->GetTimestampFromTime(seconds, 0);
    }
    // The four values change under one lock, so triggerHandler cannot pair a new start time with
    // an old interval.
    std::lock_guard lock(_timeTriggerMutex);
    _timeTriggerStartTimeSec = seconds;
    _timeTriggerStartTimeNsec = nanoseconds;
    _timeTriggerRepeat = repeat;
    _timeTriggerIntervalTicks = interval;
    return true;
}

void Producer::GetTriggerTime(std::time_t* seconds, std::uint64_t* nanoseconds, std::uint64_t* repeat) {
    std::lock_guard lock(_timeTriggerMutex);
    if (seconds != nullptr) *seconds = _timeTriggerStartTimeSec;
    if (nanoseconds != nullptr) *nanoseconds = _timeTriggerStartTimeNsec;
    if (repeat != nullptr) *repeat = _timeTriggerRepeat;
}

// Kinds 0 to 3 are cleared by reading, so an event is reported once; kind 4, the timestamp of the
// latest frame, can be read repeatedly. While stopped, kinds 0 and 4 read as zero, but a time sync
// (2) or trigger (3) that was not yet collected is still returned.
bool Producer::GetFooterEventInfo(int kind, std::uint64_t* timestamp) {
    if (kind < 0 || kind >= kFooterEventKinds) return false;
    if (!_runState.load()) {
        _footerEvents[0] = 0;
        _footerEvents[4] = 0;
    }
    const std::uint64_t value = kind <= 3 ? _footerEvents[static_cast<std::size_t>(kind)].exchange(0)
                                          : _footerEvents[4].load();
    if (timestamp != nullptr) *timestamp = value;
    return value != 0;
}

// The returned text lies in a buffer of this object and is overwritten by the next call, so the
// caller has to copy what it wants to keep. The count is capped at kGnssTextChars, and the buffer
// has one more character for the terminator.
int Producer::GetGNSSDataFromDataStream(const char** text) {
    std::lock_guard lock(_gnssMutex);
    const int n = static_cast<int>(std::min<std::int64_t>(_gnssText->Used(), kGnssTextChars));
    _gnssText->Take(_gnssTextOut.get(), n);
    _gnssTextOut[static_cast<std::size_t>(n)] = '\0';
    if (text != nullptr) *text = _gnssTextOut.get();
    return n;
}

// ---- the producer thread ----

void Producer::WaitWhileIdle() {
    std::unique_lock lock(_wakeMutex);
    wait::For(_wake, lock, kIdleWait, [this] { return _runState.load() || !_alive.load(); });
}

void Producer::produceFrames(const StreamingParameters* parameters) {
    // Reports the end on every return path, so EndBuffering is not left waiting after an early
    // return. Being declared first, it is destroyed last, when the source is already gone.
    struct QuietAtEnd {
        Producer* p;
        ~QuietAtEnd() { p->MarkSourceQuiet(true); }
    } quietAtEnd{this};
    if (_host == nullptr || parameters == nullptr) return;
    cConsumerCore& core = _host->ConsumerCore();
    const bool live = parameters->sourceMode == 0;
    const bool realTime = parameters->realTime;

    std::unique_ptr<IFrameSource> source;
    if (live) {
        if (_usb == nullptr) return;
        source = std::make_unique<USBFrameSource>(*_usb, static_cast<tUsbEndpoint>(_bulkInEndpoint));
    } else {
        FileSourceFactory factory;
        {
            std::lock_guard lock(g_fileFactoryMutex);
            factory = g_fileFactory;
        }
        // With one frame per batch, the frame counter in FileProducer::deliverFrames advances in
        // single steps and reaches the requested block length exactly.
        const int framesPerBatch = realTime ? 16 : 1;
        if (factory) {
            source = factory(*this, *parameters, framesPerBatch);
        } else {
            source = std::make_unique<FileFrameSource>(this, parameters, framesPerBatch);
        }
        if (!source) return;
    }
    std::unique_ptr<IThrottle> throttle;
    if (!live && realTime) {
        // Only paced file replay needs a clock of its own; a live run goes at the pace of the
        // instrument.
        throttle = std::make_unique<SubMillisecondTimedThrottle>(kBatchPeriodSec);
    } else {
        throttle = std::make_unique<WideOpenThrottle>();
    }
    const auto* skipping = dynamic_cast<const ISkippingFrameSource*>(source.get());
    core.SetDataSourceMode(live, realTime, !live && skipping != nullptr && skipping->SkipFrameCount() != 0);

    const bool pacedFile = core.dataSourceMode.load() == cConsumerCore::kFilePaced;
    // The IQ-block consumer is registered first (the device object's registration order).
    IConsumer* iqBlock = _consumers.empty() ? nullptr : _consumers.front();
    for (IConsumer* c : _consumers) {
        c->ResetProcessingCompleteFlag();
        c->ClearBuffer(true);
    }

    // A live source runs with the instrument: its transfers are submitted at each run's start
    // and cancelled at its stop. A file source runs from the thread's start to its end.
    bool sourceStarted = false;
    std::uint64_t servedRun = 0;
    if (!live) {
        source->StartBuffering(&_runState);
        sourceStarted = true;
    }
    bool disconnected = false;
    ReturnStatus reason = 0;
    int counter = 0;
    bool awaitFirstFrame = true;
    while (_alive.load()) {
        // An error recorded at the end of one pass is acted on here at the start of the next: each
        // consumer gets the reason as its error code, and the thread ends.
        if (_disconnected.load()) {
            const ReturnStatus why = _disconnectedReason.load();
            for (IConsumer* c : _consumers) c->SetErrorCode(why);
            // the run has ended: report it instead of a run state that no longer moves frames
            _runState = false;
            break;
        }
        if (!_runState.load()) {
            if (live && sourceStarted) {
                source->StopBuffering();
                sourceStarted = false;
            }
            // Comes after StopBuffering, because this report lets EndBuffering return and a new
            // run begin.
            MarkSourceQuiet(false);
            WaitWhileIdle();
            // The next run of a paced file waits for the IQ-block consumer again.
            awaitFirstFrame = true;
        } else {
            if (live) {
                std::uint64_t run = 0;
                {
                    std::lock_guard wake(_wakeMutex);
                    run = _runGeneration;
                }
                // For example, servedRun is 3 and run is 4: the transfers in flight belong to run
                // 3 and are cancelled before run 4 submits its own.
                if (sourceStarted && run != servedRun) {
                    // stopped and started again before this thread saw the stop
                    source->StopBuffering();
                    sourceStarted = false;
                }
                if (!sourceStarted) {
                    source->StartBuffering(&_runState);
                    sourceStarted = true;
                    servedRun = run;
                }
            }
            IFrame* frame = source->GetFrames(disconnected, reason, _dataTransferCallback.load());
            if (frame == nullptr) {
                // nothing to release; the error (if any) is recorded once the next pass ends
                if (disconnected) SetDisconnected(disconnected, reason);
                continue;
            }
            if (frame->IsDataValid()) {
                // Done once per run, before the first valid batch, so that the consumer does not
                // miss the start of the recording. When the checks are used up, delivery goes
                // ahead anyway.
                if (pacedFile && awaitFirstFrame && iqBlock != nullptr) {
                    for (int i = 0; i < kActiveChecks && !iqBlock->IsActive(); ++i) {
                        wait::Sleep(kActiveCheckPause);
                    }
                }
                awaitFirstFrame = false;
                // The order matters. The trigger search needs the uncorrected timestamps,
                // extractFooterInfo then shifts them and picks up the trigger flag just set, and
                // consumers copy the finished footers last.
                triggerHandler(frame);
                extractFooterInfo(frame);
                core.stopRequested = false;
                deliverFrames(frame, source.get(), throttle.get(), &counter);
            }
            // Each batch that GetFrames returned goes back to the source, including one whose data
            // is not valid.
            source->ReleaseFrames(frame, disconnected, reason, _dataTransferCallback.load());
        }
        SetDisconnected(disconnected, reason);
    }
    if (sourceStarted) source->StopBuffering();
}

// Used for live runs and paced replay, where the producer does not wait for consumers: one that
// requests nothing, already has its data or holds an error misses the frame. The source and the
// counter matter only to the FileProducer override.
void Producer::deliverFrames(IFrame* frame, IFrameSource*, IThrottle* throttle, int*) {
    if (throttle != nullptr) throttle->BlockUntilNextFrameDelivery();
    const std::uint32_t frames = frame->GetFrameCount();
    for (std::uint32_t k = 0; k < frames; ++k) {
        std::uint8_t* data = frame->FrameAt(k);
        for (IConsumer* c : _consumers) {
            if (c->RequestedFrames() > 0 && !c->DataReady() && c->GetErrorCode() == 0) c->CopyFrame(data);
        }
    }
}

// Used for unpaced replay, where the consumers set the pace. With no skip count, every frame goes
// to each active consumer that wants frames. With one, a block of frames is delivered, the
// consumers get time to process it, and the source then jumps ahead. The counter belongs to the
// thread loop and carries the position in the block from batch to batch.
void FileProducer::deliverFrames(IFrame* frame, IFrameSource* source, IThrottle*, int* counter) {
    DSPL_ASSERT(source != nullptr);
    auto* skipping = dynamic_cast<ISkippingFrameSource*>(source);
    const std::uint64_t skip = skipping != nullptr ? skipping->SkipFrameCount() : 0;
    const std::uint32_t frames = frame->GetFrameCount();
    if (skip == 0) {
        for (std::uint32_t k = 0; k < frames; ++k) {
            for (IConsumer* c : _consumers) {
                if (c->RequestedFrames() > 0 && c->IsActive() && c->GetErrorCode() == 0) c->CopyFrame(frame->FrameAt(k));
            }
        }
        return;
    }
    // The largest request sets the block length. With requests of 4 and 10 and single-frame
    // batches, the first consumer gets frames at counter 0 to 3 and the second at 0 to 9; at 10
    // the block is complete.
    int most = 0;
    for (IConsumer* c : _consumers) {
        if (c->IsActive()) most = std::max(most, c->RequestedFrames());
    }
    if (most == 0) return;
    if (*counter >= most) {
        IConsumer* iqBlock = _consumers.empty() ? nullptr : _consumers.front();
        for (IConsumer* c : _consumers) {
            if (!c->IsActive() || c->RequestedFrames() <= 0) continue;
            // When no IQ data is required, waiting for this consumer would only use up the
            // time-out.
            if (c == iqBlock && !_iqDataRequired.load()) continue;
            c->WaitForProcessingCompleteSignal(_processingWaitMs);  // a late consumer is passed over
        }
        for (IConsumer* c : _consumers) c->ClearBuffer(true);
        *counter = 0;
        skipping->FastForward();
    }
    for (std::uint32_t k = 0; k < frames; ++k) {
        for (IConsumer* c : _consumers) {
            if (c->IsActive() && c->GetErrorCode() == 0 && c->RequestedFrames() > *counter) {
                c->CopyFrame(frame->FrameAt(k));
            }
        }
    }
    *counter += static_cast<int>(frames);
}

// ---- per-batch passes ----

std::int64_t Producer::isTimebaseTriggerInRange(std::uint64_t rangeStartTimestamp, std::uint64_t rangeEndTimestamp) {
    // Returns the offset in ticks from the range start to the first trigger time inside the range,
    // both ends included. -1 means none in the range or none armed, and -2 a single trigger that
    // has already passed. The caller holds _timeTriggerMutex.
    if (rangeStartTimestamp >= rangeEndTimestamp || _timeTriggerStartTimestamp == 0) return -1;
    std::uint64_t t = _timeTriggerStartTimestamp;
    if (t < rangeStartTimestamp) {
        if (_timeTriggerIntervalTicks == 0) return -2;
        // the first repetition at or after the range start, in one step
        const std::uint64_t steps =
            (rangeStartTimestamp - t + _timeTriggerIntervalTicks - 1) / _timeTriggerIntervalTicks;
        // With a start of 100, an interval of 50 and a range from 230 to 260, steps is (130 + 49)
        // / 50 = 3, so t becomes 250 and the result is 20. A range that starts exactly at 250 also
        // gives 3 steps, and offset 0.
        t += steps * _timeTriggerIntervalTicks;
    }
    return t <= rangeEndTimestamp ? static_cast<std::int64_t>(t - rangeStartTimestamp) : -1;
}

void Producer::triggerHandler(IFrame* frame) {
    const std::uint32_t frames = frame->GetFrameCount();
    if (_triggered.load() && _timeTriggerSource.load() && frame->GetBytesPerFrame() == kDataFrameBytes && frames > 0) {
        std::lock_guard lock(_timeTriggerMutex);
        // a source switched to the time trigger before a time was armed triggers nothing
        if (_timeTriggerStartTimeSec > 0 && _host != nullptr) {
            // Worked out anew for each batch, so it follows the host's current time mapping. The
            // adjustment is added because the frames are not corrected yet: for a target of 1000
            // and an adjustment of 20, a frame starting at 1015 gets index 5, and after its
            // timestamp drops to 995 the trigger reads 1000.
            _timeTriggerStartTimestamp = _host->GetTimestampFromTime(_timeTriggerStartTimeSec, _timeTriggerStartTimeNsec) +
                                         static_cast<std::uint64_t>(_frameTimingAdjustTicks.load());
            // One test over the whole span of a larger batch spares the frame-by-frame search when
            // no trigger falls in it.
            bool inBatch = true;
            if (frames > 1) {
                const std::uint64_t first = Footer::Timestamp(frame->FrameAt(0));
                const std::uint64_t last = Footer::Timestamp(frame->FrameAt(frames - 1)) + kFrameSpan;
                inBatch = isTimebaseTriggerInRange(first, last) >= 0;
            }
            for (std::uint32_t k = 0; inBatch && k < frames; ++k) {
                std::uint8_t* f = frame->FrameAt(k);
                const std::uint64_t start = Footer::Timestamp(f);
                // A footer holds one trigger index, so when the interval is shorter than a frame
                // only the first repetition in each frame is marked.
                const std::int64_t offset = isTimebaseTriggerInRange(start, start + kFrameSpan);
                if (offset >= 0) {
                    Footer::SetFlags(f, Footer::Flags(f) | FooterFlag::kTrigger1);
                    Footer::SetTrigger1Index(f, static_cast<std::uint16_t>(offset));
                    // The time trigger also satisfies a pending forced one, which would otherwise
                    // add a second mark to this batch.
                    _forceTrigger = false;
                }
            }
        }
    }
    // A forced trigger marks the first sample of the batch, unless that frame already carries a
    // trigger, whose index is then kept. The request is used up either way.
    if (_forceTrigger.load() && frames > 0) {
        std::uint8_t* f = frame->FrameAt(0);
        if ((Footer::Flags(f) & FooterFlag::kTrigger1) == 0) {
            Footer::SetFlags(f, Footer::Flags(f) | FooterFlag::kTrigger1);
            Footer::SetTrigger1Index(f, 0);
        }
        _forceTrigger = false;
    }
}

void Producer::extractFooterInfo(IFrame* frame) {
    const std::uint32_t frames = frame->GetFrameCount();
    if (frames == 0) {
        _footerEvents[0] = 0;
        _footerEvents[4] = 0;
        return;
    }
    const std::uint64_t b = static_cast<std::uint64_t>(_frameTimingAdjustTicks.load());
    const bool stats = ProducerFrameStats::Enabled();
    std::uint64_t overrange = 0, timeSync = 0, trigger = 0, last = 0;
    bool gnssLocked = false;
    // Locked at the first frame that carries event text and held to the end of the batch, so
    // batches without text do not contend with GetGNSSDataFromDataStream.
    std::unique_lock<std::mutex> gnss(_gnssMutex, std::defer_lock);
    for (std::uint32_t k = 0; k < frames; ++k) {
        std::uint8_t* f = frame->FrameAt(k);
        // Collected before the correction below, so the statistics see the timestamps as the
        // source delivered them.
        if (stats) _frameStats->Collect(static_cast<int>(k), Footer::Timestamp(f), Footer::FrameCounter(f));
        std::uint16_t flags = Footer::Flags(f);
        std::uint64_t ts = Footer::Timestamp(f);
        if (b != 0) {
            ts -= b;
            Footer::SetTimestamp(f, ts);
            // Timestamps go down by b and time-sync indices go up by b, so the event keeps its
            // absolute time. A mark pushed past the end of its frame moves to the next one: in a
            // frame of N samples, index N - 10 with b = 25 gives N + 15, so it is carried as index
            // 15.
            if (_timeSyncCarry >= 0) {
                flags |= FooterFlag::kTimeSync;
                Footer::SetTimeSyncIndex(f, static_cast<std::uint16_t>(_timeSyncCarry));
                _timeSyncCarry = -1;
            } else if (flags & FooterFlag::kTimeSync) {
                const std::uint64_t moved = Footer::TimeSyncIndex(f) + b;
                if (moved > kFrameSpan) {
                    // The carry fits in the next frame because SetFrameTimingAdjustFactor keeps b
                    // below one frame.
                    _timeSyncCarry = static_cast<int>(moved - kSamplesPerFrame);
                    flags &= static_cast<std::uint16_t>(~FooterFlag::kTimeSync);
                    Footer::SetTimeSyncIndex(f, 0);
                } else {
                    Footer::SetTimeSyncIndex(f, static_cast<std::uint16_t>(moved));
                }
            }
            Footer::SetFlags(f, flags);
        }
        // Set before the early continue, so frames without flags also advance the latest
        // timestamp.
        last = ts;
        if (flags == 0) continue;
        if (flags & FooterFlag::kAdcOverrange) overrange = ts;
        // The first time sync and the first trigger of a batch are kept, whereas for an overrange
        // the last one counts.
        if ((flags & FooterFlag::kTimeSync) && timeSync == 0) timeSync = ts + Footer::TimeSyncIndex(f);
        if ((flags & FooterFlag::kTrigger1) && trigger == 0) trigger = ts + Footer::Trigger1Index(f);
        if (flags & FooterFlag::kEventData) {
            if (!gnssLocked) {
                gnss.lock();
                gnssLocked = true;
            }
            // a full ring is dropped as a whole: the text that follows stays contiguous
            if (_gnssText->Used() >= kGnssTextChars) _gnssText->Clear();
            _gnssText->Add(static_cast<char>(Footer::EventData(f) & 0xFF));
        }
    }
    // Overrange and latest timestamp describe this batch alone and are stored even when zero. Time
    // sync and trigger are stored only when found, so a later batch without one does not erase an
    // event still waiting to be read.
    _footerEvents[0] = overrange;
    _footerEvents[4] = last;
    if (timeSync != 0) _footerEvents[2] = timeSync;
    if (trigger != 0) _footerEvents[3] = trigger;
}

// ---- factory ----

std::unique_ptr<Producer> ProducerFactory(cDataManager* dataManager, const StreamingParameters* parameters,
                                          ProducerHost* host) {
    // Paced replay stays with the base class, whose delivery uses the throttle and does not wait
    // for consumers. Null parameters also lead there.
    if (parameters != nullptr && parameters->sourceMode == 1 && !parameters->realTime) {
        return std::make_unique<FileProducer>(dataManager, parameters, host);
    }
    return std::make_unique<Producer>(dataManager, parameters, host);
}

}  // namespace OXV_API
