#pragma once

#include <algorithm>
#include <memory>

namespace OXV_API {

// A bounded ring of elements of type T. Built for n elements it has n + 1 slots, one of which
// always stays empty (empty when the indexes are equal).
//
// Not thread-safe: each user guards its rings with its own mutex.
template <class T>
class CircularBuffer {
public:
    explicit CircularBuffer(int elements) : capacity(elements < 0 ? 1 : elements + 1), data(new T[capacity]()) {}
    virtual ~CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    int Capacity() const { return capacity; }
    int Used() const { return writeIndex >= readIndex ? writeIndex - readIndex : capacity - readIndex + writeIndex; }
    int Free() const { return capacity - 1 - Used(); }
    bool Empty() const { return readIndex == writeIndex; }

    // Adds one element; when the ring is full the oldest element is overwritten.
    void Add(const T& value) {
        data[writeIndex] = value;
        writeIndex = (writeIndex + 1) % capacity;
        if (writeIndex == readIndex) readIndex = (readIndex + 1) % capacity;
    }
    // Adds `count` elements, or nothing (false) when count <= 0 or they do not all fit.
    bool Add(const T* values, int count) {
        if (count <= 0 || count > Free()) return false;
        const int first = std::min(count, capacity - writeIndex);
        std::copy_n(values, first, data.get() + writeIndex);
        std::copy_n(values + first, count - first, data.get());
        writeIndex = (writeIndex + count) % capacity;
        return true;
    }
    // Takes `count` elements into `out`; nothing (false) unless that many are held.
    bool Take(T* out, int count) {
        if (count < 0 || count > Used()) return false;
        const int first = std::min(count, capacity - readIndex);
        std::copy_n(data.get() + readIndex, first, out);
        std::copy_n(data.get(), count - first, out + first);
        readIndex = (readIndex + count) % capacity;
        return true;
    }
    // Drops `count` elements; nothing (false) unless that many are held.
    bool Skip(int count) {
        if (count < 0 || count > Used()) return false;
        readIndex = (readIndex + count) % capacity;
        return true;
    }
    void Clear() { readIndex = writeIndex = 0; }

private:
    int capacity;
    std::unique_ptr<T[]> data;
    int readIndex = 0;
    int writeIndex = 0;
};

}  // namespace OXV_API
