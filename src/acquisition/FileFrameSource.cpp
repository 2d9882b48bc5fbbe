/*
 * Replays a recorded file of fixed-size frames as batches, between a start and a stop offset
 * worked out from percentages of the file size. StartBuffering has to seek to the start offset
 * first, because construction leaves the file at its beginning; GetFrames then reads on, and
 * either rewinds or ends the replay once the stop offset or the end of the file is reached. A null
 * file pointer is the shared sign that there is nothing to read. A second thread passes the
 * progress to the host's callback, so a slow callback does not hold up the reading.
 */
#include "acquisition/FileFrameSource.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "acquisition/Producer.h"
#include "acquisition/ProducerHost.h"
#include "base/HostCallback.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "dspl/files/WholeFile.h"
#include "shared/StringConversion.h"

namespace OXV_API {

namespace {
// A source with nothing to read (no file, or the replay has ended) is still asked for batches
// until the run stops: it pauses this long per call rather than spin the producer thread.
constexpr auto kIdlePause = std::chrono::milliseconds(1);
}  // namespace

FileFrameSource::FileFrameSource(Producer* producer, const StreamingParameters* parameters, int framesPerBatch)
    : _host(producer != nullptr ? producer->Host() : nullptr),
      _parameters(parameters != nullptr ? *parameters : StreamingParameters{}),
      _batch(static_cast<std::uint32_t>(framesPerBatch > 0 ? framesPerBatch : 1), static_cast<std::uint32_t>(kFrameBytes)) {
    _skipCount = computeIntegralFrameCountFromTime(_parameters.skipTimeSec);
    if (Open()) {
        if (fseeko(_file, 0, SEEK_END) == 0) {
            const off_t end = ftello(_file);
            _size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
        fseeko(_file, 0, SEEK_SET);
    }
    // The offset lies one frame past the rounded count. In a file of 1000 frames, 0 percent gives
    // frame 1 and 25 percent gives frame 251, while 100 percent gives frame 1001, beyond the data,
    // so there the end of the file ends the pass.
    const auto offsetOf = [&](std::uint32_t percent) {
        const std::int64_t frames = computeIntegralFrameCountFromPercentage(percent, _size);
        return (static_cast<std::uint64_t>(frames) + 1) * kFrameBytes;
    };
    _startOffset = offsetOf(_parameters.startPercent);
    _stopOffset = offsetOf(_parameters.stopPercent);
    _positionThread = std::thread([this] { PositionThread(); });
}

// Both flags are needed: the position thread's main wait tests only the changed flag, so with the
// stop flag alone it would sleep on and the join would never return.
FileFrameSource::~FileFrameSource() {
    Close();
    {
        std::lock_guard lock(_mutex);
        _stop = true;
        _changed = true;
    }
    _wake.notify_all();
    wait::Join(_positionThread);
}

// An embedded null character is refused because the name is later passed as a C string, which
// would end there and name another file. The output is written only on success.
bool FileFrameSource::NarrowFileName(const std::wstring& wide, std::string* narrow) {
    if (narrow == nullptr || wide.empty() || wide.find(L'\0') != std::wstring::npos) return false;
    std::string text = wstring2string(wide);
    // the conversion skips characters it cannot express: only an exact round trip names the file
    if (text.empty() || text.find('\0') != std::string::npos || string2wstring(text) != wide) return false;
    *narrow = std::move(text);
    return true;
}

bool FileFrameSource::Open() {
    std::string name;
    if (!NarrowFileName(_parameters.filePath, &name)) {
        _lastError = "File open failure: " + std::to_string(EINVAL);
        return false;
    }
    // Only a regular file: a FIFO or a device would block the replay thread.
    _file = DSPL::OpenRegularFileStream(name.c_str());
    if (_file == nullptr) {
        _lastError = "File open failure: " + std::to_string(errno);
        return false;
    }
    return true;
}

void FileFrameSource::Close() {
    if (_file != nullptr) {
        std::fclose(_file);
        _file = nullptr;
    }
}

// Rounds to the nearest frame, with an exact half going down: 2.5 gives 2 and 2.6 gives 3. The
// negated comparison also turns NaN into 0, and the upper limit comes before the cast because
// converting an out-of-range double is undefined.
std::uint64_t FileFrameSource::computeIntegralFrameCountFromTime(double seconds) {
    const double x = seconds / kFrameSeconds;
    if (!(x > 0.0)) return 0;
    if (x >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    const auto n = static_cast<std::uint64_t>(x);
    return x - static_cast<double>(n) > 0.5 ? n + 1 : n;
}

std::int64_t FileFrameSource::computeIntegralFrameCountFromPercentage(double percent, std::uint64_t size) {
    const double x = percent / 100.0 * static_cast<double>(size) / static_cast<double>(kFrameBytes);
    if (!(x > 0.0)) return 0;
    // The capped result leaves room for the constructor to add one frame and multiply by the frame
    // size without overflow.
    if (x >= 9.0e18) return std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(kFrameBytes) - 1;
    const auto n = static_cast<std::int64_t>(x);
    return x - static_cast<double>(n) > 0.5 ? n + 1 : n;
}

// The completion flag is reset only when the file is reopened, which lets the new replay signal
// its own end. If opening or seeking fails, the file stays closed and GetFrames idles.
void FileFrameSource::StartBuffering(const std::atomic<bool>*) {
    if (_file == nullptr) {
        // a file that could not be opened, or a replay that ended: a new replay
        if (!Open()) return;
        _completionSignalled = false;
    }
    if (fseeko(_file, static_cast<off_t>(_startOffset), SEEK_SET) != 0) {
        _lastError = "File open failure: " + std::to_string(errno);
        Close();
    }
}

// Closing the file makes later GetFrames calls take the idle path, so the end is reported as an
// error once per replay.
void FileFrameSource::EndReplay(bool& error, ReturnStatus& status) {
    Close();
    error = true;
    status = Status::kPlaybackEndOfFile;
    if (!_completionSignalled) {
        _completionSignalled = true;
        if (_host != nullptr) _host->SignalPlaybackCompleted();
    }
}

IFrame* FileFrameSource::GetFrames(bool& error, ReturnStatus& status, tDataTransferEvent_FrameReadError) {
    if (_file == nullptr) {
        std::this_thread::sleep_for(kIdlePause);
        return &_batch;
    }
    ++_passes;
    _batch.SetDataValid(false);
    const off_t where = ftello(_file);
    const std::uint64_t position = where > 0 ? static_cast<std::uint64_t>(where) : 0;
    UpdateCompletedPercentage(position);
    // Tested before the read, so a batch that begins at or before the stop offset is still read in
    // full. With batches of 50 frames from frame 1 and a stop at frame 76, the batch at 51 runs
    // through frame 100 and the pass at 101 ends or rewinds.
    if (position > _stopOffset) {
        if (!_parameters.loop) {
            EndReplay(error, status);
            return &_batch;
        }
        fseeko(_file, static_cast<off_t>(_startOffset), SEEK_SET);
    }

    const std::uint32_t capacity = _batch.GetFrameCapacity();
    const std::size_t wanted = static_cast<std::size_t>(capacity) * kFrameBytes;
    const std::size_t got = std::fread(_batch.Payload(), 1, wanted, _file);
    const auto whole = static_cast<std::uint32_t>(got / kFrameBytes);
    // Whole frames read before the end of the file are still delivered below, even when this same
    // call ends the replay; a trailing partial frame is not counted in the batch.
    if (got < wanted) {
        if (std::feof(_file)) {
            if (_parameters.loop) {
                std::clearerr(_file);
                fseeko(_file, static_cast<off_t>(_startOffset), SEEK_SET);
            } else {
                EndReplay(error, status);
            }
        } else if (whole * kFrameBytes != got) {
            // a read error inside a frame: go on from the frame boundary next time
            std::clearerr(_file);
            fseeko(_file, static_cast<off_t>(position + static_cast<std::uint64_t>(whole) * kFrameBytes), SEEK_SET);
        }
    }
    _bytesRead += got;
    _framesRead += whole;
    if (whole > 0) {
        _batch.SetFrameCount(whole);
        _batch.SetDataValid(true);
    } else {
        std::this_thread::sleep_for(kIdlePause);
    }
    return &_batch;
}

// The flag has to be cleared here because GetFrames returns the same batch untouched once the file
// is closed, and the last frames would otherwise look new again.
void FileFrameSource::ReleaseFrames(IFrame* frame, bool&, ReturnStatus&, tDataTransferEvent_FrameReadError) {
    if (frame != nullptr) frame->SetDataValid(false);
}

void FileFrameSource::FastForward() {
    if (_skipCount == 0 || _file == nullptr) return;
    const off_t where = ftello(_file);
    // Both steps saturate instead of wrapping: first the product in 64 bits, then the sum,
    // compared by subtraction so that it cannot overflow off_t.
    const std::uint64_t jump = _skipCount > std::numeric_limits<std::uint64_t>::max() / kFrameBytes
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : _skipCount * kFrameBytes;
    const std::uint64_t base = where > 0 ? static_cast<std::uint64_t>(where) : 0;
    const std::uint64_t target = jump > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - base
                                     ? static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())
                                     : base + jump;
    // beyond the end the next read finds the end of the file
    if (target > _size || fseeko(_file, static_cast<off_t>(target), SEEK_SET) != 0) {
        fseeko(_file, 0, SEEK_END);
    }
}

// The thread is woken only when the whole percentage changes; fractions are cut off, so 999 of
// 1000 bytes is 99. An empty size gives 0 instead of a division by zero.
void FileFrameSource::UpdateCompletedPercentage(std::uint64_t position) {
    const int percent = _size == 0 ? 0 : static_cast<int>(100.0 * static_cast<double>(position) / static_cast<double>(_size));
    if (percent == _percent.load()) return;
    _percent = percent;
    {
        std::lock_guard lock(_mutex);
        _changed = true;
    }
    _wake.notify_all();
}

void FileFrameSource::PositionThread() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _changed; });
        // Cleared before the lock is released, so a change that arrives during the callback sets
        // it again and leads to another report.
        _changed = false;
        if (_stop) return;
        // The callback runs without the lock; otherwise UpdateCompletedPercentage would block the
        // reading thread for as long as the host's code takes.
        lock.unlock();
        if (_host != nullptr) {
            if (ProducerHost::PlaybackPositionCallback callback = _host->GetPlaybackPositionCallback()) {
                CallHostCallback(callback, _percent.load());
            }
        }
        lock.lock();
        // at most one call per pause; changes meanwhile are reported together, with the latest
        if (_wake.wait_for(lock, kPositionPause, [this] { return _stop; })) return;
    }
}

}  // namespace OXV_API
