// The factory steps that set the signal path up for a calibration point, name the level the
// station must apply, measure the ADC with the path gain added, and hand out the band tables
// the station iterates over.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/Vector.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/calibration/Calibration200.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// The IF set-up the LF path calibration always uses (forced defaults on top).
constexpr double kLFCalIFGain_dB = -11.0;
constexpr double kLFCalIFAtten_dB = 31.0;
constexpr TgBridgePath kNoBridge = 3;
// The flatness set-up writes this code to the generator's DAC as a starting point.
// CalTGFlat_SetDAC can replace it afterwards.
constexpr unsigned kTgCalDacCode = 200;
// The station's user bands overlap by this much on either side of a band edge.
constexpr double kUserBandOverlapHz = 500000.0;
// Added to the start edge of each row in the adjustment table, while the stop edges stay where the
// hardware table has them.
constexpr double kAdjustBandStartOffsetHz = 1e6;

// The first n band rows as start/stop pairs moved by the given offsets, in an array made with
// array new (the calibration entry points hand such arrays on).
double* BandEdgePairs(const RfBandDescriptorType* bands, int n, double startOffsetHz, double stopOffsetHz) {
    // Row i takes slots 2i and 2i + 1, so three bands need six doubles. The caller owns the array
    // and must release it with delete[]. Callers reject n <= 0 before they get here, because the
    // size is computed from n without a check.
    auto* out = new double[static_cast<std::size_t>(2 * n)];
    for (int i = 0; i < n; ++i) {
        out[2 * i] = bands[i].StartFreq + startOffsetHz;
        out[2 * i + 1] = bands[i].EndFreq + stopOffsetHz;
    }
    return out;
}

}  // namespace

// ---- hardware configuration ----

ReturnStatus cCalibration200::CalLFSP_SetHWConfiguration(LFSPCALID id, int configuration) {
    // The LF path is the one set-up here that passes true as the last argument of
    // SetupHwForCalibration. Its IF gain and attenuation come from the constants at the top, not
    // from the settings record.
    const LFPathGainCalibConstant::HWSettings s = _constants->LFPathGain().GetHWSettings(id, configuration);
    return SetupHwForCalibration(s.IQBandwidth, s.ADCPoints, s.MFC10dBAtten, s.Atten20dB, s.Preamp, false,
                                 static_cast<double>(s.RFAttenuation), kLFCalIFGain_dB, kLFCalIFAtten_dB, true);
}

// Shared by the 1, 10 and 20 dB attenuator calibrations. The constant supplies the settings record
// and maps the configuration number to the four path switches, so a new attenuator needs only a
// constant type with the same methods.
template <class Constant>
ReturnStatus cCalibration200::SetupForAttenuatorCal(Constant& constant, int configuration) {
    // This check has to come first, since the configuration is used further down as an unchecked
    // index into AttenSettings.
    if (!constant.IsValidId(configuration)) return Status::kParameterError;
    const auto s = constant.GetCalibSettings();
    // The switches start as off, except the preamp, which starts from the settings record.
    // MapConfig then receives all four and the set-up uses whatever they hold afterwards.
    bool mfc10dB = false, atten20dB = false, preamp = s.Preamp, meAmp = false;
    (void)constant.MapConfig(ConfigType(configuration), mfc10dB, atten20dB, preamp, meAmp);
    // The 1 dB attenuator is calibrated at one attenuation per configuration, the others at one
    // attenuation for all.
    double attenuation = 0.0;
    // Decided at compile time by whether the settings record has an AttenSettings member. The
    // other branch is discarded, so a record needs only one of the two members for this to
    // compile.
    if constexpr (requires { s.AttenSettings; }) {
        attenuation = s.AttenSettings[static_cast<std::size_t>(configuration)];
    } else {
        attenuation = s.RFAttenuation;
    }
    return SetupHwForCalibration(s.IQBandwidth, s.ADCPoints, mfc10dB, atten20dB, preamp, meAmp, attenuation, s.IFGain,
                                 s.IFAttenuation, false);
}

ReturnStatus cCalibration200::CalRFSP_SetHWConfigurationForRF1dBAttenuatorCal(int configuration) {
    return SetupForAttenuatorCal(_constants->RF1dBAtten(), configuration);
}

ReturnStatus cCalibration200::CalRFSP_SetHWConfigurationForRF10dBAttenuatorCal(int configuration) {
    return SetupForAttenuatorCal(_constants->RF10dBAtten(), configuration);
}

ReturnStatus cCalibration200::CalRFSP_SetHWConfigurationForRF20dBAttenuatorCal(int configuration) {
    return SetupForAttenuatorCal(_constants->RF20dBAtten(), configuration);
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_SetHWConfiguration(bool preamp, bool zeroAttenuation) {
    // Taken by reference because SetPreamp acts on the shared constant. It must run before
    // GetCalibSettings, so that the settings are read with the preamp choice already made.
    RFPathGainNormCalibConstant& c = _constants->RFPathGainNorm();
    (void)c.SetPreamp(preamp);
    const RFPathGainNormCalibConstant::CalibSettings s = c.GetCalibSettings();
    bool mfc10dB = false, atten20dB = false, pre = preamp, meAmp = false;
    (void)c.MapConfig(ConfigType(0), mfc10dB, atten20dB, pre, meAmp);
    // A zeroAttenuation request replaces only the RF attenuation. Bandwidth, point count, switches
    // and IF settings are the same in both cases, which keeps the two measurements comparable.
    return SetupHwForCalibration(s.IQBandwidth, s.ADCPoints, mfc10dB, atten20dB, pre, meAmp,
                                 zeroAttenuation ? 0.0 : s.RFAttenuation, s.IFGain, s.IFAttenuation, false);
}

ReturnStatus cCalibration200::CalIFCR_SetHWConfiguration(int configuration) {
    const IFChanRespCalibConstant::Record r = _constants->IFChanResp().GetCalibSettings(configuration);
    return SetupHwForCalibration(r.IQBandwidth, r.Points, false, false, false, false, r.RFAttenuation, r.IFGain,
                                 r.IFAttenuation, false);
}

ReturnStatus cCalibration200::CalTGFlat_SetHWConfiguration() {
    const TGFlatnessCalibConstant::CalibSettings s = _constants->TGFlatness().GetCalibSettings();
    // Kept until the end and returned as it is: the caller learns how the path set-up went, while
    // the results of the generator steps below are discarded.
    const ReturnStatus status =
        SetupHwForCalibration(s.IQBandwidth, s.ADCPoints, s.PathSwitch1, s.PathSwitch2, s.PathSwitch3, s.PathSwitch4,
                              s.RFAttenuation, s.VGAGain, s.IFAttenuation, false);
    // The generator is set up whatever the path set-up returned.
    bool on = false;
    // A failed read of the enable state is treated like a generator that is off, so the switch-on
    // is then sent as well.
    if (_dataManager.GetTgEnable(&on) != Status::kOk || !on) (void)_dataManager.SetTgEnable(true);
    (void)_dataManager.SetTgFineAttenuatorLevel(0.0);
    (void)_dataManager.SetTgBridgeSelect(kNoBridge);
    // The DAC pointer may be null, in which case the step is skipped and the rest of the set-up
    // still stands.
    if (iDAC* dac = _rf.getTGDAC()) dac->SetDAC(kTgCalDacCode, iDAC::NormalOperation);
    return status;
}

ReturnStatus cCalibration200::CalTGFlat_SetDAC(unsigned short value) {
    // A missing DAC is not an error here; the call then changes nothing and still reports success.
    if (iDAC* dac = _rf.getTGDAC()) dac->SetDAC(value, iDAC::NormalOperation);
    return Status::kOk;
}

ReturnStatus cCalibration200::CalTGFlat_SetOutputPower(int level) {
    if (iLO* lo = _rf.getTGLO()) lo->SetOutputPower(static_cast<double>(level));
    return Status::kOk;
}

ReturnStatus cCalibration200::CalTGFlat_SetAttenuator(int dB) {
    (void)_hw.SetTGAttenuation(static_cast<double>(dB));
    return Status::kOk;
}

// ---- signal levels ----

ReturnStatus cCalibration200::CalLFSP_GetSignalLevel(LFSPCALID id, int configuration, float* level) {
    if (level == nullptr) return Status::kParameterError;
    return _constants->LFPathGain().GetSignalSourceLevel(id, configuration, level);
}

ReturnStatus cCalibration200::CalRFSP_GetSignalLevelForRF1dBAttenuatorCal(int configuration, float* level) {
    if (level == nullptr) return Status::kParameterError;
    return _constants->RF1dBAtten().GetSignalLevelForCal(configuration, level);
}

ReturnStatus cCalibration200::CalRFSP_GetSignalLevelForRF10dBAttenuatorCal(int configuration, float* level) {
    if (level == nullptr) return Status::kParameterError;
    return _constants->RF10dBAtten().GetSignalLevelForCal(configuration, level);
}

ReturnStatus cCalibration200::CalRFSP_GetSignalLevelForRF20dBAttenuatorCal(int configuration, float* level) {
    if (level == nullptr) return Status::kParameterError;
    return _constants->RF20dBAtten().GetSignalLevelForCal(configuration, level);
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_GetSignalLevel(float* level) {
    if (level == nullptr) return Status::kParameterError;
    *level = static_cast<float>(_constants->RFPathGainNorm().GetCalibSettings().SignalLevel);
    return Status::kOk;
}

// ---- general-purpose measurement operations ----

ReturnStatus cCalibration200::CalGP_GetAdcPeakPowerWithCorrection(float* level) {
    if (level == nullptr) return Status::kParameterError;
    // The returned status belongs to the raw measurement, and the path gain is added whatever it
    // says, so callers must check it before using the level. A raw reading of -30 with a total
    // path gain of 12 comes back as -18.
    const ReturnStatus status = CalGP_GetAdcPeakPower(level);
    *level += static_cast<float>(_constants->TotalPathGain());
    return status;
}

ReturnStatus cCalibration200::CalGP_SelectSignalPath(int path) {
    // Only 1 to 3 may be converted to the selection type, so anything else is refused before the
    // hardware is touched.
    if (path < 1 || path > 3) return Status::kParameterError;
    _hw.SetRFLFPathSelection(RFLFPathSelectionType{path});
    return Status::kOk;
}

ReturnStatus cCalibration200::CalLFSP_AdjustLFGainPower(bool preamp, float* level) {
    // The level is both input and output, so the caller must fill it in first. With -10 on entry
    // and a normalisation gain of 20 for this preamp state, it leaves as -30.
    if (level == nullptr) return Status::kParameterError;
    *level -= static_cast<float>(_constants->RFPathGainNorm().Gain_dB(preamp, 0));
    return Status::kOk;
}

// ---- band and frequency tables ----

ReturnStatus cCalibration200::CalGP_GetNumFreqBands(int* count) {
    if (count == nullptr) return Status::kParameterError;
    int rows = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(rows, &table);
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    const double maxCenter = limits != nullptr ? limits->MaxCenterFreq : 0.0;
    // The first band always counts, even without a table or limits. Further rows count while the
    // highest centre frequency lies at least 1 Hz above their start: with a maximum of 8 GHz and
    // starts at 0, 4 and 8 GHz the result is 2. The scan stops at the first row out of reach, so
    // it relies on rows in ascending order.
    int n = 1;
    while (table != nullptr && n < rows && maxCenter >= table[n].StartFreq + 1.0) ++n;
    *count = n;
    return Status::kOk;
}

ReturnStatus cCalibration200::CalGP_GetFreqBandTable(double** table) {
    if (table == nullptr) return Status::kParameterError;
    int rows = 0;
    RfBandDescriptorType* bands = nullptr;
    _hw.GetFreqBandTable(rows, &bands);
    int n = 0;
    (void)CalGP_GetNumFreqBands(&n);
    // The band count is at least 1 even for an empty table, so it is capped by the real number of
    // rows before any row is read.
    n = std::min(n, rows);
    // Success is reported here without writing to the output, so callers should set their pointer
    // to null beforehand.
    if (bands == nullptr || n <= 0) return Status::kOk;
    // Each stop is pulled back 1 Hz so that it does not equal the start of an adjoining band.
    // Bands of 0 to 4 GHz and 4 to 8 GHz give 0, 3999999999, 4000000000 and 8000000000, after the
    // next line restores the last stop.
    double* out = BandEdgePairs(bands, n, 0.0, -1.0);
    out[2 * n - 1] = bands[n - 1].EndFreq;
    *table = out;
    return Status::kOk;
}

ReturnStatus cCalibration200::CalGP_GetUserFreqBandTable(double** table) {
    if (table == nullptr) return Status::kParameterError;
    // Must start as null: the call below can succeed without producing an array, and null is how
    // that is recognised.
    double* out = nullptr;
    (void)CalGP_GetFreqBandTable(&out);
    if (out == nullptr) return Status::kOk;
    // With at least one row the count cannot exceed the rows, so 2n - 1 is the last slot of the
    // array just obtained. For two bands meeting at 4 GHz, slots 1 and 2 become 4000499999 and
    // 4000500000, and slots 0 and 3 are left alone.
    int n = 0;
    (void)CalGP_GetNumFreqBands(&n);
    // Every inner edge moves up by the overlap; the outer edges stay.
    for (int i = 1; n > 1 && i < 2 * n - 1; ++i) out[i] += kUserBandOverlapHz;
    *table = out;
    return Status::kOk;
}

ReturnStatus cCalibration200::CalGP_GetAdjustFreqBandTable(double** table) {
    if (table == nullptr) return Status::kParameterError;
    int rows = 0;
    RfBandDescriptorType* bands = nullptr;
    _hw.GetFreqBandTable(rows, &bands);
    int n = 0;
    (void)CalGP_GetNumFreqBands(&n);
    n = std::min(n, rows);
    if (bands == nullptr || n <= 0) return Status::kOk;
    *table = BandEdgePairs(bands, n, kAdjustBandStartOffsetHz, 0.0);
    return Status::kOk;
}

ReturnStatus cCalibration200::CalRFCR_GetNumRFFreqs(int* count) {
    if (count == nullptr) return Status::kParameterError;
    DSPL::VecReal64 freqs;
    const ReturnStatus status = _constants->RFChanResp().GetRFFreqs(freqs);
    *count = status == Status::kOk ? freqs.GetSize() : 0;
    return status;
}

ReturnStatus cCalibration200::CalRFCR_GetRFFreqs(double** freqs) {
    if (freqs == nullptr) return Status::kParameterError;
    DSPL::VecReal64 v;
    const ReturnStatus status = _constants->RFChanResp().GetRFFreqs(v);
    if (status != Status::kOk) return status;
    const auto n = static_cast<std::size_t>(std::max<DSPL::Int32>(v.GetSize(), 0));
    // At least one element is allocated, so an empty list still gives the caller a valid array to
    // release with delete[].
    auto* out = new double[n > 0 ? n : 1]();
    for (std::size_t i = 0; i < n; ++i) out[i] = v[static_cast<DSPL::Int32>(i)];
    *freqs = out;
    return Status::kOk;
}

// ---- IF channel-response inspection ----

void cCalibration200::GetIFChRespCalDiffMaxToCenter(ChannelCorrectionType type, double* freqOffsetMHz,
                                                    double* levelDiffdB) {
    // Every early return below leaves -1 in whichever outputs were supplied, and a real result
    // overwrites both.
    if (freqOffsetMHz != nullptr) *freqOffsetMHz = -1.0;
    if (levelDiffdB != nullptr) *levelDiffdB = -1.0;
    const auto index = static_cast<std::int32_t>(type);
    if (freqOffsetMHz == nullptr || levelDiffdB == nullptr || (index != 0 && index != 1)) return;
    IFChanRespCalibConstant& c = _constants->IFChanResp();
    if (!c.Valid()) return;
    double centre = 1e9, start = 0.0, step = 0.0, offset = 0.0;
    std::int32_t count = 0;
    float* raw = nullptr;
    bool flag = false;
    // The type is inverted on the way in: 0 asks GetCalibData for 1, and 1 asks for 0.
    const ReturnStatus status = c.GetCalibData(index == 0 ? 1 : 0, &centre, &start, &step, &count, &raw, &offset, &flag);
    // Ownership is taken before the status is looked at, so the buffer is released on the failure
    // path too.
    std::unique_ptr<float[]> levels(raw);
    if (status != Status::kOk || levels == nullptr || count <= 0) return;
    std::int32_t imax = 0, ic = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < count; ++i) {
        // The strict comparison keeps the lowest index when several points share the maximum
        // level.
        if (levels[static_cast<std::size_t>(i)] > levels[static_cast<std::size_t>(imax)]) imax = i;
        // Finds the sample nearest the corrected centre, which need not fall exactly on a grid
        // point. With a start of 980 MHz, a step of 10 MHz, a centre of 1 GHz and no offset, index
        // 2 wins at distance 0.
        const double d = std::fabs(start + i * step - centre - offset) / 1e6;
        if (d < best) {
            best = d;
            ic = i;
        }
    }
    // Both results are relative to the nearest-to-centre sample, not to the ideal centre. In the
    // example above, a maximum at index 4 is reported as 20 MHz.
    const auto offsetMHz = [&](std::int32_t i) { return (start + i * step - centre - offset) / 1e6; };
    *freqOffsetMHz = offsetMHz(imax) - offsetMHz(ic);
    *levelDiffdB = static_cast<double>(levels[static_cast<std::size_t>(imax)]) - levels[static_cast<std::size_t>(ic)];
}

}  // namespace OXV200_API
