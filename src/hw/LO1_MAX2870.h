#pragma once

#include <array>
#include <cstdint>

#include "interfaces/ChipInterfaces.h"
#include "interfaces/RFControlBase.h"

// The compact series' first LO (MAX2870): 450 MHz to 6 GHz from a 28 MHz phase detector
// (112 MHz reference, R = 4), output divider 1 to 8, a 500 kHz output step in every band. The
// register fields' positions come from the compact register map; the driver keeps every
// field's value and rewrites registers 1, 2 and 4 only when one of their fields changes. What
// it keeps is what was sent: once RF control's shadow generation moves (a packet lost), every
// register is unsure and the next tuning writes registers 5 to 0 whatever their values.
class LO1_MAX2870 : public OXV_API::iLO {
public:
    using iLO::GetRegister;
    using iLO::SetLOFreq;
    using iLO::SetRegister;

    explicit LO1_MAX2870(OXV_API::RFControlBase* rf) : _rf(rf), _watch(rf) {}

    // Writes registers 5 to 0 with their start values (2 GHz).
    void Initialize(OXV_API::CalibrationBase* calibration) override;
    // A NaN frequency is ignored; others are held within 450 MHz to 6 GHz. Between 4.97 and
    // 5.49 GHz the tuning is repeated after 1 ms (the VCO band selection needs a second pass).
    void SetLOFreq(double f) override;
    double GetLOFreq() override;

    void SetLOFreqInternal(double f);

    // Field values in the driver's order (see the .cpp).
    using R0 = std::array<std::uint16_t, 3>;
    using R1 = std::array<std::uint16_t, 5>;
    using R2 = std::array<std::uint16_t, 14>;
    using R3 = std::array<std::uint16_t, 5>;
    using R4 = std::array<std::uint16_t, 9>;
    using R5 = std::array<std::uint16_t, 3>;
    void setRegister0(const R0& f);
    void setRegister1(const R1& f);
    void setRegister2(const R2& f);
    void setRegister3(const R3& f);
    void setRegister4(const R4& f);
    void setRegister5(const R5& f);
    bool updateRegister0(const R0& f);
    bool updateRegister1(const R1& f);
    bool updateRegister2(const R2& f);
    bool updateRegister3(const R3& f);
    bool updateRegister4(const R4& f);
    bool updateRegister5(const R5& f);
    void getRegister0(R0& f) const { f = _r0; }
    void getRegister1(R1& f) const { f = _r1; }
    void getRegister2(R2& f) const { f = _r2; }
    void getRegister3(R3& f) const { f = _r3; }
    void getRegister4(R4& f) const { f = _r4; }
    void getRegister5(R5& f) const { f = _r5; }
    // The last word written to register n (0 to 5).
    std::uint32_t GetWord(int n) const { return (n >= 0 && n < 6) ? _words[static_cast<std::size_t>(n)] : 0u; }

private:
    template <std::size_t N>
    void Write(int reg, const std::array<std::uint16_t, N>& values, std::uint32_t fixedBits);

    OXV_API::RFControlBase* _rf;  // not owned
    double _pfd = 28e6;
    std::array<std::uint32_t, 6> _words{};
    R0 _r0{};
    R1 _r1{};
    R2 _r2{};
    R3 _r3{};
    R4 _r4{};
    R5 _r5{};
    std::array<bool, 6> _unsure{};  // registers a lost packet may have carried
    OXV_API::ShadowWatch _watch;
};
