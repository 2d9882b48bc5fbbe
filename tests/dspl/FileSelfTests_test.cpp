// The exported self tests of the bit vector, the vector average and the two capture readers,
// run in a private working directory with the reader captures generated where their relative
// paths lead.

#include <gtest/gtest.h>

#include <filesystem>

#include "CaptureFixtures.h"
#include "dspl/files/IQTReader.h"
#include "dspl/files/KIQReader.h"
#include "dspl/infra/BitVector.h"
#include "dspl/math/VectorAverage.h"
#include "support/SelfTest.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class FileSelfTest : public testing::Test {
protected:
    oxv_test::TempDir m_dir;
    fs::path m_work = oxv_test::PlaceSelfTestCaptures(m_dir.path());
    oxv_test::ScopedWorkingDir m_cwd{m_work};
};

}  // namespace

TEST_F(FileSelfTest, BitVectorLeavesNoScratchFile) {
    OXV_EXPECT_SELF_TEST_CASES(DSPL::BitVector::UnitTest, 10);
    EXPECT_FALSE(fs::exists(m_work / "BitVectTest.txt"));
}

TEST_F(FileSelfTest, VectorAverageTwiceGivesTheSameVerdictsAndNoScratchFile) {
    for (int run = 0; run < 2; ++run) {
        OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::UnitTest, 6);
        EXPECT_FALSE(fs::exists(m_work / "VectorAverageTestFile.bin"));
    }
}

TEST_F(FileSelfTest, VectorAverageCaseFunctionsRecordOneCaseEach) {
    OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::SimpleAverageTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::ClearAndSameSizeTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::ClearAndDifferentSizeTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::SimpleReCalcTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::PartialReCalcTest, 1);
    OXV_EXPECT_SELF_TEST_CASES(DSPL::VectorAverage::OneAverage801Test, 1);
}

TEST_F(FileSelfTest, IQTReader) { OXV_EXPECT_SELF_TEST_CASES(DSPL::IQTReader::UnitTest, 3); }

TEST_F(FileSelfTest, KIQReader) { OXV_EXPECT_SELF_TEST_CASES(DSPL::KIQReader::UnitTest, 2); }

// Without the capture the reader's constructor fails and nothing is recorded.
TEST_F(FileSelfTest, MissingCapturesEndTheReaderTestsWithoutCases) {
    fs::remove_all(m_dir.path() / "DSP");
    DSPL::UnitTestRecorder recorder;
    EXPECT_EQ(oxv_test::DsplCodeOf([&] { DSPL::IQTReader::UnitTest(recorder); }), DSPL::DSPLErrorCode::ErrorOpeningFile);
    EXPECT_EQ(oxv_test::DsplCodeOf([&] { DSPL::KIQReader::UnitTest(recorder); }), DSPL::DSPLErrorCode::ErrorOpeningFile);
    EXPECT_EQ(recorder.GetNumberOfRecords(), 0);
}
