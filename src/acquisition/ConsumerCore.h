#pragma once

#include <atomic>
#include <cstdint>

namespace OXV_API {

// The small state record that the device object, the frame descriptor, the producer and every
// consumer share (one per device object).
//
// Threads: the producer thread sets `dataSourceMode` at its start and clears `stopRequested`
// before each delivery; caller threads set `stopRequested` (Producer::Disconnect) and
// `currentDescriptorId` (FrameDescriptor::SendToHwAndConsumers, under the descriptor's lock);
// consumers read all of them on the producer thread. Each field is a single atomic word: no
// lock.
class cConsumerCore {
public:
    // Where frames come from.
    enum DataSourceMode : int {
        kLive = 0,            // instrument over USB
        kFileRealTime = 1,    // recorded file replayed in real time
        kFileWithSkip = 2,    // recorded file, not real time, with a skip time
        kFilePaced = 3,       // recorded file, not real time, paced by the consumers
    };

    cConsumerCore() = default;

    // 0 when live, else 1 when real time, else 2 with a skip time, else 3.
    void SetDataSourceMode(bool live, bool realTime, bool skipTimeSet) {
        dataSourceMode = live ? kLive : realTime ? kFileRealTime : skipTimeSet ? kFileWithSkip : kFilePaced;
    }

    // Large consumers allocate their rings at construction instead of their first start.
    std::atomic<bool> allocateBuffersAtConstruction{false};
    std::atomic<int> dataSourceMode{kLive};
    // The producer was told to stop: a consumer waiting inside CopyFrame gives up.
    std::atomic<bool> stopRequested{false};
    // The id no frame carries: after a change whose writes were lost, until a change succeeds.
    static constexpr std::uint16_t kNoFramesDescriptorId = 0;
    // The frame-descriptor id of the settings in force; id-checking consumers take only frames
    // that carry it.
    std::atomic<std::uint16_t> currentDescriptorId{kNoFramesDescriptorId};
};

}  // namespace OXV_API
