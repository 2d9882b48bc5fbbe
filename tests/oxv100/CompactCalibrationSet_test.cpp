// The test support's compact calibration data set: read back by the library's constant set on an
// emulated unit, its total path gain is the emulated hardware's true gain for whatever the
// library tunes and levels to, and the nominal gain stays within the stated tolerance of it.

#include <gtest/gtest.h>

#include <cmath>

#include "emulator/CompactRf.h"
#include "oxv100/Calib100Bench.h"
#include "support/CompactCalibration.h"

namespace {

namespace c = oxv_emu::compact;

class CompactCalibrationSet : public ::testing::Test {
protected:
    // Made before any test plugs its own unit (the emulated bus is shared).
    static void SetUpTestSuite() { (void)oxv_test::CompactCalibrationBlocks(3); }

    void SetUp() override {
        for (const auto& [id, data] : oxv_test::CompactCalibrationBlocks(3)) cal.Store(id, data);
        ASSERT_EQ(cal.set.Initialize(false), 0);
        cal.c.hw->SetCalibConstants(&cal.set);
    }
    void TearDown() override { cal.c.hw->SetCalibConstants(nullptr); }

    // The emulated unit's own gain, from the settings it decoded off the wire.
    double TrueGain(double f) {
        const oxv_emu::CompactRfState s = cal.c.bench.unit->RfState();
        if (s.lfPath) return c::LfPathBaseGainDb(f) + s.lfVgaDb.value_or(-200.0);
        return c::RfPathGainDb(s.switches, s.highFirstIf, f) + c::RfAttenuatorGainDb(s.rfAttenuationDb, f) +
               c::IfVgaGainDb(s.ifVgaDb);
    }

    cal100test::CalBench cal;
};

TEST_F(CompactCalibrationSet, EveryBlockIsReadAndValid) {
    char text[1024] = "x";
    ASSERT_EQ(cal.set.GetCalibConstantFilesErrorString(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(cal.set.RFPathGain().IsNvHeaderVer0());  // the current frequency plan
}

TEST_F(CompactCalibrationSet, CalibratedGainIsTheHardwaresAndNominalIsClose) {
    // a set with every constant at its defaults and nothing read: the nominal gains
    OXV100_API::CalibrationConstants100 uncalibrated(*OXV_API::cDataManager::use(), *cal.c.hw, cal.c.bench.controller);
    uncalibrated.RefOsc().Initialize();
    uncalibrated.RFAtten().Initialize();
    uncalibrated.IFVGA().Initialize();
    uncalibrated.RFPathGain().Initialize();
    uncalibrated.LFPathGain().Initialize();
    for (double f : {10e6, 100e6, 1e9, 1.0001e9, 2.2e9, 3e9, 4.2e9, 5e9, 5.9e9, 6.2e9}) {
        for (double ref : {-50.0, -20.0, 0.0, 10.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << f << " Hz, reference level " << ref);
            ASSERT_EQ(cal.c.hw->SetCenterFreq(f, false, -1.0), 0);
            ASSERT_EQ(cal.c.hw->SetReferenceLevel(ref), 0);
            const double truth = TrueGain(f);
            EXPECT_NEAR(-cal.set.TotalPathGain(), truth, 0.05);
            cal.c.hw->SetCalibConstants(&uncalibrated);
            EXPECT_NEAR(-uncalibrated.TotalPathGain(), truth, oxv_test::kNominalToleranceDb);
            cal.c.hw->SetCalibConstants(&cal.set);
        }
    }
}

}  // namespace
