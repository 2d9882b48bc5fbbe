// The device object's connection lifecycle: search, connect (product objects, storage, power-on
// self test, version checks, post-connect set-up), preset, the frame flush and disconnect,
// with the small USB-controller pass-throughs.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "acquisition/IQConsumer.h"
#include "base/LockDiscipline.h"
#include "base/StatusTexts.h"
#include "shared/AlignmentClock.h"
#include "device/DataManager.h"
#include "device/NeutralProductObjects.h"
#include "hw/AuxMonitor.h"
#include "measurements/MeasurementManager.h"
#include "device/DeviceVnaPort.h"
#include "measurements/vna/VNAMeas.h"
#include "device/DeviceGnssHost.h"
#include "hw/GNSSHandler.h"
#include "dspl/infra/Assert.h"
#include "oxv100/Calibration100.h"
#include "oxv100/DataManager100.h"
#include "oxv100/Diagnostics100.h"
#include "oxv200/Diagnostics200.h"
#include "oxv100/HW100.h"
#include "oxv200/DataManager200.h"
#include "oxv200/HW200.h"
#include "oxv200/calibration/Calibration200.h"
#include "shared/ConfigFile.h"
#include "device/ExternalCorrection.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/StringConversion.h"
#include "shared/Strongbox.h"

namespace OXV_API {

namespace {

cDataManager::ProductFactory g_productFactory = nullptr;

// Main flash size by generation, MiB.
constexpr unsigned kCompactFlashMiB = 4;
constexpr unsigned kLargerFlashMiB = 16;
// Flash file systems: start and size in KiB.
constexpr unsigned kSystemFileSystemStartKiB = 1600;
constexpr unsigned kSystemFileSystemKiBWithMfc = 8192;
constexpr unsigned kSystemFileSystemKiB = 960;
constexpr unsigned kMfcFlashMiB = 2;
constexpr unsigned kMfcFileSystemStartKiB = 576;
constexpr unsigned kMfcFileSystemKiB = 1472;
constexpr int kPostCapacity = 16;
constexpr std::size_t kModelNameBytes = 100;
// 15 frames of 8178 samples.
constexpr std::int64_t kFlushRecordLength = 122670;
constexpr int kFlushWaitMs = 10000;
constexpr auto kDisconnectDataWait = std::chrono::seconds(5);

// The status of the power-on self test's first failure code.
ReturnStatus PostFailureStatus(std::int32_t code) {
    switch (code) {
        case OXVPost::HWConfiguration: return Status::kPostHWConfiguration;
        case OXVPost::USBPortPower: return Status::kPostUSBPortPower;
        case OXVPost::ControlBus: return Status::kPostControlBus;
        case OXVPost::DataBus: return Status::kPostDataBus;
        case OXVPost::NotUSB3: return Status::kNotUSB3;
        case OXVPost::MissingVoltage: return Status::kPostMissingVoltage;
        case OXVPost::USBLink: return Status::kPostUSBLink;
        default: return Status::kParameterError;
    }
}

bool VersionBelow(std::uint8_t major, std::uint8_t minor, std::int32_t minMajor, std::int32_t minMinor) {
    return major < minMajor || (major == minMajor && minor < minMinor);
}

}  // namespace

void cDataManager::SetProductFactoryForTesting(ProductFactory factory) { g_productFactory = factory; }

// ---- search and pass-throughs ----

ReturnStatus cDataManager::Search(cUSBController::DeviceList& devices) {
    devices = _usb->Search();
    return Status::kOk;
}

ReturnStatus cDataManager::Search(bool simulation, cUSBController::DeviceList& devices) {
    if (simulation) {
        // The simulated controller reports its one recorded device.
        devices = {{0, L"", L""}};
        return Status::kOk;
    }
    cUSBController controller;
    devices = controller.Search();
    return Status::kOk;
}

ReturnStatus cDataManager::ResetDeviceOnConnect(int index, bool* required) {
    if (required == nullptr) {
        return Status::kParameterError;
    }
    *required = _usb->ResetDeviceOnConnect(index) != 0;
    return Status::kOk;
}

ReturnStatus cDataManager::Reboot(int index) {
    if (_usb->CheckConnection()) {
        if (index != s_connectedDeviceID) {
            // Another unit: rebooted through a controller of its own, so the connected unit
            // keeps its handle and whatever runs on it.
            cUSBController other;
            return other.Reboot(index) ? Status::kOk : Status::kRebootFailed;
        }
        // The connected unit: everything that runs on it stops (measurements, sweeps, streams,
        // recordings, the producer's transfers) before it goes away; the device object stays,
        // unconnected.
        (void)Disconnect();
    }
    return _usb->Reboot(index) ? Status::kOk : Status::kRebootFailed;
}

ReturnStatus cDataManager::GetFX3Log(char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return Status::kParameterError;
    }
    return _usb->GetLog(buffer, length) ? Status::kOk : 3011;
}

ReturnStatus cDataManager::GetCaptureADCData(short* samples, int count, std::uint16_t* status, bool skipArming,
                                             bool configure) {
    return _usb->GetCaptureADCData(samples, count, status, skipArming, configure);
}

// ---- connect ----

ReturnStatus cDataManager::Connect(int index, bool initialize) {
    _productInfoRead = false;
    s_connectedDeviceID = -1;
    const int connected = _usb->Connect(index);
    if (connected == 1) {
        return Status::kNotConnected;
    }
    if (connected == 2) {
        return Status::kNotUSB3;
    }
    s_connectedDeviceID = index;

    const int productValue = _usb->GetProductValue();
    if (productValue != ProductOXV100 && productValue != ProductOXV200) {
        // A controller still in its boot loader runs no instrument firmware: nothing to set
        // up. The device is closed, as for firmware that is too old.
        _usb->Disconnect();
        return Status::kIncompatibleFirmware;
    }
    const auto product = static_cast<Product_e>(productValue);
    ReturnStatus status = InitializeProduct(product);
    if (status != Status::kOk) {
        return status;
    }

    if (!_simulation) {
        const bool larger = product == ProductOXV200;
        const unsigned flashMiB = larger ? kLargerFlashMiB : kCompactFlashMiB;
        _systemFlash = std::make_unique<FlashDevice>(SystemFlash, _usb.get(), flashMiB, false);
        _strongbox = std::make_unique<Strongbox>(*_usb, *_systemFlash, flashMiB);
        if (larger && _usb->ProductUsesFlashFileSystem()) {
            const bool mfcSupported = _rf->MfcSupported();
            _systemFileSystem = std::make_unique<FlashFileSystem>(
                _systemFlash.get(), kSystemFileSystemStartKiB,
                mfcSupported ? kSystemFileSystemKiBWithMfc : kSystemFileSystemKiB);
            if (_rf->QueryMfcHwPresent()) {
                _mfcFlash = std::make_unique<FlashDevice>(MFCFlash, _usb.get(), kMfcFlashMiB,
                                                          _rf->GetMFCBoardRevision() == 0);
                _mfcFileSystem =
                    std::make_unique<FlashFileSystem>(_mfcFlash.get(), kMfcFileSystemStartKiB, kMfcFileSystemKiB);
            }
            const ReturnStatus mounted = MountFlash(SystemFlash, false);
            if (mounted != Status::kOk) {
                // The instrument still connects (it measures uncalibrated); the caller learns
                // why through the calibration error string.
                _calibrationError = std::string("Calibration files could not be mounted: ") + StatusText(mounted);
            }
        }
    }

    status = InitializeProductCalibration(product);
    if (status != Status::kOk) {
        return status;
    }

    int count = 0;
    OXVPost::POSTFailure failures[kPostCapacity] = {};
    if (!_usb->GetPOST(&count, failures, kPostCapacity)) {
        return Status::kTransferError;
    }
    if (count > 0) {
        if (failures[0] == OXVPost::USBLink) {
            _usb->DumpFX3Log();
        }
        return PostFailureStatus(failures[0]);
    }

    const cDefinitions* definitions = _rf->GetDefinitions();
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    status = GetFPGAVersion(&major, &minor);
    if (status != Status::kOk) {
        return status;
    }
    bool tooOld = definitions != nullptr &&
                  VersionBelow(major, minor, definitions->MIN_FPGA_VERSION_MAJOR, definitions->MIN_FPGA_VERSION_MINOR);
    if (!tooOld) {
        status = GetFirmwareVersion(&major, &minor);
        if (status != Status::kOk) {
            return status;
        }
        tooOld = definitions != nullptr && VersionBelow(major, minor, definitions->MIN_FIRMWARE_VERSION_MAJOR,
                                                        definitions->MIN_FIRMWARE_VERSION_MINOR);
    }
    if (tooOld) {
        _usb->Disconnect();
        return Status::kIncompatibleFirmware;
    }
    return PostConnectSetup(false, initialize);
}

ReturnStatus cDataManager::InitializeProduct(Product_e product) {
    DSPL_ASSERT(product < TotalProducts);
    _rf->SetProduct(product);
    _strongbox.reset();
    // The configuration file is registered with the hardware model and the IQ-block consumer:
    // it goes first.
    if (_iqConsumer) _iqConsumer->SetConfigFile(nullptr);
    _configFile.reset();
    SetProductObjects(nullptr, nullptr, nullptr, nullptr);

    if (g_productFactory != nullptr) {
        g_productFactory(*this, product);
    } else if (product == ProductOXV100) {
        auto hw = std::make_unique<OXV100_API::cHW100>(*this, *_rf);
        // Without calibration blocks the constants keep their nominal gains and correction
        // stays off; the instrument still connects.
        auto calibration = std::make_unique<OXV100_API::cCalibration100>(*this, *_rf, *hw, *_usb, *_iqConsumer);
        auto product100 = std::make_unique<OXV100_API::DataManager100>(*_rf, *hw, *calibration);
        auto diagnostics = std::make_unique<OXV100_API::cDiagnostics100>(*this, *_rf, *_iqConsumer);
        SetProductObjects(std::move(hw), std::move(product100), std::move(calibration), std::move(diagnostics));
    } else {
        auto hw = std::make_unique<OXV200_API::cHW200>(*this, *_rf);
        // The larger series' calibration is neutral until it is built.
        auto calibration = std::make_unique<NeutralCalibration>(*this, *_rf, *hw, *_usb);
        auto product200 = std::make_unique<OXV200_API::DataManager200>(*_rf, *hw);
        auto diagnostics = std::make_unique<OXV200_API::cDiagnostics200>(*this, *_rf, *_iqConsumer);
        SetProductObjects(std::move(hw), std::move(product200), std::move(calibration), std::move(diagnostics));
    }
    if (!_hw) {
        return Status::kNotSupported;
    }
    _hw->GetDeviceSettings(_deviceSettings);

    if (_gnssHandler) _gnssHandler->StopHandler();
    _gnssHandler.reset();
    _gnssHost = MakeDeviceGnssHost(*this);
    _gnssHandler = std::make_unique<GNSSHandler>(*_gnssHost);
    // Only the larger series sends auxiliary status messages.
    _auxMonitor.reset();
    if (product != ProductOXV100) _auxMonitor = std::make_unique<AuxMonitor>(_usb.get());
    // Empty until the host sets tables: it adds 0 dB everywhere.
    _externalCorrection = std::make_shared<ExternalCorrection>(this);
    _configFile = std::make_unique<ConfigFile>(*_hw, *_rf);
    if (_iqConsumer) _iqConsumer->SetConfigFile(_configFile.get());
    _usb->UpdateDeviceNomenclature();
    return Status::kOk;
}

ReturnStatus cDataManager::InitializeProductCalibration(Product_e product) {
    DSPL_ASSERT(product < TotalProducts);
    // The compact series built its calibration with the product objects. The larger series'
    // constants are files in the instrument's flash file system, so its calibration is built
    // once that is mounted (a constant whose file is missing keeps its nominal values; the
    // instrument still connects and lists it in the calibration error string).
    if (product == ProductOXV200 && !_simulation && g_productFactory == nullptr && _hw && _rf && _usb &&
        _iqConsumer) {
        // Built beside the neutral stand-in, then swapped in: the hardware model never holds
        // constants that are gone.
        auto calibration = std::make_unique<OXV200_API::cCalibration200>(*this, *_rf, *_hw, *_usb, *_iqConsumer);
        _hw->SetCalibConstants(calibration->GetCalibConstants());
        calibration->SetCalibrationMode(_calibMode);
        _iqConsumer->SetChannelCorrectionDsp(nullptr);  // the stand-in's goes with it
        _calibration = std::move(calibration);
    }
    return Status::kOk;
}

ReturnStatus cDataManager::MountFlash(FlashDeviceType type, bool format) {
    FlashFileSystem* fileSystem = type == MFCFlash ? _mfcFileSystem.get() : _systemFileSystem.get();
    if (fileSystem == nullptr) {
        return Status::kNotMounted;
    }
    std::string model = wstring2string(_usb->GetDeviceNomenclature(true));
    if (model.size() > kModelNameBytes) {
        model.resize(kModelNameBytes);
    }
    std::wstring serialWide;
    ReturnStatus status = GetDeviceSerialNumber(&serialWide);
    if (status != Status::kOk) {
        return status;
    }
    const std::string serial = wstring2string(serialWide);
    if (!_usb->ChangeControllerMode(FlashMode)) {
        return Status::kChangingToFlashMode;
    }
    status = format ? fileSystem->Format(model.c_str(), serial.c_str())
                    : fileSystem->Mount(model.c_str(), serial.c_str(), false);
    if (!_usb->ChangeControllerMode(RunMode)) {
        return Status::kChangingToRunMode;
    }
    return status;
}

ReturnStatus cDataManager::PostConnectSetup(bool ccFromStreaming, bool initialize) {
    if (initialize) {
        _rf->Initialize();
        if (_hw) {
            _hw->Initialize();
        }
        Preset();
    }
    _glqSpectrumEnabled = false;
    _glqSpectrogramEnabled = false;
    _lastAlignmentStatus = Status::kFailed;
    _lastAlignedTemperature = 1e10;
    _timeOfLastAlignment = AlignmentClockNow();
    _timeOfInitialization = _timeOfLastAlignment;
    _alignedWhileWarm = false;

    REFTIME_SetReferenceTimeInternal();

    if (_calibration) {
        _calibration->initialize();
        _calibration->setCCFromStreaming(ccFromStreaming);
    }
    if (_hw) {
        _hw->InitAfterCalibration();
    }
    if (_dmProduct) {
        _dmProduct->InitAfterCalibration();
    }
    if (_auxMonitor && s_AuxDataOnConnect) {
        _auxMonitor->StartMonitoring();
        // the GNSS receiver's port restarts with the monitor that reads it
        GNSS_ResetIO(true);
        GNSS_ResetIO(false);
    }
    InitializeRefOscDacSettings();
    if (_gnssHandler) {
        _gnssHandler->StartHandler();
    }
    _disconnecting.store(false, std::memory_order_seq_cst);
    if (!_simulation && initialize) {
        FlushFrames();
        if (_diagnostics) {
            _diagnostics->EST_RunPOST(static_cast<POSTMode>(s_PostLevel));
        }
    }
    _disconnecting.store(false, std::memory_order_seq_cst);
    if (_simulation && _iqConsumer) {
        // No instrument paces a simulated run: the IQ block takes frames only once a caller
        // waits for one.
        _iqConsumer->SetActive(false);
    }
    ReadTemp();  // wakes the sensor; the value is not needed here
    _measurementManager->Initialize(_measurementDevice.get());
    _vnaMeas->Initialize(MakeDeviceVnaPort(*this));
    return Status::kOk;
}

ReturnStatus cDataManager::Preset() {
    SetTriggerMode(0);
    {
        const auto hardware = HoldHardware();
        constexpr double kUnset = std::numeric_limits<double>::max();
        _centerFreq.Set(kUnset);
        _referenceLevel.Set(kUnset);
        _iqBandwidth.Set(kUnset);
    }
    if (_hw) {
        ResetCachedValues(_deviceSettings.defaultCenterFreq, _deviceSettings.defaultReferenceLevel);
        _hw->GetDeviceSettings(_deviceSettings);
    }
    _settings.Edit([&](CallerSettings& s) {
        s.centerFreq = ClampedCentre(_deviceSettings.defaultCenterFreq);
        s.referenceLevel = _deviceSettings.defaultReferenceLevel;
    });
    SetIQRecordLength(0);
    SetCenterFreq(_deviceSettings.defaultCenterFreq, false, -1.0);
    SetIQBandwidth(_deviceSettings.defaultIQBandwidth);
    // the IQ stream's bandwidth follows the preset one, changed or not
    if (_iqStreamConsumer) IQStreamSetAcqBW(Settings()->iqBandwidth);
    SetReferenceLevel(_deviceSettings.defaultReferenceLevel);
    _measurementManager->Preset();
    return Status::kOk;
}

ReturnStatus cDataManager::FlushFrames() {
    // Frames taken before the settings were in force are drained by one short run.
    SetIQRecordLength(kFlushRecordLength);
    Run(0);
    bool ready = false;
    WaitForIQDataReady(kFlushWaitMs, &ready);
    return Stop();
}

// ---- disconnect ----

ReturnStatus cDataManager::Disconnect() {
    s_connectedDeviceID = -1;
    // The measurement thread drives the device: it ends before anything it uses stops.
    _measurementManager->Exit();
    _vnaMeas->RequestStop();
    // The tracking-generator sweep and the swept controllers end first, even when no
    // instrument is open (playback): they retune the instrument that is about to go, and a
    // data getter waiting for a swept result holds the data gate until they stop.
    TgSweepStop();
    StopSweptControllers();
    // The VNA worker ends once the swept VNA acquisition it reads has stopped.
    _vnaMeas->Disconnect();
    _vnaMeas->Initialize(nullptr);
    // A device already closed (rebooted) or lost still has a producer, streams and recordings
    // to stop: only the commands to the instrument are left out.
    const bool open = _usb->CheckConnection();
    // Polled rather than a timed lock: the wait is bounded either way, and the polled form is
    // one that the thread sanitizer can follow.
    DataGate::ControlHold data(_dataGate, std::defer_lock);
    data.try_lock_until(std::chrono::steady_clock::now() + kDisconnectDataWait);
    _disconnecting.store(true, std::memory_order_seq_cst);

    // Every other activity stops before the instrument goes: the measurement engines, the GNSS
    // handler, the transfer and RF control.
    if (_glqConsumer) {
        _glqConsumer->EndGLQ();
    }
    if (_iqStreamConsumer) {
        _iqStreamConsumer->Stop();
    }
    if (_fileConsumer) {
        _fileConsumer->StopStreaming();
    }
    if (_audioConsumer) {
        _audioConsumer->StopAudio();
    }
    if (_gnssHandler) {
        _gnssHandler->StopHandler();
    }
    if (_auxMonitor) {
        _auxMonitor->StopMonitoring();
    }
    if (open) {
        _usb->Stop();
        _rf->Shutdown();
    }

    // Stops and joins the producer in every case.
    const bool stillOpen = _usb->Disconnect();
    if (_iqConsumer) _iqConsumer->SetConfigFile(nullptr);
    _configFile.reset();
    data.unlock();
    return stillOpen ? Status::kPlaceholderError : Status::kOk;
}

}  // namespace OXV_API
