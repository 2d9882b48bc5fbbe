// GLQProcessing: construction, parameters, planning and the settings getters.

#include <algorithm>
#include <climits>
#include <cmath>

#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/transforms/WindowKaiser.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace DSPL {

namespace {

using Lock = std::lock_guard<std::mutex>;

[[noreturn]] void Reject(const char* message) { DSPL_THROW_MSG(DSPLErrorCode::InvalidInputParameter, message); }

// Largest transform length Initialize accepts: far beyond any useful resolution bandwidth, and
// small enough that every planned size stays within the library's 32-bit lengths.
constexpr Int32 kMaxTdPtsLimit = 1 << 24;
// Largest frequency grid and bitmap a plan may ask for (elements).
constexpr Int64 kMaxFdPts = Int64(1) << 26;
// Width times height is compared with this in 64 bits, so an accepted bitmap has a cell count that
// still fits Int32.
constexpr Int64 kMaxCells = INT32_MAX;

// Integral value of a double that counts something, saturated to [lo, hi]; NaN gives lo.
Int32 ToCount(Real64 v, Int32 lo, Int32 hi) {
    // The negated test is true for NaN as well, so the cast below sees only values inside [lo,
    // hi), where it is well defined. It drops the fraction: 12.7 becomes 12.
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<Int32>(v);
}

// Labels are matched to time slots by position, so a new or moved slot needs its label at the same
// index.
const char* const kSlotNames[GLQProcessing::kNumProcTimeSlots] = {
    "GLQ Transform:                      ", "GLQ Transform (Max):                ",
    "GLQ Frame (decay, reset trace):     ", "Get Spectrum Bitmap:                ",
    "Get Spectrum Trace:                 ", "Get Frame:                          ",
    "Ogram1:                             ", "Ogram2:                             ",
    "Ogram3:                             ", "",
};

}  // namespace

// Initialize and InitSogram each lock m_mutex themselves, so the constructor must not hold it. It
// only stores defaults; no plan exists until Configure or Setup runs with an output enabled. The
// one-element flatness of 1.0 makes ComputeGain yield a uniform gain.
GLQProcessing::GLQProcessing() {
    for (Int32 i = 0; i < kNumProcTimeSlots; ++i) m_procTimeStats[i] = {kSlotNames[i], 0.0, 0.0, 0};
    Initialize(201, 2, 249700, 24, 1.6e-5, 300000.0);
    InitSogram(500, 60000, 0.001, 267, 255);
    m_flatness.Set(1.0, 1);
    m_timer.StartTimer();
}

GLQProcessing::~GLQProcessing() = default;

// Every check comes before the first assignment, so a rejected call changes nothing. Nothing is
// replanned here: transform length, frame plan and bitmap height follow at the next Configure or
// Setup.
void GLQProcessing::Initialize(Int32 bitmapHeight, Int32 minNumTdPts, Int32 maxNumTdPts, Int32 framesPerSec,
                               Real64 minSigDuration, Real64 autoRBW) {
    Lock lock(m_mutex);
    if (!(bitmapHeight > 0)) Reject("invalid bitmap height");
    if (!(minNumTdPts > 0)) Reject("invalid minimum number of samples");
    if (!(maxNumTdPts > 0 && maxNumTdPts <= kMaxTdPtsLimit)) Reject("invalid maximum number of samples");
    if (!(maxNumTdPts >= minNumTdPts)) Reject("minimum number of samples > maximum");
    if (!(framesPerSec > 0)) Reject("invalid frames per second");
    // The floating-point limits are tested in negated form so that NaN is rejected too; a plain
    // "less than zero" test would let it through.
    if (!(minSigDuration >= 0)) Reject("invalid minimum signal duration");
    if (!(autoRBW > 0)) Reject("invalid auto RBW value");
    m_bitmapHeight = bitmapHeight;
    m_minNumTdPts = minNumTdPts;
    m_maxNumTdPts = maxNumTdPts;
    m_framesPerSec = framesPerSec;
    m_minSigDuration = minSigDuration;
    m_autoRBW = autoRBW;
}

void GLQProcessing::InitSogram(Int32 bitmapLines, Int32 traceLines, Real64 minTimeRes, Int32 bitmapWidth,
                               Int32 pixelSteps) {
    Lock lock(m_mutex);
    if (!(bitmapLines > 0)) Reject("invalid number of spectrogram bitmap lines");
    if (!(traceLines > 0)) Reject("invalid number of spectrogram trace lines");
    if (!(minTimeRes > 0)) Reject("invalid spectrogram time trace time resolution");
    if (!(bitmapWidth > 0)) Reject("invalid spectrogram bitamp width");
    if (!(pixelSteps > 0)) Reject("invalid number of steps in spectrogram bitmap pixel");
    // The new ring is allocated before any member changes, so a failed allocation leaves the old
    // ring and its settings intact.
    std::unique_ptr<VecReal32[]> lines(new VecReal32[static_cast<std::size_t>(traceLines)]);
    m_sogramBitmapLines = bitmapLines;
    m_sogramTraceLines = traceLines;
    m_sogramMinTimeRes = minTimeRes;
    m_sogramBitmapWidth = bitmapWidth;
    m_sogramPixelSteps = pixelSteps;
    m_hiResLines = std::move(lines);
    // The ring no longer matches the old counters or stores: nothing is held until the next plan.
    m_hiResFftCount = m_hiResWriteIndex = m_hiResLineCount = 0;
    // Counters of both stores are cleared with the ring, because a write index or row kept from a
    // larger size could point past the new end.
    m_bitmapLineHiResCount = m_bitmapWriteRow = m_bitmapLineCount = 0;
    m_hiResTimes.Resize(0);
    m_hiResTriggered.Resize(0);
    // A plan with only the spectrum enabled doesn't depend on the ring and may go on; one with the
    // spectrogram must be made again to size its line arrays.
    if (m_bSogramEnabled) m_bPlanned = false;
}

// ProcessSogramTrace uses this rate to turn the block length into ticks and tick differences back
// into seconds, so it must match the unit of the time stamps.
void GLQProcessing::InitTimeStampTicksPerSecond(Real64 ticksPerSec) {
    Lock lock(m_mutex);
    m_ticksPerSec = ticksPerSec;
}

// Called by SetParameters under the lock, before anything is stored. The negated comparisons also
// turn away NaN, which would otherwise spread into the transform length and the frequency grid.
void GLQProcessing::ValidateParameters(Real64 sampFreq, Real64 span, Real64 rbw, Int32 bitmapWidth,
                                       Int32 tracePtsPerPixel, VerticalUnitType verticalUnit, Real64 top,
                                       Real64 bottom) const {
    if (!(sampFreq > 0)) Reject("invalid sampling frequency");
    if (!(span > 0)) Reject("invalid span");
    if (!(rbw > 0)) Reject("invalid RBW");
    if (!(bitmapWidth > 0)) Reject("invalid bitmap width");
    if (!(tracePtsPerPixel >= 1 && tracePtsPerPixel <= 13)) Reject("invalid trace points per bitmap point");
    if (!(top >= bottom)) Reject("invalid vertical top is less than vertical bottom");
    // Checked here as well as at the conversion, so that a bad unit never reaches Apply.
    if (verticalUnit < VerticalUnitdBm || verticalUnit > VerticalUnitAmp) Reject("invalid unit type");
}

// Validation throws before the first store, so the parameters change together or not at all.
// Centre frequency and persistence are taken unchecked. The frequency grid and buffers stay as
// planned until Configure or Setup runs.
void GLQProcessing::SetParameters(Real64 sampFreq, Real64 span, Real64 rbw, Real64 fcenter, Int32 bitmapWidth,
                                  Int32 tracePtsPerPixel, VerticalUnitType verticalUnit, Real64 top, Real64 bottom,
                                  bool infinitePersistence, Real64 persistenceTime, bool onlyTriggeredFrames) {
    Lock lock(m_mutex);
    ValidateParameters(sampFreq, span, rbw, bitmapWidth, tracePtsPerPixel, verticalUnit, top, bottom);
    m_sampFreq = sampFreq;
    m_span = span;
    m_rbw = rbw;
    m_fcenter = fcenter;
    m_bitmapWidth = bitmapWidth;
    m_tracePtsPerPixel = tracePtsPerPixel;
    m_verticalUnit = verticalUnit;
    m_top = top;
    m_bottom = bottom;
    m_bInfinitePersistence = infinitePersistence;
    m_persistenceTime = persistenceTime;
    m_bOnlyTriggeredFrames = onlyTriggeredFrames;
}

void GLQProcessing::SetParameters(Real64 sampFreq, Real64 span, Real64 rbw, Int32 bitmapWidth,
                                  Int32 tracePtsPerPixel, VerticalUnitType verticalUnit, Real64 top, Real64 bottom,
                                  bool infinitePersistence, Real64 persistenceTime, bool onlyTriggeredFrames) {
    Real64 fcenter;
    {
        // The inner scope releases the lock before the full overload is called, since that one
        // locks the same non-recursive mutex and would otherwise deadlock.
        Lock lock(m_mutex);
        fcenter = m_fcenter;
    }
    SetParameters(sampFreq, span, rbw, fcenter, bitmapWidth, tracePtsPerPixel, verticalUnit, top, bottom,
                  infinitePersistence, persistenceTime, onlyTriggeredFrames);
}

// Only the stored value changes; m_firstFreq and the transform bank keep the old centre until the
// next plan.
void GLQProcessing::SetFcenter(Real64 fcenter) {
    Lock lock(m_mutex);
    m_fcenter = fcenter;
}

// The type takes effect with the next plan, when SetupNL copies it to m_planTraceType.
void GLQProcessing::SetSpectrumTraceType(Int32 traceIndex, TraceType type) {
    Lock lock(m_mutex);
    if (traceIndex < 0 || traceIndex >= kNumTraces) Reject("invalid trace index");
    if (type < TraceAverage || type > TraceMinHold) Reject("invalid trace type");
    m_traceType[traceIndex] = type;
}

// The times are stored unchecked because their users replace NaN or anything below
// m_sogramMinTimeRes by that minimum. Top and bottom are read at each pixel conversion, so they
// apply without a new plan, but bitmap lines already stored keep their old scaling.
void GLQProcessing::SetSogramParameters(Real64 lineTime, Real64 timeRes, Real64 top, Real64 bottom) {
    Lock lock(m_mutex);
    m_sogramLineTime = lineTime;
    m_sogramTimeRes = timeRes;
    m_sogramTop = top;
    m_sogramBottom = bottom;
}

void GLQProcessing::SetSogramTraceType(TraceType type) {
    Lock lock(m_mutex);
    // Only these three types have a case in FoldLine; the hold types would make it throw in the
    // middle of processing.
    if (type != TraceAverage && type != TraceMax && type != TraceMin) Reject("invalid trace type");
    m_sogramTraceType = type;
}

// The caller must hold m_mutex. Zero, negative and NaN gains are rejected before the old gain is
// touched.
void GLQProcessing::SetSignalPathGainNL(Real64 gain) {
    if (!(gain > 0)) Reject("invalid signal path gain");
    m_signalPathGain = gain;
}

// This stores the gain without rebuilding m_gain, so a running plan keeps its old factors;
// UpdateSignalPathGainFlatness applies a change at once.
void GLQProcessing::SetSignalPathGain(Real64 gain) {
    Lock lock(m_mutex);
    SetSignalPathGainNL(gain);
}

// The length isn't checked here. ComputeGain uses the vector only when it has one value per
// planned frequency point.
void GLQProcessing::SetFlatnessCorrection(const VecReal64& flatness) {
    Lock lock(m_mutex);
    m_flatness = flatness;
}

// Both values change under one lock, and a bad gain throws before the flatness is replaced. The
// gain table is rebuilt only with a valid plan, since its length comes from m_numFdPts; otherwise
// the next plan builds it.
void GLQProcessing::UpdateSignalPathGainFlatness(Real64 gain, const VecReal64& flatness) {
    Lock lock(m_mutex);
    SetSignalPathGainNL(gain);
    m_flatness = flatness;
    if (m_bPlanned) ComputeGain();
}

// Repeats the sizing arithmetic of SetupNL without storing anything, so a plan that is too large
// is refused while the current one is still whole. Products are formed in 64 bits, before the
// 32-bit ones in SetupNL.
void GLQProcessing::ValidatePlan(bool spectrumEnabled, bool sogramEnabled) const {
    if (!spectrumEnabled && !sogramEnabled) return;
    const Int64 traceLength = Int64(m_bitmapWidth) * m_tracePtsPerPixel;
    if (traceLength > kMaxFdPts) Reject("invalid bitmap width");
    if (spectrumEnabled && Int64(m_bitmapWidth) * m_bitmapHeight > kMaxCells) Reject("invalid bitmap width");
    // The frequency grid: at least one point per bin width, a whole odd number per trace point.
    const Int32 numTd = CalcNumTdPts(m_rbw);
    // Grid points needed per trace point. For 1 MHz sampling, 1000 samples and a 100 kHz span
    // there are 100 bins of 1 kHz; over 40 trace points that is 2.5, rounded up to 3.
    const Real64 g = std::ceil(m_span / (m_sampFreq / numTd) / static_cast<Real64>(traceLength));
    // One trace length is kept in reserve because SetupNL may raise an even factor by one. The
    // negated form also rejects NaN and infinity, so the later cast to Int32 stays in range.
    if (!(g * static_cast<Real64>(traceLength) <= static_cast<Real64>(kMaxFdPts) - traceLength)) Reject("invalid span");
    // A spectrogram pixel needs at least one trace point.
    if (sogramEnabled) {
        // With fewer trace points than pixels, the integer division in PlanSogram would give zero
        // points per pixel.
        if (traceLength < m_sogramBitmapWidth) Reject("invalid spectrogram bitmap width");
        if (Int64(m_sogramBitmapWidth) * m_sogramBitmapLines > kMaxCells) Reject("invalid spectrogram bitmap width");
    }
}

// The requested flags are validated before they are stored, so a rejected combination leaves both
// the old flags and the old plan in place.
void GLQProcessing::Configure(bool spectrumEnabled, bool sogramEnabled) {
    Lock lock(m_mutex);
    ValidatePlan(spectrumEnabled, sogramEnabled);
    m_bSpectrumEnabled = spectrumEnabled;
    m_bSogramEnabled = sogramEnabled;
    SetupNL();
}

// Replans with the flags of the last Configure, which is how values stored by the setters since
// then come into effect.
void GLQProcessing::Setup() {
    Lock lock(m_mutex);
    ValidatePlan(m_bSpectrumEnabled, m_bSogramEnabled);
    SetupNL();
}

Int32 GLQProcessing::CalcNumTdPts(Real64 rbw) const {
    const Real64 n = std::ceil(m_windowBWFactor / rbw * m_sampFreq);
    // NaN fails the comparison and gives the minimum length instead of reaching the cast.
    if (!(n >= m_minNumTdPts)) return m_minNumTdPts;
    return n > m_maxNumTdPts ? m_maxNumTdPts : static_cast<Int32>(n);
}

// Needs m_numFdPts and m_windowGain from the plan. The path gain enters squared: with both gains 1
// the factor is 2 * 1 / 50 = 0.04.
void GLQProcessing::ComputeGain() {
    const Real64 g = m_signalPathGain * m_windowGain;
    const Real64 gW = 2.0 * g * g / 50.0;
    m_gain.Resize(m_numFdPts);
    // Flatness counts only when its length equals the grid exactly. A vector made for another grid
    // is passed over without an error and every point gets the same gain.
    if (m_flatness.GetSize() == m_numFdPts) {
        for (Int32 k = 0; k < m_numFdPts; ++k) m_gain[k] = static_cast<Real32>(m_flatness[k] * gW);
    } else {
        TargetLib::Set_32f(static_cast<Real32>(gW), m_gain.GetPtr(0), m_numFdPts);
    }
}

// The caller must hold m_mutex and have run ValidatePlan, whose limits keep the integer products
// below from overflowing. Steps build on each other: length, grid, frame plan, gain and buffers,
// and last the reset.
void GLQProcessing::SetupNL() {
    // With nothing enabled, the sizes and m_bPlanned of the previous plan are left as they are.
    if (!m_bSpectrumEnabled && !m_bSogramEnabled) return;
    // Cleared first and set again only at the end, so an exception on the way leaves the object
    // marked as unplanned.
    m_bPlanned = false;
    // What the processing reads of the parameters is fixed here, so that a setter between two
    // plans changes nothing in the running one.
    m_planBitmapWidth = m_bitmapWidth;
    m_planBitmapHeight = m_bitmapHeight;
    m_planSampFreq = m_sampFreq;
    for (Int32 t = 0; t < kNumTraces; ++t) m_planTraceType[t] = m_traceType[t];

    // Transform length and window: the ordinary Kaiser window (beta 16.71) of unit sum. A
    // window needs two points; a one-sample block (a minimum length of 1) is its own window.
    m_numTdPts = CalcNumTdPts(m_rbw);
    // Computed back from the final length, because rounding and the length limits can move it away
    // from the requested m_rbw.
    m_actualRBW = m_windowBWFactor * m_sampFreq / m_numTdPts;
    if (m_numTdPts > 1) {
        KaiserWindow(m_numTdPts, KaiserWindowModeTag::Normal).GetCoefficients(m_window);
    } else {
        m_window.Set(1.0f, 1);
    }
    m_windowGain = 1.0;

    // Frequency grid.
    m_traceLength = m_bitmapWidth * m_tracePtsPerPixel;
    // The same factor as in ValidatePlan: 2.5 gives 3, while 3.2 gives 4 and is raised to 5 below.
    // An odd group has a middle point, which an even one lacks. With 40 trace points and a factor
    // of 3 the grid has 120 points.
    Int32 g = static_cast<Int32>(std::ceil(m_span / (m_sampFreq / m_numTdPts) / m_traceLength));
    if (g < 1) g = 1;
    if (g % 2 == 0) g += 1;
    m_decimation = g;
    m_numFdPts = m_traceLength * g;
    // Bitmap width times this equals m_numFdPts, so the columns divide the grid without a
    // remainder.
    m_ptsPerColumn = g * m_tracePtsPerPixel;
    // One point has no spacing; any positive step keeps the transform defined.
    m_freqStep = m_numFdPts > 1 ? m_span / (m_numFdPts - 1) : m_span;
    m_firstFreq = m_fcenter - m_span / 2.0;

    // Frame plan.
    const Real64 tFft = m_numTdPts / m_sampFreq;
    // The upper limit on blocks per frame shrinks as the transforms grow: 1000 samples and 120
    // points give 2777800 / 1120 = 2480.2, hence 2481.
    const Real64 cap = std::ceil(1634.0 / (m_numTdPts + m_numFdPts) * 1700.0);
    const Int32 numAuto = CalcNumTdPts(m_autoRBW);
    // The block length is one of the candidates, so the interval is positive and never shorter
    // than a block. For a 16 µs signal, 2 µs blocks and 4 µs blocks at the auto RBW, the
    // candidates are 2, 14 and 12 µs, and 14 µs is used.
    const Real64 interval =
        std::max({tFft, m_minSigDuration - tFft, m_minSigDuration - numAuto / m_sampFreq});
    // An interval longer than a frame still gives one block per frame (never zero).
    const Real64 perFrame = std::min(cap, std::floor((1.0 / m_framesPerSec) / interval));
    m_fftPerFrame = ToCount(perFrame, 1, INT32_MAX);
    m_fftInterval = interval;
    m_dynFFtInterval = interval;
    m_fftTime = tFft;
    // Signal limited means two block lengths fit within the minimum signal duration: 2 µs blocks
    // against 16 µs do, 10 µs blocks don't. The auto RBW term of the interval plays no part in
    // this.
    m_acqIntervalType = tFft <= m_minSigDuration - tFft ? AcqIntervalSignalLimited : AcqIntervalBlockLimited;

    // Must follow the grid and m_windowGain, both of which it reads.
    ComputeGain();

    m_cztBank.Configure(m_numTdPts, m_sampFreq, m_numFdPts, m_firstFreq, m_freqStep);
    // Each plan starts again at the centre entry in ascending direction, so no position from an
    // earlier bank carries over.
    m_cztIndex = GLQTransformBank::kCentreEntry;
    m_bCztDescending = false;
    m_power.Resize(m_numFdPts);

    if (m_bSpectrumEnabled) {
        m_decayFactor = static_cast<Real32>(CalcDecayFactor(m_bInfinitePersistence, m_persistenceTime));
        InitSpectrumTraces();
        InitSpectrumBitmap(m_bitmap, m_planBitmapWidth, m_planBitmapHeight);
        m_unitBuf.Resize(m_numFdPts);
        m_rowBuf.Resize(m_numFdPts);
    }
    // Needs m_traceLength and m_fftPerFrame from above. The two Init calls after it run even with
    // the spectrogram off, when InitSogramTraces empties the per-line arrays.
    if (m_bSogramEnabled) PlanSogram();
    InitSogramTraces();
    InitSogramBitmap();

    m_frameOverhead = 0.0;
    m_procTimes.Resize(m_fftPerFrame);
    m_backlogs.Resize(m_fftPerFrame);
    // Comes after all stores have their new size, so that counters and contents start together.
    ResetGLQNL();
    m_bPlanned = true;
    // A record that a reader holds stays with the reader until it finishes it: the reader may be
    // reading its arrays right now, and a refill would resize them under it.
}

// Turns times into counts using R, the planned blocks per second. With 2481 blocks at 24 frames, R
// is 59544; a resolution of 1 ms needs 59.5 blocks, rounded up to 60, so the nominal line time is
// about 1.008 ms.
void GLQProcessing::PlanSogram() {
    const Real64 r = GetSogramTimeResolutionClippedNL();
    const Real64 R = static_cast<Real64>(m_fftPerFrame) * m_framesPerSec;
    m_fftPerHiResLine = ToCount(std::ceil(r * R), 1, INT32_MAX);
    m_hiResLineTime = m_fftPerHiResLine / R;
    // Integer division, at least 1 thanks to ValidatePlan: 801 trace points over 267 pixels give
    // 3.
    m_ptsPerSogramPixel = m_traceLength / m_sogramBitmapWidth;
    const Real64 lineTime = m_sogramLineTime > m_sogramMinTimeRes ? m_sogramLineTime : m_sogramMinTimeRes;
    // A line time of 10.5 ms at 1 ms resolution gives 11 lines. The product on the next line is
    // formed in Real64 and saturates instead of overflowing.
    m_hiResLinesPerBitmapLine = ToCount(std::ceil(lineTime / r), 1, INT32_MAX);
    m_fftPerBitmapLine = ToCount(static_cast<Real64>(m_hiResLinesPerBitmapLine) * m_fftPerHiResLine, 1, INT32_MAX);
    m_bitmapLineTime = m_hiResLinesPerBitmapLine * r;
}

void GLQProcessing::ResetGLQ() {
    Lock lock(m_mutex);
    ResetGLQNL();
}

// The caller must hold m_mutex. Clears what has been gathered while sizes, parameters and the plan
// stay, so processing can go on without a new Setup.
void GLQProcessing::ResetGLQNL() {
    // The size test covers a reset requested before any plan has created the bitmap.
    if (m_bSpectrumEnabled && m_bitmap.GetSize() > 0) ResetSpectrumBitmap(m_bitmap);
    ResetSpectrumTraces();
    ResetSogramTraces();
    ResetSogramBitmap();
    m_fftSinceBitmapLine = 0;
    ResetProcTimes();
    m_procTimeSum = 0.0;
    m_backlogMin = 0.0;
    m_dynCount = 0;
    m_fftCount = 0;
    m_frameCount = 0;
    m_prevTimeStamp = -1.0;
    m_timeStamp = -1.0;
}

// Names are kept, since only the constructor fills them in.
void GLQProcessing::ResetProcTimes() {
    for (auto& s : m_procTimeStats) {
        s.sum = 0.0;
        s.last = 0.0;
        s.count = 0;
    }
}

// ---- settings getters --------------------------------------------------------------------

Real64 GLQProcessing::GetDynamicFFtInterval() const {
    Lock lock(m_mutex);
    return m_dynFFtInterval;
}

void GLQProcessing::GetFrameInfo(Int64& frames, Int64& ffts) const {
    Lock lock(m_mutex);
    frames = m_frameCount;
    ffts = m_fftCount;
}

// Reports the values of the last plan, which can differ from parameters set after it.
void GLQProcessing::GetSettings(Int32& numTdPts, Int32& fftPerFrame, Real32& decayFactor, Real64& actualRBW) const {
    Lock lock(m_mutex);
    numTdPts = m_numTdPts;
    fftPerFrame = m_fftPerFrame;
    decayFactor = m_decayFactor;
    actualRBW = m_actualRBW;
}

void GLQProcessing::GetSettings(Int32& numTdPts, Int32& numFdPts, Int32& fftPerFrame, Real64& fftInterval,
                                Real64& fftTime, AcqIntervalTypes& acqIntervalType, Real32& decayFactor,
                                Real64& actualRBW, Int32& bitmapWidth, Int32& bitmapHeight, Int32& traceLength,
                                bool& spectrumEnabled, bool& sogramEnabled) const {
    Lock lock(m_mutex);
    numTdPts = m_numTdPts;
    numFdPts = m_numFdPts;
    fftPerFrame = m_fftPerFrame;
    fftInterval = m_fftInterval;
    fftTime = m_fftTime;
    acqIntervalType = m_acqIntervalType;
    decayFactor = m_decayFactor;
    actualRBW = m_actualRBW;
    // The planned copies are returned, so the size agrees with the bitmap as it was allocated, not
    // with a width set since.
    bitmapWidth = m_planBitmapWidth;
    bitmapHeight = m_planBitmapHeight;
    traceLength = m_traceLength;
    spectrumEnabled = m_bSpectrumEnabled;
    sogramEnabled = m_bSogramEnabled;
}

void GLQProcessing::GetSettings(Int32& numTdPts, Int32& numFdPts, Int32& fftPerFrame, Real64& fftInterval,
                                AcqIntervalTypes& acqIntervalType, Real32& decayFactor, Real64& actualRBW,
                                Int32& bitmapWidth, Int32& bitmapHeight, Int32& traceLength, bool& spectrumEnabled,
                                bool& sogramEnabled) const {
    // No lock is taken here because the full overload takes it; the block time is received and
    // dropped.
    Real64 fftTime;
    GetSettings(numTdPts, numFdPts, fftPerFrame, fftInterval, fftTime, acqIntervalType, decayFactor, actualRBW,
                bitmapWidth, bitmapHeight, traceLength, spectrumEnabled, sogramEnabled);
}

void GLQProcessing::GetFreqSettings(Int32& numFdPts, Real64& firstFreq, Real64& lastFreq, Real64& freqStep) const {
    Lock lock(m_mutex);
    numFdPts = m_numFdPts;
    firstFreq = m_firstFreq;
    // Follows the grid exactly, so a single-point grid reports the same first and last frequency.
    lastFreq = m_firstFreq + (m_numFdPts - 1) * m_freqStep;
    freqStep = m_freqStep;
}

// Works from the arguments and the length limits, not from the plan. The longest block gives the
// finest bandwidth: with a factor of 2, 1 MHz and 249700 samples, about 8 Hz. The coarsest uses
// 2.8 times the span with the shortest block: 100 kHz and 2 samples give 280 kHz.
void GLQProcessing::FindRBWRange(Real64 sampFreq, Real64 span, Real64& minRBW, Real64& maxRBW) const {
    Lock lock(m_mutex);
    minRBW = m_windowBWFactor * sampFreq / m_maxNumTdPts;
    maxRBW = m_windowBWFactor * 2.8 * span / m_minNumTdPts;
}

void GLQProcessing::GetSogramSettings(Int32& width, Int32& lines, Int32& fftPerHiResLine,
                                      Int32& hiResLinesPerBitmapLine, Int32& ptsPerPixel, Real64& hiResLineTime,
                                      Real64& bitmapLineTime) const {
    // Width and line count are the InitSogram values; the remaining figures come from the last
    // PlanSogram.
    Lock lock(m_mutex);
    width = m_sogramBitmapWidth;
    lines = m_sogramBitmapLines;
    fftPerHiResLine = m_fftPerHiResLine;
    hiResLinesPerBitmapLine = m_hiResLinesPerBitmapLine;
    ptsPerPixel = m_ptsPerSogramPixel;
    hiResLineTime = m_hiResLineTime;
    bitmapLineTime = m_bitmapLineTime;
}

Real64 GLQProcessing::GetSogramTimeResolutionClipped() const {
    Lock lock(m_mutex);
    return GetSogramTimeResolutionClippedNL();
}

// The caller must hold m_mutex. A request of 0.5 ms with a minimum of 1 ms yields 1 ms.
Real64 GLQProcessing::GetSogramTimeResolutionClippedNL() const {
    // Written so that a NaN resolution falls back to the minimum.
    return m_sogramTimeRes > m_sogramMinTimeRes ? m_sogramTimeRes : m_sogramMinTimeRes;
}

}  // namespace DSPL
