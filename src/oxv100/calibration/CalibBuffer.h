#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/ProductTypes.h"
#include "shared/CalibBuffer.h"

namespace OXV100_API {

// The bounds-checked reader and the writer are shared with the larger series.
using OXV_API::CalibBufferReader;
using OXV_API::CalibBufferWriter;

// The 40-byte record of the tuning under which an IF channel response row was measured.
struct CalibFreqInfo {
    double RFFreq = 0.0;
    double StartFreq = 0.0;
    double StepFreq = 0.0;
    double CtrFreqOffset = 0.0;
    std::uint8_t LO1HighSide = 0;
};
inline constexpr std::int32_t kCalibFreqInfoBytes = 40;
bool ReadCalibFreqInfo(const CalibBufferReader& in, std::int64_t offset, CalibFreqInfo& info);
void WriteCalibFreqInfo(CalibBufferWriter& out, const CalibFreqInfo& info);

// The band row as the RF path gain constant stores it (40 bytes: the row without the two
// larger-series fields) and as the gain normalization stores it (48 bytes: the whole row in
// its natural layout). Padding is written as zeros and ignored on read.
inline constexpr std::int32_t kBandRow100Bytes = 40;
inline constexpr std::int32_t kBandRowBytes = 48;
bool ReadBandRow100(const CalibBufferReader& in, std::int64_t offset, OXV_API::RfBandDescriptorType& row);
void WriteBandRow100(CalibBufferWriter& out, const OXV_API::RfBandDescriptorType& row);
bool ReadBandRow(const CalibBufferReader& in, std::int64_t offset, OXV_API::RfBandDescriptorType& row);
void WriteBandRow(CalibBufferWriter& out, const OXV_API::RfBandDescriptorType& row);

}  // namespace OXV100_API
