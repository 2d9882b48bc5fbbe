#pragma once

// The gate of the device object's data reads (IQ data, header, acquisition information,
// readiness waits): it keeps two reads from overlapping, and keeps them from the control calls
// that change what they read (the stepped list and its held result) and from a disconnect.
//
// Who passes it:
// - a caller's read (`Read` without `wait`) answers "not had" (303) when another read holds the
//   gate or a library thread's read waits for it: two reads at once. A control call that holds
//   it, or waits for it, is no read: the caller's read waits its turn behind it, bounded
//   (`kControlWait`), and answers "not had" only past that bound or when a disconnect begins;
// - a library thread's read (`Read` with `wait`) waits for the gate whoever holds it, bounded
//   (`kReaderWait`), counted in `_readersWaiting` meanwhile;
// - a control call (`ControlHold`, on the caller's thread under the caller lock) blocks until
//   it has the gate, counted in `_controls` from before it asks until after it lets go, so a
//   read that finds the gate taken knows a control call is on it or next.
//
// `_mutex` is the gate itself; `_holder` says what kind of call holds it (written by the holder
// just after taking it and just before letting it go); the counters are plain atomics. All
// waits here are polled in short sleeps through the library's wait helpers: a timed lock (a
// clock wait inside the C library) is not seen as a lock by the thread checkers of the test
// builds. Lock order: the gate comes before the hardware lock (a control call may take the
// hardware lock inside it; nothing takes the gate under the hardware lock).

#include <atomic>
#include <chrono>
#include <mutex>

#include "base/LockDiscipline.h"

namespace OXV_API {

class DataGate {
public:
    // How long a library thread's read waits for the gate a caller's read holds (a readiness
    // wait holds it for the caller's time-out).
    static constexpr auto kReaderWait = std::chrono::milliseconds(2000);
    // How long a caller's read waits behind control calls on the gate (each holds it for a
    // short change of the stepped list; this bounds a hold that would not end).
    static constexpr auto kControlWait = std::chrono::milliseconds(5000);
    static constexpr auto kPoll = std::chrono::microseconds(100);

    // A read's pass: owns the gate when `Had()`.
    class ReadPass {
    public:
        ReadPass(const ReadPass&) = delete;
        ReadPass& operator=(const ReadPass&) = delete;
        ~ReadPass() {
            if (_gate == nullptr) return;
            _gate->_holder.store(Holder::None);
            _gate->_mutex.unlock();
        }
        bool Had() const { return _gate != nullptr; }

    private:
        friend class DataGate;
        explicit ReadPass(DataGate* gate) : _gate(gate) {}
        DataGate* _gate;
    };

    // A read's pass through the gate (see the header block), or none while `stop` (a
    // disconnect under way) is set.
    ReadPass Read(const std::atomic<bool>& stop, bool wait) {
        if (stop.load()) return ReadPass(nullptr);
        return ReadPass(wait ? ReadWaiting(stop) : (ReadAsCaller(stop) ? this : nullptr));
    }

    // A control call's hold of the gate (blocking); `std::defer_lock` leaves the taking to
    // `lock()`, later in the call.
    class ControlHold {
    public:
        explicit ControlHold(DataGate& gate) : _gate(gate) { lock(); }
        ControlHold(DataGate& gate, std::defer_lock_t) : _gate(gate) {}
        ControlHold(const ControlHold&) = delete;
        ControlHold& operator=(const ControlHold&) = delete;
        ~ControlHold() { unlock(); }
        void lock() {
            if (_owns) return;
            _gate._controls.fetch_add(1);
            _gate._mutex.lock();
            _gate._holder.store(Holder::Control);
            _owns = true;
        }
        // Takes the gate if it comes before `deadline` (polled); true when held.
        template <class Clock, class Duration>
        bool try_lock_until(std::chrono::time_point<Clock, Duration> deadline) {
            if (_owns) return true;
            _gate._controls.fetch_add(1);
            bool got = _gate._mutex.try_lock();
            while (!got && Clock::now() < deadline) {
                wait::Sleep(std::chrono::milliseconds(1));
                got = _gate._mutex.try_lock();
            }
            if (!got) {
                _gate._controls.fetch_sub(1);
                return false;
            }
            _gate._holder.store(Holder::Control);
            _owns = true;
            return true;
        }
        void unlock() {
            if (!_owns) return;
            _owns = false;
            _gate._holder.store(Holder::None);
            _gate._mutex.unlock();
            _gate._controls.fetch_sub(1);
        }
        bool owns_lock() const { return _owns; }

    private:
        DataGate& _gate;
        bool _owns = false;
    };

private:
    enum class Holder { None, Reader, Control };

    // A caller's read: the gate when it is free and no control call is on it or next, a wait
    // while a control call is; false when another read holds it or waits for it.
    bool ReadAsCaller(const std::atomic<bool>& stop) {
        const auto deadline = std::chrono::steady_clock::now() + kControlWait;
        for (;;) {
            if (_readersWaiting.load() > 0) return false;
            if (_controls.load() == 0 && _mutex.try_lock()) {
                _holder.store(Holder::Reader);
                return true;
            }
            // Taken, or a control call is next: another read's hold is not waited for. A gate
            // taken but not yet marked, with no control call about, is a read that just took it
            // (the next turn sees it marked).
            if (_holder.load() == Holder::Reader) return false;
            if (stop.load() || std::chrono::steady_clock::now() >= deadline) return false;
            wait::Sleep(kPoll);
        }
    }

    DataGate* ReadWaiting(const std::atomic<bool>& stop) {
        ++_readersWaiting;
        const auto deadline = std::chrono::steady_clock::now() + kReaderWait;
        bool got = _mutex.try_lock();
        while (!got && !stop.load() && std::chrono::steady_clock::now() < deadline) {
            wait::Sleep(kPoll);
            got = _mutex.try_lock();
        }
        --_readersWaiting;
        if (!got) return nullptr;
        _holder.store(Holder::Reader);
        if (stop.load()) {
            _holder.store(Holder::None);
            _mutex.unlock();
            return nullptr;
        }
        return this;
    }

    std::mutex _mutex;
    std::atomic<Holder> _holder{Holder::None};
    std::atomic<int> _controls{0};        // control calls holding or waiting for the gate
    std::atomic<int> _readersWaiting{0};  // library threads' reads waiting for the gate
};

}  // namespace OXV_API
