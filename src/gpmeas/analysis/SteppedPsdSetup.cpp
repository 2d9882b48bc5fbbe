// SteppedSpectrum: processing set-up, detectors, plan figures, the plan dump, test signals.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/math/MathUtils.h"
#include "dspl/synth/WaveformGenerator.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/Window.h"
#include "dspl/utils/Utilities.h"
#include "gpmeas/analysis/QuasiPeakDetector.h"
#include "gpmeas/analysis/EMCDetectors.h"
#include "gpmeas/analysis/SteppedPsd.h"
#include "gpmeas/analysis/VideoBandwidth.h"

namespace DSPL {

namespace {

// Dump arming, shared by every engine: a plan with span gDumpInitInfoFreqs[0] directly
// followed by one with gDumpInitInfoFreqs[1] arms the dump; kDumpResetSpan disarms it.
std::atomic<Int32> gDumpInitInfoCntr{0};
// Span key of the latest plan from whichever engine ran last. DumpInitInfo needs it to tell
// "second span directly after the first" from "second span some plans later".
std::atomic<Int32> bDumpInitInfoPrevFreq{0};
// Whole Hz, compared after rounding: a span of 20.123456 MHz followed by one of 20.654321 MHz arms
// the dump.
constexpr Int32 gDumpInitInfoFreqs[2] = {20123456, 20654321};
constexpr Int32 kDumpResetSpan = 20987654;
constexpr const char* gDumpInitInfoFilename = "SSInitInfo.txt";

const char* DetectorName(DetectorType d) {
    switch (static_cast<Int32>(d)) {
        case 0: return "Average";
        case 1: return "+Peak";
        case 2: return "-Peak";
        case 3: return "+/-Peak";
        case 4: return "RMS";
        case 5: return "Sample";
        case 6: return "CISPRQuaisPeak";
        case 7: return "CISPRAvg";
        case 8: return "CISPR+Peak";
        case 9: return "dB-Average";
        default: return "???";
    }
}

// Works like DetectorName: the case numbers must follow the values of WindowType.
const char* WindowName(WindowType w) {
    switch (static_cast<Int32>(w)) {
        case 0: return "Rect";
        case 1: return "BlackmanHarris";
        case 2: return "Flattop";
        case 3: return "Hann";
        case 4: return "Gaussian";
        case 5: return "CISPR6dB";
        case 6: return "Mil6dB";
        case 7: return "Kaiser";
        case 8: return "Hamming";
        default: return "???";
    }
}

// Turns a failed allocation into the library's own exception type. Being noreturn, it can end a
// catch block without a return after it.
[[noreturn]] void ThrowAllocationError() {
    DSPL_THROW_MSG(DSPLErrorCode::MemoryAllocationError, "memory allocation error");
}

// Span in whole Hz for the arming comparison (spans beyond Int32 never match).
Int32 SpanKey(Real64 span) {
    const Real64 s = MathUtils::Round(span);
    // The negated comparison also catches NaN, which fails every ordering test. The 0 returned for
    // NaN, infinity and oversized spans equals none of the arming or reset spans.
    if (!(std::fabs(s) < static_cast<Real64>(std::numeric_limits<Int32>::max()))) return 0;
    return static_cast<Int32>(s);
}

}  // namespace

// Applies a finished plan to the objects that do the work. The window length and the chirp-Z
// sizes, rate and frequencies are read from members, so the plan must be computed before this is
// called.
void SteppedSpectrum::SetUpProcessing(Real64 i_CF, Real64 i_RBW, WindowType i_window, DetectorType i_detType,
                                      Int32 i_actualCISPRAcqNum) {
    m_win->SetParameters(m_winLength);
    try {
        // The transform object is kept from plan to plan and only given new parameters below,
        // while the work vectors are replaced each time, so nothing sized for an earlier plan
        // survives in them.
        if (!m_chirpZ) m_chirpZ = std::make_unique<ChirpZ>();
        m_work = std::make_unique<WorkVectors>();
    } catch (const std::bad_alloc&) {
        ThrowAllocationError();
    }
    m_chirpZ->SetParameters(m_cztInLen, m_cztSampleRate, m_cztOutLen, m_cztFreqStart, m_cztFreqStep, false);
    // This detector is built only for the CISPR 6 dB window, and only when the EMC detector is not
    // in use.
    if (!m_useEMCDetector && i_window == WinCISPR6dB) {
        // The old detector is released before the new one is built, so the two never occupy memory
        // together and a failed allocation leaves the pointer null.
        m_cdet.reset();
        try {
            m_cdet = std::make_unique<CISPRDetector>(i_CF);
        } catch (const std::bad_alloc&) {
            ThrowAllocationError();
        }
        CISPRDetector::SetDetector(i_detType);
        m_cdet->GetHWAcqParameters(m_numCISPRAcq, i_RBW);
        m_cdet->m_numTunings = TuningCount();
        m_cdet->AllocateQPStateVariableMem();
        // A non-zero count from the caller replaces the computed one. This has to follow
        // GetHWAcqParameters, which is handed the same member; 0 means "keep the computed count".
        if (i_actualCISPRAcqNum != 0) m_numCISPRAcq = i_actualCISPRAcqNum;
    }
}

// Passes the current plan to the EMC detector. The detector object outlives a single plan, so each
// setting that depends on the plan is written again here, including the ones that switch a feature
// off.
void SteppedSpectrum::SetUpEMCDetector(Real64 i_CF, Real64 i_RBW, WindowType i_window, Real64 i_VBW,
                                       Real64 i_acqSampleRate, DetectorType i_detType, Int32 i_actualCISPRAcqNum) {
    if (!m_emcdet) {
        try {
            m_emcdet = std::make_unique<EMCDetector>(i_CF, i_window);
        } catch (const std::bad_alloc&) {
            ThrowAllocationError();
        }
    }
    EMCDetector::SetDetector(i_detType);
    if (i_VBW > 0) {
        // The video-filtered record is longer than the RBW: its length is the acquisition time.
        m_emcdet->m_useFixedAcqTime = true;
        // Samples divided by samples per second gives seconds: 50,000 samples at 100 MHz make
        // 0.0005 s. The rate is a Real64, so this is not an integer division.
        m_emcdet->m_fixedAcqTime = m_samplesPerTuning / i_acqSampleRate;
    } else {
        // Written explicitly because a reused detector may still hold the fixed time of an earlier
        // plan that had a video filter.
        m_emcdet->m_useFixedAcqTime = false;
        m_emcdet->m_fixedAcqTime = 0.0;
    }
    Real64 tAcq = 0.0;
    m_emcdet->GetHWAcqParameters(tAcq, m_numEMCAcq, i_RBW, i_CF, m_emcMeasTime);
    m_emcdet->m_monitorDetType = m_emcMonitorDetType;
    m_emcdet->m_numTunings = TuningCount();
    m_emcdet->m_monitoring = m_emcMonitoring ? 1 : 0;
    // Both branches act on the detector: without the clear call, a kept object could stay in the
    // monitoring mode of an earlier plan.
    if (m_emcMonitoring) {
        m_emcdet->setupEMCMonitoringMode(i_RBW, i_CF);
    } else {
        m_emcdet->clearEMCMonitoringMode();
    }
    // As in SetUpProcessing, the caller's non-zero count wins and must be stored after the
    // computed one.
    if (i_actualCISPRAcqNum != 0) m_numEMCAcq = i_actualCISPRAcqNum;
}

// Does nothing until SetUpEMCDetector has created a detector.
void SteppedSpectrum::resetEMCMonitoringMode() {
    if (m_emcdet) m_emcdet->resetEMCMonitoringMode();
}

void SteppedSpectrum::GetUpsampleRate(Int32& traceUps, Int32& stitchUps) const {
    traceUps = m_traceUpsampleRate;
    stitchUps = m_stitchUpsampleRate;
}

// Bin spacing of a DFT over one RBW record, the reciprocal of the record's duration: 1000 samples
// at 100 MHz give 100 kHz.
Real64 SteppedSpectrum::GetDftBinBandwidthHz() const { return m_acqSampleRate / m_rbwLength; }

// Computed from the window on first use and then cached. A value of 0 or less means "not computed
// yet", so code that changes the window must also reset m_enbwBins, or the old bandwidth is
// returned. Needs an initialised engine and a window that has coefficients.
Real64 SteppedSpectrum::GetEquivalentNoiseBandwidthBins() {
    DSPL_ASSERT(m_win!=NULL && m_win->GetSize()>0);
    DSPL_ASSERT(m_bInitialized);
    if (m_enbwBins <= 0) m_enbwBins = static_cast<Real64>(m_win->GetENBW());
    return m_enbwBins;
}

Real64 SteppedSpectrum::GetEquivalentNoiseBandwidthHz() {
    return GetEquivalentNoiseBandwidthBins() * GetDftBinBandwidthHz();
}

// The dB to add to a marker reading to refer noise to a 1 Hz bandwidth. An equivalent noise
// bandwidth of 1000 Hz gives -30 dB.
Real64 SteppedSpectrum::GetNoiseMarkerCorrection() { return -10.0 * MathUtils::Log10(GetEquivalentNoiseBandwidthHz()); }

// Scale for a sum of point powers. Points closer together than the noise bandwidth count the same
// noise several times: with 100 Hz spacing and a 400 Hz noise bandwidth the factor is 0.25.
Real64 SteppedSpectrum::GetIntegratedPowerCorrectionFactor(Real64 freqPointSpacingHz) {
    DSPL_ASSERT(freqPointSpacingHz > 0);
    return freqPointSpacingHz / GetEquivalentNoiseBandwidthHz();
}

Real64 SteppedSpectrum::GetIntegratedPowerCorrectionFactor(bool traceSpacing) {
    // N points enclose N - 1 intervals: a 1 MHz span with 1001 points has 1 kHz spacing. The trace
    // must have at least two points.
    Real64 spacing = m_span / (m_tracePnts - 1);
    // Without trace spacing, the finer grid before reduction to trace points is meant: 1 kHz with
    // upsampling rates 2 and 5 becomes 100 Hz. The cast makes the product a Real64, so it cannot
    // overflow Int32.
    if (!traceSpacing) spacing /= static_cast<Real64>(m_traceUpsampleRate) * m_stitchUpsampleRate;
    return GetIntegratedPowerCorrectionFactor(spacing);
}

// Returns a copy, so the caller's figures stay as they were when the engine is planned again.
SteppedSpectrum::PlanFigures SteppedSpectrum::GetPlanFigures() const {
    PlanFigures f{};
    f.nTuning = TuningCount();
    f.spanPerTuning = m_spanPerTuning;
    f.tracePntsPerTuning = m_tracePntsPerTuning;
    f.traceUpsampleRate = m_traceUpsampleRate;
    f.stitchUpsampleRate = m_stitchUpsampleRate;
    f.rbwLength = m_rbwLength;
    f.samplesPerTuning = m_samplesPerTuning;
    f.winLength = m_winLength;
    f.cztInLen = m_cztInLen;
    f.cztOutLen = m_cztOutLen;
    f.cztOutLenNotLast = m_cztOutLenNotLast;
    f.cztSampleRate = m_cztSampleRate;
    f.cztFreqStart = m_cztFreqStart;
    f.cztFreqStep = m_cztFreqStep;
    f.rbwActual = m_rbwActual;
    f.rbwFactor = m_rbwFactor;
    f.compress = m_compress;
    f.videoFilter = m_videoFilter;
    f.searchTuningPlan = m_searchTuningPlan;
    f.initialized = m_bInitialized;
    return f;
}

// Decides whether this plan is dumped and returns 1 only if the file was written. Two switches
// count: the arming counter shared by all engines, and this engine's own m_dumpInitInfo, which
// asks for a dump even when the counter is not armed. The reset span clears both, but the flag
// only in the engine that sees it.
Int32 SteppedSpectrum::DumpInitInfo() {
    const Int32 s = SpanKey(m_span);
    if (s == kDumpResetSpan) {
        m_dumpInitInfo = false;
        gDumpInitInfoCntr = 0;
        bDumpInitInfoPrevFreq = kDumpResetSpan;
        return 0;
    }
    // The counter is the number of arming spans matched so far: 0 waits for the first, 1 for the
    // second, 2 is armed. It also indexes gDumpInitInfoFreqs, so the test for 2 must come before
    // the array is read.
    const Int32 counter = gDumpInitInfoCntr.load();
    bool write = false;
    if (counter >= 2) {
        bDumpInitInfoPrevFreq = s;
        write = true;
    } else if (s != gDumpInitInfoFreqs[counter]) {
        // A span that does not match leaves the counter alone and is only remembered. With the
        // counter at 1, repeating the first span therefore still allows the second to arm the
        // dump.
        bDumpInitInfoPrevFreq = s;
        write = m_dumpInitInfo;
    } else if (counter == 1 && bDumpInitInfoPrevFreq.load() != gDumpInitInfoFreqs[0]) {
        // The second magic span counts only directly after the first.
        gDumpInitInfoCntr = 0;
        // Example: first span, some other span, second span. The counter is still 1 here but the
        // remembered span is the other one, so the sequence starts again from 0.
        bDumpInitInfoPrevFreq = s;
        write = m_dumpInitInfo;
    } else {
        bDumpInitInfoPrevFreq = s;
        gDumpInitInfoCntr = counter + 1;
        // The plan that completes the pair is dumped itself, not just the ones after it.
        write = m_dumpInitInfo || counter + 1 == 2;
    }
    return write ? WriteInitInfo() : 0;
}

Int32 SteppedSpectrum::WriteInitInfo() {
    // An engineering dump rewritten at every plan: replaced whole, without syncs.
    FileSave save(EngineeringDir::PathFor(gDumpInitInfoFilename), {.durability = SaveDurability::kScratch});
    std::FILE* f = save.Stream();
    // With no stream to write to, the plan simply goes undumped; the result 0 is the only sign of
    // it.
    if (f == nullptr) return 0;
    char stamp[Utilities::TimeStampSize] = {};
    Utilities::TimeStamp(stamp);
    // Called from outside a plan (public member), the window may have no coefficients yet.
    const bool haveWindow = m_bInitialized && m_win && m_win->GetSize() > 0;
    // The getter asserts on an uninitialised engine or an empty window, so the dump prints 0 in
    // that case.
    const Real64 enbwBins = haveWindow ? GetEquivalentNoiseBandwidthBins() : 0.0;
    std::fprintf(f, "SteppedSpectrum Init Info: (id=%i exist=%i ctor=%i)\n", m_id, GetExistCount(), GetConstructCount());
    std::fprintf(f, "%s\n", stamp);
    std::fprintf(f, "Inputs---\nCF    :  %12.6lf MHz\nSpan  :  %12.6lf MHz\nRBW   :  %12.3lf kHz\nVBW   :  %12.3lf kHz\n",
                 m_CF / 1e6, m_span / 1e6, m_RBW / 1e3, m_VBW / 1e3);
    std::fprintf(f, "Window   :  (%i) = %s \n", static_cast<Int32>(m_windowType), WindowName(m_windowType));
    std::fprintf(f, "Detector :  (%i) = %s \n", static_cast<Int32>(m_detType), DetectorName(m_detType));
    std::fprintf(f,
                 "AcqSpan  :  %12.6lf MHz\nAcqSR    :  %12.6lf Msps\nNTracePts:  %12i pts\nActualSPT:  %12i sa\n"
                 "NCscAc   :  %12i acq\n",
                 m_acqSpan / 1e6, m_acqSampleRate / 1e6, m_tracePnts, m_actualSamplesPerTune, m_actualCISPRAcqNum);
    std::fprintf(f,
                 "\nWorking vars---\nRBWfactor:  %12.5lf bins\nENBWfactr:  %12.5lf bins\nRBWlength:  %12i sa\n"
                 "RBWactual:  %12.3lf kHz\nENBWactua:  %12.3lf kHz\nVBWactual:  %12.3lf kHz\n",
                 m_rbwFactor, enbwBins, m_rbwLength, m_rbwActual / 1e3, enbwBins * GetDftBinBandwidthHz() / 1e3,
                 m_vbwActual / 1e3);
    std::fprintf(f,
                 "Span/Tune:  %12.6lf MHz\nSamp/Tune:  %12i sa\nPnts/Tune:  %12i pts\nTraceUps :  %12i\n"
                 "StitchUps:  %12i\nWinLength:  %12i pts\n",
                 m_spanPerTuning / 1e6, m_samplesPerTuning, m_tracePntsPerTuning, m_traceUpsampleRate,
                 m_stitchUpsampleRate, m_winLength);
    std::fprintf(f, "CZT-Nin  :  %12i pts\nCZT-Mout :  %12i pts (NLS:%i)\nCZT-Fstar:  %12.6lf MHz\nCZT-Fstep:  %12.6lf MHz\n",
                 m_cztInLen, m_cztOutLen, m_cztOutLenNotLast, m_cztFreqStart / 1e6, m_cztFreqStep / 1e6);
    std::fprintf(f, "Compress :  %s\nVidFilter:  %s\n", m_compress ? "ON" : "OFF", m_videoFilter ? "ON" : "OFF");
    const Int32 nTuning = TuningCount();
    std::fprintf(f, "\nOutputs--- (Nsteps = %i)\n", nTuning);
    std::fprintf(f, "Acq  TuneFreq(MHz) TuneSpan(MHz) TuneSamp(Pts) TuneTraces(Pts)\n");
    // The four per-tuning vectors must hold at least TuningCount() entries. Acquisitions are
    // numbered from 1 in the text but indexed from 0.
    for (Int32 i = 0; i < nTuning; ++i) {
        std::fprintf(f, "%-3i: %12.6lf  %12.6lf  %12i  %12i\n", i + 1, m_tuningFreq[i] / 1e6, m_tuningSpan[i] / 1e6,
                     m_tuningSamples[i], m_tuningTracePnts[i]);
    }
    // Commit comes after the last print, and 1 is reported only when the replacement succeeded.
    return save.Commit() == ReplaceFileResult::kOk ? 1 : 0;
}

// Unit-amplitude complex tone; freq is in cycles per sample, so 0.25 steps through 1, j, -1, -j.
// The phase is computed from the index in double precision instead of being accumulated, which
// keeps rounding errors from building up over long records.
void SteppedSpectrum::GenCW(VecCplx32& dst, Real64 freq, Int32 len) {
    DSPL_ASSERT(len>=0);
    dst.Resize(len);
    const Real64 w = 2.0 * M_PI * freq;
    for (Int32 i = 0; i < len; ++i) {
        const Real64 phase = w * i;
        dst[i] = Cplx32(static_cast<Real32>(std::cos(phase)), static_cast<Real32>(std::sin(phase)));
    }
}

// Complex test noise with both parts uniform between -0.5 and 0.5. Each part has variance 1/12, so
// the mean power is about 1/6, not 1.
void SteppedSpectrum::GenNoise(VecCplx32& dst, Int32 len) {
    VecReal32 re;
    VecReal32 im;
    // Set afresh in each call; no seed is carried from one call to the next.
    UInt32 seed = 0;
    WaveformGenerator::RandUniform(re, len, -0.5f, 0.5f, seed);
    WaveformGenerator::RandUniform(im, len, -0.5f, 0.5f, seed);
    dst.Import(re, im);
}

}  // namespace DSPL
