/*
 * Simulates the instrument behind the MeasurementDevice interface without hardware. Each override
 * goes through Do, which counts and logs the call, then either returns an injected status or runs
 * the operation's body. The setters store their values, and GetIQHeader and GetIQData read them
 * back through CurrentCentre and CurrentBandwidth. FinishedIQData moves on to the next acquisition
 * and step, so the header and data of one acquisition must be read before it. The mutex covers
 * only the failures, counts and log.
 */
#pragma once

// A device for the measurement-manager tests: IQ records of complex tones placed by their RF
// frequency about the current tuning (the stepped list's step while one is configured, else
// the trace's own acquisition while one is set, else the caller's centre), at the
// IQ sample rate the bandwidth gives (1.4 x bandwidth, the instrument's ratio), with header
// flags and time stamps per acquisition. Any operation can be made to fail, and the data wait
// can be held so that a test sees a measurement in progress. Every call is logged in order with
// the thread that made it.

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "measurements/MeasurementDevice.h"
#include "measurements/swept/IQSwept.h"

namespace meas_test {

using namespace OXV_API;

struct DoubleTone {
    double hz;
    double dBm;  // into 50 ohm
};

class MeasurementDeviceDouble : public MeasurementDevice {
public:
    // ---- test controls (any thread) ----
    void Fail(const std::string& op, ReturnStatus status) {
        // The name must equal the string the override passes to Do. The failure stays in force for
        // each later call until ClearFailures.
        std::lock_guard lock(_mutex);
        _failures[op] = status;
    }
    void ClearFailures() {
        std::lock_guard lock(_mutex);
        _failures.clear();
    }
    void HoldData(bool hold) { _hold = hold; }
    int Calls(const std::string& op) {
        std::lock_guard lock(_mutex);
        // Indexing creates a zero entry for an operation not called yet, so the answer is then 0.
        return _calls[op];
    }
    struct Call {
        std::string op;
        std::thread::id thread;
    };
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // logging.
    std::vector<Call> Log() {
        std::lock_guard lock(_mutex);
        return _log;
    }
    // Read by GetIQData without a lock, so change it only while no acquisition is running. The
    // default tone lies 100 kHz above the default centre.
    std::vector<DoubleTone> tones{{1.0001e9, -20.0}};
    // Lets a test spin until a measurement has really reached its data wait.
    std::atomic<int> waitsInHold{0};

    // ---- MeasurementDevice ----
    ReturnStatus SetCenterFreqUser(double hz) override {
        return Do("SetCenterFreqUser", [&] { _centre = hz; });
    }
    // Stores the same value as SetCenterFreqUser; the two calls differ only in the name logged.
    ReturnStatus SetCenterFreqInternal(double hz) override {
        return Do("SetCenterFreqInternal", [&] { _centre = hz; });
    }
    ReturnStatus GetCenterFreq(double* hz) override {
        return Do("GetCenterFreq", [&] { *hz = _centre.load(); });
    }
    ReturnStatus SetIQBandwidth(double hz) override { return Do("SetIQBandwidth", [&] { _bandwidth = hz; }); }
    ReturnStatus GetIQBandwidth(double* hz) override { return Do("GetIQBandwidth", [&] { *hz = _bandwidth; }); }
    ReturnStatus SetIQRecordLength(std::int64_t n) override { return Do("SetIQRecordLength", [&] { _length = n; }); }
    ReturnStatus GetIQRecordLength(std::int64_t* n) override { return Do("GetIQRecordLength", [&] { *n = _length; }); }
    ReturnStatus SetTraceAcquisition(double centre, double bandwidth, std::int64_t length, bool* changed) override {
        return Do("SetTraceAcquisition", [&] {
            // Compared before the new values are stored. The first call after EndTraceAcquisition
            // counts as a change even with equal values, because _traced is false then.
            const bool differs = !_traced || _traceCentre != centre || _traceBandwidth != bandwidth ||
                                 _traceLength != length;
            if (changed != nullptr) *changed = differs;
            _traceCentre = centre;
            _traceBandwidth = bandwidth;
            _traceLength = length;
            _traced = true;
        });
    }
    // There is no status to return, but an injected failure still keeps the body from running and
    // leaves the trace's acquisition set.
    void EndTraceAcquisition() override {
        (void)Do("EndTraceAcquisition", [&] { _traced = false; });
    }
    ReturnStatus Run(RunStartMode) override { return Do("Run", [&] { _running = true; }); }
    ReturnStatus Stop() override { return Do("Stop", [&] { _running = false; }); }
    ReturnStatus WaitForIQDataReady(int timeoutMs, bool* ready) override {
        return Do("WaitForIQDataReady", [&] {
            if (_hold) {
                ++waitsInHold;
                // Sleeping at most 20 ms per call returns control to the caller soon, even under a
                // long timeout, so a release of the hold or a stop can be noticed.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
                *ready = false;
                return;
            }
            *ready = _running.load();
        });
    }
    ReturnStatus GetIQHeader(IQHeader* header) override {
        return Do("GetIQHeader", [&] {
            *header = IQHeader{};
            header->centerFrequency = CurrentCentre();
            header->iqBandwidth = CurrentBandwidth();
            // One bit per acquisition: numbers 0, 1 and 2 give flags 1, 2 and 4, and number 16
            // starts again at bit 0. A test can tell from the combined flags which steps went into
            // a trace.
            header->acqFlags = static_cast<std::uint16_t>(1u << (_acquisitions % 16));
            header->timestamp = 1000 + _acquisitions;
        });
    }
    ReturnStatus GetIQData(DSPL::VecCplx32& record, int length) override {
        return Do("GetIQData", [&] {
            record.Resize(length);
            const double rate = 1.4 * CurrentBandwidth();
            for (int i = 0; i < length; ++i) record[i] = DSPL::Cplx32{0.0f, 0.0f};
            for (const DoubleTone& t : tones) {
                // Tone offset in cycles per sample. At 40 MHz bandwidth the rate is 56 MHz, so a
                // tone 100 kHz above the centre gives about 0.0018.
                const double f = (t.hz - CurrentCentre()) / rate;
                // A tone at or beyond half the sample rate would alias into the record at a wrong
                // frequency, so it is left out.
                if (std::abs(f) >= 0.5) continue;
                // Peak voltage of a sine into 50 ohm, from P = A^2 / (2 * 50). For -20 dBm, P is
                // 1e-5 W and the amplitude about 0.0316 V.
                const double amplitude = std::sqrt(2 * 50 * std::pow(10.0, (t.dBm - 30) / 10));
                for (int i = 0; i < length; ++i) {
                    const double phase = 2 * std::numbers::pi * f * i;
                    record[i].re += static_cast<float>(amplitude * std::cos(phase));
                    record[i].im += static_cast<float>(amplitude * std::sin(phase));
                }
            }
        });
    }
    ReturnStatus FinishedIQData() override {
        return Do("FinishedIQData", [&] {
            ++_acquisitions;
            // Wraps at the end of the list, so three steps run 0, 1, 2, 0.
            if (_stepping) _step = (_step + 1) % _steps.size();
        });
    }
    ReturnStatus GetMinCenterFreq(double* hz) override { return Do("GetMinCenterFreq", [&] { *hz = 9e3; }); }
    ReturnStatus GetMaxCenterFreq(double* hz) override { return Do("GetMaxCenterFreq", [&] { *hz = 6.2e9; }); }
    ReturnStatus GetMaxSpan(double* hz) override { return Do("GetMaxSpan", [&] { *hz = 40e6; }); }
    ReturnStatus GetMaxIQSampleRate(double* rate) override { return Do("GetMaxIQSampleRate", [&] { *rate = 56e6; }); }
    ReturnStatus SweptIQSetConfig(bool enable, sAutoSteppingInfo* info) override {
        return Do("SweptIQSetConfig", [&] {
            // Enabling with a null info counts as disabling. The frequencies are copied, so the
            // list need not outlive the call; it must hold at least one entry, since the current
            // step indexes it.
            _stepping = enable && info != nullptr;
            _steps.clear();
            if (_stepping) _steps.assign(info->frequencies, info->frequencies + info->count);
            _step = 0;
        });
    }
    ReturnStatus SweptIQGetSweepMode(SweptIQMode& mode) override { return Do("SweptIQGetSweepMode", [&] { mode = 0; }); }

    bool Stepping() const { return _stepping; }
    std::size_t StepCount() const { return _steps.size(); }
    double DeviceCentre() const { return _centre; }
    double DeviceBandwidth() const { return _bandwidth; }
    std::int64_t DeviceLength() const { return _length; }
    bool Traced() const { return _traced; }
    double TraceBandwidth() const { return _traceBandwidth; }

private:
    double CurrentCentre() const {
        return _stepping ? _steps[_step] : _traced ? _traceCentre.load() : _centre.load();
    }
    // The stepped list carries frequencies only, so the bandwidth comes from the trace or the
    // caller even while stepping.
    double CurrentBandwidth() const { return _traced ? _traceBandwidth.load() : _bandwidth.load(); }

    // A failing operation is still counted and logged, but its body does not run and its outputs
    // stay untouched. The lock is released before the body, so a held data wait does not block
    // other threads' calls or the test controls.
    template <typename Op>
    ReturnStatus Do(const std::string& name, Op&& op) {
        {
            std::lock_guard lock(_mutex);
            ++_calls[name];
            _log.push_back({name, std::this_thread::get_id()});
            const auto it = _failures.find(name);
            if (it != _failures.end()) return it->second;
        }
        op();
        return 0;
    }

    std::mutex _mutex;
    std::map<std::string, ReturnStatus> _failures;
    std::map<std::string, int> _calls;
    std::vector<Call> _log;
    std::atomic<bool> _hold{false};
    std::atomic<double> _centre{1e9};
    std::atomic<double> _bandwidth{40e6};
    std::atomic<std::int64_t> _length{1024};
    std::atomic<bool> _running{false};
    std::atomic<bool> _traced{false};
    std::atomic<double> _traceCentre{0.0};
    std::atomic<double> _traceBandwidth{0.0};
    std::atomic<std::int64_t> _traceLength{0};
    // stepping state: written by the manager's thread or a caller while the thread is idle
    std::atomic<bool> _stepping{false};
    std::vector<double> _steps;
    std::size_t _step = 0;
    // Not reset by a new configuration, so time stamps keep rising from one sweep to the next.
    std::uint64_t _acquisitions = 0;
};

}  // namespace meas_test
