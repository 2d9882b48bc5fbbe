// Soak through the public functions: the emulated compact instrument at its real rate for 10 s,
// IF blocks read with IFSTREAM_GetIFData and IQ at 40 MHz read with IQSTREAM_GetIQData. The C
// layer and the consumers behind it lose nothing: no counter gap that the instrument did not
// flag, every IQ read follows the previous one unless a flagged loss lies between, an overflow
// flag only ever comes with a drop, and without a loss the caller gets the real rate. Losses
// the emulated instrument itself flags under load are counted apart, as in the other soaks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "OXV_API.h"
#include "device/DataManager.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"

namespace {

constexpr auto kDuration = std::chrono::seconds(10);
// The IQ reads that judge the stream. A sanitizer build converts far below the real rate: the
// run goes on past its ten seconds until it has them, up to the hang guard.
constexpr std::uint64_t kEnoughReads = 100;

class CApiStreamSoak : public ::testing::Test {
protected:
    void SetUp() override {
        DEVICE_Disconnect();
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("SOAK010");
        d.pacing = oxv_emu::Pacing::RealTime;
        d.scene.tones.push_back({1.234567e6, 0.3, 0.0});
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
    }
    void TearDown() override { DEVICE_Disconnect(); }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_F(CApiStreamSoak, IFToTheCallerLosesNoFrame) {
    ASSERT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_CLIENT), 0);
    ASSERT_EQ(IFSTREAM_SetEnable(true), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    std::vector<int16_t> samples(IFSTRM_BLOCK_SAMPLES);
    std::uint64_t blocks = 0, unflaggedGaps = 0, flaggedBlocks = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kDuration) {
        IFSTRMDATAINFO info{};
        int count = 0;
        if (IFSTREAM_GetIFData(samples.data(), &count, &info) != 0) continue;
        ASSERT_EQ(count, IFSTRM_BLOCK_SAMPLES);
        ++blocks;
        const bool flagged = (info.acqStatus & IFSTRM_STATUS_FLAGGED_DISCONTINUITY) != 0;
        if (flagged) ++flaggedBlocks;
        if ((info.acqStatus & IFSTRM_STATUS_COUNTER_GAP) != 0 && !flagged) ++unflaggedGaps;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(DEVICE_Stop(), 0);
    ASSERT_EQ(IFSTREAM_SetEnable(false), 0);
    EXPECT_EQ(unflaggedGaps, 0u) << "a gap the instrument did not flag is lost on the host";
    EXPECT_EQ(OXV_API::cDataManager::use()->getFileConsumer()->GetCounters().dropped, 0u);
    EXPECT_GT(blocks, 0u);
    std::printf("IF: %.1f MS/s to the caller, %llu blocks, %llu with instrument-flagged losses\n",
                static_cast<double>(blocks) * IFSTRM_BLOCK_SAMPLES / seconds / 1e6,
                static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(flaggedBlocks));
}

TEST_F(CApiStreamSoak, IQAt40MHzToTheCallerKeepsUp) {
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(40e6), 0);
    double bandwidth = 0, rate = 0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    ASSERT_EQ(rate, 56e6);
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    int size = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
    ASSERT_EQ(IQSTREAM_Start(), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    constexpr std::uint32_t kLoss = IQSTRM_STATUS_XFER_DISCONTINUITY | IQSTRM_STATUS_IBUFFOVFLOW |
                                    IQSTRM_STATUS_OBUFFOVFLOW | IQSTRM_STATUS_GAP_BEFORE | IQSTRM_STATUS_GAP_WITHIN |
                                    IQSTRM_STATUS_FLAGGED_DISCONTINUITY;
    // shortSteps: reads that start before the previous one ended, flagged or not (a loss only
    // moves the stream forward in time)
    std::uint64_t pairs = 0, reads = 0, breaks = 0, unflaggedBreaks = 0, shortSteps = 0, next = 0;
    std::int64_t firstShortStep = 0;
    std::uint32_t statusOr = 0;
    bool previousLoss = false;
    auto start = std::chrono::steady_clock::now();
    const auto goOn = [&] {
        const auto ran = std::chrono::steady_clock::now() - start;
        return ran < kDuration || (reads <= kEnoughReads && ran < oxv_test::kHangGuard);
    };
    while (goOn()) {
        bool ready = false;
        if (IQSTREAM_WaitForIQDataReady(100, &ready) != 0 || !ready) continue;
        int count = 0;
        IQSTRMIQINFO info{};
        ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &count, &info), 0);
        if (count == 0) continue;
        if (reads == 0) start = std::chrono::steady_clock::now();  // the rate counts from the first read
        const bool loss = (info.acqStatus & kLoss) != 0;
        if (reads > 0 && info.timestamp < next && shortSteps++ == 0) {
            firstShortStep = static_cast<std::int64_t>(info.timestamp - next);
        }
        if (reads > 0 && info.timestamp != next) {
            ++breaks;
            if (!loss && !previousLoss) ++unflaggedBreaks;
        }
        ++reads;
        if (reads > 1) pairs += static_cast<std::uint64_t>(count);
        statusOr |= info.acqStatus & 0xFFFFu;
        previousLoss = loss;
        next = info.timestamp + 2u * static_cast<std::uint64_t>(count);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(DEVICE_Stop(), 0);
    OXV_API::IQStreamConsumer& stream = *OXV_API::cDataManager::use()->getIQStreamConsumer();
    const std::uint64_t framesDropped = stream.FramesDropped();
    const std::int64_t blocksDropped = stream.DroppedOutputBlocks();
    ASSERT_EQ(IQSTREAM_Stop(), 0);
    ASSERT_GT(reads, kEnoughReads);
    EXPECT_EQ(unflaggedBreaks, 0u);
    EXPECT_EQ(shortSteps, 0u) << "first read starting early by " << -firstShortStep;
    // a machine too loaded to keep up drops frames or blocks and says so; an overflow flag never
    // appears without a drop. The 75 % warnings are left unjudged: a busy machine that holds the
    // reader back for a moment fills the buffers that far without losing anything.
    if (statusOr & IQSTRM_STATUS_IBUFFOVFLOW) {
        EXPECT_GT(framesDropped, 0u);
    }
    if (statusOr & IQSTRM_STATUS_OBUFFOVFLOW) {
        EXPECT_GT(blocksDropped, 0);
    }
    if (breaks == 0 && framesDropped == 0 && blocksDropped == 0) {
        EXPECT_NEAR(static_cast<double>(pairs) / seconds, 56e6, 0.05 * 56e6) << "the real rate";
    }
    std::printf("IQ 40 MHz: %.2f MS/s to the caller, %llu reads, %llu breaks (all flagged: %s), status bits 0x%04x, "
                "dropped %llu frames %lld blocks\n",
                static_cast<double>(pairs) / seconds / 1e6, static_cast<unsigned long long>(reads),
                static_cast<unsigned long long>(breaks), unflaggedBreaks == 0 ? "yes" : "no", statusOr,
                static_cast<unsigned long long>(framesDropped), static_cast<long long>(blocksDropped));
}

}  // namespace
