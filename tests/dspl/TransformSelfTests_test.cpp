// The exported self tests of the transforms, windows, spectrum, detector and waveform
// generator run through the recorder: every case must pass, and each test records the cases
// it is documented to record.

#include <gtest/gtest.h>

#include <string>

#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/FFT.h"
#include "dspl/transforms/FT.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

namespace {

// The recorder writes its log into the working directory: keep it out of the build tree.
class TransformSelfTest : public testing::Test {
protected:
    oxv_test::TempDir m_dir;
    oxv_test::ScopedWorkingDir m_cwd{m_dir.path()};
};

// Runs the self test once: every case must pass and `cases` cases must be recorded.
void ExpectCases(const char* name, bool (*selfTest)(DSPL::UnitTestRecorder&), int cases) {
    int recorded = -1;
    oxv_test::ExpectSelfTestPasses(name, [&](DSPL::UnitTestRecorder& r) {
        const bool result = selfTest(r);
        recorded = r.GetNumberOfRecords();
        return result;
    });
    EXPECT_EQ(recorded, cases) << name;
}

#define EXPECT_SELF_TEST_CASES(fn, cases) ExpectCases(#fn, fn, cases)

}  // namespace

TEST_F(TransformSelfTest, FFT) { EXPECT_SELF_TEST_CASES(DSPL::FFT::UnitTest, 6); }
TEST_F(TransformSelfTest, FT) { EXPECT_SELF_TEST_CASES(DSPL::FT::UnitTest, 6); }
TEST_F(TransformSelfTest, ChirpZ) { EXPECT_SELF_TEST_CASES(DSPL::ChirpZ::UnitTest, 2); }

// One timing line per order 6 to 24, each a passed case, named after its figures.
TEST_F(TransformSelfTest, FFTTiming) {
    ExpectCases("DSPL::FFT::UnitTimeTest", static_cast<bool (*)(DSPL::UnitTestRecorder&)>(DSPL::FFT::UnitTimeTest),
                19);
    DSPL::UnitTestRecorder recorder;
    DSPL::FFT::UnitTimeTest(recorder, 3, 5);
    ASSERT_EQ(recorder.GetNumberOfRecords(), 1);
    EXPECT_EQ(std::string(recorder.GetRecords().front().mainString), "FFT");
    EXPECT_EQ(std::string(recorder.GetRecords().front().subString).rfind(" Count=3 Size=32, Elapsed=", 0), 0u);
}
