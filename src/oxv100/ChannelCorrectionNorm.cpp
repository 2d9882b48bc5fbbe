// The channel correction's access to the IF normalization of the current first-IF path.

#include "oxv100/ChannelCorrection.h"

namespace OXV100_API {

bool ChannelCorrection::GetIFNormData(DSPL::VecReal64& /*freqHz*/, DSPL::VecReal64& /*correctionDb*/,
                                      bool /*lo1HighSide*/) {
    return false;
}

bool ChannelCorrection::IFNormCorrectionAvailable() const { return false; }

}  // namespace OXV100_API
