// The measurements against the built-in PRBS source: the first-IF normalization (factory and
// alignment), the HDR-path normalization (alignment) and the highband phase (factory). Each
// captures raw ADC samples, mixes them to baseband, sums the PRBS periods coherently, and gives
// the PRBS lines around the centre relative to the centre line.

#include <cmath>
#include <cstdint>
#include <numbers>

#include "interfaces/HardwareLock.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/interp/Spline.h"
#include "dspl/transforms/FT.h"
#include "dspl/utils/DSPUtils.h"
#include "oxv200/calibration/Calibration200.h"
#include "oxv200/calibration/CalibrationScopes200.h"

namespace OXV200_API {

using namespace OXV_API;
using DSPL::Int32;

// What one PRBS capture sets up: the signal path, the capture length, and what runs between the
// set-up and the capture.
struct cCalibration200::PrbsCapture {
    double iqBandwidth = 0.0;
    int adcSamples = 0;
    bool mfc10dB = false;
    bool atten20dB = false;
    bool preamp = false;
    bool meAmp = false;
    double rfAtten = 0.0;
    double ifGain = 0.0;
    double ifAtten = 0.0;
    bool narrowFilter = false;   // HDR: the narrow filter after the set-up
    std::uint32_t settleMs = 0;  // highband: a synchronized pause after the set-up
};

namespace {

constexpr int kAttempts = 6;
constexpr double kMaxIfAtten_dB = 31.0;
constexpr double kOverrangeStep_dB = 3.0;

// The line grid and analysis of one PRBS measurement.
struct PrbsGrid {
    double lineClock = 0.0;  // Hz
    Int32 chips = 0;         // PRBS length N
    Int32 periods = 0;       // P
    Int32 blockLength = 0;   // samples per period: N, or 2N for HDR
    double bandwidth = 0.0;  // analysis bandwidth B
};

// Mixes `samples` by the running phase (increment 2 pi fMix / fs, negated when `negate`), sums
// P consecutive blocks, transforms the sum and keeps L lines each side of bin 0, divided by the
// centre line's magnitude. 302 for a grid the record cannot hold, 3008 for a record without a
// centre line.
ReturnStatus PrbsLines(const DSPL::VecReal32& samples, double fs, double fMix, bool negate, const PrbsGrid& grid,
                       Int32& L, DSPL::VecCplx64& kept) {
    const double df = grid.lineClock / grid.chips;
    const std::int64_t needed = std::int64_t(grid.periods) * grid.blockLength;
    if (!(fs > 0.0) || !(df > 0.0) || grid.periods < 1 || grid.blockLength < 2 || needed > samples.GetSize() ||
        !(grid.bandwidth > 0.0)) {
        return Status::kParameterError;
    }
    const double lines = std::ceil(0.5 * grid.bandwidth / df);
    if (!(lines < 0.5 * grid.blockLength)) return Status::kParameterError;
    L = static_cast<Int32>(lines);

    double increment = 2.0 * std::numbers::pi * fMix / fs;
    if (negate) increment = -increment;
    std::vector<double> re(static_cast<std::size_t>(grid.blockLength), 0.0);
    std::vector<double> im(re.size(), 0.0);
    double phi = 0.0;
    std::size_t k = 0;
    for (std::int64_t n = 0; n < needed; ++n) {
        const double x = samples[static_cast<Int32>(n)];
        re[k] += x * std::cos(phi);
        im[k] += x * std::sin(phi);
        phi += increment;
        if (++k == re.size()) k = 0;
    }
    DSPL::VecCplx64 block(grid.blockLength), spectrum;
    for (Int32 i = 0; i < grid.blockLength; ++i) {
        block[i].re = re[static_cast<std::size_t>(i)];
        block[i].im = im[static_cast<std::size_t>(i)];
    }
    DSPL::FT ft;
    ft.Forward(spectrum, block);

    kept.Resize(2 * L + 1);
    for (Int32 i = 0; i <= L; ++i) kept[L + i] = spectrum[i];
    for (Int32 i = 0; i < L; ++i) kept[i] = spectrum[grid.blockLength - L + i];
    const double centre = std::hypot(kept[L].re, kept[L].im);
    if (!(centre > 0.0) || !std::isfinite(centre)) return Status::kDsplError;
    for (Int32 i = 0; i < kept.GetSize(); ++i) {
        kept[i].re /= centre;
        kept[i].im /= centre;
    }
    return Status::kOk;
}

DSPL::VecReal32 Narrow(const DSPL::VecReal64& in) {
    DSPL::VecReal32 out(in.GetSize());
    for (Int32 i = 0; i < in.GetSize(); ++i) out[i] = static_cast<float>(in[i]);
    return out;
}

// The kept lines of a captured PRBS record as frequencies (relative to the line grid through
// `lineRef`), levels in dB and phases, mirrored when LO1 is on the high side.
ReturnStatus MeasuredLines(const DSPL::VecReal32& samples, double fs, double offset, bool lo1HighSide,
                           const PrbsGrid& grid, double lineRef, DSPL::VecReal64& frequencies,
                           DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases) {
    if (grid.chips < 1) return Status::kParameterError;
    const double df = grid.lineClock / grid.chips;
    const double u = df * std::ceil(lineRef / df) - lineRef;
    Int32 L = 0;
    DSPL::VecCplx64 kept;
    try {
        const ReturnStatus status = PrbsLines(samples, fs, 0.25 * fs + u - offset, lo1HighSide, grid, L, kept);
        if (status != Status::kOk) return status;
        frequencies.Resize(kept.GetSize());
        for (Int32 i = 0; i < kept.GetSize(); ++i) frequencies[i] = -L * df + i * df + (lo1HighSide ? -u : u);
        DSPL::VecReal64 mag, phase;
        DSPL::DSPUtils::MagdB(mag, kept);
        DSPL::DSPUtils::Phase(phase, kept);
        magnitudes = Narrow(mag);
        phases = Narrow(phase);
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }
    return Status::kOk;
}

}  // namespace

ReturnStatus cCalibration200::CapturePrbs(double centre, PrbsCapture& capture, DSPL::VecReal32& samples,
                                          double& offset, bool& lo1HighSide) {
    ReturnStatus status = Status::kErrorADCOverrange;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        (void)_dataManager.SetCenterFreq(centre, false, -1.0);
        status = SetupHwForCalibration(capture.iqBandwidth, capture.adcSamples, capture.mfc10dB, capture.atten20dB,
                                       capture.preamp, capture.meAmp, capture.rfAtten, capture.ifGain,
                                       capture.ifAtten, false);
        if (status != Status::kOk) return status;
        if (capture.narrowFilter) {
            const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
            _hw.SetNarrowFilterSelect(true);
        }
        if (capture.settleMs != 0) _rf.SynchronizedSleep(capture.settleMs);
        if (const FreqSettingsStruct* fs = _hw.GetFreqSettings()) {
            offset = fs->TunedCenterFreq - fs->CenterFreq;
            lo1HighSide = fs->LO1HighSide != 0;
        }
        const std::int32_t points = _adcPoints;
        _adcPoints = capture.adcSamples;
        status = CalGP_AcquireADcData(samples);
        _adcPoints = points;
        if (status != Status::kErrorADCOverrange) return status;
        if (capture.ifAtten + kOverrangeStep_dB > kMaxIfAtten_dB) {
            capture.ifAtten = kMaxIfAtten_dB;
            capture.rfAtten += kOverrangeStep_dB;
        } else {
            capture.ifAtten += kOverrangeStep_dB;
        }
    }
    return status;
}

// ---- first-IF normalization and highband phase ----

ReturnStatus cCalibration200::CalPRBSNorm200_Measure(double centre, DSPL::VecReal64& frequencies,
                                                     DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases,
                                                     bool& lo1HighSide) {
    BypassRefLevelScope bypass(_dataManager);
    const PRBSNormCalibConstant::CalibSettings s = _constants->PRBSNorm().GetCalibSettings();
    double fs = 0.0;
    ReturnStatus status = _dataManager.GetAdcSamplingFreq(fs);
    if (status != Status::kOk) return status;

    PrbsCapture capture;
    capture.iqBandwidth = s.IQBandwidth;
    capture.adcSamples = s.ADCSamples;
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    if (static_cast<std::uint32_t>(s.LevelSelector) > 1 && limits != nullptr && limits->BoardVersion > 9) {
        capture.ifGain = 20.0;
        capture.ifAtten = 10.0;
        capture.rfAtten = 10.0;
        capture.atten20dB = true;
    } else {
        capture.ifGain = 12.0;
        capture.ifAtten = 24.0;
        capture.rfAtten = 15.0;
    }
    DSPL::VecReal32 samples;
    double offset = 0.0;
    status = CapturePrbs(centre, capture, samples, offset, lo1HighSide);
    if (status != Status::kOk) return status;

    return MeasuredLines(samples, fs, offset, lo1HighSide,
                         PrbsGrid{s.LineClock, s.PRBSLength, s.Periods, s.PRBSLength, s.AnalysisBandwidth}, centre,
                         frequencies, magnitudes, phases);
}

ReturnStatus cCalibration200::CalHighPhase200_Measure(double centre, DSPL::VecReal64& frequencies,
                                                      DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases,
                                                      bool& lo1HighSide) {
    BypassRefLevelScope bypass(_dataManager);
    const HighPhaseCalibConstant::CalibSettings s = _constants->HighPhase().GetCalibSettings();
    double fs = 0.0;
    ReturnStatus status = _dataManager.GetAdcSamplingFreq(fs);
    if (status != Status::kOk) return status;

    PrbsCapture capture;
    capture.iqBandwidth = s.IQBandwidth;
    capture.adcSamples = s.ADCSamples;
    capture.rfAtten = 10.0;
    capture.settleMs = 3000;
    const HwLimitsStruct* limits = _hw.GetHwLimits();
    const bool board10 = limits != nullptr && limits->BoardVersion > 9;
    capture.ifGain = board10 ? 20.0 : 12.0;
    capture.ifAtten = board10 ? 17.0 : 20.0;
    DSPL::VecReal32 samples;
    double offset = 0.0;
    status = CapturePrbs(centre, capture, samples, offset, lo1HighSide);
    if (status != Status::kOk) return status;

    return MeasuredLines(samples, fs, offset, lo1HighSide,
                         PrbsGrid{s.LineClock, s.PRBSLength, s.Periods, s.PRBSLength, s.AnalysisBandwidth},
                         s.LineOffsetFreq, frequencies, magnitudes, phases);
}

namespace {

// The PRBS and highband-phase constants store one measured line set the same way: the source
// switched in for the measurement only, nothing stored when it fails.
template <class Constant, class Configure, class Measure>
ReturnStatus CalibrateLines(Constant& constant, NORMSRCCFG source, Configure configure, Measure measure) {
    const typename Constant::CalibSettings s = constant.GetCalibSettings();
    constant.SetCalibSize(1, s.Points);
    (void)configure(source);
    DSPL::VecReal64 frequencies;
    DSPL::VecReal32 magnitudes, phases;
    bool lo1HighSide = false;
    const ReturnStatus status = measure(s.CenterFreq, frequencies, magnitudes, phases, lo1HighSide);
    (void)configure(NORMSRCCFG(0));
    // A failed measurement has no grid to store.
    if (status != Status::kOk) return status;
    if (frequencies.GetSize() < 2) return Status::kParameterError;
    return constant.SetCalibData(0, magnitudes, phases, s.CenterFreq, frequencies[0], frequencies[1] - frequencies[0],
                                 0.0, lo1HighSide);
}

}  // namespace

ReturnStatus cCalibration200::CalPRBSNorm200_Calibrate() {
    return CalibrateLines(
        _constants->PRBSNorm(), NORMSRCCFG(3), [this](NORMSRCCFG c) { return ConfigureNormSource(c); },
        [this](double centre, DSPL::VecReal64& f, DSPL::VecReal32& m, DSPL::VecReal32& p, bool& high) {
            return CalPRBSNorm200_Measure(centre, f, m, p, high);
        });
}

ReturnStatus cCalibration200::CalHighPhase200_Calibrate() {
    return CalibrateLines(
        _constants->HighPhase(), NORMSRCCFG(4), [this](NORMSRCCFG c) { return ConfigureNormSource(c); },
        [this](double centre, DSPL::VecReal64& f, DSPL::VecReal32& m, DSPL::VecReal32& p, bool& high) {
            return CalHighPhase200_Measure(centre, f, m, p, high);
        });
}

ReturnStatus cCalibration200::CalPRBSNorm200_Normalize() {
    PRBSNormCalibConstant& constant = _constants->PRBSNorm();
    if (!constant.OkToUse()) return Status::kOk;
    const double centre = constant.GetCalibSettings().CenterFreq;
    (void)ConfigureNormSource(NORMSRCCFG(3));
    DSPL::VecReal64 frequencies;
    DSPL::VecReal32 magnitudes, phases;
    bool lo1HighSide = false;
    const ReturnStatus measured = CalPRBSNorm200_Measure(centre, frequencies, magnitudes, phases, lo1HighSide);
    (void)ConfigureNormSource(NORMSRCCFG(0));
    // A failed measurement keeps the previous normalization and its flags.
    if (measured != Status::kOk) return measured;
    // The normalisation and the correction engines are read inside tuning sequences.
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    const ReturnStatus status = _ifNorm[0]->SetNormSourceDifference(frequencies, magnitudes, phases, centre);
    if (status != Status::kOk) return status;
    for (int i = 0; i < 2; ++i) {
        _engines[static_cast<std::size_t>(i)]->UpdateNormData();
        _engines[static_cast<std::size_t>(i)]->SetChannelResponseNormAvailable(true);
    }
    return Status::kOk;
}

// ---- HDR path ----

ReturnStatus cCalibration200::NormHDR_PRBS200_Measure(double centre, DSPL::VecReal64& frequencies,
                                                      DSPL::VecReal64& magnitudes, DSPL::VecReal64& phases) {
    BypassRefLevelScope bypass(_dataManager);
    struct NarrowFilterOff {
        cHW& hw;
        OXV_API::DataManagerBase& dm;
        ~NarrowFilterOff() {
            const auto hardware = OXV_API::HoldHardwareOf(dm);
            hw.SetNarrowFilterSelect(false);
        }
    } narrowOff{_hw, _dataManager};
    const HDRNormConstant::NormSettings s = _constants->HDRNorm().GetNormSettings();
    double fs = 0.0;
    ReturnStatus status = _dataManager.GetAdcSamplingFreq(fs);
    if (status != Status::kOk) return status;

    PrbsCapture capture;
    capture.iqBandwidth = s.IQBandwidth;
    capture.adcSamples = s.ADCSamples;
    capture.mfc10dB = s.PathSwitch1;
    capture.atten20dB = s.PathSwitch2;
    capture.preamp = s.PathSwitch3;
    capture.meAmp = s.PathSwitch4;
    capture.rfAtten = s.RFAttenuation;
    capture.ifGain = s.IFGain;
    capture.ifAtten = s.IFAttenuation;
    capture.narrowFilter = true;
    DSPL::VecReal32 samples;
    double offset = 0.0;
    bool lo1HighSide = false;
    status = CapturePrbs(centre, capture, samples, offset, lo1HighSide);
    if (status != Status::kOk) return status;

    if (s.PRBSLength < 1) return Status::kParameterError;
    const PrbsGrid grid{s.LineClock, s.PRBSLength, s.Periods, 2 * s.PRBSLength, s.AnalysisBandwidth};
    const double df = grid.lineClock / grid.chips;
    const double firstLine = df * std::ceil(centre / df);
    const double u = firstLine - centre;
    Int32 L = 0;
    DSPL::VecCplx64 kept;
    try {
        status = PrbsLines(samples, fs, 0.25 * fs + u - offset, true, grid, L, kept);
        if (status != Status::kOk) return status;
        const Int32 count = kept.GetSize();
        DSPL::VecReal64 lineFreqs(count);
        for (Int32 i = 0; i < count; ++i) lineFreqs[i] = -L * df + i * df + u;

        // The response relative to the ideal spectrum of the HDR source, whose grid starts at the
        // first line at or above the centre.
        DSPL::VecReal64 idealFreqs, idealMag, idealPhase;
        _hdrNorm->GetIdealRef(idealFreqs, idealMag, idealPhase);
        const Int32 idealCount = idealFreqs.GetSize();
        if (idealCount < 2 || idealMag.GetSize() != idealCount || idealPhase.GetSize() != idealCount) {
            return Status::kParameterError;
        }
        Int32 z = -1;
        for (Int32 i = 0; i < idealCount; ++i) {
            idealFreqs[i] -= firstLine;
            if (z < 0 && idealFreqs[i] >= 0.0) z = i;
        }
        // The ideal table must cover every measured line.
        if (z < L || z + L >= idealCount) return Status::kParameterError;
        DSPL::VecReal64 interpolated;
        DSPL::Spline spline;
        if (spline.Interpolate(interpolated, idealFreqs, idealMag, lineFreqs) != DSPL::DSPLErrorCode::NoError) {
            return Status::kDsplError;
        }
        DSPL::VecReal64 mag, phase;
        DSPL::DSPUtils::MagdB(mag, kept);
        DSPL::DSPUtils::Phase(phase, kept);
        DSPL::VecReal64 magDiff(count), phaseDiff(count);
        for (Int32 i = 0; i < count; ++i) {
            magDiff[i] = mag[i] - interpolated[i];
            phaseDiff[i] = phase[i] - idealPhase[z - L + i];
        }
        RemoveLinearFitFromPhase(phaseDiff, true);
        DSPL::DSPUtils::MovingAverage(magnitudes, magDiff, 9);
        DSPL::DSPUtils::MovingAverage(phases, phaseDiff, 9);
        frequencies = lineFreqs;
    } catch (const DSPL::DSPLException&) {
        return Status::kDsplError;
    }
    return Status::kOk;
}

ReturnStatus cCalibration200::NormHDR_PRBS200_Run() {
    const double centre = _constants->HDRNorm().GetNormSettings().CenterFreq;
    (void)ConfigureNormSource(NORMSRCCFG(5));
    DSPL::VecReal64 frequencies, magnitudes, phases;
    const ReturnStatus measured = NormHDR_PRBS200_Measure(centre, frequencies, magnitudes, phases);
    (void)ConfigureNormSource(NORMSRCCFG(0));
    // A failed measurement keeps the previous HDR data and leaves HDR correction as it was.
    if (measured != Status::kOk) return measured;
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    const ReturnStatus status = _hdrNorm->SetNormData(frequencies, magnitudes, phases);
    ChannelCorrection& hdr = *_engines[4];
    hdr.UpdateHDRNormData();
    hdr.EnableHDRChannelResponseCorrection(true);
    hdr.EnableChannelResponseCorrection(true);
    return status;
}

}  // namespace OXV200_API
