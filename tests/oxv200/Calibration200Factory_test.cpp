// The larger series' factory calibration steps against device, RF-control and hardware-model
// doubles: the bypass bookkeeping of the constant-access steps, the hardware set-up the
// configuration steps ask for, the band tables handed to the test station, and the IF
// channel-response spread.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "usb/USBControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/calibration/Calibration200.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using namespace OXV200_API;
using OXV_API::ChannelCorrectionType;

namespace {

// The device object: bypass flag, IQ set-up and the tracking-generator calls, logged.
class StationDevice : public FlashDeviceObject {
public:
    using FlashDeviceObject::FlashDeviceObject;
    // Records the flag in a member that the tests both read and preset, so they can see whether a
    // calibration step changed it.
    void SetBypassRefLevelBeforeRun(bool on) override { bypassRefLevel = on; }
    // Logs the request before returning the configured status, so a call that is made to fail
    // still shows up in the log. The integer cast keeps the text short: 40e6 becomes "bw 40000000"
    // with no decimals.
    OXV_API::ReturnStatus SetIQBandwidth(double bw) override {
        log.push_back("bw " + std::to_string(static_cast<long long>(bw)));
        return failBandwidth;
    }
    OXV_API::ReturnStatus SetIQRecordLength(std::int64_t n) override {
        recordLength = n;
        return 0;
    }
    // Reports whatever SetTgEnable stored last, so code that reads the state before changing it
    // sees a consistent device.
    OXV_API::ReturnStatus GetTgEnable(bool* on) override {
        *on = tgOn;
        return 0;
    }
    OXV_API::ReturnStatus SetTgEnable(bool on) override {
        log.push_back(std::string("tg ") + (on ? "on" : "off"));
        tgOn = on;
        return 0;
    }
    // The cast drops the fraction, so 0.5 dB would also be logged as "fine 0"; only whole-dB
    // levels can be told apart here.
    OXV_API::ReturnStatus SetTgFineAttenuatorLevel(double dB) override {
        log.push_back("fine " + std::to_string(static_cast<int>(dB)));
        return 0;
    }
    OXV_API::ReturnStatus SetTgBridgeSelect(OXV_API::TgBridgePath path) override {
        log.push_back("bridge " + std::to_string(static_cast<int>(path)));
        return 0;
    }
    // One shared log for all the logging setters, so its order is the order of the calls. The
    // tracking-generator flatness check compares the whole vector, so an extra entry or a swapped
    // pair fails it.
    std::vector<std::string> log;
    // Status returned by SetIQBandwidth; a non-zero value makes that step fail while the other
    // setters keep succeeding.
    OXV_API::ReturnStatus failBandwidth = 0;
    std::int64_t recordLength = 0;
    bool tgOn = false;
};

// Both overloads record just the level, in call order, so back() is the attenuation in force and
// an empty vector proves the attenuator was never touched.
class RecordingAttenuator : public OXV_API::iAttenuator {
public:
    void SetAttenuation(double dB) override { values.push_back(dB); }
    void SetAttenuation(double dB, unsigned char) override { values.push_back(dB); }
    std::vector<double> values;
};

// RF control: the set-up's switches and drivers.
class StationRF : public RFDouble {
public:
    void SetPreampEnable(bool on) override { Note("preamp", on); }
    void SetPreampSelect(bool on) override { Note("preampSelect", on); }
    void Set20dBAttenSelect(bool on) override { Note("atten20", on); }
    void SetMEAmpEnable(bool on) override { Note("meAmp", on); }
    void SetMFC10dBEnable(bool on, bool) override { Note("mfc10", on); }
    // The getter is const but must hand out a writable driver, hence the const_cast. The recorder
    // is a member, so the pointer is valid only as long as this object lives.
    OXV_API::iAttenuator* getRFAttenuator() const override { return const_cast<RecordingAttenuator*>(&rfAtten); }
    OXV_API::iDAC* getTGDAC() const override { return const_cast<RecordingDac*>(&tgDac); }
    // Turns a switch call into a text such as "preamp=1" or "meAmp=0", which the tests search for
    // or compare by position.
    void Note(const char* name, bool on) { log.push_back(std::string(name) + (on ? "=1" : "=0")); }
    std::vector<std::string> log;
    RecordingAttenuator rfAtten;
    RecordingDac tgDac;
};

class StationHW : public HWDouble {
public:
    void SetRFLFPathSelection(OXV_API::RFLFPathSelectionType v) override { selection = v; }
    // Starts at 0, a value outside the accepted paths 1 to 3, so a refused selection can be
    // recognised by the unchanged 0.
    OXV_API::RFLFPathSelectionType selection = 0;
};

class BareUsb : public OXV_API::cUSBControlBase {
public:
    std::wstring GetDeviceNomenclature(bool) override { return L"OXV230A"; }
    std::wstring GetSerialNumber() override { return L"B000123"; }
    std::wstring GetProduct() override { return L"OXV230A"; }
    void UpdateDeviceNomenclature() override {}
};

class NoIQ : public OXV_API::IQConsumerInterface {};

// Member order matters: the device needs the sandbox root, and the calibration object is built
// from references to all the doubles. Being declared last, it is created last and destroyed first,
// so the references never dangle.
struct Rig {
    Sandbox sandbox;
    StationDevice device{sandbox.root};
    StationHW hw;
    StationRF rf;
    BareUsb usb;
    NoIQ iq;
    std::unique_ptr<cCalibration200> cal = std::make_unique<cCalibration200>(device, rf, hw, usb, iq);
};

OXV_API::RfBandDescriptorType Band(double start, double stop) {
    OXV_API::RfBandDescriptorType b;
    b.StartFreq = start;
    b.EndFreq = stop;
    return b;
}

// Reads one band table through a getter given as a member pointer. The getter allocates the array
// and the caller frees it, so unique_ptr takes it over before the copy. The table is flat
// start/stop pairs, hence 2 * n values; a null result becomes an empty vector.
std::vector<double> Table(cCalibration200& cal, ReturnStatus (cCalibration200::*get)(double**)) {
    int n = 0;
    // EXPECT is used instead of ASSERT because a fatal assertion returns without a value, which a
    // function returning a vector does not allow.
    EXPECT_EQ(cal.CalGP_GetNumFreqBands(&n), 0);
    double* raw = nullptr;
    EXPECT_EQ((cal.*get)(&raw), 0);
    std::unique_ptr<double[]> owned(raw);
    return raw == nullptr ? std::vector<double>{} : std::vector<double>(raw, raw + 2 * n);
}

}  // namespace

TEST(Calibration200Factory, BypassFollowsInitAndSaveEvenWhenTheSaveFails) {
    Rig r;
    std::vector<double> freqs{10e6, 20e6};
    ASSERT_EQ(r.cal->CalLFSP_InitData(OXV_API::LFSPCALID(0), false, 4, 2, freqs.data()), 0);
    EXPECT_TRUE(r.device.bypassRefLevel);
    EXPECT_EQ(r.cal->Constants().TotalPathGain(), 0.0) << "raw readings while calibrating";
    // Makes the save fail with a non-zero status, so the check below shows the flag is cleared
    // regardless of the result.
    r.device.failAdd = 3004;
    EXPECT_NE(r.cal->CalLFSP_SaveData(), 0);
    EXPECT_FALSE(r.device.bypassRefLevel) << "a failed save still ends calibration mode";

    // The RF channel response's Init leaves the flag alone; its Save clears it.
    r.device.failAdd = 0;
    r.device.bypassRefLevel = false;
    std::vector<double> offsets{-10e6, 0.0, 10e6};
    ASSERT_EQ(r.cal->CalRFCR_InitRFChRespData(false, 3, offsets.data(), 2, freqs.data()), 0);
    EXPECT_FALSE(r.device.bypassRefLevel);
    // Raised by hand because the Init above left it false; otherwise the save's clearing could not
    // be observed.
    r.device.bypassRefLevel = true;
    EXPECT_EQ(r.cal->CalRFCR_SaveChRespData(), 0);
    EXPECT_FALSE(r.device.bypassRefLevel);

    // The IF VGA save does not touch it.
    r.device.bypassRefLevel = true;
    (void)r.cal->CalRFSPIFVgaNorm_SaveCalData();
    EXPECT_TRUE(r.device.bypassRefLevel);
}

TEST(Calibration200Factory, GainNormInitStopsAtAFailingHeadroomMeasurement) {
    Rig r;
    // Starts at -1 so that the zeros checked at the end must have been written by GetHeadroomData.
    float lf = -1, rf = -1;
    // This rig has no ADC data, so the headroom measurement cannot succeed.
    EXPECT_NE(r.cal->CalRFSPGainNorm200_InitCalData(2), 0);
    EXPECT_FALSE(r.device.bypassRefLevel);
    // The Init cleared the constant; the owner's headroom (3 and 4 dB by default) was not stored.
    ASSERT_EQ(r.cal->Constants().RFPathGainNorm().GetHeadroomData(lf, rf), 0);
    EXPECT_EQ(lf, 0.0f);
    EXPECT_EQ(rf, 0.0f);
}

TEST(Calibration200Factory, StoredTablesComeBackAfterRecall) {
    Rig r;
    std::vector<double> freqs{100e6, 200e6, 300e6};
    std::vector<float> gains{-1.5f, -2.25f, -3.0f};
    std::vector<double> points{1.0, 2.0, 3.0};
    ASSERT_EQ(r.cal->CalRFSP_InitRF20dBAttenuatorData(false, 3, freqs.data()), 0);
    ASSERT_EQ(r.cal->CalRFSP_SetRF20dBAttenuatorData(1, 3, gains.data(), points.data()), 0);
    ASSERT_EQ(r.cal->CalRFSP_SaveRF20dBAttenuatorData(), 0);
    // Overwrites the working data after the save, so the recall has to bring the saved gains back;
    // without this step the comparison would pass even if the recall did nothing.
    std::vector<float> other{9.0f, 9.0f, 9.0f};
    ASSERT_EQ(r.cal->CalRFSP_SetRF20dBAttenuatorData(1, 3, other.data(), points.data()), 0);
    ASSERT_EQ(r.cal->CalRFSP_RecallRF20dBAttenuatorData(), 0);
    int n = 0;
    float* g = nullptr;
    double* f = nullptr;
    double* p = nullptr;
    ASSERT_EQ(r.cal->CalRFSP_GetRF20dBAttenuatorData(1, &n, &g, &f, &p), 0);
    // The getter returns arrays that the caller owns; they are wrapped before the ASSERT on the
    // count, which may leave the test early.
    std::unique_ptr<float[]> og(g);
    std::unique_ptr<double[]> of(f), op(p);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g[i], gains[std::size_t(i)]) << i;
        EXPECT_EQ(f[i], freqs[std::size_t(i)]) << i;
    }

    unsigned dac = 0;
    // The same pattern for the oscillator: 2345 is saved, 1 replaces it, and the recall must
    // restore 2345.
    ASSERT_EQ(r.cal->ReferenceOscillatorSetDacSetting(2345), 0);
    ASSERT_EQ(r.cal->ReferenceOscillatorSaveDacSetting(), 0);
    ASSERT_EQ(r.cal->ReferenceOscillatorSetDacSetting(1), 0);
    ASSERT_EQ(r.cal->ReferenceOscillatorRecallDacSetting(), 0);
    ASSERT_EQ(r.cal->ReferenceOscillatorGetDacSetting(&dac), 0);
    EXPECT_EQ(dac, 2345u);

    float level = 0;
    // No save or recall here: the level is set and read back at the same frequency.
    ASSERT_EQ(r.cal->CalGP_SetADCOverloadLevel(5e9, -3.5f), 0);
    ASSERT_EQ(r.cal->CalGP_GetADCOverloadLevel(5e9, &level), 0);
    EXPECT_EQ(level, -3.5f);
}

TEST(Calibration200Factory, TestVersionKeepsFortyNineCharacters) {
    Rig r;
    std::string text(60, 'v');
    // Marks the cut: index 48 is the 49th character and must survive as the last one, while the X
    // at index 49 is the first to be dropped.
    text[48] = 'L';
    text[49] = 'X';
    ASSERT_EQ(r.cal->CAL_GP_SetTestVersion(text.data()), 0);
    std::vector<double> freqs{4e9};
    // Three settings go with the single frequency.
    std::vector<float> settings{1, 2, 3};
    Lo1VcoCalibConstant& c = r.cal->Constants().Lo1Vco();
    ASSERT_EQ(c.InitCalibData(1, freqs.data()), 0);
    ASSERT_EQ(c.SetCalibData(1, settings.data()), 0);
    EXPECT_EQ(c.HeaderLines()[6], "Test Station Version: " + text.substr(0, 49) + "\n");
    // An empty text is accepted too; data() then points at the terminating null.
    std::string empty;
    ASSERT_EQ(r.cal->CAL_GP_SetTestVersion(empty.data()), 0);
}

TEST(Calibration200Factory, TestVersionBelongsToTheConnectionThatSetIt) {
    std::vector<double> freqs{4e9};
    std::vector<float> settings{1, 2, 3};
    {
        // The inner scope destroys the first rig before the second is built, so any text still
        // found afterwards would have to live outside the calibration object.
        Rig first;
        std::string text = "station 7";
        ASSERT_EQ(first.cal->CAL_GP_SetTestVersion(text.data()), 0);
        Lo1VcoCalibConstant& c = first.cal->Constants().Lo1Vco();
        ASSERT_EQ(c.InitCalibData(1, freqs.data()), 0);
        ASSERT_EQ(c.SetCalibData(1, settings.data()), 0);
        EXPECT_EQ(c.HeaderLines()[6], "Test Station Version: station 7\n");
    }
    // A reconnect builds the constants anew: what they write carries no station text.
    Rig second;
    Lo1VcoCalibConstant& c = second.cal->Constants().Lo1Vco();
    ASSERT_EQ(c.InitCalibData(1, freqs.data()), 0);
    ASSERT_EQ(c.SetCalibData(1, settings.data()), 0);
    EXPECT_EQ(c.HeaderLines()[6], "Test Station Version: \n");
}

TEST(Calibration200Factory, BandTables) {
    // Expected results are flat start/stop pairs in Hz: the plain table, the user table and the
    // adjustment table.
    struct Case {
        const char* name;
        std::vector<OXV_API::RfBandDescriptorType> bands;
        double maxCenter;
        std::vector<double> table, user, adjust;
    };
    // Bands that start at or above the maximum centre frequency are left out: 8e9 in the first
    // case, 7.5e9 in the second. Inner stops sit 1 Hz below the next start. The user table moves
    // inner edges up by 500 kHz, so 30e6 becomes 30.5e6, and keeps the outer two. The adjustment
    // table raises starts by 1 MHz, so 9e3 becomes 1.009e6, and ends each band on its full edge.
    const std::vector<Case> cases = {
        {"second row above the maximum",
         {Band(9e3, 3e9), Band(8e9, 9e9)},
         7.5e9,
         {9e3, 3e9},
         {9e3, 3e9},
         {1.009e6, 3e9}},
        {"three bands",
         {Band(9e3, 30e6), Band(30e6, 2e9), Band(2e9, 7.5e9), Band(7.5e9, 9e9)},
         7.5e9,
         {9e3, 30e6 - 1, 30e6, 2e9 - 1, 2e9, 7.5e9},
         {9e3, 30e6 - 1 + 5e5, 30e6 + 5e5, 2e9 - 1 + 5e5, 2e9 + 5e5, 7.5e9},
         {9e3 + 1e6, 30e6, 31e6, 2e9, 2e9 + 1e6, 7.5e9}},
        {"one row", {Band(9e3, 3e9)}, 7.5e9, {9e3, 3e9}, {9e3, 3e9}, {1.009e6, 3e9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.hw.bands = c.bands;
        r.hw.limits.MaxCenterFreq = c.maxCenter;
        int n = 0;
        ASSERT_EQ(r.cal->CalGP_GetNumFreqBands(&n), 0);
        // Two values per band, so six table entries mean three bands.
        EXPECT_EQ(n, int(c.table.size() / 2));
        EXPECT_EQ(Table(*r.cal, &cCalibration200::CalGP_GetFreqBandTable), c.table);
        EXPECT_EQ(Table(*r.cal, &cCalibration200::CalGP_GetUserFreqBandTable), c.user);
        EXPECT_EQ(Table(*r.cal, &cCalibration200::CalGP_GetAdjustFreqBandTable), c.adjust);
    }

    Rig empty;  // no band table: the output stays untouched
    double sentinel = 1.0;
    // Points at a local so an untouched output is recognisable. The Table helper is not usable
    // here: it starts from null and would try to free the pointer.
    double* table = &sentinel;
    EXPECT_EQ(empty.cal->CalGP_GetFreqBandTable(&table), 0);
    EXPECT_EQ(table, &sentinel);
}

TEST(Calibration200Factory, SignalPathSelectionAcceptsOneToThree) {
    Rig r;
    for (int path : {0, 4, -1}) {
        EXPECT_EQ(r.cal->CalGP_SelectSignalPath(path), 302) << path;
        EXPECT_EQ(r.hw.selection, 0) << path;
    }
    for (int path : {1, 2, 3}) {
        EXPECT_EQ(r.cal->CalGP_SelectSignalPath(path), 0);
        EXPECT_EQ(r.hw.selection, path);
    }
}

TEST(Calibration200Factory, HardwareConfigurationSteps) {
    {
        Rig r;  // gain normalization with the pre-amplifier and no attenuation
        ASSERT_EQ(r.cal->CalRFSPGainNorm200_SetHWConfiguration(true, true), 0);
        ASSERT_FALSE(r.rf.rfAtten.values.empty());
        EXPECT_EQ(r.rf.rfAtten.values.back(), 0.0);
        EXPECT_NE(std::find(r.rf.log.begin(), r.rf.log.end(), "preamp=1"), r.rf.log.end());
        ASSERT_EQ(r.cal->CalRFSPGainNorm200_SetHWConfiguration(false, false), 0);
        // The expected level is read from the constant's own settings, so the test follows them if
        // they change.
        EXPECT_EQ(r.rf.rfAtten.values.back(), r.cal->Constants().RFPathGainNorm().GetCalibSettings().RFAttenuation);
        EXPECT_EQ(r.rf.log.back(), "meAmp=0");
    }
    {
        Rig r;  // the attenuator steps refuse an unknown configuration before touching anything
        using Step = ReturnStatus (cCalibration200::*)(int);
        // Each step is paired with an index it must refuse; 4 is rejected for the 1 dB step while
        // 3 is accepted below. One rig serves all three, so the empty logs afterwards cover every
        // refusal.
        for (auto [step, bad] : {std::pair<Step, int>{&cCalibration200::CalRFSP_SetHWConfigurationForRF1dBAttenuatorCal, 4},
                                 {&cCalibration200::CalRFSP_SetHWConfigurationForRF10dBAttenuatorCal, 2},
                                 {&cCalibration200::CalRFSP_SetHWConfigurationForRF20dBAttenuatorCal, -1}}) {
            EXPECT_EQ(((*r.cal).*step)(bad), 302);
        }
        EXPECT_TRUE(r.device.log.empty());
        EXPECT_TRUE(r.rf.log.empty());
        EXPECT_TRUE(r.rf.rfAtten.values.empty());
        // A known one reaches the hardware with the attenuation the settings list for it.
        ASSERT_EQ(r.cal->CalRFSP_SetHWConfigurationForRF1dBAttenuatorCal(3), 0);
        EXPECT_EQ(r.rf.rfAtten.values.back(), r.cal->Constants().RF1dBAtten().GetCalibSettings().AttenSettings[3]);
    }
    {
        Rig r;  // the TG flatness set-up finishes the generator even after a failed path set-up
        r.device.failBandwidth = 3004;
        // The bandwidth error is still the one returned, although the generator calls after it
        // succeed.
        EXPECT_EQ(r.cal->CalTGFlat_SetHWConfiguration(), 3004);
        EXPECT_EQ(r.device.log, (std::vector<std::string>{"bw 40000000", "tg on", "fine 0", "bridge 3"}));
        EXPECT_EQ(r.rf.tgDac.last, 200u);
        EXPECT_TRUE(r.rf.log.empty()) << "the path itself was left alone";
    }
}

TEST(Calibration200Factory, AdcPointCountIsAPowerOfTwo) {
    Rig r;
    ASSERT_EQ(r.cal->CalGP_SetAdcAveragePowerNumPoints(1000), 0);
    // 1000 is rounded up to the next power of two, 1024, and the device is asked for half as many
    // records, 512.
    EXPECT_EQ(r.cal->AdcPoints(), 1024);
    EXPECT_EQ(r.device.recordLength, 512);
    // Counts below 2 are refused, and so is anything above 2^30, whose next power of two would not
    // fit a signed 32-bit int.
    for (int bad : {1, 0, -5, (1 << 30) + 1}) EXPECT_EQ(r.cal->CalGP_SetAdcAveragePowerNumPoints(bad), 302) << bad;
    EXPECT_EQ(r.cal->AdcPoints(), 1024);
}

TEST(Calibration200Factory, IFChannelResponseSpread) {
    Rig r;
    // Starts at 0 so that the -1 results must have been written by the call.
    double offset = 0, diff = 0;
    r.cal->GetIFChRespCalDiffMaxToCenter(ChannelCorrectionType(0), &offset, &diff);
    EXPECT_EQ(offset, -1.0) << "not valid yet";
    EXPECT_EQ(diff, -1.0);

    // Record 1 (type 0): 11 points, 1 MHz apart, centred on the IF; the peak 3 MHz above it.
    IFChanRespCalibConstant& c = r.cal->Constants().IFChanResp();
    ASSERT_EQ(c.InitCalibData(2, 11), 0);
    // Index 5 is the centre: 4.615e9 + 5 * 1e6 = 4.62e9, level 0.5. The maximum, 1.7 at index 8,
    // lies at 4.623e9, which gives an offset of 3.0 in MHz and a difference of 1.2. The 0.9 at
    // index 6 is a smaller peak that must not be picked.
    std::vector<float> levels{0.f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.9f, 0.3f, 1.7f, 0.2f, 0.1f};
    ASSERT_EQ(c.SetCalibData(0, 4.62e9, 4.615e9, 1e6, 11, levels.data()), 0);
    ASSERT_EQ(c.SetCalibData(1, 1.26e9, 1.255e9, 1e6, 11, levels.data()), 0);
    // Until the constant is marked valid the query answers -1 for both values, as checked above.
    c.Valid(true);
    r.cal->GetIFChRespCalDiffMaxToCenter(ChannelCorrectionType(0), &offset, &diff);
    EXPECT_DOUBLE_EQ(offset, 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(diff), 1.7f - 0.5f);
    for (int type : {2, 4, -1}) {
        r.cal->GetIFChRespCalDiffMaxToCenter(ChannelCorrectionType(type), &offset, &diff);
        EXPECT_EQ(offset, -1.0) << type;
    }
}
