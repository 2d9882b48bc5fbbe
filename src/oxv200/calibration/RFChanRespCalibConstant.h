#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The RF channel response: corrections on a grid of RF frequencies (rows) and IF offsets from
// them (columns), in two tables that the factory fills one calibration pass each. Also the list
// of RF frequencies the factory measures, derived from the band table.
//
// Body: version 0, m (IF offsets), n (RF frequencies), the offsets of the IF offsets, the RF
// frequencies and both tables, then the float64 offsets, the float64 frequencies and the two
// n x m float32 tables row by row. Counts and offsets are checked against the body (3307).
class RFChanRespCalibConstant final : public CalibConstantBase, public DSPL::iRFChanRespCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_rfChanRespCC.bin";

    RFChanRespCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    // Chooses the table the next SetCalibData rows go to and sizes both tables to the grid;
    // 302 for an empty grid or no arrays.
    ReturnStatus InitCalibData(bool secondTable, std::int32_t offsetCount, double* offsets, std::int32_t frequencyCount,
                               double* frequencies) override;
    // A row outside the grid, a count below 1 or above the row's width, or no values: 302.
    ReturnStatus SetCalibData(std::int32_t row, std::int32_t count, float* values) override;
    // Copies of the grid and both tables (a table of an empty grid is 1 x 1 of 0).
    ReturnStatus GetCalibData(DSPL::VecReal64& offsets, DSPL::VecReal64& frequencies, DSPL::MatReal32& first,
                              DSPL::MatReal32& second) override;
    ReturnStatus GetRFFreqs(DSPL::VecReal64& frequencies) override;
    // The RF frequencies GetRFFreqs gives, for the band table and maximum centre frequency.
    static std::vector<double> MeasurementFrequencies(const OXV_API::RfBandDescriptorType* bands, std::int32_t count,
                                                      double maxCenterFreq);
    // Engineering dump: a header line of the column values, then each row value with its
    // entries. Throws 13001 when the file cannot be opened and 10002 for a mismatched shape.
    static void SaveToCSV(const char* path, DSPL::VecReal64& columns, DSPL::VecReal64& rows, DSPL::MatReal32& table);

private:
    bool _secondTable = false;
    std::vector<double> _offsets{-20e6, -10e6, 0.0, 10e6, 20e6};
    std::vector<double> _frequencies;
    CalTable<float> _first{1, 1};
    CalTable<float> _second{1, 1};
};

}  // namespace OXV200_API
