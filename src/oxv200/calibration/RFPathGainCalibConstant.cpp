/*
 * Gives the RF path gain in dB for configurations 0 and 1 by interpolating measured points inside
 * the band that suits a frequency, and falls back on nominal gains when that cannot be done. A
 * calibration calls InitFreqData for the grid, SetCalibData for a configuration's gains, then
 * FormatWriteBuffer, which also marks the constant valid; FormatReadBuffer loads the same layout.
 * These methods share the bands, the frequencies and two gain lists, and a gain belongs to the
 * frequency at the same position. MapConfig translates between a configuration and three path
 * switches.
 */
#include "oxv200/calibration/RFPathGainCalibConstant.h"

#include <cmath>
#include <limits>

#include "interfaces/HW.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/Vector.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "oxv100/calibration/CalibBuffer.h"
#include "oxv200/calibration/CalibTables.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// Ten 32-bit integers, of which the last two are written as 0 and not read back.
constexpr std::int32_t kHeaderBytes = 40;
constexpr std::int32_t kDefaultPoints = 1601;
// With 1601 points the default grid runs from 0 to 8 GHz, both ends included.
constexpr double kDefaultStep = 5e6;
// This is 0.5 dB per GHz, so the default gain at 8 GHz is 4 dB below its value at 0 Hz.
constexpr double kDefaultSlope = 5e-10;  // dB per Hz
constexpr double kLowbandAbove = 4e9;

// Guards the indexing of _gains, so it has to be tested before a configuration is used as an
// index.
bool IsCalibrated(ConfigType configuration) { return configuration == 0 || configuration == 1; }
}  // namespace

RFPathGainCalibConstant::RFPathGainCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _description = "RF signal path gain calibration constants";
    _formatVersion = 0;
    SetFlashBinaryFilename(CCBinaryFilename);
    // The through path and the pre-amplifier path at their nominal gains.
    const ComponentsGainStruct gains = _hw.GetDefaultComponentsGain();
    _settings.DefaultGains = {gains.RFPathGain, gains.RFPathGain + gains.PreampGain};
    _settings.IF1PathAGain = gains.IF1PathAGain;
}

void RFPathGainCalibConstant::DefaultData() {
    _bands.clear();
    int count = 0;
    RfBandDescriptorType* table = nullptr;
    _hw.GetFreqBandTable(count, &table);
    bool started = false;
    for (int i = 0; table != nullptr && i < count; ++i) {
        // Leading rows with LFPath set are dropped. Once one row has been kept, later rows are
        // kept whatever their LFPath.
        if (!started && table[i].LFPath != 0) continue;
        RfBandDescriptorType row = table[i];
        // The first kept row is stretched down to 0 Hz, so the range below its own start is
        // covered too.
        if (!started) row.StartFreq = 0.0;
        started = true;
        _bands.push_back(row);
    }
    _frequencies.resize(kDefaultPoints);
    for (std::int32_t i = 0; i < kDefaultPoints; ++i) _frequencies[static_cast<std::size_t>(i)] = kDefaultStep * i;
    for (std::int32_t c = 0; c < kConfigurations; ++c) {
        auto& g = _gains[static_cast<std::size_t>(c)];
        g.resize(_frequencies.size());
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = _settings.DefaultGains[static_cast<std::size_t>(c)] - kDefaultSlope * _frequencies[i];
    }
}

ReturnStatus RFPathGainCalibConstant::InitFreqData(std::int32_t count, double* frequencies) {
    if (count <= 0 || frequencies == nullptr) return Status::kParameterError;
    SetStartTemperature();
    // Fetches the bands. It has to run before the assignment below, because it also overwrites the
    // frequency list with the default grid.
    DefaultData();
    _frequencies.assign(frequencies, frequencies + count);
    for (std::int32_t c = 0; c < kConfigurations; ++c) {
        auto& g = _gains[static_cast<std::size_t>(c)];
        g.resize(_frequencies.size());
        // Both configurations get nominal gains on the new grid, so if just one is measured
        // afterwards, the other still has the length FormatWriteBuffer demands.
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = _settings.DefaultGains[static_cast<std::size_t>(c)] - kDefaultSlope * _frequencies[i];
    }
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::SetCalibData(ConfigType configuration, std::int32_t count, float* gains) {
    // The gains arrive without frequencies and are matched to the grid by position, so the count
    // has to equal the grid's size.
    if (!IsCalibrated(configuration) || count < 1 || gains == nullptr ||
        static_cast<std::size_t>(count) != _frequencies.size()) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    _gains[static_cast<std::size_t>(configuration)].assign(gains, gains + count);
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::GetCalibData(ConfigType configuration, std::int32_t* count, float** gains,
                                                   double** frequencies) {
    if (!IsCalibrated(configuration) || count == nullptr || gains == nullptr || frequencies == nullptr) {
        return Status::kParameterError;
    }
    const auto& g = _gains[static_cast<std::size_t>(configuration)];
    // Cut to the shorter list, so no gain is handed out without its frequency.
    const std::size_t n = std::min(g.size(), _frequencies.size());
    *gains = NewArray<float>(g.data(), n);
    *frequencies = NewArray<double>(_frequencies.data(), n);
    *count = static_cast<std::int32_t>(n);
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::MapConfig(ConfigType configuration, bool& a, bool& b, bool& c) {
    if (configuration == 0) {
        a = b = c = false;
        return Status::kOk;
    }
    if (configuration == 1) {
        double tuned = 0.0;
        // An unknown tuned frequency counts as 0, which leaves c false.
        if (_hw.GetTunedCenterFreq(&tuned) != Status::kOk) tuned = 0.0;
        a = false;
        b = true;
        c = tuned >= kLowbandAbove;
        return Status::kOk;
    }
    return Status::kParameterError;
}

// The way back needs b alone, since the mapping above sets it just for configuration 1.
ConfigType RFPathGainCalibConstant::MapConfig(bool, bool b, bool) { return static_cast<ConfigType>(b ? 1 : 0); }

ReturnStatus RFPathGainCalibConstant::GetSignalSourceLevel(ConfigType configuration, float* level) {
    if (!IsCalibrated(configuration) || level == nullptr) return Status::kParameterError;
    float overload = 0.0f;
    // If the overload level cannot be had, the results are 0 for configuration 0 and -30 for
    // configuration 1, whose nominal gain includes the pre-amplifier.
    if (GetADCOverloadLevel(112e6, overload) != Status::kOk) overload = 0.0f;
    *level = configuration == 0 ? overload : overload - 30.0f;
    return Status::kOk;
}

std::int32_t RFPathGainCalibConstant::GetFreqBandIndex(double frequency) {
    FreqSettingsStruct s;
    if (_hw.GetCenterFreqSettings(frequency, s) != Status::kOk) return -1;
    std::int32_t nearest = -1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < _bands.size(); ++i) {
        const RfBandDescriptorType& b = _bands[i];
        // A band counts only if it has the filter band and LO settings the hardware gives for this
        // frequency; a range that contains the frequency is not enough.
        if (b.FilterBand != s.FilterBand || b.SecondLOSetting != s.SecondLOSetting || b.LO1HighSide != s.LO1HighSide) {
            continue;
        }
        // The end is exclusive. A frequency of 4.0 GHz is outside a band from 3.0 to 4.0 GHz, but
        // its distance to that band is 0, so the band can still be returned as the nearest.
        if (b.StartFreq <= frequency && frequency < b.EndFreq) return static_cast<std::int32_t>(i);
        const double distance = std::min(std::fabs(frequency - b.StartFreq), std::fabs(frequency - b.EndFreq));
        // The strict comparison leaves a tie with the earlier band.
        if (distance < best) {
            best = distance;
            nearest = static_cast<std::int32_t>(i);
        }
    }
    return nearest;
}

bool RFPathGainCalibConstant::GetBandStartEndFreq(double frequency, double& start, double& stop) {
    const std::int32_t i = GetFreqBandIndex(frequency);
    if (i < 0) return false;
    start = _bands[static_cast<std::size_t>(i)].StartFreq;
    stop = _bands[static_cast<std::size_t>(i)].EndFreq;
    return true;
}

double RFPathGainCalibConstant::DefaultGain(ConfigType configuration, double frequency) {
    // Configuration 3 shares the pre-amplifier's nominal gain, although Gain_dB has no measured
    // gains for it and sends it here.
    double gain = _settings.DefaultGains[configuration == 1 || configuration == 3 ? 1 : 0];
    FreqSettingsStruct s;
    if (_hw.GetCenterFreqSettings(frequency, s) == Status::kOk && s.FirstIFPath == 1) {
        // Adds the hardware's nominal figure, not the measured step that SetIF1PathAGain puts in
        // _settings.
        gain += _hw.GetDefaultComponentsGain().IF1PathAGain;
    }
    return gain;
}

double RFPathGainCalibConstant::Gain_dB(ConfigType configuration, double frequency) {
    if (!OkToUse() || !IsCalibrated(configuration)) return DefaultGain(configuration, frequency);
    double start = 0.0, stop = 0.0;
    if (!GetBandStartEndFreq(frequency, start, stop)) return DefaultGain(configuration, frequency);
    const auto& g = _gains[static_cast<std::size_t>(configuration)];
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < _frequencies.size() && i < g.size(); ++i) {
        // Points outside the band are left out, because the gain can jump where the signal path
        // changes and a curve across the edge would smear that jump into the band.
        if (_frequencies[i] >= start && _frequencies[i] <= stop) {
            xs.push_back(_frequencies[i]);
            ys.push_back(g[i]);
        }
    }
    if (xs.empty()) return DefaultGain(configuration, frequency);
    if (xs.size() == 1) {
        // A second point 0.01 Hz higher with the same gain gives the interpolation two distinct
        // points to work on, with no slope between them.
        xs.push_back(xs[0] + 0.01);
        ys.push_back(ys[0]);
    }
    DSPL::VecReal64 x(static_cast<DSPL::Int32>(xs.size())), y(static_cast<DSPL::Int32>(ys.size()));
    for (std::size_t i = 0; i < xs.size(); ++i) {
        x[static_cast<DSPL::Int32>(i)] = xs[i];
        y[static_cast<DSPL::Int32>(i)] = ys[i];
    }
    double out = 0.0;
    try {
        DSPL::CubicHermiteInterpolation interp;
        // An error code and a DSPLException end the same way, with the nominal gain.
        if (interp.InterpolateChecked(out, x, y, frequency) != DSPL::DSPLErrorCode::NoError) {
            return DefaultGain(configuration, frequency);
        }
    } catch (const DSPL::DSPLException&) {
        return DefaultGain(configuration, frequency);
    }
    return out;
}

double RFPathGainCalibConstant::Gain_dB(bool a, bool b, bool c, double frequency) {
    return Gain_dB(MapConfig(a, b, c), frequency);
}

void RFPathGainCalibConstant::SetIF1PathAGain() {
    // The nominal value stands whenever the measured gains yield no step below.
    _settings.IF1PathAGain = _hw.GetDefaultComponentsGain().IF1PathAGain;
    if (!OkToUse()) return;
    const auto& g = _gains[1];
    for (std::size_t i = 1; i < _bands.size(); ++i) {
        const RfBandDescriptorType& before = _bands[i - 1];
        const RfBandDescriptorType& after = _bands[i];
        // Looks for neighbouring bands that differ in FirstIFPath but share the filter band and
        // LO1 side, so that the jump in gain at their edge can be put down to the IF path.
        if (before.FilterBand != after.FilterBand || before.FirstIFPath == after.FirstIFPath ||
            before.LO1HighSide != after.LO1HighSide) {
            continue;
        }
        const double edge = after.StartFreq;
        std::int32_t below = -1, at = -1;
        for (std::size_t k = 0; k < _frequencies.size() && k < g.size(); ++k) {
            // Relies on ascending frequencies: the last point below the edge and the first at or
            // above it are then the two closest to it.
            if (_frequencies[k] < edge) below = static_cast<std::int32_t>(k);
            if (_frequencies[k] >= edge && at < 0) at = static_cast<std::int32_t>(k);
        }
        // The search ends at the first suitable edge even when one side has no points; later edges
        // are not tried.
        if (below < 0 || at < 0) return;
        const double step = g[static_cast<std::size_t>(at)] - g[static_cast<std::size_t>(below)];
        // The sign makes the result the gain of path 1 relative to the other path. Entering path 1
        // from 20 to 23.5 dB gives 3.5; leaving it from 23.5 to 20 dB gives a step of -3.5, which
        // is negated to 3.5.
        _settings.IF1PathAGain = after.FirstIFPath == 1 ? step : -step;
        return;
    }
}

ReturnStatus RFPathGainCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const std::size_t n = _frequencies.size();
    if (_gains[0].size() != n || _gains[1].size() != n) return Status::kMismatchedCalibConstantSize;
    const auto e = static_cast<std::int32_t>(_bands.size());
    const auto f = static_cast<std::int32_t>(n);
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(kHeaderBytes);
    out.Int32(e);
    // The 48 bytes of a band row have to agree with kBandRowBytes, by which the reader steps. With
    // 2 bands and 3 frequencies, the frequencies start at 136 and the gains at 160, and two lists
    // of 12 bytes end the body at 184.
    out.Int32(kHeaderBytes + 48 * e);
    out.Int32(f);
    out.Int32(kHeaderBytes + 48 * e + 8 * f);
    out.Int32(kConfigurations);
    out.Int32(f);
    out.Int32(0);
    out.Int32(0);
    for (const auto& row : _bands) OXV100_API::WriteBandRow(out, row);
    out.Doubles(_frequencies);
    // Gains are doubles in memory but float32 in the body, so a value read back can differ
    // slightly from the one written.
    out.DoublesAsFloats(_gains[0]);
    out.DoublesAsFloats(_gains[1]);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus RFPathGainCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::int32_t bandsAt = 0, e = 0, freqsAt = 0, f = 0, gainsAt = 0, configurations = 0, g = 0;
    // The Fits test comes last here but before e sizes the band vector, so the count is checked
    // against the body first.
    if (version != 0 || !in.Int32At(4, bandsAt) || !in.Int32At(8, e) || !in.Int32At(12, freqsAt) ||
        !in.Int32At(16, f) || !in.Int32At(20, gainsAt) || !in.Int32At(24, configurations) || !in.Int32At(28, g) ||
        configurations != kConfigurations || g != f || !in.Fits(bandsAt, e, OXV100_API::kBandRowBytes)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    std::vector<RfBandDescriptorType> bands(static_cast<std::size_t>(e));
    for (std::int32_t i = 0; i < e; ++i) {
        OXV100_API::ReadBandRow(in, bandsAt + std::int64_t(i) * OXV100_API::kBandRowBytes, bands[static_cast<std::size_t>(i)]);
    }
    std::vector<double> frequencies, gains0, gains1;
    // The gains of configuration 1 follow those of configuration 0 directly, 4 x g bytes further
    // on.
    if (!in.Doubles(freqsAt, f, frequencies) || !in.FloatsAsDoubles(gainsAt, g, gains0) ||
        !in.FloatsAsDoubles(gainsAt + 4 * std::int64_t(g), g, gains1)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // Interpolation and the edge search in SetIF1PathAGain depend on this order, so a complete
    // body with unordered or repeated frequencies is refused with a status of its own.
    if (!StrictlyAscending(frequencies)) return Status::kCalConfigurationInvalid;
    // Files whose pre-amplifier gains were stored 30 dB low are raised on reading.
    if (!gains0.empty() && !gains1.empty() && gains1[0] < gains0[0]) {
        // Only the first points are compared, but the whole list moves: with 2 dB against -8 dB,
        // the -8 becomes 22, while 2 dB against 20 dB changes nothing.
        for (double& v : gains1) v += 30.0;
    }
    // The members are replaced only after the checks above, so a refused body leaves the former
    // bands and gains in place.
    _bands.swap(bands);
    _frequencies.swap(frequencies);
    _gains[0].swap(gains0);
    _gains[1].swap(gains1);
    _valid = true;
    // Has to come last, since it works on the members just swapped in and stops at the nominal
    // value unless OkToUse holds.
    SetIF1PathAGain();
    return Status::kOk;
}

}  // namespace OXV200_API
