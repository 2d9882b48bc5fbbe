#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/ConsumerCore.h"
#include "acquisition/FileConsumer.h"
#include "acquisition/FrameDescriptor.h"
#include "acquisition/ProducerHost.h"
#include "control/CalibrationBase.h"
#include "control/DataManagerBase.h"
#include "control/DataManagerProduct.h"
#include "control/DataManagerStreamHost.h"
#include "control/DiagnosticsBase.h"
#include "control/HW.h"
#include "control/RFControl.h"
#include "control/StreamingParameters.h"
#include "control/USBController.h"
#include "shared/CachedValue.h"

namespace OXV_API {

class FlashDevice;
class FlashFileSystem;
class Strongbox;
class ExternalCorrectionBase;
class OXVVersionedHeaderFile;

// The one device object of the process. Every exported function that touches an instrument
// reaches it through use() after the CheckConnection gate; product, measurement, consumer and
// driver code hold it as DataManagerBase. It owns the USB controller, RF control, the product
// objects (hardware model, product data manager, calibration, diagnostics), the flash storage
// and the other per-connection objects, and lives from a connect (or playback open) to the
// next disconnect.
//
// Lifecycle:
//   no instance --create()/create(sim, params)--> constructed: USB controller and RF control,
//   no product objects (CheckConnection: 101 until the USB device is open; 0 at once when
//   simulated) --product set-up and connect, or playback open--> connected --Run/Stop any
//   number of times--> Disconnect --destroy()--> no instance.
// A simulated device object made without a recording (SetSimMode) never gets product objects:
// every operation that needs one answers 101 "Not Connected" (see WithProduct).
//
// Threads and locks:
// - The instance pointer is not locked: create and destroy happen only inside the exported
//   connect, disconnect, playback-open and simulation functions, which the host must not call
//   concurrently with other device calls. Any caller thread may enter every other operation.
// - Lock order: device gate (the frame descriptor's lock, the device's hardware-change lock,
//   taken by every operation that hands out a new descriptor id), then RF control's recursive
//   mutex, then the USB controller's exchange lock, then the engines' own locks (producer,
//   consumers, swept controllers, GLQ and audio processing). Never the reverse.
// - `_dataMutex` (timed) keeps the data getters (IQ data, header, acquisition information,
//   readiness waits) from overlapping each other and a disconnect: they try-lock it and answer
//   303 "Data Not Ready" when it is held. `_disconnecting` is written with a full fence by
//   Disconnect and read without a lock by those getters.
// - The settings members (caches, trigger, alignment, swept and sweep state) are written by
//   the callers' threads, which the host serialises; the measurement and sweep threads read
//   them under the frame descriptor's lock.
// - The producer's thread may call only the consumers' data paths and GetPlaybackMode,
//   GetTotalPathGain(false), GetPathDelaySec and getCalibration()->GetCurrentChannelCorrectionDsp
//   (through the consumers); it never calls a command of the USB controller or RF control.
//
// Destruction order: the USB controller first (it stops and joins the producer), then RF
// control, the product objects, the flash storage, calibration and diagnostics. RF control and
// the product objects must therefore not reach the USB controller from their destructors.
class cDataManager final : public DataManagerBase, public ProducerHost {
public:
    // ---- process-wide instance (DataManager.cpp) ----
    // A live device object; asserts that none exists. An allocation failure leaves none.
    static void create();
    // The same with the simulation flag and, when not null, the streaming parameters.
    static void create(bool simulation, const StreamingParameters* parameters);
    // The instance; asserts that one exists (callers pass CheckConnection first).
    static cDataManager* use();
    // Deletes the instance; nothing when there is none.
    static void destroy();
    // 0 when an instance exists and its USB link is connected (a simulated one always is);
    // else 101 "Not Connected".
    static ReturnStatus CheckConnection();

    // Process-wide settings that outlive a device object.
    static int s_connectedDeviceID;   // index of the connected instrument, -1 when none
    static int s_PostLevel;           // power-on self-test level: 0 off, 1 on
    static bool s_AuxDataOnConnect;   // whether connecting starts the aux monitor

    ~cDataManager() override;

    bool USBConnected();
    double GetPathDelaySec() const { return _pathDelaySec; }
    const StreamingParameters& GetStreamingParameters() const { return _streamingParameters; }
    const DeviceSettings& GetDeviceSettings() const { return _deviceSettings; }
    std::int64_t GetIQRecordLength() const { return _iqRecordLength; }
    ReturnStatus GetIQRecordLength(std::int64_t* length);
    // The cached settings as last stored (read-only views for the settings code and tests).
    const CachedValue<double>& CenterFreqCache() const { return _centerFreq; }
    const CachedValue<double>& ReferenceLevelCache() const { return _referenceLevel; }
    const CachedValue<double>& IQBandwidthCache() const { return _iqBandwidth; }

    // Product objects: installed by the product set-up (replacing any earlier ones; the
    // hardware model is handed the calibration constants once both exist).
    void SetProductObjects(std::unique_ptr<cHW> hw, std::unique_ptr<DataManagerProduct> product,
                           std::unique_ptr<CalibrationBase> calibration, std::unique_ptr<DiagnosticsBase> diagnostics);
    bool HasProductObjects() const { return _hw != nullptr; }

    // Per-thread priority hooks: nothing on this platform.
    void InitThreadPriority() {}
    void ParseCommandLine() {}

    // ---- DataManagerBase: identity, status texts, product (DataManagerIdentity.cpp) ----
    const char* GetErrorString(ReturnStatus status) override;
    ReturnStatus RetrievePathToFlashFile(FlashDeviceType device, wchar_t* path, int capacity,
                                         const char* name) override;
    double ReadTemp() override;
    ReturnStatus GetProduct(Product_e& product) override;
    ReturnStatus GetAPIVersion(char* text) override;
    ReturnStatus GetFirmwareVersion(std::uint8_t* major, std::uint8_t* minor) override;
    ReturnStatus GetFPGAVersion(std::uint8_t* major, std::uint8_t* minor) override;
    ReturnStatus GetHWVersion(std::uint8_t* version) override;
    ReturnStatus GetDeviceSerialNumber(std::wstring* serial) override;
    ReturnStatus GetDeviceNomenclature(std::wstring* nomenclature) override;
    ReturnStatus GetDeviceSerialNumber(std::string* serial) override;
    ReturnStatus GetDeviceNomenclature(std::string* nomenclature) override;
    ReturnStatus SetMFCSerialNumber(std::string serial) override;
    bool GetPlaybackMode() const override { return _simulation; }
    VersionTriple GetCurrentStreamingVersion() override;

    // ---- acquisition: run, stop, IQ data (DataManagerAcquisition.cpp) ----
    ReturnStatus SetIQBandwidth(double bandwidth) override;
    ReturnStatus GetIQBandwidth(double* bandwidth) override;
    ReturnStatus SetTriggerMode(TriggerMode mode) override;
    ReturnStatus SetTriggerPositionPercent(double percent) override;
    ReturnStatus SetIQRecordLength(std::int64_t length) override;
    ReturnStatus Run(RunStartMode mode) override;
    ReturnStatus PrepareForRun() override;
    ReturnStatus StartFrameTransfer() override;
    ReturnStatus Stop() override;
    ReturnStatus GetIQHeader(IQHeader* header) override;
    ReturnStatus GetIQAcqInfo(IQBLK_ACQINFO* info) override;
    ReturnStatus GetIQData(DSPL::VecCplx32& data, int length) override;
    ReturnStatus WaitForIQDataReady(int timeoutMs, bool* ready) override;
    ReturnStatus FinishedIQData() override;
    ReturnStatus GetIFSamples(float* out, int start, int length) override;
    ReturnStatus WaitForVNADataReady(int timeoutMs, bool* ready) override;

    // ---- tuning, reference level, signal path (DataManagerSettings.cpp) ----
    double GetTotalPathGain(bool refresh) override;
    ReturnStatus SetCenterFreq(double freq, bool noIQSwap, double digitalIFOverride) override;
    ReturnStatus GetCenterFreq(double* freq) override;
    ReturnStatus SetCenterFreqUser(double freq) override;
    ReturnStatus SetCenterFreqInternal(double freq) override;
    ReturnStatus GetReferenceLevel(double* level) override;
    ReturnStatus SetReferenceLevel(double level) override;
    ReturnStatus GetExternalRefEnable(bool* enabled) override;
    ReturnStatus SetExternalRefEnable(bool enabled) override;
    ReturnStatus GetAdcSamplingFreq(double& freq) const override;
    ReturnStatus SetPreampEnable(bool on) override;
    ReturnStatus GetPreampEnable(bool* on) override;
    ReturnStatus SetInputEnable(bool on) override;
    ReturnStatus GetInputEnable(bool* on) override;
    ReturnStatus GetRFAttenuatorStepSize(float* step) override;
    ReturnStatus GetRFAttenuator(double* dB) override;
    ReturnStatus SetRFAttenuator(double dB) override;
    ReturnStatus GetAutoAttenuationMode(bool* on) override;
    ReturnStatus SetAutoAttenuationMode(bool on) override;
    ReturnStatus GetSignalPathOptimizationMode(SPO_MODE* mode) override;
    ReturnStatus SetSignalPathOptimizationMode(SPO_MODE mode) override;
    ReturnStatus IsOverTemperature(bool* over) override;
    ReturnStatus ResetCachedValues(double centerFreq, double referenceLevel) override;
    void SetBypassRefLevelBeforeRun(bool bypass) override { _bypassRefLevelBeforeRun = bypass; }
    bool GetBypassRefLevelBeforeRun() const override { return _bypassRefLevelBeforeRun; }
    void SetLO1Freq(double freq) const override;
    void SetLO1Freq(double lo1, double rf, bool quick) const override;
    double GetLO1Freq() override;

    // ---- alignment (DataManagerAlignment.cpp) ----
    ReturnStatus RunAlignment() override;
    ReturnStatus IsAligned(bool* aligned) const override;
    ReturnStatus SetLastAlignedTemperature(double celsius) override;
    ReturnStatus SetLastAlignmentStatus(ReturnStatus status) override;
    ReturnStatus SetTimeOfLastAlignment(std::chrono::system_clock::time_point& when) override;

    // ---- tracking generator (DataManagerTrackingGenerator.cpp) ----
    ReturnStatus GetTgBridgeEnable(bool* on) override;
    ReturnStatus SetTgBridgeEnable(bool on) override;
    ReturnStatus SetTgBridgeSelect(TgBridgePath path) override;
    ReturnStatus GetTgBridgeSelect(TgBridgePath* path) override;
    ReturnStatus SetTgFineAttenuatorLevel(double dB) override;
    ReturnStatus GetTgFineAttenuatorLevel(double* dB) override;
    ReturnStatus GetTgEnable(bool* on) override;
    ReturnStatus SetTgEnable(bool on) override;
    ReturnStatus SetTgEnableChangeCallback(void (*callback)()) override;
    ReturnStatus GetTgOutputLevel(double* dBm) override;
    ReturnStatus SetTgOutputLevel(double dBm) override;
    ReturnStatus SetTgOutputLevelInternal(double dBm) override;
    ReturnStatus GetTgFreq(double* freq) override;
    ReturnStatus SetTgFreq(double freq) override;
    ReturnStatus SetTgSweepParams(double start, double stop, std::uint32_t points, std::uint32_t dwellUs) override;
    ReturnStatus TgSweepRun() override;
    ReturnStatus TgSweepStop() override;
    void SetTGCalDataEnabled(bool on) override;
    bool GetTGCalDataEnabled() override;

    // ---- swept IQ and VNA (DataManagerSwept.cpp) ----
    ReturnStatus SweptIQSetConfig(bool enable, sAutoSteppingInfo* info) override;
    ReturnStatus PrepareHwForSweptIQAcquisition(std::unique_ptr<IQMeasurementConfig>& config, std::int64_t& adcSamples,
                                                std::int64_t& preTriggerSamples, bool& changed, double centerFreq,
                                                double iqBandwidth, std::int64_t recordLength,
                                                std::uint16_t frameFlags) override;
    ReturnStatus SweptIQStartAcquisitions(IQControllerAcquisitionConfig& config, int startIndex) override;
    ReturnStatus SweptIQGetNumResultsInQueue(std::uint32_t& count) override;
    ReturnStatus SweptIQCancelAcquisitions() override;
    ReturnStatus SweptIQGetResult(int waitMs) override;
    ReturnStatus SweptIQSetSweepMode(SweptIQMode mode) override;
    ReturnStatus SweptIQGetSweepMode(SweptIQMode& mode) override;
    ReturnStatus SetEnableVnaMode(bool on) override;
    ReturnStatus GetEnableVnaMode(bool* on) override;
    ReturnStatus SetVnaFrequency(double freq, TgBridgePath path) override;
    ReturnStatus AcquireVNAData(std::vector<std::unique_ptr<SweptAcquisitionConfig>>& configs, std::uint16_t firstPause,
                                std::uint16_t stepPause, int frameInfo) override;
    ReturnStatus VNAStartAcquisitions(DSPL::VecReal64& frequencies, int adcSamplesPerPoint,
                                      std::uint16_t initialDelay, VNA_WindowType window) override;
    ReturnStatus VNACancelAcquisitions() override;
    ReturnStatus VNAComputeVnaResult(std::uint16_t& flags, double& freq, double& tgFreq, DSPL::Cplx64& ratio) override;
    ReturnStatus VNAGetNumResultsInQueue(std::uint32_t& count) override;
    ReturnStatus VNAGetMinMaxFreq(double* minFreq, double* maxFreq) override;
    ReturnStatus VNAGetFreqResolution(double* resolution) override;

    // ---- owned objects (DataManager.cpp) ----
    // The asserting getters are for product code, which exists only with its objects.
    cHW& getHW() override;
    const cHW& getHW() const override;
    RFControlBase& getRF() override;
    const RFControlBase& getRF() const override;
    RFControlBase* getRFPtr() override;
    const RFControlBase* getRFPtr() const override;
    CalibrationBase* getCalibration() override { return _calibration.get(); }
    const CalibrationBase* getCalibration() const override { return _calibration.get(); }
    // The pipeline and the measurements supply these; null until they exist.
    IQConsumer* getIQConsumer() override { return nullptr; }
    SweptConsumer* getSweptConsumer() override { return nullptr; }
    MeasurementManager* getMeasurementManager() override { return nullptr; }
    VNAMeas* getVNAMeas() override { return nullptr; }
    const VNAMeas* getConstVNAMeas() const override { return nullptr; }
    cUsbDevice& getUSB() override;
    cUSBController* getUSBController() override { return _usb.get(); }

    // ---- acquisition pipeline ----
    // The state shared with the producer and the consumers, and the frame descriptor that ties
    // frames to the settings in force (its lock is the hardware-change lock of the lock order).
    cConsumerCore& ConsumerCore() override { return _consumerCore; }
    FrameDescriptor& getFrameDescriptor() { return _frameDescriptor; }
    // ProducerHost: the reference time that maps calendar time to device time stamps. Until the
    // reference-time operations set it, it is the system time at construction and stamp 0.
    std::uint64_t GetTimestampFromTime(std::time_t seconds, std::uint64_t nanoseconds) override;
    void GetCurrentTime(std::time_t* seconds, std::uint64_t* nanoseconds) override;
    DiagnosticsBase& getDiagnostics() override;
    DataManagerProduct& getProductDataManager() override;
    AbstractRevisionInfo* getRevisionInfo() override { return _revisionInfo.get(); }

    // ---- IF stream, IF file recording and playback bookkeeping (DataManagerStreaming.cpp) ----
    // Each forwards to the IF stream consumer and returns its status; null outputs give 302.
    ReturnStatus StartStreamADCToDisk();  // 3105 in playback mode
    ReturnStatus StopStreamADCToDisk();
    ReturnStatus SetStreamADCToDiskEnabled(bool enabled);
    ReturnStatus SetStreamADCToDiskPath(const char* path);
    ReturnStatus SetStreamADCToDiskFilenameBase(const char* name);
    ReturnStatus SetStreamADCToDiskFilenameSuffix(int mode);
    ReturnStatus SetStreamADCToDiskMaxTime(std::int64_t milliseconds);
    ReturnStatus SetStreamADCToDiskMode(int mode);
    ReturnStatus SetStreamADCToDiskMaxFileCount(int count);
    ReturnStatus RegisterStreamADCStateChangeCallback(void (*callback)(bool));
    ReturnStatus IFSTREAM_SetOutputConfiguration(IFSOUTDEST destination);
    ReturnStatus GetStreamADCToDiskActive(bool* active);
    ReturnStatus IFSTREAM_GetIFDataBufferSize(int* bytes, int* samples);
    ReturnStatus IFSTREAM_GetIFData(std::int16_t* samples, int* count, IFSTRMDATAINFO* info);
    ReturnStatus IFSTREAM_GetIFFrames(std::uint8_t** data, int* bytes, int* frames);
    ReturnStatus IFSTREAM_GetAcqParameters(double* bandwidth, double* sampleRate, double* ifCenter);
    ReturnStatus IFSTREAM_GetScalingParameters(double* scale, double* ifFrequency);
    ReturnStatus IFSTREAM_GetEQParameters(int* count, float** frequencies, float** amplitudes, float** phases);
    FileConsumer* getFileConsumer() { return _fileConsumer.get(); }

    // Playback: the callbacks the file frame source calls and the replay-completed flag.
    ReturnStatus PLAYBACK_RegisterPositionCallback(void (*callback)(int percent));
    ReturnStatus PLAYBACK_RegisterCompletedCallback(void (*callback)());
    void (*PLAYBACK_GetPositionCallbackFxn())(int);
    void (*PLAYBACK_GetCompletedCallbackFxn())();
    void PLAYBACK_SignalReplayCompleted();
    ReturnStatus PLAYBACK_HasReplayCompleted(bool* completed);

private:
    cDataManager(bool simulation, const StreamingParameters* parameters);

    void UniversalInitializations(const StreamingParameters* parameters);

    // The one way to reach a product object: runs `op` on it, or answers 101 "Not Connected"
    // when the device object has none (a simulated device object without a recording, or
    // before the product set-up).
    template <typename Object, typename Op>
    static ReturnStatus WithProduct(const std::unique_ptr<Object>& object, Op&& op) {
        if (!object) {
            return Status::kNotConnected;
        }
        return op(*object);
    }
    // The same for operations whose result is a value: `fallback` without the object.
    template <typename Object, typename Op, typename Result>
    static Result ProductValue(const std::unique_ptr<Object>& object, Result fallback, Op&& op) {
        return object ? op(*object) : fallback;
    }

    static cDataManager* _dataManager;

    friend class DataManagerStreamHost;

    std::atomic<bool> _replayCompleted{false};
    std::atomic<void (*)(int)> _playbackPositionCallback{nullptr};
    std::atomic<void (*)()> _playbackCompletedCallback{nullptr};
    // Before the USB controller: its producer uses them until it is joined.
    cConsumerCore _consumerCore;
    FrameDescriptor _frameDescriptor{_consumerCore};
    std::mutex _referenceTimeMutex;  // guards the three below (a leaf lock)
    std::time_t _referenceSec = 0;
    std::uint64_t _referenceNsec = 0;
    std::uint64_t _referenceTimestamp = 0;
    std::unique_ptr<cUSBController> _usb;
    std::unique_ptr<RFControl> _rf;
    std::unique_ptr<cHW> _hw;
    std::unique_ptr<DataManagerProduct> _dmProduct;
    std::unique_ptr<DiagnosticsBase> _diagnostics;
    // The acquisition pipeline adds here, in this order: the six consumers (IQ block, IQ
    // stream, GLQ, audio, IF file, swept; registered with the producer in this order), the GLQ
    // and the audio processing.
    std::unique_ptr<CalibrationBase> _calibration;
    // The IF stream consumer and the view of this object its headers fill from (the view
    // first: the consumer uses it until it is gone). Destroyed after the USB controller.
    std::unique_ptr<DataManagerStreamHost> _streamHost;
    std::unique_ptr<FileConsumer> _fileConsumer;
    double _pathDelaySec = 0.0;
    double _totalPathGain = 0.0;
    DeviceSettings _deviceSettings;
    bool _preampEnable = false;
    bool _inputEnable = true;
    SPO_MODE _spoMode = 0;
    bool _refLevelPending = false;
    bool _bypassRefLevelBeforeRun = false;
    std::int64_t _iqRecordLength = 1024;
    double _iqSampleRate = 0.0;
    // The measurements add here: the measurement manager, the VNA measurement and the VNA and
    // IQ swept controllers.
    bool _sweptIQConfigChanged = false;
    std::uint32_t _sweptIQIndex = 0;
    bool _sweptIQResultInUse = false;
    SweptIQMode _sweptIQMode = 0;
    TriggerMode _triggerMode = 0;
    TriggerSource _triggerSource = 0;
    TriggerTransition _triggerTransition = 1;
    double _ifPowerTriggerLevel = 0.0;
    double _triggerPositionPercent = 0.0;
    bool _glqSpectrumEnabled = false;
    bool _glqSpectrogramEnabled = false;
    double _tgSweepStart = 9000.0;
    double _tgSweepStop = 7.5e9;
    std::uint32_t _tgSweepPoints = 200;
    std::uint32_t _tgSweepDwellUs = 0;
    std::atomic<bool> _tgSweepRunning{false};
    void (*_tgEnableChanged)() = nullptr;
    double _lastAlignedTemperature = 1e10;
    ReturnStatus _lastAlignmentStatus = Status::kFailed;
    std::chrono::system_clock::time_point _timeOfLastAlignment{};
    std::chrono::system_clock::time_point _timeOfInitialization{};
    bool _alignedWhileWarm = false;
    std::unique_ptr<FlashDevice> _systemFlash;
    std::unique_ptr<FlashDevice> _mfcFlash;
    std::unique_ptr<FlashFileSystem> _systemFileSystem;
    std::unique_ptr<FlashFileSystem> _mfcFileSystem;
    std::unique_ptr<Strongbox> _strongbox;
    bool _correctionFilterEnable = false;
    std::shared_ptr<ExternalCorrectionBase> _externalCorrection;
    StreamingParameters _streamingParameters;
    std::shared_ptr<OXVVersionedHeaderFile> _playbackHeader;
    const bool _simulation;
    double _recordedIFCenterFreq = -1.0;
    double _recordedReferenceLevel = 0.0;
    // Start at the largest finite double, clean; UniversalInitializations stores the defaults.
    CachedValue<double> _centerFreq{std::numeric_limits<double>::max()};
    CachedValue<double> _referenceLevel{std::numeric_limits<double>::max()};
    CachedValue<double> _iqBandwidth{std::numeric_limits<double>::max()};
    std::timed_mutex _dataMutex;
    std::atomic<bool> _disconnecting{false};
    std::shared_ptr<AbstractRevisionInfo> _revisionInfo;
    bool _productInfoRead = false;
    bool _sweptIQContinuous = false;
};

}  // namespace OXV_API
