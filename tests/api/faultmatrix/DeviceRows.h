#pragma once

// The fault matrix's rows of the functions of Device.h.

#include <vector>

#include "FlashRows.h"
#include "Helpers.h"

namespace fault_matrix {

inline std::vector<Row> DeviceRows() {
    return {
        FM_S(DEVICE_SearchW).SendsNothing(kBusSearch),
        FM_S(DEVICE_Search).SendsNothing(kBusSearch),
        FM_S(DEVICE_SearchInt).SendsNothing(kBusSearch),
        FM_S(DEVICE_SearchIntW).SendsNothing(kBusSearch),
        FM_S(Search).SendsNothing(kBusSearch),
        // A connect from nothing connected: the disconnect before it is not the row's.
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
        FM_S(POST_QueryStatus).SendsNothing(kReadAtConnect),
        FM_S(DEVICE_POST_SetEnable).SendsNothing(kNextConnect),
        FM_S(DEVICE_POST_GetEnable).SendsNothing(kPublishedGetter),
        FM_S(DEVICE_AllowResetOnError).SendsNothing(kNextConnect),
        FM_S(DEVICE_SetAllocateConsumerBuffersAtConstruction).SendsNothing(kNextConnect),
        FM_S(DEVICE_GetAPIVersion).SendsNothing(kLibraryOnly),
        FM_V(DEVICE_GetErrorString).SendsNothing(kLibraryOnly),
        FM_V(GetErrorString).SendsNothing(kLibraryOnly),
        FM_S(GetLog, _, 256).StatusOnly().SendsNothing(kLibraryOnly),
        FM_V(EnableLogging).SendsNothing(kLibraryOnly),
        FM_S(DEVICE_GetNomenclatureW).SendsNothing(kReadAtConnect),
        FM_S(DEVICE_GetNomenclature).SendsNothing(kReadAtConnect),
        FM_S(GetFirmwareVersion),
        FM_S(GetFPGAVersion).RealTimeouts(),
        FM_S(GetHWVersion).SendsNothing(kReadAtConnect),
        FM_S(GetDeviceSerialNumber).SendsNothing(kReadAtConnect),
        FM_S(DEVICE_GetInfo),
        FM_S(GetMFCFPGAVersion).SendsNothingOn(WithoutFrontEnd, kNoFrontEnd),
        FM_S(GetMFCHWVersion).SendsNothingOn(WithoutFrontEnd, kNoFrontEnd).CleanAnswersOn(WithoutFrontEnd, 4200, kNoFrontEnd),
        FM_S(GetMFCSerialNumber).FailsWithStatus(3419).CleanAnswersOn(WithoutFrontEnd, 3419, "a unit without front end has no front-end flash to read it from"),
        // The front end's serial-number page rewritten, the front end's flash put back after it.
        FM_S(SetMFCSerialNumber, "FM00001")
            .Before(KeepFrontEndFlash)
            .After(RestoreFrontEndFlash)
            .FailsWithStatusFor(oxv_emu::kCmdReadFrontEndPage, 3419)
            .FailsWithStatusFor(oxv_emu::kCmdWriteFrontEndPage, 3418)
            .FailsWithStatusFor(oxv_emu::kCmdEraseFrontEndSubSectors, 3418)
            .SendsNothingOn(WithoutFrontEnd, kNoFrontEnd)
            .CleanAnswersOn(WithoutFrontEnd, 4200, kNoFrontEnd),
        FM_V(GetDeviceTemperature).FailsWith(-999.9).RealTimeouts().Before([] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }),
        FM_S(DEVICE_GetOverTemperatureStatus).SendsNothingOn(Larger, "answers the larger unit's temperature state the library keeps"),
        FM_V(SetHwConfigFileEnable).SendsNothing(kLibraryOnly),
        FM_S(POWER_GetStatus).SendsNothing(kAuxOff).CleanAnswersOn(Compact, 3501, kNoAuxMonitor).SendsNothingOn(Compact, kNoAuxMonitor).CleanAnswersOn(Larger, 3502, kAuxOff),
        FM_S(FrameStatsEnable).SendsNothing(kLibraryOnly),
        FM_S(FrameStatsReset).SendsNothing(kLibraryOnly),
        FM_S(FrameStatsGetData).SendsNothing(kLibraryOnly),
        FM_S(FrameStatsGetString).SendsNothing(kLibraryOnly),
        FM_S(DEVICE_Run).After(Stop).RealTimeouts().Start(SceneInIQBlock),
        // A fault in the run it stops is told by that run (which then leaves nothing to stop).
        Row("DEVICE_Stop", [] {
            const ReturnStatus run = DEVICE_Run();
            const ReturnStatus stop = DEVICE_Stop();
            return Answer{run != 0 ? run : stop, {}};
        }),
        FM_S(DEVICE_PrepareForRun).After(Stop),
        FM_S(DEVICE_StartFrameTransfer).After(Stop),
        FM_S(GetRunState).SendsNothing(kPublishedGetter),
        FM_S(DEVICE_GetEnable).SendsNothing(kPublishedGetter),
        FM_S(DEVICE_GetEventStatus).SendsNothing(kPublishedGetter),
        FM_S(DEVICE_GetGnssRxMessageDataFromDataStream).SendsNothing(kPublishedGetter),
    };
}

}  // namespace fault_matrix
