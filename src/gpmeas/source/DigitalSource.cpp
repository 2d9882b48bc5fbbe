#include "gpmeas/source/DigitalSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"
#include "gpmeas/source/HalfBandKernels.h"

namespace DSPL {

const float DigitalSource::halfBandFilterCoefs[20] = {
    0.5f, 0.31062388f, -0.08499213f, 0.033999402f, -0.012833981f, 0.003986688f, -0.00089236535f, 0.000108955915f,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const float DigitalSource::halfBandLastFilterCoefs[20] = {
    0.5f, 0.31658554f, -0.101028204f, 0.055518925f, -0.034698665f, 0.022507071f, -0.014587939f,
    0.0092433095f, -0.00563097f, 0.003244698f, -0.0017337203f, 0.000834167f, -0.00034296513f,
    0.00011074543f, 0, 0, 0, 0, 0, 0};

namespace {

constexpr Real64 kTwoPi = 6.283185307179586;

// Input samples of the first stage per round of the streaming cascade: the polyphase halves of
// a round (2 x 16 KiB) and the next stages' work stay in the first-level cache.
constexpr Int32 kChunk = 4096;
// Room beyond kChunk >> j that stage j's pending input may need: at most 2 x 25 samples wait
// from the last round, and each stage passes on at most half of what it holds.
constexpr Int32 kStageSlack = 96;
// Element alignment of the carved work areas (64 bytes).
constexpr Int32 kAlign = 8;

Int32 RoundUp(Int32 n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Where the next samples of a polyphase buffer holding len samples go: P takes those of even
// offset from len, Q those of odd offset.
inline void SplitTargets(Cplx32* E, Cplx32* O, Int32 len, Cplx32*& P, Cplx32*& Q) {
    if (len % 2 == 0) {
        P = E + len / 2;
        Q = O + len / 2;
    } else {
        P = O + len / 2;
        Q = E + len / 2 + 1;
    }
}

inline void SplitCopy(const Cplx32* src, Int32 n, Cplx32* P, Cplx32* Q) {
    for (Int32 i = 0; i < n; ++i) {
        if (i % 2 == 0) P[i / 2] = src[i];
        else Q[i / 2] = src[i];
    }
}

// One stage of the streaming cascade: the polyphase halves of its pending input.
struct Stage {
    Cplx32* E;
    Cplx32* O;
    Int32 cap;  // samples
    Int32 len;  // samples pending
    const float* coefs;
    Int32 K;

    // Outputs the pending input gives now (<= 0: none).
    Int32 Ready() const { return (len - (4 * K - 2) + 1) >> 1; }
    Cplx32 At(Int32 p) const { return p % 2 == 0 ? E[p / 2] : O[p / 2]; }
    // Drops the first 2q samples, which no later output needs.
    void Consume(Int32 q) {
        const Int32 rest = len - 2 * q;
        std::memmove(static_cast<void*>(E), E + q, sizeof(Cplx32) * static_cast<std::size_t>((rest + 1) / 2));
        std::memmove(static_cast<void*>(O), O + q, sizeof(Cplx32) * static_cast<std::size_t>(rest / 2));
        len = rest;
    }
};

inline void MixSplit(const halfband::MixerSetup& s, Int64 first, const Real32* x, Int32 n, Cplx32* P, Cplx32* Q) {
    halfband::MixRealSplit(s, first, x, n, P, Q);
}
inline void MixSplit(const halfband::MixerSetup& s, Int64 first, const Cplx32* x, Int32 n, Cplx32* P, Cplx32* Q) {
    halfband::MixCplxSplit(s, first, x, n, P, Q);
}
inline void MixContig(const halfband::MixerSetup& s, Int64 first, const Real32* x, Int32 n, Real32 scale, Cplx32* d) {
    halfband::plain::MixReal(s, first, x, n, scale, d);
}
inline void MixContig(const halfband::MixerSetup& s, Int64 first, const Cplx32* x, Int32 n, Real32 scale, Cplx32* d) {
    halfband::plain::MixCplx(s, first, x, n, scale, d);
}

}  // namespace

DigitalSource::DigitalSource()
    : m_running(false),
      m_origSpan(-1.0),
      m_origSampFreq(-1.0),
      m_origCenterFreq(-1.0),
      m_newCenterFreq(0.0),
      m_newSpan(0.0),
      m_reqSize(-1),
      m_nStages(0),
      m_sampFreq(-1.0),
      m_phase(0.0),
      m_useLastStage(false) {}

DigitalSource::DigitalSource(const DigitalSource& other) : m_running(false) { CopyFrom(other); }

DigitalSource& DigitalSource::operator=(const DigitalSource& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

DigitalSource::~DigitalSource() = default;

void DigitalSource::CopyFrom(const DigitalSource& other) {
    m_running.store(false, std::memory_order_relaxed);
    m_origSpan = other.m_origSpan;
    m_origSampFreq = other.m_origSampFreq;
    m_origCenterFreq = other.m_origCenterFreq;
    m_newCenterFreq = other.m_newCenterFreq;
    m_newSpan = other.m_newSpan;
    m_reqSize = other.m_reqSize;
    m_nStages = other.m_nStages;
    m_sampFreq = other.m_sampFreq;
    m_stageBuf = other.m_stageBuf;
    m_stageBuf2 = other.m_stageBuf2;
    m_history = other.m_history;
    m_phase = other.m_phase;
    m_useLastStage = other.m_useLastStage;
}

// ---- planning ---------------------------------------------------------------------------------

void DigitalSource::SetSource(Real64 origCenterFreq, Real64 origSpan, Real64 origSampFreq) {
    DSPL_ASSERT(origSpan>0 && origSampFreq>origSpan);
    if (origCenterFreq == m_origCenterFreq && origSpan == m_origSpan && origSampFreq == m_origSampFreq) return;
    m_origCenterFreq = origCenterFreq;
    m_origSpan = origSpan;
    m_origSampFreq = origSampFreq;
    m_reqSize = -1;
    m_nStages = 0;
    m_useLastStage = false;
    m_newCenterFreq = 0.0;
    m_newSpan = 0.0;
}

Int32 DigitalSource::SetParameters(Real64 newCenterFreq, Real64 newSpan) {
    DSPL_ASSERT(m_origSpan != -1);
    if (newSpan == m_origSpan) {
        m_nStages = 0;
        m_useLastStage = false;
        m_reqSize = 0;
        m_sampFreq = m_origSampFreq;
        m_newCenterFreq = newCenterFreq;
        m_newSpan = newSpan;
        return 0;
    }
    // The unplanned state also holds span 0; only an existing plan may be kept.
    if (newSpan == m_newSpan && m_reqSize != -1) {
        m_newCenterFreq = newCenterFreq;
        return m_reqSize;
    }
    // A span of zero (r infinite) asks for unboundedly many stages and stops at the bound of
    // Pow2Integer below, like any plan of 31 stages or more.
    const Real64 stages = MathUtils::LogB(m_origSampFreq / newSpan * 0.5, 2.0);
    const Int32 nStages = stages >= 31.0 ? 31 : (stages < 0.0 ? 0 : static_cast<Int32>(stages));
    const Real64 f = m_origSampFreq / static_cast<Real64>(MathUtils::Pow2Integer(nStages));
    m_nStages = nStages;
    m_useLastStage = newSpan / f <= 0.4;
    Int32 count = 0;
    if (m_useLastStage) {
        m_sampFreq = 0.5 * f;
        count = 50;
    } else {
        m_sampFreq = f;
    }
    for (Int32 i = 0; i < m_nStages; ++i) count = 2 * count + 26;
    m_reqSize = count;
    m_newCenterFreq = newCenterFreq;
    m_newSpan = newSpan;
    return m_reqSize;
}

Real64 DigitalSource::GetSampFreq() const {
    DSPL_ASSERT(m_reqSize!=-1);
    return m_sampFreq;
}

void DigitalSource::GetOutputParameters(Real64& sampFreq, Int64& outLen, Int64 inLen) const {
    DSPL_ASSERT(m_reqSize!=-1);
    sampFreq = m_sampFreq;
    Int64 len = inLen;
    for (Int32 i = 0; i < m_nStages; ++i) len = (len - 25) >> 1;
    if (m_useLastStage) len = (len - 49) >> 1;
    outLen = len;
}

Int64 DigitalSource::GetRequiredOrigDataLen(Int64 outLen) const {
    DSPL_ASSERT(m_reqSize!=-1);
    // Each stage doubles the length: a record length from a caller can run past 64 bits, and
    // such a length saturates so that the callers' size checks refuse it.
    const auto stage = [](Int64 len, Int64 taps) {
        Int64 doubled = 0;
        Int64 sum = 0;
        if (__builtin_mul_overflow(len, Int64{2}, &doubled) || __builtin_add_overflow(doubled, taps, &sum))
            return len < 0 ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
        return sum;
    };
    Int64 len = m_useLastStage ? stage(outLen, 49) : outLen;
    for (Int32 i = 0; i < m_nStages; ++i) len = stage(len, 25);
    return len;
}

Int32 DigitalSource::GetPreChargeTime() const {
    return static_cast<Int32>((GetRequiredOrigDataLen(1) - 1) / 2);
}

Int32 DigitalSource::GetKeepLen(Int32 inLen) const {
    Real64 rate = 0;
    Int64 outLen = 0;
    GetOutputParameters(rate, outLen, inLen);
    const Int64 step = GetRequiredOrigDataLen(2) - GetRequiredOrigDataLen(1);
    const Int64 keep = inLen - GetRequiredOrigDataLen(outLen) + 2 * static_cast<Int64>(GetPreChargeTime()) + 1 - step;
    return static_cast<Int32>(std::max<Int64>(0, keep));
}

Real64 DigitalSource::GetMaxSpanLimit(Real64 sampleFreq) const {
    DSPL_ASSERT(sampleFreq>0);
    const Real64 d = m_origSampFreq / sampleFreq;
    if (d <= 1.0) return m_origSpan;
    Real64 p = 2.0;
    while (p < d) p *= 2.0;
    if (std::fabs(d - std::trunc(d)) > 1e-40) {
        p *= 0.5;
        if (p == 1.0) return m_origSpan;
    }
    return m_origSampFreq * 0.8 / p;
}

// ---- processing -------------------------------------------------------------------------------

void DigitalSource::Apply(VecCplx32& out, const VecReal32& in, bool reset, Real64 startPhase) {
    const Int32 n = in.GetSize();
    if (n <= m_reqSize) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    DSPL_ASSERT(m_reqSize!=-1);
    const Real64 freq = (m_newCenterFreq - m_origCenterFreq) / m_origSampFreq;
    ApplyImpl(out, in.GetPtr(0), n, reset, startPhase, freq, 2.0f);
}

void DigitalSource::Apply(VecCplx32& out, const VecCplx32& in, bool reset, Real64 startPhase) {
    const Int32 n = in.GetSize();
    const Int64 avail = reset ? n : static_cast<Int64>(n) + m_history.GetSize();
    if (avail <= m_reqSize) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    DSPL_ASSERT(m_reqSize!=-1);
    const Real64 freq = (m_origCenterFreq - m_newCenterFreq) / m_origSampFreq;
    const Cplx32* p = n > 0 ? in.GetPtr(0) : nullptr;
    if (&out == &in) {
        // Output written while the same storage is still being read.
        VecCplx32 tmp;
        ApplyImpl(tmp, p, n, reset, startPhase, freq, 1.0f);
        out = tmp;
    } else {
        ApplyImpl(out, p, n, reset, startPhase, freq, 1.0f);
    }
}

template <typename Sample>
void DigitalSource::ApplyImpl(VecCplx32& out, const Sample* in, Int32 n, bool reset, Real64 startPhase, Real64 freq,
                              Real32 scale) {
    m_running.store(true, std::memory_order_relaxed);
    try {
        if (reset) {
            m_phase = startPhase;
            m_history.Resize(0);
        }
        RunCascade(out, in, n, freq, scale);
    } catch (...) {
        // An interrupted record is over: the next call must start a new one.
        m_running.store(false, std::memory_order_relaxed);
        throw;
    }
    m_running.store(false, std::memory_order_relaxed);
}

// The mixed input of the call (the kept samples first, then the new samples mixed) flows through
// the stages in rounds of kChunk samples; each stage holds only what its next outputs need.
// Every output sample is computed by the same kernel arithmetic as a whole-vector Decimate would
// use, so the round structure does not change any value.
template <typename Sample>
void DigitalSource::RunCascade(VecCplx32& out, const Sample* in, Int32 n, Real64 freq, Real32 scale) {
    const Real64 f = std::fmod(freq, 1.0);
    const halfband::MixerSetup mixer(std::fmod(m_phase, kTwoPi) / kTwoPi, f);

    const Int32 h = m_history.GetSize();
    const Int64 total = static_cast<Int64>(h) + n;
    Real64 rate = 0;
    Int64 outLen64 = 0;
    GetOutputParameters(rate, outLen64, total);
    if (outLen64 > std::numeric_limits<Int32>::max()) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Int32 outLen = static_cast<Int32>(outLen64);
    const Int64 step = GetRequiredOrigDataLen(2) - GetRequiredOrigDataLen(1);
    const Int32 keep = static_cast<Int32>(total - step * outLen64);
    const Int64 keepFrom = total - keep;
    out.Resize(outLen);
    Cplx32* y = out.GetPtr(0);

    const Int32 nStage = m_nStages + (m_useLastStage ? 1 : 0);
    if (nStage == 0) {
        // Nothing to decimate: the output is the mixed input.
        for (Int32 i = 0; i < h; ++i) y[i] = m_history[i] * scale;
        if (n > 0) MixContig(mixer, 0, in, n, scale, y + h);
        CheckAbortRequest();
        m_history.Resize(0);
    } else {
        Stage stages[32];
        Int32 total_ = 0;
        for (Int32 j = 0; j < nStage; ++j) {
            const Int32 cap = j == 0 ? kChunk : (kChunk >> j) + kStageSlack;
            total_ += 2 * RoundUp(cap / 2 + 1);
        }
        m_pipe.Resize(total_);
        Cplx32* area = m_pipe.GetPtr(0);
        for (Int32 j = 0; j < nStage; ++j) {
            Stage& s = stages[j];
            s.cap = j == 0 ? kChunk : (kChunk >> j) + kStageSlack;
            const Int32 half = RoundUp(s.cap / 2 + 1);
            s.E = area;
            s.O = area + half;
            area += 2 * half;
            s.len = 0;
            const bool last = m_useLastStage && j == nStage - 1;
            s.coefs = last ? halfBandLastFilterCoefs : halfBandFilterCoefs;
            s.K = last ? (halfBandLastFilterTaps + 1) / 4 : (halfBandFilterTaps + 1) / 4;
        }

        m_historyNext.Resize(keep);
        Cplx32* next = keep > 0 ? m_historyNext.GetPtr(0) : nullptr;
        const Cplx32* hist = h > 0 ? m_history.GetPtr(0) : nullptr;

        Int64 pos = 0;  // next sample of the call's mixed input to enter the first stage
        Int32 outPos = 0;
        while (pos < total) {
            Stage& s0 = stages[0];
            const Int32 from = s0.len;
            const Int32 cnt = static_cast<Int32>(std::min<Int64>(s0.cap - s0.len, total - pos));
            Int32 done = 0;
            while (done < cnt) {
                Cplx32 *P = nullptr, *Q = nullptr;
                SplitTargets(s0.E, s0.O, s0.len, P, Q);
                const Int64 at = pos + done;
                if (at < h) {
                    const Int32 c = static_cast<Int32>(std::min<Int64>(cnt - done, h - at));
                    SplitCopy(hist + at, c, P, Q);
                    done += c;
                    s0.len += c;
                } else {
                    const Int32 c = cnt - done;
                    const Int64 i0 = at - h;
                    MixSplit(mixer, i0, in + i0, c, P, Q);
                    done += c;
                    s0.len += c;
                }
            }
            // The samples of this round that the next call needs.
            for (Int64 a = std::max(pos, keepFrom); a < pos + cnt; ++a) {
                next[a - keepFrom] = s0.At(from + static_cast<Int32>(a - pos));
            }
            pos += cnt;

            for (Int32 j = 0; j < nStage; ++j) {
                Stage& s = stages[j];
                const Int32 q = s.Ready();
                if (q <= 0) break;
                if (j == nStage - 1) {
                    DSPL_ASSERT(outPos + q <= outLen);
                    halfband::Filter(s.E, s.O, q, s.coefs, s.K, scale, y + outPos);
                    outPos += q;
                } else {
                    Stage& t = stages[j + 1];
                    DSPL_ASSERT(t.len + q <= t.cap);
                    Cplx32 *P = nullptr, *Q = nullptr;
                    SplitTargets(t.E, t.O, t.len, P, Q);
                    halfband::FilterSplit(s.E, s.O, q, s.coefs, s.K, P, Q);
                    t.len += q;
                }
                s.Consume(q);
            }
            CheckAbortRequest();
        }
        DSPL_ASSERT(outPos == outLen);
        m_history = m_historyNext;
    }
    if (f != 0.0) m_phase = kTwoPi * mixer.CyclesAt(n);
}

// ---- whole-vector stages ----------------------------------------------------------------------

void DigitalSource::Decimator2(VecCplx32& dst, const VecCplx32& src, Int32 numTaps, const float* coefs) {
    DSPL_ASSERT(coefs!=NULL && numTaps>=3 && (numTaps+1)%4==0);
    const Int32 half = (numTaps - 1) / 2;
    const Int32 K = (numTaps + 1) / 4;
    const Int32 N = src.GetSize();
    const Int32 q = (N - 2 * half + 1) >> 1;
    DSPL_ASSERT(q>0);
    if (&dst == &src) {
        VecCplx32 tmp;
        Decimator2(tmp, src, numTaps, coefs);
        dst = tmp;
        return;
    }
    dst.Resize(q);
    // Polyphase halves of one block of outputs at a time.
    constexpr Int32 block = kChunk / 2;
    const Int32 halves = RoundUp(block + half + 1);
    VecCplx32 work(2 * halves);
    Cplx32* E = work.GetPtr(0);
    Cplx32* O = E + halves;
    const Cplx32* x = src.GetPtr(0);
    for (Int32 k0 = 0; k0 < q; k0 += block) {
        const Int32 cnt = std::min(block, q - k0);
        const Int32 span = 2 * cnt + 2 * half - 1;  // input samples of these outputs
        SplitCopy(x + 2 * static_cast<Int64>(k0), span, E, O);
        halfband::Filter(E, O, cnt, coefs, K, 1.0f, dst.GetPtr(k0));
    }
}

void DigitalSource::Decimate(Int32 nStage) {
    DSPL_ASSERT(nStage >=0);
    bool inFirst = true;
    for (Int32 i = 0; i < nStage; ++i) {
        if (inFirst) Decimator2(m_stageBuf2, m_stageBuf, halfBandFilterTaps, halfBandFilterCoefs);
        else Decimator2(m_stageBuf, m_stageBuf2, halfBandFilterTaps, halfBandFilterCoefs);
        inFirst = !inFirst;
    }
    if (m_useLastStage) {
        if (inFirst) Decimator2(m_stageBuf2, m_stageBuf, halfBandLastFilterTaps, halfBandLastFilterCoefs);
        else Decimator2(m_stageBuf, m_stageBuf2, halfBandLastFilterTaps, halfBandLastFilterCoefs);
        inFirst = !inFirst;
    }
    if (!inFirst) m_stageBuf = m_stageBuf2;
}

}  // namespace DSPL
