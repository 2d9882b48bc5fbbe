#pragma once

#include "dspl/infra/Types.h"

namespace DSPL {

// Output unit of a spectrum engine; each engine documents the values it accepts.
enum PowerUnit : Int32 {
    PowerUnit_dB = 0,      // decibels
    PowerUnit_dBm = 1,     // decibels plus 10 (the stepped spectrum's dBm scale)
    PowerUnit_Linear = 2,  // linear magnitude or power
};

}  // namespace DSPL
