#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "hw/AuxDataDecoder.h"

namespace OXV_API {

class cUSBControlBase;

// Polls the larger-series instrument for its auxiliary status message and feeds every reply
// to the seven decoders (keys 0-6), whose queues the readers take items from.
//
// Lifecycle: created (idle) -> StartMonitoring -> polling -> StopMonitoring -> idle, queues
// empty; any number of times. The destructor stops.
//
// Threads: StartMonitoring, StopMonitoring and the destructor come from callers' threads
// (exported functions, connect, disconnect) and are serialised by `_lifecycleMutex`, which
// guards `_thread` and `_monitoring`. The polling thread reads `_stop` (atomic) and sleeps
// on `_wake` under `_sleepMutex`, so a stop ends the sleep at once. `_decoders` and
// `_enabledEvents` are fixed after construction. GetAuxData/PurgeAuxData may come from any
// thread (each decoder locks itself). Lock order: `_lifecycleMutex` -> `_sleepMutex`; the
// decoders' locks are leaves; the USB controller's exchange lock is taken by the polling thread
// with no monitor lock held.
class AuxMonitor {
public:
    explicit AuxMonitor(cUSBControlBase* usb, std::chrono::milliseconds pollingPeriod = std::chrono::milliseconds(100));
    virtual ~AuxMonitor();
    AuxMonitor(const AuxMonitor&) = delete;
    AuxMonitor& operator=(const AuxMonitor&) = delete;

    virtual void StartMonitoring();
    virtual void StopMonitoring();
    // Throws std::out_of_range "Auxilliary data not found in system monitor" for an unknown key.
    virtual void PurgeAuxData(AUX_DATA_Event event);
    virtual void PurgeAuxData();
    std::unique_ptr<AuxDataMessage> GetAuxData(AUX_DATA_Event event);

    bool Monitoring() const;
    // The request mask: one bit per enabled event (0x1F by default).
    unsigned short RequestMask() const;

private:
    void Poll();
    AuxDataDecoder& Decoder(AUX_DATA_Event event);

    cUSBControlBase* _usb;
    const std::chrono::milliseconds _pollingPeriod;
    const std::set<AUX_DATA_Event> _enabledEvents{0, 1, 2, 3, 4};
    std::map<AUX_DATA_Event, std::unique_ptr<AuxDataDecoder>> _decoders;

    mutable std::mutex _lifecycleMutex;
    bool _monitoring = false;  // guarded by _lifecycleMutex
    std::thread _thread;       // guarded by _lifecycleMutex

    std::atomic<bool> _stop{false};
    std::mutex _sleepMutex;
    std::condition_variable _wake;
};

}  // namespace OXV_API
