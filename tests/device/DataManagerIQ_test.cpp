// The device object's IQ data access over its IQ-block consumer: the data gate, the wait for a
// record, header tuning, the sample rate of the bandwidth and the record-size limit.

#include "device/DataManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <thread>
#include <vector>

#include "acquisition/IQConsumer.h"
#include "dspl/infra/Vector.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;

// Each test gets a fresh device object from cDataManager::create and works on both ends of its IQ
// path. MakeRecord puts frames straight into the device's own IQConsumer, and the test then reads
// them back through the device's getters. No acquisition has to run, so a test decides exactly
// when a record exists and what it holds.
class DataManagerIQTest : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::create();
        device = cDataManager::use();
        consumer = device->getIQConsumer();
        ASSERT_NE(consumer, nullptr);
    }
    void TearDown() override { cDataManager::destroy(); }

    // A complete untriggered record of `frames` frames of a small ramp, as the producer would
    // deliver it.
    void MakeRecord(int frames, std::int64_t iqLength) {
        consumer->SetDataFramesRequested(frames);
        // The ADC length is an exact multiple of the frame size, so the last CopyFrame of the loop
        // completes the record. With 8178 samples per frame, 3 frames give 24534.
        ASSERT_EQ(consumer->SetADcLength(std::int64_t{frames} * kSamplesPerFrame, 0), 0);
        consumer->SetIQLength(iqLength);
        consumer->ClearBuffer(false);
        std::vector<std::uint8_t> f(kDataFrameBytes);
        for (int k = 0; k < frames; ++k) {
            for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
                // The ramp restarts in every frame, which makes frame boundaries visible. Sample
                // 8177, the last of a frame, is 77, and the next frame begins at 0 where a
                // continuous ramp would go on with 78.
                const auto v = static_cast<std::int16_t>(i % 100);
                std::memcpy(f.data() + 2 * i, &v, 2);
            }
            // Counters start at 40 rather than 0, so a header that was never filled cannot pass
            // for a correct one. Eight frames carry 40 to 47.
            Footer::Put32(f.data(), Footer::kFrameCounter, 40u + static_cast<std::uint32_t>(k));
            consumer->CopyFrame(f.data());
        }
        // A fatal assertion in a helper returns from the helper only, and the calling test goes
        // on.
        ASSERT_TRUE(consumer->DataReady());
    }

    // As a member, the emulator is constructed before SetUp creates the device and is destroyed
    // after TearDown has destroyed it.
    oxv_emu::UsbEmulator usb;
    cDataManager* device = nullptr;
    // Borrowed from the device, so it must not be used once TearDown has run.
    IQConsumer* consumer = nullptr;
};

TEST_F(DataManagerIQTest, RecordComesBackWithTheDeviceTuningInItsHeader) {
    ASSERT_EQ(device->SetIQBandwidth(5e6), 0);
    MakeRecord(8, 1000);
    bool ready = false;
    ASSERT_EQ(device->WaitForIQDataReady(0, &ready), 0);
    EXPECT_TRUE(ready);
    DSPL::VecCplx32 iq;
    // Asking for 5000 samples is no error: the read delivers the 1000 set as the IQ length.
    ASSERT_EQ(device->GetIQData(iq, 5000), 0);
    EXPECT_EQ(iq.GetSize(), 1000);
    OXV_API::IQHeader h;
    // GetIQData has already used up the record here, yet its header and acquisition info can still
    // be read.
    ASSERT_EQ(device->GetIQHeader(&h), 0);
    EXPECT_EQ(h.centerFrequency, 1.5e9);
    EXPECT_EQ(h.iqBandwidth, 5e6);
    EXPECT_EQ(h.frameCounter, 40u);
    IQBLK_ACQINFO info{};
    EXPECT_EQ(device->GetIQAcqInfo(&info), 0);
    // read once: the next read has no record
    EXPECT_EQ(device->GetIQData(iq, 10), Status::kDataNotReady);
}

TEST_F(DataManagerIQTest, AdcCapturesCopyOnlyWhatTheLastRecordDelivers) {
    // The ramp holds only 0 to 99, so -7 marks elements that were not written. The third frame of
    // space is there to catch a copy that runs past the two requested.
    std::vector<std::int16_t> raw(3 * kSamplesPerFrame, -7);
    EXPECT_EQ(device->DEBUG_GetADCData(raw.data(), 2), Status::kDataNotReady);
    EXPECT_EQ(raw.front(), -7) << "no record: the output stays as it was";
    EXPECT_EQ(device->DEBUG_GetADCData(nullptr, 2), Status::kParameterError);
    EXPECT_EQ(device->DEBUG_GetADCData(raw.data(), 0), Status::kParameterError);
    // The size is refused before the missing record is noticed, as the status is not
    // kDataNotReady. At 16356 bytes per frame, 2^30 frames would need about 17.6 TB.
    EXPECT_EQ(device->DEBUG_GetADCData(raw.data(), 1 << 30), Status::kMemoryAllocation);

    MakeRecord(3, 0);
    ASSERT_EQ(device->DEBUG_GetADCData(raw.data(), 2), 0);
    for (std::size_t i = 0; i < 2 * kSamplesPerFrame; ++i) {
        ASSERT_EQ(raw[i], static_cast<std::int16_t>((i % kSamplesPerFrame) % 100)) << i;
    }
    EXPECT_EQ(raw[2 * kSamplesPerFrame], -7) << "two frames are 16356 samples";

    MakeRecord(1, 0);
    std::vector<float> samples(kSamplesPerFrame + 10, -1.0F);
    std::uint64_t first = 0;
    // DEBUG_GetADCData counts in frames, this call in samples. 8188 are asked for and 8178 are
    // held, so the call is refused whole instead of delivering a part.
    EXPECT_EQ(device->DEBUG_GetADCSamples(samples.data(), static_cast<int>(samples.size()), &first),
              Status::kParameterError)
        << "more than the record holds";
    EXPECT_EQ(samples[0], -1.0F);
    ASSERT_EQ(device->DEBUG_GetADCSamples(samples.data(), static_cast<int>(kSamplesPerFrame), &first), 0);
    EXPECT_EQ(samples[99], 99.0F);
    EXPECT_EQ(samples[kSamplesPerFrame], -1.0F);
    EXPECT_EQ(device->DEBUG_GetADCSamples(samples.data(), -1, &first), Status::kParameterError);
}

TEST_F(DataManagerIQTest, GettersAnswer303WhileTheGateIsHeldOrADisconnectRuns) {
    MakeRecord(1, 0);
    DSPL::VecCplx32 iq;
    OXV_API::IQHeader h;
    IQBLK_ACQINFO info{};
    bool ready = false;
    auto expectClosed = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(device->GetIQData(iq, 10), Status::kDataNotReady);
        EXPECT_EQ(device->GetIQHeader(&h), Status::kDataNotReady);
        EXPECT_EQ(device->GetIQAcqInfo(&info), Status::kDataNotReady);
        // The timeout is twice the guard checked below, so a call that really waited would fail
        // the time check.
        EXPECT_EQ(device->WaitForIQDataReady(2 * oxv_test::kHangGuardMs, &ready), Status::kDataNotReady);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);  // no waiting
    };
    {
        // another thread inside a getter
        auto held = device->HoldDataGateForTesting();
        // The getters must run on a thread other than the holder's, and the join inside the block
        // keeps the gate held until all of them have answered.
        std::thread other(expectClosed);
        other.join();
        // raw IF samples do not take the gate
        float s[4];
        EXPECT_EQ(device->GetIFSamples(s, 0, 4), 0);
    }
    device->SetDisconnectingForTesting(true);
    expectClosed();
    device->SetDisconnectingForTesting(false);
    // The refused calls did not use up the record, so its header is still there.
    EXPECT_EQ(device->GetIQHeader(&h), 0);
}

// A control call that holds the gate (a stepped-list change) is no second read: each read
// waits its turn behind it and then answers as usual, never 303.
TEST_F(DataManagerIQTest, GettersWaitTheirTurnBehindAControlCallOnTheGate) {
    MakeRecord(1, 0);
    struct Read {
        const char* name;
        std::function<ReturnStatus()> call;
    };
    DSPL::VecCplx32 iq;
    OXV_API::IQHeader h;
    IQBLK_ACQINFO info{};
    bool ready = false;
    // GetIQData stands last because it uses up the single record that all four reads share.
    const std::vector<Read> reads{
        {"WaitForIQDataReady", [&] { return device->WaitForIQDataReady(0, &ready); }},
        {"GetIQHeader", [&] { return device->GetIQHeader(&h); }},
        {"GetIQAcqInfo", [&] { return device->GetIQAcqInfo(&info); }},
        {"GetIQData", [&] { return device->GetIQData(iq, 10); }},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        std::atomic<bool> answered{false};
        // A plain variable is enough because it is read only after the join. `answered` is read
        // while the thread runs and so must be atomic.
        ReturnStatus status = -1;
        // Declared outside the block so that the join comes after the gate is released. Joining
        // while it is held would deadlock, since the read is waiting for it.
        std::thread reader;
        {
            auto held = device->HoldDataGateAsControlForTesting();
            reader = std::thread([&] {
                status = read.call();
                answered.store(true);
            });
            // the read is under way and waits while the control call holds the gate
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // This must not be a fatal assertion: returning here would destroy a joinable thread,
            // which terminates the process.
            EXPECT_FALSE(answered.load()) << "the read did not wait for the control call";
        }
        reader.join();
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(ready);
}

TEST_F(DataManagerIQTest, WaitForDataReportsTheRecordOrTheProducersError) {
    // Starts as true so that the first check proves the call wrote it. A wait that runs out is no
    // error: the status is 0 and only the flag tells that there is no record.
    bool ready = true;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(device->WaitForIQDataReady(0, &ready), 0);
    EXPECT_FALSE(ready);
    EXPECT_EQ(device->WaitForIQDataReady(30, &ready), 0);
    EXPECT_FALSE(ready);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));

    // a record that completes during the wait ends it
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        MakeRecord(1, 0);
    });
    EXPECT_EQ(device->WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), 0);
    late.join();
    EXPECT_TRUE(ready);

    // The finished record is cleared first, so that the error code is what ends the next wait.
    consumer->ClearBuffer(true);
    consumer->SetErrorCode(Status::kAcquisitionTimeout);
    EXPECT_EQ(device->WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), Status::kAcquisitionTimeout);
    EXPECT_FALSE(ready);
    EXPECT_EQ(device->WaitForIQDataReady(0, nullptr), Status::kParameterError);
}

TEST_F(DataManagerIQTest, SampleRateAndMaximumRecordFollowTheBandwidth) {
    struct Case {
        double bandwidth;
        double rate;  // 112 MS/s halved per half-band stage
    };
    // The rates come from 1, 4 and 9 halvings: 112e6 / 2 = 56e6, 112e6 / 16 = 7e6 and 112e6 / 512
    // = 218.75e3.
    for (const Case& c : {Case{40e6, 56e6}, Case{5e6, 7e6}, Case{100e3, 218.75e3}}) {
        ASSERT_EQ(device->SetIQBandwidth(c.bandwidth), 0);
        double rate = 0;
        ASSERT_EQ(device->GetIQSampleRate(&rate), 0);
        EXPECT_DOUBLE_EQ(rate, c.rate) << c.bandwidth;
    }
    ASSERT_EQ(device->SetIQBandwidth(40e6), 0);
    std::uint32_t count = 0;
    ASSERT_EQ(device->GetMaxAcquisitionSamples(&count), 0);
    EXPECT_EQ(count, 126'000'000u);  // 2.25 s at 56 MS/s
    EXPECT_EQ(device->GetMaxAcquisitionSamples(nullptr), Status::kParameterError);
    // a bandwidth no plan can serve is refused and the one in force stays
    EXPECT_EQ(device->SetIQBandwidth(0.0), Status::kParameterError);
    EXPECT_EQ(device->SetIQBandwidth(0.01), Status::kParameterError);
    EXPECT_EQ(device->GetMaxAcquisitionSamples(&count), 0);
    EXPECT_EQ(count, 126'000'000u);
}

TEST(MaxAcquisitionSamples, RoundsToTenHundredOrThousandBySize) {
    struct Case {
        std::int64_t n;
        std::uint32_t count;
    };
    // Rounding goes to the nearest step, so the result can exceed the input: 9 becomes 10 and
    // 99999 becomes 100000, while 1 drops to 0.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{9, 10}, Case{9999, 10000}, Case{10001, 10000},
                          Case{99999, 100000}, Case{100000, 100000}, Case{100999, 101000}, Case{1008000000, 1008000000}}) {
        EXPECT_EQ(cDataManager::RoundMaxAcquisitionSamples(c.n), c.count) << c.n;
    }
}

}  // namespace
