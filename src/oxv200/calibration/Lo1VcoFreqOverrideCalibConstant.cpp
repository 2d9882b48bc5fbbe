/*
 * Holds rows of LO1 reference settings with a text remark and moves them between memory, a CSV
 * file on the host and a fixed binary layout. ImportCSV parses the text, marks the result valid
 * and hands it to FlashWrite, while FormatWriteBuffer and FormatReadBuffer translate the stored
 * body. Lookups go through GetNumFreqs, which counts no rows while the constant is not valid, so
 * GetTableEntry then refuses every index. Both loaders start with Clear, so input that cannot be
 * read leaves the constant empty and not valid.
 */
#include "oxv200/calibration/Lo1VcoFreqOverrideCalibConstant.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dspl/files/WholeFile.h"

namespace OXV200_API {

using namespace OXV_API;

namespace {
// Four int32 header fields fill the first 16 bytes; the 256 bytes of remark that follow put the
// rows at 16 + 256 = 272.
constexpr std::int32_t kRemarkOffset = 16;
constexpr std::int32_t kRowsOffset = 272;
constexpr std::int32_t kRowBytes = 40;
// ExportCSV writes this text and ImportCSV searches for it, trailing space included, so the two
// must keep sharing it for a remark to survive the round trip.
constexpr const char* kRemarkKey = "#remark: ";

// Leading blanks are skipped, which lets the padded columns of ExportCSV parse; an empty or
// non-numeric field gives 0.
double ParseDouble(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// A base-10 integer at the start of the field, held to the int32 range.
std::int32_t ParseInt(const std::string& field) {
    // Parsed in 64 bits so the clamp can see values beyond int32: 3000000000 becomes 2147483647.
    // Numbers too long even for 64 bits stop at the limits of long long and are clamped as well.
    // Parsing ends at the first character that is not a digit, so 12.7 gives 12.
    const long long v = std::strtoll(field.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
}  // namespace

Lo1VcoFreqOverrideCalibConstant::Lo1VcoFreqOverrideCalibConstant(DataManagerBase& device, cHW& hw)
    : CalibConstantBase(device, hw) {
    _description = "LO1 VCO Frequency override calibration constants";
    _formatVersion = 0;
    SetFlashBinaryFilename(CCBinaryFilename);
}

void Lo1VcoFreqOverrideCalibConstant::Clear() {
    _valid = false;
    _rows.clear();
    _remark.clear();
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::GetValid(bool* valid) {
    if (valid == nullptr) return Status::kParameterError;
    *valid = Valid();
    return Status::kOk;
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::SetValid(bool valid) {
    CalibConstantBase::Valid(valid);
    return Status::kOk;
}

std::int32_t Lo1VcoFreqOverrideCalibConstant::GetNumFreqs() {
    return Valid() ? static_cast<std::int32_t>(_rows.size()) : 0;
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::GetTableEntry(std::int32_t index, double& core, double& reference,
                                                            double& range, std::int32_t& offset) {
    if (index < 0 || index >= GetNumFreqs()) return Status::kParameterError;
    const LookupParam& row = _rows[static_cast<std::size_t>(index)];
    core = row.Lo1CoreMHz;
    reference = row.RefFreqMHz;
    range = row.RangeMHz;
    offset = row.FreqOffsetHz;
    return Status::kOk;
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::ExportCSV(std::string path) {
    // Written whole beside the old file and put in its place: a failed write keeps the good
    // table, and a link at the path is replaced rather than followed.
    DSPL::FileSave save(path);
    if (!save) return Status::kOpeningFile;
    std::FILE* f = save.Stream();
    std::fprintf(f, "%s%s\n", kRemarkKey, _remark.c_str());
    // The '#' makes ImportCSV skip this heading.
    std::fprintf(f, "# LO1 core(MHz)  RefFreq(MHz),  Range(MHz),  Freq Ofs (Hz),   unused1,   unused2,   unused3\n");
    for (const LookupParam& r : _rows) {
        // Three decimals of a MHz value resolve 1 kHz, so finer digits are lost in an export and
        // import: 5000.0004 comes back as 5000.000. The column order is the one ImportCSV reads by
        // position.
        std::fprintf(f, "%11.3f, %12.3f, %11.3f, %15d, %9d, %9d, %9d\n", r.Lo1CoreMHz, r.RefFreqMHz, r.RangeMHz,
                     r.FreqOffsetHz, r.Unused1, r.Unused2, r.Unused3);
    }
    return save.Commit() == DSPL::ReplaceFileResult::kOk ? Status::kOk : Status::kOpeningFile;
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::ImportCSV(std::string path) {
    Clear();
    SetStartTemperature();
    SetGlobalHeader();
    // A FIFO, a device or a directory is as unreadable as a missing file: nothing becomes valid
    // and nothing reaches flash.
    std::string text;
    if (DSPL::ReadRegularFileText(path.c_str(), DSPL::kMaxTextFileBytes, text) != DSPL::ReadFileResult::kOk) {
        return Status::kOpeningFile;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed, so a file with CRLF line ends would otherwise leave
        // a carriage return at the end of the remark.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tested before the general '#' check, which would discard the remark as a comment. If
        // several remark lines are present, the last one stays.
        const std::size_t remark = line.find(kRemarkKey);
        if (remark != std::string::npos) {
            _remark = line.substr(remark + std::string(kRemarkKey).size());
            continue;
        }
        if (line.find('#') != std::string::npos) continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        // Takes at most seven fields and ignores text after a seventh comma. A shorter line is
        // filled up by the resize below: "5000, 100, 50" gives three fields and four empty ones,
        // which parse as 0.
        while (fields.size() < 7) {
            const std::size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        fields.resize(7);
        LookupParam row;
        row.Lo1CoreMHz = ParseDouble(fields[0]);
        row.RefFreqMHz = ParseDouble(fields[1]);
        row.RangeMHz = ParseDouble(fields[2]);
        row.FreqOffsetHz = ParseInt(fields[3]);
        row.Unused1 = ParseInt(fields[4]);
        row.Unused2 = ParseInt(fields[5]);
        row.Unused3 = ParseInt(fields[6]);
        _rows.push_back(row);
    }
    // Set before the write, because FormatWriteBuffer takes its row count from GetNumFreqs, which
    // is 0 while the constant is not valid.
    _valid = true;
    return FlashWrite();
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::FormatWriteBuffer(unsigned char** body, std::int32_t* length) {
    const std::int32_t n = GetNumFreqs();
    CalibBufferWriter out;
    out.Int32(_formatVersion);
    out.Int32(n);
    out.Int32(kRemarkOffset);
    out.Int32(kRowsOffset);
    // A longer remark is cut and a shorter one padded with zeros, so the rows start at the same
    // offset either way. A remark of the full 256 bytes has no terminating zero; the reader then
    // stops at the field's end.
    const std::size_t remark = std::min(_remark.size(), kRemarkBytes);
    for (std::size_t i = 0; i < remark; ++i) out.UInt8(static_cast<std::uint8_t>(_remark[i]));
    out.Zeros(kRemarkBytes - remark);
    for (std::int32_t i = 0; i < n; ++i) {
        const LookupParam& r = _rows[static_cast<std::size_t>(i)];
        out.Float64(r.Lo1CoreMHz);
        out.Float64(r.RefFreqMHz);
        out.Float64(r.RangeMHz);
        out.Int32(r.FreqOffsetHz);
        out.Int32(r.Unused1);
        out.Int32(r.Unused2);
        out.Int32(r.Unused3);
    }
    // Cross-checks the fields written above against the layout constants: three rows must give 272
    // + 3 * 40 = 392 bytes.
    if (out.Size() != static_cast<std::size_t>(kRowsOffset) + static_cast<std::size_t>(n) * kRowBytes) {
        return Status::kCalConfigFileSize;
    }
    if (!out.Release(body, length)) return Status::kMemoryAllocation;
    _valid = true;
    return Status::kOk;
}

ReturnStatus Lo1VcoFreqOverrideCalibConstant::FormatReadBuffer(unsigned char* body, std::int32_t length) {
    Clear();
    const CalibBufferReader in(body, length);
    std::int32_t version = 0;
    if (!in.Int32At(0, version)) return Status::kInvalidCalibConstantFileFormat;
    _fileFormatVersion = version;
    std::int32_t n = 0, remarkAt = 0, rowsAt = 0;
    // The offsets are taken from the body, not assumed. Both Fits checks must come before the
    // loops below, which ignore the results of their reads.
    if (version > 0 || !in.Int32At(4, n) || !in.Int32At(8, remarkAt) || !in.Int32At(12, rowsAt) ||
        !in.Fits(remarkAt, kRemarkBytes, 1) || !in.Fits(rowsAt, n, kRowBytes)) {
        return Status::kInvalidCalibConstantFileFormat;
    }
    std::string remark;
    for (std::size_t i = 0; i < kRemarkBytes; ++i) {
        std::uint8_t c = 0;
        in.UInt8At(remarkAt + static_cast<std::int64_t>(i), c);
        if (c == 0) break;
        remark.push_back(static_cast<char>(c));
    }
    std::vector<LookupParam> rows(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        // Computed in 64 bits so the product cannot overflow. With the rows at 272, row 2 starts
        // at 352.
        const std::int64_t at = rowsAt + std::int64_t(i) * kRowBytes;
        LookupParam& r = rows[static_cast<std::size_t>(i)];
        in.Float64At(at, r.Lo1CoreMHz);
        in.Float64At(at + 8, r.RefFreqMHz);
        in.Float64At(at + 16, r.RangeMHz);
        in.Int32At(at + 24, r.FreqOffsetHz);
        in.Int32At(at + 28, r.Unused1);
        in.Int32At(at + 32, r.Unused2);
        in.Int32At(at + 36, r.Unused3);
    }
    // Stored only once both parts are complete.
    _remark.swap(remark);
    _rows.swap(rows);
    _valid = true;
    return Status::kOk;
}

}  // namespace OXV200_API
