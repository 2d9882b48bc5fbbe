#pragma once

// Whether the processor runs the explicit AVX2 kernels (AVX2 and FMA both present), asked once.
namespace DSPL {

inline bool CpuHasAvx2() {
#if defined(__x86_64__)
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return have;
#else
    return false;
#endif
}

}  // namespace DSPL
