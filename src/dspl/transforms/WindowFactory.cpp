/*
 * Builds a window object for an enumerated type, either bare or with its coefficients computed.
 * The three-argument form calls the one-argument form and then configures the result through the
 * virtual SetParameters, so the concrete class decides what param means.
 */
#include "dspl/transforms/WindowFactory.h"

#include "dspl/infra/Assert.h"
#include "dspl/transforms/WindowCosineSum.h"
#include "dspl/transforms/WindowGauss.h"
#include "dspl/transforms/WindowKaiser.h"

namespace DSPL {

std::unique_ptr<Window> WindowFactory::MakeWindow(WindowType type) {
    switch (type) {
        case WinRect: return std::make_unique<Window>();
        case WinBlackmanHarris: return std::make_unique<BlackmanHarrisWindow>();
        case WinFlatTop: return std::make_unique<FlatTopWindow>();
        case WinHann: return std::make_unique<HannWindow>();
        case WinGaussian: return std::make_unique<GaussWindow>();
        case WinCISPR6dB:
        case WinMil6dB: return std::make_unique<CISPR6dBWindow>();
        case WinKaiser: return std::make_unique<KaiserWindow>(KaiserWindowModeTag::Normal);
        case WinHamming: return std::make_unique<HammingWindow>();
        case WinCISPR3dB: return std::make_unique<CISPR3dBWindow>();
    }
    DSPL_ASSERT(false);
    return nullptr;
}

std::unique_ptr<Window> WindowFactory::MakeWindow(WindowType type, Int32 N, Real32 param) {
    std::unique_ptr<Window> win = MakeWindow(type);
    // Passing param replaces the class's default shape: WinKaiser with 0.0f gets beta 0 here, not
    // 16.71. To keep the defaults, call MakeWindow(type) and then SetParameters(N).
    win->SetParameters(N, param);
    return win;
}

}  // namespace DSPL
