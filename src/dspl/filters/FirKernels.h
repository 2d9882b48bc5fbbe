#pragma once

// Inner loops of the streaming FIR engines (FirCore.cpp); not part of the filter interface.
//
// Every output is a sum of scaled input samples formed in a fixed order (the order of the
// terms), starting from zero, with a separate multiply and add per term. The vectorised
// versions compute many outputs side by side but each output with exactly the same sequence
// of operations as the plain versions, so both give bit-identical results, and where a block
// of samples starts has no influence on any output.

#include "dspl/infra/Types.h"

namespace DSPL::firkernels {

// out[m] = sum over t of coef[t] * src[t][m], m = 0 .. len-1, summed in term order.
// nTerms 0 gives zeros.
void SumScaled(const Real32* const* src, const Real32* coef, Int32 nTerms, Real32* out, Int32 len);
void SumScaledPlain(const Real32* const* src, const Real32* coef, Int32 nTerms, Real32* out, Int32 len);

// Complex coefficients over interleaved complex arrays, len complex outputs:
// with A = sum over t of re[t] * src[t] and B = sum over t of im[t] * src[t] (each part summed
// in term order), out = (A.re - B.im) + j (A.im + B.re).
void SumScaledCplx(const Real32* const* src, const Real32* re, const Real32* im, Int32 nTerms, Real32* out,
                   Int32 len);
void SumScaledCplxPlain(const Real32* const* src, const Real32* re, const Real32* im, Int32 nTerms, Real32* out,
                        Int32 len);

// Decimating overlap-save: z[r] = sum over q < D of h[r + q part] s[r + q part] (complex
// products, summed in q order), r = 0 .. part-1.
void MulFold(const Cplx32* h, const Cplx32* s, Cplx32* z, Int32 part, Int32 D);

}  // namespace DSPL::firkernels
