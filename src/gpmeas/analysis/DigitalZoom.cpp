/*
 * Computes a dB spectrum of a narrow band inside a wider recorded one. SetSource or the
 * constructor fixes the source band, SetParameters designs the chain and returns the exact block
 * length, and Apply runs it: shift to zero frequency, halve the rate repeatedly, apply the window,
 * then evaluate a chirp-z transform over the requested span. The existence of the transform object
 * marks a valid design, and a new source removes it. The work buffers are members shared by the
 * steps, so their order within Apply matters.
 */
#include "gpmeas/analysis/DigitalZoom.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/DSPUtils.h"
#include "gpmeas/source/HalfBandKernels.h"

namespace DSPL {

// These are references to the tables of DigitalSource, not copies, so a change there also changes
// the filters used here.
const Real32 (&DigitalZoom::halfBandFilterCoefs)[20] = DigitalSource::halfBandFilterCoefs;
const Real32 (&DigitalZoom::halfBandLastFilterCoefs)[20] = DigitalSource::halfBandLastFilterCoefs;

namespace {

void Refuse() { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }

// An integer cast to WindowType may match no enumerator; it then drops out of the switch and is
// reported as unknown before a window is made for it.
bool KnownWindow(WindowType w) {
    switch (w) {
        case WinRect:
        case WinBlackmanHarris:
        case WinFlatTop:
        case WinHann:
        case WinGaussian:
        case WinCISPR6dB:
        case WinMil6dB:
        case WinKaiser:
        case WinHamming:
        case WinCISPR3dB: return true;
    }
    return false;
}

void CheckSource(Real64 center, Real64 span, Real64 rate) {
    // The comparisons are written positively and negated, so a NaN fails them. An infinite rate
    // would pass them, hence the finite tests; the span needs none because it lies below a finite
    // rate.
    if (!(span > 0 && rate > span && (center - span / 2) >= 0) || !std::isfinite(rate) || !std::isfinite(center))
        Refuse();
}

}  // namespace

// The span of -1 means that no source is set. A real source cannot have it, since CheckSource
// demands a positive span.
DigitalZoom::DigitalZoom()
    : m_origSpan(-1.0),
      m_origSampFreq(-1.0),
      m_origCenterFreq(-1.0),
      m_reqCenterFreq(0.0),
      m_reqSpan(0.0),
      m_reqRBW(0.0),
      m_windowType(WinRect),
      m_windowParam(0.0),
      m_reqSize(0),
      m_numStages(0),
      m_decimatedSampleRate(0.0),
      m_cztOutLen(0),
      m_cztInLen(0),
      m_useLastStage(false),
      m_designs(0) {}

DigitalZoom::DigitalZoom(Real64 origCenterFreq, Real64 origSpan, Real64 origSampFreq) : DigitalZoom() {
    CheckSource(origCenterFreq, origSpan, origSampFreq);
    m_origCenterFreq = origCenterFreq;
    m_origSpan = origSpan;
    m_origSampFreq = origSampFreq;
}

DigitalZoom::~DigitalZoom() = default;

// Without these two objects Apply refuses, and the next SetParameters cannot take its shortcut and
// must design again.
void DigitalZoom::DropDesign() {
    m_czt.reset();
    m_win.reset();
}

// Setting the same source again keeps the design. Any other valid source clears the request, so
// SetParameters must be called before the next Apply.
void DigitalZoom::SetSource(Real64 origCenterFreq, Real64 origSpan, Real64 origSampFreq) {
    CheckSource(origCenterFreq, origSpan, origSampFreq);
    if (origCenterFreq == m_origCenterFreq && origSpan == m_origSpan && origSampFreq == m_origSampFreq) return;
    m_origCenterFreq = origCenterFreq;
    m_origSpan = origSpan;
    m_origSampFreq = origSampFreq;
    m_reqCenterFreq = 0.0;
    m_reqSpan = 0.0;
    m_reqRBW = 0.0;
    m_reqSize = 0;
    m_useLastStage = false;
    DropDesign();
}

// Has three outcomes: the required block length, -1 for a band that leaves the source, or an
// exception for invalid arguments. In the last two cases an existing design stays in force.
Int32 DigitalZoom::SetParameters(Real64 reqCenterFreq, Real64 reqSpan, Real64 reqRBW, WindowType window,
                                 Real64 windowParam) {
    if (m_origSpan == -1.0) Refuse();
    if (!(reqSpan > 0 && reqRBW > 0 && reqRBW <= reqSpan && reqCenterFreq >= 0) || !std::isfinite(reqSpan) ||
        !std::isfinite(reqCenterFreq) || !KnownWindow(window))
        Refuse();
    // Inside the source band, with a slack of 1e-6 in the frequency unit.
    if (!(reqCenterFreq - reqSpan / 2 + 1e-6 >= m_origCenterFreq - m_origSpan / 2 &&
          m_origCenterFreq + m_origSpan / 2 + 1e-6 >= reqCenterFreq + reqSpan / 2))
        return -1;
    // Stage count, lengths and transform depend on span, RBW and window but not on the centre, so
    // tuning within the source costs no new design.
    if (m_czt && reqSpan == m_reqSpan && reqRBW == m_reqRBW && window == m_windowType &&
        windowParam == m_windowParam) {
        m_reqCenterFreq = reqCenterFreq;  // only the shift of Apply changes
        return m_reqSize;
    }

    // The whole design is computed and checked before the object changes.
    std::unique_ptr<Window> win = WindowFactory::MakeWindow(window);
    const Real64 x = m_origSampFreq / reqSpan * 0.5;  // > 0.5: the span is inside the rate
    // Truncation keeps the rate at or above twice the span where halving is possible. A rate of 25
    // MHz and a span of 1 MHz give x = 12.5, log2 = 3.64, so 3 stages and 3.125 MHz.
    Int32 stages = static_cast<Int32>(MathUtils::LogB(x, 2.0));
    if (stages < 0) stages = 0;
    Real64 rate = m_origSampFreq / std::ldexp(1.0, stages);
    bool last = false;
    // One more halving is taken if the span still fills at most 0.8 of the new rate. In the
    // example 1 / 3.125 = 0.32 passes, and the rate ends at 1.5625 MHz. A request for the full
    // source span never takes it.
    if (reqSpan != m_origSpan && reqSpan / rate <= 0.4) {
        last = true;
        rate /= 2;
    }
    const Real64 factor = win->m_6dBBWParam;
    // The window length grows as the RBW shrinks, scaled by the bandwidth factor of the window
    // type and rounded to the nearest sample.
    const Real64 inLen = std::max(2.0, std::floor(rate / reqRBW * factor + 0.5));
    // At least 1001 points are produced however coarse the RBW is. A span of 1 MHz at 1 kHz gives
    // exactly 1001, at 300 Hz 3334.
    const Real64 outLen = std::max(1001.0, std::floor(reqSpan / reqRBW + 1.0));
    const Real64 int32Max = std::numeric_limits<Int32>::max();
    if (!(inLen <= int32Max) || !(outLen <= int32Max)) Refuse();
    const Int32 cztIn = static_cast<Int32>(inLen);
    const Int32 cztOut = static_cast<Int32>(outLen);
    // Inverse of the stage lengths of Decimator2: n -> 2 (n + (taps - 1) / 2).
    Int64 size = cztIn;
    // The last stage runs last, so it is undone first. With 1000 transform samples the sizes go
    // 2050, 4126, 8278, 16582 for the last stage and three ordinary ones.
    if (last) size = (size + 25) * 2;
    for (Int32 s = 0; s < stages; ++s) {
        size = (size + 13) * 2;
        // Tested at each doubling, so the 64-bit size cannot overflow however many stages there
        // are.
        if (size > std::numeric_limits<Int32>::max()) Refuse();
    }
    if (size > std::numeric_limits<Int32>::max()) Refuse();
    const Real32 fs = static_cast<Real32>(rate);
    // Apply moves the requested centre to zero frequency, so the transform runs from minus half
    // the span to plus half the span.
    const Real32 fStart = static_cast<Real32>(-reqSpan / 2);
    // cztOut points enclose cztOut - 1 steps. Apply derives binSpacing with the same
    // single-precision divisor, so keep the two expressions alike.
    const Real32 fStep = static_cast<Real32>(reqSpan / static_cast<Real64>(static_cast<Real32>(cztOut - 1)));
    auto czt = std::make_unique<ChirpZ>(cztIn, fs, cztOut, fStart, fStep, false);
    // The window must have the transform's input length, because Apply multiplies exactly that
    // many samples.
    win->SetParameters(cztIn, static_cast<Real32>(windowParam));

    m_win = std::move(win);
    m_czt = std::move(czt);
    m_numStages = stages;
    m_decimatedSampleRate = rate;
    m_useLastStage = last;
    m_cztInLen = cztIn;
    m_cztOutLen = cztOut;
    m_reqSize = static_cast<Int32>(size);
    m_windowType = window;
    m_windowParam = windowParam;
    m_reqCenterFreq = reqCenterFreq;
    m_reqSpan = reqSpan;
    m_reqRBW = reqRBW;
    ++m_designs;
    return m_reqSize;
}

// Filters and halves in one pass, keeping only outputs whose taps lie fully inside the input. For
// 27 taps h is 13, so 30 samples give (30 - 26 + 1) / 2 = 2 outputs.
void DigitalZoom::Decimator2(VecCplx32& dst, const VecCplx32& src, Int32 taps, const Real32* coefs) {
    if (coefs == nullptr || !(taps == halfBandFilterTaps || taps == halfBandLastFilterTaps)) Refuse();
    const Int32 h = (taps - 1) / 2;
    // In a half-band filter the side taps at even distances from the centre are zero. That leaves
    // (taps + 1) / 4 symmetric pairs, 7 for 27 taps.
    const Int32 K = (taps + 1) / 4;
    const Int32 n = src.GetSize();
    const Int32 q = (n - 2 * h + 1) / 2;
    if (n < 2 * h + 1 || q < 1) Refuse();
    // Polyphase halves E[m] = x[2m], O[m] = x[2m + 1]: each tap of the kernel is one load.
    const Int32 half = (n + 1) / 2;
    // One buffer holds both halves. Each gets (n + 1) / 2 places because E has one sample more
    // than O when n is odd.
    m_split.Resize(2 * half);
    Cplx32* E = m_split.GetPtr(0);
    Cplx32* O = E + half;
    const Cplx32* x = src.GetPtr(0);
    for (Int32 i = 0; i < n / 2; ++i) {
        E[i] = x[2 * i];
        O[i] = x[2 * i + 1];
    }
    if (n % 2 != 0) E[n / 2] = x[n - 1];
    if (&dst == &src) {
        VecCplx32 tmp(q);
        halfband::Filter(E, O, q, coefs, K, 1.0f, tmp.GetPtr(0));
        dst = tmp;
        return;
    }
    dst.Resize(q);
    halfband::Filter(E, O, q, coefs, K, 1.0f, dst.GetPtr(0));
}

// The stages alternate between m_buf1 and m_buf2, and inFirst tells which one holds the current
// data. Input is expected in m_buf1 and the result is returned there.
void DigitalZoom::Decimate(Int32 nStage) {
    if (nStage < 0) Refuse();
    bool inFirst = true;
    for (Int32 i = 0; i < nStage; ++i) {
        if (inFirst) Decimator2(m_buf2, m_buf1, halfBandFilterTaps, halfBandFilterCoefs);
        else Decimator2(m_buf1, m_buf2, halfBandFilterTaps, halfBandFilterCoefs);
        inFirst = !inFirst;
    }
    if (m_useLastStage) {
        if (inFirst) Decimator2(m_buf2, m_buf1, halfBandLastFilterTaps, halfBandLastFilterCoefs);
        else Decimator2(m_buf1, m_buf2, halfBandLastFilterTaps, halfBandLastFilterCoefs);
        inFirst = !inFirst;
    }
    // Needed only after an odd number of passes; three ordinary stages plus the last one end in
    // m_buf1 without a copy.
    if (!inFirst) m_buf1 = m_buf2;
}

void DigitalZoom::Apply(VecReal32& spectrum, Real64& binSpacing, const VecCplx32& dataBuf) {
    // The length must match exactly, since the stages would otherwise deliver a different number
    // of samples than the window and the transform were built for.
    if (!m_czt || !m_win || dataBuf.GetSize() != m_reqSize) Refuse();
    Real64 f = (m_origCenterFreq - m_reqCenterFreq) / m_origSampFreq;
    // A shift by a whole cycle per sample changes nothing, so a negative shift is wrapped into 0
    // to 1: (1000 - 1003) / 25 = -0.12 becomes 0.88.
    if (f < 0) f = f + 1;
    // The phase restarts at zero for each block, so no oscillator state passes between calls.
    Real64 phase = 0.0;
    DSPUtils::FreqShift(m_buf1, dataBuf, f, &phase);
    Decimate(m_numStages);
    DSPL_ASSERT(m_buf1.GetSize() == m_cztInLen);
    // The two buffers swap roles again: windowed samples go to m_buf2, and the transform
    // overwrites m_buf1 with the spectrum.
    m_win->Apply(m_buf2, m_buf1);
    m_czt->Apply(m_buf1, m_buf2);
    const Int32 n = m_buf1.GetSize();
    m_power.Resize(n);
    for (Int32 i = 0; i < n; ++i) m_power[i] = m_buf1[i].re * m_buf1[i].re + m_buf1[i].im * m_buf1[i].im;
    UnitConversion::PowerRatio2dB(spectrum, m_power);
    binSpacing = m_reqSpan / static_cast<Real64>(static_cast<Real32>(spectrum.GetSize() - 1));
}

// ---- self test -------------------------------------------------------------------------------

bool DigitalZoom::UnitTest(UnitTestRecorder& recorder) {
    const char* g = "DigitalZoom";
    auto zoom = std::make_unique<DigitalZoom>(1e9, 1e7, 2.5e7);
    const Int32 n = zoom->SetParameters(1.003e9, 1e6, 1000, WinBlackmanHarris, 0);
    if (n < 1) {
        recorder.AddTestRecord(g, "1-Compatility", false);
        return false;
    }
    // Five tones (the 1003.45 MHz one of amplitude 1 at bin 950) and noise about 66 dB down.
    const Real64 tones[5][2] = {{999e6, 0.5}, {995.999e6, 0.05}, {995.998e6, 0.0125}, {1002.56e6, 1}, {1003.45e6, 1}};
    VecCplx32 block(n);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (Int32 i = 0; i < n; ++i) {
        Real32 re = 0.0f, im = 0.0f;
        for (const auto& t : tones) {
            // The samples are relative to the source centre of 1 GHz, so each tone turns at its
            // offset from it.
            const Real64 a = 2.0 * 3.141592653589793 * (t[0] - 1e9) / 2.5e7 * i;
            re += static_cast<Real32>(t[1] * std::cos(a));
            im += static_cast<Real32>(t[1] * std::sin(a));
        }
        re += static_cast<Real32>((std::rand() - 1073741823) * 0.001 * 4.656613e-10);
        im += static_cast<Real32>((std::rand() - 1073741823) * 0.001 * 4.656613e-10);
        block[i] = Cplx32(re, im);
    }
    VecReal32 spectrum;
    Real64 binSpacing = 0.0;
    zoom->Apply(spectrum, binSpacing, block);
    Int32 index = static_cast<Int32>(950000 / binSpacing + 0.5);
    // The tone of amplitude 1 has power 1, which is 0 dB, and must be met within 0.1 dB. The index
    // test comes first so that an unexpected spacing cannot cause a read past the end.
    recorder.AddTestRecord(g, "1-Apply", index < spectrum.GetSize() && std::fabs(spectrum[index]) <= 0.1f);
    zoom.reset();

    auto second = std::make_unique<DigitalZoom>();
    second->SetSource(1e9, 1e7, 2.5e7);
    if (second->SetParameters(1.003e9, 1e6, 1000, WinBlackmanHarris, 0) < 1) {
        recorder.AddTestRecord(g, "2-Compatility", false);
        return false;
    }
    // Reuses the first block, so this also requires that a source set afterwards leads to the same
    // block length as one given to the constructor.
    second->Apply(spectrum, binSpacing, block);
    index = static_cast<Int32>(950000 / binSpacing + 0.5);
    recorder.AddTestRecord(g, "2-Apply", index < spectrum.GetSize() && std::fabs(spectrum[index]) <= 0.1f);
    return true;
}

}  // namespace DSPL
