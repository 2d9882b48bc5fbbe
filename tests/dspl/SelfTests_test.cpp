// The exported self tests of the containers run through the recorder: every case must pass and
// each test must record the number of cases it is documented to record.

#include <gtest/gtest.h>

#include "dspl/infra/IntVector.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

namespace {

using ContainerSelfTest = oxv_test::SelfTestDir;


}  // namespace

// Passes the static UnitTest function of each container, of Complex and of VecUtils to the
// self-test helpers. The first group of tests judges the outcome of each function, and a later
// test counts the records the same functions make. Googletest builds a new fixture object for each
// test, so the tests do not depend on their order. A newly added self test needs an entry in both
// places.
TEST_F(ContainerSelfTest, VecReal32) { OXV_EXPECT_SELF_TEST(DSPL::VecReal32::UnitTest); }
TEST_F(ContainerSelfTest, VecCplx32) { OXV_EXPECT_SELF_TEST(DSPL::VecCplx32::UnitTest); }
TEST_F(ContainerSelfTest, VecReal64) { OXV_EXPECT_SELF_TEST(DSPL::VecReal64::UnitTest); }
TEST_F(ContainerSelfTest, VecCplx64) { OXV_EXPECT_SELF_TEST(DSPL::VecCplx64::UnitTest); }
TEST_F(ContainerSelfTest, VecInt16) { OXV_EXPECT_SELF_TEST(DSPL::VecInt16::UnitTest); }
TEST_F(ContainerSelfTest, VecInt32) { OXV_EXPECT_SELF_TEST(DSPL::VecInt32::UnitTest); }
TEST_F(ContainerSelfTest, VecUInt8) { OXV_EXPECT_SELF_TEST(DSPL::VecUInt8::UnitTest); }
TEST_F(ContainerSelfTest, MatReal32) { OXV_EXPECT_SELF_TEST(DSPL::MatReal32::UnitTest); }
TEST_F(ContainerSelfTest, MatReal64) { OXV_EXPECT_SELF_TEST(DSPL::MatReal64::UnitTest); }
TEST_F(ContainerSelfTest, Complex) { OXV_EXPECT_SELF_TEST(DSPL::Complex::UnitTest); }
TEST_F(ContainerSelfTest, VecUtils) { OXV_EXPECT_SELF_TEST(DSPL::VecUtils::UnitTest); }

TEST_F(ContainerSelfTest, CaseCountsAsDocumented) {
    // The numbers are exact, so adding or removing a case inside a UnitTest means changing its
    // number here. The count catches a case that is silently skipped, which a check of the
    // recorded results alone would not notice. Each line is a non-fatal check, so one run reports
    // all the counts that differ.
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecReal32::UnitTest), 23);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecCplx32::UnitTest), 20);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecReal64::UnitTest), 20);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecCplx64::UnitTest), 19);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecInt16::UnitTest), 10);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecInt32::UnitTest), 2);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecUInt8::UnitTest), 1);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::MatReal32::UnitTest), 7);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::MatReal64::UnitTest), 8);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::Complex::UnitTest), 8);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecUtils::UnitTest), 25);
}

// The leak exercises record nothing; under AddressSanitizer a leak in them fails the run.
TEST_F(ContainerSelfTest, LeakExercisesRecordNothing) {
    // A count of 0 only shows that nothing was recorded. It does not say whether memory was
    // released.
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::VecReal32::SimpleLeakTest), 0);
    EXPECT_EQ(oxv_test::SelfTestRecordCount(DSPL::MatReal32::SimpleLeakTest), 0);
}
