/*
 * Builds the rows of the IQ block functions, which fall into two groups. Settings, getters and
 * reads of the held record are declared to send nothing. The rows that acquire go through
 * Acquired, which runs the unit, acquires and waits, and each has Stop as its After hook so that
 * the unit is not left running. The sample reads among them state only their status, because every
 * acquisition brings fresh samples.
 */
#pragma once

// The fault matrix's rows of the functions of IQBlock.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IQBlockRows() {
    // The IQ block settings are the caller's record, applied whole at the next start; the
    // getters read its published copy, and the reads of a record read what the library holds.
    constexpr const char* kCallerRecord = "a setting of the caller's record, applied at the next start";
    constexpr const char* kPublished = "reads the published settings";
    constexpr const char* kHeldRecord = "reads the record the library holds";
    // Both names of a function get a row here unless kAliases pairs them: SetIQBandwidth and
    // IQBLK_SetIQBandwidth are not paired and stand separately, while GetIQBandwidth also stands
    // for IQBLK_GetIQBandwidth.
    return {
        FM_S(GetMaxIQBandwidth).SendsNothing(kPublished),
        FM_S(GetMinIQBandwidth).SendsNothing(kPublished),
        FM_S(IQBLK_SetIQBandwidth, 5e6).SendsNothing(kCallerRecord),
        FM_S(SetIQBandwidth, 5e6).SendsNothing(kCallerRecord),
        FM_S(GetIQBandwidth).SendsNothing(kPublished),
        FM_S(GetIQSampleRate).SendsNothing(kPublished),
        FM_S(IQBLK_GetMaxIQRecordLength).SendsNothing(kPublished),
        FM_S(GetMaxAcquisitionSamples).SendsNothing(kPublished),
        FM_S(IQBLK_SetIQRecordLength, 1024).SendsNothing(kCallerRecord),
        FM_S(SetIQRecordLength, 1024).SendsNothing(kCallerRecord),
        FM_S(IQBLK_GetIQRecordLength).SendsNothing(kPublished),
        FM_S(IQBLK_SetIQRecordMaximumTimeLength, 2.0).SendsNothing("the library's IQ block buffer time"),
        FM_S(IQBLK_GetIQRecordMaximumTimeLength).SendsNothing(kPublished),
        Row("IQBLK_AcquireIQData", [] { return Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady); }).After(Stop).Start(SceneInIQBlock),
        FM_S(WaitForIQDataReady, 100).SendsNothing(kHeldRecord),
        FM_S(FinishedIQData).SendsNothing(kHeldRecord),
        FM_S(GetIQAcqInfo).SendsNothing(kHeldRecord),
        FM_S(GetIQHeader).SendsNothing(kHeldRecord),
        Row("IQBLK_GetIQData", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            // The acquisition's own answer is dropped, so the row reports what the read says even
            // after an acquisition that failed. StatusCall only builds the call; the trailing
            // parentheses make it.
            return StatusCall(&IQBLK_GetIQData, _, _, 256)();
        }).After(Stop).StatusOnly(),
        Row("IQBLK_GetIQDataDeinterleaved", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            return StatusCall(&IQBLK_GetIQDataDeinterleaved, _, _, _, 256)();
        }).After(Stop).StatusOnly(),
        Row("IQBLK_GetIQDataCplx", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            return StatusCall(&IQBLK_GetIQDataCplx, _, _, 256)();
        }).After(Stop).StatusOnly(),
        Row("GetIQData", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            // Not paired with IQBLK_GetIQData in kAliases, so this name needs its own acquisition
            // and read.
            return StatusCall(&GetIQData, _, _, 256)();
        }).After(Stop).StatusOnly(),
        Row("GetIQDataDeinterleaved", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            return StatusCall(&GetIQDataDeinterleaved, _, _, _, 256)();
        }).After(Stop).StatusOnly(),
        Row("GetIQDataCplx", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            return StatusCall(&GetIQDataCplx, _, _, 256)();
        }).After(Stop).StatusOnly(),
        FM_S(IQBLK_IQStreamEnable).SendsNothing(kCallerRecord),
        // The IF samples of the record an acquisition took: a failed acquisition is told by it.
        Row("GetIFSamples", [] {
            // Unlike the IQ reads above, this row keeps the acquisition's answer, since a failure
            // there has to show in the row's status.
            const Answer acquired = Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            // Only the status is tested: a wait that answers 0 without data being ready gives the
            // text "-" and still goes on to the read.
            if (acquired.status != 0) return acquired;
            return StatusCall(&GetIFSamples, _, 0, 256)();
        }).After(Stop).StatusOnly(),
        FM_S(SetSweptIQMode).SendsNothing(kCallerRecord),
        FM_S(GetSweptIQMode).SendsNothing(kPublished),
    };
}

}  // namespace fault_matrix
