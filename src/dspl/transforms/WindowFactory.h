#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/transforms/Window.h"

namespace DSPL {

class UnitTestRecorder;

// Window shapes of the factory. The fixed underlying type keeps every documented value
// (users also hold values outside this list, such as 16 for "no window yet").
enum WindowType : Int32 {
    WinRect = 0,
    WinBlackmanHarris = 1,
    WinFlatTop = 2,
    WinHann = 3,
    WinGaussian = 4,
    WinCISPR6dB = 5,
    WinMil6dB = 6,  // the same window as WinCISPR6dB
    WinKaiser = 7,
    WinHamming = 8,
    WinCISPR3dB = 15,
};

class WindowFactory {
public:
    WindowFactory() = delete;

    // A new window of the type, made with its class's default constructor (no coefficients
    // until SetParameters). A type outside the list is a programming error.
    static std::unique_ptr<Window> MakeWindow(WindowType type);
    // MakeWindow(type), then the virtual SetParameters(N, param): for the Gaussian window param
    // is alpha and for the Kaiser family beta (0 gives a flat window); the others ignore it.
    static std::unique_ptr<Window> MakeWindow(WindowType type, Int32 N, Real32 param);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
