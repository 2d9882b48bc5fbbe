#pragma once

#include <cstdint>

#include "base/StatusCodes.h"

namespace DSPL {
class VecReal32;
}  // namespace DSPL

namespace OXV_API {

// The header of one IQ record (48 bytes), as measurements and the exported header function
// see it. The consumer fills everything but the tuning, which the device object adds.
struct IQHeader {
    double centerFrequency = 0.0;  // Hz
    double iqBandwidth = 0.0;      // Hz
    std::uint16_t acqFlags = 0;    // OR of the footer flags of the record's frames
    std::uint64_t timestamp = 0;   // device time of the record's first IF sample
    std::uint32_t frameCounter = 0;  // of the first stored frame; 666 for a record from the IQ stream
    // Sample positions counted from the first sample of the first stored frame; 0 when absent,
    // clamped to 65535.
    std::uint16_t trigger1Index = 0;
    std::uint16_t trigger2Index = 0;
    std::uint16_t timeSyncIndex = 0;
};
static_assert(sizeof(IQHeader) == 48);

// What measurement and calibration code may ask of the IQ-block consumer. Each default answers
// 9901 "Command is not supported by this instrument." with the outputs untouched.
class IQConsumerInterface {
public:
    virtual ~IQConsumerInterface() = default;

    virtual ReturnStatus GetIQData(float* /*iq*/, int /*length*/, int /*start*/, double /*ifFrequency*/,
                                   double /*bandwidth*/, double /*adcSampleRate*/, double /*pathGain*/) {
        return Status::kNotSupported;
    }
    virtual ReturnStatus GetIQHeader(IQHeader* /*header*/) { return Status::kNotSupported; }
    // ADC power of a block of IF samples (in volts), in dBm into 50 ohm, mean removed.
    virtual ReturnStatus GetADCDataPower(double* /*dBm*/, DSPL::VecReal32* /*samples*/) {
        return Status::kNotSupported;
    }
    // `length` IF samples of the record times `scale`, and the first frame's time stamp.
    virtual ReturnStatus GetADCData(DSPL::VecReal32* /*samples*/, int /*length*/, float /*scale*/,
                                    std::uint64_t* /*firstTimestamp*/) {
        return Status::kNotSupported;
    }

protected:
    IQConsumerInterface() = default;
};

}  // namespace OXV_API
