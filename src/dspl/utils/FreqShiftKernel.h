#pragma once

// The inner workings of DSPUtils::FreqShift, exposed for its tests and benchmark only.

#include "dspl/infra/Types.h"

namespace DSPL::freqshift {

// Number of interleaved rotors: sample k of a block is mixed by rotor k mod kLanes, and every
// rotor steps by exp(j 2 pi kLanes f) once per kLanes samples. Independent rotors break the
// sample-to-sample dependency of a single recursive phasor, which would otherwise bound the
// speed by the latency of one complex multiply per sample.
constexpr Int32 kLanes = 8;

// Rotor state of one block: the phasors of the block's first kLanes samples and the step.
struct Rotors {
    Real64 re[kLanes];
    Real64 im[kLanes];
    Real64 stepRe;
    Real64 stepIm;
};

// dst[k] = src[k] * rotor(k), products in Real64 rounded once to Real32, k < n. The tail after
// the last full group of kLanes samples uses the rotors as they stand. src may equal dst.
// Complex sources are given as interleaved (re, im) Real32 pairs.
// These dispatch to avx2:: when the processor has AVX2, else to plain::; both give
// bit-identical results (call avx2:: only when CpuHasAvx2()).
void MixCplx(const Real32* src, Real32* dst, Int32 n, const Rotors& r);
void MixReal(const Real32* src, Real32* dst, Int32 n, const Rotors& r);
namespace plain {
void MixCplx(const Real32* src, Real32* dst, Int32 n, const Rotors& r);
void MixReal(const Real32* src, Real32* dst, Int32 n, const Rotors& r);
}  // namespace plain
namespace avx2 {
void MixCplx(const Real32* src, Real32* dst, Int32 n, const Rotors& r);
void MixReal(const Real32* src, Real32* dst, Int32 n, const Rotors& r);
}  // namespace avx2

// The whole shift over n >= 1 samples for freq != 0 (the public members handle freq == 0):
// re-anchors the rotors exactly every block (see BlockLength), returns the phase of the sample
// after the last one in [-pi, pi].
Real64 ShiftCplx(const Real32* src, Real32* dst, Int32 n, Real64 freq, Real64 phase);
Real64 ShiftReal(const Real32* src, Real32* dst, Int32 n, Real64 freq, Real64 phase);

// Samples between two exact re-anchorings for a reduced frequency f (|f| < 1) and a call of n
// samples: at most max(100, min(n, 100/|f|)), rounded down to whole rotor groups.
Int32 BlockLength(Real64 f, Int32 n);

}  // namespace DSPL::freqshift
