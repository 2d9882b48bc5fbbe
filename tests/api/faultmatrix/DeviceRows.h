#pragma once

// The fault matrix's rows of the functions of Device.h.

#include <vector>

#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> DeviceRows() {
    return {
        FM_S(DEVICE_SearchW),
        FM_S(DEVICE_Search),
        FM_S(DEVICE_SearchInt),
        FM_S(DEVICE_SearchIntW),
        FM_S(Search),
        // A connect from nothing connected: the disconnect before it is not the row's.
        // Two reply faults per command id (every kind still meets some id): a connect takes a second.
        FM_S(DEVICE_Connect, 0).Before([] { (void)DEVICE_Disconnect(); }).KindsPerCommand(2),
        FM_S(ConnectAndInitialize).LeftOut(kReplacesTheDeviceObject),
        // A disconnect releases the unit whatever the stops it sends on the way answer (every
        // exchange of a lost unit fails): its status says whether the unit was released.
        Row("DEVICE_Disconnect", [] { return Answer{DEVICE_Disconnect(), {}}; })
            .DoneRegardless(Released)
            .After([] { (void)DEVICE_Connect(0); }),
        FM_S(DEVICE_Reset).LeftOut(kRestartsTheUnit),
        FM_S(ResetDeviceOnConnect).LeftOut(kRestartsTheUnit),
        FM_S(SetSimMode).LeftOut(kReplacesTheDeviceObject),
        FM_S(POST_QueryStatus),
        FM_S(DEVICE_POST_SetEnable),
        FM_S(DEVICE_POST_GetEnable),
        FM_S(DEVICE_AllowResetOnError),
        FM_S(DEVICE_SetAllocateConsumerBuffersAtConstruction),
        FM_S(DEVICE_GetAPIVersion),
        FM_V(DEVICE_GetErrorString),
        FM_V(GetErrorString),
        FM_S(GetLog, _, 256).StatusOnly(),
        FM_V(EnableLogging),
        FM_S(DEVICE_GetNomenclatureW),
        FM_S(DEVICE_GetNomenclature),
        FM_S(GetFirmwareVersion),
        FM_S(GetFPGAVersion).RealTimeouts(),
        FM_S(GetHWVersion),
        FM_S(GetDeviceSerialNumber),
        FM_S(DEVICE_GetInfo),
        FM_S(GetMFCFPGAVersion),
        FM_S(GetMFCHWVersion),
        FM_S(GetMFCSerialNumber),
        FM_S(SetMFCSerialNumber).LeftOut(kRewritesTheUnit),
        FM_V(GetDeviceTemperature).FailsWith(-999.9).RealTimeouts(),
        FM_S(DEVICE_GetOverTemperatureStatus),
        FM_V(SetHwConfigFileEnable),
        FM_S(POWER_GetStatus),
        FM_S(FrameStatsEnable),
        FM_S(FrameStatsReset),
        FM_S(FrameStatsGetData),
        FM_S(FrameStatsGetString),
        FM_S(DEVICE_Run).After(Stop).RealTimeouts(),
        // A fault in the run it stops is told by that run (which then leaves nothing to stop).
        Row("DEVICE_Stop", [] {
            const ReturnStatus run = DEVICE_Run();
            const ReturnStatus stop = DEVICE_Stop();
            return Answer{run != 0 ? run : stop, {}};
        }),
        FM_S(DEVICE_PrepareForRun).After(Stop),
        FM_S(DEVICE_StartFrameTransfer).After(Stop),
        FM_S(GetRunState),
        FM_S(DEVICE_GetEnable),
        FM_S(DEVICE_GetEventStatus),
        FM_S(DEVICE_GetGnssRxMessageDataFromDataStream),
    };
}

}  // namespace fault_matrix
