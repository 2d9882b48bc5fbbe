// The larger series' alignment: the IF VGA, IF attenuator and path-gain normalizations against
// the built-in normalization source, their engineering dumps, and the run of every alignment
// step with the restore of the user's state and the normalization cache.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "interfaces/HardwareLock.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "oxv200/calibration/Calibration200.h"
#include "oxv200/calibration/CalibrationScopes200.h"
#include "shared/ConfigFile.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// Number of steps in both the IF VGA and the IF attenuator table. Level and reference vectors are
// sized to it and indexed by step, so index k means VGA gain k - 11 dB or attenuation k dB.
constexpr std::int32_t kSteps = IFStepCalibTables::kSettings;
// Marks a reading that was not obtained. The step measurements subtract their offset from it as
// well, so a failed VGA step is reported as -1006 and a failed attenuator step as -1013.
constexpr double kFailedReading_dBm = -999.0;
constexpr std::uintmax_t kIFStepDumpMaxBytes = 3000000;
constexpr std::uintmax_t kGainDumpMaxBytes = 1000000;
constexpr const char* kIFVgaDump = "c:\\temp\\_wendrill\\wd_ifVgaNorm.txt";
constexpr const char* kIFAttenDump = "c:\\temp\\_wendrill\\wd_ifAttenNorm.txt";
constexpr const char* kGainDump = "c:\\temp\\_wendrill\\wd_gainNorm.txt";

// Holds on to the first failure while the work goes on: once `kept` is not kOk, later results,
// good or bad, leave it alone. An overrange followed by an unlock is still reported as the
// overrange.
void KeepFirst(ReturnStatus& kept, ReturnStatus status) {
    if (kept == Status::kOk) kept = status;
}

// RF attenuation for a step measurement: the nominal value less the RF path's ADC headroom, to
// whole dB (halves away from zero) within the attenuator's 0..31 dB.
double StepRfAttenuation(double nominal, double headroom) {
    // With nominal 8 and headroom 5.3 this is round(6.7), so 7 dB. A failed headroom measurement
    // stores about 989 dB (10 + 999 - 20), which gives a large negative value and clamps to 0.
    const double value = std::round(nominal - headroom + 4.0);
    // NaN needs its own answer because std::clamp compares with < and would hand it straight back;
    // it gets the full 31 dB, the least signal into the path.
    return std::isnan(value) ? 31.0 : std::clamp(value, 0.0, 31.0);
}

// A dump in the engineering directory, appended to while it is below `limit` bytes, else
// started anew. The file is opened at once (so that a dump that cannot be opened is skipped
// whole); the text is gathered and written in one piece on Close() or destruction.
class AppendDump {
public:
    // The dump names are fixed strings; PathFor turns them into a place in the engineering
    // directory. When the open fails `_file` stays null, which is what operator bool tells the
    // caller.
    AppendDump(const char* name, std::uintmax_t limit) {
        _file = DSPL::OpenBoundedLogStream(DSPL::EngineeringDir::PathFor(name).c_str(), limit);
    }
    // Lets the dump methods return early, after an error line for example, and still have the text
    // gathered so far written. Copies are deleted because two objects would close the same FILE.
    ~AppendDump() { Close(); }
    AppendDump(const AppendDump&) = delete;
    AppendDump& operator=(const AppendDump&) = delete;

    explicit operator bool() const { return _file != nullptr; }
    std::ostream& Text() { return _text; }
    // Can be called more than once: the null `_file` makes the later call from the destructor do
    // nothing. Text added after the first Close() is never written.
    void Close() {
        if (_file == nullptr) return;
        const std::string text = _text.str();
        (void)std::fwrite(text.data(), 1, text.size(), _file);
        std::fclose(_file);
        _file = nullptr;
    }

private:
    std::FILE* _file = nullptr;
    std::ostringstream _text;
};

}  // namespace

// ---- dumps ----

bool cCalibration200::DumpRequested() {
    // Dumps are opt-in through the configuration file, and without such a file none are made.
    ConfigFile* file = _hw.GetConfigFile();
    return file != nullptr && file->GetFileSettings().dumpGainNorm;
}

namespace {

// Leaves the stream in fixed notation with two decimals, so callers set their own precision
// afterwards.
void WriteDumpHeader(std::ostream& out, DataManagerBase& device, double temperature) {
    const std::time_t now = std::time(nullptr);
    char timeText[64] = {};
    // The newline is part of the time format, so if the local time cannot be had the time text
    // stays empty and the serial number takes its line.
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(timeText, sizeof timeText, "%a %b %e %H:%M:%S %Y\n", &local);
    }
    std::string serial;
    (void)device.GetDeviceSerialNumber(&serial);
    // Bounds what the device's serial number can add to the header.
    if (serial.size() > 100) serial.resize(100);
    out << '\n' << timeText << serial << '\n';
    out << std::fixed << std::setprecision(2) << temperature << " degC\n";
}

}  // namespace

void cCalibration200::DumpIFStepNormData(bool vga, const DSPL::VecReal32& measured, const DSPL::VecReal32& reference,
                                         ReturnStatus status) {
    // From here on each return path writes what has been gathered, through the destructor of
    // `dump`.
    AppendDump dump(vga ? kIFVgaDump : kIFAttenDump, kIFStepDumpMaxBytes);
    if (!dump) return;
    std::ostream& out = dump.Text();
    WriteDumpHeader(out, _dataManager, _rf.ReadTemp());
    if (status != Status::kOk) {
        const char* text = _dataManager.GetErrorString(status);
        out << "ERROR! " << (text != nullptr ? text : "") << '\n';
        return;
    }
    // The table indexes both vectors up to the last step, so a vector of another size ends the
    // dump after its header.
    if (measured.GetSize() != kSteps || reference.GetSize() != kSteps) return;
    // Index of the step the others are compared with: VGA index 23 is the 12 dB setting (23 - 11),
    // attenuator index 17 is 17 dB.
    const std::int32_t ref = vga ? 23 : 17;
    out << std::fixed << std::setprecision(3);
    for (std::int32_t k = 0; k < kSteps; ++k) {
        // Both columns are differences from the reference step, so a shift common to all levels
        // cancels. If step 0 reads -10 and the reference step -27, `relative` is 17; if the
        // earlier table also had 17 between them, `prior` is 0.
        const double relative = double(measured[k]) - double(measured[ref]);
        const double prior = relative - (double(reference[k]) - double(reference[ref]));
        out << (vga ? "VGA: " : "IF Atten: ") << (vga ? k - 11 : k)
            << (vga ? ":   Relative to 12 setting:" : ":   Relative to 17 setting:") << std::setw(8) << relative
            << " dB    Delta prior:" << std::setw(8) << prior << " dB    Raw power reading: " << std::setw(8)
            << double(measured[k]) << " dB\n";
    }
    // Closed by hand, ahead of the destructor, so that the file is complete on disk when the
    // message below sends the user to it.
    dump.Close();
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    // Settings 0 and 17 are nominally 17 dB apart, so the notice appears when the measured
    // difference is more than 1.2 dB beyond that, and only on boards above version 2.
    if (!vga && double(measured[0]) - double(measured[17]) > 18.2 && limits != nullptr && limits->BoardVersion > 2) {
        // Narrow text: a wide write to a byte-oriented standard output would be lost.
        std::cout << "IF Attenuation non-linearity issue detected.\n\nSee file "
                  << DSPL::EngineeringDir::PathFor(kIFAttenDump).string()
                  << "\nObserve IF Atten settings 0dB and 17dB.\nUnexpected difference - greater than 18.2"
                  << std::endl;
    }
}

// Unlike the step dump, a failure does not end this one: the error line is followed by the table,
// so the half that did succeed can still be read.
void cCalibration200::DumpGainNORMData(const DSPL::VecReal32& withoutPreamp, const DSPL::VecReal32& withPreamp,
                                       ReturnStatus status) {
    AppendDump dump(kGainDump, kGainDumpMaxBytes);
    if (!dump) return;
    std::ostream& out = dump.Text();
    // Read once, so that the header and each row show the same temperature.
    const double temperature = _rf.ReadTemp();
    WriteDumpHeader(out, _dataManager, temperature);
    if (status != Status::kOk) {
        const char* text = _dataManager.GetErrorString(status);
        out << "ERROR! " << (text != nullptr ? text : "") << '\n';
    }
    out << " FREQ(MHz)    PA OFF (dB)     PA ON (dB)    degC\n";
    const auto settings = _constants->RFPathGainNorm().GetCalibSettings();
    out << std::fixed;
    for (std::size_t i = 0; i < settings.NormFreqs.size(); ++i) {
        const auto at = static_cast<DSPL::Int32>(i);
        // A measurement refused for its settings leaves its vector empty, so each column checks
        // its own size and prints -999 where there is no value.
        const double off = at < withoutPreamp.GetSize() ? double(withoutPreamp[at]) : kFailedReading_dBm;
        const double on = at < withPreamp.GetSize() ? double(withPreamp[at]) : kFailedReading_dBm;
        out << std::setprecision(0) << std::setw(5) << settings.NormFreqs[i] / 1e6 << std::setprecision(3)
            << std::setw(17) << off << std::setw(15) << on << std::setprecision(2) << std::setw(12) << temperature
            << '\n';
    }
}

// ---- IF VGA and IF attenuator ----

ReturnStatus cCalibration200::MeasureIFSteps(bool vga, DSPL::VecReal32& levels) {
    // The two tables are different classes; the casts to their common base give the conditional
    // one type, so the rest of the method serves both.
    IFStepCalibTables& constant = vga ? static_cast<IFStepCalibTables&>(_constants->IFVGA())
                                      : static_cast<IFStepCalibTables&>(_constants->IFAtten());
    const IFStepCalibTables::CalibSettings settings = constant.GetCalibSettings();
    // Checked before the table is initialised or the hardware touched, so a refused call leaves
    // both as they were; `levels` is then not resized.
    if (settings.ReadingsPerStep < 1) return Status::kParameterError;
    BypassRefLevelScope bypass(_dataManager);
    {
        // The constants are read inside every tuning sequence: written under its lock.
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        // The table is initialised before the measurement, so a caller that wants to compare with
        // the earlier values has to read them first, as NormalizeIFSteps does. The block ends the
        // lock before the captures begin.
        constant.InitCalibData();
    }
    levels.Resize(kSteps);

    (void)ConfigureNormSource(NORMSRCCFG(2));
    (void)_dataManager.SetCenterFreq(112e6, false, -1.0);
    // Relies on the headroom that MeasureADCHeadroom stored for the 112 MHz path, which is why
    // that measurement comes first in an alignment. The VGA sweep aims at 8 dB, the attenuator
    // sweep at 17 dB.
    const double rfAtten = StepRfAttenuation(vga ? 8.0 : 17.0, _constants->GetADCHeadroom(false));
    // Fixed amount taken off each level before it is stored: a VGA reading of -3 dBm becomes -10.
    // Being the same for all steps, it does not change the differences between them.
    const double offset = vga ? 7.0 : 14.0;

    ReturnStatus result = Status::kOk;
    // A failed step does not end the sweep. Its slot gets the failed level, so `levels` has an
    // entry for each step, and the first failure becomes the result.
    for (std::int32_t k = 0; k < kSteps; ++k) {
        const auto at = static_cast<std::size_t>(k);
        bool mfc10dB = false, atten20dB = false, preamp = false, meAmp = false;
        // Only the VGA steps choose their own signal-path switches; the attenuator steps leave all
        // four off so that nothing but the attenuator changes.
        if (vga) (void)_constants->IFVGA().MapConfig(ConfigType(k), mfc10dB, atten20dB, preamp, meAmp);
        // One of the two settings is swept while the other stays at its fixed value from the
        // table's settings.
        const double ifGain = vga ? settings.SettingValues[at] : settings.VGAGain;
        const double ifAtten = vga ? settings.IFAttenuation : settings.SettingValues[at];
        double level = kFailedReading_dBm;
        // Must follow the tuning to 112 MHz, because the set-up looks at the current centre: at 25
        // MHz or below it would replace the requested attenuation by 31 dB and the attenuator
        // steps would all measure alike.
        ReturnStatus status = SetupHwForCalibration(settings.IQBandwidth, settings.ADCPoints, mfc10dB, atten20dB,
                                                    preamp, meAmp, rfAtten, ifGain, ifAtten, false);
        if (status == Status::kOk) status = AveragePeakPower(settings.ReadingsPerStep, level);
        if (status != Status::kOk) level = kFailedReading_dBm;
        KeepFirst(result, status);
        levels[k] = static_cast<float>(level - offset);
    }
    (void)ConfigureNormSource(NORMSRCCFG(0));
    return result;
}

// Measures without storing the result, although the table has been initialised by the time it
// returns. The Calibrate and Normalize variants are the ones that store.
ReturnStatus cCalibration200::CalRFSPIFVgaNorm_Measure(DSPL::VecReal32& levels) { return MeasureIFSteps(true, levels); }

ReturnStatus cCalibration200::CalRFSPIFAttenNorm_Measure(DSPL::VecReal32& levels) {
    return MeasureIFSteps(false, levels);
}

// Stores the measured levels without a dump or a comparison with the earlier table. If the
// measurement fails nothing is stored and the table stays as the measurement initialised it.
ReturnStatus cCalibration200::CalRFSPIFVgaNorm_Calibrate() {
    DSPL::VecReal32 levels;
    const ReturnStatus status = MeasureIFSteps(true, levels);
    if (status != Status::kOk) return status;
    DSPL::VecReal32 copy(levels);
    // Taken only after the captures are done, and held until the new table is in place.
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    return _constants->IFVGA().SetCalibData(kSteps, copy.GetPtr(0));
}

ReturnStatus cCalibration200::CalRFSPIFAttenNorm_Calibrate() {
    DSPL::VecReal32 levels;
    const ReturnStatus status = MeasureIFSteps(false, levels);
    if (status != Status::kOk) return status;
    DSPL::VecReal32 copy(levels);
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    return _constants->IFAtten().SetCalibData(kSteps, copy.GetPtr(0));
}

ReturnStatus cCalibration200::NormalizeIFSteps(bool vga) {
    // The earlier table has to be sampled here, since MeasureIFSteps initialises it. VGA index 23,
    // for instance, asks for the gain at setting 12.
    DSPL::VecReal32 reference(kSteps);
    for (std::int32_t k = 0; k < kSteps; ++k) {
        reference[k] = static_cast<float>(vga ? _constants->IFVGA().Gain_dB(double(k - 11))
                                              : _constants->IFAtten().Gain_dB(double(k)));
    }
    DSPL::VecReal32 levels;
    const ReturnStatus status = MeasureIFSteps(vga, levels);
    // Dumped on failure too, where the file receives the error text. This comes before the lock
    // below, so file output does not hold up the hardware.
    if (DumpRequested()) DumpIFStepNormData(vga, levels, reference, status);
    if (status != Status::kOk) return status;
    DSPL::VecReal32 copy(levels);
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    return vga ? _constants->IFVGA().SetCalibData(kSteps, copy.GetPtr(0))
               : _constants->IFAtten().SetCalibData(kSteps, copy.GetPtr(0));
}

ReturnStatus cCalibration200::CalRFSPIFVgaNorm_Normalize() { return NormalizeIFSteps(true); }

ReturnStatus cCalibration200::CalRFSPIFAttenNorm_Normalize() { return NormalizeIFSteps(false); }

// ---- path gain ----

ReturnStatus cCalibration200::CalRFSPGainNorm200_Measure(bool preamp, DSPL::VecReal32& levels) {
    RFPathGainNormCalibConstant& constant = _constants->RFPathGainNorm();
    {
        // The preamp choice stays with the constant after this method returns, so MapConfig below
        // and a SetNormData that follows both work with it.
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        (void)constant.SetPreamp(preamp);
    }
    const RFPathGainNormCalibConstant::CalibSettings settings = constant.GetCalibSettings();
    if (settings.Readings < 1) return Status::kParameterError;
    BypassRefLevelScope bypass(_dataManager);
    levels.Resize(2);

    ReturnStatus result = Status::kOk;
    // Both frequencies are tried even if the first fails; a failed one leaves -999 in its slot.
    for (std::int32_t i = 0; i < 2; ++i) {
        const double f = settings.NormFreqs[static_cast<std::size_t>(i)];
        // The built-in source has a 10 MHz and a 112 MHz line; any other frequency gets none.
        const long long whole = std::isfinite(f) && std::fabs(f) < 1e15 ? static_cast<long long>(f) : 0;
        (void)ConfigureNormSource(NORMSRCCFG(whole == 10000000 ? 1 : (whole == 112000000 ? 2 : 0)));
        (void)_dataManager.SetCenterFreq(f, false, -1.0);
        bool mfc10dB = false, atten20dB = false, pa = false, meAmp = false;
        (void)constant.MapConfig(ConfigType(i), mfc10dB, atten20dB, pa, meAmp);
        double level = kFailedReading_dBm;
        // For a 10 MHz centre the set-up overrides the requested IF attenuation with 31 dB. Off
        // the LF path CalGP_GetAdcPeakPower corrects the level for this from the IF attenuator
        // table.
        ReturnStatus status = SetupHwForCalibration(settings.IQBandwidth, settings.ADCPoints, mfc10dB, atten20dB, pa,
                                                    meAmp, settings.RFAttenuation, settings.IFGain,
                                                    settings.IFAttenuation, false);
        // Set before the readings start; i = 0 at 10 MHz gives "config=0,cf=10000000.000000".
        // snprintf cuts a longer text to the size of the buffer.
        std::snprintf(_plotTitle.data(), _plotTitle.size(), "config=%d,cf=%f", i, f);
        if (status == Status::kOk) status = AveragePeakPower(settings.Readings, level);
        if (status != Status::kOk) level = kFailedReading_dBm;
        KeepFirst(result, status);
        levels[i] = static_cast<float>(level);
    }
    (void)ConfigureNormSource(NORMSRCCFG(0));
    return result;
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_Normalize() {
    RFPathGainNormCalibConstant& constant = _constants->RFPathGainNorm();
    DSPL::VecReal32 without, with;
    const ReturnStatus first = CalRFSPGainNorm200_Measure(false, without);
    // The preamp-off levels have to be stored before the next measurement, which switches the
    // constant to preamp on.
    if (first == Status::kOk) {
        DSPL::VecReal32 copy(without);
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        (void)constant.SetNormData(2, copy.GetPtr(0));
    }
    // Runs whether or not the preamp-off half succeeded; if both fail, the first failure is
    // returned.
    ReturnStatus second = CalRFSPGainNorm200_Measure(true, with);
    ReturnStatus dumpStatus = second;
    if (second == Status::kOk) {
        DSPL::VecReal32 copy(with);
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        dumpStatus = constant.SetNormData(2, copy.GetPtr(0));
    }
    if (DumpRequested()) DumpGainNORMData(without, with, dumpStatus);
    return first != Status::kOk ? first : second;
}

// ---- the alignment run ----

ReturnStatus cCalibration200::RunAlignment() {
    // There is no early return from here to the end: each step runs and the first failure is kept,
    // so the restore of the user's state is reached whatever happens.
    ReturnStatus status = Status::kOk;
    // The alignment's own writes to the hardware model, the path and the constants are made
    // under the hardware lock (the tuning sequences and the lock's release hook read them);
    // its captures take the lock themselves, and nothing waits while it is held here.
    bool mfcIfSw2 = false;
    bool lo1OutMfc = false;
    bool narrow = false;
    {
        // The user's two path selections and filter choice are saved and cleared in one locked
        // step, so no tuning sequence sees half of the change. The end of the run puts them back.
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        mfcIfSw2 = _rf.GetMFCIFSW2SelectMFC();
        lo1OutMfc = _rf.GetLO1OutMFCPathSelect();
        _rf.SetMFCIFSW2SelectMFC(false);
        _rf.SetLO1OutMFCPathSelect(false);
        narrow = _hw.GetNarrowFilterSelect();
        _hw.SetNarrowFilterSelect(false);
    }

    // Remembered because the steps retune the device; ResetCachedValues gets both back after the
    // last step.
    double centre = 0.0;
    double reference = 0.0;
    (void)_dataManager.GetCenterFreq(&centre);
    KeepFirst(status, _dataManager.GetReferenceLevel(&reference));

    // The alignment runs on source 0. Any other source is switched off for the run and selected
    // again afterwards.
    FREQREF_SOURCE source = 0;
    const ReturnStatus sourceStatus = _dataManager.CONFIG_GetFrequencyReferenceSource(&source);
    KeepFirst(status, sourceStatus);
    // Only a source that was read can be put back.
    const bool external = sourceStatus == Status::kOk && source != 0;
    if (external) KeepFirst(status, _dataManager.CONFIG_SetFrequencyReferenceSource(0));

    // The order matters. The step sweeps take their RF attenuation from the headroom, and the 10
    // MHz path-gain reading may use the IF attenuator table for its correction, so both must be
    // renewed before they are used.
    KeepFirst(status, MeasureADCHeadroom());
    KeepFirst(status, CalRFSPIFVgaNorm_Normalize());
    KeepFirst(status, CalRFSPIFAttenNorm_Normalize());
    KeepFirst(status, CalRFSPGainNorm200_Normalize());
    KeepFirst(status, CalPRBSNorm200_Normalize());
    KeepFirst(status, NormHDR_PRBS200_Run());

    // Comes ahead of the cache write, so a reference that cannot be put back also keeps the
    // results out of the cache. An earlier failure still takes precedence in the result.
    if (external && _dataManager.CONFIG_SetFrequencyReferenceSource(source) != Status::kOk) {
        KeepFirst(status, Status::kExternalRefLockAfterAlignment);
    }
    const double temperature = _rf.ReadTemp();
    // Only a run without any failure reaches the cache; a partly failed one leaves it as it was.
    // The targets hold borrowed pointers to constants that this object keeps.
    if (status == Status::kOk) {
        const NormalizationTargets targets{_constants.get(), {_ifNorm[0].get(), _ifNorm[1].get()}, {_hdrNorm.get()}};
        status = _normCache->PersistNormalization(targets, _dataManager, temperature);
    }

    (void)_dataManager.ResetCachedValues(centre, reference);
    // Taken after the cached values are reset and held to the return, so the three selections come
    // back together.
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    _hw.SetNarrowFilterSelect(narrow);
    _rf.SetMFCIFSW2SelectMFC(mfcIfSw2);
    _rf.SetLO1OutMFCPathSelect(lo1OutMfc);
    return status;
}

}  // namespace OXV200_API
