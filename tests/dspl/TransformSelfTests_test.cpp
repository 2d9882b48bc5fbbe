// The exported self tests of the transforms, windows, spectrum, detector and waveform
// generator run through the recorder: every case must pass, and each test records the cases
// it is documented to record.

#include <gtest/gtest.h>

#include <string>

#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/FFT.h"
#include "dspl/transforms/FT.h"
#include "dspl/transforms/Detector.h"
#include "dspl/transforms/WindowedPsd.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowCosineSum.h"
#include "dspl/transforms/WindowFactory.h"
#include "dspl/transforms/WindowGauss.h"
#include "dspl/transforms/WindowKaiser.h"
#include "dspl/transforms/WindowTaylor.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

namespace {

using TransformSelfTest = oxv_test::SelfTestDir;

}  // namespace

// The number is how many cases the self test must record, so adding or dropping a case inside a
// UnitTest means changing its figure here as well. An exact count also catches a case that was
// silently skipped, which a check for failures alone would miss.
TEST_F(TransformSelfTest, FFT) { OXV_EXPECT_SELF_TEST_CASES(DSPL::FFT::UnitTest, 6); }
TEST_F(TransformSelfTest, FT) { OXV_EXPECT_SELF_TEST_CASES(DSPL::FT::UnitTest, 6); }
TEST_F(TransformSelfTest, ChirpZ) { OXV_EXPECT_SELF_TEST_CASES(DSPL::ChirpZ::UnitTest, 2); }
TEST_F(TransformSelfTest, BlackmanHarrisWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::BlackmanHarrisWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, FlatTopWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::FlatTopWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, HammingWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::HammingWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, HannWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::HannWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, GaussWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::GaussWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, CISPR3dBWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::CISPR3dBWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, CISPR6dBWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::CISPR6dBWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, KaiserWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::KaiserWindow::UnitTest, 4); }
TEST_F(TransformSelfTest, TaylorWindow) { OXV_EXPECT_SELF_TEST_CASES(DSPL::TaylorWindow::UnitTest, 1); }
TEST_F(TransformSelfTest, Window) { OXV_EXPECT_SELF_TEST_CASES(DSPL::Window::UnitTest, 1); }
TEST_F(TransformSelfTest, WindowFactory) { OXV_EXPECT_SELF_TEST_CASES(DSPL::WindowFactory::UnitTest, 2); }
TEST_F(TransformSelfTest, Spectrum) { OXV_EXPECT_SELF_TEST_CASES(DSPL::Spectrum::UnitTest, 1); }
TEST_F(TransformSelfTest, Detector) { OXV_EXPECT_SELF_TEST_CASES(DSPL::Detector::UnitTest, 7); }

// One timing line per order 6 to 24, each a passed case, named after its figures.
TEST_F(TransformSelfTest, FFTTiming) {
    // A lambda is passed because UnitTimeTest takes further arguments, as the call below shows,
    // and default arguments are not part of a function pointer's type. Orders 6 to 24 inclusive
    // give 24 - 6 + 1 = 19 records.
    EXPECT_EQ(oxv_test::ExpectSelfTestPasses("DSPL::FFT::UnitTimeTest",
                                             [](DSPL::UnitTestRecorder& r) { return DSPL::FFT::UnitTimeTest(r); }),
              19);
    // A fresh recorder keeps the single record of this call apart from the 19 above.
    DSPL::UnitTestRecorder recorder;
    // Three repetitions at order 5, so the record must name Count=3 and Size=32, which is 2^5.
    DSPL::FFT::UnitTimeTest(recorder, 3, 5);
    ASSERT_EQ(recorder.GetNumberOfRecords(), 1);
    EXPECT_EQ(std::string(recorder.GetRecords().front().mainString), "FFT");
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with". The elapsed time that follows differs from run to run and is left out of the
    // comparison.
    EXPECT_EQ(std::string(recorder.GetRecords().front().subString).rfind(" Count=3 Size=32, Elapsed=", 0), 0u);
}
