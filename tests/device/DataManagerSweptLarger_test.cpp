// The device object's tracking-generator tuning, swept-IQ step preparation and VNA acquisition
// step on an emulated larger-series unit: the real RF control and USB link, a hardware-model
// double with a generator (the larger series' own model is not part of the build) whose
// generator tuning drives the real synthesizer driver. What reached the instrument is read
// from the emulator's command and register logs.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device/DataManager.h"
#include "device/NeutralProductObjects.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "interfaces/ChipInterfaces.h"

namespace {

using namespace OXV_API;

class LargerGeneratorHW : public cHW {
public:
    explicit LargerGeneratorHW(RFControlBase& rf) : rf(rf) {}
    RFControlBase* GetRFControl() override { return &rf; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double, bool, double) override { return 0; }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    double GetDigitalIFFreq() override { return 28e6; }
    void SetFrameDescriptor(std::uint16_t id) override { rf.SetFrameDescriptor(id); }
    ReturnStatus CheckLo1LockStatus(bool& locked, std::int32_t) override {
        ++lo1Checks;
        locked = true;
        return 0;
    }
    bool IsTgHwPresent() override { return true; }
    bool GetTgEnabled() override { return tgEnabled; }
    ReturnStatus SetTgEnable(bool on) override {
        tgEnabled = on;
        return 0;
    }
    // The generator's synthesizer through its own driver: real chip words, real firmware
    // parameters.
    ReturnStatus SetTgFreq(double f) override {
        rf.getTGLO()->SetLOFreq(f, f, false);
        ++tgTunes;
        return 0;
    }
    // As the larger series' model does: the outcome of the instrument's last lock wait.
    ReturnStatus CheckTgLockStatus(bool& locked, std::int32_t) override {
        ++tgChecks;
        locked = rf.GetLastWaitForLockStatus();
        return 0;
    }
    ReturnStatus SetVnaBridgePath(TgBridgePath p) override {
        paths.push_back(p);
        return 0;
    }

    RFControlBase& rf;
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    bool tgEnabled = false;
    int tgTunes = 0;
    int tgChecks = 0;
    int lo1Checks = 0;
    std::vector<TgBridgePath> paths;
};

LargerGeneratorHW* g_model = nullptr;

void LargerProduct(cDataManager& device, Product_e) {
    auto hw = std::make_unique<LargerGeneratorHW>(device.getRF());
    g_model = hw.get();
    auto calibration = std::make_unique<NeutralCalibration>(device, device.getRF(), *hw, *device.getUSBController());
    auto diagnostics = std::make_unique<NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::make_unique<DataManagerProduct>(), std::move(calibration),
                             std::move(diagnostics));
}

// A register-write pair of a WriteRegisters packet, chip data of bulk-write blocks left out.
struct Pair {
    std::uint16_t address, value;
};

std::vector<Pair> RegisterPairs(const oxv_emu::CommandRecord& c) {
    std::vector<Pair> pairs;
    if (c.request.size() < 4) return pairs;
    const std::size_t count = c.request[3];
    std::size_t chipWords = 0;
    for (std::size_t i = 0; i < count && 5 + 2 * i < c.request.size(); ++i) {
        const Pair p{c.request[4 + 2 * i], c.request[5 + 2 * i]};
        if (chipWords > 0) {
            --chipWords;
            continue;
        }
        pairs.push_back(p);
        if (p.address == 0x10F5) chipWords = p.value & 0xFF;
    }
    return pairs;
}

// Whether the packet carries chip words for the generator's synthesizer (device select bit 10),
// through the SPI bridge or in a bulk-write block (chip 10).
bool CarriesGeneratorWords(const oxv_emu::CommandRecord& c) {
    for (const Pair& p : RegisterPairs(c)) {
        if ((p.address & 0x3FFF) == 0x20 && (p.value & (1u << 10)) != 0) return true;
        if (p.address == 0x10F5 && (p.value >> 8) == 10 && (p.value & 0xFF) != 0) return true;
    }
    return false;
}

class LargerSweptDevice : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::SetProductFactoryForTesting(&LargerProduct);
        auto d = oxv_emu::Larger();
        d.options.trackingGenerator = true;
        unit = usb.Plug(d);
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        model = g_model;
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override {
        cDataManager::destroy();
        cDataManager::SetProductFactoryForTesting(nullptr);
        g_model = nullptr;
    }
    // The register packets that carry the firmware's lock wait (scratch-pad 206).
    std::vector<oxv_emu::CommandRecord> LockWaitPackets() const {
        std::vector<oxv_emu::CommandRecord> out;
        for (const auto& c : unit->Commands()) {
            const auto pairs = RegisterPairs(c);
            if (std::any_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.address == 0x10CE; })) {
                out.push_back(c);
            }
        }
        return out;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    LargerGeneratorHW* model = nullptr;
};

// One tuning of the generator is one packet: the synthesizer's words, then the firmware's
// wait limit (205), the synthesizer's lock-detect time (204) and the lock-detect field of the
// register map (206: register 22, the generator's sticky lock-loss bit 7), in that order.
TEST_F(LargerSweptDevice, GeneratorTuningGoesOutAsOnePacketWithItsLockWait) {
    ASSERT_EQ(device->SetTgEnable(true), 0);
    unit->ClearLogs();
    ASSERT_EQ(device->SetTgFreq(2.0e9), 0);
    auto waits = LockWaitPackets();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].status, 0);
    EXPECT_TRUE(CarriesGeneratorWords(waits[0])) << "the synthesizer's words travel with the wait";
    std::vector<Pair> lockWait;
    for (const Pair& p : RegisterPairs(waits[0])) {
        if (p.address >= 0x10CC && p.address <= 0x10CE) lockWait.push_back(p);
    }
    const auto detectUs = static_cast<std::uint16_t>(device->getRF().getTGLO()->LockDetectMicroSeconds());
    ASSERT_EQ(lockWait.size(), 3u);
    EXPECT_EQ(lockWait[0].address, 0x10CD);
    EXPECT_EQ(lockWait[0].value, 20000);
    EXPECT_EQ(lockWait[1].address, 0x10CC);
    EXPECT_EQ(lockWait[1].value, detectUs);
    EXPECT_EQ(lockWait[2].address, 0x10CE);
    EXPECT_EQ(lockWait[2].value, oxv_emu::kLockTgLost);
    const auto pairs = RegisterPairs(waits[0]);
    EXPECT_EQ(pairs.back().address, 0x10CE) << "the wait closes the packet";
    EXPECT_EQ(model->tgChecks, 1);

    // a generator that lost lock relocks with the retune in the same packet
    unit->With([](oxv_emu::DeviceModel& m) { m.SetTgLock(oxv_emu::DeviceModel::TgLock::Unlocked); });
    unit->ClearLogs();
    EXPECT_EQ(device->SetTgFreq(2.1e9), 0);
    EXPECT_EQ(LockWaitPackets().size(), 1u);

    // one that never locks: the first tuning and five retunes, each waited for, then 3009
    unit->With([](oxv_emu::DeviceModel& m) { m.SetTgLock(oxv_emu::DeviceModel::TgLock::StuckUnlocked); });
    unit->ClearLogs();
    model->tgTunes = 0;
    model->tgChecks = 0;
    EXPECT_EQ(device->SetTgFreq(2.5e9), 3009);
    waits = LockWaitPackets();
    ASSERT_EQ(waits.size(), 6u);
    for (const auto& w : waits) {
        EXPECT_EQ(w.status, oxv_emu::kStatusLockFailed);
        EXPECT_TRUE(CarriesGeneratorWords(w));
    }
    EXPECT_EQ(model->tgTunes, 6);
    EXPECT_EQ(model->tgChecks, 6);
}

// The larger series tests the first LO's lock before a swept step only when the previous
// acquisition's frames were flagged (0x4 or 0x400).
TEST_F(LargerSweptDevice, StepPreparationTestsTheLockOnlyAfterFlaggedFrames) {
    struct Case {
        std::uint16_t flags;
        int checks;
    } cases[] = {{0x0000, 0}, {0x0400, 1}, {0x0004, 1}, {0x0001, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<IQMeasurementConfig> config;
        std::int64_t adc = 0, pre = 0;
        bool changed = false;
        model->lo1Checks = 0;
        EXPECT_EQ(device->PrepareHwForSweptIQAcquisition(config, adc, pre, changed, 1e9, 5e6, 1000, c.flags), 0);
        EXPECT_EQ(model->lo1Checks, c.checks) << "flags " << c.flags;
    }
}

// Each VNA configuration selects its bridge path in a descriptor change and is followed by the
// pause register (195); after the last, the pause less 100 us and a hardware commit (188).
TEST_F(LargerSweptDevice, VnaStepsWritePausesAndCommitTheLast) {
    struct Case {
        std::uint16_t firstPause, stepPause;
        std::vector<std::uint16_t> pauses;  // the values written to 195, in order
        bool commit;
    } cases[] = {{0, 250, {250, 250, 150}, true}, {500, 250, {500, 250, 250, 150}, true}, {0, 80, {80, 80, 80}, false}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<SweptAcquisitionConfig>> configs;
        for (std::uint16_t index : {0, 1, 7}) {
            configs.push_back(std::make_unique<SweptAcquisitionConfig>());
            configs.back()->sampleIndex = index;
        }
        model->paths.clear();
        unit->ClearLogs();
        ASSERT_EQ(device->AcquireVNAData(configs, c.firstPause, c.stepPause, 2), 0);
        EXPECT_EQ(model->paths, (std::vector<TgBridgePath>{0, 2, 3}));

        std::vector<std::uint16_t> pauses;
        std::vector<char> order;  // 'd' new descriptor id, 'p' pause, 'c' commit
        for (const auto& access : unit->RegisterLog()) {
            if (access.kind != oxv_emu::RegisterAccess::Write) continue;
            if (access.address == 0x10C3) {
                pauses.push_back(access.value);
                order.push_back('p');
            } else if (access.address == 0x10BC) {
                order.push_back('c');
            } else if (access.address == 0x43 && access.value != 0xFFFF) {
                order.push_back('d');
            }
        }
        EXPECT_EQ(pauses, c.pauses);
        std::vector<char> expected;
        if (c.firstPause != 0) expected.push_back('p');
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {'d', 'p'});
        if (c.commit) expected.push_back('c');
        EXPECT_EQ(order, expected) << "step pause " << c.stepPause;
    }
}

}  // namespace
