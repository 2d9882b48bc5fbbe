#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// The first LO's output-level codes band by band: row i (frequency, power code, auxiliary code)
// applies from its frequency up to the next row's; row 0 also covers everything below and the
// last row everything above. While a manufacturing level is forced every lookup answers it.
//
// Body: version (1 with auxiliary codes, 0 without), n, the offsets of the n float64
// frequencies, the n int32 power codes and the n int32 auxiliary codes (present in version 1
// only), then the arrays. Counts and offsets are checked against the body (3307); frequencies
// that do not strictly ascend are 3309.
template <class Interface>
class Lo1OutputPowerTable : public CalibConstantBase, public Interface {
public:
    using CalibConstantBase::Valid;
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    ReturnStatus GetValid(bool* valid) override;
    ReturnStatus SetValid(bool valid) override;
    // 3309 while not valid (and no level forced), 302 for an empty table.
    ReturnStatus GetOutputLevel(double frequency, std::int32_t& power, std::int32_t& auxiliary) override;
    // Replaces the table; the constant is not valid afterwards unless it succeeds. 302 for
    // n < 1, a null frequency or power-code array, or frequencies that do not strictly ascend.
    // `auxiliary` may be null (the table then carries none).
    ReturnStatus SetCalibData(std::int32_t n, double* frequencies, std::int32_t* power,
                              std::int32_t* auxiliary) override;
    // Copies (array new, the caller's); the auxiliary output is touched only when the table
    // carries auxiliary codes. 302 when not valid, empty or an output is null.
    ReturnStatus GetCalibData(std::int32_t* n, double** frequencies, std::int32_t** power, std::int32_t** auxiliary);
    // Forces (power, auxiliary) for every lookup and marks the constant not valid.
    ReturnStatus SetManufacturingOutputLevel(double frequency, std::int32_t power, std::int32_t auxiliary);
    void Clear() { _valid = false; }

    bool HasAuxiliaryCodes() const { return _hasAuxiliary; }
    std::int32_t Rows() const { return static_cast<std::int32_t>(_frequencies.size()); }

protected:
    Lo1OutputPowerTable(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    std::vector<double> _frequencies;
    std::vector<std::int32_t> _power;
    std::vector<std::int32_t> _auxiliary;
    bool _hasAuxiliary = false;
    bool _override = false;
    std::int32_t _overridePower = 0;
    std::int32_t _overrideAuxiliary = 0;
};

extern template class Lo1OutputPowerTable<DSPL::iLo1OutputPowerCalibConstant>;
extern template class Lo1OutputPowerTable<DSPL::iLo1MFCOutputPowerCalibConstant>;

// LO1 output for LO frequencies up to 7.5 GHz.
class Lo1OutputPowerCalibConstant final : public Lo1OutputPowerTable<DSPL::iLo1OutputPowerCalibConstant> {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_lo1OutputPowerCC.wdt";
    static constexpr double kMinPowerEdge = 4.701e9;

    Lo1OutputPowerCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    OXV200_CALIB_STORAGE_SLOTS
    // Every frequency below 4.701 GHz gets the lowest level (-4): the table becomes (4.62 GHz,
    // -4), (4.701 GHz, the code found there) and the rows above 4.701 GHz, without auxiliary
    // codes, and is written to flash.
    ReturnStatus ForceMinPowerLevelAndUpdateCalibrationFile();
};

// LO1 output routed to the microwave front end, for LO frequencies above 7.5 GHz.
class Lo1MFCOutputPowerCalibConstant final : public Lo1OutputPowerTable<DSPL::iLo1MFCOutputPowerCalibConstant> {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_lo1MFCOutputPowerCC.wdt";

    Lo1MFCOutputPowerCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    OXV200_CALIB_STORAGE_SLOTS
};

}  // namespace OXV200_API
