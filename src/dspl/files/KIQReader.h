#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Reader of KIQ IQ files: a line-oriented XML-like text header whose first line announces the
// byte offset of the binary part (`DataFile offset="..."`), then one or more data sets of
// numberSamples complex samples each, stored as little-endian I/Q integer pairs: 32-bit, or
// 16-bit when the header's NumberFormat says "Int16". Read samples are multiplied by the
// header's scaling factor.
//
// The file is outside input: the header is scanned only up to the data offset (the binary
// part is never read as text), and the offset, the sample count and the data-set count are
// checked against the file's size before use. The constructor throws 13001 when the file
// cannot be opened, 13005 when the first line has no `DataFile offset="` or the number format
// is not an integer one, and 13002 for anything else malformed or truncated; no object exists
// then. Read calls throw 10002 for a data set, start or count out of range and 13002 for a
// short read.
//
// Threads: the file stays open for the object's lifetime and every read moves its position,
// so calls on one object must not overlap.
class DSPL_EXPORT KIQReader {
public:
    struct AcqInfoStruct {
        Real64 samplingFrequency;
        Int32 numberSamples;
        Real64 scaling;
        Real64 frequency;
        Real64 acquisitionBandwidth;
        Real64 maxSpan;
        Real64 rfAttenuation;
        Real64 referenceLevel;
    };
    struct SetupInfoStruct {
        Real64 analysisOffset;
        Real64 analysisLengthRequested;
    };
    struct DataSetInfoStruct {
        Real64 triggerPosition;
        Real64 timestampOffset;
    };

    explicit KIQReader(const char* fileName);
    ~KIQReader();
    KIQReader(const KIQReader&) = delete;
    KIQReader& operator=(const KIQReader&) = delete;

    // count samples of one data set from sample index start.
    void ReadIQSamples(VecCplx32& out, Int32 dataSet, Int32 start, Int32 count);
    void ReadIQSamples(VecCplx64& out, Int32 dataSet, Int32 start, Int32 count);
    // The whole data set.
    void ReadIQSamples(VecCplx32& out, Int32 dataSet);
    void ReadIQSamples(VecCplx64& out, Int32 dataSet);
    // All data sets one after another.
    void ReadAllDataSetsIQSamples(VecCplx32& out);
    void ReadAllDataSetsIQSamples(VecCplx64& out);

    void QueryAcqInfo(AcqInfoStruct& info);
    void QuerySetupInfo(SetupInfoStruct& info);
    // 10002 for an index outside the data sets.
    void QueryDataSetInfo(DataSetInfoStruct& info, Int32 index);

    // Lines of the header holding "<DataSet>".
    Int32 DataSetCount();
    // Finds key and end in line; the value starts at the second character after the key and
    // runs to the first terminator. False when key or end is missing (value untouched).
    bool GetValueFromKey(const char* line, const char* key, const char* end, Real64& value, const char* terminator);
    // The same with end "/" + key and terminator "<".
    bool GetValueFromKey(const char* line, const char* key, Real64& value);

    // Construction steps, over the header text: the data offset from the first line (-1 when
    // the key is missing or the value is not a number), the data-set records, the eight
    // acquisition values, the analysis values.
    Int32 ExtractBinDataOffset();
    bool ExtractDataSetsInfo();
    bool ExtractAcqInfo();
    void ExtractSetupInfo();

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    // Internal helpers stay out of the exported interface.
    template <typename V, typename T>
    __attribute__((visibility("hidden"))) void ReadSamples(V& out, Int32 dataSet, Int32 start, Int32 count);
    __attribute__((visibility("hidden"))) void ReadPairs(Int32 dataSet, Int32 start, Int32 count, std::vector<Int32>& values);
    // Header lines (without line ends) before the data offset.
    __attribute__((visibility("hidden"))) void SplitHeaderLines();

    std::string m_fileName;
    bool m_fileOpen;
    std::FILE* m_file;
    AcqInfoStruct m_acqInfo;
    SetupInfoStruct m_setupInfo;
    Int32 m_numDataSets;
    std::vector<DataSetInfoStruct> m_dataSetInfo;
    Int64 m_bindataOffsetInBytes;
    Int64 m_fileSize;
    Int32 m_bytesPerValue;  // 4 (Int32) or 2 (Int16)
    std::string m_headerText;
    std::vector<std::string> m_lines;
};

}  // namespace DSPL
