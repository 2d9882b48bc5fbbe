// The device object's swept-IQ and VNA operations: configuration, per-step preparation and
// the refusals of the start and result operations, on a simulated device object with a
// hardware-model double.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "oxv/IQBlock.h"

namespace {

using namespace OXV_API;

// Each test works on a device object that the fixture creates, gives a recording hardware model
// and destroys again. The step tests call the preparation repeatedly with the same configuration
// pointer and read the model's logs to see what reached the hardware. The result tests need no
// running acquisition: they place a built result in the device, read it through the public getters
// and move on with FinishedIQData. The link between them is the step index, which decides the
// expected frequency and so whether a held result is handed out or answered with NaN samples.
class StepHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    // Accepts any frequency and logs it, so the length of the log tells a retune from a skipped
    // one.
    ReturnStatus SetCenterFreq(double f, bool, double) override {
        tuned.push_back(f);
        return 0;
    }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    double GetDigitalIFFreq() override { return 28e6; }
    // Reports lock at once, so a step preparation meets no lock failure here; what the tests
    // observe is how often the question is asked.
    ReturnStatus CheckLo1LockStatus(bool& locked, std::int32_t) override {
        ++lockChecks;
        locked = true;
        return 0;
    }
    void SetFrameDescriptor(std::uint16_t id) override { descriptors.push_back(id); }

    // The getters above hand out the addresses of these three, so they must live as long as the
    // model itself.
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    std::vector<double> tuned;
    std::vector<std::uint16_t> descriptors;
    int lockChecks = 0;
};

class SweptDeviceTest : public ::testing::Test {
protected:
    // The raw pointer has to be taken before the move, because the device owns the model from then
    // on. It must not be used once TearDown has destroyed the device.
    void SetUp() override {
        cDataManager::create(true, nullptr);
        device = cDataManager::use();
        auto hw = std::make_unique<StepHW>();
        model = hw.get();
        device->SetProductObjects(std::move(hw), nullptr, nullptr, nullptr);
    }
    void TearDown() override { cDataManager::destroy(); }

    // The count comes from the frequencies alone, so a caller must pass at least as many
    // bandwidths. Two empty lists give a count of 0, which is the refused case.
    ReturnStatus Configure(std::vector<double> freqs, std::vector<double> bws) {
        // The lists are stored in the fixture first because the info structure carries only bare
        // pointers to them, and because the tests later compare the device's configuration with
        // these members.
        steps = std::move(freqs);
        bandwidths = std::move(bws);
        sAutoSteppingInfo info;
        info.newList = true;
        info.count = static_cast<std::uint32_t>(steps.size());
        info.frequencies = steps.data();
        info.bandwidths = bandwidths.data();
        return device->SweptIQSetConfig(true, &info);
    }

    oxv_emu::UsbEmulator usb;
    cDataManager* device = nullptr;
    StepHW* model = nullptr;
    std::vector<double> steps;
    std::vector<double> bandwidths;
};

TEST_F(SweptDeviceTest, ConfigurationFollowsTheStepList) {
    EXPECT_EQ(Configure({}, {}), 302) << "an empty list";
    EXPECT_FALSE(device->HasSweptIQConfig());
    // The same request is made twice in this test: refused here, where no list has been
    // configured, and accepted further down, where the list of three steps exists.
    sAutoSteppingInfo keep;
    keep.newList = false;
    EXPECT_EQ(device->SweptIQSetConfig(true, &keep), 302) << "no list to keep";

    ASSERT_EQ(device->SetIQRecordLength(4096), 0);
    ASSERT_EQ(Configure({1e9, 1.1e9, 1.2e9}, {5e6, 5e6, 10e6}), 0);
    ASSERT_TRUE(device->HasSweptIQConfig());
    // The checks after the next SweptIQSetConfig ask the device again instead of using this
    // reference, so they hold whether that call updates the object or replaces it.
    const auto& config = *device->GetSweptIQConfig();
    EXPECT_EQ(config.frequencies, steps);
    EXPECT_EQ(config.iqBandwidths, bandwidths);
    EXPECT_EQ(config.recordLength, 4096);
    EXPECT_EQ(config.triggerMode, IQSweptTriggerNever);
    EXPECT_EQ(device->GetSweptIQIndex(), 0u);

    ASSERT_EQ(device->SetIQRecordLength(2048), 0);
    EXPECT_EQ(device->SweptIQSetConfig(true, &keep), 0);
    EXPECT_EQ(device->GetSweptIQConfig()->recordLength, 2048) << "the kept list takes the record length";
    EXPECT_EQ(device->GetSweptIQConfig()->frequencies, steps);

    EXPECT_EQ(device->SweptIQSetConfig(false, nullptr), 0);
    EXPECT_FALSE(device->HasSweptIQConfig());
}

TEST_F(SweptDeviceTest, StoppedControllersAndEmptyListsAreRefused) {
    EXPECT_EQ(device->SweptIQGetResult(0), 3014);
    std::uint16_t flags = 0;
    double f = 0.0, tg = 0.0;
    DSPL::Cplx64 ratio;
    EXPECT_EQ(device->VNAComputeVnaResult(flags, f, tg, ratio), 3014);
    std::vector<std::unique_ptr<SweptAcquisitionConfig>> none;
    EXPECT_EQ(device->AcquireVNAData(none, 0, 250, 2), 302);
    DSPL::VecReal64 empty;
    EXPECT_EQ(device->VNAStartAcquisitions(empty, 1000, 0, 0), 302);
    // Starts at 7 so that the zero checked afterwards must have been written by the call.
    std::uint32_t count = 7;
    EXPECT_EQ(device->SweptIQGetNumResultsInQueue(count), 0);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(device->VNAGetNumResultsInQueue(count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(device->FinishedIQData(), 0) << "nothing to advance without a configuration";
}

TEST_F(SweptDeviceTest, StepPreparationKeepsAnUnchangedConfiguration) {
    std::unique_ptr<IQMeasurementConfig> config;
    std::int64_t adc = 0, pre = 0;
    bool changed = false;
    // Read before the first preparation, since the later check expects exactly one new id from it.
    const std::uint16_t before = device->CurrentDescriptorId();
    ASSERT_EQ(device->PrepareHwForSweptIQAcquisition(config, adc, pre, changed, 1e9, 5e6, 1000, 0), 0);
    EXPECT_TRUE(changed);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->m_centerFrequency, 1e9);
    EXPECT_EQ(config->m_iqBandwidth, 5e6);
    EXPECT_EQ(config->m_recordLength, 1000);
    EXPECT_EQ(config->m_tgFrequency, 1e9) << "the centre frequency without a generator";
    EXPECT_GT(adc, 1000) << "a decimated record needs more ADC samples than IQ samples";
    EXPECT_EQ(model->tuned.back(), 1e9);
    EXPECT_EQ(device->CurrentDescriptorId(), before + 1);
    // Stops the test when fewer than two ids were logged; the unsigned size minus 2 would
    // otherwise wrap round and index far outside the vector.
    ASSERT_GE(model->descriptors.size(), 2u);
    EXPECT_EQ(model->descriptors[model->descriptors.size() - 2], 0xFFFF) << "invalid while the hardware changes";
    EXPECT_EQ(model->lockChecks, 1) << "the compact series tests the lock at every step";

    // The address is compared as well as the flag: a rebuilt configuration with equal values would
    // pass a comparison of fields but not this one.
    const IQMeasurementConfig* kept = config.get();
    const std::size_t tunes = model->tuned.size();
    ASSERT_EQ(device->PrepareHwForSweptIQAcquisition(config, adc, pre, changed, 1e9, 5e6, 1000, 0), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(config.get(), kept);
    EXPECT_EQ(model->tuned.size(), tunes) << "an unchanged frequency is not retuned";

    ASSERT_EQ(device->SetReferenceLevel(-30.0), 0);
    ASSERT_EQ(device->PrepareHwForSweptIQAcquisition(config, adc, pre, changed, 1e9, 5e6, 1000, 0), 0);
    EXPECT_TRUE(changed) << "a reference-level change alone";
    EXPECT_EQ(config->m_referenceLevel, -30.0);

    // Only the frequency differs from the call before, 2e9 instead of 1e9, so the change and the
    // new tuning both come from it.
    ASSERT_EQ(device->PrepareHwForSweptIQAcquisition(config, adc, pre, changed, 2e9, 5e6, 1000, 0), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(model->tuned.back(), 2e9);
}

TEST_F(SweptDeviceTest, AlignmentHoldPutsTheConfigurationBack) {
    ASSERT_EQ(device->SetIQRecordLength(3000), 0);
    ASSERT_EQ(Configure({1e9, 2e9}, {1e6, 1e6}), 0);
    auto hold = device->TakeSweptIQForAlignment();
    EXPECT_FALSE(device->HasSweptIQConfig()) << "no swept acquisition starts during the alignment";
    // Overwrites the 3000 while the hold is out. That 3000 comes back below shows that the hold
    // carries the record length along with the step list.
    ASSERT_EQ(device->SetIQRecordLength(0), 0);
    device->RestoreSweptIQAfterAlignment(std::move(hold));
    ASSERT_TRUE(device->HasSweptIQConfig());
    EXPECT_EQ(device->GetSweptIQConfig()->frequencies, steps);
    EXPECT_EQ(device->GetIQRecordLength(), 3000);
    EXPECT_EQ(device->GetSweptIQIndex(), 0u);
}

}  // namespace

namespace {

// Builds a finished result for one step. The frequency ties it to its step; the other fields hold
// distinct values, so a getter that mixes two of them up is noticed.
std::unique_ptr<IQResult> ResultAt(double frequency, int samples) {
    auto r = std::make_unique<IQResult>();
    r->centerFrequency = frequency;
    r->iqBandwidth = 5e6;
    r->sampleHeader[0] = 0x0041;                                           // flags
    r->sampleHeader[1] = 123456789;                                        // time stamp
    // Three fields share this word: bits 0 to 31 hold 77, bits 32 to 47 hold 12 and bits 48 to 63
    // hold 34. The casts to 64 bits must come before the shifts, as shifting a 32-bit integer by
    // 32 or more is undefined.
    r->sampleHeader[2] = 77u | (std::uint64_t{12} << 32) | (std::uint64_t{34} << 48);  // counter, triggers
    r->sampleHeader[3] = 56;                                               // time sync
    r->recordStartTimeStamp = 1000;
    r->triggerIndex = 5;
    r->triggerTimeStamp = 2000;
    r->acquisitionStatus = 0x1;
    r->iqSamples.Resize(samples);
    // Each sample encodes its own index, so sample 4 is (4, -4) and a shifted or wrongly cut copy
    // shows.
    for (int i = 0; i < samples; ++i) r->iqSamples[i] = DSPL::Cplx32(static_cast<float>(i), -static_cast<float>(i));
    return r;
}

}  // namespace

// The step advance keeps a result of another step (it may be the next step's) and still moves
// on; it wraps after the last step.
TEST_F(SweptDeviceTest, FinishedIQDataKeepsAResultOfAnotherStep) {
    ASSERT_EQ(Configure({1.0e9, 1.1e9, 1.2e9}, {5e6, 5e6, 5e6}), 0);
    // Step 0 expects 1.0 GHz but the held result is for 1.1 GHz and marked as handed out. The
    // advance therefore goes to step 1, keeps the result and clears the mark.
    device->HoldSweptIQResultForTesting(ResultAt(1.1e9, 8), true);
    EXPECT_EQ(device->FinishedIQData(), 0);
    EXPECT_EQ(device->GetSweptIQIndex(), 1u);
    ASSERT_NE(device->GetSweptIQResult(), nullptr) << "kept: it is the next step's";
    EXPECT_FALSE(device->GetSweptIQResultInUse());
    EXPECT_EQ(device->FinishedIQData(), 0) << "not handed out again: nothing to finish";
    EXPECT_EQ(device->GetSweptIQIndex(), 1u);

    // Now the index is 1 and the result matches it, so this advance drops the result as well as
    // moving on.
    device->HoldSweptIQResultForTesting(ResultAt(1.1e9, 8), true);
    EXPECT_EQ(device->FinishedIQData(), 0);
    EXPECT_EQ(device->GetSweptIQResult(), nullptr) << "the expected step's result is done with";
    EXPECT_EQ(device->GetSweptIQIndex(), 2u);
    device->HoldSweptIQResultForTesting(ResultAt(1.2e9, 8), true);
    EXPECT_EQ(device->FinishedIQData(), 0);
    EXPECT_EQ(device->GetSweptIQIndex(), 0u) << "back to the first step after the last";
}

// While a swept configuration is present the getters hand out the held result of the expected
// step: samples cut to the request, the header and information from the result; a result of
// another step gives NaN samples and a header with only the expected frequency.
TEST_F(SweptDeviceTest, GettersHandOutTheExpectedStepsResult) {
    ASSERT_EQ(Configure({1.0e9, 1.1e9}, {5e6, 5e6}), 0);
    // Held as not yet handed out; the GetIQData call below is what sets the in-use mark.
    device->HoldSweptIQResultForTesting(ResultAt(1.0e9, 8), false);
    DSPL::VecCplx32 data;
    ASSERT_EQ(device->GetIQData(data, 5), 0);
    ASSERT_EQ(data.GetSize(), 5);
    EXPECT_EQ(data[4], DSPL::Cplx32(4.0f, -4.0f));
    EXPECT_TRUE(device->GetSweptIQResultInUse());
    EXPECT_EQ(device->GetIQData(data, 9), 302) << "more than the record holds";
    OXV_API::IQHeader header;
    ASSERT_EQ(device->GetIQHeader(&header), 0);
    EXPECT_EQ(header.centerFrequency, 1.0e9);
    EXPECT_EQ(header.iqBandwidth, 5e6);
    EXPECT_EQ(header.acqFlags, 0x0041);
    EXPECT_EQ(header.timestamp, 123456789u);
    EXPECT_EQ(header.frameCounter, 77u);
    EXPECT_EQ(header.trigger1Index, 12);
    EXPECT_EQ(header.trigger2Index, 34);
    EXPECT_EQ(header.timeSyncIndex, 56);
    IQBLK_ACQINFO info{};
    ASSERT_EQ(device->GetIQAcqInfo(&info), 0);
    EXPECT_EQ(info.sample0Timestamp, 1000u);
    EXPECT_EQ(info.triggerSampleIndex, 5u);
    EXPECT_EQ(info.triggerTimestamp, 2000u);
    EXPECT_EQ(info.acqStatus, 0x1u);

    // the expected step is 1.1 GHz after the advance; the held result is for 1.0 GHz
    device->HoldSweptIQResultForTesting(ResultAt(1.0e9, 8), true);
    ASSERT_EQ(device->FinishedIQData(), 0);
    device->HoldSweptIQResultForTesting(ResultAt(1.0e9, 8), false);
    // The mismatch is not reported as an error: the status is 0 and all six requested samples are
    // NaN, so a caller has to look at the samples.
    ASSERT_EQ(device->GetIQData(data, 6), 0);
    ASSERT_EQ(data.GetSize(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(std::isnan(data[i].re) && std::isnan(data[i].im)) << i;
    }
    ASSERT_EQ(device->GetIQHeader(&header), 0);
    EXPECT_EQ(header.centerFrequency, 1.1e9);
    EXPECT_EQ(header.iqBandwidth, 0.0);
    EXPECT_EQ(header.timestamp, 0u);
    EXPECT_EQ(header.frameCounter, 0u);
    // Filled with nines to tell a structure left alone from one that was cleared.
    info = IQBLK_ACQINFO{9, 9, 9, 9};
    ASSERT_EQ(device->GetIQAcqInfo(&info), 0);
    EXPECT_EQ(info.sample0Timestamp, 9u) << "left as it was";

    // no result and a stopped controller: nothing taken
    device->HoldSweptIQResultForTesting(nullptr, false);
    data.Resize(3);
    data[0] = DSPL::Cplx32(7.0f, 7.0f);
    EXPECT_EQ(device->GetIQData(data, 3), 0);
    EXPECT_EQ(data[0], DSPL::Cplx32(7.0f, 7.0f)) << "left as it was";
    // Unlike the mismatch above, having no result does write the structure: the nines give way to
    // status 303 and a zero trigger time.
    ASSERT_EQ(device->GetIQAcqInfo(&info), 0);
    EXPECT_EQ(info.acqStatus, 303u);
    EXPECT_EQ(info.triggerTimestamp, 0u);
    // Starts true so that the false must come from the call; data not being ready is reported
    // through this flag and not through the status.
    bool ready = true;
    EXPECT_EQ(device->WaitForIQDataReady(0, &ready), 0);
    EXPECT_FALSE(ready);
}
