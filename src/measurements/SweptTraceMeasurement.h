#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dspl/infra/Vector.h"
#include "dspl/transforms/Detector.h"
#include "dspl/transforms/WindowFactory.h"
#include "measurements/MeasurementBase.h"
#include "oxv/Trace.h"

namespace DSPL {
class SteppedSpectrum;
}

namespace OXV_API {

class MeasurementDevice;

// Span to acquisition span and IQ sample rate: 16 entries, each half the one before.
class SpanSampleRateConversion {
public:
    static constexpr int kEntries = 16;
    void Initialize(double maxSpan, double maxSampleRate);
    // The smallest table span that still covers `span` (entry 0 for a span above the maximum).
    void GetSpanSampleRate(double span, double& acqSpan, double& acqSampleRate) const;
    double GetMaxSpan() const { return _span[0]; }
    double GetMaxSampleRate() const { return _rate[0]; }
    double GetMinSampleRate() const { return _rate[kEntries - 1]; }

private:
    std::array<double, kEntries> _span{};
    std::array<double, kEntries> _rate{};
};

// The software spectrum measurement: swept traces about the caller's centre frequency,
// computed from IQ records by the stepped-spectrum engine. One IQ record per tuning step; a
// plan of several steps is acquired by the device's stepped (swept) IQ acquisition.
//
// Threads: the settings operations, Setup, Reset, GetTrace and GetTraceInfo run on callers'
// threads (the host serialises them); SetupForFirstAcqusition, SetupForNextAcqusition,
// GetAcqSettings, Apply and IsMeasCompleted run on the measurement manager's thread.
// - The plan the thread works on (`_active`: derived settings, a copy of the user settings it
//   was made from, its engine, the working traces) is made, installed and given to the device
//   by a caller only while the thread is idle: Setup runs inside the manager's Run with the
//   thread idle (a Run whose settings changed waits for the trace under way to end), Reset
//   after the manager's stop handshake. The thread reads it from its wake to the trace's end
//   and installs nothing.
// - `_traceMutex` guards the published traces and trace information: Apply publishes a sweep
//   whole when its last step is applied, so a trace read never mixes two sweeps.
// - A plan of several steps is the device's stepped configuration from the trace's first
//   acquisition to its last: the thread reads it at every step, so a caller's change of it
//   waits for the trace's end (MeasurementManager::AtTraceBoundary), and the next trace gives
//   the device its plan again. A trace is never computed with two step plans.
// - `_traceMutex`, `_userMutex` and `_queryMutex` are leaves.
class SpectrumMeas final : public MeasurementBase {
public:
    struct Limits {
        double minCenterFreq = 0.0;
        double maxCenterFreq = 0.0;
        double maxSpan = 0.0;
        double maxAcqSpan = 0.0;
        double minSpan = 0.0;
        double maxIQSampleRate = 0.0;
        int maxTraceLength = 0;
        int minTraceLength = 0;
        double maxRBW = 0.0;
        double minRBW = 0.0;
        double maxVBW = 0.0;
        double minVBW = 0.0;
    };
    struct TraceSetting {
        bool enabled = false;
        int detector = 0;  // SpectrumDetectors
    };
    struct UserSettings {
        bool changed = true;
        bool enabled = false;
        double lastCenterFreq = 1e9;
        double span = 40e6;
        double rbw = 300e3;
        bool vbwEnabled = false;
        double vbw = 300e3;
        int traceLength = 801;
        int window = 0;
        int verticalUnit = 0;
        std::array<TraceSetting, 3> traces{{{true, 0}, {false, 1}, {false, 2}}};
    };
    struct TuningStepStruct {
        double centerFreq = 0.0;
        double iqBandwidth = 0.0;
        std::int64_t recordLength = 0;
    };
    struct InternalSettings {
        double centerFreq = 0.0;
        double actualStartFreq = 0.0;
        double actualStopFreq = 0.0;
        double actualFreqStep = 0.0;
        double actualRBW = 0.0;
        double actualVBW = 0.0;
        int actualNumIQSamples = 0;
        double acqSpan = 0.0;
        double acqSampleRate = 0.0;
        int numTuningSteps = 0;
        std::vector<TuningStepStruct> steps;
        std::vector<int> startIndex{0};
    };

    static constexpr int kMaxRbwReductions = 64;

    SpectrumMeas();
    ~SpectrumMeas();
    SpectrumMeas(const SpectrumMeas&) = delete;
    SpectrumMeas& operator=(const SpectrumMeas&) = delete;

    // The device (not owned; null until bound) and the caller's centre frequency.
    void Bind(MeasurementDevice* device, std::function<double()> userCenterFreq);
    void Initialize(const Limits& limits);

    bool Enable() const {
        std::lock_guard lock(_userMutex);
        return _user.enabled;
    }
    void Enable(bool on);
    void SetDefault();
    ReturnStatus SetSettings(const Spectrum_Settings& settings);
    ReturnStatus GetSettings(Spectrum_Settings* settings);
    ReturnStatus SetTraceType(SpectrumTraces trace, bool enabled, SpectrumDetectors detector);
    ReturnStatus GetTraceType(SpectrumTraces trace, bool* enabled, SpectrumDetectors* detector) const;
    ReturnStatus GetLimits(Spectrum_Limits* limits) const;
    ReturnStatus GetTrace(SpectrumTraces trace, int maxPoints, float* buffer, int* outPoints);
    ReturnStatus GetTraceInfo(Spectrum_TraceInfo* info);

    // ---- MeasurementBase ----
    // Called by the manager's Run while the thread is idle.
    ReturnStatus Setup() override;
    // Whether the settings changed since the active plan was made (the next Setup makes
    // another). Callers' threads only.
    bool PlanChanged() const;
    ReturnStatus Reset() override;
    ReturnStatus SetupForFirstAcqusition() override;
    void SetupForNextAcqusition() override;
    MeasurementAcqSettings GetAcqSettings() override;
    ReturnStatus Apply(IQHeader header, DSPL::VecCplx32& record) override;
    bool IsMeasCompleted() override { return _completed.load(); }

    // ---- helpers (also for tests) ----
    const SpanSampleRateConversion& Conversion() const { return _conversion; }
    void CalcAcqSettings(double span, double& acqSpan, double& acqSampleRate) const {
        _conversion.GetSpanSampleRate(span, acqSpan, acqSampleRate);
    }
    bool ValidateFreqRange(double centre, double span) const;
    static DSPL::WindowType ConvertToDsplWindowType(int window);
    static DSPL::DetectorType ConvertToDsplDetectorType(int detector);
    // The derived settings of the plan the thread works on (valid while it is idle).
    const InternalSettings& ActivePlanForTesting() const;
    int GetNumTuningSteps() const;

private:
    struct Plan;

    double GetCurrentUserCenterFreq() const;
    // Builds `plan` from the user settings about `centre` with `engine`: 0, 302 (a non-finite
    // or non-positive value), 1104, or 3004 when the limits give no usable plan.
    ReturnStatus SetupSteppedSpectrumSettings(bool query, double centre, const UserSettings& user,
                                              InternalSettings& internal, DSPL::SteppedSpectrum& engine) const;
    // Makes `plan` the active one and gives the device its stepped configuration (or drops one
    // that a previous plan left).
    ReturnStatus Adopt(std::unique_ptr<Plan> plan);
    ReturnStatus SetSweptConfig(bool enable, const InternalSettings& internal);
    ReturnStatus StopForFirstAcquisition();
    void ClearResults();

    MeasurementDevice* _device = nullptr;
    std::function<double()> _userCenterFreq;
    std::atomic<bool> _completed{false};
    SpanSampleRateConversion _conversion;
    Limits _limits;
    // The caller's settings: written by control calls (under the caller lock) with `_userMutex`
    // held, read by the getters (any thread) under it; the control calls read them as they are.
    mutable std::mutex _userMutex;
    UserSettings _user;
    // The engine the settings getter derives the frequency axis with, any thread, under
    // `_queryMutex` (taken without `_userMutex`: the getter copies the settings first).
    std::mutex _queryMutex;
    std::unique_ptr<DSPL::SteppedSpectrum> _queryEngine;
    std::unique_ptr<Plan> _active;
    bool _deviceStepping = false;  // the device holds a stepped configuration of ours
    int _currentStep = 0;

    std::mutex _traceMutex;
    std::array<std::vector<float>, 3> _traces;  // published, guarded by _traceMutex
    std::uint64_t _traceTimestamp = 0;       // guarded by _traceMutex
    std::uint16_t _traceStatus = 0;          // guarded by _traceMutex
};

}  // namespace OXV_API
