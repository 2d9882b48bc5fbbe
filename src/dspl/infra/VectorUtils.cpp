/*
 * Implements the vector helpers for copying, joining, converting, resampling, reordering and
 * deleting elements. The public VecUtils functions are thin forwards, many of them stamped out by
 * macros per vector type, to the t_ templates at the top. A template typically asserts its
 * preconditions, puts a guard on the source, resizes the destination and then passes raw pointers
 * to a kernel or runs a short loop. That order matters, because source and destination may be the
 * same vector. The self test at the end runs the helpers on small progressions and on sort data
 * with a tie.
 */
#include "dspl/infra/VectorUtils.h"

#include <algorithm>
#include <optional>

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorKernels.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/infra/SourceGuard.h"

namespace DSPL {

// ---- Function templates behind the families -------------------------------------------------

// dst[offsdst ...] = src1[offs1, len1] followed by src2[offs2, len2]; with resize the
// destination is sized to offsdst + len1 + len2 first.
template <typename V>
void t_CopyCore(V& dst, Int32 offsdst, bool resize, const V& src1, Int32 offs1, Int32 len1, const V& src2,
                Int32 offs2, Int32 len2) {
    DSPL_ASSERT(offsdst>=0);
    // An offset must name an existing element, so an offset equal to the size is refused even for
    // a length of 0. The one exception is an empty source, which accepts offset 0; Copy and Insert
    // depend on this when they pass an empty second source.
    DSPL_ASSERT((offs1>=0 && offs1<src1.GetSize()) || (offs1==0 && src1.GetSize()==0));
    DSPL_ASSERT((offs2>=0 && offs2<src2.GetSize()) || (offs2==0 && src2.GetSize()==0));
    // A length of -1 means "up to the end": with 10 elements and offset 5 it becomes 5. It has to
    // be resolved before the range check, which rejects every other negative length.
    if (len1 == -1) len1 = src1.GetSize() - offs1;
    DSPL_ASSERT(len1>=0 && offs1+len1<=src1.GetSize());
    if (len2 == -1) len2 = src2.GetSize() - offs2;
    DSPL_ASSERT(len2>=0 && offs2+len2<=src2.GetSize());

    // Both guards are taken before the resize and the sources are read only through them. If dst
    // is also a source, Resize would otherwise change that source before it has been copied.
    const SourceGuard<V> s1(dst, src1);
    const SourceGuard<V> s2(dst, src2);
    if (resize) dst.Resize(offsdst + len1 + len2);
    // After a resize this holds by construction. Without one, as in Insert, it is the check that
    // keeps the copy inside the present size of dst.
    DSPL_ASSERT(offsdst+len1+len2 <= dst.GetSize());
    // Zero lengths are skipped because GetPtr needs an existing element, and an empty source or a
    // full destination has none at that position.
    if (len1 > 0) kern::Copy(s1.get().GetPtr(offs1), dst.GetPtr(offsdst), len1);
    if (len2 > 0) kern::Copy(s2.get().GetPtr(offs2), dst.GetPtr(offsdst + len1), len2);
}

template <typename D, typename S>
void t_Convert(D& dst, const S& src) {
    // D and S are different vector types in each use here, so dst cannot be src and no guard is
    // needed. An empty source just empties dst, without asking for a pointer to element 0.
    const Int32 n = src.GetSize();
    dst.Resize(n);
    if (n >= 1) kern::Convert(src.GetPtr(0), dst.GetPtr(0), n);
}

template <typename V>
void t_Downsample(V& dst, const V& src, Int32 downFactor, Int32 phase) {
    // The phase is the position of the first sample kept, and it has to lie within the first group
    // of downFactor samples.
    DSPL_ASSERT(downFactor>0 && phase>=0 && phase<downFactor);
    const SourceGuard<V> guard(dst, src);
    const V& source = guard.get();
    const Int32 n = source.GetSize();
    // Counts the positions phase, phase + downFactor, ... that lie below n, which is (n - phase) /
    // downFactor rounded up. With n = 5, factor 2 and phase 1 this gives 5 / 2 = 2, for positions
    // 1 and 3; with phase 0 it gives 6 / 2 = 3.
    dst.Resize((n + downFactor - 1 - phase) / downFactor);
    auto* out = dst.GetPtr(0);  // an empty result is a programming error
    // The kernel takes the output count and the phase by address. Both are locals that are dropped
    // afterwards, so no phase carries over to the next call.
    Int32 written = 0;
    Int32 nextPhase = phase;
    kern::SampleDown(source.GetPtr(0), n, out, &written, downFactor, &nextPhase);
}

template <typename V>
void t_Upsample(V& dst, const V& src, Int32 upFactor, Int32 phase) {
    DSPL_ASSERT(upFactor>0 && phase >=0 && phase<upFactor);
    const SourceGuard<V> guard(dst, src);
    const V& source = guard.get();
    const Int32 n = source.GetSize();
    const auto* in = source.GetPtr(0);  // the source must not be empty
    // The product is formed in 64 bits and must survive the cast to 32 bits. For example, 70000 *
    // 40000 = 2800000000 is above 2147483647 and trips the assertion. Only after this check is the
    // 32-bit product in the Resize call free of overflow.
    const Int64 total = static_cast<Int64>(n) * upFactor;
    DSPL_ASSERT(total==static_cast<Int32>(total));
    dst.Resize(n * upFactor);
    Int32 written = 0;
    // As in t_Downsample, the count and the phase are locals whose final values are not used.
    Int32 samplePhase = phase;
    kern::SampleUp(in, n, dst.GetPtr(0), &written, upFactor, &samplePhase);
}

template <typename V>
void t_Flip(V& srcdst) {
    // An empty vector is refused because GetPtr(0) needs a first element.
    DSPL_ASSERT(srcdst.GetSize()>0);
    kern::Flip(srcdst.GetPtr(0), srcdst.GetSize());
}

// Stable index sort of a real or integer vector in place.
template <typename V>
void t_Sort(V& srcdst, VecInt32& idx, VecUtils::SortDir dir) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    const Int32 n = srcdst.GetSize();
    // idx is sized here, so callers may pass it empty. Afterwards idx[k] holds the position that
    // the element now at k had before the sort. For integer vectors idx must be a different object
    // from srcdst, since one buffer cannot hold both the values and the positions.
    idx.Resize(n);
    kern::SortIndex(srcdst.GetPtr(0), idx.GetPtr(0), n, dir == VecUtils::Ascend);
}

template <typename V>
void t_CopyByIndex(V& dst, const V& src, const VecInt32& idx) {
    // Checking the smallest and largest index once covers the whole list, so the loop needs no
    // test of its own. Indices may repeat and come in any order.
    DSPL_ASSERT(src.GetSize()>0 && idx.GetSize()>0 && idx.Min()>=0 && idx.Max()<src.GetSize());
    const SourceGuard<V> guard(dst, src);
    const V& source = guard.get();
    const Int32 n = idx.GetSize();
    // The result is as long as idx, not as long as src, so the call can shorten or lengthen the
    // data.
    dst.Resize(n);
    for (Int32 i = 0; i < n; ++i) dst[i] = source[idx[i]];
}

// Complex vectors sort by magnitude: the magnitudes are index-sorted and the elements
// rearranged by that index.
template <typename V, typename R>
void t_SortByMagnitude(V& srcdst, VecInt32& idx, VecUtils::SortDir dir) {
    DSPL_ASSERT(srcdst.GetSize()>0);
    const Int32 n = srcdst.GetSize();
    // The copy keeps the elements in their original order, which is what idx refers to, while
    // srcdst is overwritten with the sorted sequence.
    const V copy(srcdst);
    R magnitude(n);
    kern::Mag(copy.GetPtr(0), magnitude.GetPtr(0), n);
    // Sorting the magnitudes serves only to obtain idx; the sorted magnitudes themselves are
    // discarded. Because the sort is stable, elements of equal magnitude keep their original
    // order.
    t_Sort(magnitude, idx, dir);
    t_CopyByIndex(srcdst, copy, idx);
}

template <typename V>
void t_Duplicate(V& dst, const V& src, Int32 dupFactor) {
    DSPL_ASSERT(src.GetSize()>0);
    DSPL_ASSERT(dupFactor>0);
    const SourceGuard<V> guard(dst, src);
    const V& source = guard.get();
    const Int32 n = source.GetSize();
    // Same 64-bit overflow check as in t_Upsample, made before the 32-bit product is used as a
    // size.
    const Int64 total = static_cast<Int64>(n) * dupFactor;
    DSPL_ASSERT(total==static_cast<Int32>(total));
    dst.Resize(n * dupFactor);
    auto* out = dst.GetPtr(0);
    for (Int32 i = 0; i < n; ++i) {
        // Source element i fills the block from i * dupFactor to i * dupFactor + dupFactor - 1, so
        // {a, b} with factor 3 becomes a a a b b b.
        for (Int32 k = 0; k < dupFactor; ++k) out[i * dupFactor + k] = source[i];
    }
}

// Drops the elements at the (strictly increasing) positions of idx, closing the gaps in place.
template <typename V>
void t_DeleteElement(V& srcdst, const VecInt32& idx) {
    // idx must not be empty because idx[0] is read right away, and its largest entry must be a
    // valid position.
    DSPL_ASSERT(srcdst.GetSize()>0 && idx.GetSize()>0 && idx.Min()>=0 && idx.Max()<srcdst.GetSize());
    const Int32 n = srcdst.GetSize();
    auto* p = srcdst.GetPtr(0);
    Int32 idxIdx = 0;
    Int32 idxVal = idx[0];
    Int32 kept = 0;
    for (Int32 i = 0; i < n; ++i) {
        // idxVal is the next position to drop. Once the list is used up it keeps its last value,
        // and the test on idxIdx marks that nothing more is to be dropped.
        if (i == idxVal && idxIdx < idx.GetSize()) {
            ++idxIdx;
            if (idxIdx < idx.GetSize()) {
                idxVal = idx[idxIdx];
                // The strict order is essential: i only moves forward, so a position that is equal
                // to or below the one just dropped would never be matched.
                DSPL_ASSERT(idxVal>idx[idxIdx-1]);
            }
            continue;
        }
        // kept never exceeds i, so a write can only hit a slot that has already been read. For 0 1
        // 2 3 4 5 with idx {0, 3, 4}, the values 1, 2 and 5 move to slots 0, 1 and 2.
        p[kept++] = p[i];
    }
    // Trim takes the first and last position to keep, both included, so three kept elements mean
    // Trim(0, 2). With nothing kept the last position would be -1, hence the separate Resize(0).
    if (kept > 0) {
        srcdst.Trim(0, kept - 1);
    } else {
        srcdst.Resize(0);
    }
}

// ---- Copy family ----------------------------------------------------------------------------

#define DSPL_VECUTILS_COPY_FAMILY(V)                                                                          \
    void VecUtils::Copy(V& dst, const V& src, Int32 offs, Int32 len) {                                        \
        const V none;                                                                                         \
        t_CopyCore(dst, 0, true, src, offs, len, none, 0, 0);                                                 \
    }                                                                                                         \
    void VecUtils::Insert(V& dst, Int32 offsdst, const V& src, Int32 offs, Int32 len) {                       \
        const V none;                                                                                         \
        t_CopyCore(dst, offsdst, false, src, offs, len, none, 0, 0);                                          \
    }                                                                                                         \
    void VecUtils::Concat(V& dst, const V& src1, const V& src2) { t_CopyCore(dst, 0, true, src1, 0, -1, src2, 0, -1); } \
    void VecUtils::Concat(V& dst, const V& src1, Int32 offs1, Int32 len1, const V& src2, Int32 offs2, Int32 len2) { \
        t_CopyCore(dst, 0, true, src1, offs1, len1, src2, offs2, len2);                                       \
    }                                                                                                         \
    void VecUtils::Append(V& dst, const V& src) {                                                             \
        const V copy(dst);                                                                                    \
        Concat(dst, copy, src);                                                                               \
    }                                                                                                         \
    void VecUtils::Prepend(V& dst, const V& src) {                                                            \
        const V copy(dst);                                                                                    \
        Concat(dst, src, copy);                                                                               \
    }                                                                                                         \
    void VecUtils::CopyByIndex(V& dst, const V& src, const VecInt32& idx) { t_CopyByIndex(dst, src, idx); }  \
    void VecUtils::DeleteElement(V& srcdst, const VecInt32& idx) { t_DeleteElement(srcdst, idx); }            \
    void VecUtils::DeleteElement(V& srcdst, Int32 index) {                                                    \
        VecInt32 one(1);                                                                                      \
        one[0] = index;                                                                                       \
        t_DeleteElement(srcdst, one);                                                                         \
    }

// Copy resizes dst to the copied length, while Insert overwrites part of dst and leaves its size
// alone. Append and Prepend first copy dst, because Concat resizes the vector that also supplies
// one of the parts. Deleting a single index goes through the list version with a one-element list,
// so the same range checks apply.
DSPL_VECUTILS_COPY_FAMILY(VecReal32)
DSPL_VECUTILS_COPY_FAMILY(VecReal64)
DSPL_VECUTILS_COPY_FAMILY(VecCplx32)
DSPL_VECUTILS_COPY_FAMILY(VecCplx64)
DSPL_VECUTILS_COPY_FAMILY(VecInt32)
#undef DSPL_VECUTILS_COPY_FAMILY

// ---- Conversion -----------------------------------------------------------------------------

void VecUtils::Convert(VecReal32& dst, const VecReal64& src) { t_Convert(dst, src); }
// Widening to double is exact, so going on to single again gives back the original values.
void VecUtils::Convert(VecReal64& dst, const VecReal32& src) { t_Convert(dst, src); }
// Single precision holds whole numbers exactly only up to 2^24 = 16777216; 16777217, for instance,
// has to be rounded. The double version below represents every Int32 exactly.
void VecUtils::Convert(VecReal32& dst, const VecInt32& src) { t_Convert(dst, src); }
void VecUtils::Convert(VecReal64& dst, const VecInt32& src) { t_Convert(dst, src); }
void VecUtils::Convert(VecInt32& dst, const VecReal32& src) { t_Convert(dst, src); }
void VecUtils::Convert(VecInt32& dst, const VecReal64& src) { t_Convert(dst, src); }
void VecUtils::Convert(VecCplx32& dst, const VecCplx64& src) { t_Convert(dst, src); }
void VecUtils::Convert(VecCplx64& dst, const VecCplx32& src) { t_Convert(dst, src); }

// ---- Resampling, order ----------------------------------------------------------------------

#define DSPL_VECUTILS_FLOAT_FAMILY(V)                                                                          \
    void VecUtils::Downsample(V& dst, const V& src, Int32 downFactor, Int32 phase) {                          \
        t_Downsample(dst, src, downFactor, phase);                                                            \
    }                                                                                                         \
    void VecUtils::Upsample(V& dst, const V& src, Int32 upFactor, Int32 phase) {                              \
        t_Upsample(dst, src, upFactor, phase);                                                                \
    }                                                                                                         \
    void VecUtils::Flip(V& srcdst) { t_Flip(srcdst); }                                                        \
    void VecUtils::Duplicate(V& dst, const V& src, Int32 dupFactor) { t_Duplicate(dst, src, dupFactor); }

// These helpers cover the real and complex types. Of this family, VecInt32 gets only Flip, written
// out separately below.
DSPL_VECUTILS_FLOAT_FAMILY(VecReal32)
DSPL_VECUTILS_FLOAT_FAMILY(VecReal64)
DSPL_VECUTILS_FLOAT_FAMILY(VecCplx32)
DSPL_VECUTILS_FLOAT_FAMILY(VecCplx64)
#undef DSPL_VECUTILS_FLOAT_FAMILY

void VecUtils::Flip(VecInt32& srcdst) {
    // Same precondition as t_Flip: GetPtr(0) needs at least one element.
    DSPL_ASSERT(srcdst.GetSize()>0);
    Int32* p = srcdst.GetPtr(0);
    std::reverse(p, p + srcdst.GetSize());
}

void VecUtils::Sort(VecReal32& srcdst, VecInt32& idx, SortDir dir) { t_Sort(srcdst, idx, dir); }
void VecUtils::Sort(VecReal64& srcdst, VecInt32& idx, SortDir dir) { t_Sort(srcdst, idx, dir); }
void VecUtils::Sort(VecInt32& srcdst, VecInt32& idx, SortDir dir) { t_Sort(srcdst, idx, dir); }
// Complex numbers have no natural order, so this goes by magnitude. The type of the magnitude
// vector cannot be deduced from the arguments and is therefore named in the call.
void VecUtils::Sort(VecCplx32& srcdst, VecInt32& idx, SortDir dir) {
    t_SortByMagnitude<VecCplx32, VecReal32>(srcdst, idx, dir);
}
void VecUtils::Sort(VecCplx64& srcdst, VecInt32& idx, SortDir dir) {
    t_SortByMagnitude<VecCplx64, VecReal64>(srcdst, idx, dir);
}

#define DSPL_VECUTILS_SORT_NO_INDEX(V)               \
    void VecUtils::Sort(V& srcdst, SortDir dir) {    \
        VecInt32 idx;                                \
        Sort(srcdst, idx, dir);                      \
    }

// These overloads run the indexed sort with a local index vector and throw it away, so the order,
// the tie handling and the non-empty precondition are the same.
DSPL_VECUTILS_SORT_NO_INDEX(VecReal32)
DSPL_VECUTILS_SORT_NO_INDEX(VecReal64)
DSPL_VECUTILS_SORT_NO_INDEX(VecCplx32)
DSPL_VECUTILS_SORT_NO_INDEX(VecCplx64)
DSPL_VECUTILS_SORT_NO_INDEX(VecInt32)
#undef DSPL_VECUTILS_SORT_NO_INDEX

// ---- Self test ------------------------------------------------------------------------------

// v = start + i step for i < len; with append the new elements follow the present ones.
static void MakeVector(VecReal64& v, Int32 len, Real64 start, Real64 step, bool append) {
    if (!append) {
        v.Resize(len);
        // Each value is computed from start rather than by repeated addition, so rounding errors
        // do not pile up along the vector.
        for (Int32 i = 0; i < len; ++i) v[i] = start + i * step;
        return;
    }
    // The old contents are saved and written back, so the result does not depend on what Resize
    // does with existing elements.
    const VecReal64 old(v);
    const Int32 n = old.GetSize();
    v.Resize(n + len);
    for (Int32 i = 0; i < n; ++i) v[i] = old[i];
    for (Int32 i = 0; i < len; ++i) v[n + i] = start + i * step;
}

namespace {

constexpr Real64 kDoubleTolerance = 3e-14;

// One progression in the three types; the single and integer ones are assigned from the double.
struct Triple {
    VecReal64 d;
    VecReal32 f;
    VecInt32 i;
    // d is the master copy. This has to be called again after each change to d, or f and i keep
    // the earlier values.
    void FromDouble() {
        f = d;
        i = d;
    }
};

Triple Progression(Int32 len, Real64 start, Real64 step) {
    Triple t;
    MakeVector(t.d, len, start, step, false);
    t.FromDouble();
    return t;
}

// Compared in the order double, single, integer; the first mismatch ends the comparison.
bool Equals(const Triple& got, const Triple& expected) {
    return got.d.IsEqual(expected.d, kDoubleTolerance) && got.f.IsEqual(expected.f, SingleTolerance) &&
           got.i.IsEqual(expected.i, 0);
}

// The value 2.5 stands at positions 0 and 4 to test ties. The numbers also rank the same by
// absolute value, since 1.5 is the smallest, so the order tables serve the complex sorts by
// magnitude too.
const Real32 kSortData32[5] = {2.5f, -1.5f, 88.1f, 10.2f, 2.5f};
const Real64 kSortData64[5] = {2.5, -1.5, 88.1, 10.2, 2.5};
const Int32 kSortDataInt[5] = {2, -1, 88, 10, 2};
// Sorted upwards the values read -1.5, 2.5, 2.5, 10.2, 88.1, with the tie in original order: 0
// before 4.
const Int32 kAscendOrder[5] = {1, 0, 4, 3, 2};
// Not the reverse of the ascending table: the tied positions stay 0 before 4, because the sort is
// stable in both directions.
const Int32 kDescendOrder[5] = {2, 3, 0, 4, 1};

template <typename T, typename V>
bool ValuesInOrder(const V& v, const T* data, const Int32* order) {
    if (v.GetSize() != 5) return false;
    for (Int32 k = 0; k < 5; ++k) {
        // Exact comparison is right here, since sorting moves values without computing new ones.
        if (!(v[k] == data[order[k]])) return false;
    }
    return true;
}

template <typename T, typename V>
bool RealPartsInOrder(const V& v, const T* data, const Int32* order) {
    if (v.GetSize() != 5) return false;
    for (Int32 k = 0; k < 5; ++k) {
        if (!(v[k].re == data[order[k]])) return false;
    }
    return true;
}

// Compares the reported positions. This is what tells the two tied elements apart, as their values
// are identical.
bool IndexInOrder(const VecInt32& idx, const Int32* order) {
    if (idx.GetSize() != 5) return false;
    for (Int32 k = 0; k < 5; ++k) {
        if (idx[k] != order[k]) return false;
    }
    return true;
}

template <typename V, typename T>
bool SortCaseReal(const T* data, VecUtils::SortDir dir) {
    const Int32* order = dir == VecUtils::Ascend ? kAscendOrder : kDescendOrder;
    V v(5);
    v.Import(data, 5);
    VecUtils::Sort(v, dir);
    const bool plain = ValuesInOrder(v, data, order);
    // The first sort has reordered v, so the data is loaded again; otherwise the index would
    // describe an already sorted input.
    v.Import(data, 5);
    VecInt32 idx;
    VecUtils::Sort(v, idx, dir);
    return plain && ValuesInOrder(v, data, order) && IndexInOrder(idx, order);
}

template <typename V, typename T>
bool SortCaseCplx(const T* data, VecUtils::SortDir dir) {
    const Int32* order = dir == VecUtils::Ascend ? kAscendOrder : kDescendOrder;
    V v(5);
    // The same data fills both parts, so each magnitude is sqrt(2) times the absolute value and
    // the expected order matches the real case. Checking the real parts afterwards is then enough
    // to identify the elements.
    v.Import(data, data, 5);
    VecUtils::Sort(v, dir);
    const bool plain = RealPartsInOrder(v, data, order);
    v.Import(data, data, 5);
    VecInt32 idx;
    VecUtils::Sort(v, idx, dir);
    return plain && RealPartsInOrder(v, data, order) && IndexInOrder(idx, order);
}

}  // namespace

bool VecUtils::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "VecUtils";

    {
        // The values -2 to 2 are whole numbers that all three types hold exactly, so each round
        // trip must return the input. The destinations start empty and get their size from
        // Convert.
        Triple x = Progression(5, -2, 1);
        VecReal32 single;
        VecReal64 twice;
        Convert(single, x.d);
        Convert(twice, single);
        recorder.AddTestRecord(group, "Convert(VecReal64<->VecReal32)",
                               twice.IsEqual(x.d, kDoubleTolerance) && single.IsEqual(x.f, SingleTolerance));
        VecInt32 integer;
        Convert(integer, x.d);
        Convert(twice, integer);
        recorder.AddTestRecord(group, "Convert(VecReal64<->VecInt32)",
                               twice.IsEqual(x.d, kDoubleTolerance) && integer.IsEqual(x.i, 0));
        VecInt32 integer2;
        VecReal32 single2;
        Convert(integer2, x.f);
        Convert(single2, integer2);
        recorder.AddTestRecord(group, "Convert(VecReal32<->VecInt32)",
                               single2.IsEqual(x.f, SingleTolerance) && integer2.IsEqual(x.i, 0));
    }

    // v holds 0 to 9 and w holds 10 to 19, so joining v and w in that order must give 0 to 19.
    const Triple v = Progression(10, 0, 1);
    const Triple w = Progression(10, 10, 1);
    const Triple zeroToNineteen = Progression(20, 0, 1);
    {
        Triple r;
        Concat(r.d, v.d, w.d);
        Concat(r.f, v.f, w.f);
        Concat(r.i, v.i, w.i);
        recorder.AddTestRecord(group, "Concat-All", Equals(r, zeroToNineteen));
    }
    {
        Triple r;
        // Takes 5 to 9 from v and 15 to 19 from w. The first length is given outright and the
        // second as -1, which resolves to 10 - 5 = 5, so both forms are covered.
        Concat(r.d, v.d, 5, 5, w.d, 5, -1);
        Concat(r.f, v.f, 5, 5, w.f, 5, -1);
        Concat(r.i, v.i, 5, 5, w.i, 5, -1);
        Triple expected;
        MakeVector(expected.d, 5, 5, 1, false);
        MakeVector(expected.d, 5, 15, 1, true);
        expected.FromDouble();
        recorder.AddTestRecord(group, "Concat-Subrange", Equals(r, expected));
    }
    {
        Triple r;
        // r starts as w, and v is put in front of it; the Append case below builds the same
        // sequence from the other end.
        r.d = w.d;
        r.f = w.f;
        r.i = w.i;
        Prepend(r.d, v.d);
        Prepend(r.f, v.f);
        Prepend(r.i, v.i);
        recorder.AddTestRecord(group, "Prepend", Equals(r, zeroToNineteen));
    }
    {
        Triple r;
        r.d = v.d;
        r.f = v.f;
        r.i = v.i;
        Append(r.d, w.d);
        Append(r.f, w.f);
        Append(r.i, w.i);
        recorder.AddTestRecord(group, "Append", Equals(r, zeroToNineteen));
    }
    {
        Triple r;
        // The 20 elements of -1 show that Copy replaces the old contents and size: only 5, 6, 7
        // may remain.
        r.d.Set(-1, 20);
        r.FromDouble();
        Copy(r.d, v.d, 5, 3);
        Copy(r.f, v.f, 5, 3);
        Copy(r.i, v.i, 5, 3);
        recorder.AddTestRecord(group, "Copy", Equals(r, Progression(3, 5, 1)));
    }
    {
        Triple r;
        r.d.Set(-1, 20);
        r.FromDouble();
        // Writes 2 to 6 over positions 10 to 14. The length stays 20 and the -1 values on both
        // sides must survive, which shows that nothing is shifted.
        Insert(r.d, 10, v.d, 2, 5);
        Insert(r.f, 10, v.f, 2, 5);
        Insert(r.i, 10, v.i, 2, 5);
        Triple expected;
        // A step of 0 makes MakeVector produce a constant run.
        MakeVector(expected.d, 10, -1, 0, false);
        MakeVector(expected.d, 5, 2, 1, true);
        MakeVector(expected.d, 5, -1, 0, true);
        expected.FromDouble();
        recorder.AddTestRecord(group, "Insert", Equals(r, expected));
    }

    VecReal32 x(5);
    for (Int32 k = 0; k < 5; ++k) x[k] = static_cast<Real32>(k + 1);
    {
        VecReal32 up;
        Upsample(up, x, 2, 1);
        VecReal32 expected(10);
        // With factor 2 and phase 1, input sample k lands at position 2 * k + 1, so 1 to 5 appear
        // at positions 1, 3, 5, 7 and 9.
        for (Int32 k = 0; k < 5; ++k) expected[2 * k + 1] = static_cast<Real32>(k + 1);
        recorder.AddTestRecord(group, "Upsample-Real32", up.IsEqual(expected, SingleTolerance));
    }
    {
        VecReal32 down;
        // Keeps positions 1 and 3 of 1 2 3 4 5, which hold the values 2 and 4.
        Downsample(down, x, 2, 1);
        VecReal32 expected(2);
        expected[0] = 2;
        expected[1] = 4;
        recorder.AddTestRecord(group, "Downsample-Real32", down.IsEqual(expected, SingleTolerance));
    }
    {
        VecReal32 ramp;
        ramp.Ramp(5, 0, 1);
        VecReal32 dup;
        Duplicate(dup, ramp, 3);
        VecReal32 expected(15);
        // Integer division gives 0 0 0 1 1 1 and so on, each ramp value three times in a row.
        for (Int32 k = 0; k < 15; ++k) expected[k] = static_cast<Real32>(k / 3);
        recorder.AddTestRecord(group, "Duplicate-Real32", dup.IsEqual(expected, SingleTolerance));
    }
    {
        VecReal64 y;
        MakeVector(y, 6, 0, 1, false);
        VecInt32 idx(3);
        // The list covers the first element and two neighbours, so the step to the next index is
        // also tested for directly adjacent positions.
        idx[0] = 0;
        idx[1] = 3;
        idx[2] = 4;
        DeleteElement(y, idx);
        VecReal64 expected(3);
        expected[0] = 1;
        expected[1] = 2;
        expected[2] = 5;
        recorder.AddTestRecord(group, "DeleteElement-I", y.GetSize() == 3 && y.IsEqual(expected, kDoubleTolerance));
        // Works on the already shortened y, which is 1 2 5: position 1 holds the value 2, leaving
        // 1 and 5.
        DeleteElement(y, 1);
        VecReal64 expected2(2);
        expected2[0] = 1;
        expected2[1] = 5;
        recorder.AddTestRecord(group, "DeleteElement-II",
                               y.GetSize() == 2 && y.IsEqual(expected2, kDoubleTolerance));
    }
    {
        VecReal64 f;
        MakeVector(f, 10, 0, 1, false);
        Flip(f);
        VecReal64 expected;
        // The reverse of 0 to 9 is written as a progression from 9 with step -1.
        MakeVector(expected, 10, 9, -1, false);
        recorder.AddTestRecord(group, "Flip-VecReal64", f.IsEqual(expected, kDoubleTolerance));
    }

    // Only the vector type is named; the element type follows from the data table. Each call
    // checks the sort both with and without the index output.
    recorder.AddTestRecord(group, "Sort(Ascend)-Real32", SortCaseReal<VecReal32>(kSortData32, Ascend));
    recorder.AddTestRecord(group, "Sort(Descend)-Real32", SortCaseReal<VecReal32>(kSortData32, Descend));
    recorder.AddTestRecord(group, "Sort(Ascend)-Real64", SortCaseReal<VecReal64>(kSortData64, Ascend));
    recorder.AddTestRecord(group, "Sort(Descend)-Real64", SortCaseReal<VecReal64>(kSortData64, Descend));
    recorder.AddTestRecord(group, "Sort(Ascend)-Int32", SortCaseReal<VecInt32>(kSortDataInt, Ascend));
    recorder.AddTestRecord(group, "Sort(Descend)-Int32", SortCaseReal<VecInt32>(kSortDataInt, Descend));
    recorder.AddTestRecord(group, "Sort(Ascend)-Cplx32", SortCaseCplx<VecCplx32>(kSortData32, Ascend));
    recorder.AddTestRecord(group, "Sort(Descend)-Cplx32", SortCaseCplx<VecCplx32>(kSortData32, Descend));
    recorder.AddTestRecord(group, "Sort(Ascend)-Cplx64", SortCaseCplx<VecCplx64>(kSortData64, Ascend));
    recorder.AddTestRecord(group, "Sort(Descend)-Cplx64", SortCaseCplx<VecCplx64>(kSortData64, Descend));
    return true;
}

}  // namespace DSPL
