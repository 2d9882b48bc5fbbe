#pragma once

#include "dspl/infra/Export.h"
#include "dspl/transforms/Window.h"

namespace DSPL {

// Mode of a Kaiser window: ordinary (beta 16.71, factor 2.2292 bins) or CISPR (beta 14.6,
// factor 2.0859 bins). A type of its own, so that a mode can never be taken for a shape
// parameter (or a length) by overload resolution.
enum class KaiserWindowModeTag : Int32 {
    Normal = 0,
    CISPR = 1,
};

// Symmetric Kaiser window w_n = I0(beta sqrt(1 - (2n/(N-1) - 1)^2)) / I0(beta), normalised.
//
// Constructors and SetParameters take either a mode (KaiserWindowModeTag) or a shape parameter
// beta (Real32). A plain integer second argument is refused at compile time: in KaiserWindow(N, 0)
// it is not clear whether mode 0 or beta 0 is meant. Write KaiserWindowModeTag::Normal for the
// ordinary window or 0.0f for a flat one.
class KaiserWindow : public Window {
public:
    explicit KaiserWindow(KaiserWindowModeTag mode);  // no coefficients yet
    explicit KaiserWindow(Int32 N);                   // ordinary mode
    KaiserWindow(Int32 N, KaiserWindowModeTag mode);
    KaiserWindow(Int32 N, Real32 beta);  // factor 0.89; the mode is left ordinary
    KaiserWindow(Int32 N, double beta) : KaiserWindow(N, static_cast<Real32>(beta)) {}
    KaiserWindow(Int32 N, int ambiguous) = delete;

    // param is beta; mode and factor stay.
    void SetParameters(Int32 size, Real32 param) override;
    // Ordinary mode: beta 16.71, factor 2.2292.
    void SetParameters(Int32 size) override;
    // Stores the mode and takes its beta and factor.
    void SetParameters(Int32 size, KaiserWindowModeTag mode);
    void SetParameters(Int32 size, int ambiguous) = delete;

    KaiserWindowModeTag GetMode() const { return m_mode; }

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

protected:
    KaiserWindowModeTag m_mode;
};

// CISPR Kaiser window (beta 14.6), bandwidth factor 2.2292 bins.
class CISPR3dBWindow : public KaiserWindow {
public:
    CISPR3dBWindow();
    explicit CISPR3dBWindow(Int32 N);
    using KaiserWindow::SetParameters;
    void SetParameters(Int32 size) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// CISPR Kaiser window (beta 14.6) whose bandwidth factor follows the CISPR band of the
// measured frequency (Set6dBBWParam); 2.9405 bins after default construction.
class CISPR6dBWindow : public KaiserWindow {
public:
    CISPR6dBWindow();
    explicit CISPR6dBWindow(Int32 N);
    using KaiserWindow::SetParameters;
    void SetParameters(Int32 size) override;
    // 2.9405 for 9 kHz < freq <= 150 kHz, 2.8405 for 150 kHz < freq <= 30 MHz, otherwise 2.9605
    // (also for NaN).
    void Set6dBBWParam(Real64 freq) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
