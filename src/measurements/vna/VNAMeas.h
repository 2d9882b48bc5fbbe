#pragma once

// The one-port VNA of the larger series: user calibrations (open, short, load over a
// frequency list), repeated reflection sweeps corrected with the factory or a user
// calibration, and the distance-to-fault trace of every sweep.
//
// Lifecycle: idle -> InitCalibData -> RunCalibration (worker measures one standard) -> idle;
// idle -> InitMeas -> RunMeasurement (worker sweeps until stopped) -> StopMeasurement -> idle.
// Without a bound device (the compact series) every operation that would reach the
// instrument answers 9901.
//
// Threads: the caller's threads call the operations; one worker thread at a time runs a
// calibration or a measurement and calls the callbacks. `_controlMutex` serialises the
// operations that start, stop or set up the worker; they stop and join the worker before they
// touch the state it uses, so the worker reads that state without a lock while it runs. A
// callback (on the worker) that calls StopMeasurement or CancelCalibration only sets stop and
// returns: it never joins its own thread nor takes `_controlMutex`; other operations that
// take `_controlMutex` answer 3004 on the worker. Callback pointers are atomics. Lock order:
// `_controlMutex`, then the distance-to-fault setup's mutex, then the calibration registry's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "gpmeas/vna/OnePortCorrection.h"
#include "measurements/vna/DistanceToFault.h"
#include "measurements/vna/VNAOnePortCalData.h"
#include "measurements/vna/VnaTypes.h"
#include "oxv/Vna.h"

namespace OXV_API {

class cVNACalibration;

class VNAMeas {
public:
    using CalibrationStatusCallback = void (*)(ReturnStatus, unsigned short, float);
    using CalibrationCompleteCallback = void (*)();
    using MeasurementFrequencyCallback = void (*)(ReturnStatus, unsigned short, float, unsigned int, double*, double*,
                                                  double*);
    using MeasurementDistanceCallback = void (*)(ReturnStatus, unsigned int, double*, double*, double*);
    using MeasurementCompleteCallback = void (*)(bool);

    static constexpr std::uint16_t kWrongResultFlag = 0x20;
    static constexpr std::uint16_t kErrorFlags = 0x0C3F;
    static constexpr double kCalDeltaTempLimitC = 5.0;
    static constexpr double kNominalImpedance = 50.0;
    // How long a stop waits by default for the frequency in progress before it cancels the
    // acquisition.
    static constexpr std::chrono::milliseconds kStopGrace{2000};

    VNAMeas();
    ~VNAMeas();
    VNAMeas(const VNAMeas&) = delete;
    VNAMeas& operator=(const VNAMeas&) = delete;

    // Binds the device services (null: no device, the compact series).
    void Initialize(std::unique_ptr<VnaDevicePort> port);
    bool HasDevice() const { return _port != nullptr; }
    // Tests shorten the stop's grace time.
    void SetStopGrace(std::chrono::milliseconds grace) { _stopGrace = grace; }
    void Exit();
    void Disconnect() { Exit(); }
    // Asks the worker to end without waiting (the device object's disconnect, before it stops
    // the swept VNA acquisition the worker may be waiting on).
    void RequestStop() { _stop = true; }

    ReturnStatus RegisterCalibrationStatusCallback(CalibrationStatusCallback cb);
    ReturnStatus RegisterCalibrationCompleteCallback(CalibrationCompleteCallback cb);
    ReturnStatus RegisterMeasurementFrequencyCallback(MeasurementFrequencyCallback cb);
    ReturnStatus RegisterMeasurementDistanceCallback(MeasurementDistanceCallback cb);
    ReturnStatus RegisterMeasurementCompleteCallback(MeasurementCompleteCallback cb);

    double GetCalDeltaTempLimitInC() const { return kCalDeltaTempLimitC; }
    double GetMinFreqStepSize() const;
    double GetVnaFreqResolution() const;
    ReturnStatus GetCalibFreqs(DSPL::VecReal64& frequencies);
    ReturnStatus GetNumAdcSamples(int& samples);
    bool ValidFactoryCal(VNASrcPowerLevel level) const;
    // Whether the factory calibration of `level` is valid; `when` is then the date of its
    // constant file (seconds since the epoch; 0 when the file gave none), else 0.
    bool GetFactoryCalDateTime(VNASrcPowerLevel level, long& when) const;

    ReturnStatus DTFSetup_GetResultsByDistanceReq(double distance, double centre, double vf, double bandwidth,
                                                  VNA_DTFResolution wanted, VNA_DTFResolution* chosen, double* first,
                                                  double* resolution, double* cover, double* start, double* stop,
                                                  int* points, int* modes) const;
    ReturnStatus DTFSetup_GetResultsByBandwidthLimit(double distance, double centre, double vf, double bandwidth,
                                                     VNA_DTFResolution wanted, VNA_DTFResolution* chosen,
                                                     double* first, double* resolution, double* cover, double* start,
                                                     double* stop, int* points, int* modes) const;
    ReturnStatus DTFSetup_GetMinMaxValuesReq(double* minDist, double* maxDist, double* minSpan, double* maxSpan,
                                             double* minCentre, double* maxCentre) const;
    ReturnStatus DTFSetup_SetMinMaxDistValues(double min, double max) const;
    ReturnStatus DTFSetup_SetMinMaxBandwidthValues(double fmin, double fmax) const;

    ReturnStatus InitCalibData(std::uint64_t handle, unsigned standards, VNASweepAcqInfo& request,
                               const VNA_OnePortCal_CalKitInfo& kit);
    ReturnStatus RunCalibration(VNA1P_STDID standard);
    ReturnStatus CancelCalibration() { return StopMeasurement(); }

    ReturnStatus AdjustFrequencyListForHWFreqLimit(VNASweepAcqInfo& request);
    ReturnStatus InitMeas(VNAMsmtCtrlResultStatus& status, VNASweepAcqInfo& request, std::uint64_t handle);
    ReturnStatus RunMeasurement();
    ReturnStatus StopMeasurement();
    // Whether a measurement's worker sweeps (a calibration's worker ends by itself). An
    // operation that drives the instrument itself (the alignment) stops it for its length
    // and starts it again after.
    bool MeasurementRunning() const { return _workerBusy.load() && _measurementWorker.load(); }
    // Waits for a calibration's worker to end (it measures one standard, then ends by itself):
    // an operation that drives the instrument itself (the alignment) runs after it.
    void WaitForCalibrationEnd();

    // Whether a temperature lies more than the limit away from the calibration's (false
    // without a calibration in use).
    bool IsCalTemperatureOutOfRange(double temperature) const;
    // The full-calibration grid over the hardware range (2.5 MHz steps).
    ReturnStatus GetFullCalFrequencies(DSPL::VecReal64& out);
    // Snaps the request's list to the tuning grid in place (count updated).
    ReturnStatus RoundFrequencyListToVnaFreqResolution(VNASweepAcqInfo& request);

private:
    bool OnWorker() const;
    // Sets stop and joins the worker; 3004 on the worker itself.
    ReturnStatus StopAndJoin();
    ReturnStatus StopLocked();
    ReturnStatus GetHwConfiguration(const VNASweepAcqInfo& request, VNA_OnePortCal_HwConfig& config);
    ReturnStatus DetermineMsmtCalibrationStatus(std::uint64_t handle, std::shared_ptr<cVNACalibration>& user);
    ReturnStatus SetMeasCalibDataToFactoryCal(VNASrcPowerLevel level);
    ReturnStatus InitErrorTermsForMeasurement();
    ReturnStatus MeasureRefCoeff(std::uint16_t& flags, double& frequency, double& actual, DSPL::Cplx64& value,
                                 double wanted);
    ReturnStatus MeasureCorrectedRefCoeff(int index, std::uint16_t& flags, double& frequency, double& actual,
                                          DSPL::Cplx64& value);
    void SendMeasurementResult(int& sent, int i, int n, std::uint16_t flags);
    void CalibrationThread();
    void MeasurementThread();
    void EndOfSweep(bool sweepError);

    std::unique_ptr<VnaDevicePort> _port;
    std::mutex _controlMutex;

    VNAOnePortCalData _measCalData;
    VNAOnePortCalData _calInProgress;
    DSPL::VnaOnePortCorrection _correction;
    VNADistanceToFaultDSP _dtfDsp;

    double _lastTemperature = 0.0;
    VNAMsmtCalType _calSource = VNA_MSMT_CAL_NONE;
    std::int32_t _calUsed = 0;
    bool _interpolated = false;
    VNASrcPowerLevel _sourcePowerLevel = VNASrcPowerLevel(0);
    double _firstFreq = 0.0;
    double _lastFreq = 0.0;
    double _ifBandwidth = 0.0;
    std::int32_t _ifSamples = 0;
    VNA_OnePortCal_HwConfig _hwConfig{};
    VNA_OnePortCal_HwConfig _calHwConfig{};
    bool _dtfEnabled = false;
    double _velocityFactor = 1.0;
    double _cableLoss = 0.0;
    VNADTFMsmtWindowType _dtfWindow = VNADTF_WINDOW_RECT;
    DSPL::VecReal64 _measFreqs;
    DSPL::VecReal64 _actualFreqs;
    DSPL::VecCplx64 _values;
    DSPL::VecReal64 _real;
    DSPL::VecReal64 _imag;
    bool _measInitialised = false;

    std::atomic<CalibrationStatusCallback> _calStatusCb{nullptr};
    std::atomic<CalibrationCompleteCallback> _calCompleteCb{nullptr};
    std::atomic<MeasurementFrequencyCallback> _freqCb{nullptr};
    std::atomic<MeasurementDistanceCallback> _distCb{nullptr};
    std::atomic<MeasurementCompleteCallback> _completeCb{nullptr};

    std::uint64_t _userCalHandle = 0;
    VNA1P_STDID _standard = VNA1P_OPEN;
    std::thread _worker;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _workerBusy{false};  // set before the worker starts, cleared as it ends
    std::atomic<bool> _measurementWorker{false};  // the worker is a measurement's (set with _workerBusy)
    std::chrono::milliseconds _stopGrace = kStopGrace;
};

}  // namespace OXV_API
