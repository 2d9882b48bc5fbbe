/*
 * Serialises host control calls behind one process-wide lock and keeps a list of which threads
 * wait for which, so that a call made inside a host callback can be refused instead of
 * deadlocking. WaitsFor objects link themselves into the list when built and out when destroyed;
 * LockFromCallback walks it from the lock's owner towards the asking thread. One mutex guards both
 * owner and list, while each thread's re-entry depth is thread-local. Reports of misuse go to a
 * handler that is null until armed.
 */
#include "base/LockDiscipline.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace OXV_API {
namespace lockdiscipline {

namespace {
std::atomic<ViolationHandler> g_handler{nullptr};

void Fail(const char* what, const std::source_location& site) noexcept {
    // Loaded once, so the null test and the call use the same pointer even if ArmChecks stores
    // another in between.
    if (const ViolationHandler handler = g_handler.load(std::memory_order_acquire)) handler(what, site);
}
}  // namespace

void ArmChecks(ViolationHandler handler) noexcept { g_handler.store(handler, std::memory_order_release); }

bool ChecksEnabled() noexcept { return g_handler.load(std::memory_order_acquire) != nullptr; }

void WaitUnderHardwareLock(const std::source_location& site) noexcept {
    Fail("join, wait or sleep under the hardware lock", site);
}

void CallerLockUnderHardwareLock(const std::source_location& site) noexcept {
    Fail("caller lock taken under the hardware lock", site);
}

WaitsFor::WaitsFor(std::thread::id thread) noexcept : _waiter(std::this_thread::get_id()), _thread(thread) {
    CallerLock::Instance().Register(this);
}

// Only the mutex's address is kept: each walk asks for its current owner, and the mutex must
// outlive this object.
WaitsFor::WaitsFor(const OwnedMutex& mutex) noexcept : _waiter(std::this_thread::get_id()), _mutex(&mutex) {
    CallerLock::Instance().Register(this);
}

WaitsFor::~WaitsFor() { CallerLock::Instance().Unregister(this); }

}  // namespace lockdiscipline

CallerLock& CallerLock::Instance() {
    // Never destroyed: threads joined by other objects' destructors at exit still register.
    static CallerLock* const instance = new CallerLock;
    return *instance;
}

void CallerLock::Lock(const std::source_location& site) {
    if (lockdiscipline::t_hardwareHolds > 0) lockdiscipline::CallerLockUnderHardwareLock(site);
    // A re-entrant call only counts: two Locks give depth 2 and need two Unlocks before another
    // thread gets in.
    if (lockdiscipline::t_callerDepth > 0) {
        ++lockdiscipline::t_callerDepth;
        return;
    }
    std::unique_lock lock(_mutex);
    // The lock's own wait: the waiting thread holds neither tier.
    _changed.wait(lock, [&] { return _owner == std::thread::id(); });
    _owner = std::this_thread::get_id();
    lockdiscipline::t_callerDepth = 1;
}

bool CallerLock::LockFromCallback(const std::source_location& site) {
    if (lockdiscipline::t_hardwareHolds > 0) lockdiscipline::CallerLockUnderHardwareLock(site);
    if (lockdiscipline::t_callerDepth > 0) {
        ++lockdiscipline::t_callerDepth;
        return true;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(_mutex);
    // Woken when the holder leaves and when any thread registers a wait; the periodic look
    // also sees a wait that runs through an OwnedMutex whose holder changed meanwhile.
    for (;;) {
        if (_owner == std::thread::id()) break;
        // If owner A joins B, and B blocks on an OwnedMutex held by this thread C, the walk goes
        // A, B, C and the call is refused with nothing taken, so no Unlock may follow.
        if (WaitsForLocked(_owner, self)) return false;
        _changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    _owner = self;
    lockdiscipline::t_callerDepth = 1;
    return true;
}

void CallerLock::Unlock() {
    if (lockdiscipline::t_callerDepth <= 0) return;
    if (--lockdiscipline::t_callerDepth > 0) return;
    {
        // Clearing the owner under the mutex keeps a waiter from missing the change between its
        // check and its sleep.
        std::lock_guard lock(_mutex);
        _owner = std::thread::id();
    }
    _changed.notify_all();
}

bool CallerLock::HolderWaitsFor(std::thread::id thread) {
    std::lock_guard lock(_mutex);
    return _owner != std::thread::id() && WaitsForLocked(_owner, thread);
}

bool CallerLock::HeldElsewhere() {
    std::lock_guard lock(_mutex);
    return _owner != std::thread::id() && _owner != std::this_thread::get_id();
}

bool CallerLock::WaitsForLocked(std::thread::id from, std::thread::id thread) const {
    // A walk along the waits from `from`, each thread looked at once (the waits may form a cycle).
    std::vector<std::thread::id> frontier{from};
    std::vector<std::thread::id> seen;
    while (!frontier.empty()) {
        const std::thread::id current = frontier.back();
        frontier.pop_back();
        if (std::find(seen.begin(), seen.end(), current) != seen.end()) continue;
        seen.push_back(current);
        for (const lockdiscipline::WaitsFor* w = _waits; w != nullptr; w = w->_next) {
            if (w->_waiter != current) continue;
            const std::thread::id target = w->_mutex != nullptr ? w->_mutex->Owner() : w->_thread;
            // A mutex that is free at this moment leads to no thread, so this branch of the walk
            // ends here.
            if (target == std::thread::id()) continue;
            if (target == thread) return true;
            frontier.push_back(target);
        }
    }
    return false;
}

// The WaitsFor object is itself the list node, so nothing is allocated, and it must stay at its
// address until Unregister.
void CallerLock::Register(lockdiscipline::WaitsFor* wait) noexcept {
    {
        std::lock_guard lock(_mutex);
        wait->_next = _waits;
        _waits = wait;
    }
    _changed.notify_all();
}

void CallerLock::Unregister(lockdiscipline::WaitsFor* wait) noexcept {
    std::lock_guard lock(_mutex);
    // `w` points at the link rather than the node, so removing the head needs no special case.
    for (lockdiscipline::WaitsFor** w = &_waits; *w != nullptr; w = &(*w)->_next) {
        if (*w == wait) {
            *w = wait->_next;
            return;
        }
    }
}

}  // namespace OXV_API
