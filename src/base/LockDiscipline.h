#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <source_location>
#include <thread>

// The library's two lock tiers and the blocking helpers that keep them honest.
//
// 1. The caller lock (CallerLock): one re-entrant, process-wide lock that serialises the host's
//    control calls (settings, starts and stops, engineering, self tests, alignment,
//    calibration, flash and file operations) for the whole call. The C boundary takes it
//    (api/Boundary.h, from the table of exported functions); library threads never take it, and
//    getters and data reads never take it.
// 2. The hardware lock (HardwareMutex, the device object's `_descriptorMutex`): held by one
//    thread over one tuning or register sequence (retune, LO-lock wait, path gain, correction
//    selection), by callers and library threads alike. It is always taken after the caller lock,
//    never before it.
//
// Nothing joins a thread, waits on a condition variable or a future, or sleeps while holding the
// hardware lock: every such wait in the library goes through the helpers below, which check the
// calling thread's count of hardware-lock holds and, in the project's test programs (which arm
// the checks, see ArmChecks), stop the process naming the site. The two named exceptions are the LO-lock wait and one USB exchange's reply wait
// (BoundedWaitUnderHardwareLock), each bounded by its own time-out.
//
// A thread that holds the caller lock and waits for another thread (a join, a wait) publishes
// that, so that a control call made inside a host callback on the thread being waited for gives
// up with 3004 instead of waiting for the caller lock for ever (see CallerLock).
namespace OXV_API {

namespace lockdiscipline {
inline thread_local int t_hardwareHolds = 0;
inline thread_local const char* t_boundedWait = nullptr;
inline thread_local int t_callerDepth = 0;

// What a violation of the lock discipline does. Nothing, in the library as built and installed:
// a host's process is never stopped for one. The project's test programs arm the checks when
// they start (tests/support/ArmLockChecks.cpp, linked into every one of them) with a handler
// that reports the site and stops the process. Arm before any other thread runs.
using ViolationHandler = void (*)(const char* what, const std::source_location& site) noexcept;
void ArmChecks(ViolationHandler handler) noexcept;
// Whether a handler is armed (the test programs).
bool ChecksEnabled() noexcept;
// Reports a wait under the hardware lock to the armed handler, if any.
void WaitUnderHardwareLock(const std::source_location& site) noexcept;
// Reports a caller lock taken under the hardware lock (the reverse of the lock order).
void CallerLockUnderHardwareLock(const std::source_location& site) noexcept;

inline void CheckMayWait(const std::source_location& site) noexcept {
    if (t_hardwareHolds > 0 && t_boundedWait == nullptr) WaitUnderHardwareLock(site);
}

// Marks the caller-lock holder as waiting for another thread while it lives (nothing for a
// thread that does not hold the caller lock).
class OwnerWaits {
public:
    OwnerWaits() noexcept;
    ~OwnerWaits();
    OwnerWaits(const OwnerWaits&) = delete;
    OwnerWaits& operator=(const OwnerWaits&) = delete;

private:
    bool _marked = false;
};
}  // namespace lockdiscipline

// Whether the calling thread holds the hardware lock.
inline bool HoldsHardwareLock() noexcept { return lockdiscipline::t_hardwareHolds > 0; }
// Whether the calling thread holds the caller lock.
inline bool HoldsCallerLock() noexcept { return lockdiscipline::t_callerDepth > 0; }

// The hardware lock: a recursive mutex that counts the calling thread's holds.
//
// Its owner may set a hook that runs when a thread is about to give up its last hold (still
// holding it). The device object's hook sends the register writes the thread left queued in
// an RF batch of its own: whatever a thread wrote under the lock has reached the instrument
// by the time another thread may tune, except a batch its thread keeps across holds on purpose
// (RfBatchAcrossHolds). Set before the lock is shared; the hook must not throw.
class HardwareMutex {
public:
    using ReleaseHook = void (*)(void* context) noexcept;
    void SetLastReleaseHook(ReleaseHook hook, void* context) noexcept {
        _hook = hook;
        _context = context;
    }
    void lock() {
        _mutex.lock();
        ++lockdiscipline::t_hardwareHolds;
    }
    bool try_lock() {
        if (!_mutex.try_lock()) return false;
        ++lockdiscipline::t_hardwareHolds;
        return true;
    }
    void unlock() {
        if (lockdiscipline::t_hardwareHolds == 1 && _hook != nullptr) _hook(_context);
        --lockdiscipline::t_hardwareHolds;
        _mutex.unlock();
    }

private:
    std::recursive_mutex _mutex;
    ReleaseHook _hook = nullptr;
    void* _context = nullptr;
};

// Marks the calling thread's RF batch as kept across its hardware holds while it lives (a
// swept controller's steps batch into the step that commits; other threads' writes never join
// such a batch).
namespace lockdiscipline {
inline thread_local int t_rfBatchAcrossHolds = 0;
}  // namespace lockdiscipline
class RfBatchAcrossHolds {
public:
    RfBatchAcrossHolds() noexcept { ++lockdiscipline::t_rfBatchAcrossHolds; }
    ~RfBatchAcrossHolds() { --lockdiscipline::t_rfBatchAcrossHolds; }
    RfBatchAcrossHolds(const RfBatchAcrossHolds&) = delete;
    RfBatchAcrossHolds& operator=(const RfBatchAcrossHolds&) = delete;
};
inline bool KeepsRfBatchAcrossHolds() noexcept { return lockdiscipline::t_rfBatchAcrossHolds > 0; }
using HardwareHold = std::unique_lock<HardwareMutex>;

// The one wait allowed under the hardware lock while it lives: `reason` names it (the LO-lock
// wait, an exchange's reply wait); the wait it covers has a bound of its own.
class BoundedWaitUnderHardwareLock {
public:
    explicit BoundedWaitUnderHardwareLock(const char* reason) noexcept : _previous(lockdiscipline::t_boundedWait) {
        lockdiscipline::t_boundedWait = reason;
    }
    ~BoundedWaitUnderHardwareLock() { lockdiscipline::t_boundedWait = _previous; }
    BoundedWaitUnderHardwareLock(const BoundedWaitUnderHardwareLock&) = delete;
    BoundedWaitUnderHardwareLock& operator=(const BoundedWaitUnderHardwareLock&) = delete;

private:
    const char* _previous;
};

// The caller lock (see above). Re-entrant for the thread that holds it.
class CallerLock {
public:
    static CallerLock& Instance();

    // Waits until the calling thread holds it.
    void Lock(const std::source_location& site = std::source_location::current());
    // From inside a host callback: waits its turn, but answers false (not taken) as soon as
    // the holder is waiting for another thread, which may be the one this callback runs on.
    bool LockFromCallback(const std::source_location& site = std::source_location::current());
    void Unlock();

    // Called by the wait helpers (through OwnerWaits) around a wait of the holder.
    void HolderWaits(bool on);

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::thread::id _owner;
    int _ownerWaits = 0;
};

// Holds the caller lock for a scope.
class CallerHold {
public:
    CallerHold() { CallerLock::Instance().Lock(); }
    ~CallerHold() { CallerLock::Instance().Unlock(); }
    CallerHold(const CallerHold&) = delete;
    CallerHold& operator=(const CallerHold&) = delete;
};

// The library's blocking helpers. Every join, condition-variable or future wait and sleep in
// the library goes through them (a source scan in the tests keeps it so).
namespace wait {

inline void Join(std::thread& thread, const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    if (!thread.joinable()) return;
    lockdiscipline::OwnerWaits waits;
    thread.join();
}

template <class Rep, class Period>
void Sleep(std::chrono::duration<Rep, Period> duration,
           const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    std::this_thread::sleep_for(duration);
}

template <class Clock, class Duration>
void SleepUntil(std::chrono::time_point<Clock, Duration> when,
                const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    std::this_thread::sleep_until(when);
}

// Condition variables (std::condition_variable or _any): the predicate forms only, so that a
// spurious wake-up never passes for the event.
template <class CV, class Lock, class Predicate>
void Until(CV& cv, Lock& lock, Predicate predicate,
           const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    cv.wait(lock, std::move(predicate));
}

template <class CV, class Lock, class Rep, class Period, class Predicate>
bool For(CV& cv, Lock& lock, std::chrono::duration<Rep, Period> duration, Predicate predicate,
         const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    return cv.wait_for(lock, duration, std::move(predicate));
}

template <class CV, class Lock, class Clock, class Duration, class Predicate>
bool UntilTime(CV& cv, Lock& lock, std::chrono::time_point<Clock, Duration> when, Predicate predicate,
               const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    return cv.wait_until(lock, when, std::move(predicate));
}

// A future (std::future or std::shared_future): waits for it, or for at most `duration`.
template <class Future>
void Ready(Future& future, const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    future.wait();
}
template <class Future, class Rep, class Period>
std::future_status ReadyFor(Future& future, std::chrono::duration<Rep, Period> duration,
                            const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    lockdiscipline::OwnerWaits waits;
    return future.wait_for(duration);
}

}  // namespace wait
}  // namespace OXV_API
