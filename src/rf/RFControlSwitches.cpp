// RF control: signal-path switches, the band-switch tables and the trigger registers.

#include <algorithm>

#include "rf/RFControl.h"
#include "usb/ExchangeWatch.h"

namespace OXV_API {

using CR = cControlRegisters;

// Filter switches of register 0x36 bits 8-12 per band: boards up to version 4, and later ones.
const std::map<FilterBandType, RFControl::FreqBandSwitchSettings> RFControl::_freqBandSwitchSettingsV1 = {
    {FilterBandType{0}, {true, true, true, true, true}},    // 0x1F
    {FilterBandType{1}, {false, true, true, true, false}},  // 0x0E
    {FilterBandType{2}, {true, true, true, false, true}},   // 0x17
    {FilterBandType{3}, {true, false, true, true, false}},  // 0x0D
    {FilterBandType{4}, {true, true, false, true, true}},   // 0x1B
};
// In both tables the first flag of a row is bit 0 and the last is bit 4, so {false, true, false,
// false, false} packs to 0x02. Keep the row for band 0 in each: SetFreqBandSelect falls back to it
// with at(), which throws if the row is gone.
const std::map<FilterBandType, RFControl::FreqBandSwitchSettings> RFControl::_freqBandSwitchSettingsV2 = {
    {FilterBandType{0}, {true, true, true, true, false}},    // 0x0F
    {FilterBandType{1}, {false, true, false, false, false}},  // 0x02
    {FilterBandType{2}, {true, false, true, true, false}},   // 0x0D
    {FilterBandType{3}, {true, true, true, false, true}},    // 0x17
    {FilterBandType{4}, {true, true, false, true, true}},    // 0x1B
};

// ---- plain switches ----

#define OXV_RF_DEFINE_SWITCH(name, reg, field)                                            \
    void RFControl::Set##name(bool on) { WriteField(&CR::reg, &CR::field, on ? 1u : 0u); } \
    bool RFControl::Get##name() { return ReadField(&CR::reg, &CR::field) != 0; }
// Each entry of the list expands to a setter and a getter over one register field. Without a
// product map the setter does nothing and the getter returns false.
OXV_RF_PLAIN_SWITCHES(OXV_RF_DEFINE_SWITCH)
#undef OXV_RF_DEFINE_SWITCH

// ---- switches of the product part ----

#define OXV_RF_FORWARD_SWITCH(name)                       \
    void RFControl::Set##name(bool on) {                  \
        Guard lock(_mutex);                               \
        if (_product) _product->Set##name(on);            \
    }                                                     \
    bool RFControl::Get##name() {                         \
        Guard lock(_mutex);                               \
        return _product ? _product->Get##name() : false;  \
    }
OXV_RF_FORWARD_SWITCH(LFAmpEnable)
OXV_RF_FORWARD_SWITCH(MEAmpEnable)
OXV_RF_FORWARD_SWITCH(MEAmpSelect)
OXV_RF_FORWARD_SWITCH(LO2Enable)
OXV_RF_FORWARD_SWITCH(InputEnable)
#undef OXV_RF_FORWARD_SWITCH

// The switch under RF control's lock, its settle after it: other threads' register work goes on
// while the source settles.
void RFControl::WriteNrmSourceEnable(bool on) {
    Guard lock(_mutex);
    if (_product) _product->SetNrmSourceEnable(on);
}
std::uint32_t RFControl::NrmSourceSettleMs() {
    Guard lock(_mutex);
    return _product ? _product->NrmSourceSettleMs() : 0;
}
void RFControl::SetNrmSourceEnable(bool on) {
    WriteNrmSourceEnable(on);
    // WriteNrmSourceEnable has released its guard by now, so the sleep can wait without the lock
    // unless the caller holds it. Switching off needs no settle. A settle time of 0 still commits,
    // closes this thread's transaction and makes one register read.
    if (on) SynchronizedSleep(NrmSourceSettleMs());
}
bool RFControl::GetNrmSourceEnable() {
    Guard lock(_mutex);
    return _product ? _product->GetNrmSourceEnable() : false;
}

void RFControl::SetPreampEnable(bool on) {
    Guard lock(_mutex);
    if (_product) _product->SetPreampEnable(on);
}
// Setting goes through the product part, but the state is read straight from the register field,
// so this needs the map and not _product.
bool RFControl::GetPreampEnable() { return ReadField(&CR::FRONT_END_CONTROL_REG, &CR::PREAMP_ENABLE) != 0; }

// ---- switches with a polarity or a condition ----

// Active low: the bit is the inverse of the flag. No field: false.
void RFControl::Set20dBAttenEnable(bool on) { WriteField(&CR::FRONT_END_CONTROL_REG, &CR::ATTEN_20DB_ENABLE, on ? 0u : 1u); }
bool RFControl::Get20dBAttenEnable() {
    Guard lock(_mutex);
    // ReadField returns 0 for a field the product lacks, and the inversion below would turn that 0
    // into true.
    if (Field(&CR::ATTEN_20DB_ENABLE).width == 0) return false;
    return ReadField(&CR::FRONT_END_CONTROL_REG, &CR::ATTEN_20DB_ENABLE) == 0;
}

void RFControl::SetDisableRefToLO1(bool on) {
    Guard lock(_mutex);
    // On other LO revisions the request is dropped without a write.
    if (_loHwRevision == 1) WriteField(&CR::LO_IF_CONTROL1_REG, &CR::DISABLE_REF_TO_LO1, on);
}
bool RFControl::GetDisableRefToLO1() { return ReadField(&CR::LO_IF_CONTROL1_REG, &CR::DISABLE_REF_TO_LO1) != 0; }

// The LO2 supply enables are active low from board version 3 on.
void RFControl::SetLO2LowFreqPowerEnable(bool on) {
    Guard lock(_mutex);
    // The comparison acts as an exclusive or: switching on writes 1 on board version 2 (true !=
    // false) and 0 on version 3 (true != true).
    WriteField(&CR::LO_IF_CONTROL2_REG, &CR::LO2_LOW_FREQ_POWER_ENABLE, (on != (_boardVersion > 2)) ? 1u : 0u);
}
bool RFControl::GetLO2LowFreqPowerEnable() {
    Guard lock(_mutex);
    // Needed before the polarity test: from board version 3 on, the 0 that stands for a missing
    // field would otherwise read as enabled.
    if (Field(&CR::LO2_LOW_FREQ_POWER_ENABLE).width == 0) return false;
    return (ReadField(&CR::LO_IF_CONTROL2_REG, &CR::LO2_LOW_FREQ_POWER_ENABLE) != 0) != (_boardVersion > 2);
}
void RFControl::SetLO2HighFreqPowerEnable(bool on) {
    Guard lock(_mutex);
    WriteField(&CR::LO_IF_CONTROL2_REG, &CR::LO2_HIGH_FREQ_POWER_ENABLE, (on != (_boardVersion > 2)) ? 1u : 0u);
}
bool RFControl::GetLO2HighFreqPowerEnable() {
    Guard lock(_mutex);
    if (Field(&CR::LO2_HIGH_FREQ_POWER_ENABLE).width == 0) return false;
    return (ReadField(&CR::LO_IF_CONTROL2_REG, &CR::LO2_HIGH_FREQ_POWER_ENABLE) != 0) != (_boardVersion > 2);
}

// Boards from version 8 on route LO1 to the front end.
void RFControl::SetLO1OutMFCPathSelect(bool on) {
    Guard lock(_mutex);
    // The same limit as in the getter: version 7 writes nothing and reads false, version 8 uses
    // the bit.
    if (_boardVersion > 7) WriteField(&CR::IF_FILTER_CONTROL_REG, &CR::LO1_OUT_MFC_PATH_SELECT, on);
}
bool RFControl::GetLO1OutMFCPathSelect() {
    Guard lock(_mutex);
    if (_boardVersion < 8) return false;
    return ReadField(&CR::IF_FILTER_CONTROL_REG, &CR::LO1_OUT_MFC_PATH_SELECT) != 0;
}

void RFControl::SetMFCIFSW2SelectMFC(bool on) {
    Guard lock(_mutex);
    WriteField(&CR::IF_FILTER_CONTROL_REG, &CR::MFC_IFSW2_SELECT_MFC, on);
    // The LO1 routing follows this switch under the same lock, so another thread cannot get
    // between the two writes. The nested call takes _mutex again, which therefore has to be
    // recursive. Below board version 8 it changes nothing.
    SetLO1OutMFCPathSelect(on);
}
bool RFControl::GetMFCIFSW2SelectMFC() { return ReadField(&CR::IF_FILTER_CONTROL_REG, &CR::MFC_IFSW2_SELECT_MFC) != 0; }

// ---- tracking generator ----

void RFControl::SetTGEnable(bool on) {
    Guard lock(_mutex);
    WriteField(&CR::TG_CONTROL_REG, &CR::TG_ENABLE, on);
    // The copy holds the last requested state, not one the instrument confirmed. It is updated
    // even without a map, when WriteField sends nothing.
    _tgEnableCached = on;
}
bool RFControl::GetTGEnable() { return ReadField(&CR::TG_CONTROL_REG, &CR::TG_ENABLE) != 0; }
// Answers without a transfer, so writes queued in an open transaction stay queued. GetTGEnable
// reads the register and sends the queue first.
bool RFControl::GetTGEnableCached() const {
    Guard lock(_mutex);
    return _tgEnableCached;
}

void RFControl::SetTGBridgeEnable(bool on) {
    Guard lock(_mutex);
    WriteField(&CR::TG_CONTROL_REG, &CR::TG_BRIDGE_ENABLE, on);
    // Both enables take the same value; the getter looks at TG_BRIDGE_ENABLE alone.
    WriteField(&CR::TG_CONTROL_REG, &CR::TG_BRIDGE_ENABLE2, on);
}
bool RFControl::GetTGBridgeEnable() { return ReadField(&CR::TG_CONTROL_REG, &CR::TG_BRIDGE_ENABLE) != 0; }

// Active low: selecting writes 0. The getter therefore checks for a missing field before it
// inverts the bit.
void RFControl::SetTGVNASelect(bool on) { WriteField(&CR::TG_CONTROL_REG, &CR::TG_VNA_SELECT, on ? 0u : 1u); }
bool RFControl::GetTGVNASelect() {
    Guard lock(_mutex);
    if (Field(&CR::TG_VNA_SELECT).width == 0) return false;
    return ReadField(&CR::TG_CONTROL_REG, &CR::TG_VNA_SELECT) != 1;
}

void RFControl::SetTGBandHighbandSelect(bool on) {
    Guard lock(_mutex);
    WriteField(&CR::TG_CONTROL_REG, &CR::TG_BAND_HIGHBAND_SELECT, on);
    // Leaving the high band also puts the source switch on its high-band side. Switching on leaves
    // that switch as it was.
    if (!on) SetTGMBHBSourceHighbandSelect(true);
}
bool RFControl::GetTGBandHighbandSelect() { return ReadField(&CR::TG_CONTROL_REG, &CR::TG_BAND_HIGHBAND_SELECT) != 0; }

void RFControl::SetTGCrossover(bool on) { WriteField(&CR::TG_CONTROL_REG, &CR::TG_CROSSOVER, on ? 0u : 1u); }
bool RFControl::GetTGCrossover() {
    Guard lock(_mutex);
    // Active low like the VNA select, so a missing field has to be caught before its 0 reads as
    // on.
    if (Field(&CR::TG_CROSSOVER).width == 0) return false;
    return ReadField(&CR::TG_CONTROL_REG, &CR::TG_CROSSOVER) == 0;
}

void RFControl::SetTGBridgeSelect(TgBridgePath path) {
    WriteField(&CR::TG_CONTROL_REG, &CR::TG_BRIDGE_SELECT, static_cast<std::uint32_t>(path));
}
TgBridgePath RFControl::GetTGBridgeSelect() {
    // The enumerators are the raw field values. A missing field or a failed read gives the
    // enumerator with value 0.
    return static_cast<TgBridgePath>(ReadField(&CR::TG_CONTROL_REG, &CR::TG_BRIDGE_SELECT));
}

void RFControl::StartTGVcoReadback() {
    Guard lock(_mutex);
    WriteField(&CR::NORM_CONTROL_REG, &CR::TG_VCO_READBACK_START, 1);
    // The bit goes back to 0 so that the next start is again a change from 0 to 1. Inside a
    // transaction the queue keeps both writes in this order.
    WriteField(&CR::NORM_CONTROL_REG, &CR::TG_VCO_READBACK_START, 0);
}
std::uint32_t RFControl::GetTGVcoReadback() {
    Guard lock(_mutex);
    if (!Map()) return 0;
    // Two 16-bit reads form the result: low 0x5678 and high 0x1234 give 0x12345678. C++ does not
    // fix which operand of the | runs first, so nothing may depend on the order of the reads. The
    // caller starts the read-back beforehand; if that start is still queued in this thread's
    // transaction, the first read sends it.
    return (readRegister(Reg(&CR::TG_VCO_READBACK_LOW_REG)) & 0xFFFFu) |
           ((readRegister(Reg(&CR::TG_VCO_READBACK_HIGH_REG)) & 0xFFFFu) << 16);
}

// ---- first and second LO paths (by LO hardware revision) ----

void RFControl::StartLO1VcoReadback() {
    Guard lock(_mutex);
    WriteField(&CR::NORM_CONTROL_REG, &CR::LO1_VCO_READBACK_START, 1);
    WriteField(&CR::NORM_CONTROL_REG, &CR::LO1_VCO_READBACK_START, 0);
}
std::uint32_t RFControl::GetLO1VcoReadback() {
    Guard lock(_mutex);
    if (!Map()) return 0;
    // Put together as in GetTGVcoReadback, and StartLO1VcoReadback has to come first here too. A
    // half whose read fails counts as 0.
    return (readRegister(Reg(&CR::LO1_VCO_READBACK_LOW_REG)) & 0xFFFFu) |
           ((readRegister(Reg(&CR::LO1_VCO_READBACK_HIGH_REG)) & 0xFFFFu) << 16);
}

void RFControl::SetLO1ClockBypass(bool on) {
    Guard lock(_mutex);
    if (_loHwRevision == 1) WriteField(&CR::FILTER_SWITCH_REG, &CR::LO1_CLOCK_BYPASS, on);
}
bool RFControl::GetLO1ClockBypass() {
    Guard lock(_mutex);
    if (_loHwRevision != 1) return false;
    return ReadField(&CR::FILTER_SWITCH_REG, &CR::LO1_CLOCK_BYPASS) != 0;
}

// Revision 2 uses bit 14 of 0x36 as the LO1 clock's input path instead of its bypass.
void RFControl::SetLO1ClockInHighFreqPathSelect(bool on) {
    Guard lock(_mutex);
    // The bypass accessors use the same bit but act on revision 1 alone, so at most one of the two
    // meanings applies on a given instrument.
    if (_loHwRevision > 1) WriteField(&CR::FILTER_SWITCH_REG, &CR::LO1_CLOCK_BYPASS, on);
}
bool RFControl::GetLO1ClockInHighFreqPathSelect() {
    Guard lock(_mutex);
    if (_loHwRevision < 2) return false;
    return ReadField(&CR::FILTER_SWITCH_REG, &CR::LO1_CLOCK_BYPASS) != 0;
}

void RFControl::SetLO1Clock2Disable(bool on) {
    Guard lock(_mutex);
    if (_loHwRevision > 1) WriteField(&CR::FILTER_SWITCH_REG, &CR::LO1_CLOCK2_DISABLE, on);
}
bool RFControl::GetLO1Clock2Disable() {
    Guard lock(_mutex);
    if (_loHwRevision < 2) return true;  // earlier LO hardware has no second clock
    return ReadField(&CR::FILTER_SWITCH_REG, &CR::LO1_CLOCK2_DISABLE) != 0;
}

void RFControl::SetLO1OutFilteredPathSelect(bool on) {
    Guard lock(_mutex);
    if (_loHwRevision > 1) WriteField(&CR::FILTER_SWITCH_REG, &CR::LO1_OUT_FILTERED_PATH_SELECT, on);
}
bool RFControl::GetLO1OutFilteredPathSelect() {
    Guard lock(_mutex);
    if (_loHwRevision < 2) return false;
    return ReadField(&CR::FILTER_SWITCH_REG, &CR::LO1_OUT_FILTERED_PATH_SELECT) != 0;
}

// Earlier LO hardware uses the same bit as the LO1 RF output (balun bypass).
void RFControl::SetLO1RfOutput(RfOut output) {
    Guard lock(_mutex);
    if (_loHwRevision != 2) {
        // Any nonzero output sets the bit.
        WriteField(&CR::FILTER_SWITCH_REG, &CR::LO1_OUT_FILTERED_PATH_SELECT, output != 0 ? 1u : 0u);
    }
}
LoRfOutput RFControl::GetLO1RfOutput() {
    Guard lock(_mutex);
    // On revision 2 the bit selects the filtered path, so it is not read as an output here.
    if (_loHwRevision == 2) return LoRfOutput{};
    return static_cast<LoRfOutput>(ReadField(&CR::FILTER_SWITCH_REG, &CR::LO1_OUT_FILTERED_PATH_SELECT));
}

// Has no bit of its own: the high-frequency path is the inverse of the LO2 RF high-band select,
// and changing either name changes both.
void RFControl::SetLO2OutHighFreqPathSelect(bool on) { SetLO2RFHighbandSelect(!on); }
bool RFControl::GetLO2OutHighFreqPathSelect() { return !GetLO2RFHighbandSelect(); }

// ---- band selection ----

void RFControl::SetFreqBandSelect(std::uint8_t band) { WriteField(&CR::FREQ_BAND_SELECT_REG, &CR::FREQ_BAND_SELECT, band); }
// Gives the number written by the std::uint8_t overload. The FilterBandType overload sets the
// filter switches and does not write this field.
std::uint8_t RFControl::GetFreqBandSelect() {
    return static_cast<std::uint8_t>(ReadField(&CR::FREQ_BAND_SELECT_REG, &CR::FREQ_BAND_SELECT));
}

// Switches the front end on or off where it is fitted, then sets the filter switches. The board
// version picks the table: band 1 gives 0x0E on version 4 and 0x02 on version 5.
void RFControl::SetFreqBandSelect(FilterBandType band) {
    Guard lock(_mutex);
    const auto& table = _boardVersion > 4 ? _freqBandSwitchSettingsV2 : _freqBandSwitchSettingsV1;
    if (_isMfcHwPresent) {
        // The state is taken before the enable goes out: a lost packet leaves it unknown.
        const bool known = _mfcBandStateKnown;
        // The old flag was copied first because the tests below still need it. If a packet fails
        // from here on, ForgetOwnCaches sets the flag back to false, so the next selection writes
        // the enable again; setting it after the writes would hide that loss.
        _mfcBandStateKnown = true;
        if (band >= kFirstMfcFilterBand && band <= kLastMfcFilterBand) {
            // The band's row sets the state (a band without one leaves it off).
            if (!known || !_mfcBandState) SetMFCEnable(true);
            // Runs even when the enable was skipped, because a move between two front-end bands
            // still changes the row.
            SetMfcFreqBandSelect(band);
        } else if (!known || _mfcBandState) {
            // Further bands outside the front end then skip this branch and send no second
            // disable, unless a lost packet has made the state unknown.
            _mfcBandState = false;
            SetMFCEnable(false);
        }
    }
    // Bands without a row (the front end's among them) keep band 0's switches.
    auto row = table.find(band);
    const FreqBandSwitchSettings& s = row != table.end() ? row->second : table.at(FilterBandType{0});
    // Band 2 of the later table packs to 1 + 4 + 8 = 0x0D.
    const std::uint32_t value = (s.Filter1_3InSelect3 ? 1u : 0u) | (s.Filter1_3OutSelect1 ? 2u : 0u) |
                                (s.Filter2_4InSelect2 ? 4u : 0u) | (s.Filter2_4OutSelect4 ? 8u : 0u) |
                                (s.FilterSelect2_4 ? 16u : 0u);
    // The field starts at bit 8, so 0x0D goes out as two writes: clear 0x1F00, then set 0x0D00.
    // Inside a transaction they share the queue. The all-on value 0x1F needs the set write alone.
    WriteField(&CR::FILTER_SWITCH_REG, &CR::FILTER_BAND_SWITCHES, value);
}

void RFControl::InitMFCFreqBandState() {
    Guard lock(_mutex);
    // Records the front end as off without writing to it, and leaves _mfcBandStateKnown alone. If
    // that flag is true, the next band outside the front end sends no disable, so the hardware
    // must already be off.
    _mfcBandState = false;
}

// ---- trigger registers ----

void RFControl::SetTriggerMode(std::uint32_t mode) { WriteField(&CR::TRIGGER_CONTROL_REG, &CR::TRIGGER_MODE, mode); }
std::uint32_t RFControl::GetTriggerMode() { return ReadField(&CR::TRIGGER_CONTROL_REG, &CR::TRIGGER_MODE); }

void RFControl::SetTriggerTransition(TriggerTransition transition) {
    WriteField(&CR::TRIGGER_CONTROL_REG, &CR::TRIGGER_TRANSITION, static_cast<std::uint32_t>(transition));
}
TriggerTransition RFControl::GetTriggerTransition() {
    return static_cast<TriggerTransition>(ReadField(&CR::TRIGGER_CONTROL_REG, &CR::TRIGGER_TRANSITION));
}

void RFControl::SetTriggerSource(TriggerSource source) {
    WriteField(&CR::TRIGGER_CONTROL_REG, &CR::TRIGGER_SOURCE, static_cast<std::uint32_t>(source));
}
TriggerSource RFControl::GetTriggerSource() {
    return static_cast<TriggerSource>(ReadField(&CR::TRIGGER_CONTROL_REG, &CR::TRIGGER_SOURCE));
}

void RFControl::SetIFPowerComputation(bool on) {
    Guard lock(_mutex);
    _ifPowerComputation.Set(on);
    if (!_ifPowerComputation.isDirty()) return;  // unchanged since the last write
    WriteField(&CR::TRIGGER_CONTROL_REG, &CR::IF_POWER_COMPUTATION, on);
    _ifPowerComputation.markAsValid();
}
// Reads the bit itself and neither uses nor updates the cache of the setter.
bool RFControl::GetIFPowerComputation() { return ReadField(&CR::TRIGGER_CONTROL_REG, &CR::IF_POWER_COMPUTATION) != 0; }

void RFControl::WriteLevel(CachedValue<std::uint32_t>& cache, RegNumber lsw, RegNumber msw, std::uint32_t level) {
    Guard lock(_mutex);
    // Leaves before the cache is touched, so a level requested without a map is not taken as
    // written later.
    if (!Map()) return;
    const auto cap = static_cast<std::uint32_t>(_definitions ? _definitions->MAX_IF_POWER_TRIGGER_LEVEL : 0x1FFFFFF);
    // Capped before the cache compares, so two different requests above the limit count as the
    // same level. With the fallback cap, 0x2000000 becomes 0x1FFFFFF and goes out as low word
    // 0xFFFF and high word 0x01FF.
    level = std::min(level, cap);
    cache.Set(level);
    if (!cache.isDirty()) return;  // unchanged since the last write
    // Valid before the writes: a failed packet marks it dirty again (NoteWriteResult).
    cache.markAsValid();
    // In an open transaction these writes are merely queued, and a failure shows when the queue is
    // sent, possibly long after this method has returned.
    writeRegister(Reg(lsw), level & 0xFFFFu);
    writeRegister(Reg(msw), level >> 16);
}

std::uint32_t RFControl::ReadLevel(CachedValue<std::uint32_t>& cache, RegNumber lsw, RegNumber msw) {
    Guard lock(_mutex);
    if (!cache.isDirty() || !Map()) return cache.Get();
    // Set up before the reads because readRegister returns 0 on failure, which looks the same as a
    // real level of 0.
    const ExchangeFailureWatch watch;
    const std::uint32_t level = (readRegister(Reg(lsw)) & 0xFFFFu) | ((readRegister(Reg(msw)) & 0xFFFFu) << 16);
    if (watch.Failed()) return level;  // no answer of the instrument: the cache stays unknown
    cache.Set(level);
    cache.markAsValid();
    return cache.Get();
}

// The getter can return less than was passed here, since WriteLevel caps the level.
void RFControl::SetIFPowerTriggerLevelHigh(std::uint32_t level) {
    WriteLevel(_ifPowerTriggerLevelHigh, &CR::TRIGGER_LEVEL_HIGH_LSW_REG, &CR::TRIGGER_LEVEL_HIGH_MSW_REG, level);
}
std::uint32_t RFControl::GetIFPowerTriggerLevelHigh() {
    return ReadLevel(_ifPowerTriggerLevelHigh, &CR::TRIGGER_LEVEL_HIGH_LSW_REG, &CR::TRIGGER_LEVEL_HIGH_MSW_REG);
}
// The low level has its own cache and register pair, so changing it does not rewrite the high
// level.
void RFControl::SetIFPowerTriggerLevelLow(std::uint32_t level) {
    WriteLevel(_ifPowerTriggerLevelLow, &CR::TRIGGER_LEVEL_LOW_LSW_REG, &CR::TRIGGER_LEVEL_LOW_MSW_REG, level);
}
std::uint32_t RFControl::GetIFPowerTriggerLevelLow() {
    return ReadLevel(_ifPowerTriggerLevelLow, &CR::TRIGGER_LEVEL_LOW_LSW_REG, &CR::TRIGGER_LEVEL_LOW_MSW_REG);
}

void RFControl::SetTriggerDelay(std::uint32_t delay) {
    Guard lock(_mutex);
    if (!Map()) return;
    _triggerDelay.Set(delay);
    if (!_triggerDelay.isDirty()) return;
    writeRegister(Reg(&CR::TRIGGER_DELAY_REG), delay);
    _triggerDelay.markAsValid();
}
std::uint32_t RFControl::GetTriggerDelay() {
    Guard lock(_mutex);
    // A valid cache answers without a transfer and so does not flush an open transaction. Without
    // a map the cached value is returned as it stands.
    if (!_triggerDelay.isDirty() || !Map()) return _triggerDelay.Get();
    _triggerDelay.Set(readRegister(Reg(&CR::TRIGGER_DELAY_REG)));
    _triggerDelay.markAsValid();
    return _triggerDelay.Get();
}

std::uint32_t RFControl::GetMaxIFPowerTriggerLevel() const {
    Guard lock(_mutex);
    // Here 0 means that no product definitions are loaded, not a limit of zero; WriteLevel caps at
    // 0x1FFFFFF in that case.
    return _definitions ? static_cast<std::uint32_t>(_definitions->MAX_IF_POWER_TRIGGER_LEVEL) : 0u;
}

void RFControl::SampleIFPowerLevel() { WriteField(&CR::LATCH_CONTROL_REG, &CR::SAMPLE_IF_POWER_LEVEL, 1); }

std::uint32_t RFControl::GetIFPowerLevel() {
    Guard lock(_mutex);
    if (!Map()) return 0;
    // The sample request has to precede both reads. In an open transaction it is queued, and the
    // first read sends it before reading.
    SampleIFPowerLevel();
    return (readRegister(Reg(&CR::IF_POWER_LEVEL_LSW_REG)) & 0xFFFFu) |
           ((readRegister(Reg(&CR::IF_POWER_LEVEL_MSW_REG)) & 0xFFFFu) << 16);
}

}  // namespace OXV_API
