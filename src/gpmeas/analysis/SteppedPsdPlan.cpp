// SteppedSpectrum: construction, Init and the tuning plan.

#include <cmath>
#include <limits>
#include <new>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/math/MathUtils.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/Window.h"
#include "gpmeas/analysis/QuasiPeakDetector.h"
#include "gpmeas/analysis/EMCDetectors.h"
#include "gpmeas/analysis/SteppedPsd.h"
#include "gpmeas/analysis/VideoBandwidth.h"

namespace DSPL {

// Plans how a span is covered by IQ acquisitions and stores the result for the processing. Init
// compares its inputs with the stored ones and either reuses the plan, shifts its tunings, or
// tears it down and rebuilds it. A rebuild runs in a fixed order: the window gives m_rbwFactor,
// the trace point planning gives m_spanPerTuning and m_tracePntsPerTuning, the single or
// multi-tuning planner turns these into sample counts and chirp-z lengths, and PlanOutputTraces
// derives the output counts. The inputs are stored only after these steps succeed, so a plan that
// throws is never mistaken for a finished one.
std::atomic<Int32> SteppedSpectrum::m_ExistCount{0};
std::atomic<Int32> SteppedSpectrum::m_ConstructCount{0};

namespace {

// A planned length or count as Int32. Settings whose plan needs more (an RBW far too small for
// the sample rate, say) are refused as invalid input rather than wrapped.
Int32 PlannedLength(Real64 value) {
    // The test is written as a negated range so that NaN, which fails both comparisons, is refused
    // along with negative and too large values.
    if (!(value >= 0.0 && value <= static_cast<Real64>(std::numeric_limits<Int32>::max()))) {
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    }
    // The cast drops any fraction, so callers round, floor or ceil first; 2147483647 is the
    // largest value that passes.
    return static_cast<Int32>(value);
}

}  // namespace

// The zero m_span cannot equal a valid i_span, so the first Init makes a full plan. m_id takes the
// incremented construct count, so the first engine gets 1 and ids are not reused when engines are
// destroyed, whereas m_ExistCount falls again in the destructor.
SteppedSpectrum::SteppedSpectrum()
    : m_useEMCDetector(false),
      m_emcMonitoring(false),
      m_emcMonitorDetType(0),
      m_Apply1OutIsMagSqr(false),
      m_powerUnit(PowerUnit_dB),
      m_emcMeasTime(-1.0),
      m_dumpInitInfo(false),
      m_span(0.0),
      m_CF(0.0),
      m_RBW(0.0),
      m_VBW(0.0),
      m_windowType(static_cast<WindowType>(16)),
      m_detType(DetPlusPeak),
      m_tracePnts(0),
      m_acqSpan(0.0),
      m_acqSampleRate(0.0),
      m_actualSamplesPerTune(0),
      m_actualCISPRAcqNum(0),
      m_searchTuningPlan(false),
      m_rbwActual(0.0),
      m_vbwActual(0.0),
      m_bInitialized(false),
      m_rbwFactor(0.0),
      m_enbwBins(-1.0),
      m_spanPerTuning(0.0),
      m_tracePntsPerTuning(0),
      m_traceUpsampleRate(1),
      m_stitchUpsampleRate(1),
      m_compress(false),
      m_videoFilter(false),
      m_rbwLength(0),
      m_samplesPerTuning(0),
      m_winLength(0),
      m_cztInLen(0),
      m_cztOutLen(0),
      m_cztOutLenNotLast(0),
      m_cztSampleRate(0.0),
      m_cztFreqStart(0.0),
      m_cztFreqStep(0.0),
      m_numCISPRAcq(0),
      m_numEMCAcq(0),
      m_compressFactor(1),
      m_prevTuningIdx(-1),
      m_id(++m_ConstructCount) {
    ++m_ExistCount;
}

// Defined here, where the helper classes are complete types: the header only forward-declares
// them, and the unique_ptr members need the full definitions to delete them.
SteppedSpectrum::~SteppedSpectrum() { --m_ExistCount; }

// Depends on the argument alone, so it can be asked before any Init.
bool SteppedSpectrum::IsCISPRDetector(DetectorType detType) {
    return detType == DetCISPRQuasiPeak || detType == DetCISPRAvg || detType == DetCISPRPlusPeak ||
           detType == DetCISPRRmsAvg;
}

// Returns the engine to an unplanned state before a rebuild. The planners raise the two upsample
// rates only when needed, so they must start from 1 here or a rate from the previous plan would
// survive. m_emcdet is kept, and a m_Apply1OutIsMagSqr set before a full plan is lost.
void SteppedSpectrum::TearDown() {
    m_bInitialized = false;
    m_win.reset();
    m_chirpZ.reset();
    m_cdet.reset();
    m_vbw.reset();
    m_work.reset();
    m_tuningFreq.Resize(0);
    m_tuningSpan.Resize(0);
    m_tuningSamples.Resize(0);
    m_tuningTracePnts.Resize(0);
    m_tuningTraces.Resize(0);
    // No valid span is negative, so if the rebuild throws, the next Init cannot match the stored
    // inputs and plans again.
    m_span = -1.0;
    m_traceUpsampleRate = 1;
    m_stitchUpsampleRate = 1;
    m_enbwBins = -1.0;
    m_compress = false;
    m_videoFilter = false;
    m_Apply1OutIsMagSqr = false;
}

// Must run before either planner, because CalcTimeDomainParams derives the RBW length from
// m_rbwFactor. A thrown bad_alloc and a null result both end in the same DSPLException.
void SteppedSpectrum::MakeWindow(WindowType type, Real64 cf) {
    try {
        m_win = WindowFactory::MakeWindow(type);
    } catch (const std::bad_alloc&) {
        m_win.reset();
    }
    if (!m_win) DSPL_THROW_MSG(DSPLErrorCode::MemoryAllocationError, "memory allocation error");
    // The CISPR band of the centre frequency chooses the bandwidth factor.
    if (type == WinCISPR6dB) m_win->Set6dBBWParam(cf);
    // Read after Set6dBBWParam, so that the factor for the band of cf is the one picked up.
    m_rbwFactor = static_cast<Real64>(m_win->m_6dBBWParam);
}

void SteppedSpectrum::StoreInputs(Real64 i_span, Real64 i_CF, Real64 i_RBW, WindowType i_window, Int32 i_tracePnts,
                                  Real64 i_acqSpan, Real64 i_acqSampleRate, Int32 i_actualSamplesPerTune,
                                  DetectorType i_detType, Real64 i_VBW, Int32 i_actualCISPRAcqNum,
                                  bool i_searchTuningPlan) {
    m_span = i_span;
    m_CF = i_CF;
    m_RBW = i_RBW;
    m_windowType = i_window;
    m_tracePnts = i_tracePnts;
    m_acqSpan = i_acqSpan;
    m_acqSampleRate = i_acqSampleRate;
    m_actualSamplesPerTune = i_actualSamplesPerTune;
    m_detType = i_detType;
    m_VBW = i_VBW;
    m_actualCISPRAcqNum = i_actualCISPRAcqNum;
    m_searchTuningPlan = i_searchTuningPlan;
}

void SteppedSpectrum::Init(VecReal64& o_tuningFreq, VecReal64& o_tuningSpan, VecInt32& o_tuningSamples,
                           VecInt32& o_tuningTraces, Real64& o_rbwActual, Real64& o_vbwActual, Real64 i_span,
                           Real64 i_CF, Real64 i_RBW, WindowType i_window, Int32 i_tracePnts, Real64 i_acqSpan,
                           Real64 i_acqSampleRate, Int32 i_actualSamplesPerTune, DetectorType i_detType,
                           bool i_planOnly, Real64 i_VBW, Int32 i_actualCISPRAcqNum, bool i_searchTuningPlan) {
    DSPL_ASSERT(i_span > 0);
    DSPL_ASSERT(i_RBW > 0);
    DSPL_ASSERT(i_tracePnts > 1);
    DSPL_ASSERT(i_acqSpan > 0);
    DSPL_ASSERT(i_acqSampleRate > 0);
    DSPL_ASSERT(i_acqSpan < i_acqSampleRate);
    DSPL_ASSERT(i_actualSamplesPerTune == 0 || i_actualSamplesPerTune > 2);
    DSPL_ASSERT(i_VBW >= 0);
    DSPL_ASSERT(i_actualCISPRAcqNum >= 0);

    // The measurement calls Init before every sweep: unchanged inputs cost nothing, a new
    // centre alone only shifts the tunings (except for the CISPR window, whose bandwidth factor
    // follows the centre's band). The plan flag is not among the compared inputs: a plan made
    // with one flag is kept when only the flag changes.
    const bool sameInputs = i_span == m_span && i_RBW == m_RBW && i_window == m_windowType &&
                            i_tracePnts == m_tracePnts && i_acqSpan == m_acqSpan &&
                            i_acqSampleRate == m_acqSampleRate && i_actualSamplesPerTune == m_actualSamplesPerTune &&
                            i_detType == m_detType && i_VBW == m_VBW && i_actualCISPRAcqNum == m_actualCISPRAcqNum;
    // Stays true for any changed input, for a new centre with the CISPR window, and when
    // processing is wanted but the stored plan was made plan-only.
    bool fullPlan = true;
    if (sameInputs) {
        if (i_CF == m_CF) {
            // A plan-only call accepts any stored plan; a processing call also needs the set-up
            // that m_bInitialized records.
            fullPlan = !(i_planOnly || m_bInitialized);
        } else if ((i_planOnly || m_bInitialized) && m_windowType != WinCISPR6dB) {
            if (TuningCount() == 1) {
                m_tuningFreq[0] = i_CF;
            } else {
                // Each tuning moves by the same difference, so the spacing and the trace counts
                // stay valid. The chirp-z start and step are offsets from the tuning centre and
                // need no change.
                m_tuningFreq.Add(i_CF - m_CF);
            }
            m_CF = i_CF;
            if (!i_planOnly && m_bInitialized) DumpInitInfo();
            fullPlan = false;
        }
    }

    if (fullPlan) {
        TearDown();
        MakeWindow(i_window, i_CF);
        // Equal spans still fit in one tuning.
        if (i_acqSpan >= i_span) {
            PlanSingleTuning(i_span, i_CF, i_tracePnts, i_acqSpan, i_acqSampleRate, i_RBW, i_VBW, i_detType,
                             i_actualSamplesPerTune, i_planOnly);
        } else {
            // Must come before PlanMultiTuning, which reads the m_spanPerTuning and
            // m_tracePntsPerTuning set here. The returned count is i_tracePnts times
            // m_stitchUpsampleRate.
            const Int32 stitched = PlanTracePointsPerTuning(i_span, i_tracePnts, i_acqSpan, i_searchTuningPlan);
            PlanMultiTuning(i_span, i_CF, stitched, i_acqSpan, i_acqSampleRate, i_RBW, i_VBW, i_detType,
                            i_actualSamplesPerTune, i_planOnly);
        }
        PlanOutputTraces();
        DSPL_ASSERT(m_spanPerTuning <= i_acqSpan);
        if (!i_planOnly) SetUpProcessing(i_CF, i_RBW, i_window, i_detType, i_actualCISPRAcqNum);
        StoreInputs(i_span, i_CF, i_RBW, i_window, i_tracePnts, i_acqSpan, i_acqSampleRate, i_actualSamplesPerTune,
                    i_detType, i_VBW, i_actualCISPRAcqNum, i_searchTuningPlan);
        if (!i_planOnly) {
            // Set only once the processing set-up has returned, so an exception there leaves the
            // engine marked as not initialised.
            m_bInitialized = true;
            DumpInitInfo();
        }
    }

    // Outside the full-plan branch, because m_useEMCDetector is not among the compared inputs:
    // switching it on takes effect at the next processing Init even if the plan is reused.
    if (m_useEMCDetector && !i_planOnly) {
        SetUpEMCDetector(i_CF, i_RBW, i_window, i_VBW, i_acqSampleRate, i_detType, i_actualCISPRAcqNum);
    }

    o_tuningFreq = m_tuningFreq;
    o_tuningSpan = m_tuningSpan;
    o_tuningSamples = m_tuningSamples;
    o_tuningTraces = m_tuningTraces;
    DSPL_ASSERT(o_tuningFreq.GetSize()==o_tuningSpan.GetSize() && o_tuningFreq.GetSize()==o_tuningSamples.GetSize() && o_tuningFreq.GetSize()==o_tuningTraces.GetSize());
    o_rbwActual = m_rbwActual;
    o_vbwActual = m_vbwActual;
}

// Chooses the RBW length first, then the samples per tuning, then lets a given record length
// override them. With factor 1.5, RBW 10 kHz and 1 MHz sample rate, the RBW length is 1.5 / 10000
// * 1000000 = 150 samples. Both planners call it before using m_rbwLength or m_samplesPerTuning.
void SteppedSpectrum::CalcTimeDomainParams(Real64 rbw, Real64 vbw, DetectorType detType, Int32 actualSamplesPerTune,
                                           Real64 acqSampleRate, bool planOnly) {
    m_compress = false;
    m_videoFilter = false;
    m_vbwActual = 0.0;
    m_rbwLength = PlannedLength(MathUtils::Round(m_rbwFactor / rbw * acqSampleRate));
    m_samplesPerTuning = m_rbwLength;

    if (vbw > 0) {
        if (!m_vbw) {
            try {
                m_vbw = std::make_unique<VideoBandwidth>();
            } catch (const std::bad_alloc&) {
                DSPL_THROW_MSG(DSPLErrorCode::MemoryAllocationError, "memory allocation error");
            }
        }
        const Int32 n = detType == DetDBAverage ? m_vbw->GetSamplesLog(vbw / rbw, m_rbwLength)
                                                : m_vbw->GetSamples(vbw / rbw, m_rbwLength);
        // The video filter is needed only if the VBW asks for more samples than one RBW length;
        // otherwise the RBW length already suffices.
        if (n > m_samplesPerTuning) {
            m_samplesPerTuning = n;
            m_videoFilter = true;
        }
    }

    const Int32 spt = actualSamplesPerTune;
    if (spt != 0) {
        const Int32 c = m_samplesPerTuning;
        // A plan-only call takes the given count as it is and leaves the RBW length and the mode
        // flags alone, even if the count is shorter than one RBW length.
        if (spt == c || planOnly) {
            m_samplesPerTuning = spt;
        } else if (spt > c) {
            // More samples than the RBW (and VBW) need: several RBW segments per record, kept
            // apart for the detector (no VBW) or averaged (VBW).
            if (vbw == 0.0) {
                m_compress = true;
                m_videoFilter = false;
            } else {
                m_compress = false;
                m_videoFilter = true;
            }
            m_samplesPerTuning = spt;
        } else if (spt > m_rbwLength) {
            // Reached only when the VBW raised the need above the RBW length. With an RBW length
            // of 150 and a VBW need of 400, a record of 300 keeps the RBW and filters over the 300
            // samples there are.
            if (vbw > 0) m_videoFilter = true;
            m_samplesPerTuning = spt;
        } else {
            // Fewer samples than one RBW length: the record sets the RBW.
            m_rbwLength = spt;
            m_videoFilter = false;
            m_samplesPerTuning = spt;
        }
    }
    // A window needs two points: an RBW this close to the sample rate cannot be planned.
    if (m_rbwLength < 2) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    // Recomputed from the whole-number length, so it can differ from the request: factor 1.5, RBW
    // 400 kHz and 1 MHz give 3.75, rounded to 4 samples, hence 375 kHz.
    m_rbwActual = m_rbwFactor / m_rbwLength * acqSampleRate;
}

void SteppedSpectrum::PlanSingleTuning(Real64 i_span, Real64 i_CF, Int32 i_tracePnts, Real64 i_acqSpan,
                                       Real64 i_acqSampleRate, Real64 i_RBW, Real64 i_VBW, DetectorType i_detType,
                                       Int32 i_actualSamplesPerTune, bool i_planOnly) {
    m_tuningFreq.Resize(1);
    m_tuningSpan.Resize(1);
    m_tuningSamples.Resize(1);
    m_tuningTracePnts.Resize(1);
    m_tuningTraces.Resize(1);
    m_spanPerTuning = i_span;
    m_tracePntsPerTuning = i_tracePnts;
    CalcTimeDomainParams(i_RBW, i_VBW, i_detType, i_actualSamplesPerTune, i_acqSampleRate, i_planOnly);
    m_tuningFreq[0] = i_CF;
    m_tuningSpan[0] = i_acqSpan;
    m_tuningTracePnts[0] = i_tracePnts;
    m_tuningSamples[0] = m_samplesPerTuning;
    m_tuningTraces[0] = 0;
    m_winLength = m_rbwLength;

    // Counts the points needed to step the span at sample rate / RBW length. For a 1 MHz span, 2
    // MHz rate and length 2000 that is 1001; with 501 trace points the upsample rate becomes 2 and
    // the chirp-z yields 1002 points.
    const Real64 bins = std::ceil(i_span / (i_acqSampleRate / m_rbwLength)) + 1;
    if (bins > i_tracePnts) m_traceUpsampleRate = PlannedLength(std::ceil(bins / i_tracePnts));
    m_cztInLen = m_rbwLength;
    m_cztSampleRate = i_acqSampleRate;
    m_cztOutLen = PlannedLength(static_cast<Real64>(i_tracePnts) * m_traceUpsampleRate);
    m_cztOutLenNotLast = m_cztOutLen;
    m_cztFreqStep = (i_span / (i_tracePnts - 1)) / m_traceUpsampleRate;
    // Starts half a group early so that each group of upsampled points is centred on its trace
    // point. In the example the step is 1000 Hz and the start -500500 Hz, so the first pair,
    // -500500 and -499500, straddles -500000.
    m_cztFreqStart = -i_span / 2 - (m_traceUpsampleRate - 1) * m_cztFreqStep / 2;
}

Int32 SteppedSpectrum::PlanTracePointsPerTuning(Real64 i_span, Int32 i_tracePnts, Real64 i_acqSpan,
                                                bool i_searchTuningPlan) {
    // An odd count puts the centre frequency on a trace point and lets PlanMultiTuning split the
    // end points evenly.
    DSPL_ASSERT((i_tracePnts % 2) == 1);
    const auto oddUp = [](Int32 v) { return (v % 2 == 0) ? v + 1 : v; };
    const auto oddDown = [](Int32 v) { return (v % 2 == 0) ? v - 1 : v; };
    Int32 stitched = i_tracePnts;

    if (!i_searchTuningPlan) {
        Real64 l = i_span / (i_tracePnts - 1);
        m_tracePntsPerTuning = PlannedLength(std::floor(i_acqSpan / l) + 1);
        if (m_tracePntsPerTuning <= 6) {
            // Too few trace points per acquisition to stitch: upsample the stitched trace.
            const Int32 tuneMinPoints = 7;
            const Real64 need = std::ceil(i_span / (i_acqSpan / 6)) + 1;
            // An odd rate times an odd trace count keeps the stitched count odd. For a 10 MHz
            // span, 101 points and 300 kHz acquisitions, need is 201, the rate 2 becomes 3, and
            // 303 stitched points give 10 per tuning, lowered to 9 below.
            m_stitchUpsampleRate = oddUp(PlannedLength(std::ceil(need / i_tracePnts)));
            stitched = PlannedLength(static_cast<Real64>(m_stitchUpsampleRate) * i_tracePnts);
            l = i_span / (stitched - 1);
            m_tracePntsPerTuning = PlannedLength(std::floor(i_acqSpan / l) + 1);
            DSPL_ASSERT(m_tracePntsPerTuning >= tuneMinPoints);
        }
        // With an odd count half a tuning span is a whole number of point steps, so neighbouring
        // tunings meet on the same frequency grid. Rounding down keeps the tuning span within the
        // acquisition span.
        m_tracePntsPerTuning = oddDown(m_tracePntsPerTuning);
        m_spanPerTuning = (m_tracePntsPerTuning - 1) * l;
        return stitched;
    }

    // Searching plan: of the candidate minimum point counts 101, 99, ..., 7 keep the one whose
    // tunings cover the widest span with the fewest points.
    Real64 bestSpan = 0.0;
    Int32 bestPoints = 10000000;
    const Real64 l0 = i_span / (i_tracePnts - 1);
    for (Int32 minNumTunePoints = 101; minNumTunePoints >= 7; minNumTunePoints -= 2) {
        Int32 tracePointsPerTuning = PlannedLength(std::floor(i_acqSpan / l0) + 1);
        Int32 upsample = 1;
        Int32 points = i_tracePnts;
        Real64 l = l0;
        bool last = true;
        if (tracePointsPerTuning < minNumTunePoints) {
            const Real64 need = std::ceil(i_span / (i_acqSpan / (minNumTunePoints - 1))) + 1;
            upsample = oddUp(PlannedLength(std::ceil(need / i_tracePnts)));
            points = PlannedLength(static_cast<Real64>(upsample) * i_tracePnts);
            l = i_span / (points - 1);
            tracePointsPerTuning = PlannedLength(std::floor(i_acqSpan / l) + 1);
            DSPL_ASSERT(tracePointsPerTuning >= minNumTunePoints);
            last = false;
        }
        tracePointsPerTuning = oddDown(tracePointsPerTuning);
        DSPL_ASSERT(tracePointsPerTuning> 1);
        const Real64 candidateSpan = (tracePointsPerTuning - 1) * l;
        // A later candidate must be at least as wide and also have fewer points; fewer points with
        // a narrower span are rejected. The first candidate normally wins by default because
        // bestPoints starts so large.
        if (candidateSpan >= bestSpan && tracePointsPerTuning < bestPoints) {
            bestSpan = candidateSpan;
            bestPoints = tracePointsPerTuning;
            m_tracePntsPerTuning = tracePointsPerTuning;
            m_stitchUpsampleRate = upsample;
            stitched = points;
        }
        // Without upsampling the result no longer depends on the minimum, so smaller minima would
        // only repeat it.
        if (last) break;
    }
    m_spanPerTuning = bestSpan;
    return stitched;
}

void SteppedSpectrum::PlanMultiTuning(Real64 i_span, Real64 i_CF, Int32 stitchedPnts, Real64 i_acqSpan,
                                      Real64 i_acqSampleRate, Real64 i_RBW, Real64 i_VBW, DetectorType i_detType,
                                      Int32 i_actualSamplesPerTune, bool i_planOnly) {
    const Real64 S = m_spanPerTuning;
    const Int64 M = m_tracePntsPerTuning;
    // ceil((span - S) / 2S), with span = (T - 1) l and S = (M - 1) l counted in points, so that
    // a span of exactly an odd number of tuning spans cannot round up to two tunings more.
    DSPL_ASSERT(stitchedPnts > M && M > 1);
    const Int64 pointsBeyond = stitchedPnts - M;
    const Int64 pointsPerPair = 2 * (M - 1);
    // Integer ceiling. With 1001 stitched points and 101 per tuning, (900 + 199) / 200 gives 5
    // tunings on each side of the centre, 11 in all.
    const Int32 half = PlannedLength(static_cast<Real64>((pointsBeyond + pointsPerPair - 1) / pointsPerPair));
    const Int32 nTuning = PlannedLength(2.0 * half + 1);
    DSPL_ASSERT(nTuning > 2);
    m_tuningFreq.Resize(nTuning);
    m_tuningFreq.SetZero();
    m_tuningSpan.Resize(nTuning);
    m_tuningSpan.SetZero();
    m_tuningSamples.Resize(nTuning);
    m_tuningSamples.SetZero();
    m_tuningTracePnts.Resize(nTuning);
    m_tuningTracePnts.SetZero();
    m_tuningTraces.Resize(nTuning);
    m_tuningTraces.SetZero();
    CalcTimeDomainParams(i_RBW, i_VBW, i_detType, i_actualSamplesPerTune, i_acqSampleRate, i_planOnly);

    // The inner tunings give M - 1 points each, as their last point is the next one's first; the
    // two ends share the rest. In the example (1001 - 100 * 9 - 1) / 2 = 50, so 50 + 900 + 51 =
    // 1001. The division is exact because the stitched count and M are odd.
    const Int64 first = (static_cast<Int64>(stitchedPnts) - (M - 1) * (nTuning - 2) - 1) / 2;
    DSPL_ASSERT(first >= 1);
    for (Int32 i = 0; i < nTuning; ++i) {
        if (i == 0) {
            // The end tunings are aligned with the edges of the span instead of the regular
            // spacing, so they may overlap their neighbours; only their share of points is
            // counted.
            m_tuningFreq[i] = i_CF - i_span / 2 + S / 2;
            m_tuningTracePnts[i] = static_cast<Int32>(first);
        } else if (i == nTuning - 1) {
            m_tuningFreq[i] = i_CF + i_span / 2 - S / 2;
            m_tuningTracePnts[i] = static_cast<Int32>(first + 1);
        } else {
            m_tuningFreq[i] = (i - half) * S + i_CF;
            m_tuningTracePnts[i] = static_cast<Int32>(M - 1);
        }
        m_tuningSpan[i] = i_acqSpan;
        m_tuningSamples[i] = m_samplesPerTuning;
    }
    m_winLength = m_rbwLength;

    const Real64 bins = std::ceil(S / (i_acqSampleRate / m_rbwLength)) + 1;
    if (bins > M) m_traceUpsampleRate = PlannedLength(std::ceil(bins / static_cast<Real64>(M)));
    DSPL_ASSERT(m_traceUpsampleRate >= 1);
    m_cztInLen = m_rbwLength;
    m_cztSampleRate = i_acqSampleRate;
    m_cztOutLen = PlannedLength(static_cast<Real64>(M) * m_traceUpsampleRate);
    // Equals (M - 1) whole groups plus one point: M = 101 with rate 3 gives 303 - 3 + 1 = 301.
    m_cztOutLenNotLast = m_cztOutLen - m_traceUpsampleRate + 1;
    m_cztFreqStep = S / static_cast<Real64>(M - 1) / m_traceUpsampleRate;
    m_cztFreqStart = -S / 2 - (m_traceUpsampleRate - 1) * m_cztFreqStep / 2;
}

void SteppedSpectrum::PlanOutputTraces() {
    const Int32 nTuning = TuningCount();
    if (m_stitchUpsampleRate == 1) {
        for (Int32 i = 0; i < nTuning; ++i) m_tuningTraces[i] = m_tuningTracePnts[i];
        return;
    }
    // Stitched points that do not fill an output point carry into the next tuning.
    Int32 remainder = 0;
    // With rate 3 and stitched counts 3, 8, 8, 8 the outputs are 1, 2, 3, 3 and the remainders 0,
    // 2, 1, 0.
    for (Int32 i = 0; i < nTuning; ++i) {
        const Int32 total = remainder + m_tuningTracePnts[i];
        m_tuningTraces[i] = total / m_stitchUpsampleRate;
        remainder = total % m_stitchUpsampleRate;
    }
    // Holds because the stitched counts add up to the rate times the trace points.
    DSPL_ASSERT(remainder == 0);
}

}  // namespace DSPL
