#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/HardwareLock.h"
#include "acquisition/AudioConsumer.h"
#include "acquisition/AudioProcessing.h"
#include "acquisition/ConsumerCore.h"
#include "acquisition/FileConsumer.h"
#include "acquisition/FrameDescriptor.h"
#include "acquisition/GLQConsumer.h"
#include "acquisition/IQConsumer.h"
#include "acquisition/IQStreamConsumer.h"
#include "acquisition/ProducerHost.h"
#include "interfaces/CalibrationBase.h"
#include "usb/DataManagerBase.h"
#include "interfaces/DataManagerProduct.h"
#include "device/DataManagerStreamHost.h"
#include "interfaces/DiagnosticsBase.h"
#include "interfaces/HW.h"
#include "rf/RFControl.h"
#include "device/DataGate.h"
#include "device/ReferenceTime.h"
#include "acquisition/StreamingParameters.h"
#include "usb/USBController.h"
#include "gpmeas/analysis/GLQProcessing.h"
#include "oxv/AuxData.h"
#include "oxv/GLQ.h"
#include "measurements/swept/IQSwept.h"
#include "measurements/swept/SweptConsumer.h"
#include "measurements/swept/VNASwept.h"
#include "shared/CachedValue.h"
#include "device/CallerSettings.h"

struct FREQREF_USER_INFO;

namespace OXV_API {

class FlashDevice;
class FlashFileSystem;
class Strongbox;
class ExternalCorrectionBase;
class ExternalCorrection;
class OXVVersionedHeaderFile;
class IQConsumerInterface;
class IQStreamSource;
class GNSSHandler;
class DeviceGnssHost;
class iGPS;
class AuxMonitor;
class ConfigFile;
class MeasurementDevice;

class cDataManager;
// The IQ-block consumer's stream source over the device object's IQ-stream operations
// (DataManagerIQStream.cpp).
std::unique_ptr<IQStreamSource> MakeDeviceIQStreamSource(cDataManager& dm);
// The GNSS handler's view of the device object (DataManagerGNSS.cpp).
std::unique_ptr<DeviceGnssHost> MakeDeviceGnssHost(cDataManager& dm);
// Whether the digital source can plan an IQ bandwidth at the ADC rate: it halves the rate
// once per stage and makes at most 30 stages, so the bandwidth must be positive, below half
// the ADC rate and no smaller than 30 halvings allow (DataManagerAcquisition.cpp).
bool PlannableIQBandwidth(double bandwidth, double adcRate);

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
// Threads and locks (the two tiers are written out in base/LockDiscipline.h):
// - The instance pointer: create and destroy happen only inside the exported connect,
//   disconnect, playback-open, reset and simulation functions, which are control calls (so
//   serialised with every other control call, which reach the instance itself). Getters, data
//   reads and read-backs, from any thread and at any moment, reach it only through a lease
//   (Lease, taken by the C boundary; the lease table's mutex is a leaf): a lifecycle call makes
//   the instance unreachable and waits for the getters' leases before it changes the object,
//   and destroy waits for the data reads' leases (their waits end at the disconnect's data
//   gate) before it deletes it.
// - The caller lock: every control call of the C boundary (api/CallClasses.inc) holds it for
//   its whole call, so the settings members written by control calls (trigger, alignment,
//   swept and sweep state, the consumers' settings) are written by one caller at a time.
//   Library threads never take it; getters and data reads never take it.
// - Lock order: the caller lock, then `_tgSweepControlMutex` (TgSweepRun/TgSweepStop; a stop
//   joins the sweep thread), then `_dataGate` (the data reads) and the measurement manager's
//   `_wakeMutex`, then the hardware lock (`_descriptorMutex`, a HardwareMutex: recursive and
//   counted per thread), then the override file's writer lock (shared/ConfigFile.h), then RF
//   control's recursive mutex, then the USB controller's exchange lock, then the engines' own
//   locks (producer, consumers, swept controllers, GLQ and audio processing). Never the
//   reverse, but for one: an IF recording's header, written under the recording's start and
//   stop lock, reads the correction tables under the hardware lock (no thread takes that lock
//   while it holds the hardware lock). `_tgSweepWakeMutex` and `_refTimeMutex` are leaves,
//   never taken with the hardware lock; the record's own two mutexes are leaves taken last.
// - The hardware lock is held by one thread over one tuning or register sequence (retune,
//   LO-lock check and wait with the synthesizers' VCO caches, path gain, the calibration's
//   channel-correction selection, the cached centre and reference level), whichever thread
//   runs it: callers, the measurement and swept controllers' threads, the generator sweep's
//   thread. An RF register transaction is opened and closed under it; a thread's last release
//   sends one it left open (only the swept controllers keep their step batch across holds,
//   and other threads' writes never join it). It also guards the chip
//   drivers' state (an engineering read-back of a chip holds it) and the channel-correction
//   engines, whose inputs every retune sets: a data read holds it only to copy a record's
//   settings and correction (SettingsOfIQRecord), and converts and corrects the record
//   outside it (GetIQData), so a getter or retune never waits for a conversion.
//   Nothing joins a thread, waits on a condition variable or future, sleeps or calls a host
//   callback while holding it: the wait helpers (base/LockDiscipline.h) stop a test build at
//   such a wait, naming the site; the named exceptions are the LO-lock wait and one
//   exchange's reply wait, each bounded.
//   Long engineering calls hold the caller lock across their sequence and the hardware lock
//   only around each register sequence (TuneBypassingSettings).
// - Getters never wait for the hardware lock: every getter that reports a setting reads the
//   published record of the caller's settings (`_settings`, CallerSettings.h), which control
//   calls write (under the caller lock; the sequences that refresh its applied part under the
//   hardware lock) and publish whole; its two mutexes are leaves taken after every other lock.
//   Derived values (IQ sample rate, maximum record length) are computed from it. The tuned
//   centre and the centre at the sampled IF read the hardware model when its lock is free,
//   else the caller's tuning as last applied. Getters that read the instrument wait only for
//   their exchange. The engineering read-backs of the chip drivers (and the generator's
//   getters in the register read-back mode) hold the hardware lock, and so wait at most for
//   the sequence under way (never for a long call, which lets it go between its sequences).
// - Owed: `_centerFreq`, `_referenceLevel` and `_iqBandwidth` say what the instrument was last
//   given (under the hardware lock). An operation that moves the instrument for its own
//   purposes marks it owed where it moves it (MarkTuningDirty, TuneBypassingSettings: with the
//   hardware model's override at the next start; MarkCentreOwed for moves through the model;
//   TuneInstrument, from the VNA controller's thread under the hardware lock, for a step's
//   tuning through the model that leaves the record's centre alone; a calibration operation
//   only when it sent a register packet, InstrumentWrites), and every start compares them with the record and applies what differs or is owed before
//   a frame is used (PrepareForRun, ApplyOwedSettings). A spectrum trace acquires at its own
//   settings (`_traceAcquisition`, under the hardware lock), never the caller's.
// - `_dataGate` (DataGate.h) keeps the data getters (IQ data, header, acquisition information,
//   readiness waits) from overlapping each other, the control calls that change what they read
//   and a disconnect: a caller's read answers 303 "Data Not Ready" when another read holds it
//   or a library thread's read waits for it, and waits its turn, bounded, behind a control
//   call (the stepped-list changes, SweptListAside, Disconnect); the measurement thread's reads
//   (DataGateWaitScope) wait for it, bounded; FinishedIQData (the step advance, from any thread)
//   waits for it the same way. `_disconnecting` is written with a full
//   fence by Disconnect and read without a lock by those getters.
// - `_refTimeMutex` (a leaf lock) guards the reference-time pair, rate, source and set time;
//   every reference-time operation takes it, from any thread (callers, the producer's time
//   trigger, file writers). Reading the instrument's current time stamp happens outside it.
// - Connect, PostConnectSetup, Preset and Disconnect run on the caller's thread; Disconnect
//   holds `_dataGate` (when it got it within 5 s) while it stops every activity.
// - The tuning caches (`_centerFreq`, `_referenceLevel`, `_iqBandwidth`) are written and their
//   dirty flags read under the hardware lock. The other settings members are written by control
//   calls under the caller lock; the measurement and sweep threads read them under the hardware
//   lock. The swept-IQ list and held result (`_iqAcqConfig`, `_sweptIQResult`) change under
//   `_dataGate`, which the data reads hold.
//   The measurement thread steps a spectrum trace through them (Run, the data reads,
//   FinishedIQData) without the caller lock: a caller's UseAutoStepping, and the calls that set
//   the list aside, stop acquisitions or retune (RunAlignment, the self tests that run, the
//   calibration operations, the ADC test mode), change them only between two traces
//   (BetweenTraces, MeasurementManager::AtTraceBoundary), while that thread is idle. The
//   products' captures set the list aside (SweptListAside) under `_dataGate`.
// - The producer's thread may call only the consumers' data paths and GetPlaybackMode,
//   GetTotalPathGain(false), GetPathDelaySec and getCalibration()->GetCurrentChannelCorrectionDsp
//   (through the consumers); it never calls a command of the USB controller or RF control.
//
// Destruction order: the USB controller first (it stops and joins the producer), then RF
// control, the product objects, the flash storage, calibration and diagnostics. RF control and
// the product objects must therefore not reach the USB controller from their destructors.
class cDataManager final : public DataManagerBase, public ProducerHost, public HardwareLockHolder {
public:
    // ---- process-wide instance (DataManager.cpp) ----
    // Who reaches the instance. Control calls (serialised by the caller lock with every create
    // and destroy) reach the instance itself. Every other call (getters, data reads, read-backs,
    // from any thread) holds a lease for its whole call (Lease, taken by the C boundary) and
    // reaches the instance that was reachable when the lease was taken, or none: an instance
    // is reachable from its creation (or from the end of the set-up that made it, for the
    // lifecycle calls that create it unreachable) until MakeUnreachable or destroy; destroy waits for
    // the leases in flight before it deletes, so a lease never sees a dead object and never
    // reaches one half set up. The lease table is a leaf mutex held for nanoseconds.
    enum class Reachable { AtOnce, AfterSetUp };
    // A live device object; asserts that none exists. An allocation failure leaves none.
    static void create();
    // The same with the simulation flag and, when not null, the streaming parameters.
    static void create(bool simulation, const StreamingParameters* parameters, Reachable reachable = Reachable::AtOnce);
    // The instance (the leased one inside a lease); asserts that one exists (callers pass
    // CheckConnection or exists first).
    static cDataManager* use();
    // Whether a device object exists, connected or not (inside a lease: the leased one).
    static bool exists();
    // Unreachable to new leases, then deleted once the leases in flight have ended; nothing
    // when there is none. A control call, never inside a lease.
    static void destroy();
    // 0 when an instance exists and its USB link is connected (a simulated one always is);
    // else 101 "Not Connected" (inside a lease: of the leased instance).
    static ReturnStatus CheckConnection();
    // A control call: the instance becomes unreachable to new leases (a disconnect or a set-up
    // under way), and the getters' and read-backs' leases in flight end before it returns (the
    // data reads' keep theirs until destroy); or reachable again (the set-up is done).
    static void MakeUnreachable();
    static void MakeReachable();
    // A lease of the reachable instance for the calling thread, for its lifetime (a lease
    // taken inside another is the outer one's); `dataRead` for a data read's.
    class Lease {
    public:
        explicit Lease(bool dataRead) noexcept;
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        bool _outer = false;
    };

    // Process-wide settings that outlive a device object.
    static int s_connectedDeviceID;   // index of the connected instrument, -1 when none
    static int s_PostLevel;           // power-on self-test level: 0 off, 1 on
    static bool s_AuxDataOnConnect;   // whether connecting starts the aux monitor

    ~cDataManager() override;

    bool USBConnected();
    double GetPathDelaySec() const { return _pathDelaySec; }
    const StreamingParameters& GetStreamingParameters() const { return _streamingParameters; }
    const DeviceSettings& GetDeviceSettings() const { return _deviceSettings; }
    std::int64_t GetIQRecordLength() const { return Settings()->iqRecordLength; }
    ReturnStatus GetIQRecordLength(std::int64_t* length);
    // The caller's settings in force (CallerSettings.h): what every settings getter reports and
    // the next start applies. Any thread, no lock held.
    std::shared_ptr<const CallerSettings> Settings() const { return _settings.Get(); }
    // What the instrument was last given of the tuning, each with its owed flag (read and
    // written under the hardware lock; read-only views for tests).
    const CachedValue<double>& CenterFreqCache() const { return _centerFreq; }
    const CachedValue<double>& ReferenceLevelCache() const { return _referenceLevel; }
    const CachedValue<double>& IQBandwidthCache() const { return _iqBandwidth; }

    // Product objects: installed by the product set-up (replacing any earlier ones; the
    // hardware model is handed the calibration constants once both exist).
    void SetProductObjects(std::unique_ptr<cHW> hw, std::unique_ptr<DataManagerProduct> product,
                           std::unique_ptr<CalibrationBase> calibration, std::unique_ptr<DiagnosticsBase> diagnostics);
    bool HasProductObjects() const { return _hw != nullptr; }
    bool HasDiagnostics() const { return _diagnostics != nullptr; }
    // The busy-initialisation override flag (engineering read-back; nothing in the library sets it).
    bool GetBusyInitOverride() const { return _busyInitOverride; }
    // The calibration mode the next calibration object is given (the C API's process-wide
    // mode, set before connecting).
    void SetCalibMode(bool on) { _calibMode = on; }

    // Builds the product objects of one generation for InitializeProduct: it calls
    // SetProductObjects (and may refresh nothing else). Without a factory for a generation the
    // device object builds its own product objects (the compact series), or refuses the
    // generation with 101. Tests install doubles through it; process-wide, null restores the
    // built-in set-up.
    using ProductFactory = void (*)(cDataManager& device, Product_e product);
    static void SetProductFactoryForTesting(ProductFactory factory);

    // ---- connection lifecycle (DataManagerConnection.cpp) ----
    // Opens instrument `index`, builds its product objects and storage, checks the power-on
    // self test and the minimum versions, and sets the product up (initialize: the full
    // hardware initialisation, the preset, the frame flush and the self test).
    ReturnStatus Connect(int index, bool initialize);
    ReturnStatus InitializeProduct(Product_e product);
    ReturnStatus InitializeProductCalibration(Product_e product);
    ReturnStatus MountFlash(FlashDeviceType type, bool format) override;
    ReturnStatus PostConnectSetup(bool ccFromStreaming, bool initialize);
    ReturnStatus Preset();
    // Stops every activity in order and closes the instrument; 9999 when it stays open. A device
    // already closed (rebooted) or lost still has its producer, streams and recordings stopped
    // and joined; only the instrument's commands are left out. Never from a host callback.
    ReturnStatus Disconnect();
    ReturnStatus FlushFrames();
    ReturnStatus Search(cUSBController::DeviceList& devices);
    static ReturnStatus Search(bool simulation, cUSBController::DeviceList& devices);
    ReturnStatus ResetDeviceOnConnect(int index, bool* required);
    // The connected unit: disconnected first (everything stops), the object stays unconnected.
    // Another index: rebooted through a controller of its own, the connected unit untouched.
    ReturnStatus Reboot(int index);
    ReturnStatus GetFX3Log(char* buffer, int length);
    ReturnStatus GetCaptureADCData(short* samples, int count, std::uint16_t* status, bool skipArming,
                                   bool configure);
    bool IsDisconnecting() const { return _disconnecting.load(); }
    // The condition of the calibration data found at connect ("" when none): a larger-series
    // instrument whose flash file system cannot be mounted connects and reports it here.
    const std::string& GetCalibrationErrorString() const { return _calibrationError; }
    const DeviceSettings& DeviceLimits() const { return _deviceSettings; }

    // ---- settings and limits (DataManagerSettings.cpp, DataManagerAlignment.cpp) ----
    ReturnStatus SetReferenceLevelInternal(double level);
    ReturnStatus GetTunedCenterFreq(double* freq);
    ReturnStatus GetCenterFrequencyAtSampledIF(double* freq);
    ReturnStatus SetRFLFPathSelection(RFLFPathSelectionType selection);
    RFLFPathSelectionType DEBUG_GetRFLFPathSelection();
    ReturnStatus SetNarrowFilterSelect(bool on);
    ReturnStatus GetNarrowFilterSelect(bool* on);
    ReturnStatus SetInternalReferenceOut(bool on) override;
    ReturnStatus GetInternalReferenceOut(bool* on) override;
    // The product's last external-reference lock wait, ms (0 before a product is set up).
    std::int64_t GetLastElapsedExtRefLockTimeMilliseconds();
    // The external reference frequency the clock generator works with (Hz): 3010 with -1
    // stored while the external reference is off; 0.0 on a product whose generator does not
    // measure it.
    ReturnStatus GetExternalRefFrequency(double* hz);
    ReturnStatus GetRunState(bool* running);
    ReturnStatus SetCorrectionFilterEnable(bool on);
    ReturnStatus GetCorrectionFilterEnable(bool* on);
    ReturnStatus GetMaxSpan(double* hz);
    ReturnStatus GetMinSpan(double* hz);
    ReturnStatus GetMaxCenterFreq(double* hz);
    ReturnStatus GetMinCenterFreq(double* hz);
    ReturnStatus GetMaxIQSampleRate(double* hz);
    int ComputeMinutesFromLastAlignment() const;
    int ComputeMinutesFromDeviceInitialization() const;
    ReturnStatus IsWarmedUp(bool* warm) override;
    ReturnStatus IsDueForOtherAlignment(bool* due) override;
    bool IsDueForTimeAlignment();
    ReturnStatus IsAlignmentNeeded(bool* needed) override;
    ReturnStatus GetLastAlignmentStatus() const { return _lastAlignmentStatus; }
    bool GetGLQSpectrumEnabled() const { return _glqSpectrumEnabled; }
    bool GetGLQSpectrogramEnabled() const { return _glqSpectrogramEnabled; }

    // ---- run, stop and tuning (DataManagerRun.cpp) ----
    // Refreshes the per-run hardware values (reference level owed, path gain, delays, trigger
    // thresholds and delay, channel correction).
    void SetupBeforeRun();
    void SetupGLQBeforeRun();
    // Waits for the first LO to lock at `freq`, retuning up to five times.
    void WaitForLo1Lock(bool& locked, double freq);
    // The frame-descriptor id last handed out (0 before the first hardware change).
    std::uint16_t CurrentDescriptorId();
    // Test hook: the id the next hardware change advances from.
    void SetDescriptorIdForTesting(std::uint16_t id);
    // Frames of 8178 samples that hold `adcSamples` ADC samples (rounded up).
    static std::int64_t FramesForAdcSamples(std::int64_t adcSamples);

    // ---- trigger (DataManagerTrigger.cpp) ----
    ReturnStatus GetTriggerMode(TriggerMode* mode);
    ReturnStatus SetTriggerSource(TriggerSource source);
    ReturnStatus GetTriggerSource(TriggerSource* source);
    ReturnStatus SetTriggerTransition(TriggerTransition transition);
    ReturnStatus GetTriggerTransition(TriggerTransition* transition);
    ReturnStatus SetIFPowerTriggerLevel(double dBm);
    ReturnStatus GetIFPowerTriggerLevel(double* dBm);
    ReturnStatus GetTriggerPositionPercent(double* percent);
    ReturnStatus ForceTrigger();
    ReturnStatus SetTriggerTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t repeatNsec);
    ReturnStatus GetTriggerTime(std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* repeatNsec);
    // The register value of one IF power threshold: the level as an ADC amplitude through the
    // path gain (a voltage ratio), squared and scaled, clamped to 0 .. the product's maximum.
    int CalcIFPowerTriggerRegValue(double levelDbm, double pathGain);

    // ---- reference time (DataManagerReferenceTime.cpp) ----
    // Guarded by `_refTimeMutex` (a leaf lock). Conversions read the pair and the rate under
    // one hold of it.
    ReturnStatus REFTIME_InitializeReferenceTime();
    ReturnStatus REFTIME_SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t timestamp,
                                          REFTIME_SRC source);
    ReturnStatus REFTIME_SetReferenceTimeInternal();
    ReturnStatus REFTIME_GetReferenceTime(std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp);
    ReturnStatus REFTIME_SetTimestampRate(std::uint64_t rate);
    ReturnStatus REFTIME_GetTimestampRate(std::uint64_t* rate);
    ReturnStatus REFTIME_SetReferenceTimeSource(REFTIME_SRC source);
    ReturnStatus REFTIME_GetReferenceTimeSource(REFTIME_SRC* source);
    std::uint64_t REFTIME_GetCurrentTimestampValue();
    ReturnStatus REFTIME_GetCurrentTime(std::int64_t* sec, std::uint64_t* nsec, std::uint64_t* timestamp);
    ReturnStatus REFTIME_GetTimeFromTimestamp(std::uint64_t timestamp, std::int64_t* sec, std::uint64_t* nsec);
    ReturnStatus REFTIME_GetTimestampFromTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t* timestamp);
    ReturnStatus REFTIME_GetIntervalSinceRefTimeSet(double* seconds);
    ReturnStatus RegisterRFSettingsChangeCallback(void (*callback)(const char*, double));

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
    // The spectrum trace's own acquisition (the measurement thread and the caller's run that
    // plans a trace): the next plain runs acquire at it instead of the caller's centre, IQ
    // bandwidth and record length, which stay as the caller set them. `changed` (may be null)
    // tells whether it differs from the one in force. End drops it.
    ReturnStatus SetTraceAcquisition(double centerFreq, double iqBandwidth, std::int64_t recordLength, bool* changed);
    void EndTraceAcquisition();
    ReturnStatus Run(RunStartMode mode) override;
    // Run's preparation and start, without the bookkeeping of a failed start.
    ReturnStatus RunAndStart(RunStartMode mode);
    ReturnStatus PrepareForRun() override;
    ReturnStatus StartFrameTransfer() override;
    ReturnStatus Stop() override;
    ReturnStatus GetIQHeader(IQHeader* header) override;
    ReturnStatus GetIQAcqInfo(IQBLK_ACQINFO* info) override;
    ReturnStatus GetIQData(DSPL::VecCplx32& data, int length) override;
    ReturnStatus WaitForIQDataReady(int timeoutMs, bool* ready) override;
    ReturnStatus FinishedIQData() override;
    ReturnStatus GetIFSamples(float* out, int start, int length) override;
    // ---- IQ data access (DataManagerIQ.cpp) ----
    // The IQ sample rate of the IQ-bandwidth setting (also kept as the run's IQ sample rate).
    ReturnStatus GetIQSampleRate(double* rate);
    // The longest record the IQ-block consumer's maximum record time allows, rounded.
    ReturnStatus GetMaxAcquisitionSamples(std::uint32_t* count);
    // Rounding of GetMaxAcquisitionSamples for n samples: to 10, 100 or 1000 by size.
    static std::uint32_t RoundMaxAcquisitionSamples(std::int64_t n);
    // Run preparation of the IQ-block consumer: the IQ sample rate of the bandwidth, the
    // channel correction, the trigger settings and the record's IF samples (the frames that
    // hold the record and the samples before its trigger). 302 when the bandwidth gives no
    // plan or the record exceeds the maximum record time, 301 when its ring cannot be had.
    ReturnStatus SetupIQConsumerForRun();
    // Records from the IQ stream instead of the frames (the IQ-block consumer's choice).
    ReturnStatus IQStreamEnable(bool enable);
    // Test hooks: hold the data gate as a getter or a control call on another thread would;
    // mark a disconnect under way.
    DataGate::ReadPass HoldDataGateForTesting() {
        static const std::atomic<bool> never{false};
        return _dataGate.Read(never, true);
    }
    DataGate::ControlHold HoldDataGateAsControlForTesting() { return DataGate::ControlHold(_dataGate); }
    // The hardware lock for a whole sequence the caller drives itself (the engineering entry
    // points that tune or write chip registers); see `_descriptorMutex`.
    HardwareHold HoldHardware() override { return HardwareHold(_descriptorMutex); }
    // Marks the cached tuning as owed to the hardware: a tuning that bypassed the caller's
    // settings (a generator sweep, a calibration, an engineering LO setter) moved the LOs, so
    // the next run, or a centre set to the same value, retunes.
    void MarkTuningDirty();
    // Around an operation that works on the instrument only (a self test): Begin answers the
    // record as the operation found it; End, when the operation left the caller's signal-path
    // settings as they were, puts back what those settings had made of the instrument (the
    // operation's own runs renewed it with its tuning and gains) and leaves the instrument
    // owed, so the next start applies the caller's settings whole.
    std::shared_ptr<const CallerSettings> BeginInstrumentOnly() const { return Settings(); }
    void EndInstrumentOnly(const CallerSettings& before);
    // Register packets sent to the instrument so far (RF control's count; 0 without it): an
    // operation that wrote nothing moved nothing, and leaves nothing owed.
    std::uint64_t InstrumentWrites() const { return _rf ? _rf->WritePackets() : 0; }
    // A start's first step (IQ stream, IF stream, audio, persistence spectrum): the caller's
    // settings where an operation left the instrument elsewhere, then the LO lock wait. A
    // start with nothing owed writes nothing.
    ReturnStatus ApplyOwedSettings();
    // Runs `body`, a tuning that bypasses the caller's settings (the engineering LO and
    // register setters), under the hardware lock and between a descriptor invalidation and a
    // new descriptor: the frames of what it tuned are no acquisition's frames of the settings
    // before it. The cached tuning is then owed to the hardware (MarkTuningDirty). No RF
    // transaction is opened: a procedure's writes keep their own timing. One the procedure
    // leaves open (the generator LO's autocalibration ends with one) goes out, with the new
    // descriptor, when the hold ends.
    template <typename Body>
    decltype(auto) TuneBypassingSettings(Body&& body) {
        const auto hardware = HoldHardware();
        InvalidateHwDescriptor();
        struct NewDescriptor {
            cDataManager& dm;
            ~NewDescriptor() {
                dm.AdvanceDescriptor();
                dm.MarkTuningDirty();
            }
        } after{*this};
        return body();
    }
    void SetDisconnectingForTesting(bool on) { _disconnecting = on; }
    ReturnStatus WaitForVNADataReady(int timeoutMs, bool* ready) override;
    // Swept path of the IQ getters (inside the data gate): the result of the step expected
    // next is held, taking one from the IQ swept controller when none is (false: none came
    // before the controller stopped); `takenNow` tells whether this call took it.
    bool HoldSweptIQResult(bool* takenNow);
    std::optional<double> ExpectedSweptIQFrequency() const;
    bool SweptIQResultIsExpected() const;
    // The settings an IQ block record was taken with (`settings`): the published ones when its
    // frames carry their descriptor (and kept then, for a read after a later change), the kept
    // ones after a later change, none when they are no longer known. Frames taken whatever
    // their id (a replay) use the published ones. `pending`: the record's frames carry the
    // descriptor in force, whose settings are not published yet (the hardware change that
    // handed it out still holds the hardware lock): the record is not to be dropped, its
    // settings come when that hold ends. Needs no hardware lock: called inside the data gate,
    // which guards `_lastRecordSettings`.
    struct RecordSettings {
        std::uint16_t descriptorId = 0;
        double centerFreq = 0.0;
        double digitalIF = 0.0;
        double iqBandwidth = 0.0;
        double pathGain = 0.0;
        // the channel correction in force, copied with them (a self-contained filter), so that
        // converting and correcting the record needs neither the hardware lock nor the model
        RecordCorrection correction;
    };
    struct RecordSettingsOfRecord {
        std::optional<RecordSettings> settings;
        bool pending = false;
    };
    RecordSettingsOfRecord SettingsOfIQRecord();
    // Marks the settings in force as to be published again (a new descriptor, a run's record
    // set-up, a changed path gain or correction); they are published, whole, when the thread
    // gives up its last hold of the hardware lock. Requires the hardware lock.
    void MarkRecordSettingsChanged() { _recordSettingsChanged = true; }
    // Publishes the settings in force as one immutable copy when they are marked changed.
    // Requires the hardware lock (runs in its release hook).
    void PublishRecordSettings() noexcept;
    ReturnStatus WaitForSweptIQDataReady(int timeoutMs, bool* ready);

    // ---- tuning, reference level, signal path (DataManagerSettings.cpp) ----
    double GetTotalPathGain(bool refresh) override;
    ReturnStatus SetCenterFreq(double freq, bool noIQSwap, double digitalIFOverride) override;
    ReturnStatus GetCenterFreq(double* freq) override;
    ReturnStatus SetCenterFreqUser(double freq) override;
    ReturnStatus SetCenterFreqInternal(double freq) override;
    // Tunes the instrument to an operation's own step (a VNA point) and waits for the lock; the
    // caller's centre stays in the record, and the next start tunes back to it.
    ReturnStatus TuneInstrument(double freq) override;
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

    // ---- aux status (DataManagerAux.cpp): 3501 without an aux monitor (compact series) ----
    bool AuxMonitorPresent() const { return _auxMonitor != nullptr; }
    ReturnStatus ReadBatteryAuxData(AUX_DATA_BatteryStatus* out);
    ReturnStatus ReadTemperatureAuxData(AUX_DATA_Temperature* out);
    ReturnStatus ReadADCAuxData(AUX_DATA_ADCDataBlock* out);
    // Stream 0 the host's queues (kinds 0 and 4), 1 the GNSS handler's (kinds 5 and 6).
    ReturnStatus ReadGNSSData(AUX_DATA_GNSSMessage* out, int stream);
    ReturnStatus ReadGNSSTimeStamp(AUX_DATA_GNSSTimeStamp* out, int stream);
    ReturnStatus PurgeGNSSData(int stream);
    ReturnStatus ReadAllAuxData(AUX_DATA_BatteryStatus* battery, AUX_DATA_GNSSMessage* gnssMessage,
                                AUX_DATA_GNSSTimeStamp* gnssTimeStamp, AUX_DATA_Temperature* temperature,
                                AUX_DATA_ADCDataBlock* adcBlock);
    ReturnStatus StartAuxMonitoring();
    ReturnStatus StopAuxMonitoring();

    // ---- GNSS receiver, GNSS handler, battery and audio (DataManagerGNSS.cpp) ----
    // Receiver operations go to RF control's GNSS driver (the driver's harmless defaults where
    // the product has none): 3001 "Timeout Error" for a failed send, 3004 "Failed" for the
    // other settings. Handler operations give 107 "GNSS Not Enabled" without a handler.
    ReturnStatus GNSS_GetEnable(bool* enabled) override;
    ReturnStatus GNSS_SetEnable(bool on) override;
    ReturnStatus GNSS_GetAntennaPower(bool* on) override;
    ReturnStatus GNSS_SetAntennaPower(bool on) override;
    // `timeoutUs`: microseconds for the whole send; 0 writes without waiting for the port.
    ReturnStatus GNSS_SendControlMessage(char* message, std::uint32_t timeoutUs) override;
    ReturnStatus GNSS_RetrieveDataMessage(char* buffer, int size, std::uint32_t timeoutUs) override;
    ReturnStatus GNSS_ResetIO(bool reset) override;
    ReturnStatus GNSS_SetSatSystem(std::int32_t system);
    ReturnStatus GNSS_GetSatSystem(std::int32_t* system);
    ReturnStatus GNSS_SetEnableOutputNavMessages(int mask);
    ReturnStatus GNSS_GetEnableOutputNavMessages(int* mask);
    ReturnStatus GNSS_SetEnableAllNavMessagesInDataStream(bool on);
    ReturnStatus GNSS_GetEnableAllNavMessagesInDataStream(bool* on);
    ReturnStatus GNSS_QueryRxFirmwareVersion();
    ReturnStatus GNSS_SetSyncPPSNMEA(bool on);
    bool GNSS_HwInstalled();
    ReturnStatus GNSS_GetStatusRxLock(bool* locked);
    ReturnStatus GNSS_SetDataExternalNavMessage(const char* text);
    ReturnStatus GNSS_SetEnableDebugOutput(int level, const char* path);
    ReturnStatus GNSS_SetEnableFreqRefCorrection(std::int32_t control);
    ReturnStatus GNSS_GetEnableFreqRefCorrection(std::int32_t* control);
    GNSSHandler* getGNSSHandler() { return _gnssHandler.get(); }
    // The reference oscillator's DAC: written through RF control's DAC driver; the last value
    // written or read is kept (readHardware false gives it without a bus transfer).
    ReturnStatus SetRefOscDac(std::uint32_t value);
    std::uint32_t GetRefOscDac(bool readHardware);
    // ---- frequency-reference source and the user setting (DataManagerRefOsc.cpp) ----
    // Sources 0 internal (factory DAC), 1 external reference, 2 GNSS, 3 user setting; 999 when
    // the DAC matches no source while neither the external reference nor GNSS drives it.
    ReturnStatus CONFIG_SetFrequencyReferenceSource(FREQREF_SOURCE source) override;
    ReturnStatus CONFIG_GetFrequencyReferenceSource(FREQREF_SOURCE* source) override;
    // At connect: the factory DAC from the calibration, no user setting, source 0; no DAC write.
    std::uint32_t InitializeRefOscDacSettings();
    ReturnStatus SetRefOscDacUserSetting(std::uint32_t value, bool apply);
    std::uint32_t GetRefOscDacFactorySetting() const { return _refOscFactoryDac; }
    std::uint32_t GetRefOscDacUserSetting() const { return _refOscUserValid ? _refOscUserDac : _refOscFactoryDac; }
    bool GetRefOscDacUserSettingValid() const { return _refOscUserValid; }
    // "$FRU,<model>,<serial>,<dac>,<date>,<temperature %.2f>*<checksum>": decoded (the result is
    // info's valid flag; 0 unless info is null), stored (302 for a text that is not valid; an
    // empty text stores the present DAC, local time and temperature) and written into `out` of
    // `capacity` characters (302 and an empty text when it does not fit).
    ReturnStatus CONFIG_DecodeFreqRefUserSettingString(const char* text, FREQREF_USER_INFO* info);
    ReturnStatus CONFIG_SetFreqRefUserSetting(const char* text);
    ReturnStatus CONFIG_GetFreqRefUserSetting(char* out, std::size_t capacity);
    // The device object's buffer of stream `stream`: `*out` points at it, then the text is
    // read into it (valid until the next call).
    ReturnStatus ReadGNSSData(AUX_DATA_GNSSMessage** out, int stream);
    // Battery (larger series): Smart Battery registers through DeviceGetRegisterValue kinds 2
    // (battery) and 3 (charger); 3601 for a read of 0xFFFF, 3603 without a battery.
    ReturnStatus ReadBatteryChargerRegisterValue(std::uint32_t reg, std::uint32_t* value);
    bool IsBatteryPresent();
    ReturnStatus ReadBatteryRegisterValue(std::uint32_t reg, std::uint32_t* value);
    ReturnStatus ReadBatteryVoltage(double* volts);
    ReturnStatus ReadBatteryCurrent(double* amps);
    ReturnStatus ReadBatteryRelativeCharge(double* percent);
    ReturnStatus ReadBatteryTemperature(double* celsius);
    ReturnStatus ReadBatteryInternalStatus(std::uint32_t* status);
    // Audio: forwards to the audio consumer and the audio processing.
    ReturnStatus SetAudioHwParameters();
    ReturnStatus SetAudioEnabled(bool on);
    ReturnStatus GetAudioEnabled(bool* on);
    ReturnStatus GetAudioData(std::int16_t* out, std::uint16_t count, std::uint16_t* delivered);
    ReturnStatus RegisterAudioDataCallback(void (*callback)(short*, unsigned short));
    ReturnStatus RegisterAudioDebugCallback(void (*callback)(unsigned long, unsigned long));
    ReturnStatus SetAudioMode(AudioDemodMode mode);
    ReturnStatus GetAudioMode(AudioDemodMode* mode);
    ReturnStatus SetAudioVolume(float volume);
    ReturnStatus GetAudioVolume(float* volume);
    ReturnStatus SetAudioMute(bool mute);
    ReturnStatus GetAudioMute(bool* mute);
    ReturnStatus SetAudioFrequencyOffset(double hz);
    ReturnStatus GetAudioFrequencyOffset(double* hz);
    ReturnStatus ResetCachedValues(double centerFreq, double referenceLevel) override;
    // Ending the bypass ends a set-up's hold of the path and gains (a calibration step's, a
    // self test's): they are owed to the caller's settings from then on.
    void SetBypassRefLevelBeforeRun(bool bypass) override {
        const bool ends = _bypassRefLevelBeforeRun && !bypass;
        _bypassRefLevelBeforeRun = bypass;
        if (ends) MarkTuningDirty();
    }
    bool GetBypassRefLevelBeforeRun() const override { return _bypassRefLevelBeforeRun; }
    void SetLO1Freq(double freq) const override;
    void SetLO1Freq(double lo1, double rf, bool quick) const override;
    double GetLO1Freq() override;

    // ---- alignment (DataManagerAlignment.cpp) ----
    // Between two spectrum traces (MeasurementManager::AtTraceBoundary): 3004 with nothing
    // done when the trace under way applies no step for its stall time.
    ReturnStatus RunAlignment() override;
    ReturnStatus IsAligned(bool* aligned) const override;
    ReturnStatus SetLastAlignedTemperature(double celsius) override;
    ReturnStatus SetLastAlignmentStatus(ReturnStatus status) override;
    ReturnStatus SetTimeOfLastAlignment(std::chrono::system_clock::time_point& when) override;
    // Whether the temperature has moved more than the calibration's limits from that of the
    // last alignment (always, before the first one); the status of the limit queries.
    ReturnStatus IsTemperatureAlignmentNeeded(bool* needed) override;
    // The decision behind it: the temperature (read again once when the first reading lies
    // beyond +-1000 degC) above the last alignment's plus `upper` or below it minus `lower`.
    static bool TemperatureAlignmentDue(const std::function<double()>& readTemp, double lastAlignedCelsius,
                                        double upperCelsius, double lowerCelsius);
    // Larger series: a zip archive, in the caller's `directory` as given, of every file of the
    // system flash file system and the flash image; `report` names each calibration file of
    // the unit that the flash lacks; `archivePath`, when given, the archive's path. 9901 on the
    // compact series.
    ReturnStatus ArchiveCalibrationFiles(std::string directory, std::string& report,
                                         std::string* archivePath = nullptr) const;

    // ---- external correction (DataManagerExternalCorrection.cpp) ----
    // Both answer 101 "Not Connected" before the product set-up made the correction.
    ReturnStatus EXTCORR_SetExternalCorrectionTables(ExternalCorrectionTableType* table1,
                                                     ExternalCorrectionTableType* table2,
                                                     ExternalCorrectionTableType* table3) override;
    ReturnStatus EXTCORR_SetExternalGainIndB(double dB) override;
    // The shared correction handed to the channel corrections (null before the product set-up).
    std::shared_ptr<ExternalCorrection> GetExternalCorrection() const { return _externalCorrection; }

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
    // Whether a sweep thread runs (or ended on a point that did not lock, until TgSweepStop).
    bool TgSweepRunning() const { return _tgSweepRunning.load(); }
    // Waits for the tracking generator to lock at `freq`, retuning up to five times; 0 with
    // locked false while the generator is disabled.
    ReturnStatus WaitForTgLock(bool& locked, double freq);
    void SetTGCalDataEnabled(bool on) override;
    bool GetTGCalDataEnabled() override;

    // ---- factory data and flash access (DataManagerFactory.cpp) ----
    // Operations marked (F) run between the controller's flash mode and run mode: 3006
    // "Changing to Flash Mode" with nothing done when the first switch fails, 3007 "Changing to
    // Run Mode" in place of the operation's status when the second does. A flash the unit does
    // not have answers 4200 "MFC HW Not Present" (front end) or 9901 (main flash or file system).
    ReturnStatus SetFlashProductInfoData(char* model, char* product, char* serial, char* options) override;
    ReturnStatus GetFlashProductInfoData(char* model, char* product, char* serial, char* options, int len) override;
    ReturnStatus SetFlashProductInfoString(OXVBlock::ProductInfoType type, char* text) override;
    ReturnStatus GetFlashProductInfoString(OXVBlock::ProductInfoType type, char* out, int len) override;
    ReturnStatus EraseCalProductInfoData(int block) override;  // (F)
    ReturnStatus CopyCalProductInfoDataFromFlashToFile(int block, const char* path);
    ReturnStatus CopyCalProductInfoDataFromFileToFlash(int block, const char* path);
    ReturnStatus GetMFCSerialNumber(std::string& serial);
    ReturnStatus AddFlashFile(FlashDeviceType device, const wchar_t* path, const char* name, bool persist) override;
    // The same for a file image already in memory: nothing is staged on disk.
    ReturnStatus AddFlashFileFromMemory(FlashDeviceType device, const unsigned char* data, std::uint32_t size,
                                        const char* name, bool persist) override;
    ReturnStatus RetrieveFlashFile(FlashDeviceType device, const wchar_t* path, const char* name);
    ReturnStatus DeleteFlashFile(FlashDeviceType device, const char* name);
    ReturnStatus ExistFlashFile(FlashDeviceType device, const char* name, bool* exists);
    ReturnStatus GetFlashDirectory(FlashDeviceType device, char* out, int len);
    ReturnStatus FlashGetSize(FlashDeviceType device, std::uint32_t* bytes);
    // The bytes an empty file system on the device can hold (its data pages).
    ReturnStatus GetFlashFileSystemCapacity(FlashDeviceType device, std::uint64_t* bytes) override;
    ReturnStatus FlashGetPageSize(FlashDeviceType device, std::uint32_t* bytes);
    ReturnStatus FlashGetSubSectorSize(FlashDeviceType device, std::uint32_t* bytes);
    ReturnStatus GetFlashUnprotectedRegionStartPage(FlashDeviceType device, std::uint32_t* page);
    ReturnStatus FlashSetOverrideProtectedRegion(FlashDeviceType device, bool override);
    ReturnStatus FlashGetOverrideProtectedRegion(FlashDeviceType device, bool* override);
    ReturnStatus FlashEraseDevice(FlashDeviceType device);
    ReturnStatus FlashReadPage(FlashDeviceType device, std::uint32_t page, char* out);
    ReturnStatus FlashReadPages(FlashDeviceType device, std::uint32_t page, char* out, std::uint32_t bytes);
    ReturnStatus FlashWritePage(FlashDeviceType device, std::uint32_t page, char* in);
    ReturnStatus FlashWritePages(FlashDeviceType device, std::uint32_t page, char* in, std::uint32_t bytes);
    ReturnStatus FlashEraseSubSector(FlashDeviceType device, std::uint32_t subSector);
    ReturnStatus FlashEraseSubSectorRange(FlashDeviceType device, std::uint32_t first, std::uint32_t count);
    ReturnStatus UpdateStrongbox(const char* data, std::uint32_t length);
    ReturnStatus ReadStrongbox(char* out, std::uint32_t* length);
    ReturnStatus UpdateStrongboxTimestamp(std::uint64_t value);
    ReturnStatus ReadStrongboxTimestamp(std::uint64_t* value);
    ReturnStatus ClearStrongbox();
    ReturnStatus DownloadFW(char* file, char* resultText);
    ReturnStatus TestFlash(FlashDeviceType device, int test);  // (F)
    // Installs the flash storage of the connected unit (the connect and tests): the main flash
    // and its file system (larger series), the front end's flash and file system (units that
    // have one) and the Strongbox; null for what the unit lacks. Replaces any earlier objects.
    void InstallFlashStorage(std::unique_ptr<FlashDevice> systemFlash, std::unique_ptr<FlashFileSystem> systemFileSystem,
                             std::unique_ptr<FlashDevice> mfcFlash, std::unique_ptr<FlashFileSystem> mfcFileSystem,
                             std::unique_ptr<Strongbox> strongbox);
    bool ProductInfoRead() const { return _productInfoRead; }

    // ---- debug and engineering (DataManagerDebug.cpp) ----
    ReturnStatus GetRegisterValue(std::uint32_t addr, std::uint32_t* value);
    ReturnStatus SetRegisterValue(std::uint32_t addr, std::uint32_t value);
    ReturnStatus GetRegisterValues(const std::uint32_t* addrs, std::uint32_t* values, int count, bool flush);
    ReturnStatus DeviceGetRegisterValue(int kind, std::uint32_t reg, std::uint32_t* value);
    ReturnStatus DeviceSetRegisterValue(int kind, std::uint32_t reg, std::uint32_t value);
    ReturnStatus GetFooterEventInfo(int kind, bool* present, std::uint64_t* timestamp);
    ReturnStatus GetGNSSDataFromDataStream(int* count, const char** text);
    ReturnStatus SetDataTransferEventCallbacks(const DataTransferEvents* events);
    ReturnStatus DEBUG_Initialize();
    void DEBUG_SetIFGain(double dB);
    double DEBUG_GetIFGain();
    void DEBUG_SetLFGain(double dB);
    double DEBUG_GetLFGain();
    void DEBUG_SetAtten(double dB);
    double DEBUG_GetAtten();
    void DEBUG_SetRFAtten(double dB);
    double DEBUG_GetRFAtten();
    void DEBUG_SetIFAtten(double dB);
    double DEBUG_GetIFAtten();
    void DEBUG_SetRefClkExt(bool measure, double freq);
    void DEBUG_SetRefClkInt();
    bool DEBUG_GetRefClkLocked();
    bool DEBUG_LO1Locked();
    bool DEBUG_LO1ClockLocked();
    bool DEBUG_LO2Locked();
    void DEBUG_SetLO2Register(std::uint32_t reg, std::uint32_t value);
    std::uint32_t DEBUG_GetLO2Register(std::uint8_t reg);
    // Raw ADC captures from the IQ-block consumer's last record: only what it delivered is copied.
    ReturnStatus DEBUG_GetADCSamples(float* out, int count, std::uint64_t* firstTimestamp);
    ReturnStatus DEBUG_GetADCData(std::int16_t* out, int frames);
    ReturnStatus DEBUG_SetADCTestMode(int mode);
    // The wait for the ADC's test pattern to settle (4 s); tests shorten it.
    void SetADCTestModeSettleMs(std::uint32_t ms) { _adcTestModeSettleMs = ms; }
    double GetDiagADC1ScaledValue(std::uint8_t channel);
    double GetDiagADC2ScaledValue(std::uint8_t channel);
    double GetDiagMFCADC1ScaledValue(std::uint8_t channel);
    double GetDiagMFCADC2ScaledValue(std::uint8_t channel);
    double GetDiagMFCADC3ScaledValue(std::uint8_t channel);
    double DEBUG_GetTempSenseScaledValue(std::uint8_t channel);
    double DEBUG_GetMFCTempSenseScaledValue(std::uint8_t channel);
    // RF control's signal-path switches, each as DEBUG_Set<name>(bool) and DEBUG_Get<name>().
#define OXV_DM_DEBUG_SWITCH(name)                          \
    void DEBUG_Set##name(bool on) { _rf->Set##name(on); } \
    bool DEBUG_Get##name() { return _rf->Get##name(); }
    OXV_DM_DEBUG_SWITCH(MEAmpEnable)
    OXV_DM_DEBUG_SWITCH(PreampEnable)
    OXV_DM_DEBUG_SWITCH(20dBAttenEnable)
    OXV_DM_DEBUG_SWITCH(NrmSourceEnable)
    OXV_DM_DEBUG_SWITCH(MEAmpSelect)
    OXV_DM_DEBUG_SWITCH(PreampSelect)
    OXV_DM_DEBUG_SWITCH(NrmSourceSelect)
    OXV_DM_DEBUG_SWITCH(LFPathPowerUp)
    OXV_DM_DEBUG_SWITCH(ExtRefSelect)
    OXV_DM_DEBUG_SWITCH(LO2Enable)
#undef OXV_DM_DEBUG_SWITCH
    bool DEBUG_GetRefClkExt();
    // The producer's frame statistics. The text is cut to `capacity` - 1 characters.
    ReturnStatus FrameStatsEnable(int control);
    ReturnStatus FrameStatsReset() { return FrameStatsEnable(-1); }
    ReturnStatus FrameStatsGetData(int* counts, std::uint32_t* u32s, std::uint64_t* u64s, std::int64_t* i64s);
    ReturnStatus FrameStatsGetString(char* out, int capacity);
    void DEBUG_SetHwConfigFileEnable(bool on);
    bool DEBUG_GetHwConfigFileEnable();
    void EnableLogging(bool) {}
    ReturnStatus GetLog(char*, int) { return Status::kOk; }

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
    // Step advance of the swept-IQ path (the swept part of FinishedIQData).
    ReturnStatus FinishedSweptIQData();
    bool HasSweptIQConfig() const { return _iqAcqConfig.has_value(); }
    // The swept-IQ result taken last (null when none is held).
    const IQResult* GetSweptIQResult() const { return _sweptIQResult.get(); }
    std::uint32_t GetSweptIQIndex() const { return _sweptIQIndex; }
    bool GetSweptIQResultInUse() const { return _sweptIQResultInUse; }
    // Test hook: the swept-IQ result held as if taken from the controller's queue.
    void HoldSweptIQResultForTesting(std::unique_ptr<IQResult> result, bool inUse) {
        _sweptIQResult = std::move(result);
        _sweptIQResultInUse = inUse;
    }
    const std::optional<IQControllerAcquisitionConfig>& GetSweptIQConfig() const { return _iqAcqConfig; }
    IQSweptController& getIQSweptController() { return *_iqSweptController; }
    VNASweptController& getVNASweptController() { return *_vnaSweptController; }
    // What an alignment run sets aside and puts back: the swept-IQ configuration (removed for
    // the run so that no swept acquisition starts meanwhile), its held result and the record
    // length. Take cancels the acquisitions; Restore puts everything back as it was.
    struct SweptIQAlignmentHold {
        std::int64_t iqRecordLength = 0;
        std::optional<TraceAcquisition> trace;  // a spectrum trace's own acquisition
        std::optional<IQControllerAcquisitionConfig> config;
        std::unique_ptr<IQResult> result;
        bool resultInUse = false;
        std::uint32_t index = 0;
    };
    SweptIQAlignmentHold TakeSweptIQForAlignment();
    void RestoreSweptIQAfterAlignment(SweptIQAlignmentHold&& hold);
    // The products' captures (SweptListAside): the outermost scope takes the list aside (the
    // record length stays as the capture leaves it) and puts it back. Caller lock only.
    void SetSweptIQListAside(bool aside) override;
    std::int64_t SwapCaptureRecordLength(std::int64_t length) override;
    // Stops and resets both swept controllers (disconnect, destruction).
    void StopSweptControllers();
    // The alignment itself, run by RunAlignment while no spectrum trace is under way.
    ReturnStatus AlignBetweenTraces();
    // Runs a caller's `body` between two spectrum traces (MeasurementManager::AtTraceBoundary):
    // at once when no trace is under way, else after its end; 3004 with nothing done when that
    // trace applies no step for its stall time. For the control calls that change what a trace
    // reads from step to step: the stepped list, and the calls that acquire on their own or
    // stop acquisitions, retune or change the data source (alignment, the self tests that run,
    // the calibration operations, the ADC test mode). Called with the caller lock and without
    // the hardware lock.
    ReturnStatus BetweenTraces(const std::function<ReturnStatus()>& body);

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
    IQConsumer* getIQConsumer() override { return _iqConsumer.get(); }
    SweptConsumer* getSweptConsumer() override { return _sweptConsumer.get(); }
    MeasurementManager* getMeasurementManager() override { return _measurementManager.get(); }
    VNAMeas* getVNAMeas() override { return _vnaMeas.get(); }
    const VNAMeas* getConstVNAMeas() const override { return _vnaMeas.get(); }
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
    // The stops a host callback may make of its own activity: from the IF recording's state
    // callback on its writer thread (and from the IQ stream's write-status callback on its
    // file-output thread) they only set the stop request and return; from any other callback
    // they are refused with 3004.
    ReturnStatus StopStreamADCToDiskFromCallback();
    ReturnStatus IQStreamStopFromCallback();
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

    // ---- IQ stream (DataManagerIQStream.cpp) ----
    // Forwards to the IQ stream consumer; null outputs give 302 (skipped where noted).
    // IQStreamStart hands the consumer the current tuning first; already running: 0.
    ReturnStatus IQStreamStart();
    ReturnStatus IQStreamStop();
    ReturnStatus IQStreamGetEnabled(bool* enabled);
    ReturnStatus IQStreamSetAcqBW(double hz);
    ReturnStatus IQStreamGetMinMaxAcqBandwidth(double* minimum, double* maximum);
    ReturnStatus IQStreamGetIsValidAcqBandwidth(double hz, double* valid);
    ReturnStatus IQStreamGetAcqParameters(double* bandwidth, double* sampleRate);
    ReturnStatus IQStreamSetInputBufferTimeLength(double seconds);
    ReturnStatus IQStreamGetInputBufferTimeLength(double* seconds);
    ReturnStatus IQStreamSetOutputBufferTimeLength(double seconds);
    ReturnStatus IQStreamGetOutputBufferTimeLength(double* seconds);
    ReturnStatus IQStreamSetEnableEQ(bool enable);
    ReturnStatus IQStreamGetEQCoefficients(int* count, DSPL::Cplx32** coefficients);
    ReturnStatus IQStreamApplyEQ_ExternalData(int count, DSPL::Cplx32* data, bool reset, double* delay);
    ReturnStatus IQStreamSetOutputConfiguration(int destination, int dataType);
    // The caller's whole path, used as given; only the suffix and extension are appended.
    ReturnStatus IQStreamSetDiskFilename(const wchar_t* path);
    ReturnStatus IQStreamSetDiskFilenameSuffix(int mode);
    ReturnStatus IQStreamSetDiskFileLength(int milliseconds);
    ReturnStatus IQStreamSetClientOutputLength(int milliseconds);
    ReturnStatus IQStreamSetClientOutputSamples(std::uint64_t samples);
    ReturnStatus IQStreamSetDiskFileWriteStatusCallback(void (*callback)(bool));
    ReturnStatus IQStreamSetIQDataBufferSize(int minimum, int size);
    ReturnStatus IQStreamGetIQDataBufferSize(int* size);
    // `count` gets the pairs read (0 when none were ready); `info` may be null.
    ReturnStatus IQStreamGetIQData(void* out, int* count, IQSTRMIQINFO* info);
    // 1304 when the stream is not enabled; polls every 1 ms up to `timeoutMs` (one check below 1).
    ReturnStatus IQStreamWaitForIQDataReady(int timeoutMs, bool* ready);
    ReturnStatus IQStreamGetFileInfo(IQSTRMFILEINFO* info);
    ReturnStatus IQStreamGetDiskFileWriteStatus(bool* complete, bool* writing);  // nulls skipped
    ReturnStatus IQStreamClearAcqStatus();
    ReturnStatus IQStreamGetAcqInfo(int kind, void** info);
    ReturnStatus IQStreamSetProcessingEnabled(bool enable);
    ReturnStatus IQStreamGetProcessingEnabled(bool* enabled);
    ReturnStatus IQStreamGetProcessingReady(bool* ready);
    ReturnStatus IQStreamStartEmptyingBuffersProcess();
    ReturnStatus IQStreamSetOutputEnabled(bool enable);
    ReturnStatus IQStreamGetOutputEnabled(bool* enabled);
    ReturnStatus IQStreamClearOutputBuffer();
    ReturnStatus IQStreamSetThreadSleepControl(int milliseconds);
    ReturnStatus IQStreamSetFileWriteFirstBlockSkip(bool skip);
    ReturnStatus IQBLK_IQStreamEnable(bool enable) { return IQStreamEnable(enable); }
    IQStreamConsumer* getIQStreamConsumer() { return _iqStreamConsumer.get(); }

    // Playback: the callbacks the file frame source calls and the replay-completed flag.
    ReturnStatus PLAYBACK_RegisterPositionCallback(void (*callback)(int percent));
    ReturnStatus PLAYBACK_RegisterCompletedCallback(void (*callback)());
    void (*PLAYBACK_GetPositionCallbackFxn())(int);
    void (*PLAYBACK_GetCompletedCallbackFxn())();
    void PLAYBACK_SignalReplayCompleted();
    ReturnStatus PLAYBACK_HasReplayCompleted(bool* completed);

    // ---- persistence spectrum (DataManagerGLQ.cpp) ----
    // Forwards to the GLQ consumer and the persistence engine; the engine's refusals (10002)
    // travel as DSPL::DSPLException to the exported boundary. Null outputs give 302.
    using GLQTraceType = DSPL::GLQProcessing::TraceType;
    using GLQVerticalUnit = DSPL::GLQProcessing::VerticalUnitType;
    ReturnStatus SetGLQEnabled(bool on);
    ReturnStatus GetGLQEnabled(bool* on);
    ReturnStatus GLQ_InitTimeStampTicksPerSecond(double ticksPerSecond);
    // The display parameters at the instrument's 112 MS/s.
    ReturnStatus GLQ_SetParameters(double span, double rbw, int bitmapWidth, int tracePtsPerPixel, GLQVerticalUnit unit,
                                   double top, double bottom, bool infinitePersistence, double persistenceTime,
                                   bool onlyTriggeredFrames);
    ReturnStatus GLQ_SetParameters(double sampleRate, double span, double rbw, double fcenter, int bitmapWidth,
                                   int tracePtsPerPixel, GLQVerticalUnit unit, double top, double bottom,
                                   bool infinitePersistence, double persistenceTime, bool onlyTriggeredFrames);
    ReturnStatus GLQ_SetSpectrumTraceType(int trace, GLQTraceType type);
    // Either flag on: re-applies the current centre frequency first (one retune), so that the
    // engine reports spectra at the digital IF in force.
    ReturnStatus GLQ_Configure(bool spectrum, bool spectrogram);
    ReturnStatus GLQ_GetSettings(int& numTdPts, int& fftPerFrame, float& decayFactor, double& actualRbw);
    ReturnStatus GLQ_GetSettings(int& numTdPts, int& numFdPts, int& fftPerFrame, double& fftInterval,
                                 DSPL::GLQProcessing::AcqIntervalTypes& intervalType, float& decayFactor,
                                 double& actualRbw, int& bitmapWidth, int& bitmapHeight, int& traceLength,
                                 bool& spectrumEnabled, bool& sogramEnabled);
    // The RBW range at 112 MS/s; the maximum never above 5 MHz.
    ReturnStatus GLQ_FindRBWRange(double span, double& minRbw, double& maxRbw);
    ReturnStatus GLQ_ResetGLQ();
    // 302 for a null table or n < 0.
    ReturnStatus GLQ_UpdateSignalPathGainFlatness(double gain, const double* table, int n);
    ReturnStatus GLQ_GetDynamicFFtInterval(double& interval);
    ReturnStatus GLQ_GetFrameInfo(std::int64_t& frames, std::int64_t& ffts);
    ReturnStatus GLQ_SetSogramParameters(double lineTime, double timeResolution, double top, double bottom);
    ReturnStatus GLQ_SetSogramTraceType(GLQTraceType type);
    ReturnStatus GLQ_GetSogramSettings(int& width, int& lines, int& fftPerHiResLine, int& hiResLinesPerBitmapLine,
                                       int& ptsPerPixel, double& hiResLineTime, double& bitmapLineTime);
    ReturnStatus GLQ_GetSogramNumFFtInLatestBitmapLine(int& count);
    ReturnStatus GLQ_GetSogramHiResLineCount(int& count);
    ReturnStatus GLQ_GetSogramHiResLineCountWithLatestFrame(int& count);
    ReturnStatus GLQ_GetSogramNumFFtInLatestHiResLine(int& count);
    ReturnStatus GLQ_GetSogramHiResLineTriggered(bool& triggered, int line);
    ReturnStatus GLQ_GetSogramHiResLineTimestamp(double& timestamp, int line);
    // Copies at most `pointCount` points (the caller's buffer) of line `line`, from point
    // `start`, into dst; count = the points copied. 302 for a null dst with points to copy or
    // a negative point count.
    ReturnStatus GLQ_GetSogramHiResLine(std::int16_t* dst, int& count, int line, double& scale, int pointCount,
                                        int start);
    // 303 "Data Not Ready" (record untouched) while no finished frame is handed to the reader
    // or its arrays are not there yet.
    ReturnStatus GLQ_GetFrameBuffer(GLQ_FrameBuffer* out);
    ReturnStatus GLQ_FinishFrameBuffer();
    ReturnStatus GLQ_IsFrameBufferAvailable(bool& available);
    // Polls every 100 us until a frame is ready or timeoutMs whole milliseconds passed (a
    // single look for 0 or less); returns the GLQ consumer's error code.
    ReturnStatus WaitForGLQDataReady(int timeoutMs, bool* ready);
    GLQConsumer* getGLQConsumer() { return _glqConsumer.get(); }
    DSPL::GLQProcessing* getGLQProcessing() { return _glqProcessing.get(); }
    AudioConsumer* getAudioConsumer() { return _audioConsumer.get(); }
    AudioProcessing* getAudioProcessing() { return _audioProcessing.get(); }
    // ---- playback open (DataManagerPlayback.cpp) ----
    // Reads the header of the recording named by the streaming parameters and takes its
    // tuning, level, channel correction and reference time: 0; 1206 when the file cannot be
    // opened (or its name has no exact equivalent in the environment's character set); 1205
    // when the header is not a compact-series data file's, is short, or holds values that
    // cannot be applied (a time-stamp rate of 0, a non-finite frequency, level, rate or gain,
    // more table entries than the tables hold, a calendar time that is none): then nothing is
    // applied and the device object keeps its defaults.
    ReturnStatus PLAYBACK_OpenDiskFile();
    const std::shared_ptr<OXVVersionedHeaderFile>& GetPlaybackHeader() const { return _playbackHeader; }
    // ProducerHost: the file frame source's position callback and end of the replay.
    PlaybackPositionCallback GetPlaybackPositionCallback() override { return _playbackPositionCallback.load(); }
    void SignalPlaybackCompleted() override { PLAYBACK_SignalReplayCompleted(); }

private:
    // The digital IF to the persistence engine and the tuning to the audio consumer, after a
    // retune.
    void PassTuningToGLQAndAudio(double centreFrequency);

    cDataManager(bool simulation, const StreamingParameters* parameters);

    void UniversalInitializations(const StreamingParameters* parameters);
    // Takes the calibrated gain of the hardware as it now stands (not in simulation) and, while
    // frames flow, the channel correction that goes with it.
    void RefreshPathGainAfterChange();
    // The calibration's selection for a run, with the caller's correction-filter setting.
    void SetUpCalibrationForRun();
    // Tells the IQ stream the settings the frames of the current descriptor id are taken at
    // (the total path gain, the digital IF and the inputs of the channel correction), so that
    // a running stream scales its blocks to a level change and flags what it cannot follow,
    // another digital IF or another correction than its plan's (IQStreamConsumer::SettingsInForce).
    // Called by HardwareChange for the caller's settings. Requires `_descriptorMutex`.
    void DescribeSettingsToStream();

    // The hardware-change sequence around `change` (which returns a status): open an RF
    // register transaction, take the descriptor lock, mark the hardware's descriptor copy
    // invalid, change, hand out the next descriptor id to the hardware and the consumers,
    // release the lock, close the transaction (sending the queued writes). Lock waits belong
    // after it.
    // The transaction is opened and closed under the hardware lock, so that two threads'
    // queued writes never merge into one another's packets.
    // A register packet of the sequence that the instrument did not take (RF control's
    // FailedWritePackets moved) leaves the tuning and the descriptor owed (MarkHardwareOwed)
    // and answers 3002 "Transfer Error" where the change itself succeeded.
    // `callerSettings`: the change applies the caller's settings (not a generator sweep's
    // point or an engineering tuning), so the path gain is taken for them and described to
    // the IQ stream under the new descriptor id before the writes that start its frames go out.
    template <typename Change>
    ReturnStatus HardwareChange(Change&& change, bool callerSettings = false) {
        std::lock_guard hardware(_descriptorMutex);
        const std::uint64_t failedWrites = _rf->FailedWritePackets();
        _rf->openTransaction();
        InvalidateHwDescriptor();
        const ReturnStatus status = change();
        AdvanceDescriptor();
        if (callerSettings) {
            if (!_simulation) GetTotalPathGain(true);
            DescribeSettingsToStream();
            // a trace's own acquisition is no tuning of the caller's settings
            RecordAppliedSettings(_traceAcquisition ? AppliedPart::Settings : AppliedPart::WithTuning);
        }
        _rf->closeTransaction();
        if (_rf->FailedWritePackets() != failedWrites) {
            MarkHardwareOwed();
            return status != Status::kOk ? status : Status::kTransferError;
        }
        return status;
    }
    // Both require `_descriptorMutex`.
    void InvalidateHwDescriptor();
    void AdvanceDescriptor();
    // A register packet was lost: the instrument may hold neither the cached tuning nor the
    // consumers' descriptor id. Marks the centre and reference level owed and makes the next
    // run preparation a whole one (transfer stopped first, every change-only write sent); the
    // consumers take no frame, of the old id or the new, until a change succeeds.
    // Requires `_descriptorMutex`.
    void MarkHardwareOwed();
    // After a start that failed: a unit it may have started is sent Stop, whether or not the
    // producer took up the frames (a Run whose reply failed or came late may still have
    // started the unit); not under the hardware lock: the stop joins the producer.
    void StopAfterFailedStart();
    // Whether frames flow (the producer runs).
    bool TransferRunning();
    // Whether a Stop is owed to the unit: frames flow, or a Run went out that no successful
    // Stop exchange has followed.
    bool UnitMayBeRunning();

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

    // The flash device or file system an operation selects; null with `missing` set to the
    // status for a flash the unit does not have.
    FlashDevice* SelectedFlash(FlashDeviceType device, ReturnStatus& missing) const;
    FlashFileSystem* SelectedFileSystem(FlashDeviceType device, ReturnStatus& missing) const;

    static cDataManager* _dataManager;

    friend class DataManagerStreamHost;

    std::atomic<bool> _replayCompleted{false};
    std::atomic<void (*)(int)> _playbackPositionCallback{nullptr};
    std::atomic<void (*)()> _playbackCompletedCallback{nullptr};
    // Before the USB controller: its producer uses them until it is joined.
    cConsumerCore _consumerCore;
    FrameDescriptor _frameDescriptor{_consumerCore};
    std::unique_ptr<cUSBController> _usb;
    std::unique_ptr<RFControl> _rf;
    std::unique_ptr<cHW> _hw;
    std::unique_ptr<DataManagerProduct> _dmProduct;
    std::unique_ptr<DiagnosticsBase> _diagnostics;
    bool _busyInitOverride = false;
    // The six consumers (IQ block, IQ stream, GLQ, audio, IF file, swept; registered with the
    // producer in this order), the GLQ and the audio processing; the pipeline adds the others.
    std::unique_ptr<IQConsumer> _iqConsumer;
    std::uint32_t _adcTestModeSettleMs = 4000;
    std::unique_ptr<GLQConsumer> _glqConsumer;
    std::unique_ptr<AudioConsumer> _audioConsumer;
    std::unique_ptr<DSPL::GLQProcessing> _glqProcessing;
    std::unique_ptr<AudioProcessing> _audioProcessing;
    // The trace pointers of the frame buffer last handed out (the record points at this array).
    float* _spectrumTracePointers[3] = {nullptr, nullptr, nullptr};
    double _glqFlatnessPathGain = 0.0;  // the simulated path gain the flatness was last given
    std::unique_ptr<CalibrationBase> _calibration;
    bool _calibMode = false;
    // The IF stream consumer and the view of this object its headers fill from (the view
    // first: the consumer uses it until it is gone). Destroyed after the USB controller.
    std::unique_ptr<DataManagerStreamHost> _streamHost;
    std::unique_ptr<FileConsumer> _fileConsumer;
    // The IQ stream consumer (registered second) and the IQ-block consumer's view of it as a
    // record source (through this object's IQ-stream operations, not the exported functions).
    std::unique_ptr<IQStreamConsumer> _iqStreamConsumer;
    std::unique_ptr<IQStreamSource> _iqStreamSource;
    std::unique_ptr<SweptConsumer> _sweptConsumer;
    // The swept controllers: built after the consumers, stopped and destroyed before them and
    // before the USB controller, RF control and the hardware model that their threads use.
    std::unique_ptr<VNASweptController> _vnaSweptController;
    std::unique_ptr<IQSweptController> _iqSweptController;
    // Written by the tuning sequences under the hardware lock, read without it by the
    // producer's thread and the data getters.
    std::atomic<double> _pathDelaySec{0.0};
    std::atomic<double> _totalPathGain{0.0};
    DeviceSettings _deviceSettings;
    // Set by the settings setters on the callers' threads, read by the tuning sequences.
    std::atomic<bool> _refLevelPending{false};
    std::atomic<bool> _bypassRefLevelBeforeRun{false};  // read by the runs of any thread
    double _iqSampleRate = 0.0;
    // The measurements add here: the measurement manager, the VNA measurement and the VNA and
    // IQ swept controllers.
    bool _sweptIQConfigChanged = false;
    std::optional<IQControllerAcquisitionConfig> _iqAcqConfig;
    std::unique_ptr<IQResult> _sweptIQResult;
    std::uint32_t _sweptIQIndex = 0;
    bool _sweptIQResultInUse = false;
    int _sweptIQAsideDepth = 0;                        // SetSweptIQListAside, under the caller lock
    std::optional<SweptIQAlignmentHold> _sweptIQAside;  // what the outermost scope took
    SweptIQMode _sweptIQMode = 0;
    bool _glqSpectrumEnabled = false;
    bool _glqSpectrogramEnabled = false;
    double _tgSweepStart = 9000.0;
    double _tgSweepStop = 7.5e9;
    std::uint32_t _tgSweepPoints = 200;
    std::uint32_t _tgSweepDwellUs = 0;
    std::atomic<bool> _tgSweepRunning{false};
    // The sweep thread (owned: TgSweepStop and Disconnect join it, never under the hardware
    // lock). Each step tunes under the hardware lock and releases it for the dwell.
    // `_tgSweepWakeMutex` (a leaf, never with the hardware lock) guards nothing but the dwell
    // wait, which `_tgSweepWake` ends early on a stop. `_tgSweepControlMutex` serialises
    // TgSweepRun and TgSweepStop (taken before the hardware lock, never while the sweep
    // thread is joined from inside it). The `_tgSweep*` parameters are written by the
    // callers' threads and copied into the thread at its start.
    std::thread _tgSweepThread;
    std::mutex _tgSweepControlMutex;
    std::mutex _tgSweepWakeMutex;
    std::condition_variable _tgSweepWake;
    void TgSweepLoop(double start, double stop, double step, std::uint32_t dwellUs);
    // One tuning of the generator in one RF transaction with the firmware's lock-wait values.
    ReturnStatus TgTuningStep(double freq);
    // The host's enable-change callback: process-wide, set and read from any thread.
    static std::atomic<void (*)()> s_TgEnableChanged;
    template <typename FromRecord, typename FromChips>
    ReturnStatus GeneratorGetter(FromRecord&& fromRecord, FromChips&& fromChips);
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
    // Made at product set-up; guards its own tables (ExternalCorrection.h), so a caller's Set
    // may meet a run's Get on a measurement thread.
    std::shared_ptr<ExternalCorrection> _externalCorrection;
    StreamingParameters _streamingParameters;
    std::shared_ptr<OXVVersionedHeaderFile> _playbackHeader;
    const bool _simulation;
    double _recordedIFCenterFreq = -1.0;
    double _recordedReferenceLevel = 0.0;
    // The caller's settings, published whole (CallerSettings.h).
    PublishedCallerSettings _settings;
    // What the instrument was last given of the centre, the reference level and the IQ
    // bandwidth, each dirty while it is owed (a run, or the same value set again, applies the
    // caller's record then). Under the hardware lock. They start at the largest finite double,
    // clean; UniversalInitializations stores the defaults.
    CachedValue<double> _centerFreq{std::numeric_limits<double>::max()};
    CachedValue<double> _referenceLevel{std::numeric_limits<double>::max()};
    CachedValue<double> _iqBandwidth{std::numeric_limits<double>::max()};
    // What a spectrum trace acquires at while the measurement owns the acquisition (its own
    // centre, IQ bandwidth and record length); none otherwise. Under the hardware lock.
    std::optional<TraceAcquisition> _traceAcquisition;
    // The centre, bandwidth and record length the next plain acquisition uses: the trace's
    // while one owns the acquisition, else the caller's. Requires the hardware lock.
    TraceAcquisition AcquisitionInForce() const;
    // The record length of a product's own capture while one runs (0: none), under the hardware
    // lock: it replaces the caller's in what the runs acquire, never in the caller's record.
    std::int64_t _captureRecordLength = 0;
    // The record length a stepped list takes: the trace's own while one owns the acquisition.
    std::int64_t SweptListRecordLength();
    // Publishes the IQ bandwidth of the stepped list's step the next record answers for (the
    // rate getter's); where the list or its index change, under `_dataGate`.
    void PublishExpectedStep();
    // Refreshes the applied part of the record from the hardware model, after a sequence that
    // applied the caller's settings. Requires the hardware lock.
    // Refreshes the record's applied part from the hardware model (under the hardware lock):
    // the signal path's and generator's state, and with WithTuning also what the tuning made of
    // the caller's settings (digital IF, tuned centre, LF path, path gain, correction).
    // Settings: the generator's and the reference's part; WithTuning: also what the tuning made
    // (a sequence that applied the caller's settings); FirstLO: also the digital IF, when the
    // first LO was re-tuned at the caller's centre (the generator switched).
    enum class AppliedPart { Settings, WithTuning, FirstLO };
    void RecordAppliedSettings(AppliedPart part = AppliedPart::Settings) noexcept;
    DataGate _dataGate;
    std::atomic<bool> _disconnecting{false};
    // The failure of the last start that failed (0 once a start begins): the IQ block reads and
    // the readiness wait answer it, as there is no record of that acquisition. Written by Run
    // (control calls and the measurement thread), read by the data reads of any thread.
    std::atomic<ReturnStatus> _failedAcquisition{0};
    std::shared_ptr<AbstractRevisionInfo> _revisionInfo;
    bool _productInfoRead = false;
    bool _sweptIQContinuous = false;

    // Product objects of later subsystems, in their least form (see NeutralProductObjects.h).
    // The handler's view of this object lives as long as the handler (destroyed after it).
    std::unique_ptr<DeviceGnssHost> _gnssHost;
    std::unique_ptr<GNSSHandler> _gnssHandler;
    AUX_DATA_GNSSMessage _gnssMessageBuffers[2]{};
    std::atomic<std::uint32_t> _refOscCurrentDac{0};  // also read by the GNSS handler thread
    std::uint32_t _refOscFactoryDac = 0;
    std::uint32_t _refOscUserDac = 0;
    bool _refOscUserValid = false;
    std::string _refOscUserDate;
    double _refOscUserTemperature = 0.0;
    std::time_t _refOscUserTime = 0;
    FREQREF_SOURCE _freqRefSource = 0;
    iGPS& Gps();
    std::unique_ptr<AuxMonitor> _auxMonitor;  // larger series only; polls through `_usb`
    std::unique_ptr<ConfigFile> _configFile;
    std::string _calibrationError;

    // The hardware lock (recursive: a tuning sequence nests the hardware-change sequence and
    // the lock waits). Held across each whole tuning sequence from any thread: the retune,
    // its LO-lock check and wait (the synthesizers' VCO caches), the path gain and the
    // calibration's channel-correction selection; guards `_descriptorId`, `_centerFreq` and
    // `_referenceLevel` (written and read under it). Nobody joins a thread or sleeps a dwell
    // while holding it. A thread's last release sends the RF batch it left open
    // (SendQueuedWritesOnRelease), unless it keeps one across holds (RfBatchAcrossHolds).
    HardwareMutex _descriptorMutex;
    std::uint16_t _descriptorId = 0;
    // Set by MarkHardwareOwed, cleared by a run preparation whose every packet arrived; under
    // the hardware lock.
    bool _hardwareOwed = false;
    // Set by MarkTuningDirty (an operation moved the instrument past the hardware model), cleared
    // by a run preparation that applied the caller's settings with the override; under the
    // hardware lock.
    bool _overrideOwed = false;
    // The caller's centre and reference level owed to the instrument (a trace step or a
    // generator sweep moved it through the hardware model). Takes the hardware lock.
    void MarkCentreOwed();
    // Whether the instrument holds anything but the caller's centre and reference level (the
    // trace's acquisition while one is in force), or an operation left it owed; the caches
    // then say what is owed. Takes the hardware lock.
    bool OwedToInstrument(double centre);
    // Applies what OwedToInstrument found owed, as one hardware change under a new descriptor
    // (with the override after an operation that bypassed the hardware model); `tuned` tells
    // whether the centre was retuned (the caller waits for the lock). Takes the hardware lock.
    ReturnStatus ApplyOwedTuning(bool& tuned);
    // The centre the instrument tunes to for `freq`: clamped to the range on the larger series.
    double ClampedCentre(double freq) const;
    // The settings of the last record read, kept for a read after a change; inside the data gate.
    std::optional<RecordSettings> _lastRecordSettings;
    // Set under the hardware lock by MarkRecordSettingsChanged, cleared by PublishRecordSettings.
    bool _recordSettingsChanged = true;
    // The settings in force as last published by the hardware lock's release (none before the
    // first): written under the hardware lock, read by the data reads without it; the leaf
    // mutex guards only the pointer's copy.
    std::mutex _publishedRecordMutex;
    std::shared_ptr<const RecordSettings> _publishedRecordSettings;
    // The descriptor id handed out last (`_descriptorId`), readable without the hardware lock.
    std::atomic<std::uint16_t> _descriptorInForce{0};
    static void SendQueuedWritesOnRelease(void* self) noexcept;

    // The IQ bandwidth the IQ consumer was last set up with for a run (its records' bandwidth,
    // whatever was set since); under the hardware lock.
    double _runIQBandwidth = 0.0;

    // Trigger times last armed.

    // Reference time, guarded by `_refTimeMutex`.
    std::mutex _refTimeMutex;
    ReferenceTimePair _refTime;
    std::uint64_t _timestampRate = 112000000;
    std::chrono::steady_clock::time_point _refTimeSetClock{};
    REFTIME_SRC _refTimeSource = 0;
    void (*_rfSettingsChangeCallback)(const char*, double) = nullptr;

    // The measurement manager and its view of this object: made with it, bound by the
    // post-connect set-up, its thread ended by Disconnect and first in the destructor.
    std::unique_ptr<MeasurementDevice> _measurementDevice;
    std::unique_ptr<MeasurementManager> _measurementManager;
    // The one-port VNA (bound to the instrument on connecting a larger-series one).
    std::unique_ptr<VNAMeas> _vnaMeas;
};

}  // namespace OXV_API
