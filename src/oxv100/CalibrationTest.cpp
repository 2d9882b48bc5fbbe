/*
 * Runs one of 18 numbered tests against a calibration object that Run lends through the shared
 * _control pointer. DEBUG_TestCalibration picks the test, and the tests reach the instrument
 * through the helpers Cal, Device and Constants, which all go through that pointer. The table
 * tests share one path: size a table, set up the hardware for each step, measure or make up
 * values, set them, then save, recall and read back. OXV_TRY leaves a test at the first status
 * other than kOk, so the steps after a failure, saves included, do not run. Long repeated runs and
 * the reference-level sweep collect their results in memory and write text files at the end.
 */
#include "oxv100/CalibrationTest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "usb/DataManagerBase.h"
#include "usb/USBControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Matrix.h"
#include "oxv100/Calibration100.h"
#include "oxv100/HW100.h"

namespace OXV100_API {

using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

namespace {

// The arrays a constant hands out belong to the caller.
template <typename T>
using Owned = std::unique_ptr<T[]>;

// Stops the test at the first failing call.
#define OXV_TRY(call)                                  \
    do {                                               \
        const ReturnStatus status_ = (call);           \
        if (status_ != Status::kOk) return status_;    \
    } while (false)

// Dereferences _control without a check. DEBUG_TestCalibration rejects a null pointer before it
// starts a test, so this helper and the two below are valid only while Run is on the call stack.
cCalibration100& Cal() { return *CalibrationTest::Control(); }
OXV_API::DataManagerBase& Device() { return Cal().DataManager(); }
CalibrationConstants100& Constants() { return Cal().Constants(); }
// All tuning of the tests goes through here, so the two trailing arguments of SetCenterFreq are
// the same everywhere.
ReturnStatus Tune(double freq) { return Device().SetCenterFreq(freq, false, -1.0); }

// A mutable copy of a fixed path for the file functions that take char*.
struct PathText {
    // Copies strlen + 1 bytes, terminator included, so even an empty text gives a buffer of one
    // byte and get() points at a proper C string.
    explicit PathText(const char* text) : buffer(text, text + std::strlen(text) + 1) {}
    // The pointer is good only while this PathText lives, which is why callers keep a named local
    // across the call.
    char* get() { return buffer.data(); }
    std::vector<char> buffer;
};

// Evaluates the RF attenuator constant over the grid of test 4 (results unused).
void EvaluateRFAttenGrid() {
    // Volatile keeps the compiler from dropping the evaluations, whose sum nobody reads.
    volatile double sink = 0.0;
    for (double f : {100e6, 1.1e9, 2.1e9, 3.1e9, 4.1e9, 5.1e9}) {
        // The index runs to 66 inclusive, which gives 0 to 33 dB in steps of 0.5 dB, 67 values at
        // each of the six frequencies.
        for (int i = 0; i <= 66; ++i) sink = sink + Constants().RFAtten().Gain_dB(0.5 * i, f);
    }
}

// Matrix dumps are for offline analysis: one that cannot be written is not reported.
void DumpQuietly(const DSPL::MatReal32& m, const char* path) {
    try {
        m.Dump(path);
    } catch (...) {
    }
}

void EvaluateIFVGAGrid() {
    volatile double sink = 0.0;
    // The grid runs from -11.5 to 20.0 in steps of 0.5: i = 63 gives -11.5 + 31.5 = 20.0.
    for (int i = 0; i < 64; ++i) sink = sink + Constants().IFVGA().Gain_dB(-11.5 + 0.5 * i);
}

}  // namespace

// The guard clears _control on every way out, exceptions included. Since _control is one static, a
// second Run started inside or beside this one would replace the pointer, and its return would
// leave the first with null.
ReturnStatus CalibrationTest::Run(cCalibration100& control, int test, int second, double a, double b) {
    // The object is lent for this call only.
    struct Lend {
        // A local class of a member function has that function's access rights, so it may write
        // the private _control.
        explicit Lend(cCalibration100& c) { _control = &c; }
        ~Lend() { _control = nullptr; }
    } lend(control);
    return DEBUG_TestCalibration(test, second, a, b);
}

// The range check comes before the null check, so a number outside 1 to 18 gives kOk even without
// a calibration object. The other three parameters are unnamed because nothing reads them.
ReturnStatus CalibrationTest::DEBUG_TestCalibration(int test, int, double, double) {
    if (test < 1 || test > 18) return Status::kOk;
    if (_control == nullptr) return Status::kNotConnected;
    switch (test) {
        case 1: return DEBUG_TestEraseCalConfigData();
        case 2: return DEBUG_TestProductInfoData();
        case 3: return DEBUG_TestSaveCalibConstantFromFilesToFlash();
        case 4: return DEBUG_TestRecallCalibConstant();
        case 5: return DEBUG_TestReferenceOscillatorCalibration();
        case 6: return DEBUG_TestRFSP_RFGainCal();
        case 7: return DEBUG_TestRFSP_IFVGACal();
        case 8: return DEBUG_TestRFSP_RFAttenCal();
        case 9: return DEBUG_TestIFCR();
        case 10: return DEBUG_TestLFSP_GainCal();
        case 11: return DEBUG_TestRFSP_GainNormCal();
        case 12: return DEBUG_TestRFSP_GainNormCal1();
        case 13: return DEBUG_TestIFCR_NormCal();
        case 14: return DEBUG_TestIFCR_NormCal1();
        case 15: return DEBUG_TestAlignment();
        case 16: return CalibrateRFSP_GainNorm();
        case 17: return CalibrateIFCR_Norm();
        // Only 18 gets here, because the range check has already returned for other numbers. A new
        // test needs its own case and a higher upper bound in that check; with the bound alone it
        // would run this one.
        default: return TestRefLevelHwSettings();
    }
}

bool CalibrationTest::IsOXV110B() {
    // The pointer form of dynamic_cast gives null for hardware of another class, which then counts
    // as not being a 110B.
    auto* hw = dynamic_cast<cHW100*>(&Cal().HW());
    return hw != nullptr && hw->IsHwOXV110B();
}

// Goes through blocks 0 to 19 without OXV_TRY, so a block that fails does not keep the later ones
// from being erased. The first failure is reported: if blocks 3 and 7 fail, the caller sees the
// status of block 3.
ReturnStatus CalibrationTest::DEBUG_TestEraseCalConfigData() {
    ReturnStatus first = Status::kOk;
    for (int block = 0; block < 20; ++block) {
        const ReturnStatus status = Device().EraseCalProductInfoData(block);
        if (first == Status::kOk) first = status;
    }
    return first;
}

// Writes four product strings and compares what comes back, first through the calls that take all
// four at once, with two different sets, then through the calls that take one string. A difference
// gives kFailed; a failing call gives its own status.
ReturnStatus CalibrationTest::DEBUG_TestProductInfoData() {
    constexpr int kCapacity = 256;
    const auto roundTrip = [](const char* m, const char* p, const char* s, const char* o) -> ReturnStatus {
        PathText model(m), product(p), serial(s), options(o);
        OXV_TRY(Device().SetFlashProductInfoData(model.get(), product.get(), serial.get(), options.get()));
        // The buffers start zeroed, so one that the read leaves untouched compares as an empty
        // string and does not match the text written.
        char rm[kCapacity] = {}, rp[kCapacity] = {}, rs[kCapacity] = {}, ro[kCapacity] = {};
        OXV_TRY(Device().GetFlashProductInfoData(rm, rp, rs, ro, kCapacity));
        if (std::strcmp(rm, m) != 0 || std::strcmp(rp, p) != 0 || std::strcmp(rs, s) != 0 || std::strcmp(ro, o) != 0) {
            return Status::kFailed;
        }
        return Status::kOk;
    };
    static const char* const kFirst[4] = {"Velmorant OXV110 Test Module", "B12345678901234567890",
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "1234-5678-9012"};
    OXV_TRY(roundTrip(kFirst[0], kFirst[1], kFirst[2], kFirst[3]));
    // The second set is longer than the first, with the options growing from 14 to 23 characters,
    // so a write that left the first set in place fails the comparison.
    OXV_TRY(roundTrip("12345 Velmorant OXV110 Test Module", "67890 B12345678901234567890",
                      "11223344 ABCDEFGHIJKLMNOPQRSTUVWXYZ", "55667788 1234-5678-9012"));
    // Puts the first set back over the longer second one, string by string. All four are written
    // before any is read, so a write that disturbs another string shows up in the loop below.
    for (int i = 0; i < 4; ++i) {
        PathText text(kFirst[i]);
        OXV_TRY(Device().SetFlashProductInfoString(static_cast<OXVBlock::ProductInfoType>(i), text.get()));
    }
    // Uses the same index as the write loop for the ProductInfoType value, so each string is
    // compared with what was stored under that value.
    for (int i = 0; i < 4; ++i) {
        char out[kCapacity] = {};
        OXV_TRY(Device().GetFlashProductInfoString(static_cast<OXVBlock::ProductInfoType>(i), out, kCapacity));
        if (std::strcmp(out, kFirst[i]) != 0) return Status::kFailed;
    }
    return Status::kOk;
}

// Loads all eight files before the first save, so a file that cannot be loaded ends the test with
// no save done. A save that fails later leaves the earlier saves in place.
ReturnStatus CalibrationTest::DEBUG_TestSaveCalibConstantFromFilesToFlash() {
    // The kind is the number RecallCalDataFromFile takes, not the position in the list. The order
    // 1, 4, 3, 5, 6, 2, 7, 8 matches the order of the saves below.
    static const struct {
        int kind;
        const char* path;
    } kFiles[] = {{1, "c:\\temp\\tn_refOscCC.bin"},        {4, "c:\\temp\\tn_rfspRFAttenCC.bin"},
                  {3, "c:\\temp\\tn_rfspIFVGACC.bin"},     {5, "c:\\temp\\tn_rfspGainCC.bin"},
                  {6, "c:\\temp\\tn_ifChanRespCC.bin"},    {2, "c:\\temp\\tn_lfspGainCC.bin"},
                  {7, "c:\\temp\\tn_rfspGainNormCC.bin"},  {8, "c:\\temp\\tn_ifChanRespNormCC.bin"}};
    for (const auto& f : kFiles) {
        PathText path(f.path);
        OXV_TRY(Cal().RecallCalDataFromFile(f.kind, path.get()));
    }
    OXV_TRY(Cal().ReferenceOscillatorSaveDacSetting());
    OXV_TRY(Cal().CalRFSP_SaveRFAttenuatorData());
    OXV_TRY(Cal().CalRFSP_SaveIFVgaData());
    OXV_TRY(Cal().CalRFSP_SaveRFGainData());
    OXV_TRY(Cal().CalIFCR_SaveChRespData());
    OXV_TRY(Cal().CalLFSP_SaveLFVgaData());
    OXV_TRY(Cal().CalRFSPGainNorm100_SaveCalData());
    return Cal().CalIFCRNorm100_SaveCalData();
}

// Recalls four constants and exercises them. The values are not compared with anything, so the
// result depends on the statuses alone. Each recall has to come before its grid evaluation, which
// reads the constant through Constants().
ReturnStatus CalibrationTest::DEBUG_TestRecallCalibConstant() {
    OXV_TRY(Cal().ReferenceOscillatorRecallDacSetting());
    unsigned int dac = 0;
    OXV_TRY(Cal().ReferenceOscillatorGetDacSetting(&dac));
    OXV_TRY(Cal().CalRFSP_RecallRFAttenuatorData());
    EvaluateRFAttenGrid();
    OXV_TRY(Cal().CalRFSP_RecallIFVgaData());
    int count = 0;
    float* gains = nullptr;
    const ReturnStatus status = Cal().CalRFSP_GetIFVgaData(&count, &gains);
    // Takes the array over before the status is checked, so one handed out by a failing call is
    // freed as well. A null pointer does no harm here. The other tests use the same order.
    const Owned<float> owned(gains);
    OXV_TRY(status);
    EvaluateIFVGAGrid();
    return Cal().CalRFSP_RecallRFGainData();
}

// Calibrates the DAC setting, applies it, then sends it through save and recall. A 110B must also
// give the same temperature before the save and after the recall; on other models the status of
// the last read decides.
ReturnStatus CalibrationTest::DEBUG_TestReferenceOscillatorCalibration() {
    const bool bModel = IsOXV110B();
    unsigned int dac = 0;
    OXV_TRY(Cal().ReferenceOscillatorCalibrateDacSetting(&dac));
    OXV_TRY(Cal().ReferenceOscillatorSetDacSetting(dac));
    double t1 = 0.0;
    if (bModel) OXV_TRY(Cal().ReferenceOscillatorGetTemperature(&t1));
    OXV_TRY(Cal().ReferenceOscillatorSaveDacSetting());
    OXV_TRY(Cal().ReferenceOscillatorRecallDacSetting());
    const ReturnStatus status = Cal().ReferenceOscillatorGetDacSetting(&dac);
    if (!bModel) return status;
    OXV_TRY(status);
    double t2 = 0.0;
    OXV_TRY(Cal().ReferenceOscillatorGetTemperature(&t2));
    // The comparison is exact: the two readings must be the same double, so a value that is merely
    // close fails.
    return t2 == t1 ? Status::kOk : Status::kFailed;
}

// Measures a gain table of 100 frequencies for each of four setups. Each gain is the measured
// power minus the level of the applied signal, and the row is handed over once all 100 points have
// been read.
ReturnStatus CalibrationTest::DEBUG_TestRFSP_RFGainCal() {
    constexpr int kCount = 100;
    double freqs[kCount];
    // Gives 95.0 MHz at k = 0, 100 MHz at k = 50 and 104.9 MHz at k = 99.
    for (int k = 0; k < kCount; ++k) freqs[k] = 100e6 + (k - 50) * 100e3;
    OXV_TRY(Cal().CalRFSP_InitRFGainData(kCount, freqs));
    for (int p = 0; p < 4; ++p) {
        OXV_TRY(Cal().CalGP_SelectSignalPath(3));
        float level = 0.0f;
        OXV_TRY(Cal().CalRFSP_GetSignalLevelForRFGainCal(p, &level));
        OXV_TRY(Cal().CalRFSP_SetHWConfigurationForRFGainCal(p));
        OXV_TRY(Cal().CalGP_SetAdcAveragePowerNumPoints(6000));
        float gains[kCount];
        for (int k = 0; k < kCount; ++k) {
            OXV_TRY(Tune(freqs[k]));
            float power = 0.0f;
            OXV_TRY(Cal().CalGP_GetAdcAveragePowerRaw(&power));
            // Corrects the reading in place, so it has to stand between the power measurement and
            // the subtraction.
            OXV_TRY(Cal().CalRFSP_AdjustRFGainPower(&power));
            // With a corrected power of -17 and a signal level of -20 the stored gain is 3.
            gains[k] = power - level;
        }
        OXV_TRY(Cal().CalRFSP_SetRFGainData(p, kCount, gains));
    }
    // Storing is the station's business here: their outcome does not decide the test.
    (void)Cal().CalRFSP_SaveRFGainData();
    (void)Cal().CalRFSP_RecallRFGainData();
    return Status::kOk;
}

// Measures 32 steps at the single frequency of 1 GHz and stores power minus signal level for each.
// The table is then saved and recalled before it is read, so the grid evaluation works on the
// recalled data.
ReturnStatus CalibrationTest::DEBUG_TestRFSP_IFVGACal() {
    constexpr int kSteps = 32;
    OXV_TRY(Cal().CalRFSP_InitIFVgaData(kSteps));
    OXV_TRY(Cal().CalGP_SelectSignalPath(3));
    OXV_TRY(Tune(1e9));
    float values[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        // The hardware must be set for step i before the power is read, or the reading would
        // belong to the step before.
        OXV_TRY(Cal().CalRFSP_SetHWConfigurationForIFVgaCal(i));
        float level = 0.0f;
        OXV_TRY(Cal().CalRFSP_GetSignalLevelForIFVgaCal(i, &level));
        float power = 0.0f;
        OXV_TRY(Cal().CalGP_GetAdcAveragePowerRaw(&power));
        values[i] = power - level;
    }
    OXV_TRY(Cal().CalRFSP_SetIFVgaData(kSteps, values));
    OXV_TRY(Cal().CalRFSP_SaveIFVgaData());
    OXV_TRY(Cal().CalRFSP_RecallIFVgaData());
    int count = 0;
    float* gains = nullptr;
    const ReturnStatus status = Cal().CalRFSP_GetIFVgaData(&count, &gains);
    const Owned<float> owned(gains);
    OXV_TRY(status);
    EvaluateIFVGAGrid();
    return Status::kOk;
}

// Stores made-up rows and reads each one back exactly. The hardware setup and the power reading
// run only to exercise those calls: their statuses count, but the measured values do not enter the
// table.
ReturnStatus CalibrationTest::DEBUG_TestRFSP_RFAttenCal() {
    constexpr int kFreqs = 10;
    constexpr int kSteps = 9;
    double freqs[kFreqs];
    // The grid runs from 100 MHz to 5.5 GHz in steps of 600 MHz.
    for (int k = 0; k < kFreqs; ++k) freqs[k] = 100e6 + 600e6 * k;
    OXV_TRY(Cal().CalRFSP_InitRFAttenuatorData(kFreqs, freqs));
    static constexpr float kBase[kSteps] = {10, 8, 4, 0, -4, -8, -12, -16, -21};
    static constexpr float kSlope[kSteps] = {0, 0, 0, 0.01f, 0, 0, 0.01f, 0, 0};
    for (int i = 0; i < kSteps; ++i) {
        float row[kFreqs];
        // Most rows are flat. Steps 3 and 6 rise by 0.01 per frequency, so step 6 runs from -12 to
        // about -11.91, which would expose a row stored in the wrong order.
        for (int k = 0; k < kFreqs; ++k) row[k] = kBase[i] + static_cast<float>(k) * kSlope[i];
        float level = 0.0f;
        OXV_TRY(Cal().CalRFSP_GetSignalLevelForRFAttenuatorCal(i, &level));
        OXV_TRY(Cal().CalRFSP_SetHWConfigurationForRFAttenuatorCal(i));
        OXV_TRY(Tune(100e6));
        float power = 0.0f;
        int maxCode = 0;
        int minCode = 0;
        OXV_TRY(Cal().CalGP_GetAdcAveragePowerRaw(&power, &maxCode, &minCode));
        OXV_TRY(Cal().CalRFSP_SetRFAttenuatorData(i, kFreqs, row));
        int count = 0;
        float* values = nullptr;
        double* readFreqs = nullptr;
        const ReturnStatus status = Cal().CalRFSP_GetRFAttenuatorData(i, &count, &values, &readFreqs);
        const Owned<float> ownedValues(values);
        const Owned<double> ownedFreqs(readFreqs);
        OXV_TRY(status);
        // Checked before the loop, which indexes both arrays up to kFreqs.
        if (count != kFreqs || values == nullptr || readFreqs == nullptr) return Status::kFailed;
        for (int k = 0; k < kFreqs; ++k) {
            // Exact comparison suits values that were only copied; a table that scales or rounds
            // on the way fails here.
            if (values[k] != row[k] || readFreqs[k] != freqs[k]) return Status::kFailed;
        }
    }
    OXV_TRY(Cal().CalRFSP_SaveRFAttenuatorData());
    OXV_TRY(Cal().CalRFSP_RecallRFAttenuatorData());
    EvaluateRFAttenGrid();
    return Status::kOk;
}

// Stores two made-up response records, one per centre frequency, and sends them through save and
// recall. Centre, start, step, count and all values must then match bit for bit.
ReturnStatus CalibrationTest::DEBUG_TestIFCR() {
    constexpr int kPoints = 10;
    const double centres[2] = {1.8e9, 4.2e9};
    const double starts[2] = {1.775e9, 4.175e9};
    constexpr double kStep = 100e3;
    float values[2][kPoints];
    for (int k = 0; k < kPoints; ++k) {
        // Different offsets and slopes, 10.00 to 10.09 and -10.000 to -9.991, make swapped records
        // visible.
        values[0][k] = 10.0f + 0.01f * k;
        values[1][k] = -10.0f + 0.001f * k;
    }
    OXV_TRY(Cal().CalIFCR_InitChRespData(2, kPoints));
    for (int r = 0; r < 2; ++r) {
        OXV_TRY(Tune(centres[r]));
        OXV_TRY(Cal().CalIFCR_SetChRespData(r, centres[r], starts[r], kStep, kPoints, values[r]));
    }
    OXV_TRY(Cal().CalIFCR_SaveChRespData());
    OXV_TRY(Cal().CalIFCR_Recall_ChRespData());
    for (int r = 0; r < 2; ++r) {
        double centre = 0.0, start = 0.0, step = 0.0, offset = 0.0;
        int count = 0;
        float* data = nullptr;
        bool highSide = false;
        // The offset and the high-side flag are fetched because the call returns them. They are
        // not compared, since CalIFCR_SetChRespData was given no values for them.
        const ReturnStatus status = Cal().CalIFCR_GetChRespData(r, &centre, &start, &step, &count, &data, &offset, &highSide);
        const Owned<float> owned(data);
        OXV_TRY(status);
        if (centre != centres[r] || start != starts[r] || step != kStep || count != kPoints || data == nullptr) {
            return Status::kFailed;
        }
        for (int k = 0; k < kPoints; ++k) {
            if (data[k] != values[r][k]) return Status::kFailed;
        }
    }
    return Status::kOk;
}

// Measures 46 VGA steps at 20 MHz, adds made-up frequency curves for the VGA ids 2 and 35, then
// saves, recalls and reads all three parts. The values read back are not compared.
ReturnStatus CalibrationTest::DEBUG_TestLFSP_GainCal() {
    constexpr int kSteps = 46;
    constexpr int kFreqs = 10;
    double freqs[kFreqs];
    for (int k = 0; k < kFreqs; ++k) freqs[k] = 4e6 * k;
    int ids[2] = {2, 35};
    OXV_TRY(Cal().CalLFSP_InitLFVgaData(kSteps, 2, ids, kFreqs, freqs));
    OXV_TRY(Cal().CalGP_SelectSignalPath(1));
    OXV_TRY(Tune(20e6));
    float values[kSteps];
    // Declared outside the loop because the adjust calls further down go on with the last reading.
    float power = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        OXV_TRY(Cal().CalLFSP_SetHWConfigurationForLFVgaCal(i));
        float level = 0.0f;
        OXV_TRY(Cal().CalLFSP_GetSignalLevelForLFVgaCal(i, &level));
        OXV_TRY(Cal().CalGP_GetAdcAveragePowerRaw(&power));
        values[i] = power - level;
    }
    OXV_TRY(Cal().CalLFSP_SetLFVgaLevelData(kSteps, values));
    for (int j = 0; j < 2; ++j) {
        float v[kFreqs];
        // The curve for id 2 rises to 0.09 and the one for id 35 to 0.18, so the two can be told
        // apart.
        for (int k = 0; k < kFreqs; ++k) v[k] = 0.01f * static_cast<float>(k * (j + 1));
        OXV_TRY(Cal().CalLFSP_AdjustLFGainPower(false, &power));
        OXV_TRY(Cal().CalLFSP_SetLFVgaLevelDataByFreq(ids[j], kFreqs, v));
    }
    OXV_TRY(Cal().CalLFSP_SaveLFVgaData());
    OXV_TRY(Cal().CalLFSP_RecallLFVgaData());
    {
        int count = 0;
        float* gains = nullptr;
        const ReturnStatus status = Cal().CalLFSP_GetLFVgaLevelData(&count, &gains);
        const Owned<float> owned(gains);
        OXV_TRY(status);
    }
    {
        int count = 0;
        int* list = nullptr;
        const ReturnStatus status = Cal().CalLFSP_GetLFVgaLevelDataByFreqVgaIdList(&count, &list);
        const Owned<int> owned(list);
        OXV_TRY(status);
    }
    {
        int count = 0;
        float* gains = nullptr;
        double* f = nullptr;
        const ReturnStatus status = Cal().CalLFSP_GetLFVgaLevelDataByFreq(2, &count, &gains, &f);
        const Owned<float> ownedGains(gains);
        const Owned<double> ownedFreqs(f);
        OXV_TRY(status);
    }
    volatile double sink = 0.0;
    LFPathGainCalibConstant& lf = Constants().LFPathGain();
    for (double g = LFPathGainCalibConstant::MinGain; g <= LFPathGainCalibConstant::MaxGain; g += 1.0) {
        sink = sink + lf.VgaGain_dB(g) + lf.PathGain_dB(g, 10e6);
    }
    return Status::kOk;
}

// Runs the whole cycle: calibrate, read the three records, save, recall, normalize. The last loop
// evaluates the gain at the points named in the calibration settings.
ReturnStatus CalibrationTest::DEBUG_TestRFSP_GainNormCal() {
    OXV_TRY(Cal().CalRFSPGainNorm100_Calibrate());
    for (int i = 0; i < 3; ++i) {
        int count = 0;
        double* freqs = nullptr;
        float* data = nullptr;
        const ReturnStatus status = Cal().CalRFSPGainNorm100_GetCalData(i, &count, &freqs, &data);
        const Owned<double> ownedFreqs(freqs);
        const Owned<float> ownedData(data);
        OXV_TRY(status);
    }
    OXV_TRY(Cal().CalRFSPGainNorm100_SaveCalData());
    OXV_TRY(Cal().CalRFSPGainNorm100_RecallCalData());
    OXV_TRY(Cal().CalRFSPGainNorm100_Normalize());
    RFPathGainNormCalibConstant& norm = Constants().RFPathGainNorm();
    const auto& s = norm.GetCalibSettings();
    // Keeps the count within 0 to kMaxFreqs before it is used as an index into the settings; the
    // matrix below still gets at least one column when it is 0.
    const int freqs = std::max(0, std::min(s.numFreqs, RFPathGainNormCalibConstant::kMaxFreqs));
    DSPL::MatReal32 gains(3, std::max(freqs, 1));
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < freqs; ++k) {
            gains[r][k] = static_cast<float>(norm.Gain_dB(s.freqs[static_cast<std::size_t>(k)],
                                                          static_cast<OXV_API::ConfigType>(s.configs[static_cast<std::size_t>(r)])));
        }
    }
    return Status::kOk;
}

// Repeats the calibration 100 times to show its scatter. Each run fills one row, with the three
// records side by side. A failing run ends the test before the dump, so no file is written then.
ReturnStatus CalibrationTest::DEBUG_TestRFSP_GainNormCal1() {
    constexpr int kRuns = 100;
    RFPathGainNormCalibConstant& norm = Constants().RFPathGainNorm();
    const auto& s = norm.GetCalibSettings();
    const int freqs = std::max(0, std::min(s.numFreqs, RFPathGainNormCalibConstant::kMaxFreqs));
    DSPL::MatReal32 samples(kRuns, std::max(3 * freqs, 1));
    for (int run = 0; run < kRuns; ++run) {
        OXV_TRY(Cal().CalRFSPGainNorm100_Calibrate());
        for (int r = 0; r < 3; ++r) {
            int count = 0;
            double* f = nullptr;
            float* data = nullptr;
            const ReturnStatus status = norm.GetCalibData(r, &count, &f, &data);
            const Owned<double> ownedFreqs(f);
            const Owned<float> ownedData(data);
            OXV_TRY(status);
            // With 20 frequencies, point 5 of record 2 lands in column 45. A record shorter than
            // expected leaves its remaining columns unfilled and does not shift the next record.
            for (int k = 0; k < std::min(count, freqs) && data != nullptr; ++k) samples[run][r * freqs + k] = data[k];
        }
    }
    char path[128];
    std::snprintf(path, sizeof path, "c:\\temp\\tn_rfspGainNormSamples%dAvg%d.txt", s.capturePoints, s.readingsPerPoint);
    DumpQuietly(samples, path);
    return Status::kOk;
}

namespace {

// Reads record `row` of the IF channel-response normalization into row `into` of `m`.
ReturnStatus ReadIFCRNormRow(int row, DSPL::MatReal32& m, int into) {
    int count = 0;
    double* freqs = nullptr;
    float* data = nullptr;
    const ReturnStatus status = Cal().CalIFCRNorm100_GetCalData(row, &count, &freqs, &data);
    const Owned<double> ownedFreqs(freqs);
    const Owned<float> ownedData(data);
    OXV_TRY(status);
    // The smaller of the record length and the matrix width bounds the copy, so neither array is
    // overrun.
    for (int k = 0; k < std::min(count, m.GetCols()) && data != nullptr; ++k) m[into][k] = data[k];
    return Status::kOk;
}

}  // namespace

// Reads both records before the save and again after the recall. The second set is dumped, and
// normalization runs last, on the recalled data.
ReturnStatus CalibrationTest::DEBUG_TestIFCR_NormCal() {
    OXV_TRY(Cal().CalIFCRNorm100_Calibrate());
    const int points = std::max(Constants().IFChanRespNorm().GetCalibSettings().points, 1);
    DSPL::MatReal32 scratch(1, points);
    // Both reads go into the same scratch row because only their statuses matter here.
    OXV_TRY(ReadIFCRNormRow(0, scratch, 0));
    OXV_TRY(ReadIFCRNormRow(1, scratch, 0));
    OXV_TRY(Cal().CalIFCRNorm100_SaveCalData());
    OXV_TRY(Cal().CalIFCRNorm100_RecallCalData());
    DSPL::MatReal32 both(2, points);
    OXV_TRY(ReadIFCRNormRow(0, both, 0));
    OXV_TRY(ReadIFCRNormRow(1, both, 1));
    DumpQuietly(both, "c:\\temp\\tn_ifcrCalib.txt");
    return Cal().CalIFCRNorm100_Normalize();
}

// Repeats the calibration 100 times and keeps one matrix per record with one row per run. The
// files are written only after all the runs have succeeded.
ReturnStatus CalibrationTest::DEBUG_TestIFCR_NormCal1() {
    constexpr int kRuns = 100;
    const auto& s = Constants().IFChanRespNorm().GetCalibSettings();
    const int points = std::max(s.points, 1);
    DSPL::MatReal32 rows[2] = {DSPL::MatReal32(kRuns, points), DSPL::MatReal32(kRuns, points)};
    for (int run = 0; run < kRuns; ++run) {
        OXV_TRY(Cal().CalIFCRNorm100_Calibrate());
        OXV_TRY(ReadIFCRNormRow(0, rows[0], run));
        OXV_TRY(ReadIFCRNormRow(1, rows[1], run));
    }
    char path[128];
    std::snprintf(path, sizeof path, "c:\\temp\\tn_ifcr1_8GHz_Avg%d.txt", s.blocksAveraged);
    DumpQuietly(rows[0], path);
    std::snprintf(path, sizeof path, "c:\\temp\\tn_ifcr4_2GHz_Avg%d.txt", s.blocksAveraged);
    DumpQuietly(rows[1], path);
    return Status::kOk;
}

// The alignment runs whatever the first query says. The flag is fetched to exercise the query, and
// only the statuses decide the result.
ReturnStatus CalibrationTest::DEBUG_TestAlignment() {
    bool needed = false;
    OXV_TRY(Device().IsAlignmentNeeded(&needed));
    OXV_TRY(Device().RunAlignment());
    return Device().IsAlignmentNeeded(&needed);
}

// A failed calibration returns before the save, so the previously stored data is not overwritten.
// CalibrateIFCR_Norm follows the same rule.
ReturnStatus CalibrationTest::CalibrateRFSP_GainNorm() {
    OXV_TRY(Cal().CalRFSPGainNorm100_Calibrate());
    return Cal().CalRFSPGainNorm100_SaveCalData();
}

ReturnStatus CalibrationTest::CalibrateIFCR_Norm() {
    OXV_TRY(Cal().CalIFCRNorm100_Calibrate());
    return Cal().CalIFCRNorm100_SaveCalData();
}

// Sweeps 71 reference levels, -40 to 30, at each of five centre frequencies and notes the hardware
// settings each one leads to. The text is built in memory and written once at the end, so a
// failing call leaves the old file as it was.
ReturnStatus CalibrationTest::TestRefLevelHwSettings() {
    constexpr double kLfTop = 22e6;  // below it the LF path carries the signal
    std::string text;
    char line[160];
    for (double f : {1e9, 2e9, 3e9, 6e9, 20e6}) {
        OXV_TRY(Tune(f));
        std::snprintf(line, sizeof line, "CF =  %le\n", f);
        text += line;
        for (int level = -40; level <= 30; ++level) {
            OXV_TRY(Device().SetReferenceLevel(level));
            // Fetched again after each level change, so the line shows the settings that belong to
            // this level.
            const OXV_API::SignalPathSettingsStruct* sp = Cal().HW().GetSignalPathSettings();
            if (sp == nullptr) return Status::kFailed;
            // Of the five frequencies only 20 MHz lies below the limit and gets the short line
            // with level and LF VGA setting.
            if (f >= kLfTop) {
                std::snprintf(line, sizeof line, "%.0lf %d %d %d %.0lf %.0lf\n", static_cast<double>(level),
                              sp->InputAttenEnable, sp->PreampEnable, sp->MEAmpEnable, sp->RFAttenSetting,
                              sp->IFVGASetting);
            } else {
                std::snprintf(line, sizeof line, "%.0lf %.0lf\n", static_cast<double>(level), sp->LFVGASetting);
            }
            text += line;
        }
    }
    // An engineering dump: replaced whole, without syncs; one that cannot be written is skipped.
    DSPL::ReplaceFileText(DSPL::EngineeringDir::PathFor("c:\\temp\\tn_refLevelHwSettings.txt"), text,
                          {.durability = DSPL::SaveDurability::kScratch});
    return Status::kOk;
}

#undef OXV_TRY

}  // namespace OXV100_API
