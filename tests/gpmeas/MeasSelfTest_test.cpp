// The exported self tests of the measurement DSP classes, run under CTest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpmeas/MinimumPhase.h"
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"
#include "gpmeas/source/DigitalSource.h"
#include "gpmeas/analysis/QuasiPeakDetector.h"
#include "gpmeas/vna/CWPhasorEstimator.h"
#include "gpmeas/vna/OnePortCorrection.h"
#include "support/SelfTest.h"

namespace {

// Joins each record's two strings with a slash, in recording order. The callers compare whole
// vectors, so a missing, extra, renamed or reordered case fails the test. A sub-string may itself
// hold a slash, as "H/W info " does, so the joined name is for comparing, not for splitting.
std::vector<std::string> CaseNames(const DSPL::UnitTestRecorder& r) {
    std::vector<std::string> names;
    for (const DSPL::UnitTestRecord& rec : r.GetRecords()) names.push_back(std::string(rec.mainString) + "/" + rec.subString);
    return names;
}

// The recorders write their log into the working directory: each test runs in its own.
using MeasSelfTest = oxv_test::SelfTestDir;

}  // namespace

// The self test runs a second time with a local recorder, because the macro is handed only the
// function and leaves no records here to read. Adding or renaming a case in the class means
// updating this list too.
TEST_F(MeasSelfTest, DigitalSource) {
    OXV_EXPECT_SELF_TEST(DSPL::DigitalSource::UnitTest);
    DSPL::UnitTestRecorder r;
    DSPL::DigitalSource::UnitTest(r);
    const std::vector<std::string> want = {
        "DigitalSource/PreChargeTime", "DigitalSource/CheckLen",   "DigitalSource/GetMaxSpanLimit",
        "DigitalSource/Get",           "DigitalSource/Apply",      "DigitalSource/Apply2",
        "DigitalSource/Apply3",        "DigitalSource/Batch Test", "DigitalSource/Batch Freq Shift",
        "DigitalSource/RF Input Test", "DigitalSource/Impulse Test"};
    EXPECT_EQ(CaseNames(r), want);
}

TEST_F(MeasSelfTest, CISPRDetector) {
    OXV_EXPECT_SELF_TEST(DSPL::CISPRDetector::UnitTest);
    DSPL::UnitTestRecorder r;
    DSPL::CISPRDetector::UnitTest(r);
    // The blank at the end of "H/W info " is part of the recorded name and must stay for the
    // comparison to hold.
    const std::vector<std::string> want = {"CISPRDetector/6dB bandwidth", "CISPRDetector/H/W info ",
                                           "CISPRDetector/QP #1", "CISPRDetector/QP #2"};
    EXPECT_EQ(CaseNames(r), want);
}

// Only the outcome is checked here, so case names may change without touching this test.
TEST_F(MeasSelfTest, CWPhasorEstimator) {
    OXV_EXPECT_SELF_TEST(DSPL::CWPhasorEstimator::UnitTest);
}

TEST_F(MeasSelfTest, CWSignalAmplitudeEstimator) {
    OXV_EXPECT_SELF_TEST(DSPL::CWSignalAmplitudeEstimator::UnitTest);
}

TEST_F(MeasSelfTest, MinimumPhase) {
    OXV_EXPECT_SELF_TEST(DSPL::MinimumPhase::UnitTest);
    DSPL::UnitTestRecorder r;
    DSPL::MinimumPhase::UnitTest(r);
    // Both precisions are expected, double before single, again with trailing blanks that count.
    const std::vector<std::string> want = {"MinimumPhase/Apply-Real64 ", "MinimumPhase/Apply-Real32 "};
    EXPECT_EQ(CaseNames(r), want);
}

// The correction's self test records nothing (the unit tests above cover the class).
TEST_F(MeasSelfTest, VnaOnePortCorrectionRecordsNothing) {
    DSPL::UnitTestRecorder r;
    // A true result alone would not show that the recorder stayed empty, so the record count is
    // checked as well.
    EXPECT_TRUE(DSPL::VnaOnePortCorrection::UnitTest(r));
    EXPECT_EQ(r.GetNumberOfRecords(), 0);
}
