/*
 * Plays both the instrument and the frame producer for the swept acquisition code, so a test can
 * run it without hardware. Tuning calls take a fresh descriptor id and put an emission on a
 * pending list. Closing the RF transaction, or a VNA acquisition, moves that list to a queue which
 * the producer thread turns into tone frames for the consumer. One mutex guards the lists, the
 * recorded calls and the frame script, and it is released while the script and the consumer run.
 * Settings that are plain public members carry no lock, so set them before frames flow.
 */
#pragma once

// A scripted device for the swept acquisition tests: a DataManagerBase that tunes, hands out
// frame-descriptor ids, announces acquisitions and feeds frames to the swept consumer from its
// own producer thread, the way the instrument and the producer would. Frames are made here,
// from a continuous tone per bridge path, with running frame counters and time stamps; a
// script may drop frames or change their footers.

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "acquisition/ConsumerCore.h"
#include "acquisition/DataFrame.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "measurements/swept/IQSwept.h"
#include "measurements/swept/SweptConsumer.h"
#include "measurements/swept/VNASwept.h"

namespace swept_test {

using namespace OXV_API;

// Frame building for consumer-level tests.
struct FrameSpec {
    std::uint16_t id = 1;
    std::uint32_t counter = 0;
    std::uint64_t stamp = 0;
    std::uint16_t flags = 0;
    std::uint16_t trigger1 = 0;
    std::uint16_t trigger2 = 0;
    std::uint16_t timeSync = 0;
    std::int16_t firstSample = 0;  // samples count up from here (wrapping in int16)
};

// The buffer starts zeroed, so footer bytes not written below stay 0. Samples are added as
// unsigned numbers and cut to 16 bits, which makes the wrap well defined: a firstSample of 32767
// is followed by 0x8000, read back as -32768.
inline std::vector<std::uint8_t> MakeFrame(const FrameSpec& s) {
    std::vector<std::uint8_t> f(kDataFrameBytes, 0);
    for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::uint16_t>(s.firstSample) + i);
        Footer::Put16(f.data(), 2 * i, v);
    }
    Footer::Put16(f.data(), Footer::kDescriptorId, s.id);
    Footer::Put32(f.data(), Footer::kFrameCounter, s.counter);
    Footer::Put16(f.data(), Footer::kTrigger2Index, s.trigger2);
    Footer::Put16(f.data(), Footer::kTrigger1Index, s.trigger1);
    Footer::Put16(f.data(), Footer::kTimeSyncIndex, s.timeSync);
    Footer::Put16(f.data(), Footer::kFlags, s.flags);
    Footer::Put64(f.data(), Footer::kTimestamp, s.stamp);
    return f;
}

template <typename T>
T Unused() {
    // A reference has no zero value to return, so a slot that returns one aborts when called; a
    // derived device must override such slots before they are used. A void result falls through
    // both branches and returns nothing.
    if constexpr (std::is_reference_v<T>) {
        std::abort();
    } else if constexpr (!std::is_void_v<T>) {
        return T{};
    }
}

// Every slot without a base body, answering a zero value.
class BareDevice : public DataManagerBase {
public:
#define SWEPT_TEST_PURE_PURE(result, name, params, qualifier) \
    result name params qualifier override { return Unused<result>(); }
#define SWEPT_TEST_PURE_NS(...)
#define SWEPT_TEST_PURE_ZERO(...)
#define SWEPT_TEST_PURE_NONE(...)
// Token pasting picks the expansion by the kind of the operation: PURE yields an override, while
// NS, ZERO and NONE expand to nothing and so leave the inherited member in place.
#define SWEPT_TEST_OVERRIDE(kind, result, name, params, qualifier) SWEPT_TEST_PURE_##kind(result, name, params, qualifier)
    OXV_DATA_MANAGER_OPERATIONS(SWEPT_TEST_OVERRIDE)
#undef SWEPT_TEST_OVERRIDE
#undef SWEPT_TEST_PURE_PURE
#undef SWEPT_TEST_PURE_NS
#undef SWEPT_TEST_PURE_ZERO
#undef SWEPT_TEST_PURE_NONE
};

class ScriptedDevice;

// Counts and records what the swept code asks of the RF control. The counters are atomic so that a
// test can read them while another thread works; the two vectors need the mutex instead.
class ScriptedRF : public RFControlBase {
public:
    explicit ScriptedRF(ScriptedDevice& device) : _device(device) {}
    bool SupportsWaitForFrames() const override { return waitForFrames.load(); }
    void openTransaction() override {
        ++opens;
        open = true;
    }
    void closeTransaction() override;
    bool isTransactionOpen() const override { return open.load(); }
    // A write goes out at once unless a transaction is open.
    void writeRegister(std::uint32_t, std::uint32_t) override { ++(open.load() ? queuedWrites : writesSent); }
    void PauseMicroseconds(std::uint32_t us) override {
        std::lock_guard lock(mutex);
        pauses.push_back(us);
    }
    void SyncHardwareCommit() override { ++syncCommits; }
    void WriteScratchPadU16(OXVScratchPad::SWReg id, std::uint16_t value) override {
        std::lock_guard lock(mutex);
        scratchWrites.emplace_back(id, value);
    }

    std::atomic<bool> waitForFrames{false};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<bool> open{false};
    // Closing the transaction does not move this count into writesSent, so the two tell apart what
    // was written inside and outside transactions over the whole run.
    std::atomic<int> queuedWrites{0};
    std::atomic<int> writesSent{0};
    std::atomic<int> syncCommits{0};
    std::mutex mutex;
    std::vector<std::uint32_t> pauses;
    std::vector<std::pair<int, std::uint16_t>> scratchWrites;

private:
    ScriptedDevice& _device;
};

// The getters return pointers to the public members, so the code under test and the test itself
// read and change the same settings structures.
class ScriptedHW : public cHW {
public:
    explicit ScriptedHW(RFControlBase& rf) : _rf(rf) { freq.DigitalIFFreq = 28e6; }
    RFControlBase* GetRFControl() override { return &_rf; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    void SetIsWaitForLockNeeded(bool on) override { waitForLock.store(on); }
    bool GetIsWaitForLockNeeded() override { return waitForLock.load(); }
    TgSettingsStruct* GetTgSettings() override { return &tg; }
    ReturnStatus GetTgFreq(double* f) override {
        *f = tgFrequency;
        return 0;
    }
    bool IsMinIFBWToAvoidIntergerBoundarySpur(double, double& minIFBW) override {
        minIFBW = minIFBWValue;
        // With the default of -1 the answer is false, though minIFBW is still written; a test
        // turns the limit on by setting a positive value.
        return minIFBWValue > 0.0;
    }

    std::atomic<bool> waitForLock{true};
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    TgSettingsStruct tg;  // written by the acquiring thread's tuning only
    double tgFrequency = 1e9;
    double minIFBWValue = -1.0;

private:
    RFControlBase& _rf;
};

// One acquisition the instrument will send once the RF transaction is committed.
struct Emission {
    std::uint16_t id = 0;
    int frames = 0;
    int path = 0;         // 0 or 1: which tone (bridge path) the frames carry
    int sequence = 0;     // running number of the emission
};

// Decides per frame: return false to drop it; the frame may be changed.
using FrameScript = std::function<bool(const Emission&, int frameIndex, std::vector<std::uint8_t>& frame)>;

// The acquiring thread calls the overrides while the producer thread runs Produce. An emission
// waits in _pending until Release moves it to _queue, so frames cannot appear before the
// transaction that tuned them has closed.
class ScriptedDevice : public BareDevice {
public:
    // rf gets a reference to a device still under construction and just stores it. The thread
    // starts in the body, after the members it uses have been initialised.
    ScriptedDevice() : rf(*this), hw(rf), consumer(core) {
        _producer = std::thread([this] { Produce(); });
    }
    // The flag is set under the mutex so the producer cannot miss it between testing its condition
    // and going to sleep. The join must come before the members die; an emission already under way
    // delivers its remaining frames first, so a script that blocks also blocks this destructor.
    ~ScriptedDevice() override {
        {
            std::lock_guard lock(_mutex);
            _exit = true;
        }
        _cv.notify_all();
        _producer.join();
    }

    // ---- device operations the swept code uses ----
    SweptConsumer* getSweptConsumer() override { return withConsumer ? &consumer : nullptr; }
    cHW& getHW() override { return hw; }
    const cHW& getHW() const override { return hw; }
    RFControlBase& getRF() override { return rf; }
    const RFControlBase& getRF() const override { return rf; }
    double GetTotalPathGain(bool) override { return 2.0; }
    ReturnStatus Run(RunStartMode) override {
        ++runs;
        return 0;
    }
    ReturnStatus TuneInstrument(double f) override {
        std::lock_guard lock(_mutex);
        tuned.push_back(f);
        // Runs with _mutex held: a script that calls back into a locking method such as Tuned() or
        // closes the transaction would deadlock.
        if (tgScript) tgScript(f, hw.tg);
        // The comparison is exact, so tuneFailAt must hold the very value the code tunes to. The
        // failing frequency is still recorded in tuned.
        return tuneFailAt == f ? 3009 : 0;
    }

    ReturnStatus PrepareHwForSweptIQAcquisition(std::unique_ptr<IQMeasurementConfig>& measurement,
                                                std::int64_t& adcLength, std::int64_t& preTrigger, bool& newConfig,
                                                double f, double bandwidth, std::int64_t recordLength,
                                                std::uint16_t retryStatus) override {
        // Counts each attempt, including those that prepareStatus makes fail, whereas prepared
        // records the successful ones. The hook runs before the mutex is taken and may therefore
        // call HoldFrames or SetScript.
        const int count = prepareCount++;
        if (prepareHook) prepareHook(count);
        if (prepareStatus.load() != 0) return prepareStatus.load();
        std::lock_guard lock(_mutex);
        prepared.push_back({f, retryStatus});
        // A config is built when the caller brings none; a caller that passes its earlier one
        // keeps it unchanged and sees newConfig false.
        newConfig = measurement == nullptr;
        if (!measurement) {
            measurement = std::make_unique<IQMeasurementConfig>(
                f, -1.0, hw.freq.DigitalIFFreq, bandwidth, 0.0, kAdcSampleRate, recordLength, 0.0,
                std::make_unique<ChannelCorrectionFilter>(false, 0, 1.0f), std::chrono::system_clock::time_point{},
                0.0, 0.0, false);
        }
        adcLength = iqAdcLength;
        preTrigger = iqPreTrigger;
        const std::uint16_t id = NextId();
        // The frame count is the ADC length rounded up to whole frames, plus one spare. The
        // default of two frames' worth of samples gives 2 + 1 = 3, and one sample more would give
        // 4. The emission stays pending until closeTransaction.
        _pending.push_back({id, static_cast<int>((iqAdcLength + kSamplesPerFrame - 1) / kSamplesPerFrame) + 1, 0,
                            _sequence++});
        return 0;
    }

    ReturnStatus AcquireVNAData(std::vector<std::unique_ptr<SweptAcquisitionConfig>>& configs, std::uint16_t delay,
                                std::uint16_t totalUs, int frames) override {
        std::lock_guard lock(_mutex);
        vnaCalls.push_back({delay, totalUs, frames});
        for (auto& config : configs) {
            // The copy for the test must be taken before the config is moved into the consumer
            // below.
            vnaConfigs.push_back(*config);
            const int path = config->sampleIndex == 0 ? 0 : 1;
            // Taking the id also publishes it in core.currentDescriptorId, and this happens before
            // the consumer receives the config. Keep that order, so that config, id and emission
            // belong together.
            const std::uint16_t id = NextId();
            consumer.SetCurrentFrameInfo(static_cast<std::uint32_t>(frames), std::move(*config));
            _pending.push_back({id, frames + 1, path, _sequence++});
        }
        // Frames start without waiting for a transaction to close. Anything still pending from
        // earlier IQ tuning is released too.
        Release();
        return 0;
    }

    // Hands the acquisitions tuned so far to the producer (the transaction reached the hardware).
    void Release() {
        // The caller must hold _mutex, which is not recursive; code that does not hold it uses
        // ReleaseLocked. Appending keeps the emissions in tuning order.
        for (const Emission& e : _pending) _queue.push_back(e);
        _pending.clear();
        _cv.notify_all();
    }
    void ReleaseLocked() {
        std::lock_guard lock(_mutex);
        Release();
    }

    struct Prepared {
        double frequency;
        std::uint16_t retryStatus;
    };
    struct VnaCall {
        std::uint16_t delay;
        std::uint16_t totalUs;
        int frames;
    };
    // This and the next three getters return copies made under the mutex, so a test can inspect
    // them while the acquisition goes on.
    std::vector<Prepared> Prepares() {
        std::lock_guard lock(_mutex);
        return prepared;
    }
    std::vector<double> Tuned() {
        std::lock_guard lock(_mutex);
        return tuned;
    }
    std::vector<VnaCall> VnaCalls() {
        std::lock_guard lock(_mutex);
        return vnaCalls;
    }
    std::vector<SweptAcquisitionConfig> VnaConfigs() {
        std::lock_guard lock(_mutex);
        return vnaConfigs;
    }
    void SetScript(FrameScript s) {
        std::lock_guard lock(_mutex);
        // The producer copies the script when it starts an emission, so a new script takes effect
        // with the next one.
        _script = std::move(s);
    }
    // Frames stop flowing (the instrument stalls) until resumed.
    void HoldFrames(bool hold) {
        {
            std::lock_guard lock(_mutex);
            // The flag is tested between emissions: one that has begun still delivers its frames,
            // and queued ones wait without being lost.
            _hold = hold;
        }
        _cv.notify_all();
    }

    // Members are initialised in declaration order, so core must stay ahead of consumer and rf
    // ahead of hw, which are built from them.
    cConsumerCore core;
    ScriptedRF rf;
    ScriptedHW hw;
    SweptConsumer consumer;
    bool withConsumer = true;
    std::atomic<int> runs{0};
    std::atomic<int> prepareCount{0};
    std::function<void(int)> prepareHook;  // called on the acquiring thread before each IQ step's tuning
    std::int64_t iqAdcLength = 2 * kSamplesPerFrame;
    std::int64_t iqPreTrigger = 0;
    double tuneFailAt = -1.0;
    std::atomic<ReturnStatus> prepareStatus{0};  // what the IQ step's tuning answers
    std::function<void(double, TgSettingsStruct&)> tgScript;
    // tone per path: amplitude (counts), phase (rad); frequency in the IF (Hz)
    double toneFrequency = 10.0016e6;
    // Values are narrowed to int16 after rounding, so keep amplitudes below 32768.
    double amplitude[2] = {8000.0, 5000.0};
    double phase[2] = {0.3, -1.1};

private:
    std::uint16_t NextId() {
        // Ids run from 1 to 0xFFFE and then start over, leaving out 0 and 0xFFFF: 0xFFFD gives
        // 0xFFFE, and 0xFFFE % 0xFFFE + 1 gives 1.
        _id = static_cast<std::uint16_t>(_id % 0xFFFE + 1);
        core.currentDescriptorId.store(_id);
        return _id;
    }

    void Produce() {
        std::vector<std::uint8_t> frame(kDataFrameBytes);
        std::unique_lock lock(_mutex);
        for (;;) {
            _cv.wait(lock, [this] { return _exit || (!_queue.empty() && !_hold); });
            // Exit takes priority over queued emissions, which are dropped.
            if (_exit) return;
            const Emission e = _queue.front();
            _queue.pop_front();
            FrameScript script = _script;
            for (int k = 0; k < e.frames; ++k) {
                FrameSpec spec;
                spec.id = e.id;
                // Counter and stamp advance before the script decides, so a dropped frame leaves a
                // gap as a lost one would: after 100, dropping 101 makes the consumer see 102
                // next.
                spec.counter = _counter++;
                spec.stamp = _stamp;
                _stamp += kSamplesPerFrame;
                frame = MakeFrame(spec);
                FillTone(frame, spec.stamp, e.path);
                // Script and consumer run without the mutex, so they can call the device's locking
                // methods and do not hold up the acquiring thread.
                lock.unlock();
                const bool emit = !script || script(e, k, frame);
                if (emit) consumer.CopyFrame(frame.data());
                lock.lock();
            }
        }
    }

    void FillTone(std::vector<std::uint8_t>& frame, std::uint64_t stamp, int path) const {
        for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
            // The phase comes from the absolute stamp, which keeps the tone continuous across
            // frames and gaps. Reducing to a fraction of a cycle first keeps the cosine's argument
            // small. These samples replace the ramp from MakeFrame.
            const double cycles = std::fmod(static_cast<double>(stamp + i) * (toneFrequency / kAdcSampleRate), 1.0);
            const double v = amplitude[path] * std::cos(2.0 * 3.14159265358979323846 * cycles + phase[path]);
            Footer::Put16(frame.data(), 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
        }
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    bool _exit = false;
    bool _hold = false;
    std::deque<Emission> _pending;
    std::deque<Emission> _queue;
    FrameScript _script;
    std::uint16_t _id = 0;
    int _sequence = 0;
    std::uint32_t _counter = 100;
    std::uint64_t _stamp = 1000000;
    std::vector<Prepared> prepared;
    std::vector<double> tuned;
    std::vector<VnaCall> vnaCalls;
    std::vector<SweptAcquisitionConfig> vnaConfigs;
    // Started in the constructor's body and joined in the destructor; destroying a thread that is
    // still joinable would terminate the program.
    std::thread _producer;
};

// Defined down here because it needs the complete ScriptedDevice. It takes the device's mutex, so
// the caller must not hold it.
inline void ScriptedRF::closeTransaction() {
    ++closes;
    open = false;
    _device.ReleaseLocked();
}

}  // namespace swept_test
