#pragma once

// The custom user-calibration request of the VNA tests: eleven points from 100 MHz to 1.1 GHz
// in 100 MHz steps, 50 kHz RBW, with ideal kit models (50-ohm offsets, no delays or losses).

#include <cstdint>
#include <vector>

#include "OXV_API.h"

namespace oxv_test {

struct ElevenPointCustomRequest {
    std::vector<double> frequencies;
    VNASweepAcqInfo request{};
    VNA_OnePortCal_CalKitInfo kit{};

    ElevenPointCustomRequest() {
        for (int i = 0; i <= 10; ++i) frequencies.push_back(100e6 + 100e6 * i);
        request = VNASweepAcqInfo{0, 50e3, static_cast<uint32_t>(frequencies.size()), frequencies.data(), 0,
                                  VNA_USERCAL_CUSTOM};
        kit.shortOffsetZ0 = kit.openOffsetZ0 = 50.0;
    }
    // the request points into `frequencies`
    ElevenPointCustomRequest(const ElevenPointCustomRequest&) = delete;
    ElevenPointCustomRequest& operator=(const ElevenPointCustomRequest&) = delete;
};

}  // namespace oxv_test
