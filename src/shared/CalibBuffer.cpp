/*
 * Converts calibration values to and from little-endian bytes, whatever the byte order of the
 * host. On the reading side the typed getters pass Fits before Raw32, Raw64 or a direct access
 * touches memory, and the array getters decode into a local vector, so a refused range leaves the
 * output alone. On the writing side fields are appended to one byte vector, multi-byte ones
 * through UInt32, and Release copies it into a heap array for the receiver.
 */
#include "shared/CalibBuffer.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace OXV_API {

// With a length of 20, two 4-byte elements at offset 12 end at 20 and fit; three would end at 24
// and are refused. A count of 0 passes at any offset up to the length.
bool CalibBufferReader::Fits(std::int64_t offset, std::int64_t count, std::int64_t elementBytes) const {
    if (offset < 0 || count < 0 || elementBytes <= 0) return false;
    if (count > std::numeric_limits<std::int32_t>::max()) return false;
    const std::int64_t end = offset + count * elementBytes;  // both factors below 2^31
    return end <= _length;
}

// Has no range check of its own, so callers must pass Fits first. The bytes 1, 2, 0, 0 give 1 + 2
// * 256 = 513.
std::uint32_t CalibBufferReader::Raw32(std::int64_t offset) const {
    const unsigned char* p = _data + offset;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t CalibBufferReader::Raw64(std::int64_t offset) const {
    return static_cast<std::uint64_t>(Raw32(offset)) | static_cast<std::uint64_t>(Raw32(offset + 4)) << 32;
}

bool CalibBufferReader::Int32At(std::int64_t offset, std::int32_t& value) const {
    if (!Fits(offset, 1, 4)) return false;
    value = static_cast<std::int32_t>(Raw32(offset));
    return true;
}

bool CalibBufferReader::UInt32At(std::int64_t offset, std::uint32_t& value) const {
    if (!Fits(offset, 1, 4)) return false;
    value = Raw32(offset);
    return true;
}

bool CalibBufferReader::Float64At(std::int64_t offset, double& value) const {
    if (!Fits(offset, 1, 8)) return false;
    value = std::bit_cast<double>(Raw64(offset));
    return true;
}

bool CalibBufferReader::UInt8At(std::int64_t offset, std::uint8_t& value) const {
    if (!Fits(offset, 1, 1)) return false;
    value = _data[offset];
    return true;
}

bool CalibBufferReader::Floats(std::int64_t offset, std::int64_t count, std::vector<float>& out) const {
    if (!Fits(offset, count, 4)) return false;
    // Allocated only after Fits has passed, so a corrupt count cannot request more elements than
    // the buffer holds.
    std::vector<float> v(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = std::bit_cast<float>(Raw32(offset + 4 * i));
    out.swap(v);
    return true;
}

bool CalibBufferReader::FloatsAsDoubles(std::int64_t offset, std::int64_t count, std::vector<double>& out) const {
    std::vector<float> f;
    if (!Floats(offset, count, f)) return false;
    out.assign(f.begin(), f.end());
    return true;
}

bool CalibBufferReader::Doubles(std::int64_t offset, std::int64_t count, std::vector<double>& out) const {
    if (!Fits(offset, count, 8)) return false;
    std::vector<double> v(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = std::bit_cast<double>(Raw64(offset + 8 * i));
    out.swap(v);
    return true;
}

bool CalibBufferReader::Int32s(std::int64_t offset, std::int64_t count, std::vector<std::int32_t>& out) const {
    if (!Fits(offset, count, 4)) return false;
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(Raw32(offset + 4 * i));
    out.swap(v);
    return true;
}

void CalibBufferWriter::UInt32(std::uint32_t v) {
    // Lowest byte first, the order Raw32 expects: 513 is stored as 1, 2, 0, 0.
    for (int i = 0; i < 4; ++i) _bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void CalibBufferWriter::Int32(std::int32_t v) { UInt32(static_cast<std::uint32_t>(v)); }

void CalibBufferWriter::Float32(float v) { UInt32(std::bit_cast<std::uint32_t>(v)); }

void CalibBufferWriter::Float64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // The low word goes first, matching Raw64.
    UInt32(static_cast<std::uint32_t>(bits));
    UInt32(static_cast<std::uint32_t>(bits >> 32));
}

void CalibBufferWriter::UInt8(std::uint8_t v) { _bytes.push_back(v); }

bool CalibBufferWriter::Release(unsigned char** buffer, std::int32_t* length) {
    if (buffer == nullptr || length == nullptr) return false;
    if (_bytes.empty() || _bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    // A failed allocation returns false with the collected bytes still in the writer.
    auto* out = new (std::nothrow) unsigned char[_bytes.size()];
    if (out == nullptr) return false;
    std::memcpy(out, _bytes.data(), _bytes.size());
    *buffer = out;
    *length = static_cast<std::int32_t>(_bytes.size());
    // The writer starts empty again, so a second Release without new fields returns false.
    _bytes.clear();
    return true;
}

}  // namespace OXV_API
