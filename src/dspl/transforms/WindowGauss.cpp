/*
 * Computes Gaussian window coefficients; the size-taking constructor and the one-argument
 * SetParameters lead to the two-argument overload, which hands the raw curve to StoreNormalised.
 */
#include "dspl/transforms/WindowGauss.h"

#include "dspl/infra/Assert.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {
constexpr Real32 kDefaultAlpha = 3.5f;
}

GaussWindow::GaussWindow() {
    m_param = kDefaultAlpha;
    m_6dBBWParam = 1.86f;
}

GaussWindow::GaussWindow(Int32 N) : GaussWindow() { SetParameters(N, kDefaultAlpha); }

void GaussWindow::SetParameters(Int32 size, Real32 param) {
    DSPL_ASSERT(size >1);
    m_size = size;
    m_param = param;
    const Real32 k = -2.0f * param * param;  // single precision, like the stored parameter
    const Real64 centre = (size - 1) / 2.0;
    VecReal32 raw(size);
    const Int32 half = (size + 1) / 2;  // ceil(N/2) values, mirrored
    // For size 11 the centre is 5 and half is 6, so n = 5 writes the middle value onto itself; for
    // size 4 the centre is 1.5 and n = 0, 1 fill 3 and 2.
    for (Int32 n = 0; n < half; ++n) {
        const Real64 x = (n - centre) / size;
        raw[n] = static_cast<Real32>(MathUtils::Exp(static_cast<Real64>(k) * x * x));
        raw[size - 1 - n] = raw[n];
    }
    StoreNormalised(raw);
}

void GaussWindow::SetParameters(Int32 size) {
    m_param = kDefaultAlpha;
    SetParameters(size, kDefaultAlpha);
}

}  // namespace DSPL
