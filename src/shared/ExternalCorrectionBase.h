#pragma once

#include "base/StatusCodes.h"

namespace DSPL {
class VecReal64;
}

struct ExternalCorrectionTableType;

namespace OXV_API {

// The user's external frequency-response and gain correction as the channel corrections see
// it: values in dB at given absolute frequencies (Hz), interpolated from the user's tables.
// The device object and every channel correction share one object through std::shared_ptr.
//
// Threads: queried by the channel corrections on the thread that prepares a run or applies a
// correction; an implementation that can change its tables meanwhile guards them itself.
class ExternalCorrectionBase {
public:
    ExternalCorrectionBase() = default;
    virtual ~ExternalCorrectionBase() = default;
    ExternalCorrectionBase(const ExternalCorrectionBase&) = delete;
    ExternalCorrectionBase& operator=(const ExternalCorrectionBase&) = delete;

    // Replaces the tables (each may be null: no table). A correction that cannot change its
    // tables answers 9901 "Command is not supported by this instrument.".
    virtual ReturnStatus Set(ExternalCorrectionTableType* /*table1*/, ExternalCorrectionTableType* /*table2*/,
                             ExternalCorrectionTableType* /*table3*/) {
        return Status::kNotSupported;
    }
    // valuesDb is sized to freqsHz and receives the correction at each frequency.
    virtual ReturnStatus Get(DSPL::VecReal64& valuesDb, const DSPL::VecReal64& freqsHz) = 0;
    // The correction at one frequency: the vector form on a one-element grid.
    virtual ReturnStatus Get(double& valueDb, double freqHz);
};

}  // namespace OXV_API
