#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/CalibrationBaseConstants.h"
#include "oxv200/calibration/IFChanRespCalibConstant.h"
#include "oxv200/calibration/LFPathGainCalibConstant.h"
#include "oxv200/calibration/Lo1OutputPowerCalibConstants.h"
#include "oxv200/calibration/Lo1VcoFreqOverrideCalibConstant.h"
#include "oxv200/calibration/MFCAmplCalibConstant.h"
#include "oxv200/calibration/PRBSNormCalibConstants.h"
#include "oxv200/calibration/RFPathGainNormCalibConstant.h"
#include "oxv200/calibration/RFPathIFCalibConstants.h"
#include "oxv200/calibration/RFChanRespCalibConstant.h"
#include "oxv200/calibration/RFPathRFAttenCalibConstants.h"
#include "oxv200/calibration/RefOscCalibConstant.h"
#include "oxv200/calibration/TGFlatnessCalibConstant.h"
#include "oxv200/calibration/VNAOnePortCalibConstant.h"
#include "oxv200/calibration/VcoCalibConstants.h"

namespace OXV200_API {

// The larger series' set of calibration constants: built and read from the instrument's main
// flash file system once, at construction (a constant whose file is missing, damaged or of an
// unaccepted version keeps its defaults and stays not valid; construction never fails),
// handed out through the getters, combined into the total gain of the analog signal path for
// the settings in force, and reported by the file lists (which constants are not valid, and
// the format version of each).
//
// Threads: none; owned by the larger series' calibration object and used from the thread that
// connects or runs a calibration step.
class CalibrationConstants200 final : public OXV_API::CalibrationBaseConstants {
public:
    // The longest file list and the texts of each entry (terminator included) that the
    // three-argument GetCalibConstantFilesVersion writes.
    static constexpr std::int32_t kMaxListedConstants = 19;
    static constexpr std::int32_t kNameCapacity = 200;
    static constexpr std::int32_t kVersionCapacity = 100;

    static constexpr double kDefaultRFHeadroom_dB = 4.0;
    static constexpr double kDefaultLFHeadroom_dB = 3.0;

    CalibrationConstants200(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    ~CalibrationConstants200() override = default;

    DSPL::iRFPathIFVGACalibConstant* GetRFPathIFVGACalibConstant() override { return &_ifVga; }
    DSPL::iRFPathIFAttenCalibConstant* GetRFPathIFAttenCalibConstant() override { return &_ifAtten; }
    DSPL::iRefOscCalibConstant* GetRefOscCalibConstant() override { return &_refOsc; }
    DSPL::iRFPathRF1dBAttenCalibConstant* GetRFPathRF1dBAttenCalibConstant() override { return &_rf1dB; }
    DSPL::iRFPathRF20dBAttenCalibConstant* GetRFPathRF20dBAttenCalibConstant() override { return &_rf20dB; }
    DSPL::iRFPathRF10dBAttenCalibConstant* GetRFPathRF10dBAttenCalibConstant() override { return &_rf10dB; }
    DSPL::iIFChanRespCalibConstant* GetIFChanRespCalibConstant() override { return &_ifChanResp; }
    DSPL::iRFChanRespCalibConstant* GetRFChanRespCalibConstant() override { return &_rfChanResp; }
    DSPL::iLFPathGainCalibConstant* GetLFPathGainCalibConstant() override { return &_lfPathGain; }
    DSPL::iRFPathGainNormCalibConstant* GetRFPathGainNormCalibConstant() override { return &_gainNorm; }
    DSPL::iPRBSNormCalibConstant* GetPRBSNormCalibConstant() override { return &_prbsNorm; }
    DSPL::iHDRNormConstant* GetHDRNormConstant() override { return &_hdrNorm; }
    DSPL::iHighPhaseCalibConstant* GetHighPhaseCalibConstant() override { return &_highPhase; }
    DSPL::iTGFlatnessCalibConstant* GetTGFlatnessCalibConstant() override { return &_tgFlatness; }
    DSPL::iVcoCalibConstant* GetLo1VcoCalibConstant() override { return &_lo1Vco; }
    DSPL::iVcoCalibConstant* GetTgVcoCalibConstant() override { return &_tgVco; }
    DSPL::iVNAOnePortCalibConstant* GetVNAOnePortCalibConstant() override { return &_vnaOnePort; }
    DSPL::iLo1OutputPowerCalibConstant* GetLo1OutputPowerCalibConstant() override { return &_lo1OutputPower; }
    DSPL::iLo1MFCOutputPowerCalibConstant* GetLo1MFCOutputPowerCalibConstant() override {
        return &_lo1MfcOutputPower;
    }
    DSPL::iLo1VcoFreqOverrideCalibConstant* GetLo1VcoFreqOverrideCalibConstant() override {
        return &_lo1VcoFreqOverride;
    }

    // The concrete constants, for the series' own calibration, tuning and set-up code.
    RFPathIFVGACalibConstant& IFVGA() { return _ifVga; }
    RFPathIFAttenCalibConstant& IFAtten() { return _ifAtten; }
    RefOscCalibConstant& RefOsc() { return _refOsc; }
    RFPathRF1dBAttenCalibConstant& RF1dBAtten() { return _rf1dB; }
    RFPathRF20dBAttenCalibConstant& RF20dBAtten() { return _rf20dB; }
    RFPathRF10dBAttenCalibConstant& RF10dBAtten() { return _rf10dB; }
    IFChanRespCalibConstant& IFChanResp() { return _ifChanResp; }
    RFChanRespCalibConstant& RFChanResp() { return _rfChanResp; }
    LFPathGainCalibConstant& LFPathGain() { return _lfPathGain; }
    RFPathGainNormCalibConstant& RFPathGainNorm() { return _gainNorm; }
    PRBSNormCalibConstant& PRBSNorm() { return _prbsNorm; }
    HDRNormConstant& HDRNorm() { return _hdrNorm; }
    HighPhaseCalibConstant& HighPhase() { return _highPhase; }
    TGFlatnessCalibConstant& TGFlatness() { return _tgFlatness; }
    Lo1VcoCalibConstant& Lo1Vco() { return _lo1Vco; }
    TgVcoCalibConstant& TgVco() { return _tgVco; }
    VNAOnePortCalibConstant& VNAOnePort() { return _vnaOnePort; }
    Lo1OutputPowerCalibConstant& Lo1OutputPower() { return _lo1OutputPower; }
    Lo1MFCOutputPowerCalibConstant& Lo1MFCOutputPower() { return _lo1MfcOutputPower; }
    Lo1VcoFreqOverrideCalibConstant& Lo1VcoFreqOverride() { return _lo1VcoFreqOverride; }
    MFCAmplCalibConstant& MFCAmpl() { return _mfcAmpl; }

    // The descriptions of the applicable constants that are not valid, one a line, cut to
    // `capacity` bytes (terminator included); empty in playback. 302 for no buffer.
    ReturnStatus GetCalibConstantFilesErrorString(char* text, std::int32_t capacity) override;
    // Names and versions of the applicable constants into kMaxListedConstants caller entries of
    // kNameCapacity and kVersionCapacity bytes.
    ReturnStatus GetCalibConstantFilesVersion(char** names, char** versions, std::int32_t* count) override;
    // The same within the caller's own sizes: 302, with nothing written, when an argument is
    // null or the list or one of its texts does not fit.
    ReturnStatus GetCalibConstantFilesVersion(char** names, std::int32_t entries, std::int32_t nameCapacity,
                                              char** versions, std::int32_t versionCapacity, std::int32_t* count);
    double TotalPathGain() override;
    // The tracking-generator settings for `level` dBm at `freq` Hz (flatness constant).
    double TGGainCorrection(double freq, double level, std::int32_t& loPower, std::int32_t& attenuation,
                            std::int32_t& dac) override;
    void SetADCHeadroomRFPath(double dB) override { _rfHeadroom = dB; }
    void SetADCHeadroomLFPath(double dB) override { _lfHeadroom = dB; }
    double GetADCHeadroom(bool lfPath) override { return lfPath ? _lfHeadroom : _rfHeadroom; }

    // One entry of the file lists: a stored constant or the MFC tables.
    struct ListedConstant {
        const char* description = "";
        const CalibConstantBase* constant = nullptr;
        bool mfcTables = false;
    };
    // The applicable constants in the order of the version list (versionOrder) or of the
    // error list.
    std::vector<ListedConstant> Listed(bool versionOrder) const;
    // "%d", "%d (INVALID, EXPECTED <= %d)" or "MISSING".
    static std::string VersionText(const CalibConstantBase& constant);

private:
    void ReadAll();

    OXV_API::DataManagerBase& _device;
    OXV_API::cHW& _hw;
    RFPathIFVGACalibConstant _ifVga;
    RFPathIFAttenCalibConstant _ifAtten;
    RefOscCalibConstant _refOsc;
    RFPathRF1dBAttenCalibConstant _rf1dB;
    RFPathRF20dBAttenCalibConstant _rf20dB;
    RFPathRF10dBAttenCalibConstant _rf10dB;
    IFChanRespCalibConstant _ifChanResp;
    RFChanRespCalibConstant _rfChanResp;
    LFPathGainCalibConstant _lfPathGain;
    RFPathGainNormCalibConstant _gainNorm;
    PRBSNormCalibConstant _prbsNorm;
    HDRNormConstant _hdrNorm;
    HighPhaseCalibConstant _highPhase;
    TGFlatnessCalibConstant _tgFlatness;
    Lo1VcoCalibConstant _lo1Vco;
    TgVcoCalibConstant _tgVco;
    VNAOnePortCalibConstant _vnaOnePort;
    Lo1OutputPowerCalibConstant _lo1OutputPower;
    Lo1MFCOutputPowerCalibConstant _lo1MfcOutputPower;
    Lo1VcoFreqOverrideCalibConstant _lo1VcoFreqOverride;
    MFCAmplCalibConstant _mfcAmpl;
    double _rfHeadroom = kDefaultRFHeadroom_dB;
    double _lfHeadroom = kDefaultLFHeadroom_dB;
};

}  // namespace OXV200_API
