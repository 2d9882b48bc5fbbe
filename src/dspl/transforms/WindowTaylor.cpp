/*
 * Computes Taylor windows from a side-lobe level and nbar. The constructors and shorter
 * SetParameters overloads supply defaults and lead to the three-argument SetParameters. That one
 * checks the parameters, adds nbar - 1 cosine terms weighted by ComputeFm to a constant 1, and
 * passes the result to StoreNormalised.
 */
#include "dspl/transforms/WindowTaylor.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

namespace {
constexpr Real32 kDefaultSll = -30.0f;
constexpr Int32 kDefaultNbar = 4;
constexpr Real32 kPi32 = 3.14159265358979323846f;
}  // namespace

TaylorWindow::TaylorWindow(Int32 N) : m_nbar(kDefaultNbar) {
    m_param = kDefaultSll;
    m_6dBBWParam = 0.0f;
    SetParameters(N, kDefaultSll, kDefaultNbar);
}

TaylorWindow::TaylorWindow(Int32 N, Real32 sll) : m_nbar(kDefaultNbar) { SetParameters(N, sll, kDefaultNbar); }

TaylorWindow::TaylorWindow(Int32 N, Real32 sll, Int32 nbar) : m_nbar(nbar) { SetParameters(N, sll, nbar); }

// Resets nbar to 4 even on a window built with another value; use the three-argument overload to
// keep it.
void TaylorWindow::SetParameters(Int32 size, Real32 param) { SetParameters(size, param, kDefaultNbar); }

void TaylorWindow::SetParameters(Int32 size) {
    m_6dBBWParam = 0.0f;
    m_param = kDefaultSll;
    SetParameters(size, kDefaultSll);
}

Real32 TaylorWindow::ComputeFm(Int32 nbar, Real32 sigmaSqr, Real32 A, Int32 m) {
    const Real32 mm = static_cast<Real32>(m) * static_cast<Real32>(m);
    Real32 p = 1.0f;
    Real32 q = 1.0f;
    for (Int32 i = 1; i < nbar; ++i) {
        const Real32 h = static_cast<Real32>(i) - 0.5f;
        p *= 1.0f - (mm / sigmaSqr) / (A * A + h * h);
        // For i == m the factor would be 1 - 1 = 0 and p / q would divide by zero, so it is left
        // out.
        if (i != m) q *= 1.0f - mm / (static_cast<Real32>(i) * static_cast<Real32>(i));
    }
    const Real32 sign = (m % 2 == 1) ? 0.5f : -0.5f;
    return sign * p / q;
}

void TaylorWindow::SetParameters(Int32 size, Real32 sll, Int32 nbar) {
    DSPL_ASSERT(size >1);
    m_size = size;
    m_param = sll;
    m_nbar = nbar;
    // Until the parameters are accepted, every stored coefficient is 1.
    m_coef.Set(1.0f, 2 * size);

    const Real32 R = static_cast<Real32>(std::pow(10.0, -static_cast<Real64>(sll) / 20.0));
    const Real32 root = std::sqrt(R * R - 1.0f);  // NaN for R < 1 (a level above 0 dB)
    // The negated comparison also refuses NaN, which a plain test for <= 0 would let through.
    if (!(R + root > 0.0f)) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Real32 A = static_cast<Real32>(MathUtils::Ln(static_cast<Real64>(R + root))) / kPi32;
    // At -30 dB R is 31.62 and A = ln(63.23) / pi = 1.32, so the limit is 2 * 1.742 + 0.5 = 3.98:
    // nbar 4 passes and 3 throws.
    if (static_cast<Real32>(nbar) < 2.0f * A * A + 0.5f) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Real32 nb = static_cast<Real32>(nbar);
    const Real32 h = nb - 0.5f;
    const Real32 sigmaSqr = nb * nb / (A * A + h * h);

    VecReal32 x(size), raw;
    raw.Set(1.0f, size);
    // Positions are in units of the window length and symmetric about 0: size 5 gives -0.4, -0.2,
    // 0, 0.2, 0.4.
    for (Int32 n = 0; n < size; ++n) {
        x[n] = -static_cast<Real32>(size - 1) / (2.0f * static_cast<Real32>(size)) +
               static_cast<Real32>(n) / static_cast<Real32>(size);
    }
    VecReal32 arg(size), c;
    for (Int32 m = 1; m < nbar; ++m) {
        const Real32 Fm = ComputeFm(nbar, sigmaSqr, A, m);
        for (Int32 n = 0; n < size; ++n) arg[n] = 2.0f * kPi32 * static_cast<Real32>(m) * x[n];
        MathUtils::Cos(c, arg);
        for (Int32 n = 0; n < size; ++n) raw[n] += 2.0f * Fm * c[n];
    }
    StoreNormalised(raw);
}

}  // namespace DSPL
