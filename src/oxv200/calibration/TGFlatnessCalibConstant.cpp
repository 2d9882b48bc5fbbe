/*
 * Holds power and DAC codes measured over a list of frequencies and interpolates them, first in
 * frequency and then in attenuation, to find the settings for a requested level. A calibration
 * starts with InitCalibData, which fixes the frequency count; SetCalibData and SetAttenData then
 * accept only that length. These setters do not mark the constant valid: writing the body does, as
 * do a successful read and SetValid. Gain_dB keeps its fallback outputs unless the data are usable
 * and each code array matches the frequency list in size.
 */
#include "oxv200/calibration/TGFlatnessCalibConstant.h"

#include <cmath>
#include <limits>

#include "oxv200/calibration/CalibTables.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
constexpr std::int32_t kHeaderBytes = 40;

// Ids 0, 1 and 2 are added to kDac7dB (3) to pick the code array, giving 3, 4 and 5; another id
// would land outside the attenuation anchors.
bool ValidAnchor(std::int32_t id) { return id >= 0 && id <= 2; }

// v truncated towards zero; false when it is not a number an int32 holds.
bool ToCode(double v, std::int32_t& out) {
    // NaN has to be turned away here: it compares false with both limits below and would reach the
    // cast, which is undefined for it.
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < std::numeric_limits<std::int32_t>::min() || t > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(t);
    return true;
}
}  // namespace

TGFlatnessCalibConstant::TGFlatnessCalibConstant(DataManagerBase& device, cHW& hw) : CalibConstantBase(device, hw) {
    _description = "TG Flatness calibration constants";
    _formatVersion = 0;
    SetFlashBinaryFilename(CCBinaryFilename);
    // One zero per array matches the single default frequency, so a new object passes the size
    // check in FormatWriteBuffer.
    for (auto& c : _codes) c.assign(1, 0);
}

ReturnStatus TGFlatnessCalibConstant::GetValid(bool* valid) {
    if (valid == nullptr) return Status::kParameterError;
    *valid = Valid();
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::SetValid(bool valid) {
    CalibConstantBase::Valid(valid);
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::InitCalibData(std::int32_t count, double* frequencies) {
    if (count < 1 || frequencies == nullptr) return Status::kParameterError;
    _valid = false;
    SetStartTemperature();
    _frequencies.assign(frequencies, frequencies + count);
    // Zero counts as a missing measurement, so an array not filled afterwards keeps PairUsable
    // from accepting pairs that need it.
    for (auto& c : _codes) c.assign(static_cast<std::size_t>(count), 0);
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::SetCalibData(std::int32_t count, double* frequencies, std::int32_t* loPower,
                                                   std::int32_t* dac0dB, std::int32_t* dac10dBDown,
                                                   float referenceLevel) {
    // The count must equal the one given to InitCalibData. The frequencies are only checked for
    // null; the stored list stays in force.
    if (count < 0 || static_cast<std::size_t>(count) != _frequencies.size() || frequencies == nullptr ||
        loPower == nullptr || dac0dB == nullptr || dac10dBDown == nullptr) {
        return Status::kParameterError;
    }
    SetGlobalHeader();
    _codes[kLoPower].assign(loPower, loPower + count);
    _codes[kDac0dB].assign(dac0dB, dac0dB + count);
    _codes[kDac10dBDown].assign(dac10dBDown, dac10dBDown + count);
    _referenceLevel = referenceLevel;
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::GetCalibData(std::int32_t* count, double** frequencies, std::int32_t** loPower,
                                                   std::int32_t** dac0dB, std::int32_t** dac10dBDown,
                                                   float* referenceLevel) {
    if (count == nullptr || frequencies == nullptr || loPower == nullptr || dac0dB == nullptr ||
        dac10dBDown == nullptr || referenceLevel == nullptr) {
        return Status::kParameterError;
    }
    const std::size_t n = _frequencies.size();
    *frequencies = NewArray<double>(_frequencies.data(), n);
    *loPower = NewArray<std::int32_t>(_codes[kLoPower].data(), n);
    *dac0dB = NewArray<std::int32_t>(_codes[kDac0dB].data(), n);
    *dac10dBDown = NewArray<std::int32_t>(_codes[kDac10dBDown].data(), n);
    *referenceLevel = _referenceLevel;
    *count = static_cast<std::int32_t>(n);
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::SetAttenData(TGCALID id, std::int32_t count, std::int32_t* codes) {
    if (count < 0 || static_cast<std::size_t>(count) != _frequencies.size() || codes == nullptr) {
        return Status::kParameterError;
    }
    if (!ValidAnchor(id)) return Status::kOk;
    _codes[static_cast<std::size_t>(std::int32_t(kDac7dB) + std::int32_t(id))].assign(codes, codes + count);
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::GetAttenData(TGCALID id, std::int32_t* count, std::int32_t** codes) {
    if (!ValidAnchor(id) || count == nullptr || codes == nullptr) return Status::kParameterError;
    const auto& c = _codes[static_cast<std::size_t>(std::int32_t(kDac7dB) + std::int32_t(id))];
    *codes = NewArray<std::int32_t>(c.data(), c.size());
    *count = static_cast<std::int32_t>(c.size());
    return Status::kOk;
}

// Chooses the anchors by level. At -25 the level is raised by 10 to -15, which is below -7, so
// both frequencies must hold the 10 dB down, -8 dB and -30 dB codes. At -5 they need the 0 dB and
// -7 dB codes.
bool TGFlatnessCalibConstant::PairUsable(double level, std::size_t i0, std::size_t i1) const {
    auto present = [&](Code code) { return _codes[code][i0] >= 1 && _codes[code][i1] >= 1; };
    double l = level;
    if (level > -22.0) {
        if (!present(kDac0dB)) return false;
    } else {
        if (!present(kDac10dBDown)) return false;
        l = level + 10.0;
    }
    if (l >= -7.0) return present(kDac7dB);
    return present(kDac8dB) && present(kDac30dB);
}

double TGFlatnessCalibConstant::Gain_dB(double f, double level, std::int32_t& power, std::int32_t& atten,
                                        std::int32_t& dac) {
    // The outputs get fallback values first and the final ones only at the end, so an early return
    // leaves a complete set. The return value is 0.0 on every path.
    power = -4;
    atten = 0;
    dac = 2000;
    if (!OkToUse()) {
        dac = 0;
        return 0.0;
    }
    const std::size_t n = _frequencies.size();
    for (const auto& c : _codes) {
        if (c.size() != n) return 0.0;
    }
    if (n < 2 || !std::isfinite(level)) return 0.0;
    std::int32_t lo = 0, hi = 0;
    FreqIndexes(_frequencies, f, lo, hi);
    std::size_t i0 = static_cast<std::size_t>(lo), i1 = static_cast<std::size_t>(hi);
    bool found = PairUsable(level, i0, i1);
    // When the pair around f lacks codes, other pairs are tried, first downwards to the start,
    // then upwards from the original one. From pair 2-3 of five frequencies the order is 1-2, 0-1,
    // 3-4.
    while (!found && i0 > 0) {
        --i0;
        --i1;
        found = PairUsable(level, i0, i1);
    }
    if (!found) {
        i0 = static_cast<std::size_t>(lo);
        i1 = static_cast<std::size_t>(hi);
        while (!found && i1 + 1 < n) {
            ++i0;
            ++i1;
            found = PairUsable(level, i0, i1);
        }
    }
    if (!found) return 0.0;
    const double f0 = _frequencies[i0], f1 = _frequencies[i1];
    auto inFrequency = [&](Code code) {
        return TwoPointLine(f0, f1, _codes[code][i0], _codes[code][i1], f);
    };
    // The power code is taken from the nearer frequency, not interpolated; a tie goes to the upper
    // one.
    const std::int32_t nearPower = std::fabs(f - f0) < std::fabs(f1 - f) ? _codes[kLoPower][i0] : _codes[kLoPower][i1];
    // Whole dB relative to the reference level. With reference 0, level -12.5 gives -12 and level
    // -25 gives -15; a positive result becomes 0 below.
    const double a = std::trunc(level > -22.0 ? level - _referenceLevel : level + 10.0 - _referenceLevel);
    std::int32_t attenuation = 0;
    if (!ToCode(a <= 0.0 ? a : 0.0, attenuation)) return 0.0;
    // Truncation leaves whole numbers only, so -7 and -8 are neighbours and the two lines leave no
    // gap. With codes 1000 at -8 and 1220 at -30, attenuation -12 gives 1040.
    double v = attenuation >= -7 ? TwoPointLine(0.0, -7.0, inFrequency(kDac0dB), inFrequency(kDac7dB), attenuation)
                                 : TwoPointLine(-8.0, -30.0, inFrequency(kDac8dB), inFrequency(kDac30dB), attenuation);
    // The code change for a 10 dB drop. It is added whole at or below -22. Above -3 a tenth of it
    // per dB is applied the other way: with d = -500, level -1 adds -50 * -2 = 100.
    const double d = inFrequency(kDac10dBDown) - inFrequency(kDac0dB);
    if (level <= -22.0) {
        v += d;
    } else if (level > -3.0) {
        v += (d / 10.0) * (-3.0 - level);
    }
    std::int32_t code = 0;
    if (!ToCode(v, code)) return 0.0;
    power = level > -3.0 ? 5 : nearPower;
    atten = attenuation;
    dac = code;
    return 0.0;
}

ReturnStatus TGFlatnessCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const auto n = static_cast<std::int32_t>(_frequencies.size());
    for (const auto& c : _codes) {
        if (c.size() != _frequencies.size()) return Status::kMismatchedCalibConstantSize;
    }
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(n);
    out.Int32(kHeaderBytes);
    // The code arrays follow the frequencies in enum order. For n = 3 the frequencies start at 40
    // and the codes at 64, 76, 88, 100, 112 and 124.
    for (std::int32_t k = 0; k < kCodes; ++k) out.Int32(kHeaderBytes + 8 * n + 4 * n * k);
    out.Float32(_referenceLevel);
    out.Doubles(_frequencies);
    for (const auto& c : _codes) out.Int32s(c);
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus TGFlatnessCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    _valid = false;
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::int32_t n = 0, freqsAt = 0;
    std::uint32_t referenceBits = 0;
    // Reading the word at 36 here only proves that the body reaches the reference level; its value
    // is fetched as a float further down.
    if (version != 0 || !in.Int32At(4, n) || !in.Int32At(8, freqsAt) || !in.UInt32At(36, referenceBits)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    // Parsed into locals, so a bad offset leaves the earlier arrays in place, although the
    // constant is already marked invalid.
    std::vector<double> frequencies;
    std::array<std::vector<std::int32_t>, kCodes> codes;
    if (!in.Doubles(freqsAt, n, frequencies)) return Status::kInvalidCalibConstantFileFormat;
    for (std::int32_t k = 0; k < kCodes; ++k) {
        std::int32_t at = 0;
        if (!in.Int32At(12 + 4 * k, at) || !in.Int32s(at, n, codes[static_cast<std::size_t>(k)])) {
            return Status::kInvalidCalibConstantFileFormat;
        }
    }
    std::vector<float> reference;
    in.Floats(36, 1, reference);
    _referenceLevel = reference.empty() ? 0.0f : reference[0];
    _frequencies.swap(frequencies);
    _codes = std::move(codes);
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV200_API
