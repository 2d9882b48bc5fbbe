#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "base/LockDiscipline.h"
#include "dspl/infra/Assert.h"

namespace OXV_API {

// A bounded ring between one writing and one reading thread that both move whole blocks and
// may wait, up to a time-out, for room (writer) or for data (reader). Overflow policy: a write
// that finds no room waits; at its time-out it stores nothing and returns -1. A read likewise
// removes exactly the count asked for or nothing. Built for n elements it holds n + 1 slots, one
// of which always stays free (empty when head == tail).
//
// Threads and locks: one writer (Write), one reader (Read), and Clear from any third thread.
// `_mutex` guards `_Head`, `_Tail`, `_readerPending` and `_writerPending`; the storage between
// tail and head belongs to the reader, the rest to the writer, and both are only touched under
// the lock. Write waits only on `_spaceAvailable`, Read only on `_dataAvailable`. `_mutex` is a
// leaf lock. Every copy is at most two memcpy calls; nothing is allocated after construction.
template <class T>
class CircularBuffer2 {
    static_assert(std::is_trivially_copyable_v<T>, "blocks are moved with memcpy");

public:
    // The storage is zeroed here, so its pages are mapped before the stream instead of
    // faulting in one by one under the producer's first writes.
    explicit CircularBuffer2(unsigned capacity)
        : _storage(new T[static_cast<std::size_t>(capacity) + 1]()),
          _Begin(_storage.get()),
          _End(_Begin + static_cast<std::size_t>(capacity) + 1),
          _Head(_Begin),
          _Tail(_Begin) {}
    virtual ~CircularBuffer2() = default;
    CircularBuffer2(const CircularBuffer2&) = delete;
    CircularBuffer2& operator=(const CircularBuffer2&) = delete;

    // Elements held / free room, caller holds the lock (used inside Write and Read).
    virtual std::size_t ElementsInBufferUnlocked() const {
        return _Head >= _Tail ? static_cast<std::size_t>(_Head - _Tail)
                              : static_cast<std::size_t>(_End - _Begin) - static_cast<std::size_t>(_Tail - _Head);
    }
    virtual std::size_t SpaceAvailableUnlocked() const { return Capacity() - ElementsInBufferUnlocked(); }

    // Stores the block [first, last) whole, waiting up to `timeoutMs` for room: 0, or -1 (and
    // nothing stored) at the time-out.
    virtual int Write(const T* first, const T* last, std::int64_t timeoutMs) {
        const std::size_t elements = static_cast<std::size_t>(last - first);
        DSPL_ASSERT(elements <= static_cast<unsigned>(_End - _Begin));
        const auto deadline = Deadline(timeoutMs);
        std::unique_lock lock(_mutex);
        while (SpaceAvailableUnlocked() < elements) {
            _writerPending = elements;
            if (!wait::UntilTime(_spaceAvailable, lock, deadline,
                                 [&] { return SpaceAvailableUnlocked() >= elements; })) {
                _writerPending = 0;
                return -1;
            }
        }
        _writerPending = 0;
        CheckPositions();
        const std::size_t toEnd = static_cast<std::size_t>(_End - _Head);
        if (elements > toEnd) {
            const std::size_t partialCount = toEnd;
            DSPL_ASSERT(partialCount < elements);
            std::memcpy(_Head, first, partialCount * sizeof(T));
            DSPL_ASSERT(_Head + partialCount == _End);
            DSPL_ASSERT(_Begin + (elements - partialCount) < _Tail);
            std::memcpy(_Begin, first + partialCount, (elements - partialCount) * sizeof(T));
            _Head = _Begin + (elements - partialCount);
        } else {
            if (elements > 0) std::memcpy(_Head, first, elements * sizeof(T));
            _Head += elements;
            if (_Head == _End) _Head = _Begin;
        }
        CheckPositions();
        DSPL_ASSERT(elements == 0 || _Head != _Tail);
        const bool wake = _readerPending != 0 && ElementsInBufferUnlocked() >= _readerPending;
        lock.unlock();
        if (wake) _dataAvailable.notify_all();
        return 0;
    }

    // Removes exactly `elements` into `out`, waiting up to `timeoutMs` for them: 0, or -1 (and
    // nothing removed) at the time-out.
    virtual int Read(T* out, std::uint32_t elements, std::int64_t timeoutMs) {
        const auto deadline = Deadline(timeoutMs);
        std::unique_lock lock(_mutex);
        while (ElementsInBufferUnlocked() < elements) {
            _readerPending = elements;
            if (!wait::UntilTime(_dataAvailable, lock, deadline,
                                 [&] { return ElementsInBufferUnlocked() >= elements; })) {
                _readerPending = 0;
                return -1;
            }
        }
        _readerPending = 0;
        CheckPositions();
        const std::size_t toEnd = static_cast<std::size_t>(_End - _Tail);
        if (elements > toEnd) {
            const std::size_t firstHalf = toEnd;
            const std::size_t secondHalf = elements - firstHalf;
            DSPL_ASSERT(_Tail + firstHalf <= _End);
            std::memcpy(out, _Tail, firstHalf * sizeof(T));
            DSPL_ASSERT(_Begin + secondHalf <= _End);
            std::memcpy(out + firstHalf, _Begin, secondHalf * sizeof(T));
            _Tail = _Begin + secondHalf;
        } else {
            DSPL_ASSERT(_Tail + elements <= _End);
            if (elements > 0) std::memcpy(out, _Tail, static_cast<std::size_t>(elements) * sizeof(T));
            _Tail += elements;
            if (_Tail == _End) _Tail = _Begin;
        }
        CheckPositions();
        const bool wake = _writerPending != 0 && SpaceAvailableUnlocked() >= _writerPending;
        lock.unlock();
        if (wake) _spaceAvailable.notify_all();
        return 0;
    }

    // Drops all content; wakes nobody (a waiting reader keeps waiting for new data).
    virtual void Clear() {
        std::lock_guard lock(_mutex);
        _Head = _Begin;
        _Tail = _Begin;
    }

    // Taken under the lock: positions are shared with the writer and the reader.
    virtual std::size_t ElementsInBuffer() const {
        std::lock_guard lock(_mutex);
        return ElementsInBufferUnlocked();
    }
    virtual std::size_t SpaceAvailable() const {
        std::lock_guard lock(_mutex);
        return SpaceAvailableUnlocked();
    }

    std::size_t Capacity() const { return static_cast<std::size_t>(_End - _Begin) - 1; }

private:
    static std::chrono::steady_clock::time_point Deadline(std::int64_t timeoutMs) {
        // bounded so a huge time-out cannot overflow the clock's arithmetic
        const std::int64_t ms = timeoutMs < 0 ? 0 : (timeoutMs > (std::int64_t{1} << 40) ? (std::int64_t{1} << 40) : timeoutMs);
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    void CheckPositions() const {
        DSPL_ASSERT(_Head >= _Begin);
        DSPL_ASSERT(_Head <= _End);
        DSPL_ASSERT(_Tail >= _Begin);
        DSPL_ASSERT(_Tail <= _End);
    }

    std::unique_ptr<T[]> _storage;
    T* const _Begin;
    T* const _End;
    T* _Head;  // next write; guarded by _mutex
    T* _Tail;  // next read; guarded by _mutex
    std::size_t _readerPending = 0;  // guarded by _mutex
    std::size_t _writerPending = 0;  // guarded by _mutex
    mutable std::mutex _mutex;
    std::condition_variable _dataAvailable;
    std::condition_variable _spaceAvailable;
};

}  // namespace OXV_API
