#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/VNACalKitInfo.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace DSPL {
class VecReal64;
class MatReal64;
}  // namespace DSPL

namespace OXV200_API {

// The factory one-port calibration of the VNA function: for each source power level (0 high,
// 1 low) the raw reflection measured on the open, short and load standards at each calibration
// frequency, with the device temperature of each point, the hardware settings of each level,
// the IQ bandwidth and the calibration kit. Turning these into error terms is the readers'
// business.
//
// Matrices are zero when sized, so a level never measured is written as zeros; a read gives a
// level whose real and imaginary parts are all exactly zero no data flag. Levels outside 0-1
// and standards outside 0-2 are 302 everywhere.
//
// Body (version 1, written): a 232-byte header (n, standards, the offsets of the frequencies and
// of the six matrices, both levels' settings, IQ bandwidth, the kit's 14 values), the n float64
// frequencies, then high real, imaginary, temperature and low real, imaginary, temperature,
// each standards x n float64 row by row. Version 0 (read only) has a 184-byte header and one
// level, read into the high level. Bodies shorter than their header are 302 with nothing
// changed; counts and offsets are checked against the body (3307).
class VNAOnePortCalibConstant final : public CalibConstantBase, public DSPL::iVNAOnePortCalibConstant {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_vnaOnePortCC.bin";
    static constexpr std::int32_t kLevels = 2;
    static constexpr std::int32_t kStandards = 3;
    static constexpr std::int32_t kHeaderV0 = 184;
    static constexpr std::int32_t kHeaderV1 = 232;

    struct CalibSettings {
        double IQBandwidth = 40e6;
        std::int32_t NumPoints = 112000;
        std::array<OXV_API::VNASrcPowerLevelHwSettings, kLevels> Levels{};
        OXV_API::VNA_OnePortCal_CalKitInfo CalKit{};
    };

    VNAOnePortCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);

    OXV200_CALIB_STORAGE_SLOTS
    bool Valid() override { return CalibConstantBase::Valid(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    ReturnStatus GetValid(bool* valid) override;
    ReturnStatus SetValid(bool valid) override;
    // Prepares a calibration of `standards` (1-3) rows over n frequencies: not valid, level
    // settings refilled from the hardware model, matrices zero, the kit taken. 302 otherwise.
    ReturnStatus InitCalibData(std::int32_t standards, std::int32_t n, const double* frequencies,
                               const OXV_API::VNA_OnePortCal_CalKitInfo& kit);
    ReturnStatus SetConfiguration(double tgOutputLevel, double refLevel) override;
    ReturnStatus SetConfiguration(OXV_API::VNASrcPowerLevel level, double tgOutputLevel, double refLevel) override;
    ReturnStatus SetConfiguration(OXV_API::VNASrcPowerLevel level,
                                  const OXV_API::VNASrcPowerLevelHwSettings& settings) override;
    // One standard's row of one level; validity unchanged (a write or read makes it valid).
    ReturnStatus SetCalibData(OXV_API::VNASrcPowerLevel level, VNA1P_STDID standard, std::int32_t n, double* re,
                              double* im, double* temperature) override;

    // Copies of one standard's row for the caller (array new, released with delete[]; a
    // one-element array when there are no frequencies), like every array a constant hands out:
    // the C entry points release what they are given.
    ReturnStatus GetCalibData(OXV_API::VNASrcPowerLevel level, VNA1P_STDID standard, std::int32_t* n, double** re,
                              double** im, double** temperature);
    ReturnStatus GetCalibData(OXV_API::VNASrcPowerLevel level, VNA1P_STDID standard, DSPL::VecReal64& frequencies,
                              DSPL::VecReal64& re, DSPL::VecReal64& im, DSPL::VecReal64& temperature);
    // 3309 unless the constant and the level's data are valid.
    ReturnStatus GetCalibData(OXV_API::VNASrcPowerLevel level, DSPL::VecReal64& frequencies, DSPL::MatReal64& re,
                              DSPL::MatReal64& im, DSPL::MatReal64& temperature);
    // Copies for the caller as above.
    ReturnStatus GetCalibFreqs(std::int32_t* n, double** frequencies);
    ReturnStatus GetStandardCalData(OXV_API::VNASrcPowerLevel level, VNA1P_STDID standard, std::int32_t* n,
                                    double** frequencies, double** re, double** im, double** temperature);
    ReturnStatus GetFreqSettings(DSPL::VecReal64& frequencies);
    bool IsCalDataValid(OXV_API::VNASrcPowerLevel level) const;
    CalibSettings GetCalibSettings() const { return _settings; }
    void SetDebugCalibSettings(const CalibSettings& settings) { _settings = settings; }
    void SetCalibKitInfo(const OXV_API::VNA_OnePortCal_CalKitInfo& kit) { _settings.CalKit = kit; }
    ReturnStatus GetCalibKitInfo(OXV_API::VNA_OnePortCal_CalKitInfo& kit) const;
    void InitHighPowerMode();
    void InitLowPowerMode();

    std::int32_t NumFrequencies() const { return static_cast<std::int32_t>(_frequencies.size()); }

private:
    enum Part { kReal, kImag, kTemp, kParts };
    struct LevelData {
        bool valid = false;
        std::array<CalTable<double>, kParts> parts;
    };
    static bool LevelOk(OXV_API::VNASrcPowerLevel level) { return level == 0 || level == 1; }
    bool RowOk(VNA1P_STDID standard) const;
    void Size(std::int32_t standards, std::int32_t n);
    // Reads one level's three matrices at the offsets given at `offsetsAt`; false when they do
    // not lie inside the body.
    static bool ReadLevel(const OXV_API::CalibBufferReader& in, std::int64_t offsetsAt, std::int32_t standards,
                          std::int32_t n, LevelData& level);
    static void ReadSettings(const OXV_API::CalibBufferReader& in, std::int64_t at,
                             OXV_API::VNASrcPowerLevelHwSettings& settings);

    std::vector<double> _frequencies{0.0};
    std::array<LevelData, kLevels> _levels;
    CalibSettings _settings;
};

}  // namespace OXV200_API
