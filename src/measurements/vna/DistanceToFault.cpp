/*
 * Works out which frequency sweeps can cover a cable length or a bandwidth, then converts measured
 * reflections into magnitude against distance. The planning half keeps process-wide limits that
 * the setters change and the two ComputeDtfSettings functions read, trying three point-count modes
 * in turn and stopping at the first that cannot be met. The signal half must be initialised with
 * velocity factor, loss and window first. Each trace is then windowed, transformed to distance,
 * corrected for cable loss and finally for scalloping, and the later steps rely on magnitudes
 * saved before the loss correction.
 */
#include "measurements/vna/DistanceToFault.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include "base/StatusCodes.h"
#include "dspl/transforms/FFT.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowFactory.h"

namespace OXV_API {

int gDtfDebug = 0;

namespace {

constexpr double kSpeedOfLight = 299792458.0;
constexpr double kHalfSpeedOfLight = 149896229.0;

// Point counts for one mode: `wanted` is tried first, and `minimum` is the fewest points the mode
// may fall back to.
struct Mode {
    int wanted;
    int minimum;
};
// Each minimum lies above the previous mode's wanted count in both tables (501 > 201, 1501 > 1001;
// 202 > 201), so a later usable mode has more points than the one before it. Keep that relation
// when changing a count.
constexpr Mode kByDistance[3] = {{201, 11}, {1001, 501}, {5001, 1501}};
constexpr Mode kByBandwidth[3] = {{201, 11}, {1001, 202}, {5001, 1501}};

// Counts the leading run only, so a supported mode after an unsupported one would not be counted.
// The callers stop filling at the first failure, which keeps the two in agreement.
int CountUsable(const VNADistanceToFaultSetup::possibleSettings& s) {
    int k = 0;
    while (k < 3 && s.mode[k].supported) ++k;
    return k;
}

}  // namespace

// ---- setup ----

double VNADistanceToFaultSetup::_WD_DTF_Max_Freq_Span = 1e9;
double VNADistanceToFaultSetup::_WD_DTF_Min_Freq_Span = 1e6;
double VNADistanceToFaultSetup::User_DTF_Max_Distance = 1500.0;
double VNADistanceToFaultSetup::User_DTF_Min_Measurable_Dist = 3.0;
double VNADistanceToFaultSetup::_WD_DTF_Max_Dist = VNADistanceToFaultSetup::User_DTF_Max_Distance;
double VNADistanceToFaultSetup::_WD_DTF_Min_Dist = VNADistanceToFaultSetup::User_DTF_Min_Measurable_Dist;
double VNADistanceToFaultSetup::_WD_Min_Freq = 1e7;
double VNADistanceToFaultSetup::_WD_Max_Freq = 7.5e9;
double VNADistanceToFaultSetup::User_DTF_Max_Freq_Span = 0.0;
double VNADistanceToFaultSetup::centerFreqMin = 1e7;
double VNADistanceToFaultSetup::centerFreqMax = 1e9;
double VNADistanceToFaultSetup::_WD_Tuning_Min_Step_Size = 1e5;
double VNADistanceToFaultSetup::_IncableVelocity = 0.0;
bool VNADistanceToFaultSetup::_bSetupIsByDistance = true;

// The function-local static is constructed on the first call, so the lock exists whenever a setup
// function needs it.
std::recursive_mutex& VNADistanceToFaultSetup::Mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The values repeat the initialisers above as literals, so a changed default has to be changed in
// both places.
void VNADistanceToFaultSetup::ResetToDefaults() {
    std::lock_guard lock(Mutex());
    _WD_DTF_Max_Freq_Span = 1e9;
    _WD_DTF_Min_Freq_Span = 1e6;
    User_DTF_Max_Distance = 1500.0;
    User_DTF_Min_Measurable_Dist = 3.0;
    _WD_DTF_Max_Dist = 1500.0;
    _WD_DTF_Min_Dist = 3.0;
    _WD_Min_Freq = 1e7;
    _WD_Max_Freq = 7.5e9;
    User_DTF_Max_Freq_Span = 0.0;
    centerFreqMin = 1e7;
    centerFreqMax = 1e9;
    _WD_Tuning_Min_Step_Size = 1e5;
    _IncableVelocity = 0.0;
    _bSetupIsByDistance = true;
}

// Half the speed of light is used because a reflection travels the cable twice: dividing the
// result by a frequency step in Hz gives a one-way distance in metres. A factor of 0.66 gives
// about 98.93e6 m/s.
bool VNADistanceToFaultSetup::CalculateCableVelocity(double vf, double& v) {
    v = vf * kHalfSpeedOfLight;
    return true;
}

void VNADistanceToFaultSetup::GetDistanceRange(double& min, double& max) {
    std::lock_guard lock(Mutex());
    min = _WD_DTF_Min_Dist;
    max = _WD_DTF_Max_Dist;
    // When planning by bandwidth, the stored maximum is replaced by one derived from the velocity
    // factor that UpdateDtfDistance last saved, still capped by the user's limit.
    if (!_bSetupIsByDistance) {
        double v = 0.0;
        CalculateCableVelocity(_IncableVelocity, v);
        max = std::min(User_DTF_Max_Distance, std::trunc(v / 500.0));
    }
}

ReturnStatus VNADistanceToFaultSetup::SetDistanceRange(double min, double max) {
    std::lock_guard lock(Mutex());
    User_DTF_Min_Measurable_Dist = _WD_DTF_Min_Dist = min;
    User_DTF_Max_Distance = _WD_DTF_Max_Dist = max;
    return Status::kOk;
}

void VNADistanceToFaultSetup::GetBandwidthRange(double& min, double& max) {
    std::lock_guard lock(Mutex());
    min = _WD_DTF_Min_Freq_Span;
    max = _WD_DTF_Max_Freq_Span;
    if (_bSetupIsByDistance) min = std::max(min, 1e6);
}

// This puts the minimum span back to 1 MHz, so a larger minimum derived from a tuning step lasts
// only if SetFreqtepSize is called afterwards.
ReturnStatus VNADistanceToFaultSetup::SetBandwidthRange(double fmin, double fmax) {
    std::lock_guard lock(Mutex());
    _WD_Min_Freq = fmin;
    _WD_Max_Freq = fmax;
    User_DTF_Max_Freq_Span = _WD_DTF_Max_Freq_Span = fmax - fmin;
    _WD_DTF_Min_Freq_Span = 1e6;
    return Status::kOk;
}

void VNADistanceToFaultSetup::GetFreqRange(double& min, double& max) {
    std::lock_guard lock(Mutex());
    min = centerFreqMin;
    max = centerFreqMax;
}

// The minimum span is ten tuning steps but not less than 1 MHz: a 250 kHz step gives 2.5 MHz, a
// 100 kHz step gives 1 MHz. The maximum distance also depends on the step but is recomputed only
// by UpdateDtfDistance.
void VNADistanceToFaultSetup::SetFreqtepSize(double step) {
    std::lock_guard lock(Mutex());
    _WD_Tuning_Min_Step_Size = step;
    _WD_DTF_Min_Freq_Span = std::max(1e6, 10.0 * step);
}

void VNADistanceToFaultSetup::SetDTFSetupTypeByCoverDistance(bool byDistance) {
    std::lock_guard lock(Mutex());
    _bSetupIsByDistance = byDistance;
}

// Narrows the centre-frequency range so that a sweep of the clamped span stays inside the band.
// With the load values, a 100 MHz span allows centres from 60 MHz to 7.45 GHz.
void VNADistanceToFaultSetup::UpdateDtfUserFreqSpan(double span) {
    std::lock_guard lock(Mutex());
    const double s = std::max(_WD_DTF_Min_Freq_Span, std::min(span, _WD_DTF_Max_Freq_Span));
    centerFreqMin = _WD_Min_Freq + s / 2.0;
    centerFreqMax = _WD_Max_Freq - s / 2.0;
    // A span as wide as the band leaves no room to move the centre, so the range is forced open by
    // 1 MHz to keep max above min.
    if (!(centerFreqMax > centerFreqMin)) centerFreqMax = centerFreqMin + 1e6;
}

// The farthest distance is the one the smallest tuning step can cover, cut to whole metres. With a
// 100 kHz step and a factor of 0.66 it is 989 m; with a factor of 1 it is 1498 m, just under the
// 1500 m load limit. Set the user limit and the tuning step before calling this.
void VNADistanceToFaultSetup::UpdateDtfDistance(double vf) {
    std::lock_guard lock(Mutex());
    _WD_DTF_Max_Dist = std::min(User_DTF_Max_Distance, std::trunc(vf * kHalfSpeedOfLight / _WD_Tuning_Min_Step_Size));
    _IncableVelocity = vf;
}

// Returns the tuning step in units of 10 Hz, so 100 kHz becomes 10000. Values below one unit, too
// large or not a number become 1, which keeps later divisions by it valid. It takes no lock: the
// ComputeDtfSettings functions at the top of the call chain hold the mutex.
std::uint64_t VNADistanceToFaultSetup::MinStep() {
    const double m = std::trunc(_WD_Tuning_Min_Step_Size / 10.0);
    return m >= 1.0 && m < 1e15 ? static_cast<std::uint64_t>(m) : 1u;
}

// Rounds to the nearest multiple of the minimum step and never returns 0. The negated comparison
// also sends a value that is not a number to the minimum step.
std::uint64_t VNADistanceToFaultSetup::NormalizeFrequency(double x) {
    const std::uint64_t m = MinStep();
    const double units = std::floor(x / static_cast<double>(m) + 0.5);
    if (!(units >= 1.0)) return m;
    if (units > 1e15) return m * static_cast<std::uint64_t>(1e15);
    return m * static_cast<std::uint64_t>(units);
}

bool VNADistanceToFaultSetup::CalculateFreqStepSizeFromFreqSpan(int points, double span, std::uint64_t& step) {
    if (points < 2) return false;
    const double x = span / (points - 1);
    const std::uint64_t m = MinStep();
    step = NormalizeFrequency(x);
    // Rounding to nearest may have gone up, which would make the sweep wider than the span. Going
    // back one minimum step turns it into rounding down, and if that would reach 0 no step exists
    // for this point count.
    if (static_cast<double>(step) > x) {
        if (step <= m) return false;
        step -= m;
    }
    return true;
}

bool VNADistanceToFaultSetup::CalculateCoverDistFromFreqStepSize(double v, double distance, std::uint64_t& step,
                                                                  double& cover) {
    const std::uint64_t m = MinStep();
    cover = v / (10.0 * static_cast<double>(step));
    // A smaller step covers more distance, so one minimum step less is tried when the cover falls
    // short. The caller has already rounded the step down, so this catches only a marginal
    // shortfall.
    if (cover < distance) {
        if (step <= m) return false;
        step -= m;
        cover = v / (10.0 * static_cast<double>(step));
    }
    return true;
}

// Finds the largest tunable step that still covers the distance. For v = 149896229 m/s and 100 m
// the ideal is 149896.2 units; it rounds to 150000, which is too large, so 140000 (1.4 MHz) is
// used and covers about 107 m.
bool VNADistanceToFaultSetup::CalculateFreqStepSizeFromCoverDist(double v, double distance, std::uint64_t& step,
                                                                  double& cover) {
    const double x = v / distance / 10.0;
    const std::uint64_t m = MinStep();
    step = NormalizeFrequency(x);
    if (static_cast<double>(step) > x) {
        if (step <= m) return false;
        step -= m;
    }
    return CalculateCoverDistFromFreqStepSize(v, distance, step, cover);
}

// The distance fixes the step first, then the points are fitted into the maximum span. With a step
// of 140000 units and a 1 GHz limit, 201 points fit at once. For 1001 wanted and 501 minimum, the
// span allows only 715. For 5001 and 1501 even the minimum does not fit, so the step drops to
// 60000 units, giving 1667 points and more cover than requested.
bool VNADistanceToFaultSetup::CalculateDtfSettingsByDistVariableSamplePts(double v, double distance, int wanted,
                                                                           int minPoints, double maxSpan,
                                                                           ModeSettings& out) {
    std::uint64_t step = 0;
    double cover = 0.0;
    if (!CalculateFreqStepSizeFromCoverDist(v, distance, step, cover)) return false;
    const std::uint64_t m = MinStep();
    const double limit = std::trunc(maxSpan / 10.0);
    auto fits = [&](int points) { return static_cast<double>(points - 1) * static_cast<double>(step) <= limit; };
    int points = 0;
    if (fits(wanted)) {
        points = wanted;
    } else if (fits(minPoints)) {
        points = static_cast<int>(std::floor(limit / static_cast<double>(step))) + 1;
    } else {
        // The largest count that fits grows as the step falls: the first step that lets
        // minPoints fit gives the answer.
        const std::uint64_t largest = static_cast<std::uint64_t>(limit / (minPoints - 1));
        // Even the smallest tunable step would make the minimum number of points overrun the span,
        // so the mode is unavailable.
        if (largest < m) return false;
        step = largest / m * m;
        if (step < m) return false;
        points = std::min(wanted, static_cast<int>(std::floor(limit / static_cast<double>(step))) + 1);
    }
    out.supported = true;
    out.points = points;
    out.freqStep = 10.0 * static_cast<double>(step);
    out.span = out.freqStep * (points - 1);
    out.coverDistance = v / out.freqStep;
    // This equals v divided by the span, so only a wider sweep gives finer resolution; more points
    // at the same span extend the cover instead.
    out.resolution = out.coverDistance / (points - 1);
    return true;
}

bool VNADistanceToFaultSetup::CalculateDtfSettingsByFreqVariableSamplePts(double v, int wanted, int minPoints,
                                                                           double spanLimit, ModeSettings& out) {
    const std::uint64_t m = MinStep();
    const double limit = std::trunc(spanLimit / 10.0);
    // A step exists for a span S and a count p exactly when S / (p - 1) reaches one minimum
    // step, so narrower spans never help: only the limit itself is tried.
    int points = 0;
    std::uint64_t step = 0;
    // Starting from the wanted count keeps as many points as possible. Fewer points mean a larger
    // step, so the search ends at the first count whose step reaches the tunable minimum.
    for (int p = wanted; p >= minPoints; --p) {
        if (CalculateFreqStepSizeFromFreqSpan(p, limit, step)) {
            points = p;
            break;
        }
    }
    if (points == 0) return false;
    double span = static_cast<double>(points - 1) * static_cast<double>(step);
    // Rounding the step down can leave part of the bandwidth unused, so larger steps with fewer
    // points are tried until the span matches exactly. For 105 MHz and 201 points the step is 500
    // kHz and spans 100 MHz; the next, 600 kHz, fits 175 times and gives 176 points over the full
    // 105 MHz. Without an exact match, the last step that still allows minPoints is kept.
    while (span != limit) {
        const std::uint64_t next = step + m;
        const double count = std::floor(limit / static_cast<double>(next));
        if (count + 1.0 < minPoints) break;
        step = next;
        points = static_cast<int>(count) + 1;
        span = static_cast<double>(step) * count;
    }
    out.supported = true;
    out.points = points;
    out.freqStep = 10.0 * static_cast<double>(step);
    out.span = 10.0 * span;
    out.coverDistance = v / out.freqStep;
    out.resolution = out.coverDistance / (points - 1);
    return true;
}

// The bandwidth argument is ignored; the configured maximum span is the limit. Clearing the
// settings first leaves the modes after a failure marked unsupported.
int VNADistanceToFaultSetup::ComputeDtfSettingsByDist(possibleSettings& settings, double v, double /*bandwidth*/,
                                                      double distance) {
    std::lock_guard lock(Mutex());
    settings = possibleSettings{};
    for (int i = 0; i < 3; ++i) {
        if (!CalculateDtfSettingsByDistVariableSamplePts(v, distance, kByDistance[i].wanted, kByDistance[i].minimum,
                                                         _WD_DTF_Max_Freq_Span, settings.mode[i])) {
            break;
        }
    }
    return CountUsable(settings);
}

// The requested bandwidth is clamped to the configured span range before use. At 100 MHz with a
// 100 kHz tuning step the first two modes work with 201 and 1001 points, while the third would
// need a step below the minimum, so the result is 2.
int VNADistanceToFaultSetup::ComputeDtfSettingsByFreq(possibleSettings& settings, double v, double bandwidth) {
    std::lock_guard lock(Mutex());
    settings = possibleSettings{};
    const double limit = std::max(_WD_DTF_Min_Freq_Span, std::min(bandwidth, _WD_DTF_Max_Freq_Span));
    for (int i = 0; i < 3; ++i) {
        if (!CalculateDtfSettingsByFreqVariableSamplePts(v, kByBandwidth[i].wanted, kByBandwidth[i].minimum, limit,
                                                         settings.mode[i])) {
            break;
        }
    }
    return CountUsable(settings);
}

// ---- cable loss ----

DtfCableLossCorrection::DtfCableLossCorrection() { SetParameters(128, 0, -100.0, -33.0); }

// The thresholds are amplitude ratios, hence the division by 20: -100 dB becomes 1e-5.
void DtfCableLossCorrection::SetParameters(int blockLength, int percent, double peakThresholdDb,
                                           double magnitudeThresholdDb) {
    _blockLength = blockLength;
    _percent = percent;
    _peakThreshold = std::pow(10.0, peakThresholdDb / 20.0);
    _magnitudeThreshold = std::pow(10.0, magnitudeThresholdDb / 20.0);
}

// Works block by block: a transform of each block shows which frequencies carry signal there, and
// their mean loss sets the gain applied to the block's magnitudes. All checks come before the
// first write to `values`. A trace shorter than the block length uses its own length as the block,
// so 100 samples are refused because 100 is not a power of two.
bool DtfCableLossCorrection::ComputeCableLossCorrection(DSPL::VecReal64& values, const DSPL::VecCplx64& h, double f0,
                                                        double deltaF, double vf, double loss) {
    const int d = std::min(h.GetSize(), values.GetSize());
    if (d < 2 || _blockLength < 2 || !(loss >= 0.0)) return false;
    const int L = std::min(_blockLength, d);
    if ((L & (L - 1)) != 0) return false;
    const double span = deltaF * (d - 1);
    if (!(span > 0.0)) return false;

    double peak = 0.0;
    for (int i = 0; i < d; ++i) {
        const double a = std::fabs(values[i]);
        if (a > peak) peak = a;
    }
    const double threshold = peak * _peakThreshold;
    // The comparison below is strict, so even with 0 percent the last sample is left uncorrected:
    // 201 samples give 200, and indices up to 199 are corrected.
    const int lastIndex = d - 1 - (d * _percent) / 100;

    std::vector<double> factor(static_cast<std::size_t>(L));
    // Cable loss in dB is taken to grow with the square root of frequency, relative to the loss
    // quoted at 1 GHz. The sweep is spread over the L bins from f0 to f0 + span.
    for (int i = 0; i < L; ++i) factor[static_cast<std::size_t>(i)] = std::sqrt((f0 + span / (L - 1) * i) / 1e9);

    int order = 0;
    while ((1 << order) < L) ++order;
    DSPL::FFT fft(order, true);
    // Distance per sample along the path out and back, twice the one-way resolution, because the
    // signal is attenuated in both directions.
    const double q = vf * kSpeedOfLight / span;
    // Turns dB per 100 m into a base-10 amplitude exponent per metre (100 times 20). A loss of 10
    // dB gives 0.005, so 100 m of path needs 10^0.5, about 3.16.
    const double k = loss / 2000.0;
    _work.Resize(L);
    for (int s = 0; s < d; s += L) {
        const int n = std::min(d - s, L);
        // The last block may be short (201 samples leave 73 after the first 128), so clearing the
        // buffer pads it with zeros and removes the previous block's data.
        _work.SetZero();
        for (int i = 0; i < n; ++i) _work[i] = h[s + i];
        fft.Forward(_work);
        // Path length to the middle of the block, used for the whole block when deciding which
        // bins hold signal.
        const double D = (s + (n - 1) / 2.0) * q;
        double m1 = 0.0, m2 = 0.0, m3 = 0.0;
        for (int i = 0; i < L; ++i) {
            const double fi = factor[static_cast<std::size_t>(i)];
            const double a = std::pow(10.0, D * k * fi);
            // A bin whose loss-corrected magnitude stays under the threshold gets weight 0 and
            // adds no gain, which avoids amplifying noise. It still counts in the division by L,
            // so it pulls the mean towards no correction.
            const double weight = DSPL::Abs(_work[i]) * a > _magnitudeThreshold ? _weightAbove : _weightBelow;
            const double o = std::pow(10.0, k * fi * weight) - 1.0;
            m1 += o;
            m2 += o * o;
            m3 += o * o * o;
        }
        m1 /= L;
        m2 /= L;
        m3 /= L;
        for (int e = s; e < s + n; ++e) {
            const double hd = e * q;
            if (std::fabs(values[e]) > threshold && e < lastIndex) {
                // With o as a bin's gain per metre minus 1, this is the mean of (1 + o)^hd
                // expanded to the third order, which avoids a power per bin for every sample. The
                // damping factor is 1 at 3 m and shrinks beyond it, so the cubic term does not
                // take over at long distances. At distance 0 the gain is 1.
                const double gain = 1.0 + m1 * hd + m2 * hd * (hd - 1.0) / 2.0 +
                                    std::pow(1.0 - _decayScale / L, hd - 3.0) * m3 * hd * (hd - 1.0) * (hd - 2.0) / 6.0;
                values[e] *= gain;
            }
        }
        // The limit covers the whole block, including samples that received no gain, and keeps the
        // sign.
        if (_limitRhoToOne) {
            for (int e = s; e < s + n; ++e) {
                if (std::fabs(values[e]) >= 1.0) values[e] = values[e] < 0.0 ? -1.0 : 1.0;
            }
        }
    }
    return true;
}

// ---- DSP ----

namespace {

// The window type with its worst scalloping loss in dB, the drop seen when a reflection falls
// midway between two samples.
struct WindowInfo {
    DSPL::WindowType type;
    double scallopDb;
};
WindowInfo InfoOf(VNADTFMsmtWindowType w) {
    switch (w) {
        case VNADTF_WINDOW_HANN: return {DSPL::WinHann, 1.42};
        case VNADTF_WINDOW_HAMMING: return {DSPL::WinHamming, 1.78};
        case VNADTF_WINDOW_BLACKMANHARRIS: return {DSPL::WinBlackmanHarris, 0.83};
        case VNADTF_WINDOW_RECT: return {DSPL::WinRect, 3.92};
    }
    return {DSPL::WinRect, 0.0};
}

}  // namespace

// The window type has to be stored before the coefficients are computed, because they are built
// from it. With fewer than two frequencies there is no step to derive a distance from, so the
// range is 0.
void VNADistanceToFaultDSP::Initialize(double vf, double cableLoss, VNADTFMsmtWindowType window, int windowLength,
                                       const DSPL::VecReal64& frequencies) {
    _vf = vf;
    _cableLoss = cableLoss;
    _window = window;
    ComputeWindowCoefficients(windowLength);
    const int n = frequencies.GetSize();
    _startDistance = 0.0;
    if (n >= 2) {
        const double deltaF = ComputeDeltaF(frequencies[0], frequencies[n - 1], n);
        _maxDistance = kSpeedOfLight * vf * 0.5 / deltaF;
        _resolution = _maxDistance / (n - 1);
    } else {
        _maxDistance = 0.0;
        _resolution = 0.0;
    }
}

void VNADistanceToFaultDSP::GetDistanceParameters(double& start, double& max, double& resolution) const {
    start = _startDistance;
    max = _maxDistance;
    resolution = _resolution;
}

// A window value outside the enumeration gives 1.0, and since a correction ratio must lie strictly
// between 1 and this limit, scalloping is then not corrected. The rectangular window gives about
// 1.57.
double VNADistanceToFaultDSP::GetWindowMaxScallopLinear() const {
    switch (_window) {
        case VNADTF_WINDOW_RECT:
        case VNADTF_WINDOW_HANN:
        case VNADTF_WINDOW_HAMMING:
        case VNADTF_WINDOW_BLACKMANHARRIS: return std::pow(10.0, InfoOf(_window).scallopDb / 20.0);
    }
    return 1.0;
}

double VNADistanceToFaultDSP::ComputeDeltaF(double f0, double f1, int n) { return (f1 - f0) / (n - 1); }

// The last of n entries lies at the full range, so the spacing divides by n - 1. One point gives a
// single 0, and a negative count gives an empty axis.
void VNADistanceToFaultDSP::ComputeDtfTimeAxis(DSPL::VecReal64& axis, double deltaF, int n) const {
    axis.Resize(std::max(n, 0));
    const double step = n > 1 ? kSpeedOfLight * _vf * 0.5 / deltaF / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) axis[i] = i * step;
}

// Also derives the factor that undoes the window's attenuation, n over the sum of the
// coefficients. A rectangular window gives 1, and a sum that is not positive falls back to 1.
void VNADistanceToFaultDSP::ComputeWindowCoefficients(int n) {
    if (n < 1) {
        _coefficients.Resize(0);
        _windowLength = 1.0;
        return;
    }
    _coefficients.Resize(n);
    const WindowInfo info = InfoOf(_window);
    if (info.type == DSPL::WinRect) {
        for (int i = 0; i < n; ++i) _coefficients[i] = 1.0;
    } else {
        DSPL::VecReal32 c;
        DSPL::WindowFactory::MakeWindow(info.type, n, 0.0f)->GetCoefficients(c);
        for (int i = 0; i < n; ++i) _coefficients[i] = i < c.GetSize() ? c[i] : 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += _coefficients[i];
    _windowLength = sum > 0.0 ? n / sum : 1.0;
}

// Conjugating both input and output reverses the direction of the transform, so the same routine
// yields the response over distance.
void VNADistanceToFaultDSP::TimeResponse(DSPL::VecCplx64& out, const DSPL::VecCplx64& windowed, int outputs) {
    const int n = windowed.GetSize();
    DSPL::VecCplx64 conjugated(n);
    for (int i = 0; i < n; ++i) conjugated[i] = DSPL::Conj(windowed[i]);
    _chirpZ.SetParameters(n, 1.0, outputs, 0.0, 1.0 / outputs, true);
    _chirpZ.Apply(out, conjugated);
    // Divides by the number of inputs, not outputs, so the n-point and 5n-point responses have the
    // same scale and can be compared directly.
    const double scale = _windowLength / n;
    for (int i = 0; i < out.GetSize(); ++i) out[i] = DSPL::Conj(out[i]) * scale;
}

ReturnStatus VNADistanceToFaultDSP::ComputeDTF(const DSPL::VecReal64& /*actualFrequencies*/,
                                               const DSPL::VecReal64& frequencies, const DSPL::VecCplx64& reflections,
                                               DSPL::VecReal64& distances, DSPL::VecReal64& values) {
    const int n = reflections.GetSize();
    if (n < 2 || frequencies.GetSize() < n) return Status::kParameterError;
    // Only a changed length triggers a rebuild here; a different window type, velocity factor or
    // loss needs a new call to Initialize.
    if (_coefficients.GetSize() != n) ComputeWindowCoefficients(n);
    DSPL::VecCplx64 w(n);
    for (int i = 0; i < n; ++i) w[i] = reflections[i] * _coefficients[i];
    const double deltaF = ComputeDeltaF(frequencies[0], frequencies[n - 1], n);
    ComputeDtfTimeAxis(distances, deltaF, n);

    DSPL::VecCplx64 h;
    TimeResponse(h, w, n);
    values.Resize(n);
    std::vector<double> u(static_cast<std::size_t>(n));
    // `u` keeps the magnitudes from before the loss correction. The scalloping step needs them
    // because the finer response it compares with has no loss correction either.
    for (int i = 0; i < n; ++i) u[static_cast<std::size_t>(i)] = values[i] = DSPL::Abs(h[i]);

    DtfCableLossCorrection cableLoss;
    cableLoss.SetParameters(128, 0, -1000.0, -50.0);
    // A refusal, for example when n is below 128 and not a power of two, is tolerated: the trace
    // then continues without loss correction.
    cableLoss.ComputeCableLossCorrection(values, h, frequencies[0], deltaF, _vf, _cableLoss);

    if (_scallopCompensation) {
        DSPL::VecCplx64 h5;
        // Five outputs per sample place fine index 5 * i on sample i, with the points between
        // showing how high the response rises beside it.
        TimeResponse(h5, w, 5 * n);
        // The peak ignores values that are not numbers; with none left nothing is compensated.
        double peak = -1.0;
        for (int i = 0; i < n; ++i) {
            if (values[i] > peak) peak = values[i];
        }
        const double maxScallop = GetWindowMaxScallopLinear();
        // Traces whose peak is under -30 dB (about 0.032) are left alone, and otherwise only
        // samples within 13 dB of the peak are corrected, so noise is not raised.
        if (peak >= std::pow(10.0, _scallopAbsoluteDb / 20.0)) {
            const double threshold = std::pow(10.0, _scallopRelativeDb / 20.0) * peak;
            for (int i = 0; i < n; ++i) {
                if (!(values[i] >= threshold)) continue;
                double f = 1.0;
                const double ui = u[static_cast<std::size_t>(i)];
                // Looks two fifths of a sample to each side, so neighbouring samples do not share
                // fine points, and stays within the array at both ends.
                for (int j = std::max(0, 5 * i - 2); j <= std::min(5 * n - 1, 5 * i + 2); ++j) {
                    const double ratio = DSPL::Abs(h5[j]) / ui;
                    // A ratio at or above the window's worst scalloping cannot come from
                    // scalloping alone, so it is ignored rather than clipped. With a rectangular
                    // window, 0.9 beside a sample of 0.8 gives a factor of 1.125. A zero sample
                    // yields infinity or not a number and fails the test.
                    if (ratio > 1.0 && ratio < maxScallop && ratio > f) f = ratio;
                }
                values[i] *= f;
            }
        }
        // The scalloping factor is applied after the loss correction's own limit and can push a
        // value above 1 again, so the limit is repeated.
        if (cableLoss.GetLimitRhoToOne()) {
            for (int i = 0; i < n; ++i) {
                if (values[i] > 1.0) values[i] = 1.0;
            }
        }
    }
    return Status::kOk;
}

}  // namespace OXV_API
