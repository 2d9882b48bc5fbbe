// The timed byte ring: whole-block writes and reads, waits bounded by time-outs, wrapped copies.

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer2.h"
#include "support/HangGuard.h"

namespace {

using OXV_API::CircularBuffer2;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(CircularBuffer2, FullRingRefusesUntilReadAndOversizeNeverFits) {
    CircularBuffer2<int> ring(4);
    const int four[4] = {1, 2, 3, 4};
    const int five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(ring.Write(four, four + 4, 0), 0);
    EXPECT_EQ(ring.SpaceAvailable(), 0u);
    EXPECT_EQ(ring.Write(five, five + 1, 20), -1);  // no room for one more
    int out[4];
    ASSERT_EQ(ring.Read(out, 1, 0), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(ring.Write(five, five + 1, 0), 0);  // the read made room
    EXPECT_EQ(ring.ElementsInBuffer(), 4u);

    CircularBuffer2<int> empty(4);
    const auto t0 = Clock::now();
    EXPECT_EQ(empty.Write(five, five + 5, 30), -1);  // larger than the capacity: times out
    EXPECT_GE(MsSince(t0), 25);
    EXPECT_EQ(empty.ElementsInBuffer(), 0u);
    EXPECT_EQ(empty.Read(out, 1, 0), -1);  // nothing stored, nothing read
}

TEST(CircularBuffer2, WrappedWritesAndReadsKeepOrder) {
    CircularBuffer2<int> ring(7);  // 8 slots
    std::vector<int> in(100);
    std::iota(in.begin(), in.end(), 0);
    std::vector<int> got;
    // block sizes that wrap at different places, including exactly at the end of the storage
    const int sizes[] = {3, 5, 2, 7, 1, 4, 6, 3, 5, 7, 2};
    std::size_t next = 0;
    for (int n : sizes) {
        if (next + n > in.size()) break;
        ASSERT_EQ(ring.Write(in.data() + next, in.data() + next + n, 0), 0);
        next += n;
        std::vector<int> out(n);
        ASSERT_EQ(ring.Read(out.data(), static_cast<std::uint32_t>(n), 0), 0);
        got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(got, std::vector<int>(in.begin(), in.begin() + static_cast<long>(next)));
    EXPECT_EQ(ring.ElementsInBuffer(), 0u);

    // a write that ends exactly on the storage end leaves head at the start: 8 more fit after
    // a read of the same size
    CircularBuffer2<int> exact(4);  // 5 slots
    ASSERT_EQ(exact.Write(in.data(), in.data() + 5 - 1, 0), 0);
    int tmp[4];
    ASSERT_EQ(exact.Read(tmp, 4, 0), 0);
    ASSERT_EQ(exact.Write(in.data(), in.data() + 1, 0), 0);  // lands on the last slot
    ASSERT_EQ(exact.Write(in.data() + 1, in.data() + 4, 0), 0);  // wraps to the start
    ASSERT_EQ(exact.Read(tmp, 4, 0), 0);
    EXPECT_EQ(std::vector<int>(tmp, tmp + 4), std::vector<int>({0, 1, 2, 3}));
}

TEST(CircularBuffer2, WaitingReaderWakesOnDataAndClearKeepsItWaiting) {
    CircularBuffer2<char> ring(64);
    // woken as soon as enough data arrive, well before its time-out
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const char data[8] = "abcdefg";
        ring.Write(data, data + 8, 0);
    });
    char out[8];
    const auto t0 = Clock::now();
    EXPECT_EQ(ring.Read(out, 8, 2 * oxv_test::kHangGuardMs), 0);
    EXPECT_LT(MsSince(t0), oxv_test::kHangGuardMs);
    EXPECT_STREQ(out, "abcdefg");
    writer.join();

    // Clear while a reader waits: the reader keeps waiting and times out
    const char some[4] = {1, 2, 3, 4};
    ring.Write(some, some + 4, 0);
    std::thread clearer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ring.Clear();
    });
    const auto t1 = Clock::now();
    EXPECT_EQ(ring.Read(out, 8, 120), -1);
    EXPECT_GE(MsSince(t1), 110);
    clearer.join();
    EXPECT_EQ(ring.ElementsInBuffer(), 0u);
}

TEST(CircularBuffer2, WriterAndReaderThreadsMoveEveryByteInOrder) {
    CircularBuffer2<std::uint32_t> ring(1000);
    constexpr std::uint32_t kTotal = 200000;
    std::thread writer([&] {
        std::vector<std::uint32_t> block(37);
        for (std::uint32_t v = 0; v < kTotal;) {
            const std::uint32_t n = std::min<std::uint32_t>(37, kTotal - v);
            for (std::uint32_t i = 0; i < n; ++i) block[i] = v + i;
            ASSERT_EQ(ring.Write(block.data(), block.data() + n, 5000), 0);
            v += n;
        }
    });
    std::vector<std::uint32_t> block(50);
    std::uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kTotal) {
        const std::uint32_t n = std::min<std::uint32_t>(50, kTotal - expected);
        ASSERT_EQ(ring.Read(block.data(), n, 5000), 0);
        for (std::uint32_t i = 0; i < n; ++i) inOrder = inOrder && block[i] == expected + i;
        expected += n;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
}

}  // namespace
