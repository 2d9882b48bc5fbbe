// The larger series' hardware model: construction, configuration, band tables and tuning.

#include "oxv200/HW200.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "interfaces/CalibrationBaseConstants.h"
#include "usb/DataManagerBase.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/EngineeringDir.h"
#include "interfaces/ChipInterfaces.h"
#include "shared/ConfigFile.h"

namespace OXV200_API {

using OXV_API::FreqSettingsStruct;
using OXV_API::RfBandDescriptorType;
using CR = OXV_API::cControlRegisters;

namespace {

constexpr std::uint8_t kLastEarlyBoard = 5;  // boards up to 5 switch the mid-engine amplifier
// Boards from this version on get the SPI clock words whatever their serial number.
constexpr std::uint8_t kFirstFastSpiBoard = 11;
constexpr std::uint32_t kSpiClockWords[] = {1537, 3074, 3585};
constexpr std::int32_t kSpiClockRegister = 38;
// Converts delays counted in samples to seconds; one sample lasts about 8.93 ns.
constexpr double kSampleRate = 112e6;
constexpr std::uint16_t kLockPauseUs = 100;
constexpr std::size_t kProductInfoBytes = 20;
constexpr OXVScratchPad::SWReg kTunedFreqReg = static_cast<OXVScratchPad::SWReg>(4);

}  // namespace

// Starts with safe-to-read defaults only: the 32 GHz band table and the 3 GHz upper limit stand
// until GetDeviceSettings has queried the hardware and Initialize has chosen the table for the
// front end.
cHW200::cHW200(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf)
    : _dataManager(dataManager), _rf(rf), _bandTable(BuildBandTable200(BandTable200::k32GHz)), _shadowWatch(&rf),
      _refFreqOverrideTable(DefaultRefFreqOverrideTable()) {
    _hwLimits.LowIF1Freq = kLowIF1;
    _hwLimits.HighIF1Freq = kHighIF1;
    _hwLimits.DigitalIFFreq = kNominalDigitalIF;
    _hwLimits.MaxRFAttenuation = -kRFAttenFloor;
    _hwLimits.IFVGAMin = kIFVGAFloor;
    _hwLimits.IFVGAMax = 20;
    _hwLimits.RefOscDacMax = 1023;
    _hwLimits.RefOscDacDefault = 512;
    _hwLimits.DefaultTable = 1;
    _hwLimits.MaxCenterFreq = 3e9;
    _hwLimits.MinCenterFreq = kMinCenterFreq;
}

cHW200::~cHW200() = default;

OXV_API::ConfigFileSettings cHW200::FileSettings() const {
    // No configuration file attached: nothing is overridden.
    return _configFile != nullptr ? _configFile->GetFileSettings() : OXV_API::ConfigFileSettings{};
}

// On LO revision 1 the PLL, when there is one, determines the LO1 frequency, so that driver is
// asked for the value reached. The result can be null, and callers check for it.
OXV_API::iLO* cHW200::TunedLO1() const {
    return _hwLimits.LOHwRevision == 1 && _rf.getPLL() != nullptr ? _rf.getPLL() : _rf.getLO1();
}

// ---- construction and configuration ----

void cHW200::SetCalibConstants(OXV_API::CalibrationBaseConstants* constants) {
    // The pointer is kept and read again by LoadLO1VcoFreqOverridesFromFlash, so the object must
    // stay alive at least until then.
    _calibConstants = constants;
    if (OXV_API::iLO* lo1 = _rf.getLO1()) lo1->SetCalibData(constants);
    if (OXV_API::iLO* tg = _rf.getTGLO()) tg->SetCalibData(constants);
}

// Applies the rules in sequence, a later one replacing an earlier one. An OXV242A with the MFC
// board gets 18 GHz, but with the 18 GHz module flag as well it gets 26.5 GHz.
double cHW200::MaxCenterFrequencyFor(const std::string& model, bool hf, bool mfc, bool mfc18GHzModule) {
    auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return model == n; });
    };
    double maxFreq = 3e9;
    if (hf && !is({"OXV211A", "OXV221A", "OXV221B"})) maxFreq = 7.5e9;
    if (mfc) {
        maxFreq = is({"OXV232A", "OXV242A", "OXV232B", "OXV242B"}) ? 18e9 : 13.6e9;
        // An OXV234A or OXV244A reaches 31.8 GHz only with the module flag; without it the 13.6
        // GHz from the line above stands. An OXV200P needs no flag for 26.5 GHz.
        if (mfc18GHzModule || model == "OXV200P") maxFreq = is({"OXV234A", "OXV244A"}) ? 31.8e9 : 26.5e9;
    }
    return maxFreq;
}

double cHW200::DetermineMaxCenterFrequency() const {
    // One byte more than is requested per field, all zeroed, so that a field filled to its full 20
    // bytes is still terminated.
    char fields[4][kProductInfoBytes + 1] = {};
    const ReturnStatus status = _dataManager.GetFlashProductInfoData(fields[0], fields[1], fields[2], fields[3],
                                                                     static_cast<int>(kProductInfoBytes));
    // Matches none of the listed models, so when the flash read fails only the hardware flags
    // decide the limit.
    std::string model = "oxv2xx";
    if (status == OXV_API::Status::kOk) {
        // The model name is compared over its seven characters and the terminator.
        model.assign(fields[0], strnlen(fields[0], 8));
    }
    const double byModel = MaxCenterFrequencyFor(model, _hwLimits.HfHwPresent != 0, _hwLimits.MfcHwPresent != 0,
                                                 _hwLimits.Mfc18GHzHwPresent != 0);
    // The model rule lifts every unit with the 18 GHz module flag to 26.5 GHz, but a module on
    // the 18 GHz band plan cannot tune above its last band: tuning there would be refused
    // (302). The unit never reports more than its band plan reaches.
    const std::vector<RfBandDescriptorType> plan = BuildBandTable200(BandTableForFrontEnd());
    // With the module flag and board revision 10, for example, the model rule gives 26.5 GHz and
    // the plan ends at 18 GHz, so 18 GHz is reported.
    return plan.empty() ? byModel : std::min(byModel, plan.back().EndFreq);
}

BandTable200 cHW200::BandTableForFrontEnd() const {
    // Without the MFC board the revision is not asked for. The table then reaches further than the
    // unit does, and the limit from MaxCenterFrequencyFor, at most 7.5 GHz here, keeps tuning
    // inside the main rows.
    if (_hwLimits.MfcHwPresent == 0) return BandTable200::k32GHz;
    const int revision = _rf.GetMFCBoardRevision();
    if (revision == 0) return BandTable200::kMfcCharacterisation;
    if (revision == 10) return BandTable200::k18GHz;
    return BandTable200::k32GHz;
}

// Queries the hardware first and derives the limits afterwards: DetermineMaxCenterFrequency reads
// the flags stored in _hwLimits, so it must not move above them. Initialize and the tuning code
// also work from these stored values, not from fresh queries.
void cHW200::GetDeviceSettings(OXV_API::DeviceSettings& settings) {
    _hwLimits.BoardVersion = _rf.GetBoardVersion();
    _hwLimits.HfHwPresent = _rf.QueryHfHwPresent();
    _hwLimits.TgHwPresent = _rf.QueryTgHwPresent();
    _hwLimits.MfcHwPresent = _rf.QueryMfcHwPresent();
    _hwLimits.Mfc18GHzHwPresent = _rf.QueryMfc18GHzModulePresent();
    _hwLimits.LOHwRevision = _rf.QueryLOHWRevision();
    const double maxFreq = DetermineMaxCenterFrequency();
    settings.maxSpan = 40e6;
    settings.minSpan = 100.0;
    settings.maxCenterFreq = maxFreq;
    settings.minCenterFreq = kMinCenterFreq;
    settings.adcSamplingFreq = kSampleRate;
    settings.defaultCenterFreq = 1.5e9;
    settings.defaultIQBandwidth = 40e6;
    settings.defaultReferenceLevel = 0.0;
    settings.defaultIQRecordLength = 1024;
    settings.reserved = 15.0;
    settings.vnaMinFreq = 10e6;
    settings.vnaMaxFreq = maxFreq;
    _hwLimits.MinCenterFreq = kMinCenterFreq;
    // SetCenterFreq clamps to this pair of limits, so it has to match what the settings report.
    _hwLimits.MaxCenterFreq = maxFreq;
    _tgMinFreq = 9000.0;
    _tgMaxFreq = maxFreq;
}

void cHW200::AdjustSPIClockFreq() {
    bool special = _hwLimits.BoardVersion >= kFirstFastSpiBoard;
    // The serial number is fetched only when the board version has not already decided and there
    // is a list to compare it with. A failed read counts as no match.
    if (!special && !_spiClockSerials.empty()) {
        std::string serial;
        if (_dataManager.GetDeviceSerialNumber(&serial) == OXV_API::Status::kOk) {
            special = std::find(_spiClockSerials.begin(), _spiClockSerials.end(), serial) != _spiClockSerials.end();
        }
    }
    if (!special) return;
    for (std::uint32_t word : kSpiClockWords) _rf.writeRegister(kSpiClockRegister, word);
}

// Resets the settings record without switching the signal path; InitializeBasedOnHw writes the
// values out afterwards.
void cHW200::DefaultConfigurationSettings(bool loaded) {
    if (_configFile != nullptr) _configFile->DefaultConfigurationSettings(loaded);
    OXV_API::SignalPathSettingsStruct& s = _signalPathSettings;
    s.PreampEnable = 0;
    s.InputAttenEnable = 0;
    if (_hwLimits.BoardVersion < 6) {
        s.MEAmpEnable = 0;
        _meAmpSelectSetting = true;
    }
    s.RFAttenSetting = 0;
    s.Atten20dBEnable = 0;
    // Takes over the state the hardware reports instead of resetting it, and is false without the
    // MFC board.
    s.MFC10dBAttenEnable = _hwLimits.MfcHwPresent != 0 ? _rf.GetMFC10dBEnable() : false;
    s.IFVGASetting = 0;
    s.IFAttenSetting = 0;
    s.LFVGASetting = 0;

    std::vector<RfBandDescriptorType> table = BuildBandTable200(BandTableForFrontEnd());
    // Goes through the same checks as a table from outside. The built-in rows use second LO
    // settings 0 and 1 only, which have a frequency on every LO revision, so they pass.
    UpdateFreqBandTable(table.data(), static_cast<std::int32_t>(table.size()));
}

// The order matters: the defaults fill the settings record and the band table, and
// InitializeBasedOnHw then writes that record out and makes a first tuning, which needs the table.
ReturnStatus cHW200::Initialize() {
    _vnaMode = false;
    _rfLfPathSelection = OXV_API::kRFLFPathAuto;
    if (_hwLimits.LOHwRevision == 1) {
        // A clock that reports no positive frequency leaves _lo1RefFreq as it was.
        if (OXV_API::iLO* clock = _rf.getLO1Clock(); clock != nullptr && clock->GetLOFreq() > 0) {
            _lo1RefFreq = clock->GetLOFreq();
        }
    }
    AdjustSPIClockFreq();
    DefaultConfigurationSettings(false);
    InitializeBasedOnHw();
    _tgCalDataEnabled = true;
    ResetTgSettings();
    _refFreqOverrideTable = DefaultRefFreqOverrideTable();
    _ifGainOverrides.Initialize(DSPL::EngineeringDir::PathFor(IFGainOverrideTableFileName),
                                static_cast<std::uint8_t>(_hwLimits.BoardVersion));
    ReadMfcBandAttenuationOverrideFile(DSPL::EngineeringDir::PathFor(MfcBandAttenuationOverrideTableFileName));
    return OXV_API::Status::kOk;
}

// Puts the whole signal path into a known state. The _last... members are set next to the writes
// they describe, so that the tuning at the end compares against what the hardware has just been
// given. A write changed here needs its record changed too.
void cHW200::InitializeBasedOnHw() {
    _digitalPathDelay = _rf.GetDigitalPathDelaySamples() / kSampleRate;
    const bool early = _hwLimits.BoardVersion <= kLastEarlyBoard;
    const int loRevision = _hwLimits.LOHwRevision;
    // Stays open across the first tuning as well, until closeTransaction at the end.
    _rf.openTransaction();
    if (OXV_API::iLO* lo1 = _rf.getLO1()) {
        _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime, static_cast<std::uint16_t>(lo1->LockDetectMicroSeconds()));
    }
    if (loRevision == 1) _rf.SetLO1ClockBypass(false);
    _rf.SetLFPathPowerUp(false);
    _rf.SetLFPathEnable(false);
    _rf.SetLFAmpEnable(false);
    _lastLFPath = false;
    _rf.SetFreqBandSelect(OXV_API::FilterBandType{1});
    _lastFilterBand = 1;
    _rf.SetRFLowPathSelect(true);
    _lastRFPath = 0;
    _rf.SetLO1RFLowbandSelect(true);
    _rf.SetLO2RFHighbandSelect(false);
    _rf.SetIF2LowSelect(true);
    _rf.SetDataInv(true);
    _lastDataInv = true;
    _lastLo1RfOutput = 0;
    // Only LO revisions 0 and 1 get this write, the same condition that SetCenterFreq applies.
    if (loRevision < 2) _rf.SetLO1RfOutput(OXV_API::RfOut{0});
    _rf.SetLO1Clock2Disable(false);
    _rf.SetLO1ClockInHighFreqPathSelect(true);

    const OXV_API::SignalPathSettingsStruct& s = _signalPathSettings;
    _rf.Set20dBAttenSelect(s.Atten20dBEnable != 0);
    _rf.SetMFC20dBThruPreampPath(OXV_API::Mfc20dBThruPreampPath{s.Atten20dBEnable != 0 ? 2 : 1});
    if (early) {
        _rf.SetMEAmpEnable(s.MEAmpEnable != 0);
        _rf.SetMEAmpSelect(_meAmpSelectSetting);
    }
    if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(s.RFAttenSetting);
    // The MFC attenuator is given the same setting as the RF attenuator.
    if (OXV_API::iAttenuator* a = _rf.getMFCAttenuator()) a->SetAttenuation(s.RFAttenSetting);
    if (OXV_API::iAttenuator* a = _rf.getIFAttenuator()) a->SetAttenuation(s.IFAttenSetting);
    if (OXV_API::iGain* g = _rf.getIFGain()) g->SetGain(s.IFVGASetting);
    (void)SetCenterFreq(1e9, false, -1);
    // With tracking-generator hardware its output is switched off and the bridge deselected
    // (written directly: the settings record already says "off, no bridge").
    if (_hwLimits.TgHwPresent != 0) {
        _rf.SetTGEnable(false);
        _rf.SetTGBridgeSelect(OXV_API::TgBridgePath{3});
    }
    _rf.closeTransaction();
}

// Needs SetCalibConstants to have been called; without constants the default override rows simply
// stay in place. Only the result of the VNA table set-up is returned.
ReturnStatus cHW200::InitAfterCalibration() {
    LoadLO1VcoFreqOverridesFromFlash();
    return InitVNAFreqBandTable();
}

void cHW200::LoadLO1VcoFreqOverridesFromFlash() {
    DSPL::iLo1VcoFreqOverrideCalibConstant* c =
        _calibConstants != nullptr ? _calibConstants->GetLo1VcoFreqOverrideCalibConstant() : nullptr;
    if (c == nullptr || !c->Valid()) return;
    // The calibrated rows replace the defaults and are not merged with them, so a valid constant
    // with no entries leaves the table empty.
    _refFreqOverrideTable.clear();
    const std::int32_t n = c->GetNumFreqs();
    for (std::int32_t i = 0; i < n; ++i) {
        double core = 0.0, ref = 0.0, range = 0.0;
        std::int32_t offset = 0;
        // An unreadable entry is skipped and the rest are still loaded. If two entries share a
        // core frequency, the later one wins.
        if (c->GetTableEntry(i, core, ref, range, offset) != OXV_API::Status::kOk) continue;
        RefFreqOverrideParams p;
        p.refFreqMHz = ref;
        p.rangeMHz = range;
        p.freqOffsetHz = offset;
        _refFreqOverrideTable[core] = p;
    }
}

OXV_API::ComponentsGainStruct cHW200::GetDefaultComponentsGain() {
    return {-5.3, -15.0, 9.7, -14.6, 12.4, 14.6, -10.0, 5.3, -10.7, 100e6};
}

// ---- band tables ----

void cHW200::GetFreqBandTable(int& count, RfBandDescriptorType** table) {
    // The pointer leads straight into _bandTable, so it is good only until the next accepted
    // UpdateFreqBandTable. A null table argument asks for the count alone.
    count = static_cast<int>(_bandTable.size());
    if (table != nullptr) *table = _bandTable.empty() ? nullptr : _bandTable.data();
}

// Takes all rows or none: one bad row leaves the current table untouched, without an error to the
// caller. Rows must come in ascending order, because the lookups rely on it.
void cHW200::UpdateFreqBandTable(RfBandDescriptorType* rows, std::int32_t count) {
    if (rows == nullptr || count <= 0) return;
    for (std::int32_t i = 0; i < count; ++i) {
        const RfBandDescriptorType& r = rows[i];
        // The negated comparison also rejects NaN limits. A NaN from GetLO2Freq marks a second LO
        // setting that this LO revision does not have.
        if (!(r.StartFreq < r.EndFreq) || std::isnan(GetLO2Freq(OXV_API::SecondLOSettingType{r.SecondLOSetting}))) {
            return;
        }
    }
    // The rows must not lie inside _bandTable itself, since assign does not allow a source range
    // from its own vector.
    _bandTable.assign(rows, rows + count);
}

RfBandDescriptorType cHW200::GetFreqBandSettings(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= _bandTable.size()) return {};
    return _bandTable[static_cast<std::size_t>(index)];
}

// A row excludes its start and includes its end, so exactly 2180 MHz gives index 1 (22 to 2180
// MHz) and not 2. Index 0 also takes everything below the first row; above the last row, in a gap
// or for NaN the result is -1.
std::int32_t cHW200::GetFreqBandIndex(double freq) {
    if (_bandTable.empty()) return -1;
    if (freq <= _bandTable[0].EndFreq) return 0;
    for (std::size_t i = 1; i < _bandTable.size(); ++i) {
        if (_bandTable[i].StartFreq < freq && freq <= _bandTable[i].EndFreq) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Leaves start and stop unchanged when no row covers the frequency, so the caller should set them
// beforehand.
void cHW200::GetFreqBandStartEndFreqs(double freq, double& start, double& stop) {
    const std::int32_t i = GetFreqBandIndex(freq);
    if (i < 0) return;
    start = _bandTable[static_cast<std::size_t>(i)].StartFreq;
    stop = _bandTable[static_cast<std::size_t>(i)].EndFreq;
}

// NaN means the setting does not exist on this hardware: settings 2 and 3 need LO revision 1.
// UpdateFreqBandTable uses this to refuse rows, and SetLO1Freq to leave LO2 alone.
double cHW200::GetLO2Freq(OXV_API::SecondLOSettingType setting) const {
    switch (static_cast<int>(setting)) {
    case 0: return 1.12e9;
    case 1: return 4.48e9;
    case 2: return _hwLimits.LOHwRevision == 1 ? 1.4e9 : std::numeric_limits<double>::quiet_NaN();
    case 3: return _hwLimits.LOHwRevision == 1 ? 4.76e9 : std::numeric_limits<double>::quiet_NaN();
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

ReturnStatus cHW200::GetCenterFreqSettings(double f, FreqSettingsStruct& s) {
    if (_bandTable.empty()) return OXV_API::Status::kFailed;
    // Written as a negation so that NaN is refused too. Nothing has been stored in s up to this
    // point.
    if (!(f >= _bandTable.front().StartFreq && f <= _bandTable.back().EndFreq)) return OXV_API::Status::kParameterError;
    std::size_t r = 0;
    if (_bandTable.size() > 1 && f > _bandTable[1].StartFreq) {
        for (std::size_t i = 1; i < _bandTable.size(); ++i) {
            // There is no break on purpose of the search: the last row that starts below f wins.
            // At exactly 4000 MHz that is the row from 2180 MHz, in line with GetFreqBandIndex.
            if (_bandTable[i].StartFreq < f) r = i;
        }
    }
    const RfBandDescriptorType& row = _bandTable[r];
    s.LFPath = row.LFPath;
    s.FilterBand = row.FilterBand;
    s.FirstIFPath = row.FirstIFPath;
    s.SecondLOSetting = row.SecondLOSetting;
    s.Lo1RfOuputSelected = row.Lo1RfOuputSelected;
    s.RFPathSelected = row.RFPathSelected;
    s.LO1HighSide = row.LO1HighSide;
    s.SwapIQ = row.SwapIQ;
    s.CenterFreq = f;
    // Has to agree with SwitchPath, which enables the high IF for RF path 0 and the low IF
    // otherwise.
    s.IF1Freq = row.RFPathSelected != 0 ? kLowIF1 : kHighIF1;
    if (IsMfcFilterBand(row.FilterBand)) {
        // For microwave bands swapIQ tells the side: set puts LO1 above the signal, clear puts it
        // below. Except in band 22 the driver is then given half that frequency, and SetCenterFreq
        // multiplies by two again to find the tuned centre.
        const double lo1 = row.SwapIQ != 0 ? f + s.IF1Freq : f - s.IF1Freq;
        s.LO1Freq = row.FilterBand == kUndoubledMfcBand ? lo1 : lo1 / 2;
    } else {
        s.LO1Freq = std::fabs(f + s.IF1Freq);
    }
    // 1 forces the LF path and 2 forbids it. A row that normally uses the LF path has swapIQ 0, so
    // forbidding it must also set the swap, as the neighbouring RF row has it.
    if (_rfLfPathSelection == 1) {
        s.LFPath = 1;
        s.SwapIQ = 0;
    } else if (_rfLfPathSelection == 2) {
        if (row.LFPath != 0) s.SwapIQ = 1;
        s.LFPath = 0;
    }
    const OXV_API::ConfigFileSettings file = FileSettings();
    // Comes last, so the file's filter band replaces the one from the table while LO1Freq keeps
    // the value worked out from the row.
    if (file.filterBandGiven) s.FilterBand = file.filterBand;
    return OXV_API::Status::kOk;
}

// ---- tuning ----

double cHW200::RoundCenterFrequency(double freq) {
    // Rounds to the nearest whole MHz: 1000.4 gives 1000 and 1000.5 gives 1001. The floor of 1 MHz
    // keeps low inputs from becoming zero, so 9 kHz gives 1 MHz.
    const double mhz = std::trunc(freq / 1e6 + 0.5);
    return std::max(1.0, mhz) * 1e6;
}

void cHW200::SetOverride(bool on) {
    _override = on;
    if (on) _rf.ForgetShadows();
}

// Once the shadow watch reports a move, the remembered hardware states can no longer be relied on.
// Emptying them makes the next comparison count as a change, so the value is written again. A new
// _last... member must be added to this list.
void cHW200::RefreshCaches() {
    if (!_shadowWatch.Moved()) return;
    _lastLFPath.reset();
    _lastFilterBand.reset();
    _lastRFPath.reset();
    _lastDataInv.reset();
    _lastLo1RfOutput.reset();
    _lastLO2Freq.reset();
    _lastMEAmpEnable.reset();
    _lastMEAmpSelect.reset();
    _lastPreamp.reset();
    _last20dBAtten.reset();
    _lastRFAtten.reset();
    _lastMFC10dB.reset();
    _lastIFAtten.reset();
    _lastIFVGA.reset();
    _lastRefLevel.reset();
    _lastMfcBandAtten.reset();
    _tgEnableUnsure = true;
    _tgLevelUnsure = true;
    _tgBridgeUnsure = true;
}

// Tunes the LOs to a whole MHz and makes up the rest in the digital IF. For 1000.3 MHz cf is 1000
// MHz; if LO1 lands exactly, the tuned centre is 1000 MHz, CenterFreqOffset is -0.3 MHz and
// DigitalIFFreq is the nominal value plus 0.3 MHz. RefreshCaches must come first, because the
// comparisons below decide which writes are left out.
ReturnStatus cHW200::SetCenterFreq(double f, bool noSwap, double digitalIF) {
    RefreshCaches();
    // A clamp would tune NaN to the top of the range: no number, no tuning.
    if (!std::isfinite(f)) return OXV_API::Status::kParameterError;
    const double fc = std::max(_hwLimits.MinCenterFreq, std::min(_hwLimits.MaxCenterFreq, f));
    const double cf = RoundCenterFrequency(fc);
    _rf.ClearScratchPadQueue();
    FreqSettingsStruct& s = _freqSettings;
    // Worked out on a copy, so that a refused frequency leaves _freqSettings describing the last
    // tuning.
    FreqSettingsStruct next = s;
    const ReturnStatus status = GetCenterFreqSettings(cf, next);
    if (status != OXV_API::Status::kOk) return status;
    // Must precede SetLO1Freq, which reads the filter band from _freqSettings.
    s = next;
    (void)SetLO1Freq(s.LO1Freq, cf, OXV_API::SecondLOSettingType{s.SecondLOSetting}, false);
    if (GetTgEnabled()) (void)SetTgFreq(fc);

    const bool lfPath = s.LFPath != 0;
    // An unknown last band counts as band 1, a main board band.
    const bool wasMFC = IsMfcFilterBand(_lastFilterBand.value_or(1));
    const bool isMFC = IsMfcFilterBand(s.FilterBand);
    bool switched = false;
    if (Changed(_lastLFPath, lfPath)) {
        _rf.SetLFPathEnable(lfPath);
        _rf.SetLFPathPowerUp(lfPath);
        _rf.SetLFAmpEnable(lfPath);
        _rf.SetIFAmp3Enable(!lfPath);
        switched = true;
    } else if (!_lastRFPath.has_value() || *_lastRFPath != s.RFPathSelected || wasMFC != isMFC) {
        // Crossing between main board and MFC bands needs a path switch even on the same RF path,
        // because SwitchPath sets the LO1 low band select by isMFC.
        switched = true;
    }
    if (switched) SwitchPath(isMFC);

    if (_hwLimits.LOHwRevision == 0 || _hwLimits.LOHwRevision == 1) {
        if (Changed(_lastLo1RfOutput, s.Lo1RfOuputSelected)) _rf.SetLO1RfOutput(OXV_API::RfOut{s.Lo1RfOuputSelected});
    }
    // Stays after SwitchPath, which can change both amplifier settings on these boards.
    if (_hwLimits.BoardVersion <= kLastEarlyBoard) {
        if (Changed(_lastMEAmpSelect, _meAmpSelectSetting)) _rf.SetMEAmpSelect(_meAmpSelectSetting);
        const bool meEnable = _signalPathSettings.MEAmpEnable != 0;
        if (Changed(_lastMEAmpEnable, meEnable)) _rf.SetMEAmpEnable(meEnable);
    }
    // The filter band is not written on the LF path. Leaving that path sets switched, so the band
    // is written then even if it equals the remembered one.
    if (!lfPath && (switched || !_lastFilterBand.has_value() || *_lastFilterBand != s.FilterBand)) {
        _rf.SetFreqBandSelect(OXV_API::FilterBandType{s.FilterBand});
        _lastFilterBand = s.FilterBand;
    }
    if (noSwap) s.SwapIQ = 0;
    if (Changed(_lastDataInv, s.SwapIQ != 0)) _rf.SetDataInv(s.SwapIQ != 0);

    // Replaces the requested LO1 frequency with the one the driver reports, so that the tuned
    // centre below includes its step error.
    if (OXV_API::iLO* lo1 = TunedLO1()) s.LO1Freq = lo1->GetLOFreq();
    if (lfPath) {
        s.CenterFreqOffset = 0;
        // The LF path has no conversion to undo: the signal arrives at its own frequency, so fc
        // itself becomes the digital IF.
        s.CenterFreq = s.TunedCenterFreq = s.DigitalIFFreq = fc;
    } else {
        if (isMFC) {
            const double sign = s.SwapIQ != 0 ? 1.0 : -1.0;
            const double m = s.FilterBand == kUndoubledMfcBand ? 1.0 : 2.0;
            // Inverts the LO1 formula of GetCenterFreqSettings. With the swap, LO1 is (f + IF1) /
            // 2 and |IF1 - 2 * LO1| gives f; without it, LO1 is (f - IF1) / 2 and |-IF1 - 2 * LO1|
            // gives f.
            s.TunedCenterFreq = std::fabs(sign * s.IF1Freq - m * s.LO1Freq);
        } else {
            s.TunedCenterFreq = std::fabs(s.LO1Freq - s.IF1Freq);
        }
        s.CenterFreq = fc;
        s.CenterFreqOffset = s.TunedCenterFreq - fc;
        s.DigitalIFFreq = kNominalDigitalIF - s.CenterFreqOffset;
    }
    // Zero or a negative value, such as the -1 passed by InitializeBasedOnHw, keeps the computed
    // digital IF.
    if (digitalIF > 0) s.DigitalIFFreq = digitalIF;

    _rf.WriteScratchPadDoubleQueue(kTunedFreqReg, lfPath ? fc : cf);
    // Closes what SetLO1Freq opened on LO revision 1 with SetDisableRefToLO1(false), so it has to
    // follow the LO writes.
    _rf.SetDisableRefToLO1(true);
    _rf.CommitScratchPadQueue();

    if (_waitForLockNeeded) {
        if (_hwLimits.LOHwRevision == 1) _rf.WriteScratchPadU16(OXVScratchPad::Pause, kLockPauseUs);
        const CR& map = _rf.GetRegisters();
        // Collects the lock bits to wait for: LO1 and LO2 in any case, the tracking generator only
        // while enabled, the LO1 clock only on revision 1. The mask is cut to 16 bits when
        // written, so the bits must lie in the lower half.
        std::uint32_t mask = map.LO1_LOCK_LOST.Mask() | map.LO2_LOCK_LOST.Mask();
        if (GetTgEnabled()) mask |= map.TG_LOCK_LOST.Mask();
        if (_hwLimits.LOHwRevision == 1) mask |= map.LO1_CLOCK_LOCK_LOST.Mask();
        _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask, static_cast<std::uint16_t>(mask));
    }
    if (_configFile != nullptr) {
        // Read after the tuning is done, so what it brings in is applied by GetCenterFreqSettings
        // at the next tuning.
        _configFile->ReadHwConfigFile();
        if (FileSettings().dumpSettings) DumpSettings();
    }
    return OXV_API::Status::kOk;
}

// Sets the switches and supplies for the path in _freqSettings, which must already hold the new
// tuning. On boards up to 5 it only records the amplifier settings; SetCenterFreq writes them
// afterwards.
void cHW200::SwitchPath(bool isMFC) {
    FreqSettingsStruct& s = _freqSettings;
    const bool early = _hwLimits.BoardVersion <= kLastEarlyBoard;
    if (s.LFPath != 0) {
        _rf.InitMFCFreqBandState();
        _rf.SetMFCEnable(false);
        _rf.SetHighIFEnable(false);
        _rf.SetLowIFEnable(false);
        _rf.SetRFLowPathSelect(false);
        _rf.SetLO1RFLowbandSelect(true);
        _rf.SetLO2HighFreqPowerEnable(false);
        _rf.SetLO2LowFreqPowerEnable(false);
        _rf.SetNarrowIFFilterInputSelectNarrow(false);
        _rf.SetNarrowIFFilterOutputSelectWide(false);
        if (early) {
            _meAmpSelectSetting = true;
            _signalPathSettings.MEAmpEnable = 0;
        }
    } else {
        // Brings back the filter choice that the LF branch overrides; the output switch takes the
        // inverse of the input switch.
        _rf.SetNarrowIFFilterInputSelectNarrow(_narrowFilterSelect);
        _rf.SetNarrowIFFilterOutputSelectWide(!_narrowFilterSelect);
        if (s.RFPathSelected == 0) {
            _rf.SetRFLowPathSelect(true);
            // Low band only for main board bands on this path, which is why a change of isMFC
            // alone calls for a switch.
            _rf.SetLO1RFLowbandSelect(!isMFC);
            _rf.SetLO2RFHighbandSelect(false);
            _rf.SetLO2HighFreqPowerEnable(true);
            _rf.SetLO2LowFreqPowerEnable(false);
            _rf.SetIF2LowSelect(true);
            if (early) {
                _meAmpSelectSetting = true;
                _signalPathSettings.MEAmpEnable = 0;
            }
            _rf.SetHighIFEnable(true);
            _rf.SetLowIFEnable(false);
            // Gives the path time to settle after the change, 500 microseconds here and 1000 on
            // the other RF path.
            _rf.PauseMicroseconds(500);
        } else {
            _rf.SetRFLowPathSelect(false);
            _rf.SetLO1RFLowbandSelect(false);
            _rf.SetLO2RFHighbandSelect(true);
            _rf.SetLO2HighFreqPowerEnable(false);
            _rf.SetLO2LowFreqPowerEnable(true);
            _rf.SetIF2LowSelect(false);
            if (early) {
                // On this path the mid-engine amplifier follows the preamplifier, while the other
                // two branches keep it off.
                _meAmpSelectSetting = _signalPathSettings.PreampEnable != 0;
                _signalPathSettings.MEAmpEnable = _signalPathSettings.PreampEnable;
            }
            _rf.SetHighIFEnable(false);
            _rf.SetLowIFEnable(true);
            _rf.PauseMicroseconds(1000);
        }
    }
    _lastRFPath = s.RFPathSelected;
}

// Programs LO2 and then LO1. On LO revision 1 the LO1 driver and the PLL both receive the same
// frequency and reference, and TunedLO1 later tells which one to read back. Absent drivers are
// skipped.
ReturnStatus cHW200::SetLO1Freq(double lo1, double cf, OXV_API::SecondLOSettingType lo2Setting, bool flag) {
    const bool revision1 = _hwLimits.LOHwRevision == 1;
    OXV_API::iLO* lo1Driver = _rf.getLO1();
    OXV_API::iLO* pll = _rf.getPLL();
    if (revision1) {
        _rf.SetDisableRefToLO1(false);
        // Done only for a frequency without cached VCO settings, and before the new frequency is
        // set below.
        if (lo1Driver != nullptr && !lo1Driver->ExistVcoCacheEntry(lo1) && pll != nullptr) pll->EnableCpThreeState(true);
    }
    double ref = FindReferenceFrequency(lo1, cf);
    ConfigureReferenceFrequency(ref, flag);
    const double lo2 = GetLO2Freq(lo2Setting);
    // NaN is tested first, so that an unavailable setting never enters the remembered LO2
    // frequency.
    if (!std::isnan(lo2) && Changed(_lastLO2Freq, lo2)) {
        if (OXV_API::iLO* lo2Driver = _rf.getLO2()) lo2Driver->SetLOFreq(lo2);
        _freqSettings.LO2Freq = lo2;
    }
    if (IsMfcFilterBand(_freqSettings.FilterBand)) _rf.SetMFCLOControlDAC(0);
    if (lo1Driver != nullptr) lo1Driver->SetLOFreq(lo1, cf, flag, ref);
    if (revision1 && pll != nullptr) pll->SetLOFreq(lo1, cf, flag, ref);
    return OXV_API::Status::kOk;
}

// Gives the centre after clamping but before rounding to whole MHz; GetTunedCenterFreq gives the
// one the LOs really reach.
ReturnStatus cHW200::GetRequestedCenterFreq(double* freq) {
    if (freq == nullptr) return OXV_API::Status::kParameterError;
    *freq = _freqSettings.CenterFreq;
    return OXV_API::Status::kOk;
}

ReturnStatus cHW200::GetTunedCenterFreq(double* freq) {
    if (freq == nullptr) return OXV_API::Status::kParameterError;
    *freq = _freqSettings.TunedCenterFreq;
    return OXV_API::Status::kOk;
}

void cHW200::SetFrameDescriptor(std::uint16_t id) { _rf.SetFrameDescriptor(id); }

void cHW200::SetNarrowFilterSelect(bool on) {
    if (on == _narrowFilterSelect) return;
    _narrowFilterSelect = on;
    // On the LF path both switches stay off and only the choice is remembered; SwitchPath applies
    // it when tuning returns to an RF path.
    if (_freqSettings.LFPath != 0) {
        _rf.SetNarrowIFFilterInputSelectNarrow(false);
        _rf.SetNarrowIFFilterOutputSelectWide(false);
    } else {
        _rf.SetNarrowIFFilterInputSelectNarrow(on);
        _rf.SetNarrowIFFilterOutputSelectWide(!on);
    }
}

// ---- lock checks ----

double cHW200::Now() const {
    // Uses the _clock function when one is set and steady_clock otherwise, in microseconds to
    // match the timeouts.
    const auto t = _clock ? _clock() : std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t.time_since_epoch()).count();
}

bool cHW200::PollLock(const std::function<bool()>& locked, std::int32_t timeoutUs) const {
    const double start = Now();
    while (true) {
        // Checked before the time, so that even a zero timeout tests the lock once. The loop does
        // not sleep between tests.
        if (locked()) return true;
        if (Now() - start >= timeoutUs) return false;
    }
}

// Does not poll, so the timeout is unused: it takes the result of the last lock wait. The return
// value is kOk even without lock, and callers must look at locked.
ReturnStatus cHW200::CheckLo1LockStatus(bool& locked, std::int32_t) {
    locked = _rf.GetLastWaitForLockStatus();
    OXV_API::iLO* lo1 = _rf.getLO1();
    OXV_API::iLO* tg = GetTgEnabled() ? _rf.getTGLO() : nullptr;
    if (locked) {
        // Good settings are cached for the next tuning to this frequency.
        if (lo1 != nullptr) lo1->CacheVcoSettings();
        if (tg != nullptr) tg->CacheVcoSettings();
        return OXV_API::Status::kOk;
    }
    unsigned a = 0, b = 0;
    if (lo1 != nullptr) {
        OXV_API::iLO* tuned = TunedLO1();
        // Drops the entry for the frequency that failed to lock, so that the next attempt does not
        // start from it.
        lo1->RemoveVcoCacheEntry(tuned != nullptr ? tuned->GetLOFreq() : _freqSettings.LO1Freq);
        lo1->ReadbackVcoSettings(&a, &b);
    }
    if (tg != nullptr) {
        tg->RemoveVcoCacheEntry(tg->GetLOFreq());
        tg->ReadbackVcoSettings(&a, &b);
    }
    return OXV_API::Status::kOk;
}

ReturnStatus cHW200::CheckLo2LockStatus(bool& locked, std::int32_t timeoutUs) {
    locked = PollLock([this] { return _rf.LO2Locked(); }, timeoutUs);
    return OXV_API::Status::kOk;
}

ReturnStatus cHW200::CheckLo1ClockLockStatus(bool& locked, std::int32_t timeoutUs) const {
    // Only LO revision 1 has this clock to check; the others report it as locked.
    if (_hwLimits.LOHwRevision != 1) {
        locked = true;
        return OXV_API::Status::kOk;
    }
    locked = PollLock([this] { return _rf.LO1ClockLocked(); }, timeoutUs);
    return OXV_API::Status::kOk;
}

// ---- path delays ----

double cHW200::GetAnalogPathDelay(FreqSettingsStruct& s) {
    // Fixed for the LF path, where the narrow filter is not in use.
    if (s.LFPath != 0) return 55e-9;
    // The narrow filter adds about 2.04 microseconds: 593 ns becomes 2633.2 ns.
    if (s.RFPathSelected == 1) return _narrowFilterSelect ? 2.6332e-6 : 593e-9;
    return _narrowFilterSelect ? 2.6382e-6 : 606e-9;
}

double cHW200::GetExtTrigInPathDelay(FreqSettingsStruct& s) { return GetAnalogPathDelay(s) + 4.910714285714286e-8; }
double cHW200::GetSignalPathDelay(FreqSettingsStruct& s) { return GetAnalogPathDelay(s) + _digitalPathDelay; }
// On RF path 1 without the narrow filter this is 593 - 170 = 423 ns plus the digital delay, which
// InitializeBasedOnHw must have set.
double cHW200::GetSignalPathTimingAdjustFactor(FreqSettingsStruct& s) { return GetSignalPathDelay(s) - 170e-9; }

}  // namespace OXV200_API
