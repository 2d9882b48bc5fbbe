#pragma once

#include <cstdint>
#include <vector>

namespace OXV_API {

// The stored form of calibration constants (both series): little-endian int32 headers, arrays
// packed at byte offsets the header gives. A buffer comes from the instrument's block store,
// its flash file system or a file, so nothing in it is trusted: every read names its offset and element count, and
// the reader answers false unless the whole range lies inside the buffer (64-bit arithmetic,
// negative offsets and counts refused). Callers turn false into 3307.
class CalibBufferReader {
public:
    CalibBufferReader(const unsigned char* data, std::int32_t length)
        : _data(data), _length(data != nullptr && length > 0 ? length : 0) {}

    std::int32_t Length() const { return _length; }
    // Whether count elements of elementBytes each fit from offset on.
    bool Fits(std::int64_t offset, std::int64_t count, std::int64_t elementBytes) const;

    bool Int32At(std::int64_t offset, std::int32_t& value) const;
    bool UInt32At(std::int64_t offset, std::uint32_t& value) const;
    bool Float64At(std::int64_t offset, double& value) const;
    bool UInt8At(std::int64_t offset, std::uint8_t& value) const;

    // count packed elements from offset; `out` is replaced only on success.
    bool Floats(std::int64_t offset, std::int64_t count, std::vector<float>& out) const;
    bool FloatsAsDoubles(std::int64_t offset, std::int64_t count, std::vector<double>& out) const;
    bool Doubles(std::int64_t offset, std::int64_t count, std::vector<double>& out) const;
    bool Int32s(std::int64_t offset, std::int64_t count, std::vector<std::int32_t>& out) const;

private:
    std::uint32_t Raw32(std::int64_t offset) const;
    std::uint64_t Raw64(std::int64_t offset) const;

    const unsigned char* _data;
    std::int32_t _length;
};

// Builds a buffer by appending fields in order; Release hands it over in the form the
// storage operations pass around (array new, released by the receiver with array delete).
class CalibBufferWriter {
public:
    void Int32(std::int32_t v);
    void UInt32(std::uint32_t v);
    void Float32(float v);
    void Float64(double v);
    void UInt8(std::uint8_t v);
    void Zeros(std::size_t n) { _bytes.insert(_bytes.end(), n, 0); }
    void Floats(const std::vector<float>& v) {
        for (float x : v) Float32(x);
    }
    void DoublesAsFloats(const std::vector<double>& v) {
        for (double x : v) Float32(static_cast<float>(x));
    }
    void Doubles(const std::vector<double>& v) {
        for (double x : v) Float64(x);
    }
    void Int32s(const std::vector<std::int32_t>& v) {
        for (std::int32_t x : v) Int32(x);
    }

    std::size_t Size() const { return _bytes.size(); }
    const std::vector<unsigned char>& Bytes() const { return _bytes; }
    // false (nothing handed over) when the buffer would not fit an int32 length.
    bool Release(unsigned char** buffer, std::int32_t* length);

private:
    std::vector<unsigned char> _bytes;
};

// The straight line through (x0, y0) and (x1, y1) at x, extended beyond the two points. Stored
// tables may hold two equal abscissas; the line is then flat rather than infinite.
inline double TwoPointLine(double x0, double x1, double y0, double y1, double x) {
    if (!(x1 > x0) && !(x1 < x0)) return y0;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

}  // namespace OXV_API
