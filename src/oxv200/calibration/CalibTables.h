#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TextDump.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// Engineering dump of one calibration table: an optional line of settings, then one line per
// frequency with the value of every row at that column ("%g, " each), saved whole. Throws 13001
// when the file cannot be made, 13003 when it cannot be written (the old file stays), and 10002
// when the table's columns differ from the frequencies.
template <typename T>
void SaveCalTableToCSV(const char* path, const std::vector<float>* settings, const std::vector<double>& frequencies,
                       const CalTable<T>& table) {
    if (path == nullptr) DSPL_THROW(DSPL::DSPLErrorCode::ErrorOpeningFile);
    if (static_cast<std::size_t>(table.Cols()) != frequencies.size()) {
        DSPL_THROW(DSPL::DSPLErrorCode::InvalidInputParameter);
    }
    const std::string file = DSPL::TextFilePath(path);
    DSPL::FileSave save(file, DSPL::ReplaceFileOptions{.durability = DSPL::SaveDurability::kScratch});
    if (!save) DSPL_THROW(DSPL::DSPLErrorCode::ErrorOpeningFile);
    std::FILE* f = save.Stream();
    if (settings != nullptr) {
        std::fprintf(f, ",");
        for (float s : *settings) std::fprintf(f, "%g, ", static_cast<double>(s));
        std::fprintf(f, "\n");
    }
    for (std::int32_t c = 0; c < table.Cols(); ++c) {
        std::fprintf(f, "%g, ", frequencies[static_cast<std::size_t>(c)]);
        for (std::int32_t r = 0; r < table.Rows(); ++r) std::fprintf(f, "%g, ", static_cast<double>(table.At(r, c)));
        std::fprintf(f, "\n");
    }
    // A dump that could not be written whole is not there at all (the old one stays).
    if (save.Commit() != DSPL::ReplaceFileResult::kOk) DSPL_THROW(DSPL::DSPLErrorCode::ErrorWritingFile);
    std::printf("\n====%s saved", file.c_str());
}

// Reads rows x cols packed values at `offset` into `table`; false when they do not lie inside
// the body or the shape is not a plausible calibration table.
bool ReadCalTable(const OXV_API::CalibBufferReader& in, std::int64_t offset, std::int32_t rows, std::int32_t cols,
                  CalTable<float>& table);
bool ReadCalTable(const OXV_API::CalibBufferReader& in, std::int64_t offset, std::int32_t rows, std::int32_t cols,
                  CalTable<double>& table);
void WriteCalTable(OXV_API::CalibBufferWriter& out, const CalTable<float>& table);
void WriteCalTable(OXV_API::CalibBufferWriter& out, const CalTable<double>& table);
// Whether the values strictly ascend (NaN never does).
bool StrictlyAscending(const std::vector<double>& values);
// Elements whose magnitude exceeds `limit` (NaN does not count).
std::int32_t CountBeyond(const CalTable<float>& table, double limit);

// Frequency bracketing of the path-gain tables: the largest i in 1 .. N-1 with f[i] <= x
// (0 when f[1] > x or N <= 1), and the pair (i, i + 1) with the last index moved down by one,
// so that a frequency outside the table extrapolates from the two nearest points.
std::int32_t FreqIndex(const std::vector<double>& f, double x);
void FreqIndexes(const std::vector<double>& f, double x, std::int32_t& lo, std::int32_t& hi);
// The pair of calibrated settings around `a`: (0, 1) below the first, the last pair above the
// last. Needs at least two settings.
void BracketSetting(const std::vector<float>& settings, double a, std::int32_t& r0, std::int32_t& r1);

// The largest row count a stored table may claim.
inline constexpr std::int32_t kMaxCalTableRows = 64;

}  // namespace OXV200_API
