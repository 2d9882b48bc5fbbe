// RF control: the microwave front end's path (band table, switches, amplifiers, filters, the
// pulsed 10 dB switch) and the numbered test items.
//
// Codes differ between the 18 GHz module and the other module and, for some filters, between
// front-end board revisions; a revision not yet read (-1) counts as "not revision 0".

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "rf/RFControl.h"
#include "usb/ExchangeWatch.h"
#include "usb/USBController.h"

namespace OXV_API {

using CR = cControlRegisters;

namespace {
FilterBandType Band(int b) { return static_cast<FilterBandType>(b); }

// Returned for arguments refused before a register is touched: an unknown or read-only item, a
// missing array, a count out of range.
constexpr ReturnStatus kParameterError = 302;
constexpr ReturnStatus kFailed = 3004;
constexpr std::uint16_t kPulseSequence = 20;  // timed-sequence value of a switch pulse
}  // namespace

// Every row switches the front end's path on and has no extra attenuation. Rows with band
// index 0 set the four filter registers; the others select a band by index.
const std::map<FilterBandType, RFControl::MfcFreqBandSwitchSettings> RFControl::_mfcFreqBandRegValues = {
    {Band(10), {true, 0x3, 0x3, 0x3C3, 0xC, 1, 0}},     {Band(11), {true, 0x3, 0xC, 0x3C3, 0xC, 2, 0}},
    {Band(12), {true, 0x3, 0xC, 0xC0C, 0xC, 3, 0}},     {Band(13), {true, 0xC, 0x30, 0xC0C, 0xC, 4, 0}},
    {Band(14), {true, 0xC, 0x30, 0x7030, 0xC, 5, 0}},   {Band(15), {true, 0xC, 0xC0, 0x7030, 0xC, 6, 0}},
    {Band(16), {true, 0x30, 0x300, 0x3C3, 0xC, 7, 0}},  {Band(17), {true, 0x30, 0x300, 0xC0C, 0xC, 8, 0}},
    {Band(18), {true, 0x30, 0xC00, 0xC0C, 0xC, 9, 0}},  {Band(19), {true, 0x30, 0xC00, 0x7030, 0xC, 10, 0}},
    {Band(20), {true, 0xC0, 0x3000, 0x7030, 0xC, 11, 0}}, {Band(21), {true, 0xC0, 0xC000, 0x7030, 0xC, 12, 0}},
    {Band(22), {true, 0x3, 0x3, 0x30, 0x3, 0, 0}},      {Band(23), {true, 0x3, 0x3, 0x303, 0xC, 0, 0}},
    {Band(24), {true, 0x3, 0xC, 0x303, 0xC, 0, 0}},     {Band(25), {true, 0x3, 0xC, 0xC03, 0xC, 0, 0}},
    {Band(26), {true, 0x3, 0xC, 0xC0C, 0xC, 0, 0}},     {Band(27), {true, 0xC, 0x60, 0xC0C, 0xC, 0, 0}},
    {Band(28), {true, 0xC, 0x60, 0x300C, 0xC, 0, 0}},   {Band(29), {true, 0xC, 0x180, 0x300C, 0xC, 0, 0}},
    {Band(30), {true, 0xC, 0x180, 0x3030, 0xC, 0, 0}},  {Band(31), {true, 0x30, 0x600, 0x303, 0xC, 0, 0}},
    {Band(32), {true, 0x30, 0x600, 0xC03, 0xC, 0, 0}},  {Band(33), {true, 0x30, 0x600, 0xC0C, 0xC, 0, 0}},
    {Band(34), {true, 0x30, 0x1800, 0xC0C, 0xC, 0, 0}}, {Band(35), {true, 0x30, 0x1800, 0x300C, 0xC, 0, 0}},
    {Band(36), {true, 0x30, 0x1800, 0x3030, 0xC, 0, 0}},
    {Band(39), {true, 0x3, 0xC03, 0xC3, 0x0, 1, 0}},    {Band(40), {true, 0x3, 0xC0C, 0xC3, 0x0, 2, 0}},
    {Band(41), {true, 0x3, 0xC0C, 0xC0C, 0x0, 3, 0}},   {Band(42), {true, 0x3, 0x3030, 0xC0C, 0x0, 4, 0}},
    {Band(43), {true, 0xC, 0x30C0, 0xC0C, 0x0, 5, 0}},  {Band(44), {true, 0xC, 0x30C0, 0x3030, 0x0, 6, 0}},
    {Band(45), {true, 0xC, 0xC300, 0x3030, 0x0, 7, 0}},
};

// ---- band selection ----

void RFControl::SetMfcFreqBandSelect(FilterBandType band) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    // Bands without a row are ignored: the table has no 37 or 38, for instance, and such requests
    // leave the hardware and the cache as they were.
    const auto row = _mfcFreqBandRegValues.find(band);
    if (row == _mfcFreqBandRegValues.end()) return;
    const MfcFreqBandSwitchSettings& s = row->second;
    // Only registers whose value changes are written, all of them after a lost packet. The
    // cache takes the new row before the writes, so a write that fails leaves it unknown.
    const MfcFreqBandSwitchSettings last = _mfcBandCache;
    // While this is false the comparisons below are bypassed, and the registers of the chosen
    // branch are written even if the values agree.
    const bool known = _mfcBandCacheKnown;
    _mfcBandCache = s;
    _mfcBandCacheKnown = true;
    _mfcBandState = s.mfcOn;
    // With the cache known, going from band 22 to 23 changes just two of the four values, so at
    // most two writes follow. A row with a band index needs a single write of that index.
    if (s.bandIndex == 0) {
        if (!known || s.preselectorBand != last.preselectorBand) {
            writeRegister(Reg(&CR::MFC_PRESELECTOR_BAND_REG), s.preselectorBand);
        }
        if (!known || s.preselectorFilter != last.preselectorFilter) {
            writeRegister(Reg(&CR::MFC_PRESELECTOR_FILTER_REG), s.preselectorFilter);
        }
        if (!known || s.lo1Filter != last.lo1Filter) writeRegister(Reg(&CR::MFC_LO1_FILTER_REG), s.lo1Filter);
        // The 18 GHz module gets no X2 path write, here as in the LO1 setters below.
        if (!Is18GHz() && (!known || s.lo1X2Path != last.lo1X2Path)) {
            writeRegister(Reg(&CR::MFC_LO1_X2_PATH_REG), s.lo1X2Path);
        }
    } else if (!known || s.bandIndex != last.bandIndex) {
        writeRegister(Reg(&CR::MFC_BAND_INDEX_REG), s.bandIndex);
    }
}

// Reads a constant table, so it takes no lock and needs no front end. The outputs stay untouched
// when the band has no row.
bool RFControl::GetMfcBandAttenuation(FilterBandType band, std::uint32_t& index, std::uint8_t& attenuation) {
    const auto row = _mfcFreqBandRegValues.find(band);
    if (row == _mfcFreqBandRegValues.end()) return false;
    index = row->second.bandIndex;
    attenuation = row->second.attenuation;
    return true;
}

// ---- switches and amplifiers ----

void RFControl::SetMFCEnable(bool on) {
    // Both callees lock _mutex again, so it has to allow nested locking by one thread. Holding it
    // here keeps the two halves in step for other callers.
    Guard lock(_mutex);
    SetMFCHighBandSelect(on);
    SetMFCIFSW2SelectMFC(on);  // the IF half acts with or without the front end
}
bool RFControl::GetMFCEnable() {
    Guard lock(_mutex);
    // Without a front end the first half is false, so this reports false even after
    // SetMFCEnable(true) has switched the IF half.
    return GetMFCHighBandSelect() && GetMFCIFSW2SelectMFC();
}

// The two modules use different fields and codes. With the 18 GHz module off is written as 0,
// while the other has an off code of its own.
void RFControl::SetMFCHighBandSelect(bool on) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    if (Is18GHz()) {
        WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_HIGH_BAND_SELECT_18GHZ,
                   on ? static_cast<std::uint32_t>(Map()->MFC_HIGH_BAND_ON_18GHZ) : 0u);
    } else {
        WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_HIGH_BAND_SELECT,
                   static_cast<std::uint32_t>(on ? Map()->MFC_HIGH_BAND_ON : Map()->MFC_HIGH_BAND_OFF));
    }
}
bool RFControl::GetMFCHighBandSelect() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return false;
    if (Is18GHz()) {
        return ReadField(&CR::MFC_SWITCH_REG, &CR::MFC_HIGH_BAND_SELECT_18GHZ) ==
               static_cast<std::uint32_t>(Map()->MFC_HIGH_BAND_ON_18GHZ);
    }
    return ReadField(&CR::MFC_SWITCH_REG, &CR::MFC_HIGH_BAND_SELECT) == static_cast<std::uint32_t>(Map()->MFC_HIGH_BAND_ON);
}

// Writes the whole supply register, so the amplifier enable fields in it take the values contained
// in the on or off word. Amplifier settings that should differ from that word have to be made
// afterwards.
void RFControl::SetMFCPowerSuppliesEnable(bool on) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    if (Is18GHz()) {
        writeRegister(Reg(&CR::MFC_SUPPLY_18GHZ_REG),
                      static_cast<std::uint32_t>(on ? Map()->MFC_SUPPLIES_ON_18GHZ : Map()->MFC_SUPPLIES_OFF_18GHZ));
    } else {
        writeRegister(Reg(&CR::MFC_SUPPLY_REG), static_cast<std::uint32_t>(on ? Map()->MFC_SUPPLIES_ON : Map()->MFC_SUPPLIES_OFF));
    }
}
// True only if the whole register equals the on word; an amplifier field that differs from that
// word makes it false.
bool RFControl::GetMFCPowerSuppliesEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return false;
    if (Is18GHz()) {
        return readRegister(Reg(&CR::MFC_SUPPLY_18GHZ_REG)) == static_cast<std::uint32_t>(Map()->MFC_SUPPLIES_ON_18GHZ);
    }
    return readRegister(Reg(&CR::MFC_SUPPLY_REG)) == static_cast<std::uint32_t>(Map()->MFC_SUPPLIES_ON);
}

void RFControl::SetMFCPreampEnable(bool on) {
    Guard lock(_mutex);
    if (_isMfcHwPresent && _product) _product->SetPreampEnable(on);
}
bool RFControl::GetMFCPreampEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) return false;
    return ReadField(Is18GHz() ? &CR::MFC_SUPPLY_18GHZ_REG : &CR::MFC_SUPPLY_REG, &CR::MFC_PREAMP_ENABLE) != 0;
}

// The ME and LO amplifier controls act just with the 18 GHz module; with the other one the setters
// do nothing and the getters return false.
void RFControl::SetMFCMEAmpEnable(bool on) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Is18GHz() || !Map()) return;
    WriteField(&CR::MFC_SUPPLY_18GHZ_REG, &CR::MFC_ME_AMP_ENABLE,
               static_cast<std::uint32_t>(on ? Map()->MFC_ME_AMP_ON : Map()->MFC_ME_AMP_OFF));
}
bool RFControl::GetMFCMEAmpEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Is18GHz() || !Map()) return false;
    return ReadField(&CR::MFC_SUPPLY_18GHZ_REG, &CR::MFC_ME_AMP_ENABLE) == static_cast<std::uint32_t>(Map()->MFC_ME_AMP_ON);
}

void RFControl::SetMFCLOAmpEnable(bool on) {
    Guard lock(_mutex);
    if (_isMfcHwPresent && Is18GHz()) WriteField(&CR::MFC_SUPPLY_18GHZ_REG, &CR::MFC_LO_AMP_ENABLE, on);
}
bool RFControl::GetMFCLOAmpEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Is18GHz()) return false;
    return ReadField(&CR::MFC_SUPPLY_18GHZ_REG, &CR::MFC_LO_AMP_ENABLE) != 0;
}

// The reverse of the amplifier controls above: this switch and the preamp switch act only without
// the 18 GHz module.
void RFControl::SetMFC20dBSwitchEnable(bool on) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || Is18GHz() || !Map()) return;
    WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_20DB_SWITCH,
               static_cast<std::uint32_t>(on ? Map()->MFC_20DB_SWITCH_ON : Map()->MFC_20DB_SWITCH_OFF));
}
bool RFControl::GetMFC20dBSwitchEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || Is18GHz() || !Map()) return false;
    return ReadField(&CR::MFC_SWITCH_REG, &CR::MFC_20DB_SWITCH) == static_cast<std::uint32_t>(Map()->MFC_20DB_SWITCH_ON);
}

void RFControl::SetMFCPreampSwitchEnable(bool on) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || Is18GHz() || !Map()) return;
    WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_PREAMP_SWITCH,
               static_cast<std::uint32_t>(on ? Map()->MFC_PREAMP_SWITCH_ON : Map()->MFC_PREAMP_SWITCH_OFF));
}
bool RFControl::GetMFCPreampSwitchEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || Is18GHz() || !Map()) return false;
    return ReadField(&CR::MFC_SWITCH_REG, &CR::MFC_PREAMP_SWITCH) == static_cast<std::uint32_t>(Map()->MFC_PREAMP_SWITCH_ON);
}

// The code lists run path 2, 1, 0.
void RFControl::SetMFC20dBThruPreampSwitchOut(Mfc20dBThruPreampPath path) {
    Guard lock(_mutex);
    // Path 0 takes the last of the three codes and path 2 the first, hence 2 - path. Values
    // outside 0 to 2 would index past the list and are ignored.
    if (!_isMfcHwPresent || Is18GHz() || !Map() || path < 0 || path > 2) return;
    WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_20DB_THRU_PREAMP_SWITCH_OUT,
               static_cast<std::uint32_t>(Map()->MFC_SWITCH_OUT_CODES[2 - path]));
}
// Undoes the reversed lookup of the setter. 3 stands for no known path: no such hardware, or a
// code that isn't in the list.
Mfc20dBThruPreampPath RFControl::GetMFC20dBThruPreampSwitchOut() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || Is18GHz() || !Map()) return Mfc20dBThruPreampPath{3};
    const std::uint32_t code = ReadField(&CR::MFC_SWITCH_REG, &CR::MFC_20DB_THRU_PREAMP_SWITCH_OUT);
    for (int path = 0; path < 3; ++path) {
        if (code == static_cast<std::uint32_t>(Map()->MFC_SWITCH_OUT_CODES[2 - path])) {
            return static_cast<Mfc20dBThruPreampPath>(path);
        }
    }
    return Mfc20dBThruPreampPath{3};
}

// Unlike the switch-out setter, this one serves both modules, each with its own field and code
// list.
void RFControl::SetMFC20dBThruPreampPath(Mfc20dBThruPreampPath path) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map() || path < 0 || path > 2) return;
    if (Is18GHz()) {
        WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_20DB_THRU_PREAMP_PATH_18GHZ,
                   static_cast<std::uint32_t>(Map()->MFC_THRU_PREAMP_PATH_CODES_18GHZ[2 - path]));
    } else {
        WriteField(&CR::MFC_SWITCH_REG, &CR::MFC_20DB_THRU_PREAMP_PATH,
                   static_cast<std::uint32_t>(Map()->MFC_THRU_PREAMP_PATH_CODES[2 - path]));
    }
}
Mfc20dBThruPreampPath RFControl::GetMFC20dBThruPreampPath() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return Mfc20dBThruPreampPath{3};
    const bool m18 = Is18GHz();
    const std::uint32_t code =
        ReadField(&CR::MFC_SWITCH_REG, m18 ? &CR::MFC_20DB_THRU_PREAMP_PATH_18GHZ : &CR::MFC_20DB_THRU_PREAMP_PATH);
    const auto& codes = m18 ? Map()->MFC_THRU_PREAMP_PATH_CODES_18GHZ : Map()->MFC_THRU_PREAMP_PATH_CODES;
    for (int path = 0; path < 3; ++path) {
        if (code == static_cast<std::uint32_t>(codes[2 - path])) return static_cast<Mfc20dBThruPreampPath>(path);
    }
    return Mfc20dBThruPreampPath{3};
}

// The fraction is cut off and the value wraps at 32: 12.7 writes 12, and 33 writes 1, so a level
// belongs within 0 to 31. The 1e9 limit keeps the cast defined where long has 32 bits.
void RFControl::SetMFCRFAttenuatorLevel(double dB) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) return;
    // Whole dB, low 5 bits; values no integer holds (NaN, huge) count as 0.
    const long whole = (std::isfinite(dB) && std::fabs(dB) < 1e9) ? static_cast<long>(dB) : 0L;
    WriteField(&CR::MFC_ATTENUATOR_REG, &CR::MFC_RF_ATTENUATOR, static_cast<std::uint32_t>(whole) & 0x1Fu);
}
double RFControl::GetMFCRFAttenuatorLevel() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) return 0.0;
    return static_cast<double>(ReadField(&CR::MFC_ATTENUATOR_REG, &CR::MFC_RF_ATTENUATOR));
}

void RFControl::SetMFCLOControlDAC(std::uint16_t value) {
    Guard lock(_mutex);
    if (_isMfcHwPresent && _mfcLoControlDac) _mfcLoControlDac->SetDAC(value);
}

// ---- the pulsed 10 dB switch ----

bool RFControl::GetMFC10dBEnable() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) return false;
    // The state comes from the controller's scratch pad, where SetMFC10dBEnable records it, and
    // not from the switch register.
    return ReadScratchPadU16(OXVScratchPad::MFC10dBState) == 1;
}

// Changes the switch by a pulse: the new state bits are written with the pulse bit, the timed
// sequence runs, and the same bits are written without it. force skips only the comparison with
// the recorded state, not the check that the register could be read.
void RFControl::SetMFC10dBEnable(bool on, bool force) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    if (!force) {
        // Skipped only when the instrument said it holds the state already.
        const ExchangeFailureWatch watch;
        const bool same = on == GetMFC10dBEnable();
        // A failed read may return a value that happens to equal the request, so it must not cause
        // a skip.
        if (same && !watch.Failed()) return;
    }
    const std::uint32_t reg = Reg(&CR::MFC_SWITCH_REG);
    std::uint32_t a = 0;
    {
        const ExchangeFailureWatch read;
        a = readRegister(reg);  // flushes an open transaction
        if (read.Failed()) return;  // nothing to modify: no word computed from a failed read is written
    }
    if (Is18GHz()) {
        // The clear mask takes out the old state first, so on and off bits don't pile up. With the
        // 18 GHz module, on leaves the bits cleared and only off sets a state bit.
        a &= ~static_cast<std::uint32_t>(Map()->MFC_10DB_CLEAR_18GHZ);
        if (!on) a |= Map()->MFC_10DB_STATE_OFF_18GHZ.Mask();
    } else {
        a &= ~static_cast<std::uint32_t>(Map()->MFC_10DB_CLEAR);
        a |= on ? Map()->MFC_10DB_STATE_ON.Mask() : Map()->MFC_10DB_STATE_OFF.Mask();
    }
    const std::uint32_t pulse = on ? Map()->MFC_10DB_PULSE_ON.Mask() : Map()->MFC_10DB_PULSE_OFF.Mask();
    writeRegister(reg, a | pulse);
    // Has to stand between the two writes, since it gives the pulse its length.
    WriteScratchPadU16(OXVScratchPad::TimedSequence, kPulseSequence);
    writeRegister(reg, a);  // the pulse bit drops again
    // Recorded last, after the pulse; the next unforced call compares its request with this value.
    WriteScratchPadU16(OXVScratchPad::MFC10dBState, on ? 1 : 0);
}

// In and out name the same switch: both setters end in SetMFC10dBEnable unforced, so setting one
// also changes what the other's getter reports.
void RFControl::SetMFC10dBSwitchIn(bool on) { SetMFC10dBEnable(on, false); }
bool RFControl::GetMFC10dBSwitchIn() { return GetMFC10dBEnable(); }
void RFControl::SetMFC10dBSwitchOut(bool on) { SetMFC10dBEnable(on, false); }
bool RFControl::GetMFC10dBSwitchOut() { return GetMFC10dBEnable(); }

// ---- preselector and filters ----

void RFControl::SetMfcPreselectorPath(MfcPreselectorFilterSelect v) {
    Guard lock(_mutex);
    // 9 passes this check but matches no branch below, so it writes 0 to both the band register
    // and the filter field.
    if (!_isMfcHwPresent || !Map() || v < 0 || v > 9) return;
    const cControlRegisters& m = *Map();
    const bool m18 = Is18GHz();
    const bool rev0 = _mfcBoardRevision == 0;
    if (m18 && v >= 6 && v <= 8) return;  // the 18 GHz module has six filters
    std::uint32_t subBand = 0;
    std::uint32_t code = 0;
    if (v >= 1 && v <= 8) {
        // Filters go in pairs to a sub-band: 1 and 2 to group 0, 7 and 8 to group 3. With the 18
        // GHz module 3 and 5 move one group down, so 1 to 3 share group 0, and 4 and 5 share group
        // 1.
        int group = (v - 1) / 2;
        if (m18 && (v == 3 || v == 5)) group -= 1;
        subBand = static_cast<std::uint32_t>(m.MFC_PRESELECTOR_BANDS[static_cast<std::size_t>(group)]);
        code = static_cast<std::uint32_t>(rev0 ? m.MFC_PRESELECTOR_CODES_REV0[static_cast<std::size_t>(v - 1)]
                                               : m.MFC_PRESELECTOR_CODES[static_cast<std::size_t>(v - 1)]);
    } else if (v == 0) {
        const auto first = static_cast<std::uint32_t>(m.MFC_PRESELECTOR_BANDS[0]);
        const auto bypass = static_cast<std::uint32_t>(m.MFC_PRESELECTOR_BANDS[4]);
        // Value 0 takes the first band entry alone on revision 0, the bypass entry alone with the
        // 18 GHz module, and both together on other boards. Only revision 0 needs a filter code
        // with it, the ninth of its list.
        subBand = rev0 ? first : (m18 ? bypass : (bypass | first));
        code = rev0 ? static_cast<std::uint32_t>(m.MFC_PRESELECTOR_CODES_REV0[8]) : 0u;
    }
    // Written whole: on a revision 2 board this also replaces the amplifier band field in the same
    // register, so SetMFCMidEngineAmpFilterBandSelect has to be called afterwards.
    writeRegister(Reg(&CR::MFC_PRESELECTOR_BAND_REG), subBand);
    // Only the fitted module's own field is addressed, because with the 18 GHz module this
    // register also holds the amplifier band.
    writeRegisterBits(Reg(&CR::MFC_PRESELECTOR_FILTER_REG),
                      m18 ? m.MFC_PRESELECTOR_FILTER_18GHZ : m.MFC_PRESELECTOR_FILTER, code);
}

// Looks for the filter code first and goes to the band register only if none of the eight fits. 10
// stands for an unknown setting or no front end.
MfcPreselectorFilterSelect RFControl::GetMfcPreselectorPath() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return MfcPreselectorFilterSelect{10};
    const cControlRegisters& m = *Map();
    const bool m18 = Is18GHz();
    const std::uint32_t code =
        ReadField(&CR::MFC_PRESELECTOR_FILTER_REG, m18 ? &CR::MFC_PRESELECTOR_FILTER_18GHZ : &CR::MFC_PRESELECTOR_FILTER);
    for (int v = 1; v <= 8; ++v) {
        const auto entry = static_cast<std::uint32_t>(_mfcBoardRevision == 0 ? m.MFC_PRESELECTOR_CODES_REV0[v - 1]
                                                                              : m.MFC_PRESELECTOR_CODES[v - 1]);
        if (code == entry) return static_cast<MfcPreselectorFilterSelect>(v);
    }
    const auto first = static_cast<std::uint32_t>(m.MFC_PRESELECTOR_BANDS[0]);
    const auto bypass = static_cast<std::uint32_t>(m.MFC_PRESELECTOR_BANDS[4]);
    const std::uint32_t f = m18 ? bypass : (bypass | first);
    const std::uint32_t subBand = readRegister(Reg(&CR::MFC_PRESELECTOR_BAND_REG));
    if ((subBand & f) == f) return MfcPreselectorFilterSelect{0};
    return MfcPreselectorFilterSelect{subBand != 0 ? 10 : 9};
}

// The field sits in the filter register with the 18 GHz module and in the band register on
// revision 2 boards; other boards, including one whose revision is still -1, get no write. A
// selection outside 0 to 2 writes code 0.
void RFControl::SetMFCMidEngineAmpFilterBandSelect(MfcMidEngineAmpFilterSelect sel) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    const cControlRegisters& m = *Map();
    const bool known = sel >= 0 && sel <= 2;
    if (Is18GHz()) {
        const auto code = known ? static_cast<std::uint32_t>(m.MFC_ME_AMP_BAND_CODES_18GHZ[static_cast<std::size_t>(sel)]) : 0u;
        WriteField(&CR::MFC_PRESELECTOR_FILTER_REG, &CR::MFC_ME_AMP_BAND_18GHZ, code);
    } else if (_mfcBoardRevision == 2) {
        const auto code = known ? static_cast<std::uint32_t>(m.MFC_ME_AMP_BAND_CODES[static_cast<std::size_t>(sel)]) : 0u;
        WriteField(&CR::MFC_PRESELECTOR_BAND_REG, &CR::MFC_ME_AMP_BAND, code);
    }
}

MfcMidEngineAmpFilterSelect RFControl::GetMFCMidEngineAmpFilterBandSelect() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return MfcMidEngineAmpFilterSelect{0};
    const cControlRegisters& m = *Map();
    std::uint32_t code = 0;
    const std::array<std::int32_t, 3>* codes = nullptr;
    if (Is18GHz()) {
        code = ReadField(&CR::MFC_PRESELECTOR_FILTER_REG, &CR::MFC_ME_AMP_BAND_18GHZ);
        codes = &m.MFC_ME_AMP_BAND_CODES_18GHZ;
    } else if (_mfcBoardRevision == 2) {
        code = ReadField(&CR::MFC_PRESELECTOR_BAND_REG, &CR::MFC_ME_AMP_BAND);
        codes = &m.MFC_ME_AMP_BAND_CODES;
    } else {
        return MfcMidEngineAmpFilterSelect{0};  // no such field on this board
    }
    for (int sel = 0; sel < 3; ++sel) {
        if (code == static_cast<std::uint32_t>((*codes)[static_cast<std::size_t>(sel)])) {
            return static_cast<MfcMidEngineAmpFilterSelect>(sel);
        }
    }
    // 3 means an empty field and 4 a code that isn't in the list. Zero is judged after the loop,
    // so a list entry of 0 would win.
    return MfcMidEngineAmpFilterSelect{code == 0 ? 3 : 4};
}

// Only computes the code, so that the single and the combined setter share it. It works without a
// front end, and a missing map or a selection outside 0 to 2 gives 0.
void RFControl::BuildMfcLO1InputBandPathRegValue(MFCLO1InputFilter_Select sel, std::uint32_t& value) {
    Guard lock(_mutex);
    value = (Map() && sel >= 0 && sel <= 2) ? static_cast<std::uint32_t>(Map()->MFC_LO1_INPUT_CODES[static_cast<std::size_t>(sel)]) : 0u;
}

void RFControl::SetMfcLO1InputBandPath(MFCLO1InputFilter_Select sel) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) return;
    std::uint32_t value = 0;
    BuildMfcLO1InputBandPathRegValue(sel, value);
    WriteField(&CR::MFC_LO1_FILTER_REG, &CR::MFC_LO1_INPUT_FILTER, value);
}

MFCLO1InputFilter_Select RFControl::GetMfcLO1InputBandPath() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return MFCLO1InputFilter_Select{3};
    const std::uint32_t code = ReadField(&CR::MFC_LO1_FILTER_REG, &CR::MFC_LO1_INPUT_FILTER);
    for (int sel = 0; sel < 3; ++sel) {
        if (code == static_cast<std::uint32_t>(Map()->MFC_LO1_INPUT_CODES[static_cast<std::size_t>(sel)])) {
            return static_cast<MFCLO1InputFilter_Select>(sel);
        }
    }
    return MFCLO1InputFilter_Select{code == 0 ? 3 : 4};
}

// Selections 2 to 4 take the filter code at index sel - 2 and the path code at index 1, so 3 uses
// index 1 in both lists. Selections 1 and 0 have no filter; on revision 0 they take the path codes
// at index 0 and 2, and on other revisions, or one still at -1, path 0.
void RFControl::BuildMfcLO1X2BandPathRegValues(MFCLO1X2Filter_Select sel, std::uint32_t& filter, std::uint32_t& path) {
    Guard lock(_mutex);
    filter = 0;
    path = 0;
    if (!Map()) return;
    const cControlRegisters& m = *Map();
    const bool rev0 = _mfcBoardRevision == 0;
    if (sel >= 2 && sel <= 4) {
        filter = static_cast<std::uint32_t>(m.MFC_LO1_X2_CODES[static_cast<std::size_t>(sel - 2)]);
        path = static_cast<std::uint32_t>(m.MFC_LO1_X2_PATH_CODES[1]);
    } else if (sel == 1) {
        path = rev0 ? static_cast<std::uint32_t>(m.MFC_LO1_X2_PATH_CODES[0]) : 0u;
    } else if (sel == 0) {
        path = rev0 ? static_cast<std::uint32_t>(m.MFC_LO1_X2_PATH_CODES[2]) : 0u;
    }
}

void RFControl::SetMfcLO1X2BandPath(MFCLO1X2Filter_Select sel) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    std::uint32_t filter = 0;
    std::uint32_t path = 0;
    BuildMfcLO1X2BandPathRegValues(sel, filter, path);
    if (!Is18GHz()) writeRegister(Reg(&CR::MFC_LO1_X2_PATH_REG), path);
    WriteField(&CR::MFC_LO1_FILTER_REG, &CR::MFC_LO1_X2_FILTER, filter);
}

// Sets both LO1 filters without a state in between where one is new and the other old. The shared
// register is written whole, and the input value goes in unshifted, so its field has to start at
// bit 0.
void RFControl::SetMfcLO1BandPath(MFCLO1InputFilter_Select input, MFCLO1X2Filter_Select x2) {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return;
    std::uint32_t inputValue = 0;
    std::uint32_t filter = 0;
    std::uint32_t path = 0;
    BuildMfcLO1InputBandPathRegValue(input, inputValue);
    BuildMfcLO1X2BandPathRegValues(x2, filter, path);
    if (!Is18GHz()) writeRegister(Reg(&CR::MFC_LO1_X2_PATH_REG), path);
    // Both filters of the register in one write.
    writeRegister(Reg(&CR::MFC_LO1_FILTER_REG), (filter << Map()->MFC_LO1_X2_FILTER.shift) | inputValue);
}

// Without the 18 GHz module the path register is asked first, since selections 0 and 1 have no
// filter code to recognise them by.
MFCLO1X2Filter_Select RFControl::GetMfcLO1X2BandPath() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent || !Map()) return MFCLO1X2Filter_Select{5};
    const cControlRegisters& m = *Map();
    if (!Is18GHz()) {
        const std::uint32_t path = readRegister(Reg(&CR::MFC_LO1_X2_PATH_REG));
        if (path == static_cast<std::uint32_t>(m.MFC_LO1_X2_PATH_CODES[0])) return MFCLO1X2Filter_Select{1};
        if (path == static_cast<std::uint32_t>(m.MFC_LO1_X2_PATH_CODES[2])) return MFCLO1X2Filter_Select{0};
    }
    const std::uint32_t filter = ReadField(&CR::MFC_LO1_FILTER_REG, &CR::MFC_LO1_X2_FILTER);
    for (int i = 0; i < 3; ++i) {
        // Tests for common bits, not equality, and the first hit wins; i + 2 undoes the sel - 2 of
        // the builder.
        if (filter & static_cast<std::uint32_t>(m.MFC_LO1_X2_CODES[static_cast<std::size_t>(i)])) {
            return static_cast<MFCLO1X2Filter_Select>(i + 2);
        }
    }
    // 5 means that no filter bit is set, 6 that the bits set belong to no code.
    return MFCLO1X2Filter_Select{filter != 0 ? 6 : 5};
}

// ---- test items ----

struct RFControl::TestItem {
    std::uint32_t reg;
    std::uint8_t bit;
    // True if the item counts as on while its bit is 0.
    bool activeLow;
    bool readOnly;
    bool pulse;  // set, timed sequence, clear; accepts only value 1
};

// The pointer leads into a static table: it stays valid, isn't the caller's to free, and is null
// for an unknown number.
const RFControl::TestItem* RFControl::FindTestItem(std::uint32_t item) {
    struct Row {
        std::uint32_t item;
        TestItem what;
    };
    // Built once, on the first call. C++ makes this initialisation thread-safe, which matters
    // because GetTestItems looks items up before it takes the lock.
    static const std::vector<Row> rows = [] {
        std::vector<Row> r;
        auto add = [&r](std::uint32_t reg, std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> items,
                        bool activeLow = false, bool readOnly = false) {
            for (const auto& [item, bit] : items) r.push_back({item, {reg, bit, activeLow, readOnly, false}});
        };
        add(0x280A, {{1060, 0}, {1059, 1}, {1006, 3}, {1058, 4}, {1002, 5}, {1004, 6}, {1005, 7}, {1001, 8}});
        // Two numbers may name one bit: 1057 and 1063 both read bit 0.
        add(0x280C, {{1057, 0}, {1063, 0}, {1056, 1}, {1055, 2}, {1062, 2}, {1061, 3}, {1064, 3}}, false, true);
        add(0x2820, {{1054, 2}, {1000, 3}, {1039, 8}, {1016, 9}, {1007, 10}, {1040, 11}, {1008, 12}, {1017, 13},
                     {1015, 14}});
        // The two pulse items are added by hand, as add() leaves that flag false.
        r.push_back({1047, {0x2820, 0, false, false, true}});
        r.push_back({1048, {0x2820, 1, false, false, true}});
        add(0x2822, {{1050, 0}, {1051, 1}, {1052, 2}, {1053, 3}, {1049, 4}}, true);
        add(0x2824, {{1028, 0}, {1029, 1}, {1030, 2}, {1031, 3}, {1032, 15}});
        for (std::uint8_t bit = 0; bit < 10; ++bit) add(0x2826, {{1018u + bit, bit}});
        // Two number ranges cover the same bits: bit 12 answers to 1035 and to 1067.
        for (std::uint8_t bit = 10; bit < 16; ++bit) add(0x2826, {{1033u + bit - 10, bit}, {1065u + bit - 10, bit}});
        for (std::uint8_t bit = 0; bit < 6; ++bit) add(0x2828, {{1009u + bit, bit}});
        add(0x2828, {{1041, 6}, {1042, 7}, {1043, 10}, {1044, 11}, {1045, 12}, {1046, 13}});
        return r;
    }();
    for (const Row& row : rows) {
        if (row.item == item) return &row.what;
    }
    return nullptr;
}

// Changes one bit without reading the register: a flag in the address says whether the bits in the
// mask are set or cleared. With a set flag of 0x8000, switching item 1006 on writes mask 8 to
// 0xA80A.
ReturnStatus RFControl::SetTestItem(std::uint32_t item, std::uint32_t value) {
    Guard lock(_mutex);
    const TestItem* t = FindTestItem(item);
    if (t == nullptr || t->readOnly || (t->pulse && value != 1)) return kParameterError;
    const std::uint32_t setFlag = Map() ? Reg(&CR::SET_BITS_FLAG) : 0x8000u;
    const std::uint32_t clearFlag = Map() ? Reg(&CR::CLEAR_BITS_FLAG) : 0x4000u;
    const std::uint32_t mask = 1u << t->bit;
    if (t->pulse) {
        writeRegister(t->reg | setFlag, mask);
        WriteScratchPadU16(OXVScratchPad::TimedSequence, kPulseSequence);
        writeRegister(t->reg | clearFlag, mask);
        return 0;
    }
    // The inequality flips the value for active-low items: 1 for item 1050 clears bit 0, and 0
    // sets it.
    const bool setBit = (value != 0) != t->activeLow;
    writeRegister(t->reg | (setBit ? setFlag : clearFlag), mask);
    return 0;
}

// A null array is accepted only with count 0. Items are applied in order inside one transaction;
// an unknown or refused item is passed over, the rest still go out, and the result stays 0.
ReturnStatus RFControl::SetTestItems(const std::uint32_t* items, const std::uint32_t* values, int count) {
    if (count < 0 || (count > 0 && (items == nullptr || values == nullptr))) return kParameterError;
    Guard lock(_mutex);
    openTransaction();
    for (int i = 0; i < count; ++i) (void)SetTestItem(items[i], values[i]);
    closeTransaction();
    return 0;
}

// Reads 1 to 253 items in one USB request. One unknown number refuses the whole request, and on
// any error values is left unwritten.
ReturnStatus RFControl::GetTestItems(const std::uint32_t* items, std::uint32_t* values, int count) {
    constexpr int kMaxItems = 254;
    if (items == nullptr || values == nullptr || count <= 0 || count >= kMaxItems) return kParameterError;
    std::vector<RegAddrValuePair> pairs(static_cast<std::size_t>(count));
    std::vector<const TestItem*> found(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        found[static_cast<std::size_t>(i)] = FindTestItem(items[i]);
        if (found[static_cast<std::size_t>(i)] == nullptr) return kParameterError;
        pairs[static_cast<std::size_t>(i)] = {found[static_cast<std::size_t>(i)]->reg, 0};
    }
    Guard lock(_mutex);
    // Straight to the controller: no flush of an open transaction, no front-end guard.
    if (!_usb.ReadRegisters(pairs.data(), count)) return kFailed;
    for (int i = 0; i < count; ++i) {
        const TestItem* t = found[static_cast<std::size_t>(i)];
        const bool bitSet = (pairs[static_cast<std::size_t>(i)].value >> t->bit) & 1u;
        // Same flip as in SetTestItem: item 1050 with its bit at 0 reads as 1.
        values[i] = (bitSet != t->activeLow) ? 1u : 0u;
    }
    return 0;
}

// Passes the two variables as arrays of one; a null value pointer is refused there.
ReturnStatus RFControl::GetTestItem(std::uint32_t item, std::uint32_t* value) { return GetTestItems(&item, value, 1); }

}  // namespace OXV_API
