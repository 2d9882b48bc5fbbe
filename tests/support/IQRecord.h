#pragma once

// One IQ block through the public header at the instrument's current settings, for the
// end-to-end tests: the record, its sample rate and the acquisition status word. A failed step
// fails the calling test and leaves the record empty. Header-only.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OXV_API.h"
#include "ToneMeasure.h"
#include "support/HangGuard.h"

namespace oxv_test {

struct IQRecord {
    std::vector<Cplx> samples;
    double rate = 0.0;
    std::uint32_t acqStatus = 0;
};

inline void AcquireIQRecordInto(int length, IQRecord& out) {
    out = IQRecord{};
    ASSERT_EQ(IQBLK_SetIQRecordLength(length), 0);
    ASSERT_EQ(IQBLK_GetIQSampleRate(&out.rate), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    bool ready = false;
    for (int wait = 0; wait < oxv_test::kHangGuardMs / 100 && !ready; ++wait) ASSERT_EQ(IQBLK_WaitForIQDataReady(100, &ready), 0);
    ASSERT_TRUE(ready);
    std::vector<Cplx32> pairs(static_cast<std::size_t>(length));
    int count = 0;
    ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, length), 0);
    ASSERT_EQ(count, length);
    IQBLK_ACQINFO info{};
    ASSERT_EQ(IQBLK_GetIQAcqInfo(&info), 0);
    out.acqStatus = info.acqStatus;
    out.samples.resize(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) out.samples[i] = {pairs[i].i, pairs[i].q};
}

inline IQRecord AcquireIQRecord(int length) {
    IQRecord r;
    AcquireIQRecordInto(length, r);
    return r;
}

}  // namespace oxv_test
