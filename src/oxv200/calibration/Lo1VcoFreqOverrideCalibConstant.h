#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// Per-unit LO1 windows in which the hardware model uses a given reference frequency for the LO1
// synthesizer, with a free remark; edited on the host as CSV (ExportCSV / ImportCSV, the import
// writing the constant to flash at once).
//
// Body: version 0, n, the offsets of the 256-byte remark (16) and of the rows (272), then the
// remark and n 40-byte rows (three float64, four int32). The row count and offsets are checked
// against the body (3307).
class Lo1VcoFreqOverrideCalibConstant final : public CalibConstantBase,
                                              public DSPL::iLo1VcoFreqOverrideCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_lo1VcoFreqOverride.bin";
    static constexpr std::size_t kRemarkBytes = 256;

    struct LookupParam {
        double Lo1CoreMHz = 0.0;
        double RefFreqMHz = 0.0;
        double RangeMHz = 0.0;
        std::int32_t FreqOffsetHz = 0;
        std::int32_t Unused1 = 0;
        std::int32_t Unused2 = 0;
        std::int32_t Unused3 = 0;
    };

    Lo1VcoFreqOverrideCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    ReturnStatus GetValid(bool* valid) override;
    ReturnStatus SetValid(bool valid) override;
    // The path is the caller's, used as given.
    ReturnStatus ExportCSV(std::string path) override;
    ReturnStatus ImportCSV(std::string path) override;
    std::int32_t GetNumFreqs() override;
    ReturnStatus GetTableEntry(std::int32_t index, double& core, double& reference, double& range,
                               std::int32_t& offset) override;
    void Clear();

    const std::string& Remark() const { return _remark; }
    const std::vector<LookupParam>& Rows() const { return _rows; }

private:
    std::string _remark;
    std::vector<LookupParam> _rows;
};

}  // namespace OXV200_API
