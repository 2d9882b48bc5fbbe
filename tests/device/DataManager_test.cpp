// The device object's lifecycle: the process-wide instance, the connection gate, the initial
// settings, and the simulated device object without product objects.

#include "device/DataManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>

#include "acquisition/IQConsumer.h"
#include "emulator/Fixture.h"
#include "support/DeathCases.h"

namespace {

using namespace OXV_API;

// Follows the process-wide device object from creation to destruction and checks what it answers
// in each state. A live object depends on its USB controller having opened an instrument, while a
// simulated one counts as connected but lacks product objects. Later tests hand it recording
// doubles to see which settings reach the hardware model and which stay in the caches. One
// instance can exist at a time, so a test that needs another must destroy the first.
class DataManagerTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so no instance is left for the next create() to
    // trip over. A test that has already destroyed its instance is fine, since destroying nothing
    // is harmless.
    void TearDown() override { cDataManager::destroy(); }

    oxv_emu::UsbEmulator usb;  // an empty bus unless a test plugs an instrument
};

TEST_F(DataManagerTest, ConnectionGateFollowsTheInstanceAndTheUsbLink) {
    EXPECT_EQ(cDataManager::CheckConnection(), 101) << "no instance";
    cDataManager::destroy();  // nothing to destroy: harmless
    EXPECT_EQ(cDataManager::CheckConnection(), 101);

    cDataManager::create();
    EXPECT_EQ(cDataManager::CheckConnection(), 101) << "live object, no instrument open";
    EXPECT_FALSE(cDataManager::use()->GetPlaybackMode());
    cDataManager::destroy();

    cDataManager::create(true, nullptr);
    EXPECT_EQ(cDataManager::CheckConnection(), 0) << "a simulated object counts as connected";
    EXPECT_TRUE(cDataManager::use()->GetPlaybackMode());
    cDataManager::destroy();
    EXPECT_EQ(cDataManager::CheckConnection(), 101);
}

TEST_F(DataManagerTest, LiveObjectIsConnectedOnceItsControllerOpensTheInstrument) {
    usb.Plug(oxv_emu::Compact("B010101"));
    cDataManager::create();
    cDataManager* device = cDataManager::use();
    // Plugging an instrument in and creating the object opens nothing; the gate changes with the
    // controller's Connect below.
    EXPECT_EQ(cDataManager::CheckConnection(), 101);
    ASSERT_EQ(device->getUSBController()->Connect(0), 0);
    EXPECT_EQ(cDataManager::CheckConnection(), 0);
    // Starts at a value other than the expected product, so the comparison proves that the call
    // filled it in.
    Product_e product = TotalProducts;
    EXPECT_EQ(device->GetProduct(product), 0);
    EXPECT_EQ(product, ProductOXV100);
    std::string serial;
    EXPECT_EQ(device->GetDeviceSerialNumber(&serial), 0);
    EXPECT_EQ(serial, "B010101");
    // Closes the link while the object stays alive, so the gate is seen to follow the link and not
    // just the existence of the instance.
    device->getUSBController()->Disconnect();
    EXPECT_EQ(cDataManager::CheckConnection(), 101);
}

TEST_F(DataManagerTest, SourceModeAndStreamingParameters) {
    cDataManager::create(true, nullptr);
    EXPECT_EQ(cDataManager::use()->GetStreamingParameters().sourceMode, 2u) << "simulation without a recording";
    cDataManager::destroy();

    // The same call without streaming parameters, but for a live object: the source mode is 0
    // instead of the simulation's 2.
    cDataManager::create();
    EXPECT_EQ(cDataManager::use()->GetStreamingParameters().sourceMode, 0u);
    cDataManager::destroy();

    StreamingParameters given;
    given.sourceMode = 1;
    given.filePath = L"rec/file.zqf";
    given.startPercent = 10;
    given.stopPercent = 90;
    given.skipTimeSec = 0.25;
    given.loop = true;
    given.realTime = true;
    cDataManager::create(true, &given);
    // A reference into the device object, so it is good until the instance is destroyed in
    // TearDown.
    const StreamingParameters& held = cDataManager::use()->GetStreamingParameters();
    EXPECT_EQ(held.sourceMode, 1u);
    EXPECT_EQ(held.filePath, L"rec/file.zqf");
    EXPECT_EQ(held.startPercent, 10u);
    EXPECT_EQ(held.stopPercent, 90u);
    EXPECT_EQ(held.skipTimeSec, 0.25);
    EXPECT_TRUE(held.loop);
    EXPECT_TRUE(held.realTime);
}

// A recording is played as it was taken: in simulation mode no consumer drops a frame for its
// descriptor id; a live object keeps the filter on every consumer.
TEST_F(DataManagerTest, EveryConsumerKeepsInvalidFramesOnlyInSimulation) {
    for (const bool simulation : {true, false}) {
        // Adds the mode to a failure message, since both passes run the same checks.
        SCOPED_TRACE(simulation ? "simulation" : "live");
        cDataManager::create(simulation, nullptr);
        cDataManager* device = cDataManager::use();
        // Built anew in each pass, because the consumers come from an instance that is destroyed
        // at the end of it. The shared base type lets one loop query all six.
        const std::pair<const char*, const Consumer*> consumers[] = {
            {"IQ block", device->getIQConsumer()},     {"IQ stream", device->getIQStreamConsumer()},
            {"GLQ", device->getGLQConsumer()},         {"audio", device->getAudioConsumer()},
            {"IF file", device->getFileConsumer()},    {"swept", device->getSweptConsumer()},
        };
        for (const auto& [name, consumer] : consumers) {
            // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(consumer, nullptr) << name;
            EXPECT_EQ(consumer->DropsInvalidFrames(), !simulation) << name;
        }
        // Needed before the next pass: create() with an instance still present is a programming
        // error that ends the process.
        cDataManager::destroy();
    }
}

TEST_F(DataManagerTest, InitialSettingsAreTheDefaultsAndOwedToTheHardware) {
    cDataManager::create(true, nullptr);
    cDataManager* device = cDataManager::use();
    EXPECT_EQ(device->CenterFreqCache().Get(), 1.5e9);
    EXPECT_EQ(device->ReferenceLevelCache().Get(), 0.0);
    EXPECT_EQ(device->IQBandwidthCache().Get(), 40e6);
    // Dirty means that the value has not been applied to the hardware yet. A fresh object starts
    // this way, so the defaults are still to be sent.
    EXPECT_TRUE(device->CenterFreqCache().isDirty());
    EXPECT_TRUE(device->ReferenceLevelCache().isDirty());
    EXPECT_TRUE(device->IQBandwidthCache().isDirty());
    EXPECT_EQ(device->GetIQRecordLength(), 1024);

    // Reads the same defaults through the getters that return a status and write to an output
    // argument.
    double value = 0.0;
    EXPECT_EQ(device->GetCenterFreq(&value), 0);
    EXPECT_EQ(value, 1.5e9);
    EXPECT_EQ(device->GetIQBandwidth(&value), 0);
    EXPECT_EQ(value, 40e6);
    EXPECT_EQ(device->GetAdcSamplingFreq(value), 0);
    EXPECT_EQ(value, 112e6);
    double vnaMin = 0.0, vnaMax = 0.0;
    EXPECT_EQ(device->VNAGetMinMaxFreq(&vnaMin, &vnaMax), 0);
    EXPECT_EQ(vnaMin, 10e6);
    EXPECT_EQ(vnaMax, 6.2e9);
    // Starts as true, so the false below must have been written by the call.
    bool aligned = true;
    EXPECT_EQ(device->IsAligned(&aligned), 0);
    EXPECT_FALSE(aligned) << "not aligned before the first alignment";
    EXPECT_EQ(device->GetCurrentStreamingVersion().Major, 1);
    EXPECT_STREQ(device->GetErrorString(101), "Not Connected");
}

TEST_F(DataManagerTest, SimulatedObjectWithoutProductAnswersNotConnected) {
    cDataManager::create(true, nullptr);
    cDataManager* device = cDataManager::use();
    ASSERT_FALSE(device->HasProductObjects());
    EXPECT_EQ(device->getCalibration(), nullptr);
    // These three start at recognisable values. The refused getters below must leave them alone,
    // which is checked after the status loop.
    double value = 3.0;
    bool flag = true;
    SPO_MODE mode = 5;
    // The calls run in list order while the array is built, before the loop looks at a status. A
    // refused call therefore does not keep the later ones from running.
    const ReturnStatus statuses[] = {
        device->SetCenterFreq(1e9, false, -1.0), device->SetCenterFreqUser(1e9), device->SetRFAttenuator(10.0),
        device->GetRFAttenuator(&value),         device->SetAutoAttenuationMode(false),
        device->GetPreampEnable(&flag),          device->SetPreampEnable(true),
        device->GetSignalPathOptimizationMode(&mode), device->SetSignalPathOptimizationMode(1),
        device->ResetCachedValues(1e9, 0.0),
        device->SetTgEnable(true),               device->GetTgOutputLevel(&value),
        device->SetEnableVnaMode(true),          device->VNAGetFreqResolution(&value),
    };
    for (ReturnStatus status : statuses) {
        EXPECT_EQ(status, 101);
    }
    // Alignment has its own refusal code here, distinct from the 101 of the calls above.
    EXPECT_EQ(device->RunAlignment(), 1207) << "a simulated device object has nothing to align";
    EXPECT_EQ(value, 3.0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(device->GetLO1Freq(), 0.0);
    // With no product object to receive the frequency, the setter must simply return; the getter
    // above answers 0.0 in the same state.
    device->SetLO1Freq(2e9);
    EXPECT_FALSE(device->GetTGCalDataEnabled());
    // What needs no product still works.
    EXPECT_EQ(device->SetCenterFreqInternal(2e9), 0);
    // The internal setter stores the value without a hardware model. The refused
    // SetCenterFreq(1e9) and SetCenterFreqUser(1e9) above left no such trace.
    EXPECT_EQ(device->GetCenterFreq(&value), 0);
    EXPECT_EQ(value, 2e9);
}

// Product doubles that record what the device object hands them.
class RecordingHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double f, bool, double) override {
        // Recorded before the range is judged, so tuned also shows a refused frequency. The
        // override is copied at this moment because the device object switches it off again
        // afterwards.
        tuned = f;
        overrideSeen = overrideOn;
        // The limit itself is accepted: 6.2e9 returns 0, while 7e9 returns 302.
        return f > 6.2e9 ? 302 : 0;
    }
    ReturnStatus SetReferenceLevel(double level) override {
        refLevel = level;
        return 0;
    }
    void SetOverride(bool on) override { overrideOn = on; }
    double GetUserAttenuation() override { return userAtten; }
    void SetUserAttenuation(double dB) override { userAtten = dB; }
    void SetPreampSelect(bool on) override { preamp = on; }
    bool GetPreampSelect() override { return preamp; }

    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    double tuned = 0.0;
    // Starts at a level no test sets, so a match with -20.0 proves that the device object
    // delivered it.
    double refLevel = 99.0;
    double userAtten = 0.0;
    bool preamp = false;
    bool overrideOn = false;
    bool overrideSeen = false;
};

// Holds one frequency, enough to show that the device object passes both the setter and the getter
// on to its product object.
class FirstLO : public DataManagerProduct {
public:
    double GetLO1Freq() override { return lo1; }
    void SetLO1Freq(double f) override { lo1 = f; }
    double lo1 = 0.0;
};

TEST_F(DataManagerTest, ProductObjectsReceiveTheSettings) {
    cDataManager::create(true, nullptr);
    cDataManager* device = cDataManager::use();
    auto hw = std::make_unique<RecordingHW>();
    // Taken before the move below empties hw. The double then belongs to the device object, and
    // the reference is good until TearDown.
    RecordingHW& model = *hw;
    device->SetProductObjects(std::move(hw), std::make_unique<FirstLO>(), nullptr, nullptr);

    EXPECT_EQ(device->SetCenterFreqUser(2.4e9), 0);
    EXPECT_EQ(model.tuned, 2.4e9);
    // Once the model has accepted the frequency the cache owes the hardware nothing.
    EXPECT_FALSE(device->CenterFreqCache().isDirty());
    // The double has recorded 7e9 by now, but the cache must still hold 2.4e9, so a setting is
    // stored only after the model has agreed.
    EXPECT_EQ(device->SetCenterFreqUser(7e9), 302) << "the model's refusal comes back";
    double f = 0.0;
    device->GetCenterFreq(&f);
    EXPECT_EQ(f, 2.4e9) << "a refused frequency is not stored";

    // An attenuation change owes the hardware a reference level (manual attenuation).
    EXPECT_EQ(device->SetRFAttenuator(10.0), 0);
    EXPECT_EQ(model.userAtten, 10.0);
    EXPECT_TRUE(device->ReferenceLevelCache().isDirty());
    double atten = 0.0;
    EXPECT_EQ(device->GetRFAttenuator(&atten), 0);
    EXPECT_EQ(atten, 10.0);

    EXPECT_EQ(device->SetPreampEnable(true), 0);
    bool preamp = false;
    EXPECT_EQ(device->GetPreampEnable(&preamp), 0);
    EXPECT_TRUE(preamp);

    // Re-applying every setting goes through the model with its override on, then off.
    EXPECT_EQ(device->ResetCachedValues(1e9, -20.0), 0);
    EXPECT_EQ(model.tuned, 1e9);
    // The two flags together prove the order: the override was on when the frequency arrived and
    // is off once the call has returned.
    EXPECT_TRUE(model.overrideSeen);
    EXPECT_FALSE(model.overrideOn);
    EXPECT_EQ(model.refLevel, -20.0);
    // The reference level owed since the attenuation change has now been delivered, so the flag is
    // cleared.
    EXPECT_FALSE(device->ReferenceLevelCache().isDirty());

    device->SetLO1Freq(3.3e9);
    EXPECT_EQ(device->GetLO1Freq(), 3.3e9);
    // The double does not override the generator presence query, so the base class answer applies
    // and enabling is refused.
    EXPECT_EQ(device->SetTgEnable(true), 9901) << "no tracking generator on this product";
    double level = 0.0;
    EXPECT_EQ(device->GetTgOutputLevel(&level), 3004) << "generator disabled";
}

TEST_F(DataManagerTest, SettingsOutputsAreChecked) {
    cDataManager::create(true, nullptr);
    cDataManager* device = cDataManager::use();
    // A null output is answered with status 302 instead of being written through.
    EXPECT_EQ(device->GetCenterFreq(nullptr), 302);
    EXPECT_EQ(device->GetReferenceLevel(nullptr), 302);
    EXPECT_EQ(device->GetIQBandwidth(nullptr), 302);
    EXPECT_EQ(device->GetAPIVersion(nullptr), 302);
    EXPECT_EQ(device->VNAGetMinMaxFreq(nullptr, nullptr), 302);
    EXPECT_EQ(device->SetIQRecordLength(-1), 302);
    // The refused length of -1 leaves the default in place.
    EXPECT_EQ(device->GetIQRecordLength(), 1024);
    EXPECT_EQ(device->SetTgSweepParams(2e9, 1e9, 10, 0), 302) << "stop must exceed start";
}

TEST_F(DataManagerTest, MisuseOfTheInstanceIsAProgrammingError) {
    // Each pair holds text from the condition that fails and the misuse that triggers it. The
    // cases are use without an instance, a second create, and requests for two product objects
    // that a simulated device lacks. getCalibration differs from these: in the same state it
    // returns null.
    oxv_test::ExpectEachDies({
        {"_dataManager != nullptr", [] { cDataManager::use(); }},
        {"_dataManager == nullptr",
         [] {
             cDataManager::create(true, nullptr);
             cDataManager::create(true, nullptr);
         }},
        {"_hw",
         [] {
             cDataManager::create(true, nullptr);
             cDataManager::use()->getHW();
         }},
        {"_diagnostics",
         [] {
             cDataManager::create(true, nullptr);
             cDataManager::use()->getDiagnostics();
         }},
    });
}

}  // namespace
