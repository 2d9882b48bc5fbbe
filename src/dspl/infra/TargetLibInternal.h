#pragma once

// Helpers shared by the TargetLib*.cpp sources only; not part of the kernel interface.

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/Types.h"

namespace DSPL::kernels {

template <typename... P>
constexpr bool NonNull(const P*... p) {
    return ((p != nullptr) && ...);
}

// Clamps and selects written as conditional moves, so that the loops that use them vectorise.
// A NaN passes through Clamp unchanged (both comparisons are false).
template <typename T>
inline T Clamp(T x, T lo, T hi) {
    x = x < lo ? lo : x;
    return x > hi ? hi : x;
}

template <typename Int, typename Wide>
inline Int Saturate(Wide x) {
    constexpr Wide lo = static_cast<Wide>(std::numeric_limits<Int>::min());
    constexpr Wide hi = static_cast<Wide>(std::numeric_limits<Int>::max());
    return static_cast<Int>(x < lo ? lo : (x > hi ? hi : x));
}

// Nearest integral value, halves to even, for |x| < 2^22 (Real32) or 2^51 (Real64), in the
// default rounding mode: adding and removing 1.5 * 2^(mantissa bits) leaves the rounded
// value. Unlike nearbyint this vectorises without SSE4.1.
inline Real32 RoundHalfEvenSmall(Real32 x) {
    constexpr Real32 magic = 12582912.0f;  // 1.5 * 2^23
    return (x + magic) - magic;
}

inline Real64 RoundHalfEvenSmall(Real64 x) {
    constexpr Real64 magic = 6755399441055744.0;  // 1.5 * 2^52
    return (x + magic) - magic;
}

// Sum of f(i) for i in [0, n) with kLanes independent partial sums, so that the compiler can
// vectorise the accumulation without reassociating a single running sum (which it may not do
// without -ffast-math). Acc is the accumulation type.
template <typename Acc, typename F>
inline Acc LaneSum(Int32 n, F f) {
    constexpr int kLanes = 8;
    Acc acc[kLanes] = {};
    Int32 i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int k = 0; k < kLanes; ++k) acc[k] += f(i + k);
    }
    Acc tail{};
    for (; i < n; ++i) tail += f(i);
    Acc s = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    return s + tail;
}

// Scratch storage of a kernel, obtained the way a vector obtains its storage: a null result
// writes the allocation-failure dump and throws 11001. Released when the kernel leaves,
// also by an exception.
template <typename T>
class WorkBuffer {
public:
    explicit WorkBuffer(Int32 n) : m_p(Allocate(n)) {
        if (!m_p) {
            DSPLMalloc::MallocErrorDump(n, static_cast<Int32>(sizeof(T)), Message());
            DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        }
    }
    ~WorkBuffer() { DSPLMalloc::Delete(m_p); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    T* get() const { return m_p; }
    T& operator[](std::size_t i) const { return m_p[i]; }

private:
    static T* Allocate(Int32 n) {
        if constexpr (std::is_same_v<T, UInt8>) return DSPLMalloc::MallocUInt8(n);
        else if constexpr (std::is_same_v<T, Int16>) return DSPLMalloc::MallocInt16(n);
        else if constexpr (std::is_same_v<T, Int32>) return DSPLMalloc::MallocInt32(n);
        else if constexpr (std::is_same_v<T, Real32>) return DSPLMalloc::MallocReal32(n);
        else if constexpr (std::is_same_v<T, Real64>) return DSPLMalloc::MallocReal64(n);
        else if constexpr (std::is_same_v<T, Cplx32>) return DSPLMalloc::MallocCplx32(n);
        else {
            static_assert(std::is_same_v<T, Cplx64>);
            return DSPLMalloc::MallocCplx64(n);
        }
    }
    static const char* Message() {
        if constexpr (std::is_same_v<T, UInt8>) return "Failed DSPLMalloc::MallocUInt8";
        else if constexpr (std::is_same_v<T, Int16>) return "Failed DSPLMalloc::MallocInt16";
        else if constexpr (std::is_same_v<T, Int32>) return "Failed DSPLMalloc::MallocInt32";
        else if constexpr (std::is_same_v<T, Real32>) return "Failed DSPLMalloc::MallocReal32";
        else if constexpr (std::is_same_v<T, Real64>) return "Failed DSPLMalloc::MallocReal64";
        else if constexpr (std::is_same_v<T, Cplx32>) return "Failed DSPLMalloc::MallocCplx32";
        else return "Failed DSPLMalloc::MallocCplx64";
    }

    T* m_p;
};

// The multi-versioned inner loops of the hot kernels (TargetLibHot.cpp). Complex arrays are
// passed as their interleaved Real32 parts.
namespace hot {
// Range within which a Real32 magnitude computed from Real32 squares is accurate.
constexpr Real32 kMagSafeHigh = 1e18f;
constexpr Real32 kMagSafeLow = 1e-18f;

void Widen16s32f(const Int16* src, Real32* dst, Int32 len);
// Dispatch to avx2:: when the processor has it, else plain::.
void Float32To16s(const Real32* src, Int16* dst, Int32 len, bool nearest, Real32 factor);
void Float32To16u(const Real32* src, UInt16* dst, Int32 len, bool nearest, Real32 factor);
void Float32To32sTrunc(const Real32* src, Int32* dst, Int32 len);
void CplxMul32(const Real32* a, const Real32* b, Real32* d, Int32 len);
void CplxMulInPlace32(const Real32* b, Real32* d, Int32 len);
void CplxMulConst32(Real32 vr, Real32 vi, Real32* d, Int32 len);
// Dispatch like Float32To16s.
void MagSqr32(const Real32* s, Real32* dst, Int32 len);
bool Mag32(const Real32* s, Real32* dst, Int32 len);
Real64 DotProd32(const Real32* a, const Real32* b, Int32 len);
Real64 Sum32(const Real32* s, Int32 len);

// The plain loops behind the dispatching kernels above, and explicit AVX2 versions that give
// bit-identical results (call avx2:: only when CpuHasAvx2()).
namespace plain {
void Float32To16s(const Real32* src, Int16* dst, Int32 len, bool nearest, Real32 factor);
bool Mag32(const Real32* s, Real32* dst, Int32 len);
void MagSqr32(const Real32* s, Real32* dst, Int32 len);
}  // namespace plain
namespace avx2 {
void Float32To16s(const Real32* src, Int16* dst, Int32 len, bool nearest, Real32 factor);
bool Mag32(const Real32* s, Real32* dst, Int32 len);
void MagSqr32(const Real32* s, Real32* dst, Int32 len);
}  // namespace avx2
}  // namespace hot

}  // namespace DSPL::kernels

// Precondition of every kernel: a count of at least 1 and non-null arrays. Expanded inside the
// kernel, so the assertion report names the kernel itself.
#define TL_REQUIRE(len, ...)                                    \
    do {                                                        \
        DSPL_ASSERT(len>=1);                                    \
        DSPL_ASSERT(::DSPL::kernels::NonNull(__VA_ARGS__));     \
    } while (0)
