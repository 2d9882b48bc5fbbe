#pragma once

namespace OXV_API {

// What calibration code may ask of the IQ-block consumer. The consumer implements it; the
// operations come with the consumer.
class IQConsumerInterface {
public:
    virtual ~IQConsumerInterface() = default;

protected:
    IQConsumerInterface() = default;
};

}  // namespace OXV_API
