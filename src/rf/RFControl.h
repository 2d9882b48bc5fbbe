#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/ControlRegisters.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/RFControlProduct.h"
#include "interfaces/ChipInterfaces.h"
#include "interfaces/GPS.h"
#include "shared/CachedValue.h"

namespace OXV_API {

class cUSBController;
class DataManagerBase;

// RF control: the instrument's FPGA registers, reached through the USB controller's
// ReadRegisters and WriteRegisters commands, and everything built on them: bit fields written
// through the set and clear aliases, register transactions that batch writes into as few
// packets as possible, hardware-timed pauses, the serial-bus (SPI) bridge and bulk chip
// writes, the scratch-pad registers, the signal-path switches and band tables, the trigger
// registers and the microwave front end's path.
//
// Transactions: one at a time, owned by the thread that opened it, not a count. While it is
// open the owner's writes are queued; the queue goes out when it reaches the controller's pair
// limit (253, or 765 with 3072-byte packets), at the owner's closeTransaction, and before the
// owner's reads (a read flushes and reopens the transaction it found open). Another thread's
// writes meanwhile go out in packets of their own, and its open and close leave the owner's
// transaction alone (a batch of swept steps stays open across steps, but a caller's write
// never joins its packet). Transactions do not nest: the owner's close ends it.
// Writes reach the instrument in the order they were made, whichever thread made them: the
// chip drivers' and the device object's change-only caches take each write as made, so the
// first write or read of another thread sends the owner's queued writes before its own (the
// transaction stays open, its owner's later writes queue afresh). A batch left queued behind a
// caller's retune would run after it, and the instrument would hold a mixture of both tunings
// that no cache knows of.
//
// Threads and locks: called from the callers' threads, the device object's measurement and
// sweep threads and the chip drivers (on those threads). `_mutex` (recursive) guards every
// field below it and is held for the whole of each operation, including its USB transfer; the
// operations call each other through the virtual interface while holding it. The wait of
// SynchronizedSleep (a settle of up to seconds) holds it only when the caller already held it
// around the call: otherwise the sleep commits and closes the calling thread's transaction
// under it, lets it go for the wait (each poll of a short wait takes it for its one read) and
// reopens the transaction after. Lock order: the device's hardware-change lock and the override file's
// writer lock (shared/ConfigFile.h) before `_mutex`, then the USB controller's exchange lock. The
// register map and definitions are immutable once SetProduct has built them.
class RFControl : public RFControlBase {
public:
    // The band-switch table rows of the larger series: the five filter switches of register
    // 0x36 bits 8-12, in bit order.
    struct FreqBandSwitchSettings {
        bool Filter1_3InSelect3;
        bool Filter1_3OutSelect1;
        bool Filter2_4InSelect2;
        bool Filter2_4OutSelect4;
        bool FilterSelect2_4;
    };
    // The microwave front end's band rows: what a filter band writes to the front end's filter
    // registers, its band index and attenuation.
    struct MfcFreqBandSwitchSettings {
        bool mfcOn;
        std::uint32_t preselectorBand;    // 0x2824
        std::uint32_t preselectorFilter;  // 0x2826
        std::uint32_t lo1Filter;          // 0x2828
        std::uint32_t lo1X2Path;          // 0x282A
        std::uint8_t bandIndex;           // 0x282C
        std::uint8_t attenuation;         // dB
    };
    static const std::map<FilterBandType, FreqBandSwitchSettings> _freqBandSwitchSettingsV1;  // boards <= 4
    static const std::map<FilterBandType, FreqBandSwitchSettings> _freqBandSwitchSettingsV2;  // boards > 4
    static const std::map<FilterBandType, MfcFreqBandSwitchSettings> _mfcFreqBandRegValues;

    // `dataManager` is the device object (asked for the calibration object when the chip
    // drivers are initialised); it may be null where there is none (tests). No USB traffic.
    RFControl(DataManagerBase* dataManager, cUSBController& usb);
    ~RFControl() override;

    // ---- product set-up and identity (RFControlIdentity.cpp) ----
    // Builds the product's register map, definitions and product part, reads the board facts
    // (board and FX3 versions, firmware capabilities, front-end presence, LO hardware
    // revision) and builds the chip drivers of the product and board (replacing whatever an
    // earlier call built).
    void SetProduct(Product_e product) override;
    Product_e GetProduct() const override;
    void Shutdown() override;
    std::uint8_t GetBoardVersion() const override;
    int GetFX3Version() const override;
    bool MfcSupported() override;
    bool QueryMfcHwPresent() const override;
    bool QueryMfc18GHzModulePresent() const override;
    int QueryLOHWRevision() const override;
    std::uint16_t GetProjectCode() override;
    std::uint8_t QueryPCBRevision() override;
    bool QueryHfHwPresent() override;
    bool QueryTgHwPresent() override;
    std::uint8_t GetFWMajorRev() override;
    std::uint8_t GetFWMinorRev() override;
    // Both fields of the FPGA firmware revision register from one read; false (and 0.0) when
    // the read failed or no product is set.
    bool ReadFWRevision(std::uint8_t& major, std::uint8_t& minor);
    std::uint64_t GetFPGASerial() override;
    int QueryFX3Version() override;
    bool IsQualVersion() override;
    bool SupportsWaitForFrames() const override;
    bool GetLastWaitForLockStatus() override;
    std::uint16_t GetLastWaitForLockRegister() override;
    bool TGLocked() override;
    bool LO2Locked() override;
    bool LO1Locked() override;
    bool LO1Locked(bool includeTG, bool includeLO1Clock) override;
    bool LO1VcoLocked() override;
    bool RefClkLocked() override;
    bool RefClkLockedSticky() override;
    bool LO1ClockLocked() override;
    bool LO1ClockLockedSticky() override;
    void SetLO1ClockEnable(bool on) override;
    bool GetReferenceCountOverflow() override;
    bool GetReferenceCountDone() override;
    std::uint64_t GetFPGaTimeStamp() override;
    std::uint32_t GetFrameID() override;
    bool CheckIfBusyGPIF() override;
    int GetDigitalPathDelaySamples() override;
    double ReadTemp() override;
    int DumpFX3Log() override;
    void WriteTestRegister(std::uint16_t value) override;
    std::uint16_t ReadTestRegister() override;
    int GetMFCBoardRevision() override;
    bool ProbeMFC18GHzModulePresent() override;
    double GetMFCFPGAVersion() override;

    // ---- chip drivers (RFControlDrivers.cpp) ----
    // Brings the chips to their start state after a connect, as one register batch (reads
    // of the drivers flush it). Drivers the product lacks are skipped.
    void Initialize();
    // The owned drivers; null where the product has none (or before SetProduct). The caller
    // must not delete them; they live until the next SetProduct or RF control's destruction.
    iADC* getADC() const override { return _adc.get(); }
    iADC* getDiagADC1() const override { return _diagAdc1.get(); }
    iADC* getDiagADC2() const override { return _diagAdc2.get(); }
    iADC* getDiagMFCADC1() const override { return _diagMfcAdc1.get(); }
    iADC* getDiagMFCADC2() const override { return _diagMfcAdc2.get(); }
    iADC* getDiagMFCADC3() const override { return _diagMfcAdc3.get(); }
    iTempSense* getTempSensor() const override { return _tempSensor.get(); }
    iTempSense* getTempSensorMFC() const override { return _tempSensorMfc.get(); }
    iDAC* getDAC() const override { return _dac.get(); }
    iDAC* getTGDAC() const override { return _tgDac.get(); }
    iDAC* getMFCLOControlDAC() const override { return _mfcLoControlDac.get(); }
    iLO* getLO1() const override { return _lo1.get(); }
    iLO* getLO1Clock() const override { return _lo1Clock.get(); }
    iLO* getPLL() const override { return _pll.get(); }
    iLO* getLO2() const override { return _lo2.get(); }
    iLO* getTGLO() const override { return _tgLo.get(); }
    iGain* getIFGain() const override { return _ifGain.get(); }
    iGain* getLFGain() const override { return _lfGain.get(); }
    iAttenuator* getIFAttenuator() const override { return _ifAttenuator.get(); }
    iAttenuator* getRFAttenuator() const override { return _rfAttenuator.get(); }
    iAttenuator* getTGAttenuator() const override { return _tgAttenuator.get(); }
    iAttenuator* getMFCAttenuator() const override { return _mfcAttenuator.get(); }
    iVoltSense* getVoltSensor() const override { return _voltSensor.get(); }
    iCGen* getCGen() const override { return _cgen.get(); }
    iExternalSigGen* getExternalSigGen() const override { return nullptr; }  // nothing builds one
    // The device object's calibration object at the time of the call. The device object
    // initialises RF control only once its calibration object for the connection is in place,
    // and the drivers keep what they were given until the next initialisation.
    CalibrationBase* CalibrationObject() const override;
    iGPS* getGPS() const override { return _gps.get(); }

    // ---- switches (RFControlSwitches.cpp) ----
#define OXV_RF_DECLARE_SWITCH(name, ...) \
    void Set##name(bool on) override;    \
    bool Get##name() override;
    OXV_RF_PLAIN_SWITCHES(OXV_RF_DECLARE_SWITCH)
    OXV_RF_SPECIAL_SWITCHES(OXV_RF_DECLARE_SWITCH)
#undef OXV_RF_DECLARE_SWITCH
    bool GetTGEnableCached() const override;
    void WriteNrmSourceEnable(bool on) override;
    std::uint32_t NrmSourceSettleMs() override;
    void InitMFCFreqBandState() override;
    void SetFreqBandSelect(std::uint8_t band) override;
    void SetFreqBandSelect(FilterBandType band) override;
    std::uint8_t GetFreqBandSelect() override;
    TgBridgePath GetTGBridgeSelect() override;
    void SetTGBridgeSelect(TgBridgePath path) override;
    LoRfOutput GetLO1RfOutput() override;
    void SetLO1RfOutput(RfOut output) override;
    void StartTGVcoReadback() override;
    std::uint32_t GetTGVcoReadback() override;
    void StartLO1VcoReadback() override;
    std::uint32_t GetLO1VcoReadback() override;

    // ---- trigger registers (RFControlSwitches.cpp) ----
    std::uint32_t GetTriggerMode() override;
    void SetTriggerMode(std::uint32_t mode) override;
    void SetTriggerTransition(TriggerTransition transition) override;
    TriggerTransition GetTriggerTransition() override;
    void SetTriggerSource(TriggerSource source) override;
    TriggerSource GetTriggerSource() override;
    // Levels are capped at the product's largest level; unchanged values are not written.
    void SetIFPowerTriggerLevelHigh(std::uint32_t level);
    std::uint32_t GetIFPowerTriggerLevelHigh();
    void SetIFPowerTriggerLevelLow(std::uint32_t level);
    std::uint32_t GetIFPowerTriggerLevelLow();
    void SetTriggerDelay(std::uint32_t delay);
    std::uint32_t GetTriggerDelay();
    void SampleIFPowerLevel();
    std::uint32_t GetIFPowerLevel();
    // The product definitions' largest IF power trigger level; 0 before SetProduct.
    std::uint32_t GetMaxIFPowerTriggerLevel() const;
    // The product definitions; null before SetProduct. Immutable once built.
    const cDefinitions* GetDefinitions() const { return _definitions.get(); }

    // ---- microwave front end and test items (RFControlMfc.cpp) ----
    void SetMFC10dBEnable(bool on, bool force) override;
    bool GetMFC10dBEnable() override;
    void SetMFC20dBThruPreampSwitchOut(Mfc20dBThruPreampPath path) override;
    Mfc20dBThruPreampPath GetMFC20dBThruPreampSwitchOut() override;
    void SetMFC20dBThruPreampPath(Mfc20dBThruPreampPath path) override;
    Mfc20dBThruPreampPath GetMFC20dBThruPreampPath() override;
    void SetMFCRFAttenuatorLevel(double dB) override;
    double GetMFCRFAttenuatorLevel() override;
    void SetMfcPreselectorPath(MfcPreselectorFilterSelect path) override;
    MfcPreselectorFilterSelect GetMfcPreselectorPath() override;
    void SetMFCMidEngineAmpFilterBandSelect(MfcMidEngineAmpFilterSelect select) override;
    MfcMidEngineAmpFilterSelect GetMFCMidEngineAmpFilterBandSelect() override;
    void SetMfcLO1BandPath(MFCLO1InputFilter_Select input, MFCLO1X2Filter_Select x2) override;
    void SetMfcLO1InputBandPath(MFCLO1InputFilter_Select input) override;
    void BuildMfcLO1InputBandPathRegValue(MFCLO1InputFilter_Select input, std::uint32_t& value) override;
    MFCLO1InputFilter_Select GetMfcLO1InputBandPath() override;
    void SetMfcLO1X2BandPath(MFCLO1X2Filter_Select x2) override;
    void BuildMfcLO1X2BandPathRegValues(MFCLO1X2Filter_Select x2, std::uint32_t& filter, std::uint32_t& path) override;
    MFCLO1X2Filter_Select GetMfcLO1X2BandPath() override;
    void SetMFCLOControlDAC(std::uint16_t value) override;
    bool GetMfcBandAttenuation(FilterBandType band, std::uint32_t& index, std::uint8_t& attenuation) override;
    void SetMfcFreqBandSelect(FilterBandType band);
    ReturnStatus SetTestItem(std::uint32_t item, std::uint32_t value) override;
    ReturnStatus SetTestItems(const std::uint32_t* items, const std::uint32_t* values, int count) override;
    ReturnStatus GetTestItem(std::uint32_t item, std::uint32_t* value) override;
    ReturnStatus GetTestItems(const std::uint32_t* items, std::uint32_t* values, int count) override;

    // ---- registers, transactions and timing (RFControlRegisters.cpp) ----
    void SetSPITimeout(std::uint16_t timeout) override;
    void PauseMicroseconds(std::uint32_t us) override;
    void SyncHardwareCommit() override;
    void SynchronizedSleep(std::uint32_t ms) override;
    void SetFrameDescriptor(std::uint16_t id) override;
    const cControlRegisters& GetRegisters() const override;
    // Whether the product set-up installed a register map (GetRegisters asserts one).
    bool HasRegisterMap() const { return _registers != nullptr; }
    void openTransaction() override;
    void closeTransaction() override;
    void discardTransaction() override;
    bool isTransactionOpen() const override;
    // Sends the calling thread's open transaction, unless another thread is inside an RF
    // operation (an exchange holds `_mutex`): then the queued writes stay queued and
    // go out before the next write or read any thread makes, in the order they were made.
    // Never waits for `_mutex` (the hardware lock's release hook calls it).
    void CloseTransactionUnlessBusy();
    std::uint32_t readRegister(std::uint32_t addr) override;
    bool readRegisters(RegAddrValuePair* pairs, int count, bool keepQueued = false) override;
    void writeRegister(std::uint32_t addr, std::uint32_t value) override;
    std::uint32_t readRegisterBits(std::uint32_t addr, tRegValue field) override;
    void writeRegisterBits(std::uint32_t addr, tRegValue field, std::uint32_t value) override;
    // Appends to the pending scratch-pad queue (CommitScratchPadQueue sends it).
    void writeRegisterQueue(std::uint32_t addr, std::uint32_t value);
    // Sets the FPGA's reset field.
    void Reset();
    // Register packets the instrument did not take (a failed, lost or refused write, of any
    // thread) since RF control was made. The writes return nothing: a caller that must know
    // whether its writes arrived (a tuning, a run preparation) compares the count before and
    // after them. Read without a lock.
    std::uint64_t FailedWritePackets() const { return _failedWrites.load(); }
    // Register packets sent to the instrument (taken or not, of any thread) since RF control
    // was made: an operation that compares the count before and after it knows whether it
    // wrote to the instrument at all. Read without a lock.
    std::uint64_t WritePackets() const { return _writePackets.load(); }
    // Moves with every failed write packet, every transaction discarded with writes queued
    // and every ForgetShadows (RFControlBase); read without a lock.
    std::uint64_t ShadowGeneration() const override { return _shadowGeneration.load(); }
    // Moves the generation and forgets RF control's own change-only caches.
    void ForgetShadows() override;

    // ---- serial-bus bridge and scratch pad (RFControlSerialBus.cpp) ----
    bool spiWriteRegister(std::uint32_t command, std::uint32_t data) override;
    std::uint32_t readbackSPIShadowRegister(std::uint32_t command, std::uint32_t data) override;
    void commitBulkWritePendingRegisters(std::uint8_t chipId, std::uint16_t command,
                                         const std::vector<std::uint32_t>& words) override;
    bool getReadbackSPIShadowRegistersEnabled() const override;
    // The engineering switch behind SetReadFromHWEnabled: drivers read chips back while it is on.
    void SetReadbackSPIShadowRegistersEnabled(bool on) {
        Guard lock(_mutex);
        _readbackSpiShadowEnabled = on;
    }
    void WriteScratchPadDouble(OXVScratchPad::SWReg id, double value) override;
    // The four words, one read each; NaN when any of them fails.
    double ReadScratchPadDouble(OXVScratchPad::SWReg id) override;
    void WriteScratchPadU16(OXVScratchPad::SWReg id, std::uint16_t value) override;
    std::uint16_t ReadScratchPadU16(OXVScratchPad::SWReg id) override;
    void WriteScratchPadDoubleQueue(OXVScratchPad::SWReg id, double value) override;
    void WriteScratchPadU16Queue(OXVScratchPad::SWReg id, std::uint16_t value) override;
    void ClearScratchPadQueue() override;
    void CommitScratchPadQueue() override;

    // Whether the instrument takes bulk chip writes (scratch pad 246 read 1 at set-up).
    bool SupportsBulkWrites() const;

private:
    using RegNumber = std::int32_t cControlRegisters::*;
    using RegField = tRegValue cControlRegisters::*;
    // RF control's recursive mutex, with its holder's count of holds (changed and read only by
    // the thread that holds it), so that a settle knows whether it may let the lock go.
    class CountedMutex {
    public:
        void lock() {
            _mutex.lock();
            ++_holds;
        }
        bool try_lock() {
            if (!_mutex.try_lock()) return false;
            ++_holds;
            return true;
        }
        void unlock() {
            --_holds;
            _mutex.unlock();
        }
        int HoldsOfHolder() const { return _holds; }

    private:
        std::recursive_mutex _mutex;
        int _holds = 0;
    };
    // Holds `_mutex` for a scope (blocking, or with std::try_to_lock only when it is free).
    class Guard {
    public:
        explicit Guard(CountedMutex& mutex) : _mutex(mutex), _owns(true) { _mutex.lock(); }
        Guard(CountedMutex& mutex, std::try_to_lock_t) : _mutex(mutex), _owns(mutex.try_lock()) {}
        ~Guard() {
            if (_owns) _mutex.unlock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool owns_lock() const { return _owns; }
        // Whether this is the calling thread's only hold of the mutex.
        bool Outermost() const { return _owns && _mutex.HoldsOfHolder() == 1; }

    private:
        CountedMutex& _mutex;
        bool _owns;
    };
    // The wait of SynchronizedSleep: polls the hardware for short waits, sleeps for longer ones.
    void Settle(std::uint32_t ms);
    // Whether a transaction is open and the calling thread opened it (`_mutex` held).
    bool OwnsOpenTransaction() const;
    // Before an exchange of a thread that does not own the open transaction (`_mutex` held):
    // sends the owner's queued writes, leaving its transaction open.
    void SendQueueOfOtherThread();

    // Null before SetProduct.
    const cControlRegisters* Map() const { return _registers.get(); }
    bool IsLarger() const;
    bool Is18GHz() const { return _isMfc18GHzModulePresent; }
    // The map's register number as an address (0 without a map).
    std::uint32_t Reg(RegNumber reg) const;
    tRegValue Field(RegField field) const;
    // Field writes and reads by map entry; nothing and 0 without a map.
    void WriteField(RegNumber reg, RegField field, std::uint32_t value);
    std::uint32_t ReadField(RegNumber reg, RegField field);
    // The product guard: false for a front-end register on a larger-series instrument
    // without a front end.
    bool AddressAllowed(std::uint32_t addr) const;
    std::size_t PairLimit() const;
    // Counts a failed write packet and forgets the change-only register caches.
    void NoteWriteResult(bool ok);
    // Forgets RF control's change-only caches and moves the shadow generation (`_mutex` held).
    void ForgetOwnCaches();
    void ReleaseProduct();
    void ReleaseDrivers();
    void BuildCompactDrivers();
    void BuildLargerDrivers();
    void InitializeBoardVersion();
    void ProbeMfcModulePresent();
    // A cached 32-bit trigger level in two registers, low word first (capped, change-only).
    void WriteLevel(CachedValue<std::uint32_t>& cache, RegNumber lsw, RegNumber msw, std::uint32_t level);
    std::uint32_t ReadLevel(CachedValue<std::uint32_t>& cache, RegNumber lsw, RegNumber msw);
    void WriteScratchPadDoubleTo(OXVScratchPad::SWReg id, double value, bool queued);
    // Test-item lookup: register, bit, active low; false for an item outside the table.
    struct TestItem;
    static const TestItem* FindTestItem(std::uint32_t item);

    DataManagerBase* _dataManager;  // not owned
    cUSBController& _usb;           // not owned

    mutable CountedMutex _mutex;
    std::atomic<std::uint64_t> _failedWrites{0};  // FailedWritePackets; atomic, no lock
    std::atomic<std::uint64_t> _writePackets{0};  // WritePackets; atomic, no lock
    std::atomic<std::uint64_t> _shadowGeneration{0};  // ShadowGeneration; atomic, no lock
    std::uint16_t _spiTimeout = 1000;
    std::vector<RegAddrValuePair> _transactionQueue;
    std::vector<RegAddrValuePair> _pendingQueue;  // queued scratch-pad writes
    bool _transactionOpen = false;
    std::thread::id _transactionOwner;  // the thread that opened it (its writes are queued)
    std::uint8_t _boardVersion = 0;
    int _fx3Version = 0;
    bool _isMfcHwPresent = false;
    bool _isMfc18GHzModulePresent = false;
    int _loHwRevision = -1;
    int _mfcBoardRevision = -1;
    bool _3_3VEnable = false;
    std::unique_ptr<cControlRegisters> _registers;
    std::unique_ptr<cDefinitions> _definitions;
    bool _readbackSpiShadowEnabled = false;  // only the engineering switch sets it
    bool _supportsWaitForFrames = false;
    bool _tgEnableCached = false;
    bool _bulkWriteSupported = false;
    std::unique_ptr<RFControlProduct> _product;  // built by the product set-up
    // Chip drivers (built by SetProduct; null where the product has none).
    std::unique_ptr<iADC> _adc;
    std::unique_ptr<iADC> _diagAdc1;
    std::unique_ptr<iADC> _diagAdc2;
    std::unique_ptr<iADC> _diagMfcAdc1;
    std::unique_ptr<iADC> _diagMfcAdc2;
    std::unique_ptr<iADC> _diagMfcAdc3;
    std::unique_ptr<iTempSense> _tempSensor;
    std::unique_ptr<iTempSense> _tempSensorMfc;
    std::unique_ptr<iDAC> _dac;
    std::unique_ptr<iDAC> _tgDac;
    std::unique_ptr<iDAC> _mfcLoControlDac;
    std::unique_ptr<iCGen> _cgen;
    std::unique_ptr<iGPS> _gps;  // larger series
    std::unique_ptr<iLO> _lo1;
    std::unique_ptr<iLO> _lo1Clock;
    std::unique_ptr<iLO> _pll;
    std::unique_ptr<iLO> _lo2;
    std::unique_ptr<iLO> _tgLo;
    std::unique_ptr<iGain> _ifGain;
    std::unique_ptr<iGain> _lfGain;
    std::unique_ptr<iAttenuator> _ifAttenuator;
    std::unique_ptr<iAttenuator> _rfAttenuator;
    std::unique_ptr<iAttenuator> _tgAttenuator;
    std::unique_ptr<iAttenuator> _mfcAttenuator;
    std::unique_ptr<iVoltSense> _voltSensor;
    CachedValue<std::uint32_t> _ifPowerTriggerLevelHigh;
    CachedValue<std::uint32_t> _ifPowerTriggerLevelLow;
    CachedValue<std::uint32_t> _triggerDelay;
    CachedValue<bool> _ifPowerComputation;
    // Front-end band selection: whether the front end was switched on for an MFC band, and
    // the last values written for a band; neither is trusted while its `Known` flag is false
    // (after a lost packet), so the next band selection writes every one of them.
    bool _mfcBandState = false;
    bool _mfcBandStateKnown = true;
    MfcFreqBandSwitchSettings _mfcBandCache{};
    bool _mfcBandCacheKnown = true;
};

}  // namespace OXV_API
