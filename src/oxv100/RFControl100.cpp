/*
 * Works the compact map's switches as register bits and runs the signal-path power-up through the
 * owning RF control. Each switch method names a register and a field of the register map, and
 * ReadBit or WriteBit looks both up in the owner's current map at every call, so no switch state
 * is kept here. Power-up and the temperature reading go through the owner's own methods instead.
 */
#include "oxv100/RFControl100.h"

#include "interfaces/ChipInterfaces.h"

namespace OXV100_API {

using CR = OXV_API::cControlRegisters;

namespace {

// Milliseconds. SetNrmSourceEnable has no wait of its own; the figure is handed out through
// NrmSourceSettleMs.
constexpr std::uint32_t kNrmSourceSettleMs = 500;

// Register and field arrive as pointers to members, so one helper serves every switch read here.
bool ReadBit(OXV_API::RFControlBase& rf, std::int32_t CR::*reg, OXV_API::tRegValue CR::*field) {
    const CR& map = rf.GetRegisters();
    if ((map.*field).width == 0) return false;  // a field this map does not have
    return rf.readRegisterBits(static_cast<std::uint32_t>(map.*reg), map.*field) != 0;
}

void WriteBit(OXV_API::RFControlBase& rf, std::int32_t CR::*reg, OXV_API::tRegValue CR::*field, bool on) {
    const CR& map = rf.GetRegisters();
    // A zero width means there are no bits to write, so the call ends silently and the caller gets
    // no sign of it.
    if ((map.*field).width == 0) return;
    rf.writeRegisterBits(static_cast<std::uint32_t>(map.*reg), map.*field, on ? 1u : 0u);
}

}  // namespace

// Keep the order: the 5 V enable comes first, then the front end, LO1 and the first mixer, LO2 and
// the second mixer, the IF path, and the three lock enables last.
void RFControl100::InitializeProduct() {
    _rf.Set5VEn(true);
    _rf.SetIFPathSelect(true);
    _rf.Set20dBAttenEnable(true);
    _rf.SetPreampEnable(true);
    _rf.SetMEAmpEnable(true);
    _rf.SetFreqBandSelect(static_cast<std::uint8_t>(1));
    _rf.SetLO1Power(true);
    _rf.SetLO1OutEnable(true);
    _rf.SetFirstMixerEnable(true);
    _rf.SetLO2Enable(true);
    _rf.SetSecondMixerEnable(true);
    _rf.SetIFPathEnable(true);
    _rf.SetLO2LockEn(true);
    _rf.SetLO1LockEn(true);
    _rf.SetRefClkLockEn(true);
}

// Without a sensor the result is kSensorReadFailed, so compare with that before using it as a
// temperature.
double RFControl100::ReadTemp() {
    OXV_API::iTempSense* sensor = _rf.getTempSensor();
    return sensor != nullptr ? sensor->ReadTemp() : OXV_API::kSensorReadFailed;
}

// Nothing checks that a field belongs to the register named beside it; a wrong pair would touch
// bits of another register.
bool RFControl100::GetLO2Enable() { return ReadBit(_rf, &CR::LO_IF_CONTROL2_REG, &CR::LO2_ENABLE); }
void RFControl100::SetLO2Enable(bool on) { WriteBit(_rf, &CR::LO_IF_CONTROL2_REG, &CR::LO2_ENABLE, on); }
bool RFControl100::GetMEAmpEnable() { return ReadBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::ME_AMP_ENABLE); }
void RFControl100::SetMEAmpEnable(bool on) { WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::ME_AMP_ENABLE, on); }
bool RFControl100::GetMEAmpSelect() { return ReadBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::ME_AMP_SELECT); }
void RFControl100::SetMEAmpSelect(bool on) { WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::ME_AMP_SELECT, on); }
bool RFControl100::GetLFAmpEnable() { return ReadBit(_rf, &CR::LF_PATH_REG, &CR::LF_AMP_ENABLE); }
void RFControl100::SetLFAmpEnable(bool on) { WriteBit(_rf, &CR::LF_PATH_REG, &CR::LF_AMP_ENABLE, on); }
bool RFControl100::GetNrmSourceEnable() { return ReadBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::NRM_SOURCE_ENABLE); }

std::uint32_t RFControl100::NrmSourceSettleMs() const { return kNrmSourceSettleMs; }

void RFControl100::SetNrmSourceEnable(bool on) {
    WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::NRM_SOURCE_ENABLE, on);
}

void RFControl100::SetPreampEnable(bool on) { WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::PREAMP_ENABLE, on); }

}  // namespace OXV100_API
