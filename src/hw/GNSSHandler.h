#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace OXV_API {

// A ring of `slots` slots that holds at most slots - 1 entries; adding to a full ring drops
// the oldest. getNewest(e, 0) is the newest entry, -1 the one before it, and so on.
template <class T>
class GnssCircularBuffer {
public:
    explicit GnssCircularBuffer(std::size_t slots) : _capacity(slots > 1 ? slots - 1 : 1) {}
    void Add(const T& item) {
        if (_items.size() >= _capacity) _items.pop_front();
        _items.push_back(item);
    }
    void Clear() { _items.clear(); }
    std::size_t Size() const { return _items.size(); }
    bool Empty() const { return _items.empty(); }
    const T& Oldest() const { return _items.front(); }
    const T& Newest() const { return _items.back(); }
    void DropOldest() {
        if (!_items.empty()) _items.pop_front();
    }
    bool getNewest(T& item, int k) const {
        const long index = static_cast<long>(_items.size()) - 1 + k;
        if (k > 0 || index < 0) {
            item = T{};
            return false;
        }
        item = _items[static_cast<std::size_t>(index)];
        return true;
    }

private:
    std::size_t _capacity;
    std::deque<T> _items;
};

// Turns GNSS receiver output (NMEA fixes and 1PPS time stamps) into two services: the device's
// reference time aligned to GNSS time at a 1PPS stamp, and the discipline of the reference
// oscillator's DAC until the time-stamp clock runs at the rate the pulses demand.
//
// Everything the handler needs from the device object and the world - product, time-stamp rate,
// the DAC, the inputs, the reference time, the clock - goes through `Host`, so that the state
// machine runs in simulated seconds in tests (RunPass with a host whose clock the test moves).
//
// Threads and locks:
// - One handler thread (started by StartHandler, joined by StopHandler and the destructor)
//   runs RunPass every 50 ms (250 ms while idle). The exported setters and getters run on the
//   callers' threads.
// - `_mutex` guards every state field below it (rings, sentence assembly, lock, modes, state,
//   DAC values, debug output); the thread holds it for a whole pass and calls the host under
//   it. Host calls must therefore not call back into the handler.
// - `_offsetFreq`, `_offsetPhase`, `_running` and `_stopRequested` are atomics read without
//   the lock. `_wake` (with `_mutex`) ends the thread's sleep at once on a stop and tells
//   control setters that a pending change was taken (or that the handler stopped).
// - `_lifecycleMutex` serialises Start/Stop/SetEnableDebugOutput; lock order: `_lifecycleMutex`,
//   then `_mutex`, then whatever the host takes.
class GNSSHandler {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // 0 compact series, 1 larger series, anything else leaves the handler inert.
        virtual int Product() = 0;
        virtual int HwVersion() = 0;
        virtual std::uint64_t TimestampRate() = 0;
        virtual std::uint32_t GetRefOscDac() = 0;
        virtual void SetRefOscDac(std::uint32_t value) = 0;
        // Larger series: whether the receiver is enabled; the GNSS text and 1PPS stamp of the
        // handler's own aux stream; purge of that text.
        virtual bool ReceiverEnabled() = 0;
        virtual bool ReadText(std::string& text) = 0;
        virtual void PurgeText() = 0;
        // The latest 1PPS stamp (larger: aux stream; compact: the footer's time-sync event).
        virtual bool Read1Pps(std::uint64_t& stamp) = 0;
        // Compact series: RF control's 1PPS enable.
        virtual void Set1PPsEnable(bool on) = 0;
        // Reference time: its source, the seconds since it was set, and setting it (source 2).
        virtual int RefTimeSource() = 0;
        virtual double SecondsSinceRefTimeSet() = 0;
        virtual void SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t stamp) = 0;
        // The handler's clock (steady seconds) and the system's UTC calendar time.
        virtual double NowSec() = 0;
        virtual std::time_t SystemTimeUtc() = 0;
    };

    struct EventInfo {
        int kind = 0;  // 1 1PPS, 2 GGA, 3 RMC, 4 ZDA
        double clock = 0.0;
        std::uint64_t timestamp = 0;
        int date = 0;       // ddmmyy
        int timeOfDay = 0;  // hhmmss
        double fraction = 0.0;
    };
    struct _gtdResultStruct {
        int seconds = -1;
        int remainder = -1;
        double offset = -1.0;
    };
    enum State { OFF = 0, ACQUIRING = 1, TRACKING = 2, HOLDING_INT = 3 };

    explicit GNSSHandler(Host& host);
    ~GNSSHandler();
    GNSSHandler(const GNSSHandler&) = delete;
    GNSSHandler& operator=(const GNSSHandler&) = delete;

    void StartHandler();
    void StopHandler();
    bool Running() const { return _running.load(); }
    // Debug output at `level` to the caller's `path` (the standard output without one). At
    // each start the control file "gnssctl.txt" of the engineering directory, when present,
    // overrides both; the file it names is a file of that directory. The output is opened in
    // place, never through a link, and only as a regular file.
    void SetEnableDebugOutput(int level, const char* path);
    // Controls 0 off, 1 on, 2 on with phase tracking, 3 hold; false for any other.
    bool SetEnableFreqRefCorrection(int control, bool remember);
    void SetEnableFreqRefCorrectionHold(bool hold);
    void GetEnableFreqRefCorrection(int* control);
    void GetStatusFreqRefCorrection(int* state, int* quality);
    void GetStatusFreqRefCorrectionOffset(double* frequency, double* phase);
    void SetEnableTimeRefAlign(bool enable);
    void GetEnableTimeRefAlign(bool* enable);
    void GetStatusTimeRefAlign(bool* aligned);
    void SetDataExternalNavMessage(const char* text);
    void GetStatusRxLock(bool* locked);
    void GetValueRefOscDacAdjusted(std::uint32_t* value);

    // ---- test seams ----
    // Starts the handler's state without its thread (the test calls RunPass itself).
    void StartWithoutThread();
    // One pass of the handler thread.
    void RunPass();
    State GetState();
    int GetQuality();
    std::size_t PpsCount();
    std::size_t EventCount();
    static void ResetDebugControlsForTesting();

    // Exposed for tests: the checksum of a sentence and the stamp difference.
    _gtdResultStruct _getTimestampDiff(std::uint64_t a, std::uint64_t b) const;

private:
    void _initializeState();
    void _resetState();
    void _handlerThreadFunction();
    bool ProcessingEnabled();
    void _checkGnssLockTimeout();
    void _processInputs();
    void _processMessage(const std::string& text);
    void _decodeMessage(const char* text);
    void _process1PpsTimestamp(std::uint64_t stamp, bool valid);
    void _updateTimingReference();
    void _updateFrequencyReference();
    void ApplyControl(int control, bool remember);
    void Adjust(int steps, int span, int remainder, double offset);
    void Unlock(const char* why);
    void Log(int bits, const char* format, ...);
    void ReadDebugControls();
    void OpenDebugOutput();
    void CloseDebugOutput();

    Host& _host;
    std::mutex _lifecycleMutex;
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _stopRequested{false};
    std::atomic<double> _offsetFreq{-1e13};
    std::atomic<double> _offsetPhase{-1e13};

    std::mutex _mutex;
    std::condition_variable _wake;
    int _product = -1;
    int _dacShift = 0;
    std::uint64_t _rate = 112000000;
    double _rateD = 112e6;
    double _nominalStep = 1e-7;
    double _adaptedStep = 1e-7;
    GnssCircularBuffer<EventInfo> _events{21};
    GnssCircularBuffer<EventInfo> _pps{61};
    GnssCircularBuffer<char> _external{2001};
    std::string _sentence;
    bool _inSentence = false;
    int _checksumCountdown = -1;
    double _sentenceClock = 0.0;
    bool _locked = false;
    double _lockClock = -1e9, _fixClock = -1e9, _unlockClock = -2e9;
    int _control = 0, _rememberedControl = 0;
    int _requestedMode = 0, _appliedMode = 0;
    State _state = OFF;
    int _quality = 0;
    std::uint32_t _internalDac = 0, _startDac = 0;
    bool _phaseRequested = false, _phaseActive = false;
    EventInfo _phaseStart{};
    int _phaseLoggedSeconds = -1;
    std::uint64_t _lastMeasuredOldest = 0, _lastMeasuredNewest = 0;
    bool _adaptPending = false;
    double _offsetBeforeAdjust = 0.0;
    std::uint32_t _dacBeforeAdjust = 0;
    bool _timeAlignEnabled = false;
    EventInfo _lastUsedPps{};
    bool _timeAligned = false;
    bool _forceAlign = false;
    bool _receiverLost = false;
    bool _controlChangePending = false;
    int _debugLevel = 0;
    std::string _debugPath;
    std::FILE* _debugOut = nullptr;
};

}  // namespace OXV_API
