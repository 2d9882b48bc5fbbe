// The eight compact calibration constants: round trips through the emulated block store and
// their lookups, against hand-worked values.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <memory>

#include "dspl/infra/Matrix.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/Calib100Bench.h"

using namespace cal100test;
using OXV_API::ConfigType;

namespace {

// A fresh set over the same instrument: what a reconnect would read.
std::unique_ptr<CalibrationConstants100> Reread(CalBench& b) {
    // Builds the new set on the bench's own hardware and controller, so it meets the same stored
    // blocks but holds none of the values in b.set. Callers declare the CalBench first, so the
    // returned set is destroyed before the bench it was built on.
    return std::make_unique<CalibrationConstants100>(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
}

template <typename T>
std::vector<T> Take(T* array, int count) {
    // Takes ownership of an array the constant allocated with new[] and frees it once the values
    // are copied, also if the copy throws. The pointer is dead after the call, so each array may
    // be passed in once.
    std::unique_ptr<T[]> owned(array);
    return std::vector<T>(owned.get(), owned.get() + count);
}

}  // namespace

// ---- IF VGA ----

TEST(RFPathIFVGACalibConstant, RoundTripAndRelativeGainLine) {
    CalBench b;
    b.set.IFVGA().Initialize();
    FillIFVGA(b.set.IFVGA());
    ASSERT_EQ(b.set.IFVGA().FlashWrite(), 0);
    auto again = Reread(b);
    auto& vga = again->IFVGA();
    vga.Initialize();
    ASSERT_EQ(vga.FlashRead(), 0);
    ASSERT_TRUE(vga.Valid());
    std::int32_t n = 0;
    float* raw = nullptr;
    ASSERT_EQ(vga.GetCalibData(&n, &raw), 0);
    EXPECT_EQ(Take(raw, n), VgaGains());

    const auto g = VgaGains();
    // The table holds settings -11 to 20, so a setting sits at index setting + 11 and the 0 dB
    // reference at index 11. For example, rel(5) is g[16] - g[11].
    auto rel = [&](int setting) { return static_cast<double>(g[static_cast<std::size_t>(setting + 11)] - g[11]); };
    // Compared exactly, because setting 0 is the reference subtracted from itself.
    EXPECT_EQ(vga.Gain_dB(0.0), 0.0);
    EXPECT_NEAR(vga.Gain_dB(5.0), rel(5), 1e-5);
    EXPECT_NEAR(vga.Gain_dB(5.5), (rel(5) + rel(6)) / 2, 1e-5);
    // Beyond the table the end pairs continue: 19/20 dB above, -11/-10 dB below.
    EXPECT_NEAR(vga.Gain_dB(25.0), rel(20) + 5 * (rel(20) - rel(19)), 1e-4);
    EXPECT_NEAR(vga.Gain_dB(-12.0), rel(-11) - (rel(-10) - rel(-11)), 1e-4);

    // A block of another version is refused and the constant keeps what it had.
    auto block = *b.Stored(3);
    // Only the version at offset 0 changes. The rest of the block is still well formed, so the
    // refusal below can come from nothing but the version.
    PutI32(block, 0, 1);
    b.Store(3, block);
    EXPECT_EQ(vga.FlashRead(), 3307);
    EXPECT_TRUE(vga.Valid());
    EXPECT_NEAR(vga.Gain_dB(5.0), rel(5), 1e-5);
    // The version of the refused block is reported although its data was not taken over.
    // VersionRead therefore describes the last block looked at, not the data in use.
    EXPECT_EQ(vga.VersionRead(), 1);
}

TEST(RFPathIFVGACalibConstant, NominalWithoutDataAndParameterChecks) {
    CalBench b;
    auto& vga = b.set.IFVGA();
    vga.Initialize();
    // Without data the gain equals the setting itself, which is what the fallback looks like in
    // the other VGA checks too.
    EXPECT_EQ(vga.Gain_dB(7.0), 7.0);
    float level = 0;
    // Index 31 is the last of the 32 settings and 32 is the first one refused, with the parameter
    // status 302.
    EXPECT_EQ(vga.GetSignalLevelForCal(31, &level), 0);
    EXPECT_EQ(level, -21.0f);  // the compact default table
    EXPECT_EQ(vga.GetSignalLevelForCal(32, &level), 302);
    std::vector<float> g(31);
    // The VGA table has a fixed length, so 31 values are refused even with a good pointer. The
    // next call has the right count and fails on the null pointer alone.
    EXPECT_EQ(vga.SetCalibData(31, g.data()), 302);
    EXPECT_EQ(vga.SetCalibData(32, nullptr), 302);
    EXPECT_EQ(vga.GetCalibData(nullptr, nullptr), 302);
}

// ---- RF attenuator ----

TEST(RFPathRFAttenCalibConstant, InterpolatesBetweenTheCalibrationRowsAndFrequencies) {
    CalBench b;
    b.set.RFAtten().Initialize();
    FillRFAtten(b.set.RFAtten());
    ASSERT_EQ(b.set.RFAtten().FlashWrite(), 0);
    auto again = Reread(b);
    auto& atten = again->RFAtten();
    atten.Initialize();
    ASSERT_EQ(atten.FlashRead(), 0);

    const double f = 2e9;  // between the 1 and 3 GHz points
    // 4 dB lies on the line between the 2 and 6 dB rows, not on the curve itself.
    EXPECT_NEAR(atten.Gain_dB(4.0, f), (AttenRelative(2, f) + AttenRelative(6, f)) / 2, 1e-5);
    // Keeps the interpolation check meaningful: if the measured curve were straight between 2 and
    // 6 dB, a lookup on the curve and one on the line would give the same answer.
    EXPECT_GT(std::fabs(atten.Gain_dB(4.0, f) - AttenRelative(4, f)), 0.05);
    // A calibration setting itself: the pair that ends at it.
    std::int32_t lo = 0, hi = 0;
    // The indices count calibration rows, not decibels: row 1 is 2 dB and row 2 is 6 dB. A setting
    // equal to a row takes the pair below it, so 6 dB gives (1, 2) and not (2, 3).
    atten.ConvertSettingToCalibSettings(6.0, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 2);
    EXPECT_NEAR(atten.Gain_dB(6.0, f), AttenRelative(6, f), 1e-5);
    // 31.5 dB continues the line through the 26 and 31 dB rows.
    const double r26 = AttenRelative(26, f), r31 = AttenRelative(31, f);
    // The last two rows are 5 dB apart and 31.5 lies 0.5 dB past the end, so a tenth of their
    // difference is added to the 31 dB value.
    EXPECT_NEAR(atten.Gain_dB(31.5, f), r31 + (r31 - r26) * 0.5 / 5, 1e-4);
    // Above the last frequency the last pair continues (the rows are linear in frequency).
    EXPECT_NEAR(atten.Gain_dB(10.0, 6e9), AttenRelative(10, 6e9), 1e-4);
    // Gains are relative to the 0 dB row, so that setting gives zero at 4 GHz too, between two
    // calibrated frequencies.
    EXPECT_NEAR(atten.Gain_dB(0.0, 4e9), 0.0, 1e-6);
}

TEST(RFPathRFAttenCalibConstant, InitializeAfterAValidReadIsNoLongerUsed) {
    CalBench b;
    auto& atten = b.set.RFAtten();
    atten.Initialize();
    // The nominal gain of the attenuator is the negated setting; the same -12 marks the fallback
    // in the checks below.
    EXPECT_EQ(atten.Gain_dB(12.0, 1e9), -12.0);
    FillRFAtten(atten);
    ASSERT_EQ(atten.FlashWrite(), 0);
    ASSERT_EQ(atten.FlashRead(), 0);
    ASSERT_TRUE(atten.Valid());
    // Initialize shrinks the tables to one frequency: the constant must not stay valid over
    // them, and a later failed read keeps it nominal.
    atten.Initialize();
    EXPECT_FALSE(atten.Valid());
    // Three bytes cannot even hold the four-byte version, so the read fails before it reaches a
    // count or a table.
    b.Store(4, Bytes{0, 0, 0});
    EXPECT_EQ(atten.FlashRead(), 3307);
    EXPECT_EQ(atten.Gain_dB(12.0, 1e9), -12.0);
    // Even forced valid, one frequency cannot be interpolated: nominal, no read past the table.
    atten.Valid(true);
    EXPECT_EQ(atten.Gain_dB(12.0, 1e9), -12.0);
}

TEST(RFPathRFAttenCalibConstant, EveryWriteDerivesTheRelativeTableFromTheDataBeingWritten) {
    CalBench b;
    auto& atten = b.set.RFAtten();
    atten.Initialize();
    FillRFAtten(atten);
    ASSERT_EQ(atten.FlashWrite(), 0);
    const double f = 2e9;
    // No read comes between the write and this lookup, so the relative table behind the gain has
    // to come from the write itself.
    const double first = atten.Gain_dB(4.0, f);
    // The factor checks below work to 1e-4 dB. With a gain near zero, the single, doubled and
    // tripled values could not be told apart.
    ASSERT_LT(first, -1.0);

    // New measurements with k times the losses: the relative rows scale by k, and so does the
    // gain answered after any write of them.
    const auto refill = [&](float k) {
        // Fills nine rows of three frequencies. ASSERT_EQ needs a function that returns void, and
        // a failure here leaves only the lambda, not the test that called it.
        double freqs[] = {1e9, 3e9, 5e9};
        const auto& s = atten.GetCalibSettings().settings;
        for (int r = 0; r < 9; ++r) {
            float row[3];
            for (int c = 0; c < 3; ++c) row[c] = k * static_cast<float>(AttenMeasured(s[static_cast<std::size_t>(r)], freqs[c]));
            ASSERT_EQ(atten.SetCalibData(r, 3, row), 0);
        }
    };
    // A non-const string, because the file calls take a char* and data() of a const string would
    // not convert to it.
    std::string path = (b.c.dir.path() / "atten.bin").string();
    refill(2.0f);
    ASSERT_EQ(atten.FileWrite(path.data()), 0);
    const double afterFile = atten.Gain_dB(4.0, f);
    EXPECT_NEAR(afterFile, 2.0 * first, 1e-4);
    ASSERT_EQ(atten.FlashWrite(), 0);
    // Exact equality is right here: the same measurements go through the same derivation twice, so
    // no rounding difference can arise.
    EXPECT_EQ(atten.Gain_dB(4.0, f), afterFile) << "the same table as after the flash write";
    refill(3.0f);
    // This must be another file than atten.bin. The last part of the test reads atten.bin and
    // expects the doubled losses, which the tripled ones would otherwise have replaced.
    ASSERT_EQ(atten.FileWrite(), 0);  // the default file
    EXPECT_NEAR(atten.Gain_dB(4.0, f), 3.0 * first, 1e-4);

    // The file holds what was written: a fresh constant reads the doubled losses back.
    auto again = Reread(b);
    auto& read = again->RFAtten();
    read.Initialize();
    ASSERT_EQ(read.FileRead(path.data()), 0);
    EXPECT_NEAR(read.Gain_dB(4.0, f), 2.0 * first, 1e-4);
}

TEST(CalibConstantBase100, AWriteThatCannotFormatKeepsTheFileItWouldReplace) {
    CalBench b;
    auto& atten = b.set.RFAtten();
    atten.Initialize();
    FillRFAtten(atten);
    std::string path = (b.c.dir.path() / "kept.bin").string();
    ASSERT_EQ(atten.FileWrite(path.data()), 0);
    const auto size = std::filesystem::file_size(path);
    // The normalization constant holds no matrix yet: it has nothing to write.
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    // Aimed on purpose at the attenuator's file: a writer that opened or truncated its target
    // before formatting the data would destroy the good contents here.
    EXPECT_NE(norm.FileWrite(path.data()), 0);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    auto again = Reread(b);
    again->RFAtten().Initialize();
    // An unchanged size does not prove unchanged contents, so the attenuator also has to accept
    // the file again.
    EXPECT_EQ(again->RFAtten().FileRead(path.data()), 0);
    std::size_t leftovers = 0;
    // Counts names that begin with the target name and a further dot. The file kept.bin itself has
    // no such dot and is not counted.
    for (const auto& e : std::filesystem::directory_iterator(b.c.dir.path())) leftovers += e.path().filename().string().rfind("kept.bin.", 0) == 0;
    EXPECT_EQ(leftovers, 0u) << "no temporary file stays behind";
}

TEST(RFPathRFAttenCalibConstant, ParameterChecks) {
    CalBench b;
    auto& atten = b.set.RFAtten();
    atten.Initialize();
    double freqs[] = {1e9, 2e9};
    // Two frequencies fix the row length for the checks that follow: two values are accepted,
    // three or none are refused, and the row index may run from 0 to 8.
    ASSERT_EQ(atten.InitCalibData(2, freqs), 0);
    float row[3] = {};
    EXPECT_EQ(atten.SetCalibData(9, 2, row), 302);
    EXPECT_EQ(atten.SetCalibData(0, 3, row), 302);  // more values than frequencies
    EXPECT_EQ(atten.SetCalibData(0, 0, row), 302);
    EXPECT_EQ(atten.SetCalibData(0, 2, row), 0);
    std::int32_t count = 0;
    float* gains = nullptr;
    double* f = nullptr;
    EXPECT_EQ(atten.GetCalibData(-1, &count, &gains, &f), 302);
    float level = 0;
    EXPECT_EQ(atten.GetSignalLevelForCal(8, &level), 0);
    EXPECT_EQ(level, -5.0f);
    EXPECT_EQ(atten.GetSignalLevelForCal(9, &level), 302);
}

// ---- LF path gain ----

TEST(LFPathGainCalibConstant, VgaGainMatchesCalibratedSettingsWithinAThousandthOfADecibel) {
    CalBench b;
    OXV_API::iGain* driver = b.c.bench.rf->getLFGain();
    ASSERT_NE(driver, nullptr);
    // A hand-made block whose actual settings sit `shift` dB off the driver's gains.
    auto block = [&](float shift) {
        LE le;
        const int n = 46, k = 2, f = 2;
        le.i32(0).i32(n).i32(k).i32(f);
        // Offsets of the five sections after the 36-byte header of nine integers. With 46
        // settings, two path rows and two frequencies they are 36, 220, 404, 412 and 428, and the
        // block ends at 444 bytes.
        le.i32(36).i32(36 + 4 * n).i32(36 + 8 * n).i32(36 + 8 * n + 4 * k).i32(36 + 8 * n + 4 * k + 8 * f);
        for (int i = 0; i < n; ++i) le.f32(static_cast<float>(driver->GetGainFromSetting(i - 11.0)) + shift);
        // Gains of 3 dB per step are far from what the driver reports, so an answer from this
        // table cannot be mistaken for the nominal one.
        for (int i = 0; i < n; ++i) le.f32(static_cast<float>(3.0 * i));
        le.i32(15).i32(35);
        le.f64(1e6).f64(10e6);
        le.f32(-9).f32(-10).f32(-8).f32(-9);
        return le.b;
    };
    auto& lf = b.set.LFPathGain();
    lf.Initialize();
    const double actual = driver->GetGainFromSetting(4.0);
    // The nominal gain has passed through a float, so the expected value is narrowed and widened
    // the same way before the exact comparison.
    EXPECT_EQ(lf.VgaGain_dB(4.0), static_cast<double>(static_cast<float>(actual)));  // nominal before any data
    b.Store(2, block(0.0009f));
    ASSERT_EQ(lf.FlashRead(), 0);
    // Setting 4 is index 15 and the reference, setting 0, is index 11, which gives 45 - 33 = 12
    // dB. The shift of 0.0009 dB is still within the 0.001 dB tolerance.
    EXPECT_DOUBLE_EQ(lf.VgaGain_dB(4.0), 3.0 * 15 - 3.0 * 11);
    b.Store(2, block(0.0015f));
    ASSERT_EQ(lf.FlashRead(), 0);
    // A shift of 0.0015 dB is over the tolerance. The block is still accepted and valid, but no
    // stored setting matches the driver's gain, so the lookup returns the nominal value.
    EXPECT_DOUBLE_EQ(lf.VgaGain_dB(4.0), static_cast<double>(static_cast<float>(actual)));
}

TEST(LFPathGainCalibConstant, PathGainOverFrequency) {
    CalBench b;
    auto& lf = b.set.LFPathGain();
    lf.Initialize();
    const double nominal = b.c.hw->GetDefaultComponentsGain().LFPathGain;
    EXPECT_EQ(lf.PathGain_dB(0.0, 5e6), nominal);
    FillLF(lf);
    ASSERT_EQ(lf.FlashWrite(), 0);
    auto again = Reread(b);
    auto& read = again->LFPathGain();
    read.Initialize();
    ASSERT_EQ(read.FlashRead(), 0);

    OXV_API::iGain* driver = b.c.bench.rf->getLFGain();
    for (const double setting : {-5.0, 30.0}) {
        SCOPED_TRACE(setting);
        const bool high = driver->IsHighGainModeGain(setting);
        // The driver's gain mode decides which of the two stored rows applies, so the expected
        // values ask the driver too instead of assuming where it switches.
        const double g[] = {high ? -8.0 : -9.0, high ? -8.5 : -9.5, high ? -9.0 : -10.0, high ? -10.0 : -11.0};
        EXPECT_EQ(read.PathGain_dB(setting, 0.5e6), g[0]);  // below the first point: that point
        EXPECT_NEAR(read.PathGain_dB(setting, 10e6), g[2], 1e-9);
        // At and above the last point the last two points continue.
        EXPECT_NEAR(read.PathGain_dB(setting, 25e6), g[3] + (g[3] - g[2]) * 0.5, 1e-9);
    }
    std::int32_t count = 0;
    float* gains = nullptr;
    double* freqs = nullptr;
    ASSERT_EQ(read.GetCalibDataByFreq(35, &count, &gains, &freqs), 0);
    EXPECT_EQ(Take(gains, count), (std::vector<float>{-8.0f, -8.5f, -9.0f, -10.0f}));
    EXPECT_EQ(Take(freqs, count), (std::vector<double>{1e6, 5e6, 10e6, 20e6}));
    // The first argument is the calibrated setting, not a row index. 35 has a row of its own,
    // while 16 matches neither row and is refused rather than rounded to a neighbour.
    EXPECT_EQ(read.GetCalibDataByFreq(16, &count, &gains, &freqs), 302);
    float level = 0;
    EXPECT_EQ(read.GetSignalSourceLevel(46, &level), 302);
    EXPECT_EQ(read.GetSignalSourceLevel(45, &level), 0);
}

TEST(LFPathGainCalibConstant, InitializeAfterAValidReadIsNoLongerUsed) {
    CalBench b;
    auto& lf = b.set.LFPathGain();
    lf.Initialize();
    FillLF(lf);
    ASSERT_EQ(lf.FlashWrite(), 0);
    ASSERT_EQ(lf.FlashRead(), 0);
    const double nominal = b.c.hw->GetDefaultComponentsGain().LFPathGain;
    // Makes sure the calibrated gain differs from the nominal one; otherwise the fallback checks
    // below would pass without any fallback.
    ASSERT_NE(lf.PathGain_dB(30.0, 5e6), nominal);
    // Initialize shrinks the path-gain matrix to 1 x 1 and must not leave it valid.
    lf.Initialize();
    EXPECT_FALSE(lf.Valid());
    // A version of 0, which this constant accepts, followed by one byte of the setting count. The
    // refusal thus comes from the missing bytes and not from the version.
    b.Store(2, Bytes{0, 0, 0, 0, 46});
    EXPECT_EQ(lf.FlashRead(), 3307);
    EXPECT_EQ(lf.PathGain_dB(30.0, 5e6), nominal);
    // Even forced valid, the shrunken matrix has no row to read: nominal.
    lf.Valid(true);
    EXPECT_EQ(lf.PathGain_dB(30.0, 5e6), nominal);
    EXPECT_EQ(lf.PathGain_dB(-5.0, 5e6), nominal);
}

// ---- RF path gain ----

TEST(RFPathGainCalibConstant, ABandStopBelongsToTheNextBand) {
    CalBench b;
    auto& gain = b.set.RFPathGain();
    gain.Initialize();
    FillRFPathGain(gain, *b.c.hw);
    ASSERT_EQ(gain.FlashWrite(), 0);
    auto again = Reread(b);
    auto& read = again->RFPathGain();
    read.Initialize();
    ASSERT_EQ(read.FlashRead(), 0);
    EXPECT_FALSE(read.IsNvHeaderVer0());
    EXPECT_EQ(read.VersionRead(), 1);

    int count = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    b.c.hw->GetFreqBandTable(count, &bands);
    int checked = 0;
    for (int i = 0; i + 1 < count; ++i) {
        // The grid step is 100 MHz, so the 300 MHz limits below stand for three points, and the 65
        // points end at 6.4 GHz. Bands too narrow or too close to that end are skipped.
        const double stop = bands[i].EndFreq;
        // Boundaries between two RF bands with at least three grid points on each side.
        if (bands[i].LFPath || stop - bands[i].StartFreq < 300e6 || bands[i + 1].EndFreq - stop < 300e6 ||
            stop + 300e6 > 6.4e9) {
            continue;
        }
        SCOPED_TRACE(stop);
        for (int c = 0; c < 4; ++c) {
            const auto config = static_cast<ConfigType>(c);
            // At the stop frequency itself the upper band's gain is expected, and 1 MHz lower
            // still the lower band's. Interpolating across the boundary would blend the two and
            // fail one of these checks.
            EXPECT_NEAR(read.Gain_dB(config, stop), BandGain(*b.c.hw, stop, c), 1e-9);
            EXPECT_NEAR(read.Gain_dB(config, stop - 1e6), BandGain(*b.c.hw, stop - 1e6, c), 1e-9);
            EXPECT_NEAR(read.Gain_dB(config, stop + 150e6), BandGain(*b.c.hw, stop, c), 1e-9);
        }
        // The two bands must differ in gain at this boundary, or the checks above could not show
        // which band was used.
        EXPECT_NE(BandGain(*b.c.hw, stop, 1), BandGain(*b.c.hw, stop - 1e6, 1));
        ++checked;
    }
    // Guards against a band table in which the filter skips every boundary and the loop checks
    // nothing.
    EXPECT_GE(checked, 2);
    std::int32_t n = 0;
    float* g = nullptr;
    double* f = nullptr;
    ASSERT_EQ(read.GetCalibData(OXV_API::kConfigMEAmp, &n, &g, &f), 0);
    EXPECT_EQ(n, 65);
    const auto freqs = Take(f, n);
    const auto gains = Take(g, n);
    // Point 10 on the 100 MHz grid is 1 GHz. It is a stored point, so its gain comes back without
    // interpolation and is compared exactly.
    EXPECT_EQ(freqs[10], 1e9);
    EXPECT_EQ(gains[10], BandGain(*b.c.hw, 1e9, 2));
}

TEST(RFPathGainCalibConstant, VersionZeroBlockMarksTheFirstFrequencyPlan) {
    CalBench b;
    auto& gain = b.set.RFPathGain();
    gain.Initialize();
    FillRFPathGain(gain, *b.c.hw);
    ASSERT_EQ(gain.FlashWrite(), 0);
    auto block = *b.Stored(5);
    // The block keeps the layout it was written with and only its version drops to 0, so both
    // versions are read by the same layout.
    PutI32(block, 0, 0);
    b.Store(5, block);
    auto again = Reread(b);
    auto& read = again->RFPathGain();
    read.Initialize();
    ASSERT_EQ(read.FlashRead(), 0);
    EXPECT_TRUE(read.Valid());
    EXPECT_TRUE(read.IsNvHeaderVer0());
    EXPECT_EQ(read.VersionRead(), 0);
    EXPECT_NEAR(read.Gain_dB(OXV_API::kConfigThrough, 1e9), BandGain(*b.c.hw, 1e9, 1), 1e-9);
    // Version 2 is refused; only the version read and the flag change.
    PutI32(block, 0, 2);
    b.Store(5, block);
    EXPECT_EQ(read.FlashRead(), 3307);
    // Still valid because of the earlier version 0 read, whose data stays in use. The flag follows
    // the version just seen, so it can change while the data does not.
    EXPECT_TRUE(read.Valid());
    EXPECT_FALSE(read.IsNvHeaderVer0());
}

TEST(RFPathGainCalibConstant, ConfigurationsAndDefaultGains) {
    CalBench b;
    auto& gain = b.set.RFPathGain();
    gain.Initialize();
    struct Map {
        bool atten, preamp, me;
        ConfigType config;
    };
    // The last two rows are switch combinations without a configuration: the preamp without the ME
    // amp, and the attenuator together with the ME amp. Both map to kConfigNone.
    const Map maps[] = {{true, false, false, OXV_API::kConfigInputAtten}, {false, false, false, OXV_API::kConfigThrough},
                        {false, false, true, OXV_API::kConfigMEAmp},      {false, true, true, OXV_API::kConfigPreampMEAmp},
                        {false, true, false, OXV_API::kConfigNone},       {true, false, true, OXV_API::kConfigNone}};
    for (const Map& m : maps) EXPECT_EQ(gain.MapConfig(m.atten, m.preamp, m.me), m.config);
    bool a = false, p = false, me = false;
    EXPECT_EQ(gain.MapConfig(OXV_API::kConfigPreampMEAmp, a, p, me), 0);
    EXPECT_TRUE(!a && p && me);
    EXPECT_EQ(gain.MapConfig(OXV_API::kConfigNone, a, p, me), 302);

    // Uncalibrated: the configuration's default gain, plus the first-IF path A step on path 0.
    const auto g = b.c.hw->GetDefaultComponentsGain();
    for (const double f : {1e9, 5e9}) {
        OXV_API::FreqSettingsStruct fs;
        // Works out the settings for the frequency so that the expected gain uses the same
        // first-IF path as the constant. The path A step applies to path 0 and is left out on any
        // other.
        ASSERT_EQ(b.c.hw->GetCenterFreqSettings(f, fs), 0);
        const double pathA = fs.FirstIFPath == 0 ? g.IF1PathAGain : 0.0;
        EXPECT_DOUBLE_EQ(gain.Gain_dB(OXV_API::kConfigInputAtten, f), g.RFPathGain + g.TwentyDbAttenGain + pathA);
        EXPECT_DOUBLE_EQ(gain.Gain_dB(OXV_API::kConfigPreampMEAmp, f), g.RFPathGain + g.MEAmpGain + g.PreampGain + pathA);
        // Preamp without the ME amp is no configuration: the through gain.
        EXPECT_DOUBLE_EQ(gain.Gain_dB(false, true, false, f), g.RFPathGain + pathA);
    }
    float level = 0;
    EXPECT_EQ(gain.GetSignalSourceLevel(OXV_API::kConfigThrough, &level), 0);
    EXPECT_EQ(level, -31.0f);
    EXPECT_EQ(gain.GetSignalSourceLevel(OXV_API::kConfigNone, &level), 302);
    EXPECT_EQ(gain.IF1PathAGain_dB(), g.IF1PathAGain);
}

// ---- IF channel response ----

TEST(IFChanRespCalibConstant, RowsAndTheirTuningRoundTrip) {
    CalBench b;
    auto& resp = b.set.IFChanResp();
    resp.Initialize();
    double rf = 0, start = 0, step = 0, offset = 0;
    std::int32_t points = 0;
    float* data = nullptr;
    bool high = false;
    // Row 0 does not exist before any data is set, and the answer is 3004, no data. Once rows
    // exist, an index past the end gives 302 instead.
    EXPECT_EQ(resp.GetCalibData(0, &rf, &start, &step, &points, &data, &offset, &high), 3004);
    FillIFChanResp(resp);
    OXV_API::FreqSettingsStruct fs;
    ASSERT_EQ(b.c.hw->SetCenterFreq(1.28e9, false, -1.0), 0);
    // Copies the settings the hardware derives for 1.28 GHz. The stored row has to carry the same
    // centre offset and LO1 side, which the caller of SetCalibData never passes in.
    fs = *b.c.hw->GetFreqSettings();
    ASSERT_EQ(resp.FlashWrite(), 0);
    // A 20-byte header, two 40-byte row records and two rows of five floats: 20 + 80 + 40 = 140
    // bytes.
    EXPECT_EQ(b.Stored(6)->size(), 20u + 40u * 2 + 4u * 2 * 5);

    auto again = Reread(b);
    auto& read = again->IFChanResp();
    read.Initialize();
    ASSERT_EQ(read.FlashRead(), 0);
    ASSERT_EQ(read.GetCalibDataByIF1Freq(true, &rf, &start, &step, &points, &data, &offset, &high), 0);
    EXPECT_EQ(Take(data, points), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(rf, 1.28e9);
    EXPECT_EQ(start, 8e6);
    EXPECT_EQ(step, 10e6);
    EXPECT_EQ(offset, fs.CenterFreqOffset);
    EXPECT_EQ(high, fs.LO1HighSide != 0);
    EXPECT_EQ(read.GetCalibData(2, &rf, &start, &step, &points, &data, &offset, &high), 302);
}

TEST(IFChanRespCalibConstant, RejectedRowsDoNotRetune) {
    CalBench b;
    auto& resp = b.set.IFChanResp();
    ASSERT_EQ(resp.InitCalibData(2, 3), 0);
    EXPECT_EQ(resp.InitCalibData(0, 3), 302);
    // Sets the size again after the refused call, so the row checks do not depend on what that
    // call left behind.
    ASSERT_EQ(resp.InitCalibData(2, 3), 0);
    b.c.bench.Clear();
    float row[3] = {};
    EXPECT_EQ(resp.SetCalibData(0, 1e9, -1.0, 1e6, 3, row), 302);
    EXPECT_EQ(resp.SetCalibData(0, 1e9, 1e6, 1e6, 4, row), 302);
    EXPECT_EQ(resp.SetCalibData(2, 1e9, 1e6, 1e6, 3, row), 302);
    EXPECT_EQ(resp.SetCalibData(0, 1e9, 1e6, 1e6, 3, nullptr), 302);
    // Storing a row tunes the instrument, so the arguments have to be checked first. An empty
    // write log after four refusals shows that order, and the accepted row below shows that the
    // log does record tuning.
    EXPECT_TRUE(b.c.bench.Writes().empty());
    EXPECT_EQ(resp.SetCalibData(0, 1e9, 1e6, 1e6, 3, row), 0);
    EXPECT_FALSE(b.c.bench.Writes().empty());
}

// ---- IF channel response normalization ----

// The stored rows run from the last point to the first (factory blocks are made that way and
// the reader turns them round), so a save followed by a read gives back what was saved, through
// a file and through flash, and any number of recall and save cycles leave the block unchanged.
TEST(IFChanRespNormCalibConstant, SaveThenReadGivesBackTheRowsThroughFileAndFlash) {
    const std::vector<float> rows[2] = {{0, 1, 2, 3, 4}, {10, 11, 12, 13, 14}};
    for (const bool flash : {false, true}) {
        SCOPED_TRACE(flash ? "flash" : "file");
        // A new bench for each pass, so the flash pass cannot succeed on something the file pass
        // left behind.
        CalBench b;
        auto& norm = b.set.IFChanRespNorm();
        FillIFChanRespNorm(norm);
        ASSERT_EQ(flash ? norm.FlashWrite() : norm.FileWrite(), 0);
        auto again = Reread(b);
        auto& read = again->IFChanRespNorm();
        ASSERT_EQ(flash ? read.FlashRead() : read.FileRead(), 0);
        for (int r = 0; r < 2; ++r) {
            std::int32_t points = 0;
            double* freqs = nullptr;
            float* data = nullptr;
            double rf = 0, start = 0, step = 0, offset = 0;
            bool high = false;
            OXV_API::FirstIFPathType path = OXV_API::kFirstIFLow;
            ASSERT_EQ(read.GetCalibData(r, &points, &freqs, &data, &rf, &start, &step, &offset, &high, &path), 0);
            EXPECT_EQ(Take(data, points), rows[r]) << "row " << r;
            EXPECT_EQ(Take(freqs, points), (std::vector<double>{-20e6, -10e6, 0.0, 10e6, 20e6}));
            EXPECT_EQ(path, r == 0 ? OXV_API::kFirstIFLow : OXV_API::kFirstIFHigh);
            EXPECT_EQ(rf, r == 0 ? 2.16e9 : 1.28e9);
            EXPECT_EQ(offset, 1.5);
            EXPECT_EQ(high, r == 1);
        }
    }
}

TEST(IFChanRespNormCalibConstant, StoredRowsRunBackwardsAndRecallThenSaveKeepsTheBlock) {
    CalBench b;
    auto& norm = b.set.IFChanRespNorm();
    FillIFChanRespNorm(norm);
    ASSERT_EQ(norm.FlashWrite(), 0);
    const Bytes original = *b.Stored(8);
    // The data follows the 20-byte header and two 40-byte records, so row 0 starts at byte 100 and
    // row 1, five floats later, at byte 120.
    const std::size_t data0 = 20 + 40 * 2;
    ASSERT_EQ(original.size(), data0 + 4 * 10);
    for (int i = 0; i < 5; ++i) {
        // Row 0 was saved as 0 to 4 and is stored as 4 to 0, so its first stored float is 4. Row 1
        // likewise starts with 14.
        EXPECT_EQ(GetF32(original, data0 + 4 * i), static_cast<float>(4 - i)) << i;
        EXPECT_EQ(GetF32(original, data0 + 4 * (5 + i)), static_cast<float>(14 - i)) << i;
    }
    // Compared after each cycle and not just at the end: if only the reader or only the writer
    // turned the rows, the first save would reverse them and the second would put them back.
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto recalled = Reread(b);
        ASSERT_EQ(recalled->IFChanRespNorm().FlashRead(), 0);
        ASSERT_EQ(recalled->IFChanRespNorm().FlashWrite(), 0);
        EXPECT_EQ(*b.Stored(8), original) << "cycle " << cycle;
    }
}

TEST(IFChanRespNormCalibConstant, AlignmentFrequenciesFollowThePlan) {
    CalBench b;
    auto& norm = b.set.IFChanRespNorm();
    EXPECT_EQ(norm.GetCalibSettings().alignFreqRow0, 2.16e9);
    EXPECT_EQ(norm.UsingFreqPlanRev0(true), std::make_pair(1.88e9, 4.2e9));
    EXPECT_EQ(norm.GetCalibSettings().alignFreqRow1, 4.2e9);
    norm.Initialize();
    // Initialize clears the flag but not the frequencies, so the two disagree until
    // UsingFreqPlanRev0 is called again and sets both.
    EXPECT_FALSE(norm.IsUsingFreqPlanRev0());
    EXPECT_EQ(norm.GetCalibSettings().alignFreqRow0, 1.88e9);  // Initialize does not restore them
    EXPECT_EQ(norm.UsingFreqPlanRev0(false), std::make_pair(2.16e9, 1.28e9));

    std::int32_t points = 0;
    double* freqs = nullptr;
    float* data = nullptr;
    EXPECT_EQ(norm.GetCalibData(0, &points, &freqs, &data), 3004);  // nothing valid yet
    DSPL::VecReal32 wrong(4);
    EXPECT_EQ(norm.SetCalibData(0, wrong, 1e9, 0, 1, 0, false), 302);
    // Row 2 gives 302 although nothing is valid yet, so the index is checked before the data.
    EXPECT_EQ(norm.GetCalibData(2, &points, &freqs, &data), 302);
}

// ---- reference oscillator ----

TEST(RefOscCalibConstant, FormatFollowsTheModel) {
    // Board 3 writes the version 0 block of eight bytes, while board 7 writes version 1, which
    // adds the temperature as a double.
    for (const std::uint8_t board : {3, 7}) {
        SCOPED_TRACE(int(board));
        CalBench b(board);
        auto& osc = b.set.RefOsc();
        osc.Initialize();
        std::uint32_t dac = 0;
        EXPECT_EQ(osc.GetDacSetting(&dac), 0);
        EXPECT_EQ(dac, static_cast<std::uint32_t>(b.c.hw->GetHwLimits()->RefOscDacDefault));
        double t = 0;
        EXPECT_EQ(osc.GetTemperature(&t), 3004);
        // A version-0 block is read on both models.
        b.Store(1, LE().i32(0).i32(700).b);
        ASSERT_EQ(osc.FlashRead(), 0);
        EXPECT_EQ(osc.GetDacSetting(&dac), 0);
        EXPECT_EQ(dac, 700u);
        EXPECT_EQ(osc.GetTemperature(&t), 3004);
        ASSERT_EQ(osc.FlashWrite(), 0);
        const Bytes stored = *b.Stored(1);
        if (board == 7) {
            // A version 0 block brings no temperature, so the version 1 block written from it
            // carries 0.0 in that field.
            EXPECT_EQ(stored, LE().i32(1).i32(700).f64(0.0).b);
        } else {
            EXPECT_EQ(stored, LE().i32(0).i32(700).b);
        }
        ASSERT_EQ(osc.SetTemperature(31.25), 0);
        ASSERT_EQ(osc.FlashWrite(), 0);
        // On board 3 the temperature just set has no place in the format, and the block stays at
        // eight bytes.
        EXPECT_EQ(b.Stored(1)->size(), board == 7 ? 16u : 8u);
    }
}

TEST(RefOscCalibConstant, DacValueNeedsAPlausibleBoardTemperature) {
    constexpr std::uint32_t kTempSelect = 1u << 8;  // the board's temperature sensor
    CalBench b;
    auto& osc = b.set.RefOsc();
    osc.Initialize();
    OXV_API::iDAC* dac = b.c.bench.rf->getDAC();
    ASSERT_NE(dac, nullptr);
    auto setTemperature = [&](std::uint32_t high, std::uint32_t low) {
        b.c.bench.unit->With([&](oxv_emu::DeviceModel& m) {
            // The register at 0x0200 holds whole degrees and the one at 0x0100 the fraction in
            // 1/256 degree. 0x64 and 0x80 therefore give 100 + 128/256 = 100.5.
            m.SetSpiReadback(kTempSelect, 0x0100, low);
            m.SetSpiReadback(kTempSelect, 0x0200, high);
        });
    };
    auto temperatureReads = [&] {
        int n = 0;
        // Each attempt reads the whole-degree register once, so counting that word on the sensor's
        // select line counts the attempts.
        for (std::uint32_t w : b.c.Spi(kTempSelect)) n += w == 0x0200;
        return n;
    };
    // 100.5 degrees: read ten times, then refused; the hardware DAC is not touched.
    setTemperature(0x64, 0x80);
    const unsigned before = dac->GetDAC();
    b.c.bench.Clear();
    EXPECT_EQ(osc.SetDacSetting(700), 3004);
    EXPECT_EQ(temperatureReads(), RefOscCalibConstant::kTemperatureTries);
    EXPECT_FALSE(osc.Valid());
    EXPECT_EQ(dac->GetDAC(), before);
    // Exactly 100 degrees is accepted: stored, valid, written.
    setTemperature(0x64, 0x00);
    EXPECT_EQ(osc.SetDacSetting(701), 0);
    EXPECT_TRUE(osc.Valid());
    EXPECT_EQ(dac->GetDAC(), 701u);
    double t = 0;
    EXPECT_EQ(osc.GetTemperature(&t), 0);
    EXPECT_EQ(t, 100.0);
}

TEST(RFPathGainCalibConstant, SyntheticDefaultDataFallsHalfADecibelPerGigahertz) {
    CalBench b;
    auto& gain = b.set.RFPathGain();
    gain.Initialize();
    const double f = 3.05e9;
    // Has to be read before DefaultData, which makes the constant valid and so replaces the
    // nominal answer.
    const double nominal = gain.Gain_dB(OXV_API::kConfigMEAmp, f);
    gain.DefaultData();
    EXPECT_TRUE(gain.Valid());
    // At 3.05 GHz the drop is 0.5 * 3.05 = 1.525 dB. The frequency lies between two grid points,
    // so the check covers the interpolation as well.
    EXPECT_NEAR(gain.Gain_dB(OXV_API::kConfigMEAmp, f), nominal - 0.5 * f / 1e9, 1e-6);
    ASSERT_FALSE(gain.BandTable().empty());
    EXPECT_EQ(gain.BandTable().front().StartFreq, 0.0);
    EXPECT_EQ(gain.BandTable().front().LFPath, 0);
}
