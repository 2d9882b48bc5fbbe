// A production station calibrating an emulated compact instrument through the factory steps:
// for every point it sets the hardware up, places a tone at the level the library names in the
// instrument's RF scene, measures and hands the row to the constant. The gains recovered must
// be the emulator's own (which the emulator works out from the chip words it receives, never
// from library code), and a tone measured afterwards through the calibrated path must read its
// level. The reference-oscillator calibration runs against the emulated station's tuning
// voltage.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "OXV_API.h"
#include "api/DeviceLink.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/CalibrationStation.h"
#include "emulator/CompactRf.h"
#include "emulator/Fixture.h"
#include "oxv100/Calibration100.h"
#include "oxv100/DataManager100.h"
#include "support/CompactCalibration.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using OXV100_API::cCalibration100;
using OXV_API::cDataManager;
namespace emu = oxv_emu::compact;

constexpr double kNoiseFloor = -160.0;  // dBm/Hz at the RF input

class FactoryCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        DSPL::EngineeringDir::Set(dir.path());
        auto d = oxv_emu::Compact("B570057");
        d.rfScene = oxv_emu::RfScene{{}, kNoiseFloor};
        unit = usb.Plug(d);
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        cal = dynamic_cast<cCalibration100*>(device->getCalibration());
        ASSERT_NE(cal, nullptr);
        cal->SetCaptureWaitMsForTesting(30000);
        // The station keeps the set-up's gains: running must not apply the reference level.
        device->SetBypassRefLevelBeforeRun(true);
    }
    void TearDown() override {
        DEVICE_Disconnect();
        OXV_API::link::DestroyDevice();
        DSPL::EngineeringDir::Set({});
        EXPECT_TRUE(usb.Misuse().empty());
    }

    void Tune(double hz) { ASSERT_EQ(device->SetCenterFreq(hz, false, -1.0), 0); }
    // The ADC power with a tone of `dbm` at `hz` at the input.
    float Measure(double hz, double dbm) {
        unit->SetRfScene(oxv_emu::RfScene{{{hz, dbm, 0.3}}, kNoiseFloor});
        float p = -999.0f;
        EXPECT_EQ(cal->CalGP_GetAdcAveragePowerRaw(&p), 0);
        return p;
    }

    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    cCalibration100* cal = nullptr;
};

TEST_F(FactoryCalibration, StepsRecoverTheEmulatedGainsAndAToneThenReadsItsLevel) {
    // IF VGA, at 1 GHz through the RF path.
    ASSERT_EQ(cal->CalRFSP_InitIFVgaData(32), 0);
    ASSERT_EQ(cal->CalGP_SelectSignalPath(3), 0);
    Tune(1e9);
    std::vector<float> vga(32);
    std::vector<double> vgaTruth(32);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(cal->CalRFSP_SetHWConfigurationForIFVgaCal(i), 0);
        float level = 0.0f;
        ASSERT_EQ(cal->CalRFSP_GetSignalLevelForIFVgaCal(i, &level), 0);
        vga[static_cast<std::size_t>(i)] = Measure(1e9, level) - level;
        vgaTruth[static_cast<std::size_t>(i)] = emu::IfVgaGainDb(unit->RfState().ifVgaDb);
    }
    ASSERT_EQ(cal->CalRFSP_SetIFVgaData(32, vga.data()), 0);
    ASSERT_EQ(cal->CalRFSP_SaveIFVgaData(), 0);
    for (int i = 0; i < 32; ++i) {
        // The constant is relative to its 0 dB setting (index 11).
        EXPECT_NEAR(cal->Constants().IFVGA().Gain_dB(i - 11.0), vgaTruth[static_cast<std::size_t>(i)] - vgaTruth[11], 0.1)
            << "IF VGA setting " << i - 11;
    }

    // RF path gain of the four configurations, every 200 MHz.
    std::vector<double> freqs;
    for (double f = 100e6; f <= 6.1e9; f += 200e6) freqs.push_back(f);
    const int n = static_cast<int>(freqs.size());
    ASSERT_EQ(cal->CalRFSP_InitRFGainData(n, freqs.data()), 0);
    for (int config = 0; config < 4; ++config) {
        float level = 0.0f;
        ASSERT_EQ(cal->CalRFSP_GetSignalLevelForRFGainCal(config, &level), 0);
        std::vector<float> gains(freqs.size());
        for (int k = 0; k < n; ++k) {
            const double f = freqs[static_cast<std::size_t>(k)];
            Tune(f);
            ASSERT_EQ(cal->CalRFSP_SetHWConfigurationForRFGainCal(config), 0);
            float p = Measure(f, level);
            ASSERT_EQ(cal->CalRFSP_AdjustRFGainPower(&p), 0);
            gains[static_cast<std::size_t>(k)] = p - level;
            const double truth = emu::RfPathGainDb(oxv_test::CompactRfSwitchesOf(config), unit->RfState().highFirstIf, f);
            EXPECT_NEAR(p - level, truth, 0.1) << "config " << config << " at " << f / 1e6 << " MHz";
        }
        ASSERT_EQ(cal->CalRFSP_SetRFGainData(config, n, gains.data()), 0);
    }
    ASSERT_EQ(cal->CalRFSP_SaveRFGainData(), 0);

    // RF step attenuator: its nine calibration settings at three frequencies.
    double attenFreqs[3] = {500e6, 2.5e9, 5e9};
    ASSERT_EQ(cal->CalRFSP_InitRFAttenuatorData(3, attenFreqs), 0);
    const auto& attenSettings = cal->Constants().RFAtten().GetCalibSettings().settings;
    std::vector<std::vector<double>> attenTruth(9, std::vector<double>(3));
    for (int row = 0; row < 9; ++row) {
        float level = 0.0f;
        ASSERT_EQ(cal->CalRFSP_GetSignalLevelForRFAttenuatorCal(row, &level), 0);
        float values[3];
        for (int k = 0; k < 3; ++k) {
            Tune(attenFreqs[k]);
            ASSERT_EQ(cal->CalRFSP_SetHWConfigurationForRFAttenuatorCal(row), 0);
            values[k] = Measure(attenFreqs[k], level) - level;
            attenTruth[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)] =
                emu::RfAttenuatorGainDb(unit->RfState().rfAttenuationDb, attenFreqs[k]);
        }
        ASSERT_EQ(cal->CalRFSP_SetRFAttenuatorData(row, 3, values), 0);
    }
    ASSERT_EQ(cal->CalRFSP_SaveRFAttenuatorData(), 0);
    for (int row = 0; row < 9; ++row) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(cal->Constants().RFAtten().Gain_dB(attenSettings[static_cast<std::size_t>(row)], attenFreqs[k]),
                        attenTruth[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)], 0.1)
                << "attenuation " << attenSettings[static_cast<std::size_t>(row)] << " at " << attenFreqs[k] / 1e6;
        }
    }

    // Stored in the instrument: a new connection reads them back.
    for (int block : {3, 4, 5}) {
        EXPECT_TRUE(unit->With([block](oxv_emu::DeviceModel& m) { return m.Blocks().Load(block).has_value(); }))
            << "block " << block;
    }

    // A tone through the calibrated path, as a user measures it after connecting again (the
    // set-ups wrote around the hardware model's caches; the connection reads the stored blocks).
    cDataManager::destroy();
    device = nullptr;
    cal = nullptr;
    ASSERT_EQ(DEVICE_Connect(0), 0);
    const double toneHz = 2.5e9 + 300e3;
    unit->SetRfScene(oxv_emu::RfScene{{{toneHz, -20.0, 0.1}}, kNoiseFloor});
    ASSERT_EQ(CONFIG_SetCenterFreq(2.5e9), 0);
    ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    constexpr int kLength = 65536;
    ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    bool ready = false;
    for (int wait = 0; wait < oxv_test::kHangGuardMs / 100 && !ready; ++wait) ASSERT_EQ(IQBLK_WaitForIQDataReady(100, &ready), 0);
    ASSERT_TRUE(ready);
    std::vector<Cplx32> iq(kLength);
    int count = 0;
    ASSERT_EQ(IQBLK_GetIQDataCplx(iq.data(), &count, kLength), 0);
    ASSERT_EQ(count, kLength);
    // IQ samples are peak volts into 50 ohm: a tone of amplitude a carries 20 log10(a) + 10 dBm;
    // the noise floor lies some 60 dB below the tone.
    double meanSquare = 0.0;
    for (const Cplx32& v : iq) meanSquare += static_cast<double>(v.i) * v.i + static_cast<double>(v.q) * v.q;
    meanSquare /= kLength;
    EXPECT_NEAR(10.0 * std::log10(meanSquare) + 10.0, -20.0, 0.3);
}

TEST_F(FactoryCalibration, LFVgaStepsMeasureTheEmulatedVgaAndPathAndTheAdjustmentRemovesTheVga) {
    // The named levels fall 10 dB per VGA id while the VGA gains 1 dB: the first ids are the ones
    // that stay well above the emulated noise floor.
    std::int32_t ids[2] = {15, 40};
    double freqs[3] = {1e6, 10e6, 20e6};
    ASSERT_EQ(cal->CalLFSP_InitLFVgaData(46, 2, ids, 3, freqs), 0);
    ASSERT_EQ(cal->CalGP_SelectSignalPath(1), 0);
    Tune(10e6);
    double first = 0.0;
    double firstTruth = 0.0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(cal->CalLFSP_SetHWConfigurationForLFVgaCal(i), 0);
        float level = 0.0f;
        ASSERT_EQ(cal->CalLFSP_GetSignalLevelForLFVgaCal(i, &level), 0);
        float p = Measure(10e6, level);
        const auto vga = unit->RfState().lfVgaDb;
        ASSERT_TRUE(vga.has_value());
        const double truth = emu::LfPathBaseGainDb(10e6) + *vga;
        if (i == 0) {
            first = p - level;
            firstTruth = truth;
        }
        EXPECT_NEAR(p - level, truth, 0.1) << "LF VGA id " << i;
        EXPECT_NEAR((p - level) - first, truth - firstTruth, 0.1);
        // The adjustment takes the VGA's gain (as the constant knows it) off.
        const float raw = p;
        ASSERT_EQ(cal->CalLFSP_AdjustLFGainPower(false, &p), 0);
        EXPECT_NEAR(raw - p, cal->Constants().LFPathGain().CalcVgaGain_dB(i - 11.0), 1e-4);
        EXPECT_NEAR(raw - p, *vga, 0.5) << "nominal against the emulated VGA";
    }
}

TEST_F(FactoryCalibration, GainNormalizationMeasuresTheInternalSourceThroughEachConfiguration) {
    ASSERT_EQ(cal->CalRFSPGainNorm100_Calibrate(), 0);
    const auto& s = cal->Constants().RFPathGainNorm().GetCalibSettings();
    ASSERT_GT(s.numFreqs, 0);
    for (int row = 0; row < 3; ++row) {
        int count = 0;
        double* freqs = nullptr;
        float* data = nullptr;
        ASSERT_EQ(cal->CalRFSPGainNorm100_GetCalData(row, &count, &freqs, &data), 0);
        const std::unique_ptr<double[]> ownedFreqs(freqs);
        const std::unique_ptr<float[]> ownedData(data);
        ASSERT_EQ(count, s.numFreqs);
        emu::RfSwitches sw = oxv_test::CompactRfSwitchesOf(s.configs[static_cast<std::size_t>(row)]);
        sw.inputAttenuator = s.twentyDbAtten != 0;
        for (int k = 0; k < count; ++k) {
            // The first IF the tuning chooses there, as the instrument decodes it.
            ASSERT_EQ(device->getHW().SetCenterFreq(freqs[k], true, -1.0), 0);
            if (unit->RfState().tunedCenterHz == 0.0) {
                // The emulated synthesizers do not reach this tuning: nothing arrives.
                EXPECT_TRUE(std::isinf(data[k]) && data[k] < 0) << freqs[k] / 1e6 << " MHz";
                continue;
            }
            const double expected = emu::kNormSourceDbmPerHz + 10.0 * std::log10(56e6) +
                                    emu::RfPathGainDb(sw, unit->RfState().highFirstIf, freqs[k]) +
                                    emu::RfAttenuatorGainDb(s.rfAttenuation, freqs[k]) + emu::IfVgaGainDb(s.ifVgaGain);
            EXPECT_NEAR(data[k], expected, 0.2) << "row " << row << " at " << freqs[k] / 1e6 << " MHz";
        }
    }
    EXPECT_EQ(unit->Register(48) & 0x6u, 0u) << "the source is switched off again";
}

// The reference-oscillator calibration against the station's tuning voltage, its waits made
// instant.
class RefOscCalibration : public FactoryCalibration {
protected:
    void SetUp() override {
        FactoryCalibration::SetUp();
        if (HasFatalFailure()) return;
        station = oxv_emu::InstallRefOscStation(*unit);
        cal->SetSleepHooksForTesting({[](std::uint32_t) {}, [](std::uint32_t) {}});
        auto* product = dynamic_cast<OXV100_API::DataManager100*>(&device->getProductDataManager());
        ASSERT_NE(product, nullptr);
        product->SetWaitHooks({[this] { return clock += std::chrono::milliseconds(10); }, [this](std::uint32_t ms) {
                                   clock += std::chrono::milliseconds(ms);
                               }});
    }
    // The DAC codes written since the last Clear.
    std::vector<unsigned> DacCodes() const {
        std::vector<unsigned> codes;
        for (std::uint32_t w : unit->SpiWords(1u << 5)) codes.push_back((w >> 2) & 0x3FFu);
        return codes;
    }

    std::shared_ptr<oxv_emu::RefOscStation> station;
    std::chrono::steady_clock::time_point clock{};
};

TEST_F(RefOscCalibration, WalksToTheDacValueWhereTheTuningVoltageMeetsTheReference) {
    const unsigned target = oxv_emu::RefOscLockCode(*station);
    ASSERT_EQ(cal->ReferenceOscillatorSetDacSetting(target + 37), 0);
    unsigned dac = 0;
    ASSERT_EQ(cal->ReferenceOscillatorCalibrateDacSetting(&dac), 0);
    EXPECT_LE(std::abs(static_cast<int>(dac) - static_cast<int>(target)), 1);
    EXPECT_EQ(DacCodes().back(), dac) << "the DAC is left at the value found";
}

TEST_F(RefOscCalibration, SettledAtTheStartValueItMeasuresTwiceThereAndOnceAtEachNeighbour) {
    const unsigned target = oxv_emu::RefOscLockCode(*station);
    ASSERT_EQ(cal->ReferenceOscillatorSetDacSetting(target), 0);
    unit->ClearLogs();
    unsigned dac = 0;
    ASSERT_EQ(cal->ReferenceOscillatorCalibrateDacSetting(&dac), 0);
    EXPECT_EQ(dac, target);
    // The start write, two measurements at the start value, one at each neighbour, the result.
    EXPECT_EQ(DacCodes(), (std::vector<unsigned>{target, target, target, target - 1, target + 1, target}));
}

TEST_F(RefOscCalibration, WithoutALockingReferenceItReturnsTheReferenceStatus) {
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLockStatus(0x041E); });  // reference clock unlocked
    unsigned dac = 12345;
    EXPECT_EQ(cal->ReferenceOscillatorCalibrateDacSetting(&dac), 3009);
    EXPECT_EQ(dac, 12345u);
}

}  // namespace
