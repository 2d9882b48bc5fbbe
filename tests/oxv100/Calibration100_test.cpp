// The compact calibration object on a connected emulated compact instrument: what the connect
// loads from the calibration-config blocks (or does without them), the channel-correction
// preparation before a run, the measurement set-up primitives and the alignment limits. The
// blocks are produced by the constants' own writers on a separate bench and put into the
// connected instrument's block store before the connect.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/Fixture.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/Calib100Bench.h"
#include "oxv100/Calibration100.h"
#include "oxv100/HW100.h"
#include "shared/ConfigFile.h"
#include "support/TempDir.h"

namespace {

using namespace OXV100_API;
using cal100test::Bytes;
using OXV_API::cDataManager;

// Ids under which the calibration-config store keeps the three blocks used here. FactoryBlocks
// fetches the bench's bytes by these ids and Connect stores them in the emulated instrument under
// the same ids, so each must match the id its constant uses in FlashWrite.
constexpr int kRFPathGainBlock = 5;
constexpr int kIFChanRespBlock = 6;
constexpr int kIFChanRespNormBlock = 8;

// A smooth factory IF response over +-25 MHz around the calibration frequency.
void FillWideIFChanResp(IFChanRespCalibConstant& k) {
    // 501 points in 100 kHz steps starting 25 MHz below the row's frequency put point 250 on that
    // frequency and point 500 exactly 25 MHz above it.
    constexpr int kPoints = 501;
    ASSERT_EQ(k.InitCalibData(2, kPoints), 0);
    const double rf[2] = {2.16e9, 1.28e9};
    for (int row = 0; row < 2; ++row) {
        std::vector<float> v(kPoints);
        // The two rows differ by a constant 0.2, so they can be told apart: at i = 250 row 0 holds
        // about 0.30 and row 1 about 0.10.
        for (int i = 0; i < kPoints; ++i) v[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.01f * i) - 0.2f * row;
        ASSERT_EQ(k.SetCalibData(row, rf[row], rf[row] - 25e6, 100e3, kPoints, v.data()), 0);
    }
}

// The stored bytes of the constants the tests use, written by the constants themselves.
std::map<int, Bytes> FactoryBlocks() {
    cal100test::CalBench b;
    b.SetFpgaRevision(3, 7);
    std::map<int, Bytes> blocks;
    cal100test::FillRFPathGain(b.set.RFPathGain(), *b.c.hw);
    EXPECT_EQ(b.set.RFPathGain().FlashWrite(), 0);
    FillWideIFChanResp(b.set.IFChanResp());
    EXPECT_EQ(b.set.IFChanResp().FlashWrite(), 0);
    cal100test::FillIFChanRespNorm(b.set.IFChanRespNorm());
    EXPECT_EQ(b.set.IFChanRespNorm().FlashWrite(), 0);
    for (int id : {kRFPathGainBlock, kIFChanRespBlock, kIFChanRespNormBlock}) {
        // A block that was not written is reported with its id and left out of the map.
        // Blocks().at() for that id then throws in the test that needs it, instead of passing on
        // empty data.
        auto stored = b.Stored(id);
        EXPECT_TRUE(stored.has_value()) << id;
        if (stored) blocks[id] = *stored;
    }
    return blocks;
}

// Every test calls Connect first, because device and cal are null until then. Connect may be
// called again within a test, but cDataManager has to be destroyed in between, as
// StoredPathGainReachesTheRunsTotalPathGain does.
class Calibration100Test : public ::testing::Test {
protected:
    // The writers need a bus of their own, so the blocks are made before the test's bus exists.
    static void SetUpTestSuite() { s_blocks = FactoryBlocks(); }
    static const std::map<int, Bytes>& Blocks() { return s_blocks; }
    // Filled once for the whole suite and afterwards read through the const accessor, so no test
    // can change the blocks another one gets. Connect copies them into each new instrument.
    static inline std::map<int, Bytes> s_blocks;

    void SetUp() override { DSPL::EngineeringDir::Set(dir.path()); }
    void TearDown() override {
        // The device object goes first, while the emulator and the instrument it talks to still
        // exist as members. The protocol check below therefore also covers whatever traffic the
        // shutdown causes.
        cDataManager::destroy();
        DSPL::EngineeringDir::Set({});
        if (unit) {
            // The message operand is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(unit->ProtocolErrors().empty()) << unit->ProtocolErrors().front();
        }
    }
    // Plugs a compact instrument holding `blocks` and connects the device object to it.
    void Connect(const std::map<int, Bytes>& blocks = {}) {
        // On a second Connect the former instrument leaves the bus first, so that index 0 in the
        // Connect call below can only mean the new one.
        if (unit) usb.Unplug(unit);
        unit = usb.Plug(oxv_emu::Compact("B010203"));
        // The blocks have to be in the store before device->Connect, which loads the constants.
        // Blocks stored later would not reach the objects under test.
        unit->With([&](oxv_emu::DeviceModel& m) {
            for (const auto& [id, bytes] : blocks) m.Blocks().Store(id, bytes);
        });
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        // The cast gives null if the connect built some other calibration class, which is how the
        // test tells that the compact one was chosen.
        cal = dynamic_cast<cCalibration100*>(device->getCalibration());
        ASSERT_NE(cal, nullptr) << "the compact connect builds the compact calibration";
        // The emulated instrument may be slower than the real one on a loaded machine.
        cal->SetCaptureWaitMsForTesting(30000);
    }
    // One short free-running acquisition, so that the device object prepares a run.
    void RunOnce() {
        ASSERT_EQ(device->SetIQRecordLength(1024), 0);
        ASSERT_EQ(device->Run(0), 0);
        bool ready = false;
        // The outcome of the wait is deliberately not checked. The tests look at what Run
        // prepared, not at the samples, and a slow machine must not fail them here.
        device->WaitForIQDataReady(1000, &ready);
        ASSERT_EQ(device->Stop(), 0);
    }
    bool CorrectionFilterEnabled() {
        bool on = false;
        EXPECT_EQ(device->GetCorrectionFilterEnable(&on), 0);
        return on;
    }
    // The RF path configuration of the hardware model's current settings.
    OXV_API::ConfigType Config() {
        // The switch states are read from the model at each call, so the result follows the latest
        // tuning or configuration file and must not be kept across a change of settings.
        const auto* sp = device->getHW().GetSignalPathSettings();
        return cal->Constants().RFPathGain().MapConfig(sp->InputAttenEnable != 0, sp->PreampEnable != 0,
                                                       sp->MEAmpEnable != 0);
    }

    // Members are destroyed in reverse order, so the instrument handle and the emulator go before
    // the directory. The raw pointers below own nothing: each Connect sets them again, and they
    // must not be used after cDataManager::destroy().
    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    cDataManager* device = nullptr;
    cCalibration100* cal = nullptr;
};

TEST_F(Calibration100Test, ConnectWithoutCalibrationBlocksRunsWithNominalGainsAndNoCorrection) {
    Connect();
    EXPECT_EQ(cCalibration100::Current(), cal);
    EXPECT_FALSE(cal->Constants().RFPathGain().Valid());
    // The correction types are consecutive numbers from 0, so the loop visits the engine of each
    // type. Without blocks none has factory data and none may switch itself on.
    for (int type = 0; type < kNumChannelCorrections; ++type) {
        EXPECT_FALSE(cal->Engine(type).HasFactoryData()) << type;
        EXPECT_FALSE(cal->Engine(type).IsChannelResponseCorrectionEnabled()) << type;
    }
    EXPECT_FALSE(cal->IFNorm(0).ReferenceSet());
    EXPECT_FALSE(cal->IFNorm(1).ReferenceSet());

    ASSERT_EQ(device->SetCenterFreq(2.4e9, false, -1.0), 0);
    RunOnce();
    EXPECT_FALSE(CorrectionFilterEnabled());
    // With no stored table the gain comes from the nominal values. A finite result shows that the
    // missing constant leaves no infinity or NaN behind.
    EXPECT_TRUE(std::isfinite(device->GetTotalPathGain(false)));
}

TEST_F(Calibration100Test, StoredPathGainReachesTheRunsTotalPathGain) {
    // The same instrument with and without the RF path gain block, with the signal path held
    // by the configuration file: the run's path gain moves by exactly the stored gain's
    // difference from the nominal one.
    constexpr double kFreq = 2.4e9;
    // Captures by reference, so the second call works on the device made by the second Connect.
    // Both calls fix the same switches, attenuation and IF gain, which leaves the stored table as
    // the only difference between the two results.
    const auto runGainDb = [&] {
        auto* file = device->getHW().GetConfigFile();
        file->Enable(true);
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // on disk before ResetCachedValues below sets the hardware model up again.
        std::ofstream(file->FilePath(), std::ios::binary | std::ios::trunc)
            << "20DBATTEN 0\nPREAMP 0\nMEAMP 1\nRFATTEN 10\nIFVGA 6\n";
        EXPECT_EQ(device->ResetCachedValues(kFreq, 0.0), 0);
        RunOnce();
        // The device returns a linear amplitude factor. Converted to dB, a factor of 0.1 gives
        // -20, and the results of two runs can be subtracted.
        return 20.0 * std::log10(device->GetTotalPathGain(false));
    };

    Connect();
    const double withoutDb = runGainDb();
    const OXV_API::ConfigType config = Config();
    // The nominal gain is read from the first connection, because cal is no longer usable after
    // the destroy below.
    const double nominalGain = cal->Constants().RFPathGain().DefaultGain(config, kFreq);
    cDataManager::destroy();

    Connect({{kRFPathGainBlock, Blocks().at(kRFPathGainBlock)}});
    ASSERT_TRUE(cal->Constants().RFPathGain().Valid());
    const double withDb = runGainDb();
    // The gain tables are kept per switch configuration, so the difference below means something
    // only if both runs used the same one.
    ASSERT_EQ(Config(), config);
    const double storedGain = cal100test::BandGain(device->getHW(), kFreq, config);
    // The total path gain is the negated sum of the gains along the path, hence the minus sign: a
    // stored gain 2 dB above the nominal one lowers the total by 2 dB.
    EXPECT_NEAR(withDb - withoutDb, -(storedGain - nominalGain), 1e-6);
    // Guards the comparison above. If the stored and nominal gains were equal, it would also hold
    // for a run that ignored the block.
    EXPECT_GT(std::abs(storedGain - nominalGain), 1.0) << "the stored table differs from the nominal one";
}

TEST_F(Calibration100Test, StoredResponsesLoadTheEnginesAndTheNormalizations) {
    Connect(Blocks());
    EXPECT_TRUE(cal->Engine(kCCRFHighFirstIF).HasFactoryData());
    EXPECT_TRUE(cal->Engine(kCCRFLowFirstIF).HasFactoryData());
    EXPECT_TRUE(cal->Engine(kCCRFHighFirstIF).IsChannelResponseCorrectionEnabled());
    EXPECT_FALSE(cal->Engine(kCCLFHighGain).HasFactoryData()) << "no LF block stored";
    EXPECT_FALSE(cal->Engine(kCCLFOther).IsChannelResponseCorrectionEnabled());
    // The replay engine takes its data from a recorded stream, so stored blocks must leave it
    // empty.
    EXPECT_FALSE(cal->ReplayEngine().HasFactoryData());
    // Both rows of the normalization constant reach the normalization of their first IF.
    EXPECT_TRUE(cal->IFNorm(0).ReferenceSet());
    EXPECT_TRUE(cal->IFNorm(1).ReferenceSet());
}

TEST_F(Calibration100Test, RunPreparesTheEngineOfTheTunedFirstIF) {
    Connect(Blocks());
    const double freqs[] = {2.4e9, 900e6, 5.5e9};
    for (double f : freqs) {
        ASSERT_EQ(device->SetCenterFreq(f, false, -1.0), 0);
        RunOnce();
        EXPECT_TRUE(CorrectionFilterEnabled()) << f;
        const auto* fs = device->getHW().GetFreqSettings();
        // The expected engine follows from the first IF path the model really chose, not from the
        // frequency, so the test stays valid if the band limits move.
        ChannelCorrection& expected =
            cal->Engine(fs->FirstIFPath == OXV_API::kFirstIFHigh ? kCCRFHighFirstIF : kCCRFLowFirstIF);
        ASSERT_EQ(cal->GetCurrentChannelCorrectionDsp(), &expected) << f;
        // The engine has to know how far the wanted centre lies from the tuned one. A centre of
        // 2.4 GHz with the hardware tuned to 2.3999 GHz would give +100 kHz.
        EXPECT_DOUBLE_EQ(expected.GetCtrFreqOffset(), fs->CenterFreq - fs->TunedCenterFreq) << f;
    }
}

TEST_F(Calibration100Test, ConfigurationFileSwitchesTheCorrectionOff) {
    Connect(Blocks());
    auto* file = device->getHW().GetConfigFile();
    ASSERT_NE(file, nullptr);
    file->Enable(true);
    {
        std::ofstream(file->FilePath(), std::ios::binary | std::ios::trunc) << "APPLYCHANCORRCALIB 0\n";
    }
    ASSERT_EQ(device->SetCenterFreq(2.4e9, false, -1.0), 0);  // the model reads the file when tuning
    // Preparing this run applies the file's value to the selected engine. Only the engine is
    // checked after it; the filter flag is checked after the second run.
    RunOnce();
    auto* engine = cal->GetCurrentChannelCorrectionDsp();
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->IsChannelResponseCorrectionEnabled());
    // The next run sees the engine off and leaves the correction out.
    RunOnce();
    EXPECT_FALSE(CorrectionFilterEnabled());
}

TEST_F(Calibration100Test, LFPathChoosesTheEngineByTheGainMode) {
    Connect();
    ASSERT_EQ(cal->CalGP_SelectSignalPath(1), 0);
    ASSERT_EQ(device->SetCenterFreq(10e6, false, -1.0), 0);
    // Makes sure that 10 MHz really took the LF path. On the RF path the choice would depend on
    // the first IF and the gain mode would play no part.
    ASSERT_NE(device->getHW().GetFreqSettings()->LFPath, 0);
    OXV_API::iGain* lf = device->getRF().getLFGain();
    ASSERT_NE(lf, nullptr);
    double high = -1.0, low = -1.0;
    // Looks for one gain in each mode instead of assuming the driver's threshold. The variable
    // high ends at the largest high-gain value; low follows the other values upwards and stops at
    // the first one from 0 dB on, for example -10, -9, ... 0.
    for (double g = -10.0; g <= 40.0; g += 1.0) {
        if (lf->IsHighGainModeGain(g)) high = g;
        else if (low < -0.5) low = g;
    }
    ASSERT_GE(high, -10.0);
    ASSERT_GE(low, -10.0);
    // The driver is set directly, without tuning or running, so the selection has to ask it for
    // its mode at each call. Engines are selected here even though no block gave them data.
    lf->SetGain(high);
    EXPECT_EQ(cal->SelectChannelCorrectionDsp(), &cal->Engine(kCCLFHighGain));
    lf->SetGain(low);
    EXPECT_EQ(cal->SelectChannelCorrectionDsp(), &cal->Engine(kCCLFOther));
}

TEST_F(Calibration100Test, ReplayUsesTheRecordedTuningWhateverTheCurrentOne) {
    Connect();
    OXV_API::CCParametersForStreaming& record = *cal->getCCParametersForStreaming();
    constexpr int kPoints = 401;
    // The three arrays describe the same points index by index and need equal sizes.
    record.frequencies.Resize(kPoints);
    record.magnitudes.Resize(kPoints);
    record.phases.Resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        // The grid runs from 8 MHz at i = 0 over 28 MHz at i = 200 to 48 MHz at i = 400.
        record.frequencies[i] = static_cast<float>(28e6 - 20e6 + 100e3 * i);
        record.magnitudes[i] = 0.1f * static_cast<float>(std::cos(0.02 * i));
        record.phases[i] = 0.0f;
    }
    // Left false so that the true which SetupBeforeRun reports below cannot be a copy of this
    // flag.
    record.enabled = false;
    // Recorded tuning and offset differ from the device's 1.0 GHz set below, so finding 1234.5 in
    // the engine proves that the record was used.
    record.tunedCenterFreq = 3.3e9;
    record.centerFreqOffset = 1234.5;
    cal->setCCFromStreaming(true);
    ASSERT_EQ(device->SetCenterFreq(1.0e9, false, -1.0), 0);
    bool enabled = false;
    cal->SetupBeforeRun(enabled);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(cal->GetCurrentChannelCorrectionDsp(), &cal->ReplayEngine());
    EXPECT_TRUE(cal->ReplayEngine().IsRawMode());
    EXPECT_DOUBLE_EQ(cal->ReplayEngine().GetCtrFreqOffset(), 1234.5);
}

TEST_F(Calibration100Test, AdcCaptureLengthAndSignalPathArguments) {
    Connect();
    EXPECT_EQ(cal->GetAdcCaptureLength(), 8192);
    struct Case {
        int points;
        ReturnStatus status;
        std::int64_t capture;
    };
    // Lengths are rounded up to a power of two, 1000 to 1024 and 3 to 4, and 2 is the smallest
    // accepted. The order matters: the rejected values 1, 0 and -5 must leave the 4 set by the
    // case before them.
    const Case cases[] = {{1000, 0, 1024}, {1024, 0, 1024}, {2, 0, 2}, {3, 0, 4}, {1, 302, 4}, {0, 302, 4}, {-5, 302, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(cal->CalGP_SetAdcAveragePowerNumPoints(c.points), c.status) << c.points;
        EXPECT_EQ(cal->GetAdcCaptureLength(), c.capture) << c.points;
        // Two ADC samples make one IQ sample, so a capture of 1024 is a record of 512.
        EXPECT_EQ(device->GetIQRecordLength(), c.capture / 2) << c.points;
    }

    for (int path : {0, 4, -1}) EXPECT_EQ(cal->CalGP_SelectSignalPath(path), 302) << path;
    for (int path : {1, 2, 3}) {
        EXPECT_EQ(cal->CalGP_SelectSignalPath(path), 0);
        EXPECT_EQ(device->getHW().GetRFLFPathSelection(), path);
    }
}

TEST_F(Calibration100Test, AlignmentLimitsAndWarmUp) {
    Connect();
    // The start values differ from all expected results, so a getter that returned 0 without
    // writing its output would be noticed.
    double upper = 0.0, lower = 0.0;
    int first = 0, other = 0;
    EXPECT_EQ(cal->GetUpperAlignmentTempDiffCelsius(&upper), 0);
    EXPECT_EQ(cal->GetLowerAlignmentTempDiffCelsius(&lower), 0);
    EXPECT_EQ(cal->GetMinutesForFirstAlignment(&first), 0);
    EXPECT_EQ(cal->GetMinutesForOtherAlignment(&other), 0);
    EXPECT_EQ(upper, 3.0);
    EXPECT_EQ(lower, 3.0);
    EXPECT_EQ(first, 30);
    EXPECT_EQ(other, 60);
    EXPECT_EQ(cal->GetMinutesForFirstAlignment(nullptr), 302);
    bool warm = true;
    EXPECT_EQ(cal->Get_Cal_Warmup(&warm), 0);
    EXPECT_TRUE(warm) << "left untouched";
    EXPECT_EQ(cal->Set_Cal_Warmup(false), 0);
    EXPECT_EQ(cal->GetCurrentSignalPathConfig(), Config());
}

TEST_F(Calibration100Test, HardwareSetUpForACalibrationMeasurement) {
    Connect();
    unit->ClearLogs();
    // The 1000 points are rounded up to 1024, which makes 512 IQ samples. The three flags are, in
    // order, the 20 dB attenuator, the preamplifier and the MEAmp, and 20.0 is the IF gain, as the
    // checks below show.
    ASSERT_EQ(cal->SetupHwForCalibration(40e6, 1000, false, true, true, 0.0, 20.0, 0.0), 0);
    double bandwidth = 0.0;
    EXPECT_EQ(device->GetIQBandwidth(&bandwidth), 0);
    EXPECT_EQ(bandwidth, 40e6);
    EXPECT_EQ(cal->GetAdcCaptureLength(), 1024);
    EXPECT_EQ(device->GetIQRecordLength(), 512);
    // Starts at 1 so that the expected 0 must have been written by the call.
    OXV_API::TriggerMode mode = 1;
    EXPECT_EQ(device->GetTriggerMode(&mode), 0);
    EXPECT_EQ(mode, 0);
    double position = 0.0;
    EXPECT_EQ(device->GetTriggerPositionPercent(&position), 0);
    EXPECT_EQ(position, 50.0);
    auto& rf = device->getRF();
    EXPECT_FALSE(rf.Get20dBAttenEnable());
    EXPECT_TRUE(rf.GetPreampSelect());
    EXPECT_TRUE(rf.GetMEAmpSelect());
    EXPECT_NEAR(rf.getIFGain()->GetGain(), 20.0, 0.5);

    // A capture length that cannot be set stops the set-up before any switch is written.
    EXPECT_EQ(cal->SetupHwForCalibration(40e6, 1, true, false, false, 0.0, 0.0, 0.0), 302);
    // The rejected call asked for the preamplifier off, so finding it still on shows that the
    // length is checked before the switches are touched.
    EXPECT_TRUE(rf.GetPreampSelect());
}


TEST_F(Calibration100Test, AdcPowerOfAToneInTheCapture) {
    Connect();
    constexpr double kAmplitude = 0.1;  // of full scale: 0.1 V peak after the 1/32767 scaling
    oxv_emu::Scene scene;
    scene.tones = {oxv_emu::Tone{1.3e6, kAmplitude, 0.0}};
    unit->SetScene(scene);
    ASSERT_EQ(device->SetCenterFreq(2.4e9, false, -1.0), 0);
    ASSERT_EQ(cal->CalGP_SetAdcAveragePowerNumPoints(8192), 0);

    // A sinusoid of peak A into 50 ohm: A^2 / 100 W, -10 dBm for A = 0.1.
    const double expected = 10.0 * std::log10(kAmplitude * kAmplitude / 100.0 * 1000.0);
    float average = 0.0f;
    int maxCode = 0, minCode = 0;
    ASSERT_EQ(cal->CalGP_GetAdcAveragePowerRaw(&average, &maxCode, &minCode), 0);
    EXPECT_NEAR(average, expected, 0.05);
    // The codes are signed with 32767 as full scale: 0.1 gives about 3277, and the tolerance of 40
    // codes is a little over one percent.
    EXPECT_NEAR(maxCode, kAmplitude * 32767, 40);
    EXPECT_NEAR(minCode, -kAmplitude * 32767, 40);
    float peak = 0.0f;
    ASSERT_EQ(cal->CalGP_GetAdcPeakPower(&peak), 0);
    // The peak power is that of a sinusoid with the largest sample as its amplitude, so for a pure
    // tone it equals the average. The instantaneous power at the crest would read 3 dB more, about
    // -7 dBm.
    EXPECT_NEAR(peak, expected, 0.1);

    EXPECT_EQ(cal->CalGP_GetAdcAveragePowerRaw(nullptr), 302);
    EXPECT_EQ(cal->CalGP_GetAdcPeakPower(nullptr), 302);
}

TEST_F(Calibration100Test, AlignmentRefreshesTheNormalizationAndRestoresTheSettings) {
    Connect(Blocks());
    oxv_emu::Scene scene;
    scene.noiseRms = 0.05;  // a flat IF response stands in for the normalization source
    unit->SetScene(scene);
    // A reference measured like the alignment measures: the next alignment finds no drift.
    const double f = cal->Constants().IFChanRespNorm().GetCalibSettings().alignFreqRow0;
    DSPL::VecReal64 freqs;
    DSPL::VecReal32 response;
    double start = 0.0, step = 0.0, offset = 0.0;
    bool lo1 = true;
    OXV_API::FirstIFPathType path = OXV_API::kFirstIFLow;
    ASSERT_EQ(cal->CalIFCRNorm100_Measure(f, freqs, response, start, step, offset, lo1, path), 0);
    ASSERT_EQ(freqs.GetSize(), 501);
    // 112 MHz over 1120 points gives 100 kHz, so the 501 points cover 25 MHz on either side of f
    // with f itself at index 250.
    EXPECT_DOUBLE_EQ(step, 112e6 / 1120);
    EXPECT_DOUBLE_EQ(start, f - 250 * step);
    // SetCalNorm gets the response with its points in reverse order: element 500 moves to 0, and
    // 250 stays. The frequencies keep their order.
    DSPL::VecReal64 reversed(response.GetSize());
    for (DSPL::Int32 i = 0; i < response.GetSize(); ++i) reversed[i] = response[response.GetSize() - 1 - i];
    // The measurement reports which first IF it used, and this choice must follow it; a reference
    // put into the other normalization would not be the one checked after the alignment.
    IFNormCorrection& norm = cal->IFNorm(cCalibration100::GetChanNormByFirstIFPath(path));
    ASSERT_EQ(norm.SetCalNorm(freqs, reversed, f, offset, lo1), 0);
    // A reference alone gives no correction. It takes the alignment's own measurement to compare
    // against, so this turns true only after RunAlignment.
    ASSERT_FALSE(norm.CorrectionAvailable());

    // Set after the direct measurement, which tunes the hardware itself, and away from the
    // alignment frequency, so that the values read back at the end show a real restore.
    ASSERT_EQ(device->SetCenterFreq(1.1e9, false, -1.0), 0);
    ASSERT_EQ(device->SetReferenceLevel(-15.0), 0);
    EXPECT_EQ(device->RunAlignment(), 0);
    ASSERT_TRUE(norm.CorrectionAvailable());
    DSPL::VecReal64 nf, correction;
    double cf = 0.0, co = 0.0;
    ASSERT_TRUE(norm.GetNormData(nf, correction, cf, co, lo1));
    for (DSPL::Int32 i = 0; i < correction.GetSize(); ++i) ASSERT_NEAR(correction[i], 0.0, 0.5) << i;

    double value = 0.0;
    EXPECT_EQ(device->GetCenterFreq(&value), 0);
    EXPECT_EQ(value, 1.1e9);
    EXPECT_EQ(device->GetReferenceLevel(&value), 0);
    EXPECT_EQ(value, -15.0);
    EXPECT_FALSE(device->getRF().GetNrmSourceEnable()) << "the source is off again";
}

}  // namespace
