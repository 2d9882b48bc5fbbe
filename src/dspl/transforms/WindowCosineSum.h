#pragma once

// The periodic cosine-sum windows: w_n = sum_k a_k cos(k 2 pi n / N), normalised to unit sum.

#include "dspl/infra/Export.h"
#include "dspl/transforms/Window.h"

namespace DSPL {

// 4-term Blackman-Harris, bandwidth factor 1.9 bins.
class BlackmanHarrisWindow : public Window {
public:
    BlackmanHarrisWindow();
    explicit BlackmanHarrisWindow(Int32 N);
    void SetParameters(Int32 size, Real32 param) override;
    void SetParameters(Int32 size) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// 5-term flat-top, bandwidth factor 3.72 bins.
class FlatTopWindow : public Window {
public:
    FlatTopWindow();
    explicit FlatTopWindow(Int32 N);
    void SetParameters(Int32 size, Real32 param) override;
    void SetParameters(Int32 size) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// Hann, bandwidth factor 1.44 bins.
class HannWindow : public Window {
public:
    HannWindow();
    explicit HannWindow(Int32 N);
    void SetParameters(Int32 size, Real32 param) override;
    void SetParameters(Int32 size) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

// Hamming, bandwidth factor 1.3 bins.
class HammingWindow : public Window {
public:
    HammingWindow();
    explicit HammingWindow(Int32 N);
    void SetParameters(Int32 size, Real32 param) override;
    void SetParameters(Int32 size) override;
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

}  // namespace DSPL
