// The compact constant set: loading from the block store and the default files, the reports of
// missing constants and versions, the total path gain, and the frequency-plan hand-over.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "interfaces/CalibrationBase.h"
#include "dspl/infra/Matrix.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/Calib100Bench.h"
#include "oxv100/DataManager100.h"

using namespace cal100test;

namespace {

// The order in which the reports list the constants, which is not the order of the block ids:
// index 4 is block 6, for example. Version texts and error lines are compared by these indexes.
// The RF path gain normalization is loaded but not listed, so there are seven entries for eight
// blocks.
const char* const kListedNames[] = {
    "Reference Oscillator calibration constants",
    "RF signal path RF attenuator calibration constants",
    "RF signal path IF-VGA calibration constants",
    "RF signal path gain calibration constants",
    "IF channel response calibration constants",
    "LF signal path gain calibration constants",
    "IF channel response normalization calibration constants",
};

// Calibration data in all seven listed constants of `set`.
void FillAll(CalBench& b, CalibrationConstants100& set) {
    set.RefOsc().Initialize();
    set.IFVGA().Initialize();
    set.RFAtten().Initialize();
    set.LFPathGain().Initialize();
    set.RFPathGain().Initialize();
    // The temperature is the only content the reference oscillator gets here. StoreAll does not
    // write this constant; it puts a block of its own in the store.
    ASSERT_EQ(set.RefOsc().SetTemperature(20.0), 0);
    FillIFVGA(set.IFVGA());
    FillRFAtten(set.RFAtten());
    FillLF(set.LFPathGain());
    FillRFPathGain(set.RFPathGain(), *b.c.hw);
    FillIFChanResp(set.IFChanResp());
    FillIFChanRespNorm(set.IFChanRespNorm());
}

void StoreAll(CalBench& b) {
    // A version 0 reference oscillator block built by hand: the version, then the DAC setting 600,
    // both as 32-bit little-endian integers. It carries no temperature, unlike the version 1 block
    // used further down.
    b.Store(1, LE().i32(0).i32(600).b);
    FillAll(b, b.set);
    // The reference oscillator is left out on purpose, because writing it would replace the block
    // stored above and with it the version 0 and DAC value that the tests expect.
    for (CalibConstantBase* c : std::initializer_list<CalibConstantBase*>{
             &b.set.IFVGA(), &b.set.RFAtten(), &b.set.LFPathGain(), &b.set.RFPathGain(), &b.set.IFChanResp(),
             &b.set.IFChanRespNorm()}) {
        ASSERT_EQ(c->FlashWrite(), 0) << c->Name();
    }
}

// Buffers for the version report, filled with 'x' so that a test can see which bytes were written
// and where the text was ended. The pointer arrays refer to the object's own buffers, so a copy
// would still point into the original.
struct Texts {
    char names[7][CalibrationConstants100::kNameCapacity];
    char versions[7][CalibrationConstants100::kVersionCapacity];
    char* namePtrs[7];
    char* versionPtrs[7];
    Texts() {
        std::memset(names, 'x', sizeof names);
        std::memset(versions, 'x', sizeof versions);
        for (int i = 0; i < 7; ++i) {
            namePtrs[i] = names[i];
            versionPtrs[i] = versions[i];
        }
    }
};

std::string ErrorString(CalibrationConstants100& set, std::int32_t capacity = 1000) {
    // The buffer starts without any zero byte, so the string built below ends where it should only
    // if the callee has written the terminator itself.
    std::vector<char> text(static_cast<std::size_t>(capacity), 'x');
    EXPECT_EQ(set.GetCalibConstantFilesErrorString(text.data(), capacity), 0);
    return std::string(text.data());
}

}  // namespace

TEST(CalibrationConstants100, EmptyStoreLeavesEveryConstantInvalid) {
    CalBench b;
    const ReturnStatus status = b.set.Initialize(false);
    EXPECT_NE(status, 0);
    unsigned char* raw = nullptr;
    int length = 0;
    // Initialize passes on the status of the last constant it loads. Reading block 8 directly
    // gives the value to compare with, so no particular error number is assumed.
    EXPECT_EQ(status, b.c.bench.controller.CalConfigRead(8, &length, &raw));  // the normalization's flash status
    // The buffer belongs to the caller after the read. If the failed read left the pointer null,
    // delete[] does nothing.
    delete[] raw;
    std::string expected;
    for (const char* n : kListedNames) expected += std::string(n) + "\n";
    EXPECT_EQ(ErrorString(b.set), expected);
    // Cut to the capacity, always terminated.
    EXPECT_EQ(ErrorString(b.set, 11), expected.substr(0, 10));

    Texts t;
    std::int32_t count = 0;
    ASSERT_EQ(b.set.GetCalibConstantFilesVersion(t.namePtrs, t.versionPtrs, &count), 0);
    ASSERT_EQ(count, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(t.names[i], kListedNames[i]);
        EXPECT_STREQ(t.versions[i], "-1");  // never read
    }
}

TEST(CalibrationConstants100, FullStoreLoadsEveryConstant) {
    CalBench b;
    StoreAll(b);
    // A second set on the same store, because b.set already holds the data in memory from
    // StoreAll. Only a fresh set shows that the values came from the blocks.
    CalibrationConstants100 set(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
    ASSERT_EQ(set.Initialize(false), 0);
    EXPECT_EQ(ErrorString(set), "");
    Texts t;
    std::int32_t count = 0;
    ASSERT_EQ(set.GetCalibConstantFilesVersion(t.namePtrs, t.versionPtrs, &count), 0);
    ASSERT_EQ(count, 7);
    // In the order of kListedNames: the RF path gain, the IF channel response and its
    // normalization are written as version 1, the others as version 0.
    const char* versions[] = {"0", "0", "0", "1", "1", "0", "1"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(t.versions[i], versions[i]) << kListedNames[i];
    std::uint32_t dac = 0;
    EXPECT_EQ(set.GetRefOscCalibConstant()->GetDacSetting(&dac), 0);
    EXPECT_EQ(dac, 600u);
    // The gain normalization's block is not read at start-up.
    EXPECT_EQ(set.RFPathGainNorm().VersionRead(), -1);

    // A newer version than the code supports is reported as such.
    auto block = *b.Stored(6);
    // The version is the first 32-bit integer of a block. Changing only that leaves the data
    // intact, so the version alone makes the constant invalid.
    PutI32(block, 0, 2);
    b.Store(6, block);
    // The load still returns 0, although one constant is now unusable. A caller finds that out
    // from the error string and the version text, not from this status.
    ASSERT_EQ(set.Initialize(false), 0);
    EXPECT_EQ(CalibrationConstants100::GetCalibConstantFileVersionString(set.IFChanResp()),
              "2 (INVALID, EXPECTED <= 1)");
    EXPECT_EQ(ErrorString(set), std::string(kListedNames[4]) + "\n");
}

TEST(CalibrationConstants100, VersionReportChecksItsBuffers) {
    CalBench b;
    Texts t;
    // A value no report would give, so the check after the failed calls shows that the count was
    // not touched.
    std::int32_t count = -5;
    EXPECT_EQ(b.set.GetCalibConstantFilesVersion(nullptr, t.versionPtrs, &count), 302);
    EXPECT_EQ(b.set.GetCalibConstantFilesVersion(t.namePtrs, t.versionPtrs, nullptr), 302);
    // Only the last of the seven pointers is null. All of them have to be checked before the first
    // text is written, otherwise names[0] would already have changed.
    t.versionPtrs[6] = nullptr;
    EXPECT_EQ(b.set.GetCalibConstantFilesVersion(t.namePtrs, t.versionPtrs, &count), 302);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(t.names[0][0], 'x');  // nothing written
    t.versionPtrs[6] = t.versions[6];
    // The caller's own capacities: texts are cut to fit and terminated.
    ASSERT_EQ(b.set.GetCalibConstantFilesVersion(t.namePtrs, 10, t.versionPtrs, 2, &count), 0);
    // A capacity of 10 leaves nine characters and the terminator, which ends the name after "RF
    // signal". The byte at index 10 lies beyond the capacity and keeps its 'x'. The version "-1"
    // with capacity 2 becomes "-".
    EXPECT_STREQ(t.names[3], "RF signal");
    EXPECT_EQ(t.names[3][10], 'x');
    EXPECT_STREQ(t.versions[3], "-");
    EXPECT_EQ(b.set.GetCalibConstantFilesErrorString(nullptr, 10), 302);
}

TEST(CalibrationConstants100, DefaultFilesRestoreTheStore) {
    CalBench b;
    {
        CalibrationConstants100 factory(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
        FillAll(b, factory);
        for (CalibConstantBase* c : std::initializer_list<CalibConstantBase*>{
                 &factory.IFVGA(), &factory.RFAtten(), &factory.LFPathGain(), &factory.RFPathGain(),
                 &factory.IFChanResp(), &factory.IFChanRespNorm()}) {
            ASSERT_EQ(c->FileWrite(const_cast<char*>("")), 302);
        }
        // Called without a name, each constant writes to its own default file. These are the files
        // that Initialize(true) looks for below.
        EXPECT_EQ(factory.RefOsc().FileWrite(), 0);
        EXPECT_EQ(factory.IFVGA().FileWrite(), 0);
        EXPECT_EQ(factory.RFAtten().FileWrite(), 0);
        EXPECT_EQ(factory.LFPathGain().FileWrite(), 0);
        EXPECT_EQ(factory.RFPathGain().FileWrite(), 0);
        EXPECT_EQ(factory.IFChanResp().FileWrite(), 0);
        EXPECT_EQ(factory.IFChanRespNorm().FileWrite(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(b.c.dir.path() / "tn_ifChanRespNormCC.bin"));
    // Writing files must not touch the store, so whatever is found there later was put there by
    // Initialize(true).
    for (int id = 1; id <= 8; ++id) EXPECT_FALSE(b.Stored(id).has_value());

    EXPECT_NE(b.set.Initialize(false), 0);  // no fallback unless asked
    ASSERT_EQ(b.set.Initialize(true), 0);
    EXPECT_EQ(ErrorString(b.set), "");
    // The fallback not only loads the files but also writes them back as blocks. Block 7, the gain
    // normalization, had no file written above and stays absent.
    for (int id : {1, 2, 3, 4, 5, 6, 8}) EXPECT_TRUE(b.Stored(id).has_value()) << id;
    EXPECT_FALSE(b.Stored(7).has_value());
}

TEST(CalibrationConstants100, ReferenceOscillatorTemperatureBecomesTheCalibrationTemperature) {
    CalBench b(7);
    // A version 1 block adds the calibration temperature as a double after the version and the DAC
    // setting.
    b.Store(1, LE().i32(1).i32(650).f64(27.5).b);
    // Fails because the other blocks are missing. The reference oscillator is loaded all the same,
    // and its temperature must still reach the gain normalization.
    ASSERT_NE(b.set.Initialize(false), 0);
    auto& norm = b.set.RFPathGainNorm();
    norm.SetAlignedTemperature(27.5);
    EXPECT_EQ(norm.Gain_dB(1e9, OXV_API::kConfigThrough), 0.0);  // measured from the same temperature
    norm.SetAlignedTemperature(45.0);
    EXPECT_NE(norm.Gain_dB(1e9, OXV_API::kConfigThrough), 0.0);
}

// ---- total path gain ----

TEST(CalibrationConstants100, TotalPathGainWithoutConstantsIsTheNominalSum) {
    CalBench b;
    // The status is ignored: with an empty store the load fails, and this test is about the gains
    // used in that state.
    b.set.Initialize(false);
    const auto g = b.c.hw->GetDefaultComponentsGain();
    for (const double f : {1e9, 5e9}) {
        // Different reference levels make the model choose different attenuator, amplifier and VGA
        // settings, so the sum is checked with changing parts. The settings are read again after
        // each change.
        for (const double ref : {-50.0, -20.0, 0.0, 20.0}) {
            SCOPED_TRACE(testing::Message() << f << " Hz, " << ref << " dBm");
            ASSERT_EQ(b.c.hw->SetCenterFreq(f, false, -1.0), 0);
            ASSERT_EQ(b.c.hw->SetReferenceLevel(ref), 0);
            const auto& s = *b.c.hw->GetSignalPathSettings();
            const auto& fs = *b.c.hw->GetFreqSettings();
            ASSERT_EQ(fs.LFPath, 0);
            // Each amplifier or attenuator counts only when switched in, and the first IF path 0
            // adds a part of its own.
            const double path = g.RFPathGain + (s.InputAttenEnable ? g.TwentyDbAttenGain : 0.0) +
                                (s.MEAmpEnable ? g.MEAmpGain : 0.0) + (s.PreampEnable ? g.PreampGain : 0.0) +
                                (fs.FirstIFPath == 0 ? g.IF1PathAGain : 0.0);
            // Attenuation is stored as a positive number and therefore subtracted. With a path of
            // 10 dB, 20 dB attenuation and 15 dB VGA gain the total is -(10 - 20 + 15) = -5.
            EXPECT_DOUBLE_EQ(b.set.TotalPathGain(), -(path - s.RFAttenSetting + s.IFVGASetting));
        }
    }
    ASSERT_EQ(b.c.hw->SetCenterFreq(10e6, false, -1.0), 0);
    ASSERT_EQ(b.c.hw->SetReferenceLevel(-10.0), 0);
    const auto& s = *b.c.hw->GetSignalPathSettings();
    ASSERT_EQ(b.c.hw->GetFreqSettings()->LFPath, 1);
    const double lfVga = b.c.bench.rf->getLFGain()->GetGainFromSetting(s.LFVGASetting);
    // The cast to float repeats the rounding of the calculation under test; without it the nearly
    // exact comparison could fail. No RF attenuation or IF VGA gain enters on this path.
    EXPECT_DOUBLE_EQ(b.set.TotalPathGain(), -(static_cast<float>(lfVga) + g.LFPathGain));
}

TEST(CalibrationConstants100, TotalPathGainFromTheConstants) {
    CalBench b;
    StoreAll(b);
    ASSERT_EQ(b.set.Initialize(false), 0);
    const double f = 1e9;
    ASSERT_EQ(b.c.hw->SetCenterFreq(f, false, -1.0), 0);
    // A reference into the model itself, so the assignments below take effect at once and replace
    // the automatic choice. A later tuning or reference level change may overwrite them.
    auto& s = *b.c.hw->GetSignalPathSettings();
    s.InputAttenEnable = 0;
    s.PreampEnable = 0;
    s.MEAmpEnable = 1;
    s.RFAttenSetting = 6.0;  // a calibration setting: no interpolation between rows
    s.IFVGASetting = 5.0;
    const auto vga = VgaGains();
    // The VGA counts relative to its 0 dB setting. The table index is the setting plus 11, so
    // setting 5 is entry 16 and the reference is entry 11.
    const double vgaRel = static_cast<double>(vga[16] - vga[11]);
    const double expected = -(BandGain(*b.c.hw, f, 2) + AttenRelative(6.0, f) + vgaRel);
    EXPECT_NEAR(b.set.TotalPathGain(), expected, 1e-5);

    // After an alignment the temperature correction joins in; the configuration file can
    // remove it or replace the whole result.
    b.set.RFPathGainNorm().SetAlignedTemperature(50.0);
    const double norm = b.set.RFPathGainNorm().Gain_dB(f, OXV_API::kConfigMEAmp);
    // Without a nonzero correction at 50 degrees, the next two comparisons could not tell whether
    // it had been applied or removed.
    ASSERT_NE(norm, 0.0);
    EXPECT_NEAR(b.set.TotalPathGain(), expected - norm, 1e-5);
    b.c.config->Enable(true);
    b.c.WriteConfig("APPLYGAINNORM 0\n");
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    EXPECT_NEAR(b.set.TotalPathGain(), expected, 1e-5);
    // The value from the file is returned as it stands, without a change of sign, and replaces the
    // result on both the RF and the LF path.
    b.c.WriteConfig("TOTALPATHGAIN -42.5\n");
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    EXPECT_EQ(b.set.TotalPathGain(), -42.5);

    // LF path: only the LF constant counts (and the override still replaces it).
    ASSERT_EQ(b.c.hw->SetCenterFreq(10e6, false, -1.0), 0);
    EXPECT_EQ(b.set.TotalPathGain(), -42.5);
    // A file without settings lifts the override, so the gain is calculated from the constants
    // again.
    b.c.WriteConfig("#\n");
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    auto& lf = *b.c.hw->GetSignalPathSettings();
    lf.LFVGASetting = 20.0;
    lf.RFAttenSetting = 30.0;  // RF path parts do not count here
    OXV_API::iGain* driver = b.c.bench.rf->getLFGain();
    int entry = -1;
    // Finds the first of the 46 entries, settings -11 to 34, whose driver gain matches that of
    // setting 20 within 0.001. That is entry 31 unless a lower setting gives the same gain, in
    // which case the lower one counts.
    for (int i = 0; i < 46 && entry < 0; ++i) {
        const float a = static_cast<float>(driver->GetGainFromSetting(i - 11.0));
        if (std::fabs(a - static_cast<float>(driver->GetGainFromSetting(20.0))) <= 0.001) entry = i;
    }
    ASSERT_GE(entry, 0);
    // The filled LF table rises by 0.98 dB per entry from zero at entry 11. For entry 31 this is
    // 19.6 dB, and with the high-gain path value of -9 the total is -10.6 dB.
    const double vgaGain = 0.98 * (entry - 11);
    const double pathGain = driver->IsHighGainModeGain(20.0) ? -9.0 : -10.0;  // the 10 MHz point
    EXPECT_NEAR(b.set.TotalPathGain(), -(vgaGain + pathGain), 1e-5);
}

// ---- the frequency plan reaches both normalization constants ----

namespace {

// Aligned storage that only supplies an address for the reference the base constructor asks for.
// No object is ever built in it, so nothing in this test may call through that reference.
alignas(64) unsigned char g_iqConsumerPlaceholder[64];

// The least a calibration needs to take part in the frequency plan hand-over: it returns the
// bench's constant set, and its other overrides do nothing. The set is held by reference, so the
// bench must outlive this object.
struct Calibration100 : OXV_API::CalibrationBase {
    Calibration100(CalBench& b)
        : CalibrationBase(*OXV_API::cDataManager::use(), *b.c.bench.rf, *b.c.hw, b.c.bench.controller,
                          *reinterpret_cast<OXV_API::IQConsumerInterface*>(g_iqConsumerPlaceholder)),
          set(b.set) {}
    CalibrationConstants100& set;
    OXV_API::CalibrationBaseConstants* GetCalibConstants() override { return &set; }
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override { return 0; }
    ReturnStatus SetChannelCorrectionExternalGain(double) override { return 0; }
    void EnableRFPathCorrection(bool) override {}
};

}  // namespace

TEST(CalibrationConstants100, VersionZeroPathGainSelectsTheFirstPlanForTheNormalizations) {
    for (const int version : {0, 1}) {
        SCOPED_TRACE(version);
        CalBench b;
        StoreAll(b);
        auto block = *b.Stored(5);
        // Both passes use the same data and differ only in the version field, so any difference in
        // the plan comes from the version.
        PutI32(block, 0, version);
        b.Store(5, block);
        ASSERT_EQ(b.set.Initialize(false), 0);
        Calibration100 calibration(b);
        OXV100_API::DataManager100 dm(*b.c.bench.rf, *b.c.hw, calibration);
        // Reads the version of the loaded path gain constant and hands the resulting plan to both
        // normalizations, so the set has to be initialized before this call.
        ASSERT_EQ(dm.DetermineFreqPlan(), 0);
        EXPECT_EQ(dm.UsingFreqPlanRev0(), version == 0);
        EXPECT_EQ(b.set.RFPathGainNorm().UsingFreqPlanRev0(), version == 0);
        EXPECT_EQ(b.set.RFPathGainNorm().GetNumFreqRanges(), version == 0 ? 13 : 14);
        EXPECT_EQ(b.set.IFChanRespNorm().IsUsingFreqPlanRev0(), version == 0);
        // The plan also moves the alignment frequency of row 1: 4.2 GHz with the first plan, 1.28
        // GHz otherwise.
        EXPECT_EQ(b.set.IFChanRespNorm().GetCalibSettings().alignFreqRow1, version == 0 ? 4.2e9 : 1.28e9);
    }
}
