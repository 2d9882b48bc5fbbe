#include "dspl/filters/FirCore.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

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

void CopyFloats(Real32* dst, const Real32* src, Int64 count) {
    if (count > 0) std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(Real32));
}

Real32* Floats(VecReal32& v) { return v.GetSize() > 0 ? v.GetPtr(0) : nullptr; }

}  // namespace

// The overlap-save state: transform size M, outputs per frame L = M - (T - 1), the taps'
// spectra scaled by 1/M (so the inverse transform needs no scaling), and the plans, which
// work on the buffers below only.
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
    ~Fft() {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        for (fftwf_plan p : {r2c, c2r, fwd, bwd, bwdDec}) {
            if (p != nullptr) fftwf_destroy_plan(p);
        }
    }

    fftwf_complex* Spec() { return reinterpret_cast<fftwf_complex*>(spec.GetPtr(0)); }
    fftwf_complex* InC() { return reinterpret_cast<fftwf_complex*>(in.GetPtr(0)); }
    fftwf_complex* OutC() { return reinterpret_cast<fftwf_complex*>(out.GetPtr(0)); }

    // Frames hold a whole number of decimation periods, at least four of them.
    void Build(const Real32* re, const Real32* im, Int32 len, Int32 down, Int32 phase) {
        Int32 p = 1;
        while (p < len) p *= 2;
        size = p <= 65536 ? 8 * p : 2 * p;
        while (size - (len - 1) < 4 * down) size *= 2;
        frame = size - (len - 1);
        frame -= frame % down;
        in.Resize(2 * size);
        spec.Resize(size);
        out.Resize(2 * size);
        {
            std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
            if (im == nullptr) {
                r2c = fftwf_plan_dft_r2c_1d(size, in.GetPtr(0), Spec(), FFTW_ESTIMATE);
                c2r = fftwf_plan_dft_c2r_1d(size, Spec(), out.GetPtr(0), FFTW_ESTIMATE);
            }
            fwd = fftwf_plan_dft_1d(size, InC(), Spec(), FFTW_FORWARD, FFTW_ESTIMATE);
            bwd = fftwf_plan_dft_1d(size, Spec(), OutC(), FFTW_BACKWARD, FFTW_ESTIMATE);
        }
        // FFTW fails to plan only when it cannot get memory.
        if ((im == nullptr && (r2c == nullptr || c2r == nullptr)) || fwd == nullptr || bwd == nullptr)
            DSPL_THROW(DSPLErrorCode::MemoryAllocationError);

        const Real32 scale = 1.0f / static_cast<Real32>(size);
        if (im == nullptr) {
            in.SetZero();
            CopyFloats(in.GetPtr(0), re, len);
            fftwf_execute(r2c);
            hReal.Resize(size / 2 + 1);
            for (Int32 k = 0; k < size / 2 + 1; ++k) hReal[k] = spec[k] * scale;
        }
        in.SetZero();
        for (Int32 i = 0; i < len; ++i) {
            in[2 * i] = re[i];
            in[2 * i + 1] = im != nullptr ? im[i] : 0.0f;
        }
        fftwf_execute(fwd);
        hCplx.Resize(size);
        for (Int32 k = 0; k < size; ++k) hCplx[k] = spec[k] * scale;
        if (down > 1 && size % down == 0) BuildFold(len - 1 + phase, down);
    }

    void BuildFold(Int32 n0, Int32 down) {
        const Int32 len = size / down;
        zFold.Resize(len);
        outDec.Resize(len);
        {
            std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
            bwdDec = fftwf_plan_dft_1d(len, reinterpret_cast<fftwf_complex*>(zFold.GetPtr(0)),
                                       reinterpret_cast<fftwf_complex*>(outDec.GetPtr(0)), FFTW_BACKWARD, FFTW_ESTIMATE);
        }
        if (bwdDec == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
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
    Int32 pos = 0;
    // pos and lf stay multiples of the factor (the frame is one, and so is n).
    while (pos < n) {
        const Int32 lf = std::min(f.frame, n - pos);
        const Real32* s = src + static_cast<Int64>(pos) * comp;
        Real32* d = dst + static_cast<Int64>(pos / m_down) * comp;
        if (4 * lf < f.frame) {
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
            fftwf_execute(f.fwd);
            const Int32 part = f.size / f.fold;
            firkernels::MulFold(f.hFold.GetPtr(0), f.spec.GetPtr(0), f.zFold.GetPtr(0), part, f.fold);
            fftwf_execute(f.bwdDec);
            CopyFloats(d, reinterpret_cast<const Real32*>(f.outDec.GetPtr(0)), static_cast<Int64>(lf / m_down) * 2);
            pos += lf;
            continue;
        }
        const Real32* y = f.out.GetPtr(0) + static_cast<Int64>(hist) * comp;
        if (cplxData) {
            fftwf_execute(f.fwd);
            TargetLib::Mul_32fc_I(f.hCplx.GetPtr(0), f.spec.GetPtr(0), f.size);
            fftwf_execute(f.bwd);
        } else {
            fftwf_execute(f.r2c);
            TargetLib::Mul_32fc_I(f.hReal.GetPtr(0), f.spec.GetPtr(0), f.size / 2 + 1);
            fftwf_execute(f.c2r);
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
