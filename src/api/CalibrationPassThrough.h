#pragma once

// How a calibration entry point hands its C arguments to a CalibrationBase operation.
//
// C form of each operation parameter type P (CArg<P>):
//   bool                    int, of which only the low byte counts
//   an enumeration          int
//   T& (T not a pointer)    T*            (the records of the larger series: opaque C structs)
//   T** and T*&             T**           arrays handed out by the operation (below)
//   anything else           itself
//
// Arrays: the calibration objects hand out arrays made with array new, which a C host cannot
// release. The entry point passes a local pointer to the operation, copies the array into
// malloc'ed memory for the caller (released with free()) and deletes the original. The
// element count is the call's first int* or int& output, or for the few calls without one the
// count operation named by SeparateCount. On failure the caller's pointer is set to null.
//
// Every pointer a caller passes must be non-null and every number finite (302 "Parameter
// Error" otherwise, nothing called).

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/Boundary.h"
#include "api/SweepPause.h"
#include "interfaces/CalibrationBase.h"
#include "interfaces/VcoBandTableEntry.h"
#include "oxv/Calibration.h"

namespace OXV_API::cal {

// The C struct behind an opaque record of the larger series.
template <class T>
struct COpaque {
    using type = T;
};
template <>
struct COpaque<OXV_API::VNA_OnePortCal_CalKitInfo> {
    using type = ::VNA_OnePortCal_CalKitInfo;
};
template <>
struct COpaque<OXV_API::VNA_OnePortCal_HwConfig> {
    using type = ::VNA_OnePortCal_HwConfig;
};
template <>
struct COpaque<OXV_API::VcoBandTableEntry> {
    using type = ::VcoBandTableEntry;
};
// The tuning-table entry is public: the caller's array is written as the library's records.
static_assert(sizeof(::VcoBandTableEntry) == sizeof(OXV_API::VcoBandTableEntry) &&
              offsetof(::VcoBandTableEntry, core) == offsetof(OXV_API::VcoBandTableEntry, core) &&
              offsetof(::VcoBandTableEntry, band) == offsetof(OXV_API::VcoBandTableEntry, band) &&
              offsetof(::VcoBandTableEntry, biasCode) == offsetof(OXV_API::VcoBandTableEntry, biasCode) &&
              alignof(::VcoBandTableEntry) == alignof(OXV_API::VcoBandTableEntry));

// One argument on its way from the C caller to the operation: `c` is what the caller passed,
// Op() what the operation receives.
template <class P, class = void>
struct Arg {
    using C = P;
    static constexpr bool kArray = false;
    C c;
    P Op() { return c; }
};
template <>
struct Arg<bool> {
    using C = int;
    static constexpr bool kArray = false;
    C c;
    bool Op() { return (static_cast<unsigned>(c) & 0xFFu) != 0; }
};
template <class P>
struct Arg<P, std::enable_if_t<std::is_enum_v<P>>> {
    using C = int;
    static constexpr bool kArray = false;
    C c;
    P Op() { return static_cast<P>(c); }
};
template <class T>
struct Arg<T*, std::enable_if_t<!std::is_pointer_v<T>>> {
    using C = typename COpaque<T>::type*;
    static constexpr bool kArray = false;
    C c;
    T* Op() { return reinterpret_cast<T*>(c); }
};
template <class T>
struct Arg<T&, std::enable_if_t<!std::is_pointer_v<T>>> {
    using C = typename COpaque<T>::type*;
    static constexpr bool kArray = false;
    C c;
    T& Op() { return *reinterpret_cast<T*>(c); }
};
// Arrays handed out by the operation.
template <class T>
struct ArrayArg {
    using C = T**;
    static constexpr bool kArray = true;
    C c;
    T* raw = nullptr;
    // Copies `count` elements into malloc'ed memory for the caller and frees the original.
    void Finish(bool ok, long long count) {
        T* copy = nullptr;
        if (ok && raw != nullptr && count > 0 &&
            static_cast<unsigned long long>(count) <= std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            copy = static_cast<T*>(std::malloc(static_cast<std::size_t>(count) * sizeof(T)));
            if (copy != nullptr) std::memcpy(copy, raw, static_cast<std::size_t>(count) * sizeof(T));
        }
        delete[] raw;
        raw = nullptr;
        *c = copy;
    }
};
template <class T>
struct Arg<T**> : ArrayArg<T> {
    T** Op() { return &this->raw; }
};
template <class T>
struct Arg<T*&> : ArrayArg<T> {
    T*& Op() { return this->raw; }
};

template <class P>
using CArg = typename Arg<P>::C;

// The count of a call's arrays when the call has no count output of its own.
template <auto Op>
inline constexpr ReturnStatus (*SeparateCount)(CalibrationBase&, int*) = nullptr;
template <>
inline constexpr ReturnStatus (*SeparateCount<&CalibrationBase::CalGP_GetFreqBandTable>)(CalibrationBase&, int*) =
    [](CalibrationBase& c, int* n) { return c.CalGP_GetNumFreqBands(n); };
template <>
inline constexpr ReturnStatus (*SeparateCount<&CalibrationBase::CalGP_GetUserFreqBandTable>)(CalibrationBase&, int*) =
    [](CalibrationBase& c, int* n) { return c.CalGP_GetNumFreqBands(n); };
template <>
inline constexpr ReturnStatus (*SeparateCount<&CalibrationBase::CalGP_GetAdjustFreqBandTable>)(CalibrationBase&, int*) =
    [](CalibrationBase& c, int* n) { return c.CalGP_GetNumFreqBands(n); };
template <>
inline constexpr ReturnStatus (*SeparateCount<&CalibrationBase::CalRFCR_GetRFFreqs>)(CalibrationBase&, int*) =
    [](CalibrationBase& c, int* n) { return c.CalRFCR_GetNumRFFreqs(n); };
// Told apart by a flag of its own: comparing the converted lambdas with null is not a constant
// expression in every build mode (Debug with sanitizers refuses it).
template <auto Op>
inline constexpr bool kHasSeparateCount = false;
template <>
inline constexpr bool kHasSeparateCount<&CalibrationBase::CalGP_GetFreqBandTable> = true;
template <>
inline constexpr bool kHasSeparateCount<&CalibrationBase::CalGP_GetUserFreqBandTable> = true;
template <>
inline constexpr bool kHasSeparateCount<&CalibrationBase::CalGP_GetAdjustFreqBandTable> = true;
template <>
inline constexpr bool kHasSeparateCount<&CalibrationBase::CalRFCR_GetRFFreqs> = true;

// The tracking-generator sweep (the calibration warm-up runs one) pauses for an operation
// (SweepPause); the warm-up's own switch is left alone.
template <auto Op>
inline constexpr bool kSweepControl = false;
template <>
inline constexpr bool kSweepControl<&CalibrationBase::Set_Cal_Warmup> = true;


template <class P>
inline constexpr bool kIsCountOutput = std::is_same_v<P, int*> || std::is_same_v<P, int&>;

template <auto Op, class Signature = decltype(Op)>
struct PassThrough;

template <auto Op, class... P>
struct PassThrough<Op, ReturnStatus (CalibrationBase::*)(P...)> {
    // `bound` is the exported function's class (each export passes `{}`, which takes it from
    // the table). A control call's operation drives the instrument: it runs under the caller
    // lock, between two spectrum traces, with a running generator sweep paused, and the tuning
    // is owed after it. A getter's operation only reports what the calibration object holds: it
    // takes no caller lock, pauses nothing and marks nothing.
    static ReturnStatus Call(ExportClass bound, CArg<P>... c) {
        const bool control = bound.Class() == CallClass::Control;
        return RunGated(
            [&](cDataManager& dm) -> ReturnStatus {
                bool anyNull = false;
                ((anyNull = anyNull || IsNull(c)), ...);
                if (anyNull) return Status::kParameterError;
                bool anyNonFinite = false;
                ((anyNonFinite = anyNonFinite || IsNonFinite(c)), ...);
                if (anyNonFinite) return Status::kParameterError;
                CalibrationBase* calibration = dm.getCalibration();
                if (calibration == nullptr) return Status::kNotSupported;
                std::tuple<Arg<P>...> args{Arg<P>{c}...};
                const auto call = [&]() -> ReturnStatus {
                    return std::apply([&](auto&... a) { return (calibration->*Op)(a.Op()...); }, args);
                };
                ReturnStatus status = Status::kOk;
                if (!control) {
                    status = call();
                } else if constexpr (kSweepControl<Op>) {
                    // The warm-up switch starts or stops the sweep itself.
                    status = call();
                    dm.MarkTuningDirty();
                } else {
                    bool ran = false;
                    const std::uint64_t writes = dm.InstrumentWrites();
                    const auto operation = [&]() -> ReturnStatus {
                        ran = true;
                        const SweepPause pause(dm);
                        return call();
                    };
                    // An operation drives the instrument (it tunes, sets the path up, captures
                    // and stops the transfer), so it comes between two spectrum traces (3004
                    // with nothing done when the trace under way stalls).
                    status = dm.BetweenTraces(operation);
                    // One that wrote to the instrument tuned or switched it itself, away from
                    // the caller's settings: the next run, or the same centre set again,
                    // retunes. One that wrote nothing (a count, a refused argument) moved
                    // nothing and leaves nothing owed. (Not held under the hardware lock: a VNA
                    // calibration waits for its controller's thread, which tunes.)
                    if (ran && dm.InstrumentWrites() != writes) dm.MarkTuningDirty();
                }
                if constexpr ((Arg<P>::kArray || ...)) {
                    long long count = 0;
                    bool found = false;
                    std::apply([&](auto&... a) { (TakeCount(a, found, count), ...); }, args);
                    if constexpr (kHasSeparateCount<Op>) {
                        int n = 0;
                        if (status == Status::kOk && SeparateCount<Op>(*calibration, &n) == Status::kOk) count = n;
                    }
                    std::apply([&](auto&... a) { (FinishArray(a, status == Status::kOk, count), ...); }, args);
                }
                return status;
            },
            bound);
    }

private:
    template <class C>
    static bool IsNull(C value) {
        if constexpr (std::is_pointer_v<C>) return value == nullptr;
        else return false;
    }
    template <class C>
    static bool IsNonFinite(C value) {
        if constexpr (std::is_floating_point_v<C>) return AnyNonFinite(value);
        else return false;
    }
    template <class A>
    static void TakeCount(A& a, bool& found, long long& count) {
        if constexpr (std::is_same_v<typename A::C, int*> && !A::kArray) {
            if (!found) {
                found = true;
                count = *a.c;
            }
        }
    }
    template <class A>
    static void FinishArray(A& a, bool ok, long long count) {
        if constexpr (A::kArray) a.Finish(ok, count);
    }
};

}  // namespace OXV_API::cal

// Names for a parameter-type list, so that a table row (types only) can become a definition:
//   OXV_CAL_PARAMS((int, float*)) -> CArg<int> a1, CArg<float*> a2
//   OXV_CAL_ARGS((int, float*))   -> a1, a2
#define OXV_CAL_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define OXV_CAL_NARGS(...) OXV_CAL_NARGS_(__VA_ARGS__ __VA_OPT__(, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define OXV_CAL_CAT_(a, b) a##b
#define OXV_CAL_CAT(a, b) OXV_CAL_CAT_(a, b)
#define OXV_CAL_P_0()
#define OXV_CAL_P_1(t1) OXV_CAL_PT(t1) a1
#define OXV_CAL_P_2(t1, t2) OXV_CAL_P_1(t1), OXV_CAL_PT(t2) a2
#define OXV_CAL_P_3(t1, t2, t3) OXV_CAL_P_2(t1, t2), OXV_CAL_PT(t3) a3
#define OXV_CAL_P_4(t1, t2, t3, t4) OXV_CAL_P_3(t1, t2, t3), OXV_CAL_PT(t4) a4
#define OXV_CAL_P_5(t1, t2, t3, t4, t5) OXV_CAL_P_4(t1, t2, t3, t4), OXV_CAL_PT(t5) a5
#define OXV_CAL_P_6(t1, t2, t3, t4, t5, t6) OXV_CAL_P_5(t1, t2, t3, t4, t5), OXV_CAL_PT(t6) a6
#define OXV_CAL_P_7(t1, t2, t3, t4, t5, t6, t7) OXV_CAL_P_6(t1, t2, t3, t4, t5, t6), OXV_CAL_PT(t7) a7
#define OXV_CAL_P_8(t1, t2, t3, t4, t5, t6, t7, t8) OXV_CAL_P_7(t1, t2, t3, t4, t5, t6, t7), OXV_CAL_PT(t8) a8
#define OXV_CAL_A_0
#define OXV_CAL_A_1 a1
#define OXV_CAL_A_2 a1, a2
#define OXV_CAL_A_3 a1, a2, a3
#define OXV_CAL_A_4 a1, a2, a3, a4
#define OXV_CAL_A_5 a1, a2, a3, a4, a5
#define OXV_CAL_A_6 a1, a2, a3, a4, a5, a6
#define OXV_CAL_A_7 a1, a2, a3, a4, a5, a6, a7
#define OXV_CAL_A_8 a1, a2, a3, a4, a5, a6, a7, a8
#define OXV_CAL_EXPAND(...) __VA_ARGS__
// The parameter type as the C caller passes it; OXV_CAL_PT may be redefined (the recording
// double of the tests names the operation's own types).
#define OXV_CAL_PT(t) OXV_API::cal::CArg<t>
#define OXV_CAL_PARAMS_(...) OXV_CAL_CAT(OXV_CAL_P_, OXV_CAL_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define OXV_CAL_PARAMS(types) OXV_CAL_PARAMS_ types
#define OXV_CAL_ARGS_(...) OXV_CAL_CAT(OXV_CAL_A_, OXV_CAL_NARGS(__VA_ARGS__))
#define OXV_CAL_ARGS(types) OXV_CAL_ARGS_ types
// The same after a comma, nothing for an empty list: OXV_CAL_COMMA_ARGS((int)) -> , a1
#define OXV_CAL_CA_0
#define OXV_CAL_CA_1 , OXV_CAL_A_1
#define OXV_CAL_CA_2 , OXV_CAL_A_2
#define OXV_CAL_CA_3 , OXV_CAL_A_3
#define OXV_CAL_CA_4 , OXV_CAL_A_4
#define OXV_CAL_CA_5 , OXV_CAL_A_5
#define OXV_CAL_CA_6 , OXV_CAL_A_6
#define OXV_CAL_CA_7 , OXV_CAL_A_7
#define OXV_CAL_CA_8 , OXV_CAL_A_8
#define OXV_CAL_COMMA_ARGS_(...) OXV_CAL_CAT(OXV_CAL_CA_, OXV_CAL_NARGS(__VA_ARGS__))
#define OXV_CAL_COMMA_ARGS(types) OXV_CAL_COMMA_ARGS_ types
