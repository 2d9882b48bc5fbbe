#pragma once

#include <cstdint>

namespace OXV_API {

// State of one character ring, kept apart from the ring's bytes so that both can live in
// memory the ring does not own. `capacity` is set by whoever creates the ring and never
// changes; the positions stay within [0, capacity).
struct CharacterCircularBufferHeader {
    int32_t writePosition = 0;
    int32_t capacity = 0;
    bool wrapped = false;  // filled once: bytes from the write position to the end are old data
    int32_t readPosition = 0;
    int32_t readCount = 0;  // bytes read since the last read reset
};

// Operations on a character ring given its header and bytes. Holds no state; not thread-safe.
class CharacterCircularBuffer {
public:
    static void Reset(CharacterCircularBufferHeader& h);
    // As Reset, but the whole ring then reads as unread data.
    static void SpecialResetReadAllMemory(CharacterCircularBufferHeader& h);
    // Restart reading at the oldest byte.
    static void ResetReadLocation(CharacterCircularBufferHeader& h);
    static int32_t GetRemainingReadCount(const CharacterCircularBufferHeader& h);

    // Stores the text (and its terminator when asked), wrapping at the end of the ring. A text
    // longer than the ring stores nothing and returns false. The read position does not move.
    static bool Append(CharacterCircularBufferHeader& h, char* ring, const char* text, bool includeTerminator);

    // Copies up to maxLength - 1 unread bytes and a terminating zero to `out`; returns the bytes
    // read. Returns 0 without touching `out` when nothing remains or maxLength is below 1.
    static int32_t Read(CharacterCircularBufferHeader& h, const char* ring, char* out, int32_t maxLength,
                        bool resetFirst);
};

}  // namespace OXV_API
