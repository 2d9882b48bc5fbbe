#pragma once

// Reproducible random test signals: values uniform in [-1, 1), drawn from a Mersenne twister
// seeded with the caller's seed, so a failing case can be replayed exactly.
// The benchmarks draw their inputs from here too.

#include <cstddef>
#include <random>
#include <vector>

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace oxv_test {

// Plain containers, for kernels that take raw pointers. Drawn in T's own precision.
template <typename T>
std::vector<T> RandomRealValues(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<T> dist(-1, 1);
    std::vector<T> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

inline std::vector<DSPL::Cplx32> RandomCplxValues(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<DSPL::Cplx32> v(n);
    for (auto& x : v) x = DSPL::Cplx32(dist(gen), dist(gen));
    return v;
}

// The library's vectors, single precision.
inline DSPL::VecReal32 RandomReal(DSPL::Int32 n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1, 1);
    DSPL::VecReal32 v(n);
    for (DSPL::Int32 i = 0; i < n; ++i) v[i] = dist(gen);
    return v;
}

inline DSPL::VecCplx32 RandomCplx(DSPL::Int32 n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1, 1);
    DSPL::VecCplx32 v(n);
    for (DSPL::Int32 i = 0; i < n; ++i) v[i] = DSPL::Cplx32(dist(gen), dist(gen));
    return v;
}

}  // namespace oxv_test
