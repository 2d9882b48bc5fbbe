// The RF path gain temperature normalization: its built-in tables against the worked examples,
// the switches that turn it off, and its stored matrices.

#include <gtest/gtest.h>

#include <memory>

#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv100/Calib100Bench.h"

using namespace cal100test;
using OXV_API::ConfigType;
using OXV100_API::RFPathGainNormCalibConstant;

namespace {

// The line through (x0, y0) and (x1, y1) at x.
double Line(double x0, double y0, double x1, double y1, double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); }

}  // namespace

TEST(RFPathGainNormCalibConstant, CurrentPlanOnTheStandardModel) {
    CalBench b(3);
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    EXPECT_EQ(norm.Gain_dB(1e9, OXV_API::kConfigThrough), 0.0);  // not aligned yet
    norm.SetAlignedTemperature(34.282);  // the reference temperature of the table
    // The table contributes 0 dB at its reference temperature, which leaves just the constant
    // offset.
    EXPECT_DOUBLE_EQ(norm.Gain_dB(1e9, OXV_API::kConfigThrough), -0.1);

    struct Case {
        double freq, t;
        ConfigType config;
        double expected;
    };
    // The first row traced: the slope between the first two points is (1.584 - 3.298) / (16.93 +
    // 3.672), about -0.0832 dB per degree. Going 6.328 degrees below the first point adds about
    // 0.526, giving 3.824, and the offset brings it to 3.724. Extending the end segments has
    // limits: 70 degrees is still extrapolated, while 250 and -101 yield exactly 0, without even
    // the offset.
    const Case cases[] = {
        // Config1Rev1 row 0 (22-700 MHz), below T[0] and above T[4]: the end segments continue.
        {100e6, -10.0, OXV_API::kConfigInputAtten, Line(-3.672, 3.298, 16.93, 1.584, -10.0) - 0.1},
        {100e6, 70.0, OXV_API::kConfigInputAtten, Line(45.85, -1.417, 61.3, -2.971, 70.0) - 0.1},
        {100e6, 16.93, OXV_API::kConfigInputAtten, 1.584 - 0.1},
        // Above 6.22 GHz the last range serves; Config1Rev1 and Config4Rev1 row 13.
        {7e9, 61.3, OXV_API::kConfigInputAtten, -3.766 - 0.1},
        {6e9, -3.672, OXV_API::kConfigPreampMEAmp, 4.317 - 0.1},
        // Outside the table: no correction.
        {10e6, 20.0, OXV_API::kConfigThrough, 0.0},
        {1e9, 20.0, OXV_API::kConfigNone, 0.0},
        {1e9, 250.0, OXV_API::kConfigThrough, 0.0},
        {1e9, -101.0, OXV_API::kConfigThrough, 0.0},
    };
    // One object serves all cases, since each new aligned temperature replaces the previous one
    // without another Initialize.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz, " << c.t << " C, config " << c.config);
        norm.SetAlignedTemperature(c.t);
        EXPECT_NEAR(norm.Gain_dB(c.freq, c.config), c.expected, 1e-12);
    }
    // The -1 for no configuration must be caught before it is used as a row index. Input
    // attenuator and through share index 0, so they cannot have separate calibration rows.
    EXPECT_EQ(RFPathGainNormCalibConstant::MapConfigType2CalibIndex(OXV_API::kConfigNone), -1);
    EXPECT_EQ(RFPathGainNormCalibConstant::MapConfigType2CalibIndex(OXV_API::kConfigInputAtten), 0);
    EXPECT_EQ(RFPathGainNormCalibConstant::MapConfigType2CalibIndex(OXV_API::kConfigThrough), 0);
    EXPECT_EQ(RFPathGainNormCalibConstant::MapConfigType2CalibIndex(OXV_API::kConfigPreampMEAmp), 2);
}

TEST(RFPathGainNormCalibConstant, FirstPlanTablesAndOffset) {
    CalBench b(3);
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    // The plan is chosen after Initialize, because Initialize would switch it back.
    norm.SetUsingFreqPlanRev0(true);
    EXPECT_EQ(norm.GetNumFreqRanges(), 13);
    norm.SetAlignedTemperature(15.5);
    // This plan adds +0.47 dB where the current one adds -0.1, so the table value 1.09 becomes
    // 1.56.
    EXPECT_NEAR(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), 1.09 + 0.47, 1e-12);
    norm.SetAlignedTemperature(58.0);
    EXPECT_NEAR(norm.Gain_dB(6e9, OXV_API::kConfigPreampMEAmp), -3.95 + 0.47, 1e-12);
    // Initialize returns to the current plan and forgets the alignment.
    norm.Initialize();
    EXPECT_FALSE(norm.UsingFreqPlanRev0());
    // Zero here comes from the lost alignment: no temperature has been set since the second
    // Initialize.
    EXPECT_EQ(norm.Gain_dB(6e9, OXV_API::kConfigPreampMEAmp), 0.0);
}

TEST(RFPathGainNormCalibConstant, BModelMeasuresFromTheCalibrationTemperature) {
    CalBench b(7);
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    norm.SetAlignedTemperature(14.91);
    // Without a calibration temperature the offset rule applies (Config1Rev2 row 0).
    EXPECT_NEAR(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), 1.48 - 0.1, 1e-12);
    // Once a calibration temperature is known, the correction is the table value at the aligned
    // temperature minus the one at the calibration temperature, and the constant offset drops out.
    // Equal temperatures cancel exactly, 1.48 - 1.48 = 0, for every configuration.
    ASSERT_EQ(norm.SetCalibTemperature(14.91), 0);
    EXPECT_EQ(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), 0.0);
    EXPECT_EQ(norm.Gain_dB(3e9, OXV_API::kConfigMEAmp), 0.0);
    ASSERT_EQ(norm.SetCalibTemperature(32.24), 0);
    // The full 1.48 remains because the table contributes 0 at 32.24 degrees.
    EXPECT_NEAR(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), 1.48, 1e-12);
}

TEST(RFPathGainNormCalibConstant, ConfigurationFileCanSwitchItOff) {
    CalBench b(3);
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    norm.SetAlignedTemperature(16.93);
    // Kept for an exact comparison later: switching the correction off and on must not disturb the
    // alignment.
    const double on = norm.Gain_dB(100e6, OXV_API::kConfigInputAtten);
    EXPECT_NEAR(on, 1.584 - 0.1, 1e-12);
    b.c.config->Enable(true);
    b.c.WriteConfig("APPLYGAINALIGN 0\n");
    // The file takes effect when it is read, so every rewrite is followed by a read, which returns
    // 1 on success. The normalization object is not touched in between, so it has to consult the
    // configuration on each call.
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    EXPECT_EQ(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), 0.0);
    b.c.WriteConfig("APPLYGAINALIGN 1\n");
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    EXPECT_EQ(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), on);
    // Without a configuration file there is no correction at all.
    b.c.config.reset();
    EXPECT_EQ(norm.Gain_dB(100e6, OXV_API::kConfigInputAtten), 0.0);
}

TEST(RFPathGainNormCalibConstant, CalibrationMatrixRoundTrip) {
    CalBench b(3);
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    const auto& settings = norm.GetCalibSettings();
    // The matrix below has four columns, and a matrix wider than the frequency list is refused.
    ASSERT_GE(settings.numFreqs, 4);
    // Multiples of 0.25 are exact in a float, so the values read back can be compared for
    // equality.
    DSPL::MatReal32 m(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = 0.5f * static_cast<float>(r) - 0.25f * static_cast<float>(c);
    ASSERT_EQ(norm.SetCalibData(m), 0);
    ASSERT_EQ(norm.FlashWrite(), 0);
    // For this 3 by 4 matrix that is 24 + 224 + 48 = 296 bytes, the last term being twelve floats
    // of four bytes.
    EXPECT_EQ(b.Stored(7)->size(), 24u + 56u * 4 + 4u * 3 * 4);

    // A second set of constants on the same data manager, hardware and controller starts without
    // rows, so what it returns after FlashRead comes from storage and not from the first object's
    // memory.
    OXV100_API::CalibrationConstants100 again(*OXV_API::cDataManager::use(), *b.c.hw, b.c.bench.controller);
    auto& read = again.RFPathGainNorm();
    read.Initialize();
    std::int32_t count = 0;
    double* freqs = nullptr;
    float* data = nullptr;
    EXPECT_EQ(read.GetCalibData(0, &count, &freqs, &data), 302);  // no rows yet
    ASSERT_EQ(read.FlashRead(), 0);
    ASSERT_EQ(read.GetCalibData(2, &count, &freqs, &data), 0);
    // The caller owns both arrays. They are wrapped before the next ASSERT, which would otherwise
    // leave the test early and leak them.
    std::unique_ptr<double[]> f(freqs);
    std::unique_ptr<float[]> d(data);
    ASSERT_EQ(count, 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(f[c], settings.freqs[static_cast<std::size_t>(c)]);
        // Row 2 starts at 0.5 * 2 = 1 and falls by 0.25 per column: 1, 0.75, 0.5, 0.25.
        EXPECT_EQ(d[c], 1.0f - 0.25f * static_cast<float>(c));
    }
    // The band centres: one fewer than the hardware model's band rows.
    int rows = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    b.c.hw->GetFreqBandTable(rows, &bands);
    // Band 0 has no calibration frequency, so stored column 0 belongs to band 1.
    EXPECT_EQ(settings.numFreqs, rows - 1);
    EXPECT_EQ(settings.freqs[0], (bands[1].StartFreq + bands[1].EndFreq) / 2);
    DSPL::MatReal32 wide(1, settings.numFreqs + 1);
    EXPECT_EQ(norm.SetCalibData(wide), 302);
}

TEST(RFPathGainNormCalibConstant, WholeMatrixAndTheEarlierCorrectionFromTheStoredMatrices) {
    CalBench b(3);
    auto& norm = b.set.RFPathGainNorm();
    norm.Initialize();
    DSPL::VecReal64 freqs;
    DSPL::MatReal32 data;
    EXPECT_EQ(norm.GetCalibData(freqs, data), 3004);  // nothing stored yet

    constexpr int kRows = 3, kCols = 4;
    // The cells used further down are cal[0][0] = 0, cal[1][2] = 0.5 - 0.5 = 0 and cal[2][3] = 1.0
    // - 0.75 = 0.25.
    DSPL::MatReal32 cal(kRows, kCols);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) cal[r][c] = 0.5f * static_cast<float>(r) - 0.25f * static_cast<float>(c);
    ASSERT_EQ(norm.SetCalibData(cal), 0);
    ASSERT_EQ(norm.GetCalibData(freqs, data), 0);
    ASSERT_EQ(freqs.GetSize(), kCols);
    ASSERT_EQ(data.GetRows(), kRows);
    ASSERT_EQ(data.GetCols(), kCols);
    EXPECT_TRUE(data == cal);
    for (int c = 0; c < kCols; ++c) EXPECT_EQ(freqs[c], norm.GetCalibSettings().freqs[static_cast<std::size_t>(c)]);

    // The stored frequency c is the centre of hardware band c + 1, so a frequency inside band b
    // meets the stored row b - 1: the correction is norm[row][b - 1] - cal[row][b - 1].
    int count = 0;
    OXV_API::RfBandDescriptorType* bands = nullptr;
    b.c.hw->GetFreqBandTable(count, &bands);
    // The cases reach band index kCols + 1 = 5, so at least six rows are needed.
    ASSERT_GT(count, kCols + 1);
    const auto inside = [&](int band) { return (bands[band].StartFreq + bands[band].EndFreq) / 2.0; };
    // Confirms that the hardware model assigns the midpoint to the same band, as the row lookup
    // depends on it.
    ASSERT_EQ(b.c.hw->GetFreqBandIndex(inside(3)), 3);
    EXPECT_EQ(norm.Gain_dB_old(inside(3), OXV_API::kConfigMEAmp), 0.0) << "not aligned";
    // Each cell is 10 + row + 2 * column, for example 10 + 1 + 4 = 15 for row 1, column 2.
    DSPL::MatReal32 n(kRows, kCols);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) n[r][c] = 10.0f + static_cast<float>(r) + 2.0f * static_cast<float>(c);
    ASSERT_EQ(norm.SetNormData(n), 0);
    struct Case {
        double freq;
        ConfigType config;
        double expected;
    };
    const Case cases[] = {
        {inside(3), OXV_API::kConfigMEAmp, 15.0 - 0.0},          // row 1, column 2: 15 - (0.5 - 0.5)
        {inside(1), OXV_API::kConfigThrough, 10.0 - 0.0},        // row 0, column 0
        {inside(4), OXV_API::kConfigPreampMEAmp, 18.0 - 0.25},   // row 2, column 3: 18 - (1.0 - 0.75)
        {inside(0), OXV_API::kConfigThrough, 0.0},               // band 0 has no normalization column
        {inside(kCols + 1), OXV_API::kConfigThrough, 0.0},       // no stored row holds it
        {inside(2), ConfigType(4), 0.0},                         // not a calibrated configuration
    };
    // The stored values are floats, hence a wider tolerance than for the built-in tables.
    for (const Case& c : cases) EXPECT_NEAR(norm.Gain_dB_old(c.freq, c.config), c.expected, 1e-6) << c.freq;

    b.c.config->Enable(true);
    b.c.WriteConfig("APPLYGAINALIGN 0\n");
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    EXPECT_EQ(norm.Gain_dB_old(inside(3), OXV_API::kConfigMEAmp), 0.0);
    // Switched back on first, so that the next zero is caused by Valid(false) alone.
    b.c.WriteConfig("APPLYGAINALIGN 1\n");
    ASSERT_EQ(b.c.config->ReadHwConfigFile(), 1);
    norm.Valid(false);
    EXPECT_EQ(norm.Gain_dB_old(inside(3), OXV_API::kConfigMEAmp), 0.0) << "not usable";
    // An object marked not valid answers like one with nothing stored, although its matrices were
    // set.
    EXPECT_EQ(norm.GetCalibData(freqs, data), 3004);
}
