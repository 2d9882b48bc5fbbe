#pragma once

#include <memory>
#include <vector>

#include "dspl/infra/Types.h"

namespace DSPL {

// The persistence engine's bank of 61 frequency-dithered zoom transforms of real blocks.
//
// Entry i evaluates X_i[k] = sum_{n<N} x[n] e^(-j 2 pi n (f0 + (i - 30) df / 61 + k df) / fs),
// k = 0 .. M-1, by Bluestein's method. All entries share one chirp filter and one pair of FFT
// plans: the frequency offset of an entry is a pre-multiplication of the input by
// e^(-j 2 pi n (i - 30) df / (61 fs)), which the bank folds into the input chirp. Up to
// kMaxPrecomputedFactors factors (61 N) the 61 combined chirps are tabulated; beyond that an
// entry's offset is formed per block from two short tables (n = 64 a + b), which keeps the set-up
// time and memory of long blocks bounded.
//
// Only |X|^2 is needed by the engine, so the post-chirp (unit magnitude) is not applied there;
// ApplyComplex gives the full transform. The FFT length holds the linear convolution (N + M - 1
// points): the next power of two, or a shorter 2^a q (q a small 5-smooth odd number) when that
// saves at least a fifth of the points. Plans of up to 2^16 points are measured (FFTW_MEASURE).
//
// Direct form: when the point spacing divides the sample rate (P = fs / df a whole number of
// at least M points, 7-smooth and not much longer than the convolution), the grid points are
// bins of a P-point DFT. Then X_i[k] = DFT_P(x pre_i)[k] with pre_i[n] = e^(-j 2 pi n f_i / fs),
// f_i the entry's start frequency: one transform instead of two, and no filter multiply. Blocks
// longer than P are folded (summed modulo P) first. The same bins, within float rounding.
//
// Split direct form: FFTW runs a DFT with a factor 7 (P = 2240 for 801 points over 40 MHz at
// 112 MHz) at well over the per-point cost of its neighbours, and seven DFTs of P / 7 points at
// about half the cost of the one. So when 7 divides P, the bank takes the radix-7 step itself,
// by decimation in frequency: row r of seven P / 7-point inputs is the block (folded to P
// points) summed over its P / 7-point chunks with the factors e^(-j 2 pi c r / 7), times the
// twiddles e^(-j 2 pi j r / P) (rows 4 to 6 by the conjugate twiddles of rows 3 to 1, which
// shifts their bins by one); its DFT holds the bins 7 m + r. A block shorter than P fills
// only the first chunks, and the step skips the empty ones. The same bins, within float
// rounding.
//
// Chirp phases are reduced in extended precision before their sine and cosine are taken, so
// the factors stay accurate for the longest blocks (N up to a few hundred thousand).
//
// One thread at a time per object. Configure creates FFTW plans under DSPL::FftwPlanner's lock.
class GLQTransformBank {
public:
    static constexpr Int32 kEntries = 61;
    static constexpr Int32 kCentreEntry = 30;
    static constexpr Int64 kMaxPrecomputedFactors = Int64(1) << 20;  // 8 MiB of Cplx32

    GLQTransformBank();
    ~GLQTransformBank();
    GLQTransformBank(const GLQTransformBank&) = delete;
    GLQTransformBank& operator=(const GLQTransformBank&) = delete;

    // Plans the bank; returns at once when nothing changed. Preconditions: N >= 1, M >= 1,
    // fs > 0, df > 0 and finite; N + M - 1 within the FFT limit (2^27).
    void Configure(Int32 N, Real64 fs, Int32 M, Real64 f0, Real64 df);

    bool IsConfigured() const { return m_N > 0; }
    Int32 GetInLen() const { return m_N; }
    Int32 GetOutLen() const { return m_M; }
    Int32 GetFftLen() const { return m_L; }
    bool IsPrecomputed() const { return m_bPrecomputed; }
    // True when the bank runs the direct P-point DFT (GetFftLen() = P) instead of chirp-z.
    bool IsDirect() const { return m_bDirect; }

    // power[k] = |X_entry[k]|^2 gain[k], k < M. x holds N samples.
    void ApplyPower(const Real32* x, Int32 entry, const Real32* gain, Real32* power);
    // The same for x[n] window[n], leaving the windowed samples in x (one pass for both).
    void ApplyPowerWindowed(Real32* x, const Real32* window, Int32 entry, const Real32* gain, Real32* power);
    // out[k] = X_entry[k] (post-chirp applied), k < M.
    void ApplyComplex(const Real32* x, Int32 entry, Cplx32* out);

    // The FFT length chosen for a convolution of `minLen` points.
    static Int32 ChooseFftLength(Int64 minLen);
    // The direct DFT length for the plan, or 0 when the chirp-z form is to be used: fs / df
    // a whole number P >= M whose factors are 2, 3, 5 and 7, and P at most 1.6 times the
    // convolution length czLen (one P-point transform then costs less than two czLen ones).
    static Int32 ChooseDirectLength(Real64 fs, Real64 df, Int32 M, Int32 czLen);
    // Whether the direct form of length L runs as seven L / 7-point DFTs (see above).
    static bool SplitsBySeven(Int32 L);

private:
    struct FftwFree {
        void operator()(void* p) const;
    };
    using CplxBuffer = std::unique_ptr<Cplx32[], FftwFree>;

    void Release();
    // Shortest row of the split form: below it the step's overhead outweighs the gain.
    static constexpr Int32 kMinSplitRow = 16;

    void Convolve(Real32* x, const Real32* window, Int32 entry);
    // power[k] = |X[k]|^2 gain[k] of the last block.
    void Power(const Real32* gain, Real32* power) const;
    // The transform of the last block: m_bins (direct form) or m_out (chirp-z form).
    const Cplx32* Result() const;

    Int32 m_N = 0;
    Int32 m_M = 0;
    Int32 m_L = 0;
    Real64 m_fs = 0.0;
    Real64 m_f0 = 0.0;
    Real64 m_df = 0.0;
    bool m_bPrecomputed = false;
    bool m_bDirect = false;

    // Tabulated form: kEntries rows of N combined input chirps.
    std::vector<Cplx32> m_preAll;
    // Factored form: the centre input chirp (N), and per entry the offset factors for the
    // block start 64 a (coarse, ceil(N/64) per entry) and for the position b within it (64).
    std::vector<Cplx32> m_preBase;
    std::vector<Cplx32> m_coarse;
    std::vector<Cplx32> m_fine;
    Int32 m_numCoarse = 0;

    std::vector<Cplx32> m_fold;  // direct form with N > P: the pre-multiplied block
    // Split form (m_Q = P / 7 > 0): the pre-multiplied block folded to P points (zero beyond
    // N), the number of its Q-point chunks that can be non-zero, and the twiddles as
    // glq::SplitSeven takes them. m_bins then holds the seven rows of Q bins (glq::SevenRowIndex).
    std::vector<Cplx32> m_split;
    Int32 m_Q = 0;
    Int32 m_chunks = 0;
    std::vector<Cplx32> m_tw;
    CplxBuffer m_filter;  // FFT of the chirp filter, divided by L (chirp-z form only)
    CplxBuffer m_in;      // L points, the tail beyond N stays zero (split form: the seven rows)
    CplxBuffer m_bins;    // L points (split form: seven rows of L / 7)
    CplxBuffer m_out;     // L points (chirp-z form only)
    // Both transforms out of place: FFTW runs them about a fifth faster than in place.
    void* m_fwdPlan = nullptr;  // fftwf_plan, m_in -> m_bins
    void* m_invPlan = nullptr;  // fftwf_plan, m_bins -> m_out (chirp-z form only)
};

}  // namespace DSPL
