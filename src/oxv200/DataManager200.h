#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "interfaces/DataManagerProduct.h"

namespace OXV_API {
class RFControlBase;
class cHW;
}  // namespace OXV_API

namespace OXV200_API {

// The larger series' part of the device object: the first LO (read back from its synthesizer,
// set through the hardware model) and the external frequency reference with its lock wait.
// The wait ends successfully once the latched reference-clock flag has stayed clear for
// 200 ms, and gives up when the flag is still set after 5 s.
//
// Threads: no lock of its own; the device object calls it on the callers' threads. The lock
// wait sleeps through RF control's synchronized sleep (which sends pending writes first).
class DataManager200 : public OXV_API::DataManagerProduct {
public:
    // How the lock wait tells time and sleeps; tests replace both.
    struct WaitHooks {
        std::function<std::chrono::steady_clock::time_point()> now;  // default: steady clock
        std::function<void(std::uint32_t ms)> sleep;                  // default: RF control's synchronized sleep
    };

    static constexpr std::int64_t kLockTimeoutMs = 4999;  // a set flag after this long fails the wait
    static constexpr std::int64_t kClearForMs = 200;      // the flag must stay clear this long

    DataManager200(OXV_API::RFControlBase& rf, OXV_API::cHW& hw);

    double GetLO1Freq() override;
    void SetLO1Freq(double freq) override;
    void SetLO1Freq(double lo1, double cf, bool flag) override;
    // 3009 when an enabled external reference does not lock; the selection stays as asked.
    ReturnStatus SetExternalRefEnable(bool on) override;
    ReturnStatus GetExternalRefEnable(bool* enabled) override;
    std::int64_t GetLastElapsedExtRefLockTimeMilliseconds() override { return _lastLockMs; }

    void SetWaitHooks(WaitHooks hooks) { _hooks = std::move(hooks); }

private:
    bool waitForRefLock(std::int64_t* elapsedMs);
    std::int64_t ElapsedMs(std::chrono::steady_clock::time_point t0) const;
    void Sleep(std::uint32_t ms);

    OXV_API::RFControlBase& _rf;  // not owned
    OXV_API::cHW& _hw;            // not owned
    bool _extRefEnabled = false;
    bool _firstCall = true;
    std::int64_t _lastLockMs = 0;
    WaitHooks _hooks;
};

}  // namespace OXV200_API
