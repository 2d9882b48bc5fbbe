/*
 * Answers the RF path gain for a switch configuration and frequency, from calibrated gains or from
 * nominal ones. FormatReadBuffer or DefaultData fills the band rows, the frequency list and one
 * gain array per configuration. Gain_dB then runs GetFreqBandIndex to pick a few points within the
 * band of the frequency and InterpolateGain to fit them; if a step fails it returns DefaultGain.
 * Initialize fills the settings record that DefaultGain reads, so it has to run before. New
 * measurements enter through InitFreqData and SetCalibData and leave through FormatWriteBuffer.
 */
#include "oxv100/calibration/RFPathGainCalibConstant.h"

#include <algorithm>
#include <cmath>

#include "interfaces/HW.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "oxv100/calibration/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
constexpr std::int32_t kHeaderBytes = 40;
}  // namespace

RFPathGainCalibConstant::RFPathGainCalibConstant(cHW& hw, cUSBControlBase& usb) : CalibConstantBase(hw, usb) {
    _blockId = 5;
    _supportedVersion = 1;
    _name = "RF signal path gain calibration constants";
}

void RFPathGainCalibConstant::Initialize() {
    const ComponentsGainStruct g = _hw.GetDefaultComponentsGain();
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    // A nonzero DefaultTable lowers the source levels by 6. With a MEAmpGain of 12 that
    // configuration then gets trunc(-25 - 6 - 12) = -43.
    const double x = limits != nullptr && limits->DefaultTable != 0 ? 6.0 : 0.0;
    _settingsRecord.signalLevels = {std::trunc(-25.0 - x - g.TwentyDbAttenGain), -25.0 - x,
                                    std::trunc(-25.0 - x - g.MEAmpGain),
                                    std::trunc(-25.0 - x - g.MEAmpGain - g.PreampGain)};
    _settingsRecord.defaultGains = {g.RFPathGain + g.TwentyDbAttenGain, g.RFPathGain, g.RFPathGain + g.MEAmpGain,
                                    g.RFPathGain + g.MEAmpGain + g.PreampGain};
    _if1PathAGain = g.IF1PathAGain;
}

ReturnStatus RFPathGainCalibConstant::InitFreqData(std::int32_t count, double* freqs) {
    if (count <= 0 || freqs == nullptr) return Status::kParameterError;
    _freqs.assign(freqs, freqs + count);
    return Status::kOk;
}

// The count is not compared with the frequency list here; FormatWriteBuffer refuses unequal
// lengths and InterpolateGain stays within the shorter one.
ReturnStatus RFPathGainCalibConstant::SetCalibData(ConfigType config, std::int32_t count, float* gains) {
    if (!IsValidConfig(config) || count <= 0 || gains == nullptr) return Status::kParameterError;
    _gains[static_cast<std::size_t>(config)].assign(gains, gains + count);
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::GetCalibData(ConfigType config, std::int32_t* count, float** gains,
                                                   double** freqs) {
    if (!IsValidConfig(config) || count == nullptr || gains == nullptr) return Status::kParameterError;
    if (freqs != nullptr) *freqs = NewArray<double>(_freqs);
    const auto& g = _gains[static_cast<std::size_t>(config)];
    *gains = NewArray<float>(g);
    *count = static_cast<std::int32_t>(g.size());
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::GetSignalSourceLevel(ConfigType config, float* level) {
    if (!IsValidConfig(config) || level == nullptr) return Status::kParameterError;
    *level = static_cast<float>(_settingsRecord.signalLevels[static_cast<std::size_t>(config)]);
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::MapConfig(ConfigType config, bool& inputAtten, bool& preamp, bool& meAmp) {
    switch (config) {
        case kConfigInputAtten: inputAtten = true, preamp = false, meAmp = false; return Status::kOk;
        case kConfigThrough: inputAtten = false, preamp = false, meAmp = false; return Status::kOk;
        case kConfigMEAmp: inputAtten = false, preamp = false, meAmp = true; return Status::kOk;
        case kConfigPreampMEAmp: inputAtten = false, preamp = true, meAmp = true; return Status::kOk;
        default: return Status::kParameterError;
    }
}

// Inverse of the overload above. The attenuator together with an amplifier, or the preamp without
// meAmp, has no configuration and gives kConfigNone.
ConfigType RFPathGainCalibConstant::MapConfig(bool inputAtten, bool preamp, bool meAmp) {
    if (inputAtten && !meAmp && !preamp) return kConfigInputAtten;
    if (!inputAtten && !preamp && !meAmp) return kConfigThrough;
    if (!inputAtten && meAmp) return preamp ? kConfigPreampMEAmp : kConfigMEAmp;
    return kConfigNone;
}

double RFPathGainCalibConstant::DefaultGain(ConfigType config, double freq) {
    // A switch combination outside the table gets the through configuration's gain.
    const std::size_t index = static_cast<std::size_t>(IsValidConfig(config) ? config : kConfigThrough);
    double gain = _settingsRecord.defaultGains[index];
    FreqSettingsStruct fs;
    // IF1PathAGain applies to first-IF path 0 alone; if the frequency settings cannot be had, the
    // gain is returned without it.
    if (_hw.GetCenterFreqSettings(freq, fs) == Status::kOk && fs.FirstIFPath == 0) {
        gain += _hw.GetDefaultComponentsGain().IF1PathAGain;
    }
    return gain;
}

double RFPathGainCalibConstant::DefaultGain(bool inputAtten, bool preamp, bool meAmp, double freq) {
    return DefaultGain(MapConfig(inputAtten, preamp, meAmp), freq);
}

double RFPathGainCalibConstant::Gain_dB(bool inputAtten, bool preamp, bool meAmp, double freq) {
    return Gain_dB(MapConfig(inputAtten, preamp, meAmp), freq);
}

// Index of the last frequency at or below freq, or 0 when there is none. With 0, 5, 10 and 15 MHz,
// 12 MHz gives 2.
std::int32_t RFPathGainCalibConstant::GetFreqIndex(double freq) const {
    const auto n = static_cast<std::int32_t>(_freqs.size());
    if (n <= 1 || freq < _freqs[1]) return 0;
    std::int32_t i = n - 1;
    while (i > 0 && !(_freqs[static_cast<std::size_t>(i)] <= freq)) --i;
    return i;
}

// Finds the calibrated band that freq belongs to. _bands comes from the calibration data while the
// settings come from the hardware object, so the two may place a band edge differently; then the
// matching row with the nearest edge is taken, and the first row if none matches.
bool RFPathGainCalibConstant::GetBandStartEndFreq(double freq, double& start, double& stop) {
    start = stop = 0.0;
    if (_bands.empty()) return true;
    FreqSettingsStruct fs;
    _hw.GetCenterFreqSettings(freq, fs);
    const RfBandDescriptorType* nearest = nullptr;
    double nearestDistance = 0.0;
    for (const RfBandDescriptorType& row : _bands) {
        if (row.FilterBand != fs.FilterBand || row.FirstIFPath != fs.FirstIFPath || row.LO1HighSide != fs.LO1HighSide) {
            continue;
        }
        if (row.StartFreq <= freq && freq < row.EndFreq) {
            start = row.StartFreq;
            stop = row.EndFreq;
            return true;
        }
        const double d = std::min(std::fabs(freq - row.StartFreq), std::fabs(freq - row.EndFreq));
        if (nearest == nullptr || d < nearestDistance) {
            nearest = &row;
            nearestDistance = d;
        }
    }
    if (nearest == nullptr) nearest = &_bands.front();
    start = nearest->StartFreq;
    stop = nearest->EndFreq;
    return true;
}

// Chooses the points for the interpolation without crossing the band edges, where the gain may
// jump because the path switches. With points every 5 MHz from 0, a band of 10 to 30 MHz and freq
// 17 MHz, the band holds indices 2 to 5, k is 3, and the window k - 1 to k + 2 is 2 to 5. At 27
// MHz k is 5 and the window shrinks to 4 to 5.
bool RFPathGainCalibConstant::GetFreqBandIndex(double freq, std::int32_t& first, std::int32_t& last) {
    const auto n = static_cast<std::int32_t>(_freqs.size());
    const std::int32_t k = GetFreqIndex(freq);
    double start = 0.0, stop = 0.0;
    if (!GetBandStartEndFreq(freq, start, stop)) return false;
    if (n < 2) {
        first = 0;
    } else {
        first = n - 1;
        for (std::int32_t i = 1; i < n; ++i) {
            if (_freqs[static_cast<std::size_t>(i)] >= start) {
                first = i;
                break;
            }
        }
    }
    // j becomes the index of the first point at or above stop. When point first already lies
    // there, last ends up below first, which InterpolateGain rejects.
    std::int32_t j = n;
    for (std::int32_t i = first; i < n; ++i) {
        if (_freqs[static_cast<std::size_t>(i)] >= stop) {
            j = i;
            break;
        }
    }
    last = j - 1;
    if (start <= freq && freq < stop) {
        first = std::max(first, k - 1);
        last = std::min(last, k + 2);
    } else if (freq < start) {
        // A frequency outside the band is served by at most two points, those nearest to that
        // edge.
        last = std::min(last, first + 1);
    } else {
        first = std::max(first, last - 1);
    }
    return true;
}

bool RFPathGainCalibConstant::InterpolateGain(DSPL::VecReal64& x, DSPL::VecReal64& y, double freq, double& gain) {
    DSPL::CubicHermiteInterpolation interp;
    double result = 0.0;
    if (interp.InterpolateChecked(result, x, y, freq) != DSPL::DSPLErrorCode::NoError) return false;
    gain = result;
    return true;
}

bool RFPathGainCalibConstant::InterpolateGain(std::int32_t first, std::int32_t last, ConfigType config, double freq,
                                              double& gain) const {
    const auto& g = _gains[static_cast<std::size_t>(config)];
    const auto n = static_cast<std::int32_t>(std::min(g.size(), _freqs.size()));
    // A band without calibration points, or a window outside the tables, is not usable.
    if (first < 0 || last < first || last >= n) return false;
    const std::int32_t count = first == last ? 2 : last - first + 1;
    DSPL::VecReal64 x(count), y(count);
    // A single point is doubled 0.01 higher with the same gain, which gives the interpolation two
    // ascending points and a flat line.
    if (first == last) {
        x[0] = _freqs[static_cast<std::size_t>(first)];
        x[1] = x[0] + 0.01;
        y[0] = y[1] = g[static_cast<std::size_t>(first)];
    } else {
        for (std::int32_t i = first; i <= last; ++i) {
            x[i - first] = _freqs[static_cast<std::size_t>(i)];
            y[i - first] = g[static_cast<std::size_t>(i)];
        }
    }
    return InterpolateGain(x, y, freq, gain);
}

double RFPathGainCalibConstant::Gain_dB(ConfigType config, double freq) {
    std::int32_t first = 0, last = 0;
    double gain = 0.0;
    if (!OkToUse() || !IsValidConfig(config) || !GetFreqBandIndex(freq, first, last) ||
        !InterpolateGain(first, last, config, freq, gain)) {
        return DefaultGain(config, freq);
    }
    return gain;
}

// Index of the row where the first-IF path changes within one filter band, or -1. With the filter
// band equal on both sides, a gain step there can be put down to the path.
std::int32_t RFPathGainCalibConstant::FindFreqBandSwitchIF1Path() const {
    const auto n = static_cast<std::int32_t>(_bands.size());
    if (n < 2) return -1;
    for (std::int32_t i = 1; i < n; ++i) {
        const auto& a = _bands[static_cast<std::size_t>(i - 1)];
        const auto& b = _bands[static_cast<std::size_t>(i)];
        if (a.FilterBand == b.FilterBand && a.FirstIFPath != b.FirstIFPath) return i;
    }
    return -1;
}

// Derives the gain difference of the two paths from the calibrated step at the switch, reading
// just below the border and on it. Without usable data or such a switch the nominal value is
// taken.
void RFPathGainCalibConstant::SetIF1PathAGain() {
    const std::int32_t i = FindFreqBandSwitchIF1Path();
    if (!OkToUse() || i < 0) {
        _if1PathAGain = _hw.GetDefaultComponentsGain().IF1PathAGain;
        return;
    }
    const RfBandDescriptorType& row = _bands[static_cast<std::size_t>(i)];
    const double s = row.StartFreq;
    const double below = Gain_dB(kConfigThrough, s - 10.0);
    const double at = Gain_dB(kConfigThrough, s);
    // Signed as path 0 minus the other path. If path 0 lies below the border with 12.4 dB and the
    // upper path reads 11.9 dB, the result is 0.5.
    _if1PathAGain = row.FirstIFPath != 0 ? below - at : at - below;
}

void RFPathGainCalibConstant::DefaultData() {
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(count, &table);
    bool first = true;
    for (int i = 0; i < count && table != nullptr; ++i) {
        // Leading LF rows are skipped and the first remaining row is stretched down to 0, so that
        // it also covers the frequencies below it. FormatWriteBuffer applies the same rule.
        if (first && table[i].LFPath != 0) continue;
        RfBandDescriptorType row = table[i];
        if (first) row.StartFreq = 0.0;
        first = false;
        _bands.push_back(row);
    }
    constexpr std::int32_t kPoints = 1601;
    _freqs.resize(kPoints);
    for (std::int32_t i = 0; i < kPoints; ++i) _freqs[static_cast<std::size_t>(i)] = 5e6 * i;
    for (std::int32_t c = 0; c < kNumConfigs; ++c) {
        auto& g = _gains[static_cast<std::size_t>(c)];
        g.resize(kPoints);
        for (std::int32_t i = 0; i < kPoints; ++i) {
            const double f = _freqs[static_cast<std::size_t>(i)];
            // The slope takes off 0.5 dB per GHz, so 1 dB at 2 GHz and 4 dB at 8 GHz, the last
            // point.
            g[static_cast<std::size_t>(i)] = DefaultGain(static_cast<ConfigType>(c), f) - 5e-10 * f;
        }
    }
    _valid = true;
}

ReturnStatus RFPathGainCalibConstant::FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) {
    const auto f = static_cast<std::int32_t>(_freqs.size());
    for (const auto& g : _gains) {
        if (static_cast<std::int32_t>(g.size()) != f) return Status::kMismatchedCalibConstantSize;
    }
    if (f < 1) return Status::kMismatchedCalibConstantSize;
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    // The rows come from the hardware object's band table, not from _bands, so a block carries the
    // bands in force when it is written.
    _hw.GetFreqBandTable(count, &table);
    std::vector<RfBandDescriptorType> rows;
    for (int i = 0; i < count && table != nullptr; ++i) {
        if (rows.empty() && table[i].LFPath != 0) continue;
        rows.push_back(table[i]);
    }
    if (!rows.empty()) rows.front().StartFreq = 0.0;
    const auto b = static_cast<std::int32_t>(rows.size());
    CalibBufferWriter out;
    out.Int32(_supportedVersion);
    out.Int32(kHeaderBytes);
    out.Int32(b);
    out.Int32(kHeaderBytes + kBandRow100Bytes * b);
    out.Int32(f);
    out.Int32(kHeaderBytes + kBandRow100Bytes * b + 8 * f);
    out.Int32(kNumConfigs);
    out.Int32(f);
    out.Int32(0);
    out.Int32(0);
    for (const auto& row : rows) WriteBandRow100(out, row);
    out.Doubles(_freqs);
    for (const auto& g : _gains) out.DoublesAsFloats(g);
    return out.Release(buffer, length) ? Status::kOk : Status::kMemoryAllocation;
}

ReturnStatus RFPathGainCalibConstant::FormatReadBuffer(unsigned char* buffer, std::int32_t length) {
    const CalibBufferReader in(buffer, length);
    std::int32_t version = 0, configs = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _versionRead = version;
    _nvHeaderVer0 = version == 0;
    if ((version != 0 && version != 1) || !in.Int32At(24, configs) || configs != kNumConfigs) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // An unknown version or configuration count returns before this line and keeps the previous
    // constant; a later failure leaves it invalid.
    _valid = false;
    std::int32_t bandsOffset = 0, b = 0, freqsOffset = 0, f = 0, gainsOffset = 0, points = 0;
    bool ok = in.Int32At(4, bandsOffset) && in.Int32At(8, b) && in.Int32At(12, freqsOffset) && in.Int32At(16, f) &&
              in.Int32At(20, gainsOffset) && in.Int32At(28, points);
    // Every configuration holds one gain per frequency.
    ok = ok && b >= 0 && f >= 1 && points == f && in.Fits(bandsOffset, b, kBandRow100Bytes);
    // The vector is sized after the row count has passed Fits, so a corrupt count cannot ask for a
    // huge array.
    std::vector<RfBandDescriptorType> bands(ok ? static_cast<std::size_t>(b) : 0);
    for (std::int32_t i = 0; ok && i < b; ++i) {
        ok = ReadBandRow100(in, bandsOffset + static_cast<std::int64_t>(i) * kBandRow100Bytes, bands[static_cast<std::size_t>(i)]);
    }
    std::vector<double> freqs;
    std::array<std::vector<double>, kNumConfigs> gains;
    ok = ok && in.Doubles(freqsOffset, f, freqs);
    for (std::int32_t c = 0; ok && c < kNumConfigs; ++c) {
        // With f = 100 the array of configuration c starts 400 * c bytes after gainsOffset; the
        // 64-bit product cannot overflow on a large count.
        ok = in.FloatsAsDoubles(gainsOffset + static_cast<std::int64_t>(c) * 4 * f, f, gains[static_cast<std::size_t>(c)]);
    }
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    _bands.swap(bands);
    _freqs.swap(freqs);
    _gains.swap(gains);
    // Must precede SetIF1PathAGain, which asks OkToUse and reads the gains just swapped in.
    _valid = true;
    SetIF1PathAGain();
    return Status::kOk;
}

}  // namespace OXV100_API
