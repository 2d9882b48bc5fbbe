#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;

// Refers a phasor measured at tick `time` to a common reference: removes the phase a tone of
// `frequency` cycles per tick accumulates from the crossover time, then the phase of the
// crossover phasor. Immutable after InitParam; may be shared between threads for reading.
class DSPL_EXPORT PhasorAdjust {
public:
    PhasorAdjust(Int64 crossoverTime, Cplx64 crossoverPhasor, Real64 frequency);
    PhasorAdjust(Int64 crossoverTime, Cplx32 crossoverPhasor, Real64 frequency);
    ~PhasorAdjust();

    // A zero or non-finite crossover phasor has no direction: 10002, the object unchanged.
    void InitParam(Int64 crossoverTime, Cplx64 crossoverPhasor, Real64 frequency);

    Cplx64 AdjustPhasorByCrossoverDeltaTime(Int64 time, Cplx64& phasor);
    Cplx32 AdjustPhasorByCrossoverDeltaTime(Int64 time, Cplx32& phasor);
    Cplx64 AdjustPhasorByCrossoverPhase(Cplx64& phasor);
    Cplx32 AdjustPhasorByCrossoverPhase(Cplx32& phasor);
    Cplx64 AdjustPhaseAll(Int64 time, Cplx64& phasor);
    Cplx32 AdjustPhaseAll(Int64 time, Cplx32& phasor);

    static bool UnitTest(UnitTestRecorder& recorder);

private:
    Real64 m_frequency;
    Cplx64 m_crossoverPhasor;
    Int64 m_crossoverTime;
};

}  // namespace DSPL
