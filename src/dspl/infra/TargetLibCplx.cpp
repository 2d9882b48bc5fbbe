// Complex-number, reordering and sorting kernels.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dspl/infra/TargetLib.h"
#include "dspl/infra/TargetLibInternal.h"

namespace DSPL {

using namespace kernels;

namespace {

// Splits, joins and transforms complex vectors, and reverses or sorts arrays. The public kernels
// pass length and pointers to TL_REQUIRE and then call a template shared by the single and double
// precision forms, or a loop of their own where precision matters. Magnitudes are guarded against
// squares that leave the number range, by wider arithmetic or hypot, whereas the squared
// magnitudes are not. Sorting in both directions goes through one comparison, which also fixes the
// place of NaN. Only the index sort needs scratch memory, and nothing persists between calls.
template <typename T>
inline void RealToCplx(const T* re, const T* im, BasicCplx<T>* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        dst[i].re = re[i];
        dst[i].im = im[i];
    }
}

template <typename T>
inline void RealPart(const BasicCplx<T>* src, T* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = src[i].re;
}

template <typename T>
inline void ImagPart(const BasicCplx<T>* src, T* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = src[i].im;
}

// atan2 takes the imaginary part first and uses the signs of both parts, so the angle covers the
// full circle from -pi to pi: -1 + 0i gives pi, and 0 + 0i gives 0 instead of an error.
template <typename T>
inline void Phase(const BasicCplx<T>* src, T* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) dst[i] = std::atan2(src[i].im, src[i].re);
}

// Builds cos(p) + i sin(p), a value of magnitude 1 for any finite angle in radians; p = 0 gives 1
// + 0i.
template <typename T>
inline void Expj(const T* phase, BasicCplx<T>* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        const T p = phase[i];
        dst[i] = BasicCplx<T>(std::cos(p), std::sin(p));
    }
}

// Element i is read and written at the same index, so src and dst may be the same array; ConjFlip
// and the in-place kernels depend on that.
template <typename T>
inline void Conj(const BasicCplx<T>* src, BasicCplx<T>* dst, Int32 len) {
    for (Int32 i = 0; i < len; ++i) {
        dst[i].re = src[i].re;
        dst[i].im = -src[i].im;
    }
}

// Reversal that also works in place (src == dst): swap pairs from both ends.
template <typename T>
inline void Flip(const T* src, T* dst, Int32 len) {
    // A plain copy loop would destroy its own input here: {1, 2, 3} would become {3, 2, 3},
    // because the first slot is overwritten before the last step reads it.
    if (src == dst) {
        std::reverse(dst, dst + len);
        return;
    }
    // Only identical pointers are recognised above, so two ranges that overlap partly must not be
    // passed.
    for (Int32 i = 0; i < len; ++i) dst[i] = src[len - 1 - i];
}

// Reverses into dst and then conjugates there, which leaves a separate src untouched and negates
// each imaginary part exactly once. {1 + 2i, 3 + 4i} becomes {3 - 4i, 1 - 2i}.
template <typename T>
inline void ConjFlip(const BasicCplx<T>* src, BasicCplx<T>* dst, Int32 len) {
    Flip(src, dst, len);
    Conj(dst, dst, len);
}

// Orders with NaN placed last in either direction, so that sorting is a strict weak ordering
// (NaN compares false with everything and would make std::sort undefined). +0 and -0 are equal.
template <typename T>
inline bool Before(T a, T b, bool ascending) {
    // Integer types have no NaN, so the two tests are compiled only for floating-point values.
    if constexpr (std::is_floating_point_v<T>) {
        // x != x holds only for NaN. When b is NaN, a comes first unless it is NaN too; two NaNs
        // are therefore equivalent, as a strict ordering requires.
        if (b != b) return a == a;
        // Reached only when b is an ordinary value, so a NaN in a never precedes it, whichever
        // direction is asked for.
        if (a != a) return false;
    }
    // Descending order swaps the operands rather than negating a < b. The negation would be true
    // for equal values, which would then each precede the other and break the ordering.
    return ascending ? a < b : b < a;
}

// std::sort is not stable, so the relative order of +0 and -0, which compare equal, is not fixed.
template <typename T>
inline void Sort(T* srcDst, Int32 len, bool ascending) {
    std::sort(srcDst, srcDst + len, [ascending](T a, T b) { return Before(a, b, ascending); });
}

// Stable: equal elements keep their original order, so index[] is reproducible.
template <typename T>
inline void SortIndex(T* srcDst, Int32* index, Int32 len, bool ascending) {
    // Starts from the identity 0, 1, ..., len - 1, so the finished index array holds zero-based
    // original positions.
    std::iota(index, index + len, 0);
    // Only the indices move during the sort. srcDst must stay unchanged until it ends, since the
    // comparison looks values up through it.
    std::stable_sort(index, index + len,
                     [srcDst, ascending](Int32 a, Int32 b) { return Before(srcDst[a], srcDst[b], ascending); });
    // Apply the permutation through a copy of the values; the index array already holds it.
    WorkBuffer<T> values(len);
    // Writing straight into srcDst would overwrite values that later positions still need, so the
    // originals are saved first.
    std::copy(srcDst, srcDst + len, values.get());
    // For {30, 10, 20} ascending, index is {1, 2, 0} and srcDst becomes {10, 20, 30}: index[k]
    // tells where the k-th sorted value came from.
    for (Int32 k = 0; k < len; ++k) srcDst[k] = values[static_cast<std::size_t>(index[k])];
}

}  // namespace

// ---- Complex parts -------------------------------------------------------------------------

void TargetLib::RealToCplx_32f(const Real32* re, const Real32* im, Cplx32* dst, Int32 len) { TL_REQUIRE(len, re, im, dst); RealToCplx(re, im, dst, len); }
void TargetLib::RealToCplx_64f(const Real64* re, const Real64* im, Cplx64* dst, Int32 len) { TL_REQUIRE(len, re, im, dst); RealToCplx(re, im, dst, len); }
void TargetLib::Real_32fc(const Cplx32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); RealPart(src, dst, len); }
void TargetLib::Imag_32fc(const Cplx32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); ImagPart(src, dst, len); }
void TargetLib::Real_64fc(const Cplx64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); RealPart(src, dst, len); }
void TargetLib::Imag_64fc(const Cplx64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); ImagPart(src, dst, len); }

// ---- Magnitude and phase -------------------------------------------------------------------

void TargetLib::Mag_32fc(const Cplx32* src, Real32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    // Fast single-precision pass; the rare elements whose squares leave the Real32 range are
    // redone with Real64 squares.
    if (!hot::Mag32(reinterpret_cast<const Real32*>(src), dst, len)) return;
    // This pass reads src again after the first one has filled dst, so dst must not overlap src.
    for (Int32 i = 0; i < len; ++i) {
        // Written as a negated range test so that NaN, which fails both comparisons, is also
        // recomputed.
        if (!(dst[i] <= hot::kMagSafeHigh && dst[i] >= hot::kMagSafeLow)) {
            // For 3e20 + 4e20i the squares are around 1e41 and overflow Real32, but are ordinary
            // numbers in Real64, and the root 5e20 fits Real32 again.
            const Real64 re = src[i].re, im = src[i].im;
            dst[i] = static_cast<Real32>(std::sqrt(re * re + im * im));
        }
    }
}

void TargetLib::Mag_64fc(const Cplx64* src, Real64* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    // There is no wider type to fall back on here, so hypot is used: it avoids overflow of the
    // intermediate squares, and 3e200 + 4e200i gives 5e200.
    for (Int32 i = 0; i < len; ++i) dst[i] = std::hypot(src[i].re, src[i].im);
}

void TargetLib::Mag_32f(const Real32* re, const Real32* im, Real32* dst, Int32 len) {
    TL_REQUIRE(len, re, im, dst);
    for (Int32 i = 0; i < len; ++i) {
        // Real64 is used for every element, so no second pass is needed. Both parts are read
        // before the store, which lets dst be the same array as re or im.
        const Real64 r = re[i], m = im[i];
        dst[i] = static_cast<Real32>(std::sqrt(r * r + m * m));
    }
}

void TargetLib::Mag_64f(const Real64* re, const Real64* im, Real64* dst, Int32 len) {
    TL_REQUIRE(len, re, im, dst);
    for (Int32 i = 0; i < len; ++i) dst[i] = std::hypot(re[i], im[i]);
}

void TargetLib::MagSqr_32fc(const Cplx32* src, Real32* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    hot::MagSqr32(reinterpret_cast<const Real32*>(src), dst, len);
}

// The squares are formed directly, so a part of 1e200 gives infinity although its magnitude is
// representable. Mag_64fc does not have this limit.
void TargetLib::MagSqr_64fc(const Cplx64* src, Real64* dst, Int32 len) {
    TL_REQUIRE(len, src, dst);
    const Real64* s = reinterpret_cast<const Real64*>(src);
    for (Int32 i = 0; i < len; ++i) {
        const Real64 re = s[2 * i], im = s[2 * i + 1];
        dst[i] = re * re + im * im;
    }
}

void TargetLib::Phase_32fc(const Cplx32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Phase(src, dst, len); }
void TargetLib::Phase_64fc(const Cplx64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Phase(src, dst, len); }

void TargetLib::CartToPolar_32fc(const Cplx32* src, Real32* mag, Real32* phase, Int32 len) {
    TL_REQUIRE(len, src, mag, phase);
    for (Int32 i = 0; i < len; ++i) {
        const Cplx32 z = src[i];  // read first: mag or phase may alias the source storage
        // The squares are taken in Real64 to keep large and tiny parts in range, while the phase
        // below uses the Real32 parts directly, as atan2 needs no squares.
        const Real64 re = z.re, im = z.im;
        mag[i] = static_cast<Real32>(std::sqrt(re * re + im * im));
        phase[i] = std::atan2(z.im, z.re);
    }
}

// The inverse of CartToPolar_32fc, up to rounding. The phase is in radians and need not lie within
// -pi to pi; a negative magnitude gives the point on the opposite side of the origin.
void TargetLib::PolarToCart_32fc(const Real32* mag, const Real32* phase, Cplx32* dst, Int32 len) {
    TL_REQUIRE(len, mag, phase, dst);
    for (Int32 i = 0; i < len; ++i) {
        // Both inputs are held in locals because each is needed before dst[i] is written as a
        // whole.
        const Real32 m = mag[i], p = phase[i];
        dst[i] = Cplx32(m * std::cos(p), m * std::sin(p));
    }
}

void TargetLib::Expj_32f(const Real32* phase, Cplx32* dst, Int32 len) { TL_REQUIRE(len, phase, dst); Expj(phase, dst, len); }
void TargetLib::Expj_64f(const Real64* phase, Cplx64* dst, Int32 len) { TL_REQUIRE(len, phase, dst); Expj(phase, dst, len); }

// ---- Conjugate and reversal ----------------------------------------------------------------

void TargetLib::Conj_32fc(const Cplx32* src, Cplx32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Conj(src, dst, len); }
void TargetLib::Conj_64fc(const Cplx64* src, Cplx64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Conj(src, dst, len); }
// Passing the same pointer twice is allowed because Conj never looks at another index.
void TargetLib::Conj_32fc_I(Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Conj(srcDst, srcDst, len); }
void TargetLib::Conj_64fc_I(Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Conj(srcDst, srcDst, len); }

void TargetLib::Flip_32f(const Real32* src, Real32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Flip(src, dst, len); }
void TargetLib::Flip_64f(const Real64* src, Real64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Flip(src, dst, len); }
void TargetLib::Flip_32fc(const Cplx32* src, Cplx32* dst, Int32 len) { TL_REQUIRE(len, src, dst); Flip(src, dst, len); }
void TargetLib::Flip_64fc(const Cplx64* src, Cplx64* dst, Int32 len) { TL_REQUIRE(len, src, dst); Flip(src, dst, len); }
// Equal pointers select the std::reverse branch of Flip, which needs no temporary array; the other
// in-place reversals work the same way.
void TargetLib::Flip_32f_I(Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Flip(srcDst, srcDst, len); }
void TargetLib::Flip_64f_I(Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Flip(srcDst, srcDst, len); }
void TargetLib::Flip_32fc_I(Cplx32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Flip(srcDst, srcDst, len); }
void TargetLib::Flip_64fc_I(Cplx64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Flip(srcDst, srcDst, len); }

void TargetLib::ConjFlip_32fc(const Cplx32* src, Cplx32* dst, Int32 len) { TL_REQUIRE(len, src, dst); ConjFlip(src, dst, len); }
void TargetLib::ConjFlip_64fc(const Cplx64* src, Cplx64* dst, Int32 len) { TL_REQUIRE(len, src, dst); ConjFlip(src, dst, len); }

// ---- Sorting -------------------------------------------------------------------------------

void TargetLib::SortAscend_32f(Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Sort(srcDst, len, true); }
void TargetLib::SortAscend_64f(Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Sort(srcDst, len, true); }
void TargetLib::SortAscend_32s(Int32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Sort(srcDst, len, true); }
// Only the direction flag differs from the ascending form. NaN values still end up at the end of
// the array, not at the front.
void TargetLib::SortDescend_32f(Real32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Sort(srcDst, len, false); }
void TargetLib::SortDescend_64f(Real64* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Sort(srcDst, len, false); }
void TargetLib::SortDescend_32s(Int32* srcDst, Int32 len) { TL_REQUIRE(len, srcDst); Sort(srcDst, len, false); }

// Both arrays are outputs: srcDst receives the sorted values and index their original positions,
// so index needs room for len entries and its previous contents are ignored.
void TargetLib::SortIndexAscend_32f(Real32* srcDst, Int32* index, Int32 len) { TL_REQUIRE(len, srcDst, index); SortIndex(srcDst, index, len, true); }
void TargetLib::SortIndexAscend_64f(Real64* srcDst, Int32* index, Int32 len) { TL_REQUIRE(len, srcDst, index); SortIndex(srcDst, index, len, true); }
void TargetLib::SortIndexAscend_32s(Int32* srcDst, Int32* index, Int32 len) { TL_REQUIRE(len, srcDst, index); SortIndex(srcDst, index, len, true); }
// Stability holds in this direction too: {5, 7, 5} gives index {1, 0, 2}, with the two equal
// values in their original order rather than reversed.
void TargetLib::SortIndexDescend_32f(Real32* srcDst, Int32* index, Int32 len) { TL_REQUIRE(len, srcDst, index); SortIndex(srcDst, index, len, false); }
void TargetLib::SortIndexDescend_64f(Real64* srcDst, Int32* index, Int32 len) { TL_REQUIRE(len, srcDst, index); SortIndex(srcDst, index, len, false); }
void TargetLib::SortIndexDescend_32s(Int32* srcDst, Int32* index, Int32 len) { TL_REQUIRE(len, srcDst, index); SortIndex(srcDst, index, len, false); }

}  // namespace DSPL
