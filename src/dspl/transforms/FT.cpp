/*
 * Computes Fourier transforms of arbitrary positive length with FFTW plans cached in a linked list
 * of FTSpec nodes. A transform sizes its output, then calls SetupFT, which finds or adds the
 * matching node and grows the shared scratch buffer. It then plans the needed direction if that is
 * still missing, executes, and scales. Real forward transforms compute the lower bins and mirror
 * the rest, while real inverses work from a scratch copy. Because SetupFT may replace the scratch
 * buffer, pointers into it must be taken after that call.
 */
#include "dspl/transforms/FT.h"

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/TargetLib.h"
#include "dspl/transforms/FFT.h"

namespace DSPL {

namespace {

bool IsDoubleType(FTType type) { return type == FTReal64 || type == FTCplx64; }
bool IsRealType(FTType type) { return type == FTReal32 || type == FTReal64; }

// Divides out each listed prime and tests whether anything is left: 360 reduces to 1 and passes,
// 34 leaves 17 and fails. n must be at least 1, because zero is divisible by every p and would
// keep the loop running.
bool HasOnlySmallPrimeFactors(Int32 n) {
    for (Int32 p : {2, 3, 5, 7, 11, 13}) {
        while (n % p == 0) n /= p;
    }
    return n == 1;
}

template <typename R>
bool Aligned(const void* a, const void* b) {
    return FftwPlan::IsAligned(static_cast<const R*>(a), static_cast<const R*>(b));
}

}  // namespace

FTSpec::FTSpec(FTType type, Int32 length, FftScaleFlag scaleFlag, DSPLAlgorithm algorithm, bool inPlace,
               bool aligned)
    : m_workSize(0),
      m_realScratchOffset(0),
      m_viaDouble(false),
      m_length(length),
      m_type(type),
      m_scaleFlag(scaleFlag),
      m_algorithm(algorithm),
      m_inPlace(inPlace),
      m_aligned(aligned) {
    DSPL_ASSERT(type == FTReal32 || type == FTCplx32 || type == FTReal64 || type == FTCplx64);
    // Single-precision real transforms of lengths with a large prime factor go through FFTW's
    // prime-length algorithms, whose float round trip of a constant input misses by up to 1e-4:
    // those run in double precision internally.
    m_viaDouble = type == FTReal32 && !HasOnlySmallPrimeFactors(length);
    if (IsRealType(type)) {
        // Scratch: bins 0 .. N/2 for the inverse (the complex-to-real transform destroys its
        // input), and for the double path also the N real values, from a 64-byte boundary.
        const Int64 half = Int64{length} / 2 + 1;
        // For a length of 34 on the double path, 18 bins of 16 bytes take 288 bytes, rounded up to
        // 320. The real values start at that offset and add 272 bytes, for 592 in all.
        Int64 bytes = half * ((IsDoubleType(type) || m_viaDouble) ? sizeof(Cplx64) : sizeof(Cplx32));
        if (m_viaDouble) {
            bytes = (bytes + 63) / 64 * 64;
            m_realScratchOffset = static_cast<Int32>(bytes);
            bytes += Int64{length} * Int64{sizeof(Real64)};
        }
        // The size is summed in 64 bits so that an excessive length is caught here instead of
        // wrapping in the cast below.
        if (bytes > INT32_MAX - 2000) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        m_workSize = static_cast<Int32>(bytes);
    }
}

// Within one FT the scale flag and algorithm are the same for all nodes, so type, length, in-place
// use and alignment tell its nodes apart.
bool FTSpec::Matches(FTType type, Int32 length, FftScaleFlag scaleFlag, DSPLAlgorithm algorithm, bool inPlace,
                     bool aligned) const {
    return m_type == type && m_length == length && m_scaleFlag == scaleFlag && m_algorithm == algorithm &&
           m_inPlace == inPlace && m_aligned == aligned;
}

FT::FT() : FT(FftDivInvByN, AlgHintAccurate) {}

FT::FT(FftScaleFlag scaleFlag, DSPLAlgorithm algorithm)
    : m_scaleFlag(scaleFlag), m_algorithm(algorithm), m_pWorkBuf(NULL), m_workBufSize(0) {
    (void)FftScaleFactor(scaleFlag, 1, true);  // rejects a flag outside the four values
}

// Each move takes the tail out of the head node before that node is deleted, so the node dies with
// an empty m_next.
FT::~FT() {
    DSPLMalloc::Delete(m_pWorkBuf);
    // Unlink iteratively: a long cache must not recurse through the node destructors.
    while (m_specList) m_specList = std::move(m_specList->m_next);
}

Int32 FT::GetCacheSize() const {
    Int32 n = 0;
    for (const FTSpec* p = m_specList.get(); p != nullptr; p = p->m_next.get()) ++n;
    return n;
}

// The search is linear from the newest node. Nodes stay in the list until the FT is destroyed, so
// the returned reference survives later calls; a pointer into the scratch buffer may not.
FTSpec& FT::SetupFT(FTType type, Int32 length, bool inPlace, bool aligned) {
    FTSpec* spec = m_specList.get();
    while (spec != nullptr && !spec->Matches(type, length, m_scaleFlag, m_algorithm, inPlace, aligned)) {
        spec = spec->m_next.get();
    }
    if (spec == nullptr) {
        // The node is linked in only after its constructor has succeeded, so a length rejected
        // there leaves the cache unchanged.
        auto node = std::make_unique<FTSpec>(type, length, m_scaleFlag, m_algorithm, inPlace, aligned);
        node->m_next = std::move(m_specList);
        m_specList = std::move(node);
        spec = m_specList.get();
    }
    // The old contents are not needed, so the buffer is freed before the larger one is requested.
    // Pointer and size are cleared first: if the allocation fails, the destructor sees no stale
    // pointer, and the next real transform finds size 0 and allocates again.
    if (spec->m_workSize > m_workBufSize) {
        DSPLMalloc::Delete(m_pWorkBuf);
        m_pWorkBuf = NULL;
        m_workBufSize = 0;
        m_pWorkBuf = DSPLMalloc::MallocUInt8(spec->m_workSize);
        if (m_pWorkBuf == NULL) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
        m_workBufSize = spec->m_workSize;
    }
    return *spec;
}

template <typename C, typename VC>
void FT::ComplexDFT(const VC& src, VC& dst, bool forward, FTType type) {
    using R = decltype(C::re);
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>0);
    if (&dst != &src) dst.Resize(len);  // resizing the input itself would move a narrowed view
    // Both addresses are read after the resize, which may move dst's storage; in-place use and
    // alignment have to describe the final pointers.
    C* in = src.GetPtr(0);
    C* out = dst.GetPtr(0);
    const bool inPlace = in == out;
    const bool aligned = Aligned<R>(in, out);
    FftwPlan& plan = SetupFT(type, len, inPlace, aligned).Plan(forward);
    if (!plan.IsValid()) plan.MakeC2C(len, forward, in, out, aligned);
    plan.Execute(static_cast<const C*>(in), out);
    // The factor depends on direction and length and is applied outside the plan, because FFTW
    // transforms are unnormalised.
    const Real64 scale = FftScaleFactor(m_scaleFlag, len, forward);
    if (scale != 1.0) ScaleInPlace(out, len, static_cast<R>(scale));
}

// The type tag is part of the cache key and must agree with the template argument, or the lookup
// could return a plan of another precision.
void FT::FT_C32C32(const VecCplx32& src, VecCplx32& dst, bool forward) {
    ComplexDFT<Cplx32>(src, dst, forward, FTCplx32);
}

void FT::FT_C64C64(const VecCplx64& src, VecCplx64& dst, bool forward) {
    ComplexDFT<Cplx64>(src, dst, forward, FTCplx64);
}

template <typename R, typename C, typename VC>
void FT::ForwardReal(VC& dst, const R* src, Int32 len, FTType type) {
    dst.Resize(len);
    C* out = dst.GetPtr(0);
    // Number of bins FFTW writes for real input: 5 for length 8 (bins 0 to 4), 3 for length 5
    // (bins 0 to 2).
    const Int32 half = len / 2 + 1;
    const Real64 scale = FftScaleFactor(m_scaleFlag, len, true);
    const bool aligned = Aligned<R>(src, out);
    // In-place use is fixed to false, since source and output have different element types.
    FTSpec& spec = SetupFT(type, len, false, aligned);
    FftwPlan& plan = spec.Plan(true);
    if constexpr (std::is_same_v<R, Real32>) {
        if (spec.m_viaDouble) {
            Cplx64* spectrum = reinterpret_cast<Cplx64*>(m_pWorkBuf);
            Real64* signal = reinterpret_cast<Real64*>(m_pWorkBuf + spec.m_realScratchOffset);
            // Both arrays lie in the scratch buffer at multiples of 64 bytes, so the plan is made
            // as aligned whatever the caller's vectors are.
            if (!plan.IsValid()) plan.MakeR2C(len, signal, spectrum, true);
            TargetLib::Convert_32f64f(src, signal, len);
            plan.Execute(static_cast<const Real64*>(signal), spectrum);
            // Scaling before the conversion to float keeps this step in double precision.
            if (scale != 1.0) ScaleInPlace(spectrum, half, scale);
            // A complex value counts as two reals, so length 34 converts 36 values.
            TargetLib::Convert_64f32f(reinterpret_cast<const Real64*>(spectrum), reinterpret_cast<Real32*>(out),
                                      2 * half);
            for (Int32 k = half; k < len; ++k) out[k] = Conj(out[len - k]);
            return;
        }
    }
    if (!plan.IsValid()) plan.MakeR2C(len, const_cast<R*>(src), out, aligned);
    plan.Execute(src, out);  // bins 0 .. len/2
    if (scale != 1.0) ScaleInPlace(out, half, static_cast<R>(scale));
    // Fills the upper bins by conjugate symmetry. For length 8, bins 5, 6 and 7 come from 3, 2 and
    // 1, while 0 and 4 have no partner; for length 5, bins 3 and 4 come from 2 and 1. The index
    // len - k stays below half, so only computed bins are read.
    for (Int32 k = half; k < len; ++k) out[k] = Conj(out[len - k]);
}

void FT::Forward(VecCplx32& dst, const VecReal32& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>0);
    ForwardReal<Real32, Cplx32>(dst, src.GetPtr(0), len, FTReal32);
}

void FT::Forward(VecCplx64& dst, const VecReal64& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>0);
    ForwardReal<Real64, Cplx64>(dst, src.GetPtr(0), len, FTReal64);
}

// The complex-to-real transform destroys its input, so it runs on a copy of bins 0 .. len/2 in
// the scratch buffer; the upper bins are never read.
template <typename R, typename C, typename VR>
void FT::InverseReal(VR& dst, const C* src, Int32 len, FTType type) {
    dst.Resize(len);
    R* out = dst.GetPtr(0);
    const Int32 half = len / 2 + 1;
    const Real64 scale = FftScaleFactor(m_scaleFlag, len, false);
    const bool aligned = Aligned<R>(out, nullptr);  // the scratch input is always aligned
    FTSpec& spec = SetupFT(type, len, false, aligned);
    FftwPlan& plan = spec.Plan(false);
    if constexpr (std::is_same_v<R, Real32>) {
        if (spec.m_viaDouble) {
            Cplx64* spectrum = reinterpret_cast<Cplx64*>(m_pWorkBuf);
            Real64* signal = reinterpret_cast<Real64*>(m_pWorkBuf + spec.m_realScratchOffset);
            // As in ForwardReal, both arrays are scratch, so the plan does not depend on the
            // alignment of out.
            if (!plan.IsValid()) plan.MakeC2R(len, spectrum, signal, true);
            // Widening into the scratch buffer also makes the copy that the transform may destroy,
            // so src stays intact.
            TargetLib::Convert_32f64f(reinterpret_cast<const Real32*>(src), reinterpret_cast<Real64*>(spectrum),
                                      2 * half);
            plan.Execute(spectrum, signal);
            if (scale != 1.0) ScaleInPlace(signal, len, scale);
            TargetLib::Convert_64f32f(signal, out, len);
            return;
        }
    }
    C* scratch = reinterpret_cast<C*>(m_pWorkBuf);
    if (!plan.IsValid()) plan.MakeC2R(len, scratch, out, aligned);
    // The copy is redone on each call, because Execute consumes it and other set-ups share the
    // same buffer.
    for (Int32 k = 0; k < half; ++k) scratch[k] = src[k];
    plan.Execute(scratch, out);
    // With the default flag and length 4, a spectrum of 4, 0, 0, 0 comes out of Execute as four
    // values of 4, and the factor 0.25 turns them into 1.
    if (scale != 1.0) ScaleInPlace(out, len, static_cast<R>(scale));
}

void FT::Inverse(VecReal32& dst, const VecCplx32& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>0);
    InverseReal<Real32>(dst, src.GetPtr(0), len, FTReal32);
}

void FT::Inverse(VecReal64& dst, const VecCplx64& src) {
    const Int32 len = src.GetSize();
    DSPL_ASSERT(len>0);
    InverseReal<Real64>(dst, src.GetPtr(0), len, FTReal64);
}

}  // namespace DSPL
