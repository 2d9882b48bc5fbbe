/*
 * Builds the list of IQ stream calls for the fault matrix, with one Row per call that says how the
 * call behaves toward the instrument. Nearly all rows are marked SendsNothing, and most of them
 * share one of two reasons: a setting held for the start, or data the library keeps.
 * IQSTREAM_Start is the row without that mark, and it runs the device as well as the stream.
 * IQSTREAM_Stop needs a live stream, so its row starts one in Before and leaves the end of the
 * device's run to After.
 */
#pragma once

// The fault matrix's rows of the functions of IQStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IQStreamRows() {
    // The IQ stream's settings are the library's until the stream starts, and its getters and
    // buffers are the library's too: only the start (with its Run) reaches the instrument.
    constexpr const char* kStreamSetting = "a setting of the IQ stream, applied at its start";
    // Not for getters alone: the rows that clear buffers or the acquisition status use this reason
    // too, as does IQSTREAM_ApplyEQ_ExternalData.
    constexpr const char* kKept = "reads or clears what the library keeps";
    // IQSTREAM_WaitForIQDataReady is called with no stream started by its row, so its clean answer
    // is given as 1304 instead of success.
    return {
        FM_S(IQSTREAM_GetMaxAcqBandwidth).SendsNothing(kKept),
        FM_S(IQSTREAM_GetMinAcqBandwidth).SendsNothing(kKept),
        FM_S(IQSTREAM_SetAcqBandwidth, 5e6).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetAcqParameters).SendsNothing(kKept),
        FM_S(IQSTREAM_SetEnableEQ).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetEQCoefficients).SendsNothing(kKept),
        FM_S(IQSTREAM_ApplyEQ_ExternalData, 1).SendsNothing(kKept),
        FM_S(IQSTREAM_SetOutputConfiguration).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetDiskFilenameBaseW).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetDiskFilenameBase).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetDiskFilenameSuffix).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetDiskFileLength, 100).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetDiskFileWriteStatusCallback).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetIQDataBufferSize, 256).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetIQDataBufferSize).SendsNothing(kKept),
        Row("IQSTREAM_Start", [] {
            // Written out by hand because one row covers two calls: the start applies the
            // settings, and DEVICE_Run follows it.
            ReturnStatus s = IQSTREAM_Start();
            // The run is tried only after a start that answered 0, so a failed start's status is
            // what the row reports and a later success cannot hide it.
            if (s == 0) s = DEVICE_Run();
            // Neither call gives back a value, so the answer carries the status alone.
            return Answer{s, {}};
        }).After([] { (void)IQSTREAM_Stop(); Stop(); }).Start(SceneInIQBlock),
        // A stream that runs: its stop is the library's consumer's (the instrument's run ends with
        // DEVICE_Stop, in the row's After).
        FM_S(IQSTREAM_Stop)
            .Before([] {
                (void)IQSTREAM_Start();
                (void)DEVICE_Run();
            })
            .After(Stop)
            .SendsNothing("stops the library's stream consumer; the instrument's run is DEVICE_Stop's"),
        FM_S(IQSTREAM_GetEnabled).SendsNothing(kKept),
        FM_S(IQSTREAM_SetEnableProcessing).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetEnableProcessing).SendsNothing(kKept),
        FM_S(IQSTREAM_GetProcessingReady).SendsNothing(kKept),
        FM_S(IQSTREAM_ClearAllBuffers).SendsNothing(kKept),
        FM_S(IQSTREAM_SetEnableOutput).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetEnableOutput).SendsNothing(kKept),
        FM_S(IQSTREAM_ClearOutputBuffer).SendsNothing(kKept),
        FM_S(IQSTREAM_SetClientOutputLength, 100).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetClientOutputSamples).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_WaitForIQDataReady, 100).CleanAnswers(1304, "no stream runs").SendsNothing(kKept),
        FM_S(IQSTREAM_GetIQData).SendsNothing(kKept),
        FM_S(IQSTREAM_GetDiskFileWriteStatus).SendsNothing(kKept),
        FM_S(IQSTREAM_GetFileInfo).SendsNothing(kKept),
        FM_S(IQSTREAM_SetInputBufferTimeLength, 0.5).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetInputBufferTimeLength).SendsNothing(kKept),
        FM_S(IQSTREAM_SetOutputBufferTimeLength, 0.5).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_GetOutputBufferTimeLength).SendsNothing(kKept),
        FM_S(IQSTREAM_ClearAcqStatus).SendsNothing(kKept),
        FM_S(IQSTREAM_GetAcqInfo).SendsNothing(kKept),
        FM_S(IQSTREAM_SetThreadSleepControl).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetThreadSleepEnable).SendsNothing(kStreamSetting),
        FM_S(IQSTREAM_SetFileWriteFirstBlockSkip).SendsNothing(kStreamSetting),
    };
}

}  // namespace fault_matrix
