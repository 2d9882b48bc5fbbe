#pragma once

#include <string>
#include <vector>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// The 24-byte header of an IQT frame; only the marker words are interpreted.
struct FrameHeader {
    Int16 first;
    Int16 polarMarker[2];  // both -1: the frame holds amplitude and phase pairs
    Int16 iqMarker[2];     // both -1: the frame holds Cartesian (Q, I) pairs
    Int16 rest[7];
};
static_assert(sizeof(FrameHeader) == 24);

// State of the IQT reader's tokenizer: an owned copy of the text and the next search position.
struct ST_STR {
    char* copy;
    char* next;
};

// Reader of IQT capture files: one ASCII digit d, the header length L in d ASCII digits, L
// characters of "key value" tokens (separated by any run of " \r\t\n="), then frames of 4120
// bytes (24-byte FrameHeader and 1024 pairs of 16-bit values, Q then I) and one trailing
// correction frame holding the flatness tables.
//
// The file is outside input: every length, count and offset read from it is checked against
// the file's real size and every read is checked. A file that is not an IQT file (first byte
// not a digit) throws 13005; a malformed or truncated one throws 13002; frame ranges and
// counts outside the valid frames throw 10002. Polar frames have no defined phase scale, so
// the scaled reads refuse them (13005); the raw read delivers them unchanged.
//
// Threads: the scalar members do not change after construction and every data call opens its
// own stream, so const calls may run concurrently.
class DSPL_EXPORT IQTReader {
public:
    struct HeaderEntry {
        char key[41];
        char value[61];
    };

    explicit IQTReader(const char* fileName);
    ~IQTReader() = default;
    IQTReader(const IQTReader&) = delete;
    IQTReader& operator=(const IQTReader&) = delete;

    void ListHeader() const;
    // Value of the first entry with this key into out (at least 61 characters); false and an
    // empty out when the key is absent.
    bool GetHeader(const char* key, char* out) const;

    // Scaled samples of NofFrames frames from StartFrame, all within the first block; headers
    // receives one header per frame.
    bool GetIQData(Int32 StartFrame, Int32 NofFrames, FrameHeader* headers, VecCplx32& out) const;
    // The same without the block bound; the last frame must be marked Cartesian.
    bool GetIQData2(Int32 StartFrame, Int32 NofFrames, FrameHeader* headers, VecCplx32& out) const;
    // count samples from sample index start.
    bool ReadIQData(Int32 start, Int32 count, VecCplx32& out) const;
    bool ReadIQData(Int32 start, Int32 count, VecCplx64& out) const;
    // The same cut at the end of the first block; returns the samples delivered (0 when start
    // lies beyond the valid frames). The first argument is not used.
    Int32 ReadIQData(Int32 ignored, Int32 start, Int32 count, VecCplx32& out) const;
    Int32 ReadIQData(Int32 ignored, Int32 start, Int32 count, VecCplx64& out) const;
    // Identical to the three-argument ReadIQData: no correction is applied.
    bool ReadCorrectedIQData(Int32 start, Int32 count, VecCplx32& out) const;
    // Unscaled pairs of every frame (1024 per frame): the second value (I or amplitude) into
    // iOrAmplitude, the first (Q or phase) into qOrPhase.
    bool GetRawIQAPData(Int32 StartFrame, Int32 NofFrames, FrameHeader* headers, VecReal32& iOrAmplitude,
                        VecReal32& qOrPhase) const;
    // Flatness tables of the correction frame: first value / 128 and -(second value) / 128.
    bool GetFlatness(FrameHeader* header, VecReal32& table1, VecReal32& table2) const;
    bool GetFlatness(FrameHeader* header, VecReal64& table1, VecReal64& table2) const;
    // The same unscaled and not negated.
    bool GetRawFlatness(FrameHeader* header, VecReal32& table1, VecReal32& table2) const;

    // Tokenizer over a private copy of the text.
    char* StrPBrk(const char* text, const char* set);
    Int32 InitStrTok(ST_STR* state);
    Int32 FreeStrTok(ST_STR* state);
    char* StrTok(const char* text, const char* delimiters, ST_STR* state);

    // Number with an SI suffix as its last character (G K k M m u n p).
    static Real64 Convert(const char* text);
    // |tolerance| taken; false above expected + t, otherwise value >= expected - t.
    static bool Compare(Real64 value, Real64 expected, Real64 tolerance);
    static bool Compare(Real64 value, const char* expected, const char* tolerance);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

    std::string m_fileName;
    Int32 m_FFTPoints;
    Int32 m_bins;
    Real64 m_maxInputLevel;
    Real64 m_levelOffset;
    Real64 m_centerFrequency;
    Real64 m_span;
    Int32 m_blockSize;
    Int32 m_lastBlockFrames;
    Int32 m_NofValidFrames;
    Real64 m_unitPeriod;
    Real64 m_frameLength;
    Real64 m_gainOffset;
    Int32 m_multiFrames;
    Real64 m_amplitudeScale;
    Real64 m_IOffset;
    Real64 m_QOffset;
    Int64 m_dataOffset;
    Int32 m_numberOfBlocks;
    std::vector<HeaderEntry> m_headerTable;
    Int32 m_headerCount;

    static constexpr Int32 kFrameBytes = 4120;
    static constexpr Int32 kPairsPerFrame = 1024;

private:
    // Internal helpers stay out of the exported interface.
    // Reads NofFrames frames from StartFrame; checks the range against the valid frames and
    // the file before anything is allocated for it.
    __attribute__((visibility("hidden"))) void ReadFrames(Int32 StartFrame, Int32 NofFrames, std::vector<FrameHeader>& headers,
                                                          std::vector<Int16>& pairs) const;
    __attribute__((visibility("hidden"))) void ReadCorrectionFrame(FrameHeader* header, std::vector<Int16>& pairs) const;
};

}  // namespace DSPL
