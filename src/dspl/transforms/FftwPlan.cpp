/*
 * Creates, runs and destroys one-dimensional FFTW plans of single or double precision. A Make call
 * drops the plan held, builds a new one under the process-wide planner lock and stores it in the
 * pointer of its precision; Execute then runs that plan on the caller's arrays without the lock,
 * so a matching Make must come first. MeasureC2C works apart from the objects: it fills a
 * process-wide table with measured plans, which later Make calls benefit from through FFTW's
 * wisdom. FFTW leaves its results unscaled, and ScaleInPlace applies whatever factor a caller
 * wants.
 */
#include "dspl/transforms/FftwPlan.h"

#include <map>
#include <mutex>
#include <tuple>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/FftwPlanner.h"
#include "dspl/infra/TargetLib.h"

namespace DSPL {

namespace {

unsigned PlanFlags(bool aligned) { return FFTW_ESTIMATE | (aligned ? 0U : FFTW_UNALIGNED); }

// The casts rely on the complex types being laid out as two adjacent parts, real then imaginary,
// as FFTW's own complex arrays are. The const overloads exist because FFTW's execute functions
// take non-const input pointers.
fftwf_complex* AsFftw(Cplx32* p) { return reinterpret_cast<fftwf_complex*>(p); }
fftw_complex* AsFftw(Cplx64* p) { return reinterpret_cast<fftw_complex*>(p); }
fftwf_complex* AsFftw(const Cplx32* p) { return reinterpret_cast<fftwf_complex*>(const_cast<Cplx32*>(p)); }
fftw_complex* AsFftw(const Cplx64* p) { return reinterpret_cast<fftw_complex*>(const_cast<Cplx64*>(p)); }
float* AsFftw(const Real32* p) { return const_cast<Real32*>(p); }
double* AsFftw(const Real64* p) { return const_cast<Real64*>(p); }

}  // namespace

FftwPlan::~FftwPlan() { Release(); }

void FftwPlan::Release() {
    // An empty object returns without touching the lock, so destroying or resetting one never
    // waits for another thread's planning.
    if (!IsValid()) return;
    std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
    // Destroying a plan changes state that FFTW shares between plans, so it needs the same lock as
    // planning. At most one of the two pointers is set, since every Make releases before it
    // adopts.
    if (m_plan32 != nullptr) fftwf_destroy_plan(m_plan32);
    if (m_plan64 != nullptr) fftw_destroy_plan(m_plan64);
    // Clearing the pointers makes IsValid false, so the destructor does nothing after a Reset.
    m_plan32 = nullptr;
    m_plan64 = nullptr;
}

void FftwPlan::Adopt(fftwf_plan plan) {
    // The old plan is already gone when this throws, so a failed Make leaves the object empty
    // rather than holding its previous plan.
    if (plan == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    m_plan32 = plan;
}

void FftwPlan::Adopt(fftw_plan plan) {
    if (plan == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    m_plan64 = plan;
}

// The planner call and the hand-over happen under the lock; the exception (if any) is thrown
// after the lock is released.
#define DSPL_FFTW_MAKE(call)                                          \
    do {                                                              \
        Release();                                                    \
        std::unique_lock<std::mutex> lock(FftwPlanner::Lock());       \
        auto plan = (call);                                           \
        lock.unlock();                                                \
        Adopt(plan);                                                  \
    } while (0)

void FftwPlan::MakeC2C(Int32 n, bool forward, Cplx32* in, Cplx32* out, bool aligned) {
    // The macro calls Release before it takes the planner lock because Release locks the same
    // non-recursive mutex; the other order would deadlock whenever a plan is held.
    DSPL_FFTW_MAKE(fftwf_plan_dft_1d(n, AsFftw(in), AsFftw(out), forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                     PlanFlags(aligned)));
}

void FftwPlan::MakeC2C(Int32 n, bool forward, Cplx64* in, Cplx64* out, bool aligned) {
    DSPL_FFTW_MAKE(fftw_plan_dft_1d(n, AsFftw(in), AsFftw(out), forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                    PlanFlags(aligned)));
}

void FftwPlan::MakeR2C(Int32 n, Real32* in, Cplx32* out, bool aligned) {
    // n counts the real samples. FFTW writes only the n/2 + 1 non-redundant bins, so 8 samples
    // need room for 5 complex values in out.
    DSPL_FFTW_MAKE(fftwf_plan_dft_r2c_1d(n, in, AsFftw(out), PlanFlags(aligned)));
}

void FftwPlan::MakeR2C(Int32 n, Real64* in, Cplx64* out, bool aligned) {
    DSPL_FFTW_MAKE(fftw_plan_dft_r2c_1d(n, in, AsFftw(out), PlanFlags(aligned)));
}

void FftwPlan::MakeC2R(Int32 n, Cplx32* in, Real32* out, bool aligned) {
    // Here n is the length of the real output, and the input holds n/2 + 1 bins. A real-to-complex
    // run followed by this one returns the samples multiplied by n.
    DSPL_FFTW_MAKE(fftwf_plan_dft_c2r_1d(n, AsFftw(in), out, PlanFlags(aligned)));
}

void FftwPlan::MakeC2R(Int32 n, Cplx64* in, Real64* out, bool aligned) {
    DSPL_FFTW_MAKE(fftw_plan_dft_c2r_1d(n, AsFftw(in), out, PlanFlags(aligned)));
}

#undef DSPL_FFTW_MAKE

namespace {

// The measured plans of this process, kept so that their measurements stay in FFTW's memory
// and their tables stay shared with later plans; guarded by the planner lock, never released.
struct MeasuredKey {
    Int32 n;
    bool forward, inPlace, aligned, doublePrec;
    bool operator<(const MeasuredKey& o) const {
        // Every field takes part in the order; leaving one out would make two different transforms
        // share an entry, and the second would never be measured.
        return std::tie(n, forward, inPlace, aligned, doublePrec) < std::tie(o.n, o.forward, o.inPlace, o.aligned, o.doublePrec);
    }
};

// Never destroyed, so that the plans stay reachable (and valid) until the process ends.
std::map<MeasuredKey, void*>& MeasuredPlans() {
    static auto* plans = new std::map<MeasuredKey, void*>();
    return *plans;
}

template <typename Alloc, typename Plan, typename Free>
void* MeasureOnScratch(Int32 n, bool forward, bool inPlace, bool aligned, Alloc alloc, Plan plan, Free release) {
    // One spare element, so that an unaligned plan can be measured on unaligned arrays.
    auto* in = alloc(static_cast<std::size_t>(n) + 1);
    // In place, both names refer to one array, so the clean-up below compares them before
    // releasing to avoid freeing it twice.
    auto* out = inPlace ? in : alloc(static_cast<std::size_t>(n) + 1);
    if (in == nullptr || out == nullptr) {
        if (in != nullptr) release(in);
        if (out != nullptr && out != in) release(out);
        return nullptr;
    }
    // Measuring overwrites the arrays, which is why scratch memory is used instead of a caller's
    // data.
    const unsigned flags = FFTW_MEASURE | (aligned ? 0U : FFTW_UNALIGNED);
    void* p = plan(n, in + (aligned ? 0 : 1), out + (aligned ? 0 : 1), forward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
    release(in);
    if (out != in) release(out);
    return p;
}

}  // namespace

void FftwPlan::MeasureC2C(Int32 n, bool forward, bool inPlace, bool aligned, bool doublePrec) {
    DSPL_ASSERT(n >= 1);
    std::lock_guard<std::mutex> lock(FftwPlanner::Lock());
    const MeasuredKey key{n, forward, inPlace, aligned, doublePrec};
    auto& plans = MeasuredPlans();
    // The look-up happens under the lock, so two threads asking for the same transform cannot both
    // measure it; the second waits and then finds the entry.
    if (plans.count(key) != 0) return;
    void* p = nullptr;
    if (doublePrec) {
        p = MeasureOnScratch(
            n, forward, inPlace, aligned, [](std::size_t k) { return fftw_alloc_complex(k); },
            [](int len, fftw_complex* i, fftw_complex* o, int sign, unsigned f) {
                return static_cast<void*>(fftw_plan_dft_1d(len, i, o, sign, f));
            },
            [](fftw_complex* a) { fftw_free(a); });
    } else {
        p = MeasureOnScratch(
            n, forward, inPlace, aligned, [](std::size_t k) { return fftwf_alloc_complex(k); },
            [](int len, fftwf_complex* i, fftwf_complex* o, int sign, unsigned f) {
                return static_cast<void*>(fftwf_plan_dft_1d(len, i, o, sign, f));
            },
            [](fftwf_complex* a) { fftwf_free(a); });
    }
    // Nothing is stored on failure, so a later call tries the measurement again. The lock is
    // released as the exception leaves.
    if (p == nullptr) DSPL_THROW(DSPLErrorCode::MemoryAllocationError);
    plans[key] = p;
}

// The out-of-place complex and real-to-complex plans never write their input, so handing
// FFTW a const array is sound.
void FftwPlan::Execute(const Cplx32* in, Cplx32* out) const { fftwf_execute_dft(m_plan32, AsFftw(in), AsFftw(out)); }
// The plan must come from a Make of the same precision and transform kind, because the pointer is
// passed to FFTW as it is.
void FftwPlan::Execute(const Cplx64* in, Cplx64* out) const { fftw_execute_dft(m_plan64, AsFftw(in), AsFftw(out)); }
void FftwPlan::Execute(const Real32* in, Cplx32* out) const {
    fftwf_execute_dft_r2c(m_plan32, AsFftw(in), AsFftw(out));
}
void FftwPlan::Execute(const Real64* in, Cplx64* out) const {
    fftw_execute_dft_r2c(m_plan64, AsFftw(in), AsFftw(out));
}
void FftwPlan::Execute(Cplx32* in, Real32* out) const { fftwf_execute_dft_c2r(m_plan32, AsFftw(in), out); }
void FftwPlan::Execute(Cplx64* in, Real64* out) const { fftw_execute_dft_c2r(m_plan64, AsFftw(in), out); }

bool FftwPlan::IsAligned(const Real32* a, const Real32* b) {
    // FFTW reports an offset from its SIMD boundary, and 0 means the array sits on it.
    return (a == nullptr || fftwf_alignment_of(const_cast<Real32*>(a)) == 0) &&
           (b == nullptr || fftwf_alignment_of(const_cast<Real32*>(b)) == 0);
}

bool FftwPlan::IsAligned(const Real64* a, const Real64* b) {
    return (a == nullptr || fftw_alignment_of(const_cast<Real64*>(a)) == 0) &&
           (b == nullptr || fftw_alignment_of(const_cast<Real64*>(b)) == 0);
}

// A complex block is scaled as 2n interleaved reals, so n must stay below 2^30 for the count to
// fit in Int32.
void ScaleInPlace(Cplx32* p, Int32 n, Real32 s) { TargetLib::MulC_32f_I(s, reinterpret_cast<Real32*>(p), 2 * n); }
void ScaleInPlace(Cplx64* p, Int32 n, Real64 s) { TargetLib::MulC_64f_I(s, reinterpret_cast<Real64*>(p), 2 * n); }
void ScaleInPlace(Real32* p, Int32 n, Real32 s) { TargetLib::MulC_32f_I(s, p, n); }
void ScaleInPlace(Real64* p, Int32 n, Real64 s) { TargetLib::MulC_64f_I(s, p, n); }

}  // namespace DSPL
