/*
 * Keeps text in a character ring whose positions live in a separate header. Append overwrites the
 * oldest text when space runs out and does not move the reader. ResetReadLocation puts the reader
 * on the oldest character, and successive Read calls continue from there.
 */
#include "shared/CharacterCircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace OXV_API {

void CharacterCircularBuffer::Reset(CharacterCircularBufferHeader& h) {
    h.writePosition = 0;
    h.readPosition = 0;
    h.readCount = 0;
    h.wrapped = false;
}

void CharacterCircularBuffer::SpecialResetReadAllMemory(CharacterCircularBufferHeader& h) {
    Reset(h);
    // With both positions at 0, the wrapped flag makes the whole capacity count as unread.
    h.wrapped = true;
}

void CharacterCircularBuffer::ResetReadLocation(CharacterCircularBufferHeader& h) {
    h.readCount = 0;
    // After a wrap the oldest character is the one the next write would replace.
    h.readPosition = h.wrapped ? h.writePosition : 0;
}

int32_t CharacterCircularBuffer::GetRemainingReadCount(const CharacterCircularBufferHeader& h) {
    // After a full lap the positions can be equal again, which would otherwise look like a full
    // ring.
    if (h.readCount >= h.capacity) {
        return 0;
    }
    if (h.readPosition < h.writePosition) {
        return h.writePosition - h.readPosition;
    }
    if (h.wrapped) {
        // Capacity 10, read position 8 and write position 3 leave 10 + 3 - 8 = 5 characters.
        return h.capacity + h.writePosition - h.readPosition;
    }
    return 0;
}

bool CharacterCircularBuffer::Append(CharacterCircularBufferHeader& h, char* ring, const char* text,
                                     bool includeTerminator) {
    const size_t length = std::strlen(text) + (includeTerminator ? 1 : 0);
    const size_t capacity = h.capacity > 0 ? static_cast<size_t>(h.capacity) : 0;
    if (length > capacity) {
        return false;
    }
    const auto n = static_cast<int32_t>(length);
    if (h.writePosition + n <= h.capacity) {
        std::memcpy(ring + h.writePosition, text, length);
        h.writePosition += n;
    } else {
        // With capacity 10 and write position 8, five characters split into 2 at the end and 3 at
        // the start.
        const int32_t head = h.capacity - h.writePosition;
        std::memcpy(ring + h.writePosition, text, static_cast<size_t>(head));
        std::memcpy(ring, text + head, static_cast<size_t>(n - head));
        h.wrapped = true;
        h.writePosition = n - head;
    }
    if (h.writePosition == h.capacity) {
        h.writePosition = 0;
        h.wrapped = true;
    }
    return true;
}

int32_t CharacterCircularBuffer::Read(CharacterCircularBufferHeader& h, const char* ring, char* out,
                                      int32_t maxLength, bool resetFirst) {
    if (maxLength < 1) {
        return 0;
    }
    if (resetFirst) {
        ResetReadLocation(h);
    }
    const int32_t remaining = GetRemainingReadCount(h);
    if (remaining <= 0) {
        return 0;
    }
    // One place is kept for the terminator, so a maxLength of 1 yields an empty string.
    const int32_t count = std::min(remaining, maxLength - 1);
    for (int32_t i = 0; i < count; ++i) {
        out[i] = ring[h.readPosition];
        if (++h.readPosition >= h.capacity) {
            h.readPosition = 0;
        }
    }
    out[count] = '\0';
    h.readCount += count;
    return count;
}

}  // namespace OXV_API
