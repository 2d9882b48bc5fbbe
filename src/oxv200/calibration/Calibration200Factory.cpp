// The factory steps that give the test station access to one calibration constant each:
// initialise its tables, store and read measured values, write it to flash and read it back.

#include "usb/DataManagerBase.h"
#include "oxv200/calibration/Calibration200.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {

// Ends the recursion of the variadic form below. Taking const void* lets one call mix pointers to
// float, double, int and pointers to pointers.
bool AnyNull(const void* a) { return a == nullptr; }
template <class... P>
bool AnyNull(const void* a, P... rest) {
    // Checks from left to right and stops at the first null: for (gains, points) with only
    // `points` null, `gains` passes and the one-argument form answers true.
    return a == nullptr || AnyNull(rest...);
}

}  // namespace

// ---- reference oscillator ----

ReturnStatus cCalibration200::ReferenceOscillatorSetDacSetting(unsigned int dac) {
    // Hands the value to the constant; writing it to flash is a separate step,
    // ReferenceOscillatorSaveDacSetting.
    return _constants->RefOsc().SetDacSetting(dac);
}

ReturnStatus cCalibration200::ReferenceOscillatorGetDacSetting(unsigned int* dac) {
    if (dac == nullptr) return Status::kParameterError;
    return _constants->RefOsc().GetDacSetting(dac);
}

// Takes no value of its own: the setting the constant holds at this moment is what goes to flash,
// so it has to be set or recalled first.
ReturnStatus cCalibration200::ReferenceOscillatorSaveDacSetting() { return _constants->RefOsc().FlashWrite(); }

ReturnStatus cCalibration200::ReferenceOscillatorRecallDacSetting() { return _constants->RefOsc().FlashRead(); }

// ---- LF signal path ----

ReturnStatus cCalibration200::CalLFSP_InitData(LFSPCALID id, bool preamp, int rows, int columns, double* freqs) {
    // Starts a factory sequence of Init, Set for each configuration, then Save. The bypass stays
    // on between these calls, so the station's measurements run with it, and is turned off by
    // CalLFSP_SaveData.
    _dataManager.SetBypassRefLevelBeforeRun(true);
    if (freqs == nullptr) return Status::kParameterError;
    return _constants->LFPathGain().InitData(id, preamp, rows, columns, freqs);
}

ReturnStatus cCalibration200::CalLFSP_SetData(LFSPCALID id, int configuration, int count, float* gains,
                                              double* points) {
    // Only the pointers are checked here. The id, configuration and count go on as given, and the
    // constant's own status is the answer.
    if (AnyNull(gains, points)) return Status::kParameterError;
    return _constants->LFPathGain().SetCalibData(id, configuration, count, gains, points);
}

ReturnStatus cCalibration200::CalLFSP_GetData(LFSPCALID id, int configuration, int* count, float** gains,
                                              double** freqs, double** points) {
    // The double pointers are addresses of the caller's variables; it is these addresses that must
    // not be null, not the pointers stored there before the call.
    if (AnyNull(count, gains, freqs, points)) return Status::kParameterError;
    return _constants->LFPathGain().GetCalibData(id, configuration, count, gains, freqs, points);
}

ReturnStatus cCalibration200::CalLFSP_SaveData() {
    // Turned off ahead of the flash write, so the bypass ends even when the write fails.
    _dataManager.SetBypassRefLevelBeforeRun(false);
    return _constants->LFPathGain().FlashWrite();
}

// Replaces nothing but the constant's data: the bypass flag stays as it is, so a recall does not
// end a sequence begun with CalLFSP_InitData.
ReturnStatus cCalibration200::CalLFSP_RecallData() { return _constants->LFPathGain().FlashRead(); }

// ---- RF step attenuators: the three families share their shape ----

#define OXV200_ATTENUATOR_STEPS(dB, constant)                                                                     \
    ReturnStatus cCalibration200::CalRFSP_InitRF##dB##AttenuatorData(bool preamp, int count, double* freqs) {     \
        _dataManager.SetBypassRefLevelBeforeRun(true);                                                            \
        if (freqs == nullptr) return Status::kParameterError;                                                     \
        return _constants->constant().InitCalibData(preamp, count, freqs);                                        \
    }                                                                                                             \
    ReturnStatus cCalibration200::CalRFSP_SetRF##dB##AttenuatorData(int configuration, int count, float* gains,   \
                                                                    double* points) {                             \
        if (AnyNull(gains, points)) return Status::kParameterError;                                               \
        return _constants->constant().SetCalibData(configuration, count, gains, points);                          \
    }                                                                                                             \
    ReturnStatus cCalibration200::CalRFSP_GetRF##dB##AttenuatorData(int configuration, int* count, float** gains, \
                                                                    double** freqs, double** points) {            \
        if (AnyNull(count, gains, freqs, points)) return Status::kParameterError;                                 \
        return _constants->constant().GetCalibData(configuration, count, gains, freqs, points);                   \
    }                                                                                                             \
    ReturnStatus cCalibration200::CalRFSP_SaveRF##dB##AttenuatorData() {                                          \
        _dataManager.SetBypassRefLevelBeforeRun(false);                                                           \
        return _constants->constant().FlashWrite();                                                               \
    }                                                                                                             \
    ReturnStatus cCalibration200::CalRFSP_RecallRF##dB##AttenuatorData() { return _constants->constant().FlashRead(); }

// Each use makes five methods: Init, Set, Get, Save and Recall. The first argument is pasted into
// the names, the second names the accessor, so this line gives CalRFSP_InitRF1dBAttenuatorData and
// its siblings on RF1dBAtten(). As in the LF steps, Init turns the bypass on and Save turns it
// off.
OXV200_ATTENUATOR_STEPS(1dB, RF1dBAtten)
OXV200_ATTENUATOR_STEPS(10dB, RF10dBAtten)
OXV200_ATTENUATOR_STEPS(20dB, RF20dBAtten)
#undef OXV200_ATTENUATOR_STEPS

// ---- IF VGA and IF attenuator normalizations (measured by the product's own steps) ----

ReturnStatus cCalibration200::CalRFSPIFVgaNorm_GetCalData(int* count, float** readings) {
    // The count goes out with the readings, so a station need not know the number of steps
    // beforehand.
    if (AnyNull(count, readings)) return Status::kParameterError;
    return _constants->IFVGA().GetCalibData(count, readings);
}

// Belongs after a successful CalRFSPIFVgaNorm_Calibrate or _Normalize. The measurement initialises
// the table before its first reading, so after a failed one the earlier values should not be
// expected here.
ReturnStatus cCalibration200::CalRFSPIFVgaNorm_SaveCalData() { return _constants->IFVGA().FlashWrite(); }

ReturnStatus cCalibration200::CalRFSPIFVgaNorm_RecallCalData() { return _constants->IFVGA().FlashRead(); }

// Same contract as the VGA getter: both addresses must be given, and a null one is refused before
// the constant is asked.
ReturnStatus cCalibration200::CalRFSPIFAttenNorm_GetCalData(int* count, float** readings) {
    if (AnyNull(count, readings)) return Status::kParameterError;
    return _constants->IFAtten().GetCalibData(count, readings);
}

// Writes the table as it stands, so the rule for the VGA table holds here too: measure with
// success first, then save.
ReturnStatus cCalibration200::CalRFSPIFAttenNorm_SaveCalData() { return _constants->IFAtten().FlashWrite(); }

ReturnStatus cCalibration200::CalRFSPIFAttenNorm_RecallCalData() { return _constants->IFAtten().FlashRead(); }

// ---- RF path gain normalization ----

ReturnStatus cCalibration200::CalRFSPGainNorm200_InitCalData(int count) {
    // Runs in a fixed order: tables, headroom measurement, storing the headroom, bypass. A failure
    // ends it at that point with the bypass not turned on by this method.
    RFPathGainNormCalibConstant& c = _constants->RFPathGainNorm();
    ReturnStatus status = c.InitCalibData(count);
    if (status != Status::kOk) return status;
    // Captures real signals, so the device is retuned and the normalization source is left at
    // setting 0. A weak source fails here: a level of -65 dBm gives 10 + 65 - 20 = 55 dB, above
    // the 50 dB limit.
    status = MeasureADCHeadroom();
    if (status != Status::kOk) return status;
    // LF path first (true, from the 10 MHz line), then RF path (false, from 112 MHz). Both are
    // plain floats, so swapping them would go unnoticed by the compiler.
    status = c.SetHeadroomData(static_cast<float>(_constants->GetADCHeadroom(true)),
                               static_cast<float>(_constants->GetADCHeadroom(false)));
    // Set last, once the headroom measurement and its own bypass scope are over, and only when all
    // steps succeeded. CalRFSPGainNorm200_SaveCalData ends it.
    if (status == Status::kOk) _dataManager.SetBypassRefLevelBeforeRun(true);
    return status;
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_SetCalData(int index, double frequency, float a, float b, float c) {
    // Stores one indexed entry per call, a frequency with three values. All arguments go by value,
    // so there is no pointer to check.
    return _constants->RFPathGainNorm().SetCalibData(index, frequency, a, b, c);
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_GetCalData(int index, double* frequency, float* a, float* b,
                                                            float* c) {
    // The four outputs are required together; there is no way to ask for only some of them.
    if (AnyNull(frequency, a, b, c)) return Status::kParameterError;
    return _constants->RFPathGainNorm().GetCalibData(index, frequency, a, b, c);
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_SaveCalData() {
    // Ends the bypass that CalRFSPGainNorm200_InitCalData began, before the write and whatever its
    // outcome.
    _dataManager.SetBypassRefLevelBeforeRun(false);
    return _constants->RFPathGainNorm().FlashWrite();
}

ReturnStatus cCalibration200::CalRFSPGainNorm200_RecallCalData() { return _constants->RFPathGainNorm().FlashRead(); }

// ---- PRBS normalization and highband phase (measured by the product's own steps) ----

ReturnStatus cCalibration200::CalPRBSNorm200_GetCalData(int row, int* points, double** freqs, float** mags,
                                                        float** phases) {
    // Delivers one row per call. The point count and the three arrays belong together, so a
    // missing address refuses the whole request.
    if (AnyNull(points, freqs, mags, phases)) return Status::kParameterError;
    return _constants->PRBSNorm().GetCalibData(row, points, freqs, mags, phases);
}

// Leaves the bypass flag alone, because no factory Init step for this constant turns it on.
ReturnStatus cCalibration200::CalPRBSNorm200_SaveCalData() { return _constants->PRBSNorm().FlashWrite(); }

ReturnStatus cCalibration200::CalPRBSNorm200_RecallCalData() { return _constants->PRBSNorm().FlashRead(); }

ReturnStatus cCalibration200::CalHighPhase200_SetCenterFreq(double frequency) {
    // The frequency goes to the phase constant and not to the device's SetCenterFreq, so this call
    // does not itself ask the device to retune.
    return _constants->HighPhase().SetCenterFreq(frequency);
}

ReturnStatus cCalibration200::CalHighPhase200_GetCalData(int row, int* points, double** freqs, float** mags,
                                                         float** phases) {
    // Follows the PRBS getter in arguments and checks, but reads the highband phase constant.
    if (AnyNull(points, freqs, mags, phases)) return Status::kParameterError;
    return _constants->HighPhase().GetCalibData(row, points, freqs, mags, phases);
}

// Like the PRBS save, it only writes the constant's present data and does not touch the bypass.
ReturnStatus cCalibration200::CalHighPhase200_SaveCalData() { return _constants->HighPhase().FlashWrite(); }

ReturnStatus cCalibration200::CalHighPhase200_RecallCalData() { return _constants->HighPhase().FlashRead(); }

// ---- tracking-generator flatness ----

ReturnStatus cCalibration200::CalTGFlat_InitCalData(int count, double* freqs) {
    // Begins the flatness sequence with the bypass on; it remains on through the Set calls until
    // CalTGFlat_SaveCalData.
    _dataManager.SetBypassRefLevelBeforeRun(true);
    if (freqs == nullptr) return Status::kParameterError;
    return _constants->TGFlatness().InitCalibData(count, freqs);
}

ReturnStatus cCalibration200::CalTGFlat_SetCalData(int count, double* freqs, int* loPower, int* dac0dB,
                                                   int* dac10dBDown, float referenceLevel) {
    // The four arrays share one `count`, so the caller must supply at least that many entries in
    // each. The reference level comes by value and needs no check.
    if (AnyNull(freqs, loPower, dac0dB, dac10dBDown)) return Status::kParameterError;
    return _constants->TGFlatness().SetCalibData(count, freqs, loPower, dac0dB, dac10dBDown, referenceLevel);
}

ReturnStatus cCalibration200::CalTGFlat_GetCalData(int* count, double** freqs, int** loPower, int** dac0dB,
                                                   int** dac10dBDown, float* referenceLevel) {
    // Here the reference level is an output, so its address is checked along with the arrays.
    if (AnyNull(count, freqs, loPower, dac0dB, dac10dBDown, referenceLevel)) return Status::kParameterError;
    return _constants->TGFlatness().GetCalibData(count, freqs, loPower, dac0dB, dac10dBDown, referenceLevel);
}

ReturnStatus cCalibration200::CalTGFlat_SetAttenData(TGCALID id, int count, int* codes) {
    // The attenuator codes go into the same constant as the flatness data, one table per id. They
    // have no save step of their own: CalTGFlat_SaveCalData writes that constant.
    if (codes == nullptr) return Status::kParameterError;
    return _constants->TGFlatness().SetAttenData(id, count, codes);
}

ReturnStatus cCalibration200::CalTGFlat_GetAttenData(TGCALID id, int* count, int** codes) {
    // Reads back one code table, chosen by the same id as in CalTGFlat_SetAttenData.
    if (AnyNull(count, codes)) return Status::kParameterError;
    return _constants->TGFlatness().GetAttenData(id, count, codes);
}

ReturnStatus cCalibration200::CalTGFlat_SaveCalData() {
    // Call this after both the flatness and the attenuator codes are set, since it ends the bypass
    // as well as writing the constant.
    _dataManager.SetBypassRefLevelBeforeRun(false);
    return _constants->TGFlatness().FlashWrite();
}

ReturnStatus cCalibration200::CalTGFlat_RecallCalData() { return _constants->TGFlatness().FlashRead(); }

// ---- IF and RF channel response ----

ReturnStatus cCalibration200::CalIFCR_InitChRespData(int records, int points) {
    // Sizes the table by records and points only. The frequencies come later, with each record, so
    // no array is needed here.
    _dataManager.SetBypassRefLevelBeforeRun(true);
    return _constants->IFChanResp().InitCalibData(records, points);
}

ReturnStatus cCalibration200::CalIFCR_SetChRespData(int record, double centre, double start, double step, int points,
                                                    float* data) {
    // Stores one record per call. Its frequency axis is given by `start` and `step`, which leaves
    // `data` as the only array to check.
    if (data == nullptr) return Status::kParameterError;
    return _constants->IFChanResp().SetCalibData(record, centre, start, step, points, data);
}

ReturnStatus cCalibration200::CalIFCR_GetChRespData(int record, double* centre, double* start, double* step,
                                                    int* points, float** data, double* offset, bool* lo1HighSide) {
    // Returns two things that CalIFCR_SetChRespData does not take, `offset` and `lo1HighSide`;
    // their addresses are required like the rest.
    if (AnyNull(centre, start, step, points, data, offset, lo1HighSide)) return Status::kParameterError;
    return _constants->IFChanResp().GetCalibData(record, centre, start, step, points, data, offset, lo1HighSide);
}

ReturnStatus cCalibration200::CalIFCR_SaveChRespData() {
    // To be called once all records are set: it ends the bypass that CalIFCR_InitChRespData turned
    // on, then writes them.
    _dataManager.SetBypassRefLevelBeforeRun(false);
    return _constants->IFChanResp().FlashWrite();
}

ReturnStatus cCalibration200::CalIFCR_RecallChRespData() { return _constants->IFChanResp().FlashRead(); }

ReturnStatus cCalibration200::CalRFCR_InitRFChRespData(bool second, int offsetCount, double* offsets, int freqCount,
                                                       double* freqs) {
    // Takes both axes at once, the offsets and the frequencies, each with its own count; the
    // values then follow row by row through CalRFCR_SetRFChRespData.
    if (AnyNull(offsets, freqs)) return Status::kParameterError;
    return _constants->RFChanResp().InitCalibData(second, offsetCount, offsets, freqCount, freqs);
}

ReturnStatus cCalibration200::CalRFCR_SetRFChRespData(int row, int count, float* values) {
    // One row per call; `count` says how many entries of `values` may be read.
    if (values == nullptr) return Status::kParameterError;
    return _constants->RFChanResp().SetCalibData(row, count, values);
}

ReturnStatus cCalibration200::CalRFCR_SaveChRespData() {
    // The flag belongs to the device and not to one constant, so this turns the bypass off
    // whichever Init step turned it on.
    _dataManager.SetBypassRefLevelBeforeRun(false);
    return _constants->RFChanResp().FlashWrite();
}

ReturnStatus cCalibration200::CalRFCR_RecallChRespData() { return _constants->RFChanResp().FlashRead(); }

// ---- ADC overload table and file header ----

ReturnStatus cCalibration200::CalGP_SetADCOverloadLevel(double frequency, float level) {
    // Goes through CalibConstantBase and not through one of the constants, so there is no Save or
    // Recall step beside it here.
    return CalibConstantBase::SetADCOverloadLevel(frequency, level);
}

ReturnStatus cCalibration200::CalGP_GetADCOverloadLevel(double frequency, float* level) {
    // Checked before the call because the base takes a reference, and a null pointer must not be
    // dereferenced to make one.
    if (level == nullptr) return Status::kParameterError;
    return CalibConstantBase::GetADCOverloadLevel(frequency, *level);
}

ReturnStatus cCalibration200::CAL_GP_SetTestVersion(char* text) {
    if (text == nullptr) return Status::kParameterError;
    // The call's outcome is not examined, so a text that is not null is answered with kOk.
    CalibConstantBase::SetTestVersion(text);
    return Status::kOk;
}

}  // namespace OXV200_API
