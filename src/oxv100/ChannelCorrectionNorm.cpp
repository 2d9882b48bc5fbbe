// The channel correction's access to the IF normalization of the current first-IF path (the
// compact series' IFNormCorrection, held under its base type).

#include "oxv100/ChannelCorrection.h"
#include "oxv100/calibration/IFNormCorrection.h"

namespace OXV100_API {

bool ChannelCorrection::GetIFNormData(DSPL::VecReal64& freqHz, DSPL::VecReal64& correctionDb, bool lo1HighSide) {
    if (!m_normEnabled) return false;
    auto* norm = dynamic_cast<IFNormCorrection*>(m_ifNorm);
    if (norm == nullptr) return false;
    double ctrFreq = 0.0;
    double ctrFreqOffset = 0.0;
    return norm->GetNormData(freqHz, correctionDb, ctrFreq, ctrFreqOffset, lo1HighSide);
}

bool ChannelCorrection::IFNormCorrectionAvailable() const {
    const auto* norm = dynamic_cast<const IFNormCorrection*>(m_ifNorm);
    return norm != nullptr && norm->CorrectionAvailable();
}

}  // namespace OXV100_API
