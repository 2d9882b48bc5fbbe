#pragma once

#include <cstdint>

namespace OXV_API {

// Command exchanges that failed on the calling thread so far: every exchange that got no
// reply, a late, foreign or truncated one, or a reply with a failure status counts (the
// controller notes each in xferPacket and in the register reads).
std::uint64_t FailedExchangesOnThisThread();
void NoteFailedExchange();
// Puts the calling thread's count back (ExchangeFailuresAnswered only).
void RestoreFailedExchangesOnThisThread(std::uint64_t count);

// Says whether a command exchange made by this thread failed while the watch lived. A value
// built from several exchanges (a chip read: the writes that select and latch, then the reads)
// is the instrument's answer only when none of them failed; a caller that cannot see each
// result wraps the whole sequence in one watch. Per thread, so another thread's failure (the
// aux monitor's poll) never marks this thread's read.
class ExchangeFailureWatch {
public:
    ExchangeFailureWatch() : _start(FailedExchangesOnThisThread()) {}
    bool Failed() const { return FailedExchangesOnThisThread() != _start; }

private:
    std::uint64_t _start;
};

// A scope whose own status answers for its exchanges (a disconnect releases the unit whatever
// the stops it sends on the way answer): the exchanges that fail inside it are forgotten when
// it ends, so no watch around it counts them. Watches inside it see them as usual.
class ExchangeFailuresAnswered {
public:
    ExchangeFailuresAnswered() : _start(FailedExchangesOnThisThread()) {}
    ~ExchangeFailuresAnswered() { RestoreFailedExchangesOnThisThread(_start); }
    ExchangeFailuresAnswered(const ExchangeFailuresAnswered&) = delete;
    ExchangeFailuresAnswered& operator=(const ExchangeFailuresAnswered&) = delete;

private:
    std::uint64_t _start;
};

}  // namespace OXV_API
