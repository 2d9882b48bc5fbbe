#pragma once

#include "dspl/infra/Export.h"
#include "dspl/transforms/Window.h"

namespace DSPL {

// Taylor window: nbar - 1 nearly constant side lobes at the side-lobe level sll (dB, below 0),
// computed in single precision and normalised. The parameters come from outside: a level
// that is not negative, or one that nbar side lobes cannot hold (nbar < 2 A^2 + 0.5), throws
// DSPLException 10002 "invalid input parameter".
class TaylorWindow : public Window {
public:
    explicit TaylorWindow(Int32 N);  // -30 dB, nbar 4, factor 0
    TaylorWindow(Int32 N, Real32 sll);
    TaylorWindow(Int32 N, Real32 sll, Int32 nbar);

    // param is the side-lobe level; nbar 4.
    void SetParameters(Int32 size, Real32 param) override;
    // -30 dB, nbar 4, factor 0.
    void SetParameters(Int32 size) override;
    void SetParameters(Int32 size, Real32 sll, Int32 nbar);

    // The Taylor coefficient F_m.
    static Real32 ComputeFm(Int32 nbar, Real32 sigmaSqr, Real32 A, Int32 m);

    Int32 GetNbar() const { return m_nbar; }

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    Int32 m_nbar;
};

}  // namespace DSPL
