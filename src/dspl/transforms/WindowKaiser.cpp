/*
 * Computes Kaiser windows and keeps the mode, beta and bandwidth factor that go with them. The
 * SetParameters overloads end in KaiserWindow::SetParameters(size, param), which computes the
 * coefficients and leaves mode and factor alone. The CISPR classes reuse that computation with
 * beta 14.6 and differ in how they treat the factor.
 */
#include "dspl/transforms/WindowKaiser.h"

#include <cmath>

#include "dspl/infra/Assert.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/synth/WaveformGenerator.h"

namespace DSPL {

namespace {

constexpr Real32 kNormalBeta = 16.71f;
constexpr Real32 kNormalFactor = 2.2292f;
constexpr Real32 kCisprBeta = 14.6f;
constexpr Real32 kCisprFactor = 2.0859f;
constexpr Real32 kCispr3dBFactor = 2.2292f;

Real32 FactorOf(KaiserWindowModeTag mode) {
    return mode == KaiserWindowModeTag::CISPR ? kCisprFactor : kNormalFactor;
}

Real32 BetaOf(KaiserWindowModeTag mode) { return mode == KaiserWindowModeTag::CISPR ? kCisprBeta : kNormalBeta; }

}  // namespace

KaiserWindow::KaiserWindow(KaiserWindowModeTag mode) : m_mode(mode) { m_6dBBWParam = FactorOf(mode); }

KaiserWindow::KaiserWindow(Int32 N) : KaiserWindow(N, KaiserWindowModeTag::Normal) {}

KaiserWindow::KaiserWindow(Int32 N, KaiserWindowModeTag mode) : m_mode(mode) { SetParameters(N, mode); }

KaiserWindow::KaiserWindow(Int32 N, Real32 beta) : m_mode(KaiserWindowModeTag::Normal) {
    KaiserWindow::SetParameters(N, beta);
}

void KaiserWindow::SetParameters(Int32 size, Real32 param) {
    // A size of 1 would make the N - 1 in the Kaiser formula zero.
    DSPL_ASSERT(size >1);
    m_size = size;
    m_param = param;
    // Computed in double precision and rounded once: long windows (hundreds of thousands of
    // points) still sum to 1 within single-precision tolerance.
    VecReal64 wide;
    WaveformGenerator::KaiserWindow(wide, size, param);
    VecReal32 raw;
    VecUtils::Convert(raw, wide);
    StoreNormalised(raw);
}

void KaiserWindow::SetParameters(Int32 size) {
    m_mode = KaiserWindowModeTag::Normal;
    m_param = kNormalBeta;
    m_6dBBWParam = kNormalFactor;
    SetParameters(size, kNormalBeta);
}

void KaiserWindow::SetParameters(Int32 size, KaiserWindowModeTag mode) {
    m_mode = mode;
    m_param = BetaOf(mode);
    m_6dBBWParam = FactorOf(mode);
    SetParameters(size, m_param);
}

CISPR3dBWindow::CISPR3dBWindow() : KaiserWindow(KaiserWindowModeTag::CISPR) { m_6dBBWParam = kCispr3dBFactor; }

// Inside the constructor this call resolves to the class's own override, so the mode stays CISPR
// with beta 14.6 instead of turning ordinary with 16.71.
CISPR3dBWindow::CISPR3dBWindow(Int32 N) : KaiserWindow(KaiserWindowModeTag::CISPR) { SetParameters(N); }

void CISPR3dBWindow::SetParameters(Int32 size) {
    m_mode = KaiserWindowModeTag::CISPR;
    m_param = kCisprBeta;
    m_6dBBWParam = kCispr3dBFactor;
    KaiserWindow::SetParameters(size, kCisprBeta);
}

CISPR6dBWindow::CISPR6dBWindow() : KaiserWindow(KaiserWindowModeTag::CISPR) { m_6dBBWParam = 2.9405f; }

CISPR6dBWindow::CISPR6dBWindow(Int32 N) : KaiserWindow(KaiserWindowModeTag::CISPR) { SetParameters(N); }

// Leaves m_6dBBWParam untouched, so a band factor chosen with Set6dBBWParam survives a change of
// size.
void CISPR6dBWindow::SetParameters(Int32 size) {
    m_mode = KaiserWindowModeTag::CISPR;
    m_param = kCisprBeta;
    KaiserWindow::SetParameters(size, kCisprBeta);
}

void CISPR6dBWindow::Set6dBBWParam(Real64 freq) {
    if (freq > 9000.0 && freq <= 150000.0) {
        m_6dBBWParam = 2.9405f;
    } else if (freq > 150000.0 && freq <= 30000000.0) {
        m_6dBBWParam = 2.8405f;
    } else {
        m_6dBBWParam = 2.9605f;  // also below 9 kHz, above 30 MHz and NaN
    }
}

}  // namespace DSPL
