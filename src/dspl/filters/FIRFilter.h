#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Block FIR filter by full linear convolution; keeps no signal between calls (block edges are
// not continuous), only work vectors that are reused from call to call. dst always ends with
// exactly as many values as src: with trim, the convolution from index Nc / 2 (the outputs
// aligned with the inputs for a filter delayed by Nc / 2), otherwise its first Ns values.
// The forms with a complex operand need fewer taps than samples. One thread at a time.
class FIRFilter {
public:
    FIRFilter() = default;
    FIRFilter(const FIRFilter&) = delete;
    FIRFilter& operator=(const FIRFilter&) = delete;

    void Apply(VecReal32& dst, const VecReal32& coef, const VecReal32& src, bool trim);
    void Apply(VecCplx32& dst, const VecReal32& coef, const VecCplx32& src, bool trim);
    void Apply(VecCplx64& dst, const VecReal64& coef, const VecCplx64& src, bool trim);
    void Apply(VecCplx32& dst, const VecCplx32& coef, const VecCplx32& src, bool trim);
    void Apply(VecCplx32& dst, const VecCplx32& coef, const VecReal32& src, bool trim);

    DSPL_EXPORT static int UnitTest(UnitTestRecorder& recorder);

private:
    VecReal32 m_rePart;
    VecReal32 m_imPart;
    VecReal32 m_rePartFiltered;
    VecReal32 m_imPartFiltered;
    VecReal64 m_rePart64;
    VecReal64 m_imPart64;
    VecReal64 m_rePartFiltered64;
    VecReal64 m_imPartFiltered64;
};

}  // namespace DSPL
