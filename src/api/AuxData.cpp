// AUX_DATA_ family: the aux monitor's items of the larger series.

#include "api/Boundary.h"
#include "oxv/AuxData.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunGated;
using OXV_API::RunBoundary;
namespace Status = OXV_API::Status;

// Both GNSS readers below pass this same stream index, so a message and a time stamp are read from
// one stream.
constexpr int kHostStream = 0;

}  // namespace

// The readers go to the device object straight after the gate: an instrument without an aux
// monitor answers 3501 whatever the outputs, one with a monitor 302 for a null output.
#define OXV_AUX_READER(name, type, call)                                                          \
    ReturnStatus name(type* out) {                                                                \
        return RunGated([&](cDataManager& dm) -> ReturnStatus { return call; });                  \
    }
// The macro parameter call is written in terms of dm and out, the names the macro's body declares,
// so every row has to use exactly these two.
OXV_AUX_READER(AUX_DATA_ReadBattery, AUX_DATA_BatteryStatus, dm.ReadBatteryAuxData(out))
OXV_AUX_READER(AUX_DATA_ReadTemperature, AUX_DATA_Temperature, dm.ReadTemperatureAuxData(out))
OXV_AUX_READER(AUX_DATA_ReadADC, AUX_DATA_ADCDataBlock, dm.ReadADCAuxData(out))
OXV_AUX_READER(AUX_DATA_ReadGNSSMessage, AUX_DATA_GNSSMessage, dm.ReadGNSSData(out, kHostStream))
OXV_AUX_READER(AUX_DATA_ReadGNSSTimeStamp, AUX_DATA_GNSSTimeStamp, dm.ReadGNSSTimeStamp(out, kHostStream))
#undef OXV_AUX_READER

ReturnStatus AUX_DATA_ReadAllItems(AUX_DATA_BatteryStatus* battery, AUX_DATA_GNSSMessage* message,
                                   AUX_DATA_GNSSTimeStamp* timestamp, AUX_DATA_Temperature* temperature,
                                   AUX_DATA_ADCDataBlock* adc) {
    // The five pointers go on unchecked, as with the single readers, so the device object decides
    // what a null one means.
    return RunGated([&](cDataManager& dm) -> ReturnStatus {
        return dm.ReadAllAuxData(battery, message, timestamp, temperature, adc);
    });
}

ReturnStatus AUX_DATA_SetEnableOnConnect(bool enable) {
    // RunBoundary and not RunGated: the flag is a static member that belongs to no device object,
    // so it can be set before the first connection.
    return RunBoundary([&]() -> ReturnStatus {
        cDataManager::s_AuxDataOnConnect = enable;
        return Status::kOk;
    });
}

ReturnStatus AUX_DATA_GetEnableOnConnect(bool* enable) {
    return RunBoundary([&]() -> ReturnStatus {
        // The null check has to be made here, unlike in the readers above, because no device
        // operation follows that could answer 302.
        if (enable == nullptr) return Status::kParameterError;
        *enable = cDataManager::s_AuxDataOnConnect;
        return Status::kOk;
    });
}

ReturnStatus AUX_DATA_StartMonitoring() {
    return RunGated([](cDataManager& dm) -> ReturnStatus { return dm.StartAuxMonitoring(); });
}

// Gated like the start, so a stop without a connected instrument answers 101 and not success.
ReturnStatus AUX_DATA_StopMonitoring() {
    return RunGated([](cDataManager& dm) -> ReturnStatus { return dm.StopAuxMonitoring(); });
}
