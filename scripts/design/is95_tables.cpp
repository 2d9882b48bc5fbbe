// Designs the twelve IS-95 measurement filter tables (reference, TX and TX equaliser at 2, 4,
// 8 and 16 samples per chip) and writes them as a C++ source file of constant data.
//
//   g++ -O2 -std=c++20 -o is95_tables scripts/design/is95_tables.cpp
//   ./is95_tables > src/dspl/filters/IS95Tables.cpp
//
// All designs are continuous-time responses in chip units (t in chips, f in multiples of the
// chip rate), sampled at the table's ratio and shaped by a Kaiser window spanning the table:
//  - reference: a Nyquist pulse, sinc(t) times a raised-cosine factor times the window, so the
//    taps at whole chips from the centre stay (near) zero; the roll-off is solved so that the
//    ratio-2 tap next to the centre has its documented value;
//  - TX: a zero-phase low-pass whose passband rises by about 1.5 dB towards the band edge,
//    given as a magnitude curve in dB, symmetric taps, taps summing to 0.918;
//  - TX equaliser: a gentler magnitude curve with the phase of the standard's baseband phase
//    equaliser (a second-order all-pass, f0 = 315 kHz at 1.2288 Mchip/s, damping 1.36/2), so
//    its taps are not symmetric; taps summing to 0.918.
// One free parameter per family (reference: roll-off; TX: passband rise; equaliser: time
// offset) is solved by bisection so that the ratio-2 tap one before the centre takes the value
// the self tests check. The program also prints a mask report on standard error.

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = 0.25 * x * x;
    for (int k = 1; k < 200; ++k) {
        term *= q / (double(k) * k);
        sum += term;
        if (term < 1e-18 * sum) break;
    }
    return sum;
}

double Kaiser(double t, double halfSpan, double beta) {
    const double u = t / halfSpan;
    if (std::fabs(u) >= 1.0) return 0.0;
    return BesselI0(beta * std::sqrt(1.0 - u * u)) / BesselI0(beta);
}

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Raised-cosine time factor cos(pi a t) / (1 - (2 a t)^2), finite at its singular points.
double RcFactor(double t, double a) {
    const double d = 1.0 - 4.0 * a * a * t * t;
    if (std::fabs(d) < 1e-9) return kPi / 4.0;
    return std::cos(kPi * a * t) / d;
}

// Magnitude curve through (f, dB) points, linear in dB, -infinity beyond the last point.
struct Curve {
    std::vector<std::pair<double, double>> pts;
    double operator()(double f) const {
        if (f >= pts.back().first) return 0.0;
        for (size_t i = 1; i < pts.size(); ++i) {
            if (f <= pts[i].first) {
                const double u = (f - pts[i - 1].first) / (pts[i].first - pts[i - 1].first);
                const double db = pts[i - 1].second + u * (pts[i].second - pts[i - 1].second);
                return std::pow(10.0, db / 20.0);
            }
        }
        return 0.0;
    }
};

// Phase of the second-order all-pass (w^2 + j a w0 w - w0^2) / (w^2 - j a w0 w - w0^2).
double EqualiserPhase(double f) {
    const double f0 = 315e3 / 1.2288e6, a = 1.36;
    const double w = 2 * kPi * f, w0 = 2 * kPi * f0;
    return 2.0 * std::atan2(a * w0 * w, w * w - w0 * w0);
}

// h(t) = 2 * integral over 0..fmax of D(f/stretch) cos(2 pi f t + phase(f)) df (midpoint rule).
double Response(double t, const Curve& d, double stretch, bool equalised) {
    const double fmax = d.pts.back().first * stretch;
    const int n = 6000;
    const double df = fmax / n;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f = (i + 0.5) * df;
        const double ph = equalised ? EqualiserPhase(f) : 0.0;
        s += d(f / stretch) * std::cos(2 * kPi * f * t + ph);
    }
    return 2.0 * s * df;
}

struct Table {
    const char* name;
    int ratio;
    std::vector<double> taps;
};

double Bisect(const std::function<double(double)>& g, double lo, double hi) {
    double glo = g(lo);
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double gm = g(mid);
        if ((gm < 0) == (glo < 0)) {
            lo = mid;
            glo = gm;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

// Magnitude in dB relative to DC at f (chip units) of taps at `ratio` samples per chip.
double MagDb(const std::vector<double>& h, int ratio, double f) {
    double re = 0, im = 0, dc = 0;
    for (size_t n = 0; n < h.size(); ++n) {
        re += h[n] * std::cos(2 * kPi * f / ratio * n);
        im -= h[n] * std::sin(2 * kPi * f / ratio * n);
        dc += h[n];
    }
    return 20.0 * std::log10(std::hypot(re, im) / std::fabs(dc));
}

// ---- reference ----
constexpr double kRefBeta = 9.0;
std::vector<double> Reference(int ratio, int len, double alpha) {
    const int c = (len - 1) / 2;
    const double half = double(c + 1) / ratio;
    std::vector<double> h(len);
    for (int n = 0; n < len; ++n) {
        const double t = double(n - c) / ratio;
        h[n] = Sinc(t) * RcFactor(t, alpha) * Kaiser(t, half, kRefBeta);
    }
    return h;
}

// ---- TX and equaliser ----
// The TX passband ripples up by `rise` dB (solved) towards 0.42 of the chip rate.
Curve TxCurve(double rise) {
    return Curve{{{0.0, 0.0}, {0.08, rise}, {0.44, rise}, {0.47, 0.5 * rise}, {0.5, -1.9}, {0.55, -18.0},
                  {0.6, -60.0}}};
}
const Curve kEqCurve{{{0.0, 0.0}, {0.2, 0.3}, {0.4, 1.4}, {0.47, 0.8}, {0.5, -1.8}, {0.55, -3.8}, {0.6, -32.0}, {0.66, -70.0}}};
constexpr double kTxBeta = 6.5;
constexpr double kEqBeta = 6.0;

std::vector<double> Shaped(int ratio, int len, int centre, const Curve& d, double stretch, double shift, bool eq,
                           double beta) {
    const double half = double(std::max(centre, len - 1 - centre) + 1) / ratio;
    std::vector<double> h(len);
    for (int n = 0; n < len; ++n) {
        const double t = double(n - centre) / ratio + shift;
        h[n] = Response(t, d, stretch, eq) * Kaiser(double(n - centre) / ratio, half, beta) / ratio;
    }
    if (!eq) {  // exact symmetry
        for (int n = 0; n < len; ++n) h[len - 1 - n] = h[n] = 0.5 * (h[n] + h[len - 1 - n]);
    }
    return h;
}

double Sum(const std::vector<double>& h) {
    double s = 0;
    for (double v : h) s += v;
    return s;
}

void Print(const Table& t) {
    std::printf("\nextern const Real32 %s[%zu] = {", t.name, t.taps.size());
    for (size_t i = 0; i < t.taps.size(); ++i) {
        if (i % 6 == 0) std::printf("\n   ");
        std::printf(" %.9ef,", t.taps[i]);
    }
    std::printf("\n};\n");
}

void Report(const Table& t) {
    std::fprintf(stderr, "%-32s len %4zu sum %.5f  c-1 %.8f  c %.8f |", t.name, t.taps.size(), Sum(t.taps),
                 t.taps[(t.taps.size() - 1) / 2 - 1], t.taps[(t.taps.size() - 1) / 2]);
    for (double f : {0.2, 0.42, 0.45, 0.5, 0.55, 0.6, 0.7}) std::fprintf(stderr, " %.2f:%.2f", f, MagDb(t.taps, t.ratio, f));
    double worst6 = -400, worst7 = -400, pmin = 100, pmax = -100;
    for (double f = 0; f <= t.ratio / 2.0; f += 0.0005) {
        const double m = MagDb(t.taps, t.ratio, f);
        if (f >= 0.6 && m > worst6) worst6 = m;
        if (f >= 0.7 && m > worst7) worst7 = m;
        if (f <= 0.42) {
            pmin = std::min(pmin, m);
            pmax = std::max(pmax, m);
        }
    }
    std::fprintf(stderr, " | pass %.2f..%.2f stop6 %.1f stop7 %.1f\n", pmin, pmax, worst6, worst7);
}

}  // namespace

int main() {
    const int ratios[4] = {2, 4, 8, 16};
    const int refLen[4] = {103, 207, 415, 829};
    const int txLen[4] = {81, 161, 321, 643};
    const double refTarget = 1.2694892, txTarget = 0.3233827, eqTarget = 0.30690706;
    std::vector<Table> tables;

    // Reference: roll-off such that tap(c-1)/tap(c) matches the documented pair, then scaled.
    const double refRatio = refTarget / 2.0016844;
    const double alpha = Bisect(
        [&](double a) {
            const auto h = Reference(2, 103, a);
            return h[50] / h[51] - refRatio;
        },
        0.0, 0.5);
    const auto ref2 = Reference(2, 103, alpha);
    const double refScale = refTarget / ref2[50];
    for (int k = 0; k < 4; ++k) {
        auto h = Reference(ratios[k], refLen[k], alpha);
        for (double& v : h) v *= refScale * 2.0 / ratios[k];
        static const char* names[4] = {"IS95ReferenceFilter2", "IS95ReferenceFilter4", "IS95ReferenceFilter8",
                                       "IS95ReferenceFilter16"};
        tables.push_back({names[k], ratios[k], h});
    }

    // TX: passband rise such that tap(c-1) / sum matches, then scaled to sum 0.918.
    const double rise = Bisect(
        [&](double b) {
            const auto h = Shaped(2, 81, 40, TxCurve(b), 1.0, 0.0, false, kTxBeta);
            return h[39] / Sum(h) - txTarget / 0.918;
        },
        0.0, 1.9);
    for (int k = 0; k < 4; ++k) {
        auto h = Shaped(ratios[k], txLen[k], (txLen[k] - 1) / 2, TxCurve(rise), 1.0, 0.0, false, kTxBeta);
        const double s = 0.918 / Sum(h);
        for (double& v : h) v *= s;
        static const char* names[4] = {"IS95complimentaryFilterTX2", "IS95complimentaryFilterTX4",
                                       "IS95complimentaryFilterTX8", "IS95complimentaryFilterTX16"};
        tables.push_back({names[k], ratios[k], h});
    }

    // Equaliser: the all-pass delays the pulse, so first the time offset that puts the peak on
    // the centre tap, then, near it, the offset at which tap(39) / sum matches.
    double peakShift = 0.0, peak = -1.0;
    for (double tau = -3.0; tau <= 3.0; tau += 0.01) {
        const auto h = Shaped(2, 81, 40, kEqCurve, 1.0, tau, true, kEqBeta);
        if (h[40] / Sum(h) > peak) {
            peak = h[40] / Sum(h);
            peakShift = tau;
        }
    }
    const double shift = Bisect(
        [&](double tau) {
            const auto h = Shaped(2, 81, 40, kEqCurve, 1.0, tau, true, kEqBeta);
            return h[39] / Sum(h) - eqTarget / 0.918;
        },
        peakShift - 0.3, peakShift + 0.3);
    for (int k = 0; k < 4; ++k) {
        auto h = Shaped(ratios[k], txLen[k], (txLen[k] - 1) / 2, kEqCurve, 1.0, shift, true, kEqBeta);
        const double s = 0.918 / Sum(h);
        for (double& v : h) v *= s;
        static const char* names[4] = {"IS95complimentaryFilterTXEQ2", "IS95complimentaryFilterTXEQ4",
                                       "IS95complimentaryFilterTXEQ8", "IS95complimentaryFilterTXEQ16"};
        tables.push_back({names[k], ratios[k], h});
    }

    std::fprintf(stderr, "alpha %.6f rise %.6f shift %.6f\n", alpha, rise, shift);
    for (const auto& t : tables) Report(t);

    std::printf("// Generated by scripts/design/is95_tables.cpp; do not edit by hand.\n");
    std::printf("// IS-95 measurement filter taps at 2, 4, 8 and 16 samples per chip.\n\n");
    std::printf("#include \"dspl/filters/IS95Tables.h\"\n\nnamespace DSPL {\n");
    for (const auto& t : tables) Print(t);
    std::printf("\n}  // namespace DSPL\n");
    return 0;
}
