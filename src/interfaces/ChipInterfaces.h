#pragma once

#include <cstdint>

// The interfaces of the instrument's chip drivers. RF control builds one driver per chip for
// the connected product and owns it; everything else reaches a chip through RF control's
// getters and these interfaces. Every operation has a harmless default (nothing happens;
// results are 0, 0.0 or false), and a driver overrides what its part has.
//
// Drivers return no status: a request outside a part's range is clamped to it, and a request
// that cannot be turned into a valid word (a non-finite frequency, say) is ignored. They hold
// no threads or locks: RF control's recursive mutex and transactions serialise their hardware
// access, so each driver is used by one thread at a time under that mutex.

namespace OXV_API {

class CalibrationBase;
class CalibrationBaseConstants;

// A local oscillator, phase-locked loop or clock synthesizer.
class iLO {
public:
    iLO() = default;
    virtual ~iLO() = default;
    iLO(const iLO&) = delete;
    iLO& operator=(const iLO&) = delete;

    virtual void Initialize(CalibrationBase* calibration) { _calibration = calibration; }
    virtual void SetLOFreq(double /*f*/) {}
    virtual void SetLOFreq(double /*f*/, bool /*quick*/) {}
    virtual void SetLOFreq(double /*f*/, bool /*quick*/, double /*unused*/) {}
    virtual void SetLOFreq(double /*f*/, double /*rf*/, bool /*quick*/) {}
    virtual void SetLOFreq(double /*f*/, double /*rf*/, bool /*quick*/, double /*ref*/) {}
    virtual void SetLOPFDFreq(int /*id*/) {}
    virtual void SetToLowFreq() {}
    virtual void SetToHighFreq() {}
    virtual double GetLOFreq() { return 0.0; }
    virtual double GetRefFreq() { return _refFreq; }
    virtual void SetRefFreq(double) {}
    virtual void EnableCpThreeState(bool) {}
    virtual void SetDisableLO1FreqOffset(bool) {}
    virtual bool GetDisableLO1FreqOffset() { return false; }
    virtual void SetDisableRfOutput(bool) {}
    virtual void SetEnableVnaMode(bool) {}
    virtual bool GetEnableVnaMode() { return false; }
    virtual void SetOutputPower(double) {}
    virtual double GetOutputPower() { return 0.0; }
    virtual unsigned GetSupportedLOFreqs(double* /*out*/, unsigned /*n*/) { return 0; }
    virtual unsigned GetSupportedLO1PFDFreqs(unsigned short* /*ids*/, double* /*freqs*/, unsigned /*n*/) { return 0; }
    virtual void ReadbackVcoSettings(unsigned*, unsigned*) {}
    virtual void CacheVcoSettings() {}
    virtual void GetLastVcoSettings(unsigned char* /*core*/, unsigned char* /*band*/, unsigned char* /*bias*/) {}
    virtual void RemoveVcoCacheEntry(double) {}
    virtual bool ExistVcoCacheEntry(double) { return false; }
    virtual void ClearVcoTable() {}
    virtual unsigned LockDetectMicroSeconds() { return 0; }
    virtual void LoadRegistersFromFile(double /*f*/) {}
    virtual bool ForceUnlock() { return false; }
    virtual void ForceRelock() {}
    virtual void SetCalibData(CalibrationBaseConstants*) {}
    virtual double GetPhaseDetectorFreq() { return 0.0; }
    virtual double GetIBSpurOffset() { return 0.0; }
    virtual void SetRegister(unsigned /*word*/) {}
    virtual void SetRegister(unsigned /*value*/, unsigned /*index*/) {}
    virtual unsigned GetRegister() { return 0; }
    virtual unsigned GetRegister(int /*index*/) { return 0; }
    virtual void WritePendingRegisters(bool, bool) {}
    virtual void WritePendingRegister(unsigned char) {}
    virtual void BulkWritePendingRegister(unsigned char) {}
    virtual void CommitBulkWritePendingRegisters() {}
    virtual void WriteRegister(unsigned char /*reg*/, unsigned /*value*/) {}
    virtual unsigned ReadRegister(unsigned char) { return 0; }
    virtual int ReadRegisters(unsigned* /*addrs*/, unsigned* /*values*/, int /*n*/) { return 0; }
    virtual void WriteRegisterField(unsigned char /*index*/, unsigned /*value*/) {}
    virtual unsigned ReadRegisterField(unsigned char /*reg*/, unsigned char /*width*/, unsigned char /*shift*/) {
        return 0;
    }

protected:
    CalibrationBase* _calibration = nullptr;  // not owned
    double _refFreq = 112e6;                  // Hz
};

// An ADC: the data ADC and the monitor ADCs.
class iADC {
public:
    // The channel of a monitor ADC.
    enum Sensor : int {
        InternalTemperature = 0,
        AnalogInput1 = 1,
        AnalogInput2 = 2,
        AnalogInput3 = 3,
        AnalogInput4 = 4,
        AnalogInput5 = 5,
        AnalogInput6 = 6,
        AnalogInput7 = 7,
        AnalogInput8 = 8,
        SupplyVoltage = 9,
    };

    iADC() = default;
    virtual ~iADC() = default;
    iADC(const iADC&) = delete;
    iADC& operator=(const iADC&) = delete;

    virtual void Initialize() {}
    virtual void WriteRegister(unsigned char /*reg*/, unsigned char /*value*/) {}
    virtual unsigned char ReadRegister(unsigned char) { return 0; }
    virtual double ReadScaledSensor(Sensor) { return 0.0; }
    virtual bool SetTestMode(int) { return false; }
    virtual void EnableLVDSMode() {}
};

// A DAC.
class iDAC {
public:
    enum PowerMode : int { NormalOperation = 0, PowerDown1 = 1, PowerDown2 = 2, PowerDown3 = 3 };
    enum Channel : int { ChannelA = 0, ChannelB = 1 };
    // The reference selection of a dual DAC; 1 selects the buffered-reference command set.
    enum ReferenceMode : int { ReferenceUnbuffered = 0, ReferenceBuffered = 1 };

    iDAC() = default;
    virtual ~iDAC() = default;
    iDAC(const iDAC&) = delete;
    iDAC& operator=(const iDAC&) = delete;

    virtual void Initialize() {}
    virtual void SetDAC(unsigned /*code*/) {}
    virtual void SetDAC(unsigned /*code*/, PowerMode) {}
    virtual unsigned GetDAC() { return 0; }
};

// A step attenuator.
class iAttenuator {
public:
    iAttenuator() = default;
    virtual ~iAttenuator() = default;
    iAttenuator(const iAttenuator&) = delete;
    iAttenuator& operator=(const iAttenuator&) = delete;

    virtual void Initialize() {}
    virtual void SetAttenuation(double /*dB*/) {}
    virtual void SetAttenuation(double /*dB*/, unsigned char /*index*/) {}
    virtual double GetAttenuation() { return 0.0; }
    virtual double GetAttenuation(unsigned char /*index*/) { return 0.0; }
};

// A variable-gain amplifier.
class iGain {
public:
    iGain() = default;
    virtual ~iGain() = default;
    iGain(const iGain&) = delete;
    iGain& operator=(const iGain&) = delete;

    virtual void Initialize() {}
    virtual void SetGain(double /*dB*/) {}
    virtual double GetGain() { return 0.0; }
    virtual double GetGainFromSetting(double /*dB*/) { return 0.0; }
    virtual bool IsHighGainMode() { return false; }
    virtual bool IsHighGainModeGain(double /*dB*/) { return false; }
};

// The reference clock generator (internal oscillator or external reference).
class iCGen {
public:
    iCGen() = default;
    virtual ~iCGen() = default;
    iCGen(const iCGen&) = delete;
    iCGen& operator=(const iCGen&) = delete;

    virtual void Initialize() {}
    virtual void SetExtMode() {}
    virtual void SetExtMode(bool /*measure*/, double /*freq*/) {}
    virtual double GetExtFreq() { return 0.0; }
    virtual void SetIntMode() {}
    virtual void WriteRegister(unsigned /*word*/) {}
    virtual unsigned ReadRegister(unsigned char) { return 0; }
    virtual bool GetExtMode() { return false; }
};

// What a sensor read answers when the instrument did not give a reading (an exchange failed,
// or no sensor answers): far outside every sensor's range, so it never passes for a reading.
inline constexpr double kSensorReadFailed = -9999.0;
inline bool IsSensorReading(double value) { return value == value && value != kSensorReadFailed; }

// A temperature sensor.
class iTempSense {
public:
    // The channel of a multi-channel sensor (ReadTemp reports channel 1).
    enum Sensor : int { Channel0 = 0, Channel1 = 1, Channel2 = 2, Channel3 = 3, Channel4 = 4 };

    iTempSense() = default;
    virtual ~iTempSense() = default;
    iTempSense(const iTempSense&) = delete;
    iTempSense& operator=(const iTempSense&) = delete;

    virtual void Initialize() {}
    virtual double ReadTemp() { return 0.0; }
    virtual bool ReadScaledSensor(Sensor, double* /*out*/) { return false; }
};

// A supply-voltage monitor.
class iVoltSense {
public:
    iVoltSense() = default;
    virtual ~iVoltSense() = default;
    iVoltSense(const iVoltSense&) = delete;
    iVoltSense& operator=(const iVoltSense&) = delete;

    virtual double ReadVoltage(unsigned char /*channel*/) { return 0.0; }
};

// One row of a synthesizer's register-field map: a named bit field of one chip register. A
// field is addressed by its row index.
#pragma pack(push, 1)
struct RegisterFieldMapEntry {
    char name[20];  // NUL-padded
    std::uint8_t reg;
    std::uint8_t shift;
    std::uint8_t width;
};
#pragma pack(pop)
static_assert(sizeof(RegisterFieldMapEntry) == 23, "register-field map rows are 23 bytes");

}  // namespace OXV_API
