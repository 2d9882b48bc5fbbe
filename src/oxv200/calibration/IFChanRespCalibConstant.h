#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The IF channel response: per record (two in practice, for two sets of IF settings) the
// amplitude response in dB across the IF band, measured at a centre frequency with the tuning
// the hardware model chose, and the largest excess of the response over its value at the IF
// centre.
//
// Body: version 1, record count c, points per record p, the offsets of the records and of the
// responses, then c records of 88 bytes (seven float64 settings, the int32 point count padded
// to 8, the tuning offset and the LO1 side padded to 8; see Record) and c x p float32
// responses. Counts and offsets are checked against the body (3307).
class IFChanRespCalibConstant final : public CalibConstantBase, public DSPL::iIFChanRespCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_ifChanRespCC.bin";
    static constexpr std::int32_t kRecordBytes = 88;
    static constexpr double kDefaultDiffMaxToCenter = 6.0;

    struct Record {
        double IQBandwidth = 40e6;
        std::int32_t Points = 32768;
        double RFAttenuation = 0.0;
        double IFGain = 0.0;
        double IFAttenuation = 0.0;
        double ADCOverloadLevel = 0.0;
        double CenterFreq = 0.0;
        double StartFreq = 0.0;
        double StepFreq = 0.0;
        double TuningOffset = 0.0;
        bool LO1HighSide = false;
    };

    IFChanRespCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    // count records of `points` values; the settings of records 0 and 1 follow the board. 302
    // for a count or point count below 1.
    ReturnStatus InitCalibData(std::int32_t count, std::int32_t points) override;
    // Tunes to `centre` and stores the record's data; validity unchanged. 302 for a record
    // outside the records, negative frequencies, another point count than the records' or no
    // data, and nothing is changed then.
    ReturnStatus SetCalibData(std::int32_t record, double centre, double start, double step, std::int32_t points,
                              float* data) override;
    // *data: a new array (array delete) of *points values. 302 for a null output or a record
    // outside the records, 3004 before any records exist.
    ReturnStatus GetCalibData(std::int32_t record, double* centre, double* start, double* step, std::int32_t* points,
                              float** data, double* offset, bool* lo1HighSide) override;
    // Computed once from a valid read body; 6.0 before. 302 for a record other than 0 or 1.
    ReturnStatus GetIFChRespCalDiffMaxToCenter(std::int32_t record, double* difference) override;

    Record GetCalibSettings(std::int32_t record) const;
    void AllocCCFreqInfo(std::int32_t count);
    void DeleteCCFreqInfo() { _records.clear(); }
    std::int32_t RecordCount() const { return static_cast<std::int32_t>(_records.size()); }

private:
    std::vector<Record> _records;
    CalTable<float> _responses{1, 1};
    bool _cacheFilled = false;
    std::int32_t _recordsRead = 0;
    std::array<double, 2> _diffMaxToCenter{kDefaultDiffMaxToCenter, kDefaultDiffMaxToCenter};
};

}  // namespace OXV200_API
