#pragma once

// Inner loops of the decimating digital source: the phase-continuous mixer and the
// decimate-by-2 half-band filter, both working on the polyphase (even/odd) split of a stage's
// input so that every tap is one contiguous load.
//
// Polyphase split of a complex stream x: E[m] = x[2m], O[m] = x[2m + 1]. A stage with the packed
// taps c[0] (centre) and c[1..K] (offsets +-1, +-3, ..., +-(2K - 1)) centres output k on x[2k + 2K - 1],
// so
//     y[k] = c[0] O[k + K - 1] + sum over j < K of c[1 + j] (E[k + K - 1 - j] + E[k + K + j]),
// summed in that order, in single precision. The AVX2 version fuses each tap's multiply and add
// (the plain version cannot count on the instruction); within one version every output is
// computed the same way whether it falls in a vector or in a remainder, so any split of the
// work into calls gives bit-identical samples.
//
// The mixer multiplies sample i by exp(j 2 pi (nu0 + f i)): the phasor is anchored exactly
// every kMixAnchor samples and stepped in between by a rotor held in double precision (eight
// lanes, one per sample of a group of eight, each stepped by exp(j 2 pi 8 f)), then rounded to
// single precision for the product with the sample.
//
// Stateless; safe on separate data from any number of threads.

#include "dspl/infra/Types.h"

namespace DSPL::halfband {

constexpr Int32 kMixLanes = 8;
// Samples between exact re-anchors of the rotor: the double-precision recursion drifts by
// well below 1e-13 over this span.
constexpr Int32 kMixAnchor = 2048;

// What a mixer call needs besides the data; built once per record.
struct MixerSetup {
    Real64 nu0 = 0;      // phase of sample 0 in cycles, in [-1, 1)
    Real64 f = 0;        // cycles per sample, in (-1, 1)
    Real64 laneRe[kMixLanes] = {};  // exp(j 2 pi f l), l = 0 .. 7
    Real64 laneIm[kMixLanes] = {};
    Real64 stepRe = 1, stepIm = 0;  // exp(j 2 pi 8 f)

    MixerSetup() = default;
    MixerSetup(Real64 nu0Cycles, Real64 fCycles);

    // exp(j 2 pi (nu0 + f index)), with the product f index split exactly so that the phase
    // stays accurate far into long records.
    void PhasorAt(Int64 index, Real64& re, Real64& im) const;
    // nu0 + f index reduced to [-0.5, 0.5).
    Real64 CyclesAt(Int64 index) const;
};

// Which implementation the dispatching entry points use ("avx2" or "plain").
const char* KernelName();

// Mixes n real samples x (stream indexes first .. first + n - 1 of the record described by
// setup). Sample i goes to P[i / 2] when i is even and to Q[i / 2] when odd.
void MixRealSplit(const MixerSetup& setup, Int64 first, const Real32* x, Int32 n, Cplx32* P, Cplx32* Q);
// The same for complex samples.
void MixCplxSplit(const MixerSetup& setup, Int64 first, const Cplx32* x, Int32 n, Cplx32* P, Cplx32* Q);

// q outputs of one half-band stage (see above) into y, each multiplied by scale (1 or 2: exact).
void Filter(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Real32 scale, Cplx32* y);
// The same without scaling, output k going to P[k / 2] (even k) or Q[k / 2] (odd k): the
// polyphase split of the next stage's input.
void FilterSplit(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Cplx32* P, Cplx32* Q);

// The AVX2 filters with the sixteen-register blocking, which the entry points above replace by
// a wider blocking of the same instructions on processors with AVX-512 (bit-identical samples).
// For the tests, which compare the two; the plain filters where AVX2 is missing.
namespace avx2 {
void Filter(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Real32 scale, Cplx32* y);
void FilterSplit(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Cplx32* P, Cplx32* Q);
}  // namespace avx2

// Plain versions: the fallback on processors without AVX2 and the reference of the tests.
namespace plain {
void MixRealSplit(const MixerSetup& setup, Int64 first, const Real32* x, Int32 n, Cplx32* P, Cplx32* Q);
void MixCplxSplit(const MixerSetup& setup, Int64 first, const Cplx32* x, Int32 n, Cplx32* P, Cplx32* Q);
// Contiguous mixer output (dst[i]), used by the plan without stages.
void MixReal(const MixerSetup& setup, Int64 first, const Real32* x, Int32 n, Real32 scale, Cplx32* dst);
void MixCplx(const MixerSetup& setup, Int64 first, const Cplx32* x, Int32 n, Real32 scale, Cplx32* dst);
void Filter(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Real32 scale, Cplx32* y);
void FilterSplit(const Cplx32* E, const Cplx32* O, Int32 q, const Real32* coefs, Int32 K, Cplx32* P, Cplx32* Q);
}  // namespace plain

}  // namespace DSPL::halfband
