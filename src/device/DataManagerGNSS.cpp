// The device object's GNSS receiver and GNSS handler operations, the reference DAC, the battery
// of the larger series and the audio forwards.

#include <chrono>
#include <cstring>

#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "device/DeviceGnssHost.h"
#include "interfaces/ChipInterfaces.h"
#include "hw/GNSSHandler.h"
#include "interfaces/GPS.h"

namespace OXV_API {

namespace {

// Added to the shared status set by the battery reads below: this one when the exchange succeeded
// but delivered kDeadBus, the next when the charger does not report a battery.
constexpr ReturnStatus kBatteryNoCommunication = 3601;  // "Unable to communicate with battery"
constexpr ReturnStatus kBatteryNotPresent = 3603;       // "errorBatteryNotPresent"
// Counts as no answer even when the transfer itself returned kOk. Both register readers compare
// the whole value with it before any mask or scaling is applied.
constexpr std::uint32_t kDeadBus = 0xFFFF;

// Smart Battery Data and Smart Battery Charger register numbers.
constexpr std::uint32_t kBatTemperature = 0x08;   // 0.1 K
constexpr std::uint32_t kBatVoltage = 0x09;       // mV
constexpr std::uint32_t kBatCurrent = 0x0A;       // signed mA
constexpr std::uint32_t kBatRelativeCharge = 0x0D;  // %
constexpr std::uint32_t kBatStatus = 0x16;
constexpr std::uint32_t kChargerStatus = 0x13;
// Bit 14 is 0x4000, so a charger status of 0x4000 means present and 0x3FFF means absent. A
// dead-bus 0xFFFF also has this bit set, which is why kDeadBus has to be ruled out before the bit
// is tested.
constexpr std::uint32_t kChargerBatteryPresent = 1u << 14;

}  // namespace

// ---- the handler's view of the device object ----

std::unique_ptr<DeviceGnssHost> MakeDeviceGnssHost(cDataManager& dm) { return std::make_unique<DeviceGnssHost>(dm); }

// Reduces the product to 0, 1 or -1. A failed query and a product that is neither of the two both
// give -1, so callers cannot tell them apart; Read1Pps picks its pulse source by comparing with 1.
int DeviceGnssHost::Product() {
    Product_e product = TotalProducts;
    if (_dm.GetProduct(product) != Status::kOk) return -1;
    return product == ProductOXV100 ? 0 : product == ProductOXV200 ? 1 : -1;
}

int DeviceGnssHost::HwVersion() {
    std::uint8_t version = 0;
    _dm.GetHWVersion(&version);
    return version;
}

// The status is dropped here, as in HwVersion and ReceiverEnabled; the initial value is what the
// handler sees if the call fails without writing.
std::uint64_t DeviceGnssHost::TimestampRate() {
    std::uint64_t rate = 0;
    _dm.REFTIME_GetTimestampRate(&rate);
    return rate;
}

// Passing false returns the cached DAC value, so the handler's reads do not touch the hardware.
std::uint32_t DeviceGnssHost::GetRefOscDac() { return _dm.GetRefOscDac(false); }
void DeviceGnssHost::SetRefOscDac(std::uint32_t value) { _dm.SetRefOscDac(value); }

bool DeviceGnssHost::ReceiverEnabled() {
    bool enabled = false;
    _dm.GNSS_GetEnable(&enabled);
    return enabled;
}

// Takes one message from stream 1, the same stream PurgeText empties. On failure the caller's
// string keeps its old content.
bool DeviceGnssHost::ReadText(std::string& text) {
    AUX_DATA_GNSSMessage message{};
    if (_dm.ReadGNSSData(&message, 1) != Status::kOk) return false;
    // The assignment below copies up to the first NUL, so one is forced into the last byte to keep
    // it within the array. A message that fills the whole array loses its last character.
    message.message[AUX_DATA_GNSS_TEXT_LEN - 1] = '\0';
    text = message.message;
    return true;
}

void DeviceGnssHost::PurgeText() { _dm.PurgeGNSSData(1); }

// Returns true only when a pulse was found. Product 1 reads a timestamp record and writes stamp
// only on success; the other products pass stamp straight to the footer query, so after a false
// result its content must not be used.
bool DeviceGnssHost::Read1Pps(std::uint64_t& stamp) {
    if (Product() == 1) {
        AUX_DATA_GNSSTimeStamp pulse{};
        // A successful read can still carry a record not marked valid; that counts as no pulse,
        // just like a failed read.
        if (_dm.ReadGNSSTimeStamp(&pulse, 1) != Status::kOk || !pulse.valid) return false;
        stamp = pulse.timestamp;
        return true;
    }
    bool present = false;
    if (_dm.GetFooterEventInfo(2, &present, &stamp) != Status::kOk) return false;
    return present;
}

void DeviceGnssHost::Set1PPsEnable(bool on) { _dm.getRF().Set1PPsEnable(on); }

int DeviceGnssHost::RefTimeSource() {
    REFTIME_SRC source = 0;
    _dm.REFTIME_GetReferenceTimeSource(&source);
    return static_cast<int>(source);
}

double DeviceGnssHost::SecondsSinceRefTimeSet() {
    // About 31.7 years: if the call leaves the value alone, the reference time looks very old
    // instead of freshly set.
    double seconds = 1e9;
    _dm.REFTIME_GetIntervalSinceRefTimeSet(&seconds);
    return seconds;
}

void DeviceGnssHost::SetReferenceTime(std::int64_t sec, std::uint64_t nsec, std::uint64_t stamp) {
    _dm.REFTIME_SetReferenceTime(sec, nsec, stamp, 2);
}

// Steady-clock seconds, unaffected by changes to the system time. The starting point is arbitrary,
// so only differences between two calls mean something; do not mix the value with SystemTimeUtc.
double DeviceGnssHost::NowSec() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::time_t DeviceGnssHost::SystemTimeUtc() { return std::time(nullptr); }

// ---- reference DAC ----

ReturnStatus cDataManager::SetRefOscDac(std::uint32_t value) {
    // With no DAC the value is still cached and kOk returned, so GetRefOscDac(false) reports the
    // requested value whether or not hardware took it.
    if (iDAC* dac = _rf->getDAC()) dac->SetDAC(value, iDAC::NormalOperation);
    _refOscCurrentDac.store(value);
    return Status::kOk;
}

std::uint32_t cDataManager::GetRefOscDac(bool readHardware) {
    if (readHardware) {
        // Refreshes the cache from the hardware. Without a DAC, a hardware read falls back to the
        // last cached value.
        if (iDAC* dac = _rf->getDAC()) _refOscCurrentDac.store(dac->GetDAC());
    }
    return _refOscCurrentDac.load();
}

// ---- GNSS receiver ----

iGPS& cDataManager::Gps() {
    // One instance shared by all device objects, built on first use. Thanks to it the receiver
    // calls below need no null check of their own.
    static iGPS none;  // the interface's harmless defaults where the product has no receiver
    iGPS* gps = _rf->getGPS();
    return gps != nullptr ? *gps : none;
}

bool cDataManager::GNSS_HwInstalled() { return _hw != nullptr && _hw->IsGnssHwPresent(); }

ReturnStatus cDataManager::GNSS_GetEnable(bool* enabled) {
    if (enabled == nullptr) return Status::kParameterError;
    *enabled = Gps().Enabled();
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SetEnable(bool on) {
    Gps().Enable(on);
    // Switching on also selects satellite system 1, so a caller that wants another must call
    // GNSS_SetSatSystem after this, not before. Switching off leaves the selection alone.
    if (on) GNSS_SetSatSystem(1);  // its status is not the caller's concern
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_GetAntennaPower(bool* on) {
    if (on == nullptr) return Status::kParameterError;
    *on = Gps().AntGetPowered();
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SetAntennaPower(bool on) {
    Gps().AntSetPowered(on);
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SendControlMessage(char* message, std::uint32_t timeoutUs) {
    if (message == nullptr) return Status::kParameterError;
    // Send reports only success or failure, so any failure is returned as a time-out.
    return Gps().Send(message, timeoutUs) ? Status::kOk : Status::kTimeoutError;
}

ReturnStatus cDataManager::GNSS_RetrieveDataMessage(char* buffer, int size, std::uint32_t timeoutUs) {
    if (buffer == nullptr || size < 1) return Status::kParameterError;
    // kOk says that the arguments were accepted and Receive returned, not that a message arrived;
    // the caller has to look at the buffer.
    Gps().Receive(buffer, size, timeoutUs);
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_ResetIO(bool reset) {
    Gps().ResetIO(reset);
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SetSatSystem(std::int32_t system) {
    return Gps().SetSatSystem(system) ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_GetSatSystem(std::int32_t* system) {
    if (system == nullptr) return Status::kParameterError;
    *system = 0;
    // The output was cleared above, so a failed query that writes nothing leaves 0. The
    // navigation-message getters below do not clear theirs.
    return Gps().GetSatSystem(system) ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_SetEnableOutputNavMessages(int mask) {
    return Gps().SetEnableOutputNavMessages(mask) ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_GetEnableOutputNavMessages(int* mask) {
    if (mask == nullptr) return Status::kParameterError;
    return Gps().GetEnableOutputNavMessages(mask) ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_SetEnableAllNavMessagesInDataStream(bool on) {
    return Gps().SetEnableAllNavMessagesInDataStream(on) ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_GetEnableAllNavMessagesInDataStream(bool* on) {
    if (on == nullptr) return Status::kParameterError;
    return Gps().GetEnableAllNavMessagesInDataStream(on) ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_QueryRxFirmwareVersion() {
    return Gps().QueryRxFirmwareVersion() ? Status::kOk : Status::kFailed;
}

ReturnStatus cDataManager::GNSS_SetSyncPPSNMEA(bool on) {
    return Gps().SetSyncPPSNMEA(on) ? Status::kOk : Status::kFailed;
}

// Hands out a pointer into a buffer owned by the device object: the caller must not free it, and
// the next read into the same slot overwrites it. Stream 1 has its own slot; every other stream
// number shares slot 0.
ReturnStatus cDataManager::ReadGNSSData(AUX_DATA_GNSSMessage** out, int stream) {
    if (out == nullptr) return Status::kParameterError;
    *out = &_gnssMessageBuffers[stream == 1 ? 1 : 0];
    // The pointer is already set at this point, so it is non-null even when the read fails; the
    // status decides whether the content counts.
    return ReadGNSSData(*out, stream);
}

// ---- GNSS handler ----

ReturnStatus cDataManager::GNSS_GetStatusRxLock(bool* locked) {
    if (locked == nullptr) return Status::kParameterError;
    *locked = false;
    // Without a handler the caller gets false together with kGnssNotEnabled, so an unlocked
    // receiver and a missing handler differ only in the status.
    if (!_gnssHandler) return Status::kGnssNotEnabled;
    _gnssHandler->GetStatusRxLock(locked);
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SetDataExternalNavMessage(const char* text) {
    // The handler is tested before the text, so a null text without a handler answers
    // kGnssNotEnabled, not kParameterError.
    if (!_gnssHandler) return Status::kGnssNotEnabled;
    if (text == nullptr) return Status::kParameterError;
    _gnssHandler->SetDataExternalNavMessage(text);
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SetEnableDebugOutput(int level, const char* path) {
    if (!_gnssHandler) return Status::kGnssNotEnabled;
    _gnssHandler->SetEnableDebugOutput(level, path);
    return Status::kOk;
}

ReturnStatus cDataManager::GNSS_SetEnableFreqRefCorrection(std::int32_t control) {
    if (!_gnssHandler) return Status::kGnssNotEnabled;
    // A control value the handler refuses comes back as kParameterError.
    return _gnssHandler->SetEnableFreqRefCorrection(control, true) ? Status::kOk : Status::kParameterError;
}

ReturnStatus cDataManager::GNSS_GetEnableFreqRefCorrection(std::int32_t* control) {
    if (control == nullptr) return Status::kParameterError;
    *control = 0;
    if (!_gnssHandler) return Status::kGnssNotEnabled;
    int value = 0;
    _gnssHandler->GetEnableFreqRefCorrection(&value);
    *control = value;
    return Status::kOk;
}

// ---- battery ----

ReturnStatus cDataManager::ReadBatteryChargerRegisterValue(std::uint32_t reg, std::uint32_t* value) {
    if (value == nullptr) return Status::kParameterError;
    // The first argument selects the device: 3 for the charger here, 2 for the battery in
    // ReadBatteryRegisterValue.
    const ReturnStatus status = DeviceGetRegisterValue(3, reg, value);
    if (status == Status::kOk && *value == kDeadBus) return kBatteryNoCommunication;
    return status;
}

// Every failure reads as false here, so false does not prove that the battery is missing.
// ReadBatteryRegisterValue does its own charger read because it needs the status as well.
bool cDataManager::IsBatteryPresent() {
    std::uint32_t status = 0;
    return ReadBatteryChargerRegisterValue(kChargerStatus, &status) == Status::kOk &&
           (status & kChargerBatteryPresent) != 0;
}

ReturnStatus cDataManager::ReadBatteryRegisterValue(std::uint32_t reg, std::uint32_t* value) {
    if (value == nullptr) return Status::kParameterError;
    // A charger read whose exchange failed says nothing about the battery: its failure is the
    // answer, not "no battery".
    std::uint32_t charger = 0;
    const ReturnStatus presence = ReadBatteryChargerRegisterValue(kChargerStatus, &charger);
    if (presence == Status::kTransferError) return presence;
    // Other charger failures do end up as "not present": a charger that reads 0xFFFF gives 3601
    // from its reader, and the caller gets 3603. In these cases the battery is not addressed and
    // value stays untouched.
    if (presence != Status::kOk || (charger & kChargerBatteryPresent) == 0) return kBatteryNotPresent;
    const ReturnStatus status = DeviceGetRegisterValue(2, reg, value);
    if (status == Status::kOk && *value == kDeadBus) return kBatteryNoCommunication;
    return status;
}

ReturnStatus cDataManager::ReadBatteryVoltage(double* volts) {
    if (volts == nullptr) return Status::kParameterError;
    *volts = 0.0;
    std::uint32_t v = 0;
    const ReturnStatus status = ReadBatteryRegisterValue(kBatVoltage, &v);
    // Millivolts to volts: 12600 becomes 12.6. On failure the output stays 0.0, so the status must
    // be checked, as in the readers that follow.
    if (status == Status::kOk) *volts = v / 1000.0;
    return status;
}

ReturnStatus cDataManager::ReadBatteryCurrent(double* amps) {
    if (amps == nullptr) return Status::kParameterError;
    *amps = 0.0;
    std::uint32_t v = 0;
    const ReturnStatus status = ReadBatteryRegisterValue(kBatCurrent, &v);
    // The cast to 16 bits restores the sign: 0xFF38 is 65336 unsigned but -200 as int16, giving
    // -0.2 A. Dividing the unsigned value would give 65.336 A.
    if (status == Status::kOk) *amps = static_cast<std::int16_t>(v & 0xFFFF) / 1000.0;
    return status;
}

ReturnStatus cDataManager::ReadBatteryRelativeCharge(double* percent) {
    if (percent == nullptr) return Status::kParameterError;
    *percent = 0.0;
    std::uint32_t v = 0;
    const ReturnStatus status = ReadBatteryRegisterValue(kBatRelativeCharge, &v);
    if (status == Status::kOk) *percent = v;
    return status;
}

ReturnStatus cDataManager::ReadBatteryTemperature(double* celsius) {
    if (celsius == nullptr) return Status::kParameterError;
    *celsius = 0.0;
    std::uint32_t v = 0;
    const ReturnStatus status = ReadBatteryRegisterValue(kBatTemperature, &v);
    // Tenths of a kelvin to Celsius: 2982 becomes 298.2 K, then 25.05. The 0.0 left by a failure
    // is also a possible temperature, so only the status tells them apart.
    if (status == Status::kOk) *celsius = v / 10.0 - 273.15;
    return status;
}

ReturnStatus cDataManager::ReadBatteryInternalStatus(std::uint32_t* statusOut) {
    if (statusOut == nullptr) return Status::kParameterError;
    *statusOut = 255;
    std::uint32_t v = 0;
    const ReturnStatus status = ReadBatteryRegisterValue(kBatStatus, &v);
    // A failure leaves 255 here instead of 0. The register could hold 255 too, so rely on the
    // status.
    if (status == Status::kOk) *statusOut = v;
    return status;
}

// ---- audio ----

ReturnStatus cDataManager::SetAudioHwParameters() {
    if (!_audioConsumer) return Status::kNotConnected;
    // Held until the method returns, so it covers the hardware queries, the ADC rate and the
    // hand-over to the consumer.
    const auto hardware = HoldHardware();
    const auto caller = Settings();
    // The caller's centre is only the starting value; the hardware's requested centre replaces it
    // when there is a hardware object. Without one, the digital IF stays 0.
    double centre = caller->centerFreq;
    double digitalIF = 0.0;
    if (_hw) {
        _hw->GetRequestedCenterFreq(&centre);
        digitalIF = _hw->GetDigitalIFFreq();
    }
    double adcRate = _deviceSettings.adcSamplingFreq;
    GetAdcSamplingFreq(adcRate);
    _audioConsumer->SetHwParameters(centre, digitalIF, caller->iqBandwidth, adcRate);
    return Status::kOk;
}

ReturnStatus cDataManager::SetAudioEnabled(bool on) {
    if (!_audioConsumer) return Status::kNotConnected;
    if (on) {
        // audio of the caller's settings: what an operation moved is applied first
        if (const ReturnStatus owed = ApplyOwedSettings(); owed != Status::kOk) return owed;
        // Must come before StartAudio, so that audio starts with the current tuning and rates. The
        // status can be ignored: the method's only failure is a missing consumer, excluded above.
        SetAudioHwParameters();
        // The consumer gets a plain pointer while the device object keeps ownership, so the
        // processing object must not be replaced or destroyed while audio runs.
        _audioConsumer->StartAudio(_audioProcessing.get());
    } else {
        _audioConsumer->StopAudio();
    }
    return Status::kOk;
}

ReturnStatus cDataManager::GetAudioEnabled(bool* on) {
    if (on == nullptr) return Status::kParameterError;
    if (!_audioConsumer) return Status::kNotConnected;
    *on = _audioConsumer->GetAudioEnabled();
    return Status::kOk;
}

ReturnStatus cDataManager::GetAudioData(std::int16_t* out, std::uint16_t count, std::uint16_t* delivered) {
    // count is the room in out and delivered receives the number the consumer returns. On either
    // error return delivered is not written.
    if (out == nullptr || delivered == nullptr) return Status::kParameterError;
    if (!_audioConsumer) return Status::kNotConnected;
    *delivered = _audioConsumer->GetData(out, count);
    return Status::kOk;
}

ReturnStatus cDataManager::RegisterAudioDataCallback(void (*callback)(short*, unsigned short)) {
    if (!_audioConsumer) return Status::kNotConnected;
    _audioConsumer->RegisterDataCallback(callback);
    return Status::kOk;
}

ReturnStatus cDataManager::RegisterAudioDebugCallback(void (*callback)(unsigned long, unsigned long)) {
    if (!_audioConsumer) return Status::kNotConnected;
    _audioConsumer->RegisterDebugCallback(callback);
    return Status::kOk;
}

ReturnStatus cDataManager::SetAudioMode(AudioDemodMode mode) {
    // The range is checked before the consumer, so mode 6 answers kParameterError even with no
    // audio connected; 0 and 5 are both accepted.
    if (mode < 0 || mode > 5) return Status::kParameterError;
    if (!_audioConsumer) return Status::kNotConnected;
    _audioConsumer->SetMode(mode);
    return Status::kOk;
}

ReturnStatus cDataManager::GetAudioMode(AudioDemodMode* mode) {
    if (mode == nullptr) return Status::kParameterError;
    if (!_audioConsumer) return Status::kNotConnected;
    *mode = _audioConsumer->GetMode();
    return Status::kOk;
}

ReturnStatus cDataManager::SetAudioVolume(float volume) {
    // Volume belongs to the processing object, while mute and mode belong to the consumer, so this
    // pair tests a different pointer from its neighbours.
    if (!_audioProcessing) return Status::kNotConnected;
    _audioProcessing->setVolume(volume);
    return Status::kOk;
}

ReturnStatus cDataManager::GetAudioVolume(float* volume) {
    if (volume == nullptr) return Status::kParameterError;
    if (!_audioProcessing) return Status::kNotConnected;
    *volume = _audioProcessing->getVolume();
    return Status::kOk;
}

ReturnStatus cDataManager::SetAudioMute(bool mute) {
    if (!_audioConsumer) return Status::kNotConnected;
    _audioConsumer->SetMute(mute);
    return Status::kOk;
}

ReturnStatus cDataManager::GetAudioMute(bool* mute) {
    if (mute == nullptr) return Status::kParameterError;
    if (!_audioConsumer) return Status::kNotConnected;
    *mute = _audioConsumer->GetMute();
    return Status::kOk;
}

ReturnStatus cDataManager::SetAudioFrequencyOffset(double hz) {
    if (!_audioConsumer) return Status::kNotConnected;
    // The consumer's own status is passed on, so unlike the other audio setters this one can
    // report a refused value.
    return _audioConsumer->SetFrequencyOffset(hz);
}

ReturnStatus cDataManager::GetAudioFrequencyOffset(double* hz) {
    if (hz == nullptr) return Status::kParameterError;
    if (!_audioConsumer) return Status::kNotConnected;
    *hz = _audioConsumer->GetFrequencyOffset();
    return Status::kOk;
}

}  // namespace OXV_API
