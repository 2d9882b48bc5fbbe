#pragma once

// Inner product of the digital IQ down-converter: one output from the L complex samples of the
// delay line, held interleaved (re, im, re, im, ...), against the taps held twice in a row
// (c0, c0, c1, c1, ...), so that both parts come out of one pass over 2L floats:
//     re = sum over k of c[k] x[k].re,  im = sum over k of c[k] x[k].im.
// Sixteen independent lanes (eight per part) are accumulated and reduced in a fixed order;
// within one version every output is computed the same way, so any split of a stream gives
// bit-identical samples. The AVX2 version fuses each multiply and add.
//
// Stateless; safe on separate data from any number of threads.

#include "dspl/infra/Types.h"

namespace DSPL::iqdc {

// Which implementation Dot uses ("avx2" or "plain").
const char* KernelName();

// n2 = 2L floats of taps2 and x; x need not be aligned.
void Dot(const Real32* taps2, const Real32* x, Int32 n2, Real32& re, Real32& im);

namespace plain {
void Dot(const Real32* taps2, const Real32* x, Int32 n2, Real32& re, Real32& im);
}  // namespace plain

}  // namespace DSPL::iqdc
