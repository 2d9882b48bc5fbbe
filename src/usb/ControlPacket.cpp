/*
 * Builds request packets word by word and holds replies in the same fixed array. The write index
 * tracks what was built, the valid word count what may be read.
 */
#include "usb/ControlPacket.h"

#include <algorithm>

#include "dspl/infra/Assert.h"

namespace OXV_API {

ControlPacket::ControlPacket(std::uint16_t sequence, std::uint16_t commandId) {
    _words[0] = sequence;
    _words[1] = 2 * kRequestHeaderWords;
    _words[2] = commandId;
}

ControlPacket::ControlPacket(const std::uint16_t* words, int count) { SetSerializedPacket(words, count); }

void ControlPacket::AddWord(std::uint16_t word) {
    DSPL_ASSERT(_serialMapWriteIndex < (3072)/2);
    _words[static_cast<std::size_t>(_serialMapWriteIndex++)] = word;
    // The first added word moves the index from 3 to 4 and the byte length from 6 to 8.
    _words[1] = static_cast<std::uint16_t>(2 * _serialMapWriteIndex);
    _validWords = _serialMapWriteIndex;
}

std::uint16_t ControlPacket::GetWord(int index) const {
    // Checks the array bounds only; whether the word holds current data is for Holds to tell.
    DSPL_ASSERT(index >= 0 && index < kMaxWords);
    return _words[static_cast<std::size_t>(index)];
}

std::uint64_t ControlPacket::GetHeader() const {
    return static_cast<std::uint64_t>(_words[0]) | static_cast<std::uint64_t>(_words[1]) << 16 |
           static_cast<std::uint64_t>(_words[2]) << 32;
}

void ControlPacket::GetSerializedPacket(std::uint16_t* destination) const {
    std::copy_n(_words.begin(), _serialMapWriteIndex, destination);
}

void ControlPacket::SetSerializedPacket(const std::uint16_t* source, int count) {
    // A negative count copies nothing. Words past the copied ones keep their old content.
    const int n = std::clamp(count, 0, kMaxWords);
    std::copy_n(source, n, _words.begin());
    _validWords = n;
}

void ControlPacket::SetValidWordCount(int words) { _validWords = std::clamp(words, 0, kMaxWords); }

}  // namespace OXV_API
