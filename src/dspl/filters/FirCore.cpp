#include "dspl/filters/FirCore.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "dspl/filters/FirKernels.h"
#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/FftwPlanner.h"
#include "dspl/infra/TargetLib.h"

namespace DSPL {

namespace {

// Outputs per direct-form piece: keeps the piece's inputs and outputs in the first-level cache.
constexpr Int32 kPieceOutputs = 4096;
constexpr Int32 kMinPieceOutputs = 64;
// The last, short frame of a block runs in direct form when that is cheaper than a transform
// pair: a pair of M points costs about as much as 20 M direct-form terms (one tap for one
// output), measured with bench/sfir.cpp (about 2.2 ns per point against 0.11 ns per complex
// term); 16 keeps a margin.
constexpr Int64 kDirectTailTermsPerPoint = 16;

void CopyFloats(Real32* dst, const Real32* src, Int64 count) {
    if (count > 0) std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(Real32));
}

Real32* Floats(VecReal32& v) { return v.GetSize() > 0 ? v.GetPtr(0) : nullptr; }

// ---- Plans shared by every engine of the process -------------------------------------------
//
// Overlap-save runs the same few power-of-two transforms over and over, so they get measured
// plans (FFTW_MEASURE): at 8192 points a measured pair runs about 1.5x faster than an
// estimated one. Measuring takes 0.2-0.5 s per plan at 2^11-2^14 points, so each plan is made
// once per process, on scratch arrays, and kept; the engines execute it on their own buffers
// through the new-array interface (their buffers are SIMD-aligned like the scratch ones, and
// every plan is out of place, as the engines use it). Beyond kMeasureLimit points measuring
// would take seconds: those plans are estimated, and kept too.
enum class PlanKind { R2C, C2R, Fwd, Bwd };
constexpr Int32 kMeasureLimit = 1 << 16;

struct PlanKey {
    PlanKind kind;
    Int32 size;
    bool operator<(const PlanKey& o) const { return std::tie(kind, size) < std::tie(o.kind, o.size); }
};

// Guarded by the planner lock; never destroyed, so that the plans stay valid until exit.
std::map<PlanKey, fftwf_plan>& SharedPlans() {
    static auto* plans = new std::map<PlanKey, fftwf_plan>();
    return *plans;
}

fftwf_plan SharedPlan(PlanKind kind, Int32 size) {
    fftwf_plan plan = nullptr;
    {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        auto& plans = SharedPlans();
        const auto it = plans.find(PlanKey{kind, size});
        if (it != plans.end()) return it->second;
        fftwf_complex* a = fftwf_alloc_complex(static_cast<std::size_t>(size));
        fftwf_complex* b = fftwf_alloc_complex(static_cast<std::size_t>(size));
        if (a != nullptr && b != nullptr) {
            const unsigned flags = size <= kMeasureLimit ? FFTW_MEASURE : FFTW_ESTIMATE;
            switch (kind) {
                case PlanKind::R2C: plan = fftwf_plan_dft_r2c_1d(size, reinterpret_cast<float*>(a), b, flags); break;
                case PlanKind::C2R: plan = fftwf_plan_dft_c2r_1d(size, a, reinterpret_cast<float*>(b), flags); break;
                case PlanKind::Fwd: plan = fftwf_plan_dft_1d(size, a, b, FFTW_FORWARD, flags); break;
                case PlanKind::Bwd: plan = fftwf_plan_dft_1d(size, a, b, FFTW_BACKWARD, flags); break;
            }
        }
        fftwf_free(a);
        fftwf_free(b);
        if (plan != nullptr) plans.emplace(PlanKey{kind, size}, plan);
    }
    // FFTW fails to plan only when it cannot get memory.
    if (plan == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    return plan;
}

// ---- The transform size, chosen by measurement -------------------------------------------
//
// Longer frames share the transform's cost among more outputs but leave the caches sooner;
// which size gives the cheapest output depends on the tap count and the machine. The
// candidates (4, 8 and 16 times the tap count rounded up to a power of two, up to 8192
// points) are timed once per process with their shared plans, and the choice is kept per
// filter shape, so that every engine of one shape frames its stream the same way.
constexpr Int32 kMaxTimedSize = 8192;
// A larger size must beat a smaller one by this much: shorter frames waste less on the short
// last frame of a block, hold less memory and delay less.
constexpr double kLargerSizeMargin = 0.9;

struct ShapeKey {
    Int32 len, down;
    bool cplxTaps;
    bool operator<(const ShapeKey& o) const {
        return std::tie(len, down, cplxTaps) < std::tie(o.len, o.down, o.cplxTaps);
    }
};

// A leaf lock of its own (never held while planning or timing).
std::mutex& ShapeLock() {
    static std::mutex lock;
    return lock;
}
std::map<ShapeKey, Int32>& ChosenSizes() {
    static auto* sizes = new std::map<ShapeKey, Int32>();
    return *sizes;
}

// Scratch arrays for timing, freed on every path.
struct Scratch {
    fftwf_complex* p = nullptr;
    explicit Scratch(Int32 n) : p(fftwf_alloc_complex(static_cast<std::size_t>(n))) {
        if (p == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    }
    ~Scratch() { fftwf_free(p); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Seconds per output of one overlap-save frame of `size` points: the transforms a frame runs
// (complex data; real taps run real data too, so both pairs count) and the spectrum product,
// best of a few trials.
double TimePerOutput(Int32 size, Int32 frame, bool cplxTaps) {
    const fftwf_plan fwd = SharedPlan(PlanKind::Fwd, size), bwd = SharedPlan(PlanKind::Bwd, size);
    const fftwf_plan r2c = cplxTaps ? nullptr : SharedPlan(PlanKind::R2C, size);
    const fftwf_plan c2r = cplxTaps ? nullptr : SharedPlan(PlanKind::C2R, size);
    Scratch in(size), spec(size), out(size), h(size);
    for (Int32 i = 0; i < size; ++i) {
        in.p[i][0] = static_cast<float>(i % 7) * 0.25f - 0.75f;
        in.p[i][1] = static_cast<float>(i % 5) * 0.25f - 0.5f;
        h.p[i][0] = 1.0f / static_cast<float>(size);
        h.p[i][1] = 0.0f;
    }
    auto* specC = reinterpret_cast<Cplx32*>(spec.p);
    const auto* hC = reinterpret_cast<const Cplx32*>(h.p);
    const Int32 reps = std::max(1, (1 << 16) / size);
    double best = 0.0;
    for (Int32 trial = 0; trial < 3; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        for (Int32 r = 0; r < reps; ++r) {
            fftwf_execute_dft(fwd, in.p, spec.p);
            TargetLib::Mul_32fc_I(hC, specC, size);
            fftwf_execute_dft(bwd, spec.p, out.p);
            if (!cplxTaps) {
                fftwf_execute_dft_r2c(r2c, reinterpret_cast<float*>(in.p), spec.p);
                TargetLib::Mul_32fc_I(hC, specC, size / 2 + 1);
                fftwf_execute_dft_c2r(c2r, spec.p, reinterpret_cast<float*>(out.p));
            }
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (trial == 0 || t < best) best = t;
    }
    return best / reps / frame;
}

// Frames hold a whole number of decimation periods, at least four of them.
Int32 FrameOf(Int32 size, Int32 len, Int32 down) {
    const Int32 frame = size - (len - 1);
    return frame - frame % down;
}

Int32 ChooseSize(Int32 len, Int32 down, bool cplxTaps) {
    const ShapeKey key{len, down, cplxTaps};
    {
        std::lock_guard<std::mutex> lock(ShapeLock());
        const auto it = ChosenSizes().find(key);
        if (it != ChosenSizes().end()) return it->second;
    }
    Int32 p = 1;
    while (p < len) p *= 2;
    std::vector<Int32> candidates;
    for (Int32 k : {4, 8, 16}) {
        Int32 size = k * p;
        while (size - (len - 1) < 4 * down) size *= 2;
        if (size <= kMaxTimedSize && (candidates.empty() || size > candidates.back())) candidates.push_back(size);
    }
    Int32 chosen = 0;
    if (candidates.empty()) {
        // Long filters: four times the taps keeps three quarters of each frame as output.
        chosen = 4 * p;
        while (chosen - (len - 1) < 4 * down) chosen *= 2;
        if (chosen <= kMeasureLimit) SharedPlan(PlanKind::Fwd, chosen);  // measure outside the shape lock
    } else {
        double bestCost = 0.0;
        for (Int32 size : candidates) {
            const double cost = TimePerOutput(size, FrameOf(size, len, down), cplxTaps);
            if (chosen == 0 || cost < kLargerSizeMargin * bestCost) {
                chosen = size;
                bestCost = cost;
            }
        }
    }
    std::lock_guard<std::mutex> lock(ShapeLock());
    // Another thread may have chosen first: every engine of the shape keeps that choice.
    return ChosenSizes().emplace(key, chosen).first->second;
}

}  // namespace

// The overlap-save state: transform size M, outputs per frame L = M - (T - 1), the taps'
// spectra scaled by 1/M (so the inverse transform needs no scaling), and the shared plans
// (not owned), executed on the buffers below.
struct FirCore::Fft {
    Int32 size = 0;
    Int32 frame = 0;
    VecReal32 in;    // 2M floats: M reals or M interleaved complex values
    VecCplx32 spec;  // M
    VecReal32 out;   // 2M floats
    VecCplx32 hReal;  // M/2 + 1 (real taps only)
    VecCplx32 hCplx;  // M
    fftwf_plan r2c = nullptr;
    fftwf_plan c2r = nullptr;
    fftwf_plan fwd = nullptr;
    fftwf_plan bwd = nullptr;
    // Decimating by D on complex data with D dividing M: only the kept outputs are transformed
    // back. With n0 = T - 1 + phase the first kept output of a frame, y[n0 + D k] is the
    // (M/D)-point inverse transform of Z[r] = sum over q < D of Y[r + q M/D] e^(j 2 pi (r + q M/D) n0 / M),
    // so the twiddle is folded into the taps' spectrum (hFold) and the product summed over its
    // D aliases (zFold) before one short inverse transform (bwdDec into outDec).
    Int32 fold = 1;
    VecCplx32 hFold;   // M
    VecCplx32 zFold;   // M / D
    VecCplx32 outDec;  // M / D
    fftwf_plan bwdDec = nullptr;

    Fft() = default;
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
    ~Fft() = default;

    fftwf_complex* Spec() { return reinterpret_cast<fftwf_complex*>(spec.GetPtr(0)); }
    fftwf_complex* InC() { return reinterpret_cast<fftwf_complex*>(in.GetPtr(0)); }
    fftwf_complex* OutC() { return reinterpret_cast<fftwf_complex*>(out.GetPtr(0)); }

    void Build(const Real32* re, const Real32* im, Int32 len, Int32 down, Int32 phase) {
        size = ChooseSize(len, down, im != nullptr);
        frame = FrameOf(size, len, down);
        in.Resize(2 * size);
        spec.Resize(size);
        out.Resize(2 * size);
        if (im == nullptr) {
            r2c = SharedPlan(PlanKind::R2C, size);
            c2r = SharedPlan(PlanKind::C2R, size);
        }
        fwd = SharedPlan(PlanKind::Fwd, size);
        bwd = SharedPlan(PlanKind::Bwd, size);

        const Real32 scale = 1.0f / static_cast<Real32>(size);
        if (im == nullptr) {
            in.SetZero();
            CopyFloats(in.GetPtr(0), re, len);
            fftwf_execute_dft_r2c(r2c, in.GetPtr(0), Spec());
            hReal.Resize(size / 2 + 1);
            for (Int32 k = 0; k < size / 2 + 1; ++k) hReal[k] = spec[k] * scale;
        }
        in.SetZero();
        for (Int32 i = 0; i < len; ++i) {
            in[2 * i] = re[i];
            in[2 * i + 1] = im != nullptr ? im[i] : 0.0f;
        }
        fftwf_execute_dft(fwd, InC(), Spec());
        hCplx.Resize(size);
        for (Int32 k = 0; k < size; ++k) hCplx[k] = spec[k] * scale;
        if (down > 1 && size % down == 0) BuildFold(len - 1 + phase, down);
    }

    void BuildFold(Int32 n0, Int32 down) {
        const Int32 len = size / down;
        zFold.Resize(len);
        outDec.Resize(len);
        bwdDec = SharedPlan(PlanKind::Bwd, len);
        hFold.Resize(size);
        // The twiddle's phase k n0 / M reduced exactly in integers before the sine and cosine.
        const Int64 m = size;
        for (Int32 k = 0; k < size; ++k) {
            const Real64 a = 6.283185307179586 * static_cast<Real64>((Int64(k) * n0) % m) / static_cast<Real64>(m);
            const Real64 tr = std::cos(a), ti = std::sin(a);
            const Real64 hr = hCplx[k].re, hi = hCplx[k].im;
            hFold[k] = Cplx32(static_cast<Real32>(hr * tr - hi * ti), static_cast<Real32>(hr * ti + hi * tr));
        }
        fold = down;
    }
};

FirCore::FirCore() = default;
FirCore::~FirCore() = default;

void FirCore::Release() {
    m_fft.reset();
    m_len = 0;
    m_down = 1;
    m_phase = 0;
    m_cplxTaps = false;
    m_chunkIn = 0;
    FreeVectorStorage(m_termRe);
    FreeVectorStorage(m_termIm);
    m_termPhase.clear();
    m_termOffset.clear();
    m_termSrc.clear();
    m_termPhase.shrink_to_fit();
    m_termOffset.shrink_to_fit();
    m_termSrc.shrink_to_fit();
    FreeVectorStorage(m_work);
    FreeVectorStorage(m_phases);
    m_phaseStride = 0;
}

void FirCore::ConfigureTerms(const Real32* re, const Real32* im, Int32 len, Int32 downFactor, Int32 phase) {
    DSPL_ASSERT(len>=1 && len<=(1<<28));
    DSPL_ASSERT(downFactor>=1 && phase>=0 && phase<downFactor);
    Release();
    m_len = len;
    m_down = downFactor;
    m_phase = phase;
    m_cplxTaps = im != nullptr;

    Int32 count = 0;
    for (Int32 i = 0; i < len; ++i) {
        if (re[i] != 0.0f || (im != nullptr && im[i] != 0.0f)) ++count;
    }
    m_termRe.Resize(std::max(count, 1));
    m_termIm.Resize(std::max(count, 1));
    m_termPhase.reserve(static_cast<std::size_t>(count));
    m_termOffset.reserve(static_cast<std::size_t>(count));
    m_termSrc.resize(static_cast<std::size_t>(std::max(count, 1)), nullptr);
    Int32 t = 0;
    for (Int32 i = 0; i < len; ++i) {
        if (!(re[i] != 0.0f || (im != nullptr && im[i] != 0.0f))) continue;
        // Input of tap i for output 0 of a piece: work index phase + (len - 1) - i.
        const Int32 s = phase + (len - 1) - i;
        m_termRe[t] = re[i];
        m_termIm[t] = im != nullptr ? im[i] : 0.0f;
        m_termPhase.push_back(s % downFactor);
        m_termOffset.push_back(s / downFactor);
        ++t;
    }
    m_termSrc.resize(static_cast<std::size_t>(count));

    m_chunkIn = std::max(kMinPieceOutputs, kPieceOutputs / downFactor) * downFactor;
    const Int32 workSamples = (len - 1) + m_chunkIn;
    m_work.Resize(2 * workSamples);
    if (downFactor > 1) {
        m_phaseStride = (workSamples + downFactor - 1) / downFactor;
        m_phases.Resize(2 * m_phaseStride * downFactor);
    }
}

void FirCore::Configure(const Real32* taps, Int32 len, Int32 downFactor, Int32 phase, Method method) {
    DSPL_ASSERT(taps!=NULL);
    ConfigureTerms(taps, nullptr, len, downFactor, phase);
    // The direct form computes only the kept outputs, so its cost falls with the factor.
    const bool fft = method == Method::Fft || (method == Method::Auto && len >= kFftMinTapsReal * downFactor);
    if (fft && len > 1) {
        m_fft = std::make_unique<Fft>();
        m_fft->Build(taps, nullptr, len, downFactor, phase);
    }
}

void FirCore::Configure(const Cplx32* taps, Int32 len, Method method) {
    DSPL_ASSERT(taps!=NULL);
    std::vector<Real32> re(static_cast<std::size_t>(len)), im(static_cast<std::size_t>(len));
    for (Int32 i = 0; i < len; ++i) {
        re[static_cast<std::size_t>(i)] = taps[i].re;
        im[static_cast<std::size_t>(i)] = taps[i].im;
    }
    ConfigureTerms(re.data(), im.data(), len, 1, 0);
    const bool fft = method == Method::Fft || (method == Method::Auto && len >= kFftMinTapsCplx);
    if (fft && len > 1) {
        m_fft = std::make_unique<Fft>();
        m_fft->Build(re.data(), im.data(), len, 1, 0);
    }
}

void FirCore::DirectPiece(const Real32* src, Int32 cin, Real32* dst, Real32* history, Int32 comp) {
    const Int32 hist = m_len - 1;
    const Int32 workSamples = hist + cin;
    Real32* work = m_work.GetPtr(0);
    CopyFloats(work, history, static_cast<Int64>(hist) * comp);
    CopyFloats(work + static_cast<Int64>(hist) * comp, src, static_cast<Int64>(cin) * comp);

    const Int32 nTerms = static_cast<Int32>(m_termSrc.size());
    if (m_down == 1) {
        for (Int32 t = 0; t < nTerms; ++t) m_termSrc[t] = work + static_cast<Int64>(m_termOffset[t]) * comp;
    } else {
        // Phase r holds work samples r, r + D, r + 2D, ...
        Real32* phases = m_phases.GetPtr(0);
        for (Int32 r = 0; r < m_down; ++r) {
            Real32* p = phases + static_cast<Int64>(r) * m_phaseStride * comp;
            if (comp == 1) {
                for (Int32 j = r, m = 0; j < workSamples; j += m_down, ++m) p[m] = work[j];
            } else {
                for (Int32 j = r, m = 0; j < workSamples; j += m_down, ++m) {
                    p[2 * m] = work[2 * j];
                    p[2 * m + 1] = work[2 * j + 1];
                }
            }
        }
        for (Int32 t = 0; t < nTerms; ++t) {
            m_termSrc[t] = phases + (static_cast<Int64>(m_termPhase[t]) * m_phaseStride + m_termOffset[t]) * comp;
        }
    }

    const Int32 kout = cin / m_down;
    if (m_cplxTaps) {
        firkernels::SumScaledCplx(m_termSrc.data(), Floats(m_termRe), Floats(m_termIm), nTerms, dst, kout);
    } else {
        firkernels::SumScaled(m_termSrc.data(), Floats(m_termRe), nTerms, dst, kout * comp);
    }
    CopyFloats(history, work + static_cast<Int64>(cin) * comp, static_cast<Int64>(hist) * comp);
}

void FirCore::FftBlock(const Real32* src, Int32 n, Real32* dst, Real32* history, bool cplxData) {
    Fft& f = *m_fft;
    const Int32 comp = cplxData ? 2 : 1;
    const Int32 hist = m_len - 1;
    const Int64 nTerms = static_cast<Int64>(m_termSrc.size());
    Int32 pos = 0;
    // pos and lf stay multiples of the factor (the frame is one, and so is n).
    while (pos < n) {
        const Int32 lf = std::min(f.frame, n - pos);
        const Real32* s = src + static_cast<Int64>(pos) * comp;
        Real32* d = dst + static_cast<Int64>(pos / m_down) * comp;
        if (4 * lf < f.frame && static_cast<Int64>(lf) * nTerms < kDirectTailTermsPerPoint * f.size) {
            // A short tail costs less in direct form than a whole transform pair.
            for (Int32 done = 0; done < lf;) {
                const Int32 cin = std::min(m_chunkIn, lf - done);
                DirectPiece(s + static_cast<Int64>(done) * comp, cin, d + static_cast<Int64>(done / m_down) * comp,
                            history, comp);
                done += cin;
            }
            pos += lf;
            continue;
        }
        Real32* in = f.in.GetPtr(0);
        CopyFloats(in, history, static_cast<Int64>(hist) * comp);
        CopyFloats(in + static_cast<Int64>(hist) * comp, s, static_cast<Int64>(lf) * comp);
        const Int64 used = static_cast<Int64>(hist + lf) * comp;
        if (used < static_cast<Int64>(f.size) * comp)
            std::memset(in + used, 0, static_cast<std::size_t>(static_cast<Int64>(f.size) * comp - used) * sizeof(Real32));
        CopyFloats(history, in + static_cast<Int64>(lf) * comp, static_cast<Int64>(hist) * comp);

        if (cplxData && f.fold > 1) {
            fftwf_execute_dft(f.fwd, f.InC(), f.Spec());
            const Int32 part = f.size / f.fold;
            firkernels::MulFold(f.hFold.GetPtr(0), f.spec.GetPtr(0), f.zFold.GetPtr(0), part, f.fold);
            fftwf_execute_dft(f.bwdDec, reinterpret_cast<fftwf_complex*>(f.zFold.GetPtr(0)),
                              reinterpret_cast<fftwf_complex*>(f.outDec.GetPtr(0)));
            CopyFloats(d, reinterpret_cast<const Real32*>(f.outDec.GetPtr(0)), static_cast<Int64>(lf / m_down) * 2);
            pos += lf;
            continue;
        }
        const Real32* y = f.out.GetPtr(0) + static_cast<Int64>(hist) * comp;
        if (cplxData) {
            fftwf_execute_dft(f.fwd, f.InC(), f.Spec());
            TargetLib::Mul_32fc_I(f.hCplx.GetPtr(0), f.spec.GetPtr(0), f.size);
            fftwf_execute_dft(f.bwd, f.Spec(), f.OutC());
        } else {
            fftwf_execute_dft_r2c(f.r2c, f.in.GetPtr(0), f.Spec());
            TargetLib::Mul_32fc_I(f.hReal.GetPtr(0), f.spec.GetPtr(0), f.size / 2 + 1);
            fftwf_execute_dft_c2r(f.c2r, f.Spec(), f.out.GetPtr(0));
        }
        // dst may be src: the frame's inputs are already in the transform buffer, and the kept
        // outputs land at or before the frame's start. Output k of the frame is aligned with
        // its input k D + phase.
        if (m_down == 1) {
            CopyFloats(d, y, static_cast<Int64>(lf) * comp);
        } else if (comp == 1) {
            for (Int32 k = 0, j = m_phase; j < lf; ++k, j += m_down) d[k] = y[j];
        } else {
            for (Int32 k = 0, j = m_phase; j < lf; ++k, j += m_down) {
                d[2 * k] = y[2 * j];
                d[2 * k + 1] = y[2 * j + 1];
            }
        }
        pos += lf;
    }
}

void FirCore::RunReal(const Real32* src, Int32 n, Real32* dst, Real32* history) {
    DSPL_ASSERT(m_len>0 && !m_cplxTaps);
    DSPL_ASSERT(src!=NULL && dst!=NULL && n>0 && n%m_down==0);
    DSPL_ASSERT(history!=NULL || m_len==1);
    if (m_fft) {
        FftBlock(src, n, dst, history, false);
        return;
    }
    for (Int32 pos = 0; pos < n; pos += m_chunkIn) {
        const Int32 cin = std::min(m_chunkIn, n - pos);
        DirectPiece(src + pos, cin, dst + pos / m_down, history, 1);
    }
}

void FirCore::RunCplx(const Cplx32* src, Int32 n, Cplx32* dst, Cplx32* history) {
    DSPL_ASSERT(m_len>0);
    DSPL_ASSERT(src!=NULL && dst!=NULL && n>0 && n%m_down==0);
    DSPL_ASSERT(history!=NULL || m_len==1);
    const Real32* s = reinterpret_cast<const Real32*>(src);
    Real32* d = reinterpret_cast<Real32*>(dst);
    Real32* h = reinterpret_cast<Real32*>(history);
    if (m_fft) {
        FftBlock(s, n, d, h, true);
        return;
    }
    for (Int32 pos = 0; pos < n; pos += m_chunkIn) {
        const Int32 cin = std::min(m_chunkIn, n - pos);
        DirectPiece(s + 2 * static_cast<Int64>(pos), cin, d + 2 * static_cast<Int64>(pos / m_down), h, 2);
    }
}

}  // namespace DSPL
