#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/StatusCodes.h"
#include "shared/CalibBuffer.h"

namespace OXV_API {
class DataManagerBase;
class cHW;
}  // namespace OXV_API

namespace OXV200_API {

using OXV_API::ReturnStatus;

// A row-major table of calibration values. Resizing to the shape it already has keeps the
// contents (a calibration sizes the pre-amplifier-on pass without losing the off pass); any
// other shape starts from zeros.
template <typename T>
class CalTable {
public:
    CalTable() = default;
    CalTable(std::int32_t rows, std::int32_t cols) { Resize(rows, cols); }
    void Resize(std::int32_t rows, std::int32_t cols) {
        if (rows < 0) rows = 0;
        if (cols < 0) cols = 0;
        if (rows == _rows && cols == _cols) return;
        _rows = rows;
        _cols = cols;
        _data.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), T{});
    }
    std::int32_t Rows() const { return _rows; }
    std::int32_t Cols() const { return _cols; }
    T& At(std::int32_t r, std::int32_t c) { return _data[Index(r, c)]; }
    const T& At(std::int32_t r, std::int32_t c) const { return _data[Index(r, c)]; }
    std::vector<T>& Data() { return _data; }
    const std::vector<T>& Data() const { return _data; }
    // Takes `values` (rows x cols, row-major) whole.
    void Assign(std::int32_t rows, std::int32_t cols, std::vector<T> values) {
        _rows = rows;
        _cols = cols;
        _data = std::move(values);
    }

private:
    std::size_t Index(std::int32_t r, std::int32_t c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(_cols) + static_cast<std::size_t>(c);
    }
    std::int32_t _rows = 0;
    std::int32_t _cols = 0;
    std::vector<T> _data;
};

// The storage half of every larger-series calibration constant: a checksummed file in the
// instrument's main flash file system (read through the file system's on-disk cache), a local
// engineering copy, the text header that records when and on which instrument the constant was
// made, and the valid, enabled and file-present flags.
//
// File: int32 H (8 + header text length), int32 byte-sum of the body, the header text, then
// the body, which runs to the end of the file. Everything read is checked before use: a file
// under 8 bytes or with H outside it is 3307 "Invalid Calib Constant File Format", a body whose
// byte sum differs is 3005 "CRC Error" (the stop temperature has then been taken from the
// header), and each constant's FormatReadBuffer checks its counts and offsets against the body
// length (CalibBufferReader).
//
// The ADC overload table (ten frequencies with their overload levels) is shared by the set of
// constants; the set owner resets it when it builds a set.
//
// Threads: none; a constant belongs to the calibration object that owns its set, and the ADC
// overload table is used only from the thread that builds or calibrates that set.
class CalibConstantBase {
public:
    static constexpr int kHeaderLines = 10;
    static constexpr int kAdcOverloadEntries = 10;

    CalibConstantBase(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    virtual ~CalibConstantBase() = default;
    CalibConstantBase(const CalibConstantBase&) = delete;
    CalibConstantBase& operator=(const CalibConstantBase&) = delete;

    virtual void Valid(bool valid) { _valid = valid; }
    virtual bool Valid() const { return _valid; }
    virtual bool OkToUse() const { return _valid && _enabled; }
    // Local files: a fixed "c:\temp\..." name (or a bare file name) lands in the engineering
    // directory with its file name kept; a POSIX path with a directory is used as given.
    virtual ReturnStatus FileRead(const char* path);
    virtual ReturnStatus FileWrite(const char* path);
    // The constant's own local file; a class without one answers -1.
    virtual ReturnStatus FileRead() { return -1; }
    virtual ReturnStatus FileWrite() { return -1; }
    virtual ReturnStatus FlashRead();
    virtual ReturnStatus FlashWrite();
    // A new body (array new; the base releases it) and its length.
    virtual ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) = 0;
    virtual ReturnStatus FormatReadBuffer(unsigned char* /*body*/, std::int32_t /*length*/) {
        return OXV_API::Status::kOk;
    }

    void SetStartTemperature();
    void SetGlobalHeader();
    // The whole file image of the current header and `body`.
    std::vector<unsigned char> BuildFileImage(const unsigned char* body, std::int32_t length) const;
    // Parses a file image (frame, header, body): step by step as a file read.
    ReturnStatus ReadFileImage(const unsigned char* image, std::size_t size);
    void SetFlashBinaryFilename(const char* name);
    std::int32_t LoadTemperatureAtEndOfCalibration(const char* text, std::int32_t length);
    bool IsWritableForNormCalibConstants();
    static float LinearInterpolation(float x0, float x1, float y0, float y1, float x);
    static double LinearInterpolation(double x0, double x1, double y0, double y1, double x);
    void Enabled(bool enabled) { _enabled = enabled; }
    bool Enabled() const { return _enabled; }
    bool IsCalFlashFilePresent() const { return _flashFilePresent; }

    // The ADC overload table: an entry per frequency (compared exactly), ten at most.
    static ReturnStatus SetADCOverloadLevel(double frequency, float level);
    static ReturnStatus GetADCOverloadLevel(double frequency, float& level);
    static void ResetADCOverloadTable();
    // Test-station version written into every header (at most 49 characters kept). Shared by
    // all constants; constructing any constant empties it.
    static void SetTestVersion(const char* text);

    const char* Description() const { return _description; }
    const char* FlashBinaryFilename() const { return _flashBinaryFilename.c_str(); }
    std::int32_t FormatVersion() const { return _formatVersion; }
    std::int32_t FileFormatVersion() const { return _fileFormatVersion; }
    std::int32_t HeaderLength() const { return _headerLength; }
    const std::array<std::string, kHeaderLines>& HeaderLines() const { return _headerLines; }
    double StartTemperature() const { return _startTemperature; }
    double StopTemperature() const { return _stopTemperature; }
    // When the constant was made: the Date-Time line of the header of the file last read
    // successfully (local time, seconds since the epoch); 0 when none was read or the line is
    // missing or malformed.
    std::int64_t HeaderDateTime() const { return _headerDateTime; }
    // The Date-Time line ("Date-Time: YYYY-MM-DD-hh-mm-ss") of a header text; 0 without one.
    static std::int64_t ParseHeaderDateTime(std::string_view header);

protected:
    struct AdcOverloadEntry {
        double frequency = 0.0;
        float level = 0.0f;
    };
    static AdcOverloadEntry* FindADCOverloadEntry(double frequency);
    bool MfcHwPresent() const;

    // Copies for the caller (array new); a one-element array for an empty vector.
    template <typename Out, typename In>
    static Out* NewArray(const In* values, std::size_t count) {
        Out* out = new Out[count > 0 ? count : 1]();
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<Out>(values[i]);
        return out;
    }

    std::int32_t _formatVersion = 0;
    std::int32_t _fileFormatVersion = 0;
    const char* _description = "";
    OXV_API::DataManagerBase& _device;
    OXV_API::cHW& _hw;
    bool _valid = false;
    bool _enabled = true;
    bool _flashFilePresent = false;
    std::string _flashBinaryFilename = "unnamed.bin";
    std::int32_t _headerLength = 8;
    std::array<std::string, kHeaderLines> _headerLines;
    double _startTemperature = 0.0;
    double _stopTemperature = 0.0;
    std::int64_t _headerDateTime = 0;

private:
    ReturnStatus ReadLocalFile(const std::string& path);
    ReturnStatus BuildImage(std::vector<unsigned char>& image);

    static std::array<AdcOverloadEntry, kAdcOverloadEntries> _adcOverloadEntries;
    static std::string _testVersion;
};

// The storage slots of a concrete constant: the base's file and flash operations reached
// through both bases, and the argument-less file operations on the class's CCBinaryFilename.
#define OXV200_CALIB_STORAGE_SLOTS                                                                  \
    using CalibConstantBase::Valid;                                                                 \
    using CalibConstantBase::FileRead;                                                              \
    using CalibConstantBase::FileWrite;                                                             \
    ReturnStatus FlashRead() override { return CalibConstantBase::FlashRead(); }                   \
    ReturnStatus FlashWrite() override { return CalibConstantBase::FlashWrite(); }                 \
    ReturnStatus FileRead() override { return CalibConstantBase::FileRead(CCBinaryFilename); }     \
    ReturnStatus FileWrite() override { return FileWrite(CCBinaryFilename); }

}  // namespace OXV200_API
