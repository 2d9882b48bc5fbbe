#include "base/LockDiscipline.h"

#include <atomic>

namespace OXV_API {
namespace lockdiscipline {

namespace {
std::atomic<ViolationHandler> g_handler{nullptr};

void Fail(const char* what, const std::source_location& site) noexcept {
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

OwnerWaits::OwnerWaits() noexcept {
    if (t_callerDepth > 0) {
        CallerLock::Instance().HolderWaits(true);
        _marked = true;
    }
}

OwnerWaits::~OwnerWaits() {
    if (_marked) CallerLock::Instance().HolderWaits(false);
}

}  // namespace lockdiscipline

CallerLock& CallerLock::Instance() {
    static CallerLock instance;
    return instance;
}

void CallerLock::Lock(const std::source_location& site) {
    if (lockdiscipline::t_hardwareHolds > 0) lockdiscipline::CallerLockUnderHardwareLock(site);
    if (lockdiscipline::t_callerDepth > 0) {
        ++lockdiscipline::t_callerDepth;
        return;
    }
    std::unique_lock lock(_mutex);
    // The lock's own wait: the waiting thread holds neither tier.
    _changed.wait(lock, [&] { return _owner == std::thread::id(); });
    _owner = std::this_thread::get_id();
    _ownerWaits = 0;
    lockdiscipline::t_callerDepth = 1;
}

bool CallerLock::LockFromCallback(const std::source_location& site) {
    if (lockdiscipline::t_hardwareHolds > 0) lockdiscipline::CallerLockUnderHardwareLock(site);
    if (lockdiscipline::t_callerDepth > 0) {
        ++lockdiscipline::t_callerDepth;
        return true;
    }
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [&] { return _owner == std::thread::id() || _ownerWaits > 0; });
    if (_owner != std::thread::id()) return false;
    _owner = std::this_thread::get_id();
    _ownerWaits = 0;
    lockdiscipline::t_callerDepth = 1;
    return true;
}

void CallerLock::Unlock() {
    if (lockdiscipline::t_callerDepth <= 0) return;
    if (--lockdiscipline::t_callerDepth > 0) return;
    {
        std::lock_guard lock(_mutex);
        _owner = std::thread::id();
        _ownerWaits = 0;
    }
    _changed.notify_all();
}

void CallerLock::HolderWaits(bool on) {
    {
        std::lock_guard lock(_mutex);
        if (_owner != std::this_thread::get_id()) return;
        _ownerWaits += on ? 1 : -1;
        if (_ownerWaits < 0) _ownerWaits = 0;
    }
    if (on) _changed.notify_all();
}

}  // namespace OXV_API
