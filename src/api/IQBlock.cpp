// IQ blocks: bandwidth and record length, acquisition, and the three sample layouts.

#include <algorithm>
#include <source_location>
#include <climits>
#include <cmath>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "dspl/infra/Vector.h"
#include "oxv/Device.h"
#include "oxv/IQBlock.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;
namespace link = OXV_API::link;

constexpr double kMinBufferTime = 1.0;
// Both limits are inclusive: 1.0 and 9.0 are stored as given and reported as success.
constexpr double kMaxBufferTime = 9.0;

// Saturates instead of wrapping when a 64-bit count goes out through an int: 3,000,000,000 becomes
// 2,147,483,647, and a negative count becomes 0.
int NarrowCount(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

// The common path of the three fetches: clear the count, pass the gate, check the arguments,
// fetch at most `requested` pairs from the device into a temporary vector and hand the pairs
// delivered (never more than requested) to `copy`. With `copyOnFailure` false a non-zero
// device status returns at once.
template <typename Copy>
ReturnStatus FetchBlock(int* count, bool haveBuffers, int requested, bool copyOnFailure, Copy&& copy,
                        OXV_API::ExportClass bound = {}) {
    // The outer boundary lets the count be cleared before the gate is tried, so a caller refused
    // by the gate still reads 0 and not a stale number.
    return RunBoundary([&]() -> ReturnStatus {
        if (count != nullptr) *count = 0;
        // the gate first: without an instrument the answer is 101 whatever the arguments
        return OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
            // A null buffer is allowed when nothing is requested: with requested at 0 the copy
            // loop never runs, so the buffer is not touched.
            if (count == nullptr || requested < 0 || (requested > 0 && !haveBuffers)) return Status::kParameterError;
            DSPL::VecCplx32 record;
            const ReturnStatus status = dm.GetIQData(record, requested);
            // The count is still 0 from the start of the call, so this return reports no pairs and
            // leaves the caller's buffers unwritten.
            if (status != Status::kOk && !copyOnFailure) return status;
            // Bounds the writes by the caller's request whatever the vector holds. With 1000
            // requested, a record of 600 gives 600 pairs and a record of 1200 gives 1000.
            const int delivered = std::clamp(record.GetSize(), 0, requested);
            for (int i = 0; i < delivered; ++i) copy(i, record[i]);
            *count = delivered;
            // With copyOnFailure true this can be a non-zero status alongside copied pairs and a
            // non-zero count.
            return status;
        });
    }, bound);
}

// The older fetches: a start index other than 0, or a short block, gives 302. A length beyond
// the record length is refused before the fetch, so the record stays for a correct read.
template <typename Fetch>
ReturnStatus LegacyFetch(int startIndex, int length, bool haveBuffers, Fetch&& fetch, OXV_API::ExportClass bound = {}) {
    // Tested before any gate, unlike in FetchBlock, so a bad start index gives the parameter error
    // even with no instrument.
    if (startIndex != 0 || length < 0 || (length > 0 && !haveBuffers)) return Status::kParameterError;
    const ReturnStatus lengthStatus = OXV_API::RunGated([&](cDataManager& dm) -> ReturnStatus {
        std::int64_t recordLength = 0;
        const ReturnStatus status = link::MeasGetIQRecordLength(dm, &recordLength);
        if (status != Status::kOk) return status;
        // Equal lengths pass. With a record length of 4000, a request for 4000 goes on to the
        // fetch and one for 5000 is refused.
        return length > recordLength ? Status::kParameterError : Status::kOk;
    }, bound);
    if (lengthStatus != Status::kOk) return lengthStatus;
    int delivered = 0;
    const ReturnStatus status = fetch(&delivered);
    // The short block has already been copied when this is reported: 1000 asked and 600 delivered
    // leaves 600 pairs in the buffer and returns the parameter error. A failure status from the
    // fetch takes precedence over the shortness.
    if (status == Status::kOk && delivered < length) return Status::kParameterError;
    return status;
}

}  // namespace

// ---- bandwidth, rate and record length ----

OXV_GATED_GETTER(GetMaxIQBandwidth, double, link::GetMaxSpan(dm, out))
OXV_TWIN(ReturnStatus, IQBLK_GetMaxIQBandwidth, GetMaxIQBandwidth, (double* maxBandwidth), (maxBandwidth))
OXV_GATED_GETTER(GetMinIQBandwidth, double, link::GetMinSpan(dm, out))
OXV_TWIN(ReturnStatus, IQBLK_GetMinIQBandwidth, GetMinIQBandwidth, (double* minBandwidth), (minBandwidth))

ReturnStatus IQBLK_SetIQBandwidth(double iqBandwidth) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // NaN lies in no range and an infinity is no bandwidth: refused without a change.
        if (OXV_API::AnyNonFinite(iqBandwidth)) return Status::kParameterError;
        double minimum = 0.0, maximum = 0.0;
        ReturnStatus status = link::GetMinSpan(dm, &minimum);
        // The second lookup runs only if the first succeeded, and a failure in either returns
        // before the bandwidth is changed.
        if (status == Status::kOk) status = link::GetMaxSpan(dm, &maximum);
        if (status != Status::kOk) return status;
        // An out-of-range request still changes the setting: it moves to the nearest limit and the
        // call returns the parameter error. With limits of 100 and 1000, asking for 50 sets 100
        // and asking for 2000 sets 1000. The status of that substitute set is not reported.
        if (iqBandwidth < minimum) {
            link::MeasSetIQBandwidth(dm, minimum);
            return Status::kParameterError;
        }
        if (iqBandwidth > maximum) {
            link::MeasSetIQBandwidth(dm, maximum);
            return Status::kParameterError;
        }
        return link::MeasSetIQBandwidth(dm, iqBandwidth);
    });
}

// Unlike IQBLK_SetIQBandwidth, there is no lookup of the limits here; the value goes straight to
// the device link.
OXV_GATED_SETTER(SetIQBandwidth, double, link::MeasSetIQBandwidth(dm, value))
OXV_GATED_GETTER(GetIQBandwidth, double, link::MeasGetIQBandwidth(dm, out))
OXV_TWIN(ReturnStatus, IQBLK_GetIQBandwidth, GetIQBandwidth, (double* iqBandwidth), (iqBandwidth))
OXV_GATED_GETTER(GetIQSampleRate, double, link::GetIQSampleRate(dm, out))
OXV_TWIN(ReturnStatus, IQBLK_GetIQSampleRate, GetIQSampleRate, (double* iqSampleRate), (iqSampleRate))
OXV_GATED_GETTER(GetMaxAcquisitionSamples, uint32_t, link::GetMaxAcquisitionSamples(dm, out))

ReturnStatus IQBLK_GetMaxIQRecordLength(int* maxSamples) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (maxSamples == nullptr) return Status::kParameterError;
        std::uint32_t samples = 0;
        const ReturnStatus status = link::GetMaxAcquisitionSamples(dm, &samples);
        // The caller's variable is written only on success, so it keeps its earlier value after a
        // failure.
        if (status == Status::kOk) *maxSamples = NarrowCount(samples);
        return status;
    });
}

ReturnStatus SetIQRecordLength(int64_t recordLength) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (recordLength < 0) return Status::kParameterError;
        return link::MeasSetIQRecordLength(dm, recordLength);
    });
}
// The int widens to 64 bits without loss, and a negative length is refused by SetIQRecordLength.
ReturnStatus IQBLK_SetIQRecordLength(int recordLength) { return SetIQRecordLength(recordLength); }
OXV_FORWARDER(IQBLK_SetIQRecordLength, SetIQRecordLength)

ReturnStatus IQBLK_GetIQRecordLength(int* recordLength) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (recordLength == nullptr) return Status::kParameterError;
        std::int64_t samples = 0;
        const ReturnStatus status = link::MeasGetIQRecordLength(dm, &samples);
        if (status == Status::kOk) *recordLength = NarrowCount(samples);
        return status;
    });
}

ReturnStatus IQBLK_SetIQRecordMaximumTimeLength(double seconds) {
    return RunBoundary([&]() -> ReturnStatus {
        // Has to come before the clamp: NaN compares false with both limits and would be stored,
        // while an infinity would turn into a limit.
        if (OXV_API::AnyNonFinite(seconds)) return Status::kParameterError;
        const double stored = std::clamp(seconds, kMinBufferTime, kMaxBufferTime);
        link::SetIQBlockBufferTime(stored);
        // The clamped value is already stored at this point. Asking for 12 stores 9.0 and returns
        // the parameter error, and asking for 0.5 stores 1.0 with the same answer. No gate is
        // involved, so this does not depend on an instrument.
        return stored == seconds ? Status::kOk : Status::kParameterError;
    });
}

ReturnStatus IQBLK_GetIQRecordMaximumTimeLength(double* seconds) {
    if (seconds == nullptr) return Status::kParameterError;
    *seconds = link::GetIQBlockBufferTime();
    return Status::kOk;
}

// ---- acquisition ----

ReturnStatus IQBLK_AcquireIQData() { return DEVICE_Run(); }
OXV_FORWARDER(IQBLK_AcquireIQData, DEVICE_Run)

ReturnStatus WaitForIQDataReady(int timeoutMsec, bool* ready) {
    return RunBoundary([&]() -> ReturnStatus {
        if (ready == nullptr) return Status::kParameterError;
        *ready = false;
        // The flag was cleared before the gate, so a refused call leaves it false. A negative
        // timeout is treated as 0.
        return RunGated([&](cDataManager& dm) { return dm.WaitForIQDataReady(std::max(timeoutMsec, 0), ready); });
    });
}
OXV_TWIN(ReturnStatus, IQBLK_WaitForIQDataReady, WaitForIQDataReady, (int timeoutMsec, bool* ready),
         (timeoutMsec, ready))

ReturnStatus FinishedIQData() {
    // A refusal by the gate still reaches the caller; only the manager's own result is dropped.
    return RunGated([](cDataManager& dm) -> ReturnStatus {
        dm.FinishedIQData();  // its result is not the caller's
        return Status::kOk;
    });
}
OXV_TWIN(ReturnStatus, IQBLK_FinishedIQData, FinishedIQData, (), ())

OXV_GATED_GETTER(GetIQAcqInfo, IQBLK_ACQINFO, dm.GetIQAcqInfo(out))
OXV_TWIN(ReturnStatus, IQBLK_GetIQAcqInfo, GetIQAcqInfo, (IQBLK_ACQINFO* acqInfo), (acqInfo))
OXV_GATED_GETTER(GetIQHeader, IQHeader, link::GetIQHeader(dm, out))

// ---- the three layouts ----

ReturnStatus IQBLK_GetIQData(float* iqData, int* outLength, int reqLength) {
    // The buffer needs room for 2 * reqLength floats: pair 3 lands at indices 6 and 7. This is the
    // one layout that copies on a non-zero device status, so data and a failure can arrive
    // together.
    return FetchBlock(outLength, iqData != nullptr, reqLength, true, [&](int i, const DSPL::Cplx32& v) {
        iqData[2 * i] = v.re;
        iqData[2 * i + 1] = v.im;
    });
}

ReturnStatus IQBLK_GetIQDataDeinterleaved(float* iData, float* qData, int* outLength, int reqLength) {
    // Both arrays must be present for a non-zero request; one null array refuses the call and
    // neither is written.
    return FetchBlock(outLength, iData != nullptr && qData != nullptr, reqLength, false,
                      [&](int i, const DSPL::Cplx32& v) {
                          iData[i] = v.re;
                          qData[i] = v.im;
                      });
}

ReturnStatus IQBLK_GetIQDataCplx(Cplx32* iqData, int* outLength, int reqLength) {
    return FetchBlock(outLength, iqData != nullptr, reqLength, false, [&](int i, const DSPL::Cplx32& v) {
        // Copied member by member because the two complex types name their parts differently: re
        // goes to i and im to q.
        iqData[i].i = v.re;
        iqData[i].q = v.im;
    });
}

ReturnStatus GetIQData(float* iqData, int startIndex, int length) {
    // Inherits copying on failure from IQBLK_GetIQData, so iqData may have been written even when
    // the result is not kOk. The other two older fetches leave their buffers alone on a device
    // failure.
    return LegacyFetch(startIndex, length, iqData != nullptr,
                       [&](int* n) { return IQBLK_GetIQData(iqData, n, length); });
}

ReturnStatus GetIQDataDeinterleaved(float* iData, float* qData, int startIndex, int length) {
    return LegacyFetch(startIndex, length, iData != nullptr && qData != nullptr,
                       [&](int* n) { return IQBLK_GetIQDataDeinterleaved(iData, qData, n, length); });
}

ReturnStatus GetIQDataCplx(Cplx32* iqData, int startIndex, int length) {
    return LegacyFetch(startIndex, length, iqData != nullptr,
                       [&](int* n) { return IQBLK_GetIQDataCplx(iqData, n, length); });
}

// ---- IQ stream source, IF samples, stepped sweep mode ----

OXV_GATED_SETTER(IQBLK_IQStreamEnable, bool, link::IQBlockIQStreamEnable(dm, value))

ReturnStatus GetIFSamples(float* samples, int firstIndex, int count) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        // A zero count with a null buffer passes and is handed on to the manager.
        if (firstIndex < 0 || count < 0 || (count > 0 && samples == nullptr)) return Status::kParameterError;
        return dm.GetIFSamples(samples, firstIndex, count);
    });
}

OXV_GATED_SETTER(SetSweptIQMode, SweptIQMode, dm.SweptIQSetSweepMode(value))

ReturnStatus GetSweptIQMode(SweptIQMode* mode) {
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        if (mode == nullptr) return Status::kParameterError;
        // The manager writes into a local first, so the caller's mode changes only when the read
        // succeeds.
        OXV_API::SweptIQMode value = 0;
        const ReturnStatus status = dm.SweptIQGetSweepMode(value);
        if (status == Status::kOk) *mode = value;
        return status;
    });
}
