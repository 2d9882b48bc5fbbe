// GLQProcessing: the exported self test and the timing and print-out runs.

#include <cmath>
#include <cstdio>

#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/DSPLTimer.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace DSPL {

namespace {

// Feeds synthetic blocks through a GLQProcessing engine, either to check one known frame against
// fixed numbers or to time and print the results. Engine runs share one order: store the
// parameters, Configure, read back the planned block length and blocks per frame, then Apply
// blocks of exactly that length, since Apply refuses others. The self test builds its own engine
// and reports to the recorder, whereas the timing runs replan the engine they are called on and so
// discard its earlier outputs. The unit conversion timing needs no engine.
constexpr const char* kGroup = "GLQProcessing";

// Figures of the running plan, not of the stored parameters, so a copy goes stale at the next
// Configure.
struct Settings {
    Int32 numTdPts = 0, numFdPts = 0, fftPerFrame = 0, width = 0, height = 0, traceLength = 0;
    Real64 interval = 0.0, rbw = 0.0;
    GLQProcessing::AcqIntervalTypes type = GLQProcessing::AcqIntervalBlockLimited;
    Real32 decay = 0.0f;
    bool spectrumOn = false, sogramOn = false;
};

Settings ReadSettings(const GLQProcessing& glq) {
    Settings s;
    glq.GetSettings(s.numTdPts, s.numFdPts, s.fftPerFrame, s.interval, s.type, s.decay, s.rbw, s.width, s.height,
                    s.traceLength, s.spectrumOn, s.sogramOn);
    return s;
}

// Spectrum set-up shared by the timing runs, without the final Configure.
void SetupSpectrumParameters(GLQProcessing& glq, double fs, double span, double rbw, double fc, int width, int tppbp,
                             double top, double bottom, GLQProcessing::VerticalUnitType unit) {
    // The setters only store, so nothing here acts until the caller runs Configure. Unit gain and
    // a flatness of ones leave the levels uncorrected, which the self test's expected 0.01 W
    // relies on.
    VecReal64 flatness;
    flatness.Set(1.0, 1000);
    glq.SetSignalPathGain(1.0);
    glq.SetFlatnessCorrection(flatness);
    glq.SetParameters(fs, span, rbw, fc, width, tppbp, unit, top, bottom, false, 10.0, false);
    // The self test expects maximum, minimum and average in exactly these slots.
    glq.SetSpectrumTraceType(0, GLQProcessing::TraceMax);
    glq.SetSpectrumTraceType(1, GLQProcessing::TraceMin);
    glq.SetSpectrumTraceType(2, GLQProcessing::TraceAverage);
}

// The tolerance is absolute, in watts: near the expected 0.01 W it is 0.09 %, or about 0.004 dB. A
// NaN compares false and so fails the check.
bool Near(Real32 a, Real32 b) { return std::fabs(a - b) <= 9e-6f; }

}  // namespace

bool GLQProcessing::UnitTest(UnitTestRecorder& recorder) { return UnitTestGLQSpectrum(recorder); }

void GLQProcessing::UnitTestSetup(GLQProcessing& glq, double sampFreq, double span, double rbw, double fcenter,
                                  int bitmapWidth, int tracePtsPerPixel, double top, double bottom,
                                  VerticalUnitType unit) {
    SetupSpectrumParameters(glq, sampFreq, span, rbw, fcenter, bitmapWidth, tracePtsPerPixel, top, bottom, unit);
    // Planning comes last because it picks up the stored values; it also resets the outputs, so
    // frame counting starts afresh.
    glq.Configure(true, false);
}

bool GLQProcessing::UnitTestGLQSpectrum(UnitTestRecorder& recorder) {
    std::unique_ptr<GLQProcessing> glq(new GLQProcessing());
    UnitTestSetup(*glq, 112e6, 40e6, 400e3, 38e6, 801, 1, 20, -120, VerticalUnitdBm);
    const Settings s = ReadSettings(*glq);

    // A tone at a quarter of the sample rate (28 MHz): 0, 1, ~0, -1, ...
    VecReal32 input(s.numTdPts), work;
    // Taking i modulo 4 first keeps the phase small, so single precision yields the same four
    // values throughout the block.
    for (Int32 i = 0; i < s.numTdPts; ++i) input[i] = std::sin(static_cast<Real32>(i % 4) * 6.2831855f * 0.25f);
    input[0] = 0.0f;
    for (Int32 f = 0; f < s.fftPerFrame; ++f) {
        // Apply windows its block in place, so each call needs a fresh copy; passing the same one
        // again would window it twice.
        work = input;
        glq->Apply(work);
    }

    // Each exit leaves a single record: the first failed check, or the pass at the end.
    auto fail = [&](const char* text) {
        recorder.AddTestRecord(kGroup, text, false);
        return false;
    };
    if (!glq->IsFrameAvailable()) return fail("invalid frame available");

    Int64 frames = 0, ffts = 0;
    glq->GetFrameInfo(frames, ffts);
    VecReal32 bitmap, trace[kNumTraces];
    bool ok = glq->GetSpectrumBitmap(bitmap);
    // The getter stands left of && so that the remaining traces are still fetched after a failure.
    for (Int32 t = 0; t < kNumTraces; ++t) ok = glq->GetSpectrumTrace(t, trace[t]) && ok;
    if (!ok || ffts != s.fftPerFrame || frames != 1) return fail("invalid GetFrameInfo");

    // The span runs from 18 to 58 MHz over 801 columns, 50 kHz apart, so 28 MHz falls in column
    // 200. With the default 201 rows, 20 to -120 dBm gives 0.7 dB per row, and 10 dBm lies 10 /
    // 0.7 = 14.3 rows below the top, in row 14. Each block of this first frame must hit that cell
    // once.
    if (bitmap.GetSize() != s.width * s.height || bitmap[14 * s.width + 200] != static_cast<Real32>(s.fftPerFrame)) {
        return fail("invalid spectrum bitmap");
    }
    // 0.01 W matches a sine of 1 V peak into 50 ohm. The minimum and average sit slightly lower,
    // as the transform's frequencies are dithered from block to block.
    if (!Near(trace[0][200], 0.01f) || !Near(trace[1][200], 0.009896628f) || !Near(trace[2][200], 0.009965068f)) {
        return fail("invalid spectrum trace");
    }
    recorder.AddTestRecord(kGroup, "GLQ Spectrum", true);
    return true;
}

// Runs the given number of frames and times only the reading of results. The index is a reference
// so that the stimulus continues across passes and the caller sees where it ended.
void GLQProcessing::RunTimedFrames(Int32 passes, Int64& index) {
    const Settings s = ReadSettings(*this);
    DSPLTimer timer;
    VecReal32 record, bitmap, trace;
    for (Int32 pass = 0; pass < passes; ++pass) {
        for (Int32 f = 0; f < s.fftPerFrame; ++f) {
            GetData(record, s.numTdPts, index++);
            Apply(record);
            if (!IsFrameAvailable()) continue;
            timer.StartTimer();
            GetSpectrumBitmap(bitmap);
            for (Int32 t = 0; t < kNumTraces; ++t) GetSpectrumTrace(t, trace);
            Int64 frames = 0, ffts = 0;
            GetFrameInfo(frames, ffts);
            const Real64 us = timer.GetElapsedTimeInUs();
            // Taken only now because the getters above lock the same non-recursive mutex
            // themselves; holding it around them would deadlock. The time is already measured, so
            // waiting here does not count.
            std::lock_guard<std::mutex> lock(m_mutex);
            AddProcTime(SlotGetFrame, us);
        }
    }
}

void GLQProcessing::TestProcessingTime(double sampFreq, double span, double rbw, double fcenter, int bitmapWidth,
                                       int tracePtsPerPixel) {
    UnitTestSetup(*this, sampFreq, span, rbw, fcenter, bitmapWidth, tracePtsPerPixel, 20, -120, VerticalUnitdBm);
    const Settings s = ReadSettings(*this);
    Int64 index = 0;
    RunTimedFrames(3, index);
    std::printf("\nSampling Freq: %g, Span: %g, RBW: %g", sampFreq, span, rbw);
    std::printf("\nFFT/frame: %d, FFT time: %g sec, Sample count: %d, Freq bins: %d", s.fftPerFrame, s.interval,
                s.numTdPts, s.numFdPts);
    std::printf("\nBitmap size: %d,%d", s.width, s.height);
    std::printf("\nTrace length: %d", s.traceLength);
    PrintProcTime();
    std::printf("\n");
}

void GLQProcessing::TestProcessingTime() {
    // A narrower RBW needs a longer block, so this loop scales the transform length, while the
    // next one holds the RBW and scales the trace points per column.
    for (double rbw : {400000.0, 300000.0, 40000.0, 4000.0, 1000.0}) TestProcessingTime(112e6, 40e6, rbw, 38e6, 801, 1);
    for (int tppbp : {1, 3, 5, 13}) TestProcessingTime(112e6, 40e6, 400000.0, 38e6, 801, tppbp);
}

void GLQProcessing::TestGLQBitmapProcessing() {
    Real64 low = 0.0, high = 0.0;
    FindRBWRange(112e6, 40e6, low, high);
    UnitTestSetup(*this, 112e6, 40e6, 400000.0, 38e6, 801, 1, 20, -120, VerticalUnitdBm);
    const Settings s = ReadSettings(*this);
    Int64 index = 0;
    RunTimedFrames(2, index);
    std::printf("\nSampling Freq: %g, Span: %g, RBW: %g", 112e6, 40e6, 400000.0);
    std::printf("\nFFT/frame: %d, # samples: %d, # freq bins: %d", s.fftPerFrame, s.numTdPts, s.numFdPts);
    std::printf("\nBitmap size: %d,%d", s.width, s.height);
    std::printf("\nTrace length: %d", s.traceLength);
    PrintProcTime();
}

void GLQProcessing::TestGLQSogramProcessing() {
    Real64 low = 0.0, high = 0.0;
    FindRBWRange(112e6, 40e6, low, high);
    SetupSpectrumParameters(*this, 112e6, 40e6, 400000.0, 38e6, 801, 1, 20, -120, VerticalUnitdBm);
    SetSogramParameters(0.001, 0.001, 9.9, -90.1);
    SetSogramTraceType(TraceMax);
    // Must follow the spectrogram setters and precede the reads below, as the blocks per
    // high-resolution line come from the plan.
    Configure(true, true);
    const Settings s = ReadSettings(*this);
    Int32 width = 0, lines = 0, fftPerHiResLine = 0, hiResPerBitmapLine = 0, ptsPerPixel = 0;
    Real64 hiResLineTime = 0.0, bitmapLineTime = 0.0;
    GetSogramSettings(width, lines, fftPerHiResLine, hiResPerBitmapLine, ptsPerPixel, hiResLineTime, bitmapLineTime);
    VecReal32 record;
    Int64 index = 0;
    for (Int32 rep = 0; rep < 20; ++rep) {
        // One pass supplies the blocks of one high-resolution line; printing after each block
        // shows the line as it builds up.
        for (Int32 i = 0; i < fftPerHiResLine; ++i) {
            GetDataSogram(record, s.numTdPts, index++);
            Apply(record);
            PrintSogramTraces();
        }
        PrintSogramBitmap();
    }
    PrintProcTime();
    PrintSogramBitmap();
}

void GLQProcessing::TestUnitConversionTiming() {
    constexpr Int32 kLength = 26700;
    std::printf("\nLength: %d", kLength);
    DSPLTimer timer;
    {
        VecReal32 in, out;
        // 0.0011 W is about 0.41 dBm, a positive power for which the logarithm in the dBm run is
        // defined.
        in.Set(0.0011f, kLength);
        timer.StartTimer();
        UnitConversion::Watt2Volt(out, in);
        // Converts in place, so this run covers both steps from watts to amperes; the last run
        // times the first step alone, and the difference estimates the second.
        UnitConversion::Volts2Amps(out, out);
        std::printf("\nWatt2Amps: %g us", static_cast<double>(timer.GetElapsedTimeInUs()));
    }
    {
        VecReal32 in, out;
        in.Set(0.0011f, kLength);
        timer.StartTimer();
        UnitConversion::Watt2dBm(out, in);
        std::printf("\nWatt2dBm:  %g us", static_cast<double>(timer.GetElapsedTimeInUs()));
    }
    {
        VecReal32 in, out;
        in.Set(0.0011f, kLength);
        timer.StartTimer();
        UnitConversion::Watt2Volt(out, in);
        std::printf("\nWatt2Volt: %g us", static_cast<double>(timer.GetElapsedTimeInUs()));
    }
}

}  // namespace DSPL
