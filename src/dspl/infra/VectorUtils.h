#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Copy, join, convert, resample, reorder and index operations over the typed vectors.
//
// Conventions: the destination (or the vector changed in place) comes first and is sized by the
// callee with the resize rule of the vectors; offsets and lengths are Int32, a length of -1
// meaning "from the offset to the end of the source"; index vectors are VecInt32. Sources are
// read after the destination was sized. A destination that is also a source is handled by
// working from a copy of the source.
class VecUtils {
public:
    // 1 sorts ascending; any other value sorts descending.
    enum SortDir : Int32 { Descend = 0, Ascend = 1 };

    // dst = len elements of src from offs.
    static void Copy(VecReal32& dst, const VecReal32& src, Int32 offs, Int32 len);
    static void Copy(VecReal64& dst, const VecReal64& src, Int32 offs, Int32 len);
    static void Copy(VecCplx32& dst, const VecCplx32& src, Int32 offs, Int32 len);
    static void Copy(VecCplx64& dst, const VecCplx64& src, Int32 offs, Int32 len);
    static void Copy(VecInt32& dst, const VecInt32& src, Int32 offs, Int32 len);

    // Overwrites len elements of dst from offsdst with src from offs; dst keeps its size.
    static void Insert(VecReal32& dst, Int32 offsdst, const VecReal32& src, Int32 offs, Int32 len);
    static void Insert(VecReal64& dst, Int32 offsdst, const VecReal64& src, Int32 offs, Int32 len);
    static void Insert(VecCplx32& dst, Int32 offsdst, const VecCplx32& src, Int32 offs, Int32 len);
    static void Insert(VecCplx64& dst, Int32 offsdst, const VecCplx64& src, Int32 offs, Int32 len);
    static void Insert(VecInt32& dst, Int32 offsdst, const VecInt32& src, Int32 offs, Int32 len);

    // dst = src1 followed by src2 (whole views or sub-ranges).
    static void Concat(VecReal32& dst, const VecReal32& src1, const VecReal32& src2);
    static void Concat(VecReal64& dst, const VecReal64& src1, const VecReal64& src2);
    static void Concat(VecCplx32& dst, const VecCplx32& src1, const VecCplx32& src2);
    static void Concat(VecCplx64& dst, const VecCplx64& src1, const VecCplx64& src2);
    static void Concat(VecInt32& dst, const VecInt32& src1, const VecInt32& src2);
    static void Concat(VecReal32& dst, const VecReal32& src1, Int32 offs1, Int32 len1, const VecReal32& src2,
                       Int32 offs2, Int32 len2);
    static void Concat(VecReal64& dst, const VecReal64& src1, Int32 offs1, Int32 len1, const VecReal64& src2,
                       Int32 offs2, Int32 len2);
    static void Concat(VecCplx32& dst, const VecCplx32& src1, Int32 offs1, Int32 len1, const VecCplx32& src2,
                       Int32 offs2, Int32 len2);
    static void Concat(VecCplx64& dst, const VecCplx64& src1, Int32 offs1, Int32 len1, const VecCplx64& src2,
                       Int32 offs2, Int32 len2);
    static void Concat(VecInt32& dst, const VecInt32& src1, Int32 offs1, Int32 len1, const VecInt32& src2,
                       Int32 offs2, Int32 len2);

    // dst = dst followed by src; Prepend: src followed by dst.
    static void Append(VecReal32& dst, const VecReal32& src);
    static void Append(VecReal64& dst, const VecReal64& src);
    static void Append(VecCplx32& dst, const VecCplx32& src);
    static void Append(VecCplx64& dst, const VecCplx64& src);
    static void Append(VecInt32& dst, const VecInt32& src);
    static void Prepend(VecReal32& dst, const VecReal32& src);
    static void Prepend(VecReal64& dst, const VecReal64& src);
    static void Prepend(VecCplx32& dst, const VecCplx32& src);
    static void Prepend(VecCplx64& dst, const VecCplx64& src);
    static void Prepend(VecInt32& dst, const VecInt32& src);

    // Element conversion into a destination sized to the source. To Real32: nearest float,
    // beyond its range the largest float of that sign; to Int32: truncation toward zero,
    // saturated.
    static void Convert(VecReal32& dst, const VecReal64& src);
    static void Convert(VecReal64& dst, const VecReal32& src);
    static void Convert(VecReal32& dst, const VecInt32& src);
    static void Convert(VecReal64& dst, const VecInt32& src);
    static void Convert(VecInt32& dst, const VecReal32& src);
    static void Convert(VecInt32& dst, const VecReal64& src);
    static void Convert(VecCplx32& dst, const VecCplx64& src);
    static void Convert(VecCplx64& dst, const VecCplx32& src);

    // dst[k] = src[phase + k downFactor]; the result must not be empty.
    static void Downsample(VecReal32& dst, const VecReal32& src, Int32 downFactor, Int32 phase);
    static void Downsample(VecReal64& dst, const VecReal64& src, Int32 downFactor, Int32 phase);
    static void Downsample(VecCplx32& dst, const VecCplx32& src, Int32 downFactor, Int32 phase);
    static void Downsample(VecCplx64& dst, const VecCplx64& src, Int32 downFactor, Int32 phase);
    // dst[k upFactor + phase] = src[k], zeros elsewhere; the source must not be empty.
    static void Upsample(VecReal32& dst, const VecReal32& src, Int32 upFactor, Int32 phase);
    static void Upsample(VecReal64& dst, const VecReal64& src, Int32 upFactor, Int32 phase);
    static void Upsample(VecCplx32& dst, const VecCplx32& src, Int32 upFactor, Int32 phase);
    static void Upsample(VecCplx64& dst, const VecCplx64& src, Int32 upFactor, Int32 phase);

    // Reverses the element order in place.
    static void Flip(VecReal32& srcdst);
    static void Flip(VecReal64& srcdst);
    static void Flip(VecCplx32& srcdst);
    static void Flip(VecCplx64& srcdst);
    static void Flip(VecInt32& srcdst);

    // Stable sort in place (equal elements keep their order in both directions); complex
    // vectors by magnitude. idx receives, for each position, the element's position before.
    static void Sort(VecReal32& srcdst, SortDir dir);
    static void Sort(VecReal64& srcdst, SortDir dir);
    static void Sort(VecCplx32& srcdst, SortDir dir);
    static void Sort(VecCplx64& srcdst, SortDir dir);
    static void Sort(VecInt32& srcdst, SortDir dir);
    static void Sort(VecReal32& srcdst, VecInt32& idx, SortDir dir);
    static void Sort(VecReal64& srcdst, VecInt32& idx, SortDir dir);
    static void Sort(VecCplx32& srcdst, VecInt32& idx, SortDir dir);
    static void Sort(VecCplx64& srcdst, VecInt32& idx, SortDir dir);
    static void Sort(VecInt32& srcdst, VecInt32& idx, SortDir dir);

    // dst[i] = src[idx[i]]; indices may repeat and need no order.
    static void CopyByIndex(VecReal32& dst, const VecReal32& src, const VecInt32& idx);
    static void CopyByIndex(VecReal64& dst, const VecReal64& src, const VecInt32& idx);
    static void CopyByIndex(VecCplx32& dst, const VecCplx32& src, const VecInt32& idx);
    static void CopyByIndex(VecCplx64& dst, const VecCplx64& src, const VecInt32& idx);
    static void CopyByIndex(VecInt32& dst, const VecInt32& src, const VecInt32& idx);

    // Each source element dupFactor times in a row.
    static void Duplicate(VecReal32& dst, const VecReal32& src, Int32 dupFactor);
    static void Duplicate(VecReal64& dst, const VecReal64& src, Int32 dupFactor);
    static void Duplicate(VecCplx32& dst, const VecCplx32& src, Int32 dupFactor);
    static void Duplicate(VecCplx64& dst, const VecCplx64& src, Int32 dupFactor);

    // Removes the elements at the listed positions (strictly increasing) and closes the gaps;
    // the view narrows in place.
    static void DeleteElement(VecReal32& srcdst, const VecInt32& idx);
    static void DeleteElement(VecReal64& srcdst, const VecInt32& idx);
    static void DeleteElement(VecCplx32& srcdst, const VecInt32& idx);
    static void DeleteElement(VecCplx64& srcdst, const VecInt32& idx);
    static void DeleteElement(VecInt32& srcdst, const VecInt32& idx);
    static void DeleteElement(VecReal32& srcdst, Int32 index);
    static void DeleteElement(VecReal64& srcdst, Int32 index);
    static void DeleteElement(VecCplx32& srcdst, Int32 index);
    static void DeleteElement(VecCplx64& srcdst, Int32 index);
    static void DeleteElement(VecInt32& srcdst, Int32 index);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
