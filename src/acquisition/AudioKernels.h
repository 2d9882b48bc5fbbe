#pragma once

// The audio chain's first-stage kernel: mixing and decimating the 112 MS/s IF in one pass.
//
// Mixing x[n] by the table e[n] = exp(-j w n) and then filtering with the real taps h is the
// same as filtering with the complex taps g[k] = h[k] exp(+j w k) and turning each kept output
// by e at its own index:
//     y[m] = sum over k of h[k] x[D m - k] e[D m - k] = e[D m] sum over k of g[k] x[D m - k],
// so only the kept outputs are computed, straight from the real IF, and no mixed block at the
// full rate is ever written.

#include "dspl/infra/Types.h"

namespace OXV_API::AudioKernels {

// Taps are padded with zeros to this many (six AVX2 vectors), reversed: tap j multiplies
// x[D m + j], so a window starts at D m.
constexpr int kPaddedTaps = 48;

// out[m] = sum over j < kPaddedTaps of x[D m + j] (re[j] + i im[j]), for m < count. x must hold
// D (count - 1) + kPaddedTaps samples. The plain form sums in tap order; the AVX2 form (when the
// processor has AVX2 and FMA) sums in another order, equal within float rounding.
void DotDecimatePlain(const float* x, int decimation, int count, const float* re, const float* im, DSPL::Cplx32* out);
void DotDecimateAvx2(const float* x, int decimation, int count, const float* re, const float* im, DSPL::Cplx32* out);
// The fastest form this processor runs.
void DotDecimate(const float* x, int decimation, int count, const float* re, const float* im, DSPL::Cplx32* out);

// out[n] = in[n] as float (exact in both forms).
void ToFloatPlain(const short* in, int count, float* out);
void ToFloatAvx2(const short* in, int count, float* out);
void ToFloat(const short* in, int count, float* out);

}  // namespace OXV_API::AudioKernels
