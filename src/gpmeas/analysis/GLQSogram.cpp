// GLQProcessing: the spectrogram, a ring of high-resolution lines closed by elapsed time and a
// bitmap of coarser lines made of a fixed number of high-resolution lines.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TargetLib.h"
#include "gpmeas/analysis/GLQKernels.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace DSPL {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Line values leave as 16-bit counts. 32767 / 163.835 is 200, so the counts span about -200 to
// +200 dB. kDbPerCount is the reciprocal and must change together with this.
constexpr Real32 kCountsPerDb = 163.835f;
constexpr Real64 kDbPerCount = 0.0061037018951994385;
// With the default 255 pixel steps the highest converted pixel is 254, so 255 marks only rows that
// hold no line.
constexpr UInt8 kBlankPixel = 255;

[[noreturn]] void RejectInput() {
    DSPL_THROW_MSG(DSPLErrorCode::InvalidInputParameter, "invalid input parameter");
}

// NaN fails both comparisons and becomes 0; the cast sees only values between 0 and 255, for which
// it is defined.
UInt8 PixelToByte(Real32 p) { return p >= 255.0f ? UInt8(255) : (p > 0.0f ? static_cast<UInt8>(p) : UInt8(0)); }

}  // namespace

// Sizes only the per-line times, trigger flags and the accumulator. The ring itself belongs to
// InitSogram, and each slot takes its length when a finished line is assigned to it.
void GLQProcessing::InitSogramTraces() {
    const Int32 c = m_bSogramEnabled ? m_sogramTraceLines : 0;
    m_hiResTimes.Resize(c);
    m_hiResTriggered.Resize(c);
    if (m_bSogramEnabled) m_hiResAcc.Resize(m_traceLength);
}

void GLQProcessing::InitSogramBitmap() {
    m_sogramBitmap.Resize(m_sogramBitmapLines, m_sogramBitmapWidth);
    m_bitmapLineTimes.Resize(m_sogramBitmapLines);
    m_bitmapLineTriggered.Resize(m_sogramBitmapLines);
}

// Clearing the counters is enough: old lines stay in memory, but with a count of zero no line
// number reaches them.
void GLQProcessing::ResetSogramTraces() {
    m_hiResFftCount = 0;
    m_hiResWriteIndex = 0;
    m_hiResLineCount = 0;
}

void GLQProcessing::ResetSogramBitmap() {
    m_bitmapLineHiResCount = 0;
    m_bitmapWriteRow = 0;
    m_bitmapLineCount = 0;
}

// For the average type the accumulator holds a plain sum, so whoever closes or reads a line must
// divide by the number of folds. Maximum and minimum need no such step. The caller makes sure acc
// already holds a first line.
void GLQProcessing::FoldLine(VecReal32& acc, const Real32* src, Int32 n) const {
    DSPL_ASSERT(acc.GetSize()>=n);
    switch (m_sogramTraceType) {
        case TraceAverage:
            glq::FoldSum(src, acc.GetPtr(0), n);
            return;
        case TraceMax:
            glq::FoldMax(src, acc.GetPtr(0), n);
            return;
        case TraceMin:
            glq::FoldMin(src, acc.GetPtr(0), n);
            return;
        default:
            break;
    }
    DSPL_THROW_MSG(DSPLErrorCode::InvalidInputParameter, "invalid trace type");
}

// Runs once per block and expects m_timeStamp, m_bFftTriggered and the power spectrum to belong to
// that block. It reduces the spectrum to trace length, folds it into the open line and closes the
// line by elapsed time, not by block count.
void GLQProcessing::ProcessSogramTrace(const VecReal32& power) {
    const Real64 t = m_timeStamp;
    const Real64 blockTicks = m_fftTime * m_ticksPerSec;
    DecimSpectrum(m_sogramDecim, power, m_sogramTraceType, m_decimation);
    const Int32 n = m_sogramDecim.GetSize();
    if (m_hiResFftCount != 0) {
        FoldLine(m_hiResAcc, m_sogramDecim.GetPtr(0), n);
        m_bHiResAccTriggered = m_bHiResAccTriggered || m_bFftTriggered;
    } else {
        // The first block of a line replaces the accumulator, so nothing has to be cleared after a
        // line closes.
        m_hiResAcc = m_sogramDecim;
        m_hiResLineStart = t;
        m_bHiResAccTriggered = m_bFftTriggered;
    }
    m_fftSinceBitmapLine += 1;
    m_hiResFftCount += 1;

    // Measured to the end of this block. At 1e6 ticks per second, a line starting at 0 and a
    // 2-tick block at 998 give 1000 ticks, or 1 ms, which closes a 1 ms line; the next one starts
    // at 1000.
    const Real64 elapsed = (t + blockTicks - m_hiResNextStart) / m_ticksPerSec;
    // The second test catches a time stamp earlier than the expected start. Without it, a clock
    // that jumped back would hold the line open until it had caught up; closing now sets a new
    // start from this block.
    if (elapsed >= GetSogramTimeResolutionClippedNL() || m_hiResNextStart > t) {
        // Lines close by time, so the number of blocks varies and the actual count must be the
        // divisor.
        if (m_sogramTraceType == TraceAverage) m_hiResAcc.Div(static_cast<Real32>(m_hiResFftCount));
        const Int32 w = m_hiResWriteIndex;
        m_hiResLines[w] = m_hiResAcc;
        m_hiResTimes[w] = CalcHiResLineTimeStampNL();
        m_hiResTriggered[w] = m_bHiResAccTriggered ? 1 : 0;
        m_hiResFftCount = 0;
        // The count stops at the ring size; from then on each new line overwrites the oldest.
        m_hiResLineCount = std::min(m_hiResLineCount + 1, m_sogramTraceLines);
        m_hiResWriteIndex = w + 1 == m_sogramTraceLines ? 0 : w + 1;
        m_hiResNextStart = t + blockTicks;
    }
}

// Must follow ProcessSogramTrace, once per block. A block count of zero is the sign that a line
// has just closed, so a second call before the next block would fold the same line twice.
void GLQProcessing::ProcessSogramBitmap() {
    if (m_hiResFftCount != 0) return;
    const Clock::time_point start = Clock::now();
    const Int32 width = m_sogramBitmapWidth;
    const Int32 k = GetSogramLatestCompletedHiResLineIndexNL();
    DecimSpectrum(m_sogramDecim, m_hiResLines[k], m_sogramTraceType, m_ptsPerSogramPixel);
    DSPL_ASSERT(m_sogramDecim.GetSize()>=width);
    const bool lineTriggered = m_hiResTriggered[k] != 0;
    if (m_bitmapLineHiResCount != 0) {
        FoldLine(m_bitmapLineAcc, m_sogramDecim.GetPtr(0), width);
        m_bBitmapLineAccTriggered = m_bBitmapLineAccTriggered || lineTriggered;
    } else {
        // Only the first width values are copied, as the reduced line may be longer than the
        // bitmap is wide.
        m_bitmapLineAcc.Resize(width);
        TargetLib::Copy_32f(m_sogramDecim.GetPtr(0), m_bitmapLineAcc.GetPtr(0), width);
        m_bitmapLineStart = m_hiResTimes[k];
        m_bBitmapLineAccTriggered = lineTriggered;
    }
    m_bitmapLineHiResCount += 1;
    // Most of the work waits for the last line of the group, so processing time is booked only for
    // calls that finish a bitmap line.
    if (m_bitmapLineHiResCount < m_hiResLinesPerBitmapLine) return;

    m_sogramLine = m_bitmapLineAcc;
    if (m_sogramTraceType == TraceAverage) m_sogramLine.Div(static_cast<Real32>(m_hiResLinesPerBitmapLine));
    ConvertSogramBitmapLinePowerToPixel(m_sogramPixels, m_sogramLine);
    const Int32 row = m_bitmapWriteRow;
    // Rows store finished pixel levels, not power, so a later change of top or bottom doesn't
    // rescale them.
    TargetLib::Copy_32f(m_sogramPixels.GetPtr(0), m_sogramBitmap[row], width);
    m_bitmapLineTimes[row] = CalcBitmapLineTimeStampNL();
    m_bitmapLineTriggered[row] = m_bBitmapLineAccTriggered ? 1 : 0;
    m_bitmapLineHiResCount = 0;
    // Restarts the count of blocks that GetSogramNumFFtInLatestBitmapLineNL reports for the line
    // now open.
    m_fftSinceBitmapLine = 0;
    m_bitmapLineCount = std::min(m_bitmapLineCount + 1, m_sogramBitmapLines);
    m_bitmapWriteRow = row + 1 == m_sogramBitmapLines ? 0 : row + 1;
    AddProcTime(SlotOgram1, ElapsedUs(start));
}

// Input and output must be different vectors. Level 0 takes all that lies at or below bottom plus
// half a step, and the highest level what lies above the range. With top 0, bottom -253 and 255
// steps, u is 1 and the offset -252.5, so -100 gives ceil(152.5) = 153.
void GLQProcessing::ConvertSogramBitmapLinePowerToPixel(VecReal32& pixels, const VecReal32& line) {
    DSPL_ASSERT(&pixels != &line);
    ConvertToVerticalUnit(pixels, line);
    const Real64 u = (m_sogramTop - m_sogramBottom) / (m_sogramPixelSteps - 2);
    const Real32 offset = static_cast<Real32>(m_sogramBottom + u / 2.0);
    const Real32 scale = static_cast<Real32>(1.0 / u);
    const Real32 top = static_cast<Real32>(m_sogramPixelSteps - 1);
    const Int32 n = pixels.GetSize();
    Real32* p = n > 0 ? pixels.GetPtr(0) : nullptr;
    for (Int32 i = 0; i < n; ++i) {
        const Real32 v = std::ceil((p[i] - offset) * scale);
        // NaN fails both tests and becomes 0.
        p[i] = v > top ? top : (v >= 0.0f ? v : 0.0f);
    }
}

// ---- line numbers and ring slots -----------------------------------------------------------

Int32 GLQProcessing::GetSogramHiResLineCountNL() const {
    if (!IsValidSpectrogramOutputNL()) return 0;
    return m_hiResLineCount + (IsPartialHiResLineNL() ? 1 : 0);
}

bool GLQProcessing::IsValidHiResLineIndexNL(Int32 n) const { return n >= 0 && n < GetSogramHiResLineCountNL(); }

// The open line, if there is one, always has the highest number; its data is in m_hiResAcc, not in
// a ring slot.
bool GLQProcessing::IsIndex2HiResPartialLineNL(Int32 n) const {
    return IsPartialHiResLineNL() && n == GetSogramHiResLineCountNL() - 1;
}

// Steps back from the write index by the lines held and wraps once. In a full ring of 10 with
// write index 3, 3 - 10 + 10 = 3: the slot to be overwritten next is the oldest.
Int32 GLQProcessing::GetSogramFirstHiResLineIndexNL() const {
    const Int32 first = m_hiResWriteIndex - m_hiResLineCount;
    return first < 0 ? first + m_sogramTraceLines : first;
}

Int32 GLQProcessing::GetSogramHiResArrayIndexNL(Int32 n) const {
    const Int64 slot = Int64(n) + GetSogramFirstHiResLineIndexNL();
    return static_cast<Int32>(slot >= m_sogramTraceLines ? slot - m_sogramTraceLines : slot);
}

// Meaningful only once a line has been completed; before that it names a slot with nothing in it.
Int32 GLQProcessing::GetSogramLatestCompletedHiResLineIndexNL() const {
    const Int32 k = m_hiResWriteIndex - 1;
    return k < 0 ? k + m_sogramTraceLines : k;
}

Real64 GLQProcessing::CalcBitmapLineTimeStampNL() const {
    // InitSogram and a plan without spectrogram leave the array empty, and the index below would
    // then be out of range.
    if (m_hiResTimes.GetSize() == 0) return m_bitmapLineStart;
    // Midway between the first line of the group and the latest completed one, so the stamp of an
    // open bitmap line moves as lines are added.
    return (m_bitmapLineStart + m_hiResTimes[GetSogramLatestCompletedHiResLineIndexNL()]) / 2.0;
}

Int32 GLQProcessing::GetSogramNumFFtInLatestBitmapLineNL() const {
    return IsValidSpectrogramOutputNL() ? m_fftSinceBitmapLine : 0;
}

// The public queries lock and then call the NL form. Code that already holds m_mutex must call the
// NL form directly, as the mutex is not recursive.
bool GLQProcessing::IsPartialHiResLine() const {
    Lock lock(m_mutex);
    return IsPartialHiResLineNL();
}

bool GLQProcessing::IsPartialBitmapLine() const {
    Lock lock(m_mutex);
    return m_bitmapLineHiResCount != 0;
}

Int32 GLQProcessing::GetSogramHiResLineCount() const {
    Lock lock(m_mutex);
    return GetSogramHiResLineCountNL();
}

bool GLQProcessing::IsValidHiResLineIndex(Int32 n) const {
    Lock lock(m_mutex);
    return IsValidHiResLineIndexNL(n);
}

bool GLQProcessing::IsIndex2HiResPartialLine(Int32 n) const {
    Lock lock(m_mutex);
    return IsIndex2HiResPartialLineNL(n);
}

Int32 GLQProcessing::GetSogramFirstHiResLineIndex() const {
    Lock lock(m_mutex);
    return GetSogramFirstHiResLineIndexNL();
}

Int32 GLQProcessing::GetSogramHiResArrayIndex(Int32 n) const {
    Lock lock(m_mutex);
    return GetSogramHiResArrayIndexNL(n);
}

Int32 GLQProcessing::GetSogramLatestCompletedHiResLineIndex() const {
    Lock lock(m_mutex);
    return GetSogramLatestCompletedHiResLineIndexNL();
}

Real64 GLQProcessing::CalcHiResLineTimeStamp() const {
    Lock lock(m_mutex);
    return CalcHiResLineTimeStampNL();
}

Real64 GLQProcessing::CalcBitmapLineTimeStamp() const {
    Lock lock(m_mutex);
    return CalcBitmapLineTimeStampNL();
}

bool GLQProcessing::GetSogramHiResLineTriggered(Int32 n) const {
    Lock lock(m_mutex);
    if (!IsValidHiResLineIndexNL(n)) return false;
    // The flag of the open line is still in the accumulator, so this test must come before the
    // ring lookup.
    if (IsIndex2HiResPartialLineNL(n)) return m_bHiResAccTriggered;
    return m_hiResTriggered[GetSogramHiResArrayIndexNL(n)] != 0;
}

Real64 GLQProcessing::GetSogramHiResLineTimestamp(Int32 n) const {
    Lock lock(m_mutex);
    // An invalid number gives 0.0, which a caller can tell from a real time only by checking the
    // line number.
    if (!IsValidHiResLineIndexNL(n)) return 0.0;
    if (IsIndex2HiResPartialLineNL(n)) return CalcHiResLineTimeStampNL();
    return m_hiResTimes[GetSogramHiResArrayIndexNL(n)];
}

Int32 GLQProcessing::GetSogramNumFFtInLatestHiResLine() const {
    Lock lock(m_mutex);
    if (!IsValidSpectrogramOutputNL()) return 0;
    // A completed line reports the planned number of blocks, while the open line reports those
    // folded so far.
    return IsPartialHiResLineNL() ? m_hiResFftCount : m_fftPerHiResLine;
}

Int32 GLQProcessing::GetSogramNumFFtInLatestBitmapLine() const {
    Lock lock(m_mutex);
    return GetSogramNumFFtInLatestBitmapLineNL();
}

// Counts lines from the oldest slot to the write index noted at the latest frame. In a ring of 10
// with the oldest in slot 3 and a noted index of 1, -2 + 10 = 8, or 9 with a line open at that
// frame. The current count is the upper limit.
Int32 GLQProcessing::GetSogramHiResLineCountWithLatestFrame() const {
    Lock lock(m_mutex);
    Int64 a = Int64(m_latestFrameHiResWriteIndex) - GetSogramFirstHiResLineIndexNL();
    // Equal indexes mean a full ring, so zero becomes the ring size; for an empty ring the limit
    // below brings it back to zero.
    if (a <= 0) a += m_sogramTraceLines;
    if (m_bLatestFramePartialHiRes) a += 1;
    if (a < 0) return 0;
    const Int32 count = GetSogramHiResLineCountNL();
    return count < a ? count : static_cast<Int32>(a);
}

// ---- reading lines and the bitmap ------------------------------------------------------------

void GLQProcessing::GetSogramHiResLine(VecInt16& out, Int32 n, Real64& scale, Int32 count, Int32 start) {
    Lock lock(m_mutex);
    GetSogramHiResLineNL(out, n, scale, count, start);
}

void GLQProcessing::GetSogramHiResLineNL(VecInt16& out, Int32 n, Real64& scale, Int32 count, Int32 start) {
    // A negative count would size the output negative.
    if (count < 0) RejectInput();
    // An unknown line yields zeros and leaves scale untouched, so the caller should set it
    // beforehand.
    if (!IsValidHiResLineIndexNL(n)) {
        out.Resize(count);
        out.SetZero();
        return;
    }
    const VecReal32* line;
    if (IsIndex2HiResPartialLineNL(n)) {
        // A copy is divided, because the accumulator must stay a plain sum for the blocks still to
        // be folded in.
        m_sogramLine = m_hiResAcc;
        if (m_sogramTraceType == TraceAverage) m_sogramLine.Div(static_cast<Real32>(m_hiResFftCount));
        line = &m_sogramLine;
    } else {
        line = &m_hiResLines[GetSogramHiResArrayIndexNL(n)];
    }
    const Int32 len = line->GetSize();
    // The sum is formed in 64 bits, so a large start and count can't wrap around and pass the
    // test.
    if (start < 0 || start >= len || Int64(start) + count > len) RejectInput();
    out.Resize(count);
    if (count > 0) {
        Real32 dbm[64];
        for (Int32 done = 0; done < count; done += 64) {
            const Int32 chunk = std::min(64, count - done);
            glq::WattToDbm(line->GetPtr(start + done), dbm, chunk);
            for (Int32 i = 0; i < chunk; ++i) {
                // -50 dBm becomes -8191.75 and is cut to -8191; multiplied by the returned scale
                // that reads as about -49.995.
                const Real32 v = dbm[i] * kCountsPerDb;
                // Clamped first, so the conversion never leaves the 16-bit range; NaN gives 0.
                const Real32 c = v > 32767.0f ? 32767.0f : (v >= -32768.0f ? v : (v < 0.0f ? -32768.0f : 0.0f));
                out[done + i] = static_cast<Int16>(static_cast<Int32>(c));
            }
        }
    }
    scale = kDbPerCount;
}

bool GLQProcessing::GetSogramBitmap(UInt8* data, Int32& validLines, VecReal64& lineTimes, VecInt16& lineTriggered) {
    Lock lock(m_mutex);
    return GetSogramBitmapNL(data, validLines, lineTimes, lineTriggered);
}

// The buffer must hold lines times width bytes. Rows are written newest first: the open line if
// any, then completed lines going back in time, then blank rows. Without valid output it returns
// false and leaves all arguments unchanged.
bool GLQProcessing::GetSogramBitmapNL(UInt8* data, Int32& validLines, VecReal64& lineTimes,
                                      VecInt16& lineTriggered) {
    if (!IsValidSpectrogramOutputNL()) return false;
    DSPL_ASSERT(data!=NULL);
    const Int32 L = m_sogramBitmapLines, W = m_sogramBitmapWidth;
    const Int32 open = IsPartialBitmapLineNL() ? 1 : 0;
    // When all rows are filled and a line is open, the open one takes the first row and the oldest
    // completed line is left out.
    const Int32 held = std::min(m_bitmapLineCount + open, L);
    lineTimes.Resize(L);
    lineTriggered.Resize(L);
    validLines = held;

    Int32 out = 0;
    if (open) {
        m_sogramLine = m_bitmapLineAcc;
        // Divides by the lines folded so far, unlike a finished line, which uses the planned
        // number.
        if (m_sogramTraceType == TraceAverage) m_sogramLine.Div(static_cast<Real32>(m_bitmapLineHiResCount));
        ConvertSogramBitmapLinePowerToPixel(m_sogramPixels, m_sogramLine);
        for (Int32 j = 0; j < W; ++j) data[j] = PixelToByte(m_sogramPixels[j]);
        lineTimes[0] = CalcBitmapLineTimeStampNL();
        lineTriggered[0] = m_bBitmapLineAccTriggered ? 1 : 0;
        out = 1;
    }
    Int32 row = m_bitmapWriteRow;
    for (; out < held; ++out) {
        // The write row is the next to be filled, so stepping back before reading begins at the
        // newest completed line; from row 0 it wraps to the last.
        row = row == 0 ? L - 1 : row - 1;
        const Real32* src = m_sogramBitmap[row];
        UInt8* dst = data + static_cast<std::size_t>(out) * W;
        for (Int32 j = 0; j < W; ++j) dst[j] = PixelToByte(src[j]);
        lineTimes[out] = m_bitmapLineTimes[row];
        lineTriggered[out] = m_bitmapLineTriggered[row];
    }
    for (; out < L; ++out) {
        std::fill_n(data + static_cast<std::size_t>(out) * W, W, kBlankPixel);
        lineTimes[out] = 0.0;
        lineTriggered[out] = 0;
    }
    return true;
}

// ---- debug output ---------------------------------------------------------------------------

void GLQProcessing::PrintSogramTraces() {
    // The lock is held for the whole printout so that line numbers keep their meaning, which is
    // why only NL forms are called below.
    Lock lock(m_mutex);
    const Int32 lines = GetSogramHiResLineCountNL();
    VecInt16 counts;
    VecReal32 dbm;
    for (Int32 n = 0; n < lines; ++n) {
        std::printf("\nTrace %d", n);
        Real64 scale = 0.0;
        GetSogramHiResLineNL(counts, n, scale, m_traceLength, 0);
        dbm.Resize(counts.GetSize());
        for (Int32 i = 0; i < counts.GetSize(); ++i) dbm[i] = static_cast<Real32>(counts[i] * scale);
        PrintBuf(dbm);
    }
}

void GLQProcessing::PrintSogramBitmap() {
    Lock lock(m_mutex);
    const Int32 L = m_sogramBitmapLines, W = m_sogramBitmapWidth;
    std::vector<UInt8> data(static_cast<std::size_t>(L) * W);
    Int32 valid = 0;
    VecReal64 times;
    VecInt16 triggered;
    if (GetSogramBitmapNL(data.data(), valid, times, triggered)) {
        // Each character stands for a group of columns, of which the brightest is shown: 267
        // columns give groups of 3 and 89 characters.
        const Int32 group = std::max(1, W / 89);
        // Reduces a pixel to one digit: with 255 steps the divisor is 25.5, and the highest level
        // 254 prints as 9.
        const Real64 divisor = m_sogramPixelSteps / 10.0;
        for (Int32 line = 0; line < L; ++line) {
            const UInt8* px = data.data() + static_cast<std::size_t>(line) * W;
            if (px[0] == kBlankPixel) continue;
            std::printf("\n%03d ", line);
            for (Int32 g = 0; g < W; g += group) {
                UInt8 m = 0;
                for (Int32 j = g; j < std::min(W, g + group); ++j) m = std::max(m, px[j]);
                std::printf("%d", static_cast<Int32>(m / divisor));
            }
        }
    }
    std::printf("\n");
}

}  // namespace DSPL
