#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "dspl/infra/Export.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/utils/DSPLTimer.h"
#include "gpmeas/analysis/GLQFrameBuffer.h"
#include "gpmeas/analysis/GLQTransformBank.h"

namespace DSPL {

class UnitTestRecorder;

// The persistence ("GLQ") spectrum engine. It takes blocks of real IF samples, windows each,
// evaluates its spectrum over the span with a frequency-dithered zoom transform, converts it to
// watts, and folds it into a hit bitmap with decay and three spectrum traces, and into a
// spectrogram (a ring of high-resolution lines and a bitmap of coarser lines). Every F blocks it
// closes a display frame and copies the results into a frame buffer that a reader takes with a
// one-slot handshake.
//
// Life cycle: construct (defaults), set parameters (the setters only store), Configure(spectrum,
// spectrogram) plans everything, then Apply one block after the other; every plan resets the
// outputs. The transform, the grid, the bitmap geometry, the trace kinds and the frame plan
// change only at the next Configure; UpdateSignalPathGainFlatness recomputes the gain at once;
// the amplitude axis (unit, top, bottom), the spectrogram's time resolution, pixel range and fold
// type, the time-stamp ticks and the triggered-only switch act from the next block on.
//
// Threads and locks:
// - The acquisition worker calls Apply, GetSettings and GetDynamicFFtInterval; the device core
//   calls the setters, Configure and the getters from its caller's threads.
// - m_mutex (the engine lock) guards every field except the frame buffer record. Every public
//   operation in the "locked" sections below takes it for its whole run, so Configure and the
//   setters may be called while another thread applies blocks: they run between two blocks.
// - The frame buffer record is handed over by m_bFrameBufferFree alone (release store, acquire
//   load): the engine writes the record, under the engine lock, only while it is free; the
//   reader reads it without any lock only while it is taken (IsFrameBufferAvailable true), and
//   gives it back with FinishFrameBuffer (which takes the engine lock briefly). Nothing else
//   takes a record back from the reader, not even a new plan.
// - Lock order: the engine lock, then DSPL::FftwPlanner's lock (taken while planning). A
//   Configure that needs a transform length new to the process measures its FFT plans (up to
//   about a second on a busy machine); Apply waits for it meanwhile.
// - The building blocks in the "engine steps" section take no lock: Apply and the planning call
//   them under the engine lock; anyone else may call them only on an engine that no other
//   thread uses (tests, self tests).
class GLQProcessing {
public:
    // Amplitude axis of the bitmaps: 0 dBm, 1 watts, 2 volts, 3 amperes.
    enum VerticalUnitType : Int32 { VerticalUnitdBm = 0, VerticalUnitWatt = 1, VerticalUnitVolt = 2, VerticalUnitAmp = 3 };
    // Trace kinds: 0 average, 1 maximum, 2 maximum hold, 3 minimum, 4 minimum hold.
    enum TraceType : Int32 { TraceAverage = 0, TraceMax = 1, TraceMaxHold = 2, TraceMin = 3, TraceMinHold = 4 };
    // 1 when a block fits twice into the shortest signal to be caught.
    enum AcqIntervalTypes : Int32 { AcqIntervalBlockLimited = 0, AcqIntervalSignalLimited = 1 };

    static constexpr Int32 kNumTraces = 3;
    static constexpr Int32 kNumProcTimeSlots = 10;

    GLQProcessing();
    ~GLQProcessing();
    GLQProcessing(const GLQProcessing&) = delete;
    GLQProcessing& operator=(const GLQProcessing&) = delete;

    // ---- configuration (locked) ----------------------------------------------------------
    // Each check failure throws DSPLException 10002 with its message; a rejected call changes
    // nothing.
    void Initialize(Int32 bitmapHeight, Int32 minNumTdPts, Int32 maxNumTdPts, Int32 framesPerSec,
                    Real64 minSigDuration, Real64 autoRBW);
    void InitSogram(Int32 bitmapLines, Int32 traceLines, Real64 minTimeRes, Int32 bitmapWidth, Int32 pixelSteps);
    void InitTimeStampTicksPerSecond(Real64 ticksPerSec);
    void SetParameters(Real64 sampFreq, Real64 span, Real64 rbw, Real64 fcenter, Int32 bitmapWidth,
                       Int32 tracePtsPerPixel, VerticalUnitType verticalUnit, Real64 top, Real64 bottom,
                       bool infinitePersistence, Real64 persistenceTime, bool onlyTriggeredFrames);
    void SetParameters(Real64 sampFreq, Real64 span, Real64 rbw, Int32 bitmapWidth, Int32 tracePtsPerPixel,
                       VerticalUnitType verticalUnit, Real64 top, Real64 bottom, bool infinitePersistence,
                       Real64 persistenceTime, bool onlyTriggeredFrames);
    void SetFcenter(Real64 fcenter);
    void SetSpectrumTraceType(Int32 traceIndex, TraceType type);
    void SetSogramParameters(Real64 lineTime, Real64 timeRes, Real64 top, Real64 bottom);
    void SetSogramTraceType(TraceType type);
    void SetSignalPathGain(Real64 gain);
    void SetFlatnessCorrection(const VecReal64& flatness);
    void UpdateSignalPathGainFlatness(Real64 gain, const VecReal64& flatness);
    // Stores both flags and plans. Refused (10002, nothing changed) when the plan cannot be
    // made: a spectrogram wider than the trace ("invalid spectrogram bitmap width"), or sizes
    // beyond the library's 32-bit lengths ("invalid bitmap width", "invalid span").
    void Configure(bool spectrumEnabled, bool sogramEnabled);
    void Setup();
    void ResetGLQ();

    // ---- processing and reading (locked) -------------------------------------------------
    // One block of N_td samples, windowed in place. Returns false, processing nothing, when no
    // plan exists or the block does not have the planned length (a Configure ran since the
    // caller read the settings).
    bool Apply(VecReal32& data, Real64 timeStamp, bool triggered, UInt32 status, Real64 backlog);
    // The same with the engine timer's elapsed microseconds as time stamp, triggered, status 0.
    bool Apply(VecReal32& data);

    Real64 GetDynamicFFtInterval() const;
    bool IsFrameAvailable() const;
    bool IsValidSpectrumOutput() const;
    bool IsValidSpectrogramOutput() const;
    void GetFrameInfo(Int64& frames, Int64& ffts) const;
    // The figures of the running plan (bitmap width and height included, which may differ from
    // parameters set since the last Configure).
    void GetSettings(Int32& numTdPts, Int32& fftPerFrame, Real32& decayFactor, Real64& actualRBW) const;
    void GetSettings(Int32& numTdPts, Int32& numFdPts, Int32& fftPerFrame, Real64& fftInterval, Real64& fftTime,
                     AcqIntervalTypes& acqIntervalType, Real32& decayFactor, Real64& actualRBW, Int32& bitmapWidth,
                     Int32& bitmapHeight, Int32& traceLength, bool& spectrumEnabled, bool& sogramEnabled) const;
    void GetSettings(Int32& numTdPts, Int32& numFdPts, Int32& fftPerFrame, Real64& fftInterval,
                     AcqIntervalTypes& acqIntervalType, Real32& decayFactor, Real64& actualRBW, Int32& bitmapWidth,
                     Int32& bitmapHeight, Int32& traceLength, bool& spectrumEnabled, bool& sogramEnabled) const;
    void GetFreqSettings(Int32& numFdPts, Real64& firstFreq, Real64& lastFreq, Real64& freqStep) const;
    void FindRBWRange(Real64 sampFreq, Real64 span, Real64& minRBW, Real64& maxRBW) const;

    bool GetSpectrumBitmap(VecReal32& out);
    bool GetSpectrumBitmap(MatReal32& out);
    bool GetSpectrumTrace(Int32 index, VecReal32& out);

    Real64 GetSogramTimeResolutionClipped() const;
    void GetSogramSettings(Int32& width, Int32& lines, Int32& fftPerHiResLine, Int32& hiResLinesPerBitmapLine,
                           Int32& ptsPerPixel, Real64& hiResLineTime, Real64& bitmapLineTime) const;
    bool IsPartialHiResLine() const;
    bool IsPartialBitmapLine() const;
    Int32 GetSogramHiResLineCount() const;
    bool IsValidHiResLineIndex(Int32 n) const;
    bool IsIndex2HiResPartialLine(Int32 n) const;
    Int32 GetSogramFirstHiResLineIndex() const;
    Int32 GetSogramHiResArrayIndex(Int32 n) const;
    Int32 GetSogramLatestCompletedHiResLineIndex() const;
    Real64 CalcHiResLineTimeStamp() const;
    Real64 CalcBitmapLineTimeStamp() const;
    bool GetSogramHiResLineTriggered(Int32 n) const;
    Real64 GetSogramHiResLineTimestamp(Int32 n) const;
    // Line n as 16-bit counts of `scale` dB (dBm = count scale). An invalid n gives `count`
    // zeros. A negative count, a start outside the line or a range past its end throws 10002
    // "invalid input parameter".
    void GetSogramHiResLine(VecInt16& out, Int32 n, Real64& scale, Int32 count, Int32 start);
    Int32 GetSogramNumFFtInLatestHiResLine() const;
    Int32 GetSogramNumFFtInLatestBitmapLine() const;
    Int32 GetSogramHiResLineCountWithLatestFrame() const;
    // data needs room for L x W bytes.
    bool GetSogramBitmap(UInt8* data, Int32& validLines, VecReal64& lineTimes, VecInt16& lineTriggered);

    // ---- frame buffer handshake ----------------------------------------------------------
    GLQFrameBuffer* GetFrameBuffer() { return &m_frameBuffer; }
    bool IsFrameBufferAvailable() const { return !m_bFrameBufferFree.load(std::memory_order_acquire); }
    void FinishFrameBuffer();

    // ---- test stimuli and debug output ----------------------------------------------------
    static void GetData(VecReal32& out, Int32 len, Int64 index);
    static void GetDataSogram(VecReal32& out, Int32 len, Int64 index);
    void PrintProcTime() const;
    static void PrintBuf(const VecReal32& v);
    void PrintSpectrumTraces() const;
    static void PrintHistogram(const MatReal32& bitmap, Int32 width, Int32 height);
    void PrintSogramTraces();
    void PrintSogramBitmap();

    // ---- engine steps (no lock; see the class comment) -------------------------------------
    Real64 CalcDecayFactor(bool infinite, Real64 persistenceTime) const;
    static void InitSpectrumBitmap(MatReal32& bitmap, Int32 width, Int32 height);
    static void ResetSpectrumBitmap(MatReal32& bitmap);
    void ProcessSpectrumBitmap(const VecReal32& power, MatReal32& bitmap, Real64 top, Real64 bottom);
    static void DecaySpectrumBitmap(MatReal32& bitmap, Real32 factor);
    void InitSpectrumTraces(Int32 len);
    void InitSpectrumTraces();
    void DecimSpectrum(VecReal32& dst, const VecReal32& src, TraceType type, Int32 decimation) const;
    void ProcessSpectrumTraces(const VecReal32& power);
    void ResetSpectrumTraces();
    void ResetSpectrumTracesPerFrame();
    void InitSogramTraces();
    void InitSogramBitmap();
    void ResetSogramTraces();
    void ResetSogramBitmap();
    void ProcessSogramTrace(const VecReal32& power);
    void ProcessSogramBitmap();
    void ConvertSogramBitmapLinePowerToPixel(VecReal32& pixels, const VecReal32& line);
    void UpdateDynamicFFtInterval(Real64 procTime, Real64 backlog);
    void UpdateFrameBuffer();
    // Transforms a windowed block with the next bank entry into the power spectrum.
    void RunCZT(const VecReal32& data);
    // The transform bank entry the next block uses, and its direction.
    Int32 GetCztIndex() const { return m_cztIndex; }
    const VecReal32& GetPower() const { return m_power; }
    const GLQTransformBank& GetTransformBank() const { return m_cztBank; }

    // ---- self tests and timing runs (exported) -------------------------------------------
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool UnitTestGLQSpectrum(UnitTestRecorder& recorder);
    DSPL_EXPORT static void UnitTestSetup(GLQProcessing& glq, double sampFreq, double span, double rbw,
                                          double fcenter, int bitmapWidth, int tracePtsPerPixel, double top,
                                          double bottom, VerticalUnitType unit);
    DSPL_EXPORT void TestProcessingTime(double sampFreq, double span, double rbw, double fcenter, int bitmapWidth,
                                        int tracePtsPerPixel);
    DSPL_EXPORT void TestProcessingTime();
    DSPL_EXPORT void TestGLQBitmapProcessing();
    DSPL_EXPORT void TestGLQSogramProcessing();
    DSPL_EXPORT static void TestUnitConversionTiming();

private:
    struct ProcTimeStat {
        const char* name;
        Real64 sum;
        Real64 last;
        Int64 count;
    };
    enum ProcTimeSlot : Int32 {
        SlotTransform = 0,
        SlotTransformMax = 1,
        SlotFrame = 2,
        SlotGetBitmap = 3,
        SlotGetTrace = 4,
        SlotGetFrame = 5,
        SlotOgram1 = 6,
    };
    using Clock = std::chrono::steady_clock;

    // Unlocked bodies of the locked operations that the engine also uses internally.
    bool IsFrameAvailableNL() const;
    bool IsValidSpectrumOutputNL() const { return m_bSpectrumEnabled && m_fftCount > 0; }
    bool IsValidSpectrogramOutputNL() const { return m_bSogramEnabled && m_fftCount > 0; }
    bool ApplyNL(VecReal32& data, Real64 timeStamp, bool triggered, UInt32 status, Real64 backlog);
    void SetupNL();
    void ResetGLQNL();
    void ValidateParameters(Real64 sampFreq, Real64 span, Real64 rbw, Int32 bitmapWidth, Int32 tracePtsPerPixel,
                            VerticalUnitType verticalUnit, Real64 top, Real64 bottom) const;
    void ValidatePlan(bool spectrumEnabled, bool sogramEnabled) const;
    void SetSignalPathGainNL(Real64 gain);
    Int32 CalcNumTdPts(Real64 rbw) const;
    void ComputeGain();
    void PlanSogram();
    bool GetSpectrumBitmapNL(VecReal32& out);
    bool GetSpectrumTraceNL(Int32 index, VecReal32& out);
    Real64 GetSogramTimeResolutionClippedNL() const;
    bool IsPartialHiResLineNL() const { return m_hiResFftCount != 0; }
    bool IsPartialBitmapLineNL() const { return m_bitmapLineHiResCount != 0; }
    Int32 GetSogramHiResLineCountNL() const;
    bool IsValidHiResLineIndexNL(Int32 n) const;
    bool IsIndex2HiResPartialLineNL(Int32 n) const;
    Int32 GetSogramFirstHiResLineIndexNL() const;
    Int32 GetSogramHiResArrayIndexNL(Int32 n) const;
    Int32 GetSogramLatestCompletedHiResLineIndexNL() const;
    Real64 CalcHiResLineTimeStampNL() const { return (m_hiResLineStart + m_timeStamp) / 2.0; }
    Real64 CalcBitmapLineTimeStampNL() const;
    Int32 GetSogramNumFFtInLatestBitmapLineNL() const;
    void GetSogramHiResLineNL(VecInt16& out, Int32 n, Real64& scale, Int32 count, Int32 start);
    bool GetSogramBitmapNL(UInt8* data, Int32& validLines, VecReal64& lineTimes, VecInt16& lineTriggered);
    void ConvertToVerticalUnit(VecReal32& dst, const VecReal32& src) const;
    void FoldLine(VecReal32& acc, const Real32* src, Int32 n) const;
    void AddProcTime(ProcTimeSlot slot, Real64 us);
    void ResetProcTimes();
    Real64 ElapsedUs(Clock::time_point since) const;
    Int32 NextCztIndex();
    void RunTimedFrames(Int32 passes, Int64& index);

    // The engine lock: guards every field below except m_bFrameBufferFree and m_frameBuffer.
    mutable std::mutex m_mutex;

    // Parameters (Initialize, InitSogram, setters).
    Int32 m_numFdPts = 0;
    Real32 m_minInit = 1e30f;
    Real32 m_maxInit = -1e30f;
    Int32 m_minNumTdPts = 2;
    Int32 m_maxNumTdPts = 249700;
    Int32 m_framesPerSec = 24;
    Int32 m_bitmapHeight = 201;
    Real64 m_minSigDuration = 1.6e-5;
    Real64 m_autoRBW = 300000.0;
    Int32 m_sogramBitmapLines = 500;
    Int32 m_sogramTraceLines = 60000;
    Real64 m_sogramMinTimeRes = 0.001;
    Int32 m_sogramBitmapWidth = 267;
    Int32 m_sogramPixelSteps = 255;
    Real64 m_ticksPerSec = 1000000.0;
    Real64 m_sampFreq = 112e6;
    Real64 m_span = 40e6;
    Real64 m_fcenter = 0.0;
    Real64 m_rbw = 300000.0;
    bool m_bOnlyTriggeredFrames = false;
    bool m_bInfinitePersistence = false;
    Real64 m_persistenceTime = 10.0;
    VerticalUnitType m_verticalUnit = VerticalUnitdBm;
    Real64 m_top = 0.0;
    Real64 m_bottom = -100.0;
    Int32 m_bitmapWidth = 801;
    Int32 m_tracePtsPerPixel = 1;
    TraceType m_traceType[kNumTraces] = {TraceMax, TraceMin, TraceAverage};
    Real64 m_sogramLineTime = 0.001;
    Real64 m_sogramTimeRes = 0.001;  // not set by construction; the minimum until the first setter
    TraceType m_sogramTraceType = TraceMax;
    Real64 m_sogramTop = 0.0;
    Real64 m_sogramBottom = -100.0;
    Real64 m_signalPathGain = 1.0;
    VecReal64 m_flatness;
    bool m_bSpectrumEnabled = false;
    bool m_bSogramEnabled = false;

    // Plan (Setup). The m_plan* fields are the parameters the running plan was made with; the
    // processing reads them instead of the parameters above.
    bool m_bPlanned = false;
    Int32 m_planBitmapWidth = 0;
    Int32 m_planBitmapHeight = 0;
    Real64 m_planSampFreq = 112e6;
    TraceType m_planTraceType[kNumTraces] = {TraceMax, TraceMin, TraceAverage};
    Int32 m_numTdPts = 0;
    Int32 m_fftPerFrame = 1;
    Real32 m_decayFactor = 0.0f;
    Real64 m_actualRBW = 0.0;
    // The ordinary Kaiser window's bandwidth factor in bins, exactly as documented (the window
    // class keeps it in single precision, 2.22920012, which would move N_td at knife edges).
    Real64 m_windowBWFactor = 2.2292;
    Real64 m_firstFreq = 0.0;
    Real64 m_freqStep = 0.0;
    Int32 m_ptsPerColumn = 1;
    Int32 m_decimation = 1;
    Int32 m_traceLength = 0;
    Real64 m_windowGain = 1.0;
    Real64 m_fftInterval = 0.0;
    Real64 m_fftTime = 0.0;
    AcqIntervalTypes m_acqIntervalType = AcqIntervalBlockLimited;
    Int32 m_fftPerHiResLine = 0;
    Real64 m_hiResLineTime = 0.0;
    Int32 m_fftPerBitmapLine = 0;
    Int32 m_hiResLinesPerBitmapLine = 1;
    Int32 m_ptsPerSogramPixel = 1;
    Real64 m_bitmapLineTime = 0.0;

    // Frame state.
    Int64 m_fftCount = 0;
    Int64 m_frameCount = 0;
    Real64 m_frameTimeStamp = 0.0;
    UInt32 m_frameAcqStatus = 0;
    bool m_bFrameTriggered = false;
    Real64 m_maxFFtSpacing = 0.0;
    Real64 m_frameOverhead = 0.0;
    VecReal64 m_procTimes;
    VecReal64 m_backlogs;
    Real64 m_procTimeSum = 0.0;     // running sum of the held processing times
    Real64 m_backlogMin = 0.0;      // smallest held backlog
    Int64 m_dynCount = 0;           // block count of the last UpdateDynamicFFtInterval
    Real64 m_dynFFtInterval = 0.0;

    // Spectrogram counters.
    Int32 m_hiResFftCount = 0;
    Int32 m_hiResWriteIndex = 0;
    Int32 m_hiResLineCount = 0;
    Int32 m_bitmapLineHiResCount = 0;
    Int32 m_bitmapWriteRow = 0;
    Int32 m_bitmapLineCount = 0;
    Int32 m_fftSinceBitmapLine = 0;

    Real64 m_timeStamp = -1.0;
    Real64 m_prevTimeStamp = -1.0;
    bool m_bFftTriggered = false;

    // Transform.
    GLQTransformBank m_cztBank;
    Int32 m_cztIndex = GLQTransformBank::kCentreEntry;
    bool m_bCztDescending = false;
    VecReal32 m_window;
    VecReal32 m_gain;
    VecReal32 m_power;

    // Spectrum bitmap and traces.
    MatReal32 m_bitmap;
    VecReal32 m_traces[kNumTraces];
    VecReal32 m_unitBuf;   // the power in the vertical unit
    VecInt32 m_rowBuf;     // bitmap rows of the points
    VecReal32 m_reduced[3];  // the power reduced by mean, maximum and minimum (trace points)

    // Spectrogram buffers.
    VecReal32 m_hiResAcc;
    std::unique_ptr<VecReal32[]> m_hiResLines;
    Real64 m_hiResLineStart = 0.0;
    Real64 m_hiResNextStart = 0.0;
    VecReal64 m_hiResTimes;
    bool m_bHiResAccTriggered = false;
    VecInt16 m_hiResTriggered;
    VecReal32 m_bitmapLineAcc;
    MatReal32 m_sogramBitmap;
    Real64 m_bitmapLineStart = 0.0;
    VecReal64 m_bitmapLineTimes;
    bool m_bBitmapLineAccTriggered = false;
    VecInt16 m_bitmapLineTriggered;
    VecReal32 m_sogramDecim;   // reduction scratch of the spectrogram
    VecReal32 m_sogramLine;    // a line being converted
    VecReal32 m_sogramPixels;  // its pixel values

    // Frame buffer and the end state of the last finished frame.
    std::atomic<bool> m_bFrameBufferFree{true};
    GLQFrameBuffer m_frameBuffer;
    Real64 m_latestFrameTimeStamp = 0.0;
    Int32 m_latestFrameHiResWriteIndex = 0;
    bool m_bLatestFramePartialHiRes = false;

    DSPLTimer m_timer;
    ProcTimeStat m_procTimeStats[kNumProcTimeSlots];
};

}  // namespace DSPL
