// GLQProcessing: the spectrum bitmap (persistence histogram with decay) and the three spectrum
// traces.

#include <algorithm>
#include <cstdio>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/math/UnitConversion.h"
#include "gpmeas/analysis/GLQKernels.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace DSPL {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Just above 1/e: a decayed cell below it is cleared.
constexpr Real32 kCellThreshold = 0.36788f;

}  // namespace

// The factor is 1 - 1/x, where x is the number of frames in a twelfth of the persistence time. At
// 20 frames per second and 6 s, x is 10 and the factor 0.9: a single hit is 0.387 after 9 frames
// and 0.349 after 10, where it falls below kCellThreshold and is cleared. A factor of 1 keeps
// every hit and 0 clears the bitmap at each new frame. For x between 0 and 1 the factor is
// negative, which also clears the cells.
Real64 GLQProcessing::CalcDecayFactor(bool infinite, Real64 persistenceTime) const {
    if (infinite) return 1.0;
    if (persistenceTime <= 0) return 0.0;
    const Real64 x = m_framesPerSec * (persistenceTime / 12.0);
    return 1.0 - 1.0 / x;
}

// Rows are amplitude levels and columns are frequency, so the arguments change places here.
void GLQProcessing::InitSpectrumBitmap(MatReal32& bitmap, Int32 width, Int32 height) {
    bitmap.Resize(height, width);
}

void GLQProcessing::ResetSpectrumBitmap(MatReal32& bitmap) { bitmap.SetZero(); }

void GLQProcessing::DecaySpectrumBitmap(MatReal32& bitmap, Real32 factor) {
    // An empty bitmap has no element 0 to point at.
    if (bitmap.GetSize() <= 0) return;
    glq::Decay(bitmap.GetPtr(0), bitmap.GetSize(), factor, kCellThreshold);
}

// Converts powers in watts to the unit of the amplitude axis, so that ProcessSpectrumBitmap can
// compare them with top and bottom. An unknown unit throws.
void GLQProcessing::ConvertToVerticalUnit(VecReal32& dst, const VecReal32& src) const {
    const Int32 n = src.GetSize();
    switch (m_verticalUnit) {
        case VerticalUnitdBm:
            // The kernel's pointers are declared as not overlapping, so converting in place is not
            // allowed for this unit.
            DSPL_ASSERT(&dst != &src);
            dst.Resize(n);
            // Gives 10 log10(p) + 30, so 0.001 W becomes 0 dBm. The kernel adds a tiny guard
            // first, which puts zero power near -370 dBm instead of minus infinity.
            if (n > 0) glq::WattToDbm(src.GetPtr(0), dst.GetPtr(0), n);
            return;
        case VerticalUnitWatt:
            dst.Resize(n);
            if (n > 0) TargetLib::Copy_32f(src.GetPtr(0), dst.GetPtr(0), n);
            return;
        case VerticalUnitVolt:
            UnitConversion::Watt2Volt(dst, src);
            return;
        case VerticalUnitAmp:
            UnitConversion::Watt2Volt(dst, src);
            // Amperes are reached through volts, with the second step working in place on dst.
            UnitConversion::Volts2Amps(dst, dst);
            return;
    }
    DSPL_THROW_MSG(DSPLErrorCode::InvalidInputParameter, "invalid unit type");
}

// Adds one block to the histogram: each power point becomes a row number, and the cell at that row
// and the point's column goes up by one. Values outside the axis get row -1 and are not counted.
// The height must be at least 2, because the row spacing divides by height - 1.
void GLQProcessing::ProcessSpectrumBitmap(const VecReal32& power, MatReal32& bitmap, Real64 top, Real64 bottom) {
    const Int32 width = m_planBitmapWidth, height = m_planBitmapHeight, perColumn = m_ptsPerColumn;
    DSPL_ASSERT(bitmap.GetRows()==height && bitmap.GetCols()==width);
    DSPL_ASSERT(power.GetSize()>=width*perColumn);
    ConvertToVerticalUnit(m_unitBuf, power);

    // Row k collects the values within half a row of top - k h.
    const Real32 h = static_cast<Real32>((top - bottom) / (height - 1));
    // The negative scale makes rows grow downwards from top. With top 0, bottom -100 and height
    // 101, h is 1 and offset 0.5: a value of -3.2 gives (-3.2 - 0.5) * -1 = 3.7 and lands in row
    // 3, which covers -2.5 down to -3.5.
    const Real32 scale = -1.0f / h;
    const Real32 offset = static_cast<Real32>(top + static_cast<Real64>(h / 2.0f));
    // Power points beyond the last full column are not drawn.
    const Int32 n = width * perColumn;
    m_rowBuf.Resize(n);
    glq::RowPositions(m_unitBuf.GetPtr(0), offset, scale, height, m_rowBuf.GetPtr(0), n);
    glq::AccumulateHits(m_rowBuf.GetPtr(0), width, perColumn, bitmap.GetPtr(0));
}

void GLQProcessing::InitSpectrumTraces(Int32 len) {
    for (auto& t : m_traces) t.Resize(len);
}

void GLQProcessing::InitSpectrumTraces() { InitSpectrumTraces(m_traceLength); }

// Reduces each group of `decimation` points to one value by the rule of the trace type. A tail
// shorter than a group is dropped: 10 points with a decimation of 4 give 2 values, made from the
// first 8.
void GLQProcessing::DecimSpectrum(VecReal32& dst, const VecReal32& src, TraceType type, Int32 decimation) const {
    DSPL_ASSERT(decimation >= 1);
    const Int32 n = src.GetSize() / decimation;
    dst.Resize(n);
    if (n == 0) return;
    const Real32* s = src.GetPtr(0);
    Real32* d = dst.GetPtr(0);
    if (decimation == 1) {
        TargetLib::Copy_32f(s, d, n);
        return;
    }
    switch (type) {
        case TraceAverage:
            glq::ReduceGroups(s, n, decimation, m_maxInit, m_minInit, nullptr, nullptr, d);
            return;
        case TraceMax:
        case TraceMaxHold:
            glq::ReduceGroups(s, n, decimation, m_maxInit, m_minInit, d, nullptr, nullptr);
            return;
        case TraceMin:
        case TraceMinHold:
            glq::ReduceGroups(s, n, decimation, m_maxInit, m_minInit, nullptr, d, nullptr);
            return;
    }
    DSPL_ASSERT(false);
}

// Folds one block into the three traces. Holds and their plain versions fold alike here and differ
// only in ResetSpectrumTracesPerFrame. The array of reduced spectra is indexed by TraceType, so
// the type values must stay within 0 to 4.
void GLQProcessing::ProcessSpectrumTraces(const VecReal32& power) {
    const Int32 n = m_traceLength;
    DSPL_ASSERT(power.GetSize()/m_decimation==n);
    // The reduced spectra the three traces need, each made once, in one pass over the power.
    const Real32* reduced[5] = {};
    // Without decimation the power itself serves every type, so nothing is copied.
    if (m_decimation == 1) {
        for (auto& r : reduced) r = power.GetPtr(0);
    } else {
        bool need[3] = {};  // mean, max, min
        for (Int32 t = 0; t < kNumTraces; ++t) {
            const TraceType k = m_planTraceType[t];
            need[k == TraceAverage ? 0 : (k == TraceMax || k == TraceMaxHold) ? 1 : 2] = true;
        }
        // Reductions that no trace needs are emptied and passed as null pointers, which makes
        // ReduceGroups skip their output.
        for (Int32 r = 0; r < 3; ++r) m_reduced[r].Resize(need[r] ? n : 0);
        glq::ReduceGroups(power.GetPtr(0), n, m_decimation, m_maxInit, m_minInit,
                          need[1] ? m_reduced[1].GetPtr(0) : nullptr, need[2] ? m_reduced[2].GetPtr(0) : nullptr,
                          need[0] ? m_reduced[0].GetPtr(0) : nullptr);
        reduced[TraceAverage] = need[0] ? m_reduced[0].GetPtr(0) : nullptr;
        reduced[TraceMax] = reduced[TraceMaxHold] = need[1] ? m_reduced[1].GetPtr(0) : nullptr;
        reduced[TraceMin] = reduced[TraceMinHold] = need[2] ? m_reduced[2].GetPtr(0) : nullptr;
    }
    for (Int32 t = 0; t < kNumTraces; ++t) {
        VecReal32& trace = m_traces[t];
        DSPL_ASSERT(trace.GetSize()==n);
        const TraceType kind = m_planTraceType[t];
        switch (kind) {
            case TraceAverage:
                // An average trace holds a running sum; GetSpectrumTraceNL divides it when it is
                // read.
                glq::FoldSum(reduced[kind], trace.GetPtr(0), n);
                break;
            case TraceMax:
            case TraceMaxHold:
                glq::FoldMax(reduced[kind], trace.GetPtr(0), n);
                break;
            case TraceMin:
            case TraceMinHold:
                glq::FoldMin(reduced[kind], trace.GetPtr(0), n);
                break;
        }
    }
}

// Full reset, holds included. Maxima and minima start from m_maxInit and m_minInit so that the
// first block can replace them, and sums start from zero.
void GLQProcessing::ResetSpectrumTraces() {
    for (Int32 t = 0; t < kNumTraces; ++t) {
        VecReal32& trace = m_traces[t];
        if (trace.GetSize() == 0) continue;
        Real32 v = 0.0f;
        if (m_planTraceType[t] == TraceMax || m_planTraceType[t] == TraceMaxHold) v = m_maxInit;
        if (m_planTraceType[t] == TraceMin || m_planTraceType[t] == TraceMinHold) v = m_minInit;
        TargetLib::Set_32f(v, trace.GetPtr(0), trace.GetSize());
    }
}

// Called by ApplyNL with the first block of each later frame. Average, maximum and minimum start
// again, so they describe a single frame.
void GLQProcessing::ResetSpectrumTracesPerFrame() {
    for (Int32 t = 0; t < kNumTraces; ++t) {
        VecReal32& trace = m_traces[t];
        if (trace.GetSize() == 0) continue;
        switch (m_planTraceType[t]) {
            case TraceAverage:
                TargetLib::Set_32f(0.0f, trace.GetPtr(0), trace.GetSize());
                break;
            case TraceMax:
                TargetLib::Set_32f(m_maxInit, trace.GetPtr(0), trace.GetSize());
                break;
            case TraceMin:
                TargetLib::Set_32f(m_minInit, trace.GetPtr(0), trace.GetSize());
                break;
            default:  // the holds keep their values
                break;
        }
    }
}

bool GLQProcessing::GetSpectrumBitmap(VecReal32& out) {
    Lock lock(m_mutex);
    return GetSpectrumBitmapNL(out);
}

// Copies the bitmap out and scales only the copy, leaving the raw hits for further accumulation.
// UpdateFrameBuffer uses this form because the lock is already held.
bool GLQProcessing::GetSpectrumBitmapNL(VecReal32& out) {
    if (!IsValidSpectrumOutputNL()) return false;
    const Clock::time_point start = Clock::now();
    const Int32 n = m_bitmap.GetSize();
    out.Resize(n);
    TargetLib::Copy_32f(m_bitmap.GetPtr(0), out.GetPtr(0), n);
    // A block adds m_ptsPerColumn hits per column at most. With 4 points per column that all fall
    // in one cell, the cell gains 4 and reads as 1.
    if (m_ptsPerColumn > 1) {
        const Real32 p = static_cast<Real32>(m_ptsPerColumn);
        Real32* d = out.GetPtr(0);
        for (Int32 i = 0; i < n; ++i) d[i] /= p;
    }
    AddProcTime(SlotGetBitmap, ElapsedUs(start));
    return true;
}

// The same scaling as the vector form, delivered as rows by columns; this call is not entered in
// the timing statistics.
bool GLQProcessing::GetSpectrumBitmap(MatReal32& out) {
    Lock lock(m_mutex);
    if (!IsValidSpectrumOutputNL()) return false;
    out.Resize(m_planBitmapHeight, m_planBitmapWidth);
    const Int32 n = m_bitmap.GetSize();
    Real32* d = out.GetPtr(0);
    TargetLib::Copy_32f(m_bitmap.GetPtr(0), d, n);
    if (m_ptsPerColumn > 1) {
        const Real32 p = static_cast<Real32>(m_ptsPerColumn);
        for (Int32 i = 0; i < n; ++i) d[i] /= p;
    }
    return true;
}

bool GLQProcessing::GetSpectrumTrace(Int32 index, VecReal32& out) {
    Lock lock(m_mutex);
    return GetSpectrumTraceNL(index, out);
}

bool GLQProcessing::GetSpectrumTraceNL(Int32 index, VecReal32& out) {
    // The index is checked first, so a bad one throws even when there is no valid spectrum to
    // return.
    if (index < 0 || index >= kNumTraces) {
        DSPL_THROW_MSG(DSPLErrorCode::InvalidInputParameter, "invalid trace index");
    }
    if (!IsValidSpectrumOutputNL()) return false;
    const Clock::time_point start = Clock::now();
    const VecReal32& trace = m_traces[index];
    const Int32 n = trace.GetSize();
    out.Resize(n);
    if (n > 0) {
        TargetLib::Copy_32f(trace.GetPtr(0), out.GetPtr(0), n);
        if (m_planTraceType[index] == TraceAverage) {
            // The divisor is the planned frame length, so the result is a mean when the sum covers
            // a whole frame: 1, 2, 3 and 2 W over 4 blocks give 8 / 4 = 2 W.
            const Real32 f = static_cast<Real32>(m_fftPerFrame);
            Real32* d = out.GetPtr(0);
            for (Int32 i = 0; i < n; ++i) d[i] /= f;
        }
    }
    AddProcTime(SlotGetTrace, ElapsedUs(start));
    return true;
}

void GLQProcessing::PrintHistogram(const MatReal32& bitmap, Int32 width, Int32 height) {
    // Clamping to the bitmap's own size keeps larger requests inside it.
    width = std::min(width, bitmap.GetCols());
    height = std::min(height, bitmap.GetRows());
    for (Int32 r = 0; r < height; ++r) {
        std::printf("\n%d\t", r);
        for (Int32 c = 0; c < width; ++c) {
            if (bitmap[r][c] != 0.0f) std::printf(" (%d,%f)", c, static_cast<double>(bitmap[r][c]));
        }
    }
    if (width <= 0) return;
    // Columns per printed character, rounded up so that 128 characters are enough: a width of 800
    // gives 927 / 128 = 7.
    const Int32 b = (width + 127) / 128;
    for (Int32 r = 0; r < height; ++r) {
        std::printf("\n%d\t", r);
        for (Int32 start = 0; start < width - b; start += b) {
            bool hit = false;
            // One nonzero cell among the b columns is enough to print a dot.
            for (Int32 c = start; c < start + b; ++c) hit = hit || bitmap[r][c] != 0.0f;
            std::printf("%c", hit ? '.' : ' ');
        }
    }
}

}  // namespace DSPL
