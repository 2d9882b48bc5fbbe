// The device object's settings and limits with a counting hardware model: which changes reach
// the model, which of them owe the hardware a reference level, tuning and level changes as
// descriptor changes, limits and the alignment questions.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "device/DataManager.h"

namespace {

using namespace OXV_API;

class CountingHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double f, bool, double) override {
        ++tunes;
        return f > 6.2e9 ? 302 : 0;
    }
    ReturnStatus SetReferenceLevel(double) override {
        ++levels;
        return 0;
    }
    void SetFrameDescriptor(std::uint16_t id) override { ids.push_back(id); }
    void SetPreampSelect(bool on) override {
        ++preampCalls;
        preamp = on;
    }
    bool GetPreampSelect() override { return preamp; }
    double GetUserAttenuation() override { return userAtten; }
    void SetUserAttenuation(double dB) override { userAtten = dB; }
    bool GetAutoAttenuationMode() override { return autoAtten; }
    void SetAutoAttenuationMode(bool on) override { autoAtten = on; }
    void GetDeviceSettings(DeviceSettings& settings) override { settings.maxCenterFreq = 6.2e9; }

    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    int tunes = 0;
    int levels = 0;
    int preampCalls = 0;
    bool preamp = false;
    double userAtten = 0.0;
    bool autoAtten = false;
    std::vector<std::uint16_t> ids;
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::create(true, nullptr);
        device = cDataManager::use();
        auto owned = std::make_unique<CountingHW>();
        hw = owned.get();
        device->SetProductObjects(std::move(owned), std::make_unique<DataManagerProduct>(), nullptr, nullptr);
    }
    void TearDown() override { cDataManager::destroy(); }
    cDataManager* device = nullptr;
    CountingHW* hw = nullptr;
};

TEST_F(SettingsTest, ChangesThatOweTheHardwareAReferenceLevel) {
    ASSERT_EQ(device->SetReferenceLevel(-10.0), 0);
    ASSERT_FALSE(device->ReferenceLevelCache().isDirty());

    EXPECT_EQ(device->SetPreampEnable(true), 0);
    EXPECT_EQ(device->SetPreampEnable(true), 0);
    EXPECT_EQ(hw->preampCalls, 1) << "an unchanged setting does not reach the model";
    EXPECT_TRUE(device->ReferenceLevelCache().isDirty());

    // A dirty level goes out even when the value is the same.
    EXPECT_EQ(device->SetReferenceLevel(-10.0), 0);
    EXPECT_EQ(hw->levels, 2);
    EXPECT_FALSE(device->ReferenceLevelCache().isDirty());

    // With auto attenuation on, the user attenuation changes but owes nothing.
    hw->autoAtten = true;
    EXPECT_EQ(device->SetRFAttenuator(10.0), 0);
    EXPECT_EQ(hw->userAtten, 10.0);
    EXPECT_FALSE(device->ReferenceLevelCache().isDirty());
    EXPECT_EQ(device->SetAutoAttenuationMode(false), 0);
    EXPECT_TRUE(device->ReferenceLevelCache().isDirty());
    EXPECT_EQ(device->SetReferenceLevel(-10.0), 0);
    EXPECT_EQ(device->SetSignalPathOptimizationMode(2), 0);
    EXPECT_TRUE(device->ReferenceLevelCache().isDirty());
    EXPECT_EQ(device->SetReferenceLevel(-10.0), 0);
    // These do not touch the gains.
    EXPECT_EQ(device->SetNarrowFilterSelect(true), 0);
    EXPECT_EQ(device->SetRFLFPathSelection(1), 0);
    EXPECT_FALSE(device->ReferenceLevelCache().isDirty());
}

TEST_F(SettingsTest, TuningIsADescriptorChangeAndFreeWhenUnchanged) {
    const std::uint16_t before = device->CurrentDescriptorId();
    ASSERT_EQ(device->SetCenterFreqUser(2.4e9), 0);
    EXPECT_EQ(hw->tunes, 1);
    EXPECT_EQ(hw->ids, (std::vector<std::uint16_t>{0xFFFF, static_cast<std::uint16_t>(before + 1)}));
    EXPECT_EQ(device->SetCenterFreq(2.4e9, false, -1.0), 0);
    EXPECT_EQ(hw->tunes, 1) << "unchanged: no hardware access";
    EXPECT_EQ(hw->ids.size(), 2u);

    // A refused frequency keeps the one in force, owed to the hardware.
    EXPECT_EQ(device->SetCenterFreqUser(7e9), 302);
    double freq = 0.0;
    device->GetCenterFreq(&freq);
    EXPECT_EQ(freq, 2.4e9);
    EXPECT_TRUE(device->CenterFreqCache().isDirty());

    // The next run retunes once and owes the reference level set by the retune.
    hw->tunes = 0;
    hw->levels = 0;
    ASSERT_EQ(device->Run(1), 0);
    EXPECT_EQ(hw->tunes, 1);
    EXPECT_EQ(hw->levels, 1);
    ASSERT_EQ(device->Run(1), 0);
    EXPECT_EQ(hw->tunes, 1) << "nothing changed: no retune";

    // SetCenterFreqInternal only stores; the run applies it.
    EXPECT_EQ(device->SetCenterFreqInternal(1e9), 0);
    EXPECT_EQ(hw->tunes, 1);
    ASSERT_EQ(device->Run(1), 0);
    EXPECT_EQ(hw->tunes, 2);

    // With the bypass set, a pending level is not re-applied before the run.
    device->SetBypassRefLevelBeforeRun(true);
    EXPECT_EQ(device->SetCenterFreqInternal(2e9), 0);
    hw->levels = 0;
    ASSERT_EQ(device->Run(1), 0);
    EXPECT_EQ(hw->levels, 0);
}

TEST_F(SettingsTest, LimitsAndAlignmentQuestions) {
    double value = 0.0;
    EXPECT_EQ(device->GetMaxIQSampleRate(&value), 0);
    EXPECT_EQ(value, 56e6);
    EXPECT_EQ(device->GetMaxSpan(&value), 0);
    EXPECT_EQ(value, 40e6);
    EXPECT_EQ(device->GetMinSpan(&value), 0);
    EXPECT_EQ(value, 100.0);
    EXPECT_EQ(device->GetMinCenterFreq(&value), 0);
    EXPECT_EQ(value, 9000.0);
    EXPECT_EQ(device->GetMaxCenterFreq(nullptr), 302);

    bool needed = true;
    EXPECT_EQ(device->IsAlignmentNeeded(&needed), 0);
    EXPECT_FALSE(needed) << "playback never needs an alignment";
    EXPECT_EQ(device->GetLastAlignmentStatus(), 3004);

    EXPECT_EQ(cDataManager::FramesForAdcSamples(8178), 1);
    EXPECT_EQ(cDataManager::FramesForAdcSamples(8179), 2);
    EXPECT_EQ(cDataManager::FramesForAdcSamples(0), 0);
}

}  // namespace
