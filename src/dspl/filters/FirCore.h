#pragma once

// The engine behind the streaming FIR filters (SFIRFilter, SFIRFilterDec); internal to them.

#include <memory>
#include <vector>

#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

// Frees a vector's storage (a resize to 0 keeps it).
template <typename V>
void FreeVectorStorage(V& v) {
    std::destroy_at(&v);
    std::construct_at(&v);
}

// A FIR filter over a sample stream, optionally keeping only every D-th output. Output k of a
// call is aligned with input k D + phase of that call:
//     y[k] = sum over i of taps[i] x[k D + phase - i],
// where inputs before the call come from the history the caller passes (the last T - 1 inputs
// of the stream, zeros at the start). The history belongs to the caller, so one engine can
// carry several independent streams (real and complex data, for example).
//
// Two methods:
// - Direct form: every output is the sum of its terms in tap order (exactly-zero taps are
//   skipped), computed for many outputs side by side. Only the kept outputs are computed: the
//   block is split into its D phases so that each phase is a contiguous filter. Results do not
//   depend on how the stream is cut into calls, to the last bit.
// - Overlap-save with FFTW (long filters): frames of M = L + T - 1 inputs give L outputs each
//   through one forward and one inverse transform, of which every D-th is kept (L is a
//   multiple of D); on complex data with D a power of two the inverse transform is M/D points
//   long and yields only the kept outputs (the product spectrum, shifted to the first kept
//   output, summed over its D aliases). Where the frames fall depends on how the stream is
//   cut into calls, and changes the outputs by float rounding only (a few parts in a million
//   of the output's scale).
// The method is chosen from the tap count when the taps are set: measured on complex data, the
// FFT method overtakes the direct form at about kFftMinTapsReal real or kFftMinTapsCplx complex
// taps at single rate; a decimating filter computes only its kept outputs in direct form, so
// its switch lies D times higher. (On complex data with D a power of two the FFT method's
// cost falls with D too, moving its crossover to about 16 D taps, but the engine serves real
// data as well, whose FFT method transforms every output back; so the switch stays.)
//
// Every buffer, FFTW plans included, is made when the taps are set; running allocates nothing.
// Not synchronised: one thread at a time. FFTW plans are made and destroyed under the
// process-wide planner lock (FftwPlanner), a leaf lock.
class FirCore {
public:
    FirCore();
    ~FirCore();
    FirCore(const FirCore&) = delete;
    FirCore& operator=(const FirCore&) = delete;

    // Tap counts from which the single-rate filter uses the FFT method, for real and for
    // complex taps (Method::Auto); a filter decimating by D switches at D kFftMinTapsReal.
    // Measured with bench/sfir.cpp (BM_FirCore_Method, BM_FirCore_DecMethod): the FFT method
    // overtook the direct form at about 34 real and 18 complex taps at single rate, and at
    // about 55 real taps for D = 2 and 110 for D = 4.
    static constexpr Int32 kFftMinTapsReal = 32;
    static constexpr Int32 kFftMinTapsCplx = 20;

    // Choice of method: by tap count (the filters' choice), or forced (tests, benchmarks).
    enum class Method { Auto, Direct, Fft };

    // len >= 1 taps; 1 <= downFactor, 0 <= phase < downFactor.
    void Configure(const Real32* taps, Int32 len, Int32 downFactor, Int32 phase, Method method);
    // Complex taps, single rate.
    void Configure(const Cplx32* taps, Int32 len, Method method);
    void Release();

    bool IsConfigured() const { return m_len > 0; }
    bool HasCplxTaps() const { return m_cplxTaps; }
    bool UsesFft() const { return m_fft != nullptr; }
    Int32 HistoryLength() const { return m_len > 0 ? m_len - 1 : 0; }

    // n inputs (a positive multiple of the factor) into n / factor outputs; `history` holds
    // HistoryLength() values and is advanced. dst may be src (in-place); otherwise the arrays
    // must not overlap. RunReal needs real taps.
    void RunReal(const Real32* src, Int32 n, Real32* dst, Real32* history);
    void RunCplx(const Cplx32* src, Int32 n, Cplx32* dst, Cplx32* history);

private:
    struct Fft;

    void ConfigureTerms(const Real32* re, const Real32* im, Int32 len, Int32 downFactor, Int32 phase);
    // Direct form over one piece of cin inputs (a multiple of the factor); comp = 1 real, 2 complex.
    void DirectPiece(const Real32* src, Int32 cin, Real32* dst, Real32* history, Int32 comp);
    // FFT method over the whole block.
    void FftBlock(const Real32* src, Int32 n, Real32* dst, Real32* history, bool cplxData);

    Int32 m_len = 0;
    Int32 m_down = 1;
    Int32 m_phase = 0;
    bool m_cplxTaps = false;
    Int32 m_chunkIn = 0;  // inputs per direct-form piece (a multiple of the factor)

    // Terms of the direct form: the non-zero taps in tap order, each with the polyphase array
    // and the offset in it that holds its input for output 0 of a piece.
    VecReal32 m_termRe;
    VecReal32 m_termIm;
    std::vector<Int32> m_termPhase;
    std::vector<Int32> m_termOffset;
    std::vector<const Real32*> m_termSrc;

    VecReal32 m_work;    // history followed by the piece's inputs (interleaved when complex)
    VecReal32 m_phases;  // the work buffer split into its D phases (factor > 1 only)
    Int32 m_phaseStride = 0;  // elements (samples) per phase array

    std::unique_ptr<Fft> m_fft;
};

}  // namespace DSPL
