/*
 * Converts calibration records between structs and fixed little layouts of 40 or 48 bytes, with
 * one reader and one writer for each. Readers take fields at absolute offsets, while writers
 * append them in sequence and fill the gaps with zeros, so a layout change must be made in both.
 * The two band-row formats share their head and differ in what follows it.
 */
#include "oxv100/calibration/CalibBuffer.h"

namespace OXV100_API {

bool ReadCalibFreqInfo(const CalibBufferReader& in, std::int64_t offset, CalibFreqInfo& info) {
    // This one check covers the whole record, so the field reads below are not tested singly; on
    // failure `info` keeps its old contents.
    if (!in.Fits(offset, 1, kCalibFreqInfoBytes)) return false;
    CalibFreqInfo r;
    in.Float64At(offset, r.RFFreq);
    in.Float64At(offset + 8, r.StartFreq);
    in.Float64At(offset + 16, r.StepFreq);
    in.Float64At(offset + 24, r.CtrFreqOffset);
    in.UInt8At(offset + 32, r.LO1HighSide);
    info = r;
    return true;
}

void WriteCalibFreqInfo(CalibBufferWriter& out, const CalibFreqInfo& info) {
    out.Float64(info.RFFreq);
    out.Float64(info.StartFreq);
    out.Float64(info.StepFreq);
    out.Float64(info.CtrFreqOffset);
    out.UInt8(info.LO1HighSide);
    // Four doubles and one flag make 33 bytes; 7 zeros bring the record to 40.
    out.Zeros(7);
}

namespace {

// Both band-row layouts open with the same 28 bytes: the band limits, the LF path flag, the
// filter band and the first IF path.
void ReadBandRowHead(const CalibBufferReader& in, std::int64_t offset, OXV_API::RfBandDescriptorType& r) {
    // Does no bounds check itself: the caller must first have checked the full row at `offset`.
    in.Float64At(offset, r.StartFreq);
    in.Float64At(offset + 8, r.EndFreq);
    in.UInt8At(offset + 16, r.LFPath);
    in.Int32At(offset + 20, r.FilterBand);
    in.Int32At(offset + 24, r.FirstIFPath);
}

void WriteBandRowHead(CalibBufferWriter& out, const OXV_API::RfBandDescriptorType& row) {
    out.Float64(row.StartFreq);
    out.Float64(row.EndFreq);
    out.UInt8(row.LFPath);
    // The flag ends at byte 17, and 3 zeros put FilterBand at byte 20, where the reader looks for
    // it.
    out.Zeros(3);
    out.Int32(row.FilterBand);
    out.Int32(row.FirstIFPath);
}

}  // namespace

bool ReadBandRow100(const CalibBufferReader& in, std::int64_t offset, OXV_API::RfBandDescriptorType& row) {
    if (!in.Fits(offset, 1, kBandRow100Bytes)) return false;
    // Starts from a fresh row, so Lo1RfOuputSelected and RFPathSelected, which this layout lacks,
    // replace the caller's values with the struct's initial ones.
    OXV_API::RfBandDescriptorType r;
    ReadBandRowHead(in, offset, r);
    in.UInt8At(offset + 28, r.LO1HighSide);
    in.Int32At(offset + 32, r.SecondLOSetting);
    in.UInt8At(offset + 36, r.SwapIQ);
    row = r;
    return true;
}

void WriteBandRow100(CalibBufferWriter& out, const OXV_API::RfBandDescriptorType& row) {
    WriteBandRowHead(out, row);
    out.UInt8(row.LO1HighSide);
    out.Zeros(3);
    out.Int32(row.SecondLOSetting);
    out.UInt8(row.SwapIQ);
    // 28 head bytes, then 1 + 3, 4 and 1 + 3, give 40.
    out.Zeros(3);
}

bool ReadBandRow(const CalibBufferReader& in, std::int64_t offset, OXV_API::RfBandDescriptorType& row) {
    if (!in.Fits(offset, 1, kBandRowBytes)) return false;
    OXV_API::RfBandDescriptorType r;
    ReadBandRowHead(in, offset, r);
    // From byte 28 on the order differs from the 40-byte row: the integers come first and both
    // flags sit together at 40 and 41, so neither reader can decode the other's rows.
    in.Int32At(offset + 28, r.SecondLOSetting);
    in.Int32At(offset + 32, r.Lo1RfOuputSelected);
    in.Int32At(offset + 36, r.RFPathSelected);
    in.UInt8At(offset + 40, r.LO1HighSide);
    in.UInt8At(offset + 41, r.SwapIQ);
    row = r;
    return true;
}

void WriteBandRow(CalibBufferWriter& out, const OXV_API::RfBandDescriptorType& row) {
    WriteBandRowHead(out, row);
    out.Int32(row.SecondLOSetting);
    out.Int32(row.Lo1RfOuputSelected);
    out.Int32(row.RFPathSelected);
    out.UInt8(row.LO1HighSide);
    out.UInt8(row.SwapIQ);
    // 28 head bytes, three integers and two flags make 42; 6 zeros complete the 48.
    out.Zeros(6);
}

}  // namespace OXV100_API
