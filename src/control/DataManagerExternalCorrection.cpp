// The device object's side of the host's external correction: the tables and the flat gain.

#include <cmath>

#include "control/DataManager.h"
#include "shared/ExternalCorrection.h"

namespace OXV_API {

ReturnStatus cDataManager::EXTCORR_SetExternalCorrectionTables(ExternalCorrectionTableType* table1,
                                                                ExternalCorrectionTableType* table2,
                                                                ExternalCorrectionTableType* table3) {
    if (!_externalCorrection) return Status::kNotConnected;
    // The swept-IQ acquisition cache, once it exists, is reset here too.
    return _externalCorrection->Set(table1, table2, table3);
}

ReturnStatus cDataManager::EXTCORR_SetExternalGainIndB(double dB) {
    if (!_externalCorrection) return Status::kNotConnected;
    // A gain that is not a number would turn every corrected sample into one.
    if (!std::isfinite(dB)) return Status::kParameterError;
    return _externalCorrection->SetExternalGain(dB);
}

}  // namespace OXV_API
