#pragma once

// Distance to fault: sweep proposals for a cable length or a bandwidth (the setup), the
// distance trace of one corrected sweep (the DSP) and the cable-loss compensation.
//
// Threads: the setup's settings are process-wide and guarded by one recursive mutex
// (Setup::Mutex()), taken by every setup operation; a caller that runs several of them as one
// request holds it across (the VNA measurement's DTFSetup_ requests do). The DSP object and the
// cable-loss correction belong to one thread at a time (the VNA measurement thread).

#include <cstdint>
#include <mutex>

#include "interfaces/ProductTypes.h"
#include "oxv/Types.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/ChirpZ.h"

namespace OXV_API {

// Window of the distance transform: 0 rectangular, 1 Hann, 2 Hamming, 3 Blackman-Harris.
enum VNADTFMsmtWindowType : std::int32_t {
    VNADTF_WINDOW_RECT = 0,
    VNADTF_WINDOW_HANN = 1,
    VNADTF_WINDOW_HAMMING = 2,
    VNADTF_WINDOW_BLACKMANHARRIS = 3,
};

// 0 fast, 1 normal, 2 high resolution (by distance) or long distance (by bandwidth).
enum VNA_DTFResolution : std::int32_t {
    VNA_DTF_FAST = 0,
    VNA_DTF_NORMAL = 1,
    VNA_DTF_HIGH = 2,
};

// Bit 0 set: the distance transform writes its vectors as text files (nothing sets it).
extern int gDtfDebug;

class VNADistanceToFaultSetup {
public:
    struct ModeSettings {
        bool supported = false;
        int points = 0;
        double freqStep = 0.0;    // Hz
        double span = 0.0;        // Hz
        double coverDistance = 0.0;  // m
        double resolution = 0.0;     // m
    };
    struct possibleSettings {
        ModeSettings mode[3];
    };

    static std::recursive_mutex& Mutex();

    static bool CalculateCableVelocity(double vf, double& v);
    static void GetDistanceRange(double& min, double& max);
    static ReturnStatus SetDistanceRange(double min, double max);
    static void GetBandwidthRange(double& min, double& max);
    static ReturnStatus SetBandwidthRange(double fmin, double fmax);
    static void GetFreqRange(double& min, double& max);
    static void SetFreqtepSize(double step);
    static void SetDTFSetupTypeByCoverDistance(bool byDistance);
    static void UpdateDtfUserFreqSpan(double span);
    static void UpdateDtfDistance(double vf);
    static void UpdateDtfNumPoints() {}
    static void GetPointerToActiveSettingsInfo(possibleSettings*) {}

    // The number of usable modes counted from the first (0 to 3).
    static int ComputeDtfSettingsByDist(possibleSettings& settings, double v, double bandwidth, double distance);
    static int ComputeDtfSettingsByFreq(possibleSettings& settings, double v, double bandwidth);

    // Every setting back to its value at load (tests).
    static void ResetToDefaults();

    // The settings (under Mutex()).
    static double _WD_DTF_Max_Freq_Span;
    static double _WD_DTF_Min_Freq_Span;
    static double User_DTF_Max_Distance;
    static double User_DTF_Min_Measurable_Dist;
    static double _WD_DTF_Max_Dist;
    static double _WD_DTF_Min_Dist;
    static double _WD_Min_Freq;
    static double _WD_Max_Freq;
    static double User_DTF_Max_Freq_Span;
    static double centerFreqMin;
    static double centerFreqMax;
    static double _WD_Tuning_Min_Step_Size;
    static double _IncableVelocity;
    static bool _bSetupIsByDistance;

private:
    // Frequencies below are in units of 10 Hz.
    static std::uint64_t MinStep();
    static std::uint64_t NormalizeFrequency(double x);
    static bool CalculateFreqStepSizeFromFreqSpan(int points, double span, std::uint64_t& step);
    static bool CalculateFreqStepSizeFromCoverDist(double v, double distance, std::uint64_t& step, double& cover);
    static bool CalculateCoverDistFromFreqStepSize(double v, double distance, std::uint64_t& step, double& cover);
    static bool CalculateDtfSettingsByDistVariableSamplePts(double v, double distance, int wanted, int minPoints,
                                                            double maxSpan, ModeSettings& out);
    static bool CalculateDtfSettingsByFreqVariableSamplePts(double v, int wanted, int minPoints, double spanLimit,
                                                            ModeSettings& out);
};

class DtfCableLossCorrection {
public:
    DtfCableLossCorrection();
    void SetParameters(int blockLength, int percent, double peakThresholdDb, double magnitudeThresholdDb);
    void SetLimitRhoToOne(bool on) { _limitRhoToOne = on; }
    bool GetLimitRhoToOne() const { return _limitRhoToOne; }
    // Compensates `values` (magnitudes of `timeResponse`) for the cable's loss; false (nothing
    // changed) unless the block length used is a power of two.
    bool ComputeCableLossCorrection(DSPL::VecReal64& values, const DSPL::VecCplx64& timeResponse, double f0,
                                    double deltaF, double vf, double lossPer100MtrAtOneGHz);

private:
    int _blockLength = 128;
    int _percent = 0;
    double _peakThreshold = 1e-5;
    double _magnitudeThreshold = 0.0;
    double _decayScale = 10.0;
    double _weightAbove = 1.0;
    double _weightBelow = 0.0;
    bool _limitRhoToOne = true;
    DSPL::VecCplx64 _work;
};

class VNADistanceToFaultDSP {
public:
    void Initialize(double vf, double cableLoss, VNADTFMsmtWindowType window, int windowLength,
                    const DSPL::VecReal64& frequencies);
    void GetDistanceParameters(double& start, double& max, double& resolution) const;
    void EnableWindowScallopCompensation(bool on) { _scallopCompensation = on; }
    double GetWindowMaxScallopLinear() const;
    static double ComputeDeltaF(double f0, double f1, int n);
    void ComputeDtfTimeAxis(DSPL::VecReal64& axis, double deltaF, int n) const;
    void ComputeWindowCoefficients(int n);
    ReturnStatus ComputeDTF(const DSPL::VecReal64& actualFrequencies, const DSPL::VecReal64& frequencies,
                            const DSPL::VecCplx64& reflections, DSPL::VecReal64& distances, DSPL::VecReal64& values);
    // n / (sum of the coefficients): an ideal reflection reads 1 at its distance.
    double WindowScale() const { return _windowLength; }

private:
    void TimeResponse(DSPL::VecCplx64& out, const DSPL::VecCplx64& windowed, int outputs);

    double _vf = 1.0;
    double _cableLoss = 0.0;
    VNADTFMsmtWindowType _window = VNADTF_WINDOW_RECT;
    DSPL::ChirpZ _chirpZ;
    DSPL::VecReal64 _coefficients;
    double _windowLength = 1.0;
    double _startDistance = 0.0;
    double _maxDistance = 0.0;
    double _resolution = 0.0;
    double _scallopAbsoluteDb = -30.0;
    double _scallopRelativeDb = -13.0;
    bool _scallopCompensation = true;
};

}  // namespace OXV_API
