/*
 * Turns a block of complex samples into magnitude or dBm against time behind a narrow filter. Init
 * gets the total decimation from RBWFilter, divides out what the caller has already done, and
 * prepares the 2:1 stages and the 40 taps that ApplyRBW then runs in that order. The stages, the
 * taps and the charge length form one setting and are replaced together, after the steps that can
 * refuse. ApplyRBW therefore depends on an earlier successful Init, while Apply does no filtering
 * and needs none.
 */
#include "gpmeas/SWZeroSpan.h"

#include <cmath>
#include <limits>

#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

// Linear-phase low-pass of every 2:1 stage (symmetric, unit sum).
const Real32 SWZeroSpan::m_decimationFilterCoef[65] = {
    7.70792758e-06f,  3.68556648e-05f,  4.49013532e-05f,  -5.24420793e-05f, -0.00014664662f, 5.26383665e-05f,
    0.000353952724f,  1.47136443e-05f,  -0.000712776848f, -0.000225657815f, 0.00127142016f,  0.000693442649f,
    -0.00207095197f,  -0.00157430826f,  0.00313569186f,   0.00307351165f,   -0.00446430827f, -0.00545608019f,
    0.00602329709f,   0.00907320157f,   -0.00774451485f,  -0.014430576f,    0.0095278481f,   0.0223692153f,
    -0.0112494677f,   -0.0345854945f,   0.0127749192f,    0.0554338321f,    -0.0139750764f,  -0.100972146f,
    0.0147426547f,    0.316549361f,     0.484962523f,     0.316549361f,     0.0147426547f,   -0.100972146f,
    -0.0139750764f,   0.0554338321f,    0.0127749192f,    -0.0345854945f,   -0.0112494677f,  0.0223692153f,
    0.0095278481f,    -0.014430576f,    -0.00774451485f,  0.00907320157f,   0.00602329709f,  -0.00545608019f,
    -0.00446430827f,  0.00307351165f,   0.00313569186f,   -0.00157430826f,  -0.00207095197f, 0.000693442649f,
    0.00127142016f,   -0.000225657815f, -0.000712776848f, 1.47136443e-05f,  0.000353952724f, 5.26383665e-05f,
    -0.00014664662f,  -5.24420793e-05f, 4.49013532e-05f,  3.68556648e-05f,  7.70792758e-06f};

namespace {
// RBW filter outputs that still see the zeros before the block.
constexpr Int32 kCharge = 39;
}  // namespace

// A charge time of 0 marks an object without a setting: ApplyRBW tests it and refuses until Init
// has stored a positive length. Bandwidth and sample rate stay as given here; Init takes its own
// fs and does not update them.
SWZeroSpan::SWZeroSpan(Real64 bandwidth, Real64 sampleRate)
    : m_swDecimation(1),
      m_numStages(0),
      m_filterChargeTime(0),
      m_bandwidth(bandwidth),
      m_sampleRate(sampleRate),
      m_discardCharge(true),
      m_rbwFilter(std::make_unique<RBWFilter>(static_cast<Real32>(bandwidth), static_cast<Real32>(sampleRate))) {
    m_decimationTaps.Import(m_decimationFilterCoef, 65);
}

SWZeroSpan::SWZeroSpan() : SWZeroSpan(40.0, 50.0) {}

SWZeroSpan::~SWZeroSpan() = default;

Int32 SWZeroSpan::GetDecimationFactor(Int64& decimation, Real64& outRate, Real64 fs, Real64 rbw) {
    // A refused argument leaves here as an exception, unlike in Init, which turns it into a return
    // code.
    RBWFilter::GetDecimationFactor(decimation, outRate, fs, rbw);
    return 0;
}

Int32 SWZeroSpan::GetDecimationFactor(Int64& decimation, Real64& outSpan, Real64& outRate, Real64 fs, Real64 rbw,
                                      Real64 span) {
    RBWFilter::GetDecimationFactor(decimation, outRate, fs, rbw);
    // The span shrinks in the same proportion as the rate: span 40 at fs 50 becomes 10 when the
    // rate drops to 12.5.
    outSpan = span * outRate / fs;
    return 0;
}

Real64 SWZeroSpan::GetMaxRBW(Real64 fs) { return RBWFilter::GetMaxRBW(fs); }

Real64 SWZeroSpan::GetMaxRBW(Real64 srcFreq, Real64 fullRate) { return RBWFilter::GetMaxRBW(srcFreq, fullRate); }

// Uses the constructor's rate, not the fs of the last Init. The factor is a widened
// single-precision 0.4, so a rate of 50 gives 20 only to within single precision, and callers
// should compare with a tolerance.
Real64 SWZeroSpan::GetMaxRBW() { return m_sampleRate * static_cast<Real64>(0.4f); }

DSPLErrorCode SWZeroSpan::Init(Int64& requiredLength, Real64& outRate, Real64 rbw, Int64 decimationUsed, Real64 fs) {
    Int64 d = 1;
    Real64 rate = 0.0;
    try {
        // For fs 50 and rbw 1 the rule 0.05 * 50 / d < 1 fails at d = 2 (1.25) and holds at d = 4
        // (0.625), so the rate becomes 12.5.
        RBWFilter::GetDecimationFactor(d, rate, fs, rbw);
    } catch (const DSPLException& e) {
        return e.GetErrorCode();
    }
    // What is left for software must be a whole power of two of what was done upstream.
    if (decimationUsed < 1 || decimationUsed > d || d % decimationUsed != 0) return DSPLErrorCode::InvalidInputParameter;
    // The software share: with d = 4, a caller that decimated by 4 leaves 1 (no stage here) and
    // one that did nothing leaves 4 (two stages).
    const Int64 sw = d / decimationUsed;
    // The bound comes first because the test takes an Int32, and 2^30 is the largest power of two
    // that type can hold.
    if (sw > (Int64(1) << 30) || !MathUtils::IsExactPowerOfTwoInteger(static_cast<Int32>(sw)))
        return DSPLErrorCode::InvalidInputParameter;

    // Everything that can be refused is built before the object changes.
    VecReal32 taps;
    std::unique_ptr<DecimationFilter> stages;
    Int32 numStages = 0;
    // Without software stages the block reaches the RBW filter directly, so only its 39 charge
    // samples count.
    Int64 required = kCharge;
    try {
        // The taps are designed for the decimated rate, since that is the rate at which the filter
        // will run. At 12.5 and rbw 1 the ratio is 1 / 6.25 = 0.16, inside the range of the Kaiser
        // design.
        m_rbwFilter->Apply(taps, static_cast<Real32>(rate), static_cast<Real32>(rbw), kRbwTaps);
        if (sw >= 2) {
            numStages = MathUtils::Log2Integer(static_cast<Int32>(sw));
            stages = std::make_unique<DecimationFilter>(numStages, m_decimationTaps);
            // Carries the 39 filter samples back through the stages to the undecimated input. For
            // two stages this is 348 = 2 * (2 * 39 + 64) + 64.
            required = stages->GetRequiredInputLength(kCharge);
        }
    } catch (const DSPLException& e) {
        return e.GetErrorCode();
    }
    m_swDecimation = sw;
    if (stages) m_numStages = numStages;
    // A null pointer is how the other methods recognise a setting without software decimation, so
    // stages of an earlier setting must be dropped here too.
    m_decimationFilter = std::move(stages);
    m_filterChargeTime = required;
    m_rbwTaps = taps;
    requiredLength = required;
    outRate = rate;
    return DSPLErrorCode::NoError;
}

DSPLErrorCode SWZeroSpan::Init(Int64& requiredLength, Real64& outSpan, Real64& outRate, Real64 rbw,
                               Int64 decimationUsed, Real64 fs) {
    const DSPLErrorCode status = Init(requiredLength, outRate, rbw, decimationUsed, fs);
    // Scales the output rate by the constructor's bandwidth-to-rate ratio: 12.5 * 40 / 50 = 10. On
    // failure outSpan keeps the caller's value.
    if (status == DSPLErrorCode::NoError) outSpan = outRate * m_bandwidth / m_sampleRate;
    return status;
}

Int32 SWZeroSpan::GetRequiredInputLength(Int32 n) {
    // The upper bound keeps n + 39 from overflowing. Zero is accepted and gives the length that
    // only charges the filters.
    if (n < 0 || n > std::numeric_limits<Int32>::max() - kCharge) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    if (m_decimationFilter) return m_decimationFilter->GetRequiredInputLength(n + kCharge);
    return n + kCharge;
}

void SWZeroSpan::ApplyRBW(VecReal32& out, VecCplx32& iqData, PowerUnit unit) {
    // The first test catches a missing Init, the second a block too short to charge the filters.
    if (!(m_filterChargeTime > 0) || !(iqData.GetSize() >= m_filterChargeTime))
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const VecCplx32* atFilter = &iqData;
    if (m_decimationFilter) {
        m_decimationFilter->Flush();  // every block stands alone
        m_decimationFilter->Apply(m_decimated, iqData);
        atFilter = &m_decimated;
    }
    // The FIR engine needs more samples than taps.
    if (atFilter->GetSize() <= kRbwTaps) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_fir.Apply(m_filtered, m_rbwTaps, *atFilter, false);
    // With 40 taps the first output that sees 40 real samples is number 39 counted from 0, so the
    // 39 before it are dropped.
    const Int32 skip = m_discardCharge ? kCharge : 0;
    const Int32 n = m_filtered.GetSize() - skip;
    m_magnitude.Resize(n);
    for (Int32 i = 0; i < n; ++i) m_magnitude[i] = Abs(m_filtered[skip + i]);
    if (unit == PowerUnit_Linear) {
        out = m_magnitude;
    } else {
        UnitConversion::PeakVolt2dBm(out, m_magnitude);
    }
}

// Gives one point per input sample, with neither decimation nor RBW filter, so the current setting
// has no influence on the result.
void SWZeroSpan::Apply(VecReal32& out, VecCplx32& iqData, PowerUnit unit) {
    const Int32 n = iqData.GetSize();
    VecReal32 mag(n);
    for (Int32 i = 0; i < n; ++i) mag[i] = Abs(iqData[i]);
    if (unit == PowerUnit_Linear) {
        out = mag;
    } else {
        UnitConversion::PeakVolt2dBm(out, mag);
    }
}

bool SWZeroSpan::UnitTest(UnitTestRecorder& recorder) {
    const char* g = "SWZeroSpan";
    const Real64 tol = static_cast<Real64>(SingleTolerance);
    SWZeroSpan zs(40.0, 50.0);
    recorder.AddTestRecord(g, "MaxRBW", std::fabs(zs.GetMaxRBW() - 20.0) <= tol);
    Int64 d = 0;
    Real64 rate = 0.0;
    GetDecimationFactor(d, rate, 50.0, 1.0);
    recorder.AddTestRecord(g, "Decimation Factor", d == 4);
    const Real64 expectedRate = rate;
    Int64 len = 0;
    // Upstream did the whole decimation of 4, so only the 39 charge samples of the RBW filter
    // remain.
    zs.Init(len, rate, 1.0, 4, 50.0);
    recorder.AddTestRecord(g, "Init-I", len == 39);
    zs.Init(len, rate, 1.0, 1, 50.0);
    recorder.AddTestRecord(g, "Init-II", len == 348 && std::fabs(rate - expectedRate) <= tol);
    const Int32 n = zs.GetRequiredInputLength(100);
    VecCplx32 ramp(n);
    for (Int32 i = 0; i < n; ++i) ramp[i] = Cplx32(static_cast<Real32>(i), 0.0f);
    VecReal32 first, second;
    // The same ramp goes through twice; filter history left over from the first call would make
    // the second result differ.
    zs.ApplyRBW(first, ramp, PowerUnit_dBm);
    zs.ApplyRBW(second, ramp, PowerUnit_dBm);
    // Symmetric filters of unit sum return a ramp's value at the centre of the samples they cover.
    // The first kept point is centred on input 174, and 20 log10(174) + 10 = 54.811.
    recorder.AddTestRecord(g, "ApplyRBW", first.IsEqual(second, SingleTolerance) && first.GetSize() == 100 &&
                                              std::fabs(first[0] - 54.810986f) <= SingleTolerance);
    VecCplx32 zeros(1000);
    VecReal32 mag;
    zs.Apply(mag, zeros, PowerUnit_Linear);
    const bool applied = mag.GetSize() == 1000;
    recorder.AddTestRecord(g, "Apply", applied);
    return applied;
}

}  // namespace DSPL
