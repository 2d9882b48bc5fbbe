// Swept IQ end to end: the device object steps the emulated compact instrument through a list
// of centre frequencies and hands out one IQ record per step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "oxv/IQBlock.h"
#include "support/HangGuard.h"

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

class SweptIQRun : public ::testing::Test {
protected:
    void SetUp() override {
        unit = usb.Plug(oxv_emu::Compact("S2"));
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        ASSERT_EQ(device->SetIQRecordLength(2000), 0);
    }
    void TearDown() override {
        device->SweptIQSetConfig(false, nullptr);
        device->Stop();
        device->Disconnect();
        cDataManager::destroy();
    }
    ReturnStatus Configure() {
        sAutoSteppingInfo info;
        info.newList = true;
        info.count = static_cast<std::uint32_t>(steps.size());
        info.frequencies = steps.data();
        info.bandwidths = bandwidths.data();
        return device->SweptIQSetConfig(true, &info);
    }
    // Waits (bounded) for a result and hands it out as the exported IQ-block functions do:
    // the samples and the header, then the step advance. False when none came.
    bool NextRecord(DSPL::VecCplx32& data, OXV_API::IQHeader& header) {
        bool ready = false;
        for (int i = 0; i < 6000 * oxv_test::kSanitizerSlowdown && !ready; ++i) {
            if (device->WaitForIQDataReady(10, &ready) != 0) return false;
        }
        if (!ready) return false;
        if (device->GetIQData(data, 2000) != 0) return false;
        if (device->GetIQHeader(&header) != 0) return false;
        return device->FinishedIQData() == 0;
    }
    static bool IsNaNRecord(const DSPL::VecCplx32& data) {
        return data.GetSize() > 0 && std::isnan(data[0].re) && std::isnan(data[0].im);
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    std::vector<double> steps = {1.0e9, 1.2e9, 1.4e9};
    std::vector<double> bandwidths = {5e6, 5e6, 10e6};
};

// Through the IQ-block getters, with frames lost inside two acquisitions (the acquisitions are
// retried): every step hands out a record of its frequency in list order.
TEST_F(SweptIQRun, GettersStepThroughTheListDespiteLostFrames) {
    ASSERT_EQ(Configure(), 0);
    unit->Faults().DropInAcquisition(2, 1, 2, 2);
    ASSERT_EQ(device->Run(0), 0);
    int real = 0;
    for (std::size_t i = 0; i < 3 * steps.size(); ++i) {
        DSPL::VecCplx32 data;
        OXV_API::IQHeader header;
        ASSERT_TRUE(NextRecord(data, header)) << "step " << i;
        ASSERT_EQ(data.GetSize(), 2000);
        EXPECT_EQ(header.centerFrequency, steps[i % steps.size()]) << "step " << i;
        if (!IsNaNRecord(data)) {
            ++real;
            EXPECT_EQ(header.iqBandwidth, bandwidths[i % steps.size()]);
        }
    }
    EXPECT_EQ(unit->Faults().AcquisitionDropsMade(), 2u);
    // a retried acquisition's result comes late: its step and the one it overtook read NaN
    EXPECT_GE(real, static_cast<int>(3 * steps.size()) - 4) << "records of another step are the exception";
}

// Continuous sweeping (mode 1, free run): Stop only pauses the swept consumer while the
// transfer goes on, Run resumes it without preparing the instrument again; triggered, the
// mode is not continuous and Stop stops.
TEST_F(SweptIQRun, ContinuousSweepPausesAndResumes) {
    ASSERT_EQ(device->SweptIQSetSweepMode(1), 0);
    ASSERT_EQ(Configure(), 0);
    ASSERT_EQ(device->Run(0), 0);
    DSPL::VecCplx32 data;
    OXV_API::IQHeader header;
    ASSERT_TRUE(NextRecord(data, header));
    SweptConsumer* consumer = device->getSweptConsumer();
    ASSERT_NE(consumer, nullptr);

    unit->ClearLogs();
    ASSERT_EQ(device->Stop(), 0);
    EXPECT_TRUE(consumer->IsPaused());
    EXPECT_TRUE(unit->Running()) << "the transfer goes on";
    ASSERT_EQ(device->Run(0), 0);
    EXPECT_FALSE(consumer->IsPaused());
    ASSERT_TRUE(NextRecord(data, header));
    for (const auto& c : unit->Commands()) {
        EXPECT_NE(c.command, 1) << "no new run";
        EXPECT_NE(c.command, 2) << "no stop";
    }

    // triggered: not continuous
    ASSERT_EQ(device->SweptIQSetConfig(false, nullptr), 0);
    ASSERT_EQ(device->Stop(), 0);
    EXPECT_FALSE(unit->Running());
    ASSERT_EQ(device->SetTriggerMode(1), 0);
    ASSERT_EQ(Configure(), 0);
    ASSERT_EQ(device->Run(0), 0);
    ASSERT_EQ(device->Stop(), 0);
    EXPECT_FALSE(unit->Running());
    EXPECT_EQ(device->SweptIQGetResult(0), 3014);
    ASSERT_EQ(device->SetTriggerMode(0), 0);
}

// An alignment run sets the swept configuration aside and puts it back as it was.
TEST_F(SweptIQRun, AlignmentKeepsTheConfigurationIndexAndRecordLength) {
    ASSERT_EQ(Configure(), 0);
    ASSERT_EQ(device->Run(0), 0);
    DSPL::VecCplx32 data;
    OXV_API::IQHeader header;
    ASSERT_TRUE(NextRecord(data, header));
    ASSERT_EQ(device->Stop(), 0);
    const std::uint32_t index = device->GetSweptIQIndex();
    ASSERT_EQ(index, 1u);
    device->RunAlignment();
    ASSERT_TRUE(device->HasSweptIQConfig());
    EXPECT_EQ(device->GetSweptIQConfig()->frequencies, steps);
    EXPECT_EQ(device->GetSweptIQIndex(), index);
    EXPECT_EQ(device->GetIQRecordLength(), 2000);
}

}  // namespace
