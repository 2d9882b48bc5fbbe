// The larger series' calibration control against a hardware-model double: loading the engines
// from the constants, engine selection, the run set-up, the normalization source, hooks,
// warm-up and limits.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "usb/USBControlBase.h"
#include "oxv200/calibration/Calibration200.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using namespace OXV200_API;
using OXV_API::ChannelCorrectionType;

namespace {

// The calibration is built on doubles that log calls or expose plain fields, with its constants
// kept in a sandboxed flash. The Store helpers write constants there, and they must run before
// Rig::Make because the cCalibration200 constructor loads the engines from them; a later Make on
// the same rig sees what was stored or cached in between, like a new connection. Tests then change
// the frequency and path settings in the hardware double and check which engine is selected and
// how it is set up. The two logs keep call order, so comparisons also catch missing, extra or
// swapped calls.
class SweepDevice : public FlashDeviceObject {
public:
    using FlashDeviceObject::FlashDeviceObject;
    OXV_API::ReturnStatus SetTgSweepParams(double start, double stop, std::uint32_t a, std::uint32_t b) override {
        log.push_back("params " + std::to_string(start) + " " + std::to_string(stop) + " " + std::to_string(a) + " " +
                      std::to_string(b));
        return 0;
    }
    OXV_API::ReturnStatus TgSweepRun() override {
        log.push_back("run");
        return 0;
    }
    OXV_API::ReturnStatus TgSweepStop() override {
        log.push_back("stop");
        return 0;
    }
    std::vector<std::string> log;
};

// Logs every normalization-source switch written, in order.
class SwitchRF : public RFDouble {
public:
// Generates one override per switch and uses the setter's own name as log text, so Norm10MHzEnable
// set to true is logged as "Norm10MHzEnable=1". The expected strings in the switch test are built
// in the same form.
#define CAL200_LOG_SWITCH(name) \
    void Set##name(bool on) override { log.push_back(std::string(#name) + (on ? "=1" : "=0")); }
    CAL200_LOG_SWITCH(Norm125MHzSelect)
    CAL200_LOG_SWITCH(Norm10MHzEnable)
    CAL200_LOG_SWITCH(NormPRBSReset)
    CAL200_LOG_SWITCH(NrmSourceEnable)
    CAL200_LOG_SWITCH(NrmSourceSelect)
    CAL200_LOG_SWITCH(BridgeSwitchSelect)
    CAL200_LOG_SWITCH(PRBSEnable)
    CAL200_LOG_SWITCH(PRBSHiResEnable)
    CAL200_LOG_SWITCH(PRBSOutputDisable)
    CAL200_LOG_SWITCH(InputSwitchSelect)
#undef CAL200_LOG_SWITCH
    bool GetPreampEnable() override { return preamp; }
    bool preamp = false;
    std::vector<std::string> log;
};

// The band is the asked frequency plus and minus 1 MHz, so a band limit read back from an engine
// reveals which frequency the calibration asked for.
class BandHW : public HWDouble {
public:
    void GetFreqBandStartEndFreqs(double f, double& start, double& stop) override {
        start = f - 1e6;
        stop = f + 1e6;
    }
    void SetCalibConstants(OXV_API::CalibrationBaseConstants* c) override { constants = c; }
    OXV_API::CalibrationBaseConstants* constants = nullptr;
};

class BareUsb : public OXV_API::cUSBControlBase {
public:
    std::wstring GetDeviceNomenclature(bool) override { return L"OXV230A"; }
    std::wstring GetSerialNumber() override { return L"B000123"; }
    std::wstring GetProduct() override { return L"OXV230A"; }
    void UpdateDeviceNomenclature() override {}
};

// Adds nothing to the interface, whose default methods are enough because these tests acquire no
// samples.
class NoIQ : public OXV_API::IQConsumerInterface {};

struct Rig {
    Sandbox sandbox;
    SweepDevice device{sandbox.root};
    BandHW hw;
    SwitchRF rf;
    BareUsb usb;
    NoIQ iq;
    // The calibration receives references to the rig's members, so it must not outlive the rig.
    // Several calibrations may be made on one rig and share its flash and settings.
    std::unique_ptr<cCalibration200> Make() {
        return std::make_unique<cCalibration200>(device, rf, hw, usb, iq);
    }
};

// The IF channel response constant with two 201-point records on a 0.5 MHz grid.
void StoreIFChanResp(Rig& r) {
    IFChanRespCalibConstant c(r.device, r.hw);
    ASSERT_EQ(c.InitCalibData(2, 201), 0);
    std::vector<float> row(201);
    for (int i = 0; i < 201; ++i) row[std::size_t(i)] = 0.01f * float(i - 100);
    // The 201 points span 200 * 0.5 MHz = 100 MHz. Starting 50 MHz below the centre puts the
    // centre at index 100, where the ramp from -1 to 1 passes through 0.
    ASSERT_EQ(c.SetCalibData(0, 1.26e9, 1.26e9 - 50e6, 0.5e6, 201, row.data()), 0);
    ASSERT_EQ(c.SetCalibData(1, 4.62e9, 4.62e9 - 50e6, 0.5e6, 201, row.data()), 0);
    ASSERT_EQ(c.FlashWrite(), 0);
}

void StorePRBS(Rig& r) {
    PRBSNormCalibConstant c(r.device, r.hw);
    DSPL::VecReal32 v;
    v.Set(0.5f, 915);
    // 915 points have 914 gaps, so a step of 40e6 / 914 makes the record span 40 MHz.
    ASSERT_EQ(c.SetCalibData(0, v, v, 43e6, 20e6, 40e6 / 914, 0.0, false), 0);
    ASSERT_EQ(c.FlashWrite(), 0);
}

// The point count is a parameter so that a test can store a constant that is valid in itself but
// has the wrong length. The size is set before the data that has to fit it.
void StoreHighPhase(Rig& r, int points) {
    HighPhaseCalibConstant c(r.device, r.hw);
    c.SetCalibSize(1, points);
    DSPL::VecReal32 v;
    v.Set(0.25f, points);
    ASSERT_EQ(c.SetCalibData(0, v, v, 4.5e9, 4.48e9, 40e6 / 914, 0.0, false), 0);
    ASSERT_EQ(c.FlashWrite(), 0);
}

}  // namespace

TEST(Calibration200, InvalidConstantsGiveTheLoadersEmptyCalls) {
    Rig r;
    auto cal = r.Make();
    EXPECT_EQ(r.hw.constants, cal->GetCalibConstants()) << "the hardware model gets the constant set";
    // Covers the engines that take their correction from the flash constants; engine 4, the HDR
    // one, is checked after initialize.
    for (int type = 0; type < 4; ++type) {
        EXPECT_FALSE(cal->Engine(type).HasCalibrationData()) << type;
        EXPECT_FALSE(cal->Engine(type).IsChannelResponseCorrectionEnabled()) << type;
        EXPECT_FALSE(cal->Engine(type).IsChannelResponseRFCorrectionEnabled()) << type;
    }
    EXPECT_FALSE(cal->IFNorm(0).ReferenceSet());
    EXPECT_EQ(cal->SetChannelCorrectionParameterFromCalibConst(ChannelCorrectionType(4)), 302);
    EXPECT_EQ(cal->SetChannelCorrectionParameterFromCalibConst(ChannelCorrectionType(-1)), 302);
    EXPECT_EQ(cal->AdcPoints(), 8192);

    double celsius = 0;
    int minutes = 0;
    ASSERT_EQ(cal->GetUpperAlignmentTempDiffCelsius(&celsius), 0);
    EXPECT_EQ(celsius, 3.0);
    ASSERT_EQ(cal->GetLowerAlignmentTempDiffCelsius(&celsius), 0);
    EXPECT_EQ(celsius, 3.0);
    ASSERT_EQ(cal->GetMinutesForFirstAlignment(&minutes), 0);
    EXPECT_EQ(minutes, 30);
    ASSERT_EQ(cal->GetMinutesForOtherAlignment(&minutes), 0);
    EXPECT_EQ(minutes, 120);

    cal->initialize();
    EXPECT_EQ(cal->LastInitializeStatus(), 3903) << "without the factory PRBS reference the cache is not read";
    EXPECT_FALSE(cal->Engine(4).IsHDRNormalizationAvailable());
}

TEST(Calibration200, ValidConstantsLoadEnginesAndNormalizations) {
    Rig r;
    StoreIFChanResp(r);
    StorePRBS(r);
    StoreHighPhase(r, 915);
    // The three constants have to be in flash by now, since the engines are filled during
    // construction.
    auto cal = r.Make();
    for (int type : {0, 1}) {
        EXPECT_TRUE(cal->Engine(type).HasCalibrationData()) << type;
        EXPECT_TRUE(cal->Engine(type).IsChannelResponseCorrectionEnabled()) << type;
        EXPECT_TRUE(cal->Engine(type).HighbandPhaseAvailable()) << type;
    }
    EXPECT_EQ(cal->Engine(0).GetCalFreq(), 4.62e9) << "engine 0 takes record 1";
    EXPECT_EQ(cal->Engine(1).GetCalFreq(), 1.26e9);
    EXPECT_TRUE(cal->IFNorm(0).ReferenceSet());
    EXPECT_EQ(cal->IFNorm(0).ReferenceCentreFreq(), 43e6);
    EXPECT_FALSE(cal->IFNorm(1).ReferenceSet());

    cal->initialize();
    EXPECT_EQ(cal->LastInitializeStatus(), 3003) << "no normalization cache yet";

    // The last alignment's results reach the next connection through the cache; a unit that was
    // not warm when it aligned still runs on them but reports an alignment due.
    DSPL::VecReal64 f(4), m(4), p(4), d(4);
    for (int i = 0; i < 4; ++i) f[i] = m[i] = p[i] = d[i] = 0.25 * i;
    ASSERT_TRUE(cal->IFNorm(0).SetNormData(f, m, p, d));
    ASSERT_EQ(cal->HDRNorm().SetNormData(f, m, p), 0);
    // The targets hold plain pointers into cal, so cal must stay alive until the cache has been
    // written.
    OXV200_API::NormalizationTargets targets{&cal->Constants(), {&cal->IFNorm(0)}, {&cal->HDRNorm()}};
    ASSERT_EQ(cal->NormCache().PersistNormalization(targets, r.device, 30.0), 0);
    // A second calibration is needed to show that the data came through the cache: cal was given
    // its values directly, while this one starts with nothing but the flash and the cache.
    auto next = r.Make();
    next->initialize();
    EXPECT_EQ(next->LastInitializeStatus(), 3905);
    EXPECT_TRUE(next->IFNorm(0).DataValid());
    EXPECT_TRUE(next->HDRNorm().DataSet());
    EXPECT_FALSE(next->Engine(4).IsChannelResponseCorrectionEnabled()) << "HDR correction only after success";

    // A highband phase of another length than the ideal table cannot be used.
    StoreHighPhase(r, 10);
    auto again = r.Make();
    // The stored constant itself is valid, so the two refusals below come from its length alone:
    // 10 points, where the 915 stored earlier were accepted.
    EXPECT_TRUE(again->Constants().HighPhase().Valid());
    EXPECT_FALSE(again->Engine(0).HighbandPhaseAvailable());
    EXPECT_FALSE(again->Engine(1).HighbandPhaseAvailable());
}

TEST(Calibration200, EngineSelectionByPathPreampAndNormalization) {
    Rig r;
    StorePRBS(r);
    auto cal = r.Make();
    auto& fs = r.hw.freq;
    struct Case {
        int lf, hdr, rfPath;
        bool preamp;
        int engine;
    };
    // The LF path decides first: engine 2 with the pre-amplifier, 3 without it, even when HDR is
    // set as in the second and third rows. Next comes HDR with engine 4. What remains goes by the
    // RF path, and the numbers cross over: path 1 takes engine 0 and path 0 takes engine 1.
    for (const Case& c : {Case{1, 0, 0, true, 2}, Case{1, 1, 1, false, 3}, Case{1, 1, 0, true, 2},
                          Case{0, 1, 1, false, 4}, Case{0, 0, 1, false, 0}, Case{0, 0, 0, true, 1}}) {
        fs.LFPath = std::uint8_t(c.lf);
        fs.HDRMode = std::uint8_t(c.hdr);
        fs.RFPathSelected = c.rfPath;
        r.rf.preamp = c.preamp;
        // Switched on beforehand, so that the check below proves that selecting an LF engine turns
        // normalization off, and does not just find it off.
        cal->Engine(2).EnableChannelResponseNormalization(true);
        cal->Engine(3).EnableChannelResponseNormalization(true);
        EXPECT_EQ(cal->SelectChannelCorrectionDsp(), &cal->Engine(c.engine)) << c.engine;
        if (c.engine == 2 || c.engine == 3) {
            EXPECT_FALSE(cal->Engine(c.engine).IsChannelResponseNormalizationEnabled()) << "LF never normalizes";
        }
    }
    // RF: normalization only with a usable PRBS constant and data available.
    fs.LFPath = 0;
    fs.HDRMode = 0;
    fs.RFPathSelected = 0;
    cal->SelectChannelCorrectionDsp();
    EXPECT_FALSE(cal->Engine(1).IsChannelResponseNormalizationEnabled());
    // The PRBS constant was usable before, so the available data is what turns normalization on.
    // Disabling the constant afterwards turns it off again, because the conditions are evaluated
    // anew at each selection.
    cal->Engine(1).SetChannelResponseNormAvailable(true);
    cal->SelectChannelCorrectionDsp();
    EXPECT_TRUE(cal->Engine(1).IsChannelResponseNormalizationEnabled());
    cal->Constants().PRBSNorm().Enabled(false);
    cal->SelectChannelCorrectionDsp();
    EXPECT_FALSE(cal->Engine(1).IsChannelResponseNormalizationEnabled());
}

TEST(Calibration200, SetupBeforeRunParametrisesTheSelectedEngine) {
    Rig r;
    StoreIFChanResp(r);
    auto cal = r.Make();
    auto& fs = r.hw.freq;
    fs.LFPath = 0;
    fs.RFPathSelected = 1;
    fs.SwapIQ = 0;
    fs.CenterFreq = 1.0005e9;
    fs.TunedCenterFreq = 1e9;
    r.hw.path.PreampEnable = 1;
    cal->Engine(0).EnableRFPathCorrection(true);
    bool enabled = false;
    cal->SetupBeforeRun(enabled);
    EXPECT_TRUE(enabled);
    ChannelCorrection& e = cal->Engine(0);
    EXPECT_EQ(cal->GetCurrentChannelCorrectionDsp(), &e);
    EXPECT_EQ(e.GetCtrFreqOffset(), 0.5e6);
    EXPECT_TRUE(e.GetFlip()) << "not spectrum-inverted";
    EXPECT_EQ(e.GetCtrFreqHz(), 1e9);
    EXPECT_EQ(e.GetRFConfigIdx(), 1) << "pre-amplifier on";
    EXPECT_TRUE(e.IFNormLinked());
    double start = 0, stop = 0;
    e.GetBandStartEndFreqs(start, stop);
    // The run's band is looked up at CenterFreq, 1.0005 GHz, and not at the tuned 1 GHz. The
    // calibration band is looked up at the frequency of the engine's own record, 4.62 GHz for
    // engine 0.
    EXPECT_EQ(start, 1.0005e9 - 1e6);
    e.GetCalBandStartEndFreqs(start, stop);
    EXPECT_EQ(stop, 4.62e9 + 1e6);

    fs.SwapIQ = 1;
    cal->SetupBeforeRun(enabled);
    EXPECT_FALSE(e.GetFlip());

    // HDR: correction follows the HDR normalization alone.
    fs.HDRMode = 1;
    // Engine 0 still has its IF channel response, but the selection has moved to engine 4, whose
    // HDR correction is off, so the run goes without correction.
    cal->SetupBeforeRun(enabled);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(cal->Engine(4).IsHDRModeEnabled());
    cal->Engine(4).EnableHDRChannelResponseCorrection(true);
    cal->SetupBeforeRun(enabled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(cal->Engine(4).HDRNormLinked());
    EXPECT_FALSE(cal->Engine(4).IsChannelResponseNormalizationEnabled());

    // A recorded stream: its centre and offset, the streaming engine.
    fs.HDRMode = 0;
    cal->setCCFromStreaming(true);
    EXPECT_TRUE(cal->getCCFromStreaming());
    // Enabled here so that the last check of this block shows the set-up switching it off for a
    // replayed stream.
    cal->StreamingEngine().EnableChannelResponseCorrection(true);
    cal->getCCParametersForStreaming()->tunedCenterFreq = 2e9;
    cal->getCCParametersForStreaming()->centerFreqOffset = 123.0;
    cal->SetupBeforeRun(enabled);
    EXPECT_EQ(cal->GetCurrentChannelCorrectionDsp(), &cal->StreamingEngine());
    EXPECT_EQ(cal->StreamingEngine().GetCtrFreqHz(), 2e9);
    EXPECT_EQ(cal->StreamingEngine().GetCtrFreqOffset(), 123.0);
    EXPECT_FALSE(cal->StreamingEngine().IsChannelResponseCorrectionEnabled())
        << "this series cannot replay a recorded response";

    // No calibration on the selected engine: nothing to enable.
    cal->setCCFromStreaming(false);
    fs.RFPathSelected = 0;
    cal->Engine(1).EnableChannelResponseCorrection(false);
    cal->SetupBeforeRun(enabled);
    EXPECT_FALSE(enabled);
}

TEST(Calibration200, ExternalHooksReachTheFiveEnginesOnly) {
    Rig r;
    auto cal = r.Make();
    ASSERT_EQ(cal->NotifyChannelCorrectionAboutExternalCorrection(), 0);
    ASSERT_EQ(cal->SetChannelCorrectionExternalGain(3.5), 0);
    // The loop includes the HDR engine, index 4. The streaming engine is held apart from this
    // array and must keep its 0 dB and its clear pending flag.
    for (int type = 0; type < 5; ++type) {
        EXPECT_TRUE(cal->Engine(type).ExternalChangePending()) << type;
        EXPECT_EQ(cal->Engine(type).GetExternalGainDb(), 3.5) << type;
    }
    EXPECT_FALSE(cal->StreamingEngine().ExternalChangePending());
    EXPECT_EQ(cal->StreamingEngine().GetExternalGainDb(), 0.0);
}

TEST(Calibration200, NormSourceRowsAndWarmUp) {
    Rig r;
    auto cal = r.Make();
    const std::vector<const char*> names = {"Norm125MHzSelect", "Norm10MHzEnable",  "NormPRBSReset", "NrmSourceEnable",
                                            "NrmSourceSelect",  "BridgeSwitchSelect", "PRBSEnable",  "PRBSHiResEnable",
                                            "PRBSOutputDisable", "InputSwitchSelect"};
    // One row per source configuration, with columns in the order of names. Row 1, for example,
    // expects Norm125MHzSelect=0, then Norm10MHzEnable=1, then NormPRBSReset=1. The ten switches
    // are expected in each configuration, including those whose value does not change from the row
    // before, and the last row repeats the first.
    const std::vector<std::vector<int>> rows = {
        {0, 0, 1, 0, 0, 1, 0, 0, 1, 1}, {0, 1, 1, 1, 1, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 0, 0, 0, 1, 0},
        {0, 0, 0, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0},
        {0, 0, 1, 0, 0, 1, 0, 0, 1, 1}};
    for (std::uint32_t cfg = 0; cfg < rows.size(); ++cfg) {
        r.rf.log.clear();
        ASSERT_EQ(cal->ConfigureNormSource(OXV_API::NORMSRCCFG(cfg)), 0);
        std::vector<std::string> expected;
        for (std::size_t k = 0; k < names.size(); ++k) {
            expected.push_back(std::string(names[k]) + (rows[cfg][k] ? "=1" : "=0"));
        }
        EXPECT_EQ(r.rf.log, expected) << cfg;
    }

    bool on = true;
    // The warm-up state is shared by the process, so the test starts by forcing it off. The device
    // log is cleared afterwards because this call may have added to it.
    ASSERT_EQ(cal->Set_Cal_Warmup(false), 0);
    ASSERT_EQ(cal->Get_Cal_Warmup(&on), 0);
    EXPECT_FALSE(on);
    r.device.log.clear();
    ASSERT_EQ(cal->Set_Cal_Warmup(true), 0);
    // Switching on twice is not filtered: the sweep parameters and the run are sent again, which
    // is why the expected log holds both pairs. The parameters must precede the run in each.
    ASSERT_EQ(cal->Set_Cal_Warmup(true), 0);
    ASSERT_EQ(cal->Get_Cal_Warmup(&on), 0);
    EXPECT_TRUE(on);
    const std::string params = "params " + std::to_string(1e9) + " " + std::to_string(6e9) + " 1000 1";
    EXPECT_EQ(r.device.log, (std::vector<std::string>{params, "run", params, "run"}));
    ASSERT_EQ(cal->Set_Cal_Warmup(false), 0);
    EXPECT_EQ(r.device.log.back(), "stop");
    // Read without an instance, this confirms that the shared state is off again and does not
    // carry over into a later test.
    EXPECT_FALSE(cCalibration200::CalWarmup());
    EXPECT_EQ(cal->Get_Cal_Warmup(nullptr), 302);
}
