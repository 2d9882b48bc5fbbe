/*
 * Converts blocks or spans of real and complex samples to another rate through a polyphase engine.
 * Init builds the engine's design and derives from it the history, the number of input samples
 * needed on each side of the processed span. The Apply forms work out an output capacity and hand
 * over to Run, which checks the span, picks the kernel and trims the output. Complex input is
 * split into two real passes that share one design and use member vectors as scratch space.
 */
#include "dspl/synth/ArbRateResampler.h"

#include <cmath>

namespace DSPL {

namespace {

void Invalid() { DSPL_THROW(DSPLErrorCode::InvalidInputParameter); }

// Unequal lengths would mean that the two passes got out of step, so they are reported as an
// internal error and not as bad input.
void Join(VecCplx32& out, const VecReal32& re, const VecReal32& im) {
    if (re.GetSize() != im.GetSize()) DSPL_THROW(DSPLErrorCode::UnexpectedSoftwareError);
    out.Resize(re.GetSize());
    for (Int32 i = 0; i < re.GetSize(); ++i) out[i] = Cplx32(re[i], im[i]);
}

}  // namespace

ArbRateResampler::ArbRateResampler(Real64 factor) : ArbRateResampler(factor, 90.0f, 16, 0.9f, 6.1422f) {}
ArbRateResampler::ArbRateResampler(Real64 factor, Real32 window, Int32 nStep)
    : ArbRateResampler(factor, window, nStep, 0.9f, 6.1422f) {}
ArbRateResampler::ArbRateResampler(Real64 factor, Real32 window, Int32 nStep, Real32 rollf, Real32 alpha)
    : m_window(0), m_nStep(0), m_alpha(0), m_rollf(0), m_factor(0), m_history(0), m_pSpec(nullptr),
      m_useAlternate(false) {
    // Init releases whatever m_pSpec holds, so the pointer has to be null before this call.
    Init(factor, window, nStep, rollf, alpha);
}

ArbRateResampler::~ArbRateResampler() { ippsResamplePolyphaseFree_32f(m_pSpec); }

void ArbRateResampler::Init(Real64 factor, Real32 window, Int32 nStep, Real32 rollf, Real32 alpha) {
    if (!(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(window)) Invalid();
    ResamplingPolyphase_32f* spec = nullptr;
    const Int32 s = ippsResamplePolyphaseInitAlloc_32f(&spec, window, nStep, rollf, alpha, ippAlgHintAccurate);
    if (s == kResampleMemAllocErr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    if (s != kResampleNoErr) Invalid();
    // The old design is released once the new one exists; a refusal above leaves the object with
    // its previous design and parameters.
    ippsResamplePolyphaseFree_32f(m_pSpec);
    m_pSpec = spec;
    m_factor = factor;
    m_window = window;
    m_nStep = nStep;
    m_rollf = rollf;
    m_alpha = alpha;
    ComputeHistory();
}

void ArbRateResampler::ComputeHistory() {
    // Half the window, widened by 1 / factor when the rate goes down. A window of 90 gives 45 and
    // a history of 46 at factor 1, but 90 and a history of 91 at factor 0.5.
    const Real64 h = m_factor < 1.0 ? m_window / (2.0 * m_factor) : static_cast<Real64>(0.5f * m_window);
    // The negated test also catches NaN. The limit keeps 2 * history + 3 within Int32 for the
    // callers.
    if (!(h < 1.0e9)) Invalid();
    m_history = static_cast<Int32>(h) + 1;
}

void ArbRateResampler::UseAlternateResampler(bool on) { m_useAlternate = on && m_factor < 1.0; }

void ArbRateResampler::GetCoefficients(VecReal32& taps, Real64& stepsPerSample) {
    const Int32 L = m_pSpec->tableLen;
    taps.Resize(2 * L - 1);
    // The table holds one half of the symmetric prototype, centre first. With L = 3, entry 0 goes
    // to index 2, entry 1 to 3 and 1, entry 2 to 4 and 0.
    for (Int32 i = 0; i < L; ++i) taps[L - 1 + i] = taps[L - 1 - i] = m_pSpec->pTable[i];
    stepsPerSample = m_pSpec->nStep;
}

void ArbRateResampler::Run(VecReal32& out, const VecReal32& in, Real64* time, Int32 len, Int32 capacity) {
    // The span and the history on both sides must lie inside `in`.
    const Real64 t0 = *time;
    if (!(t0 >= 0.0) || !(t0 < 2147483647.0) || len <= 0) Invalid();
    const Int64 f0 = static_cast<Int64>(t0);
    // Summed in 64 bits so that a late start time cannot overflow. With a history of 46, ten
    // samples from time 46 need an input of at least 102.
    if (f0 < m_history || f0 + len + m_history > in.GetSize()) Invalid();
    out.Resize(capacity);
    Int32 outLen = 0;
    const Int32 s = m_useAlternate
                        ? ownsResampleFixedBandwidth_32f(m_pSpec, in.GetPtr(0), len, out.GetPtr(0), m_factor, 1.0f,
                                                         time, &outLen)
                        : ippsResamplePolyphase_32f(m_pSpec, in.GetPtr(0), len, out.GetPtr(0), m_factor, 1.0f, time,
                                                    &outLen);
    if (s != kResampleNoErr || outLen > capacity) DSPL_THROW(DSPLErrorCode::UnexpectedSoftwareError);
    out.Resize(outLen);
}

Int32 ArbRateResampler::Apply(VecReal32& out, const VecReal32& in) {
    const Int32 h = m_history;
    if (in.GetSize() < 2 * h + 3) Invalid();
    const Int32 n = in.GetSize() - 2 * h - 2;
    // Outputs are the k with k / factor < n: at most ceil(n factor) of them.
    const Real64 cap = std::ceil(static_cast<Real64>(n) * m_factor) + 2.0;
    if (!(cap < 2147483647.0)) Invalid();
    Real64 t = h;
    Run(out, in, &t, n, static_cast<Int32>(cap));
    return h;
}

Int32 ArbRateResampler::Apply(VecCplx32& out, const VecCplx32& in) {
    in.GetReal(m_rePart);
    in.GetImag(m_imPart);
    Apply(m_rePartFiltered, m_rePart);
    Apply(m_imPartFiltered, m_imPart);
    Join(out, m_rePartFiltered, m_imPartFiltered);
    return m_history;
}

Real64 ArbRateResampler::Apply(VecReal32& out, const VecReal32& in, Real64 time, Int32 len) {
    // A len of zero or below can pass this test; Run refuses it before it uses the capacity.
    const Real64 cap = std::ceil(static_cast<Real64>(len) * m_factor) + 2.0;
    if (!(cap < 2147483647.0)) Invalid();
    Run(out, in, &time, len, static_cast<Int32>(cap));
    return time;
}

Real64 ArbRateResampler::Apply(VecCplx32& out, const VecCplx32& in, Real64 time, Int32 len) {
    in.GetReal(m_rePart);
    in.GetImag(m_imPart);
    const Real64 next = Apply(m_rePartFiltered, m_rePart, time, len);
    // time was passed by value, so the imaginary pass starts at the same instant as the real one,
    // and its own end time can be dropped.
    Apply(m_imPartFiltered, m_imPart, time, len);
    Join(out, m_rePartFiltered, m_imPartFiltered);
    return next;
}

}  // namespace DSPL
