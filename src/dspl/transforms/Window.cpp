/*
 * Implements the rectangular window and the operations its subclasses share. SetParameters fills
 * the coefficient table, through StoreNormalised for shaped windows, and Apply multiplies data by
 * it. Table and m_size must change together, because Apply checks only m_size against the data.
 */
#include "dspl/transforms/Window.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/math/MathUtils.h"

namespace DSPL {

Window::Window() : m_6dBBWParam(0.89f), m_size(0), m_param(0.0f) {}

Window::Window(Int32 N, Real32 param) : m_6dBBWParam(0.89f), m_size(0), m_param(param) {
    Window::SetParameters(N, param);
}

void Window::SetParameters(Int32 size, Real32 param) {
    (void)param;
    DSPL_ASSERT(size >1);
    m_size = size;
    // The 2N entries add up to 2, which GetNBScaleFactor halves to 1.
    m_coef.Set(1.0f / static_cast<Real32>(size), 2 * size);
}

void Window::SetParameters(Int32 size) { Window::SetParameters(size, m_param); }

void Window::Set6dBBWParam(Real64 freq) { (void)freq; }

void Window::StoreNormalised(const VecReal32& raw) {
    VecUtils::Duplicate(m_coef, raw, 2);
    // Every value is stored twice, so the halved sum equals that of raw, which must not be zero.
    // Raw values 0, 0.5, 1, 0.5 become 0, 0.25, 0.5, 0.25.
    m_coef.Mul(1.0f / GetNBScaleFactor());
}

void Window::Apply(VecCplx32& dst, const VecCplx32& src) const {
    DSPL_ASSERT(m_size==src.GetSize());
    if (&dst != &src) VecUtils::Copy(dst, src, 0, -1);
    TargetLib::Mul_32f_I(m_coef.GetPtr(0), reinterpret_cast<Real32*>(dst.GetPtr(0)), 2 * m_size);
}

void Window::Apply(VecCplx32& srcDst) const {
    DSPL_ASSERT(m_size==srcDst.GetSize());
    TargetLib::Mul_32f_I(m_coef.GetPtr(0), reinterpret_cast<Real32*>(srcDst.GetPtr(0)), 2 * m_size);
}

void Window::Apply(VecReal32& dst, const VecReal32& src) const {
    DSPL_ASSERT(m_size==src.GetSize());
    if (&dst != &src) dst.Resize(m_size);
    const Real32* c = m_coef.GetPtr(0);
    const Real32* s = src.GetPtr(0);
    Real32* d = dst.GetPtr(0);
    // Steps by two because real data needs just one copy of each coefficient.
    for (Int32 i = 0; i < m_size; ++i) d[i] = s[i] * c[2 * i];
}

void Window::Apply(VecReal64& dst, const VecReal64& src) const {
    DSPL_ASSERT(m_size==src.GetSize());
    if (&dst != &src) dst.Resize(m_size);
    const Real32* c = m_coef.GetPtr(0);
    const Real64* s = src.GetPtr(0);
    Real64* d = dst.GetPtr(0);
    for (Int32 i = 0; i < m_size; ++i) d[i] = s[i] * static_cast<Real64>(c[2 * i]);
}

void Window::GetCoefficients(VecReal32& out) const {
    out.Resize(m_size);
    for (Int32 i = 0; i < m_size; ++i) out[i] = m_coef[2 * i];
}

// A rectangular window gives N · N · (1/N)^2 = 1; the four-point example 0, 0.25, 0.5, 0.25 gives
// 4 · 0.375 = 1.5.
Real32 Window::GetENBW() const {
    VecReal32 c;
    GetCoefficients(c);
    c.Div(c.Sum());
    MathUtils::Sqr(c);
    return c.Sum() * static_cast<Real32>(m_size);
}

Real32 Window::GetPowerAdjustIndB() const { return 10.0f * std::log10(GetENBW()); }

Real32 Window::GetNBScaleFactor() const { return m_coef.Sum() * 0.5f; }

}  // namespace DSPL
