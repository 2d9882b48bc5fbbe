/*
 * Each function forwards its arguments to a TargetLib kernel, keeps no state and adds no checks,
 * so valid pointers and lengths are the caller's duty. Counts are in elements of the pointer type;
 * only the complex conversions change them, because they run on real kernels. A type combination
 * without an overload fails to compile: Flip has none for Int32, and Convert has none between
 * equal types, where Copy serves.
 */
#pragma once

// Internal to the vector utilities: the target kernels overloaded on the element type, so that
// the function templates pick the kernel of their element type by overload resolution.

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/Types.h"

namespace DSPL::kern {

using TL = TargetLib;

// Copy.
inline void Copy(const Int32* s, Int32* d, Int32 n) { TL::Copy_32s(s, d, n); }
inline void Copy(const Real32* s, Real32* d, Int32 n) { TL::Copy_32f(s, d, n); }
inline void Copy(const Real64* s, Real64* d, Int32 n) { TL::Copy_64f(s, d, n); }
inline void Copy(const Cplx32* s, Cplx32* d, Int32 n) { TL::Copy_32fc(s, d, n); }
// Complex copies have kernels of their own, so n stays a count of complex elements and is not
// doubled.
inline void Copy(const Cplx64* s, Cplx64* d, Int32 n) { TL::Copy_64fc(s, d, n); }

// Conversions between element types.
inline void Convert(const Real64* s, Real32* d, Int32 n) { TL::Convert_64f32f(s, d, n); }
inline void Convert(const Real32* s, Real64* d, Int32 n) { TL::Convert_32f64f(s, d, n); }
inline void Convert(const Int32* s, Real32* d, Int32 n) { TL::Convert_32s32f(s, d, n); }
inline void Convert(const Int32* s, Real64* d, Int32 n) { TL::Convert_32s64f(s, d, n); }
inline void Convert(const Real32* s, Int32* d, Int32 n) { TL::Convert_32f32s(s, d, n); }
inline void Convert(const Real64* s, Int32* d, Int32 n) { TL::Convert_64f32s(s, d, n); }
// Complex: both parts of every element, 2n reals.
inline void Convert(const Cplx64* s, Cplx32* d, Int32 n) {
    // Four complex elements become eight reals. This needs both complex types to hold re and im
    // next to each other in the same order, and n small enough that 2 * n fits in Int32.
    TL::Convert_64f32f(reinterpret_cast<const Real64*>(s), reinterpret_cast<Real32*>(d), 2 * n);
}
inline void Convert(const Cplx32* s, Cplx64* d, Int32 n) {
    TL::Convert_32f64f(reinterpret_cast<const Real32*>(s), reinterpret_cast<Real64*>(d), 2 * n);
}

// Order.
inline void Flip(Real32* sd, Int32 n) { TL::Flip_32f_I(sd, n); }
inline void Flip(Real64* sd, Int32 n) { TL::Flip_64f_I(sd, n); }
inline void Flip(Cplx32* sd, Int32 n) { TL::Flip_32fc_I(sd, n); }
inline void Flip(Cplx64* sd, Int32 n) { TL::Flip_64fc_I(sd, n); }
inline void SortIndex(Real32* sd, Int32* idx, Int32 n, bool ascend) {
    // Both branches are void calls, so the conditional merely selects the kernel; false means
    // descending.
    ascend ? TL::SortIndexAscend_32f(sd, idx, n) : TL::SortIndexDescend_32f(sd, idx, n);
}
inline void SortIndex(Real64* sd, Int32* idx, Int32 n, bool ascend) {
    ascend ? TL::SortIndexAscend_64f(sd, idx, n) : TL::SortIndexDescend_64f(sd, idx, n);
}
// Values and indices have the same pointer type in this overload, so swapped arguments would
// compile unnoticed.
inline void SortIndex(Int32* sd, Int32* idx, Int32 n, bool ascend) {
    ascend ? TL::SortIndexAscend_32s(sd, idx, n) : TL::SortIndexDescend_32s(sd, idx, n);
}
// The destination is real, in the precision of the source, and needs room for n values.
inline void Mag(const Cplx32* s, Real32* d, Int32 n) { TL::Mag_32fc(s, d, n); }
inline void Mag(const Cplx64* s, Real64* d, Int32 n) { TL::Mag_64fc(s, d, n); }

// Resampling.
inline void SampleDown(const Real32* s, Int32 sl, Real32* d, Int32* dl, Int32 f, Int32* p) {
    // The source length goes by value, while dl and p go as pointers, so whatever the kernel
    // writes there reaches the caller.
    TL::SampleDown_32f(s, sl, d, dl, f, p);
}
inline void SampleDown(const Real64* s, Int32 sl, Real64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_64f(s, sl, d, dl, f, p);
}
inline void SampleDown(const Cplx32* s, Int32 sl, Cplx32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_32fc(s, sl, d, dl, f, p);
}
inline void SampleDown(const Cplx64* s, Int32 sl, Cplx64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleDown_64fc(s, sl, d, dl, f, p);
}
// The parameter list matches SampleDown, so a template can use either in the same way, but calling
// the wrong one is not caught by the compiler.
inline void SampleUp(const Real32* s, Int32 sl, Real32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_32f(s, sl, d, dl, f, p);
}
inline void SampleUp(const Real64* s, Int32 sl, Real64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_64f(s, sl, d, dl, f, p);
}
inline void SampleUp(const Cplx32* s, Int32 sl, Cplx32* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_32fc(s, sl, d, dl, f, p);
}
inline void SampleUp(const Cplx64* s, Int32 sl, Cplx64* d, Int32* dl, Int32 f, Int32* p) {
    TL::SampleUp_64fc(s, sl, d, dl, f, p);
}

}  // namespace DSPL::kern
