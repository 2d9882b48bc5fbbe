// The GLQ_ functions: the persistence spectrum through the device object's GLQ operations.

#include <cmath>

#include "api/Boundary.h"
#include "oxv/GLQ.h"

namespace {
using OXV_API::cDataManager;
using OXV_API::RunGated;
namespace Status = OXV_API::Status;
using GLQ = DSPL::GLQProcessing;

// False for NaN and for both infinities. The setters use it to turn such values away before they
// reach the device object.
bool Finite(double v) { return std::isfinite(v); }
// Relies on the order of the public enum: TraceTypeAverage must stay the lowest accepted value and
// TraceTypeMinHold the highest, with valid types in between.
bool IsTraceType(TraceType t) { return t >= TraceTypeAverage && t <= TraceTypeMinHold; }
}  // namespace

ReturnStatus GLQ_SetEnable(bool enable) {
    return RunGated([&](cDataManager& dm) { return dm.SetGLQEnabled(enable); });
}
// The parameters are listed twice, once with types and once as bare names, so a change to the
// signature of GLQ_SetEnable has to be made in both lists.
OXV_TWIN(ReturnStatus, SetGLQEnabled, GLQ_SetEnable, (bool enable), (enable))

ReturnStatus GLQ_GetEnable(bool* enable) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The pointer is tested inside the gated body, so a refusal by the gate is reported ahead
        // of a parameter error.
        if (enable == nullptr) return Status::kParameterError;
        return dm.GetGLQEnabled(enable);
    });
}
OXV_TWIN(ReturnStatus, GetGLQEnabled, GLQ_GetEnable, (bool* enable), (enable))

ReturnStatus GLQ_SetParameters(double span, double rbw, int bitmapWidth, int tracePtsPerPixel,
                               VerticalUnitType verticalUnit, double verticalTop, double verticalBottom,
                               bool infinitePersistence, double persistenceTimeSec, bool showOnlyTrigFrames) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Checks that the five doubles are finite and that the unit lies within the range of the
        // GLQ enum. The bitmap width, the points per pixel and the order of top and bottom are
        // passed on without a check here.
        if (!Finite(span) || !Finite(rbw) || !Finite(verticalTop) || !Finite(verticalBottom) ||
            !Finite(persistenceTimeSec) || verticalUnit < GLQ::VerticalUnitdBm || verticalUnit > GLQ::VerticalUnitAmp)
            return Status::kParameterError;
        // The unit is converted by its number alone, so the public enum and GLQ::VerticalUnitType
        // have to keep the same numbering.
        return dm.GLQ_SetParameters(span, rbw, bitmapWidth, tracePtsPerPixel,
                                    static_cast<GLQ::VerticalUnitType>(verticalUnit), verticalTop, verticalBottom,
                                    infinitePersistence, persistenceTimeSec, showOnlyTrigFrames);
    });
}

ReturnStatus GLQ_SetSpectrumTraceType(int trace, TraceType traceType) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Valid trace indexes run from 0 to kNumTraces - 1. The cast in the next step keeps the
        // number, so both trace type enums must agree on their values.
        if (trace < 0 || trace >= GLQ::kNumTraces || !IsTraceType(traceType)) return Status::kParameterError;
        return dm.GLQ_SetSpectrumTraceType(trace, static_cast<GLQ::TraceType>(traceType));
    });
}

ReturnStatus GLQ_Configure(bool enableSpectrum, bool enableSpectrogram) {
    // Both switches travel in one call, so a caller who wants to change one must also pass the
    // wanted state of the other.
    return RunGated([&](cDataManager& dm) { return dm.GLQ_Configure(enableSpectrum, enableSpectrogram); });
}

ReturnStatus GLQ_GetSettings(GLQ_SettingsInfo* settings) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (settings == nullptr) return Status::kParameterError;
        // The device object fills twelve values through references, while the public structure
        // takes seven of them. The point counts, the FFTs per frame and the interval with its type
        // are dropped here.
        int numTdPts = 0, numFdPts = 0, fftPerFrame = 0, width = 0, height = 0, traceLength = 0;
        double interval = 0.0, rbw = 0.0;
        GLQ::AcqIntervalTypes intervalType{};
        float decay = 0.0f;
        bool spectrum = false, sogram = false;
        const ReturnStatus status = dm.GLQ_GetSettings(numTdPts, numFdPts, fftPerFrame, interval, intervalType, decay,
                                                       rbw, width, height, traceLength, spectrum, sogram);
        // The structure is written only after this test, so on a failure the caller's earlier
        // contents stay as they were.
        if (status != Status::kOk) return status;
        settings->spectrumEnabled = spectrum;
        settings->spectrogramEnabled = sogram;
        settings->bitmapWidth = width;
        settings->bitmapHeight = height;
        settings->traceLength = traceLength;
        settings->decayFactor = decay;
        settings->actualRBW = rbw;
        return Status::kOk;
    });
}

ReturnStatus GLQ_GetRBWRange(double span, double* minRBW, double* maxRBW) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // The pointers are dereferenced into references below, so null must be caught first. A
        // span of zero or less is refused along with NaN and infinity.
        if (OXV_API::AnyNull(minRBW, maxRBW) || !Finite(span) || !(span > 0.0)) return Status::kParameterError;
        return dm.GLQ_FindRBWRange(span, *minRBW, *maxRBW);
    });
}
OXV_TWIN(ReturnStatus, GLQ_FindRBWRange, GLQ_GetRBWRange, (double span, double* minRBW, double* maxRBW),
         (span, minRBW, maxRBW))

ReturnStatus GLQ_Reset() {
    return RunGated([](cDataManager& dm) { return dm.GLQ_ResetGLQ(); });
}
OXV_TWIN(ReturnStatus, GLQ_ResetGLQ, GLQ_Reset, (), ())

ReturnStatus GLQ_GetFrameInfo(int64_t* frameCount, int64_t* fftCount) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Both outputs are required. A caller interested in one count still has to supply a place
        // for the other.
        if (OXV_API::AnyNull(frameCount, fftCount)) return Status::kParameterError;
        return dm.GLQ_GetFrameInfo(*frameCount, *fftCount);
    });
}

ReturnStatus GLQ_SetSogramParameters(double timePerBitmapLine, double timeResolution, double powerMax,
                                     double powerMin) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Only finiteness is tested here. Zero or negative times and the relation of powerMax to
        // powerMin are left to the device object's answer.
        if (!Finite(timePerBitmapLine) || !Finite(timeResolution) || !Finite(powerMax) || !Finite(powerMin))
            return Status::kParameterError;
        return dm.GLQ_SetSogramParameters(timePerBitmapLine, timeResolution, powerMax, powerMin);
    });
}

ReturnStatus GLQ_SetSogramTraceType(TraceType traceType) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // Narrower than IsTraceType, which lets through the whole range up to TraceTypeMinHold: a
        // spectrogram line takes average, max or min and refuses the other types.
        if (traceType != TraceTypeAverage && traceType != TraceTypeMax && traceType != TraceTypeMin)
            return Status::kParameterError;
        return dm.GLQ_SetSogramTraceType(static_cast<GLQ::TraceType>(traceType));
    });
}

ReturnStatus GLQ_GetSogramSettings(GLQ_SogramSettingsInfo* settings) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (settings == nullptr) return Status::kParameterError;
        // Seven values come back and four are published. The FFTs per line, the lines per bitmap
        // line and the points per pixel have no field filled here.
        int width = 0, lines = 0, fftPerLine = 0, linesPerBitmapLine = 0, ptsPerPixel = 0;
        double lineTime = 0.0, bitmapLineTime = 0.0;
        const ReturnStatus status = dm.GLQ_GetSogramSettings(width, lines, fftPerLine, linesPerBitmapLine,
                                                             ptsPerPixel, lineTime, bitmapLineTime);
        if (status != Status::kOk) return status;
        // The line count of the bitmap is published as its height, and the structure is touched
        // only once the query has succeeded.
        settings->bitmapWidth = width;
        settings->bitmapHeight = lines;
        settings->sogramTraceLineTime = lineTime;
        settings->sogramBitmapLineTime = bitmapLineTime;
        return Status::kOk;
    });
}

ReturnStatus GLQ_GetSogramHiResLineCount(int* lineCount) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (lineCount == nullptr) return Status::kParameterError;
        return dm.GLQ_GetSogramHiResLineCount(*lineCount);
    });
}

ReturnStatus GLQ_GetSogramHiResLineCountLatest(int* lineCount) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (lineCount == nullptr) return Status::kParameterError;
        // Differs from GLQ_GetSogramHiResLineCount in the device operation it calls, the one that
        // takes the latest frame into account.
        return dm.GLQ_GetSogramHiResLineCountWithLatestFrame(*lineCount);
    });
}

ReturnStatus GLQ_GetSogramHiResLineTriggered(bool* triggered, int lineIndex) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (triggered == nullptr) return Status::kParameterError;
        // The output comes first and the index second, as in the exported signature. The index is
        // not range-checked here, so the status of the device object is the answer for a bad one.
        return dm.GLQ_GetSogramHiResLineTriggered(*triggered, lineIndex);
    });
}

ReturnStatus GLQ_GetSogramHiResLineTimestamp(double* timestamp, int lineIndex) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (timestamp == nullptr) return Status::kParameterError;
        return dm.GLQ_GetSogramHiResLineTimestamp(*timestamp, lineIndex);
    });
}

ReturnStatus GLQ_GetSogramHiResLine(int16_t* lineData, int* dataLength, int lineIndex, double* scale, int firstPoint,
                                    int numPoints) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // A numPoints of 0 passes this test; only negative values are refused. The upper bounds of
        // the index and of the point range are not tested at this level.
        if (OXV_API::AnyNull(lineData, dataLength, scale) || firstPoint < 0 || numPoints < 0)
            return Status::kParameterError;
        // The device operation takes the count before the first point, the reverse of the exported
        // order. Both are int, so the compiler would not notice a swap.
        return dm.GLQ_GetSogramHiResLine(lineData, *dataLength, lineIndex, *scale, numPoints, firstPoint);
    });
}

ReturnStatus GLQ_GetFrameBuffer(GLQ_FrameBuffer* frameBuffer) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (frameBuffer == nullptr) return Status::kParameterError;
        // The structure is passed as a pointer and filled by the device object, so nothing is
        // copied or cleared here, on success or on failure.
        return dm.GLQ_GetFrameBuffer(frameBuffer);
    });
}

ReturnStatus GLQ_FinishFrameBuffer() {
    return RunGated([](cDataManager& dm) { return dm.GLQ_FinishFrameBuffer(); });
}

ReturnStatus GLQ_IsFrameBufferAvailable(bool* available) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (available == nullptr) return Status::kParameterError;
        return dm.GLQ_IsFrameBufferAvailable(*available);
    });
}

ReturnStatus GLQ_WaitForDataReady(int timeoutMsec, bool* ready) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (ready == nullptr) return Status::kParameterError;
        // The timeout goes through as given, zero and negative values included. The status and the
        // ready flag are separate answers, so a caller has to look at both.
        return dm.WaitForGLQDataReady(timeoutMsec, ready);
    });
}
OXV_TWIN(ReturnStatus, WaitForGLQDataReady, GLQ_WaitForDataReady, (int timeoutMsec, bool* ready), (timeoutMsec, ready))
