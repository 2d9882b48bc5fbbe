#pragma once

// Reference helpers of the transform tests: random vectors and a plain double-precision DFT.

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace transform_test {

using CD = std::complex<double>;

template <typename V, typename C>
V RandomCplx(DSPL::Int32 n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1, 1);
    V v(n);
    for (DSPL::Int32 i = 0; i < n; ++i) {
        using R = decltype(C::re);
        const R re = static_cast<R>(dist(gen));
        const R im = static_cast<R>(dist(gen));
        v[i] = C(re, im);
    }
    return v;
}

template <typename V>
std::vector<CD> ToStd(const V& v) {
    std::vector<CD> out(v.GetSize());
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) out[i] = CD(v[i].re, v[i].im);
    return out;
}

// X[k] = sum x[n] exp(sign j 2 pi k n / N), with the angle reduced exactly in integers.
inline std::vector<CD> NaiveDft(const std::vector<CD>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<CD> X(n);
    for (std::size_t k = 0; k < n; ++k) {
        CD acc = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = sign * 2.0 * M_PI * static_cast<double>((k * i) % n) / static_cast<double>(n);
            acc += x[i] * CD(std::cos(a), std::sin(a));
        }
        X[k] = acc;
    }
    return X;
}

// Largest |a[i] - b[i]|.
template <typename V>
double MaxError(const V& a, const std::vector<CD>& b) {
    double e = 0;
    for (DSPL::Int32 i = 0; i < a.GetSize(); ++i) e = std::max(e, std::abs(CD(a[i].re, a[i].im) - b[i]));
    return e;
}

inline double MaxAbs(const std::vector<CD>& v) {
    double m = 0;
    for (const CD& x : v) m = std::max(m, std::abs(x));
    return m;
}

}  // namespace transform_test
