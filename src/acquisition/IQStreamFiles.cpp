// The IQ stream's recordings: SIQ (1024-byte text header), KIQ (XML-like header) and Midas BLUE
// files, their names, the file-output thread and the headers.

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "acquisition/IQStreamConsumer.h"
#include "base/HostCallback.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/MathUtils.h"
#include "shared/FileDescriptorIO.h"
#include "shared/StringConversion.h"

namespace OXV_API {

namespace {

// Both the padding target and the cut-off for SIQ header text. The text itself is held to 1023
// bytes, so at least one padding space follows it and the samples begin at offset 1024 whatever
// the fields contain.
constexpr int kSiqHeaderBytes = 1024;
// This limit counts wide characters of the complete name, directory included, while the next two
// count bytes after conversion to UTF-8. A name of 200 two-byte characters passes here but, at 400
// bytes, is refused by the data-name limit.
constexpr std::size_t kMaxWideName = 1000;
constexpr std::size_t kMaxDataNameBytes = 255;
constexpr std::size_t kMaxHeaderNameBytes = 512;
// The per-recording block counters stop climbing here, so a very long recording with constant gaps
// or overranges cannot overflow them.
constexpr int kSaturation = 1000000;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a stack buffer first and goes to the heap only for long results. vsnprintf returns
// the length without the terminator, so 511 characters still fit the stack buffer and 512 take the
// second path. That path needs its own va_copy because the first call has used up args. A
// formatting error gives an empty string.
std::string Printf(const char* format, ...) {
    char stack[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof stack) {
        out.assign(stack, static_cast<std::size_t>(n));
    } else {
        // One extra byte makes room for the terminator vsnprintf writes; the second resize drops
        // it again so that size() is the text length.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(copy);
    return out;
}

// A calendar time written the three ways of the headers.
struct TimeTexts {
    std::string utcSeconds, utc, local, localWithOffset;
};

// Nanoseconds must be below 1000000000 to keep the fraction at nine digits. With ordinary dates
// each text then has a constant width, which the header rewrites rely on: a new record time may
// replace the old one without moving what follows. Second 1 with 5 ns gives
// 000000000001.000000005.
TimeTexts FormatTime(std::int64_t seconds, std::uint64_t nanoseconds) {
    TimeTexts t;
    t.utcSeconds = Printf("%012llu.%09llu", static_cast<unsigned long long>(seconds),
                          static_cast<unsigned long long>(nanoseconds));
    const std::time_t s = static_cast<std::time_t>(seconds);
    std::tm utc{}, local{};
    gmtime_r(&s, &utc);
    localtime_r(&s, &local);
    auto text = [&](const std::tm& tm) {
        return Printf("%04d-%02d-%02dT%02d:%02d:%02d.%09d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec, static_cast<int>(nanoseconds));
    };
    t.utc = text(utc);
    t.local = text(local);
    // local date minus UTC date is -1, 0 or +1 day
    int dayDiff = 0;
    // The year is compared before the day of the year because tm_yday falls back to 0 at New Year.
    // Local 1 January (0) against UTC 31 December (364) would otherwise look like a day earlier
    // instead of a day later.
    if (local.tm_year != utc.tm_year) {
        dayDiff = local.tm_year > utc.tm_year ? 1 : -1;
    } else if (local.tm_yday != utc.tm_yday) {
        dayDiff = local.tm_yday > utc.tm_yday ? 1 : -1;
    }
    // Offset of local time from UTC in seconds, worked out from the two broken-down times. Local
    // 01:00 against UTC 23:00 of the day before gives 3600 - 82800 + 86400 = 7200, printed as
    // +02:00.
    const int offset = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) -
                       (utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec) + 86400 * dayDiff;
    // The sign is printed on its own, so the hours and minutes are divided out of the magnitude.
    // An offset of -12600 gives 3 hours and 1800 / 60 = 30 minutes, thus -03:30; for -1800 the
    // hour part alone would be 0 and lose the sign.
    const int magnitude = std::abs(offset);
    t.localWithOffset = Printf("%s%c%02d:%02d", t.local.c_str(), offset >= 0 ? '+' : '-', magnitude / 3600,
                               magnitude % 3600 / 60);
    return t;
}

// Numbers without a case of their own read as System here and as Intern in the next function.
// Every name in both has six letters, so a source that changes during a recording does not change
// the length of a KIQ header. Keep that width when adding a name.
const char* RefTimeSourceText(std::uint32_t s) { return s == 3 ? "UserCa" : s == 2 ? "GnssRx" : "System"; }
const char* FreqRefSourceText(std::uint32_t s) {
    return s == 3 ? "UserCa" : s == 2 ? "GnssRx" : s == 1 ? "ExtRef" : "Intern";
}

// Writes `bytes` at offset 0 without moving the stream's position; false on failure.
bool WriteAtStart(FILE* file, const std::vector<std::uint8_t>& bytes) {
    // pwrite goes to the descriptor and past the stdio buffer, so anything written through the
    // stream must have been flushed first, as _InitializeFileOutput does. Leaving the file
    // position alone matters because the sample data is appended through the same descriptor.
    if (file == nullptr) return false;
    const int fd = fileno(file);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as a failure too; otherwise the loop would spin without making
        // progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// ---- settings ----

ReturnStatus IQStreamConsumer::SetDiskFilename(const wchar_t* directory, const wchar_t* base) {
    // The directory is later joined to the base name with nothing in between, so it has to bring
    // its own trailing separator. An empty base name is accepted here and refused when the
    // recording starts.
    _directory = directory != nullptr ? directory : L"";
    _baseName = base != nullptr ? base : L"";
    return Status::kOk;
}

// The mode is also the first number: -1 selects the time suffix, anything lower no suffix, and 0
// or more a running count. Mode 7 names the first recording -00007 and the next -00008; setting
// the mode again restarts the count.
ReturnStatus IQStreamConsumer::SetDiskFilenameSuffix(int mode) {
    _suffixMode = mode;
    _suffixCounter = mode;
    return Status::kOk;
}

// Zero or a negative length means no limit. The value is turned into a sample count at the start
// of a recording, so a change during one has no effect on its limit.
ReturnStatus IQStreamConsumer::SetDiskFileLength(int milliseconds) {
    _fileLengthMs = milliseconds;
    return Status::kOk;
}

ReturnStatus IQStreamConsumer::SetDiskFileNumberOut(int count) {
    _numberOfFiles = std::max(1, count);
    return Status::kOk;
}

// The callback runs on the file-output thread, with true before the first block is read and false
// when the loop has ended.
ReturnStatus IQStreamConsumer::SetDiskFileWriteStatusCallback(void (*callback)(bool)) {
    _writeStatusCallback = callback;
    return Status::kOk;
}

// The file names are handed out as pointers into this object's own strings, not as copies. They
// hold until the next start assigns new names. For the single-file formats both entries give the
// same text. The trigger fields are zero because these recordings have no trigger.
void IQStreamConsumer::GetFileInfo(IQSTRMFILEINFO* info) {
    if (info == nullptr) return;
    info->numberSamples = _samplesWritten.load();
    info->sample0Timestamp = _firstSampleTimestamp.load();
    info->triggerSampleIndex = 0;
    info->triggerTimestamp = 0;
    info->acqStatus = _fileAcqStatus.load();
    _fileNames[0] = _dataFileName.data();
    _fileNames[1] = _headerFileName.data();
    info->filenames = _fileNames;
}

void IQStreamConsumer::GetDiskFileWriteStatus(bool* complete, bool* writing) const {
    if (complete != nullptr) *complete = _writeComplete.load();
    if (writing != nullptr) *writing = _writing.load();
}

// ---- names ----

void IQStreamConsumer::_SetOutputFileTimestampInfo() {
    // Takes one moment for both the name suffix and the header's file date, so the two agree. The
    // host's clock is preferred and the system clock stands in when the host cannot tell the time.
    // Must run before _SetOutputFilenames, which uses the suffix made here.
    std::int64_t seconds = 0;
    std::uint64_t nanoseconds = 0;
    if (_host->GetCurrentTime(&seconds, &nanoseconds) != Status::kOk) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        nanoseconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000);
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &_creationTime);
    // The division cuts rather than rounds: 987654321 ns becomes 987 ms. Rounding could give 1000
    // and spoil the three-digit field.
    _creationMilliseconds = static_cast<unsigned>(nanoseconds / 1000000);
    char text[128];
    std::strftime(text, sizeof text, "-%Y.%m.%d.%H.%M.%S", &_creationTime);
    _timestampSuffix = string2wstring(Printf("%s.%03u", text, _creationMilliseconds), "C.UTF-8");
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &_creationTime);
    _creationText = text;
}

// Builds the data and header names from directory, base, suffix and format. Single-file formats
// get one name twice; the SIQ and Midas pairs get two extensions.
ReturnStatus IQStreamConsumer::_SetOutputFilenames() {
    if (_suffixMode == -1) {
        _suffixText = _timestampSuffix;
    } else if (_suffixMode < -1) {
        _suffixText.clear();
    } else {
        _suffixText = string2wstring(Printf("-%05i", _suffixCounter), "C.UTF-8");
        // The number is used up before any file is opened, so a start that fails later still moves
        // the count on and the next try gets a new name.
        ++_suffixCounter;
    }
    const std::wstring name = _directory + _baseName + _suffixText;
    switch (_destination) {
        case IQSOD_FILE_KIQ:
            _dataFileName = _headerFileName = name + L".kiq";
            break;
        case IQSOD_FILE_SIQ:
            _dataFileName = _headerFileName = name + L".siq";
            break;
        case IQSOD_FILE_SIQ_SPLIT:
            _headerFileName = name + L".siqh";
            _dataFileName = name + L".siqd";
            break;
        case IQSOD_FILE_MIDAS:
            _dataFileName = _headerFileName = name + L".cdif";
            break;
        default:
            _headerFileName = name + L".cdif";
            _dataFileName = name + L".det";
            break;
    }
    // names are used whole or not at all
    if (_baseName.empty() || _dataFileName.size() > kMaxWideName || _headerFileName.size() > kMaxWideName) {
        return Status::kIQStreamFileOpenFailed;
    }
    return Status::kOk;
}

// ---- start ----

ReturnStatus IQStreamConsumer::_InitializeFileOutput() {
    // Prepares one recording: resets its counters, fixes the texts that go into the headers, opens
    // the file or pair and writes a first header. It must finish before _FileOutput_Thread starts,
    // which takes the open files and the position behind the header as given. Without file output
    // it succeeds at once.
    _writeFailed = false;  // the last recording's failure is told until the next start
    _fileOutputActive = _toFile;
    if (!_toFile) return Status::kOk;
    // KIQ recordings hold integer samples only. The refusal comes before any file is opened, so
    // there is nothing to undo.
    if (_destination == IQSOD_FILE_KIQ && _isFloat) {
        _fileOutputActive = false;
        return Status::kIQStreamDataTypeNotSupported;
    }
    // Length in samples, with 0 for no limit. 10 ms at 1000000 samples per second gives 10000; 1
    // ms at 50000 gives 50, which is raised to the minimum of 100.
    _fileSampleLimit =
        _fileLengthMs > 0
            ? std::max<std::uint64_t>(100, static_cast<std::uint64_t>(DSPL::MathUtils::Round(_fileLengthMs * 0.001 * _outputSampleRate)))
            : 0;
    // These resets have to come before the first header is formatted, since it prints the count
    // and the status, and a first timestamp of 0 tells _FormatHeaderInfo that the record time is
    // not known yet.
    _samplesWritten = 0;
    _firstSampleTimestamp = 0;
    _firstSampleSeconds = 0;
    _firstSampleNanoseconds = 0;
    _discontinuousFileBlocks = 0;
    _overrangeFileBlocks = 0;
    _fileAcqStatus = 0;
    _writeComplete = false;
    _writing = true;
    _SetOutputFileTimestampInfo();
    // The device texts are read once and kept for the whole recording. Header rewrites then print
    // the same text each time, which keeps the header's length and spares the host these queries
    // on each rewrite.
    _fileNomenclature = wstring2string(_host->GetDeviceNomenclature());
    _fileSerial = _host->GetDeviceSerialNumber();
    _fileHwVersion = _host->GetHWVersion();
    _fileSwText = _host->GetAPIVersion() + "," + _host->GetFirmwareVersion() + "," + _host->GetFPGAVersion();
    _headerImage.clear();
    _headerFields = HeaderFields{};
    _headerFirstTimestamp = 0;
    // A refused start leaves no file behind: what this start created (or emptied) goes again.
    std::vector<std::pair<std::string, struct stat>> opened;
    // Notes the device and inode of each file as it is opened, so that the clean-up can tell this
    // file from another that later stands at the same name. A null stream passes through
    // unrecorded for the caller to test.
    auto opening = [&opened](FILE* file, const std::string& name) {
        struct stat st {};
        if (file != nullptr && ::fstat(fileno(file), &st) == 0) opened.emplace_back(name, st);
        return file;
    };
    // Shared exit for every failure from here on. In single-file formats both members hold the
    // same stream, which must be closed only once. Both are set to null afterwards so that no
    // later step uses a closed stream.
    auto fail = [this, &opened] {
        if (_dataFile != nullptr) std::fclose(_dataFile);
        if (_headerFile != nullptr && _headerFile != _dataFile) std::fclose(_headerFile);
        for (const auto& [name, st] : opened) {
            // only the very file opened here, not one that has taken its name since
            struct stat now {};
            if (::lstat(name.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
                std::error_code ec;
                std::filesystem::remove(name, ec);
            }
        }
        _dataFile = _headerFile = nullptr;
        _fileOutputActive = false;
        _writing = false;
        return Status::kIQStreamFileOpenFailed;
    };
    if (_SetOutputFilenames() != Status::kOk) return fail();
    const std::string dataName = wstring2string(_dataFileName, "C.UTF-8");
    const std::string headerName = wstring2string(_headerFileName, "C.UTF-8");
    if (dataName.empty() || dataName.size() > kMaxDataNameBytes || headerName.size() > kMaxHeaderNameBytes) {
        return fail();
    }
    // Opened in place and emptied (a repeated name overwrites), never through a link, and only
    // as a regular file: a FIFO at the name fails at once. Not O_APPEND, for the header pwrite.
    _dataFile = opening(DSPL::OpenProgressiveStream(dataName.c_str(), DSPL::ProgressiveStart::kTruncate), dataName);
    if (_dataFile == nullptr) return fail();
    const bool pair = _destination == IQSOD_FILE_SIQ_SPLIT || _destination == IQSOD_FILE_MIDAS_DET;
    if (pair) {
        _headerFile =
            opening(DSPL::OpenProgressiveStream(headerName.c_str(), DSPL::ProgressiveStart::kTruncate), headerName);
        if (_headerFile == nullptr) return fail();
    } else {
        // Sharing one stream is how the rest of the code knows a single-file recording: it
        // compares the two pointers before flushing, seeking or closing the header separately.
        _headerFile = _dataFile;
    }
    const bool midas = _destination == IQSOD_FILE_MIDAS || _destination == IQSOD_FILE_MIDAS_DET;
    if (midas) {
        _midas->SetDataConfig(_isFloat ? MidasHeader::CF : _isInt32 ? MidasHeader::CL : MidasHeader::CI, pair);
        _midas->SetSampleInfo(_outputSampleRate, _acqBandwidth);
        const std::string nom = wstring2string(_host->GetDeviceNomenclature());
        _midas->SetDeviceVersionInfo(nom.c_str(), _host->GetDeviceSerialNumber().c_str(), _host->GetHWVersion().c_str());
        _midas->SetSwFwVersionInfo(_host->GetAPIVersion().c_str(), _host->GetFirmwareVersion().c_str(),
                                   _host->GetFPGAVersion().c_str());
        double value = 0.0;
        // When the host cannot supply a level or frequency, the header object keeps the value it
        // already had.
        if (_host->GetReferenceLevel(&value) == Status::kOk) _midas->referenceLevel = value;
        if (_host->GetCenterFreq(&value) == Status::kOk) _midas->rfCenterFrequency = value;
        _midas->ifCenterFrequency = 0.0;
        // The flushes are part of the start, not a precaution: the writer thread puts samples
        // straight onto the descriptor. Header bytes still sitting in the stdio buffer would reach
        // the file after the first samples.
        if (!_midas->Initialize(pair ? _headerFile : nullptr, _dataFile) || std::fflush(_headerFile) != 0 ||
            std::fflush(_dataFile) != 0) {
            return fail();
        }
        _headerBytes = 0;
        return Status::kOk;
    }
    // SIQ and KIQ: the header with the values known now, so that the file reads back from the
    // start; the SIQ pair gets its header file at once for the same reason.
    _headerImage = _FormatHeaderInfo(&_headerFields);
    // This length is fixed for the whole recording, because in a single file the samples begin
    // right behind it. _WriteWholeHeader refuses a header of any other length.
    _headerBytes = _headerImage.size();
    if (std::fwrite(_headerImage.data(), 1, _headerImage.size(), _headerFile) != _headerImage.size() ||
        std::fflush(_headerFile) != 0) {
        return fail();
    }
    return Status::kOk;
}

// ---- the writer ----

void IQStreamConsumer::_NotifyFileWriteStatus(bool writing) {
    // The pointer is loaded once, so the null test and the call use the same callback even if
    // another thread replaces it in between.
    if (auto* callback = _writeStatusCallback.load()) CallHostCallback(callback, writing);
}

// After every block: the header keeps counting the pairs that are in the file, so that a
// recording cut short (a crash, a pulled cable) reads back up to its last complete block. Only
// the sample count and the acquisition status change from block to block; they are rewritten in
// place (one write of the bytes from the first to the last of them). The whole header is
// rewritten when the record time becomes known (the first block) and when the count gains a
// digit; the stop rewrites it whole once more.
bool IQStreamConsumer::WriteHeaderInPlace() {
    const bool midas = _destination == IQSOD_FILE_MIDAS || _destination == IQSOD_FILE_MIDAS_DET;
    if (midas) {
        // Midas headers count bytes, not pairs: 1000 pairs of 4 bytes are given as 4000.
        return _midas->UpdateDataSizeInPlace(static_cast<std::uint64_t>(_bytesPerPair) * _samplesWritten.load());
    }
    // The order of these tests matters: _FormatHeaderFields changes the image and so comes last,
    // after the stored positions are known to be valid. A timestamp that differs from the one last
    // written means the record time has just become known, and the time lines need rewriting too.
    if (_headerFirstTimestamp != _firstSampleTimestamp.load() || !_headerFields.valid ||
        !_FormatHeaderFields(_samplesWritten.load(), _fileAcqStatus.load())) {
        return _WriteWholeHeader();
    }
    const HeaderFields& f = _headerFields;
    // Taking the minimum and maximum makes the range right whichever field comes first. The text
    // between the two goes out again unchanged from the image.
    const std::size_t from = std::min(f.samples, f.status);
    const std::size_t to = std::max(f.samples + f.samplesLen, f.status + f.statusLen);
    if (_headerFile == nullptr) return false;
    const int fd = fileno(_headerFile);
    // One variable serves as index into the image and as file offset, which works because the
    // header starts at byte 0 of its file.
    std::size_t done = from;
    while (done < to) {
        const ssize_t n = ::pwrite(fd, _headerImage.data() + done, to - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Puts the count and the status into the header image; false when the count's width changed
// (the text after it moves: the caller rewrites the whole header).
bool IQStreamConsumer::_FormatHeaderFields(std::uint64_t samples, std::uint32_t status) {
    const bool kiq = _destination == IQSOD_FILE_KIQ;
    char count[32], acq[16];
    // The formats must match those in _FormatHeaderInfo. A count of 4096 is 000000000004096 in KIQ
    // and plain 4096 in SIQ, so in SIQ the step from 9999 to 10000 changes the width and forces a
    // whole rewrite.
    const int nc = std::snprintf(count, sizeof count, kiq ? "%015llu" : "%llu", static_cast<unsigned long long>(samples));
    const int ns = std::snprintf(acq, sizeof acq, "0x%08X", status);
    HeaderFields& f = _headerFields;
    // Both widths are checked before either field is copied, so a refusal leaves the image exactly
    // as it was.
    if (nc <= 0 || static_cast<std::size_t>(nc) != f.samplesLen || ns <= 0 || static_cast<std::size_t>(ns) != f.statusLen) {
        return false;
    }
    std::memcpy(_headerImage.data() + f.samples, count, f.samplesLen);
    std::memcpy(_headerImage.data() + f.status, acq, f.statusLen);
    return true;
}

// Formats the header afresh and replaces the stored image, positions and timestamp only once the
// write has succeeded. After a failure they still describe the last header written, and a
// timestamp that did not get out makes the next block try the whole header again.
bool IQStreamConsumer::_WriteWholeHeader() {
    HeaderFields fields;
    std::vector<std::uint8_t> header = _FormatHeaderInfo(&fields);
    if (header.size() != _headerBytes) return false;  // fixed widths keep the length
    if (!WriteAtStart(_headerFile, header)) return false;
    _headerImage = std::move(header);
    _headerFields = fields;
    _headerFirstTimestamp = _firstSampleTimestamp.load();
    return true;
}

// The writer thread: takes one block at a time, converts it to the file's number type, appends it
// and then brings the header up to date. It runs until _enabledFlag clears; a length limit or a
// failed write only marks the recording complete and asks for the stop. _FinalizeFileOutput closes
// the files, not this thread.
void IQStreamConsumer::_FileOutput_Thread() {
    _fileThreadId = std::this_thread::get_id();
    _host->SetThreadPriority(30);
    const int b = _outputBlockSize;
    std::vector<DSPL::Cplx32> block(static_cast<std::size_t>(b));
    std::vector<std::int32_t> int32s(_isInt32 ? 2 * static_cast<std::size_t>(b) : 0);
    std::vector<std::int16_t> int16s(_isInt16 ? 2 * static_cast<std::size_t>(b) : 0);
    // Samples bypass stdio and go to the descriptor, whose position stands behind the flushed
    // header. Header updates use pwrite, so they do not disturb it.
    const int fd = fileno(_dataFile);
    bool skip = fileWriteFirstBlockSkip.load();
    Timer timer;
    ProcBlockInfo info;
    _NotifyFileWriteStatus(true);
    while (_enabledFlag.load()) {
        int count = 0;
        const bool haveInfo = _GetOutputDataRecord(b, b, &count, block.data(), &info);
        if (count == 0) {
            Sleep();
            continue;
        }
        // Tested after the empty-read case, so that only a block with samples in it uses up the
        // skip.
        if (skip) {
            skip = false;
            continue;
        }
        // Between the end of the recording and the clearing of _enabledFlag, blocks are still
        // taken out but dropped, so nothing is added behind a finished recording.
        if (_writeComplete.load()) continue;
        if (haveInfo && info.notInForce) continue;  // no data of the recording's settings
        timer.start();
        std::uint64_t n = static_cast<std::uint64_t>(count);
        const std::uint64_t written = _samplesWritten.load();
        // Shortens the last block to end exactly at the limit: with 900 of 1000 written, a block
        // of 256 gives 100. The subtraction cannot wrap, because the recording is marked complete
        // as soon as the limit is reached.
        if (_fileSampleLimit != 0 && written + n > _fileSampleLimit) n = _fileSampleLimit - written;
        const void* data = block.data();
        std::size_t bytes = n * static_cast<std::size_t>(_bytesPerPair);
        if (_isInt32) {
            // The conversions count single values, not pairs, hence twice n.
            DSPL::TargetLib::Convert_32f32s(&block[0].re, int32s.data(), static_cast<DSPL::Int32>(2 * n));
            data = int32s.data();
        } else if (_isInt16) {
            DSPL::TargetLib::Convert_32f16s(&block[0].re, int16s.data(), static_cast<DSPL::Int32>(2 * n),
                                            DSPL::TargetLib::RndNear, 0);
            data = int16s.data();
        }
        // Remembers where the block begins, so that a partly written one can be cut off again and
        // the file ends on a whole block.
        const off_t before = n > 0 ? ::lseek(fd, 0, SEEK_CUR) : 0;
        if (n > 0 && !WriteAll(fd, data, bytes)) {
            // A failed write ends the recording, and says so (FileWriteStatus): unlike a
            // length limit reached, the recording holds less than was asked for. The counts
            // keep what reached the file; what the disk took of this block goes again.
            if (before >= 0) DSPL::CutProgressiveFile(fd, static_cast<std::uint64_t>(before));
            // Set before _writeComplete, so that whoever sees the recording complete can already
            // see that it failed.
            _writeFailed = true;
            _writeComplete = true;
            _InitiateInternalStop();
            continue;
        }
        // Only the first written block sets the record time, and a skipped or rejected block does
        // not count as the first. If that block came without info, the header keeps using the
        // reference time.
        if (n > 0 && written == 0 && haveInfo) {
            _firstSampleTimestamp = static_cast<std::uint64_t>(info.timestamp);
            _host->GetTimeFromTimestamp(static_cast<std::uint64_t>(info.timestamp), &_firstSampleSeconds,
                                        &_firstSampleNanoseconds);
        }
        _samplesWritten = written + n;
        if (haveInfo) {
            _fileAcqStatus = _EncodeAcqStatus(&info);
            // A block counts once, even with a gap both before and inside it.
            if ((info.gapBefore || info.gapWithin) && _discontinuousFileBlocks.load() < kSaturation) {
                _discontinuousFileBlocks.fetch_add(1);
            }
            if (info.overrangeFooters > 0 && _overrangeFileBlocks.load() < kSaturation) _overrangeFileBlocks.fetch_add(1);
        }
        // The header follows the data, so its count does not run ahead of the samples written. A
        // recording cut off between the two steps merely leaves the last block uncounted.
        WriteHeaderInPlace();
        if (_fileSampleLimit != 0 && _samplesWritten.load() >= _fileSampleLimit) {
            _writeComplete = true;
            _InitiateInternalStop();
        }
        RecordStage(4, timer.elapsed());
    }
    _NotifyFileWriteStatus(false);
    _fileThreadId = std::thread::id{};
}

// Completes the header, forces the files to disk and closes them. The writer thread must have
// ended, as the same streams are moved and closed here. After a refused start, or on a second
// call, the active flag is already clear and nothing happens.
void IQStreamConsumer::_FinalizeFileOutput() {
    if (!_fileOutputActive.load()) return;
    if (_headerFile != nullptr && _dataFile != nullptr) {
        const bool midas = _destination == IQSOD_FILE_MIDAS || _destination == IQSOD_FILE_MIDAS_DET;
        if (midas) {
            const std::uint64_t written = _samplesWritten.load();
            // The keywords have to be added before Finalize, which is the step that puts them into
            // the file.
            _midas->AddUserExtendedHeaderKeyword_OxvStdInfo(_outputScaleFactor, static_cast<long>(written));
            const double trigOffset = 0.0;
            const std::int64_t trigIndex = 0;
            const std::int64_t status = _fileAcqStatus.load();
            // The keywords of type L are given 32-bit values, so the wider ones are narrowed into
            // variables of their own whose addresses can be passed.
            const std::int32_t trigIndex32 = static_cast<std::int32_t>(trigIndex);
            const std::int32_t status32 = static_cast<std::int32_t>(status);
            _midas->AddUserExtendedHeaderKeyword("OXV_TRIG_OFFSET", 'D', &trigOffset, 2, 1);
            _midas->AddUserExtendedHeaderKeyword("OXV_TRIG_INDEX", 'L', &trigIndex32, MidasHeader::UNITS_NONE, 1);
            _midas->AddUserExtendedHeaderKeyword("OXV_ACQ_STATUS", 'L', &status32, MidasHeader::UNITS_NONE, 1);
            std::fseek(_dataFile, 0, SEEK_END);  // the data went around the stream
            if (_headerFile != _dataFile) std::fseek(_headerFile, 0, SEEK_END);
            const std::uint64_t dataBytes = static_cast<std::uint64_t>(_bytesPerPair) * written;
            const bool finalized =
                _midas->Finalize(dataBytes, static_cast<long>(_firstSampleSeconds), _firstSampleNanoseconds);
            if (_writeFailed.load()) {
                // A full disk: the padding, keywords and final header block after the data may
                // not fit. What did not get out of them is dropped and cut away, so the file
                // ends with its whole blocks and its first header block counts them.
                const auto failed = [](FILE* file) { return std::fflush(file) != 0 || std::ferror(file) != 0; };
                // For a pair, trouble in either file leads to the cut. With a single file the
                // second test is left out, as it would ask the same stream again.
                const bool pair = _headerFile != _dataFile;
                if (!finalized || failed(_dataFile) || (pair && failed(_headerFile))) {
                    // The unwritten rest must be thrown out of the stdio buffers before the cut,
                    // or the flush and close below would write it behind the shortened data. In a
                    // single file the loop meets the same stream twice, which does no harm.
                    for (FILE* file : {_dataFile, _headerFile}) {
                        __fpurge(file);
                        std::clearerr(file);
                    }
                    // Only a single file has a header block in front of its samples. With 1000
                    // pairs of 4 bytes the data file of a pair is cut to 4000 bytes, and a single
                    // file to the header block plus 4000.
                    DSPL::CutProgressiveFile(fileno(_dataFile), (pair ? 0 : MidasHeader::SIZE_HCB) + dataBytes);
                    if (pair) DSPL::CutProgressiveFile(fileno(_headerFile), MidasHeader::SIZE_HCB);
                    // Finalize may have failed partway, so the size in the first header block is
                    // set once more to match what was kept.
                    _midas->UpdateDataSizeInPlace(dataBytes);
                }
            }
        } else {
            _WriteWholeHeader();
        }
        // what the disk did not take at the end is a failed write too
        bool ok = std::fflush(_dataFile) == 0 && ::fsync(fileno(_dataFile)) == 0;
        if (_headerFile != _dataFile) {
            // The earlier result stands last in the chain, so the header file is still flushed,
            // synced and closed when the data file has already failed. Put first, it would
            // short-circuit these calls and leave the stream open.
            ok = std::fflush(_headerFile) == 0 && ::fsync(fileno(_headerFile)) == 0 && ok;
            ok = std::fclose(_headerFile) == 0 && ok;
        }
        ok = std::fclose(_dataFile) == 0 && ok;
        if (!ok) _writeFailed = true;
        // Reached only after both files are closed. A failed recording that holds at least one
        // block is kept, as its header describes what is there.
        if (_writeFailed.load() && _samplesWritten.load() == 0) {
            // a failed recording leaves no file without a sample behind
            std::error_code ec;
            const std::string dataName = wstring2string(_dataFileName, "C.UTF-8");
            const std::string headerName = wstring2string(_headerFileName, "C.UTF-8");
            if (!dataName.empty()) std::filesystem::remove(dataName, ec);
            if (!headerName.empty() && headerName != dataName) std::filesystem::remove(headerName, ec);
        }
    }
    _dataFile = _headerFile = nullptr;
    _fileOutputActive = false;
    _writing = true;
    _writeComplete = true;
}

// ---- headers ----

std::vector<std::uint8_t> IQStreamConsumer::_FormatHeaderInfo(HeaderFields* fields) {
    // Builds the complete SIQ or KIQ header in memory and reports where the count and the status
    // stand in it, so that WriteHeaderInPlace can patch those bytes alone. Midas formats return an
    // empty header, since _midas writes theirs.
    std::vector<std::uint8_t> out;
    HeaderFields where;
    const bool midas = _destination == IQSOD_FILE_MIDAS || _destination == IQSOD_FILE_MIDAS_DET;
    if (midas) return out;
    std::int64_t recSec = _firstSampleSeconds;
    std::uint64_t recNsec = _firstSampleNanoseconds;
    // Until the first sample's time is known, the host's reference time fills the time lines. It
    // has the same width, so the real time later replaces it in place.
    if (_firstSampleTimestamp.load() == 0) {
        std::uint64_t ts = 0;
        _host->GetReferenceTime(&recSec, &recNsec, &ts);
    }
    const TimeTexts rec = FormatTime(recSec, recNsec);
    const TimeTexts& trig = rec;  // no trigger: the trigger time is the record time
    const double trigPosition = 0.0;
    const unsigned trigIndex = 0;
    const char* refSource = RefTimeSourceText(_host->GetReferenceTimeSource());
    const char* freqSource = FreqRefSourceText(_host->GetFrequencyReferenceSource());
    const std::string& nom = _fileNomenclature;
    const std::string& serial = _fileSerial;
    std::string hwText = Printf("%s,%s,%s", nom.c_str(), serial.c_str(), _fileHwVersion.c_str());
    std::string swText = _fileSwText;
    const char* format = _isFloat ? "Single" : _isInt32 ? "Int32" : "Int16";
    const long long samples = static_cast<long long>(_samplesWritten.load());
    const std::uint32_t status = _fileAcqStatus.load();

    if (_destination != IQSOD_FILE_KIQ) {
        std::string text;
        // Each round formats the whole text again, because shortening a device text moves every
        // field behind it and the noted positions must fit the final text.
        for (;;) {
            text = Printf("%s:%i,%i\r\n", "OXVSIQHT", kSiqHeaderBytes, 1);
            text += Printf("FileDateTime:%s.%03d\r\n", _creationText.c_str(), static_cast<int>(_creationMilliseconds));
            text += Printf("Hardware:%s\r\n", hwText.c_str());
            text += Printf("Software/Firmware:%s\r\n", swText.c_str());
            text += Printf("ReferenceLevel:%.2f\r\n", _referenceLevel);
            text += Printf("CenterFrequency:%.2f\r\n", _centerFrequency);
            text += Printf("SampleRate:%.3f\r\n", _outputSampleRate);
            text += Printf("AcqBandwidth:%.2f\r\n", _acqBandwidth);
            where.samples = text.size() + std::strlen("NumberSamples:");
            // The field length is what the line added, less its label and the two bytes of the
            // line end: NumberSamples:4096 with its line end is 20 bytes, so 20 - 2 - 14 = 4.
            text += Printf("NumberSamples:%lli\r\n", samples);
            where.samplesLen = text.size() - 2 - where.samples;
            text += Printf("NumberFormat:IQ-%s\r\n", format);
            text += Printf("DataScale:%.7E\r\n", _outputScaleFactor);
            text += Printf("DataEndian:%s\r\n", "Little");
            text += Printf("RecordUtcSec:%s\r\n", rec.utcSeconds.c_str());
            text += Printf("RecordUtcTime:%s\r\n", rec.utc.c_str());
            text += Printf("RecordLclTime:%s\r\n", rec.local.c_str());
            text += Printf("TriggerIndex:%d\r\n", trigIndex);
            text += Printf("TriggerUtcSec:%s\r\n", trig.utcSeconds.c_str());
            text += Printf("TriggerUtcTime:%s\r\n", trig.utc.c_str());
            text += Printf("TriggerLclTime:%s\r\n", trig.local.c_str());
            where.status = text.size() + std::strlen("AcqStatus:");
            text += Printf("AcqStatus:0x%08X\r\n", status);
            where.statusLen = text.size() - 2 - where.status;
            text += Printf("RefTimeSource:%s\r\n", refSource);
            text += Printf("FreqRefSource:%s\r\n", freqSource);
            if (text.size() < static_cast<std::size_t>(kSiqHeaderBytes)) break;
            // too long for the header: the device texts give way, the longer one first
            const std::size_t excess = text.size() - kSiqHeaderBytes + 1;
            // A text of 1060 bytes has an excess of 37, and taking 37 off the longer text leaves
            // 1023, which passes. If that text has only 20 bytes it becomes empty, and the next
            // round takes the remaining 17 from the other one.
            std::string& longer = hwText.size() >= swText.size() ? hwText : swText;
            longer.resize(longer.size() > excess ? longer.size() - excess : 0);
            // With both device texts used up there is nothing left to shorten, so the end of the
            // header is cut. This also guarantees that the loop ends.
            if (hwText.empty() && swText.empty()) {
                text.resize(kSiqHeaderBytes - 1);
                break;
            }
        }
        // A header cut at its end (texts too long) may have lost the fields.
        where.valid = where.samples + where.samplesLen <= text.size() && where.status + where.statusLen <= text.size();
        out.assign(text.begin(), text.end());
        out.resize(kSiqHeaderBytes, ' ');
        if (fields != nullptr) *fields = where;
        return out;
    }

    const double rate = _outputSampleRate;
    // Rates within 0.0001 of a whole number are printed without decimals: 56000000 stays as it is,
    // while 43750.5 becomes 43750.500.
    const bool whole = std::fabs(rate - std::round(rate)) < 0.0001;
    const std::string source = "Velmorant.RF.Torvex.Sources.RFInputSource";
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    // The offset is a placeholder of nine zeros, since the header's length is known only once all
    // of it is formatted. It is overwritten at the end.
    line(Printf("<DataFile offset=\"%09i\" version=\"%s\">", 0, "0.3"));
    line("<DataSetsCollection>");
    line(Printf("<DataSets version=\"%i\" count=\"%i\">", 0, 1));
    line("<DataDescription>");
    line(whole ? Printf("<SamplingFrequency units=\"Hz\">%.0f</SamplingFrequency>", rate)
               : Printf("<SamplingFrequency units=\"Hz\">%.3f</SamplingFrequency>", rate));
    where.samples = t.size() + std::strlen("<NumberSamples>");
    // Fifteen digits with leading zeros keep the count's width constant while the recording grows,
    // so a new count fits over the old one and nothing behind it moves.
    line(Printf("<NumberSamples>%015lli</NumberSamples>", samples));
    where.samplesLen = t.size() - where.samples - std::strlen("</NumberSamples>\r\n");
    line("<SamplesType>IQ</SamplesType>");
    line(Printf("<NumberFormat>%s</NumberFormat>", format));
    line(Printf("<Endian>%s</Endian>", "Little"));
    line(Printf("<Scaling>%.10E</Scaling>", _outputScaleFactor));
    line(Printf("<DateTime>%s</DateTime>", rec.localWithOffset.c_str()));
    line("</DataDescription>");
    line("<DataSet>");
    line(Printf("<TriggerPosition units=\"Seconds\">%020.12f</TriggerPosition>", trigPosition));
    line(Printf("<TimestampOffset units=\"Seconds\">%020.12f</TimestampOffset>", 0.0));
    line("<FastFrameID>-1</FastFrameID>");
    line("<IDInFastFrame>-1</IDInFastFrame>");
    line("<TotalInFastFrame>0</TotalInFastFrame>");
    line("<Errors/>");
    line("</DataSet>");
    line(Printf("<ProductSpecific name=\"%s\">", nom.c_str()));
    line(Printf("<Source>%s</Source>", source.c_str()));
    line(Printf("<SerialNumber>%s</SerialNumber>", serial.c_str()));
    line(Printf("<FirmwareVersion>%s</FirmwareVersion>", swText.c_str()));
    line("<OptionKey/>");
    line(Printf("<Frequency units=\"Hz\">%.0f</Frequency>", _centerFrequency));
    line(Printf("<AcquisitionBandwidth units=\"Hz\">%.0f</AcquisitionBandwidth>", _acqBandwidth));
    line(Printf("<MaxBoardSpan units=\"Hz\">%.0f</MaxBoardSpan>", _acqBandwidth));
    line(Printf("<MaxBoardSamplingFrequency units=\"Hz\">%.0f</MaxBoardSamplingFrequency>", rate));
    line(Printf("<MaxSpan units=\"Hz\">%.0f</MaxSpan>", _acqBandwidth));
    line(Printf("<HighResolutionMode>%s</HighResolutionMode>", "false"));
    line(Printf("<PreAcquisitionLength units=\"Seconds\">%.0f</PreAcquisitionLength>", 0.0));
    line(Printf("<PostAcquisitionLength units=\"Seconds\">%.0f</PostAcquisitionLength>", 0.0));
    line(Printf("<RFAttenuation units=\"dB\">%.0f</RFAttenuation>", 0.0));
    line(Printf("<DitherOn>%s</DitherOn>", "false"));
    line(Printf("<Preamp>%s</Preamp>", "false"));
    line(Printf("<ReferenceLevel units=\"dBm\">%.0f</ReferenceLevel>", _referenceLevel));
    line(Printf("<TriggerOutputOffset units=\"Seconds\">%.0f</TriggerOutputOffset>", 0.0));
    line(Printf("<FreqRefSource>%s</FreqRefSource>", freqSource));
    line(Printf("<RefTimeSource>%s</RefTimeSource>", refSource));
    where.status = t.size() + std::strlen("<AcqStatus>:");
    // The colon after the tag is part of the written text and of the position noted above, so the
    // field begins at 0x. Dropping it here alone would shift the patched status by one byte.
    line(Printf("<AcqStatus>:0x%08X</AcqStatus>", status));
    where.statusLen = t.size() - where.status - std::strlen("</AcqStatus>\r\n");
    line(Printf("<RecordUtcSec units=\"Seconds\">%s</RecordUtcSec>", rec.utcSeconds.c_str()));
    line(Printf("<RecordUtcTime>%s</RecordUtcTime>", rec.utc.c_str()));
    line(Printf("<RecordLclTime>%s</RecordLclTime>", rec.local.c_str()));
    line(Printf("<TriggerIndex>%010d</TriggerIndex>", trigIndex));
    line(Printf("<TriggerUtcSec units=\"Seconds\">%s</TriggerUtcSec>", trig.utcSeconds.c_str()));
    line(Printf("<TriggerUtcTime>%s</TriggerUtcTime>", trig.utc.c_str()));
    line(Printf("<TriggerLclTime>%s</TriggerLclTime>", trig.local.c_str()));
    line(Printf("<Status>%s</Status>", "0"));
    for (const char* s : {"</ProductSpecific>", "</DataSets>", "</DataSetsCollection>", "<Setup>"}) line(s);
    line(Printf("<OXVPersist version=\"%s\">", "1.12"));
    line(Printf("<Application>%s</Application>", "OXV7700"));
    line("<Internal>");
    line("</Internal>");
    line(Printf("<SourcePlugins>\r\n<SourceType name=\"%s\" />\r\n</SourcePlugins>", source.c_str()));
    for (const char* s : {"<Analysis>", "<ActiveMeas>specan</ActiveMeas>", "<Measurements>", "<Meas>specan</Meas>",
                          "<Meas>timeoverview</Meas>", "</Measurements>", "<Sys>", "<Internal>",
                          "<Composite pid=\"sysPluginState\" collection=\"t\">", "<Items>",
                          "<Composite pid=\"freqParams\" collection=\"t\">", "<Items>"}) {
        line(s);
    }
    // Writes one parameter element over several lines. Values are rounded to whole numbers, so a
    // level of -12.4 appears as -12.
    auto numeric = [&](const char* pid, const char* name, double value, const char* units) {
        line(Printf("<NumericParameter pid=\"%s\" name=\"%s\">\r\n<Value>%.0f</Value>\r\n<Auto>false</Auto>\r\n<Units>%s</"
                    "Units>\r\n</NumericParameter>",
                    pid, name, value, units));
    };
    numeric("globalcenter", "Frequency", _centerFrequency, "None");
    numeric("globalrange", "Span", _acqBandwidth, "None");
    numeric("globalstepSize", "Step Size", _acqBandwidth / 10, "None");
    line("</Items>");
    line("</Composite>");
    numeric("refLvl", "Reference Level", _referenceLevel, "dBm");
    for (const char* s : {"</Items>", "</Composite>", "</Internal>", "</Sys>", "</Analysis>", "</OXVPersist>", "</Setup>"}) {
        line(s);
    }
    // The closing tag has no line end; spaces follow it instead until the length is a multiple of
    // 8, so the samples start at an offset divisible by 8. A text of 5005 bytes grows to 5008.
    t += "</DataFile>";
    while (t.size() % 8 != 0) t += ' ';
    // Puts the final length, which is also where the samples begin, over the placeholder: 5008 is
    // written as 000005008. The string must match the start of the first line character for
    // character, apart from the digits.
    const std::string first = Printf("<DataFile offset=\"%09i\"", static_cast<int>(t.size()));
    std::memcpy(t.data(), first.data(), first.size());  // the same width: the fields stay where they are
    where.valid = true;
    out.assign(t.begin(), t.end());
    if (fields != nullptr) *fields = where;
    return out;
}

}  // namespace OXV_API
