// The device object's persistence-spectrum (GLQ) operations: switching the GLQ consumer on and
// off, the engine's settings at the instrument's fixed 112 MS/s, the frame buffer handed to the
// host and the data-ready wait.

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "device/DataManager.h"

namespace OXV_API {

namespace {
// Used wherever the caller gives no sample rate: by the shorter GLQ_SetParameters and by
// GLQ_FindRBWRange. Both have to use the same rate, or the range offered would not fit the
// settings applied.
constexpr double kGLQSampleRate = 112e6;
constexpr double kMaxRbw = 5e6;
// The longest a ready frame goes unnoticed is about this pause plus the scheduler's delay. A
// shorter one costs more processor time in the wait loop.
constexpr auto kReadyPoll = std::chrono::microseconds(100);
}  // namespace

ReturnStatus cDataManager::SetGLQEnabled(bool on) {
    if (on) {
        // spectra of the caller's settings: what an operation moved is applied first
        if (const ReturnStatus owed = ApplyOwedSettings(); owed != Status::kOk) return owed;
        // The consumer gets a plain pointer while the engine stays owned by this object, so the
        // engine must not be replaced or destroyed before EndGLQ. If the owed settings could not
        // be applied, this line is not reached and the consumer keeps its previous state.
        _glqConsumer->StartGLQ(_glqProcessing.get());
    } else {
        _glqConsumer->EndGLQ();
    }
    return Status::kOk;
}

ReturnStatus cDataManager::GetGLQEnabled(bool* on) {
    if (on == nullptr) return Status::kParameterError;
    *on = _glqConsumer->GetGLQEnabled();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_InitTimeStampTicksPerSecond(double ticksPerSecond) {
    _glqProcessing->InitTimeStampTicksPerSecond(ticksPerSecond);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_SetParameters(double span, double rbw, int bitmapWidth, int tracePtsPerPixel,
                                             GLQVerticalUnit unit, double top, double bottom, bool infinitePersistence,
                                             double persistenceTime, bool onlyTriggeredFrames) {
    // Without a centre frequency argument this picks the engine's shorter overload. Callers whose
    // data has another rate, or who need to give the centre, use the longer version below.
    _glqProcessing->SetParameters(kGLQSampleRate, span, rbw, bitmapWidth, tracePtsPerPixel, unit, top, bottom,
                                  infinitePersistence, persistenceTime, onlyTriggeredFrames);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_SetParameters(double sampleRate, double span, double rbw, double fcenter,
                                             int bitmapWidth, int tracePtsPerPixel, GLQVerticalUnit unit, double top,
                                             double bottom, bool infinitePersistence, double persistenceTime,
                                             bool onlyTriggeredFrames) {
    _glqProcessing->SetParameters(sampleRate, span, rbw, fcenter, bitmapWidth, tracePtsPerPixel, unit, top, bottom,
                                  infinitePersistence, persistenceTime, onlyTriggeredFrames);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_SetSpectrumTraceType(int trace, GLQTraceType type) {
    _glqProcessing->SetSpectrumTraceType(trace, type);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_Configure(bool spectrum, bool spectrogram) {
    // Switching both displays off needs no retune, so that case goes straight to the engine.
    if (spectrum || spectrogram) {
        // One retune to the frequency in force: the engine must report spectra at the digital
        // IF the hardware now uses. The cache would skip an unchanged frequency, so it is
        // marked owed first.
        double freq = 0.0;
        GetCenterFreq(&freq);
        if (_hw) {
            // Must come before SetCenterFreq, otherwise the call is skipped, as the frequency
            // handed in is the one already in force. In simulation the recorded IF centre goes
            // along; with real hardware -1.0 is passed in its place.
            MarkCentreOwed();
            SetCenterFreq(freq, false, _simulation ? _recordedIFCenterFreq : -1.0);
        }
    }
    // Comes after the retune, so the engine is configured with the digital IF already settled. The
    // two flags are kept for this object's own use and follow the engine's state only as long as
    // Configure is called from here.
    _glqProcessing->Configure(spectrum, spectrogram);
    _glqSpectrumEnabled = spectrum;
    _glqSpectrogramEnabled = spectrogram;
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSettings(int& numTdPts, int& fftPerFrame, float& decayFactor, double& actualRbw) {
    _glqProcessing->GetSettings(numTdPts, fftPerFrame, decayFactor, actualRbw);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSettings(int& numTdPts, int& numFdPts, int& fftPerFrame, double& fftInterval,
                                           DSPL::GLQProcessing::AcqIntervalTypes& intervalType, float& decayFactor,
                                           double& actualRbw, int& bitmapWidth, int& bitmapHeight, int& traceLength,
                                           bool& spectrumEnabled, bool& sogramEnabled) {
    _glqProcessing->GetSettings(numTdPts, numFdPts, fftPerFrame, fftInterval, intervalType, decayFactor, actualRbw,
                                bitmapWidth, bitmapHeight, traceLength, spectrumEnabled, sogramEnabled);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_FindRBWRange(double span, double& minRbw, double& maxRbw) {
    _glqProcessing->FindRBWRange(kGLQSampleRate, span, minRbw, maxRbw);
    // Only the upper limit is capped. If the engine allows 8 MHz the caller sees 5 MHz, while 3
    // MHz stays 3 MHz. The lower limit passes unchanged.
    maxRbw = std::min(maxRbw, kMaxRbw);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_ResetGLQ() {
    _glqProcessing->ResetGLQ();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_UpdateSignalPathGainFlatness(double gain, const double* table, int n) {
    // A null table is refused even when n is 0. With a valid pointer and n 0 the engine receives
    // an empty vector.
    if (table == nullptr || n < 0) return Status::kParameterError;
    // The values are copied into the engine's own vector type, so the caller's table is not
    // referred to by this vector and only has to hold n entries during the call.
    DSPL::VecReal64 flatness(n);
    for (int i = 0; i < n; ++i) flatness[i] = table[i];
    _glqProcessing->UpdateSignalPathGainFlatness(gain, flatness);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetDynamicFFtInterval(double& interval) {
    interval = _glqProcessing->GetDynamicFFtInterval();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetFrameInfo(std::int64_t& frames, std::int64_t& ffts) {
    // Locals of the engine's integer type are needed because GetFrameInfo writes through
    // references, and a reference cannot bind to a different 64-bit type even if the size is
    // equal.
    DSPL::Int64 f = 0, n = 0;
    _glqProcessing->GetFrameInfo(f, n);
    frames = f;
    ffts = n;
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_SetSogramParameters(double lineTime, double timeResolution, double top, double bottom) {
    _glqProcessing->SetSogramParameters(lineTime, timeResolution, top, bottom);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_SetSogramTraceType(GLQTraceType type) {
    _glqProcessing->SetSogramTraceType(type);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramSettings(int& width, int& lines, int& fftPerHiResLine,
                                                 int& hiResLinesPerBitmapLine, int& ptsPerPixel, double& hiResLineTime,
                                                 double& bitmapLineTime) {
    _glqProcessing->GetSogramSettings(width, lines, fftPerHiResLine, hiResLinesPerBitmapLine, ptsPerPixel,
                                      hiResLineTime, bitmapLineTime);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramNumFFtInLatestBitmapLine(int& count) {
    count = _glqProcessing->GetSogramNumFFtInLatestBitmapLine();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramHiResLineCount(int& count) {
    count = _glqProcessing->GetSogramHiResLineCount();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramHiResLineCountWithLatestFrame(int& count) {
    count = _glqProcessing->GetSogramHiResLineCountWithLatestFrame();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramNumFFtInLatestHiResLine(int& count) {
    count = _glqProcessing->GetSogramNumFFtInLatestHiResLine();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramHiResLineTriggered(bool& triggered, int line) {
    triggered = _glqProcessing->GetSogramHiResLineTriggered(line);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramHiResLineTimestamp(double& timestamp, int line) {
    timestamp = _glqProcessing->GetSogramHiResLineTimestamp(line);
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetSogramHiResLine(std::int16_t* dst, int& count, int line, double& scale,
                                                  int pointCount, int start) {
    // A null `dst` is accepted only when no points are asked for, which lets a caller fetch the
    // scale of a line alone.
    if (pointCount < 0 || (dst == nullptr && pointCount > 0)) return Status::kParameterError;
    DSPL::VecInt16 points;
    _glqProcessing->GetSogramHiResLine(points, line, scale, pointCount, start);
    // never more than the caller's buffer holds
    const int n = std::min(points.GetSize(), pointCount);
    for (int i = 0; i < n; ++i) dst[i] = points[i];
    // Tells the caller how many entries of `dst` are valid, which can be fewer than requested:
    // asking for 800 points of a line that yields 512 gives 512, and the rest of `dst` is left
    // untouched.
    count = n;
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_GetFrameBuffer(GLQ_FrameBuffer* out) {
    if (out == nullptr) return Status::kParameterError;
    // The record belongs to the reader only while the engine has handed it over; before the
    // first frame (or while the engine writes the next) nothing in it may be read.
    if (!_glqProcessing->IsFrameBufferAvailable()) return Status::kDataNotReady;
    const DSPL::GLQFrameBuffer& fb = *_glqProcessing->GetFrameBuffer();
    // Three is the size of the pointer array filled below. A count of 5 becomes 3 and a negative
    // one becomes 0, so the loops stay inside both arrays.
    const int traces = std::clamp(fb.numSpectrumTraces, 0, 3);
    // Every size is checked before the first write to `out`, so a kDataNotReady answer leaves the
    // caller's record exactly as it was. A display that is off is not checked, since its buffers
    // may never have been sized.
    if (fb.spectrumEnabled) {
        if (fb.spectrumBitmapSize < 0 || fb.spectrumBitmap.GetSize() < fb.spectrumBitmapSize) return Status::kDataNotReady;
        for (int i = 0; i < traces; ++i) {
            if (fb.spectrumTraces[i].GetSize() < fb.spectrumTraceLength) return Status::kDataNotReady;
        }
    }
    if (fb.spectrogramEnabled) {
        // An empty bitmap may have a null pointer; the pointer and the capacity matter only when
        // there are bytes to read.
        if (fb.sogramBitmapSize > 0 && (fb.sogramBitmap == nullptr || fb.sogramBitmapCapacity < fb.sogramBitmapSize)) {
            return Status::kDataNotReady;
        }
        if (fb.sogramBitmapTimeStamp.GetSize() < fb.sogramBitmapNumValidLines ||
            fb.sogramBitmapContainTrigger.GetSize() < fb.sogramBitmapNumValidLines) {
            return Status::kDataNotReady;
        }
    }
    // Numbers are copied, but the bitmaps, traces and line arrays are handed out as pointers into
    // the engine's record. They are good only until GLQ_FinishFrameBuffer, so the host must read
    // or copy them before that call.
    out->fftPerFrame = fb.fftPerFrame;
    out->fftCount = fb.fftCount;
    out->frameCount = fb.frameCount;
    out->timestamp = fb.timeStamp;
    out->acqDataStatus = fb.acqDataStatus;
    out->minSignalDuration = fb.minSigDuration;
    out->minSignalDurationOutOfRange = fb.minSigDurOutOfRange;
    out->spectrumBitmapWidth = fb.spectrumBitmapWidth;
    out->spectrumBitmapHeight = fb.spectrumBitmapHeight;
    out->spectrumBitmapSize = fb.spectrumBitmapSize;
    out->spectrumTraceLength = fb.spectrumTraceLength;
    out->numSpectrumTraces = traces;
    out->spectrumEnabled = fb.spectrumEnabled;
    out->spectrogramEnabled = fb.spectrogramEnabled;
    out->spectrumBitmap = fb.spectrumBitmap.GetSize() > 0 ? fb.spectrumBitmap.GetPtr(0) : nullptr;
    for (int i = 0; i < 3; ++i) {
        // The pointers are kept in a member so that they outlast this call; the next call
        // overwrites them. Entries beyond the trace count are set to null: with 2 traces, entry 2
        // is null.
        _spectrumTracePointers[i] =
            i < traces && fb.spectrumTraces[i].GetSize() > 0 ? fb.spectrumTraces[i].GetPtr(0) : nullptr;
    }
    out->spectrumTraces = _spectrumTracePointers;
    // With the spectrogram off, the sogram fields of `out` are not touched and may hold values of
    // an earlier frame. Readers must look at `spectrogramEnabled` first.
    if (fb.spectrogramEnabled) {
        out->sogramBitmapWidth = fb.sogramBitmapWidth;
        out->sogramBitmapHeight = fb.sogramBitmapHeight;
        out->sogramBitmapSize = fb.sogramBitmapSize;
        out->sogramBitmapNumValidLines = fb.sogramBitmapNumValidLines;
        out->sogramBitmap = fb.sogramBitmap;
        out->sogramBitmapTimestampArray =
            fb.sogramBitmapTimeStamp.GetSize() > 0 ? fb.sogramBitmapTimeStamp.GetPtr(0) : nullptr;
        out->sogramBitmapContainTriggerArray =
            fb.sogramBitmapContainTrigger.GetSize() > 0 ? fb.sogramBitmapContainTrigger.GetPtr(0) : nullptr;
    }
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_FinishFrameBuffer() {
    // Ends the reader's turn: the engine may write the next frame into the record, so pointers
    // obtained from GLQ_GetFrameBuffer must no longer be used. Call it once per frame taken, after
    // the last access.
    _glqProcessing->FinishFrameBuffer();
    return Status::kOk;
}

ReturnStatus cDataManager::GLQ_IsFrameBufferAvailable(bool& available) {
    if (_simulation) {
        // a replayed file may change its sample scaling: the flatness follows it once
        _totalPathGain = _usb->GetSimPathGain();
        // The gain is compared with the one last sent, so polling this method often costs one
        // comparison and the flatness is rebuilt only after a change. The new gain is remembered
        // at once, which keeps the next poll from repeating the work.
        if (_totalPathGain != _glqFlatnessPathGain) {
            _glqFlatnessPathGain = _totalPathGain;
            DSPL::Int32 numTdPts = 0, numFdPts = 0, fftPerFrame = 0, bitmapWidth = 0, bitmapHeight = 0,
                        traceLength = 0;
            DSPL::Real64 fftInterval = 0.0, actualRbw = 0.0;
            DSPL::GLQProcessing::AcqIntervalTypes intervalType{};
            DSPL::Real32 decay = 0.0f;
            bool spectrumOn = false, sogramOn = false;
            // Called for the trace length alone, but the engine's long overload fills everything
            // through references, hence the other locals.
            _glqProcessing->GetSettings(numTdPts, numFdPts, fftPerFrame, fftInterval, intervalType, decay, actualRbw,
                                        bitmapWidth, bitmapHeight, traceLength, spectrumOn, sogramOn);
            DSPL::VecReal64 correction;
            ChannelCorrectionBase* dsp = _calibration ? _calibration->GetCurrentChannelCorrectionDsp() : nullptr;
            // The order of the tests matters: the correction is fetched only when a channel
            // correction exists and is enabled, and its size is looked at only after a successful
            // fetch. Any miss falls back to a factor of 1.0 at each point, which changes nothing.
            // A trace length of 801 with 1024 factors, for example, gives 801 ones.
            if (dsp == nullptr || !dsp->IsChannelResponseCorrectionEnabled() ||
                dsp->GetTraceCorrectionFactor(correction) != Status::kOk || correction.GetSize() != traceLength) {
                correction.Resize(traceLength);
                for (DSPL::Int32 i = 0; i < traceLength; ++i) correction[i] = 1.0;
            }
            _glqProcessing->UpdateSignalPathGainFlatness(_totalPathGain, correction);
        }
    }
    available = _glqProcessing->IsFrameBufferAvailable();
    return Status::kOk;
}

ReturnStatus cDataManager::WaitForGLQDataReady(int timeoutMs, bool* ready) {
    if (ready == nullptr) return Status::kParameterError;
    const auto start = std::chrono::steady_clock::now();
    bool isReady = false;
    ReturnStatus code = Status::kOk;
    for (;;) {
        // Polled before the time is looked at, so a timeout of 0 or less makes one check and
        // returns without sleeping.
        isReady = _glqConsumer->GLQFrameReady();
        code = _glqConsumer->GetErrorCode();
        if (isReady || timeoutMs <= 0) break;
        // Measured on the steady clock, so setting the system time does not stretch or shorten the
        // wait. The cast drops fractions: after 4.9 ms the value is 4, and a 5 ms timeout keeps
        // waiting.
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsedMs >= timeoutMs) break;
        wait::Sleep(kReadyPoll);
    }
    *ready = isReady;
    // Running out of time is not an error of its own: the caller gets `*ready` false together with
    // the consumer's code from the last poll, and must look at both.
    return code;
}

}  // namespace OXV_API
