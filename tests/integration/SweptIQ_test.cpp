// Swept IQ end to end: the device object steps the emulated compact instrument through a list
// of centre frequencies and hands out one IQ record per step.

#include <gtest/gtest.h>

#include <vector>

#include "control/DataManager.h"
#include "emulator/Fixture.h"

namespace {

using namespace OXV_API;

TEST(SweptIQDevice, StepsThroughTheListAndStopsCleanly) {
    oxv_emu::UsbEmulator usb;
    auto unit = usb.Plug(oxv_emu::Compact("S1"));
    cDataManager::create();
    cDataManager* device = cDataManager::use();
    ASSERT_EQ(device->Connect(0, true), 0);
    ASSERT_EQ(device->SetIQRecordLength(2000), 0);

    std::vector<double> steps = {1.0e9, 1.2e9, 1.4e9};
    std::vector<double> bandwidths = {5e6, 5e6, 10e6};
    sAutoSteppingInfo info;
    info.newList = true;
    info.count = static_cast<std::uint32_t>(steps.size());
    info.frequencies = steps.data();
    info.bandwidths = bandwidths.data();
    ASSERT_EQ(device->SweptIQSetConfig(true, &info), 0);
    ASSERT_EQ(device->Run(0), 0);

    // two passes through the list
    for (std::size_t i = 0; i < 2 * steps.size(); ++i) {
        ASSERT_EQ(device->SweptIQGetResult(200), 0) << "step " << i;
        const IQResult* result = device->GetSweptIQResult();
        ASSERT_NE(result, nullptr);
        // results follow the acquisitions, which retries may reorder: each is one of the
        // listed steps with that step's bandwidth
        std::size_t k = 0;
        while (k < steps.size() && steps[k] != result->centerFrequency) ++k;
        ASSERT_LT(k, steps.size()) << "step " << i << ": " << result->centerFrequency;
        EXPECT_EQ(result->iqBandwidth, bandwidths[k]);
        EXPECT_EQ(result->iqSamples.GetSize(), 2000);
        std::uint32_t queued = 0;
        EXPECT_EQ(device->SweptIQGetNumResultsInQueue(queued), 0);
    }
    EXPECT_EQ(device->Stop(), 0);
    EXPECT_EQ(device->SweptIQGetResult(0), 3014) << "stopped";
    EXPECT_EQ(device->SweptIQSetConfig(false, nullptr), 0);
    EXPECT_EQ(device->Disconnect(), 0);
    cDataManager::destroy();
}

}  // namespace
