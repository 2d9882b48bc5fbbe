#pragma once

// The strongest tone of an IQ record (frequency from the centre and level into 50 ohm), for
// the end-to-end tests that compare what the library measures with the emulated scene.
// Header-only.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace oxv_test {

using Cplx = std::complex<double>;

// In-place radix-2 FFT (length a power of two).
inline void Fft(std::vector<Cplx>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const Cplx w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            Cplx wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const Cplx u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Measured {
    double offsetHz;   // from the centre frequency
    double levelDbm;   // 50 ohm
};

// The strongest tone of an IQ record: the peak of a windowed FFT of its start, refined by the
// phase slope over the whole record, and its amplitude fitted at that frequency. IQ samples are
// peak volts into 50 ohm, so a tone of amplitude a carries 20 log10(a) + 10 dBm.
inline Measured StrongestTone(const std::vector<Cplx>& x, double rate) {
    std::size_t n = 1;
    while (n * 2 <= std::min<std::size_t>(x.size(), 1u << 16)) n *= 2;
    std::vector<Cplx> a(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < n; ++i) a[i] *= 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    Fft(a);
    std::size_t peak = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (std::abs(a[i]) > std::abs(a[peak])) peak = i;
    }
    double f = (peak < n / 2 ? static_cast<double>(peak) : static_cast<double>(peak) - n) * rate / n;

    // Phase slope: mean phasors of 64 segments after removing the coarse frequency.
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t segments = 64, len = x.size() / segments;
        std::vector<double> phase(segments);
        for (std::size_t s = 0; s < segments; ++s) {
            Cplx sum = 0;
            for (std::size_t i = s * len; i < (s + 1) * len; ++i) {
                sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i) / rate);
            }
            phase[s] = std::arg(sum);
        }
        for (std::size_t s = 1; s < segments; ++s) {  // unwrap
            while (phase[s] - phase[s - 1] > std::numbers::pi) phase[s] -= 2.0 * std::numbers::pi;
            while (phase[s] - phase[s - 1] < -std::numbers::pi) phase[s] += 2.0 * std::numbers::pi;
        }
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t s = 0; s < segments; ++s) {
            const double t = (static_cast<double>(s) + 0.5) * len / rate;
            sx += t;
            sy += phase[s];
            sxx += t * t;
            sxy += t * phase[s];
        }
        const double slope = (segments * sxy - sx * sy) / (segments * sxx - sx * sx);
        f += slope / (2.0 * std::numbers::pi);
    }
    Cplx sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i) / rate);
    }
    const double amplitude = std::abs(sum) / static_cast<double>(x.size());
    return {f, 20.0 * std::log10(amplitude) + 10.0};
}

}  // namespace oxv_test
