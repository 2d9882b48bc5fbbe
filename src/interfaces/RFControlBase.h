#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/ControlRegisters.h"
#include "interfaces/RFControlSwitchTable.h"
#include "interfaces/RFControlTypes.h"
#include "oxv/Types.h"

namespace OXV_API {

// The RF-control interface: how the device object, the product hardware models, calibration,
// diagnostics, measurements and the chip drivers reach the instrument's FPGA registers, serial
// buses, signal-path switches and microwave front end.
//
// Every operation has a harmless default here, so code written against the interface runs,
// without effect, on an object without hardware: setters and actions do nothing; bool queries
// answer false, integer queries 0, floating-point queries 0.0, driver getters null; the
// exceptions are listed at their declarations. RFControl (RFControl.h) implements all of it.
//
// Threads: see RFControl.h.
class RFControlBase {
public:
    RFControlBase() = default;
    virtual ~RFControlBase() = default;
    RFControlBase(const RFControlBase&) = delete;
    RFControlBase& operator=(const RFControlBase&) = delete;

    // ---- product and identity ----
    virtual void SetProduct(Product_e) {}
    virtual Product_e GetProduct() const { return static_cast<Product_e>(kNoProduct); }
    virtual void Shutdown() {}
    virtual std::uint8_t GetBoardVersion() const { return 0; }
    virtual int GetFX3Version() const { return 0; }
    virtual bool MfcSupported() { return false; }
    virtual bool QueryMfcHwPresent() const { return false; }
    virtual bool QueryMfc18GHzModulePresent() const { return false; }
    virtual int QueryLOHWRevision() const { return -1; }
    virtual std::uint16_t GetProjectCode() { return 0; }
    virtual std::uint8_t QueryPCBRevision() { return 0; }
    virtual bool QueryHfHwPresent() { return false; }
    virtual bool QueryTgHwPresent() { return false; }
    virtual std::uint8_t GetFWMajorRev() { return 0; }
    virtual std::uint8_t GetFWMinorRev() { return 0; }
    virtual std::uint64_t GetFPGASerial() { return 0; }
    virtual int QueryFX3Version() { return 0; }
    virtual bool IsQualVersion() { return false; }
    virtual bool SupportsWaitForFrames() const { return false; }
    virtual bool GetLastWaitForLockStatus() { return false; }
    virtual std::uint16_t GetLastWaitForLockRegister() { return 0; }

    // ---- lock detect, supplies, reference counter ----
    virtual bool TGLocked() { return false; }
    virtual bool LO2Locked() { return false; }
    virtual bool LO1Locked() { return false; }
    virtual bool LO1Locked(bool /*includeTG*/, bool /*includeLO1Clock*/) { return false; }
    virtual bool LO1VcoLocked() { return false; }
    virtual bool RefClkLocked() { return false; }
    virtual bool RefClkLockedSticky() { return false; }
    virtual bool LO1ClockLocked() { return false; }
    virtual bool LO1ClockLockedSticky() { return false; }
    virtual void SetLO1ClockEnable(bool) {}
    virtual bool GetReferenceCountOverflow() { return false; }
    virtual bool GetReferenceCountDone() { return false; }

    // ---- bool switches (Set<Name>(bool) / Get<Name>()) ----
#define OXV_RF_BASE_SWITCH(name, ...) \
    virtual void Set##name(bool) {}  \
    virtual bool Get##name() { return false; }
    OXV_RF_PLAIN_SWITCHES(OXV_RF_BASE_SWITCH)
    OXV_RF_SPECIAL_SWITCHES(OXV_RF_BASE_SWITCH)
#undef OXV_RF_BASE_SWITCH
    virtual bool GetTGEnableCached() const { return false; }

    // ---- test items (front-end control bits by number): -1 here ----
    virtual ReturnStatus GetTestItem(std::uint32_t /*item*/, std::uint32_t* /*value*/) { return -1; }
    virtual ReturnStatus GetTestItems(const std::uint32_t* /*items*/, std::uint32_t* /*values*/, int /*count*/) {
        return -1;
    }
    virtual ReturnStatus SetTestItem(std::uint32_t /*item*/, std::uint32_t /*value*/) { return -1; }
    virtual ReturnStatus SetTestItems(const std::uint32_t* /*items*/, const std::uint32_t* /*values*/,
                                      int /*count*/) {
        return -1;
    }

    // ---- band selection and multi-bit switches ----
    virtual void InitMFCFreqBandState() {}
    virtual void SetFreqBandSelect(std::uint8_t) {}
    virtual void SetFreqBandSelect(FilterBandType) {}
    virtual std::uint8_t GetFreqBandSelect() { return 0; }
    virtual TgBridgePath GetTGBridgeSelect() { return 2; }
    virtual void SetTGBridgeSelect(TgBridgePath) {}
    virtual LoRfOutput GetLO1RfOutput() { return LoRfOutput{}; }
    virtual void SetLO1RfOutput(RfOut) {}
    virtual void StartTGVcoReadback() {}
    virtual std::uint32_t GetTGVcoReadback() { return 0; }
    virtual void StartLO1VcoReadback() {}
    virtual std::uint32_t GetLO1VcoReadback() { return 0; }

    // ---- status registers and timing ----
    virtual void SetSPITimeout(std::uint16_t) {}
    virtual std::uint64_t GetFPGaTimeStamp() { return 0; }
    virtual std::uint32_t GetFrameID() { return 0; }
    virtual bool CheckIfBusyGPIF() { return false; }
    virtual int GetDigitalPathDelaySamples() { return 0; }

    // ---- trigger ----
    virtual std::uint32_t GetTriggerMode() { return 0; }
    virtual void SetTriggerMode(std::uint32_t) {}
    virtual void SetTriggerTransition(TriggerTransition) {}
    virtual TriggerTransition GetTriggerTransition() { return 1; }
    virtual void SetTriggerSource(TriggerSource) {}
    virtual TriggerSource GetTriggerSource() { return 0; }

    // ---- chip drivers (owned by the implementation; null where the product has none) ----
    virtual iADC* getADC() const { return nullptr; }
    virtual iADC* getDiagADC1() const { return nullptr; }
    virtual iADC* getDiagADC2() const { return nullptr; }
    virtual iADC* getDiagMFCADC1() const { return nullptr; }
    virtual iADC* getDiagMFCADC2() const { return nullptr; }
    virtual iADC* getDiagMFCADC3() const { return nullptr; }
    virtual iTempSense* getTempSensor() const { return nullptr; }
    virtual iTempSense* getTempSensorMFC() const { return nullptr; }
    virtual iDAC* getDAC() const { return nullptr; }
    virtual iDAC* getTGDAC() const { return nullptr; }
    virtual iDAC* getMFCLOControlDAC() const { return nullptr; }
    virtual iLO* getLO1() const { return nullptr; }
    virtual iLO* getLO1Clock() const { return nullptr; }
    virtual iLO* getPLL() const { return nullptr; }
    virtual iLO* getLO2() const { return nullptr; }
    virtual iLO* getTGLO() const { return nullptr; }
    virtual iGain* getIFGain() const { return nullptr; }
    virtual iGain* getLFGain() const { return nullptr; }
    virtual iAttenuator* getIFAttenuator() const { return nullptr; }
    virtual iAttenuator* getRFAttenuator() const { return nullptr; }
    virtual iAttenuator* getTGAttenuator() const { return nullptr; }
    virtual iAttenuator* getMFCAttenuator() const { return nullptr; }
    virtual iVoltSense* getVoltSensor() const { return nullptr; }
    virtual iCGen* getCGen() const { return nullptr; }
    // The device object's current calibration object, which the LO drivers are initialised
    // with (they fall back to nominal settings on null).
    virtual CalibrationBase* CalibrationObject() const { return nullptr; }
    virtual iExternalSigGen* getExternalSigGen() const { return nullptr; }
    // The GNSS receiver driver; null where the product has none.
    virtual iGPS* getGPS() const { return nullptr; }

    // ---- hardware-timed pauses ----
    virtual void PauseMicroseconds(std::uint32_t) {}
    virtual void SyncHardwareCommit() {}
    virtual void SynchronizedSleep(std::uint32_t) {}
    // The normalisation source's switch without the settle that SetNrmSourceEnable(true) makes
    // after it, and that settle's length: a caller that writes it under the hardware lock
    // settles after giving the lock up (nothing sleeps under it).
    virtual void WriteNrmSourceEnable(bool) {}
    virtual std::uint32_t NrmSourceSettleMs() { return 0; }

    // ---- microwave front end ----
    virtual int GetMFCBoardRevision() { return -1; }
    virtual bool ProbeMFC18GHzModulePresent() { return false; }
    virtual double GetMFCFPGAVersion() { return 0.0; }
    virtual void SetMFC10dBEnable(bool /*on*/, bool /*force*/) {}
    virtual bool GetMFC10dBEnable() { return false; }
    virtual void SetMFC20dBThruPreampSwitchOut(Mfc20dBThruPreampPath) {}
    virtual Mfc20dBThruPreampPath GetMFC20dBThruPreampSwitchOut() { return Mfc20dBThruPreampPath{1}; }
    virtual void SetMFC20dBThruPreampPath(Mfc20dBThruPreampPath) {}
    virtual Mfc20dBThruPreampPath GetMFC20dBThruPreampPath() { return Mfc20dBThruPreampPath{1}; }
    virtual void SetMFCRFAttenuatorLevel(double) {}
    virtual double GetMFCRFAttenuatorLevel() { return 0.0; }
    virtual void SetMfcPreselectorPath(MfcPreselectorFilterSelect) {}
    virtual MfcPreselectorFilterSelect GetMfcPreselectorPath() { return MfcPreselectorFilterSelect{1}; }
    virtual void SetMFCMidEngineAmpFilterBandSelect(MfcMidEngineAmpFilterSelect) {}
    virtual MfcMidEngineAmpFilterSelect GetMFCMidEngineAmpFilterBandSelect() { return MfcMidEngineAmpFilterSelect{}; }
    virtual void SetMfcLO1BandPath(MFCLO1InputFilter_Select, MFCLO1X2Filter_Select) {}
    virtual void SetMfcLO1InputBandPath(MFCLO1InputFilter_Select) {}
    virtual void BuildMfcLO1InputBandPathRegValue(MFCLO1InputFilter_Select, std::uint32_t& /*value*/) {}
    virtual MFCLO1InputFilter_Select GetMfcLO1InputBandPath() { return MFCLO1InputFilter_Select{}; }
    virtual void SetMfcLO1X2BandPath(MFCLO1X2Filter_Select) {}
    virtual void BuildMfcLO1X2BandPathRegValues(MFCLO1X2Filter_Select, std::uint32_t& /*filter*/,
                                                std::uint32_t& /*path*/) {}
    virtual MFCLO1X2Filter_Select GetMfcLO1X2BandPath() { return MFCLO1X2Filter_Select{2}; }
    virtual void SetMFCLOControlDAC(std::uint16_t) {}
    virtual std::uint16_t GetMFCLOControlDAC() { return 0; }
    virtual bool GetMfcBandAttenuation(FilterBandType, std::uint32_t& /*index*/, std::uint8_t& /*attenuation*/) {
        return false;
    }

    // ---- registers and transactions ----
    virtual void SetFrameDescriptor(std::uint16_t) {}
    // The product register map; asking before a product is set is a programming error.
    virtual const cControlRegisters& GetRegisters() const;
    virtual void openTransaction() {}
    virtual void closeTransaction() {}
    virtual void discardTransaction() {}
    virtual bool isTransactionOpen() const { return false; }
    // A count that moves whenever the instrument may hold register or chip state that no
    // change-only cache knows of: a write packet it did not take (failed, lost, refused or
    // late, whenever the packet went out, a batch sent later included), queued writes dropped
    // unsent, or ForgetShadows. Every cache that skips unchanged writes (the chip drivers'
    // register shadows, RF control's own, the hardware models') compares it through a
    // ShadowWatch before it trusts what it holds. 0 here. Read without a lock.
    virtual std::uint64_t ShadowGeneration() const { return 0; }
    // Makes every change-only cache send its next state whatever its value (the override).
    virtual void ForgetShadows() {}
    // A failed read answers 0 and is noted for the calling thread (usb/ExchangeWatch.h): a
    // caller that hands the value on checks with a watch, or uses readRegisters' result.
    virtual std::uint32_t readRegister(std::uint32_t) { return 0; }
    virtual bool readRegisters(RegAddrValuePair*, int, bool /*keepQueued*/ = false) { return false; }
    virtual void writeRegister(std::uint32_t, std::uint32_t) {}
    virtual std::uint32_t readRegisterBits(std::uint32_t, tRegValue) { return 0; }
    virtual void writeRegisterBits(std::uint32_t, tRegValue, std::uint32_t) {}

    // ---- serial-bus bridge and scratch pad ----
    virtual bool spiWriteRegister(std::uint32_t /*command*/, std::uint32_t /*data*/) { return false; }
    virtual std::uint32_t readbackSPIShadowRegister(std::uint32_t /*command*/, std::uint32_t /*data*/) { return 0; }
    virtual void commitBulkWritePendingRegisters(std::uint8_t /*chipId*/, std::uint16_t /*command*/,
                                                 const std::vector<std::uint32_t>& /*words*/) {}
    virtual void WriteScratchPadDouble(OXVScratchPad::SWReg, double) {}
    virtual double ReadScratchPadDouble(OXVScratchPad::SWReg) { return 0.0; }
    virtual void WriteScratchPadU16(OXVScratchPad::SWReg, std::uint16_t) {}
    virtual std::uint16_t ReadScratchPadU16(OXVScratchPad::SWReg) { return 0; }
    virtual void WriteTestRegister(std::uint16_t) {}
    virtual std::uint16_t ReadTestRegister() { return 0; }
    // Degrees C; kSensorReadFailed (ChipInterfaces.h) when the sensor gives no reading.
    virtual double ReadTemp() { return 0.0; }
    virtual bool getReadbackSPIShadowRegistersEnabled() const { return false; }
    virtual int DumpFX3Log() { return 0; }
    virtual void WriteScratchPadDoubleQueue(OXVScratchPad::SWReg, double) {}
    virtual void WriteScratchPadU16Queue(OXVScratchPad::SWReg, std::uint16_t) {}
    virtual void ClearScratchPadQueue() {}
    virtual void CommitScratchPadQueue() {}

private:
    const cControlRegisters* _registers = nullptr;  // never set: implementations keep their own map
};

// How a change-only cache learns that what it holds may be wrong. A cache asks Moved()
// before it trusts its record (before it skips a write), and records a write after asking:
// a packet that fails after the record moves the generation, so the next Moved() answers
// true and the cache forgets its record (the next write of that state goes out whatever its
// value). One watch per cache; used on the thread that uses the cache, under that cache's lock.
class ShadowWatch {
public:
    explicit ShadowWatch(const RFControlBase* rf) : _rf(rf), _seen(rf != nullptr ? rf->ShadowGeneration() : 0) {}
    // True once for every change of the generation since the last call (or construction).
    bool Moved() {
        if (_rf == nullptr) return false;
        const std::uint64_t now = _rf->ShadowGeneration();
        if (now == _seen) return false;
        _seen = now;
        return true;
    }

private:
    const RFControlBase* _rf;  // not owned
    std::uint64_t _seen;
};

// An RF register transaction for one scope: opens one and, at the end of the scope, restores
// the state it found. Transactions do not nest, so a transaction found open belongs to an outer
// scope (which sends it) and is left open; one the scope opened is closed, sending its writes,
// on every way out, early returns included. Release() hands the state over to the scope's own
// code, which then opens and closes as it needs (a step that batches into the next one).
// The flag it reads is shared by all threads: use it where one thread owns the transactions.
class RFTransactionScope {
public:
    explicit RFTransactionScope(RFControlBase& rf) : _rf(rf), _foundOpen(rf.isTransactionOpen()) {
        _rf.openTransaction();
    }
    ~RFTransactionScope() {
        if (_released) return;
        if (_foundOpen) {
            _rf.openTransaction();
        } else {
            _rf.closeTransaction();
        }
    }
    RFTransactionScope(const RFTransactionScope&) = delete;
    RFTransactionScope& operator=(const RFTransactionScope&) = delete;

    bool FoundOpen() const { return _foundOpen; }
    void Release() { _released = true; }

private:
    RFControlBase& _rf;
    const bool _foundOpen;
    bool _released = false;
};

}  // namespace OXV_API
