// The device object's IQ-stream operations on a device object without an instrument: the
// forwards, the wait's refusal while the stream is off, a start that does not restart, and the
// stream bandwidth following the device's IQ bandwidth.

#include <gtest/gtest.h>

#include "device/DataManager.h"

namespace {

using namespace OXV_API;

class DeviceIQStream : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::destroy();
        cDataManager::create(true, nullptr);
        dm = cDataManager::use();
    }
    void TearDown() override { cDataManager::destroy(); }
    cDataManager* dm = nullptr;
};

TEST_F(DeviceIQStream, ForwardsAndRefusals) {
    bool ready = true;
    EXPECT_EQ(dm->IQStreamWaitForIQDataReady(0, &ready), 1304);
    EXPECT_FALSE(ready);
    EXPECT_EQ(dm->IQStreamWaitForIQDataReady(5, nullptr), 302);
    EXPECT_EQ(dm->IQStreamSetOutputConfiguration(7, 0), 302);
    EXPECT_EQ(dm->IQStreamSetDiskFilename(nullptr), 302);
    double lo = 0, hi = 0, valid = 0;
    EXPECT_EQ(dm->IQStreamGetMinMaxAcqBandwidth(&lo, &hi), 0);
    EXPECT_EQ(lo, 9765.625);
    EXPECT_EQ(hi, 40e6);
    EXPECT_EQ(dm->IQStreamGetIsValidAcqBandwidth(41e6, &valid), 1303);

    // the stream follows the device's IQ bandwidth
    EXPECT_EQ(dm->SetIQBandwidth(5e6), 0);
    double bw = 0, rate = 0;
    EXPECT_EQ(dm->IQStreamGetAcqParameters(&bw, &rate), 0);
    EXPECT_EQ(bw, 5e6);
    EXPECT_EQ(rate, 7e6);
    int size = 0;
    EXPECT_EQ(dm->IQStreamGetIQDataBufferSize(&size), 0);
    EXPECT_EQ(size, 131072);

    ASSERT_EQ(dm->IQStreamStart(), 0);
    bool enabled = false;
    EXPECT_EQ(dm->IQStreamGetEnabled(&enabled), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(dm->IQStreamStart(), 0);  // running: no restart
    EXPECT_EQ(dm->IQStreamWaitForIQDataReady(3, &ready), 0);
    EXPECT_FALSE(ready);  // no frames flow
    int count = -1;
    std::vector<float> buffer(2 * 131072);
    EXPECT_EQ(dm->IQStreamGetIQData(buffer.data(), &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dm->IQStreamStop(), 0);
    EXPECT_EQ(dm->IQStreamGetEnabled(&enabled), 0);
    EXPECT_FALSE(enabled);
}

}  // namespace
