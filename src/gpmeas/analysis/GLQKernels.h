#pragma once

#include <cstdint>

#include "dspl/infra/Types.h"

// The inner loops of the persistence engine's per-block path. Plain loops written in blocks of
// eight so that they vectorise at the default optimisation level, compiled for the x86-64
// baseline and for AVX2 (the processor picks one when the library loads). Both builds avoid
// fused multiply-add, so they give identical results; only the explicit AVX2 versions of
// WattToDbm and SplitSeven use it (see there). Pointers need no alignment; the arrays of one
// call must not overlap unless a function says so.
namespace DSPL::glq {

// dst[n] = x[n] pre[n] (real times complex). With a window, x[n] *= window[n] first, in place
// (window may be null).
void PremultiplyTabulated(Real32* x, const Real32* window, const Cplx32* pre, Cplx32* dst, Int32 n);
// dst[n] = x[n] (base[n] (coarse[n / 64] fine[n % 64])), x windowed in place first as above.
void PremultiplyFactored(Real32* x, const Real32* window, const Cplx32* base, const Cplx32* coarse,
                         const Cplx32* fine, Cplx32* dst, Int32 n);
// acc[k] += src[k] (complex).
void AddInPlace(const Cplx32* src, Cplx32* acc, Int32 n);
// srcDst[k] *= h[k].
void MultiplyInPlace(const Cplx32* h, Cplx32* srcDst, Int32 n);
// power[k] = |s[k]|^2 gain[k].
void MagSqrGain(const Cplx32* s, const Real32* gain, Real32* power, Int32 n);

// The first, radix-7 step of a 7Q-point DFT by decimation in frequency, for a block y of
// `chunks` Q points (chunks <= 7; the rest of the 7Q is zero). With
// u_r[j] = sum_{c < chunks} y[c Q + j] e^(-j 2 pi c r / 7) and tw[(p - 1) Q + j] =
// e^(-j 2 pi j p / (7 Q)) for p = 1, 2, 3: out[r Q + j] = u_r[j] tw_r[j] for r <= 3 (tw_0 = 1),
// and u_r[j] conj(tw_{7-r}[j]) for r >= 4. The Q-point DFT of row r then gives the bins 7 m + r
// at m for r <= 3 and at m + 1 (cyclically) for r >= 4: the missing factor e^(-j 2 pi j / Q) of
// those rows is a shift by one bin.
void SplitSeven(const Cplx32* y, Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out);
// PremultiplyTabulated into a block of `chunks` Q points (n <= chunks Q, zero beyond n), then
// SplitSeven of it: x windowed in place first when window is given. The AVX2 version makes the
// block on the fly and leaves scratch alone; the plain one builds it in scratch (chunks Q
// points, zero from n on at entry, which it keeps).
void PremultiplySplitSeven(Real32* x, const Real32* window, const Cplx32* pre, Int32 n, Int32 Q, Int32 chunks,
                           const Cplx32* tw, Cplx32* scratch, Cplx32* out);
// The bins of such a DFT back in order: power[k] = |rows[SevenRowIndex(k, Q)]|^2 gain[k], k < n
// (n <= 7 Q).
void InterleaveSevenPower(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 n);
// Where bin k of the split DFT of 7 Q points lies in its seven rows of Q.
std::int64_t SevenRowIndex(Int32 k, Int32 Q);

// dBm of powers in watts: 10 log10(p + 9.99994610111476e-41) + 30 (the zero guard of the
// library's vector logarithms). Normal positive values take a polynomial logarithm within about
// 1e-5 dB of the single-precision library logarithm; zero, subnormal, negative, infinite and NaN
// powers take the library logarithm itself. dst must not be p. Explicit AVX2 version (with
// fused multiply-adds: within a float step or two of the plain loop, which it otherwise
// follows operation for operation).
void WattToDbm(const Real32* p, Real32* dst, Int32 n);

// Bitmap rows: r = (v[k] - offset) scale in single precision; rows[k] = floor(r) when
// 0 <= r < height, else -1 (NaN and infinities included: the check is made in floating point,
// before any conversion to an integer).
void RowPositions(const Real32* v, Real32 offset, Real32 scale, Int32 height, Int32* rows, Int32 n);

// Adds one hit per point to a row-major bitmap of `width` columns: point j (j < width
// pointsPerColumn) of column j / pointsPerColumn goes to row rows[j]; a negative row hits
// nothing. rows come from RowPositions; the bitmap has fewer than 2^31 cells. Explicit AVX2
// version for one point per column (the same sums: every cell gets its hits in point order).
void AccumulateHits(const Int32* rows, Int32 width, Int32 pointsPerColumn, Real32* bitmap);

// Reduces groups of g consecutive values (n groups; src holds n g values): maxOut[i] = the
// largest of maxInit and the group (compared with >, so NaN never wins), minOut[i] likewise
// with <, meanOut[i] = the group's sum in order divided by g. A null output is skipped.
void ReduceGroups(const Real32* src, Int32 n, Int32 g, Real32 maxInit, Real32 minInit, Real32* maxOut,
                  Real32* minOut, Real32* meanOut);

// cells[i] *= factor, then cells below threshold become 0.
void Decay(Real32* cells, Int32 n, Real32 factor, Real32 threshold);

// Point-by-point folds: acc[k] = max(acc[k], src[k]), min(...), acc[k] + src[k]. A NaN in src
// does not replace a number in acc for max and min.
void FoldMax(const Real32* src, Real32* acc, Int32 n);
void FoldMin(const Real32* src, Real32* acc, Int32 n);
void FoldSum(const Real32* src, Real32* acc, Int32 n);

// WattToDbm, AccumulateHits and the seven-row kernels dispatch to these: the plain loops, and
// the AVX2 versions (call them only when CpuHasAvx2(); the split's use fused multiply-adds,
// within float rounding of the plain loop); exposed for the tests that hold one against the
// other.
namespace plain {
void WattToDbm(const Real32* p, Real32* dst, Int32 n);
void AccumulateHits(const Int32* rows, Int32 width, Int32 pointsPerColumn, Real32* bitmap);
void SplitSeven(const Cplx32* y, Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out);
void PremultiplySplitSeven(Real32* x, const Real32* window, const Cplx32* pre, Int32 n, Int32 Q, Int32 chunks,
                           const Cplx32* tw, Cplx32* scratch, Cplx32* out);
void InterleaveSevenPower(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 n);
}  // namespace plain
namespace avx2 {
void WattToDbm(const Real32* p, Real32* dst, Int32 n);
void AccumulateHits(const Int32* rows, Int32 width, Int32 pointsPerColumn, Real32* bitmap);
void SplitSeven(const Cplx32* y, Int32 Q, Int32 chunks, const Cplx32* tw, Cplx32* out);
void PremultiplySplitSeven(Real32* x, const Real32* window, const Cplx32* pre, Int32 n, Int32 Q, Int32 chunks,
                           const Cplx32* tw, Cplx32* scratch, Cplx32* out);
void InterleaveSevenPower(const Cplx32* rows, Int32 Q, const Real32* gain, Real32* power, Int32 n);
}  // namespace avx2

}  // namespace DSPL::glq
