// Remaining kernel-layer members: the unavailable matrix inversion and bitmap stretch, the
// diagnostic text and the self test.

#include "dspl/infra/TargetLib.h"

#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "dspl/infra/Assert.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "version/Version.h"

namespace DSPL {

// Resources of a bitmap stretch that this layer never allocates; kept so that releasing them
// stays a well-defined no-op.
void* g_pSpec = nullptr;
void* g_pBuffer = nullptr;

namespace {

// Diagnostic text of GetCpuAndLibInfo, overwritten by every call.
char TargetLibInfoStorage[2250];
constexpr std::size_t kInfoLimit = 2000;

// Processor clock in MHz from the kernel's processor table, or 0 when it does not say.
int CpuClockMHz() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return static_cast<int>(std::atof(line.c_str() + colon + 1));
        }
    }
    return 0;
}

// Largest data cache in bytes that the C library reports, or 0.
long LargestCacheBytes() {
    long best = 0;
    for (int name : {_SC_LEVEL1_DCACHE_SIZE, _SC_LEVEL2_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL4_CACHE_SIZE}) {
        const long v = sysconf(name);
        if (v > best) best = v;
    }
    return best;
}

// Processor features, one bit each, in the order the instruction-set extensions appeared.
unsigned long long CpuFeatureMask() {
    unsigned long long mask = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool has[] = {
        __builtin_cpu_supports("mmx") != 0,    __builtin_cpu_supports("sse") != 0,
        __builtin_cpu_supports("sse2") != 0,   __builtin_cpu_supports("sse3") != 0,
        __builtin_cpu_supports("ssse3") != 0,  false /* movbe: not queried */,
        __builtin_cpu_supports("sse4.1") != 0, __builtin_cpu_supports("sse4.2") != 0,
        __builtin_cpu_supports("avx") != 0,    __builtin_cpu_supports("aes") != 0,
        __builtin_cpu_supports("pclmul") != 0, false, false, false,
        __builtin_cpu_supports("avx2") != 0,   false, false, false, false,
        __builtin_cpu_supports("avx512f") != 0,
    };
    for (unsigned i = 0; i < sizeof(has) / sizeof(has[0]); ++i) {
        if (has[i]) mask |= 1ull << i;
    }
#endif
    return mask;
}

// Four build numbers from a dotted version text ("3.3.10" gives 3, 3, 10, 0).
void VersionNumbers(const char* text, int (&n)[4]) {
    n[0] = n[1] = n[2] = n[3] = 0;
    std::sscanf(text, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]);
}

// Appends formatted text; true once the text is longer than the limit.
template <typename... A>
bool Append(std::size_t& used, const char* format, A... args) {
    const int wrote = std::snprintf(TargetLibInfoStorage + used, sizeof(TargetLibInfoStorage) - used, format, args...);
    if (wrote > 0) used = std::min(sizeof(TargetLibInfoStorage) - 1, used + static_cast<std::size_t>(wrote));
    return used > kInfoLimit;
}

}  // namespace

bool TargetLib::Invert_m_32f(const Real32*, Int32, Int32, Real32*, Real32*, Int32, Int32, Int32) {
    DSPL_ASSERT(false);
    return false;
}

bool TargetLib::Invert_m_64f(const Real64*, Int32, Int32, Real64*, Real64*, Int32, Int32, Int32) {
    DSPL_ASSERT(false);
    return false;
}

void TargetLib::StretchBitmap(const UInt8*, Int32, Int32, Int32, Int32, Int32, Int32, Int32, UInt8*, Int32, Int32, Int32,
                              Int32, Int32, Real64, Real64, Real64, Real64, Real64, Real64, Int32) {}

void TargetLib::DestroyStretchBuffer() {
    std::free(g_pSpec);
    g_pSpec = nullptr;
    std::free(g_pBuffer);
    g_pBuffer = nullptr;
}

const char* TargetLib::GetCpuAndLibInfo() {
    std::size_t used = 0;
    TargetLibInfoStorage[0] = '\0';

    const long cache = LargestCacheBytes();
    if (Append(used, "CPU  : Clk:%i MHz  Cache:%i kB\n", CpuClockMHz(), static_cast<int>(cache / 1024)))
        return TargetLibInfoStorage;

    const unsigned long long features = CpuFeatureMask();
    Append(used, "CPU  : Features:0x%08llx = [", features);
    for (int i = 0; i < 30; ++i) {
        if (features & (1ull << i)) Append(used, " %i(%i)", i, 1 << i);
    }
    if (Append(used, " ]\n")) return TargetLibInfoStorage;

    int own[4], fftw[4];
    VersionNumbers(OXV_API::kApiVersionText, own);
    const char* fftwText = fftw_version;  // "fftw-3.3.10-..."
    const char* digits = std::strpbrk(fftwText, "0123456789");
    VersionNumbers(digits ? digits : "", fftw);
    if (Append(used, "IPP  : Name:%s  Ver:%s  Build:%d.%d.%d.%d\n", "DSPL TargetLib", OXV_API::kApiVersionText, own[0],
               own[1], own[2], own[3]))
        return TargetLibInfoStorage;
    if (Append(used, "IPPs : Name:%s  Ver:%s  Build:%d.%d.%d.%d\n", "DSPL TargetLib kernels", OXV_API::kApiVersionText,
               own[0], own[1], own[2], own[3]))
        return TargetLibInfoStorage;
    Append(used, "IPPvm: Name:%s  Ver:%s  Build:%d.%d.%d.%d\n", "FFTW", fftwText, fftw[0], fftw[1], fftw[2], fftw[3]);
    return TargetLibInfoStorage;
}

bool TargetLib::UnitTest(UnitTestRecorder& recorder) {
    // The rounding-mode values are part of the interface: 0 truncates, 1 rounds.
    const bool ok = static_cast<int>(RndZero) == 0 && static_cast<int>(RndNear) == 1;
    recorder.AddTestRecord("TargetLib", "VerifyEnum", ok);
    return true;
}

}  // namespace DSPL
