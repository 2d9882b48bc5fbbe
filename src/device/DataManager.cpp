// The device object's lifecycle: the process-wide instance, construction and destruction,
// the connection gate and the owned-object getters.

#include "device/DataManager.h"
#include "device/RevisionInfo.h"
#include "device/DeviceGnssHost.h"
#include "hw/GNSSHandler.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "acquisition/IQConsumer.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "interfaces/ChipInterfaces.h"
#include "device/DataManagerMeasurementDevice.h"
#include "device/NeutralProductObjects.h"
#include "rf/SimUSBController.h"
#include "hw/AuxMonitor.h"
#include "measurements/MeasurementManager.h"
#include "measurements/vna/VNAMeas.h"
#include "dspl/infra/Assert.h"
#include "shared/ConfigFile.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"

namespace OXV_API {

cDataManager* cDataManager::_dataManager = nullptr;
int cDataManager::s_connectedDeviceID = -1;
int cDataManager::s_PostLevel = 0;
bool cDataManager::s_AuxDataOnConnect = true;

// ---- process-wide instance ----

namespace {

// The leases of the instance (a leaf mutex: held for a count or a pointer, never across a call).
struct Leases {
    std::mutex mutex;
    std::condition_variable ended;
    cDataManager* reachable = nullptr;  // guarded by mutex
    int held = 0;                       // guarded by mutex: the leases that reached an instance
    int heldByGetters = 0;              // guarded by mutex: those of them not of a data read
};
Leases& TheLeases() {
    static Leases leases;
    return leases;
}
// The calling thread's lease: its depth, the instance it reached (null: none was reachable),
// and whether it is a data read's.
thread_local int t_leaseDepth = 0;
thread_local cDataManager* t_leased = nullptr;
thread_local bool t_leaseOfDataRead = false;

}  // namespace

cDataManager::Lease::Lease(bool dataRead) noexcept {
    if (t_leaseDepth++ > 0) return;
    _outer = true;
    Leases& leases = TheLeases();
    std::lock_guard lock(leases.mutex);
    t_leased = leases.reachable;
    t_leaseOfDataRead = dataRead;
    // only the leases that reached an instance count: those of none never hold a destroy up
    if (t_leased != nullptr) {
        ++leases.held;
        if (!dataRead) ++leases.heldByGetters;
    }
}

cDataManager::Lease::~Lease() {
    --t_leaseDepth;
    if (!_outer || t_leased == nullptr) return;
    t_leased = nullptr;
    Leases& leases = TheLeases();
    std::lock_guard lock(leases.mutex);
    if (!t_leaseOfDataRead) --leases.heldByGetters;
    --leases.held;
    leases.ended.notify_all();
}

namespace {
// The calling thread's own lease among those counted (never waited for by itself).
int OwnLease(bool ofGetter) {
    return t_leaseDepth > 0 && t_leased != nullptr && (!ofGetter || !t_leaseOfDataRead) ? 1 : 0;
}
}  // namespace

void cDataManager::MakeUnreachable() {
    Leases& leases = TheLeases();
    std::unique_lock lock(leases.mutex);
    leases.reachable = nullptr;
    // The getters and read-backs in flight end before the object changes under them (each
    // reads a copy or waits for its own exchange); the data reads in flight are ended by the
    // disconnect's data gate and waited for before the object is deleted.
    const int own = OwnLease(true);
    wait::Until(leases.ended, lock, [&] { return leases.heldByGetters <= own; });
}

void cDataManager::MakeReachable() {
    Leases& leases = TheLeases();
    std::lock_guard lock(leases.mutex);
    leases.reachable = _dataManager;
}

void cDataManager::create() { create(false, nullptr); }

void cDataManager::create(bool simulation, const StreamingParameters* parameters, Reachable reachable) {
    DSPL_ASSERT(_dataManager == nullptr);
    // A failure while building leaves no instance; the members built so far are released
    // by their owners in reverse order.
    _dataManager = new (std::nothrow) cDataManager(simulation, parameters);
    if (reachable == Reachable::AtOnce) MakeReachable();
}

cDataManager* cDataManager::use() {
    if (t_leaseDepth > 0) {
        DSPL_ASSERT(t_leased != nullptr);
        return t_leased;
    }
    DSPL_ASSERT(_dataManager != nullptr);
    return _dataManager;
}

bool cDataManager::exists() { return (t_leaseDepth > 0 ? t_leased : _dataManager) != nullptr; }

void cDataManager::destroy() {
    MakeUnreachable();
    if (_dataManager == nullptr) return;
    {
        // The leases in flight end by themselves: a getter reads a copy or waits for its own
        // exchange, and a data read's waits end at the disconnect that comes before.
        Leases& leases = TheLeases();
        std::unique_lock lock(leases.mutex);
        const int own = OwnLease(false);
        wait::Until(leases.ended, lock, [&] { return leases.held <= own; });
    }
    delete _dataManager;  // the destructor clears the pointer first
    _dataManager = nullptr;
}

ReturnStatus cDataManager::CheckConnection() {
    cDataManager* const dm = t_leaseDepth > 0 ? t_leased : _dataManager;
    if (dm == nullptr || !dm->USBConnected()) {
        return Status::kNotConnected;
    }
    return Status::kOk;
}

bool cDataManager::USBConnected() { return _simulation || (_usb && _usb->CheckConnection()); }

// ---- construction and destruction ----

cDataManager::cDataManager(bool simulation, const StreamingParameters* parameters) : _simulation(simulation) {
    _descriptorMutex.SetLastReleaseHook(&cDataManager::SendQueuedWritesOnRelease, this);
    // The caches start at the largest finite double and clean: nothing is owed to the
    // hardware until a default or a caller stores a value.
    _centerFreq.markAsValid();
    _referenceLevel.markAsValid();
    _iqBandwidth.markAsValid();
    UniversalInitializations(parameters);
    _measurementDevice = std::make_unique<DataManagerMeasurementDevice>(*this);
    _measurementManager = std::make_unique<MeasurementManager>();
    // bound at once, so that run control passes through it in every mode; the post-connect
    // set-up binds it again with the connected product's limits
    _measurementManager->Initialize(_measurementDevice.get());
    _vnaMeas = std::make_unique<VNAMeas>();
    // the IQ block reads' first copy of the settings in force (nothing shares the object yet)
    PublishRecordSettings();
}

void cDataManager::SendQueuedWritesOnRelease(void* self) noexcept {
    // Writes left queued by a thread that gives the lock up would go out at its next exchange,
    // whenever that comes: after other threads' tunings, with the caches already counting them
    // as sent (and frames invalid until then, were the new descriptor among them).
    auto* dm = static_cast<cDataManager*>(self);
    // the IQ block reads take a record's settings from this copy, without the hardware lock
    dm->PublishRecordSettings();
    if (!dm->_rf || KeepsRfBatchAcrossHolds()) return;
    try {
        // never waits for RF control: a thread that settles holds it for seconds
        dm->_rf->CloseTransactionUnlessBusy();
    } catch (...) {
        // a failed packet is counted by RF control; the owed state is re-sent by its writer
    }
}

void cDataManager::RecordAppliedSettings(AppliedPart part) noexcept {
    try {
        // RF control goes first at destruction: the product objects reach it
        const bool product = _hw && _rf;
        CallerSettings::Applied a = Settings()->applied;
        if (product) {
            cHW& hw = *_hw;
            // The instrument holds the caller's tuning: nothing owed, no trace's own acquisition,
            // and the centre it was last given is the caller's.
            const bool holdsCallersTuning = !_traceAcquisition && !_centerFreq.isDirty() && !_overrideOwed &&
                                            !_hardwareOwed && _centerFreq.Get() == Settings()->centerFreq;
            // While the reference level is bypassed (a calibration or self-test set-up holds
            // its own gains through its runs) no run is one of the caller's settings.
            if (!_bypassRefLevelBeforeRun && (part == AppliedPart::WithTuning || holdsCallersTuning)) {
                // what the tuning of the caller's settings made: only a sequence that applied
                // them, or changed them on an instrument that holds them, renews it (a trace
                // step, a sweep point or a self test leaves it)
                a.digitalIF = hw.GetDigitalIFFreq();
                (void)hw.GetTunedCenterFreq(&a.tunedCentre);
                a.lfPath = hw.IsLFPathEnabled();
                a.pathGain = _totalPathGain;
                ChannelCorrectionBase* correction =
                    _calibration ? _calibration->GetCurrentChannelCorrectionDsp() : nullptr;
                a.channelResponseCorrection = correction != nullptr && correction->IsChannelResponseCorrectionEnabled();
            }
            const FreqSettingsStruct* tuned = hw.GetFreqSettings();
            if (part == AppliedPart::FirstLO && !_bypassRefLevelBeforeRun && !_traceAcquisition && tuned != nullptr &&
                tuned->CenterFreq == Settings()->centerFreq) {
                a.digitalIF = hw.GetDigitalIFFreq();
            }
            a.attenuatorStep = hw.GetAttenuatorStepSize();
            a.autoAttenuation = hw.GetAutoAttenuation();
            a.vnaMode = hw.GetEnableVnaMode();
            // the generator's registers are read back for each answer in the engineering
            // read-back mode: its getters read the chips themselves then
            if (!_rf->getReadbackSPIShadowRegistersEnabled()) {
                a.generatorEnabled = hw.GetTgEnabled();
                if (a.generatorEnabled) {
                    a.generatorLevelStatus = hw.GetTgOutputLevel(&a.generatorLevel);
                    a.generatorFreqStatus = hw.GetTgFreq(&a.generatorFreq);
                    a.bridgeEnableStatus = hw.GetTgBridgeEnable(&a.bridgeEnable);
                    a.bridgeSelectStatus = hw.GetTgBridgeSelect(&a.bridgeSelect);
                    hw.GetTGAttenuation(&a.fineAttenuator);
                    a.fineAttenuatorStatus = Status::kOk;
                }
            }
        }
        iCGen* cgen = _rf ? _rf->getCGen() : nullptr;
        a.externalRefFrequency = cgen != nullptr ? cgen->GetExtFreq() : 0.0;
        a.externalRefStatus = a.externalRefFrequency == -1.0 ? Status::kExtRefNotEnabled : Status::kOk;
        const bool clamps = _rf && _rf->GetProduct() == ProductOXV200;
        _settings.Edit([&](CallerSettings& s) {
            s.product = product;
            s.clampsCentre = product && clamps;
            s.applied = a;
        });
    } catch (...) {
        // the record keeps what the last sequence left
    }
}

void cDataManager::UniversalInitializations(const StreamingParameters* parameters) {
    InitThreadPriority();
    ParseCommandLine();

    _streamingParameters = StreamingParameters{};
    if (parameters != nullptr) {
        _streamingParameters = *parameters;
    } else {
        _streamingParameters.sourceMode = _simulation ? 2u : 0u;
    }

    // In simulation mode (playback, or simulation without a recording) no instrument answers:
    // the simulated controller and RF control talk to nobody.
    if (_simulation) {
        _usb = std::make_unique<cSimUSBController>(this, &_streamingParameters, this);
        _rf = std::make_unique<SimRFControl>(*this, *_usb);
    } else {
        _usb = std::make_unique<cUSBController>(this, &_streamingParameters, this);
        _rf = std::make_unique<RFControl>(this, *_usb);
    }
    _iqConsumer = std::make_unique<IQConsumer>(_consumerCore);
    if (_simulation) {
        _iqConsumer->DropInvalidFrames(false);  // a recording is played as it was taken
    }
    _usb->RegisterConsumer(_iqConsumer.get());
    _streamHost = std::make_unique<DataManagerStreamHost>(*this);
    _iqStreamConsumer = std::make_unique<IQStreamConsumer>(_consumerCore, _streamHost.get());
    if (_simulation) {
        _iqStreamConsumer->DropInvalidFrames(false);
    }
    _usb->RegisterConsumer(_iqStreamConsumer.get());
    _iqStreamSource = MakeDeviceIQStreamSource(*this);
    _iqConsumer->SetIQStreamSource(_iqStreamSource.get());
    // the persistence engine reports time stamps in device ticks
    _glqProcessing = std::make_unique<DSPL::GLQProcessing>();
    _glqProcessing->InitTimeStampTicksPerSecond(112e6);
    _audioProcessing = std::make_unique<AudioProcessing>();
    _glqConsumer = std::make_unique<GLQConsumer>(_consumerCore, _simulation);
    _audioConsumer = std::make_unique<AudioConsumer>(_consumerCore);
    if (_simulation) {
        _glqConsumer->DropInvalidFrames(false);
        _audioConsumer->DropInvalidFrames(false);
    }
    _usb->RegisterConsumer(_glqConsumer.get());
    _usb->RegisterConsumer(_audioConsumer.get());
    // the IF stream consumer writes its disk blocks of 32 frames (512 KiB)
    _fileConsumer = std::make_unique<FileConsumer>(_consumerCore, _streamHost.get(), 32);
    if (_simulation) {
        _fileConsumer->DropInvalidFrames(false);
    }
    _usb->RegisterConsumer(_fileConsumer.get());
    _sweptConsumer = std::make_unique<SweptConsumer>(_consumerCore);
    if (_simulation) {
        _sweptConsumer->DropInvalidFrames(false);
    }
    _usb->RegisterConsumer(_sweptConsumer.get());
    _vnaSweptController = std::make_unique<VNASweptController>(*this);
    _iqSweptController = std::make_unique<IQSweptController>(*this);

    REFTIME_InitializeReferenceTime();
    _deviceSettings = DeviceSettings{};
    // the connected unit answers for its identity until a recording replaces it
    _revisionInfo = std::make_shared<OXVVersionInfo>(*this);

    _centerFreq.Set(_deviceSettings.defaultCenterFreq);
    _iqBandwidth.Set(_deviceSettings.defaultIQBandwidth);
    _referenceLevel.Set(_deviceSettings.defaultReferenceLevel);
    _settings.Edit([&](CallerSettings& s) {
        s.centerFreq = _deviceSettings.defaultCenterFreq;
        s.iqBandwidth = _deviceSettings.defaultIQBandwidth;
        s.referenceLevel = _deviceSettings.defaultReferenceLevel;
        s.iqRecordLength = _deviceSettings.defaultIQRecordLength;
    });
}

cDataManager::~cDataManager() {
    if (_dataManager == this) {
        _dataManager = nullptr;
    }
    // The measurement thread runs the device: it ends first.
    _measurementManager.reset();
    // The sweep and the swept controllers' threads tune through RF control and the hardware
    // model: they end before anything they use goes.
    if (_vnaMeas) _vnaMeas->RequestStop();
    TgSweepStop();
    StopSweptControllers();
    _vnaMeas.reset();  // its worker reads the swept VNA acquisition: it ends before that goes
    _iqSweptController.reset();
    _vnaSweptController.reset();
    _strongbox.reset();
    // the IF writer thread reads device settings through RF control and the USB link: it ends first
    if (_fileConsumer) _fileConsumer->StopStreaming();
    if (_iqConsumer) _iqConsumer->SetIQStreamSource(nullptr);  // stops a stream it runs
    if (_iqStreamConsumer) _iqStreamConsumer->Stop();
    if (_gnssHandler) _gnssHandler->StopHandler();  // its thread uses RF control and the aux monitor
    _auxMonitor.reset();  // its polling thread uses the USB link
    _usb.reset();  // stops and joins the producer
    _iqConsumer.reset();
    _iqStreamSource.reset();
    _iqStreamConsumer.reset();
    // each consumer's worker ends before the engine it feeds
    _glqConsumer.reset();
    _audioConsumer.reset();
    _glqProcessing.reset();
    _audioProcessing.reset();
    _fileConsumer.reset();
    _sweptConsumer.reset();
    _streamHost.reset();
    _rf.reset();
    _configFile.reset();  // registered with the hardware model: before it
    _hw.reset();
    _dmProduct.reset();
    // A file system uses its flash device: before it.
    _systemFileSystem.reset();
    _systemFlash.reset();
    _mfcFileSystem.reset();
    _mfcFlash.reset();
    _calibration.reset();
    _diagnostics.reset();
    _revisionInfo.reset();
    _gnssHandler.reset();
    _gnssHost.reset();
    // The embedded members go in reverse declaration order.
}

std::uint64_t cDataManager::GetTimestampFromTime(std::time_t seconds, std::uint64_t nanoseconds) {
    std::int64_t refSec = 0;
    std::uint64_t refNsec = 0;
    REFTIME_GetReferenceTime(&refSec, &refNsec, nullptr);
    // instants before the reference pair would wrap the unsigned stamp: they give stamp 0
    if (seconds < refSec || (seconds == refSec && nanoseconds < refNsec)) return 0;
    std::uint64_t stamp = 0;
    REFTIME_GetTimestampFromTime(seconds, nanoseconds, &stamp);
    return stamp;
}

void cDataManager::GetCurrentTime(std::time_t* seconds, std::uint64_t* nanoseconds) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now);
    if (seconds != nullptr) *seconds = static_cast<std::time_t>(whole.count());
    if (nanoseconds != nullptr) {
        *nanoseconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - whole).count());
    }
}

void cDataManager::SetProductObjects(std::unique_ptr<cHW> hw, std::unique_ptr<DataManagerProduct> product,
                                     std::unique_ptr<CalibrationBase> calibration,
                                     std::unique_ptr<DiagnosticsBase> diagnostics) {
    // Release in the destruction order before taking the new set; the IQ consumer forgets
    // the channel correction that goes with them (the record settings' copy is taken from it).
    if (_iqConsumer) _iqConsumer->SetChannelCorrectionDsp(nullptr);
    _hw.reset();
    _dmProduct.reset();
    _calibration.reset();
    _diagnostics.reset();
    _hw = std::move(hw);
    _dmProduct = std::move(product);
    _calibration = std::move(calibration);
    _diagnostics = std::move(diagnostics);
    if (_hw && _calibration) {
        _hw->SetCalibConstants(_calibration->GetCalibConstants());
    }
    if (_calibration) _calibration->SetCalibrationMode(_calibMode);
    const auto hardware = HoldHardware();
    if (_hw) {
        // the record holds what the new objects were set up with
        _settings.Edit([&](CallerSettings& s) {
            s.preamp = _hw->GetPreampSelect();
            s.userAttenuation = _hw->GetUserAttenuation();
            s.autoAttenuation = _hw->GetAutoAttenuationMode();
            s.spoMode = _hw->GetSignalPathOptimizationMode();
            s.narrowFilter = _hw->GetNarrowFilterSelect();
            s.rfLfPath = _hw->GetRFLFPathSelection();
        });
    }
    RecordAppliedSettings(AppliedPart::WithTuning);
}

// ---- owned objects ----

cHW& cDataManager::getHW() {
    DSPL_ASSERT(_hw);
    return *_hw;
}

const cHW& cDataManager::getHW() const {
    DSPL_ASSERT(_hw);
    return *_hw;
}

RFControlBase& cDataManager::getRF() {
    DSPL_ASSERT(_rf);
    return *_rf;
}

const RFControlBase& cDataManager::getRF() const {
    DSPL_ASSERT(_rf);
    return *_rf;
}

RFControlBase* cDataManager::getRFPtr() {
    DSPL_ASSERT(_rf);
    return _rf.get();
}

const RFControlBase* cDataManager::getRFPtr() const {
    DSPL_ASSERT(_rf);
    return _rf.get();
}

cUsbDevice& cDataManager::getUSB() {
    DSPL_ASSERT(_usb && _usb->getUSB());
    return *_usb->getUSB();
}

DiagnosticsBase& cDataManager::getDiagnostics() {
    DSPL_ASSERT(_diagnostics);
    return *_diagnostics;
}

DataManagerProduct& cDataManager::getProductDataManager() {
    DSPL_ASSERT(_dmProduct);
    return *_dmProduct;
}

}  // namespace OXV_API
