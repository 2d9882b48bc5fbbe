#pragma once

#include <cstdint>
#include <ctime>

namespace OXV_API {

class cConsumerCore;

// What the producer needs of the device object that owns it: the consumer core it shares
// with the consumers, and the reference time that maps calendar time to device time stamps
// (for the time trigger). The device object implements it; tests use a small stand-in.
// Called on the producer thread (ConsumerCore, GetTimestampFromTime) and on the caller's
// thread that arms the time trigger (GetCurrentTime, GetTimestampFromTime).
class ProducerHost {
public:
    virtual cConsumerCore& ConsumerCore() = 0;
    // Device time stamp (112e6 ticks per second) of a calendar instant.
    virtual std::uint64_t GetTimestampFromTime(std::time_t seconds, std::uint64_t nanoseconds) = 0;
    // The current reference time.
    virtual void GetCurrentTime(std::time_t* seconds, std::uint64_t* nanoseconds) = 0;

    // File replay (the file frame source): the client's position callback (null when none),
    // read on the source's position thread; and the end of the replay, signalled once on the
    // producer thread. A host without playback ignores both.
    using PlaybackPositionCallback = void (*)(int percent);
    virtual PlaybackPositionCallback GetPlaybackPositionCallback() { return nullptr; }
    virtual void SignalPlaybackCompleted() {}

protected:
    ~ProducerHost() = default;
};

}  // namespace OXV_API
