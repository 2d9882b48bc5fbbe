// The device object's side of the host's external correction: the tables and the flat gain.

#include <cmath>

#include "device/DataManager.h"
#include "device/ExternalCorrection.h"

namespace OXV_API {

ReturnStatus cDataManager::EXTCORR_SetExternalCorrectionTables(ExternalCorrectionTableType* table1,
                                                                ExternalCorrectionTableType* table2,
                                                                ExternalCorrectionTableType* table3) {
    if (!_externalCorrection) return Status::kNotConnected;
    const ReturnStatus status = _externalCorrection->Set(table1, table2, table3);
    {
        // the records taken from now on are corrected with it
        const auto hardware = HoldHardware();
        MarkRecordSettingsChanged();
    }
    // swept-IQ acquisitions cached with the old correction are not taken again
    if (_iqSweptController) _iqSweptController->SetResetAcquisitionCache();
    return status;
}

ReturnStatus cDataManager::EXTCORR_SetExternalGainIndB(double dB) {
    if (!_externalCorrection) return Status::kNotConnected;
    // A gain that is not a number would turn every corrected sample into one.
    if (!std::isfinite(dB)) return Status::kParameterError;
    const ReturnStatus status = _externalCorrection->SetExternalGain(dB);
    {
        // the records taken from now on are corrected with it
        const auto hardware = HoldHardware();
        MarkRecordSettingsChanged();
    }
    if (_iqSweptController) _iqSweptController->SetResetAcquisitionCache();
    return status;
}

}  // namespace OXV_API
