#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/LockDiscipline.h"

namespace OXV_API {

// A bounded first-in first-out queue of owned objects. Write and Read wait at most once for
// the given time and then give up (-1); callers loop when they want to wait longer.
//
// Threads: any thread may call any member. `_lock` guards every field; the data condition
// wakes readers, the space condition writers. The queue calls nothing outside itself while it
// holds its lock (a leaf lock). The *Unlocked queries are for callers that hold the lock
// through Mutex().
template <typename T>
class UniquePtrCB {
public:
    explicit UniquePtrCB(unsigned long maxSize) : _maxSize(maxSize) {}
    UniquePtrCB(const UniquePtrCB&) = delete;
    UniquePtrCB& operator=(const UniquePtrCB&) = delete;

    virtual std::size_t ElementsInBufferUnlocked() const { return _elements.size(); }
    virtual std::size_t SpaceAvailableUnlocked() const {
        return _elements.size() >= _maxSize ? 0 : static_cast<std::size_t>(_maxSize - _elements.size());
    }
    virtual ~UniquePtrCB() = default;

    // 0 when the element was taken over, -1 when there was no space within `ms` (the element
    // stays with the caller).
    virtual long Write(std::unique_ptr<T>& element, long ms) {
        std::unique_lock lock(_lock);
        if (SpaceAvailableUnlocked() == 0) {
            _writerWaiting = 1;
            wait::For(_spaceCondition, lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                      [this] { return SpaceAvailableUnlocked() != 0; });
            if (SpaceAvailableUnlocked() == 0) {
                _writerWaiting = 0;
                return -1;
            }
        }
        _writerWaiting = 0;
        _elements.push_back(std::move(element));
        if (_readerWaiting != 0 && ElementsInBufferUnlocked() >= _readerWaiting) _dataCondition.notify_all();
        return 0;
    }

    // 0 with the oldest element moved into `element`; -1 when the queue stayed empty for `ms`
    // (it does not look again after the wait: call again).
    virtual long Read(std::unique_ptr<T>& element, long ms) {
        std::unique_lock lock(_lock);
        if (_elements.empty()) {
            _readerWaiting = 1;
            wait::For(_dataCondition, lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                      [this] { return !_elements.empty(); });
            _readerWaiting = 0;
            return -1;
        }
        _readerWaiting = 0;
        element = std::move(_elements.front());
        _elements.pop_front();
        if (_writerWaiting != 0 && SpaceAvailableUnlocked() >= _writerWaiting) _spaceCondition.notify_all();
        return 0;
    }

    virtual void Clear() {
        std::lock_guard lock(_lock);
        _elements.clear();
    }
    // Elements already held stay, even beyond the new maximum.
    virtual void SetMaxSize(unsigned long maxSize) {
        std::lock_guard lock(_lock);
        _maxSize = maxSize;
    }
    virtual unsigned long GetMaxSize() {
        std::lock_guard lock(_lock);
        return _maxSize;
    }
    virtual std::size_t ElementsInBuffer() const {
        std::lock_guard lock(_lock);
        return ElementsInBufferUnlocked();
    }
    virtual std::size_t SpaceAvailable() const {
        std::lock_guard lock(_lock);
        return SpaceAvailableUnlocked();
    }

    std::mutex& Mutex() const { return _lock; }

private:
    std::uint64_t _readerWaiting = 0;
    std::uint64_t _writerWaiting = 0;
    std::deque<std::unique_ptr<T>> _elements;
    unsigned long _maxSize;
    mutable std::mutex _lock;
    std::condition_variable _dataCondition;
    std::condition_variable _spaceCondition;
};

}  // namespace OXV_API
