#pragma once

#include <cstdint>
#include <string>

#include "oxv/Types.h"
#include "shared/OXVVersionedHeaderFile.h"

namespace OXV_API {

// What the IF stream consumer needs of the device object: everything the IF data-file header
// asks for (IFHeaderDeviceSource) plus the device's reference time and the identity texts of
// a Midas header. The device object implements it over its own operations; tests implement it
// directly.
//
// Threads: called from the thread that starts the stream and from the stream's writer thread
// (header fill, time conversion); GetTotalPathGain, GetCenterFrequencyAtSampledIF and the
// channel-correction pair also from callers' threads. Implementations lock what they read.
class IFStreamHost : public IFHeaderDeviceSource {
public:
    // The calendar time of device time stamp `timestamp` (REFTIME_GetTimeFromTimestamp).
    virtual ReturnStatus GetTimeFromTimestamp(std::uint64_t timestamp, std::int64_t* seconds,
                                              std::uint64_t* nanoseconds) = 0;
    // The device's current time (REFTIME_GetCurrentTime); non-zero when it has none.
    virtual ReturnStatus GetCurrentTime(std::int64_t* seconds, std::uint64_t* nanoseconds) = 0;
    // The hardware version as text (empty when unknown), for the Midas header.
    virtual std::string GetHWVersion() = 0;
    // Priority hint for a stream thread: nothing on this platform.
    virtual void SetThreadPriority(int /*priorityId*/) {}
};

}  // namespace OXV_API
