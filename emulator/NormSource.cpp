/*
 * Decodes switch register words into the state of the normalization source and supplies the
 * spectral line tables of its two sequences. Each table is interpolated from a few anchor rows,
 * level and phase separately, and every index is then paired with a whole multiple of the line
 * spacing. PrbsLines builds the tables once and hands out references to them, while decoding keeps
 * no state.
 */
#include "emulator/NormSource.h"

#include <algorithm>
#include <cmath>

namespace oxv_emu::larger {

namespace {

bool Bit(std::uint16_t value, int bit) { return ((value >> bit) & 1u) != 0; }

struct Anchor {
    double x;
    double y;
};

// Monotone piecewise-cubic Hermite curve through the anchors (Fritsch and Carlson), at 0 .. n-1.
std::vector<double> MonotoneCubic(std::size_t n, const std::vector<Anchor>& a) {
    // Needs at least two anchors with strictly increasing whole-number x, the last below n;
    // otherwise m - 1 wraps, h holds a zero divisor or the final loop writes outside out.
    const std::size_t m = a.size();
    std::vector<double> h(m - 1), delta(m - 1), d(m, 0.0);
    for (std::size_t i = 0; i + 1 < m; ++i) {
        h[i] = a[i + 1].x - a[i].x;
        delta[i] = (a[i + 1].y - a[i].y) / h[i];
    }
    if (m == 2) {
        d[0] = d[1] = delta[0];
    } else {
        for (std::size_t i = 1; i + 1 < m; ++i) {
            // Where neighbouring secants differ in sign, or one is flat, the slope stays 0 so the
            // curve cannot overshoot the anchor: the standard magnitude peaks at exactly 1.71 at
            // index 230.
            if (delta[i - 1] * delta[i] > 0.0) {
                const double w1 = 2.0 * h[i] + h[i - 1], w2 = h[i] + 2.0 * h[i - 1];
                d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
            }
        }
        // End slopes: the three-point formula, kept from overshooting.
        auto end = [](double h0, double h1, double d0, double d1) {
            double s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
            if (s * d0 <= 0.0) s = 0.0;
            else if (d0 * d1 <= 0.0 && std::abs(s) > 3.0 * std::abs(d0)) s = 3.0 * d0;
            return s;
        };
        d[0] = end(h[0], h[1], delta[0], delta[1]);
        d[m - 1] = end(h[m - 2], h[m - 3], delta[m - 2], delta[m - 3]);
    }
    std::vector<double> out(n);
    std::size_t k = 0;
    // x only grows, so k never moves back; the k + 2 < m bound keeps anchor k + 1 valid.
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        while (k + 2 < m && x > a[k + 1].x) ++k;
        const double t = (x - a[k].x) / h[k];
        const double t2 = t * t, t3 = t2 * t;
        out[i] = (2 * t3 - 3 * t2 + 1) * a[k].y + (t3 - 2 * t2 + t) * h[k] * d[k] + (-2 * t3 + 3 * t2) * a[k + 1].y +
                 (t3 - t2) * h[k] * d[k + 1];
    }
    // Rewrites the anchors to remove rounding, which makes the standard centre line exactly 0 dB.
    for (const Anchor& p : a) out[static_cast<std::size_t>(p.x)] = p.y;
    return out;
}

std::vector<PrbsLine> StandardLines() {
    constexpr std::size_t kPoints = 915, kCentre = 457;
    const double df = PrbsLineSpacingHz(Prbs::Standard);
    const auto magnitude = MonotoneCubic(
        kPoints, {{0, -5.529187580866784}, {230, 1.71}, {456, 0.0059596098032719}, {457, 0.0}, {914, -11.450469615818015}});
    const auto phase = MonotoneCubic(kPoints, {{0, 4.421360473030785},
                                               {228, -20.3},
                                               {456, 6.948932732133754},
                                               {457, 6.424450492959821},
                                               {686, 31.3},
                                               {914, 9.56366109007097}});
    const double centreLine = std::ceil(43e6 / df);
    std::vector<PrbsLine> lines;
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double line = centreLine + static_cast<double>(i) - static_cast<double>(kCentre);
        lines.push_back({line * df, magnitude[i], phase[i]});
    }
    return lines;
}

std::vector<PrbsLine> HighResolutionLines() {
    constexpr std::size_t kPoints = 879, kCentre = 439;
    const double df = PrbsLineSpacingHz(Prbs::HighResolution);
    const auto magnitude =
        MonotoneCubic(kPoints, {{0, -50.38076424314043}, {439, -50.72197419109747}, {878, -51.092879884838574}});
    const auto phase =
        MonotoneCubic(kPoints, {{0, 1.1212068900663767}, {439, 0.4563717398147533}, {878, 0.4012732267488285}});
    std::vector<PrbsLine> lines;
    for (std::size_t i = 0; i < kPoints; ++i) {
        lines.push_back({(6288.0 + static_cast<double>(i)) * df, magnitude[i] - magnitude[kCentre], phase[i]});
    }
    return lines;
}

}  // namespace

NormSourceState DecodeNormSource(std::uint16_t reg48, std::uint16_t reg54, std::uint16_t reg55) {
    NormSourceState s;
    s.rfInput = Bit(reg54, 0);
    if (s.rfInput) return s;
    // Bit 1 is active low: 0x0004 in reg48 turns the tone source on, 0x0006 does not. With it on,
    // reg55 of 0x0004 gives 10 MHz and 0x000C gives 112 MHz.
    const bool toneSourceOn = !Bit(reg48, 1) && Bit(reg48, 2);
    if (toneSourceOn && Bit(reg55, 2)) s.toneHz = Bit(reg55, 3) ? 112e6 : 10e6;
    if (Bit(reg55, 6) && !Bit(reg55, 0)) s.prbs = Bit(reg55, 7) ? Prbs::HighResolution : Prbs::Standard;
    return s;
}

const std::vector<PrbsLine>& PrbsLines(Prbs kind) {
    // Function-local statics are initialised once even with concurrent callers, and the returned
    // references stay valid until the process exits.
    static const std::vector<PrbsLine> standard = StandardLines();
    static const std::vector<PrbsLine> highResolution = HighResolutionLines();
    static const std::vector<PrbsLine> none;
    switch (kind) {
        case Prbs::Standard: return standard;
        case Prbs::HighResolution: return highResolution;
        case Prbs::None: break;
    }
    return none;
}

std::size_t PrbsPeriodSamples(Prbs kind) {
    // 2047 chips at the ADC's own rate; 16383 chips at half of it.
    return kind == Prbs::HighResolution ? 32766u : 2047u;
}

// Both values equal 112 MHz divided by PrbsPeriodSamples, so the two functions must change
// together.
double PrbsLineSpacingHz(Prbs kind) { return kind == Prbs::HighResolution ? 56e6 / 16383.0 : 112e6 / 2047.0; }

}  // namespace oxv_emu::larger
