#pragma once

#include <atomic>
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
// Nothing joins a thread, waits on a condition variable or a future, sleeps, spins (a yield loop
// or a busy loop on an atomic) or blocks on a lock held across such waits (OwnedMutex) while
// holding the hardware lock: every such wait in the library goes through the helpers below, which
// check the calling thread's count of hardware-lock holds and, in the project's test programs
// (which arm the checks, see ArmChecks), stop the process naming the site. The two named
// exceptions are the LO-lock wait and one USB exchange's reply wait
// (BoundedWaitUnderHardwareLock), each bounded by its own time-out.
//
// Waits between threads, for the callback rule (see CallerLock): a thread that joins another, or
// blocks on a lock another thread holds (OwnedMutex), or waits on a condition that another
// thread's activity fulfils (WaitsFor around the wait), registers what it waits for while it
// waits. Sleeps, settles, exchanges with the instrument and waits for data register nothing:
// they end by themselves, whatever the host's callbacks do.
namespace OXV_API {

class CallerLock;
class OwnedMutex;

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

// Registers, while it lives, that the calling thread waits for thread `thread`, or for whichever
// thread holds `mutex`. Registered in the caller lock's table of waits (any thread, not only the
// caller-lock holder: a holder that joins a thread that joins the callback's thread waits for
// the callback's thread too).
class WaitsFor {
public:
    explicit WaitsFor(std::thread::id thread) noexcept;
    explicit WaitsFor(const OwnedMutex& mutex) noexcept;
    ~WaitsFor();
    WaitsFor(const WaitsFor&) = delete;
    WaitsFor& operator=(const WaitsFor&) = delete;

private:
    friend class OXV_API::CallerLock;
    std::thread::id _waiter;
    std::thread::id _thread;
    const OwnedMutex* _mutex = nullptr;
    WaitsFor* _next = nullptr;  // the caller lock's table (guarded by its mutex)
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
// (RfBatchAcrossHolds) and one that finds RF control busy on another thread (a settle holds it
// for seconds): that one goes out before any other thread's next register write or read. The
// hook never waits: it takes no lock that a thread holds across a wait or a sleep. Set before
// the lock is shared; the hook must not throw.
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

// A plain mutex that knows which thread holds it: for a lock that its holder keeps while it
// calls a host callback, joins or waits (a recording's start-stop lock held by its writer for
// its life). Blocking on it registers the wait for its holder (lockdiscipline::WaitsFor), so
// that the callback rule sees it; and a blocking acquisition is a wait, checked like one: never
// under the hardware lock.
class OwnedMutex {
public:
    void lock(const std::source_location& site = std::source_location::current()) {
        lockdiscipline::CheckMayWait(site);
        if (!_mutex.try_lock()) {
            const lockdiscipline::WaitsFor waits(*this);
            _mutex.lock();
        }
        _owner.store(std::this_thread::get_id());
    }
    bool try_lock() {
        if (!_mutex.try_lock()) return false;
        _owner.store(std::this_thread::get_id());
        return true;
    }
    void unlock() {
        _owner.store(std::thread::id());
        _mutex.unlock();
    }
    // The thread that holds it (none when free).
    std::thread::id Owner() const noexcept { return _owner.load(); }

private:
    std::mutex _mutex;
    std::atomic<std::thread::id> _owner{};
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
//
// The callback rule: a control call made inside a host callback (LockFromCallback) waits its
// turn like any other, except when the holder waits for the thread the callback runs on (it
// joins it, blocks on an OwnedMutex that thread holds, or waits under WaitsFor for it, directly
// or through threads that wait in turn): then waiting would never end, and it answers false
// (refused) at once, or as soon as the holder starts such a wait. A holder that sleeps,
// settles, exchanges with the instrument or waits for data is waited for.
//
// Threads: any thread calls Lock and Unlock (library threads never do); host callbacks call
// LockFromCallback; every thread's WaitsFor registers with it. `_mutex` guards `_owner` and the
// table of waits `_waits`; it is a leaf (nothing else is taken under it; an OwnedMutex's owner
// is read atomically).
class CallerLock {
public:
    static CallerLock& Instance();

    // Waits until the calling thread holds it.
    void Lock(const std::source_location& site = std::source_location::current());
    // From inside a host callback: waits its turn, but answers false (not taken) when the
    // holder waits for the calling thread.
    bool LockFromCallback(const std::source_location& site = std::source_location::current());
    void Unlock();

    // Whether the holder, directly or through other waiting threads, waits for `thread`.
    bool HolderWaitsFor(std::thread::id thread);
    // Whether a thread other than the calling one holds it.
    bool HeldElsewhere();

private:
    friend class lockdiscipline::WaitsFor;
    void Register(lockdiscipline::WaitsFor* wait) noexcept;
    void Unregister(lockdiscipline::WaitsFor* wait) noexcept;
    bool WaitsForLocked(std::thread::id from, std::thread::id thread) const;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::thread::id _owner;
    lockdiscipline::WaitsFor* _waits = nullptr;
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
    const lockdiscipline::WaitsFor waits(thread.get_id());
    thread.join();
}

template <class Rep, class Period>
void Sleep(std::chrono::duration<Rep, Period> duration,
           const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    std::this_thread::sleep_for(duration);
}

template <class Clock, class Duration>
void SleepUntil(std::chrono::time_point<Clock, Duration> when,
                const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    std::this_thread::sleep_until(when);
}

// Condition variables (std::condition_variable or _any): the predicate forms only, so that a
// spurious wake-up never passes for the event.
template <class CV, class Lock, class Predicate>
void Until(CV& cv, Lock& lock, Predicate predicate,
           const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    cv.wait(lock, std::move(predicate));
}

template <class CV, class Lock, class Rep, class Period, class Predicate>
bool For(CV& cv, Lock& lock, std::chrono::duration<Rep, Period> duration, Predicate predicate,
         const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    return cv.wait_for(lock, duration, std::move(predicate));
}

template <class CV, class Lock, class Clock, class Duration, class Predicate>
bool UntilTime(CV& cv, Lock& lock, std::chrono::time_point<Clock, Duration> when, Predicate predicate,
               const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    return cv.wait_until(lock, when, std::move(predicate));
}

// One turn of a spin loop (gives the processor up once): the loop is a wait like any other.
inline void Yield(const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    std::this_thread::yield();
}

// A future (std::future or std::shared_future): waits for it, or for at most `duration`.
template <class Future>
void Ready(Future& future, const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    future.wait();
}
template <class Future, class Rep, class Period>
std::future_status ReadyFor(Future& future, std::chrono::duration<Rep, Period> duration,
                            const std::source_location& site = std::source_location::current()) {
    lockdiscipline::CheckMayWait(site);
    return future.wait_for(duration);
}

}  // namespace wait
}  // namespace OXV_API
