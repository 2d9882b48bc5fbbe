#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "oxv200/calibration/CalibConstantBase.h"

namespace OXV200_API {

// Where one measured response row lies in frequency: point i is at start + i x spacing.
struct NormRecord {
    double centre = 0.0;
    double start = 0.0;
    double spacing = 0.0;
    double fourth = 0.0;  // stored as 0 by the measurements
    bool lo1HighSide = false;
};

// Rows of magnitude and phase over a frequency grid, one NormRecord per row: the data of the
// PRBS normalization, highband phase and HDR normalization constants.
class NormRecords {
public:
    // Negative sizes count as 0; new rows are zero.
    void SetSize(std::int32_t rows, std::int32_t points);
    // 302, storing nothing, for a row outside the table or vectors of another length.
    ReturnStatus Store(std::int32_t row, const DSPL::VecReal32& magnitudes, const DSPL::VecReal32& phases,
                       const NormRecord& record);
    // 302 for a row outside the table or a null output, 3004 while not `valid`; otherwise new
    // arrays (array new, the caller's) of the row's frequencies, magnitudes and phases. The
    // record outputs may be null.
    ReturnStatus Get(std::int32_t row, bool valid, std::int32_t* points, double** frequencies, float** magnitudes,
                     float** phases, NormRecord* record) const;
    std::int32_t Rows() const { return _magnitudes.Rows(); }
    std::int32_t Points() const { return _magnitudes.Cols(); }
    const NormRecord& Record(std::int32_t row) const { return _records[static_cast<std::size_t>(row)]; }

    // The stored form (row 0 only): version, points, the offsets of the record, magnitudes and
    // phases, then those sections. Read answers 3307 for a body it cannot take whole.
    void Write(OXV_API::CalibBufferWriter& out, std::int32_t version) const;
    ReturnStatus Read(const OXV_API::CalibBufferReader& in);

private:
    std::vector<NormRecord> _records{1};
    CalTable<float> _magnitudes{1, 0};
    CalTable<float> _phases{1, 0};
};

// A constant holding one measured PRBS response row in a calibration-constant file: the PRBS
// normalization of the first IF (version 2) and the highband phase (version 0). Only row 0 is
// stored; a file of another version is 3307.
template <class Interface>
class PRBSRecordConstant : public CalibConstantBase, public Interface {
public:
    using CalibConstantBase::Valid;
    bool Valid() override { return CalibConstantBase::Valid(); }
    // Consumers asking the interface get the constant's real usability.
    bool OkToUse() const override { return CalibConstantBase::OkToUse(); }
    ReturnStatus FormatWriteBuffer(unsigned char** body, std::int32_t* length) override;
    ReturnStatus FormatReadBuffer(unsigned char* body, std::int32_t length) override;

    void SetCalibSize(std::int32_t rows, std::int32_t points) override;
    ReturnStatus SetCalibData(std::int32_t row, DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases, double centre,
                              double start, double spacing, double fourth, bool lo1HighSide) override;
    using Interface::GetCalibData;
    ReturnStatus GetCalibData(std::int32_t row, std::int32_t* points, double** frequencies, float** magnitudes,
                              float** phases) override;
    ReturnStatus GetCalibData(std::int32_t row, std::int32_t* points, double** frequencies, float** magnitudes,
                              float** phases, double* centre, double* start, double* spacing, double* fourth,
                              bool* lo1HighSide);
    const NormRecords& Records() const { return _records; }

protected:
    PRBSRecordConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw, std::int32_t points);

    NormRecords _records;
};

extern template class PRBSRecordConstant<DSPL::iPRBSNormCalibConstant>;
extern template class PRBSRecordConstant<DSPL::iHighPhaseCalibConstant>;

class PRBSNormCalibConstant final : public PRBSRecordConstant<DSPL::iPRBSNormCalibConstant> {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_prbsNormCalCC.bin";
    static constexpr std::int32_t kPoints = 915;

    struct CalibSettings {
        std::int32_t LevelSelector = -1;  // read unsigned: above 1 selects the high-gain levels
        double IQBandwidth = 40e6;
        double AnalysisBandwidth = 50e6;
        double CenterFreq = 43e6;
        std::int32_t Periods = 200;
        std::int32_t PRBSLength = 2047;
        double LineClock = 112e6;
        std::int32_t ADCSamples = 409400;
        std::int32_t Points = kPoints;
    };

    PRBSNormCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    OXV200_CALIB_STORAGE_SLOTS
    CalibSettings GetCalibSettings() const { return {}; }
    // The four path switches of the measurement: off, on, on, and on unless the RF low path
    // is selected.
    void MapConfig(double frequency, bool& s1, bool& s2, bool& s3, bool& s4);
};

class HighPhaseCalibConstant final : public PRBSRecordConstant<DSPL::iHighPhaseCalibConstant> {
public:
    static constexpr const char* CCBinaryFilename = "c:\\temp\\_wendrill\\wd_prbsHighCalCC.bin";
    static constexpr std::int32_t kPoints = 915;

    struct CalibSettings {
        double IQBandwidth = 40e6;
        double AnalysisBandwidth = 50e6;
        double CenterFreq = 4.501e9;
        double LineOffsetFreq = 43e6;
        std::int32_t Periods = 200;
        std::int32_t PRBSLength = 2047;
        double LineClock = 112e6;
        std::int32_t ADCSamples = 409400;
        std::int32_t Points = kPoints;
    };

    HighPhaseCalibConstant(OXV_API::DataManagerBase& device, OXV_API::cHW& hw);
    OXV200_CALIB_STORAGE_SLOTS
    ReturnStatus SetCenterFreq(double frequency) override;
    CalibSettings GetCalibSettings() const { return _settings; }

private:
    CalibSettings _settings;
};

// The settings of the HDR normalization measured at alignment, and room for its response. No
// file: the measured data live with the HDR normalization correction and the normalization
// cache. Always usable; GetNormData answers 3004 until data are stored.
class HDRNormConstant final : public DSPL::iHDRNormConstant {
public:
    static constexpr std::int32_t kPoints = 587;

    struct NormSettings {
        double IQBandwidth = 3e6;
        double AnalysisBandwidth = 2e6;
        double CenterFreq = 23e6;
        std::int32_t Periods = 100;
        std::int32_t PRBSLength = 16383;
        double LineClock = 56e6;
        std::int32_t ADCSamples = 3276600;
        std::int32_t Points = kPoints;
        double RFAttenuation = 10.0;
        bool PathSwitch1 = false;
        bool PathSwitch2 = false;
        bool PathSwitch3 = false;
        bool PathSwitch4 = false;
        double IFGain = 12.0;
        double IFAttenuation = 27.0;
    };

    HDRNormConstant() { SetNormSize(1, kPoints); }

    void SetNormSize(std::int32_t rows, std::int32_t points) override { _records.SetSize(rows, points); }
    ReturnStatus SetNormData(std::int32_t row, DSPL::VecReal32& magnitudes, DSPL::VecReal32& phases, double centre,
                             double start, double spacing, double fourth, bool lo1HighSide) override;
    using DSPL::iHDRNormConstant::GetNormData;
    ReturnStatus GetNormData(std::int32_t row, std::int32_t* points, double** frequencies, float** magnitudes,
                             float** phases) override;
    ReturnStatus GetNormData(std::int32_t row, std::int32_t* points, double** frequencies, float** magnitudes,
                             float** phases, double* centre, double* start, double* spacing, double* fourth,
                             bool* lo1HighSide);
    bool Valid() override { return _valid; }
    void Valid(bool valid) { _valid = valid; }
    bool OkToUse() const override { return true; }
    NormSettings GetNormSettings() const { return {}; }

private:
    bool _valid = false;
    NormRecords _records;
};

}  // namespace OXV200_API
