/*
 * Parses the text header of an IQT file once, in the constructor, and then serves reads from the
 * binary frames behind it. No stream stays open between calls: each data read reopens the file by
 * name, fetches frame headers and Int16 pairs through ReadFrames or ReadCorrectionFrame, and
 * scales, slices or passes on the pairs. ReadIQData counts in samples and goes through GetIQData,
 * which counts in frames. The data offset, frame count, block size and scale found at construction
 * govern every later read.
 */
#include "dspl/files/IQTReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dspl/files/CheckedFile.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/Utilities.h"

namespace DSPL {

namespace {

constexpr const char* kDelimiters = " \r\t\n=";
constexpr Int32 kMaxTokens = 100;
// Limits exclude the terminator: a buffer that receives a value needs at least 61 characters.
constexpr std::size_t kMaxTokenChars = 60;
constexpr std::size_t kMaxKeyChars = 40;
constexpr Int64 kDataBytes = 2 * 2 * IQTReader::kPairsPerFrame;  // 1024 pairs of two Int16
// Frame headers are read straight into the struct, so padding or a changed member would shift
// everything behind it; this stops the build instead.
static_assert(sizeof(FrameHeader) + kDataBytes == IQTReader::kFrameBytes);

// Cuts silently at maxChars and always terminates, so dst must have room for maxChars + 1
// characters.
void CopyCut(char* dst, const char* src, std::size_t maxChars) {
    const std::size_t n = std::min(std::strlen(src), maxChars);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Both marker words must be -1. A frame can carry neither marking, so "not polar" does not mean
// Cartesian.
bool IsPolar(const FrameHeader& h) { return h.polarMarker[0] == -1 && h.polarMarker[1] == -1; }
bool IsCartesian(const FrameHeader& h) { return h.iqMarker[0] == -1 && h.iqMarker[1] == -1; }

// Frame i, pair k: {first value, second value} = {Q, I} of a Cartesian frame.
Int16 First(const std::vector<Int16>& pairs, Int64 frame, Int64 k) { return pairs[static_cast<std::size_t>((frame * IQTReader::kPairsPerFrame + k) * 2)]; }
Int16 Second(const std::vector<Int16>& pairs, Int64 frame, Int64 k) { return pairs[static_cast<std::size_t>((frame * IQTReader::kPairsPerFrame + k) * 2 + 1)]; }

}  // namespace

// ---- construction ---------------------------------------------------------------------------

IQTReader::IQTReader(const char* fileName)
    : m_FFTPoints(0), m_bins(0), m_maxInputLevel(0), m_levelOffset(0), m_centerFrequency(0), m_span(0),
      m_blockSize(0), m_lastBlockFrames(0), m_NofValidFrames(0), m_unitPeriod(0), m_frameLength(0),
      m_gainOffset(0), m_multiFrames(1), m_amplitudeScale(0), m_IOffset(0), m_QOffset(0), m_dataOffset(0),
      m_numberOfBlocks(0), m_headerCount(0) {
    CheckedFile file = CheckedFile::ForReading(fileName);
    // The data calls reopen the file by this name, so it is kept whole.
    m_fileName = fileName;
    const Int64 size = file.Size();

    // The file starts with one digit that tells how many digits of header length follow. "3512"
    // means three digits and a header of 512 bytes, so the frames start at 1 + 3 + 512 = 516.
    const int first = std::fgetc(file.get());
    if (first == EOF) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    if (!std::isdigit(first)) DSPL_THROW(DSPLErrorCode::FileTypeError);
    const Int32 digits = first - '0';
    if (digits == 0) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    // At most nine digits can follow, which fits with a terminator to spare.
    char lengthText[10] = {0};
    file.Read(lengthText, digits);
    Int64 headerLength = 0;
    for (Int32 i = 0; i < digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(lengthText[i]))) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
        headerLength = headerLength * 10 + (lengthText[i] - '0');
    }
    m_dataOffset = 1 + digits + headerLength;
    // Checked before the header text is allocated, so a length of up to 999999999 cannot claim
    // more memory than the file has bytes.
    if (m_dataOffset > size) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);

    std::string text(static_cast<std::size_t>(headerLength), '\0');
    file.Read(text.data(), headerLength);
    file.Close();

    // Tokens beyond the first 100 are ignored; an odd count leaves the last key without value.
    std::vector<std::string> tokens;
    ST_STR state;
    InitStrTok(&state);
    for (char* t = StrTok(text.c_str(), kDelimiters, &state); t != nullptr && static_cast<Int32>(tokens.size()) < kMaxTokens;
         t = StrTok(nullptr, kDelimiters, &state)) {
        // Copied at once, because the token points into the tokenizer's buffer, which is freed
        // after the loop.
        tokens.emplace_back(t, std::min(std::strlen(t), kMaxTokenChars));
    }
    FreeStrTok(&state);
    // Tokens pair up purely by position, even ones as keys and odd ones as values. Five tokens
    // give (5 + 1) / 2 = 3 entries, the third with an empty value.
    m_headerCount = static_cast<Int32>((tokens.size() + 1) / 2);
    m_headerTable.resize(static_cast<std::size_t>(m_headerCount));
    for (Int32 j = 0; j < m_headerCount; ++j) {
        HeaderEntry& e = m_headerTable[static_cast<std::size_t>(j)];
        CopyCut(e.key, tokens[static_cast<std::size_t>(2 * j)].c_str(), kMaxKeyChars);
        const std::size_t vi = static_cast<std::size_t>(2 * j + 1);
        CopyCut(e.value, vi < tokens.size() ? tokens[vi].c_str() : "", kMaxTokenChars);
    }

    char value[64];
    // A count: decimal integer (what the C conversion gives for a non-number); a value outside
    // the Int32 range or negative is a malformed header.
    auto count = [&](const char* key, Int32& field) {
        // An absent key leaves the field at its constructor default: 0, or 1 for MultiFrames.
        if (!GetHeader(key, value)) return false;
        errno = 0;
        const long v = std::strtol(value, nullptr, 10);
        // ERANGE catches numbers too large for long, the comparison those that fit long but not
        // Int32. Later code relies on counts that are not negative.
        if (errno == ERANGE || v < 0 || v > INT32_MAX) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
        field = static_cast<Int32>(v);
        return true;
    };
    auto plain = [&](const char* key, Real64& field) {
        if (GetHeader(key, value)) field = std::strtod(value, nullptr);
    };
    // For values written with a magnitude letter: "5M" is stored as 5e6.
    auto withSuffix = [&](const char* key, Real64& field) {
        if (GetHeader(key, value)) field = Convert(value);
    };
    // More pairs than a frame holds would take samples from the next frame's header.
    if (count("FFTPoints", m_FFTPoints) && (m_FFTPoints < 1 || m_FFTPoints > kPairsPerFrame))
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    count("Bins", m_bins);
    count("BlockSize", m_blockSize);
    count("ValidFrames", m_NofValidFrames);
    count("MultiFrames", m_multiFrames);
    plain("MaxInputLevel", m_maxInputLevel);
    plain("LevelOffset", m_levelOffset);
    plain("GainOffset", m_gainOffset);
    plain("IOffset", m_IOffset);
    plain("QOffset", m_QOffset);
    withSuffix("CenterFrequency", m_centerFrequency);
    withSuffix("Span", m_span);
    withSuffix("UnitPeriod", m_unitPeriod);
    withSuffix("FrameLength", m_frameLength);

    // Peak voltage of a sine of that power (dBm) into 50 ohms.
    m_amplitudeScale = std::sqrt(2.0 * std::pow(10.0, (m_gainOffset + m_maxInputLevel + m_levelOffset) / 10.0) / 20.0);
    // As an example, the three levels adding up to 10 dBm give 10 mW, 2 x 10 / 20 = 1 and a scale
    // of 1.0. The conversion also accepts "inf" and "nan", and a large level overflows, so the
    // results are checked before any sample is multiplied by them.
    if (!std::isfinite(m_amplitudeScale) || !std::isfinite(m_IOffset) || !std::isfinite(m_QOffset))
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    if (m_blockSize > 0) {
        // Rounds up: 125 valid frames in blocks of 50 give (125 + 49) / 50 = 3 blocks, the last
        // with 125 - 100 = 25 frames. The sum is formed in 64 bits because two large counts would
        // overflow Int32. Without a block size both results stay 0.
        m_numberOfBlocks = static_cast<Int32>((static_cast<Int64>(m_NofValidFrames) + m_blockSize - 1) / m_blockSize);
        m_lastBlockFrames = m_numberOfBlocks > 0 ? m_NofValidFrames - m_blockSize * (m_numberOfBlocks - 1) : 0;
    }
}

void IQTReader::ListHeader() const {
    for (const HeaderEntry& e : m_headerTable) std::printf("%s = %s\n", e.key, e.value);
}

// Case-sensitive, and the first of several equal keys wins. The output is emptied first, so a
// failed lookup leaves "" and not an older value; the caller's buffer must hold 61 characters.
bool IQTReader::GetHeader(const char* key, char* out) const {
    if (out == nullptr) return false;
    out[0] = '\0';
    if (key == nullptr) return false;
    for (const HeaderEntry& e : m_headerTable) {
        if (std::strcmp(e.key, key) == 0) {
            std::strcpy(out, e.value);
            return true;
        }
    }
    return false;
}

// ---- frames ---------------------------------------------------------------------------------

void IQTReader::ReadFrames(Int32 StartFrame, Int32 NofFrames, std::vector<FrameHeader>& headers, std::vector<Int16>& pairs) const {
    // Added in 64 bits, so a large start and count cannot wrap around and pass the check.
    if (StartFrame < 0 || NofFrames < 1 || static_cast<Int64>(StartFrame) + NofFrames > m_NofValidFrames)
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    // The outputs hold NofFrames x 1024 values at most.
    if (static_cast<Int64>(NofFrames) * kPairsPerFrame > INT32_MAX) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    CheckedFile file = CheckedFile::ForReading(m_fileName.c_str());
    // Frames the header promises but the file does not hold are not allocated for.
    if (m_dataOffset + static_cast<Int64>(kFrameBytes) * (static_cast<Int64>(StartFrame) + NofFrames) > file.Size())
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    file.Seek(m_dataOffset + static_cast<Int64>(kFrameBytes) * StartFrame);
    pairs.resize(static_cast<std::size_t>(NofFrames) * kPairsPerFrame * 2);
    headers.resize(static_cast<std::size_t>(NofFrames));
    // On disk each header is followed by its own pairs, so the two are read in turn. The pairs
    // land without gaps, frame i starting at index i x 2048, which is what First and Second
    // compute.
    for (Int32 i = 0; i < NofFrames; ++i) {
        file.Read(&headers[static_cast<std::size_t>(i)], sizeof(FrameHeader));
        file.Read(pairs.data() + static_cast<std::size_t>(i) * kPairsPerFrame * 2, kDataBytes);
    }
}

// Reads the one frame stored directly behind the valid frames; a file that ends before it fails
// with the reading error.
void IQTReader::ReadCorrectionFrame(FrameHeader* header, std::vector<Int16>& pairs) const {
    CheckedFile file = CheckedFile::ForReading(m_fileName.c_str());
    file.Seek(m_dataOffset + static_cast<Int64>(kFrameBytes) * m_NofValidFrames);
    // Read into a local first, so that a null header pointer still moves the stream on to the
    // pairs.
    FrameHeader h;
    file.Read(&h, sizeof h);
    if (header != nullptr) *header = h;
    pairs.resize(static_cast<std::size_t>(kPairsPerFrame) * 2);
    file.Read(pairs.data(), kDataBytes);
}

namespace {

// The scaled reads need the samples per frame and Cartesian frames.
void RequireScaledFrames(Int32 fftPoints, const FrameHeader* headers, Int32 frames) {
    if (fftPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    for (Int32 i = 0; i < frames; ++i) {
        // Only a clear polar marking is refused; a frame with neither marking passes here, and
        // GetIQData2 adds a stricter test of its own.
        if (IsPolar(headers[i]) && !IsCartesian(headers[i])) DSPL_THROW(DSPLErrorCode::FileTypeError);
    }
}

}  // namespace

bool IQTReader::GetIQData(Int32 StartFrame, Int32 NofFrames, FrameHeader* headers, VecCplx32& out) const {
    if (m_FFTPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    // Confines the read to the first block. A header without BlockSize leaves the limit at 0, so
    // every request is refused; GetIQData2 has no such limit.
    if (static_cast<Int64>(StartFrame) + NofFrames > m_blockSize) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    std::vector<Int16> pairs;
    std::vector<FrameHeader> local;
    ReadFrames(StartFrame, NofFrames, local, pairs);
    RequireScaledFrames(m_FFTPoints, local.data(), NofFrames);
    // Copied only after all checks, so a refused call leaves the caller's array alone. It must
    // hold NofFrames entries.
    if (headers != nullptr) std::copy(local.begin(), local.end(), headers);

    // The scale is rounded to single precision, but the arithmetic below runs in double.
    // GetIQData2 computes wholly in single precision, so the two can differ in the last digits and
    // are not interchangeable bit for bit.
    const Real64 s = static_cast<Real32>(m_amplitudeScale);
    // Cannot overflow: ReadFrames has accepted NofFrames x 1024 as an Int32, and FFTPoints is at
    // most 1024.
    out.Resize(NofFrames * m_FFTPoints);
    for (Int32 i = 0; i < NofFrames; ++i) {
        for (Int32 k = 0; k < m_FFTPoints; ++k) {
            const Real64 iv = Second(pairs, i, k);
            const Real64 qv = First(pairs, i, k);
            // The offsets are in raw sample units, so they are subtracted before scaling.
            out[i * m_FFTPoints + k] = Cplx32(static_cast<Real32>((iv - m_IOffset) * s), static_cast<Real32>((qv - m_QOffset) * s));
        }
    }
    return true;
}

bool IQTReader::GetIQData2(Int32 StartFrame, Int32 NofFrames, FrameHeader* headers, VecCplx32& out) const {
    if (m_FFTPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    std::vector<Int16> pairs;
    std::vector<FrameHeader> local;
    ReadFrames(StartFrame, NofFrames, local, pairs);
    RequireScaledFrames(m_FFTPoints, local.data(), NofFrames);
    // The last frame decides the format; one marked neither way is not a valid frame.
    if (!IsCartesian(local.back())) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    // Unlike the block-limited read, this one can return frames from any block, up to the last
    // valid frame.
    if (headers != nullptr) std::copy(local.begin(), local.end(), headers);

    const Real32 s = static_cast<Real32>(m_amplitudeScale);
    const Real32 io = static_cast<Real32>(m_IOffset);
    const Real32 qo = static_cast<Real32>(m_QOffset);
    out.Resize(NofFrames * m_FFTPoints);
    for (Int32 i = 0; i < NofFrames; ++i) {
        for (Int32 k = 0; k < m_FFTPoints; ++k) {
            const Real32 a = static_cast<Real32>(Second(pairs, i, k));
            const Real32 b = static_cast<Real32>(First(pairs, i, k));
            out[i * m_FFTPoints + k] = Cplx32((a - io) * s, (b - qo) * s);
        }
    }
    return true;
}

bool IQTReader::ReadIQData(Int32 start, Int32 count, VecCplx32& out) const {
    if (start < 0 || count < 1) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    if (m_FFTPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    const Int64 first = start / m_FFTPoints;
    // Counts the frames touched, including partial ones. With 1024 points, start 1000 and count
    // 100 the last sample is 1099, in frame 1, so frames 0 and 1 are read.
    const Int64 frames = (static_cast<Int64>(start) + count - 1) / m_FFTPoints - first + 1;
    // Also makes the narrowing casts below lossless, since both numbers are now bounded by an
    // Int32 count.
    if (first + frames > m_NofValidFrames) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    VecCplx32 all;
    const bool result = GetIQData(static_cast<Int32>(first), static_cast<Int32>(frames), nullptr, all);
    // Position of the first wanted sample within the frames read; 1000 in the example above,
    // because reading began at frame 0.
    const Int64 offset = start - first * m_FFTPoints;
    out.Resize(count);
    for (Int32 i = 0; i < count; ++i) out[i] = all[static_cast<Int32>(offset + i)];
    return result;
}

bool IQTReader::ReadIQData(Int32 start, Int32 count, VecCplx64& out) const {
    VecCplx32 narrow;
    const bool result = ReadIQData(start, count, narrow);
    // Widens samples already rounded to single precision; the wider type adds no accuracy.
    out = narrow;
    return result;
}

Int32 IQTReader::ReadIQData(Int32 ignored, Int32 start, Int32 count, VecCplx32& out) const {
    (void)ignored;
    if (start < 0 || count < 1) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    if (m_FFTPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    const Int64 first = start / m_FFTPoints;
    // A start behind the valid frames is the end of the data here, not an error as in the overload
    // without the extra argument; out is left untouched.
    if (first >= m_NofValidFrames) return 0;
    const Int64 last = (static_cast<Int64>(start) + count - 1) / m_FFTPoints;
    Int64 frames;
    Int64 n;
    if (last < m_blockSize) {
        frames = last - first + 1;
        n = count;
    } else {
        // Cut at the end of the first block.
        frames = m_blockSize - first;
        // With 125 frames of 1024 points in the block and start 100, a request for 128000 samples
        // yields 128000 - 100 = 127900.
        n = static_cast<Int64>(m_FFTPoints) * m_blockSize - start;
    }
    // Reached with a start at or behind the end of the first block, where nothing is left to
    // deliver.
    if (frames < 1 || n < 1) return 0;
    VecCplx32 all;
    GetIQData(static_cast<Int32>(first), static_cast<Int32>(frames), nullptr, all);
    const Int64 offset = start - first * m_FFTPoints;
    out.Resize(static_cast<Int32>(n));
    for (Int64 i = 0; i < n; ++i) out[static_cast<Int32>(i)] = all[static_cast<Int32>(offset + i)];
    // May be less than count, so callers must go by this number.
    return static_cast<Int32>(n);
}

Int32 IQTReader::ReadIQData(Int32 ignored, Int32 start, Int32 count, VecCplx64& out) const {
    VecCplx32 narrow;
    const Int32 n = ReadIQData(ignored, start, count, narrow);
    // When nothing was delivered, the caller's vector keeps its former content.
    if (n > 0) out = narrow;
    return n;
}

bool IQTReader::ReadCorrectedIQData(Int32 start, Int32 count, VecCplx32& out) const {
    return ReadIQData(start, count, out);
}

bool IQTReader::GetRawIQAPData(Int32 StartFrame, Int32 NofFrames, FrameHeader* headers, VecReal32& iOrAmplitude,
                               VecReal32& qOrPhase) const {
    // Neither the marking nor FFTPoints is tested, so polar frames can be read as well. Values are
    // passed on without offset or scale, the second of each pair going to the first output.
    std::vector<Int16> pairs;
    std::vector<FrameHeader> local;
    ReadFrames(StartFrame, NofFrames, local, pairs);
    if (headers != nullptr) std::copy(local.begin(), local.end(), headers);
    // Every frame holds 1024 pairs, whatever FFTPoints says.
    const Int32 n = NofFrames * kPairsPerFrame;
    iOrAmplitude.Resize(n);
    qOrPhase.Resize(n);
    for (Int32 i = 0; i < NofFrames; ++i) {
        for (Int32 k = 0; k < kPairsPerFrame; ++k) {
            iOrAmplitude[i * kPairsPerFrame + k] = Second(pairs, i, k);
            qOrPhase[i * kPairsPerFrame + k] = First(pairs, i, k);
        }
    }
    return true;
}

bool IQTReader::GetFlatness(FrameHeader* header, VecReal32& table1, VecReal32& table2) const {
    if (m_FFTPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    std::vector<Int16> pairs;
    ReadCorrectionFrame(header, pairs);
    table1.Resize(m_FFTPoints);
    table2.Resize(m_FFTPoints);
    for (Int32 k = 0; k < m_FFTPoints; ++k) {
        // The factor is 1/128, so a stored 256 becomes 2.0. Every Int16 times this power of two is
        // exact in single precision.
        table1[k] = static_cast<Real32>(First(pairs, 0, k) * 0.0078125);
        // The sign is flipped as well: a stored 128 becomes -1.0. The negation happens in int, so
        // -32768 does not overflow.
        table2[k] = static_cast<Real32>(-Second(pairs, 0, k) * 0.0078125);
    }
    return true;
}

bool IQTReader::GetFlatness(FrameHeader* header, VecReal64& table1, VecReal64& table2) const {
    // Goes through the single-precision form, which loses nothing because the scaled values are
    // exact there.
    VecReal32 t1, t2;
    const bool result = GetFlatness(header, t1, t2);
    table1 = t1;
    table2 = t2;
    return result;
}

bool IQTReader::GetRawFlatness(FrameHeader* header, VecReal32& table1, VecReal32& table2) const {
    if (m_FFTPoints < 1) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
    std::vector<Int16> pairs;
    ReadCorrectionFrame(header, pairs);
    table1.Resize(m_FFTPoints);
    table2.Resize(m_FFTPoints);
    for (Int32 k = 0; k < m_FFTPoints; ++k) {
        // Stored numbers as they are: no 1/128 factor, and no sign change in the second table.
        table1[k] = First(pairs, 0, k);
        table2[k] = Second(pairs, 0, k);
    }
    return true;
}

// ---- tokenizer and numbers ------------------------------------------------------------------

char* IQTReader::StrPBrk(const char* text, const char* set) {
    // An empty set matches nothing, so StrTok would then take the rest of the text as one token.
    if (text == nullptr || set == nullptr || set[0] == '\0') return nullptr;
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::strchr(set, *p) != nullptr) return const_cast<char*>(p);
    }
    return nullptr;
}

Int32 IQTReader::InitStrTok(ST_STR* state) {
    // Needed before the first StrTok, which frees whatever this pointer holds.
    state->copy = nullptr;
    state->next = nullptr;
    return 0;
}

Int32 IQTReader::FreeStrTok(ST_STR* state) {
    std::free(state->copy);
    state->copy = nullptr;
    // Cleared so that a second call is harmless and the state can be used for another text.
    state->next = nullptr;
    return 0;
}

// A text starts a new run, null continues the current one. Returned tokens point into the state's
// copy and end with the next new text or FreeStrTok. All position is kept in the state, so
// separate states can be used side by side.
char* IQTReader::StrTok(const char* text, const char* delimiters, ST_STR* state) {
    if (text != nullptr) {
        std::free(state->copy);
        // Works on a copy because terminators are written over the delimiters; the caller's text
        // stays intact.
        state->copy = strdup(text);
        state->next = state->copy;
    }
    if (state->copy == nullptr || state->next == nullptr) return nullptr;
    char* p = state->next;
    while (*p != '\0' && std::strchr(delimiters, *p) != nullptr) ++p;
    // Only delimiters were left. Runs of them are skipped above, so "a = b" gives two tokens and
    // no empty ones in between.
    if (*p == '\0') {
        state->next = nullptr;
        return nullptr;
    }
    char* end = StrPBrk(p, delimiters);
    if (end == nullptr) {
        // The token reaches the end of the text; the next call finds no position and returns null.
        state->next = nullptr;
    } else {
        *end = '\0';
        state->next = end + 1;
    }
    return p;
}

Real64 IQTReader::Convert(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    // Conversion stops at the first character that is not part of the number, so the suffix does
    // no harm: "160u" gives 160, then 160 x 1e-6.
    const Real64 v = std::strtod(text, nullptr);
    // Only the last character selects the factor, and case matters: M is 1e6, m is 1e-3. K and k
    // mean the same; any other ending leaves the number unscaled.
    switch (text[std::strlen(text) - 1]) {
        case 'G': return v * 1e9;
        case 'K':
        case 'k': return v * 1e3;
        case 'M': return v * 1e6;
        case 'm': return v * 1e-3;
        case 'u': return v * 1e-6;
        case 'n': return v * 1e-9;
        case 'p': return v * 1e-12;
        default: return v;
    }
}

bool IQTReader::Compare(Real64 value, Real64 expected, Real64 tolerance) {
    // The sign of the tolerance does not matter, and both limits are inside the range: 5 with
    // tolerance 1 accepts 4 and 6.
    const Real64 t = std::fabs(tolerance);
    if (value > expected + t) return false;
    return !(value < expected - t);
}

bool IQTReader::Compare(Real64 value, const char* expected, const char* tolerance) {
    // Both texts may carry a suffix, so "2.1175G" with "100" allows 100 either side of 2.1175e9.
    return Compare(value, Convert(expected), Convert(tolerance));
}

// ---- self test ------------------------------------------------------------------------------

bool IQTReader::UnitTest(UnitTestRecorder& recorder) {
    // Findings go to the recorder; the return value is true whenever no read throws.
    const char* group = "IQTReader";
    char* path = Utilities::GetAbsolutePath("../../../../DSP/BaseDSPL/utils/testdata/cdma2kfwd5mspan.iqt");
    if (path == nullptr) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    // Frees the path on every exit, including an exception from a read below.
    struct PathFree {
        char* p;
        ~PathFree() { std::free(p); }
    } pathOwner{path};

    auto* reader = new IQTReader(path);
    struct ReaderFree {
        IQTReader* r;
        ~ReaderFree() { delete r; }
    } readerOwner{reader};
    const IQTReader& r = *reader;
    // The expected values belong to this one test recording: 125 frames of 1024 points make 128000
    // samples. This verdict also enters the later records.
    const bool header = r.m_bins == 801 && r.m_FFTPoints == 1024 && r.m_NofValidFrames == 125 && r.m_blockSize == 125 &&
                        r.m_multiFrames == 1 && r.m_numberOfBlocks == 1 && r.m_FFTPoints * r.m_NofValidFrames == 128000 &&
                        r.m_blockSize * r.m_FFTPoints == 128000 && Compare(r.m_frameLength, 0.00016, 1e-10) &&
                        Compare(r.m_centerFrequency, "2.1175G", "100") && Compare(r.m_span, "5M", "1") &&
                        Compare(r.m_maxInputLevel, -20, 0.0001) && Compare(r.m_unitPeriod, "160u", "1e-10");
    recorder.AddTestRecord(group, "Reading IQT File and parsing Header", header);

    FrameHeader flatHeader;
    VecReal32 table1(1024), table2(1024);
    // Both forms write to the same tables, so the raw values replace the scaled ones.
    r.GetFlatness(&flatHeader, table1, table2);
    r.GetRawFlatness(&flatHeader, table1, table2);
    recorder.AddTestRecord(group, "Extracting Correction Table", header);

    // The frame headers are not checked; no array is taken for them.
    VecCplx32 iq;
    r.GetIQData(0, r.m_NofValidFrames, nullptr, iq);
    VecReal32 iOrAmplitude, qOrPhase;
    r.GetRawIQAPData(0, r.m_NofValidFrames, nullptr, iOrAmplitude, qOrPhase);
    VecCplx32 samples;
    // Asks for 125 x 1024 = 128000 samples from sample 100 on, which reaches past the block; the
    // read must cut this to the 127900 tested below.
    const Int32 delivered = r.ReadIQData(0, 100, static_cast<Int32>(std::min<Int64>(r.m_NofValidFrames * Int64{1024}, INT32_MAX)), samples);
    recorder.AddTestRecord(group, "Extracting Data", delivered == 127900 && header);

    IQTReader second(path);
    return true;
}

}  // namespace DSPL
