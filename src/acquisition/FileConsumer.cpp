// The IF stream consumer: settings, the producer's CopyFrame, start and stop, and the writer
// thread that moves blocks of frames from the ring to disk. Client reads are in
// FileConsumerClient.cpp.

#include "acquisition/FileConsumer.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include "acquisition/FileServer.h"
#include "acquisition/RecordingStatus.h"
#include "base/HostCallback.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/Assert.h"

namespace OXV_API {

namespace {

constexpr ReturnStatus kOpenFailed = 1201;       // "Failure to open ADC streaming data file"
constexpr ReturnStatus kStreamingActive = 1202;  // "Cannot change ADC file streaming parameters while streaming is active"
constexpr std::uint64_t kTicksPerMs = 112'000;   // time-stamp ticks per millisecond
constexpr int kRoomChecks = 100;                 // recorded sources: wait for room at most 1 s
constexpr auto kRoomPause = std::chrono::milliseconds(10);

// Brings a stream written partly through stdio back to the end of the file, so the next
// write(2) on its descriptor appends.
void SyncToEnd(FILE* file) {
    if (file == nullptr) return;
    std::fflush(file);
    std::fseek(file, 0, SEEK_END);
}

// false when buffered data, the sync or the close failed: the disk may not hold the file
bool CloseDurably(FILE* file) {
    if (file == nullptr) return true;
    bool ok = std::fflush(file) == 0;
    ok = ::fsync(fileno(file)) == 0 && ok;
    return std::fclose(file) == 0 && ok;
}

WallTime LocalWallTime(std::int64_t seconds, std::uint64_t nanoseconds) {
    WallTime w;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) != nullptr) {
        w.year = static_cast<std::uint32_t>(local.tm_year + 1900);
        w.month = static_cast<std::uint32_t>(local.tm_mon + 1);
        w.day = static_cast<std::uint32_t>(local.tm_mday);
        w.hour = static_cast<std::uint32_t>(local.tm_hour);
        w.minute = static_cast<std::uint32_t>(local.tm_min);
        w.second = static_cast<std::uint32_t>(local.tm_sec);
    }
    w.nanoseconds = static_cast<std::uint32_t>(nanoseconds % 1'000'000'000u);
    return w;
}

}  // namespace

FileConsumer::FileConsumer(cConsumerCore& core, IFStreamHost* host, std::uint32_t framesPerDiskBlock)
    : Consumer(core),
      _host(host),
      _framesPerDiskBlock(framesPerDiskBlock == 0 ? 1 : framesPerDiskBlock),
      _header(std::make_unique<OXVVersionedHeaderFile>(host)),
      _midasHeader(std::make_unique<MidasHeader>()),
      _block(static_cast<std::size_t>(_framesPerDiskBlock) * kDataFrameBytes),
      _clientBuffer(new std::uint8_t[kClientBlockBytes]()) {
    DSPL_ASSERT(_host != nullptr && "_dataManager");
    if (core.allocateBuffersAtConstruction.load()) {
        _ring = std::make_unique<CircularBuffer2<std::uint8_t>>(kRingBytes);
    }
    SetOutputConfiguration(IFDestination::kFramed);
}

FileConsumer::~FileConsumer() {
    _streaming = false;
    _stopRequest = true;
    {
        std::lock_guard lock(_threadMutex);
        if (_writer.joinable()) {
            if (_writer.get_id() == std::this_thread::get_id()) {
                _writer.detach();  // unreachable in practice: the writer never owns the consumer
            } else {
                wait::Join(_writer);
            }
        }
    }
    FileServer::DestroyInstance();
}

bool FileConsumer::OnWriterThread() const { return _writerId.load() == std::this_thread::get_id(); }

void FileConsumer::CallStateChange(bool active) {
    if (auto* callback = _stateChange.load()) CallHostCallback(callback, active);
}

FileConsumer::Counters FileConsumer::GetCounters() const {
    return {_received.load(), _queued.load(), _flagged.load(), _dropped.load(), _invalid.load(), _gaps.load()};
}

bool FileConsumer::AnyFrameTrouble() const {
    return _flagged.load() != 0 || _dropped.load() != 0 || _invalid.load() != 0 || _gaps.load() != 0;
}

// ---- settings ----

ReturnStatus FileConsumer::SetOutputConfiguration(IFSOUTDEST destination) {
    if (_streaming.load()) return kStreamingActive;
    std::lock_guard lock(_settingsMutex);
    _destination = destination;
    const bool versioned = destination == IFDestination::kFramed || destination == IFDestination::kHeaderAndRaw;
    const bool midas = destination == IFDestination::kMidas || destination == IFDestination::kMidasSplit;
    if (!versioned && !midas) {
        _toClient = true;
        _toFile = _versioned = _midas = _split = _framed = false;
        _destination = IFDestination::kClient;
        return destination == IFDestination::kClient ? Status::kOk : Status::kParameterError;
    }
    _toClient = false;
    _toFile = true;
    _versioned = versioned;
    _midas = midas;
    _split = destination == IFDestination::kHeaderAndRaw || destination == IFDestination::kMidasSplit;
    _framed = destination == IFDestination::kFramed;
    FileServer::use().SetDiskFileFormat(_versioned, _midas, _split);
    return Status::kOk;
}

ReturnStatus FileConsumer::SetStreamingMode(int mode) {
    return SetOutputConfiguration(mode == 1 ? IFDestination::kFramed : IFDestination::kHeaderAndRaw);
}

ReturnStatus FileConsumer::SetPath(const char* path) {
    if (_streaming.load()) return kStreamingActive;
    return FileServer::use().SetPath(path);
}

ReturnStatus FileConsumer::SetBaseFileName(const char* name) {
    if (_streaming.load()) return kStreamingActive;
    return FileServer::use().SetBaseFileName(name);
}

ReturnStatus FileConsumer::SetFilenameSuffix(int mode) {
    if (_streaming.load()) return kStreamingActive;
    return FileServer::use().SetFilenameSuffix(mode);
}

ReturnStatus FileConsumer::SetMaximumAutoSaveFileCount(int count) {
    if (_streaming.load()) return kStreamingActive;
    // a negative count means "no practical limit"
    FileServer::use().SetMaximumAutoSaveFileCount(static_cast<std::uint32_t>(count));
    return Status::kOk;
}

ReturnStatus FileConsumer::SetMaximumRecordTime(std::int64_t milliseconds) {
    if (_streaming.load()) return kStreamingActive;
    std::lock_guard lock(_settingsMutex);
    // bounded so the microsecond limit and the frame arithmetic stay within 64 bits
    constexpr std::int64_t kMaxMs = std::int64_t{1} << 40;
    const std::int64_t ms = milliseconds > kMaxMs ? kMaxMs : (milliseconds < -kMaxMs ? -kMaxMs : milliseconds);
    _recordTimeMs = ms;
    _timeLimitUs = (ms + 200) * 1000;
    return Status::kOk;
}

ReturnStatus FileConsumer::RegisterStreamADCStateChangeCallback(void (*callback)(bool)) {
    if (_streaming.load()) return kStreamingActive;
    _stateChange = callback;
    return Status::kOk;
}

ReturnStatus FileConsumer::SetTriggerMode(std::int32_t mode) {
    if (_streaming.load()) return kStreamingActive;
    _triggerMode = mode;
    return Status::kOk;
}

// ---- parameters ----

ReturnStatus FileConsumer::GetAcqParameters(double* bandwidth, double* sampleRate, double* ifCenter) {
    if (bandwidth == nullptr || sampleRate == nullptr || ifCenter == nullptr) return Status::kParameterError;
    *bandwidth = 40e6;
    *sampleRate = kAdcSampleRate;
    return _host->GetCenterFrequencyAtSampledIF(ifCenter);
}

ReturnStatus FileConsumer::GetScalingParameters(double* scale, double* ifFrequency) {
    if (scale == nullptr || ifFrequency == nullptr) return Status::kParameterError;
    *scale = _host->GetTotalPathGain() / 32767.0;
    *ifFrequency = 28e6;
    if (_host->IsLFPathEnabled()) {
        double f = 0.0;
        if (_host->GetCenterFrequencyAtSampledIF(&f) == Status::kOk) *ifFrequency = f;
    }
    return Status::kOk;
}

ReturnStatus FileConsumer::GetEQParameters(int* count, float** frequencies, float** amplitudes, float** phases) {
    if (count == nullptr || frequencies == nullptr || amplitudes == nullptr || phases == nullptr) {
        return Status::kParameterError;
    }
    *count = 0;
    if (!_host->IsChannelResponseCorrectionEnabled()) return Status::kDataNotReady;
    try {
        _host->GetRawInverseChannelResp(_eqFrequencies, _eqAmplitudes, _eqPhases);
    } catch (ReturnStatus status) {
        return status;
    } catch (...) {
        return Status::kDataNotReady;
    }
    const std::size_t n = _eqFrequencies.size();
    if (n == 0 || n != _eqAmplitudes.size() || n != _eqPhases.size() || n > 0x7fffffff) return Status::kDataNotReady;
    *count = static_cast<int>(n);
    *frequencies = _eqFrequencies.data();
    *amplitudes = _eqAmplitudes.data();
    *phases = _eqPhases.data();
    return Status::kOk;
}

// ---- producer thread ----

void FileConsumer::ClearBuffer(bool) {
    if (_ring) _ring->Clear();
}

void FileConsumer::CopyFrame(std::uint8_t* frame) {
    if (!_streaming.load()) return;
    _received.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t counter = Footer::FrameCounter(frame);
    const std::uint32_t last = _lastFrameCounter.exchange(counter);
    if (last != 0 && counter != last + 1) _gaps.fetch_add(1, std::memory_order_relaxed);
    const std::uint16_t flags = Footer::Flags(frame);
    if (flags & FooterFlag::kDiscontinuity) _flagged.fetch_add(1, std::memory_order_relaxed);

    CircularBuffer2<std::uint8_t>& ring = *_ring;
    if (ring.SpaceAvailable() < kDataFrameBytes) {
        // A recorded file may wait for the writer; a live stream never does (its frames would
        // be lost at the instrument instead). A stop request ends the wait.
        const int mode = _core.dataSourceMode.load();
        if (mode == cConsumerCore::kFileWithSkip || mode == cConsumerCore::kFilePaced) {
            for (int i = 0; i < kRoomChecks && ring.SpaceAvailable() < kDataFrameBytes; ++i) {
                if (_stopRequest.load() || _core.stopRequested.load() || !_streaming.load()) break;
                wait::Sleep(kRoomPause);
            }
        }
        if (ring.SpaceAvailable() < kDataFrameBytes) {
            _dropped.fetch_add(1, std::memory_order_relaxed);
            if (mode == cConsumerCore::kFileWithSkip) SignalProcessingComplete();
            return;
        }
    }
    if (!ValidateFrameHeader(frame)) {
        _invalid.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    _valid.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(_triggerMutex);
    if (_gateOnTrigger.load() && !_triggered) {
        if (!(flags & FooterFlag::kTrigger1)) return;
        _triggered = true;
    }
    // room was found above and only this thread adds: the write does not wait
    if (ring.Write(frame, frame + kDataFrameBytes, 0) == 0) {
        _queued.fetch_add(1, std::memory_order_relaxed);
    } else {
        _dropped.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- start and stop ----

ReturnStatus FileConsumer::StartStreaming() {
    // a start from the writer's own callback cannot wait for the writer to end
    if (OnWriterThread() || _streaming.load()) return kStreamingActive;
    std::lock_guard startStop(_startStopMutex);
    if (_streaming.load()) return kStreamingActive;
    {
        std::lock_guard lock(_threadMutex);
        if (_writer.joinable()) wait::Join(_writer);  // the previous writer has released the mutex: it is ending
    }
    {
        std::lock_guard lock(_settingsMutex);
        _run = RunSettings{_toFile, _versioned, _midas, _split, _framed, _recordTimeMs, _timeLimitUs};
    }
    _endStatus = Status::kOk;  // the last recording's failure is told until now
    for (auto* c : {&_received, &_queued, &_flagged, &_dropped, &_invalid, &_gaps, &_valid}) c->store(0);
    _lastFrameCounter = 0;
    _stopRequest = false;
    {
        std::lock_guard lock(_triggerMutex);
        _triggered = false;
    }
    _clientLastTimestamp = 0;
    _clientLastCounter = 0;
    _startTimestamp = 0;
    _startSec = 0;
    _startNsec = 0;
    _bytesWritten = 0;
    // The ring is made (and its pages touched) on this thread, never the producer's, and only
    // once the file is open: a refused file answers at once instead of after the ring.
    const auto prepareRing = [this]() -> ReturnStatus {
        if (!_ring) {
            try {
                _ring = std::make_unique<CircularBuffer2<std::uint8_t>>(kRingBytes);
            } catch (const std::bad_alloc&) {
                return Status::kMemoryAllocation;
            }
        }
        _ring->Clear();
        return Status::kOk;
    };

    if (!_run.toFile) {
        if (const ReturnStatus ring = prepareRing(); ring != Status::kOk) return ring;
        _gateOnTrigger = false;
        SetDataFramesRequested(static_cast<int>(kClientFrames));
        _streaming = true;
        return Status::kOk;
    }

    FileServer& files = FileServer::use();
    files.SetClock([host = _host](std::int64_t* s, std::uint64_t* ns) { return host->GetCurrentTime(s, ns); });
    files.ResetForNewSequence();
    const ReturnStatus opened = files.OpenNewDiskFile(&_dataFile, &_headerFile, &_nullFile);
    if (opened != Status::kOk) return opened;
    if (_dataFile == nullptr || _headerFile == nullptr) return kOpenFailed;
    ReturnStatus filled = InitializeHeader();
    if (filled == Status::kOk) filled = prepareRing();
    if (filled != Status::kOk) {
        // nothing started: the half-made files go
        const std::string dataName = files.LastDataFileName();
        const std::string headerName = files.LastHeaderFileName();
        StopStreamingAndCleanUp();
        std::remove(dataName.c_str());
        if (headerName != dataName) std::remove(headerName.c_str());
        return filled;
    }
    _gateOnTrigger = _triggerMode.load() == 1;
    {
        std::lock_guard lock(_threadMutex);
        _writer = std::thread([this] { WriteToDiskThread(); });
    }
    _host->SetThreadPriority(20);
    SetDataFramesRequested(static_cast<int>(_framesPerDiskBlock));
    _streaming = true;
    return Status::kOk;
}

ReturnStatus FileConsumer::StopStreaming() {
    // A recording that ended by itself answers how it ended, until the next start.
    if (!_streaming.load()) return _endStatus.load();
    if (_run.toFile) {
        _stopRequest = true;
        if (OnWriterThread()) return Status::kOk;  // from the state-change callback: the loop ends by itself
        std::lock_guard lock(_threadMutex);
        if (_writer.joinable()) wait::Join(_writer);
        return _endStatus.load();
    }
    StopStreamingAndCleanUp();
    _streaming = false;
    return Status::kOk;
}

bool FileConsumer::StopStreamingToThisFileAndCleanUp() {
    FinalizeHeader();
    return StopStreamingAndCleanUp();
}

void FileConsumer::EndWithFailure(ReturnStatus status) {
    ReturnStatus none = Status::kOk;
    _endStatus.compare_exchange_strong(none, status);
}

void FileConsumer::RemoveLastFiles() {
    FileServer& files = FileServer::use();
    const std::string dataName = files.LastDataFileName();
    const std::string headerName = files.LastHeaderFileName();
    if (!dataName.empty()) std::remove(dataName.c_str());
    if (!headerName.empty() && headerName != dataName) std::remove(headerName.c_str());
}

bool FileConsumer::StopStreamingAndCleanUp() {
    SetDataFramesRequested(0);
    const bool sameFile = _headerFile == _dataFile;
    bool closed = true;
    if (!_nullFile) {
        closed = CloseDurably(_dataFile);
        if (!sameFile) closed = CloseDurably(_headerFile) && closed;
    } else {
        if (_dataFile != nullptr) std::fclose(_dataFile);
        if (!sameFile && _headerFile != nullptr) std::fclose(_headerFile);
    }
    _dataFile = nullptr;
    _headerFile = nullptr;
    _nullFile = false;
    std::lock_guard lock(_triggerMutex);
    if (_ring) _ring->Clear();
    _triggered = false;
    // frames not requested between files are no gap in the stream
    _lastFrameCounter = 0;
    return closed;
}

// ---- headers ----

ReturnStatus FileConsumer::InitializeHeader() {
    if (_nullFile || _headerFile == nullptr) return Status::kOk;
    if (_run.versioned) {
        _header->SetMode(_run.framed ? 1 : 0);
        try {
            _header->UpdateContents();
        } catch (ReturnStatus status) {
            return status;
        } catch (...) {
            return Status::kFailed;
        }
        // A header that cannot be written whole does not stop the stream: a failing disk shows
        // at the next data write, which closes the file.
        std::fseek(_headerFile, 0, SEEK_SET);
        _header->Write(_headerFile);
    } else if (_run.midas) {
        _midasHeader->SetDataConfig(MidasHeader::SI, _run.split);
        _midasHeader->SetSampleInfo(kAdcSampleRate, 40e6);
        std::string nomenclature;
        for (wchar_t c : _host->GetDeviceNomenclature()) nomenclature += (c > 0 && c < 128) ? static_cast<char>(c) : '?';
        const std::string serial = _host->GetDeviceSerialNumber();
        const std::string hw = _host->GetHWVersion();
        _midasHeader->SetDeviceVersionInfo(nomenclature.c_str(), serial.c_str(), hw.c_str());
        const std::string api = _host->GetAPIVersion();
        const std::string fw = _host->GetFirmwareVersion();
        const std::string fpga = _host->GetFPGAVersion();
        _midasHeader->SetSwFwVersionInfo(api.c_str(), fw.c_str(), fpga.c_str());
        double value = 0.0;
        if (_host->GetReferenceLevel(&value) == Status::kOk) _midasHeader->referenceLevel = value;
        if (_host->GetCenterFreq(&value) == Status::kOk) _midasHeader->rfCenterFrequency = value;
        if (_host->GetCenterFrequencyAtSampledIF(&value) == Status::kOk) _midasHeader->ifCenterFrequency = value;
        _midasHeader->Initialize(_run.split ? _headerFile : _dataFile, _dataFile);
        if (_run.split) std::fflush(_headerFile);
    }
    SyncToEnd(_dataFile);
    return Status::kOk;
}

void FileConsumer::PatchStartValues() {
    if (_nullFile || _headerFile == nullptr || !_run.versioned) return;
    const WallTime start = LocalWallTime(_startSec, _startNsec);
    _header->WriteFinalValues(_headerFile, _startTimestamp, &start);
    SyncToEnd(_headerFile);
    if (_headerFile != _dataFile) SyncToEnd(_dataFile);
}

void FileConsumer::FinalizeHeader() {
    if (_nullFile || _headerFile == nullptr) return;
    if (_run.versioned) {
        PatchStartValues();
    } else if (_run.midas) {
        SyncToEnd(_dataFile);  // the data went out through the descriptor
        double scale = 0.0, ifFrequency = 0.0;
        GetScalingParameters(&scale, &ifFrequency);
        _midasHeader->AddUserExtendedHeaderKeyword_OxvStdInfo(scale, static_cast<long>(_bytesWritten / 2));
        double rfAtIf = 0.0;
        _host->GetCenterFrequencyAtSampledIF(&rfAtIf);
        _midasHeader->AddUserExtendedHeaderKeyword("OXV_RF_FREQ_AT_IF", 'D', &rfAtIf, MidasHeader::UNITS_FREQUENCY, 1);
        int count = 0;
        float *f = nullptr, *a = nullptr, *p = nullptr;
        if (GetEQParameters(&count, &f, &a, &p) == Status::kOk) {
            _midasHeader->AddUserExtendedHeaderKeyword_EqData(count, f, a, p);
        }
        _midasHeader->Finalize(_bytesWritten, static_cast<long>(_startSec), _startNsec);
    }
}

// ---- writer thread ----

void FileConsumer::FinalizeMidasOnFullDisk() {
    // The keywords and the final header block go after the data, where a full disk has no
    // room: what did not get out of them is dropped and cut away, so the file ends with its
    // data; its first header block already counts them (rewritten after every block).
    FinalizeHeader();
    const auto cutTo = [](FILE* file, std::uint64_t length) {
        // a failed flush may drop the buffer, so a second one succeeds: the error flag stays
        if (std::fflush(file) == 0 && !std::ferror(file)) return;
        __fpurge(file);
        std::clearerr(file);
        DSPL::CutProgressiveFile(fileno(file), length);
    };
    const std::uint64_t dataStart = _run.split ? 0 : MidasHeader::SIZE_HCB;
    cutTo(_dataFile, dataStart + _bytesWritten);
    if (_headerFile != _dataFile) cutTo(_headerFile, MidasHeader::SIZE_HCB);
    _run.midas = false;  // finalized: the close below only closes
}

bool FileConsumer::WriteBlock(std::uint8_t* block, std::size_t frames, std::uint64_t* written) {
    // only the framed format keeps the footers; the others (Midas too) hold raw samples
    const bool raw = !_run.framed;
    const std::size_t diskFrame = raw ? kFooterOffset : kDataFrameBytes;
    const std::size_t length = frames * diskFrame;
    if (_nullFile) {
        *written = length;
        return true;
    }
    if (raw) {
        for (std::size_t k = 1; k < frames; ++k) {
            std::memmove(block + k * kFooterOffset, block + k * kDataFrameBytes, kFooterOffset);
        }
    }
    // one write per block: a process killed between blocks leaves whole frames on disk
    const int fd = fileno(_dataFile);
    const off_t before = ::lseek(fd, 0, SEEK_CUR);
    ssize_t n;
    do {
        n = ::write(fd, block, length);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(length)) {
        // What the disk took of this block goes again: the file ends on its last whole frame.
        if (n > 0 && before >= 0) DSPL::CutProgressiveFile(fd, static_cast<std::uint64_t>(before));
        *written = 0;
        return false;
    }
    *written = length;
    return true;
}

void FileConsumer::WriteToDiskThread() {
    // No lock of this consumer is held here: the state-change callback below may make control
    // calls, which wait for the caller lock of a thread that may be starting or stopping us.
    _writerId = std::this_thread::get_id();
    _bytesWritten = 0;
    const std::size_t blockBytes = static_cast<std::size_t>(_framesPerDiskBlock) * kDataFrameBytes;
    const std::uint64_t diskFrameBytes = _run.framed ? kDataFrameBytes : kFooterOffset;
    // ceil(ms x 112000 / 8178) frames, in 64 bits (ms x 112000 passes 2^32 at 38 s)
    const std::uint64_t recordMs = _run.recordTimeMs < 0 ? 0 : static_cast<std::uint64_t>(_run.recordTimeMs);
    const std::uint64_t limitFrames = (recordMs * kTicksPerMs + kSamplesPerFrame - 1) / kSamplesPerFrame;
    const std::uint64_t limitBytes = limitFrames * diskFrameBytes;
    const auto timeLimit = std::chrono::microseconds(_run.timeLimitUs);
    bool firstInThread = true;
    bool firstBlockOfFile = true;
    // A file's clock starts at its first block, or when frames are first offered to it; what
    // the producer offered since the last look tells stale frames from a stream that paused.
    bool clockRunning = false;
    auto fileStart = std::chrono::steady_clock::now();
    std::uint32_t lastValid = _valid.load(), lastInvalid = _invalid.load();
    bool fileFailed = false;  // the file now open is one of a failed recording

    while (_dataFile != nullptr) {
        if (_stopRequest.load()) break;
        const bool gotBlock =
            _ring->Read(_block.data(), static_cast<std::uint32_t>(blockBytes), kWriterReadTimeoutMs) == 0;
        const std::uint32_t valid = _valid.load(), invalid = _invalid.load();
        const bool onlyStale = valid == lastValid && invalid != lastInvalid;
        if (!clockRunning && (valid != lastValid || invalid != lastInvalid)) {
            clockRunning = true;
            fileStart = std::chrono::steady_clock::now();
        }
        lastValid = valid;
        lastInvalid = invalid;
        if (!gotBlock) {
            // Frames come but none is valid, and the file's time is up: it cannot be filled.
            if (limitBytes != 0 && clockRunning && onlyStale &&
                std::chrono::steady_clock::now() - fileStart > timeLimit) {
                EndWithFailure(kRecordingGotNoValidFrames);
                fileFailed = true;
                break;
            }
            continue;
        }
        if (firstBlockOfFile) {
            fileStart = std::chrono::steady_clock::now();
            clockRunning = true;
            if (firstInThread) {
                firstInThread = false;
                CallStateChange(true);
            }
            _startTimestamp = Footer::Timestamp(_block.data());
            if (_host->GetTimeFromTimestamp(_startTimestamp, &_startSec, &_startNsec) != Status::kOk) {
                _startSec = 0;
                _startNsec = 0;
            }
        }
        std::uint64_t written = 0;
        const bool whole = WriteBlock(_block.data(), _framesPerDiskBlock, &written);
        if (!whole) {
            // The recording ends at its first failed write (the file keeps its whole frames).
            EndWithFailure(kRecordingWriteFailed);
            fileFailed = true;
            break;
        }
        if (firstBlockOfFile) {
            firstBlockOfFile = false;
            PatchStartValues();  // a file cut short later still names its start
        }
        _bytesWritten += written;
        if (_run.midas && !_nullFile) {
            // the HCB's data size follows the data, so a killed writer leaves a readable file
            const double size = static_cast<double>(_bytesWritten);
            std::uint8_t bytes[8];
            std::memcpy(bytes, &size, sizeof bytes);
            if (::pwrite(fileno(_headerFile), bytes, sizeof bytes, 40) != static_cast<ssize_t>(sizeof bytes)) {
                // only the final header is lost; the data keep flowing
            }
        }
        bool close = false;
        if (limitBytes != 0) {
            if (_bytesWritten >= limitBytes) {
                close = true;
            } else if (AnyFrameTrouble()) {
                close = std::chrono::steady_clock::now() - fileStart > timeLimit;
            }
        }
        if (!close) continue;
        if (!StopStreamingToThisFileAndCleanUp()) {
            // the file's last data or its sync did not reach the disk
            EndWithFailure(kRecordingWriteFailed);
            break;
        }
        _bytesWritten = 0;
        const ReturnStatus opened = FileServer::use().OpenNewDiskFile(&_dataFile, &_headerFile, &_nullFile);
        if (opened != Status::kOk) {
            EndWithFailure(opened);
            break;
        }
        if (_dataFile == nullptr) break;  // the sequence is complete
        if (const ReturnStatus described = InitializeHeader(); described != Status::kOk) {
            // the device cannot describe the next file: the sequence ends here, without it
            EndWithFailure(described);
            StopStreamingAndCleanUp();
            RemoveLastFiles();
            break;
        }
        firstBlockOfFile = true;
        clockRunning = false;
        lastValid = _valid.load();
        lastInvalid = _invalid.load();
        SetDataFramesRequested(static_cast<int>(_framesPerDiskBlock));
    }
    const bool fileOpen = _dataFile != nullptr && !_nullFile;
    const bool noFrame = firstBlockOfFile;
    if (fileOpen && fileFailed && !noFrame && _run.midas) FinalizeMidasOnFullDisk();
    if (!StopStreamingToThisFileAndCleanUp() && fileOpen) {
        EndWithFailure(kRecordingWriteFailed);
        fileFailed = true;
    }
    // a failed recording leaves no file without a frame behind
    if (fileOpen && fileFailed && noFrame) RemoveLastFiles();
    _streaming = false;
    CallStateChange(false);
    _writerId = std::thread::id{};
}

}  // namespace OXV_API
