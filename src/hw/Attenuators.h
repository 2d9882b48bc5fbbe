#pragma once

#include <cstdint>

#include "interfaces/ChipInterfaces.h"
#include "interfaces/RFControlBase.h"

// Step attenuators. Each turns a request in dB into the part's code, clamped to the part's
// range, writes it on every call, keeps it for reading back (or reads the part when RF
// control's SPI read-back is enabled) and, on the larger series, publishes the attenuation in
// a scratch-pad word. A NaN request is ignored.

// A part with one attenuation stage: the indexed forms are the plain ones, and start-up sets
// 0 dB. The derived class keeps its own code and RF control pointer.
class SingleStageAttenuator : public OXV_API::iAttenuator {
public:
    using OXV_API::iAttenuator::GetAttenuation;
    using OXV_API::iAttenuator::SetAttenuation;
    void Initialize() override { SetAttenuation(0.0); }
    void SetAttenuation(double dB, unsigned char /*index*/) override { SetAttenuation(dB); }
    double GetAttenuation(unsigned char /*index*/) override { return GetAttenuation(); }
};

// The compact series' RF attenuator (HMC624, 0 to 31.5 dB in 0.5 dB, inverted code). Reads
// back the attenuation as a negative number.
class Attenuator_HMC624 : public SingleStageAttenuator {
public:
    using SingleStageAttenuator::GetAttenuation;
    using SingleStageAttenuator::SetAttenuation;
    explicit Attenuator_HMC624(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void SetAttenuation(double dB) override;
    double GetAttenuation() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint8_t _code = 0xFF;
};

// The larger series' RF (select 8) and tracking-generator (select 256) attenuators (PE43704,
// 0 to 31.75 dB in 0.25 dB); the sign of a request is ignored.
class Attenuator_PE43704 : public OXV_API::iAttenuator {
public:
    Attenuator_PE43704(OXV_API::RFControlBase* rf, std::uint32_t select)
        : _rf(rf), _select(static_cast<std::uint16_t>(select)) {}

    void Initialize() override { SetAttenuation(0.0, 0); }
    void SetAttenuation(double dB) override { SetAttenuation(dB, 0); }
    void SetAttenuation(double dB, unsigned char index) override;
    double GetAttenuation() override { return GetAttenuation(0); }
    double GetAttenuation(unsigned char index) override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint16_t _select;
    std::uint8_t _code = 0;
};

// The microwave front end's attenuator (HMC939A, 0 to 31 dB in 1 dB), set through RF
// control's front-end attenuator register only when the code changes and the front end is
// present. After a lost packet (RF control's shadow generation moved) the next setting goes out
// whatever its code.
class Attenuator_HMC939A : public SingleStageAttenuator {
public:
    using SingleStageAttenuator::GetAttenuation;
    using SingleStageAttenuator::SetAttenuation;
    Attenuator_HMC939A(OXV_API::RFControlBase* rf, std::uint32_t reg) : _rf(rf), _register(reg), _watch(rf) {}

    void SetAttenuation(double dB) override;
    double GetAttenuation() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint32_t _register;
    std::uint8_t _code = 0xFF;  // nothing written yet: the first setting always goes out
    OXV_API::ShadowWatch _watch;
};

// The larger series' IF attenuator on boards above 2 (DAT-31R5, 0 to 31.5 dB in 0.5 dB).
class IFAttenuator_DAT31R5 : public SingleStageAttenuator {
public:
    using SingleStageAttenuator::GetAttenuation;
    using SingleStageAttenuator::SetAttenuation;
    explicit IFAttenuator_DAT31R5(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void SetAttenuation(double dB) override;
    double GetAttenuation() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint8_t _code = 0xFF;
};

// The IF attenuator of boards up to 2 (HMC759LP3E, 0 to 31.75 dB in 0.25 dB).
class IFAttenuator_HMC759LP3E : public SingleStageAttenuator {
public:
    using SingleStageAttenuator::GetAttenuation;
    using SingleStageAttenuator::SetAttenuation;
    explicit IFAttenuator_HMC759LP3E(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void SetAttenuation(double dB) override;
    double GetAttenuation() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint8_t _code = 0xFF;
};

// The IF amplifier of both series (ADL5201, -11.5 to +20 dB in 0.5 dB).
class IFGain_ADL5201 : public OXV_API::iGain {
public:
    explicit IFGain_ADL5201(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override { SetGain(0.0); }
    void SetGain(double dB) override;
    double GetGain() override;

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint8_t _code = 40;
};

// The compact series' LF amplifier (AD8370, -25.076 to +34 dB with a high-gain mode).
class LFGain_AD8370 : public OXV_API::iGain {
public:
    explicit LFGain_AD8370(OXV_API::RFControlBase* rf) : _rf(rf) {}

    void Initialize() override { SetGain(1.0); }
    void SetGain(double dB) override;
    double GetGain() override { return gainCodeToDb(_code); }
    double GetGainFromSetting(double dB) override { return gainCodeToDb(dbToGainCode(dB)); }
    bool IsHighGainMode() override { return (_code & 0x80u) != 0; }
    bool IsHighGainModeGain(double dB) override { return (dbToGainCode(dB) & 0x80u) != 0; }

    // The gain code for a request: bit 7 the high-gain mode, bits 0-6 the linear gain step.
    static std::uint8_t dbToGainCode(double dB);
    static double gainCodeToDb(std::uint8_t code);

private:
    OXV_API::RFControlBase* _rf;  // not owned
    std::uint8_t _code = 0x14;
};
