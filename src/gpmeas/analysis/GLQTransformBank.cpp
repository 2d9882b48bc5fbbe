#include "gpmeas/analysis/GLQTransformBank.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/FftwPlanner.h"
#include "gpmeas/analysis/GLQKernels.h"

namespace DSPL {

namespace {

constexpr Int64 kMaxFftLen = Int64(1) << 27;
constexpr Int32 kFine = 64;
// FFTW_MEASURE pays off for the short transforms the engine runs at high block rates; long
// ones are planned by estimate so that a configuration stays quick.
constexpr Int32 kMeasureLimit = 1 << 16;

// e^(j 2 pi cycles), the whole turns removed in extended precision first.
std::complex<Real64> Cis(long double cycles) {
    const long double frac = cycles - std::floor(cycles);
    const Real64 phase = 2.0 * M_PI * static_cast<Real64>(frac);
    return {std::cos(phase), std::sin(phase)};
}

Cplx32 ToCplx32(const std::complex<Real64>& c) {
    return Cplx32(static_cast<Real32>(c.real()), static_cast<Real32>(c.imag()));
}

template <typename T>
T* AllocFftw(Int64 n) {
    void* p = fftwf_malloc(static_cast<std::size_t>(n) * sizeof(T));
    if (p == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    std::memset(p, 0, static_cast<std::size_t>(n) * sizeof(T));
    return static_cast<T*>(p);
}

}  // namespace

void GLQTransformBank::FftwFree::operator()(void* p) const { fftwf_free(p); }

GLQTransformBank::GLQTransformBank() = default;

GLQTransformBank::~GLQTransformBank() { Release(); }

void GLQTransformBank::Release() {
    if (m_fwdPlan != nullptr || m_invPlan != nullptr) {
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        if (m_fwdPlan != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(m_fwdPlan));
        if (m_invPlan != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(m_invPlan));
    }
    m_fwdPlan = nullptr;
    m_invPlan = nullptr;
    m_filter.reset();
    m_in.reset();
    m_bins.reset();
    m_out.reset();
    m_preAll.clear();
    m_preAll.shrink_to_fit();
    m_preBase.clear();
    m_preBase.shrink_to_fit();
    m_coarse.clear();
    m_fine.clear();
    m_numCoarse = 0;
    m_fold.clear();
    m_fold.shrink_to_fit();
    m_split.clear();
    m_split.shrink_to_fit();
    m_tw.clear();
    m_tw.shrink_to_fit();
    m_Q = m_chunks = 0;
    m_bDirect = false;
    m_N = m_M = m_L = 0;
}

Int32 GLQTransformBank::ChooseFftLength(Int64 minLen) {
    DSPL_ASSERT(minLen >= 1 && minLen <= kMaxFftLen);
    Int64 pow2 = 1;
    while (pow2 < minLen) pow2 <<= 1;
    // FFTW runs powers of two fastest per point; a length 2^a q with a small 5-smooth odd q
    // pays off only when it saves a fifth of the points or more (measured with FFTW_MEASURE
    // plans from 1024 to 16384 points).
    Int64 best = pow2;
    for (Int64 q : {3, 5, 9, 15, 25, 27}) {
        Int64 len = q;
        while (len < minLen) len <<= 1;
        if (len < best) best = len;
    }
    return static_cast<Int32>(best * 5 <= pow2 * 4 ? best : pow2);
}

Int32 GLQTransformBank::ChooseDirectLength(Real64 fs, Real64 df, Int32 M, Int32 czLen) {
    const Real64 ratio = fs / df;
    if (!(ratio >= 1.0 && ratio <= static_cast<Real64>(kMaxFftLen))) return 0;
    const Real64 P = std::round(ratio);
    // A whole number up to the rounding of the plan's own arithmetic (span / (points - 1)):
    // the phase error over a block then stays far below single precision.
    if (std::fabs(ratio - P) > 1e-9 * P) return 0;
    const Int64 len = static_cast<Int64>(P);
    if (len < M || len * 5 > Int64(czLen) * 8) return 0;
    Int64 rest = len;
    for (Int64 f : {2, 3, 5, 7}) {
        while (rest % f == 0) rest /= f;
    }
    return rest == 1 ? static_cast<Int32>(len) : 0;
}

bool GLQTransformBank::SplitsBySeven(Int32 L) { return L % 7 == 0 && L / 7 >= kMinSplitRow; }

void GLQTransformBank::Configure(Int32 N, Real64 fs, Int32 M, Real64 f0, Real64 df) {
    DSPL_ASSERT(N >= 1 && M >= 1);
    DSPL_ASSERT(fs > 0 && df > 0 && std::isfinite(fs) && std::isfinite(df));
    DSPL_ASSERT(Int64(N) + M - 1 <= kMaxFftLen);
    if (N == m_N && M == m_M && fs == m_fs && f0 == m_f0 && df == m_df) return;

    const Int32 czLen = ChooseFftLength(Int64(N) + M - 1);
    const Int32 direct = ChooseDirectLength(fs, df, M, czLen);
    const Int32 L = direct > 0 ? direct : czLen;
    const bool samePlans = (L == m_L && (direct > 0) == m_bDirect && m_fwdPlan != nullptr);
    if (!samePlans) Release();
    m_N = 0;  // invalid until complete
    m_bDirect = direct > 0;

    if (!samePlans) {
        m_in.reset(AllocFftw<Cplx32>(L));
        m_bins.reset(AllocFftw<Cplx32>(L));
        if (!m_bDirect) {
            m_filter.reset(AllocFftw<Cplx32>(L));
            m_out.reset(AllocFftw<Cplx32>(L));
        }
        std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
        const unsigned flags = (L <= kMeasureLimit ? FFTW_MEASURE : FFTW_ESTIMATE);
        auto* in = reinterpret_cast<fftwf_complex*>(m_in.get());
        auto* spec = reinterpret_cast<fftwf_complex*>(m_bins.get());
        if (m_bDirect && SplitsBySeven(L)) {
            // Seven transforms of L / 7 points, each row of m_in to the same row of m_bins.
            int q = L / 7;
            m_fwdPlan = fftwf_plan_many_dft(1, &q, 7, in, nullptr, 1, q, spec, nullptr, 1, q, FFTW_FORWARD, flags);
        } else {
            m_fwdPlan = fftwf_plan_dft_1d(L, in, spec, FFTW_FORWARD, flags);
        }
        if (!m_bDirect) {
            auto* out = reinterpret_cast<fftwf_complex*>(m_out.get());
            m_invPlan = fftwf_plan_dft_1d(L, spec, out, FFTW_BACKWARD, flags);
        }
        if (m_fwdPlan == nullptr || (!m_bDirect && m_invPlan == nullptr)) {
            DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        }
    }
    // Measuring plans scribbles over the arrays; the input tail must be zero.
    std::memset(static_cast<void*>(m_in.get()), 0, static_cast<std::size_t>(L) * sizeof(Cplx32));
    m_L = L;

    // Cycles per sample of the start frequency, per squared sample of the chirp, per sample of
    // one dither step. The direct form has no chirp.
    const long double a = static_cast<long double>(f0) / fs;
    const long double b = m_bDirect ? 0.0L : static_cast<long double>(df) / fs;
    const long double c1 = static_cast<long double>(df) / fs / GLQTransformBank::kEntries;
    if (m_bDirect && N > L) {
        m_fold.assign(static_cast<std::size_t>(N), Cplx32());
    } else {
        m_fold.clear();
        m_fold.shrink_to_fit();
    }

    // Split direct form: the block (folded to L points) in m_split, the twiddles of rows 1 to 3.
    m_Q = (m_bDirect && SplitsBySeven(L)) ? L / 7 : 0;
    if (m_Q > 0) {
        m_split.assign(static_cast<std::size_t>(L), Cplx32());
        m_chunks = static_cast<Int32>(std::min<Int64>(7, (std::min<Int64>(N, L) + m_Q - 1) / m_Q));
        m_tw.resize(static_cast<std::size_t>(3) * m_Q);
        for (Int32 p = 1; p <= 3; ++p) {
            for (Int32 j = 0; j < m_Q; ++j) {
                const Int64 turns = (Int64(j) * p) % L;
                m_tw[static_cast<std::size_t>(p - 1) * m_Q + j] = ToCplx32(Cis(-static_cast<long double>(turns) / L));
            }
        }
    } else {
        m_split.clear();
        m_split.shrink_to_fit();
        m_tw.clear();
        m_tw.shrink_to_fit();
        m_chunks = 0;
    }

    // Chirp filter h[i] = e^(+j pi b i^2) for i < M and h[L - m] for m < N, its spectrum
    // taken in double precision and divided by L (the inverse FFT is unscaled).
    if (!m_bDirect) {
        fftw_complex* h = fftw_alloc_complex(static_cast<std::size_t>(L));
        if (h == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        std::memset(h, 0, static_cast<std::size_t>(L) * sizeof(fftw_complex));
        auto put = [&](Int64 pos, Int64 i) {
            const std::complex<Real64> v = Cis(0.5L * b * static_cast<long double>(i) * static_cast<long double>(i));
            h[pos][0] = v.real();
            h[pos][1] = v.imag();
        };
        for (Int64 i = 0; i < M; ++i) put(i, i);
        for (Int64 m = 1; m < N; ++m) put(L - m, m);
        fftw_plan plan;
        {
            std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
            plan = fftw_plan_dft_1d(L, h, h, FFTW_FORWARD, FFTW_ESTIMATE);
        }
        if (plan == nullptr) {
            fftw_free(h);
            DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        }
        fftw_execute(plan);
        {
            std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
            fftw_destroy_plan(plan);
        }
        const Real64 scale = 1.0 / L;
        for (Int32 k = 0; k < L; ++k) {
            m_filter[k] = Cplx32(static_cast<Real32>(h[k][0] * scale), static_cast<Real32>(h[k][1] * scale));
        }
        fftw_free(h);
    }

    // Input chirps: pre_i[n] = e^(-j 2 pi (n a + n^2 b / 2)) e^(-j 2 pi n (i - 30) c1).
    m_bPrecomputed = Int64(kEntries) * N <= kMaxPrecomputedFactors;
    if (m_bPrecomputed) {
        m_preBase.clear();
        m_coarse.clear();
        m_fine.clear();
        m_preAll.assign(static_cast<std::size_t>(kEntries) * N, Cplx32());
        for (Int32 n = 0; n < N; ++n) {
            const long double ln = n;
            const std::complex<Real64> base = Cis(-(ln * a + 0.5L * b * ln * ln));
            const std::complex<Real64> step = Cis(-(ln * c1));
            std::complex<Real64> up = base, down = base;
            m_preAll[static_cast<std::size_t>(kCentreEntry) * N + n] = ToCplx32(base);
            for (Int32 j = 1; j <= kCentreEntry; ++j) {
                up *= step;
                down *= std::conj(step);
                m_preAll[static_cast<std::size_t>(kCentreEntry + j) * N + n] = ToCplx32(up);
                m_preAll[static_cast<std::size_t>(kCentreEntry - j) * N + n] = ToCplx32(down);
            }
        }
    } else {
        m_preAll.clear();
        m_preAll.shrink_to_fit();
        m_preBase.resize(static_cast<std::size_t>(N));
        for (Int32 n = 0; n < N; ++n) {
            const long double ln = n;
            m_preBase[n] = ToCplx32(Cis(-(ln * a + 0.5L * b * ln * ln)));
        }
        m_numCoarse = (N + kFine - 1) / kFine;
        m_coarse.resize(static_cast<std::size_t>(kEntries) * m_numCoarse);
        m_fine.resize(static_cast<std::size_t>(kEntries) * kFine);
        for (Int32 e = 0; e < kEntries; ++e) {
            const long double steps = e - kCentreEntry;
            for (Int32 i = 0; i < m_numCoarse; ++i) {
                m_coarse[static_cast<std::size_t>(e) * m_numCoarse + i] =
                    ToCplx32(Cis(-(static_cast<long double>(i) * kFine * steps * c1)));
            }
            for (Int32 i = 0; i < kFine; ++i) {
                m_fine[static_cast<std::size_t>(e) * kFine + i] =
                    ToCplx32(Cis(-(static_cast<long double>(i) * steps * c1)));
            }
        }
    }

    m_fs = fs;
    m_f0 = f0;
    m_df = df;
    m_M = M;
    m_N = N;
}

// x is written only when a window is given.
void GLQTransformBank::Convolve(Real32* x, const Real32* window, Int32 entry) {
    DSPL_ASSERT(m_N > 0);
    DSPL_ASSERT(entry >= 0 && entry < kEntries);
    // The direct form with a block longer than its DFT pre-multiplies aside and folds; the
    // split form takes the block aside to spread it over the seven rows.
    const bool fold = m_bDirect && m_N > m_L;
    if (m_Q > 0 && !fold && m_bPrecomputed) {
        // The split form makes its chunks from the samples and the tabulated factors directly.
        glq::PremultiplySplitSeven(x, window, m_preAll.data() + static_cast<std::size_t>(entry) * m_N, m_N, m_Q,
                                   m_chunks, m_tw.data(), m_split.data(), m_in.get());
        fftwf_execute(static_cast<fftwf_plan>(m_fwdPlan));
        return;
    }
    Cplx32* block = m_Q > 0 ? m_split.data() : m_in.get();
    Cplx32* dst = fold ? m_fold.data() : block;
    if (m_bPrecomputed) {
        glq::PremultiplyTabulated(x, window, m_preAll.data() + static_cast<std::size_t>(entry) * m_N, dst, m_N);
    } else {
        glq::PremultiplyFactored(x, window, m_preBase.data(), m_coarse.data() + static_cast<std::size_t>(entry) * m_numCoarse,
                                 m_fine.data() + static_cast<std::size_t>(entry) * kFine, dst, m_N);
    }
    if (fold) {
        std::memcpy(static_cast<void*>(block), dst, static_cast<std::size_t>(m_L) * sizeof(Cplx32));
        for (Int32 start = m_L; start < m_N; start += m_L) {
            const Int32 cnt = std::min(m_L, m_N - start);
            glq::AddInPlace(dst + start, block, cnt);
        }
    }
    if (m_Q > 0) glq::SplitSeven(block, m_Q, m_chunks, m_tw.data(), m_in.get());
    fftwf_execute(static_cast<fftwf_plan>(m_fwdPlan));
    if (m_bDirect) return;
    glq::MultiplyInPlace(m_filter.get(), m_bins.get(), m_L);
    fftwf_execute(static_cast<fftwf_plan>(m_invPlan));
}

const Cplx32* GLQTransformBank::Result() const { return m_bDirect ? m_bins.get() : m_out.get(); }

void GLQTransformBank::Power(const Real32* gain, Real32* power) const {
    if (m_Q > 0) {
        glq::InterleaveSevenPower(m_bins.get(), m_Q, gain, power, m_M);
    } else {
        glq::MagSqrGain(Result(), gain, power, m_M);
    }
}

void GLQTransformBank::ApplyPower(const Real32* x, Int32 entry, const Real32* gain, Real32* power) {
    Convolve(const_cast<Real32*>(x), nullptr, entry);
    Power(gain, power);
}

void GLQTransformBank::ApplyPowerWindowed(Real32* x, const Real32* window, Int32 entry, const Real32* gain,
                                          Real32* power) {
    Convolve(x, window, entry);
    Power(gain, power);
}

void GLQTransformBank::ApplyComplex(const Real32* x, Int32 entry, Cplx32* out) {
    Convolve(const_cast<Real32*>(x), nullptr, entry);
    if (m_Q > 0) {
        for (Int32 k = 0; k < m_M; ++k) out[k] = m_bins[glq::SevenRowIndex(k, m_Q)];
        return;
    }
    if (m_bDirect) {
        std::memcpy(static_cast<void*>(out), m_bins.get(), static_cast<std::size_t>(m_M) * sizeof(Cplx32));
        return;
    }
    const long double b = static_cast<long double>(m_df) / m_fs;
    for (Int32 k = 0; k < m_M; ++k) {
        const long double lk = k;
        const std::complex<Real64> post = Cis(-(0.5L * b * lk * lk));
        const std::complex<Real64> y(m_out[k].re, m_out[k].im);
        out[k] = ToCplx32(y * post);
    }
}

}  // namespace DSPL
