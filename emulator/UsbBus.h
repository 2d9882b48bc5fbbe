#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/Instrument.h"

namespace oxv_emu {

// The emulated USB bus of the process: the instruments plugged in, in plug order, as the
// libusb stand-in enumerates them. One per process (tests run one per process under CTest,
// and each test unplugs what it plugged).
//
// Threads: any. `_mutex` guards the plugged list and the misuse reports; `_wakeMutex` guards
// the change counter behind the condition variable and the next bus address, and is always
// taken last.
class UsbBus {
public:
    static UsbBus& Instance();

    std::shared_ptr<Instrument> Plug(InstrumentDescription description);
    // Plugs an instrument in again after Unplug, as after a power cycle.
    void Plug(const std::shared_ptr<Instrument>& instrument);
    void Unplug(const std::shared_ptr<Instrument>& instrument);
    void UnplugAll();
    // Present instruments, in plug order.
    std::vector<std::shared_ptr<Instrument>> Present() const;

    // Misuse of the libusb API seen by the stand-in (a transfer freed while in flight, a
    // handle closed with transfers pending, ...): reported here instead of crashing, so a
    // test can assert there was none.
    void ReportMisuse(std::string text);
    std::vector<std::string> Misuse() const;
    void ClearMisuse();

    // Wake-ups for the stand-in's event handling: every change it may be waiting for (a
    // submission, a cancellation, a run starting, a device leaving) calls Notify.
    std::uint64_t Generation() const;
    void Notify();
    void WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

    std::uint8_t NextAddress();

private:
    UsbBus() = default;

    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Instrument>> _plugged;
    std::vector<std::string> _misuse;

    mutable std::mutex _wakeMutex;
    std::uint8_t _nextAddress = 1;
    std::condition_variable _wake;
    std::uint64_t _generation = 0;
};

}  // namespace oxv_emu
