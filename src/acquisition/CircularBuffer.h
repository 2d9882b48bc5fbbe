#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

namespace OXV_API {

// A bounded ring of elements of type T. Built for n elements it has n + 1 slots, one of which
// always stays empty (empty when the indexes are equal).
//
// Sizes and indexes are 64-bit: the IQ-block frame ring holds up to about 2 GB. The storage is
// not initialised (nothing is read before it is written), so a large ring costs address space
// until it is filled; construction throws std::bad_alloc when the storage cannot be had.
//
// Not thread-safe: each user guards its rings with its own mutex.
template <class T>
class CircularBuffer {
public:
    explicit CircularBuffer(std::int64_t elements)
        : capacity(elements < 0 ? 1 : elements + 1), data(std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(capacity))) {}
    virtual ~CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    std::int64_t Capacity() const { return capacity; }
    std::int64_t Used() const { return writeIndex >= readIndex ? writeIndex - readIndex : capacity - readIndex + writeIndex; }
    std::int64_t Free() const { return capacity - 1 - Used(); }
    bool Empty() const { return readIndex == writeIndex; }

    // Adds one element; when the ring is full the oldest element is overwritten.
    void Add(const T& value) {
        data[writeIndex] = value;
        writeIndex = (writeIndex + 1) % capacity;
        if (writeIndex == readIndex) readIndex = (readIndex + 1) % capacity;
    }
    // Adds `count` elements, or nothing (false) when count <= 0 or they do not all fit.
    bool Add(const T* values, std::int64_t count) {
        if (count <= 0 || count > Free()) return false;
        const std::int64_t first = std::min(count, capacity - writeIndex);
        std::copy_n(values, first, data.get() + writeIndex);
        std::copy_n(values + first, count - first, data.get());
        writeIndex = (writeIndex + count) % capacity;
        return true;
    }
    // Takes `count` elements into `out`; nothing (false) unless that many are held.
    bool Take(T* out, std::int64_t count) {
        if (!Peek(0, out, count)) return false;
        readIndex = (readIndex + count) % capacity;
        return true;
    }
    // Copies `count` elements starting `offset` elements after the oldest, without taking them;
    // nothing (false) unless they are all held.
    bool Peek(std::int64_t offset, T* out, std::int64_t count) const {
        if (offset < 0 || count < 0 || count > Used() - offset) return false;
        const std::int64_t start = (readIndex + offset) % capacity;
        const std::int64_t first = std::min(count, capacity - start);
        std::copy_n(data.get() + start, first, out);
        std::copy_n(data.get(), count - first, out + first);
        return true;
    }
    // Drops `count` elements; nothing (false) unless that many are held.
    bool Skip(std::int64_t count) {
        if (count < 0 || count > Used()) return false;
        readIndex = (readIndex + count) % capacity;
        return true;
    }
    void Clear() { readIndex = writeIndex = 0; }

private:
    std::int64_t capacity;
    std::unique_ptr<T[]> data;
    std::int64_t readIndex = 0;
    std::int64_t writeIndex = 0;
};

}  // namespace OXV_API
