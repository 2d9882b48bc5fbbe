#pragma once

#include <cstdint>

#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Vector.h"

namespace OXV_API {

class ChannelCorrectionBase;

// Turns the instrument's real IF samples (signed 16-bit at 112 MS/s, signal near 28 MHz) into
// complex baseband IQ at one of thirteen bandwidths from 9765.625 Hz to 40 MHz, in three
// stages that keep their state from block to block:
//   stage 1: first mixing and a half-band decimation by 2 (two real outputs, I and Q);
//   stage 2: a cascade of half-band decimators by 2, on I and Q independently;
//   stage 3: second (fine) mixing and the equaliser derived from the channel correction.
// Every half-band filter runs as a polyphase pair: the even branch is a short FIR, the odd
// branch a single multiplication by the centre tap of a delayed sample. With the IF at 28 MHz
// the first mixing is a sign pattern (no multiplications).
//
// Decisions: an enabled equaliser without coefficients passes the data through; outside the
// quarter-rate mode an IF of 0 Hz or less has no first mixer (I = the input, Q = 0).
//
// Threads: no locks of its own. Stage 1, stage 2 I, stage 2 Q and stage 3 touch disjoint state
// and may run on four threads at once. SetParams, Setup and _CalcEQCoefficients run while no
// stage runs (the owner's start and stop).
class IQStreamProcessing {
public:
    static constexpr int I_SEL = 0;
    static constexpr int Q_SEL = 1;
    static constexpr double kMaxAcqBandwidth = 40e6;
    static constexpr double kMinAcqBandwidth = 9765.625;  // 40e6 / 4096
    static constexpr double kInputSampleRate = 112e6;
    static constexpr double kQuarterRateIF = 28e6;
    static constexpr int kMixerTableLength = 1000000;
    static constexpr int kMaxStage2Stages = 12;

    IQStreamProcessing();
    IQStreamProcessing(const IQStreamProcessing&) = delete;
    IQStreamProcessing& operator=(const IQStreamProcessing&) = delete;

    void GetMinMaxAcqBandwidth(double* minimum, double* maximum) const;
    // Plans the decimation. The input rate must round to 112e6 and the block size be a
    // positive multiple of 8192 (programming errors otherwise).
    bool SetParams(double ifFrequency, double inputSampleRate, double requestedBandwidth, double pathGain,
                   int inputBlockSize);
    bool GetParams(double* acqBandwidth, double* outputSampleRate, int* totalDecimation, int* outputBlockSize) const;
    // What SetParams plans for a requested bandwidth (the acquisition bandwidth, the output
    // rate and the total decimation), computed alone: any thread, no state.
    static void PlanOf(double requestedBandwidth, double* acqBandwidth, double* outputSampleRate,
                       int* totalDecimation = nullptr);
    // Builds filters, mixers and equaliser for the plan; `coefficientScale` > 0 leaves the
    // samples in raw units times that scale (outputScale turns them into calibrated units),
    // otherwise the samples come out calibrated (outputScale 1).
    bool Setup(double coefficientScale, double* outputScale, double* totalDelay);
    void SetChannelCorrectionDsp(ChannelCorrectionBase* dsp);

    void ApplyStage1(const std::int16_t* ifSamples, int count, DSPL::VecReal32& i, DSPL::VecReal32& q);
    void ApplyStage2(int iqSelect, DSPL::VecReal32& in, DSPL::VecReal32& out);
    void ApplyStage3(DSPL::VecCplx32& inout);
    void ApplyEQ_ExternalData(DSPL::VecCplx32& data, bool reset, double* delay);
    void _CalcEQCoefficients();

    bool equaliserEnabled = true;  // written directly by the consumer while no stage runs

    // Diagnostics and tests.
    bool QuarterRateMode() const { return _quarterRateMode; }
    int Stage2StageCount() const { return _stage2Count; }
    double FirstMixerFrequency() const { return _mix1Frequency; }
    double SecondMixerFrequency() const { return _mix2Frequency; }
    double ResidualFrequency() const { return _residualFrequency; }
    int FirstMixerLength() const { return _mix1Cos.GetSize(); }
    int SecondMixerLength() const { return _mix2Table.GetSize(); }
    int FirstMixerPhase() const { return _mix1Phase; }
    double FilterBandwidth() const { return _filterBandwidth; }
    double TotalDelay() const { return _totalDelay; }
    double FullScaleGain() const { return _fullScaleGain; }
    int InputBlockSize() const { return _inputSampleBlockSize; }
    int TotalDecimation() const { return _totalDecimation; }
    const DSPL::VecCplx32& EqualiserCoefficients() const { return _eqCoefficients; }
    double EqualiserPeakIndex() const { return _eqPeakIndex; }
    int EqualiserResponseLength() const { return _eqResponseLength; }
    int EqualiserTrimStart() const { return _eqTrimStart; }
    int EqualiserTrimEnd() const { return _eqTrimEnd; }

    struct ClosestMix {
        double frequency = 0.0;   // Hz
        double normalised = 0.0;  // cycles per sample, signed
        int length = 0;           // table length; 0: no table
    };
    static ClosestMix _CalcClosestMixingFrequency(double f, double fs, int maxLength = kMixerTableLength);

private:
    // One half-band decimator by 2 in polyphase form (one branch).
    struct HalfBand {
        DSPL::SFIRFilter even;
        DSPL::VecReal32 history;  // the last d odd-phase samples
        DSPL::VecReal32 evenIn, oddIn, evenOut;
        float centre = 0.5f;
        int delay = 0;  // d, in output samples
        void Set(const double* evenTaps, int evenCount, double scale);
        // in: 2M samples; out: M samples.
        void Apply(const float* in, int count, float* out);
    };

    void _SetupMixing();
    void _ApplyMix0HBF1Mix1(const std::int16_t* x, int count, DSPL::VecReal32& i, DSPL::VecReal32& q);
    void _ApplyMix1HBF1(const std::int16_t* x, int count, DSPL::VecReal32& i, DSPL::VecReal32& q);
    void _ApplyHBF2s(int sel, DSPL::VecReal32& in, DSPL::VecReal32& out);

    double _maxAcqBandwidth = kMaxAcqBandwidth;
    double _minAcqBandwidth = kMinAcqBandwidth;
    double _ifFrequency = kQuarterRateIF;
    double _inputSampleRate = kInputSampleRate;
    double _requestedBandwidth = kMaxAcqBandwidth;
    double _pathGain = 1.0;
    int _inputSampleBlockSize = 65536;
    int _totalDecimation = 2;
    double _filterBandwidth = kMaxAcqBandwidth;
    double _acqBandwidth = kMaxAcqBandwidth;
    double _outputSampleRate = kInputSampleRate / 2;
    int _outputBlockSize = 32768;
    bool _quarterRateMode = true;
    int _stage1Decimation = 2;
    int _stage2Decimation = 1;
    double _stage1Delay = 0.0;
    double _stage2Delay = 0.0;
    double _totalDelay = 0.0;
    double _fullScaleGain = 2.0 / 32767.0;
    double _mixCacheIF = -1.0;
    double _mixCacheRate = -1.0;
    double _residualFrequency = 0.0;
    double _mix1Frequency = 0.0;
    DSPL::VecReal32 _mix1Cos, _mix1Sin;
    int _mix1Phase = 0;
    double _mix2Frequency = 0.0;
    DSPL::VecCplx32 _mix2Table;
    int _mix2Phase = 0;
    ChannelCorrectionBase* _channelCorrection = nullptr;
    bool _hasChannelCorrection = false;
    DSPL::VecCplx32 _eqCoefficients;
    DSPL::SFIRFilter _eqFilter;
    double _eqPeakIndex = 0.0;
    double _eqDelay = 0.0;
    int _eqResponseLength = 0, _eqTrimStart = 0, _eqTrimEnd = 0;

    // stage 1
    HalfBand _stage1[2];
    DSPL::VecReal32 _mixI, _mixQ;
    // stage 2: per stage, I and Q
    int _stage2Count = 0;
    HalfBand _stage2[kMaxStage2Stages][2];
    DSPL::VecReal32 _stage2Work[2][2];  // per selector, ping-pong
};

}  // namespace OXV_API
