#pragma once

// The fault matrix's rows of the functions of IQBlock.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IQBlockRows() {
    return {
        FM_S(GetMaxIQBandwidth).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMinIQBandwidth).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQBLK_SetIQBandwidth, 5e6).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetIQBandwidth, 5e6).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetIQBandwidth).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetIQSampleRate).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQBLK_GetMaxIQRecordLength).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMaxAcquisitionSamples).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQBLK_SetIQRecordLength, 1024).LeftOut("pending: its clean call sends nothing"),
        FM_S(SetIQRecordLength, 1024).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQBLK_GetIQRecordLength).LeftOut("pending: its clean call sends nothing"),
        FM_S(IQBLK_SetIQRecordMaximumTimeLength, 0.01).LeftOut("pending: clean call status 302"),
        FM_S(IQBLK_GetIQRecordMaximumTimeLength).LeftOut("pending: its clean call sends nothing"),
        Row("IQBLK_AcquireIQData", [] { return Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady); }).After(Stop).Start(SceneInIQBlock),
        FM_S(WaitForIQDataReady, 100).LeftOut("pending: its clean call sends nothing"),
        FM_S(FinishedIQData).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetIQAcqInfo).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetIQHeader).LeftOut("pending: its clean call sends nothing"),
        Row("IQBLK_GetIQData", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            return StatusCall(&IQBLK_GetIQData, _, _, 256)();
        }).After(Stop).StatusOnly(),
        FM_S(IQBLK_GetIQDataDeinterleaved, _, _, _, 256).LeftOut("pending: clean call status 303"),
        FM_S(IQBLK_GetIQDataCplx, _, _, 256).LeftOut("pending: clean call status 303"),
        FM_S(GetIQData, _, _, 256).LeftOut("pending: clean call status 303"),
        FM_S(GetIQDataDeinterleaved, _, _, _, 256).LeftOut("pending: clean call status 303"),
        FM_S(GetIQDataCplx, _, _, 256).LeftOut("pending: clean call status 303"),
        FM_S(IQBLK_IQStreamEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetIFSamples, _, _, 1).LeftOut("pending: clean call status 303"),
        FM_S(SetSweptIQMode).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetSweptIQMode).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
