#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The VCO an LO chip selected (core, band, bias code) at each frequency of a grid, as the
// factory calibration read them back; the LO driver preloads its VCO cache from it. Two
// constants of one design: the first LO's and the tracking generator's.
//
// Body: version 0, rows (3), N, the offsets of the N float64 frequencies and of the 3 x N
// float32 settings (row by row), then both arrays. Exactly three rows are accepted, since
// every consumer reads three rows (3307 otherwise); counts and offsets are checked against
// the body (3307) and a grid that does not strictly ascend is 3309.
class VcoCalibTables : public CalibConstantBase, public DSPL::iVcoCalibConstant {
public:
    static constexpr std::int32_t kSettings = 3;

    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    // 302 for N < 1 or no grid.
    ReturnStatus InitCalibData(std::int32_t count, double* frequencies) override;
    // 302 for another N than the grid's or no settings; validity unchanged.
    ReturnStatus SetCalibData(std::int32_t count, float* settings) override;
    // The caller provides room for GetNumSettings() x GetNumFrequencies() settings and
    // GetNumFrequencies() frequencies.
    ReturnStatus GetCalibData(std::int32_t* count, float* settings, double* frequencies) override;
    std::int32_t GetNumFrequencies() override { return static_cast<std::int32_t>(_frequencies.size()); }
    std::int32_t GetNumSettings() override { return kSettings; }
    std::int32_t GetFreqIndex(double frequency) const;

protected:
    VcoCalibTables(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    std::vector<double> _frequencies{0.0};
    CalTable<float> _settings{kSettings, 1};
};

class Lo1VcoCalibConstant final : public VcoCalibTables {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_lo1VcoCC.bin";
    Lo1VcoCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    OXV200_CALIB_STORAGE_SLOTS
};

class TgVcoCalibConstant final : public VcoCalibTables {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_tgVcoCC.bin";
    TgVcoCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    OXV200_CALIB_STORAGE_SLOTS
};

}  // namespace OXV200_API
