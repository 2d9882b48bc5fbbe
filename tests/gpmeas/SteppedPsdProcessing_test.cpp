// Stepped spectrum processing: calibration of tones for every window, noise against the
// equivalent noise bandwidth, segment averaging and compression against a direct transform,
// stitching with repeated detectors, allocation-free sweeps, and the CISPR/EMC paths.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/synth/WaveformGenerator.h"
#include "dspl/transforms/Window.h"
#include "gpmeas/analysis/SteppedPsd.h"

using namespace DSPL;

namespace {

struct Settings {
    double span, cf, rbw;
    WindowType win;
    Int32 points;
    double acqSpan, rate;
    Int32 spt = 0;
    DetectorType det = DetPlusPeak;
    double vbw = 0.0;
    bool search = false;
};

struct Outputs {
    VecReal64 freq, span;
    VecInt32 samples, traces;
    double rbw = 0, vbw = 0;
};

void Plan(SteppedSpectrum& e, Outputs& o, const Settings& s) {
    e.Init(o.freq, o.span, o.samples, o.traces, o.rbw, o.vbw, s.span, s.cf, s.rbw, s.win, s.points, s.acqSpan, s.rate,
           s.spt, s.det, false, s.vbw, 0, s.search);
}

// n samples of amp exp(j 2 pi f n / rate), in double then rounded.
void Tone(VecCplx32& v, Int32 n, double amp, double f, double rate) {
    v.Resize(n);
    for (Int32 k = 0; k < n; ++k) {
        const double ph = 2.0 * M_PI * f / rate * k;
        v[k] = Cplx32(static_cast<float>(amp * std::cos(ph)), static_cast<float>(amp * std::sin(ph)));
    }
}

// Complex Gaussian noise of power 2 sigma^2 (sigma per component).
void Noise(VecCplx32& v, Int32 n, float sigma, UInt32 seed) {
    VecReal32 re, im;
    WaveformGenerator::RandGauss(re, n, 0.0f, sigma, seed);
    WaveformGenerator::RandGauss(im, n, 0.0f, sigma, seed);
    v.Import(re, im);
}

// One sweep: per tuning Apply1 (+Peak), then Apply2 with each detector; returns the trace of
// the last detector. The scene gives each tuning's record.
template <typename Scene>
std::vector<float> Sweep(SteppedSpectrum& e, const Outputs& o, Scene scene, std::vector<DetectorType> dets) {
    std::vector<float> trace;
    VecCplx32 iq;
    VecReal32 spectrum, part;
    for (Int32 k = 0; k < o.freq.GetSize(); ++k) {
        scene(iq, k);
        e.Apply1(spectrum, iq, k, DetPlusPeak);
        for (DetectorType d : dets) e.Apply2(part, spectrum, k, d);
        for (Int32 i = 0; i < part.GetSize(); ++i) trace.push_back(part[i]);
    }
    return trace;
}

// |sum_n w_n x[start + n] e^(-j 2 pi n f / rate)| in double: the spectrum value the engine's
// window and zoom transform compute for one segment.
double DirectMagnitude(const VecReal32& w, const VecCplx32& x, Int32 start, double f, double rate) {
    std::complex<double> acc = 0;
    for (Int32 n = 0; n < w.GetSize(); ++n) {
        const std::complex<double> s(x[start + n].re, x[start + n].im);
        acc += static_cast<double>(w[n]) * s * std::polar(1.0, -2.0 * M_PI * n * f / rate);
    }
    return std::abs(acc);
}

VecReal32 WindowCoefficients(WindowType type, Int32 n) {
    std::unique_ptr<Window> w = WindowFactory::MakeWindow(type);
    w->SetParameters(n);
    VecReal32 c;
    w->GetCoefficients(c);
    return c;
}

const WindowType kWindows[] = {WinRect, WinBlackmanHarris, WinFlatTop, WinHann, WinGaussian, WinKaiser, WinHamming};

}  // namespace

// A complex tone of amplitude A (volts peak) reads 20 log10(A) + 10 dBm (50 ohms) at its trace
// point, whatever the window, in one tuning or in the middle of several; units 0 and 2 agree.
TEST(SteppedSpectrumProcessing, ToneCalibrationForEveryWindow) {
    const double A = 0.3;
    const Settings plans[2] = {{2e6, 1e9, 50e3, WinRect, 201, 8e6, 10e6}, {30e6, 1e9, 100e3, WinRect, 201, 8e6, 10e6}};
    for (const Settings& base : plans) {
        for (WindowType win : kWindows) {
            SCOPED_TRACE(testing::Message() << "window " << win << " span " << base.span);
            Settings s = base;
            s.win = win;
            SteppedSpectrum e;
            Outputs o;
            Plan(e, o, s);
            const SteppedSpectrum::PlanFigures f = e.GetPlanFigures();
            const Int32 n = o.freq.GetSize();
            const Int32 mid = n / 2;
            // The tone sits on a chirp-z point of the middle tuning, inside its share.
            const Int32 j = (n == 1 ? f.cztOutLen : (f.tracePntsPerTuning - 1) * f.traceUpsampleRate) * 3 / 5;
            const double fTone = o.freq[mid] + f.cztFreqStart + j * f.cztFreqStep;
            Int32 point = j / f.traceUpsampleRate;
            for (Int32 k = 0; k < mid; ++k) point += o.traces[k];
            const auto scene = [&](VecCplx32& iq, Int32 k) {
                const double offset = fTone - o.freq[k];
                if (std::fabs(offset) < s.acqSpan / 2) {
                    Tone(iq, o.samples[k], A, offset, s.rate);
                } else {
                    iq.Resize(o.samples[k]);
                    iq.SetZero();
                }
            };
            e.m_powerUnit = PowerUnit_dBm;
            const std::vector<float> dBm = Sweep(e, o, scene, {DetPlusPeak});
            ASSERT_EQ(static_cast<Int32>(dBm.size()), s.points);
            EXPECT_NEAR(dBm[static_cast<size_t>(point)], 20 * std::log10(A) + 10, 2e-3);
            for (float v : dBm) ASSERT_LE(v, 20 * std::log10(A) + 10 + 2e-3);
            e.m_powerUnit = PowerUnit_dB;
            const std::vector<float> dB = Sweep(e, o, scene, {DetPlusPeak});
            EXPECT_NEAR(dB[static_cast<size_t>(point)], dBm[static_cast<size_t>(point)] - 10, 1e-4);
            e.m_powerUnit = PowerUnit_Linear;
            const std::vector<float> power = Sweep(e, o, scene, {DetPlusPeak});
            EXPECT_NEAR(power[static_cast<size_t>(point)], A * A, 1e-3 * A * A);
        }
    }
}

// White noise of power P reads P ENBW / N per point on average (video-filtered RMS); the RMS
// detector over compressed segments, an L2 norm of the powers, reads sqrt(2) times that in the
// mean square (E p^2 = 2 (E p)^2 for the exponential powers of complex Gaussian noise).
TEST(SteppedSpectrumProcessing, NoiseScalesWithTheEquivalentNoiseBandwidth) {
    const float sigma = 0.1f;
    const double P = 2.0 * sigma * sigma;
    const Int32 segments = 64;
    const WindowType windows[] = {WinBlackmanHarris, WinFlatTop, WinHann, WinKaiser};
    for (WindowType win : windows) {
        SCOPED_TRACE(testing::Message() << "window " << win);
        Settings s{4e6, 1e9, 10e3, win, 2001, 5e6, 6.25e6};
        SteppedSpectrum probe;
        Outputs o;
        Plan(probe, o, s);
        const Int32 N = probe.GetPlanFigures().rbwLength;
        ASSERT_EQ(probe.GetPlanFigures().traceUpsampleRate, 1);

        // Equivalent noise bandwidth from the coefficients, and the engine's figure.
        const VecReal32 w = WindowCoefficients(win, N);
        double sum = 0, sumSq = 0;
        for (Int32 i = 0; i < N; ++i) {
            sum += w[i];
            sumSq += static_cast<double>(w[i]) * w[i];
        }
        const double enbw = N * sumSq / (sum * sum);
        EXPECT_NEAR(probe.GetEquivalentNoiseBandwidthBins(), enbw, 1e-5 * enbw);
        // Textbook figures: Hann 1.5 bins, 4-term Blackman-Harris 2.0044 bins.
        if (win == WinHann) {
            EXPECT_NEAR(enbw, 1.5, 0.005);
        } else if (win == WinBlackmanHarris) {
            EXPECT_NEAR(enbw, 2.0044, 0.005);
        }
        EXPECT_NEAR(probe.GetNoiseMarkerCorrection(), -10 * std::log10(enbw * s.rate / N), 1e-6);

        const Int32 length = segments * N;
        VecCplx32 noise;
        Noise(noise, length, sigma, 7);
        double realised = 0;  // the record's own power, close to P
        for (Int32 i = 0; i < length; ++i) realised += static_cast<double>(noise[i].re) * noise[i].re + static_cast<double>(noise[i].im) * noise[i].im;
        realised /= length;
        EXPECT_NEAR(realised / P, 1.0, 0.02);
        const double expectedPower = realised * enbw / N;
        const auto scene = [&](VecCplx32& iq, Int32) { iq = noise; };

        SteppedSpectrum video;
        Settings sv = s;
        sv.vbw = s.rbw;  // video filtering over the given record
        sv.spt = length;
        Plan(video, o, sv);
        ASSERT_TRUE(video.GetPlanFigures().videoFilter);
        video.m_powerUnit = PowerUnit_Linear;
        const std::vector<float> rms = Sweep(video, o, scene, {DetRMS});
        double mean = 0;
        for (float v : rms) mean += v;
        mean /= static_cast<double>(rms.size());
        EXPECT_NEAR(mean / expectedPower, 1.0, 0.04);

        SteppedSpectrum compress;
        Settings sc = s;
        sc.spt = length;
        Plan(compress, o, sc);
        ASSERT_TRUE(compress.GetPlanFigures().compress);
        compress.m_powerUnit = PowerUnit_Linear;
        const std::vector<float> l2 = Sweep(compress, o, scene, {DetRMS});
        double meanSquare = 0;
        for (float v : l2) meanSquare += static_cast<double>(v) * v;
        meanSquare /= static_cast<double>(l2.size());
        EXPECT_NEAR(meanSquare / (2 * expectedPower * expectedPower), 1.0, 0.06);
    }
}

// A record of 2.5 RBW lengths gives three segments starting at 0, 1 and 1.5 RBW lengths;
// video filtering returns the RMS of their magnitudes (the mean square with squared output).
TEST(SteppedSpectrumProcessing, VideoFilterAveragesOverlappingSegments) {
    SteppedSpectrum e;
    Outputs o;
    Settings s{4e6, 1e9, 100e3, WinFlatTop, 101, 36e6, 50e6};
    s.vbw = 100e3;
    s.spt = 4650;  // 2.5 x 1860
    Plan(e, o, s);
    const SteppedSpectrum::PlanFigures f = e.GetPlanFigures();
    ASSERT_EQ(f.rbwLength, 1860);
    ASSERT_TRUE(f.videoFilter);
    VecCplx32 x;
    SteppedSpectrum::GenNoise(x, 4650);
    const VecReal32 w = WindowCoefficients(WinFlatTop, 1860);
    VecReal32 mag, magSqr;
    e.Apply1(mag, x, 0, DetPlusPeak);
    e.m_Apply1OutIsMagSqr = true;
    e.Apply1(magSqr, x, 0, DetPlusPeak);
    ASSERT_EQ(mag.GetSize(), f.cztOutLen);
    for (Int32 k : {0, 17, 50, 99, f.cztOutLen - 1}) {
        const double freq = f.cztFreqStart + k * f.cztFreqStep;
        double meanSquare = 0;
        for (Int32 start : {0, 1860, 2790}) meanSquare += std::pow(DirectMagnitude(w, x, start, freq, s.rate), 2) / 3;
        EXPECT_NEAR(mag[k], std::sqrt(meanSquare), 1e-4 * std::sqrt(meanSquare)) << k;
        EXPECT_NEAR(magSqr[k], meanSquare, 2e-4 * meanSquare) << k;
    }
}

// Compress: a record of three RBW lengths keeps the three segment values of each frequency
// together; +Peak returns their maximum per frequency.
TEST(SteppedSpectrumProcessing, CompressKeepsSegmentsForTheDetector) {
    SteppedSpectrum e;
    Outputs o;
    Settings s{2e6, 1e9, 100e3, WinFlatTop, 101, 36e6, 50e6};
    s.spt = 5580;
    Plan(e, o, s);
    const SteppedSpectrum::PlanFigures f = e.GetPlanFigures();
    ASSERT_TRUE(f.compress);
    VecCplx32 x;
    SteppedSpectrum::GenNoise(x, 5580);
    const VecReal32 w = WindowCoefficients(WinFlatTop, 1860);
    VecReal32 spectrum, points;
    e.Apply1(spectrum, x, 0, DetPlusPeak);
    ASSERT_EQ(spectrum.GetSize(), 3 * f.cztOutLen);
    e.m_powerUnit = PowerUnit_Linear;
    e.Apply2(points, spectrum, 0, DetPlusPeak);
    ASSERT_EQ(points.GetSize(), 101);
    ASSERT_EQ(f.traceUpsampleRate, 1);
    for (Int32 k : {0, 33, 100}) {
        const double freq = f.cztFreqStart + k * f.cztFreqStep;
        double peak = 0;
        for (Int32 i = 0; i < 3; ++i) {
            const double m = DirectMagnitude(w, x, i * 1860, freq, s.rate);
            EXPECT_NEAR(spectrum[k * 3 + i], m, 1e-4 * m) << k << "/" << i;
            peak = std::max(peak, m * m);
        }
        EXPECT_NEAR(points[k], peak, 2e-4 * peak);
    }
}

// Stitching with carried samples: further detectors on a tuning change nothing for the next
// tuning; Apply gives the same trace; the CISPR kinds act as +Peak; a tone at the centre
// point of an upsampled stitch reads its level there.
TEST(SteppedSpectrumProcessing, StitchingIsUnaffectedByRepeatedDetectors) {
    const double A = 2.0;
    Settings s{10e6, 1e9, 30e3, WinFlatTop, 101, 0.3e6, 0.390625e6};
    SteppedSpectrum e;
    Outputs o;
    Plan(e, o, s);
    const SteppedSpectrum::PlanFigures f = e.GetPlanFigures();
    ASSERT_EQ(f.stitchUpsampleRate, 3);
    ASSERT_EQ(o.freq.GetSize(), 39);
    const auto scene = [&](VecCplx32& iq, Int32 k) {
        const double offset = s.cf - o.freq[k];
        if (std::fabs(offset) < s.acqSpan / 2) {
            Tone(iq, o.samples[k], A, offset, s.rate);
        } else {
            iq.Resize(o.samples[k]);
            iq.SetZero();
        }
    };
    e.m_powerUnit = PowerUnit_dBm;
    const std::vector<float> plain = Sweep(e, o, scene, {DetPlusPeak});
    ASSERT_EQ(plain.size(), 101u);
    EXPECT_NEAR(plain[50], 20 * std::log10(A) + 10, 0.02);
    for (float v : plain) EXPECT_LE(v, plain[50]);
    EXPECT_EQ(Sweep(e, o, scene, {DetMinusPeak, DetRMS, DetSample, DetPlusPeak}), plain);
    for (DetectorType d : {DetCISPRQuasiPeak, DetCISPRAvg, DetCISPRPlusPeak, DetCISPRRmsAvg}) {
        EXPECT_EQ(Sweep(e, o, scene, {d}), plain) << d;
    }
    // Method I: Apply with the detector of the plan.
    std::vector<float> methodI;
    VecCplx32 iq;
    VecReal32 part;
    for (Int32 k = 0; k < o.freq.GetSize(); ++k) {
        scene(iq, k);
        e.Apply(part, iq, k);
        EXPECT_EQ(part.GetSize(), o.traces[k]);
        for (Int32 i = 0; i < part.GetSize(); ++i) methodI.push_back(part[i]);
    }
    EXPECT_EQ(methodI, plain);
}

TEST(SteppedSpectrumProcessing, StitchUpsamplingYieldsTheWholeTrace) {
    SteppedSpectrum e;
    Outputs o;
    Plan(e, o, {1e9, 1e9, 30e3, WinFlatTop, 801, 0.3e6, 781250.0});
    VecCplx32 iq;
    VecReal32 part;
    SteppedSpectrum::GenCW(iq, 0.0128, o.samples[0]);
    Int32 total = 0;
    for (Int32 k = 0; k < o.freq.GetSize(); ++k) {
        e.Apply(part, iq, k);
        ASSERT_EQ(part.GetSize(), o.traces[k]) << k;
        total += part.GetSize();
    }
    EXPECT_EQ(o.traces[0], 0);
    EXPECT_EQ(total, 801);
    VecReal32 empty, out;
    out.Set(1.0f, 3);
    e.ConvertUnit(out, empty, PowerUnit_dB);
    EXPECT_EQ(out.GetSize(), 0);
}

// After the first sweep of a plan, nothing is allocated: neither by Init before each sweep
// (unchanged or with a new centre) nor by the processing.
TEST(SteppedSpectrumProcessing, SweepsAfterTheFirstAllocateNothing) {
    Settings plans[] = {
        {10e6, 1e9, 100e3, WinKaiser, 801, 36e6, 50e6},
        {100e6, 1e9, 1e6, WinKaiser, 801, 36e6, 50e6},
        {100e6, 1e9, 1e6, WinKaiser, 801, 36e6, 50e6, 1000},
        {100e6, 1e9, 100e3, WinKaiser, 801, 36e6, 50e6, 4000},
        {100e6, 1e9, 100e3, WinKaiser, 801, 36e6, 50e6, 0, DetPlusPeak, 10e3},
        {10e6, 1e9, 30e3, WinKaiser, 101, 0.3e6, 0.390625e6},
    };
    for (const Settings& s : plans) {
        SCOPED_TRACE(testing::Message() << "span " << s.span << " spt " << s.spt << " vbw " << s.vbw);
        SteppedSpectrum e;
        Outputs o;
        Plan(e, o, s);
        e.m_powerUnit = PowerUnit_dBm;
        VecCplx32 record;
        SteppedSpectrum::GenNoise(record, o.samples[0]);
        const std::vector<DetectorType> dets = {DetPlusPeak, DetMinusPeak, DetRMS, DetSample};
        // Sweep's own vectors are allocated per call; measure the engine with persistent ones.
        VecCplx32 iq(o.samples[0]);
        VecReal32 spectrum, part;
        const auto sweep = [&]() {
            for (Int32 k = 0; k < o.freq.GetSize(); ++k) {
                VecUtils::Copy(iq, record, 0, -1);
                e.Apply1(spectrum, iq, k, DetPlusPeak);
                for (DetectorType d : dets) e.Apply2(part, spectrum, k, d);
            }
        };
        sweep();
        Settings moved = s;
        for (int i = 0; i < 2; ++i) {
            const Int64 before = detail::SystemAllocationCount();
            moved.cf += 1e6 * i;
            Plan(e, o, moved);
            sweep();
            EXPECT_EQ(detail::SystemAllocationCount(), before) << "sweep " << i + 2;
        }
    }
}

// CISPR window: the peak accumulation of identical spectra is the spectrum itself, the average
// accumulation too (within rounding); Apply2 of either reads like +Peak.
TEST(SteppedSpectrumProcessing, CISPRAccumulationsThroughTheEngine) {
    SteppedSpectrum e;
    Outputs o;
    Settings s{4e6, 0.5e9, 120e3, WinCISPR6dB, 801, 5e6, 6.25e6};
    s.det = DetCISPRPlusPeak;
    e.Init(o.freq, o.span, o.samples, o.traces, o.rbw, o.vbw, s.span, s.cf, s.rbw, s.win, s.points, s.acqSpan, s.rate,
           0, s.det, false, 0.0, 20, false);
    ASSERT_EQ(e.GetNumCISPRAcq(), 20);
    VecCplx32 iq;
    SteppedSpectrum::GenCW(iq, 0.1, o.samples[0]);
    VecReal32 spectrum, peak, avg, reference, P;
    e.Apply1(spectrum, iq, 0, DetPlusPeak);
    e.Apply2(reference, spectrum, 0, DetPlusPeak);
    for (Int32 i = 0; i < 20; ++i) {
        e.Apply3(peak, spectrum, 0, i, DetCISPRPlusPeak);
        e.Apply3(avg, spectrum, 0, i, DetCISPRAvg);
    }
    EXPECT_TRUE(peak == spectrum);
    EXPECT_TRUE(avg.IsEqual(spectrum, 1e-6f * spectrum.Max()));
    e.Apply2(P, peak, 0, DetCISPRPlusPeak);
    EXPECT_TRUE(P == reference);
    EXPECT_DEATH(e.Apply3(peak, spectrum, 0, 20, DetCISPRAvg), "acqIdx>=0 && acqIdx<m_numCISPRAcq");
    EXPECT_DEATH(e.Apply3(peak, spectrum, 0, 0, DetPlusPeak), "IsCISPRDetector");
    EXPECT_DEATH(e.Apply4(peak, spectrum, 0, 0, DetAverage), "m_emcdet.get\\(\\)!=");
}

TEST(SteppedSpectrumProcessing, EMCAverageThroughTheEngine) {
    SteppedSpectrum e;
    e.m_useEMCDetector = true;
    Outputs o;
    e.Init(o.freq, o.span, o.samples, o.traces, o.rbw, o.vbw, 4e6, 0.5e9, 120e3, WinKaiser, 801, 5e6, 6.25e6, 0,
           DetAverage, false, 0.0, 3, false);
    ASSERT_EQ(e.GetNumEMCAcq(), 3);
    EXPECT_EQ(e.GetCISPRDetector(), nullptr);
    VecCplx32 iq;
    VecReal32 spectrum[3], out, expected;
    for (Int32 i = 0; i < 3; ++i) {
        SteppedSpectrum::GenCW(iq, 0.01 * (i + 1), o.samples[0]);
        e.Apply1(spectrum[i], iq, 0, DetPlusPeak);
        e.Apply4(out, spectrum[i], 0, i, DetAverage);
    }
    expected = spectrum[0];
    expected.Add(spectrum[1]);
    expected.Add(spectrum[2]);
    expected.Div(3.0f);
    EXPECT_TRUE(out.IsEqual(expected, 1e-6f));
}

TEST(SteppedSpectrumProcessingDeathTest, Preconditions) {
    SteppedSpectrum e;
    Outputs o;
    VecCplx32 iq(100);
    VecReal32 out;
    EXPECT_DEATH(e.Apply1(out, iq, 0, DetPlusPeak), "m_bInitialized");
    Plan(e, o, {100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6});
    EXPECT_DEATH(e.Apply1(out, iq, 0, DetPlusPeak), "src.GetSize\\(\\)==m_tuningSamples\\[tuningIdx\\]");
    iq.Resize(o.samples[0]);
    EXPECT_DEATH(e.Apply1(out, iq, 3, DetPlusPeak), "tuningIdx>=0 && tuningIdx<nTuning");
    EXPECT_DEATH(e.Apply3(out, out, 0, 0, DetCISPRAvg), "m_cdet.get\\(\\)!=");
}
