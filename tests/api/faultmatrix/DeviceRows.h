#pragma once

// The fault matrix's rows of the functions of Device.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> DeviceRows() {
    return {
        FM_S(DEVICE_SearchW).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_Search).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_SearchInt).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_SearchIntW).LeftOut("pending: its clean call sends nothing"),
        FM_S(Search).LeftOut("pending: its clean call sends nothing"),
        // A connect from nothing connected: the disconnect before it is not the row's.
        // Two reply faults per command id (every kind still meets some id): a connect takes a second.
        FM_S(DEVICE_Connect, 0).Before([] { (void)DEVICE_Disconnect(); }),
        FM_S(ConnectAndInitialize).LeftOut(kReplacesTheDeviceObject),
        // A disconnect releases the unit whatever the stops it sends on the way answer (every
        // exchange of a lost unit fails): its status says whether the unit was released.
        Row("DEVICE_Disconnect", [] { return Answer{DEVICE_Disconnect(), {}}; })
            .DoneRegardless(Released)
            .After([] { (void)DEVICE_Connect(0); }),
        FM_S(DEVICE_Reset).LeftOut(kRestartsTheUnit),
        FM_S(ResetDeviceOnConnect).LeftOut(kRestartsTheUnit),
        FM_S(SetSimMode).LeftOut(kReplacesTheDeviceObject),
        FM_S(POST_QueryStatus).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_POST_SetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_POST_GetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_AllowResetOnError).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_SetAllocateConsumerBuffersAtConstruction).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetAPIVersion).LeftOut("pending: its clean call sends nothing"),
        FM_V(DEVICE_GetErrorString).LeftOut("pending: its clean call sends nothing"),
        FM_V(GetErrorString).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetLog, _, 256).StatusOnly().LeftOut("pending: its clean call sends nothing"),
        FM_V(EnableLogging).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetNomenclatureW).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetNomenclature).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetFirmwareVersion),
        FM_S(GetFPGAVersion).RealTimeouts(),
        FM_S(GetHWVersion).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetDeviceSerialNumber).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetInfo),
        FM_S(GetMFCFPGAVersion).LeftOut("pending: its clean call sends nothing"),
        FM_S(GetMFCHWVersion).LeftOut("pending: clean call status 4200"),
        FM_S(GetMFCSerialNumber).LeftOut("pending: clean call status 3419"),
        FM_S(SetMFCSerialNumber).LeftOut(kRewritesTheUnit),
        FM_V(GetDeviceTemperature).FailsWith(-999.9).RealTimeouts().LeftOut("pending: a fault it does not reach"),
        FM_S(DEVICE_GetOverTemperatureStatus).LeftOut("pending: its clean call sends nothing"),
        FM_V(SetHwConfigFileEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(POWER_GetStatus).LeftOut("pending: clean call status 3501"),
        FM_S(FrameStatsEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(FrameStatsReset).LeftOut("pending: its clean call sends nothing"),
        FM_S(FrameStatsGetData).LeftOut("pending: its clean call sends nothing"),
        FM_S(FrameStatsGetString).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_Run).After(Stop).RealTimeouts().Start(SceneInIQBlock),
        // A fault in the run it stops is told by that run (which then leaves nothing to stop).
        Row("DEVICE_Stop", [] {
            const ReturnStatus run = DEVICE_Run();
            const ReturnStatus stop = DEVICE_Stop();
            return Answer{run != 0 ? run : stop, {}};
        }),
        FM_S(DEVICE_PrepareForRun).After(Stop),
        FM_S(DEVICE_StartFrameTransfer).After(Stop),
        FM_S(GetRunState).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetEnable).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetEventStatus).LeftOut("pending: its clean call sends nothing"),
        FM_S(DEVICE_GetGnssRxMessageDataFromDataStream).LeftOut("pending: its clean call sends nothing"),
    };
}

}  // namespace fault_matrix
