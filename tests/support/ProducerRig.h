#pragma once

// Pieces for running the producer outside a device object: a host that supplies the consumer
// core and a plain reference time, and a consumer that counts and checks the frames it gets.
// Header-only, shared by the acquisition tests and the producer benchmark.

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <mutex>
#include <vector>

#include "acquisition/ConsumerCore.h"
#include "acquisition/Consumer.h"
#include "acquisition/DataFrame.h"
#include "acquisition/ProducerHost.h"
#include "support/HangGuard.h"

namespace oxv_test {

// Reference time: device time stamp 0 at calendar second kEpoch, 112e6 ticks per second.
class TestProducerHost : public OXV_API::ProducerHost {
public:
    static constexpr std::time_t kEpoch = 1'700'000'000;

    OXV_API::cConsumerCore& ConsumerCore() override { return core; }
    std::uint64_t GetTimestampFromTime(std::time_t seconds, std::uint64_t nanoseconds) override {
        return static_cast<std::uint64_t>(seconds - kEpoch) * 112'000'000ull + nanoseconds * 112 / 1000;
    }
    void GetCurrentTime(std::time_t* seconds, std::uint64_t* nanoseconds) override {
        *seconds = now;
        *nanoseconds = 0;
    }

    OXV_API::cConsumerCore core;
    std::time_t now = kEpoch + 10;
};

// Takes every frame (or `limit` frames, then reports data ready), checks that frame counters
// and time stamps follow on, and keeps the footers when asked.
class CountingConsumer : public OXV_API::Consumer {
public:
    explicit CountingConsumer(OXV_API::cConsumerCore& core, int requested = 1, bool keepFooters = false)
        : Consumer(core), _keep(keepFooters) {
        SetDataFramesRequested(requested);
    }

    void CopyFrame(std::uint8_t* frame) override {
        const std::uint32_t counter = OXV_API::Footer::FrameCounter(frame);
        const std::uint64_t ts = OXV_API::Footer::Timestamp(frame);
        const std::uint64_t n = frames.load(std::memory_order_relaxed);
        if (n > 0) {
            if (counter != lastCounter + 1) counterBreaks.fetch_add(1, std::memory_order_relaxed);
            if (ts != lastTimestamp + OXV_API::kSamplesPerFrame) timestampBreaks.fetch_add(1, std::memory_order_relaxed);
        }
        // frames lost before the first one received are no loss to this consumer
        if (n > 0 && (OXV_API::Footer::Flags(frame) & OXV_API::FooterFlag::kDiscontinuity)) {
            discontinuities.fetch_add(1, std::memory_order_relaxed);
        }
        lastCounter = counter;
        lastTimestamp = ts;
        if (_keep) {
            std::lock_guard lock(_mutex);
            footers.push_back(OXV_API::Footer::Read(frame));
        }
        frames.store(n + 1, std::memory_order_release);
        if (limit > 0 && n + 1 >= limit) SetOutDataReady(true);
    }
    void ClearBuffer(bool) override { clears.fetch_add(1); }
    bool IsActive() override { return active.load(); }

    // Waits (bounded) until `count` frames arrived; returns whether they did.
    bool WaitForFrames(std::uint64_t count, std::chrono::milliseconds limitTime = oxv_test::kHangGuard) {
        const auto end = std::chrono::steady_clock::now() + limitTime;
        while (frames.load() < count && GetErrorCode() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return frames.load() >= count;
    }
    bool WaitForError(std::chrono::milliseconds limitTime = oxv_test::kHangGuard) {
        const auto end = std::chrono::steady_clock::now() + limitTime;
        while (GetErrorCode() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return GetErrorCode() != 0;
    }
    std::vector<OXV_API::DataFrameFooter> Footers() {
        std::lock_guard lock(_mutex);
        return footers;
    }

    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> counterBreaks{0};
    std::atomic<std::uint64_t> timestampBreaks{0};
    std::atomic<std::uint64_t> discontinuities{0};
    std::atomic<int> clears{0};
    std::atomic<bool> active{true};
    std::uint64_t limit = 0;  // set before the run

private:
    std::uint32_t lastCounter = 0;     // producer thread only
    std::uint64_t lastTimestamp = 0;   // producer thread only
    bool _keep;
    std::mutex _mutex;
    std::vector<OXV_API::DataFrameFooter> footers;  // guarded by _mutex
};

}  // namespace oxv_test
