#pragma once

// Small numeric helpers of the compact channel correction (internal to it).

#include <bit>
#include <cmath>
#include <cstdint>

#include "dspl/infra/Vector.h"

namespace OXV100_API::channel_correction_detail {

// Cache keys compare bit for bit, so that -0 and 0 or two NaNs count as they were stored.
inline bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

inline double VoltageRatio(double dB) { return std::pow(10.0, dB / 20.0); }
inline double PowerRatio(double dB) { return std::pow(10.0, dB / 10.0); }

// The value at the middle of an odd-length grid ((n - 1) / 2).
inline double Centre(const DSPL::VecReal64& v) { return v[(v.GetSize() - 1) / 2]; }

inline bool AllFinite(const DSPL::VecReal64& v) {
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

inline bool AscendingFinite(const DSPL::VecReal64& v) {
    if (!AllFinite(v)) return false;
    for (DSPL::Int32 i = 1; i < v.GetSize(); ++i) {
        if (!(v[i] > v[i - 1])) return false;
    }
    return true;
}

// Equal sizes and every element within tol (no mismatch print-out).
inline bool WithinTolerance(const DSPL::VecReal64& a, const DSPL::VecReal64& b, double tol) {
    if (a.GetSize() != b.GetSize()) return false;
    for (DSPL::Int32 i = 0; i < a.GetSize(); ++i) {
        if (!(std::fabs(a[i] - b[i]) <= tol)) return false;
    }
    return true;
}

inline void Reverse(DSPL::VecReal64& v) {
    for (DSPL::Int32 i = 0, j = v.GetSize() - 1; i < j; ++i, --j) {
        const double t = v[i];
        v[i] = v[j];
        v[j] = t;
    }
}

// Index of the element nearest x (the first of equals); v not empty.
inline DSPL::Int32 NearestIndex(const DSPL::VecReal64& v, double x) {
    DSPL::Int32 best = 0;
    double bestDist = std::fabs(v[0] - x);
    for (DSPL::Int32 i = 1; i < v.GetSize(); ++i) {
        const double d = std::fabs(v[i] - x);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// v[from..to] as a vector of its own.
inline DSPL::VecReal64 Slice(const DSPL::VecReal64& v, DSPL::Int32 from, DSPL::Int32 to) {
    DSPL::VecReal64 out(to - from + 1);
    for (DSPL::Int32 i = from; i <= to; ++i) out[i - from] = v[i];
    return out;
}

// Magnitude in dB and phase in radians to real and imaginary parts.
inline void ToCartesian(const DSPL::VecReal64& magDb, const DSPL::VecReal64& phaseRad, DSPL::VecReal64& re,
                        DSPL::VecReal64& im) {
    const DSPL::Int32 n = magDb.GetSize();
    re.Resize(n);
    im.Resize(n);
    for (DSPL::Int32 i = 0; i < n; ++i) {
        const double v = VoltageRatio(magDb[i]);
        re[i] = v * std::cos(phaseRad[i]);
        im[i] = v * std::sin(phaseRad[i]);
    }
}

}  // namespace OXV100_API::channel_correction_detail
