// SteppedSpectrum and VideoBandwidth: the exported self tests.

#include <cmath>
#include <limits>
#include <memory>

#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/synth/WaveformGenerator.h"
#include "gpmeas/source/DigitalSource.h"
#include "gpmeas/analysis/SteppedPsd.h"
#include "gpmeas/analysis/VideoBandwidth.h"

namespace DSPL {

namespace {

// The video bandwidth check is recorded under this group too.
constexpr const char* kGroup = "SteppedSpectrum";
// The single-precision tolerances of the cases, widened to double.
const Real64 kTolPlan = static_cast<Real64>(9e-6f);
// Allowed deviation of a trace value in dB. The plan tolerance above is absolute in Hz, so near 5
// GHz it leaves room for only a few rounding steps of a double.
const Real64 kTolTrace = static_cast<Real64>(0.01f);
const Real64 kTolRbw = static_cast<Real64>(0.1f);
const Real32 kTolSingle = 9e-6f;

// Expected values of the two noise-driven cases, computed with this library's uniform generator
// (WaveformGenerator::RandUniform from seed 0).
const Real32 kStitchTailExpected[4] = {-5.8617916f, -6.1505513f, -6.1567373f, -6.9866252f};
const Real64 kVbwNoiseExpected = -36.5722656;

// Receives what Init plans: the vectors hold one entry per tuning, and rbw and vbw are the values
// in effect. A new Init overwrites it, so record lengths must be read from the latest plan.
struct Plan {
    VecReal64 freq;
    VecReal64 span;
    VecInt32 samples;
    VecInt32 points;
    Real64 rbw = 0.0;
    Real64 vbw = 0.0;

    Int32 Tunings() const { return freq.GetSize(); }
    // The points vector is left out of this check; cases that care about it compare its sum or its
    // entries.
    bool SizesAre(Int32 n) const { return freq.GetSize() == n && span.GetSize() == n && samples.GetSize() == n; }
};

// Input of one Init call. The first seven fields have no defaults and are given in order by the
// braces. Assigning a new Settings therefore resets the optional fields, while changing one field
// of an existing object keeps the others from the previous case.
struct Settings {
    Real64 span, cf, rbw;
    WindowType win;
    Int32 points;
    Real64 acqSpan, rate;
    // Samples per tuning; with 0 the count is left to Init, and the cases read it from
    // Plan::samples.
    Int32 spt = 0;
    DetectorType det = DetPlusPeak;
    // The cases follow a plan-only Init with a full one before they call Apply1.
    bool planOnly = false;
    Real64 vbw = 0.0;
    // With 0 the number of acquisitions is left to Init and can be read from m_numCISPRAcq.
    Int32 cisprAcq = 0;
    bool stitch = false;
};

void PlanWith(SteppedSpectrum& e, Plan& p, const Settings& s) {
    e.Init(p.freq, p.span, p.samples, p.points, p.rbw, p.vbw, s.span, s.cf, s.rbw, s.win, s.points, s.acqSpan, s.rate,
           s.spt, s.det, s.planOnly, s.vbw, s.cisprAcq, s.stitch);
}

// |actual - expected| <= tol; NaN fails.
bool Near(Real64 actual, Real64 expected, Real64 tol) { return std::fabs(actual - expected) <= tol; }

// Element i, or NaN (a failed comparison) when the vector is too short.
Real64 At(const VecReal32& v, Int32 i) {
    return (i >= 0 && i < v.GetSize()) ? static_cast<Real64>(v[i]) : std::numeric_limits<Real64>::quiet_NaN();
}
Real64 At(const VecReal64& v, Int32 i) {
    return (i >= 0 && i < v.GetSize()) ? v[i] : std::numeric_limits<Real64>::quiet_NaN();
}
// Integers have no NaN, so a missing element reads as -1, a value no case expects.
Int32 At(const VecInt32& v, Int32 i) { return (i >= 0 && i < v.GetSize()) ? v[i] : -1; }

// Used to turn a relative tolerance into an absolute one: a trace whose largest magnitude is 60 is
// compared within 60 * 9e-6, or 5.4e-4. fmax skips NaN elements, and an empty vector gives 0.
Real32 MaxAbs(const VecReal32& v) {
    Real32 m = 0.0f;
    for (Int32 i = 0; i < v.GetSize(); ++i) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

// Method I: Apply with the detector of Init, tunings concatenated.
void MethodI(SteppedSpectrum& e, VecReal32& trace, const VecCplx32& iq, Int32 tunings) {
    VecReal32 part;
    trace.Resize(0);
    for (Int32 k = 0; k < tunings; ++k) {
        // The same record serves every tuning. Apply1 asserts the length, so this works only for
        // plans that give these tunings equal sample counts.
        e.Apply(part, iq, k);
        VecUtils::Append(trace, part);
    }
}

// Method III: Apply1 with +Peak, Apply2 with det (optionally det2 into the same output first).
void MethodIII(SteppedSpectrum& e, VecReal32& trace, const VecCplx32& iq, Int32 tunings, DetectorType det,
               bool rmsFirst = false) {
    VecReal32 spectrum;
    VecReal32 part;
    trace.Resize(0);
    for (Int32 k = 0; k < tunings; ++k) {
        e.Apply1(spectrum, iq, k, DetPlusPeak);
        // The RMS result is overwritten by the next call and not appended; it is there to show
        // that an earlier detector run on the same spectrum does not change the later one.
        if (rmsFirst) e.Apply2(part, spectrum, k, DetRMS);
        e.Apply2(part, spectrum, k, det);
        VecUtils::Append(trace, part);
    }
}

// Stitching loop: non-empty outputs appended in tuning order.
void StitchAppend(VecReal32& stitched, bool& started, const VecReal32& part) {
    // A tuning may give no point at all when its samples only add to the carry that Apply2 keeps
    // for the next one.
    if (part.GetSize() == 0) return;
    if (!started) {
        stitched = part;
        started = true;
    } else {
        VecUtils::Append(stitched, part);
    }
}

// Sums five complex tones around 1 GHz, sampled at 50 MHz. The strongest has amplitude 1 and sits
// exactly at the centre, so a trace should read 0 dB there.
void MultiTone(VecCplx32& v, Int32 n) {
    const Real64 freqs[5] = {1e9, 995e6, 1010e6, 985e6, 1018e6};
    const Real64 amps[5] = {1.0, 0.5, 0.25, 0.1, 0.01};
    v.Resize(n);
    v.SetZero();
    for (int t = 0; t < 5; ++t) {
        // Offset from the centre in cycles per sample: 995 MHz gives -0.1 and 1018 MHz gives 0.36.
        const Real32 cycles = static_cast<Real32>((freqs[t] - 1e9) / 5e7);
        const Real64 w = 2.0 * M_PI * static_cast<Real64>(cycles);
        for (Int32 k = 0; k < n; ++k) {
            const Cplx32 term(static_cast<Real32>(amps[t] * std::cos(w * k)), static_cast<Real32>(amps[t] * std::sin(w * k)));
            v[k] += term;
        }
    }
}

// Draws all real parts before all imaginary parts, with one seed variable handed through the
// calls. The expected stitch values depend on this order and on the record lengths, so changing
// either changes them.
void UniformPair(VecCplx32& v, Int32 n, UInt32& seed) {
    VecReal32 re;
    VecReal32 im;
    WaveformGenerator::RandUniform(re, n, 0.0f, 1.0f, seed);
    WaveformGenerator::RandUniform(im, n, 0.0f, 1.0f, seed);
    v.Import(re, im);
}

}  // namespace

// Runs the three suites in turn and returns 1 whatever they find; failures show up only in the
// recorder. MemoryLeakTest is not called from here.
int SteppedSpectrum::UnitTest(UnitTestRecorder& recorder) {
    VarnholtTuning(recorder);
    OriginalUnitTest(recorder);
    TestVBW(recorder);
    return 1;
}

int SteppedSpectrum::VarnholtTuning(UnitTestRecorder& recorder) {
    std::unique_ptr<SteppedSpectrum> e(new SteppedSpectrum());
    Plan p;
    VecCplx32 iq;
    VecReal32 spectrum, trace, trace2;

    Settings s{25e6, 5e9, 100e3, WinFlatTop, 801, 25e6, 50e6};
    PlanWith(*e, p, s);
    GenCW(iq, 0.002, At(p.samples, 0));
    e->Apply1(spectrum, iq, 0, DetPlusPeak);
    e->Apply2(trace, spectrum, 0, DetRMS);
    e->Apply2(trace, spectrum, 0, DetPlusPeak);
    // The record rests on the plan: one tuning at the requested centre that takes the full 25 MHz
    // acquisition span.
    recorder.AddTestRecord(kGroup, "Varnholt Single Tuning (Method III)",
                           p.SizesAre(1) && Near(At(p.span, 0), 25e6, kTolPlan) && Near(At(p.freq, 0), 5e9, kTolPlan));

    // Four spans of 25 MHz would cover 100 MHz only without any overlap; five tunings are
    // expected. The first, at 962.4 MHz, reaches down to 949.9 MHz, just below the 950 MHz start.
    s = Settings{100e6, 1e9, 1e6, WinFlatTop, 501, 25e6, 50e6};
    PlanWith(*e, p, s);
    // The content of the record does not matter here: the checks are the trace length and the
    // agreement of the two methods.
    iq.Resize(At(p.samples, 2));
    MethodI(*e, trace, iq, 5);
    recorder.AddTestRecord(kGroup, "Varnholt Multi-Tuning-1",
                           p.SizesAre(5) && Near(At(p.span, 0), 25e6, kTolPlan) &&
                               Near(At(p.freq, 0), 962.4e6, kTolPlan) && Near(At(p.freq, 1), 975.2e6, kTolPlan) &&
                               trace.GetSize() == 501);

    MethodIII(*e, trace2, iq, 5, DetPlusPeak);
    recorder.AddTestRecord(kGroup, "Varnholt Multi-Tuning-1(Method III)", trace2.IsEqual(trace, 1e-4f));
    return 1;
}

// Runs the numbered cases on one engine that is planned again and again, so the cases also show
// whether something of an earlier plan leaks into a later one. Several cases change only some
// fields of s, which makes their order matter.
int SteppedSpectrum::OriginalUnitTest(UnitTestRecorder& recorder) {
    std::unique_ptr<SteppedSpectrum> e(new SteppedSpectrum());
    Plan p;
    VecCplx32 iq;
    VecReal32 spectrum, trace, trace3, part;

    // 1
    Settings s{10e6, 5e9, 100e3, WinFlatTop, 1001, 36e6, 50e6};
    PlanWith(*e, p, s);
    {
        const Real64 bin = e->GetDftBinBandwidthHz();
        const Real64 enbwBins = e->GetEquivalentNoiseBandwidthBins();
        const Real64 enbwHz = e->GetEquivalentNoiseBandwidthHz();
        const Real64 factor = e->GetIntegratedPowerCorrectionFactor(true);
        // The numbers hang together: 26881.72 Hz per bin times 3.770247 bins is the 101350.71 Hz
        // noise bandwidth, and the point spacing of 10 MHz / 1000, or 10 kHz, divided by it is
        // 0.0986673. The tolerances are relative, one part in a million.
        recorder.AddTestRecord(kGroup, "DFT-Bin, ENBW & IntPwrFactor",
                               Near(bin, 26881.72043011, 1e-6 * 26881.72043011) &&
                                   Near(enbwBins, 3.770246505737, 1e-6 * 3.770246505737) &&
                                   Near(enbwHz, 101350.7125198, 1e-6 * 101350.7125198) &&
                                   Near(factor, 0.09866728858018, 1e-6 * 0.09866728858018));
    }

    // 2 - 4
    GenCW(iq, 0.002, At(p.samples, 0));
    MethodI(*e, trace, iq, 1);
    recorder.AddTestRecord(kGroup, "Single Tuning",
                           p.SizesAre(1) && Near(At(p.span, 0), 36e6, kTolPlan) && Near(At(p.freq, 0), 5e9, kTolPlan) &&
                               std::fabs(At(trace, 510)) <= kTolTrace);
    MethodIII(*e, trace3, iq, 1, DetPlusPeak, true);
    recorder.AddTestRecord(kGroup, "single Tuning (Method III)", trace3.IsEqual(trace, 1e-4f));
    // Set by hand after planning: Apply1 now gives squares and Apply2 skips its own squaring, so
    // the trace has to match the one made from magnitudes.
    e->m_Apply1OutIsMagSqr = true;
    MethodIII(*e, trace3, iq, 1, DetPlusPeak, true);
    recorder.AddTestRecord(kGroup, "single Tuning (Method III) - MAGSQR", trace3.IsEqual(trace, 1e-4f));

    // 5: a new centre alone moves the tuning
    s.cf = 6e9;
    PlanWith(*e, p, s);
    recorder.AddTestRecord(kGroup, "Frequency stepping only",
                           p.SizesAre(1) && Near(At(p.span, 0), 36e6, kTolPlan) && Near(At(p.freq, 0), 6e9, kTolPlan));

    // 6
    s = Settings{30e6, 6e9, 100e3, WinFlatTop, 101, 36e6, 50e6};
    s.det = DetPlusMinusPeak;
    PlanWith(*e, p, s);
    GenCW(iq, 0.002, At(p.samples, 0));
    MethodI(*e, trace, iq, 1);
    // This detector gives two values per point, so the pair of centre point 50 starts at index
    // 100. Points are 300 kHz apart, which leaves the 100 kHz tone within that point.
    recorder.AddTestRecord(kGroup, "Single Tuning-Max/Min", std::fabs(At(trace, 100)) <= kTolTrace);

    // 7 - 12: samples per tuning given
    const char* notKingNames[2][3] = {
        {"Single -Not King I", "single -Not King I (Method III)", "single -Not King I (Method III) - MAGSQR"},
        {"Single -Not King II", "single -Not King II (Method III)", "single -Not King II (Method III) - MAGSQR"}};
    const Int32 notKingSamples[2] = {1000, 10000};
    // Case 1 shows that 100 kHz takes 50 MHz / 26881.72 Hz, or 1860 samples, with this window.
    // With 1000 samples the bandwidth widens to 100 kHz * 1860 / 1000 = 186 kHz; 10000 samples are
    // enough to keep 100 kHz.
    const Real64 notKingRbw[2] = {186000.0, 100000.0};
    for (int c = 0; c < 2; ++c) {
        // s still holds the detector of case 6, so it has to be set back.
        s.det = DetPlusPeak;
        s.spt = notKingSamples[c];
        PlanWith(*e, p, s);
        GenCW(iq, 0.002, At(p.samples, 0));
        MethodI(*e, trace, iq, 1);
        recorder.AddTestRecord(kGroup, notKingNames[c][0],
                               Near(p.rbw, notKingRbw[c], kTolRbw) && At(p.samples, 0) == notKingSamples[c] &&
                                   std::fabs(At(trace, 50)) <= kTolTrace);
        MethodIII(*e, trace3, iq, 1, DetPlusPeak, true);
        recorder.AddTestRecord(kGroup, notKingNames[c][1], trace3.IsEqual(trace, c == 0 ? 1e-3f : 1e-4f));
        e->m_Apply1OutIsMagSqr = true;
        MethodIII(*e, trace3, iq, 1, DetPlusPeak, true);
        // The short record is compared relative to the largest trace value, the long one with a
        // fixed limit.
        const Real32 tol = c == 0 ? kTolSingle * MaxAbs(trace3) : 1e-4f;
        recorder.AddTestRecord(kGroup, notKingNames[c][2], trace3.IsEqual(trace, tol));
    }

    // 13 - 16: several tunings with samples per tuning given
    s = Settings{100e6, 6e9, 100e3, WinFlatTop, 101, 36e6, 50e6};
    s.spt = 1000;
    PlanWith(*e, p, s);
    GenCW(iq, 0.002, At(p.samples, 0));
    MethodI(*e, trace, iq, 3);
    recorder.AddTestRecord(kGroup, "Multi -Not King I",
                           Near(p.rbw, 186000.0, kTolRbw) && At(p.samples, 0) == 1000 && trace.GetSize() == 101);
    {
        VecReal32 spec[3], out[3], scratch;
        // Apply1 runs for all tunings before the first Apply2. That works because Apply2 takes the
        // compress factor of the latest Apply1, and the records here have equal lengths.
        for (Int32 k = 0; k < 3; ++k) e->Apply1(spec[k], iq, k, DetPlusPeak);
        // Exercises the carry on repeated calls: tuning 0 runs a second detector afterwards,
        // tuning 1 runs it first, and tuning 2 repeats the same one. The stitched trace must equal
        // that of single calls, which needs the second call on tuning 1 to see the same carry as
        // the first.
        e->Apply2(out[0], spec[0], 0, DetPlusPeak);
        e->Apply2(scratch, spec[0], 0, DetRMS);
        e->Apply2(scratch, spec[1], 1, DetRMS);
        e->Apply2(out[1], spec[1], 1, DetPlusPeak);
        e->Apply2(out[2], spec[2], 2, DetPlusPeak);
        e->Apply2(out[2], spec[2], 2, DetPlusPeak);
        trace3 = out[0];
        VecUtils::Append(trace3, out[1]);
        VecUtils::Append(trace3, out[2]);
        recorder.AddTestRecord(kGroup, "Multi -Not King I(Method III)",
                               trace3.IsEqual(trace, kTolSingle * MaxAbs(trace3)));
    }
    s.spt = 10000;
    PlanWith(*e, p, s);
    GenCW(iq, 0.002, At(p.samples, 0));
    MethodI(*e, trace, iq, 3);
    recorder.AddTestRecord(kGroup, "Multi -Not King II",
                           Near(p.rbw, 100000.0, kTolRbw) && At(p.samples, 0) == 10000 && trace.GetSize() == 101);
    MethodIII(*e, trace3, iq, 3, DetPlusPeak);
    recorder.AddTestRecord(kGroup, "Multi -Not King II(Method III)", trace3.IsEqual(trace, 1.8e-5f));

    // 17 - 20
    s = Settings{100e6, 1e9, 1e6, WinFlatTop, 501, 36e6, 50e6};
    s.spt = 10000;
    PlanWith(*e, p, s);
    iq.Resize(At(p.samples, 2));
    MethodI(*e, trace, iq, 3);
    // The outer tunings sit flush with the span: 950 MHz + 18 MHz is 968 MHz, and 1050 MHz - 18
    // MHz is 1032 MHz, with 18 MHz being half the acquisition span.
    recorder.AddTestRecord(kGroup, "Multi-Tuning-1",
                           p.SizesAre(3) && Near(At(p.span, 0), 36e6, kTolPlan) &&
                               Near(At(p.freq, 0), 968e6, kTolPlan) && Near(At(p.freq, 2), 1032e6, kTolPlan) &&
                               trace.GetSize() == 501);
    MethodIII(*e, trace3, iq, 3, DetPlusPeak);
    const bool case18 = trace3.IsEqual(trace, 1e-4f);
    recorder.AddTestRecord(kGroup, "Multi-Tuning-1(Method III)", case18);

    s = Settings{107e6, 1e9, 997e3, WinFlatTop, 515, 36e6, 50e6};
    s.spt = 10000;
    PlanWith(*e, p, s);
    GenCW(iq, 0.002, At(p.samples, 0));
    MethodI(*e, trace, iq, 3);
    // This record also needs the preceding comparison, case18, to have passed.
    recorder.AddTestRecord(kGroup, "Multi-Tuning-2", trace.GetSize() == 515 && case18);
    MethodIII(*e, trace3, iq, 3, DetPlusPeak);
    recorder.AddTestRecord(kGroup, "Multi-Tuning-2(Method III)", trace3.IsEqual(trace, 1e-4f));

    // 21 - 22: a multi-tone scene mixed to each tuning by the digital source
    s = Settings{50e6, 1e9, 50e3, WinFlatTop, 1001, 36e6, 50e6};
    s.spt = 10000;
    PlanWith(*e, p, s);
    {
        VecCplx32 scene;
        MultiTone(scene, At(p.samples, 0));
        std::unique_ptr<DigitalSource> source(new DigitalSource());
        source->SetSource(1e9, 36e6, 50e6);
        VecCplx32 iqk[3];
        trace.Resize(0);
        for (Int32 k = 0; k < 3; ++k) {
            // The source is set to the centre and span of tuning k, so every tuning gets its own
            // record, unlike in MethodI.
            source->SetParameters(At(p.freq, k), At(p.span, k));
            source->Apply(iqk[k], scene, true, 0.0);
            e->Apply(part, iqk[k], k);
            VecUtils::Append(trace, part);
        }
        // Points are 50 kHz apart, so point 500 is the 1 GHz centre, where the tone of amplitude 1
        // reads 0 dB.
        recorder.AddTestRecord(kGroup, "Multi-Tuning-3", trace.GetSize() == 1001 && std::fabs(At(trace, 500)) <= 8e-3);
        trace3.Resize(0);
        for (Int32 k = 0; k < 3; ++k) {
            e->Apply1(spectrum, iqk[k], k, DetPlusPeak);
            e->Apply2(part, spectrum, k, DetPlusPeak);
            VecUtils::Append(trace3, part);
        }
        recorder.AddTestRecord(kGroup, "Multi-Tuning-3(Method III)", trace3.IsEqual(trace, 1e-4f));
    }

    // 23 - 24: stitch upsampling, every tuning a 10 kHz tone of amplitude 2
    s = Settings{1e9, 1e9, 30e3, WinFlatTop, 801, 0.3e6, 781250.0};
    PlanWith(*e, p, s);
    {
        const Int32 n = At(p.samples, 0);
        iq.Resize(n);
        for (Int32 k = 0; k < n; ++k) {
            // 0.0128 cycles per sample at 781250 Hz is 10 kHz.
            const Real64 ph = 2.0 * M_PI * 0.0128 * k;
            iq[k] = Cplx32(static_cast<Real32>(2.0 * std::cos(ph)), static_cast<Real32>(2.0 * std::sin(ph)));
        }
        VecReal32 firsts(801);
        Int32 total = 0;
        Int32 stored = 0;
        for (Int32 k = 0; k < p.Tunings(); ++k) {
            e->Apply(part, iq, k);
            total += part.GetSize();
            // Only the first value of a non-empty output is kept. With total and stored both at
            // 801, each non-empty output must have had exactly one point.
            if (part.GetSize() > 0 && stored < firsts.GetSize()) firsts[stored++] = part[0];
        }
        VecReal32 expected;
        // Amplitude 2 is power 4, and 10 * log10(4) is 6.0206 dB.
        expected.Set(6.0205998f, 801);
        recorder.AddTestRecord(kGroup, "1MHz Span", total == 801 && stored == 801 && firsts.IsEqual(expected, 3e-3f));
        total = 0;
        for (Int32 k = 0; k < p.Tunings(); ++k) {
            e->Apply1(spectrum, iq, k, DetPlusPeak);
            // Three detectors in turn on one tuning; only the size of the last output is counted,
            // and the earlier two must not shift the stitch.
            e->Apply2(part, spectrum, k, DetPlusMinusPeak);
            e->Apply2(part, spectrum, k, DetRMS);
            e->Apply2(part, spectrum, k, DetPlusPeak);
            total += part.GetSize();
        }
        recorder.AddTestRecord(kGroup, "1MHz Span( Method III)", total == 801);
    }

    // 25
    s = Settings{1e9, 1e9, 10e6, WinFlatTop, 801, 40e6, 50e6};
    PlanWith(*e, p, s);
    recorder.AddTestRecord(kGroup, "Wide Span", p.points.Sum() == 801);

    // 26 - 28: searching plan
    s = Settings{167e6, 4.04e9, 1e6, WinBlackmanHarris, 801, 1.25e6, 1.5625e6};
    s.stitch = true;
    PlanWith(*e, p, s);
    // 167 MHz / 1.25 MHz is 133.6, so 134 tunings would be the least possible; 137 are expected.
    recorder.AddTestRecord(kGroup, "Stitch Upsample", p.Tunings() == 137);
    {
        UInt32 seed = 0;
        bool sizesOk = true;
        for (Int32 k = 0; k < p.Tunings(); ++k) {
            UniformPair(iq, At(p.samples, k), seed);
            e->Apply1(spectrum, iq, k, DetPlusPeak);
            e->Apply2(part, spectrum, k, DetPlusPeak);
            // The points planned for tuning k must match what Apply2 really returns, including the
            // effect of samples carried over.
            sizesOk = sizesOk && part.GetSize() == At(p.points, k);
        }
        recorder.AddTestRecord(kGroup, "Stitch Upsample-Trace output", sizesOk);
        VecReal32 expected;
        expected.Import(kStitchTailExpected, 4);
        // After the loop, part holds the output of the last tuning, which is expected to have four
        // points.
        recorder.AddTestRecord(kGroup, "Stitch Upsample-Trace output, value", part.IsEqual(expected, kTolSingle));
    }

    // 29: plan-only and full plans interleaved, per tuning
    s = Settings{8.6e9, 2e9, 1e6, WinKaiser, 801, 59.3e6, 80e6};
    s.planOnly = true;
    PlanWith(*e, p, s);
    {
        bool ok = true;
        VecReal32 outs[3];
        const DetectorType dets[3] = {DetMinusPeak, DetPlusPeak, DetAverage};
        for (int rep = 0; rep < 3; ++rep) {
            Settings planOnly = s;
            planOnly.stitch = true;
            PlanWith(*e, p, planOnly);
            Settings full = planOnly;
            full.planOnly = false;
            full.spt = 176;
            for (Int32 k = 0; k < p.Tunings(); ++k) {
                // The engine is planned again before every tuning, yet each of the three detectors
                // must still return the points planned for tuning k.
                PlanWith(*e, p, full);
                iq.Set(Cplx32(0.0f, 1.0f), At(p.samples, k));
                e->Apply1(spectrum, iq, k, DetPlusPeak);
                for (int d = 0; d < 3; ++d) {
                    e->Apply2(outs[d], spectrum, k, dets[d]);
                    ok = ok && outs[d].GetSize() == At(p.points, k);
                }
            }
            // p now comes from the full plan, so this checks that it has 147 tunings as well. 8.6
            // GHz / 59.3 MHz is just over 145, so at least 146 are needed.
            ok = ok && p.Tunings() == 147;
        }
        recorder.AddTestRecord(kGroup, "Wideband II", ok);
    }

    // 30 - 31
    s = Settings{8.6e9, 5e9, 1e6, WinKaiser, 801, 59.3e6, 80e6};
    s.stitch = true;
    PlanWith(*e, p, s);
    recorder.AddTestRecord(kGroup, "Noise Marker", Near(e->GetNoiseMarkerCorrection(), -60.2649, 2e-4));
    {
        Settings planOnly = s;
        planOnly.stitch = false;
        planOnly.planOnly = true;
        PlanWith(*e, p, planOnly);
        // Planning twice with the same settings must not change the outcome.
        PlanWith(*e, p, planOnly);
        const Int32 n = p.Tunings();
        Settings full = planOnly;
        full.planOnly = false;
        bool ok = n == 147;
        for (Int32 k = 0; k < n; ++k) {
            PlanWith(*e, p, full);
            iq.Resize(At(p.samples, k));
            iq.SetZero();
            e->Apply1(spectrum, iq, k, DetPlusPeak);
            e->Apply2(part, spectrum, k, DetPlusPeak);
            ok = ok && part.GetSize() == At(p.points, k);
        }
        recorder.AddTestRecord(kGroup, "Stitched Spectrogram", ok && p.Tunings() == 147);
    }

    // 32 - 35: several acquisition spans
    const char* acqNames[4] = {"Multiple AcqSpans", "Multiple AcqSpans (method I)", "Multiple AcqSpans-SitchedUpSample",
                               "Multiple AcqSpans-SitchedUpSample (method I)"};
    for (int c = 0; c < 4; ++c) {
        // The span is exactly five acquisition spans. With 21 points they lie 8.825 MHz apart,
        // four to an acquisition span; 801 points give a much finer grid. Even c goes through
        // Apply1 and Apply2, odd c through Apply.
        const Int32 points = c < 2 ? 801 : 21;
        s = Settings{176.5e6, 200e6, 100e3, WinKaiser, points, 35.3e6, 50e6};
        PlanWith(*e, p, s);
        iq.Resize(At(p.samples, 0));
        iq.SetZero();
        VecReal32 stitched;
        bool started = false;
        for (Int32 k = 0; k < p.Tunings(); ++k) {
            if (c % 2 == 0) {
                e->Apply1(spectrum, iq, k, DetPlusPeak);
                e->Apply2(part, spectrum, k, DetPlusPeak);
            } else {
                e->Apply(part, iq, k);
            }
            StitchAppend(stitched, started, part);
        }
        // The shift changes values only; the record below looks at sizes.
        if (stitched.GetSize() > 0) stitched.Add(10.0f);
        recorder.AddTestRecord(kGroup, acqNames[c], p.points.Sum() == points && stitched.GetSize() == points);
    }

    // 36
    s = Settings{150e6, 1e9, 100e3, WinBlackmanHarris, 801, 15e6, 25e6};
    s.planOnly = true;
    PlanWith(*e, p, s);
    s.planOnly = false;
    // The full plan fixes 475 samples per tuning after a plan-only pass without a given count; the
    // stitched trace must still come to 801 points.
    s.spt = 475;
    s.det = DetSample;
    PlanWith(*e, p, s);
    {
        iq.Resize(At(p.samples, 0));
        iq.SetZero();
        VecReal32 stitched;
        bool started = false;
        for (Int32 k = 0; k < p.Tunings(); ++k) {
            e->Apply1(spectrum, iq, k, DetPlusPeak);
            e->Apply2(part, spectrum, k, DetSample);
            StitchAppend(stitched, started, part);
        }
        recorder.AddTestRecord(kGroup, "Spectrogram", stitched.GetSize() == 801);
    }

    // 37 - 38: CISPR peak and average accumulations
    s = Settings{4e6, 0.5e9, 120e3, WinCISPR6dB, 801, 5e6, 6.25e6};
    s.det = DetCISPRPlusPeak;
    PlanWith(*e, p, s);
    {
        const Int32 N = e->m_numCISPRAcq;
        GenCW(iq, static_cast<Real64>(0.1f), At(p.samples, 0));
        VecReal32 reference, peakAcc, avgAcc, P, A;
        e->Apply1(spectrum, iq, 0, DetPlusPeak);
        // Reference from a single spectrum with the ordinary peak detector. As each acquisition
        // below repeats the same record, the accumulated peak has to equal it.
        e->Apply2(reference, spectrum, 0, DetPlusPeak);
        for (int c = 0; c < 2; ++c) {
            const Int32 count = c == 0 ? N : N - 5000;
            if (c == 1) {
                s.cisprAcq = count;
                // The second round is planned with the smaller count, because Apply3 passes
                // m_numCISPRAcq on as the total and asserts that the index stays below it.
                PlanWith(*e, p, s);
            }
            for (Int32 i = 0; i < count; ++i) {
                e->Apply1(spectrum, iq, 0, DetPlusPeak);
                e->Apply3(peakAcc, spectrum, 0, i, DetCISPRPlusPeak);
                e->Apply3(avgAcc, spectrum, 0, i, DetCISPRAvg);
            }
            // Both reductions come from the peak accumulation: Apply2 treats the CISPR kinds as
            // +Peak (the average accumulation of identical spectra is checked by its own tests).
            e->Apply2(P, peakAcc, 0, DetCISPRPlusPeak);
            e->Apply2(A, peakAcc, 0, DetCISPRAvg);
            if (c == 0) {
                recorder.AddTestRecord(kGroup, "CISPR Peak/Ave",
                                       reference.IsEqual(P, kTolSingle) && P.IsEqual(A, kTolSingle));
            } else {
                recorder.AddTestRecord(kGroup, "CISPR limited Acq Blocks", P.IsEqual(A, kTolSingle));
            }
        }
    }

    // 39 - 44: video bandwidth and samples per tuning
    s = Settings{4e6, 0.5e9, 10e3, WinKaiser, 8001, 5e6, 6.25e6};
    s.det = DetAverage;
    s.vbw = 1e3;
    PlanWith(*e, p, s);
    GenNoise(iq, At(p.samples, 0));
    e->Apply1(spectrum, iq, 0, DetPlusPeak);
    e->Apply2(trace, spectrum, 0, DetAverage);
    recorder.AddTestRecord(kGroup, "VBW Noise",
                           At(p.samples, 0) == 5212 &&
                               std::fabs(static_cast<Real32>(At(trace, 0)) - static_cast<Real32>(kVbwNoiseExpected)) <=
                                   1e-4f);
    {
        // Plans once without processing to learn the sample count n, then plans in full with
        // another count and processes noise of that length. With n 5212, a fullSpt of -2 gives
        // 10424. The trace must keep 8001 points whatever the record length, and n is returned for
        // the next call.
        const auto run = [&](const char* name, Real64 vbw, Int32 planSpt, Int32 fullSpt) {
            Settings planOnly = s;
            planOnly.vbw = vbw;
            planOnly.planOnly = true;
            planOnly.spt = planSpt;
            PlanWith(*e, p, planOnly);
            const Int32 n = At(p.samples, 0);
            Settings full = planOnly;
            full.planOnly = false;
            full.spt = fullSpt < 0 ? -fullSpt * n : fullSpt;
            PlanWith(*e, p, full);
            // Apply1 asserts the planned length, so this relies on the full plan taking the given
            // count unchanged.
            GenNoise(iq, full.spt);
            e->Apply1(spectrum, iq, 0, DetPlusPeak);
            e->Apply2(trace, spectrum, 0, DetAverage);
            recorder.AddTestRecord(kGroup, name, trace.GetSize() == 8001);
            return n;
        };
        // A negative full count means: that multiple of the plan-only samples.
        const Int32 n = run("VBW More Data", 1e3, 0, -2);
        run("VBW less Data-I", 1e3, 2 * n, 1000);
        run("VBW less Data-II", 1e3, 1000, 2000);
        // The last two runs pass a video bandwidth of 0 and vary the record length alone.
        const Int32 m = run("RBW More Data", 0.0, 2000, -2);
        run("RBW less Data", 0.0, 2 * m, 1000);
    }

    // 45: a new engine, video filter over three tunings
    e.reset(new SteppedSpectrum());
    s = Settings{200e6, 0.5e9, 10e3, WinKaiser, 8001, 110e6, 150e6};
    s.det = DetAverage;
    s.vbw = 10e3;
    s.planOnly = true;
    PlanWith(*e, p, s);
    s.planOnly = false;
    PlanWith(*e, p, s);
    GenNoise(iq, At(p.samples, 0));
    for (Int32 k = 0; k < p.Tunings(); ++k) {
        e->Apply1(spectrum, iq, k, DetPlusPeak);
        e->Apply2(part, spectrum, k, DetPlusPeak);
    }
    // part holds the last tuning's share. Points are 25 kHz apart, so 1801 of them cover the top
    // 45 MHz of the 200 MHz span.
    recorder.AddTestRecord(kGroup, "VBW+Stitched", part.GetSize() == 1801);
    return 1;
}

int SteppedSpectrum::TestVBW(UnitTestRecorder& recorder) {
    std::unique_ptr<VideoBandwidth> vbw(new VideoBandwidth());
    recorder.AddTestRecord(kGroup, "VBW Ratio", std::fabs(vbw->GetSamples(1.0) - 1.0537) <= 1e-4);
    return 0;
}

// A long run to be started on its own: 13 GHz in steps of at most 32 MHz needs at least 407
// tunings, with 1114600 samples given for each. The one record checks the planned points; the loop
// then drives both processing stages and the growing stitched trace.
int SteppedSpectrum::MemoryLeakTest(UnitTestRecorder& recorder) {
    std::unique_ptr<SteppedSpectrum> e(new SteppedSpectrum());
    Plan p;
    Settings s{13e9, 7.5e9, 100.0, WinKaiser, 801, 32e6, 50e6};
    s.spt = 1114600;
    s.cisprAcq = 1;
    PlanWith(*e, p, s);
    recorder.AddTestRecord(kGroup, "13GHz Span", p.points.Sum() == 801);
    // One record is allocated and reused for all tunings, which needs equal sample counts
    // throughout the plan.
    VecCplx32 iq(At(p.samples, 0));
    VecReal32 spectrum, part, stitched;
    bool started = false;
    for (Int32 k = 0; k < p.Tunings(); ++k) {
        e->Apply1(spectrum, iq, k, DetPlusPeak);
        e->Apply2(part, spectrum, k, DetPlusPeak);
        StitchAppend(stitched, started, part);
    }
    if (stitched.GetSize() > 0) stitched.Add(10.0f);
    return 1;
}

}  // namespace DSPL
