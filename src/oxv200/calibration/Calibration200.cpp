/*
 * Feeds stored calibration constants into a set of channel correction engines and picks and
 * configures the engine for each run. The constructor builds the constants and engines and loads
 * what is valid; initialize then restores the cached normalization and passes it on to the
 * engines. Before a run, SetupBeforeRun selects an engine from the hardware's frequency settings,
 * or takes the streaming engine, and gives it offset, flip, configuration and band edges. The
 * selected engine stays in _current between calls. The loaders copy arrays handed out by the
 * constants into DSPL vectors before passing them to an engine.
 */
#include "oxv200/calibration/Calibration200.h"

#include <memory>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/Matrix.h"

namespace OXV200_API {

using namespace OXV_API;
using DSPL::Int32;
using DSPL::VecReal32;
using DSPL::VecReal64;

namespace {

// Whether the warm-up sweep was last switched on; outlives the calibration object.
std::atomic<bool> bCalWarmup{false};

// These values double as positions in _engines, and SelectChannelCorrectionDsp and the loaders use
// the same numbers as literals, so they must change together. Position 4 has no loader here;
// initialize prepares it from the restored HDR normalization.
constexpr ChannelCorrectionType kRFLowIF{0};
constexpr ChannelCorrectionType kRFHighIF{1};
constexpr ChannelCorrectionType kLFPreamp{2};
constexpr ChannelCorrectionType kLFNoPreamp{3};
constexpr std::int32_t kHDR = 4;

}  // namespace

bool cCalibration200::CalWarmup() { return bCalWarmup; }

cCalibration200::cCalibration200(DataManagerBase& device, RFControlBase& rf, cHW& hw, cUSBControlBase& usb,
                                 IQConsumerInterface& iq)
    : CalibrationBase(device, rf, hw, usb, iq) {
    // The constants must exist before anything below, since every loader reads from them. This
    // object keeps ownership; the hardware object is handed a raw pointer.
    _constants = std::make_unique<CalibrationConstants200>(device, hw);
    hw.SetCalibConstants(_constants.get());
    _streaming = std::make_unique<ChannelCorrection>();
    for (auto& engine : _engines) engine = std::make_unique<ChannelCorrection>();
    for (auto& norm : _ifNorm) norm = std::make_unique<IFNormCorrection>();
    _hdrNorm = std::make_unique<HDRNormCorrection>();
    _normCache = std::make_unique<NormalizationCache>();

    if (_constants->GetIFChanRespCalibConstant()->Valid()) {
        SetChannelCorrectionParameterFromCalibConst(kRFLowIF);
        SetChannelCorrectionParameterFromCalibConst(kRFHighIF);
    }
    // No validity test is needed here: for an invalid constant the loader still runs and hands the
    // engine empty vectors.
    SetChannelCorrectionParameterFromCalibConst(kLFPreamp);
    SetChannelCorrectionParameterFromCalibConst(kLFNoPreamp);
    // Valid is tested here, but the loader itself asks OkToUse, so a constant that is valid yet
    // not usable leads to an empty normalization being set.
    if (_constants->PRBSNorm().Valid()) SetIFNormCorrectionFromCalibConst();
    if (_constants->RFChanResp().Valid()) {
        SetRFChRespCorrectionFromCalibConst(kRFLowIF);
        SetRFChRespCorrectionFromCalibConst(kRFHighIF);
    }
    if (_constants->HighPhase().Valid()) SetHighPhaseCorrectionFromCalibConst();
}

cCalibration200::~cCalibration200() = default;

void cCalibration200::initialize() {
    // The targets hold raw pointers to objects this class owns. The cache works on those objects
    // directly, which is why the engines have to be told afterwards to pick up the new data.
    NormalizationTargets targets{_constants.get(), {_ifNorm[0].get(), _ifNorm[1].get()}, {_hdrNorm.get()}};
    // The cache records its own outcome as the last alignment status; its values may have been
    // applied even when it reports that an alignment is due (3905).
    _initializeStatus = _normCache->UnPersistNormalization(targets, _dataManager);
    // 0 and 3905 both mean every block of the cache was applied: the IF normalization it
    // brought back must reach the RF engines too, or the restored alignment would correct the
    // gains but not the IF response it was measured with.
    if (_initializeStatus == Status::kOk || _initializeStatus == Status::kInvalidAlignmentCache) {
        // Only the two RF engines, positions 0 and 1, take the IF normalization. Marking it
        // available is one of the two conditions SelectChannelCorrectionDsp needs to switch
        // normalization on.
        for (int i = 0; i < 2; ++i) {
            _engines[static_cast<std::size_t>(i)]->UpdateNormData();
            _engines[static_cast<std::size_t>(i)]->SetChannelResponseNormAvailable(true);
        }
    }
    // With 3905 the RF engines have been refreshed by now, but the HDR engine is not switched on;
    // that takes a fully accepted cache.
    if (_initializeStatus != Status::kOk) return;
    ChannelCorrection& hdr = *_engines[kHDR];
    hdr.UpdateHDRNormData();
    hdr.EnableHDRChannelResponseCorrection(true);
    hdr.EnableChannelResponseCorrection(true);
}

// ---- engine selection and run set-up ----

ChannelCorrectionBase* cCalibration200::SelectChannelCorrectionDsp() {
    // Without frequency settings the previous choice stands, which may be null, so callers must
    // check the result.
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    if (fs == nullptr) return _current;
    if (fs->LFPath != 0) {
        // The low-frequency path is tested before HDR and therefore wins if both are set. The
        // pre-amplifier picks position 2 (on) or 3 (off), and channel response normalization is
        // always turned off on this path.
        _current = _engines[_rf.GetPreampEnable() ? 2 : 3].get();
        _current->EnableChannelResponseNormalization(false);
    } else if (fs->HDRMode != 0) {
        _current = _engines[kHDR].get();
    } else {
        // A non-zero RFPathSelected means position 0, zero means position 1. Normalization is
        // decided anew on each selection: it needs both a usable PRBS constant and an engine whose
        // normalization was marked available.
        _current = _engines[fs->RFPathSelected != 0 ? 0 : 1].get();
        _current->EnableChannelResponseNormalization(_constants->PRBSNorm().OkToUse() &&
                                                     _current->IsChannelResponseNormalizationAvailable());
    }
    return _current;
}

// Prepares the current engine for the next run and reports through correctionEnabled whether
// correction applies. Every early return leaves it false, and the engine is then not fully
// configured, so the caller must not rely on its settings in that case.
void cCalibration200::SetupBeforeRun(bool& correctionEnabled) {
    correctionEnabled = false;
    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    if (fs == nullptr) return;
    const bool swapIQ = fs->SwapIQ != 0;
    const bool hdr = fs->HDRMode != 0;
    const double centre = fs->CenterFreq;
    const double tuned = fs->TunedCenterFreq;
    const ConfigType config = GetCurrentSignalPathConfig();

    // Streaming bypasses the selection, so the normalization switch of the path engines is left as
    // it was.
    if (_ccFromStreaming) {
        _current = _streaming.get();
    } else {
        SelectChannelCorrectionDsp();
    }
    if (_current == nullptr) return;
    _current->SetHDRMode(hdr);
    bool normalize = false;
    // HDR depends only on its own normalization being available, not on the general correction
    // switch. Because normalize stays false, the later call turns the ordinary channel response
    // normalization off for this engine.
    if (hdr) {
        correctionEnabled = _current->IsHDRNormalizationAvailable();
        if (!correctionEnabled) return;
        _current->SetHDRNormCorrection(_hdrNorm.get());
    } else {
        correctionEnabled = _current->IsChannelResponseCorrectionEnabled();
        normalize = _current->IsChannelResponseNormalizationEnabled();
    }
    if (!correctionEnabled) return;

    // The offset is signed: a centre of 1.01e9 with a tuned frequency of 1.00e9 gives +1e7.
    // Streaming replaces both values with those supplied along with its parameters, and reloads
    // its response before the settings below are applied.
    double offset = centre - tuned;
    double frequency = tuned;
    if (_ccFromStreaming) {
        offset = _ccParametersForStreaming.centerFreqOffset;
        frequency = _ccParametersForStreaming.tunedCenterFreq;
        SetupCCForStreaming();
    }
    _current->SetCtrFreqOffset(offset);
    _current->SetChannelCorrectionFlip(!swapIQ);
    _current->SetCtrFreqHz(frequency);
    _current->SetRFConfigIdx(config);
    // Whichever engine is current gets slot 0, the slot that SetIFNormCorrectionFromCalibConst
    // fills.
    _current->SetIFNormCorrection(_ifNorm[0].get());
    _current->EnableChannelResponseNormalization(normalize);

    // RF correction needs two bands: the one holding the present centre frequency and the one
    // holding the frequency the engine was calibrated at. The edges start at -1, which is what the
    // engine receives if a lookup sets nothing.
    if (_current->IsChannelResponseRFCorrectionEnabled()) {
        double start = -1.0, stop = -1.0;
        _hw.GetFreqBandStartEndFreqs(centre, start, stop);
        _current->SetBandStartEndFreqs(start, stop);
        double calStart = -1.0, calStop = -1.0;
        _hw.GetFreqBandStartEndFreqs(_current->GetCalFreq(), calStart, calStop);
        _current->SetCalBandStartEndFreqs(calStart, calStop);
    }
}

ReturnStatus cCalibration200::SetupCCForStreaming() {
    const CCParametersForStreaming& p = _ccParametersForStreaming;
    return _streaming->SetRawInverseChannelResp(p.enabled, p.frequencies, p.magnitudes, p.phases);
}

ConfigType cCalibration200::GetCurrentSignalPathConfig() {
    // The larger series' configuration index is the pre-amplifier state.
    const SignalPathSettingsStruct* sp = _hw.GetSignalPathSettings();
    // Missing signal path settings count as pre-amplifier off, giving index 0.
    return ConfigType(sp != nullptr && sp->PreampEnable != 0 ? 1 : 0);
}

// ---- external correction, warm-up, limits ----

ReturnStatus cCalibration200::NotifyChannelCorrectionAboutExternalCorrection() {
    // All path engines are told, not just the current one, so a later change of path finds them up
    // to date. The streaming engine is held separately and is not included.
    for (auto& engine : _engines) engine->UpdateExternalCorrection();
    return Status::kOk;
}

ReturnStatus cCalibration200::SetChannelCorrectionExternalGain(double dB) {
    // Applied to every path engine for the same reason, so the gain does not depend on which one
    // is selected now.
    for (auto& engine : _engines) engine->SetExternalGain(dB);
    return Status::kOk;
}

ReturnStatus cCalibration200::Get_Cal_Warmup(bool* on) {
    if (on == nullptr) return Status::kParameterError;
    *on = bCalWarmup;
    return Status::kOk;
}

ReturnStatus cCalibration200::Set_Cal_Warmup(bool on) {
    // The sweep must have its parameters before it is run. The results of these calls are
    // discarded, so the flag records what was last requested, not whether the generator obeyed.
    if (on) {
        (void)_dataManager.SetTgSweepParams(1e9, 6e9, 1000, 1);
        (void)_dataManager.TgSweepRun();
    } else {
        (void)_dataManager.TgSweepStop();
    }
    bCalWarmup = on;
    return Status::kOk;
}

ReturnStatus cCalibration200::GetUpperAlignmentTempDiffCelsius(double* celsius) {
    if (celsius == nullptr) return Status::kParameterError;
    *celsius = kAlignmentTempDiffCelsius;
    return Status::kOk;
}

// Returns the same constant as the upper limit, so changing that constant moves both limits
// together.
ReturnStatus cCalibration200::GetLowerAlignmentTempDiffCelsius(double* celsius) {
    if (celsius == nullptr) return Status::kParameterError;
    *celsius = kAlignmentTempDiffCelsius;
    return Status::kOk;
}

ReturnStatus cCalibration200::GetMinutesForFirstAlignment(int* minutes) {
    if (minutes == nullptr) return Status::kParameterError;
    *minutes = kMinutesForFirstAlignment;
    return Status::kOk;
}

ReturnStatus cCalibration200::GetMinutesForOtherAlignment(int* minutes) {
    if (minutes == nullptr) return Status::kParameterError;
    *minutes = kMinutesForOtherAlignment;
    return Status::kOk;
}

ReturnStatus cCalibration200::GetCalibConstantFilesErrorString(char* text, std::int32_t capacity) {
    return _constants->GetCalibConstantFilesErrorString(text, capacity);
}

// ---- normalization source ----

ReturnStatus cCalibration200::ConfigureNormSource(NORMSRCCFG cfg) {
    struct Row {
        bool norm125, norm10, prbsReset, nrmEnable, nrmSelect, bridge, prbs, prbsHiRes, prbsOutputDisable, input;
    };
    // Columns follow the field order of Row, and the setter calls below use that order too. A new
    // field must be added in the same place in each row, since the values are positional and all
    // of type bool.
    static constexpr Row kRows[6] = {
        {false, false, true, false, false, true, false, false, true, true},     // 0 (and above 5): normal
        {false, true, true, true, true, false, false, false, true, false},      // 1: 10 MHz tone
        {true, true, true, true, true, false, false, false, true, false},       // 2: 125 MHz selection
        {false, false, false, false, false, false, true, false, true, false},   // 3: PRBS normalization
        {false, false, false, false, false, false, true, false, false, true},   // 4: highband phase
        {false, false, false, false, false, false, true, true, true, false},    // 5: HDR, high resolution
    };
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is above
    // 5 and so selects row 0.
    const auto value = static_cast<std::uint32_t>(cfg);
    const Row& r = kRows[value <= 5 ? value : 0];
    // All ten switches are written on every call, so nothing from the previously chosen source
    // remains set.
    _rf.SetNorm125MHzSelect(r.norm125);
    _rf.SetNorm10MHzEnable(r.norm10);
    _rf.SetNormPRBSReset(r.prbsReset);
    _rf.SetNrmSourceEnable(r.nrmEnable);
    _rf.SetNrmSourceSelect(r.nrmSelect);
    _rf.SetBridgeSwitchSelect(r.bridge);
    _rf.SetPRBSEnable(r.prbs);
    _rf.SetPRBSHiResEnable(r.prbsHiRes);
    _rf.SetPRBSOutputDisable(r.prbsOutputDisable);
    _rf.SetInputSwitchSelect(r.input);
    return Status::kOk;
}

// ---- loaders from the constants ----

ReturnStatus cCalibration200::SetChannelCorrectionParameterFromCalibConst(ChannelCorrectionType type) {
    // Types 0 and 1 load the IF channel response, 2 and 3 the low-frequency path gain; other types
    // are refused with kParameterError. Either way the engine's calibrated response is replaced,
    // by empty vectors if there is no data.
    const auto index = static_cast<std::int32_t>(type);
    if (index == 0 || index == 1) {
        ChannelCorrection& engine = *_engines[static_cast<std::size_t>(index)];
        double centre = 1e9, offset = 0.0;
        VecReal64 frequencies, responses;
        DSPL::iIFChanRespCalibConstant* c = _constants->GetIFChanRespCalibConstant();
        if (c->Valid()) {
            engine.EnableChannelResponseCorrection(true);
            double start = 0.0, step = 0.0;
            std::int32_t count = 0;
            float* response = nullptr;
            bool flag = true;
            // The constant's numbering runs opposite to the engines': engine 0 asks for data set 1
            // and engine 1 for data set 0.
            if (c->GetCalibData(index == 0 ? 1 : 0, &centre, &start, &step, &count, &response, &offset, &flag) ==
                    Status::kOk &&
                response != nullptr) {
                std::unique_ptr<float[]> owned(response);
                responses.Resize(count);
                frequencies.Resize(count);
                for (Int32 i = 0; i < count; ++i) {
                    responses[i] = owned[static_cast<std::size_t>(i)];
                    // Only responses are stored per point, so the frequency axis is rebuilt: start
                    // 100 and step 5 put point 2 at 110.
                    frequencies[i] = start + i * step;
                }
            } else {
                // A failed call may still have handed over an array; deleting a null pointer does
                // nothing.
                delete[] response;
            }
        }
        engine.SetCalChannelResp(false, frequencies, responses, centre, offset);
        return Status::kOk;
    }
    if (index == 2 || index == 3) {
        ChannelCorrection& engine = *_engines[static_cast<std::size_t>(index)];
        VecReal64 frequencies, responses;
        ReturnStatus result = Status::kOk;
        DSPL::iLFPathGainCalibConstant* c = _constants->GetLFPathGainCalibConstant();
        if (c->Valid()) {
            engine.EnableChannelResponseCorrection(true);
            engine.EnableRFPathCorrection(true);
            std::int32_t count = 0;
            float* gains = nullptr;
            double* freqs = nullptr;
            double* third = nullptr;
            result = c->GetCalibData(LFSPCALID(0), index == 2, 0, &count, &gains, &freqs, &third);
            // Ownership is taken before the status is looked at, so the arrays are released on
            // failure too.
            std::unique_ptr<float[]> g(gains);
            std::unique_ptr<double[]> f(freqs);
            std::unique_ptr<double[]> t(third);
            if (result == Status::kOk && g && f && count > 0) {
                frequencies.Resize(count);
                responses.Resize(count);
                for (Int32 i = 0; i < count; ++i) {
                    frequencies[i] = f[static_cast<std::size_t>(i)];
                    responses[i] = g[static_cast<std::size_t>(i)];
                }
            }
        }
        engine.SetCalChannelResp(true, frequencies, responses, 0.0, 0.0);
        // Unlike the IF branch, which answers kOk even when its data could not be fetched, this
        // one passes the constant's status on.
        return result;
    }
    return Status::kParameterError;
}

ReturnStatus cCalibration200::SetRFChRespCorrectionFromCalibConst(ChannelCorrectionType type) {
    const auto index = static_cast<std::int32_t>(type);
    if (index != 0 && index != 1) return Status::kParameterError;
    DSPL::iRFChanRespCalibConstant* c = _constants->GetRFChanRespCalibConstant();
    // An invalid constant, or one whose data cannot be fetched, is not an error here: the engine
    // keeps what it had and kOk is returned.
    if (!c->Valid()) return Status::kOk;
    VecReal64 a, b;
    DSPL::MatReal32 ma, mb;
    if (c->GetCalibData(a, b, ma, mb) != Status::kOk) return Status::kOk;
    // Converts to double and forces the shape to b rows by a columns, whatever the stored matrix
    // has. With 3 values in b and 4 in a, a 2 x 4 matrix gains a third row of zeros, while surplus
    // rows or columns are dropped.
    auto widen = [&](const DSPL::MatReal32& m) {
        DSPL::MatReal64 out(b.GetSize(), a.GetSize());
        for (Int32 r = 0; r < out.GetRows(); ++r) {
            for (Int32 col = 0; col < out.GetCols(); ++col) out[r][col] = 0.0;
        }
        for (Int32 r = 0; r < std::min(m.GetRows(), out.GetRows()); ++r) {
            for (Int32 col = 0; col < std::min(m.GetCols(), out.GetCols()); ++col) out[r][col] = m[r][col];
        }
        return out;
    };
    ChannelCorrection& engine = *_engines[static_cast<std::size_t>(index)];
    // Both types load the same constant and differ only in the engine that receives it.
    engine.SetRFChannelResponseCal(false, a, b, widen(ma));
    engine.SetRFChannelResponseCal(true, a, b, widen(mb));
    engine.EnableRFPathCorrection(true);
    return Status::kOk;
}

void cCalibration200::SetIFNormCorrectionFromCalibConst() {
    PRBSNormCalibConstant& c = _constants->PRBSNorm();
    if (!c.OkToUse()) {
        // Setting empty vectors clears any normalization loaded earlier, so an unusable constant
        // cannot leave old values in effect.
        VecReal64 f;
        VecReal32 m, p;
        _ifNorm[0]->SetCalNorm(f, m, p, 0.0, 0.0);
        return;
    }
    std::int32_t count = 0;
    double* freqs = nullptr;
    float* mags = nullptr;
    float* phases = nullptr;
    double centre = 0.0, start = 0.0, step = 0.0, fourth = 0.0;
    bool flag = false;
    // If fetching fails, the normalization already in slot 0 is kept, unlike the unusable case
    // above, which empties it.
    if (c.GetCalibData(0, &count, &freqs, &mags, &phases, &centre, &start, &step, &fourth, &flag) != Status::kOk) {
        return;
    }
    std::unique_ptr<double[]> of(freqs);
    std::unique_ptr<float[]> om(mags), op(phases);
    VecReal64 f(count);
    VecReal32 m(count), p(count);
    // Frequencies arrive as a full array here, so start and step are not needed to rebuild the
    // axis.
    for (Int32 i = 0; i < count; ++i) {
        f[i] = of[static_cast<std::size_t>(i)];
        m[i] = om[static_cast<std::size_t>(i)];
        p[i] = op[static_cast<std::size_t>(i)];
    }
    _ifNorm[0]->SetCalNorm(f, m, p, centre, fourth);
}

void cCalibration200::SetHighPhaseCorrectionFromCalibConst() {
    HighPhaseCalibConstant& c = _constants->HighPhase();
    // Both RF engines are cleared together, just as they are loaded together below, so the two
    // never hold different highband phase data from this method.
    if (!c.OkToUse()) {
        const VecReal64 empty;
        _engines[0]->SetHighbandPhaseCal(empty, empty, empty, 0.0, 0.0);
        _engines[1]->SetHighbandPhaseCal(empty, empty, empty, 0.0, 0.0);
        return;
    }
    std::int32_t count = 0;
    double* freqs = nullptr;
    float* mags = nullptr;
    float* phases = nullptr;
    double centre = 0.0, start = 0.0, step = 0.0, fourth = 0.0;
    bool flag = false;
    const ReturnStatus status =
        c.GetCalibData(0, &count, &freqs, &mags, &phases, &centre, &start, &step, &fourth, &flag);
    // The arrays get owners before the status test, so the early return also frees them and leaves
    // the engines unchanged.
    std::unique_ptr<double[]> of(freqs);
    std::unique_ptr<float[]> om(mags), op(phases);
    if (status != Status::kOk) return;
    VecReal64 f(count), m(count), p(count);
    for (Int32 i = 0; i < count; ++i) {
        f[i] = of[static_cast<std::size_t>(i)];
        m[i] = om[static_cast<std::size_t>(i)];
        p[i] = op[static_cast<std::size_t>(i)];
    }
    _engines[0]->SetHighbandPhaseCal(f, m, p, centre, fourth);
    _engines[1]->SetHighbandPhaseCal(f, m, p, centre, fourth);
}

}  // namespace OXV200_API
