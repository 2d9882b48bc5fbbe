// The one hardware set-up every calibration and alignment measurement of the larger series
// starts from, and the ADC point count it uses.

#include "control/DataManagerBase.h"
#include "control/HW.h"
#include "control/RFControlBase.h"
#include "dspl/math/MathUtils.h"
#include "hw/ChipInterfaces.h"
#include "oxv200/calibration/Calibration200.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

constexpr double kDefaultIFGain_dB = -11.5;
constexpr double kDefaultIFAtten_dB = 31.0;
// At or below this requested centre frequency the IF attenuator stays fully in.
constexpr double kLowestIFAttenFreqHz = 25e6;
constexpr double kTriggerPositionPercent = 50.0;

}  // namespace

ReturnStatus cCalibration200::SetupHwForCalibration(double iqBandwidth, int adcPoints, bool mfc10dB, bool atten20dB,
                                                    bool preamp, bool meAmp, double rfAtten, double ifGain,
                                                    double ifAtten, bool forceIfDefaults) {
    ReturnStatus status = _dataManager.SetIQBandwidth(iqBandwidth);
    if (status != Status::kOk) return status;
    (void)CalGP_SetAdcAveragePowerNumPoints(adcPoints);

    const FreqSettingsStruct* fs = _hw.GetFreqSettings();
    const bool lfPath = fs != nullptr && fs->LFPath != 0;
    const double centre = fs != nullptr ? fs->CenterFreq : 0.0;
    double gain = ifGain;
    double attenuation = centre > kLowestIFAttenFreqHz ? ifAtten : kDefaultIFAtten_dB;
    if (lfPath || forceIfDefaults) {
        gain = kDefaultIFGain_dB;
        attenuation = kDefaultIFAtten_dB;
    }

    _rf.SetMFC10dBEnable(mfc10dB, false);
    _rf.Set20dBAttenSelect(atten20dB);
    _rf.SetPreampSelect(preamp);
    _rf.SetPreampEnable(preamp);
    _rf.SetMFC20dBThruPreampPath(Mfc20dBThruPreampPath{preamp ? 0 : (atten20dB ? 2 : 1)});
    _rf.SetMEAmpSelect(forceIfDefaults || meAmp);
    _rf.SetMEAmpEnable(meAmp);

    if (iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(rfAtten, 0);
    if (iAttenuator* a = _rf.getMFCAttenuator()) a->SetAttenuation(rfAtten);
    if (iGain* g = _rf.getIFGain()) g->SetGain(gain);
    if (iAttenuator* a = _rf.getIFAttenuator()) a->SetAttenuation(attenuation);

    (void)_dataManager.SetTriggerMode(TriggerMode{0});
    (void)_dataManager.SetTriggerPositionPercent(kTriggerPositionPercent);
    return Status::kOk;
}

ReturnStatus cCalibration200::CalGP_SetAdcAveragePowerNumPoints(int n) {
    // Counts beyond 2^30 have no power of two in an int.
    if (n <= 1 || n > (1 << 30)) return Status::kParameterError;
    _adcPoints = DSPL::MathUtils::GetPowerOfTwoInteger_GTorEQ(static_cast<DSPL::Int32>(n));
    return _dataManager.SetIQRecordLength(_adcPoints / 2);
}

}  // namespace OXV200_API
