/*
 * Reads a capture file made of a text header and, from a byte offset named in the header's first
 * line, data sets of integer pairs stored back to back. The constructor does all the parsing: it
 * loads the header, splits it into lines, extracts the fields from those lines and checks them
 * against the file size, throwing if anything fails. The sample reads then run through ReadPairs,
 * which checks the range, seeks and widens to 32 bits, before scaling to complex values. They
 * share one file handle and its position, so reads on the same object must not overlap in time.
 */
#include "dspl/files/KIQReader.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dspl/files/CheckedFile.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/Utilities.h"

namespace DSPL {

namespace {

// Ends with the opening quote, so the digits start right after the match.
constexpr const char* kOffsetKey = "DataFile offset=\"";
// Bounds the search for the offset when the file has no early newline. The key, the digits and the
// closing quote must all fit in this many characters.
constexpr std::size_t kFirstLineLimit = 1022;

// key stops before the ">" of its tag because GetValueFromKey skips one character after it; end is
// the closing tag's text without its brackets.
struct AcqKey {
    const char* key;
    const char* end;
};
// In the order lines are compared: a line counts for the first key whose key and end texts it
// holds, so "SamplingFrequency" lines never count as "Frequency".
constexpr AcqKey kAcqKeys[8] = {
    {"Frequency units=\"Hz\"", "/Frequency"},
    {"AcquisitionBandwidth units=\"Hz\"", "/AcquisitionBandwidth"},
    {"MaxSpan units=\"Hz\"", "/MaxSpan"},
    {"RFAttenuation units=\"dB\"", "/RFAttenuation"},
    {"ReferenceLevel units=\"dBm\"", "/ReferenceLevel"},
    {"NumberSamples", "/NumberSamples"},
    {"SamplingFrequency units=\"Hz\"", "/SamplingFrequency"},
    {"Scaling", "/Scaling"},
};

// The decimal offset after the key, up to its closing quote; -1 when the key is missing, -2
// when the value is not a plain number. Leading zeros (the writer pads to nine digits) count
// as digits.
Int64 ParseOffset(const std::string& line) {
    const std::size_t at = line.find(kOffsetKey);
    if (at == std::string::npos) return -1;
    std::size_t p = at + std::strlen(kOffsetKey);
    Int64 value = 0;
    std::size_t digits = 0;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) {
        // Tested before multiplying, so value * 10 + 9 still fits in 64 bits.
        if (value > (INT64_MAX - 9) / 10) return -2;
        value = value * 10 + (line[p] - '0');
        ++p;
        ++digits;
    }
    // Requiring the closing quote also rejects a number cut short by the line limit. The text
    // offset="000001234" gives 1234.
    if (digits == 0 || p >= line.size() || line[p] != '"') return -2;
    return value;
}

}  // namespace

// The steps depend on each other: the offset bounds the header, the header gives the lines, and
// the lines give the counts used in the size check. If a step throws, the destructor does not run,
// so the local file object keeps the handle until the end.
KIQReader::KIQReader(const char* fileName)
    : m_fileOpen(false), m_file(nullptr), m_acqInfo(), m_setupInfo(), m_numDataSets(0), m_bindataOffsetInBytes(0),
      m_fileSize(0), m_bytesPerValue(4) {
    CheckedFile file = CheckedFile::ForReading(fileName);
    m_fileName = fileName;
    m_fileSize = file.Size();

    // First line, within its length limit; it must announce the data offset.
    std::string first;
    for (int c = std::fgetc(file.get()); c != EOF && c != '\n' && first.size() < kFirstLineLimit; c = std::fgetc(file.get()))
        first.push_back(static_cast<char>(c));
    const Int64 offset = ParseOffset(first);
    // A missing key means a different kind of file; a key with a bad or out-of-file offset means a
    // damaged one.
    if (offset == -1) DSPL_THROW(DSPLErrorCode::FileTypeError);
    if (offset < 0 || offset > m_fileSize) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    m_bindataOffsetInBytes = offset;

    // The header is everything before the data offset; the binary part is never read as text.
    m_headerText.assign(static_cast<std::size_t>(offset), '\0');
    // Back to the start, because finding the first line has already moved the read position.
    file.Seek(0);
    file.Read(m_headerText.data(), offset);
    SplitHeaderLines();

    if (!ExtractDataSetsInfo() || m_numDataSets < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    if (!ExtractAcqInfo()) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    ExtractSetupInfo();

    // Sample format: 32-bit pairs unless the header says 16-bit.
    for (const std::string& line : m_lines) {
        // The first line holding the tag decides. If no "<" follows the value, find returns npos
        // and substr takes the rest of the line.
        const std::size_t at = line.find("<NumberFormat>");
        if (at == std::string::npos) continue;
        const std::size_t from = at + std::strlen("<NumberFormat>");
        const std::string format = line.substr(from, line.find('<', from) - from);
        if (format == "Int32") m_bytesPerValue = 4;
        else if (format == "Int16") m_bytesPerValue = 2;
        else DSPL_THROW(DSPLErrorCode::FileTypeError);
        break;
    }

    // Samples are scaled in single precision too: a scaling that turns a stored 32-bit value into
    // an infinity, or that is itself lost to zero or a denormal as a float, gives no usable data.
    const double scale = std::fabs(m_acqInfo.scaling);
    // 2147483648 is the magnitude of the most negative 32-bit value, so the limit is about
    // 1.58e29. The check uses the absolute value, which lets a negative scaling pass.
    const double largest = static_cast<double>(FLT_MAX) / 2147483648.0;
    if (!std::isfinite(scale) || scale > largest || (scale > 0.0 && scale < static_cast<double>(FLT_MIN)) ||
        m_acqInfo.numberSamples < 1)
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    // Every data set must lie within the file.
    const Int64 setBytes = 2 * static_cast<Int64>(m_bytesPerValue) * m_acqInfo.numberSamples;
    // numberSamples is at least 1 here, so the divisor is not zero, and dividing avoids the
    // overflow that multiplying by the set count could cause. With 1241 samples of 32-bit pairs a
    // set takes 9928 bytes; the division rounds down, so an incomplete last set does not count,
    // while extra bytes at the end are accepted.
    if ((m_fileSize - m_bindataOffsetInBytes) / setBytes < m_numDataSets) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);

    // Done last: from here on the destructor is responsible for closing the handle.
    m_file = file.Release();
    m_fileOpen = true;
}

KIQReader::~KIQReader() {
    if (m_file != nullptr) std::fclose(m_file);
}

// Blank lines are kept because the extractors find some values by their distance from a tag line.
// A last line without a newline is still stored, and a final newline adds no empty line.
void KIQReader::SplitHeaderLines() {
    m_lines.clear();
    std::size_t from = 0;
    while (from < m_headerText.size()) {
        std::size_t to = m_headerText.find('\n', from);
        if (to == std::string::npos) to = m_headerText.size();
        std::string line = m_headerText.substr(from, to - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A NUL inside the header would cut the C-string view of the line.
        const std::size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
        m_lines.push_back(std::move(line));
        from = to + 1;
    }
}

// Counts lines, not tags, to match ExtractDataSetsInfo, which fills one entry per matching line.
Int32 KIQReader::DataSetCount() {
    Int32 count = 0;
    for (const std::string& line : m_lines) {
        if (line.find("<DataSet>") != std::string::npos) ++count;
    }
    return count;
}

// For <Frequency units="Hz">1500000000</Frequency> the key ends before ">", one character is
// skipped, and the text up to "<" gives 1.5e9. True means that both key and end were found, not
// that a number was: strtod yields 0 for text it cannot parse. When the result is false, value is
// left unchanged, and callers rely on that to keep their defaults. An empty terminator reads to
// the end of the line.
bool KIQReader::GetValueFromKey(const char* line, const char* key, const char* end, Real64& value, const char* terminator) {
    if (line == nullptr || key == nullptr || end == nullptr || terminator == nullptr) return false;
    const char* at = std::strstr(line, key);
    if (at == nullptr || std::strstr(line, end) == nullptr) return false;
    const char* p = at + std::strlen(key);
    if (*p != '\0') ++p;  // the character after the key (">" of an element)
    const char* stop = terminator[0] != '\0' ? std::strstr(p, terminator) : nullptr;
    const std::string text = stop != nullptr ? std::string(p, stop) : std::string(p);
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// Suits elements without attributes: "Value" gives "/Value", but a key with attributes would carry
// them into the end text, which a closing tag does not have.
bool KIQReader::GetValueFromKey(const char* line, const char* key, Real64& value) {
    const std::string end = std::string("/") + key;
    return GetValueFromKey(line, key, end.c_str(), value, "<");
}

// Parses the first line again and returns -1 for an offset beyond 32 bits; the sample reads use
// the 64-bit m_bindataOffsetInBytes instead.
Int32 KIQReader::ExtractBinDataOffset() {
    const Int64 offset = m_lines.empty() ? -1 : ParseOffset(m_lines.front());
    return offset < 0 || offset > INT32_MAX ? -1 : static_cast<Int32>(offset);
}

// Sizes the table from the count first, then fills it in line order, so a set's index is its
// position in the header. A value missing from its expected line stays 0 without failing the call;
// a tag with fewer than two lines after it does fail.
bool KIQReader::ExtractDataSetsInfo() {
    m_numDataSets = DataSetCount();
    m_dataSetInfo.assign(static_cast<std::size_t>(m_numDataSets), DataSetInfoStruct{0, 0});
    std::size_t filled = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].find("<DataSet>") == std::string::npos) continue;
        // The two lines after it carry the trigger position and the time-stamp offset.
        if (i + 2 >= m_lines.size()) return false;
        DataSetInfoStruct& info = m_dataSetInfo[filled++];
        GetValueFromKey(m_lines[i + 1].c_str(), "TriggerPosition units=\"Seconds\"", "/TriggerPosition", info.triggerPosition, "<");
        GetValueFromKey(m_lines[i + 2].c_str(), "TimestampOffset units=\"Seconds\"", "/TimestampOffset", info.timestampOffset, "<");
    }
    return filled == static_cast<std::size_t>(m_numDataSets);
}

bool KIQReader::ExtractAcqInfo() {
    Int32 matches = 0;
    Real64 numberSamples = 0;
    // Must stay in the same order as kAcqKeys, since index k selects both the key and the target.
    // The sample count goes through a Real64 so that its range can be checked before narrowing.
    Real64* fields[8] = {&m_acqInfo.frequency,     &m_acqInfo.acquisitionBandwidth, &m_acqInfo.maxSpan,
                         &m_acqInfo.rfAttenuation, &m_acqInfo.referenceLevel,       &numberSamples,
                         &m_acqInfo.samplingFrequency, &m_acqInfo.scaling};
    bool ended = false;
    for (const std::string& line : m_lines) {
        // Lines from the end of the collection on are not looked at, so later text cannot add
        // matches.
        if (line.find("/DataSetsCollection") != std::string::npos) {
            ended = true;
            break;
        }
        for (Int32 k = 0; k < 8; ++k) {
            if (GetValueFromKey(line.c_str(), kAcqKeys[k].key, kAcqKeys[k].end, *fields[k], "<")) {
                ++matches;
                break;
            }
        }
    }
    // A count outside the Int32 range (or not a number) is not a sample count.
    if (!(numberSamples >= 0 && numberSamples <= static_cast<Real64>(INT32_MAX))) return false;
    // The range check above keeps this cast defined; it is written as a negation so that a NaN
    // fails too. A fraction is cut off, and a count of 0 passes here but is refused by the
    // constructor.
    m_acqInfo.numberSamples = static_cast<Int32>(numberSamples);
    // matches counts lines, so seven or nine both fail.
    return ended && matches == 8;
}

void KIQReader::ExtractSetupInfo() {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string& line = m_lines[i];
        // Covers both a closing tag and a self-closing element. Tested first, so the search stops
        // at the first such line; a parameter not met by then keeps the value it had from
        // construction.
        if (line.find("/Setup") != std::string::npos || line.find("Setup/") != std::string::npos) return;
        // The value is on the line after its parameter, and the last line has none after it; the
        // loop then ends and the throw below follows.
        if (i + 1 >= m_lines.size()) continue;
        const char* next = m_lines[i + 1].c_str();
        if (line.find("NumericParameter pid=\"anOffset\"") != std::string::npos) {
            GetValueFromKey(next, "Value", "/Value", m_setupInfo.analysisOffset, "<");
        } else if (line.find("NumericParameter pid=\"anLenReq\" name=\"Analysis Length Requested\"") != std::string::npos) {
            GetValueFromKey(next, "Value", "/Value", m_setupInfo.analysisLengthRequested, "<");
        }
    }
    // No end of the setup section before the data.
    DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
}

// ---- samples --------------------------------------------------------------------------------

void KIQReader::ReadPairs(Int32 dataSet, Int32 start, Int32 count, std::vector<Int32>& values) {
    DSPL_ASSERT(m_fileOpen);
    const Int32 n = m_acqInfo.numberSamples;
    // The sum is formed in 64 bits, so a large start plus count cannot wrap past the check. With
    // 1241 samples, start 1000 allows a count of up to 241; a count of 0 is valid even at start
    // 1241.
    if (dataSet < 0 || dataSet >= m_numDataSets || start < 0 || count < 0 || static_cast<Int64>(start) + count > n)
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    const Int64 pairBytes = 2 * static_cast<Int64>(m_bytesPerValue);
    // Sets follow one another without gaps. For 32-bit values, set 2 from sample 100 of 1241
    // starts 8 * (2 * 1241 + 100) = 20656 bytes after the data offset.
    CheckedFile::Seek(m_file, m_bindataOffsetInBytes + pairBytes * (static_cast<Int64>(dataSet) * n + start));
    values.resize(2 * static_cast<std::size_t>(count));
    if (m_bytesPerValue == 4) {
        CheckedFile::Read(m_file, values.data(), pairBytes * count);
    } else {
        // 16-bit values need their own buffer and are then widened with their sign, so the caller
        // handles a single type for both formats.
        std::vector<Int16> narrow(values.size());
        CheckedFile::Read(m_file, narrow.data(), pairBytes * count);
        for (std::size_t i = 0; i < narrow.size(); ++i) values[i] = narrow[i];
    }
}

// Turns each stored pair into one complex sample, first value real and second imaginary. The
// scaling is converted to T before multiplying, so the single-precision overload works in float
// throughout, which is why the constructor checks the scaling against float limits.
template <typename V, typename T>
void KIQReader::ReadSamples(V& out, Int32 dataSet, Int32 start, Int32 count) {
    std::vector<Int32> values;
    ReadPairs(dataSet, start, count, values);
    const T s = static_cast<T>(m_acqInfo.scaling);
    // Resized after the read, so out is unchanged if ReadPairs throws.
    out.Resize(count);
    for (Int32 i = 0; i < count; ++i) {
        out[i] = BasicCplx<T>(static_cast<T>(values[2 * static_cast<std::size_t>(i)]) * s,
                              static_cast<T>(values[2 * static_cast<std::size_t>(i) + 1]) * s);
    }
}

void KIQReader::ReadIQSamples(VecCplx32& out, Int32 dataSet, Int32 start, Int32 count) {
    ReadSamples<VecCplx32, Real32>(out, dataSet, start, count);
}
void KIQReader::ReadIQSamples(VecCplx64& out, Int32 dataSet, Int32 start, Int32 count) {
    ReadSamples<VecCplx64, Real64>(out, dataSet, start, count);
}
void KIQReader::ReadIQSamples(VecCplx32& out, Int32 dataSet) {
    if (dataSet < 0 || dataSet >= m_numDataSets) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    ReadIQSamples(out, dataSet, 0, m_acqInfo.numberSamples);
}
void KIQReader::ReadIQSamples(VecCplx64& out, Int32 dataSet) {
    if (dataSet < 0 || dataSet >= m_numDataSets) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    ReadIQSamples(out, dataSet, 0, m_acqInfo.numberSamples);
}

namespace {

// Joins the sets in order: with 1241 samples per set, set 2 starts at index 2482. The result is
// built in a separate vector and assigned at the end, so a failed read leaves out as it was, at
// the cost of holding a second copy for a while.
template <typename V, typename Read>
void ReadAll(V& out, Int32 sets, Int32 samples, Read readSet) {
    const Int64 total = static_cast<Int64>(sets) * samples;
    // All data sets must fit one vector.
    if (total > INT32_MAX) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    V one;
    V all(static_cast<Int32>(total));
    for (Int32 k = 0; k < sets; ++k) {
        readSet(one, k);
        // k * samples + i stays below total, which was checked to fit in 32 bits.
        for (Int32 i = 0; i < samples; ++i) all[k * samples + i] = one[i];
    }
    out = all;
}

}  // namespace

void KIQReader::ReadAllDataSetsIQSamples(VecCplx32& out) {
    DSPL_ASSERT(m_fileOpen);
    ReadAll(out, m_numDataSets, m_acqInfo.numberSamples, [this](VecCplx32& v, Int32 k) { ReadIQSamples(v, k); });
}
void KIQReader::ReadAllDataSetsIQSamples(VecCplx64& out) {
    DSPL_ASSERT(m_fileOpen);
    ReadAll(out, m_numDataSets, m_acqInfo.numberSamples, [this](VecCplx64& v, Int32 k) { ReadIQSamples(v, k); });
}

void KIQReader::QueryAcqInfo(AcqInfoStruct& info) { info = m_acqInfo; }
void KIQReader::QuerySetupInfo(SetupInfoStruct& info) { info = m_setupInfo; }
void KIQReader::QueryDataSetInfo(DataSetInfoStruct& info, Int32 index) {
    // The constructor made sure that m_dataSetInfo has m_numDataSets entries, so this check is
    // enough for the access below.
    if (index < 0 || index >= m_numDataSets) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    info = m_dataSetInfo[static_cast<std::size_t>(index)];
}

// ---- self test ------------------------------------------------------------------------------

bool KIQReader::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "KIQReader";
    char* path = Utilities::GetAbsolutePath("../../../../DSP/BaseDSPL/utils/testdata/ACPRDemo.kiq");
    if (path == nullptr) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    // Frees the path on every way out, including a throw from the reader.
    struct PathFree {
        char* p;
        ~PathFree() { std::free(p); }
    } pathOwner{path};

    KIQReader reader(path);
    AcqInfoStruct acq;
    DataSetInfoStruct set2;
    reader.QueryAcqInfo(acq);
    reader.QueryDataSetInfo(set2, 2);

    // Near 1.5e9 a tolerance of 1e-20 is far below the spacing of doubles and so demands equality;
    // for the scaling it allows a relative error of about 3e-11.
    auto near = [](Real64 v, Real64 expected, Real64 tol) { return std::fabs(v - expected) <= tol; };
    const bool header = acq.numberSamples == 1241 && near(acq.frequency, 1.5e9, 1e-20) &&
                        near(acq.acquisitionBandwidth, 1e7, 1e-20) && near(acq.maxSpan, 1e7, 1e-20) &&
                        near(acq.rfAttenuation, 5, 1e-20) && near(acq.referenceLevel, 0, 1e-20) &&
                        near(acq.samplingFrequency, 1.25e7, 1e-20) && near(acq.scaling, 2.945100573488446e-10, 1e-20) &&
                        near(set2.triggerPosition, 2.48e-05, 1e-10) && near(set2.timestampOffset, 0.00024888, 1e-10);
    recorder.AddTestRecord(group, "Open KIQ file, and parsed header", header);

    VecCplx32 whole, part;
    reader.ReadIQSamples(whole, 2);
    reader.ReadIQSamples(part, 2, 100, 500);
    bool samples = whole.GetSize() == acq.numberSamples && part.GetSize() == 500 && whole.GetSize() >= 600;
    // The sizes are checked first because the comparisons index up to whole[599] and part[499].
    // The partial read starts at 100, so part[i] must equal whole[100 + i].
    if (samples) {
        const Cplx32 first = whole[0];
        const Cplx32 last = whole[acq.numberSamples - 1];
        samples = near(first.re, 0.19497, 1e-5) && near(first.im, 0.00414, 1e-5) && near(last.re, -0.00316, 1e-5) &&
                  near(last.im, 0.20508, 1e-5) && near(part[0].re, whole[100].re, 1e-10) &&
                  near(part[0].im, whole[100].im, 1e-10) && near(part[499].re, whole[599].re, 1e-10) &&
                  near(part[499].im, whole[599].im, 1e-10);
    }
    recorder.AddTestRecord(group, "Read IQ samples", samples && header);
    // Returned whatever the checks gave; their outcomes go to the recorder.
    return true;
}

}  // namespace DSPL
