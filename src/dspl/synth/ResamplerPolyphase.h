#pragma once

#include "dspl/infra/Types.h"

namespace DSPL {

// Polyphase resampler engine: a Kaiser-windowed sinc prototype tabulated at nStep points per
// input sample (one wing, L = (int)(nStep window / 2) + 1 values and a repeated last one) and
// interpolated linearly between table points. Time convention: input sample i is at time i;
// output k of a call is the input interpolated at time t0 + k / factor, produced while the
// time is below (int)t0 + len; *pTime is advanced to the next output's time. The caller
// provides the prototype's half-length of input on both sides of the processed span.
//
// The three functions keep the names of an older interface of the numeric kit so that code
// written against it runs on this engine. They are deliberately not exported from the shared
// library: a host that also loads the kit would otherwise reach one or the other at random.
// Statuses: 0 no error, -5 bad argument, -6 size error, -8 null pointer, -9 out of memory.

struct ResamplingPolyphase_32f {
    Real32 invStep;
    Int32 nStep;
    Int32 tableLen;
    Real32 norm;
    Int32 flags;  // bit 0: made with the accurate hint, bit 1: with the fast hint
    Real32* pTable;
};

enum IppHintAlgorithm : Int32 { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };

constexpr Int32 kResampleNoErr = 0;
constexpr Int32 kResampleBadArgErr = -5;
constexpr Int32 kResampleSizeErr = -6;
constexpr Int32 kResampleNullPtrErr = -8;
constexpr Int32 kResampleMemAllocErr = -9;

Int32 ippsResamplePolyphaseInitAlloc_32f(ResamplingPolyphase_32f** ppState, Real32 window, Int32 nStep, Real32 rollf,
                                         Real32 alpha, IppHintAlgorithm hint);
Int32 ippsResamplePolyphase_32f(const ResamplingPolyphase_32f* pState, const Real32* pSrc, Int32 len, Real32* pDst,
                                Real64 factor, Real32 norm, Real64* pTime, Int32* pOutLen);
Int32 ippsResamplePolyphaseFree_32f(ResamplingPolyphase_32f* pState);

// The table design and the full kernel (fixed bandwidth for factor >= 1, bandwidth scaled by
// the factor below 1) behind the three functions above.
Int32 ownsResampleInitAlloc_32f(ResamplingPolyphase_32f** ppState, Real32 window, Int32 nStep, Real32 rollf,
                                Real32 alpha);
Int32 ownsResample_32f(const ResamplingPolyphase_32f* pState, const Real32* pSrc, Int32 len, Real32* pDst,
                       Real64 factor, Real32 norm, Real64* pTime, Int32* pOutLen);
// The fixed-bandwidth branch alone, for any factor.
Int32 ownsResampleFixedBandwidth_32f(const ResamplingPolyphase_32f* pState, const Real32* pSrc, Int32 len, Real32* pDst,
                                     Real64 factor, Real32 norm, Real64* pTime, Int32* pOutLen);

}  // namespace DSPL
