/*
 * Builds the rows of the IF stream, where one row starts the stream and the others are declared to
 * send nothing. Setters only change what the library keeps until a start, and getters read it
 * back, so faults on the wire matter to the starting row alone. That row switches the stream off
 * again afterwards, which the data getters rely on: their stated answer is 1212, no stream
 * running.
 */
#pragma once

// The fault matrix's rows of the functions of IFStream.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IFStreamRows() {
    // The IF stream's settings are the library's until the stream starts; its getters read them.
    constexpr const char* kStreamSetting = "a setting of the IF stream, applied at its start";
    constexpr const char* kKept = "reads what the library keeps";
    return {
        FM_S(IFSTREAM_SetOutputConfiguration).SendsNothing(kStreamSetting),
        Row("IFSTREAM_SetEnable", [] {
            // Enabling is only a setting, so the row goes on to DEVICE_Run to have it applied; the
            // Before hook has already chosen the client as the output.
            ReturnStatus s = IFSTREAM_SetEnable(true);
            // Skipped when the enable is refused, so that the first failing status is the one
            // answered.
            if (s == 0) s = DEVICE_Run();
            // The answer's text stays empty: no stream data is read, and the status says it all.
            return Answer{s, {}};
        })
            .Before([] { (void)IFSTREAM_SetOutputConfiguration(IFSOD_CLIENT); })
            .After([] { (void)IFSTREAM_SetEnable(false); Stop(); })
            .Start(SceneInIQBlock),
        FM_S(IFSTREAM_GetActiveStatus).SendsNothing(kKept),
        FM_S(IFSTREAM_SetDiskFileMode).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFilePath).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFilenameBase, "fm").SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFilenameSuffix).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFileLength, 100).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_SetDiskFileCount).SendsNothing(kStreamSetting),
        FM_S(IFSTREAM_GetIFDataBufferSize).SendsNothing(kKept),
        FM_S(IFSTREAM_GetIFData).CleanAnswers(1212, "no IF stream runs").SendsNothing(kKept),
        FM_S(IFSTREAM_GetIFFrames).CleanAnswers(1212, "no IF stream runs").SendsNothing(kKept),
        FM_S(IFSTREAM_GetAcqParameters).SendsNothing(kKept),
        FM_S(IFSTREAM_GetScalingParameters).SendsNothing(kKept),
        FM_S(IFSTREAM_GetEQParameters)
            .SendsNothing(kKept)
            .CleanAnswers(303, "the unit's calibration enables no channel correction: there are no tables to give"),
        FM_S(RegisterStreamADCStateChangeCallback).SendsNothing(kStreamSetting),
        FM_S(SetDataTransferEventCallbacks).SendsNothing(kStreamSetting),
        FM_S(ClearDataTransferEventCallbacks).SendsNothing(kStreamSetting),
    };
}

}  // namespace fault_matrix
