// GLQProcessing: block processing, the dithered transform bank, the dynamic block interval,
// timing statistics, test stimuli and debug output.

#include <cmath>
#include <cstdio>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "gpmeas/analysis/GLQProcessing.h"

namespace DSPL {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The time of 40960 ADC samples at 112 MHz: a backlog below it is normal buffering.
constexpr Real64 kBacklogAllowance = 40960.0 / 112000000.0;

}  // namespace

// True exactly when the count is a positive multiple of m_fftPerFrame: with 4 blocks per frame it
// holds after blocks 4, 8 and 12 and is false again after block 5. ApplyNL asks twice, before
// counting a block (did the previous one close a frame?) and after (does this one?). Methods
// ending in NL take no lock and expect the caller to hold m_mutex, which is not recursive.
bool GLQProcessing::IsFrameAvailableNL() const { return m_fftCount > 0 && m_fftCount % m_fftPerFrame == 0; }

bool GLQProcessing::IsFrameAvailable() const {
    Lock lock(m_mutex);
    return IsFrameAvailableNL();
}

bool GLQProcessing::IsValidSpectrumOutput() const {
    Lock lock(m_mutex);
    return IsValidSpectrumOutputNL();
}

bool GLQProcessing::IsValidSpectrogramOutput() const {
    Lock lock(m_mutex);
    return IsValidSpectrogramOutputNL();
}

bool GLQProcessing::Apply(VecReal32& data, Real64 timeStamp, bool triggered, UInt32 status, Real64 backlog) {
    Lock lock(m_mutex);
    return ApplyNL(data, timeStamp, triggered, status, backlog);
}

// The timer is read after the lock is taken, so time stamps follow the order in which blocks are
// processed. The block counts as triggered, with no status bits and no backlog.
bool GLQProcessing::Apply(VecReal32& data) {
    Lock lock(m_mutex);
    const Real64 now = m_timer.GetElapsedTimeInUs();
    return ApplyNL(data, now, true, 0, 0.0);
}

bool GLQProcessing::ApplyNL(VecReal32& data, Real64 timeStamp, bool triggered, UInt32 status, Real64 backlog) {
    // A refused block changes nothing: neither the count nor the time stamps move.
    if (!m_bPlanned || data.GetSize() != m_numTdPts) return false;
    m_timeStamp = timeStamp;
    m_bFftTriggered = triggered;

    // Frame start.
    const bool frameCompleted = IsFrameAvailableNL();
    // A frame's state is cleared by the first block of the next frame, not by its own last block,
    // so a finished frame stays readable until more data arrives. With 4 blocks per frame, block 5
    // enters with a count of 4 and does the clearing.
    if (m_fftCount == 0 || frameCompleted) {
        m_frameAcqStatus = 0;
        m_frameTimeStamp = timeStamp;
        m_bFrameTriggered = false;
        m_maxFFtSpacing = 0.0;
        if (m_fftCount == 0) {
            m_hiResNextStart = timeStamp;
            m_fftSinceBitmapLine = 0;
        }
    }
    // The decay runs once per frame and before the new block is drawn, so hits of the new frame
    // enter at full weight.
    if (frameCompleted) {
        const Clock::time_point frameStart = Clock::now();
        if (m_bSpectrumEnabled) {
            DecaySpectrumBitmap(m_bitmap, m_decayFactor);
            ResetSpectrumTracesPerFrame();
        }
        const Real64 us = ElapsedUs(frameStart);
        // Kept apart from the block time, in seconds, because UpdateDynamicFFtInterval spreads it
        // over the blocks it averages.
        m_frameOverhead = us * 1e-6;
        AddProcTime(SlotFrame, us);
    }

    // The clock restarts here so that the frame work above is not counted again as block time.
    const Clock::time_point start = Clock::now();
    m_bFrameTriggered = m_bFrameTriggered || triggered;
    m_frameAcqStatus |= status;

    // Windowing in place and the transform (RunCZT) in one pass over the samples.
    m_cztBank.ApplyPowerWindowed(data.GetPtr(0), m_window.GetPtr(0), NextCztIndex(), m_gain.GetPtr(0),
                                 m_power.GetPtr(0));
    if (m_bSpectrumEnabled) {
        ProcessSpectrumTraces(m_power);
        ProcessSpectrumBitmap(m_power, m_bitmap, m_top, m_bottom);
    }
    if (m_bSogramEnabled) {
        ProcessSogramTrace(m_power);
        ProcessSogramBitmap();
    }

    // Counting comes before the check, so the block that fills a frame also delivers it.
    m_fftCount += 1;
    if (IsFrameAvailableNL()) {
        // Frames that are not delivered still count, so a reader sees them as gaps in frameCount.
        m_frameCount += 1;
        if (!m_bOnlyTriggeredFrames || m_bFrameTriggered) UpdateFrameBuffer();
    }
    const Real64 us = ElapsedUs(start);

    // A previous stamp of 0 means that there is no earlier block to measure from.
    if (m_prevTimeStamp > 0) {
        const Real64 d = m_timeStamp - m_prevTimeStamp;
        if (d > m_maxFFtSpacing) m_maxFFtSpacing = d;
    }
    m_prevTimeStamp = m_timeStamp;

    UpdateDynamicFFtInterval(us * 1e-6, backlog);
    AddProcTime(SlotTransform, us);
    // This slot keeps the largest time in sum with a count of 1, so the sum / count of
    // PrintProcTime prints the maximum.
    ProcTimeStat& peak = m_procTimeStats[SlotTransformMax];
    if (peak.count == 0 || us > peak.sum) {
        peak.sum = us;
        peak.count = 1;
    }
    peak.last = us;
    return true;
}

// Walks the bank up and down, giving each end twice. With 4 entries the order is 0, 1, 2, 3, 3, 2,
// 1, 0, 0, 1: after the first 3 the index is left at 4, and the next call pulls it back to 3 and
// turns round. Between calls the index may therefore lie one step outside the bank.
Int32 GLQProcessing::NextCztIndex() {
    if (m_cztIndex > GLQTransformBank::kEntries - 1) {
        m_cztIndex = GLQTransformBank::kEntries - 1;
        m_bCztDescending = true;
    }
    if (m_cztIndex < 0) {
        m_cztIndex = 0;
        m_bCztDescending = false;
    }
    const Int32 entry = m_cztIndex;
    m_cztIndex += m_bCztDescending ? -1 : 1;
    return entry;
}

// Transforms without applying the window, but advances the same bank index as ApplyNL.
void GLQProcessing::RunCZT(const VecReal32& data) {
    DSPL_ASSERT(data.GetSize()==m_numTdPts);
    m_cztBank.ApplyPower(data.GetPtr(0), NextCztIndex(), m_gain.GetPtr(0), m_power.GetPtr(0));
}

// Sets the block interval to the mean cost per block over the last F blocks, but never below
// m_fftInterval. For example, four blocks of 10 us, a frame overhead of 8 us and a slack of 12 us
// give (40 + 8 + 12) / 4 = 15 us.
void GLQProcessing::UpdateDynamicFFtInterval(Real64 procTime, Real64 backlog) {
    const Int32 F = m_procTimes.GetSize();
    if (F == 0) return;
    const Int64 nb = m_fftCount > 0 ? m_fftCount : 1;
    // Block 1 uses slot 0, block F slot F - 1 and block F + 1 slot 0 again.
    const Int32 slot = static_cast<Int32>((nb - 1) % F);
    const Real64 oldTime = m_procTimes[slot];
    const Real64 oldBacklog = m_backlogs[slot];
    m_procTimes[slot] = procTime;
    m_backlogs[slot] = backlog;
    const Int32 n = nb < F ? static_cast<Int32>(nb) : F;

    // The sum and minimum of the held values are kept up to date per block instead of being
    // recomputed over the whole ring: a block that continues the count adds (or replaces the
    // value of F blocks ago), a repeated count replaces its own slot, and anything else (and
    // every turn of the ring, so that rounding cannot accumulate) recomputes them.
    bool recompute = slot == F - 1;
    // A restarted count: values left in the ring from before are ignored, as n is 1.
    if (nb == 1 && m_dynCount != 1) {
        m_procTimeSum = procTime;
        m_backlogMin = backlog;
    } else if (nb == m_dynCount + 1 && nb <= F) {
        m_procTimeSum += procTime;
        if (backlog < m_backlogMin) m_backlogMin = backlog;
    } else if (nb == m_dynCount + 1 || nb == m_dynCount) {
        m_procTimeSum += procTime - oldTime;
        if (backlog <= m_backlogMin) {
            m_backlogMin = backlog;
        } else if (oldBacklog == m_backlogMin) {
            // The overwritten value was the minimum, and another slot may or may not hold the same
            // one. With backlogs 3, 5, 4, replacing 3 by 6 needs a scan to find 4.
            recompute = true;
        }
    } else {
        recompute = true;
    }
    m_dynCount = nb;
    if (recompute) {
        Real64 s = 0.0, m = m_backlogs[0];
        for (Int32 i = 0; i < n; ++i) {
            s += m_procTimes[i];
            m = m_backlogs[i] < m ? m_backlogs[i] : m;
        }
        m_procTimeSum = s;
        m_backlogMin = m;
    }

    // Using the minimum means that only a backlog present in every held block lengthens the
    // interval; one block at or below the allowance (about 366 us) brings the slack to zero.
    const Real64 excess = m_backlogMin - kBacklogAllowance;
    const Real64 slack = excess > 0 ? excess : 0.0;
    const Real64 h = (m_procTimeSum + m_frameOverhead + slack) / n;
    m_dynFFtInterval = h > m_fftInterval ? h : m_fftInterval;
}

// ---- timing statistics --------------------------------------------------------------------

Real64 GLQProcessing::ElapsedUs(Clock::time_point since) const {
    // Signed: a difference of monotonic readings, never a wrapped unsigned count.
    return std::chrono::duration<Real64, std::micro>(Clock::now() - since).count();
}

void GLQProcessing::AddProcTime(ProcTimeSlot slot, Real64 us) {
    ProcTimeStat& s = m_procTimeStats[slot];
    s.sum += us;
    s.last = us;
    s.count += 1;
}

void GLQProcessing::PrintProcTime() const {
    Lock lock(m_mutex);
    std::printf("\nProcessing Time");
    for (const ProcTimeStat& s : m_procTimeStats) {
        if (s.name == nullptr || s.name[0] == '\0') continue;
        std::printf("\n%s %g us", s.name, s.count > 0 ? s.sum / static_cast<Real64>(s.count) : 0.0);
    }
}

void GLQProcessing::PrintBuf(const VecReal32& v) {
    for (Int32 i = 0; i < v.GetSize(); ++i) std::printf("\n%d %g", i, static_cast<double>(v[i]));
}

void GLQProcessing::PrintSpectrumTraces() const {
    Lock lock(m_mutex);
    for (Int32 t = 0; t < kNumTraces; ++t) {
        std::printf("\nTrace %d", t);
        PrintBuf(m_traces[t]);
    }
}

// ---- test stimuli --------------------------------------------------------------------------

void GLQProcessing::GetData(VecReal32& out, Int32 len, Int64 index) {
    DSPL_ASSERT(len>=1);
    out.Resize(len);
    // Seeding from the index makes a block repeatable: the same index and length give the same
    // noise.
    UInt32 seed = static_cast<UInt32>(index & 0xffffffff);
    TargetLib::RandUniform_Direct_32f(out.GetPtr(0), len, -0.001f, 0.001f, &seed);
    // Blocks up to index 4 carry a tone of four samples per period (0, 1, 0, -1); later ones are
    // noise only.
    if (index <= 4) {
        for (Int32 i = 0; i < len; ++i) out[i] += static_cast<Real32>(std::sin(2.0 * M_PI * (i % 4) / 4.0));
    }
}

void GLQProcessing::GetDataSogram(VecReal32& out, Int32 len, Int64 index) {
    DSPL_ASSERT(len>=1);
    out.Resize(len);
    UInt32 seed = static_cast<UInt32>(index & 0xffffffff);
    TargetLib::RandUniform_Direct_32f(out.GetPtr(0), len, -0.001f, 0.001f, &seed);
    if (index >= 0) {
        // Every 1000th block, index 0 included, moves the tone from 0.25 to about 0.18 cycles per
        // sample.
        const Real64 period = index % 1000 == 0 ? 5.6 : 4.0;
        for (Int32 i = 0; i < len; ++i) out[i] += static_cast<Real32>(std::sin(2.0 * M_PI * i / period));
    }
}

}  // namespace DSPL
