/*
 * Builds four windows from one cosine-sum routine, differing only in their coefficients and
 * bandwidth factor. The two-argument SetParameters clears m_param and forwards to the one-argument
 * form, which computes the raw shape and has the base class normalise it.
 */
#include "dspl/transforms/WindowCosineSum.h"

#include <cmath>
#include <initializer_list>

#include "dspl/infra/Assert.h"

namespace DSPL {

namespace {

// Periodic cosine sum of N points: computed in double for n = 0 .. N/2 and mirrored
// (w[N-n] = w[n]), then normalised to unit sum.
VecReal32 CosineSum(Int32 N, std::initializer_list<Real64> a) {
    VecReal32 raw(N);
    for (Int32 n = 0; n <= N / 2; ++n) {
        // The product with n is formed in double before the division, so no integer division
        // occurs.
        const Real64 x = 6.283185307179586 * n / N;
        Real64 w = 0;
        Int32 k = 0;
        for (Real64 ak : a) w += ak * std::cos(k++ * x);
        raw[n] = static_cast<Real32>(w);
        // n = 0 is skipped because its mirror, raw[N], lies past the end. With N = 5, entries 1
        // and 2 fill 4 and 3.
        if (n > 0) raw[N - n] = raw[n];
    }
    return raw;
}

}  // namespace

// Sets only the bandwidth factor; the window has no coefficients until SetParameters is called.
BlackmanHarrisWindow::BlackmanHarrisWindow() { m_6dBBWParam = 1.9f; }
BlackmanHarrisWindow::BlackmanHarrisWindow(Int32 N) {
    m_6dBBWParam = 1.9f;
    SetParameters(N, 0.0f);
}
void BlackmanHarrisWindow::SetParameters(Int32 size, Real32 param) {
    (void)param;
    m_param = 0.0f;
    SetParameters(size);
}
void BlackmanHarrisWindow::SetParameters(Int32 size) {
    DSPL_ASSERT(size >1);
    m_size = size;
    // The signs alternate so that the peak falls at N/2, where the cosines are alternately 1 and
    // -1 and all terms add up.
    StoreNormalised(CosineSum(size, {0.35875, -0.48829, 0.14128, -0.01168}));
}

FlatTopWindow::FlatTopWindow() { m_6dBBWParam = 3.72f; }
FlatTopWindow::FlatTopWindow(Int32 N) {
    m_6dBBWParam = 3.72f;
    SetParameters(N, 0.0f);
}
void FlatTopWindow::SetParameters(Int32 size, Real32 param) {
    (void)param;
    m_param = 0.0f;
    SetParameters(size);
}
void FlatTopWindow::SetParameters(Int32 size) {
    DSPL_ASSERT(size >1);
    m_size = size;
    StoreNormalised(CosineSum(size, {0.21557895, -0.41663158, 0.277263158, -0.083578947, 0.006947368}));
}

HannWindow::HannWindow() { m_6dBBWParam = 1.44f; }
HannWindow::HannWindow(Int32 N) {
    m_6dBBWParam = 1.44f;
    SetParameters(N, 0.0f);
}
void HannWindow::SetParameters(Int32 size, Real32 param) {
    (void)param;
    m_param = 0.0f;
    SetParameters(size);
}
void HannWindow::SetParameters(Int32 size) {
    DSPL_ASSERT(size >1);
    m_size = size;
    // For N = 4 the raw shape is 0, 0.5, 1, 0.5.
    StoreNormalised(CosineSum(size, {0.5, -0.5}));
}

HammingWindow::HammingWindow() { m_6dBBWParam = 1.3f; }
HammingWindow::HammingWindow(Int32 N) {
    m_6dBBWParam = 1.3f;
    SetParameters(N, 0.0f);
}
void HammingWindow::SetParameters(Int32 size, Real32 param) {
    (void)param;
    m_param = 0.0f;
    SetParameters(size);
}
void HammingWindow::SetParameters(Int32 size) {
    DSPL_ASSERT(size >1);
    m_size = size;
    // Unlike Hann, the first raw value is not zero: 0.54 - 0.46 = 0.08.
    StoreNormalised(CosineSum(size, {0.54, -0.46}));
}

}  // namespace DSPL
