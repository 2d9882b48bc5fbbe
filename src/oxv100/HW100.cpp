/*
 * Turns a centre frequency and a reference level into switch, synthesizer, attenuator and gain
 * settings and writes them through RF control. Both setters first compute a settings structure
 * from tables, calibration constants and engineering overrides, then write what differs from a
 * cached copy of the hardware state. Initialize must come first, as it sets the limits, tables and
 * caches the rest relies on. Tuning comes before the reference level, because the level is
 * computed for the last tuned frequency and path. The getters and delay functions read the same
 * structures without touching hardware.
 */
#include "oxv100/HW100.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/LockDiscipline.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv100/FreqPlan100.h"
#include "shared/ConfigFile.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {

// A quarter of the ADC rate: 112 / 4 = 28 MHz.
constexpr double kDigitalIF = 28e6;
constexpr double kAdcRate = 112e6;
// The level the first amplifier stage should see at most, dBm, and the ADC headroom, dB.
constexpr double kMixerTargetLevel = -25.0;
constexpr double kAdcHeadroom = 10.0;
// Between two reads of the lock detector: short against any lock time, long enough not to
// keep a core busy for the whole time-out.
constexpr auto kLockPollInterval = std::chrono::microseconds(200);

}  // namespace

// Gain rises with the index, which SelectRFPath relies on when it takes the first sufficient row.
// With the nominal gains of later boards the rows come to -29.6, -15, -2.6 and 12 dB. The index is
// also cast to ConfigType for the calibration constants, so both must keep the same order.
const cHW100::RfComponentsSetting cHW100::_rfComponentsSetting[4] = {
    {true, false, false},   // 0: 20 dB input attenuator
    {false, false, false},  // 1: straight through
    {false, false, true},   // 2: ME amplifier
    {false, true, true},    // 3: preamplifier and ME amplifier
};

// Only references are kept, so the data manager and RF control must outlive this object. No
// hardware is written until Initialize.
cHW100::cHW100(DataManagerBase& dataManager, RFControlBase& rf)
    : _dataManager(dataManager), _rf(rf), _shadowWatch(&rf) {}

cHW100::~cHW100() = default;

// The board tests read the version InitializeBasedOnHw stored, so they mean nothing before it has
// run.
bool cHW100::IsHwRevB() const { return _hwLimits.BoardVersion == 1 || _hwLimits.BoardVersion == 2; }
bool cHW100::IsHwRevC() const { return _hwLimits.BoardVersion == 3; }
bool cHW100::IsHwAfterRevC() const { return _hwLimits.BoardVersion > 3; }
bool cHW100::IsHwOXV110B() const { return _hwLimits.BoardVersion > 6; }

double cHW100::ADcFullScalePower() { return 10.0 * std::log10(10.0 / 3.0); }
// The added constant is 10 * log10(3), so the sum is 10 * log10(10) = 10 dBm. With 10 dB headroom
// the gain target of both path selections is simply minus the reference level.
double cHW100::ADcFullScalePowerFiftyOhm() { return ADcFullScalePower() + 4.771212547196624; }

// Returned by value, so a caller works with one snapshot; without a configuration file it gets the
// defaults.
ConfigFileSettings cHW100::FileSettings() const {
    return _configFile != nullptr ? _configFile->GetFileSettings() : ConfigFileSettings{};
}

// While the override is on, every Changed call reports true and so every setting that is reached
// is written again.
void cHW100::SetOverride(bool on) {
    _override = on;
    if (on) _rf.ForgetShadows();
}

// Once the watch reports a move, no cached value can be relied on, so all eleven are marked. Each
// mark is taken by the first Changed call for that cache, which forces one write. Marks for parts
// not used on the present path stay until a later call reaches them.
bool cHW100::TakeUnsure(const void* cache) {
    if (_shadowWatch.Moved()) {
        _unsureCaches = {&_lfPathCache,      &_filterBandCache,    &_firstIFPathCache, &_lo2SettingCache,
                         &_iqSwapCache,      &_preampSelectCache,  &_twentyDbAttenCache, &_meAmpSelectCache,
                         &_rfAttenCache,     &_ifVGACache,         &_lfVGACache};
    }
    return _unsureCaches.erase(cache) != 0;
}

bool cHW100::Changed(bool& cache, bool value) {
    // TakeUnsure stands first so that short-circuiting cannot skip it; otherwise a mark would
    // survive this write and force a needless one later. The cache takes the new value at once, so
    // a caller that gets true must do the write.
    const bool changed = TakeUnsure(&cache) || _override || cache != value;
    cache = value;
    return changed;
}

bool cHW100::Changed(std::int32_t& cache, std::int32_t value) {
    const bool changed = TakeUnsure(&cache) || _override || cache != value;
    cache = value;
    return changed;
}

bool cHW100::Changed(double& cache, double value) {
    const bool changed = TakeUnsure(&cache) || _override || GainDiffers(cache, value);
    cache = value;
    return changed;
}

ReturnStatus cHW100::Initialize() {
    _rfLfPathSelection = kRFLFPathAuto;
    InitializeBasedOnHw();
    return Status::kOk;
}

void cHW100::InitializeBasedOnHw() {
    // The board version must be stored before DefaultConfigurationSettings, which chooses the band
    // table by it.
    const int board = _rf.GetBoardVersion();
    _hwLimits = HwLimitsStruct{};
    _hwLimits.BoardVersion = board;
    _hwLimits.LowIF1Freq = (board == 1 || board == 2) ? 1.25e9 : 1.19e9;
    _hwLimits.HighIF1Freq = 2.44e9;
    _hwLimits.DigitalIFFreq = kDigitalIF;
    _hwLimits.MaxRFAttenuation = 31.5;
    _hwLimits.IFVGAMin = -11.5;
    _hwLimits.IFVGAMax = 20.0;
    _hwLimits.LFVGAMin = -11.0;
    _hwLimits.LFVGAMax = 34.0;
    _hwLimits.RefOscDacMax = 1023;
    _hwLimits.RefOscDacDefault = 512;
    _hwLimits.DefaultTable = 1;

    DefaultConfigurationSettings(false);

    // These writes bypass Changed: the hardware state is unknown here, so each part is written
    // unconditionally and its cache and settings field are set to match. The result is the RF path
    // with filter band 1, the low first IF and no I/Q swap.
    _rf.openTransaction();
    _lfPathCache = false;
    _freqSettings.LFPath = 0;
    _rf.SetLFPathPowerUp(false);
    _rf.SetIFPathSelect(true);
    _filterBandCache = 1;
    _freqSettings.FilterBand = 1;
    _rf.SetFreqBandSelect(static_cast<std::uint8_t>(1));
    _firstIFPathCache = 0;
    _freqSettings.FirstIFPath = 0;
    _rf.SetFirstIFSelect(false);
    _lo2SettingCache = 0;
    _freqSettings.SecondLOSetting = 0;
    if (iLO* lo2 = _rf.getLO2()) lo2->SetToLowFreq();
    _iqSwapCache = false;
    _freqSettings.SwapIQ = 0;
    _rf.SetDataInv(false);
    _rf.closeTransaction();

    // Out of every range, so that the first reference-level change writes all three.
    _rfAttenCache = 1e6;
    _ifVGACache = 1e6;
    _lfVGACache = 1e6;

    // Both amplifiers off and the 20 dB attenuator on is the lowest-gain combination, row 0 of the
    // component table.
    _rf.openTransaction();
    _preampSelectCache = false;
    _signalPathSettings.PreampEnable = 0;
    _rf.SetPreampSelect(false);
    _meAmpSelectCache = false;
    _signalPathSettings.MEAmpEnable = 0;
    _rf.SetMEAmpSelect(false);
    _twentyDbAttenCache = true;
    _signalPathSettings.InputAttenEnable = 1;
    _rf.Set20dBAttenEnable(true);
    _rf.closeTransaction();
}

// Both tables are copies of the defaults, so rows set earlier through the update functions are
// lost.
void cHW100::DefaultConfigurationSettings(bool loaded) {
    if (_configFile != nullptr) _configFile->DefaultConfigurationSettings(loaded);
    if (IsHwRevB()) {
        _bandTable = RevBBandTable();
    } else {
        UpdateFreqBandTableToLastest();
    }
    _refLevelTable = DefaultRefLevelTable();
}

void cHW100::UpdateFreqBandTableToLastest() { _bandTable = CurrentPlanBandTable(); }

// Only the table is exchanged; the hardware follows at the next SetCenterFreq.
void cHW100::UpdateFreqBandTableFreqPlanRev0() { _bandTable = Rev0PlanBandTable(); }

void cHW100::GetDeviceSettings(DeviceSettings& s) {
    s.maxSpan = 40e6;
    s.minSpan = 100.0;
    // Narrower than the band tables, which run from 0 to 8100 MHz.
    s.maxCenterFreq = 6.2e9;
    s.minCenterFreq = 9e3;
    s.adcSamplingFreq = kAdcRate;
    s.defaultCenterFreq = 1.5e9;
    s.defaultIQBandwidth = 40e6;
    s.defaultReferenceLevel = 0.0;
    s.defaultIQRecordLength = 1024;
    s.reserved = 15.0;
}

ComponentsGainStruct cHW100::GetDefaultComponentsGain() {
    const bool revB = IsHwRevB();
    ComponentsGainStruct g;
    // RFPathGain is SignalPathGain plus PathGainOffset on either kind of board: -15 + 9.7 = -5.3
    // and -15 + 6.5 = -8.5. Change them together, since SelectRFPath computes with the latter two.
    g.RFPathGain = revB ? -8.5 : -5.3;
    g.SignalPathGain = -15.0;
    g.PathGainOffset = revB ? 6.5 : 9.7;
    g.TwentyDbAttenGain = revB ? -14.4 : -14.6;
    g.MEAmpGain = 12.4;
    g.PreampGain = revB ? 8.4 : 14.6;
    g.Unused = 0.0;
    g.IF1PathAGain = revB ? -1.3 : 5.3;
    g.LFPathGain = revB ? -7.5 : -10.7;
    g.GainRefFreq = 100e6;
    return g;
}

// The pointer leads into the member table, so it is valid only until the table is next replaced.
// An empty table gives count 0 and a null pointer.
void cHW100::GetRefLevelTable(int& count, RefLevelTableStruct** table) {
    count = static_cast<int>(_refLevelTable.size());
    if (table != nullptr) *table = _refLevelTable.empty() ? nullptr : _refLevelTable.data();
}

void cHW100::GetFreqBandTable(int& count, RfBandDescriptorType** table) {
    count = static_cast<int>(_bandTable.size());
    if (table != nullptr) *table = _bandTable.empty() ? nullptr : _bandTable.data();
}

// The rows are copied and the caller keeps its array, which must not be part of this table itself.
// A null pointer or a count below 1 empties the table.
void cHW100::UpdateRefLevelTable(RefLevelTableStruct* rows, std::int32_t count) {
    if (rows == nullptr || count <= 0) {
        _refLevelTable.clear();
        return;
    }
    _refLevelTable.assign(rows, rows + count);
}

void cHW100::UpdateFreqBandTable(RfBandDescriptorType* rows, std::int32_t count) {
    // With an empty band table SetCenterFreq returns kParameterError until a new one is set.
    if (rows == nullptr || count <= 0) {
        _bandTable.clear();
        return;
    }
    _bandTable.assign(rows, rows + count);
}

RfBandDescriptorType cHW100::GetFreqBandSettings(int index) const {
    // at() throws std::out_of_range for a bad index, including the -1 GetFreqBandIndex returns
    // when no band matches.
    return _bandTable.at(static_cast<std::size_t>(index));
}

std::int32_t cHW100::GetFreqBandIndex(double freq) {
    return FreqBandIndex(_bandTable.data(), static_cast<int>(_bandTable.size()), freq);
}

// Computes only, with the first IFs of this board and the engineering file's filter band;
// SetCenterFreq does the writing.
ReturnStatus cHW100::GetCenterFreqSettings(double freq, FreqSettingsStruct& settings) {
    const ConfigFileSettings file = FileSettings();
    FreqPlanChoice choice;
    choice.lowFirstIF = _hwLimits.LowIF1Freq;
    choice.highFirstIF = _hwLimits.HighIF1Freq;
    choice.pathSelection = _rfLfPathSelection;
    choice.filterBandOverride = file.filterBandGiven;
    choice.filterBand = file.filterBand;
    return FindCenterFreqSettings(_bandTable.data(), static_cast<int>(_bandTable.size()), freq, choice, settings);
}

ReturnStatus cHW100::SetCenterFreq(double freq, bool noIQSwap, double digitalIFOverride) {
    if (_configFile != nullptr) _configFile->ReadHwConfigFile();
    FreqSettingsStruct& s = _freqSettings;
    const ReturnStatus status = GetCenterFreqSettings(freq, s);
    // A refused frequency leaves both the stored settings and the hardware as they were, because
    // the search checks its range before it fills anything.
    if (status != Status::kOk) return status;
    if (noIQSwap) s.SwapIQ = 0;

    const bool lf = s.LFPath != 0;
    // LF power and IF path select are always opposite. After a return from LF to RF the ME
    // amplifier stays off until the next SetReferenceLevel switches it on, if the level needs it.
    if (Changed(_lfPathCache, lf)) {
        // The ME amplifier must be off before the LF path is powered.
        if (lf && Changed(_meAmpSelectCache, false)) _rf.SetMEAmpSelect(false);
        _rf.SetLFPathPowerUp(lf);
        _rf.SetIFPathSelect(!lf);
    }
    // On the LF path the filter, LO and IF switches are not written, so their caches still
    // describe the hardware when the RF path comes back.
    if (!lf) {
        if (Changed(_filterBandCache, s.FilterBand)) _rf.SetFreqBandSelect(static_cast<std::uint8_t>(s.FilterBand));
        // LO1 every time: the driver decides what its part needs.
        if (iLO* lo1 = _rf.getLO1()) lo1->SetLOFreq(s.LO1Freq);
        if (Changed(_firstIFPathCache, s.FirstIFPath)) _rf.SetFirstIFSelect(s.FirstIFPath == 1);
        if (Changed(_lo2SettingCache, s.SecondLOSetting)) {
            if (iLO* lo2 = _rf.getLO2()) {
                if (s.SecondLOSetting == 1) lo2->SetToHighFreq();
                else lo2->SetToLowFreq();
            }
        }
    }
    if (Changed(_iqSwapCache, s.SwapIQ != 0)) _rf.SetDataInv(s.SwapIQ != 0);

    // Without mixing, the signal reaches the ADC at its own frequency, so the digital IF is the
    // centre frequency itself and there is no offset.
    if (lf) {
        s.CenterFreqOffset = 0.0;
        s.CenterFreq = freq;
        s.TunedCenterFreq = freq;
        s.DigitalIFFreq = freq;
    } else {
        // The synthesizer may not hit the requested frequency exactly, so LO1 is read back and the
        // error moved to the digital IF. For 1000 MHz with a 2440 MHz IF, an LO1 of 3440.1 instead
        // of 3440 MHz gives a tuned centre of 1000.1 MHz, an offset of 0.1 MHz and a digital IF of
        // 27.9 MHz.
        if (iLO* lo1 = _rf.getLO1()) s.LO1Freq = lo1->GetLOFreq();
        s.TunedCenterFreq = s.LO1HighSide ? std::fabs(s.LO1Freq - s.IF1Freq) : std::fabs(s.LO1Freq + s.IF1Freq);
        s.CenterFreq = freq;
        s.CenterFreqOffset = s.TunedCenterFreq - freq;
        s.DigitalIFFreq = kDigitalIF - s.CenterFreqOffset;
    }
    // Zero or a negative value keeps the computed digital IF.
    if (digitalIFOverride > 0) s.DigitalIFFreq = digitalIFOverride;
    if (FileSettings().dumpSettings) DumpSettings();
    return Status::kOk;
}

ReturnStatus cHW100::CheckLo1LockStatus(bool& locked, std::int32_t timeoutUs) {
    // The LF path does not use LO1, so it counts as locked without asking the hardware.
    if (_freqSettings.LFPath) {
        locked = true;
        return Status::kOk;
    }
    const auto start = std::chrono::steady_clock::now();
    // Whole milliseconds only: 1500 us waits 1 ms, and anything below 1000 us gives 0. The lock is
    // read before the time is checked, so even then it is read once.
    const long long limitMs = timeoutUs / 1000;
    // The LO-lock wait belongs to the tuning sequence, under the hardware lock; bounded by its
    // time-out.
    const BoundedWaitUnderHardwareLock lockWait("LO-lock wait");
    for (;;) {
        if (_rf.LO1Locked()) {
            locked = true;
            return Status::kOk;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= limitMs) break;
        wait::Sleep(kLockPollInterval);
    }
    locked = false;
    return Status::kLOLockFailed;
}

// The frequency last asked for and accepted; GetTunedCenterFreq gives the one LO1 actually
// reached, which differs from it by CenterFreqOffset.
ReturnStatus cHW100::GetRequestedCenterFreq(double* freq) {
    if (freq == nullptr) return Status::kParameterError;
    *freq = _freqSettings.CenterFreq;
    return Status::kOk;
}

ReturnStatus cHW100::GetTunedCenterFreq(double* freq) {
    if (freq == nullptr) return Status::kParameterError;
    *freq = _freqSettings.TunedCenterFreq;
    return Status::kOk;
}

ReturnStatus cHW100::GetReferenceLevel(double* refLevel) {
    if (refLevel == nullptr) return Status::kParameterError;
    *refLevel = _signalPathSettings.RefLevel;
    return Status::kOk;
}

void cHW100::SetFrameDescriptor(std::uint16_t id) { _rf.SetFrameDescriptor(id); }

ReturnStatus cHW100::SetReferenceLevel(double refLevel) {
    if (_configFile != nullptr) _configFile->ReadHwConfigFile();
    SignalPathSettingsStruct& s = _signalPathSettings;
    // The level is computed for the last tuned frequency, so a retune needs this call again to get
    // gains that fit the new frequency.
    const ReturnStatus status = GetRefLevelSettings(refLevel, _freqSettings.CenterFreq, s);
    if (_freqSettings.LFPath) {
        if (Changed(_lfVGACache, s.LFVGASetting)) {
            if (iGain* g = _rf.getLFGain()) g->SetGain(s.LFVGASetting);
        }
    } else {
        if (Changed(_preampSelectCache, s.PreampEnable != 0)) _rf.SetPreampSelect(s.PreampEnable != 0);
        if (Changed(_meAmpSelectCache, s.MEAmpEnable != 0)) _rf.SetMEAmpSelect(s.MEAmpEnable != 0);
        if (Changed(_rfAttenCache, s.RFAttenSetting)) {
            if (iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(s.RFAttenSetting);
        }
        if (Changed(_ifVGACache, s.IFVGASetting)) {
            if (iGain* g = _rf.getIFGain()) g->SetGain(s.IFVGASetting);
        }
    }
    // The input attenuator is written for both paths, since each selection sets it.
    if (Changed(_twentyDbAttenCache, s.InputAttenEnable != 0)) _rf.Set20dBAttenEnable(s.InputAttenEnable != 0);
    if (FileSettings().dumpSettings) DumpSettings();
    return status;
}

ReturnStatus cHW100::GetRefLevelSettings(double refLevel, double freq, SignalPathSettingsStruct& settings) {
    const ConfigFileSettings file = FileSettings();
    // Nominal gains on request, and wherever there are no calibration constants to ask.
    const bool nominal = (file.refLevelConfigGiven && file.refLevelConfig == 0) || _calibConstants == nullptr;
    // Worked out on a copy, so asking for another frequency does not disturb the current tuning.
    // If that frequency is refused, the copy keeps the current path and IF.
    FreqSettingsStruct fs = _freqSettings;
    GetCenterFreqSettings(freq, fs);
    settings.RefLevel = refLevel;
    if (fs.LFPath) {
        SelectLFPath(refLevel, freq, nominal, settings);
    } else {
        SelectRFPath(refLevel, freq, fs.FirstIFPath == 0, nominal, settings);
    }
    // Overrides come last and replace single values without a new selection: a forced RF
    // attenuation does not make the IF VGA compensate for it.
    if (file.twentyDbAttenGiven) settings.InputAttenEnable = file.twentyDbAttenOn;
    if (file.preampGiven) settings.PreampEnable = file.preampOn;
    if (file.meAmpGiven) settings.MEAmpEnable = file.meAmpOn;
    if (file.rfAttenGiven) settings.RFAttenSetting = file.rfAtten;
    if (file.ifVGAGiven) settings.IFVGASetting = file.ifVGA;
    if (file.lfVGAGiven) settings.LFVGASetting = file.lfVGA;
    return Status::kOk;
}

// Steps the VGA up by 1 dB until the total gain passes the target, then goes back one step. At 0
// dBm, with -10.7 dB path gain and a VGA gain equal to its setting, 11 gives 0.3 dB, so 10 is
// chosen. If the first step is already too much the result is the minimum, -11; if none is, the
// maximum, 34.
void cHW100::SelectLFPath(double refLevel, double freq, bool nominal, SignalPathSettingsStruct& settings) {
    const double target = ADcFullScalePowerFiftyOhm() - kAdcHeadroom - refLevel;
    const ComponentsGainStruct g = GetDefaultComponentsGain();
    iGain* lfGain = _rf.getLFGain();
    DSPL::iLFPathGainCalibConstant* lfConst = nominal ? nullptr : _calibConstants->GetLFPathGainCalibConstant();
    double s = _hwLimits.LFVGAMin + 1.0;
    for (; s <= _hwLimits.LFVGAMax; s += 1.0) {
        double gain;
        if (lfConst != nullptr) gain = lfConst->VgaGain_dB(s) + lfConst->PathGain_dB(s, freq);
        else gain = (lfGain != nullptr ? lfGain->GetGainFromSetting(s) : s) + g.LFPathGain;
        if (gain > target) break;
    }
    settings.LFVGASetting = std::min(s - 1.0, _hwLimits.LFVGAMax);
    settings.InputAttenEnable = 1;
}

void cHW100::SelectRFPath(double refLevel, double freq, bool lowIF, bool nominal, SignalPathSettingsStruct& settings) {
    const double target = ADcFullScalePowerFiftyOhm() - kAdcHeadroom - refLevel;
    const ComponentsGainStruct g = GetDefaultComponentsGain();
    DSPL::iRFPathGainCalibConstant* pathConst = nominal ? nullptr : _calibConstants->GetRFPathGainCalibConstant();
    DSPL::iRFPathRFAttenCalibConstant* attenConst = nominal ? nullptr : _calibConstants->GetRFPathRFAttenCalibConstant();
    // Unlike the other two constants, the VGA's is used even when nominal gains are requested,
    // provided there are calibration constants.
    DSPL::iRFPathIFVGACalibConstant* vgaConst =
        _calibConstants != nullptr ? _calibConstants->GetRFPathIFVGACalibConstant() : nullptr;

    auto configGain = [&](int config) {
        if (pathConst != nullptr) {
            // Calibrated gains are taken relative to the straight-through path at the reference
            // frequency and shifted by SignalPathGain, which puts them on the same scale as the
            // nominal sums. The low-IF part is removed because the nominal sum leaves it out as
            // well.
            double gain = pathConst->Gain_dB(static_cast<ConfigType>(config), freq) -
                          pathConst->Gain_dB(kConfigThrough, g.GainRefFreq) + g.SignalPathGain;
            if (lowIF) gain -= pathConst->IF1PathAGain_dB();
            return gain;
        }
        const RfComponentsSetting& c = _rfComponentsSetting[config];
        return g.SignalPathGain + (c.twentyDbAtten ? g.TwentyDbAttenGain : 0.0) + (c.preamp ? g.PreampGain : 0.0) +
               (c.meAmp ? g.MEAmpGain : 0.0);
    };
    int config = 3;
    double gain = 0.0;
    // Takes the lowest-gain row that brings the signal up to -25 dBm. With nominal gains on later
    // boards, 0 dBm gives -29.6 and then -15, so row 1 is chosen. At -50 dBm even row 3 reaches
    // only -38, and the loop ends with that row and its gain.
    for (int c = 0; c < 4; ++c) {
        gain = configGain(c);
        config = c;
        if (refLevel + gain >= kMixerTargetLevel) break;
    }
    // The attenuator takes off what exceeds the target, in whole dB. For 0 dBm and -15 dB gain, x
    // is -10 and the attenuation 10 dB; a signal below the target gets none.
    const double x = kMixerTargetLevel - refLevel - gain;
    const double atten = x >= 0 ? 0.0 : std::min(_hwLimits.MaxRFAttenuation, std::round(-x));

    double pathGain;
    if (pathConst != nullptr) {
        pathGain = pathConst->Gain_dB(static_cast<ConfigType>(config), freq) +
                   (attenConst != nullptr ? attenConst->Gain_dB(atten, freq) : -atten);
    } else {
        // Continuing the 0 dBm example with the high first IF: -15 - 10 + 9.7 = -15.3 dB before
        // the VGA.
        pathGain = gain - atten + g.PathGainOffset + (lowIF ? g.IF1PathAGain : 0.0);
    }
    // Same search as on the LF path, starting at -10. A path gain of -15.3 dB needs 15.3 dB; with
    // the VGA gain equal to its setting, 16 is the first above that, so 15 is set. The lowest
    // possible result is -11, and the highest is 20.
    double h = _hwLimits.IFVGAMin + 1.5;
    for (; h <= _hwLimits.IFVGAMax; h += 1.0) {
        const double vga = vgaConst != nullptr ? vgaConst->Gain_dB(h) : h;
        if (vga > target - pathGain) break;
    }
    const RfComponentsSetting& c = _rfComponentsSetting[config];
    settings.InputAttenEnable = c.twentyDbAtten;
    settings.PreampEnable = c.preamp;
    settings.MEAmpEnable = c.meAmp;
    settings.RFAttenSetting = atten;
    settings.IFVGASetting = std::min(h - 1.0, _hwLimits.IFVGAMax);
}

// Seconds, chosen by path and first IF; SetCenterFreq must have filled the structure, or
// GetCenterFreqSettings for a frequency not yet tuned.
double cHW100::GetAnalogPathDelay(FreqSettingsStruct& s) {
    if (s.LFPath) return 42.2e-9;
    return s.FirstIFPath == 1 ? 570.8e-9 : 566.8e-9;
}

double cHW100::GetSignalPathDelay(FreqSettingsStruct& s) {
    return GetAnalogPathDelay(s) + _digitalPathDelaySamples / kAdcRate;
}

double cHW100::GetExtTrigInPathDelay(FreqSettingsStruct& s) {
    // The trigger path is 11 ADC samples shorter than the signal path, about 98 ns at 112 MHz.
    return GetAnalogPathDelay(s) + (_digitalPathDelaySamples - 11.0) / kAdcRate;
}

double cHW100::GetSignalPathTimingAdjustFactor(FreqSettingsStruct& s) { return GetSignalPathDelay(s) - 190e-9; }

void cHW100::DumpSettings() {
    // An engineering dump rewritten at every retune: replaced whole, without syncs.
    DSPL::FileSave save(DSPL::EngineeringDir::PathFor("c:\\temp\\tn_settings.txt"),
                        {.durability = DSPL::SaveDurability::kScratch});
    std::FILE* f = save.Stream();
    // A dump that cannot be opened is skipped silently, so tuning does not fail because of it.
    if (f == nullptr) return;
    // Both halves are written whichever setter called, so right after a retune the lower half
    // still shows the previous reference level's settings.
    const FreqSettingsStruct& fs = _freqSettings;
    const SignalPathSettingsStruct& sp = _signalPathSettings;
    std::fprintf(f, "CenterFreq:      %.10g\n", fs.CenterFreq);
    std::fprintf(f, "TunedCenterFreq: %.10g\n", fs.TunedCenterFreq);
    std::fprintf(f, "LFPath:          %d\n", fs.LFPath ? 1 : 0);
    std::fprintf(f, "FilterBand:      %d\n", fs.FilterBand);
    std::fprintf(f, "FirstIFPath:     %d\n", fs.FirstIFPath);
    std::fprintf(f, "LO1HighSide:     %d\n", fs.LO1HighSide ? 1 : 0);
    std::fprintf(f, "SecondLOSetting: %d\n", fs.SecondLOSetting);
    std::fprintf(f, "SwapIQ:          %d\n", fs.SwapIQ ? 1 : 0);
    std::fprintf(f, "LO1Freq:         %.10g\n", fs.LO1Freq);
    std::fprintf(f, "IF1Freq:         %.10g\n", fs.IF1Freq);
    std::fprintf(f, "DigitalIFFreq:   %.10g\n", fs.DigitalIFFreq);
    std::fprintf(f, "\n");
    std::fprintf(f, "RefLevel:         %.10g\n", sp.RefLevel);
    std::fprintf(f, "InputAttenEnable: %d\n", sp.InputAttenEnable ? 1 : 0);
    std::fprintf(f, "PreampEnable:     %d\n", sp.PreampEnable ? 1 : 0);
    std::fprintf(f, "MEAmpEnable:      %d\n", sp.MEAmpEnable ? 1 : 0);
    std::fprintf(f, "RFAttenSetting:   %.10g\n", sp.RFAttenSetting);
    std::fprintf(f, "IFVGASetting:     %.10g\n", sp.IFVGASetting);
    std::fprintf(f, "LFVGASetting:     %.10g\n", sp.LFVGASetting);
    save.Commit();
}

}  // namespace OXV100_API
