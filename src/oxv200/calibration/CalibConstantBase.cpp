/*
 * Turns a set of calibration constants into a checked file image and back, for local files and for
 * the instrument's flash. An image is a 4-byte header length, a 4-byte sum of the body, the header
 * text and the body. For writing, BuildImage gets the body from FormatWriteBuffer and puts the
 * lines made by SetGlobalHeader in front, so that call has to come before FileWrite or FlashWrite.
 * For reading, both sources end in ReadFileImage, which checks the frame before FormatReadBuffer
 * sees the body. The ADC overload table and the test version are static and shared by all
 * instances.
 */
#include "oxv200/calibration/CalibConstantBase.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/TextDump.h"
#include "shared/StringConversion.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// No calibration-constant file comes near this; anything larger is not one.
constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;
constexpr std::size_t kMaxModelNameBytes = 100;
constexpr std::size_t kMaxTestVersionChars = 49;

// Adds the bytes as unsigned values, wrapping at 32 bits: FF 02 gives 257. An empty body sums to
// 0, and data is not touched when length is 0.
std::uint32_t ByteSum(const unsigned char* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += data[i];
    return sum;
}

std::uint32_t ReadU32(const unsigned char* p) {
    // Assembled byte by byte, lowest first, so the result does not depend on the host's byte order
    // or on alignment: 10 01 00 00 (hex) reads as 272.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // The first pass only measures. The buffer has one extra byte because snprintf also writes a
    // terminating NUL, which the resize then drops.
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Writes `bytes` to `path` by replacing the file whole, so a failure leaves any existing file
// as it was.
ReturnStatus ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Any failure to replace the file is reported as kOpeningFile, whatever its cause.
    return DSPL::ReplaceFileContents(path, bytes.data(), bytes.size()) == DSPL::ReplaceFileResult::kOk
               ? Status::kOk
               : Status::kOpeningFile;
}

}  // namespace

std::array<CalibConstantBase::AdcOverloadEntry, CalibConstantBase::kAdcOverloadEntries>
    CalibConstantBase::_adcOverloadEntries{};
std::string CalibConstantBase::_testVersion;

CalibConstantBase::CalibConstantBase(DataManagerBase& device, cHW& hw) : _device(device), _hw(hw) {
    // The test-station text belongs to the factory session that set it: a constant set built
    // for a new connection starts without one.
    _testVersion.clear();
}

// ---- local files ----

ReturnStatus CalibConstantBase::FileRead(const char* path) {
    if (path == nullptr || *path == '\0') return Status::kParameterError;
    return ReadLocalFile(DSPL::TextFilePath(path));
}

ReturnStatus CalibConstantBase::FileWrite(const char* path) {
    if (path == nullptr || *path == '\0') return Status::kParameterError;
    std::vector<unsigned char> image;
    // The image is complete before the file is touched, so a failing FormatWriteBuffer leaves an
    // existing file alone.
    const ReturnStatus status = BuildImage(image);
    if (status != Status::kOk) return status;
    return ReplaceFile(DSPL::TextFilePath(path), image);
}

ReturnStatus CalibConstantBase::ReadLocalFile(const std::string& path) {
    // A regular file only: a FIFO or a device would block or never end.
    std::vector<unsigned char> bytes;
    switch (DSPL::ReadRegularFile(path.c_str(), kMaxFileBytes, bytes)) {
        case DSPL::ReadFileResult::kOk: break;
        case DSPL::ReadFileResult::kCannotOpen: return Status::kOpeningFile;
        // The other read failures, such as a file above the size limit, count as a wrong format
        // rather than as a file that will not open.
        default: return Status::kInvalidCalibConstantFileFormat;
    }
    return ReadFileImage(bytes.data(), bytes.size());
}

// ---- the frame ----

ReturnStatus CalibConstantBase::BuildImage(std::vector<unsigned char>& image) {
    unsigned char* raw = nullptr;
    std::int32_t length = 0;
    const ReturnStatus status = FormatWriteBuffer(&raw, &length);
    // FormatWriteBuffer hands over an array made with new[]. It is owned before the status is
    // looked at, so a buffer returned along with an error is released too.
    std::unique_ptr<unsigned char[]> body(raw);
    if (status != Status::kOk) return status;
    // A null body is accepted only with length 0, which gives an image of just the header.
    if (length < 0 || (length > 0 && body == nullptr)) return Status::kMismatchedCalibConstantSize;
    image = BuildFileImage(body.get(), length);
    return Status::kOk;
}

std::vector<unsigned char> CalibConstantBase::BuildFileImage(const unsigned char* body, std::int32_t length) const {
    const std::size_t n = body != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
    std::string text;
    for (const std::string& line : _headerLines) text += line;
    std::vector<unsigned char> image(8 + text.size() + n);
    // The stored length includes the 8 bytes of the two numbers, so it is also the offset of the
    // body. With 100 bytes of text and a body of 40, it is 108 and the image has 148 bytes.
    PutU32(image.data(), static_cast<std::uint32_t>(8 + text.size()));
    PutU32(image.data() + 4, ByteSum(body, n));
    std::memcpy(image.data() + 8, text.data(), text.size());
    if (n > 0) std::memcpy(image.data() + 8 + text.size(), body, n);
    return image;
}

ReturnStatus CalibConstantBase::ReadFileImage(const unsigned char* image, std::size_t size) {
    // The upper limit also keeps the later casts of lengths to 32-bit integers in range.
    if (image == nullptr || size < 8 || size > kMaxFileBytes) return Status::kInvalidCalibConstantFileFormat;
    const auto h = static_cast<std::int32_t>(ReadU32(image));
    // A stored length above the signed range turns negative and fails the first test. Exactly 8
    // means no header text, and a length equal to size means an empty body.
    if (h < 8 || static_cast<std::size_t>(h) > size) return Status::kInvalidCalibConstantFileFormat;
    // The stop temperature is taken before the checksum is known to be right.
    LoadTemperatureAtEndOfCalibration(reinterpret_cast<const char*>(image + 8), h - 8);
    // Cleared before the checks, so a failed read leaves no date from an earlier file.
    _headerDateTime = 0;
    const std::size_t bodyLength = size - static_cast<std::size_t>(h);
    // The sum covers the body only, as BuildFileImage computes it.
    if (ByteSum(image + h, bodyLength) != ReadU32(image + 4)) return Status::kCrcError;
    // The reader may not modify the caller's image; it gets its own copy.
    std::vector<unsigned char> body(image + h, image + size);
    const ReturnStatus status =
        FormatReadBuffer(body.empty() ? nullptr : body.data(), static_cast<std::int32_t>(bodyLength));
    // The date is taken over only once the body has been accepted, so a non-zero date belongs to
    // constants that were loaded.
    if (status == Status::kOk) {
        _headerDateTime = ParseHeaderDateTime(std::string_view(reinterpret_cast<const char*>(image + 8),
                                                               static_cast<std::size_t>(h - 8)));
    }
    return status;
}

// Returns the header's date as seconds since the epoch, or 0 when it is missing, malformed or out
// of range.
std::int64_t CalibConstantBase::ParseHeaderDateTime(std::string_view header) {
    static constexpr std::string_view kKey = "Date-Time: ";
    const std::size_t at = header.find(kKey);
    if (at == std::string_view::npos) return 0;
    const std::size_t from = at + kKey.size();
    const std::size_t newline = header.find('\n', from);
    const std::string value(header.substr(from, newline == std::string_view::npos ? std::string_view::npos : newline - from));
    std::tm local{};
    int consumed = 0;
    // %n stores how many characters were used. A full value with two-digit fields uses 19, and
    // anything left over before the newline makes the sizes differ and the date is refused.
    if (std::sscanf(value.c_str(), "%4d-%2d-%2d-%2d-%2d-%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != value.size()) {
        return 0;
    }
    // Checked while the numbers are still as written, since mktime would otherwise roll a month 13
    // over into the next year. Second 60 is let through for leap seconds.
    if (local.tm_year < 1970 || local.tm_mon < 1 || local.tm_mon > 12 || local.tm_mday < 1 || local.tm_mday > 31 ||
        local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 60) {
        return 0;
    }
    // struct tm counts years from 1900 and months from 0.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;  // the header holds local time as the writer's clock showed it
    const std::time_t when = std::mktime(&local);
    // mktime reports failure as -1, which becomes 0 here like the other failures.
    return when < 0 ? 0 : static_cast<std::int64_t>(when);
}

// ---- flash ----

ReturnStatus CalibConstantBase::FlashWrite() {
    std::vector<unsigned char> image;
    const ReturnStatus status = BuildImage(image);
    if (status != Status::kOk) return status;
    return _device.AddFlashFileFromMemory(SystemFlash, image.data(), static_cast<std::uint32_t>(image.size()),
                                          _flashBinaryFilename.c_str(), true);
}

ReturnStatus CalibConstantBase::FlashRead() {
    // Cleared first and set only once the file has opened. After a failed read the flag therefore
    // tells a missing file (false) from one whose content was refused (true).
    _flashFilePresent = false;
    // Room for the longest path the system allows: a cut path would name another file.
    std::vector<wchar_t> path(PATH_MAX + 1, L'\0');
    const ReturnStatus status = _device.RetrievePathToFlashFile(SystemFlash, path.data(),
                                                                static_cast<int>(path.size()),
                                                                _flashBinaryFilename.c_str());
    if (status != Status::kOk) return status;
    // Guarantees a terminator for the wstring constructor even if the path filled the buffer.
    path.back() = L'\0';
    const std::string narrow = wstring2string(std::wstring(path.data()));
    {
        // Opened only to learn whether it can be; ReadLocalFile opens the file again for the data.
        const int probe = DSPL::OpenRegularFileForReading(narrow.c_str());
        if (probe < 0) return Status::kOpeningFile;
        ::close(probe);
    }
    _flashFilePresent = true;
    return ReadLocalFile(narrow);
}

// ---- header ----

void CalibConstantBase::SetStartTemperature() { _startTemperature = _device.ReadTemp(); }

// The stop temperature and the clock are read at this moment, while the start temperature was
// stored earlier by SetStartTemperature. The order is therefore SetStartTemperature, the
// calibration, this call, then the write.
void CalibConstantBase::SetGlobalHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string model, serial;
    // A failed query may have left something in the string, so it is emptied and the line is
    // written without a value.
    if (_device.GetDeviceNomenclature(&model) != Status::kOk) model.clear();
    if (_device.GetDeviceSerialNumber(&serial) != Status::kOk) serial.clear();
    if (model.size() > kMaxModelNameBytes) model.resize(kMaxModelNameBytes);
    // The zeros are what the header shows if a query does not fill them in; the FPGA numbers below
    // stay 0 without an RF control.
    std::uint8_t board = 0, fx3Major = 0, fx3Minor = 0;
    _device.GetHWVersion(&board);
    _device.GetFirmwareVersion(&fx3Major, &fx3Minor);
    int fpgaMajor = 0, fpgaMinor = 0;
    if (RFControlBase* rf = _hw.GetRFControl()) {
        fpgaMajor = rf->GetFWMajorRev();
        fpgaMinor = rf->GetFWMinorRev();
    }
    // Lines are kept whole (a long model name does not spill into the next line); H counts
    // exactly the text written.
    _headerLines[0] = Format("\nDate-Time: %4d-%02d-%02d-%02d-%02d-%02d\n", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    _headerLines[1] = Format("Start Temp: %.2f\n", _startTemperature);
    _headerLines[2] = Format("Stop Temp: %.2f\n", _device.ReadTemp());
    _headerLines[3] = "API Version: 0.0.0\n";
    _headerLines[4] = Format("FX3 Version: V%d.%d\n", fx3Major, fx3Minor);
    _headerLines[5] = Format("FPGA Version: %d.%d\n", fpgaMajor, fpgaMinor);
    _headerLines[6] = Format("Test Station Version: %s\n", _testVersion.c_str());
    _headerLines[7] = Format("Product Name: %s\n", model.c_str());
    _headerLines[8] = Format("Product S/N: %s\n", serial.c_str());
    _headerLines[9] = Format("HW Board Version: %d\n", static_cast<int>(board));
    // Starts at 8 for the length and checksum words, which gives the same number that
    // BuildFileImage stores.
    std::size_t h = 8;
    for (const std::string& line : _headerLines) h += line.size();
    _headerLength = static_cast<std::int32_t>(h);
}

void CalibConstantBase::SetFlashBinaryFilename(const char* name) {
    if (name == nullptr) return;
    const std::string_view text(name);
    // Keeps what follows the last backslash, so "a\b.bin" becomes "b.bin". A forward slash is not
    // a separator here, and a null name keeps the current one.
    const std::size_t slash = text.find_last_of('\\');
    _flashBinaryFilename = std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::int32_t CalibConstantBase::LoadTemperatureAtEndOfCalibration(const char* text, std::int32_t length) {
    _stopTemperature = 0.0;
    // A length outside 10 to 1000 is not searched and returns its distance from 10: 4 gives -6 and
    // 1500 gives 1490. The other paths return 0 even when no temperature was found, so 0 does not
    // prove that one was.
    if (text == nullptr || length < 10 || length > 1000) return length - 10;
    const std::string_view header(text, static_cast<std::size_t>(length));
    static constexpr std::string_view kKey = "Stop Temp: ";
    const std::size_t at = header.find(kKey);
    if (at == std::string_view::npos) return 0;
    const std::size_t from = at + kKey.size();
    const std::size_t newline = header.find('\n', from);
    // The value must end in a newline; a line cut off at the end of the text leaves the
    // temperature at 0.0.
    if (newline == std::string_view::npos) return 0;
    const std::string value(header.substr(from, newline - from));
    _stopTemperature = std::strtod(value.c_str(), nullptr);
    return 0;
}

bool CalibConstantBase::IsWritableForNormCalibConstants() {
    RFControlBase* rf = _hw.GetRFControl();
    if (rf == nullptr) return false;
    // True from firmware 0.7 on: 0.6 fails both tests, 0.7 passes the second and 1.0 the first.
    return rf->GetFWMajorRev() != 0 || rf->GetFWMinorRev() > 6;
}

bool CalibConstantBase::MfcHwPresent() const {
    const RFControlBase* rf = _hw.GetRFControl();
    return rf != nullptr && rf->QueryMfcHwPresent();
}

float CalibConstantBase::LinearInterpolation(float x0, float x1, float y0, float y1, float x) {
    // Both overloads go through TwoPointLine, so they follow the same line; this one narrows the
    // result to float.
    return static_cast<float>(TwoPointLine(x0, x1, y0, y1, x));
}

double CalibConstantBase::LinearInterpolation(double x0, double x1, double y0, double y1, double x) {
    return TwoPointLine(x0, x1, y0, y1, x);
}

// ---- ADC overload table ----

CalibConstantBase::AdcOverloadEntry* CalibConstantBase::FindADCOverloadEntry(double frequency) {
    // Slots are filled from the front and are not freed singly, so the first one with frequency
    // 0.0 ends the used part and the search can stop there. Frequencies must match exactly,
    // without a tolerance.
    for (AdcOverloadEntry& entry : _adcOverloadEntries) {
        if (entry.frequency == frequency) return &entry;
        if (entry.frequency == 0.0) {
            // An unknown frequency claims the free slot at once, for a reader as well as for a
            // writer.
            entry.frequency = frequency;
            return &entry;
        }
    }
    // Reached only when all slots hold other frequencies.
    return nullptr;
}

ReturnStatus CalibConstantBase::SetADCOverloadLevel(double frequency, float level) {
    AdcOverloadEntry* entry = FindADCOverloadEntry(frequency);
    if (entry == nullptr) return Status::kFailed;
    entry->level = level;
    return Status::kOk;
}

ReturnStatus CalibConstantBase::GetADCOverloadLevel(double frequency, float& level) {
    // Asking for a frequency that was not set also takes a slot and returns kOk with the level
    // that slot holds. kFailed means the table is full, and level is then left unchanged.
    AdcOverloadEntry* entry = FindADCOverloadEntry(frequency);
    if (entry == nullptr) return Status::kFailed;
    level = entry->level;
    return Status::kOk;
}

// Frees the slots for every instance, since the table is static.
void CalibConstantBase::ResetADCOverloadTable() { _adcOverloadEntries.fill(AdcOverloadEntry{}); }

void CalibConstantBase::SetTestVersion(const char* text) {
    // Keeps the first 49 characters; null clears the text. SetGlobalHeader picks it up the next
    // time it runs, so a later change does not alter header lines already built.
    _testVersion = text != nullptr ? std::string(text).substr(0, kMaxTestVersionChars) : std::string();
}

}  // namespace OXV200_API
