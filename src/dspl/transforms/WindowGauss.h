#pragma once

#include "dspl/infra/Export.h"
#include "dspl/transforms/Window.h"

namespace DSPL {

// Gaussian window w_n = exp(-2 alpha^2 ((n - (N-1)/2) / N)^2), symmetric about (N-1)/2,
// alpha 3.5 by default; bandwidth factor 1.86 bins.
class GaussWindow : public Window {
public:
    GaussWindow();
    explicit GaussWindow(Int32 N);
    // param is alpha (0 gives a flat window).
    void SetParameters(Int32 size, Real32 param) override;
    void SetParameters(Int32 size) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
