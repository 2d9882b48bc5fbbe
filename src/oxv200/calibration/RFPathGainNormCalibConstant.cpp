/*
 * Keeps small matrices, with a row per pre-amplifier state and a column per frequency, from which
 * the drift of the signal-path gain is worked out, and converts them to and from a binary body.
 * InitCalibData clears the matrices, so it must come before SetCalibData. SetPreamp picks the row
 * that SetCalibData, SetNormData and their getters use, while Gain_dB takes the state as an
 * argument. FormatWriteBuffer and FormatReadBuffer set the valid flag on success; until then gains
 * read 0 and source levels read nominal.
 */
#include "oxv200/calibration/RFPathGainNormCalibConstant.h"

#include <cmath>

namespace OXV200_API {

using namespace OXV_API;

namespace {
constexpr std::int32_t kColumns = 2;
// The header is seven 4-byte integers (version, columns, five offsets), so the first matrix starts
// at 7 x 4 = 28.
constexpr std::int32_t kFirstSection = 28;
constexpr float kNominalSource10MHz = -10.8f;
constexpr float kNominalSource112MHz = -11.2f;

bool ReadMatrix(const CalibBufferReader& in, std::int64_t offset, RFPathGainNormCalibConstant::Matrix& m) {
    std::vector<float> v;
    if (!in.Floats(offset, 4, v)) return false;
    m = {{{v[0], v[1]}, {v[2], v[3]}}};
    return true;
}

void WriteMatrix(CalibBufferWriter& out, const RFPathGainNormCalibConstant::Matrix& m) {
    for (const auto& row : m) {
        for (float v : row) out.Float32(v);
    }
}
}  // namespace

RFPathGainNormCalibConstant::RFPathGainNormCalibConstant(DataManagerBase& device, cHW& hw)
    : CalibConstantBase(device, hw) {
    _description = "RF signal path gain normalization calibration constants";
    _formatVersion = 2;
    SetFlashBinaryFilename(CCBinaryFilename);
}

ReturnStatus RFPathGainNormCalibConstant::InitCalibData(std::int32_t count) {
    SetStartTemperature();
    if (count != kColumns) return Status::kParameterError;
    float level = 0.0f;
    // A failed lookup keeps the level already in the settings and does not fail the
    // initialization.
    if (GetADCOverloadLevel(10e6, level) == Status::kOk) _settings.SignalLevel = level;
    if (GetADCOverloadLevel(112e6, level) == Status::kOk) _settings.OverloadLevel112MHz = level;
    _overload = {};
    _reference = {};
    _normalization = {};
    _sourceLevel = {};
    _headroom = {};
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::SetCalibData(std::int32_t index, double, float level1, float level2,
                                                       float level3) {
    // A gap of more than 25 dB between level2 and level3 is reported, but the levels are still
    // stored. A bad index takes precedence over this status.
    const ReturnStatus status =
        std::fabs(static_cast<double>(level2) - level3) > 25.0 ? Status::kCalCWNormFailure : Status::kOk;
    if (index != 0 && index != 1) return Status::kParameterError;
    SetGlobalHeader();
    const int p = _preamp ? 1 : 0;
    // With the MFC hardware present the overload entry is left as it was, which is 0 after
    // InitCalibData.
    if (!MfcHwPresent()) _overload[p][index] = level1;
    _reference[p][index] = level3;
    // Reference and normalization start out equal, so Gain_dB gives a drift of 0 until SetNormData
    // brings newer levels.
    _normalization[p][index] = level3;
    // With level1 = -1, level2 = -10 and level3 = -12 the source level is -12 + 10 - 1 = -3.
    _sourceLevel[p][index] = level3 - level2 + level1;
    return status;
}

ReturnStatus RFPathGainNormCalibConstant::GetCalibData(std::int32_t index, double* frequency, float* overload,
                                                       float* reference, float* normalization) {
    if ((index != 0 && index != 1) || frequency == nullptr || overload == nullptr || reference == nullptr ||
        normalization == nullptr) {
        return Status::kParameterError;
    }
    const int p = _preamp ? 1 : 0;
    *overload = _overload[p][index];
    *reference = _reference[p][index];
    *normalization = _normalization[p][index];
    *frequency = _settings.NormFreqs[static_cast<std::size_t>(index)];
    return Status::kOk;
}

double RFPathGainNormCalibConstant::Gain_dB(bool preamp, std::int32_t index) {
    if ((index != 0 && index != 1) || !Valid()) return 0.0;
    const int p = preamp ? 1 : 0;
    // A reference of -10.0 and a normalization of -10.5 give a drift of +0.5 dB.
    const float drift = _reference[p][index] - _normalization[p][index];
    return static_cast<double>(drift);
}

double RFPathGainNormCalibConstant::GetInternalAlignmentAbsoluteLevel_dBm(bool lowFrequency, bool preamp) {
    if (!Valid()) return lowFrequency ? kNominalSource10MHz : kNominalSource112MHz;
    return _sourceLevel[preamp ? 1 : 0][lowFrequency ? 0 : 1];
}

ReturnStatus RFPathGainNormCalibConstant::SetNormData(std::int32_t count, float* levels) {
    if (count != kColumns || levels == nullptr) return Status::kParameterError;
    const int p = _preamp ? 1 : 0;
    // The reference row stays untouched, because it is the fixed side of the difference that
    // Gain_dB takes.
    _normalization[p][0] = levels[0];
    _normalization[p][1] = levels[1];
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::SetHeadroomData(float lf, float rf) {
    // Headroom does not depend on the pre-amplifier: row 0 holds the LF and RF values, and row 1
    // merely fills up the matrix for the body.
    _headroom[0][0] = lf;
    _headroom[0][1] = rf;
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::GetHeadroomData(float& lf, float& rf) {
    lf = _headroom[0][0];
    rf = _headroom[0][1];
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::MapConfig(ConfigType, bool& mfc10dB, bool& atten20dB, bool& preamp,
                                                    bool& meAmp) {
    mfc10dB = false;
    atten20dB = _preamp;
    preamp = _preamp;
    meAmp = false;
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::SetPreamp(bool preamp) {
    _preamp = preamp;
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::GetNormFreqs(std::int32_t* count, double** frequencies) {
    // The frequency pointer handed out leads into this object's settings, so the caller must not
    // free it or use it after the constant is gone.
    if (count == nullptr || frequencies == nullptr) return Status::kParameterError;
    *count = kColumns;
    *frequencies = _settings.NormFreqs.data();
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::GetNormData(std::int32_t* count, float** levels) {
    if (count == nullptr || levels == nullptr) return Status::kParameterError;
    *count = kColumns;
    *levels = _normalization[_preamp ? 1 : 0].data();
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(kColumns);
    // Each matrix is four floats, 16 bytes, so the offsets are 28, 44, 60, 76 and 92 and the body
    // ends at 108. The matrices below must be written in this same order.
    for (std::int32_t i = 0; i < 5; ++i) out.Int32(kFirstSection + 16 * i);
    WriteMatrix(out, _overload);
    WriteMatrix(out, _reference);
    WriteMatrix(out, _normalization);
    WriteMatrix(out, _sourceLevel);
    WriteMatrix(out, _headroom);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus RFPathGainNormCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    // Cleared first, so that each early return leaves the constant unusable.
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    if (version != 1 && version != 2) return Status::kInvalidCalibConstantFileFormat;
    std::int32_t columns = 0;
    std::int32_t offsets[5] = {};
    bool ok = in.Int32At(4, columns) && columns == kColumns;
    // Version 1 has just the first three offsets; reading five would take matrix data for offsets.
    for (int i = 0; ok && i < (version == 2 ? 5 : 3); ++i) ok = in.Int32At(8 + 4 * i, offsets[i]);
    // Reading into locals keeps the stored matrices unchanged when the body turns out to be
    // malformed.
    Matrix overload{}, reference{}, normalization{}, source{}, headroom{};
    ok = ok && ReadMatrix(in, offsets[0], overload) && ReadMatrix(in, offsets[1], reference) &&
         ReadMatrix(in, offsets[2], normalization);
    if (ok && version == 2) ok = ReadMatrix(in, offsets[3], source) && ReadMatrix(in, offsets[4], headroom);
    if (!ok) return Status::kInvalidCalibConstantFileFormat;
    // The older body lacks these two matrices, so nominal source levels, the same for both
    // pre-amplifier states, and fixed headroom values stand in.
    if (version == 1) {
        source = {{{kNominalSource10MHz, kNominalSource112MHz}, {kNominalSource10MHz, kNominalSource112MHz}}};
        headroom = {{{2.7f, 3.9f}, {0.0f, 0.0f}}};
    }
    _overload = overload;
    _reference = reference;
    _normalization = normalization;
    _sourceLevel = source;
    _headroom = headroom;
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV200_API
