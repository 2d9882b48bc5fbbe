#pragma once

// The fault matrix's rows of the functions of IQBlock.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> IQBlockRows() {
    return {
        FM_S(GetMaxIQBandwidth),
        FM_S(GetMinIQBandwidth),
        FM_S(IQBLK_SetIQBandwidth, 5e6),
        FM_S(SetIQBandwidth, 5e6),
        FM_S(GetIQBandwidth),
        FM_S(GetIQSampleRate),
        FM_S(IQBLK_GetMaxIQRecordLength),
        FM_S(GetMaxAcquisitionSamples),
        FM_S(IQBLK_SetIQRecordLength, 1024),
        FM_S(SetIQRecordLength, 1024),
        FM_S(IQBLK_GetIQRecordLength),
        FM_S(IQBLK_SetIQRecordMaximumTimeLength, 0.01),
        FM_S(IQBLK_GetIQRecordMaximumTimeLength),
        Row("IQBLK_AcquireIQData", [] { return Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady); }).After(Stop),
        FM_S(WaitForIQDataReady, 100),
        FM_S(FinishedIQData),
        FM_S(GetIQAcqInfo),
        FM_S(GetIQHeader),
        Row("IQBLK_GetIQData", [] {
            (void)Acquired(IQBLK_AcquireIQData, IQBLK_WaitForIQDataReady);
            return StatusCall(&IQBLK_GetIQData, _, _, 256)();
        }).After(Stop).StatusOnly(),
        FM_S(IQBLK_GetIQDataDeinterleaved, _, _, _, 256),
        FM_S(IQBLK_GetIQDataCplx, _, _, 256),
        FM_S(GetIQData, _, _, 256),
        FM_S(GetIQDataDeinterleaved, _, _, _, 256),
        FM_S(GetIQDataCplx, _, _, 256),
        FM_S(IQBLK_IQStreamEnable),
        FM_S(GetIFSamples, _, _, 1),
        FM_S(SetSweptIQMode),
        FM_S(GetSweptIQMode),
    };
}

}  // namespace fault_matrix
