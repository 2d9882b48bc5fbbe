// The disk-backed moving average against a plain in-memory mean of the last N vectors, its
// scratch file's life, and recovery after the file is damaged under it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <random>

#include "CaptureFixtures.h"
#include "dspl/math/VectorAverage.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using DSPL::DSPLErrorCode;
using DSPL::VecReal32;
using DSPL::VectorAverage;
using oxv_test::DsplCodeOf;

VecReal32 Constant(int len, float value) {
    VecReal32 v;
    v.Set(value, len);
    return v;
}

class VectorAverageTest : public testing::Test {
protected:
    oxv_test::TempDir m_dir;

    fs::path Scratch() const { return m_dir.path() / "ring.bin"; }
};

TEST_F(VectorAverageTest, MeansOfAConstantSequenceAndTheScratchFileLife) {
    VecReal32 mean;
    {
        VectorAverage avg(2, Scratch().c_str());
        EXPECT_FALSE(fs::exists(Scratch()));
        EXPECT_FALSE(avg.Get(mean));
        ASSERT_EQ(mean.GetSize(), 1);
        EXPECT_EQ(mean[0], 0.0f);

        avg.Add(Constant(5, 1));
        EXPECT_FALSE(avg.Get(mean));
        EXPECT_EQ(mean[4], 1.0f);
        avg.Add(Constant(5, 2));
        EXPECT_TRUE(avg.Get(mean));
        EXPECT_FLOAT_EQ(mean[0], 1.5f);
        avg.Add(Constant(5, 3));
        EXPECT_TRUE(avg.Get(mean));
        EXPECT_FLOAT_EQ(mean[4], 2.5f);
        EXPECT_EQ(fs::file_size(Scratch()), 4u * 5 * 3);
        EXPECT_EQ(fs::status(Scratch()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_FALSE(fs::exists(Scratch()));
}

// Block of random vectors: every Get equals the mean of the last min(count, N) vectors, and
// ReCalc from the ring gives the same result.
TEST_F(VectorAverageTest, AgreesWithAPlainMovingMean) {
    for (int n : {1, 2, 5}) {
        VectorAverage avg(n, Scratch().c_str());
        std::mt19937 rng(7 + n);
        std::uniform_real_distribution<float> dist(-10, 10);
        std::deque<VecReal32> window;
        for (int step = 0; step < 13; ++step) {
            VecReal32 v(17);
            for (int i = 0; i < 17; ++i) v[i] = dist(rng);
            ASSERT_TRUE(avg.Add(v));
            window.push_back(v);
            if (static_cast<int>(window.size()) > n) window.pop_front();
            VecReal32 mean;
            EXPECT_EQ(avg.Get(mean), static_cast<int>(window.size()) == n);
            EXPECT_EQ(avg.IsCountReached(), static_cast<int>(window.size()) == n);
            for (int i = 0; i < 17; ++i) {
                double sum = 0;
                for (const VecReal32& w : window) sum += w[i];
                EXPECT_NEAR(mean[i], sum / window.size(), 1e-4) << n << " " << step << " " << i;
            }
            if (step % 4 == 3) {
                avg.ReCalc();
                VecReal32 again;
                avg.Get(again);
                EXPECT_TRUE(again.IsEqual(mean, 1e-5f)) << n << " " << step;
            }
        }
    }
}

TEST_F(VectorAverageTest, LengthChangesAndClear) {
    VectorAverage avg(3, Scratch().c_str());
    VecReal32 mean;
    avg.Clear();  // no ring yet: nothing to do
    EXPECT_FALSE(fs::exists(Scratch()));
    EXPECT_FALSE(avg.Add(VecReal32()));
    EXPECT_FALSE(fs::exists(Scratch()));

    ASSERT_TRUE(avg.Add(Constant(4, 2)));
    EXPECT_FALSE(avg.Add(Constant(6, 9)));  // window not empty
    avg.Get(mean);
    EXPECT_EQ(mean.GetSize(), 4);
    EXPECT_EQ(mean[0], 2.0f);

    avg.Clear();
    EXPECT_FALSE(avg.Get(mean));
    EXPECT_EQ(mean.GetSize(), 4);
    EXPECT_EQ(mean[3], 0.0f);
    ASSERT_TRUE(avg.Add(Constant(4, 8)));  // same length: the ring restarts from this vector
    avg.Get(mean);
    EXPECT_EQ(mean[0], 8.0f);

    avg.Clear();
    ASSERT_TRUE(avg.Add(Constant(6, 1)));  // another length after Clear: a new ring
    EXPECT_EQ(fs::file_size(Scratch()), 4u * 6 * 4);
    avg.Get(mean);
    EXPECT_EQ(mean.GetSize(), 6);
    EXPECT_EQ(mean[5], 1.0f);
}

TEST_F(VectorAverageTest, InitDeletesTheOpenScratchFile) {
    VectorAverage avg(2, Scratch().c_str());
    avg.Add(Constant(3, 1));
    ASSERT_TRUE(fs::exists(Scratch()));
    const fs::path other = m_dir.path() / "other.bin";
    avg.Init(4, other.c_str());
    EXPECT_FALSE(fs::exists(Scratch()));
    VecReal32 mean;
    EXPECT_FALSE(avg.Get(mean));
    avg.Add(Constant(3, 6));
    EXPECT_EQ(fs::file_size(other), 4u * 3 * 5);
}

// A scratch name that leads elsewhere is refused and the target is left alone.
TEST_F(VectorAverageTest, NeverOpensThroughALinkOrANonRegularFile) {
    const fs::path target = m_dir.path() / "precious.txt";
    oxv_test::WriteBytes(target, oxv_test::Bytes{'k', 'e', 'e', 'p'});
    fs::create_symlink(target, Scratch());
    VectorAverage avg(2, Scratch().c_str());
    EXPECT_EQ(DsplCodeOf([&] { avg.Add(Constant(3, 1)); }), DSPLErrorCode::ErrorOpeningFile);
    EXPECT_EQ(fs::file_size(target), 4u);
    EXPECT_TRUE(fs::is_symlink(Scratch()));

    const fs::path fifo = m_dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    VectorAverage onFifo(2, fifo.c_str());
    EXPECT_EQ(DsplCodeOf([&] { onFifo.Add(Constant(3, 1)); }), DSPLErrorCode::ErrorOpeningFile);
    EXPECT_TRUE(fs::is_fifo(fifo));

    VectorAverage noDir(2, (m_dir.path() / "no/dir/x").c_str());
    EXPECT_EQ(DsplCodeOf([&] { noDir.Add(Constant(3, 1)); }), DSPLErrorCode::ErrorOpeningFile);
    // After a failed open the next Add tries again.
    fs::create_directories(m_dir.path() / "no/dir");
    EXPECT_TRUE(noDir.Add(Constant(3, 1)));
}

// The ring is cut short behind the object's back: the update fails, the window empties, and
// the next Add starts a fresh ring, so no mean is built from lost vectors.
TEST_F(VectorAverageTest, DamagedRingEmptiesTheWindowAndRecovers) {
    VectorAverage avg(2, Scratch().c_str());
    ASSERT_TRUE(avg.Add(Constant(5, 1)));
    fs::resize_file(Scratch(), 0);
    EXPECT_EQ(DsplCodeOf([&] { avg.Add(Constant(5, 2)); }), DSPLErrorCode::ErrorReadingFile);
    VecReal32 mean;
    EXPECT_FALSE(avg.Get(mean));
    EXPECT_EQ(mean[0], 0.0f);
    EXPECT_FALSE(fs::exists(Scratch()));

    ASSERT_TRUE(avg.Add(Constant(5, 4)));
    ASSERT_TRUE(avg.Add(Constant(5, 6)));
    EXPECT_TRUE(avg.Get(mean));
    EXPECT_FLOAT_EQ(mean[2], 5.0f);

    fs::resize_file(Scratch(), 0);
    EXPECT_EQ(DsplCodeOf([&] { avg.ReCalc(); }), DSPLErrorCode::ErrorReadingFile);
    EXPECT_FALSE(avg.Get(mean));
}

// A cut where the next write lands in the last slot: that write alone would re-extend the file
// and the slot leaving the window would read back as zeros (a mean of 30 where 25 is right).
TEST_F(VectorAverageTest, RingCutBeforeAWriteThatReExtendsItIsAnError) {
    VectorAverage avg(2, Scratch().c_str());
    ASSERT_TRUE(avg.Add(Constant(4, 10)));
    ASSERT_TRUE(avg.Add(Constant(4, 20)));
    fs::resize_file(Scratch(), 0);
    EXPECT_EQ(DsplCodeOf([&] { avg.Add(Constant(4, 30)); }), DSPLErrorCode::ErrorReadingFile);
    VecReal32 mean;
    EXPECT_FALSE(avg.Get(mean));
    EXPECT_FALSE(fs::exists(Scratch()));
}

}  // namespace
