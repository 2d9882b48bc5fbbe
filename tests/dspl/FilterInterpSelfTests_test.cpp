// The exported self tests of the filters, the interpolators and the least-squares fit run
// through the recorder: every case must pass and each test must record its documented cases.

#include <gtest/gtest.h>

#include "dspl/filters/FIRFilter.h"
#include "dspl/filters/FirstOrderIIRFilter.h"
#include "dspl/filters/FirstOrderRCLowPass.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Interpolation.h"
#include "dspl/interp/InterpolationFactory.h"
#include "dspl/interp/NearestInterpolation.h"
#include "dspl/interp/Spline.h"
#include "dspl/math/LeastSqrFit.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

namespace {

using FilterInterpSelfTest = oxv_test::SelfTestDir;


}  // namespace

// Runs the self-test function of each filter, interpolation and fit class through a shared macro,
// one test per class, so a failure is reported under the class it belongs to. A last test calls
// the same functions again and pins how many cases each one records. The two checks complement
// each other: a self test that stopped recording some of its cases could still pass the first, but
// not the second.
TEST_F(FilterInterpSelfTest, FIRFilter) { OXV_EXPECT_SELF_TEST(DSPL::FIRFilter::UnitTest); }
TEST_F(FilterInterpSelfTest, FirstOrderIIRFilter) { OXV_EXPECT_SELF_TEST(DSPL::FirstOrderIIRFilter::UnitTest); }
TEST_F(FilterInterpSelfTest, FirstOrderRCLowPass) { OXV_EXPECT_SELF_TEST(DSPL::FirstOrderRCLowPass::UnitTest); }
TEST_F(FilterInterpSelfTest, SFIRFilter) { OXV_EXPECT_SELF_TEST(DSPL::SFIRFilter::UnitTest); }
// These cases also run inside SFIRFilter's self test, so a broken decimating case shows up under
// both names.
TEST_F(FilterInterpSelfTest, SFIRFilterDec) { OXV_EXPECT_SELF_TEST(DSPL::SFIRFilterDec::UnitTest); }
TEST_F(FilterInterpSelfTest, Interpolation) { OXV_EXPECT_SELF_TEST(DSPL::Interpolation::UnitTest); }
TEST_F(FilterInterpSelfTest, NearestInterpolation) { OXV_EXPECT_SELF_TEST(DSPL::NearestInterpolation::UnitTest); }
TEST_F(FilterInterpSelfTest, Spline) { OXV_EXPECT_SELF_TEST(DSPL::Spline::UnitTest); }
TEST_F(FilterInterpSelfTest, CubicHermiteInterpolation) {
    OXV_EXPECT_SELF_TEST(DSPL::CubicHermiteInterpolation::UnitTest);
}
TEST_F(FilterInterpSelfTest, InterpolationFactory) { OXV_EXPECT_SELF_TEST(DSPL::InterpolationFactory::UnitTest); }
TEST_F(FilterInterpSelfTest, LeastSqrFit) { OXV_EXPECT_SELF_TEST(DSPL::LeastSqrFit::UnitTest); }

// The counts are compared exactly, so adding a case to one of these self tests fails here just as
// losing one does, and the number has to be changed together with the self test.
TEST_F(FilterInterpSelfTest, CaseCountsAsDocumented) {
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::FIRFilter::UnitTest), 2);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::FirstOrderIIRFilter::UnitTest), 1);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::FirstOrderRCLowPass::UnitTest), 2);
    // Written as a sum to keep the two sources apart: 14 records, of which 8 are the decimating
    // filter's own. A change to that count must be made here and in the next check.
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::SFIRFilter::UnitTest), 6 + 8);  // runs the decimating test too
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::SFIRFilterDec::UnitTest), 8);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::Interpolation::UnitTest), 1);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::NearestInterpolation::UnitTest), 1);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::Spline::UnitTest), 1);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::CubicHermiteInterpolation::UnitTest), 4);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::InterpolationFactory::UnitTest), 1);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::LeastSqrFit::UnitTest), 3);
}
