#pragma once

#include <cstdint>
#include <string>

namespace OXV_API {

// How a device object is fed: copied into the device object at construction and from there
// into the USB controller and the producer.
struct StreamingParameters {
    // 0 live instrument, 1 recorded IF file, 2 simulation without a recording.
    uint32_t sourceMode = 0;
    std::wstring filePath;      // the recording (file mode only)
    uint32_t startPercent = 0;  // replay start, percent of the file (0..99)
    uint32_t stopPercent = 0;   // replay stop, percent (start + 1 .. 100)
    double skipTimeSec = 0.0;   // recording skipped between records; 0 = none
    bool loop = false;          // restart at the start position at the stop position
    bool realTime = false;      // pace the replay at the instrument's frame rate
};

}  // namespace OXV_API
