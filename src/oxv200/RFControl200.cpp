/*
 * Switches and checks the analog hardware by reading and writing register fields through the
 * owning RF control. InitializeProduct reads the board version first, because later steps and
 * SetMEAmpEnable choose their behaviour by it, then sets switches, amplifiers and oscillators
 * inside one transaction and powers the microwave module when there is one. Shutdown turns the
 * supplies, amplifiers and oscillator paths off again. The lock checks build bit masks from the
 * register map and share LockedAfterDetectTime for the reading and waiting.
 */
#include "oxv200/RFControl200.h"

#include <chrono>

#include "interfaces/ChipInterfaces.h"
#include "usb/ExchangeWatch.h"

namespace OXV200_API {

using CR = OXV_API::cControlRegisters;

namespace {

constexpr std::uint16_t kLO2SettleUs = 20000;     // instrument-side pause after LO2 power-up
constexpr std::uint32_t kNrmSourceSettleMs = 5;
constexpr std::uint32_t kPowerUpPauseUs = 50000;
constexpr std::uint8_t kLastEarlyBoard = 5;        // boards up to 5 switch the mid-engine amplifier

// Register and field are given as members of the map, so each call looks them up in the map that
// RF control holds at that moment. A field of width 0 is absent from that map: it reads as false
// without touching the hardware.
bool ReadBit(OXV_API::RFControlBase& rf, std::int32_t CR::*reg, OXV_API::tRegValue CR::*field) {
    const CR& map = rf.GetRegisters();
    if ((map.*field).width == 0) return false;
    return rf.readRegisterBits(CR::Address(map.*reg), map.*field) != 0;
}

void WriteBit(OXV_API::RFControlBase& rf, std::int32_t CR::*reg, OXV_API::tRegValue CR::*field, bool on) {
    const CR& map = rf.GetRegisters();
    // An absent field makes the write a no-op, so callers need not know which map has it.
    if ((map.*field).width == 0) return;
    rf.writeRegisterBits(CR::Address(map.*reg), map.*field, on ? 1u : 0u);
}

std::uint32_t Mask(OXV_API::tRegValue CR::*field, const CR& map) { return (map.*field).Mask(); }

}  // namespace

void RFControl200::WaitMicroseconds(unsigned us) {
    if (_lockDetectWait) {
        _lockDetectWait(us);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    // Spins instead of sleeping, since a sleep may overrun a short wait by a scheduler slice. The
    // calling thread is busy for the whole time.
    while (std::chrono::steady_clock::now() < end) {
    }
}

// ---- switches ----

bool RFControl200::GetLO2Enable() { return ReadBit(_rf, &CR::LO_IF_CONTROL1_REG, &CR::LO2_ENABLE); }

void RFControl200::SetLO2Enable(bool on) {
    WriteBit(_rf, &CR::LO_IF_CONTROL1_REG, &CR::LO2_ENABLE, on);
    // Switching off ends here, so Shutdown causes neither the pause nor the chip setup.
    if (!on) return;
    // The pause has to come between power and Initialize, so that the LO2 chip is set up only
    // after its supply has had 20 ms to settle.
    _rf.WriteScratchPadU16(OXVScratchPad::Pause, kLO2SettleUs);
    if (OXV_API::iLO* lo2 = _rf.getLO2()) lo2->Initialize(_rf.CalibrationObject());
}

bool RFControl200::GetMEAmpEnable() { return ReadBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::ME_AMP_ENABLE); }
void RFControl200::SetMEAmpEnable(bool on) {
    // Boards up to 5 get the requested state and later ones get true. _boardVersion is 0 until
    // InitializeProduct has run, so before that the request is followed on any board.
    WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::ME_AMP_ENABLE, _boardVersion <= kLastEarlyBoard ? on : true);
}
bool RFControl200::GetMEAmpSelect() { return ReadBit(_rf, &CR::FILTER_SWITCH_REG, &CR::ME_AMP_SELECT); }
void RFControl200::SetMEAmpSelect(bool on) { WriteBit(_rf, &CR::FILTER_SWITCH_REG, &CR::ME_AMP_SELECT, on); }
bool RFControl200::GetLFAmpEnable() { return ReadBit(_rf, &CR::LF_PATH_REG, &CR::LF_AMP_ENABLE); }
void RFControl200::SetLFAmpEnable(bool on) { WriteBit(_rf, &CR::LF_PATH_REG, &CR::LF_AMP_ENABLE, on); }

bool RFControl200::GetNrmSourceEnable() {
    const CR& map = _rf.GetRegisters();
    // The bit is inverted, so 0 means the source is on; SetNrmSourceEnable writes the inverse to
    // match.
    return _rf.readRegisterBits(CR::Address(map.FRONT_END_CONTROL_REG), map.NRM_SOURCE_ENABLE) == 0;
}

std::uint32_t RFControl200::NrmSourceSettleMs() const { return kNrmSourceSettleMs; }

void RFControl200::SetNrmSourceEnable(bool on) {
    WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::NRM_SOURCE_ENABLE, !on);
}

int RFControl200::GetDigitalPathDelaySamples() {
    const CR& map = _rf.GetRegisters();
    return static_cast<int>(_rf.readRegisterBits(CR::Address(map.DIGITAL_PATH_DELAY_REG), map.DIGITAL_PATH_DELAY));
}

void RFControl200::SetPreampEnable(bool on) {
    WriteBit(_rf, &CR::FRONT_END_CONTROL_REG, &CR::PREAMP_ENABLE, on);
    // With the microwave front end fitted its own preamplifier bit must follow the same request.
    // The bit has one field but lives in a different supply register for the 18 GHz module.
    if (!_rf.QueryMfcHwPresent()) return;
    const CR& map = _rf.GetRegisters();
    const std::int32_t reg = _rf.QueryMfc18GHzModulePresent() ? map.MFC_SUPPLY_18GHZ_REG : map.MFC_SUPPLY_REG;
    _rf.writeRegisterBits(CR::Address(reg), map.MFC_PREAMP_ENABLE, on ? 1u : 0u);
}

void RFControl200::SetInputEnable(bool on) {
    // The noise source goes off before the input switch moves. These three steps are the same for
    // on and off; only the last call depends on the argument.
    SetNrmSourceEnable(false);
    _rf.SetNrmSourceSelect(true);
    _rf.SetBridgeSwitchSelect(false);
    _rf.SetInputSwitchSelect(on);
}

bool RFControl200::GetInputEnable() { return _rf.GetInputSwitchSelect(); }

double RFControl200::ReadTemp() {
    OXV_API::iTempSense* sensor = _rf.getTempSensor();
    // Without a sensor the caller gets the read-failed marker, which must be checked before the
    // number is used as a temperature.
    return sensor != nullptr ? sensor->ReadTemp() : OXV_API::kSensorReadFailed;
}

// ---- lock checks ----

bool RFControl200::LockedAfterDetectTime(std::uint32_t required, unsigned detectUs, std::uint32_t sticky) {
    const CR& map = _rf.GetRegisters();
    const std::uint32_t reg = CR::Address(map.LOCK_STATUS_REG);
    // a status that could not be read is no lock (the second read's 0 would say "never lost")
    const OXV_API::ExchangeFailureWatch watch;
    // The watch is created before the first read, so it covers both reads. A missing required bit
    // returns at once, without spending the detect time.
    if ((_rf.readRegister(reg) & required) != required || watch.Failed()) return false;
    // With no detect time the first look decides and the sticky bits are not read.
    if (detectUs == 0) return true;
    WaitMicroseconds(detectUs);
    // The second read looks only for a lock lost in the meantime. A required bit that dropped and
    // came back during the wait is caught by its sticky bit, which a second look at the lock bits
    // alone would miss.
    const bool neverLost = (_rf.readRegister(reg) & sticky) == 0;
    return neverLost && !watch.Failed();
}

bool RFControl200::LO1Locked(bool includeTG, bool includeLO1Clock) {
    const CR& map = _rf.GetRegisters();
    const int revision = _rf.QueryLOHWRevision();
    // Only revision 1 has the LO1 clock check, so the caller's wish is dropped for other revisions
    // before either mask is built.
    if (revision != 1) includeLO1Clock = false;
    // Revision 2 is judged by the VCO lock bit, the others by the LO1 lock bit. On revision 1 with
    // both options set, required holds LO1, LO1 clock, LO2 and TG, and sticky the four matching
    // lost bits.
    std::uint32_t required = revision == 2 ? Mask(&CR::LO1_VCO_LOCKED, map) : Mask(&CR::LO1_LOCKED, map);
    if (includeLO1Clock) required |= Mask(&CR::LO1_CLOCK_LOCKED, map);
    required |= Mask(&CR::LO2_LOCKED, map);
    if (includeTG) required |= Mask(&CR::TG_LOCKED, map);
    std::uint32_t sticky = Mask(&CR::LO1_LOCK_LOST, map) | Mask(&CR::LO2_LOCK_LOST, map);
    if (includeLO1Clock) sticky |= Mask(&CR::LO1_CLOCK_LOCK_LOST, map);
    if (includeTG) sticky |= Mask(&CR::TG_LOCK_LOST, map);
    OXV_API::iLO* lo1 = _rf.getLO1();
    // The wait is LO1's detect time even though LO2 and TG are judged as well. Without an LO1
    // driver it is 0, which leaves out the sticky check.
    return LockedAfterDetectTime(required, lo1 != nullptr ? lo1->LockDetectMicroSeconds() : 0u, sticky);
}

bool RFControl200::LO1ClockLocked() {
    // Other revisions have no separate clock to wait for, so the check passes and callers need no
    // revision test of their own.
    if (_rf.QueryLOHWRevision() != 1) return true;
    const CR& map = _rf.GetRegisters();
    OXV_API::iLO* clock = _rf.getLO1Clock();
    return LockedAfterDetectTime(Mask(&CR::LO1_CLOCK_LOCKED, map), clock != nullptr ? clock->LockDetectMicroSeconds() : 0u,
                                 Mask(&CR::LO1_CLOCK_LOCK_LOST, map));
}

bool RFControl200::LO2Locked() {
    const CR& map = _rf.GetRegisters();
    OXV_API::iLO* lo2 = _rf.getLO2();
    return LockedAfterDetectTime(Mask(&CR::LO2_LOCKED, map), lo2 != nullptr ? lo2->LockDetectMicroSeconds() : 0u,
                                 Mask(&CR::LO2_LOCK_LOST, map));
}

bool RFControl200::LO1VcoLocked() {
    // Must exist before the read, so that a failed exchange counts as not locked. There is no wait
    // and no sticky check here.
    const OXV_API::ExchangeFailureWatch watch;
    return ReadBit(_rf, &CR::LOCK_STATUS_REG, &CR::LO1_VCO_LOCKED) && !watch.Failed();
}

// ---- power-up and shutdown ----

void RFControl200::InitializeProduct() {
    (void)_rf.QueryFX3Version();
    // Has to come before the switches below: the board branches and SetMEAmpEnable depend on it.
    _boardVersion = _rf.GetBoardVersion();
    (void)_rf.GetFWMajorRev();
    (void)_rf.GetFWMinorRev();
    const CR& map = _rf.GetRegisters();
    const int loRevision = _rf.QueryLOHWRevision();

    // Paired with closeTransaction at the end. Nothing in between returns early, and an added
    // return would have to close the transaction first.
    _rf.openTransaction();
    _rf.SetInputSwitchSelect(true);
    _rf.SetBridgeSwitchSelect(true);
    _rf.SetPRBSEnable(false);
    _rf.SetNrmSourceEnable(false);
    _rf.SetPreampEnable(false);
    _rf.SetPreampSelect(false);
    // Later boards keep the mid-engine amplifier on and have the crossover and HB amplifier set
    // here; boards up to 5 start with the amplifier off but selected.
    if (_boardVersion > kLastEarlyBoard) {
        _rf.SetTGCrossover(false);
        _rf.SetMEAmpEnable(true);
        _rf.SetHBAmpEnable(true);
    } else {
        _rf.SetMEAmpEnable(false);
        _rf.SetMEAmpSelect(true);
    }
    _rf.SetIFAmpEnable(true);
    _rf.SetIFAmp3Enable(true);
    _rf.SetNarrowIFFilterInputSelectNarrow(false);
    _rf.SetNarrowIFFilterOutputSelectWide(true);
    if (_boardVersion > 2) _rf.SetLO2Enable(true);
    _rf.SetLO2LockEn(true);
    _rf.SetLO1LockEn(true);
    _rf.SetRefClkLockEn(true);
    _rf.SetTGLockEn(false);
    if (loRevision == 1) _rf.SetLO1ClockLockEn(true);
    _rf.SetHighIFEnable(true);
    _rf.SetLowIFEnable(false);
    _rf.SetLO2HighFreqPowerEnable(true);
    _rf.SetLO2LowFreqPowerEnable(false);
    _rf.SetLO1SynthEnable(true);
    // Gives the supplies and the LO1 synthesizer 50 ms before the register writes that follow.
    _rf.PauseMicroseconds(kPowerUpPauseUs);
    // The flag is part of the register address and the mask names the bit, so the other bits need
    // no read and write back. Shutdown sets the same bit with SET_BITS_FLAG.
    _rf.writeRegister(CR::Address(map.CLEAR_BITS_FLAG | map.LO_IF_CONTROL1_REG), map.LO_IF_CONTROL1_BIT5.Mask());
    _rf.SetMFCEnable(false);
    _rf.SetInternalReferenceOut(false);
    if (OXV_API::iADC* adc = _rf.getADC()) adc->EnableLVDSMode();
    if (_boardVersion > 6) _rf.SetNarrowTGLoopBWFilterEnable(false);
    if (_rf.QueryMfcHwPresent()) {
        _rf.SetMFCEnable(false);
        // The results are dropped on purpose: when a module fails to start, the rest of the set-up
        // and closeTransaction still run.
        if (_rf.QueryMfc18GHzModulePresent()) {
            (void)PowerOn18GHzMFCModule();
        } else {
            (void)PowerOn32GHzMFCModule();
        }
        // Both writes go to the same register and their order matters: enable first, then the
        // value.
        _rf.writeRegister(CR::Address(map.MFC_PROBE_REG), static_cast<std::uint32_t>(map.MFC_SETUP_ENABLE));
        _rf.writeRegister(CR::Address(map.MFC_PROBE_REG), static_cast<std::uint32_t>(map.MFC_SETUP_VALUE));
    }
    _rf.closeTransaction();
}

bool RFControl200::PowerOn18GHzMFCModule() {
    const CR& map = _rf.GetRegisters();
    _rf.SetMFC10dBEnable(true, false);
    // The supply, switch, filter and band registers are zeroed and the attenuator is set to 31
    // before the first test item, so the module starts from a known state whatever was set
    // earlier.
    _rf.writeRegister(CR::Address(map.MFC_SUPPLY_18GHZ_REG), 0);
    _rf.writeRegister(CR::Address(map.MFC_ATTENUATOR_REG), 31);
    for (std::int32_t reg : {map.MFC_SWITCH_REG, map.MFC_LO1_FILTER_REG, map.MFC_PRESELECTOR_FILTER_REG,
                             map.MFC_PRESELECTOR_BAND_REG}) {
        _rf.writeRegister(CR::Address(reg), 0);
    }
    (void)_rf.SetTestItem(1059, 1);
    _rf.PauseMicroseconds(50000);
    // Two readings have to be zero. Any other value ends the sequence, so the remaining start
    // items are not sent and the power marker is not written.
    for (int i = 0; i < 2; ++i) {
        std::uint32_t health = 0;
        (void)_rf.GetTestItem(1055, &health);
        if (health != 0) return false;
    }
    (void)_rf.SetTestItem(1060, 1);
    _rf.PauseMicroseconds(50000);
    (void)_rf.SetTestItem(1058, 1);
    _rf.PauseMicroseconds(100000);
    (void)_rf.SetTestItem(1006, 1);
    (void)_rf.SetTestItem(1001, 1);
    (void)_rf.SetTestItem(1002, 1);
    _rf.PauseMicroseconds(1000);
    (void)_rf.SetTestItem(1005, 1);
    _rf.PauseMicroseconds(50000);
    (void)_rf.SetTestItem(1004, 1);
    // Written last, so this function sets the marker only after the whole sequence has been sent.
    _rf.WriteScratchPadU16(OXVScratchPad::MFCModulePower, 1);
    return true;
}

bool RFControl200::PowerOn32GHzMFCModule() {
    _rf.SetMFCPowerSuppliesEnable(true);
    _rf.SetMFC20dBThruPreampPath(OXV_API::Mfc20dBThruPreampPath{1});
    // The marker survives a host reconnect: the 10 dB path is set only on the first power-up.
    if (_rf.ReadScratchPadU16(OXVScratchPad::MFCModulePower) == 0) _rf.SetMFC10dBEnable(true, false);
    _rf.WriteScratchPadU16(OXVScratchPad::MFCModulePower, 1);
    return true;
}

void RFControl200::Shutdown() {
    const CR& map = _rf.GetRegisters();
    _rf.Set28VoltPowerEnable(false);
    // Members of this class are called directly where it has them and the rest go through RF
    // control. The amplifiers and the noise source go off before LO2 and the IF paths, and no step
    // waits.
    SetLFAmpEnable(false);
    _rf.SetHBAmpEnable(false);
    _rf.SetPreampEnable(false);
    SetNrmSourceEnable(false);
    _rf.Set20dBAttenEnable(false);
    _rf.SetLFPathEnable(false);
    SetLO2Enable(false);
    _rf.SetHighIFEnable(false);
    _rf.SetLowIFEnable(false);
    _rf.writeRegister(CR::Address(map.SET_BITS_FLAG | map.LO_IF_CONTROL1_REG), map.LO_IF_CONTROL1_BIT5.Mask());
    _rf.SetLO2LowFreqPowerEnable(false);
    _rf.SetIFAmp3Enable(false);
    _rf.SetLO2HighFreqPowerEnable(false);
    _rf.SetIFAmpEnable(false);
    _rf.SetTGEnable(false);
}

}  // namespace OXV200_API
