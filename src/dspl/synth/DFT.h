#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class FT;
class UnitTestRecorder;

// Complex single-precision DFT of one length fixed at construction (any length >= 1):
// Forward X[k] = sum x[n] e^(-j 2 pi k n / N), unscaled; Inverse divided by N. Lengths with a
// prime factor above 13 are computed in double precision, so the accuracy holds for any
// length. A vector whose length is not N, or a size below 1, throws 10002. out may be in.
// One thread at a time per object.
class DSPL_EXPORT DFT : private noncopyable {
public:
    explicit DFT(Int32 size);
    ~DFT();

    void Forward(VecCplx32& out, const VecCplx32& in);
    void Forward(VecCplx32& inout);
    void Inverse(VecCplx32& out, const VecCplx32& in);
    void Inverse(VecCplx32& inout);

    Int32 GetSize() const { return m_size; }
    bool IsDoublePrecision() const { return m_viaDouble; }

    static int UnitTest(UnitTestRecorder& recorder);

private:
    void Run(VecCplx32& out, const VecCplx32& in, bool forward);

    std::unique_ptr<FT> m_pDftSpec;  // the transform set-ups of this length
    VecCplx64 m_pWorkBuf;            // the double-precision working copy
    Int32 m_size;
    bool m_viaDouble;
};

}  // namespace DSPL
