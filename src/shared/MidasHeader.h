#pragma once

#include <cstdint>
#include <cstdio>

namespace OXV_API {

// Writes the header of a Midas BLUE file for streamed IQ or IF data: the 512-byte header control
// block (HCB) at the start of the header file and an extended header of typed keyword records.
// The data follow the HCB in the same file (attached) or lie in a separate file (detached).
// Everything is little-endian ("EEEI").
//
// Use: configure, Initialize with the streams before the data are written (writes a first HCB),
// add user keywords, then Finalize with the data size and acquisition time (pads the data,
// writes the extended header and the final HCB). The streams are not owned. One writer thread
// uses an object at a time.
class MidasHeader {
public:
    enum DataFormat { SB = 0, SI = 1, SL = 2, CI = 3, CL = 4, CF = 5 };
    enum FileFormat { FileFormat1 = 1, FileFormat2 = 2 };
    using UnitCode = int;  // a Midas unit code
    static constexpr UnitCode UNITS_NONE = -1;
    static constexpr UnitCode UNITS_FREQUENCY = 3;  // frequencies, bandwidths and rates
    static constexpr UnitCode UNITS_TIME_TAG = 32;
    static constexpr UnitCode UNITS_PHASE = 34;
    static constexpr UnitCode UNITS_AMPLITUDE = 35;
    static constexpr UnitCode UNITS_REF_LEVEL = 36;

    static constexpr int SIZE_HCB = 512;
    static constexpr int SIZE_BlockMultiple = 512;
    static constexpr int SIZE_ExtHdrBuffer = 24576;
    static constexpr int SIZE_UserExtHdrBuffer = 16384;
    static constexpr int SIZE_VersionText = 100;
    // Padding records can add up to 512 + 8 bytes; the combined header must leave room for them.
    static constexpr int SIZE_MaxPadding = 520;

    // The result of a keyword add that was refused (nothing added): a bad name or text, or an
    // area without room for it.
    static constexpr int KEYWORD_REFUSED = -1;

    MidasHeader();
    virtual ~MidasHeader();
    MidasHeader(const MidasHeader&) = delete;
    MidasHeader& operator=(const MidasHeader&) = delete;

    void SetFileFormat(FileFormat format);
    void SetDataConfig(DataFormat format, bool detached);
    void SetSampleInfo(double sampleRate, double bandwidth);
    // Texts are copied, at most 99 characters each; null counts as empty.
    void SetDeviceVersionInfo(const char* nomenclature, const char* serial, const char* hardwareVersion);
    void SetSwFwVersionInfo(const char* apiVersion, const char* firmwareVersion, const char* fpgaVersion);
    // For headers built in memory: where attached data start (a multiple of 512).
    void SetCustomDataStart(uint64_t dataStartBytes);

    // Forgets the previous file's sizes, time and keywords and, with streams, writes the first
    // HCB. Both null: the header is only built in memory. Attached: the data stream is also the
    // header stream. False when writing fails.
    bool Initialize(FILE* headerFile, FILE* dataFile);
    // Completes the file (see the class comment). False when a write fails or, for a header
    // built in memory, the layout cannot be expressed in whole blocks.
    bool Finalize(uint64_t dataSizeBytes, long seconds, uint64_t nanoseconds);
    // While data are being written after Initialize: rewrites the HCB at the start of the header
    // file with this data size (one positioned write; the stream's position and buffer are left
    // alone, so the caller must have flushed the stream after Initialize). A file cut short
    // after this call still reads back to `dataSizeBytes`. False when the write fails.
    bool UpdateDataSizeInPlace(uint64_t dataSizeBytes);

    // Keyword records. `value` points to `count` elements of the type (count below 2 means one),
    // or to a zero-terminated text for 'A' (at least one character). A unit code other than
    // UNITS_NONE adds a second record "<name>.UNITS". Returns the bytes added (both records), or
    // KEYWORD_REFUSED with nothing added.
    int AddUserExtendedHeaderKeyword(const char* name, char type, const void* value, UnitCode unit, int count);
    int AddUserExtendedHeaderKeyword_UNITS(const char* name, UnitCode unit);
    int AddInternalExtendedHeaderKeyword(const char* name, char type, const void* value, UnitCode unit, int count);
    int AddInternalExtendedHeaderKeyword_UNITS(const char* name, UnitCode unit);

    // The library's identity and scaling keywords; all or nothing.
    int AddUserExtendedHeaderKeyword_OxvStdInfo(double dataScale, long numberOfSamples);
    // The equalisation tables (numPts > 0 values each); all or nothing.
    int AddUserExtendedHeaderKeyword_EqData(int numPts, const float* frequencies, const float* amplitudes,
                                            const float* phases);

    void ClearUserExtendedHeader() { _userExtHdrSize = 0; }
    void ClearInternalExtendedHeader() { _internalExtHdrSize = 0; }

    const uint8_t* GetHCB(int* size) const;
    const uint8_t* GetExtHeader(int* size) const;

    bool WriteHCB(FILE* file);
    bool WriteExternalHeader(FILE* file);
    static uint64_t BytesToPadFileToLegalBoundary(uint64_t position);
    // Zero bytes up to the next multiple of 512 at the stream's position; the count, or -1.
    int PadFileToLegalBoundary(FILE* file);

    // Written by the stream writers directly; -1001 means not set.
    double referenceLevel = -1001.0;
    double rfCenterFrequency = -1001.0;
    double ifCenterFrequency = -1001.0;

private:
    void GenerateHCB();
    void GenerateInternalExtendedHeader();
    bool GenerateExtendedHeader();
    // Appends one record to an area; the record length, or KEYWORD_REFUSED.
    static int GenerateExtendedHeaderKeyword(uint8_t* area, int capacity, int& used, const char* name, char type,
                                             const void* value, int count, int lkeyReq);
    static int AddKeyword(uint8_t* area, int capacity, int& used, const char* name, char type, const void* value,
                          UnitCode unit, int count);
    int InternalCapacity() const;

    FileFormat _fileFormat = FileFormat2;
    DataFormat _dataFormat = SI;
    bool _detached = false;
    double _sampleRate = 0.0;
    double _bandwidth = 0.0;
    int64_t _acqSeconds = 0;
    uint64_t _acqNanoseconds = 0;
    FILE* _headerFile = nullptr;
    FILE* _dataFile = nullptr;
    char _nomenclature[SIZE_VersionText] = {};
    char _serialNumber[SIZE_VersionText] = {};
    char _hardwareVersion[SIZE_VersionText] = {};
    char _apiVersion[SIZE_VersionText] = {};
    char _firmwareVersion[SIZE_VersionText] = {};
    char _fpgaVersion[SIZE_VersionText] = {};
    uint64_t _dataStart = 0;
    uint64_t _dataSize = 0;
    int32_t _padBytes = 0;
    uint64_t _extStart = 0;
    int32_t _extSize = 0;
    uint64_t _customDataStart = 0;
    int32_t _bytesPerSample = 2;
    uint64_t _numberOfSamples = 0;
    uint8_t _hcb[SIZE_HCB] = {};
    uint8_t _internalExtHdr[SIZE_ExtHdrBuffer] = {};
    int _internalExtHdrSize = 0;
    uint8_t _userExtHdr[SIZE_UserExtHdrBuffer] = {};
    int _userExtHdrSize = 0;
    const uint8_t* _lastExtHdr = nullptr;
    int _lastExtHdrSize = 0;
    static const uint8_t s_zeros[SIZE_BlockMultiple];
};

}  // namespace OXV_API
