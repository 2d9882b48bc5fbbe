#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "interfaces/UsbDevice.h"

namespace OXV_API {

// One asynchronous bulk-in transfer into a buffer it owns (allocated and zeroed once).
//
// Threads: the owner's thread (the producer's) begins, waits, finishes and clears; the USB
// device's event thread completes the transfer and touches only the OVERLAPPED block, whose
// shared fields are atomics (UsbDevice.h). Nothing here takes a lock.
class OverlappedIO {
public:
    static constexpr long kLibusbTimeoutMs = 4000;

    OverlappedIO(cUsbDevice& device, tUsbEndpoint endpoint, std::size_t bytes, long waitTimeoutMs);
    virtual ~OverlappedIO();
    OverlappedIO(const OverlappedIO&) = delete;
    OverlappedIO& operator=(const OverlappedIO&) = delete;

    // Submits the buffer; false when the submission failed.
    virtual bool BeginTransfer();
    // Cancels a transfer in flight (once), also one a rescue cleared.
    virtual void AbortTransfer();
    // True once the transfer is no longer in flight (completed, or never started). Waits up to
    // the wait time-out: it polls without sleeping for the first few milliseconds, so a batch
    // that is due is seen at once, then sleeps between polls, so a source without data does
    // not burn a core. Gives up early (false) when `running` is given and clears.
    virtual bool WaitForTransfer(const std::atomic<bool>* running = nullptr);
    // Bytes received (0 unless the completion reported success); never fails.
    virtual bool FinishTransfer(long& length);
    // Forgets the transfer's state (a completion that comes later is recorded harmlessly).
    virtual void ClearTransfer();
    // Submitted and its completion not yet seen (also after ClearTransfer).
    bool InFlight() const;
    virtual double GetSimPathGain() { return 0.0; }

    std::uint8_t* Buffer() { return _buffer.get(); }
    std::size_t BufferBytes() const { return _bytes; }
    const OVERLAPPED& Overlapped() const { return _ov; }
    long WaitTimeoutMs() const { return _waitTimeoutMs; }

private:
    // Waits (sleeping) up to the wait time-out for an in-flight transfer to complete.
    bool WaitUntilCompleted();

    std::unique_ptr<std::uint8_t[]> _buffer;
    std::size_t _bytes;
    UsbTransfer* _transfer = nullptr;
    tUsbEndpoint _endpoint;
    cUsbDevice& _device;
    OVERLAPPED _ov;
    long _waitTimeoutMs;
    bool _submitted = false;  // owner thread only
};

}  // namespace OXV_API
