/*
 * Keeps the process-wide list of plugged instruments, collects misuse reports and runs a change
 * counter that waiting threads sleep on. Instruments are attached and detached after the list lock
 * is released, so their own locking never nests inside it. A waiter reads Generation, looks for
 * work, then passes that number to WaitForChange.
 */
#include "emulator/UsbBus.h"

#include <algorithm>

namespace oxv_emu {

UsbBus& UsbBus::Instance() {
    static UsbBus bus;
    return bus;
}

std::shared_ptr<Instrument> UsbBus::Plug(InstrumentDescription description) {
    auto instrument = std::make_shared<Instrument>(std::move(description));
    Plug(instrument);
    return instrument;
}

void UsbBus::Plug(const std::shared_ptr<Instrument>& instrument) {
    {
        std::lock_guard lock(_mutex);
        // Plugging a listed instrument again adds no second entry, but it is still attached with a
        // new address.
        if (std::find(_plugged.begin(), _plugged.end(), instrument) == _plugged.end()) {
            _plugged.push_back(instrument);
        }
    }
    instrument->Attach(NextAddress());
}

void UsbBus::Unplug(const std::shared_ptr<Instrument>& instrument) {
    {
        std::lock_guard lock(_mutex);
        std::erase(_plugged, instrument);
    }
    instrument->Detach();
}

void UsbBus::UnplugAll() {
    std::vector<std::shared_ptr<Instrument>> all;
    {
        std::lock_guard lock(_mutex);
        all.swap(_plugged);
    }
    for (const auto& instrument : all) instrument->Detach();
}

std::vector<std::shared_ptr<Instrument>> UsbBus::Present() const {
    std::vector<std::shared_ptr<Instrument>> all;
    {
        std::lock_guard lock(_mutex);
        all = _plugged;
    }
    // Runs on the copy, so Present() of each instrument is called without the bus lock.
    std::erase_if(all, [](const auto& instrument) { return !instrument->Present(); });
    return all;
}

void UsbBus::ReportMisuse(std::string text) {
    std::lock_guard lock(_mutex);
    _misuse.push_back(std::move(text));
}

std::vector<std::string> UsbBus::Misuse() const {
    std::lock_guard lock(_mutex);
    return _misuse;
}

void UsbBus::ClearMisuse() {
    std::lock_guard lock(_mutex);
    _misuse.clear();
}

std::uint64_t UsbBus::Generation() const {
    std::lock_guard lock(_wakeMutex);
    return _generation;
}

void UsbBus::Notify() {
    {
        std::lock_guard lock(_wakeMutex);
        ++_generation;
    }
    _wake.notify_all();
}

void UsbBus::WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_wakeMutex);
    // A Notify that came after `seen` was read already satisfies the predicate, so no wake-up is
    // lost.
    _wake.wait_until(lock, deadline, [&] { return _generation != seen; });
}

std::uint8_t UsbBus::NextAddress() {
    std::lock_guard lock(_wakeMutex);
    const std::uint8_t address = _nextAddress;
    // Cycles through 1 to 127, the valid USB device addresses: 126 gives 127, and 127 % 127 + 1
    // gives 1.
    _nextAddress = static_cast<std::uint8_t>(_nextAddress % 127 + 1);
    return address;
}

}  // namespace oxv_emu
