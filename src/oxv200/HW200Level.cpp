// The larger series' hardware model: reference level and signal-path settings.

#include <algorithm>
#include <cmath>

#include "interfaces/CalibrationBaseConstants.h"
#include "usb/DataManagerBase.h"
#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/HW200.h"
#include "shared/ConfigFile.h"

namespace OXV200_API {

namespace {

constexpr std::uint8_t kLastEarlyBoard = 5;
constexpr double kLFIFAtten = 31.5;
constexpr double kLFIFVGA = -11.5;
constexpr double kLowFreqIFChainLimit = 40e6;
constexpr double kNominalLFHeadroom_dB = 3.0;
constexpr double kNominalRFHeadroom_dB = 4.0;
constexpr OXVScratchPad::SWReg kMfcBandAttenReg = static_cast<OXVScratchPad::SWReg>(30);

// {start Hz, stop Hz, IF attenuator limit dB}: the IF attenuator is held back near the LF edge.
constexpr double kIfAttenuatorLimits[2][3] = {{0, 23e6, -27}, {23e6, 24e6, -15}};

double Clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// The limit row that holds `cf`, or nullptr.
const double* IfAttenuatorLimitRow(double cf) {
    for (const auto& row : kIfAttenuatorLimits) {
        if (row[0] < cf && cf <= row[1]) return row;
    }
    return nullptr;
}

}  // namespace

// 3.33 mW is 5.23 dBm. The 50 ohm variant adds 10·log10(3) = 4.77 dB to that and comes to 10 dBm.
double cHW200::ADcFullScalePower() { return 10.0 * std::log10(0.0033333333333333335 * 1000.0); }
double cHW200::ADcFullScalePowerFiftyOhm() { return ADcFullScalePower() + 4.771212547196624; }

// Attenuation is held as negative dB, in whole steps. The value is only stored here; it reaches
// the hardware through GetRefLevelSettings when _autoAttenuation is off.
void cHW200::SetUserAttenuation(double attenuation) {
    _userAttenuation = Clamp(std::round(attenuation), kAttenFloor, kAttenCeilingManual);
}

ReturnStatus cHW200::GetReferenceLevel(double* refLevel) {
    if (refLevel == nullptr) return OXV_API::Status::kParameterError;
    *refLevel = _signalPathSettings.RefLevel;
    return OXV_API::Status::kOk;
}

// Reruns the level calculation at the data manager's reference level and centre frequency, then
// adds the pads up again as one negative number. With the 20 dB pad in and the step attenuator at
// 14, the result is -34. The result follows _autoAttenuation, so in manual mode it derives from
// the user's value.
double cHW200::GetAutoAttenuation() {
    double refLevel = 0.0, cf = 0.0;
    (void)_dataManager.GetReferenceLevel(&refLevel);
    (void)_dataManager.GetCenterFreq(&cf);
    // The calculation fills a copy, so asking for the attenuation leaves the settings last applied
    // by SetReferenceLevel as they are.
    OXV_API::SignalPathSettingsStruct s = _signalPathSettings;
    (void)GetRefLevelSettings(refLevel, cf, s);
    return -(20.0 * s.Atten20dBEnable + s.RFAttenSetting + 10.0 * s.MFC10dBAttenEnable);
}

// Works out every gain and attenuator setting for one reference level and frequency. Gains and
// attenuations are signed dB inside (attenuation negative) and turn positive only when stored in
// s. Besides s, it updates _meAmpSelectSetting and may write the MFC band register; the other
// hardware writes belong to SetReferenceLevel.
ReturnStatus cHW200::GetRefLevelSettings(double refLevel, double cf, OXV_API::SignalPathSettingsStruct& s) {
    const OXV_API::ConfigFileSettings file = FileSettings();
    OXV_API::FreqSettingsStruct fs = _freqSettings;
    (void)GetCenterFreqSettings(cf, fs);
    s.RefLevel = refLevel;
    const bool P = _preampSelect;
    const bool lf = fs.LFPath != 0;
    const bool mfc = _hwLimits.MfcHwPresent != 0;
    const int board = _hwLimits.BoardVersion;
    OXV_API::CalibrationBaseConstants* c = _calibConstants;

    // 1. Mid-engine amplifier (early boards only).
    bool meEnable = false, meSelect = false;
    // Up to board 5 the amplifier is selected but not enabled in filter band 0 or below; in higher
    // bands it is both with the preamp on and neither with it off.
    if (board <= kLastEarlyBoard) {
        if (fs.FilterBand <= 0) {
            meSelect = true;
        } else if (P) {
            meEnable = meSelect = true;
        }
    }

    // 2. Headroom level.
    DSPL::iRFPathGainNormCalibConstant* norm = c != nullptr ? c->GetRFPathGainNormCalibConstant() : nullptr;
    const double lvl = norm != nullptr ? norm->GetInternalAlignmentAbsoluteLevel_dBm(lf, P) : 0.0;
    double H = 0.0;
    if (lf) {
        // H is the level the IF chain aims for. Without calibration constants lvl is 0, so H is 3
        // - 10 = -7 on the LF path and 4 - 4 = 0 on the RF path.
        H = (c != nullptr ? c->GetADCHeadroom(true) : kNominalLFHeadroom_dB) + lvl - (4 + 6);
    } else {
        double d = 0.0;
        if (c != nullptr && c->GetIFChanRespCalibConstant() != nullptr) {
            double value = 0.0;
            // The reading goes into d only on success, so a failed one counts as no response
            // difference instead of leaking a partial value into H.
            if (c->GetIFChanRespCalibConstant()->GetIFChRespCalDiffMaxToCenter(fs.RFPathSelected != 0 ? 1 : 0, &value) ==
                OXV_API::Status::kOk) {
                d = value;
            }
        }
        H = (c != nullptr ? c->GetADCHeadroom(false) : kNominalRFHeadroom_dB) + lvl - (4 + d);
    }

    // 3. Attenuator slope and pre-amplifier gain at cf.
    double L = 0.0;
    // The nominal gain stands wherever calibration gives no better figure. That includes the MFC
    // branch below, which sets only L.
    double G = P ? kNominalPreampGain_dB : 0.0;
    if (c != nullptr) {
        if (lf) {
            if (DSPL::iLFPathGainCalibConstant* g = c->GetLFPathGainCalibConstant()) {
                // Both figures are differences from the gain at cf with the preamp off. L is
                // positive where cf has less gain than the 10 MHz reference point (112 MHz on the
                // RF path), and G comes out as 0 when P is false because the same point is read
                // twice.
                const double base = g->RFAttn1_dB(false, 0, cf);
                L = g->RFAttn1_dB(false, 0, 10e6) - base;
                G = g->RFAttn1_dB(P, 0, cf) - base;
            }
        } else if (mfc) {
            if (DSPL::iRFPathRF10dBAttenCalibConstant* g = c->GetRFPathRF10dBAttenCalibConstant()) {
                L = g->Gain_dB(false, false, 112e6) - g->Gain_dB(false, false, cf);
            }
        } else if (DSPL::iRFPathRF1dBAttenCalibConstant* g = c->GetRFPathRF1dBAttenCalibConstant()) {
            const double base = g->Gain_dB(false, 0, cf);
            L = g->Gain_dB(false, 0, 112e6) - base;
            G = g->Gain_dB(P, 0, cf) - base;
        }
    }

    // 4. Attenuation (negative dB).
    double A = 0.0, ceiling = kAttenCeilingManual;
    if (_autoAttenuation) {
        // With G = 0 and a reference level of 10 dBm, the RF path asks for -30 dB, and the LF path
        // with H = -7 asks for -17 dB. Preamp gain adds to the attenuation needed.
        A = lf ? H - (refLevel + G) : -20 - (refLevel + G);
        ceiling = kAttenCeilingAuto;
        // This mode takes 10 dB less attenuation and may go up to the manual ceiling instead of
        // the automatic one.
        if (_spoMode == 1) {
            A += 10;
            ceiling = kAttenCeilingManual;
        }
    } else {
        A = _userAttenuation;
    }
    A = Clamp(std::round(A), kAttenFloor, ceiling);

    // 5-6. Level at the mixer; the fixed attenuators take their share of A.
    double X = refLevel + A - L + G;
    double R = A;
    bool atten20 = false, mfc10 = false;
    // With the MFC hardware the 10 dB pad is used first, and the 20 dB pad only with the preamp
    // off. For A = -34 and no preamp, both go in and R is left at -4; with the preamp on, R stays
    // at -24. Without that hardware the 20 dB pad alone leaves -14. In VNA mode the 10 dB pad is
    // in whatever A is, and R gets no credit for it.
    if (mfc) {
        if (_vnaMode) {
            mfc10 = true;
        } else if (A <= -10) {
            mfc10 = true;
            R = A + 10;
        }
        if (!P && R <= -20) {
            atten20 = true;
            R += 20;
        }
    } else if (A <= -20) {
        atten20 = true;
        R = A + 20;
    }

    // 7. MFC band attenuation.
    if (IsMfcFilterBand(fs.FilterBand)) {
        std::uint32_t code = 0;
        std::uint8_t m = 0;
        if (_rf.GetMfcBandAttenuation(OXV_API::FilterBandType{fs.FilterBand}, code, m)) {
            (void)GetMfcBandAttenuationOverride(code, m);
            // This register is written during the calculation itself, so GetAutoAttenuation can
            // trigger the write too.
            if (Changed(_lastMfcBandAtten, m)) _rf.WriteScratchPadU16(kMfcBandAttenReg, m);
            // The band's attenuation is added to the step attenuator and taken off the mixer
            // level, so on the RF path T below rises by the same m. With R = -4 and m = 3 the step
            // attenuator is set to 7.
            R -= m;
            X -= m;
        }
    }

    // 8. RF step attenuator.
    s.RFAttenSetting = -std::max(kRFAttenFloor, R);

    // 9-10. IF chain.
    double ifAtten = kLFIFAtten, ifVga = kLFIFVGA;
    if (!lf) {
        const bool late = board >= 10;
        const double gmax = late ? 20 : 12;
        const double offset = late ? -25 : -17;
        // T + gmax is the net IF gain wanted. On a late board with H = 0 and X = -20, T is -5: the
        // attenuator takes -5 and the VGA 20, which nets 15.
        double T = H - X + offset;
        // At 40 MHz and below the IF chain runs with less gain: T = -5 becomes -15 with the
        // generator off and is capped at -18 with it on.
        if (cf <= kLowFreqIFChainLimit) T = GetTgEnabled() ? std::min(T, -18.0) : T - 10;
        const double Tr = std::round(T);
        const double* row = IfAttenuatorLimitRow(cf);
        const double limit = row != nullptr ? row[2] : (late ? 0.0 : -3.0);
        double IFA = Clamp(Tr, kIFAttenFloor, limit);
        double vgaLimit1 = 17, vgaLimit2 = 20;
        if (late) {
            vgaLimit1 = vgaLimit2 = 20;
        } else if (board == 9 && _vnaMode) {
            vgaLimit1 = 12;
            vgaLimit2 = 15;
        }
        // V starts from the unrounded T, so the fraction lost when the attenuator was rounded goes
        // to the VGA.
        const double V = T - IFA + gmax;
        double VGA = Clamp(std::round(V), kIFVGAFloor, vgaLimit1);
        // Gain the VGA could not deliver is taken back from the attenuator. On an early board with
        // T = 3, IFA is -3 and V is 18; the VGA stops at 17, so the spare 1 dB moves IFA to -2 and
        // the net stays 15. A frequency row's limit still holds in this second pass.
        if (V - VGA > 0) {
            const double IFA2 = (V - VGA) + IFA;
            const double limit2 = row != nullptr ? row[2] : 0.0;
            IFA = Clamp(std::round(IFA2), kIFAttenFloor, limit2);
            VGA = Clamp(std::round(IFA2 - IFA + VGA), kIFVGAFloor, vgaLimit2);
        }
        if (cf > 0 && cf <= 24e6) VGA = std::min(gmax, VGA);
        ifAtten = -IFA;
        ifVga = VGA;
        (void)_ifGainOverrides.GetOverride(cf, refLevel, -A, P, ifAtten, ifVga);
    }

    // 11. Outputs, then the configuration file's overrides.
    s.PreampEnable = P;
    s.MEAmpEnable = meEnable;
    _meAmpSelectSetting = meSelect;
    s.Atten20dBEnable = atten20;
    s.MFC10dBAttenEnable = mfc10;
    s.IFAttenSetting = ifAtten;
    s.IFVGASetting = ifVga;
    // The file's values replace single outputs after the calculation, so the rest is not
    // rebalanced: forcing the 20 dB pad on does not reduce the step attenuator.
    if (file.twentyDbAttenGiven) s.Atten20dBEnable = file.twentyDbAttenOn;
    if (file.preampGiven) s.PreampEnable = file.preampOn;
    if (file.meAmpGiven) s.MEAmpEnable = file.meAmpOn;
    if (file.rfAttenGiven) s.RFAttenSetting = file.rfAtten;
    if (file.mfc10dBAttenGiven) s.MFC10dBAttenEnable = file.mfc10dBAttenOn;
    if (file.ifVGAGiven) s.IFVGASetting = file.ifVGA;
    if (file.lfVGAGiven) s.LFVGASetting = file.lfVGA > 0 ? 1.0 : 0.0;
    return OXV_API::Status::kOk;
}

// Computes the settings into _signalPathSettings, then sends just those that differ from what was
// last sent.
ReturnStatus cHW200::SetReferenceLevel(double refLevel) {
    // The file has to be read again before the calculation, which applies its overrides.
    if (_configFile != nullptr) _configFile->ReadHwConfigFile();
    OXV_API::SignalPathSettingsStruct& s = _signalPathSettings;
    const ReturnStatus status = GetRefLevelSettings(refLevel, RoundCenterFrequency(_freqSettings.CenterFreq), s);
    const OXV_API::ConfigFileSettings file = FileSettings();
    // With noRead set the new settings are stored, but none of the writes below are made.
    if (file.noRead) return OXV_API::Status::kOk;

    const bool p = s.PreampEnable != 0;
    const bool e = s.Atten20dBEnable != 0;
    using Path = OXV_API::Mfc20dBThruPreampPath;
    // Path 0 goes with the preamp, path 2 with the 20 dB attenuator and path 1 with neither.
    if (Changed(_lastPreamp, p)) {
        if (p) {
            _rf.SetMFC20dBThruPreampPath(Path{0});
        } else if (!e) {
            _rf.SetMFC20dBThruPreampPath(Path{1});
        }
        _rf.SetPreampEnable(p);
        _rf.SetPreampSelect(p);
    }
    if (Changed(_last20dBAtten, e)) {
        if (e) {
            _rf.SetMFC20dBThruPreampPath(Path{2});
        } else if (!p) {
            _rf.SetMFC20dBThruPreampPath(Path{1});
        }
        _rf.Set20dBAttenSelect(e);
    }
    if (Changed(_lastRFAtten, s.RFAttenSetting)) {
        if (OXV_API::iAttenuator* a = _rf.getMFCAttenuator()) a->SetAttenuation(s.RFAttenSetting);
        if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(s.RFAttenSetting, 0);
    }
    // Later boards skip the amplifier writes, in line with the calculation, which leaves both
    // flags off for them.
    if (_hwLimits.BoardVersion <= kLastEarlyBoard) {
        if (Changed(_lastMEAmpEnable, s.MEAmpEnable != 0)) _rf.SetMEAmpEnable(s.MEAmpEnable != 0);
        if (Changed(_lastMEAmpSelect, _meAmpSelectSetting)) _rf.SetMEAmpSelect(_meAmpSelectSetting);
    }
    if (_hwLimits.MfcHwPresent != 0 && Changed(_lastMFC10dB, s.MFC10dBAttenEnable != 0)) {
        _rf.SetMFC10dBEnable(s.MFC10dBAttenEnable != 0, false);
    }
    if (Changed(_lastIFAtten, s.IFAttenSetting)) {
        if (OXV_API::iAttenuator* a = _rf.getIFAttenuator()) a->SetAttenuation(s.IFAttenSetting);
    }
    if (Changed(_lastIFVGA, s.IFVGASetting)) {
        if (OXV_API::iGain* g = _rf.getIFGain()) g->SetGain(s.IFVGASetting);
    }
    if (Changed(_lastRefLevel, refLevel)) _rf.WriteScratchPadDouble(OXVScratchPad::ReferenceLevel, refLevel);
    if (file.dumpSettings) DumpSettings();
    return status;
}

}  // namespace OXV200_API
