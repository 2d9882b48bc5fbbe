/*
 * Builds the fixed header block (HCB) and the extended header of a BLUE file, and writes them
 * around sample data that the caller writes. The setters come first, then Initialize resets the
 * state and writes a provisional HCB; user keywords are added after that, and Finalize pads the
 * data, builds the extended header and rewrites the HCB. Keyword records collect in a user area
 * and an internal area, which are joined only in Finalize. With no streams the same steps run in
 * memory and the results are fetched through GetHCB and GetExtHeader.
 */
#include "shared/MidasHeader.h"

#include <unistd.h>

#include <cerrno>

#include <bit>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "dspl/infra/Assert.h"

namespace OXV_API {

// Put copies values in the host's byte order without swapping, so the "EEEI" marks in the HCB hold
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the BLUE files are written as EEEI");

namespace {

// Seconds from 1950-01-01 (the BLUE time code's epoch) to 1970-01-01.
constexpr double kSecondsFrom1950To1970 = 631152000.0;
// Seconds from 1970-01-01 to 1994-01-01, the epoch of TIMETAG.TIME.
constexpr int64_t kSecondsFrom1970To1994 = 757382400;

constexpr int kMaxNameLength = 127;  // ltag is one signed byte

// Gives 0 for 'A' as well as for unknown letters; text takes its length from the string instead,
// so GenerateExtendedHeaderKeyword tests for 'A' separately.
int ElementSize(char type) {
    switch (type) {
        case 'B': return 1;
        case 'I': return 2;
        case 'L': return 4;
        case 'F': return 4;
        case 'D': return 8;
        case 'X': return 8;
        default: return 0;
    }
}

const char* FormatCode(MidasHeader::DataFormat format) {
    // Indexed by the enum value, so the order here, in BytesPerSample and in the enum must stay
    // the same.
    static const char* const kCodes[] = {"SB", "SI", "SL", "CI", "CL", "CF"};
    return kCodes[static_cast<int>(format)];
}

int BytesPerSample(MidasHeader::DataFormat format) {
    // A complex sample counts both of its parts: "CI" is two 16-bit values, 4 bytes.
    static const int kBytes[] = {1, 2, 4, 4, 8, 8};
    return kBytes[static_cast<int>(format)];
}

// Relies on the complex formats coming after the real ones in the enum.
bool IsComplex(MidasHeader::DataFormat format) { return format >= MidasHeader::CI; }

// Copies bytes rather than storing through a cast pointer, so the target needs no alignment.
// Callers name T explicitly because it fixes the width of the field.
template <typename T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

void CopyText(char (&to)[MidasHeader::SIZE_VersionText], const char* from) {
    // Clearing first and copying at most one byte less than the array keeps the text terminated; a
    // null source leaves it empty.
    std::memset(to, 0, sizeof(to));
    if (from != nullptr) {
        std::strncpy(to, from, sizeof(to) - 1);
    }
}

// A group of keywords goes in whole or not at all: the bytes they added, or KEYWORD_REFUSED with
// the area's size put back to what it was before the group.
int TotalOrUndo(std::span<const int> added, int& size, int before) {
    int total = 0;
    for (int n : added) {
        if (n == MidasHeader::KEYWORD_REFUSED) {
            // Resetting the size is enough to drop the group: the bytes stay in the area, but the
            // next record is written over them.
            size = before;
            return MidasHeader::KEYWORD_REFUSED;
        }
        total += n;
    }
    return total;
}

}  // namespace

const uint8_t MidasHeader::s_zeros[SIZE_BlockMultiple] = {};

MidasHeader::MidasHeader() = default;
MidasHeader::~MidasHeader() = default;

void MidasHeader::SetFileFormat(FileFormat format) { _fileFormat = format; }

void MidasHeader::SetDataConfig(DataFormat format, bool detached) {
    // The format indexes the two tables above, so a value out of range must not get through.
    DSPL_ASSERT(format >= SB && format <= CF);
    _dataFormat = format;
    _detached = detached;
    _bytesPerSample = BytesPerSample(format);
}

void MidasHeader::SetSampleInfo(double sampleRate, double bandwidth) {
    _sampleRate = sampleRate;
    _bandwidth = bandwidth;
}

void MidasHeader::SetDeviceVersionInfo(const char* nomenclature, const char* serial, const char* hardwareVersion) {
    CopyText(_nomenclature, nomenclature);
    CopyText(_serialNumber, serial);
    CopyText(_hardwareVersion, hardwareVersion);
}

void MidasHeader::SetSwFwVersionInfo(const char* apiVersion, const char* firmwareVersion, const char* fpgaVersion) {
    CopyText(_apiVersion, apiVersion);
    CopyText(_firmwareVersion, firmwareVersion);
    CopyText(_fpgaVersion, fpgaVersion);
}

// Takes effect only in a Finalize without streams and with attached data. The extended header then
// sits right after the HCB and the data start here; 0 means that no such start was chosen.
// Initialize does not reset it.
void MidasHeader::SetCustomDataStart(uint64_t dataStartBytes) {
    DSPL_ASSERT(dataStartBytes % SIZE_BlockMultiple == 0);
    _customDataStart = dataStartBytes;
}

// ---------------------------------------------------------------- file lifecycle

bool MidasHeader::Initialize(FILE* headerFile, FILE* dataFile) {
    // Start from an empty state. This also drops the user keywords, so they have to be added after
    // Initialize and before Finalize; what the setters stored is kept.
    _headerFile = nullptr;
    _dataFile = nullptr;
    _internalExtHdrSize = 0;
    _userExtHdrSize = 0;
    _extStart = 0;
    _extSize = 0;
    _dataStart = 0;
    _dataSize = 0;
    _padBytes = 0;
    _numberOfSamples = 0;
    _acqSeconds = 0;
    _acqNanoseconds = 0;
    _lastExtHdr = nullptr;
    _lastExtHdrSize = 0;

    if (headerFile == nullptr && dataFile == nullptr) {
        GenerateHCB();
        return true;
    }
    DSPL_ASSERT(dataFile != NULL);
    if (_detached) {
        DSPL_ASSERT(headerFile != NULL);
        _headerFile = headerFile;
    } else {
        // Attached data share one stream with the header, so later seeks on _headerFile move the
        // data stream too.
        _headerFile = dataFile;
    }
    _dataFile = dataFile;

    // Set before GenerateHCB, which copies it into the block.
    _dataStart = _detached ? 0 : SIZE_HCB;
    GenerateHCB();
    bool ok = WriteHCB(_headerFile);
    if (_detached) {
        // The detached data stream begins at its own offset 0. With attached data WriteHCB has
        // left the shared stream just past the HCB, where the samples follow.
        ok = std::fseek(_dataFile, 0, SEEK_SET) == 0 && ok;
    }
    return ok;
}

// The order matters: the padding settles where the extended header goes, building that header
// settles its size, and only then can the HCB record both. Returns false if any step failed.
bool MidasHeader::Finalize(uint64_t dataSizeBytes, long seconds, uint64_t nanoseconds) {
    const bool withStreams = _dataFile != nullptr;
    bool ok = true;
    if (withStreams) {
        // Pads from the current position, so the data stream must still stand at the end of the
        // samples.
        const int pad = PadFileToLegalBoundary(_dataFile);
        ok = pad >= 0;
        _padBytes = pad >= 0 ? pad : 0;
        _dataStart = _detached ? 0 : SIZE_HCB;
    } else {
        _padBytes = 0;
        _dataStart = (_customDataStart != 0 && !_detached) ? _customDataStart : (_detached ? 0 : SIZE_HCB);
    }
    _dataSize = dataSizeBytes;
    // In these two cases no data lie between the HCB and the extended header, so the latter
    // follows the HCB directly.
    if (_detached || (!withStreams && _customDataStart != 0)) {
        _extStart = SIZE_HCB;
    } else if (withStreams) {
        // Where the padded data actually end is where the extended header goes; for a data size
        // that matches the file this is data start + data size + padding.
        const long end = std::ftell(_dataFile);
        ok = end >= 0 && ok;
        _extStart = end >= 0 ? static_cast<uint64_t>(end) : _dataStart + _dataSize + static_cast<uint64_t>(_padBytes);
    } else {
        _extStart = _dataStart + _dataSize;
    }
    _acqSeconds = seconds;
    _acqNanoseconds = nanoseconds;
    // Division drops an incomplete last sample. The count must be ready before the extended header
    // is built, which derives EVENT.DURATION from it.
    _numberOfSamples = _bytesPerSample > 0 ? _dataSize / static_cast<uint64_t>(_bytesPerSample) : 0;

    // Without streams nothing is padded, so attached data of an uneven size end up here unless a
    // custom start was set. The test has to precede GenerateHCB, which asserts the same condition.
    if (_extStart % SIZE_BlockMultiple != 0 || _dataStart % SIZE_BlockMultiple != 0) {
        return false;  // not expressible in the HCB's block count
    }
    if (!GenerateExtendedHeader()) {
        return false;
    }
    GenerateHCB();

    if (withStreams) {
        // The call stands before "&& ok" in each of these lines so that it runs even after an
        // earlier failure, and as much as possible reaches the file.
        ok = std::fseek(_headerFile, static_cast<long>(_extStart), SEEK_SET) == 0 && ok;
        ok = WriteExternalHeader(_headerFile) && ok;
        ok = PadFileToLegalBoundary(_headerFile) >= 0 && ok;
        // Comes last and replaces the provisional block from Initialize, which had no data size,
        // time or extended header yet.
        ok = WriteHCB(_headerFile) && ok;
        ok = std::fflush(_headerFile) == 0 && ok;
    }
    return ok;
}

// ---------------------------------------------------------------- HCB

bool MidasHeader::UpdateDataSizeInPlace(uint64_t dataSizeBytes) {
    if (_headerFile == nullptr) {
        return false;
    }
    // Only the data size changes; the rest of the block is rebuilt from the members as they stand,
    // so before Finalize the extended header fields are still zero.
    _dataSize = dataSizeBytes;
    GenerateHCB();
    const int fd = fileno(_headerFile);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(SIZE_HCB)) {
        // pwrite leaves the file offset alone, so samples being written to the same file continue
        // where they were. It may write less than asked: after 200 bytes the next round starts at
        // byte 200 of both block and file.
        const ssize_t n = ::pwrite(fd, _hcb + done, SIZE_HCB - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as failure too, as the loop could otherwise run forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Rebuilds the whole block from the members, so they must be up to date before the call. Fields
// not set below stay zero.
void MidasHeader::GenerateHCB() {
    DSPL_ASSERT(_extStart % SIZE_BlockMultiple == 0);
    DSPL_ASSERT(_dataStart % SIZE_BlockMultiple == 0);
    std::memset(_hcb, 0, sizeof(_hcb));
    std::memcpy(_hcb + 0, "BLUE", 4);
    std::memcpy(_hcb + 4, "EEEI", 4);
    std::memcpy(_hcb + 8, "EEEI", 4);
    Put<int32_t>(_hcb + 12, _detached ? 1 : 0);
    // Stored in blocks, while the size after it is in bytes: with 512-byte blocks an extended
    // header at byte 1024 is stored as 2.
    Put<int32_t>(_hcb + 24, static_cast<int32_t>(_extStart / SIZE_BlockMultiple));
    Put<int32_t>(_hcb + 28, _extSize);
    Put<double>(_hcb + 32, static_cast<double>(_dataStart));
    Put<double>(_hcb + 40, static_cast<double>(_dataSize));
    Put<int32_t>(_hcb + 48, 1001);
    std::memcpy(_hcb + 52, FormatCode(_dataFormat), 2);
    // Whole seconds only; the fraction goes separately to offset 256. At today's values a double
    // resolves just about half a microsecond, so nanoseconds added here would be lost.
    Put<double>(_hcb + 56, static_cast<double>(_acqSeconds) + kSecondsFrom1950To1970);

    // Main keywords, each followed by a zero byte; they fit the 92 bytes from 164 by design.
    std::string keywords;
    keywords += (_fileFormat == FileFormat1 ? "VER=1.1" : "VER=2.0");
    keywords.push_back('\0');
    keywords += "IO=VELMORANT_OXV";
    keywords.push_back('\0');
    if (_detached) {
        keywords += "DETACHED_NAME=%f.det";
        keywords.push_back('\0');
    }
    // With the zero bytes counted, the version takes 8 and the IO keyword 17, so 25 in all; the
    // detached name adds 21 and makes it 46.
    DSPL_ASSERT(keywords.size() <= 92);
    Put<int32_t>(_hcb + 160, static_cast<int32_t>(keywords.size()));
    std::memcpy(_hcb + 164, keywords.data(), keywords.size());

    Put<double>(_hcb + 256, static_cast<double>(_acqNanoseconds) * 1e-9);
    // The sample interval in seconds: a rate of 50 MHz gives 2e-8. A rate not set gives 0 instead
    // of a division by zero.
    Put<double>(_hcb + 264, _sampleRate > 0.0 ? 1.0 / _sampleRate : 0.0);
    Put<int32_t>(_hcb + 272, 1);
}

const uint8_t* MidasHeader::GetHCB(int* size) const {
    if (size != nullptr) {
        *size = SIZE_HCB;
    }
    // Points into this object, so the content changes when the block is next generated.
    return _hcb;
}

const uint8_t* MidasHeader::GetExtHeader(int* size) const {
    if (size != nullptr) {
        *size = _lastExtHdrSize;
    }
    // Null with size 0 from Initialize until Finalize has built the header; afterwards it points
    // into the internal area of this object.
    return _lastExtHdr;
}

// Seeks to the start itself and leaves the stream just past the block, which Initialize relies on
// for attached data.
bool MidasHeader::WriteHCB(FILE* file) {
    if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    return std::fwrite(_hcb, 1, SIZE_HCB, file) == static_cast<size_t>(SIZE_HCB);
}

bool MidasHeader::WriteExternalHeader(FILE* file) {
    if (file == nullptr) {
        return false;
    }
    // Having nothing to write counts as success. Otherwise the bytes go to the current position,
    // so the caller must seek first.
    if (_lastExtHdr == nullptr || _lastExtHdrSize == 0) {
        return true;
    }
    return std::fwrite(_lastExtHdr, 1, static_cast<size_t>(_lastExtHdrSize), file) ==
           static_cast<size_t>(_lastExtHdrSize);
}

uint64_t MidasHeader::BytesToPadFileToLegalBoundary(uint64_t position) {
    // The outer remainder turns a full block into 0. With 512-byte blocks, position 1000 needs 24
    // bytes and position 1024 none.
    return (SIZE_BlockMultiple - position % SIZE_BlockMultiple) % SIZE_BlockMultiple;
}

// Gives the number of zero bytes written at the current position, or -1 on failure, so 0 means
// that the file was already aligned.
int MidasHeader::PadFileToLegalBoundary(FILE* file) {
    if (file == nullptr) {
        return -1;
    }
    const long position = std::ftell(file);
    if (position < 0) {
        return -1;
    }
    const auto count = static_cast<size_t>(BytesToPadFileToLegalBoundary(static_cast<uint64_t>(position)));
    if (count > 0 && std::fwrite(s_zeros, 1, count, file) != count) {
        return -1;
    }
    return static_cast<int>(count);
}

// ---------------------------------------------------------------- keyword records

int MidasHeader::GenerateExtendedHeaderKeyword(uint8_t* area, int capacity, int& used, const char* name, char type,
                                               const void* value, int count, int lkeyReq) {
    // Appends one record to the area: an 8-byte prefix with the lengths and the type, the value,
    // the name, then zeros up to a multiple of 8. Gives the record's length. All checks come
    // before the first write, so a refusal leaves both the area and `used` as they were.
    const int elementSize = ElementSize(type);
    DSPL_ASSERT(type == 'A' || elementSize > 0);
    if (name == nullptr || value == nullptr) {
        return KEYWORD_REFUSED;
    }
    const size_t nameLength = std::strlen(name);
    if (nameLength == 0 || nameLength > static_cast<size_t>(kMaxNameLength)) {
        return KEYWORD_REFUSED;
    }
    size_t valueLength = 0;
    if (type == 'A') {
        valueLength = std::strlen(static_cast<const char*>(value));
        // Empty text is refused, so callers with optional text must expect KEYWORD_REFUSED.
        if (valueLength == 0) {
            return KEYWORD_REFUSED;
        }
    } else {
        // A count below 2, including 0 and negative ones, stands for a single element.
        valueLength = static_cast<size_t>(elementSize) * (count < 2 ? 1u : static_cast<size_t>(count));
    }
    // The 8 is the prefix and the 7 rounds up. "ACQDATE" with "20240305" has 8 + 7 + 8 = 23 bytes
    // and takes 24.
    const size_t natural = (valueLength + nameLength + 8 + 7) / 8 * 8;
    size_t lkey = natural;
    // A requested length lets a record be stretched to fill a gap, as GenerateExtendedHeader does
    // with its fill records. It may be longer than the natural length but not shorter.
    if (lkeyReq > 0) {
        DSPL_ASSERT(lkeyReq % 8 == 0);
        if (static_cast<size_t>(lkeyReq) < natural) {
            return KEYWORD_REFUSED;
        }
        lkey = static_cast<size_t>(lkeyReq);
    }
    // lext is 16 bits and the record must fit what is left of the area.
    if (lkey - valueLength > 32767 || used < 0 || lkey > static_cast<size_t>(capacity - used)) {
        return KEYWORD_REFUSED;
    }
    uint8_t* record = area + used;
    // Clears the tail behind the name, so old bytes from an undone record do not end up in the
    // file.
    std::memset(record, 0, lkey);
    Put<int32_t>(record + 0, static_cast<int32_t>(lkey));
    // Everything in the record except the value: 24 - 8 = 16 for the ACQDATE example. A reader
    // gets the value's length by subtracting this from the record length.
    Put<int16_t>(record + 4, static_cast<int16_t>(lkey - valueLength));
    Put<int8_t>(record + 6, static_cast<int8_t>(nameLength));
    record[7] = static_cast<uint8_t>(type);
    std::memcpy(record + 8, value, valueLength);
    std::memcpy(record + 8 + valueLength, name, nameLength);
    used += static_cast<int>(lkey);
    return static_cast<int>(lkey);
}

// Adds the keyword and, if it has a unit, a second record named after it with ".UNITS" that holds
// the unit code as a 16-bit integer. The result covers both: a double named "OXV_RF_FREQ" takes 32
// bytes and its unit record another 32, so 64.
int MidasHeader::AddKeyword(uint8_t* area, int capacity, int& used, const char* name, char type, const void* value,
                            UnitCode unit, int count) {
    const int before = used;
    const int main = GenerateExtendedHeaderKeyword(area, capacity, used, name, type, value, count, 0);
    if (main == KEYWORD_REFUSED) {
        return KEYWORD_REFUSED;
    }
    if (unit == UNITS_NONE) {
        return main;
    }
    const std::string unitsName = std::string(name) + ".UNITS";
    const auto code = static_cast<int16_t>(unit);
    const int units = GenerateExtendedHeaderKeyword(area, capacity, used, unitsName.c_str(), 'I', &code, 1, 0);
    if (units == KEYWORD_REFUSED) {
        used = before;  // a keyword without its unit record would be misread
        return KEYWORD_REFUSED;
    }
    return main + units;
}

int MidasHeader::InternalCapacity() const {
    // The user area is appended to the internal one and then padded, all in the internal area.
    return SIZE_ExtHdrBuffer - SIZE_MaxPadding - _userExtHdrSize;
}

// User keywords have an area of their own because the internal one is restarted in Finalize.
int MidasHeader::AddUserExtendedHeaderKeyword(const char* name, char type, const void* value, UnitCode unit,
                                              int count) {
    return AddKeyword(_userExtHdr, SIZE_UserExtHdrBuffer, _userExtHdrSize, name, type, value, unit, count);
}

// Adds only the unit record, for a keyword added without one. Whether that keyword exists is not
// checked.
int MidasHeader::AddUserExtendedHeaderKeyword_UNITS(const char* name, UnitCode unit) {
    if (name == nullptr) {
        return KEYWORD_REFUSED;
    }
    const std::string unitsName = std::string(name) + ".UNITS";
    const auto code = static_cast<int16_t>(unit);
    return GenerateExtendedHeaderKeyword(_userExtHdr, SIZE_UserExtHdrBuffer, _userExtHdrSize, unitsName.c_str(), 'I',
                                         &code, 1, 0);
}

// Records added here before Finalize do not last, as GenerateInternalExtendedHeader empties the
// area first. The room shrinks with each user keyword, so the capacity is worked out anew on each
// call.
int MidasHeader::AddInternalExtendedHeaderKeyword(const char* name, char type, const void* value, UnitCode unit,
                                                  int count) {
    return AddKeyword(_internalExtHdr, InternalCapacity(), _internalExtHdrSize, name, type, value, unit, count);
}

int MidasHeader::AddInternalExtendedHeaderKeyword_UNITS(const char* name, UnitCode unit) {
    if (name == nullptr) {
        return KEYWORD_REFUSED;
    }
    const std::string unitsName = std::string(name) + ".UNITS";
    const auto code = static_cast<int16_t>(unit);
    return GenerateExtendedHeaderKeyword(_internalExtHdr, InternalCapacity(), _internalExtHdrSize, unitsName.c_str(),
                                         'I', &code, 1, 0);
}

// Takes the version texts, the sample rate, referenceLevel and rfCenterFrequency as they are at
// this call, so they must be set before it.
int MidasHeader::AddUserExtendedHeaderKeyword_OxvStdInfo(double dataScale, long numberOfSamples) {
    const int before = _userExtHdrSize;
    // The commas keep the text from being empty even when no version was set; an empty one would
    // be refused and undo the whole group.
    const std::string hw = std::string(_nomenclature) + "," + _serialNumber + "," + _hardwareVersion;
    const std::string sw = std::string(_apiVersion) + "," + _firmwareVersion + "," + _fpgaVersion;
    // Type 'X' copies 8 bytes, while long is narrower on some platforms.
    const int64_t samples = numberOfSamples;
    // A braced list is evaluated from left to right, which fixes the order of the records. The
    // later ones are still tried after a refusal, and TotalOrUndo then removes them as well.
    const int added[] = {
        AddUserExtendedHeaderKeyword("OXV_ACQHW", 'A', hw.c_str(), UNITS_NONE, 1),
        AddUserExtendedHeaderKeyword("OXV_ACQSW", 'A', sw.c_str(), UNITS_NONE, 1),
        AddUserExtendedHeaderKeyword("OXV_REF_LEVEL", 'D', &referenceLevel, UNITS_REF_LEVEL, 1),
        AddUserExtendedHeaderKeyword("OXV_RF_FREQ", 'D', &rfCenterFrequency, UNITS_FREQUENCY, 1),
        AddUserExtendedHeaderKeyword("OXV_DATA_SCALE", 'D', &dataScale, UNITS_NONE, 1),
        AddUserExtendedHeaderKeyword("OXV_SAMPLE_RATE", 'D', &_sampleRate, UNITS_FREQUENCY, 1),
        AddUserExtendedHeaderKeyword("OXV_NUMBER_SAMPLES", 'X', &samples, UNITS_NONE, 1),
    };
    return TotalOrUndo(added, _userExtHdrSize, before);
}

int MidasHeader::AddUserExtendedHeaderKeyword_EqData(int numPts, const float* frequencies, const float* amplitudes,
                                                     const float* phases) {
    // A count of 0 would otherwise be written as one element, read from arrays that may hold none.
    DSPL_ASSERT(numPts > 0);
    const int before = _userExtHdrSize;
    // Each array must hold numPts values; a null one is refused and undoes the other two. With 100
    // points "OXV_EQ_FREQ" has 400 + 11 + 8 = 419 bytes and takes 424, before its unit record.
    const int added[] = {
        AddUserExtendedHeaderKeyword("OXV_EQ_FREQ", 'F', frequencies, UNITS_FREQUENCY, numPts),
        AddUserExtendedHeaderKeyword("OXV_EQ_AMPL", 'F', amplitudes, UNITS_AMPLITUDE, numPts),
        AddUserExtendedHeaderKeyword("OXV_EQ_PHASE", 'F', phases, UNITS_PHASE, numPts),
    };
    return TotalOrUndo(added, _userExtHdrSize, before);
}

// ---------------------------------------------------------------- extended header

void MidasHeader::GenerateInternalExtendedHeader() {
    // Starting over keeps a second Finalize from doubling the records, and also drops the user
    // records and fill that the first one appended.
    _internalExtHdrSize = 0;

    const auto t = static_cast<time_t>(_acqSeconds);
    struct tm utc {};
    // A time that cannot be converted leaves all fields zero, which gives the date 19000100 and
    // the time 00:00:00.
    if (gmtime_r(&t, &utc) == nullptr) {
        utc = tm{};
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    AddInternalExtendedHeaderKeyword("ACQDATE", 'A', text, UNITS_NONE, 1);
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    AddInternalExtendedHeaderKeyword("ACQTIME", 'A', text, UNITS_NONE, 1);
    // Padded to nine digits so that the text reads as a fraction: 5000000 ns gives ".005000000".
    std::snprintf(text, sizeof(text), ".%09" PRIu64, _acqNanoseconds);
    AddInternalExtendedHeaderKeyword("OXV_ACQTIMESEC", 'A', text, UNITS_NONE, 1);
    if (_detached) {
        AddInternalExtendedHeaderKeyword("DETACHED_NAME", 'A', "%f.det", UNITS_NONE, 1);
    }
    AddInternalExtendedHeaderKeyword("DATA_BANDWIDTH", 'D', &_bandwidth, UNITS_FREQUENCY, 1);
    // The first format ends here; the time tag, event and tuning records belong to the second one.
    if (_fileFormat != FileFormat2) {
        return;
    }
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT00:00:00%s", 1994, 1, 1, "Z");
    AddInternalExtendedHeaderKeyword("TIME_EPOCH", 'A', text, UNITS_NONE, 1);
    // Must agree with the factors in timeTag below: a second is 10^10 of these units and a
    // nanosecond 10. One second and 500 ns after the epoch gives 10000005000.
    const double timeDelta = 1e-10;
    AddInternalExtendedHeaderKeyword("TIME_DELTA", 'D', &timeDelta, UNITS_NONE, 1);
    // Units of 1e-10 s since 1994-01-01T00:00:00Z. The seconds are POSIX time, whose day count
    // follows the Gregorian calendar. Unsigned arithmetic: the count passes 2^63 in 2023 and
    // stays exact as an unsigned 64-bit value until 2052.
    const uint64_t timeTag =
        static_cast<uint64_t>(_acqSeconds - kSecondsFrom1970To1994) * 10000000000ull + _acqNanoseconds * 10ull;
    const int64_t zero = 0;
    AddInternalExtendedHeaderKeyword("TIMETAG.TIME", 'X', &timeTag, UNITS_TIME_TAG, 1);
    AddInternalExtendedHeaderKeyword("TIMETAG.OFFSET", 'X', &zero, UNITS_NONE, 1);
    // An unset sample rate gives a duration of 0 instead of a division by zero.
    const double duration = _sampleRate > 0.0 ? static_cast<double>(_numberOfSamples) / _sampleRate : 0.0;
    AddInternalExtendedHeaderKeyword("EVENT.DURATION", 'D', &duration, UNITS_NONE, 1);
    AddInternalExtendedHeaderKeyword("EVENT.OFFSET", 'X', &zero, UNITS_NONE, 1);
    AddInternalExtendedHeaderKeyword("EVENT.TIME", 'X', &timeTag, UNITS_TIME_TAG, 1);
    // Complex data are described as centred on 0 Hz, real data on the intermediate frequency. With
    // the RF centre at 1000 MHz and an IF of 140 MHz, real data get a local oscillator of 860 MHz
    // and complex data one of 1000 MHz.
    const double outputIF = IsComplex(_dataFormat) ? 0.0 : ifCenterFrequency;
    const double lockedLO = rfCenterFrequency - outputIF;
    const double zeroD = 0.0;
    AddInternalExtendedHeaderKeyword("COL_RF", 'D', &rfCenterFrequency, UNITS_FREQUENCY, 1);
    AddInternalExtendedHeaderKeyword("OUTPUT_IF", 'D', &outputIF, UNITS_FREQUENCY, 1);
    AddInternalExtendedHeaderKeyword("COL_LOCKED_LO", 'D', &lockedLO, UNITS_FREQUENCY, 1);
    AddInternalExtendedHeaderKeyword("GND_LOCKED_LO", 'D', &zeroD, UNITS_FREQUENCY, 1);
    AddInternalExtendedHeaderKeyword("SBT_OFFSET", 'D', &zeroD, UNITS_FREQUENCY, 1);
    const int32_t inversion = 0;
    AddInternalExtendedHeaderKeyword("DATA_INVERSION_FLAG", 'L', &inversion, UNITS_NONE, 1);
}

bool MidasHeader::GenerateExtendedHeader() {
    GenerateInternalExtendedHeader();
    int size = _internalExtHdrSize;
    // The reserve is for the fill below, which takes at most one block plus 8 bytes.
    if (size + _userExtHdrSize + SIZE_MaxPadding > SIZE_ExtHdrBuffer) {
        return false;  // the adders' limits keep this from happening
    }
    // The user records go behind the internal ones, and the user area itself stays as it was, so a
    // further Finalize can append it again.
    std::memcpy(_internalExtHdr + size, _userExtHdr, static_cast<size_t>(_userExtHdrSize));
    size += _userExtHdrSize;

    // Fill to a whole block with "ZA"/"ZB" records of one zero byte: a record needs at least 16
    // bytes, so a gap of 8 takes a block more.
    const int remainder = size % SIZE_BlockMultiple;
    if (remainder != 0) {
        // Records are multiples of 8 bytes long, so the gap is too, and 8 is the only gap too
        // small for one record.
        const int gap = SIZE_BlockMultiple - remainder;
        const uint8_t zero = 0;
        if (gap >= 16) {
            GenerateExtendedHeaderKeyword(_internalExtHdr, SIZE_ExtHdrBuffer, size, "ZA", 'B', &zero, 1, gap);
        } else {
            // With 512-byte blocks and 1016 bytes used, the gap is 8: "ZA" takes 24 and reaches
            // 1040, then "ZB" takes 496 and reaches 1536, three whole blocks.
            GenerateExtendedHeaderKeyword(_internalExtHdr, SIZE_ExtHdrBuffer, size, "ZA", 'B', &zero, 1, 24);
            GenerateExtendedHeaderKeyword(_internalExtHdr, SIZE_ExtHdrBuffer, size, "ZB", 'B', &zero, 1,
                                          SIZE_BlockMultiple - 16);
        }
    }
    DSPL_ASSERT(size % SIZE_BlockMultiple == 0);
    _internalExtHdrSize = size;
    // GenerateHCB stores this size, so Finalize calls it only after this method. It includes the
    // user records and the fill.
    _extSize = size;
    _lastExtHdr = _internalExtHdr;
    _lastExtHdrSize = size;
    return true;
}

}  // namespace OXV_API
