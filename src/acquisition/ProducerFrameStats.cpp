/*
 * Counts the producer's frames, keeps the details of the latest break in the frame counter, and
 * turns both into a text summary and an optional per-frame dump. Initialize opens a run and
 * decides whether frames are captured, Collect updates the counts frame by frame, and Finalize
 * writes the results and ends the capture. The getters read the same fields under the same mutex,
 * and the methods ending in Locked rely on their caller holding it. The control word is shared by
 * all instances and is read outside that mutex.
 */
#include "acquisition/ProducerFrameStats.h"

#include <chrono>
#include <cstdio>

#include "acquisition/DataFrame.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"

namespace OXV_API {

std::atomic<int> ProducerFrameStats::_frameStatsControl{0};

namespace {

// Engineering dumps, rewritten at every stop: replaced whole, without syncs.
constexpr DSPL::ReplaceFileOptions kDumpSave{.durability = DSPL::SaveDurability::kScratch};

std::string Format(const char* format, auto... args) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length it wanted, not what it stored, so the length is capped: a
    // 600-character result comes back as its first 511. An encoding error (negative) gives an
    // empty string.
    return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

ProducerFrameStats::ProducerFrameStats(int printMask, int fileMask, std::string capturePath, int captureCapacity,
                                       int captureThreshold)
    : _printMask(printMask), _fileMask(fileMask), _capturePath(std::move(capturePath)),
      _captureCapacity(captureCapacity), _captureThreshold(captureThreshold) {}

double ProducerFrameStats::ProcessorClockSec() {
    // elapsed time, so a monotonic clock (not the processor time of clock())
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Leaves the start times and `_captureCount` alone; callers set those themselves. Clearing the
// vector keeps its capacity, so a reservation survives.
void ProducerFrameStats::ClearLocked() {
    _frameCount = 0;
    _lastTimestamp = 0;
    _lastCounter = 0;
    _errorCount = 0;
    _frameCountAtError = 0;
    _timestampAtError = 0;
    _counterSeenAtError = 0;
    _counterExpectedAtError = 0;
    _frameCountAtPrevGet = 0;
    _errorCountAtPrevGet = 0;
    _capture.clear();
}

void ProducerFrameStats::NoteTimesLocked(bool start) {
    _currentWall = std::time(nullptr);
    _currentClock = ProcessorClockSec();
    if (start) {
        _startWall = _currentWall;
        _startClock = _currentClock;
    }
}

void ProducerFrameStats::Initialize() {
    std::lock_guard lock(_mutex);
    ClearLocked();
    NoteTimesLocked(true);
    // Capture is decided here only. Raising the control word to the threshold in mid-run does not
    // start one, because Collect looks at `_captureCount` and not at the control word. Reserving
    // the full capacity now spares the producer thread reallocations while it holds the mutex.
    if (_frameStatsControl.load() >= _captureThreshold) {
        _capture.reserve(static_cast<std::size_t>(_captureCapacity));
        _captureCount = 0;
    } else {
        _captureCount = -1;
    }
}

void ProducerFrameStats::Collect(int indexInBatch, std::uint64_t timestamp, std::uint32_t frameCounter) {
    std::lock_guard lock(_mutex);
    // The first frame after a clear has no predecessor and is never a break. The sum is unsigned
    // 32-bit, so a counter going from 4294967295 to 0 is regular. A gap counts once, whatever its
    // size: after 10, a 13 adds one error (seen 13, expected 11) and a following 14 adds none.
    if (_frameCount > 0 && frameCounter != _lastCounter + 1) {
        ++_errorCount;
        // Taken before the increment below, so it is the number of frames that preceded the break.
        _frameCountAtError = _frameCount;
        _counterSeenAtError = frameCounter;
        _counterExpectedAtError = _lastCounter + 1;
        _timestampAtError = timestamp;
    }
    _lastTimestamp = timestamp;
    _lastCounter = frameCounter;
    ++_frameCount;
    // Once the capacity is reached the capture stops growing: it holds the first frames of the
    // run, not the latest.
    if (_captureCount >= 0 && _captureCount < _captureCapacity) {
        _capture.push_back({indexInBatch, ProcessorClockSec(), timestamp, frameCounter});
        ++_captureCount;
    }
}

std::string ProducerFrameStats::SummaryLocked() const {
    std::tm start{}, now{};
    localtime_r(&_startWall, &start);
    localtime_r(&_currentWall, &now);
    // Distance from the latest break to the latest frame, in time stamp ticks. Without an error it
    // is 0, since `_timestampAtError` is then no real time stamp. Example: three frame lengths
    // after the break, Nfrm prints 3.
    const std::uint64_t distance = _errorCount > 0 ? _lastTimestamp - _timestampAtError : 0;
    const long long nfrm = static_cast<long long>(distance / kSamplesPerFrame);
    const double telp = static_cast<double>(distance) / kAdcSampleRate;
    std::string s = "FrameStats:\n";
    s += Format("  Time: %04d/%02d/%02d  %02d:%02d:%02d", start.tm_year + 1900, start.tm_mon + 1, start.tm_mday,
                start.tm_hour, start.tm_min, start.tm_sec);
    s += Format(" -> %02d:%02d:%02d  => %llu sec\n", now.tm_hour, now.tm_min, now.tm_sec,
                static_cast<unsigned long long>(_currentWall - _startWall));
    s += Format("  Clock: %.3f -> %.3f  = %.3f sec\n", _startClock, _currentClock, _currentClock - _startClock);
    s += Format("  FrameCountCurrent:%u   TS-Current:%llu\n", _frameCount,
                static_cast<unsigned long long>(_lastTimestamp));
    s += Format("  FrameCountAtLastError:%u  TSAtLastError:%llu  Nfrm:%lld Telp:%.6f\n", _frameCountAtError,
                static_cast<unsigned long long>(_timestampAtError), nfrm, telp);
    s += Format("  FrameIDErrorCount:%u  FrameIDValue(Act/Exp):%u/%u\n", _errorCount, _counterSeenAtError,
                _counterExpectedAtError);
    s += Format("  FrameCountAtPrevGet:%u   FrameErrorCountAtPrevGet:%u\n", _frameCountAtPrevGet, _errorCountAtPrevGet);
    s += Format("  FramesSincePrevGet:%u    FrameErrorSincePrevGet:%u\n", _frameCount - _frameCountAtPrevGet,
                _errorCount - _errorCountAtPrevGet);
    return s;
}

void ProducerFrameStats::Finalize() {
    const int control = _frameStatsControl.load();
    if (control < 1) return;
    std::lock_guard lock(_mutex);
    NoteTimesLocked(false);
    const std::string summary = SummaryLocked();
    // All bits of the mask must be set in the control word. With the default masks, 2 prints, 4
    // writes the file and 6 does both.
    if ((control & _printMask) == _printMask) std::fputs(summary.c_str(), stdout);
    if ((control & _fileMask) == _fileMask) {
        DSPL::ReplaceFileText(DSPL::EngineeringDir::PathFor("c:\\temp\\framestat.txt"), summary, kDumpSave);
    }
    if (!_capture.empty()) {
        DSPL::FileSave save(DSPL::EngineeringDir::PathFor(_capturePath), kDumpSave);
        if (std::FILE* f = save.Stream()) {
            for (std::size_t i = 0; i < _capture.size(); ++i) {
                const CaptureRecord& r = _capture[i];
                // Record 0 is compared with itself, so its time and counter steps print as 0.
                const CaptureRecord& prev = _capture[i == 0 ? 0 : i - 1];
                const long long tsStep = static_cast<long long>(r.timestamp - prev.timestamp);
                // The difference is taken unsigned and then made signed, so a wrap from 4294967295
                // to 0 still gives a step of 1.
                const int counterStep = static_cast<int>(r.frameCounter - prev.frameCounter);
                const bool regular = counterStep == 1 && tsStep == static_cast<long long>(kSamplesPerFrame);
                std::fprintf(f, "%6d/%2d: { t=%.3f td=%6.3f }  | %016llx (%10lld)  |  %10u (%d)  %s\n",
                             static_cast<int>(i), r.indexInBatch, r.clockSec * 1000.0,
                             (r.clockSec - prev.clockSec) * 1000.0, static_cast<unsigned long long>(r.timestamp),
                             tsStep, r.frameCounter, counterStep, regular ? "" : "-- BREAK --");
            }
            save.Commit();
        }
        _capture.clear();
    }
    // Frames that arrive after the dump are still counted but no longer captured, until Initialize
    // turns capture on again.
    _captureCount = -1;
}

void ProducerFrameStats::Enable(int control) {
    const int keep = control < 0 ? _frameStatsControl.load() : control;
    // Statistics read as off while the counts are cleared, and the wanted control word is stored
    // only afterwards. It was read into `keep` first because this store overwrites it.
    _frameStatsControl = 0;
    {
        std::lock_guard lock(_mutex);
        ClearLocked();
        NoteTimesLocked(true);
    }
    _frameStatsControl = keep;
}

// The caller's arrays must hold 7, 2 and 4 elements; a null array is skipped, while null `counts`
// ends the call with nothing written.
void ProducerFrameStats::GetData(int* counts, std::uint32_t* u32s, std::uint64_t* u64s, std::int64_t* i64s) {
    if (counts == nullptr) return;
    if (!Enabled()) {
        counts[0] = counts[1] = counts[2] = 0;
        return;
    }
    std::lock_guard lock(_mutex);
    NoteTimesLocked(false);
    if (u32s != nullptr) {
        const std::uint32_t v[7] = {_frameCount,        _errorCount,         _frameCountAtPrevGet,   _errorCountAtPrevGet,
                                    _frameCountAtError, _counterSeenAtError, _counterExpectedAtError};
        std::copy(std::begin(v), std::end(v), u32s);
    }
    if (u64s != nullptr) {
        u64s[0] = _lastTimestamp;
        u64s[1] = _timestampAtError;
    }
    if (i64s != nullptr) {
        i64s[0] = static_cast<std::int64_t>(_startWall);
        i64s[1] = static_cast<std::int64_t>(_currentWall);
        // Clock seconds become milliseconds rounded to nearest: 1.2346 s gives 1234.6, plus 0.5,
        // truncated to 1235.
        i64s[2] = static_cast<std::int64_t>(_startClock * 1000.0 + 0.5);
        i64s[3] = static_cast<std::int64_t>(_currentClock * 1000.0 + 0.5);
    }
    counts[0] = 7;
    counts[1] = 2;
    counts[2] = 4;
    // Moved only after the old marks were copied out, so the caller can form the increase itself:
    // 500 frames now and 300 at the previous call means 200 new. GetString leaves the marks where
    // they are.
    _frameCountAtPrevGet = _frameCount;
    _errorCountAtPrevGet = _errorCount;
}

std::string ProducerFrameStats::GetString() {
    if (!Enabled()) return {};
    std::lock_guard lock(_mutex);
    NoteTimesLocked(false);
    return SummaryLocked();
}

std::uint32_t ProducerFrameStats::FrameCount() {
    std::lock_guard lock(_mutex);
    return _frameCount;
}

std::uint32_t ProducerFrameStats::ErrorCount() {
    std::lock_guard lock(_mutex);
    return _errorCount;
}

}  // namespace OXV_API
