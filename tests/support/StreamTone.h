#pragma once

// The scene's tone in the first 4096 samples of an IQ stream started at the caller's stream
// settings: the stream run to its first samples, stopped, and the tone judged at its offset
// from the centre and at its level. Header-only, for the end-to-end scenarios.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "support/HangGuard.h"
#include "support/ToneMeasure.h"

namespace oxv_test {

// `rate`: the stream's sample rate as its getter answers it; `offsetHz`: where the tone must lie.
inline void ExpectToneInStreamStart(const std::string& what, int bufferSize, double rate, double offsetHz,
                                    double toneDbm) {
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    ASSERT_EQ(IQSTREAM_SetIQDataBufferSize(bufferSize), 0);
    int size = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    ASSERT_GE(size, 4096);
    ASSERT_EQ(IQSTREAM_Start(), 0) << what;
    ASSERT_EQ(DEVICE_Run(), 0) << what;
    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
    int count = 0;
    IQSTRMIQINFO info{};
    for (int w = 0; w < kHangGuardMs / 100 && count < 4096; ++w) {
        bool ready = false;
        ASSERT_EQ(IQSTREAM_WaitForIQDataReady(100, &ready), 0);
        if (ready) {
            ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &count, &info), 0) << what;
        }
    }
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
    ASSERT_GE(count, 4096) << what << ": no stream block";
    std::vector<Cplx> samples;
    for (int n = 0; n < 4096; ++n) samples.emplace_back(buffer[2 * n], buffer[2 * n + 1]);
    const Measured m = StrongestTone(samples, rate);
    EXPECT_NEAR(m.offsetHz, offsetHz, 2.0 * rate / 4096) << what << ": the stream's tone";
    EXPECT_NEAR(m.levelDbm, toneDbm, 3.0) << what << ": the stream's tone";
}

}  // namespace oxv_test
